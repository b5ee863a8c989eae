/*
 * Tests the gate record calls against FakeBackOffice: the JSON body each call posts, and what it
 * copies from the answer back into the record. Page queries, not-found lookups and booked entries
 * are table-driven suites named by each case's label. The other tests are fixtures on GateCall.
 * Its archive settings make the gate checks and entries send doorLoadometer "1" and doorInside
 * "0". Answers are scripted with office.answer before a call, and requests are read back through
 * office.last().
 */
#include "FakeBackOffice.h"
#include "RecordOperationTable.h"

#include "backend/GateApi.h"

namespace {

using nlohmann::json;
using st::TMeterAccessLog;
using st::TMeterBookingCar;
using st::TMeterWayCar;

// --- page queries ---------------------------------------------------------------

struct GatePageCase {
    // Becomes the name of the generated test.
    const char *label;
    // Builds a filter record and runs one page query; the result is not used.
    std::function<QString(const st::ApiContext &)> query;
    // Compared as parsed JSON, so key order in the text does not matter.
    const char *body;
};

class GatePageQuery : public RecordCallTest, public ::testing::WithParamInterface<GatePageCase> { };

TEST_P(GatePageQuery, SendsTheFiltersThatAreSet)
{
    GetParam().query(ctx);
    // Each query posts exactly one request.
    ASSERT_EQ(office.requests.size(), 1u);
    EXPECT_EQ(office.last().body, Json(GetParam().body));
}

INSTANTIATE_TEST_SUITE_P(
    Table, GatePageQuery,
    ::testing::Values(GatePageCase{"WayCarTypeList",
                                   [](const st::ApiContext &c) {
                                       TMeterWayCar f;
                                       // The list " 1 , 2," goes out as ["1","2"]: pieces are
                                       // trimmed and empty ones dropped.
                                       f.carTypeList() = QStringLiteral(" 1 , 2,");
                                       f.tFlag() = QStringLiteral("0");
                                       // Page -3 and size 0 go out as pageNum 1 and pageSize 50.
                                       return st::QueryWayCarPage(c, f, -3, 0);
                                   },
                                   R"({"pageNum":1,"pageSize":50,"carTypeArray":["1","2"],"tFlag":"0"})"},
                      GatePageCase{"WayCarTypeWins",
                                   [](const st::ApiContext &c) {
                                       TMeterWayCar f;
                                       f.carType() = QStringLiteral("3");
                                       // When carType is set, carTypeList is not sent at all.
                                       f.carTypeList() = QStringLiteral("1,2");
                                       return st::QueryWayCarPage(c, f, 2, 10);
                                   },
                                   R"({"pageNum":2,"pageSize":10,"carType":"3"})"},
                      GatePageCase{"BookingFilters",
                                   [](const st::ApiContext &c) {
                                       TMeterBookingCar f;
                                       f.nfcNo() = QStringLiteral("N1");
                                       f.auditStatus() = QStringLiteral("1");
                                       // tFlag is no booking filter and is left out of the body.
                                       f.tFlag() = QStringLiteral("not a filter");
                                       return st::QueryBookingPage(c, f, 1, 50);
                                   },
                                   R"({"pageNum":1,"pageSize":50,"nfcNo":"N1","auditStatus":"1"})"},
                      GatePageCase{"AccessLogPlateFragmentIsThePlate",
                                   [](const st::ApiContext &c) {
                                       TMeterAccessLog f;
                                       f.carNo() = QStringLiteral("苏A12345");
                                       // With a fragment set, carNo goes out as the fragment "A12"
                                       // as well, not as the full plate.
                                       f.carNoLike() = QStringLiteral("A12");
                                       return st::QueryAccessLogPage(c, f, 1, 50);
                                   },
                                   R"({"pageNum":1,"pageSize":50,"carNo":"A12","carNoLike":"A12"})"}),
    [](const ::testing::TestParamInfo<GatePageCase> &info) { return std::string(info.param.label); });

// --- single-record lookups -----------------------------------------------------

class GateCall : public RecordCallTest {
protected:
    GateCall()
    {
        office.archive.enabledCarLogDoor() = QStringLiteral("1");
        // The surrounding spaces are trimmed; bodies show doorInside "0".
        office.archive.doorInside() = QStringLiteral(" 0 ");
    }
};

TEST_F(GateCall, WayCarByIdReadsTheWaybill)
{
    TMeterWayCar r;
    // An id past double precision goes out as a string of the same digits.
    r.id() = QStringLiteral("1900000000000000001");
    office.answer(Json(R"({"code":0,"data":{"id":1900000000000000001,"carNo":" 苏A1 ","netQuantity":"31.250000",
                           "allGoodsGg":"Φ12"}})"));
    EXPECT_TRUE(st::GetWayCarById(ctx, r));
    EXPECT_EQ(office.last().body, Json(R"({"id":"1900000000000000001"})"));
    EXPECT_EQ(r.resultCode, 0);
    EXPECT_TRUE(r.resultMessage.isEmpty());
    // Text from the answer is trimmed and "31.250000" loses its trailing zeros. The answer key
    // allGoodsGg fills allGoodsGG.
    EXPECT_EQ(Std(r.carNo()), "苏A1");
    EXPECT_EQ(Std(r.netQuantity()), "31.25");
    EXPECT_EQ(Std(r.allGoodsGG()), "Φ12");
}

