/*
 * Plays trucks across weighing lanes by driving simulated peers: it pushes plates to the camera
 * simulator, ramps each lane's weight source, breaks and restores PLC curtain inputs, feeds the
 * waybill scanner and card reader, and switches scenario faults on and off around each truck.
 * Orders come in through push or the JSON-lines control server run by Worker and join their lane's
 * queue. tick then moves each lane's current truck through Arriving, DrivingOn, Standing,
 * DrivingOff and Gone. All shared state is changed under m_mutex, because the Worker's timer calls
 * tick while control requests call the locking public methods. When a truck leaves, the
 * back-office requests made since it arrived decide whether it was weighed.
 */
#include "TruckScenarioPeer.h"
#include "ControlLines.h"

#include "CameraSimulator.h"
#include "DemoTrucks.h"
#include "FaultScript.h"
#include "PlcSimulator.h"
#include "RequestLog.h"
#include "ScannerSimulator.h"
#include "ServingThread.h"
#include "WeightServiceSim.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace sim {

namespace {

// The gap between repeated waybill scans and card swipes while a standing truck still faces a shut
// barrier.
constexpr qint64 kRescanMs = 3000;
const QString kLeft = QStringLiteral("left");
const QString kRight = QStringLiteral("right");

// The reader only knows 32-bit card numbers.
bool cardNumber(const QString &text)
{
    // The digit check allows up to ten digits, and toUInt then rejects values above 4294967295.
    // "4294967296" passes the first test and fails the second, and a sign such as "+5" fails the
    // first.
    if (text.isEmpty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return false;
    bool ok = false;
    text.toUInt(&ok);
    return ok;
}

// The paths on which the Station commits a weighing.
const QStringList kCommitPaths = {
    QStringLiteral("api/sys/meter/weight/saveFirstWeight"), QStringLiteral("api/sys/meter/weight/saveIdicWeight"),
    QStringLiteral("api/sys/meter/weight/saveSecondWeight"), QStringLiteral("api/sys/meter/weight/saveThreeWeight")};

// TimingFromJson and TimingToJson walk this table, so a member of ScenarioTiming is read or
// written only if it is listed here. driveOnMs and driveOffMs are divisors in moveTruck.
const std::initializer_list<TimingField<ScenarioTiming>> kTimingFields = {
    {"tickMs", &ScenarioTiming::tickMs, 10},
    {"arriveMs", &ScenarioTiming::arriveMs, 0},
    {"driveOnMs", &ScenarioTiming::driveOnMs, 1},
    {"standTimeoutMs", &ScenarioTiming::standTimeoutMs, 0},
    {"leaveDelayMs", &ScenarioTiming::leaveDelayMs, 0},
    {"driveOffMs", &ScenarioTiming::driveOffMs, 1},
    {"gapMs", &ScenarioTiming::gapMs, 0},
    {"jitterKg", &ScenarioTiming::jitterKg, 0},
};

QByteArray answerLine(const QString &op, const QJsonObject &o) { return ControlAnswer(op, o); }
QByteArray refusal(const QString &op, const QString &why) { return ControlRefusal(op, why); }

// Walks the whole body recursively and matches only a string value equal to text. Iterating an
// object yields its values, so keys never match, and neither do numbers; a plate nested at any
// depth inside arrays or objects does match.
bool holdsText(const nlohmann::ordered_json &j, const std::string &text)
{
    if (j.is_string())
        return j.get_ref<const std::string &>() == text;
    if (j.is_structured())
        return std::any_of(j.begin(), j.end(), [&](const auto &v) { return holdsText(v, text); });
    return false;
}

// Share of the gross on the scale while driving on: the front axle first,
// then the rest, swinging a little past the final weight.
double driveOnShare(double p)
{
    // The share is continuous across its pieces. At p=0.1 it is 0.12, it holds at 0.3 from 0.25 to
    // 0.45, peaks at 1.006 at p=0.85, and eases back to exactly 1.0 at p=1.
    if (p < 0.25)
        return 0.3 * p / 0.25;
    if (p < 0.45)
        return 0.3;
    if (p < 0.85)
        return 0.3 + 0.706 * (p - 0.45) / 0.4;
    return 1.006 - 0.006 * (p - 0.85) / 0.15;
}

} // namespace

QList<ScenarioLane> DefaultScenarioLanes()
{
    return {{QStringLiteral("A"), QStringLiteral("127.0.0.21"), QStringLiteral("127.0.0.31"), QStringLiteral("X0"),
             QStringLiteral("X1"), QStringLiteral("comm")},
            {QStringLiteral("B"), QStringLiteral("127.0.0.22"), QStringLiteral("127.0.0.32"), QStringLiteral("X2"),
             QStringLiteral("X3"), QStringLiteral("comm2")}};
}

// handleLine passes the current timing as base.
std::optional<ScenarioTiming> ScenarioTiming::fromJson(const QJsonObject &o, const ScenarioTiming &base, QString *error)
{
    return TimingFromJson(kTimingFields, o, base, error);
}

QJsonObject ScenarioTiming::toJson() const { return TimingToJson(kTimingFields, *this); }

QString TruckPhaseName(TruckPhase phase)
{
    switch (phase) {
    case TruckPhase::Queued: return QStringLiteral("queued");
    case TruckPhase::Arriving: return QStringLiteral("arriving");
    case TruckPhase::DrivingOn: return QStringLiteral("drivingOn");
    case TruckPhase::Standing: return QStringLiteral("standing");
    case TruckPhase::DrivingOff: return QStringLiteral("drivingOff");
    case TruckPhase::Gone: return QStringLiteral("gone");
    }
    // Reached only for a value outside the enum; the switch has no default so that a compiler can
    // flag an unhandled phase.
    return {};
}

// "camera" shows the order's choice, possibly "auto", until startTruck resolves the end. "weighed"
// stays null until finishTruck checks the request log. Each mark's ms is measured from the lane's
// arrival time, and the Queued mark carries 0.
QJsonObject TruckRecord::toJson() const
{
    QJsonArray phases;
    for (const Mark &m : marks)
        phases.append(QJsonObject{{QStringLiteral("phase"), TruckPhaseName(m.phase)},
                                  {QStringLiteral("at"), m.at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))},
                                  {QStringLiteral("ms"), m.ms}});
    return {{QStringLiteral("id"), id},
            {QStringLiteral("plate"), order.plate},
            {QStringLiteral("colour"), order.colour},
            {QStringLiteral("lane"), order.lane},
            {QStringLiteral("camera"), camera.isEmpty() ? order.camera : camera},
            {QStringLiteral("cameraAddress"), cameraAddress},
            {QStringLiteral("farCameraAddress"), farCameraAddress},
            {QStringLiteral("grossKg"), order.grossKg},
            {QStringLiteral("demo"), order.demo},
            {QStringLiteral("waybill"), order.waybill},
            {QStringLiteral("scans"), scans},
            {QStringLiteral("voucher"), order.voucher},
            {QStringLiteral("cards"), cards},
            {QStringLiteral("fault"), fault.toJson()},
            {QStringLiteral("phase"), TruckPhaseName(phase)},
            {QStringLiteral("phases"), phases},
            {QStringLiteral("plateDelivered"), plateDelivered},
            {QStringLiteral("barrierOpened"), barrierOpened},
            {QStringLiteral("barrierAfterMs"), barrierAfterMs},
            {QStringLiteral("timedOut"), timedOut},
            {QStringLiteral("weighed"), weighed ? QJsonValue(*weighed) : QJsonValue()},
            {QStringLiteral("leftUnweighed"), leftUnweighed},
            {QStringLiteral("events"), QJsonArray::fromStringList(events)}};
}

