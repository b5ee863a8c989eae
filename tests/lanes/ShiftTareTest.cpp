/*
 * Tests the shift-tare feature in three layers. The first layer is the pure rule helpers: weight
 * input checks, pad conversion, the usage line and the meterClass switches. The second is
 * TareWindowLogic, covering Open, the weighed confirm and the manual confirm against a scripted
 * back office. The third is the tare button BtnTareWeightAClick, driven through fake screens.
 * Tests override the fixture's back-office answers with on() before opening a window, because Open
 * sends the shift and tare lookups itself. Outcomes are read from request bodies picked by path
 * suffix, recorded voice calls, memo lines and the lane model.
 */
#include "LaneFixture.h"

#include "backend/MeterConfig.h"
#include "backend/WeightLogRecords.h"
#include "lanes/ShiftTare.h"

#include <stdexcept>

using nlohmann::json;
using st::LaneStatus;

namespace {

// The plate is admitted on the lane and handed to every window. It must match the "code" sent in
// the tare lookup and the weightCarNo of each save. carAnswer hardcodes the same plate.
const QString kPlate = QStringLiteral("闽A12345");
// These are path suffixes only: bodies() matches recorded request paths with endsWith.
const QString kShiftPath = QStringLiteral("getMeterClassTime");
const QString kTarePath = QStringLiteral("getMeterWeightRecordByCarTare");
const QString kSavePath = QStringLiteral("saveMeterWeightRecord");
const QString kCarPath = QStringLiteral("getBaseCarPage");

// Serialises a JSON value into the text the fake back office returns as a response body.
QString answer(const json &j)
{
    return QString::fromStdString(j.dump());
}

// Tests expect several values from this answer: shiftPeriod "08:00 - 16:00" from the class start
// and end times, shiftName from className, and the saved weightClassStartTime and weightClassNo
// from startDateTime and classNo.
QString shiftAnswer()
{
    return answer({{"code", 0},
                   {"data",
                    {{"classNo", "C2"},
                     {"className", "中班"},
                     {"startDateClass", "08:00"},
                     {"endDateClass", "16:00"},
                     {"startDateTime", "2025-03-05 08:00:00"},
                     {"endDateTime", "2025-03-05 16:00:00"}}}});
}

// weightNote and weightMark mark the record on file as a manual tare. takenAt is compared with the
// shift's start to decide whether the tare comes from an earlier shift.
QString tareAnswer(const char *amount, const char *count, const char *takenAt)
{
    return answer({{"code", 0},
                   {"data", {{"weightAmount", amount}, {"weightUseCount", count}, {"weightClassStartTime", takenAt},
                             {"weightNote", "手工输入"}, {"weightMark", "1"}}}});
}

// An archive page listing one car. In ConfirmRefusals the only combination accepted with the
// internal box ticked is carType "2" with tareFixed "0".
QString carAnswer(const char *carType, const char *tareFixed)
{
    return answer({{"code", 0},
                   {"data", {{"list", json::array({{{"carNo", "闽A12345"}, {"carType", carType}, {"tareFixed", tareFixed}}})}}}});
}

// A refusal is a nonzero code plus msg. The window shows or voices the msg.
QString refused(int code, const char *msg)
{
    return answer({{"code", code}, {"msg", msg}});
}

// A truck admitted on Lane A for its first weighing, standing still at 30 t,
// and a station whose tares belong to shifts.
class ShiftTareTest : public LaneFixture {
protected:
    // Order matters here. Station fields and answers are set before admit and weigh, so a window
    // opened later sees them. meterClass("1","0","0") turns shifts on and hides the
    // internal-vehicle box, so by default ConfirmWeighed makes no archive lookup.
    ShiftTareTest()
    {
        // ManualTareIsSavedAsTypedWithTheStationAndShift expects these station fields in the
        // manual tare save as weightLoadometerNo, Name and Prefix.
        backOffice.office.archive.loadometerNo() = QStringLiteral("D01");
        backOffice.office.archive.loadometerName() = QStringLiteral("1号磅");
        backOffice.office.archive.loadometerPrefix() = QStringLiteral("A");
        backOffice.on(kShiftPath, {shiftAnswer()});
        // The default save succeeds. Tests for refused saves replace this answer with on().
        backOffice.on(kSavePath, {answer({{"code", 0}, {"data", {{"id", "log1"}, {"weightSerial", "S1"}}}})});
        meterClass("1", "0", "0");
        admit(A(), kPlate, LaneStatus::FirstWeighing);
        weigh(0, QStringLiteral("30.00"));
    }

