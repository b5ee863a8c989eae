/*
 * Starts the Station with default settings at one of two loopback addresses and reads its memo
 * log. In the first test station-sim runs only its back office peer at that address. start waits
 * until port 26350 accepts connections before the Station starts, and the memo must then show the
 * loaded-configuration line with the device id. In the second test no sim is started, so nothing
 * listens at that address. The memo must show the failure line, and the process must still be
 * running half a second later.
 */
#include "ProcessSupport.h"
#include "support/StationHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Each test has its own address, so tests running side by side never meet.
const QString kWithBackOffice = QStringLiteral("127.0.0.37");
// No sim is ever started at this address, so the Station finds nothing listening there.
const QString kWithoutBackOffice = QStringLiteral("127.0.0.38");
// Given both to the sim and to the Station's settings; the expected success line in the memo ends
// with it.
const QString kDeviceId = QStringLiteral("9C1E5A80-2B7D-4E11-A0C3-5F00E2E20037");

class RegistrationE2E : public ::testing::Test {
protected:
    QTemporaryDir simHome, stationHome;
    std::unique_ptr<QProcess> sim, station;

    void writeSettings(const QString &address)
    {
        ASSERT_TRUE(WriteStationSettings(stationHome.path(), kDeviceId, address));
    }
    // In the test without a back office, sim stays null, and KillProcesses skips null pointers.
    void TearDown() override
    {
        KillProcesses({station.get(), sim.get()});
    }
    void startSim(const QString &address)
    {
        sim = std::make_unique<QProcess>();
        sim->setProcessChannelMode(QProcess::ForwardedChannels);
        sim->start(QStringLiteral(STATION_BIN_DIR "/station-sim"),
                   {"--home", simHome.path(), "--address", address, "--device-id", kDeviceId, "backoffice"});
        ASSERT_TRUE(sim->waitForStarted(5000));
        // The Station is started only after this wait, so its first attempt to register can
        // already reach the sim.
        ASSERT_TRUE(WaitForPort(address, 26350, 20000));
    }
    void startStation()
    {
        station = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("STATION_INSTANCE_NAME", QStringLiteral("zivozo-e2e-reg-%1").arg(QCoreApplication::applicationPid()));
        station->setProcessEnvironment(env);
        station->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        station->start(QStringLiteral(STATION_BIN_DIR "/station"), {"--home", stationHome.path()});
        ASSERT_TRUE(station->waitForStarted(5000));
    }
};

TEST_F(RegistrationE2E, StationRegistersWithTheDevelopmentBackOffice)
{
    writeSettings(kWithBackOffice);
    startSim(kWithBackOffice);
    startStation();
    // The success line must be followed directly by the device id, with nothing between them.
    const QString expected = QStringLiteral("加载配置完成 设备编号:1号地磅") + kDeviceId;
    EXPECT_TRUE(WaitFor([&] { return LogText(stationHome.path(), "*_memo_*.txt").contains(expected); }, 20000))
        << LogText(stationHome.path(), "*_memo_*.txt").toStdString();
}

TEST_F(RegistrationE2E, WithoutTheBackOfficeTheStationSaysSoAndKeepsRunning)
{
    writeSettings(kWithoutBackOffice);
    startStation();
    EXPECT_TRUE(WaitFor([&] { return LogText(stationHome.path(), "*_memo_*.txt").contains("未配置注册或加载失败(服务断开)"); }, 20000))
        << LogText(stationHome.path(), "*_memo_*.txt").toStdString();
    // The half-second pause gives an exit that follows the failure time to happen before the state
    // is checked.
    QThread::msleep(500);
    EXPECT_EQ(station->state(), QProcess::Running);
}

} // namespace
