/*
 * Tests how a weighbridge lane commits truck weighings: the ready check, the first, second and
 * third weighings, the buttons, tare weighing, the journal and the busy mark. The fixture admits a
 * truck on lane A and holds both scales at a stable 30.00. It gives every save endpoint a
 * successful default reply, so a test overrides only the reply it studies. Tests then read the
 * request bodies the fake back office recorded, the voice and gate calls on the devices, memo
 * lines, printer output and model fields. Looping tests reset the lane and clear recorded requests
 * and calls on each pass, so each pass's checks see only that pass.
 */
#include "LaneFixture.h"

#include "backend/WeightLogRecords.h"
#include "lanes/WeighingJournal.h"

using nlohmann::json;
using st::LaneStatus;
using st::Side;

namespace {

// The default admitted plate. openRecord writes the same plate as a literal, so the two must stay
// equal for the records to match the admitted truck.
const QString kPlate = QStringLiteral("闽A12345");

// Serialises a json value into the text body that the fake back office returns for a request.
QString answer(const json &j)
{
    return QString::fromStdString(j.dump());
}

// The open weighing the back office holds for the plate.
QString openRecord(const char *tFlag, const char *arriveType, json extra = json::object())
{
    // In these tests the tFlag of the open record picks the stage: "0" gives a first weighing, "2"
    // or "3" a second weighing saved through saveSecondWeight, and "4" a third weighing saved
    // through saveThreeWeight.
    json data = {{"carNo", "闽A12345"}, {"id", "w1"}, {"tFlag", tFlag}, {"arriveType", arriveType},
                 {"arriveTypeName", "类型"}};
    // json::update overwrites or adds top-level keys. A case can add driverId, arriveWeighAmount
    // or a weight range without repeating the base record.
    data.update(extra);
    return answer({{"code", 0}, {"msg", "ok"}, {"data", data}});
}

// A refusal carries only a code and a message, with no data. Code 100 is the one that makes the
// lane offer a difference request.
QString refused(int code, const char *msg)
{
    return answer({{"code", code}, {"msg", msg}});
}

} // namespace

// A truck admitted on Lane A from its left camera, standing still at 30 t.
class CommitTest : public LaneFixture {
protected:
    // The loadometer number and name set here reach the payloads both apart and joined, as "D01"
    // plus the name. Every test starts with lane A admitted for a first weighing at a stable 30.00
    // on both scales.
    CommitTest()
    {
        backOffice.office.archive.loadometerNo() = QStringLiteral("D01");
        backOffice.office.archive.loadometerName() = QStringLiteral("1号磅");
        // The weight log's id "log1" is what the first and second commits send back as
        // arriveWeighId or leaveWeighId.
        backOffice.on(QStringLiteral("saveMeterWeightRecord"),
                      {answer({{"code", 0}, {"data", {{"id", "log1"}, {"weightSerial", "S1"}}}})});
        backOffice.on(QStringLiteral("saveFirstWeight"), {answer({{"code", 0}, {"msg", "ok"}, {"data", {{"id", "w1"}}}})});
        backOffice.on(QStringLiteral("saveSecondWeight"),
                      {answer({{"code", 0}, {"msg", "ok"}, {"data", {{"realQuantity", "20"}}}})});
        backOffice.on(QStringLiteral("saveThreeWeight"), {answer({{"code", 0}, {"msg", "ok"}, {"data", {}}})});
        // Lane A is admitted from the left camera, and the matching open record is installed as
        // the admission query's reply.
        admitted(A(), LaneStatus::FirstWeighing);
        // Index 0 feeds lane A and index 1 feeds lane B, so lane B tests also see 30.00 without
        // further setup.
        weigh(0, QStringLiteral("30.00"));
        weigh(1, QStringLiteral("30.00"));
    }

    // Admits the truck and sets a matching admission reply. FirstWeighing gets a record with tFlag
    // "0". Any other status gets tFlag "2" with an arrival weight of 10, so a 30.00 reading gives
    // a net of 20.
    void admitted(st::Lane &lane, LaneStatus status, const QString &plate = kPlate)
    {
        admit(lane, plate, status, Side::Left);
        backOffice.on(QStringLiteral("getMeterWeightByArrive"),
                      {status == LaneStatus::FirstWeighing ? openRecord("0", "13采购收货")
                                                           : openRecord("2", "13采购收货", {{"arriveWeighAmount", "10"}})});
    }
    // Edits a remote configuration row in place, looked up by its number. The ASSERT ends the
    // calling helper on an unknown number. configValue2 and configValue3 change only when a value
    // is passed.
    void config(const char *no, const char *main, const char *v2 = nullptr, const char *v3 = nullptr)
    {
        st::TPWBaseConfig *item = backOffice.office.config.find(QLatin1String(no));
        ASSERT_NE(item, nullptr) << no;
        item->configName = QString::fromUtf8(main);
        if (v2)
            item->configValue2 = QString::fromUtf8(v2);
        if (v3)
            item->configValue3 = QString::fromUtf8(v3);
    }
    // Collects the bodies of every recorded request whose path ends with the suffix, in the order
    // they were sent. Tests use it to count how often an endpoint was called.
    std::vector<json> bodies(const QString &suffix) const
    {
        std::vector<json> out;
        for (const auto &r : backOffice.office.requests)
            if (r.path.endsWith(suffix))
                out.push_back(r.body);
        return out;
    }
    // Returns the last body sent to the endpoint, or a null json when none was sent.
    json body(const QString &suffix) const
    {
        const auto all = bodies(suffix);
        return all.empty() ? json() : all.back();
    }
    // Turns literals into std::string so that EXPECT_EQ compares them with json::value results by
    // content.
    static std::string s(const char *text) { return std::string(text); }
    // said needs an exact recorded voice call. saidStarting goes through devices.matching instead,
    // for texts followed by a message that varies or is empty.
    bool said(const QString &text) const { return devices.calls.contains(QStringLiteral("voice:") + text); }
    bool saidStarting(const QString &text) const { return !devices.matching(QStringLiteral("voice:") + text).isEmpty(); }
};

// --- CheckReady ---

TEST_F(CommitTest, CheckReadyRefusesWhatIsNotAStableWeightOnTheScale)
{
    // Each row gives the current, previous and older readings, the scale's own stable flag, the
    // countWeight setting and the expected announcement (empty: ready). The worked rows bound the
    // tolerance: 30.00/30.01/29.99 passes, while 30.05 or 29.97 against 30.00 is refused. A
    // non-numeric reading is refused. With countWeight "2" the wait in the text drops from 5 to 3
    // seconds, and an older reading of 12 no longer blocks readiness.
    struct Case {
        const char *current, *previous, *older;
        bool stable;
        const char *countWeight;
        const char *text; // announced; empty: ready
    } cases[] = {
        {"0.5", "0.5", "0.5", true, "3", "0.5当前重量低于最小值0.6"},
        {"", "", "", true, "3", "当前重量低于最小值0.6"},
        {"30.00", "30.00", "30.00", false, "3", "30.00地磅重量未稳定,请稍等5秒后重复操作"},
        {"30.00", "30.05", "30.00", true, "3", "30.00地磅重量未稳定,请稍等5秒后重复操作"},
        {"30.00", "30.00", "29.97", true, "3", "30.00地磅重量未稳定,请稍等5秒后重复操作"},
        {"30.00", "30.01", "29.99", true, "3", ""},
        {"30.00", "x", "30.00", true, "3", "30.00地磅重量未稳定,请稍等5秒后重复操作"},
        {"30.00", "30.0", "29.0", true, "2", "30.00地磅重量未稳定,请稍等3秒后重复操作"},
        {"30.00", "30.00", "12", true, "2", ""},
    };
    // Each row overwrites lane A's readings and clears the frozen weight and device calls. The
    // checks then see only this row's call.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.current) + "/" + c.previous + "/" + c.older + " count " + c.countWeight);
        readings[0] = {QString::fromUtf8(c.current), QString::fromUtf8(c.previous), QString::fromUtf8(c.older), c.stable};
        env.weights.countWeight = QString::fromUtf8(c.countWeight);
        A().model().capturedWeight.clear();
        devices.calls.clear();
        // On success CheckReady freezes the current reading into capturedWeight and says nothing.
        // On refusal it speaks the reason and freezes nothing.
        const bool ready = A().CheckReady(QStringLiteral("13采购收货"));
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(ready, text.isEmpty());
        if (ready) {
            EXPECT_EQ(A().model().capturedWeight, QStringLiteral("30.00"));
            EXPECT_TRUE(devices.matching(QStringLiteral("voice:")).isEmpty());
        } else {
            EXPECT_TRUE(said(text)) << devices.calls.join('\n').toStdString();
            EXPECT_TRUE(A().model().capturedWeight.isEmpty()) << "nothing is frozen when not ready";
        }
    }
}

