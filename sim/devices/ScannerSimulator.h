#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace sim {

// A Scan-NT371 network code scanner (TCP server, port 8849 by default) on
// its own thread. It sends each scanned code as one packet of text to every
// connected client; it can put two codes into one packet, drop its links and
// refuse new connections. Every method may be called from any thread; sends
// and drops are carried out in the order they were asked for.
class ScannerSimulator {
public:
    ScannerSimulator();
    ~ScannerSimulator();
    ScannerSimulator(const ScannerSimulator &) = delete;
    ScannerSimulator &operator=(const ScannerSimulator &) = delete;

    bool start(const QString &address, quint16 port = 8849);
    void stop();
    QString address() const { return m_address; }
    quint16 port() const { return m_port; }
    QString error() const;

    // One code, UTF-8, as one packet (to nobody when no client is connected).
    void sendCode(const QString &code);
    // Several codes back to back in a single packet.
    void sendCodesInOnePacket(const QStringList &codes);
    void sendRaw(const QByteArray &packet);
    // Closes every client connection; the server keeps listening.
    void dropLinks();
    // While refusing the port is closed, so connection attempts are refused.
    void setRefusing(bool refuse);

    int connections() const { return m_connections.load(); } // accepted so far
    int clients() const { return m_clients.load(); }         // connected now
    int packetsSent() const { return m_packets.load(); }
    // Polls until `count` clients are connected.
    bool waitForClients(int count, int timeoutMs) const;

private:
    struct Command {
        enum Kind { Send, Drop } kind;
        QByteArray bytes;
    };
    void run(quint16 port, std::promise<quint16> *started);
    void push(Command command);

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_refusing{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_clients{0};
    std::atomic<int> m_packets{0};
    mutable std::mutex m_mutex;
    std::deque<Command> m_commands;
    QString m_address;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace sim
