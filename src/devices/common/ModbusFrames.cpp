/*
 * Builds the fixed Modbus TCP header and checks that a reply matches its request by comparing raw
 * header bytes.
 */
#include "devices/common/ModbusFrames.h"

#include "devices/common/Bytes.h"

namespace st::modbus {

QByteArray Header(quint16 length, quint8 unit, quint8 function)
{
    // The four zero bytes are the transaction and protocol identifiers. For example, Header(6, 1,
    // 1) gives 00 00 00 00 00 06 01 01.
    QByteArray out(4, '\0');
    Append16BE(out, length);
    out.append(static_cast<char>(unit)).append(static_cast<char>(function));
    return out;
}

bool SameIdentifiers(const QByteArray &request, const QByteArray &reply)
{
    return request.size() >= kHeaderLength && reply.size() >= kHeaderLength && request.left(4) == reply.left(4);
}

bool EchoesRequest(const QByteArray &request, const QByteArray &reply)
{
    // Indexing bytes 6 and 7 stays in range because SameIdentifiers has already required 8 bytes
    // in both frames.
    return SameIdentifiers(request, reply) && request.at(6) == reply.at(6) && request.at(7) == reply.at(7);
}

} // namespace st::modbus
