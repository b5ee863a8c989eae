/*
 * Checks that the main window's lane panels follow the lane model built by LaneFixture's fakes,
 * and that the station-wide operator controls react to keys. LanePanelTest creates the station,
 * builds the window from it and then attaches the lanes. Tests change the model and emit changed
 * or curtainsChanged so the window redraws from it. OperatorControlsTest adds OperatorActions over
 * the same station and lanes, then shows and activates the window so focus-based key handling
 * works. Two standalone tests cover parsing the duty-employee answer and saving the duty dialog's
 * choice.
 */
#include "lanes/LaneFixture.h"

#include "backend/DeviceArchive.h"
#include "lanes/OperatorActions.h"
#include "screens/DutyEmployeeDialog.h"
#include "screens/MainWindow.h"
#include "station/Station.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The main window over lanes driven by fakes: the panels show the lane model.
class LanePanelTest : public LaneFixture {
protected:
    // The station has its own prompter, apart from the fixture's lane prompter, so station prompts
    // such as password requests can be checked separately.
    ScriptedPrompter stationPrompter;
    st::Station station{stationPrompter};
    std::unique_ptr<st::TFrmMain_publicWeight> window;

    LanePanelTest()
    {
        station.Create();
        window = std::make_unique<st::TFrmMain_publicWeight>(station);
        window->attachLanes(lanes);
    }
    // Looks a child up by objectName; it gives null when the name is missing or the type does not
    // match, which is why the first test asserts every button exists.
    template <typename T> T *child(const char *name) { return window->findChild<T *>(QLatin1String(name)); }
};

TEST_F(LanePanelTest, PanelsShowTheLaneModel)
{
    for (const char *name : {"BtnWeightA", "BtnWeightB", "BtnClearA", "BtnClearB", "BtnDownA", "BtnDownB",
                             "BtnPrintBDA", "BtnPrintBDB", "BtnCarInput", "BtnCarOutput", "BtnIdcardA", "BtnIdcardB",
                             "BtnOverWeightA", "BtnOverWeightB", "BtnInsideTempA", "BtnInsideTempB"})
        ASSERT_NE(child<QPushButton>(name), nullptr) << name;
    // The two captions differ only by a leading space, and the test pins both exactly.
    EXPECT_EQ(child<QPushButton>("BtnDownA")->text(), " 下磅");
    EXPECT_EQ(child<QPushButton>("BtnDownB")->text(), "下磅");

    // Lane A is admitted for its second weighing and then weighs 30.5. After changed, the panel
    // shows the plate, the weight with its unit and a trailing space, and the over-weight button
    // on A only.
    admit(A(), QStringLiteral("闽A12345"), st::LaneStatus::SecondWeighing);
    A().model().overWeightButton = true;
    weigh(0, QStringLiteral("30.5"));
    emit A().changed();
    EXPECT_EQ(child<QLineEdit>("edt_carNo_input")->text(), "闽A12345");
    EXPECT_EQ(child<QLabel>("lbl_inputPlate")->text(), "出厂过磅");
    EXPECT_EQ(child<QLabel>("StaticText_AutoGetWeight")->text(), "30.5 吨 ");
    EXPECT_FALSE(child<QPushButton>("BtnOverWeightA")->isHidden());
    EXPECT_TRUE(child<QPushButton>("BtnOverWeightB")->isHidden());
    EXPECT_TRUE(child<QLineEdit>("edt_carNo_output")->text().isEmpty());

    // No changed is emitted here, so ResetLane itself must lead the panel to empty again.
    A().ResetLane();
    EXPECT_TRUE(child<QLineEdit>("edt_carNo_input")->text().isEmpty());
    EXPECT_TRUE(child<QLabel>("lbl_inputPlate")->text().isEmpty());
    EXPECT_TRUE(child<QPushButton>("BtnOverWeightA")->isHidden());
}

TEST_F(LanePanelTest, CurtainButtonsShowCurrentAndLatchedStates)
{
    // Clicking BtnG2 sets curtains[1] both current and latched, and the button shows red. Clearing
    // current while the latch stays gives blue. BtnG1, never touched, stays black.
    child<QPushButton>("BtnG2")->click();
    EXPECT_EQ(child<QPushButton>("BtnG2")->property("curtain").toString(), "red");
    EXPECT_TRUE(lanes.curtains[1].current && lanes.curtains[1].latched);
    lanes.curtains[1].current = false;
    emit lanes.curtainsChanged();
    EXPECT_EQ(child<QPushButton>("BtnG2")->property("curtain").toString(), "blue");
    EXPECT_EQ(child<QPushButton>("BtnG1")->property("curtain").toString(), "black");
}

