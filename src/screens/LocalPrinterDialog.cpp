/*
 * Lets the operator choose the local printer from a table with one row per installed printer,
 * where the Chosen column holds the "√" mark. A double click on that column calls toggle, which
 * moves the mark and records that something changed. save checks that every row has a name, then
 * takes the marked row's name as the choice. cancel, which is reached through reject, asks before
 * discarding unsaved toggles. When the caller passes no Ask or Tell, both fall back to modal
 * message boxes.
 */
#include "screens/LocalPrinterDialog.h"

#include "screens/Dialogs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace st {

namespace {

// Apart from an empty string, this mark is the only text a Chosen cell receives, and markedRow
// matches on it.
const QString kMark = QStringLiteral("√");

} // namespace

TFrmLocalPrinter::TFrmLocalPrinter(const QStringList &printers, const QString &current, QWidget *parent, Ask ask,
                                   Tell tell)
    : QDialog(parent)
    , m_chosen(current)
    , m_ask(std::move(ask))
    , m_tell(std::move(tell))
{
    setObjectName(QStringLiteral("TFrmLocalPrinter"));
    setWindowTitle(QStringLiteral("选择本地打印机"));
    // Callers may pass their own Ask and Tell to answer questions and receive messages without
    // opening boxes.
    if (!m_ask)
        m_ask = [this](const QString &q) {
            TFrmChoiseMessage box(q, false, this);
            box.setWindowTitle(QStringLiteral("提醒框"));
            return box.exec() == QDialog::Accepted;
        };
    if (!m_tell)
        m_tell = [this](const QString &text) { TFrmOKMessage(text, this).exec(); };

    auto *root = new QVBoxLayout(this);
    // The row count equals the number of printers. ColumnCount, the last enum value, gives 8
    // columns.
    m_grid = new QTableWidget(int(printers.size()), ColumnCount, this);
    m_grid->setObjectName(QStringLiteral("grid"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("编码"), QStringLiteral("名称"),
                                       QStringLiteral("排序"), QStringLiteral("备注"), QStringLiteral("授权值"),
                                       QStringLiteral("期初值"), QStringLiteral("指定打印机")});
    m_grid->setColumnWidth(Name, 350);
    m_grid->setColumnWidth(Chosen, 200);
    m_grid->setColumnHidden(Note, true);
    m_grid->setColumnHidden(Initial, true);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->verticalHeader()->setVisible(false);
    for (int row = 0; row < printers.size(); ++row) {
        // Printer names are shown as plain text, whatever they hold.
        auto put = [&](int col, const QString &text) { m_grid->setItem(row, col, new QTableWidgetItem(text)); };
        // No, Code and Order all show the 1-based row number; the third printer, for example,
        // shows "3" in each.
        put(No, QString::number(row + 1));
        put(Code, QString::number(row + 1));
        put(Name, printers.at(row));
        put(Order, QString::number(row + 1));
        put(Note, QString());
        put(Grant, QString());
        put(Initial, QString());
        // Only a non-empty current printer whose name matches exactly starts out marked.
        put(Chosen, printers.at(row) == current && !current.isEmpty() ? kMark : QString());
    }
    // Double clicks on any column other than Chosen do nothing.
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int col) {
        if (col == Chosen)
            toggle(row);
    });
    root->addWidget(m_grid, 1);

    auto *buttons = new QHBoxLayout;
    auto *save = new QPushButton(QStringLiteral("确认并保存"), this);
    save->setObjectName(QStringLiteral("BtnSave"));
    auto *cancel = new QPushButton(QStringLiteral("取消(ESC)"), this);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, [this] { this->save(); });
    // The cancel button goes through the reject override, so the unsaved-changes question applies
    // to it as well as to Esc.
    connect(cancel, &QPushButton::clicked, this, &TFrmLocalPrinter::reject);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("StatusBar1"));
    // The printer kept in the settings is no longer installed.
    if (!current.isEmpty() && !printers.contains(current))
        m_status->setText(QStringLiteral("已选择的打印机不存在，重新选择必须点击保存"));
    root->addWidget(m_status);
    resize(900, 400);
}

// Returns the first marked row, or -1 when no row is marked.
int TFrmLocalPrinter::markedRow() const
{
    for (int row = 0; row < m_grid->rowCount(); ++row)
        if (m_grid->item(row, Chosen) && m_grid->item(row, Chosen)->text() == kMark)
            return row;
    return -1;
}

void TFrmLocalPrinter::toggle(int row)
{
    if (row < 0 || row >= m_grid->rowCount())
        return;
    // Toggling the marked row clears every mark, leaving none. Toggling any other row leaves
    // exactly that row marked. Either way the dialog counts as changed.
    const bool wasMarked = m_grid->item(row, Chosen)->text() == kMark;
    for (int r = 0; r < m_grid->rowCount(); ++r)
        m_grid->item(r, Chosen)->setText(QString());
    if (!wasMarked)
        m_grid->item(row, Chosen)->setText(kMark);
    m_changed = true;
}

bool TFrmLocalPrinter::save()
{
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        if (m_grid->item(row, Name)->text().trimmed().isEmpty()) {
            m_tell(QStringLiteral("打印机名称 不能为空！"));
            m_grid->selectRow(row);
            return false;
        }
    }
    const int marked = markedRow();
    // With no row marked, m_chosen keeps the current printer given to the constructor.
    if (marked >= 0)
        m_chosen = m_grid->item(marked, Name)->text();
    // The flag is cleared so that nothing asks about unsaved changes after a save.
    m_changed = false;
    accept();
    return true;
}

bool TFrmLocalPrinter::cancel()
{
    // An unchanged dialog closes at once. When ask answers no, the dialog stays open and cancel
    // returns false.
    if (m_changed && !m_ask(QStringLiteral("有改动且未保存，是否退出？")))
        return false;
    QDialog::reject();
    return true;
}

void TFrmLocalPrinter::reject()
{
    // Every route through reject, including Esc and the 取消(ESC) button, ends in cancel.
    cancel();
}

} // namespace st
