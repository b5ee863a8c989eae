/*
 * Checks that the backend client's JSON posts and the download helpers verify the HTTPS server's
 * certificate unless a CA file or the explicit insecure switch says otherwise. Each case starts an
 * HttpsResponder, a loopback TLS server on its own thread. It presents a named certificate and key
 * from the test data folder and counts only requests it fully received before answering. A refused
 * handshake leaves that count at zero, so the tests can tell a rejected connection from one that
 * carried the request. The download test sets process-wide TLS settings and resets them in its
 * fixture destructor.
 */
#include "TempHome.h"

#include "backend/BackendClient.h"
#include "core/Download.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

// Certificate and key pairs are read from here as <name>.crt and <name>.key; the case tables pass
// only the base name.
const QString kTlsDir = QStringLiteral(STATION_TEST_DATA "/tls/");

// An HTTPS endpoint on 127.0.0.1 that answers every request with code 0.
class HttpsResponder {
public:
    // Blocks until the worker thread is listening: the promise is set once the port is known, so
    // url() never reports port 0. Capturing started by reference works because get() waits for the
    // value before the constructor returns.
    explicit HttpsResponder(const QString &name)
    {
        std::promise<quint16> started;
        auto port = started.get_future();
        m_thread = std::thread([this, name, &started] { run(name, started); });
        m_port = port.get();
    }
    // The worker checks m_stop between 20 ms connection waits, so join returns soon after; a
    // connection being served can hold it up to that connection's own timeouts.
    ~HttpsResponder()
    {
        m_stop = true;
        m_thread.join();
    }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1/").arg(m_port); }
    // Read from the test thread while the worker thread writes it, hence the atomic.
    int served() const { return m_served; }

private:
    // Keeps the raw descriptor of an accepted connection instead of the default socket object, so
    // run() can hand it to a QSslSocket that does the server side of the handshake; -1 means
    // nothing is waiting.
    class Server : public QTcpServer {
    public:
        qintptr pending = -1;

    protected:
        void incomingConnection(qintptr handle) override { pending = handle; }
    };

    // Runs on the worker thread, so the server and every socket are created and destroyed there.
    // Connections are served one at a time: handshake, read until the blank line that ends the
    // headers, answer, close. Any failure skips to the next connection without counting it.
    void run(const QString &name, std::promise<quint16> &started)
    {
        QFile certFile(kTlsDir + name + ".crt"), keyFile(kTlsDir + name + ".key");
        certFile.open(QIODevice::ReadOnly);
        keyFile.open(QIODevice::ReadOnly);
        const QSslCertificate cert(&certFile, QSsl::Pem);
        const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
        Server server;
        // Port 0 lets the system pick a free loopback port, which is then reported through the
        // promise.
        server.listen(QHostAddress::LocalHost, 0);
        started.set_value(server.serverPort());
        while (!m_stop) {
            // A timeout returns every 20 ms so the loop can notice m_stop.
            if (!server.waitForNewConnection(20) || server.pending < 0)
                continue;
            QSslSocket socket;
            socket.setSocketDescriptor(server.pending);
            server.pending = -1;
            socket.setLocalCertificate(cert);
            socket.setPrivateKey(key);
            socket.startServerEncryption();
            // Leaving the iteration destroys the socket, which closes the connection.
            if (!socket.waitForEncrypted(3000))
                continue; // the client refused the certificate
            // Data may already wait decrypted in the buffer when encryption completes.
            QByteArray request = socket.readAll();
            QElapsedTimer waited;
            waited.start();
            // Gives the client up to 3 seconds, in 100 ms waits, to send the whole header block; a
            // client that drops the connection ends the wait early.
            while (!request.contains("\r\n\r\n") && waited.elapsed() < 3000
                   && socket.state() == QAbstractSocket::ConnectedState) {
                socket.waitForReadyRead(100);
                request += socket.readAll();
            }
            if (!request.contains("\r\n\r\n"))
                continue; // the client hung up: it did not trust us
            ++m_served; // counted before answering: the client may finish first
            const QByteArray body = R"({"code":0,"msg":"ok","data":{}})";
            // Content-Length and Connection: close tell the client where the body ends, so it does
            // not wait for more.
            socket.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                         + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket.waitForBytesWritten(2000);
            socket.disconnectFromHost();
            if (socket.state() != QAbstractSocket::UnconnectedState)
                socket.waitForDisconnected(1000);
        }
    }

    std::thread m_thread;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_served{0};
};