TEST_F(CommitTest, CheckReadyNamesTheBusinessAndTheCurtains)
{
    // Without an admitted plate the refusal wording depends on the business: "02重车复磅" gets its own
    // text, and any other business gets the general one.
    A().model().admittedPlate.clear();
    EXPECT_FALSE(A().CheckReady(QStringLiteral("02重车复磅")));
    EXPECT_TRUE(said(QStringLiteral("无车牌,不能复磅")));
    EXPECT_FALSE(A().CheckReady(QStringLiteral("13采购收货")));
    EXPECT_TRUE(said(QStringLiteral("无车牌,不能过磅")));

    admit(A(), kPlate, LaneStatus::FirstWeighing, Side::Left);
    // With the curtain setting on for lane A, a blocked curtain refuses with a request to move
    // forward. Once the curtain clears, the check passes even with an empty business.
    settings.setValue(QStringLiteral("raster_aenabled"), QStringLiteral("1"));
    lanes.curtains[0].current = true;
    EXPECT_FALSE(A().CheckReady(QString()));
    EXPECT_TRUE(said(QStringLiteral("车尾未通过光栅，请向前一点")));
    lanes.curtains[0].current = false;
    EXPECT_TRUE(A().CheckReady(QString()));
}

// --- Weigh ---

TEST_F(CommitTest, FirstWeighingIsCommittedAndTheTruckSentOff)
{
    // With the default options a successful first weighing sets finished, moves the status to Done
    // and leaves weighBusy cleared.
    EXPECT_TRUE(A().Weigh({}));
    const st::LaneModel &m = A().model();
    EXPECT_TRUE(m.finished);
    EXPECT_EQ(m.status, LaneStatus::Done);
    EXPECT_FALSE(m.weighBusy);

    // The weight log is posted before the commit. It carries the plate, the weight, the loadometer
    // number and the joined station name.
    const json log = body(QStringLiteral("saveMeterWeightRecord"));
    EXPECT_EQ(log.value("weightCarNo", ""), s("闽A12345"));
    EXPECT_EQ(log.value("weightAmount", ""), s("30.00"));
    EXPECT_EQ(log.value("weightLoadometerNo", ""), s("D01"));
    EXPECT_EQ(log.value("weightLoadometerAllName", ""), s("D011号磅"));
    const json first = body(QStringLiteral("saveFirstWeight"));
    EXPECT_EQ(first.value("arriveWeighAmount", ""), s("30.00"));
    EXPECT_EQ(first.value("arriveWeighId", ""), s("log1")) << "the weight log's id";
    EXPECT_EQ(first.value("arriveLoadometerNo", ""), s("D01"));
    EXPECT_EQ(first.value("arriveLoadometerName", ""), s("1号磅"));
    // No pictures were taken, so all nine image slots are empty and joined by eight commas in
    // their fixed order.
    EXPECT_EQ(first.value("arriveWeighImage", ""), s(",,,,,,,,")) << "the nine slots in their places";
    EXPECT_FALSE(first.contains("passwordFlag"));
    // After the first commit the lane's copy of the record moves from tFlag "0" to "2".
    EXPECT_EQ(m.weighing.tFlag(), QStringLiteral("2"));

    EXPECT_TRUE(memoHas(QStringLiteral("车号:闽A12345 开始过磅 当前重量: 30.00 ")));
    EXPECT_TRUE(memoHas(QStringLiteral("车号:闽A12345 过磅成功!，本次过磅重量为30.00吨，请下磅  一次称重成功！30.00")));
    EXPECT_TRUE(said(QStringLiteral("闽A12345过磅成功，本次过磅重量为30.00吨，请下磅")));
    // Lane A opens barrier 31 and lane B opens barrier 32.
    EXPECT_TRUE(devices.calls.contains(QStringLiteral("gate:31"))) << "the far barrier opens";
    EXPECT_EQ(printer.printed, QStringList{QStringLiteral("weighing:闽A12345")});
    // The communication log gets exactly one line per weighing, tagged with the lane letter.
    EXPECT_TRUE(logLines(QStringLiteral("kavoCommLog"))
                    .filter(QStringLiteral("称重当前重量: 30.00 车牌号: 闽A12345 地磅编号: D011号磅(A)"))
                    .size() == 1);
}

TEST_F(CommitTest, BarrierAndPrinterFailuresOnlyAddToTheSuccessText)
{
    // A refused barrier and a failed print do not undo a committed weighing. They are only
    // appended to the success memo.
    devices.gateOpens[31] = false;
    printer.ok = false;
    EXPECT_TRUE(A().Weigh({}));
    EXPECT_TRUE(A().model().finished);
    EXPECT_TRUE(memoHas(QStringLiteral("一次称重成功！30.00,抬杆失败,打印失败")));
}

TEST_F(CommitTest, TheCheckedWeightIsCommittedNotALaterReading)
{
    // The weight service fails while the photos are taken.
    int asked = 0;
    // The first reading is stable at 30.00 and every later reading is an unstable 0.001. The
    // commit still sends 30.00, so the weight frozen by the ready check is the one saved, not a
    // later reading.
    env.reading = [&](int) {
        st::WeighbridgeReading r{QStringLiteral("30.00"), QStringLiteral("30.00"), QStringLiteral("30.00"), true};
        if (asked++ > 0)
            r = {QStringLiteral("0.001"), QStringLiteral("0.001"), QStringLiteral("0.001"), false};
        return r;
    };
    EXPECT_TRUE(A().Weigh({}));
    EXPECT_EQ(body(QStringLiteral("saveFirstWeight")).value("arriveWeighAmount", ""), s("30.00"));
    EXPECT_EQ(body(QStringLiteral("saveMeterWeightRecord")).value("weightAmount", ""), s("30.00"));
    EXPECT_EQ(A().model().capturedWeight, QStringLiteral("30.00"));
}

