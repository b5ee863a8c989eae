#pragma once

#include "backend/WeighingRecords.h"
#include "backend/WeightLogRecords.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace st {

// One column of a record list grid: the answer key it shows (empty for
// computed and button columns), its caption and its designed width (0 hides).
struct GridColumn {
    QString key;
    QString caption;
    int width = 0;
};

// The three record grids, column by column.
const std::vector<GridColumn> &WeighingListColumns(); // 58 columns
const std::vector<GridColumn> &WeightLogListColumns(); // 40 columns
const std::vector<GridColumn> &GoodsLineColumns(); // 32 columns

// Weighing list columns the code refers to.
namespace wcol {
enum : int {
    Id = 0, Number = 1, Buttons = 2, Status = 3, Time = 4, CarNo = 5, DriverId = 6, Driver = 7, DriverMobile = 8,
    ArriveNo = 9, ArriveType = 11, ArriveTime = 12, ArriveAmountDetail = 13, ArriveWeighTime = 14,
    ArriveImages = 15, LeaveTime = 26, ArriveAmount = 27, LeaveAmount = 28, Net = 29, LeaveWeighTime = 31,
    LeaveImages = 32, LeaveLoadometerName = 34, TFlag = 36, DelFlag = 37, ExternalCode = 40, ExternalType = 41,
    TrackingNumber = 42, GoodsQty = 44, Returned = 47, MinutesIn = 48, ArriveWeighId = 51, LeaveWeighId = 52,
    RowButtons = 53, VoidButtons = 55, DeleteButtons = 56, UploadNote = 57, Count = 58
};
}

namespace lcol {
enum : int {
    Id = 0, Buttons = 2, CarNo = 5, Serial = 9, Amount = 10, Time = 11, Image1 = 17, UseCount = 22,
    TareStatus = 23, Note = 28, ClassName = 31, ClassStart = 33, ClassEnd = 34, RowButtons = 35, Count = 40
};
}

namespace gcol {
enum : int { Id = 0, CarNo = 5, Label = 6, Weight = 10, Quantity = 11, Count = 32 };
}

// A list grid as a model: row 0 holds each column's key (the view hides it),
// row 1 the captions, then one row per record, then the footer. Cells hold
// the stored texts; the display rule turns them into what the grid shows.
// Button cells carry a caption of their own and are drawn as buttons.
class RecordGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { StoredRole = Qt::UserRole + 1, ButtonRole };
    static constexpr int KeyRow = 0;
    static constexpr int CaptionRow = 1;
    static constexpr int FirstDataRow = 2;

    using DisplayRule = std::function<QString(const QStringList &row, int col)>;

    explicit RecordGridModel(std::vector<GridColumn> columns, QObject *parent = nullptr);

    const std::vector<GridColumn> &columns() const { return m_columns; }
    void setDisplayRule(DisplayRule rule) { m_display = std::move(rule); }

    // Data rows between the captions and the footer (at least one, blank).
    int dataRowCount() const { return int(m_rows.size()); }
    // Records filled by the last search (0 when only the blank row is there).
    int recordCount() const { return m_records; }
    int footerRow() const { return FirstDataRow + dataRowCount(); }
    bool isDataRow(int row) const { return row >= FirstDataRow && row < footerRow(); }

    QString text(int row, int col) const; // stored text, any row
    void setText(int row, int col, const QString &text);
    QString displayText(int row, int col) const;
    QString button(int row, int col) const;
    void setButton(int row, int col, const QString &caption); // empty removes it

    // Back to one blank data row and an empty footer.
    void clearRecords();
    // Replaces the data rows at once (each row as wide as the grid).
    void setRecords(std::vector<QStringList> rows, int records);
    void setFooter(const QStringList &footer);

    // Row texts ready for a spreadsheet: display texts, without the key row
    // and without the columns `hidden` says are hidden.
    QList<QStringList> exportRows(const std::function<bool(int col)> &hidden) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    const QStringList *rowAt(int row) const;
    QStringList *rowAt(int row);

    std::vector<GridColumn> m_columns;
    QStringList m_keys, m_captions, m_footer;
    std::vector<QStringList> m_rows;
    QHash<quint64, QString> m_buttons; // (row << 16 | col) -> caption
    QHash<quint64, QBrush> m_backgrounds; // the search footer's highlights
    DisplayRule m_display;
    int m_records = 0;
};

