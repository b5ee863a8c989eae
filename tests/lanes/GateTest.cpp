/*
 * Tests the gate rules against a scripted back office: camera codes deciding the direction,
 * refusal texts, retries, entry and exit records, the lane buttons, vouchers and car time limits.
 * GateFixture sets gate A's left camera as the entrance and gate B's right camera as the exit. It
 * also connects the gates to a fake driver dialog and queues negative default replies, so a plate
 * is unknown unless a test queues otherwise. report() does what the plate router does: it sets the
 * recognised plate and camera, then calls Arrive. Checks read request bodies by path suffix, the
 * newest memo line, the refreshed lists and device calls; the camera numbers 21 and 32 appear in
 * device addresses and calls.
 */
#include "LaneFixture.h"

#include "lanes/Gate.h"

#include <nlohmann/json.hpp>

using nlohmann::json;
using st::GateDirection;
using st::Side;

namespace {

// Serialises a reply into the text the fake back office serves.
QString Text(const json &j) { return QString::fromStdString(j.dump()); }
// Successful reply with code 0 carrying data.
QString Found(const json &data) { return Text({{"code", 0}, {"msg", "ok"}, {"data", data}}); }
// Reply with only a code and a message, which the gate treats as a refusal.
QString Refusal(int code, const char *msg) { return Text({{"code", code}, {"msg", msg}}); }
// Paged reply; an empty list means no matching rows.
QString List(const json &rows) { return Found({{"list", rows}, {"total", rows.size()}}); }
// Converts narrow UTF-8 literals, which hold the Chinese texts, to QString.
QString S(const char *utf8) { return QString::fromUtf8(utf8); }

// Timeout-shaped reply; the refusal table shows it produces the network-failure text instead of a
// not-found text.
const QString kOffline = QStringLiteral(R"({"code":-1,"msg":"连接超时","_COMMON_CODE_":"-1"})");

// Path suffixes matched with endsWith; kEnter carries a longer path but works the same way.
const char *const kWeighing = "getMeterWeightByCarNo";
const char *const kCanEnter = "getMeterAccessLogByCanNoArrive";
const char *const kCanLeave = "getMeterAccessLogByCanNoLeave";
const char *const kInside = "getMeterAccessLogPage";
const char *const kWayLeave = "getMeterWayCarByCanLeave";
const char *const kTimeLimit = "getBaseCarTimeLimitByDefault";
const char *const kEnter = "api/sys/meter/enterFactory";
const char *const kLeave = "leaveFactory";

// Counts askDriver calls and copies what the gate proposed into given. When accept is set it
// replaces the entry with answer and returns true; otherwise it leaves the entry and returns
// false.
class FakeGateDialogs : public st::GateDialogs {
public:
    bool accept = true;
    st::AccessDriverEntry given;
    st::AccessDriverEntry answer;
    int asked = 0;
    bool askDriver(st::AccessDriverEntry &entry) override
    {
        ++asked;
        given = entry;
        if (accept)
            entry = answer;
        return accept;
    }
};

class GateFixture : public LaneFixture {
protected:
    GateFixture()
    {
        // Each list the gates ask to refresh is recorded, so tests can check the list numbers in
        // order.
        gates.wire(&dialogs, [this](int list) { refreshed << list; });
        // Station number and name appear in entry records and memo lines. enabledCarWay and
        // enabledCarLog switch the waybill and whitelist lookups, which also decides the wording
        // of the not-found refusals.
        auto &a = backOffice.office.archive;
        a.loadometerNo() = QStringLiteral("D01");
        a.loadometerName() = S("一号门");
        a.enabledCarWay() = QStringLiteral("1");
        a.enabledCarLog() = QStringLiteral("1");
        a.enabledCarLogDoor() = QStringLiteral("0");
        a.doorInside() = QStringLiteral("1");
        // tMark is compared with a waybill's arriveType; the "weighbridge type differs" case sets
        // a different value to provoke a refusal.
        a.tMark() = QStringLiteral("4");
        // Gate A: the left camera is the entrance; gate B: the right camera the exit.
        settings.setValue(QStringLiteral("aLeftEnabled"), QStringLiteral("2"));
        settings.setValue(QStringLiteral("aRightEnabled"), QStringLiteral("0"));
        settings.setValue(QStringLiteral("bLeftEnabled"), QStringLiteral("0"));
        settings.setValue(QStringLiteral("bRightEnabled"), QStringLiteral("3"));
        // Automatic entry, and gate opening on entry, on exit and on weighed exit, are all on
        // unless a test turns them off.
        settings.setValue(QStringLiteral("inputAutoArrive"), QStringLiteral("1"));
        settings.setValue(QStringLiteral("inputOpenGate"), QStringLiteral("1"));
        settings.setValue(QStringLiteral("outputOpenGate"), QStringLiteral("1"));
        settings.setValue(QStringLiteral("outputOpenGateWeight"), QStringLiteral("1"));
        // Each gate retries a refused plate up to three times; the retry test sees four whitelist
        // queries in all.
        settings.setValue(QStringLiteral("aMaxLike"), QStringLiteral("3"));
        settings.setValue(QStringLiteral("bMaxLike"), QStringLiteral("3"));
        // Nothing known unless a test says otherwise.
        backOffice.on(kWeighing, {Refusal(100, "无运单")});
        backOffice.on(kCanEnter, {Refusal(1, "无白名单")});
        backOffice.on(kCanLeave, {Refusal(1, "不可出厂")});
        // Empty in-factory list: no truck is inside by default.
        backOffice.on(kInside, {List(json::array())});
    }

