/*
 * Tests TKavoController against simulators over loopback TCP. With the board type it talks to
 * BoardSimulator; with the PDC type it talks to PlcSimulator as a Modbus TCP device. A ManualClock
 * is installed as the global clock so time-derived output is fixed. The tests check exact request
 * frames in hex, light and LED state inside the simulator, speech, retries per fault kind,
 * reconnection and the online status. A final test covers the KavoBoards collection from creation
 * to release.
 */
#include "BoardSimulator.h"
#include "DeviceTestSupport.h"
#include "PlcSimulator.h"
#include "TempHome.h"
#include "core/Clock.h"
#include "devices/board/KavoBoards.h"
#include "devices/board/KavoController.h"
#include "devices/common/Bytes.h"

#include <QTimer>

#include <gtest/gtest.h>

using sim::BoardSimulator;
using st::TKavoController;

namespace {

// Fixture: a connected-capable controller named kavoKLMReader aimed at a BoardSimulator on
// loopback.
class BoardClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before any call reads the time; TearDown clears it because the clock is a
        // fixture member and dies with the fixture.
        st::setClock(&clock);
        ASSERT_TRUE(StartOnLoopback(boardSim, 5000)) << boardSim.error().toStdString();
        // The simulator may not get port 5000; the override makes the controller dial the port
        // actually bound.
        if (boardSim.port() != 5000)
            board.setPortOverride(boardSim.port());
        // Keeps failing connects short so fault tests do not stall.
        board.setConnectTimeoutMs(1000);
    }
    void TearDown() override { st::setClock(nullptr); }

    // Board-type connect with 0 as last argument; the board type replaces the site with 100, as
    // the first test shows.
    bool connect() { return board.Connect(boardSim.address(), TKavoController::kTypeBoard, 0); }
    // Command byte of each frame the simulator received, in arrival order.
    QList<quint8> commands() const
    {
        QList<quint8> out;
        for (const auto &f : boardSim.frames())
            out << f.command;
        return out;
    }

    TempHome home;
    st::ManualClock clock{QDateTime(QDate(2025, 3, 5), QTime(8, 0))}; // a Wednesday
    BoardSimulator boardSim;
    // The name also selects the log stream the tests search with StreamLog.
    TKavoController board{QStringLiteral("kavoKLMReader")};
};

TEST_F(BoardClient, ConnectChecksTheDeviceAndReadsItsMac)
{
    boardSim.setMac(QStringLiteral("A1-B2-C3-D4-E5-F6"));
    ASSERT_TRUE(connect());
    EXPECT_TRUE(board.connected());
    EXPECT_TRUE(board.Status());
    EXPECT_EQ(board.AppMessage(), QStringLiteral("在线"));
    EXPECT_EQ(board.serverSite(), 100); // forced for this board type
    EXPECT_EQ(board.DataAny(), QStringLiteral("A1-B2-C3-D4-E5-F6"));
    // Connecting sends exactly one request, whose reply supplies the MAC kept in DataAny.
    ASSERT_EQ(boardSim.frames().size(), 1);
    EXPECT_EQ(st::HexBytes(boardSim.frames().first().raw), QStringLiteral("AA 55 00 64 00 00 00 14 00 00 C9 25 AF"));
    EXPECT_TRUE(StreamLog(QStringLiteral("kavoKLMReader")).contains(QStringLiteral("Mac地址=A1-B2-C3-D4-E5-F6")));
}

struct CurtainCase {
    bool left, right;
};

// Reuses the BoardClient fixture for each curtain combination.
class BoardCurtains : public BoardClient, public ::testing::WithParamInterface<CurtainCase> {};

