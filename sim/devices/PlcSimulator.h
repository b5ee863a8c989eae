#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

typedef struct _modbus_mapping_t modbus_mapping_t;

namespace sim {

// The curtain PLC: a Modbus TCP server (libmodbus) on its own thread. The
// curtain inputs X0..X13 sit as coils (and discrete inputs) from 0x5000,
// the light outputs Y0..Y7 as coils from 0x6000, registers from 0. A
// scenario sets the inputs; tests read the outputs back and script faults.
// Every setter and getter may be called from any thread, also while stopped.
class PlcSimulator {
public:
    enum class Fault {
        None,
        Silence,         // the request is swallowed
        WrongUnit,       // the reply carries another unit identifier
        ExceptionReply,  // Modbus exception 02 (function code + 0x80)
        CloseConnection, // the connection is dropped without a reply
    };

    PlcSimulator();
    ~PlcSimulator();
    PlcSimulator(const PlcSimulator &) = delete;
    PlcSimulator &operator=(const PlcSimulator &) = delete;

    // Listens on address:port (port 0 picks a free one); false with error() when binding fails.
    bool start(const QString &address, quint16 port = 502);
    void stop();
    bool running() const { return m_thread.joinable(); }
    QString address() const { return m_address; }
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

    // Inputs by the PLC's octal names "X0".."X7", "X10".."X13"; false for other names.
    bool setInput(const QString &name, bool on);
    // Every input at once, X0 first: "101000000001".
    void setInputs(const QString &bits);
    bool output(int index) const; // Y0..Y7
    quint8 outputs() const;       // Y0 in bit 0
    void setOutputs(quint8 bits);
    void setHoldingRegisters(int start, const QList<quint16> &values);

    // The next `count` requests (all while -1) meet the fault.
    void setFault(Fault fault, int count = -1);

    QList<QByteArray> requests() const; // as received, header included
    void clearRequests();
    int connections() const { return m_connections.load(); }

private:
    struct Server;
    void run();

    modbus_mapping_t *m_map = nullptr; // kept across restarts: a PLC keeps its points
    std::unique_ptr<Server> m_server;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_requests;
    Fault m_fault = Fault::None;
    int m_faultCount = 0;
    QString m_address;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace sim
