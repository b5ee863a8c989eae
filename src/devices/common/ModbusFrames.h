#pragma once

#include <QByteArray>

namespace st::modbus {

// The Modbus TCP framing the PLC and the controller boards share. The
// station fixes every byte of its requests, transaction identifier 0
// included, so frames are built here rather than by a library that numbers
// its transactions.

// The 8 bytes every request starts with: transaction and protocol
// identifiers 0, the length of what follows the length field, unit, function.
QByteArray Header(quint16 length, quint8 unit, quint8 function);

// A reply answers a request when it echoes the transaction and protocol
// identifiers (bytes 0-3), the unit (byte 6) and the function (byte 7). The
// length field is the peer's word and is not checked; an exception reply
// (function | 0x80) does not echo.
bool SameIdentifiers(const QByteArray &request, const QByteArray &reply);
bool EchoesRequest(const QByteArray &request, const QByteArray &reply);

inline constexpr int kHeaderLength = 8;
inline constexpr quint8 kExceptionFlag = 0x80;

} // namespace st::modbus