    // A plate reported by a camera of a lane, as the plate router hands it on.
    void report(st::Lane &lane, const QString &plate, Side camera)
    {
        lane.model().recognised.plate = plate;
        lane.model().recognised.currentCamera = lane.cameraNumber(camera);
        st::Arrival a;
        a.plate = plate;
        a.camera = camera;
        lane.Arrive(a);
    }
    // Bodies are collected in request order, so index 0 is the earliest request.
    QList<json> bodies(const char *suffix) const
    {
        QList<json> out;
        for (const auto &r : backOffice.office.requests)
            if (r.path.endsWith(QLatin1String(suffix)))
                out << r.body;
        return out;
    }
    // The newest operator line without its time stamp ("yy-MM-dd HH:mm ").
    QString lastMemo() const
    {
        // Lines are newest first. section() from field 2 drops the date and time; a text that
        // starts with a space keeps that space, as the config-error texts show.
        return messages.lines().isEmpty() ? QString() : messages.lines().first().section(QLatin1Char(' '), 2);
    }

    // Built from lanes a, b and out and from env, which the base fixture set up; the constructor
    // body wires the dialogs afterwards.
    st::Gates gates{lanes.a(), lanes.b(), lanes.out(), env};
    FakeGateDialogs dialogs;
    QList<int> refreshed;
};

} // namespace

// ---- the rules as tables ----------------------------------------------------------

TEST(GateDirectionTest, CameraUseCodesDecideTheDirection)
{
    // Expected codes follow a pattern. A reporting camera supplies its own code, and 0 becomes 1.
    // With no reporter, a lone camera in use decides both code and camera unless its code is 1.
    // Two equal codes other than 1 keep that code with no camera and the left address. Anything
    // else gives code 1 with no camera and no address.
    struct Case {
        const char *name;
        int left, right;
        Side reporting;
        GateDirection expected;
    };
    const Case cases[] = {
        {"left entrance camera", 2, 0, Side::Left, {2, Side::Left, Side::Left}},
        {"left camera bidirectional", 1, 3, Side::Left, {1, Side::Left, Side::Left}},
        {"left camera not in use", 0, 3, Side::Left, {1, Side::Left, Side::Left}},
        {"right exit camera", 0, 3, Side::Right, {3, Side::Right, Side::Right}},
        {"right exit facing in", 2, 4, Side::Right, {4, Side::Right, Side::Right}},
        {"none: only the left in use", 2, 0, Side::None, {2, Side::Left, Side::Left}},
        {"none: only the right in use", 0, 3, Side::None, {3, Side::Right, Side::Right}},
        {"none: both the same", 3, 3, Side::None, {3, Side::None, Side::Left}},
        {"none: both differ", 2, 3, Side::None, {1, Side::None, Side::None}},
        {"none: left bidirectional alone", 1, 0, Side::None, {1, Side::None, Side::None}},
        {"none: both bidirectional", 1, 1, Side::None, {1, Side::None, Side::None}},
        {"none: nothing in use", 0, 0, Side::None, {1, Side::None, Side::None}},
    };
    for (const Case &c : cases) {
        const GateDirection d = st::DecideGateDirection(c.left, c.right, c.reporting);
        EXPECT_EQ(d.code, c.expected.code) << c.name;
        EXPECT_EQ(d.camera, c.expected.camera) << c.name;
        EXPECT_EQ(d.addressOf, c.expected.addressOf) << c.name;
    }
}

TEST(GateDirectionTest, PlateCoreKeepsDigitsLatinLettersAndDots)
{
    // Keeps ASCII letters, digits and dots; "粤B·D1.2学" loses the province character, the middle
    // dot and the trailing character, and a plate of only Chinese characters becomes empty.
    EXPECT_EQ(st::GatePlateCore(S("晥A12345")), QStringLiteral("A12345"));
    EXPECT_EQ(st::GatePlateCore(S("粤B·D1.2学")), QStringLiteral("BD1.2"));
    EXPECT_EQ(st::GatePlateCore(S("警")), QString());
}

