/*
 * Builds and fills the gate's panel of three vehicle lists in tabs: vehicles not yet in the plant
 * (bookings or waybills), vehicles inside, and today's visitor bookings. Column layouts, display
 * rules, query filters and fills are free functions; FactoryVehicleLists owns the tab widget, one
 * grid and one RecordGridModel per list, and queries the back office through the ApiContext its
 * environment supplies. Each refresh clears the list, asks for page 1 of up to 300 rows and fills
 * rows, buttons and footer. Clicks on 进厂 or 出厂 buttons fetch the record afresh, confirm and post
 * the change. A busy counter guards these calls: layout changes and refreshes asked for meanwhile
 * are noted and replayed by afterBusy().
 */
#include "screens/FactoryVehicleLists.h"

#include "backend/DeviceArchive.h"
#include "backend/GateApi.h"
#include "backend/IotApi.h"
#include "backend/MeterConfig.h"
#include "core/Clock.h"
#include "core/DecimalFormat.h"
#include "core/GridLayouts.h"
#include "core/StationSettings.h"
#include "screens/GridSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace st {

namespace {

const QString kOne = QStringLiteral("1");
const QString kZero = QStringLiteral("0");
// Object names of the three grids, also the grid part of their saved layout names.
const char *const kGridNames[3] = {"AdvGrid1", "AdvGrid2", "AdvGrid3"};
// Only the first page of this size is ever asked for, so a list shows at most 300 records.
constexpr int kPageSize = 300;

QString at(const QStringList &row, int col)
{
    // Out-of-range columns read as empty, so display rules can look at any column of a short row.
    return col >= 0 && col < row.size() ? row.at(col) : QString();
}

QString configValue(const MeterConfig &config, const char *item)
{
    return config.mainValue(QString::fromLatin1(item));
}

QString dayEnd(const QDate &d)
{
    // End of the given day as "yyyy-MM-dd 23:59:59", the upper bound of the list queries.
    return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59");
}

// Keyed columns in order from `first`, hidden unless a visible entry says otherwise.
void putKeys(std::vector<GridColumn> &cols, int first, const QStringList &keys)
{
    // Each key serves as key and caption with width 0, so the column stays hidden; cols must
    // already hold first + keys.size() entries.
    for (int i = 0; i < keys.size(); ++i)
        cols[size_t(first + i)] = {keys.at(i), keys.at(i), 0};
}

void show(std::vector<GridColumn> &cols, int col, const QString &caption, int width)
{
    // A width of 0 or less keeps the column hidden in rebuildColumns.
    cols[size_t(col)].caption = caption;
    cols[size_t(col)].width = width;
}

std::vector<GridColumn> blankColumns(int count)
{
    std::vector<GridColumn> cols(static_cast<size_t>(count));
    // Column 0 carries the record id; with width 0 it never shows.
    cols[0] = {QStringLiteral("id"), QStringLiteral("ord"), 0};
    return cols;
}

QStringList footer(int columns, std::initializer_list<std::pair<int, QString>> cells)
{
    QStringList f;
    // One cell per column, empty but for those listed: footer(4, {{1, "合计:"}}) gives "", "合计:",
    // "", "".
    for (int c = 0; c < columns; ++c)
        f << QString();
    for (const auto &[col, text] : cells)
        f[col] = text;
    return f;
}

const nlohmann::json &listOrEmpty(const nlohmann::json &list)
{
    // Anything but an array, such as null or an object, reads as an empty list, so no rows are
    // made.
    static const nlohmann::json empty = nlohmann::json::array();
    return list.is_array() ? list : empty;
}

std::vector<QStringList> rowsOf(const RecordGridModel &model, const nlohmann::json &list)
{
    std::vector<QStringList> rows;
    const nlohmann::json &items = listOrEmpty(list);
    rows.reserve(items.size());
    for (const nlohmann::json &e : items) {
        QStringList row = RowFromAnswer(model.columns(), e, 1, model.columnCount() - 1);
        // Column 1 gets the 1-based row number: the third record reads "3".
        row[1] = QString::number(rows.size() + 1);
        rows.push_back(std::move(row));
    }
    return rows;
}

QString shortOrEmpty(const QString &time)
{
    // Empty times stay empty instead of going through ShortTime.
    return time.isEmpty() ? QString() : ShortTime(time);
}

QString mapped(const QString &value, std::initializer_list<std::pair<const char *, const char16_t *>> names)
{
    // The first code equal to the value wins; an unknown value is shown as it is, e.g. business
    // type "7" stays "7".
    for (const auto &[code, name] : names)
        if (value == QLatin1String(code))
            return QString::fromUtf16(name);
    return value;
}

// Button cells drawn as buttons of the given size at most.
class ButtonCellDelegate : public QStyledItemDelegate {
public:
    ButtonCellDelegate(QSize size, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_size(size)
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString caption = index.data(RecordGridModel::ButtonRole).toString();
        // Cells without a button caption are drawn as ordinary text.
        if (caption.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionButton b;
        // The button is the cell less one pixel per side, capped at m_size and centred: a 120×24
        // cell with an 80×22 cap gives an 80×22 button in its middle.
        QRect r = option.rect.adjusted(1, 1, -1, -1);
        r.setSize(r.size().boundedTo(m_size));
        r.moveCenter(option.rect.center());
        b.rect = r;
        b.text = caption;
        b.state = QStyle::State_Enabled | QStyle::State_Raised;
        // Drawn with the grid's own style, or the application style when the option carries no
        // widget.
        const QWidget *w = option.widget;
        (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_PushButton, &b, painter, w);
    }

private:
    QSize m_size;
};

} // namespace

// ---------------------------------------------------------------- columns

std::vector<GridColumn> ArrivalListColumns(bool bookings, bool cabinetColumns)
{
    auto cols = blankColumns(acol::Count);
    putKeys(cols, acol::CarNo,
            QString::fromLatin1(
                "carNo driverId driver driverMobile shipNo nfcNo billNo billDate businessType materialId materialNo "
                "materialName materialSpec unitName materialDreg baseQuantity partnerId partnerCode partnerName "
                "carrierId carrierCode carrierName outStockId outStockNo outStockName inStockId inStockNo inStockName "
                "meterType meterTypeName deliveryMode sampleMode sampleModeName sampleFlag sampleFlagName "
                "overTimeFlag cabinetMode cabinetFlag cabinetNo cabinetTakeFinish cabinetTakeId verifyCode note "
                "printFlag printCount printTime createBy createTime updateTime updateBy deleteBy deleteTime "
                "deleteNote deleteFlag tFlag tMark ts tissueId tissueName externalFlag externalType externalTable "
                "externalId externalCode externalOrderNo externalPlanNo externalPlanId externalPlanCode "
                "externalPlanId externalDate externalTs externalTime idMeterBookingCarCompare")
                .split(QLatin1Char(' ')));
    // Waybill records name four fields differently from bookings, so those columns take the
    // waybill keys.
    if (!bookings) {
        cols[acol::BusinessType].key = QStringLiteral("carType");
        cols[acol::Carrier].key = QStringLiteral("carrier");
        cols[acol::Note].key = QStringLiteral("billNote");
        cols[acol::DeleteFlag].key = QStringLiteral("delFlag");
    }
    show(cols, acol::Number, QStringLiteral("序号"), 40);
    show(cols, acol::Buttons, QStringLiteral("操作"), 120);
    show(cols, acol::Status, QStringLiteral("状态"), 70);
    show(cols, acol::Time, QStringLiteral("预约到厂时间"), 140);
    show(cols, acol::CarNo, QStringLiteral("车牌号"), 100);
    show(cols, 6, QStringLiteral("证件号"), 210);
    show(cols, 7, QStringLiteral("司机"), 70);
    show(cols, 8, QStringLiteral("司机电话"), 130);
    // Ship numbers show only for waybills, the cabinet columns only when cabinetColumns is set.
    show(cols, acol::ShipNo, QStringLiteral("船号"), bookings ? 0 : 100);
    show(cols, 10, QStringLiteral("凭证卡号"), 100);
    show(cols, acol::BillNo, bookings ? QStringLiteral("预约单号") : QStringLiteral("运单号"), 150);
    show(cols, 12, QStringLiteral("预约日期"), 120);
    show(cols, acol::BusinessType, QStringLiteral("业务类型"), 80);
    show(cols, 16, QStringLiteral("物料名称"), 100);
    show(cols, acol::Quantity, QStringLiteral("预约数量"), 80);
    show(cols, acol::CabinetFlag, QStringLiteral("柜号标志"), cabinetColumns ? 70 : 0);
    show(cols, acol::CabinetNo, QStringLiteral("柜号"), cabinetColumns ? 100 : 0);
    show(cols, acol::Note, QStringLiteral("备注"), 120);
    show(cols, 69, QStringLiteral("订单主表编号"), 100);
    return cols;
}

const std::vector<GridColumn> &InsideListColumns()
{
    // Built once on first use and shared by every call.
    static const std::vector<GridColumn> cols = [] {
        auto c = blankColumns(icol::Count);
        putKeys(c, icol::CarNo,
                QString::fromLatin1(
                    "carNo carDriverId carDriver carDriverPhone carType trafficType trafficTypeName nfcNo accessFlag "
                    "accessArriveFlag accessArriveTime accessArriveLoadometerNo accessArriveLoadometerName "
                    "accessArriveNote accessGoodsName accessArriveImage accessLeaveImage accessLeaveFlag "
                    "accessLeaveTime accessLeaveLoadometerNo accessLeaveLoadometerName idMeterWayCar "
                    "billNoMeterWayCar accessLeaveNote accessRemark carCompany carReceiver createTime createName "
                    "updateName updateTime")
                    .split(QLatin1Char(' ')));
        c[icol::RowButton].caption = QStringLiteral("操作");
        show(c, icol::Number, QStringLiteral("序号"), 40);
        show(c, icol::Buttons, QStringLiteral("全选"), 120);
        show(c, icol::Status, QStringLiteral("状态"), 70);
        show(c, icol::Time, QStringLiteral("进厂时间"), 160);
        show(c, icol::CarNo, QStringLiteral("车牌号"), 100);
        show(c, 6, QStringLiteral("证件号"), 210);
        show(c, 7, QStringLiteral("司机"), 70);
        show(c, 8, QStringLiteral("司机电话"), 130);
        show(c, icol::CarType, QStringLiteral("车辆类型"), 80);
        show(c, 11, QStringLiteral("单据类型"), 100);
        show(c, 12, QStringLiteral("凭证卡号"), 80);
        show(c, icol::ArriveFlag, QStringLiteral("进厂方式"), 80);
        show(c, 17, QStringLiteral("地磅编号"), 82);
        show(c, 18, QStringLiteral("进厂备注"), 100);
        show(c, 19, QStringLiteral("商品名称"), 80);
        show(c, icol::BillNoWayCar, QStringLiteral("车运单号"), 130);
        show(c, 29, QStringLiteral("来访事由"), 120);
        return c;
    }();
    return cols;
}

const std::vector<GridColumn> &VisitorListColumns()
{
    static const std::vector<GridColumn> cols = [] {
        auto c = blankColumns(vcol::Count);
        putKeys(c, vcol::Phone,
                QString::fromLatin1(
                    "visitorPhone visitorName visitorCompany visitorCar visitorNote visitorTypeId visitorTypeName "
                    "visitorFaceImage visitorPersonCount visitorPersonName billNo billCode billDate billTime "
                    "expireTime deptId deptName employeeId employeeName arriveFlag arriveFlagName arriveTime "
                    "arrivePassDoor arriveNote leaveFlag leaveFlagName leaveTime leavePassDoor leaveNote note "
                    "printFlag printCount printTime createBy createTime updateTime updateBy deleteBy deleteTime "
                    "deleteNote deleteFlag tFlag tMark ts tissueId tissueName auditFlag auditBy auditTime auditNote")
                    .split(QLatin1Char(' ')));
        // These three columns get captions but keep width 0, so they stay hidden.
        c[2].caption = QStringLiteral("操作");
        c[3].caption = QStringLiteral("状态");
        c[55].caption = QStringLiteral("操作");
        show(c, vcol::Number, QStringLiteral("序号"), 40);
        show(c, vcol::Time, QStringLiteral("预约拜访时间"), 210);
        show(c, vcol::Phone, QStringLiteral("手机号"), 120);
        show(c, vcol::Name, QStringLiteral("姓名"), 80);
        show(c, 7, QStringLiteral("来宾公司"), 100);
        show(c, vcol::Car, QStringLiteral("车牌号"), 90);
        show(c, 9, QStringLiteral("事由描述"), 200);
        show(c, vcol::BillTime, QStringLiteral("拜访时间"), 80);
        show(c, 23, QStringLiteral("员工名称"), 100);
        show(c, 25, QStringLiteral("是否进厂"), 60);
        show(c, 27, QStringLiteral("进厂通道"), 100);
        show(c, 28, QStringLiteral("进厂说明"), 120);
        show(c, 30, QStringLiteral("是否出厂"), 60);
        show(c, 32, QStringLiteral("出厂通道"), 100);
        show(c, 33, QStringLiteral("出厂说明"), 120);
        show(c, 40, QStringLiteral("修改时间"), 160);
        return c;
    }();
    return cols;
}

// ---------------------------------------------------------------- display texts

QString ArrivalDisplayText(const QStringList &row, int col)
{
    using namespace acol;
    const QString v = at(row, col);
    switch (col) {
    case Status:
        // A voided record shows as voided whatever its print flag; otherwise print flag 0 or 1 is
        // mapped and any other value shown raw.
        if (at(row, DeleteFlag) == kOne)
            return QStringLiteral("已作废");
        return mapped(at(row, PrintFlag), {{"0", u"登记"}, {"1", u"已打印"}});
    case Time: {
        const QString printTime = at(row, PrintTime);
        // The print time is shown only when the record is printed and has one; print flag 1 with
        // an empty print time falls back to the creation time.
        const bool printed = at(row, PrintFlag) == kOne && !printTime.isEmpty();
        return shortOrEmpty(printed ? printTime : at(row, CreateTime));
    }
    case BusinessType:
        return mapped(v, {{"11", u"访客"},
                          {"10", u"行政"},
                          {"6", u"厂内调拨"},
                          {"5", u"调拨入厂"},
                          {"4", u"调拨出厂"},
                          {"3", u"采购退货"},
                          {"2", u"采购"},
                          {"1", u"销售退货"},
                          {"0", u"销售"}});
    case DeliveryMode:
        return mapped(v, {{"1", u"送到"}, {"0", u"自提"}});
    case OverTime:
        return mapped(v, {{"1", u"是"}, {"0", u""}});
    case CabinetFlag:
        return mapped(v, {{"1", u"取柜"}, {"0", u"送柜"}});
    case Quantity:
        // Blank quantities stay blank instead of being formatted.
        return v.trimmed().isEmpty() ? QString() : FormatDecimal(v, QStringLiteral("#.####"));
    case PrintTime:
    case UpdateTime:
    case DeleteTime:
        return shortOrEmpty(v);
    default:
        return v;
    }
}

QString InsideDisplayText(const QStringList &row, int col)
{
    using namespace icol;
    const QString v = at(row, col);
    switch (col) {
    case Status:
        return mapped(at(row, AccessFlag), {{"1", u"已进厂"}, {"2", u"已出厂"}});
    case Time:
        // Vehicles that left (flag "2") show their leave time, all others their arrival time.
        return shortOrEmpty(at(row, at(row, AccessFlag) == QLatin1String("2") ? LeaveTime : ArriveTime));
    case CarType:
        if (v.isEmpty())
            return v;
        // Any non-empty value other than "0" reads as a car.
        return v == kZero ? QStringLiteral("货车") : QStringLiteral("小车");
    case ArriveFlag:
        return mapped(v, {{"1", u"手工进厂"}, {"0", u"自动进厂"}});
    case LeaveFlag:
        return mapped(v, {{"1", u"手工出厂"}, {"0", u"自动出厂"}});
    case ArriveTime:
    case LeaveTime:
    case CreateTime:
    case UpdateTime:
        return shortOrEmpty(v);
    default:
        return v;
    }
}

QString VisitorDisplayText(const QStringList &row, int col)
{
    using namespace vcol;
    const QString v = at(row, col);
    switch (col) {
    case Time: {
        const QString flag = at(row, ArriveFlag);
        // Arrive flag "2" picks the leave time, "1" the arrival time, anything else the booked
        // time.
        int source = BillTime;
        if (flag == QLatin1String("2"))
            source = LeaveTime;
        else if (flag == kOne)
            source = ArriveTime;
        return shortOrEmpty(at(row, source));
    }
    case BillTime:
        // Characters 11 to 15 of "yyyy-MM-dd HH:mm:ss" are the HH:mm part; a shorter text gives a
        // shorter or empty result.
        return v.mid(11, 5);
    default:
        return v;
    }
}

// ---------------------------------------------------------------- rules

FactoryListVisibility FactoryListsVisibility(const TPWBaseLoadometer &archive, const MeterConfig &config)
{
    FactoryListVisibility v;
    // Both switches count only as an exact "1" after trimming.
    const bool way = archive.enabledCarWay().trimmed() == kOne;
    const bool log = archive.enabledCarLog().trimmed() == kOne;
    const bool visitors = configValue(config, "meterAccessLogVisitor") == kOne;
    v.panel = way || log;
    v.arrivalTab = way;
    // The arrival tab opens first when it exists, otherwise the list of vehicles inside.
    v.activeTab = way ? ArrivalList : InsideList;
    v.visitorTab = visitors;
    v.visitorButton = visitors;
    return v;
}

TMeterBookingCar ArrivalBookingFilter(bool printedOnly, const QDate &today)
{
    // Bookings not voided, audited and not yet arrived, up to the end of today with no lower date
    // bound; printedOnly narrows them to printed bookings.
    TMeterBookingCar f;
    f.deleteFlag() = kZero;
    f.auditStatus() = kOne;
    f.arriveFlag() = kZero;
    if (printedOnly)
        f.printFlag() = kOne;
    f.pageEndDate() = dayEnd(today);
    f.pageSort() = QStringLiteral("4");
    return f;
}

TMeterWayCar ArrivalWayCarFilter(const QDate &today)
{
    // Waybills with tFlag 1, not deleted and not yet arrived, for the car types listed below, up
    // to the end of today.
    TMeterWayCar f;
    f.tFlag() = kOne;
    f.delFlag() = kZero;
    f.arriveFlag() = kZero;
    f.carTypeList() = QStringLiteral("0,1,2,3,4,5");
    f.pageEndDate() = dayEnd(today);
    f.pageSort() = QStringLiteral("2");
    return f;
}

TMeterAccessLog InsideFilter(const QString &enabledCarWay, const QString &enabledCarLog, const QDate &today)
{
    TMeterAccessLog f;
    f.accessFlag() = kOne;
    // The window runs from the start of yesterday to the end of today, two calendar days.
    f.pageBeginDate() = today.addDays(-1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    f.pageEndDate() = dayEnd(today);
    f.pageSort() = QStringLiteral("2");
    const bool way = enabledCarWay.trimmed() == kOne, log = enabledCarLog.trimmed() == kOne;
    // With both switches on or both off no car type is set, so trucks and cars alike are listed.
    if (way && !log)
        f.carType() = kZero; // trucks only
    else if (!way && log)
        f.carType() = kOne; // cars only
    return f;
}

TMeterVisitorBooking VisitorFilter(const QDate &today)
{
    TMeterVisitorBooking f;
    f.deleteFlag() = kZero;
    f.auditFlag() = kOne;
    // Only bookings dated today are asked for.
    f.billDate() = today.toString(QStringLiteral("yyyy-MM-dd"));
    f.pageSort() = QStringLiteral("5");
    return f;
}

void ClearFactoryList(RecordGridModel &model, int list)
{
    // The footer keeps its 合计: label under the car number or the time even while the list is
    // empty; the visitor list gets an empty footer.
    model.clearRecords();
    const int cols = model.columnCount();
    if (list == ArrivalList)
        model.setFooter(footer(cols, {{acol::CarNo, QStringLiteral("合计:")}}));
    else if (list == InsideList)
        model.setFooter(footer(cols, {{icol::Time, QStringLiteral("合计:")}}));
    else
        model.setFooter(footer(cols, {}));
}

void FillArrivalList(RecordGridModel &model, const nlohmann::json &list, const QString &printSwitch)
{
    std::vector<QStringList> rows = rowsOf(model, list);
    double sum = 0;
    // Unparsable or empty quantities count as 0 in the sum.
    for (const QStringList &r : rows)
        sum += ParseDecimal(r[acol::Quantity]).value_or(0.0);
    const int records = int(rows.size());
    model.setRecords(std::move(rows), records);
    for (int i = 0; i < records; ++i) {
        // Record i sits at model row FirstDataRow + i, below the fixed rows.
        const int r = RecordGridModel::FirstDataRow + i;
        const bool live = model.text(r, acol::DeleteFlag) == kZero;
        // The 进厂 button goes on rows not voided that are printed, or on every such row when the
        // print switch is "0"; with the switch at "1" an unprinted booking gets none.
        if (live && (model.text(r, acol::PrintFlag) == kOne || printSwitch.trimmed() == kZero))
            model.setButton(r, acol::Buttons, QStringLiteral("进厂"));
    }
    // Under the bill number goes the record count and under the quantity the sum: three rows of 2,
    // 1.5 and 0.25 give "3行" and the sum 3.75 formatted with 0.####.
    model.setFooter(footer(acol::Count, {{acol::CarNo, QStringLiteral("合计:")},
                                         {acol::BillNo, QString::number(records) + QStringLiteral("行")},
                                         {acol::Quantity, FormatDecimal(sum, QStringLiteral("0.####"))}}));
}

void FillInsideList(RecordGridModel &model, const nlohmann::json &list)
{
    std::vector<QStringList> rows = rowsOf(model, list);
    const int records = int(rows.size());
    model.setRecords(std::move(rows), records);
    for (int i = 0; i < records; ++i) {
        const int r = RecordGridModel::FirstDataRow + i;
        // The 出厂 button goes only on rows whose access flag parses as the number 1; an unparsable
        // flag counts as 0.
        if (ParseDecimal(model.text(r, icol::AccessFlag)).value_or(0.0) == 1.0)
            model.setButton(r, icol::Buttons, QStringLiteral("出厂"));
    }
    model.setFooter(footer(icol::Count, {{icol::Time, QStringLiteral("合计:")}}));
}

void FillVisitorList(RecordGridModel &model, const nlohmann::json &list)
{
    std::vector<QStringList> rows = rowsOf(model, list);
    const int records = int(rows.size());
    model.setRecords(std::move(rows), records);
    // The visitor footer holds only the row count, under the phone column.
    model.setFooter(footer(vcol::Count, {{vcol::Phone, QString::number(records) + QStringLiteral("行")}}));
}

// ---------------------------------------------------------------- the panel

FactoryVehicleLists::FactoryVehicleLists(bool gateMode, FactoryListEnvironment env, QWidget *parent)
    : QFrame(parent)
    , m_gateMode(gateMode)
    , m_env(std::move(env))
{
    setObjectName(QStringLiteral("RzPanel_ListTop"));
    // The panel starts hidden until ApplyGateLayout shows it. Outside gate mode nothing is built,
    // and ApplyGateLayout and RefreshFactoryList return at once.
    hide();
    if (m_gateMode)
        build();
}

QString FactoryVehicleLists::layoutName(int list)
{
    // Out-of-range indexes are pinned to the nearest grid, e.g. 5 uses AdvGrid3.
    return GridLayoutName(QString::fromLatin1(kFormName), QString::fromLatin1(kGridNames[qBound(0, list, 2)]));
}

QTableView *FactoryVehicleLists::grid(int list) const
{
    // nullptr for any index outside 0 to 2.
    return list >= 0 && list < 3 ? m_grids[size_t(list)] : nullptr;
}

RecordGridModel *FactoryVehicleLists::model(int list) const
{
    return list >= 0 && list < 3 ? m_models[size_t(list)] : nullptr;
}

void FactoryVehicleLists::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("RzPageControl1"));
    layout->addWidget(m_pages);
    const QString captions[3] = {QStringLiteral("未进厂车辆"), QStringLiteral("已进厂"), QStringLiteral("访客预约")};
    for (int i = 0; i < 3; ++i) {
        auto *g = new QTableView(m_pages);
        g->setObjectName(QString::fromLatin1(kGridNames[i]));
        // The arrival list's buttons are drawn at most 80×22, the others at most 116×22.
        g->setItemDelegate(new ButtonCellDelegate(i == ArrivalList ? QSize(80, 22) : QSize(116, 22), g));
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
        g->setSelectionMode(QAbstractItemView::SingleSelection);
        g->verticalHeader()->setVisible(false);
        g->verticalHeader()->setDefaultSectionSize(24);
        g->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        g->setWordWrap(false);
        InstallGridCommands(g, layoutName(i));
        m_grids[size_t(i)] = g;
        m_pages->addTab(g, captions[i]);
        // Single clicks go to the button handlers of the first two lists; each handler checks
        // itself whether the cell holds a button.
        connect(g, &QTableView::clicked, this, [this, i](const QModelIndex &index) {
            KeepCurrentCellInside(m_grids[size_t(i)]);
            if (i == ArrivalList)
                AdvGrid1ButtonClick(index.row(), index.column());
            else if (i == InsideList)
                AdvGrid2ButtonClick(index.row(), index.column());
        });
        if (i == VisitorList)
            connect(g, &QTableView::doubleClicked, this,
                    [this](const QModelIndex &index) { AdvGrid3DblClickCell(index.row(), index.column()); });
    }
    // tabBarClicked arrives before the tab changes, so the index is set first for
    // RzPageControl1Click to refresh the clicked list; a click on the current tab refreshes it
    // again, and a click outside any tab (-1) is ignored.
    connect(m_pages->tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
        if (index < 0)
            return;
        m_pages->setCurrentIndex(index);
        RzPageControl1Click();
    });
    m_visitorButton = new QPushButton(QStringLiteral(" 访客预约 "), this);
    m_visitorButton->setObjectName(QStringLiteral("BtnVisitorBooking"));
    m_visitorButton->setAutoDefault(false);
    m_visitorButton->hide();
    connect(m_visitorButton, &QPushButton::clicked, this, &FactoryVehicleLists::BtnVisitorBookingClick);
    // The models exist from here on, so every grid has a model to fill.
    rebuildColumns();
}

