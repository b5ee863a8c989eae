/*
 * Tests the weighing calls one by one against the fake back office. Each test fills a
 * TPWBaseWeight (or a query or detail record), may queue an answer with office.answer, and runs
 * one st call. It then compares office.last()'s path and JSON body with the exact expected
 * request, and checks which record members the call copied back, trimmed, rounded or left alone.
 * The fixtures build on each other: WeighingCheck supplies the station archive and plate, Commit
 * adds the arrival members, and LeaveCommit adds the leave members, so the expected bodies depend
 * on every constructor up the chain.
 */
#include "FakeBackOffice.h"

#include "backend/WeighingApi.h"
#include "backend/WeighingCommitApi.h"

namespace {

using nlohmann::json;
using st::TPWBaseWeight;

// --- page query -------------------------------------------------------------

struct QueryCase {
    // fill sets the query filters, pageNum and pageSize are passed straight to the call, and body
    // is the exact JSON expected.
    const char *label;
    std::function<void(st::WeighingQuery &)> fill;
    int pageNum;
    int pageSize;
    const char *body;
};

class WeighingPageQuery : public RecordCallTest, public ::testing::WithParamInterface<QueryCase> { };

TEST_P(WeighingPageQuery, SendsTheFiltersThatAreSet)
{
    st::WeighingQuery q;
    GetParam().fill(q);
    // The call returns the answer text without parsing it, so it is compared to the first queued
    // answer.
    const QString answer = st::QueryWeighingPage(ctx, q, GetParam().pageNum, GetParam().pageSize);
    EXPECT_EQ(Std(answer), Std(office.answers.front())) << "the answer comes back unread";
    ASSERT_EQ(office.requests.size(), 1u);
    EXPECT_EQ(office.last().body, Json(GetParam().body));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WeighingPageQuery,
    ::testing::Values(
        QueryCase{"PagesBelowOneBecomeDefaults", [](st::WeighingQuery &) {}, 0, 0, R"({"pageNum":1,"pageSize":50})"},
        QueryCase{"BlankFiltersAreLeftOut",
                  [](st::WeighingQuery &q) {
                      // The plate is trimmed to "苏A1", and a note that is only spaces is left out
                      // of the body.
                      q.carNo() = QStringLiteral(" 苏A1 ");
                      q.note() = QStringLiteral("  ");
                  },
                  2, 20, R"({"pageNum":2,"pageSize":20,"carNo":"苏A1"})"},
        QueryCase{"KindWinsOverKindList",
                  [](st::WeighingQuery &q) {
                      // When a single kind is set, the kind list is not sent at all.
                      q.arriveType() = QStringLiteral("1");
                      q.arriveTypeList() = QStringLiteral("1,2");
                  },
                  1, 50, R"({"pageNum":1,"pageSize":50,"arriveType":"1"})"},
        QueryCase{"KindListAsArray", [](st::WeighingQuery &q) { q.arriveTypeList() = QStringLiteral("1, 2 3"); }, 1, 50,
                  R"({"pageNum":1,"pageSize":50,"arriveTypeList":["1","2","3"]})"},
        QueryCase{"WeighbridgesUnderBothNames",
                  [](st::WeighingQuery &q) {
                      // Each weighbridge goes out under both of its names, and the goods spec goes
                      // out under both spellings.
                      q.loadometerNo1() = QStringLiteral("A1");
                      q.loadometerNo2() = QStringLiteral("B2");
                      q.allGoodsGG() = QStringLiteral("Φ12");
                  },
                  1, 50,
                  R"({"pageNum":1,"pageSize":50,"loadometerNo1":"A1","arriveLoadometerNo":"A1",
                      "loadometerNo2":"B2","leaveLoadometerNo":"B2","allGoodsGG":"Φ12","allGoodsGg":"Φ12"})"}),
    [](const ::testing::TestParamInfo<QueryCase> &info) { return std::string(info.param.label); });

// --- lookups through the page query -------------------------------------------

TEST_F(RecordCallTest, InFactoryWeighingAsksForTheOpenWeighingOfThePlate)
{
    // The plate is trimmed and tFlag "1" is added to the filter. The stale members show that the
    // read members are cleared before asking.
    TPWBaseWeight w;
    w.carNo() = QStringLiteral(" 苏A12345 ");
    w.arriveTypeName() = QStringLiteral("stale");
    w.id() = QStringLiteral("stale");
    office.answer(Json(R"({"code":0,"data":{"list":[]}})"));
    EXPECT_TRUE(st::GetInFactoryWeighing(ctx, w));
    EXPECT_EQ(office.last().body, Json(R"({"pageNum":1,"pageSize":50,"carNo":"苏A12345","tFlag":"1"})"));
    EXPECT_TRUE(w.id().isEmpty()) << "no open weighing leaves the id empty";
    EXPECT_TRUE(w.arriveTypeName().isEmpty());
    // An empty list is still a successful call (true) but sets code 1, meaning no open weighing
    // was found.
    EXPECT_EQ(w.resultCode, 1);
}

TEST_F(RecordCallTest, InFactoryWeighingReadsTheFirstElementButKeepsThePlate)
{
    TPWBaseWeight w;
    w.carNo() = QStringLiteral("苏A12345");
    // The id 1900000000000000001 is larger than a double holds exactly (2^53 is about 9.0e15), so
    // it must be read as its digits. Only the first list element is read.
    office.answer(Json(R"({"code":0,"data":{"list":[
        {"id":1900000000000000001,"carNo":"OTHER","arriveTypeName":"销售","tFlag":"2","flowWeighTare":"1200.00000",
         "barcode":" B1 ","arriveWeighAmount":35.5},
        {"id":"2"}]}})"));
    EXPECT_TRUE(st::GetInFactoryWeighing(ctx, w));
    EXPECT_EQ(w.resultCode, 0);
    // Number-to-text conversion drops trailing zeros: "1200.00000" becomes "1200" and 35.5 becomes
    // "35.5". The barcode is trimmed, and the plate that was asked for is kept over the answer's.
    EXPECT_EQ(Std(w.id()), "1900000000000000001");
    EXPECT_EQ(Std(w.carNo()), "苏A12345");
    EXPECT_TRUE(w.arriveTypeName().isEmpty());
    EXPECT_EQ(Std(w.tFlag()), "2");
    EXPECT_EQ(Std(w.flowWeighTare()), "1200");
    EXPECT_EQ(Std(w.barcode()), "B1");
    EXPECT_EQ(Std(w.arriveWeighAmount()), "35.5");
}

