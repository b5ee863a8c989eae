/*
 * Exercises the simulated back office over real sockets. Each test starts a BackOfficeThread in a
 * fresh temporary home, sends raw HTTP bytes through RawClient, and checks statuses, JSON answers
 * and what the office recorded. The BackOffice fixture stacks its helpers: exchange sends one
 * request per connection, post sends a JSON body and expects HTTP 200, login gets a token, and
 * call logs in once per test and reuses that token. Weighing adds station-style helpers for
 * arrivals and for the first, second and third weighings. Tests reach the simulator's state
 * through office->run, and they queue faults through script(), which later requests consume in
 * order.
 */
#include "RawHttp.h"

#include "backoffice/BackOfficeThread.h"
#include "backoffice/RecordFamilies.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace sim;
using namespace simtest;

namespace {

// Station id used to start the office and as the registered device in archive lookups, token
// checks and the archive control path.
const QString kDevice = QStringLiteral("11111111-2222-4333-8444-555555555555");
const char *const kPasswordDigest = "e14fcd72fc01736928c70c08a0328de5"; // md5("123456")

// Hex MD5 of the given bytes. It builds the digest a station would send as a password and the
// digest of that digest the office is expected to store.
QString md5(const QByteArray &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

QString text(const ojson &j, const char *key)
{
    return Member(j, key);
}

// Reads j[a][b] as text. If the answer is not an object or lacks a, it yields an empty QString
// instead of throwing, so a refused answer fails the comparison rather than aborting the test.
QString text(const ojson &j, const char *a, const char *b)
{
    return j.is_object() && j.contains(a) ? Member(j.at(a), b) : QString();
}

// One back office on its own thread, in a fresh home.
class BackOffice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        start(kDevice);
    }

    // Can run again after office.reset() to reopen the same home under another device id. m_token
    // is cleared because a token issued by the previous instance must not be reused.
    void start(const QString &deviceId)
    {
        BackOfficeThread::Options o;
        o.home = m_home.path();
        o.deviceId = deviceId;
        office = std::make_unique<BackOfficeThread>(o);
        QString error;
        ASSERT_TRUE(office->start(&error)) << error.toStdString();
        m_token.clear();
    }

    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(office->port()); }

    // Uses one fresh connection per request. When no answer arrives within timeoutMs, it records a
    // failure and returns an empty RawResponse.
    RawResponse exchange(const QByteArray &bytes, int timeoutMs = 5000)
    {
        RawClient client(office->port());
        EXPECT_TRUE(client.connected());
        client.send(bytes);
        const auto r = client.read(timeoutMs);
        EXPECT_TRUE(r) << "no answer";
        return r.value_or(RawResponse{});
    }

    // The JSON answer of an API path; an HTTP status other than 200 fails the test.
    ojson post(const QByteArray &path, const ojson &body, const QByteArray &token = {})
    {
        QList<HttpHeader> headers;
        // The token header is added only when a token is given, so the "missing" token case sends
        // no token header at all.
        if (!token.isEmpty())
            headers.append(HttpHeader{"token", token});
        // Sends the request as HTTP/1.0, so each post gets its own connection and the server
        // closes it after the answer.
        const RawResponse r = exchange(PostBytes(path, QByteArray::fromStdString(body.dump()), headers, "HTTP/1.0", host()));
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        return r.json();
    }

    // Logs in as the default user and returns data.token. A refused login adds a failure and
    // returns an empty token.
    QByteArray login()
    {
        const ojson a = post("/api/sys/login", {{"username", "default"}, {"password", kPasswordDigest}});
        EXPECT_EQ(a.value("code", -1), 0) << a.dump();
        return text(a, "data", "token").toUtf8();
    }

    // An authenticated call with one login per test.
    ojson call(const QByteArray &path, const ojson &body)
    {
        // The first call in a test logs in; later calls reuse m_token until start clears it.
        if (m_token.isEmpty())
            m_token = login();
        return post(path, body, m_token);
    }

    // -999 marks an answer that is not a JSON object, for example a non-JSON body. It differs from
    // every code the tests expect.
    int codeOf(const ojson &answer) const { return answer.is_object() ? answer.value("code", -999) : -999; }

    // Reads how many records a family holds, inside office->run; n is read once run has returned.
    int count(const QString &family)
    {
        int n = 0;
        office->run([&](BackOfficeSim &s) { n = int(s.records(family).size()); });
        return n;
    }

    QTemporaryDir m_home;
    std::unique_ptr<BackOfficeThread> office;
    QByteArray m_token;
};

// ---- the HTTP layer over real sockets --------------------------------------

TEST_F(BackOffice, RecordsTheRawRequestAndAnswersHttp10WithClose)
{
    // The body holds a non-ASCII character, so Content-Length must count bytes. QByteArray::size
    // gives exactly that count.
    const QByteArray body = R"({"x":"值"})";
    RawClient client(office->port());
    // A doubled leading slash and a repeated X-Trace header. The recording must keep the target as
    // sent and every header in order, duplicates included.
    client.send("POST //api/sys/printTime HTTP/1.0\r\nX-Trace: a\r\nUser-Agent: test\r\nX-Trace: b\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    const auto r = client.read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->version, "HTTP/1.0");
    EXPECT_EQ(r->header("Connection"), "close");
    EXPECT_EQ(r->json().value("code", -1), 0);
    // Because the request was HTTP/1.0, the answer carries "Connection: close" and the server
    // closes the socket itself.
    EXPECT_TRUE(client.closedByPeer());

    // Looks the request up by "api/sys/printTime" without slashes and still finds the "//" target,
    // while the stored target keeps both slashes.
    const auto rec = office->requests().last(QStringLiteral("api/sys/printTime"));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->target, "//api/sys/printTime");
    EXPECT_EQ(rec->version, "HTTP/1.0");
    const QList<HttpHeader> expected = {
        {"X-Trace", "a"}, {"User-Agent", "test"}, {"X-Trace", "b"}, {"Content-Length", QByteArray::number(body.size())}};
    EXPECT_EQ(rec->headers, expected);
    EXPECT_EQ(rec->body, body);
}

TEST_F(BackOffice, KeepsAnHttp11ConnectionForPipelinedRequests)
{
    RawClient client(office->port());
    const QByteArray one = PostBytes("/api/sys/printTime", "{}");
    const QByteArray two = PostBytes("/api/sys/getUserTissueList", R"({"username":"default"})");
    // Both requests go out in one write. The answers must come back in order: first printTime with
    // string data, then the organisation list with array data.
    client.send(one + two);
    const auto a = client.read(), b = client.read();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->header("Connection"), "keep-alive");
    EXPECT_TRUE(a->json().at("data").is_string());
    EXPECT_TRUE(b->json().at("data").is_array());
    client.send(one);
    EXPECT_TRUE(client.read());
    // All three requests on the one kept-alive connection are recorded.
    EXPECT_EQ(office->requests().count(), 3);
}

// Parameter pair: the expected status as text, and raw bytes that must not be accepted as a
// request.
class BadBytes : public BackOffice, public ::testing::WithParamInterface<std::pair<const char *, QByteArray>> {};

TEST_P(BadBytes, AreAnsweredWithAnErrorStatusAndTheConnectionCloses)
{
    RawClient client(office->port());
    client.send(GetParam().second);
    const auto r = client.read();
    ASSERT_TRUE(r);
    // The expected status is parsed from the pair's text, for example "413" becomes 413.
    EXPECT_EQ(r->status, QByteArray(GetParam().first).toInt());
    EXPECT_TRUE(client.closedByPeer());
    // A rejected request leaves no recording behind.
    EXPECT_EQ(office->requests().count(), 0);
}

