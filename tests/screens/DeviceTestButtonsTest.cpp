// The test buttons of the system settings dialog against the simulated
// curtain PLC and controller board over real sockets: each click must put
// the right frames on the wire. The expected bytes are written out here by
// hand (CRC-16/MODBUS, high byte first, for the board), never built by the
// station's own frame code.

#include "BoardSimulator.h"
#include "PlcSimulator.h"
#include "TempHome.h"
#include "devices/DeviceTestSupport.h"

#include "core/Clock.h"
#include "screens/DeviceSettingsDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using sim::BoardSimulator;
using sim::PlcSimulator;
using st::TFrmConfig_carCamera;

// Writes each byte as two upper-case hex digits separated by spaces, so frames compare as text and
// a mismatch prints readably. The quint8 cast keeps bytes above 0x7F, such as AA, from turning
// negative.
QString hex(const QByteArray &bytes)
{
    QStringList out;
    for (char c : bytes)
        out << QStringLiteral("%1").arg(uint(quint8(c)), 2, 16, QLatin1Char('0')).toUpper();
    return out.join(QLatin1Char(' '));
}

// Board frames: AA 55 00 64 00 00 00 cmd len(2) data CRC(hi lo) AF.
const QString kBoardCheck = QStringLiteral("AA 55 00 64 00 00 00 14 00 00 C9 25 AF");
const QString kBoardRead = QStringLiteral("AA 55 00 64 00 00 00 11 00 00 C8 35 AF");
// Named by side and the output level the board is told to set: the ...Light0 frames set level 0
// and the ...Light1 frames set level 1, as the level check in BoardInputButtons confirms.
const QString kLeftLight0 = QStringLiteral("AA 55 00 64 00 00 00 33 00 01 00 FF 03 AF");
const QString kLeftLight1 = QStringLiteral("AA 55 00 64 00 00 00 33 00 01 01 3F C2 AF");
const QString kRightLight0 = QStringLiteral("AA 55 00 64 00 00 00 35 00 01 00 77 03 AF");
const QString kRightLight1 = QStringLiteral("AA 55 00 64 00 00 00 35 00 01 01 B7 C2 AF");
// "闽KV0407未登记" in GBK.
const QString kSpeak =
    QStringLiteral("AA 55 00 64 00 00 00 61 00 0E C3 F6 4B 56 30 34 30 37 CE B4 B5 C7 BC C7 44 D4 AF");
// Line 2 "  0Kg ", line 3 "   ", line 4 "欢迎光临": line, p2 2, p1 0, p1 0, text.
const QString kLine2 = QStringLiteral("AA 55 00 64 00 00 00 80 00 0A 02 02 00 00 20 20 30 4B 67 20 D1 AF AF");
const QString kLine3 = QStringLiteral("AA 55 00 64 00 00 00 80 00 07 03 02 00 00 20 20 20 25 48 AF");
const QString kLine4 = QStringLiteral("AA 55 00 64 00 00 00 80 00 0C 04 02 00 00 BB B6 D3 AD B9 E2 C1 D9 EF 16 AF");
// Wednesday 2025-03-05 08:00:00, then line 1 "无人计量" (p2 1).
const QString kClock = QStringLiteral("AA 55 00 64 00 00 00 21 00 07 25 03 05 08 00 00 03 C2 CE AF");
const QString kLine1 = QStringLiteral("AA 55 00 64 00 00 00 80 00 0C 01 01 00 00 CE DE C8 CB BC C6 C1 BF 74 F0 AF");

// Modbus TCP to the PLC, unit 0: read 12 coils from 0x5000; write the 8
// light outputs at 0x6000.
const QString kPlcReadInputs = QStringLiteral("00 00 00 00 00 06 00 01 50 00 00 0C");
// Two bits per light pair, so 0x55 is 01 01 01 01 (state 1 in every pair) and 0xAA is 10 10 10 10
// (state 2 in every pair).
const QString kPlcAllRed = QStringLiteral("00 00 00 00 00 08 00 0F 60 00 00 08 01 55");   // states 1,1,1,1
const QString kPlcAllGreen = QStringLiteral("00 00 00 00 00 08 00 0F 60 00 00 08 01 AA"); // states 2,2,2,2

