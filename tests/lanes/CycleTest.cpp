/*
 * Tests for the lane controller's curtain tick (RasterTick), its plate-retry tick (LikeTick) and
 * its input tick (InputTick), run through LaneFixture. Each test admits a truck with admit(), sets
 * the scale reading with weigh(), sets the curtain inputs, and then ticks by hand. Checks cover
 * recorded device calls, operator messages, per-lane log lines and lane model fields. Inputs,
 * messages and calls accumulate in the fixture, so some tests clear them or compare against counts
 * taken earlier.
 */
#include "LaneFixture.h"

using st::LaneStatus;
using st::Side;

// The light-curtain tick with PLC curtains: X0/X1 are Lane A's left and
// right curtains, X2/X3 Lane B's.
class CycleTest : public LaneFixture {
protected:
    // Giving a PLC address and enabling both lanes makes RasterTick read the four curtains from
    // devices.plcInputs, looked up under the captions X0 to X3. The max count of 180 is the
    // default tick limit; the timeout test overrides it for each row.
    CycleTest()
    {
        settings.setValue(QStringLiteral("rasterIP"), QStringLiteral("127.0.0.50"));
        settings.setValue(QStringLiteral("raster_aenabled"), QStringLiteral("1"));
        settings.setValue(QStringLiteral("raster_benabled"), QStringLiteral("1"));
        settings.setValue(QStringLiteral("raster1_caption"), QStringLiteral("X0"));
        settings.setValue(QStringLiteral("raster2_caption"), QStringLiteral("X1"));
        settings.setValue(QStringLiteral("raster3_caption"), QStringLiteral("X2"));
        settings.setValue(QStringLiteral("raster4_caption"), QStringLiteral("X3"));
        settings.setValue(QStringLiteral("rasterIPRateMaxCount"), QStringLiteral("180"));
    }
    // Writes all four inputs on every call, so any curtain not passed is forced clear, including
    // both of Lane B's curtains.
    void curtainsNow(bool x0, bool x1, bool x2 = false, bool x3 = false)
    {
        devices.plcInputs[QStringLiteral("X0")] = x0 ? "1" : "0";
        devices.plcInputs[QStringLiteral("X1")] = x1 ? "1" : "0";
        devices.plcInputs[QStringLiteral("X2")] = x2 ? "1" : "0";
        devices.plcInputs[QStringLiteral("X3")] = x3 ? "1" : "0";
    }
    // Counts the recorded calls under the say:21: prefix with this text. The count is cumulative
    // since devices.calls was last cleared.
    int said(const QString &text) const { return devices.matching(QStringLiteral("say:21:") + text).size(); }
};

TEST_F(CycleTest, CurtainPromptEverySecondTickByTheCameraThatSawTheTruck)
{
    // The prompt text depends on which curtain is broken and which camera saw the truck. A Left
    // camera with the left curtain broken expects the same text as a Right camera with the right
    // curtain broken. With Side::None, either curtain gives one shared text.
    struct Case {
        Side camera;
        bool left, right;
        const char *text;
    } cases[] = {
        {Side::Left, true, false, "车尾未通过光栅，请向前一点"},
        {Side::Left, false, true, "车头超出光栅，请向后一点"},
        {Side::Right, false, true, "车尾未通过光栅，请向前一点"},
        {Side::Right, true, false, "车头超出光栅，请向后一点"},
        {Side::None, true, false, "车超出地磅范围，请核对下"},
        {Side::None, false, true, "车超出地磅范围，请核对下"},
    };
    for (const Case &c : cases) {
        // Resets the lane and clears the recorded calls for each row, so that the call counts and
        // curtainHits start from zero.
        A().ResetLane();
        devices.calls.clear();
        admit(A(), QStringLiteral("闽A12345"), LaneStatus::FirstWeighing, c.camera);
        weigh(0, QStringLiteral("30.5"));
        curtainsNow(c.left, c.right);
        const QString text = QString::fromUtf8(c.text);
        lanes.RasterTick();
        EXPECT_EQ(said(text), 0) << c.text << ": not on the first tick";
        lanes.RasterTick();
        EXPECT_EQ(said(text), 1) << c.text;
        // After the second tick, the same prompt is also expected exactly once under the say:31:
        // prefix.
        EXPECT_EQ(devices.matching(QStringLiteral("say:31:") + text).size(), 1) << "both plate cameras speak";
        lanes.RasterTick();
        lanes.RasterTick();
        EXPECT_EQ(said(text), 2) << c.text;
        // curtainHits counts every tick with one curtain broken, spoken or not, so four ticks give
        // 4 while only ticks 2 and 4 speak.
        EXPECT_EQ(A().model().curtainHits, 4);
    }
}

