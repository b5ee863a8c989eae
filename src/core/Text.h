#pragma once

#include <QByteArray>
#include <QString>

namespace st {

// Text from UTF-8 bytes. Older peers sometimes send GBK where UTF-8 is
// promised, so bytes that are not valid UTF-8 are read as GBK instead.
QString Utf8ToLocal(const QByteArray &utf8);

// The characters of `text` that `mode` keeps, in their order:
// 0 digits, ASCII letters and every non-ASCII character (Chinese survives),
// 1 digits and ASCII letters, 2 digits, 3 ASCII letters; other modes keep nothing.
QString KeepChars(const QString &text, int mode);

} // namespace st
