/*
 * Emulates the controller board over TCP on a worker thread. run accepts clients, cuts each byte
 * stream into AA 55 ... AF frames and hands every whole frame to answer. answer records the frame,
 * applies any scripted fault, checks the CRC and builds a reply frame. The state answer changes
 * (light levels, LED lines, spoken texts, clock bytes) and the inputs a scenario sets (MAC,
 * curtains, fault, error text) are shared with other threads under m_mutex, which every setter and
 * getter takes. stop, also called by the destructor, ends the worker.
 */
#include "BoardSimulator.h"
#include "PeerThread.h"

#include "core/TextCodec.h"
#include "devices/common/Crc16.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace sim {

namespace {

// The single data byte of a successful reply to a setting command.
constexpr quint8 kOk = 0xF0;

// Reads a big-endian 16-bit value from positions i and i+1, which callers must ensure exist; bytes
// 0x01 0x2C give 300.
quint16 be16(const QByteArray &b, int i)
{
    return quint16((quint8(b.at(i)) << 8) | quint8(b.at(i + 1)));
}

// The board's own framing, written here independently of the station's.
QByteArray frame(quint8 address, quint8 command, const QByteArray &data)
{
    QByteArray f;
    f.append('\xAA').append('\x55').append('\0').append(char(address)).append('\0').append('\0');
    f.append('\0').append(char(command));
    f.append(char(data.size() >> 8)).append(char(data.size() & 0xFF));
    f += data;
    // The CRC covers everything after the AA 55 marker (six header bytes, two length bytes, the
    // data) and is written high byte first before the closing AF; three data bytes give a 16-byte
    // frame whose CRC spans bytes 2..12.
    const quint16 crc = st::Crc16Modbus(QByteArrayView(f).sliced(2));
    f.append(char(crc >> 8)).append(char(crc & 0xFF)).append('\xAF');
    return f;
}

// High nibble is tens and low nibble units, so 0x59 gives 59.
int fromBcd(char b)
{
    const auto v = quint8(b);
    return (v >> 4) * 10 + (v & 0x0F);
}

// Only 0x11 (curtain and light bits) and 0x14 (MAC) count as reads; every other command, unknown
// ones included, is a setting that WrongStatus refuses.
bool isSetting(quint8 command)
{
    return command != 0x11 && command != 0x14;
}

} // namespace

BoardSimulator::BoardSimulator() = default;

BoardSimulator::~BoardSimulator()
{
    stop();
}

bool BoardSimulator::start(const QString &address, quint16 port)
{
    // Stopping first lets start be called again on a running simulator; the old thread ends before
    // the fields it reads are replaced.
    stop();
    m_address = address;
    m_stop = false;
    // Base for Frame::atMs, so frame times count from this start.
    m_startMs = QDateTime::currentMSecsSinceEpoch();
    // run delivers the bound port through the promise, or 0 when listen fails, and start reports
    // success only for a nonzero port.
    m_port = StartPeerThread(m_thread, [this, port](std::promise<quint16> *started) { run(port, started); });
    return m_port != 0;
}

void BoardSimulator::stop()
{
    StopPeerThread(m_thread, m_stop);
}

