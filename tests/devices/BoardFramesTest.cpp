/*
 * Checks the board's own frame format and data builders against fixed byte vectors. It also covers
 * the Modbus TCP request and reply rules used for board devices, IEEE 754 single-precision
 * conversion and socket error wording. Frames from BuildFrame must match hand-written hex byte for
 * byte and parse back through ParseBoardReply to the same address, command and data. FrameLength,
 * ReplyMatches and IsSuccess are then exercised on that same layout. Parameterised suites carry
 * the vectors, and results are compared as HexBytes text so a mismatch prints readable bytes.
 */
#include "core/TextCodec.h"
#include "devices/board/BoardFrames.h"
#include "devices/board/KavoModbusTcp.h"
#include "devices/board/ModbusTcpFrames.h"
#include "devices/common/Bytes.h"
#include "devices/common/Ieee754.h"

#include "devices/common/ModbusFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using st::FromHexBytes;
using st::HexBytes;
namespace board = st::board;
namespace mbtcp = st::mbtcp;

namespace {

// Round-trips a hex literal through FromHexBytes and HexBytes so the expected text has exactly the
// spacing and letter case of the HexBytes output it is compared with.
QString hex(const char *h)
{
    return HexBytes(FromHexBytes(QString::fromLatin1(h)));
}

// One vector: name becomes the gtest case suffix, command and data are the BuildFrame inputs, and
// frame is the complete expected wire bytes in hex.
struct FrameCase {
    const char *name;
    quint8 command;
    QByteArray data;
    const char *frame;
};

class BoardRequestFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(BoardRequestFrame, IsFramedByteForByte)
{
    EXPECT_EQ(HexBytes(board::BuildFrame(board::kAddress, GetParam().command, GetParam().data)),
              hex(GetParam().frame));
}

TEST_P(BoardRequestFrame, ParsesBackToItsParts)
{
    // The reply parser accepts these request frames because requests and replies share one layout;
    // with empty data a frame is 13 bytes, and one data byte makes it 14.
    const std::optional<board::BoardReply> r = board::ParseBoardReply(FromHexBytes(QString::fromLatin1(GetParam().frame)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->address, board::kAddress);
    EXPECT_EQ(r->command, GetParam().command);
    EXPECT_EQ(r->data, GetParam().data);
}

// Covers both empty data and a one-byte payload, so the length field and checksum are checked with
// and without data.
INSTANTIATE_TEST_SUITE_P(
    Commands, BoardRequestFrame,
    ::testing::Values(FrameCase{"ReadInputs", board::ReadInputs, {}, "AA 55 00 64 00 00 00 11 00 00 C8 35 AF"},
                      FrameCase{"DeviceCheck", board::DeviceCheck, {}, "AA 55 00 64 00 00 00 14 00 00 C9 25 AF"},
                      FrameCase{"LeftLightOn", board::SetLeftLight, QByteArray(1, '\x01'),
                                "AA 55 00 64 00 00 00 33 00 01 01 3F C2 AF"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BoardReplyParser, EveryTruncationOfAFrameIsRejected)
{
    // GBK text gives a multi-byte payload, so many of the rejected prefixes already contain a
    // complete length field and still must fail.
    const QByteArray frame = board::BuildFrame(board::kAddress, board::SpeakText, st::EncodeGbk(QStringLiteral("请上磅")));
    ASSERT_TRUE(board::ParseBoardReply(frame));
    for (qsizetype n = 0; n < frame.size(); ++n)
        EXPECT_FALSE(board::ParseBoardReply(frame.left(n))) << n;
}

TEST(BoardReplyParser, EveryFlippedByteIsRejected)
{
    // Markers, length, checksum and end marker together catch any single damaged byte.
    const QByteArray frame = board::BuildFrame(board::kAddress, board::SetClock, FromHexBytes("24 06 30 08 05 09 07"));
    // Flipping only the lowest bit of each byte in turn gives frames that differ from the good one
    // in exactly one position.
    for (qsizetype i = 0; i < frame.size(); ++i) {
        QByteArray damaged = frame;
        damaged[i] = char(damaged.at(i) ^ 0x01);
        EXPECT_FALSE(board::ParseBoardReply(damaged)) << i;
    }
}

TEST(BoardReplyParser, TrailingBytesAfterTheFrameAreIgnored)
{
    const QByteArray frame = board::BuildFrame(board::kAddress, board::ReadInputs, FromHexBytes("00 08 10"));
    // The parser takes the frame size from its length field, so the bytes after the end marker,
    // here the start of another frame, stay out of data.
    const auto r = board::ParseBoardReply(frame + FromHexBytes("AA 55 00"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data, FromHexBytes("00 08 10"));
}

TEST(BoardReplyParser, LengthFieldLargerThanTheBufferIsRejected)
{
    // The 13 bytes of the ReadInputs vector with the length field, bytes 9 and 10, set to FF FF so
    // it claims far more data than the buffer holds.
    EXPECT_FALSE(board::ParseBoardReply(FromHexBytes("AA 55 00 64 00 00 00 11 FF FF C8 35 AF")));
}

TEST(BoardFrameLength, WaitsForTheLengthFieldAndGivesUpOnJunk)
{
    // FrameLength is negative while more bytes are needed, otherwise a byte count. With data abc,
    // nine bytes are not enough, and ten reach the end of the length field and give 16, that is 13
    // framing bytes plus 3 data bytes. Input that does not begin like a frame, such as 41 42 43 or
    // AA followed by 00, returns its whole size, and an empty buffer returns negative.
    const QByteArray frame = board::BuildFrame(board::kAddress, board::SpeakText, QByteArrayLiteral("abc"));
    EXPECT_LT(board::FrameLength(frame.left(9)), 0);
    EXPECT_EQ(board::FrameLength(frame.left(10)), 16);
    EXPECT_EQ(board::FrameLength(FromHexBytes("41 42 43")), 3);
    EXPECT_EQ(board::FrameLength(FromHexBytes("AA 00")), 2);
    EXPECT_LT(board::FrameLength({}), 0);
}

TEST(BoardReplyMatch, NeedsTheSameAddressAndCommand)
{
    // A reply matches when its address and command equal the request's; its data may differ, and a
    // four-byte fragment never matches.
    const QByteArray request = board::BuildFrame(board::kAddress, board::SetLeftLight, QByteArray(1, '\x01'));
    EXPECT_TRUE(board::ReplyMatches(request, board::BuildFrame(board::kAddress, board::SetLeftLight, "\xF0")));
    EXPECT_FALSE(board::ReplyMatches(request, board::BuildFrame(board::kAddress, board::SetRightLight, "\xF0")));
    EXPECT_FALSE(board::ReplyMatches(request, board::BuildFrame(99, board::SetLeftLight, "\xF0")));
    EXPECT_FALSE(board::ReplyMatches(request, FromHexBytes("AA 55 00 64")));
}

TEST(BoardReplyStatus, OnlyF0IsSuccessOtherwiseTheDataIsTheErrorText)
{
    // Success is data of exactly the single byte F0; other data is decoded from GBK as the error
    // text, and empty data is not success either.
    EXPECT_TRUE(board::IsSuccess({board::kAddress, board::SetLeftLight, FromHexBytes("F0")}));
    const board::BoardReply refused{board::kAddress, board::SetLeftLight, st::EncodeGbk(QStringLiteral("参数错误"))};
    EXPECT_FALSE(board::IsSuccess(refused));
    EXPECT_EQ(board::ErrorText(refused), QStringLiteral("参数错误"));
    EXPECT_FALSE(board::IsSuccess({board::kAddress, board::SetLeftLight, {}}));
}

// Data is three bytes in hex; the four ints are the expected leftRaster, rightRaster,
// leftSignalLight and rightSignalLight, each 0 or 1.
struct InputsCase {
    const char *data;
    int leftRaster, rightRaster, leftLight, rightLight;
};

class BoardInputBits : public ::testing::TestWithParam<InputsCase> {};

TEST_P(BoardInputBits, CurtainsInByteOneLightsInByteTwo)
{
    const InputsCase &c = GetParam();
    const auto in = board::ParseInputs({board::kAddress, board::ReadInputs, FromHexBytes(QString::fromLatin1(c.data))});
    ASSERT_TRUE(in);
    EXPECT_EQ(in->leftRaster, c.leftRaster);
    EXPECT_EQ(in->rightRaster, c.rightRaster);
    EXPECT_EQ(in->leftSignalLight, c.leftLight);
    EXPECT_EQ(in->rightSignalLight, c.rightLight);
}

// Bit 0x08 of the second data byte sets leftRaster and bit 0x10 sets rightRaster; the same two
// bits of the third byte set the signal lights. The first byte is not read, so FF there changes
// nothing, and E7 has every bit set except 0x08 and 0x10.
INSTANTIATE_TEST_SUITE_P(Bits, BoardInputBits,
                         ::testing::Values(InputsCase{"00 08 00", 1, 0, 0, 0}, InputsCase{"00 10 00", 0, 1, 0, 0},
                                           InputsCase{"00 00 08", 0, 0, 1, 0}, InputsCase{"00 00 10", 0, 0, 0, 1},
                                           InputsCase{"FF 18 18", 1, 1, 1, 1},
                                           // every other bit set: none of the four
                                           InputsCase{"FF E7 E7", 0, 0, 0, 0}));

TEST(BoardInputBits, TooShortDataIsNoReading)
{
    // Two bytes are one short of the three the inputs reading needs, so no reading is returned.
    EXPECT_FALSE(board::ParseInputs({board::kAddress, board::ReadInputs, FromHexBytes("00 08")}));
}

TEST(BoardLightLevel, OneTo255PassOthersBecomeZero)
{
    // Levels 1 to 255 pass unchanged; 0, 256 and -1 all give 0, so -1 does not wrap to 255.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {255, 255}, {256, 0}, {-1, 0}};
    for (auto [level, byte] : cases)
        EXPECT_EQ(board::LightLevel(level), byte) << level;
}

TEST(BoardLedText, BothFormsOrderTheParametersDifferently)
{
    const QByteArray welcome = FromHexBytes("BB B6 D3 AD B9 E2 C1 D9"); // 欢迎光临 in GBK
    // The GBK text follows four parameter bytes; the last case shows leading and trailing spaces
    // kept as 20 bytes rather than trimmed.
    EXPECT_EQ(board::LedTextData(3, false, QStringLiteral("欢迎光临"), 0, 2), FromHexBytes("03 02 00 00") + welcome);
    EXPECT_EQ(board::LedTextData(1, true, QStringLiteral("欢迎光临"), 0, 1), FromHexBytes("01 00 01 00") + welcome);
    EXPECT_EQ(board::LedTextData(2, false, QStringLiteral("  0Kg "), 7, 9), FromHexBytes("02 09 07 07 20 20 30 4B 67 20"));
}

struct WeekdayCase {
    QString name;
    int byte;
};

class BoardWeekday : public ::testing::TestWithParam<WeekdayCase> {};

TEST_P(BoardWeekday, ByteFromTheLongDayName)
{
    EXPECT_EQ(board::WeekdayByte(GetParam().name), GetParam().byte) << GetParam().name.toStdString();
}

// Both the 星期 and 周 forms are accepted, with 星期天 and 周天 both giving 7; unmatched names, the
// English name and an empty string give 0.
INSTANTIATE_TEST_SUITE_P(
    Names, BoardWeekday,
    ::testing::Values(WeekdayCase{QStringLiteral("星期一"), 1}, WeekdayCase{QStringLiteral("周二"), 2},
                      WeekdayCase{QStringLiteral("星期三"), 3}, WeekdayCase{QStringLiteral("周四"), 4},
                      WeekdayCase{QStringLiteral("星期五"), 5}, WeekdayCase{QStringLiteral("星期六"), 6},
                      WeekdayCase{QStringLiteral("星期天"), 7}, WeekdayCase{QStringLiteral("周天"), 7},
                      // Chinese systems name Sunday 星期日, which is not in the board's table.
                      WeekdayCase{QStringLiteral("星期日"), 0}, WeekdayCase{QStringLiteral("Sunday"), 0},
                      WeekdayCase{QString(), 0}));

TEST(BoardClockData, DateAndTimeAsBcdThenTheWeekday)
{
    // Two-digit year, month, day, hour, minute and second are written as BCD, so 2024-06-30
    // 08:05:09 becomes 24 06 30 08 05 09. The WeekdayByte of the given name follows: 星期日 adds 00
    // and 星期天 adds 07 for the same moment.
    const QDateTime at(QDate(2024, 6, 30), QTime(8, 5, 9));
    EXPECT_EQ(HexBytes(board::ClockData(at, QStringLiteral("星期日"))), hex("24 06 30 08 05 09 00"));
    EXPECT_EQ(HexBytes(board::ClockData(at, QStringLiteral("星期天"))), hex("24 06 30 08 05 09 07"));
    EXPECT_EQ(HexBytes(board::ClockData(QDateTime(QDate(2031, 12, 19), QTime(23, 59, 58)), QStringLiteral("星期五"))),
              hex("31 12 19 23 59 58 05"));
}

TEST(BoardClockData, DayNamesAreTheChineseSystemOnes)
{
    // A Sunday comes out in the 星期日 form, which WeekdayByte maps to 0, as the clock test above
    // shows.
    EXPECT_EQ(board::ChineseDayName(QDate(2024, 6, 30)), QStringLiteral("星期日"));
    EXPECT_EQ(board::ChineseDayName(QDate(2024, 7, 1)), QStringLiteral("星期一"));
    EXPECT_EQ(board::ChineseDayName(QDate(2024, 7, 6)), QStringLiteral("星期六"));
}

TEST(BoardModbusRequest, ReadIsTwelveBytes)
{
    // Modbus TCP header with transaction 0, protocol 0 and length 6, then unit 1, function 3,
    // start register 00 0D and a count of 2.
    EXPECT_EQ(HexBytes(mbtcp::ReadRequest(1, mbtcp::kReadHoldingRegisters, mbtcp::kSetupFlowRegister, 2)),
              hex("00 00 00 00 00 06 01 03 00 0D 00 02"));
}

TEST(BoardModbusRequest, WriteCarriesByteCountAndValuesOnlyForThePdc)
{
    const QList<quint16> values{0x0102, 0x0304};
    // For PDC6000 and for an empty type, the request carries byte count 04 and the four value
    // bytes. Its length field is 0B = 11, covering unit, function, address, count, byte count and
    // values. Scan-NT371 gets only address and count, with length 6.
    const QString full = hex("00 00 00 00 00 0B 01 10 00 05 00 02 04 01 02 03 04");
    EXPECT_EQ(HexBytes(mbtcp::WriteRequest(QStringLiteral("PDC6000"), 1, 0x10, 5, values)), full);
    EXPECT_EQ(HexBytes(mbtcp::WriteRequest(QString(), 1, 0x10, 5, values)), full);
    EXPECT_EQ(HexBytes(mbtcp::WriteRequest(QStringLiteral("Scan-NT371"), 1, 0x10, 5, values)),
              hex("00 00 00 00 00 06 01 10 00 05 00 02"));
}

TEST(BoardModbusRequest, MoreThan127RegistersTakeATwoByteCount)
{
    // 128 registers give 256 value bytes, so the byte count becomes the two bytes 01 00. The
    // length field is 0x0108 = 264 = 1 + 1 + 2 + 2 + 2 + 256, and the whole request is the 6-byte
    // header plus 264, i.e. 14 + 256.
    const QByteArray r = mbtcp::WriteRequest(QStringLiteral("PDC6000"), 1, 0x10, 5, QList<quint16>(128, 0x0A0B));
    EXPECT_EQ(HexBytes(r.left(14)), hex("00 00 00 00 01 08 01 10 00 05 00 80 01 00"));
    EXPECT_EQ(r.size(), 14 + 256);
    EXPECT_EQ(HexBytes(r.right(2)), hex("0A 0B"));
}

struct VerdictCase {
    const char *name;
    const char *type;
    const char *reply;
    mbtcp::ReplyVerdict verdict;
};

class BoardModbusReply : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(BoardModbusReply, JudgedByHeaderUnitAndFunction)
{
    // Every reply is judged against the same read request: transaction 0, unit 1, function 3.
    const QByteArray request = FromHexBytes("00 00 00 00 00 06 01 03 00 0D 00 02");
    EXPECT_EQ(mbtcp::CheckReply(QString::fromLatin1(GetParam().type), request,
                                FromHexBytes(QString::fromLatin1(GetParam().reply))),
              GetParam().verdict);
}

using V = mbtcp::ReplyVerdict;
// A PDC6000 reply with function 80 or 90 is a DeviceException even from unit 0. The same fault
// bytes from Scan-NT371 are only Rejected, as are a standard 83 exception, another unit, another
// transaction id and a four-byte fragment.
INSTANTIATE_TEST_SUITE_P(
    Replies, BoardModbusReply,
    ::testing::Values(VerdictCase{"Echo", "PDC6000", "00 00 00 00 00 07 01 03 04 44 BB 80 00", V::Accepted},
                      VerdictCase{"PdcFaultUnitZero", "PDC6000", "00 00 00 00 00 03 00 80 01", V::DeviceException},
                      VerdictCase{"PdcFault90", "PDC6000", "00 00 00 00 00 03 01 90 01", V::DeviceException},
                      VerdictCase{"OtherTypeFaultIsJustWrong", "Scan-NT371", "00 00 00 00 00 03 00 80 01", V::Rejected},
                      VerdictCase{"StandardException", "PDC6000", "00 00 00 00 00 03 01 83 02", V::Rejected},
                      VerdictCase{"OtherUnit", "PDC6000", "00 00 00 00 00 07 02 03 04 44 BB 80 00", V::Rejected},
                      VerdictCase{"OtherTransaction", "PDC6000", "00 09 00 00 00 07 01 03 04 44 BB 80 00", V::Rejected},
                      VerdictCase{"Short", "PDC6000", "00 00 00 00", V::Rejected}),
    [](const auto &info) { return std::string(info.param.name); });

// The PLC and the boards share one reply rule: for a device without its own
// fault replies the board's verdict is the PLC's echo check.
TEST(ModbusFraming, BoardsAndPlcJudgeRepliesAlike)
{
    // Register 13 gives the 00 0D of the vector above, and the first kHeaderLength bytes must
    // equal the shared Header built from 6, 1 and 3.
    const QByteArray boardRequest = mbtcp::ReadRequest(1, mbtcp::kReadHoldingRegisters, 13, 2);
    EXPECT_EQ(boardRequest.left(st::modbus::kHeaderLength), st::modbus::Header(6, 1, 3));
    // Replies cover a good echo, an exception, a wrong unit, a wrong transaction id, a truncated
    // header and a length field of FF; for a Scan-NT371 board each must be Accepted exactly when
    // EchoesRequest accepts it.
    for (const char *reply : {"00 00 00 00 00 07 01 03 04 44 BB 80 00", "00 00 00 00 00 03 01 83 02",
                              "00 00 00 00 00 07 02 03 04 44 BB 80 00", "00 01 00 00 00 07 01 03 04 44 BB 80 00",
                              "00 00 00 07 01 03", "00 00 00 00 00 FF 01 03"}) {
        const QByteArray bytes = FromHexBytes(QString::fromLatin1(reply));
        EXPECT_EQ(mbtcp::CheckReply(QStringLiteral("Scan-NT371"), boardRequest, bytes) == mbtcp::ReplyVerdict::Accepted,
                  st::modbus::EchoesRequest(boardRequest, bytes))
            << reply;
    }
}

struct FloatCase {
    quint32 bits;
    double value;
};

class BoardIeee754 : public ::testing::TestWithParam<FloatCase> {};

TEST_P(BoardIeee754, DecodesAndEncodesBothWays)
{
    EXPECT_DOUBLE_EQ(st::DecodeIeee754(GetParam().bits), GetParam().value);
    EXPECT_EQ(st::EncodeIeee754(GetParam().value), GetParam().bits);
}

// Bits are single-precision patterns; 0x44BB8000 is 1500, the value in the 44 BB 80 00 reply bytes
// used above.
INSTANTIATE_TEST_SUITE_P(Values, BoardIeee754,
                         ::testing::Values(FloatCase{0x3F800000, 1}, FloatCase{0, 0}, FloatCase{0xC0000000, -2},
                                           FloatCase{0x41200000, 10}, FloatCase{0x3E800000, 0.25},
                                           FloatCase{0x44BB8000, 1500}, FloatCase{0x40600000, 3.5}));

TEST(BoardIeee754, NoSpecialCasesAndNoEndlessLoops)
{
    // Exponent 255 is read by the plain formula: 1 * 2^128.
    EXPECT_DOUBLE_EQ(st::DecodeIeee754(0x7F800000), std::ldexp(1.0, 128));
    // Infinity encodes with the all-ones exponent, so sign and exponent shifted down read FF with
    // a zero sign bit.
    EXPECT_EQ(st::EncodeIeee754(std::numeric_limits<double>::infinity()) >> 23, 0xFFu);
    // 1e-300 lies far below the single-precision range and encodes with sign and exponent both
    // zero.
    EXPECT_EQ(st::EncodeIeee754(1e-300) >> 23, 0u);
    // Ieee754Trace writes the decode formula out as text; for 1.0 the exponent term reads 127-127.
    EXPECT_EQ(st::Ieee754Trace(1, 0x3F800000), QStringLiteral("1=Power(-1,0)*1.0*IntPower(2, 127-127)"));
}

struct ErrorWordsCase {
    const char *message;
    QString words;
};

class BoardSocketErrors : public ::testing::TestWithParam<ErrorWordsCase> {};

TEST_P(BoardSocketErrors, BecomeTheLogWords)
{
    EXPECT_EQ(st::TKavoModbusTcp::TranslateSocketError(QString::fromLatin1(GetParam().message)), GetParam().words);
}

// Each known socket message maps to its fixed Chinese log words, and an unmatched message such as
// Host unreachable comes back unchanged.
INSTANTIATE_TEST_SUITE_P(Messages, BoardSocketErrors,
                         ::testing::Values(ErrorWordsCase{"Connection refused", QStringLiteral("服务端拒绝连接")},
                                           ErrorWordsCase{"Read timed out", QStringLiteral("读取超时")},
                                           ErrorWordsCase{"Connection reset by peer", QStringLiteral("连接会话已重置")},
                                           ErrorWordsCase{"Connection Closed Gracefully", QStringLiteral("连接已正常关闭")},
                                           ErrorWordsCase{"Host unreachable", QStringLiteral("Host unreachable")}));

} // namespace
