/*
 * Drives the Modbus TCP client for the XinJe PLC against a local simulator, checking both the
 * bytes that reach the PLC and the client's state afterwards. Each test opens the client, scripts
 * the simulator's inputs, outputs or faults, and then calls the read and light-writing methods.
 * The simulator records every request and counts every connection, so the tests can assert how
 * many exchanges and attempts took place. Several cases follow the client through failure:
 * retries, a PLC that disappears, the pause after repeated failed connects, and the cache of the
 * last light values written.
 */
#include "DeviceTestSupport.h"
#include "PlcSimulator.h"
#include "TempHome.h"
#include "devices/common/Bytes.h"
#include "devices/plc/PlcXinJe.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using sim::PlcSimulator;
using st::TPLC_XinJe;

namespace {

// Short waits: the simulator answers at once or, when scripted, never.
constexpr TPLC_XinJe::Timeouts kFast{1000, 300, 50};

// Fixture giving each test a running simulator and a client built for it, but not yet opened.
class PlcClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The client is built with the port the simulator actually bound, so the tests still work
        // if that is not 502.
        ASSERT_TRUE(StartOnLoopback(plcSim, 502)) << plcSim.error().toStdString();
        plc = std::make_unique<TPLC_XinJe>(plcSim.port());
        plc->setTimeouts(kFast);
    }

    // Every test that needs an online client calls this first; until then the client refuses all
    // exchanges.
    bool open() { return plc->Open(plcSim.address(), 0); }

    TempHome home;
    PlcSimulator plcSim;
    std::unique_ptr<TPLC_XinJe> plc;
};

TEST_F(PlcClient, OpenGoesOnlineAndLeavesNoConnectionOpen)
{
    EXPECT_FALSE(plc->Status());
    ASSERT_TRUE(open());
    EXPECT_TRUE(plc->Status());
    EXPECT_EQ(plc->AppCaption(), QStringLiteral("在线"));
    EXPECT_EQ(plc->AppMsg(), 0);
    EXPECT_EQ(plc->port(), plcSim.port());
    // Open reaches the PLC but sends it no Modbus request.
    EXPECT_TRUE(plcSim.requests().isEmpty());
}

TEST_F(PlcClient, ReadsTheTwelveCurtainInputsOnAFreshConnectionEachTime)
{
    ASSERT_TRUE(open());
    plcSim.setInputs(QStringLiteral("101000000001"));
    ASSERT_TRUE(plc->ReadPoints(QStringLiteral("X"), 12));
    EXPECT_EQ(plc->CoilValue(), QStringLiteral("101000000001"));
    EXPECT_EQ(plc->GetInput(QStringLiteral("X0")), QStringLiteral("1"));
    EXPECT_EQ(plc->GetInput(QStringLiteral("x2")), QStringLiteral("1"));
    EXPECT_EQ(plc->GetInput(QStringLiteral("X13")), QStringLiteral("1"));
    EXPECT_EQ(plc->GetInput(QStringLiteral("X10")), QStringLiteral("0"));
    ASSERT_EQ(plcSim.requests().size(), 1);
    // Modbus TCP read-coils frame: transaction 0, protocol 0, length 6, unit 0, function 01, start
    // 0x5000, count 12.
    EXPECT_EQ(st::HexBytes(plcSim.requests().first()), QStringLiteral("00 00 00 00 00 06 00 01 50 00 00 0C"));

    // X11 is octal, so it is the tenth character of the reading. The expected string below shows
    // that bit set and the first bit cleared.
    plcSim.setInput(QStringLiteral("X0"), false);
    plcSim.setInput(QStringLiteral("X11"), true);
    ASSERT_TRUE(plc->ReadPoints(QStringLiteral("X"), 12));
    EXPECT_EQ(plc->CoilValue(), QStringLiteral("001000000101"));
    // Open's probe plus one connection per exchange.
    EXPECT_EQ(plcSim.connections(), 3);
}

// Light states for the four output pairs and the output byte the simulator should end up holding.
struct LightsCase {
    int y01, y23, y45, y67;
    quint8 outputs;
};

class PlcLights : public PlcClient, public ::testing::WithParamInterface<LightsCase> {};

