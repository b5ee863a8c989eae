// The camera part of the device check and the camera timer, over the station's
// real camera objects and the simulated camera libraries.
#include "station/CameraSupervision.h"

#include "TempHome.h"
#include "core/Clock.h"
#include "core/MessageLog.h"
#include "core/StationSettings.h"
#include "devices/DeviceTestSupport.h"
#include "devices/cameras/CameraTexts.h"
#include "devices/cameras/KVCameras.h"
#include "devices/cameras/SimulatedCameraBackend.h"
#include "support/QtPrinters.h"

#include <QSet>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace {

using Sim = st::SimulatedCameraBackend;
using Op = Sim::Op;

// Each position's camera sits at 10.0.1.<number>, so backend records can be traced back to a
// position; position 41, for example, is 10.0.1.41.
QString Address(int number) { return QStringLiteral("10.0.1.%1").arg(number); }

// Installs the given clock as the global one for its lifetime. As a fixture member declared after
// the clock, it is destroyed first, so the global clock is reset before the clock itself goes
// away.
class ClockScope {
public:
    explicit ClockScope(st::Clock &c) { st::setClock(&c); }
    ~ClockScope() { st::setClock(nullptr); }
};

// Returns the position with that number. When no position has it, a static default position is
// returned, so the reference stays valid.
const st::CameraPosition &Position(int number)
{
    for (const st::CameraPosition &p : st::CameraPositions())
        if (p.number == number)
            return p;
    static const st::CameraPosition none;
    return none;
}

// The panels the main form would give: plate panels 0x1000 + screen, monitor panels 0x2000 + screen.
quintptr Panel(bool plate, int screen) { return quintptr((plate ? 0x1000 : 0x2000) + screen); }

// Builds the station's real camera objects over the simulated backend. The supervision hooks count
// calls, remember panel hints and return officeTime, which is empty unless a test sets it.
class SupervisionTest : public ::testing::Test {
protected:
    SupervisionTest()
    {
        cameras.InitCameras(&sink);
        // The pause after a login does nothing here; some tests replace it to move the manual
        // clock forward.
        cameras.setPause([](int) {});
        // Counts the call and then really logs every camera out, so tests can check both the count
        // and the effect.
        supervision.logoutAll = [this] {
            ++logoutAllCalls;
            cameras.LogoutAllCameras();
        };
        supervision.videoPanel = [](bool plate, int screen) { return Panel(plate, screen); };
        supervision.panelHint = [this](quintptr panel, bool online) { hints[panel] = online; };
        supervision.backOfficeTime = [this]() -> std::optional<QDateTime> {
            ++officeCalls;
            return officeTime;
        };
    }
    // Releases the cameras before the backend and sink members are destroyed.
    ~SupervisionTest() override { cameras.ReleaseCameras(); }

    // Assumes that find knows the number; the result is dereferenced without a check.
    st::TKVCamera &camera(int number) { return *cameras.find(number); }
    void configure(int number, int type, int refresh = 0, int screen = 0, const QString &password = {})
    {
        const st::CameraPosition &p = Position(number);
        settings.setValue(p.key("IP"), Address(number));
        settings.setValue(p.key("Type"), QString::number(type));
        settings.setValue(p.key("Refresh"), QString::number(refresh));
        settings.setValue(p.key("Screen"), QString::number(screen));
        settings.setValue(p.key("Pwd"), password);
    }
    // Keeps only the records of this operation that were sent to this position's address.
    QList<Sim::Record> records(Op op, int number) const
    {
        QList<Sim::Record> out;
        for (const Sim::Record &r : backend.records(op))
            if (r.address == Address(number))
                out << r;
        return out;
    }
    int logins(int number) const { return int(records(Op::Login, number).size()); }
    QStringList screenLines(int number) const
    {
        QStringList out;
        // Only control records with code 65568 are collected. Their parts are compared with lines
        // such as 3:2025-03-05.
        for (const Sim::Record &r : records(Op::Control, number))
            if (r.code == 65568)
                out << r.parts;
        return out;
    }
    // The memo is read back from the message log's stream file, not from the lines it shows.
    QString memo() const { return StreamLog(messages.stream()); }
    void disconnect(int number)
    {
        // Waiting for the backend to go idle lets the disconnect event reach the camera before its
        // status is checked.
        ASSERT_TRUE(backend.raiseConnection(Address(number), st::CameraConnectionEvent::Disconnected));
        backend.waitIdle();
        ASSERT_FALSE(camera(number).status());
    }