TEST_P(BoardCurtains, InputsReportBothCurtains)
{
    ASSERT_TRUE(connect());
    boardSim.setCurtains(GetParam().left, GetParam().right);
    ASSERT_TRUE(board.ReadInputs());
    EXPECT_EQ(board.leftRaster, GetParam().left ? 1 : 0);
    EXPECT_EQ(board.rightRaster, GetParam().right ? 1 : 0);
    // The request frame is the same for every combination; only the simulator's reply differs.
    EXPECT_EQ(st::HexBytes(boardSim.frames().last().raw), QStringLiteral("AA 55 00 64 00 00 00 11 00 00 C8 35 AF"));
}

INSTANTIATE_TEST_SUITE_P(States, BoardCurtains,
                         ::testing::Values(CurtainCase{false, false}, CurtainCase{true, false},
                                           CurtainCase{false, true}, CurtainCase{true, true}),
                         [](const auto &info) {
                             // Builds unique test names: "Left", "Right", "LeftRight" or "Clear"
                             // when neither is set.
                             return std::string(info.param.left ? "Left" : "") + (info.param.right ? "Right" : "") +
                                    (info.param.left || info.param.right ? "" : "Clear");
                         });

TEST_F(BoardClient, LightsAreSwitchedAndReadBack)
{
    ASSERT_TRUE(connect());
    ASSERT_TRUE(board.SetLeftLight(1));
    EXPECT_EQ(st::HexBytes(boardSim.frames().last().raw), QStringLiteral("AA 55 00 64 00 00 00 33 00 01 01 3F C2 AF"));
    EXPECT_EQ(boardSim.leftLight(), 1);
    // 300 is outside the accepted values, so the board receives off; the simulator's right light
    // reads 0.
    ASSERT_TRUE(board.SetRightLight(300)); // out of range counts as off
    EXPECT_EQ(boardSim.rightLight(), 0);
    // Reading inputs also reports both signal lights, so the values set above are read back from
    // the board.
    ASSERT_TRUE(board.ReadInputs());
    EXPECT_EQ(board.leftSignalLight, 1);
    EXPECT_EQ(board.rightSignalLight, 0);

    ASSERT_TRUE(board.SetLeftLight(0));
    ASSERT_TRUE(board.SetRightLight(1));
    ASSERT_TRUE(board.ReadInputs());
    EXPECT_EQ(board.leftSignalLight, 0);
    EXPECT_EQ(board.rightSignalLight, 1);
}

TEST_F(BoardClient, LedLinesCarryGbkTextAndTheirParameters)
{
    ASSERT_TRUE(connect());
    ASSERT_TRUE(board.ShowLine1(QStringLiteral("无人计量")));
    ASSERT_TRUE(board.ShowLine2(QStringLiteral("  0Kg ")));
    ASSERT_TRUE(board.ShowLine4(QStringLiteral("欢迎光临"), {}, true));
    EXPECT_EQ(boardSim.ledLine(1), QStringLiteral("无人计量"));
    EXPECT_EQ(boardSim.ledLine(2), QStringLiteral("  0Kg "));
    EXPECT_EQ(boardSim.ledLine(4), QStringLiteral("欢迎光临"));

    const auto writes = boardSim.ledWrites();
    ASSERT_EQ(writes.size(), 3);
    EXPECT_EQ(writes[0].command, 0x80);
    EXPECT_EQ(st::HexBytes(writes[0].params), QStringLiteral("01 00 00")); // p2 1, p1 0, p1 0
    EXPECT_EQ(st::HexBytes(writes[1].params), QStringLiteral("02 00 00"));
    EXPECT_EQ(writes[2].command, 0x81);
    EXPECT_EQ(st::HexBytes(writes[2].params), QStringLiteral("00 02 00")); // 0, p2 2, p1 0
    // Frames are also logged raw to a separate stream from the device's own log.
    EXPECT_TRUE(StreamLog(TKavoController::kFrameLogStream).contains(QStringLiteral("AA 55 00 64 00 00 00 80")));
}

TEST_F(BoardClient, EmptyFirstLineShowsTheTime)
{
    ASSERT_TRUE(connect());
    // Empty text is replaced by the clock's time formatted as year-month-day hours:minutes.
    ASSERT_TRUE(board.ShowLine1(QString()));
    EXPECT_EQ(boardSim.ledLine(1), QStringLiteral("2025-03-05 08:00"));
}

