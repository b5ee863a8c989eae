/*
 * These parameterised tests run each secondary client, internal transfer and Portel, against a
 * simulated peer on its own thread, with a manual clock so that token expiry can be stepped by
 * hand. Each Instance row writes out what that client must send and log: the exact login bytes,
 * the token headers in order, its expiring code, its stream names and its log prefix. The fixture
 * compares these rows with the peer's recorded requests and with the log files. SetUp installs the
 * clock, starts the peer and resets the global client to point at it, and TearDown undoes this so
 * that no state reaches other tests. A second fixture checks how the settings and the remote
 * configuration items fill both global clients.
 */
#include "TempHome.h"

#include "SecondaryPeers.h"
#include "backend/BackendClient.h"
#include "backend/DeviceArchive.h"
#include "backend/MeterConfig.h"
#include "backend/SecondaryClient.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/StationSettings.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Kind = sim::SecondaryPeer::Kind;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Used as the configured password digest; both login bodies embed it verbatim, and the log test
// checks that it never appears in any log.
const QString kDigest = QStringLiteral("7c2f91d0b4e85a63f0d1c97b2a4e6f18");
const QString kBody = QStringLiteral(R"({"pageNum":1,"pageSize":20})");

// What each instance must put on the wire and in its logs, written out by hand.
struct Instance {
    const char *name;
    Kind kind;
    // Returns the global client for this instance, which is why the fixture resets it through the
    // reference in SetUp and TearDown.
    st::SecondaryClient &(*client)();
    const char *loginPath;
    QByteArray loginBody; // exact bytes of the delivered login
    const char *dataPath;
    QList<QByteArray> tokenHeaderNames; // the token headers, in order; "client*" carry the client id
    // The answer code that marks the token as expired for this instance; the Portel row swaps this
    // value with otherCode.
    int expiringCode;
    int otherCode; // the other instance's expiring code: no meaning here
    // Stream names passed to Log::streamFilePath; for Portel they differ only in letter case
    // between the refused stream and the failed stream.
    const char *refusedStream;
    const char *failedStream;
    const char *logPrefix;
    bool failureDetail; // a failed exchange also logs request and answer
};

const Instance kInternalTransfer{
    "InternalTransfer",
    Kind::InternalTransfer,
    &st::InternalTransferClient,
    "sso/login",
    R"({"password":"7c2f91d0b4e85a63f0d1c97b2a4e6f18","userNo":"Admin"})",
    "api/nfc/getNFCList",
    {"Client", "client", "Token", "token"},
    2,
    30,
    "InternalTransfer",
    "InternalTransfer",
    "内部转运 ",
    true,
};

const Instance kPortel{
    "Portel",
    Kind::Portel,
    &st::PortelClient,
    "api/sys/login",
    R"({"password":"7c2f91d0b4e85a63f0d1c97b2a4e6f18","username":"Admin"})",
    "api/sys/getNfcMaterialPage",
    {"Token", "token"},
    30,
    2,
    "Portel2",
    "portel2",
    "portel2 ",
    false,
};

// Parses with exceptions turned off, so malformed text becomes a discarded value and the
// expectations fail instead of the test aborting.
nlohmann::json parse(const QString &text) { return nlohmann::json::parse(text.toStdString(), nullptr, false); }

