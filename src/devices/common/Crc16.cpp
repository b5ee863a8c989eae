/*
 * Computes the Modbus CRC-16 bit by bit and lays it out as two bytes in the order a device wants.
 * AppendCrc chains the two steps over the frame as built so far.
 */
#include "devices/common/Crc16.h"

namespace st {

quint16 Crc16Modbus(QByteArrayView bytes)
{
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
    }
    return crc;
}

QByteArray CrcBytes(quint16 crc, ByteOrder order)
{
    const char high = static_cast<char>(crc >> 8);
    const char low = static_cast<char>(crc & 0xFF);
    QByteArray out;
    out.reserve(2);
    if (order == ByteOrder::HighFirst)
        out.append(high).append(low);
    else
        out.append(low).append(high);
    return out;
}

void AppendCrc(QByteArray &frame, ByteOrder order)
{
    frame += CrcBytes(Crc16Modbus(frame), order);
}

} // namespace st