TEST_F(BoardClient, SecondTextFollowsOnLineOneSixtyMillisecondsLater)
{
    ASSERT_TRUE(connect());
    // Drops the connect probe so only the two display frames are counted.
    boardSim.clearFrames();
    ASSERT_TRUE(board.ShowLine3(QStringLiteral("请缓慢上磅"), QStringLiteral(" 闽KV0407 ")));
    const auto frames = boardSim.frames();
    ASSERT_EQ(frames.size(), 2);
    // The first data byte names the target line: 3 for the first text, 1 for the second.
    EXPECT_EQ(quint8(frames[0].data.at(0)), 3);
    EXPECT_EQ(quint8(frames[1].data.at(0)), 1);
    EXPECT_GE(frames[1].atMs - frames[0].atMs, 55); // the simulator's clock is coarse by a few ms
    EXPECT_EQ(boardSim.ledLine(3), QStringLiteral("请缓慢上磅"));
    // The second text arrives trimmed of its surrounding spaces.
    EXPECT_EQ(boardSim.ledLine(1), QStringLiteral("闽KV0407"));
}

TEST_F(BoardClient, SpeechSendsTrimmedTextAndNothingWhenBlank)
{
    ASSERT_TRUE(connect());
    boardSim.clearFrames();
    // Empty or whitespace-only text fails before any frame is sent.
    EXPECT_FALSE(board.SpeakText(QString()));
    EXPECT_FALSE(board.SpeakText(QStringLiteral("   ")));
    EXPECT_TRUE(boardSim.frames().isEmpty());
    ASSERT_TRUE(board.SpeakText(QStringLiteral(" 闽KV0407未登记 ")));
    EXPECT_EQ(boardSim.spoken(), QStringList{QStringLiteral("闽KV0407未登记")});
}

TEST_F(BoardClient, ClockIsSetInBcdWithTheWeekday)
{
    ASSERT_TRUE(connect());
    ASSERT_TRUE(board.SetClock(QDateTime(QDate(2024, 6, 30), QTime(8, 5, 9))));
    // Each date and time part goes out as two decimal digits per byte.
    EXPECT_EQ(st::HexBytes(boardSim.clockBytes()), QStringLiteral("24 06 30 08 05 09 00")); // 星期日 is not in the table
    // Without an argument the global clock's time is used, including its weekday.
    ASSERT_TRUE(board.SetClock());
    EXPECT_EQ(boardSim.clock(), QDateTime(QDate(2025, 3, 5), QTime(8, 0)));
    EXPECT_EQ(boardSim.weekday(), 3);
}

TEST_F(BoardClient, RefusedCommandFailsIsLoggedAndNotRepeated)
{
    ASSERT_TRUE(connect());
    boardSim.clearFrames();
    boardSim.setErrorText(QStringLiteral("参数错误"));
    // One refused answer: the board replied with an error status, so no retry is made and the
    // board stays online.
    boardSim.setFault(BoardSimulator::Fault::WrongStatus, 1);
    EXPECT_FALSE(board.SetLeftLight(1));
    EXPECT_EQ(boardSim.leftLight(), 0);
    EXPECT_EQ(boardSim.frames().size(), 1); // the board answered: no retry
    EXPECT_TRUE(board.Status());
    EXPECT_TRUE(StreamLog(QStringLiteral("kavoKLMReader")).contains(QStringLiteral("参数错误")));

    // Two refusals cover the next two commands, so neither the speech nor the LED text takes
    // effect.
    boardSim.setFault(BoardSimulator::Fault::WrongStatus, 2);
    EXPECT_FALSE(board.SpeakText(QStringLiteral("请下磅")));
    EXPECT_FALSE(board.ShowLine4(QStringLiteral("欢迎光临")));
    EXPECT_TRUE(boardSim.spoken().isEmpty());
}