// With both curtains broken, no prompt is expected. Turning curtainPrompt off then silences a
// single broken curtain as well.
TEST_F(CycleTest, BothCurtainsBrokenOrPromptsOffSayNothing)
{
    admit(A(), QStringLiteral("闽A12345"));
    weigh(0, QStringLiteral("30.5"));
    curtainsNow(true, true);
    for (int i = 0; i < 4; ++i)
        lanes.RasterTick();
    EXPECT_TRUE(devices.matching(QStringLiteral("say:")).isEmpty());
    A().model().curtainPrompt = false;
    curtainsNow(true, false);
    for (int i = 0; i < 4; ++i)
        lanes.RasterTick();
    EXPECT_TRUE(devices.matching(QStringLiteral("say:")).isEmpty());
}

// The truck was seen by the Left camera and leaves over the right curtain. The reset needs both an
// empty scale and that curtain clear. Tick 1 (20.0) keeps the plate, tick 2 (0 but still broken)
// keeps it, and tick 3 resets it and clears curtains[1].latched.
TEST_F(CycleTest, FinishedTruckLeavingThroughTheFarCurtainResetsAtOnce)
{
    admit(A(), QStringLiteral("闽A12345"), LaneStatus::Done, Side::Left);
    A().model().finished = true;
    weigh(0, QStringLiteral("20.0"));
    curtainsNow(false, true); // driving off over the right curtain
    lanes.RasterTick();
    EXPECT_TRUE(A().model().hasPlate());
    weigh(0, QStringLiteral("0"));
    curtainsNow(false, true); // still in the beam: not yet
    lanes.RasterTick();
    EXPECT_TRUE(A().model().hasPlate());
    curtainsNow(false, false);
    lanes.RasterTick();
    EXPECT_FALSE(A().model().hasPlate()) << "empty scale and the far curtain clear again";
    EXPECT_FALSE(lanes.curtains[1].latched);
    // Exactly one line is expected in Lane A's curtain log.
    EXPECT_TRUE(logLines(QStringLiteral("kavoRasterLogA")).filter(QStringLiteral("闽A12345 清空开始")).size() == 1);
}

// With Side::None and the left curtain latched from earlier, the first empty tick already sets
// emptyTicks to 5 and keeps the plate. The second tick resets it.
TEST_F(CycleTest, FinishedTypedPlateWithLatchedCurtainsResetsAfterTwoEmptyTicks)
{
    admit(A(), QStringLiteral("闽A12345"), LaneStatus::Done, Side::None);
    A().model().finished = true;
    lanes.curtains[0].latched = true;
    weigh(0, QStringLiteral("0"));
    curtainsNow(false, false);
    lanes.RasterTick();
    EXPECT_EQ(A().model().emptyTicks, 5);
    EXPECT_TRUE(A().model().hasPlate());
    lanes.RasterTick();
    EXPECT_FALSE(A().model().hasPlate());
    // The expected log line carries the count 5, the current curtain values (0,0) and the latched
    // ones (1,0).
    EXPECT_EQ(logLines(QStringLiteral("kavoRasterLogA"))
                  .filter(QStringLiteral("闽A12345 称重完成 重量为0 光栅次数=5 读取光栅: 光1=0,光2=0-历史光栅: 光1=1,光2=0"))
                  .size(),
              1);
}

