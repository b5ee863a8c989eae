// The back office's AFC proxy and the documents it hands out: it serves only
// its own "afc/" folder and never opens a connection for a station.

#include "RawHttp.h"

#include "backoffice/BackOfficeThread.h"
#include "backoffice/RecordFamilies.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace sim;
using namespace simtest;

namespace {

// The waybill code that SetUp writes onto one seeded weighing. Every document request below names
// it, so the platform finds that weighing when it renders a ticket.
const QString kWaybill = QStringLiteral("AFC-SIM-9");

// Fixture that starts a back office in a temporary home and marks one live seeded weighing with
// kWaybill. arriveNo and weighingId keep that weighing's keys, so the tests can find it inside the
// documents and under files/ticket.
class AfcProxy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        BackOfficeThread::Options o;
        o.home = m_home.path();
        o.deviceId = QStringLiteral("11111111-2222-4333-8444-555555555555");
        office = std::make_unique<BackOfficeThread>(o);
        QString error;
        // A failed start aborts SetUp, so no test runs against a port with no server behind it.
        ASSERT_TRUE(office->start(&error)) << error.toStdString();
        // A seeded weighing becomes the one on the AFC waybill.
        office->run([&](BackOfficeSim &s) {
            // Takes the first weight record that has an arriveNo and is not marked deleted with
            // delFlag "1". r is a copy of the stored record, so the waybill only takes effect
            // through the update call.
            for (StoredRecord r : s.store().all(families::weight().name)) {
                if (Member(r.doc, "arriveNo").isEmpty() || Member(r.doc, "delFlag") == QLatin1String("1"))
                    continue;
                r.doc["externalCode"] = S(kWaybill);
                ASSERT_TRUE(s.store().update(families::weight().name, r.id, r.doc));
                arriveNo = Member(r.doc, "arriveNo");
                weighingId = QString::number(r.id);
                // Returning after the first match means only one weighing carries the waybill, so
                // the document lookups below cannot match two records.
                return;
            }
        });
        // If no seeded record qualified, the lambda never set arriveNo. The fixture stops here
        // rather than letting each test fail in a less clear way.
        ASSERT_FALSE(arriveNo.isEmpty());
    }

    QByteArray own() const { return "127.0.0.1:" + QByteArray::number(office->port()); }

    // Opens a fresh connection and sends one HTTP/1.0 request with an empty body. If nothing comes
    // back, it records a failure and returns a default RawResponse, so the caller's own checks
    // fail instead of reading an empty optional.
    RawResponse get(const QByteArray &target, const QByteArray &method = "GET")
    {
        RawClient client(office->port());
        EXPECT_TRUE(client.connected());
        client.send(method + " " + target + " HTTP/1.0\r\nHost: " + own() + "\r\nContent-Length: 0\r\n\r\n");
        const auto r = client.read();
        EXPECT_TRUE(r) << "no answer to " << target.toStdString();
        return r.value_or(RawResponse{});
    }

    // Percent-encodes the whole address into a single proxyUrl value. This keeps the address's own
    // '?', '&', '#' and '/' inside the parameter; unencoded, "down_pdf?code=X" would split the
    // outer query.
    RawResponse proxied(const QString &address)
    {
        return get("/api/sys/proxy/proxyGetPdf?proxyUrl=" + QUrl::toPercentEncoding(address));
    }

    QString ownAfc(const QString &rest) const { return QStringLiteral("http://") + QString::fromLatin1(own()) + QStringLiteral("/afc/") + rest; }

    QTemporaryDir m_home;
    std::unique_ptr<BackOfficeThread> office;
    QString arriveNo, weighingId;
};

