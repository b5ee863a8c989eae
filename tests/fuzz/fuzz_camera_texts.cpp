// Feeds arbitrary texts and bytes to the camera text helpers: plate
// normalising, colour translation, fixed-size device fields, GBK cutting,
// picture names and the LED controller frames. Each result is checked
// against what its callers rely on.
#include "core/TextCodec.h"
#include "devices/cameras/CameraTexts.h"
#include "devices/common/Crc16.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

// These are the six colour words the colour helpers may return besides an echoed input.
const QStringList kColours = {QStringLiteral("黑色"), QStringLiteral("白色"), QStringLiteral("红色"),
                              QStringLiteral("绿色"), QStringLiteral("蓝色"), QStringLiteral("黄色")};

// Because __builtin_LINE is the default argument, the caller's line is recorded, so a failure
// report names the check that failed rather than this function.
void require(bool ok, unsigned line = __builtin_LINE())
{
    if (!ok) {
        std::fprintf(stderr, "check failed at line %u\n", line);
        std::abort();
    }
}

QByteArray bytes(FuzzedDataProvider &in, size_t max)
{
    const std::string s = in.ConsumeRandomLengthString(max);
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Any UTF-16 text, surrogates and controls included, UTF-8 decoded bytes, or
// a mix of the characters the helpers treat apart.
QString text(FuzzedDataProvider &in, size_t max)
{
    // One draw in four builds text from a fixed alphabet of characters the helpers treat
    // specially: the letters O and I, separators, controls and a character that needs a surrogate
    // pair.
    if (in.ConsumeIntegralInRange(0, 3) == 0) {
        static const char16_t alphabet[] = u"A0O I.\\/:\t\n\u0080\u2028\u20AC\u4E2D\u00B7\U0001F697";
        QString s;
        const size_t n = in.ConsumeIntegralInRange<size_t>(0, max);
        for (size_t i = 0; i < n; ++i)
            s.append(QChar(alphabet[in.ConsumeIntegralInRange<size_t>(0, std::size(alphabet) - 2)]));
        return s;
    }
    if (in.ConsumeBool()) {
        const QByteArray b = bytes(in, max);
        return QString::fromUtf8(b);
    }
    // Reinterprets byte pairs as UTF-16 units, so any code unit and any lone surrogate can appear;
    // integer division drops an odd trailing byte.
    const QByteArray b = bytes(in, 2 * max);
    return QString(reinterpret_cast<const QChar *>(b.constData()), b.size() / 2);
}

// A high surrogate must be followed by a low one, and both are then skipped; a low surrogate met
// on its own counts as broken.
bool hasBrokenSurrogate(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i).isHighSurrogate()) {
            if (i + 1 >= s.size() || !s.at(i + 1).isLowSurrogate())
                return true;
            ++i;
        } else if (s.at(i).isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    // Control here means C0, DEL, C1 and the two Unicode line and paragraph separators.
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

void plateAndColours(FuzzedDataProvider &in)
{
    const QString plate = text(in, 64);
    const QString n = st::NormalizePlateText(plate);
    // A normalised plate may hold no whitespace and no letter O or I.
    for (QChar c : n)
        require(!c.isSpace() && c != QLatin1Char('O') && c != QLatin1Char('I'));

    const QString word = text(in, 16);
    const QString colour = st::DahuaColourFromWord(word);
    // A word either comes back unchanged or becomes one of the six colour words.
    require(colour == word || kColours.contains(colour));
    const QString fromRgba = st::DahuaColourFromRgba(in.ConsumeIntegral<quint32>());
    require(fromRgba.isEmpty() || kColours.contains(fromRgba));
    const int code = in.ConsumeIntegral<int>();
    // Hik codes 0 to 4 map to a name and every other code to empty text; for example, 5 and -1
    // both give empty.
    require(st::HikColourFromCode(code).isEmpty() == (code < 0 || code > 4));
}

void fields(FuzzedDataProvider &in)
{
    // Sizes start at -2 so that negative and zero sizes are exercised; the length check clamps
    // them to 0.
    const int fieldBytes = in.ConsumeIntegralInRange(-2, 80);
    const QByteArray raw = bytes(in, 96);
    const QString field = st::FieldText(raw, fieldBytes);
    require(!field.contains(QChar(0)));
    // Never more characters than bytes it may read.
    require(field.size() <= qMax(0, fieldBytes));

    // A cut ends between characters: it decodes to the start of the whole text.
    const QString t = text(in, 64);
    const int maxBytes = in.ConsumeIntegralInRange(-2, 300);
    const QByteArray whole = st::EncodeGbk(t);
    const QByteArray cut = st::GbkCut(t, maxBytes);
    // The cut must fit within max(0, maxBytes) and be a byte prefix of the full encoding; the
    // decode check below then shows it does not end inside a multi-byte character.
    require(cut.size() <= qMax(0, maxBytes) && whole.startsWith(cut));
    require(st::DecodeGbk(whole).startsWith(st::DecodeGbk(cut)));
}

void names(FuzzedDataProvider &in)
{
    const QString t = text(in, 80);
    const QString safe = st::SafePictureText(t);
    // Safe picture text is at most 32 units long, has no double dot and does not start with a dot.
    require(safe.size() <= 32 && !safe.contains(QLatin1String("..")) && !safe.startsWith(QLatin1Char('.')));
    for (QChar c : safe)
        require(!isControl(c) && !QStringLiteral("\\/:*?\"<>|").contains(c));
    // A broken surrogate may survive only when the input already had one.
    require(!hasBrokenSurrogate(safe) || hasBrokenSurrogate(t));

    const QDateTime at = QDateTime::fromMSecsSinceEpoch(in.ConsumeIntegralInRange<qint64>(0, 253402300799000LL));
    const QString path = st::PicturePath(at, in.ConsumeIntegralInRange(0, 99), t,
                                         QStringLiteral("0123456789abcdef0123456789abcdef"), in.ConsumeBool(),
                                         QStringLiteral(".jpg"));
    // The path must start with Log/carImage/ and hold exactly four slashes, so exactly two more
    // levels follow carImage, with no dot-dot and no backslash.
    require(path.startsWith(QLatin1String("Log/carImage/")) && path.count(QLatin1Char('/')) == 4 &&
            !path.contains(QLatin1String("..")) && !path.contains(QLatin1Char('\\')));

    const QString ini = st::IniSafeText(t);
    // INI-safe text has no leading or trailing whitespace and no controls.
    require(ini == ini.trimmed());
    for (QChar c : ini)
        require(!isControl(c));
}

void frames(FuzzedDataProvider &in)
{
    // Half the draws use the two supported commands, 48 and 98; any other command must give an
    // empty frame.
    const int command = in.ConsumeBool() ? in.PickValueInArray({48, 98}) : in.ConsumeIntegral<int>();
    const int line = in.ConsumeBool() ? in.ConsumeIntegralInRange(-1, 4) : in.ConsumeIntegral<int>();
    const QString t = text(in, 300);
    const QByteArray frame = st::IceLedFrame(t, command, line);
    if (command != 48 && command != 98) {
        require(frame.isEmpty());
        return;
    }
    // A frame starts with the fixed four-byte header and ends with a Modbus CRC of everything
    // before it, low byte first.
    require(frame.startsWith(QByteArray::fromHex("0064FFFF")) && frame.size() >= 9);
    const QByteArray body = frame.left(frame.size() - 2);
    require(frame.right(2) == st::CrcBytes(st::Crc16Modbus(body), st::ByteOrder::LowFirst));
    // Byte 5 counts the text plus fixed bytes. For 48, text starts at offset 7 and the length is
    // text size plus 1; for 98, text starts at 25, the length is text size plus 19, and byte 23
    // holds the text size alone.
    const int length = quint8(frame.at(5));
    if (command == 48) {
        const QByteArray textBytes = body.mid(7);
        require(frame.at(4) == char(0x30) && textBytes.size() <= st::kIceVoiceTextMax && length == textBytes.size() + 1);
        // The text bytes must decode to a prefix of the input's GBK round trip, so any truncation
        // drops only whole characters at the end.
        require(st::DecodeGbk(st::EncodeGbk(t)).startsWith(st::DecodeGbk(textBytes)));
    } else {
        const QByteArray textBytes = body.mid(25);
        require(body.size() >= 25 && frame.at(4) == char(0x62) && textBytes.size() <= st::kIceScreenTextMax &&
                length == textBytes.size() + 19 && quint8(body.at(23)) == textBytes.size());
        require(st::DecodeGbk(st::EncodeGbk(t)).startsWith(st::DecodeGbk(textBytes)));
    }

    const QStringList parts = st::DahuaVoiceParts(t);
    // There must be at most four non-empty parts of at most 250 characters, joining back to the
    // first 1000 characters of the trimmed text; for example, 1000 characters need four full
    // parts.
    require(parts.size() <= 4 && parts.join(QString()) == t.trimmed().left(1000));
    for (const QString &p : parts)
        require(!p.isEmpty() && p.size() <= 250);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // The first value drawn picks which group of helpers the rest of the input feeds.
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        plateAndColours(in);
        break;
    case 1:
        fields(in);
        break;
    case 2:
        names(in);
        break;
    default:
        frames(in);
        break;
    }
    return 0;
}