    // Member order matters. The temporary home comes first so logs go there, the clock comes
    // before its scope, the backend before the cameras, and the settings and log before the
    // supervision that holds them.
    TempHome home;
    st::ManualClock clock{QDateTime(QDate(2025, 3, 5), QTime(8, 0))};
    ClockScope clockScope{clock};
    Sim backend;
    st::PlateSink sink;
    st::KVCameras cameras{backend};
    st::StationSettings settings;
    st::MessageLog messages;
    // The supervision finds each position's camera by number through this lambda.
    st::CameraSupervision supervision{settings, messages, [this](int n) { return cameras.find(n); }, &sink};
    int logoutAllCalls = 0;
    int officeCalls = 0;
    std::optional<QDateTime> officeTime;
    QHash<quintptr, bool> hints;
};

// ---- positions ----

struct PositionCase {
    int number;
    const char *ipKey;
    const char *streamKey; // empty for plate cameras
    int lane;
};

// There must be 16 positions with distinct numbers, plate cameras first, and every key they use
// must be a defined station setting. The sample cases pin down the IP key and lane of several
// positions, and whether each is a plate camera.
TEST(CameraPositions, NameEveryPositionsSettings)
{
    const PositionCase cases[] = {
        {21, "aLeftIP", "", 0},          {31, "aRightIP", "", 0},         {22, "bLeftIP", "", 1},
        {32, "bRightIP", "", 1},         {41, "aMidIP", "aMidtMainStream", 0},
        {42, "aMidIP2", "aMidtMainStream2", 0}, {51, "aMidIP3", "aMidtMainStream3", 0},
        {57, "aMidIP9", "aMidtMainStream9", 0}, {43, "bMidIP", "bMidtMainStream", 1},
        {44, "bMidIP2", "bMidtMainStream2", 1}, {45, "bMidIP3", "bMidtMainStream3", 1},
    };
    const QList<st::CameraPosition> &all = st::CameraPositions();
    ASSERT_EQ(all.size(), 16);
    // Plate cameras are walked first.
    EXPECT_EQ((QList<int>{all[0].number, all[1].number, all[2].number, all[3].number}), (QList<int>{21, 31, 22, 32}));
    QSet<QString> known;
    for (const st::SettingDef &d : st::StationSettingDefs())
        known << d.key;
    QSet<int> numbers;
    for (const st::CameraPosition &p : all) {
        numbers << p.number;
        for (const char *attribute : {"IP", "Type", "Pwd", "Screen", "Refresh", "Enabled"})
            EXPECT_TRUE(known.contains(p.key(attribute))) << p.key(attribute).toStdString();
        if (!p.plate)
            EXPECT_TRUE(known.contains(p.prefix + QStringLiteral("tMainStream") + p.suffix)) << p.number;
    }
    EXPECT_EQ(numbers.size(), 16);
    for (const PositionCase &c : cases) {
        const st::CameraPosition &p = Position(c.number);
        EXPECT_EQ(p.key("IP"), QLatin1String(c.ipKey)) << c.number;
        // A position is a plate camera exactly when its case lists no stream key.
        EXPECT_EQ(p.plate, *c.streamKey == 0) << c.number;
        EXPECT_EQ(p.lane, c.lane) << c.number;
    }
}

// ---- logging in ----