TEST_F(GateFixture, BidirectionalCamerasRefuseWithTheGatesOwnText)
{
    // Code 1 on both cameras of both gates is refused as a configuration error before any request
    // is sent.
    settings.setValue(QStringLiteral("aLeftEnabled"), QStringLiteral("1"));
    settings.setValue(QStringLiteral("aRightEnabled"), QStringLiteral("1"));
    settings.setValue(QStringLiteral("bLeftEnabled"), QStringLiteral("1"));
    settings.setValue(QStringLiteral("bRightEnabled"), QStringLiteral("1"));
    report(A(), S("粤A12345"), Side::Left);
    EXPECT_EQ(lastMemo(), S(" 门禁A进厂配置错误, 只能入口/出口（二选一）！"));
    report(B(), S("粤A12345"), Side::Right);
    EXPECT_EQ(lastMemo(), S(" 门禁B出厂配置错误, 只能入口/出口（二选一）！"));
    EXPECT_TRUE(backOffice.office.requests.empty());
}

TEST_F(GateFixture, RefusalsNameWhatWasMissing)
{
    // gate 0 reports on A's left camera and gate 1 on B's right. way and log set enabledCarWay and
    // enabledCarLog. answers replace the default replies for that case, and config turns on
    // meterAccessLogLeave. With way "1" and log "1", both negative defaults yield the combined
    // waybill-and-whitelist refusal.
    struct Case {
        const char *name;
        int gate;
        const char *way, *log;
        std::vector<std::pair<const char *, QString>> answers;
        const char *config = nullptr; // a remote switch turned on
        const char *tMark = "4";
        const char *expected;
    };
    const json truck = {{"carNo", "粤A12345"}, {"tFlag", "1"}, {"arriveType", "13采购收货"}};
    const Case cases[] = {
        {"whitelist only", 0, "0", "1", {}, nullptr, "4", "粤A12345 找不到对应的车辆白名单，请人工核对车牌号！"},
        {"waybill and whitelist", 0, "1", "1", {}, nullptr, "4",
         "粤A12345 找不到对应的货车运单（含车辆白名单），请人工核对车牌号！"},
        {"waybill only", 0, "1", "0", {}, nullptr, "4", "粤A12345 找不到对应的货车运单，请人工核对车牌号！"},
        {"whitelist unreachable", 0, "0", "1", {{kCanEnter, kOffline}}, nullptr, "4",
         "网络连接失败！请等10秒再试下（联系现场管理人员）"},
        {"booking unreachable", 0, "1", "0", {{kCanEnter, kOffline}}, nullptr, "4",
         "网络连接失败！请等10秒再试下（联系现场管理人员）"},
        {"waybill query refused", 0, "1", "1", {{kWeighing, Refusal(500, "系统忙")}}, nullptr, "4",
         "查询运单信息失败！系统忙"},
        {"weighbridge type differs", 0, "1", "1", {{kWeighing, Found(truck)}}, nullptr, "1",
         "该地磅类型为销售计量 与当前不一致(13采购收货)"},
        {"exit without entry, gate B", 1, "1", "1", {}, nullptr, "4", "粤A12345 未查询到在厂记录，不能自动出厂！"},
        {"exit asked to leave, refused", 1, "1", "1", {}, "meterAccessLogLeave", "4",
         "粤A12345 未查询到在厂记录，不能自动出厂！不可出厂"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backOffice.office.requests.clear();
        backOffice.served.clear();
        // Defaults are re-queued each case because an earlier case's replacement would otherwise
        // still be served.
        backOffice.on(kWeighing, {Refusal(100, "无运单")});
        backOffice.on(kCanEnter, {Refusal(1, "无白名单")});
        for (const auto &[path, answer] : c.answers)
            backOffice.on(path, {answer});
        backOffice.office.archive.enabledCarWay() = QLatin1String(c.way);
        backOffice.office.archive.enabledCarLog() = QLatin1String(c.log);
        backOffice.office.archive.tMark() = QLatin1String(c.tMark);
        backOffice.office.setConfig("meterAccessLogLeave", c.config ? "1" : "0");
        st::Lane &lane = c.gate == 0 ? A() : B();
        // Stops the retry timer and resets its state so the previous case's refusal cannot retry
        // into this one.
        lane.likeTimer.stop();
        lane.model().likeTimerOn = false;
        lane.model().likeRetries = 0;
        report(lane, S("粤A12345"), c.gate == 0 ? Side::Left : Side::Right);
        EXPECT_EQ(lastMemo(), S(c.expected));
        // No refusal writes an entry or a leave record.
        EXPECT_TRUE(bodies(kEnter).isEmpty());
        EXPECT_TRUE(bodies(kLeave).isEmpty());
    }
}

TEST_F(GateFixture, GateAExitRefusalCarriesTheManualHint)
{
    // Code 3 turns gate A's left camera into an exit; only gate A's exit refusal carries the
    // manual-entry hint.
    settings.setValue(QStringLiteral("aLeftEnabled"), QStringLiteral("3"));
    report(A(), S("粤A12345"), Side::Left);
    EXPECT_EQ(lastMemo(), S("粤A12345 未查询到在厂记录，不能自动出厂！【可手工补充进厂记录】"));
    // Both in-factory queries ran: the plate and its core without the province character.
    const QList<json> inside = bodies(kInside);
    ASSERT_EQ(inside.size(), 2);
    EXPECT_EQ(inside[0]["carNo"], "粤A12345");
    EXPECT_EQ(inside[1]["carNo"], "A12345");
}

// ---- retries --------------------------------------------------------------------------

TEST_F(GateFixture, UnknownCarIsRefusedAndRetriedWithItsCount)
{
    // Whitelist only, with the waybill lookup off.
    backOffice.office.archive.enabledCarWay() = QStringLiteral("0");
    const QString refusal = S("粤A99999 找不到对应的车辆白名单，请人工核对车牌号！");
    report(A(), S("粤A99999"), Side::Left);
    EXPECT_EQ(lastMemo(), refusal);
    // The first refusal arms the retry timer with the plate and a count of 0.
    EXPECT_TRUE(A().likeTimer.isActive());
    EXPECT_EQ(A().model().likePlate, S("粤A99999"));
    EXPECT_EQ(A().model().likeRetries, 0);
    EXPECT_TRUE(devices.calls.contains(S("say:21:") + refusal)); // the driver hears it at the gate

    // Each tick asks again and appends the retry number to the refusal.
    A().LikeTick();
    EXPECT_EQ(lastMemo(), refusal + S("（1）"));
    A().LikeTick();
    EXPECT_EQ(lastMemo(), refusal + S("（2）"));
    A().LikeTick();
    EXPECT_EQ(lastMemo(), refusal + S("（3）"));
    // One first query plus three retries makes four whitelist queries.
    const int asked = int(bodies(kCanEnter).size());
    EXPECT_EQ(asked, 4);
    // The fourth tick stops the timer without another query.
    A().LikeTick(); // the retries are used up
    EXPECT_FALSE(A().likeTimer.isActive());
    EXPECT_EQ(int(bodies(kCanEnter).size()), asked);
    EXPECT_TRUE(bodies(kEnter).isEmpty());
}

// ---- a truck through both gates -------------------------------------------------------

TEST_F(GateFixture, TruckWithWaybillEntersAndLeaves)
{
    // Waybill lookup only, so a found waybill admits the truck.
    backOffice.office.archive.enabledCarLog() = QStringLiteral("0");
    backOffice.office.archive.doorInside() = QStringLiteral("0");
    backOffice.on(kWeighing, {Found({{"carNo", "粤A12345"},
                                      {"tFlag", "1"},
                                      {"arriveType", "11销售发货"},
                                      {"driver", "张三"},
                                      {"driverId", "440100199001011234"},
                                      {"driverMobile", "13800000000"}})});
    // The entry reply's id 77 is the one the later leave record must carry.
    backOffice.on(kEnter, {Found({{"id", "77"}})});
    report(A(), S("粤A12345"), Side::Left);

    const QList<json> entered = bodies(kEnter);
    ASSERT_EQ(entered.size(), 1);
    const json &e = entered[0];
    // A truck admitted by waybill is entered as carType "0", automatically (flag "0"), with the
    // camera address and station.
    EXPECT_EQ(e["carType"], "0");
    EXPECT_EQ(e["carNo"], "粤A12345");
    EXPECT_EQ(e["accessFlag"], "1");
    EXPECT_EQ(e["accessArriveFlag"], "0");
    EXPECT_EQ(e["accessArriveNote"], "自动进厂");
    EXPECT_EQ(e["accessArriveLoadometerNo"], "D01");
    EXPECT_EQ(e["accessArriveLoadometerName"], "一号门");
    EXPECT_EQ(e["accessArriveDeviceIp"], "127.0.0.21");
    EXPECT_EQ(e["carDriver"], "张三");
    EXPECT_EQ(e["carDriverPhone"], "13800000000");
    EXPECT_EQ(e["trafficType"], "7");
    // The back office was asked as the gate asks: doorFlag 0 and the camera's address.
    ASSERT_FALSE(bodies(kWeighing).isEmpty());
    EXPECT_EQ(bodies(kWeighing).last()["deviceIp"], "127.0.0.21");

    // The gate opens on camera 21, the display and voice on the same camera greet the truck, and
    // the door log gets the memo text.
    EXPECT_TRUE(devices.calls.contains(QStringLiteral("gate:21")));
    EXPECT_TRUE(devices.calls.contains(QStringLiteral("show:21:98:3:2025-03-05")));
    EXPECT_TRUE(devices.calls.contains(S("show:21:98:1:粤A12345")));
    EXPECT_TRUE(devices.calls.contains(S("say:21:粤A12345请通过")));
    EXPECT_TRUE(memoHas(S("车号:粤A12345 货车(张三 13800000000) 通过 入口 成功！一号门")));
    // Entry refreshes lists 0 and 1, and the recognised plate is cleared afterwards.
    EXPECT_EQ(refreshed, (QList<int>{0, 1}));
    EXPECT_TRUE(A().model().recognised.plate.isEmpty());
    EXPECT_TRUE(logLines(QStringLiteral("kavoDoorLog")).join(QLatin1Char('\n')).contains(S("车号:粤A12345 货车(张三 13800000000) 通过 入口 成功！")));

    // At the exit gate the entry record is found and the waybill lets it leave.
    devices.calls.clear();
    refreshed.clear();
    // The in-factory row links entry 77 to waybill W9. The exit asks the waybill with id W9, and
    // the leave record reuses id 77 with camera 32's address.
    backOffice.on(kInside, {List(json::array({{{"id", "77"},
                                               {"carNo", "粤A12345"},
                                               {"carType", "0"},
                                               {"carDriver", "张三"},
                                               {"carDriverPhone", "13800000000"},
                                               {"idMeterWayCar", "W9"},
                                               {"accessArriveNote", "自动进厂"},
                                               {"accessArriveTime", "2025-03-05 09:00:00"}}}))});
    backOffice.on(kWayLeave, {Found({{"id", "W9"}, {"carNo", "粤A12345"}})});
    backOffice.on(kLeave, {Found({{"id", "77"}})});
    report(B(), S("粤A12345"), Side::Right);

    ASSERT_EQ(bodies(kWayLeave).size(), 1);
    EXPECT_EQ(bodies(kWayLeave)[0]["id"], "W9");
    const QList<json> left = bodies(kLeave);
    ASSERT_EQ(left.size(), 1);
    const json &l = left[0];
    EXPECT_EQ(l["id"], "77");
    EXPECT_EQ(l["carType"], "0");
    EXPECT_EQ(l["accessFlag"], "2");
    EXPECT_EQ(l["accessLeaveFlag"], "0");
    EXPECT_EQ(l["accessLeaveNote"], "自动出厂");
    EXPECT_EQ(l["accessLeaveDeviceIp"], "127.0.0.32");
    EXPECT_EQ(l["carDriver"], "张三");
    EXPECT_TRUE(devices.calls.contains(QStringLiteral("gate:32")));
    EXPECT_TRUE(memoHas(S("车号:粤A12345 货车(张三 13800000000) 通过 出口 成功！一号门")));
    // Exit refreshes only list 1.
    EXPECT_EQ(refreshed, (QList<int>{1}));
}

TEST_F(GateFixture, WaybillRefusingTheExitKeepsTheTruckInside)
{
    // The waybill's refusal message is appended to the plate, and the truck stays inside.
    backOffice.office.archive.doorInside() = QStringLiteral("0");
    backOffice.on(kInside, {List(json::array({{{"id", "77"}, {"carNo", "粤A12345"}, {"carType", "0"}}}))});
    backOffice.on(kWayLeave, {Refusal(500, "未完成二次过磅")});
    report(B(), S("粤A12345"), Side::Right);
    EXPECT_EQ(lastMemo(), S("车号: 粤A12345未完成二次过磅"));
    // Every camera says it, gate A's too; the time limit stays at gate B's.
    EXPECT_TRUE(devices.calls.contains(S("say:21:车号: 粤A12345未完成二次过磅")));
    EXPECT_TRUE(devices.calls.contains(S("say:32:车号: 粤A12345未完成二次过磅")));
    EXPECT_TRUE(bodies(kLeave).isEmpty());
    // Neither a leave record is written nor the exit gate opened.
    EXPECT_FALSE(devices.calls.contains(QStringLiteral("gate:32")));
}

// Reply code 1000 means a gate record already exists, so the truck passes without a new entry
// record. The two gates word the memo differently. Gate 1 is run second after its right camera is
// made an entrance, and that setting stays for the rest of the test.
TEST_F(GateFixture, ExistingGateRecordPassesWithoutANewRecord)
{
    for (int gate : {0, 1}) {
        SCOPED_TRACE(gate);
        backOffice.office.requests.clear();
        backOffice.on(kWeighing, {Refusal(1000, "已存在")});
        st::Lane &lane = gate == 0 ? A() : B();
        if (gate == 1)
            settings.setValue(QStringLiteral("bRightEnabled"), QStringLiteral("2"));
        report(lane, S("粤A12345"), gate == 0 ? Side::Left : Side::Right);
        EXPECT_TRUE(bodies(kEnter).isEmpty());
        EXPECT_EQ(lastMemo(), gate == 0 ? S("车号:粤A12345 货车(门禁记录已存在可直接进厂) 通过 入口 成功！一号门")
                                        : S("车号:粤A12345 货车(门禁记录已存在-直接进厂) 通过 入口 成功！一号门"));
    }
}

// ---- entries refused because the vehicle is inside -------------------------------------

TEST_F(GateFixture, VehiclesInsideAreNotEnteredTwice)
{
    // A truck with an open entry is always refused. A car is refused only if its entry is recent:
    // 2 minutes ago it is refused, 4 minutes ago it is entered.
    struct Case {
        const char *name;
        bool truck;
        int minutesAgo;
        const char *expected; // empty: entered
    };
    const Case cases[] = {
        {"truck inside", true, 60, "粤A12345 已有进厂记录2025-03-05 09:20:30, 未出厂不能再次进厂"},
        {"car 2 minutes ago", false, 2, "粤A12345 已有进厂记录2025-03-05 10:18:30，无需重复进厂"},
        {"car 4 minutes ago", false, 4, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backOffice.office.requests.clear();
        backOffice.office.archive.enabledCarWay() = c.truck ? QStringLiteral("1") : QStringLiteral("0");
        if (c.truck) {
            backOffice.on(kWeighing, {Found({{"carNo", "粤A12345"}, {"tFlag", "1"}, {"arriveType", "11销售发货"}})});
        } else {
            backOffice.on(kCanEnter, {Found({{"carNo", "粤A12345"}, {"carDriver", "王五"}})});
        }
        // The entry time is taken from the fixture clock so the expected memo text can quote it
        // exactly.
        const QString since =
            clock.now().addSecs(-60 * c.minutesAgo).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        backOffice.on(kInside, {List(json::array(
                                   {{{"id", "5"}, {"carNo", "粤A12345"}, {"accessArriveTime", since.toStdString()}}}))});
        backOffice.on(kEnter, {Found({{"id", "6"}})});
        report(A(), S("粤A12345"), Side::Left);
        if (*c.expected) {
            EXPECT_EQ(lastMemo(), S(c.expected));
            EXPECT_TRUE(bodies(kEnter).isEmpty());
        } else {
            ASSERT_EQ(bodies(kEnter).size(), 1);
            // A whitelisted car is entered as carType "1", with the driver from the whitelist
            // reply.
            EXPECT_EQ(bodies(kEnter)[0]["carType"], "1");
            EXPECT_EQ(bodies(kEnter)[0]["carDriver"], "王五");
        }
    }
}

// ---- confirmation and the lane buttons -----------------------------------------------

TEST_F(GateFixture, UnconfirmedEntranceWaitsForTheGuardsButton)
{
    // With automatic entry off, a valid whitelist entry only produces the wait-for-guard memo.
    settings.setValue(QStringLiteral("inputAutoArrive"), QStringLiteral("0"));
    backOffice.office.archive.enabledCarWay() = QStringLiteral("0");
    backOffice.on(kCanEnter, {Found({{"carNo", "粤A12345"}, {"carDriver", "王五"}, {"carDriverPhone", "139"}})});
    backOffice.on(kEnter, {Found({{"id", "6"}})});
    report(A(), S("粤A12345"), Side::Left);
    EXPECT_EQ(lastMemo(), S("粤A12345 可以进厂！需安保检查后点击进厂"));
    EXPECT_TRUE(bodies(kEnter).isEmpty());

    // The guard clicks: a manual car entry goes through the driver window.
    dialogs.answer = {S("粤A12345"), S("王五"), QStringLiteral("13900000000"), S("\"},\"accessFlag\":\"9")};
    // The dialog is offered the whitelist driver and the manual-entry note; the answer then
    // replaces plate, driver, phone and note.
    gates.gate(0).LaneButton();
    EXPECT_EQ(dialogs.asked, 1);
    EXPECT_EQ(dialogs.given.driver, S("王五"));
    EXPECT_EQ(dialogs.given.note, S("手动进厂"));
    const QList<json> entered = bodies(kEnter);
    ASSERT_EQ(entered.size(), 1);
    // Manual entries carry accessArriveFlag "1", against "0" for automatic ones.
    EXPECT_EQ(entered[0]["accessArriveFlag"], "1");
    EXPECT_EQ(entered[0]["carDriverPhone"], "13900000000");
    // The note is data, never JSON text.
    EXPECT_EQ(entered[0]["accessArriveNote"], "\"},\"accessFlag\":\"9");
    EXPECT_EQ(entered[0]["accessFlag"], "1");
    // The lane button stays shown after use.
    EXPECT_TRUE(gates.gate(0).buttonShown());
}

TEST_F(GateFixture, ManualEntryCancelledWritesNothing)
{
    // Cancelling the driver dialog stops a manual entry before any record is written.
    backOffice.office.archive.enabledCarWay() = QStringLiteral("0");
    A().model().recognised.plate = S("粤A12345");
    dialogs.accept = false;
    gates.gate(0).LaneButton();
    EXPECT_EQ(dialogs.asked, 1);
    EXPECT_TRUE(bodies(kEnter).isEmpty());
}

TEST_F(GateFixture, TruckOnlyGateRefusesAManualCarEntry)
{
    // With the whitelist lookup off the gate takes trucks only, so a manual car entry is refused
    // before the dialog opens.
    backOffice.office.archive.enabledCarLog() = QStringLiteral("0");
    A().model().recognised.plate = S("粤A12345");
    gates.gate(0).LaneButton();
    EXPECT_EQ(lastMemo(), S("车号:粤A12345 不能进厂！该入口只过货车，不能手工进厂！ "));
    EXPECT_EQ(dialogs.asked, 0);
    EXPECT_TRUE(bodies(kEnter).isEmpty());
}

TEST_F(GateFixture, ManualExitWithoutEntryRecordWritesALeaveRecord)
{
    // With no entry record found, a manual exit writes a leave record with an empty id and manual
    // flag "1".
    backOffice.on(kLeave, {Found({{"id", "8"}})});
    B().model().recognised.plate = S("粤A12345");
    B().model().recognised.currentCamera = 32;
    dialogs.answer = {S("粤A12345"), S("赵六"), QStringLiteral("137"), S("手动出厂")};
    gates.gate(1).LaneButton();
    const QList<json> left = bodies(kLeave);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0]["id"], "");
    EXPECT_EQ(left[0]["accessLeaveFlag"], "1");
    EXPECT_EQ(left[0]["accessLeaveNote"], "手动出厂");
    EXPECT_EQ(left[0]["carDriver"], "赵六");
    EXPECT_TRUE(devices.calls.contains(QStringLiteral("gate:32"))); // a car leaves, outputOpenGate "1"
    EXPECT_TRUE(memoHas(S("车号:粤A12345 小车(赵六 137) 通过 出口 成功！一号门")));
}