TEST_F(CycleTest, TruckThatNeverDrivesOnIsCalledAtNinetyAndDroppedAtTheLimit)
{
    // Each row gives a lane, the max-count setting, the tick on which the plate must be dropped,
    // and the drop message. Rows 180 and 150 expect the same drop text, while 300 expects another.
    struct Case {
        int lane;
        const char *maxCount;
        int resetAt;
        const char *text;
    } cases[] = {
        {0, "180", 180, "车号:闽A12345超过3分钟未上磅,请后退重新识别车牌"},
        {0, "300", 300, "车号:闽A12345超过5分钟未上磅,请后退重新识别车牌"},
        {0, "150", 150, "车号:闽A12345超过3分钟未上磅,请后退重新识别车牌"},
        {1, "180", 180, "车号:闽A12345超过3分钟未上磅,请后退重新识别车牌"},
    };
    for (const Case &c : cases) {
        settings.setValue(QStringLiteral("rasterIPRateMaxCount"), QString::fromUtf8(c.maxCount));
        st::Lane &lane = lanes.lane(c.lane);
        lane.ResetLane();
        // Messages accumulate across rows, so the counts are taken before admitting and the checks
        // are made relative to them.
        const qsizetype calledBefore = messages.lines().filter(QStringLiteral("请快上磅称重")).size();
        const qsizetype droppedBefore = messages.lines().filter(QString::fromUtf8(c.text)).size();
        admit(lane, QStringLiteral("闽A12345"));
        weigh(c.lane, QStringLiteral("0"));
        curtainsNow(false, false);
        // The plate must survive every tick from 1 to resetAt−1. ASSERT stops at the first tick
        // that drops it. The call-forward message is expected at tick 90 whatever the limit.
        for (int tick = 1; tick < c.resetAt; ++tick) {
            lanes.RasterTick();
            ASSERT_TRUE(lane.model().hasPlate()) << c.maxCount << " tick " << tick;
            if (tick == 90) {
                EXPECT_EQ(messages.lines().filter(QStringLiteral("车号:闽A12345, 请快上磅称重")).size(), calledBefore + 1);
            }
        }
        // Tick number resetAt drops the plate.
        lanes.RasterTick();
        EXPECT_FALSE(lane.model().hasPlate()) << c.maxCount;
        EXPECT_EQ(messages.lines().filter(QString::fromUtf8(c.text)).size(), droppedBefore + 1) << c.text;
        // The call at tick 90 is not repeated before the drop.
        EXPECT_EQ(messages.lines().filter(QStringLiteral("请快上磅称重")).size(), calledBefore + 1) << "called once only";
    }
    // The lane 1 row logs to Lane B's file with curtains 3 and 4, and the lane 0 rows log to Lane
    // A's file with curtains 1 and 2.
    EXPECT_FALSE(logLines(QStringLiteral("kavoRasterLogB")).filter(QStringLiteral("闽A12345 未过磅 读取光栅: 光3=0,光4=0")).isEmpty());
    EXPECT_FALSE(logLines(QStringLiteral("kavoRasterLogA")).filter(QStringLiteral("闽A12345 未称重 重量为0 读取光栅: 光1=0,光2=0")).isEmpty());
}

// A nonzero weight keeps emptyTicks at 0, so 200 ticks, past the 180 limit, do not time out.
TEST_F(CycleTest, TruckStandingOnTheScaleDoesNotTimeOut)
{
    admit(A(), QStringLiteral("闽A12345"));
    weigh(0, QStringLiteral("30.5"));
    curtainsNow(false, false);
    for (int i = 0; i < 200; ++i)
        lanes.RasterTick();
    EXPECT_TRUE(A().model().hasPlate());
    EXPECT_EQ(A().model().emptyTicks, 0);
}

TEST_F(CycleTest, NoLaneIsResetUnderAWeighingInProgress)
{
    // A nested tick while the lane commits (the back office's pump runs the
    // timers) must leave the lane to the commit.
    admit(A(), QStringLiteral("闽A12345"), LaneStatus::Done, Side::None);
    // A finished truck on an empty scale would reset, but weighBusy holds the lane for 20 ticks.
    // One tick after clearing the flag resets it.
    A().model().finished = true;
    A().model().weighBusy = true;
    weigh(0, QStringLiteral("0"));
    for (int i = 0; i < 20; ++i)
        lanes.RasterTick();
    EXPECT_TRUE(A().model().hasPlate());
    A().model().weighBusy = false;
    lanes.RasterTick();
    EXPECT_FALSE(A().model().hasPlate());
}

// A leaving, unweighed truck seen by the Right camera exits over the left curtain. The next tick
// with the scale at 0 and that curtain clear resets the lane.
TEST_F(CycleTest, UnweighedTruckLeavingResetsOnceTheScaleIsEmpty)
{
    admit(A(), QStringLiteral("闽A12345"), LaneStatus::FirstWeighing, Side::Right);
    A().model().leaving = true;
    weigh(0, QStringLiteral("10"));
    curtainsNow(true, false);
    lanes.RasterTick();
    weigh(0, QStringLiteral("0"));
    curtainsNow(false, false);
    lanes.RasterTick();
    EXPECT_FALSE(A().model().hasPlate()) << "left by the left curtain, which is clear again";
}