// The control server and the trucks' timer, on a thread of their own.
class TruckScenarioPeer::Worker : public ServingThread {
public:
    Worker(TruckScenarioPeer *peer, QHostAddress address, quint16 port)
        : m_peer(peer), m_address(std::move(address)), m_port(port) {}

protected:
    // Serves control lines through handleLine and ticks the trucks on one event loop until end()
    // stops exec. listening reports the port actually bound, which differs from m_port when that
    // is 0.
    void run() override
    {
        // Declared first: sockets closing while the server goes may still reach it.
        QHash<QTcpSocket *, QByteArray> buffers;
        QTcpServer server; // owns the sockets
        if (!server.listen(m_address, m_port)) {
            failed(server.errorString());
            return;
        }
        ServeControlLines(server, buffers, [this](const QByteArray &line) { return m_peer->handleLine(line); });
        QTimer timer;
        timer.setInterval(m_peer->timing().tickMs);
        // The timer's context object lives on this thread, so tick runs here. The interval is
        // re-read after every tick, so a timing request takes effect from the following tick.
        QObject::connect(&timer, &QTimer::timeout, &timer, [this, &timer] {
            m_peer->tick();
            const int interval = m_peer->timing().tickMs;
            if (interval != timer.interval())
                timer.setInterval(interval);
        });
        timer.start();
        listening(server.serverPort());
        exec();
        timer.stop();
        server.close();
    }

private:
    TruckScenarioPeer *m_peer;
    QHostAddress m_address;
    quint16 m_port;
};

// Any peer pointer may be null, and every use below checks it first. The clock starts here, so
// nowMs and every lane time count from construction.
TruckScenarioPeer::TruckScenarioPeer(Peers peers, QList<ScenarioLane> lanes, ScenarioTiming timing)
    : m_peers(peers), m_timing(timing)
{
    m_clock.start();
    for (ScenarioLane &l : lanes) {
        Lane lane;
        lane.config = std::move(l);
        m_lanes.append(lane);
    }
}