// Returns an empty string when the file is missing, so a stream that was never written simply
// fails to contain the expected text.
QString readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class SecondaryClientTest : public ::testing::TestWithParam<Instance> {
protected:
    TempHome home;
    // A fixed start at 08:00 keeps the expiry arithmetic exact: with a lifetime of 120 minutes the
    // token must expire at 10:00.
    st::ManualClock clock{QDateTime(QDate(2025, 3, 5), QTime(8, 0))};
    std::unique_ptr<sim::SecondaryPeerThread> server;

    st::SecondaryClient &client() { return GetParam().client(); }
    sim::SecondaryPeer &peer() { return server->peer(); }
    const Instance &instance() { return GetParam(); }

    void SetUp() override
    {
        st::setClock(&clock);
        server = std::make_unique<sim::SecondaryPeerThread>(GetParam().kind);
        QString error;
        ASSERT_TRUE(server->start(&error)) << error.toStdString();
        // A fresh client of the same profile discards any token or session left by an earlier test
        // before it is pointed at this peer.
        client() = st::SecondaryClient(client().profile());
        // Without the trailing "/": the login path is joined with exactly one.
        client().SetSession(server->baseUrl().chopped(1), QStringLiteral("Admin"), kDigest, QStringLiteral("120"));
    }
    void TearDown() override
    {
        // The peer stops first, then the global client is reset, and finally the manual clock
        // installed in SetUp is removed.
        server.reset();
        client() = st::SecondaryClient(client().profile());
        st::setClock(nullptr);
    }

    // By default the data call asks for the token; the tests that pass false check that a call can
    // go out without one.
    QString postData(bool withToken = true) { return client().Post(QString::fromLatin1(instance().dataPath), kBody, withToken); }
    int count(const QString &path) { return peer().requests().count(path); }
    QString loginPath() const { return QString::fromLatin1(GetParam().loginPath); }
    QString dataPath() const { return QString::fromLatin1(GetParam().dataPath); }

    // The token headers of a request exactly as they arrived.
    static HeaderList tokenHeaders(const sim::RecordedRequest &r)
    {
        HeaderList out;
        for (const sim::HttpHeader &h : r.headers) {
            // Names are matched without regard to case but recorded as they were sent, so a
            // comparison with the expected list checks both spelling and order.
            const QByteArray lower = h.name.toLower();
            if (lower == "token" || lower == "client")
                out.append({h.name, h.value});
        }
        return out;
    }
    HeaderList expectedTokenHeaders()
    {
        HeaderList out;
        for (const QByteArray &name : instance().tokenHeaderNames)
            out.append({name, (name.toLower() == "client" ? peer().lastClient() : peer().lastToken()).toUtf8()});
        return out;
    }
    // The stream file for this name on the current manual-clock day.
    QString stream(const char *name) { return readAll(st::Log::streamFilePath(home.paths(), QLatin1String(name), clock.now())); }
    QString outcomeLog(const char *prefix)
    {
        QString out;
        // Joins every prefix*.txt file found anywhere under Log.
        QDirIterator it(home.path("Log"), {QLatin1String(prefix) + QStringLiteral("*.txt")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out += readAll(it.next());
        return out;
    }
};

TEST_P(SecondaryClientTest, LogsInOnceAndSendsTheTokenHeadersTwice)
{
    // With no token yet, the single data call must first send a login, which is why exactly two
    // requests are recorded.
    const auto answer = parse(postData());
    EXPECT_EQ(answer["code"], 0) << answer.dump();

    const auto all = peer().requests().all();
    ASSERT_EQ(all.size(), 2);
    const sim::RecordedRequest &login = all.at(0), &data = all.at(1);
    EXPECT_EQ(login.target, "/" + QByteArray(instance().loginPath));
    EXPECT_EQ(login.body, instance().loginBody);
    EXPECT_EQ(tokenHeaders(login), HeaderList()) << "the login carries no token";
    EXPECT_EQ(data.target, "/" + QByteArray(instance().dataPath));
    EXPECT_EQ(data.body, kBody.toUtf8());
    EXPECT_EQ(tokenHeaders(data), expectedTokenHeaders());
    for (const sim::RecordedRequest *r : {&login, &data}) {
        EXPECT_EQ(r->header("Content-Type"), "application/json; charset=UTF-8");
        EXPECT_EQ(r->header("Accept"), "application/json, text/html, */*");
        EXPECT_EQ(r->header("Connection"), "keep-alive");
        EXPECT_TRUE(r->header("User-Agent").startsWith("Mozilla/5.0 (Windows NT 6.1; WOW64)"));
    }
    EXPECT_EQ(client().token, peer().lastToken());
    // 08:00 plus the 120 minutes set in SetUp gives 10:00.
    EXPECT_EQ(client().tokenExpiry, QDateTime(QDate(2025, 3, 5), QTime(10, 0))) << "login time + 120 minutes";
    EXPECT_TRUE(outcomeLog("SuccessLog_").contains(QString::fromUtf8(instance().logPrefix)
                                                   + QStringLiteral("登录成功 token失效时间2025-03-05 10:00:00")));

    // After 119 minutes the clock reads 09:59, still before the expiry, so no second login is
    // sent.
    clock.advanceMs(119 * 60 * 1000);
    postData();
    EXPECT_EQ(count(loginPath()), 1) << "the token is still valid";
    // Two more minutes bring the clock to 10:01, which is past the expiry, so this call logs in
    // again and carries the new token.
    clock.advanceMs(2 * 60 * 1000);
    postData();
    EXPECT_EQ(count(loginPath()), 2) << "past the lifetime the call logs in first";
    EXPECT_EQ(tokenHeaders(*peer().requests().last(dataPath())), expectedTokenHeaders()) << "the new token";
}

TEST_P(SecondaryClientTest, UnauthenticatedCallsCarryNoTokenEvenWhileValid)
{
    postData();
    ASSERT_FALSE(client().token.isEmpty());
    // The token is valid here, yet a call made with withToken false must still send no token
    // headers.
    client().Post(dataPath(), kBody, false);
    EXPECT_EQ(tokenHeaders(*peer().requests().last()), HeaderList());
}

TEST_P(SecondaryClientTest, OnlyTheInstancesOwnCodeExpiresTheToken)
{
    struct Case {
        int code;
        bool expires;
    };
    // The other instance's code comes first and must not cause a new login; the own expiring code
    // then forces exactly one login on the next call.
    for (const Case &c : {Case{instance().otherCode, false}, Case{instance().expiringCode, true}}) {
        postData();
        const int logins = count(loginPath());
        peer().script().add(dataPath(), sim::Fault::answerCode(c.code, QStringLiteral("令牌失效")));
        const auto refused = parse(postData());
        EXPECT_EQ(refused["code"], c.code) << "the service's own answer reaches the caller";
        EXPECT_EQ(refused["msg"], "令牌失效");
        // The local envelope adds _COMMON_CODE_, so its absence shows that the peer's own answer
        // was passed through unchanged.
        EXPECT_FALSE(refused.contains("_COMMON_CODE_"));
        postData();
        EXPECT_EQ(count(loginPath()), logins + (c.expires ? 1 : 0)) << "code " << c.code;
    }
    // Request and reason go to the error log and the instance's stream.
    const QString expected = kBody + QStringLiteral(" ");
    // Both the error log and the refused stream must hold the request body followed by a space,
    // and then the reason.
    for (const QString &log : {outcomeLog("ErrorLog_"), stream(instance().refusedStream)}) {
        EXPECT_TRUE(log.contains(expected)) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("令牌失效"))) << log.toStdString();
    }
}

