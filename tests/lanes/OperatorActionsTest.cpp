/*
 * Tests the operator's keys and settings entry points. A table maps key and modifier combinations
 * to ordered action lists. A fixture drives OperatorActions over the lane fixture with a station,
 * a loadometer archive and dialogs that record what they open. It also counts restoreFocus
 * signals, collects reprint requests by lane and records each device check, so tests can assert
 * which dialogs opened, which passwords were asked, and which settings, timers and view flags
 * changed. Settings a dialog saves are verified by reading them back through a fresh
 * StationSettings.
 */
#include "LaneFixture.h"

#include "backend/DeviceArchive.h"
#include "lanes/OperatorActions.h"
#include "core/SettingsStore.h"
#include "station/Station.h"

using st::KeyAction;
using st::OperatorActions;

namespace {

using Actions = std::vector<KeyAction>;

// One row of the key table: a key, its modifiers, the update-weight flag, and the actions expected
// in their order.
struct KeyCase {
    const char *name;
    int key;
    Qt::KeyboardModifiers modifiers;
    // Passed as the third argument of KeyActionsFor; the rows with it true are labelled with an
    // update-weight setting of 0.
    bool updateWeightOff;
    Actions expected;
};

const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;

} // namespace

// Order within a row matters; for example, Ctrl+F1 must give system settings before reprint. The
// keypad modifier alone separates keypad 5 from main-row 5.
TEST(KeyActionsTest, KeysRunTheirRowsInTableOrder)
{
    const KeyCase cases[] = {
        {"F5 refreshes", Qt::Key_F5, Qt::NoModifier, true, {KeyAction::Refresh}},
        {"Ctrl+F5 only refreshes", Qt::Key_F5, kCtrl, true, {KeyAction::Refresh}},
        {"Ctrl+T only refreshes", Qt::Key_T, kCtrl, true, {KeyAction::Refresh}},
        {"T alone refreshes", Qt::Key_T, Qt::NoModifier, true, {KeyAction::Refresh}},
        {"F1 without Ctrl does nothing", Qt::Key_F1, Qt::NoModifier, true, {}},
        {"Ctrl+F1: system settings, then reprint", Qt::Key_F1, kCtrl, true,
         {KeyAction::SystemSettings, KeyAction::Reprint}},
        {"Ctrl+F2: system then back-office settings", Qt::Key_F2, kCtrl, true,
         {KeyAction::SystemSettings, KeyAction::BackOfficeSettings}},
        {"Ctrl+Q", Qt::Key_Q, kCtrl, true, {KeyAction::SystemSettings}},
        {"Ctrl+F8", Qt::Key_F8, kCtrl, true, {KeyAction::BackOfficeSettings}},
        {"Ctrl+W", Qt::Key_W, kCtrl, true, {KeyAction::BackOfficeSettings}},
        {"Ctrl+F3 with updateWeight 0", Qt::Key_F3, kCtrl, true, {KeyAction::ManualWeightButton}},
        {"Ctrl+E with updateWeight 1", Qt::Key_E, kCtrl, false, {}},
        {"Ctrl+keypad 5", Qt::Key_5, kCtrl | Qt::KeypadModifier, true, {KeyAction::ManualWeightButton}},
        {"Ctrl+5 of the main keys", Qt::Key_5, kCtrl, true, {}},
        {"Ctrl+F6: address", Qt::Key_F6, kCtrl, true, {KeyAction::BackOfficeAddress}},
        {"Ctrl+P: reprint", Qt::Key_P, kCtrl, true, {KeyAction::Reprint}},
    };
    // The case name is streamed so that a failing row can be identified.
    for (const KeyCase &c : cases)
        EXPECT_EQ(st::KeyActionsFor(c.key, c.modifiers, c.updateWeightOff), c.expected) << c.name;
}

namespace {

// Settings dialogs that record what was opened and answer as told.
class FakeDialogs : public st::SettingsDialogs {
public:
    // One tag per opened dialog; the system dialog records only the last path segment of its logo
    // URL.
    QStringList opened;
    // A single switch answers every dialog; when it is false, no dialog writes a setting.
    bool confirm = true;
    QString newAddress = QStringLiteral("http://10.0.0.9:26350/");
    bool systemSettings(st::StationSettings &s, const QString &logoUrl) override
    {
        // section(-1) keeps the text after the last slash, so a logo URL ending in /logo.jpg is
        // recorded as system:logo.jpg.
        opened << QStringLiteral("system:") + logoUrl.section(QLatin1Char('/'), -1);
        if (confirm)
            s.setValue(QStringLiteral("weightIPRate"), QStringLiteral("1500"));
        return confirm;
    }
    bool backOfficeSettings(st::StationSettings &) override
    {
        opened << QStringLiteral("backOffice");
        return confirm;
    }
    bool backOfficeAddress(const QString &current, bool loginTest, QString &address) override
    {
        opened << QStringLiteral("address:%1:%2").arg(current).arg(loginTest);
        // The new address is handed back even when the dialog is declined.
        address = newAddress;
        return confirm;
    }
    bool dutyEmployee(st::StationSettings &s) override
    {
        opened << QStringLiteral("duty");
        if (confirm)
            s.setValue(QStringLiteral("weightEmployeeName"), QStringLiteral("刘司磅"));
        return confirm;
    }
};

// Gives the actions these dialogs and hooks the station's device check, so tests see the start
// flag of each check.
class OperatorActionsTest : public LaneFixture {
protected:
    OperatorActionsTest()
    {
        // Password prompts are recorded with this digest, which is how tests recognise the operate
        // password being asked.
        station.operatePasswordDigest = QStringLiteral("op-digest");
        actions.setDialogs(&dialogs);
        QObject::connect(&actions, &OperatorActions::restoreFocus, [this] { ++focusRestored; });
        QObject::connect(&actions, &OperatorActions::reprintRequested, [this](int lane) { reprinted << lane; });
        station.hooks.checkDevices = [this](bool start) { checks << start; };
    }
    // Sets every config item whose number matches key, ignoring case; an unknown key changes
    // nothing.
    void setConfig(const QString &key, const QString &value)
    {
        for (st::TPWBaseConfig &c : station.config().items())
            if (c.configNo.compare(key, Qt::CaseInsensitive) == 0)
                c.configName = value;
    }

