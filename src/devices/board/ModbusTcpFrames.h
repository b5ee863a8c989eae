#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace st {

// Modbus TCP requests of the board client for devices other than the
// KeLiDB-D1 (the PDC6000 belt-scale controller), on the shared framing of
// devices/common/ModbusFrames.
namespace mbtcp {

inline constexpr quint8 kReadHoldingRegisters = 0x03;
inline constexpr quint16 kSetupFlowRegister = 13;
inline constexpr int kSetupFlowReplyLength = 13;

// 12 bytes: header, length 6, unit, function, start register, register count.
QByteArray ReadRequest(quint8 unit, quint8 function, quint16 start, quint16 count);

// A PDC6000 (or a device with no type) gets the byte count (one byte, two
// above 127 registers) and the values; other types keep the 12-byte form.
QByteArray WriteRequest(const QString &type, quint8 unit, quint8 function, quint16 start,
                        const QList<quint16> &values);

enum class ReplyVerdict { Accepted, Rejected, DeviceException };

// Bytes 0-3 must match; a PDC6000 answers a fault with unit 0 and function
// 0x80, or with the request's unit and function 0x90, which ends the
// exchange at once; otherwise unit and function must match.
ReplyVerdict CheckReply(const QString &type, const QByteArray &request, const QByteArray &reply);

} // namespace mbtcp
} // namespace st