ApiContext FactoryVehicleLists::api() const
{
    return m_env.api ? m_env.api() : ApiContext{};
}

void FactoryVehicleLists::message(const QString &text)
{
    if (m_env.messageLine)
        m_env.messageLine(text);
}

bool FactoryVehicleLists::confirmed(const QString &question)
{
    if (m_env.confirm)
        return m_env.confirm(question);
    // Without a confirm callback a Yes/No box asks, with No as default so a stray Enter does not
    // go ahead.
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), question, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void FactoryVehicleLists::rebuildColumns()
{
    const ApiContext ctx = api();
    const MeterConfig &config = ctx.configuration();
    // The switch is kept for load(), which queries bookings or waybills by it.
    m_bookings = configValue(config, "meterWayCarBookingArrive") == kOne;
    const bool cabinet = configValue(config, "meterBookingCarCabinet") == kOne;
    const std::vector<GridColumn> columns[3] = {ArrivalListColumns(m_bookings, cabinet), InsideListColumns(),
                                                VisitorListColumns()};
    const RecordGridModel::DisplayRule rules[3] = {ArrivalDisplayText, InsideDisplayText, VisitorDisplayText};
    for (int i = 0; i < 3; ++i) {
        QTableView *g = m_grids[size_t(i)];
        // A new model per list each time, since the arrival columns depend on two configuration
        // switches.
        auto *m = new RecordGridModel(columns[i], this);
        m->setDisplayRule(rules[i]);
        ClearFactoryList(*m, i);
        RecordGridModel *old = m_models[size_t(i)];
        QItemSelectionModel *oldSelection = g->selectionModel();
        // The view moves to the new model before the old selection model and model are deleted;
        // setModel leaves the old selection model to the caller.
        g->setModel(m);
        m_models[size_t(i)] = m;
        delete oldSelection;
        delete old;
        // The key row and the caption row stay in the model; the header shows the captions.
        auto hideFixedRows = [g] {
            g->setRowHidden(RecordGridModel::KeyRow, true);
            g->setRowHidden(RecordGridModel::CaptionRow, true);
            KeepCurrentCellInside(g);
        };
        // The fixed rows are hidden again after every reset of the model.
        connect(m, &QAbstractItemModel::modelReset, g, hideFixedRows);
        hideFixedRows();
        for (int c = 0; c < int(columns[i].size()); ++c) {
            const int w = columns[i][size_t(c)].width;
            // Columns of width 0 or less are hidden, the rest take their table width.
            g->setColumnHidden(c, w <= 0);
            if (w > 0)
                g->setColumnWidth(c, w);
        }
        TableGridColumns stored(g);
        GridWidthsAccess(stored, GridApplyNamed, layoutName(i));
    }
}