TEST_F(CommitTest, AFailedCommitLeavesTheLaneAdmittedAndRaisesAnAlarm)
{
    // Three kinds of failed commit: an explicit refusal with a message, an empty reply and a
    // non-JSON reply. In each the lane stays admitted for a retry, nothing is printed, no gate
    // moves and an alarm is posted. Only the refusal gives the alarm a note.
    struct Case {
        const char *name;
        QString answer;
        const char *message;
    } cases[] = {
        {"refused", refused(7, "重复过磅"), "重复过磅"},
        {"no answer", QString(), ""},
        {"no JSON", QStringLiteral("<html>502</html>"), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The lane stays admitted after a failure, so the loop only clears recorded traffic and
        // swaps the commit's reply before each case.
        backOffice.office.requests.clear();
        devices.calls.clear();
        backOffice.on(QStringLiteral("saveFirstWeight"), {c.answer});
        EXPECT_FALSE(A().Weigh({}));
        EXPECT_FALSE(A().model().finished);
        EXPECT_EQ(A().model().status, LaneStatus::FirstWeighing);
        EXPECT_TRUE(A().model().hasPlate());
        EXPECT_TRUE(printer.printed.isEmpty());
        EXPECT_TRUE(devices.matching(QStringLiteral("gate:")).isEmpty());
        EXPECT_TRUE(saidStarting(QStringLiteral("过磅失败! ") + QString::fromUtf8(c.message)));
        const json alarm = body(QStringLiteral("saveIotDeviceAlarmLog"));
        // A first weighing raises its alarm with the inbound direction. The second-weighing test
        // further down expects the outbound one.
        EXPECT_EQ(alarm.value("alarmDirection", ""), s("进"));
        EXPECT_EQ(alarm.value("alarmTypeCode", ""), s("carWeight"));
        EXPECT_EQ(alarm.value("carNo", ""), s("闽A12345"));
        EXPECT_EQ(alarm.value("deviceIp", ""), s("127.0.0.21"));
        // The empty message of the no-answer and non-JSON cases means no alarm note is checked.
        if (*c.message) {
            EXPECT_EQ(alarm.value("alarmNote", ""), s(c.message));
        }
    }
}

TEST_F(CommitTest, AnArrivalTypeThatMayNotBeCommittedOnlyGetsAWeightLog)
{
    // An arrival type of "05" is refused after its weight log is saved. The commit is never sent
    // and the lane is not finished.
    backOffice.on(QStringLiteral("getMeterWeightByArrive"), {openRecord("0", "05其它")});
    EXPECT_FALSE(A().Weigh({}));
    EXPECT_FALSE(bodies(QStringLiteral("saveMeterWeightRecord")).empty());
    EXPECT_TRUE(bodies(QStringLiteral("saveFirstWeight")).empty());
    EXPECT_FALSE(A().model().finished);

    // Visitors may be committed on Lane A, not on Lane B.
    backOffice.on(QStringLiteral("getMeterWeightByArrive"), {openRecord("0", "97访客")});
    // The visitor type "97" commits on lane A. The same record on lane B is refused before any
    // commit.
    EXPECT_TRUE(A().Weigh({}));
    // Lane B is admitted only after the requests are cleared, so the empty check below sees only
    // lane B's traffic.
    backOffice.office.requests.clear();
    admit(B(), kPlate, LaneStatus::FirstWeighing, Side::Left);
    EXPECT_FALSE(B().Weigh({}));
    EXPECT_TRUE(bodies(QStringLiteral("saveFirstWeight")).empty());
    EXPECT_FALSE(B().model().finished);
}

TEST_F(CommitTest, AFailedWeightLogStopsTheWeighing)
{
    // A refused weight log stops the weighing before the commit. The spoken text names the inbound
    // or outbound log depending on the stage.
    backOffice.on(QStringLiteral("saveMeterWeightRecord"), {refused(1, "日志失败")});
    EXPECT_FALSE(A().Weigh({}));
    EXPECT_TRUE(said(QStringLiteral(" 保存进厂过磅日志失败！请稍等后重新点击")));
    EXPECT_TRUE(bodies(QStringLiteral("saveFirstWeight")).empty());

    // The refusal reply for the log stays in place, so re-admitting for a second weighing shows
    // the outbound wording and no saveSecondWeight request.
    admitted(A(), LaneStatus::SecondWeighing);
    EXPECT_FALSE(A().Weigh({}));
    EXPECT_TRUE(said(QStringLiteral(" 保存出厂过磅日志失败！请稍等后重新点击")));
    EXPECT_TRUE(bodies(QStringLiteral("saveSecondWeight")).empty());
}

// Each row sets one condition that refuses the weighing before anything is saved. The loop first
// turns the four switches back off, because earlier rows left them on.
TEST_F(CommitTest, RefusalsBeforeTheCommitSaveNothing)
{
    struct Case {
        const char *name;
        std::function<void()> setUp;
        const char *text;
    } cases[] = {
        {"finished", [&] { A().model().finished = true; }, "车号:闽A12345过磅已完成，请下地磅"},
        {"no ID card", [&] { settings.setValue(QStringLiteral("Idcard_aEnabled"), QStringLiteral("1")); },
         "读身份证号失败, 请移走重新放卡【或直接放卡】"},
        {"ID card differs",
         [&] {
             settings.setValue(QStringLiteral("Idcard_aEnabled"), QStringLiteral("1"));
             settings.setValue(QStringLiteral("Idcard_aEqual"), QStringLiteral("1"));
             // With card matching required, a swiped card "350" against a registered driver "360"
             // is refused with both numbers. Without the matching switch, the card test further
             // down lets the swiped card replace the driver.
             A().model().idCard = QStringLiteral("350");
             backOffice.on(QStringLiteral("getMeterWeightByArrive"),
                           {openRecord("0", "13采购收货", {{"driverId", "360"}})});
         },
         "刷卡身份证350 不一致! 登记身份证360"},
        {"no voucher", [&] { settings.setValue(QStringLiteral("ExternalCode_aEnabled"), QStringLiteral("1")); },
         "必须扫描凭证 才能入厂称重！"},
        {"no network", [&] { backOffice.on(QStringLiteral("getMeterWeightByArrive"), {QString()}); },
         "网络连接失败！请等1分钟再试下（联系现场管理人员）"},
        {"photo upload failed",
         [&] {
             // The picture in slot index 0 fails to upload, and the announcement numbers it from
             // one, as picture 1.
             settings.setValue(QStringLiteral("aMidEnabled"), QStringLiteral("1"));
             A().model().images[0].picture = QStringLiteral("Log/none.jpg");
         },
         "图片1上传失败,请重新点击或扫码"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings.setValue(QStringLiteral("Idcard_aEnabled"), QStringLiteral("0"));
        settings.setValue(QStringLiteral("Idcard_aEqual"), QStringLiteral("0"));
        settings.setValue(QStringLiteral("ExternalCode_aEnabled"), QStringLiteral("0"));
        settings.setValue(QStringLiteral("aMidEnabled"), QStringLiteral("0"));
        // The reset and re-admission keep a refusal flag, such as finished, from carrying into the
        // next row.
        A().ResetLane();
        admitted(A(), LaneStatus::FirstWeighing);
        backOffice.office.requests.clear();
        devices.calls.clear();
        c.setUp();
        EXPECT_FALSE(A().Weigh({}));
        EXPECT_TRUE(said(QString::fromUtf8(c.text))) << devices.calls.join('\n').toStdString();
        EXPECT_TRUE(bodies(QStringLiteral("saveMeterWeightRecord")).empty());
        EXPECT_TRUE(bodies(QStringLiteral("saveFirstWeight")).empty());
        // A refusal before the commit leaves weighBusy cleared and keeps the plate, so the driver
        // can press again.
        EXPECT_FALSE(A().model().weighBusy);
        EXPECT_TRUE(A().model().hasPlate()) << "the truck may retry";
    }
}

TEST_F(CommitTest, AdmissionRefusalEndsTheWeighingUnlessHandInputIsOn)
{
    // A station mark "1", with lane A's limit switch on, refuses a record whose business does not
    // match the station's type. The refusal clears the lane's copy of the record.
    backOffice.office.archive.tMark() = QStringLiteral("1");
    settings.setValue(QStringLiteral("aLimit"), QStringLiteral("1"));
    A().model().record.tableCode = QStringLiteral("13采购收货");
    EXPECT_FALSE(A().Weigh({}));
    EXPECT_TRUE(said(QStringLiteral("车号:闽A12345该地磅类型为销售计量 与当前不一致(13采购收货)")));
    EXPECT_TRUE(A().model().record.tableCode.isEmpty()) << "the record copy is cleared";
    EXPECT_TRUE(bodies(QStringLiteral("saveFirstWeight")).empty());

    // The lane is not reset here. With hand input on, the same admission passes the type check and
    // commits.
    settings.setValue(QStringLiteral("HandInput"), QStringLiteral("1"));
    EXPECT_TRUE(A().Weigh({}));
    EXPECT_FALSE(bodies(QStringLiteral("saveFirstWeight")).empty());
    EXPECT_TRUE(A().model().finished);
}

TEST_F(CommitTest, ASwipedCardReplacesTheRegisteredDriverWhenAllowed)
{
    // Card reading is on but matching is not. The swiped card and its name replace the registered
    // driver in the memo and in the commit's driverId and driver.
    settings.setValue(QStringLiteral("Idcard_aEnabled"), QStringLiteral("1"));
    A().model().idCard = QStringLiteral("350");
    A().model().idCardName = QStringLiteral("张三");
    backOffice.on(QStringLiteral("getMeterWeightByArrive"), {openRecord("0", "13采购收货", {{"driverId", "360"}})});
    EXPECT_TRUE(A().Weigh({}));
    EXPECT_TRUE(memoHas(QStringLiteral("登记身份证360 刷卡身份证350(张三)")));
    EXPECT_TRUE(memoHas(QStringLiteral("车号:闽A12345 开始过磅 当前重量: 30.00(350)")));
    const json first = body(QStringLiteral("saveFirstWeight"));
    EXPECT_EQ(first.value("driverId", ""), s("350"));
    EXPECT_EQ(first.value("driver", ""), s("张三"));
}

TEST_F(CommitTest, StationNameAndWeigherFollowTheRemoteConfiguration)
{
    // With the remote configuration enabled, lane A's station name gains the suffix from
    // configValue2, giving "1号磅A". The duty-employee setting copies the weigher's number and name
    // from settings into the weight log.
    settings.setValue(QStringLiteral("bEnabled"), QStringLiteral("1"));
    settings.setValue(QStringLiteral("weightEmployeeNo"), QStringLiteral("E7"));
    settings.setValue(QStringLiteral("weightEmployeeName"), QStringLiteral("李四"));
    config("meterAccessLogName", "1", "A");
    config("dutyEmployee", "1");
    EXPECT_TRUE(A().Weigh({}));
    EXPECT_EQ(body(QStringLiteral("saveFirstWeight")).value("arriveLoadometerName", ""), s("1号磅A"));
    const json log = body(QStringLiteral("saveMeterWeightRecord"));
    EXPECT_EQ(log.value("weightLoadometerName", ""), s("1号磅A"));
    EXPECT_EQ(log.value("weightEmployeeNo", ""), s("E7"));
    EXPECT_EQ(log.value("weightEmployeeName", ""), s("李四"));

    // Lane B commits with the plain station name under the same configuration.
    admit(B(), kPlate, LaneStatus::FirstWeighing, Side::Left);
    EXPECT_TRUE(B().Weigh({}));
    EXPECT_EQ(body(QStringLiteral("saveFirstWeight")).value("arriveLoadometerName", ""), s("1号磅"))
        << "Lane B never carries the suffix";
}

TEST_F(CommitTest, StandardTruckWithAFixedTareIsFinishedAtOnce)
{
    // A "01" business with a fixed tare of 12 on the base-car entry skips the second weighing. The
    // first commit goes straight to tFlag "5", carrying 12 as the leave weight and the goods from
    // freeItem1 and freeItem2. The memo reports the gross 30.00, the tare 12 and a net of 18, as
    // in the reply.
    backOffice.on(QStringLiteral("getMeterWeightByArrive"), {openRecord("0", "01标准计量")});
    backOffice.on(QStringLiteral("getBaseCarPage"),
                  {answer({{"code", 0},
                           {"data",
                            {{"list", json::array({{{"carNo", "闽A12345"}, {"tareFixed", "1"}, {"tareWeight", "12"},
                                                    {"freeItem1", "煤"}, {"freeItem2", "块"}}})}}}})});
    backOffice.on(QStringLiteral("saveFirstWeight"),
                  {answer({{"code", 0}, {"msg", "ok"}, {"data", {{"id", "w1"}, {"realQuantity", "18"}}}})});
    EXPECT_TRUE(A().Weigh({}));
    const json first = body(QStringLiteral("saveFirstWeight"));
    EXPECT_EQ(first.value("tFlag", ""), s("5"));
    EXPECT_EQ(first.value("leaveWeighAmount", ""), s("12"));
    EXPECT_EQ(first.value("allGoodsName", ""), s("煤"));
    EXPECT_EQ(first.value("allGoodsGG", ""), s("块"));
    EXPECT_TRUE(memoHas(QStringLiteral(" 毛重称重成功！30.00 固定皮重为12 净重为18")));
    EXPECT_TRUE(A().model().finished);
}

TEST_F(CommitTest, PasswordWeighingSkipsTheVoucherAndIsMarked)
{
    // The voucher is required here, yet a password weighing still commits after the password
    // prompt. The commit is marked with a note and passwordFlag "1", and the busy mark is cleared
    // afterwards.
    settings.setValue(QStringLiteral("ExternalCode_aEnabled"), QStringLiteral("1"));
    A().PasswordWeighButton();
    EXPECT_TRUE(prompter.asked.contains(QStringLiteral("password:biz")));
    EXPECT_TRUE(A().model().finished);
    const json first = body(QStringLiteral("saveFirstWeight"));
    EXPECT_EQ(first.value("note", ""), s("密码入厂"));
    EXPECT_EQ(first.value("passwordFlag", ""), s("1"));
    EXPECT_FALSE(A().model().weighBusy);

    // Refused password: nothing happens.
    A().ResetLane();
    admitted(A(), LaneStatus::FirstWeighing);
    backOffice.office.requests.clear();
    // When the password is refused, nothing is sent at all.
    prompter.passwordAnswer = false;
    A().PasswordWeighButton();
    EXPECT_TRUE(backOffice.office.requests.empty());
}

TEST_F(CommitTest, WeighButtonIsAutomaticUnlessBothOperatePasswordValuesAreOff)
{
    // Only when both operatePWD values are "0" does WeighButton act as a password weighing and add
    // the note. Every other combination commits a plain weighing with an empty note.
    struct Case {
        const char *main, *second;
        bool password;
    } cases[] = {{"1", "1", false}, {"0", "1", false}, {"1", "0", false}, {"0", "0", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.main) + c.second);
        A().ResetLane();
        admitted(A(), LaneStatus::FirstWeighing);
        backOffice.office.requests.clear();
        config("operatePWD", c.main, c.second);
        A().WeighButton();
        EXPECT_TRUE(A().model().finished);
        EXPECT_EQ(body(QStringLiteral("saveFirstWeight")).value("note", ""), c.password ? s("密码入厂") : s(""));
    }
}

TEST_F(CommitTest, ButtonRules)
{
    // Each row sets one blocking condition and presses one button, through a member-function
    // pointer. The shared checks are: no request is sent, the lane is not finished and the busy
    // mark is unchanged. The row also names the spoken text or silence, an optional message box,
    // and whether the station reload runs.
    struct Case {
        const char *name;
        std::function<void()> setUp;
        void (st::Lane::*button)();
        const char *announced; // empty: nothing
        const char *message;   // message box, or empty
        bool reloads;
    } cases[] = {
        {"busy weigh", [&] { A().model().weighBusy = true; }, &st::Lane::WeighButton, "", "", false},
        {"timer busy transfer", [&] { A().model().timerBusy = true; }, &st::Lane::TransferButton, "", "", false},
        {"timer busy difference", [&] { A().model().timerBusy = true; }, &st::Lane::DifferenceButton, "", "", false},
        {"unregistered weigh", [&] { backOffice.isRegistered = false; }, &st::Lane::WeighButton, "",
         "地磅后台未能连接！点击确定后重新连接", true},
        {"unregistered password", [&] { backOffice.isRegistered = false; }, &st::Lane::PasswordWeighButton, "",
         "地磅后台未能连接！点击确定后重新连接", true},
        {"unregistered transfer", [&] { backOffice.isRegistered = false; }, &st::Lane::TransferButton,
         "地磅后台连接断开！请点击刷下会重新连接", "", false},
        {"unregistered difference", [&] { backOffice.isRegistered = false; }, &st::Lane::DifferenceButton,
         "地磅后台连接断开！请点击刷下会重新连接", "", false},
        {"no plate weigh", [&] { A().model().admittedPlate.clear(); }, &st::Lane::WeighButton, "没有车牌号,无法称重", "",
         false},
        {"no plate password", [&] { A().model().admittedPlate.clear(); }, &st::Lane::PasswordWeighButton,
         "没有车牌号,无法称重", "", false},
        {"no plate transfer", [&] { A().model().admittedPlate.clear(); }, &st::Lane::TransferButton,
         "没有车牌号,无法打印内部临时过磅单", "", false},
        {"no plate difference", [&] { A().model().admittedPlate.clear(); }, &st::Lane::DifferenceButton,
         "没有车牌号,无法申请磅差审批！", "", false},
        {"first weighing transfer", [] {}, &st::Lane::TransferButton, "没有进厂记录，无法打印内部临时过磅单", "", false},
        {"first weighing difference", [] {}, &st::Lane::DifferenceButton, "没有进厂记录，无法申请磅差审批！", "", false},
    };
    // The reload hook counts its calls. Only the weigh and password buttons, when the back office
    // is unregistered, show a message box and reload once.
    int reloads = 0;
    env.reloadStation = [&] { ++reloads; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        A().ResetLane();
        admitted(A(), LaneStatus::FirstWeighing);
        // timerBusy and the registration flag are set back explicitly, because earlier rows
        // changed them on shared state.
        A().model().timerBusy = false;
        backOffice.isRegistered = true;
        backOffice.office.requests.clear();
        devices.calls.clear();
        prompter.asked.clear();
        reloads = 0;
        c.setUp();
        // The busy mark is read after setUp. For the busy-weigh row it is expected to stay true,
        // not to be cleared by the refusal.
        const bool busy = A().model().weighBusy;
        (A().*c.button)();
        EXPECT_TRUE(backOffice.office.requests.empty());
        EXPECT_FALSE(A().model().finished);
        EXPECT_EQ(A().model().weighBusy, busy) << "a refused button leaves the busy mark as it was";
        if (*c.announced) {
            EXPECT_TRUE(said(QString::fromUtf8(c.announced))) << devices.calls.join('\n').toStdString();
        } else {
            EXPECT_TRUE(devices.matching(QStringLiteral("voice:")).isEmpty());
        }
        if (*c.message) {
            EXPECT_TRUE(prompter.asked.contains(QStringLiteral("message:") + QString::fromUtf8(c.message)));
        }
        EXPECT_EQ(reloads, c.reloads ? 1 : 0);
    }
}

// --- second and third weighings ---

TEST_F(CommitTest, SecondAndThirdWeighingsFollowTheRecordFlag)
{
    // tFlag "2" or "3" is saved through saveSecondWeight and becomes "4". tFlag "4" is saved
    // through saveThreeWeight and becomes "5". The third memo ends after the net label, because
    // the default saveThreeWeight reply carries no data.
    struct Case {
        const char *tFlag;
        const char *path;
        const char *text;
        const char *newFlag;
    } cases[] = {
        {"2", "saveSecondWeight", " 二次称重成功！30.00 净重为20", "4"},
        {"3", "saveSecondWeight", " 二次称重成功！30.00 净重为20", "4"},
        {"4", "saveThreeWeight", " 三次称重成功！30.00 净重为", "5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tFlag);
        A().ResetLane();
        // admit is used instead of admitted, so each case installs its own record with the flag
        // under test.
        admit(A(), kPlate, LaneStatus::SecondWeighing, Side::Left);
        backOffice.on(QStringLiteral("getMeterWeightByArrive"),
                      {openRecord(c.tFlag, "13采购收货", {{"arriveWeighAmount", "10"}})});
        backOffice.office.requests.clear();
        EXPECT_TRUE(A().Weigh({}));
        // Exactly one save must reach the stage's endpoint. The save carries the open record's id
        // w1, the reading and the weight log's id, and the weight log links back to w1 through
        // idBaseWeight.
        ASSERT_EQ(bodies(QString::fromUtf8(c.path)).size(), 1u);
        const json leave = body(QString::fromUtf8(c.path));
        EXPECT_EQ(leave.value("id", ""), s("w1"));
        EXPECT_EQ(leave.value("leaveWeighAmount", ""), s("30.00"));
        EXPECT_EQ(leave.value("leaveWeighId", ""), s("log1"));
        EXPECT_EQ(body(QStringLiteral("saveMeterWeightRecord")).value("idBaseWeight", ""), s("w1"));
        EXPECT_TRUE(memoHas(QString::fromUtf8(c.text)));
        EXPECT_EQ(A().model().weighing.tFlag(), QString::fromUtf8(c.newFlag));
        EXPECT_TRUE(A().model().finished);
    }
}

// A refused second weighing shows the difference button only for code 100 in the current reply.
// Refusals with other codes and empty replies hide it.
TEST_F(CommitTest, DifferenceButtonIsShownOnlyForTheBackOfficesCode100)
{
    struct Case {
        const char *name;
        QString answer;
        bool shown;
    } cases[] = {
        {"refused 100", refused(100, "超出磅差"), true},
        {"refused 7", refused(7, "别的原因"), false},
        {"no answer", QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        A().ResetLane();
        admitted(A(), LaneStatus::SecondWeighing);
        // Left over from an earlier call: must not decide.
        A().model().overWeightButton = true;
        A().model().weighing.resultCode = 100;
        backOffice.on(QStringLiteral("saveSecondWeight"), {c.answer});
        EXPECT_FALSE(A().Weigh({}));
        EXPECT_EQ(A().model().overWeightButton, c.shown);
        EXPECT_EQ(A().model().status, LaneStatus::SecondWeighing);
        EXPECT_EQ(body(QStringLiteral("saveIotDeviceAlarmLog")).value("alarmDirection", ""), s("出"));
    }
}

TEST_F(CommitTest, SalesNetOutsideItsRangeIsRefusedBeforeSaving)
{
    // With the range check on, a sales reading of 46.2 less the arrival weight of 10 gives a net
    // of 36.2. That is outside 30~35, so the weighing is refused before saving, and no difference
    // request is offered.
    config("exceedWeight", "1");
    admit(A(), kPlate, LaneStatus::SecondWeighing, Side::Left);
    backOffice.on(QStringLiteral("getMeterWeightByArrive"),
                  {openRecord("2", "11销售发货",
                              {{"arriveWeighAmount", "10"}, {"minWeight", "30"}, {"maxWeight", "35"}})});
    weigh(0, QStringLiteral("46.2"));
    EXPECT_FALSE(A().Weigh({}));
    EXPECT_TRUE(memoHas(QStringLiteral("车号:闽A12345  当前净重为36.2吨 正常区间【30~35】")));
    EXPECT_TRUE(bodies(QStringLiteral("saveSecondWeight")).empty());
    EXPECT_FALSE(A().model().overWeightButton) << "no back-office refusal, no difference request";

    // A password weighing is not held to the range.
    EXPECT_TRUE(A().Weigh({false, false, false}));
    EXPECT_EQ(bodies(QStringLiteral("saveSecondWeight")).size(), 1u);
}

TEST_F(CommitTest, EmptySalesTruckLeavesAndItsRecordIsDeleted)
{
    // With an empty band from -0.5 to 0.5, a return truck that arrived at 30 and now reads 30.2
    // has a net of 0.2. It leaves as empty: the second save carries the empty-exit note, the
    // record w1 is deleted and the flag becomes "4".
    config("exceedWeight", "1");
    config("emptyCarWeight", "1", "-0.5", "0.5");
    admit(A(), kPlate, LaneStatus::SecondWeighing, Side::Left);
    backOffice.on(QStringLiteral("getMeterWeightByArrive"),
                  {openRecord("2", "12销售退货",
                              {{"arriveWeighAmount", "30"}, {"minWeight", "30"}, {"maxWeight", "35"}})});
    weigh(0, QStringLiteral("30.2"));
    EXPECT_TRUE(A().Weigh({}));
    EXPECT_EQ(body(QStringLiteral("saveSecondWeight")).value("note", ""), s("(空车出厂)"));
    EXPECT_EQ(body(QStringLiteral("deleteMeterWeights")).value("id", ""), s("w1"));
    EXPECT_TRUE(memoHas(QStringLiteral("空车出厂，自动删除过磅单成功闽A12345 运单号")));
    EXPECT_EQ(A().model().weighing.tFlag(), QStringLiteral("4"));

    A().ResetLane();
    admit(A(), kPlate, LaneStatus::SecondWeighing, Side::Left);
    // A refused delete is only reported in the memo. The exit has already been committed.
    backOffice.on(QStringLiteral("deleteMeterWeights"), {refused(5, "不能删")});
    EXPECT_TRUE(A().Weigh({})) << "the exit is committed even when the delete fails";
    EXPECT_TRUE(memoHas(QStringLiteral("空车出厂，自动删除过磅单失败（可由人工确认收再手工删除）")));
}

TEST_F(CommitTest, AReplacedWaybillBringsItsRangeButNotItsRecord)
{
    // With the second exceedWeight value on, a record that has a waybill code is looked up again
    // by that code. The reply's range of 19~21 is what the net of 20 passes, while the record's
    // own 1~2 would refuse it. The save still uses the lane's record id and plate, not the
    // reply's, and the memo names the replacing waybill.
    config("exceedWeight", "1", "1");
    admit(A(), kPlate, LaneStatus::SecondWeighing, Side::Left);
    backOffice.on(QStringLiteral("getMeterWeightByArrive"),
                  {openRecord("2", "11销售发货",
                              {{"arriveWeighAmount", "10"}, {"minWeight", "1"}, {"maxWeight", "2"},
                               {"externalType", "common"}, {"externalCode", "WB1"}})});
    backOffice.on(QStringLiteral("getMeterWeightByExternalCode"),
                  {answer({{"code", 0},
                           {"data",
                            {{"id", "other"}, {"carNo", "闽X00000"}, {"tFlag", "1"}, {"externalReplaceCode", "WB2"},
                             {"minWeight", "19"}, {"maxWeight", "21"}}}})});
    EXPECT_TRUE(A().Weigh({}));
    const json leave = body(QStringLiteral("saveSecondWeight"));
    EXPECT_EQ(leave.value("id", ""), s("w1"));
    EXPECT_EQ(leave.value("carNo", ""), s("闽A12345"));
    EXPECT_TRUE(memoHas(QStringLiteral(" 二次称重成功！30.00 新运单号WB2 净重为20")));

    // An empty reply and a refusal of the waybill lookup each stop the weighing before saving,
    // with their own memo text.
    struct Case {
        QString answer;
        const char *text;
    } failures[] = {{QString(), "  运单号查询运单商品接口报错"},
                    {refused(5, "无此运单"), "  运单号查询运单商品接口失败无此运单"}};
    for (const Case &c : failures) {
        SCOPED_TRACE(c.text);
        A().ResetLane();
        admit(A(), kPlate, LaneStatus::SecondWeighing, Side::Left);
        backOffice.office.requests.clear();
        backOffice.on(QStringLiteral("getMeterWeightByExternalCode"), {c.answer});
        EXPECT_FALSE(A().Weigh({}));
        EXPECT_TRUE(memoHas(QStringLiteral("车号:闽A12345") + QString::fromUtf8(c.text)));
        EXPECT_TRUE(bodies(QStringLiteral("saveSecondWeight")).empty());
    }
}

TEST_F(CommitTest, TransferTicketPrintsTheLogAndLetsTheTruckGo)
{
    // The transfer button saves a weight log with the transfer note, linked to w1. It prints that
    // log on printer P1 in two copies, opens the barrier and marks the truck as leaving. It does
    // not finish the weighing or send a second weighing.
    settings.setValue(QStringLiteral("inputPrinter"), QStringLiteral("P1"));
    settings.setValue(QStringLiteral("inputPrintCopies"), QStringLiteral("2"));
    admitted(A(), LaneStatus::SecondWeighing);
    A().TransferButton();
    const json log = body(QStringLiteral("saveMeterWeightRecord"));
    EXPECT_EQ(log.value("weightNote", ""), s("中转过磅单"));
    EXPECT_EQ(log.value("idBaseWeight", ""), s("w1"));
    EXPECT_EQ(printer.printed, QStringList{QStringLiteral("log:P1:2")});
    EXPECT_TRUE(said(QStringLiteral("车号:闽A12345 打印成功！抬杆下地磅 内部临时-中转重量为30.00 吨 ")));
    EXPECT_TRUE(A().model().leaving);
    EXPECT_FALSE(A().model().finished);
    EXPECT_TRUE(devices.calls.contains(QStringLiteral("gate:31")));
    EXPECT_TRUE(bodies(QStringLiteral("saveSecondWeight")).empty());
}

TEST_F(CommitTest, DifferenceRequestIsSubmittedInsteadOfTheSecondWeighing)
{
    // The difference button saves a weight log whose note carries the weight, then submits the
    // request and lets the truck leave unweighed.
    admitted(A(), LaneStatus::SecondWeighing);
    A().DifferenceButton();
    EXPECT_EQ(body(QStringLiteral("saveMeterWeightRecord")).value("weightNote", ""), s("磅差申请 30.00"));
    EXPECT_EQ(bodies(QStringLiteral("saveWeightDifferenceSubmit")).size(), 1u);
    EXPECT_TRUE(bodies(QStringLiteral("saveSecondWeight")).empty());
    EXPECT_TRUE(A().model().leaving);
    EXPECT_TRUE(memoHas(QStringLiteral("车号:闽A12345 磅差申请成功！请先下地磅，等待审批通过后再重新过磅")));

    A().ResetLane();
    admitted(A(), LaneStatus::SecondWeighing);
    // A refused submission keeps the truck on the scale and writes the back office's message to
    // the memo.
    backOffice.on(QStringLiteral("saveWeightDifferenceSubmit"), {refused(3, "审批中")});
    A().DifferenceButton();
    EXPECT_FALSE(A().model().leaving);
    EXPECT_TRUE(memoHas(QStringLiteral("车号:闽A12345 审批中")));
}

// The lane's status says second weighing, but the fresh record still has tFlag "0". Both buttons
// go by the record, refuse, and send neither a weight log nor a first commit.
TEST_F(CommitTest, ARequestForTheSecondWeighingNeverCommitsAFirstOne)
{
    // The lane thought the truck was due out; the back office now has no entry.
    admit(A(), kPlate, LaneStatus::SecondWeighing, Side::Left);
    backOffice.on(QStringLiteral("getMeterWeightByArrive"), {openRecord("0", "13采购收货")});
    A().DifferenceButton();
    EXPECT_TRUE(said(QStringLiteral("没有进厂记录，无法申请磅差审批！")));
    A().TransferButton();
    EXPECT_TRUE(said(QStringLiteral("没有进厂记录，无法打印内部临时过磅单")));
    EXPECT_TRUE(bodies(QStringLiteral("saveMeterWeightRecord")).empty());
    EXPECT_TRUE(bodies(QStringLiteral("saveFirstWeight")).empty());
    EXPECT_FALSE(A().model().finished);
}

// --- Lane B and the automatic clear ---

TEST_F(CommitTest, LaneBSpeaksItsOwnTexts)
{
    // Lane B announces success with its own wording, opens barrier 32 and tags its log line with
    // B.
    admit(B(), kPlate, LaneStatus::FirstWeighing, Side::Left);
    EXPECT_TRUE(B().Weigh({}));
    EXPECT_TRUE(said(QStringLiteral("称重成功! 车号=闽A12345")));
    EXPECT_TRUE(memoHas(QStringLiteral("车号:闽A12345 称重成功! 一次称重成功！30.00")));
    EXPECT_TRUE(devices.calls.contains(QStringLiteral("gate:32")));
    EXPECT_TRUE(logLines(QStringLiteral("kavoCommLog")).filter(QStringLiteral("(B)")).size() == 1);

    B().ResetLane();
    admit(B(), kPlate, LaneStatus::FirstWeighing, Side::Left);
    devices.calls.clear();
    // A refused commit on lane B goes only to the memo, with no spoken failure. The alarm carries
    // lane B's device address.
    backOffice.on(QStringLiteral("saveFirstWeight"), {refused(7, "重复过磅")});
    EXPECT_FALSE(B().Weigh({}));
    EXPECT_TRUE(memoHas(QStringLiteral("车号:闽A12345 重复过磅")));
    EXPECT_TRUE(devices.matching(QStringLiteral("voice:过磅失败")).isEmpty()) << "Lane B stays silent";
    EXPECT_EQ(body(QStringLiteral("saveIotDeviceAlarmLog")).value("deviceIp", ""), s("127.0.0.22"));

    devices.calls.clear();
    // Lane B names itself in the spoken text when the admission query gets no answer.
    backOffice.on(QStringLiteral("getMeterWeightByArrive"), {QString()});
    EXPECT_FALSE(B().Weigh({}));
    EXPECT_TRUE(said(QStringLiteral("地磅B 查询一次重信息失败，请等1分钟再试下（网络连接失败！）")));
}

TEST_F(CommitTest, LaneBWordsTheNoEntryRefusalAsItsOwn)
{
    // With these lane B switches on, an admission query refused with code 5 is spoken in lane B's
    // own words, followed by the back office's message.
    settings.setValue(QStringLiteral("bLeftEnabled"), QStringLiteral("3"));
    settings.setValue(QStringLiteral("bLimit"), QStringLiteral("1"));
    admit(B(), kPlate, LaneStatus::SecondWeighing, Side::Left);
    backOffice.on(QStringLiteral("getMeterWeightByArrive"), {refused(5, "无记录")});
    EXPECT_FALSE(B().Weigh({}));
    EXPECT_TRUE(said(QStringLiteral("车号:闽A12345没有进场记录！无需出厂,不能过磅B无记录")))
        << devices.calls.join('\n').toStdString();
}

TEST_F(CommitTest, AutomaticClearEmptiesTheLaneAfterTheCommit)
{
    // With automatic clearing on, the lane is emptied after the commit: no plate, not finished and
    // not busy. The ticket is still printed once.
    settings.setValue(QStringLiteral("finishWeightAutoClear"), QStringLiteral("1"));
    A().model().recognised.plate = kPlate;
    EXPECT_TRUE(A().Weigh({}));
    EXPECT_FALSE(A().model().hasPlate());
    EXPECT_FALSE(A().model().finished);
    EXPECT_FALSE(A().model().weighBusy);
    EXPECT_EQ(printer.printed.size(), 1);
}

// --- tare ---

TEST_F(CommitTest, TareWeighingRefusals)
{
    // Each row refuses a tare weighing on lane A (0) or lane B (1). The text is both returned in
    // tare.resultMessage and spoken, and no request is sent. A Done status on A and a finished
    // flag on B refuse in the same way.
    struct Case {
        const char *name;
        int lane;
        std::function<void(st::Lane &)> setUp;
        const char *text;
    } cases[] = {
        {"done A", 0, [](st::Lane &l) { l.model().status = LaneStatus::Done; }, "A过磅已完成,请下地磅（若皮重已打印）"},
        {"done B", 1, [](st::Lane &l) { l.model().finished = true; }, "B过磅已完成,请下地磅（若皮重已打印）"},
        {"timer", 0, [](st::Lane &l) { l.model().timerBusy = true; }, "启用定时自动过磅, 无法使用皮重"},
        {"no plate A", 0, [](st::Lane &l) { l.model().admittedPlate.clear(); }, "没有车牌号,无法过皮重A"},
        {"no plate B", 1, [](st::Lane &l) { l.model().admittedPlate.clear(); }, "没有车牌号,无法过皮重B"},
        {"unsteady", 0, [this](st::Lane &) { readings[0].stable = false; }, "地磅A重量不稳定"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        st::Lane &l = lanes.lane(c.lane);
        l.ResetLane();
        l.model().timerBusy = false;
        // Each iteration re-admits the lane and sets scale 0 back to 30.00, so the unsteady row's
        // change does not carry into later rows.
        admit(l, kPlate);
        weigh(0, QStringLiteral("30.00"));
        backOffice.office.requests.clear();
        devices.calls.clear();
        c.setUp(l);
        st::TMeterWeightRecord tare;
        EXPECT_FALSE(l.TareWeigh(tare, nullptr));
        EXPECT_EQ(tare.resultMessage, QString::fromUtf8(c.text));
        EXPECT_TRUE(said(QString::fromUtf8(c.text)));
        EXPECT_TRUE(backOffice.office.requests.empty());
    }
}

TEST_F(CommitTest, TareWeighingSavesPrintsAndFinishes)
{
    // A successful tare saves a weight log with weightTareStatus "1". A shift reply with
    // resultCode 0 sets weightClassFlag "1" and puts the shift name into the memo. The log is
    // printed on P1 in three copies, and the lane is finished with status Done.
    settings.setValue(QStringLiteral("inputPrinter"), QStringLiteral("P1"));
    settings.setValue(QStringLiteral("inputPrintCopies"), QStringLiteral("3"));
    st::TMeterWeightRecord tare;
    st::TMeterClass shift;
    shift.resultCode = 0;
    shift.className() = QStringLiteral("早班");
    EXPECT_TRUE(A().TareWeigh(tare, &shift));
    const json saved = body(QStringLiteral("saveMeterWeightRecord"));
    EXPECT_EQ(saved.value("weightTareStatus", ""), s("1"));
    EXPECT_EQ(saved.value("weightAmount", ""), s("30.00"));
    EXPECT_EQ(saved.value("weightCarNo", ""), s("闽A12345"));
    EXPECT_EQ(saved.value("weightLoadometerNo", ""), s("D01"));
    EXPECT_EQ(saved.value("weightClassFlag", ""), s("1"));
    EXPECT_TRUE(memoHas(QStringLiteral("车号:闽A12345 开始过磅 当前皮重: 30.00 (早班) ")));
    EXPECT_EQ(printer.printed, QStringList{QStringLiteral("log:P1:3")});
    EXPECT_TRUE(said(QStringLiteral("皮重保存成功! 车号=闽A12345")));
    EXPECT_TRUE(memoHas(QStringLiteral("车号:闽A12345 皮重保存成功!,打印成功")));
    EXPECT_TRUE(A().model().finished);
    EXPECT_EQ(A().model().status, LaneStatus::Done);
    EXPECT_TRUE(logLines(QStringLiteral("kavoCommLog"))
                    .filter(QStringLiteral("皮重当前重量: 30.00 车牌号: 闽A12345 地磅编号: D011号磅(A)"))
                    .size() == 1);

    A().ResetLane();
    admit(A(), kPlate);
    // A refused tare save writes the back office's message to the memo and leaves the lane
    // unfinished.
    backOffice.on(QStringLiteral("saveMeterWeightRecord"), {refused(2, "皮重失败")});
    st::TMeterWeightRecord second;
    EXPECT_FALSE(A().TareWeigh(second, nullptr));
    EXPECT_TRUE(memoHas(QStringLiteral("车号:闽A12345 皮重失败")));
    EXPECT_FALSE(A().model().finished);
}

// --- journal ---

TEST_F(CommitTest, EveryCommitIsJournalledWithTheCommittedWeight)
{
    // The journal is opened on disk under the fixture's home and handed to the lane environment,
    // so every commit through these lanes writes a row.
    st::WeighingJournal journal(home.path(QStringLiteral("Log/weighing-journal.db")));
    ASSERT_TRUE(journal.isOpen()) << journal.error().toStdString();
    env.journal = &journal;
    // Each case names the journal kind it should write, how to run it and the endpoint that counts
    // as its commit. For transfer and tare, that endpoint is the weight log itself.
    struct Case {
        const char *kind;
        std::function<bool()> run;
        const char *path;
    } cases[] = {
        {"一次", [&] { return A().Weigh({}); }, "saveFirstWeight"},
        {"二次",
         [&] {
             admitted(A(), LaneStatus::SecondWeighing);
             return A().Weigh({});
         },
         "saveSecondWeight"},
        {"磅差",
         [&] {
             admitted(A(), LaneStatus::SecondWeighing);
             // Passing true as the first option turns Weigh into a difference request, and true as
             // the second option into a transfer.
             return A().Weigh({true, false, false});
         },
         "saveWeightDifferenceSubmit"},
        {"中转",
         [&] {
             admitted(A(), LaneStatus::SecondWeighing);
             return A().Weigh({false, true, false});
         },
         "saveMeterWeightRecord"},
        {"皮重",
         [&] {
             st::TMeterWeightRecord tare;
             return A().TareWeigh(tare, nullptr);
         },
         "saveMeterWeightRecord"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        A().ResetLane();
        admitted(A(), LaneStatus::FirstWeighing);
        ASSERT_TRUE(c.run());
        // Rows(1) is expected to yield the row this case just wrote, carrying the kind, the
        // committed 30.00, the endpoint and the committed mark.
        const QList<st::JournalRow> rows = journal.Rows(1);
        ASSERT_FALSE(rows.isEmpty());
        const st::JournalRow &row = rows.front();
        EXPECT_EQ(row.attempt.kind, QString::fromUtf8(c.kind));
        EXPECT_EQ(row.attempt.weight, QStringLiteral("30.00"));
        EXPECT_TRUE(row.attempt.path.endsWith(QString::fromUtf8(c.path))) << row.attempt.path.toStdString();
        EXPECT_TRUE(row.committed);
    }
    // Five cases give five rows. Admission queries, and weight logs sent before a commit, add
    // none.
    EXPECT_EQ(journal.Rows().size(), 5) << "the admission queries and ordinary weight logs are no commits";
}

// --- busy mark ---

namespace {

// Lets a test look at the lane while a request is under way.
class ObservingOffice : public FakeLaneBackOffice {
public:
    // Called with the path of every request before it is forwarded to the fake back office.
    std::function<void(const QString &path)> onPost;
    // Wraps the base context's post function, so the observer runs before each request while the
    // replies stay those of the base fake.
    st::ApiContext context() override
    {
        st::ApiContext ctx = FakeLaneBackOffice::context();
        const st::PostFunction inner = ctx.post;
        ctx.post = [this, inner](const QString &path, const QString &body) {
            if (onPost)
                onPost(path);
            return inner(path, body);
        };
        return ctx;
    }
};

} // namespace

TEST_F(CommitTest, TheLaneIsBusyWhileItsCommitsAreUnderWay)
{
    ObservingOffice office;
    // A separate environment built from the fixture's fakes, with the observing office and a
    // reader that maps lane 0 to scale 0 and any other lane to scale 1. The remaining members are
    // left empty or null.
    st::LaneEnvironment busyEnv{settings,  messages, prompter, devices, devices, devices,
                                devices,   office,   printer,
                                [this](int lane) { return readings[lane == 0 ? 0 : 1]; },
                                st::LaneWeights{}, {}, {}, {}, nullptr, nullptr, nullptr, nullptr, {}, nullptr, {}, {}};
    st::Lanes busyLanes{busyEnv};
    st::Lane &lane = busyLanes.a();
    QStringList busyAt;
    // Records the last path segment of every request sent while the lane's busy mark is set.
    office.onPost = [&](const QString &path) {
        if (lane.model().weighBusy)
            busyAt << path.section(QLatin1Char('/'), -1);
    };
    // This office is separate from the fixture's, so it needs its own admission reply.
    office.on(QStringLiteral("getMeterWeightByArrive"), {openRecord("0", "13采购收货")});

    admit(lane, kPlate, LaneStatus::FirstWeighing, Side::Left);
    // The first commit is sent while the lane is busy, and the mark is cleared once Weigh returns.
    EXPECT_TRUE(lane.Weigh({})); // as the lane timer calls it
    EXPECT_TRUE(busyAt.contains(QStringLiteral("saveFirstWeight")));
    EXPECT_FALSE(lane.model().weighBusy);

    busyAt.clear();
    lane.ResetLane();
    admit(lane, kPlate);
    st::TMeterWeightRecord tare;
    EXPECT_TRUE(lane.TareWeigh(tare, nullptr));
    // During a tare weighing, only the log save is sent while the lane is busy.
    EXPECT_EQ(busyAt, QStringList{QStringLiteral("saveMeterWeightRecord")});
    EXPECT_FALSE(lane.model().weighBusy);
}
