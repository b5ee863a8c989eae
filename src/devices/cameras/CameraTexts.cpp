/*
 * Stateless text and byte helpers for the camera code: plate and colour text, GBK-aware cutting
 * and decoding of fixed device fields, picture names and paths under a dated folder, LED
 * controller frames, and values cleaned for INI files. FieldText and GbkCut both cut their bytes
 * through gbkBoundary, so neither leaves half a two-byte GBK character. IceLedFrame relies on
 * GbkCut to keep its one-byte length field in range.
 */
#include "devices/cameras/CameraTexts.h"

#include "core/TextCodec.h"
#include "devices/common/Crc16.h"

namespace st {

QString NormalizePlateText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Upper-casing comes first so that a lower-case o or i is also mapped; " a b o1 " becomes
    // "AB01".
    for (QChar c : text.toUpper()) {
        if (c.isSpace())
            continue;
        if (c == QLatin1Char('O'))
            c = QLatin1Char('0');
        else if (c == QLatin1Char('I'))
            c = QLatin1Char('1');
        out.append(c);
    }
    return out;
}

QString DahuaColourFromWord(const QString &word)
{
    static const struct {
        const char *word;
        const char16_t *text;
    } table[] = {{"Black", u"黑色"}, {"White", u"白色"}, {"Red", u"红色"},
                 {"Green", u"绿色"}, {"Blue", u"蓝色"},  {"Yellow", u"黄色"}};
    for (const auto &e : table)
        if (word.compare(QLatin1String(e.word), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(e.text);
    // Unknown words pass through unchanged, unlike the RGBA and code variants, which return an
    // empty text.
    return word;
}

QString DahuaColourFromRgba(quint32 rgba)
{
    switch (rgba) {
    case 0x00000000u:
        return QStringLiteral("黑色");
    case 0xFFFFFF00u:
        return QStringLiteral("白色");
    case 0xFF000000u:
        return QStringLiteral("红色");
    case 0x00FF0000u:
        return QStringLiteral("绿色");
    case 0x0000FF00u:
        return QStringLiteral("蓝色");
    case 0xFFFF0000u:
        return QStringLiteral("黄色");
    default:
        return {};
    }
}

QString HikColourFromCode(int code)
{
    static const char16_t *const table[] = {u"蓝色", u"黄色", u"白色", u"黑色", u"绿色"};
    if (code < 0 || code > 4)
        return {};
    return QString::fromUtf16(table[code]);
}

namespace {

// Length of the longest prefix of at most `maxBytes` that ends between GBK characters.
qsizetype gbkBoundary(const QByteArray &bytes, qsizetype maxBytes)
{
    const qsizetype n = qMin(bytes.size(), maxBytes);
    qsizetype i = 0;
    // A lead byte at the last allowed position is left out: for bytes 41 B0 A1 B0 and limit 4, i
    // goes 0, 1, 3 and then stops, giving 3.
    while (i < n) {
        const auto b = quint8(bytes.at(i));
        if (b < 0x81 || b == 0xFF) { // 0x80 is the one-byte euro sign, not a lead byte
            ++i;
        } else if (i + 1 < n) {
            i += 2;
        } else {
            break;
        }
    }
    return i;
}

bool isReserved(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 ||
           QStringLiteral("\\/:*?\"<>|").contains(c);
}

} // namespace

QString FieldText(const QByteArray &bytes, int fieldBytes)
{
    QByteArray field = bytes.left(qMax(0, fieldBytes));
    const qsizetype zero = field.indexOf('\0');
    if (zero >= 0)
        field.truncate(zero);
    // Passing the field's own size as the limit only trims a lead byte left dangling by the length
    // cut or the zero byte.
    field.truncate(gbkBoundary(field, field.size()));
    return DecodeGbk(field);
}

QByteArray GbkCut(const QString &text, int maxBytes)
{
    const QByteArray bytes = EncodeGbk(text);
    // The cut counts encoded bytes: "A" plus two Chinese characters is 5 bytes, so maxBytes 5
    // keeps all of it and maxBytes 4 keeps "A" and the first character.
    return bytes.left(gbkBoundary(bytes, qMax(0, maxBytes)));
}

QString SafePictureText(const QString &text)
{
    QString out;
    for (QChar c : text.trimmed())
        if (!isReserved(c))
            out.append(c);
    // The loop is needed because one pass over "..." leaves ".."; it ends only when no two dots
    // are adjacent.
    while (out.contains(QLatin1String("..")))
        out.replace(QLatin1String(".."), QLatin1String("."));
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    // The limit counts UTF-16 code units, so a character outside the BMP can be split, which the
    // next check undoes.
    out.truncate(32);
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1); // never half a character in a file name
    return out;
}

QString PictureFolder(const QDateTime &at)
{
    return QStringLiteral("Log/carImage/") + at.toString(QStringLiteral("yyyy-MM")) + QLatin1Char('/') +
           at.toString(QStringLiteral("dd"));
}

QString PicturePath(const QDateTime &at, int cameraNumber, const QString &text, const QString &guid32, bool closeUp,
                    const QString &extension)
{
    return PictureFolder(at) + QLatin1Char('/') + at.toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char('-') +
           QString::number(cameraNumber) + SafePictureText(text) + QLatin1Char('-') + guid32 +
           (closeUp ? QStringLiteral("_plate") : QString()) + extension;
}

QByteArray IceLedFrame(const QString &text, int command, int line)
{
    QByteArray frame = QByteArray::fromHex("0064FFFF");
    if (command == 48) {
        const QByteArray t = GbkCut(text, kIceVoiceTextMax);
        frame.append(char(0x30));
        // The length counts the text plus the parameter byte, so a 254-byte text gives 255, the
        // largest value one byte holds.
        frame.append(char(t.size() + 1));
        frame.append(char(line >= 0 && line <= 2 ? line : 1));
        frame += t;
    } else if (command == 98) {
        const QByteArray t = GbkCut(text, kIceScreenTextMax);
        frame.append(char(0x62));
        // The 19 extra bytes are the line byte, nine fixed bytes, seven zeros, the text length and
        // a zero; a 236-byte text gives 255.
        frame.append(char(t.size() + 19));
        frame.append(char(line));
        frame += QByteArray::fromHex("1501003C15010300FF");
        frame += QByteArray(7, '\0');
        frame.append(char(t.size()));
        frame.append('\0');
        frame += t;
    } else {
        return {};
    }
    AppendCrc(frame, ByteOrder::LowFirst);
    return frame;
}

QStringList DahuaVoiceParts(const QString &text)
{
    const QString t = text.trimmed();
    QStringList parts;
    // Text past the first 1000 characters is dropped; 600 characters give parts of 250, 250 and
    // 100.
    for (qsizetype at = 0; at < t.size() && parts.size() < 4; at += 250)
        parts << t.mid(at, 250);
    return parts;
}

QString IniSafeText(const QString &text)
{
    QString out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            continue;
        out.append(c);
    }
    return out.trimmed();
}

} // namespace st