TEST_F(BoardClient, FailedLightWriteIsRetriedAndAnUnchangedOneIsNotRepeated)
{
    ASSERT_TRUE(connect());
    boardSim.setFault(BoardSimulator::Fault::WrongStatus, 1);
    // A failed write leaves no recorded light value, so the next IfChanged call must send again.
    EXPECT_FALSE(board.SetLeftLightIfChanged(1));
    EXPECT_FALSE(board.writtenLeftLight());

    boardSim.clearFrames();
    EXPECT_TRUE(board.SetLeftLightIfChanged(1));
    EXPECT_EQ(boardSim.leftLight(), 1);
    EXPECT_EQ(board.writtenLeftLight(), std::optional<quint8>(1));
    // Same value as recorded: no frame, still success.
    EXPECT_TRUE(board.SetLeftLightIfChanged(1));
    EXPECT_EQ(boardSim.frames().size(), 1);

    EXPECT_TRUE(board.SetRightLightIfChanged(1));
    EXPECT_TRUE(board.SetLeftLightIfChanged(0));
    // Only changed values are sent: left on, right on, left off.
    EXPECT_EQ(commands(), (QList<quint8>{0x33, 0x35, 0x33}));
}

struct ReplyFaultCase {
    const char *name;
    BoardSimulator::Fault fault;
    // Per command; the test sends two commands, so BadCrc expects 8 frames in total.
    int frames; // requests the board sees before the command gives up
};

class BoardReplyFaults : public BoardClient, public ::testing::WithParamInterface<ReplyFaultCase> {};