TEST_F(RecordCallTest, NfcLookupReadsIdAndPlateButKeepsTheCard)
{
    TPWBaseWeight w;
    w.nfcUuid() = QStringLiteral("U1");
    // The card asked for (U1) stays on the record even though the answer names U2.
    office.answer(Json(R"({"code":0,"data":{"list":[{"id":"5","carNo":"苏B1","nfcUuid":"U2","tFlag":"2"}]}})"));
    EXPECT_TRUE(st::GetWeighingByNfcUuid(ctx, w));
    EXPECT_EQ(office.last().body, Json(R"({"pageNum":1,"pageSize":50,"nfcUuid":"U1"})"));
    EXPECT_EQ(Std(w.id()), "5");
    EXPECT_EQ(Std(w.carNo()), "苏B1");
    EXPECT_EQ(Std(w.nfcUuid()), "U1");
}

TEST_F(RecordCallTest, WaybillLookupFiltersUndeletedNonEmptyWeighings)
{
    TPWBaseWeight w;
    w.externalCode() = QStringLiteral("WB-9");
    w.carNo() = QStringLiteral("stale");
    w.externalTable() = QStringLiteral("meter_way_car");
    office.answer(Json(R"({"code":0,"data":{"list":[]}})"));
    EXPECT_TRUE(st::FindWeighingByWaybill(ctx, w));
    // Besides the code, the filter asks only for weighings not deleted (delFlag "0") and not empty
    // (emptyCarFlag "0").
    EXPECT_EQ(office.last().body,
              Json(R"({"pageNum":1,"pageSize":50,"delFlag":"0","emptyCarFlag":"0","externalCode":"WB-9"})"));
    EXPECT_EQ(w.resultCode, 1) << "no weighing carries the code";
    EXPECT_TRUE(w.carNo().isEmpty());
    EXPECT_TRUE(w.externalTable().isEmpty()) << "emptied before asking";
    EXPECT_EQ(Std(w.externalCode()), "WB-9");
}

TEST_F(RecordCallTest, WaybillLookupReadsTheWeighingThatCarriesTheCode)
{
    TPWBaseWeight w;
    w.externalCode() = QStringLiteral("WB-9");
    // The full answer text is kept on the record in answerText.
    const QString answer = QStringLiteral(
        R"({"code":0,"data":{"list":[{"id":"8","carNo":"苏C3","externalCode":"WB-9","externalTable":"t","nfcUuid":"n"}]}})");
    office.answer(answer);
    EXPECT_TRUE(st::FindWeighingByWaybill(ctx, w));
    EXPECT_EQ(w.resultCode, 0);
    EXPECT_EQ(Std(w.id()), "8");
    EXPECT_EQ(Std(w.carNo()), "苏C3");
    EXPECT_TRUE(w.externalTable().isEmpty()) << "the table is not part of the read";
    EXPECT_TRUE(w.nfcUuid().isEmpty());
    EXPECT_EQ(Std(w.answerText()), Std(answer));
}

// --- by id, export, details -----------------------------------------------------

TEST_F(RecordCallTest, WeighingByIdSendsStatusZeroAndKeepsTheId)
{
    // The body carries the id and a fixed status "0"; the answer's id "999" does not replace the
    // one asked for.
    TPWBaseWeight w;
    w.id() = QStringLiteral("1900000000000000001");
    w.driver() = QStringLiteral("张三");
    office.answer(Json(R"({"code":0,"data":{"id":"999","carNo":"苏A1","driver":"李四","leaveWeighAmount":"0"}})"));
    EXPECT_TRUE(st::GetWeighingById(ctx, w));
    EXPECT_EQ(office.last().body, Json(R"({"id":"1900000000000000001","status":"0"})"));
    EXPECT_EQ(Std(w.id()), "1900000000000000001");
    EXPECT_EQ(Std(w.carNo()), "苏A1");
    EXPECT_EQ(Std(w.driver()), "张三") << "the driver is not part of the full read";
}