TEST_F(SupervisionTest, ModeZeroLogsEverythingOutAndConfiguredPositionsIn)
{
    // Cameras that no position names, logged in from elsewhere.
    ASSERT_TRUE(camera(91).Login(&sink, 23, true, 0, 0x77, {}, QStringLiteral("admin"), QStringLiteral("10.9.9.91")));
    // Cameras 91 and 23 are logged in at addresses that no configured position uses, so only the
    // log-out-all in mode 0 can remove them.
    ASSERT_TRUE(camera(23).Login(&sink, 1, true, 1, 0, {}, QStringLiteral("admin"), QStringLiteral("10.9.9.23")));

    // Position 22 gets screen 0, which gives it no video panel (expected panel 0 below).
    configure(21, 1, 0, 1);
    configure(31, 23, 0, 2, QStringLiteral("dahua-pw"));
    configure(22, 33, 0, 0);
    configure(32, 12, 0, 4);
    configure(41, 21, 0, 3);
    settings.setValue(QStringLiteral("aMidtMainStream"), QStringLiteral("0"));
    configure(52, 31, 0, 5); // aMid4
    settings.setValue(QStringLiteral("aMidtMainStream4"), QStringLiteral("1"));
    configure(44, 23, 0, 6); // bMid2
    settings.setValue(QStringLiteral("bMidtMainStream2"), QStringLiteral("0"));

    supervision.CheckCameras(0);

    EXPECT_EQ(logoutAllCalls, 1);
    EXPECT_FALSE(camera(91).loggedIn());
    EXPECT_FALSE(camera(23).loggedIn());

    struct Expect {
        int number, type, stream;
        quintptr panel;
    };
    // Plate cameras have no stream setting and end up with stream 1; positions 41 and 44 were set
    // to 0 and keep it.
    const Expect expected[] = {{21, 1, 1, Panel(true, 1)},  {31, 23, 1, Panel(true, 2)},  {22, 33, 1, 0},
                               {32, 12, 1, Panel(true, 4)}, {41, 21, 0, Panel(false, 3)}, {52, 31, 1, Panel(false, 5)},
                               {44, 23, 0, Panel(false, 6)}};
    for (const Expect &e : expected) {
        st::TKVCamera &c = camera(e.number);
        ASSERT_TRUE(c.loggedIn()) << e.number;
        EXPECT_EQ(c.msgType(), e.type) << e.number;
        EXPECT_EQ(c.ip(), Address(e.number)) << e.number;
        EXPECT_EQ(c.mainStream(), e.stream) << e.number;
        EXPECT_EQ(c.videoHwnd(), e.panel) << e.number;
        EXPECT_EQ(c.msgHandle(), &sink) << e.number;
        EXPECT_EQ(logins(e.number), 1) << e.number;
        if (e.panel) {
            EXPECT_TRUE(hints.value(e.panel)) << e.number;
            if (e.type != 1) // preview on: the video runs in the panel
                EXPECT_TRUE(c.previewing()) << e.number;
        }
    }
    // The Pwd setting reaches the camera; empty means the family's own.
    EXPECT_EQ(camera(31).password(), QStringLiteral("dahua-pw"));
    // No Pwd was set for 22, so it gets its family's default password.
    EXPECT_EQ(camera(22).password(), st::CameraPasswords{}.hikVision);
    // Stream choice 1 on a Dahua monitor previews the sub stream (3), 0 the main (0).
    const QList<Sim::Record> previews41 = records(Op::StartPreview, 41);
    ASSERT_EQ(previews41.size(), 1);
    EXPECT_EQ(previews41[0].mode, 0);
    const QList<Sim::Record> previews31 = records(Op::StartPreview, 31);
    ASSERT_EQ(previews31.size(), 1);
    EXPECT_EQ(previews31[0].mode, 3);
    // Positions without an address stay out.
    for (int n : {42, 51, 53, 57, 43, 45})
        EXPECT_FALSE(camera(n).loggedIn()) << n;
}

TEST_F(SupervisionTest, OnlyModeZeroLogsEverythingOut)
{
    configure(21, 23, 2);
    supervision.CheckCameras(0);
    ASSERT_EQ(logoutAllCalls, 1);
    // This camera is logged in only after the mode-0 check, so the later checks would have to log
    // it out themselves.
    ASSERT_TRUE(camera(91).Login(&sink, 23, true, 0, 0, {}, QStringLiteral("admin"), QStringLiteral("10.9.9.91")));
    supervision.CheckCameras(1);
    supervision.CheckCameras(2);
    EXPECT_EQ(logoutAllCalls, 1);
    EXPECT_TRUE(camera(91).loggedIn()) << "the test window's camera is left alone";
}

class AddressWithoutDot : public SupervisionTest, public ::testing::WithParamInterface<int> {};