// Cases, in order: a line that is not a request, eight non-text bytes, an HTTP/1.1 request without
// a Host header, a Content-Length of 16777217 (one byte over 16 × 1024 × 1024) which gives 413,
// and a chunked body which gives 501.
INSTANTIATE_TEST_SUITE_P(
    Garbage, BadBytes,
    ::testing::Values(std::make_pair("400", QByteArray("hello there\r\n\r\n")),
                      std::make_pair("400", QByteArray("\x16\x03\x01\x00\xa5\x01\x00\x00", 8)),
                      std::make_pair("400", QByteArray("POST /api/sys/login HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}")),
                      std::make_pair("413", QByteArray("POST /api/sys/file/upload64Img HTTP/1.0\r\n"
                                                       "Content-Length: 16777217\r\n\r\n")),
                      std::make_pair("501", QByteArray("POST /api/sys/login HTTP/1.1\r\nHost: h\r\n"
                                                       "Transfer-Encoding: chunked\r\n\r\n"))));

TEST_F(BackOffice, SendsContinueBeforeTheBodyWhenAsked)
{
    RawClient client(office->port());
    // Only the headers are sent. The body follows only after the interim answer has arrived.
    client.send("POST /api/sys/printTime HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    const auto interim = client.read();
    ASSERT_TRUE(interim);
    // The interim 100 must come before any body is sent; the final 200 follows once the two body
    // bytes arrive.
    EXPECT_EQ(interim->status, 100);
    client.send("{}");
    const auto final = client.read();
    ASSERT_TRUE(final);
    EXPECT_EQ(final->status, 200);
}

TEST_F(BackOffice, RefusesUnknownPathsAndOtherMethods)
{
    // An unknown API path gives 404, GET on an API path gives 405, and a body that is not valid
    // JSON gives 400.
    EXPECT_EQ(exchange(PostBytes("/api/sys/noSuchThing", "{}")).status, 404);
    EXPECT_EQ(exchange("GET /api/sys/printTime HTTP/1.0\r\n\r\n").status, 405);
    EXPECT_EQ(exchange(PostBytes("/api/sys/printTime", "[not json")).status, 400);
}

// ---- session ---------------------------------------------------------------

TEST_F(BackOffice, LoginAnswersTokenUserAndOrganisation)
{
    // Asks for the default user's organisations. There must be two, and the second is chosen so
    // the test shows that login takes a non-default one.
    const ojson tissues = post("/api/sys/getUserTissueList", {{"username", "default"}});
    ASSERT_EQ(codeOf(tissues), 0);
    EXPECT_FALSE(text(tissues, "msg").isEmpty()); // the user's personal name
    ASSERT_EQ(tissues.at("data").size(), 2u);
    const QString second = text(tissues.at("data").at(1), "id");

    const ojson a = post("/api/sys/login", {{"username", "default"}, {"password", kPasswordDigest},
                                           {"loginTissueId", S(second)}});
    ASSERT_EQ(codeOf(a), 0) << a.dump();
    // A token of 32 characters.
    EXPECT_EQ(text(a, "data", "token").size(), 32);
    const ojson &user = a.at("data").at("user");
    EXPECT_FALSE(text(user, "nickName").isEmpty());
    EXPECT_EQ(text(user, "loginTissueId"), second);
    EXPECT_EQ(text(user, "loginTissueName"), text(tissues.at("data").at(1), "tissueName"));
}

class LoginRefusal : public BackOffice, public ::testing::WithParamInterface<std::pair<const char *, ojson>> {};

TEST_P(LoginRefusal, AnswersAReasonAndNoToken)
{
    const ojson a = post("/api/sys/login", GetParam().second);
    EXPECT_NE(codeOf(a), 0);
    EXPECT_FALSE(text(a, "msg").isEmpty());
    // A refused login carries a reason in msg and no data member at all.
    EXPECT_FALSE(a.contains("data"));
}

// foreign_organisation asks for organisation id 42, which is not among the default user's
// organisations. no_password leaves the digest out entirely.
INSTANTIATE_TEST_SUITE_P(
    Logins, LoginRefusal,
    ::testing::Values(
        std::make_pair("wrong_password", ojson{{"username", "default"}, {"password", "0123456789abcdef0123456789abcdef"}}),
        std::make_pair("unknown_user", ojson{{"username", "nobody"}, {"password", kPasswordDigest}}),
        std::make_pair("foreign_organisation",
                       ojson{{"username", "default"}, {"password", kPasswordDigest}, {"loginTissueId", "42"}}),
        std::make_pair("no_password", ojson{{"username", "default"}})),
    [](const auto &info) { return std::string(info.param.first); });

// One token variant, named by how the token is obtained, with the answer code it must produce.
struct TokenCase {
    const char *name;
    int expectedCode;
};

void PrintTo(const TokenCase &c, std::ostream *os)
{
    *os << c.name;
}

class TokenCheck : public BackOffice, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(TokenCheck, GuardsEveryDataPath)
{
    const ojson body{{"flag", "0"}, {"type", "0"}, {"code", S(kDevice)}};
    const QByteArray path = "/api/sys/meter/loadometer/getMeterLoadometerDeliver";
    const std::string name = GetParam().name;
    QByteArray token;
    // valid and expired use a real token. bogus uses a well-formed 32-character token that was
    // never issued, and missing sends no token.
    if (name == "valid" || name == "expired")
        token = login();
    else if (name == "bogus")
        token = "0123456789abcdef0123456789abcdef";
    if (name == "expired")
        office->advanceClock(BackOfficeSim::kDefaultTokenLifetimeSecs + 1);
    const ojson a = post(path, body, token);
    EXPECT_EQ(codeOf(a), GetParam().expectedCode) << a.dump();
    if (GetParam().expectedCode != 0) {
        EXPECT_FALSE(text(a, "msg").isEmpty());
        EXPECT_FALSE(a.contains("data"));
    }
}

// missing and bogus tokens give 403, while an expired token gives 30, so the station can tell the
// two cases apart.
INSTANTIATE_TEST_SUITE_P(Tokens, TokenCheck,
                         ::testing::Values(TokenCase{"valid", 0}, TokenCase{"missing", 403}, TokenCase{"bogus", 403},
                                           TokenCase{"expired", 30}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BackOffice, PrintTimeIsTheBackOfficeClock)
{
    // Moves the back office clock one day ahead. printTime must report real time plus one day,
    // within 5 s, so it follows the simulated clock.
    office->advanceClock(24 * 3600);
    const ojson a = post("/api/sys/printTime", ojson::object());
    const QDateTime printed = QDateTime::fromString(text(a, "data"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(printed.isValid()) << a.dump();
    EXPECT_NEAR(double(QDateTime::currentDateTime().addDays(1).secsTo(printed)), 0.0, 5.0);
}

TEST_F(BackOffice, UploadedImagesAreServedBack)
{
    // 27 bytes including a NUL. The explicit length keeps the bytes after the embedded NUL.
    const QByteArray picture("\xff\xd8\xff\xe0 not really a jpeg \x00\x01\x02", 27);
    QByteArray base64 = picture.toBase64();
    base64.insert(10, "\r\n"); // files are read with line breaks
    // The image name has a space and a non-ASCII character. The stored path that comes back must
    // contain no space.
    const ojson a = call("/api/sys/file/upload64Img", {{"code", base64.toStdString()}, {"imageName", "21A 车.jpg"}});
    ASSERT_EQ(codeOf(a), 0) << a.dump();
    const QString stored = text(a, "data", "data");
    EXPECT_FALSE(stored.contains(u' '));
    // The stored path is percent-encoded with '/' kept, so its folders stay real path segments in
    // the request line.
    const RawResponse r = exchange("GET /images/" + QUrl::toPercentEncoding(stored, "/") + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, picture);

    // "***" is not base64, and the upload is refused.
    EXPECT_NE(codeOf(call("/api/sys/file/upload64Img", {{"code", "***"}})), 0);
    // A dot-dot step out of /images/ does not reach the database file in the home folder and
    // answers 404.
    EXPECT_EQ(exchange("GET /images/../backoffice.sqlite HTTP/1.0\r\n\r\n").status, 404);
}

// ---- registration ----------------------------------------------------------

TEST_F(BackOffice, OperationPasswordRoundTrip)
{
    // The station sends md5("654321"). The office then returns md5 of that digest, which is what
    // the check below compares against.
    const QString digest = md5("654321");
    const ojson saved = call("/api/sys/meter/loadometer/saveMeterLoadometerDevice",
                             {{"doorFlag", "0"}, {"doorInside", "1"}, {"deviceId", S(kDevice)}, {"deviceType", "0"},
                              {"loadometerNo", "01"}, {"reprintPassword", S(digest)}});
    // The save carries the password plus a few archive fields. The lookup below shows that the
    // name and tMark from the existing archive survive it.
    ASSERT_EQ(codeOf(saved), 0) << saved.dump();
    const ojson a = call("/api/sys/meter/loadometer/getMeterLoadometerDeliver",
                         {{"flag", "0"}, {"type", "0"}, {"code", S(kDevice)}});
    ASSERT_EQ(codeOf(a), 0);
    EXPECT_EQ(text(a, "data", "reprintPassword"), md5(digest.toLatin1()));
    // A password-only save keeps the rest of the archive.
    EXPECT_EQ(text(a, "data", "loadometerName"), QString::fromUtf8(BackOfficeSim::kDefaultDeviceName));
    EXPECT_EQ(text(a, "data", "tMark"), QStringLiteral("4"));
}

TEST_F(BackOffice, RegistersANewStationFromTheSettingsWizard)
{
    const ojson lookup{{"flag", "0"}, {"type", "0"}, {"code", "new-device"}};
    // A device that was never registered is refused on lookup. A save with only its deviceId is
    // refused too, so registration needs the archive fields.
    EXPECT_NE(codeOf(call("/api/sys/meter/loadometer/getMeterLoadometerDeliver", lookup)), 0);
    EXPECT_NE(codeOf(call("/api/sys/meter/loadometer/saveMeterLoadometerDevice", {{"deviceId", "new-device"}})), 0);
    const ojson saved = call("/api/sys/meter/loadometer/saveMeterLoadometerDevice",
                             {{"deviceId", "new-device"}, {"loadometerNo", "07"}, {"loadometerName", "七号磅"},
                              {"tMark", "1"}, {"commParity", "0.05"}, {"enabledCarWay", "1"}, {"reprintPassword", ""}});
    ASSERT_EQ(codeOf(saved), 0);
    const ojson a = call("/api/sys/meter/loadometer/getMeterLoadometerDeliver", lookup);
    ASSERT_EQ(codeOf(a), 0);
    const ojson &d = a.at("data");
    EXPECT_EQ(text(d, "loadometerNo"), QStringLiteral("07"));
    EXPECT_EQ(text(d, "tMark"), QStringLiteral("1"));
    EXPECT_EQ(text(d, "commParity"), QStringLiteral("0.05"));
    EXPECT_EQ(text(d, "enabledCarWay"), QStringLiteral("1"));
    // An empty reprintPassword stays empty rather than being hashed.
    EXPECT_EQ(text(d, "reprintPassword"), QString());
}

TEST_F(BackOffice, ConfigurationListsEveryItemAndPointsDownloadsAtItself)
{
    // pageSize 0 and pageNum 0 return every configuration item in one list.
    const ojson a = call("/api/sys/meter/config/getMeterConfigPage", {{"pageSize", "0"}, {"pageNum", "0"}});
    ASSERT_EQ(codeOf(a), 0);
    QMap<QString, ojson> items;
    for (const ojson &item : a.at("data").at("list"))
        items.insert(text(item, "configNo"), item);
    for (const char *no : {"Download", "Image", "weightUrl", "operatePWD", "businessPWD", "updateWeight", "unitWeight",
                           "countWeight", "queryWeightList", "meterAccessLog", "meterWayShipCar",
                           "meterWeightExternalType", "meterBookingCarNfcNo", "AfcWayBill", "carNoEng",
                           "internalTransfer", "portel2_nfcFlag"})
        EXPECT_TRUE(items.contains(QString::fromLatin1(no))) << no;
    // 69 items in all.
    EXPECT_EQ(items.size(), 69);
    // The Download and Image items point at this office's own host and port, so station downloads
    // come back to the simulator.
    const QString base = "http://" + QString::fromLatin1(host()) + "/";
    EXPECT_EQ(text(items["Download"], "configName"), base + "download/");
    EXPECT_EQ(text(items["Image"], "configName"), base + "images/");
    EXPECT_EQ(text(items["unitWeight"], "configName"), QStringLiteral("吨"));
    EXPECT_EQ(text(items["countWeight"], "configName"), QStringLiteral("3"));
    EXPECT_EQ(text(items["operatePWD"], "configName"), QStringLiteral("1"));

    // Changes an item on the office thread. The next page read must already show the new
    // configName.
    office->run([](BackOfficeSim &s) { s.setConfigItem(QStringLiteral("meterWeightExternalType"), {{"configName", "1"}}); });
    const ojson b = call("/api/sys/meter/config/getMeterConfigPage", {{"pageSize", "0"}, {"pageNum", "0"}});
    bool changed = false;
    for (const ojson &item : b.at("data").at("list"))
        changed = changed || (text(item, "configNo") == QLatin1String("meterWeightExternalType")
                              && text(item, "configName") == QLatin1String("1"));
    EXPECT_TRUE(changed);
}

// ---- weighings -------------------------------------------------------------

class Weighing : public BackOffice {
protected:
    // An arrival check as a station sends it, with the doubled leading slash. doorFlag defaults to
    // 1; the gate case passes 0.
    ojson arrival(const char *plate, int doorFlag = 1)
    {
        return call("//api/sys/meter/weight/getMeterWeightByCarNo",
                    {{"pageNum", 1}, {"pageSize", 50}, {"code", plate}, {"carNo", plate}, {"type", 0}, {"flag", 0},
                     {"loadometerNo", "01"}, {"loadometerName", "1号地磅"}, {"deviceIp", "192.168.1.21"},
                     {"doorFlag", doorFlag}, {"doorLoadometer", "0"}, {"doorInside", "1"}});
    }
    // Looks up the plate's open weighing. A plate with no open weighing gets a non-zero code.
    ojson leaveCheck(const char *plate)
    {
        return call("/api/sys/meter/weight/getMeterWeightByArrive",
                    {{"pageNum", 1}, {"pageSize", 50}, {"code", plate}, {"carNo", plate}, {"type", 0}, {"flag", 0},
                     {"doorFlag", 1}});
    }
    // Saves a first weighing. Each member of more overwrites or extends the default body, so tests
    // can attach a waybill, tFlag or leave weight.
    ojson first(const char *plate, const char *amount, const ojson &more = ojson::object())
    {
        ojson body{{"carNo", plate}, {"arriveWeighAmount", amount}, {"arriveLoadometerNo", "01"},
                   {"arriveLoadometerName", "1号地磅"}, {"arriveWeighImage", "2025/03/05/a.jpg"}};
        for (auto it = more.begin(); it != more.end(); ++it)
            body[it.key()] = it.value();
        return call("/api/sys/meter/weight/saveFirstWeight", body);
    }
    // Sends the leave weight to path, which picks a second weighing, a difference submission or a
    // third weighing for the same body.
    ojson leave(const char *path, const QString &id, const char *plate, const char *amount)
    {
        return call(path, {{"id", S(id)}, {"carNo", plate}, {"leaveWeighAmount", amount}, {"tFlag", "5"},
                           {"leaveLoadometerNo", "01"}, {"leaveLoadometerName", "1号地磅"},
                           {"leaveWeighTime", "2025-03-05 10:00:00"}, {"leaveTime", "2025-03-05 10:00:00"}});
    }
    // Fetches one weighing by id, including withdrawn ones, as the withdrawal test reads delFlag
    // this way.
    ojson byId(const QString &id) { return call("/api/sys/meter/weight/getMeterWeight", {{"id", S(id)}, {"status", "0"}}); }
};

TEST_F(Weighing, WaybillTruckWeighsInAndOutWithinItsBand)
{
    const ojson admitted = arrival("粤A12345");
    ASSERT_EQ(codeOf(admitted), 0) << admitted.dump();
    const ojson &w = admitted.at("data");
    EXPECT_EQ(text(w, "tFlag"), QStringLiteral("0"));
    EXPECT_EQ(text(w, "arriveType"), QStringLiteral("11销售发货"));
    const QString billNo = text(w, "externalCode");
    EXPECT_TRUE(billNo.startsWith(QLatin1String("YD")));
    EXPECT_NE(codeOf(leaveCheck("粤A12345")), 0); // nothing open yet

    // The first weighing carries the arrival's waybill code. Without it the weighing would not be
    // tied to the waybill the later checks read.
    const ojson saved = first("粤A12345", "45.30",
                              {{"externalCode", S(billNo)}, {"externalType", "common"}, {"externalTable", "meter_way_car"},
                               {"arriveType", "11销售发货"}, {"accessLogFlag", "1"}});
    ASSERT_EQ(codeOf(saved), 0) << saved.dump();
    const QString id = text(saved, "data", "id");
    EXPECT_EQ(text(saved, "data", "tFlag"), QStringLiteral("2"));
    EXPECT_TRUE(text(saved, "data", "arriveNo").startsWith(QLatin1String("JC")));
    // While one weighing is open for a plate, a second first weighing for it is refused.
    EXPECT_NE(codeOf(first("粤A12345", "44")), 0); // no second open weighing

    const ojson open = leaveCheck("粤A12345");
    ASSERT_EQ(codeOf(open), 0);
    EXPECT_EQ(text(open, "data", "id"), id);
    // The amount saved as "45.30" is returned as "45.3", without the trailing zero.
    EXPECT_EQ(text(open, "data", "arriveWeighAmount"), QStringLiteral("45.3"));

    // 45.3 minus 10.0 is a net of 35.3, which is outside the waybill's band. The answer is code
    // 100 and tFlag stays at "2".
    const ojson outOfBand = leave("/api/sys/meter/weight/saveSecondWeight", id, "粤A12345", "10.0"); // net 35.3
    EXPECT_EQ(codeOf(outOfBand), 100);
    EXPECT_EQ(text(byId(id), "data", "tFlag"), QStringLiteral("2"));

    // 45.3 minus 15.0 is a net of 30.3, which is inside the band. The weighing finishes with tFlag
    // "5".
    const ojson done = leave("/api/sys/meter/weight/saveSecondWeight", id, "粤A12345", "15.0"); // net 30.3
    ASSERT_EQ(codeOf(done), 0) << done.dump();
    EXPECT_EQ(text(done, "data", "tFlag"), QStringLiteral("5"));
    EXPECT_EQ(text(done, "data", "realQuantity"), QStringLiteral("30.3"));
    EXPECT_EQ(text(done, "data", "externalCode"), billNo);
    EXPECT_NE(codeOf(leaveCheck("粤A12345")), 0);
    // Once the weighing is finished, no open weighing remains and a repeated second weighing is
    // refused.
    EXPECT_NE(codeOf(leave("/api/sys/meter/weight/saveSecondWeight", id, "粤A12345", "15.0")), 0);

    // The waybill itself records both weighings and the net of 30.3.
    const ojson waybill = call("/api/sys/meter/meterWayCar/getMeterWayCar", {{"id", S(text(w, "externalWayBillId"))}});
    EXPECT_EQ(text(waybill, "data", "arriveFlag"), QStringLiteral("1"));
    EXPECT_EQ(text(waybill, "data", "leaveFlag"), QStringLiteral("1"));
    EXPECT_EQ(text(waybill, "data", "netQuantity"), QStringLiteral("30.3"));
    const ojson lines = call("/api/sys/getBaseWeightDetailPage", {{"pageNum", 1}, {"pageSize", 9999},
                                                                  {"arriveNo", S(text(saved, "data", "arriveNo"))},
                                                                  {"carNo", "粤A12345"}});
    ASSERT_EQ(lines.at("data").at("list").size(), 1u);
    EXPECT_EQ(text(lines.at("data").at("list").at(0), "goodsName"), QStringLiteral("碎石"));
}

TEST_F(Weighing, AWeightOutsideTheBandIsAcceptedAsADifference)
{
    const QString billNo = text(arrival("粤A12345"), "data", "externalCode");
    const QString id = text(first("粤A12345", "45", {{"externalCode", S(billNo)}}), "data", "id");
    // 45 minus 5 is a net of 40, outside the band, so saveSecondWeight answers 100. The difference
    // path then accepts the same weights and marks tMark "1".
    ASSERT_EQ(codeOf(leave("/api/sys/meter/weight/saveSecondWeight", id, "粤A12345", "5")), 100);
    const ojson accepted = leave("/api/sys/meter/weight/saveWeightDifferenceSubmit", id, "粤A12345", "5");
    ASSERT_EQ(codeOf(accepted), 0) << accepted.dump();
    EXPECT_EQ(text(accepted, "data", "tFlag"), QStringLiteral("5"));
    EXPECT_EQ(text(accepted, "data", "realQuantity"), QStringLiteral("40"));
    EXPECT_EQ(text(accepted, "data", "tMark"), QStringLiteral("1"));
}

TEST_F(Weighing, AFixedTareFinishesTheWeighingAtOnce)
{
    // This plate has a fixed tare of 15.2 on file. The first weighing of 48.7 finishes at once,
    // with 48.7 − 15.2 = 33.5.
    const ojson saved = first("粤B66666", "48.7");
    ASSERT_EQ(codeOf(saved), 0);
    EXPECT_EQ(text(saved, "data", "tFlag"), QStringLiteral("5"));
    EXPECT_EQ(text(saved, "data", "leaveWeighAmount"), QStringLiteral("15.2"));
    EXPECT_EQ(text(saved, "data", "realQuantity"), QStringLiteral("33.5"));
    EXPECT_NE(codeOf(leaveCheck("粤B66666")), 0);
}

TEST_F(Weighing, AKnownLeaveSideNeedsTheThirdWeighing)
{
    const ojson admitted = arrival("粤E55555");
    ASSERT_EQ(codeOf(admitted), 0);
    // The waybill already knows the leave-side weight of 16.8. The arrival answers tFlag "4"
    // instead of "0".
    EXPECT_EQ(text(admitted, "data", "tFlag"), QStringLiteral("4"));
    EXPECT_EQ(text(admitted, "data", "leaveWeighAmount"), QStringLiteral("16.8"));
    const ojson saved = first("粤E55555", "50.3", {{"tFlag", "4"}, {"leaveWeighAmount", "16.8"},
                                                     {"externalCode", S(text(admitted, "data", "externalCode"))}});
    ASSERT_EQ(codeOf(saved), 0);
    const QString id = text(saved, "data", "id");
    EXPECT_EQ(text(saved, "data", "tFlag"), QStringLiteral("4"));
    // After the first weighing the net is provisional: 50.3 − 16.8 = 33.5. tFlag stays "4",
    // waiting for the third weighing.
    EXPECT_EQ(text(saved, "data", "realQuantity"), QStringLiteral("33.5"));
    EXPECT_EQ(text(leaveCheck("粤E55555"), "data", "tFlag"), QStringLiteral("4"));

    // For a tFlag "4" weighing the second-weighing path is refused. Only saveThreeWeight closes
    // it, here with 50.3 − 17.1 = 33.2.
    EXPECT_NE(codeOf(leave("/api/sys/meter/weight/saveSecondWeight", id, "粤E55555", "17.1")), 0);
    const ojson third = leave("/api/sys/meter/weight/saveThreeWeight", id, "粤E55555", "17.1");
    ASSERT_EQ(codeOf(third), 0) << third.dump();
    EXPECT_EQ(text(third, "data", "tFlag"), QStringLiteral("5"));
    EXPECT_EQ(text(third, "data", "realQuantity"), QStringLiteral("33.2"));
}

TEST_F(Weighing, AKnownLeaveSideTruckWithoutFirstWeighingIsCompletedByTheThird)
{
    const ojson admitted = arrival("粤E55555");
    ASSERT_EQ(text(admitted, "data", "tFlag"), QStringLiteral("4"));
    const QString code = text(admitted, "data", "externalCode");
    // The station weighs the loaded truck once, as its third weighing.
    ojson body{{"carNo", "粤E55555"}, {"leaveWeighAmount", "50.3"}, {"leaveLoadometerNo", "01"},
               {"leaveLoadometerName", "1号地磅"}};
    const ojson third = call("/api/sys/meter/weight/saveThreeWeight", body);
    ASSERT_EQ(codeOf(third), 0) << third.dump();
    // With no first weighing, the third weighing's 50.3 becomes the arrival weight and the
    // waybill's 16.8 becomes the leave weight, for a net of 33.5.
    EXPECT_EQ(text(third, "data", "arriveWeighAmount"), QStringLiteral("50.3"));
    EXPECT_EQ(text(third, "data", "leaveWeighAmount"), QStringLiteral("16.8"));
    EXPECT_EQ(text(third, "data", "realQuantity"), QStringLiteral("33.5"));
    EXPECT_EQ(text(third, "data", "tFlag"), QStringLiteral("5"));
    EXPECT_EQ(text(byId(text(third, "data", "id")), "data", "externalCode"), code);
    EXPECT_NE(codeOf(call("/api/sys/meter/weight/saveThreeWeight", body)), 0) << "the waybill is done";
    body["carNo"] = "粤A12345"; // a waybill without a known leave side
    EXPECT_NE(codeOf(call("/api/sys/meter/weight/saveThreeWeight", body)), 0);
}

TEST_F(Weighing, WithdrawalVoidsTheWeighingAndReopensTheWaybill)
{
    const QString billNo = text(arrival("粤A12345"), "data", "externalCode");
    const QString id = text(first("粤A12345", "45", {{"externalCode", S(billNo)}}), "data", "id");
    // Sends the id both alone and as a one-element ids list.
    const ojson removed = call("/api/sys/meter/weight/deleteMeterWeights", {{"id", S(id)}, {"ids", {S(id)}}});
    ASSERT_EQ(codeOf(removed), 0);
    EXPECT_EQ(text(byId(id), "data", "delFlag"), QStringLiteral("1"));
    EXPECT_NE(codeOf(leaveCheck("粤A12345")), 0);
    // The withdrawn weighing frees its waybill, so a new arrival gets the same bill number back.
    EXPECT_EQ(text(arrival("粤A12345"), "data", "externalCode"), billNo);
    // Withdrawing the same weighing twice is refused.
    EXPECT_NE(codeOf(call("/api/sys/meter/weight/deleteMeterWeights", {{"id", S(id)}, {"ids", {S(id)}}})), 0);
}

// One refused arrival: the plate, the doorFlag it is sent with, and the back office code it must
// produce.
struct ArrivalCase {
    const char *name;
    const char *plate;
    int doorFlag;
    int code;
};

void PrintTo(const ArrivalCase &c, std::ostream *os)
{
    *os << c.name;
}

class ArrivalRefusal : public Weighing, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(ArrivalRefusal, AnswersTheBackOfficeCode)
{
    const ojson a = arrival(GetParam().plate, GetParam().doorFlag);
    EXPECT_EQ(codeOf(a), GetParam().code) << a.dump();
    EXPECT_FALSE(text(a, "msg").isEmpty());
}

// A plate with no waybill gives 100, a barred vehicle gives 2, and a plate that already has a gate
// record gives 1000 when checked with doorFlag 0.
INSTANTIATE_TEST_SUITE_P(Plates, ArrivalRefusal,
                         ::testing::Values(ArrivalCase{"no_waybill", "粤Z99999", 1, 100},
                                           ArrivalCase{"barred_vehicle", "粤D00001", 1, 2},
                                           ArrivalCase{"gate_record_exists", "鲁B33333", 0, 1000}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Weighing, PageQueryFindsOpenWeighingsAndPages)
{
    first("粤Z11111", "20");
    first("粤Z22222", "21");
    const QString finished = text(first("粤B66666", "40"), "data", "id"); // closed at once
    const ojson open = call("/api/sys/meter/weight/getMeterWeightPage",
                            {{"pageNum", 1}, {"pageSize", 50}, {"tFlag", "1"}});
    ASSERT_EQ(codeOf(open), 0);
    QStringList plates;
    for (const ojson &w : open.at("data").at("list"))
        plates << text(w, "carNo");
    EXPECT_EQ(plates, (QStringList{"粤Z22222", "粤Z11111", "鲁B33333"})); // newest first

    const ojson page2 = call("/api/sys/meter/weight/getMeterWeightPage",
                             {{"pageNum", 2}, {"pageSize", 1}, {"carNoLike", "Z"}});
    EXPECT_EQ(page2.at("data").value("total", 0), 2);
    ASSERT_EQ(page2.at("data").at("list").size(), 1u);
    EXPECT_EQ(text(page2.at("data").at("list").at(0), "carNo"), QStringLiteral("粤Z11111"));

    // Filtering by id alone finds the weighing that was finished at once.
    const ojson byId = call("/api/sys/meter/weight/getMeterWeightPage", {{"id", S(finished)}});
    ASSERT_EQ(byId.at("data").at("list").size(), 1u);
    EXPECT_EQ(text(byId.at("data").at("list").at(0), "tFlag"), QStringLiteral("5"));
}

TEST_F(Weighing, AVoidedWaybillNamesItsReplacement)
{
    // The seeded truck inside the site holds an open weighing on a voided waybill.
    const ojson inside = leaveCheck("鲁B33333");
    ASSERT_EQ(codeOf(inside), 0);
    const QString voided = text(inside, "data", "externalCode");
    const ojson a = call("/api/sys/meter/weight/getMeterWeightByExternalCode",
                         {{"pageNum", 1}, {"pageSize", 50}, {"code", S(voided)}, {"externalCode", S(voided)}, {"type", 0}});
    ASSERT_EQ(codeOf(a), 0);
    const QString replacement = text(a, "data", "externalReplaceCode");
    EXPECT_FALSE(replacement.isEmpty());
    EXPECT_NE(replacement, voided);
    EXPECT_EQ(text(a, "data", "allGoodsGG"), QStringLiteral("40-80mm"));
    // Asked by the replacement, it answers the same weighing with the voided one as scrapped.
    const ojson b = call("/api/sys/meter/weight/getMeterWeightByExternalCode", {{"externalCode", S(replacement)}});
    ASSERT_EQ(codeOf(b), 0);
    EXPECT_EQ(text(b, "data", "id"), text(inside, "data", "id"));
    EXPECT_EQ(text(b, "data", "carNo"), QStringLiteral("鲁B33333"));
    EXPECT_EQ(text(b, "data", "externalCode"), replacement);
    EXPECT_EQ(text(b, "data", "externalScrapCode"), voided);
    EXPECT_EQ(text(b, "data", "maxWeight"), QStringLiteral("26"));
    // It goes out on the replacement's limits: 25 t net is outside the voided 18 to 24 t.
    const QString id = text(inside, "data", "id");
    // The leave weight of 39.6 gives a net of 25. It is accepted on the replacement's limits, and
    // both codes stay on the finished weighing.
    const ojson out = leave("/api/sys/meter/weight/saveSecondWeight", id, "鲁B33333", "39.6");
    ASSERT_EQ(codeOf(out), 0) << out.dump();
    EXPECT_EQ(text(out, "data", "realQuantity"), QStringLiteral("25"));
    EXPECT_EQ(text(out, "data", "externalScrapCode"), voided);
    EXPECT_EQ(text(out, "data", "externalReplaceCode"), replacement);
    // An unknown external code answers 100.
    EXPECT_EQ(codeOf(call("/api/sys/meter/weight/getMeterWeightByExternalCode", {{"externalCode", "NONE"}})), 100);
}

TEST_F(Weighing, ExportedTicketIsAPdfOfTheWeighing)
{
    const ojson saved = first("粤Z33333", "31.5");
    const QString id = text(saved, "data", "id");
    // weightTemplateFlag "0" gives a full address on this office's port. Only its path is
    // requested, and it must return the ticket PDF holding the arriveNo and the weight 31.5.
    const ojson a = call("/api/sys/meter/weight/exportMeterWeightExcel", {{"id", S(id)}, {"weightTemplateFlag", "0"}});
    ASSERT_EQ(codeOf(a), 0);
    const QUrl url(text(a, "msg"));
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.port(), office->port());
    const RawResponse pdf = exchange("GET " + url.path().toUtf8() + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(pdf.status, 200);
    EXPECT_TRUE(pdf.body.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.body.contains(text(saved, "data", "arriveNo").toLatin1()));
    EXPECT_TRUE(pdf.body.contains("31.5"));
}

// ---- gate, weight log, alarms ----------------------------------------------

TEST_F(BackOffice, CarEntersAndLeavesThroughTheGate)
{
    // The gate pre-check knows this plate and answers its driver. The unknown plate on the next
    // line is refused.
    const ojson may = call("/api/sys/meter/getMeterAccessLogByCanNoArrive", {{"carNo", "粤C88888"}, {"carType", "1"}});
    ASSERT_EQ(codeOf(may), 0);
    EXPECT_EQ(text(may, "data", "carDriver"), QStringLiteral("陈经理"));
    EXPECT_NE(codeOf(call("/api/sys/meter/getMeterAccessLogByCanNoArrive", {{"carNo", "粤Z00000"}, {"carType", "1"}})), 0);

    // accessFlag "1" records the car as inside. The page query then finds exactly that record.
    const ojson entered = call("/api/sys/meter/enterFactory",
                               {{"carType", "1"}, {"carNo", "粤C88888"}, {"accessFlag", "1"}, {"accessArriveFlag", "0"},
                                {"accessArriveLoadometerNo", "01"}, {"trafficType", "1"}});
    ASSERT_EQ(codeOf(entered), 0);
    const QString id = text(entered, "data", "id");
    const ojson inside = call("/api/sys/meter/getMeterAccessLogPage",
                              {{"pageNum", 1}, {"pageSize", 50}, {"carNo", "粤C88888"}, {"accessFlag", "1"}});
    ASSERT_EQ(inside.at("data").at("list").size(), 1u);
    EXPECT_EQ(text(inside.at("data").at("list").at(0), "id"), id);

    // accessFlag "2" marks the record as left and sets a leave time.
    const ojson left = call("/api/sys/meter/leaveFactory", {{"id", S(id)}, {"carNo", "粤C88888"}, {"accessFlag", "2"}});
    ASSERT_EQ(codeOf(left), 0);
    const ojson record = call("/api/sys/meter/getMeterAccessLog", {{"id", S(id)}});
    EXPECT_EQ(text(record, "data", "accessFlag"), QStringLiteral("2"));
    EXPECT_FALSE(text(record, "data", "accessLeaveTime").isEmpty());
    // Leaving again on the same record answers 1000.
    EXPECT_EQ(codeOf(call("/api/sys/meter/leaveFactory", {{"id", S(id)}, {"carNo", "粤C88888"}})), 1000);
}

TEST_F(BackOffice, ABookingIsFoundByItsVoucherAndEntersOnce)
{
    // A voucher presented with the wrong plate is refused.
    EXPECT_NE(codeOf(call("/api/sys/meter/getMeterBookingCarByNfcNo", {{"nfcNo", "NFC0001"}, {"code", "NFC0001"},
                                                                        {"carNo", "粤X00000"}})),
              0);
    const ojson found = call("/api/sys/meter/getMeterBookingCarByNfcNo",
                             {{"nfcNo", "NFC0001"}, {"code", "NFC0001"}, {"carNo", "粤F77777"}});
    ASSERT_EQ(codeOf(found), 0);
    EXPECT_EQ(text(found, "data", "otherGrossWeight"), QStringLiteral("43.25"));
    // An unknown voucher is not an error. It answers code 0 with null data.
    const ojson none = call("/api/sys/meter/getMeterBookingCarByNfcNo", {{"nfcNo", "NFC9999"}});
    EXPECT_EQ(codeOf(none), 0);
    EXPECT_TRUE(none.at("data").is_null());

    const ojson enter{{"id", S(text(found, "data", "id"))}, {"carNo", "粤F77777"}, {"nfcNo", "NFC0001"},
                      {"loadometerNo", "01"}};
    ASSERT_EQ(codeOf(call("/api/sys/meter/enteringFactory", enter)), 0);
    // The same booking cannot enter twice. Only one inside record exists afterwards.
    EXPECT_NE(codeOf(call("/api/sys/meter/enteringFactory", enter)), 0);
    const ojson inside = call("/api/sys/meter/getMeterAccessLogPage", {{"carNo", "粤F77777"}, {"accessFlag", "1"}});
    EXPECT_EQ(inside.at("data").value("total", 0), 1);
}

TEST_F(BackOffice, ATareIsKeptAndFoundByPlateAndAShiftIsCurrent)
{
    // The current shift must contain the present moment.
    const ojson shift = call("/api/sys/meter/class/getMeterClassTime", ojson::object());
    ASSERT_EQ(codeOf(shift), 0);
    const QDateTime from = LooseDateTime(text(shift, "data", "startDateTime"), false);
    const QDateTime to = LooseDateTime(text(shift, "data", "endDateTime"), false);
    EXPECT_TRUE(from <= QDateTime::currentDateTime() && QDateTime::currentDateTime() < to);

    // weightTareStatus "1" keeps the weight as a tare for this plate, valid until the shift's end
    // time.
    const ojson saved = call("/api/sys/meter/weight/record/saveMeterWeightRecord",
                             {{"weightCarNo", "粤Z44444"}, {"weightAmount", "14.8000"}, {"weightTareStatus", "1"},
                              {"weightUseCount", "0"}, {"weightClassFlag", "1"},
                              {"weightClassEndTime", S(text(shift, "data", "endDateTime"))}});
    ASSERT_EQ(codeOf(saved), 0);
    EXPECT_FALSE(text(saved, "data", "weightSerial").isEmpty());
    const ojson tare = call("/api/sys/meter/weight/record/getMeterWeightRecordByCarTare", {{"code", "粤Z44444"}});
    ASSERT_EQ(codeOf(tare), 0);
    // The stored "14.8000" comes back as "14.8".
    EXPECT_EQ(text(tare, "data", "weightAmount"), QStringLiteral("14.8"));
    office->advanceClock(13 * 3600); // the shift is over, and its tare with it
    EXPECT_NE(codeOf(call("/api/sys/meter/weight/record/getMeterWeightRecordByCarTare", {{"code", "粤Z44444"}})), 0);
}

TEST_F(BackOffice, ARaisedAlarmIsOfferedForAnnouncementUntilPlayed)
{
    const ojson raised = call("/api/sys/iot/device/alarm/log/saveIotDeviceAlarmLog",
                              {{"loadometerNo", "01"}, {"loadometerName", "1号地磅"}, {"deviceIp", "192.168.1.21"},
                               {"externalCode", "A-carWeight-粤Z55555"}, {"alarmTypeCode", "carWeight"},
                               {"carNo", "粤Z55555"}, {"alarmDirection", "进"}, {"alarmNote", "没有运单"}});
    ASSERT_EQ(codeOf(raised), 0);
    // The alarm time filter is one hour ago, cut down to the full hour, so the alarm just raised
    // falls inside it.
    const QString hourAgo = QDateTime::currentDateTime().addSecs(-3600).toString(QStringLiteral("yyyy-MM-dd HH:00:00"));
    // Filters for alarms at station 01 that should play a sound and have not played yet.
    const ojson pending{{"pageNum", 1}, {"pageSize", 3}, {"pageSort", "6"}, {"deleteFlag", "0"}, {"tMark", "0"},
                        {"playSoundFlag", "1"}, {"loadometerNo", "01"}, {"playSoundSuccess", "0"}, {"alarmTime", S(hourAgo)}};
    const ojson found = call("/api/sys/iot/device/alarm/log/getIotDeviceAlarmLogPage", pending);
    ASSERT_EQ(found.at("data").at("list").size(), 1u);
    const ojson &alarm = found.at("data").at("list").at(0);
    EXPECT_EQ(text(alarm, "playSoundContent"), QStringLiteral("没有运单"));
    // Marking the alarm as played with status "1" removes it from the pending list.
    ASSERT_EQ(codeOf(call("/api/sys/iot/device/alarm/log/playIotDeviceAlarmLog",
                          {{"id", S(text(alarm, "id"))}, {"status", "1"}})),
              0);
    EXPECT_EQ(call("/api/sys/iot/device/alarm/log/getIotDeviceAlarmLogPage", pending).at("data").at("list").size(), 0u);
}

TEST_F(BackOffice, ReferenceListsFilterOnTheirMembers)
{
    // Each reference list applies its filter members: two employees on duty with that post, three
    // message texts, and two areas that are not forbidden.
    const ojson duty = call("/api/sys/base/employee/getBaseEmployeePage",
                            {{"pageNum", 1}, {"pageSize", 50}, {"tFlag", "0"}, {"postname", "地磅员"}});
    EXPECT_EQ(duty.at("data").value("total", 0), 2);
    const ojson texts = call("/api/sys/enum/getSysEnumPage", {{"enumCategoryCode", "ManualPlayTtsMessage"}});
    EXPECT_EQ(texts.at("data").value("total", 0), 3);
    EXPECT_FALSE(text(texts.at("data").at("list").at(0), "enumId").isEmpty());
    const ojson areas = call("/api/sys/meter/factory/area/getMeterFactoryAreaPage", {{"forbidStatus", "0"}});
    EXPECT_EQ(areas.at("data").value("total", 0), 2);
}

// ---- scripted faults -------------------------------------------------------

struct FaultCase {
    // One scripted fault: its trace name, the fault, the HTTP status it must produce, and a check
    // on each faulted answer.
    const char *name;
    Fault fault;
    int httpStatus;
    std::function<void(const RawResponse &)> check;
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScriptedFault : public BackOffice, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ScriptedFault, AppliesTheGivenNumberOfTimesThenTheRealAnswerReturns)
{
    Fault f = GetParam().fault;
    // The path is given with a leading slash here and without one in other tests; requests match
    // both forms. repeat(2) makes the fault apply to the next two requests.
    office->script().add(QStringLiteral("/api/sys/printTime"), f.repeat(2));
    const QByteArray request = PostBytes("/api/sys/printTime", "{}", {}, "HTTP/1.0");
    for (int i = 0; i < 2; ++i) {
        const RawResponse r = exchange(request);
        EXPECT_EQ(r.status, GetParam().httpStatus);
        GetParam().check(r);
    }
    const RawResponse real = exchange(request);
    EXPECT_EQ(real.status, 200);
    EXPECT_EQ(real.json().value("code", -1), 0);
    EXPECT_TRUE(real.json().value("data", ojson()).is_string()) << real.body.toStdString(); // the server time
    // All three requests are recorded, the faulted ones included.
    EXPECT_EQ(office->requests().count(QStringLiteral("api/sys/printTime")), 3);
}

// Keeps the expected code as a JSON value, so "abc" is compared as a string and 403 as a number. A
// faulted answer also has no data member.
auto codeIs(const ojson &expected)
{
    return [expected](const RawResponse &r) {
        const ojson j = r.json();
        ASSERT_TRUE(j.is_object());
        EXPECT_EQ(j.at("code"), expected);
        EXPECT_FALSE(j.contains("data"));
    };
}

// "absent" means no data member, "null" means a null data member, and any other shape means an
// empty object.
auto dataIs(const char *shape)
{
    return [shape = std::string(shape)](const RawResponse &r) {
        const ojson j = r.json();
        EXPECT_EQ(j.value("code", -1), 0);
        if (shape == "absent")
            EXPECT_FALSE(j.contains("data"));
        else if (shape == "null")
            EXPECT_TRUE(j.at("data").is_null());
        else
            EXPECT_EQ(j.at("data"), ojson::object());
    };
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ScriptedFault,
    ::testing::Values(
        FaultCase{"http401", Fault::status(401), 401, [](const RawResponse &r) { EXPECT_TRUE(r.json().is_discarded()); }},
        FaultCase{"http404", Fault::status(404), 404, [](const RawResponse &) {}},
        FaultCase{"http500", Fault::status(500), 500, [](const RawResponse &) {}},
        FaultCase{"not_json", Fault::notJson(), 200, [](const RawResponse &r) { EXPECT_TRUE(r.json().is_discarded()); }},
        FaultCase{"code403", Fault::answerCode(403, QStringLiteral("token失效")), 200, codeIs(403)},
        FaultCase{"code30", Fault::answerCode(30, QStringLiteral("登录超时")), 200, codeIs(30)},
        FaultCase{"code100", Fault::answerCode(100, QStringLiteral("没有运单")), 200, codeIs(100)},
        FaultCase{"code_not_numeric", Fault::answerCode("abc", QStringLiteral("怪")), 200, codeIs("abc")},
        FaultCase{"data_null", Fault::emptyData(DataShape::Null), 200, dataIs("null")},
        FaultCase{"data_empty", Fault::emptyData(DataShape::EmptyObject), 200, dataIs("empty")},
        FaultCase{"data_absent", Fault::emptyData(DataShape::Absent), 200, dataIs("absent")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BackOffice, ADelayHoldsOnlyThatAnswer)
{
    // Holds the printTime answer for 1500 ms.
    office->script().add(QStringLiteral("api/sys/printTime"), Fault::delay(1500));
    QElapsedTimer t;
    t.start();
    RawClient slow(office->port());
    slow.send(PostBytes("/api/sys/printTime", "{}"));
    EXPECT_FALSE(slow.read(300)); // a client with a short time-out gives up

    // Another connection is answered while the delayed one waits, well under 1200 ms from the
    // start, so the delay holds only that one answer.
    const RawResponse other = exchange(PostBytes("/api/sys/getUserTissueList", R"({"username":"default"})"));
    EXPECT_EQ(other.json().value("code", -1), 0);
    EXPECT_LT(t.elapsed(), 1200);

    const auto late = slow.read(5000);
    ASSERT_TRUE(late);
    // The late answer still arrives on the slow connection, no earlier than about 1500 ms, with 50
    // ms of slack.
    EXPECT_GE(t.elapsed(), 1450);
    EXPECT_EQ(late->json().value("code", -1), 0);
}

TEST_F(BackOffice, ClosingDropsTheConnectionWithoutAnAnswer)
{
    office->script().add(QStringLiteral("api/sys/login"), Fault::close());
    RawClient client(office->port());
    client.send(PostBytes("/api/sys/login", R"({"username":"default"})"));
    // The close fault drops the connection without sending a byte, and the request is still
    // recorded.
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_TRUE(client.unread().isEmpty());
    EXPECT_EQ(office->requests().count(QStringLiteral("api/sys/login")), 1);
}

TEST_F(BackOffice, AnOpenEndedFaultLastsUntilCleared)
{
    // "*" matches every path. always() keeps the fault in force across all requests until clear()
    // removes it.
    office->script().add(QStringLiteral("*"), Fault::status(503).always());
    for (const char *path : {"/api/sys/printTime", "/api/sys/login", "/api/sys/printTime"})
        EXPECT_EQ(exchange(PostBytes(path, "{}")).status, 503) << path;
    office->script().clear();
    EXPECT_EQ(exchange(PostBytes("/api/sys/printTime", "{}")).status, 200);
}

TEST_F(BackOffice, ControlPathsScriptAndReadRecordingsFromOtherProcesses)
{
    // Two entries for one path, used in order: a code-30 answer once, then a 404 from the entry
    // without times. After that the real answer returns.
    const QByteArray script = R"([{"path":"api/sys/printTime","fault":"code","code":30,"msg":"timeout","times":1},
                                  {"path":"api/sys/printTime","fault":"status","status":404}])";
    EXPECT_EQ(exchange(PostBytes("/sim/script", script)).json().value("code", -1), 0);
    // An unknown fault kind makes the whole script body fail with 400.
    EXPECT_EQ(exchange(PostBytes("/sim/script", R"({"path":"x","fault":"nonsense"})")).status, 400);

    const QByteArray request = PostBytes("/api/sys/printTime", R"({"n":1})", {{"token", "abc"}});
    EXPECT_EQ(exchange(request).json().value("code", -1), 30);
    EXPECT_EQ(exchange(request).status, 404);
    EXPECT_EQ(exchange(request).status, 200);

    // Reads the recordings over HTTP, as another process would. Each header comes as a [name,
    // value] pair, and the body as a string.
    const ojson recorded = exchange("GET /sim/requests?path=api/sys/printTime HTTP/1.0\r\n\r\n").json();
    ASSERT_EQ(recorded.at("data").size(), 3u);
    const ojson &first = recorded.at("data").at(0);
    EXPECT_EQ(first.at("body"), R"({"n":1})");
    EXPECT_EQ(first.at("method"), "POST");
    bool sawToken = false;
    for (const ojson &h : first.at("headers"))
        sawToken = sawToken || (h.at(0) == "token" && h.at(1) == "abc");
    EXPECT_TRUE(sawToken);

    exchange(PostBytes("/sim/requests/clear", "{}"));
    EXPECT_EQ(office->requests().count(), 0); // control paths themselves are not recorded
}

TEST_F(BackOffice, ArchiveControlPathChangesOnlyAKnownStationsArchive)
{
    const ojson changed =
        exchange(PostBytes("/sim/archive", R"({"deviceId":")" + kDevice.toUtf8() + R"(","doorInside":"0"})")).json();
    ASSERT_EQ(changed.value("code", -1), 0) << changed.dump();
    EXPECT_EQ(Member(changed.at("data").at("archive"), "doorInside"), QStringLiteral("0"));
    // Without a deviceId, or with an unknown one, the archive is left unchanged and the answer is
    // 400.
    EXPECT_EQ(exchange(PostBytes("/sim/archive", R"({"doorInside":"0"})")).status, 400);
    EXPECT_EQ(exchange(PostBytes("/sim/archive", R"({"deviceId":"nobody","doorInside":"0"})")).status, 400);
}

// ---- the demo site ---------------------------------------------------------

TEST_F(BackOffice, SeedingOnceAndRegisteringLaterStations)
{
    // Demo data families that a restart on the same database must not seed again.
    const QStringList kinds = {QStringLiteral("wayCar"), QStringLiteral("bookingCar"), QStringLiteral("config"),
                               QStringLiteral("baseCar"), QStringLiteral("weight"), QStringLiteral("employee")};
    QList<int> before;
    for (const QString &k : kinds)
        before << count(k);
    EXPECT_GT(before[0], 0);

    office.reset(); // a second start on the same database
    start(kDevice);
    QList<int> again;
    for (const QString &k : kinds)
        again << count(k);
    // Counts after the restart equal those before it, and only the one station is registered.
    EXPECT_EQ(again, before);
    EXPECT_EQ(count(QStringLiteral("loadometer")), 1);

    office.reset();
    // Starting as another device adds a second station with loadometerNo "02" and leaves the demo
    // data alone.
    start(QStringLiteral("another-station"));
    EXPECT_EQ(count(QStringLiteral("loadometer")), 2);
    EXPECT_EQ(count(QStringLiteral("wayCar")), before[0]);
    std::optional<ojson> archive;
    office->run([&](BackOfficeSim &s) { archive = s.deviceArchive(QStringLiteral("another-station")); });
    ASSERT_TRUE(archive);
    EXPECT_EQ(text(*archive, "loadometerNo"), QStringLiteral("02"));
}

TEST_F(BackOffice, ResetReturnsToTheDemoSite)
{
    const int weighings = count(QStringLiteral("weight"));
    const QByteArray token = login();
    // Uses post with an explicit token, so the same token can be tried again after the reset.
    post("/api/sys/meter/weight/saveFirstWeight", {{"carNo", "粤Z66666"}, {"arriveWeighAmount", "20"}}, token);
    EXPECT_EQ(count(QStringLiteral("weight")), weighings + 1);

    EXPECT_EQ(exchange(PostBytes("/sim/reset", "{}")).json().value("code", -1), 0);
    // The reset drops the added weighing and clears every recording.
    EXPECT_EQ(count(QStringLiteral("weight")), weighings);
    EXPECT_EQ(office->requests().count(), 0);
    // A token issued before the reset now answers 403, so the reset also ends existing sessions.
    EXPECT_EQ(post("/api/sys/meter/weight/getMeterWeightPage", ojson::object(), token).value("code", -1), 403);
    std::optional<ojson> archive;
    office->run([&](BackOfficeSim &s) { archive = s.deviceArchive(kDevice); });
    // The running station's archive is still present after the reset.
    EXPECT_TRUE(archive);
}

} // namespace
