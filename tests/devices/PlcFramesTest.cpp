/*
 * Checks, without any network, the pure functions that build and parse the PLC's Modbus TCP
 * frames. Requests are compared as spaced hex strings byte for byte. Replies are built from hex
 * and passed to the echo check, the coil parser and the octal input lookup. Each parameter table
 * lists the edge cases the functions must handle: letter case, short or oversized byte counts,
 * out-of-range light states, and malformed input names.
 */
#include "devices/common/Bytes.h"
#include "devices/common/ModbusFrames.h"
#include "devices/plc/PlcFrames.h"

#include <gtest/gtest.h>

using st::FromHexBytes;
using st::HexBytes;
namespace plc = st::plc;

namespace {

// One read request: area letter, unit, coil count, and the exact frame expected.
struct ReadCase {
    const char *area;
    quint8 unit;
    quint16 count;
    const char *request;
};

class PlcReadRequest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PlcReadRequest, IsFramedByteForByte)
{
    const ReadCase &c = GetParam();
    const QString area = QString::fromLatin1(c.area);
    // The area letter chooses the start address. X maps to 0x5000, Y to 0x6000, and M and D start
    // at 0; the lookup ignores letter case.
    EXPECT_EQ(HexBytes(plc::ReadCoilsRequest(c.unit, plc::ReadAreaAddress(area), c.count)),
              QString::fromLatin1(c.request));
}

// The D case shows the unit in byte 7 (07) and a count of 1.
INSTANTIATE_TEST_SUITE_P(Areas, PlcReadRequest,
                         ::testing::Values(ReadCase{"X", 0, 12, "00 00 00 00 00 06 00 01 50 00 00 0C"},
                                           ReadCase{"x", 0, 12, "00 00 00 00 00 06 00 01 50 00 00 0C"},
                                           ReadCase{"Y", 0, 8, "00 00 00 00 00 06 00 01 60 00 00 08"},
                                           ReadCase{"M", 0, 16, "00 00 00 00 00 06 00 01 00 00 00 10"},
                                           ReadCase{"D", 7, 1, "00 00 00 00 00 06 07 01 00 00 00 01"}));

TEST(PlcReadRequest, ReplyLengthCoversTheCoilBytes)
{
    // Nine header bytes plus one byte per started group of eight coils: 12 coils need 2 bytes, so
    // 11; 8 need 1, so 10; 9 need 2, so 11.
    EXPECT_EQ(plc::ReadCoilsReplyLength(12), 11);
    EXPECT_EQ(plc::ReadCoilsReplyLength(8), 10);
    EXPECT_EQ(plc::ReadCoilsReplyLength(9), 11);
}

// One write-coils request: area, coil count, 16-bit value, and the exact frame expected.
struct WriteCase {
    const char *name;
    QString area;
    quint16 count;
    quint16 value;
    const char *request;
};

class PlcWriteRequest : public ::testing::TestWithParam<WriteCase> {};

// Every write goes to unit 0 with function 0x0F; the length field is 7 plus the number of data
// bytes.
TEST_P(PlcWriteRequest, IsFramedByteForByte)
{
    const WriteCase &c = GetParam();
    EXPECT_EQ(HexBytes(plc::WriteCoilsRequest(0, plc::WriteAreaAddress(c.area), c.count, c.value)),
              QString::fromLatin1(c.request));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, PlcWriteRequest,
    ::testing::Values(
        // Lights 1, 2, 0, 2 on the pairs Y01, Y23, Y45, Y67.
        WriteCase{"Lights", QStringLiteral("Y"), 8, 0x89, "00 00 00 00 00 08 00 0F 60 00 00 08 01 89"},
        WriteCase{"FewCoilsTakeTheLowByte", QStringLiteral("y"), 3, 0x0105, "00 00 00 00 00 08 00 0F 60 00 00 03 01 05"},
        WriteCase{"AboveEightHighByteFirst", QStringLiteral("Y"), 12, 0x0ABC,
                  "00 00 00 00 00 09 00 0F 60 00 00 0C 02 0A BC"},
        WriteCase{"OtherAreasFromZero", QStringLiteral("X"), 8, 0x01, "00 00 00 00 00 08 00 0F 00 00 00 08 01 01"},
        WriteCase{"NoCoils", QStringLiteral("Y"), 0, 0xFF, "00 00 00 00 00 07 00 0F 60 00 00 00 00"},
        WriteCase{"SeventeenCoilsPadWithZero", QStringLiteral("Y"), 17, 0x1234,
                  "00 00 00 00 00 0A 00 0F 60 00 00 11 03 12 34 00"}),
    [](const auto &info) { return std::string(info.param.name); });

// Four pair states and the byte SignalLightsByte should return for them.
struct LightsCase {
    int y01, y23, y45, y67;
    quint8 byte;
};

class PlcSignalLights : public ::testing::TestWithParam<LightsCase> {};

// State 1 sets the lower bit of a pair and state 2 the upper bit. Any other value leaves the pair
// at zero, as the {3, -1, 7, 0} case shows.
TEST_P(PlcSignalLights, PairStatesBecomeOneOutputByte)
{
    const LightsCase &c = GetParam();
    EXPECT_EQ(plc::SignalLightsByte(c.y01, c.y23, c.y45, c.y67), c.byte);
}