void FactoryVehicleLists::ApplyGateLayout()
{
    if (!m_gateMode)
        return;
    if (m_busy) {
        // A back-office call is pumping events: the models stay until it returns.
        m_layoutPending = true;
        return;
    }
    const ApiContext ctx = api();
    // Visibility comes from the station archive and the configuration read afresh, and columns are
    // rebuilt since the booking and cabinet switches may have changed.
    const FactoryListVisibility v = FactoryListsVisibility(ctx.station(), ctx.configuration());
    setVisible(v.panel);
    // Only the arrival and visitor tabs are ever hidden here; the inside tab stays.
    m_pages->setTabVisible(ArrivalList, v.arrivalTab);
    m_pages->setTabVisible(VisitorList, v.visitorTab);
    m_pages->setCurrentIndex(v.activeTab);
    if (m_visitorButton)
        m_visitorButton->setVisible(v.visitorButton);
    rebuildColumns();
    if (!v.panel)
        return;
    // A hidden panel is left unrefreshed; a visible one always reloads the inside list, the others
    // only when their tabs show.
    if (v.arrivalTab)
        RefreshFactoryList(ArrivalList);
    RefreshFactoryList(InsideList);
    if (v.visitorTab)
        RefreshFactoryList(VisitorList);
}

void FactoryVehicleLists::RzPageControl1Click()
{
    if (m_pages)
        RefreshFactoryList(m_pages->currentIndex());
}