// Each fault kind makes a command give up after its attempts without taking the board offline.
TEST_P(BoardReplyFaults, CommandFailsAfterItsAttemptsAndStatusStays)
{
    ASSERT_TRUE(connect());
    boardSim.clearFrames();
    boardSim.setFault(GetParam().fault);
    EXPECT_FALSE(board.SetLeftLight(1));
    EXPECT_FALSE(board.ReadInputs());
    EXPECT_TRUE(board.Status());
    EXPECT_EQ(boardSim.frames().size(), 2 * GetParam().frames);
    EXPECT_FALSE(board.writtenLeftLight());

    // With the fault cleared, the next command succeeds, confirming the status that stayed online
    // was usable.
    boardSim.setFault(BoardSimulator::Fault::None);
    EXPECT_TRUE(board.SetLeftLight(1));
    EXPECT_EQ(boardSim.leftLight(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BoardReplyFaults,
    ::testing::Values(ReplyFaultCase{"BadChecksum", BoardSimulator::Fault::BadCrc, 4},
                      ReplyFaultCase{"OtherCommand", BoardSimulator::Fault::WrongCommand, 4},
                      // a time-out or a dropped connection uses two attempts each
                      ReplyFaultCase{"Silence", BoardSimulator::Fault::Silence, 2},
                      ReplyFaultCase{"DroppedConnection", BoardSimulator::Fault::CloseConnection, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BoardClient, OneDamagedReplyIsRetriedOnce)
{
    ASSERT_TRUE(connect());
    boardSim.clearFrames();
    // Only the first reply is damaged, so the retry succeeds: two frames, light on.
    boardSim.setFault(BoardSimulator::Fault::BadCrc, 1);
    EXPECT_TRUE(board.SetRightLight(1));
    EXPECT_EQ(boardSim.frames().size(), 2);
    EXPECT_EQ(boardSim.rightLight(), 1);
}

TEST_F(BoardClient, ConnectionIsKeptAndRestoredAfterTheBoardWasAway)
{
    ASSERT_TRUE(connect());
    ASSERT_TRUE(board.ReadInputs());
    ASSERT_TRUE(board.SetLeftLight(1));
    ASSERT_TRUE(board.ShowLine2(QStringLiteral("12.34吨")));
    // Later exchanges reuse one connection instead of opening one per command.
    EXPECT_EQ(boardSim.connections(), 2); // the probe, then one for all exchanges

    const QString address = boardSim.address();
    const quint16 port = boardSim.port();
    // The simulator goes away; the next command fails and its send error is logged.
    boardSim.stop();
    EXPECT_FALSE(board.SetLeftLight(0));
    EXPECT_TRUE(board.Status()); // a failed exchange does not take the board offline
    EXPECT_TRUE(StreamLog(QStringLiteral("kavoKLMReader")).contains(QStringLiteral("发送数据报错！")));

    // Restarts on the same address and port, and the next command reconnects by itself.
    ASSERT_TRUE(boardSim.start(address, port));
    EXPECT_TRUE(board.SetLeftLight(0));
    EXPECT_EQ(boardSim.leftLight(), 0);
}

TEST_F(BoardClient, CheckOnlineAndDisconnectMoveTheStatus)
{
    ASSERT_TRUE(connect());
    // Disconnect with 1 keeps the online status; the call without an argument takes it offline and
    // clears DataAny.
    board.Disconnect(1);
    EXPECT_TRUE(board.Status());
    board.Disconnect();
    EXPECT_FALSE(board.Status());
    EXPECT_EQ(board.AppMessage(), QStringLiteral("离线"));
    EXPECT_TRUE(board.DataAny().isEmpty());

    // CheckOnline reconnects and refills DataAny; against a stopped simulator it sets offline
    // again.
    EXPECT_TRUE(board.CheckOnline());
    EXPECT_EQ(board.AppMessage(), QStringLiteral("在线"));
    EXPECT_FALSE(board.DataAny().isEmpty());

    boardSim.stop();
    EXPECT_FALSE(board.CheckOnline());
    EXPECT_FALSE(board.Status());
    EXPECT_EQ(board.AppMessage(), QStringLiteral("离线"));
}

TEST_F(BoardClient, MissingBoardIsNotConfigured)
{
    // A second controller aimed at an address where nothing answers.
    TKavoController missing(QStringLiteral("kavoKLMReader2"));
    missing.setPortOverride(boardSim.port());
    missing.setConnectTimeoutMs(1000);
    EXPECT_FALSE(missing.Connect(SilentLoopbackAddress(), TKavoController::kTypeBoard, 0));
    EXPECT_FALSE(missing.connected());
    EXPECT_FALSE(missing.Status());
    EXPECT_TRUE(missing.AppMessage().startsWith(QStringLiteral("网络连接失败！")));
    // Without a connection, commands fail immediately.
    EXPECT_FALSE(missing.SetLeftLight(1));
    EXPECT_FALSE(missing.ReadInputs());
}

TEST_F(BoardClient, HandlerRunningDuringAnExchangeCannotNestAnotherOne)
{
    ASSERT_TRUE(connect());
    boardSim.clearFrames();
    bool nested = true;
    // Fires while SetLeftLight waits for its reply. The nested SpeakText is refused, so only the
    // light command reaches the board.
    QTimer::singleShot(0, [&] { nested = board.SpeakText(QStringLiteral("请下磅")); });
    EXPECT_TRUE(board.SetLeftLight(1));
    EXPECT_FALSE(nested);
    EXPECT_EQ(commands(), QList<quint8>{0x33});
}

TEST_F(BoardClient, ReleaseReturnsToTheUnconfiguredState)
{
    ASSERT_TRUE(connect());
    ASSERT_TRUE(board.SetLeftLight(1));
    // Release clears address, type and the recorded light, so later commands fail until a new
    // Connect.
    board.Release();
    EXPECT_FALSE(board.connected());
    EXPECT_FALSE(board.Status());
    EXPECT_TRUE(board.serverIpAddr().isEmpty());
    EXPECT_TRUE(board.serverType().isEmpty());
    EXPECT_FALSE(board.writtenLeftLight());
    EXPECT_FALSE(board.SetLeftLight(0));
}

// The belt-scale controller answers Modbus TCP; the curtain PLC's simulator
// serves its registers.
class BoardPdc6000 : public ::testing::Test {
protected:
    // Same port-override pattern as the board fixture, with 502 as the preferred port.
    void SetUp() override
    {
        ASSERT_TRUE(StartOnLoopback(plcSim, 502)) << plcSim.error().toStdString();
        if (plcSim.port() != 502)
            pdc.setPortOverride(plcSim.port());
        pdc.setConnectTimeoutMs(1000);
    }

    TempHome home;
    sim::PlcSimulator plcSim;
    TKavoController pdc{QStringLiteral("kavoKLMReader5")};
};

TEST_F(BoardPdc6000, DeviceCheckReadsTheGivenFlow)
{
    // The caption and DataAny show this value scaled by a thousand: 1500.0 as "1.5".
    plcSim.setHoldingRegisters(13, {0x44BB, 0x8000}); // 1500.0
    ASSERT_TRUE(pdc.Connect(plcSim.address(), TKavoController::kTypePdc, 1));
    EXPECT_TRUE(pdc.Status());
    EXPECT_EQ(pdc.serverSite(), 1);
    EXPECT_FLOAT_EQ(pdc.setupFlowValue, 1500.0f);
    EXPECT_EQ(pdc.setupFlowCaption(), QStringLiteral("1.5"));
    EXPECT_EQ(pdc.DataAny(), QStringLiteral("1.5"));
    EXPECT_EQ(pdc.startStopCaption(), QStringLiteral("已停止"));
    EXPECT_EQ(pdc.flowCaption(), QStringLiteral("0"));
    ASSERT_FALSE(plcSim.requests().isEmpty());
    EXPECT_EQ(st::HexBytes(plcSim.requests().first()), QStringLiteral("00 00 00 00 00 06 01 03 00 0D 00 02"));
    EXPECT_TRUE(StreamLog(QStringLiteral("kavoKLMReader5")).contains(QStringLiteral("给定流量=1.5")));

    // Board commands are not for this device.
    plcSim.clearRequests();
    EXPECT_FALSE(pdc.SetLeftLight(1));
    EXPECT_FALSE(pdc.SpeakText(QStringLiteral("x")));
    EXPECT_TRUE(plcSim.requests().isEmpty());
}

TEST_F(BoardPdc6000, SilentDeviceIsConnectedButOffline)
{
    // TCP connects but no Modbus reply comes, so the controller is connected yet offline.
    plcSim.setFault(sim::PlcSimulator::Fault::Silence);
    ASSERT_TRUE(pdc.Connect(plcSim.address(), TKavoController::kTypePdc, 1));
    EXPECT_TRUE(pdc.connected());
    EXPECT_FALSE(pdc.Status());
    EXPECT_TRUE(StreamLog(QStringLiteral("kavoKLMReader5")).contains(QStringLiteral("处于脱机状态！")));
}

TEST(BoardObjects, ElevenNamedBoardsLiveFromCreationToRelease)
{
    // Calling CreateAll twice still leaves 11 boards, so a repeat call adds no duplicates.
    st::KavoBoards boards;
    boards.CreateAll();
    boards.CreateAll();
    ASSERT_EQ(boards.size(), 11);
    for (const QString &name : st::KavoBoards::Names()) {
        ASSERT_NE(boards.find(name), nullptr) << name.toStdString();
        EXPECT_FALSE(boards.find(name)->connected());
    }
    EXPECT_EQ(boards.laneALeft()->name(), QStringLiteral("kavoKLMReader"));
    EXPECT_EQ(boards.laneARight()->name(), QStringLiteral("kavoKLMReader2"));
    // The two lane boards get different msgRandom values.
    EXPECT_NE(boards.laneALeft()->msgRandom(), boards.laneARight()->msgRandom());
    // kavoKLMReader6 is not one of the named boards.
    EXPECT_EQ(boards.find(QStringLiteral("kavoKLMReader6")), nullptr);
    // ReleaseAll empties the collection.
    boards.ReleaseAll();
    EXPECT_EQ(boards.size(), 0);
}

} // namespace
