#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace st {

// Where the two checksum bytes go: the controller boards put the high byte
// first, the cameras' serial frames the low byte first.
enum class ByteOrder { HighFirst, LowFirst };

// CRC-16/MODBUS: initial value FFFF, reflected polynomial A001, no final xor.
quint16 Crc16Modbus(QByteArrayView bytes);

// The checksum as two bytes in the given order.
QByteArray CrcBytes(quint16 crc, ByteOrder order);

// Appends the checksum of the whole frame so far.
void AppendCrc(QByteArray &frame, ByteOrder order);

} // namespace st
