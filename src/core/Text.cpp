/*
 * Converts incoming bytes to text, reading them as UTF-8 when they are valid and as GBK otherwise,
 * and filters a string down to the characters that one numeric mode admits, testing each character
 * through the local keeps helper.
 */
#include "core/Text.h"

#include "core/TextCodec.h"

namespace st {

QString Utf8ToLocal(const QByteArray &utf8)
{
    if (utf8.isEmpty())
        return {};
    if (IsValidUtf8(utf8))
        return QString::fromUtf8(utf8);
    return DecodeGbk(utf8);
}

namespace {

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool keeps(int mode, QChar c)
{
    switch (mode) {
    case 0:
        // Each UTF-16 unit from 0x80 up passes, so both halves of a surrogate pair are kept and a
        // character outside the BMP survives whole.
        return isAsciiDigit(c) || isAsciiLetter(c) || c.unicode() >= 0x80;
    case 1:
        return isAsciiDigit(c) || isAsciiLetter(c);
    case 2:
        return isAsciiDigit(c);
    case 3:
        return isAsciiLetter(c);
    default:
        return false;
    }
}

} // namespace

QString KeepChars(const QString &text, int mode)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (keeps(mode, c))
            out.append(c);
    }
    return out;
}

} // namespace st