struct StatusCase {
    int status;
    bool withToken;
    nlohmann::json code; // a text where the client names the status
    const char *msg;     // nullptr: the client's own error text
    bool expires;
};

TEST_P(SecondaryClientTest, HttpFailuresGiveTheLocalEnvelope)
{
    // A 401 or 403 on a call made with the token yields a text code and expires the token; without
    // the token it yields -1 and keeps the session. A 500 or 404 has a fixed message, and a 502
    // falls back to the client's own error text.
    const StatusCase cases[] = {
        {401, true, "401", "服务拒绝访问！请重新登录", true},
        {403, true, "403", "服务拒绝访问！请重新登录", true},
        {401, false, -1, nullptr, false},
        {403, false, -1, nullptr, false},
        {500, true, "500", "服务错误！请稍等后，再测试！", false},
        {404, true, "404", "未能连接主服务器,查看网络连接！", false},
        {502, true, -1, nullptr, false},
    };
    for (const StatusCase &c : cases) {
        const std::string what = std::to_string(c.status) + (c.withToken ? " with token" : " without token");
        postData();
        const int logins = count(loginPath());
        peer().script().add(dataPath(), sim::Fault::status(c.status));
        const auto e = parse(postData(c.withToken));
        EXPECT_EQ(e["code"], c.code) << what;
        // _COMMON_CODE_ always carries the HTTP status as text, even in rows where code is -1.
        EXPECT_EQ(e["_COMMON_CODE_"], std::to_string(c.status)) << what;
        EXPECT_FALSE(e.contains("data")) << what;
        if (c.msg) {
            EXPECT_EQ(e["msg"], c.msg) << what;
        } else {
            EXPECT_FALSE(e["msg"].get<std::string>().empty()) << what;
        }
        // Readers of "code" take the text as the number it spells.
        EXPECT_EQ(st::ReadCode(e).value_or(0), c.code.is_string() ? c.status : -1) << what;
        // A follow-up call shows whether the status dropped the token: one extra login only in the
        // rows that expire it.
        postData();
        EXPECT_EQ(count(loginPath()), logins + (c.expires ? 1 : 0)) << what;
    }
    const QString failed = stream(instance().failedStream);
    EXPECT_TRUE(failed.contains(QStringLiteral("报错"))) << failed.toStdString();
    // Only the internal-transfer client adds the request body to its failure lines.
    EXPECT_EQ(failed.contains(kBody), instance().failureDetail) << failed.toStdString();
}

