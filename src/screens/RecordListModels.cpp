/*
 * Turns backend answer lists into three record grids and builds the search queries behind them.
 * RecordGridModel holds every grid row as a list of strings: the key row, the caption row, one or
 * more data rows and the footer row, plus per-cell button captions and background brushes. Each
 * Fill function reads a JSON array into rows with RowFromAnswer, adds up its totals and passes the
 * rows to setRecords. Only after that does it set the buttons and the footer, because setRecords
 * drops all buttons and highlights. The search helpers turn a search panel's state into a
 * WeighingQuery or a TMeterWeightRecord.
 */
#include "screens/RecordListModels.h"

#include "backend/KeyRecord.h"
#include "core/DecimalFormat.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace st {

namespace {

// Builds the column vector from (key, caption, width) tuples. Keys are read as Latin-1 and
// captions as UTF-16, so a caption can be written as a u"" literal.
std::vector<GridColumn> table(std::initializer_list<std::tuple<const char *, const char16_t *, int>> cols)
{
    std::vector<GridColumn> out;
    out.reserve(cols.size());
    for (const auto &[key, caption, width] : cols)
        out.push_back({QString::fromLatin1(key), QString::fromUtf16(caption), width});
    return out;
}

// Packs a cell into one hash key: the row goes in the high bits and the column in the low 16 bits.
// For example, row 3, column 5 gives (3 << 16) | 5 = 196613. The widest grid here has 58 columns,
// so every column fits in 16 bits.
quint64 cellKey(int row, int col)
{
    return (quint64(quint32(row)) << 16) | quint64(quint16(col));
}

// A blank or all-space cell stays blank and is not formatted as zero.
QString number(const QString &text, const char *pattern)
{
    return text.trimmed().isEmpty() ? QString() : FormatDecimal(text, QLatin1String(pattern));
}

// Text that does not parse adds 0 to the footer sums and does not stop the fill.
double value(const QString &text)
{
    return ParseDecimal(text).value_or(0.0);
}

// A column past the end of a short row reads as empty.
QString at(const QStringList &row, int col)
{
    return col < row.size() ? row.at(col) : QString();
}

// Empty or non-numeric flag text counts as 0, so it matches none of the flag cases.
int wholeOr0(const QString &text)
{
    return int(ParseWholeNumber(text.trimmed()).value_or(0));
}

// If the answer is null, an object or anything else that is not an array, the fill loops run zero
// times. The empty array is static so the returned reference stays valid after the call.
const nlohmann::json &listOrEmpty(const nlohmann::json &list)
{
    static const nlohmann::json empty = nlohmann::json::array();
    return list.is_array() ? list : empty;
}

// Makes a footer of `columns` blank cells and puts each given text at its column. Each column
// index must be below `columns`.
QStringList footerRow(int columns, std::initializer_list<std::pair<int, QString>> cells)
{
    QStringList f;
    for (int c = 0; c < columns; ++c)
        f << QString();
    for (const auto &[col, text] : cells)
        f[col] = text;
    return f;
}

} // namespace

// Built once, on the first call. The wcol indices point into this order. Some keys appear twice
// ("nfcId"; "arriveWeighAmount" at 13 and 27), so one answer member fills two cells. A width of 0
// hides the column.
const std::vector<GridColumn> &WeighingListColumns()
{
    static const std::vector<GridColumn> cols = table({
        {"id", u"ord", 0}, {"", u"序号", 40}, {"", u"全选", 140}, {"", u"状态", 70}, {"", u"过磅时间", 140},
        {"carNo", u"车牌号", 100}, {"driverId", u"证件号", 210}, {"driver", u"司机", 70},
        {"driverMobile", u"司机电话", 80}, {"arriveNo", u"称重序号", 100},
        {"arriveWeighSerial", u"一次重检斤号", 0}, {"arriveType", u"类型", 120}, {"arriveTime", u"进场时间", 0},
        {"arriveWeighAmount", u"一次重量", 80}, {"arriveWeighTime", u"一次重时间", 140},
        {"arriveWeighImage", u"首次图片", 0}, {"arriveLoadometerNo", u"地磅no", 0},
        {"arriveLoadometerName", u"地磅编号", 72}, {"nfcId", u"nfc卡号", 0}, {"nfcUuid", u"nfcUuid", 0},
        {"nfcId", u"nfc卡号", 0}, {"", u"操作1", 0}, {"", u"操作2", 0}, {"", u"操作3", 0},
        {"leaveNo", u"结算序号", 0}, {"leaveSerial", u"二次重检斤号", 0}, {"leaveTime", u"出场时间", 0},
        {"arriveWeighAmount", u"一次重量", 80}, {"leaveWeighAmount", u"二次重量", 80},
        {"realQuantity", u"净重", 80}, {"logicQuantity", u"逻辑重量", 0}, {"leaveWeighTime", u"二重时间", 140},
        {"leaveWeighImage", u"二次图片", 0}, {"leaveLoadometerNo", u"地磅no", 0},
        {"leaveLoadometerName", u"地磅编号", 72}, {"note", u"备注", 80}, {"tFlag", u"状态", 0},
        {"delFlag", u"单据标志", 0}, {"externalFlag", u"上传标识", 0}, {"externalTime", u"打印时间", 0},
        {"externalCode", u"关联单号id", 0}, {"externalType", u"关联平台", 0},
        {"trackingNumber", u"最新关联", 120}, {"externalScrap", u"作废关联", 0}, {"allGoodsQty", u"总件数", 90},
        {"allGoodsName", u"商品", 150}, {"allGoodsGG", u"规格", 100}, {"returnedStatus", u"退货", 0},
        {"arriveMinuteCount", u"在场小时数", 100}, {"emptyFlag", u"空车标志", 0},
        {"emptyFlagName", u"空车标志", 90}, {"arriveWeighId", u"一次重日志ID", 0},
        {"leaveWeighId", u"二次重日志ID", 0}, {"", u"操作", 140}, {"", u"修改", 0}, {"", u"作废", 120},
        {"", u"删除", 120}, {"", u"上传结果", 0},
    });
    return cols;
}

