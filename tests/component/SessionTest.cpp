/*
 * Component tests of the back-office client's session handling, run against the simulated back
 * office that BackOfficeFixture provides. They cover when a login happens and is repeated, which
 * answers count as an expired token, what local JSON envelope replaces a failed exchange, where
 * the token may go, and what stays out of the logs. Each test drives `client`, then inspects what
 * the simulator recorded, either counted per path through `count` or read back through
 * `requests()`. A fault is queued for a path with `backOffice().script().add` before the call it
 * should hit, and the fixture's `clock` is advanced to move a session across its expiry.
 */
#include "BackOfficeFixture.h"

#include "core/Log.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QTcpServer>

namespace {

// Authenticated calls in these tests go to this path; the body asks for page 0 of size 0.
const QString kConfigPath = QStringLiteral("api/sys/meter/config/getMeterConfigPage");
const QString kConfigBody = QStringLiteral(R"({"pageSize":"0","pageNum":"0"})");
// Counting requests to this path shows how often the client logged in.
const QString kLogin = QStringLiteral("api/sys/login");

// The parameterised suites below derive from this, so they share the fixture's client, simulator
// and clock.
class SessionTest : public BackOfficeFixture {};

TEST_F(SessionTest, AuthenticatedCallsWithinTwoHoursLogInOnce)
{
    // The first authenticated call has no token yet, so the client logs in before sending it.
    EXPECT_EQ(member(client.PostJson(kConfigPath, kConfigBody, true), "code"), "0");
    // 119 minutes after the login the token is still inside its 7200 s, so the second call reuses
    // it.
    clock.advanceMs(119 * 60 * 1000);
    EXPECT_EQ(member(client.PostJson(kConfigPath, kConfigBody, true), "code"), "0");
    EXPECT_EQ(count(kLogin), 1);
    EXPECT_EQ(count(kConfigPath), 2);
    // The last config request shows how the client sent this call: the token in a header of its
    // own, browser-like Sec-Fetch-Mode, User-Agent and Accept values, and HTTP/1.0.
    const auto last = backOffice().requests().last(kConfigPath);
    ASSERT_TRUE(last);
    EXPECT_EQ(QString::fromUtf8(last->header("token")), client.token);
    EXPECT_EQ(last->header("Sec-Fetch-Mode"), "cors");
    EXPECT_EQ(last->version, "HTTP/1.0");
    EXPECT_TRUE(last->header("User-Agent").startsWith("Mozilla/5.0"));
    EXPECT_EQ(last->header("Accept"), "application/json, text/html, */*");

    clock.advanceMs(2 * 60 * 1000); // past the two hours
    client.PostJson(kConfigPath, kConfigBody, true);
    // 119 + 2 = 121 minutes after the first login the token has run out, so this call logs in
    // again first.
    EXPECT_EQ(count(kLogin), 2);
}

// One way the back office can refuse a token, with a label that is added to failure messages.
struct ExpiryCase {
    const char *what;
    sim::Fault fault;
};

class TokenExpiryTest : public SessionTest, public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(TokenExpiryTest, NextCallLogsInBeforeItIsSent)
{
    // The first call sets up a session, so the scripted fault below meets a token the client
    // believes valid.
    client.PostJson(kConfigPath, kConfigBody, true);
    ASSERT_EQ(count(kLogin), 1);
    // The fault answers the next config request in place of the normal answer; later requests get
    // normal answers again.
    backOffice().script().add(kConfigPath, GetParam().fault);
    client.PostJson(kConfigPath, kConfigBody, true);
    // The refusal only drops the token: within this call the client neither logs in again nor
    // resends the request.
    EXPECT_EQ(count(kLogin), 1) << "the refused call itself is not repeated";
    // since() returns only requests recorded after this sequence number, so just the following
    // call is examined.
    const qint64 before = backOffice().requests().lastSeq();
    client.PostJson(kConfigPath, kConfigBody, true);
    const auto after = backOffice().requests().since(before);
    // Exactly two requests, the login first and then the config call, show the dropped token was
    // replaced before the call went out.
    ASSERT_EQ(after.size(), 2) << GetParam().what;
    EXPECT_EQ(after.at(0).path(), kLogin) << GetParam().what;
    EXPECT_EQ(after.at(1).path(), kConfigPath);
}

// Three answers that end the session: answer code 403, code 30 sent as a JSON string, and HTTP
// status 401.
INSTANTIATE_TEST_SUITE_P(Cases, TokenExpiryTest, ::testing::Values(
    ExpiryCase{"code 403", sim::Fault::answerCode(403, QStringLiteral("token失效"))},
    ExpiryCase{"code 30 as text", sim::Fault::answerCode("30", QStringLiteral("登录超时"))},
    ExpiryCase{"HTTP 401", sim::Fault::status(401)}));

TEST_F(SessionTest, OtherRefusalsKeepTheToken)
{
    client.PostJson(kConfigPath, kConfigBody, true);
    // Code 100 is not a token refusal: the answer reaches the caller unchanged and the session is
    // kept, so the login count stays 1.
    backOffice().script().add(kConfigPath, sim::Fault::answerCode(100, QStringLiteral("参数错误")));
    const QString refused = client.PostJson(kConfigPath, kConfigBody, true);
    EXPECT_EQ(member(refused, "code"), "100") << "the back office's own answer reaches the caller";
    EXPECT_EQ(member(refused, "msg"), "参数错误");
    client.PostJson(kConfigPath, kConfigBody, true);
    EXPECT_EQ(count(kLogin), 1);
}

TEST_F(SessionTest, UnreachableBackOfficeFailsTheLoginAndSendsNoData)
{
    // Listening on port 0 takes a free port; closing at once leaves a port where connections are
    // refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    client.SetSession(QStringLiteral("http://127.0.0.1:%1/").arg(port), "default", {}, false, "x");
    const QString r = client.PostJson(kConfigPath, kConfigBody, true);
    // The failed login comes back as code 1 with a fixed prefix and then the reason, and no data
    // call follows.
    EXPECT_EQ(member(r, "code"), "1");
    EXPECT_TRUE(member(r, "msg").startsWith("登录失败！")) << r.toStdString();
    EXPECT_GT(member(r, "msg").size(), QString("登录失败！").size()) << "the reason follows";
    EXPECT_EQ(client.requestsSent, 1) << "only the login was attempted";
}

TEST_F(SessionTest, WrongPasswordIsReportedWithTheBackOfficesReason)
{
    // A digest of the wrong password makes the simulator refuse the login, so the config call is
    // never sent.
    client.loginPwd = st::Md5Hex("wrong");
    const QString r = client.PostJson(kConfigPath, kConfigBody, true);
    EXPECT_EQ(member(r, "code"), "1");
    EXPECT_TRUE(member(r, "msg").startsWith("登录失败！"));
    EXPECT_EQ(count(kConfigPath), 0);
}

// The envelope the client is expected to build for one failed exchange, in place of the back
// office's answer.
struct EnvelopeCase {
    const char *what;
    sim::Fault fault;
    // Selects PostJsonLong over PostJson, to show both request profiles build the same envelope.
    bool longProfile;
    const char *code;
    const char *msg; // nullptr: any text
    const char *status;
};

class EnvelopeTest : public SessionTest, public ::testing::WithParamInterface<EnvelopeCase> {};

TEST_P(EnvelopeTest, FailedExchangesAnswerWithTheLocalEnvelope)
{
    const EnvelopeCase &c = GetParam();
    const QString path = QStringLiteral("api/sys/printTime");
    backOffice().script().add(path, c.fault);
    // Calls without authentication, so no login request comes between the scripted fault and the
    // call it hits.
    const QString r = c.longProfile ? client.PostJsonLong(path, "{}", false) : client.PostJson(path, "{}", false);
    EXPECT_EQ(member(r, "code"), c.code) << c.what << ": " << r.toStdString();
    if (c.msg) {
        EXPECT_EQ(member(r, "msg"), QString::fromUtf8(c.msg)) << c.what;
    }
    // _COMMON_CODE_ carries the HTTP status, or -1 when no response came; member reports a missing
    // member, here data, as <absent>.
    EXPECT_EQ(member(r, "_COMMON_CODE_"), c.status) << c.what;
    EXPECT_EQ(member(r, "data"), "<absent>") << c.what;
}

// 404 and 500 get codes and messages of their own in both profiles; a 401 without token, a 502, a
// 200 whose body is not JSON and a closed connection all give code -1 with free text.
INSTANTIATE_TEST_SUITE_P(Cases, EnvelopeTest, ::testing::Values(
    EnvelopeCase{"404", sim::Fault::status(404), false, "404", "未能连接主服务器,查看网络连接！", "404"},
    EnvelopeCase{"404 long", sim::Fault::status(404), true, "404", "未能连接主服务器,查看网络连接！", "404"},
    EnvelopeCase{"500", sim::Fault::status(500), false, "500", "服务错误！请稍等后，再测试！", "500"},
    EnvelopeCase{"500 long", sim::Fault::status(500), true, "500", "服务错误！请稍等后，再测试！", "500"},
    EnvelopeCase{"401 without token", sim::Fault::status(401), false, "-1", nullptr, "401"},
    EnvelopeCase{"502", sim::Fault::status(502), false, "-1", nullptr, "502"},
    EnvelopeCase{"not JSON", sim::Fault::notJson(), false, "-1", nullptr, "200"},
    EnvelopeCase{"connection closed", sim::Fault::close(), false, "-1", nullptr, "-1"}));

TEST_F(SessionTest, NothingIsSentForAnEmptyPathOrBody)
{
    // A path or body of only spaces is refused before sending: code -1, a fixed message, and an
    // empty _COMMON_CODE_ since no exchange happened.
    const QString noPath = client.PostJson("  ", "{}", true);
    EXPECT_EQ(member(noPath, "code"), "-1");
    EXPECT_EQ(member(noPath, "msg"), "post请求地址 url不能为空");
    EXPECT_EQ(member(noPath, "_COMMON_CODE_"), "");
    const QString noBody = client.PostJsonLong(kConfigPath, " ", true);
    EXPECT_EQ(member(noBody, "msg"), "请求参数为json字符串");
    // Nothing reached the simulator, not even a login, although the first call asked for
    // authentication.
    EXPECT_EQ(client.requestsSent, 0);
    EXPECT_EQ(backOffice().requests().count(), 0);
}

TEST_F(SessionTest, LocalServiceThatIsNotThereAnswersQuickly)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString url = QStringLiteral("http://127.0.0.1:%1/getdata").arg(closed.serverPort());
    closed.close();
    QElapsedTimer t;
    t.start();
    const QString r = client.PostLocalService(url);
    // A refused connection fails at once, well inside 2 s, instead of waiting out a timeout.
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(member(r, "_COMMON_CODE_"), "-1");
    EXPECT_EQ(member(r, "code"), "-1");
    // This envelope gives its reason in message, not msg.
    EXPECT_NE(member(r, "message"), "<absent>");
}

