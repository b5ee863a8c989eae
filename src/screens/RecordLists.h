#pragma once

#include "backend/RecordCall.h"
#include "screens/RecordListModels.h"

#include <QDialog>
#include <QUrl>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QWidget;

namespace st {

class StationSettings;
class WeighingJournal;

// The operator's questions inside the record lists. The real one shows
// message boxes; tests answer from a script.
class RecordListPrompts {
public:
    virtual ~RecordListPrompts() = default;
    // Yes/No box titled `title`, No the default button.
    virtual bool askYesNo(const QString &title, const QString &text) = 0;
    virtual void showMessage(const QString &text) = 0;
    // The plate keyboard; false when the operator cancelled.
    virtual bool askPlate(const QString &caption, QString &plate) = 0;
};

class DialogRecordListPrompts : public RecordListPrompts {
public:
    explicit DialogRecordListPrompts(QWidget *parent = nullptr)
        : m_parent(parent)
    {
    }
    bool askYesNo(const QString &title, const QString &text) override;
    void showMessage(const QString &text) override;
    bool askPlate(const QString &caption, QString &plate) override;

private:
    QWidget *m_parent;
};

// A list export: the grid's rows as shown (without hidden rows and
// columns) into a new spreadsheet. False with the reason in `error`.
using GridExportFunction =
    std::function<bool(const QString &caption, const QList<QStringList> &rows, QString &error)>;

// What the record lists work with. The screens do not print themselves:
// the opener hands in the ticket routines (PrintAfterWeighing with the
// from-list flag, the shift-tare and transfer tickets) and the exporter.
struct RecordListEnvironment {
    std::function<ApiContext()> api; // the session, archive and remote configuration
    const StationSettings *settings = nullptr;
    QString platformUrl; // the back-office address (private or outside links)
    std::function<QString()> printTime; // the back office's time; empty: local time
    std::function<void(const QString &)> messageLine; // the operator message log
    RecordListPrompts *prompts = nullptr; // nullptr: message boxes
    std::function<bool(TPWBaseWeight &)> printWeighing;
    std::function<bool(TMeterWeightRecord &)> printShiftTare;
    std::function<bool(TMeterWeightRecord &)> printTransfer;
    GridExportFunction exportGrid;
    // The picture window with six addresses (entry 1-3, exit 4-6).
    std::function<void(const QStringList &)> showPictures;
    // Only absolute http(s) links get here; empty: the desktop's browser.
    std::function<bool(const QUrl &)> openLink;
    // The main screen's " 空车过皮 " button is visible.
    std::function<bool()> tareListAllowed;
    // Shows a child window modally; empty: exec(). Tests look instead.
    std::function<void(QDialog &)> runModal;
};

// A date and time picker that may show no date (the end of the range).
class OptionalDateTimeEdit;

// Shared parts of the three list windows: the grid, its layout under
// window name + "!@#" + grid name, its keys and button cells.
class RecordListWindow : public QDialog {
    Q_OBJECT
public:
    QTableView *grid() const { return m_grid; }
    RecordGridModel &model() { return *m_model; }
    QString layoutName() const;

protected:
    RecordListWindow(const QString &formName, std::vector<GridColumn> columns, RecordListEnvironment env,
                     QWidget *parent);
    void setColumnShown(int col, int width);
    bool columnHidden(int col) const;
    void applyLayout();
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Keys of the grid after the grid commands; true when consumed.
    virtual bool gridKey(int key, Qt::KeyboardModifiers modifiers);
    virtual void buttonClicked(int row, int col);
    virtual void cellDoubleClicked(int row, int col);
    // Window keys, seen before the focused control; true when consumed.
    virtual bool windowKey(int key, Qt::KeyboardModifiers modifiers);

    ApiContext api() const;
    RecordListPrompts &prompts();
    void message(const QString &text);
    QString setting(const QString &key) const;
    QString referenceTime() const;
    void openModal(QDialog &dialog);
    void watchKeys(QWidget *widget);
    int currentDataRow() const;
    void logSearchFailure(const QString &answerText, const QString &title);