// Built once. The lcol indices point into this order. Columns with an empty key are computed or
// button columns and are never read from the answer.
const std::vector<GridColumn> &WeightLogListColumns()
{
    static const std::vector<GridColumn> cols = table({
        {"id", u"ord", 0}, {"", u"序号", 40}, {"", u"全选", 120}, {"", u"状态", 0}, {"", u"过磅时间", 0},
        {"weightCarNo", u"车牌号", 100}, {"weightCarNoColour", u"车牌颜色", 0}, {"tissueId", u"组织id", 0},
        {"tissueName", u"组织名称", 0}, {"weightSerial", u"称重序号", 300}, {"weightAmount", u"过磅重量", 80},
        {"weightTime", u"过磅时间", 150}, {"weightLoadometerNo", u"地磅no", 0},
        {"weightLoadometerName", u"地磅编号", 82}, {"weightLoadometerAllName", u"地磅全称", 0},
        {"weightLoadometerPrefix", u"地磅前缀", 0}, {"weightImage", u"过磅图片", 0},
        {"weightImage1", u"过磅图片1", 0}, {"weightImage2", u"过磅图片2", 0}, {"weightImage3", u"过磅图片3", 0},
        {"weightImage4", u"过磅图片4", 0}, {"weightImage5", u"过磅图片5", 0}, {"weightUseCount", u"引用次", 70},
        {"weightTareStatus", u"皮重", 60}, {"weightFlag", u"flag", 0}, {"weightMark", u"mark", 0},
        {"idBaseWeight", u"过磅单id", 0}, {"idBaseWeightDetail", u"过磅明细id", 0}, {"weightNote", u"备注", 120},
        {"weightClassFlag", u"班次状态", 0}, {"weightClassNo", u"班次编号", 0}, {"weightClassName", u"班次", 60},
        {"weightClassRemark", u"班次备注", 0}, {"weightClassStartTime", u"班次起始时间", 150},
        {"weightClassEndTime", u"班次结束时间", 150}, {"", u"操作", 120}, {"", u"修改", 0}, {"", u"作废", 0},
        {"", u"删除", 0}, {"", u"上传结果", 0},
    });
    return cols;
}

// Built once. Columns 23 to 31 have empty keys, so "updateTime" at column 22 is the last column
// filled from the answer.
const std::vector<GridColumn> &GoodsLineColumns()
{
    static const std::vector<GridColumn> cols = table({
        {"id", u"ord", 0}, {"", u"序号", 40}, {"", u"全选", 0}, {"", u"状态", 0}, {"", u"称重序号", 0},
        {"carNo", u"车牌号", 0}, {"goodsNo", u"商品编号", 160}, {"goodsName", u"商品名称", 280},
        {"goodsModel", u"规格", 80}, {"goodsUnit", u"单位", 60}, {"weight", u"重量", 100},
        {"quantity", u"辅助数量", 90}, {"goodsUnit2", u"辅助单位", 80}, {"notes", u"备注", 100},
        {"supplierNo", u"供应商编号", 0}, {"supplierName", u"供应商", 0}, {"supplierAddress", u"出发地", 120},
        {"customerNo", u"客户编号", 0}, {"customerName", u"客户名称", 0}, {"customerAddress", u"目的地", 120},
        {"carrierNo", u"承运商编号", 0}, {"carrierName", u"承运商", 130}, {"updateTime", u"修改时间", 120},
        {"", u"操作1", 0}, {"", u"操作2", 0}, {"", u"操作3", 0}, {"", u"操作4", 0}, {"", u"操作5", 0},
        {"", u"操作", 0}, {"", u"修改", 0}, {"", u"作废", 0}, {"", u"删除", 0},
    });
    return cols;
}