void BoardSimulator::run(quint16 port, std::promise<quint16> *started)
{
    QTcpServer server;
    if (!server.listen(QHostAddress(m_address), port)) {
        {
            std::lock_guard lock(m_mutex);
            m_error = server.errorString();
        }
        started->set_value(0);
        return;
    }
    // Reports the port actually bound, which differs from the argument when port 0 asked the
    // system for a free one.
    started->set_value(server.serverPort());

    struct Client {
        std::unique_ptr<QTcpSocket> socket;
        QByteArray buffer;
    };
    std::vector<Client> clients;
    while (!m_stop) {
        // Waits longer while nobody is connected and only briefly otherwise, so connected clients
        // are polled often.
        if (server.waitForNewConnection(clients.empty() ? 20 : 2)) {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                // Detaches the socket from the server so the unique_ptr alone owns and deletes it.
                s->setParent(nullptr);
                clients.push_back({std::unique_ptr<QTcpSocket>(s), {}});
                ++m_connections;
            }
        }
        for (auto it = clients.begin(); it != clients.end();) {
            QTcpSocket &s = *it->socket;
            // Short read waits keep one pass over all clients quick: 5 ms for a lone client, 1 ms
            // each when there are several.
            s.waitForReadyRead(clients.size() == 1 ? 5 : 1);
            if (s.isOpen())
                it->buffer += s.readAll();
            bool close = false;
            QByteArray &buf = it->buffer;
            for (;;) {
                // Skip junk up to the next start marker.
                while (buf.size() >= 2 && !(quint8(buf.at(0)) == 0xAA && quint8(buf.at(1)) == 0x55))
                    buf.remove(0, 1);
                // Ten bytes reach through the length field; with fewer the frame size is not yet
                // known.
                if (buf.size() < 10)
                    break;
                // A frame is 10 header bytes, the data, two CRC bytes and AF, so a length of 7
                // needs 20 buffered bytes before it is cut.
                const int total = 13 + be16(buf, 8);
                if (buf.size() < total)
                    break;
                const QByteArray request = buf.left(total);
                buf.remove(0, total);
                // answer only ever sees whole frames; a partial one stays buffered for the next
                // read.
                const QByteArray reply = answer(request, &close);
                // On a CloseConnection fault the rest of the buffer is discarded along with the
                // client.
                if (close)
                    break;
                if (!reply.isEmpty()) {
                    s.write(reply);
                    s.waitForBytesWritten(100);
                }
            }
            // Clients go after a forced close or once the peer disconnects; erase returns the next
            // element so the loop continues.
            if (close || s.state() != QAbstractSocket::ConnectedState) {
                s.abort();
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
    }
}

QByteArray BoardSimulator::answer(const QByteArray &request, bool *close)
{
    // Offsets are fixed and run has already checked the frame is long enough: address at 3,
    // command at 7, length at 8..9, data from 10.
    const int n = be16(request, 8);
    const quint8 address = quint8(request.at(3));
    const quint8 command = quint8(request.at(7));
    const QByteArray data = request.mid(10, n);

    std::lock_guard lock(m_mutex);
    // Every frame is logged before faults and the CRC check, so silenced, dropped and corrupt
    // requests still appear in frames().
    m_frames.append({command, data, request, QDateTime::currentMSecsSinceEpoch() - m_startMs});
    Fault fault = Fault::None;
    // A negative count keeps the fault active; a positive count is spent one frame at a time and
    // clears the fault at zero, so setFault(Silence, 2) silences two frames and the board then
    // answers again.
    if (m_faultCount != 0) {
        fault = m_fault;
        if (m_faultCount > 0 && --m_faultCount == 0)
            m_fault = Fault::None;
    }
    if (fault == Fault::Silence)
        return {};
    if (fault == Fault::CloseConnection) {
        *close = true;
        return {};
    }

    const QByteArray ok(1, char(kOk));
    // Encoded from the current error text on every frame, so setErrorText affects the next
    // request.
    const QByteArray refused = st::EncodeGbk(m_errorText);
    QByteArray out;
    // Recomputes the CRC over the same n + 8 bytes that frame() covers; the received CRC sits at
    // n+10..n+11 and AF at n+12.
    const quint16 crc = st::Crc16Modbus(QByteArrayView(request).sliced(2, n + 8));
    const bool intact = quint8(request.at(n + 12)) == 0xAF && be16(request, n + 10) == crc;
    // A damaged request gets a fixed GBK text inside a well-formed reply frame and changes no
    // state.
    if (!intact) {
        out = st::EncodeGbk(QStringLiteral("校验错误"));
    } else if (fault == Fault::WrongStatus && isSetting(command)) {
        out = refused;
    } else {
        switch (command) {
        case 0x14:
            out = m_mac.toLatin1();
            break;
        case 0x11: {
            // Bit 0x08 is the left side and 0x10 the right in both bytes; any nonzero level sets
            // its bit, so left level 5 and right 0 give a lights byte of 0x08.
            const char curtains = char((m_leftCurtain ? 0x08 : 0) | (m_rightCurtain ? 0x10 : 0));
            const char lights = char((m_leftLight ? 0x08 : 0) | (m_rightLight ? 0x10 : 0));
            // Three reply bytes: a zero, the curtain bits, the light bits.
            out = QByteArray(1, '\0') + curtains + lights;
            break;
        }
        case 0x33:
        case 0x35:
            if (n != 1) {
                out = refused;
                break;
            }
            (command == 0x33 ? m_leftLight : m_rightLight) = quint8(data.at(0));
            out = ok;
            break;
        case 0x61:
            m_spoken << st::DecodeGbk(data);
            out = ok;
            break;
        case 0x80:
        case 0x81: {
            if (n < 4) {
                out = refused;
                break;
            }
            // Byte 0 picks the line, bytes 1..3 are kept as parameters and the rest is GBK text;
            // m_led keeps only the latest text per line while m_ledWrites keeps every write in
            // order.
            const LedWrite w{quint8(data.at(0)), command, data.mid(1, 3), st::DecodeGbk(data.mid(4))};
            m_led[w.line] = w.text;
            m_ledWrites << w;
            out = ok;
            break;
        }
        case 0x21:
            if (n != 7) {
                out = refused;
                break;
            }
            // Stored raw; clock() and weekday() decode the seven bytes when asked.
            m_clock = data;
            out = ok;
            break;
        default:
            // Unknown commands get a fixed GBK text instead of the ok byte.
            out = st::EncodeGbk(QStringLiteral("未知命令"));
        }
    }
    // WrongCommand adds one to the command byte, which wraps 0xFF to 0x00 in quint8.
    QByteArray reply = frame(address, fault == Fault::WrongCommand ? quint8(command + 1) : command, out);
    if (fault == Fault::BadCrc)
        reply[reply.size() - 2] = char(reply.at(reply.size() - 2) ^ 0x5A);
    return reply;
}

void BoardSimulator::setMac(const QString &mac)
{
    std::lock_guard lock(m_mutex);
    m_mac = mac;
}

void BoardSimulator::setCurtains(bool left, bool right)
{
    std::lock_guard lock(m_mutex);
    m_leftCurtain = left;
    m_rightCurtain = right;
}

int BoardSimulator::leftLight() const
{
    std::lock_guard lock(m_mutex);
    return m_leftLight;
}

int BoardSimulator::rightLight() const
{
    std::lock_guard lock(m_mutex);
    return m_rightLight;
}

QString BoardSimulator::ledLine(int line) const
{
    std::lock_guard lock(m_mutex);
    return m_led.value(line);
}

QList<BoardSimulator::LedWrite> BoardSimulator::ledWrites() const
{
    std::lock_guard lock(m_mutex);
    return m_ledWrites;
}

QStringList BoardSimulator::spoken() const
{
    std::lock_guard lock(m_mutex);
    return m_spoken;
}

QByteArray BoardSimulator::clockBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_clock;
}