TEST_F(AfcProxy, ServesTheTicketDocumentsOfItsOwnAfcFolder)
{
    const RawResponse pdf = proxied(ownAfc(QStringLiteral("down_pdf?code=") + kWaybill));
    ASSERT_EQ(pdf.status, 200) << pdf.body.toStdString();
    EXPECT_EQ(pdf.header("Content-Type"), "application/pdf");
    EXPECT_TRUE(pdf.body.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.body.contains(arriveNo.toLatin1()));
    // Fetches the same document straight from /afc/ and compares it byte for byte with the proxied
    // body, so the proxy may not alter what it relays.
    EXPECT_EQ(get("/afc/down_pdf?code=" + kWaybill.toLatin1()).body, pdf.body) << "the proxy hands on the platform's bytes";

    // Adds a "#page" fragment to an otherwise valid own address. The expected 200 shows that a
    // fragment alone does not make the address refused.
    const RawResponse sheet = proxied(ownAfc(QStringLiteral("down_excel?code=") + kWaybill + QStringLiteral("#page")));
    ASSERT_EQ(sheet.status, 200) << sheet.body.toStdString();
    EXPECT_EQ(sheet.header("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_TRUE(sheet.body.startsWith("PK\x03\x04"));
    EXPECT_TRUE(sheet.body.contains(arriveNo.toUtf8())) << "stored entries keep the cell text readable";

    // A waybill without a weighing, and a document the platform does not have.
    for (const QString &rest : {QStringLiteral("down_pdf?code=NONE-1"), QStringLiteral("down_pdf"),
                                QStringLiteral("down_word?code=") + kWaybill}) {
        SCOPED_TRACE(rest.toStdString());
        const RawResponse missing = proxied(ownAfc(rest));
        // Each of these must return HTTP 404 and also a JSON code of 404, with no PDF in the body.
        // Together they cover an unknown waybill, a missing code parameter and an unknown document
        // kind.
        EXPECT_EQ(missing.status, 404);
        EXPECT_EQ(missing.json().value("code", 0), 404);
        EXPECT_FALSE(missing.body.startsWith("%PDF"));
    }
}

TEST_F(AfcProxy, RefusesEveryTargetOutsideItsAfcFolderWithoutConnecting)
{
    // An outside platform that would answer: the proxy must never reach it.
    QTcpServer outside;
    ASSERT_TRUE(outside.listen(QHostAddress::LocalHost));
    const QString out = QStringLiteral("127.0.0.1:") + QString::number(outside.serverPort());
    const QString me = QString::fromLatin1(own());
    // The stored ticket under files/ticket/<weighingId>.pdf. It is served directly, so the
    // traversal cases below aim at a file that really exists.
    const QString ticket = QStringLiteral("files/ticket/") + weighingId + QStringLiteral(".pdf");
    ASSERT_EQ(get("/" + ticket.toLatin1()).status, 200) << "the escapes below aim at a real document";

    // One refused proxy target: a trace name, the address passed as proxyUrl, and the expected
    // HTTP status, which must also appear as the JSON code.
    struct Case {
        const char *name;
        QString address;
        int status;
    };
    // 403 covers addresses that parse but name another host, host name, scheme or folder, or that
    // carry user info or are relative. 400 covers addresses under the proxy's own /afc/ whose path
    // holds dot segments, encoded dots or slashes, a backslash, an empty segment or control
    // characters, and also covers an empty address.
    const Case cases[] = {
        {"outside_platform", QStringLiteral("http://%1/afc/down_pdf?code=%2").arg(out, kWaybill), 403},
        {"other_name_for_itself", QStringLiteral("http://localhost:%1/afc/down_pdf?code=%2").arg(office->port()).arg(kWaybill), 403},
        {"other_scheme", QStringLiteral("https://%1/afc/down_pdf?code=%2").arg(me, kWaybill), 403},
        {"user_info_hides_the_host", QStringLiteral("http://%1@%2/afc/down_pdf?code=%3").arg(me, out, kWaybill), 403},
        {"file_scheme", QStringLiteral("file:///etc/passwd"), 403},
        {"relative", QStringLiteral("afc/down_pdf?code=") + kWaybill, 403},
        {"own_api", QStringLiteral("http://%1/api/sys/printTime").arg(me), 403},
        {"own_files", QStringLiteral("http://%1/").arg(me) + ticket, 403},
        {"look_alike_folder", QStringLiteral("http://%1/afcx/down_pdf?code=%2").arg(me, kWaybill), 403},
        {"dot_dot", ownAfc(QStringLiteral("../") + ticket), 400},
        {"dot", ownAfc(QStringLiteral("./down_pdf?code=") + kWaybill), 400},
        {"encoded_dot_dot", ownAfc(QStringLiteral("%2e%2e/") + ticket), 400},
        {"encoded_slash", ownAfc(QStringLiteral("down_pdf%2F..%2F..%2F") + ticket), 400},
        {"backslash", ownAfc(QStringLiteral("..\\") + ticket), 400},
        {"double_slash", ownAfc(QStringLiteral("/down_pdf?code=") + kWaybill), 400},
        {"control_character", ownAfc(QStringLiteral("down_pdf\r\nX: 1?code=") + kWaybill), 400},
        {"empty", QString(), 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RawResponse r = proxied(c.address);
        EXPECT_EQ(r.status, c.status) << r.body.toStdString();
        const auto answer = r.json();
        // Every refusal must be a JSON object whose code equals the HTTP status and whose msg is
        // not empty, and its body may not contain a PDF.
        ASSERT_TRUE(answer.is_object()) << r.body.toStdString();
        EXPECT_EQ(answer.value("code", 0), c.status);
        EXPECT_FALSE(Member(answer, "msg").isEmpty());
        EXPECT_FALSE(r.body.contains("%PDF"));
    }

    // The request itself must be a plain GET with one target.
    EXPECT_EQ(get("/api/sys/proxy/proxyGetPdf").status, 400);
    const QByteArray one = QUrl::toPercentEncoding(ownAfc(QStringLiteral("down_pdf?code=") + kWaybill));
    // Two proxyUrl values, even identical ones, are refused with 400 rather than one of them being
    // picked.
    EXPECT_EQ(get("/api/sys/proxy/proxyGetPdf?proxyUrl=" + one + "&proxyUrl=" + one).status, 400);
    EXPECT_EQ(get("/api/sys/proxy/proxyGetPdf?proxyUrl=" + one, "POST").status, 405);
    // The same single-target GET then succeeds. This shows that the refusals just above come from
    // the shape of the request, not from the target.
    EXPECT_EQ(get("/api/sys/proxy/proxyGetPdf?proxyUrl=" + one).status, 200);

    // After all the cases, waits 300 ms for any connection that may still be pending on the
    // outside listener. Any connection there fails the test.
    EXPECT_FALSE(outside.waitForNewConnection(300)) << "the proxy connected to an outside address";
}

TEST_F(AfcProxy, TheTemplateExportIsASpreadsheetFiledBelowTheImages)
{
    RawClient client(office->port());
    // Logs in as the default user with the stored password digest over HTTP/1.1, keeping the
    // connection open for the export call that follows.
    const QByteArray login = R"({"username":"default","password":"e10adc3949ba59abbe56e057f20f883e"})";
    client.send(PostBytes("/api/sys/login", login, {}, "HTTP/1.1", own()));
    const auto logged = client.read();
    ASSERT_TRUE(logged);
    // Takes the session token from data.token; an absent member gives an empty token, which the
    // next assertion rejects.
    const QByteArray token = QByteArray::fromStdString(logged->json()["data"].value("token", std::string()));
    ASSERT_FALSE(token.isEmpty());
    // weightTemplateFlag "1" asks for the template export. Its msg is a relative path, while flag
    // "0" in the weighing tests returns a full address.
    client.send(PostBytes("/api/sys/meter/weight/exportMeterWeightExcel",
                          "{\"id\":\"" + weighingId.toLatin1() + "\",\"weightTemplateFlag\":\"1\"}", {{"token", token}},
                          "HTTP/1.1", own()));
    const auto exported = client.read();
    ASSERT_TRUE(exported);
    ASSERT_EQ(exported->json().value("code", -1), 0) << exported->body.toStdString();
    const QString relative = Member(exported->json(), "msg");
    EXPECT_EQ(relative, QStringLiteral("export/") + weighingId + QStringLiteral(".xlsx")) << "a path below the images, not an address";

    // The relative path in msg resolves under /images/, so the spreadsheet is fetched there and
    // must contain the weighing's arriveNo.
    const RawResponse file = get("/images/" + relative.toLatin1());
    ASSERT_EQ(file.status, 200);
    EXPECT_TRUE(file.body.startsWith("PK\x03\x04"));
    EXPECT_TRUE(file.body.contains(arriveNo.toUtf8()));
}

} // namespace