TEST_F(RecordCallTest, WeighingByIdWithoutDataFindsNothing)
{
    TPWBaseWeight w;
    w.id() = QStringLiteral("1");
    w.carNo() = QStringLiteral("stale");
    office.answer(Json(R"({"code":0,"msg":"ok","data":null})"));
    // Null data makes this lookup fail with code 1 and its own message, unlike the page lookups,
    // which return true.
    EXPECT_FALSE(st::GetWeighingById(ctx, w));
    EXPECT_EQ(w.resultCode, 1);
    EXPECT_EQ(Std(w.resultMessage), "id不存在");
    EXPECT_TRUE(w.carNo().isEmpty()) << "the read members are emptied before asking";
}

// flag is the record's weightTemplateFlag, and sent is what must reach the body.
struct ExportCase {
    const char *flag;
    const char *sent;
};

class ExportTicket : public RecordCallTest, public ::testing::WithParamInterface<ExportCase> { };

TEST_P(ExportTicket, SendsTheTemplateFlagAndKeepsTheTicketAddress)
{
    TPWBaseWeight w;
    w.id() = QStringLiteral("7");
    w.weightTemplateFlag() = QString::fromUtf8(GetParam().flag);
    // The ticket address comes back in msg, not data, so null data is a success here.
    office.answer(Json(R"({"code":0,"msg":"http://bo/ticket/7.pdf","data":null})"));
    EXPECT_TRUE(st::ExportWeighingTicket(ctx, w));
    EXPECT_EQ(office.last().body, (json{{"id", "7"}, {"weightTemplateFlag", GetParam().sent}}));
    EXPECT_EQ(Std(w.externalPdfUrl()), "http://bo/ticket/7.pdf");
    EXPECT_FALSE(w.answerText().isEmpty());
}

// Only "1" is passed through; any other value, including an empty one, is sent as "0".
INSTANTIATE_TEST_SUITE_P(Table, ExportTicket,
                         ::testing::Values(ExportCase{"1", "1"}, ExportCase{"0", "0"}, ExportCase{"", "0"},
                                           ExportCase{"2", "0"}));

TEST_F(RecordCallTest, RefusedExportLeavesNoTicketAddress)
{
    TPWBaseWeight w;
    w.id() = QStringLiteral("7");
    // A refusal must clear an old address rather than leave it looking current.
    w.externalPdfUrl() = QStringLiteral("http://old");
    office.answer(Json(R"({"code":500,"msg":"模板不存在"})"));
    EXPECT_FALSE(st::ExportWeighingTicket(ctx, w));
    EXPECT_TRUE(w.externalPdfUrl().isEmpty());
    EXPECT_EQ(Std(w.resultMessage), "模板不存在");
}

TEST_F(RecordCallTest, ExternalCodeUpdateSendsIdAndCode)
{
    TPWBaseWeight w;
    w.id() = QStringLiteral("7");
    // The code is trimmed before sending.
    w.externalCode() = QStringLiteral(" WB-1 ");
    EXPECT_TRUE(st::UpdateExternalCode(ctx, w));
    EXPECT_EQ(office.last().body, Json(R"({"id":"7","externalCode":"WB-1"})"));
}

TEST_F(RecordCallTest, DetailLookupAsksForAllLinesOfTheArrival)
{
    st::TPWBaseWeightDetail d;
    d.arriveNo() = QStringLiteral("AR-1");
    d.carNo() = QStringLiteral("苏A1");
    // goodsName is set only to prove that it is not sent as a filter.
    d.goodsName() = QStringLiteral("filter is not sent");
    d.id() = QStringLiteral("old");
    office.answer(Json(R"({"code":"0","data":{"list":[]}})"));
    QString answer;
    EXPECT_TRUE(st::GetWeighingDetail(ctx, d, &answer));
    // The filter is the arrival number and plate, with a page size of 9999 so that all lines come
    // in one page.
    EXPECT_EQ(office.last().body, Json(R"({"pageNum":1,"pageSize":9999,"arriveNo":"AR-1","carNo":"苏A1"})"));
    EXPECT_EQ(Std(office.last().path), "api/sys/getBaseWeightDetailPage");
    // An empty list still leaves code 0 here, unlike the weighing lookups, which set 1. The id is
    // cleared, and the optional out-parameter receives the answer text.
    EXPECT_EQ(d.resultCode, 0) << "no line is still an answer";
    EXPECT_TRUE(d.id().isEmpty());
    EXPECT_FALSE(answer.isEmpty());
}

TEST_F(RecordCallTest, DetailLookupReadsTheFirstLine)
{
    st::TPWBaseWeightDetail d;
    d.arriveNo() = QStringLiteral("AR-1");
    // Numeric id 11 and price 12.25 become the texts "11" and "12.25".
    office.answer(Json(R"({"code":0,"data":{"list":[{"id":11,"goodsName":"钢材","weight":"31.5","price":12.25}]}})"));
    EXPECT_TRUE(st::GetWeighingDetail(ctx, d));
    EXPECT_EQ(Std(d.id()), "11");
    EXPECT_EQ(Std(d.goodsName()), "钢材");
    EXPECT_EQ(Std(d.price()), "12.25");
}

TEST_F(RecordCallTest, SaveBaseWeightIsNeverOffered)
{
    TPWBaseWeight w;
    // The code starts at 0 to prove the call overwrites it; nothing is sent.
    w.resultCode = 0;
    EXPECT_FALSE(st::SaveBaseWeight(w));
    EXPECT_NE(w.resultCode, 0);
    EXPECT_TRUE(office.requests.empty());
}

// --- arrival and leave checks ---------------------------------------------------

class WeighingCheck : public RecordCallTest {
protected:
    // Archive and record values the checks copy into their request bodies. The padding on the
    // weighbridge number and plate must be trimmed away.
    WeighingCheck()
    {
        office.archive.loadometerNo() = QStringLiteral(" A1 ");
        office.archive.loadometerName() = QStringLiteral("一号磅");
        office.archive.enabledCarLogDoor() = QStringLiteral("1");
        office.archive.doorInside() = QStringLiteral("0");
        w.carNo() = QStringLiteral(" 苏A12345 ");
        w.deviceIp() = QStringLiteral("10.0.0.21");
    }
    TPWBaseWeight w;
};

struct ArrivalCase {
    const char *label;
    const char *wayShipCar;
    const char *externalType;
    const char *path;
    const char *body;
};

class ArrivalCheck : public WeighingCheck, public ::testing::WithParamInterface<ArrivalCase> { };

// flag follows the meterWayShipCar setting, not the call's last argument, and type is 2 from the
// third argument. A meterWeightExternalType of "1" switches to getIdicWeight, which drops paging
// and adds the arrival weighbridge members.
TEST_P(ArrivalCheck, AsksTheConfiguredVariant)
{
    office.setConfig("meterWayShipCar", GetParam().wayShipCar);
    office.setConfig("meterWeightExternalType", GetParam().externalType);
    EXPECT_TRUE(st::CheckArrival(ctx, w, 2, 1));
    EXPECT_EQ(Std(office.last().path), GetParam().path);
    EXPECT_EQ(office.last().body, Json(GetParam().body));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArrivalCheck,
    ::testing::Values(
        ArrivalCase{"Plain", "0", "0", "/api/sys/meter/weight/getMeterWeightByCarNo",
                    R"({"pageNum":1,"pageSize":50,"code":"苏A12345","carNo":"苏A12345","type":2,"flag":0,
                        "loadometerNo":"A1","loadometerName":"一号磅","deviceIp":"10.0.0.21","doorFlag":1,
                        "doorLoadometer":"1","doorInside":"0"})"},
        ArrivalCase{"ShipCarFlag", "1", "0", "/api/sys/meter/weight/getMeterWeightByCarNo",
                    R"({"pageNum":1,"pageSize":50,"code":"苏A12345","carNo":"苏A12345","type":2,"flag":1,
                        "loadometerNo":"A1","loadometerName":"一号磅","deviceIp":"10.0.0.21","doorFlag":1,
                        "doorLoadometer":"1","doorInside":"0"})"},
        ArrivalCase{"ExternalSystem", "0", "1", "/api/sys/meter/weight/getIdicWeight",
                    R"({"code":"苏A12345","carNo":"苏A12345","arriveLoadometerNo":"A1","arriveLoadometerName":"一号磅",
                        "type":2,"flag":0,"loadometerNo":"A1","loadometerName":"一号磅","deviceIp":"10.0.0.21",
                        "doorFlag":1,"doorLoadometer":"1","doorInside":"0"})"}),
    [](const ::testing::TestParamInfo<ArrivalCase> &info) { return std::string(info.param.label); });