TEST_F(LanePanelTest, ButtonsActOnTheirOwnLane)
{
    admit(B(), QStringLiteral("闽B00001"));
    emit B().changed();
    // A true confirm answer lets the clear go through; the prompt is recorded with its "confirm:"
    // prefix.
    prompter.confirmAnswer = true;
    child<QPushButton>("BtnClearB")->click();
    EXPECT_FALSE(B().model().hasPlate());
    EXPECT_TRUE(prompter.asked.contains(QStringLiteral("confirm:未过磅B,确定清空车牌吗？")));
    EXPECT_FALSE(child<QPushButton>("BtnClearB")->isHidden()) << "the button is back after its action";
}

TEST_F(LanePanelTest, DeviceCheckDecidesWhatTheLanePanelsShow)
{
    // The window must be shown, since isVisible is false for every child of a hidden window and
    // the visibility checks would mean nothing.
    window->show();
    st::Lanes::Layout layout;
    layout.laneBVisible = false;
    layout.waybillA = true;
    layout.reprint = false;
    lanes.setLayout(layout);
    EXPECT_FALSE(child<QWidget>("PanelB")->isVisible()) << "nothing of Lane B is configured";
    EXPECT_TRUE(child<QLineEdit>("edt_externalCode_input")->isVisible());
    EXPECT_TRUE(child<QPushButton>("BtnExternalCodeA")->isVisible());
    EXPECT_FALSE(child<QLineEdit>("edt_idcard_input")->isVisible()) << "ID-card readers are off";
    EXPECT_FALSE(child<QPushButton>("BtnPrintBDA")->isVisible());
    layout.laneBVisible = true;
    layout.reprint = true;
    lanes.setLayout(layout);
    EXPECT_TRUE(child<QWidget>("PanelB")->isVisible());
    EXPECT_TRUE(child<QPushButton>("BtnPrintBDA")->isVisible());
}

} // namespace

namespace {

// The main window with the operator's station-wide controls attached.
class OperatorControlsTest : public LanePanelTest {
protected:
    // archive is declared before actions because members are built in declaration order and
    // actions keeps a reference to it.
    st::TPWBaseLoadometer archive;
    st::OperatorActions actions{station, lanes, archive};
    int refreshes = 0;

    OperatorControlsTest()
    {
        window->attachOperatorActions(actions);
        // Counts refresh clicks so the effect of Ctrl+F5 can be observed.
        QObject::connect(child<QPushButton>("BtnRefresh"), &QPushButton::clicked, [this] { ++refreshes; });
        window->show();
        window->activateWindow();
        // Showing and activating the window, then processing events, lets setFocus and hasFocus
        // behave as they do for an operator.
        QCoreApplication::processEvents();
    }
    void press(QWidget *target, int key, Qt::KeyboardModifiers modifiers, const QString &text = {})
    {
        // Focus goes to the target first, so the key arrives as if typed in that field.
        target->setFocus();
        QKeyEvent e(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &e);
    }
};

} // namespace