// Parses without exceptions and maps anything ReadCode yields no value for to -99, a code that
// neither the accepted (0) nor the rejected (-1) cases expect.
int codeOf(const QString &result)
{
    const auto j = nlohmann::json::parse(result.toStdString(), nullptr, false);
    return st::ReadCode(j).value_or(-99);
}

// One table row: serverCert names the pair the server presents, insecure sets the explicit
// no-verification switch, and accepted says whether the request must get through.
struct TlsCase {
    const char *what;
    const char *serverCert;
    const char *caFile; // empty: system trust only
    bool insecure;
    bool accepted;
};

// Each test object owns a TempHome, which the download test also uses for its target file.
class TlsTest : public ::testing::TestWithParam<TlsCase> {
protected:
    TempHome home;
};

TEST_P(TlsTest, PeerIsVerifiedUnlessTheSettingsSayOtherwise)
{
    const TlsCase &c = GetParam();
    HttpsResponder server(c.serverCert);
    st::BackendClient client;
    client.platformUrl = server.url();
    client.tls.caFile = *c.caFile ? kTlsDir + c.caFile : QString();
    client.tls.allowInsecure = c.insecure;
    const QString result = client.PostJson("api/sys/printTime", "{}", false);
    if (c.accepted) {
        EXPECT_EQ(codeOf(result), 0) << c.what << ": " << result.toStdString();
        EXPECT_EQ(server.served(), 1) << c.what;
    } else {
        // A refused connection must show as code -1 both in the parsed answer and in the
        // _COMMON_CODE_ text field.
        EXPECT_EQ(codeOf(result), -1) << c.what << ": " << result.toStdString();
        EXPECT_TRUE(result.contains("\"_COMMON_CODE_\":\"-1\"")) << result.toStdString();
        EXPECT_EQ(server.served(), 0) << c.what << ": nothing may be sent over an unverified connection";
    }
}

// The name generator joins the certificate name with suffixes. For example, other with insecure
// gives other_insecure, and localhost with a CA file gives localhost_with_ca. The four rows give
// four distinct names, which parameterized test names require.
INSTANTIATE_TEST_SUITE_P(Cases, TlsTest, ::testing::Values(
    TlsCase{"self-signed, default", "localhost", "", false, false},
    TlsCase{"self-signed, its CA file", "localhost", "localhost.crt", false, true},
    TlsCase{"certificate for another host", "other", "other.crt", false, false},
    TlsCase{"explicitly unverified", "other", "", true, true}),
    [](const auto &info) { return std::string(info.param.serverCert) + (info.param.insecure ? "_insecure" : "")
                                  + (*info.param.caFile ? "_with_ca" : ""); });

// Downloads go to the same sites as the session: a CA file or the explicit
// insecure switch of the settings applies to them too.
class DownloadTlsTest : public TlsTest {
protected:
    // The download TLS settings are process-wide, so each test resets them to defaults and later
    // tests run with plain verification.
    ~DownloadTlsTest() override { st::SetDownloadTls({}); }
};

TEST_P(DownloadTlsTest, DownloadsFollowTheTlsSettings)
{
    const TlsCase &c = GetParam();
    HttpsResponder server(c.serverCert);
    st::SetDownloadTls({*c.caFile ? kTlsDir + c.caFile : QString(), c.insecure});
    // A non-ASCII file and URL name, with the encode flag set, so the TLS check also runs on an
    // encoded address.
    const QString file = home.path(QStringLiteral("Excel/销售过磅单.xlsx"));
    EXPECT_EQ(st::DownloadToFile(server.url() + QStringLiteral("download/excel/销售过磅单.xlsx"), file, true),
              c.accepted)
        << c.what;
    QByteArray picture;
    EXPECT_EQ(st::FetchToMemory(server.url() + QStringLiteral("image/a.jpg"), picture), c.accepted) << c.what;
    // When accepted, the download and the fetch each count one request, giving 2.
    EXPECT_EQ(server.served(), c.accepted ? 2 : 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadTlsTest, ::testing::Values(
    TlsCase{"self-signed, default", "localhost", "", false, false},
    TlsCase{"self-signed, its CA file", "localhost", "localhost.crt", false, true},
    TlsCase{"certificate for another host", "other", "other.crt", false, false},
    TlsCase{"explicitly unverified", "other", "", true, true}),
    [](const auto &info) { return std::string(info.param.serverCert) + (info.param.insecure ? "_insecure" : "")
                                  + (*info.param.caFile ? "_with_ca" : ""); });

} // namespace
