/*
 * Runs the lane readers against a simulated network scanner and a simulated serial device, and
 * checks the texts they log, the codes they pass to lane A and when they open, drop and reopen
 * links. The LaneAReaders fixture starts the scanner simulator, points both lane-A scanners at it
 * and enables waybill scanning with only the left address set. It injects a plate callback and a
 * waybill sink, so each test sets or clears `plate` to say whether a truck waits. Tests must call
 * SetupLaneA or ArmScanners before any link exists, and they poll the Qt event loop with Spin
 * because links and codes arrive asynchronously.
 */
#include "ScannerSimulator.h"
#include "SerialDeviceSimulator.h"
#include "TempHome.h"
#include "core/MessageLog.h"
#include "core/StationSettings.h"
#include "devices/DeviceTestSupport.h"
#include "devices/scanner/KavoScanners.h"
#include "devices/serial/KavoSerialPort.h"
#include "station/LaneReaders.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using sim::ScannerSimulator;
using st::LaneReaders;
using st::ScannerMessage;
using st::TKavoScanner;

namespace {

// Pumps the event loop in slices of up to 20 ms with a 2 ms sleep between them, until `done` holds
// or `ms` milliseconds have passed. With the default 3000 ms, a condition that never holds costs
// about three seconds before the test fails.
bool Spin(const std::function<bool()> &done, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    // Checks once more after the loop, so a condition that became true during the last slice still
    // counts as met.
    return done();
}

// An always-false condition turns Spin into a plain wait of `ms` milliseconds that keeps
// delivering events. Tests use it to show that no further line or code turns up late.
void Settle(int ms = 100)
{
    Spin([] { return false; }, ms);
}

class LaneAReaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes gtest skip the test body. The streamed text adds the
        // simulator's own reason to the failure.
        ASSERT_TRUE(StartOnLoopback(scannerSim, 8849)) << scannerSim.error().toStdString();
        scanners.CreateAll();
        for (TKavoScanner *s : {scanners.laneALeft(), scanners.laneARight()}) {
            // The override is set only when the simulator could not get 8849. Otherwise the
            // scanners already reach it without one.
            if (scannerSim.port() != 8849)
                s->setPortOverride(scannerSim.port());
            s->setConnectTimeoutMs(1000);
        }
        // Only the left address is set here, so the right scanner has nowhere to connect unless a
        // test sets kRightIpKey.
        settings.setValue(LaneReaders::kEnabledKey, QStringLiteral("1"));
        settings.setValue(LaneReaders::kLeftIpKey, scannerSim.address());
        // The readers ask this callback for lane A's plate. An empty string stands for an empty
        // lane, which the readers treat as "no truck".
        readers.laneAPlate = [this] { return plate; };
        readers.scanWaybillA = [this](const QString &code) { scanned << code; };
    }

    TKavoScanner &left() { return *scanners.laneALeft(); }
    TKavoScanner &right() { return *scanners.laneARight(); }
    bool leftLinked()
    {
        // Both sides must agree: the scanner reports its barcode link up, and the simulator has
        // exactly one client. A second client would mean a stray duplicate link.
        return Spin([&] { return left().barcodeStatus() && scannerSim.clients() == 1; });
    }
    QStringList lines() const
    {
        // Prepending reverses the log's order, so index 0 is the oldest line. `mid` strips as many
        // characters as the pattern string has, 15, which matches a real stamp because every field
        // in the pattern has a fixed width.
        QStringList out;
        // the log shows the newest first, each after a time stamp
        for (const QString &l : messages.lines())
            out.prepend(l.mid(QStringLiteral("yy-MM-dd HH:mm ").size()));
        return out;
    }
    QString leftText(const char *tail) const
    {
        // Builds the full expected log text: the left-scanner prefix, then the simulator's
        // address, then the message tail.
        return LaneReaders::kLeftPrefix + scannerSim.address() + QString::fromUtf8(tail);
    }

    TempHome home;
    ScannerSimulator scannerSim;
    st::StationSettings settings;
    st::MessageLog messages;
    st::KavoScanners scanners;
    // Declared after settings, messages and scanners, so C++ constructs it after them and destroys
    // it before them. It can therefore hold references to all three for its whole life.
    LaneReaders readers{settings, messages, scanners};
    QString plate;
    QStringList scanned;
};

