/*
 * An HTTP POST client on libcurl for the platform and the local weight service. post checks its
 * inputs, logs in when a token is needed and has expired, builds a Request and runs perform
 * between two event pumps. It always returns JSON text: the platform's own body when that is a
 * JSON object, otherwise an envelope built here with code, message and status. perform runs a
 * multi-handle loop with its own read time-out and an optional size limit. MaskSecrets keeps
 * passwords and tokens out of log lines, and ReadCode and ReadOutcome turn answer text into an
 * Outcome. The token and its expiry are state of the one backend() object that every caller
 * shares.
 */
#include "backend/BackendClient.h"
#include "backend/HttpPost.h"

#include "core/Clock.h"
#include "core/Download.h"
#include "core/JsonValues.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QSet>
#include <QUrl>

#include <curl/curl.h>
#include <climits>
#include <mutex>

namespace st {

using nlohmann::json;

// The final return is reached only for a value outside the enumerators, for example an integer
// cast to the enum.
int ProfileTimeoutMs(TransportProfile profile)
{
    switch (profile) {
    case TransportProfile::Standard:
        return 15000;
    case TransportProfile::Quick:
        return 8000;
    case TransportProfile::Long:
        return 30000;
    case TransportProfile::LocalService:
        return 1500;
    }
    return 15000;
}

namespace {

const char *const kUserAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                               "Chrome/68.0.3440.106 Safari/537.36";
const char *const kAccept = "application/json, text/html, */*";

// Compact output; invalid UTF-8 is replaced instead of throwing.
QString dump(const json &j) { return QString::fromStdString(j.dump(-1, ' ', false, json::error_handler_t::replace)); }

// Example: envelope(-1, "x", "") dumps as {"_COMMON_CODE_":"","code":-1,"msg":"x"}, because the
// default json object keeps its keys sorted. The local service passes "message" as the key.
json envelope(int code, const QString &msg, const QString &status, const char *messageKey = "msg")
{
    json e = json::object();
    e["code"] = code;
    e[messageKey] = msg.toStdString();
    e["_COMMON_CODE_"] = status.toStdString();
    return e;
}

// The once-per-exchange pump of the event queue.
void pumpEvents()
{
    // Does nothing when no application object exists.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

struct Exchange {
    long status = 0;      // HTTP status, 0 when no answer arrived
    QByteArray body;
    QString error;        // transport error, empty when an answer arrived
};

// Both callbacks receive this through their user pointer. Data or progress restarts idle, and
// onData sets tooLarge when the limit would be passed.
struct ReadState {
    QByteArray *body;
    QElapsedTimer idle;
    qint64 lastBytes = 0;
    int readTimeoutMs;
    qsizetype maxBody = 0; // 0: no bound
    bool tooLarge = false;
};

// Example: with the 256 KiB limit (262144 bytes), a body of 256000 bytes and an 8192-byte chunk
// make 264192, which is over, so the chunk is not appended. Returning a count other than size*n
// makes libcurl end the transfer with CURLE_WRITE_ERROR.
size_t onData(char *data, size_t size, size_t n, void *user)
{
    auto *s = static_cast<ReadState *>(user);
    if (s->maxBody > 0 && s->body->size() + qsizetype(size * n) > s->maxBody) {
        s->tooLarge = true;
        return 0; // ends the transfer
    }
    s->body->append(data, qsizetype(size * n));
    s->idle.restart();
    return size * n;
}

// Bytes moving either way count as activity for the read time-out.
int onProgress(void *user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    // The two directions are compared as one total, so bytes moving either way count as activity.
    // Returning 0 means this callback never aborts the transfer.
    auto *s = static_cast<ReadState *>(user);
    const qint64 moved = qint64(dlnow + ulnow);
    if (moved != s->lastBytes) {
        s->lastBytes = moved;
        s->idle.restart();
    }
    return 0;
}

// The connection counts as up once libcurl reports a peer port or a connect time; before that the
// idle clock is not checked.
bool connectionUp(CURL *h)
{
    long port = 0;
    curl_off_t connectUs = 0;
    curl_easy_getinfo(h, CURLINFO_PRIMARY_PORT, &port);
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectUs);
    return port > 0 || connectUs > 0;
}

// Runs one transfer, ending it when the peer has been silent for the read
// time-out after the connection stood. libcurl's own idle checks come about
// once a second; this loop looks every 20 ms.
CURLcode runTransfer(CURL *h, ReadState &state, bool &timedOut)
{
    // Without a multi handle the transfer falls back to a blocking perform, where only libcurl's
    // own time-outs apply and timedOut stays false.
    timedOut = false;
    CURLM *m = curl_multi_init();
    if (!m)
        return curl_easy_perform(h);
    curl_multi_add_handle(m, h);
    CURLcode result = CURLE_OK;
    bool connected = false;
    int running = 1;
    for (;;) {
        // A multi-handle failure is reported as CURLE_RECV_ERROR.
        if (curl_multi_perform(m, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (!running)
            break;
        // Until the connection stands, only CURLOPT_CONNECTTIMEOUT_MS limits the wait. Afterwards,
        // with the Standard 15000 ms for example, 15 s without a byte moving ends the transfer.
        if (!connected) {
            if (connectionUp(h)) {
                connected = true;
                state.idle.restart();
            }
        } else if (state.idle.elapsed() > state.readTimeoutMs) {
            timedOut = true;
            break;
        }
        // Waits at most 20 ms, and returns earlier on socket activity.
        curl_multi_poll(m, nullptr, 0, 20, nullptr);
    }
    // After a read time-out the finished-transfer messages are not read, and the result becomes
    // CURLE_OPERATION_TIMEDOUT.
    if (!timedOut) {
        int queued = 0;
        while (CURLMsg *msg = curl_multi_info_read(m, &queued))
            if (msg->msg == CURLMSG_DONE)
                result = msg->data.result;
    }
    curl_multi_remove_handle(m, h);
    curl_multi_cleanup(m);
    return timedOut ? CURLE_OPERATION_TIMEDOUT : result;
}

// A null tls means default TlsOptions; a maxBody of 0 means no size limit.
struct Request {
    QString url;
    QByteArray body;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;
    int timeoutMs = 15000;
    bool keepAlive = true;
    bool httpOnly = false;
    const TlsOptions *tls = nullptr;
    qsizetype maxBody = 0; // answers beyond it are dropped; 0: no bound
};

// The weight service answers a few hundred bytes; anything near this is a
// fault that must not cost the window seconds of reading and parsing.
constexpr qsizetype kLocalServiceMaxAnswer = 256 * 1024;

Exchange perform(const Request &r)
{
    static std::once_flag once;
    // call_once runs curl's global setup a single time, even when several threads post at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Exchange ex;
    CURL *h = curl_easy_init();
    if (!h) {
        ex.error = QStringLiteral("HTTP client unavailable");
        return ex;
    }
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = EncodeRequestUrl(r.url).toUtf8();
    // Aggregate order: body, idle clock, lastBytes, read time-out, size limit.
    ReadState state{&ex.body, {}, 0, r.timeoutMs, r.maxBody};
    state.idle.start();

    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, ("Content-Type: " + r.contentType).constData());
    headers = curl_slist_append(headers, QByteArray("Accept: ").append(kAccept).constData());
    headers = curl_slist_append(headers, r.keepAlive ? "Connection: keep-alive" : "Connection: close");
    // In libcurl, a header given with no value removes it, so no Expect: 100-continue is sent.
    headers = curl_slist_append(headers, "Expect:");
    // Because an empty value is skipped, an empty token sends no token header at all.
    for (const auto &[name, value] : r.headers)
        if (!value.isEmpty()) // a header without a value is not sent at all
            headers = curl_slist_append(headers, (name + ": " + value).constData());

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.body.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, long(r.body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(r.timeoutMs));
    // Connect and read each have the profile's time; the whole exchange both.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(2 * r.timeoutMs));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
    // Redirects are not followed: a 3xx comes back as its status with no JSON.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Every exchange opens a new connection.
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, r.httpOnly ? "http" : "http,https");
#else
    curl_easy_setopt(h, CURLOPT_PROTOCOLS, long(r.httpOnly ? CURLPROTO_HTTP : CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    ApplyTlsOptions(h, r.tls ? *r.tls : TlsOptions());

    bool readTimedOut = false;
    const CURLcode rc = runTransfer(h, state, readTimedOut);
    // The status is read even after a failure and stays 0 when no answer came.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &ex.status);
    // The checks run in order: a read time-out beats an oversized answer, which beats any other
    // curl error.
    if (readTimedOut) {
        ex.status = 0; // no complete answer arrived
        ex.error = QStringLiteral("Read timed out");
        ex.body.clear();
    } else if (state.tooLarge) {
        ex.error = QStringLiteral("应答超过%1字节").arg(r.maxBody);
        ex.body.clear();
    } else if (rc != CURLE_OK) {
        // libcurl's own error text is preferred when it filled the buffer.
        ex.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc));
        // An answer cut short is no answer.
        if (ex.status == 0 || rc != CURLE_WRITE_ERROR)
            ex.body.clear();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    return ex;
}

QString originOf(const QString &url)
{
    const QUrl u(url.trimmed());
    if (!u.isValid() || u.host().isEmpty())
        return {};
    const int defaultPort = u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    return u.scheme().toLower() + QStringLiteral("://") + u.host().toLower() + QLatin1Char(':')
           + QString::number(u.port(defaultPort));
}

json parseObject(const QByteArray &body)
{
    // Parsing never throws. Invalid text, or any value that is not an object, becomes a null json.
    json j = json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    return j.is_object() ? j : json();
}

const QSet<QString> &secretKeys()
{
    // The keys are written in lower case because they are compared against lower-cased keys.
    static const QSet<QString> keys = {QStringLiteral("password"),       QStringLiteral("reprintpassword"),
                                       QStringLiteral("token"),          QStringLiteral("devicepassword"),
                                       QStringLiteral("loginpassword"),  QStringLiteral("loginpwd"),
                                       QStringLiteral("pwd")};
    return keys;
}

// Walks objects and arrays recursively. A secret value that is not null and not an empty string is
// replaced whole by "***", even when it is an object. Null and empty values are kept, and every
// other value is searched further.
void maskJson(json &j)
{
    if (j.is_object()) {
        // The business password lives in a configuration item's values.
        const bool businessItem = j.contains("configNo") && j["configNo"].is_string()
                                  && QString::fromStdString(j["configNo"].get<std::string>())
                                             .compare(QLatin1String("businessPWD"), Qt::CaseInsensitive)
                                         == 0;
        for (auto it = j.begin(); it != j.end(); ++it) {
            const QString key = QString::fromStdString(it.key()).toLower();
            const bool secret = secretKeys().contains(key)
                                || (businessItem && key.startsWith(QLatin1String("configvalue")));
            if (secret && !it.value().is_null() && !(it.value().is_string() && it.value().get<std::string>().empty()))
                it.value() = "***";
            else
                maskJson(it.value());
        }
    } else if (j.is_array()) {
        for (auto &e : j)
            maskJson(e);
    }
}

} // namespace

// Example: {"user":"a","pwd":"x"} becomes {"pwd":"***","user":"a"}, compact and with sorted keys.
// Text that is not JSON, such as the cut-off {"pwd":"x", goes through the pattern below and
// becomes {"pwd":"***",.
QString MaskSecrets(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    json j = json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (j.is_object() || j.is_array()) {
        maskJson(j);
        return dump(j);
    }
    // Not JSON: mask "key":"value" pairs that look like secrets all the same.
    static const QRegularExpression re(
        QStringLiteral("(\"(?:password|reprintPassword|token|devicePassword|loginPassword|loginPwd|pwd)\"\\s*:\\s*)"
                       "(\"[^\"]*\"|[^,}\\s]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(re, QStringLiteral("\\1\"***\""));
    return out;
}

// Accepts an integer, a float with an integral value in int's range, or a string holding an
// integer with optional surrounding spaces. So 0, 0.0 and " 0 " all give 0, while 1.5, "abc", true
// or a missing code give nullopt.
std::optional<int> ReadCode(const json &answer)
{
    if (!answer.is_object())
        return std::nullopt;
    const auto it = answer.find("code");
    if (it == answer.end())
        return std::nullopt;
    if (it->is_number_integer() || it->is_number_unsigned()) {
        const auto v = it->get<long long>();
        if (v >= INT_MIN && v <= INT_MAX)
            return int(v);
        return std::nullopt;
    }
    if (it->is_number_float()) {
        // Compared before converting: a double outside int's range has no
        // int value (1e20 or -1e300 would be undefined behaviour).
        const double d = it->get<double>();
        // The negated comparison also turns away NaN, for which both comparisons are false.
        if (!(d >= double(INT_MIN) && d <= double(INT_MAX)))
            return std::nullopt;
        const int v = int(d);
        if (double(v) == d)
            return v;
        return std::nullopt;
    }
    if (it->is_string()) {
        bool ok = false;
        const int v = QString::fromStdString(it->get<std::string>()).trimmed().toInt(&ok);
        if (ok)
            return v;
    }
    return std::nullopt;
}

const json &Outcome::data() const
{
    // A static null is returned for a missing data field, so the reference stays valid after the
    // Outcome is gone.
    static const json none;
    if (!answer.is_object())
        return none;
    const auto it = answer.find("data");
    return it == answer.end() ? none : *it;
}

Outcome ReadOutcome(const QString &title, const QString &resultText, bool logSuccess)
{
    // The three log titles are made by appending fixed suffixes to title.
    return ReadOutcome(OutcomeTitles{title + QStringLiteral("接口失败"), title + QStringLiteral("接口报错"),
                                     title + QStringLiteral("接口成功")},
                       resultText, logSuccess);
}

// There are four outcomes. Text that is not an object gives a null answer and ok false. A code
// that is not an integer gives code -1. A non-zero code logs a failure with the secrets masked.
// Zero sets ok. Only the success log depends on logSuccess.
Outcome ReadOutcome(const OutcomeTitles &titles, const QString &resultText, bool logSuccess)
{
    Outcome o;
    const QByteArray utf8 = resultText.toUtf8();
    o.answer = json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (!o.answer.is_object()) {
        o.answer = json();
        o.message = QStringLiteral("应答不是JSON对象");
        Log::LogError(titles.error + o.message);
        return o;
    }
    const auto code = ReadCode(o.answer);
    o.code = code.value_or(-1);
    o.message = GetJsonText(o.answer, QStringLiteral("msg"), QString()).trimmed();
    if (!code) {
        o.message = QStringLiteral("应答code不是整数 ") + o.message;
        Log::LogError(titles.error + MaskSecrets(resultText));
        return o;
    }
    if (*code != 0) {
        Log::LogFail(titles.failed + MaskSecrets(resultText));
        return o;
    }
    o.ok = true;
    if (logSuccess)
        Log::LogSuccess(titles.succeeded + MaskSecrets(resultText));
    return o;
}

BackendClient::BackendClient() = default;

// Hands the current password and token to Log under fixed names; it is called wherever either may
// have changed: every post, a stored login and SetSession.
void BackendClient::noteSecrets() const
{
    Log::setSecret(QStringLiteral("backOffice.password"), loginPwd);
    Log::setSecret(QStringLiteral("backOffice.token"), token);
}

BackendClient &backend()
{
    // A function-local static: it is built on the first call, and every caller shares the same
    // session and token.
    static BackendClient client;
    return client;
}

QString BackendClient::JoinUrl(const QString &pathIn) const
{
    const QString path = pathIn.trimmed();
    if (path.contains(QLatin1String("http:")) || path.contains(QLatin1String("https:")))
        return path;
    if (!path.startsWith(QLatin1Char('/')) && !platformUrl.endsWith(QLatin1Char('/')))
        return platformUrl + QLatin1Char('/') + path;
    return platformUrl + path;
}

QString BackendClient::PostJson(const QString &path, const QString &body, bool withToken, bool quick)
{
    return post(path, body, withToken, quick ? TransportProfile::Quick : TransportProfile::Standard);
}

QString BackendClient::PostJsonLong(const QString &path, const QString &body, bool withToken)
{
    return post(path, body, withToken, TransportProfile::Long);
}

QString BackendClient::post(const QString &path, const QString &body, bool withToken, TransportProfile profile)
{
    // Empty input gets an envelope with code -1 and no network traffic.
    if (path.trimmed().isEmpty())
        return dump(envelope(-1, QStringLiteral("post请求地址 url不能为空"), QString()));
    if (body.trimmed().isEmpty())
        return dump(envelope(-1, QStringLiteral("请求参数为json字符串"), QString()));

    noteSecrets();
    const QString url = JoinUrl(path);
    const QDateTime now = st::clock().now();
    const bool tokenValid = !token.isEmpty() && tokenExpiry.isValid() && now <= tokenExpiry;
    // Login posts with withToken false, so it never comes back here. A failed login returns code 1
    // with the login's message.
    if (withToken && !tokenValid) {
        if (!Login(platformUrl, loginUser, loginTissueId, true, loginPwd))
            return dump(envelope(1, loginMessage, QString()));
    }

    Request r;
    r.url = url;
    r.body = body.toUtf8();
    r.contentType = "application/json; charset=UTF-8";
    r.timeoutMs = ProfileTimeoutMs(profile);
    r.tls = &tls;
    // The token goes to the platform's own origin only, never to a whole
    // URL of somewhere else that arrived as a path.
    const bool sameOrigin = !originOf(url).isEmpty() && originOf(url) == originOf(platformUrl);
    // Checked again after a possible login, so a fresh token is sent. A still-valid token also
    // goes with requests that did not ask for one, provided they go to the same origin.
    const bool tokenNowValid = !token.isEmpty() && tokenExpiry.isValid() && st::clock().now() <= tokenExpiry;
    if (sameOrigin && (withToken || tokenNowValid))
        r.headers.append(qMakePair(QByteArray("token"), token.toUtf8()));
    if (withToken) {
        r.headers.append(qMakePair(QByteArray("Sec-Fetch-Dest"), QByteArray("empty")));
        r.headers.append(qMakePair(QByteArray("Sec-Fetch-Mode"), QByteArray("cors")));
        r.headers.append(qMakePair(QByteArray("Sec-Fetch-Site"), QByteArray("same-origin")));
    }

    // perform blocks, so the queue is pumped once before and once after the exchange.
    pumpEvents();
    ++requestsSent;
    const Exchange ex = perform(r);
    pumpEvents();

    // Only a 200 answer that arrived without a transport error is parsed.
    const json answer = ex.error.isEmpty() && ex.status == 200 ? parseObject(ex.body) : json();
    if (answer.is_object()) {
        const QString codeText = GetJsonText(answer, QStringLiteral("code"), QString());
        // The body is returned unchanged even when its code is not "0". A 403 or 30 on a token
        // request moves the expiry 60 s into the past, so the next token request logs in again.
        if (codeText != QLatin1String("0")) {
            const json e = envelope(-1, GetJsonText(answer, QStringLiteral("msg"), QString()), QStringLiteral("200"));
            Log::LogError(MaskSecrets(body) + QStringLiteral(" ") + dump(e));
            if (withToken && (codeText == QLatin1String("403") || codeText == QLatin1String("30")))
                tokenExpiry = st::clock().now().addSecs(-60);
        }
        return QString::fromUtf8(ex.body);
    }

    // With no answer the status is "-1". A 500, a 401 on a token request (which also expires the
    // token) and a 404 are replaced by fixed messages whose code equals the status.
    const QString status = ex.status > 0 ? QString::number(ex.status) : QStringLiteral("-1");
    QString reason = ex.error;
    if (reason.isEmpty())
        reason = ex.status == 200 ? QStringLiteral("应答不是JSON对象") : QStringLiteral("HTTP ") + status;
    json e = envelope(-1, reason, status);
    if (ex.status == 500) {
        e = envelope(500, QStringLiteral("服务错误！请稍等后，再测试！"), QStringLiteral("500"));
    } else if (ex.status == 401 && withToken) {
        e = envelope(401, QStringLiteral("未能连接主服务器,查看网络连接！"), QStringLiteral("401"));
        tokenExpiry = st::clock().now().addSecs(-60);
    } else if (ex.status == 404) {
        e = envelope(404, QStringLiteral("未能连接主服务器,查看网络连接！"), QStringLiteral("404"));
    }
    pumpEvents();
    return dump(e);
}

// The local service gets an empty body, plain http only, Connection: close, 1.5 s and a 256 KiB
// limit. A JSON answer is returned re-dumped rather than raw, and an unreadable or non-zero code
// is logged. The envelopes here use the "message" key and code -1, even for 500 and 404.
QString BackendClient::PostLocalService(const QString &urlIn)
{
    const QString url = urlIn.trimmed();
    if (url.isEmpty())
        return dump(envelope(-1, QStringLiteral("post请求地址 url不能为空"), QStringLiteral("200"), "message"));
    Request r;
    r.url = url;
    r.contentType = "application/x-www-form-urlencoded";
    r.timeoutMs = ProfileTimeoutMs(TransportProfile::LocalService);
    r.keepAlive = false;
    r.httpOnly = true;
    r.maxBody = kLocalServiceMaxAnswer;
    pumpEvents();
    const Exchange ex = perform(r);
    pumpEvents();
    const json answer = ex.error.isEmpty() && ex.status == 200 ? parseObject(ex.body) : json();
    if (answer.is_object()) {
        const auto code = ReadCode(answer);
        if (!code || *code != 0)
            Log::LogCategory(QString::fromUtf8(ex.body), QStringLiteral("kavoComm"));
        return dump(answer);
    }
    const QString status = ex.status > 0 ? QString::number(ex.status) : QStringLiteral("-1");
    QString reason = ex.error.isEmpty() ? QStringLiteral("HTTP ") + status : ex.error;
    json e = envelope(-1, reason, status, "message");
    if (ex.status == 500)
        e = envelope(-1, QStringLiteral("打印服务错误！请稍等后，再测试！"), QStringLiteral("500"), "message");
    else if (ex.status == 404)
        e = envelope(-1, QStringLiteral("未能连接打印服务,查看网络连接！或轮询com口 "), QStringLiteral("404"), "message");
    Log::LogCategory(dump(e), QStringLiteral("kavoComm"));
    pumpEvents();
    return dump(e);
}

namespace {
QString withSlash(const QString &url) { return url.endsWith(QLatin1Char('/')) ? url : url + QLatin1Char('/'); }
} // namespace

// With store false this is only a probe: the session stays untouched and ReadOutcome logs the
// success. The password is registered as a secret before it is sent, and the request uses the
// Quick profile without a token.
bool BackendClient::Login(const QString &urlIn, const QString &userIn, const QString &tissueIdIn, bool store,
                          const QString &pwdIn)
{
    const QString url = urlIn.trimmed(), user = userIn.trimmed(), tissueId = tissueIdIn.trimmed(),
                  pwd = pwdIn.trimmed();
    if (url.isEmpty() || user.isEmpty())
        return false;
    // A password being tried is as secret as the session's own.
    Log::setSecret(QStringLiteral("backOffice.loginAttempt"), pwd);
    json body = json::object();
    body["username"] = user.toStdString();
    body["password"] = pwd.toStdString();
    bool isNumber = false;
    const qlonglong tissue = tissueId.toLongLong(&isNumber);
    // The organisation id is sent only when it is a positive integer: "12" goes, "0" or "abc" do
    // not.
    if (isNumber && tissue > 0)
        body["loginTissueId"] = tissueId.toStdString();
    const QString result = PostJson(withSlash(url) + QStringLiteral("api/sys/login"), dump(body), false, true);
    const Outcome o = ReadOutcome(QStringLiteral("登录"), result, !store);
    if (!o.answer.is_object()) {
        if (store)
            loginMessage = QStringLiteral("登录失败！") + o.message;
        return false;
    }
    if (!o.ok) {
        if (store)
            loginMessage = QStringLiteral("登录失败！") + o.message;
        return false;
    }
    if (!store)
        return true;
    const json &data = o.data();
    // A missing user object reads as an empty object, so its fields come out empty.
    const json user0 = data.is_object() && data.contains("user") && data["user"].is_object() ? data["user"] : json::object();
    const QString newToken = data.is_object() ? GetJsonText(data, QStringLiteral("token"), QString()).trimmed() : QString();
    if (newToken.isEmpty()) {
        loginMessage = QStringLiteral("登录失败！") + QStringLiteral("应答中没有token");
        Log::LogError(QStringLiteral("登录接口报错") + loginMessage);
        return false;
    }
    nickName = GetJsonText(user0, QStringLiteral("nickName"), QString());
    loginTissueId = GetJsonText(user0, QStringLiteral("loginTissueId"), QString());
    loginTissueName = GetJsonText(user0, QStringLiteral("loginTissueName"), QString());
    token = newToken;
    noteSecrets();
    loginMessage = QStringLiteral("登录成功");
    // The token is taken to last 2 h by the local clock; the rejections handled in post shorten
    // that.
    tokenExpiry = st::clock().now().addSecs(2 * 3600);
    Log::LogSuccess(QStringLiteral("登录成功 token失效时间") + tokenExpiry.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    return true;
}

// Every call drops the token and its expiry. An empty URL or user returns false without a login,
// and loginNow false returns true without contacting anyone.
bool BackendClient::SetSession(const QString &url, const QString &user, const QString &tissueId, bool loginNow,
                               const QString &pwd)
{
    platformUrl = url.trimmed();
    loginUser = user.trimmed();
    loginTissueId = tissueId.trimmed();
    loginPwd = pwd.trimmed();
    token.clear();
    loginMessage.clear();
    nickName.clear();
    tokenExpiry = QDateTime();
    noteSecrets();
    if (platformUrl.isEmpty() || loginUser.isEmpty())
        return false;
    if (!loginNow)
        return true;
    return Login(platformUrl, loginUser, loginTissueId, true, loginPwd);
}

QString BackendClient::GetUserTissueList(const QString &url, const QString &user)
{
    json body = json::object();
    body["username"] = user.trimmed().toStdString();
    const QString result =
        PostJson(withSlash(url.trimmed()) + QStringLiteral("api/sys/getUserTissueList"), dump(body), false);
    const Outcome o = ReadOutcome(QStringLiteral("可登录组织"), result, true);
    // The raw answer is returned only when its code is 0; any failure gives an empty string.
    return o.ok ? result : QString();
}

// Any failure falls back to the local clock's time in the same format, and so does an empty time
// from the platform.
QString BackendClient::GetPrintTime()
{
    const QString local = st::clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString result = PostJson(QStringLiteral("api/sys/printTime"), QStringLiteral("{}"), false);
    const QByteArray utf8 = result.toUtf8();
    const json answer = json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    const auto code = ReadCode(answer);
    if (!answer.is_object() || !code) {
        Log::LogError(QStringLiteral("本地时间") + local + QStringLiteral("打印时间接口报错") + MaskSecrets(result));
        return local;
    }
    if (*code != 0) {
        Log::LogFail(QStringLiteral("本地时间") + local + QStringLiteral("打印时间接口失败") + MaskSecrets(result));
        return local;
    }
    const QString time = GetJsonText(answer, QStringLiteral("data"), QString()).trimmed();
    Log::LogSuccess(QStringLiteral("打印时间接口成功") + result);
    // An empty time would print an empty line on the ticket.
    return time.isEmpty() ? local : time;
}

// An empty image gives an empty result without a request. The upload uses the Long profile with a
// token, and the result is the string at data.data, or empty on any failure.
QString BackendClient::UploadImage64(const QString &imageBase64, const QString &imageName)
{
    if (imageBase64.trimmed().isEmpty())
        return {};
    json body = json::object();
    body["code"] = imageBase64.toStdString();
    if (!imageName.isEmpty())
        body["imageName"] = imageName.toStdString();
    Log::LogCategory(QStringLiteral("上传图片base64接口请求") + imageName, QStringLiteral("kavoImageUpload64Img"));
    Log::LogCategory(QStringLiteral("上传图片base64接口请求"), QStringLiteral("kavoImageUpload"));
    const QString result = PostJsonLong(QStringLiteral("api/sys/file/upload64Img"), dump(body), true);
    const QByteArray utf8 = result.toUtf8();
    const json answer = json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    const auto code = ReadCode(answer);
    if (!answer.is_object() || !code) {
        Log::LogCategory(QStringLiteral("上传图片base64接口报错") + result + QStringLiteral("【应答不可读】"),
                         QStringLiteral("kavoImageUpload"));
        return {};
    }
    if (*code != 0) {
        Log::LogCategory(QStringLiteral("上传图片base64接口失败") + result, QStringLiteral("kavoImageUpload"));
        return {};
    }
    const json &data = answer.contains("data") ? answer["data"] : json();
    if (!data.is_object()) {
        Log::LogCategory(QStringLiteral("上传图片base64接口报错") + result + QStringLiteral("【data不是对象】"),
                         QStringLiteral("kavoImageUpload"));
        return {};
    }
    Log::LogCategory(QStringLiteral("上传图片base64接口成功") + result, QStringLiteral("kavoImageUpload"));
    return GetJsonText(data, QStringLiteral("data"), QString());
}

// Copies the caller's fields straight into a Request. The tls pointer refers to the caller's
// options and is used only during this call. There is no event pump and no size limit, and https
// stays allowed.
HttpPostResult PerformHttpPost(const HttpPostRequest &in)
{
    Request r;
    r.url = in.url;
    r.body = in.body;
    r.contentType = in.contentType;
    r.headers = in.headers;
    r.timeoutMs = in.timeoutMs;
    r.keepAlive = in.keepAlive;
    r.tls = &in.tls;
    const Exchange ex = perform(r);
    return HttpPostResult{ex.status, ex.body, ex.error};
}

} // namespace st