TEST_P(SecondaryClientTest, AnswerThatIsNotJsonIsAFailedExchange)
{
    peer().script().add(dataPath(), sim::Fault::notJson());
    const auto e = parse(postData());
    // The peer answered with HTTP 200 but the body is not JSON; code becomes -1 while
    // _COMMON_CODE_ keeps "200".
    EXPECT_EQ(e["code"], -1);
    EXPECT_EQ(e["_COMMON_CODE_"], "200");
}

TEST_P(SecondaryClientTest, EmptyPathOrBodySendsNothing)
{
    // A path made only of spaces counts as empty, and since nothing was sent _COMMON_CODE_ is
    // empty.
    const auto noPath = parse(client().Post(QStringLiteral("  "), kBody, true));
    EXPECT_EQ(noPath["code"], -1);
    EXPECT_EQ(noPath["msg"], "post请求地址 url不能为空");
    EXPECT_EQ(noPath["_COMMON_CODE_"], "");
    const auto noBody = parse(client().Post(dataPath(), QStringLiteral(" "), true));
    EXPECT_EQ(noBody["msg"], "请求参数为json字符串");
    // Both checks run before any login, so the peer records no request at all.
    EXPECT_EQ(peer().requests().count(), 0) << "not even a login";
}

TEST_P(SecondaryClientTest, RefusedLoginSendsTheCallWithoutTokenAndKeepsTheSession)
{
    // The peer now accepts only another password, so the client's login with kDigest is refused.
    peer().setLogin(QStringLiteral("Admin"), QStringLiteral("00000000000000000000000000000000"));
    const auto refused = parse(postData());
    // After the failed login the data call still goes out, and the caller receives the code of
    // that call's refusal.
    EXPECT_EQ(refused["code"], instance().expiringCode) << "the service's refusal reaches the caller";
    ASSERT_EQ(count(loginPath()), 1);
    ASSERT_EQ(count(dataPath()), 1);
    EXPECT_EQ(tokenHeaders(*peer().requests().last(dataPath())), HeaderList()) << "no token, no token headers";
    EXPECT_TRUE(outcomeLog("FailLog_").contains(QString::fromUtf8(instance().logPrefix) + QStringLiteral("登录接口失败")));
    EXPECT_TRUE(client().token.isEmpty());
    // A refused login leaves no token behind and no valid session.
    EXPECT_FALSE(client().tokenValid());
}