TEST_F(LaneAReaders, ScannedCodesReachTheLaneInOrder)
{
    plate = QStringLiteral("闽A12345");
    // With a plate present, start mode both configures the left scanner and opens its link. That
    // produces two log lines, the configuration text and then the link text.
    readers.SetupLaneA(LaneReaders::kModeStart);
    ASSERT_TRUE(left().connected());
    ASSERT_TRUE(leftLinked());
    ASSERT_TRUE(Spin([&] { return lines().size() == 2; }));
    EXPECT_EQ(lines(), (QStringList{leftText("配置成功！"), leftText("连接成功！请扫码")}));

    const QStringList codes = {QStringLiteral("YD20220316-105044"), QStringLiteral("运单号：闽A12345-甲"),
                               QStringLiteral("WB0003")};
    for (const QString &c : codes) {
        scannerSim.sendCode(c);
        // Each code must reach the sink before the next one is sent, so the count after code i is
        // i + 1. The first code, for example, must leave `scanned` at size 1. This checks the
        // order one code at a time.
        ASSERT_TRUE(Spin([&] { return scanned.size() == codes.indexOf(c) + 1; })) << c.toStdString();
    }
    // Two codes the scanner put into one packet arrive as one text.
    scannerSim.sendCodesInOnePacket({QStringLiteral("WB0004"), QStringLiteral("WB0005")});
    // Both codes count as a single delivery, so four entries in total, not five.
    ASSERT_TRUE(Spin([&] { return scanned.size() == 4; }));
    Settle();
    // The readers do not split a packet: the two codes arrive joined as "WB0004WB0005".
    EXPECT_EQ(scanned, QStringList(codes) << QStringLiteral("WB0004WB0005"));
    // The scanner stream log records each received message tagged with its source number, here
    // 301.
    EXPECT_TRUE(StreamLog(LaneReaders::kScannerStream).contains(QStringLiteral("扫码器消息接受-301")));
}

struct LinkCase {
    const char *name;
    // True keeps the plate set while the link drops. False empties the lane first.
    bool plateWhileDown;
};

class LaneALinkTexts : public LaneAReaders, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LaneALinkTexts, LinkLossIsShownOnlyWhileATruckWaits)
{
    plate = QStringLiteral("闽A12345");
    readers.SetupLaneA(LaneReaders::kModeStart);
    ASSERT_TRUE(leftLinked());
    ASSERT_TRUE(Spin([&] { return lines().size() == 2; }));
    // The plate is cleared only after both link lines have been logged. This way the case differs
    // only in whether a truck waits at the moment the link is lost.
    if (!GetParam().plateWhileDown)
        plate.clear();
    scannerSim.dropLinks();
    ASSERT_TRUE(Spin([&] { return !left().barcodeStatus(); }));
    Settle();
    const QStringList expected =
        GetParam().plateWhileDown
            ? QStringList{leftText("配置成功！"), leftText("连接成功！请扫码"), leftText("连接断开！请恢复后扫码 或 人工输入")}
            : QStringList{leftText("配置成功！"), leftText("连接成功！请扫码")};
    EXPECT_EQ(lines(), expected);
    // The error count rises to 1 in both cases. Only the logged text depends on the plate.
    EXPECT_EQ(left().barcodeError(), 1);
    EXPECT_TRUE(scanned.isEmpty());
}

