#pragma once

#include "devices/plc/PlcFrames.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTcpSocket>

#include <array>
#include <optional>

namespace st {

// Client of the Xinje PLC that carries the light curtains (inputs X0..X13)
// and the traffic lights (outputs Y0..Y7) over Modbus TCP. Every exchange
// runs on a fresh connection; the PLC is known to tolerate that.
//
// The object owns its socket: each owner (main form, configuration dialog)
// had a client of its own anyway. The port is 502; the constructor takes
// another one only for test hosts that may not bind privileged ports.
class TPLC_XinJe {
public:
    static inline const QString kLogStream = QStringLiteral("kavoPLC_XinJe");

    struct Timeouts {
        // The PLC sits on the station's LAN and answers a connect within
        // milliseconds; a longer wait only holds the window when it is gone.
        int connectMs = 300;
        int readMs = 1000;      // the station's thread waits this long at most per attempt
        int retryPauseMs = 600; // after a failed send or read
    };

    explicit TPLC_XinJe(quint16 port = plc::kPort);
    ~TPLC_XinJe();
    TPLC_XinJe(const TPLC_XinJe &) = delete;
    TPLC_XinJe &operator=(const TPLC_XinJe &) = delete;

    // Tries a connection; online afterwards when it succeeded.
    bool Open(const QString &host, quint8 unitId);
    // Does its work only for a unit identifier above 0 (the station opens with 0).
    void Close();

    bool ReadPoints(const QString &area, quint16 count);
    bool ReadCoils(quint16 start, quint16 count);
    bool WritePoints(const QString &area, quint16 count, quint16 value);
    bool WriteCoils(quint16 start, quint16 count, quint16 value);
    // States of the pairs "Y01", "Y23", "Y45", "Y67": 0 off, 1 even output, 2 odd output.
    bool SetSignalLights(int y01, int y23, int y45, int y67);
    // Writes only when the states differ from those of the last write that
    // succeeded; after a failed write the next call writes again. True when
    // the PLC holds the states.
    bool SetSignalLightsIfChanged(int y01, int y23, int y45, int y67);
    // The states the PLC was last told with success; unknown after a failure or Open.
    std::optional<std::array<int, 4>> writtenLights() const { return m_writtenLights; }
    QString GetInput(const QString &name) const { return plc::InputState(m_coilValue, name); }

    // A PLC that could not be reached this many times in a row is left alone
    // (exchanges fail at once, Status unchanged) until the next device check
    // calls ResumeExchanges or Open, or at the latest after kBackOffMs.
    static constexpr int kFailedConnectsBeforeBackOff = 3;
    static constexpr qint64 kBackOffMs = 300000; // the device check's period
    void ResumeExchanges();
    bool backingOff() const;

    // One request and its reply on a fresh connection, up to three attempts.
    // `expectedLength` above 0 reads exactly that many bytes.
    bool Transact(const QByteArray &request, int expectedLength, QByteArray *reply = nullptr);

    bool Status() const { return m_status; }
    QString AppCaption() const { return m_appCaption; }
    quint8 AppMsg() const { return m_appMsg; }
    QString CoilValue() const { return m_coilValue; }
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }

    void setTimeouts(const Timeouts &t) { m_timeouts = t; }
    const Timeouts &timeouts() const { return m_timeouts; }

private:
    bool Reopen();
    void log(const QString &text) const;

    QTcpSocket m_socket;
    Timeouts m_timeouts;
    QString m_host;
    const quint16 m_port;
    quint8 m_appMsg = 0;
    int m_openedUnit = 0;
    bool m_status = false;
    QString m_appCaption;
    QString m_coilValue;
    std::optional<std::array<int, 4>> m_writtenLights;
    int m_failedConnects = 0;
    QDateTime m_backOffUntil; // invalid: not backing off
};

} // namespace st
