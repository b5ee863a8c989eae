/*
 * Builds the modal record-list windows of the weighing station: a weighing-ticket list, a
 * weight-log list (tare or transfer mode), the goods lines of one ticket, and the weighing-commit
 * journal. RecordListWindow holds what they share. That is a RecordGridModel in a QTableView whose
 * key and caption rows stay hidden, column widths saved and restored under a per-form layout name,
 * and a key filter that sends each press once through windowKey and then, on the grid, through
 * GridKeyCommand and gridKey. It also gives access to the API, settings, prompts and hooks carried
 * in RecordListEnvironment. Each concrete window builds its panel in the constructor and fills its
 * filters on first show. Its Search clears the model, asks for page 1 and fills the model from the
 * answer's "list". Double clicks chain the windows: a weighing row opens the weight-log list in
 * transfer mode, the pictures or the goods lines, each through openModal.
 */
#include "screens/RecordLists.h"

#include "backend/DeviceArchive.h"
#include "backend/MeterConfig.h"
#include "backend/WeighingApi.h"
#include "backend/WeighingCommitApi.h"
#include "backend/WeightLogApi.h"
#include "core/Address.h"
#include "core/Clock.h"
#include "core/DecimalFormat.h"
#include "core/GridLayouts.h"
#include "core/Log.h"
#include "core/StationSettings.h"
#include "lanes/WeighingJournal.h"
#include "screens/GridSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace st {

// ---------------------------------------------------------------- helpers

namespace {

// Object name of every grid; GridLayoutName pairs it with the form name, so each form keeps its
// own saved widths.
const QString kGridName = QStringLiteral("StringGrid1");
// Second-precision format used for reference times, reprint stamps and journal times.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// Prefix of every print failure message; the record's ticketError text is appended to it.
const QString kPrintFailed = QStringLiteral("补打失败！");

QPushButton *pushButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // Enter belongs to the plate field, never to a default button.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

QLineEdit *lineEdit(QWidget *parent, const char *name, const QString &text = {})
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &text, bool on)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    c->setChecked(on);
    return c;
}

// Only labels given a name get an object name; the captions beside fields stay unnamed.
QLabel *label(QWidget *parent, const QString &text, const char *name = nullptr)
{
    auto *l = new QLabel(text, parent);
    if (name)
        l->setObjectName(QLatin1String(name));
    return l;
}

// Button cells drawn as buttons; the view's click reaches the window.
class ButtonCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // A cell whose ButtonRole text is empty paints as ordinary text. Any other cell is drawn as an
    // enabled, raised push button inset one pixel on each side, in the view's style when the
    // option carries a widget and the application style otherwise. This only paints; the click is
    // handled by the window's clicked handler.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString caption = index.data(RecordGridModel::ButtonRole).toString();
        if (caption.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionButton b;
        b.rect = option.rect.adjusted(1, 1, -1, -1);
        b.text = caption;
        b.state = QStyle::State_Enabled | QStyle::State_Raised;
        const QWidget *w = option.widget;
        (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_PushButton, &b, painter, w);
    }
};

// Every "now" in this file is read through clock(), so all windows share one time source.
QDateTime localNow()
{
    return clock().now();
}

// Time to the minute, as the pickers show it.
QDateTime toMinute(const QDateTime &t)
{
    // Seconds and milliseconds are dropped: 14:37:52.120 becomes 14:37:00.000 on the same date,
    // matching what the pickers can show.
    return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute()));
}

bool webLink(const QUrl &url)
{
    // Accepts only a valid URL with a non-empty host and scheme http or https; a file: URL, a
    // relative path or an ftp address is refused.
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

// A picker whose lowest value stands for "no date".
class OptionalDateTimeEdit : public QDateTimeEdit {
public:
    // The minimum value is the "no date" mark: specialValueText shows it as a blank and clearValue
    // sets it, so a new picker starts empty. Any value the user picks above the minimum is a real
    // date.
    explicit OptionalDateTimeEdit(QWidget *parent)
        : QDateTimeEdit(parent)
    {
        setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        setCalendarPopup(true);
        setMinimumDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
        setSpecialValueText(QStringLiteral(" "));
        clearValue();
    }
    void clearValue() { setDateTime(minimumDateTime()); }
    std::optional<QDateTime> value() const
    {
        // An empty optional at the minimum, so an untouched end picker hands the search no end
        // value at all.
        if (dateTime() == minimumDateTime())
            return std::nullopt;
        return dateTime();
    }
};

// ---------------------------------------------------------------- prompts

bool DialogRecordListPrompts::askYesNo(const QString &title, const QString &text)
{
    // No is the default button, so Enter answers No; only an explicit Yes returns true.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, m_parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void DialogRecordListPrompts::showMessage(const QString &text)
{
    // Blocks until the user presses OK, under a fixed title.
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok, m_parent);
    box.exec();
}

bool DialogRecordListPrompts::askPlate(const QString &caption, QString &plate)
{
    // plate is both the starting text and the result: it is overwritten only when the dialog is
    // accepted, so a cancel leaves the caller's value unchanged.
    bool ok = false;
    const QString typed = QInputDialog::getText(m_parent, caption, QStringLiteral("车牌号"), QLineEdit::Normal, plate, &ok);
    if (ok)
        plate = typed;
    return ok;
}

// ---------------------------------------------------------------- the shared window

RecordListWindow::RecordListWindow(const QString &formName, std::vector<GridColumn> columns,
                                   RecordListEnvironment env, QWidget *parent)
    : QDialog(parent)
    , m_env(std::move(env))
{
    // The object name is the first half of the saved layout name, so it must stay stable for saved
    // widths to be found again.
    setObjectName(formName);
    setModal(true);
    // Model and grid are parented to the window and the delegate to the grid. Editing is off
    // because button cells act on clicks, not edits.
    m_model = new RecordGridModel(std::move(columns), this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(kGridName);
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(new ButtonCellDelegate(m_grid));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->verticalHeader()->setDefaultSectionSize(24);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->setWordWrap(false);
    // The key row and the caption row stay in the model (the export takes
    // the captions); the header shows the captions where they cannot scroll away.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // Re-hidden after every reset, then the current cell is pulled back inside, so a refilled
        // model never shows its key or caption row whatever the reset did to the view's row state.
        m_grid->setRowHidden(RecordGridModel::KeyRow, true);
        m_grid->setRowHidden(RecordGridModel::CaptionRow, true);
        KeepCurrentCellInside(m_grid);
    });
    m_grid->setRowHidden(RecordGridModel::KeyRow, true);
    m_grid->setRowHidden(RecordGridModel::CaptionRow, true);
    // Starting widths come from the column specs; a width of 0, as for a key column, starts the
    // column hidden.
    for (int c = 0; c < int(m_model->columns().size()); ++c)
        setColumnShown(c, m_model->columns()[size_t(c)].width);
    // With the filter on the grid, eventFilter sees grid keys with watched == m_grid, which is the
    // only path to GridKeyCommand and gridKey.
    m_grid->installEventFilter(this);
    connect(m_grid, &QTableView::clicked, this, [this](const QModelIndex &i) {
        // Only cells carrying a button caption dispatch; row and column go to buttonClicked, which
        // each window overrides.
        KeepCurrentCellInside(m_grid);
        if (!m_model->button(i.row(), i.column()).isEmpty())
            buttonClicked(i.row(), i.column());
    });
    connect(m_grid, &QTableView::doubleClicked, this,
            [this](const QModelIndex &i) { cellDoubleClicked(i.row(), i.column()); });
    // When the environment supplies no prompts, the window owns dialog-based ones; prompts() picks
    // whichever exists.
    if (!m_env.prompts)
        m_ownPrompts = std::make_unique<DialogRecordListPrompts>(this);
}

