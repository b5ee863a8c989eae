#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace sim {

// A KeLiDB-D1 controller board on TCP (port 5000 by default) on its own
// thread: answers the board's frames (AA 55 ... CRC AF), keeps the two light
// outputs, the four LED lines and the clock, records spoken texts, and
// reports the curtain inputs a scenario sets. Faults are scriptable.
// Every setter and getter may be called from any thread.
class BoardSimulator {
public:
    enum class Fault {
        None,
        WrongStatus,     // setting commands answer with the error text instead of F0 and change nothing
        BadCrc,          // the reply's checksum is damaged
        Silence,         // no reply
        WrongCommand,    // the reply names another command
        CloseConnection, // the connection is dropped without a reply
    };

    struct Frame {
        quint8 command = 0;
        QByteArray data;
        QByteArray raw;
        qint64 atMs = 0; // since start
    };
    struct LedWrite {
        int line = 0;
        quint8 command = 0;  // 0x80 or 0x81
        QByteArray params;   // the three bytes after the line
        QString text;        // decoded from GBK
    };

    BoardSimulator();
    ~BoardSimulator();
    BoardSimulator(const BoardSimulator &) = delete;
    BoardSimulator &operator=(const BoardSimulator &) = delete;

    bool start(const QString &address, quint16 port = 5000);
    void stop();
    QString address() const { return m_address; }
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

    void setMac(const QString &mac);
    void setCurtains(bool left, bool right);
    int leftLight() const;  // level last set
    int rightLight() const;
    QString ledLine(int line) const;
    QList<LedWrite> ledWrites() const;
    QStringList spoken() const;
    QByteArray clockBytes() const; // the 7 bytes of the last clock command
    QDateTime clock() const;       // the same, as a date and time
    int weekday() const;           // its weekday byte

    void setFault(Fault fault, int count = -1);
    void setErrorText(const QString &text); // answer of a refused command

    QList<Frame> frames() const;
    void clearFrames();
    int connections() const { return m_connections.load(); }

private:
    void run(quint16 port, std::promise<quint16> *started);
    QByteArray answer(const QByteArray &frame, bool *close);

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    QString m_address;
    quint16 m_port = 0;
    QString m_error;
    qint64 m_startMs = 0;

    QString m_mac = QStringLiteral("00-1A-2B-3C-4D-5E");
    bool m_leftCurtain = false;
    bool m_rightCurtain = false;
    int m_leftLight = 0;
    int m_rightLight = 0;
    QHash<int, QString> m_led;
    QList<LedWrite> m_ledWrites;
    QStringList m_spoken;
    QByteArray m_clock;
    Fault m_fault = Fault::None;
    int m_faultCount = 0;
    QString m_errorText = QStringLiteral("执行失败");
    QList<Frame> m_frames;
};

} // namespace sim
