#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpSocket>

namespace st {

// TCP client of the station's network devices: the KeLiDB-D1 controller
// boards (own frames, port 5000), the PDC6000 belt-scale controller (Modbus
// TCP, port 502) and, as base class, the network code scanner (port 8849).
// It keeps its connection open between exchanges and reconnects by itself.
//
// Everything runs on the station's thread. Pending events run once before
// and once after an exchange; an event handler that addresses the same
// object meanwhile is refused (busy) instead of nesting a second exchange.
class TKavoModbusTcp {
public:
    static inline const QString kTypeBoard = QStringLiteral("KeLiDB-D1");
    static inline const QString kTypePdc = QStringLiteral("PDC6000");
    static inline const QString kTypeScanner = QStringLiteral("Scan-NT371");

    // `name` is the component name, which is also the log stream.
    explicit TKavoModbusTcp(const QString &name = {});
    virtual ~TKavoModbusTcp();
    TKavoModbusTcp(const TKavoModbusTcp &) = delete;
    TKavoModbusTcp &operator=(const TKavoModbusTcp &) = delete;

    // Probes the device; when it takes the connection the object is
    // configured (`connected`) and `Status` comes from the device check.
    bool Connect(const QString &address, const QString &type, quint8 site);
    void Release();
    bool CheckOnline();
    // Does nothing for flag 1.
    void Disconnect(int flag = 0);
    void SetOnlineState(int flag);
    // Sends `request` and waits for an accepted reply, up to four attempts.
    // `readTimeoutMs` negative keeps the current one; `expectedLength` above
    // 0 reads exactly that many bytes, otherwise one frame or whatever
    // arrives within the time-out.
    bool Exchange(const QByteArray &request, int readTimeoutMs, int expectedLength, QByteArray &reply);
    virtual bool CheckDevice() { return false; }

    static quint16 PortForType(const QString &type);
    // Socket messages in the words the logs use.
    static QString TranslateSocketError(const QString &message);

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    int msgHint() const { return m_msgHint; }
    void setMsgHint(int hint) { m_msgHint = hint; }
    int msgEncoding() const { return m_msgEncoding; }
    void setMsgEncoding(int encoding) { m_msgEncoding = encoding; }
    QString msgRandom() const { return m_msgRandom; }

    QString serverIpAddr() const { return m_serverIpAddr; }
    quint8 serverSite() const { return m_serverSite; }
    QString serverType() const { return m_serverType; }
    QString AppMessage() const { return m_appMessage; }
    bool connected() const { return m_connected; }
    bool Status() const { return m_status; }
    QString DataAny() const { return m_dataAny; }
    quint16 port() const { return m_port; }

    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    // The device's fixed port is used unless a test host cannot bind it.
    void setPortOverride(quint16 port) { m_portOverride = port; }

protected:
    void log(const QString &text) const;
    QString prefix() const; // type + "-" + hint
    void setDataAny(const QString &text) { m_dataAny = text; }
    bool isBoard() const { return m_serverType == kTypeBoard; }
    // Forget what the object believes about the device's outputs.
    virtual void forgetOutputs() {}
    // A derived class's own event-driven link goes down with the object's
    // connection (new configuration, Disconnect, Release).
    virtual void closeEventLink() {}
    // Runs at the end of Release, while the object is still whole.
    virtual void afterRelease() {}

private:
    bool checkDeviceOnce();
    bool acceptReply(const QByteArray &request, const QByteArray &reply, bool *deviceException) const;
    bool readReply(int expectedLength, QByteArray &reply, QString *error);

    QString m_name;
    QString m_msgRandom;
    int m_msgHint = 0;
    int m_msgEncoding = 2;
    QTcpSocket m_socket;
    int m_connectTimeoutMs = 5000;
    int m_readTimeoutMs = 500;
    quint16 m_port = 502;
    quint16 m_portOverride = 0;
    QString m_serverIpAddr;
    quint8 m_serverSite = 0;
    QString m_serverType;
    QString m_appMessage;
    bool m_connected = false;
    bool m_status = false;
    QString m_dataAny;
    bool m_busy = false;
    bool m_checkingDevice = false;
};

} // namespace st
