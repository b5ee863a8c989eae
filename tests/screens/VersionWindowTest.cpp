// The version screen: its rules as tables, then the window with its outside
// actions replaced by recorders.
#include "screens/VersionWindow.h"

#include "core/Clock.h"
#include "core/Ids.h"
#include "core/Housekeeping.h"
#include "core/Processes.h"
#include "TempHome.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Converts the UTF-8 literals in the tables so the Chinese expected texts compare equal to what
// the screen builds.
QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// Looks a widget up by object name and records a failure naming the missing child, so one renamed
// widget shows up as a clear message.
template <typename W>
W *child(const QWidget &w, const QString &name)
{
    auto *c = w.findChild<W *>(name);
    EXPECT_NE(c, nullptr) << name.toStdString();
    // The pointer can be null after the failed check, so callers that go on to dereference it will
    // still crash on a missing widget.
    return c;
}

// ---- Rules -----------------------------------------------------------------------

struct RunCase {
    int minutes;
    const char *expected;
};

// Each row gives a running time in whole minutes and the exact text expected for it.
class RunningTime : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunningTime, DaysHoursMinutes)
{
    // The start date and time appear at the front of every expected text, so the rows only differ
    // in the duration part.
    const QDateTime start(QDate(2025, 3, 5), QTime(8, 0));
    // Adding 59 seconds checks that leftover seconds are dropped. For 1500 minutes, 1440 make one
    // day and 60 make one hour with zero minutes. For 1441 minutes the zero-hour part is left out,
    // but the minutes part is always shown, even at 0.
    EXPECT_EQ(st::RunningTimeText(start, start.addSecs(GetParam().minutes * 60 + 59)), u(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Table, RunningTime, ::testing::Values(
    RunCase{1500, "2025-03-05 08:00 已运行时间= 1天 1小时 0分钟 "},
    RunCase{59, "2025-03-05 08:00 已运行时间= 59分钟 "},
    RunCase{60, "2025-03-05 08:00 已运行时间= 1小时 0分钟 "},
    RunCase{1441, "2025-03-05 08:00 已运行时间= 1天 1分钟 "},
    RunCase{0, "2025-03-05 08:00 已运行时间= 0分钟 "}));

// Each row says whether a latest-version string is plain and whether it counts as newer than the
// fixed current version.
struct VersionCase {
    const char *latest;
    bool plain;
    bool newer; // than 24.06.27.347
};

class VersionTexts : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTexts, PlainAndNewer)
{
    EXPECT_EQ(st::IsPlainVersion(u(GetParam().latest)), GetParam().plain) << GetParam().latest;
    EXPECT_EQ(st::IsNewerVersion("24.06.27.347", u(GetParam().latest)), GetParam().newer) << GetParam().latest;
}

INSTANTIATE_TEST_SUITE_P(Table, VersionTexts, ::testing::Values(
    VersionCase{"24.10.01.001", true, true},
    VersionCase{"24.06.27.347", true, false},
    VersionCase{"24.06.27.35", true, true}, // compared as text
    VersionCase{"24.06.27.3", true, false},
    VersionCase{"", false, false},
    VersionCase{"../../bin/x", false, false},
    VersionCase{"25/1", false, true},
    VersionCase{"25 .1", false, true},
    VersionCase{"25..1", false, true},
    VersionCase{"C:25", false, true}));

// A plan joins the chosen base address, the program tag, the latest version and ".zip" into both a
// download address and a package path under the given directory.
TEST(VersionRules, UpdatePlanAddressesAndPackage)
{
    st::TPWBaseConfig download;
    download.configName = " http://10.1.1.1/dl/ ";
    download.configValue2 = "https://dl.example.com/";
    download.configValue3 = "24.10.01.001";
    // With a 192.168 platform address the plan uses configName with its spaces trimmed. The
    // package path gains a separator even though the directory has no trailing slash.
    const auto inside = st::MakeUpdatePlan(download, "http://192.168.0.9:26350/", "24.06.27.347", "kavoAutoWeight", "/opt/st");
    EXPECT_TRUE(inside.newer);
    EXPECT_EQ(inside.address, "http://10.1.1.1/dl/kavoAutoWeight24.10.01.001.zip");
    EXPECT_EQ(inside.packageFile, "/opt/st/kavoAutoWeight24.10.01.001.zip");
    // With a public host name the plan uses configValue2 instead. A trailing slash on the
    // directory does not double the separator.
    const auto outside = st::MakeUpdatePlan(download, "https://office.example.com/", "24.06.27.347", "kavoAutoWeight", "/opt/st/");
    EXPECT_EQ(outside.address, "https://dl.example.com/kavoAutoWeight24.10.01.001.zip");
    EXPECT_EQ(outside.packageFile, "/opt/st/kavoAutoWeight24.10.01.001.zip");

    // An empty latest version falls back to the current one, so the plan is not newer.
    download.configValue3 = "";
    const auto same = st::MakeUpdatePlan(download, "http://192.168.0.9/", "24.06.27.347", "kavoAutoWeight", "/opt/st");
    EXPECT_EQ(same.latest, "24.06.27.347");
    EXPECT_FALSE(same.newer);

    // Here the text compare alone would say newer, since '9' sorts after '2'. The plan still
    // refuses it because the string is not plain, and leaves both address and path empty.
    download.configValue3 = "9/../../../etc/cron.d/x";
    const auto hostile = st::MakeUpdatePlan(download, "http://192.168.0.9/", "24.06.27.347", "kavoAutoWeight", "/opt/st");
    EXPECT_FALSE(hostile.newer);
    EXPECT_TRUE(hostile.address.isEmpty());
    EXPECT_TRUE(hostile.packageFile.isEmpty());
}

// When no update is pending, the status names the archive's mark and adds a gate description
// chosen from three flags.
TEST(VersionRules, StatusLineByArchiveFlags)
{
    st::UpdatePlan plan;
    st::TPWBaseLoadometer archive;
    archive.tMarkName() = u("采购");
    // The rows show which flag sets pick each description. With every flag empty, nothing follows
    // the mark name.
    struct Case {
        const char *wayDoor, *carLog, *logDoor, *expected;
    } cases[] = {
        {"1", "1", "0", " 已经是 最新版！ 采购 地磅 作为门禁且支持小车"},
        {"1", "0", "1", " 已经是 最新版！ 采购 地磅 只作为为货车门禁 - 限制地点"},
        {"0", "1", "0", " 已经是 最新版！ 采购 地磅 不作为门禁"},
        {"", "", "", " 已经是 最新版！ 采购"},
    };
    for (const Case &c : cases) {
        archive.enabledCarWayDoor() = c.wayDoor;
        archive.enabledCarLog() = c.carLog;
        archive.enabledCarLogDoor() = c.logDoor;
        EXPECT_EQ(st::VersionStatusText(plan, archive), u(c.expected));
    }
    // A newer plan replaces the whole text with the update notice and the prefixed latest version;
    // the archive flags no longer matter.
    plan.newer = true;
    plan.latest = "24.10.01.001";
    EXPECT_EQ(st::VersionStatusText(plan, archive), u(" 有新版可以更新！ v1.24.10.01.001"));
}

// The current month gets no box. The two months before it always get a box, enabled only if a
// folder exists. Older months get a box only if their folder exists, newest first, up to eight
// boxes in all.
TEST(VersionRules, MonthBoxesShowTwoMonthsThenOlderFoldersUpToEight)
{
    const QSet<QString> folders{"2025-02", "2024-12", "2024-11", "2024-06", "2024-01", "2023-12",
                                "2023-05", "2023-03", "2022-01", "2021-01"};
    // The callback tells MonthBoxes which month folders exist, so the rule can be tested without
    // touching the disk.
    const auto boxes = st::MonthBoxes(QDate(2025, 3, 5), [&](const QString &m) { return folders.contains(m); });
    // The two fixed months plus the six newest existing older folders make eight, so 2023-03,
    // 2022-01 and 2021-01 get no box.
    ASSERT_EQ(boxes.size(), 8);
    const char *months[] = {"2025-02", "2025-01", "2024-12", "2024-11", "2024-06", "2024-01", "2023-12", "2023-05"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(boxes[i].month, months[i]) << i;
        EXPECT_TRUE(boxes[i].visible) << i;
        // Only 2025-01, the second box, has no folder; every other box here stands for an existing
        // folder.
        EXPECT_EQ(boxes[i].enabled, i != 1) << i;
    }
    // Near a year end the two fixed months cross into the previous year. With no folders at all,
    // the third box is hidden.
    const auto empty = st::MonthBoxes(QDate(2025, 1, 20), [](const QString &) { return false; });
    EXPECT_EQ(empty[0].month, "2024-12");
    EXPECT_EQ(empty[1].month, "2024-11");
    EXPECT_FALSE(empty[2].visible);
}

// ---- Window ------------------------------------------------------------------------

class FakeProcesses : public st::ProcessTable {
public:
    // Stands in for the system process list; tests fill it directly.
    QList<st::ProcessInfo> running;
    bool canEnd = true;
    QList<st::ProcessInfo> list() override { return running; }
    // When canEnd is false, terminate reports failure and leaves the list as it was, like a
    // process that cannot be ended.
    bool terminate(qint64 pid) override
    {
        if (!canEnd)
            return false;
        running.removeIf([pid](const st::ProcessInfo &p) { return p.pid == pid; });
        return true;
    }
};

// Builds a context whose outside actions only record their arguments and return chosen answers, so
// each test can steer replies through the flag fields.
class VersionWindowTest : public ::testing::Test {
protected:
    VersionWindowTest()
    {
        // Fixing the clock makes the running time, the month boxes and today's image folder
        // predictable.
        clock.set(QDateTime(QDate(2025, 3, 5), QTime(10, 0)));
        // The clock and process table are installed as process-wide hooks; the destructor clears
        // them so no later test sees pointers to this fixture's destroyed members.
        st::setClock(&clock);
        st::setProcessTable(&processes);
        c.currentVersion = "24.06.27.347";
        c.programTag = "kavoAutoWeight";
        c.startTime = QDateTime(QDate(2025, 3, 4), QTime(9, 0));
        c.platformUrl = "http://192.168.1.5:26350/";
        c.download.configName = "http://192.168.1.5/dl/";
        c.archive.loadometerNo() = "DB01";
        // The context holds a pointer to the fixture's digest, so a successful password change
        // shows up directly in the digest field.
        c.operatePasswordDigest = &digest;
        c.askOperationPassword = [this] {
            ++passwordAsks;
            return passwordOk;
        };
        c.askConfirmPlain = [this](const QString &q) {
            questions << q;
            return confirmAnswer;
        };
        c.showMessage = [this](const QString &m) { messages << m; };
        // Writes fetchBody into whatever file the window names and always reports success, so the
        // window's own checks decide whether the download is kept.
        c.fetch = [this](const QString &address, const QString &file) {
            fetched << address;
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write(fetchBody);
            return true;
        };
        c.revealFile = [this](const QString &f) {
            revealed << f;
            return true;
        };
        c.openUrl = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        c.startProgram = [this](const QString &program, const QString &) {
            started << program;
            return true;
        };
        // Adds up requested pauses instead of sleeping, so tests can check the total delay.
        c.wait = [this](int ms) { waited += ms; };
        c.freeMegabytes = [] { return qint64(2048); };
    }
    ~VersionWindowTest() override
    {
        st::setProcessTable(nullptr);
        st::setClock(nullptr);
    }