QString RecordListWindow::layoutName() const
{
    return GridLayoutName(objectName(), kGridName);
}

void RecordListWindow::setColumnShown(int col, int width)
{
    // A width of 0 or less hides the column and leaves its stored width alone, so showing it again
    // needs a positive width.
    m_grid->setColumnHidden(col, width <= 0);
    if (width > 0)
        m_grid->setColumnWidth(col, width);
}

bool RecordListWindow::columnHidden(int col) const
{
    // A column dragged to zero width also counts as hidden; export and fillOptions both rely on
    // this test.
    return m_grid->isColumnHidden(col) || m_grid->columnWidth(col) == 0;
}

void RecordListWindow::applyLayout()
{
    // Applies the widths saved under layoutName; each window calls it after its own config-driven
    // hiding, so the saved layout is applied last.
    TableGridColumns columns(m_grid);
    GridWidthsAccess(columns, GridApplyNamed, layoutName());
}

void RecordListWindow::done(int result)
{
    // The flag makes the widths save at most once, even if done runs again for the same window.
    if (!m_layoutSaved) {
        m_layoutSaved = true;
        TableGridColumns columns(m_grid);
        GridWidthsAccess(columns, GridSaveNamed, layoutName());
    }
    QDialog::done(result);
}

void RecordListWindow::watchKeys(QWidget *widget)
{
    // Only widgets that already exist get the filter, so each constructor calls this last, after
    // building every control.
    widget->installEventFilter(this);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->installEventFilter(this);
}