// One answer element of a list as a grid row: the trimmed text of every
// keyed column from `firstCol` to `lastCol`, and "id" in column 0.
QStringList RowFromAnswer(const std::vector<GridColumn> &columns, const nlohmann::json &element, int firstCol,
                          int lastCol);

// What the grids show instead of the stored texts.
QString WeighingDisplayText(const QStringList &row, int col);
QString WeightLogDisplayText(const QStringList &row, int col);
QString GoodsLineDisplayText(const QStringList &row, int col);
// "yy-MM-dd HH:mm" of a "yyyy-MM-dd HH:mm:ss" text: 14 characters from the third.
QString ShortTime(const QString &time);
// "已删除", "登记", ... from the row's state columns.
QString WeighingStatusText(const QString &tFlag, const QString &delFlag);

// Weighing list rows filled from data.list, with the vehicle count, the net
// and quantity sums in the footer and the row buttons.
struct WeighingFillOptions {
    bool inputPrintOut = false; // station setting inputPrintOut "1"
    bool outputPrintOut = false; // outputPrintOut "1"
    bool voidColumn = true; // column 55 visible
    bool deleteColumn = true; // column 56 visible
};
void FillWeighingList(RecordGridModel &model, const nlohmann::json &list, const WeighingFillOptions &options);
void ClearWeighingList(RecordGridModel &model);

enum class WeightLogMode { Tare = 0, Transfer = 1 };
struct WeightLogFillOptions {
    WeightLogMode mode = WeightLogMode::Tare;
    QString arriveWeighId; // transfer mode: the weighing's own entries
    QString leaveWeighId;
};
void FillWeightLogList(RecordGridModel &model, const nlohmann::json &list, const WeightLogFillOptions &options);
void ClearWeightLogList(RecordGridModel &model);
// Whether a transfer-mode row is the weighing's own first or second entry.
bool IsOwnEntry(const QString &id, const WeightLogFillOptions &options);

void FillGoodsLines(RecordGridModel &model, const nlohmann::json &list);
void ClearGoodsLines(RecordGridModel &model);

// A full plate is searched for as it is; anything else with "%" around it.
bool IsFullPlate(const QString &plate);

// The weighing types the station's metering kind (`tMark`) offers, an empty
// item first, and the item chosen when the window opens.
QStringList WeighingTypeItems(const QString &tMark);
int DefaultWeighingTypeIndex(const QString &tMark, const QStringList &items);

// The search panel of the weighing list as the query sees it.
struct WeighingSearch {
    bool inFactory = false; // "在场"
    bool left = false; // "离场"
    bool includeDeleted = false; // "含删除"
    bool includeEmpty = true; // "含空车"
    std::optional<QDateTime> begin, end;
    QString stationNo;
    QString plate;
    QString externalCode;
    QString goodsName;
    QString chosenType;
    QStringList typeItems;
};
WeighingQuery BuildWeighingQuery(const WeighingSearch &search);

// The search panel of the weight-log list.
struct WeightLogSearch {
    WeightLogMode mode = WeightLogMode::Tare;
    QString weighingId; // transfer mode
    bool tareOnly = true; // "皮重"
    bool referenced = false; // "有引用"
    std::optional<QDateTime> begin, end;
    QString stationNo;
    QString plate;
};
TMeterWeightRecord BuildWeightLogQuery(const WeightLogSearch &search);

// Page size from "条数": 500 when it is not a whole number.
int PageSizeText(const QString &text);

// The reference date of the date filter, from a "yyyy-MM-dd ..." time text:
// midnight of the day before. Invalid when the text holds no date.
QDateTime DayBeforeMidnight(const QString &referenceTime);

// Up to three picture addresses of a comma-separated list: the first, the
// second and the rest after the second comma, each trimmed.
QStringList SplitPictureList(const QString &list);

// The paper question before a reprint; empty when the paper fits.
QString PaperQuestion(const QString &tMark, const QString &arriveType);

// The void ("作废") or delete ("删除") confirmation.
QString RemovalQuestion(bool voiding, const QString &plate, const QString &trackingNumber, const QString &driver,
                        const QString &driverId);

} // namespace st