TEST_F(WeighingCheck, ArrivalCopiesWhatTheBackOfficeKnows)
{
    // The leave weight "12.34567" is rounded to three decimals ("12.346"), and allGoodsQty 3.00049
    // rounds to "3.000" and then drops its zeros to "3". The answer's id is not copied, and nfcId
    // and carNo are trimmed.
    office.answer(Json(R"({"code":0,"data":{"nfcId":" N1 ","carNo":" 苏A12345 ","arriveType":"11销售发货",
        "driver":"李四","tFlag":"2","leaveWeighAmount":"12.34567","allGoodsQty":3.00049,"allGoodsGG":"Φ12",
        "externalCode":"WB-1","id":"not copied"}})"));
    EXPECT_TRUE(st::CheckArrival(ctx, w, 0, 1));
    EXPECT_EQ(w.resultCode, 0);
    EXPECT_EQ(Std(w.nfcId()), "N1");
    EXPECT_EQ(Std(w.carNo()), "苏A12345");
    EXPECT_EQ(Std(w.driver()), "李四");
    EXPECT_EQ(Std(w.leaveWeighAmount()), "12.346");
    EXPECT_EQ(Std(w.allGoodsQty()), "3");
    EXPECT_EQ(Std(w.allGoodsGG()), "Φ12");
    EXPECT_TRUE(w.id().isEmpty());
}

TEST_F(WeighingCheck, ExternalArrivalLeavesTheCardAlone)
{
    // The external variant reads the state but leaves the record's card id untouched.
    w.nfcId() = QStringLiteral("mine");
    office.answer(Json(R"({"code":0,"data":{"nfcId":"theirs","tFlag":"2"}})"));
    EXPECT_TRUE(st::CheckArrivalIdic(ctx, w, 0, 0));
    EXPECT_EQ(Std(w.nfcId()), "mine");
    EXPECT_EQ(Std(w.tFlag()), "2");
}

