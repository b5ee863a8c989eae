#pragma once

#include <QByteArray>
#include <QString>

namespace st {

// Byte helpers shared by the device frames. Readers return 0 for positions
// outside the buffer, so parsers of outside frames never read past the end.
quint8 ByteAt(const QByteArray &bytes, qsizetype index);
quint16 Read16BE(const QByteArray &bytes, qsizetype index);
quint16 Read16LE(const QByteArray &bytes, qsizetype index);
quint32 Read32BE(const QByteArray &bytes, qsizetype index);
void Append16BE(QByteArray &bytes, quint16 value);
void Append16LE(QByteArray &bytes, quint16 value);
void Append32BE(QByteArray &bytes, quint32 value);

// "0"/"1" per bit, lowest bit first.
QString BitsText(quint8 byte);

// Two-digit upper-case hexadecimal bytes separated by blanks, as the frame logs show them.
QString HexBytes(const QByteArray &bytes);

// Parses "AA 55 00 ..." (blanks optional); used by tests and the simulators.
QByteArray FromHexBytes(const QString &hex);

} // namespace st
