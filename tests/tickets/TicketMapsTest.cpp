/*
 * Runs each ticket printing method against the sample templates and checks the one filled workbook
 * it records, cell by cell. Each MapCase supplies configuration and scripted back-office answers,
 * changes to a shared weighing record, the print call to make, and the expected caption, copy
 * count, cell texts, hidden rows and QR text. The test body applies these in a fixed order: the
 * subtitle setting, then the case's configure, then a TicketPrinting built from that environment,
 * then the record changes, then the print. Afterwards it reads the recorded workbook back and
 * confirms that the template file on disk kept its sample size.
 */
#include "TicketFixture.h"

#include "tickets/TicketQr.h"

#include <QFile>

using namespace st;
using nlohmann::json;

namespace {

// Builds the data object the fixture returns for a waybill lookup: id W1 plus the given fields,
// with a later duplicate key replacing an earlier one. Every value is a JSON string, so a quantity
// such as 30.50 reaches the printing code as text.
json waybill(std::initializer_list<std::pair<const char *, const char *>> values)
{
    json w = {{"id", "W1"}};
    for (const auto &[k, v] : values)
        w[k] = v;
    return w;
}

// Gives every case the same weighing, which each case can then change through MapCase::record:
// arrive 35.2000 on scale 1, leave 15.07 on scale 2, goods, a note and a ticket time. These values
// show in the expected cells only where a case leaves them alone. For example, the leave case
// expects a net of 35.2 - 15.07 = 20.13 in B10.
TPWBaseWeight weighing(const QString &tFlag, const QString &kind = QStringLiteral("01标准计量"))
{
    TPWBaseWeight r;
    r.id() = QStringLiteral("9001");
    r.tFlag() = tFlag;
    r.arriveType() = kind;
    r.arriveNo() = QStringLiteral("JL20250305001");
    r.carNo() = QStringLiteral("粤A12345");
    r.arriveWeighAmount() = QStringLiteral("35.2000");
    r.arriveWeighTime() = QStringLiteral("2025-03-05 08:00:00");
    r.arriveLoadometerNo() = QStringLiteral("1");
    r.arriveLoadometerName() = QStringLiteral("地磅A");
    r.leaveWeighAmount() = QStringLiteral("15.07");
    r.leaveWeighTime() = QStringLiteral("2025-03-05 10:30:15");
    r.leaveLoadometerNo() = QStringLiteral("2");
    r.leaveLoadometerName() = QStringLiteral("地磅B");
    r.realQuantity() = QStringLiteral("0");
    r.allGoodsName() = QStringLiteral("煤");
    r.note() = QStringLiteral("备注一");
    r.ticketTime() = QStringLiteral("2025-03-05 11:00:00");
    return r;
}

using Cells = std::vector<std::pair<const char *, QString>>;

// One row of the parameter table: how to set up, what to print, and everything the filled workbook
// must then show.
struct MapCase {
    const char *name;
    std::function<void(TicketFixture &)> configure; // settings and back-office answers
    std::function<bool(TicketPrinting &, TPWBaseWeight &)> print;
    std::function<void(TPWBaseWeight &)> record;
    QString templateName; // the template the filled workbook came from (by its title cell layout)
    QString caption;
    // The copy count expected on the TicketJob, which does not always follow the record's
    // ticketCopies: the empty-car case sets 3 and expects 1.
    int copies;
    // Pairs a cell reference with its exact expected text; an empty QString expects a blank cell.
    Cells cells;
    // Rows in the range 3 to 25 that must be hidden; the test expects every other row in that
    // range to be visible.
    std::vector<int> hiddenRows;
    QString qrText; // empty: no picture
};

} // namespace

// Gives each case the fixture's temporary home, config and recording output, so no case sees
// another's jobs or settings.
class TicketMaps : public TicketFixture, public ::testing::WithParamInterface<MapCase> {};

