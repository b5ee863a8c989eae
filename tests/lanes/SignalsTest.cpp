/*
 * Tests a lane's outputs: weight text in the display unit, signal lights through a PLC or control
 * boards, speech, announcements, exit barriers, drive-off and the LED weight line. The fake
 * devices record each call as a string, and assertions filter those calls by prefix. The fixture
 * enables both ends of both lanes, so tests only switch off what they need. plcLights adds the PLC
 * address and light captions that light writing requires.
 */
#include "LaneFixture.h"

using st::LaneStatus;
using st::Side;

class SignalsTest : public LaneFixture {
protected:
    // Every lane end starts enabled. Single tests turn ends off through settings.
    SignalsTest()
    {
        settings.setValue(QStringLiteral("aLeftEnabled"), QStringLiteral("1"));
        settings.setValue(QStringLiteral("aRightEnabled"), QStringLiteral("1"));
        settings.setValue(QStringLiteral("bLeftEnabled"), QStringLiteral("1"));
        settings.setValue(QStringLiteral("bRightEnabled"), QStringLiteral("1"));
    }
    // PLC lights need an address, Lane A's raster switch and both light captions.
    // LaneWithoutLightCaptionsNeverWritesLights shows that the address alone writes nothing.
    void plcLights()
    {
        settings.setValue(QStringLiteral("rasterIP"), QStringLiteral("127.0.0.50"));
        settings.setValue(QStringLiteral("raster_aenabled"), QStringLiteral("1"));
        settings.setValue(QStringLiteral("signalLight01_caption"), QStringLiteral("Y01"));
        settings.setValue(QStringLiteral("signalLight23_caption"), QStringLiteral("Y23"));
    }
};

TEST_F(SignalsTest, WeightTextInTheDisplayUnit)
{
    struct Case {
        const char *unit, *display, *weight, *text;
    } cases[] = {
        {"吨", "吨", "35.78", "35.78吨"},   {"Kg", "吨", "35780", "35.78吨"}, {"Kg", "吨", "35785.5", "35.7855吨"},
        {"吨", "Kg", "35.78", "35780Kg"},  {"Kg", "Kg", "120", "120Kg"},     {"吨", "Kg", "0.00005", "0.05Kg"},
    };
    for (const Case &c : cases) {
        env.weights.unitText = QString::fromUtf8(c.unit);
        env.weights.displayUnit = QString::fromUtf8(c.display);
        EXPECT_EQ(lanes.out().FormatWeightText(QString::fromUtf8(c.weight)), QString::fromUtf8(c.text)) << c.weight;
    }
}

// The light value depends on the scale weight, an admitted truck and the passage and enabled
// settings of each end. A value is written only when it differs from the last one written.
TEST_F(SignalsTest, LightsFollowTheScaleThePlateAndThePassages)
{
    plcLights();
    weigh(0, QStringLiteral("0"));
    lanes.out().RefreshSignalLights();
    EXPECT_EQ(devices.matching(QStringLiteral("plc:lights:")), QStringList{QStringLiteral("plc:lights:2200")});
    lanes.out().RefreshSignalLights();
    // Refreshing again with the same state sends no second write.
    EXPECT_EQ(devices.matching(QStringLiteral("plc:lights:")).size(), 1) << "written only on change";

    settings.setValue(QStringLiteral("aLeftPassage"), QStringLiteral("0"));
    lanes.out().RefreshSignalLights();
    EXPECT_EQ(devices.matching(QStringLiteral("plc:lights:")).last(), QStringLiteral("plc:lights:1200"));

    settings.setValue(QStringLiteral("aLeftPassage"), QStringLiteral("1"));
    settings.setValue(QStringLiteral("aRightEnabled"), QStringLiteral("0"));
    lanes.out().RefreshSignalLights();
    EXPECT_EQ(devices.matching(QStringLiteral("plc:lights:")).last(), QStringLiteral("plc:lights:2100"));

    weigh(0, QStringLiteral("0.5"));
    lanes.out().RefreshSignalLights();
    EXPECT_EQ(devices.matching(QStringLiteral("plc:lights:")).last(), QStringLiteral("plc:lights:1100"))
        << "weight on the scale: red";
    // Each write is logged with the weight and the new and previous light values.
    EXPECT_FALSE(logLines(QStringLiteral("kavoSignalLightLogA"))
                     .filter(QStringLiteral("地磅A= 重量值为0.5 写入红绿灯: 灯1=1, 灯2=1-历史: 灯1=2, 灯2=1"))
                     .isEmpty());

    weigh(0, QStringLiteral("0"));
    admit(A(), QStringLiteral("闽A12345"));
    const qsizetype writes = devices.matching(QStringLiteral("plc:lights:")).size();
    lanes.out().RefreshSignalLights();
    // The weight is back to zero but a truck is admitted, so the value is unchanged and nothing is
    // written.
    EXPECT_EQ(devices.matching(QStringLiteral("plc:lights:")).size(), writes) << "a truck admitted: still red";
    // Resetting the lane removes the truck, so the lights return to the empty-scale state for
    // these settings.
    A().ResetLane();
    lanes.out().RefreshSignalLights();
    EXPECT_EQ(devices.matching(QStringLiteral("plc:lights:")).last(), QStringLiteral("plc:lights:2100"));
}