TruckScenarioPeer::~TruckScenarioPeer() { stop(); }

// Stops a running worker first, so start also serves as restart. Under the lock, only idle lanes
// are reset to zero stable weight and unbroken curtains, so a truck left on a lane keeps its
// state. If begin fails, m_error holds the reason and m_worker stays empty.
bool TruckScenarioPeer::start(const QString &address, quint16 port)
{
    stop();
    m_address = address;
    m_error.clear();
    {
        std::lock_guard lock(m_mutex);
        // The trucks own the weights from now on: no earlier scenario plays on.
        if (m_peers.weight)
            m_peers.weight->setScenario({});
        for (Lane &lane : m_lanes) {
            if (lane.current == 0) {
                setWeight(lane, 0, true);
                setCurtain(lane.config.leftCurtain, false);
                setCurtain(lane.config.rightCurtain, false);
            }
        }
    }
    auto worker = std::make_unique<Worker>(this, QHostAddress(address), port);
    if (!worker->begin(&m_error))
        return false;
    m_port = worker->port();
    m_worker = std::move(worker);
    return true;
}

// The worker ends before faults are withdrawn, so no tick can run meanwhile. Trucks stay current
// on their lanes, and the shared fault counts restart from zero.
void TruckScenarioPeer::stop()
{
    if (!m_worker)
        return;
    m_worker->end();
    m_worker.reset();
    // Faults of trucks still on a lane are taken back: the other peers run on.
    std::lock_guard lock(m_mutex);
    for (Lane &lane : m_lanes)
        if (TruckRecord *t = record(lane.current); t && t->phase != TruckPhase::Queued)
            applyFault(*t, false);
    m_faultUsers.clear();
}

qint64 TruckScenarioPeer::nowMs() const { return m_clock.elapsed(); }

// Searches newest first and returns nullptr for an id already trimmed away. The pointer is valid
// only until m_trucks changes, which happens when pushLocked appends or trims.
TruckRecord *TruckScenarioPeer::record(int id)
{
    for (auto it = m_trucks.rbegin(); it != m_trucks.rend(); ++it)
        if (it->id == id)
            return &*it;
    return nullptr;
}

// Takes the lock; dealDemo, already running under it from tick, calls pushLocked directly.
int TruckScenarioPeer::push(const TruckOrder &order, QString *error)
{
    std::lock_guard lock(m_mutex);
    return pushLocked(order, error);
}

// Checks run in order and only the first failure is reported. A return of 0 means refused, and
// callers test for it.
int TruckScenarioPeer::pushLocked(const TruckOrder &order, QString *error)
{
    QString why;
    const auto lane = std::find_if(m_lanes.begin(), m_lanes.end(),
                                   [&](const Lane &l) { return l.config.name.compare(order.lane, Qt::CaseInsensitive) == 0; });
    // The lane matches case-insensitively but is stored under the lane's own name, so "a" becomes
    // "A", which the Standing phase compares exactly.
    if (order.plate.trimmed().isEmpty())
        why = QStringLiteral("a truck needs a plate");
    else if (lane == m_lanes.end())
        why = QStringLiteral("no lane ") + order.lane;
    else if (order.grossKg <= 0 || order.grossKg > 200000)
        why = QStringLiteral("gross must be 1..200000 kg");
    else if (order.camera != kLeft && order.camera != kRight && order.camera != QLatin1String("auto"))
        why = QStringLiteral("camera must be left, right or auto");
    else if (!order.voucher.isEmpty() && !cardNumber(order.voucher))
        why = QStringLiteral("voucher must be a card number: digits, at most 4294967295");
    // error may be null, as it is when dealDemo calls.
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return 0;
    }
    TruckRecord t;
    t.id = m_nextId++;
    t.order = order;
    t.order.plate = order.plate.trimmed();
    t.order.lane = lane->config.name;
    t.marks.append({TruckPhase::Queued, QDateTime::currentDateTime(), 0});
    m_trucks.append(t);
    lane->queue.append(t.id);
    // A long run keeps the recent trucks; those still coming are never dropped.
    while (m_trucks.size() > kKeptTrucks && m_trucks.first().phase == TruckPhase::Gone)
        m_trucks.removeFirst();
    // Trimming stops at the oldest truck that is not Gone, so while an early truck is still queued
    // or on a lane the list grows past kKeptTrucks.
    return t.id;
}

// startTruck consumes the pending fault, one per started truck across all lanes and only for
// trucks without a fault of their own. With trucks=2 the next two such trucks play it. Passing
// None or a count of 0 or less clears it.
void TruckScenarioPeer::setPendingFault(const ScenarioFaultChoice &fault, int trucks)
{
    std::lock_guard lock(m_mutex);
    if (fault.fault == ScenarioFault::None || trucks <= 0) {
        m_pendingFault.reset();
        m_pendingCount = 0;
        return;
    }
    m_pendingFault = fault;
    m_pendingCount = trucks;
}