TEST_P(AddressWithoutDot, LogsThePositionOut)
{
    // With log-out-all stubbed out, any logout seen here must come from the position's own
    // handling.
    supervision.logoutAll = [] {}; // the position itself must do it
    configure(21, 23, 0);
    configure(41, 21, 0, 1);
    supervision.CheckCameras(0);
    ASSERT_TRUE(camera(21).loggedIn());
    ASSERT_TRUE(camera(41).loggedIn());
    backend.clearRecords();

    // localhost has no dot and aMidIP is empty; in every mode, both positions are logged out and
    // nothing is logged in.
    settings.setValue(QStringLiteral("aLeftIP"), QStringLiteral("localhost"));
    settings.setValue(QStringLiteral("aMidIP"), QString());
    supervision.CheckCameras(GetParam());
    EXPECT_FALSE(camera(21).loggedIn());
    EXPECT_FALSE(camera(41).loggedIn());
    EXPECT_EQ(records(Op::Logout, 21).size(), 1);
    // The count covers all addresses, so no position logged in anywhere.
    EXPECT_EQ(backend.records(Op::Login).size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, AddressWithoutDot, ::testing::Values(0, 1, 2));

struct ReloginCase {
    const char *name;
    int mode;
    int refresh;
    bool offline;
    bool relogin;
};

// Makes gtest print the case name instead of the struct's raw bytes.
void PrintTo(const ReloginCase &c, std::ostream *os) { *os << c.name; }

class Relogin : public SupervisionTest, public ::testing::WithParamInterface<ReloginCase> {};

// Mode 0 logs in again in every case. Mode 1 does so when Refresh is 1 or 2, even for an online
// camera. Mode 2 does so only when Refresh is 2 and the camera is offline.
TEST_P(Relogin, FollowsModeRefreshAndStatus)
{
    const ReloginCase &c = GetParam();
    configure(31, 23, c.refresh, 2); // plate camera
    configure(43, 21, c.refresh, 1); // Lane B monitor
    supervision.CheckCameras(0);
    ASSERT_TRUE(camera(31).loggedIn());
    ASSERT_TRUE(camera(43).loggedIn());
    if (c.offline) {
        disconnect(31);
        disconnect(43);
    }
    backend.clearRecords();
    // A minute passes between the first check and the one under test.
    clock.advanceMs(60000);

    supervision.CheckCameras(c.mode);

    for (int n : {31, 43}) {
        EXPECT_EQ(logins(n), c.relogin ? 1 : 0) << n;
        EXPECT_EQ(records(Op::Logout, n).size(), c.relogin ? 1 : 0) << n << " is logged out before logging in";
        // A camera ends up online if it was logged in again or if it was never disconnected.
        EXPECT_EQ(camera(n).status(), c.relogin || !c.offline) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Relogin,
    ::testing::Values(ReloginCase{"StartAlways", 0, 0, false, true},
                      ReloginCase{"StartOffline", 0, 0, true, true},
                      ReloginCase{"ManualNever", 1, 0, true, false},
                      ReloginCase{"ManualOnManual", 1, 1, false, true},
                      ReloginCase{"ManualOnAutomatic", 1, 2, false, true},
                      ReloginCase{"PeriodicNeverEvenOffline", 2, 0, true, false},
                      ReloginCase{"PeriodicManualNotEvenOffline", 2, 1, true, false},
                      ReloginCase{"PeriodicAutomaticOnline", 2, 2, false, false},
                      ReloginCase{"PeriodicAutomaticOffline", 2, 2, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Each lane writes to its own camera stream: akavoCamera for lane A, bkavoCamera for lane B.
struct LoginLogCase {
    const char *name;
    int number;
    bool reachable;
    const char *stream;
    const char *otherStream;
    const char *line;
};

void PrintTo(const LoginLogCase &c, std::ostream *os) { *os << c.name; }

class LoginLog : public SupervisionTest, public ::testing::WithParamInterface<LoginLogCase> {};

TEST_P(LoginLog, NamesSideAndLane)
{
    const LoginLogCase &c = GetParam();
    Sim::Device d;
    d.reachable = c.reachable;
    backend.setDevice(Address(c.number), d);
    configure(c.number, 23, 0, 3);
    supervision.CheckCameras(0);
    EXPECT_EQ(camera(c.number).loggedIn(), c.reachable);
    EXPECT_TRUE(StreamLog(QLatin1String(c.stream)).contains(QString::fromUtf8(c.line)))
        << StreamLog(QLatin1String(c.stream)).toStdString();
    // The other lane's stream must not contain any camera line at all.
    EXPECT_FALSE(StreamLog(QLatin1String(c.otherStream)).contains(QStringLiteral("摄像头")));
    ASSERT_TRUE(hints.contains(Panel(true, 3)));
    // The plate panel on screen 3 is given the login result as its online hint.
    EXPECT_EQ(hints.value(Panel(true, 3)), c.reachable);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, LoginLog,
    ::testing::Values(
        LoginLogCase{"LaneALeftOk", 21, true, "akavoCamera", "bkavoCamera", "连接左边摄像头成功(离场重连) 地磅A"},
        LoginLogCase{"LaneALeftFailed", 21, false, "akavoCamera", "bkavoCamera", "连接左边摄像头失败！地磅A"},
        LoginLogCase{"LaneARightOk", 31, true, "akavoCamera", "bkavoCamera", "连接右边摄像头成功(离场重连) 地磅A"},
        LoginLogCase{"LaneARightFailed", 31, false, "akavoCamera", "bkavoCamera", "连接右边摄像头失败！地磅A"},
        LoginLogCase{"LaneBLeftOk", 22, true, "bkavoCamera", "akavoCamera", "连接左边摄像头成功(离场重连) 地磅B"},
        LoginLogCase{"LaneBLeftFailed", 22, false, "bkavoCamera", "akavoCamera", "连接左边摄像头失败！地磅B"},
        LoginLogCase{"LaneBRightOk", 32, true, "bkavoCamera", "akavoCamera", "连接右边摄像头成功(离场重连) 地磅B"},
        LoginLogCase{"LaneBRightFailed", 32, false, "bkavoCamera", "akavoCamera", "连接右边摄像头失败！地磅B"}),
    [](const auto &info) { return std::string(info.param.name); });

// A camera that failed to log in is tried again under its Refresh setting.
TEST_F(SupervisionTest, FailedLoginIsRetriedPeriodicallyOnlyWithAutomaticRefresh)
{
    // Both cameras are unreachable. Position 21 has Refresh 2 and position 31 has Refresh 1.
    Sim::Device down;
    down.reachable = false;
    backend.setDevice(Address(21), down);
    backend.setDevice(Address(31), down);
    configure(21, 23, 2, 1);
    configure(31, 23, 1, 2);
    supervision.CheckCameras(0);
    ASSERT_FALSE(camera(21).loggedIn());
    // The default of true means a missing hint fails the check, so the hint must really have been
    // recorded as false.
    ASSERT_FALSE(hints.value(Panel(true, 1), true));

    backend.setDevice(Address(21), Sim::Device{});
    backend.setDevice(Address(31), Sim::Device{});
    // Mode 2 retries only the camera with Refresh 2; the Refresh 1 camera waits for the mode-1
    // check.
    supervision.CheckCameras(2);
    EXPECT_TRUE(camera(21).loggedIn());
    EXPECT_TRUE(hints.value(Panel(true, 1)));
    EXPECT_FALSE(camera(31).loggedIn());
    supervision.CheckCameras(1);
    EXPECT_TRUE(camera(31).loggedIn());
}

// ---- clock correction ----

TEST_F(SupervisionTest, ModeZeroCorrectsTheClocksOfOnlineCameras)
{
    settings.setValue(QStringLiteral("LocalDeviceTime"), QStringLiteral("1"));
    // The office time is 30 s behind the manual clock's 08:00 on the same day.
    officeTime = QDateTime(QDate(2025, 3, 5), QTime(7, 59, 30));
    Sim::Device lateDevice;
    // These devices' clocks run three days behind, so their date differs from the reference and
    // they have to be set.
    lateDevice.clockOffsetSecs = -3 * 86400;
    backend.setDevice(Address(21), lateDevice);
    backend.setDevice(Address(41), lateDevice);
    backend.setDevice(Address(22), lateDevice);
    configure(21, 23);        // Dahua plate camera
    configure(31, 1);         // 华夏智信 plate camera
    configure(22, 12);        // VisionZenith plate camera
    configure(41, 21, 0, 1);  // Dahua monitor
    Sim::Device down;
    down.reachable = false;
    backend.setDevice(Address(32), down);
    configure(32, 23); // offline: nothing to correct

    supervision.CheckCameras(0);

    EXPECT_TRUE(memo().contains(QStringLiteral("设备校对时间2025-03-05 07:59:30"))) << memo().toStdString();
    EXPECT_TRUE(messages.lines().isEmpty()) << "written to the memo only, not shown";
    // The reference time is fetched once for the whole check.
    EXPECT_EQ(officeCalls, 1);

    // The date on line 3 of every online plate camera's screen.
    EXPECT_EQ(screenLines(21), QStringList{QStringLiteral("3:2025-03-05")});
    const QList<Sim::Record> serial = records(Op::Serial, 31);
    ASSERT_EQ(serial.size(), 1);
    // The type-1 camera gets the date as a serial frame built by IceLedFrame, not as a control
    // record.
    EXPECT_EQ(serial[0].bytes, st::IceLedFrame(QStringLiteral("2025-03-05"), 98, 3));
    EXPECT_TRUE(screenLines(41).isEmpty()) << "monitoring cameras show no date";

    // Every online camera with a clock is set to the reference time.
    for (int n : {21, 22, 41}) {
        const QList<Sim::Record> set = records(Op::SetClock, n);
        ASSERT_EQ(set.size(), 1) << n;
        EXPECT_EQ(set[0].time, *officeTime) << n;
    }
    // The unreachable camera at 32 is never asked for its clock.
    EXPECT_TRUE(records(Op::GetClock, 32).isEmpty());
}

TEST_F(SupervisionTest, WithoutLocalDeviceTimeNoClockIsTouched)
{
    settings.setValue(QStringLiteral("LocalDeviceTime"), QStringLiteral("0"));
    configure(21, 23);
    configure(41, 21);
    supervision.CheckCameras(0);
    EXPECT_TRUE(backend.records(Op::GetClock).isEmpty());
    EXPECT_TRUE(backend.records(Op::SetClock).isEmpty());
    // Without LocalDeviceTime the date is still shown, and the memo line uses the local manual
    // clock, 08:00:00.
    EXPECT_EQ(screenLines(21), QStringList{QStringLiteral("3:2025-03-05")});
    EXPECT_TRUE(memo().contains(QStringLiteral("设备校对时间2025-03-05 08:00:00")));
}

struct ReferenceCase {
    const char *name;
    // seam means a back-office hook is installed; answers means it returns a time; throws means it
    // raises instead.
    bool seam;
    bool answers;
    bool throws;
};

void PrintTo(const ReferenceCase &c, std::ostream *os) { *os << c.name; }

class ReferenceTime : public SupervisionTest, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(ReferenceTime, BackOfficeTimeElseLocal)
{
    const ReferenceCase &c = GetParam();
    const QDateTime office(QDate(2025, 3, 7), QTime(9, 30, 15));
    if (!c.seam)
        supervision.backOfficeTime = nullptr;
    else if (c.throws)
        supervision.backOfficeTime = []() -> std::optional<QDateTime> { throw std::runtime_error("no answer"); };
    else if (c.answers)
        officeTime = office;
    settings.setValue(QStringLiteral("LocalDeviceTime"), QStringLiteral("1"));
    configure(21, 23);
    supervision.CheckCameras(0);

    // The office time is used only when the hook exists, answers and does not throw; otherwise the
    // manual clock is the reference.
    const QDateTime expected = c.seam && c.answers && !c.throws ? office : clock.now();
    EXPECT_TRUE(memo().contains(QStringLiteral("设备校对时间") + expected.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))))
        << memo().toStdString();
    EXPECT_TRUE(camera(21).loggedIn()) << "a failed time query never stops the check";
    const QList<Sim::Record> set = records(Op::SetClock, 21);
    // The simulated device's date matches the manual clock. The office date 2025-03-07 differs, so
    // one set follows; the local fallback shares the date, so nothing is set.
    if (expected.date() == clock.now().date()) {
        EXPECT_TRUE(set.isEmpty()) << "the device's date already agrees";
    } else {
        ASSERT_EQ(set.size(), 1);
        EXPECT_EQ(set[0].time, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ReferenceTime,
                         ::testing::Values(ReferenceCase{"BackOffice", true, true, false},
                                           ReferenceCase{"NotRegisteredOrNoAnswer", true, false, false},
                                           ReferenceCase{"NoBackOffice", false, false, false},
                                           ReferenceCase{"QueryFails", true, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ScheduleStep {
    qint64 afterSecs; // since the start
    int mode;
    bool corrects;
};

// Corrections at modes 0 and 1 always, at mode 2 four hours after the last one.
TEST_F(SupervisionTest, CorrectionScheduleCountsFromTheLastCorrection)
{
    configure(21, 23, 0);
    const QDateTime start = clock.now();
    // Trace: the correction at 0 s starts the count. In mode 2, 1 h and 4 h minus 1 s are too
    // early, 4 h corrects, and 4 h plus 60 s is again too early. Mode 1 at 5 h corrects and
    // restarts the count, so mode 2 waits until 9 h. Mode 0 at 9 h plus 30 s corrects anyway.
    const ScheduleStep steps[] = {
        {0, 0, true},
        {3600, 2, false},
        {4 * 3600 - 1, 2, false},
        {4 * 3600, 2, true},
        {4 * 3600 + 60, 2, false},
        {5 * 3600, 1, true},
        {9 * 3600 - 1, 2, false},
        {9 * 3600, 2, true},
        {9 * 3600 + 30, 0, true},
    };
    for (const ScheduleStep &s : steps) {
        clock.set(start.addSecs(s.afterSecs));
        // A correction shows in three ways: a new memo line, a new screen line and a new
        // back-office call.
        const int memoBefore = int(memo().count(QStringLiteral("设备校对时间")));
        const int shownBefore = int(screenLines(21).size());
        const int callsBefore = officeCalls;
        supervision.CheckCameras(s.mode);
        const bool corrected = memo().count(QStringLiteral("设备校对时间")) > memoBefore;
        EXPECT_EQ(corrected, s.corrects) << "at " << s.afterSecs << " s, mode " << s.mode;
        EXPECT_EQ(screenLines(21).size() > shownBefore, s.corrects) << "at " << s.afterSecs << " s";
        EXPECT_EQ(officeCalls > callsBefore, s.corrects) << "at " << s.afterSecs << " s";
        if (s.corrects)
            EXPECT_EQ(supervision.lastCorrection(), clock.now());
    }
}

TEST_F(SupervisionTest, OfflineCameraIsNotCorrected)
{
    settings.setValue(QStringLiteral("LocalDeviceTime"), QStringLiteral("1"));
    configure(21, 23, 0);
    configure(41, 21, 0);
    supervision.CheckCameras(0);
    disconnect(21);
    disconnect(41);
    backend.clearRecords();
    supervision.CheckCameras(1); // Refresh 0: not logged in again
    // The memo line is written even though no camera is online to receive the date or a clock
    // query.
    EXPECT_TRUE(memo().contains(QStringLiteral("设备校对时间")));
    EXPECT_TRUE(screenLines(21).isEmpty());
    EXPECT_TRUE(backend.records(Op::GetClock).isEmpty());
}

// Logging the plate cameras in may take long; the monitors then get a fresh reference.
TEST_F(SupervisionTest, SlowPlateLoginsFetchTheReferenceAgainForMonitors)
{
    settings.setValue(QStringLiteral("LocalDeviceTime"), QStringLiteral("1"));
    // The hook returns two days before the current manual clock, so a later fetch gives a later
    // time.
    supervision.backOfficeTime = [this]() -> std::optional<QDateTime> {
        ++officeCalls;
        return clock.now().addDays(-2);
    };
    configure(21, 23, 0, 1);
    configure(41, 21);
    // Every pause after a login takes 40 s: two for the plate camera with its panel.
    cameras.setPause([this](int) { clock.advanceMs(40000); });
    // This is the reference from the first fetch, taken at the start of the check.
    const QDateTime first = clock.now().addDays(-2);

    supervision.CheckCameras(0);

    // The plate login took two 40 s pauses, 80 s in all, which is more than a minute, so the
    // reference was fetched a second time for the monitors.
    EXPECT_EQ(officeCalls, 2);
    const QList<Sim::Record> plateSet = records(Op::SetClock, 21);
    const QList<Sim::Record> monitorSet = records(Op::SetClock, 41);
    ASSERT_EQ(plateSet.size(), 1);
    ASSERT_EQ(monitorSet.size(), 1);
    EXPECT_EQ(plateSet[0].time, first);
    EXPECT_EQ(monitorSet[0].time, first.addSecs(80));
    // The second fetch writes its own memo line, marked 2:, with the new time.
    EXPECT_TRUE(memo().contains(QStringLiteral("设备校对时间2:") +
                                first.addSecs(80).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))))
        << memo().toStdString();
    EXPECT_TRUE(messages.lines().isEmpty());
}

TEST_F(SupervisionTest, QuickPlateLoginsKeepTheFirstReference)
{
    settings.setValue(QStringLiteral("LocalDeviceTime"), QStringLiteral("1"));
    configure(21, 23);
    configure(41, 21);
    // Only the plate camera has a video panel here; with Screen 0 it gets one 20 s pause, which
    // keeps the first reference.
    cameras.setPause([this](int) { clock.advanceMs(20000); }); // one pause: within the minute
    supervision.CheckCameras(0);
    EXPECT_EQ(officeCalls, 1);
    EXPECT_FALSE(memo().contains(QStringLiteral("设备校对时间2:")));

    // Without LocalDeviceTime nothing is fetched again, however long it takes.
    settings.setValue(QStringLiteral("LocalDeviceTime"), QStringLiteral("0"));
    cameras.setPause([this](int) { clock.advanceMs(60000); });
    supervision.CheckCameras(0);
    // Each check fetches once, so a second check adds exactly one call.
    EXPECT_EQ(officeCalls, 2);
    EXPECT_FALSE(memo().contains(QStringLiteral("设备校对时间2:")));
}

// ---- the camera timer ----

TEST_F(SupervisionTest, TimerDoesNothingWhileALaneIsBusy)
{
    configure(21, 23, 2);
    supervision.CheckCameras(0);
    disconnect(21);
    backend.clearRecords();
    // Five hours pass, so the next periodic check is also due to correct clocks.
    clock.advanceMs(5LL * 3600 * 1000);
    const int calls = officeCalls;

    // While a lane is busy the tick returns false and does nothing: no backend traffic and no time
    // query.
    EXPECT_FALSE(supervision.CameraTimerTick(true));
    EXPECT_TRUE(backend.records().isEmpty());
    EXPECT_EQ(officeCalls, calls);
    EXPECT_FALSE(camera(21).status());

    // With no lane busy, the tick runs a periodic check and returns true.
    EXPECT_TRUE(supervision.CameraTimerTick(false));
    EXPECT_EQ(logins(21), 1) << "the periodic check logs the lost camera in again";
    EXPECT_TRUE(camera(21).status());
    EXPECT_EQ(logoutAllCalls, 1) << "a periodic check never logs everything out";
    EXPECT_EQ(officeCalls, calls + 1) << "four hours passed: clocks are corrected";
    // The timer interval is 300000 ms, which is five minutes.
    EXPECT_EQ(st::CameraSupervision::kTimerIntervalMs, 300000);
}

TEST_F(SupervisionTest, TimerDoesNotEnterARunningCheck)
{
    configure(21, 23, 2);
    bool nested = true;
    bool checkingInside = false;
    // The hook runs in the middle of the check, so it can see the checking flag and try a nested
    // tick.
    supervision.backOfficeTime = [&]() -> std::optional<QDateTime> {
        checkingInside = supervision.checking();
        nested = supervision.CameraTimerTick(false);
        return std::nullopt;
    };
    supervision.CheckCameras(0);
    EXPECT_TRUE(checkingInside);
    EXPECT_FALSE(nested);
    EXPECT_FALSE(supervision.checking());
    // The refused nested tick added no second login.
    EXPECT_EQ(logins(21), 1);
}

// A reload that comes while the periodic check waits on the back office is
// not lost: it runs, once, when that check is done.
TEST_F(SupervisionTest, StartAskedForDuringACheckRunsAfterIt)
{
    configure(21, 23, 2);
    supervision.CheckCameras(0);
    ASSERT_EQ(logins(21), 1);
    int asked = 0;
    // Only the first call asks for new checks, so the deferred run's own time query does not
    // request yet another run.
    supervision.backOfficeTime = [&]() -> std::optional<QDateTime> {
        if (asked++ == 0) {
            supervision.CheckCameras(1);
            supervision.CheckCameras(0);
            supervision.CheckCameras(2); // a periodic one adds nothing
        }
        return std::nullopt;
    };
    clock.advanceMs(5 * 3600 * 1000); // the periodic check corrects clocks, so it asks for the time
    supervision.CheckCameras(2);
    EXPECT_FALSE(supervision.checking());
    // Two time queries were made: one by the periodic check and one by the single deferred start,
    // even though both mode 1 and mode 0 were asked for.
    EXPECT_EQ(asked, 2) << "the periodic check, then one deferred start";
    EXPECT_EQ(logins(21), 2) << "the deferred start logged the camera in again";
}

// A fault during the check must not leave the check marked as running, or
// the timer would never check again.
TEST_F(SupervisionTest, FaultDuringTheCheckNeverStopsLaterChecks)
{
    // Refresh 2 and Screen 1 make the timer's periodic check log the lost camera in again and ask
    // for a panel.
    configure(21, 23, 2, 1);
    supervision.CheckCameras(0);
    disconnect(21);
    clock.advanceMs(60000);
    int faults = 1;
    // Only the first panel request throws; later ones return the real panel.
    supervision.videoPanel = [&](bool plate, int screen) -> quintptr {
        if (faults-- > 0)
            throw std::runtime_error("panel gone");
        return Panel(plate, screen);
    };
    // The fault does not escape the tick, and the checking flag is cleared afterwards.
    EXPECT_NO_THROW(supervision.CameraTimerTick(false));
    EXPECT_FALSE(supervision.checking());
    // The next tick runs normally and attaches the panel that failed the first time.
    EXPECT_TRUE(supervision.CameraTimerTick(false));
    EXPECT_TRUE(camera(21).status());
    EXPECT_EQ(camera(21).videoHwnd(), Panel(true, 1));
}

} // namespace