void FactoryVehicleLists::RefreshFactoryList(int list)
{
    if (!m_gateMode || list < 0 || list > 2)
        return;
    // While a call is running the request is only noted; afterBusy replays it.
    if (m_busy) {
        m_refreshPending[size_t(list)] = true;
        return;
    }
    const ApiContext ctx = api();
    const QString password = m_env.settings ? m_env.settings->value(keys::LoginPwd).trimmed() : QString();
    // Without a stored login password or a loadometer number nothing is asked and the list keeps
    // its contents.
    if (password.isEmpty() || ctx.station().loadometerNo().trimmed().isEmpty())
        return;
    // The counter brackets the call, so clicks and refreshes arriving while it pumps events are
    // held back.
    ++m_busy;
    load(list);
    --m_busy;
    afterBusy();
}

void FactoryVehicleLists::load(int list)
{
    const ApiContext ctx = api();
    RecordGridModel &m = *m_models[size_t(list)];
    // The list is cleared before the query, so a failed answer leaves it empty with its footer.
    ClearFactoryList(m, list);
    const QDate today = clock().now().date();
    QString text, title;
    switch (list) {
    case ArrivalList:
        if (m_bookings) {
            title = QStringLiteral("车运预约单查询");
            const bool printedOnly = configValue(ctx.configuration(), "meterBookingCarPrint") == kOne;
            text = QueryBookingPage(ctx, ArrivalBookingFilter(printedOnly, today), 1, kPageSize);
        } else {
            title = QStringLiteral("车运单查询");
            text = QueryWayCarPage(ctx, ArrivalWayCarFilter(today), 1, kPageSize);
        }
        break;
    case InsideList:
        title = QStringLiteral("车辆进出厂登记表查询");
        text = QueryAccessLogPage(
            ctx, InsideFilter(ctx.station().enabledCarWay(), ctx.station().enabledCarLog(), today), 1, kPageSize);
        break;
    default:
        title = QStringLiteral("访客预约查询");
        text = QueryVisitorBookingPage(ctx, VisitorFilter(today), 1, kPageSize);
        break;
    }
    const Answer a = ReadLookupAnswer(title, text);
    if (!a.ok())
        return;
    const nlohmann::json &data = a.data();
    static const nlohmann::json none;
    // A data object without "list" gives null, which the fill functions treat as no records.
    const nlohmann::json &items = data.is_object() && data.contains("list") ? data["list"] : none;
    if (list == ArrivalList)
        FillArrivalList(m, items, configValue(ctx.configuration(), "meterBookingCarPrint"));
    else if (list == InsideList)
        FillInsideList(m, items);
    else
        FillVisitorList(m, items);
}