    TempHome home;
    st::ManualClock clock;
    FakeProcesses processes;
    st::VersionContext c;
    QString digest = st::DoubleMd5("1234");
    bool passwordOk = true;
    bool confirmAnswer = false;
    int passwordAsks = 0;
    // The body starts with the four bytes that open a zip archive; tests that replace it check
    // what happens when the content is not one.
    QByteArray fetchBody = QByteArray("PK\x03\x04", 4) + "rest of a zip";
    QStringList questions, messages, fetched, revealed, started;
    QList<QUrl> opened;
    int waited = 0;
};

// With the clock at 2025-03-05 10:00 and a start at 2025-03-04 09:00, 25 hours have passed: one
// day, one hour, zero minutes.
TEST_F(VersionWindowTest, ShowsVersionRunningTimeAndFreeSpace)
{
    st::TFrmVersion w(c);
    w.show();
    EXPECT_EQ(w.windowTitle(), u("版本更新 - http://192.168.1.5:26350/"));
    EXPECT_EQ(child<QLineEdit>(w, "edt_version")->text(), "v1.24.06.27.347");
    EXPECT_EQ(child<QLineEdit>(w, "edt_runTime")->text(), u("2025-03-04 09:00 已运行时间= 1天 1小时 0分钟 "));
    EXPECT_EQ(child<QLabel>(w, "lbl_freeSpace")->text(), u("当前磁盘剩余空间为 2048MB "));
    EXPECT_EQ(child<QTabWidget>(w, "PageControl1")->currentIndex(), 0);
    EXPECT_TRUE(child<QLabel>(w, "lbl_status")->text().startsWith(u(" 已经是 最新版！ ")));

    // Without a newer version the download button only says so.
    QTest::mouseClick(child<QPushButton>(w, "BtnDownload"), Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{u(" 已经是 最新版！ ")});
    EXPECT_TRUE(fetched.isEmpty());
    // Escape closes the window with result code 0, the same code as the OK and Cancel buttons.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.resultCode(), 0);
}

// One click can download, ask, and then either show the package or end the program. A package
// already on disk is reused on later clicks.
TEST_F(VersionWindowTest, DownloadsOnceAsksAndHandsOver)
{
    c.download.configValue3 = "24.10.01.001";
    st::TFrmVersion w(c);
    w.show();
    EXPECT_EQ(child<QLabel>(w, "lbl_status")->text(), u(" 有新版可以更新！ v1.24.10.01.001"));
    EXPECT_EQ(child<QLineEdit>(w, "edt_downloadUrl")->text(), "http://192.168.1.5/dl/kavoAutoWeight24.10.01.001.zip");
    const QString package = home.path("kavoAutoWeight24.10.01.001.zip");

    QTest::mouseClick(child<QPushButton>(w, "BtnDownload"), Qt::LeftButton);
    EXPECT_EQ(fetched.size(), 1);
    EXPECT_TRUE(QFile::exists(package));
    // No ".part" file remains, so a download that passes its checks is left only under the final
    // package name.
    EXPECT_FALSE(QFile::exists(package + ".part"));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], u(" 是否立即关闭软件! 手动选择kavoAutoWeight24.10.01.001.zip 右键解压到当前文件夹！提示覆盖 选择确定！"));
    // Answering no to the question only shows the package and keeps the window open.
    EXPECT_EQ(revealed, QStringList{package}) << "no: the package is shown";
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.endProgram());

    // Yes, but the operation password is refused: the program goes on.
    confirmAnswer = true;
    passwordOk = false;
    // The question is answered yes, but the operation password is refused, so the window stays and
    // the program is not marked to end.
    QTest::mouseClick(child<QPushButton>(w, "BtnDownload"), Qt::LeftButton);
    EXPECT_EQ(fetched.size(), 1) << "a package already there is not fetched again";
    EXPECT_FALSE(w.endProgram());
    EXPECT_TRUE(w.isVisible());

    passwordOk = true;
    // With the password accepted the window closes and endProgram turns true. With no updater in
    // place, the package is shown for unpacking by hand.
    QTest::mouseClick(child<QPushButton>(w, "BtnDownload"), Qt::LeftButton);
    EXPECT_TRUE(w.endProgram());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(revealed.size(), 2) << "no updater: the package is shown for unpacking by hand";
    EXPECT_TRUE(started.isEmpty()) << "nothing downloaded is run";
}

