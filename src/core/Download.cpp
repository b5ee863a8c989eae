/*
 * Blocking HTTP(S) downloads through libcurl, either to memory or to a file, sharing one
 * process-wide TLS setting. httpGet creates one easy handle per request, applies time-outs,
 * redirect and protocol limits and the current TLS options, and streams the body into a sink
 * supplied by the caller. A false return from the sink aborts the transfer. FetchToMemory and
 * DownloadToFile differ mainly in the sink they pass and in their error handling. The TLS settings
 * sit behind a mutex so they can be read and changed from different threads.
 */
#include "core/Download.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <mutex>

namespace st {

namespace {

// Guards g_downloadTls; each request takes a copy through DownloadTls.
std::mutex g_tlsMutex;
TlsOptions g_downloadTls;

void initCurlOnce()
{
    static std::once_flag once;
    // curl_global_init must run once before the first handle is made; call_once keeps it to a
    // single call even when threads race.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Sink = std::function<bool(const char *, size_t)>;

size_t writeToSink(char *data, size_t size, size_t count, void *userData)
{
    const size_t n = size * count;
    auto *sink = static_cast<Sink *>(userData);
    // The sink pointer is the one set through CURLOPT_WRITEDATA in httpGet.
    return (*sink)(data, n) ? n : 0; // a short count makes curl stop with an error
}

// One blocking GET; the body goes to `sink`. Empty result on success,
// otherwise the error text.
QString httpGet(const QString &address, Sink sink)
{
    initCurlOnce();
    // The handle is freed on every return path.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return QStringLiteral("cannot create an HTTP handle");
    // libcurl writes a readable failure message here, so the buffer must outlive
    // curl_easy_perform.
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = address.toUtf8();
    CURL *h = curl.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    // Time-outs must not rely on signals, because this is used from several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 30000L);
    // HTTP statuses of 400 and above count as failures, so an error page is never delivered as the
    // body.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    ApplyTlsOptions(h, DownloadTls());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    // Only web addresses, and redirects never leave HTTP(S) (no file://).
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(h, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeToSink);
    // The sink lives in this frame for the whole transfer.
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK)
        return {};
    const QString detail = QString::fromUtf8(errorText).trimmed();
    // Prefers libcurl's detailed message and falls back to the generic text for the code.
    return detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(rc)) : detail;
}

} // namespace

void SetDownloadTls(const TlsOptions &tls)
{
    const std::lock_guard<std::mutex> lock(g_tlsMutex);
    g_downloadTls = tls;
}

TlsOptions DownloadTls()
{
    const std::lock_guard<std::mutex> lock(g_tlsMutex);
    return g_downloadTls;
}

void ApplyTlsOptions(void *curlHandle, const TlsOptions &tls)
{
    CURL *h = curlHandle;
    // allowInsecure turns off both the certificate check and the check that the host name matches.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, tls.allowInsecure ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, tls.allowInsecure ? 0L : 2L);
    // libcurl keeps its own copy of the path.
    const QByteArray caFile = QFile::encodeName(tls.caFile.trimmed());
    // When no CA file is given, libcurl's default trust store stays in effect.
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
}

namespace {

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

QString EncodeRequestUrl(const QString &address)
{
    // Kept as they are: unreserved and reserved characters, and "%" when it
    // starts an existing escape, so an already encoded address stays intact.
    static const QByteArray keep = QByteArrayLiteral("-._~:/?#[]@!$&'()*+,;=");
    const QByteArray utf8 = address.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        // '%' is kept only when two hex digits follow it. "a b%20c" becomes "a%20b%20c", while
        // "100%" becomes "100%25".
        const bool escape = c == '%' && i + 2 < utf8.size() && isHexDigit(utf8[i + 1]) && isHexDigit(utf8[i + 2]);
        if (isAsciiAlnum(c) || keep.contains(c) || escape) {
            out.append(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            // Each UTF-8 byte is encoded separately: "é" becomes "%C3%A9".
            out.append('%').append(hex[uchar(c) >> 4]).append(hex[uchar(c) & 0x0F]);
        }
    }
    return QString::fromLatin1(out);
}

bool FetchToMemory(const QString &address, QByteArray &out)
{
    out.clear();
    const QString trimmed = address.trimmed();
    // The literal text "null" is treated as no address.
    if (trimmed.isEmpty() || trimmed == QLatin1String("null"))
        return false;
    QByteArray body;
    // The body is collected apart from out, so out stays empty when the transfer fails part-way.
    const QString error = httpGet(EncodeRequestUrl(trimmed), [&](const char *data, size_t n) {
        body.append(data, qsizetype(n));
        return true;
    });
    if (!error.isEmpty())
        return false;
    out = body;
    return true;
}

bool DownloadToFile(const QString &address, const QString &fileName, bool encode)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty() || fileName.trimmed().isEmpty())
        return false;
    auto logError = [&](const QString &error) {
        Log::LogCategory(QStringLiteral("下载文件错误！") + address + QStringLiteral("\r\n") + error,
                         QStringLiteral("kavoToolUnit_Image"));
    };

    const QFileInfo target(fileName);
    // When the folder cannot be made, the result is whether an older copy of the file is already
    // there.
    if (!QDir().mkpath(target.absolutePath())) {
        logError(QStringLiteral("cannot create the folder ") + target.absolutePath());
        return target.exists();
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit.
    QSaveFile file(target.absoluteFilePath());
    if (!file.open(QIODevice::WriteOnly)) {
        logError(file.errorString());
        return target.exists();
    }
    const QString url = encode ? EncodeRequestUrl(trimmed) : trimmed;
    QString error = httpGet(url, [&](const char *data, size_t n) {
        // A short write makes the sink return false, which aborts the transfer.
        return file.write(data, qint64(n)) == qint64(n);
    });
    // The commit happens only after a complete, successful transfer.
    if (error.isEmpty() && !file.commit())
        error = file.errorString();
    if (!error.isEmpty()) {
        // Drops the temporary file, so a failed transfer leaves any earlier copy as it was.
        file.cancelWriting();
        logError(error);
    }
    // True even after a failed download when an earlier copy exists.
    return QFileInfo::exists(target.absoluteFilePath());
}

} // namespace st