TEST_P(SecondaryClientTest, LoginAnswerWithoutItsObjectIsAnErrorAndLeavesTheToken)
{
    postData();
    const QString token = client().token;
    const QDateTime expiry = client().tokenExpiry;
    // The login answer has code 0 but no data object, so no new token can be taken from it.
    peer().script().add(loginPath(), sim::Fault::raw(200, R"({"code":0,"msg":"ok"})"));
    EXPECT_FALSE(client().Login(server->baseUrl(), QStringLiteral("Admin"), kDigest));
    EXPECT_EQ(client().token, token);
    EXPECT_EQ(client().tokenExpiry, expiry);
    EXPECT_TRUE(outcomeLog("ErrorLog_").contains(QString::fromUtf8(instance().logPrefix) + QStringLiteral("登录接口报错")));
}

TEST_P(SecondaryClientTest, EmptyUserNeverLogsIn)
{
    // With an empty user and no lifetime text, the client skips the login and sends each call
    // bare.
    client().SetSession(server->baseUrl(), QString(), kDigest, QString());
    postData();
    postData();
    EXPECT_EQ(count(loginPath()), 0);
    EXPECT_EQ(count(dataPath()), 2);
    EXPECT_EQ(tokenHeaders(*peer().requests().last(dataPath())), HeaderList());
}

TEST_P(SecondaryClientTest, SilentServiceTimesOutAfterFiveSeconds)
{
    postData();
    // The peer holds its answer for eight seconds; the bounds of 4.5 to 7.5 seconds show the
    // client gave up near five seconds and did not wait for the peer.
    peer().script().add(dataPath(), sim::Fault::delay(8000));
    QElapsedTimer t;
    t.start();
    const auto e = parse(postData());
    const qint64 ms = t.elapsed();
    EXPECT_EQ(e["code"], -1);
    EXPECT_EQ(e["_COMMON_CODE_"], "-1");
    EXPECT_GE(ms, 4500);
    EXPECT_LT(ms, 7500);
}

TEST_P(SecondaryClientTest, UnreachableServiceAnswersAtOnce)
{
    QTcpServer closed;
    // Listening on port 0 and then closing yields a local port that refuses connections, so the
    // call fails fast instead of timing out.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();
    client().SetSession(url, QStringLiteral("Admin"), kDigest, QString());
    QElapsedTimer t;
    t.start();
    const auto e = parse(postData());
    EXPECT_LT(t.elapsed(), 4000);
    EXPECT_EQ(e["code"], -1);
    EXPECT_EQ(e["_COMMON_CODE_"], "-1");
}

TEST_P(SecondaryClientTest, NoPasswordOrTokenInAnyLog)
{
    // A password the peer refuses, which is checked later not to leak from the failed login.
    const QString tried = QStringLiteral("0123456789abcdef0123456789abcdef");
    // A refused login with another password, a good login, refusals and failures.
    client().Login(server->baseUrl(), QStringLiteral("Admin"), tried);
    postData();
    const QString token = client().token;
    const QString clientId = peer().lastClient();
    ASSERT_FALSE(token.isEmpty());
    // A 502 whose body echoes the live token back to the client.
    peer().script().add(dataPath(), sim::Fault::raw(502, ("{\"echo\":\"" + token + "\"}").toUtf8()));
    postData();
    peer().script().add(dataPath(), sim::Fault::status(500));
    postData();
    peer().script().add(dataPath(), sim::Fault::answerCode(instance().expiringCode, QStringLiteral("令牌失效")));
    postData();
    // The peer answers a refusal that echoes the secrets.
    peer().script().add(loginPath(), sim::Fault::raw(200, ("{\"code\":7,\"password\":\"" + kDigest + "\",\"Token\":\""
                                                             + token + "\"}").toUtf8()));
    client().Login(server->baseUrl(), QStringLiteral("Admin"), kDigest);
    // The expired token is replaced by a new login; the service still echoes the old one.
    peer().script().add(dataPath(), sim::Fault::raw(502, ("{\"echo\":\"" + token + "\"}").toUtf8()));
    postData();
    // The token must have changed, so the echoed old token is no longer the client's own.
    ASSERT_NE(client().token, token);

    QString logs;
    QDirIterator it(home.path("Log"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        logs += readAll(it.next());
    ASSERT_FALSE(logs.isEmpty());
    // Compared without regard to case because hex secrets could be logged in either case.
    for (const QString &secret : {kDigest, tried, token})
        EXPECT_FALSE(logs.contains(secret, Qt::CaseInsensitive)) << secret.toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("登录接口失败")));
    // An empty client id means the peer issued none, and then there is nothing to look for.
    if (!clientId.isEmpty()) {
        EXPECT_TRUE(logs.contains(clientId)) << "the client id is no secret: the success line keeps it";
    }
}