// ---------------------------------------------------------------- the model

RecordGridModel::RecordGridModel(std::vector<GridColumn> columns, QObject *parent)
    : QAbstractTableModel(parent)
    , m_columns(std::move(columns))
{
    // The key, caption and footer rows each get one cell per column. This makes them exactly as
    // wide as the data rows.
    for (const GridColumn &c : m_columns) {
        m_keys << c.key;
        m_captions << c.caption;
        m_footer << QString();
    }
    // The model starts with one blank data row and zero records, so the footer is at row 3 even
    // before any search.
    QStringList blank;
    for (int c = 0; c < int(m_columns.size()); ++c)
        blank << QString();
    m_rows.push_back(blank);
}

// Maps a grid row to its storage. Row 0 is the keys, row 1 the captions, rows 2 up to
// footerRow()-1 the data, and footerRow() the footer. For example, with two data rows, rows 2 and
// 3 are data and row 4 is the footer. Any other row gives null.
const QStringList *RecordGridModel::rowAt(int row) const
{
    if (row == KeyRow)
        return &m_keys;
    if (row == CaptionRow)
        return &m_captions;
    if (isDataRow(row))
        return &m_rows[size_t(row - FirstDataRow)];
    if (row == footerRow())
        return &m_footer;
    return nullptr;
}

// The object itself is non-const here, so the const lookup can be reused and its result cast back.
QStringList *RecordGridModel::rowAt(int row)
{
    return const_cast<QStringList *>(std::as_const(*this).rowAt(row));
}

// Rows outside the grid and columns past the row's end give empty text.
QString RecordGridModel::text(int row, int col) const
{
    const QStringList *r = rowAt(row);
    return r ? at(*r, col) : QString();
}

// Writes to any row, including keys, captions and footer. Out-of-range rows or columns are ignored
// without a signal. Only the one cell is reported changed.
void RecordGridModel::setText(int row, int col, const QString &text)
{
    QStringList *r = rowAt(row);
    if (!r || col < 0 || col >= r->size())
        return;
    (*r)[col] = text;
    emit dataChanged(index(row, col), index(row, col));
}

// A button caption hides the stored text. The display rule applies only to data rows, so the key,
// caption and footer rows always show their stored text.
QString RecordGridModel::displayText(int row, int col) const
{
    const QString b = button(row, col);
    if (!b.isEmpty())
        return b;
    if (isDataRow(row) && m_display)
        return m_display(*rowAt(row), col);
    return text(row, col);
}

// A cell without a button gives an empty string, which callers read as "no button".
QString RecordGridModel::button(int row, int col) const
{
    return m_buttons.value(cellKey(row, col));
}

// Buttons are kept only on data rows. An empty caption removes the button. The change signal is
// sent even when nothing was stored before.
void RecordGridModel::setButton(int row, int col, const QString &caption)
{
    if (!isDataRow(row))
        return;
    if (caption.isEmpty())
        m_buttons.remove(cellKey(row, col));
    else
        m_buttons.insert(cellKey(row, col), caption);
    emit dataChanged(index(row, col), index(row, col));
}

// Uses the same path as a fill: one blank row and 0 records. The empty footer list then blanks
// every footer cell.
void RecordGridModel::clearRecords()
{
    QStringList blank;
    for (int c = 0; c < int(m_columns.size()); ++c)
        blank << QString();
    std::vector<QStringList> rows;
    rows.push_back(blank);
    setRecords(std::move(rows), 0);
    setFooter({});
}

// A full model reset makes attached views read the row count again, since the footer moves with
// the number of data rows.
void RecordGridModel::setRecords(std::vector<QStringList> rows, int records)
{
    beginResetModel();
    const int width = int(m_columns.size());
    // An empty list still gets one blank data row, so dataRowCount() is never 0. recordCount()
    // keeps the caller's value, which is 0 in that case.
    if (rows.empty()) {
        QStringList blank;
        for (int c = 0; c < width; ++c)
            blank << QString();
        rows.push_back(blank);
    }
    // Pads or trims every row to the grid width. For example, in a 32-column grid a 30-cell row
    // gets two blanks and a 34-cell row loses its last two cells.
    for (QStringList &r : rows) {
        while (r.size() < width)
            r << QString();
        while (r.size() > width)
            r.removeLast();
    }
    m_rows = std::move(rows);
    m_records = records;
    // Buttons and highlights are keyed by position, and after a reset those positions hold other
    // records. Callers must set buttons again after this call.
    m_buttons.clear();
    m_backgrounds.clear();
    endResetModel();
}