// Only an off-to-on switch moves the lanes' free times, and max keeps any later one. With arriveMs
// 2000, driveOnMs 5000 and gapMs 3000, lane A frees at now+1000 and lane B at now+11000.
void TruckScenarioPeer::setDemo(bool on)
{
    std::lock_guard lock(m_mutex);
    if (on && !m_demo) {
        // Lane B follows Lane A by about one drive-on, so both lanes show something early.
        const qint64 now = nowMs();
        const int stagger = m_timing.arriveMs + m_timing.driveOnMs + m_timing.gapMs;
        for (qsizetype i = 0; i < m_lanes.size(); ++i)
            m_lanes[i].freeAt = std::max(m_lanes[i].freeAt, now + qMin(1000, m_timing.gapMs) + i * stagger);
    }
    m_demo = on;
}

bool TruckScenarioPeer::demo() const
{
    std::lock_guard lock(m_mutex);
    return m_demo;
}

void TruckScenarioPeer::setTiming(const ScenarioTiming &timing)
{
    std::lock_guard lock(m_mutex);
    m_timing = timing;
}

ScenarioTiming TruckScenarioPeer::timing() const
{
    std::lock_guard lock(m_mutex);
    return m_timing;
}

QList<TruckRecord> TruckScenarioPeer::trucks() const
{
    std::lock_guard lock(m_mutex);
    return m_trucks;
}

std::optional<TruckRecord> TruckScenarioPeer::truck(int id) const
{
    std::lock_guard lock(m_mutex);
    for (const TruckRecord &t : m_trucks)
        if (t.id == id)
            return t;
    return std::nullopt;
}

// The peer gets the value clamped at 0 as decimal text, but lastWeightKg keeps the raw value,
// which jitter can make negative. A lane with no weight source still tracks it.
void TruckScenarioPeer::setWeight(Lane &lane, qint64 kg, bool stable)
{
    if (m_peers.weight && !lane.config.weightSource.isEmpty())
        m_peers.weight->setSource(lane.config.weightSource, QString::number(std::max<qint64>(0, kg)), stable);
    lane.lastWeightKg = kg;
}

void TruckScenarioPeer::setCurtain(const QString &input, bool broken)
{
    if (m_peers.plc && !input.isEmpty())
        m_peers.plc->setInput(input, broken);
}

// The mark's ms counts from the lane's arrival, and resetting phaseStart restarts moveTruck's
// in-phase time.
void TruckScenarioPeer::enterPhase(Lane &lane, TruckRecord &truck, TruckPhase phase, qint64 now)
{
    truck.phase = phase;
    truck.marks.append({phase, QDateTime::currentDateTime(), now - lane.arrivedAt});
    lane.phaseStart = now;
}

// The camera fault acts on this truck's entry camera without counting users. Weight and PLC faults
// are counted under one key each and switch the peer only when the first user arrives or the last
// one leaves. Back-office faults are added for every truck but cleared only when the last truck
// using that path leaves.
void TruckScenarioPeer::applyFault(const TruckRecord &truck, bool on)
{
    const ScenarioFaultChoice &f = truck.fault;
    // Shared peers keep a fault while any truck still plays it.
    auto shared = [this, on](const QString &key) {
        // operator[] creates a zero count. Two weightSilent trucks count 0→1 (switch on), then
        // 1→2; leaving they count 2→1, then 1→0, which switches off and removes the key. An off
        // with no entry goes to -1, reports no edge, and is removed.
        int &users = m_faultUsers[key];
        const bool edge = on ? users++ == 0 : --users == 0;
        if (users <= 0)
            m_faultUsers.remove(key);
        return edge;
    };
    switch (f.fault) {
    case ScenarioFault::None:
        return;
    case ScenarioFault::CameraOffline:
        if (m_peers.cameras)
            m_peers.cameras->setConnection(truck.cameraAddress, !on);
        break;
    case ScenarioFault::WeightSilent:
        if (m_peers.weight && shared(QStringLiteral("weight")))
            m_peers.weight->setFault(on ? WeightServiceSim::Fault::Close : WeightServiceSim::Fault::None, on ? -1 : 0);
        break;
    case ScenarioFault::PlcAway:
        if (m_peers.plc && shared(QStringLiteral("plc")))
            m_peers.plc->setFault(on ? PlcSimulator::Fault::Silence : PlcSimulator::Fault::None, on ? -1 : 0);
        break;
    case ScenarioFault::BackOfficeStatus:
    case ScenarioFault::BackOfficeTimeout:
        if (!m_peers.backOfficeFaults)
            break;
        if (on) {
            shared(QStringLiteral("backoffice ") + f.path);
            m_peers.backOfficeFaults->add(f.path, f.fault == ScenarioFault::BackOfficeStatus
                                                      ? Fault::status(f.httpStatus).always()
                                                      : Fault::delay(f.delayMs).always());
        } else if (shared(QStringLiteral("backoffice ") + f.path)) {
            m_peers.backOfficeFaults->clear(f.path);
        }
        break;
    }
}