struct NotFoundCase {
    const char *label;
    std::function<CallResult(const st::ApiContext &)> run;
    const char *reason;
    // Default answer: success with null data, which counts as no record.
    const char *answer = R"({"code":0,"msg":"ok","data":null})";
};

// Makes a case runner: a fresh R with `field` set to "X1", passed with `call` through
// record_operations::Judged, whose CallResult the test checks.
template <class R, class Call> std::function<CallResult(const st::ApiContext &)> Lookup(const char *field, Call call)
{
    return [field, call](const st::ApiContext &c) {
        R r;
        r.setValue(QLatin1String(field), QStringLiteral("X1"));
        return record_operations::Judged(r, [&](R &record) { return call(c, record); });
    };
}

class LookupWithoutRecord : public GateCall, public ::testing::WithParamInterface<NotFoundCase> { };

TEST_P(LookupWithoutRecord, AnswersCodeOneWithItsReason)
{
    office.answer(QString::fromUtf8(GetParam().answer));
    const CallResult r = GetParam().run(ctx);
    // A lookup that finds nothing fails with code 1, even though the answer's own code is 0.
    EXPECT_FALSE(r.returned);
    EXPECT_EQ(r.resultCode, 1);
    EXPECT_EQ(Std(r.resultMessage), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LookupWithoutRecord,
    ::testing::Values(
        NotFoundCase{"WayCarById", Lookup<TMeterWayCar>("id", st::GetWayCarById), "id不存在"},
        NotFoundCase{"WayCarCanLeave", Lookup<TMeterWayCar>("carNo", st::GetWayCarCanLeave), "carNo不存在"},
        NotFoundCase{"BookingById", Lookup<TMeterBookingCar>("id", st::GetBookingById), "id不存在"},
        NotFoundCase{"BookingByNfc", Lookup<TMeterBookingCar>("nfcNo", st::GetBookingByNfcNo), "没有预约单【已登记】"},
        NotFoundCase{"AccessLogById", Lookup<TMeterAccessLog>("id", st::GetAccessLogById), "id不存在"},
        NotFoundCase{"InFactoryAccessLog", Lookup<TMeterAccessLog>("carNo", st::GetInFactoryAccessLog), "没有在厂记录",
                     R"({"code":0,"msg":"ok","data":{"list":[]}})"}),
    [](const ::testing::TestParamInfo<NotFoundCase> &info) { return std::string(info.param.label); });

TEST_F(GateCall, WayCarThatLetsTheTruckLeaveIsAskedForAtThisWeighbridge)
{
    TMeterWayCar r;
    r.carNo() = QStringLiteral("苏A1");
    r.leaveLoadometerNo() = QStringLiteral("A1");
    r.leaveLoadometerName() = QStringLiteral("一号磅");
    r.deviceIp() = QStringLiteral("10.0.0.31");
    office.answer(Json(R"({"code":0,"data":{"id":"12","billNo":" WB-12 "}})"));
    EXPECT_TRUE(st::GetWayCarCanLeave(ctx, r));
    EXPECT_EQ(Std(r.billNo()), "WB-12");
    // The id goes out empty even when unset, and the leave weighbridge fields are sent as
    // loadometerNo/loadometerName. Only doorInside is sent, not doorLoadometer.
    EXPECT_EQ(office.last().body, Json(R"({"id":"","carNo":"苏A1","loadometerNo":"A1","loadometerName":"一号磅",
                                           "deviceIp":"10.0.0.31","doorInside":"0"})"));
}

TEST_F(GateCall, BookingByNfcSendsTheCardTwiceAndTheArrivalSide)
{
    TMeterBookingCar r;
    r.nfcNo() = QStringLiteral("N1");
    r.arriveLoadometerNo() = QStringLiteral("G1");
    r.arriveLoadometerName() = QStringLiteral("大门");
    office.answer(Json(R"({"code":0,"data":{"id":"3","nfcNo":"N1","otherTareWeight":"12.34567"}})"));
    EXPECT_TRUE(st::GetBookingByNfcNo(ctx, r));
    // The card number is sent both as nfcNo and as code, and the arrival weighbridge as
    // loadometerNo/loadometerName.
    EXPECT_EQ(office.last().body, Json(R"({"nfcNo":"N1","code":"N1","carNo":"","loadometerNo":"G1",
                                           "loadometerName":"大门","deviceIp":""})"));
    EXPECT_EQ(Std(r.id()), "3");
    // "12.34567" is rounded to three decimals, and a weight the answer lacks reads "0".
    EXPECT_EQ(Std(r.otherTareWeight()), "12.346");
    EXPECT_EQ(Std(r.otherGrossWeight()), "0");
}

TEST_F(GateCall, InFactoryAccessLogAsksForOpenEntriesNewestFirst)
{
    TMeterAccessLog r;
    r.carNo() = QStringLiteral("苏A1");
    r.accessArriveLoadometerNo() = QStringLiteral("G1");
    office.answer(Json(R"({"code":0,"data":{"list":[{"id":"41","accessFlag":"1","trafficType":"2"}]}})"));
    EXPECT_TRUE(st::GetInFactoryAccessLog(ctx, r));
    // Asks for entries with accessFlag "1", and pageSort "0" gives newest first. The record takes
    // the first entry in the list.
    EXPECT_EQ(office.last().body, Json(R"({"pageNum":1,"pageSize":50,"carNo":"苏A1","accessFlag":"1",
                                           "accessArriveLoadometerNo":"G1","pageSort":"0"})"));
    EXPECT_EQ(Std(r.id()), "41");
    EXPECT_TRUE(r.trafficType().isEmpty()) << "the gate checks read the traffic type, the reader does not";
}

// --- gate checks and entries ---------------------------------------------------

TEST_F(GateCall, ArrivalCheckSendsTheGateAndCopiesTheVisit)
{
    TMeterAccessLog r;
    r.carNo() = QStringLiteral("苏A1");
    r.accessArriveLoadometerNo() = QStringLiteral("G1");
    r.accessArriveLoadometerName() = QStringLiteral("大门");
    r.accessArriveDeviceIp() = QStringLiteral("10.0.0.41");
    // The code here is the string "0", which still counts as success.
    office.answer(Json(R"({"code":"0","data":{"carDriver":" 李四 ","trafficType":"2","idMeterBookingCar":"B7",
                           "accessRemark":"not copied"}})"));
    EXPECT_TRUE(st::CheckAccessArrival(ctx, r));
    EXPECT_EQ(Std(office.last().path), "api/sys/meter/getMeterAccessLogByCanNoArrive");
    EXPECT_EQ(office.last().body, Json(R"({"carNo":"苏A1","accessArriveLoadometerNo":"G1",
        "accessArriveLoadometerName":"大门","accessArriveDeviceIp":"10.0.0.41","doorLoadometer":"1","doorInside":"0"})"));
    EXPECT_EQ(Std(r.carDriver()), "李四");
    EXPECT_EQ(Std(r.trafficType()), "2");
    EXPECT_EQ(Std(r.idMeterBookingCar()), "B7");
    // Only some answer fields are copied; accessRemark is not one of them.
    EXPECT_TRUE(r.accessRemark().isEmpty());
}

