/*
 * Reads and appends fixed-width integers in a byte buffer, and converts bytes to bit text, to hex
 * text and back. The wider readers are built from ByteAt, and the 32-bit appender from Append16BE,
 * so ByteAt's zero-for-out-of-range rule carries through every reader.
 */
#include "devices/common/Bytes.h"

namespace st {

quint8 ByteAt(const QByteArray &bytes, qsizetype index)
{
    // The char is cast to quint8 first, so bytes above 0x7F read as 128-255 and not as negative
    // values.
    return index >= 0 && index < bytes.size() ? static_cast<quint8>(bytes.at(index)) : 0;
}

quint16 Read16BE(const QByteArray &bytes, qsizetype index)
{
    // For example, bytes 12 34 give 0x1234. At the last index the missing second byte reads 0, so
    // 12 alone gives 0x1200.
    return static_cast<quint16>((ByteAt(bytes, index) << 8) | ByteAt(bytes, index + 1));
}

quint16 Read16LE(const QByteArray &bytes, qsizetype index)
{
    return static_cast<quint16>(ByteAt(bytes, index) | (ByteAt(bytes, index + 1) << 8));
}

quint32 Read32BE(const QByteArray &bytes, qsizetype index)
{
    return (quint32(Read16BE(bytes, index)) << 16) | Read16BE(bytes, index + 2);
}

void Append16BE(QByteArray &bytes, quint16 value)
{
    bytes.append(static_cast<char>(value >> 8)).append(static_cast<char>(value & 0xFF));
}

void Append16LE(QByteArray &bytes, quint16 value)
{
    bytes.append(static_cast<char>(value & 0xFF)).append(static_cast<char>(value >> 8));
}

void Append32BE(QByteArray &bytes, quint32 value)
{
    Append16BE(bytes, static_cast<quint16>(value >> 16));
    Append16BE(bytes, static_cast<quint16>(value & 0xFFFF));
}

QString BitsText(quint8 byte)
{
    QString out;
    out.reserve(8);
    // Bit 0 is written first, so 0x05 gives "10100000".
    for (int bit = 0; bit < 8; ++bit)
        out.append((byte >> bit) & 1 ? QLatin1Char('1') : QLatin1Char('0'));
    return out;
}

QString HexBytes(const QByteArray &bytes)
{
    // toHex(' ') gives lower-case pairs split by blanks, and toUpper then makes "aa 55" into "AA
    // 55".
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QByteArray FromHexBytes(const QString &hex)
{
    QString compact = hex;
    // Blanks are removed before parsing, so "AA55" and "AA 55" give the same bytes.
    compact.remove(QLatin1Char(' '));
    return QByteArray::fromHex(compact.toLatin1());
}

} // namespace st
