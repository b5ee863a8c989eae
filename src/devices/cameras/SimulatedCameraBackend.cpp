/*
 * Simulates the camera libraries for tests and demos. Scripting calls set devices, missing
 * libraries and one-shot failures or throws, and every operation leaves a Record that can be read
 * back. Each login creates a Session with its own worker thread; events raised by the script, or
 * by JSON lines from an optional loopback TCP peer, are posted to that thread and reach
 * deliverPlate, deliverConnection or deliverSnapshot in posting order. With a peer configured, the
 * peer decides logins, and successful commands are echoed to it. Shared state, including the
 * sessions' flags and handles, is guarded by m_mutex, which is not held while a session thread is
 * joined.
 */
#include "devices/cameras/SimulatedCameraBackend.h"

#include <QHostAddress>

#include "core/Clock.h"
#include "core/Ids.h"
#include "core/TextCodec.h"
#include "devices/common/BlockingSocket.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <atomic>
#include <future>
#include <stdexcept>

namespace st {

namespace {

// Short family names sent to the peer in the login line; None gives an empty key.
QString familyKey(CameraFamily f)
{
    switch (f) {
    case CameraFamily::Ice:
        return QStringLiteral("ice");
    case CameraFamily::VisionZenith:
        return QStringLiteral("vz");
    case CameraFamily::Dahua:
        return QStringLiteral("dahua");
    case CameraFamily::HikVision:
        return QStringLiteral("hik");
    case CameraFamily::None:
        break;
    }
    return {};
}

// Handle returned by a failed login: -1 for CameraFamily::HikVision and 0 for the others.
qint64 noHandle(CameraFamily f) { return f == CameraFamily::HikVision ? -1 : 0; }

// Maps the six listed Chinese colour names to English. Any other text, including empty text, is
// returned unchanged.
QString englishColour(const QString &chinese)
{
    static const QHash<QString, QString> map = {
        {QStringLiteral("黑色"), QStringLiteral("Black")}, {QStringLiteral("白色"), QStringLiteral("White")},
        {QStringLiteral("红色"), QStringLiteral("Red")},   {QStringLiteral("绿色"), QStringLiteral("Green")},
        {QStringLiteral("蓝色"), QStringLiteral("Blue")},  {QStringLiteral("黄色"), QStringLiteral("Yellow")}};
    return map.value(chinese, chinese);
}

// Returns the colour's position in the list, so the second entry gives 1 and an unlisted colour
// gives -1.
int hikColourCode(const QString &chinese)
{
    static const QStringList codes = {QStringLiteral("蓝色"), QStringLiteral("黄色"), QStringLiteral("白色"),
                                      QStringLiteral("黑色"), QStringLiteral("绿色")};
    return int(codes.indexOf(chinese));
}

} // namespace

// One login: its identity, what it listens for, its own event thread and,
// with a camera peer, the TCP link that thread owns.
class SimulatedCameraBackend::Session {
public:
    CameraFamily family = CameraFamily::None;
    QString address;
    qint64 handle = 0;
    quintptr userValue = 0;
    bool plateEvents = false; // 华夏智信 preview callback
    bool remote = false;      // has a link to a camera peer
    bool subscribed = false;
    // Handle put into Dahua plate events. For VisionZenith it equals the login handle; for other
    // families it comes from a counter shared by all sessions.
    qint64 subscription = 0;
    // Play handle from startPreview, 0 when no preview runs; stopPreview finds sessions by this
    // value.
    qint64 playHandle = 0;

    // Stopping in the destructor joins the thread, whose jobs use this Session, before the members
    // are destroyed.
    ~Session() { stop(); }

    // The first job is queued before the thread starts, so it is the first thing the thread runs.
    // login relies on this to open the peer link before any posted event.
    void start(std::function<void()> first)
    {
        if (first)
            post(std::move(first));
        m_thread = std::thread([this] { run(); });
    }
    // Jobs already queued still run, because the worker leaves only once the queue is empty. The
    // join is skipped when stop runs on the worker itself, since a thread cannot join itself.
    void stop()
    {
        {
            std::lock_guard lock(m_queueMutex);
            m_stop = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }
    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_queueMutex);
            m_queue.push_back(std::move(job));
        }
        m_cv.notify_all();
    }
    // True once no job is queued or running, or once the session is stopped; false when the
    // timeout passes first. The worker's notify after each job is what wakes this wait.
    bool waitIdle(int timeoutMs)
    {
        std::unique_lock lock(m_queueMutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return (m_queue.empty() && m_busy == 0) || m_stop; });
    }
    // Worker thread only.
    std::unique_ptr<QTcpSocket> socket;
    // Called on the worker for each complete line from the peer, without the newline.
    std::function<void(const QByteArray &)> onLine;

private:
    void run()
    {
        QByteArray pending;
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_queueMutex);
                // With a link, the wait is capped at 1 ms so the socket keeps being polled.
                // Without one, the thread sleeps until a job or stop arrives.
                if (socket)
                    m_cv.wait_for(lock, std::chrono::milliseconds(1), [this] { return m_stop || !m_queue.empty(); });
                else
                    m_cv.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                // Stop is honoured only after the queue has drained.
                if (m_stop && m_queue.empty())
                    break;
                if (!m_queue.empty()) {
                    job = std::move(m_queue.front());
                    m_queue.pop_front();
                    // m_busy counts the running job so waitIdle does not report idle while it
                    // executes.
                    ++m_busy;
                }
            }
            if (job) {
                // A throwing job is swallowed so that one failed delivery does not end the
                // session's thread.
                try {
                    job();
                } catch (...) {
                }
                {
                    std::lock_guard lock(m_queueMutex);
                    --m_busy;
                }
                m_cv.notify_all();
                continue;
            }
            // Reads for up to 20 ms, then splits the accumulated bytes at each newline; a partial
            // line waits in `pending` for the next read. Example: "a\nb" passes "a" on and keeps
            // "b".
            if (socket && socket->state() == QAbstractSocket::ConnectedState) {
                socket->waitForReadyRead(20);
                pending += socket->readAll();
                if (pending.size() > 8 * 1024 * 1024)
                    pending.clear(); // a peer that never ends a line
                qsizetype nl;
                while ((nl = pending.indexOf('\n')) >= 0) {
                    const QByteArray line = pending.left(nl);
                    pending.remove(0, nl + 1);
                    if (onLine)
                        onLine(line);
                }
            } else if (socket) {
                // A link that is not connected is not read; the thread sleeps up to 20 ms or until
                // a job is posted.
                std::unique_lock lock(m_queueMutex);
                m_cv.wait_for(lock, std::chrono::milliseconds(20));
            }
        }
        // The socket is created in a job on this thread, so it is also aborted and destroyed here.
        if (socket)
            socket->abort();
        socket.reset();
    }

    std::thread m_thread;
    std::mutex m_queueMutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    int m_busy = 0;
    bool m_stop = false;
};

SimulatedCameraBackend::SimulatedCameraBackend()
{
    // A peer from STATION_CAMERA_SIM is kept only if it is a loopback host:port; anything else
    // leaves no peer.
    setRemotePeer(qEnvironmentVariable("STATION_CAMERA_SIM"));
}

// Splits at the last colon, so "[::1]:7000" gives host ::1 and port 7000 and is accepted, as is
// "localhost:7000" in any letter case. Port 0, a port over 65535, a missing colon or a leading
// colon are refused.
bool SimulatedCameraBackend::IsLoopbackPeer(const QString &hostPort)
{
    const QString text = hostPort.trimmed();
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool portOk = false;
    const uint port = text.mid(colon + 1).toUInt(&portOk);
    if (!portOk || port == 0 || port > 65535)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

SimulatedCameraBackend::~SimulatedCameraBackend()
{
    // Sessions are taken out under the lock and stopped after it is released. A session's running
    // job may itself lock m_mutex, so joining while holding the lock would never finish.
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard lock(m_mutex);
        sessions.swap(m_sessions);
    }
    for (auto &s : sessions)
        s->stop();
}

// ---- scripting ----------------------------------------------------------------------

void SimulatedCameraBackend::setLibraryMissing(CameraFamily family, bool missing)
{
    // A family marked missing makes startLibrary, libraryReady and login fail.
    std::lock_guard lock(m_mutex);
    m_missing[int(family)] = missing;
}

void SimulatedCameraBackend::setDevice(const QString &address, const Device &device)
{
    std::lock_guard lock(m_mutex);
    m_devices.insert(address, device);
}

SimulatedCameraBackend::Device SimulatedCameraBackend::device(const QString &address) const
{
    std::lock_guard lock(m_mutex);
    return m_devices.value(address);
}

// Replaces any pending count for op. For example, count 2 makes the next two calls fail with
// errorCode, and the third succeeds.
void SimulatedCameraBackend::failNext(Op op, int count, int errorCode)
{
    std::lock_guard lock(m_mutex);
    m_faults[int(op)].failCount = count;
    m_faults[int(op)].errorCode = errorCode;
}

// Throws take precedence over failures, because fault checks the throw count first.
void SimulatedCameraBackend::throwNext(Op op, int count)
{
    std::lock_guard lock(m_mutex);
    m_faults[int(op)].throwCount = count;
}

// An empty string clears the peer and counts as accepted. A non-loopback peer is refused, clears
// any earlier peer and returns false.
bool SimulatedCameraBackend::setRemotePeer(const QString &hostPort)
{
    const QString peer = hostPort.trimmed();
    const bool taken = peer.isEmpty() || IsLoopbackPeer(peer);
    std::lock_guard lock(m_mutex);
    m_remotePeer = taken ? peer : QString();
    return taken;
}

// Consumes one pending throw or, if there is none, one pending failure. errorCode is written only
// for failures.
bool SimulatedCameraBackend::fault(Op op, int *errorCode)
{
    std::lock_guard lock(m_mutex);
    Fault &f = m_faults[int(op)];
    if (f.throwCount > 0) {
        --f.throwCount;
        throw std::runtime_error("simulated library fault");
    }
    if (f.failCount > 0) {
        --f.failCount;
        if (errorCode)
            *errorCode = f.errorCode;
        return true;
    }
    return false;
}

void SimulatedCameraBackend::record(Record r)
{
    std::lock_guard lock(m_mutex);
    m_records.append(std::move(r));
    // A demo runs for days: only the recent operations are kept.
    if (m_records.size() > kKeptRecords)
        m_records.remove(0, m_records.size() - kKeptRecords);
}

QList<SimulatedCameraBackend::Record> SimulatedCameraBackend::records() const
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

// Filters a copy taken under the lock, so m_mutex is not held while looping.
QList<SimulatedCameraBackend::Record> SimulatedCameraBackend::records(Op op) const
{
    QList<Record> out;
    for (const Record &r : records())
        if (r.op == op)
            out << r;
    return out;
}

void SimulatedCameraBackend::clearRecords()
{
    std::lock_guard lock(m_mutex);
    m_records.clear();
}

int SimulatedCameraBackend::sessionCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_sessions.size());
}

CameraLibraryOptions SimulatedCameraBackend::libraryOptions() const
{
    std::lock_guard lock(m_mutex);
    return m_options;
}

// A family that was never started reads false.
bool SimulatedCameraBackend::libraryStarted(CameraFamily family) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_started.find(int(family));
    return it != m_started.end() && it->second;
}

// Linear search by family and login handle. An unknown pair gives null, which callers turn into
// Fail.
std::shared_ptr<SimulatedCameraBackend::Session> SimulatedCameraBackend::session(CameraFamily family,
                                                                                  qint64 handle) const
{
    std::lock_guard lock(m_mutex);
    for (const auto &s : m_sessions)
        if (s->family == family && s->handle == handle)
            return s;
    return {};
}

// ---- pictures and raw events -------------------------------------------------------------

QByteArray SimulatedCameraBackend::SamplePicture(int width, int height, quint32 seed)
{
    // Both sides are at least 8 pixels. The background hue is the seed modulo 360, and the stripe
    // phase follows the seed's parity, so seeds 5 and 365 give the same picture.
    QImage image(qMax(8, width), qMax(8, height), QImage::Format_RGB32);
    image.fill(QColor::fromHsv(int(seed % 360), 80, 200));
    // A plate-like band so pictures of different seeds differ visibly.
    for (int y = image.height() / 3; y < image.height() * 2 / 3; ++y)
        for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x)
            image.setPixel(x, y, ((x / 6 + int(seed)) % 2) ? 0xFF1040C0u : 0xFFF0F0F0u);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoded as JPEG at quality 70; these bytes are what snapshots and sample events carry.
    image.save(&buffer, "JPEG", 70);
    return bytes;
}

// Shapes one plate the way the given family's event carries it. A p.kind below 0 selects the
// family's default kind, and the plate text is GBK-encoded for every family.
CameraPlateEvent SimulatedCameraBackend::RawEvent(CameraFamily family, const Plate &p)
{
    CameraPlateEvent e;
    e.family = family;
    e.plate = EncodeGbk(p.plate);
    switch (family) {
    case CameraFamily::Ice:
        e.kind = p.kind < 0 ? 0 : p.kind;
        e.colour = EncodeGbk(p.colour);
        e.closeUp = p.closeUp;
        e.scene = p.scene;
        break;
    case CameraFamily::VisionZenith:
        e.kind = p.kind < 0 ? 1 : p.kind;
        e.colour = EncodeGbk(p.colour);
        e.closeUp = p.closeUp;
        e.scene = p.scene;
        break;
    case CameraFamily::Dahua:
        e.kind = p.kind < 0 ? 23 : p.kind;
        // Colour is English Latin-1 text, except for kind 280, which carries the GBK-encoded
        // Chinese text.
        e.colour = englishColour(p.colour).toLatin1();
        if (e.kind == 280)
            e.colour = EncodeGbk(p.colour);
        // Scene and close-up share one buffer, located by offsets. A 1000-byte scene and a
        // 200-byte close-up give a 1200-byte buffer, with the scene at 0 (length 1000) and the
        // close-up at 1000 (length 200).
        e.buffer = p.scene + p.closeUp;
        e.sceneOffset = 0;
        e.sceneLength = p.scene.size();
        e.closeUpOffset = p.scene.size();
        e.closeUpLength = p.closeUp.size();
        break;
    case CameraFamily::HikVision:
        e.kind = p.kind < 0 ? 10240 : p.kind;
        // Colour becomes a code from hikColourCode, which is -1 for an unlisted colour.
        e.colourCode = hikColourCode(p.colour);
        // Kind 12368 carries pictures in the list, type 0 for the close-up and type 1 for the
        // scene, leaving empty ones out. Other kinds use closeUp and scene.
        if (e.kind == 12368) {
            if (!p.closeUp.isEmpty())
                e.pictures.append({0, p.closeUp});
            if (!p.scene.isEmpty())
                e.pictures.append({1, p.scene});
        } else {
            e.closeUp = p.closeUp;
            e.scene = p.scene;
        }
        break;
    case CameraFamily::None:
        break;
    }
    return e;
}

// ---- raising events ---------------------------------------------------------------------

bool SimulatedCameraBackend::raisePlate(const QString &address, const Plate &plate)
{
    // Builds the event once per session at the address, in that session's family shape, and passes
    // it to raiseRawPlate, which keeps only listening sessions. Returns true if any delivery was
    // queued.
    std::vector<std::shared_ptr<Session>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &s : m_sessions)
            if (s->address == address)
                targets.push_back(s);
    }
    bool any = false;
    for (const auto &s : targets)
        any = raiseRawPlate(address, RawEvent(s->family, plate)) || any;
    return any;
}

bool SimulatedCameraBackend::raiseRawPlate(const QString &address, CameraPlateEvent event)
{
    std::vector<std::shared_ptr<Session>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &s : m_sessions) {
            // A family of None reaches every family at the address; otherwise only sessions of the
            // event's family are reached.
            if (s->address != address || (event.family != CameraFamily::None && s->family != event.family))
                continue;
            // Ice sessions listen through plateEvents, set at login; other families listen only
            // after subscribe.
            const bool listening = s->family == CameraFamily::Ice ? s->plateEvents : s->subscribed;
            if (listening)
                targets.push_back(s);
        }
    }
    for (const auto &s : targets) {
        // Each session gets its own copy. Dahua events carry the subscription handle and the rest
        // carry the login handle; an empty address is filled from the argument.
        CameraPlateEvent e = event;
        e.family = s->family;
        e.handle = s->family == CameraFamily::Dahua ? s->subscription : s->handle;
        e.userValue = s->userValue;
        if (e.address.isEmpty())
            e.address = address.toLatin1();
        // Delivery happens on the session's thread, in posting order, not on the caller's thread.
        s->post([this, e] { deliverPlate(e); });
    }
    return !targets.empty();
}

// Only Dahua sessions get connection events.
bool SimulatedCameraBackend::raiseConnection(const QString &address, CameraConnectionEvent::Kind kind)
{
    std::vector<std::shared_ptr<Session>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &s : m_sessions)
            if (s->address == address && s->family == CameraFamily::Dahua)
                targets.push_back(s);
    }
    for (const auto &s : targets) {
        const CameraConnectionEvent e{CameraFamily::Dahua, kind, s->handle};
        s->post([this, e] { deliverConnection(e); });
    }
    return !targets.empty();
}

// Waits on each session in turn, each with the full timeout, so the total wait can reach the
// session count times the timeout. Calling waitIdle before `&& idle` keeps waiting on the
// remaining sessions after one times out.
bool SimulatedCameraBackend::waitIdle(int timeoutMs)
{
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard lock(m_mutex);
        sessions = m_sessions;
    }
    bool idle = true;
    for (const auto &s : sessions)
        idle = s->waitIdle(timeoutMs) && idle;
    return idle;
}

// A line that is not a JSON object, or has an unknown op or connection state, leaves the message
// at its default kind, and deliverFromLink then ignores it.
SimulatedCameraBackend::PeerMessage SimulatedCameraBackend::ParsePeerLine(const QByteArray &line)
{
    PeerMessage m;
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    const QString op = o.value(QStringLiteral("op")).toString();
    if (op == QLatin1String("plate")) {
        // A picture that is not clean base64 is no picture.
        const auto picture = [&o](const QString &key) {
            auto decoded = QByteArray::fromBase64Encoding(o.value(key).toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            return decoded ? *decoded : QByteArray();
        };
        m.kind = PeerMessage::PlateEvent;
        m.plate.plate = o.value(QStringLiteral("plate")).toString();
        m.plate.colour = o.value(QStringLiteral("colour")).toString();
        m.plate.closeUp = picture(QStringLiteral("closeUp"));
        m.plate.scene = picture(QStringLiteral("scene"));
    } else if (op == QLatin1String("connection")) {
        const QString state = o.value(QStringLiteral("state")).toString();
        if (state == QLatin1String("back") || state == QLatin1String("lost")) {
            m.kind = PeerMessage::Connection;
            m.back = state == QLatin1String("back");
        }
    }
    return m;
}

SimulatedCameraBackend::PeerLoginAnswer SimulatedCameraBackend::ParsePeerLoginAnswer(const QByteArray &line)
{
    PeerLoginAnswer a;
    // Empty or unparsable input yields the default answer. Missing fields take defaults: channels
    // 1 on success and error 3 on refusal.
    const QJsonObject o = QJsonDocument::fromJson(line.trimmed()).object();
    if (o.isEmpty())
        return a;
    a.ok = o.value(QStringLiteral("ok")).toBool();
    if (a.ok) {
        a.error = 0;
        a.channels = o.value(QStringLiteral("channels")).toInt(1);
    } else {
        a.error = o.value(QStringLiteral("error")).toInt(3);
        a.remaining = o.value(QStringLiteral("remaining")).toInt();
    }
    return a;
}

// Runs on the session's thread. The listening flags and handles are read under m_mutex because
// subscribe and unsubscribe change them from other threads; a plate that arrives before subscribe
// is dropped.
void SimulatedCameraBackend::deliverFromLink(Session &s, const QByteArray &line)
{
    const PeerMessage m = ParsePeerLine(line);
    if (m.kind == PeerMessage::PlateEvent) {
        CameraPlateEvent e = RawEvent(s.family, m.plate);
        {
            std::lock_guard lock(m_mutex);
            const bool listening = s.family == CameraFamily::Ice ? s.plateEvents : s.subscribed;
            if (!listening)
                return;
            e.handle = s.family == CameraFamily::Dahua ? s.subscription : s.handle;
            e.userValue = s.userValue;
        }
        e.address = s.address.toLatin1();
        deliverPlate(e); // already on the session's own thread
    } else if (m.kind == PeerMessage::Connection && s.family == CameraFamily::Dahua) {
        // Connection lines are acted on only for Dahua sessions.
        deliverConnection({CameraFamily::Dahua,
                           m.back ? CameraConnectionEvent::Reconnected : CameraConnectionEvent::Disconnected, s.handle});
    }
}

// ---- library primitives -------------------------------------------------------------------

bool SimulatedCameraBackend::startLibrary(CameraFamily family, const CameraLibraryOptions &options)
{
    // Keeps the options of the last successful start; a family marked missing is refused.
    std::lock_guard lock(m_mutex);
    if (m_missing[int(family)])
        return false;
    m_started[int(family)] = true;
    m_options = options;
    return true;
}

void SimulatedCameraBackend::stopLibrary(CameraFamily family)
{
    std::lock_guard lock(m_mutex);
    m_started[int(family)] = false;
}

// Ready means only that the family is not marked missing; startLibrary is not required. None is
// never ready.
bool SimulatedCameraBackend::libraryReady(CameraFamily family) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_missing.find(int(family));
    return family != CameraFamily::None && (it == m_missing.end() || !it->second);
}

// Records every attempt, with ok set only on success. A missing library or a scripted fault
// returns the family's no-handle value with the scripted error code.
qint64 SimulatedCameraBackend::login(const CameraLoginRequest &request, CameraLoginReply &reply)
{
    const CameraFamily f = request.family;
    const qint64 none = noHandle(f);
    Record rec;
    rec.op = Op::Login;
    rec.family = f;
    rec.address = request.address;
    rec.code = request.port;
    rec.mode = request.streamMode;
    int error = 0;
    if (!libraryReady(f) || fault(Op::Login, &error)) {
        reply.errorCode = error;
        record(rec);
        return none;
    }
    Device d;
    QString peer;
    {
        std::lock_guard lock(m_mutex);
        d = m_devices.value(request.address);
        peer = m_remotePeer;
    }
    auto s = std::make_shared<Session>();
    s->family = f;
    s->address = request.address;
    s->userValue = request.userValue;
    // Ice plate callbacks need both the flag and a non-zero video window; other families listen
    // through subscribe.
    s->plateEvents = f == CameraFamily::Ice && request.plateEvents && request.videoWindow != 0;

    if (!peer.isEmpty()) {
        // The peer decides; the session's thread owns the link from here on.
        auto answer = std::make_shared<std::promise<PeerLoginAnswer>>();
        std::future<PeerLoginAnswer> answered = answer->get_future();
        const QString host = peer.section(QLatin1Char(':'), 0, -2);
        const quint16 port = quint16(peer.section(QLatin1Char(':'), -1).toUInt());
        // The password is sent as an MD5 hex digest, and not at all for Ice.
        QJsonObject hello{{QStringLiteral("op"), QStringLiteral("login")},
                          {QStringLiteral("family"), familyKey(f)},
                          {QStringLiteral("address"), request.address},
                          {QStringLiteral("user"), request.user},
                          {QStringLiteral("passwordMd5"), f == CameraFamily::Ice ? QString() : Md5Hex(request.password)}};
        Session *raw = s.get();
        // onLine captures the raw Session. Only the session's own thread calls it, and that thread
        // is joined before the Session is destroyed.
        s->onLine = [this, raw](const QByteArray &line) { deliverFromLink(*raw, line); };
        // This first job runs on the session's thread, so the socket is created and owned there.
        // It connects within 2 s, sends the hello line and waits up to 3 s for one
        // newline-terminated answer.
        s->start([raw, host, port, hello, answer] {
            auto socket = std::make_unique<QTcpSocket>();
            PeerLoginAnswer result;
            if (ConnectBlocking(*socket, host, port, 2000, nullptr) &&
                WriteAll(*socket, QJsonDocument(hello).toJson(QJsonDocument::Compact) + '\n', 2000, nullptr)) {
                QByteArray in;
                const ReadResult rr = ReadFrame(
                    *socket, [](const QByteArray &b) { return b.indexOf('\n') >= 0 ? b.indexOf('\n') + 1 : -1; }, 3000,
                    in);
                if (rr == ReadResult::Complete)
                    result = ParsePeerLoginAnswer(in);
            }
            // Only an accepted login keeps the socket; otherwise it is destroyed when the job
            // ends.
            if (result.ok)
                raw->socket = std::move(socket);
            answer->set_value(result);
        });
        // login blocks here until the session's thread has answered.
        const PeerLoginAnswer a = answered.get();
        if (!a.ok) {
            // A refused session is stopped and never added to m_sessions.
            s->stop();
            reply.errorCode = a.error;
            reply.remainingAttempts = a.remaining;
            record(rec);
            return none;
        }
        reply.channelCount = a.channels;
        reply.firstChannel = f == CameraFamily::HikVision ? 1 : 0;
        s->remote = true;
    } else {
        // Without a peer, the scripted Device decides; an address that was never set gives a
        // default-constructed Device.
        if (!d.reachable) {
            reply.errorCode = f == CameraFamily::HikVision ? 7 : 3; // connection failed
            record(rec);
            return none;
        }
        // Ice skips the password check, and a device with an empty password accepts any. A wrong
        // password costs one attempt without going below 0 (3 remaining become 2) and returns
        // error 1.
        if (f != CameraFamily::Ice && !d.password.isEmpty() && d.password != request.password) {
            std::lock_guard lock(m_mutex);
            Device &stored = m_devices[request.address];
            stored.remainingAttempts = qMax(0, stored.remainingAttempts - 1);
            reply.errorCode = 1;
            reply.remainingAttempts = stored.remainingAttempts;
            m_records.append(rec);
            return none;
        }
        reply.channelCount = d.channelCount;
        reply.firstChannel = d.firstChannel;
        reply.loginLimit = d.loginLimit;
        s->start({});
    }
    {
        std::lock_guard lock(m_mutex);
        auto it = m_nextHandle.find(int(f));
        if (it == m_nextHandle.end())
            it = m_nextHandle.emplace(int(f), f == CameraFamily::HikVision ? 0 : 1).first;
        // Handles are counted per family, starting from 0 for CameraFamily::HikVision and from 1
        // for the others, so the first two Dahua logins get 1 and 2.
        s->handle = it->second++;
        m_sessions.push_back(s);
        rec.ok = true;
        m_records.append(rec);
    }
    return s->handle;
}

// Common tail of the operations: applies any scripted fault, records the call either way and, on
// success, returns `handle` as the result value.
CameraResult SimulatedCameraBackend::recorded(Op op, CameraFamily family, qint64 handle, Record r)
{
    r.op = op;
    r.family = family;
    int error = 0;
    if (fault(op, &error)) {
        record(r);
        return CameraResult::Fail(error);
    }
    r.ok = true;
    record(r);
    return CameraResult::Ok(handle);
}

// For operations that need a session. An unknown handle fails without a record; on success the
// command is echoed to the peer.
CameraResult SimulatedCameraBackend::command(Op op, CameraFamily family, qint64 handle, Record r,
                                            const QString &peerWhat)
{
    auto s = session(family, handle);
    if (!s)
        return CameraResult::Fail();
    r.address = s->address;
    const CameraResult result = recorded(op, family, handle, r);
    if (result.ok)
        tellPeer(s, peerWhat, r);
    return result;
}

// Commands reach the camera peer too, so the demo can show them.
void SimulatedCameraBackend::tellPeer(const std::shared_ptr<Session> &s, const QString &what, const Record &r)
{
    // Only sessions with a peer link receive echoes.
    if (!s || !s->remote)
        return;
    // The text sent is the record's time if it is valid, otherwise its parts joined by "|",
    // otherwise its text; bytes are sent as hex.
    QString text = r.text;
    if (!r.parts.isEmpty())
        text = r.parts.join(QLatin1Char('|'));
    if (r.time.isValid())
        text = r.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QByteArray line = QJsonDocument(QJsonObject{{QStringLiteral("op"), QStringLiteral("command")},
                                                      {QStringLiteral("what"), what},
                                                      {QStringLiteral("text"), text},
                                                      {QStringLiteral("hex"), QString::fromLatin1(r.bytes.toHex())}})
                                .toJson(QJsonDocument::Compact) +
                            '\n';
    Session *raw = s.get();
    // The line is written from the session's thread because the socket belongs to it; if the link
    // is gone, the line is dropped.
    s->post([raw, line] {
        if (raw->socket && raw->socket->state() == QAbstractSocket::ConnectedState) {
            raw->socket->write(line);
            raw->socket->waitForBytesWritten(200);
        }
    });
}

// The session is removed only when logout succeeds, and it is stopped after the lock is released
// because stop joins its thread.
CameraResult SimulatedCameraBackend::logout(CameraFamily family, qint64 handle)
{
    auto s = session(family, handle);
    if (!s)
        return CameraResult::Fail();
    Record r;
    r.address = s->address;
    const CameraResult result = recorded(Op::Logout, family, handle, r);
    if (!result.ok)
        return result;
    {
        std::lock_guard lock(m_mutex);
        m_sessions.erase(std::remove(m_sessions.begin(), m_sessions.end(), s), m_sessions.end());
    }
    s->stop();
    return result;
}

CameraResult SimulatedCameraBackend::startPreview(CameraFamily family, qint64 handle, int channel, quintptr window,
                                                  int streamType)
{
    auto s = session(family, handle);
    // An unknown handle fails with 47 for CameraFamily::HikVision and with 0 for the others.
    if (!s)
        return CameraResult::Fail(family == CameraFamily::HikVision ? 47 : 0);
    Record r;
    r.address = s->address;
    r.code = channel;
    r.mode = streamType;
    CameraResult result = recorded(Op::StartPreview, family, handle, r);
    if (result.ok) {
        std::lock_guard lock(m_mutex);
        // Play handles come from one counter for all families, starting at 1, and replace any
        // earlier play handle of the session.
        s->playHandle = ++m_nextPlay;
        result.value = s->playHandle;
    }
    Q_UNUSED(window)
    return result;
}

CameraResult SimulatedCameraBackend::stopPreview(CameraFamily family, qint64 playHandle)
{
    std::shared_ptr<Session> s;
    {
        std::lock_guard lock(m_mutex);
        // Finds the session by play handle. After a successful stop the handle is reset to 0, so a
        // second stopPreview with the same handle finds nothing and fails.
        for (const auto &x : m_sessions)
            if (x->family == family && x->playHandle == playHandle)
                s = x;
    }
    if (!s)
        return CameraResult::Fail();
    Record r;
    r.address = s->address;
    const CameraResult result = recorded(Op::StopPreview, family, playHandle, r);
    if (result.ok) {
        std::lock_guard lock(m_mutex);
        s->playHandle = 0;
    }
    return result;
}

// Needs no session; the record notes only whether a user value was given.
CameraResult SimulatedCameraBackend::setAlarmCallback(CameraFamily family, quintptr userValue)
{
    Record r;
    r.code = int(userValue != 0);
    return recorded(Op::AlarmCallback, family, 0, r);
}

CameraResult SimulatedCameraBackend::subscribe(CameraFamily family, qint64 handle, int channel, int eventType,
                                               quintptr userValue)
{
    auto s = session(family, handle);
    if (!s)
        return CameraResult::Fail();
    Record r;
    r.address = s->address;
    r.code = channel;
    r.mode = eventType;
    CameraResult result = recorded(Op::Subscribe, family, handle, r);
    if (!result.ok)
        return result;
    std::lock_guard lock(m_mutex);
    s->subscribed = true;
    s->userValue = userValue;
    // VisionZenith reuses the login handle as its subscription, while other families draw from a
    // counter shared across sessions, starting at 1. Subscribing again replaces userValue and the
    // subscription.
    s->subscription = family == CameraFamily::VisionZenith ? handle : ++m_nextSubscription;
    result.value = s->subscription;
    return result;
}

CameraResult SimulatedCameraBackend::unsubscribe(CameraFamily family, qint64 handle, qint64 subscription)
{
    auto s = session(family, handle);
    if (!s)
        return CameraResult::Fail();
    Record r;
    r.address = s->address;
    // The result value is the subscription argument, and the session's subscription is cleared
    // whichever subscription was named.
    const CameraResult result = recorded(Op::Unsubscribe, family, subscription, r);
    if (result.ok) {
        std::lock_guard lock(m_mutex);
        s->subscribed = false;
        s->subscription = 0;
    }
    return result;
}

CameraResult SimulatedCameraBackend::snapshot(CameraFamily family, const CameraSnapshotRequest &request,
                                              QByteArray *bytes)
{
    auto s = session(family, request.handle);
    if (!s)
        return CameraResult::Fail();
    Record r;
    r.address = s->address;
    r.code = request.kind;
    r.mode = request.remote ? 1 : 0;
    r.text = request.path;
    CameraResult result = recorded(Op::Snapshot, family, 0, r);
    if (!result.ok)
        return result;
    // The picture seed comes from the handle and kind: handle 2 with kind 1 gives 15, so repeated
    // snapshots for the same request are identical.
    const QByteArray picture = SamplePicture(64, 48, quint32(request.handle * 7 + request.kind));
    // Remote Dahua snapshots arrive later as a snapshot event on the session's thread, and `bytes`
    // is left untouched.
    if (family == CameraFamily::Dahua && request.remote) {
        const CameraSnapshotEvent e{family, request.handle, picture};
        s->post([this, e] { deliverSnapshot(e); });
        return result;
    }
    // Without a path, the picture goes to `bytes` and its size becomes the result value.
    if (request.path.isEmpty()) {
        if (bytes)
            *bytes = picture;
        result.value = picture.size();
        return result;
    }
    QFile f(request.path);
    if (!f.open(QIODevice::WriteOnly) || f.write(picture) != picture.size())
        return CameraResult::Fail(family == CameraFamily::HikVision ? 34 : 0); // file could not be created
    return result;
}