TEST_F(WeighingCheck, RefusedArrivalCarriesTheBackOfficesCode)
{
    // A refusal passes the office's own code (100) and message onto the record.
    office.answer(Json(R"({"code":100,"msg":"没有派车单"})"));
    EXPECT_FALSE(st::CheckArrival(ctx, w, 0, 1));
    EXPECT_EQ(w.resultCode, 100);
    EXPECT_EQ(Std(w.resultMessage), "没有派车单");
}

TEST_F(WeighingCheck, LeaveCheckAlwaysAsksWithTypeZero)
{
    // The last argument (7) has no effect on type, which is 0 for every leave check; the path also
    // differs from the arrival check.
    EXPECT_TRUE(st::CheckLeave(ctx, w, 7));
    EXPECT_EQ(Std(office.last().path), "api/sys/meter/weight/getMeterWeightByArrive");
    EXPECT_EQ(office.last().body,
              Json(R"({"pageNum":1,"pageSize":50,"code":"苏A12345","carNo":"苏A12345","type":0,"flag":0,
                       "loadometerNo":"A1","loadometerName":"一号磅","deviceIp":"10.0.0.21","doorFlag":1,
                       "doorLoadometer":"1","doorInside":"0"})"));
}

// %1 is filled with the tFlag under test. The amounts, times and quantity carry extra digits and
// padding to show how each is rounded or trimmed.
const char *const kLeaveAnswer = R"({"code":0,"data":{"id":"77","carNo":"苏A12345","tFlag":"%1",
    "arriveWeighAmount":"35.123456","leaveWeighAmount":"15.123456","leaveWeighTime":" 2025-03-05 10:00:00 ",
    "leaveEmployeeName":" 王五 ","realQuantity":"20.0000049","driver":"新司机","externalType":"","externalCode":"WB-2",
    "externalReplaceCode":"R2","arriveWeighFlag":"1"}})";

// With tFlag "3" the leave side is not finished. The arrival weight becomes "35.12346" (five
// decimals) and the leave weight "15.123" (three). Leave time and net quantity keep their old
// values, an existing driver is kept, an empty answer value does not overwrite, and
// externalReplaceCode is not read at all.
TEST_F(WeighingCheck, LeaveWithoutLeaveSideTouchesOnlyTheLeaveWeight)
{
    w.driver() = QStringLiteral("老司机");
    w.externalType() = QStringLiteral("common");
    w.externalReplaceCode() = QStringLiteral("R1");
    w.leaveWeighTime() = QStringLiteral("keep");
    w.realQuantity() = QStringLiteral("keep");
    office.answer(QString::fromUtf8(kLeaveAnswer).arg(QStringLiteral("3")));
    EXPECT_TRUE(st::CheckLeave(ctx, w, 0));
    EXPECT_EQ(Std(w.id()), "77");
    EXPECT_EQ(Std(w.arriveWeighAmount()), "35.12346");
    EXPECT_EQ(Std(w.leaveWeighAmount()), "15.123");
    EXPECT_EQ(Std(w.leaveWeighTime()), "keep");
    EXPECT_EQ(Std(w.realQuantity()), "keep");
    EXPECT_EQ(Std(w.driver()), "老司机") << "a driver the record has is kept";
    EXPECT_EQ(Std(w.externalType()), "common") << "an empty answer value does not overwrite";
    EXPECT_EQ(Std(w.externalCode()), "WB-2");
    EXPECT_EQ(Std(w.externalReplaceCode()), "R1");
    EXPECT_EQ(Std(w.arriveWeighFlag()), "1");
}

// With tFlag "4" the leave time is trimmed but the employee name keeps its padding. realQuantity
// "20.0000049" reads "20", and the empty driver from the fixture is filled.
TEST_F(WeighingCheck, FinishedLeaveBringsItsLeaveSide)
{
    office.answer(QString::fromUtf8(kLeaveAnswer).arg(QStringLiteral("4")));
    EXPECT_TRUE(st::CheckLeave(ctx, w, 0));
    EXPECT_EQ(Std(w.leaveWeighTime()), "2025-03-05 10:00:00");
    EXPECT_EQ(Std(w.leaveEmployeeName()), " 王五 ");
    EXPECT_EQ(Std(w.realQuantity()), "20");
    EXPECT_EQ(Std(w.leaveWeighAmount()), "15.123") << "the three-digit leave weight has the last word";
    EXPECT_EQ(Std(w.driver()), "新司机") << "an empty driver is filled";
}

