#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace st {

// The Modbus TCP requests the station sends to the curtain PLC, on the shared
// framing of devices/common/ModbusFrames (which also judges the replies).
namespace plc {

inline constexpr quint16 kPort = 502;
inline constexpr quint16 kInputsAddress = 0x5000;  // "X" points as coils
inline constexpr quint16 kOutputsAddress = 0x6000; // "Y" points as coils
inline constexpr quint8 kReadCoils = 0x01;
inline constexpr quint8 kWriteCoils = 0x0F;

// Coil address of an area: "X" and "Y" (any case) for reads, only "Y" for writes;
// everything else (the PLC's "M" relays) starts at 0.
quint16 ReadAreaAddress(const QString &area);
quint16 WriteAreaAddress(const QString &area);

int CoilBytes(int count); // ceil(count / 8)

QByteArray ReadCoilsRequest(quint8 unit, quint16 start, quint16 count);
int ReadCoilsReplyLength(quint16 count);

// Up to 8 coils the value's low byte; above 8 its high byte, then its low byte.
QByteArray WriteCoilsRequest(quint8 unit, quint16 start, quint16 count, quint16 value);
inline constexpr int kWriteCoilsReplyLength = 12;

// The coil states of an accepted read reply, "1"/"0" per point in address
// order, cut to `count`. nullopt when the reply is not a read-coils reply.
std::optional<QString> ParseReadCoilsReply(const QByteArray &reply, quint16 count);

// "0" or "1" for an input name ("X0".."X7", "X10".."X13", any case) out of
// the text of the last read.
QString InputState(const QString &coilValue, const QString &name);

// The eight outputs for the four pair states ("Y01", "Y23", "Y45", "Y67"):
// 1 switches the pair's even output on, 2 its odd output, anything else neither.
quint8 SignalLightsByte(int y01, int y23, int y45, int y67);

} // namespace plc
} // namespace st
