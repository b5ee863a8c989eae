/*
 * Builds and reads the PLC's Modbus TCP coil frames. It maps area letters to start addresses,
 * sizes requests and replies by coil count, and turns reply bytes into a bit string. It also picks
 * one input out of that string and packs signal-light states into an output byte.
 */
#include "devices/plc/PlcFrames.h"

#include "devices/common/Bytes.h"
#include "devices/common/ModbusFrames.h"

namespace st::plc {

quint16 ReadAreaAddress(const QString &area)
{
    const QString a = area.toUpper();
    if (a == QLatin1String("X"))
        return kInputsAddress;
    if (a == QLatin1String("Y"))
        return kOutputsAddress;
    // Any other area gives address 0, and writes accept only Y.
    return 0;
}

quint16 WriteAreaAddress(const QString &area)
{
    return area.toUpper() == QLatin1String("Y") ? kOutputsAddress : 0;
}

int CoilBytes(int count)
{
    // Coils are rounded up to whole bytes, so 12 coils need 2 bytes and a zero or negative count
    // needs none.
    return count <= 0 ? 0 : (count + 7) / 8;
}

QByteArray ReadCoilsRequest(quint8 unit, quint16 start, quint16 count)
{
    // The length of 6 covers unit and function (2 bytes) plus start and count (4 bytes).
    QByteArray out = modbus::Header(6, unit, kReadCoils);
    Append16BE(out, start);
    Append16BE(out, count);
    return out;
}

int ReadCoilsReplyLength(quint16 count)
{
    // The expected reply is the 8-byte header, the byte-count byte, then the data. For example, 12
    // coils expect 11 bytes.
    return 9 + CoilBytes(count);
}

QByteArray WriteCoilsRequest(quint8 unit, quint16 start, quint16 count, quint16 value)
{
    const int dataBytes = CoilBytes(count);
    // The length of 7 counts unit, function, start, count and the byte-count byte, and the data
    // bytes are added on top.
    QByteArray out = modbus::Header(static_cast<quint16>(7 + dataBytes), unit, kWriteCoils);
    Append16BE(out, start);
    Append16BE(out, count);
    out.append(static_cast<char>(dataBytes & 0xFF));
    QByteArray data(dataBytes, '\0');
    // Up to 8 coils use the value's low byte. More coils put the high byte first and then the low
    // byte, and any further data bytes stay zero.
    if (count <= 8) {
        if (dataBytes > 0)
            data[0] = static_cast<char>(value & 0xFF);
    } else {
        data[0] = static_cast<char>(value >> 8);
        data[1] = static_cast<char>(value & 0xFF);
    }
    return out + data;
}

std::optional<QString> ParseReadCoilsReply(const QByteArray &reply, quint16 count)
{
    if (reply.size() < 9 || ByteAt(reply, 7) != kReadCoils)
        return std::nullopt;
    // The byte count is the PLC's word; never trust it beyond what arrived.
    const qsizetype dataBytes = qMin<qsizetype>(ByteAt(reply, 8), reply.size() - 9);
    QString bits;
    bits.reserve(dataBytes * 8);
    for (qsizetype i = 0; i < dataBytes; ++i)
        bits += BitsText(ByteAt(reply, 9 + i));
    // Bits come out lowest first within each byte and are then cut to count. For example, data 05
    // with count 4 gives "1010".
    return bits.left(count);
}

QString InputState(const QString &coilValue, const QString &name)
{
    static const char *const kNames[] = {"X0", "X1", "X2", "X3", "X4", "X5", "X6", "X7", "X10", "X11", "X12", "X13"};
    const QString text = coilValue.trimmed();
    // A string of 7 characters or fewer reads as every input off.
    if (text.size() <= 7)
        return QStringLiteral("0");
    const QString wanted = name.toUpper();
    // Position i of the string is input kNames[i]. The names go from X7 straight to X10, so X10 is
    // position 8.
    for (int i = 0; i < 12; ++i) {
        if (wanted == QLatin1String(kNames[i]))
            return i < text.size() && text.at(i) == QLatin1Char('1') ? QStringLiteral("1") : QStringLiteral("0");
    }
    return QStringLiteral("0");
}

quint8 SignalLightsByte(int y01, int y23, int y45, int y67)
{
    const int states[] = {y01, y23, y45, y67};
    quint8 out = 0;
    for (int pair = 0; pair < 4; ++pair) {
        // Each pair gets two bits: state 1 sets the low bit, state 2 the high bit, and other
        // states leave both clear. For example, (1,2,0,0) gives 0x01 | 0x08 = 0x09.
        if (states[pair] == 1)
            out |= quint8(1 << (2 * pair));
        else if (states[pair] == 2)
            out |= quint8(2 << (2 * pair));
    }
    return out;
}

} // namespace st::plc