TEST_F(GateFixture, LaneButtonNeedsTheBackOfficeAndAPlate)
{
    // While the back office is unregistered, the button prompts, reloads the station once and
    // sends nothing.
    int reloads = 0;
    env.reloadStation = [&] { ++reloads; };
    backOffice.isRegistered = false;
    A().model().recognised.plate = S("粤A12345");
    gates.gate(0).LaneButton();
    EXPECT_TRUE(prompter.asked.contains(S("message:地磅后台未能连接！点击确定后重新连接")));
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(backOffice.office.requests.empty());

    backOffice.isRegistered = true;
    // With no recognised plate the button only writes a memo.
    A().model().recognised.plate.clear();
    gates.gate(0).LaneButton();
    EXPECT_EQ(lastMemo(), S("没有车牌号,无法进厂"));
    EXPECT_TRUE(backOffice.office.requests.empty());
}

// ---- vouchers ------------------------------------------------------------------------

TEST_F(GateFixture, RequiredExitVoucherMissingRefusesTheExit)
{
    backOffice.office.archive.doorInside() = QStringLiteral("0");
    // Both switches make the exit require a voucher equal to the waybill's nfcId, N1.
    backOffice.office.setConfig("meterBookingCarNfcNo", "1");
    backOffice.office.setConfig("meterBookingCarNfcNoLeave", "1");
    backOffice.on(kInside, {List(json::array({{{"id", "77"}, {"carNo", "粤A12345"}, {"carType", "0"}}}))});
    backOffice.on(kWayLeave, {Found({{"id", "W9"}, {"carNo", "粤A12345"}, {"nfcId", "N1"}})});
    report(B(), S("粤A12345"), Side::Right);
    // An empty lane voucher is refused.
    EXPECT_EQ(lastMemo(), S("凭证为空，请使用凭证"));
    EXPECT_TRUE(bodies(kLeave).isEmpty());

    // "N2" differs from the waybill's "N1" and is refused with its own text.
    B().model().nfcNo = QStringLiteral("N2");
    report(B(), S("粤A12345"), Side::Right);
    EXPECT_EQ(lastMemo(), S("粤A12345对应凭证不一样,请核对-N2"));
    EXPECT_TRUE(bodies(kLeave).isEmpty());
}