// Copies by position. Missing cells become blank, cells beyond the column count are ignored, and
// the footer width never changes.
void RecordGridModel::setFooter(const QStringList &footer)
{
    for (int c = 0; c < m_footer.size(); ++c)
        m_footer[c] = at(footer, c);
    emit dataChanged(index(footerRow(), 0), index(footerRow(), columnCount() - 1));
}

// Starts at the caption row, so the key row is left out. Ends with the footer. Button cells export
// their captions because displayText is used. A null `hidden` keeps every column.
QList<QStringList> RecordGridModel::exportRows(const std::function<bool(int)> &hidden) const
{
    QList<QStringList> out;
    for (int row = CaptionRow; row <= footerRow(); ++row) {
        QStringList cells;
        for (int col = 0; col < columnCount(); ++col)
            if (!hidden || !hidden(col))
                cells << displayText(row, col);
        out << cells;
    }
    return out;
}

// The grid is flat. It counts the key and caption rows, the data rows and the footer, so a grid
// with only the blank row has 4 rows.
int RecordGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : footerRow() + 1;
}

int RecordGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

// DisplayRole gives the shown text, StoredRole the raw text, ButtonRole the button caption, and
// BackgroundRole a brush only where one has been set.
QVariant RecordGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return displayText(index.row(), index.column());
    case StoredRole:
        return text(index.row(), index.column());
    case ButtonRole:
        return button(index.row(), index.column());
    case Qt::BackgroundRole: {
        const auto it = m_backgrounds.constFind(cellKey(index.row(), index.column()));
        return it == m_backgrounds.constEnd() ? QVariant() : QVariant::fromValue(*it);
    }
    default:
        return {};
    }
}

// Only backgrounds can be set. A value that yields a NoBrush brush (an empty QVariant gives a
// default QBrush, which has that style) removes the cell's highlight.
bool RecordGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::BackgroundRole)
        return false;
    const QBrush brush = value.value<QBrush>();
    if (brush.style() == Qt::NoBrush)
        m_backgrounds.remove(cellKey(index.row(), index.column()));
    else
        m_backgrounds.insert(cellKey(index.row(), index.column()), brush);
    emit dataChanged(index, index, {Qt::BackgroundRole});
    return true;
}

// Column headers come from the caption row. Vertical headers stay empty.
QVariant RecordGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return at(m_captions, section);
    return {};
}

// Cells can be selected but not edited in the view. Text changes go through setText and
// setRecords.
Qt::ItemFlags RecordGridModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---------------------------------------------------------------- filling

QStringList RowFromAnswer(const std::vector<GridColumn> &columns, const nlohmann::json &element, int firstCol,
                          int lastCol)
{
    // The row is always the full grid width. A non-object element gives an all-blank row, and "id"
    // is not read for it.
    QStringList row;
    row.reserve(int(columns.size()));
    for (int c = 0; c < int(columns.size()); ++c)
        row << QString();
    if (!element.is_object())
        return row;
    // Column 0 is always filled from "id", whatever `firstCol` is.
    row[0] = ReadMember(element, QStringLiteral("id"), Read::Trim);
    // `lastCol` is inclusive and capped at the grid width. Columns with an empty key are left
    // blank for the caller to fill.
    for (int c = firstCol; c <= lastCol && c < int(columns.size()); ++c)
        if (!columns[size_t(c)].key.isEmpty())
            row[c] = ReadMember(element, columns[size_t(c)].key, Read::Trim);
    return row;
}

// Text shorter than the full form gives a shorter result, and text under three characters gives an
// empty one.
QString ShortTime(const QString &time)
{
    return time.mid(2, 14);
}

// A delete flag of "1" overrides every state. A tFlag outside "0" to "6" gives empty text. Flags 2
// and 3 both show as 在场, and flags 5 and 6 both show as 离场.
QString WeighingStatusText(const QString &tFlag, const QString &delFlag)
{
    if (delFlag == QLatin1String("1"))
        return QStringLiteral("已删除");
    static const QHash<QString, QString> names{
        {QStringLiteral("0"), QStringLiteral("登记")}, {QStringLiteral("1"), QStringLiteral("进场打印")},
        {QStringLiteral("2"), QStringLiteral("在场")},  {QStringLiteral("3"), QStringLiteral("在场")},
        {QStringLiteral("4"), QStringLiteral("理计")},  {QStringLiteral("5"), QStringLiteral("离场")},
        {QStringLiteral("6"), QStringLiteral("离场")},
    };
    return names.value(tFlag);
}

QString WeighingDisplayText(const QStringList &row, int col)
{
    using namespace wcol;
    const QString v = at(row, col);
    switch (col) {
    // The status and time cells have no key of their own. They are worked out from other columns
    // of the same row.
    case Status:
        return WeighingStatusText(at(row, TFlag), at(row, DelFlag));
    case Time: {
        // Only tFlag "4" or "5" takes the leave time. Every other flag, "6" included, takes the
        // first weighing time.
        const QString flag = at(row, TFlag);
        const bool left = flag == QLatin1String("4") || flag == QLatin1String("5");
        return ShortTime(at(row, left ? LeaveTime : ArriveWeighTime));
    }
    case ArriveAmountDetail:
    case ArriveAmount:
    case LeaveAmount:
    case Net:
    case GoodsQty:
        return number(v, "#.####");
    case ArriveWeighTime:
    case LeaveWeighTime:
        return v.isEmpty() ? QString() : ShortTime(v);
    // Stored minutes are shown as hours: for example, 90 becomes 90 / 60 = 1.5 formatted with
    // "#.#". A value of "0" or a blank value shows nothing.
    case MinutesIn:
        if (v.trimmed() == QLatin1String("0") || v.trimmed().isEmpty())
            return QString();
        return FormatDecimal(value(v) / 60.0, QStringLiteral("#.#"));
    default:
        return v;
    }
}

QString WeightLogDisplayText(const QStringList &row, int col)
{
    using namespace lcol;
    const QString v = at(row, col);
    switch (col) {
    // The weight is shown with at most four decimals, and a blank weight stays blank.
    case Amount:
        return number(v, "#.####");
    case Time:
    case ClassStart:
    case ClassEnd:
        return ShortTime(v);
    // A use count of 0 is shown blank so that only referenced entries stand out.
    case UseCount:
        return v == QLatin1String("0") ? QString() : v;
    // "1" shows as 是 and "0" as blank. Any other value is shown as stored.
    case TareStatus:
        if (v == QLatin1String("1"))
            return QStringLiteral("是");
        return v == QLatin1String("0") ? QString() : v;
    default:
        return v;
    }
}

QString GoodsLineDisplayText(const QStringList &row, int col)
{
    // Weight and auxiliary quantity are shown with up to six decimals. All other columns are shown
    // as stored.
    if (col == gcol::Weight || col == gcol::Quantity)
        return number(at(row, col), "#.######");
    return at(row, col);
}

void ClearWeighingList(RecordGridModel &model)
{
    model.clearRecords();
    // The cleared footer shows zero totals rather than blanks.
    model.setFooter(footerRow(wcol::Count, {{wcol::CarNo, QStringLiteral("合计:")},
                                            {wcol::ArriveType, QStringLiteral("0车")},
                                            {wcol::Net, QStringLiteral("0")},
                                            {wcol::GoodsQty, QStringLiteral("0")}}));
}

void FillWeighingList(RecordGridModel &model, const nlohmann::json &list, const WeighingFillOptions &options)
{
    using namespace wcol;
    const nlohmann::json &items = listOrEmpty(list);
    std::vector<QStringList> rows;
    rows.reserve(items.size());
    int vehicles = 0;
    double netSum = 0, qtySum = 0;
    const QString zero = QStringLiteral("0.####");
    for (const nlohmann::json &e : items) {
        // Reads keyed columns up to LeaveWeighId. The columns after it (buttons and upload note)
        // are filled separately.
        QStringList row = RowFromAnswer(model.columns(), e, CarNo, LeaveWeighId);
        row[Number] = QString::number(rows.size() + 1);
        // "uploadNote" has no column key, so it is read directly into the last column.
        row[UploadNote] = e.is_object() ? ReadMember(e, QStringLiteral("uploadNote"), Read::Trim) : QString();
        const double net = value(row[Net]);
        // A returned record counts against the totals. For example, nets of 10 and 8 plus a return
        // of 3 give 1 vehicle (2 - 1) and a net sum of 15 (10 + 8 - 3). The goods quantity is
        // added either way.
        if (row[Returned] == QLatin1String("1")) {
            // A return takes its net weight back off the day's total.
            row[Net] = FormatDecimal(-net, zero);
            --vehicles;
            netSum -= net;
        } else {
            ++vehicles;
            netSum += net;
        }
        qtySum += value(row[GoodsQty]);
        rows.push_back(std::move(row));
    }
    const int records = int(rows.size());
    // The buttons below are set only after this call, because setRecords clears every button.
    model.setRecords(std::move(rows), records);
    for (int i = 0; i < records; ++i) {
        const int r = RecordGridModel::FirstDataRow + i;
        const QString tFlag = model.text(r, TFlag);
        // A row counts as live only when its delete flag is exactly "0". A blank flag is not live.
        const bool live = model.text(r, DelFlag) == QLatin1String("0");
        const int flag = wholeOr0(tFlag);
        QString print;
        // tFlag 2 and tFlag 5 cannot both hold, so at most one reprint caption applies. An empty
        // caption leaves the two button cells without a button.
        if (options.inputPrintOut && flag == 2 && live)
            print = QStringLiteral("补打二维码");
        if (options.outputPrintOut && flag == 5 && live)
            print = QStringLiteral("补打称重单");
        model.setButton(r, Buttons, print);
        model.setButton(r, RowButtons, print);
        if (options.voidColumn && live && tFlag == QLatin1String("2"))
            model.setButton(r, VoidButtons, QStringLiteral("作废过磅"));
        if (options.deleteColumn && live && tFlag == QLatin1String("5"))
            model.setButton(r, DeleteButtons, QStringLiteral("删除过磅"));
    }
    model.setFooter(footerRow(Count, {{CarNo, QStringLiteral("合计:")},
                                      {ArriveType, FormatDecimal(double(vehicles), zero) + QStringLiteral("车")},
                                      {Net, FormatDecimal(netSum, zero)},
                                      {GoodsQty, FormatDecimal(qtySum, zero)}}));
}

