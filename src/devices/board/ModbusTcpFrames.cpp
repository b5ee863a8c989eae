/*
 * Builds Modbus TCP read and write requests for the board client and judges replies. PDC6000 rules
 * sit on top of the shared header and echo checks.
 */
#include "devices/board/ModbusTcpFrames.h"

#include "devices/common/Bytes.h"
#include "devices/common/ModbusFrames.h"

namespace st::mbtcp {

namespace {

bool isPdc(const QString &type)
{
    return type == QLatin1String("PDC6000");
}

} // namespace

QByteArray ReadRequest(quint8 unit, quint8 function, quint16 start, quint16 count)
{
    QByteArray out = modbus::Header(6, unit, function);
    Append16BE(out, start);
    Append16BE(out, count);
    return out;
}

QByteArray WriteRequest(const QString &type, quint8 unit, quint8 function, quint16 start,
                        const QList<quint16> &values)
{
    const auto count = static_cast<quint16>(values.size());
    if (!isPdc(type) && !type.isEmpty())
        return ReadRequest(unit, function, start, count);
    const int byteCount = count * 2;
    // At 128 registers the byte count is 256 and no longer fits one byte; at 127 it is 254 and
    // still does.
    const bool wideCount = count > 127;
    // The length field covers unit, function, start, count, the byte-count field and the data. For
    // example, 3 values give 6 + 7 = 13, and 200 values give 400 + 7 + 1 = 408.
    QByteArray out = modbus::Header(static_cast<quint16>(byteCount + 7 + (wideCount ? 1 : 0)), unit, function);
    Append16BE(out, start);
    Append16BE(out, count);
    if (wideCount)
        Append16BE(out, static_cast<quint16>(byteCount));
    else
        out.append(static_cast<char>(byteCount));
    for (quint16 v : values)
        Append16BE(out, v);
    return out;
}

ReplyVerdict CheckReply(const QString &type, const QByteArray &request, const QByteArray &reply)
{
    if (!modbus::SameIdentifiers(request, reply))
        return ReplyVerdict::Rejected;
    const quint8 unit = ByteAt(reply, 6);
    const quint8 function = ByteAt(reply, 7);
    // This is tested before the echo check because a fault reply's unit or function differs from
    // the request, so it would otherwise only count as rejected and not end the exchange.
    if (isPdc(type) && ((unit == 0 && function == 0x80) || (unit == ByteAt(request, 6) && function == 0x90)))
        return ReplyVerdict::DeviceException;
    return modbus::EchoesRequest(request, reply) ? ReplyVerdict::Accepted : ReplyVerdict::Rejected;
}

} // namespace st::mbtcp