// Resolves the truck's camera end and fault and records the baselines later steps measure from.
// Stale camera commands are skipped before the plate is pushed, so watchGates sees only commands
// that follow this truck's arrival. requestSeq marks where committed starts reading the
// back-office log.
void TruckScenarioPeer::startTruck(Lane &lane, TruckRecord &truck, qint64 now)
{
    lane.current = truck.id;
    lane.queue.removeAll(truck.id);
    lane.arrivedAt = now;
    lane.standingSince = 0;
    lane.barrierAt = -1;
    truck.camera = truck.order.camera;
    if (truck.camera == QLatin1String("auto")) {
        // The end whose camera the Station watches, when only one is watched.
        const bool leftWatched = m_peers.cameras && m_peers.cameras->links(lane.config.leftCamera) > 0;
        const bool rightWatched = m_peers.cameras && m_peers.cameras->links(lane.config.rightCamera) > 0;
        // The right end is chosen only when the right camera is watched and the left is not;
        // neither, both, or only left watched all give left.
        truck.camera = !leftWatched && rightWatched ? kRight : kLeft;
    }
    const bool fromLeft = truck.camera == kLeft;
    truck.cameraAddress = fromLeft ? lane.config.leftCamera : lane.config.rightCamera;
    truck.farCameraAddress = fromLeft ? lane.config.rightCamera : lane.config.leftCamera;
    // The order's own fault wins and leaves the pending fault unconsumed.
    if (truck.order.fault) {
        truck.fault = *truck.order.fault;
    } else if (m_pendingFault && m_pendingCount > 0) {
        truck.fault = *m_pendingFault;
        if (--m_pendingCount == 0)
            m_pendingFault.reset();
    }
    if (m_peers.cameras)
        m_peers.cameras->commandsAfter(lane.commandsSeen); // earlier trucks' commands are not this one's
    if (m_peers.backOfficeRequests)
        lane.requestSeq = m_peers.backOfficeRequests->lastSeq();
    if (truck.fault.fault != ScenarioFault::None) {
        applyFault(truck, true);
        truck.events << QStringLiteral("fault %1 on").arg(ScenarioFaultName(truck.fault.fault));
    }
    setWeight(lane, 0, true);
    truck.plateDelivered = 0;
    if (m_peers.cameras && truck.fault.fault != ScenarioFault::CameraOffline)
        truck.plateDelivered = m_peers.cameras->pushPlate(truck.cameraAddress, truck.order.plate, truck.order.colour);
    enterPhase(lane, truck, TruckPhase::Arriving, now);
}

// Only the first gate command for the far end opens the barrier and sets barrierAt; later ones are
// only logged. Entry-end gates are logged, and commands for other addresses are ignored.
void TruckScenarioPeer::watchGates(Lane &lane, TruckRecord &truck, qint64 now)
{
    if (!m_peers.cameras)
        return;
    for (const CameraSimulator::Command &c : m_peers.cameras->commandsAfter(lane.commandsSeen)) {
        if (c.what != QLatin1String("gate"))
            continue;
        if (c.address == truck.farCameraAddress) {
            truck.events << QStringLiteral("gate %1 (far end) at %2 ms").arg(c.address).arg(now - lane.arrivedAt);
            if (!truck.barrierOpened) {
                truck.barrierOpened = true;
                lane.barrierAt = now;
            }
        } else if (c.address == truck.cameraAddress) {
            truck.events << QStringLiteral("gate %1 (entry end) at %2 ms").arg(c.address).arg(now - lane.arrivedAt);
        }
    }
}