void FactoryVehicleLists::afterBusy()
{
    if (m_busy)
        return;
    // A pending layout wins and drops pending refreshes, because ApplyGateLayout reloads the
    // visible lists itself.
    if (m_layoutPending) {
        m_layoutPending = false;
        m_refreshPending = {};
        ApplyGateLayout();
        return;
    }
    // Lists are replayed in order 0 to 2; each replay raises m_busy again, so requests made during
    // it are noted and replayed by its own afterBusy.
    for (int i = 0; i < 3; ++i) {
        if (m_refreshPending[size_t(i)]) {
            m_refreshPending[size_t(i)] = false;
            RefreshFactoryList(i);
        }
    }
}

void FactoryVehicleLists::AdvGrid1ButtonClick(int row, int col)
{
    RecordGridModel *m = model(ArrivalList);
    // Ignored while another call runs, on fixed rows, and on cells without a button.
    if (!m || m_busy || !m->isDataRow(row) || col != acol::Buttons || m->button(row, col).isEmpty())
        return;
    m_grids[ArrivalList]->selectRow(row);
    const QString id = m->text(row, acol::Id).trimmed();
    const ApiContext ctx = api();
    // Only bookings are entered here: in waybill mode the click ends after selecting the row.
    if (id.isEmpty() || configValue(ctx.configuration(), "meterWayCarBookingArrive") != kOne)
        return;
    ++m_busy;
    TMeterBookingCar booking;
    booking.id() = id;
    // The booking is read afresh, so one that has arrived since the list was filled is not entered
    // twice; the operator must then confirm.
    if (GetBookingById(ctx, booking) && booking.arriveFlag().trimmed() != kOne
        && confirmed(QStringLiteral("确认车号") + booking.carNo() + QStringLiteral("手工进厂？"))) {
        booking.arriveImage().clear();
        // The arrival is stamped with this station's loadometer number and name, without an image.
        booking.arriveLoadometerNo() = ctx.station().loadometerNo();
        booking.arriveLoadometerName() = ctx.station().loadometerName();
        if (EnterFactoryByBooking(ctx, booking))
            message(QStringLiteral("车号") + booking.carNo() + QStringLiteral("进厂成功！"));
        else
            message(QStringLiteral("车号") + booking.carNo() + QStringLiteral("进厂失败！") + booking.resultMessage);
    }
    --m_busy;
    afterBusy();
}

