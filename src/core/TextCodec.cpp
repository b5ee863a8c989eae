#include "core/TextCodec.h"

#include <QList>
#include <QStringDecoder>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace st {

namespace {

#ifndef Q_OS_WIN
// Opening a converter loads the code-page module each time, which costs far
// more than a short conversion: each thread keeps the converters it opened.
class ConverterCache {
public:
    ~ConverterCache()
    {
        for (Entry &e : m_entries)
            iconv_close(e.cd);
    }
    iconv_t get(const char *to, const char *from)
    {
        for (Entry &e : m_entries) {
            if (std::strcmp(e.to, to) == 0 && std::strcmp(e.from, from) == 0) {
                iconv(e.cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
                return e.cd;
            }
        }
        iconv_t cd = iconv_open(to, from);
        if (cd != iconv_t(-1))
            m_entries.append({to, from, cd});
        return cd;
    }

private:
    struct Entry {
        const char *to;
        const char *from;
        iconv_t cd;
    };
    QList<Entry> m_entries;
};

iconv_t Converter(const char *to, const char *from)
{
    thread_local ConverterCache cache;
    return cache.get(to, from);
}

// Converts with iconv; an unconvertible input sequence is replaced by
// `replacement` and skipped, so bad bytes never stop the conversion.
QByteArray convert(const char *to, const char *from, const QByteArray &in, const QByteArray &replacement,
                   int badStep)
{
    const bool decodingGbk = std::strcmp(from, "GB18030") == 0;
    iconv_t cd = Converter(to, from);
    if (cd == iconv_t(-1))
        return {};
    QByteArray out;
    out.reserve(in.size() * 2 + 8);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    char buf[1024];
    while (srcLeft > 0) {
        char *dst = buf;
        size_t dstLeft = sizeof buf;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, int(sizeof buf - dstLeft));
        if (r == size_t(-1)) {
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (truncated sequence at the end)
            // GB18030 has no single-byte 0x80; code page 936, and our own
            // encoder, write the euro sign there.
            if (decodingGbk && static_cast<unsigned char>(*src) == 0x80)
                out.append("\xE2\x82\xAC");
            else
                out.append(replacement);
            const size_t step = std::min<size_t>(size_t(badStep), srcLeft);
            src += step;
            srcLeft -= step;
        }
    }
    char *dst = buf;
    size_t dstLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, int(sizeof buf - dstLeft));
    return out;
}
#endif

} // namespace

QString DecodeGbk(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
#ifdef Q_OS_WIN
    const int n = MultiByteToWideChar(936, 0, bytes.constData(), bytes.size(), nullptr, 0);
    QString s(n, Qt::Uninitialized);
    MultiByteToWideChar(936, 0, bytes.constData(), bytes.size(), reinterpret_cast<wchar_t *>(s.data()), n);
    return s;
#else
    const QByteArray utf8 = convert("UTF-8", "GB18030", bytes, QByteArray("\xEF\xBF\xBD"), 1);
    return QString::fromUtf8(utf8);
#endif
}

QByteArray EncodeGbk(const QString &text)
{
    if (text.isEmpty())
        return {};
#ifdef Q_OS_WIN
    const std::wstring w = text.toStdWString();
    const int n = WideCharToMultiByte(936, 0, w.data(), int(w.size()), nullptr, 0, "?", nullptr);
    QByteArray out(n, Qt::Uninitialized);
    WideCharToMultiByte(936, 0, w.data(), int(w.size()), out.data(), n, "?", nullptr);
    return out;
#else
    // UTF-32 input lets a bad character be skipped as exactly 4 bytes.
    QByteArray utf32;
    const QList<uint> ucs = text.toUcs4();
    utf32.resize(ucs.size() * 4);
    memcpy(utf32.data(), ucs.constData(), size_t(utf32.size()));
    return convert("GBK", "UTF-32LE", utf32, QByteArray("?"), 4);
#endif
}

bool IsValidUtf8(const QByteArray &bytes)
{
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = dec.decode(bytes);
    return !dec.hasError();
}

QString DecodeUtf8OrGbk(const QByteArray &bytes)
{
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    if (IsValidUtf8(b))
        return QString::fromUtf8(b);
    return DecodeGbk(b);
}

} // namespace st