QDateTime BoardSimulator::clock() const
{
    std::lock_guard lock(m_mutex);
    if (m_clock.size() != 7)
        return {};
    // Bytes are years since 2000, month, day, hour, minute and second in BCD; a clock that is
    // unset or not exactly seven bytes gives a null QDateTime.
    return QDateTime(QDate(2000 + fromBcd(m_clock.at(0)), fromBcd(m_clock.at(1)), fromBcd(m_clock.at(2))),
                     QTime(fromBcd(m_clock.at(3)), fromBcd(m_clock.at(4)), fromBcd(m_clock.at(5))));
}

int BoardSimulator::weekday() const
{
    std::lock_guard lock(m_mutex);
    // The weekday byte is returned raw, not BCD-decoded; -1 means no clock has been set.
    return m_clock.size() == 7 ? quint8(m_clock.at(6)) : -1;
}

void BoardSimulator::setFault(Fault fault, int count)
{
    std::lock_guard lock(m_mutex);
    m_fault = fault;
    // Clearing with None also zeroes the count; a count of 0 with another fault leaves it
    // inactive, because answer applies faults only while the count is nonzero.
    m_faultCount = fault == Fault::None ? 0 : count;
}

void BoardSimulator::setErrorText(const QString &text)
{
    std::lock_guard lock(m_mutex);
    m_errorText = text;
}

QList<BoardSimulator::Frame> BoardSimulator::frames() const
{
    std::lock_guard lock(m_mutex);
    return m_frames;
}

void BoardSimulator::clearFrames()
{
    std::lock_guard lock(m_mutex);
    m_frames.clear();
}

} // namespace sim
