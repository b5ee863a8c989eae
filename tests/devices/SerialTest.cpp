// Serial frames, line settings, lane receive buffers, and frames written to a
// pseudo-terminal reaching the lane seams through a real serial port.
#include "TempHome.h"

#include "core/Clock.h"
#include "core/DecimalFormat.h"
#include "core/HomePaths.h"
#include "core/Log.h"
#include "core/StationSettings.h"
#include "core/TextCodec.h"
#include "devices/serial/KavoSerialPort.h"
#include "devices/serial/LaneSerialReceiver.h"
#include "devices/serial/LineSettings.h"
#include "devices/serial/SerialFrames.h"

#include "SerialDeviceSimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace st::serial;

namespace {

// Exercises the serial layer from the bottom up. It first tests the pure parsers and resolvers
// (ParseFrame, ReverseHexPairs, TestWindowLine, ParseLineSettings, ParseSerialMap,
// ResolveSerialDevice), then feeds chunks straight into LaneSerialReceiver, then opens
// KavoSerialPort on a pseudo-terminal driven by SerialDeviceSimulator. Table tests are gtest
// value-parameterised: each row holds both the input and the whole expected result. Every test
// that changes STATION_SERIAL_MAP saves it and puts it back, because SerialDevicePath consults it
// before any setting. The pseudo-terminal tests are asynchronous and poll the Qt event loop
// through WaitFor until the callbacks have fired.
const QString STX = QStringLiteral("\x02");
const QString ETX = QStringLiteral("\x03");

// One row of the frame table: type selects the parser, and taken, value and stable are what
// ParseFrame must return. Rows with taken false expect an empty value and stable false.
struct FrameCase {
    int type;
    QString text;
    bool taken;
    QString value;
    bool stable;
};

// gtest calls this to name a failing row. blankControls keeps STX, ETX, CR and LF from garbling
// the failure output.
void PrintTo(const FrameCase &c, std::ostream *os)
{
    *os << "type " << c.type << " \"" << st::Log::blankControls(c.text).toStdString() << "\"";
}

class ParseFrameTable : public ::testing::TestWithParam<FrameCase> {};

TEST_P(ParseFrameTable, GivesValueAndStability)
{
    const FrameCase &c = GetParam();
    // The text is parsed as a QString here. The byte path through ParseFrameBytes is tested
    // separately for GBK decoding.
    const FrameValue v = ParseFrame(c.text, c.type);
    EXPECT_EQ(v.taken, c.taken);
    EXPECT_EQ(v.value, c.value);
    EXPECT_EQ(v.stable, c.stable);
}

// The same card frame serves types 7, 8 and 9. Reversing its hex pairs gives 901121C2C47B04. Type
// 8 reads the last 8 digits, C2C47B04 = 3267656452, as a 10-digit decimal. Type 7 reads all 14
// digits as one 64-bit number.
const QString kCardText = STX + QStringLiteral("047BC4C2211990\r\n") + ETX;

INSTANTIATE_TEST_SUITE_P(
    Frames, ParseFrameTable,
    ::testing::Values(
        // Type 0: sign, 6 digits, decimal-places digit.
        FrameCase{0, "+0012342", true, "12.34", true},
        FrameCase{0, "-0012342", true, "-12.34", true},
        FrameCase{0, "xx+0012340yy", true, "1234", true},
        FrameCase{0, "+0012349", true, "0.1234", true}, // places beyond 4 count as 4
        FrameCase{0, "+-0012342", true, "-12.34", true}, // "-" is looked for first
        FrameCase{0, "+00a2342", true, "0", true},        // not a number reads as 0
        FrameCase{0, "+001234", false, "", false},        // places digit missing
        FrameCase{0, "0012342", false, "", false},
        // Type 1: "=", 7 reversed characters, sign.
        FrameCase{1, "=4.32100-", true, "-123.4", true},
        FrameCase{1, "=4.321000", true, "123.4", true},
        FrameCase{1, "4.32100-", true, "-123.4", true},
        FrameCase{1, "=4.32", false, "", false},
        // Type 2: continuous output, status bytes 2 and 3, weight 5-10.
        FrameCase{2, STX + "10 001234000000\r", true, "1234", true},
        FrameCase{2, STX + "12 001234000000\r", true, "-1234", true},
        FrameCase{2, STX + "18 001234000000\r", true, "1234", false},
        FrameCase{2, STX + "1: 001234000000\r", true, "-1234", false},
        FrameCase{2, STX + "10 001234000000\r\nmore", true, "1234", true},
        FrameCase{2, STX + "10 00123400000\r", true, "", false}, // CR one early
        FrameCase{2, "10 001234000000\r\n", true, "", false},    // no STX
        FrameCase{2, "", true, "", false},
        // Type 5: the last 18 characters, "ZR"/"ST" first.
        FrameCase{5, "ST,GS,+0012.34kg\r\n", true, "12.34", true},
        FrameCase{5, "US,GS,+0012.34kg\r\n", true, "12.34", false},
        FrameCase{5, "ZR,GS,+0000.00kg\r\n", true, "0", true},
        FrameCase{5, "ST,GS,-0012.34kg\r\n", true, "-12.34", true},
        FrameCase{5, "ST,GS,+0012.3456\r\n", true, "12.34", true}, // 8 characters from the sign
        FrameCase{5, "ST,GS,+001 2.34kg\r\n", true, "12.3", false}, // blank shifts "ST" out of the tail
        FrameCase{5, "junkUS,GS,+0012.34kg\r\nST,GS,+0056.78kg\r\n", true, "56.78", true},
        FrameCase{5, "ST,GS,0012.34kg\r\n", false, "", false},
        // Type 6: a text line.
        FrameCase{6, "ABC123\r\n", true, "ABC123", true},
        FrameCase{6, "AB\rC\n", true, "ABC", true},
        FrameCase{6, QStringLiteral("粤B12345\r\n"), true, QStringLiteral("粤B12345"), true},
        FrameCase{6, "\r\n", false, "", false},
        // Types 7 and 8: hexadecimal card numbers, pairs reversed.
        FrameCase{7, kCardText, true, "40560029438606084", true},
        FrameCase{8, kCardText, true, "3267656452", true},
        FrameCase{8, STX + "04\r\n" + ETX, true, "0000000004", true},
        FrameCase{7, STX + "ABC\r\n" + ETX, true, "3243", true}, // odd digit stays a group: CAB
        FrameCase{8, STX + "0102030405060708090A\r\n" + ETX, true, "0067305985", true}, // last 8 reversed: 04030201
        FrameCase{7, STX + "0102030405060708090A\r\n" + ETX, false, "", false},       // more than 64 bits
        FrameCase{8, STX + "04ZZ\r\n" + ETX, false, "", false},
        FrameCase{8, STX + "\r\n" + ETX, false, "", false},
        FrameCase{8, STX + "04 7B\r\n" + ETX, false, "", false},
        // Type 10: signed weight, or after wn/ww/wt, or from the third character.
        FrameCase{10, "ww0012.34kg", true, "12.34", true},
        FrameCase{10, "wn0012.34kg", true, "12.34", true},
        FrameCase{10, "wt0012.34kg", true, "12.34", true},
        FrameCase{10, "wtwn0012.34", true, "12.34", true}, // "wn" is looked for first
        FrameCase{10, "+012.34kg\r\n", true, "12.34", true},
        FrameCase{10, "-012.34kg\r\n", true, "-12.34", true},
        FrameCase{10, "GS0012.34", true, "12.34", true},
        FrameCase{10, "+012.3456", true, "12.34", true}, // 7 characters from the sign
        FrameCase{10, "wwabcdefg", true, "0", true},
        FrameCase{10, "+12.34", false, "", false},
        // Type 11: "=", 6 reversed characters, sign.
        FrameCase{11, "=43.2100", true, "12.34", true},
        FrameCase{11, "=43.210-", true, "-12.34", true},
        FrameCase{11, "= 43.2100", true, "12.34", true},
        FrameCase{11, "=43.2100=43.2100", true, "12.34", true},
        FrameCase{11, "43.2100", true, "12.34", true},
        FrameCase{11, "abcdef=", false, "", false},
        FrameCase{11, "=43.21", false, "", false},
        // Types the parser does not know.
        FrameCase{3, "+0012342", false, "", false},
        FrameCase{9, kCardText, false, "", false},
        FrameCase{-1, "ABC\r\n", false, "", false}));

TEST(SerialFrames, ReverseHexPairs)
{
    // Pairs are taken from the left and their order reversed, so a trailing single digit moves to
    // the front as its own group. For example, ABC splits into AB and C and becomes CAB.
    const struct {
        QString in, out;
    } cases[] = {{"", ""}, {"A", "A"}, {"AB", "AB"}, {"ABCD", "CDAB"}, {"ABC", "CAB"}, {"047BC4", "C47B04"}};
    for (const auto &c : cases)
        EXPECT_EQ(ReverseHexPairs(c.in), c.out) << c.in.toStdString();
}

TEST(SerialFrames, BytesAreReadAsGbk)
{
    // The code text is GBK-encoded before the CR LF is added. ParseFrameBytes must decode the
    // bytes as GBK to get the original characters back.
    const QByteArray line = st::EncodeGbk(QStringLiteral("运单123")) + "\r\n";
    EXPECT_EQ(ParseFrameBytes(line, TagScannerLine).value, QStringLiteral("运单123"));
}

TEST(SerialFrames, TestWindowLines)
{
    // TestWindowLine shows a chunk only once it holds a whole frame for its tag. Indicator values
    // come back with KG appended, for example 12.34KG. Card tags give an empty line.
    const struct {
        QByteArray chunk;
        int tag;
        QString line;
    } cases[] = {
        {"ST,GS,+0012.34kg\r\n", 5, "12.34KG"},
        {"ST,GS,+0012.34kg", 5, ""}, // no line end yet
        {"ABC\r\n", 6, "ABC"},
        {"ABC\r", 6, ""},
        {"+012.34kg", 10, "12.34KG"},
        {"+012.3", 10, ""}, // not longer than 6
        {"=43.2100", 11, "12.34KG"},
        {"ABC\r\n", 8, ""}, // card tags are not shown by the window
    };
    for (const auto &c : cases)
        EXPECT_EQ(TestWindowLine(c.chunk, c.tag), c.line) << c.chunk.toStdString() << " tag " << c.tag;
}

// Arbitrary input never breaks the parsers, and what they take is well formed.
TEST(SerialFrames, ArbitraryInputGivesWellFormedValues)
{
    // A fixed seed makes any failing byte string reproducible. The failure message prints it as
    // hex.
    QRandomGenerator rng(20240611);
    // The alphabet mixes digits, signs, frame markers, status letters, STX, ETX and two high
    // bytes. The high bytes make the GBK decoding step meet bytes outside ASCII.
    static const char raw[] = "0123456789ABCDEFabcdef+-=. wnwtSTZRUS\r\n\x02\x03\x80\xff";
    // Subtracting 1 from sizeof leaves out the string literal's terminating NUL.
    const QByteArray alphabet(raw, sizeof raw - 1);
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes;
        // Lengths range from 0 to 29 bytes, so empty input and truncated frames are covered.
        const int len = int(rng.bounded(30));
        for (int i = 0; i < len; ++i)
            bytes.append(alphabet.at(rng.bounded(int(alphabet.size()))));
        for (int type : {0, 1, 2, 5, 6, 7, 8, 10, 11}) {
            const FrameValue v = ParseFrameBytes(bytes, type);
            // The invariant for any input is that a rejected frame never carries a value.
            if (!v.taken) {
                EXPECT_TRUE(v.value.isEmpty());
                continue;
            }
            if (type == 6) {
                EXPECT_FALSE(v.value.contains(QLatin1Char('\r')) || v.value.contains(QLatin1Char('\n')));
            } else if (type == 8) {
                EXPECT_EQ(v.value.size(), 10) << bytes.toHex().toStdString();
            } else if (!(type == 2 && v.value.isEmpty())) {
                EXPECT_TRUE(st::ParseDecimal(v.value).has_value()) << type << " " << bytes.toHex().toStdString();
            }
        }
    }
}