TEST_P(TicketMaps, FillTheCellsOfTheirTemplate)
{
    const MapCase &c = GetParam();
    // Subtitle printing is set before the case's configure runs, so a case can still change it.
    setConfig(QStringLiteral("printSubTitle"), QStringLiteral("1"));
    if (c.configure)
        c.configure(*this);
    TicketPrinting printing(environment());
    // The base record has tFlag 4; the arrive cases reset it to 2 in record.
    TPWBaseWeight r = weighing(QStringLiteral("4"));
    c.record(r);
    ASSERT_TRUE(c.print(printing, r)) << r.ticketError().toStdString();
    // A successful print leaves -1 in the record's ticketResult.
    EXPECT_EQ(r.ticketResult(), QStringLiteral("-1"));
    ASSERT_EQ(output.jobs.size(), 1u);
    const TicketJob &job = output.jobs[0];
    EXPECT_EQ(job.title, c.caption);
    EXPECT_EQ(job.copies, c.copies);
    auto book = OpenFilled(job.workbookPath);
    // The filled workbook must keep exactly one sheet.
    ASSERT_EQ(book->sheetCount(), 1);
    xlsx::Sheet &s = *book->sheet(0);
    for (const auto &[cell, text] : c.cells)
        EXPECT_EQ(s.cellText(QString::fromLatin1(cell)), text) << cell;
    // The range 3 to 25 reaches the lowest expected cell, B25 of the Birch layout.
    for (int row = 3; row <= 25; ++row) {
        const bool hidden = std::find(c.hiddenRows.begin(), c.hiddenRows.end(), row) != c.hiddenRows.end();
        EXPECT_EQ(s.rowHidden(row), hidden) << "row " << row;
    }
    // The QR picture is the package's first media part. It must be absent when qrText is empty;
    // otherwise it must match, byte for byte, the PNG that the QR helpers build from qrText.
    const QByteArray picture = book->package().part(QStringLiteral("xl/media/image1.png"));
    if (c.qrText.isEmpty()) {
        EXPECT_TRUE(picture.isEmpty());
    } else {
        EXPECT_EQ(picture, QrPng(ArriveQrPayload(c.qrText))) << "the picture carries the QR text";
    }
    // The template itself is never written.
    EXPECT_EQ(QFile(home.paths().excel() + QLatin1Char('/') + c.templateName).size(), SampleTemplate(c.templateName).size());
}