// An empty id never matches, so blank option ids cannot mark every blank row as the weighing's own
// entry.
bool IsOwnEntry(const QString &id, const WeightLogFillOptions &options)
{
    const QString i = id.trimmed();
    return !i.isEmpty() && (i == options.arriveWeighId.trimmed() || i == options.leaveWeighId.trimmed());
}

void ClearWeightLogList(RecordGridModel &model)
{
    model.clearRecords();
    model.setFooter(footerRow(lcol::Count, {{lcol::CarNo, QStringLiteral("合计:")},
                                            {lcol::Serial, QStringLiteral("0行")},
                                            {lcol::Amount, QStringLiteral("0")}}));
}

void FillWeightLogList(RecordGridModel &model, const nlohmann::json &list, const WeightLogFillOptions &options)
{
    using namespace lcol;
    const nlohmann::json &items = listOrEmpty(list);
    std::vector<QStringList> rows;
    rows.reserve(items.size());
    double sum = 0;
    for (const nlohmann::json &e : items) {
        QStringList row = RowFromAnswer(model.columns(), e, CarNo, RowButtons);
        // Column 1 gets the 1-based row number, counted before the row is added.
        row[1] = QString::number(rows.size() + 1);
        sum += value(row[Amount]);
        rows.push_back(std::move(row));
    }
    const int records = int(rows.size());
    model.setRecords(std::move(rows), records);
    for (int i = 0; i < records; ++i) {
        const int r = RecordGridModel::FirstDataRow + i;
        bool reprint = false;
        // In tare mode, rows whose tare status reads as whole number 1 get a reprint button. In
        // transfer mode, rows get one when the note equals 中转过磅单 (case ignored) and the row is not
        // the weighing's own first or second entry.
        if (options.mode == WeightLogMode::Tare)
            reprint = wholeOr0(model.text(r, TareStatus)) == 1;
        else
            reprint = !IsOwnEntry(model.text(r, Id), options) &&
                      model.text(r, Note).compare(QStringLiteral("中转过磅单"), Qt::CaseInsensitive) == 0;
        // Rows without a reprint need no removal, since setRecords has already cleared all
        // buttons.
        if (reprint) {
            model.setButton(r, Buttons, QStringLiteral("补打"));
            model.setButton(r, RowButtons, QStringLiteral("补打"));
        }
    }
    const QString zero = QStringLiteral("0.####");
    // The row count comes from `records`, so an empty answer shows 0行 even though one blank row is
    // shown.
    model.setFooter(footerRow(Count, {{CarNo, QStringLiteral("合计:")},
                                      {Serial, FormatDecimal(double(records), zero) + QStringLiteral("行")},
                                      {Amount, FormatDecimal(sum, zero)}}));
}

void ClearGoodsLines(RecordGridModel &model)
{
    model.clearRecords();
    // The totals label sits in the goods-number column, because this grid has no visible plate
    // column.
    model.setFooter(footerRow(gcol::Count, {{gcol::Label, QStringLiteral("合计:")},
                                            {gcol::Weight, QStringLiteral("0")},
                                            {gcol::Quantity, QStringLiteral("0")}}));
}

