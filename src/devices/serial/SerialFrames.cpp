/*
 * Reads the text of serial frames from weighing indicators, the code scanner and the IC-card
 * reader into a FrameValue. ParseFrame dispatches on a parser type, which for most devices is the
 * event tag the port was opened with, to one small parser per format. Most parsers give
 * taken=false for a frame that is too short or lacks its markers; toledoContinuous instead gives a
 * taken empty value. The weight parsers share weightText, which reads an unreadable number as 0
 * and formats with a decimal pattern. ParseFrameBytes decodes GBK first, and TestWindowLine checks
 * one chunk for completeness before parsing it.
 */
#include "devices/serial/SerialFrames.h"

#include "core/DecimalFormat.h"
#include "core/TextCodec.h"

#include <cmath>

namespace st::serial {

namespace {

QString withoutBlanks(QString text)
{
    text.remove(QLatin1Char(' '));
    return text;
}

// Weight fields: blanks removed, a field that is not a number reads as 0
// (the indicators send junk while they start up; a wrong value must not stop
// the reader).
QString weightText(const QString &field, bool negate, const QString &pattern)
{
    // An empty result from ParseDecimal, as well as NaN or infinity, becomes 0.
    double v = ParseDecimal(withoutBlanks(field)).value_or(0.0);
    if (!std::isfinite(v))
        v = 0.0;
    // Applied on top of any sign inside the field: "-5" with negate gives 5.
    if (negate)
        v = -v;
    if (v == 0.0)
        v = 0.0; // no "-0"
    return FormatDecimal(v, pattern);
}

// "-" anywhere wins over "+": a negative weight may carry both characters.
qsizetype signPosition(const QString &text)
{
    const qsizetype minus = text.indexOf(QLatin1Char('-'));
    return minus >= 0 ? minus : text.indexOf(QLatin1Char('+'));
}

QString reversed(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        out.append(text.at(i));
    return out;
}

bool allHex(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

FrameValue taken(const QString &value, bool stable) { return {true, value, stable}; }

// E.g. "+0012343": the field is "+0012343", its first seven characters read as 1234, and the place
// digit '3' gives 1.234. A place digit outside 0 to 4 counts as 4.
FrameValue signedWithDecimals(const QString &text)
{
    const qsizetype sign = signPosition(text);
    if (sign < 0)
        return {};
    const QString field = text.mid(sign, 8);
    if (field.size() < 8)
        return {};
    bool ok = false;
    // The sign is one of the seven characters, so toLongLong yields the signed value; an
    // unreadable field reads as 0.
    qint64 raw = withoutBlanks(field.left(7)).toLongLong(&ok);
    if (!ok)
        raw = 0;
    const char16_t d = field.at(7).unicode();
    const int places = (d >= '0' && d <= '4') ? int(d - '0') : 4;
    const double value = double(raw) / std::pow(10.0, places);
    // The zero test turns a negative zero into 0; this format is always reported as stable.
    return taken(PlainNumberText(value == 0.0 ? 0.0 : value), true);
}

// Text after "=" (or from the start without one).
qsizetype afterEquals(const QString &text)
{
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    return eq >= 0 ? eq + 1 : 0;
}

FrameValue reversedSeven(const QString &text)
{
    const qsizetype start = afterEquals(text);
    const QString digits = text.mid(start, 7);
    if (digits.size() < 7)
        return {};
    const bool negative = text.mid(start + 7, 1) == QLatin1String("-");
    // E.g. "=0.21000-": the seven characters reversed are "00012.0", and the trailing '-' makes
    // the result "-12".
    return taken(weightText(reversed(digits), negative, QStringLiteral("0.###")), true);
}

FrameValue toledoContinuous(const QString &text)
{
    // A short frame, or one without STX at 0 and CR at 16, gives taken with an empty value and
    // stable false.
    if (text.size() < 17 || text.at(0) != QLatin1Char(kStx) || text.at(16) != QLatin1Char('\r'))
        return taken(QString(), false);
    // Bit 0x02 of the third character makes the weight negative and bit 0x08 marks it unstable;
    // the weight is the six characters from index 4.
    const char16_t statusB = text.at(2).unicode();
    const bool negative = (statusB & 0x02) != 0;
    const bool motion = (statusB & 0x08) != 0;
    return taken(weightText(text.mid(4, 6), negative, QStringLiteral("0.####")), !motion);
}

FrameValue zrStLine(const QString &text)
{
    // Only the last 18 characters count, so earlier lines in the buffer do not affect the result;
    // the weight is the eight characters from the first sign in them.
    const QString tail = text.right(18);
    const bool stable = tail.startsWith(QLatin1String("ZR")) || tail.startsWith(QLatin1String("ST"));
    const qsizetype sign = signPosition(tail);
    if (sign < 0)
        return {};
    return taken(weightText(tail.mid(sign, 8), false, QStringLiteral("0.####")), stable);
}

FrameValue scannerLine(const QString &text)
{
    QString line = text;
    // Every CR and LF is removed, so several lines in the buffer come back joined into one code.
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    // A bare line end carries no code.
    if (line.isEmpty())
        return {};
    return taken(line, true);
}

FrameValue cardNumber(const QString &text, bool last8Padded)
{
    QString hex = text;
    for (const char marker : {kStx, kEtx, '\r', '\n'})
        hex.remove(QLatin1Char(marker));
    // The markers are removed wherever they occur, and the rest must be hex digits only. E.g.
    // "047BC4" with last8Padded reverses to "C47B04", which is 12876548, padded to "0012876548".
    if (hex.isEmpty() || !allHex(hex))
        return {};
    QString number = ReverseHexPairs(hex);
    if (last8Padded)
        number = number.right(8);
    if (number.size() > 16)
        return {}; // beyond 64 bits: not a card number this reader sends
    bool ok = false;
    const quint64 value = number.toULongLong(&ok, 16);
    if (!ok)
        return {};
    // Without last8Padded the decimal text is not padded.
    QString decimal = QString::number(value);
    if (last8Padded)
        decimal = decimal.rightJustified(10, QLatin1Char('0'));
    return taken(decimal, true);
}

FrameValue signedSix(const QString &text)
{
    if (text.size() < 7)
        return {};
    // The weight starts at the first sign; without one, after the first of "wn", "ww", "wt", else
    // at index 2. E.g. "wn0012.5" reads "0012.5" and gives 12.5.
    qsizetype start = signPosition(text);
    if (start < 0) {
        start = 2;
        for (const char *marker : {"wn", "ww", "wt"}) {
            const qsizetype at = text.indexOf(QLatin1String(marker));
            if (at >= 0) {
                start = at + 2;
                break;
            }
        }
    }
    return taken(weightText(text.mid(start, 7), false, QStringLiteral("0.###")), true);
}

FrameValue reversedSix(const QString &text)
{
    if (text.size() < 7)
        return {};
    const qsizetype start = afterEquals(text);
    const bool padded = start < text.size() && text.at(start) == QLatin1Char(' ');
    // After '=', a blank first character means an eight-character field, trimmed; otherwise seven
    // characters. E.g. "=05.210-": "05.210" reversed is "012.50", and the '-' seventh gives -12.5.
    const QString field = padded ? text.mid(start, 8).trimmed() : text.mid(start, 7);
    if (field.size() < 6)
        return {};
    const bool negative = field.size() > 6 && field.at(6) == QLatin1Char('-');
    return taken(weightText(reversed(field.left(6)), negative, QStringLiteral("0.###")), true);
}

} // namespace

QString ReverseHexPairs(const QString &hex)
{
    // Groups of two counted from the start; an odd leftover is the last group.
    QString out;
    out.reserve(hex.size());
    // begin starts at the last even index: "12345" yields "5", "34", "12", giving "53412". The
    // isEmpty check is needed because for an empty text (-1 / 2) * 2 is 0, not negative.
    for (qsizetype begin = ((hex.size() - 1) / 2) * 2; begin >= 0 && !hex.isEmpty(); begin -= 2)
        out.append(hex.mid(begin, 2));
    return out;
}

FrameValue ParseFrame(const QString &text, int parserType)
{
    // Parser types 0 to 2 share this switch with tags 5 to 8, 10 and 11; 3, 4, 9 and every other
    // value reach the default.
    switch (parserType) {
    case ParserSigned6Dp:
        return signedWithDecimals(text);
    case ParserReversed7:
        return reversedSeven(text);
    case ParserToledoContinuous:
        return toledoContinuous(text);
    case TagIndicatorZrSt:
        return zrStLine(text);
    case TagScannerLine:
        return scannerLine(text);
    case TagCardFull:
        return cardNumber(text, false);
    case TagCard8Hex:
        return cardNumber(text, true);
    case TagIndicatorSigned:
        return signedSix(text);
    case TagIndicatorReversed:
        return reversedSix(text);
    default:
        return {};
    }
}

FrameValue ParseFrameBytes(const QByteArray &bytes, int parserType)
{
    return ParseFrame(DecodeGbk(bytes), parserType);
}

QString TestWindowLine(const QByteArray &chunk, int eventTag)
{
    // Line tags need the chunk itself to end in CR LF, whatever the lane's CR-alone rule. Chunk
    // tags need more than six decoded characters. Card tags and parser types 0 to 2 give nothing.
    const bool lineTag = eventTag == TagIndicatorZrSt || eventTag == TagScannerLine;
    const bool chunkTag = eventTag == TagIndicatorSigned || eventTag == TagIndicatorReversed;
    const QString text = DecodeGbk(chunk);
    if (lineTag && !chunk.endsWith("\r\n"))
        return {};
    if (chunkTag && text.size() <= 6)
        return {};
    if (!lineTag && !chunkTag)
        return {};
    const FrameValue v = ParseFrame(text, eventTag);
    if (!v.taken)
        return {};
    return eventTag == TagScannerLine ? v.value : v.value + QStringLiteral("KG");
}

} // namespace st::serial