TEST_F(GateCall, LeaveCheckMarksTheVehicleFreeToLeave)
{
    TMeterAccessLog r;
    r.carNo() = QStringLiteral("苏A1");
    r.accessFlag() = QStringLiteral("1");
    office.answer(Json(R"({"code":0,"data":{"carCompany":"某公司","nfcNo":"not copied"}})"));
    EXPECT_TRUE(st::CheckAccessLeave(ctx, r));
    EXPECT_EQ(office.last().body, Json(R"({"carNo":"苏A1","accessLeaveLoadometerNo":"","accessLeaveLoadometerName":"",
                                           "accessLeaveDeviceIp":"","doorLoadometer":"1","doorInside":"0"})"));
    // A successful leave check sets accessFlag from "1" to "2".
    EXPECT_EQ(Std(r.accessFlag()), "2");
    EXPECT_EQ(Std(r.carCompany()), "某公司");
    EXPECT_TRUE(r.nfcNo().isEmpty());
}

TEST_F(GateCall, EntrySendsOptionalMembersOnlyWhenSetAndKeepsTheNewId)
{
    TMeterAccessLog r;
    r.carNo() = QStringLiteral("苏A1");
    r.carType() = QStringLiteral("1");
    r.accessFlag() = QStringLiteral("1");
    r.carDriver() = QStringLiteral("李四");
    r.trafficType() = QStringLiteral("2");
    r.externalCode() = QStringLiteral("WB-1");
    office.answer(Json(R"({"code":0,"data":{"id":1900000000000000002}})"));
    EXPECT_TRUE(st::EnterFactory(ctx, r));
    EXPECT_EQ(Std(office.last().path), "api/sys/meter/enterFactory");
    // Every fixed member is sent, empty when unset. trafficType and externalCode appear only
    // because they are set.
    EXPECT_EQ(office.last().body,
              Json(R"({"carType":"1","carNo":"苏A1","carColour":"","carImage":"","carDriver":"李四","accessFlag":"1",
                       "accessArriveFlag":"","accessArriveImage":"","accessArriveLoadometerNo":"",
                       "accessArriveLoadometerName":"","accessArriveDeviceIp":"","trafficType":"2",
                       "externalCode":"WB-1","doorLoadometer":"1","doorInside":"0"})"));
    // The new id keeps all its digits.
    EXPECT_EQ(Std(r.id()), "1900000000000000002");
}

