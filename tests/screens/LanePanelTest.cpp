#include "lanes/LaneFixture.h"

#include "screens/MainWindow.h"
#include "station/Station.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The main window over lanes driven by fakes: the panels show the lane model.
class LanePanelTest : public LaneFixture {
protected:
    ScriptedPrompter stationPrompter;
    st::Station station{stationPrompter};
    std::unique_ptr<st::TFrmMain_publicWeight> window;

    LanePanelTest()
    {
        station.Create();
        window = std::make_unique<st::TFrmMain_publicWeight>(station);
        window->attachLanes(lanes);
    }
    template <typename T> T *child(const char *name) { return window->findChild<T *>(QLatin1String(name)); }
};

TEST_F(LanePanelTest, PanelsShowTheLaneModel)
{
    for (const char *name : {"BtnWeightA", "BtnWeightB", "BtnClearA", "BtnClearB", "BtnDownA", "BtnDownB",
                             "BtnPrintBDA", "BtnPrintBDB", "BtnCarInput", "BtnCarOutput", "BtnIdcardA", "BtnIdcardB",
                             "BtnOverWeightA", "BtnOverWeightB", "BtnInsideTempA", "BtnInsideTempB"})
        ASSERT_NE(child<QPushButton>(name), nullptr) << name;
    EXPECT_EQ(child<QPushButton>("BtnDownA")->text(), " 下磅");
    EXPECT_EQ(child<QPushButton>("BtnDownB")->text(), "下磅");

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

    A().ResetLane();
    EXPECT_TRUE(child<QLineEdit>("edt_carNo_input")->text().isEmpty());
    EXPECT_TRUE(child<QLabel>("lbl_inputPlate")->text().isEmpty());
    EXPECT_TRUE(child<QPushButton>("BtnOverWeightA")->isHidden());
}

TEST_F(LanePanelTest, CurtainButtonsShowCurrentAndLatchedStates)
{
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
    prompter.confirmAnswer = true;
    child<QPushButton>("BtnClearB")->click();
    EXPECT_FALSE(B().model().hasPlate());
    EXPECT_TRUE(prompter.asked.contains(QStringLiteral("confirm:未过磅B,确定清空车牌吗？")));
    EXPECT_FALSE(child<QPushButton>("BtnClearB")->isHidden()) << "the button is back after its action";
}

TEST_F(LanePanelTest, DeviceCheckDecidesWhatTheLanePanelsShow)
{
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
