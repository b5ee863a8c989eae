/*
 * Parses HTTP/1.0 and 1.1 requests from a growing byte buffer and writes responses back out.
 * ParseHttpPrefix is called with everything received so far: it leaves the status untouched while
 * more bytes are needed, reports Bad, TooLarge or Unsupported for input it refuses, and on
 * Complete fills the request and says how many bytes it consumed, so the caller can drop those and
 * parse again for a pipelined request. ParseHttpRequest wraps this for a single whole message.
 * HttpRequest helpers read headers, keep-alive, path and query from the parsed request, and
 * SerializeResponse produces the wire form of an HttpResponse.
 */
#include "HttpMessage.h"

namespace sim {

namespace {

// The token characters allowed in methods and header names; spaces, colons and other separators
// are not among them.
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

bool isToken(QByteArrayView s)
{
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (!isTokenChar(c))
            return false;
    return true;
}

bool isTargetChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Bytes 0x80 and up pass, so raw UTF-8 in a path is accepted; space, control bytes and DEL are
    // refused.
    return u > 0x20 && u != 0x7f; // visible ASCII and UTF-8 bytes of lenient clients
}

bool hasControlChars(QByteArrayView s)
{
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        // Tab is the only control byte allowed inside a header value.
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return true;
    }
    return false;
}

QByteArrayView trimmed(QByteArrayView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.sliced(b, e - b);
}

// Position of the next '\n' at or after `from`, or -1.
qsizetype lineEnd(const QByteArray &buf, qsizetype from, qsizetype limit)
{
    // limit keeps the search within the head size, so a line that would cross it is reported as
    // not found yet.
    const qsizetype end = qMin(buf.size(), limit);
    for (qsizetype i = from; i < end; ++i)
        if (buf[i] == '\n')
            return i;
    return -1;
}

QByteArrayView lineAt(const QByteArray &buf, qsizetype start, qsizetype nl)
{
    qsizetype e = nl;
    // Drops one trailing CR, so both CRLF and bare LF endings are accepted.
    if (e > start && buf[e - 1] == '\r')
        --e;
    return QByteArrayView(buf).sliced(start, e - start);
}

bool parseRequestLine(QByteArrayView line, HttpRequest &req)
{
    // Requires exactly two single spaces: "GET /a HTTP/1.1" splits at 3 and 6, while a double
    // space or a third space is refused.
    const qsizetype s1 = line.indexOf(' ');
    if (s1 <= 0)
        return false;
    const qsizetype s2 = line.indexOf(' ', s1 + 1);
    if (s2 <= s1 + 1 || line.indexOf(' ', s2 + 1) >= 0)
        return false;
    const QByteArrayView method = line.first(s1);
    const QByteArrayView target = line.sliced(s1 + 1, s2 - s1 - 1);
    const QByteArrayView version = line.sliced(s2 + 1);
    if (!isToken(method) || method.size() > 32)
        return false;
    for (char c : target)
        if (!isTargetChar(c))
            return false;
    // Accepts origin form ("/..."), "*" and absolute http(s) URLs as targets.
    if (!(target.startsWith('/') || target == "*" || target.startsWith("http://") || target.startsWith("https://")))
        return false;
    if (version != "HTTP/1.0" && version != "HTTP/1.1")
        return false;
    req.method = method.toByteArray();
    req.target = target.toByteArray();
    req.version = version.toByteArray();
    return true;
}

std::optional<qint64> parseLength(QByteArrayView v)
{
    // At most 18 digits keeps n*10 + digit inside qint64; signs, spaces and commas are refused, so
    // "5, 5" in one header is Bad.
    if (v.isEmpty() || v.size() > 18)
        return std::nullopt;
    qint64 n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

} // namespace

// Returns the first match ignoring case; an absent header and an empty one both give an empty
// array.
QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const HttpHeader &h : headers)
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    return {};
}

QList<QByteArray> HttpRequest::headerValues(const QByteArray &name) const
{
    QList<QByteArray> out;
    for (const HttpHeader &h : headers)
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            out << h.value;
    return out;
}

bool HttpRequest::keepAlive() const
{
    bool close = false, keep = false;
    for (const QByteArray &v : headerValues("Connection")) {
        for (const QByteArray &part : v.split(',')) {
            const QByteArray t = part.trimmed().toLower();
            // "close" wins over "keep-alive" wherever it appears; e.g. "Connection: Keep-Alive,
            // close" gives false.
            close = close || t == "close";
            keep = keep || t == "keep-alive";
        }
    }
    if (close)
        return false;
    // HTTP/1.1 stays open by default; HTTP/1.0 only with a keep-alive token.
    return version == "HTTP/1.1" || keep;
}

