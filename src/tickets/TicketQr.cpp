/*
 * Turns an arrival record into QR text, then into UTF-8 bytes behind a byte-order mark, then into
 * a libqrencode module matrix, then into a grayscale image, and finally into a one-bit PNG. Each
 * stage returns an empty result when it fails, and the next stage passes that emptiness on. So
 * QrPng yields empty bytes whenever any earlier stage fails.
 */
#include "tickets/TicketQr.h"

#include "backend/WeighingRecords.h"
#include "core/DecimalFormat.h"

#include <QBuffer>

#include <qrencode.h>

#include <memory>

namespace st {

QString BuildArriveQrText(const TPWBaseWeight &r, int mode)
{
    // Only mode 1 adds the plate and the arrival weight; every other value falls through to the
    // bare weighing number.
    if (mode == 1)
        return r.arriveNo().trimmed() + QLatin1Char(',') + r.carNo().trimmed() + QLatin1Char(',') +
               FormatDecimal(r.arriveWeighAmount(), QStringLiteral("0.####"));
    return r.arriveNo().trimmed();
}

QByteArray ArriveQrPayload(const QString &text)
{
    return QByteArray("\xEF\xBB\xBF", 3) + text.toUtf8();
}

QrMatrix EncodeQr(const QByteArray &payload)
{
    if (payload.isEmpty())
        return {};
    // Version 0 lets libqrencode pick the smallest symbol that fits the bytes. The unique_ptr
    // releases the code with QRcode_free on every return path below.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(payload.size()), reinterpret_cast<const unsigned char *>(payload.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0)
        return {};
    QrMatrix m;
    m.width = code->width;
    m.dark.resize(size_t(m.width) * size_t(m.width));
    // libqrencode stores one byte per module, row-major, with bit 0 set for a dark module; the
    // higher bits are ignored here.
    for (size_t i = 0; i < m.dark.size(); ++i)
        m.dark[i] = (code->data[i] & 1) != 0;
    return m;
}

QImage DrawQr(const QrMatrix &m)
{
    if (m.width <= 0)
        return {};
    // The side covers the modules plus a quiet zone on both edges; for a 21-module code, (21 + 2)
    // * 10 = 230 pixels.
    const int side = (m.width + 2 * kQrQuietModules) * kQrPixelsPerModule;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int py = 0; py < side; ++py) {
        uchar *line = image.scanLine(py);
        // Pixel rows 0 to 9 map to module row -1, which is the quiet zone, so they stay white;
        // pixel row 10 is module row 0.
        const int y = py / kQrPixelsPerModule - kQrQuietModules;
        if (y < 0 || y >= m.width)
            continue;
        for (int px = 0; px < side; ++px) {
            const int x = px / kQrPixelsPerModule - kQrQuietModules;
            if (x >= 0 && x < m.width && m.at(x, y))
                line[px] = 0;
        }
    }
    return image;
}

QByteArray QrPng(const QByteArray &payload)
{
    // Two colours: a one-bit picture is small and quick to compress.
    const QImage image = DrawQr(EncodeQr(payload)).convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace st