void FillGoodsLines(RecordGridModel &model, const nlohmann::json &list)
{
    const nlohmann::json &items = listOrEmpty(list);
    std::vector<QStringList> rows;
    rows.reserve(items.size());
    double weight = 0, quantity = 0;
    for (const nlohmann::json &e : items) {
        // Reads keyed columns from the plate column through column 28. The answer's own order does
        // not matter.
        QStringList row = RowFromAnswer(model.columns(), e, gcol::CarNo, 28);
        row[1] = QString::number(rows.size() + 1);
        weight += value(row[gcol::Weight]);
        quantity += value(row[gcol::Quantity]);
        rows.push_back(std::move(row));
    }
    const int records = int(rows.size());
    model.setRecords(std::move(rows), records);
    const QString six = QStringLiteral("0.######");
    model.setFooter(footerRow(gcol::Count, {{gcol::Label, QStringLiteral("合计:")},
                                            {gcol::Weight, FormatDecimal(weight, six)},
                                            {gcol::Quantity, FormatDecimal(quantity, six)}}));
}

// ---------------------------------------------------------------- search rules

bool IsFullPlate(const QString &plate)
{
    const QString t = plate.trimmed().toUpper();
    // In the station's two-byte code page: a Chinese character (2 bytes), a
    // capital letter, then single-byte characters to 8 or 9 bytes in all.
    if (t.size() != 7 && t.size() != 8)
        return false;
    // The first character must be one non-ASCII character inside the Basic Multilingual Plane, so
    // a surrogate pair is refused. For example, seven characters give 2 + 1 + 5 = 8 bytes.
    const QChar first = t.at(0);
    if (first.unicode() < 0x80 || first.isSurrogate())
        return false;
    // Only capital letters pass here, which is why the text was upper-cased first.
    if (t.at(1) < QLatin1Char('A') || t.at(1) > QLatin1Char('Z'))
        return false;
    // From the third character on, any non-ASCII character refuses the plate.
    for (int i = 2; i < t.size(); ++i)
        if (t.at(i).unicode() >= 0x80)
            return false;
    return true;
}

// With tMark "4", every type is offered, 01标准计量 included. With "0", every type except that one.
// "1" offers sales, "2" purchase and "3" transfer types. Any other mark offers only the empty
// item. For example, "1" gives the empty item, 11销售发货 and 12销售退货.
QStringList WeighingTypeItems(const QString &tMark)
{
    const QString m = tMark.trimmed();
    auto in = [&](std::initializer_list<const char *> marks) {
        for (const char *x : marks)
            if (m == QLatin1String(x))
                return true;
        return false;
    };
    QStringList items{QString()};
    if (in({"4"}))
        items << QStringLiteral("01标准计量");
    if (in({"1", "0", "4"}))
        items << QStringLiteral("11销售发货") << QStringLiteral("12销售退货");
    if (in({"2", "0", "4"}))
        items << QStringLiteral("13采购收货") << QStringLiteral("14采购退货");
    if (in({"3", "0", "4"}))
        items << QStringLiteral("15调拨出厂") << QStringLiteral("16调拨入厂") << QStringLiteral("17厂内调拨");
    if (in({"0", "4"}))
        items << QStringLiteral("97访客") << QStringLiteral("98过磅访客") << QStringLiteral("99其它过磅");
    return items;
}

int DefaultWeighingTypeIndex(const QString &tMark, const QStringList &items)
{
    // Metering kind "0", or a list holding only the empty item, starts on the empty item. Every
    // other case starts on the first real type.
    if (tMark.trimmed() == QLatin1String("0") || items.size() < 2)
        return 0;
    return 1;
}

WeighingQuery BuildWeighingQuery(const WeighingSearch &s)
{
    WeighingQuery q;
    if (!s.includeDeleted)
        q.delFlag() = QStringLiteral("0");
    if (!s.includeEmpty)
        q.emptyCarFlag() = QStringLiteral("0");
    // "离场" is applied after "在场", so when both are ticked the tFlag filter is "5".
    if (s.inFactory)
        q.tFlag() = QStringLiteral("2");
    if (s.left)
        q.tFlag() = QStringLiteral("5");
    // The start is cut to second :00 and the end padded to second :59, so the whole end minute is
    // included.
    if (s.begin && s.begin->isValid())
        q.pageBeginDate() = s.begin->toString(QStringLiteral("yyyy-MM-dd HH:mm:00"));
    if (s.end && s.end->isValid())
        q.pageEndDate() = s.end->toString(QStringLiteral("yyyy-MM-dd HH:mm:59"));
    q.loadometerNo1() = q.loadometerNo2() = s.stationNo.trimmed();
    const QString plate = s.plate.trimmed();
    // A plate search clears both station filters, so it covers every station. A partial plate is
    // wrapped as "%plate%".
    if (!plate.isEmpty()) {
        q.carNo() = IsFullPlate(plate) ? plate : QStringLiteral("%") + plate + QStringLiteral("%");
        q.loadometerNo1().clear();
        q.loadometerNo2().clear();
    }
    q.externalCode() = s.externalCode.trimmed();
    q.allGoodsName() = s.goodsName.trimmed();
    q.sort() = QStringLiteral("1");
    // A chosen type wins. With no choice, more than one real type sends all of them except the
    // leading empty item as one comma list. For example, marks "1" send "11销售发货,12销售退货". A list
    // holding only the empty item sets arriveType to that empty item.
    if (!s.chosenType.trimmed().isEmpty())
        q.arriveType() = s.chosenType.trimmed();
    else if (s.typeItems.size() > 2)
        q.arriveTypeList() = s.typeItems.mid(1).join(QLatin1Char(','));
    else if (!s.typeItems.isEmpty())
        q.arriveType() = s.typeItems.last();
    return q;
}