bool RecordListWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A release ends the key, so the next press is always taken as fresh.
    if (event->type() == QEvent::KeyRelease)
        m_seenKey = nullptr;
    if (event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        // A key the focused control leaves travels up through its parents,
        // each of them watched: the window handles it once, first.
        const bool fresh = m_seenKey != event;
        // Remembered by address. It is cleared at the window itself and on release, so a later
        // event that reuses the same address is not taken for this one.
        m_seenKey = event;
        if (watched == this)
            m_seenKey = nullptr; // the end of the road
        if (fresh) {
            // Window keys come first from any watched widget. Only a key the window leaves,
            // pressed on the grid, reaches GridKeyCommand and then gridKey; returning true
            // consumes it.
            if (windowKey(k->key(), k->modifiers()))
                return true;
            if (watched == m_grid) {
                if (GridKeyCommand(m_grid, k->key(), k->modifiers(), layoutName()))
                    return true;
                if (gridKey(k->key(), k->modifiers()))
                    return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The defaults do nothing; subclasses override gridKey, buttonClicked and cellDoubleClicked as
// they need.
bool RecordListWindow::gridKey(int, Qt::KeyboardModifiers)
{
    return false;
}

void RecordListWindow::buttonClicked(int, int) {}

void RecordListWindow::cellDoubleClicked(int, int) {}

bool RecordListWindow::windowKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Plain Escape closes the window; Escape with Ctrl, Alt or Shift is left alone.
    if (key == Qt::Key_Escape && (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) == 0) {
        close();
        return true;
    }
    return false;
}

ApiContext RecordListWindow::api() const
{
    // Built afresh on each call from the environment's factory; with no factory a default
    // ApiContext is returned.
    return m_env.api ? m_env.api() : ApiContext{};
}

RecordListPrompts &RecordListWindow::prompts()
{
    return m_env.prompts ? *m_env.prompts : *m_ownPrompts;
}

void RecordListWindow::message(const QString &text)
{
    // Without a message line the text is dropped silently.
    if (m_env.messageLine)
        m_env.messageLine(text);
}

QString RecordListWindow::setting(const QString &key) const
{
    // Values are trimmed; a missing settings store gives an empty string, which no caller treats
    // as "1" or as a printer name.
    return m_env.settings ? m_env.settings->value(key).trimmed() : QString();
}

QString RecordListWindow::referenceTime() const
{
    // Local now is the answer unless the station has a loadometer number and a print-time hook
    // exists. In that case the hook's trimmed text wins, but only when DayBeforeMidnight gives a
    // valid time from it; otherwise local now is used.
    const QString local = localNow().toString(kTimeFormat);
    if (api().station().loadometerNo().trimmed().isEmpty() || !m_env.printTime)
        return local;
    const QString t = m_env.printTime().trimmed();
    return DayBeforeMidnight(t).isValid() ? t : local;
}

void RecordListWindow::openModal(QDialog &dialog)
{
    // The runModal hook lets the environment run nested windows; without it a blocking exec is
    // used.
    if (m_env.runModal)
        m_env.runModal(dialog);
    else
        dialog.exec();
}

int RecordListWindow::currentDataRow() const
{
    // Returns -1 unless the model counts the current row as data, so the hidden key and caption
    // rows and a missing current cell all give -1.
    const int row = m_grid->currentIndex().row();
    return m_model->isDataRow(row) ? row : -1;
}

void RecordListWindow::logSearchFailure(const QString &answerText, const QString &title)
{
    // An unreadable answer is logged as an error with its error text, or a fixed no-answer text
    // when that is empty. A readable but unsuccessful answer is logged as a failure with the raw
    // text.
    const Answer a = ReadAnswer(answerText);
    if (!a.readable())
        Log::LogError(title + QStringLiteral("报错") + (a.error.isEmpty() ? QStringLiteral("没有应答") : a.error));
    else
        Log::LogFail(title + QStringLiteral("失败") + answerText);
}

// ---------------------------------------------------------------- weighing list

TFrmBaseWeightList_AFC::TFrmBaseWeightList_AFC(RecordListEnvironment env, QWidget *parent)
    : RecordListWindow(QStringLiteral("FrmBaseWeightList_AFC"), WeighingListColumns(), std::move(env), parent)
{
    setWindowTitle(QStringLiteral("过磅单列表"));
    resize(1280, 720);
    m_model->setDisplayRule(WeighingDisplayText);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel_search"));
    auto *g = new QGridLayout(panel);
    // The start picker has no "no date" value, unlike the end picker, so every search carries a
    // start time.
    m_begin = new QDateTimeEdit(panel);
    m_begin->setObjectName(QStringLiteral("DTPorderdate"));
    m_begin->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_begin->setCalendarPopup(true);
    m_end = new OptionalDateTimeEdit(panel);
    m_end->setObjectName(QStringLiteral("DTPorderdate2"));
    m_stationName = lineEdit(panel, "edt_loadometerName");
    // The name is read-only and the number hidden. Both are set only from the API station (button,
    // double click, prepare) and emptied by Clear; the hidden number is what Search sends.
    m_stationName->setReadOnly(true);
    m_stationNo = lineEdit(panel, "edt_loadometerNo");
    m_stationNo->setVisible(false);
    m_stationButton = pushButton(panel, "Btn_loadometerName", QStringLiteral("..."));
    m_type = new QComboBox(panel);
    m_type->setObjectName(QStringLiteral("edt_arriveType"));
    m_carNo = lineEdit(panel, "edt_carNo");
    m_plateKeyboard = pushButton(panel, "BtnCarNo_XG", QStringLiteral("改"));
    m_externalCode = lineEdit(panel, "edt_externalCode");
    m_goodsName = lineEdit(panel, "edt_goodsName");
    m_inFactory = checkBox(panel, "ckb1", QStringLiteral("在场"), false);
    m_left = checkBox(panel, "ckb2", QStringLiteral("离场"), false);
    m_invalid = checkBox(panel, "ckb_invalid", QStringLiteral("含删除"), false);
    m_emptyCar = checkBox(panel, "ckb_emptyCarFlag", QStringLiteral("含空车"), true);
    m_detail = checkBox(panel, "ckb_detail", QStringLiteral("详细"), false);
    // Free text; PageSizeText converts it before each query.
    m_pageSize = lineEdit(panel, "edt_pageSize", QStringLiteral("500"));
    m_search = pushButton(panel, "SBtnSearch", QStringLiteral(" 查询"));
    m_clear = pushButton(panel, "SBtnClear", QStringLiteral(" 清空"));
    m_export = pushButton(panel, "SbtnSendout", QStringLiteral(" 导出"));
    m_exit = pushButton(panel, "SBtnExit", QStringLiteral(" 退出"));

    // Row 0 holds the date range, station, type and page size; row 1 holds plate, reference
    // number, goods and the check boxes; row 2 holds the buttons across 11 columns.
    int c = 0;
    g->addWidget(label(panel, QStringLiteral("过磅日期")), 0, c++);
    g->addWidget(m_begin, 0, c++);
    g->addWidget(label(panel, QStringLiteral("-")), 0, c++);
    g->addWidget(m_end, 0, c++);
    g->addWidget(label(panel, QStringLiteral("地磅编号")), 0, c++);
    g->addWidget(m_stationName, 0, c++);
    g->addWidget(m_stationButton, 0, c++);
    g->addWidget(label(panel, QStringLiteral("类型")), 0, c++);
    g->addWidget(m_type, 0, c++);
    g->addWidget(label(panel, QStringLiteral("条数")), 0, c++);
    g->addWidget(m_pageSize, 0, c++);
    c = 0;
    g->addWidget(label(panel, QStringLiteral("车 牌 号")), 1, c++);
    g->addWidget(m_carNo, 1, c++);
    g->addWidget(m_plateKeyboard, 1, c++);
    g->addWidget(label(panel, QStringLiteral("关联单号")), 1, c++);
    g->addWidget(m_externalCode, 1, c++);
    g->addWidget(label(panel, QStringLiteral("商品")), 1, c++);
    g->addWidget(m_goodsName, 1, c++);
    auto *checks = new QHBoxLayout;
    for (QWidget *w : {static_cast<QWidget *>(m_inFactory), static_cast<QWidget *>(m_left),
                       static_cast<QWidget *>(m_invalid), static_cast<QWidget *>(m_emptyCar),
                       static_cast<QWidget *>(m_detail)})
        checks->addWidget(w);
    g->addLayout(checks, 1, c++, 1, 2);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_search, m_clear, m_export, m_exit})
        buttons->addWidget(b);
    g->addLayout(buttons, 2, 0, 1, 11);

    auto *status = new QWidget(this);
    status->setObjectName(QStringLiteral("RzStatusBar1"));
    auto *sl = new QHBoxLayout(status);
    sl->setContentsMargins(4, 0, 4, 0);
    // The label acts as a link: eventFilter opens the tare list when the mouse is released on it.
    m_tareList = label(status, QStringLiteral("皮重列表"), "RzFieldStatus1");
    m_tareList->setCursor(Qt::PointingHandCursor);
    m_tareList->installEventFilter(this);
    m_hint = label(status, QStringLiteral("去掉含空车（有误差，非0） 再导出"), "RzFieldStatus2");
    sl->addWidget(m_tareList);
    sl->addWidget(m_hint, 1);

    auto *root = new QVBoxLayout(this);
    root->addWidget(panel);
    root->addWidget(m_grid, 1);
    root->addWidget(status);

    // The station's metering kind decides the types on offer.
    const QString tMark = api().station().tMark();
    // Both the items and the default index come from the station's tMark; the item list is
    // computed once to fill and once to pick the index.
    m_type->addItems(WeighingTypeItems(tMark));
    m_type->setCurrentIndex(DefaultWeighingTypeIndex(tMark, WeighingTypeItems(tMark)));

    // Void and delete columns as the remote item "deleteWeight" allows.
    const TPWBaseConfig &del = api().configuration().item(QStringLiteral("deleteWeight"));
    // configValue2 "0" hides the void buttons and configName "0" hides the delete buttons; any
    // other value, empty included, leaves them shown. fillOptions later reads this visibility
    // back.
    if (del.configValue2.trimmed() == QLatin1String("0"))
        setColumnShown(wcol::VoidButtons, 0);
    if (del.configName.trimmed() == QLatin1String("0"))
        setColumnShown(wcol::DeleteButtons, 0);
    // Saved widths go on after the config hiding, then the model starts empty.
    applyLayout();
    ClearWeighingList(*m_model);

    connect(m_search, &QPushButton::clicked, this, [this] { Search(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { Clear(); });
    connect(m_export, &QPushButton::clicked, this, [this] { ExportList(); });
    connect(m_exit, &QPushButton::clicked, this, [this] { close(); });
    connect(m_detail, &QCheckBox::toggled, this, [this] { applyDetailColumns(); });
    // Enter in the plate field searches only when the plate is not blank.
    connect(m_carNo, &QLineEdit::returnPressed, this, [this] {
        if (!m_carNo->text().trimmed().isEmpty())
            Search();
    });
    // The button copies the station's number and name back in after Clear has emptied them.
    auto restoreStation = [this] {
        m_stationNo->setText(api().station().loadometerNo());
        m_stationName->setText(api().station().loadometerName());
    };
    connect(m_stationButton, &QPushButton::clicked, this, restoreStation);
    m_stationName->installEventFilter(this);
    // The keyboard prompt edits a copy; the field changes, trimmed, only when the prompt is
    // accepted.
    connect(m_plateKeyboard, &QPushButton::clicked, this, [this] {
        QString plate = m_carNo->text();
        if (prompts().askPlate(QStringLiteral("车牌键盘 - 中国"), plate))
            m_carNo->setText(plate.trimmed());
    });
    watchKeys(this);
}

void TFrmBaseWeightList_AFC::showEvent(QShowEvent *event)
{
    RecordListWindow::showEvent(event);
    // Runs once, on first show, after the caller has had the chance to set fields; later shows
    // keep the user's filters.
    if (!m_prepared) {
        m_prepared = true;
        prepare();
    }
}

void TFrmBaseWeightList_AFC::prepare()
{
    // The start defaults to the time DayBeforeMidnight gives for the reference time, or yesterday
    // at midnight when that is invalid. It is read-only by default.
    const QDateTime begin = DayBeforeMidnight(referenceTime());
    m_begin->setDateTime(begin.isValid() ? begin : QDateTime(localNow().date().addDays(-1), QTime(0, 0)));
    m_begin->setReadOnly(true);
    // queryDays widens it: with 7, the picker becomes editable and may go back to midnight seven
    // days before the default start date. A missing, non-numeric, zero or negative value keeps it
    // read-only.
    const int days = int(ParseWholeNumber(api().configuration().mainValue(QStringLiteral("queryDays"))).value_or(0));
    if (days > 0) {
        m_begin->setReadOnly(false);
        m_begin->setMinimumDateTime(QDateTime(m_begin->date().addDays(-days), QTime(0, 0)));
    }
    // The end is emptied, the detail columns follow the box, and Clear empties the filters. The
    // station is then filled back in because Clear empties it too.
    m_end->clearValue();
    applyDetailColumns();
    Clear();
    m_stationNo->setText(api().station().loadometerNo());
    m_stationName->setText(api().station().loadometerName());
    // Export is shown only when queryWeightList's configValue2 is exactly "1".
    m_export->setVisible(api().configuration().item(QStringLiteral("queryWeightList")).configValue2.trimmed() ==
                         QLatin1String("1"));
}

void TFrmBaseWeightList_AFC::applyDetailColumns()
{
    // When checked, driver id, driver, mobile and amount detail get 200, 80, 130 and 80 pixels;
    // when unchecked, all four are hidden. Each toggle replaces any saved widths for these
    // columns.
    const bool on = m_detail->isChecked();
    setColumnShown(wcol::DriverId, on ? 200 : 0);
    setColumnShown(wcol::Driver, on ? 80 : 0);
    setColumnShown(wcol::DriverMobile, on ? 130 : 0);
    setColumnShown(wcol::ArriveAmountDetail, on ? 80 : 0);
}

void TFrmBaseWeightList_AFC::Clear()
{
    // Dates, type, page size and the empty-car and detail boxes are left as they are.
    m_inFactory->setChecked(false);
    m_left->setChecked(false);
    m_invalid->setChecked(false);
    m_stationNo->clear();
    m_stationName->clear();
    m_carNo->clear();
    m_externalCode->clear();
    m_goodsName->clear();
}

WeighingFillOptions TFrmBaseWeightList_AFC::fillOptions() const
{
    WeighingFillOptions o;
    // Only a setting of exactly "1" turns a print-out flag on. The void and delete flags follow
    // the columns' current visibility, with zero width counting as hidden.
    o.inputPrintOut = setting(QStringLiteral("inputPrintOut")) == QLatin1String("1");
    o.outputPrintOut = setting(QStringLiteral("outputPrintOut")) == QLatin1String("1");
    o.voidColumn = !columnHidden(wcol::VoidButtons);
    o.deleteColumn = !columnHidden(wcol::DeleteButtons);
    return o;
}

bool TFrmBaseWeightList_AFC::Search()
{
    // Every filter goes into WeighingSearch together with the full type list, and
    // BuildWeighingQuery turns that into the query.
    WeighingSearch s;
    s.inFactory = m_inFactory->isChecked();
    s.left = m_left->isChecked();
    s.includeDeleted = m_invalid->isChecked();
    s.includeEmpty = m_emptyCar->isChecked();
    s.begin = m_begin->dateTime();
    s.end = m_end->value();
    s.stationNo = m_stationNo->text();
    s.plate = m_carNo->text();
    s.externalCode = m_externalCode->text();
    s.goodsName = m_goodsName->text();
    s.chosenType = m_type->currentText();
    for (int i = 0; i < m_type->count(); ++i)
        s.typeItems << m_type->itemText(i);
    const WeighingQuery q = BuildWeighingQuery(s);
    // Cleared before the request, so a failed search leaves an empty list rather than the previous
    // results.
    ClearWeighingList(*m_model);
    // Only page 1 is requested; the page size bounds what one search can show.
    const QString text = QueryWeighingPage(api(), q, 1, PageSizeText(m_pageSize->text()));
    const Answer a = ReadAnswer(text);
    if (!a.ok()) {
        logSearchFailure(text, QStringLiteral("过磅单列表查询"));
        return false;
    }
    const nlohmann::json &d = a.data();
    // "list" is taken only from an object that has one; otherwise a null json goes to the fill.
    FillWeighingList(*m_model, d.is_object() && d.contains("list") ? d["list"] : nlohmann::json(), fillOptions());
    return true;
}

void TFrmBaseWeightList_AFC::ExportList()
{
    // Without an export hook the user is told and nothing else happens.
    if (!m_env.exportGrid) {
        prompts().showMessage(QStringLiteral("导出失败：没有表格程序"));
        return;
    }
    QString error;
    // Rows come from the model with hidden or zero-width columns left out by the callback; if the
    // hook fails, its error text is shown.
    const QList<QStringList> rows = m_model->exportRows([this](int c) { return columnHidden(c); });
    if (!m_env.exportGrid(windowTitle(), rows, error))
        prompts().showMessage(error);
}

void TFrmBaseWeightList_AFC::Reprint(int row)
{
    // Non-data rows, blank ids and failed fetches end quietly.
    if (!m_model->isDataRow(row))
        return;
    // The clicked row becomes current, at its button column.
    m_grid->setCurrentIndex(m_model->index(row, wcol::Buttons));
    TPWBaseWeight r;
    r.id() = m_model->text(row, wcol::Id);
    if (r.id().trimmed().isEmpty() || !GetWeighingById(api(), r))
        return;
    // An empty PaperQuestion prints at once; any other question needs a Yes first.
    const QString question = PaperQuestion(api().station().tMark(), r.arriveType());
    if (!question.isEmpty() && !prompts().askYesNo(QStringLiteral("提醒框"), question))
        return;
    // A missing print hook counts as a failure, like a hook that returns false.
    if (!m_env.printWeighing || !m_env.printWeighing(r))
        prompts().showMessage(kPrintFailed + r.ticketError());
}

void TFrmBaseWeightList_AFC::ExportTicket()
{
    // Uses the current cell's row because this runs from keys, not from a click.
    const int row = currentDataRow();
    if (row < 0)
        return;
    TPWBaseWeight r;
    r.id() = m_model->text(row, wcol::Id);
    if (r.id().trimmed().isEmpty() || !GetWeighingById(api(), r))
        return;
    // With both ticket modes set to ExcelOut, this uses the same print hook as Reprint but asks no
    // paper question.
    r.ticketMode() = QStringLiteral("ExcelOut");
    r.ticketAfcMode() = QStringLiteral("ExcelOut");
    if (!m_env.printWeighing || !m_env.printWeighing(r))
        prompts().showMessage(kPrintFailed + r.ticketError());
}

void TFrmBaseWeightList_AFC::Void(int row)
{
    remove(row, true);
}

void TFrmBaseWeightList_AFC::Delete(int row)
{
    remove(row, false);
}

void TFrmBaseWeightList_AFC::remove(int row, bool voiding)
{
    // Void and delete share one flow; voiding picks the void column and its messages. The button
    // is cleared whenever the record turns out to be past the action, so it is not offered again.
    if (!m_model->isDataRow(row))
        return;
    const int col = voiding ? wcol::VoidButtons : wcol::DeleteButtons;
    TPWBaseWeight r;
    r.id() = m_model->text(row, wcol::Id);
    // The fresh copy does not carry these; the row read them a moment ago.
    r.delFlag() = m_model->text(row, wcol::DelFlag);
    r.driver() = m_model->text(row, wcol::Driver);
    r.driverId() = m_model->text(row, wcol::DriverId);
    if (r.id().trimmed().isEmpty() || !GetWeighingById(api(), r))
        return;
    // delFlag "1" means already removed: the button goes away and the success text is shown
    // without any server call.
    if (r.delFlag().trimmed() == QLatin1String("1")) {
        m_model->setButton(row, col, {});
        prompts().showMessage(voiding ? QStringLiteral("作废成功") : QStringLiteral("已删除成功"));
        return;
    }
    const QString flag = r.tFlag().trimmed();
    // Voiding stops once tFlag is 4 or more; a non-numeric tFlag reads as 0 and passes.
    if (voiding && ParseWholeNumber(flag).value_or(0) >= 4) {
        m_model->setButton(row, col, {});
        prompts().showMessage(QStringLiteral("已出厂不能作废"));
        return;
    }
    // Deleting stops only when tFlag is exactly "2".
    if (!voiding && flag == QLatin1String("2")) {
        m_model->setButton(row, col, {});
        prompts().showMessage(QStringLiteral("未出场不能删除，可作废"));
        return;
    }
    // The question names the plate, tracking number and driver; a No leaves the row and its button
    // untouched.
    const QString question = RemovalQuestion(voiding, r.carNo(), r.trackingNumber(), r.driver(), r.driverId());
    if (!prompts().askYesNo(QStringLiteral("提醒框"), question))
        return;
    // For void and delete alike, the call gets a fresh record carrying only the id; on failure its
    // resultMessage follows the failure text.
    TPWBaseWeight target;
    target.id() = r.id();
    if (DeleteFirstWeight(api(), target)) {
        m_model->setButton(row, col, {});
        prompts().showMessage(voiding ? QStringLiteral("作废成功") : QStringLiteral("删除成功"));
    } else {
        prompts().showMessage((voiding ? QStringLiteral("作废失败") : QStringLiteral("删除失败")) +
                              target.resultMessage);
    }
}

void TFrmBaseWeightList_AFC::buttonClicked(int row, int col)
{
    // Both button columns reprint; any other captioned column does nothing here.
    switch (col) {
    case wcol::Buttons:
    case wcol::RowButtons:
        Reprint(row);
        break;
    case wcol::VoidButtons:
        Void(row);
        break;
    case wcol::DeleteButtons:
        Delete(row);
        break;
    default:
        break;
    }
}

void TFrmBaseWeightList_AFC::cellDoubleClicked(int row, int col)
{
    // Needs a data row with a plate; column 0 does nothing.
    if (!m_model->isDataRow(row) || m_model->text(row, wcol::CarNo).isEmpty())
        return;
    // Columns 1 to 8 open the weight-log list in transfer mode with this weighing's id and its
    // arrival and leave log ids. The log list passes these to its fill and to IsOwnEntry.
    if (col >= 1 && col <= 8) {
        TFrmMeterWeightRecordList list(m_env, this);
        list.mode = WeightLogMode::Transfer;
        list.weighingId = m_model->text(row, wcol::Id);
        list.arriveWeighId = m_model->text(row, wcol::ArriveWeighId);
        list.leaveWeighId = m_model->text(row, wcol::LeaveWeighId);
        openModal(list);
    } else if (col >= 9 && col <= 34) {
        // The arrival and leave picture lists are joined; the viewer opens only when some entry is
        // non-empty and a viewer hook exists.
        QStringList six = SplitPictureList(m_model->text(row, wcol::ArriveImages)) +
                          SplitPictureList(m_model->text(row, wcol::LeaveImages));
        if (std::all_of(six.begin(), six.end(), [](const QString &s) { return s.isEmpty(); })) {
            prompts().showMessage(QStringLiteral("没有图片"));
            return;
        }
        if (m_env.showPictures)
            m_env.showPictures(six);
    } else if (col >= 35 && m_model->text(row, wcol::ExternalType) != QLatin1String("common")) {
        TFrmBaseWeightDetailMx lines(m_env, this);
        lines.weighingId = m_model->text(row, wcol::Id);
        lines.carNo = m_model->text(row, wcol::CarNo);
        lines.arriveType = m_model->text(row, wcol::ArriveType);
        lines.arriveNo = m_model->text(row, wcol::ArriveNo);
        lines.externalCode = m_model->text(row, wcol::ExternalCode);
        lines.externalType = m_model->text(row, wcol::ExternalType);
        openModal(lines);
    }
}

bool TFrmBaseWeightList_AFC::gridKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Only Ctrl with no Alt or Shift counts: Ctrl+F1 or Ctrl+P exports the current row's ticket.
    const auto mods = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    if (mods == Qt::ControlModifier && (key == Qt::Key_F1 || key == Qt::Key_P)) {
        ExportTicket();
        return true;
    }
    return false;
}

bool TFrmBaseWeightList_AFC::windowKey(int key, Qt::KeyboardModifiers modifiers)
{
    const auto mods = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    // Ctrl+F1, Ctrl+F2 or Ctrl+Q set the start to now minus 30 days, to the minute, lowering the
    // minimum first when it is later than that.
    if (mods == Qt::ControlModifier && (key == Qt::Key_F1 || key == Qt::Key_F2 || key == Qt::Key_Q)) {
        // Read-only or not, the keys reach a month back.
        const QDateTime back = toMinute(localNow().addDays(-30));
        if (back < m_begin->minimumDateTime())
            m_begin->setMinimumDateTime(back);
        m_begin->setDateTime(back);
        return false; // the grid still sees Ctrl+F1
    }
    return RecordListWindow::windowKey(key, modifiers);
}

bool TFrmBaseWeightList_AFC::eventFilter(QObject *watched, QEvent *event)
{
    // A double click starts with a click: one opening either way.
    if (watched == m_tareList && event->type() == QEvent::MouseButtonRelease) {
        // Returning true stops the label from handling the release itself.
        OpenTareList();
        return true;
    }
    if (watched == m_stationName && event->type() == QEvent::MouseButtonDblClick) {
        // A double click on the read-only name restores the station, as the button does.
        m_stationNo->setText(api().station().loadometerNo());
        m_stationName->setText(api().station().loadometerName());
        return true;
    }
    return RecordListWindow::eventFilter(watched, event);
}

void TFrmBaseWeightList_AFC::OpenTareList()
{
    // Needs the permission hook and a true answer from it; otherwise nothing opens.
    if (!m_env.tareListAllowed || !m_env.tareListAllowed())
        return;
    // Lives on the stack and blocks in openModal until it is closed.
    TFrmMeterWeightRecordList list(m_env, this);
    list.mode = WeightLogMode::Tare;
    openModal(list);
}

// ---------------------------------------------------------------- weight-log list

TFrmMeterWeightRecordList::TFrmMeterWeightRecordList(RecordListEnvironment env, QWidget *parent)
    : RecordListWindow(QStringLiteral("FrmMeterWeightRecordList"), WeightLogListColumns(), std::move(env), parent)
{
    setWindowTitle(QStringLiteral("皮重列表"));
    resize(1100, 600);
    m_model->setDisplayRule(WeightLogDisplayText);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("Panel_search"));
    auto *g = new QHBoxLayout(m_panel);
    m_begin = new QDateTimeEdit(m_panel);
    m_begin->setObjectName(QStringLiteral("DTPorderdate"));
    m_begin->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_begin->setCalendarPopup(true);
    m_end = new OptionalDateTimeEdit(m_panel);
    m_end->setObjectName(QStringLiteral("DTPorderdate2"));
    m_stationName = lineEdit(m_panel, "edt_loadometerName");
    m_stationName->setReadOnly(true);
    m_stationNo = lineEdit(m_panel, "edt_loadometerNo");
    m_stationNo->setVisible(false);
    m_stationButton = pushButton(m_panel, "Btn_loadometerName", QStringLiteral("..."));
    m_carNo = lineEdit(m_panel, "edt_carNo");
    m_plateKeyboard = pushButton(m_panel, "BtnCarNo_XG", QStringLiteral("改"));
    m_pageSize = lineEdit(m_panel, "edt_pageSize", QStringLiteral("500"));
    m_tare = checkBox(m_panel, "ckb_tare", QStringLiteral("皮重"), true);
    m_referenced = checkBox(m_panel, "ckb_useCount", QStringLiteral("有引用"), false);
    m_search = pushButton(m_panel, "SBtnSearch", QStringLiteral("查询"));
    m_clear = pushButton(m_panel, "SBtnClear", QStringLiteral("清空"));
    m_exit = pushButton(m_panel, "SBtnExit", QStringLiteral("退出"));
    g->addWidget(label(m_panel, QStringLiteral("过磅日期")));
    g->addWidget(m_begin);
    g->addWidget(label(m_panel, QStringLiteral("--")));
    g->addWidget(m_end);
    g->addWidget(label(m_panel, QStringLiteral("地磅编号")));
    g->addWidget(m_stationName);
    g->addWidget(m_stationButton);
    g->addWidget(label(m_panel, QStringLiteral("车 牌 号")));
    g->addWidget(m_carNo);
    g->addWidget(m_plateKeyboard);
    g->addWidget(label(m_panel, QStringLiteral("条数")));
    g->addWidget(m_pageSize);
    g->addWidget(m_tare);
    g->addWidget(m_referenced);
    g->addWidget(m_search);
    g->addWidget(m_clear);
    g->addWidget(m_exit);

    auto *root = new QVBoxLayout(this);
    root->addWidget(m_panel);
    root->addWidget(m_grid, 1);

    // meterClass "0" hides the three class columns before the saved widths are applied.
    if (api().configuration().mainValue(QStringLiteral("meterClass")) == QLatin1String("0"))
        for (int c : {lcol::ClassName, lcol::ClassStart, lcol::ClassEnd})
            setColumnShown(c, 0);
    applyLayout();
    ClearWeightLogList(*m_model);

    connect(m_search, &QPushButton::clicked, this, [this] { Search(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { Clear(); });
    connect(m_exit, &QPushButton::clicked, this, [this] { close(); });
    connect(m_carNo, &QLineEdit::returnPressed, this, [this] {
        if (!m_carNo->text().trimmed().isEmpty())
            Search();
    });
    connect(m_stationButton, &QPushButton::clicked, this, [this] {
        m_stationNo->setText(api().station().loadometerNo());
        m_stationName->setText(api().station().loadometerName());
    });
    connect(m_plateKeyboard, &QPushButton::clicked, this, [this] {
        QString plate = m_carNo->text();
        if (prompts().askPlate(QStringLiteral("车牌键盘 - 中国"), plate))
            m_carNo->setText(plate.trimmed());
    });
    watchKeys(this);
}

void TFrmMeterWeightRecordList::showEvent(QShowEvent *event)
{
    RecordListWindow::showEvent(event);
    // Done on first show because the caller sets mode and the ids after construction and before
    // openModal.
    if (!m_prepared) {
        m_prepared = true;
        prepare();
    }
}

void TFrmMeterWeightRecordList::prepare()
{
    // Transfer mode hides the whole search panel, the tare-status column and the class columns,
    // then searches at once. The date pickers are not set up and keep their starting values.
    if (mode == WeightLogMode::Transfer) {
        setWindowTitle(QStringLiteral("过磅单详细记录-中转磅单"));
        resize(1300, height());
        m_panel->setVisible(false);
        for (int c : {lcol::TareStatus, lcol::ClassName, lcol::ClassStart, lcol::ClassEnd})
            setColumnShown(c, 0);
        Search();
        return;
    }
    // Other modes start from the same default as the weighing list, but no read-only rule or
    // minimum is applied to the start picker here.
    const QDateTime begin = DayBeforeMidnight(referenceTime());
    m_begin->setDateTime(begin.isValid() ? begin : QDateTime(localNow().date().addDays(-1), QTime(0, 0)));
    m_end->clearValue();
    Clear();
    m_stationNo->setText(api().station().loadometerNo());
    m_stationName->setText(api().station().loadometerName());
}

void TFrmMeterWeightRecordList::Clear()
{
    // The tare box is re-checked and the reference, station and plate filters cleared; dates and
    // page size stay.
    m_tare->setChecked(true);
    m_referenced->setChecked(false);
    m_stationNo->clear();
    m_stationName->clear();
    m_carNo->clear();
}

bool TFrmMeterWeightRecordList::Search()
{
    // mode and weighingId go in with the filters; in transfer mode the hidden panel's filters keep
    // their starting values.
    WeightLogSearch s;
    s.mode = mode;
    s.weighingId = weighingId;
    s.tareOnly = m_tare->isChecked();
    s.referenced = m_referenced->isChecked();
    s.begin = m_begin->dateTime();
    s.end = m_end->value();
    s.stationNo = m_stationNo->text();
    s.plate = m_carNo->text();
    // Cleared before the request, so a failure leaves an empty list.
    ClearWeightLogList(*m_model);
    const QString text = QueryWeightLogPage(api(), BuildWeightLogQuery(s), 1, PageSizeText(m_pageSize->text()));
    const Answer a = ReadAnswer(text);
    if (!a.ok()) {
        logSearchFailure(text, QStringLiteral("皮重列表查询"));
        return false;
    }
    const nlohmann::json &d = a.data();
    // The fill gets mode and the two log ids, the same triple that IsOwnEntry checks in Reprint.
    FillWeightLogList(*m_model, d.is_object() && d.contains("list") ? d["list"] : nlohmann::json(),
                      {mode, arriveWeighId, leaveWeighId});
    return true;
}

void TFrmMeterWeightRecordList::Reprint(int row, bool fromKeys)
{
    // Non-data rows, blank ids and failed fetches end quietly.
    if (!m_model->isDataRow(row))
        return;
    TMeterWeightRecord e;
    e.id() = m_model->text(row, lcol::Id);
    if (e.id().trimmed().isEmpty() || !GetWeightLogById(api(), e))
        return;
    const bool transfer = mode == WeightLogMode::Transfer;
    // In transfer mode, entries IsOwnEntry matches to the weighing are not reprinted.
    if (transfer && IsOwnEntry(e.id(), {mode, arriveWeighId, leaveWeighId}))
        return;
    // From keys the ticket goes to ExcelOut; from a click it is marked as a reprint and stamped
    // with the local time.
    if (fromKeys) {
        e.ticketMode() = QStringLiteral("ExcelOut");
    } else {
        e.ticketMark() = QStringLiteral("补打");
        e.ticketTime() = localNow().toString(kTimeFormat);
    }
    // A non-empty inputPrinter setting overrides the printer.
    const QString printer = setting(QStringLiteral("inputPrinter"));
    if (!printer.isEmpty())
        e.ticketPrinter() = printer;
    // Transfer entries go to printTransfer and others to printShiftTare; a missing hook counts as
    // a failure.
    const auto &print = transfer ? m_env.printTransfer : m_env.printShiftTare;
    if (!print || !print(e)) {
        prompts().showMessage(kPrintFailed + e.ticketError());
        return;
    }
    // In transfer mode success always reaches the message line; otherwise it does so only for a
    // click, not for a key.
    if (transfer)
        message(QStringLiteral("车号") + e.weightCarNo() + QStringLiteral("补打中转过磅单成功！出厂重量=") +
                e.weightAmount());
    else if (!fromKeys)
        message(QStringLiteral("车号") + e.weightCarNo() + QStringLiteral("补打皮重成功！皮重=") + e.weightAmount());
}

bool TFrmMeterWeightRecordList::gridKey(int key, Qt::KeyboardModifiers modifiers)
{
    const auto mods = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    // Ctrl+F1 or Ctrl+P with no Alt or Shift reprint the current row as ExcelOut; with no current
    // data row Reprint returns at once.
    if (mods == Qt::ControlModifier && (key == Qt::Key_F1 || key == Qt::Key_P)) {
        Reprint(currentDataRow(), true);
        return true;
    }
    return false;
}

bool TFrmMeterWeightRecordList::windowKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Only the base Escape handling; the weighing list's Ctrl date keys do not apply here.
    return RecordListWindow::windowKey(key, modifiers);
}

void TFrmMeterWeightRecordList::buttonClicked(int row, int col)
{
    // Either button column reprints as a click.
    if (col == lcol::Buttons || col == lcol::RowButtons)
        Reprint(row, false);
}

void TFrmMeterWeightRecordList::cellDoubleClicked(int row, int col)
{
    // Needs a data row with a plate, in a column below 29.
    if (!m_model->isDataRow(row) || m_model->text(row, lcol::CarNo).isEmpty() || col >= 29)
        return;
    QStringList six;
    // The three image columns from Image1, trimmed; if all three are empty the user is told.
    for (int c = lcol::Image1; c < lcol::Image1 + 3; ++c)
        six << m_model->text(row, c).trimmed();
    if (std::all_of(six.begin(), six.end(), [](const QString &s) { return s.isEmpty(); })) {
        prompts().showMessage(QStringLiteral("没有图片"));
        return;
    }
    // Three empty entries pad the list so the viewer gets six.
    six << QString() << QString() << QString();
    if (m_env.showPictures)
        m_env.showPictures(six);
}

// ---------------------------------------------------------------- goods lines

TFrmBaseWeightDetailMx::TFrmBaseWeightDetailMx(RecordListEnvironment env, QWidget *parent)
    : RecordListWindow(QStringLiteral("FrmBaseWeightDetailMx"), GoodsLineColumns(), std::move(env), parent)
{
    setWindowTitle(QStringLiteral("过磅单明细"));
    resize(1200, 500);
    m_model->setDisplayRule(GoodsLineDisplayText);
    auto *panel = new QWidget(this);
    auto *g = new QHBoxLayout(panel);
    m_carNo = lineEdit(panel, "edt_carNo");
    m_type = new QComboBox(panel);
    m_type->setObjectName(QStringLiteral("edt_arriveType"));
    m_externalCode = lineEdit(panel, "edt_externalCode");
    // The caption is the external type, set on first show; OpenPlatformLink acts only when it
    // reads "afc".
    m_platform = pushButton(panel, "Btn_externalType", QString());
    m_pageSize = lineEdit(panel, "edt_pageSize", QStringLiteral("500"));
    m_export = pushButton(panel, "SbtnSendout", QStringLiteral(" 导出"));
    m_exit = pushButton(panel, "SBtnExit", QStringLiteral(" 退出"));
    g->addWidget(label(panel, QStringLiteral("车 牌 号")));
    g->addWidget(m_carNo);
    g->addWidget(label(panel, QStringLiteral("类型")));
    g->addWidget(m_type);
    g->addWidget(label(panel, QStringLiteral("关联单号")));
    g->addWidget(m_externalCode);
    g->addWidget(m_platform);
    g->addWidget(label(panel, QStringLiteral("条数")));
    g->addWidget(m_pageSize);
    g->addWidget(m_export);
    g->addWidget(m_exit);
    auto *root = new QVBoxLayout(this);
    root->addWidget(panel);
    root->addWidget(m_grid, 1);
    // No button runs Search; it runs once on first show.
    applyLayout();
    ClearGoodsLines(*m_model);
    connect(m_platform, &QPushButton::clicked, this, [this] { OpenPlatformLink(); });
    connect(m_exit, &QPushButton::clicked, this, [this] { close(); });
    watchKeys(this);
}

void TFrmBaseWeightDetailMx::showEvent(QShowEvent *event)
{
    RecordListWindow::showEvent(event);
    // On first show the caller's fields fill read-only controls. The type box holds only the given
    // type and is disabled, export is hidden, and Search loads the lines.
    if (m_prepared)
        return;
    m_prepared = true;
    m_carNo->setText(carNo);
    m_carNo->setReadOnly(true);
    m_externalCode->setText(externalCode);
    m_externalCode->setReadOnly(true);
    m_type->clear();
    m_type->addItem(arriveType);
    m_type->setEnabled(false);
    m_platform->setText(externalType);
    m_export->setVisible(false);
    Search();
}

bool TFrmBaseWeightDetailMx::Search()
{
    // Without a weighing id nothing is queried and the model keeps its empty state.
    if (weighingId.trimmed().isEmpty())
        return false;
    TPWBaseWeightDetail f;
    // The filter carries only the trimmed weighing id.
    f.idBaseWeight() = weighingId.trimmed();
    ClearGoodsLines(*m_model);
    const QString text = QueryWeighingDetailPage(api(), f, 1, PageSizeText(m_pageSize->text()));
    const Answer a = ReadAnswer(text);
    if (!a.ok()) {
        logSearchFailure(text, QStringLiteral("过磅单明细查询"));
        return false;
    }
    const nlohmann::json &d = a.data();
    FillGoodsLines(*m_model, d.is_object() && d.contains("list") ? d["list"] : nlohmann::json());
    return true;
}

void TFrmBaseWeightDetailMx::OpenPlatformLink()
{
    // Acts only for the "afc" caption and a non-blank external code.
    if (m_platform->text() != QLatin1String("afc") || externalCode.trimmed().isEmpty())
        return;
    TPWBaseWeight r;
    r.externalCode() = externalCode.trimmed();
    r.externalType() = externalType;
    // The waybill check must succeed and yield a non-blank waybill id.
    if (!CheckWaybillWeighing(api(), r, 0) || r.externalWayBillId().trimmed().isEmpty())
        return;
    const TPWBaseConfig &item = api().configuration().item(QStringLiteral("AfcWayBill"));
    // The base is AfcWayBill's configName, or its configValue2 when the platform address is not
    // private and configValue2 is set.
    QString base = item.configName.trimmed();
    if (!IsPrivateAddress(m_env.platformUrl) && !item.configValue2.trimmed().isEmpty())
        base = item.configValue2.trimmed();
    // Joined as plain text with no separator added, so the base must end exactly where the id
    // begins.
    const QString link = base + r.externalWayBillId().trimmed();
    // Only an absolute web address leaves the station, never through a shell.
    const QUrl url(link, QUrl::StrictMode);
    // A rejected link is logged and shown to the user; nothing is opened.
    if (!webLink(url)) {
        Log::LogError(QStringLiteral("运单详情地址不是网址 ") + link);
        prompts().showMessage(QStringLiteral("运单详情地址不是网址 ") + link);
        return;
    }
    // The openLink hook comes first; without it the desktop opens the URL.
    if (m_env.openLink)
        m_env.openLink(url);
    else
        QDesktopServices::openUrl(url);
}

// ---------------------------------------------------------------- journal

const std::vector<GridColumn> &JournalListColumns()
{
    // Built once and shared by every journal window. The first column holds the row id under key
    // "id" with width 0, so it starts hidden; the second has no key and holds the serial number.
    static const std::vector<GridColumn> cols{
        {QStringLiteral("id"), QStringLiteral("ord"), 0},
        {QString(), QStringLiteral("序号"), 40},
        {QStringLiteral("at"), QStringLiteral("时间"), 140},
        {QStringLiteral("lane"), QStringLiteral("地磅"), 50},
        {QStringLiteral("plate"), QStringLiteral("车牌号"), 100},
        {QStringLiteral("weight"), QStringLiteral("重量"), 80},
        {QStringLiteral("kind"), QStringLiteral("类型"), 60},
        {QStringLiteral("result"), QStringLiteral("结果"), 80},
        {QStringLiteral("code"), QStringLiteral("代码"), 50},
        {QStringLiteral("message"), QStringLiteral("应答"), 220},
        {QStringLiteral("answeredAt"), QStringLiteral("应答时间"), 140},
        {QStringLiteral("photos"), QStringLiteral("图片"), 160},
        {QStringLiteral("path"), QStringLiteral("接口"), 200},
    };
    return cols;
}

WeighingJournalList::WeighingJournalList(const WeighingJournal &journal, RecordListEnvironment env, QWidget *parent)
    : RecordListWindow(QStringLiteral("FrmWeighingJournal"), JournalListColumns(), std::move(env), parent)
    , m_journal(journal)
{
    setWindowTitle(QStringLiteral("过磅提交记录"));
    resize(1200, 600);
    auto *root = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    // Buttons sit on the window directly; there is no search panel or filter.
    auto *reload = pushButton(this, "SBtnSearch", QStringLiteral(" 刷新"));
    auto *exit = pushButton(this, "SBtnExit", QStringLiteral(" 退出"));
    bar->addWidget(reload);
    bar->addStretch(1);
    bar->addWidget(exit);
    root->addLayout(bar);
    root->addWidget(m_grid, 1);
    applyLayout();
    connect(reload, &QPushButton::clicked, this, [this] { Reload(); });
    connect(exit, &QPushButton::clicked, this, [this] { close(); });
    watchKeys(this);
    // Filled at construction, not on first show; the refresh button repeats it.
    Reload();
}

void WeighingJournalList::Reload()
{
    // Each journal row becomes one grid row; Rows is called with 1000.
    const QList<JournalRow> rows = m_journal.Rows(1000);
    std::vector<QStringList> out;
    out.reserve(size_t(rows.size()));
    const QString fmt = kTimeFormat;
    for (const JournalRow &j : rows) {
        // Unanswered rows read as no answer; answered rows read as success when committed and
        // failure otherwise.
        const QString result = !j.answered ? QStringLiteral("未应答")
                               : j.committed ? QStringLiteral("成功")
                                             : QStringLiteral("失败");
        // Serials count from 1 because out.size() is read before the push, so the first row gets
        // 1. Code and answer time stay blank for unanswered rows.
        out.push_back({QString::number(j.id), QString::number(out.size() + 1), j.attempt.at.toString(fmt),
                       j.attempt.lane, j.attempt.plate, j.attempt.weight, j.attempt.kind, result,
                       j.answered ? QString::number(j.code) : QString(), j.message,
                       j.answered ? j.answeredAt.toString(fmt) : QString(), j.attempt.photos, j.attempt.path});
    }
    // count is taken before the move, since out must not be read after it.
    const int count = int(out.size());
    m_model->setRecords(std::move(out), count);
    QStringList footer;
    // One footer cell per model column, all blank except the total label under the plate column
    // and the row count under the weight column. With 37 rows that cell reads "37" followed by the
    // row suffix.
    for (int c = 0; c < m_model->columnCount(); ++c)
        footer << QString();
    footer[4] = QStringLiteral("合计:");
    footer[5] = QString::number(count) + QStringLiteral("行");
    m_model->setFooter(footer);
}

} // namespace st