TEST_F(SessionTest, SilentServiceTimesOutAfterTheReadTimeout)
{
    // The simulator holds its answer for 4 s and the client gives up first, so the call takes
    // between 1.4 and 3.2 s.
    backOffice().script().add(QStringLiteral("api/sys/printTime"), sim::Fault::delay(4000));
    QElapsedTimer t;
    t.start();
    const QString r = client.PostLocalService(baseUrl() + "api/sys/printTime");
    EXPECT_GE(t.elapsed(), 1400);
    EXPECT_LT(t.elapsed(), 3200);
    EXPECT_EQ(member(r, "_COMMON_CODE_"), "-1");
}

TEST(JoinUrlTest, JoinsWithOneSlashUnlessThePathBringsIts)
{
    struct Case {
        const char *base, *path, *url;
    };
    const Case cases[] = {
        {"http://h:1", "api/sys/printTime", "http://h:1/api/sys/printTime"},
        {"http://h:1/", "api/sys/printTime", "http://h:1/api/sys/printTime"},
        {"http://h:1/", "/api/x", "http://h:1//api/x"},
        {"http://h:1", "/api/x", "http://h:1/api/x"},
        {"http://h:1/", " http://other/api/x ", "http://other/api/x"},
        {"http://h:1/", "see https://x/y", "see https://x/y"},
    };
    st::BackendClient c;
    for (const Case &k : cases) {
        c.platformUrl = k.base;
        EXPECT_EQ(c.JoinUrl(k.path), k.url) << k.base << " + " << k.path;
    }
}

