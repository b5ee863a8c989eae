// The lanes' plate rule and the plate message handler, driven by real camera
// objects over the simulated camera libraries.
#include "station/PlateRouting.h"

#include "TempHome.h"
#include "core/Clock.h"
#include "core/IniFile.h"
#include "core/StationSettings.h"
#include "devices/DeviceTestSupport.h"
#include "devices/cameras/CameraTexts.h"
#include "devices/cameras/KVCameras.h"
#include "devices/cameras/SimulatedCameraBackend.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// One row of the plate-rule table: raw camera text, plate colour, lane mode, and the plate the
// rule must return.
struct PlateCase {
    const char *name;
    const char *plate;
    const char *colour;
    const char *carNoEng;
    const char *expected;
};

class NormalizePlateTable : public ::testing::TestWithParam<PlateCase> {};

// Mode "0" trims and upper-cases. Mode "1" keeps only ASCII letters and digits, dropping 闽,
// hyphens, spaces and full-width letters. Mode "2" keeps only digits, and mode "3" keeps only
// letters. Blanks around the mode are ignored. An unknown mode such as "9" returns the text
// unchanged, hyphen included.
TEST_P(NormalizePlateTable, GivesTheLanePlate)
{
    const PlateCase &c = GetParam();
    EXPECT_EQ(st::NormalizePlate(QString::fromUtf8(c.plate), QString::fromUtf8(c.colour), QString::fromUtf8(c.carNoEng)),
              QString::fromUtf8(c.expected));
}