TEST_F(GateFixture, ScannedVoucherRunsTheGateWithTheBookingsPlate)
{
    // The booking reply's plate replaces the misread recognised plate; the entry record carries
    // that plate and the voucher, which arrives with CR LF.
    backOffice.office.setConfig("meterBookingCarNfcNo", "1");
    backOffice.on("getMeterBookingCarByNfcNo", {Found({{"id", "B1"}, {"carNo", "粤A12345"}, {"nfcNo", "N1"}})});
    backOffice.on(kWeighing, {Refusal(100, "无运单")});
    backOffice.on(kCanEnter, {Found({{"carNo", "粤A12345"}, {"nfcNo", "N1"}, {"idMeterBookingCar", ""}})});
    backOffice.on(kEnter, {Found({{"id", "6"}})});
    A().model().recognised.plate = S("皖A12345"); // province character misread
    A().model().recognised.currentCamera = 21;
    A().TakeVoucher(QStringLiteral("N1\r\n"));
    EXPECT_TRUE(memoHas(S("车号为粤A12345 凭证信息=N1")));
    const QList<json> entered = bodies(kEnter);
    ASSERT_EQ(entered.size(), 1);
    EXPECT_EQ(entered[0]["carNo"], "粤A12345");
    EXPECT_EQ(entered[0]["nfcNo"], "N1");
}