QString RoutePath(const QByteArray &target)
{
    QByteArray t = target;
    if (t.startsWith("http://") || t.startsWith("https://")) {
        const qsizetype slash = t.indexOf('/', t.indexOf("//") + 2);
        t = slash < 0 ? QByteArray() : t.mid(slash);
    }
    const qsizetype cut = [&] {
        qsizetype q = t.indexOf('?'), h = t.indexOf('#');
        if (q < 0)
            return h;
        // The path ends at the first '?' or '#', whichever comes earlier.
        return h < 0 ? q : qMin(q, h);
    }();
    if (cut >= 0)
        t.truncate(cut);
    // Decoding after the cut keeps an encoded %3F inside the path instead of splitting there.
    QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(t));
    qsizetype i = 0;
    // All leading slashes go, so "//api/x" and "/api/x" both give "api/x", and "*" stays "*".
    while (i < path.size() && path[i] == u'/')
        ++i;
    return path.mid(i);
}

QString HttpRequest::routePath() const
{
    return RoutePath(target);
}

QUrlQuery HttpRequest::query() const
{
    // The query is the text after the first '?', up to any '#'; no '?' gives an empty query.
    const qsizetype q = target.indexOf('?');
    if (q < 0)
        return {};
    QByteArray raw = target.mid(q + 1);
    const qsizetype h = raw.indexOf('#');
    if (h >= 0)
        raw.truncate(h);
    return QUrlQuery(QString::fromUtf8(raw));
}

ParseResult ParseHttpPrefix(const QByteArray &buffer, qsizetype maxBody)
{
    ParseResult r;
    qsizetype pos = 0;
    // Stray line breaks between requests are tolerated.
    while (pos < buffer.size() && (buffer[pos] == '\r' || buffer[pos] == '\n'))
        ++pos;
    // More than 64 leading CR/LF bytes is refused rather than skipped forever.
    if (pos > 64) {
        r.status = ParseStatus::Bad;
        return r;
    }
    // The head limit is measured from the first byte after those stray line breaks.
    const qsizetype headLimit = pos + kMaxHeadBytes;

    const qsizetype firstNl = lineEnd(buffer, pos, headLimit);
    if (firstNl < 0) {
        // Refuse early what cannot become a request line.
        const QByteArrayView partial = QByteArrayView(buffer).sliced(pos);
        // Only CR may appear among the control bytes of an unfinished first line; tab or NUL here
        // is Bad before the line is complete.
        for (char c : partial) {
            const auto u = static_cast<unsigned char>(c);
            if ((u < 0x20 && c != '\r') || u == 0x7f) {
                r.status = ParseStatus::Bad;
                return r;
            }
        }
        // Still waiting is fine until the buffer reaches the head limit; then it is TooLarge with
        // headTooLarge set.
        if (buffer.size() >= headLimit) {
            r.status = ParseStatus::TooLarge;
            r.headTooLarge = true;
        }
        return r;
    }
    if (!parseRequestLine(lineAt(buffer, pos, firstNl), r.request)) {
        r.status = ParseStatus::Bad;
        return r;
    }

    qsizetype cur = firstNl + 1;
    bool headEnded = false;
    while (true) {
        const qsizetype nl = lineEnd(buffer, cur, headLimit);
        if (nl < 0)
            break;
        const QByteArrayView line = lineAt(buffer, cur, nl);
        cur = nl + 1;
        if (line.isEmpty()) {
            headEnded = true;
            break;
        }
        // A line starting with space or tab would continue the previous header; such input is
        // refused.
        if (line[0] == ' ' || line[0] == '\t') { // obsolete line folding
            r.status = ParseStatus::Bad;
            return r;
        }
        const qsizetype colon = line.indexOf(':');
        // The name must be a non-empty token right before the colon, so "Host : x" is Bad because
        // of the space.
        if (colon <= 0 || !isToken(line.first(colon))) {
            r.status = ParseStatus::Bad;
            return r;
        }
        const QByteArrayView value = trimmed(line.sliced(colon + 1));
        if (hasControlChars(value)) {
            r.status = ParseStatus::Bad;
            return r;
        }
        // One more header than kMaxHeaderCount makes the head too large, same as exceeding its
        // byte limit.
        if (r.request.headers.size() >= kMaxHeaderCount) {
            r.status = ParseStatus::TooLarge;
            r.headTooLarge = true;
            return r;
        }
        r.request.headers.append(HttpHeader{line.first(colon).toByteArray(), value.toByteArray()});
    }
    // No blank line yet: wait for more bytes unless the head limit is already reached.
    if (!headEnded) {
        if (buffer.size() >= headLimit) {
            r.status = ParseStatus::TooLarge;
            r.headTooLarge = true;
        }
        return r;
    }
    // Set before the body checks, so a caller can see that the head was complete even when the
    // body is still pending or refused.
    r.headComplete = true;

    HttpRequest &req = r.request;
    // HTTP/1.1 needs exactly one Host header; none or two are Bad. HTTP/1.0 needs none.
    if (req.version == "HTTP/1.1" && req.headerValues("Host").size() != 1) {
        r.status = ParseStatus::Bad;
        return r;
    }
    // Any Transfer-Encoding, chunked included, is answered as Unsupported; bodies are read only by
    // Content-Length.
    if (!req.headerValues("Transfer-Encoding").isEmpty()) {
        r.status = ParseStatus::Unsupported;
        return r;
    }
    qint64 length = 0;
    const QList<QByteArray> lengths = req.headerValues("Content-Length");
    for (qsizetype i = 0; i < lengths.size(); ++i) {
        const auto n = parseLength(lengths[i]);
        // Repeated Content-Length headers must all parse and agree: 5 and 5 give 5, 5 and 6 are
        // Bad.
        if (!n || (i > 0 && *n != length)) {
            r.status = ParseStatus::Bad;
            return r;
        }
        length = *n;
    }
    // An oversized body is TooLarge without headTooLarge, which tells it apart from an oversized
    // head.
    if (length > maxBody) {
        r.status = ParseStatus::TooLarge;
        return r;
    }
    // Set before the body length check, so it is known while the body is still missing.
    r.expectsContinue = req.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0;
    // Not enough body yet: status stays unset and consumed stays zero, so the caller keeps the
    // buffer and waits.
    if (buffer.size() - cur < length)
        return r;
    req.body = buffer.mid(cur, length);
    // consumed covers the skipped line breaks, the head and the body; bytes after it belong to the
    // next request.
    r.consumed = cur + length;
    r.status = ParseStatus::Complete;
    return r;
}

