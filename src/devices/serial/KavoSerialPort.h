#pragma once

#include "devices/serial/LineSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QSerialPort;

namespace st::serial {

// What a port reports to its receive handler.
enum class CommEvent : int {
    Receive = 2,     // characters arrived (the chunk holds them)
    Overflow = 1008, // the receive buffer overflowed; the handler empties it
};

// One serial port position ("kvMSComm1" to "kvMSComm6", msgHint 1 to 6) on
// QSerialPort. Received characters are delivered chunk by chunk, on the
// thread the object lives on, to the handler given to OpenPort together with
// the event tag the port was opened with. Open and close outcomes go to the
// "kavoMSCommLib" log stream.
class KavoSerialPort : public QObject {
    Q_OBJECT
public:
    using ReceiveHandler =
        std::function<void(KavoSerialPort &port, CommEvent event, const QByteArray &chunk, int eventTag)>;

    explicit KavoSerialPort(int msgHint, QObject *parent = nullptr);
    ~KavoSerialPort() override;

    // Closes the port when open, takes the port number (1 = COM1, see
    // SerialDevicePath), line settings and tag, and opens it. False when the
    // settings text is invalid or the device cannot be opened (lastError()).
    bool OpenPort(int portNumber, const QString &settings, int eventTag, ReceiveHandler handler);
    // Opens with the current number and settings unless already open.
    bool StartPort();
    bool IsPortOpen() const;
    void ClosePort();

    // Drops whatever the device has received and not yet delivered.
    void ClearInput();
    // Writes text to the device; false when closed or the write fails.
    bool Write(const QByteArray &bytes);

    // USB flag and device path setting of the position being opened; they
    // pick the device for the port number (SerialDevicePath).
    void setDeviceChoice(const SerialDeviceChoice &choice) { m_choice = choice; }
    const SerialDeviceChoice &deviceChoice() const { return m_choice; }

    int msgHint() const { return m_msgHint; }
    int portNumber() const { return m_portNumber; }
    QString settings() const { return m_settings; }
    int eventTag() const { return m_eventTag; }
    QString devicePath() const;
    QString lastError() const { return m_lastError; }

    // Test hook and overflow path: hands an event to the handler as if the
    // device had raised it.
    void Deliver(CommEvent event, const QByteArray &chunk);

signals:
    // Every chunk after the handler ran, for views that show traffic.
    void received(const QByteArray &chunk);

private:
    void onReadyRead();

    int m_msgHint;
    int m_portNumber = 1;
    QString m_settings;
    int m_eventTag = 0;
    SerialDeviceChoice m_choice;
    ReceiveHandler m_handler;
    QString m_lastError;
    std::unique_ptr<QSerialPort> m_port;
};

// The six port positions a station creates at start and frees at the end.
// Their roles: 1 main scale, 2 scale B, 3 scanner A, 4 scanner B, 5 IC-card
// reader A, 6 IC-card reader B.
class SerialPortSet {
public:
    static constexpr int kCount = 6;
    SerialPortSet();
    // Port position 1 to 6; nullptr outside.
    KavoSerialPort *port(int position) const;

private:
    std::array<std::unique_ptr<KavoSerialPort>, kCount> m_ports;
};

} // namespace st::serial