TEST_F(WeighingCheck, WaybillCheckSendsTheCodeAndReadsTheWeighing)
{
    // The trimmed code is sent under both code and externalCode with type 0, whatever the last
    // argument. The returned pdf address is trimmed, an empty externalTable keeps the record's
    // value, and allGoodsQty "1.23456" becomes "1.235".
    w.externalCode() = QStringLiteral(" WB-3 ");
    w.externalTable() = QStringLiteral("meter_way_car");
    w.externalType() = QStringLiteral("common");
    office.answer(Json(R"({"code":0,"data":{"id":"9","carNo":"苏D4","externalPdfUrl":" http://pdf ",
                           "externalTable":"","allGoodsQty":"1.23456"}})"));
    EXPECT_TRUE(st::CheckWaybillWeighing(ctx, w, 5));
    EXPECT_EQ(Std(office.last().path), "api/sys/meter/weight/getMeterWeightByExternalCode");
    EXPECT_EQ(office.last().body, Json(R"({"pageNum":1,"pageSize":50,"code":"WB-3","externalCode":"WB-3",
                       "externalTable":"meter_way_car","externalType":"common","type":0})"));
    EXPECT_EQ(Std(w.id()), "9");
    EXPECT_EQ(Std(w.externalPdfUrl()), "http://pdf");
    EXPECT_EQ(Std(w.externalTable()), "meter_way_car");
    EXPECT_EQ(Std(w.allGoodsQty()), "1.235");
    EXPECT_FALSE(w.answerText().isEmpty());
}

// --- commits --------------------------------------------------------------------

class Commit : public WeighingCheck {
protected:
    // Arrival members that every first-weight body must carry, on top of WeighingCheck's plate and
    // station.
    Commit()
    {
        w.arriveWeighId() = QStringLiteral("in0123");
        w.arriveWeighAmount() = QStringLiteral("35.5");
        w.arriveType() = QStringLiteral("11销售发货");
        w.arriveTypeName() = QStringLiteral("销售发货");
        w.arriveNo() = QStringLiteral("AR-1");
        w.arriveLoadometerNo() = QStringLiteral("A1");
        w.arriveLoadometerName() = QStringLiteral("一号磅");
        w.arriveWeighImage() = QStringLiteral("img1");
    }
};

TEST_F(Commit, FirstWeightSendsTheArrivalMembers)
{
    // The access log is switched off so the body holds only the arrival members. Driver members
    // the record never set go out as empty strings.
    office.setConfig("meterAccessLog", "0");
    EXPECT_TRUE(st::SaveFirstWeight(ctx, w));
    EXPECT_EQ(Std(office.last().path), "api/sys/meter/weight/saveFirstWeight");
    EXPECT_EQ(office.last().body,
              Json(R"({"arriveWeighId":"in0123","carNo":"苏A12345","arriveWeighAmount":"35.5","driver":"",
                       "driverMobile":"","driverId":"","arriveType":"11销售发货","arriveTypeName":"销售发货",
                       "arriveNo":"AR-1","arriveLoadometerNo":"A1","arriveLoadometerName":"一号磅",
                       "arriveWeighImage":"img1","arriveEmployeeNo":"","arriveEmployeeName":"","arriveImage":""})"));
}

// The record state, gate-log setting, way-door flag and password flag for one case, plus the
// members expected beyond the fixed arrival set.
struct FirstWeightFlags {
    const char *label;
    const char *tFlag;
    const char *accessLog;
    const char *wayDoor;
    const char *password;
    std::vector<std::pair<std::string, std::string>> expected; // members beyond the arrival members
};

class FirstWeightExtras : public Commit, public ::testing::WithParamInterface<FirstWeightFlags> { };

TEST_P(FirstWeightExtras, AddsTheStationAndStateMembers)
{
    const FirstWeightFlags &c = GetParam();
    w.tFlag() = QString::fromUtf8(c.tFlag);
    office.setConfig("meterAccessLog", c.accessLog);
    office.archive.enabledCarWayDoor() = QString::fromUtf8(c.wayDoor);
    w.passwordFlag() = QString::fromUtf8(c.password);
    EXPECT_TRUE(st::SaveFirstWeight(ctx, w));
    // Erasing the fifteen arrival members leaves only the extras this case adds.
    json extras = office.last().body;
    for (const char *k : {"arriveWeighId", "carNo", "arriveWeighAmount", "driver", "driverMobile", "driverId",
                          "arriveType", "arriveTypeName", "arriveNo", "arriveLoadometerNo", "arriveLoadometerName",
                          "arriveWeighImage", "arriveEmployeeNo", "arriveEmployeeName", "arriveImage"})
        extras.erase(k);
    json expected = json::object();
    for (const auto &[k, v] : c.expected)
        expected[k] = v;
    EXPECT_EQ(extras, expected);
}

// tFlag "5" sends its state with an empty leave weight, while "3" and "2" send no state. The
// gate-log members need both the setting and the way door at "1", and passwordFlag is sent only
// when it is "1".
INSTANTIATE_TEST_SUITE_P(
    Table, FirstWeightExtras,
    ::testing::Values(
        FirstWeightFlags{"Nothing", "", "0", "0", "0", {}},
        FirstWeightFlags{"GateLogAndDoor", "2", "1", "1", "", {{"accessLogFlag", "1"}, {"accessLogDoor", "1"}}},
        FirstWeightFlags{"Password", "0", "0", "0", "1", {{"passwordFlag", "1"}}},
        FirstWeightFlags{
            "FixedTareSendsStateAndEmptyLeaveWeight", "5", "0", "0", "0", {{"tFlag", "5"}, {"leaveWeighAmount", ""}}},
        FirstWeightFlags{"StateThreeIsNotSent", "3", "0", "0", "0", {}}),
    [](const ::testing::TestParamInfo<FirstWeightFlags> &info) { return std::string(info.param.label); });

