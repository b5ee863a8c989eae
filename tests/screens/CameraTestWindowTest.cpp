// The camera test window over the test camera (91) and the simulated camera
// libraries: log-in, barrier, snapshots, trigger, web page, clock and closing.
#include "screens/CameraTestWindow.h"

#include "TempHome.h"
#include "core/Address.h"
#include "core/Clock.h"
#include "core/MessageLog.h"
#include "devices/DeviceTestSupport.h"
#include "devices/cameras/KVCamera.h"
#include "devices/cameras/KVCameras.h"
#include "devices/cameras/PlateSink.h"
#include "devices/cameras/SimulatedCameraBackend.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using Sim = st::SimulatedCameraBackend;
using Op = Sim::Op;
using st::TFrmShowVideo;

// Every fixture device sits at this address, and records() keeps only the backend records made for
// it. The caption test passes it with surrounding spaces to check that the caption trims them.
const QString kAddress = QStringLiteral("10.2.3.4");

// Installs the given clock globally for as long as the scope lives and clears it on destruction.
// The fixture declares it right after its clock, so the clock is installed before any window
// exists and uninstalled before the clock is destroyed.
class ClockScope {
public:
    explicit ClockScope(st::Clock &c) { st::setClock(&c); }
    ~ClockScope() { st::setClock(nullptr); }
};

class CameraTestWindowTest : public ::testing::Test {
protected:
    // Wires the context to the fixture's own test camera, message log and password prompt, and
    // routes URL opening into the opened list. Nothing in these tests leaves the process.
    CameraTestWindowTest()
    {
        // The pause is replaced with a no-op, so any pause the camera takes returns at once.
        testCamera.setPause([](int) {});
        context.camera = &testCamera;
        context.messages = &messages;
        // Each prompt is counted in asked and answered with passwordRight, so a test sets
        // passwordRight before it triggers the gate.
        context.askOperationPassword = [this] {
            ++asked;
            return passwordRight;
        };
        // Each URL is recorded instead of opened, and the opener reports success.
        st::setUrlOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    ~CameraTestWindowTest() override
    {
        // The window is destroyed first, because its destruction logs the test camera out. The URL
        // opener is reset only after the window is gone.
        window.reset();
        st::setUrlOpener({});
    }

    TFrmShowVideo &open(int type, const QString &address = kAddress, const QString &password = {})
    {
        // A second call replaces the window, which destroys the previous one and runs its closing
        // path.
        window = std::make_unique<TFrmShowVideo>(context, type, address, password);
        return *window;
    }
    // Looked up by object name. It returns null when the window has no such child, which the open
    // test asserts against before using it.
    QWidget *videoPanel() const { return window->findChild<QWidget *>(QStringLiteral("videoPanel")); }
    QList<Sim::Record> records(Op op) const
    {
        QList<Sim::Record> out;
        // Records for other addresses are dropped, so counts reflect only the camera under test.
        for (const Sim::Record &r : backend.records(op))
            if (r.address == kAddress)
                out << r;
        return out;
    }
    // The operator's message lines without their time stamp.
    QStringList shown() const
    {
        QStringList out;
        for (const QString &l : messages.lines())
            out << l.mid(QStringLiteral("yy-MM-dd HH:mm ").size());
        return out;
    }
    int logoutLines() const
    {
        // Counts both possible logout outcome lines in the test camera's stream log. The closing
        // tests expect exactly one, whether or not the camera was still logged in.
        const QString log = StreamLog(QStringLiteral("kvCamera91"));
        return int(log.count(QStringLiteral("注销成功")) + log.count(QStringLiteral("未登录，无需注销")));
    }

    TempHome home;
    // Fixed at 2025-03-05 08:00. This is the local reference time for the clock sync cases.
    st::ManualClock clock{QDateTime(QDate(2025, 3, 5), QTime(8, 0))};
    ClockScope clockScope{clock};
    Sim backend;
    // The test camera, number 91, runs over the simulated backend. The window logs this camera in
    // and out, never the camera shown on a panel.
    st::TKVCamera testCamera{backend, 91};
    st::MessageLog messages;
    TFrmShowVideo::Context context;
    int asked = 0;
    bool passwordRight = true;
    QList<QUrl> opened;
    std::unique_ptr<TFrmShowVideo> window;
};

TEST_F(CameraTestWindowTest, CaptionNamesTheAddress)
{
    // The padded address must come out trimmed in the caption.
    open(23, QStringLiteral(" 10.2.3.4 "));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("显示视频 - ip=10.2.3.4"));
}

