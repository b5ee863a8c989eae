/*
 * Checks camera login, logout and unit setup against a simulated camera backend, with the camera
 * family chosen by the type code passed to Login. Each case sets up a simulated device at a fixed
 * address and logs in through a fixture-built camera. It then checks the return value, the status
 * flag, the camera's own log and the session fields the camera keeps. The parameterised table runs
 * one login per family and lists the log lines each must write and those it must not. The other
 * tests cover inputs that must reach no library call, pause and preview ordering, passwords from
 * station settings, logout, and creating and releasing the numbered camera collection.
 */
#include "CameraTestSupport.h"
#include "core/StationSettings.h"
#include "devices/cameras/KVCameras.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// The login call pads this address with spaces, yet ip() must equal it afterwards, so the camera
// must trim the address it is given.
const QString kAddress = QStringLiteral("127.0.0.21");
// This value is the given or device password in several rows, and no camera log may ever contain
// it, on success or on failure.
const QString kSecret = QStringLiteral("S3cr3t-pw");

// One row of the login table: type selects the family, reachable and devicePassword configure the
// simulated device, givenPassword goes to Login, and recordedPassword and port are what the camera
// must hold after a success. The recorded password need not equal the given one: the Ice row gives
// "x" yet must record its own value.
struct LoginCase {
    const char *name;
    int type;
    bool reachable;
    const char *devicePassword; // "" accepts any
    const char *givenPassword;
    bool expectOk;
    // Entries may contain %1, which the test replaces with the device address before searching the
    // log.
    std::vector<const char *> logLines; // every one must appear in the camera's log
    std::vector<const char *> absent;   // none of these may appear
    const char *recordedPassword;
    // Checked only when expectOk is set, so failing rows leave it empty.
    const char *port;
};

// Lets googletest print only the case name in failure messages instead of the raw struct.
void PrintTo(const LoginCase &c, std::ostream *os) { *os << c.name; }

// googletest builds a new fixture for each table row, so no camera state or backend record carries
// over between rows.
class CameraLogin : public ::testing::TestWithParam<LoginCase> {
protected:
    CameraFixture f;
};

TEST_P(CameraLogin, AcceptsOrRefusesWithTheFamilysLogLines)
{
    const LoginCase &c = GetParam();
    st::SimulatedCameraBackend::Device d;
    d.reachable = c.reachable;
    d.password = QString::fromUtf8(c.devicePassword);
    // Three attempts let the wrong-password rows expect "剩余登录次数2" or "剩余登录次数 2": one failed try
    // leaves two.
    d.remainingAttempts = 3;
    // The channel count and the login limit below both appear in the Dahua and HikVision success
    // lines as 4 and 30.
    d.channelCount = 4;
    // Types 31 and above number channels from 1 and the rest from 0. For example, the HikVision
    // rows 31 and 33 get firstChannel 1.
    d.firstChannel = c.type >= 31 ? 1 : 0;
    d.loginLimit = 30;
    f.backend.setDevice(kAddress, d);

    // The camera number 21 is also the key that f.log(21) reads.
    st::TKVCamera &cam = f.camera(21);
    // The user name passed here is "someone", yet a success must record "admin", so the camera
    // uses its own user name.
    const bool ok = cam.Login(&f.collector.sink, c.type, true, 1, 0x100, QString::fromUtf8(c.givenPassword),
                              QStringLiteral("someone"), QStringLiteral("  ") + kAddress + QStringLiteral(" "));
    EXPECT_EQ(ok, c.expectOk);
    // status() must match the return value in both directions, so a failed login leaves the camera
    // marked down.
    EXPECT_EQ(cam.status(), c.expectOk);
    const QString log = f.log(21);
    for (const char *line : c.logLines) {
        QString expected = QString::fromUtf8(line);
        expected.replace(QStringLiteral("%1"), kAddress);
        // On failure the whole log is printed, which shows which family line differed.
        EXPECT_TRUE(log.contains(expected)) << line << "\n" << log.toStdString();
    }
    for (const char *line : c.absent)
        EXPECT_FALSE(log.contains(QString::fromUtf8(line))) << line;
    // This check runs for every row, failures included.
    EXPECT_FALSE(log.contains(kSecret)) << "a camera password reached the log";
    if (c.expectOk) {
        EXPECT_EQ(cam.msgType(), c.type);
        EXPECT_EQ(cam.ip(), kAddress);
        EXPECT_EQ(cam.userName(), QStringLiteral("admin"));
        EXPECT_EQ(cam.password(), QString::fromUtf8(c.recordedPassword));
        EXPECT_EQ(cam.port(), QString::fromUtf8(c.port));
        // msgHandle must be the sink passed to Login, which is where plate results are delivered.
        EXPECT_EQ(cam.msgHandle(), &f.collector.sink);
    }
}

