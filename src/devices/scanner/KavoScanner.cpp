/*
 * Links the station to a network code scanner over an event-driven QTcpSocket and turns socket
 * events into ScannerMessage values queued to the owning window. StartListening stores the window,
 * callback and encoding, hooks the socket signals once and starts a non-blocking connect. The
 * event handlers then update the link flag and error count and post LinkUp, LinkDown or Code
 * messages. Received bytes are decoded as UTF-8 or GBK in chunks of at most kReceiveLimit, each
 * chunk becoming one code. afterRelease clears the window and callback, after which nothing is
 * posted.
 */
#include "devices/scanner/KavoScanner.h"

#include "core/TextCodec.h"

#include <QMetaObject>

namespace st {

QString TKavoScanner::ErrorKindText(int kind)
{
    switch (kind) {
    case Send:
        return QStringLiteral("发送数据时出错");
    case Receive:
        return QStringLiteral("接收数据时出错");
    case ConnectFailed:
        return QStringLiteral("连接服务器时出错");
    case Disconnected:
        return QStringLiteral("与服务器断开连接");
    case Accept:
        return QStringLiteral("接受连接时出错");
    case Lookup:
        return QStringLiteral("查找主机地址时出错");
    default:
        return QStringLiteral("发生一般错误");
    }
}

// Host lookup and remote close are judged first, whatever wasConnected says. Any other error
// before the link came up counts as a failed connection, so ConnectionRefusedError with
// wasConnected false gives ConnectFailed; after the link was up, network and timeout errors count
// as a lost link.
int TKavoScanner::ErrorKindOf(QAbstractSocket::SocketError error, bool wasConnected)
{
    if (error == QAbstractSocket::HostNotFoundError)
        return Lookup;
    if (error == QAbstractSocket::RemoteHostClosedError)
        return Disconnected;
    if (!wasConnected)
        return ConnectFailed; // refused, unreachable, timed out, no rights...
    switch (error) {
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketTimeoutError:
        return Disconnected;
    case QAbstractSocket::SocketResourceError:
        return Receive;
    default:
        return General;
    }
}

TKavoScanner::TKavoScanner(const QString &name)
    : TKavoModbusTcp(name)
{
}

TKavoScanner::~TKavoScanner()
{
    // No event may reach a half-destroyed object.
    m_clientSocket.disconnect();
    m_clientSocket.abort();
}

bool TKavoScanner::socketActive() const
{
    return m_clientSocket.state() != QAbstractSocket::UnconnectedState;
}

bool TKavoScanner::StartListening(QObject *window, ScannerNotify notify, int encoding, bool listen)
{
    // Returns true for a socket already connecting or connected, before anything is stored, so the
    // earlier window and callback stay in use.
    if (!connected())
        return false;
    if (socketActive())
        return true;
    m_msgHandle = window;
    m_notify = std::move(notify);
    setMsgEncoding(encoding);
    // With listen false the window, callback and encoding are still stored, but no connection is
    // started.
    if (!listen)
        return false;
    // The signals are connected only once per object, since connecting again would deliver each
    // event several times; using the socket as context ties the lambdas to its lifetime.
    if (!m_hooked) {
        m_hooked = true;
        QObject::connect(&m_clientSocket, &QTcpSocket::connected, &m_clientSocket, [this] { onConnected(); });
        QObject::connect(&m_clientSocket, &QTcpSocket::disconnected, &m_clientSocket, [this] { onDisconnected(); });
        QObject::connect(&m_clientSocket, &QTcpSocket::readyRead, &m_clientSocket, [this] { onReadyRead(); });
        QObject::connect(&m_clientSocket, &QTcpSocket::errorOccurred, &m_clientSocket,
                         [this](QAbstractSocket::SocketError e) { onError(e); });
    }
    log(QStringLiteral("开始尝试连接TCP"));
    // Reset for each attempt so that onError can tell a failed connect from a lost link.
    m_linkSeen = false;
    m_clientSocket.connectToHost(serverIpAddr(), port());
    if (m_clientSocket.state() == QAbstractSocket::UnconnectedState) {
        // Refused before any event could run (an unusable address).
        log(QStringLiteral("【检测设备状态】异步连接报错！") + TranslateSocketError(m_clientSocket.errorString()));
        return false;
    }
    SetOnlineState(1);
    return true;
}

void TKavoScanner::SetCodeStatus(bool up)
{
    m_barcodeStatus = up;
    if (up) {
        m_barcodeError = 0;
        log(QStringLiteral("TCP连接状态=连接成功！绑定标识=true"));
    } else {
        // A drop after a good link sets the count to at least 1; failed connects raise it further,
        // and a successful link resets it to 0.
        if (m_barcodeError == 0)
            m_barcodeError = 1;
        log(QStringLiteral("TCP连接状态=断开连接，绑定标识=false"));
    }
}

void TKavoScanner::post(int kind, const QString &code)
{
    // Nothing is queued before StartListening has stored a window and callback, or after
    // afterRelease.
    if (!m_msgHandle || !m_notify)
        return;
    const ScannerMessage message{msgHint(), kind, code};
    // The callback and message are copied into the queued call, so each code keeps its own text
    // even when codes arrive back to back; Qt drops the call if the window is destroyed first.
    QMetaObject::invokeMethod(
        m_msgHandle.data(), [notify = m_notify, message] { notify(message); }, Qt::QueuedConnection);
}

void TKavoScanner::onConnected()
{
    m_linkSeen = true;
    SetOnlineState(1);
    SetCodeStatus(true);
    post(ScannerMessage::LinkUp);
}

void TKavoScanner::onDisconnected()
{
    SetCodeStatus(false);
    post(ScannerMessage::LinkDown);
}

void TKavoScanner::onReadyRead()
{
    while (m_clientSocket.bytesAvailable() > 0) {
        // Reads at most kReceiveLimit bytes per pass, so a larger burst becomes several codes;
        // this is logged when the limit is reached with data still waiting.
        const QByteArray bytes = m_clientSocket.read(kReceiveLimit);
        if (bytes.isEmpty())
            break;
        if (bytes.size() == kReceiveLimit && m_clientSocket.bytesAvailable() > 0)
            log(QStringLiteral("接收数据超过") + QString::number(kReceiveLimit) + QStringLiteral("字节，分段处理"));
        handleData(bytes);
    }
}

void TKavoScanner::DeliverData(const QByteArray &bytes)
{
    // Splits the bytes the same way as onReadyRead: for example, 5000 bytes become chunks of 2048,
    // 2048 and 904.
    for (qsizetype at = 0; at < bytes.size(); at += kReceiveLimit)
        handleData(bytes.mid(at, kReceiveLimit));
}

void TKavoScanner::handleData(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Any encoding other than kEncodingUtf8 is decoded as GBK.
    const QString text = msgEncoding() == kEncodingUtf8 ? QString::fromUtf8(bytes) : DecodeGbk(bytes);
    m_barcode = text;
    log(QStringLiteral("接收数据=") + text);
    post(ScannerMessage::Code, text);
}

void TKavoScanner::onError(QAbstractSocket::SocketError error)
{
    const int kind = ErrorKindOf(error, m_linkSeen);
    // Only failed connects and lost links abort the socket; other kinds are only logged.
    if (kind == ConnectFailed || kind == Disconnected) {
        // Closing a socket that was up runs the disconnect event, which
        // reports the lost link; otherwise it is reported here, so a link
        // that went down is always told once.
        m_clientSocket.abort();
        if (m_barcodeStatus) {
            SetCodeStatus(false);
            post(ScannerMessage::LinkDown);
        }
        // Only failed connects raise the count; a lost link keeps it.
        if (kind == ConnectFailed)
            ++m_barcodeError;
    }
    log(QStringLiteral("处理错误=") + ErrorKindText(kind) + QStringLiteral(" 次数=") + QString::number(m_barcodeError));
}

void TKavoScanner::closeEventLink()
{
    m_clientSocket.abort();
}

void TKavoScanner::afterRelease()
{
    m_msgHandle = nullptr;
    m_notify = {};
}

} // namespace st
