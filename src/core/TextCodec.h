#pragma once

#include <QByteArray>
#include <QString>

namespace st {

// GBK is the code page of older stations' files and of device frames.
QString DecodeGbk(const QByteArray &bytes);
// Characters GBK cannot hold become "?".
QByteArray EncodeGbk(const QString &text);

bool IsValidUtf8(const QByteArray &bytes);

// UTF-8 when the bytes are valid UTF-8 (a BOM is dropped), else GBK.
QString DecodeUtf8OrGbk(const QByteArray &bytes);

} // namespace st