// curtains[0] to [3] follow X0 to X3. current mirrors the last read, latched sets on a break and
// stays set after the curtain clears.
TEST_F(CycleTest, CurtainsFollowThePlcAndLatchUntilTheReset)
{
    admit(A(), QStringLiteral("闽A12345"));
    admit(B(), QStringLiteral("闽B00001"));
    weigh(0, QStringLiteral("30"));
    weigh(1, QStringLiteral("30"));
    curtainsNow(true, false, false, true);
    lanes.RasterTick();
    EXPECT_TRUE(lanes.curtains[0].current && lanes.curtains[0].latched);
    EXPECT_FALSE(lanes.curtains[1].current || lanes.curtains[1].latched);
    EXPECT_TRUE(lanes.curtains[3].current);
    // Passing only two values also clears X2 and X3, and curtains[3].current follows. Its latched
    // flag stays set, as checked at the end.
    curtainsNow(false, false);
    lanes.RasterTick();
    EXPECT_FALSE(lanes.curtains[0].current);
    EXPECT_TRUE(lanes.curtains[0].latched);
    // With the PLC read failing, every input at 1 still leaves current clear.
    devices.plcReadOk = false;
    curtainsNow(true, true, true, true);
    lanes.RasterTick();
    EXPECT_FALSE(lanes.curtains[0].current || lanes.curtains[1].current) << "a failed read leaves them clear";
    // ResetLane on Lane A clears only Lane A's latches. curtains[3] keeps the latch from the first
    // tick.
    A().ResetLane();
    EXPECT_FALSE(lanes.curtains[0].latched);
    EXPECT_TRUE(lanes.curtains[3].latched) << "a reset never touches the other lane";
}

// With curtains disabled, an empty scale sets both latches of that lane. Lane B reads 0 and
// latches 2 and 3, while Lane A at 30 leaves curtain 0 unlatched.
TEST_F(CycleTest, WithoutCurtainsAnEmptyScaleLatches)
{
    settings.setValue(QStringLiteral("raster_aenabled"), QStringLiteral("0"));
    settings.setValue(QStringLiteral("raster_benabled"), QStringLiteral("0"));
    admit(A(), QStringLiteral("闽A12345"));
    weigh(0, QStringLiteral("30"));
    weigh(1, QStringLiteral("0"));
    lanes.RasterTick();
    EXPECT_FALSE(lanes.curtains[0].latched);
    EXPECT_TRUE(lanes.curtains[2].latched && lanes.curtains[3].latched);
}

// An empty rasterIP switches to the board inputs, and the raster settings pick an input by a
// 1-based index. Left setting 2 picks leftInputs[1] (true), and right setting 1 picks
// rightInputs[0] (false).
TEST_F(CycleTest, BoardCurtainsTakeTheWiredInput)
{
    settings.setValue(QStringLiteral("rasterIP"), QString());
    settings.setValue(QStringLiteral("control_aEnabled"), QStringLiteral("1"));
    settings.setValue(QStringLiteral("control_aLeftRaster"), QStringLiteral("2"));
    settings.setValue(QStringLiteral("control_aRightRaster"), QStringLiteral("1"));
    devices.leftInputs = std::array<bool, 2>{false, true};
    devices.rightInputs = std::array<bool, 2>{false, true};
    admit(A(), QStringLiteral("闽A12345"));
    weigh(0, QStringLiteral("30"));
    lanes.RasterTick();
    EXPECT_TRUE(lanes.curtains[0].current) << "left board, its right input";
    EXPECT_FALSE(lanes.curtains[1].current) << "right board, its left input";
}