TEST_F(VersionWindowTest, UpdaterGetsTheHandOff)
{
    c.download.configValue3 = "24.10.01.001";
    confirmAnswer = true;
    // Creating an executable file at UpdaterPath makes the window write a hand-off file next to it
    // instead of showing the package.
    ASSERT_TRUE(QDir().mkpath(home.path("bin")));
    QFile updater(st::UpdaterPath());
    ASSERT_TRUE(updater.open(QIODevice::WriteOnly));
    updater.write("#!/bin/sh\nexit 0\n");
    updater.close();
    updater.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    st::TFrmVersion w(c);
    w.show();
    QTest::mouseClick(child<QPushButton>(w, "BtnDownload"), Qt::LeftButton);
    EXPECT_TRUE(w.endProgram());
    // The hand-off file records the program name, the package and both versions so the updater can
    // replace the program after it ends.
    QFile handOff(home.path("bin/UpdateConfig.ini"));
    ASSERT_TRUE(handOff.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(handOff.readAll());
    for (const char *line : {"AutoUpdate=1", "ExeName=kavoAutoWeight.exe", "NewName=kavoAutoWeight24.10.01.001.zip",
                             "NewVersion=24.10.01.001", "OldVersion=24.06.27.347"})
        EXPECT_TRUE(text.contains(line)) << line << "\n" << text.toStdString();
}

TEST_F(VersionWindowTest, ABodyThatIsNoZipIsNotKept)
{
    c.download.configValue3 = "24.10.01.001";
    // A body that does not start like a zip archive is deleted, both under the final name and as a
    // part file, and no question is asked.
    fetchBody = "<html>login page</html>";
    st::TFrmVersion w(c);
    w.show();
    QTest::mouseClick(child<QPushButton>(w, "BtnDownload"), Qt::LeftButton);
    EXPECT_EQ(fetched.size(), 1);
    EXPECT_TRUE(QDir(home.path("")).entryList({"*.zip*"}).isEmpty());
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_FALSE(w.endProgram());
}

TEST_F(VersionWindowTest, OnlyPlainHttpAddressesAreFetched)
{
    c.download.configValue3 = "24.10.01.001";
    // A file: address is not fetched at all, even though the plan has a newer version.
    c.download.configName = "file:///etc/";
    st::TFrmVersion w(c);
    w.show();
    QTest::mouseClick(child<QPushButton>(w, "BtnDownload"), Qt::LeftButton);
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_TRUE(questions.isEmpty());
}

// The old password is checked against the stored double digest. The new one is typed, trimmed and
// sent as a single digest. Only after the save succeeds is the local double digest replaced.
TEST_F(VersionWindowTest, PasswordChange)
{
    QStringList saved;
    QString newTyped = " 4321 ";
    bool oldOk = true;
    bool saveOk = true;
    c.checkPassword = [&](const QString &caption, const QString &word, const QString &expected) {
        EXPECT_EQ(caption, u("输入旧密码"));
        EXPECT_EQ(word, u("旧操作密码"));
        EXPECT_EQ(expected, st::DoubleMd5("1234"));
        return oldOk;
    };
    c.askNewPassword = [&](const QString &caption, const QString &word, QString &typed) {
        EXPECT_EQ(caption, u("输入新的操作密码"));
        EXPECT_EQ(word, u("新密码"));
        typed = newTyped;
        return true;
    };
    c.savePassword = [&](const QString &d) {
        saved << d;
        return saveOk;
    };
    {
        st::TFrmVersion w(c);
        // A refused save leaves the stored digest unchanged and shows no message.
        saveOk = false;
        w.ChangePassword();
        EXPECT_EQ(saved, QStringList{st::Md5Hex("4321")});
        EXPECT_EQ(digest, st::DoubleMd5("1234")) << "refused by the back office: unchanged";
        EXPECT_TRUE(messages.isEmpty());

        saveOk = true;
        // A wrong old password stops the change before anything is saved.
        oldOk = false;
        w.ChangePassword();
        EXPECT_EQ(saved.size(), 1);

        oldOk = true;
        QTest::mouseClick(child<QPushButton>(w, "BtnPassword"), Qt::LeftButton);
        EXPECT_EQ(digest, st::DoubleMd5("4321"));
        EXPECT_EQ(messages, QStringList{u("修改操作密码成功！")});
    }
    // Without a loadometer number the change is refused with a message before any password is
    // asked.
    c.archive.loadometerNo() = "";
    st::TFrmVersion unregistered(c);
    unregistered.ChangePassword();
    EXPECT_EQ(messages.last(), u("未登录 或 连接服务器失败"));
}

// The restart only runs if the program file exists and the password is accepted. It ends the
// running copies, waits 3000 ms, then starts the program again.
TEST_F(VersionWindowTest, WeightServiceRestartAfterThePassword)
{
    st::TFrmVersion w(c);
    // No program file yet, so no password is asked.
    w.RestartWeightService();
    EXPECT_EQ(passwordAsks, 0) << "no program: nothing happens";

    QFile program(home.path("kavoComm.exe"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    processes.running = {{41, "kavoComm.exe", {}}};
    passwordOk = false;
    w.RestartWeightService();
    EXPECT_EQ(processes.running.size(), 1) << "refused password: nothing is ended";

    passwordOk = true;
    w.RestartWeightService();
    EXPECT_TRUE(processes.running.isEmpty());
    EXPECT_EQ(waited, 3000);
    EXPECT_EQ(started, QStringList{home.path("kavoComm.exe")});
    EXPECT_EQ(messages.last(), u("kavoComm.exe 服务重启成功！"));
    EXPECT_FALSE(child<QLabel>(w, "msgPanel")->isVisible());

    // If the running copy cannot be ended, the window reports it is still running and does not
    // start a second one.
    processes.running = {{42, "kavoComm.exe", {}}};
    processes.canEnd = false;
    w.RestartWeightService();
    EXPECT_EQ(messages.last(), u("kavoComm.exe 服务正在运行！"));
    EXPECT_EQ(started.size(), 1);
}

// Boxes on the second tab come from the Debug month folders. Deleting the checked months needs the
// password, and afterwards the boxes are rebuilt.
TEST_F(VersionWindowTest, OldMonthsAreDeletedAfterThePassword)
{
    // 2025-03 is the current month and gets no box, so it is never offered for deletion. The
    // carImage folder belongs to another group.
    for (const char *m : {"Log/Debug/2025-02", "Log/Debug/2024-10", "Log/Debug/2025-03", "Log/carImage/2025-02"})
        ASSERT_TRUE(QDir().mkpath(home.path(m)));
    st::TFrmVersion w(c);
    w.show();
    w.findChild<QTabWidget *>("PageControl1")->setCurrentIndex(1);
    QCheckBox *first = child<QCheckBox>(w, "ckbDebug1");
    QCheckBox *second = child<QCheckBox>(w, "ckbDebug2");
    QCheckBox *third = child<QCheckBox>(w, "ckbDebug3");
    EXPECT_EQ(first->text(), "2025-02");
    EXPECT_TRUE(first->isEnabled());
    EXPECT_EQ(second->text(), "2025-01");
    EXPECT_FALSE(second->isEnabled());
    // With the folders 2025-02, 2024-10 and 2025-03, the third box falls to 2024-10 and the fourth
    // is hidden.
    EXPECT_EQ(third->text(), "2024-10");
    EXPECT_TRUE(third->isVisible());
    EXPECT_FALSE(child<QCheckBox>(w, "ckbDebug4")->isVisible());

    QTest::keyClick(first, Qt::Key_Space);
    QTest::keyClick(third, Qt::Key_Space);
    ASSERT_TRUE(first->isChecked() && third->isChecked());
    passwordOk = false;
    // With the password refused, even checked months stay on disk.
    QTest::mouseClick(child<QPushButton>(w, "BtnClearDebug"), Qt::LeftButton);
    EXPECT_TRUE(QDir(home.path("Log/Debug/2025-02")).exists());

    passwordOk = true;
    QTest::mouseClick(child<QPushButton>(w, "BtnClearDebug"), Qt::LeftButton);
    EXPECT_FALSE(QDir(home.path("Log/Debug/2025-02")).exists());
    EXPECT_FALSE(QDir(home.path("Log/Debug/2024-10")).exists());
    EXPECT_TRUE(QDir(home.path("Log/Debug/2025-03")).exists());
    EXPECT_TRUE(QDir(home.path("Log/carImage/2025-02")).exists()) << "the other group is untouched";
    EXPECT_FALSE(first->isEnabled());
    // After deletion the boxes are rebuilt: 2025-02 stays as a fixed month but is disabled, and
    // 2024-10 no longer has a folder, so its box is hidden.
    EXPECT_FALSE(third->isVisible());
    EXPECT_FALSE(child<QLabel>(w, "msgPanel")->isVisible());
}

// Each closing button hides the window and leaves its own result code. The other buttons open
// local paths through openUrl.
TEST_F(VersionWindowTest, ButtonsThatCloseAndFoldersThatOpen)
{
    struct Case {
        const char *button;
        int code;
    } cases[] = {{"BtnSwitchUrl", 4}, {"BtnCameraConfig", 1}, {"BtnOk", 0}, {"BtnCancel", 0}};
    for (const Case &k : cases) {
        st::TFrmVersion w(c);
        w.show();
        QTest::mouseClick(child<QPushButton>(w, k.button), Qt::LeftButton);
        EXPECT_FALSE(w.isVisible()) << k.button;
        EXPECT_EQ(w.resultCode(), k.code) << k.button;
    }

    st::TFrmVersion w(c);
    w.show();
    // Today's image folder is created before it is opened, so opening works even before any image
    // is saved.
    QTest::mouseClick(child<QPushButton>(w, "BtnTodayImages"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(w, "BtnOpenFolder"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(w, "BtnHelp"), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(home.path("Log/carImage/2025-03/05")));
    EXPECT_TRUE(QDir(home.path("Log/carImage/2025-03/05")).exists());
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(home.paths().home()));
    EXPECT_EQ(opened[2], QUrl::fromLocalFile(home.path(u("无人地磅软件操作.doc"))));
    // Every opened address is a local file, so none of these buttons reaches the network.
    for (const QUrl &url : opened)
        EXPECT_TRUE(url.isLocalFile());
}

} // namespace