// Runs the dialog against both simulators on loopback sockets and collects what each one received.
class DeviceTestButtonsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manual clock is installed before the dialog exists, so the clock frame always
        // carries the fixed time below.
        st::setClock(&clock);
        // Asked for ports 502 and 5000 on loopback. The dialog's port is overridden only when a
        // simulator ended up on a different port.
        ASSERT_TRUE(StartOnLoopback(plcSim, 502)) << plcSim.error().toStdString();
        ASSERT_TRUE(StartOnLoopback(boardSim, 5000)) << boardSim.error().toStdString();
        TFrmConfig_carCamera::Options o;
        o.tell = [this](const QString &t) { told << t; };
        o.printers = [] { return QStringList{}; };
        if (plcSim.port() != 502)
            o.plcPort = plcSim.port();
        if (boardSim.port() != 5000)
            o.boardPort = boardSim.port();
        dlg = std::make_unique<TFrmConfig_carCamera>(o);
        // No LoadFrom is done, so every control starts at the dialog's default and each test types
        // what it needs.
        dlg->show();
    }
    void TearDown() override
    {
        // The dialog is destroyed while the manual clock is still installed. Then the global
        // pointer is cleared so it never points at the destroyed fixture member.
        dlg.reset();
        st::setClock(nullptr);
    }

    // Unlike the settings tests, this helper does not turn tabs.
    template <typename T> T *child(const char *name)
    {
        T *w = dlg->findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char *button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
    // The dialog records its test colours in this property. A control it never coloured gives an
    // empty string.
    QString colour(const char *name) { return child<QWidget>(name)->property("testColour").toString(); }
    // Sets the text directly. No key events are needed here, since only the stored address
    // matters.
    void set(const char *field, const QString &text) { child<QLineEdit>(field)->setText(text); }
    void pickText(const char *combo, const QString &text)
    {
        QComboBox *c = child<QComboBox>(combo);
        const int i = c->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        c->setCurrentIndex(i);
    }
    // Only the board of one side is there; the other side's address has nobody.
    void boardOn(bool right)
    {
        set(right ? "edt_control_aRightIp" : "edt_control_aLeftIp", boardSim.address());
        set(right ? "edt_control_aLeftIp" : "edt_control_aRightIp", SilentLoopbackAddress());
    }
    // Raw bytes of every frame the board simulator received, in arrival order, as hex strings.
    QStringList boardFrames() const
    {
        QStringList out;
        for (const auto &f : boardSim.frames())
            out << hex(f.raw);
        return out;
    }
    QStringList plcRequests() const
    {
        QStringList out;
        for (const QByteArray &r : plcSim.requests())
            out << hex(r);
        return out;
    }

    TempHome home;
    // 5 March 2025 is a Wednesday, which is why the board reports weekday 3 below.
    st::ManualClock clock{QDateTime(QDate(2025, 3, 5), QTime(8, 0, 0))}; // a Wednesday
    PlcSimulator plcSim;
    BoardSimulator boardSim;
    QStringList told;
    std::unique_ptr<TFrmConfig_carCamera> dlg;
};

// ---- PLC ------------------------------------------------------------------------

TEST_F(DeviceTestButtonsTest, CurtainTestReadsTheTwelveInputsAndColoursTheChosenOnes)
{
    set("edt_rasterIp", plcSim.address());
    // X13 is chosen but not broken in the pattern below, so it shows blue. raster3 has no input
    // and stays black.
    pickText("edt_raster1", QStringLiteral("X0"));
    pickText("edt_raster2", QStringLiteral("X13"));
    pickText("edt_raster3", QString());
    pickText("edt_raster4", QStringLiteral("X10"));
    // X0..X7, then X10..X13: X0 and X10 broken.
    plcSim.setInputs(QStringLiteral("100000001000"));

    click("BtnRaster");

    // One read of all twelve inputs, however many of them are chosen.
    EXPECT_EQ(plcRequests(), QStringList{kPlcReadInputs});
    EXPECT_EQ(colour("edt_raster1"), "red");
    EXPECT_EQ(colour("edt_raster2"), "blue");
    EXPECT_EQ(colour("edt_raster3"), "black") << "no input chosen";
    EXPECT_EQ(colour("edt_raster4"), "red");
    EXPECT_TRUE(told.isEmpty()) << told.join('|').toStdString();
    // A curtain read writes no outputs, so the simulator's output byte stays at its start value of
    // 0.
    EXPECT_EQ(plcSim.outputs(), 0) << "a read switches no light";
}

