/*
 * Drives the main window over lanes built on fakes, first as a plain weighing post and then, after
 * attach(), as a gate post with the factory lists and the manual access buttons. The fixture
 * scripts the back office so that any plate lookup finds neither a waybill nor a whitelisted
 * vehicle. Every gate run therefore ends in a refusal message, which the tests read from the memo.
 * Tests that skip attach() see the weighing layout.
 */
#include "lanes/LaneFixture.h"

#include "lanes/Gate.h"
#include "screens/FactoryVehicleLists.h"
#include "screens/MainWindow.h"
#include "station/Station.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

#include <nlohmann/json.hpp>

namespace {

// S turns UTF-8 literals into QString, and Answer serialises a json body as the text of a scripted
// reply.
QString S(const char *utf8) { return QString::fromUtf8(utf8); }
QString Answer(const nlohmann::json &j) { return QString::fromStdString(j.dump()); }

// A driver prompt that counts how often it is asked and always refuses.
class NoDriverWindow : public st::GateDialogs {
public:
    int asked = 0;
    bool askDriver(st::AccessDriverEntry &) override
    {
        ++asked;
        return false;
    }
};

// The main form over lanes on fakes, as the station shows a gate post.
class GatePostWindowTest : public LaneFixture {
protected:
    ScriptedPrompter stationPrompter;
    st::Station station{stationPrompter};
    std::unique_ptr<st::TFrmMain_publicWeight> window;
    std::optional<st::Gates> gates;
    NoDriverWindow driverWindow;

    // Both lookups are scripted to fail, the waybill lookup with code 100 and the whitelist lookup
    // with code 1, so a recognised or typed plate finds nothing.
    GatePostWindowTest()
    {
        station.Create();
        window = std::make_unique<st::TFrmMain_publicWeight>(station);
        window->attachLanes(lanes);
        auto &a = backOffice.office.archive;
        a.loadometerNo() = QStringLiteral("D01");
        a.enabledCarWay() = QStringLiteral("1");
        a.enabledCarLog() = QStringLiteral("1");
        settings.setValue(QStringLiteral("aLeftEnabled"), QStringLiteral("2"));
        settings.setValue(QStringLiteral("bRightEnabled"), QStringLiteral("3"));
        backOffice.on(QStringLiteral("getMeterWeightByCarNo"), {Answer({{"code", 100}, {"msg", "无运单"}})});
        backOffice.on(QStringLiteral("getMeterAccessLogByCanNoArrive"), {Answer({{"code", 1}, {"msg", "无白名单"}})});
    }
    // Builds the gates from the three lanes and the shared environment, then hands them and a list
    // environment to the window. The gates live in the fixture because attachGatePost receives a
    // reference to them.
    void attach()
    {
        st::FactoryListEnvironment listEnv;
        listEnv.api = [this] { return backOffice.context(); };
        listEnv.settings = &settings;
        gates.emplace(lanes.a(), lanes.b(), lanes.out(), env);
        window->attachGatePost(*gates, std::move(listEnv), &driverWindow);
    }
    template <typename T> T *child(const char *name) { return window->findChild<T *>(QLatin1String(name)); }
    // Counts the back office requests whose path ends with the suffix.
    int requestsEndingWith(const char *suffix) const
    {
        int n = 0;
        for (const QString &p : backOffice.paths())
            n += p.endsWith(QLatin1String(suffix));
        return n;
    }
};

} // namespace

TEST_F(GatePostWindowTest, WeighingVariantShowsNoGateParts)
{
    // Without attach there is no list panel and no visitor button, and the manual access button
    // exists but is hidden.
    EXPECT_EQ(child<QWidget>("RzPanel_ListTop"), nullptr);
    EXPECT_EQ(child<QWidget>("BtnVisitorBooking"), nullptr);
    ASSERT_NE(child<QPushButton>("BtnAccessLogA"), nullptr);
    EXPECT_TRUE(child<QPushButton>("BtnAccessLogA")->isHidden());
    EXPECT_EQ(window->factoryLists(), nullptr);
}

TEST_F(GatePostWindowTest, GateLayoutBringsTheListsAndTheManualButtons)
{
    attach();
    auto *lists = child<st::FactoryVehicleLists>("RzPanel_ListTop");
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(lists, window->factoryLists());
    EXPECT_TRUE(lists->gateMode());
    EXPECT_NE(child<QWidget>("RzPageControl1"), nullptr);
    for (const char *name : {"BtnAccessLogA", "BtnAccessLogB"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(child<QPushButton>(name), nullptr);
        EXPECT_FALSE(child<QPushButton>(name)->isHidden());
        EXPECT_TRUE(child<QPushButton>(name)->isEnabled());
    }
    // Attaching again changes nothing.
    window->attachGatePost(*gates, {}, &driverWindow);
    EXPECT_EQ(window->findChildren<st::FactoryVehicleLists *>().size(), 1);
}

// Every manual button of a gate runs that gate's processing: without a
// recognised plate it says so instead of weighing.
TEST_F(GatePostWindowTest, LaneButtonsRunTheManualGateProcessing)
{
    attach();
    for (const char *name : {"BtnWeightA", "BtnAccessLogA", "BtnWeightB", "BtnAccessLogB"}) {
        SCOPED_TRACE(name);
        messages.Clear();
        // click(): quick mouse clicks in a row would read as double clicks.
        child<QPushButton>(name)->click();
        EXPECT_TRUE(memoHas(S("没有车牌号,无法进厂")));
    }
    // Every run is refused before a driver is needed, so the driver prompt is never asked.
    EXPECT_EQ(driverWindow.asked, 0);
}

TEST_F(GatePostWindowTest, WithoutGatesTheWeighButtonWeighs)
{
    // Without attach the button does not run the gate processing, so the no-plate message never
    // appears.
    QTest::mouseClick(child<QPushButton>("BtnWeightA"), Qt::LeftButton);
    EXPECT_FALSE(memoHas(S("没有车牌号,无法进厂")));
}

// Enter in the recognised-plate field: the plate goes through the gate's
// checks again.
TEST_F(GatePostWindowTest, EnterInTheRecognisedPlateRunsTheGateAgain)
{
    attach();
    // The plate is set as recognised on lane A's left camera, and changed is emitted so the window
    // copies it into edt_inputPlate.
    A().model().recognised.plate = S("粤A12345");
    A().model().recognised.currentCamera = A().cameraNumber(st::Side::Left);
    emit A().changed();
    auto *field = child<QLineEdit>("edt_inputPlate");
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->text(), S("粤A12345"));
    QTest::keyClick(field, Qt::Key_Return);
    // Enter sends exactly one waybill lookup for the plate, and the scripted failure ends in the
    // not-found message.
    EXPECT_EQ(requestsEndingWith("getMeterWeightByCarNo"), 1);
    EXPECT_TRUE(memoHas(S("粤A12345 找不到对应的货车运单（含车辆白名单），请人工核对车牌号！")));
}
