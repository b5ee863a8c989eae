/*
 * Tests WeightService. On each Tick it posts to a weight service, here a simulator on loopback,
 * turns the kilogram texts of two lanes into display values, keeps three readings per lane and
 * decides whether each lane is stable. The fixture replaces every outside effect with a recording
 * callback, and SetUp installs a manual clock and a fake process table as globals that TearDown
 * removes. The transport lambda records each URL, can run a hook mid-request to provoke re-entry,
 * and can redirect loopback addresses to the simulator. Later groups cover failure counting,
 * operator notices, and starting or restarting a local service program.
 */
#include "DeviceTestSupport.h"
#include "TempHome.h"
#include "WeightServiceSim.h"
#include "backend/BackendClient.h"
#include "core/Processes.h"
#include "devices/weightservice/WeightService.h"

#include <QFile>

#include <gtest/gtest.h>

using sim::WeightServiceSim;
using st::WeightService;

namespace {

// Keeps the process list in memory. terminate records the pid and, when endsOnTerminate is set,
// removes that process so the next list() no longer shows it. Its answer is whether the process
// ended.
class FakeServiceProcesses : public st::ProcessTable {
public:
    QList<st::ProcessInfo> list() override { return processes; }
    bool terminate(qint64 pid) override
    {
        terminated.append(pid);
        if (endsOnTerminate)
            processes.removeIf([pid](const st::ProcessInfo &p) { return p.pid == pid; });
        return endsOnTerminate;
    }
    QList<st::ProcessInfo> processes;
    QList<qint64> terminated;
    bool endsOnTerminate = true;
};

// One simulated answer for source comm: the kilogram text and the source's stable flag.
struct Reading {
    const char *kilograms;
    bool stable;
};

class WeightServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulator must listen on the service's fixed port, since every URL the service
        // builds ends in that port.
        ASSERT_TRUE(StartOnLoopback(sim, WeightServiceSim::kDefaultPort)) << sim.error().toStdString();
        ASSERT_EQ(sim.port(), WeightService::kServicePort);
        // These globals are read by the code under test; TearDown clears both before the fixture's
        // objects die.
        st::setClock(&clock);
        st::setProcessTable(&processes);
        ws.weightIP = sim.address();
        ws.readingOn = {true, true};
        ws.sourceName = {QStringLiteral("comm"), QStringLiteral("comm2")};
        // Records starts instead of launching anything and checks that each one runs in the home
        // folder; it always reports success.
        ws.startProgram = [this](const QString &program, const QString &dir) {
            started << program;
            EXPECT_EQ(dir, st::home().home());
            return true;
        };
        // No real waiting, so pauses inside the service cost the tests nothing.
        ws.sleepMs = [](int) {};
        ws.showMessage = [this](const QString &t) { messages << t; };
        ws.setTimerEnabled = [this](bool on) { timerStates << on; };
        ws.displayChanged = [this](int lane) { displayed << lane; };
        ws.recomputeLights = [this] { ++lightRecomputes; };
    }
    void TearDown() override
    {
        st::setProcessTable(nullptr);
        st::setClock(nullptr);
    }

    // Puts the service program into the home folder.
    void installProgram()
    {
        QFile f(WeightService::ProgramPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // Lane A is reading index 0 and lane B is index 1.
    const st::WeighbridgeReading &a() const { return ws.reading(0); }
    const st::WeighbridgeReading &b() const { return ws.reading(1); }

    TempHome home;
    st::ManualClock clock{QDateTime(QDate(2025, 3, 5), QTime(8, 7))};
    FakeServiceProcesses processes;
    WeightServiceSim sim;
    // The request through the real transport, and optionally a hook that
    // runs while the request is under way (a timer firing during the pump).
    std::function<void()> duringRequest;
    bool redirectLocal = false; // 127.0.0.1 stands for the simulator's address
    // Records the URL before the hook runs, so a nested request is recorded after the outer one.
    // With redirectLocal the loopback host is swapped for the simulator's address, while the
    // recorded URL keeps 127.0.0.1.
    WeightService ws{[this](const QString &url) {
        requestedUrls << url;
        if (duringRequest)
            duringRequest();
        QString target = url;
        if (redirectLocal)
            target.replace(QStringLiteral("//127.0.0.1:"), QStringLiteral("//") + sim.address() + u':');
        return st::backend().PostLocalService(target);
    }};
    QStringList requestedUrls, started, messages;
    QList<bool> timerStates;
    QList<int> displayed;
    int lightRecomputes = 0;
};

// ---- conversion and stability over the wire ----

struct StabilityCase {
    const char *name;
    const char *unit;
    // How many readings must agree before the lane turns stable, given as text.
    const char *countWeight;
    std::vector<Reading> readings; // "comm", one per tick
    std::vector<const char *> shown;
    // The expected stable flag after each tick.
    std::vector<bool> lime;
};

class WeightStability : public WeightServiceTest, public ::testing::WithParamInterface<StabilityCase> {};

TEST_P(WeightStability, ShowsConvertedReadingsAndDecidesTheLight)
{
    const StabilityCase &c = GetParam();
    // With unit 吨 kilograms are divided by 1000 and trailing zeros dropped (35780 gives 35.78);
    // with Kg the number is shown as sent.
    ws.SetUnit(QString::fromUtf8(c.unit));
    ws.countWeight = QString::fromUtf8(c.countWeight);
    ASSERT_EQ(c.readings.size(), c.shown.size());
    ASSERT_EQ(c.readings.size(), c.lime.size());
    for (size_t i = 0; i < c.readings.size(); ++i) {
        sim.setSource(QStringLiteral("comm"), QString::fromUtf8(c.readings[i].kilograms), c.readings[i].stable);
        // One tick is one request; each reading shifts the lane's history and is checked right
        // after.
        ws.Tick();
        EXPECT_EQ(a().current, QString::fromUtf8(c.shown[i])) << "tick " << i + 1;
        EXPECT_EQ(a().stable, c.lime[i]) << "tick " << i + 1;
    }
    EXPECT_EQ(sim.requestCount(), int(c.readings.size()));
    EXPECT_EQ(ws.weightFailureCount, 0);
}

// From the tables: over three readings a 20 kg rise (35780 to 35800) still counts as stable, while
// 21 kg (to 35801) and 30 kg (to 35810) do not. With countWeight 2 the shown texts must be equal.
// Zero, a non-numeric text (shown as 0) and an unsteady last reading all keep the light off.
// 35785.55 kg becomes 35.78555 t, rounded to 35.7856.
INSTANTIATE_TEST_SUITE_P(
    Table, WeightStability,
    ::testing::Values(
        StabilityCase{"ThreeEqualTonnes", "吨", "3", {{"35780", true}, {"35780", true}, {"35780", true}},
                      {"35.78", "35.78", "35.78"}, {false, false, true}},
        StabilityCase{"WithinTolerance", "吨", "3", {{"35780", true}, {"35790", true}, {"35800", true}},
                      {"35.78", "35.79", "35.8"}, {false, false, true}},
        StabilityCase{"BeyondTolerance", "吨", "3", {{"35780", true}, {"35790", true}, {"35810", true}},
                      {"35.78", "35.79", "35.81"}, {false, false, false}},
        StabilityCase{"UnsteadyFlag", "吨", "3", {{"35780", true}, {"35780", true}, {"35780", false}},
                      {"35.78", "35.78", "35.78"}, {false, false, false}},
        StabilityCase{"ZeroIsNeverStable", "吨", "3", {{"0", true}, {"0", true}, {"0", true}},
                      {"0", "0", "0"}, {false, false, false}},
        StabilityCase{"TwoReadingsSuffice", "吨", "2", {{"35780", true}, {"35780", true}},
                      {"35.78", "35.78"}, {false, true}},
        StabilityCase{"TwoReadingsCompareAsText", "吨", "2", {{"35780", true}, {"35790", true}, {"35790", true}},
                      {"35.78", "35.79", "35.79"}, {false, false, true}},
        StabilityCase{"KilogramsWithinTolerance", "Kg", "3", {{"35780", true}, {"35790", true}, {"35800", true}},
                      {"35780", "35790", "35800"}, {false, false, true}},
        StabilityCase{"KilogramsBeyondTolerance", "Kg", "3", {{"35780", true}, {"35790", true}, {"35801", true}},
                      {"35780", "35790", "35801"}, {false, false, false}},
        StabilityCase{"FractionRoundsToFourPlaces", "吨", "3", {{"35785.55", true}}, {"35.7856"}, {false}},
        StabilityCase{"NotANumberReadsZero", "吨", "3", {{"abc", true}, {"abc", true}, {"abc", true}},
                      {"0", "0", "0"}, {false, false, false}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- readings no weighbridge can give ----

struct ImplausibleCase {
    const char *name;
    QString kilograms;
    double maxKg; // 0: the default capacity
};

// Prints only the case name, so a failure message does not dump a ten-thousand-character value.
void PrintTo(const ImplausibleCase &c, std::ostream *os) { *os << c.name; }

class WeightImplausible : public WeightServiceTest, public ::testing::WithParamInterface<ImplausibleCase> {};

// Such a value is a failed read of that lane: never shown as a weight, never
// stable, logged with its text; the other lane reads on.
TEST_P(WeightImplausible, IsAFailedReadOfThatLane)
{
    const ImplausibleCase &c = GetParam();
    // A positive maxKg replaces the capacity; the other cases keep the default, against which
    // 250000 is already too heavy.
    if (c.maxKg > 0)
        ws.maxPlausibleKg = c.maxKg;
    sim.setSource(QStringLiteral("comm"), c.kilograms);
    sim.setSource(QStringLiteral("comm2"), QStringLiteral("35780"));
    for (int i = 0; i < 3; ++i)
        ws.Tick();
    // 0.001 is what a failed read of a lane shows; three failed ticks leave it in both current and
    // previous.
    EXPECT_EQ(a().current, "0.001");
    EXPECT_EQ(a().previous, "0.001");
    EXPECT_FALSE(a().stable);
    EXPECT_EQ(b().current, "35.78");
    EXPECT_TRUE(b().stable);
    const QString log = StreamLog(WeightService::kCommLog);
    // The log holds the first 20 characters of the value after the failure marker and the source
    // name.
    EXPECT_TRUE(log.contains(QStringLiteral("读取当前重量: 失败 comm ") + c.kilograms.left(20)))
        << log.right(400).toStdString();
    // Ten thousand digits logged in full would pass this bound, so the value must be cut.
    EXPECT_LT(log.size(), 4000) << "a long value is logged shortened";
}

INSTANTIATE_TEST_SUITE_P(
    Table, WeightImplausible,
    ::testing::Values(ImplausibleCase{"HugeExponent", QStringLiteral("1e308"), 0},
                      ImplausibleCase{"NegativeHuge", QStringLiteral("-1e308"), 0},
                      ImplausibleCase{"TenThousandDigits", QString(10000, QLatin1Char('9')), 0},
                      ImplausibleCase{"NaN", QStringLiteral("NaN"), 0},
                      ImplausibleCase{"Infinity", QStringLiteral("inf"), 0},
                      ImplausibleCase{"BeyondDefaultCapacity", QStringLiteral("250000"), 0},
                      ImplausibleCase{"BeyondSetCapacity", QStringLiteral("60000"), 50000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WeightServiceTest, CapacityFromTheSettingAndItsDefault)
{
    EXPECT_EQ(ws.maxPlausibleKg, WeightService::kDefaultMaxKg);
    ws.SetMaxPlausibleKg(QStringLiteral("80000"));
    EXPECT_EQ(ws.maxPlausibleKg, 80000);
    // Empty, non-numeric, zero, negative and overflowing settings each fall back to the default
    // rather than keeping the previous 80000.
    for (const char *bad : {"", "abc", "0", "-5", "1e400"}) {
        ws.SetMaxPlausibleKg(QString::fromLatin1(bad));
        EXPECT_EQ(ws.maxPlausibleKg, WeightService::kDefaultMaxKg) << bad;
    }
    // Up to the capacity a reading is a weight.
    ws.SetMaxPlausibleKg(QStringLiteral("80000"));
    sim.setSource(QStringLiteral("comm"), QStringLiteral("80000"));
    ws.Tick();
    // A reading equal to the capacity is still a weight: 80000 kg shows as 80.
    EXPECT_EQ(a().current, "80");
}

// A service that floods the station must not hold the window for seconds:
// the answer is cut at a bound and counts as a failed request.
TEST_F(WeightServiceTest, OversizedAnswerIsAFailedRequest)
{
    ws.readingOn = {true, false};
    sim.setSource(QStringLiteral("comm"), QStringLiteral("35780"));
    // The fault applies to one request only, so the second tick is answered normally and the
    // failure count falls back to 0.
    sim.setFault(WeightServiceSim::Fault::Oversized, 1);
    ws.Tick();
    EXPECT_EQ(a().current, "0.001");
    EXPECT_EQ(ws.weightFailureCount, 1);
    ws.Tick();
    EXPECT_EQ(a().current, "35.78");
    EXPECT_EQ(ws.weightFailureCount, 0);
}

TEST_F(WeightServiceTest, KeepsThreeReadingsPerLaneFromTheirOwnSources)
{
    sim.setSource(QStringLiteral("comm"), QStringLiteral("1000"));
    sim.setSource(QStringLiteral("comm2"), QStringLiteral("5000"));
    ws.Tick();
    sim.setSource(QStringLiteral("comm"), QStringLiteral("2000"));
    sim.setSource(QStringLiteral("comm2"), QStringLiteral("6000"));
    ws.Tick();
    sim.setSource(QStringLiteral("comm"), QStringLiteral("3000"));
    sim.setSource(QStringLiteral("comm2"), QStringLiteral("7000"));
    ws.Tick();
    EXPECT_EQ(a().current, "3");
    EXPECT_EQ(a().previous, "2");
    EXPECT_EQ(a().older, "1");
    EXPECT_EQ(b().current, "7");
    EXPECT_EQ(b().previous, "6");
    EXPECT_EQ(b().older, "5");
    EXPECT_EQ(ws.timeText, "25-03-05 08:07");
    // The timer is switched off for each request and back on after it: three ticks give three
    // off-on pairs.
    EXPECT_EQ(timerStates, (QList<bool>{false, true, false, true, false, true}));
    EXPECT_TRUE(StreamLog(WeightService::kCommLog).contains(QStringLiteral("读取当前重量: 3-7")));
    // The timer log shows the readings as they stood when the third tick began (2-6) and when it
    // ended (3-7), lane A before lane B.
    EXPECT_TRUE(StreamLog(WeightService::kTimerLog).contains(QStringLiteral("重量定时器-开始: 2-6")));
    EXPECT_TRUE(StreamLog(WeightService::kTimerLog).contains(QStringLiteral("重量定时器-结束: 3-7")));
}

TEST_F(WeightServiceTest, MissingSourceReadsZeroAndUnsteady)
{
    sim.setSource(QStringLiteral("comm"), QStringLiteral("35780"));
    sim.removeSource(QStringLiteral("comm2"));
    for (int i = 0; i < 3; ++i)
        ws.Tick();
    EXPECT_EQ(a().current, "35.78");
    EXPECT_TRUE(a().stable);
    // A source missing from the answer reads 0 and unsteady without failing the other lane.
    EXPECT_EQ(b().current, "0");
    EXPECT_FALSE(b().stable);
}

TEST_F(WeightServiceTest, LaneWithReadingOffShowsZero)
{
    ws.readingOn = {true, false};
    sim.setSource(QStringLiteral("comm2"), QStringLiteral("9000"));
    ws.Tick();
    EXPECT_EQ(b().current, "0");
    EXPECT_FALSE(b().stable);
    // One request is still sent for lane A, but lane B's reading is not taken from it even though
    // comm2 has a value.
    EXPECT_EQ(sim.requestCount(), 1);
}

TEST_F(WeightServiceTest, AllZeroReadingsAreNotLogged)
{
    ws.Tick();
    EXPECT_EQ(a().current, "0");
    // No reading line is logged when every lane shows 0.
    EXPECT_FALSE(StreamLog(WeightService::kCommLog).contains(QStringLiteral("读取当前重量: ")));
}

TEST_F(WeightServiceTest, TruckScenarioSettlesThenLeaves)
{
    sim.setScenario(sim::TruckScenario(QStringLiteral("comm"), QStringLiteral("35780"), 3));
    QStringList shown;
    QList<bool> lime;
    while (!sim.scenarioDone()) {
        ws.Tick();
        shown << a().current;
        lime << a().stable;
    }
    // The shown values rise, overshoot to 35.923, hold 35.78 for three ticks and fall back to 0.
    EXPECT_EQ(shown, (QStringList{"0", "0", "10.734", "25.046", "35.923", "35.78", "35.78", "35.78", "21.468",
                                  "7.156", "0"}));
    // Stable only from the third steady reading that lies within tolerance.
    EXPECT_EQ(lime, (QList<bool>{false, false, false, false, false, false, false, true, false, false, false}));
}

// ---- what is sent ----

TEST_F(WeightServiceTest, SendsAnEmptyFormPostThatClosesTheConnection)
{
    ws.Tick();
    ASSERT_EQ(sim.requestCount(), 1);
    const sim::HttpRequest r = sim.requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/getdata");
    EXPECT_EQ(r.header("Connection").toLower(), "close");
    EXPECT_TRUE(r.header("Content-Type").startsWith("application/x-www-form-urlencoded"));
    EXPECT_TRUE(r.body.isEmpty());
}

TEST_F(WeightServiceTest, WeightIpFormsReachTheService)
{
    const QString host = sim.address();
    const QStringList forms{host,
                            QStringLiteral("http://") + host + QStringLiteral(":44444/"),
                            host + QStringLiteral("/"),
                            host + QStringLiteral(":44444"),
                            QStringLiteral("HTTP://") + host,
                            QStringLiteral("  ") + host + QStringLiteral(" ")};
    // Each form of the setting (bare host, scheme in either case, port, trailing slash,
    // surrounding spaces) must lead to the same URL on port 44444 with path /getdata, and to an
    // answered request.
    for (const QString &form : forms) {
        sim.clearRequests();
        requestedUrls.clear();
        ws.weightIP = form;
        ws.Tick();
        EXPECT_EQ(sim.requestCount(), 1) << form.toStdString();
        EXPECT_EQ(requestedUrls, QStringList{QStringLiteral("http://") + host + QStringLiteral(":44444/getdata")})
            << form.toStdString();
        EXPECT_EQ(ws.weightFailureCount, 0) << form.toStdString();
    }
}

TEST(WeightServiceUrl, BuildsHostAndUrlFromTheSetting)
{
    const struct {
        const char *ip, *host;
        bool local;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", true},
        {"http://127.0.0.1:44444", "127.0.0.1", true},
        {"http://127.0.0.1:44444/", "127.0.0.1", true},
        {"127.0.0.1/", "127.0.0.1", true},
        {"192.168.1.20", "192.168.1.20", false},
        {"http://192.168.1.20/getdata", "192.168.1.20", false},
        {"127.0.0.12", "127.0.0.12", false},
        {"", "", false},
        {"http://", "", false},
    };
    for (const auto &c : cases) {
        // No transport is given; only the address helpers are exercised.
        WeightService ws{{}};
        ws.weightIP = QString::fromUtf8(c.ip);
        EXPECT_EQ(WeightService::ServiceHost(ws.weightIP), QString::fromUtf8(c.host)) << c.ip;
        EXPECT_EQ(ws.IsLocalService(), c.local) << c.ip;
        const QString url = WeightService::ServiceUrl(ws.weightIP);
        EXPECT_EQ(url, *c.host ? QStringLiteral("http://%1:44444/getdata").arg(c.host) : QString()) << c.ip;
    }
}

// ---- short-circuits ----

TEST_F(WeightServiceTest, NoAddressOrNoLaneReadSendsNothingAndShowsZero)
{
    const struct {
        const char *ip;
        bool onA, onB;
    } cases[] = {{"", true, true}, {"   ", true, false}, {"http://", true, true}, {nullptr, false, false}};
    // Three cases have no usable address and the last has both lanes off. None sends a request or
    // touches the timer, yet each recomputes the lights once (four in all) and logs the zeros as a
    // manual setting.
    for (const auto &c : cases) {
        ws.weightIP = c.ip ? QString::fromUtf8(c.ip) : sim.address();
        ws.readingOn = {c.onA, c.onB};
        ws.Tick();
        EXPECT_EQ(a().current, "0");
        EXPECT_EQ(b().current, "0");
        EXPECT_FALSE(a().stable || b().stable);
    }
    EXPECT_EQ(sim.requestCount(), 0);
    EXPECT_TRUE(timerStates.isEmpty());
    EXPECT_EQ(lightRecomputes, 4);
    EXPECT_TRUE(StreamLog(WeightService::kCommLog).contains(QStringLiteral("手工设置当前重量: 0-0")));
}

TEST_F(WeightServiceTest, ManualZeroMeansNoManualWeight)
{
    // A manual weight that parses as zero is the same as none, so the lane is read from the
    // service.
    ws.SetManualWeight(0, QStringLiteral("0.00"));
    sim.setSource(QStringLiteral("comm"), QStringLiteral("12340"));
    ws.Tick();
    EXPECT_EQ(sim.requestCount(), 1);
    EXPECT_EQ(a().current, "12.34");
}

TEST_F(WeightServiceTest, ManualWeightsOnBothLanesSendNothing)
{
    ws.SetManualWeight(0, QStringLiteral("35780"));
    ws.SetManualWeight(1, QStringLiteral("20000"));
    QList<bool> lime;
    for (int i = 0; i < 3; ++i) {
        ws.Tick();
        lime << a().stable;
    }
    EXPECT_EQ(sim.requestCount(), 0);
    EXPECT_EQ(a().current, "35.78");
    EXPECT_EQ(b().current, "20");
    // Manual weights pass through the same stability rule as readings, so the light needs three
    // ticks; the lights are recomputed once per tick without any request.
    EXPECT_EQ(lime, (QList<bool>{false, false, true}));
    EXPECT_TRUE(b().stable);
    EXPECT_EQ(lightRecomputes, 3);
    EXPECT_TRUE(StreamLog(WeightService::kCommLog).contains(QStringLiteral("手工设置当前重量: 35.78-20")));
}

TEST_F(WeightServiceTest, ManualWeightWithTwoReadingRule)
{
    ws.countWeight = QStringLiteral("2");
    ws.SetManualWeight(0, QStringLiteral("35780"));
    ws.SetManualWeight(1, QStringLiteral("20000"));
    ws.Tick();
    EXPECT_FALSE(a().stable);
    ws.Tick();
    EXPECT_TRUE(a().stable);
    // A changed manual value breaks the two-reading agreement at once.
    ws.SetManualWeight(0, QStringLiteral("35790"));
    ws.Tick();
    EXPECT_FALSE(a().stable);
}

TEST_F(WeightServiceTest, ManualLaneAWithLaneBOffSendsNothing)
{
    ws.readingOn = {true, false};
    ws.SetManualWeight(0, QStringLiteral("1500"));
    ws.Tick();
    EXPECT_EQ(sim.requestCount(), 0);
    EXPECT_EQ(a().current, "1.5");
    // Lane A's display is refreshed once; lane B, which is not read, is not.
    EXPECT_EQ(displayed, QList<int>{0});
}

TEST_F(WeightServiceTest, ManualLaneAWithLaneBOnStillReadsLaneB)
{
    ws.SetManualWeight(0, QStringLiteral("1500"));
    sim.setSource(QStringLiteral("comm"), QStringLiteral("9990"));
    sim.setSource(QStringLiteral("comm2"), QStringLiteral("4000"));
    ws.Tick();
    EXPECT_EQ(sim.requestCount(), 1);
    // The manual weight wins over the service's comm value, while lane B is still read from that
    // same request.
    EXPECT_EQ(a().current, "1.5");
    EXPECT_EQ(b().current, "4");
}

// ---- failures ----

struct FailureCase {
    const char *name;
    WeightServiceSim::Fault fault;
};

class WeightFailure : public WeightServiceTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WeightFailure, ShowsNoStaleWeightAndCountsTheFailure)
{
    const FailureCase &c = GetParam();
    ws.readingOn = {true, false};
    sim.setSource(QStringLiteral("comm"), QStringLiteral("35780"));
    for (int i = 0; i < 3; ++i)
        ws.Tick();
    // The lane is first brought to stable so the test can show that the failure leaves no old
    // steady weight behind.
    ASSERT_TRUE(a().stable);
    timerStates.clear();
    // Past the 1.5 s read time-out; the transport notices idleness about once
    // a second, so an answer at 1.8 s may still be taken.
    sim.setSlowMs(2600);
    sim.setFault(c.fault, 1);
    ws.Tick();
    // A failed request marks the read lane with 0.001 and leaves the unread lane at 0.
    EXPECT_EQ(a().current, "0.001");
    EXPECT_EQ(b().current, "0");
    EXPECT_FALSE(a().stable);
    EXPECT_EQ(ws.weightFailureCount, 1);
    // timerStates was cleared above, so only this tick's off-on pair is seen; weightBusy must be
    // reset even though the request failed.
    EXPECT_EQ(timerStates, (QList<bool>{false, true}));
    EXPECT_FALSE(ws.weightBusy);
    EXPECT_TRUE(StreamLog(WeightService::kCommLog).contains(QStringLiteral("读取当前重量: 失败1")));

    ws.Tick(); // answered again
    EXPECT_EQ(ws.weightFailureCount, 0);
    EXPECT_EQ(a().current, "35.78");
    // Recovery after a failure tells the operator once, with both lanes' values, and logs the same
    // text.
    EXPECT_EQ(messages, QStringList{QStringLiteral("重新读取地磅数值成功！35.78-0")});
    EXPECT_TRUE(StreamLog(WeightService::kCommLog).contains(QStringLiteral("重新读取地磅数值成功！35.78-0")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WeightFailure,
    ::testing::Values(FailureCase{"ClosedWithoutAnswer", WeightServiceSim::Fault::Close},
                      FailureCase{"SlowerThanTheTimeout", WeightServiceSim::Fault::Slow},
                      FailureCase{"FailureCode", WeightServiceSim::Fault::FailureCode},
                      FailureCase{"NotJson", WeightServiceSim::Fault::NotJson},
                      FailureCase{"ServerError", WeightServiceSim::Fault::ServerError}),
    [](const auto &info) { return std::string(info.param.name); });

// An answer that is JSON but no answer object leaves no steady old weight,
// whether the transport turns it into a failure answer (over the wire) or
// hands it on as it came (the service's own reading then fails).
TEST_F(WeightServiceTest, UnreadableAnswerLeavesNoSteadyOldWeight)
{
    ws.readingOn = {true, false};
    sim.setSource(QStringLiteral("comm"), QStringLiteral("35780"));
    for (int i = 0; i < 3; ++i)
        ws.Tick();
    ASSERT_TRUE(a().stable);
    sim.setFault(WeightServiceSim::Fault::NotObject, 1);
    ws.Tick();
    EXPECT_EQ(a().current, "0.001");
    EXPECT_FALSE(a().stable);
    EXPECT_FALSE(ws.weightBusy);
    EXPECT_TRUE(StreamLog(WeightService::kCommLog).contains(QStringLiteral("读取当前重量: 失败1")));
    ws.Tick();
    EXPECT_EQ(a().current, "35.78");

    QString raw = QStringLiteral(R"({"code":0,"comm":{"value":"35780","stable":"true"}})");
    // Returns raw by reference, so assigning raw below changes the next answer; this service
    // bypasses the HTTP transport altogether.
    WeightService direct{[&raw](const QString &) { return raw; }};
    direct.weightIP = sim.address();
    direct.readingOn = {true, false};
    direct.sourceName = {QStringLiteral("comm"), QStringLiteral("comm2")};
    for (int i = 0; i < 3; ++i)
        direct.Tick();
    ASSERT_TRUE(direct.reading(0).stable);
    raw = QStringLiteral("[35780]");
    direct.Tick();
    // A JSON array is handed to the service unchanged and fails its own parsing, logged with a
    // different marker than the failure count.
    EXPECT_EQ(direct.reading(0).current, "0.001");
    EXPECT_FALSE(direct.reading(0).stable);
    EXPECT_TRUE(StreamLog(WeightService::kCommLog).contains(QStringLiteral("读取当前重量: 失败异常")));
}

TEST_F(WeightServiceTest, EveryTenthUnansweredRequestTellsTheOperator)
{
    sim.setFault(WeightServiceSim::Fault::Close);
    installProgram();
    // Twenty unanswered requests give one notice at the tenth and a second at the twentieth; i /
    // 10 is the count expected after failure i.
    for (int i = 1; i <= 20; ++i) {
        ws.Tick();
        EXPECT_EQ(messages.size(), i / 10) << "failure " << i;
    }
    EXPECT_EQ(messages.first(), WeightService::kFailureNotice);
    EXPECT_EQ(ws.weightFailureCount, 20);
    EXPECT_TRUE(started.isEmpty()) << "a service on another computer is only reported";
}

TEST_F(WeightServiceTest, AnsweredFailuresDoNotTellTheOperator)
{
    sim.setFault(WeightServiceSim::Fault::FailureCode);
    for (int i = 0; i < 10; ++i)
        ws.Tick();
    // Requests answered with a failure code still count, but ten of them bring no notice.
    EXPECT_EQ(ws.weightFailureCount, 10);
    EXPECT_TRUE(messages.isEmpty());
}

// The setting names this computer; the request is carried to the simulator.
class LocalWeightService : public WeightServiceTest {
protected:
    void SetUp() override
    {
        WeightServiceTest::SetUp();
        // The setting names loopback, which makes the service local. The transport carries the
        // request to the simulator, whose Close fault leaves every request unanswered.
        redirectLocal = true;
        ws.weightIP = QStringLiteral("http://127.0.0.1:44444");
        sim.setFault(WeightServiceSim::Fault::Close);
    }
};

TEST_F(LocalWeightService, TenthFailureStartsTheServiceWhenItIsNotRunning)
{
    installProgram();
    for (int i = 1; i <= 9; ++i)
        ws.Tick();
    EXPECT_TRUE(started.isEmpty());
    // The tenth failure finds no running process and the program installed, so it starts the
    // program, tells the operator and logs the restart.
    ws.Tick();
    EXPECT_EQ(started, QStringList{WeightService::ProgramPath()});
    EXPECT_EQ(messages, QStringList{WeightService::kFailureNotice});
    EXPECT_TRUE(StreamLog(WeightService::kCommLog).contains(QStringLiteral("kavoComm服务 意外关闭，重新启动")));
    EXPECT_EQ(requestedUrls.last(), QStringLiteral("http://127.0.0.1:44444/getdata"));

    // From now on every failure checks again; a running service is left alone.
    processes.processes = {{4242, WeightService::kProgramName, WeightService::ProgramPath()}};
    ws.Tick();
    EXPECT_EQ(started.size(), 1);
    EXPECT_TRUE(StreamLog(WeightService::kCommLog).contains(QStringLiteral("kavoComm服务 正常运行中!失败检测")));
    processes.processes.clear();
    ws.Tick();
    EXPECT_EQ(started.size(), 2);
}

TEST_F(LocalWeightService, MissingProgramIsNotStarted)
{
    // Without the program file nothing is started, though the tenth failure still gives its one
    // notice.
    for (int i = 0; i < 12; ++i)
        ws.Tick();
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(messages.size(), 1);
}

// ---- re-entry during a request ----

struct ReentryCase {
    const char *name;
    int nestedTicks;  // timer ticks that arrive while the request is under way
    int requests;     // requests the simulator saw
    bool oldReadingsCleared;
};

class WeightReentry : public WeightServiceTest, public ::testing::WithParamInterface<ReentryCase> {};

TEST_P(WeightReentry, BusyTicksSendNoSecondRequestUntilTheNinth)
{
    const ReentryCase &c = GetParam();
    sim.setSource(QStringLiteral("comm"), QStringLiteral("35780"));
    // Two plain ticks first fill previous and older with readings, so any later clearing can be
    // seen.
    ws.Tick();
    ws.Tick();
    sim.clearRequests();
    int nested = 0;
    st::WeighbridgeReading seenAfterNested;
    // Runs inside the outer request and calls Tick while the service is busy. The nested guard
    // stops recursion when the ninth nested tick makes its own forced request.
    duringRequest = [&] {
        if (nested > 0)
            return; // the forced request of the ninth tick lets nothing in
        while (nested < c.nestedTicks) {
            ++nested;
            ws.Tick();
            if (nested == std::min(c.nestedTicks, 8)) // the last tick turned away
                seenAfterNested = ws.reading(0);
        }
    };
    ws.Tick();
    EXPECT_EQ(sim.requestCount(), c.requests);
    EXPECT_FALSE(ws.weightBusy);
    EXPECT_EQ(ws.weightReentryCount, 0);
    // From the fourth turned-away tick the old readings are cleared to 0; after only three they
    // are still there.
    EXPECT_EQ(seenAfterNested.previous == "0" && seenAfterNested.older == "0", c.oldReadingsCleared);
    const QString timerLog = StreamLog(WeightService::kTimerLog);
    // Each turned-away tick up to the eighth is logged with its number; a ninth is logged
    // differently and forces a second request.
    for (int i = 1; i <= std::min(c.nestedTicks, 8); ++i)
        EXPECT_TRUE(timerLog.contains(QStringLiteral("重量定时器-小过程%1: ").arg(i))) << i;
    EXPECT_EQ(timerLog.contains(QStringLiteral("重量定时器-大过程9: ")), c.nestedTicks > 8);
    EXPECT_EQ(StreamLog(WeightService::kCommLog).contains(QStringLiteral("强制读取当前重量: ")), c.nestedTicks > 8);
    // The timer ends switched on whatever happened inside.
    EXPECT_EQ(timerStates.back(), true);
}

INSTANTIATE_TEST_SUITE_P(Table, WeightReentry,
                         ::testing::Values(ReentryCase{"Three", 3, 1, false}, ReentryCase{"Four", 4, 1, true},
                                           ReentryCase{"Eight", 8, 1, true}, ReentryCase{"Nine", 9, 2, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the restart button ----

TEST_F(LocalWeightService, ManualRestart)
{
    const struct {
        const char *name;
        bool programInstalled, confirmed, running, endsOnTerminate;
        WeightService::RestartOutcome outcome;
        int starts;
    } cases[] = {
        {"NoProgram", false, true, true, true, WeightService::RestartOutcome::NotAvailable, 0},
        {"Refused", true, false, true, true, WeightService::RestartOutcome::Refused, 0},
        {"RunningIsRestarted", true, true, true, true, WeightService::RestartOutcome::Started, 1},
        {"StoppedIsStarted", true, true, false, true, WeightService::RestartOutcome::Started, 1},
        {"CannotBeEnded", true, true, true, false, WeightService::RestartOutcome::StillRunning, 0},
    };
    // Each case resets the program file, the process list and the recorded starts, so cases do not
    // leak into each other.
    for (const auto &c : cases) {
        QFile::remove(WeightService::ProgramPath());
        if (c.programInstalled)
            installProgram();
        processes.processes.clear();
        processes.terminated.clear();
        if (c.running)
            processes.processes = {{77, WeightService::kProgramName, WeightService::ProgramPath()}};
        processes.endsOnTerminate = c.endsOnTerminate;
        started.clear();
        QList<bool> button;
        ws.setRestartButtonVisible = [&](bool v) { button << v; };
        bool asked = false;
        // Confirmation is asked only when the program exists, and a refusal ends the restart
        // there.
        const auto outcome = ws.ManualRestart([&] {
            asked = true;
            return c.confirmed;
        });
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(asked, c.programInstalled) << c.name;
        EXPECT_EQ(started.size(), c.starts) << c.name;
        const bool acted = c.outcome != WeightService::RestartOutcome::NotAvailable &&
                           c.outcome != WeightService::RestartOutcome::Refused;
        // When the restart goes ahead, the restart button is hidden during it and shown
        // afterwards, and a running process is terminated once first.
        EXPECT_EQ(button, acted ? (QList<bool>{false, true}) : QList<bool>{}) << c.name;
        EXPECT_EQ(processes.terminated.size(), acted && c.running ? 1 : 0) << c.name;
    }
    // These lines come from the CannotBeEnded case and from a terminated process.
    EXPECT_TRUE(StreamLog(WeightService::kCommLog).contains(QStringLiteral("kavoComm服务 正常运行中【手工重启失败】")));
    EXPECT_TRUE(StreamLog(WeightService::kCommLog).contains(QStringLiteral("kavoComm服务 手工关闭")));

    // With the simulator's own address the service is not local, so a restart is not available
    // even with the program installed.
    ws.weightIP = sim.address();
    installProgram();
    EXPECT_EQ(ws.ManualRestart([] { return true; }), WeightService::RestartOutcome::NotAvailable);
}

} // namespace

TEST_F(LocalWeightService, DeviceCheckStartsAStoppedServiceOnlyForARead)
{
    struct Case {
        bool installed, running, readingA;
        int starts;
        const char *log; // nullptr: nothing logged
    } cases[] = {
        {false, false, true, 0, nullptr},
        {true, true, true, 0, "kavoComm服务 正常运行中!定时巡检"},
        {true, false, true, 1, "kavoComm服务 未开启，关联启动"},
        {true, false, false, 0, "未启用过磅A, 不用关联启动kavoComm服务"},
    };
    // The program is started only when it is installed, not running and lane A is read.
    for (const Case &c : cases) {
        QFile::remove(WeightService::ProgramPath());
        if (c.installed)
            installProgram();
        processes.processes.clear();
        if (c.running)
            processes.processes = {{4242, WeightService::kProgramName, WeightService::ProgramPath()}};
        ws.readingOn = {c.readingA, false};
        const QString before = StreamLog(WeightService::kCommLog);
        started.clear();
        ws.DeviceCheckService();
        EXPECT_EQ(started.size(), c.starts);
        // Only the part added during this case is checked, by cutting the log at its earlier
        // length.
        const QString added = StreamLog(WeightService::kCommLog).mid(before.size());
        if (c.log) {
            EXPECT_TRUE(added.contains(QString::fromUtf8(c.log))) << c.log;
        } else {
            EXPECT_TRUE(added.isEmpty()) << added.toStdString();
        }
    }
}