// Without captions, repeated refreshes neither write nor log anything.
TEST_F(SignalsTest, LaneWithoutLightCaptionsNeverWritesLights)
{
    settings.setValue(QStringLiteral("rasterIP"), QStringLiteral("127.0.0.50"));
    settings.setValue(QStringLiteral("raster_aenabled"), QStringLiteral("1"));
    for (int i = 0; i < 3; ++i)
        lanes.out().RefreshSignalLights();
    EXPECT_TRUE(devices.matching(QStringLiteral("plc:")).isEmpty());
    EXPECT_TRUE(logLines(QStringLiteral("kavoSignalLightLog")).isEmpty());
}

// The wiring code picks the left board output and its sense: 1 and 2 use out0, 3 and 4 use out1.
// Odd codes set the output to 1 for green, even codes set it to 0.
TEST_F(SignalsTest, BoardWiringDecidesTheOutputAndItsSense)
{
    struct Case {
        const char *wiring;
        const char *green, *red; // the call for a green and for a red light
    } cases[] = {
        {"1", "board:left:out0=1", "board:left:out0=0"},
        {"2", "board:left:out0=0", "board:left:out0=1"},
        {"3", "board:left:out1=1", "board:left:out1=0"},
        {"4", "board:left:out1=0", "board:left:out1=1"},
    };
    settings.setValue(QStringLiteral("control_aEnabled"), QStringLiteral("1"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wiring);
        settings.setValue(QStringLiteral("control_aLeftSignalLight"), QString::fromUtf8(c.wiring));
        devices.calls.clear();
        // Resetting and weighing zero gives the green state. Admitting a truck afterwards gives
        // the red state.
        A().ResetLane();
        weigh(0, QStringLiteral("0"));
        lanes.out().RefreshSignalLights();
        EXPECT_TRUE(devices.calls.contains(QString::fromUtf8(c.green))) << devices.calls.join(QLatin1Char('|')).toStdString();
        admit(A(), QStringLiteral("闽A12345"));
        lanes.out().RefreshSignalLights();
        EXPECT_TRUE(devices.calls.contains(QString::fromUtf8(c.red))) << devices.calls.join(QLatin1Char('|')).toStdString();
    }
}