TEST_F(SessionTest, OrganisationIdIsSentOnlyWhenPositive)
{
    // Only "12", the one positive number, puts loginTissueId in the login body; zero, empty,
    // non-numeric and negative ids leave it out.
    for (const char *id : {"0", "", "abc", "-3", "12"}) {
        client.Login(baseUrl(), "default", id, false, st::Md5Hex("123456"));
        const auto body = backOffice().requests().last(kLogin)->json();
        EXPECT_EQ(body.contains("loginTissueId"), QString(id) == "12") << id;
        EXPECT_EQ(body["username"], "default");
    }
}

TEST_F(SessionTest, StoringLoginTakesTheSessionFromTheAnswer)
{
    // A failed login with storing turned off (fourth argument false) leaves the token empty.
    EXPECT_FALSE(client.Login(baseUrl(), "default", {}, false, st::Md5Hex("nope")));
    EXPECT_TRUE(client.token.isEmpty()) << "a test login changes nothing";
    EXPECT_TRUE(client.Login(baseUrl(), "default", {}, true, st::Md5Hex("123456")));
    EXPECT_FALSE(client.token.isEmpty());
    EXPECT_EQ(client.loginMessage, "登录成功");
    // The expiry is the fake clock's time at login plus 7200 s.
    EXPECT_EQ(client.tokenExpiry, clock.now().addSecs(7200));
    EXPECT_FALSE(client.loginTissueId.isEmpty());
}