std::optional<HttpRequest> ParseHttpRequest(const QByteArray &bytes)
{
    // Uses the default maxBody; any non-Complete result, including a request still waiting for
    // bytes, gives nullopt, and bytes after the request are ignored.
    ParseResult r = ParseHttpPrefix(bytes);
    if (r.status != ParseStatus::Complete)
        return std::nullopt;
    return std::move(r.request);
}

HttpResponse HttpResponse::json(const QByteArray &jsonText, int status)
{
    HttpResponse r;
    r.status = status;
    r.headers.append(HttpHeader{"Content-Type", "application/json;charset=UTF-8"});
    r.body = jsonText;
    return r;
}

HttpResponse HttpResponse::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    HttpResponse r;
    r.status = status;
    r.headers.append(HttpHeader{"Content-Type", contentType});
    r.body = body;
    return r;
}

QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Statuses not listed get the generic phrase "Status".
    default: return "Status";
    }
}

QByteArray SerializeResponse(const HttpResponse &response, const QByteArray &version, bool keepAlive)
{
    QByteArray out;
    out.reserve(response.body.size() + 256);
    // An empty version falls back to HTTP/1.1.
    out += version.isEmpty() ? QByteArray("HTTP/1.1") : version;
    out += ' ';
    out += QByteArray::number(response.status);
    out += ' ';
    out += ReasonPhrase(response.status);
    out += "\r\n";
    for (const HttpHeader &h : response.headers) {
        // Content-Length and Connection set by the caller are dropped and written below from the
        // body size and keepAlive, so they always match what is sent.
        if (h.name.compare("Content-Length", Qt::CaseInsensitive) == 0
            || h.name.compare("Connection", Qt::CaseInsensitive) == 0)
            continue;
        out += h.name + ": " + h.value + "\r\n";
    }
    // E.g. a 404 with a 9-byte body and keepAlive false ends its head with "Content-Length: 9",
    // "Connection: close" and a blank line.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    out += response.body;
    return out;
}

} // namespace sim