// The third argument names each instance after its case, so results read
// LaneA/LaneALinkTexts.X/TruckWaiting and X/LaneEmpty.
INSTANTIATE_TEST_SUITE_P(LaneA, LaneALinkTexts,
                         ::testing::Values(LinkCase{"TruckWaiting", true}, LinkCase{"LaneEmpty", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LaneAReaders, WithoutATruckTheScannerIsConfiguredButNotListening)
{
    readers.SetupLaneA(LaneReaders::kModeStart);
    EXPECT_TRUE(left().connected());
    // Without a plate, start mode configures the scanner but opens no socket, so only the
    // configuration line is logged.
    EXPECT_FALSE(left().socketActive());
    Settle();
    EXPECT_EQ(lines(), QStringList{leftText("配置成功！")});

    // Admission opens the link.
    plate = QStringLiteral("闽A12345");
    // Once a plate is present, ArmScanners opens the link that start mode held back.
    readers.ArmScanners();
    ASSERT_TRUE(leftLinked());
    ASSERT_TRUE(Spin([&] { return lines().size() == 2; }));
    EXPECT_EQ(lines().last(), leftText("连接成功！请扫码"));
}

TEST_F(LaneAReaders, SameAddressTwiceConnectsOnlyTheLeftScanner)
{
    // Both addresses now name the same device. The readers connect only the left scanner to it and
    // never log a right-device line.
    settings.setValue(LaneReaders::kRightIpKey, scannerSim.address());
    plate = QStringLiteral("闽A12345");
    readers.SetupLaneA(LaneReaders::kModeStart);
    ASSERT_TRUE(leftLinked());
    Settle();
    EXPECT_TRUE(left().connected());
    EXPECT_FALSE(right().connected());
    // The count covers every connection the simulator accepted, including the configuration probe,
    // not just the live link.
    EXPECT_EQ(scannerSim.connections(), 2) << "the left scanner's probe and its link";
    for (const QString &l : lines())
        EXPECT_FALSE(l.contains(QStringLiteral("右设备"))) << l.toStdString();

    // Periodic set-up and restart leave the right one alone as well.
    scannerSim.dropLinks();
    ASSERT_TRUE(Spin([&] { return !left().barcodeStatus(); }));
    // A periodic set-up with its second argument true brings back the left link and still leaves
    // the right scanner unconnected.
    readers.SetupLaneA(LaneReaders::kModePeriodic, true);
    ASSERT_TRUE(leftLinked());
    EXPECT_FALSE(right().connected());
}

TEST_F(LaneAReaders, UnreachableScannerFailsAndIsTriedAgainPeriodically)
{
    plate = QStringLiteral("闽A12345");
    // While the simulator refuses connections, start mode cannot configure the scanner. It logs
    // only the failure line and leaves `connected()` false.
    scannerSim.setRefusing(true);
    Settle(50);
    readers.SetupLaneA(LaneReaders::kModeStart);
    EXPECT_FALSE(left().connected());
    EXPECT_EQ(lines(), QStringList{leftText("连接失败！")});

    scannerSim.setRefusing(false);
    Settle(50);
    // The periodic mode retries a scanner that failed at start. The configuration line therefore
    // lands at index 1, after the earlier failure.
    readers.SetupLaneA(LaneReaders::kModePeriodic);
    EXPECT_TRUE(left().connected());
    ASSERT_TRUE(leftLinked());
    EXPECT_EQ(lines().at(1), leftText("配置成功！"));
}

TEST_F(LaneAReaders, LightCurtainPollRestartsALostLinkOnTheTenthTickThenEveryEleventh)
{
    plate = QStringLiteral("闽A12345");
    readers.SetupLaneA(LaneReaders::kModeStart);
    ASSERT_TRUE(leftLinked());
    readers.ResetScannerPoll();

    // Every loss must leave the readers reporting a restart as due. Otherwise no tick would ever
    // reconnect.
    auto loseLink = [&] {
        scannerSim.dropLinks();
        ASSERT_TRUE(Spin([&] { return !left().barcodeStatus() && scannerSim.clients() == 0; }));
        ASSERT_TRUE(readers.ScannerRestartDue());
    };
    // Returns the first tick, counting from 1, at which the socket is open again, or -1 if none
    // opens within `limit` ticks. It also checks that the relink made exactly one new connection.
    auto ticksUntilRelinked = [&](int limit) {
        for (int tick = 1; tick <= limit; ++tick) {
            const int before = scannerSim.connections();
            readers.ScannerPollTick();
            if (left().socketActive()) {
                EXPECT_TRUE(leftLinked());
                EXPECT_EQ(scannerSim.connections(), before + 1);
                return tick;
            }
        }
        return -1;
    };
    loseLink();
    // After ResetScannerPoll the first restart comes on tick 10.
    EXPECT_EQ(ticksUntilRelinked(20), 10);
    // A successful relink puts the poll counter back to -1.
    EXPECT_EQ(readers.scannerPoll(), -1);
    loseLink();
    // From -1, the next loss needs 11 ticks to restart, one more than after a reset.
    EXPECT_EQ(ticksUntilRelinked(20), 11);

    // No truck: the poll does not count.
    plate.clear();
    loseLink();
    // With the lane empty, 15 ticks, more than either threshold, leave the counter at -1 and open
    // nothing.
    for (int i = 0; i < 15; ++i)
        readers.ScannerPollTick();
    EXPECT_EQ(readers.scannerPoll(), -1);
    EXPECT_FALSE(left().socketActive());
}

TEST_F(LaneAReaders, LaneResetClosesTheLinkQuietly)
{
    plate = QStringLiteral("闽A12345");
    readers.SetupLaneA(LaneReaders::kModeStart);
    ASSERT_TRUE(leftLinked());
    ASSERT_TRUE(Spin([&] { return lines().size() == 2; }));
    plate.clear(); // the reset empties the lane first
    // Because the plate is already empty, dropping the link logs no loss text. The scanner keeps
    // its configuration, but its socket and status go down.
    readers.DisconnectScanners();
    EXPECT_FALSE(left().socketActive());
    EXPECT_FALSE(left().Status());
    EXPECT_TRUE(left().connected()) << "still configured for the next truck";
    Settle();
    EXPECT_EQ(lines().size(), 2);
    // A closed link still counts as due for restart, so the poll or the next admission can reopen
    // it.
    EXPECT_TRUE(readers.ScannerRestartDue());
}

TEST_F(LaneAReaders, NothingHappensWhileWaybillScanningIsOff)
{
    // With waybill scanning disabled, start mode makes no connection attempt and logs nothing,
    // even though a truck waits.
    settings.setValue(LaneReaders::kEnabledKey, QStringLiteral("0"));
    plate = QStringLiteral("闽A12345");
    readers.SetupLaneA(LaneReaders::kModeStart);
    EXPECT_FALSE(left().connected());
    EXPECT_EQ(scannerSim.connections(), 0);
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(LaneAReaders, OnlyLaneAScannersFeedLaneA)
{
    plate = QStringLiteral("闽A12345");
    // Only the message from 302 reaches the lane. Messages from 303, 351 and 999, including a
    // link-up, change neither the sink nor the log, yet 351 and 999 still appear in the scanner
    // stream log.
    readers.OnScannerMessage({303, ScannerMessage::Code, QStringLiteral("X1")});
    readers.OnScannerMessage({351, ScannerMessage::Code, QStringLiteral("X2")});
    readers.OnScannerMessage({999, ScannerMessage::LinkUp, {}});
    readers.OnScannerMessage({302, ScannerMessage::Code, QStringLiteral("R1")});
    EXPECT_EQ(scanned, QStringList{QStringLiteral("R1")});
    EXPECT_TRUE(lines().isEmpty());
    const QString log = StreamLog(LaneReaders::kScannerStream);
    EXPECT_TRUE(log.contains(QStringLiteral("扫码器消息接受-351")));
    EXPECT_TRUE(log.contains(QStringLiteral("扫码器消息接受-999")));
}

// No scanner address and no serial port are set, so start mode logs a single "not configured" line
// for lane A.
TEST(LaneAReadersSerial, NoReaderConfiguredIsReported)
{
    TempHome home;
    st::StationSettings settings;
    st::MessageLog messages;
    st::KavoScanners scanners;
    scanners.CreateAll();
    settings.setValue(LaneReaders::kEnabledKey, QStringLiteral("1"));
    LaneReaders readers(settings, messages, scanners);
    readers.SetupLaneA(LaneReaders::kModeStart);
    ASSERT_EQ(messages.lines().size(), 1);
    EXPECT_TRUE(messages.lines().first().endsWith(QStringLiteral("扫码平台A 扫描器未配置！")));
}

TEST(LaneAReadersSerial, SerialScannerOnPortThreeFeedsTheLane)
{
    TempHome home;
    sim::SerialDeviceSimulator device;
    ASSERT_TRUE(device.open()) << device.error().toStdString();
    // Saves the variable's raw value, and on exit puts it back or removes it again if it was unset
    // before. This keeps the mapping from leaking into later tests, even after a failed ASSERT.
    struct MapScope {
        QByteArray saved = qgetenv("STATION_SERIAL_MAP");
        ~MapScope()
        {
            if (saved.isNull())
                qunsetenv("STATION_SERIAL_MAP");
            else
                qputenv("STATION_SERIAL_MAP", saved);
        }
    } mapScope;
    // Maps port number 3 to the simulator's device path. Combined with the `mscomm3_port` value
    // "3" below, lane A's serial reader opens the simulated device.
    qputenv("STATION_SERIAL_MAP", (QStringLiteral("3=") + device.slavePath()).toUtf8());

    st::StationSettings settings;
    st::MessageLog messages;
    st::KavoScanners scanners;
    // Declared before `readers`, so the port set outlives the readers. This lets the test check
    // port 3 after `readers.reset()`.
    st::serial::SerialPortSet ports;
    settings.setValue(LaneReaders::kEnabledKey, QStringLiteral("1"));
    settings.setValue(QStringLiteral("mscomm3_port"), QStringLiteral("3"));
    // Held in a unique_ptr so the test can destroy the readers midway and watch the port close.
    auto readers = std::make_unique<LaneReaders>(settings, messages, scanners);
    readers->serialPorts = [&] { return &ports; };
    QStringList scanned;
    readers->scanWaybillA = [&](const QString &c) { scanned << c; };

    readers->SetupLaneA(LaneReaders::kModeStart);
    ASSERT_EQ(messages.lines().size(), 1);
    EXPECT_TRUE(messages.lines().first().endsWith(QStringLiteral("扫码平台A 连接串口COM3成功！")));
    // An open port is not reopened by the periodic set-up.
    readers->SetupLaneA(LaneReaders::kModePeriodic);
    // Still one line: a periodic set-up leaves an already open port alone and logs nothing.
    EXPECT_EQ(messages.lines().size(), 1);

    ASSERT_TRUE(device.sendScannerLine(QStringLiteral("运单B7")));
    EXPECT_TRUE(Spin([&] { return !scanned.isEmpty(); }));
    EXPECT_EQ(scanned, QStringList{QStringLiteral("运单B7")});

    // The port's receive handler points into the readers: it closes with them.
    readers.reset();
    // Destroying the readers closes the serial port they opened.
    EXPECT_FALSE(ports.port(3)->IsPortOpen());
}

} // namespace