// A truck on Lane A with its camera on the left hears the right board first, then the left one.
// Each board gets speech and a line-3 text. When both ends share one board, only two calls remain.
// Lane 2 reaches no boards here.
TEST_F(SignalsTest, SpeakReachesTheFarBoardFirstAndTheNearOneWhenItIsAnother)
{
    settings.setValue(QStringLiteral("control_aEnabled"), QStringLiteral("1"));
    admit(A(), QStringLiteral("闽A12345"), LaneStatus::FirstWeighing, Side::Left);
    lanes.out().Speak(QStringLiteral("请上磅"), 1);
    EXPECT_EQ(devices.matching(QStringLiteral("board:")),
              (QStringList{QStringLiteral("board:right:speak:请上磅"), QStringLiteral("board:right:line3:请上磅"),
                           QStringLiteral("board:left:speak:请上磅"), QStringLiteral("board:left:line3:请上磅")}));

    devices.calls.clear();
    devices.rightBoard = devices.leftBoard; // one board for both ends
    lanes.out().Speak(QStringLiteral("请上磅"), 0);
    EXPECT_EQ(devices.matching(QStringLiteral("board:")).size(), 2);

    devices.calls.clear();
    lanes.out().Speak(QStringLiteral("请上磅"), 2);
    EXPECT_TRUE(devices.matching(QStringLiteral("board:")).isEmpty()) << "Lane B has no boards";
}

// A failed station voice makes Speak return false, but the board still speaks.
TEST_F(SignalsTest, FailedStationVoiceDoesNotSilenceTheBoards)
{
    settings.setValue(QStringLiteral("control_aEnabled"), QStringLiteral("1"));
    admit(A(), QStringLiteral("闽A12345"), LaneStatus::FirstWeighing, Side::Right);
    devices.voiceOk = false;
    EXPECT_FALSE(lanes.out().Speak(QStringLiteral("请上磅"), 1));
    EXPECT_EQ(devices.matching(QStringLiteral("board:left:speak:")).size(), 1);
}

// Announce logs to the memo and speaks through the lane's cameras. Lane 0 reaches both lanes, so
// four calls are made.
TEST_F(SignalsTest, AnnounceReachesTheLaneCamerasAndTheLog)
{
    lanes.out().Announce(QStringLiteral("请下磅"), 2);
    EXPECT_TRUE(memoHas(QStringLiteral("请下磅")));
    EXPECT_EQ(devices.matching(QStringLiteral("say:")),
              (QStringList{QStringLiteral("say:22:请下磅"), QStringLiteral("say:32:请下磅")}));
    devices.calls.clear();
    lanes.out().Announce(QStringLiteral("请下磅"), 0);
    EXPECT_EQ(devices.matching(QStringLiteral("say:")).size(), 4);
}

// With a plate-camera side, that side decides the gate. With no side, the ends' settings decide,
// and with both ends enabled no gate opens. OpenExitBarrier returns true only when a gate call was
// made.
TEST_F(SignalsTest, ExitBarrierAtTheFarEndAndOnlyAnOpenedOneIsTold)
{
    struct Case {
        Side camera;
        const char *leftUse, *rightUse;
        const char *gate; // expected gate call, or "" for none
    } cases[] = {
        {Side::Left, "1", "1", "gate:31"}, {Side::Right, "1", "1", "gate:21"}, {Side::None, "2", "0", "gate:31"},
        {Side::None, "0", "3", "gate:21"}, {Side::None, "1", "1", ""},
    };
    for (const Case &c : cases) {
        settings.setValue(QStringLiteral("aLeftEnabled"), QString::fromUtf8(c.leftUse));
        settings.setValue(QStringLiteral("aRightEnabled"), QString::fromUtf8(c.rightUse));
        A().model().plateCamera = c.camera;
        devices.calls.clear();
        const bool opened = A().OpenExitBarrier();
        EXPECT_EQ(devices.matching(QStringLiteral("gate:")).join(QString()), QString::fromUtf8(c.gate));
        EXPECT_EQ(opened, *c.gate != 0);
    }
    const qsizetype told = messages.lines().filter(QStringLiteral("已抬杆,请下地磅")).size();
    // A gate that reports failure makes OpenExitBarrier return false, and the drive-down message
    // is not posted again.
    devices.gateOpens[31] = false;
    A().model().plateCamera = Side::Left;
    EXPECT_FALSE(A().OpenExitBarrier());
    EXPECT_EQ(messages.lines().filter(QStringLiteral("已抬杆,请下地磅")).size(), told);
}