// The name generator turns each row's name into the test name, so a failure names the family case.
INSTANTIATE_TEST_SUITE_P(
    Families, CameraLogin,
    ::testing::Values(
        LoginCase{"IceOpens", 1, true, "", "x", true, {"登录成功 华夏智信 %1"}, {}, "907318", "8000"},
        LoginCase{"IceUnreachable", 1, false, "", "", false, {"登录失败 华夏智信 %1"}, {"登录成功"}, "", ""},
        LoginCase{"VzSubscribesOnLogin", 12, true, "", "", true,
                  {"登录成功 设备id=1 臻识科技level1 %1 【密码等级设置成level2，才需要执行二次登录】",
                   "订阅车牌识别报警成功 【臻识科技】 登录Id=1 当前使用句柄:", "播放成功 【臻识科技】 播放Id="},
                  {},
                  "qelvo",
                  "80"},
        LoginCase{"VzWithoutPlatesDoesNotSubscribe", 11, true, "", "S3cr3t-pw", true, {"登录成功 设备id="},
                  {"订阅车牌识别报警"}, "S3cr3t-pw", "80"},
        LoginCase{"VzWrongPassword", 12, true, "other", "S3cr3t-pw", false, {"登录失败 设备ip=%1"}, {"登录成功"}, "", ""},
        LoginCase{"DahuaPlateCamera", 23, true, "qmtx408719", "", true,
                  {"登录成功 LoginId=1 大华设备 %1 通道数量为4 登录时间限制为30", "播放成功 PayId=",
                   "订阅智能图片报警成功 handle= 1001 事件类型1, dwUser:"},
                  {},
                  "qmtx408719",
                  "37777"},
        LoginCase{"DahuaWrongPasswordTellsTheAttemptsLeft", 23, true, "right", "S3cr3t-pw", false,
                  {"登录失败1", "登录失败 密码不正确,剩余登录次数2"}, {"登录成功"}, "", ""},
        LoginCase{"DahuaUnreachableHasNoAttemptsLine", 21, false, "", "", false, {"登录失败3"}, {"剩余登录次数"}, "", ""},
        LoginCase{"HikPlateCamera", 33, true, "58062", "", true,
                  {"登录成功 UserId=0 海康威视设备 %1 通道数量为4 登录时间限制为30",
                   "订阅智能图片报警成功 handle= 1001 事件类型1, puser:"},
                  {},
                  "58062",
                  "8000"},
        LoginCase{"HikWrongPasswordTellsTheAttemptsLeft", 33, true, "right", "S3cr3t-pw", false,
                  {"登录失败 海康威视 - 错误代码1", "登录失败 密码不正确,剩余登录次数 2"}, {"登录成功"}, "", ""},
        LoginCase{"HikUnreachable", 31, false, "", "", false, {"登录失败 海康威视 - 错误代码7"}, {"剩余登录次数"}, "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// None of these three logins may reach the backend. A whitespace-only address fails even for a
// known type, type 5 is unknown, and type 12 needs the VisionZenith library, which is marked
// missing.
TEST(CameraLoginRules, EmptyAddressUnknownTypeAndMissingLibraryCallNothing)
{
    CameraFixture f;
    f.backend.setLibraryMissing(st::CameraFamily::VisionZenith, true);
    st::TKVCamera &cam = f.camera(21);
    EXPECT_FALSE(cam.Login(&f.collector.sink, 23, true, 1, 0, {}, {}, QStringLiteral("   ")));
    EXPECT_FALSE(cam.Login(&f.collector.sink, 5, true, 1, 0, {}, {}, kAddress));
    EXPECT_FALSE(cam.Login(&f.collector.sink, 12, true, 1, 0, {}, {}, kAddress));
    EXPECT_TRUE(f.backend.records().isEmpty());
    EXPECT_FALSE(cam.status());
}

// Dahua (23) pauses 200 twice and VisionZenith (12) pauses 100 twice. HikVision with no video
// window pauses only once. Dahua starts the preview before subscribing, while VisionZenith
// subscribes first.
TEST(CameraLoginRules, PausesFollowTheFamilyAndPreviewComesBeforeOrAfterTheSubscription)
{
    CameraFixture f;
    f.loggedIn(21, 23, QStringLiteral("127.0.0.21"));
    EXPECT_EQ(f.pauses, (QList<int>{200, 200}));
    f.pauses.clear();
    f.loggedIn(22, 12, QStringLiteral("127.0.0.22"));
    EXPECT_EQ(f.pauses, (QList<int>{100, 100}));
    f.pauses.clear();
    f.loggedIn(31, 33, QStringLiteral("127.0.0.31"), 0); // no window: no preview pause
    EXPECT_EQ(f.pauses, (QList<int>{200}));

    QList<Op> dahua, vz;
    for (const auto &r : f.backend.records()) {
        if (r.op != Op::StartPreview && r.op != Op::Subscribe)
            continue;
        (r.address == QLatin1String("127.0.0.21") ? dahua : vz) << r.op;
    }
    EXPECT_EQ(dahua, (QList<Op>{Op::StartPreview, Op::Subscribe}));
    EXPECT_EQ(vz.mid(0, 2), (QList<Op>{Op::Subscribe, Op::StartPreview}));
    EXPECT_EQ(f.backend.records(Op::AlarmCallback).size(), 1) << "HikVision plate cameras register the alarm callback";
}

// With no setting, the Dahua password falls back to its factory value. A site value replaces it,
// and an empty Ice entry keeps the factory value. Login with type 21 and no given password must
// then use the site value that the simulated device expects.
TEST(CameraLoginRules, FactoryPasswordsComeFromTheSettings)
{
    st::StationSettings settings;
    EXPECT_EQ(st::CameraPasswords::FromSettings(settings).dahua, QStringLiteral("qmtx408719"));
    settings.setValue(st::keys::CameraPwdDahua, QStringLiteral("site-pw"));
    settings.setValue(st::keys::CameraPwdIce, QString()); // empty keeps the factory value

    CameraFixture f;
    st::SimulatedCameraBackend::Device d;
    d.password = QStringLiteral("site-pw");
    f.backend.setDevice(kAddress, d);
    st::TKVCamera &cam = f.camera(21);
    cam.setPasswords(st::CameraPasswords::FromSettings(settings));
    EXPECT_TRUE(cam.Login(&f.collector.sink, 21, false, 1, 0, {}, {}, kAddress));
    EXPECT_EQ(cam.password(), QStringLiteral("site-pw"));
    // The password comes from the settings, yet it must not appear in the log.
    EXPECT_FALSE(f.log(21).contains(QStringLiteral("site-pw")));
    EXPECT_EQ(st::CameraPasswords::FromSettings(settings).ice, QStringLiteral("907318"));
}

// Logout must stop the alarm subscription, clear the address, password and video window, and close
// the backend session. A second Logout still returns true and writes a line saying there was
// nothing to do.
TEST(CameraLogout, ClearsTheSessionAndSaysWhenThereWasNothingToDo)
{
    CameraFixture f;
    st::TKVCamera &cam = f.loggedIn(31, 33, kAddress);
    ASSERT_TRUE(cam.loggedIn());
    EXPECT_TRUE(cam.Logout());
    EXPECT_FALSE(cam.status());
    EXPECT_TRUE(cam.ip().isEmpty());
    EXPECT_TRUE(cam.password().isEmpty());
    EXPECT_EQ(cam.videoHwnd(), 0u);
    EXPECT_EQ(f.backend.sessionCount(), 0);
    EXPECT_TRUE(cam.Logout());
    const QString log = f.log(31);
    EXPECT_TRUE(log.contains(QStringLiteral("停止订阅智能图片报警成功！海康威视")));
    EXPECT_TRUE(log.contains(QStringLiteral("注销成功 【海康威视】")));
    EXPECT_TRUE(log.contains(QStringLiteral("未登录，无需注销！【海康威视】")));
}

// When the library refuses the logout, Logout returns false and the camera stays logged in, so the
// session remains usable.
TEST(CameraLogout, ARefusedLogoutKeepsTheCameraLoggedIn)
{
    CameraFixture f;
    st::TKVCamera &cam = f.loggedIn(21, 12, kAddress);
    f.backend.failNext(Op::Logout);
    EXPECT_FALSE(cam.Logout());
    EXPECT_TRUE(f.log(21).contains(QStringLiteral("注销失败 【臻识科技】")));
    EXPECT_TRUE(cam.loggedIn());
}

// The unit must create 31 cameras with 31 distinct numbers, each carrying its number as msgHint
// and the shared sink. The Dahua library is started with buffers of 3 × 1048576 and 7 × 1048576
// bytes. The missing VisionZenith library is logged to the kvCamera stream, not treated as a fatal
// error.
TEST(CameraUnit, CreatesTheThirtyOneNumberedObjectsAndStartsTheLibraries)
{
    TempHome home;
    st::SimulatedCameraBackend backend;
    backend.setLibraryMissing(st::CameraFamily::VisionZenith, true);
    st::PlateSink sink;
    st::KVCameras unit(backend);
    unit.InitCameras(&sink);
    ASSERT_EQ(unit.size(), 31);
    QSet<int> numbers;
    for (int n : st::KVCameras::Numbers())
        numbers.insert(n);
    EXPECT_EQ(numbers.size(), 31);
    for (int n : {21, 31, 22, 32, 41, 42, 51, 57, 43, 44, 45, 91, 93, 23, 25, 33, 35, 46, 58, 59, 81, 83, 92}) {
        ASSERT_NE(unit.find(n), nullptr) << n;
        EXPECT_EQ(unit.find(n)->msgHint(), n);
        EXPECT_EQ(unit.find(n)->msgHandle(), &sink);
    }
    EXPECT_EQ(unit.find(99), nullptr);
    EXPECT_TRUE(backend.libraryStarted(st::CameraFamily::Dahua));
    EXPECT_EQ(backend.libraryOptions().connectionBufferBytes, 3145728);
    EXPECT_EQ(backend.libraryOptions().pictureBufferBytes, 7340032);
    EXPECT_TRUE(StreamLog(QStringLiteral("kvCamera")).contains(QStringLiteral("臻识科技 11【VisionZenith】引用DLL库失败-缺少对应dll")));

    // A no-op pause keeps the logins below from waiting.
    unit.setPause([](int) {});
    ASSERT_TRUE(unit.find(21)->Login(&sink, 23, false, 1, 0, {}, {}, kAddress));
    unit.LogoutAllCameras();
    EXPECT_FALSE(unit.find(21)->loggedIn());
    // Camera 22 logs in at the same address after LogoutAllCameras, so the session count checked
    // after ReleaseCameras shows that releasing also logs out cameras still connected.
    ASSERT_TRUE(unit.find(22)->Login(&sink, 1, false, 1, 0, {}, {}, kAddress));
    unit.ReleaseCameras();
    EXPECT_EQ(unit.size(), 0);
    EXPECT_EQ(backend.sessionCount(), 0) << "releasing logs every camera out";
    EXPECT_FALSE(backend.libraryStarted(st::CameraFamily::Dahua));
}

} // namespace