TEST_F(DeviceTestButtonsTest, LightTestTogglesAllFourPairsBetweenRedAndGreen)
{
    set("edt_rasterIp", plcSim.address());
    // The button colour after a click, the single Modbus request that click must send, and the
    // simulator's output byte afterwards.
    struct Step {
        const char *buttonColour;
        QString frame;
        quint8 outputs;
    };
    // From black the first click goes red (all pairs state 1), the next back to black (state 2).
    const Step steps[] = {{"red", kPlcAllRed, 0x55}, {"black", kPlcAllGreen, 0xAA}, {"red", kPlcAllRed, 0x55}};
    for (const Step &s : steps) {
        // Only the requests are cleared. The button's state and the outputs carry on from the last
        // click, which is what lets the loop alternate.
        plcSim.clearRequests();
        click("BtnSignalLight");
        EXPECT_EQ(colour("BtnSignalLight"), s.buttonColour);
        EXPECT_EQ(plcRequests(), QStringList{s.frame}) << s.buttonColour;
        EXPECT_EQ(plcSim.outputs(), s.outputs) << s.buttonColour;
    }
    EXPECT_TRUE(told.isEmpty()) << told.join('|').toStdString();
}

TEST_F(DeviceTestButtonsTest, UnusablePlcAddressesAreNeverTried)
{
    // Nothing usable typed: nobody is asked, not even the simulator.
    for (const QString &typed : {QString(), QStringLiteral("http://") + plcSim.address(), QStringLiteral("localhost")}) {
        // Two clicks per address, yet the list must hold one message. As the next test shows, a
        // failed curtain read tells nothing and the light button tells the address.
        told.clear();
        set("edt_rasterIp", typed);
        click("BtnRaster");
        click("BtnSignalLight");
        EXPECT_EQ(told, QStringList{QStringLiteral("连上不网口PLC地址: ") + typed}) << typed.toStdString();
        EXPECT_EQ(colour("BtnSignalLight"), "black") << "unchanged: " << typed.toStdString();
    }
    // No socket reached the simulator for any of the three texts: an empty address, one with a
    // scheme, and a host name.
    EXPECT_EQ(plcSim.connections(), 0);
}

TEST_F(DeviceTestButtonsTest, UnreachableOrRefusingPlc)
{
    // A chosen input whose colour would change if a reply came back.
    pickText("edt_raster1", QStringLiteral("X0"));
    set("edt_rasterIp", SilentLoopbackAddress());
    // With nobody listening, the curtain read neither colours the choice nor tells anything.
    click("BtnRaster");
    EXPECT_EQ(colour("edt_raster1"), "") << "nothing coloured without the PLC";
    EXPECT_TRUE(told.isEmpty());
    click("BtnSignalLight");
    EXPECT_EQ(told, QStringList{QStringLiteral("连上不网口PLC地址: ") + SilentLoopbackAddress()});

    // Reached, but every write refused: the failure is told.
    told.clear();
    set("edt_rasterIp", plcSim.address());
    // The simulator is reached but answers with an exception. The light button still sends the
    // all-red write first, the outputs stay 0, and the button reports a send failure.
    plcSim.setFault(PlcSimulator::Fault::ExceptionReply);
    click("BtnSignalLight");
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().startsWith(QStringLiteral("发送失败！"))) << told.first().toStdString();
    EXPECT_EQ(plcRequests().value(0), kPlcAllRed);
    EXPECT_EQ(plcSim.outputs(), 0);
}

// ---- Controller board -------------------------------------------------------------

struct CommandCase {
    const char *button;
    bool right;
    // Frames expected after the device check that every connection starts with.
    QStringList frames; // after the device check of the connect
};

class BoardCommandButtons : public DeviceTestButtonsTest, public ::testing::WithParamInterface<CommandCase> {};

// Every click connects again, so each expected list starts with the check frame. The other side's
// address is silent, so frames arriving here show the button used its own side.
TEST_P(BoardCommandButtons, SendTheirFramesToTheBoardOfTheirSide)
{
    const CommandCase &c = GetParam();
    boardOn(c.right);
    click(c.button);
    EXPECT_EQ(boardFrames(), QStringList{kBoardCheck} + c.frames);
    EXPECT_TRUE(told.isEmpty()) << told.join('|').toStdString();
}