    // configName is the shift switch, configValue2 shows the internal-vehicle box, and
    // configValue3 ticks it. ASSERT_NE in a void helper returns from the helper only, so a missing
    // item fails without stopping the test body.
    void meterClass(const char *value, const char *internalShown, const char *internalTicked)
    {
        st::TPWBaseConfig *item = backOffice.office.config.find(QStringLiteral("meterClass"));
        ASSERT_NE(item, nullptr);
        item->configName = QString::fromUtf8(value);
        item->configValue2 = QString::fromUtf8(internalShown);
        item->configValue3 = QString::fromUtf8(internalTicked);
    }
    // Returns bodies in the order they were sent. Tests clear the request log before an action so
    // that only that action's requests are counted.
    std::vector<json> bodies(const QString &suffix) const
    {
        std::vector<json> out;
        for (const auto &r : backOffice.office.requests)
            if (r.path.endsWith(suffix))
                out.push_back(r.body);
        return out;
    }
    // The fake devices record speech as "voice:" plus the text, so this checks for an exact spoken
    // sentence.
    bool said(const QString &text) const { return devices.calls.contains(QStringLiteral("voice:") + text); }
    // A window's logic for the truck on Lane A, opened.
    std::unique_ptr<st::TareWindowLogic> opened(const QString &status = QStringLiteral("进厂过磅"))
    {
        // Lane 1 is Lane A: the button flow hands lane 1 over for A. The default status is the
        // entry-weighing text, since ConfirmWeighed refuses the exit-weighing status.
        auto w = std::make_unique<st::TareWindowLogic>(lanes);
        w->lane = 1;
        w->plate = kPlate;
        w->status = status;
        // Open's result is ignored here. Tests judge it through message, usage and the flags.
        w->Open();
        return w;
    }
};

} // namespace

// --- rules ---

