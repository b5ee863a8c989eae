/*
 * Runs one Modbus TCP server: start binds the listening socket on the calling thread, then run
 * polls it and every accepted client with select on a worker thread and answers each request from
 * m_map. The map is made once in the constructor and outlives restarts. The Server holding the
 * libmodbus context and the sockets is rebuilt by each start and freed by stop after the worker
 * has been joined. m_mutex guards the map, the request log and the fault script, so setters,
 * getters and the worker's replies never interleave.
 */
#include "PlcSimulator.h"
#include "PeerThread.h"

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace sim {

namespace {

// The coil table is sized to 0x6010 and the discrete input table to 0x5010, so the inputs from
// kInputs exist in both tables.
constexpr int kInputs = 0x5000;
constexpr int kOutputs = 0x6000;
constexpr int kPoints = 16;
constexpr int kRegisters = 256;

// "X13" -> 11: the digits are octal, as on the PLC's terminals.
int inputIndex(const QString &name)
{
    if (name.size() < 2 || name.at(0).toUpper() != QLatin1Char('X'))
        return -1;
    bool ok = false;
    // Octal parse: "X8" fails because 8 is no octal digit, and "X14" gives 12, which the range
    // check rejects. Only X0..X7 and X10..X13 map to 0..11.
    const int index = name.mid(1).toInt(&ok, 8);
    return ok && index >= 0 && index < 12 ? index : -1;
}

} // namespace

// Owns the context, the listening socket and the client sockets of one run; destroying it closes
// them all.
struct PlcSimulator::Server {
    modbus_t *ctx = nullptr;
    int listenFd = -1;
    std::vector<int> clients;

    ~Server()
    {
        for (int fd : clients)
            ::close(fd);
        if (listenFd >= 0)
            ::close(listenFd);
        if (ctx) {
            modbus_set_socket(ctx, -1); // its sockets are closed above
            modbus_free(ctx);
        }
    }
};

// The arguments are, in libmodbus order, coils, discrete inputs, holding registers and input
// registers. The result may be null, which is why every accessor checks m_map.
PlcSimulator::PlcSimulator()
    : m_map(modbus_mapping_new(kOutputs + kPoints, kInputs + kPoints, kRegisters, kRegisters))
{
}

PlcSimulator::~PlcSimulator()
{
    stop();
    modbus_mapping_free(m_map);
}

bool PlcSimulator::start(const QString &address, quint16 port)
{
    // Tears down any running server first. On a failure below, the half-built Server is destroyed
    // on return and m_server stays empty.
    stop();
    auto server = std::make_unique<Server>();
    server->ctx = modbus_new_tcp(address.toLatin1().constData(), port);
    if (!server->ctx || !m_map) {
        m_error = QString::fromLocal8Bit(modbus_strerror(errno));
        return false;
    }
    server->listenFd = modbus_tcp_listen(server->ctx, 8);
    if (server->listenFd < 0) {
        m_error = QString::fromLocal8Bit(modbus_strerror(errno));
        return false;
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(server->listenFd, reinterpret_cast<sockaddr *>(&bound), &len);
    m_address = address;
    // Read back with getsockname, so a requested port 0 reports the port the kernel chose.
    m_port = ntohs(bound.sin_port);
    m_error.clear();
    // Must be set before the thread starts, because run dereferences m_server without locking.
    m_server = std::move(server);
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void PlcSimulator::stop()
{
    // The join comes before the reset, so run never touches a freed Server. A second stop finds
    // nothing to join and nothing to reset.
    StopPeerThread(m_thread, m_stop);
    std::lock_guard lock(m_mutex);
    m_server.reset();
}

void PlcSimulator::run()
{
    Server &s = *m_server;
    std::vector<uint8_t> query(MODBUS_TCP_MAX_ADU_LENGTH);
    while (!m_stop) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s.listenFd, &readable);
        int top = s.listenFd;
        for (int fd : s.clients) {
            FD_SET(fd, &readable);
            top = std::max(top, fd);
        }
        // select overwrites the set and the timeout, so both are rebuilt on each pass. The 20 ms
        // timeout bounds how long m_stop goes unseen.
        timeval wait{0, 20000};
        if (::select(top + 1, &readable, nullptr, nullptr, &wait) <= 0)
            continue;
        if (FD_ISSET(s.listenFd, &readable)) {
            // A copy is passed, so s.listenFd stays as it is whatever the call does through the
            // pointer.
            int listenFd = s.listenFd;
            const int fd = modbus_tcp_accept(s.ctx, &listenFd);
            if (fd >= 0) {
                s.clients.push_back(fd);
                ++m_connections;
            }
        }
        for (auto it = s.clients.begin(); it != s.clients.end();) {
            const int fd = *it;
            if (!FD_ISSET(fd, &readable)) {
                ++it;
                continue;
            }
            // One context serves every client, so its socket is pointed at the client being read.
            modbus_set_socket(s.ctx, fd);
            const int rc = modbus_receive(s.ctx, query.data());
            // A negative result drops the client. A result of 0 keeps it connected and records
            // nothing.
            bool drop = rc < 0;
            if (rc > 0) {
                std::lock_guard lock(m_mutex);
                m_requests.append(QByteArray(reinterpret_cast<const char *>(query.data()), rc));
                Fault fault = Fault::None;
                // A positive count runs down and then clears the fault; a negative count never
                // changes. Example: setFault(Silence, 2) swallows two requests and answers the
                // third.
                if (m_faultCount != 0) {
                    fault = m_fault;
                    if (m_faultCount > 0 && --m_faultCount == 0)
                        m_fault = Fault::None;
                }
                switch (fault) {
                case Fault::None:
                    modbus_reply(s.ctx, query.data(), rc, m_map);
                    break;
                case Fault::Silence:
                    break;
                // Byte 6 is the MBAP unit identifier. The increment wraps in uint8_t, so unit 255
                // becomes 0.
                case Fault::WrongUnit:
                    // libmodbus echoes the request's unit: change it first.
                    query[6] = static_cast<uint8_t>(query[6] + 1);
                    modbus_reply(s.ctx, query.data(), rc, m_map);
                    break;
                case Fault::ExceptionReply:
                    modbus_reply_exception(s.ctx, query.data(), MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
                    break;
                case Fault::CloseConnection:
                    drop = true;
                    break;
                }
            }
            if (drop) {
                ::close(fd);
                // erase returns the next element, so the loop neither skips nor repeats a client.
                it = s.clients.erase(it);
            } else {
                ++it;
            }
        }
    }
}

bool PlcSimulator::setInput(const QString &name, bool on)
{
    const int index = inputIndex(name);
    if (index < 0 || !m_map)
        return false;
    std::lock_guard lock(m_mutex);
    // Both tables are written, so function codes 01 and 02 report the same state.
    m_map->tab_bits[kInputs + index] = on ? 1 : 0;
    m_map->tab_input_bits[kInputs + index] = on ? 1 : 0;
    return true;
}

void PlcSimulator::setInputs(const QString &bits)
{
    if (!m_map)
        return;
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < 12; ++i) {
        // Missing characters and any character other than '1' mean off, and characters past the
        // twelfth are ignored. For example, "101" turns on X0 and X2 and turns off the rest.
        const uint8_t on = i < bits.size() && bits.at(i) == QLatin1Char('1') ? 1 : 0;
        m_map->tab_bits[kInputs + i] = on;
        m_map->tab_input_bits[kInputs + i] = on;
    }
}

bool PlcSimulator::output(int index) const
{
    if (index < 0 || index >= 8 || !m_map)
        return false;
    std::lock_guard lock(m_mutex);
    return m_map->tab_bits[kOutputs + index] != 0;
}

quint8 PlcSimulator::outputs() const
{
    if (!m_map)
        return 0;
    std::lock_guard lock(m_mutex);
    quint8 out = 0;
    for (int i = 0; i < 8; ++i)
        out |= m_map->tab_bits[kOutputs + i] ? quint8(1 << i) : 0;
    return out;
}

void PlcSimulator::setOutputs(quint8 bits)
{
    if (!m_map)
        return;
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < 8; ++i)
        m_map->tab_bits[kOutputs + i] = (bits >> i) & 1;
}

void PlcSimulator::setHoldingRegisters(int start, const QList<quint16> &values)
{
    if (!m_map)
        return;
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < values.size(); ++i) {
        // Out-of-range indexes are skipped. For example, start 250 with 10 values writes 250..255
        // and drops the last four.
        if (start + i >= 0 && start + i < kRegisters)
            m_map->tab_registers[start + i] = values.at(i);
    }
}

void PlcSimulator::setFault(Fault fault, int count)
{
    std::lock_guard lock(m_mutex);
    m_fault = fault;
    // A non-None fault with count 0 applies to no request.
    m_faultCount = fault == Fault::None ? 0 : count;
}

QList<QByteArray> PlcSimulator::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void PlcSimulator::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

} // namespace sim