TEST_F(SessionTest, TokenGoesOnlyToThePlatformsOwnOrigin)
{
    client.PostJson(kConfigPath, kConfigBody, true);
    ASSERT_FALSE(client.token.isEmpty());
    // The same server under another name is another origin.
    const QString elsewhere = QStringLiteral("http://localhost:%1/api/sys/printTime").arg(server->port());
    client.PostJson(elsewhere, "{}", true);
    client.PostJson(elsewhere, "{}", false);
    for (const auto &r : backOffice().requests().forPath("api/sys/printTime"))
        EXPECT_TRUE(r.header("token").isEmpty());
    // A relative path is joined to the platform URL, so the token is attached here although the
    // call is unauthenticated.
    client.PostJson("api/sys/printTime", "{}", false);
    EXPECT_EQ(QString::fromUtf8(backOffice().requests().last()->header("token")), client.token)
        << "a valid token rides along on unauthenticated calls to the platform";
}

TEST_F(SessionTest, SecretsNeverReachTheLogs)
{
    const QString digest = st::Md5Hex("123456");
    client.PostJson(kConfigPath, kConfigBody, true);
    backOffice().script().add(kConfigPath, sim::Fault::answerCode(100, "x"));
    // A password digest and a reprint password sent in a refused call, and then a failed login,
    // put secrets in front of the logger.
    client.PostJson(kConfigPath, R"({"password":")" + digest + R"(","reprintPassword":"abc123def"})", true);
    client.Login(baseUrl(), "default", {}, false, st::Md5Hex("wrong"));
    QString logs;
    // Every .txt file below the log folder, in any subfolder, is read into one string.
    QDirIterator it(home.paths().log(), {"*.txt"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        f.open(QIODevice::ReadOnly);
        logs += QString::fromUtf8(f.readAll());
    }
    // Logs must hold something, so the absence checks below cannot pass merely because nothing was
    // written.
    EXPECT_FALSE(logs.isEmpty());
    EXPECT_FALSE(logs.contains(digest));
    EXPECT_FALSE(logs.contains("abc123def"));
    EXPECT_FALSE(logs.contains(client.token));
}

TEST_F(SessionTest, PrintTimeFallsBackToTheLocalClock)
{
    EXPECT_FALSE(client.GetPrintTime().isEmpty());
    backOffice().script().add(QStringLiteral("api/sys/printTime"), sim::Fault::status(500));
    // With the back office answering 500, the print time comes from the fake clock instead.
    EXPECT_EQ(client.GetPrintTime(), "2025-03-05 08:00:00");
}

} // namespace