struct OpenCase {
    const char *name;
    int type;
    bool reachable;
    bool opened;
};

// Makes gtest print the case name rather than the raw bytes of the struct.
void PrintTo(const OpenCase &c, std::ostream *os) { *os << c.name; }

class OpenDevice : public CameraTestWindowTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenDevice, LogsTheTestCameraInOnTheWindowsPanel)
{
    const OpenCase &c = GetParam();
    // A reachable device with password cam-pw. Unreachable cases must fail before any login
    // succeeds.
    Sim::Device d;
    d.reachable = c.reachable;
    d.password = QStringLiteral("cam-pw");
    backend.setDevice(kAddress, d);
    open(c.type, kAddress, QStringLiteral("cam-pw"));
    EXPECT_EQ(window->OpenDevice(), c.opened);
    if (!c.opened) {
        EXPECT_EQ(window->statusText(), QStringLiteral("打开设备 失败！"));
        EXPECT_FALSE(testCamera.loggedIn());
        return;
    }
    EXPECT_EQ(window->statusText(), QStringLiteral("打开设备 成功！"));
    ASSERT_TRUE(testCamera.loggedIn());
    EXPECT_EQ(testCamera.msgType(), c.type);
    EXPECT_EQ(testCamera.ip(), kAddress);
    EXPECT_EQ(testCamera.mainStream(), 0);
    ASSERT_NE(videoPanel(), nullptr);
    // The camera renders into the window's video panel, identified by that panel's native window
    // id.
    EXPECT_EQ(testCamera.videoHwnd(), quintptr(videoPanel()->winId()));
    EXPECT_EQ(testCamera.msgHandle(), window->findChild<st::PlateSink *>()) << "plates go to the window";
    // The password check is skipped for type 1.
    if (c.type != 1)
        EXPECT_EQ(testCamera.password(), QStringLiteral("cam-pw"));
    if (c.type == 23) {
        // Dahua preview: stream choice 0 is the main stream.
        const QList<Sim::Record> previews = records(Op::StartPreview);
        ASSERT_EQ(previews.size(), 1);
        EXPECT_EQ(previews[0].mode, 0);
    }
    if (c.type == 1) {
        // 华夏智信 opens the preview on the main stream (1) when the stream choice is 0.
        const QList<Sim::Record> logins = records(Op::Login);
        ASSERT_EQ(logins.size(), 1);
        EXPECT_EQ(logins[0].mode, 1);
    }
}

