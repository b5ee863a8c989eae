#pragma once

#include <QByteArray>
#include <QString>

namespace st {

// "BMP", "JPEG", "PNG" or "GIF" from the first two bytes; empty for anything
// else and for fewer than three bytes.
QString PictureKind(const QByteArray &bytes);

// Re-encodes a BMP, JPEG or PNG picture in place as JPEG (quality 95), scaled
// down to fit maxWidth x maxHeight when it is larger (a negative limit means
// 300 wide or 400 high). True when the bytes were re-encoded.
bool ShrinkPicture(QByteArray &bytes, int maxWidth, int maxHeight);

// The file as Base64 with CR LF after every 76 characters, or without any line
// breaks when `stripLineBreaks`; with `shrink` the picture is first passed
// through ShrinkPicture. Empty when the file does not exist, "error" when it
// cannot be read.
QString FileToBase64(const QString &fileName, bool stripLineBreaks, bool shrink, int maxWidth, int maxHeight);

} // namespace st
