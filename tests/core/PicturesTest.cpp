/*
 * Tests of the picture helpers. PictureKind names an encoding from the first bytes of data.
 * ShrinkPicture re-encodes a picture as a JPEG that fits a width and height limit. FileToBase64
 * reads a file, can shrink it when it is a picture, and returns Base64 text with or without line
 * breaks. Test pictures are made in memory with Qt's own encoders.
 */
#include "core/Pictures.h"
#include "TempHome.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace {

QByteArray encodedPicture(int width, int height, const char *format, QColor colour = Qt::red)
{
    // A solid colour makes the content easy to check after lossy JPEG encoding.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // EXPECT is used rather than ASSERT, since ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

QSize sizeOf(const QByteArray &bytes)
{
    QImage image;
    // A failed decode leaves a null image of size QSize(-1, -1), so the comparison fails clearly.
    image.loadFromData(bytes);
    return image.size();
}

// ---- PictureKind ------------------------------------------------------------

struct KindCase {
    QByteArray bytes;
    const char *expected;
};

class PictureKindTable : public ::testing::TestWithParam<KindCase> {};

TEST_P(PictureKindTable, FromTheFirstTwoBytes)
{
    EXPECT_EQ(st::PictureKind(GetParam().bytes).toStdString(), GetParam().expected);
}

// Fewer than three bytes, or an unknown prefix, give an empty name.
INSTANTIATE_TEST_SUITE_P(Headers, PictureKindTable, ::testing::Values(
    KindCase{QByteArray("BM\x00", 3), "BMP"},
    KindCase{QByteArray("\xFF\xD8\xFF", 3), "JPEG"},
    KindCase{QByteArray("\x89PNG", 4), "PNG"},
    KindCase{QByteArray("GIF89a"), "GIF"},
    KindCase{QByteArray("BM"), ""}, // fewer than three bytes
    KindCase{QByteArray("\xFF\xD9\x00", 3), ""},
    KindCase{QByteArray("%PDF-1.4"), ""},
    KindCase{QByteArray(), ""}));

// Checks the headers that real encoders write, not only hand-made prefixes.
TEST(PictureKind, RecognisesRealEncodings)
{
    EXPECT_EQ(st::PictureKind(encodedPicture(4, 4, "PNG")), "PNG");
    EXPECT_EQ(st::PictureKind(encodedPicture(4, 4, "JPEG")), "JPEG");
    EXPECT_EQ(st::PictureKind(encodedPicture(4, 4, "BMP")), "BMP");
}

// ---- ShrinkPicture ----------------------------------------------------------

struct ShrinkCase {
    int width, height;
    int maxWidth, maxHeight;
    int expectedWidth, expectedHeight;
};

class ShrinkPictureTable : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrinkPictureTable, FitsTheLimitsAndBecomesJpeg)
{
    const ShrinkCase &c = GetParam();
    // Every input format comes out as JPEG, even when no resizing is needed.
    for (const char *format : {"PNG", "BMP", "JPEG"}) {
        QByteArray bytes = encodedPicture(c.width, c.height, format);
        ASSERT_TRUE(st::ShrinkPicture(bytes, c.maxWidth, c.maxHeight)) << format;
        EXPECT_EQ(st::PictureKind(bytes), "JPEG") << format;
        EXPECT_EQ(sizeOf(bytes), QSize(c.expectedWidth, c.expectedHeight)) << format;
    }
}

// The expected sizes keep the aspect ratio, fit both limits and never enlarge. For 400 x 600 under
// 300 x 400, the width allows 0.75 and the height 2/3. The smaller factor wins, so 400 x 2/3 =
// 266.67 is floored to 266.
INSTANTIATE_TEST_SUITE_P(Sizes, ShrinkPictureTable, ::testing::Values(
    ShrinkCase{600, 400, 300, 400, 300, 200},
    ShrinkCase{400, 600, 300, 400, 266, 400},  // height limits: floor(400 * 2/3)
    ShrinkCase{1000, 500, 300, 400, 300, 150},
    ShrinkCase{200, 100, 300, 400, 200, 100},  // fits: keeps its size
    ShrinkCase{300, 400, 300, 400, 300, 400},
    ShrinkCase{900, 1200, -1, -1, 300, 400},   // negative limits mean 300 x 400
    ShrinkCase{640, 480, 0, 240, 320, 240}));  // no width limit: the height decides