TEST(SerialLineSettings, ValidTexts)
{
    // Each text has four comma-separated fields: baud, parity letter, data bits and stop bits. The
    // rows show that blanks around fields are allowed, parity letters may be either case, and 1.5
    // stop bits are accepted.
    const struct {
        QString text;
        qint32 baud;
        QSerialPort::Parity parity;
        QSerialPort::DataBits bits;
        QSerialPort::StopBits stop;
    } cases[] = {
        {"9600,n,8,1", 9600, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop},
        {"19200,E,7,2", 19200, QSerialPort::EvenParity, QSerialPort::Data7, QSerialPort::TwoStop},
        {" 4800 , o , 8 , 1.5 ", 4800, QSerialPort::OddParity, QSerialPort::Data8, QSerialPort::OneAndHalfStop},
        {"1200,m,5,1", 1200, QSerialPort::MarkParity, QSerialPort::Data5, QSerialPort::OneStop},
        {"115200,s,6,1", 115200, QSerialPort::SpaceParity, QSerialPort::Data6, QSerialPort::OneStop},
    };
    for (const auto &c : cases) {
        const auto s = ParseLineSettings(c.text);
        ASSERT_TRUE(s) << c.text.toStdString();
        EXPECT_EQ(s->baudRate, c.baud);
        EXPECT_EQ(s->parity, c.parity);
        EXPECT_EQ(s->dataBits, c.bits);
        EXPECT_EQ(s->stopBits, c.stop);
    }
}