struct BookedEntryCase {
    const char *label;
    // Value for config meterBookingCarNfcNo, which setConfig needs to exist.
    const char *nfcSwitch;
    const char *booking;
    const char *path;
};

class BookedEntry : public GateCall, public ::testing::WithParamInterface<BookedEntryCase> { };

TEST_P(BookedEntry, GoesThroughTheBookingOnlyWhenSwitchedOnAndBooked)
{
    office.setConfig("meterBookingCarNfcNo", GetParam().nfcSwitch);
    TMeterAccessLog r;
    r.carNo() = QStringLiteral("苏A1");
    r.nfcNo() = QStringLiteral("N1");
    // A blank booking id, as in the NotBooked case, counts as no booking.
    r.idMeterBookingCar() = QString::fromUtf8(GetParam().booking);
    r.accessArriveImage() = QStringLiteral("img");
    r.accessArriveLoadometerNo() = QStringLiteral("G1");
    r.accessArriveLoadometerName() = QStringLiteral("大门");
    EXPECT_TRUE(st::EnterFactory(ctx, r));
    EXPECT_EQ(Std(office.last().path), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Table, BookedEntry,
                         ::testing::Values(BookedEntryCase{"Booked", "1", "B7", "api/sys/meter/enteringFactory"},
                                           BookedEntryCase{"SwitchOff", "0", "B7", "api/sys/meter/enterFactory"},
                                           BookedEntryCase{"NotBooked", "1", " ", "api/sys/meter/enterFactory"}),
                         [](const ::testing::TestParamInfo<BookedEntryCase> &info) {
                             return std::string(info.param.label);
                         });

TEST_F(GateCall, BookedEntrySendsTheBookingAndPassesItsOutcomeOn)
{
    office.setConfig("meterBookingCarNfcNo", "1");
    TMeterAccessLog r;
    r.carNo() = QStringLiteral("苏A1");
    r.nfcNo() = QStringLiteral("N1");
    r.idMeterBookingCar() = QStringLiteral("B7");
    r.accessArriveImage() = QStringLiteral("img");
    r.accessArriveLoadometerNo() = QStringLiteral("G1");
    r.accessArriveLoadometerName() = QStringLiteral("大门");
    office.answer(Json(R"({"code":20,"msg":"预约已过期"})"));
    EXPECT_FALSE(st::EnterFactory(ctx, r));
    // The booked entry sends the booking id as id and the arrival image as loadometerImage.
    EXPECT_EQ(office.last().body, Json(R"({"id":"B7","carNo":"苏A1","nfcNo":"N1","loadometerNo":"G1",
                                           "loadometerName":"大门","loadometerImage":"img"})"));
    // A refusing answer makes EnterFactory return false, and its code and message are copied into
    // the record.
    EXPECT_EQ(r.resultCode, 20);
    EXPECT_EQ(Std(r.resultMessage), "预约已过期");
}

TEST_F(GateCall, ExitSendsThePasswordMarkOnlyWhenConfirmed)
{
    TMeterAccessLog r;
    r.id() = QStringLiteral("41");
    r.carNo() = QStringLiteral("苏A1");
    r.passwordFlag() = QStringLiteral("1");
    r.accessLeaveNote() = QStringLiteral("备注");
    EXPECT_TRUE(st::LeaveFactory(ctx, r));
    EXPECT_EQ(Std(office.last().path), "api/sys/meter/leaveFactory");
    // Unset members go out as empty strings, and passwordFlag "1" is included.
    EXPECT_EQ(office.last().body,
              Json(R"({"id":"41","carType":"","carNo":"苏A1","carColour":"","carImage":"","accessFlag":"",
                       "accessLeaveFlag":"","accessLeaveImage":"","accessLeaveLoadometerNo":"",
                       "accessLeaveLoadometerName":"","accessLeaveDeviceIp":"","accessLeaveNote":"备注",
                       "doorLoadometer":"1","doorInside":"0","trafficType":"","passwordFlag":"1"})"));
    r.passwordFlag() = QStringLiteral("0");
    EXPECT_TRUE(st::LeaveFactory(ctx, r));
    // With passwordFlag "0" the member is left out entirely.
    EXPECT_FALSE(office.last().body.contains("passwordFlag"));
}

TEST_F(GateCall, TimeLimitHandsTheBackOfficesTextOn)
{
    TMeterAccessLog r;
    r.carNo() = QStringLiteral("苏A1");
    r.timeLimitType() = QStringLiteral("2");
    r.accessLeaveLoadometerNo() = QStringLiteral("G2");
    office.answer(Json(R"({"code":0,"msg":" 剩余30分钟 "})"));
    EXPECT_TRUE(st::GetCarTimeLimit(ctx, r));
    // The plate is sent as both code and carNo, and timeLimitType as type.
    EXPECT_EQ(office.last().body, Json(R"({"code":"苏A1","carNo":"苏A1","type":"2","loadometerNo":"G2",
                                           "loadometerName":"","deviceIp":""})"));
    // The answer's msg, trimmed, becomes resultMessage on success.
    EXPECT_EQ(Std(r.resultMessage), "剩余30分钟");
    EXPECT_EQ(r.resultCode, 0);
}

} // namespace
