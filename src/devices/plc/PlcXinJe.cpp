/*
 * Drives the curtain PLC through one blocking exchange per request. Open only probes the host and
 * records the unit. Every later read or write builds a frame with the plc helpers and hands it to
 * Transact, which connects afresh, sends, reads the reply, checks that it echoes the request and
 * closes again. Repeated connect failures set a back-off deadline; until it passes, or
 * ResumeExchanges or Open clears it, Transact fails at once. Reads leave the decoded coil text in
 * m_coilValue for GetInput, and successful light writes record the four pair states so
 * SetSignalLightsIfChanged can skip identical writes.
 */
#include "devices/plc/PlcXinJe.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "devices/common/BlockingSocket.h"
#include "devices/common/Bytes.h"
#include "devices/common/ModbusFrames.h"

#include <QThread>

namespace st {

namespace {

// Maps a pair state to the form kept in m_writtenLights: 1 and 2 stay, and any other value (for
// example -1 or 7) becomes 0, the same as the "neither output" case of SignalLightsByte.
int normalState(int state)
{
    return state == 1 || state == 2 ? state : 0;
}

// True when the range start..start+count-1 overlaps the eight outputs at kOutputsAddress..+7,
// worked in int so a start near 0xFFFF cannot wrap. Example: start 0x5FFC and count 8 end at
// 0x6004, which is above 0x6000, so Y0..Y3 are touched; a count of 0 never touches them.
bool touchesOutputs(quint16 start, quint16 count)
{
    const int end = int(start) + int(count);
    return count > 0 && int(start) < plc::kOutputsAddress + 8 && end > plc::kOutputsAddress;
}

} // namespace

TPLC_XinJe::TPLC_XinJe(quint16 port)
    : m_port(port)
{
}

TPLC_XinJe::~TPLC_XinJe()
{
    Close();
    // Close returns early unless the last Open used a unit above 0, so the socket is closed here
    // regardless.
    CloseNow(m_socket);
}

bool TPLC_XinJe::Open(const QString &host, quint8 unitId)
{
    // Clears the previous session: light states written before are unknown on the new link, and
    // any back-off from the old host is lifted.
    Close();
    m_writtenLights.reset();
    ResumeExchanges();
    QString error;
    // The connect is only a probe; the socket is closed again just below, and each exchange
    // reconnects in Transact.
    if (!ConnectBlocking(m_socket, host, m_port, m_timeouts.connectMs, &error)) {
        m_appCaption = QStringLiteral("脱机") + error;
        log(QStringLiteral("PLC连接失败 ip=%1:%2 %3").arg(host).arg(m_port).arg(error));
        return false;
    }
    m_host = host;
    m_appCaption = QStringLiteral("在线");
    m_appMsg = unitId;
    m_openedUnit = unitId;
    // m_status gates Transact, so nothing is sent before an Open that succeeded.
    m_status = true;
    CloseNow(m_socket);
    return true;
}

void TPLC_XinJe::Close()
{
    // With unit 0 nothing is reset, so m_status and m_host stay as Open left them.
    if (m_openedUnit <= 0)
        return;
    CloseNow(m_socket);
    m_host.clear();
    m_appMsg = 0;
    m_openedUnit = 0;
    m_status = false;
}

void TPLC_XinJe::ResumeExchanges()
{
    m_failedConnects = 0;
    m_backOffUntil = QDateTime();
}

bool TPLC_XinJe::backingOff() const
{
    // The deadline stays set after it passes; Transact sees that and calls ResumeExchanges before
    // trying again.
    return m_backOffUntil.isValid() && clock().now() < m_backOffUntil;
}

bool TPLC_XinJe::Reopen()
{
    // Cleared first so that on failure the caption holds only this connect's error.
    m_appCaption.clear();
    QString error;
    if (!ConnectBlocking(m_socket, m_host, m_port, m_timeouts.connectMs, &error)) {
        m_appCaption = error;
        return false;
    }
    return true;
}

bool TPLC_XinJe::Transact(const QByteArray &request, int expectedLength, QByteArray *reply)
{
    if (!m_status)
        return false;
    if (backingOff())
        return false; // AppCaption keeps the reason
    if (m_backOffUntil.isValid())
        ResumeExchanges(); // the pause is over: try again
    if (!Reopen()) {
        log(QStringLiteral("PLC重连失败 ip=%1 %2").arg(m_host, m_appCaption));
        // Three failed connects in a row (kFailedConnectsBeforeBackOff) set the deadline
        // kBackOffMs ahead, that is 300000 ms or five minutes.
        if (++m_failedConnects >= kFailedConnectsBeforeBackOff) {
            m_backOffUntil = clock().now().addMSecs(kBackOffMs);
            log(QStringLiteral("PLC连续%1次连接失败，暂停通讯至下次设备检测 ip=%2").arg(m_failedConnects).arg(m_host));
        }
        return false;
    }
    // A connect that works resets the count, so only consecutive failures lead to back-off.
    m_failedConnects = 0;
    bool accepted = false;
    QString lastError;
    // Stops early once the peer has closed the connection; a failed attempt with the socket still
    // connected pauses retryPauseMs before the next one.
    for (int attempt = 1; attempt <= 3 && m_socket.state() == QAbstractSocket::ConnectedState; ++attempt) {
        // Otherwise bytes left over from a previous attempt would be read as this reply.
        DropInput(m_socket);
        QByteArray answer;
        bool failed = !WriteAll(m_socket, request, m_timeouts.readMs, &lastError);
        if (!failed) {
            ReadResult r;
            if (expectedLength > 0) {
                r = ReadExactly(m_socket, expectedLength, m_timeouts.readMs, answer);
            } else {
                // Without an expected length it waits at most 600 ms for the first data and takes
                // whatever has arrived by then.
                r = m_socket.bytesAvailable() > 0 || m_socket.waitForReadyRead(600) ? ReadResult::Complete
                                                                                   : ReadResult::TimedOut;
                answer = m_socket.readAll();
            }
            if (r != ReadResult::Complete) {
                failed = true;
                lastError = r == ReadResult::TimedOut ? QStringLiteral("Read timed out")
                                                      : QStringLiteral("Connection Closed Gracefully");
            }
        }
        if (failed) {
            if (attempt < 3 && m_socket.state() == QAbstractSocket::ConnectedState)
                QThread::msleep(m_timeouts.retryPauseMs);
            continue;
        }
        // A reply that EchoesRequest rejects is retried as well, and its bytes are kept for the
        // log; the first accepted reply ends the loop.
        if (modbus::EchoesRequest(request, answer)) {
            accepted = true;
            if (reply)
                *reply = answer;
            break;
        }
        lastError = QStringLiteral("应答不符 ") + HexBytes(answer);
    }
    // The connection is closed after every exchange, whether it succeeded or failed.
    CloseNow(m_socket);
    if (!accepted)
        log(QStringLiteral("PLC通讯失败 ip=%1 请求=%2 %3").arg(m_host, HexBytes(request), lastError));
    return accepted;
}

bool TPLC_XinJe::ReadPoints(const QString &area, quint16 count)
{
    return ReadCoils(plc::ReadAreaAddress(area), count);
}

bool TPLC_XinJe::ReadCoils(quint16 start, quint16 count)
{
    QByteArray reply;
    const bool ok = Transact(plc::ReadCoilsRequest(m_appMsg, start, count), plc::ReadCoilsReplyLength(count), &reply);
    // Cleared before the outcome is checked, so after a failed read GetInput works on empty text.
    m_coilValue.clear();
    if (!ok)
        return false;
    const std::optional<QString> bits = plc::ParseReadCoilsReply(reply, count);
    if (!bits)
        return false;
    m_coilValue = *bits;
    return true;
}

bool TPLC_XinJe::WritePoints(const QString &area, quint16 count, quint16 value)
{
    return WriteCoils(plc::WriteAreaAddress(area), count, value);
}

bool TPLC_XinJe::WriteCoils(quint16 start, quint16 count, quint16 value)
{
    const bool ok = Transact(plc::WriteCoilsRequest(m_appMsg, start, count, value), plc::kWriteCoilsReplyLength);
    m_coilValue.clear();
    // Any write to the outputs, failed or not, leaves their states unknown
    // until SetSignalLights confirms them.
    if (touchesOutputs(start, count))
        m_writtenLights.reset();
    return ok;
}

bool TPLC_XinJe::SetSignalLights(int y01, int y23, int y45, int y67)
{
    if (!WritePoints(QStringLiteral("Y"), 8, plc::SignalLightsByte(y01, y23, y45, y67)))
        return false;
    // Recorded only after a successful write; after a failure WriteCoils has already reset the
    // states, so the next IfChanged call writes again.
    m_writtenLights = std::array<int, 4>{normalState(y01), normalState(y23), normalState(y45), normalState(y67)};
    return true;
}

bool TPLC_XinJe::SetSignalLightsIfChanged(int y01, int y23, int y45, int y67)
{
    const std::array<int, 4> wanted{normalState(y01), normalState(y23), normalState(y45), normalState(y67)};
    // Compares normalized states, so asking for 3 after a written 0 counts as no change.
    if (m_writtenLights && *m_writtenLights == wanted)
        return true;
    return SetSignalLights(y01, y23, y45, y67);
}

void TPLC_XinJe::log(const QString &text) const
{
    Log::LogCategory(text, kLogStream, Log::debugEnabled());
}

} // namespace st
