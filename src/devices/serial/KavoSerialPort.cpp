/*
 * Wraps QSerialPort for one numbered port position. OpenPort stores the handler, number, line
 * settings and tag, then calls StartPort, which parses the settings, configures and opens the
 * device and records any failure in m_lastError. Data arriving on readyRead is read in full and
 * passed through Deliver to the handler, then emitted as received. A resource error, such as a
 * removed USB adapter, closes the port so that a later StartPort can reopen it. SerialPortSet
 * creates the six positions with hints 1 to 6.
 */
#include "devices/serial/KavoSerialPort.h"

#include "core/Log.h"
#include "devices/serial/LineSettings.h"

#include <QSerialPort>

namespace st::serial {

namespace {
const QString kLibStream = QStringLiteral("kavoMSCommLib");
// Room for bursts while the event loop is busy with a blocking exchange.
constexpr qint64 kReadBufferSize = 4096;
} // namespace

KavoSerialPort::KavoSerialPort(int msgHint, QObject *parent)
    : QObject(parent)
    , m_msgHint(msgHint)
    , m_settings(kDefaultLineSettings)
    , m_port(std::make_unique<QSerialPort>())
{
    connect(m_port.get(), &QSerialPort::readyRead, this, &KavoSerialPort::onReadyRead);
    connect(m_port.get(), &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // An unplugged USB adapter: close so that the next device check reopens.
        if (error == QSerialPort::ResourceError && m_port->isOpen()) {
            m_lastError = m_port->errorString();
            Log::LogCategory(QStringLiteral("COM%1 %2").arg(m_portNumber).arg(m_lastError), kLibStream);
            m_port->close();
        }
    });
}

KavoSerialPort::~KavoSerialPort()
{
    ClosePort();
}

QString KavoSerialPort::devicePath() const
{
    return SerialDevicePath(m_portNumber, m_choice);
}

bool KavoSerialPort::OpenPort(int portNumber, const QString &settings, int eventTag, ReceiveHandler handler)
{
    // The handler is replaced before the port closes, and it is kept even when the open fails.
    m_handler = std::move(handler);
    ClosePort();
    m_portNumber = portNumber;
    m_settings = settings;
    m_eventTag = eventTag;
    return StartPort();
}

bool KavoSerialPort::StartPort()
{
    // An open port is left as it is, so a new number or new settings take effect only through
    // OpenPort, which closes the port first.
    if (m_port->isOpen())
        return true;
    m_lastError.clear();
    const auto line = ParseLineSettings(m_settings);
    // Only the first problem is recorded: port 0 with invalid settings reports the port number.
    if (m_portNumber < 1)
        m_lastError = QStringLiteral("invalid port number %1").arg(m_portNumber);
    else if (!line)
        m_lastError = QStringLiteral("invalid line settings \"%1\"").arg(m_settings);
    if (m_lastError.isEmpty()) {
        m_port->setPortName(devicePath());
        // line is dereferenced only when m_lastError is empty, which requires the settings to have
        // parsed.
        m_port->setBaudRate(line->baudRate);
        m_port->setParity(line->parity);
        m_port->setDataBits(line->dataBits);
        m_port->setStopBits(line->stopBits);
        m_port->setFlowControl(QSerialPort::NoFlowControl);
        m_port->setReadBufferSize(kReadBufferSize);
        if (m_port->open(QIODevice::ReadWrite)) {
            // Readers powered from the line need DTR; pseudo-terminals refuse
            // modem lines, which is no reason to fail.
            m_port->setDataTerminalReady(true);
            m_port->setRequestToSend(false);
            // Drops any error the modem-line calls raised, so it does not stay on the port.
            m_port->clearError();
        } else {
            m_lastError = m_port->errorString();
        }
    }
    const bool ok = m_lastError.isEmpty();
    Log::LogCategory(ok ? QStringLiteral("连接COM%1成功！").arg(m_portNumber)
                        : QStringLiteral("连接COM%1失败！%2 %3").arg(m_portNumber).arg(devicePath(), m_lastError),
                     kLibStream);
    return ok;
}

bool KavoSerialPort::IsPortOpen() const
{
    return m_port->isOpen();
}

void KavoSerialPort::ClosePort()
{
    if (!m_port->isOpen())
        return;
    Log::LogCategory(QStringLiteral("释放COM%1成功！").arg(m_portNumber), kLibStream);
    m_port->close();
}

void KavoSerialPort::ClearInput()
{
    if (m_port->isOpen()) {
        // clear empties the driver's buffer, and readAll discards what Qt has already read but not
        // yet delivered.
        m_port->clear(QSerialPort::Input);
        m_port->readAll();
    }
}

bool KavoSerialPort::Write(const QByteArray &bytes)
{
    if (!m_port->isOpen())
        return false;
    // True only when the whole array was queued; a partial write or -1 gives false.
    return m_port->write(bytes) == bytes.size();
}

void KavoSerialPort::Deliver(CommEvent event, const QByteArray &chunk)
{
    // The handler sees every event kind and runs before the signal; only Receive chunks are
    // emitted.
    if (m_handler)
        m_handler(*this, event, chunk, m_eventTag);
    if (event == CommEvent::Receive)
        emit received(chunk);
}

void KavoSerialPort::onReadyRead()
{
    const QByteArray chunk = m_port->readAll();
    if (!chunk.isEmpty())
        Deliver(CommEvent::Receive, chunk);
}

SerialPortSet::SerialPortSet()
{
    for (int i = 0; i < kCount; ++i) {
        // Position i+1 gets hint i+1 and the name kvMSComm(i+1), so port(1) is kvMSComm1.
        m_ports[size_t(i)] = std::make_unique<KavoSerialPort>(i + 1);
        m_ports[size_t(i)]->setObjectName(QStringLiteral("kvMSComm%1").arg(i + 1));
    }
}

KavoSerialPort *SerialPortSet::port(int position) const
{
    // Positions outside 1..6, such as 0 or 7, give nullptr.
    if (position < 1 || position > kCount)
        return nullptr;
    return m_ports[size_t(position - 1)].get();
}

} // namespace st::serial