TEST_F(CycleTest, RetriesOfARefusedPlateStopAtTheLimit)
{
    // Both back-office lookups return refusal codes, so each LikeTick retries without admitting
    // the plate.
    settings.setValue(QStringLiteral("aMaxLike"), QStringLiteral("2"));
    settings.setValue(QStringLiteral("aLimit"), QStringLiteral("1"));
    backOffice.on(QStringLiteral("getMeterWeightByArrive"), {QStringLiteral(R"({"code":1,"msg":"无进厂记录"})")});
    backOffice.on(QStringLiteral("getMeterWeightByCarNo"), {QStringLiteral(R"({"code":100,"msg":"没有运单"})")});
    A().model().recognised.plate = QStringLiteral("闽A12345");
    A().model().likePlate = QStringLiteral("闽A12345");
    A().model().likeTimerOn = true;
    // The timer is started so the test can see LikeTick stop it.
    A().likeTimer.start(10000);
    // Two ticks give likeRetries 2 and two car-number requests. The third tick, past aMaxLike,
    // stops the timer and clears the retry count and likePlate.
    A().LikeTick();
    A().LikeTick();
    EXPECT_EQ(A().model().likeRetries, 2);
    EXPECT_FALSE(A().model().hasPlate());
    EXPECT_EQ(backOffice.paths().filter(QStringLiteral("getMeterWeightByCarNo")).size(), 2) << "asked again each time";
    A().LikeTick();
    EXPECT_FALSE(A().likeTimer.isActive());
    EXPECT_EQ(A().model().likeRetries, 0);
    EXPECT_TRUE(A().model().likePlate.isEmpty());
}

TEST_F(CycleTest, AutomaticWeighingWaitsForTheThreshold)
{
    // 0.5 stays below the weight threshold, so no request is sent. Then weighBusy blocks a second
    // start even at 30, and timerBusy is left false.
    settings.setValue(QStringLiteral("AutoWeight"), QStringLiteral("1"));
    admit(A(), QStringLiteral("闽A12345"));
    weigh(0, QStringLiteral("0.5"));
    A().InputTick();
    EXPECT_TRUE(backOffice.office.requests.empty()) << "0.5 t is below the 0.6 t threshold";
    A().model().weighBusy = true;
    weigh(0, QStringLiteral("30"));
    A().InputTick();
    EXPECT_TRUE(backOffice.office.requests.empty()) << "a weighing in progress is not started twice";
    EXPECT_FALSE(A().model().timerBusy);
}

// The automatic weighing waits for an ID card only where the lane's reader
// is switched on; otherwise the plate alone starts it.
class FakeIdCards : public st::LaneIdCardPort {
public:
    // exists returns this flag for any lane index.
    bool present = true;
    QString card;
    int reads = 0;
    bool exists(int) override { return present; }
    // Counts every call before checking the card. An empty card fails with a prompt message;
    // otherwise it fills the number and a fixed name.
    bool read(int, QString &number, QString &name, QString &message) override
    {
        ++reads;
        if (card.isEmpty()) {
            message = QStringLiteral("请放身份证");
            return false;
        }
        number = card;
        name = QStringLiteral("李运达");
        return true;
    }
};

TEST_F(CycleTest, AutomaticWeighingWaitsForACardOnlyWhereTheReaderIsOn)
{
    FakeIdCards cards;
    // The fake lives on this test's stack, so env.idCards is valid only while the test runs.
    env.idCards = &cards;
    settings.setValue(QStringLiteral("AutoWeight"), QStringLiteral("1"));
    admit(A(), QStringLiteral("闽A12345"));
    weigh(0, QStringLiteral("30"));

    // Idcard_aEnabled is not set yet, so no card is read and the weighing starts on the plate
    // alone.
    A().InputTick();
    EXPECT_EQ(cards.reads, 0) << "reader switched off: no card is waited for";
    EXPECT_FALSE(backOffice.paths().filter(QStringLiteral("getMeterWeightByArrive")).isEmpty())
        << "the weighing started on the plate alone";

    // Clearing the requests means the emptiness checks that follow see only the later ticks.
    backOffice.office.requests.clear();
    settings.setValue(QStringLiteral("Idcard_aEnabled"), QStringLiteral("1"));
    // Two failed reads are expected to produce the reader's message once, not once per tick.
    A().InputTick();
    A().InputTick();
    EXPECT_EQ(cards.reads, 2);
    EXPECT_TRUE(backOffice.office.requests.empty()) << "no card yet: no weighing";
    EXPECT_EQ(messages.lines().filter(QStringLiteral("请放身份证")).size(), 1) << "Lane A says the reader's text once";
    EXPECT_FALSE(A().model().timerBusy);

    // Once a card is present, the next tick stores its number in idCard and sends the back-office
    // request.
    cards.card = QStringLiteral("440300198001010011");
    A().InputTick();
    EXPECT_EQ(A().model().idCard, cards.card);
    EXPECT_FALSE(backOffice.office.requests.empty()) << "the card read starts the weighing";
}