// An unweighed truck needs a confirmation before it may drive off. A refusal leaves it in place.
// Acceptance sets leaving and driveOffSucceeded, clears emptyTicks and logs the contact-admin
// note.
TEST_F(SignalsTest, DriveOffOfAnUnweighedTruckAsksAndLetsItLeave)
{
    admit(A(), QStringLiteral("闽A12345"), LaneStatus::FirstWeighing, Side::Left);
    A().model().emptyTicks = 7;
    prompter.confirmAnswer = false;
    A().DriveOff();
    EXPECT_FALSE(A().model().leaving);
    EXPECT_TRUE(prompter.asked.contains(QStringLiteral("confirm:未过磅,确定下地磅吗？")));
    prompter.confirmAnswer = true;
    A().DriveOff();
    EXPECT_TRUE(A().model().leaving);
    EXPECT_EQ(A().model().emptyTicks, 0);
    EXPECT_TRUE(A().model().driveOffSucceeded);
    EXPECT_TRUE(memoHas(QStringLiteral("无法称重,可先下磅,请联系管理员处理")));
}

// A finished truck gets exactly one gate call on either lane. Lane A voices the barrier sentence,
// while Lane B logs the ticket reminder.
TEST_F(SignalsTest, DriveOffOfAFinishedTruckDiffersByLane)
{
    for (int lane : {0, 1}) {
        st::Lane &l = lanes.lane(lane);
        admit(l, QStringLiteral("闽A12345"), LaneStatus::Done, Side::Left);
        l.model().finished = true;
        devices.calls.clear();
        l.DriveOff();
        EXPECT_EQ(devices.matching(QStringLiteral("gate:")).size(), 1);
        if (lane == 0) {
            EXPECT_TRUE(devices.calls.contains(QStringLiteral("voice:已抬杆，请下磅")));
        } else {
            EXPECT_TRUE(memoHas(QStringLiteral("请拿小票下磅,没有则联系管理员补打")));
        }
    }
}

TEST_F(SignalsTest, NetWeightShownOnASecondWeighing)
{
    backOffice.office.setConfig("realWeight", "1");
    admit(A(), QStringLiteral("闽A12345"), LaneStatus::SecondWeighing);
    A().model().record.firstWeight = QStringLiteral("10");
    struct Case {
        const char *reading, *net;
    } cases[] = {{"15.25", "净  5.25 吨 "}, {"45.5", "净 35.50 吨 "}, {"10.12344", "净 0.1234 吨 "}, {"0", ""}};
    for (const Case &c : cases) {
        weigh(0, QString::fromUtf8(c.reading));
        EXPECT_EQ(A().NetWeightText(), QString::fromUtf8(c.net)) << c.reading;
    }
    A().model().status = LaneStatus::FirstWeighing;
    weigh(0, QStringLiteral("15.25"));
    EXPECT_TRUE(A().NetWeightText().isEmpty());
}

TEST_F(SignalsTest, LedShowsAChangingWeightAndKeepsASteadyOne)
{
    settings.setValue(QStringLiteral("control_aEnabled"), QStringLiteral("1"));
    readings[0].current = QStringLiteral("30.5");
    readings[0].previous = QStringLiteral("30.1");
    readings[0].older = QStringLiteral("29.0");
    A().ShowWeight();
    EXPECT_EQ(devices.matching(QStringLiteral("board:")),
              (QStringList{QStringLiteral("board:left:line2:30.5吨"), QStringLiteral("board:right:line2:30.5吨")}));
    devices.calls.clear();
    weigh(0, QStringLiteral("30.5"));
    A().ShowWeight();
    A().ShowWeight();
    EXPECT_TRUE(devices.matching(QStringLiteral("board:")).filter(QStringLiteral("line2")).isEmpty());
    EXPECT_EQ(messages.lines().filter(QStringLiteral("上磅成功，请扫描凭证")).size(), 1) << "once per truck";
}