    st::Station station{prompter};
    st::TPWBaseLoadometer archive;
    // Declared after station and archive, which it is built from.
    OperatorActions actions{station, lanes, archive};
    FakeDialogs dialogs;
    int focusRestored = 0;
    QList<int> reprinted;
    QList<bool> checks;
};

} // namespace

// Modes 1 to 5 are refused on each lane while the padded plate is present, so ten refusals give
// ten focus restores and no prompt at all.
TEST_F(OperatorActionsTest, APlateOnEitherLaneKeepsEverySettingsDialogClosed)
{
    for (int lane : {0, 1}) {
        for (int mode = 1; mode <= 5; ++mode) {
            admit(lanes.lane(lane), QStringLiteral(" 粤A12345 "));
            EXPECT_FALSE(actions.EnterSettings(mode));
            // Clearing the plate before the next round means only one lane holds a plate at a
            // time.
            lanes.lane(lane).model().admittedPlate.clear();
        }
    }
    EXPECT_TRUE(dialogs.opened.isEmpty());
    EXPECT_TRUE(prompter.asked.isEmpty()) << "not even the password is asked";
    EXPECT_TRUE(memoHas(QStringLiteral("地磅上有车牌号,不能改配置")));
    EXPECT_EQ(focusRestored, 10);
}

// Even with operatePWD set to 0, a refused password ends the entry before any dialog opens, and
// focus is restored once.
TEST_F(OperatorActionsTest, ThePasswordIsAskedEvenWhenTheBackOfficeSwitchedItOff)
{
    setConfig(QStringLiteral("operatePWD"), QStringLiteral("0"));
    prompter.passwordAnswer = false;
    EXPECT_FALSE(actions.EnterSettings(OperatorActions::SystemSettings));
    EXPECT_EQ(prompter.asked, QStringList{QStringLiteral("password:op-digest")});
    EXPECT_TRUE(dialogs.opened.isEmpty());
    EXPECT_EQ(focusRestored, 1);
    // The duty-employee entry only ends on a refusal.
    EXPECT_FALSE(actions.EnterSettings(OperatorActions::DutyEmployee));
    EXPECT_EQ(focusRestored, 1);
}

TEST_F(OperatorActionsTest, SystemSettingsAreSavedDevicesCheckedAndTimersRearmed)
{
    st::StationSettings &s = station.settings();
    s.setValue(QStringLiteral("AutoWeight"), QStringLiteral("1"));
    s.setValue(QStringLiteral("aInterval"), QStringLiteral("3000"));
    s.setValue(QStringLiteral("bInterval"), QStringLiteral("4000"));
    // Lane B's panel is hidden and its input timer is running before entry, so the test can see
    // the rearm leave it stopped while still setting its interval.
    st::Lanes::Layout layout = lanes.layout();
    layout.laneBVisible = false;
    lanes.setLayout(layout);
    lanes.b().inputTimer.start();

    EXPECT_TRUE(actions.EnterSettings(OperatorActions::SystemSettings));
    EXPECT_EQ(dialogs.opened, QStringList{QStringLiteral("system:logo.jpg")});
    EXPECT_EQ(checks, QList<bool>{true}) << "the device check in start mode";
    EXPECT_EQ(station.timer(QStringLiteral("weightTimer")).timer.interval(), 1500) << "taken from the dialog";
    EXPECT_EQ(lanes.rasterTimer.interval(), 800);
    EXPECT_TRUE(lanes.a().inputTimer.isActive());
    EXPECT_EQ(lanes.a().inputTimer.interval(), 3000);
    EXPECT_EQ(lanes.a().likeTimer.interval(), 3000);
    EXPECT_FALSE(lanes.b().inputTimer.isActive()) << "Lane B's panel is hidden";
    EXPECT_EQ(lanes.b().inputTimer.interval(), 4000);

    // A fresh settings object reads the ini file back, showing the dialog's value reached storage
    // and not only memory.
    st::StationSettings reread;
    reread.TransferSettings(st::IniRead);
    EXPECT_EQ(reread.value(QStringLiteral("weightIPRate")), "1500") << "all settings saved";
}