TMeterWeightRecord BuildWeightLogQuery(const WeightLogSearch &s)
{
    TMeterWeightRecord q;
    q.pageSort() = QStringLiteral("0");
    // Transfer mode filters only by the weighing id and ignores the station, date, plate and flag
    // fields.
    if (s.mode == WeightLogMode::Transfer) {
        q.idBaseWeight() = s.weighingId.trimmed();
        return q;
    }
    q.weightLoadometerNo() = s.stationNo.trimmed();
    if (s.tareOnly)
        q.weightTareStatus() = QStringLiteral("1");
    if (s.referenced)
        q.weightUseCount() = QStringLiteral("1");
    if (s.begin && s.begin->isValid())
        q.pageBeginDate() = s.begin->toString(QStringLiteral("yyyy-MM-dd HH:mm:00"));
    if (s.end && s.end->isValid())
        q.pageEndDate() = s.end->toString(QStringLiteral("yyyy-MM-dd HH:mm:59"));
    const QString plate = s.plate.trimmed();
    if (!plate.isEmpty()) {
        // An exact plate and a partial plate go into separate fields. Either one clears the
        // station filter.
        if (IsFullPlate(plate))
            q.weightCarNo() = plate;
        else
            q.weightCarNoLike() = QStringLiteral("%") + plate + QStringLiteral("%");
        q.weightLoadometerNo().clear();
    }
    return q;
}

int PageSizeText(const QString &text)
{
    const auto n = ParseWholeNumber(text.trimmed());
    // A whole number outside the int range is clamped to it. Zero and negative values pass through
    // unchanged.
    return n ? int(std::clamp<qint64>(*n, INT_MIN, INT_MAX)) : 500;
}

QDateTime DayBeforeMidnight(const QString &referenceTime)
{
    // Only the first ten characters are parsed. A reference whose date is day D gives day D-1 at
    // 00:00.
    const QDate d = QDate::fromString(referenceTime.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return {};
    return QDateTime(d.addDays(-1), QTime(0, 0));
}

QStringList SplitPictureList(const QString &list)
{
    // The result always has three entries. For example, "a, b ,c,d" gives "a", "b" and "c,d", and
    // an empty list gives three empty texts.
    const QStringList parts = list.split(QLatin1Char(','));
    QStringList out;
    out << parts.value(0).trimmed() << parts.value(1).trimmed() << parts.mid(2).join(QLatin1Char(',')).trimmed();
    return out;
}

QString PaperQuestion(const QString &tMark, const QString &arriveType)
{
    // Station kind "1" asks when the type is not a sales type, and kind "2" asks when it is. Every
    // other case, other kinds included, gives an empty question.
    const bool sales = arriveType == QStringLiteral("11销售发货") || arriveType == QStringLiteral("12销售退货");
    const QString tail = arriveType + QStringLiteral("[纸张不一样]");
    if (tMark.trimmed() == QLatin1String("1") && !sales)
        return QStringLiteral("当前地磅为销售计量, 是否确认打印") + tail;
    if (tMark.trimmed() == QLatin1String("2") && sales)
        return QStringLiteral("当前地磅为采购计量, 是否确认打印") + tail;
    return {};
}

QString RemovalQuestion(bool voiding, const QString &plate, const QString &trackingNumber, const QString &driver,
                        const QString &driverId)
{
    QString q = (voiding ? QStringLiteral("确认要作废") : QStringLiteral("确认要删除")) + plate +
                QStringLiteral("的过磅单 ") + QLatin1Char('\n');
    // The waybill line is added only when there is a tracking number. The driver name and id are
    // joined with no separator.
    if (!trackingNumber.isEmpty())
        q += QStringLiteral("  且运单号为 ") + trackingNumber + QStringLiteral(" 司机") + driver + driverId +
             QLatin1Char('\n');
    return q + QStringLiteral(" 请点击 是(Y), 否则否(N默认值)？");
}

} // namespace st
