/*
 * Checks the arrive-ticket QR helpers. BuildArriveQrText picks the text for a record by mode,
 * ArriveQrPayload turns that text into bytes, and QrPng renders those bytes as a PNG. The picture
 * test encodes the same payload with libqrencode directly, using automatic version and
 * error-correction level M. It then compares every module of the PNG with that encoding, so the
 * PNG and the test must agree on how the bytes are encoded.
 */
#include "backend/WeighingRecords.h"
#include "tickets/TicketQr.h"

#include <QImage>

#include <gtest/gtest.h>
#include <qrencode.h>

using namespace st;

TEST(TicketQr, TextByMode)
{
    TPWBaseWeight r;
    r.arriveNo() = QStringLiteral("JL20250305001");
    r.carNo() = QStringLiteral("粤A12345");
    r.arriveWeighAmount() = QStringLiteral("15.2000");
    r.externalFlag() = QStringLiteral("1");
    r.externalCode() = QStringLiteral("EXT-9");
    struct Case {
        int mode;
        QString text;
    };
    // Only mode 1 adds the plate and weight, and the stored "15.2000" shrinks to "15.2". Modes 0,
    // 2, 3 and the negative mode give the bare arrive number, and none of them uses the external
    // flag or code set above.
    for (const Case &c : {Case{0, QStringLiteral("JL20250305001")}, Case{1, QStringLiteral("JL20250305001,粤A12345,15.2")},
                          Case{-3, QStringLiteral("JL20250305001")}, Case{2, QStringLiteral("JL20250305001")},
                          Case{3, QStringLiteral("JL20250305001")}})
        EXPECT_EQ(BuildArriveQrText(r, c.mode), c.text) << c.mode;
}

TEST(TicketQr, PayloadIsUtf8BehindAByteOrderMark)
{
    // The expected bytes are the three-byte UTF-8 byte order mark followed by the UTF-8 bytes of
    // the text.
    EXPECT_EQ(ArriveQrPayload(QStringLiteral("粤A")), QByteArray("\xEF\xBB\xBF\xE7\xB2\xA4" "A"));
}

// Reads the picture back module by module and compares it with the encoder's
// own output bits for the same bytes.
TEST(TicketQr, PictureCarriesTheEncodersModulesWithAQuietZone)
{
    for (const QString &text : {QStringLiteral("JL1"), QStringLiteral("JL20250305001,粤A12345,15.2")}) {
        const QByteArray payload = ArriveQrPayload(text);
        QImage image;
        ASSERT_TRUE(image.loadFromData(QrPng(payload), "PNG"));
        QRcode *code = QRcode_encodeData(int(payload.size()), reinterpret_cast<const unsigned char *>(payload.constData()),
                                         0, QR_ECLEVEL_M);
        ASSERT_NE(code, nullptr);
        const int w = code->width;
        const int cell = kQrPixelsPerModule;
        // The image has one light quiet-zone module on each side, so it is (w + 2) modules of
        // kQrPixelsPerModule pixels wide, and it is square.
        ASSERT_EQ(image.width(), (w + 2) * cell);
        ASSERT_EQ(image.height(), image.width());
        auto darkAt = [&](int mx, int my) {
            // Both corners and the centre of the module must agree.
            const int x0 = mx * cell, y0 = my * cell;
            const bool a = qGray(image.pixel(x0, y0)) < 128;
            const bool b = qGray(image.pixel(x0 + cell - 1, y0 + cell - 1)) < 128;
            const bool c = qGray(image.pixel(x0 + cell / 2, y0 + cell / 2)) < 128;
            EXPECT_TRUE(a == b && b == c) << "module " << mx << "," << my << " is not a solid square";
            return c;
        };
        int mismatches = 0;
        // x and y run from -1 to w so the border ring is checked too. That ring must come out
        // light, and the +1 shifts QR coordinates into image modules.
        for (int y = -1; y <= w; ++y)
            for (int x = -1; x <= w; ++x) {
                const bool inside = x >= 0 && y >= 0 && x < w && y < w;
                // Bit 0 of each libqrencode data byte marks a dark module. Outside the symbol
                // nothing is expected dark.
                const bool expected = inside && (code->data[y * w + x] & 1);
                mismatches += darkAt(x + 1, y + 1) != expected;
            }
        EXPECT_EQ(mismatches, 0) << text.toStdString();
        QRcode_free(code);
    }
    // An empty payload yields no image bytes at all.
    EXPECT_TRUE(QrPng({}).isEmpty());
}