// Left and right buttons send identical frames and differ only in which address they connect to.
// Button names are unique, so they serve as test names.
INSTANTIATE_TEST_SUITE_P(
    Buttons, BoardCommandButtons,
    ::testing::Values(CommandCase{"BtnTtsLeft", false, {kSpeak}}, CommandCase{"BtnTtsRight", true, {kSpeak}},
                      CommandCase{"BtnLedLeft", false, {kLine2, kLine3, kLine4}},
                      CommandCase{"BtnLedRight", true, {kLine2, kLine3, kLine4}},
                      CommandCase{"BtnClockLeft", false, {kClock, kLine1}},
                      CommandCase{"BtnClockRight", true, {kClock, kLine1}}),
    [](const auto &info) { return std::string(info.param.button); });

TEST_F(DeviceTestButtonsTest, BoardCommandsReachTheBoardsState)
{
    boardOn(false);
    click("BtnTtsLeft");
    click("BtnLedLeft");
    click("BtnClockLeft");
    // The simulator decodes what it received: the spoken text, the LED lines, the ManualClock time
    // and the weekday.
    EXPECT_EQ(boardSim.spoken(), QStringList{QStringLiteral("闽KV0407未登记")});
    EXPECT_EQ(boardSim.ledLine(2), QStringLiteral("  0Kg "));
    EXPECT_EQ(boardSim.ledLine(4), QStringLiteral("欢迎光临"));
    EXPECT_EQ(boardSim.ledLine(1), QStringLiteral("无人计量"));
    EXPECT_EQ(boardSim.clock(), QDateTime(QDate(2025, 3, 5), QTime(8, 0, 0)));
    EXPECT_EQ(boardSim.weekday(), 3);
}

struct LightCase {
    const char *wiring; // the light choice of the button's side
    bool right;         // which board button
    QString toRed;      // frame of the first click (black to red)
    QString toBlack;    // frame of the second click
};

class BoardLightButtons : public DeviceTestButtonsTest, public ::testing::WithParamInterface<LightCase> {};

// Two clicks with the frames cleared between them. Each click makes a new connection and sends its
// check frame before the light frame.
TEST_P(BoardLightButtons, ToggleTheWiredOutput)
{
    const LightCase &c = GetParam();
    boardOn(c.right);
    pickText(c.right ? "edt_control_aRightSignalLight" : "edt_control_aLeftSignalLight", QString::fromUtf8(c.wiring));
    const char *button = c.right ? "BtnLightRight" : "BtnLightLeft";

    click(button);
    EXPECT_EQ(colour(button), "red");
    EXPECT_EQ(boardFrames(), (QStringList{kBoardCheck, c.toRed}));
    boardSim.clearFrames();
    click(button);
    EXPECT_EQ(colour(button), "black");
    EXPECT_EQ(boardFrames(), (QStringList{kBoardCheck, c.toBlack}));
    EXPECT_TRUE(told.isEmpty()) << told.join('|').toStdString();
}

// The frame follows the side named in the wiring, not the button. The third case sends right-light
// frames from the left button, and the fifth sends left-light frames from the right button. The
// cases are named by index because the wiring strings repeat and are not valid test names.
INSTANTIATE_TEST_SUITE_P(
    Wirings, BoardLightButtons,
    ::testing::Values(LightCase{"左0红灯1绿灯", false, kLeftLight0, kLeftLight1},
                      LightCase{"左0绿灯1红灯", false, kLeftLight1, kLeftLight0},
                      LightCase{"右0红灯1绿灯", false, kRightLight0, kRightLight1},
                      LightCase{"右0绿灯1红灯", true, kRightLight1, kRightLight0},
                      LightCase{"左0红灯1绿灯", true, kLeftLight0, kLeftLight1}),
    [](const auto &info) { return "Case" + std::to_string(info.index); });

// With no wiring chosen, the button still turns red but sends only the check frame, and the
// board's light stays at 0.
TEST_F(DeviceTestButtonsTest, LightButtonWithoutAWiringOnlyChecksTheBoard)
{
    boardOn(false);
    pickText("edt_control_aLeftSignalLight", QString());
    click("BtnLightLeft");
    EXPECT_EQ(colour("BtnLightLeft"), "red");
    EXPECT_EQ(boardFrames(), QStringList{kBoardCheck});
    EXPECT_EQ(boardSim.leftLight(), 0);
}

struct InputCase {
    const char *name;
    bool right;
    bool curtainBroken;
    const char *curtainChoice; // of the button's side
    const char *wiring;
    int lightLevel; // set on the board first through the light command
    // Empty means the control is never coloured. The same goes for lightColour.
    const char *curtainColour; // "" unchanged
    const char *lightColour;
};

