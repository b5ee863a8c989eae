#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QTableWidget;

namespace st {

// "选择本地打印机": one row per installed printer; at most one is marked "√"
// in "指定打印机", and on "确认并保存" its name is the choice.
class TFrmLocalPrinter : public QDialog {
    Q_OBJECT
public:
    // `ask` answers a yes/no question (the "提醒框" box); `tell` shows a message.
    using Ask = std::function<bool(const QString &question)>;
    using Tell = std::function<void(const QString &text)>;
    TFrmLocalPrinter(const QStringList &printers, const QString &current, QWidget *parent = nullptr, Ask ask = {},
                     Tell tell = {});

    enum Column { No, Code, Name, Order, Note, Grant, Initial, Chosen, ColumnCount };

    QTableWidget *grid() const { return m_grid; }
    // The chosen printer; the current one until a marked row is saved.
    QString chosen() const { return m_chosen; }
    int markedRow() const;
    // A double click on "指定打印机": this row marked, every other one cleared.
    void toggle(int row);
    // "确认并保存": false when a row has no name (that row is selected).
    bool save();
    // "取消(ESC)": false when the operator keeps the dialog to save first.
    bool cancel();

protected:
    void reject() override;

private:
    QTableWidget *m_grid;
    QLabel *m_status;
    QString m_chosen;
    bool m_changed = false;
    Ask m_ask;
    Tell m_tell;
};

} // namespace st