TEST(SerialLineSettings, InvalidTexts)
{
    // Rejected texts include a wrong field count, a baud that is non-numeric, negative or zero, an
    // unknown or empty parity, data bits outside 5 to 8, stop bits of 3, and separators other than
    // commas.
    for (const QString text : {"", "9600", "9600,n,8", "9600,n,8,1,1", "abc,n,8,1", "-9600,n,8,1", "0,n,8,1",
                               "9600,x,8,1", "9600,,8,1", "9600,n,9,1", "9600,n,4,1", "9600,n,8,3", "9600;n;8;1"})
        EXPECT_FALSE(ParseLineSettings(text)) << text.toStdString();
}

TEST(SerialDevicePaths, MapAndDefault)
{
    // Entries take the form number=path, with blanks trimmed. An entry is dropped if its key is
    // not a number, its path is empty, its key is empty, or its number is 0. That leaves only
    // ports 3, 4 and 6 in this map.
    const auto map = ParseSerialMap(QStringLiteral("3=/dev/pts/7, 4 = /dev/pts/9,x=/a,5=,=b,0=/dev/zero,6=/dev/ttyUSB0"));
    EXPECT_EQ(map.size(), 3);
    EXPECT_EQ(map.value(3), "/dev/pts/7");
    EXPECT_EQ(map.value(4), "/dev/pts/9");
    EXPECT_EQ(map.value(6), "/dev/ttyUSB0");

    // qgetenv returns a null array when the variable is unset. The isNull check below uses this to
    // restore the unset state rather than setting an empty value.
    const QByteArray saved = qgetenv("STATION_SERIAL_MAP");
    qunsetenv("STATION_SERIAL_MAP");
    // With no map, port n falls back to /dev/ttyS(n-1): port 1 goes to ttyS0 and port 3 to ttyS2.
    EXPECT_EQ(SerialDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(SerialDevicePath(3), "/dev/ttyS2");
    qputenv("STATION_SERIAL_MAP", "3=/dev/pts/7");
    EXPECT_EQ(SerialDevicePath(3), "/dev/pts/7");
    // A map entry only replaces the ports it names. Port 4 still takes the ttyS default.
    EXPECT_EQ(SerialDevicePath(4), "/dev/ttyS3");
    if (saved.isNull())
        qunsetenv("STATION_SERIAL_MAP");
    else
        qputenv("STATION_SERIAL_MAP", saved);
}

#ifndef Q_OS_WIN
// One resolver row: port number, the device choice from settings (USB flag and device path), the
// adapters found, whether the onboard UART exists, and the expected device. These cases are
// compiled only off Windows.
struct DeviceCase {
    const char *name;
    int port;
    SerialDeviceChoice choice;
    QStringList usb;
    bool onboardExists;
    const char *device;
};

void PrintTo(const DeviceCase &c, std::ostream *os) { *os << c.name; }

class SerialDeviceTable : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(SerialDeviceTable, PortReachesItsDevice)
{
    const DeviceCase &c = GetParam();
    // ResolveSerialDevice receives the adapter list and the UART flag as arguments. The table
    // therefore needs no real /dev entries.
    EXPECT_EQ(ResolveSerialDevice(c.port, c.choice, c.usb, c.onboardExists), QString::fromLatin1(c.device));
}

// Adapter numbers 0, 2 and 1 let a row check that port n picks the adapter whose number is n-1.
// For example, port 3 picks ttyUSB2 and port 2 picks ttyACM1.
const QStringList kTwoAdapters{"/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyACM1"};

INSTANTIATE_TEST_SUITE_P(
    Devices, SerialDeviceTable,
    ::testing::Values(
        DeviceCase{"OnboardUart", 3, {false, ""}, kTwoAdapters, true, "/dev/ttyS2"},
        DeviceCase{"UsbFlagTakesTheNumberedAdapter", 3, {true, ""}, kTwoAdapters, true, "/dev/ttyUSB2"},
        DeviceCase{"UsbFlagTakesTheNumberedAcm", 2, {true, ""}, kTwoAdapters, true, "/dev/ttyACM1"},
        DeviceCase{"NoUartTakesTheAdapter", 1, {false, ""}, kTwoAdapters, false, "/dev/ttyUSB0"},
        DeviceCase{"TheOnlyAdapterWhateverItsNumber", 4, {true, ""}, {"/dev/ttyACM0"}, true, "/dev/ttyACM0"},
        DeviceCase{"NoAdapterNamesTheUart", 4, {true, ""}, {}, true, "/dev/ttyS3"},
        DeviceCase{"SeveralAdaptersNoneNumberedNamesTheUart", 6, {true, ""}, kTwoAdapters, false, "/dev/ttyS5"},
        DeviceCase{"DevicePathWins", 3, {true, " /dev/serial/by-id/usb-scanner "}, kTwoAdapters, true,
                   "/dev/serial/by-id/usb-scanner"},
        DeviceCase{"PathOutsideDevIsIgnored", 3, {false, "/home/op/evil"}, kTwoAdapters, true, "/dev/ttyS2"},
        DeviceCase{"PathClimbingOutOfDevIsIgnored", 3, {true, "/dev/../etc/passwd"}, {"/dev/ttyUSB5"}, true,
                   "/dev/ttyUSB5"}),
    [](const auto &info) { return std::string(info.param.name); });

// The test map stays above every setting.
TEST(SerialDevicePaths, MapWinsOverTheDeviceSetting)
{
    const QByteArray saved = qgetenv("STATION_SERIAL_MAP");
    qputenv("STATION_SERIAL_MAP", "3=/dev/pts/7");
    // Port 3 is in the map, so the map wins over the USB device path. Port 4 is not, so the device
    // path from the setting is used.
    EXPECT_EQ(SerialDevicePath(3, {true, "/dev/ttyUSB9"}), "/dev/pts/7");
    EXPECT_EQ(SerialDevicePath(4, {true, "/dev/ttyUSB9"}), "/dev/ttyUSB9");
    if (saved.isNull())
        qunsetenv("STATION_SERIAL_MAP");
    else
        qputenv("STATION_SERIAL_MAP", saved);
}
#endif

TEST(SerialPortSet, SixNamedPositions)
{
    // SerialPortSet holds ports 1 to 6, each named kvMSComm followed by its number, with msgHint
    // equal to that number. All start closed.
    SerialPortSet ports;
    for (int n = 1; n <= 6; ++n) {
        ASSERT_NE(ports.port(n), nullptr);
        EXPECT_EQ(ports.port(n)->objectName(), QStringLiteral("kvMSComm%1").arg(n));
        EXPECT_EQ(ports.port(n)->msgHint(), n);
        EXPECT_FALSE(ports.port(n)->IsPortOpen());
    }
    // Numbers outside 1 to 6 give nullptr, so callers must check before dereferencing.
    EXPECT_EQ(ports.port(0), nullptr);
    EXPECT_EQ(ports.port(7), nullptr);
}

// What a lane receiver handed to the lane.
struct LaneRecord {
    // Records what the receiver handed on, one entry per call, in order. Weights get "!" appended
    // when stable and "?" when not, so a single string list checks both value and stability.
    QStringList codes, cards, weights;
    // The lambdas capture this. The record must therefore outlive every Receive call on the
    // receiver it is attached to.
    void attach(LaneSerialReceiver &r)
    {
        r.onCodeScanned = [this](const QString &c) { codes << c; };
        r.onCardRead = [this](const QString &c) { cards << c; };
        r.onIndicatorWeight = [this](const QString &w, bool stable) { weights << w + (stable ? "!" : "?"); };
    }
};

// One lane receive row: lane A or B, the USB flags for scanner and reader, the tag every chunk
// arrives with, the chunks in order, what must reach the lane, and the bytes left in the
// receiver's buffer afterwards.
struct LaneCase {
    const char *name;
    bool laneB;
    bool scannerUsb, readerUsb;
    int tag;
    QList<QByteArray> chunks;
    QStringList codes, cards, weights;
    QByteArray bufferAfter;
};

void PrintTo(const LaneCase &c, std::ostream *os) { *os << c.name; }

class LaneReceiveTable : public ::testing::TestWithParam<LaneCase> {};

TEST_P(LaneReceiveTable, HandsFramesToTheLane)
{
    TempHome home;
    const LaneCase &c = GetParam();
    // The lane role decides line-end handling. As the rows show, Lane A waits for CR LF, while
    // Lane B takes a code at a lone CR.
    LaneSerialReceiver receiver(c.laneB ? LaneSerialRoleB() : LaneSerialRoleA());
    // With the scanner USB flag, the rows show that bytes without a line end are dropped between
    // chunks. AB then C CR LF gives only C. A card buffer under tag 8 is kept, though.
    receiver.setUsbVirtual(c.scannerUsb, c.readerUsb);
    LaneRecord rec;
    rec.attach(receiver);
    for (const QByteArray &chunk : c.chunks)
        receiver.Receive(nullptr, CommEvent::Receive, chunk, c.tag);
    EXPECT_EQ(rec.codes, c.codes);
    EXPECT_EQ(rec.cards, c.cards);
    EXPECT_EQ(rec.weights, c.weights);
    EXPECT_EQ(receiver.buffer(), c.bufferAfter);
}

const QByteArray kCard = QByteArray("\x02") + "047BC4C2211990\r\n\x03";

INSTANTIATE_TEST_SUITE_P(
    Lanes, LaneReceiveTable,
    ::testing::Values(
        LaneCase{"ACrAloneWaitsForLf", false, false, false, 6, {"ABC\r"}, {}, {}, {}, "ABC\r"},
        LaneCase{"ACrLfTakesCode", false, false, false, 6, {"ABC\r", "\n"}, {"ABC"}, {}, {}, ""},
        LaneCase{"BCrAloneTakesCode", true, false, false, 6, {"ABC\r"}, {"ABC"}, {}, {}, ""},
        LaneCase{"SplitLine", false, false, false, 6, {"A", "BC", "\r\n", "DE\r\n"}, {"ABC", "DE"}, {}, {}, ""},
        LaneCase{"BareLineEndKeptUntilACode", false, false, false, 6, {"\r\n", "XY\r\n"}, {"XY"}, {}, {}, ""},
        LaneCase{"UsbScannerDropsPartialLine", false, true, false, 6, {"AB", "C\r\n"}, {"C"}, {}, {}, ""},
        LaneCase{"UsbScannerLaneB", true, true, false, 6, {"ABC\r\n"}, {"ABC"}, {}, {}, ""},
        LaneCase{"CardInChunks", false, false, false, 8, {kCard.left(5), kCard.mid(5)}, {}, {"3267656452"}, {}, ""},
        LaneCase{"CardFullNumber", true, false, false, 7, {kCard}, {}, {"40560029438606084"}, {}, ""},
        LaneCase{"BadCardDropped", false, false, false, 8, {"\x02ZZ\r\n\x03"}, {}, {}, {}, ""},
        LaneCase{"BadCardThenGoodGivesCard", false, false, false, 8, {"\x02ZZ\r\n\x03", kCard}, {}, {"3267656452"}, {}, ""},
        LaneCase{"BadCardKeepsTheNextCardsStart", false, false, false, 8, {QByteArray("\x02ZZ\r\n\x03") + kCard.left(4), kCard.mid(4)},
                 {}, {"3267656452"}, {}, ""},
        LaneCase{"BadCardEtxLateThenGood", true, false, false, 8, {"\x02ZZ\r\n", "\x03", kCard}, {}, {"3267656452"}, {}, ""},
        LaneCase{"BadIndicatorLineThenGood", false, false, false, 5, {"ZR,GS,noweight\r\n", "ST,GS,+0012.34kg\r\n"},
                 {}, {}, {"12.34!"}, ""},
        LaneCase{"UsbReaderDropsBadCard", false, false, true, 8, {"\x02ZZ\r\n\x03", kCard}, {}, {"3267656452"}, {}, ""},
        LaneCase{"UsbScannerDoesNotDropCardBuffer", false, true, false, 8, {"\x02" "047B"}, {}, {}, {}, "\x02" "047B"},
        LaneCase{"IndicatorLine", false, false, false, 5, {"US,GS,+0012.34kg\r", "\n"}, {}, {}, {"12.34?"}, ""},
        LaneCase{"UntaggedChunksOnlyCollect", false, false, false, 10, {"+012.34kg\r\n"}, {}, {}, {}, "+012.34kg\r\n"}));

TEST(LaneReceive, OverflowLeavesBufferAndCallsNothing)
{
    TempHome home;
    LaneSerialReceiver receiver(LaneSerialRoleA());
    LaneRecord rec;
    rec.attach(receiver);
    receiver.Receive(nullptr, CommEvent::Receive, "AB", TagScannerLine);
    // An Overflow event's data is neither appended nor parsed. The CR LF therefore does not
    // complete AB into a code.
    receiver.Receive(nullptr, CommEvent::Overflow, "\r\n", TagScannerLine);
    EXPECT_TRUE(rec.codes.isEmpty());
    EXPECT_EQ(receiver.buffer(), "AB");
}

// A device that never sends a line end must not grow the buffer without
// bound; the overflow is logged and the next frame is read normally.
TEST(LaneReceive, BufferIsCappedAndOverflowLogged)
{
    TempHome home;
    // The cap is checked for a line tag, a card tag and an indicator tag, since each takes a
    // different path through the receiver.
    for (const int tag : {int(TagScannerLine), int(TagCard8Hex), int(TagIndicatorSigned)}) {
        SCOPED_TRACE(tag);
        LaneSerialReceiver receiver(LaneSerialRoleA());
        LaneRecord rec;
        rec.attach(receiver);
        // 100 chunks of 1000 bytes with no line end or frame marker would grow the buffer to
        // 100000 bytes without a cap.
        const QByteArray noise(1000, 'Z');
        for (int i = 0; i < 100; ++i)
            receiver.Receive(nullptr, CommEvent::Receive, noise, tag);
        EXPECT_LE(receiver.buffer().size(), LaneSerialReceiver::kMaxBuffer);
        // The noise left over ends with the first line end; the frame after it reads.
        if (tag == TagCard8Hex) {
            // The card is sent twice, so the card last recorded is the second one, read from a
            // clean start.
            receiver.Receive(nullptr, CommEvent::Receive, kCard, tag);
            receiver.Receive(nullptr, CommEvent::Receive, kCard, tag);
            ASSERT_FALSE(rec.cards.isEmpty());
            EXPECT_EQ(rec.cards.last(), "3267656452");
        } else if (tag == TagScannerLine) {
            // A lone CR LF first ends the noise left in the buffer. Only AB is then checked, as
            // the last code.
            receiver.Receive(nullptr, CommEvent::Receive, "\r\n", tag);
            receiver.Receive(nullptr, CommEvent::Receive, "AB\r\n", tag);
            ASSERT_FALSE(rec.codes.isEmpty());
            EXPECT_EQ(rec.codes.last(), "AB");
        }
        // Each tag logs to its own stream file, named kavoMsComm followed by the tag number, under
        // the TempHome paths for the current clock time.
        QFile log(st::Log::streamFilePath(home.paths(), QStringLiteral("kavoMsComm%1").arg(tag), st::clock().now()));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("接收缓冲区溢出")));
    }
}

