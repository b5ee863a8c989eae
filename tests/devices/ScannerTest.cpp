/*
 * Tests the barcode scanner client against a local TCP simulator, together with its error wording
 * and the fixed set of named scanners. Connect only configures the address; StartListening opens
 * the event socket and sends link-up, link-down and code messages to a callback tied to a window
 * object. Queued delivery means messages arrive only while Qt events are processed, so every wait
 * goes through Spin. The tests check message counts, the error counter, the log stream written
 * under the scanner's name, and what happens after Disconnect, Release or destruction of the
 * window.
 */
#include "DeviceTestSupport.h"
#include "ScannerSimulator.h"
#include "TempHome.h"
#include "core/TextCodec.h"
#include "devices/scanner/KavoScanner.h"
#include "devices/scanner/KavoScanners.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using sim::ScannerSimulator;
using st::ScannerMessage;
using st::TKavoScanner;

namespace {

// Processes Qt events until the predicate holds or the time runs out, then returns the predicate's
// final value. With a predicate that is always false it is a plain wait that still delivers queued
// messages.
bool Spin(const std::function<bool()> &done, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

class ScannerLink : public ::testing::Test {
protected:
    // Port 8849 is preferred; the override is set only when the simulator had to bind a different
    // port. Every message then carries the hint 301.
    void SetUp() override
    {
        ASSERT_TRUE(StartOnLoopback(scannerSim, 8849)) << scannerSim.error().toStdString();
        if (scannerSim.port() != 8849)
            scanner.setPortOverride(scannerSim.port());
        scanner.setConnectTimeoutMs(1000);
        scanner.setMsgHint(301);
    }

    bool configure() { return scanner.Connect(scannerSim.address(), TKavoScanner::kTypeScanner, 0); }
    // Every message is appended to the fixture's vector. Delivery is tied to the window object, so
    // resetting the window stops deliveries.
    bool listen(int encoding = TKavoScanner::kEncodingUtf8)
    {
        return scanner.StartListening(
            window.get(), [this](const ScannerMessage &m) { messages.push_back(m); }, encoding);
    }
    // The link is up on both ends: the scanner object saw it and the simulator took it.
    bool linked()
    {
        return Spin([&] { return scanner.barcodeStatus() && scannerSim.clients() == 1; });
    }
    // How many collected messages are of the given kind.
    int count(int kind) const
    {
        int n = 0;
        for (const auto &m : messages)
            n += m.kind == kind;
        return n;
    }
    // The text of each code message, in the order it arrived.
    QStringList codes() const
    {
        QStringList out;
        for (const auto &m : messages)
            if (m.kind == ScannerMessage::Code)
                out << m.code;
        return out;
    }
    QString log() const { return StreamLog(QStringLiteral("kavoNT371Reader")); }

    TempHome home;
    ScannerSimulator scannerSim;
    // Held by pointer so a test can destroy the window while the scanner is still alive.
    std::unique_ptr<QObject> window = std::make_unique<QObject>();
    std::vector<ScannerMessage> messages;
    // Declared last, so it is destroyed first, before the vector and the window its callback uses.
    TKavoScanner scanner{QStringLiteral("kavoNT371Reader")};
};

TEST_F(ScannerLink, ListeningBringsTheLinkUpOnce)
{
    EXPECT_FALSE(listen()) << "an unconfigured scanner does not listen";
    ASSERT_TRUE(configure());
    EXPECT_TRUE(scanner.connected());
    EXPECT_TRUE(scanner.Status()) << "the scanner's device check always passes";
    EXPECT_EQ(scanner.port(), scannerSim.port());

    ASSERT_TRUE(listen());
    ASSERT_TRUE(linked());
    ASSERT_TRUE(Spin([&] { return count(ScannerMessage::LinkUp) == 1; }));
    // The link-up message carries the hint set in SetUp.
    EXPECT_EQ(messages.front().hint, 301);
    EXPECT_EQ(scanner.barcodeError(), 0);
    EXPECT_EQ(scanner.AppMessage(), QStringLiteral("在线"));

    const int before = scannerSim.connections();
    EXPECT_TRUE(listen()) << "an active socket is left as it is";
    // Gives a second connection or link-up message time to appear, if one were going to.
    Spin([] { return false; }, 100);
    EXPECT_EQ(scannerSim.connections(), before);
    EXPECT_EQ(count(ScannerMessage::LinkUp), 1);
    EXPECT_TRUE(log().contains(QStringLiteral("开始尝试连接TCP")));
    EXPECT_TRUE(log().contains(QStringLiteral("TCP连接状态=连接成功！绑定标识=true")));
}

TEST_F(ScannerLink, PacketsSentInABurstAreNeitherLostNorRepeated)
{
    ASSERT_TRUE(configure());
    ASSERT_TRUE(listen());
    ASSERT_TRUE(linked());
    const QStringList sent = {QStringLiteral("YD20220316-105044"), QStringLiteral("运单甲"), QStringLiteral("C3"),
                              QStringLiteral("D4"), QStringLiteral("E5"), QStringLiteral("F6")};
    for (const QString &c : sent)
        scannerSim.sendCode(c);
    // Packets may merge on the way; whatever arrives together is one text.
    ASSERT_TRUE(Spin([&] { return codes().join(QString()).size() >= sent.join(QString()).size(); }));
    Spin([] { return false; }, 100);
    EXPECT_EQ(codes().join(QString()), sent.join(QString()));
    // barcode always holds the newest text received.
    EXPECT_EQ(scanner.barcode(), codes().last());
    EXPECT_TRUE(log().contains(QStringLiteral("接收数据=YD20220316-105044")));
}

TEST_F(ScannerLink, EachCodeTravelsInItsOwnMessage)
{
    ASSERT_TRUE(configure());
    ASSERT_TRUE(listen());
    ASSERT_TRUE(linked());
    ASSERT_TRUE(Spin([&] { return count(ScannerMessage::LinkUp) == 1; }));
    messages.clear();
    // Two codes handled before the window runs: `barcode` already holds the
    // second when the first message is read.
    scanner.DeliverData("WB-0001");
    // Each call queues a message that carries its own copy of the code.
    scanner.DeliverData("WB-0002");
    EXPECT_TRUE(messages.empty()) << "messages are queued, not sent";
    EXPECT_EQ(scanner.barcode(), QStringLiteral("WB-0002"));
    ASSERT_TRUE(Spin([&] { return messages.size() >= 2; }));
    Spin([] { return false; }, 50);
    EXPECT_EQ(codes(), (QStringList{QStringLiteral("WB-0001"), QStringLiteral("WB-0002")}));
    EXPECT_EQ(messages.size(), 2u);
}

struct EncodingCase {
    const char *name;
    int encoding;
    QByteArray packet;
    QString text;
};

class ScannerEncoding : public ScannerLink, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(ScannerEncoding, PacketIsDecodedBySelector)
{
    ASSERT_TRUE(configure());
    ASSERT_TRUE(listen(GetParam().encoding));
    ASSERT_TRUE(linked());
    // The raw bytes bypass the simulator's text encoding, so only the selector decides how they
    // are decoded.
    scannerSim.sendRaw(GetParam().packet);
    ASSERT_TRUE(Spin([&] { return !codes().isEmpty(); }));
    EXPECT_EQ(codes(), QStringList{GetParam().text});
}

INSTANTIATE_TEST_SUITE_P(
    Scanner, ScannerEncoding,
    ::testing::Values(EncodingCase{"Utf8", 2, QStringLiteral("运单号YD01").toUtf8(), QStringLiteral("运单号YD01")},
                      EncodingCase{"SystemCodePage", 1, st::EncodeGbk(QStringLiteral("运单号YD01")),
                                   QStringLiteral("运单号YD01")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScannerLink, OversizedPacketIsHandledInBufferSizedTexts)
{
    ASSERT_TRUE(configure());
    ASSERT_TRUE(listen());
    ASSERT_TRUE(linked());
    const QByteArray big(3000, 'Q');
    scannerSim.sendRaw(big);
    // Waits for all 3000 characters, whatever size of pieces they arrive in.
    ASSERT_TRUE(Spin([&] { return codes().join(QString()).size() >= big.size(); }));
    EXPECT_EQ(codes().join(QString()).toLatin1(), big);
    for (const QString &c : codes())
        EXPECT_LE(c.size(), TKavoScanner::kReceiveLimit);
}

TEST_F(ScannerLink, DroppedLinkIsReportedOnceAndCountsAsError)
{
    ASSERT_TRUE(configure());
    ASSERT_TRUE(listen());
    ASSERT_TRUE(linked());
    scannerSim.dropLinks();
    ASSERT_TRUE(Spin([&] { return count(ScannerMessage::LinkDown) >= 1; }));
    Spin([] { return false; }, 100);
    EXPECT_EQ(count(ScannerMessage::LinkDown), 1);
    EXPECT_FALSE(scanner.barcodeStatus());
    EXPECT_FALSE(scanner.socketActive());
    EXPECT_EQ(scanner.barcodeError(), 1);
    EXPECT_TRUE(log().contains(QStringLiteral("TCP连接状态=断开连接，绑定标识=false")));
    // The log records the error kind and the running error count.
    EXPECT_TRUE(log().contains(QStringLiteral("处理错误=与服务器断开连接 次数=1")));

    // The link stays down until listening starts again, which resets the count.
    ASSERT_TRUE(listen());
    ASSERT_TRUE(linked());
    EXPECT_EQ(scanner.barcodeError(), 0);
    EXPECT_EQ(count(ScannerMessage::LinkUp), 2);
}

TEST_F(ScannerLink, RefusedAttemptsAreCountedWithoutMessages)
{
    ASSERT_TRUE(configure());
    scannerSim.setRefusing(true);
    // Lets the simulator's refusing state take effect before the first attempt.
    Spin([] { return false; }, 50);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // StartListening reports only that the attempt began; the refusal comes later, as an error
        // counted without a message.
        ASSERT_TRUE(listen()) << "the attempt itself starts";
        ASSERT_TRUE(Spin([&] { return !scanner.socketActive(); }));
        EXPECT_EQ(scanner.barcodeError(), attempt);
        EXPECT_TRUE(log().contains(QStringLiteral("处理错误=连接服务器时出错 次数=%1").arg(attempt)));
    }
    Spin([] { return false; }, 50);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(scanner.barcodeStatus());
}

TEST_F(ScannerLink, UnreachableAddressIsNotConfigured)
{
    scannerSim.setRefusing(true);
    Spin([] { return false; }, 50);
    // Connect probes the address first and fails if the scanner cannot be reached.
    EXPECT_FALSE(configure());
    EXPECT_FALSE(scanner.connected());
    EXPECT_TRUE(scanner.AppMessage().startsWith(QStringLiteral("网络连接失败！")));
    EXPECT_FALSE(listen());
}

TEST_F(ScannerLink, DisconnectAndReleaseCloseTheEventSocket)
{
    ASSERT_TRUE(configure());
    ASSERT_TRUE(listen());
    ASSERT_TRUE(linked());
    scanner.Disconnect(0);
    EXPECT_FALSE(scanner.socketActive());
    // Status was true while configured; after Disconnect it is false.
    EXPECT_FALSE(scanner.Status());
    ASSERT_TRUE(Spin([&] { return count(ScannerMessage::LinkDown) == 1; }));
    ASSERT_TRUE(Spin([&] { return scannerSim.clients() == 0; }));

    // Disconnect leaves the scanner configured, so listening can start again; Release clears the
    // configuration.
    ASSERT_TRUE(listen());
    ASSERT_TRUE(linked());
    scanner.Release();
    EXPECT_FALSE(scanner.connected());
    EXPECT_FALSE(scanner.socketActive());
    EXPECT_EQ(scanner.msgHandle(), nullptr);
    EXPECT_FALSE(listen()) << "a released scanner is unconfigured";
}

TEST_F(ScannerLink, MessagesForAGoneWindowAreDropped)
{
    ASSERT_TRUE(configure());
    ASSERT_TRUE(listen());
    ASSERT_TRUE(linked());
    ASSERT_TRUE(Spin([&] { return count(ScannerMessage::LinkUp) == 1; }));
    scanner.DeliverData("late");
    // The queued code message is dropped with the window, so the callback never receives it.
    window.reset();
    Spin([] { return false; }, 100);
    EXPECT_EQ(count(ScannerMessage::Code), 0);
}

// A socket error, whether the link was up when it happened, and the text expected for the error
// kind.
struct ErrorCase {
    QAbstractSocket::SocketError error;
    bool wasConnected;
    const char16_t *text;
};

TEST(ScannerErrorKinds, SocketErrorsMapToTheirWords)
{
    // Before the link is up, refused, timed-out and network errors share one text. After it is up,
    // a network error reads the same as the remote side closing.
    const ErrorCase cases[] = {
        {QAbstractSocket::ConnectionRefusedError, false, u"连接服务器时出错"},
        {QAbstractSocket::SocketTimeoutError, false, u"连接服务器时出错"},
        {QAbstractSocket::NetworkError, false, u"连接服务器时出错"},
        {QAbstractSocket::HostNotFoundError, false, u"查找主机地址时出错"},
        {QAbstractSocket::RemoteHostClosedError, true, u"与服务器断开连接"},
        {QAbstractSocket::NetworkError, true, u"与服务器断开连接"},
        {QAbstractSocket::SocketResourceError, true, u"接收数据时出错"},
        {QAbstractSocket::UnknownSocketError, true, u"发生一般错误"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TKavoScanner::ErrorKindText(TKavoScanner::ErrorKindOf(c.error, c.wasConnected)),
                  QString::fromUtf16(c.text))
            << int(c.error) << " connected=" << c.wasConnected;
    }
    // Kinds 1 and 5 have texts but come from none of the socket errors above.
    EXPECT_EQ(TKavoScanner::ErrorKindText(1), QStringLiteral("发送数据时出错"));
    EXPECT_EQ(TKavoScanner::ErrorKindText(5), QStringLiteral("接受连接时出错"));
}

TEST(ScannerSet, ElevenNamedScannersWithTheirNumbers)
{
    TempHome home;
    st::KavoScanners set;
    // Called twice to show that a second call adds no duplicates.
    set.CreateAll();
    set.CreateAll();
    ASSERT_EQ(set.size(), 11);
    // Each name paired with its message hint: the readers run from 301 to 305 and 311 to 315, and
    // the writer is 351.
    const QList<QPair<QString, int>> expected = {
        {"kavoNT371Reader", 301},   {"kavoNT371Reader2", 302},  {"kavoNT371Reader3", 303},
        {"kavoNT371Reader4", 304},  {"kavoNT371Reader5", 305},  {"kavoNT371Reader11", 311},
        {"kavoNT371Reader12", 312}, {"kavoNT371Reader13", 313}, {"kavoNT371Reader14", 314},
        {"kavoNT371Reader15", 315}, {"kavoNT371Writer", 351},
    };
    for (const auto &[name, hint] : expected) {
        const TKavoScanner *s = set.find(name);
        ASSERT_NE(s, nullptr) << name.toStdString();
        EXPECT_EQ(s->msgHint(), hint);
        EXPECT_EQ(set.byHint(hint), s);
        // All scanners in the set use selector 2, UTF-8.
        EXPECT_EQ(s->msgEncoding(), 2);
    }
    EXPECT_EQ(set.laneALeft()->name(), QStringLiteral("kavoNT371Reader"));
    EXPECT_EQ(set.laneARight()->name(), QStringLiteral("kavoNT371Reader2"));
    set.ReleaseAll();
    // ReleaseAll leaves the set empty.
    EXPECT_EQ(set.size(), 0);
}

} // namespace