// Example: {1, 2, 0, 2} sets bit 0 for state 1 on Y01, bit 3 for state 2 on Y23 and bit 7 for Y67,
// which gives 0x89.
TEST_P(PlcLights, AllEightOutputsChangeInOneRequest)
{
    ASSERT_TRUE(open());
    // 0x3C is not one of the expected bytes, so each case shows that the write replaces the whole
    // byte rather than OR-ing bits into it.
    plcSim.setOutputs(0x3C); // leftovers that the write must clear
    ASSERT_TRUE(plc->ReadPoints(QStringLiteral("X"), 12));
    const LightsCase &c = GetParam();
    ASSERT_TRUE(plc->SetSignalLights(c.y01, c.y23, c.y45, c.y67));
    EXPECT_EQ(plcSim.outputs(), c.outputs);
    ASSERT_EQ(plcSim.requests().size(), 2);
    // Fourteen bytes: a 12-byte write-coils header, one byte count and one data byte covering the
    // 8 coils.
    EXPECT_EQ(plcSim.requests().last().size(), 14);
    // A write empties the last reading.
    EXPECT_TRUE(plc->CoilValue().isEmpty());
    // With no reading held, every input reads as "0".
    EXPECT_EQ(plc->GetInput(QStringLiteral("X0")), QStringLiteral("0"));
}

INSTANTIATE_TEST_SUITE_P(States, PlcLights,
                         ::testing::Values(LightsCase{1, 2, 0, 2, 0x89}, LightsCase{1, 1, 1, 1, 0x55},
                                           LightsCase{2, 2, 2, 2, 0xAA}, LightsCase{0, 0, 0, 0, 0x00}),
                         [](const auto &info) {
                             // Names each case after its four states, for example "Y1202".
                             const LightsCase &c = info.param;
                             return "Y" + std::to_string(c.y01) + std::to_string(c.y23) + std::to_string(c.y45) +
                                    std::to_string(c.y67);
                         });

TEST_F(PlcClient, OfflineObjectNeverTouchesTheNetwork)
{
    EXPECT_FALSE(plc->ReadPoints(QStringLiteral("X"), 12));
    EXPECT_FALSE(plc->SetSignalLights(1, 1, 1, 1));
    // The wait keeps a late connection from slipping past the zero count.
    QThread::msleep(100); // a connection, had there been one, would be accepted by now
    EXPECT_EQ(plcSim.connections(), 0);
    EXPECT_TRUE(plcSim.requests().isEmpty());
}

// Fault the simulator applies to each reply, and how many requests it should receive during one
// failed read.
struct FaultCase {
    const char *name;
    PlcSimulator::Fault fault;
    int requests; // what the PLC sees before the client gives up
};

class PlcFaults : public PlcClient, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PlcFaults, ReadFailsAfterItsAttemptsAndStaysOnline)
{
    // A successful read first fills the coil string, so the later checks show that a failure
    // clears it.
    ASSERT_TRUE(open());
    plcSim.setInputs(QStringLiteral("111111111111"));
    ASSERT_TRUE(plc->ReadPoints(QStringLiteral("X"), 12));
    plcSim.clearRequests();
    plcSim.setFault(GetParam().fault);