void TruckScenarioPeer::moveTruck(Lane &lane, TruckRecord &truck, qint64 now)
{
    const ScenarioTiming &t = m_timing;
    const qint64 inPhase = now - lane.phaseStart;
    const bool fromLeft = truck.camera == kLeft;
    const QString entryCurtain = fromLeft ? lane.config.leftCurtain : lane.config.rightCurtain;
    const QString farCurtain = fromLeft ? lane.config.rightCurtain : lane.config.leftCurtain;
    const double gross = double(truck.order.grossKg);
    // bounded(2j+1) gives 0..2j, so the offset is uniform over -j..j; jitterKg 20 gives -20..20
    // kg.
    auto jitter = [&] { return t.jitterKg > 0 ? QRandomGenerator::global()->bounded(2 * t.jitterKg + 1) - t.jitterKg : 0; };

    // Gates are not watched while driving off. Commands issued then are skipped by the next
    // truck's startTruck.
    if (truck.phase != TruckPhase::DrivingOff)
        watchGates(lane, truck, now);
    switch (truck.phase) {
    case TruckPhase::Queued:
    case TruckPhase::Gone:
        return;
    case TruckPhase::Arriving:
        if (inPhase >= t.arriveMs) {
            enterPhase(lane, truck, TruckPhase::DrivingOn, now);
            setCurtain(entryCurtain, true);
            setWeight(lane, 0, false);
        }
        return;
    case TruckPhase::DrivingOn: {
        // With driveOnMs 4000 and 1000 ms in the phase, p is 0.25 and the share is 0.3, so a 30000
        // kg truck shows 9000 kg plus jitter.
        const double p = double(inPhase) / t.driveOnMs;
        if (p >= 1.0) {
            setCurtain(entryCurtain, false);
            setWeight(lane, truck.order.grossKg, true);
            lane.standingSince = now;
            enterPhase(lane, truck, TruckPhase::Standing, now);
            return;
        }
        // The rear of the truck clears the entry curtain before it stands still.
        setCurtain(entryCurtain, p < 0.8);
        setWeight(lane, qRound64(gross * driveOnShare(p)) + jitter(), false);
        return;
    }
    // Scanning and swiping happen only on lane "A", matched exactly, which relies on pushLocked
    // storing the lane's own name.
    case TruckPhase::Standing:
        // The driver holds the waybill to the scanner, again every few
        // seconds while the barrier stays shut.
        if (!truck.barrierOpened && !truck.order.waybill.isEmpty() && m_peers.scanner && truck.order.lane == QLatin1String("A") &&
            (truck.lastScanAt < 0 || now - truck.lastScanAt >= kRescanMs)) {
            truck.lastScanAt = now;
            ++truck.scans;
            m_peers.scanner->sendCode(truck.order.waybill);
        }
        // Likewise the voucher card at the card reader.
        if (!truck.barrierOpened && !truck.order.voucher.isEmpty() && m_peers.cardReaderA &&
            truck.order.lane == QLatin1String("A") && (truck.lastCardAt < 0 || now - truck.lastCardAt >= kRescanMs)) {
            truck.lastCardAt = now;
            // A false return from the reader callback leaves cards unchanged and logs the voucher
            // as not sent.
            if (m_peers.cardReaderA(truck.order.voucher.toUInt()))
                ++truck.cards;
            else
                truck.events << QStringLiteral("card reader: voucher %1 not sent").arg(truck.order.voucher);
        }
        if (truck.barrierOpened) {
            // A barrier opened while the truck was still driving on counts from the moment it
            // stood. If it opened at 2000 ms and the truck stood at 5000 ms, barrierAfterMs is 0
            // and leaveDelayMs is counted from 5000.
            const qint64 openedAt = std::max(lane.barrierAt, lane.standingSince);
            truck.barrierAfterMs = openedAt - lane.standingSince;
            if (now - openedAt >= t.leaveDelayMs) {
                enterPhase(lane, truck, TruckPhase::DrivingOff, now);
                setCurtain(farCurtain, true);
                setWeight(lane, qRound64(gross * 0.9) + jitter(), false);
            }
        } else if (now - lane.standingSince >= t.standTimeoutMs) {
            truck.timedOut = true;
            truck.events << QStringLiteral("no barrier after %1 ms: drives off").arg(now - lane.standingSince);
            enterPhase(lane, truck, TruckPhase::DrivingOff, now);
            setCurtain(farCurtain, true);
            setWeight(lane, qRound64(gross * 0.9) + jitter(), false);
        }
        return;
    case TruckPhase::DrivingOff: {
        // Over the first 70% the weight falls linearly from 0.9 of gross; a 30000 kg truck at
        // p=0.35 shows 13500 kg. The far curtain stays broken until 85%.
        const double p = double(inPhase) / t.driveOffMs;
        if (p >= 1.0) {
            finishTruck(lane, truck, now);
            return;
        }
        // Off the scale first, then the tail clears the far curtain.
        setCurtain(farCurtain, p < 0.85);
        if (p < 0.7)
            setWeight(lane, qRound64(gross * (1.0 - p / 0.7) * 0.9) + jitter(), false);
        else
            setWeight(lane, 0, true);
        return;
    }
    }
}

