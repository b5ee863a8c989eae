/*
 * Checks the pure text helpers the camera code relies on: plate normalisation, colour lookups from
 * words, RGBA values and numeric codes, LED frames built from GBK text with a length byte and a
 * low-byte-first CRC16 Modbus trailer, cutting text into voice parts, and picture paths built from
 * outside text. Every case is a table or a direct call, with no device, socket or clock involved.
 */
#include "core/TextCodec.h"
#include "devices/cameras/CameraTexts.h"
#include "devices/common/Bytes.h"
#include "devices/common/Crc16.h"

#include <gtest/gtest.h>

namespace {

// One input and the exact expected output, both as UTF-8.
struct TextCase {
    const char *in;
    const char *out;
};

class PlateNormalising : public ::testing::TestWithParam<TextCase> {};

TEST_P(PlateNormalising, UpperCasesDropsBlanksAndFixesLookAlikes)
{
    EXPECT_EQ(st::NormalizePlateText(QString::fromUtf8(GetParam().in)).toStdString(), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Plates, PlateNormalising,
                         ::testing::Values(TextCase{"闽z 99o9i", "闽Z99091"}, TextCase{" a b\tc ", "ABC"},
                                           TextCase{"OIL", "01L"}, TextCase{"", ""}, TextCase{"京A·12345", "京A·12345"}));

class DahuaWords : public ::testing::TestWithParam<TextCase> {};

TEST_P(DahuaWords, TranslateWithoutRegardToCase)
{
    // Matching ignores case; an unknown word such as "Purple" comes back unchanged, and empty
    // stays empty.
    EXPECT_EQ(st::DahuaColourFromWord(QString::fromUtf8(GetParam().in)).toStdString(), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Colours, DahuaWords,
                         ::testing::Values(TextCase{"yellow", "黄色"}, TextCase{"YELLOW", "黄色"},
                                           TextCase{"Black", "黑色"}, TextCase{"white", "白色"}, TextCase{"Red", "红色"},
                                           TextCase{"green", "绿色"}, TextCase{"BLUE", "蓝色"},
                                           TextCase{"Purple", "Purple"}, TextCase{"", ""}));

TEST(CameraColours, DahuaRgbaTableAndUnknownValues)
{
    const struct {
        quint32 rgba;
        const char *text;
    } table[] = {{0x00000000u, "黑色"}, {0xFFFFFF00u, "白色"}, {0xFF000000u, "红色"}, {0x00FF0000u, "绿色"},
                 {0x0000FF00u, "蓝色"}, {0xFFFF0000u, "黄色"}, {0x12345678u, ""},      {0xFFFFFFFFu, ""}};
    // The six listed values each map to a colour; other values, such as 0x12345678 and 0xFFFFFFFF,
    // give an empty string.
    for (const auto &c : table)
        EXPECT_EQ(st::DahuaColourFromRgba(c.rgba).toStdString(), c.text) << std::hex << c.rgba;
}

TEST(CameraColours, HikVisionCodesZeroToFourOthersEmpty)
{
    const char *expected[] = {"蓝色", "黄色", "白色", "黑色", "绿色"};
    // Codes 0 to 4 index the expected list in order; the tested codes outside that range give an
    // empty string.
    for (int code = 0; code < 5; ++code)
        EXPECT_EQ(st::HikColourFromCode(code).toStdString(), expected[code]);
    for (int code : {-1, 5, 7, 255})
        EXPECT_TRUE(st::HikColourFromCode(code).isEmpty()) << code;
}

TEST(IceLedFrames, VoiceFrameOfAbIsTheKnownFrame)
{
    // Command 48 builds the voice frame; the simulator test expects SayText to send this exact
    // byte string for "ab".
    EXPECT_EQ(st::HexBytes(st::IceLedFrame(QStringLiteral("ab"), 48, 1)),
              QStringLiteral("00 64 FF FF 30 03 01 61 62 AF D2"));
}

TEST(IceLedFrames, VoiceParameterIsTheLineOnlyFromZeroToTwo)
{
    const struct {
        int line;
        quint8 parameter;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {-1, 1}, {98, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(quint8(st::IceLedFrame(QStringLiteral("x"), 48, c.line).at(6)), c.parameter) << c.line;
}

TEST(IceLedFrames, ScreenFrameCarriesTheNineteenLineBytesAndAValidChecksum)
{
    const QString text = QStringLiteral("闽Z99999");
    const QByteArray gbk = st::EncodeGbk(text);
    const QByteArray f = st::IceLedFrame(text, 98, 1);
    // Layout: 6 header bytes, 19 line bytes, the GBK text and 2 CRC bytes. "闽Z99999" is 8 GBK
    // bytes (2 for the Chinese character, 6 ASCII), so the frame is 35 bytes and the length byte
    // at index 5 is 27.
    ASSERT_EQ(f.size(), 6 + 19 + gbk.size() + 2);
    // The fifth byte 62 is the command 98 in hex, and the sixth counts the line bytes plus the
    // text.
    EXPECT_EQ(st::HexBytes(f.left(6)), QStringLiteral("00 64 FF FF 62 ") + st::HexBytes(QByteArray(1, char(gbk.size() + 19))));
    // Within the 19 line bytes, the 18th repeats the text length.
    EXPECT_EQ(st::HexBytes(f.mid(6, 19)),
              QStringLiteral("01 15 01 00 3C 15 01 03 00 FF 00 00 00 00 00 00 00 ") +
                  st::HexBytes(QByteArray(1, char(gbk.size()))) + QStringLiteral(" 00"));
    EXPECT_EQ(f.mid(25, gbk.size()), gbk);
    // The CRC covers every byte before it and is stored low byte first.
    EXPECT_EQ(f.right(2), st::CrcBytes(st::Crc16Modbus(f.chopped(2)), st::ByteOrder::LowFirst));
}

TEST(IceLedFrames, LongTextsAreCutSoTheLengthByteStaysTrue)
{
    // A single length byte cannot count 600 text bytes, so both frame kinds must cut the text;
    // every character here takes two GBK bytes, so an odd text length would mean a half character.
    const QString chinese = QString(300, QChar(0x4E2D)); // 600 GBK bytes
    for (int command : {48, 98}) {
        const QByteArray f = st::IceLedFrame(chinese, command, 1);
        ASSERT_FALSE(f.isEmpty());
        const int length = quint8(f.at(5));
        EXPECT_EQ(f.size(), 6 + length + 2) << command;
        // The voice length byte counts the parameter byte plus the text; the screen length byte
        // counts the 19 line bytes plus the text.
        const int textBytes = command == 48 ? length - 1 : length - 19;
        EXPECT_EQ(textBytes % 2, 0) << "no character cut in half";
        EXPECT_LE(textBytes, command == 48 ? st::kIceVoiceTextMax : st::kIceScreenTextMax);
        EXPECT_EQ(f.right(2), st::CrcBytes(st::Crc16Modbus(f.chopped(2)), st::ByteOrder::LowFirst));
    }
    // Command 50 is neither the voice nor the screen command, and gives an empty frame.
    EXPECT_TRUE(st::IceLedFrame(QStringLiteral("x"), 50, 1).isEmpty());
}

TEST(DahuaVoice, TextIsTrimmedAndCutIntoAtMostFourPartsOf250)
{
    auto sizes = [](const QString &t) {
        QList<qsizetype> out;
        for (const QString &p : st::DahuaVoiceParts(t))
            out << p.size();
        return out;
    };
    // 600 characters give two full parts and a remainder of 100; 1100 would need five parts, so
    // the last 100 are dropped. Surrounding spaces are trimmed first, and blank text gives no
    // parts at all.
    EXPECT_EQ(sizes(QString(600, QLatin1Char('a'))), (QList<qsizetype>{250, 250, 100}));
    EXPECT_EQ(sizes(QString(1100, QLatin1Char('a'))), (QList<qsizetype>{250, 250, 250, 250}));
    EXPECT_EQ(sizes(QStringLiteral("  请上磅  ")), (QList<qsizetype>{3}));
    EXPECT_TRUE(st::DahuaVoiceParts(QStringLiteral("   ")).isEmpty());
}

TEST(PictureNames, OutsideTextNeverLeavesThePictureFolder)
{
    // Each input tries a way out of the folder: parent steps, both slash kinds, control
    // characters, a drive prefix, characters Windows forbids in names, and bare dots. Whatever
    // comes out must hold no slash, backslash, "..", colon or character below 0x20.
    const char *hostile[] = {"../../bin/kvConfig", "a/b\\c", "闽Z\x01" "99\n999", "C:evil", "x*?\"<>|y", "....", ".."};
    for (const char *h : hostile) {
        const QString safe = st::SafePictureText(QString::fromUtf8(h));
        EXPECT_FALSE(safe.contains(QLatin1Char('/')) || safe.contains(QLatin1Char('\\')) ||
                     safe.contains(QLatin1String("..")) || safe.contains(QLatin1Char(':')))
            << h << " -> " << safe.toStdString();
        for (QChar c : safe)
            EXPECT_GE(c.unicode(), 0x20) << h;
    }
    // Surrounding spaces are trimmed, and the output is capped at 32 characters.
    EXPECT_EQ(st::SafePictureText(QStringLiteral(" 闽Z99999 ")), QStringLiteral("闽Z99999"));
    EXPECT_EQ(st::SafePictureText(QString(100, QLatin1Char('x'))).size(), 32);
}

TEST(PictureNames, CloseUpNameFollowsTheFixedForm)
{
    const QDateTime at(QDate(2024, 6, 27), QTime(10, 15, 30));
    const QString guid = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Form: Log/carImage/yyyy-MM/dd/yyyyMMddhhmmss-<number><text>-<guid>, then _plate for a
    // close-up, then the extension as passed with its dot; "../x" is reduced to "x" by the same
    // cleaning SafePictureText does.
    EXPECT_EQ(st::PicturePath(at, 21, QStringLiteral("闽Z99999"), guid, true, QStringLiteral(".jpg")),
              QStringLiteral("Log/carImage/2024-06/27/20240627101530-21闽Z99999-") + guid + QStringLiteral("_plate.jpg"));
    EXPECT_EQ(st::PicturePath(at, 91, QStringLiteral("../x"), guid, false, QStringLiteral(".bmp")),
              QStringLiteral("Log/carImage/2024-06/27/20240627101530-91x-") + guid + QStringLiteral(".bmp"));
}

TEST(DeviceFields, StopAtZeroAndAtTheFieldSizeWithoutHalfCharacters)
{
    const QByteArray plate = st::EncodeGbk(QStringLiteral("闽Z99999"));
    // The field ends at the first zero byte, so the junk after it is ignored.
    EXPECT_EQ(st::FieldText(plate + QByteArray("\0junk", 5), 17), QStringLiteral("闽Z99999"));
    // 16 bytes of a field cutting the ninth Chinese character in half.
    const QByteArray long17 = st::EncodeGbk(QString(9, QChar(0x4E2D)));
    // Nine such characters are 18 bytes; a 17-byte field keeps 16 of them and drops the odd byte,
    // which leaves 8 whole characters.
    EXPECT_EQ(st::FieldText(long17, 17), QString(8, QChar(0x4E2D)));
    EXPECT_EQ(st::FieldText(QByteArray(), 16), QString());
}

TEST(PictureNames, TheLengthCutNeverSplitsACharacter)
{
    const QString car = QStringLiteral("\U0001F697"); // two UTF-16 units
    // The cap of 32 counts UTF-16 units: 31 plus a two-unit character would be 33, so the
    // character is dropped whole; 30 plus 2 is exactly 32 and fits.
    EXPECT_EQ(st::SafePictureText(QString(31, QLatin1Char('x')) + car), QString(31, QLatin1Char('x')));
    EXPECT_EQ(st::SafePictureText(QString(30, QLatin1Char('x')) + car), QString(30, QLatin1Char('x')) + car);
}

TEST(GbkCuts, TheOneByteEuroSignIsNoLeadByte)
{
    const QString euroAndChinese = QStringLiteral("€中"); // 80 D6 D0
    ASSERT_EQ(st::EncodeGbk(euroAndChinese).size(), 3);
    // In GBK the euro sign is one byte, so a cut at 2 keeps it and drops the two-byte 中 instead of
    // treating 0x80 as a lead byte.
    EXPECT_EQ(st::GbkCut(euroAndChinese, 2), st::EncodeGbk(QStringLiteral("€")));
    EXPECT_EQ(st::GbkCut(euroAndChinese, 3), st::EncodeGbk(euroAndChinese));
    // 255 text bytes for a voice frame that holds 254: the last whole character goes.
    const QByteArray f = st::IceLedFrame(QStringLiteral("€") + QString(127, QChar(0x4E2D)), 48, 1);
    ASSERT_FALSE(f.isEmpty());
    // 1 + 127 × 2 = 255 text bytes exceed the 254 the voice frame holds, so one 中 goes and 253
    // remain; the text starts at byte 7, after the parameter byte, and runs for the length byte
    // minus one.
    EXPECT_EQ(f.mid(7, quint8(f.at(5)) - 1), st::EncodeGbk(QStringLiteral("€") + QString(126, QChar(0x4E2D))));
}

} // namespace
