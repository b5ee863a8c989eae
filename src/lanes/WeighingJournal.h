#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace st {

// One attempt to commit a weighing, as written before the request goes out.
struct JournalAttempt {
    QString lane;    // "A" / "B"
    QString plate;
    QString weight;  // the frozen weight, in the readings' unit
    QString kind;    // "一次", "二次", "三次", "皮重", "中转", "磅差", "删除"
    QString photos;  // picture names, "," between them
    QString path;    // the back-office path the request goes to
    QString request; // the request body as sent
    QDateTime at;
};

struct JournalRow {
    qint64 id = 0;
    JournalAttempt attempt;
    bool answered = false;  // false: the station stopped before an answer came
    bool committed = false; // the back office accepted it
    int code = -1;
    QString message;
    QDateTime answeredAt;
};

// The station's own memory of every weighing it tried to commit: an
// append-only SQLite file. The attempt is written before the request is
// sent, its outcome after the answer, each in its own synced transaction, so
// a crash or a power cut in between leaves the attempt without an outcome
// instead of losing it.
class WeighingJournal {
public:
    // `file` is created with its folder when missing.
    explicit WeighingJournal(const QString &file);
    ~WeighingJournal();
    WeighingJournal(const WeighingJournal &) = delete;
    WeighingJournal &operator=(const WeighingJournal &) = delete;

    bool isOpen() const { return m_open; }
    QString error() const { return m_error; }
    QString file() const { return m_file; }

    // The new attempt's id, or -1 when it could not be written.
    qint64 Begin(const JournalAttempt &attempt);
    bool Finish(qint64 id, bool committed, int code, const QString &message);
    // Newest first.
    QList<JournalRow> Rows(int limit = 1000) const;

    // The journal of the station's program folder: Log/weighing-journal.db.
    static QString DefaultFile();

private:
    bool exec(const QString &sql);

    QString m_file;
    QString m_connection;
    QString m_error;
    bool m_open = false;
};

} // namespace st