TEST_F(OperatorControlsTest, CtrlF5RefreshesAndOpensNoDialog)
{
    press(child<QLineEdit>("edt_carNo_input"), Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(stationPrompter.asked.filter(QStringLiteral("password:")).isEmpty())
        << "no settings entry, not even its password";
}

TEST_F(OperatorControlsTest, SettingsKeysWithATruckOnTheScaleOnlyAnnounce)
{
    admit(A(), QStringLiteral("闽A12345"));
    // A plate on lane A blocks the settings key: there is no prompt, a memo line is written, and
    // focus returns to the input plate field.
    press(child<QLineEdit>("edt_carNo_output"), Qt::Key_F2, Qt::ControlModifier);
    EXPECT_TRUE(stationPrompter.asked.isEmpty());
    EXPECT_TRUE(memoHas(QStringLiteral("地磅上有车牌号,不能改配置")));
    EXPECT_TRUE(child<QLineEdit>("edt_carNo_input")->hasFocus()) << "the focus is restored";
}

TEST_F(OperatorControlsTest, TheMessageLogEmptiesOnBackspaceOrDot)
{
    // Each key is tried after a fresh line, so each one must empty the log on its own.
    for (const auto &[key, text] : std::vector<std::pair<int, QString>>{
             {Qt::Key_Backspace, QString()}, {Qt::Key_Delete, QString()}, {Qt::Key_Period, QStringLiteral(".")}}) {
        station.messages().ShowMessageLine(QStringLiteral("车号:闽A12345 过磅成功!"));
        ASSERT_FALSE(station.messages().lines().isEmpty());
        press(window->findChild<QWidget *>(QStringLiteral("edt_memo")), key, Qt::NoModifier, text);
        EXPECT_TRUE(station.messages().lines().isEmpty()) << key;
    }
}

TEST_F(OperatorControlsTest, TheWeighingLayoutShowsItsButtons)
{
    // Setting configName to "1" on the two items, and enabling tare metering in the archive, is
    // read again by ApplyLayout, which shows the list, tare and password buttons.
    for (st::TPWBaseConfig &c : station.config().items())
        if (c.configNo == QLatin1String("queryWeightList") || c.configNo == QLatin1String("meterWeightPasswordButton"))
            c.configName = QStringLiteral("1");
    archive.enabledTareMetering() = QStringLiteral("1");
    actions.ApplyLayout();
    EXPECT_FALSE(child<QPushButton>("BtnList")->isHidden());
    EXPECT_EQ(child<QPushButton>("BtnList")->text(), " 过磅列表 ");
    EXPECT_FALSE(child<QPushButton>("BtnTareWeightA")->isHidden());
    EXPECT_FALSE(child<QPushButton>("BtnWeightPasswordA")->isHidden());
    EXPECT_FALSE(child<QPushButton>("BtnWeightPasswordB")->isHidden());
}

TEST(DutyEmployeeChoicesTest, OperatorsBecomeChoicesWithoutTheMeteringStaff)
{
    const struct {
        const char *name;
        const char *answer;
        QStringList expected;
    } cases[] = {
        {"two weighers, one of the metering staff left out",
         R"({"code":0,"data":{"list":[{"employeeNo":" E001 ","employeeName":"刘司磅"},)"
         R"({"employeeNo":"JL02","employeeName":"计量员"},{"employeeNo":"E003","employeeName":" 杨 "}]}})",
         {QStringLiteral("E001,刘司磅"), QStringLiteral("E003,杨")}},
        {"a refusal gives none", R"({"code":500,"msg":"token"})", {}},
        {"no list gives none", R"({"code":0,"data":"ok"})", {}},
        {"not JSON gives none", "<html>", {}},
    };
    // Traced: number and name are trimmed, the JL02 entry is left out, and a non-zero code, a data
    // that is not an object, or text that is not JSON all give an empty list.
    for (const auto &c : cases)
        EXPECT_EQ(st::DutyEmployeeChoices(QString::fromUtf8(c.answer)), c.expected) << c.name;
    // The split happens at the first comma only, and text without a comma gives an empty number
    // with the whole text as the name.
    EXPECT_EQ(st::SplitDutyChoice(QStringLiteral("E001,刘,司磅")), std::make_pair(QStringLiteral("E001"), QStringLiteral("刘,司磅")));
    EXPECT_EQ(st::SplitDutyChoice(QStringLiteral("刘司磅")), std::make_pair(QString(), QStringLiteral("刘司磅")));
}

TEST(DutyEmployeeDialogTest, TheChoiceIsSavedWithItsTime)
{
    TempHome home;
    // The manual clock fixes the time so the stored weightEmployeeTime is exact; setClock(nullptr)
    // unhooks it before the local clock goes away.
    st::ManualClock clock(QDateTime(QDate(2026, 12, 13), QTime(8, 30, 5)));
    st::setClock(&clock);
    st::StationSettings settings;
    settings.setValue(QStringLiteral("weightEmployeeNo"), QStringLiteral("E003"));
    settings.setValue(QStringLiteral("weightEmployeeName"), QStringLiteral("杨"));
    st::TFrmDutyEmployee dialog(settings, [] {
        return QStringLiteral(R"({"code":0,"data":{"list":[{"employeeNo":"E001","employeeName":"刘司磅"},)"
                              R"({"employeeNo":"E003","employeeName":"杨"}]}})");
    });
    // The stored E003 is the second entry of the answer, so index 1 starts checked.
    EXPECT_EQ(dialog.checkedChoice(), 1) << "the weigher on duty is selected";
    dialog.choose(0);
    EXPECT_TRUE(dialog.save());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(settings.value(QStringLiteral("weightEmployeeNo")), "E001");
    EXPECT_EQ(settings.value(QStringLiteral("weightEmployeeName")), "刘司磅");
    EXPECT_EQ(settings.value(QStringLiteral("weightEmployeeTime")), "2026-12-13 08:30:05");
    st::setClock(nullptr);
}
