/*
 * Owns one device's TCP link and its status texts. Connect first proves the address with a
 * throwaway socket, then stores the endpoint and runs the subclass's CheckDevice. Exchange sends a
 * request and reads a reply with retries, reconnecting the socket when needed, and does nothing
 * until Connect has set m_connected. CheckOnline, Disconnect, SetOnlineState and Release move
 * m_status, m_appMessage and m_dataAny between online and offline.
 */
#include "devices/board/KavoModbusTcp.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "devices/board/BoardFrames.h"
#include "devices/board/ModbusTcpFrames.h"
#include "devices/common/BlockingSocket.h"
#include "devices/common/Bytes.h"

#include <QCoreApplication>
#include <QThread>

namespace st {

namespace {

constexpr int kAttempts = 4;
constexpr int kRetryPauseMs = 100;

void runPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// Local wall-clock milliseconds since 1970 minus eight hours, as the
// objects' identities have always been made.
QString makeRandom()
{
    const QDateTime now = clock().now();
    // Rebuilding the local date and time as UTC makes the millisecond count follow wall-clock time
    // with no zone offset applied.
    const qint64 wall = QDateTime(now.date(), now.time(), Qt::UTC).toMSecsSinceEpoch();
    QThread::msleep(2); // two objects made in a row get different values
    return QString::number(wall - 28800000);
}

} // namespace

TKavoModbusTcp::TKavoModbusTcp(const QString &name)
    : m_name(name)
    , m_msgRandom(makeRandom())
{
}

TKavoModbusTcp::~TKavoModbusTcp()
{
    Release();
    CloseNow(m_socket);
}

quint16 TKavoModbusTcp::PortForType(const QString &type)
{
    // The board listens on board::kPort; any type other than board and scanner falls back to 502,
    // the standard Modbus TCP port.
    if (type == kTypeBoard)
        return board::kPort;
    if (type == kTypeScanner)
        return 8849;
    return 502;
}

QString TKavoModbusTcp::TranslateSocketError(const QString &message)
{
    static const struct {
        const char *part;
        const char16_t *words;
    } kWords[] = {
        {"Connection refused", u"服务端拒绝连接"},
        {"Read timed out", u"读取超时"},
        {"reset by pe", u"连接会话已重置"},
        {"Connection Closed Gracefully", u"连接已正常关闭"},
    };
    // The first entry whose text appears anywhere in the message, ignoring case, wins; the two
    // texts that readReply produces both have entries.
    for (const auto &w : kWords) {
        if (message.contains(QLatin1String(w.part), Qt::CaseInsensitive))
            return QString::fromUtf16(w.words);
    }
    return message;
}

QString TKavoModbusTcp::prefix() const
{
    return m_serverType + QLatin1Char('-') + QString::number(m_msgHint);
}

void TKavoModbusTcp::log(const QString &text) const
{
    Log::LogCategory(text, m_name, Log::debugEnabled());
}

bool TKavoModbusTcp::checkDeviceOnce()
{
    // The device check of a Modbus device goes through Exchange, which runs
    // CheckOnline while offline, which checks the device again: the flag
    // stops that loop after one round.
    const bool was = m_checkingDevice;
    m_checkingDevice = true;
    const bool ok = CheckDevice();
    m_checkingDevice = was;
    return ok;
}

bool TKavoModbusTcp::Connect(const QString &address, const QString &type, quint8 site)
{
    // A nonzero m_portOverride wins over the type's port.
    const quint16 port = m_portOverride ? m_portOverride : PortForType(type);
    const QString head = type + QLatin1Char('-') + QString::number(m_msgHint) + QStringLiteral(" 连接设备ip=") + address;
    {
        // The probe connects and closes before anything is torn down, so a failed Connect leaves
        // the current link and its fields untouched.
        QTcpSocket probe;
        QString error;
        if (!ConnectBlocking(probe, address, port, m_connectTimeoutMs, &error)) {
            m_appMessage = QStringLiteral("网络连接失败！") + error;
            log(head + QStringLiteral(" 网络连接失败！") + error);
            return false;
        }
        CloseNow(probe);
    }
    // Only after the probe works is the old link closed and the endpoint replaced; the main socket
    // is connected later by Exchange or CheckOnline.
    Disconnect(0);
    CloseNow(m_socket);
    closeEventLink();
    m_port = port;
    m_serverIpAddr = address;
    m_serverType = type;
    // A board always answers at board::kAddress, whatever site the caller gives.
    m_serverSite = type == kTypeBoard ? board::kAddress : site;
    m_appMessage = QStringLiteral("在线");
    m_connected = true;
    forgetOutputs();
    // A failed device check still returns true: the device counts as connected but offline, and
    // later Exchange calls with a fixed reply length try CheckOnline first.
    m_status = checkDeviceOnce();
    QString line = head + QStringLiteral(" 从站地址=") + QString::number(m_serverSite);
    if (m_status) {
        line += QStringLiteral(" 成功！");
        if (type == kTypePdc)
            line += QStringLiteral(" 给定流量=") + m_dataAny;
        else if (type == kTypeBoard)
            line += QStringLiteral(" Mac地址=") + m_dataAny;
    } else {
        line += QStringLiteral(" 处于脱机状态！");
    }
    log(line);
    return true;
}

void TKavoModbusTcp::Release()
{
    // Release does nothing until Connect has succeeded, so the destructor and
    // KavoBoards::ReleaseAll may both call it.
    if (!m_connected)
        return;
    log(prefix() + QStringLiteral(" 【断开】设备ip=") + m_serverIpAddr + QStringLiteral("从站地址=") +
        QString::number(m_serverSite) + QStringLiteral("的连接成功！"));
    CloseNow(m_socket);
    closeEventLink();
    m_serverIpAddr.clear();
    m_serverSite = 0;
    m_serverType.clear();
    m_appMessage.clear();
    m_connected = false;
    m_status = false;
    m_dataAny.clear();
    m_msgEncoding = 2;
    forgetOutputs();
    afterRelease();
}

bool TKavoModbusTcp::CheckOnline()
{
    if (!m_connected)
        return false;
    // Disconnect closes the socket only while the status is online.
    Disconnect(0);
    QString error;
    if (!ConnectBlocking(m_socket, m_serverIpAddr, m_port, m_connectTimeoutMs, &error)) {
        m_status = false;
        m_dataAny.clear();
        m_appMessage = QStringLiteral("离线");
        log(prefix() + QStringLiteral(" 连接设备ip=") + m_serverIpAddr +
            QStringLiteral("连接超时！！！服务器无法访达，请检查网络连接！"));
        return false;
    }
    // After a reconnect, the next light write goes out even at an unchanged level.
    forgetOutputs();
    m_status = checkDeviceOnce();
    m_appMessage = m_status ? QStringLiteral("在线") : QStringLiteral("脱机");
    return m_status;
}

void TKavoModbusTcp::Disconnect(int flag)
{
    // Flag 1 leaves everything as it is, as does a link that is not connected or is already
    // offline.
    if (flag == 1 || !m_connected || !m_status)
        return;
    CloseNow(m_socket);
    closeEventLink();
    m_status = false;
    m_dataAny.clear();
    m_appMessage = QStringLiteral("离线");
}

void TKavoModbusTcp::SetOnlineState(int flag)
{
    // Flag 1 marks the device online without touching the socket; any other value marks it offline
    // and logs that.
    if (flag == 1) {
        m_status = true;
        m_appMessage = QStringLiteral("在线");
        return;
    }
    m_status = false;
    m_dataAny.clear();
    m_appMessage = QStringLiteral("离线");
    log(prefix() + QStringLiteral(" 连接设备ip=") + m_serverIpAddr + QStringLiteral("连接断开！！！【主动派生】"));
}

bool TKavoModbusTcp::acceptReply(const QByteArray &request, const QByteArray &reply, bool *deviceException) const
{
    *deviceException = false;
    if (isBoard()) {
        // Beyond the header echo, the checksum and end marker must be right:
        // a damaged frame is retried rather than believed.
        return board::ReplyMatches(request, reply) && board::ParseBoardReply(reply).has_value();
    }
    // Modbus replies are judged by mbtcp::CheckReply; an exception reply sets *deviceException so
    // that Exchange stops retrying.
    switch (mbtcp::CheckReply(m_serverType, request, reply)) {
    case mbtcp::ReplyVerdict::Accepted:
        return true;
    case mbtcp::ReplyVerdict::DeviceException:
        *deviceException = true;
        return false;
    case mbtcp::ReplyVerdict::Rejected:
        break;
    }
    return false;
}

bool TKavoModbusTcp::readReply(int expectedLength, QByteArray &reply, QString *error)
{
    ReadResult r;
    // A positive length reads exactly that many bytes; a board reads one frame sized by
    // board::FrameLength; any other device takes whatever arrives within the timeout.
    if (expectedLength > 0) {
        r = ReadExactly(m_socket, expectedLength, m_readTimeoutMs, reply);
    } else if (isBoard()) {
        r = ReadFrame(m_socket, board::FrameLength, m_readTimeoutMs, reply);
        if (r == ReadResult::TimedOut && !reply.isEmpty())
            r = ReadResult::Complete; // a broken frame is judged, not waited for
    } else {
        // Bytes already buffered count as complete without waiting.
        r = m_socket.bytesAvailable() > 0 || m_socket.waitForReadyRead(m_readTimeoutMs) ? ReadResult::Complete
                                                                                      : ReadResult::TimedOut;
        reply = m_socket.readAll();
    }
    if (r == ReadResult::Complete)
        return true;
    *error = r == ReadResult::TimedOut ? QStringLiteral("Read timed out")
                                       : QStringLiteral("Connection Closed Gracefully");
    return false;
}

bool TKavoModbusTcp::Exchange(const QByteArray &request, int readTimeoutMs, int expectedLength, QByteArray &reply)
{
    if (!m_connected)
        return false;
    // runPendingEvents below can run other handlers while a request is outstanding; the busy flag
    // turns away any exchange they start on this link.
    if (m_busy) {
        log(prefix() + QStringLiteral(" 设备忙，请求未发送：") + HexBytes(request));
        return false;
    }
    // Only fixed-length requests bring an offline device back first; board frames (length -1) go
    // straight to the retry loop, which reconnects the socket itself.
    if (expectedLength > 0 && !m_status && !m_checkingDevice && !CheckOnline())
        return false;
    m_busy = true;
    runPendingEvents();
    // A negative timeout keeps the one set by an earlier call.
    if (readTimeoutMs >= 0)
        m_readTimeoutMs = readTimeoutMs;
    const QString middle = expectedLength > 0 ? QStringLiteral("发送数据报错！")
                                              : QStringLiteral("【检测设备状态】发送数据报错！");
    bool accepted = false;
    // Attempts advance by 2 after a socket failure and by 1 after a wrong reply, so two socket
    // failures end the loop (1, 3, 5) while up to four wrong replies are tried (1, 2, 3, 4).
    for (int attempt = 1; attempt <= kAttempts;) {
        QString error;
        bool failed = false;
        // Dropping stale input also notices a connection the device closed.
        DropInput(m_socket);
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            failed = !ConnectBlocking(m_socket, m_serverIpAddr, m_port, m_connectTimeoutMs, &error);
        QByteArray answer;
        if (!failed) {
            failed = !WriteAll(m_socket, request, m_readTimeoutMs, &error) || !readReply(expectedLength, answer, &error);
        }
        if (failed) {
            log(QString::number(m_readTimeoutMs) + QLatin1Char('-') + QString::number(m_msgHint) + middle +
                QString::number(attempt) + QLatin1Char('=') + TranslateSocketError(error));
            attempt += 2;
            QThread::msleep(kRetryPauseMs);
            // The socket is closed so that the next attempt reconnects.
            CloseNow(m_socket);
            continue;
        }
        bool deviceException = false;
        if (acceptReply(request, answer, &deviceException)) {
            reply = answer;
            accepted = true;
            break;
        }
        log(prefix() + QStringLiteral(" 应答不符：") + HexBytes(answer));
        // A device exception reply is an answer, so the request is not sent again.
        if (deviceException)
            break;
        attempt += 1;
    }
    runPendingEvents();
    m_busy = false;
    return accepted;
}

} // namespace st
