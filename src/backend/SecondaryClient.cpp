/*
 * Keeps login sessions with two secondary services. Each service has a fixed SecondaryProfile and
 * one function-local static SecondaryClient. Post wraps every request: it answers an empty path or
 * body with its own envelope, logs in first when a token is needed and has expired, adds the
 * Client and Token headers only for the session's own origin, and turns HTTP failures into the
 * same envelope of code, msg and _COMMON_CODE_. Login reads the token and client id from the
 * profile's answer layout and sets the expiry from tokenLifetime. ResetSecondarySessions sets each
 * client's URL and credentials from the station settings, and ConfigureSecondarySessions can then
 * replace them from the remote configuration; SetSession, which both call, clears the token, so
 * the next Post that needs a token logs in again.
 */
#include "backend/SecondaryClient.h"

#include "backend/BackendClient.h"
#include "backend/HttpPost.h"
#include "backend/MeterConfig.h"
#include "core/Address.h"
#include "core/Clock.h"
#include "core/JsonValues.h"
#include "core/Log.h"
#include "core/StationSettings.h"

#include <QCoreApplication>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace st {

using nlohmann::json;

namespace {

// Compact output; invalid UTF-8 is replaced instead of throwing.
QString dump(const json &j) { return QString::fromStdString(j.dump(-1, ' ', false, json::error_handler_t::replace)); }

// The answer for every failure Post finds itself: code starts at -1, and _COMMON_CODE_ later
// carries the HTTP status or a fixed refusal code.
json envelope()
{
    json e = json::object();
    e["code"] = -1;
    e["msg"] = "";
    e["_COMMON_CODE_"] = "";
    return e;
}

json parseObject(const QByteArray &body)
{
    // The parse does not throw; anything but an object, invalid text included, becomes null, so
    // callers only need to test is_object.
    json j = json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    return j.is_object() ? j : json();
}

void pumpEvents()
{
    // Lets queued Qt events run around the blocking post; this is skipped when no application
    // object exists.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

QString withSlash(const QString &url) { return url.endsWith(QLatin1Char('/')) ? url : url + QLatin1Char('/'); }

QString originOf(const QString &url)
{
    const QUrl u(url.trimmed());
    if (!u.isValid() || u.host().isEmpty())
        return {};
    const int defaultPort = u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    return u.scheme().toLower() + QStringLiteral("://") + u.host().toLower() + QLatin1Char(':')
           + QString::number(u.port(defaultPort));
}

// A member that must be there: an object, or a text (numbers read as text).
const json &requireObject(const json &parent, const QString &path, const char *name)
{
    // Throws with the dotted path in the text, and Login logs that text as the reason.
    const auto it = parent.find(name);
    if (it == parent.end() || !it->is_object())
        throw std::runtime_error(QStringLiteral("应答中没有对象%1").arg(path).toStdString());
    return *it;
}

QString requireText(const json &parent, const QString &path, const QString &name)
{
    const auto it = parent.find(name.toStdString());
    // Null, object and array fail; a number or boolean is dumped to text, so a token 12345 becomes
    // "12345".
    if (it == parent.end() || it->is_null() || it->is_object() || it->is_array())
        throw std::runtime_error(QStringLiteral("应答中没有%1").arg(path).toStdString());
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

SecondaryProfile makeInternalTransfer()
{
    // The first service nests the session under result and carries a Client id next to the Token,
    // so Post sends both header pairs for it.
    SecondaryProfile p;
    p.secretName = QStringLiteral("internalTransfer");
    p.defaultUrl = QStringLiteral("http://127.0.0.1:22520/");
    p.loginPath = QStringLiteral("sso/login");
    p.userMember = QStringLiteral("userNo");
    p.answerRoot = QStringLiteral("result");
    p.userNameMember = QStringLiteral("userName");
    p.clientMember = QStringLiteral("Client");
    p.tokenMember = QStringLiteral("Token");
    p.expiringCode = QStringLiteral("2");
    p.refusedStream = QStringLiteral("InternalTransfer");
    p.failedStream = QStringLiteral("InternalTransfer");
    p.logPrefix = QStringLiteral("内部转运 ");
    p.logsExchangeDetail = true;
    p.logsLoginAnswer = true;
    p.userSettingKey = keys::InternalTransferLoginUser;
    p.pwdSettingKey = keys::InternalTransferLoginPwd;
    return p;
}

SecondaryProfile makePortel()
{
    // The second service nests the session under data and has no client member, so Post sends only
    // the token headers and Login reads no client id.
    SecondaryProfile p;
    p.secretName = QStringLiteral("portel2");
    p.defaultUrl = QStringLiteral("http://127.0.0.1:22550/");
    p.loginPath = QStringLiteral("api/sys/login");
    p.userMember = QStringLiteral("username");
    p.answerRoot = QStringLiteral("data");
    p.userNameMember = QStringLiteral("nickName");
    p.tokenMember = QStringLiteral("token");
    p.expiringCode = QStringLiteral("30");
    p.refusedStream = QStringLiteral("Portel2");
    p.failedStream = QStringLiteral("portel2");
    p.logPrefix = QStringLiteral("portel2 ");
    p.logsExchangeDetail = false;
    p.logsLoginAnswer = false;
    p.userSettingKey = keys::Portel2LoginUser;
    p.pwdSettingKey = keys::Portel2LoginPwd;
    return p;
}

// The delivered value of a setting, so that the built-in login lives in one place.
QString settingDefault(const QString &key)
{
    // A linear search over the setting definitions; an unknown key gives an empty string.
    for (const SettingDef &d : StationSettingDefs())
        if (d.key == key)
            return d.defaultValue;
    return {};
}

} // namespace

const SecondaryProfile &InternalTransferProfile()
{
    // Built once on first use; its static storage keeps the address fixed for the client's
    // m_profile pointer.
    static const SecondaryProfile p = makeInternalTransfer();
    return p;
}

const SecondaryProfile &PortelProfile()
{
    static const SecondaryProfile p = makePortel();
    return p;
}

// Starts at the profile's default URL with the login that the setting definitions deliver; there
// is no token yet, so the first Post that needs one logs in.
SecondaryClient::SecondaryClient(const SecondaryProfile &profile)
    : serviceUrl(profile.defaultUrl)
    , loginUser(settingDefault(profile.userSettingKey))
    , loginPwd(settingDefault(profile.pwdSettingKey))
    , m_profile(&profile)
{
}

SecondaryClient &InternalTransferClient()
{
    // One client per service for the whole process, shared by every caller.
    static SecondaryClient client(InternalTransferProfile());
    return client;
}

SecondaryClient &PortelClient()
{
    static SecondaryClient client(PortelProfile());
    return client;
}

void SecondaryClient::noteSecrets() const
{
    // Registers password and token as log secrets under names taken from the profile, so
    // MaskSecrets hides them; Post, Login and SetSession call it again whenever either may have
    // changed.
    Log::setSecret(m_profile->secretName + QStringLiteral(".password"), loginPwd);
    Log::setSecret(m_profile->secretName + QStringLiteral(".token"), token);
}

bool SecondaryClient::tokenValid() const
{
    // A token counts only while now is at or before the expiry; the invalid expiry that SetSession
    // leaves counts as expired.
    return !token.isEmpty() && tokenExpiry.isValid() && st::clock().now() <= tokenExpiry;
}

QString SecondaryClient::JoinUrl(const QString &pathIn) const
{
    const QString path = pathIn.trimmed();
    // A path that carries a scheme anywhere is used as a whole URL; the token headers below then
    // go out only when its origin matches the service's.
    if (path.contains(QLatin1String("http:")) || path.contains(QLatin1String("https:")))
        return path;
    if (!path.startsWith(QLatin1Char('/')) && !serviceUrl.endsWith(QLatin1Char('/')))
        return serviceUrl + QLatin1Char('/') + path;
    return serviceUrl + path;
}

QString SecondaryClient::Post(const QString &path, const QString &body, bool withToken)
{
    json e = envelope();
    // Checked before any login or sending; the caller gets the envelope with code -1 and the
    // reason in msg.
    if (path.trimmed().isEmpty()) {
        e["msg"] = "post请求地址 url不能为空";
        return dump(e);
    }
    if (body.trimmed().isEmpty()) {
        e["msg"] = "请求参数为json字符串";
        return dump(e);
    }
    // Secrets are registered again before anything below can be logged.
    noteSecrets();
    const QString url = JoinUrl(path);

    HttpPostRequest r;
    r.url = url;
    r.body = body.toUtf8();
    r.timeoutMs = kTimeoutMs;
    r.tls = tls;
    if (withToken) {
        // The login's outcome is not looked at: the request goes out in any
        // case and the service's refusal reaches the caller.
        if (!tokenValid())
            Login(serviceUrl, loginUser, loginPwd);
        // The session's identity goes to its own service only, never to a
        // whole URL of somewhere else that arrived as a path.
        if (originOf(url) == originOf(serviceUrl) && !originOf(url).isEmpty()) {
            if (!m_profile->clientMember.isEmpty()) {
                r.headers.append(qMakePair(QByteArray("Client"), clientId.toUtf8()));
                r.headers.append(qMakePair(QByteArray("client"), clientId.toUtf8()));
            }
            r.headers.append(qMakePair(QByteArray("Token"), token.toUtf8()));
            r.headers.append(qMakePair(QByteArray("token"), token.toUtf8()));
        }
    }

    pumpEvents();
    // Counted before the exchange, so failed attempts are counted too.
    ++requestsSent;
    const HttpPostResult ex = PerformHttpPost(r);
    pumpEvents();

    // Only status 200 with an object body counts as an answer; transport errors, other statuses
    // and bodies that are no object go to the failure path below.
    const json answer = ex.error.isEmpty() && ex.status == 200 ? parseObject(ex.body) : json();
    if (answer.is_object()) {
        const QString code = GetJsonText(answer, QStringLiteral("code"), QString());
        // Any code whose text is not "0" is logged as a refusal to the error log and the profile's
        // stream, yet the service's own body is still returned unchanged.
        if (code != QLatin1String("0")) {
            e["code"] = answer.contains("code") ? answer["code"] : json(-1);
            e["msg"] = GetJsonText(answer, QStringLiteral("msg"), QString()).toStdString();
            e["_COMMON_CODE_"] = "200";
            const QString line = MaskSecrets(body) + QLatin1Char(' ') + MaskSecrets(dump(e));
            Log::LogError(line);
            Log::LogCategory(line, m_profile->refusedStream);
            // The profile's expiring code moves the expiry a minute into the past, so the next
            // Post that needs a token logs in first.
            if (withToken && code == m_profile->expiringCode)
                tokenExpiry = st::clock().now().addSecs(-60);
        }
        return QString::fromUtf8(ex.body);
    }

    // Without a status the envelope carries "-1".
    const QString status = ex.status > 0 ? QString::number(ex.status) : QStringLiteral("-1");
    QString reason = ex.error;
    // The reason is the transport error when there is one, else, for a 200, that the body was no
    // JSON object, else "HTTP " with the status, as in "HTTP 502".
    if (reason.isEmpty())
        reason = ex.status == 200 ? QStringLiteral("应答不是JSON对象") : QStringLiteral("HTTP ") + status;
    Log::LogCategory(QStringLiteral("报错") + reason, m_profile->failedStream);
    if (m_profile->logsExchangeDetail) {
        Log::LogCategory(MaskSecrets(body), m_profile->failedStream);
        Log::LogCategory(MaskSecrets(QString::fromUtf8(ex.body)), m_profile->failedStream);
    }
    e["msg"] = reason.toStdString();
    e["_COMMON_CODE_"] = status.toStdString();
    const auto refuse = [&](const char *codeText, const char *msg) {
        e["code"] = codeText;
        e["msg"] = msg;
        e["_COMMON_CODE_"] = codeText;
    };
    // Status 500, status 404, and 401 or 403 on a call with a token replace code, msg and
    // _COMMON_CODE_ with fixed texts; any other status keeps code -1 with the reason.
    if (ex.status == 500) {
        refuse("500", "服务错误！请稍等后，再测试！");
    } else if ((ex.status == 401 || ex.status == 403) && withToken) {
        refuse(ex.status == 401 ? "401" : "403", "服务拒绝访问！请重新登录");
        // The token is marked expired so that the next call with a token logs in again.
        tokenExpiry = st::clock().now().addSecs(-60);
    } else if (ex.status == 404) {
        refuse("404", "未能连接主服务器,查看网络连接！");
    }
    pumpEvents();
    return dump(e);
}

bool SecondaryClient::Login(const QString &urlIn, const QString &userIn, const QString &pwdIn)
{
    // An empty password is still sent; an empty URL or user returns false without a request.
    const QString url = urlIn.trimmed(), user = userIn.trimmed(), pwd = pwdIn.trimmed();
    if (url.isEmpty() || user.isEmpty())
        return false;
    // A password being tried is as secret as the session's own.
    Log::setSecret(m_profile->secretName + QStringLiteral(".loginAttempt"), pwd);
    json body = json::object();
    body[m_profile->userMember.toStdString()] = user.toStdString();
    body["password"] = pwd.toStdString();
    // Sent without a token, because Post would otherwise call Login again for a session that has
    // expired.
    const QString result = Post(withSlash(url) + m_profile->loginPath, dump(body), false);

    const QString &prefix = m_profile->logPrefix;
    const QByteArray utf8 = result.toUtf8();
    const json answer = json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    // A failed exchange comes back as Post's own envelope, so it passes through the same code test
    // as a refusal by the service.
    const auto code = ReadCode(answer);
    if (!code) {
        Log::LogError(prefix + QStringLiteral("登录接口报错") + QStringLiteral("应答code不是整数 ") + MaskSecrets(result));
        return false;
    }
    if (*code != 0) {
        Log::LogFail(prefix + QStringLiteral("登录接口失败") + MaskSecrets(result));
        return false;
    }
    try {
        const QString root = m_profile->answerRoot;
        // For the first service this requires result.user.userName, result.Client and
        // result.Token; the user name only has to be there and is not stored.
        const json &session = requireObject(answer, root, root.toUtf8().constData());
        const json &userObject = requireObject(session, root + QStringLiteral(".user"), "user");
        requireText(userObject, root + QStringLiteral(".user.") + m_profile->userNameMember, m_profile->userNameMember);
        if (!m_profile->clientMember.isEmpty())
            clientId = requireText(session, root + QLatin1Char('.') + m_profile->clientMember, m_profile->clientMember);
        const QString newToken =
            requireText(session, root + QLatin1Char('.') + m_profile->tokenMember, m_profile->tokenMember).trimmed();
        // A login without a token would send every call unauthenticated.
        if (newToken.isEmpty())
            throw std::runtime_error(QStringLiteral("应答中的%1为空").arg(m_profile->tokenMember).toStdString());
        // The token it replaces may still be honoured, and echoed, for a while.
        Log::setSecret(m_profile->secretName + QStringLiteral(".previousToken"), token);
        token = newToken;
        noteSecrets();
    } catch (const std::exception &error) {
        Log::LogError(prefix + QStringLiteral("登录接口报错") + QString::fromUtf8(error.what()));
        return false;
    }
    // The expiry counts from now: a tokenLifetime of 30 gives now plus 1800 seconds.
    tokenExpiry = st::clock().now().addSecs(qint64(tokenLifetime) * 60);
    QString line = prefix + QStringLiteral("登录成功 token失效时间")
                   + tokenExpiry.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Only the first service's profile appends the masked answer to the success line.
    if (m_profile->logsLoginAnswer)
        line += MaskSecrets(result);
    Log::LogSuccess(line);
    return true;
}

void SecondaryClient::SetSession(const QString &url, const QString &user, const QString &pwd, const QString &lifetime)
{
    serviceUrl = url.trimmed();
    loginUser = user.trimmed();
    loginPwd = pwd.trimmed();
    // Clearing the token and invalidating the expiry makes the next Post that needs a token log in
    // with the new credentials.
    clientId.clear();
    token.clear();
    tokenExpiry = QDateTime();
    bool ok = false;
    // "45" gives 45 minutes; "", "0", "-5" and "abc" give kDefaultLifetime.
    const int minutes = lifetime.trimmed().toInt(&ok);
    // No lifetime, or none that a token could live: the usual half hour.
    tokenLifetime = ok && minutes > 0 ? minutes : kDefaultLifetime;
    noteSecrets();
}

void ResetSecondarySessions(const StationSettings &settings)
{
    TlsOptions tls;
    // TLS options are read once from the station settings and given to both clients.
    tls.caFile = settings.value(keys::TlsCaFile);
    tls.allowInsecure = settings.value(keys::TlsInsecure) == QLatin1String("1");
    for (SecondaryClient *c : {&InternalTransferClient(), &PortelClient()}) {
        const SecondaryProfile &p = c->profile();
        // An empty lifetime makes SetSession use the default lifetime.
        c->SetSession(p.defaultUrl, settings.value(p.userSettingKey), settings.value(p.pwdSettingKey), QString());
        c->tls = tls;
    }
}

void ConfigureSecondarySessions(const MeterConfig &config, const QString &archiveUser, const QString &archivePwd,
                                const QString &platformUrl)
{
    // An item counts as named when its trimmed main value is not empty; when neither local item is
    // named, both clients keep the sessions they already have.
    const auto named = [&](const char *configNo) { return !config.mainValue(QLatin1String(configNo)).isEmpty(); };
    if (!named("internalTransfer") && !named("Portel2"))
        return;
    // When the platform URL is no private address, an External item is chosen, but only if it is
    // named; otherwise the local item is chosen.
    const bool outside = !IsPrivateAddress(platformUrl);
    const auto choose = [&](const char *local, const char *external) {
        return &config.item(QLatin1String(outside && named(external) ? external : local));
    };
    // The archive's credentials are used only when user and password are both non-blank; otherwise
    // configValue2 and configValue3 of the chosen item give user and password.
    const bool archiveLogin = !archiveUser.trimmed().isEmpty() && !archivePwd.trimmed().isEmpty();
    const QList<QPair<SecondaryClient *, const TPWBaseConfig *>> sessions = {
        {&InternalTransferClient(), choose("internalTransfer", "internalTransferExternal")},
        {&PortelClient(), choose("Portel2", "Portel2External")},
    };
    for (const auto &[client, item] : sessions) {
        // A chosen item with an empty main value leaves that client's session as it was.
        if (item->configName.trimmed().isEmpty())
            continue;
        // The item's note gives the token lifetime in minutes.
        client->SetSession(item->configName, archiveLogin ? archiveUser : item->configValue2,
                           archiveLogin ? archivePwd : item->configValue3, item->note);
    }
}

} // namespace st