// The caller must make sure backOfficeRequests is set. Any commit-path request since sinceSeq
// whose body holds the plate counts, except one on the path that the truck's own status fault
// covers, whether that path is named or given as "*". Commits delayed by a timeout fault still
// count.
bool TruckScenarioPeer::committed(const TruckRecord &truck, qint64 sinceSeq) const
{
    const std::string plate = truck.order.plate.toStdString();
    for (const RecordedRequest &r : m_peers.backOfficeRequests->since(sinceSeq)) {
        const QString path = r.path();
        if (!kCommitPaths.contains(path) || !holdsText(r.json(), plate))
            continue;
        // A commit the truck's own fault refused did not weigh it.
        const bool refused = truck.fault.fault == ScenarioFault::BackOfficeStatus &&
                             (truck.fault.path == QLatin1String("*") || truck.fault.path == path);
        if (!refused)
            return true;
    }
    return false;
}

// Without a request log, weighed stays null and leftUnweighed falls back to whether the barrier
// never opened.
void TruckScenarioPeer::finishTruck(Lane &lane, TruckRecord &truck, qint64 now)
{
    setCurtain(lane.config.leftCurtain, false);
    setCurtain(lane.config.rightCurtain, false);
    setWeight(lane, 0, true);
    if (m_peers.backOfficeRequests)
        truck.weighed = committed(truck, lane.requestSeq);
    truck.leftUnweighed = truck.weighed ? !*truck.weighed : !truck.barrierOpened;
    if (truck.fault.fault != ScenarioFault::None) {
        applyFault(truck, false);
        truck.events << QStringLiteral("fault %1 off").arg(ScenarioFaultName(truck.fault.fault));
    }
    enterPhase(lane, truck, TruckPhase::Gone, now);
    lane.current = 0;
    lane.freeAt = now + m_timing.gapMs;
}

// Each idle lane that has an empty queue and whose free time has passed takes the next visit in
// round order. If that plate is still on the road, dealing stops for every remaining lane until
// the next tick. m_demoNext advances only on a successful push.
void TruckScenarioPeer::dealDemo(qint64 now)
{
    const QList<DemoVisit> &round = DemoRound();
    for (Lane &lane : m_lanes) {
        if (lane.current != 0 || !lane.queue.isEmpty() || now < lane.freeAt)
            continue;
        const DemoVisit &visit = round.at(m_demoNext % round.size());
        // The same truck is never on two lanes: wait until its last visit is over.
        const bool busy = std::any_of(m_trucks.begin(), m_trucks.end(), [&](const TruckRecord &t) {
            return t.phase != TruckPhase::Gone && t.order.plate == visit.plate;
        });
        if (busy)
            return;
        TruckOrder order;
        order.plate = visit.plate;
        order.colour = visit.colour;
        order.grossKg = visit.grossKg;
        order.lane = lane.config.name;
        order.demo = true;
        if (pushLocked(order, nullptr) > 0)
            m_demoNext = (m_demoNext + 1) % round.size();
    }
}

// A lane either starts its next truck or moves its current one within a tick, never both. A queued
// id that is no longer recorded is dropped. A current id that is no longer recorded frees the lane
// without running finishTruck.
void TruckScenarioPeer::tick()
{
    std::lock_guard lock(m_mutex);
    const qint64 now = nowMs();
    if (m_demo)
        dealDemo(now);
    for (Lane &lane : m_lanes) {
        if (lane.current == 0) {
            if (lane.queue.isEmpty() || now < lane.freeAt)
                continue;
            TruckRecord *next = record(lane.queue.first());
            if (!next) {
                lane.queue.removeFirst();
                continue;
            }
            startTruck(lane, *next, now);
            continue;
        }
        if (TruckRecord *t = record(lane.current))
            moveTruck(lane, *t, now);
        else
            lane.current = 0;
    }
}

// The caller must hold m_mutex. A lane shows "free" unless its current truck is found.
QJsonObject TruckScenarioPeer::statusLocked() const
{
    QJsonArray lanes;
    for (const Lane &lane : m_lanes) {
        QJsonObject l{{QStringLiteral("name"), lane.config.name},
                      {QStringLiteral("leftCamera"), lane.config.leftCamera},
                      {QStringLiteral("rightCamera"), lane.config.rightCamera},
                      {QStringLiteral("leftCurtain"), lane.config.leftCurtain},
                      {QStringLiteral("rightCurtain"), lane.config.rightCurtain},
                      {QStringLiteral("weightSource"), lane.config.weightSource},
                      {QStringLiteral("queued"), int(lane.queue.size())},
                      {QStringLiteral("phase"), QStringLiteral("free")}};
        for (const TruckRecord &t : m_trucks) {
            if (t.id == lane.current) {
                l.insert(QStringLiteral("phase"), TruckPhaseName(t.phase));
                l.insert(QStringLiteral("truck"), t.id);
                l.insert(QStringLiteral("plate"), t.order.plate);
            }
        }
        lanes.append(l);
    }
    QJsonObject o{{QStringLiteral("demo"), m_demo}, {QStringLiteral("lanes"), lanes},
                  {QStringLiteral("timing"), m_timing.toJson()}};
    if (m_pendingFault)
        o.insert(QStringLiteral("pendingFault"),
                 QJsonObject{{QStringLiteral("fault"), m_pendingFault->toJson()}, {QStringLiteral("trucks"), m_pendingCount}});
    return o;
}

// Runs on the worker's thread for each control line and reaches shared state only through the
// locking methods, except "status", which locks itself.
QByteArray TruckScenarioPeer::handleLine(const QByteArray &line)
{
    const std::optional<QJsonObject> request = ControlRequest(line);
    if (!request)
        return refusal(QString(), QStringLiteral("a request is one JSON object per line"));
    const QJsonObject &o = *request;
    const QString op = o.value(QStringLiteral("op")).toString();
    QString error;

    if (op == QLatin1String("push")) {
        TruckOrder order;
        order.plate = o.value(QStringLiteral("plate")).toString();
        order.lane = o.value(QStringLiteral("lane")).toString(QStringLiteral("A"));
        const QJsonValue gross = o.value(QStringLiteral("grossKg"));
        // A numeric string must be a whole number: "30000.7" reads as 0 and is refused, while the
        // number 30000.7 truncates to 30000.
        order.grossKg = gross.isString() ? gross.toString().toLongLong() : qint64(gross.toDouble());
        order.camera = o.value(QStringLiteral("camera")).toString(QStringLiteral("auto"));
        order.colour = o.value(QStringLiteral("colour")).toString(QStringLiteral("蓝色"));
        order.waybill = o.value(QStringLiteral("waybill")).toString();
        const QJsonValue voucher = o.value(QStringLiteral("voucher"));
        // A numeric voucher becomes integer text, so 123 becomes "123". Any other non-string value
        // gives an empty voucher, which means none.
        order.voucher = voucher.isDouble() ? QString::number(qint64(voucher.toDouble())) : voucher.toString();
        if (o.contains(QStringLiteral("fault"))) {
            order.fault = ScenarioFaultChoice::fromJson(o.value(QStringLiteral("fault")), &error);
            if (!order.fault)
                return refusal(op, error);
        }
        const int id = push(order, &error);
        if (id == 0)
            return refusal(op, error);
        return answerLine(op, {{QStringLiteral("id"), id}});
    }
    if (op == QLatin1String("fault")) {
        const auto fault = ScenarioFaultChoice::fromJson(o.value(QStringLiteral("fault")), &error);
        if (!fault)
            return refusal(op, error);
        // An absent or non-integer count means 1. A count of 0 clears the pending fault through
        // setPendingFault.
        const int trucks = o.value(QStringLiteral("trucks")).toInt(1);
        if (trucks < 0)
            return refusal(op, QStringLiteral("\"trucks\" must not be negative"));
        setPendingFault(*fault, trucks);
        return answerLine(op, {{QStringLiteral("pending"), fault->fault == ScenarioFault::None ? 0 : trucks}});
    }
    if (op == QLatin1String("faults")) {
        QJsonArray list;
        for (const ScenarioFaultInfo &f : ScenarioFaults())
            list.append(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(f.name)},
                                    {QStringLiteral("description"), QString::fromLatin1(f.description)}});
        return answerLine(op, {{QStringLiteral("faults"), list}});
    }
    if (op == QLatin1String("trucks")) {
        const int since = o.value(QStringLiteral("since")).toInt(0);
        QJsonArray list;
        for (const TruckRecord &t : trucks())
            if (t.id > since)
                list.append(t.toJson());
        return answerLine(op, {{QStringLiteral("trucks"), list}});
    }
    if (op == QLatin1String("truck")) {
        const auto t = truck(o.value(QStringLiteral("id")).toInt());
        if (!t)
            return refusal(op, QStringLiteral("no such truck"));
        return answerLine(op, {{QStringLiteral("truck"), t->toJson()}});
    }
    if (op == QLatin1String("demo")) {
        const QJsonValue on = o.value(QStringLiteral("on"));
        if (!on.isBool())
            return refusal(op, QStringLiteral("\"on\" must be true or false"));
        setDemo(on.toBool());
        return answerLine(op, {{QStringLiteral("demo"), demo()}});
    }
    if (op == QLatin1String("timing")) {
        // Timing fields are read from the whole request object, next to "op", with the current
        // timing as base.
        const auto t = ScenarioTiming::fromJson(o, timing(), &error);
        if (!t)
            return refusal(op, error);
        setTiming(*t);
        return answerLine(op, {{QStringLiteral("timing"), t->toJson()}});
    }
    if (op == QLatin1String("status")) {
        std::lock_guard lock(m_mutex);
        return answerLine(op, statusLocked());
    }
    return refusal(op, QStringLiteral("unknown op: ") + op);
}

} // namespace sim