TEST_F(OperatorActionsTest, ADeclinedDialogChangesNothing)
{
    dialogs.confirm = false;
    // Modes 1, 2, 4 and 5 are each declined; none may run the device check, show the duty employee
    // or change the back-office address.
    for (int mode : {1, 2, 4, 5})
        EXPECT_FALSE(actions.EnterSettings(mode)) << mode;
    EXPECT_TRUE(checks.isEmpty());
    EXPECT_FALSE(station.view().dutyEmployeeVisible);
    EXPECT_TRUE(station.settings().value(QStringLiteral("PW_PlatformUrl")) != dialogs.newAddress);
}

TEST_F(OperatorActionsTest, TheAddressDialogGetsTheCurrentAddressAndItsAnswerIsKept)
{
    station.settings().setValue(QStringLiteral("PW_PlatformUrl"), QStringLiteral("http://127.0.0.1:26350/"));
    EXPECT_TRUE(actions.EnterSettings(OperatorActions::BackOfficeAddress));
    // The dialog receives the stored address and a login-test flag of 1, and the address it
    // returns replaces PW_PlatformUrl.
    EXPECT_EQ(dialogs.opened, QStringList{QStringLiteral("address:http://127.0.0.1:26350/:1")});
    EXPECT_EQ(station.settings().value(QStringLiteral("PW_PlatformUrl")), dialogs.newAddress);
}

TEST_F(OperatorActionsTest, TheWeigherOnDutyIsShownAfterTheChoice)
{
    EXPECT_TRUE(actions.EnterSettings(OperatorActions::DutyEmployee));
    // The shown text is built from the name the dialog stored.
    EXPECT_TRUE(station.view().dutyEmployeeVisible);
    EXPECT_EQ(station.view().dutyEmployeeText, "值:刘司磅");
    st::StationSettings reread;
    reread.TransferSettings(st::IniRead);
    EXPECT_EQ(reread.value(QStringLiteral("weightEmployeeName")), "刘司磅");
}

// A show status of 1 refuses manual weight and leaves the button unforced; a status of 0 accepts
// it and forces Lane A's test button.
TEST_F(OperatorActionsTest, TheManualWeightButtonFollowsTheArchivesShowStatus)
{
    archive.showStatus() = QStringLiteral("1");
    EXPECT_FALSE(actions.EnterSettings(OperatorActions::ManualWeight));
    EXPECT_FALSE(station.view().testButtonAForced);
    archive.showStatus() = QStringLiteral("0");
    EXPECT_TRUE(actions.EnterSettings(OperatorActions::ManualWeight));
    EXPECT_TRUE(station.view().testButtonAForced);
}

// A reprint is requested for each lane that holds a plate, Lane A before Lane B.
TEST_F(OperatorActionsTest, CtrlPReprintsEachLaneThatHoldsAPlate)
{
    admit(B(), QStringLiteral("粤B00002"));
    EXPECT_TRUE(actions.HandleKey(Qt::Key_P, kCtrl));
    EXPECT_EQ(reprinted, QList<int>{1});
    admit(A(), QStringLiteral("粤A00001"));
    reprinted.clear();
    actions.HandleKey(Qt::Key_P, kCtrl);
    EXPECT_EQ(reprinted, (QList<int>{0, 1}));
}

// The config items and settings together decide the layout flags; ApplyLayout also clears Lane A's
// over-weight button and starts the raster and weight timers.
TEST_F(OperatorActionsTest, TheWeighingLayoutFollowsTheConfigurationAndStartsTheTimers)
{
    setConfig(QStringLiteral("queryWeightList"), QStringLiteral("1"));
    setConfig(QStringLiteral("meterWeightPasswordButton"), QStringLiteral("0"));
    station.settings().setValue(QStringLiteral("inputPrintOut"), QStringLiteral("0"));
    station.settings().setValue(QStringLiteral("outputPrintOut"), QStringLiteral("0"));
    station.settings().setValue(QStringLiteral("rasterIPRate"), QStringLiteral("900"));
    archive.enabledTareMetering() = QStringLiteral("1");
    A().model().overWeightButton = true;

    actions.ApplyLayout();
    const st::Lanes::Layout &l = lanes.layout();
    EXPECT_TRUE(l.listButton);
    EXPECT_FALSE(l.passwordWeighing);
    EXPECT_FALSE(l.reprint) << "both print switches are 0";
    EXPECT_TRUE(l.tareButton);
    EXPECT_FALSE(A().model().overWeightButton);
    EXPECT_TRUE(lanes.rasterTimer.isActive());
    EXPECT_EQ(lanes.rasterTimer.interval(), 900);
    EXPECT_TRUE(station.timer(QStringLiteral("weightTimer")).timer.isActive());
    // No weightIPRate is set in this test, and this is the weight-timer interval that results.
    EXPECT_EQ(station.timer(QStringLiteral("weightTimer")).timer.interval(), 700);
}
