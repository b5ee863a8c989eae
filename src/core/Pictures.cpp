/*
 * Identifies a picture's format from its first two bytes and re-encodes BMP, JPEG or PNG data as a
 * JPEG scaled to fit size limits. FileToBase64 reads a whole file, may pass it through that shrink
 * step, and returns Base64 text either on one line or wrapped at 76 characters.
 */
#include "core/Pictures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace st {

QString PictureKind(const QByteArray &bytes)
{
    if (bytes.size() < 3)
        return {};
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 'B' && b1 == 'M')
        return QStringLiteral("BMP");
    if (b0 == 0xFF && b1 == 0xD8)
        return QStringLiteral("JPEG");
    if (b0 == 0x89 && b1 == 0x50)
        return QStringLiteral("PNG");
    if (b0 == 'G' && b1 == 'I')
        return QStringLiteral("GIF");
    return {};
}

bool ShrinkPicture(QByteArray &bytes, int maxWidth, int maxHeight)
{
    const QString kind = PictureKind(bytes);
    const char *format = kind == QLatin1String("BMP")    ? "BMP"
                         : kind == QLatin1String("JPEG") ? "JPEG"
                         : kind == QLatin1String("PNG")  ? "PNG"
                                                         : nullptr;
    // GIF and unrecognized data have no format here, so they return false and the bytes stay as
    // they were.
    if (!format)
        return false;
    QImage source;
    if (!source.loadFromData(bytes, format) || source.isNull())
        return false;
    if (maxWidth < 0)
        maxWidth = 300;
    if (maxHeight < 0)
        maxHeight = 400;

    const int width = source.width();
    const int height = source.height();
    int newWidth = width;
    int newHeight = height;
    if (width > maxWidth || height > maxHeight) {
        const double sx = double(maxWidth) / width;
        const double sy = double(maxHeight) / height;
        // The smaller ratio wins so that both sides fit. For example, 1200x800 into 300x400 gives
        // sx 0.25 and sy 0.5, so the result is 300x200; 600x1600 gives sx 0.5 and sy 0.25, so the
        // result is 150x400.
        if (sx <= 0 || sx > sy) {
            newHeight = maxHeight;
            newWidth = int(std::floor(width * sy));
        } else {
            newWidth = maxWidth;
            newHeight = int(std::floor(height * sx));
        }
    }
    // Flooring can reach zero: 1000x1 into 300x400 gives a height of floor(0.3) = 0, and then
    // nothing is re-encoded.
    if (newWidth <= 0 || newHeight <= 0)
        return false;

    // A white canvas, so transparent parts of a PNG do not turn black in JPEG.
    QImage canvas(newWidth, newHeight, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, newWidth, newHeight), source);
    }
    QByteArray out;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly) || !canvas.save(&buffer, "JPEG", 95))
        return false;
    bytes = out;
    return true;
}

QString FileToBase64(const QString &fileName, bool stripLineBreaks, bool shrink, int maxWidth, int maxHeight)
{
    if (fileName.isEmpty() || !QFile::exists(fileName))
        return {};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("error");
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("error");
    // The result is ignored, so data that cannot be shrunk is encoded exactly as read.
    if (shrink)
        ShrinkPicture(bytes, maxWidth, maxHeight);

    const QByteArray encoded = bytes.toBase64();
    if (stripLineBreaks)
        return QString::fromLatin1(encoded);
    constexpr qsizetype lineLength = 76;
    QByteArray wrapped;
    wrapped.reserve(encoded.size() + encoded.size() / lineLength * 2 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += lineLength) {
        wrapped.append(encoded.mid(i, lineLength));
        // Each full line gets CR LF, and so does the last line when the length is an exact
        // multiple of 76. For example, 152 characters give two terminated lines, while 100
        // characters give 76 plus CR LF and then 24 with no break.
        if (i + lineLength <= encoded.size())
            wrapped.append("\r\n");
    }
    return QString::fromLatin1(wrapped);
}

} // namespace st
