/*
 * Tests lane admission at two levels. The first is the decision itself: DecideAdmission,
 * AdmissionType and SafePlate, driven by tables of facts plus a waybill record. The second is
 * whole lanes from LaneFixture, whose Arrive and EnterPlate query a scripted back office and drive
 * fake devices. Canned JSON answers, built by Found and Refusal, are keyed by path suffix. The
 * tests then check the order and bodies of requests, the device calls recorded as strings, the
 * memo lines and the lane model. Reentrant fakes let a second plate arrive during a request, or a
 * weighing finish while the plate keyboard is open.
 */
#include "LaneFixture.h"

#include "lanes/LaneAdmission.h"

#include <nlohmann/json.hpp>

using nlohmann::json;
using st::AdmissionFacts;
using st::AdmissionVerdict;
using st::LaneStatus;
using st::Side;

namespace {

// Serialises with dump(), giving compact one-line JSON text, the form every canned answer takes.
QString Text(const json &j)
{
    return QString::fromStdString(j.dump());
}

// A success answer: code 0 with the record under data. The decision table also treats code 0 as a
// found record.
QString Found(const json &data)
{
    return Text({{"code", 0}, {"msg", "ok"}, {"data", data}});
}

// An answer with a non-zero code and no data. In these tests code 1 means no open record and 100
// means no waybill.
QString Refusal(int code, const char *msg)
{
    return Text({{"code", code}, {"msg", msg}});
}

// What the transport answers when the back office could not be reached.
const QString kOffline = QStringLiteral(R"({"code":-1,"msg":"连接超时","_COMMON_CODE_":"-1"})");

// Path suffixes of the back-office calls, matched with endsWith. kLeave is the open-record query,
// which the lane sends first.
const char *const kLeave = "getMeterWeightByArrive";
// The admission query. It is sent only when the open-record query found nothing, and it carries
// the weighbridge type.
const char *const kArrive = "getMeterWeightByCarNo";
// The alarm log. The tests expect it after refusals that carry an alarm direction, and not after a
// standard-bridge admission.
const char *const kAlarm = "saveIotDeviceAlarmLog";
// Waybill detail lookup, made for an open record whose trackingNumber names a waybill. That number
// is sent as the id.
const char *const kWayCar = "getMeterWayCar";

// Test strings are UTF-8 literals. S turns them into QString so they compare equal to the lane's
// text.
QString S(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// ---- the decision table ----------------------------------------------------------

TEST(AdmissionDecisionTest, AnswersAndRulesDecideTheVerdict)
{
    // Open rows put the code into the open-record answer. Arrival rows set openCode 1 (no open
    // record) and put the code into the admission answer.
    enum Stage { Open, Arrival };
    // Waybill fields the verdict reads, where empty means absent. Rows fill them by position, so
    // {"2", "", "YD7"} sets tFlag and trackingNumber and leaves arriveType empty.
    struct Record {
        const char *tFlag = "";
        const char *arriveType = "";
        const char *trackingNumber = "";
        const char *externalFlag = "";
        const char *externalType = "";
    };
    // One row: facts in, expected verdict kind, text and alarm direction out. lane, backOfficeText
    // and message have defaults, so most rows leave them off.
    struct Case {
        const char *name;
        Stage stage;
        int code;        // the open-record code, or the admission code at Stage Arrival
        // Which camera role reported the plate. The rows use 2 for an entry camera, 3 for an exit
        // camera and 1 otherwise.
        int useCode;
        // The weighbridge type. The rows name 1 sales, 2 purchase and 3 transfer. Type 4 is the
        // standard bridge, which skips the type check and admits without a waybill.
        int bridgeType;
        // With limit off, most refusals turn into an admission or a further query, as the "without
        // limit" rows show. A tFlag with no weighing left still refuses.
        bool limit;
        Record record;
        AdmissionVerdict::Kind kind;
        const char *text;
        const char *alarm;
        int lane = 0;
        // When set, a non-blank back-office message replaces the built-in no-waybill text. A blank
        // one, like the single space, keeps the built-in text.
        bool backOfficeText = false;
        // Refusal texts that append the back office's reason end with this default, as in the open
        // code 100 rows.
        const char *message = "原因";
    };
    // Example: "entry camera, first weight taken" has open code 0 and tFlag 2, so an open record
    // exists. The entry camera then refuses, quoting the record's first weight 12.5, its time and
    // waybill number YD7. The next row has no number, and its text loses that tail.
    const Case cases[] = {
        {"found admits", Open, 0, 1, 1, true, {"1", "11销售发货"}, AdmissionVerdict::Admit, "", ""},
        {"entry camera, first weight taken", Open, 0, 2, 4, true, {"2", "", "YD7"}, AdmissionVerdict::Refuse,
         "粤A1已有进厂记录,不能再次进场！一次重12.5 过磅时间2025-03-05 09:00:00 车运单号YD7", "进"},
        {"entry camera, no waybill number", Open, 0, 2, 4, true, {"2"}, AdmissionVerdict::Refuse,
         "粤A1已有进厂记录,不能再次进场！一次重12.5 过磅时间2025-03-05 09:00:00", "进"},
        {"entry camera, theoretical exit", Open, 0, 2, 4, true, {"4"}, AdmissionVerdict::Refuse,
         "粤A1已有进厂记录,不能再次进场！(没有离场记录) 理论净重为20.1 过磅时间2025-03-05 10:00:00", "进"},
        {"entry camera, other tFlag goes on", Open, 0, 2, 4, true, {"1"}, AdmissionVerdict::Admit, "", ""},
        {"entry camera without limit", Open, 0, 2, 4, false, {"2"}, AdmissionVerdict::Admit, "", ""},
        {"found, type mismatch", Open, 0, 1, 1, true, {"2", "13采购收货"}, AdmissionVerdict::Refuse,
         "该地磅类型为销售计量 与当前不一致(13采购收货)", ""},
        {"found, type mismatch without limit", Open, 0, 1, 1, false, {"2", "13采购收货"}, AdmissionVerdict::Admit,
         "", ""},
        {"found, standard bridge checks no type", Open, 0, 1, 4, true, {"2", "13采购收货"},
         AdmissionVerdict::Admit, "", ""},
        {"found, tFlag without a weighing", Open, 0, 1, 4, false, {"5"}, AdmissionVerdict::Refuse,
         "没有待称重的过磅记录(状态5)，不能过磅", ""},
        {"open code 100", Open, 100, 1, 1, true, {}, AdmissionVerdict::Refuse, "无法出厂过磅！原因", ""},
        {"open code 100, entry camera", Open, 100, 2, 1, true, {}, AdmissionVerdict::Refuse,
         "无法出厂过磅！原因已有进厂记录且未出厂，无法再次进厂过磅！原因", ""},
        {"open code 100 without limit", Open, 100, 2, 1, false, {}, AdmissionVerdict::AskArrival, "", ""},
        {"exit camera, no open record", Open, 1, 3, 1, true, {}, AdmissionVerdict::Refuse,
         "没有进场记录！无需出厂,不能过磅原因", "出"},
        {"exit camera without limit", Open, 1, 3, 1, false, {}, AdmissionVerdict::AskArrival, "", ""},
        {"no open record asks for admission", Open, 1, 1, 1, true, {}, AdmissionVerdict::AskArrival, "", ""},
        {"open query unreachable", Open, -1, 1, 1, true, {}, AdmissionVerdict::NetworkFailure, "", ""},
        {"admission refused", Arrival, 500, 1, 1, true, {}, AdmissionVerdict::Refuse, "查询运单信息失败！原因", ""},
        {"admission unreachable", Arrival, -1, 1, 1, true, {}, AdmissionVerdict::Refuse, "查询运单信息失败！原因",
         ""},
        {"admission unreachable without limit", Arrival, -1, 1, 1, false, {}, AdmissionVerdict::Admit, "", ""},
        {"admission, type mismatch", Arrival, 0, 1, 2, true, {"0", "11销售发货"}, AdmissionVerdict::Refuse,
         "该地磅类型为采购计量 与当前不一致(11销售发货)", ""},
        {"admission, foreign waybill keeps its type", Arrival, 0, 1, 2, true, {"0", "11销售发货", "", "1", "erp"},
         AdmissionVerdict::Admit, "", ""},
        {"admission, own waybill is checked", Arrival, 0, 1, 2, true, {"0", "11销售发货", "", "1", "common"},
         AdmissionVerdict::Refuse, "该地磅类型为采购计量 与当前不一致(11销售发货)", ""},
        {"admission, transfer type accepted", Arrival, 0, 1, 3, true, {"0", "17厂内调拨"}, AdmissionVerdict::Admit,
         "", ""},
        {"no waybill, sales", Arrival, 100, 1, 1, true, {}, AdmissionVerdict::Refuse, "没有【销售运单】，无法进厂过磅！",
         "进"},
        {"no waybill, purchase", Arrival, 100, 1, 2, true, {}, AdmissionVerdict::Refuse,
         "没有【采购运单】，无法进厂过磅！", "进"},
        {"no waybill, transfer", Arrival, 100, 1, 3, true, {}, AdmissionVerdict::Refuse,
         "没有【调拨运单】，无法进厂过磅！", "进"},
        {"no waybill, transfer on Lane B", Arrival, 100, 1, 3, true, {}, AdmissionVerdict::Refuse,
         "没有运单无法，进厂过磅！", "进", 1},
        {"no waybill, no type", Arrival, 100, 1, 0, true, {}, AdmissionVerdict::Refuse, "没有运单无法，进厂过磅！",
         "进"},
        {"no waybill, back office explains", Arrival, 100, 1, 1, true, {}, AdmissionVerdict::Refuse, "请先开单", "进",
         0, true, "请先开单"},
        {"no waybill, back office says nothing", Arrival, 100, 1, 1, true, {}, AdmissionVerdict::Refuse,
         "没有【销售运单】，无法进厂过磅！", "进", 0, true, " "},
        {"no waybill without limit", Arrival, 100, 1, 1, false, {}, AdmissionVerdict::Admit, "", ""},
        {"no waybill, standard bridge", Arrival, 100, 1, 4, true, {}, AdmissionVerdict::Admit, "", ""},
        {"waybill with a finished tFlag", Arrival, 0, 1, 4, true, {"6"}, AdmissionVerdict::Refuse,
         "没有待称重的过磅记录(状态6)，不能过磅", ""},
    };
    for (const Case &c : cases) {
        // A fresh record per row, so no field set by one case leaks into the next.
        st::TPWBaseWeight r;
        r.tFlag() = S(c.record.tFlag);
        r.arriveType() = S(c.record.arriveType);
        r.trackingNumber() = S(c.record.trackingNumber);
        r.externalFlag() = S(c.record.externalFlag);
        r.externalType() = S(c.record.externalType);
        // Every row shares these weights and times, so texts that quote the first weight, the
        // theoretical net weight 20.1 or the times compare against fixed values.
        r.arriveWeighAmount() = QStringLiteral("12.5");
        r.arriveWeighTime() = QStringLiteral("2025-03-05 09:00:00");
        r.realQuantity() = QStringLiteral("20.1");
        r.leaveWeighTime() = QStringLiteral("2025-03-05 10:00:00");
        // Only the fields a row varies are set. The plate is fixed, so refusal texts that name it
        // begin the same way.
        AdmissionFacts f;
        f.laneIndex = c.lane;
        f.useCode = c.useCode;
        f.bridgeType = c.bridgeType;
        f.limit = c.limit;
        f.backOfficeText = c.backOfficeText;
        f.plate = QStringLiteral("粤A1");
        if (c.stage == Open) {
            f.openCode = c.code;
            f.openMessage = S(c.message);
        } else {
            // openCode 1 means no open record, the only state in which the lane asks the admission
            // query.
            f.openCode = 1;
            f.arrivalAsked = true;
            f.arrivalCode = c.code;
            f.arrivalMessage = S(c.message);
        }
        // Each expectation carries the row name, so a failure points at its row.
        const AdmissionVerdict v = st::DecideAdmission(f, r);
        EXPECT_EQ(v.kind, c.kind) << c.name;
        EXPECT_EQ(v.text, S(c.text)) << c.name;
        EXPECT_EQ(v.alarmDirection, S(c.alarm)) << c.name;
    }
}

TEST(AdmissionDecisionTest, StandardBridgeAdmitsWithoutWaybillAndOthersDoNot)
{
    // Facts for an admission answer of 100 (no waybill) after no open record, with the limit on
    // and an empty record.
    AdmissionFacts f;
    f.openCode = 1;
    f.arrivalAsked = true;
    f.arrivalCode = 100;
    f.limit = true;
    st::TPWBaseWeight r;
    // A standard bridge admits and marks the verdict with standardDefaults. The lane test shows it
    // then fills in the standard table code and flag 0.
    f.bridgeType = 4;
    AdmissionVerdict v = st::DecideAdmission(f, r);
    EXPECT_TRUE(v.standardDefaults);
    EXPECT_EQ(v.kind, AdmissionVerdict::Admit);
    // Without the limit a sales bridge admits too, but not as a standard weighing.
    f.bridgeType = 1;
    f.limit = false;
    v = st::DecideAdmission(f, r);
    EXPECT_EQ(v.kind, AdmissionVerdict::Admit);
    EXPECT_FALSE(v.standardDefaults);
}

TEST(AdmissionDecisionTest, RetryCodeIsTheDecidingAnswer)
{
    AdmissionFacts f;
    f.limit = true;
    f.bridgeType = 1;
    f.useCode = 3;
    // An exit camera (useCode 3) with no open record refuses under the limit, and the code passed
    // on is the open query's 7.
    f.openCode = 7;
    st::TPWBaseWeight r;
    EXPECT_EQ(st::DecideAdmission(f, r).code, 7); // no open record on an exit camera
    f.useCode = 1;
    f.arrivalAsked = true;
    f.arrivalCode = 100;
    EXPECT_EQ(st::DecideAdmission(f, r).code, 100);
    // A type mismatch will not change by asking again.
    f.arrivalCode = 0;
    r.arriveType() = QStringLiteral("13采购收货");
    EXPECT_EQ(st::DecideAdmission(f, r).code, 0);
}

TEST(AdmissionDecisionTest, OnlyLaneBLogsTheMissingExitAtOnce)
{
    AdmissionFacts f;
    f.limit = true;
    f.useCode = 2;
    f.openCode = 0;
    st::TPWBaseWeight r;
    // tFlag 4 on an open record seen by an entry camera gives the theoretical-exit refusal. Only
    // laneIndex 1 asks for it to be logged at once.
    r.tFlag() = QStringLiteral("4");
    EXPECT_FALSE(st::DecideAdmission(f, r).logAtOnce);
    f.laneIndex = 1;
    EXPECT_TRUE(st::DecideAdmission(f, r).logAtOnce);
}

TEST(AdmissionDecisionTest, WeighbridgeTypeSentWithTheQuery)
{
    // Types 1 and 3 pass through. Type 4 and an unknown 9 are sent as 0, the type the
    // standard-bridge lane test sees in its request.
    EXPECT_EQ(st::AdmissionType(1), 1);
    EXPECT_EQ(st::AdmissionType(3), 3);
    EXPECT_EQ(st::AdmissionType(4), 0);
    EXPECT_EQ(st::AdmissionType(9), 0);
}

TEST(AdmissionSafePlateTest, DropsWhatBreaksFilesAndLogLines)
{
    // Raw plate in, expected plate out. Whitespace, tab, DEL, U+2028 and the characters [ ] = are
    // dropped, so a plate made only of them becomes empty. "\x7f" "2" is split so the hex escape
    // does not swallow the 2.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"粤A12345", "粤A12345"},
        {" 粤A12345\r\n", "粤A12345"},
        {"粤A1\n[CAMERA]\nCarStatus=1", "粤A1CAMERACarStatus1"},
        {"粤A\t1\x7f" "2", "粤A12"},
        {"粤A\u2028" "3", "粤A3"},
        {"\r\n[]=", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(st::SafePlate(S(c.in)), S(c.out)) << c.in;
}

// ---- the lane ----------------------------------------------------------------------

class AdmissionLaneTest : public LaneFixture {
protected:
    AdmissionLaneTest()
    {
        // The name and number appear in the occupied-lane texts. Lane A's texts use the name; Lane
        // B's queue text uses the number.
        backOffice.office.archive.loadometerName() = QStringLiteral("一号磅");
        backOffice.office.archive.loadometerNo() = QStringLiteral("LD01");
        // tMark is the bridge type the lanes send. 1 gives type 1 in the admission request, and
        // the standard-bridge test sets it to 4.
        backOffice.office.archive.tMark() = QStringLiteral("1");
        // With commPort 0, EnterPlate asks for no password. The password test sets it to 1.
        backOffice.office.archive.commPort() = QStringLiteral("0");
        // Code 1 on every camera makes each a plain reporting camera. The use-code test shows 2
        // and 3 mark entry and exit cameras.
        for (const char *k : {"aLeftEnabled", "aRightEnabled", "bLeftEnabled", "bRightEnabled"})
            settings.setValue(QLatin1String(k), QStringLiteral("1"));
        // The retry interval in milliseconds that the refusal test expects on the retry timer.
        settings.setValue(QStringLiteral("aInterval"), QStringLiteral("3000"));
        // The run id becomes the start of the alarm's externalCode, giving RUN1-carWeight-plate.
        A().model().recognised.visitUuid = QStringLiteral("RUN1");
    }

    // Code 1 is the "no open record" answer, so the lane goes on to the admission query.
    void noOpenRecord() { backOffice.on(QLatin1String(kLeave), {Refusal(1, "无一次重")}); }
    void waybill(const json &data) { backOffice.on(QLatin1String(kArrive), {Found(data)}); }
    // Code 100 is the "no waybill" answer. msg lets a test supply the back office's own reason.
    void noWaybill(const char *msg = "没有运单") { backOffice.on(QLatin1String(kArrive), {Refusal(100, msg)}); }

    // A camera report for plate on side. The image path comes back on the model as plateImage.
    static st::Arrival report(const QString &plate, Side side = Side::Left)
    {
        st::Arrival a;
        a.plate = plate;
        a.colour = QStringLiteral("蓝色");
        a.camera = side;
        a.image = QStringLiteral("Log/pic/a.jpg");
        return a;
    }
    // Returns the first request whose path ends with suffix, in the order sent, or null when there
    // is none.
    const FakeBackOffice::Request *request(const char *suffix) const
    {
        for (const auto &r : backOffice.office.requests)
            if (r.path.endsWith(QLatin1String(suffix)))
                return &r;
        return nullptr;
    }
    // A member of the first request to `suffix`; null when there is none.
    json field(const char *suffix, const char *key) const
    {
        const FakeBackOffice::Request *r = request(suffix);
        if (!r || !r->body.is_object() || !r->body.contains(key))
            return json();
        return r->body.at(key);
    }
    // Counts requests to suffix, for tests that need a call to be absent or to happen once.
    int count(const char *suffix) const
    {
        int n = 0;
        for (const auto &r : backOffice.office.requests)
            n += r.path.endsWith(QLatin1String(suffix)) ? 1 : 0;
        return n;
    }
    // Device calls are recorded as colon-separated strings such as gate:21 or voice:text. A call
    // must match one of them exactly.
    bool called(const QString &call) const { return devices.calls.contains(call); }
};

TEST_F(AdmissionLaneTest, WaybillAdmitsTheTruckFromTheCamera)
{
    noOpenRecord();
    waybill({{"carNo", "粤A12345"}, {"tFlag", "1"}, {"arriveType", "11销售发货"}, {"driver", "张三"},
             {"driverId", "4401"}, {"trackingNumber", ""}, {"note", "备注"}});
    // Left camera on Lane A with no open record and a waybill: the lane admits for the first
    // weighing and points the far board to the right.
    A().Arrive(report(QStringLiteral("粤A12345")));

    const st::LaneModel &m = A().model();
    EXPECT_EQ(m.admittedPlate, QStringLiteral("粤A12345"));
    EXPECT_EQ(m.status, LaneStatus::FirstWeighing);
    EXPECT_EQ(m.plateCamera, Side::Left);
    EXPECT_EQ(m.farBoard, Side::Right);
    EXPECT_EQ(m.plateImage, QStringLiteral("Log/pic/a.jpg"));
    EXPECT_EQ(m.record.tableCode, QStringLiteral("11销售发货"));
    EXPECT_EQ(m.record.idcardName, QStringLiteral("张三"));
    EXPECT_EQ(m.record.idcard, QStringLiteral("4401"));
    // The driver text joins the waybill's driver name and driverId with a fixed label between
    // them.
    EXPECT_EQ(m.driverText, QStringLiteral("张三证件号4401"));

    // The open record first, then the admission with the weighbridge type.
    const QStringList paths = backOffice.paths();
    ASSERT_EQ(paths.size(), 2);
    EXPECT_TRUE(paths[0].endsWith(QLatin1String(kLeave)));
    EXPECT_TRUE(paths[1].endsWith(QLatin1String(kArrive)));
    // The open-record query carries the reporting camera's deviceIp. The admission query carries
    // the bridge type and the plate.
    EXPECT_EQ(field(kLeave, "deviceIp"), "127.0.0.21");
    EXPECT_EQ(field(kArrive, "type"), 1);
    EXPECT_EQ(field(kArrive, "carNo"), "粤A12345");

    // Calls expected on camera 21, Lane A's left camera: barrier up, three display lines, a spoken
    // prompt, the handoff, and the station voice.
    for (const char *call : {"gate:21", "show:21:98:3:2025-03-05", "show:21:98:1:粤A12345", "show:21:98:2:",
                             "say:21:粤A12345请上磅", "handoff:21:1", "voice:粤A12345请上磅称重！"})
        EXPECT_TRUE(called(S(call))) << call;
    EXPECT_TRUE(memoHas(QStringLiteral("车号:粤A12345请上地磅 【触发成功】进厂过磅 备注")));
}

TEST_F(AdmissionLaneTest, OpenRecordAdmitsTheSecondWeighingWithWaybillDetails)
{
    backOffice.on(QLatin1String(kLeave),
                  {Found({{"carNo", "粤A12345"}, {"id", "77"}, {"tFlag", "2"}, {"arriveType", "11销售发货"},
                          {"arriveWeighAmount", "12.5"}, {"trackingNumber", "W9"}, {"externalType", "common"},
                          {"externalTable", "meter_way_car"}, {"driver", "李四"}, {"note", "急"}})});
    backOffice.on(QLatin1String(kWayCar), {Found({{"id", "W9"}, {"partnerName", "某公司"}, {"allGoodsName", "煤"}})});
    // Lane B, right camera. The open record with tFlag 2 makes this the second weighing. Its
    // trackingNumber W9 triggers the waybill lookup, whose partner and goods names end the memo
    // line.
    B().Arrive(report(QStringLiteral("粤A12345"), Side::Right));

    const st::LaneModel &m = B().model();
    EXPECT_EQ(m.status, LaneStatus::SecondWeighing);
    EXPECT_EQ(m.record.firstWeight, QStringLiteral("12.5"));
    EXPECT_EQ(m.farBoard, Side::None); // Lane B has no boards
    EXPECT_EQ(count(kArrive), 0);      // an open record needs no admission query
    ASSERT_NE(request(kWayCar), nullptr);
    EXPECT_EQ(field(kWayCar, "id"), "W9");
    EXPECT_TRUE(called(QStringLiteral("voice:粤A12345运单下载成功，请上磅称重！")));
    // Lane B's right camera is 32. Its handoff ends in 2 here, where the first-weighing test's
    // ends in 1.
    EXPECT_TRUE(called(QStringLiteral("handoff:32:2")));
    EXPECT_TRUE(memoHas(QStringLiteral(
        "车号:粤A12345请上B地磅 【触发成功】出厂过磅 运单号W9 李四(11销售发货)) 一次重12.5吨 急 某公司 煤")));
}

TEST_F(AdmissionLaneTest, StandardBridgeAdmitsWithoutWaybill)
{
    // tMark 4 makes a standard bridge. The admission asks type 0, and no waybill still admits with
    // the standard table code, flag 0 and no alarm.
    backOffice.office.archive.tMark() = QStringLiteral("4");
    settings.setValue(QStringLiteral("aLimit"), QStringLiteral("1"));
    noOpenRecord();
    noWaybill();
    A().Arrive(report(QStringLiteral("粤A5")));
    EXPECT_EQ(field(kArrive, "type"), 0);
    EXPECT_EQ(A().model().admittedPlate, QStringLiteral("粤A5"));
    EXPECT_EQ(A().model().record.tableCode, QStringLiteral("01标准计量"));
    EXPECT_EQ(A().model().record.flag, QStringLiteral("0"));
    EXPECT_EQ(count(kAlarm), 0);
}

TEST_F(AdmissionLaneTest, BackOfficePlateIsTakenAndMadeSafe)
{
    // The back office's carNo wins over the camera's plate once SafePlate drops the newline. On
    // Lane B, a different carNo replaces both the admitted and the recognised plate.
    A().model().recognised.plate = QStringLiteral("粤A12345");
    noOpenRecord();
    waybill({{"carNo", "粤A1234\n5"}, {"tFlag", "0"}});
    A().Arrive(report(QStringLiteral("粤A12345")));
    EXPECT_EQ(A().model().admittedPlate, QStringLiteral("粤A12345"));

    st::Lane &b = B();
    b.model().recognised.plate = QStringLiteral("粤B1");
    backOffice.on(QLatin1String(kArrive), {Found({{"carNo", "粤B001"}, {"tFlag", "0"}})});
    b.Arrive(report(QStringLiteral("粤B1")));
    EXPECT_EQ(b.model().admittedPlate, QStringLiteral("粤B001"));
    EXPECT_EQ(b.model().recognised.plate, QStringLiteral("粤B001"));
}

TEST_F(AdmissionLaneTest, UnsafePlateNeverReachesBackOfficeOrLogs)
{
    noOpenRecord();
    noWaybill();
    settings.setValue(QStringLiteral("aLimit"), QStringLiteral("1"));
    // SafePlate runs before any request, so the query sees the plate without brackets, equals sign
    // or line ends. No memo line keeps them either.
    A().Arrive(report(QStringLiteral("粤A1[2]=3\r\n")));
    ASSERT_NE(request(kLeave), nullptr);
    EXPECT_EQ(field(kLeave, "carNo"), "粤A123");
    for (const QString &line : messages.lines())
        EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('[')) ||
                     line.contains(QLatin1Char('=')))
            << line.toStdString();
    EXPECT_EQ(A().model().likePlate, QStringLiteral("粤A123"));

    // A plate that cleans to nothing sends no request at all.
    backOffice.office.requests.clear();
    A().Arrive(report(QStringLiteral("\r\n[]=")));
    EXPECT_TRUE(backOffice.office.requests.empty());
}

TEST_F(AdmissionLaneTest, OccupiedLaneTurnsAwayOtherTrucks)
{
    // A second plate arrives at a lane that is admitted or has weight on it. An admitted lane
    // gives the queue text. A weight of 0.3 and a weight of 15 each give their own text, and on
    // Lane B the weight texts name the second bridge.
    struct Case {
        int lane;
        bool admitted;
        const char *weight;
        const char *text;
    } cases[] = {
        {0, true, "0", "一号磅 地磅上有车,请稍等排队中 粤B2"},
        {0, false, "0.3", "一号磅 地磅重量不为0,无法抬杆,请检查地磅电子仪表 粤B2"},
        {0, false, "15", "一号磅 地磅重量不为0,无法抬杆,请检查地磅是否有车 粤B2"},
        {1, true, "15", "LD01地磅上有车,请稍等排队中粤B2"},
        {1, false, "0.3", "一号磅 地磅2重量不为0,无法抬杆,请检查地磅电子仪表 粤B2"},
        {1, false, "15", "一号磅 地磅2重量不为0,无法抬杆,请检查地磅是否有车 粤B2"},
    };
    for (const Case &c : cases) {
        st::Lane &lane = lanes.lane(c.lane);
        // Reset per row, so one row's admission cannot carry into the next.
        lane.model() = st::LaneModel{};
        if (c.admitted)
            admit(lane, QStringLiteral("粤A1"), LaneStatus::SecondWeighing);
        weigh(c.lane, QLatin1String(c.weight));
        // Cleared after the setup, so only the reaction to the second plate is checked.
        devices.calls.clear();
        backOffice.office.requests.clear();
        lane.Arrive(report(QStringLiteral("粤B2"), Side::Right));
        const QString text = S(c.text);
        const int cam = lane.cameraNumber(Side::Right);
        EXPECT_TRUE(called(QStringLiteral("show:%1:98:2:").arg(cam) + text)) << c.text;
        EXPECT_TRUE(called(QStringLiteral("say:%1:").arg(cam) + text)) << c.text;
        EXPECT_TRUE(called(QStringLiteral("voice:") + text)) << c.text;
        EXPECT_TRUE(memoHas(text)) << c.text;
        // No row queries the back office or lifts the barrier, and each lane keeps whatever it
        // held before.
        EXPECT_TRUE(backOffice.office.requests.empty()) << c.text;
        EXPECT_FALSE(called(QStringLiteral("gate:%1").arg(cam))) << c.text;
        EXPECT_EQ(lane.model().admittedPlate, c.admitted ? QStringLiteral("粤A1") : QString()) << c.text;
        EXPECT_EQ(lane.model().status, c.admitted ? LaneStatus::SecondWeighing : LaneStatus::None) << c.text;
    }
}

TEST_F(AdmissionLaneTest, SamePlateWhileAdmittedIsIgnoredSilently)
{
    admit(A(), QStringLiteral("粤A1"));
    const int memo = messages.lines().size();
    // The same plate with spaces around it counts as the admitted one. The lane does nothing: no
    // calls, no requests, no memo line.
    A().Arrive(report(QStringLiteral(" 粤A1 ")));
    EXPECT_TRUE(devices.calls.isEmpty());
    EXPECT_TRUE(backOffice.office.requests.empty());
    EXPECT_EQ(messages.lines().size(), memo);
}

TEST_F(AdmissionLaneTest, WeightIsNotCheckedForTypedPlatesOrInwardExitCameras)
{
    noOpenRecord();
    waybill({{"carNo", "粤A7"}, {"tFlag", "0"}});
    // With 15 on the scale, an arrival from a camera would be turned away. A typed plate is
    // admitted anyway.
    weigh(0, QStringLiteral("15"));
    st::Arrival typed = report(QStringLiteral("粤A7"));
    typed.typed = true;
    A().Arrive(typed);
    EXPECT_EQ(A().model().admittedPlate, QStringLiteral("粤A7"));
    EXPECT_FALSE(called(QStringLiteral("gate:21"))); // a typed plate opens no barrier

    // An exit camera facing inwards sees trucks on the scale: U = 4.
    weigh(1, QStringLiteral("15"));
    // bLeftEnabled 4 makes Lane B's left camera an exit camera that faces inwards. With bLimit on
    // and no open record, the exit-camera refusal follows.
    settings.setValue(QStringLiteral("bLeftEnabled"), QStringLiteral("4"));
    settings.setValue(QStringLiteral("bLimit"), QStringLiteral("1"));
    backOffice.on(QLatin1String(kLeave), {Refusal(1, "无")});
    devices.calls.clear();
    B().Arrive(report(QStringLiteral("粤A8")));
    // ...and is treated as an exit camera afterwards.
    EXPECT_TRUE(called(QStringLiteral("show:22:98:2:没有进场记录！无需出厂,不能过磅无")));
    EXPECT_EQ(field(kAlarm, "alarmDirection"), "出");
}

TEST_F(AdmissionLaneTest, NetworkFailureOfOpenRecordQueryEndsWithoutRetry)
{
    settings.setValue(QStringLiteral("aLimit"), QStringLiteral("1"));
    // An unreachable open-record query ends the attempt: no admission query, no plate, and the
    // retry timer stays off.
    backOffice.on(QLatin1String(kLeave), {kOffline});
    A().Arrive(report(QStringLiteral("粤A1")));
    EXPECT_TRUE(memoHas(QStringLiteral("查询一次重信息失败，请等1分钟再试下（网络连接失败！）")));
    EXPECT_EQ(count(kArrive), 0);
    EXPECT_FALSE(A().model().hasPlate());
    EXPECT_FALSE(A().likeTimer.isActive());
    EXPECT_FALSE(A().model().likeTimerOn);
    EXPECT_FALSE(called(QStringLiteral("gate:21")));
}

TEST_F(AdmissionLaneTest, RefusalIsShownAlarmedAndRetried)
{
    settings.setValue(QStringLiteral("aLimit"), QStringLiteral("1"));
    noOpenRecord();
    noWaybill();
    // Lane A's right camera is 31. With the limit on, no open record and no waybill, the
    // sales-bridge refusal is shown, spoken, logged and alarmed, and the barrier stays down.
    A().Arrive(report(QStringLiteral("粤A1"), Side::Right));

    const QString text = QStringLiteral("没有【销售运单】，无法进厂过磅！");
    EXPECT_FALSE(A().model().hasPlate());
    EXPECT_TRUE(called(QStringLiteral("show:31:98:2:") + text));
    EXPECT_TRUE(called(QStringLiteral("say:31:") + text));
    EXPECT_TRUE(called(QStringLiteral("voice:") + text));
    EXPECT_FALSE(called(QStringLiteral("gate:31")));
    EXPECT_TRUE(memoHas(QStringLiteral("车号:粤A1 ") + text));
    // The first attempt's memo line has no retry count in brackets. Later attempts append the
    // count.
    EXPECT_FALSE(memoHas(QStringLiteral("车号:粤A1 ") + text + QLatin1Char('(')));

    EXPECT_EQ(field(kAlarm, "deviceIp"), "127.0.0.31");
    EXPECT_EQ(field(kAlarm, "externalCode"), "RUN1-carWeight-粤A1");
    EXPECT_EQ(field(kAlarm, "alarmNote"), text.toStdString());
    EXPECT_EQ(field(kAlarm, "alarmDirection"), "进");
    EXPECT_EQ(field(kAlarm, "carNo"), "粤A1");

    // Code 100 is positive, so the retry timer starts with the configured interval and remembers
    // the plate with no retries counted.
    EXPECT_TRUE(A().likeTimer.isActive());
    EXPECT_EQ(A().likeTimer.interval(), 3000);
    EXPECT_TRUE(A().model().likeTimerOn);
    EXPECT_EQ(A().model().likePlate, QStringLiteral("粤A1"));
    EXPECT_EQ(A().model().likeRetries, 0);

    // A retry: the timer keeps running and the count shows.
    A().model().likeRetries = 2;
    A().Arrive(report(QStringLiteral("粤A1"), Side::Right));
    EXPECT_EQ(A().model().likeRetries, 2);
    EXPECT_TRUE(memoHas(QStringLiteral("车号:粤A1 ") + text + QStringLiteral("(2)")));

    // Admitted at last: the retries end.
    waybill({{"carNo", "粤A1"}, {"tFlag", "0"}, {"arriveType", "11销售发货"}});
    A().Arrive(report(QStringLiteral("粤A1"), Side::Right));
    EXPECT_TRUE(A().model().hasPlate());
    EXPECT_FALSE(A().likeTimer.isActive());
    EXPECT_FALSE(A().model().likeTimerOn);
    EXPECT_TRUE(A().model().likePlate.isEmpty());
    EXPECT_EQ(A().model().likeRetries, 0);
}

TEST_F(AdmissionLaneTest, RetryIsArmedOnlyForPositiveCodesAndRetryLimits)
{
    struct Case {
        const char *name;
        const char *maxLike;
        const char *interval;
        const char *arriveType; // the waybill's type: a mismatch decides with code 0
        bool armed;
        int expectedInterval;
    } cases[] = {
        {"no waybill", "60", "3000", nullptr, true, 3000},
        {"type mismatch", "60", "3000", "13采购收货", false, 0},
        {"retries off", "0", "3000", nullptr, false, 0},
        {"zero interval", "60", "0", nullptr, true, 10000},
        {"interval no number", "60", "abc", nullptr, true, 10000},
    };
    // Code 100 arms the timer; a type mismatch (code 0) and aMaxLike 0 do not. An interval of 0,
    // or one that is not a number, falls back to 10000 ms.
    for (const Case &c : cases) {
        // Stop the timer and reset the model, so one row's retry state cannot carry into the next.
        A().likeTimer.stop();
        A().model() = st::LaneModel{};
        settings.setValue(QStringLiteral("aLimit"), QStringLiteral("1"));
        settings.setValue(QStringLiteral("aMaxLike"), QLatin1String(c.maxLike));
        settings.setValue(QStringLiteral("aInterval"), QLatin1String(c.interval));
        noOpenRecord();
        if (c.arriveType)
            waybill({{"carNo", "粤A1"}, {"tFlag", "0"}, {"arriveType", c.arriveType}});
        else
            noWaybill();
        A().Arrive(report(QStringLiteral("粤A1")));
        EXPECT_FALSE(A().model().hasPlate()) << c.name;
        EXPECT_EQ(A().likeTimer.isActive(), c.armed) << c.name;
        EXPECT_EQ(A().model().likeTimerOn, c.armed) << c.name;
        if (c.armed) {
            EXPECT_EQ(A().likeTimer.interval(), c.expectedInterval) << c.name;
        }
    }
}

TEST_F(AdmissionLaneTest, LaneBLogsMissingExitAtOnceAndWithPlate)
{
    settings.setValue(QStringLiteral("bLimit"), QStringLiteral("1"));
    // bLeftEnabled 2 makes Lane B's left camera an entry camera. The open record's tFlag 4 then
    // gives the theoretical-exit refusal.
    settings.setValue(QStringLiteral("bLeftEnabled"), QStringLiteral("2"));
    backOffice.on(QLatin1String(kLeave), {Found({{"carNo", "粤A1"}, {"tFlag", "4"}, {"realQuantity", "20.1"},
                                                  {"leaveWeighTime", "2025-03-05 10:00:00"}})});
    B().Arrive(report(QStringLiteral("粤A1")));
    const QString text =
        QStringLiteral("粤A1已有进厂记录,不能再次进场！(没有离场记录) 理论净重为20.1 过磅时间2025-03-05 10:00:00");
    // Lane B writes two memo lines: one ends with the plate-prefixed text, the other with the bare
    // text logged at once.
    ASSERT_GE(messages.lines().size(), 2);
    EXPECT_TRUE(messages.lines().at(1).endsWith(text));
    EXPECT_TRUE(messages.lines().at(0).endsWith(QStringLiteral("车号:粤A1 ") + text));
    EXPECT_FALSE(B().model().hasPlate());
    EXPECT_FALSE(B().likeTimer.isActive()); // code 0: asking again changes nothing
}

TEST_F(AdmissionLaneTest, FinishedStatusIsNotAdmitted)
{
    // An open record with tFlag 5 has no weighing left, so the lane refuses and keeps the barrier
    // down.
    backOffice.on(QLatin1String(kLeave), {Found({{"carNo", "粤A1"}, {"tFlag", "5"}})});
    A().Arrive(report(QStringLiteral("粤A1")));
    EXPECT_FALSE(A().model().hasPlate());
    EXPECT_FALSE(called(QStringLiteral("gate:21")));
    EXPECT_TRUE(memoHas(QStringLiteral("车号:粤A1 没有待称重的过磅记录(状态5)，不能过磅")));
}

TEST_F(AdmissionLaneTest, BoardsShowTheAdmittedPlateOnLaneA)
{
    // control_aEnabled turns on Lane A's boards. An admission writes the plate to line1 on both
    // the left and right board.
    settings.setValue(QStringLiteral("control_aEnabled"), QStringLiteral("1"));
    noOpenRecord();
    waybill({{"carNo", "粤A1"}, {"tFlag", "0"}});
    A().Arrive(report(QStringLiteral("粤A1")));
    EXPECT_TRUE(called(QStringLiteral("board:left:line1:粤A1")));
    EXPECT_TRUE(called(QStringLiteral("board:right:line1:粤A1")));

    devices.calls.clear();
    // When both ends share one board, the plate is written once, to the left board only.
    devices.rightBoard = devices.leftBoard; // one board for both ends
    B().Arrive(report(QStringLiteral("粤B1")));
    EXPECT_TRUE(devices.matching(QStringLiteral("board:left:line")).isEmpty()); // Lane B has none
    // Reset so the same plate counts as a new arrival instead of being ignored as already
    // admitted.
    A().model() = st::LaneModel{};
    A().Arrive(report(QStringLiteral("粤A1")));
    EXPECT_EQ(devices.calls.count(QStringLiteral("board:left:line1:粤A1")), 1);
    EXPECT_EQ(devices.calls.count(QStringLiteral("board:right:line1:粤A1")), 0);
}

TEST_F(AdmissionLaneTest, UseCodeFollowsCamerasAndTypedPlates)
{
    // left and right are the camera settings and camera is the reporting side. Typed rows show 4
    // on the left giving use 4 from the left, and 0/3 giving 3 from the right. When both sides
    // share a code, or only one side is 1, the result is 1 with no side.
    struct Case {
        const char *left;
        const char *right;
        Side camera;
        bool typed;
        int use;
        Side reporting;
    } cases[] = {
        {"2", "3", Side::Left, false, 2, Side::Left},   {"2", "3", Side::Right, false, 3, Side::Right},
        {"1", "1", Side::Left, false, 1, Side::Left},   {"4", "0", Side::None, true, 4, Side::Left},
        {"0", "3", Side::None, true, 3, Side::Right},   {"2", "2", Side::None, true, 1, Side::None},
        {"1", "0", Side::None, true, 1, Side::None},    {"2", "0", Side::None, false, 1, Side::None},
    };
    for (const Case &c : cases) {
        settings.setValue(QStringLiteral("aLeftEnabled"), QLatin1String(c.left));
        settings.setValue(QStringLiteral("aRightEnabled"), QLatin1String(c.right));
        Side reporting = Side::None;
        // The use code and the reporting side are checked together for each row.
        EXPECT_EQ(A().UseCode(c.camera, c.typed, &reporting), c.use) << c.left << c.right;
        EXPECT_EQ(reporting, c.reporting) << c.left << c.right;
    }
}

// A back office whose requests let other events in, as the real queue does.
class ReentrantBackOffice : public FakeLaneBackOffice {
public:
    // Called with the path before each post goes through, so a test can run lane code in the
    // middle of a request.
    std::function<void(const QString &path)> during;
    // Wraps the context's post so during runs first. The inner post still gives the scripted
    // answer.
    st::ApiContext context() override
    {
        st::ApiContext ctx = FakeLaneBackOffice::context();
        const st::PostFunction inner = ctx.post;
        ctx.post = [this, inner](const QString &path, const QString &body) {
            if (during)
                during(path);
            return inner(path, body);
        };
        return ctx;
    }
};

TEST_F(AdmissionLaneTest, PlateArrivingDuringAnAdmissionIsNotAdmittedToo)
{
    // A separate lane set built on the reentrant office, sharing the fixture's settings, devices
    // and printer.
    ReentrantBackOffice office;
    office.office.archive = backOffice.office.archive;
    st::LaneEnvironment env2{settings, messages, prompter, devices, devices, devices, devices, office, printer,
                             [](int) { return st::WeighbridgeReading{}; }, st::LaneWeights{}, [] { return true; },
                             [] { return true; }, {}, nullptr, nullptr, nullptr, nullptr, [](int) {}, nullptr, {}, {}};
    st::Lanes lanes2{env2};
    st::Lane &a = lanes2.a();
    office.on(QLatin1String(kLeave), {Refusal(1, "无")});
    office.on(QLatin1String(kArrive), {Found({{"carNo", "粤A1"}, {"tFlag", "0"}})});
    bool nested = false;
    // On the first post only, a second plate arrives on the same lane. nested stops the second
    // arrival's own posts from starting another.
    office.during = [&](const QString &) {
        if (nested)
            return;
        nested = true;
        a.Arrive(report(QStringLiteral("粤B9")));
    };
    a.Arrive(report(QStringLiteral("粤A1")));
    EXPECT_EQ(a.model().admittedPlate, QStringLiteral("粤A1"));
    // Only the first plate's two queries go out and only one barrier opens, so the nested arrival
    // is not admitted during the first admission.
    ASSERT_EQ(office.office.requests.size(), 2u);
    for (const auto &r : office.office.requests)
        EXPECT_EQ(r.body.value("carNo", std::string()), "粤A1");
    EXPECT_EQ(devices.matching(QStringLiteral("gate:")).size(), 1);
}

// ---- the operator's plate entry ---------------------------------------------------------

class AdmissionEntryTest : public AdmissionLaneTest {
protected:
    // Every plate entry in these tests types this plate unless the test changes it.
    AdmissionEntryTest() { prompter.textAnswer = QStringLiteral("粤A888"); }
};

TEST_F(AdmissionEntryTest, FinishedLaneKeepsItsPlate)
{
    // Both the finished flag and status Done keep the plate. No prompt appears, and the voice says
    // the weighing is done.
    for (bool byFlag : {true, false}) {
        A().model() = st::LaneModel{};
        admit(A(), QStringLiteral("粤A1"), byFlag ? LaneStatus::SecondWeighing : LaneStatus::Done);
        A().model().finished = byFlag;
        prompter.asked.clear();
        A().EnterPlate();
        EXPECT_TRUE(prompter.asked.isEmpty());
        EXPECT_EQ(A().model().admittedPlate, QStringLiteral("粤A1"));
        EXPECT_TRUE(called(QStringLiteral("voice:过磅已完成,不能修改车牌.建议称重前改")));
    }
}

TEST_F(AdmissionEntryTest, PasswordAndKeyboardGuardTheEntry)
{
    // commPort 1 makes EnterPlate ask for the operator password first. A refused password stops
    // before any request.
    backOffice.office.archive.commPort() = QStringLiteral("1");
    prompter.passwordAnswer = false;
    A().EnterPlate();
    EXPECT_EQ(prompter.asked, QStringList{QStringLiteral("password:op")});
    EXPECT_TRUE(backOffice.office.requests.empty());

    // The Guangdong keyboard; a cancelled or empty entry changes nothing.
    prompter.passwordAnswer = true;
    // The carKeyboard config names the keyboard shown in the entry caption.
    backOffice.office.setConfig("carKeyboard", "中国广东");
    prompter.textGiven = false;
    prompter.asked.clear();
    A().EnterPlate();
    EXPECT_TRUE(prompter.asked.contains(QStringLiteral("text:车牌键盘 - 中国广东/当前车牌")));
    prompter.textGiven = true;
    // An answer of only whitespace cleans to nothing, so no query is sent and no plate is set.
    prompter.textAnswer = QStringLiteral(" \r\n");
    A().EnterPlate();
    EXPECT_TRUE(backOffice.office.requests.empty());
    EXPECT_FALSE(A().model().hasPlate());

    backOffice.office.archive.commPort() = QStringLiteral("0");
    backOffice.office.setConfig("carKeyboard", "中国");
    prompter.asked.clear();
    A().EnterPlate();
    EXPECT_EQ(prompter.asked, QStringList{QStringLiteral("text:车牌键盘 - 中国/当前车牌")});
}

TEST_F(AdmissionEntryTest, TypedPlateOnFreeLaneUsesHandoffCamera)
{
    noOpenRecord();
    waybill({{"carNo", "粤A888"}, {"tFlag", "0"}});
    weigh(0, QStringLiteral("15")); // a typed plate is asked for even with weight on the scale
    // With no recognition camera, the lane reads the handoff plate from cameras 21 and 31. It
    // takes the side whose plate matches the typed one, here the right.
    devices.handoffPlates[31] = QStringLiteral("粤A888");
    A().EnterPlate();
    EXPECT_TRUE(called(QStringLiteral("readhandoff:21:1")));
    EXPECT_TRUE(called(QStringLiteral("readhandoff:31:1")));
    EXPECT_EQ(A().model().admittedPlate, QStringLiteral("粤A888"));
    EXPECT_EQ(A().model().recognised.plate, QStringLiteral("粤A888"));
    EXPECT_EQ(A().model().plateCamera, Side::Right);
    EXPECT_EQ(field(kLeave, "deviceIp"), "127.0.0.31");
    EXPECT_TRUE(called(QStringLiteral("show:31:98:1:粤A888")));
    EXPECT_FALSE(called(QStringLiteral("gate:31"))); // typed: the barrier stays down
}

TEST_F(AdmissionEntryTest, TypedPlateKeepsTheRecognitionCamera)
{
    noOpenRecord();
    waybill({{"carNo", "粤A888"}, {"tFlag", "0"}});
    // A current recognition camera of 21 keeps the left side, and no handoff is read, even though
    // the typed plate replaces the recognised one.
    A().model().recognised.currentCamera = 21;
    A().model().recognised.plate = QStringLiteral("粤A88");
    A().EnterPlate();
    EXPECT_TRUE(devices.matching(QStringLiteral("readhandoff:")).isEmpty());
    EXPECT_EQ(A().model().plateCamera, Side::Left);
    EXPECT_EQ(A().model().recognised.plate, QStringLiteral("粤A888"));
}

TEST_F(AdmissionEntryTest, ChangedPlateIsCheckedAgain)
{
    settings.setValue(QStringLiteral("control_aEnabled"), QStringLiteral("1"));
    admit(A(), QStringLiteral("粤A1"), LaneStatus::FirstWeighing, Side::Left);
    A().model().recognised.plate = QStringLiteral("粤A1");
    // Counters set to non-zero so the test can see a changed plate reset them to zero.
    A().model().emptyTicks = 7;
    A().model().curtainHits = 3;
    weigh(0, QStringLiteral("15"));
    // The new plate has an open record with tFlag 2, so the lane moves to the second weighing with
    // first weight 14. It updates the board and lifts no barrier.
    backOffice.on(QLatin1String(kLeave),
                  {Found({{"carNo", "粤A888"}, {"tFlag", "2"}, {"arriveWeighAmount", "14"}, {"note", "备"}})});
    A().EnterPlate();
    const st::LaneModel &m = A().model();
    EXPECT_EQ(m.admittedPlate, QStringLiteral("粤A888"));
    EXPECT_EQ(m.recognised.plate, QStringLiteral("粤A888"));
    EXPECT_EQ(m.emptyTicks, 0);
    EXPECT_EQ(m.curtainHits, 0);
    EXPECT_EQ(m.status, LaneStatus::SecondWeighing);
    EXPECT_EQ(m.record.firstWeight, QStringLiteral("14"));
    EXPECT_TRUE(called(QStringLiteral("board:left:line1:粤A888")));
    EXPECT_TRUE(memoHas(QStringLiteral("新车号粤A888出厂过磅 备 一次重14吨")));
    EXPECT_TRUE(devices.matching(QStringLiteral("gate:")).isEmpty());
}

TEST_F(AdmissionEntryTest, ChangedPlateAsksTheAdmissionWithoutType)
{
    // A changed plate asks the admission with type 0 instead of the bridge's 1. A waybill of
    // another type then still leads to the first weighing.
    admit(A(), QStringLiteral("粤A1"));
    noOpenRecord();
    waybill({{"carNo", "粤A888"}, {"tFlag", "0"}, {"arriveType", "13采购收货"}});
    A().EnterPlate();
    EXPECT_EQ(field(kArrive, "type"), 0);
    EXPECT_EQ(A().model().status, LaneStatus::FirstWeighing);
}

TEST_F(AdmissionEntryTest, RefusedChangeClearsTheRecordCopy)
{
    settings.setValue(QStringLiteral("aLimit"), QStringLiteral("1"));
    admit(A(), QStringLiteral("粤A1"));
    A().model().record.tableCode = QStringLiteral("11销售发货");
    A().model().record.trackingNumber = QStringLiteral("W1");
    noOpenRecord();
    noWaybill();
    // A refused change still takes the typed plate, but clears the copied waybill fields and
    // starts no retry timer.
    A().EnterPlate();
    EXPECT_EQ(A().model().admittedPlate, QStringLiteral("粤A888"));
    EXPECT_TRUE(A().model().record.tableCode.isEmpty());
    EXPECT_TRUE(A().model().record.trackingNumber.isEmpty());
    EXPECT_TRUE(memoHas(QStringLiteral("车号:粤A888没有【销售运单】，无法进厂过磅！")));
    EXPECT_FALSE(A().likeTimer.isActive());

    // An unreachable back office during a change writes its own network-failure memo line.
    backOffice.on(QLatin1String(kLeave), {kOffline});
    prompter.textAnswer = QStringLiteral("粤A999");
    A().EnterPlate();
    EXPECT_TRUE(memoHas(QStringLiteral("网络连接失败！请等1分钟再试下（联系现场管理人员）")));
}

// A keyboard during which the lane goes on working.
class BusyKeyboard : public ScriptedPrompter {
public:
    // Runs while the keyboard is open, before its answer is returned.
    std::function<void()> whileOpen;
    bool askText(const QString &caption, const QString &label, QString &text) override
    {
        if (whileOpen)
            whileOpen();
        return ScriptedPrompter::askText(caption, label, text);
    }
};

TEST_F(AdmissionEntryTest, LaneFinishedWhileKeyboardOpenKeepsItsPlate)
{
    BusyKeyboard keyboard;
    keyboard.textAnswer = QStringLiteral("粤A888");
    // Its own lanes over the busy keyboard. The other services are the fixture's, with weights and
    // checks stubbed.
    st::LaneEnvironment env2{settings, messages, keyboard, devices, devices, devices, devices, backOffice, printer,
                             [](int) { return st::WeighbridgeReading{}; }, st::LaneWeights{}, [] { return true; },
                             [] { return true; }, {}, nullptr, nullptr, nullptr, nullptr, [](int) {}, nullptr, {}, {}};
    st::Lanes lanes2{env2};
    st::Lane &a = lanes2.a();
    admit(a, QStringLiteral("粤A1"), LaneStatus::SecondWeighing);
    // The weighing finishes while the operator types. The lane checks again after the keyboard
    // closes and keeps the old plate, sending no request.
    keyboard.whileOpen = [&] {
        a.model().finished = true;
        a.model().status = LaneStatus::Done;
    };
    a.EnterPlate();
    EXPECT_EQ(a.model().admittedPlate, QStringLiteral("粤A1"));
    EXPECT_TRUE(backOffice.office.requests.empty());
    EXPECT_TRUE(called(QStringLiteral("voice:过磅已完成,不能修改车牌.建议称重前改")));
}
