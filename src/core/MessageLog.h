#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace st {

// The operator's message log (edt_memo): short lines, newest first. The
// widget shows lines() and repaints on changed(); every message also goes to
// the memo log file, so nothing is lost when the screen copy is trimmed.
class MessageLog : public QObject {
    Q_OBJECT
public:
    // Above kMaxLines the oldest lines go until kKeepLines remain; trimming
    // in one step keeps the widget from repainting on every new line.
    static constexpr int kMaxLines = 500;
    static constexpr int kKeepLines = 201;

    explicit MessageLog(const QString &programTag = QStringLiteral("kavoAutoWeight"),
                        QObject *parent = nullptr);

    // screenFlag 0 shows "yy-MM-dd HH:mm " + text on top; any other flag only
    // writes the memo log.
    void ShowMessageLine(const QString &text, int screenFlag = 0);

    const QStringList &lines() const { return m_lines; }
    // The operator empties the log on screen (the files keep it).
    void Clear();
    // The memo log stream: programTag + "_memo".
    QString stream() const { return m_stream; }

signals:
    void changed();

private:
    QString m_stream;
    QStringList m_lines;
};

} // namespace st