// The spec goes out under both spellings and the note is sent, while an unset barcode is left out.
TEST_F(Commit, FirstWeightSendsGoodsSpecUnderBothNames)
{
    office.setConfig("meterAccessLog", "0");
    w.allGoodsGG() = QStringLiteral("Φ12");
    w.note() = QStringLiteral("备注");
    EXPECT_TRUE(st::SaveFirstWeight(ctx, w));
    EXPECT_EQ(office.last().body["allGoodsGG"], "Φ12");
    EXPECT_EQ(office.last().body["allGoodsGg"], "Φ12");
    EXPECT_EQ(office.last().body["note"], "备注");
    EXPECT_FALSE(office.last().body.contains("barcode"));
}

// The external setting switches the path and drops the arrival number but keeps the arrival
// weighing id.
TEST_F(Commit, ExternalFirstWeightGoesToTheExternalPathWithoutArrivalNumber)
{
    office.setConfig("meterWeightExternalType", "1");
    EXPECT_TRUE(st::SaveFirstWeight(ctx, w));
    EXPECT_EQ(Std(office.last().path), "api/sys/meter/weight/saveIdicWeight");
    EXPECT_FALSE(office.last().body.contains("arriveNo"));
    EXPECT_TRUE(office.last().body.contains("arriveWeighId"));
}

// An answer with tFlag "5" means the office finished the weighing, so its id, state and arrival
// time are taken. The leave weight "15.1234567" keeps six decimals ("15.123457"), and "20.0000004"
// becomes "20".
TEST_F(Commit, FirstWeightTurnedIntoFinishedWeighingTakesTheBackOfficesState)
{
    w.tFlag() = QStringLiteral("2");
    office.answer(Json(R"({"code":0,"data":{"id":"1900000000000000001","tFlag":"5","leaveWeighAmount":"15.1234567",
                           "realQuantity":"20.0000004","arriveWeighTime":"2025-03-05 10:20:30"}})"));
    EXPECT_TRUE(st::SaveFirstWeight(ctx, w));
    EXPECT_EQ(Std(w.id()), "1900000000000000001");
    EXPECT_EQ(Std(w.tFlag()), "5");
    EXPECT_EQ(Std(w.leaveWeighAmount()), "15.123457");
    EXPECT_EQ(Std(w.realQuantity()), "20");
    EXPECT_EQ(Std(w.arriveWeighTime()), "2025-03-05 10:20:30");
}

// With the state still "2", the answer's leave weight "9" is ignored, so the record's leave weight
// stays empty and the absent net quantity does not overwrite "keep".
TEST_F(Commit, FirstWeightKeepsItsStateWhenTheBackOfficeDidNotFinishIt)
{
    w.tFlag() = QStringLiteral("2");
    w.realQuantity() = QStringLiteral("keep");
    office.answer(Json(R"({"code":0,"data":{"id":"5","tFlag":"2","leaveWeighAmount":"9"}})"));
    EXPECT_TRUE(st::SaveFirstWeight(ctx, w));
    EXPECT_EQ(Std(w.tFlag()), "2");
    EXPECT_TRUE(w.leaveWeighAmount().isEmpty());
    EXPECT_EQ(Std(w.realQuantity()), "keep") << "an absent net quantity is not zeroed";
}

TEST_F(Commit, RefusedFirstWeightIsNoSuccess)
{
    // The code starts at 0 so the test shows that a refusal replaces an earlier success.
    w.resultCode = 0;
    office.answer(Json(R"({"code":100,"msg":"重复过磅"})"));
    EXPECT_FALSE(st::SaveFirstWeight(ctx, w));
    EXPECT_NE(w.resultCode, 0);
    EXPECT_EQ(Std(w.resultMessage), "重复过磅");
}

class LeaveCommit : public Commit {
protected:
    // Leave members for the second, third and difference commits. The way door is switched on so
    // that accessLogDoor appears in the expected body.
    LeaveCommit()
    {
        w.id() = QStringLiteral("77");
        w.leaveWeighAmount() = QStringLiteral("15.2");
        w.leaveWeighId() = QStringLiteral("ou9");
        w.leaveNo() = QStringLiteral("LV-1");
        w.leaveLoadometerNo() = QStringLiteral("A1");
        w.leaveLoadometerName() = QStringLiteral("一号磅");
        w.leaveEmployeeNo() = QStringLiteral("E1");
        w.leaveEmployeeName() = QStringLiteral("王五");
        w.leaveWeighImage() = QStringLiteral("img2");
        w.leaveImage() = QStringLiteral("img3");
        w.barcode() = QStringLiteral("BC");
        w.nfcId() = QStringLiteral("N1");
        w.driver() = QStringLiteral("李四");
        w.passwordFlag() = QStringLiteral("1");
        office.archive.enabledCarWayDoor() = QStringLiteral("1");
    }
};