// On 闽PT plates, D or d after the prefix becomes 0: "闽PTd12D3" gives "闽PT01203". A yellow plate
// loses a trailing "1" only when its GBK length is exactly 9 bytes. For example, "闽A123学1" counts
// 2+1+3+2+1 = 9 bytes, so it is cut, while 8 or 10 bytes, other colours, another last digit, or a
// plate shortened by mode "1" are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizePlateTable,
    ::testing::Values(PlateCase{"TrimAndUpper", " 闽z9999a ", "蓝色", "0", "闽Z9999A"},
                      PlateCase{"LatinAndDigits", "闽Z-99 99A", "蓝色", "1", "Z9999A"},
                      PlateCase{"DigitsOnly", "闽Z9999A", "蓝色", "2", "9999"},
                      PlateCase{"LettersOnly", "闽Z9999A", "蓝色", "3", "ZA"},
                      PlateCase{"LatinKeepsNoFullWidthLetters", "闽Ａ12345B", "蓝色", "1", "12345B"},
                      PlateCase{"ModeWithBlanksStillApplies", "闽Z9999A", "蓝色", " 2 ", "9999"},
                      PlateCase{"UnknownModeKeepsAll", "闽Z-9999A", "蓝色", "9", "闽Z-9999A"},
                      PlateCase{"PtPlatesReadDAsZero", "闽PTd12D3", "蓝色", "0", "闽PT01203"},
                      PlateCase{"LowerCasePtIsPtAfterUpperCase", "闽ptD12", "蓝色", "0", "闽PT012"},
                      PlateCase{"DOnlyOnPtPlates", "闽AD1234", "蓝色", "0", "闽AD1234"},
                      PlateCase{"PtWithoutProvinceKeepsD", "PTD123", "蓝色", "0", "PTD123"},
                      // The character filter runs first: without 闽 the plate is no 闽PT plate.
                      PlateCase{"FilterBeforePtRule", "闽PTD123", "蓝色", "1", "PTD123"},
                      // 闽 counts two GBK bytes: 2 + 7 = 9 bytes ending in "1".
                      PlateCase{"YellowStrayOneDropped", "闽A123451", "黄色", "0", "闽A12345"},
                      PlateCase{"YellowStrayOneAfterTrim", " 闽A123451 ", "黄色", "0", "闽A12345"},
                      PlateCase{"YellowTwoChineseCharacters", "闽A123学1", "黄色", "0", "闽A123学"},
                      PlateCase{"YellowSevenCharactersKept", "闽A12341", "黄色", "0", "闽A12341"},
                      PlateCase{"YellowTenBytesKept", "闽A1234561", "黄色", "0", "闽A1234561"},
                      PlateCase{"YellowFilteredShortKept", "闽A123451", "黄色", "1", "A123451"},
                      PlateCase{"BlueNineBytesKept", "闽A123451", "蓝色", "0", "闽A123451"},
                      PlateCase{"YellowNineBytesOtherEnd", "闽A123452", "黄色", "0", "闽A123452"},
                      PlateCase{"Empty", "  ", "", "0", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the plate message handler ---------------------------------------------------------

using Sim = st::SimulatedCameraBackend;
using Op = Sim::Op;

// Each camera number gets its own simulated address, so backend records can be filtered by camera.
QString Address(int number) { return QStringLiteral("10.0.0.%1").arg(number); }
// The two samples differ in size and seed, so a saved file can be matched against the scene rather
// than the close-up.
QByteArray CloseUp() { return Sim::SamplePicture(32, 16, 1); }
QByteArray Scene() { return Sim::SamplePicture(64, 48, 2); }
const QString kPlate = QStringLiteral("闽A12345");

// Installs the manual clock for the fixture's lifetime and uninstalls it on destruction, so no
// later test sees it.
class ClockScope {
public:
    explicit ClockScope(st::Clock &c) { st::setClock(&c); }
    ~ClockScope() { st::setClock(nullptr); }
};

// The station's 31 camera objects over the simulated libraries, their plate
// messages connected to a router as the main form connects them.
class RouterTest : public ::testing::Test {
protected:
    // All four lane cameras are enabled and both lane-A passages are open, so with no further
    // settings cameras 21, 31, 22 and 32 each route to their lane.
    RouterTest()
    {
        cameras.InitCameras(&sink);
        // A pause callback that does nothing, so camera code that pauses does not wait during
        // tests.
        cameras.setPause([](int) {});
        for (const char *k : {"aLeftEnabled", "aRightEnabled", "bLeftEnabled", "bRightEnabled"})
            settings.setValue(QLatin1String(k), QStringLiteral("1"));
        settings.setValue(QStringLiteral("aLeftPassage"), QStringLiteral("1"));
        settings.setValue(QStringLiteral("aRightPassage"), QStringLiteral("1"));
        // Counts every plate message that reaches the handler, routed or not. `raise` uses this
        // count to tell whether exactly one message came through.
        QObject::connect(&sink, &st::PlateSink::plateArrived, [this](const st::PlateResult &r) {
            ++handled;
            router.HandlePlate(r);
        });
        // Records each arrival and the thread it ran on, so a test can check delivery happened on
        // the main thread.
        router.arrive = [this](const st::PlateArrival &a) {
            arrivals << a;
            arrivalThreads << QThread::currentThread();
        };
        router.resetSimilarity = [this](int lane) { resets << lane; };
    }
    // Releases the cameras in the destructor body, which runs before any member is destroyed,
    // while the backend and sink still exist.
    ~RouterTest() override { cameras.ReleaseCameras(); }

    st::TKVCamera &camera(int number) { return *cameras.find(number); }
    // Logs the camera in as the device check does for a plate camera with a panel.
    st::TKVCamera &login(int number, int type)
    {
        // Fails the current test without aborting it if the simulated login is refused, and still
        // returns the camera.
        st::TKVCamera &c = camera(number);
        EXPECT_TRUE(c.Login(&sink, type, true, 1, 0x100 + number, {}, QStringLiteral("admin"), Address(number)))
            << number;
        return c;
    }
    // Waits for the backend's library threads to go idle, then runs three event-loop passes, so
    // queued plate signals reach the handler.
    void settle()
    {
        backend.waitIdle();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // One recognition raised on the camera's library thread and handled.
    bool raise(int number, const QString &plate, const QString &colour = QStringLiteral("蓝色"), bool closeUp = true,
               bool scene = true)
    {
        Sim::Plate p;
        p.plate = plate;
        p.colour = colour;
        if (closeUp)
            p.closeUp = CloseUp();
        if (scene)
            p.scene = Scene();
        // Counting messages before and after means the call fails both when nothing reached the
        // handler and when a recognition was delivered twice.
        const int before = handled;
        if (!backend.raisePlate(Address(number), p))
            return false;
        settle();
        return handled == before + 1;
    }
    // Keeps only the backend records of one operation whose address belongs to the given camera.
    QList<Sim::Record> records(Op op, int number) const
    {
        QList<Sim::Record> out;
        for (const Sim::Record &r : backend.records(op))
            if (r.address == Address(number))
                out << r;
        return out;
    }
    // The Dahua screen lines sent to a camera ("line:text").
    QStringList screenLines(int number) const
    {
        QStringList out;
        for (const Sim::Record &r : records(Op::Control, number))
            if (r.code == 65568)
                out << r.parts;
        return out;
    }

    TempHome home;
    // Declared before `clockScope`, so the clock exists when the scope installs it and outlives
    // its uninstall.
    st::ManualClock clock{QDateTime(QDate(2025, 3, 5), QTime(8, 0))};
    ClockScope clockScope{clock};
    Sim backend;
    st::PlateSink sink;
    // Built on `backend`, which is declared earlier and therefore constructed first and destroyed
    // later.
    st::KVCameras cameras{backend};
    st::StationSettings settings;
    // The lookup lambda captures `this` and finds cameras by number. The router itself never owns
    // them.
    st::PlateRouter router{settings, [this](int n) { return cameras.find(n); }};
    int handled = 0;
    QList<st::PlateArrival> arrivals;
    QList<QThread *> arrivalThreads;
    QList<int> resets;
};

// ---- which lane takes a plate ----

struct RouteCase {
    const char *name;
    int camera;
    // Setting overrides applied on top of the fixture's defaults before login.
    std::vector<std::pair<const char *, const char *>> settings;
    // 0 means lane A and 1 means lane B.
    int lane; // -1: not routed
};

// Prints only the case name in gtest messages instead of dumping the struct's bytes.
void PrintTo(const RouteCase &c, std::ostream *os) { *os << c.name; }

class Routing : public RouterTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(Routing, TakesThePlateOnlyWhereTheSettingsAllow)
{
    const RouteCase &c = GetParam();
    // Overrides are written before login, so the router reads the final values when the plate
    // arrives.
    for (const auto &[key, value] : c.settings)
        settings.setValue(QLatin1String(key), QString::fromUtf8(value));
    login(c.camera, 23);
    ASSERT_TRUE(raise(c.camera, kPlate));
    // The receipt is logged for every handled plate, including those no lane takes.
    EXPECT_TRUE(StreamLog(QStringLiteral("tkavoCamera")).contains(QStringLiteral("车牌号消息接受-%1").arg(c.camera)));

    // An unrouted plate must leave every trace untouched: no arrival, no similarity reset, no
    // screen text, and both lanes' plate and current camera still empty.
    if (c.lane < 0) {
        EXPECT_TRUE(arrivals.isEmpty());
        EXPECT_TRUE(resets.isEmpty());
        EXPECT_TRUE(screenLines(c.camera).isEmpty()) << "nothing shown for a plate no lane took";
        for (int lane : {0, 1}) {
            EXPECT_TRUE(router.lane(lane).plate.isEmpty());
            EXPECT_EQ(router.lane(lane).currentCamera, 0);
        }
        return;
    }
    ASSERT_EQ(arrivals.size(), 1);
    EXPECT_EQ(arrivals[0].lane, c.lane);
    // The arrival names the very camera object the router looked up, not a copy.
    EXPECT_EQ(arrivals[0].camera, &camera(c.camera));
    EXPECT_EQ(router.lane(c.lane).plate, kPlate);
    EXPECT_EQ(router.lane(c.lane).currentCamera, c.camera);
    // The other lane's plate stays untouched.
    EXPECT_TRUE(router.lane(1 - c.lane).plate.isEmpty()) << "the other lane stays as it was";
    // Taking a plate resets the similarity of that lane exactly once.
    EXPECT_EQ(resets, QList<int>{c.lane});
}

// Lane A (21, 31) needs the camera's enabled value to parse as a number of at least 1 and its own
// passage open; the other passage does not matter. Lane B (22, 32) needs only its enabled value
// and ignores the lane-A passages. Cameras 23 and 91 route nowhere.
INSTANTIATE_TEST_SUITE_P(
    Cameras, Routing,
    ::testing::Values(
        RouteCase{"LaneALeft", 21, {}, 0},
        RouteCase{"LaneALeftPassageClosed", 21, {{"aLeftPassage", "0"}}, -1},
        RouteCase{"LaneALeftDisabled", 21, {{"aLeftEnabled", "0"}}, -1},
        RouteCase{"LaneALeftEnabledAboveOne", 21, {{"aLeftEnabled", "2"}}, 0},
        RouteCase{"LaneALeftEnabledNotANumber", 21, {{"aLeftEnabled", "x"}}, -1},
        RouteCase{"LaneALeftOtherPassageClosed", 21, {{"aRightPassage", "0"}}, 0},
        RouteCase{"LaneARight", 31, {}, 0},
        RouteCase{"LaneARightPassageClosed", 31, {{"aRightPassage", "0"}}, -1},
        RouteCase{"LaneARightDisabled", 31, {{"aRightEnabled", "0"}}, -1},
        RouteCase{"LaneBLeftWhateverThePassages", 22, {{"aLeftPassage", "0"}, {"aRightPassage", "0"}}, 1},
        RouteCase{"LaneBLeftDisabled", 22, {{"bLeftEnabled", "0"}}, -1},
        RouteCase{"LaneBRight", 32, {{"aLeftPassage", "0"}, {"aRightPassage", "0"}}, 1},
        RouteCase{"LaneBRightDisabled", 32, {{"bRightEnabled", "0"}}, -1},
        RouteCase{"LaneBLeftWhileLaneARightDisabled", 22, {{"aRightEnabled", "0"}}, 1},
        RouteCase{"UnassignedPlateCamera", 23, {}, -1},
        RouteCase{"TestWindowCamera", 91, {}, -1}),
    [](const auto &info) { return std::string(info.param.name); });

// Numbers outside the plate-capable objects end before the camera is even looked at.
TEST_F(RouterTest, NonPlateCameraNumbersAreIgnored)
{
    // A second router that counts lookups, proving these numbers are rejected before any camera is
    // fetched.
    int lookups = 0;
    st::PlateRouter counting(settings, [&](int n) {
        ++lookups;
        return cameras.find(n);
    });
    counting.arrive = [this](const st::PlateArrival &a) { arrivals << a; };
    login(41, 23);
    // Each number here ends before lookup, including 0 and -1.
    for (int number : {41, 42, 43, 51, 57, 46, 59, 0, 26, 36, 84, 90, 94, -1}) {
        st::PlateResult r;
        r.cameraNumber = number;
        r.family = st::CameraFamily::Dahua;
        r.plate = kPlate;
        counting.HandlePlate(r);
    }
    // No number in the list triggered a lookup.
    EXPECT_EQ(lookups, 0);
    EXPECT_TRUE(arrivals.isEmpty());
    // Even rejected numbers leave a receipt line in the camera log.
    EXPECT_TRUE(StreamLog(QStringLiteral("tkavoCamera")).contains(QStringLiteral("车牌号消息接受-41")));

    // The real path from a monitoring camera that reports a plate ends the same way.
    ASSERT_TRUE(raise(41, kPlate));
    // The fixture's router drops camera 41's real recognition just as the counting router dropped
    // the hand-made messages.
    EXPECT_TRUE(arrivals.isEmpty());
}

TEST_F(RouterTest, PlateOfACameraThatIsOfflineWhenHandledIsDropped)
{
    // A Dahua camera goes offline through its connection callback.
    login(21, 23);
    // A disconnect event through the connection callback marks camera 21 offline before the plate
    // arrives.
    ASSERT_TRUE(backend.raiseConnection(Address(21), st::CameraConnectionEvent::Disconnected));
    settle();
    ASSERT_FALSE(camera(21).status());
    ASSERT_TRUE(raise(21, kPlate));

    // A 华夏智信 camera whose status query says so.
    Sim::Device gone;
    // A device whose status query reports offline, so a type-1 camera logs in but counts as
    // offline when the plate is handled.
    gone.online = false;
    backend.setDevice(Address(31), gone);
    login(31, 1);
    ASSERT_TRUE(raise(31, kPlate));

    // Never logged in at all: the message names a camera with no session.
    st::PlateResult stale;
    // Camera 22 never logged in, so this message refers to a camera without a session.
    stale.cameraNumber = 22;
    stale.family = st::CameraFamily::Ice;
    stale.plate = kPlate;
    // Called directly, bypassing the sink, because no library thread would raise a message for
    // this camera.
    router.HandlePlate(stale);

    // All three offline plates leave no trace: no arrival, no reset, no plate on either lane, no
    // screen text and no serial frame.
    EXPECT_TRUE(arrivals.isEmpty());
    EXPECT_TRUE(resets.isEmpty());
    EXPECT_TRUE(router.lane(0).plate.isEmpty());
    EXPECT_TRUE(router.lane(1).plate.isEmpty());
    EXPECT_TRUE(screenLines(21).isEmpty());
    EXPECT_TRUE(records(Op::Serial, 31).isEmpty());

    // Back online, the next recognition is handled.
    ASSERT_TRUE(backend.raiseConnection(Address(21), st::CameraConnectionEvent::Reconnected));
    // After the reconnect event, camera 21 counts as online again and its next plate arrives.
    settle();
    ASSERT_TRUE(raise(21, kPlate));
    EXPECT_EQ(arrivals.size(), 1);
}

// ---- plates that are no plates ----

class NoPlate : public RouterTest, public ::testing::WithParamInterface<const char *> {};

// Lane A is given earlier state and the second-recognition switch is on, so the test can show that
// a non-plate touches neither the held plate, the shown plate nor the visit.
TEST_P(NoPlate, ReachesTheHandlerAndIsIgnored)
{
    const QString text = QString::fromUtf8(GetParam());
    login(21, 1); // 华夏智信 posts every result, "无牌" included
    // These values must survive unchanged when a non-plate text arrives.
    router.lane(0).plateLast = QStringLiteral("闽B00001");
    router.lane(0).plate = QStringLiteral("闽B00002");
    router.lane(0).visitUuid = QStringLiteral("visit");
    router.tFlag = [] { return QStringLiteral("1"); };
    ASSERT_TRUE(raise(21, text));
    EXPECT_TRUE(StreamLog(QStringLiteral("tkavoCamera")).contains(QStringLiteral("车牌号消息接受-21")));
    EXPECT_TRUE(arrivals.isEmpty());
    EXPECT_TRUE(resets.isEmpty());
    EXPECT_TRUE(records(Op::Serial, 21).isEmpty()) << "nothing shown on the camera's screen";
    // The held plate is untouched, so a non-plate never counts as a first recognition.
    EXPECT_EQ(router.lane(0).plateLast, QStringLiteral("闽B00001"));
    EXPECT_EQ(router.lane(0).plate, QStringLiteral("闽B00002"));
    EXPECT_EQ(router.lane(0).visitUuid, QStringLiteral("visit"));
    EXPECT_EQ(router.lane(0).currentCamera, 0);
}

// Each text is handled and ignored: "无牌" on its own, with a suffix or with padding, "_无_", empty,
// and blanks only.
INSTANTIATE_TEST_SUITE_P(Texts, NoPlate, ::testing::Values("无牌", "无牌车", "_无_", "", "  ", " 无牌 "));

// A plate that the lane rule empties is no plate either.
TEST_F(RouterTest, PlateEmptiedByTheLaneRuleIsIgnored)
{
    // Mode "2" keeps only digits, and "闽ABCDEF" has none, so the lane plate comes out empty.
    router.carNoEng = [] { return QStringLiteral("2"); };
    login(21, 23);
    ASSERT_TRUE(raise(21, QStringLiteral("闽ABCDEF")));
    EXPECT_TRUE(arrivals.isEmpty());
    EXPECT_TRUE(router.lane(0).plate.isEmpty());
}

// ---- the second recognition (tFlag "1") ----

struct ConfirmCase {
    const char *name;
    int type;
    // Whether the simulated device accepts a trigger request.
    bool triggerSupported;
    bool held; // the first recognition is only held back
};

void PrintTo(const ConfirmCase &c, std::ostream *os) { *os << c.name; }

class Confirmation : public RouterTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(Confirmation, FirstRecognitionWaitsForTheTriggeredOne)
{
    const ConfirmCase &c = GetParam();
    // With the switch set to "1", a first recognition may be held until the camera is triggered
    // and confirms it.
    router.tFlag = [] { return QStringLiteral("1"); };
    Sim::Device d;
    d.triggerSupported = c.triggerSupported;
    backend.setDevice(Address(21), d);
    login(21, c.type);

    ASSERT_TRUE(raise(21, kPlate));
    // When held, the plate waits in `plateLast`, the lane plate and current camera stay empty, and
    // exactly one trigger goes to the camera.
    if (c.held) {
        EXPECT_TRUE(arrivals.isEmpty());
        EXPECT_EQ(router.lane(0).plateLast, kPlate);
        EXPECT_TRUE(router.lane(0).plate.isEmpty());
        EXPECT_EQ(router.lane(0).currentCamera, 0);
        EXPECT_TRUE(resets.isEmpty());
        EXPECT_EQ(records(Op::Trigger, 21).size(), 1);

        ASSERT_TRUE(raise(21, kPlate)); // what the trigger produces
        EXPECT_EQ(records(Op::Trigger, 21).size(), 1) << "a confirming recognition fires no further trigger";
    }
    ASSERT_EQ(arrivals.size(), 1);
    EXPECT_EQ(arrivals[0].plate, kPlate);
    // Once the plate arrives, the hold is cleared.
    EXPECT_TRUE(router.lane(0).plateLast.isEmpty());
    EXPECT_EQ(router.lane(0).plate, kPlate);

    // The next truck starts over with a new trigger.
    ASSERT_TRUE(raise(21, QStringLiteral("闽A54321")));
    // A new plate from the same camera is held again and fires a second trigger on holding
    // families. Other families let it through at once.
    EXPECT_EQ(arrivals.size(), c.held ? 1 : 2);
    if (c.held) {
        EXPECT_EQ(router.lane(0).plateLast, QStringLiteral("闽A54321"));
        EXPECT_EQ(records(Op::Trigger, 21).size(), 2);
    }
}

// Types 12 and 33 hold when the trigger succeeds. Type 33 with a refused trigger does not hold.
// Types 1 and 23 never hold.
INSTANTIATE_TEST_SUITE_P(Families, Confirmation,
                         ::testing::Values(ConfirmCase{"VisionZenith", 12, true, true},
                                           ConfirmCase{"HikVision", 33, true, true},
                                           ConfirmCase{"HikVisionTriggerRefused", 33, false, false},
                                           ConfirmCase{"IceHasNoTrigger", 1, true, false},
                                           ConfirmCase{"DahuaHasNoTrigger", 23, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RouterTest, WithoutTheSwitchNoTriggerIsFired)
{
    // Only "1" turns the hold on. "0", empty and "2" each let the plate through with no trigger.
    for (const char *flag : {"0", "", "2"}) {
        router.tFlag = [flag] { return QString::fromUtf8(flag); };
        arrivals.clear();
        // Logs in again on each pass, so every flag value starts from a freshly logged-in camera.
        login(21, 12);
        ASSERT_TRUE(raise(21, kPlate));
        EXPECT_EQ(arrivals.size(), 1) << flag;
        EXPECT_TRUE(records(Op::Trigger, 21).isEmpty()) << flag;
    }
}

TEST_F(RouterTest, PlateEqualToTheHandoffPlateArrivesAtOnce)
{
    router.tFlag = [] { return QStringLiteral("1"); };
    // Writes the hand-off file the camera reads: camera 21 with kPlate and status "0".
    st::IniFile ini;
    ini.setValue(QStringLiteral("CAMERA"), QStringLiteral("MsgHint"), QStringLiteral("21"));
    ini.setValue(QStringLiteral("CAMERA"), QStringLiteral("CarNumber"), kPlate);
    ini.setValue(QStringLiteral("CAMERA"), QStringLiteral("CarStatus"), QStringLiteral("0"));
    ASSERT_TRUE(ini.save(home.paths().bin() + QStringLiteral("/kvConfig.ini")));
    st::TKVCamera &c = login(21, 12);
    // Loads the hand-off, so the camera now holds kPlate as its hand-off plate.
    ASSERT_TRUE(c.ReadHandoff(1));
    ASSERT_EQ(c.handoff().plate, kPlate);

    // A plate equal to the hand-off plate arrives at once, with no trigger and nothing held.
    ASSERT_TRUE(raise(21, kPlate));
    ASSERT_EQ(arrivals.size(), 1);
    EXPECT_TRUE(records(Op::Trigger, 21).isEmpty());
    EXPECT_TRUE(router.lane(0).plateLast.isEmpty());

    // A different plate from the same camera still waits for its second recognition.
    ASSERT_TRUE(raise(21, QStringLiteral("闽A54321")));
    EXPECT_EQ(arrivals.size(), 1);
    EXPECT_EQ(router.lane(0).plateLast, QStringLiteral("闽A54321"));
}

// Lane B holds its own plate back; Lane A's held plate does not let it through.
TEST_F(RouterTest, HeldPlatesBelongToTheirLane)
{
    // Holds are kept per lane, so a confirmation on lane B is judged only against lane B's held
    // plate.
    router.tFlag = [] { return QStringLiteral("1"); };
    login(21, 12);
    login(22, 12);
    ASSERT_TRUE(raise(21, kPlate));
    ASSERT_TRUE(raise(22, QStringLiteral("闽B22222")));
    EXPECT_TRUE(arrivals.isEmpty());
    EXPECT_EQ(router.lane(0).plateLast, kPlate);
    EXPECT_EQ(router.lane(1).plateLast, QStringLiteral("闽B22222"));
    // The repeat on lane B confirms its own held plate and arrives on lane 1, while lane A's plate
    // stays held.
    ASSERT_TRUE(raise(22, QStringLiteral("闽B22222")));
    ASSERT_EQ(arrivals.size(), 1);
    EXPECT_EQ(arrivals[0].lane, 1);
    EXPECT_EQ(router.lane(0).plateLast, kPlate);
}

// ---- the visit identifier ----

struct VisitCase {
    const char *name;
    int camera;
    const char *shownPlate;     // edt_inputPlate before
    const char *weighingPlate;  // edt_carNo_input
    // Whether the router must replace the visit identifier.
    bool newVisit;
};

void PrintTo(const VisitCase &c, std::ostream *os) { *os << c.name; }

class VisitIdentifier : public RouterTest, public ::testing::WithParamInterface<VisitCase> {};

TEST_P(VisitIdentifier, NewOnlyForAnotherTruckBeforeWeighing)
{
    const VisitCase &c = GetParam();
    // Camera 21 feeds lane A, and every other camera used here feeds lane B.
    const int lane = c.camera == 21 ? 0 : 1;
    router.lane(lane).plate = QString::fromUtf8(c.shownPlate);
    router.lane(lane).weighingPlate = QString::fromUtf8(c.weighingPlate);
    // A known previous value shows whether the router kept the visit or replaced it.
    router.lane(lane).visitUuid = QStringLiteral("previous-visit");
    login(c.camera, 23);
    ASSERT_TRUE(raise(c.camera, kPlate));
    ASSERT_EQ(arrivals.size(), 1);
    EXPECT_EQ(router.lane(lane).plate, kPlate);
    EXPECT_EQ(router.lane(lane).weighingPlate, QString::fromUtf8(c.weighingPlate)) << "read, never written";
    const QString id = router.lane(lane).visitUuid;
    // The identifier is kept when the shown plate matches or is empty, or when a weighing plate is
    // set, even one unlike the shown plate.
    if (!c.newVisit) {
        EXPECT_EQ(id, QStringLiteral("previous-visit"));
        return;
    }
    // New identifiers are 32 hex digits. On lane B they carry a "-b" suffix.
    const QRegularExpression form(lane == 0 ? QStringLiteral("^[0-9a-fA-F]{32}$")
                                            : QStringLiteral("^[0-9a-fA-F]{32}-b$"));
    EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();

    // The same truck seen again keeps its visit; the next one gets a new one.
    ASSERT_TRUE(raise(c.camera, kPlate));
    // The same plate again keeps the visit. A different plate, with no weighing plate, gets a
    // fresh identifier of the same form.
    EXPECT_EQ(router.lane(lane).visitUuid, id);
    ASSERT_TRUE(raise(c.camera, QStringLiteral("闽A99999")));
    EXPECT_NE(router.lane(lane).visitUuid, id);
    EXPECT_TRUE(form.match(router.lane(lane).visitUuid).hasMatch());
}

// A new visit is created only for a different shown plate while the weighing plate is empty.
INSTANTIATE_TEST_SUITE_P(
    Lanes, VisitIdentifier,
    ::testing::Values(VisitCase{"LaneAOtherTruck", 21, "闽B00001", "", true},
                      VisitCase{"LaneBOtherTruck", 22, "闽B00001", "", true},
                      VisitCase{"LaneASameTruck", 21, "闽A12345", "", false},
                      VisitCase{"LaneANothingShown", 21, "", "", false},
                      VisitCase{"LaneBNothingShown", 22, "", "", false},
                      VisitCase{"LaneAWhileWeighing", 21, "闽B00001", "闽B00001", false},
                      VisitCase{"LaneBWhileWeighing", 22, "闽B00001", "闽C00001", false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- what the lane receives ----

TEST_F(RouterTest, ArrivalCarriesTheLanePlateColourAndCamera)
{
    // Mode "0" only trims and upper-cases, so the yellow-plate rule is what shortens the plate
    // here.
    router.carNoEng = [] { return QStringLiteral("0"); };
    login(31, 23);
    // Yellow plates lose the camera's stray trailing "1"; lower case is raised.
    ASSERT_TRUE(raise(31, QStringLiteral(" 闽a123451 "), QStringLiteral("黄色")));
    // " 闽a123451 " becomes "闽A123451", which is 9 GBK bytes ending in "1", so the lane receives
    // "闽A12345".
    ASSERT_EQ(arrivals.size(), 1);
    const st::PlateArrival &a = arrivals[0];
    EXPECT_EQ(a.lane, 0);
    EXPECT_EQ(a.plate, kPlate);
    EXPECT_EQ(a.colour, QStringLiteral("黄色"));
    EXPECT_TRUE(a.openGate);
    EXPECT_TRUE(a.autoArrive);
    // Plates taken from the camera arrive with source 0.
    EXPECT_EQ(a.source, 0);
    EXPECT_EQ(a.camera, &camera(31));
    // The arrival's picture path is the same path the lane stores as its plate image.
    EXPECT_EQ(a.picturePath, router.lane(0).plateImage);
    EXPECT_EQ(router.lane(0).plate, kPlate);
    EXPECT_EQ(router.lane(0).currentCamera, 31);
    // The camera's screen shows the lane plate on line 1.
    EXPECT_EQ(screenLines(31), QStringList{QStringLiteral("1:") + kPlate});
}

TEST_F(RouterTest, LanePlateRuleFollowsTheRemoteConfiguration)
{
    QString mode = QStringLiteral("1");
    // The mode is read each time a plate arrives, so changing it between plates takes effect at
    // once.
    router.carNoEng = [&] { return mode; };
    login(22, 23);
    ASSERT_TRUE(raise(22, QStringLiteral("闽A12345")));
    mode = QStringLiteral("2");
    ASSERT_TRUE(raise(22, QStringLiteral("闽A12345")));
    ASSERT_EQ(arrivals.size(), 2);
    // Mode "1" drops 闽, giving "A12345". Mode "2" keeps only digits, giving "12345".
    EXPECT_EQ(arrivals[0].plate, QStringLiteral("A12345"));
    EXPECT_EQ(arrivals[1].plate, QStringLiteral("12345"));
    EXPECT_EQ(router.lane(1).plate, QStringLiteral("12345"));
}

TEST_F(RouterTest, IceScreenShowsThePlateOnLineOne)
{
    login(21, 1);
    ASSERT_TRUE(raise(21, kPlate));
    ASSERT_EQ(arrivals.size(), 1);
    const QList<Sim::Record> sent = records(Op::Serial, 21);
    ASSERT_EQ(sent.size(), 1);
    // A type-1 camera gets one serial frame built from the lane plate with arguments 98 and 1.
    EXPECT_EQ(sent[0].bytes, st::IceLedFrame(kPlate, 98, 1));
}

struct FlagCase {
    const char *name;
    // Whether the router runs as a gate rather than a weighing station.
    bool gateMode;
    int camera;
    const char *openGate;
    const char *autoArrive;
    bool expectOpen;
    bool expectAuto;
};

void PrintTo(const FlagCase &c, std::ostream *os) { *os << c.name; }

class ArrivalFlags : public RouterTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(ArrivalFlags, GateModeLaneAFollowsItsSwitches)
{
    const FlagCase &c = GetParam();
    // Outside gate mode both flags are true whatever the switches say. In gate mode, lane A
    // follows `inputOpenGate` and `inputAutoArrive`, and lane B always gets both flags true.
    router.gateMode = c.gateMode;
    settings.setValue(QStringLiteral("inputOpenGate"), QString::fromUtf8(c.openGate));
    settings.setValue(QStringLiteral("inputAutoArrive"), QString::fromUtf8(c.autoArrive));
    login(c.camera, 23);
    ASSERT_TRUE(raise(c.camera, kPlate));
    ASSERT_EQ(arrivals.size(), 1);
    EXPECT_EQ(arrivals[0].openGate, c.expectOpen);
    EXPECT_EQ(arrivals[0].autoArrive, c.expectAuto);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ArrivalFlags,
    ::testing::Values(FlagCase{"WeighingStationIgnoresSwitches", false, 21, "0", "0", true, true},
                      FlagCase{"GateBothOn", true, 21, "1", "1", true, true},
                      FlagCase{"GateNoBarrier", true, 31, "0", "1", false, true},
                      FlagCase{"GateNoAutoArrival", true, 21, "1", "0", true, false},
                      FlagCase{"GateBothOff", true, 21, "0", "0", false, false},
                      FlagCase{"GateLaneBAlwaysBoth", true, 22, "0", "0", true, true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the full picture ----

enum class Full { None, Saved, VisionZenithFile };

// One camera family and which pictures it delivers, with the kind of full picture the router must
// produce.
struct PictureCase {
    const char *name;
    int type;
    bool closeUp;
    bool scene;
    Full expect;
};

void PrintTo(const PictureCase &c, std::ostream *os) { *os << c.name; }

class FullPicture : public RouterTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(FullPicture, ChosenByFamily)
{
    const PictureCase &c = GetParam();
    login(21, c.type);
    ASSERT_TRUE(raise(21, kPlate, QStringLiteral("蓝色"), c.closeUp, c.scene));
    ASSERT_EQ(arrivals.size(), 1);
    // The arrival and the lane must name the same picture path.
    const QString path = router.lane(0).plateImage;
    EXPECT_EQ(arrivals[0].picturePath, path);
    switch (c.expect) {
    case Full::None:
        EXPECT_TRUE(path.isEmpty()) << path.toStdString();
        break;
    case Full::Saved: {
        // The saved file lies under Log/carImage, in month and day folders taken from the manual
        // clock, and is named with the time stamp, the camera number and the plate, followed by 32
        // hex digits and .jpg.
        const QRegularExpression form(
            QStringLiteral("^Log/carImage/2025-03/05/20250305080000-21%1-[0-9a-fA-F]{32}\\.jpg$").arg(kPlate));
        EXPECT_TRUE(form.match(path).hasMatch()) << path.toStdString();
        // The path is relative, so it is resolved against the temporary home before opening.
        QFile f(home.path(path));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        // The saved picture is the scene, never the close-up.
        EXPECT_EQ(f.readAll(), Scene());
        break;
    }
    case Full::VisionZenithFile:
        EXPECT_FALSE(path.isEmpty());
        // Type 12 does not save a new picture. The lane uses the picture file the camera already
        // wrote.
        EXPECT_EQ(path, camera(21).plateImage());
        EXPECT_TRUE(QFile::exists(home.path(path)));
        break;
    }
}

// Type 1 saves the scene even without a close-up. Types 23 and 33 need both pictures. Type 12 uses
// its own file. Without a scene, no family yields a path.
INSTANTIATE_TEST_SUITE_P(Families, FullPicture,
                         ::testing::Values(PictureCase{"Ice", 1, true, true, Full::Saved},
                                           PictureCase{"IceWithoutCloseUp", 1, false, true, Full::Saved},
                                           PictureCase{"IceWithoutScene", 1, true, false, Full::None},
                                           PictureCase{"Dahua", 23, true, true, Full::Saved},
                                           PictureCase{"DahuaWithoutCloseUp", 23, false, true, Full::None},
                                           PictureCase{"DahuaWithoutScene", 23, true, false, Full::None},
                                           PictureCase{"HikVision", 33, true, true, Full::Saved},
                                           PictureCase{"HikVisionWithoutCloseUp", 33, false, true, Full::None},
                                           PictureCase{"VisionZenith", 12, true, true, Full::VisionZenithFile},
                                           PictureCase{"VisionZenithWithoutScene", 12, true, false, Full::None}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the road from the camera's thread to the lane ----

TEST_F(RouterTest, RecognitionReachesTheLaneOnceOnTheMainThread)
{
    login(21, 1);
    Sim::Plate p;
    p.plate = kPlate;
    p.colour = QStringLiteral("蓝色");
    p.closeUp = CloseUp();
    p.scene = Scene();
    ASSERT_TRUE(backend.raisePlate(Address(21), p));
    // `waitIdle` here only lets the library thread finish. Unlike `settle`, it runs no event loop,
    // so the queued message is still waiting.
    ASSERT_TRUE(backend.waitIdle());
    // Delivered on the library's thread; nothing reaches the lane before the
    // main thread runs its queue.
    EXPECT_TRUE(arrivals.isEmpty());
    // The event loop runs five times to drain the queue.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(arrivals.size(), 1);
    // The lane is reached on the application's main thread, not on the library thread that raised
    // the plate.
    EXPECT_EQ(arrivalThreads[0], QCoreApplication::instance()->thread());
    EXPECT_EQ(arrivals[0].plate, kPlate);
    EXPECT_EQ(arrivals[0].colour, QStringLiteral("蓝色"));
    EXPECT_EQ(arrivals[0].camera, &camera(21));
    EXPECT_FALSE(arrivals[0].picturePath.isEmpty());
    EXPECT_EQ(resets, QList<int>{0});
    const QString log = StreamLog(QStringLiteral("tkavoCamera"));
    // Exactly one receipt line shows that the recognition was delivered once.
    EXPECT_EQ(log.count(QStringLiteral("车牌号消息接受-21")), 1);
    // The log entry joins the plate, the colour and the camera's picture path with hyphens.
    EXPECT_TRUE(log.contains(kPlate + QStringLiteral("-蓝色-") + camera(21).carImage())) << log.toStdString();
}

// Two cameras' recognitions raised together each reach their own lane with their own plate.
TEST_F(RouterTest, RecognitionsOfTwoCamerasStayApart)
{
    login(21, 1);
    login(32, 23);
    // Plates from the two cameras are raised alternately, five each, before any event is handled.
    for (int i = 0; i < 5; ++i) {
        Sim::Plate a;
        a.plate = QStringLiteral("闽A1000%1").arg(i);
        a.colour = QStringLiteral("蓝色");
        Sim::Plate b;
        b.plate = QStringLiteral("闽B2000%1").arg(i);
        b.colour = QStringLiteral("黄色");
        ASSERT_TRUE(backend.raisePlate(Address(21), a));
        ASSERT_TRUE(backend.raisePlate(Address(32), b));
    }
    settle();
    // With no hold switch set, every one of the ten recognitions arrives.
    ASSERT_EQ(arrivals.size(), 10);
    QStringList laneA, laneB;
    for (const st::PlateArrival &a : arrivals) {
        if (a.lane == 0) {
            EXPECT_EQ(a.camera, &camera(21));
            EXPECT_EQ(a.colour, QStringLiteral("蓝色"));
            laneA << a.plate;
        } else {
            EXPECT_EQ(a.camera, &camera(32));
            EXPECT_EQ(a.colour, QStringLiteral("黄色"));
            laneB << a.plate;
        }
    }
    // Each lane receives its camera's plates in the order they were raised, with no plate or
    // colour crossing lanes.
    EXPECT_EQ(laneA, (QStringList{"闽A10000", "闽A10001", "闽A10002", "闽A10003", "闽A10004"}));
    EXPECT_EQ(laneB, (QStringList{"闽B20000", "闽B20001", "闽B20002", "闽B20003", "闽B20004"}));
}

TEST_F(RouterTest, FaultInTheLaneIsLoggedAndTheNextPlateIsHandled)
{
    int calls = 0;
    router.arrive = [&](const st::PlateArrival &a) {
        // Only the first arrival throws, so the test can show the handler survives the fault and
        // takes the next plate.
        if (++calls == 1)
            throw std::runtime_error("lane fault");
        arrivals << a;
    };
    login(21, 23);
    ASSERT_TRUE(raise(21, kPlate));
    // The fault is logged with the exception's own message appended.
    EXPECT_TRUE(StreamLog(QStringLiteral("tkavoCamera")).contains(QStringLiteral("车牌自动识别报错！lane fault")));
    ASSERT_TRUE(raise(21, QStringLiteral("闽A54321")));
    // The failed plate is not recorded, and the next plate is handled normally.
    ASSERT_EQ(arrivals.size(), 1);
    EXPECT_EQ(arrivals[0].plate, QStringLiteral("闽A54321"));
}

} // namespace