void FactoryVehicleLists::AdvGrid2ButtonClick(int row, int col)
{
    RecordGridModel *m = model(InsideList);
    if (!m || m_busy || !m->isDataRow(row))
        return;
    // Accepted on a 出厂 button cell or on any cell of the RowButton column.
    const bool button = col == icol::Buttons && !m->button(row, col).isEmpty();
    if (!button && col != icol::RowButton)
        return;
    m_grids[InsideList]->selectRow(row);
    const QString id = m->text(row, icol::Id).trimmed();
    if (id.isEmpty())
        return;
    const ApiContext ctx = api();
    ++m_busy;
    TMeterAccessLog record;
    record.id() = id;
    // Only a record still marked inside (access flag 1) is let out, and only after confirmation.
    if (GetAccessLogById(ctx, record) && record.accessFlag().trimmed() == kOne
        && confirmed(QStringLiteral("确认车号") + record.carNo() + QStringLiteral("手工出厂？"))) {
        // Flag 2 marks the vehicle as left and leave flag 1 as a manual exit, which
        // InsideDisplayText shows as 手工出厂; the remark notes the missing picture.
        record.accessFlag() = QStringLiteral("2");
        record.accessLeaveFlag() = kOne;
        record.accessLeaveImage().clear();
        record.accessLeaveLoadometerNo() = ctx.station().loadometerNo();
        record.accessLeaveLoadometerName() = ctx.station().loadometerName();
        record.accessRemark() += QStringLiteral(" 手工出厂-没图片");
        if (LeaveFactory(ctx, record))
            message(QStringLiteral("车号") + record.carNo() + QStringLiteral("出厂成功！") + record.billNoMeterWayCar());
        else
            message(QStringLiteral("车号") + record.carNo() + QStringLiteral("出厂失败！") + record.resultMessage);
    }
    --m_busy;
    afterBusy();
}

void FactoryVehicleLists::AdvGrid3DblClickCell(int row, int)
{
    RecordGridModel *m = model(VisitorList);
    if (!m || !m->isDataRow(row))
        return;
    // A double click on any column of a data row opens the visitor entry for that row's id.
    const QString id = m->text(row, vcol::Id).trimmed();
    if (id.isEmpty() || !m_env.openVisitorEntry)
        return;
    m_env.openVisitorEntry(id);
}

void FactoryVehicleLists::BtnVisitorBookingClick()
{
    // Opens the visitor entry with an empty id, only in gate mode and when a callback is set.
    if (m_gateMode && m_env.openVisitorEntry)
        m_env.openVisitorEntry(QString());
}

} // namespace st