TEST(ShiftTareRules, WeightInputAcceptsDigitsAndOnePointWithFourDecimals)
{
    // Empty text is accepted. At most one point and four decimals are allowed, and the point may
    // lead or trail. Signs, exponents, spaces and commas are rejected.
    struct Case {
        const char *text;
        bool ok;
    } cases[] = {
        {"", true},         {"0", true},       {"15000", true},   {"14.2", true},   {"1.2345", true},
        {".5", true},       {"12.", true},     {"1.23456", false}, {"1.2.3", false}, {"-1", false},
        {"-", false},       {"1e3", false},    {"12a", false},    {" 1", false},    {"1,5", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(st::IsWeightInput(QString::fromUtf8(c.text)), c.ok) << c.text;
}

// With factor 1000, a value of 1000 or more is read as kilograms and divided. For example,
// 12345.6789 becomes 12.3456789 and is rounded to 12.3457, while 999.99 stays as it is. With
// factor 1 nothing is divided. Unreadable or empty text gives "0".
TEST(ShiftTareRules, PadValueIsTakenAsKilogramsFromAThousandOn)
{
    struct Case {
        const char *typed;
        double factor;
        const char *shown;
    } cases[] = {
        {"15000", 1000, "15"},     {"14.2", 1000, "14.2"},  {"15000", 1, "15000"},  {"1000", 1000, "1"},
        {"999.99", 1000, "999.99"}, {"12345.6789", 1000, "12.3457"}, {"abc", 1000, "0"}, {"", 1000, "0"},
        {"0", 1000, "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(st::ManualTareFromPad(QString::fromUtf8(c.typed), c.factor), QString::fromUtf8(c.shown))
            << c.typed << " / " << c.factor;
}

// Blank or whitespace-only text becomes "0". Text with no number is accepted unchanged, because it
// reads as 0. Only a negative is refused, and the text stays as typed.
TEST(ShiftTareRules, PadConfirmTurnsEmptyIntoZeroAndRefusesNegatives)
{
    struct Case {
        const char *text;
        bool accepted;
        const char *result;
        const char *message;
    } cases[] = {
        {"", true, "0", ""},
        {"  ", true, "0", ""},
        {"12.5", true, "12.5", ""},
        {"0", true, "0", ""},
        {"abc", true, "abc", ""}, // no number reads as 0
        {"-3", false, "-3", "重量 不能为空！"},
    };
    for (const Case &c : cases) {
        const st::PadConfirm r = st::ConfirmPadInput(QString::fromUtf8(c.text));
        EXPECT_EQ(r.accepted, c.accepted) << c.text;
        EXPECT_EQ(r.text, QString::fromUtf8(c.result)) << c.text;
        EXPECT_EQ(r.message, QString::fromUtf8(c.message)) << c.text;
    }
}

// Trailing zeros are dropped and values are rounded to four decimals, so 12.34567 becomes 12.3457.
// Non-numbers show "0".
TEST(ShiftTareRules, ReadingIsShownWithFourDecimalsAtMost)
{
    const std::pair<const char *, const char *> cases[] = {
        {"30.00", "30"}, {"12.34567", "12.3457"}, {"0.001", "0.001"}, {"abc", "0"}, {"", "0"}, {"15000", "15000"}};
    for (const auto &[reading, shown] : cases)
        EXPECT_EQ(st::TareWeightText(QString::fromUtf8(reading)), QString::fromUtf8(shown)) << reading;
}

// The shift starts 2025-03-05 08:00. Only a tare taken strictly before that start, here 03-04
// 16:00, gets the earlier-shift suffix, and only when shifts are in use.
TEST(ShiftTareRules, UsageLineAndEarlierShift)
{
    st::TMeterClass shift;
    shift.startDateTime() = QStringLiteral("2025-03-05 08:00:00");
    struct Case {
        const char *name;
        bool found;
        const char *amount, *count, *takenAt;
        bool shiftUsed;
        const char *text;
        bool red;
    } cases[] = {
        {"not found", false, "14.5", "3", "", true, "", false},
        {"amount 0", true, "0", "3", "", true, "", false},
        {"no amount", true, "", "", "", true, "", false},
        {"unused", true, "14.5", "0", "", true, "14.5 未使用", false},
        {"used", true, "14.5", "3", "", true, "14.5 已使用 3次", false},
        {"earlier shift", true, "14.5", "3", "2025-03-04 16:00:00", true, "14.5 已使用 3次 (上个班次)", true},
        {"this shift", true, "14.5", "0", "2025-03-05 08:00:00", true, "14.5 未使用", false},
        {"no shifts", true, "14.5", "0", "2025-03-04 16:00:00", false, "14.5 未使用", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        st::TMeterWeightRecord tare;
        tare.weightAmount() = QString::fromUtf8(c.amount);
        tare.weightUseCount() = QString::fromUtf8(c.count);
        tare.weightClassStartTime() = QString::fromUtf8(c.takenAt);
        // No line is produced unless the record was found with a nonzero amount. A use count of 0
        // gives the unused wording, any other count gives "used N times". An empty take time never
        // counts as earlier.
        const st::TareUsage u = st::UsageLine(c.found, tare, c.shiftUsed, shift);
        EXPECT_EQ(u.text, QString::fromUtf8(c.text));
        EXPECT_EQ(u.earlierShift, c.red);
    }
}

// shiftUsed trims configName, so " 1 " counts as on. internalShown needs configValue2 "1".
// internalTicked needs configValue3 "1" and the box shown.
TEST(ShiftTareRules, MeterClassSwitches)
{
    struct Case {
        const char *value, *v2, *v3;
        bool shift, shown, ticked;
    } cases[] = {
        {"1", "1", "1", true, true, true},
        {"0", "1", "0", false, true, false},
        {"1", "0", "1", true, false, false}, // ticked only when shown
        {" 1 ", "", "", true, false, false},
    };
    for (const Case &c : cases) {
        st::MeterConfig config;
        st::TPWBaseConfig *item = config.find(QStringLiteral("meterClass"));
        ASSERT_NE(item, nullptr);
        item->configName = QString::fromUtf8(c.value);
        item->configValue2 = QString::fromUtf8(c.v2);
        item->configValue3 = QString::fromUtf8(c.v3);
        const st::ShiftTareConfig r = st::ShiftTareConfigFrom(config);
        EXPECT_EQ(r.shiftUsed, c.shift) << c.value << c.v2 << c.v3;
        EXPECT_EQ(r.internalShown, c.shown) << c.value << c.v2 << c.v3;
        EXPECT_EQ(r.internalTicked, c.ticked) << c.value << c.v2 << c.v3;
    }
}

TEST_F(ShiftTareTest, DisplayUnitFactorFollowsTheUnit)
{
    // The fixture's default unit gives 1000, which is why pad values are divided. "Kg" gives 1.
    EXPECT_EQ(st::DisplayUnitFactor(env), 1000.0);
    env.weights.unitText = QStringLiteral("Kg");
    EXPECT_EQ(st::DisplayUnitFactor(env), 1.0);
}

// --- opening ---

TEST_F(ShiftTareTest, OpeningShowsTheShiftAndAnEarlierShiftsTareInRed)
{
    meterClass("1", "1", "1");
    backOffice.on(kTarePath, {tareAnswer("14.5", "3", "2025-03-04 16:00:00")});
    auto w = std::make_unique<st::TareWindowLogic>(lanes);
    // No lane or status is set, and the plate is padded with spaces. Open trims the plate before
    // the lookup, so the body's "code" is the bare plate, and it falls back to the entry-weighing
    // status.
    w->plate = QStringLiteral(" 闽A12345 ");
    EXPECT_TRUE(w->Open());
    EXPECT_EQ(w->status, QStringLiteral("进厂过磅")) << "no status handed in";
    EXPECT_TRUE(w->shiftUsed);
    EXPECT_TRUE(w->shiftShown);
    EXPECT_EQ(w->shiftPeriod, QStringLiteral("08:00 - 16:00"));
    EXPECT_EQ(w->shiftName, QStringLiteral("中班"));
    EXPECT_EQ(w->shift.resultCode, 0);
    EXPECT_TRUE(w->internalShown);
    EXPECT_TRUE(w->internalTicked);
    // 03-04 16:00 is before the 03-05 08:00 shift start, so the tare is from an earlier shift: the
    // suffix appears and the line turns red.
    EXPECT_EQ(w->usage, QStringLiteral("14.5 已使用 3次 (上个班次)"));
    EXPECT_TRUE(w->usageRed);
    const auto lookups = bodies(kTarePath);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].value("code", ""), "闽A12345");
}

TEST_F(ShiftTareTest, WithoutShiftsNoShiftIsAskedAndNoTareIsFromAnEarlierOne)
{
    // With shifts off, no shift request is sent, and the same earlier take time is neither marked
    // nor red. The ticked value is ignored while the box is hidden.
    meterClass("0", "0", "1");
    backOffice.on(kTarePath, {tareAnswer("14.5", "0", "2025-03-04 16:00:00")});
    auto w = opened(QStringLiteral("出厂过磅"));
    EXPECT_EQ(w->status, QStringLiteral("出厂过磅"));
    EXPECT_FALSE(w->shiftUsed);
    EXPECT_FALSE(w->shiftShown);
    EXPECT_TRUE(bodies(kShiftPath).empty());
    EXPECT_FALSE(w->internalShown);
    EXPECT_FALSE(w->internalTicked) << "ticked only when shown";
    EXPECT_EQ(w->usage, QStringLiteral("14.5 未使用"));
    EXPECT_FALSE(w->usageRed);
}

TEST_F(ShiftTareTest, ATruckNeverTaredShowsNoUsage)
{
    // Empty data, a zero amount and a refused lookup all mean no tare on file. None of them gives
    // a usage line or a message.
    for (const QString &tare : {QStringLiteral(R"({"code":0,"msg":"ok","data":{}})"), tareAnswer("0", "0", ""),
                                refused(500, "没有")}) {
        SCOPED_TRACE(tare.toStdString());
        backOffice.on(kTarePath, {tare});
        auto w = opened();
        EXPECT_EQ(w->usage, QString());
        EXPECT_FALSE(w->usageRed);
        EXPECT_TRUE(w->message.isEmpty());
    }
}

TEST_F(ShiftTareTest, AFailedShiftQueryStopsTheOpeningAndBlocksBothSaves)
{
    meterClass("1", "1", "1");
    // A refused shift lookup ends Open early. It sends no tare lookup and leaves the internal box
    // unshown.
    backOffice.on(kShiftPath, {refused(500, "班次未配置")});
    backOffice.on(kTarePath, {tareAnswer("14.5", "3", "")});
    auto w = opened();
    EXPECT_TRUE(said(QStringLiteral("查询班次失败班次未配置")));
    EXPECT_TRUE(memoHas(QStringLiteral("查询班次失败班次未配置")));
    // The panel text differs from the voiced and logged one: it tells the operator to close and
    // click again before the back office msg.
    const QString panel = QStringLiteral("查询班次失败,关闭后重新点击班次未配置");
    EXPECT_EQ(w->message, panel);
    EXPECT_TRUE(bodies(kTarePath).empty()) << "no usage line";
    EXPECT_TRUE(w->usage.isEmpty());
    EXPECT_FALSE(w->internalShown);

    // After a failed shift query, both confirms refuse without sending any request and keep the
    // panel message unchanged.
    backOffice.office.requests.clear();
    EXPECT_FALSE(w->ConfirmWeighed());
    w->internalTicked = false;
    EXPECT_FALSE(w->ConfirmManual(QStringLiteral("14.2")));
    EXPECT_TRUE(backOffice.office.requests.empty()) << backOffice.paths().join(' ').toStdString();
    EXPECT_EQ(w->message, panel) << "refused silently";
    EXPECT_FALSE(w->accepted);
    EXPECT_FALSE(A().model().finished);
}

// --- "确认" ---

TEST_F(ShiftTareTest, ConfirmWeighsTheTareOnTheLaneWithTheShift)
{
    // With an input printer set, the finished weighing prints once.
    settings.setValue(QStringLiteral("inputPrinter"), QStringLiteral("P1"));
    // The tare on record is a manual one: none of it may travel with the new one.
    backOffice.on(kTarePath, {tareAnswer("14.5", "3", "2025-03-04 16:00:00")});
    auto w = opened();
    // The tare is the lane's steady reading "30.00", saved with weightTareStatus "1" and the shift
    // answer's fields. The lane then ends as Done.
    ASSERT_TRUE(w->ConfirmWeighed()) << w->message.toStdString();
    EXPECT_TRUE(w->accepted);
    const auto saves = bodies(kSavePath);
    ASSERT_EQ(saves.size(), 1u);
    const json &s = saves[0];
    EXPECT_EQ(s.value("weightCarNo", ""), "闽A12345");
    EXPECT_EQ(s.value("weightAmount", ""), "30.00");
    EXPECT_EQ(s.value("weightTareStatus", ""), "1");
    EXPECT_EQ(s.value("weightClassFlag", ""), "1");
    EXPECT_EQ(s.value("weightClassName", ""), "中班");
    EXPECT_EQ(s.value("weightClassStartTime", ""), "2025-03-05 08:00:00");
    // The note and mark of the manual tare on file must not be carried into the new weighed tare.
    EXPECT_FALSE(s.contains("weightNote")) << s.dump();
    EXPECT_FALSE(s.contains("weightMark")) << s.dump();
    EXPECT_TRUE(A().model().finished);
    EXPECT_EQ(A().model().status, LaneStatus::Done);
    EXPECT_EQ(printer.printed, QStringList{QStringLiteral("log:P1:1")});
}

// The exit-weighing status is refused before any archive lookup. With the box shown, a missing
// archive is refused whether or not the box is ticked. When ticked, a car that is not internal or
// has a fixed tare is refused.
TEST_F(ShiftTareTest, ConfirmRefusals)
{
    struct Case {
        const char *name;
        const char *meterClassShown, *meterClassTicked;
        const char *status;
        QString car; // answer of the vehicle archive, empty: not found
        const char *message;
        bool carAsked;
    } cases[] = {
        {"second weighing", "1", "1", "出厂过磅", carAnswer("2", "0"),
         "确定车牌号！该车需要nfc刷卡 过磅自动写入班次皮重", false},
        {"no archive", "1", "0", "进厂过磅", QString(), "确定车牌号！该车的档案不存在！闽A12345", true},
        {"not internal", "1", "1", "进厂过磅", carAnswer("1", "0"), "确定车牌号！该车为非内部车辆或固定皮重", true},
        {"fixed tare", "1", "1", "进厂过磅", carAnswer("2", "1"), "确定车牌号！该车为非内部车辆或固定皮重", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        meterClass("1", c.meterClassShown, c.meterClassTicked);
        // A case with an empty car string makes the archive answer with an empty list.
        backOffice.on(kCarPath, {c.car.isEmpty() ? answer({{"code", 0}, {"data", {{"list", json::array()}}}}) : c.car});
        auto w = opened(QString::fromUtf8(c.status));
        backOffice.office.requests.clear();
        EXPECT_FALSE(w->ConfirmWeighed());
        EXPECT_EQ(w->message, QString::fromUtf8(c.message));
        EXPECT_FALSE(w->accepted);
        EXPECT_EQ(!bodies(kCarPath).empty(), c.carAsked);
        EXPECT_TRUE(bodies(kSavePath).empty());
        EXPECT_FALSE(A().model().finished);
    }
}

// With the box hidden, no lookup is made. Shown but unticked, any found car passes, even carType
// "1" with tareFixed "1". Shown and ticked, the internal car weighed each time passes.
TEST_F(ShiftTareTest, ConfirmChecksTheArchiveOnlyWhenInternalIsShown)
{
    struct Case {
        const char *shown, *ticked;
        QString car;
        bool carAsked;
    } cases[] = {
        {"0", "1", QString(), false},           // hidden: no lookup
        {"1", "0", carAnswer("1", "1"), true},  // shown, unticked: found is enough
        {"1", "1", carAnswer("2", "0"), true},  // internal and weighed each time
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.shown) + c.ticked);
        // A successful confirm finishes the lane, so each case resets it and admits the truck
        // again.
        A().ResetLane();
        admit(A(), kPlate, LaneStatus::FirstWeighing);
        meterClass("1", c.shown, c.ticked);
        backOffice.on(kCarPath, {c.car});
        auto w = opened();
        backOffice.office.requests.clear();
        EXPECT_TRUE(w->ConfirmWeighed()) << w->message.toStdString();
        EXPECT_EQ(!bodies(kCarPath).empty(), c.carAsked);
        EXPECT_EQ(bodies(kSavePath).size(), 1u);
    }
}

// Each failure leaves accepted false, keeps the lane unfinished and puts the reason in message.
TEST_F(ShiftTareTest, AFailedTareWeighingKeepsTheWindowOpenWithTheReason)
{
    backOffice.on(kSavePath, {refused(2, "皮重已存在")});
    auto w = opened();
    EXPECT_FALSE(w->ConfirmWeighed());
    EXPECT_EQ(w->message, QStringLiteral("皮重已存在"));
    EXPECT_FALSE(w->accepted);
    EXPECT_FALSE(A().model().finished);

    // The lane's own refusal reaches the panel too.
    weigh(0, QStringLiteral("30.00"), false);
    EXPECT_FALSE(w->ConfirmWeighed());
    EXPECT_EQ(w->message, QStringLiteral("地磅A重量不稳定"));

    // An error raised inside counts as a failed save.
    env.reading = [](int) -> st::WeighbridgeReading { throw std::runtime_error("读数异常"); };
    EXPECT_FALSE(w->ConfirmWeighed());
    EXPECT_EQ(w->message, QStringLiteral("读数异常"));
    EXPECT_FALSE(w->accepted);
}

// --- "新增确认" ---

TEST_F(ShiftTareTest, ManualTareIsSavedAsTypedWithTheStationAndShift)
{
    // The manual path is separate from the weighed one. The car the weighed confirm refuses as not
    // internal is still accepted manually, after one archive lookup.
    meterClass("1", "1", "1");
    // The same vehicle the shift tare refuses as not internal.
    backOffice.on(kCarPath, {carAnswer("1", "0")});
    auto w = opened();
    ASSERT_TRUE(w->internalTicked);
    EXPECT_FALSE(w->ConfirmWeighed());
    EXPECT_EQ(w->message, QStringLiteral("确定车牌号！该车为非内部车辆或固定皮重"));

    backOffice.office.requests.clear();
    // The text is trimmed and sent as typed, with no unit division. The save carries the station
    // fields, the manual note and mark, and the shift.
    ASSERT_TRUE(w->ConfirmManual(QStringLiteral(" 14.2 "))) << w->message.toStdString();
    EXPECT_TRUE(w->accepted);
    EXPECT_EQ(bodies(kCarPath).size(), 1u);
    const auto saves = bodies(kSavePath);
    ASSERT_EQ(saves.size(), 1u);
    const json &s = saves[0];
    EXPECT_EQ(s.value("weightCarNo", ""), "闽A12345");
    EXPECT_EQ(s.value("weightAmount", ""), "14.2");
    EXPECT_EQ(s.value("weightLoadometerNo", ""), "D01");
    EXPECT_EQ(s.value("weightLoadometerName", ""), "1号磅");
    EXPECT_EQ(s.value("weightLoadometerPrefix", ""), "A");
    EXPECT_EQ(s.value("weightMark", ""), "1");
    EXPECT_EQ(s.value("weightNote", ""), "手工输入");
    EXPECT_EQ(s.value("weightClassFlag", ""), "1");
    EXPECT_EQ(s.value("weightClassNo", ""), "C2");
    // A manual tare leaves the lane alone.
    EXPECT_FALSE(A().model().finished);
    EXPECT_EQ(A().model().status, LaneStatus::FirstWeighing);
    EXPECT_TRUE(printer.printed.isEmpty());
}

// With shifts off, the save has weightClassFlag "0" and no class number. The box is hidden, so no
// archive lookup is made.
TEST_F(ShiftTareTest, ManualTareWithoutShiftsSendsNoShift)
{
    meterClass("0", "0", "0");
    auto w = opened();
    ASSERT_TRUE(w->ConfirmManual(QStringLiteral("15")));
    const auto saves = bodies(kSavePath);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].value("weightClassFlag", ""), "0");
    EXPECT_FALSE(saves[0].contains("weightClassNo"));
    EXPECT_TRUE(bodies(kCarPath).empty()) << "内部车 hidden";
}

