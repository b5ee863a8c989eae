#pragma once

#include <QString>

namespace st {

// New random GUIDs: "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (38 characters),
// the same without braces (36) and without braces and dashes (32).
// Empty when no GUID could be made.
QString NewGuidBraced();
QString NewGuid36();
QString NewGuid32();

// MD5 of the text's bytes in the station's code page (GBK), as 32 lowercase
// hexadecimal digits: the back office and its other clients digest
// passwords from those bytes. Text that GBK cannot hold whole is digested
// from its UTF-8 bytes rather than collapsing to "?". Empty only when the
// digest could not be computed.
QString Md5Hex(const QString &text);

// Md5Hex(Md5Hex(text)): the form operation passwords are stored and checked in.
QString DoubleMd5(const QString &text);

// Milliseconds since 1970-01-01 00:00:00 to the local wall-clock time of
// st::clock(), less eight hours. The back office expects this value; on a
// station in China (UTC+8) it equals the real Unix time in milliseconds.
QString UnixMillisText();

} // namespace st