INSTANTIATE_TEST_SUITE_P(Instances, SecondaryClientTest, ::testing::Values(kInternalTransfer, kPortel),
                         [](const ::testing::TestParamInfo<Instance> &info) { return std::string(info.param.name); });

// ---- sessions from the remote configuration

class SecondarySessionsTest : public ::testing::Test {
protected:
    TempHome home;
    st::MeterConfig config;
    st::BackOfficeRegistration registration;
    // The global platformUrl before the test, restored in TearDown because configure() overwrites
    // it.
    QString platformBefore;

    void SetUp() override
    {
        platformBefore = st::backend().platformUrl;
        // Resets both global clients to the setting defaults before and after each test, so that
        // sessions never carry over between tests.
        st::ResetSecondarySessions(st::StationSettings());
    }
    void TearDown() override
    {
        st::backend().platformUrl = platformBefore;
        st::ResetSecondarySessions(st::StationSettings());
    }
    void fill(const char *configNo, const char *url, const char *user, const char *pwd, const char *note)
    {
        // An unknown configNo returns null; the ASSERT then returns from fill only, while the test
        // goes on and is marked failed.
        st::TPWBaseConfig *item = config.find(QLatin1String(configNo));
        ASSERT_NE(item, nullptr) << configNo;
        // configName holds the address, configValue2 the user, configValue3 the password, and note
        // the token lifetime in minutes.
        item->configName = QString::fromUtf8(url);
        item->configValue2 = QString::fromUtf8(user);
        item->configValue3 = QString::fromUtf8(pwd);
        item->note = QString::fromUtf8(note);
    }
    void configure(const char *platform)
    {
        st::backend().platformUrl = QString::fromUtf8(platform);
        registration.ConfigureSecondarySessions(config);
    }
};