// Each case runs under its name field; gtest accepts only letters, digits and underscores in
// parameter names.
INSTANTIATE_TEST_SUITE_P(
    Cases, TicketMaps,
    ::testing::Values(
        MapCase{"arrive",
                [](TicketFixture &f) {
                    // Turns the arrive QR on and sets a company name, which the case expects in
                    // A1.
                    f.setConfig(QStringLiteral("qrcodeArrivePrint"), QStringLiteral("1"));
                    f.setConfig(QStringLiteral("printCompany"), QStringLiteral("某某水泥有限公司"));
                },
                [](TicketPrinting &p, TPWBaseWeight &r) { return p.PrintArriveTicket(r); },
                [](TPWBaseWeight &r) {
                    r.tFlag() = QStringLiteral("2");
                    // 15.2000 is expected as 15.2 with the unit in B6 and as 15.2 in the QR text.
                    // ticketCopies 2 becomes the job's copy count.
                    r.arriveWeighAmount() = QStringLiteral("15.2000");
                    r.ticketCopies() = QStringLiteral("2");
                },
                QStringLiteral("11进厂过磅单.xlsx"), QStringLiteral("进厂过磅单"), 2,
                Cells{{"A1", QStringLiteral("某某水泥有限公司")}, {"A2", QStringLiteral("进厂过磅单")},
                      {"B3", QStringLiteral("JL20250305001")}, {"B4", QStringLiteral("2025-03-05 08:00:00")},
                      {"B5", QStringLiteral("粤A12345")}, {"B6", QStringLiteral("15.2吨")}, {"B7", QStringLiteral("1")},
                      {"B14", QStringLiteral("2025-03-05 11:00:00")}},
                {}, QStringLiteral("JL20250305001,粤A12345,15.2")},
        MapCase{"arrive_waybill_sales_ship_cabinet",
                [](TicketFixture &f) {
                    // configName is 0 and configValue2 is 1, yet a QR picture is still expected,
                    // with text ending in the weight 35.2.
                    f.setConfig(QStringLiteral("qrcodeArrivePrint"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0"));
                    // Together with shipFlag 1 in the waybill, this puts the ship number before
                    // the car number in B5.
                    f.setConfig(QStringLiteral("meterWayShipCar"), QStringLiteral("1"));
                    // Every post whose path ends in getMeterWayCar gets this waybill. The case
                    // expects externalCode null-null to print as it stands in B8, 30.50 to be
                    // trimmed to 30.5 in B12, and cabinetFlag 1 to add a suffix to A2 while the
                    // job title stays plain.
                    f.answers[QStringLiteral("getMeterWayCar")] =
                        waybill({{"billNo", "B-77"}, {"externalFlag", "1"}, {"externalCode", "null-null"}, {"shipFlag", "1"},
                                 {"shipNo", "闽船9"}, {"partnerName", "客户甲"}, {"allGoodsName", "熟料"}, {"allGoodsGG", "P.O42.5"},
                                 {"allGoodsQty", "30.50"}, {"carrier", "承运乙"}, {"cabinetMode", "1"}, {"cabinetFlag", "1"},
                                 {"cabinetNo", "TGHU123"}, {"billNote", "小心轻放"}});
                },
                [](TicketPrinting &p, TPWBaseWeight &r) { return p.PrintArriveWaybillTicket(r); },
                [](TPWBaseWeight &r) {
                    r.tFlag() = QStringLiteral("2");
                    r.arriveType() = QStringLiteral("11销售发货");
                    // externalCode W1 equals the scripted waybill's id. B3 takes the
                    // trackingNumber TN-1, not the bill number B-77.
                    r.externalCode() = QStringLiteral("W1");
                    r.trackingNumber() = QStringLiteral("TN-1");
                },
                QStringLiteral("11进厂过磅单-WayCar.xlsx"), QStringLiteral("销售发货单"), 1,
                Cells{{"A2", QStringLiteral("销售发货单(取柜)")}, {"B3", QStringLiteral("TN-1")},
                      {"B5", QStringLiteral("闽船9 粤A12345")}, {"B6", QStringLiteral("35.2吨")},
                      {"B8", QStringLiteral("null-null")}, {"B9", QStringLiteral("客户甲")}, {"B10", QStringLiteral("熟料")},
                      {"B11", QStringLiteral("P.O42.5")}, {"B12", QStringLiteral("30.5")}, {"B13", QStringLiteral("承运乙")},
                      {"B14", QStringLiteral("TGHU123")}, {"B15", QStringLiteral("小心轻放")},
                      {"B16", QStringLiteral("2025-03-05 11:00:00")}},
                {8}, QStringLiteral("JL20250305001,粤A12345,35.2")},
        MapCase{"arrive_waybill_without_waybill",
                {},
                [](TicketPrinting &p, TPWBaseWeight &r) { return p.PrintArriveWaybillTicket(r); },
                [](TPWBaseWeight &r) {
                    // No answers are scripted, so the lookup gets the code 500 reply, and the
                    // ticket still prints from the record. Expected: the arrive number in B3, the
                    // record's goods in B10, 2.50 trimmed to 2.5 in B12, rows 8 and 14 hidden, and
                    // a QR that carries only the arrive number.
                    r.tFlag() = QStringLiteral("2");
                    r.arriveType() = QStringLiteral("16调拨入厂");
                    r.allGoodsGG() = QStringLiteral("G1");
                    r.allGoodsQty() = QStringLiteral("2.50");
                },
                QStringLiteral("11进厂过磅单-WayCar.xlsx"), QStringLiteral("调拨入厂单"), 1,
                Cells{{"A2", QStringLiteral("调拨入厂单")}, {"B3", QStringLiteral("JL20250305001")},
                      {"B10", QStringLiteral("煤")}, {"B11", QStringLiteral("G1")}, {"B12", QStringLiteral("2.5")}},
                {8, 14}, QStringLiteral("JL20250305001")},
        MapCase{"leave",
                {},
                [](TicketPrinting &p, TPWBaseWeight &r) { return p.PrintLeaveTicket(r); },
                [](TPWBaseWeight &) {},
                QStringLiteral("12出厂过磅单.xlsx"), QStringLiteral("出厂过磅单"), 1,
                Cells{{"A2", QStringLiteral("出厂过磅单")}, {"B3", QStringLiteral("JL20250305001")},
                      {"B4", QStringLiteral("2025-03-05 10:30:15")}, {"B5", QStringLiteral("粤A12345")},
                      {"B6", QStringLiteral("煤")}, {"B8", QStringLiteral("35.2 吨")}, {"B9", QStringLiteral("15.07 吨")},
                      {"B10", QStringLiteral("20.13 吨")}, {"B11", QString()}, {"B12", QStringLiteral("备注一")},
                      {"B13", QStringLiteral("2 1")}, {"B15", QStringLiteral("2025-03-05 11:00:00")}},
                {}, {}},
        MapCase{"leave_waybill_purchase_reprint",
                [](TicketFixture &f) {
                    // The bill number B-78 fills B3. Dreg 0.5 and water 0.2 print as 0.5-0.2 with
                    // the unit in B12, and rows 14 and 15 are expected hidden.
                    f.answers[QStringLiteral("getMeterWayCar")] =
                        waybill({{"billNo", "B-78"}, {"externalFlag", "1"}, {"externalCode", "null-null"},
                                 {"partnerName", "供应商丙"}, {"allGoodsName", "石灰石"}, {"packingQuantity", "0"},
                                 {"deductDregQuantity", "0.5"}, {"deductWaterQuantity", "0.2"}, {"carrier", "承运丁"},
                                 {"cabinetMode", "0"}, {"billNote", "单据备注"}, {"uploadCode", "UP-1"}});
                },
                [](TicketPrinting &p, TPWBaseWeight &r) { return p.PrintLeaveWaybillTicket(r); },
                [](TPWBaseWeight &r) {
                    r.arriveType() = QStringLiteral("13采购收货");
                    r.externalCode() = QStringLiteral("W1");
                    // realQuantity 20.1 is expected in B10 in place of the 20.13 the two weights
                    // would give.
                    r.realQuantity() = QStringLiteral("20.1");
                    // A ticket mark is appended to the A2 caption in full-width parentheses; the
                    // job title keeps the plain caption.
                    r.ticketMark() = QStringLiteral("补打");
                    r.ticketCopies() = QStringLiteral("3");
                },
                QStringLiteral("12出厂过磅单-WayCar.xlsx"), QStringLiteral("采购收货单"), 3,
                Cells{{"A2", QStringLiteral("采购收货单（补打）")}, {"B3", QStringLiteral("B-78")},
                      {"B4", QStringLiteral("2025-03-05 08:00:00")}, {"B6", QStringLiteral("石灰石")},
                      {"B7", QStringLiteral("供应商丙")}, {"B10", QStringLiteral("20.1 吨")}, {"B11", QString()},
                      {"B12", QStringLiteral("0.5-0.2吨")}, {"B13", QStringLiteral("承运丁")},
                      {"B16", QStringLiteral("单据备注")}, {"B17", QStringLiteral("UP-1")}, {"B18", QStringLiteral("2 1")},
                      {"B20", QStringLiteral("2025-03-05 11:00:00")}},
                {14, 15}, {}},
        MapCase{"leave_waybill_only_water_deduction_and_packing",
                [](TicketFixture &f) {
                    // Only packing and water deduction are set, and they print separately: 0.3 in
                    // B11 and 0.2 in B12, each with the unit. cabinetMode 1 with cabinetFlag 0
                    // gives the other A2 suffix, the cabinet number in B14, and head 3.1 and take
                    // 2.2 joined as 3.1-2.2 in B15.
                    f.answers[QStringLiteral("getMeterWayCar")] =
                        waybill({{"billNo", "B-79"}, {"externalType", "q5-v13"}, {"externalCode", "Q5-1"},
                                 {"packingQuantity", "0.3"}, {"deductWaterQuantity", "0.2"}, {"cabinetMode", "1"},
                                 {"cabinetFlag", "0"}, {"cabinetNo", "C9"}, {"cabinetTakeHeadQuantity", "3.1"},
                                 {"cabinetTakeQuantity", "2.2"}});
                },
                [](TicketPrinting &p, TPWBaseWeight &r) { return p.PrintLeaveWaybillTicket(r); },
                [](TPWBaseWeight &r) {
                    // This arrive type gives the plain leave caption as the job title. B3 takes
                    // the waybill's externalCode Q5-1.
                    r.arriveType() = QStringLiteral("99其它过磅");
                    r.externalCode() = QStringLiteral("W1");
                },
                QStringLiteral("12出厂过磅单-WayCar.xlsx"), QStringLiteral("出厂过磅单"), 1,
                Cells{{"A2", QStringLiteral("出厂过磅单(送柜)")}, {"B3", QStringLiteral("Q5-1")},
                      {"B4", QStringLiteral("2025-03-05 10:30:15")}, {"B11", QStringLiteral("0.3吨")},
                      {"B12", QStringLiteral("0.2吨")}, {"B14", QStringLiteral("C9")}, {"B15", QStringLiteral("3.1-2.2吨")}},
                {}, {}},
        MapCase{"empty_car_hand_over",
                [](TicketFixture &f) {
                    // With emptyCarMode 1 the empty-car template is filled. B12 gets a fixed text,
                    // rows 14 and 15 are hidden, and the job has one copy although the record asks
                    // for three.
                    f.answers[QStringLiteral("getMeterWayCar")] = waybill({{"billNo", "B-80"}, {"emptyCarMode", "1"}});
                },
                [](TicketPrinting &p, TPWBaseWeight &r) { return p.PrintLeaveWaybillTicket(r); },
                [](TPWBaseWeight &r) {
                    r.arriveType() = QStringLiteral("11销售发货");
                    r.externalCode() = QStringLiteral("W1");
                    r.ticketCopies() = QStringLiteral("3");
                },
                QStringLiteral("13空车过磅单-WayCar.xlsx"), QStringLiteral("销售空车出厂单"), 1,
                Cells{{"A2", QStringLiteral("销售空车出厂单")}, {"B3", QStringLiteral("B-80")}, {"B12", QStringLiteral("无")}},
                {14, 15}, {}},
        MapCase{"birch_by_configuration",
                [](TicketFixture &f) {
                    // configValue2 names the template file, so the Birch layout is filled in place
                    // of the default leave template. B19 joins the arrive and leave scale numbers
                    // as 1->2, and B20 joins the scale names the same way.
                    f.setConfig(QStringLiteral("meterWeightPrintLeave"), QStringLiteral("1"), QStringLiteral("113出厂过磅单-Birch.xlsx"));
                    f.answers[QStringLiteral("getMeterWayCar")] =
                        waybill({{"billNo", "B-81"}, {"externalFlag", "1"}, {"externalCode", "null-null"},
                                 {"employeeBillingName", "开单甲"}, {"employeeOperateName", "操作乙"}, {"employeeName", "司机丙"},
                                 {"cabinetMode", "0"}});
                },
                [](TicketPrinting &p, TPWBaseWeight &r) { return p.PrintLeaveWaybillTicket(r); },
                [](TPWBaseWeight &r) {
                    r.externalCode() = QStringLiteral("W1");
                    // ticketCopies 2 becomes the job's copy count on the configured template as
                    // well.
                    r.ticketCopies() = QStringLiteral("2");
                },
                QStringLiteral("113出厂过磅单-Birch.xlsx"), QStringLiteral("出厂过磅单"), 2,
                Cells{{"A2", QStringLiteral("出厂过磅单")}, {"B3", QStringLiteral("null-null")},
                      {"B4", QStringLiteral("2025-03-05 08:00:00")}, {"B5", QStringLiteral("2025-03-05 10:30:15")},
                      {"B9", QStringLiteral("35.2 吨")}, {"B10", QStringLiteral("15.07 吨")}, {"B11", QStringLiteral("20.13 吨")},
                      {"B19", QStringLiteral("1->2")}, {"B20", QStringLiteral("地磅A->地磅B")},
                      {"B21", QStringLiteral("开单甲")}, {"B22", QStringLiteral("操作乙")}, {"B23", QStringLiteral("司机丙")},
                      {"B25", QStringLiteral("2025-03-05 11:00:00")}},
                {15, 16}, {}},
        MapCase{"alder_by_configuration_in_kilograms",
                [](TicketFixture &f) {
                    // The Alder layout prints in kilograms: leave 35.2 becomes 35200 Kg, and
                    // arrive 15.0715 becomes 15071.5 Kg. B14 holds 35200 - 15071.5 = 20128.5 Kg,
                    // and the leave time is split into its date in B7 and its time in B8.
                    f.setConfig(QStringLiteral("meterWeightPrintLeave"), QStringLiteral("1"), QStringLiteral("112出厂过磅单-Alder.xlsx"));
                    // This waybill has no bill number, and B6 shows the record's arrive number.
                    f.answers[QStringLiteral("getMeterWayCar")] =
                        waybill({{"partnerName", "客户戊"}, {"allGoodsName", "矿粉"}, {"billNote", "急"}});
                },
                [](TicketPrinting &p, TPWBaseWeight &r) { return p.PrintLeaveWaybillTicket(r); },
                [](TPWBaseWeight &r) {
                    r.externalCode() = QStringLiteral("W1");
                    r.arriveLoadometerNo() = QStringLiteral("2");
                    r.leaveWeighAmount() = QStringLiteral("35.2");
                    // Here the arrive weight is the lighter one, the reverse of the base record,
                    // and B14 still holds a positive net.
                    r.arriveWeighAmount() = QStringLiteral("15.0715");
                },
                QStringLiteral("112出厂过磅单-Alder.xlsx"), QStringLiteral("出厂过磅单"), 1,
                Cells{{"B3", QStringLiteral("客户戊")}, {"B5", QStringLiteral("急")}, {"B6", QStringLiteral("JL20250305001")},
                      {"B7", QStringLiteral("2025-03-05")}, {"B8", QStringLiteral("10:30:15")},
                      {"B10", QStringLiteral("矿粉")}, {"B11", QStringLiteral("35200 Kg")},
                      {"B12", QStringLiteral("15071.5 Kg")}, {"B13", QString()}, {"B14", QStringLiteral("20128.5 Kg")}},
                {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });
