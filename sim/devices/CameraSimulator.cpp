/*
 * Serves simulated plate cameras over a newline-delimited JSON TCP protocol from a worker thread.
 * run accepts links, splits their input into lines and passes each line to handleLine. handleLine
 * logs a link in to a camera address, records commands, or serves push and auto control requests.
 * Other threads reach links only through m_outbox: queueTo appends a line for an address with
 * logged-in links, and run swaps the outbox out each pass and writes each line to the matching
 * links. Automatic plate lists are checked on the same pass, and all shared tables sit behind
 * m_mutex.
 */
#include "CameraSimulator.h"
#include "PeerThread.h"

#include "core/Ids.h"
#include "devices/cameras/SimulatedCameraBackend.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace sim {

// Per-connection state touched only by the run thread; cameraAddress stays empty until a login is
// accepted, so control clients and links that are not logged in never receive queued camera lines.
struct CameraSimulator::Link {
    std::unique_ptr<QTcpSocket> socket;
    QByteArray buffer;
    QString cameraAddress; // set by an accepted login
    QString family;
};

namespace {

// Serialises one object compactly and ends it with a newline, the protocol's message delimiter.
QByteArray line(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n'; }

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace

CameraSimulator::CameraSimulator() = default;

CameraSimulator::~CameraSimulator() { stop(); }

bool CameraSimulator::start(const QString &address, quint16 port)
{
    // Stopping first lets start be called on a running simulator; the old thread ends before its
    // fields are replaced.
    stop();
    m_address = address;
    m_stop = false;
    m_port = StartPeerThread(m_thread, [this, port](std::promise<quint16> *started) { run(port, started); });
    return m_port != 0;
}

void CameraSimulator::stop()
{
    StopPeerThread(m_thread, m_stop);
    // With the thread gone its links are closed, so per-address counts and undelivered lines are
    // dropped and a later start begins with none.
    std::lock_guard lock(m_mutex);
    m_links.clear();
    m_outbox.clear();
}

QString CameraSimulator::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void CameraSimulator::setCamera(const QString &cameraAddress, const Camera &camera)
{
    std::lock_guard lock(m_mutex);
    m_cameras.insert(cameraAddress, camera);
}

QByteArray CameraSimulator::plateLine(const QString &plate, const QString &colour)
{
    // Each plate takes a fresh seed under the lock so successive pushes carry different pictures;
    // the scene uses seed + 1000 to differ from its close-up.
    quint32 seed;
    {
        std::lock_guard lock(m_mutex);
        seed = m_pictureSeed++;
    }
    const QByteArray closeUp = st::SimulatedCameraBackend::SamplePicture(96, 32, seed);
    const QByteArray scene = st::SimulatedCameraBackend::SamplePicture(320, 180, seed + 1000);
    return line({{QStringLiteral("op"), QStringLiteral("plate")},
                 {QStringLiteral("plate"), plate},
                 {QStringLiteral("colour"), colour},
                 {QStringLiteral("closeUp"), QString::fromLatin1(closeUp.toBase64())},
                 {QStringLiteral("scene"), QString::fromLatin1(scene.toBase64())}});
}

// A line is queued once per address, not per link, and only when a link is logged in there;
// otherwise it is dropped and 0 returned, so pushes made before a login are never delivered later.
int CameraSimulator::queueTo(const QString &cameraAddress, const QByteArray &bytes)
{
    std::lock_guard lock(m_mutex);
    const int n = m_links.value(cameraAddress);
    if (n > 0)
        m_outbox.append({cameraAddress, bytes});
    return n;
}

int CameraSimulator::pushPlate(const QString &cameraAddress, const QString &plate, const QString &colour)
{
    return queueTo(cameraAddress, plateLine(plate, colour));
}

void CameraSimulator::setAutoPlates(const QString &cameraAddress, const QStringList &plates, int intervalMs)
{
    std::lock_guard lock(m_mutex);
    // A zero or negative interval or an empty list removes the schedule for the address.
    if (intervalMs <= 0 || plates.isEmpty()) {
        m_auto.remove(cameraAddress);
        return;
    }
    // The list starts at its first plate, due one interval from now; a repeat call for the same
    // address restarts it.
    m_auto.insert(cameraAddress, Auto{plates, intervalMs, 0, nowMs() + intervalMs});
}

int CameraSimulator::setConnection(const QString &cameraAddress, bool up)
{
    return queueTo(cameraAddress, line({{QStringLiteral("op"), QStringLiteral("connection")},
                                        {QStringLiteral("state"), up ? QStringLiteral("back") : QStringLiteral("lost")}}));
}

int CameraSimulator::links(const QString &cameraAddress) const
{
    std::lock_guard lock(m_mutex);
    return m_links.value(cameraAddress);
}

QStringList CameraSimulator::logins() const
{
    std::lock_guard lock(m_mutex);
    return m_logins;
}

QList<CameraSimulator::Command> CameraSimulator::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

void CameraSimulator::clearCommands()
{
    std::lock_guard lock(m_mutex);
    m_commands.clear();
}

// With 10,010 received, 10,000 kept and seen at 9,995, fresh is 15 and the last 15 come back; with
// seen at 0, fresh is capped to the 10,000 still kept; a seen beyond the total gives nothing.
QList<CameraSimulator::Command> CameraSimulator::commandsAfter(quint64 &seen) const
{
    std::lock_guard lock(m_mutex);
    const quint64 fresh = m_commandTotal > seen ? m_commandTotal - seen : 0;
    seen = m_commandTotal;
    const qsizetype n = qsizetype(qMin<quint64>(fresh, quint64(m_commands.size())));
    return m_commands.mid(m_commands.size() - n);
}

QByteArray CameraSimulator::handleLine(Link &link, const QByteArray &text)
{
    // Unparseable text yields an empty object and an empty op, which falls through to the final
    // ok:false reply.
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    const QString op = o.value(QStringLiteral("op")).toString();
    if (op == QLatin1String("login")) {
        const QString address = o.value(QStringLiteral("address")).toString();
        const QString family = o.value(QStringLiteral("family")).toString();
        std::lock_guard lock(m_mutex);
        // operator[] adds a default Camera for an unknown address; its empty password accepts any
        // login, with one channel.
        Camera &c = m_cameras[address];
        QJsonObject reply{{QStringLiteral("op"), QStringLiteral("login")}};
        bool ok = !c.refuse;
        int error = c.error;
        // The MD5 check runs only when a password is set and the family is not ice; a wrong
        // password answers error 1 and lowers remainingAttempts, which stops at 0 but does not by
        // itself block later logins.
        if (ok && !c.password.isEmpty() && family != QLatin1String("ice") &&
            o.value(QStringLiteral("passwordMd5")).toString() != st::Md5Hex(c.password)) {
            ok = false;
            error = 1;
            c.remainingAttempts = qMax(0, c.remainingAttempts - 1);
        }
        reply.insert(QStringLiteral("ok"), ok);
        if (ok) {
            reply.insert(QStringLiteral("channels"), c.channels);
            link.cameraAddress = address;
            link.family = family;
            // Counted per address so queueTo and links() know how many logged-in links would
            // receive a line.
            ++m_links[address];
        } else {
            reply.insert(QStringLiteral("error"), error);
            reply.insert(QStringLiteral("remaining"), c.remainingAttempts);
        }
        m_logins << family + QLatin1Char(' ') + address + (ok ? QStringLiteral(" accepted") : QStringLiteral(" refused"));
        return line(reply);
    }
    if (op == QLatin1String("command")) {
        std::lock_guard lock(m_mutex);
        // A command is attributed to the address its link logged in with, empty if it never did;
        // the hex text becomes raw bytes.
        m_commands.append({link.cameraAddress, o.value(QStringLiteral("what")).toString(),
                           o.value(QStringLiteral("text")).toString(),
                           QByteArray::fromHex(o.value(QStringLiteral("hex")).toString().toLatin1())});
        // The total keeps counting past trimming, and commandsAfter compares seen against it.
        ++m_commandTotal;
        // A long demo run keeps only the recent commands.
        if (m_commands.size() > kKeptCommands)
            m_commands.remove(0, m_commands.size() - kKeptCommands);
        return {};
    }
    if (op == QLatin1String("push")) {
        // Lets a client that has not logged in inject a plate; delivered is the count of logged-in
        // links for that address, 0 when none.
        const int n = pushPlate(o.value(QStringLiteral("address")).toString(), o.value(QStringLiteral("plate")).toString(),
                                o.value(QStringLiteral("colour")).toString(QStringLiteral("蓝色")));
        return line({{QStringLiteral("op"), op}, {QStringLiteral("ok"), true}, {QStringLiteral("delivered"), n}});
    }
    if (op == QLatin1String("auto")) {
        QStringList plates;
        for (const auto &v : o.value(QStringLiteral("plates")).toArray())
            plates << v.toString();
        setAutoPlates(o.value(QStringLiteral("address")).toString(), plates,
                      o.value(QStringLiteral("intervalMs")).toInt());
        return line({{QStringLiteral("op"), op}, {QStringLiteral("ok"), true}});
    }
    // Any other op, an empty one included, is echoed back with ok false.
    return line({{QStringLiteral("op"), op}, {QStringLiteral("ok"), false}});
}

void CameraSimulator::run(quint16 port, std::promise<quint16> *started)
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
    started->set_value(server.serverPort());

    std::vector<Link> links;
    while (!m_stop) {
        // Waits longer while no link is open, briefly otherwise so reads and the outbox are
        // serviced often.
        if (server.waitForNewConnection(links.empty() ? 20 : 1)) {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                s->setParent(nullptr);
                links.push_back({std::unique_ptr<QTcpSocket>(s), {}, {}, {}});
            }
        }
        // Plates due from the automatic lists.
        QList<QPair<QString, QString>> due;
        {
            std::lock_guard lock(m_mutex);
            const qint64 now = nowMs();
            for (auto it = m_auto.begin(); it != m_auto.end(); ++it) {
                if (now < it->dueMs)
                    continue;
                // Plates rotate in order and wrap: with three plates and next at 2, the third is
                // sent and next returns to 0. The next due time counts from now, so a late pass
                // does not send missed plates.
                due.append({it.key(), it->plates.at(it->next % it->plates.size())});
                it->next = (it->next + 1) % it->plates.size();
                it->dueMs = now + it->intervalMs;
            }
        }
        // Pushed after the lock is released because pushPlate takes m_mutex itself through
        // plateLine and queueTo.
        for (const auto &d : due)
            pushPlate(d.first, d.second);

        QList<QPair<QString, QByteArray>> outbox;
        {
            std::lock_guard lock(m_mutex);
            // Takes every pending line at once, including the due plates queued just above;
            // anything queued after the swap waits for the next pass.
            outbox.swap(m_outbox);
        }
        for (auto it = links.begin(); it != links.end();) {
            QTcpSocket &s = *it->socket;
            s.waitForReadyRead(links.size() == 1 ? 5 : 1);
            it->buffer += s.readAll();
            if (it->buffer.size() > 1024 * 1024)
                it->buffer.clear(); // no line is that long
            qsizetype nl;
            while ((nl = it->buffer.indexOf('\n')) >= 0) {
                // Trimming drops surrounding whitespace such as a carriage return before parsing.
                const QByteArray request = it->buffer.left(nl).trimmed();
                it->buffer.remove(0, nl + 1);
                // A reply goes only to the link that sent the line; command lines produce none.
                const QByteArray reply = handleLine(*it, request);
                if (!reply.isEmpty())
                    s.write(reply);
            }
            // Every logged-in link of an address gets each line queued for it.
            for (const auto &o : outbox)
                if (!it->cameraAddress.isEmpty() && it->cameraAddress == o.first)
                    s.write(o.second);
            if (s.bytesToWrite() > 0)
                s.waitForBytesWritten(200);
            if (s.state() != QAbstractSocket::ConnectedState) {
                // Only logged-in links were counted, so only they are subtracted; the entry is
                // removed at zero so links() reports 0.
                if (!it->cameraAddress.isEmpty()) {
                    std::lock_guard lock(m_mutex);
                    if (--m_links[it->cameraAddress] <= 0)
                        m_links.remove(it->cameraAddress);
                }
                s.abort();
                it = links.erase(it);
            } else {
                ++it;
            }
        }
    }
}

} // namespace sim