TEST(ShrinkPicture, KeepsTheContent)
{
    QByteArray bytes = encodedPicture(600, 400, "PNG", QColor(0, 0, 255));
    ASSERT_TRUE(st::ShrinkPicture(bytes, 300, 400));
    QImage image;
    ASSERT_TRUE(image.loadFromData(bytes));
    // JPEG is lossy, so the colour is checked with a tolerance at the centre of the 300 x 200
    // result.
    const QColor centre = image.pixelColor(150, 100);
    EXPECT_LT(centre.red(), 20);
    EXPECT_GT(centre.blue(), 235);
}

TEST(ShrinkPicture, LeavesOtherBytesAlone)
{
    // GIF is recognised by PictureKind but not shrunk. All three inputs must return false and
    // leave the bytes as they were.
    for (QByteArray bytes : {QByteArray("GIF89a\x01\x00\x01\x00", 10), QByteArray("not a picture"),
                             QByteArray("\x89PNG broken", 11)}) {
        const QByteArray before = bytes;
        EXPECT_FALSE(st::ShrinkPicture(bytes, 300, 400));
        EXPECT_EQ(bytes, before);
    }
}

// ---- FileToBase64 -----------------------------------------------------------

class FileToBase64Test : public ::testing::Test {
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        // Writes into the temporary home and returns the full path for FileToBase64.
        const QString path = home.path(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    TempHome home;
};

TEST_F(FileToBase64Test, MissingFileGivesEmptyText)
{
    // The second and third arguments are the strip-line-breaks and shrink flags. A missing file or
    // an empty path gives empty text, whatever the flags.
    EXPECT_EQ(st::FileToBase64(home.path("absent.jpg"), false, false, 300, 400), QString());
    EXPECT_EQ(st::FileToBase64(QString(), true, false, 300, 400), QString());
}

TEST_F(FileToBase64Test, UnreadableFileGivesError)
{
    ASSERT_TRUE(QDir().mkpath(home.path("folder.jpg")));
    // A folder exists at the path but cannot be read as a file, which yields "error" instead of
    // empty text.
    EXPECT_EQ(st::FileToBase64(home.path("folder.jpg"), false, false, 300, 400), "error");
}

TEST_F(FileToBase64Test, BreaksLinesAfterEvery76Characters)
{
    QByteArray data;
    for (int i = 0; i < 100; ++i)
        data.append(char(i * 7));
    const QString text = st::FileToBase64(write("a.bin", data), false, false, 300, 400);
    const QString expected = QString::fromLatin1(data.toBase64());
    // 100 bytes encode to ceil(100 / 3) x 4 = 136 characters: one break after the first 76, none
    // after the remaining 60.
    ASSERT_EQ(expected.size(), 136);
    EXPECT_EQ(text, expected.left(76) + "\r\n" + expected.mid(76));

    // Line breaks after each full line, also the last one.
    const QString exact = st::FileToBase64(write("b.bin", data.left(57)), false, false, 300, 400);
    // 57 bytes give exactly 76 characters, one full line, so the text still ends in CR LF.
    EXPECT_EQ(exact, QString::fromLatin1(data.left(57).toBase64()) + "\r\n");
}

TEST_F(FileToBase64Test, StripFlagRemovesLineBreaks)
{
    const QByteArray data(500, '\xA5');
    const QString text = st::FileToBase64(write("c.bin", data), true, false, 300, 400);
    EXPECT_EQ(text, QString::fromLatin1(data.toBase64()));
    EXPECT_EQ(QByteArray::fromBase64(text.toLatin1()), data);
    // An empty file gives empty text.
    EXPECT_EQ(st::FileToBase64(write("empty.bin", {}), true, false, 300, 400), QString());
}

TEST_F(FileToBase64Test, ShrinkFlagShrinksPicturesOnly)
{
    const QString picture = write("big.png", encodedPicture(600, 400, "PNG"));
    const QByteArray shrunk =
        QByteArray::fromBase64(st::FileToBase64(picture, true, true, 300, 400).toLatin1());
    EXPECT_EQ(st::PictureKind(shrunk), "JPEG");
    // 600 x 400 under a 300 x 400 limit halves both sides.
    EXPECT_EQ(sizeOf(shrunk), QSize(300, 200));

    const QByteArray notPicture("plain text, not shrunk");
    const QString text = st::FileToBase64(write("t.txt", notPicture), true, true, 300, 400);
    // A file that is not a picture is encoded unchanged, despite the shrink flag.
    EXPECT_EQ(QByteArray::fromBase64(text.toLatin1()), notPicture);
}

} // namespace
