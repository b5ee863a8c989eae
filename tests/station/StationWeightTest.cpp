/*
 * Drives a whole st::Station against a simulated weight service on loopback, ticking its
 * "weightTimer" and checking each lane's shown weights and stability flag. SetUp starts the
 * service and writes the weight settings through st::IniAccess, so each Station has to be built
 * after it. Each test sets the simulated sources first, then calls Create and ReloadStation, and
 * only then ticks the timer. A recording speech engine is installed for each test and removed
 * again in TearDown.
 */
#include "TempHome.h"
#include "support/Fakes.h"

#include "WeightServiceSim.h"
#include "devices/DeviceTestSupport.h"
#include "core/SettingsStore.h"
#include "devices/weightservice/WeightService.h"
#include "devices/speech/RecordingSpeechEngine.h"
#include "station/Station.h"

#include <gtest/gtest.h>

namespace {

// The station reading the simulated weight service on its real port.
class StationWeightTest : public ::testing::Test {
protected:
    TempHome home;
    ScriptedPrompter prompter;
    sim::WeightServiceSim service;
    st::RecordingSpeechEngine silent;
    QString address;

    // The engine is a fixture member that dies with the fixture, so the global pointer is cleared
    // here and no later test can reach it.
    void TearDown() override { st::setSpeechEngine(nullptr); }
    void SetUp() override
    {
        // Every speech call in these tests meets this engine rather than a real one.
        silent.unavailable = QStringLiteral("no speech attached");
        st::setSpeechEngine(&silent);
        // An address of this process's own: tests run side by side on the fixed port.
        ASSERT_TRUE(StartOnLoopback(service, sim::WeightServiceSim::kDefaultPort));
        address = service.address();
        // Both lanes are enabled, with captions that match the source names the tests give to the
        // simulated service.
        for (const auto &[key, value] : {std::pair{"weightIP", address}, std::pair{"aEnabled", QStringLiteral("1")},
                                         std::pair{"aCaption", QStringLiteral("comm")},
                                         std::pair{"bEnabled", QStringLiteral("1")},
                                         std::pair{"bCaption", QStringLiteral("comm2")}}) {
            // Elements of an initializer_list are const, so the value is copied into a modifiable
            // local before it is passed on.
            QString v = value;
            st::IniAccess("FrmMain_publicWeight", key, v, st::IniWrite);
        }
    }
};

TEST_F(StationWeightTest, LanesShowTheirSourcesAndBecomeStable)
{
    service.setSource("comm", "35780", true);
    service.setSource("comm2", "18460", false);
    st::Station station(prompter);
    station.Create();
    station.ReloadStation();
    // Stability is expected only on the third tick: ticks 1 and 2 must still report unsteady, even
    // though the source says it is stable.
    for (int tick = 1; tick <= 3; ++tick) {
        station.tick("weightTimer");
        EXPECT_EQ(station.lane(0).stable, tick == 3) << "tick " << tick;
    }
    // The source value 35780 is expected as "35.78" in slots 0 and 2 under the default unit.
    EXPECT_EQ(station.lane(0).weights[0], "35.78");
    EXPECT_EQ(station.lane(0).weights[2], "35.78");
    EXPECT_EQ(station.lane(1).weights[0], "18.46");
    // The second source was set with its stable flag false, so its lane never becomes stable,
    // however many ticks pass.
    EXPECT_FALSE(station.lane(1).stable) << "the indicator says unsteady";
    EXPECT_TRUE(station.timer("weightTimer").timer.isActive()) << "re-enabled after each request";

    // The back office's unit applies at the next registration.
    station.config().find("unitWeight")->configName = "Kg";
    // Both the config entry and the weight reader's unit change; the next tick must then show the
    // raw 35780.
    station.weights().SetUnit("Kg");
    station.tick("weightTimer");
    EXPECT_EQ(station.lane(0).weights[0], "35780");
}

TEST_F(StationWeightTest, ServiceGoneLeavesNoStaleWeight)
{
    service.setSource("comm", "35780", true);
    st::Station station(prompter);
    station.Create();
    station.ReloadStation();
    for (int tick = 0; tick < 3; ++tick)
        station.tick("weightTimer");
    ASSERT_TRUE(station.lane(0).stable);
    service.stop();
    station.tick("weightTimer");
    // One tick after the service stops, the stable 35.78 must give way to "0.001" and stability
    // must clear, rather than the last reading staying on the lane.
    EXPECT_EQ(station.lane(0).weights[0], "0.001");
    EXPECT_FALSE(station.lane(0).stable);
}

// The capacity comes from the station's settings: a reading beyond it never
// reaches the lane as a weight.
TEST_F(StationWeightTest, ReadingBeyondTheSetCapacityIsNoWeight)
{
    QString capacity = QStringLiteral("50000");
    st::IniAccess("FrmMain_publicWeight", "weightMaxKg", capacity, st::IniWrite);
    // Capacity 50000 is set above: 60000 exceeds it, and 1e308 checks that an enormous value is
    // refused too, although both sources report stable.
    service.setSource("comm", "60000", true);
    service.setSource("comm2", "1e308", true);
    st::Station station(prompter);
    station.Create();
    station.ReloadStation();
    for (int tick = 0; tick < 3; ++tick)
        station.tick("weightTimer");
    for (int lane = 0; lane < 2; ++lane) {
        EXPECT_EQ(station.lane(lane).weights[0], "0.001") << lane;
        EXPECT_FALSE(station.lane(lane).stable) << lane;
    }
}

} // namespace