TEST_F(SecondarySessionsTest, StartValuesComeFromTheSettings)
{
    // Without any settings, both clients start as Admin with kDigest, a 30-minute lifetime and no
    // token.
    for (st::SecondaryClient *c : {&st::InternalTransferClient(), &st::PortelClient()}) {
        EXPECT_EQ(c->loginUser, "Admin");
        EXPECT_EQ(c->loginPwd, kDigest);
        EXPECT_EQ(c->tokenLifetime, 30);
        EXPECT_TRUE(c->token.isEmpty());
    }
    EXPECT_EQ(st::InternalTransferClient().serviceUrl, "http://127.0.0.1:22520/");
    EXPECT_EQ(st::PortelClient().serviceUrl, "http://127.0.0.1:22550/");

    st::StationSettings s;
    s.setValue(st::keys::Portel2LoginUser, QStringLiteral("site"));
    s.setValue(st::keys::Portel2LoginPwd, QStringLiteral("0123456789abcdef0123456789abcdef"));
    // The Portel2 keys change only the Portel client; the internal-transfer client keeps its
    // defaults.
    st::ResetSecondarySessions(s);
    EXPECT_EQ(st::PortelClient().loginUser, "site");
    EXPECT_EQ(st::PortelClient().loginPwd, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(st::InternalTransferClient().loginUser, "Admin");
}

TEST_F(SecondarySessionsTest, ItemsChooseAddressLoginAndLifetime)
{
    struct Expect {
        const char *url;
        const char *user;
        const char *pwd;
        int lifetime;
    };
    struct Case {
        const char *what;
        const char *platform;
        bool archiveLogin;
        Expect internal;
        Expect portel;
    };
    // On the private platform the local items are used; on the public one internal transfer takes
    // its external twin, and Portel keeps its local item because its external one is empty. An
    // archive login replaces the items' login for both clients. The padded internal-transfer
    // address is trimmed, the note "abc" falls back to 30 minutes, and " 120 " gives 120.
    const Case cases[] = {
        {"local items on a private platform", "http://192.168.1.5:26350/", false,
         {"http://10.0.0.7:22520/", "it", "itpwd0000", 30}, {"http://10.0.0.8:22550", "pt", "ptpwd0000", 120}},
        {"outside twins on a public platform", "https://weigh.example.com/", false,
         {"http://203.0.113.7:22520/", "itx", "itxpwd000", 30}, {"http://10.0.0.8:22550", "pt", "ptpwd0000", 120}},
        {"the archive's login wins", "http://127.0.0.1:26350/", true,
         {"http://10.0.0.7:22520/", "station", "stationpwd", 30},
         {"http://10.0.0.8:22550", "station", "stationpwd", 120}},
    };
    for (const Case &c : cases) {
        config = st::MeterConfig();
        registration.archive.loginUser() = c.archiveLogin ? QStringLiteral("station") : QString();
        registration.archive.loginPassword() = c.archiveLogin ? QStringLiteral("stationpwd") : QString();
        fill("internalTransfer", " http://10.0.0.7:22520/ ", "it", "itpwd0000", "abc");
        fill("internalTransferExternal", "http://203.0.113.7:22520/", "itx", "itxpwd000", "");
        fill("Portel2", "http://10.0.0.8:22550", "pt", "ptpwd0000", " 120 ");
        // Portel2External stays empty: the local item serves outside too.
        st::InternalTransferClient().token = QStringLiteral("old-token");
        configure(c.platform);
        for (const auto &[client, e] : {std::pair{&st::InternalTransferClient(), c.internal},
                                        std::pair{&st::PortelClient(), c.portel}}) {
            EXPECT_EQ(client->serviceUrl, e.url) << c.what;
            EXPECT_EQ(client->loginUser, e.user) << c.what;
            EXPECT_EQ(client->loginPwd, e.pwd) << c.what;
            EXPECT_EQ(client->tokenLifetime, e.lifetime) << c.what;
            EXPECT_TRUE(client->token.isEmpty()) << c.what << ": back to no token";
        }
    }
}

TEST_F(SecondarySessionsTest, OnlyNamedItemsChangeASession)
{
    // Nothing named: both keep their sessions.
    st::PortelClient().token = QStringLiteral("kept-token");
    // Only the external internal-transfer item is filled; without its local item nothing is named,
    // so both sessions stay as they were.
    fill("internalTransferExternal", "http://203.0.113.7:22520/", "itx", "itxpwd000", "");
    configure("https://weigh.example.com/");
    EXPECT_EQ(st::InternalTransferClient().serviceUrl, "http://127.0.0.1:22520/");
    EXPECT_EQ(st::PortelClient().token, "kept-token");

    // Only Portel2 named: the internal-transfer session stays as it was.
    fill("Portel2", "http://10.0.0.8:22550/", "pt", "ptpwd0000", "0");
    configure("http://10.1.1.1/");
    EXPECT_EQ(st::PortelClient().serviceUrl, "http://10.0.0.8:22550/");
    // The note "0" is not taken as a lifetime, and the default of 30 minutes stays.
    EXPECT_EQ(st::PortelClient().tokenLifetime, 30) << "a lifetime of 0 minutes would log in before every call";
    EXPECT_EQ(st::InternalTransferClient().serviceUrl, "http://127.0.0.1:22520/");
}

} // namespace
