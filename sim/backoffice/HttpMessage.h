#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrlQuery>

#include <optional>

namespace sim {

struct HttpHeader {
    QByteArray name;
    QByteArray value;
    bool operator==(const HttpHeader &) const = default;
};

// One request as it arrived: headers keep their order, their spelling and
// their duplicates, because tests check exactly what a client sent.
struct HttpRequest {
    QByteArray method;
    QByteArray target; // as sent, query included
    QByteArray version; // "HTTP/1.0" or "HTTP/1.1"
    QList<HttpHeader> headers;
    QByteArray body;

    // First value of a header, name compared without regard to case.
    QByteArray header(const QByteArray &name) const;
    QList<QByteArray> headerValues(const QByteArray &name) const;
    // HTTP/1.1 keeps the connection unless told "close"; HTTP/1.0 closes
    // unless told "keep-alive".
    bool keepAlive() const;
    // The percent-decoded path without query and without leading slashes:
    // "//api/sys/login?x" and "/api/sys/login" both give "api/sys/login".
    QString routePath() const;
    QUrlQuery query() const;
};

// The route path of a raw request target (see HttpRequest::routePath).
QString RoutePath(const QByteArray &target);

enum class ParseStatus {
    Incomplete,  // more bytes needed
    Complete,    // one request parsed; `consumed` bytes belong to it
    Bad,         // malformed: answer 400 and close
    TooLarge,    // body or header section beyond the limits: 413 / 431
    Unsupported, // transfer codings: answer 501 and close
};

struct ParseResult {
    ParseStatus status = ParseStatus::Incomplete;
    HttpRequest request;       // filled when Complete
    qsizetype consumed = 0;    // bytes of the buffer that made the request
    bool headComplete = false; // request line and headers are in
    bool expectsContinue = false;
    bool headTooLarge = false;
};

constexpr qsizetype kMaxBodyBytes = 16 * 1024 * 1024;
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr int kMaxHeaderCount = 256;

// Parses the request at the start of `buffer`. Pure and total: any input
// gives a status, never a crash, so a fuzzer may call it directly.
ParseResult ParseHttpPrefix(const QByteArray &buffer, qsizetype maxBody = kMaxBodyBytes);

// One whole request, or nothing when the bytes are not exactly one valid
// request (bytes after it are ignored).
std::optional<HttpRequest> ParseHttpRequest(const QByteArray &bytes);

struct HttpResponse {
    int status = 200;
    QList<HttpHeader> headers; // Content-Length and Connection are added on sending
    QByteArray body;
    int delayMs = 0;           // hold the answer back this long
    bool dropConnection = false; // close without any answer

    static HttpResponse json(const QByteArray &jsonText, int status = 200);
    static HttpResponse text(int status, const QByteArray &body,
                             const QByteArray &contentType = "text/plain; charset=utf-8");
};

QByteArray ReasonPhrase(int status);
QByteArray SerializeResponse(const HttpResponse &response, const QByteArray &version, bool keepAlive);

} // namespace sim
