/*
 * Builds and checks frames for the controller board. BuildFrame wraps a command and its data in
 * header, length, checksum and end marker. FrameLength tells a socket reader when a frame is
 * whole, and ParseBoardReply and ReplyMatches validate what came back. The remaining helpers pack
 * or unpack the data fields of particular commands, and every function works only on its
 * arguments.
 */
#include "devices/board/BoardFrames.h"

#include "core/TextCodec.h"
#include "devices/common/Bytes.h"
#include "devices/common/Crc16.h"

#include <QLocale>

namespace st::board {

namespace {

char bcd(int value)
{
    // Only the last two decimal digits survive, so 45 becomes 0x45 and a four-digit year keeps
    // just its last two digits.
    value %= 100;
    return static_cast<char>(((value / 10) << 4) | (value % 10));
}

} // namespace

QByteArray BuildFrame(quint8 address, quint8 command, const QByteArray &data)
{
    const qsizetype n = data.size();
    QByteArray frame;
    frame.reserve(n + kFrameOverhead);
    frame.append('\xAA').append('\x55').append('\0').append(static_cast<char>(address));
    frame.append('\0').append('\0');
    frame.append('\0').append(static_cast<char>(command));
    Append16BE(frame, static_cast<quint16>(n));
    frame += data;
    // The checksum starts at offset 2, past AA 55. With no data the frame is 10 header bytes, 2
    // checksum bytes and AF, which is the 13 of kFrameOverhead.
    frame += CrcBytes(Crc16Modbus(QByteArrayView(frame).sliced(2)), ByteOrder::HighFirst);
    frame.append('\xAF');
    return frame;
}

qsizetype FrameLength(const QByteArray &buffer)
{
    // Bytes are checked as they arrive, so a lone AA still waits for more, while a first byte
    // other than AA ends the read at once.
    if ((buffer.size() >= 1 && ByteAt(buffer, 0) != 0xAA) || (buffer.size() >= 2 && ByteAt(buffer, 1) != 0x55))
        return buffer.size();
    if (buffer.size() < 10)
        return -1;
    // Example: a length field of 00 03 gives 13 + 3 = 16 bytes.
    return kFrameOverhead + Read16BE(buffer, 8);
}

std::optional<BoardReply> ParseBoardReply(const QByteArray &bytes)
{
    if (bytes.size() < kFrameOverhead || ByteAt(bytes, 0) != 0xAA || ByteAt(bytes, 1) != 0x55)
        return std::nullopt;
    const qsizetype n = Read16BE(bytes, 8);
    // The size check runs before the end marker at n + 12 is read, so a large length field in a
    // short buffer is refused instead of read past.
    if (bytes.size() < n + kFrameOverhead || ByteAt(bytes, n + 12) != 0xAF)
        return std::nullopt;
    const quint16 crc = Crc16Modbus(QByteArrayView(bytes).sliced(2, n + 8));
    if (Read16BE(bytes, n + 10) != crc)
        return std::nullopt;
    BoardReply reply;
    reply.address = ByteAt(bytes, 3);
    reply.command = ByteAt(bytes, 7);
    reply.data = bytes.mid(10, n);
    return reply;
}

bool ReplyMatches(const QByteArray &request, const QByteArray &reply)
{
    if (request.size() < 8 || reply.size() < 8)
        return false;
    // Bytes 4-5 and the length at 8-9 may differ, since a reply carries its own data.
    for (int i : {0, 1, 2, 3, 6, 7}) {
        if (request.at(i) != reply.at(i))
            return false;
    }
    return true;
}

bool IsSuccess(const BoardReply &reply)
{
    return !reply.data.isEmpty() && static_cast<quint8>(reply.data.at(0)) == kStatusOk;
}

QString ErrorText(const BoardReply &reply)
{
    // The whole data is decoded, the first byte included.
    return DecodeGbk(reply.data);
}

std::optional<BoardInputs> ParseInputs(const BoardReply &reply)
{
    // Byte 0 is not read; bytes 1 and 2 hold the curtain bits and the light bits.
    if (reply.data.size() < 3)
        return std::nullopt;
    const quint8 curtains = ByteAt(reply.data, 1);
    const quint8 lights = ByteAt(reply.data, 2);
    BoardInputs in;
    in.leftRaster = (curtains >> 3) & 1;
    in.rightRaster = (curtains >> 4) & 1;
    in.leftSignalLight = (lights >> 3) & 1;
    in.rightSignalLight = (lights >> 4) & 1;
    return in;
}

quint8 LightLevel(int level)
{
    return level >= 1 && level <= 255 ? static_cast<quint8>(level) : 0;
}

QByteArray LedTextData(int line, bool secondForm, const QString &text, int p1, int p2)
{
    QByteArray data;
    data.append(static_cast<char>(line));
    if (secondForm)
        data.append('\0').append(static_cast<char>(p2)).append(static_cast<char>(p1));
    else
        data.append(static_cast<char>(p2)).append(static_cast<char>(p1)).append(static_cast<char>(p1));
    return data + EncodeGbk(text);
}

quint8 WeekdayByte(const QString &dayName)
{
    static const char16_t *const kNames[7][2] = {
        {u"星期一", u"周一"}, {u"星期二", u"周二"}, {u"星期三", u"周三"}, {u"星期四", u"周四"},
        {u"星期五", u"周五"}, {u"星期六", u"周六"}, {u"星期天", u"周天"},
    };
    for (int day = 0; day < 7; ++day) {
        for (const char16_t *name : kNames[day]) {
            if (dayName.compare(QString::fromUtf16(name), Qt::CaseInsensitive) == 0)
                return static_cast<quint8>(day + 1);
        }
    }
    return 0;
}

QByteArray ClockData(const QDateTime &at, const QString &dayName)
{
    const QDate d = at.date();
    const QTime t = at.time();
    QByteArray data;
    for (int v : {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()})
        data.append(bcd(v));
    data.append(static_cast<char>(WeekdayByte(dayName)));
    return data;
}

QString ChineseDayName(const QDate &date)
{
    return QLocale(QLocale::Chinese, QLocale::China).dayName(date.dayOfWeek(), QLocale::LongFormat);
}

} // namespace st::board
