/*
 * Tests st::Station over a temporary home directory, a scripted prompter, a fake registration back
 * office and a RecordingSpeechEngine installed globally for each test. Settings are written to the
 * settings file before a station is made, so Create and ReloadStation read them as a real start
 * would. Tests cover the settings file and machine code, the speech decision, timers set from
 * settings, registration and the remote config, the exit flow, password digests, device unit
 * order, registration retries, scrubbing of secrets from logs and TLS options for downloads.
 * Results are read from the station's view, memo, timers and log files and from the calls the
 * fakes record.
 */
#include "TempHome.h"
#include "support/Fakes.h"
#include "support/FileModes.h"

#include "core/Download.h"
#include "core/Ids.h"
#include "core/Log.h"
#include "core/IniFile.h"
#include "core/SettingsStore.h"
#include "devices/speech/RecordingSpeechEngine.h"
#include "station/Station.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // Yields an empty array when the file cannot be opened, which lets tests compare bytes before
    // and after.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class StationTest : public ::testing::Test {
protected:
    TempHome home;
    ScriptedPrompter prompter;
    FakeRegistration backOffice;
    st::RecordingSpeechEngine speech;

    void SetUp() override
    {
        // Speech is unavailable by default so stations start silent; a test that wants speech
        // clears this field before make().
        speech.unavailable = QStringLiteral("no speech attached");
        st::setSpeechEngine(&speech);
    }
    // The engine is a fixture member, so the global pointer is cleared before the member is
    // destroyed.
    void TearDown() override { st::setSpeechEngine(nullptr); }

    std::unique_ptr<st::Station> make(bool withBackOffice = true)
    {
        // withBackOffice defaults to true, so each station made here gets the fake registration
        // unless a test passes false.
        auto s = std::make_unique<st::Station>(prompter);
        if (withBackOffice)
            s->setRegistration(&backOffice);
        return s;
    }
    void setStored(const QString &section, const QString &key, const QString &value)
    {
        QString v = value;
        // Writes straight to the settings file through IniWrite, ahead of any station reading it.
        st::IniAccess(section, key, v, st::IniWrite);
    }
    // Every log file whose name begins with `prefix`, joined.
    QString logText(const QString &prefix) const
    {
        QString text;
        // Walks the log directory and all its subdirectories for .txt files; an empty prefix
        // matches every file.
        QDirIterator it(home.paths().log(), {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (QFileInfo(path).fileName().startsWith(prefix) && f.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(f.readAll());
        }
        return text;
    }
    bool memoHas(st::Station &s, const QString &text)
    {
        for (const QString &l : s.messages().lines())
            if (l.endsWith(text))
                return true;
        return false;
    }
};

TEST_F(StationTest, FirstStartWritesEveryDefaultAndAMachineCode)
{
    auto s = make();
    s->Create();
    const QString code = s->settings().value("MachineCode");
    // The machine code must match the 8-4-4-4-12 hex group pattern.
    EXPECT_TRUE(QRegularExpression("^[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}$").match(code).hasMatch())
        << code.toStdString();

    st::IniFile f;
    ASSERT_TRUE(f.load(home.paths().settingsFile()));
    for (const auto &d : st::StationSettingDefs())
        EXPECT_TRUE(f.hasKey(d.section, d.key)) << d.key.toStdString();
    EXPECT_EQ(f.value("KavoMachine", "MachineCode"), code);

    // A restart reads everything back and leaves the file as it was.
    const QByteArray before = fileBytes(home.paths().settingsFile());
    auto again = make();
    again->Create();
    EXPECT_EQ(again->settings().value("MachineCode"), code);
    EXPECT_EQ(fileBytes(home.paths().settingsFile()), before);
    EXPECT_TRUE(memoHas(*again, "kavoAutoWeight 开始启动24.06.27.347"));
    // The fixture leaves speech unavailable, so the start is memoed as failed.
    EXPECT_TRUE(memoHas(*again, "启动失败 语音播报提醒")) << "no speech attached";
}

TEST_F(StationTest, UnreadableSettingsFileIsReportedAndLeftAsItWas)
{
    // Storing one value creates the file without a machine code, so an unreadable file is the only
    // thing that stops Create from writing one.
    setStored("FrmMain_publicWeight", "weightIP", "10.0.0.9"); // no machine code yet: start would write one
    const QString path = home.paths().settingsFile();
    const QByteArray before = fileBytes(path);
    // Empty permissions make the file unreadable for the owner as well.
    ASSERT_TRUE(QFile::setPermissions(path, {}));
    auto s = make();
    {
        FileModesBind modesBind;
        s->Create();
    }
    // Read permission is restored before comparing bytes, otherwise fileBytes would return an
    // empty array.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    EXPECT_EQ(fileBytes(path), before);
    // The stored value is not seen, so the station runs on the default, which is empty.
    EXPECT_EQ(s->settings().value("weightIP"), "") << "runs on the defaults";
    EXPECT_TRUE(memoHas(*s, s->settings().readError()));
    EXPECT_TRUE(s->settings().readError().startsWith("设置文件无法读取,按默认设置运行"));
}

TEST_F(StationTest, BlankMachineCodeInMemoryIsKeptAndWrittenBack)
{
    st::StationSettings settings;
    settings.setValue("MachineCode", "   ");
    settings.setValue("weightIP", "10.0.0.9");
    // A whitespace-only code counts as present: it is not replaced, yet the call still returns
    // true and writes every setting back.
    EXPECT_TRUE(st::Station::EnsureMachineCode(settings));
    EXPECT_EQ(settings.value("MachineCode"), "   ");
    st::StationSettings back;
    back.TransferSettings(st::IniRead);
    EXPECT_EQ(back.value("weightIP"), "10.0.0.9") << "all settings written";

    settings.setValue("MachineCode", "ABC");
    // A non-blank code makes EnsureMachineCode return false.
    EXPECT_FALSE(st::Station::EnsureMachineCode(settings));
}

TEST_F(StationTest, SpeechDecidesOnceAtStart)
{
    speech.unavailable.clear();
    auto s = make();
    s->Create();
    // The station voice is created once at Create and lives until Destroy releases it.
    EXPECT_TRUE(s->speechOn);
    EXPECT_EQ(speech.spokenTexts(), QStringList{"正在启动过磅服务请稍等"});
    EXPECT_TRUE(memoHas(*s, "成功启动 语音播报提醒"));
    EXPECT_EQ(speech.voicesAlive(), 1) << "the station voice stays for the run";
    s->Destroy();
    EXPECT_EQ(speech.voicesAlive(), 0);
}

TEST_F(StationTest, ReloadTurnsIdCardReadersOffAndStartsTimersFromSettings)
{
    setStored("FrmMain_publicWeight", "Idcard_aEnabled", "1");
    setStored("FrmMain_publicWeight", "AutoWeight", "0");
    setStored("FrmMain_publicWeight", "weightIPRate", "1500");
    setStored("FrmMain_publicWeight", "rasterIPRate", "300");
    setStored("FrmMain_publicWeight", "aInterval", "abc");
    auto s = make();
    s->Create();
    // Create takes the stored reader switch; ReloadStation then turns the in-memory flag off while
    // the stored flag stays set.
    EXPECT_TRUE(s->idcardAEnabled);
    s->ReloadStation();
    EXPECT_FALSE(s->idcardAEnabled);
    EXPECT_TRUE(s->settings().flag("Idcard_aEnabled")) << "stored setting untouched";

    EXPECT_EQ(s->timer("weightTimer").timer.interval(), 1500);
    // The stored 300 does not survive: the raster timer ends up at 800.
    EXPECT_EQ(s->timer("rasterTimer").timer.interval(), 800);
    EXPECT_EQ(s->timer("inputTimer").timer.interval(), 10000);
    EXPECT_TRUE(s->timer("weightTimer").timer.isActive());
    EXPECT_TRUE(s->timer("cameraTimer").timer.isActive());
    // The input timer stays stopped because no reader is on and AutoWeight is off.
    EXPECT_FALSE(s->timer("inputTimer").timer.isActive()) << "no reader and no timed weighing";

    // A running timer is left as it is by the next reload.
    s->settings().setValue("weightIPRate", "2000");
    // Turning AutoWeight on is enough for the next reload to start the input and output timers.
    s->settings().setFlag("AutoWeight", true);
    s->ReloadStation();
    EXPECT_EQ(s->timer("weightTimer").timer.interval(), 1500);
    EXPECT_TRUE(s->timer("inputTimer").timer.isActive());
    EXPECT_TRUE(s->timer("outputTimer").timer.isActive());

    int ticks = 0;
    s->timer("weightTimer").handler = [&] { ++ticks; };
    // tick runs whatever handler is set on the named timer.
    s->tick("weightTimer");
    EXPECT_EQ(ticks, 1);
}

TEST_F(StationTest, WithoutLoginPasswordNothingIsAskedOfTheBackOffice)
{
    auto s = make();
    int layouts = 0;
    s->hooks.applyLayout = [&] { ++layouts; };
    s->Create();
    s->ReloadStation();
    EXPECT_TRUE(backOffice.calls.isEmpty());
    // Even without a back office exchange, the layout hook runs once on reload.
    EXPECT_EQ(layouts, 1);
    EXPECT_TRUE(memoHas(*s, "未配置注册或加载失败(服务断开)连接被拒绝"));
}

TEST_F(StationTest, RegisteredStationShowsItsNameAndAppliesRemoteValues)
{
    setStored("KavoLoginUser", "PW_LoginPwd", st::Md5Hex("pw"));
    setStored("FrmMain_publicWeight", "loadometerNameAlias", "北门");
    setStored("FrmMain_publicWeight", "weightEmployeeName", "张三");
    backOffice.no = "01";
    backOffice.name = "一号磅";
    backOffice.parity = "0.05";
    backOffice.reprint = "feedc0de";
    // The config callback fills three items: one that turns the test buttons on, one that shows
    // the duty employee and the unit text.
    backOffice.fillConfig = [](st::MeterConfig &c) {
        c.find("updateWeight")->configName = "1";
        c.find("dutyEmployee")->configName = "1";
        c.find("unitWeight")->configName = "吨";
    };
    auto s = make();
    s->Create();
    s->ReloadStation();
    // The back office sees a reset first, then the archive request carrying this station's machine
    // code.
    EXPECT_EQ(backOffice.calls.first(), "reset");
    EXPECT_EQ(backOffice.calls.at(1), "archive:" + s->settings().value("MachineCode"));
    EXPECT_TRUE(backOffice.calls.contains("secondary"));
    // The caption joins the back office name with the locally stored alias in brackets.
    EXPECT_EQ(s->view().machineCaption, "设备: 一号磅(北门)");
    EXPECT_EQ(s->weightTolerance, "0.05");
    EXPECT_EQ(s->operatePasswordDigest, "feedc0de");
    EXPECT_TRUE(s->view().testButtonsVisible);
    EXPECT_FALSE(s->view().lightTestVisible);
    EXPECT_TRUE(s->view().dutyEmployeeVisible);
    EXPECT_EQ(s->view().dutyEmployeeText, "值:张三");
    EXPECT_EQ(s->weightUnit, "吨");
    EXPECT_FALSE(s->view().waitPanelVisible);
    EXPECT_TRUE(memoHas(*s, "加载配置完成 设备编号:一号磅" + s->settings().value("MachineCode")));
}

TEST_F(StationTest, UnregisteredStationSaysWhyAndKeepsDefaults)
{
    setStored("KavoLoginUser", "PW_LoginPwd", st::Md5Hex("pw"));
    // With the archive refused, the config is never requested and every remote value keeps its
    // default.
    backOffice.archiveOk = false;
    backOffice.message = "设备未注册";
    auto s = make();
    s->Create();
    const QString initialDigest = s->operatePasswordDigest;
    s->LoadAuthorisationAndConfig();
    EXPECT_FALSE(backOffice.calls.contains("config"));
    EXPECT_EQ(s->view().machineCaption, "设备: ");
    EXPECT_EQ(s->weightTolerance, "0.02");
    EXPECT_EQ(s->operatePasswordDigest, initialDigest);
    // The digest kept is the built-in default made by double MD5.
    EXPECT_EQ(s->operatePasswordDigest, st::DoubleMd5("123456"));
}

struct CloseCase {
    const char *what;
    const char *operatePwd;
    bool passwordOk;
    const char *laneAStatus;
    bool confirm;
    bool closes;
    // Counts the prompter's questions: the password, then the confirmation when a lane is
    // unfinished.
    int questions; // prompts shown
    // Defaults to an empty status, so most rows leave lane B idle.
    const char *laneBStatus = "";
};

class CloseTest : public StationTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, ExitButton)
{
    const CloseCase &c = GetParam();
    auto s = make();
    s->Create();
    s->config().find("operatePWD")->configName = c.operatePwd;
    prompter.passwordAnswer = c.passwordOk;
    prompter.confirmAnswer = c.confirm;
    s->lane(0).status = c.laneAStatus;
    s->lane(1).status = c.laneBStatus;
    s->lane(0).plate = "京A12345";
    s->lane(1).plate = "京B12345";
    EXPECT_EQ(s->CloseRequested(), c.closes) << c.what;
    EXPECT_EQ(s->closeAllowed(), c.closes) << c.what;
    EXPECT_EQ(prompter.asked.size(), c.questions) << c.what << ": " << prompter.asked.join("|").toStdString();
    // The confirm question is reached when the password is accepted or when none is configured
    // ("0"); a declined close then clears both lanes.
    const bool declined = c.passwordOk || QString(c.operatePwd) == "0";
    if (declined && !c.closes) {
        EXPECT_TRUE(s->lane(0).plate.isEmpty()) << "declining clears both lanes";
        EXPECT_TRUE(s->lane(1).plate.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseTest, ::testing::Values(
    CloseCase{"idle lane", "1", true, "", false, true, 1},
    CloseCase{"finished weighing", "1", true, "已完成", false, true, 1},
    CloseCase{"wrong password", "1", false, "", true, false, 1},
    CloseCase{"unfinished, confirmed", "1", true, "进厂过磅", true, true, 2},
    CloseCase{"unfinished, declined", "1", true, "进厂过磅", false, false, 2},
    CloseCase{"unfinished on Lane B, declined", "1", true, "已完成", false, false, 2, "出厂过磅"},
    CloseCase{"both lanes finished", "1", true, "已完成", false, true, 1, "已完成"},
    CloseCase{"no password configured", "0", false, "", false, true, 0}));

TEST_F(StationTest, BusinessPasswordDigestFollowsTheRemoteItem)
{
    struct Case {
        const char *business, *v2, *v3, *v4, *tMark;
        QString expected;
    };
    const QString given = "given";
    // With businessPWD on ("1"), the back office mark picks configValue2, 3 or 4 for marks 1, 2
    // and 3; when the picked value is empty, or the item is off, the given digest is used. For
    // example the mark "2" with p2/p3/p4 gives DoubleMd5("p3"), and the mark "3" with only p3 set
    // falls back to given.
    const QList<Case> cases = {
        {"0", "x", "y", "z", "3", given},
        {"1", "", "", "", "3", given},
        {"1", "p2", "", "", "1", st::DoubleMd5("p2")},
        {"1", "p2", "p3", "p4", "3", st::DoubleMd5("p4")},
        {"1", "p2", "p3", "p4", "2", st::DoubleMd5("p3")},
        {"1", "", "p3", "", "3", given},
    };
    for (const Case &c : cases) {
        // A fresh station for each case keeps one case's config item edits out of the next.
        auto s = make();
        backOffice.mark = c.tMark;
        auto *item = s->config().find("businessPWD");
        item->configName = c.business;
        item->configValue2 = c.v2;
        item->configValue3 = c.v3;
        item->configValue4 = c.v4;
        prompter.asked.clear();
        s->AskBusinessPassword(given);
        EXPECT_EQ(prompter.asked, QStringList{"password:" + c.expected})
            << c.business << "/" << c.v2 << "/" << c.v3 << "/" << c.v4 << " tMark " << c.tMark;
    }
}

TEST_F(StationTest, DeviceUnitsStartAndReleaseInTheirOrderDespiteFailures)
{
    QStringList journal;
    using K = st::DeviceUnitKind;
    // The last argument is true only for cameras and boards; the test name shows these are the
    // failing units, and their start and release are still recorded.
    JournalUnit cameras(K::Cameras, "cameras", journal, true), serial(K::SerialPorts, "serial", journal),
        cards(K::IdCardReaders, "cards", journal), boards(K::Boards, "boards", journal, true),
        scanners(K::Scanners, "scanners", journal), plc(K::Plc, "plc", journal),
        defaults(K::StationDefaults, "defaults", journal);
    {
        auto s = make();
        // Units are added in a scrambled order, so the journal shows the order the station imposes
        // and not the order they were added.
        for (st::DeviceUnit *u : {static_cast<st::DeviceUnit *>(&scanners), static_cast<st::DeviceUnit *>(&plc),
                                  static_cast<st::DeviceUnit *>(&boards), static_cast<st::DeviceUnit *>(&cards),
                                  static_cast<st::DeviceUnit *>(&serial), static_cast<st::DeviceUnit *>(&cameras),
                                  static_cast<st::DeviceUnit *>(&defaults)})
            s->addDeviceUnit(u);
        s->Create();
        s->ReloadStation();
        // Units start in kind order, with plc first and scanners last.
        EXPECT_EQ(journal, QStringList({"start plc", "start defaults", "start cameras", "start serial", "start cards",
                                        "start boards", "start scanners"}));
        journal.clear();
        s->Destroy();
        for (const auto *t : s->timers())
            EXPECT_FALSE(t->timer.isActive()) << t->name.toStdString();
    }
    // This is checked after the station leaves scope, so its destruction must not release anything
    // a second time. The defaults unit is never released.
    EXPECT_EQ(journal, QStringList({"release plc", "release cards", "release serial", "release boards",
                                    "release scanners", "release cameras"}))
        << "released once, in order";
}

TEST_F(StationTest, RefreshOfAnUnregisteredStationReconnects)
{
    auto s = make();
    s->Create();
    s->Refresh();
    // An unregistered station shows a message before it reconnects.
    EXPECT_EQ(prompter.asked, QStringList{"message:地磅后台未能连接！点击确定后重新连接"});
    EXPECT_TRUE(memoHas(*s, "重新加载配置"));
}

// The weighbridge number, not the display name, says whether the back office
// knows this station.
TEST_F(StationTest, RegistrationIsDecidedByTheWeighbridgeNumber)
{
    struct Case {
        const char *no, *name;
        bool registered;
    };
    // A blank or whitespace-only number means unregistered even when a name is present; a number
    // with an empty name counts as registered.
    const Case cases[] = {{"01", "", true}, {"", "一号磅", false}, {" ", "一号磅", false}, {"02", "二号磅", true}};
    setStored("KavoLoginUser", "PW_LoginPwd", st::Md5Hex("pw"));
    for (const Case &c : cases) {
        backOffice.no = c.no;
        backOffice.name = c.name;
        // The calls are cleared for each case so that the config check sees only this station's
        // load.
        backOffice.calls.clear();
        auto s = make();
        s->Create();
        s->LoadAuthorisationAndConfig();
        EXPECT_EQ(s->registered(), c.registered) << c.no << "/" << c.name;
        EXPECT_EQ(backOffice.calls.contains("config"), c.registered) << c.no << "/" << c.name;
        EXPECT_EQ(s->view().waitPanelText.startsWith("未配置 或 服务中断"), !c.registered) << c.no << "/" << c.name;
    }
}

// An error raised inside a reload step stays inside: the reload goes on, the
// waiting panel closes and the error is where the operator and the logs
// expect it.
TEST_F(StationTest, ErrorsOfReloadStepsNeverEscape)
{
    setStored("KavoLoginUser", "PW_LoginPwd", st::Md5Hex("pw"));
    backOffice.no = "01";
    // The archive request and the device check both throw, giving one failure inside the back
    // office load and one inside the device step.
    backOffice.onArchive = [] { throw std::runtime_error("连接中断"); };
    auto s = make();
    s->hooks.checkDevices = [](bool) { throw std::runtime_error("串口打不开"); };
    int layouts = 0;
    s->hooks.applyLayout = [&] { ++layouts; };
    s->Create();
    EXPECT_NO_THROW(s->ReloadStation());
    EXPECT_FALSE(s->view().waitPanelVisible);
    EXPECT_EQ(layouts, 1) << "the layout is applied after a failed load";
    EXPECT_TRUE(s->timer("weightTimer").timer.isActive()) << "the reload went on to the timers";
    EXPECT_TRUE(memoHas(*s, "刷新设备错误!串口打不开"));
    // The error is written to the memo with "!" and to the error log without it.
    EXPECT_TRUE(logText("ErrorLog_").contains("刷新设备错误串口打不开"));
    // The archive failure is logged under the category named in the prefix rather than raised.
    EXPECT_TRUE(logText("kavoPublicWeight_refreshUserInfo").contains("连接中断"));

    // Calling the load and Show on their own must also swallow the archive error and leave the
    // wait panel closed.
    EXPECT_NO_THROW(s->LoadAuthorisationAndConfig());
    EXPECT_NO_THROW(s->Show());
    EXPECT_FALSE(s->view().waitPanelVisible);
}

TEST_F(StationTest, ReloadSetsTheLikeTimersIntervalAndLeavesThemRunning)
{
    setStored("FrmMain_publicWeight", "aInterval", "7000");
    setStored("FrmMain_publicWeight", "bInterval", "8000");
    auto s = make();
    s->Create();
    s->ReloadStation();
    // The like timers take their intervals from aInterval and bInterval but are not started by the
    // reload.
    EXPECT_EQ(s->timer("inputLikeTimer").timer.interval(), 7000);
    EXPECT_EQ(s->timer("outputLikeTimer").timer.interval(), 8000);
    EXPECT_FALSE(s->timer("inputLikeTimer").timer.isActive());

    // A lane re-admitting a recognised plate keeps its timer through a reload.
    s->timer("inputLikeTimer").timer.start(3000);
    s->timer("outputLikeTimer").timer.start(4000);
    s->ReloadStation();
    EXPECT_TRUE(s->timer("inputLikeTimer").timer.isActive());
    EXPECT_TRUE(s->timer("outputLikeTimer").timer.isActive());
    // The running timer keeps its own 3000 ms instead of the stored 7000.
    EXPECT_EQ(s->timer("inputLikeTimer").timer.interval(), 3000);
}

class RegistrationRetryTest : public StationTest {
protected:
    std::unique_ptr<st::Station> s;

    // A station whose back office was away at start.
    void startUnregistered(const char *retrySeconds = nullptr)
    {
        setStored("KavoLoginUser", "PW_LoginPwd", st::Md5Hex("pw"));
        if (retrySeconds)
            setStored("FrmMain_publicWeight", "registrationRetrySeconds", retrySeconds);
        backOffice.no = "01";
        backOffice.name = "一号磅";
        backOffice.archiveOk = false;
        s = make();
        s->Create();
        s->ReloadStation();
        // The archive is refused, so the reload leaves the station unregistered with the retry
        // timer armed.
        ASSERT_FALSE(s->registered());
    }
    // Counts archive requests; the reload in startUnregistered already made one.
    int archiveLoads() const { return int(backOffice.calls.filter("archive:").size()); }
    QTimer &retryTimer() { return s->timer("registrationTimer").timer; }
};

TEST_F(RegistrationRetryTest, UnregisteredStationRegistersOnItsOwnOnceTheBackOfficeAnswers)
{
    startUnregistered();
    EXPECT_TRUE(retryTimer().isActive());
    // With no stored retry setting, the interval is 60 s.
    EXPECT_EQ(retryTimer().interval(), 60000);

    s->tick("registrationTimer"); // still away
    EXPECT_EQ(archiveLoads(), 2);
    EXPECT_TRUE(retryTimer().isActive());

    backOffice.archiveOk = true;
    s->tick("registrationTimer");
    EXPECT_EQ(archiveLoads(), 3);
    EXPECT_TRUE(s->registered());
    EXPECT_TRUE(backOffice.calls.contains("config"));
    // Once registered, the timer is stopped rather than left running.
    EXPECT_FALSE(retryTimer().isActive()) << "registered: no more attempts";
    EXPECT_TRUE(memoHas(*s, "加载配置完成 设备编号:一号磅" + s->settings().value("MachineCode")));
}

TEST_F(RegistrationRetryTest, NeverWhileALaneIsBusy)
{
    startUnregistered();
    backOffice.archiveOk = true;
    // A plate on lane B, then an unfinished status on lane A, each make the tick skip its attempt.
    s->lane(1).plate = "苏A12345";
    s->tick("registrationTimer");
    s->lane(1).plate.clear();
    s->lane(0).status = "进厂过磅";
    s->tick("registrationTimer");
    s->lane(0).status.clear();
    int asked = 0;
    // With status and plate clear, the hook alone reports lane 1 busy, so the third tick must skip
    // as well.
    s->hooks.laneBusy = [&](int lane) {
        ++asked;
        return lane == 1;
    };
    s->tick("registrationTimer");
    EXPECT_GT(asked, 0) << "the lanes' own busy state decides";
    // None of the three ticks loaded the archive, so the count still holds only the reload's
    // request.
    EXPECT_EQ(archiveLoads(), 1) << "only the reload asked";
    EXPECT_TRUE(retryTimer().isActive());

    s->hooks.laneBusy = [](int) { return false; };
    s->tick("registrationTimer");
    EXPECT_TRUE(s->registered());
}

TEST_F(RegistrationRetryTest, ATickDuringTheLoadDoesNotStartAnother)
{
    startUnregistered();
    int nested = 0;
    // The first archive request ticks the timer from inside the load; a second load must not start
    // while the first is running.
    backOffice.onArchive = [&] {
        if (nested++ == 0)
            s->tick("registrationTimer"); // the request's pump ran the timer
    };
    s->tick("registrationTimer");
    // Two loads: the reload's and the outer tick's, with the nested tick skipped.
    EXPECT_EQ(archiveLoads(), 2);
}

TEST_F(RegistrationRetryTest, ZeroKeepsTheRefreshButtonTheOnlyWay)
{
    // A stored "0" leaves the retry timer stopped, so only Refresh can register the station.
    startUnregistered("0");
    EXPECT_FALSE(retryTimer().isActive());
}

TEST_F(RegistrationRetryTest, HugeIntervalIsBoundedToADay)
{
    // 2000000000 seconds is capped at 86400000 ms, one day.
    startUnregistered("2000000000");
    EXPECT_TRUE(retryTimer().isActive());
    EXPECT_EQ(retryTimer().interval(), 24 * 3600 * 1000);
}

TEST_F(RegistrationRetryTest, StationWithoutLoginPasswordHasNothingToRetry)
{
    auto bare = make();
    bare->Create();
    bare->ReloadStation();
    // Without a login password the reload never reaches the back office, so nothing is retried.
    EXPECT_FALSE(bare->timer("registrationTimer").timer.isActive());
}

TEST_F(RegistrationRetryTest, StopsWithTheStation)
{
    startUnregistered();
    s->Destroy();
    // Destroy stops the retry timer along with the others.
    EXPECT_FALSE(retryTimer().isActive());
}

// Secrets of the settings never reach a log, even when a peer echoes them.
TEST_F(StationTest, OwnSecretsAreScrubbedFromEveryLog)
{
    setStored("FrmMain_publicWeight", "aLeftPwd", "cam-Secret-7");
    setStored("KavoLoginUser", "PW_LoginPwd", st::Md5Hex("pw"));
    auto s = make();
    s->Create();
    // Both stored secrets are logged through two different paths: the camera password inside an
    // error text and the login digest inside a category line.
    st::Log::LogError(QStringLiteral("相机应答 密码cam-Secret-7错误"));
    st::Log::LogCategory(QStringLiteral("echo ") + st::Md5Hex("pw"), QStringLiteral("kavoAny"));
    const QString all = logText("");
    EXPECT_FALSE(all.contains("cam-Secret-7"));
    EXPECT_FALSE(all.contains(st::Md5Hex("pw")));
    // The secret is replaced by three asterisks and the text around it is kept.
    EXPECT_TRUE(all.contains("密码***错误"));
}

TEST_F(StationTest, TlsSettingsReachTheDownloadsToo)
{
    setStored("KavoLoginUser", "PW_TlsCaFile", "/etc/station/site-ca.pem");
    setStored("KavoLoginUser", "PW_TlsInsecure", "1");
    auto s = make();
    s->Create();
    const st::TlsOptions tls = st::DownloadTls();
    // The global TLS options are reset before the assertions, so a failing check cannot carry
    // these options into later tests.
    st::SetDownloadTls({});
    EXPECT_EQ(tls.caFile, "/etc/station/site-ca.pem");
    // A stored "1" maps to allowInsecure.
    EXPECT_TRUE(tls.allowInsecure);
}

} // namespace