TEST_F(GateFixture, VoucherWithoutPlateIsRefused)
{
    // Without a recognised plate the voucher is refused, and no request is made.
    A().TakeVoucher(QStringLiteral("N1"));
    EXPECT_EQ(lastMemo(), S("车牌号为空！无效的凭证信息=N1"));
    EXPECT_TRUE(backOffice.office.requests.empty());
}

// The manual buttons act at once unless the site asks for the operation
// password; a refused password leaves the gate untouched.
TEST_F(GateFixture, ManualButtonPasswordIsASiteChoice)
{
    struct Case {
        const char *name;
        // setting is gateButtonPassword and password the prompter's answer. ran is read from the
        // no-plate memo, which only appears when the button action actually runs, since the plate
        // is cleared.
        const char *setting;
        bool password;
        bool asked, ran;
    };
    const Case cases[] = {
        {"default: no password", "0", true, false, true},
        {"required and given", "1", true, true, true},
        {"required and refused", "1", false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings.setValue(QStringLiteral("gateButtonPassword"), QLatin1String(c.setting));
        prompter.passwordAnswer = c.password;
        prompter.asked.clear();
        // Cleared so the previous case's memo cannot satisfy this case's check.
        messages.Clear();
        A().model().recognised.plate.clear();
        gates.gate(0).LaneButton();
        EXPECT_EQ(prompter.asked.contains(QStringLiteral("password:op")), c.asked);
        EXPECT_EQ(memoHas(S("没有车牌号,无法进厂")), c.ran);
        EXPECT_TRUE(gates.gate(0).buttonShown());
    }
}

// A car inside leaving through an outward gate: its time limit decides the
// automatic exit; the gate keeper's button lets it out regardless.
TEST_F(GateFixture, CarTimeLimitStopsOnlyTheAutomaticExit)
{
    // A car (carType "1") is inside; the time-limit refusal stops only the automatic exit.
    backOffice.office.archive.doorInside() = QStringLiteral("0");
    backOffice.on(kInside, {List(json::array({{{"id", "78"}, {"carNo", "粤A12345"}, {"carType", "1"}}}))});
    backOffice.on(kTimeLimit, {Refusal(500, "超出停留时间")});
    backOffice.on(kLeave, {Found({{"id", "78"}})});
    report(B(), S("粤A12345"), Side::Right);
    EXPECT_EQ(lastMemo(), S("车号: 粤A12345 有在厂记录，不能自动出厂！超出停留时间"));
    // Unlike a waybill refusal, this one is not spoken on gate A's camera.
    EXPECT_FALSE(devices.calls.contains(S("say:21:车号: 粤A12345 有在厂记录，不能自动出厂！超出停留时间")));
    ASSERT_EQ(bodies(kTimeLimit).size(), 1);
    // The time-limit request sends type "2" and the plate as its code.
    EXPECT_EQ(bodies(kTimeLimit)[0]["type"], "2");
    EXPECT_EQ(bodies(kTimeLimit)[0]["code"], "粤A12345");
    EXPECT_TRUE(bodies(kLeave).isEmpty());
    EXPECT_FALSE(devices.calls.contains(QStringLiteral("gate:32")));

    dialogs.answer = {S("粤A12345"), S("赵六"), QStringLiteral("137"), S("手动出厂")};
    // The keeper's button still lets the car out, with entry id 78 and manual flag "1".
    gates.gate(1).LaneButton();
    const QList<json> left = bodies(kLeave);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0]["id"], "78");
    EXPECT_EQ(left[0]["accessLeaveFlag"], "1");
}