// The weight is checked before the archive. Empty, zero, unreadable and negative entries all give
// the "must be above 0" text with the plate. Only a valid weight reaches the archive check.
TEST_F(ShiftTareTest, ManualTareRefusals)
{
    struct Case {
        const char *name;
        const char *weight;
        const char *shown, *ticked;
        QString car;
        const char *message;
    } cases[] = {
        {"empty", "", "0", "0", QString(), "皮重必须大于0！ 车牌号=闽A12345"},
        {"zero", " 0 ", "0", "0", QString(), "皮重必须大于0！ 车牌号=闽A12345"},
        {"no number", "abc", "0", "0", QString(), "皮重必须大于0！ 车牌号=闽A12345"},
        {"negative", "-2", "0", "0", QString(), "皮重必须大于0！ 车牌号=闽A12345"},
        {"no archive", "14.2", "1", "1", QString(), "确定车牌号！该车的档案不存在！闽A12345"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        meterClass("1", c.shown, c.ticked);
        backOffice.on(kCarPath, {c.car.isEmpty() ? answer({{"code", 0}, {"data", {{"list", json::array()}}}}) : c.car});
        auto w = opened();
        backOffice.office.requests.clear();
        EXPECT_FALSE(w->ConfirmManual(QString::fromUtf8(c.weight)));
        EXPECT_EQ(w->message, QString::fromUtf8(c.message));
        EXPECT_TRUE(bodies(kSavePath).empty());
        EXPECT_FALSE(w->accepted);
    }
}

// The back office msg of a refused manual save becomes the panel message word for word.
TEST_F(ShiftTareTest, ARefusedManualSaveShowsTheBackOfficeMessage)
{
    backOffice.on(kSavePath, {refused(3, "重复皮重")});
    auto w = opened();
    EXPECT_FALSE(w->ConfirmManual(QStringLiteral("14.2")));
    EXPECT_EQ(w->message, QStringLiteral("重复皮重"));
    EXPECT_FALSE(w->accepted);
}

// Each call asks the password prompt again and follows its answer. With no prompt callback, manual
// entry is refused.
TEST_F(ShiftTareTest, ManualEntryNeedsTheOperationPassword)
{
    auto w = opened();
    prompter.passwordAnswer = false;
    EXPECT_FALSE(w->MayEnterManually());
    prompter.passwordAnswer = true;
    EXPECT_TRUE(w->MayEnterManually());
    EXPECT_EQ(prompter.asked.filter(QStringLiteral("password:")).size(), 2);
    env.askOperationPassword = nullptr;
    EXPECT_FALSE(w->MayEnterManually()) << "no prompt, no way in";
}

// --- " 空车过皮 " ---

namespace {

// The screens of the button: record what was asked and answer with `run`.
class FakeTareScreens : public st::ShiftTareScreens {
public:
    // The order of screen calls: "hide", "window", "show", "focus".
    QStringList calls;
    std::vector<st::ShiftTareRequest> requests;
    // By default the window is not accepted.
    std::function<bool(const st::ShiftTareRequest &)> run = [](const st::ShiftTareRequest &) { return false; };
    // The request is recorded before run, so a test can check the lane, plate, status and weight
    // handed over.
    bool showShiftTare(const st::ShiftTareRequest &request) override
    {
        calls << QStringLiteral("window");
        requests.push_back(request);
        return run(request);
    }
    void setTareButtonVisible(bool visible) override { calls << (visible ? QStringLiteral("show") : QStringLiteral("hide")); }
    void focusPlate() override { calls << QStringLiteral("focus"); }
};

} // namespace

// A Done lane and a blank plate are refused before any screen call, so the button is not hidden.
// The refusal is voiced on both lanes' cameras and logged.
TEST_F(ShiftTareTest, TareButtonRefusesADoneLaneAndAMissingPlate)
{
    struct Case {
        const char *name;
        LaneStatus status;
        QString plate;
        st::TareClick result;
        const char *text;
    } cases[] = {
        {"done", LaneStatus::Done, kPlate, st::TareClick::AlreadyDone, "已完成！无需重复写"},
        {"no plate", LaneStatus::None, QStringLiteral("  "), st::TareClick::NoPlate, "未识别到车牌号,无法写班次皮重"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        devices.calls.clear();
        admit(A(), c.plate, c.status);
        FakeTareScreens screens;
        EXPECT_EQ(st::BtnTareWeightAClick(lanes, screens), c.result);
        EXPECT_TRUE(screens.calls.isEmpty()) << screens.calls.join(',').toStdString();
        EXPECT_TRUE(said(QString::fromUtf8(c.text)));
        EXPECT_TRUE(memoHas(QString::fromUtf8(c.text)));
        // On all lanes: both lanes' cameras say it.
        EXPECT_TRUE(devices.calls.contains(QStringLiteral("say:22:") + QString::fromUtf8(c.text)));
    }
}

// In the accepted flow, the button is hidden, the window shown and the button shown again. The
// saved tare finishes the lane, clears the kept arrival number and emits changed.
TEST_F(ShiftTareTest, AnAcceptedTareFinishesTheLaneAndLeavesNothingToReprint)
{
    // The open weighing the admission kept for the reprint button.
    A().model().weighing.arriveNo() = QStringLiteral("R001");
    A().model().weighing.carNo() = kPlate;
    // The window receives this reading rounded to four decimals, 30.1235.
    weigh(0, QStringLiteral("30.1234567"));
    int changes = 0;
    QObject::connect(&A(), &st::Lane::changed, [&] { ++changes; });
    FakeTareScreens screens;
    // The window as the screens run it: opened and confirmed.
    screens.run = [this](const st::ShiftTareRequest &r) {
        st::TareWindowLogic w(lanes);
        w.lane = r.lane;
        w.plate = r.plate;
        w.status = r.status;
        w.Open();
        // The button counts as accepted only when the window both confirms and sets accepted.
        return w.ConfirmWeighed() && w.accepted;
    };
    EXPECT_EQ(st::BtnTareWeightAClick(lanes, screens), st::TareClick::Accepted);
    EXPECT_EQ(screens.calls, (QStringList{"hide", "window", "show"}));
    ASSERT_EQ(screens.requests.size(), 1u);
    EXPECT_EQ(screens.requests[0].lane, 1);
    EXPECT_EQ(screens.requests[0].plate, kPlate);
    EXPECT_EQ(screens.requests[0].status, QStringLiteral("进厂过磅"));
    EXPECT_EQ(screens.requests[0].weight, QStringLiteral("30.1235"));
    EXPECT_EQ(bodies(kSavePath).size(), 1u);
    EXPECT_TRUE(A().model().finished);
    EXPECT_EQ(A().model().status, LaneStatus::Done);
    EXPECT_TRUE(A().model().weighing.arriveNo().isEmpty());
    EXPECT_GE(changes, 1);

    printer.printed.clear();
    devices.calls.clear();
    // After the tare, reprint finds no open weighing and says so instead of printing the earlier
    // ticket.
    A().ReprintButton();
    EXPECT_TRUE(printer.printed.isEmpty()) << "the earlier weighing's ticket";
    EXPECT_TRUE(said(QStringLiteral("未过磅,无法补打")));

    // A second press on the finished lane.
    screens.calls.clear();
    // The lane is finished, so the button refuses before touching the screens.
    EXPECT_EQ(st::BtnTareWeightAClick(lanes, screens), st::TareClick::AlreadyDone);
    EXPECT_TRUE(screens.calls.isEmpty());
}

// In a second weighing the window gets the exit status, so ConfirmWeighed fails. The button is
// shown again and the plate focused, and the lane, its status and the arrival number are left
// unchanged.
TEST_F(ShiftTareTest, ANotAcceptedTareLeavesTheLaneAndFocusesThePlate)
{
    A().model().weighing.arriveNo() = QStringLiteral("R001");
    admit(A(), kPlate, LaneStatus::SecondWeighing);
    FakeTareScreens screens;
    screens.run = [this](const st::ShiftTareRequest &r) {
        st::TareWindowLogic w(lanes);
        w.plate = r.plate;
        w.status = r.status;
        w.Open();
        return w.ConfirmWeighed();
    };
    EXPECT_EQ(st::BtnTareWeightAClick(lanes, screens), st::TareClick::NotAccepted);
    EXPECT_EQ(screens.requests.at(0).status, QStringLiteral("出厂过磅"));
    EXPECT_EQ(screens.calls, (QStringList{"hide", "window", "show", "focus"}));
    EXPECT_FALSE(A().model().finished);
    EXPECT_EQ(A().model().status, LaneStatus::SecondWeighing);
    EXPECT_EQ(A().model().weighing.arriveNo(), QStringLiteral("R001"));
    EXPECT_TRUE(bodies(kSavePath).empty());
}