    RecordListEnvironment m_env;
    QTableView *m_grid = nullptr;
    RecordGridModel *m_model = nullptr;
    std::unique_ptr<DialogRecordListPrompts> m_ownPrompts;
    bool m_layoutSaved = false;
    const QEvent *m_seenKey = nullptr;
};

// The weighing list ("过磅单列表").
class TFrmBaseWeightList_AFC : public RecordListWindow {
    Q_OBJECT
public:
    explicit TFrmBaseWeightList_AFC(RecordListEnvironment env, QWidget *parent = nullptr);

    // " 查询": true when the back office answered with a list.
    bool Search();
    void Clear();
    // " 导出": the whole list into a spreadsheet.
    void ExportList();
    // Ctrl+F1 / Ctrl+P in the grid: the current row's ticket into the spreadsheet program.
    void ExportTicket();
    void Reprint(int row);
    void Void(int row);
    void Delete(int row);
    void OpenTareList();

protected:
    void showEvent(QShowEvent *event) override;
    bool gridKey(int key, Qt::KeyboardModifiers modifiers) override;
    void buttonClicked(int row, int col) override;
    void cellDoubleClicked(int row, int col) override;
    bool windowKey(int key, Qt::KeyboardModifiers modifiers) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void prepare();
    void applyDetailColumns();
    void remove(int row, bool voiding);
    WeighingFillOptions fillOptions() const;

    QDateTimeEdit *m_begin;
    OptionalDateTimeEdit *m_end;
    QLineEdit *m_stationName, *m_stationNo, *m_carNo, *m_externalCode, *m_goodsName, *m_pageSize;
    QComboBox *m_type;
    QCheckBox *m_inFactory, *m_left, *m_invalid, *m_emptyCar, *m_detail;
    QPushButton *m_search, *m_clear, *m_export, *m_exit, *m_plateKeyboard, *m_stationButton;
    QLabel *m_tareList, *m_hint;
    bool m_prepared = false;
};

// The weight-log list ("皮重列表"): tare mode or the transfer entries of one weighing.
class TFrmMeterWeightRecordList : public RecordListWindow {
    Q_OBJECT
public:
    explicit TFrmMeterWeightRecordList(RecordListEnvironment env, QWidget *parent = nullptr);

    // Inputs, set before showing.
    WeightLogMode mode = WeightLogMode::Tare;
    QString weighingId, arriveWeighId, leaveWeighId;

    bool Search();
    void Clear();
    void Reprint(int row, bool fromKeys);

protected:
    void showEvent(QShowEvent *event) override;
    bool gridKey(int key, Qt::KeyboardModifiers modifiers) override;
    void buttonClicked(int row, int col) override;
    void cellDoubleClicked(int row, int col) override;
    bool windowKey(int key, Qt::KeyboardModifiers modifiers) override;

private:
    void prepare();

    QWidget *m_panel;
    QDateTimeEdit *m_begin;
    OptionalDateTimeEdit *m_end;
    QLineEdit *m_stationName, *m_stationNo, *m_carNo, *m_pageSize;
    QCheckBox *m_tare, *m_referenced;
    QPushButton *m_search, *m_clear, *m_exit, *m_plateKeyboard, *m_stationButton;
    bool m_prepared = false;
};

// The goods lines of one weighing ("过磅单明细").
class TFrmBaseWeightDetailMx : public RecordListWindow {
    Q_OBJECT
public:
    explicit TFrmBaseWeightDetailMx(RecordListEnvironment env, QWidget *parent = nullptr);

    // Inputs, set before showing.
    QString weighingId, carNo, arriveType, arriveNo, externalCode, externalType;

    bool Search();
    // The platform button: the waybill's page on the AFC platform.
    void OpenPlatformLink();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *m_carNo, *m_externalCode, *m_pageSize;
    QComboBox *m_type;
    QPushButton *m_platform, *m_export, *m_exit;
    bool m_prepared = false;
};

// The station's own journal of commit attempts, newest first; read only.
class WeighingJournalList : public RecordListWindow {
    Q_OBJECT
public:
    WeighingJournalList(const WeighingJournal &journal, RecordListEnvironment env, QWidget *parent = nullptr);
    void Reload();

private:
    const WeighingJournal &m_journal;
};
const std::vector<GridColumn> &JournalListColumns();

} // namespace st