INSTANTIATE_TEST_SUITE_P(States, PlcSignalLights,
                         ::testing::Values(LightsCase{1, 2, 0, 2, 0x89}, LightsCase{1, 1, 1, 1, 0x55},
                                           LightsCase{2, 2, 2, 2, 0xAA}, LightsCase{0, 0, 0, 2, 0x80},
                                           LightsCase{0, 1, 0, 0, 0x04}, LightsCase{3, -1, 7, 0, 0x00}));

// A candidate reply to a fixed read request, and whether it counts as that request's answer.
struct EchoCase {
    const char *name;
    const char *reply;
    bool accepted;
};

class PlcReplyEcho : public ::testing::TestWithParam<EchoCase> {};

TEST_P(PlcReplyEcho, AcceptsOnlyTheEchoOfTheRequest)
{
    const QByteArray request = FromHexBytes("00 00 00 00 00 06 00 01 50 00 00 0C");
    // A reply is accepted only if its transaction, protocol, unit and function match the request
    // and it is at least eight bytes long.
    EXPECT_EQ(st::modbus::EchoesRequest(request, FromHexBytes(QString::fromLatin1(GetParam().reply))),
              GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, PlcReplyEcho,
    ::testing::Values(EchoCase{"Echo", "00 00 00 00 00 05 00 01 02 05 08", true},
                      EchoCase{"LengthFieldIgnored", "00 00 00 00 00 FF 00 01 02 05 08", true},
                      EchoCase{"OtherUnit", "00 00 00 00 00 05 01 01 02 05 08", false},
                      EchoCase{"ExceptionReply", "00 00 00 00 00 03 00 81 02", false},
                      EchoCase{"OtherTransaction", "00 01 00 00 00 05 00 01 02 05 08", false},
                      EchoCase{"OtherProtocol", "00 00 00 01 00 05 00 01 02 05 08", false},
                      EchoCase{"TooShort", "00 00 00 00 00 05 00", false},
                      EchoCase{"Empty", "", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PlcReadReply, CoilBitsLowestFirstCutToTheCount)
{
    // Byte count 2, data 0x05 0x08. Bits are taken lowest first: 0x05 gives 10100000 and 0x08
    // gives 00010000, and the result is cut to 12 characters.
    const QByteArray reply = FromHexBytes("00 00 00 00 00 05 00 01 02 05 08");
    EXPECT_EQ(plc::ParseReadCoilsReply(reply, 12), QStringLiteral("101000000001"));
    EXPECT_EQ(plc::ParseReadCoilsReply(reply, 3), QStringLiteral("101"));
}

TEST(PlcReadReply, ByteCountBeyondTheReplyReadsOnlyWhatArrived)
{
    // The reply claims 9 data bytes but carries one, so only 8 characters come back, fewer than
    // the 12 asked for.
    EXPECT_EQ(plc::ParseReadCoilsReply(FromHexBytes("00 00 00 00 00 05 00 01 09 FF"), 12),
              QStringLiteral("11111111"));
}

TEST(PlcReadReply, RejectsOtherFunctionsAndShortReplies)
{
    // An empty result means rejection; the second reply ends before its byte count.
    EXPECT_FALSE(plc::ParseReadCoilsReply(FromHexBytes("00 00 00 00 00 03 00 81 02"), 12));
    EXPECT_FALSE(plc::ParseReadCoilsReply(FromHexBytes("00 00 00 00 00 03 00 01"), 12));
}

// A coil string, an input name, and the state InputState should report.
struct InputCase {
    const char *coils;
    const char *name;
    const char *state;
};

class PlcInputState : public ::testing::TestWithParam<InputCase> {};

// The digits after X are read as octal and index into the coil string; names that do not parse
// give "0".
TEST_P(PlcInputState, NamesUseOctalNumbering)
{
    const InputCase &c = GetParam();
    EXPECT_EQ(plc::InputState(QString::fromLatin1(c.coils), QString::fromLatin1(c.name)), QString::fromLatin1(c.state))
        << c.coils << " " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, PlcInputState,
    ::testing::Values(InputCase{"101000000001", "X0", "1"}, InputCase{"101000000001", "X1", "0"},
                      InputCase{"101000000001", "X2", "1"}, InputCase{"101000000001", "x2", "1"},
                      InputCase{"101000000001", "X13", "1"}, InputCase{"101000000001", "X10", "0"},
                      InputCase{"000000001000", "X10", "1"}, InputCase{"000000000100", "X11", "1"},
                      InputCase{"000000000010", "X12", "1"}, InputCase{"000000011111", "X7", "1"},
                      InputCase{"111111111111", "X8", "0"}, InputCase{"111111111111", "X9", "0"},
                      InputCase{"111111111111", "Y0", "0"}, InputCase{"111111111111", "", "0"},
                      // Eight characters serve X0..X7 only; seven or fewer serve nothing.
                      InputCase{"10100001", "X7", "1"}, InputCase{"10100001", "X10", "0"},
                      InputCase{"1111111", "X0", "0"}, InputCase{"", "X0", "0"},
                      InputCase{" 101000000001 ", "X0", "1"}));

} // namespace