// Type 41 fails even though the device is reachable. The name lambda turns each case name into the
// test name suffix, for example Families/OpenDevice.Ice.
INSTANTIATE_TEST_SUITE_P(Families, OpenDevice,
                         ::testing::Values(OpenCase{"Ice", 1, true, true}, OpenCase{"VisionZenith", 12, true, true},
                                           OpenCase{"DahuaMonitor", 21, true, true}, OpenCase{"Dahua", 23, true, true},
                                           OpenCase{"HikVision", 33, true, true},
                                           OpenCase{"Unreachable", 23, false, false},
                                           OpenCase{"UnknownType", 41, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CameraTestWindowTest, WrongPasswordFailsToOpen)
{
    Sim::Device d;
    d.password = QStringLiteral("right");
    backend.setDevice(kAddress, d);
    // The device expects "right" but is given "wrong", so login fails and the status shows the
    // failure text.
    open(33, kAddress, QStringLiteral("wrong"));
    EXPECT_FALSE(window->OpenDevice());
    EXPECT_EQ(window->statusText(), QStringLiteral("打开设备 失败！"));
}

class GatePanel : public CameraTestWindowTest, public ::testing::WithParamInterface<std::pair<int, bool>> {};

TEST_P(GatePanel, HiddenForMonitoringTypes)
{
    // The pair holds the camera type and whether the gate panel is expected to be visible.
    open(GetParam().first);
    EXPECT_EQ(window->gatePanelVisible(), GetParam().second);
}

// Types 21, 31 and 41 hide the gate panel. Every other listed type shows it.
INSTANTIATE_TEST_SUITE_P(Types, GatePanel,
                         ::testing::Values(std::pair{21, false}, std::pair{31, false}, std::pair{41, false},
                                           std::pair{1, true}, std::pair{11, true}, std::pair{12, true},
                                           std::pair{22, true}, std::pair{23, true}, std::pair{32, true},
                                           std::pair{33, true}));

// asked is the expected number of password prompts, sent is whether one gate command (code 3128)
// reaches the backend, and status is the status text after the click.
struct GateCase {
    const char *name;
    bool passwordRequired;
    bool passwordRight;
    bool gateFails;
    int asked;
    bool sent;
    const char *status;
};

void PrintTo(const GateCase &c, std::ostream *os) { *os << c.name; }

class OpenGate : public CameraTestWindowTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(OpenGate, AsksThePasswordWhereRequired)
{
    const GateCase &c = GetParam();
    // Both settings are made before the window is built, so the window sees them from
    // construction.
    context.gatePasswordRequired = c.passwordRequired;
    passwordRight = c.passwordRight;
    open(33);
    ASSERT_TRUE(window->OpenDevice());
    if (c.gateFails)
        backend.failNext(Op::Control, 1, 23);
    // Through the window's own button.
    auto *button = window->findChild<QPushButton *>(QStringLiteral("btnOpenGate"));
    ASSERT_NE(button, nullptr);
    // The button click drives the same path the operator uses, including the password prompt.
    button->click();
    EXPECT_EQ(asked, c.asked);
    int gateCommands = 0;
    // Only control records with code 3128 are counted as gate commands. Any other control traffic
    // is ignored.
    for (const Sim::Record &r : records(Op::Control))
        gateCommands += r.code == 3128 ? 1 : 0;
    EXPECT_EQ(gateCommands, c.sent ? 1 : 0);
    EXPECT_EQ(window->statusText(), QString::fromUtf8(c.status));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenGate,
    ::testing::Values(GateCase{"NoPassword", false, false, false, 0, true, "道闸抬杆成功"},
                      GateCase{"RightPassword", true, true, false, 1, true, "道闸抬杆成功"},
                      GateCase{"WrongOrCancelledPassword", true, false, false, 1, false, "打开设备 成功！"},
                      GateCase{"BarrierRefused", false, false, true, 0, true, "道闸抬杆失败!"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CameraTestWindowTest, GatePasswordWithoutADialogOpensNothing)
{
    context.gatePasswordRequired = true;
    // Requiring a password while providing no prompt function must not raise the barrier.
    context.askOperationPassword = nullptr;
    open(33);
    ASSERT_TRUE(window->OpenDevice());
    EXPECT_FALSE(window->OpenGate());
    for (const Sim::Record &r : records(Op::Control))
        EXPECT_NE(r.code, 3128);
}

TEST_F(CameraTestWindowTest, GateOfACameraNotOpenedFails)
{
    open(33);
    // Opening the gate before OpenDevice fails and reports the barrier failure status.
    EXPECT_FALSE(window->OpenGate());
    EXPECT_EQ(window->statusText(), QStringLiteral("道闸抬杆失败!"));
}

// ---- snapshots ----

struct SnapCase {
    const char *name;
    int type;
    // The first failure hits the remote snapshot. A second failure also hits the local one.
    int failFirst;      // snapshot calls that fail, remote first
    bool stopPreview;   // local snapshots need the preview
    bool remoteShown;
    bool localShown;
};

void PrintTo(const SnapCase &c, std::ostream *os) { *os << c.name; }

class Snapshots : public CameraTestWindowTest, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(Snapshots, ShowOnlyPicturesThatExist)
{
    const SnapCase &c = GetParam();
    open(c.type);
    ASSERT_TRUE(window->OpenDevice());
    // Stopping the preview after opening leaves only the remote snapshot possible.
    if (c.stopPreview)
        ASSERT_TRUE(testCamera.StopPreview());
    if (c.failFirst)
        backend.failNext(Op::Snapshot, c.failFirst);
    window->TakeSnapshots();

    QStringList expected;
    const QStringList lines = shown();
    for (const QString &l : lines) {
        // Drops the two-character kind prefix, leaving the file path.
        const QString path = l.mid(2);
        EXPECT_TRUE(l.startsWith(QStringLiteral("远程")) || l.startsWith(QStringLiteral("本地"))) << l.toStdString();
        EXPECT_TRUE(QFile::exists(home.path(path))) << path.toStdString();
        // Each file name carries the camera number and a plate value from the simulated backend.
        EXPECT_TRUE(path.contains(QStringLiteral("-91闽Z99999-"))) << path.toStdString();
    }
    QStringList kinds;
    for (const QString &l : lines)
        kinds.prepend(l.left(2)); // newest first on screen
    if (c.remoteShown)
        expected << QStringLiteral("远程");
    if (c.localShown)
        expected << QStringLiteral("本地");
    EXPECT_EQ(kinds, expected);
    if (!lines.isEmpty())
        EXPECT_EQ(lines.first().mid(2), testCamera.snapFileName());
}

// One failure leaves only the local picture and two leave none. A stopped preview leaves only the
// remote picture.
INSTANTIATE_TEST_SUITE_P(
    Cases, Snapshots,
    ::testing::Values(SnapCase{"IceBoth", 1, 0, false, true, true},
                      SnapCase{"IceRemoteFails", 1, 1, false, false, true},
                      SnapCase{"IceBothFail", 1, 2, false, false, false},
                      SnapCase{"HikVisionBoth", 33, 0, false, true, true},
                      SnapCase{"VisionZenithBoth", 12, 0, false, true, true},
                      SnapCase{"VisionZenithWithoutPreview", 12, 0, true, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CameraTestWindowTest, SnapshotsOfACameraNotOpenedShowNothing)
{
    open(1);
    // A camera that was never opened takes no snapshot and shows no line.
    window->TakeSnapshots();
    EXPECT_TRUE(messages.lines().isEmpty());
}

// ---- trigger, web page, clock ----

TEST_F(CameraTestWindowTest, TriggerReportsOnlyAnAcceptedTrigger)
{
    open(12);
    ASSERT_TRUE(window->OpenDevice());
    EXPECT_TRUE(window->Trigger());
    EXPECT_EQ(shown(), QStringList{QStringLiteral("软件触发识别成功！手动")});
    EXPECT_EQ(records(Op::Trigger).size(), 1);

    // A failed trigger adds no line, so the log still holds only the first success.
    backend.failNext(Op::Trigger);
    EXPECT_FALSE(window->Trigger());
    EXPECT_EQ(messages.lines().size(), 1);
}

TEST_F(CameraTestWindowTest, TriggerOnACameraWithoutOneShowsNothing)
{
    open(1);
    ASSERT_TRUE(window->OpenDevice());
    // Type 1 offers no software trigger, so Trigger fails without a message.
    EXPECT_FALSE(window->Trigger());
    EXPECT_TRUE(messages.lines().isEmpty());
}

TEST_F(CameraTestWindowTest, DoubleClickOnTheCaptionRunsItsCommand)
{
    open(12);
    ASSERT_TRUE(window->OpenDevice());
    auto *label = window->findChild<QLabel *>(QStringLiteral("lblTrigger"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("手动触发识别 "));
    // A double click at (2, 2) inside the trigger label runs the same command as Trigger().
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(2, 2), label->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(label, &dbl);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("软件触发识别成功！手动")});
}

TEST_F(CameraTestWindowTest, WebPageOpensOnlyForAnOnlineCamera)
{
    open(12);
    // Before login, no URL is handed to the opener.
    EXPECT_FALSE(window->OpenPage()) << "not logged in";
    EXPECT_TRUE(opened.isEmpty());

    ASSERT_TRUE(window->OpenDevice());
    EXPECT_TRUE(window->OpenPage());
    ASSERT_EQ(opened.size(), 1);
    // The page is the device address over plain HTTP, root path.
    EXPECT_EQ(opened[0].toString(), QStringLiteral("http://10.2.3.4/"));

    Sim::Device gone;
    gone.online = false;
    // Replacing the device with an offline one makes OpenPage fail, and no second URL is opened.
    backend.setDevice(kAddress, gone);
    EXPECT_FALSE(window->OpenPage());
    EXPECT_EQ(opened.size(), 1);
}

struct SyncCase {
    const char *name;
    // office chooses whether the back office supplies a time, and deviceOffsetDays shifts the
    // device clock in whole days.
    bool office;
    qint64 deviceOffsetDays;
    bool set;
};

void PrintTo(const SyncCase &c, std::ostream *os) { *os << c.name; }

class SyncTime : public CameraTestWindowTest, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(SyncTime, SetsTheReferenceAndWritesTheMemo)
{
    const SyncCase &c = GetParam();
    // 2025-03-06 00:00:05 is the day after the fixture clock's 2025-03-05 08:00.
    const QDateTime office(QDate(2025, 3, 6), QTime(0, 0, 5));
    if (c.office)
        context.backOfficeTime = [office] { return std::optional<QDateTime>(office); };
    else
        context.backOfficeTime = [] { return std::optional<QDateTime>(); };
    Sim::Device d;
    // Days become seconds. For example, -2 gives -172800, which puts the device on 2025-03-03.
    d.clockOffsetSecs = c.deviceOffsetDays * 86400;
    backend.setDevice(kAddress, d);
    open(23);
    ASSERT_TRUE(window->OpenDevice());
    EXPECT_TRUE(window->SyncTime());
    // The reference is the back-office time when one is given, otherwise the fixture clock.
    const QDateTime reference = c.office ? office : clock.now();
    const QList<Sim::Record> set = records(Op::SetClock);
    // With the device on the same date as the local clock, no clock is written. The other two
    // cases write exactly one.
    ASSERT_EQ(set.size(), c.set ? 1 : 0);
    if (c.set)
        EXPECT_EQ(set[0].time, reference);
    // The sync result is written only to the memo stream, not to the operator's lines.
    EXPECT_TRUE(messages.lines().isEmpty()) << "the memo only";
    EXPECT_TRUE(StreamLog(messages.stream())
                    .contains(kAddress + QStringLiteral(" 设备校对时间") +
                              reference.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
}

INSTANTIATE_TEST_SUITE_P(Sources, SyncTime,
                         ::testing::Values(SyncCase{"BackOfficeNextDay", true, 0, true},
                                           SyncCase{"LocalDeviceBehind", false, -2, true},
                                           SyncCase{"LocalSameDate", false, 0, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CameraTestWindowTest, SyncTimeNeedsAnOnlineCamera)
{
    open(23);
    EXPECT_FALSE(window->SyncTime());
    // An unfiltered check: no clock read may happen at any address when the camera is offline.
    EXPECT_TRUE(backend.records(Op::GetClock).isEmpty());
    EXPECT_FALSE(StreamLog(messages.stream()).contains(QStringLiteral("设备校对时间")));
}

// ---- closing ----

TEST_F(CameraTestWindowTest, EscapeClosesAndLogsTheTestCameraOutOnce)
{
    // The camera whose panel was double-clicked stays as it is.
    st::TKVCamera shownCamera(backend, 21);
    shownCamera.setPause([](int) {});
    // A second camera is logged in at the same address to show that closing the window touches
    // only the test camera.
    ASSERT_TRUE(shownCamera.Login(nullptr, 23, true, 1, 0x55, {}, QStringLiteral("admin"), kAddress));

    open(23);
    window->show();
    ASSERT_TRUE(window->OpenDevice());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &escape);
    // Lets the Escape handling and the close it triggers finish before visibility is checked.
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(testCamera.loggedIn());
    // Destroying the already closed window must not log out a second time.
    window.reset();
    EXPECT_EQ(records(Op::Logout).size(), 1);
    EXPECT_EQ(logoutLines(), 1);
    EXPECT_TRUE(shownCamera.loggedIn());
    // Only the shown camera's session remains open in the backend.
    EXPECT_EQ(backend.sessionCount(), 1);
}

class ClosingBy : public CameraTestWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(ClosingBy, LogsOutExactlyOnce)
{
    open(12);
    window->show();
    ASSERT_TRUE(window->OpenDevice());
    // Cases 0 to 2 close through accept, reject and close. Case 3 leaves destruction alone to do
    // the logout.
    switch (GetParam()) {
    case 0:
        window->accept();
        break;
    case 1:
        window->reject();
        break;
    case 2:
        window->close();
        break;
    case 3:
        break; // freed while open
    }
    // In every case, destruction follows, so the check covers closing followed by freeing.
    window.reset();
    EXPECT_FALSE(testCamera.loggedIn());
    EXPECT_EQ(records(Op::Logout).size(), 1);
    EXPECT_EQ(logoutLines(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosingBy, ::testing::Values(0, 1, 2, 3));

// ---- size ----

struct SizeCase {
    QSize window;
    QSize mainForm;
    QSize expected;
};

class FittedSize : public ::testing::TestWithParam<SizeCase> {};

// Each dimension is limited on its own. Width 700 gives 630 (90 percent), and height 1080 leaves
// 560, since 972 exceeds it. A main form equal to the window, 800 by 560, leaves the size
// unchanged.
TEST_P(FittedSize, NinetyPercentOfASmallerMainForm)
{
    const SizeCase &c = GetParam();
    EXPECT_EQ(TFrmShowVideo::FittedSize(c.window, c.mainForm), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FittedSize,
                         ::testing::Values(SizeCase{{800, 560}, {1920, 1080}, {800, 560}},
                                           SizeCase{{800, 560}, {800, 560}, {800, 560}},
                                           SizeCase{{800, 560}, {700, 1080}, {630, 560}},
                                           SizeCase{{800, 560}, {1920, 500}, {800, 450}},
                                           SizeCase{{800, 560}, {600, 400}, {540, 360}}));

TEST_F(CameraTestWindowTest, WindowFitsASmallMainForm)
{
    QWidget mainForm;
    mainForm.resize(600, 400);
    // The main form is passed at construction, so the window is fitted to 600 by 400 before it is
    // shown.
    TFrmShowVideo w(context, 23, kAddress, {}, &mainForm);
    EXPECT_LE(w.width(), 600);
    EXPECT_LE(w.height(), 400);
}

} // namespace

// The main screen's video panels: a double click opens the test window for the
// camera shown there, modal, and leaves that camera as it was.
namespace {

TEST(MainScreenVideoPanels, DoubleClickOpensTheTestWindowOfTheCameraShownThere)
{
    TempHome home;
    st::SimulatedCameraBackend backend;
    st::PlateSink sink;
    st::KVCameras cameras(backend);
    // The pause is replaced with a no-op here as well, so camera pauses return at once.
    cameras.setPause([](int) {});
    cameras.InitCameras(&sink);
    st::MessageLog messages;
    QWidget screen;
    auto *panel1 = new QWidget(&screen);
    panel1->setObjectName(QStringLiteral("carPanel1"));
    auto *panel2 = new QWidget(&screen);
    panel2->setObjectName(QStringLiteral("carPanel2"));
    st::TKVCamera *shown = cameras.find(21);
    ASSERT_TRUE(shown->Login(&sink, 12, true, 1, panel1->winId(), QStringLiteral("pw"), {}, QStringLiteral("10.9.8.7")));

    TFrmShowVideo::Context context;
    context.messages = &messages;
    // A panel without a camera only names itself.
    EXPECT_FALSE(st::OpenCameraTestForPanel(panel2, cameras, context, &screen));
    ASSERT_EQ(messages.lines().size(), 1);
    // The only line written names the selected panel by its object name.
    EXPECT_TRUE(messages.lines().first().endsWith(QStringLiteral("选择的屏幕为:carPanel2")));

    QString caption, status;
    bool testCameraOnline = false;
    // OpenCameraTestForPanel runs the window modally and blocks. This zero-delay timer fires
    // inside that modal loop, reads the caption, status and test camera state while the window is
    // open, then sends Escape to end it. If no modal widget is active, it returns without sending
    // anything.
    QTimer::singleShot(0, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        caption = modal->windowTitle();
        if (auto *s = modal->findChild<QLineEdit *>(QStringLiteral("edtStatus")))
            status = s->text();
        testCameraOnline = cameras.find(91)->status();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(modal, &escape);
    });
    // Returns true only after the modal window has closed, so the captured values are ready to
    // check.
    EXPECT_TRUE(st::OpenCameraTestForPanel(panel1, cameras, context, &screen));
    EXPECT_EQ(caption, QStringLiteral("显示视频 - ip=10.9.8.7"));
    EXPECT_EQ(status, QStringLiteral("打开设备 成功！"));
    EXPECT_TRUE(testCameraOnline);
    // The test camera, number 91, copies the shown camera's type, 12, and address.
    EXPECT_EQ(cameras.find(91)->msgType(), 12) << "the test camera takes the shown camera's type";
    EXPECT_FALSE(cameras.find(91)->loggedIn()) << "closing logs the test camera out";
    EXPECT_TRUE(shown->loggedIn()) << "the camera of the panel is left alone";
    // Releases the cameras created by InitCameras before the backend goes out of scope.
    cameras.ReleaseCameras();
}

} // namespace