CameraResult SimulatedCameraBackend::openGate(CameraFamily family, qint64 handle)
{
    return command(Op::OpenGate, family, handle, {}, QStringLiteral("gate"));
}

// Echoed to the peer as "gate", like openGate.
CameraResult SimulatedCameraBackend::setIoOutput(CameraFamily family, qint64 handle, int output, int value)
{
    Record r;
    r.code = output;
    r.mode = value;
    return command(Op::SetIoOutput, family, handle, r, QStringLiteral("gate"));
}

CameraResult SimulatedCameraBackend::controlDevice(CameraFamily family, qint64 handle, int code,
                                                   const CameraControlRequest &request)
{
    auto s = session(family, handle);
    if (!s)
        return CameraResult::Fail(family == CameraFamily::HikVision ? 47 : 0);
    Record r;
    r.address = s->address;
    r.code = code;
    r.mode = request.mode;
    r.text = request.plate;
    // Each line with non-empty text is recorded as "number:text".
    for (const auto &l : request.lines)
        if (!l.text.isEmpty())
            r.parts << QStringLiteral("%1:%2").arg(l.line).arg(l.text);
    // For code 65568 in mode 0, the voice parts replace the line entries.
    if (code == 65568 && request.mode == 0)
        r.parts = request.voiceParts;
    // Code 20005 on an offline device fails with 7 and is recorded without consulting scripted
    // faults.
    if (code == 20005 && !device(s->address).online) {
        r.op = Op::Control;
        r.family = family;
        record(r);
        return CameraResult::Fail(7);
    }
    const CameraResult result = recorded(Op::Control, family, handle, r);
    // The peer sees codes 263 and 3128 as "gate", other mode-0 controls as "voice" and the rest as
    // "text"; code 20005 is never echoed.
    if (result.ok && code != 20005)
        tellPeer(s, code == 263 || code == 3128 ? QStringLiteral("gate")
                    : request.mode == 0        ? QStringLiteral("voice")
                                               : QStringLiteral("text"),
                 r);
    return result;
}

CameraResult SimulatedCameraBackend::sendSerial(CameraFamily family, qint64 handle, const QByteArray &bytes)
{
    Record r;
    r.bytes = bytes;
    return command(Op::Serial, family, handle, r, QStringLiteral("serial"));
}

CameraResult SimulatedCameraBackend::playVoice(CameraFamily family, qint64 handle, const QString &text)
{
    Record r;
    r.text = text;
    return command(Op::Voice, family, handle, r, QStringLiteral("voice"));
}

CameraResult SimulatedCameraBackend::trigger(CameraFamily family, qint64 handle, int channel)
{
    auto s = session(family, handle);
    if (!s)
        return CameraResult::Fail();
    Record r;
    r.address = s->address;
    r.code = channel;
    // A device without trigger support fails with 23 before scripted faults are consulted.
    if (!device(s->address).triggerSupported) {
        r.op = Op::Trigger;
        r.family = family;
        record(r);
        return CameraResult::Fail(23);
    }
    const CameraResult result = recorded(Op::Trigger, family, handle, r);
    if (result.ok)
        tellPeer(s, QStringLiteral("trigger"), r);
    return result;
}

CameraResult SimulatedCameraBackend::getClock(CameraFamily family, qint64 handle, int channel, QDateTime &time)
{
    auto s = session(family, handle);
    if (!s)
        return CameraResult::Fail();
    Record r;
    r.address = s->address;
    r.code = channel;
    const CameraResult result = recorded(Op::GetClock, family, handle, r);
    if (result.ok)
        time = clock().now().addSecs(device(s->address).clockOffsetSecs);
    return result;
}

CameraResult SimulatedCameraBackend::setClock(CameraFamily family, qint64 handle, int channel, const QDateTime &time)
{
    auto s = session(family, handle);
    if (!s)
        return CameraResult::Fail();
    Record r;
    r.address = s->address;
    r.code = channel;
    r.time = time;
    const CameraResult result = recorded(Op::SetClock, family, handle, r);
    if (result.ok) {
        {
            std::lock_guard lock(m_mutex);
            // Stores an offset rather than a time: setting a time 90 s ahead makes later getClock
            // calls return now plus 90 s.
            m_devices[s->address].clockOffsetSecs = clock().now().secsTo(time);
        }
        tellPeer(s, QStringLiteral("clock"), r);
    }
    return result;
}

CameraResult SimulatedCameraBackend::queryStatus(CameraFamily family, qint64 handle)
{
    auto s = session(family, handle);
    if (!s)
        return CameraResult::Fail();
    Record r;
    r.address = s->address;
    // An offline device fails with no error code and is recorded without consulting scripted
    // faults.
    if (!device(s->address).online) {
        r.op = Op::Status;
        r.family = family;
        record(r);
        return CameraResult::Fail();
    }
    return recorded(Op::Status, family, handle, r);
}

} // namespace st