// Builds the full second-weight body and erases the named keys to get the narrower third-weight
// and difference bodies.
json LeaveBody(std::initializer_list<const char *> without)
{
    json b = Json(R"({"id":"77","carNo":"苏A12345","leaveWeighAmount":"15.2","leaveWeighId":"ou9","tFlag":"5",
        "passwordFlag":"1","arriveType":"11销售发货","arriveTypeName":"销售发货","leaveNo":"LV-1",
        "leaveLoadometerNo":"A1","leaveLoadometerName":"一号磅","leaveEmployeeNo":"E1","leaveEmployeeName":"王五",
        "leaveWeighImage":"img2","leaveWeighTime":"2025-03-05 10:20:30","leaveTime":"2025-03-05 10:20:30",
        "leaveImage":"img3","driver":"李四","barcode":"BC","nfcId":"N1","accessLogDoor":"1"})");
    for (const char *k : without)
        b.erase(k);
    return b;
}

struct LeaveCase {
    const char *label;
    // call is the commit under test, and path and body are what it must send.
    std::function<bool(const st::ApiContext &, TPWBaseWeight &)> call;
    const char *path;
    json body;
};

class LeaveCall : public LeaveCommit, public ::testing::WithParamInterface<LeaveCase> { };

TEST_P(LeaveCall, SendsTheLeaveMembersWithStateFive)
{
    EXPECT_TRUE(GetParam().call(ctx, w));
    EXPECT_EQ(Std(office.last().path), GetParam().path);
    EXPECT_EQ(office.last().body, GetParam().body);
}

// Every leave call sets the code of a refusal; a code that is no number is 1.
TEST_P(LeaveCall, RefusalSetsTheCode)
{
    // The same record is reused: " E-9 " is no number and gives 1, then " 402 " is trimmed to 402,
    // which shows the second refusal overwrites the first code.
    w.resultCode = 0;
    office.answer(Json(R"({"code":" E-9 ","msg":"超出误差"})"));
    EXPECT_FALSE(GetParam().call(ctx, w));
    EXPECT_EQ(w.resultCode, 1);
    EXPECT_EQ(Std(w.resultMessage), "超出误差");
    office.answer(Json(R"({"code":" 402 ","msg":"x"})"));
    EXPECT_FALSE(GetParam().call(ctx, w));
    EXPECT_EQ(w.resultCode, 402);
}

// The third weight leaves out the employee, barcode and card members, and the difference submit
// also leaves out passwordFlag.
INSTANTIATE_TEST_SUITE_P(
    Table, LeaveCall,
    ::testing::Values(LeaveCase{"Second", st::SaveSecondWeight, "api/sys/meter/weight/saveSecondWeight", LeaveBody({})},
                      LeaveCase{"Third", st::SaveThirdWeight, "api/sys/meter/weight/saveThreeWeight",
                                LeaveBody({"leaveEmployeeNo", "leaveEmployeeName", "barcode", "nfcId"})},
                      LeaveCase{
                          "Difference", st::SubmitWeightDifference, "api/sys/meter/weight/saveWeightDifferenceSubmit",
                          LeaveBody({"passwordFlag", "leaveEmployeeNo", "leaveEmployeeName", "barcode", "nfcId"})}),
    [](const ::testing::TestParamInfo<LeaveCase> &info) { return std::string(info.param.label); });

TEST_F(LeaveCommit, SecondWeightCopiesTheOutcome)
{
    // realQuantity "20.3000001" becomes "20.3", and the external members are trimmed as they are
    // copied.
    office.answer(Json(R"({"code":0,"data":{"realQuantity":"20.3000001","leaveTime":"2025-03-05 10:20:31",
        "externalCode":" WB-1 ","externalBroadcastTip":" 请到3号库 ","externalReportUrl":" http://r "}})"));
    EXPECT_TRUE(st::SaveSecondWeight(ctx, w));
    EXPECT_EQ(w.resultCode, 0);
    EXPECT_EQ(Std(w.realQuantity()), "20.3");
    EXPECT_EQ(Std(w.leaveTime()), "2025-03-05 10:20:31");
    EXPECT_EQ(Std(w.externalCode()), "WB-1");
    EXPECT_EQ(Std(w.externalBroadcastTip()), "请到3号库");
    EXPECT_EQ(Std(w.externalReportUrl()), "http://r");
}

TEST_F(LeaveCommit, ThirdWeightCopiesOnlyQuantityAndTimes)
{
    // The answer's externalCode is ignored by the third weight, so "mine" survives.
    w.externalCode() = QStringLiteral("mine");
    office.answer(Json(R"({"code":0,"data":{"realQuantity":"1.5","leaveWeighTime":"t","externalCode":"theirs"}})"));
    EXPECT_TRUE(st::SaveThirdWeight(ctx, w));
    EXPECT_EQ(w.resultCode, 0);
    EXPECT_EQ(Std(w.realQuantity()), "1.5");
    EXPECT_EQ(Std(w.leaveWeighTime()), "t");
    EXPECT_EQ(Std(w.externalCode()), "mine");
}

TEST_F(RecordCallTest, DeleteFirstWeightSendsTheIdAlsoAsList)
{
    TPWBaseWeight w;
    w.id() = QStringLiteral("1900000000000000001");
    // The single id is sent both on its own and as a one-element ids array.
    EXPECT_TRUE(st::DeleteFirstWeight(ctx, w));
    EXPECT_EQ(office.last().body, Json(R"({"id":"1900000000000000001","ids":["1900000000000000001"]})"));
    EXPECT_EQ(w.resultCode, 0);
}

} // namespace