TEST(LaneReceive, LogsBufferAndChunkToTheTagStream)
{
    TempHome home;
    LaneSerialReceiver receiver(LaneSerialRoleA());
    receiver.Receive(nullptr, CommEvent::Receive, "AB", TagScannerLine);
    receiver.Receive(nullptr, CommEvent::Receive, "C\r\n", TagScannerLine);
    // Tag 6 is TagScannerLine, so both Receive calls log to the kavoMsComm6 stream.
    QFile log(st::Log::streamFilePath(home.paths(), QStringLiteral("kavoMsComm6"), st::clock().now()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log lines are split on LF and a trailing CR is chopped, so the ending checks below work
    // on either line-end style.
    QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    auto hasLineEnding = [&](const QString &tail) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.endsWith(tail); });
    };
    EXPECT_TRUE(hasLineEnding(QStringLiteral(" AB"))) << lines.join('|').toStdString();     // the chunk
    EXPECT_TRUE(hasLineEnding(QStringLiteral(" ABC  "))) << lines.join('|').toStdString(); // the buffer, CR LF blanked
}

// Runs the event loop until `done` or the time is up.
bool WaitFor(const std::function<bool()> &done, int ms = 3000)
{
    // Each pass runs pending events for up to 20 ms, then sleeps 2 ms. The condition is checked
    // again after the deadline, so a result that arrives at the last moment still counts.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

// Maps port numbers to simulator pseudo-terminals for one test.
class SerialMapScope {
public:
    // Sets the map for the scope's lifetime. The destructor restores the previous value, or unsets
    // the variable when it was unset before, even if an ASSERT leaves the test early.
    explicit SerialMapScope(const QString &map)
        : m_saved(qgetenv("STATION_SERIAL_MAP"))
    {
        qputenv("STATION_SERIAL_MAP", map.toLocal8Bit());
    }
    ~SerialMapScope()
    {
        if (m_saved.isNull())
            qunsetenv("STATION_SERIAL_MAP");
        else
            qputenv("STATION_SERIAL_MAP", m_saved);
    }

private:
    QByteArray m_saved;
};

TEST(SerialPortOverPty, ScannerLineReachesLaneA)
{
    TempHome home;
    sim::SerialDeviceSimulator scanner;
    ASSERT_TRUE(scanner.open()) << scanner.error().toStdString();
    // Port 3 is mapped to the simulator's slave side. The receiver's port then opens the
    // pseudo-terminal instead of ttyS2.
    SerialMapScope map(QStringLiteral("3=") + scanner.slavePath());

    st::StationSettings settings;
    // The mscomm3 settings key holds the port number for the Lane A scanner. The value 3 leads to
    // the mapped port.
    settings.setValue(QStringLiteral("mscomm3_port"), QStringLiteral("3"));
    SerialPortSet ports;
    LaneSerialReceiver receiver(LaneSerialRoleA());
    LaneRecord rec;
    rec.attach(receiver);
    // OpenLaneReader chooses the device from settings, opens the given port, sets its event tag,
    // and routes its chunks to the receiver. The message is what the lane shows on success.
    const LaneReaderOpen opened = OpenLaneReader(*ports.port(3), settings, receiver);
    ASSERT_TRUE(opened.opened) << ports.port(3)->lastError().toStdString();
    EXPECT_EQ(opened.message, QStringLiteral("扫码平台A 连接串口COM3成功！"));
    EXPECT_EQ(ports.port(3)->eventTag(), TagScannerLine);

    // CR alone is not a line end on Lane A; CR and LF bytes pass the tty unchanged.
    ASSERT_TRUE(scanner.write(st::EncodeGbk(QStringLiteral("运单A1")) + "\r"));
    // A condition that is never true turns WaitFor into a 200 ms pause. This gives the lone CR
    // time to arrive before the check that no code was taken.
    WaitFor([] { return false; }, 200);
    EXPECT_TRUE(rec.codes.isEmpty());
    ASSERT_TRUE(scanner.write("\n"));
    ASSERT_TRUE(WaitFor([&] { return !rec.codes.isEmpty(); }));
    EXPECT_EQ(rec.codes, QStringList{QStringLiteral("运单A1")});

    // sendScannerLine adds the line end itself. A second code must arrive as a new entry, without
    // the first one's bytes.
    ASSERT_TRUE(scanner.sendScannerLine(QStringLiteral("WB0002")));
    ASSERT_TRUE(WaitFor([&] { return rec.codes.size() == 2; }));
    EXPECT_EQ(rec.codes.last(), "WB0002");

    // Opening and releasing ports is logged to the shared kavoMSCommLib stream, separate from the
    // per-tag streams.
    QFile log(st::Log::streamFilePath(home.paths(), QStringLiteral("kavoMSCommLib"), st::clock().now()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("连接COM3成功！")));
}

// A USB reader reached through the port's device path setting, as the
// serial settings dialog stores it; no test map involved.
TEST(SerialPortOverPty, DevicePathSettingReachesTheReader)
{
    TempHome home;
    sim::SerialDeviceSimulator reader;
    ASSERT_TRUE(reader.open()) << reader.error().toStdString();
    // The map names only port 1, so port 7 below is resolved from its settings alone.
    SerialMapScope map(QStringLiteral("1=/dev/null"));

    st::StationSettings settings;
    // The reader settings give port 7, the USB flag and the device path. The reader is opened on
    // port object 3, and the checks below confirm that it took the path from the setting.
    settings.setValue(QStringLiteral("mscomm5_port"), QStringLiteral("7"));
    settings.setValue(QStringLiteral("mscomm5_usbVirtualize"), QStringLiteral("1"));
    settings.setValue(QStringLiteral("mscomm5_device"), reader.slavePath());
    SerialPortSet ports;
    LaneSerialReceiver receiver(LaneSerialRoleA());
    LaneRecord rec;
    rec.attach(receiver);
    const LaneReaderOpen opened = OpenLaneReader(*ports.port(3), settings, receiver);
    ASSERT_TRUE(opened.opened) << ports.port(3)->lastError().toStdString();
    EXPECT_EQ(ports.port(3)->devicePath(), reader.slavePath());
    ASSERT_TRUE(reader.write(kCard));
    ASSERT_TRUE(WaitFor([&] { return !rec.cards.isEmpty(); }));
    EXPECT_EQ(rec.cards, QStringList{"3267656452"});
}

TEST(SerialPortOverPty, CardReaderWinsOverScannerOnLaneB)
{
    TempHome home;
    sim::SerialDeviceSimulator reader;
    ASSERT_TRUE(reader.open()) << reader.error().toStdString();
    // The scanner's port 4 is mapped to a path that does not exist. The reader's port 6 is mapped
    // to the simulator. The expected message names COM6, so the reader is the one opened on Lane
    // B.
    SerialMapScope map(QStringLiteral("6=") + reader.slavePath() + QStringLiteral(",4=/nonexistent/tty"));

    st::StationSettings settings;
    settings.setValue(QStringLiteral("mscomm4_port"), QStringLiteral("4"));
    settings.setValue(QStringLiteral("mscomm6_port"), QStringLiteral("6"));
    settings.setValue(QStringLiteral("mscomm6_settings"), QStringLiteral("19200,e,7,1"));
    // A KavoSerialPort built for number 4 is still opened on port 6. The port number passed to
    // OpenPort decides the device.
    KavoSerialPort port(4);
    LaneSerialReceiver receiver(LaneSerialRoleB());
    LaneRecord rec;
    rec.attach(receiver);
    const LaneReaderOpen opened = OpenLaneReader(port, settings, receiver);
    ASSERT_TRUE(opened.opened) << port.lastError().toStdString();
    EXPECT_EQ(opened.message, QStringLiteral("IC刷卡器B 连接串口COM6成功！"));
    EXPECT_EQ(port.eventTag(), TagCard8Hex);

    // sendCard builds a frame whose type 8 reading is the given number. 42 comes back padded to 10
    // digits.
    ASSERT_TRUE(reader.sendCard(3267656452u));
    ASSERT_TRUE(WaitFor([&] { return !rec.cards.isEmpty(); }));
    EXPECT_EQ(rec.cards, QStringList{"3267656452"});
    ASSERT_TRUE(reader.sendCard(42));
    ASSERT_TRUE(WaitFor([&] { return rec.cards.size() == 2; }));
    EXPECT_EQ(rec.cards.last(), "0000000042");

    // Test text from the Station reaches the device.
    ASSERT_TRUE(port.Write("PING\r\n"));
    QByteArray sent;
    // Reads from the device side may return the echo in pieces, so they are collected until all 6
    // bytes are present.
    ASSERT_TRUE(WaitFor([&] {
        sent += reader.readSent();
        return sent.size() >= 6;
    }));
    EXPECT_EQ(sent, "PING\r\n");

    port.ClosePort();
    EXPECT_FALSE(port.IsPortOpen());
    // Once the port is closed, Write reports failure rather than queueing the data.
    EXPECT_FALSE(port.Write("x"));
}

TEST(SerialPortOverPty, OpenFailures)
{
    TempHome home;
    sim::SerialDeviceSimulator dev;
    ASSERT_TRUE(dev.open());
    SerialMapScope map(QStringLiteral("2=") + dev.slavePath() + QStringLiteral(",3=/nonexistent/tty"));
    KavoSerialPort port(1);
    // Line settings with only three fields are rejected before any device is touched, and the
    // error text names the line settings.
    EXPECT_FALSE(port.OpenPort(2, QStringLiteral("9600,n,8"), TagIndicatorZrSt, {}));
    EXPECT_TRUE(port.lastError().contains(QLatin1String("line settings")));
    EXPECT_FALSE(port.IsPortOpen());
    // Port 3 is mapped to a missing path, so the open fails and leaves a non-empty lastError.
    EXPECT_FALSE(port.OpenPort(3, kDefaultLineSettings, TagIndicatorZrSt, {}));
    EXPECT_FALSE(port.IsPortOpen());
    EXPECT_FALSE(port.lastError().isEmpty());
    // Port 0 has no device and fails as well.
    EXPECT_FALSE(port.OpenPort(0, kDefaultLineSettings, TagIndicatorZrSt, {}));

    // Reopening an open port on another number switches to it.
    EXPECT_TRUE(port.OpenPort(2, kDefaultLineSettings, TagIndicatorZrSt, {}));
    EXPECT_TRUE(port.StartPort()); // already open
    // Reopening an open port on another number releases the current device first. When the new one
    // fails, the port is left closed instead of staying on port 2.
    EXPECT_FALSE(port.OpenPort(3, kDefaultLineSettings, TagIndicatorZrSt, {}));
    EXPECT_FALSE(port.IsPortOpen());

    // The checks below look in the kavoMSCommLib stream for the failure text for COM3 and the
    // release text for COM2.
    QFile log(st::Log::streamFilePath(home.paths(), QStringLiteral("kavoMSCommLib"), st::clock().now()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("连接COM3失败！")));
    EXPECT_TRUE(text.contains(QStringLiteral("释放COM2成功！")));
}

TEST(SerialPortOverPty, IndicatorChunksInTheTestWindowFormat)
{
    TempHome home;
    sim::SerialDeviceSimulator indicator;
    ASSERT_TRUE(indicator.open());
    SerialMapScope map(QStringLiteral("1=") + indicator.slavePath());
    KavoSerialPort port(1);
    QStringList lines;
    // The callback gets each chunk with the port's tag and formats it as the test window would.
    // Chunks that are not yet a whole frame give an empty line and are skipped, so one frame
    // yields exactly one line.
    ASSERT_TRUE(port.OpenPort(1, kDefaultLineSettings, TagIndicatorReversed,
                              [&](KavoSerialPort &p, CommEvent, const QByteArray &chunk, int tag) {
                                  const QString line = TestWindowLine(chunk, tag);
                                  if (!line.isEmpty())
                                      lines << line;
                                  p.ClearInput();
                              }));
    // IndicatorReversed(-12.34) writes = followed by the reversed digits and a trailing minus
    // sign. Type 11 reads this back as -12.34.
    ASSERT_TRUE(indicator.write(sim::SerialDeviceSimulator::IndicatorReversed(-12.34)));
    ASSERT_TRUE(WaitFor([&] { return !lines.isEmpty(); }));
    EXPECT_EQ(lines, QStringList{"-12.34KG"});
}

TEST(SerialSimulatorFrames, BuildersMatchTheParsers)
{
    using S = sim::SerialDeviceSimulator;
    // The builder pads to four integer digits and two decimals, making an 18-character frame:
    // exactly the tail that type 5 reads.
    EXPECT_EQ(S::IndicatorZrSt("ST", 12.34), "ST,GS,+0012.34kg\r\n");
    // Parsed values drop padding zeros, so -5.5 written as -0005.50 comes back as -5.5.
    EXPECT_EQ(ParseFrameBytes(S::IndicatorZrSt("US", -5.5), 5).value, "-5.5");
    EXPECT_EQ(S::IndicatorReversed(12.34), "=43.2100");
    EXPECT_EQ(ParseFrameBytes(S::IndicatorSigned(-123.4, 1), 10).value, "-123.4");
    // CardFrameForNumber must reverse what type 8 reads, so the same number comes back through the
    // parser.
    EXPECT_EQ(ParseFrameBytes(S::CardFrameForNumber(3267656452u), 8).value, "3267656452");
    EXPECT_EQ(S::CardFrame("047BC4C2211990"), kCard);
}

} // namespace
