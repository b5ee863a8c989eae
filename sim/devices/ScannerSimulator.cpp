/*
 * Simulates a network code scanner whose server loop runs on its own thread. start blocks until
 * that loop reports the port it bound, or 0 on failure. Callers on other threads only queue Send
 * and Drop commands under m_mutex or flip atomics. The loop accepts clients, discards what they
 * send, drains the queue in order and publishes the client count. Commands taken while no client
 * is connected are consumed and sent to nobody.
 */
#include "ScannerSimulator.h"
#include "PeerThread.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace sim {

ScannerSimulator::ScannerSimulator() = default;

ScannerSimulator::~ScannerSimulator()
{
    stop();
}

QString ScannerSimulator::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

bool ScannerSimulator::start(const QString &address, quint16 port)
{
    stop();
    m_address = address;
    m_stop = false;
    // Returns after run has called set_value; on failure the thread has already been joined.
    m_port = StartPeerThread(m_thread, [this, port](std::promise<quint16> *started) { run(port, started); });
    return m_port != 0;
}

void ScannerSimulator::stop()
{
    StopPeerThread(m_thread, m_stop);
    // The worker no longer updates the count once joined, so it is reset here.
    m_clients = 0;
}

void ScannerSimulator::push(Command command)
{
    std::lock_guard lock(m_mutex);
    m_commands.push_back(std::move(command));
}

void ScannerSimulator::sendCode(const QString &code)
{
    push({Command::Send, code.toUtf8()});
}

void ScannerSimulator::sendCodesInOnePacket(const QStringList &codes)
{
    push({Command::Send, codes.join(QString()).toUtf8()});
}

void ScannerSimulator::sendRaw(const QByteArray &packet)
{
    push({Command::Send, packet});
}

void ScannerSimulator::dropLinks()
{
    push({Command::Drop, {}});
}

void ScannerSimulator::setRefusing(bool refuse)
{
    m_refusing = refuse;
}

bool ScannerSimulator::waitForClients(int count, int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    // Exact equality, so waiting for 0 clients also works; the count is polled every 5 ms.
    while (m_clients.load() != count) {
        if (t.elapsed() > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void ScannerSimulator::run(quint16 port, std::promise<quint16> *started)
{
    // Created on the worker thread, so the server and its sockets live where all their blocking
    // calls are made.
    QTcpServer server;
    const QHostAddress host(m_address);
    if (!server.listen(host, port)) {
        {
            std::lock_guard lock(m_mutex);
            m_error = server.errorString();
        }
        started->set_value(0);
        return;
    }
    const quint16 bound = server.serverPort();
    started->set_value(bound);

    std::vector<std::unique_ptr<QTcpSocket>> clients;
    while (!m_stop) {
        if (m_refusing && server.isListening()) {
            server.close();
        } else if (!m_refusing && !server.isListening() && !server.listen(host, bound)) {
            std::lock_guard lock(m_mutex);
            m_error = server.errorString();
        }
        if (server.isListening() && server.waitForNewConnection(2)) {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                // Detached from the server so the unique_ptr alone owns the socket.
                s->setParent(nullptr);
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1); // one write, one segment
                clients.emplace_back(s);
                ++m_connections;
            }
        } else if (!server.isListening()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A scanner ignores what clients send; reading notices closed links.
        for (auto it = clients.begin(); it != clients.end();) {
            QTcpSocket &s = **it;
            s.waitForReadyRead(1);
            s.readAll();
            if (s.state() != QAbstractSocket::ConnectedState)
                it = clients.erase(it);
            else
                ++it;
        }
        std::deque<Command> todo;
        {
            std::lock_guard lock(m_mutex);
            // Commands are swapped out under the lock and run without it, so push never waits on
            // socket writes.
            todo.swap(m_commands);
        }
        for (const Command &c : todo) {
            if (c.kind == Command::Drop) {
                for (auto &s : clients) {
                    s->disconnectFromHost();
                    if (s->state() != QAbstractSocket::UnconnectedState)
                        s->waitForDisconnected(100);
                }
                clients.clear();
                continue;
            }
            for (auto &s : clients) {
                s->write(c.bytes);
                s->waitForBytesWritten(200);
            }
            // Counts once per command that had any client, however many clients got it.
            if (!clients.empty())
                ++m_packets;
        }
        m_clients = int(clients.size());
    }
    for (auto &s : clients)
        s->abort();
}

} // namespace sim