class BoardInputButtons : public DeviceTestButtonsTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(BoardInputButtons, ReadTheInputsAndColourTheChoices)
{
    const InputCase &c = GetParam();
    boardOn(c.right);
    const char *curtain = c.right ? "edt_control_aRightRaster" : "edt_control_aLeftRaster";
    const char *light = c.right ? "edt_control_aRightSignalLight" : "edt_control_aLeftSignalLight";
    pickText(curtain, QString::fromUtf8(c.curtainChoice));
    pickText(light, QString::fromUtf8(c.wiring));
    // Only the first curtain state comes from the case. The second is always clear.
    boardSim.setCurtains(c.curtainBroken, false);
    // Sets level 1 on the board through the inverted wiring, then restores the case's wiring. The
    // frames are cleared so only the test click's frames are compared.
    if (c.lightLevel) {
        // "左0绿灯1红灯" goes red with level 1 on its first click.
        pickText(light, QStringLiteral("左0绿灯1红灯"));
        click(c.right ? "BtnLightRight" : "BtnLightLeft");
        ASSERT_EQ(boardSim.leftLight(), 1);
        pickText(light, QString::fromUtf8(c.wiring));
        boardSim.clearFrames();
    }

    click(c.right ? "BtnTestRight" : "BtnTestLeft");

    // A read is a check frame followed by one read frame, whatever is chosen.
    EXPECT_EQ(boardFrames(), (QStringList{kBoardCheck, kBoardRead}));
    EXPECT_EQ(colour(curtain), c.curtainColour);
    EXPECT_EQ(colour(light), c.lightColour);
    EXPECT_TRUE(told.isEmpty()) << told.join('|').toStdString();
}

// A broken curtain shows red and a clear one blue. With normal wiring, level 0 shows the light red
// and level 1 blue, and the inverted wiring swaps them. With nothing chosen, neither control is
// coloured.
INSTANTIATE_TEST_SUITE_P(
    States, BoardInputButtons,
    ::testing::Values(InputCase{"BrokenCurtainRedLight", false, true, "左光栅", "左0红灯1绿灯", 0, "red", "red"},
                      InputCase{"ClearCurtainGreenLight", false, false, "左光栅", "左0红灯1绿灯", 1, "blue", "blue"},
                      InputCase{"InvertedWiringLevel0", true, true, "左光栅", "左0绿灯1红灯", 0, "red", "blue"},
                      InputCase{"InvertedWiringLevel1", false, false, "左光栅", "左0绿灯1红灯", 1, "blue", "red"},
                      InputCase{"NothingChosen", false, true, "", "", 0, "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceTestButtonsTest, BoardFailuresAreTold)
{
    // Nobody at the address.
    set("edt_control_aLeftIp", SilentLoopbackAddress());
    // The message starts with the address and " msg=". Only the prefix is compared, since the rest
    // can vary.
    click("BtnTtsLeft");
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().startsWith(QStringLiteral("连上不设备地址: ") + SilentLoopbackAddress() +
                                        QStringLiteral(" msg=")))
        << told.first().toStdString();

    // An unusable address is not even tried.
    told.clear();
    set("edt_control_aLeftIp", QStringLiteral("http://") + boardSim.address());
    click("BtnLedLeft");
    EXPECT_EQ(told.size(), 1);
    // An address with a scheme is refused before any connection: one message, and the simulator
    // sees no connection.
    EXPECT_EQ(boardSim.connections(), 0);

    // A board that stays silent: the command fails after its attempts.
    told.clear();
    boardOn(false);
    // The board accepts the connection but never replies. The speech frame is sent, then a send
    // failure is told. Only its presence is checked, since attempts may repeat it.
    boardSim.setFault(BoardSimulator::Fault::Silence);
    click("BtnTtsLeft");
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().startsWith(QStringLiteral("发送失败！"))) << told.first().toStdString();
    EXPECT_TRUE(boardFrames().contains(kSpeak));

    // A silent board cannot be read either.
    told.clear();
    boardSim.clearFrames();
    // A read on the silent board reports the read failure with the board's address, after its read
    // frame was sent.
    click("BtnTestLeft");
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().startsWith(QStringLiteral("设备读取失败: ") + boardSim.address() + QStringLiteral(" msg=")))
        << told.first().toStdString();
    EXPECT_TRUE(boardFrames().contains(kBoardRead));
}

} // namespace