    EXPECT_FALSE(plc->ReadPoints(QStringLiteral("X"), 12));
    EXPECT_TRUE(plc->CoilValue().isEmpty());
    EXPECT_EQ(plc->GetInput(QStringLiteral("X0")), QStringLiteral("0"));
    EXPECT_TRUE(plc->Status());
    // Three requests for every fault except a dropped connection: the client makes three attempts
    // before it reports failure.
    EXPECT_EQ(plcSim.requests().size(), GetParam().requests);
    // The failure is written to the client's own log stream.
    EXPECT_TRUE(StreamLog(TPLC_XinJe::kLogStream).contains(QStringLiteral("PLC通讯失败")));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, PlcFaults,
    ::testing::Values(FaultCase{"OtherUnit", PlcSimulator::Fault::WrongUnit, 3},
                      FaultCase{"ExceptionReply", PlcSimulator::Fault::ExceptionReply, 3},
                      FaultCase{"Silence", PlcSimulator::Fault::Silence, 3},
                      // a dropped connection ends the attempts: every exchange needs its connection
                      FaultCase{"DroppedConnection", PlcSimulator::Fault::CloseConnection, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PlcClient, ThirdAttemptMaySucceed)
{
    ASSERT_TRUE(open());
    plcSim.setInputs(QStringLiteral("100000000000"));
    // The simulator is told to answer the first two replies from the wrong unit; the third reply
    // is correct, so the third attempt succeeds.
    plcSim.setFault(PlcSimulator::Fault::WrongUnit, 2);
    EXPECT_TRUE(plc->ReadPoints(QStringLiteral("X"), 12));
    EXPECT_EQ(plc->GetInput(QStringLiteral("X0")), QStringLiteral("1"));
    EXPECT_EQ(plcSim.requests().size(), 3);
}

TEST_F(PlcClient, PlcThatGoesAwayLeavesTheErrorInTheCaptionAndComesBack)
{
    ASSERT_TRUE(open());
    const QString address = plcSim.address();
    const quint16 port = plcSim.port();
    plcSim.stop();

    EXPECT_FALSE(plc->ReadPoints(QStringLiteral("X"), 12));
    EXPECT_FALSE(plc->SetSignalLights(1, 1, 1, 1));
    EXPECT_TRUE(plc->Status()); // online until closed, whatever the exchanges do
    // The caption holds the socket error text for as long as the exchanges fail.
    EXPECT_EQ(plc->AppCaption(), QStringLiteral("Connection refused"));
    EXPECT_TRUE(plc->CoilValue().isEmpty());

    plcSim.setInputs(QStringLiteral("010000000000"));
    ASSERT_TRUE(plcSim.start(address, port));
    EXPECT_TRUE(plc->ReadPoints(QStringLiteral("X"), 12));
    // A successful exchange clears the caption.
    EXPECT_EQ(plc->AppCaption(), QString());
    EXPECT_EQ(plc->GetInput(QStringLiteral("X1")), QStringLiteral("1"));
}

// A PLC gone from the network must not hold the station's thread on every
// raster tick: after a few failed connects the client stops trying until the
// device check (or the check's period) comes round, and stays online.
TEST_F(PlcClient, PlcThatStaysAwayIsLeftAloneUntilTheDeviceCheck)
{
    // A manual clock lets the test move time forward without sleeping; it must be reset to nullptr
    // at the end.
    st::ManualClock clock;
    st::setClock(&clock);
    ASSERT_TRUE(open());
    const QString address = plcSim.address();
    const quint16 port = plcSim.port();
    plcSim.stop();
    // Each of these reads fails to connect; the last one starts the pause.
    for (int i = 0; i < TPLC_XinJe::kFailedConnectsBeforeBackOff; ++i)
        EXPECT_FALSE(plc->ReadPoints(QStringLiteral("X"), 12));
    EXPECT_TRUE(plc->backingOff());

    plcSim.setInputs(QStringLiteral("100000000000"));
    ASSERT_TRUE(plcSim.start(address, port));
    // Each step runs its action and then tries a read. "reads" says whether that read should
    // connect and succeed.
    const struct {
        const char *name;
        std::function<void()> resume; // what ends the pause; none: still paused
        bool reads;
    } steps[] = {
        {"raster tick while paused", [] {}, false},
        {"another tick a minute later", [&] { clock.advanceMs(60000); }, false},
        {"device check", [&] { plc->ResumeExchanges(); }, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.resume();
        const int before = plcSim.connections();
        EXPECT_EQ(plc->ReadPoints(QStringLiteral("X"), 12), step.reads);
        // A new connection shows that the client really tried; while paused it returns false
        // without touching the network.
        EXPECT_EQ(plcSim.connections() > before, step.reads);
        EXPECT_TRUE(plc->Status());
    }
    EXPECT_EQ(plc->GetInput(QStringLiteral("X0")), QStringLiteral("1"));
    EXPECT_TRUE(StreamLog(TPLC_XinJe::kLogStream).contains(QStringLiteral("暂停通讯")));

    // Without a device check the pause ends after the check's period.
    plcSim.stop();
    for (int i = 0; i < TPLC_XinJe::kFailedConnectsBeforeBackOff; ++i)
        EXPECT_FALSE(plc->SetSignalLights(1, 1, 1, 1));
    ASSERT_TRUE(plcSim.start(address, port));
    // The simulator is back, but the write still fails because the pause has not yet run out.
    EXPECT_FALSE(plc->SetSignalLights(1, 1, 1, 1));
    clock.advanceMs(TPLC_XinJe::kBackOffMs);
    EXPECT_TRUE(plc->SetSignalLights(1, 1, 1, 1));
    EXPECT_FALSE(plc->backingOff());
    st::setClock(nullptr);
}

// Fewer failures than the limit, and a success in between, never pause the client.
TEST_F(PlcClient, SingleFailedConnectsDoNotPause)
{
    ASSERT_TRUE(open());
    const QString address = plcSim.address();
    const quint16 port = plcSim.port();
    for (int round = 0; round < 3; ++round) {
        plcSim.stop();
        for (int i = 1; i < TPLC_XinJe::kFailedConnectsBeforeBackOff; ++i)
            EXPECT_FALSE(plc->ReadPoints(QStringLiteral("X"), 12));
        ASSERT_TRUE(plcSim.start(address, port));
        EXPECT_TRUE(plc->ReadPoints(QStringLiteral("X"), 12)) << round;
    }
    EXPECT_FALSE(plc->backingOff());
}

TEST_F(PlcClient, UnreachablePlcStaysOfflineWithTheReason)
{
    // A separate client, because the fixture's client is bound to the simulator that is still
    // running.
    TPLC_XinJe offline(plcSim.port());
    offline.setTimeouts(kFast);
    EXPECT_FALSE(offline.Open(SilentLoopbackAddress(), 0));
    EXPECT_FALSE(offline.Status());
    // The caption starts with a fixed prefix followed by the reason, so it is longer than the
    // prefix.
    EXPECT_TRUE(offline.AppCaption().startsWith(QStringLiteral("脱机")));
    EXPECT_GT(offline.AppCaption().size(), 2);
    EXPECT_FALSE(offline.ReadPoints(QStringLiteral("X"), 12));
}

// SetSignalLightsIfChanged sends only when the requested states differ from the last ones written
// successfully.
TEST_F(PlcClient, FailedLightWriteIsRetriedAndAnUnchangedOneIsNotRepeated)
{
    ASSERT_TRUE(open());
    // The first three replies are withheld, which uses up all three attempts of the first write.
    plcSim.setFault(PlcSimulator::Fault::Silence, 3);
    EXPECT_FALSE(plc->SetSignalLightsIfChanged(1, 1, 0, 0));
    // A failed write records nothing, so the same states are sent again on the next call.
    EXPECT_FALSE(plc->writtenLights());
    EXPECT_EQ(plcSim.outputs(), 0x00);

    EXPECT_TRUE(plc->SetSignalLightsIfChanged(1, 1, 0, 0));
    // States 1 and 1 on Y01 and Y23 set bits 0 and 2, which gives 0x05.
    EXPECT_EQ(plcSim.outputs(), 0x05);
    const auto written = std::array<int, 4>{1, 1, 0, 0};
    EXPECT_EQ(plc->writtenLights(), written);
    const qsizetype sent = plcSim.requests().size();

    EXPECT_TRUE(plc->SetSignalLightsIfChanged(1, 1, 0, 0));
    EXPECT_EQ(plcSim.requests().size(), sent);

    EXPECT_TRUE(plc->SetSignalLightsIfChanged(2, 1, 0, 0));
    // State 2 on Y01 sets bit 1 instead of bit 0: 0x02 + 0x04 = 0x06.
    EXPECT_EQ(plcSim.outputs(), 0x06);
    EXPECT_EQ(plcSim.requests().size(), sent + 1);
}

TEST_F(PlcClient, ReopeningForgetsWhatTheLightsWereToldBefore)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(plc->SetSignalLightsIfChanged(2, 2, 0, 0));
    // The simulator's outputs are cleared behind the client's back, so the cached states no longer
    // match the PLC.
    plcSim.setOutputs(0); // the PLC restarted
    ASSERT_TRUE(open());
    EXPECT_TRUE(plc->SetSignalLightsIfChanged(2, 2, 0, 0));
    // 2 and 2 set bits 1 and 3, which gives 0x0A; the write went out because reopening cleared the
    // cache.
    EXPECT_EQ(plcSim.outputs(), 0x0A);
}

} // namespace
