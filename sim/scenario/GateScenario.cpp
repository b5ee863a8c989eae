/*
 * Follows vehicles at a gate-post Station by pushing plates to simulated gate cameras and watching
 * what comes back. `reportAt` records a visit, snapshots the plate's access log into `m_before`
 * and pushes the plate to the gate's camera. Each `tick` then advances the demo round, hands new
 * camera commands to the visit they belong to, and lets `decide` settle pending visits from the
 * access log or the watch time. `m_visits`, `m_before` and `m_commandsSeen` are shared by these
 * steps. The control socket reaches the same state through `handleLine`.
 */
#include "GateScenario.h"
#include "ControlLines.h"

#include "BackOfficeSim.h"
#include "CameraSimulator.h"
#include "RecordFamilies.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace sim {

namespace {

// The access log is read at most this often per open visit.
constexpr qint64 kDecideEveryMs = 400;

// The names are the JSON members of the "timing" request. `tickMs` may not go under 10 and
// `watchMs` not under 100; `TimingFromJson` caps every member at one day.
const std::initializer_list<TimingField<GateTiming>> kTimingFields = {
    {"tickMs", &GateTiming::tickMs, 10},
    {"gapMs", &GateTiming::gapMs, 0},
    {"watchMs", &GateTiming::watchMs, 100},
    {"roundGapMs", &GateTiming::roundGapMs, 0},
};

QByteArray answerLine(const QString &op, const QJsonObject &o) { return ControlAnswer(op, o); }
QByteArray refusal(const QString &op, const QString &why) { return ControlRefusal(op, why); }

// The back office's plate constants are char strings; they are read as UTF-8.
QString u8(const char *text) { return QString::fromUtf8(text); }

} // namespace

// `decide` treats use codes 3 and 4 as exit cameras, so gate B's code 3 makes its visits exits.
QList<GateCamera> DefaultGateCameras()
{
    return {{QStringLiteral("A"), QStringLiteral("127.0.0.21"), QStringLiteral("aLeftIP"), QStringLiteral("aLeftEnabled"), 2},
            {QStringLiteral("B"), QStringLiteral("127.0.0.22"), QStringLiteral("bLeftIP"), QStringLiteral("bLeftEnabled"), 3}};
}

QString GateOutcomeName(GateOutcome outcome)
{
    switch (outcome) {
    case GateOutcome::Pending: return QStringLiteral("pending");
    case GateOutcome::Entered: return QStringLiteral("entered");
    case GateOutcome::Left: return QStringLiteral("left");
    case GateOutcome::Passed: return QStringLiteral("passed");
    case GateOutcome::Refused: return QStringLiteral("refused");
    }
    // Reached only for a value outside the enum; it gives an empty name.
    return {};
}

// Every exit at B follows that vehicle's entry at A, so an open access record exists to be closed.
// The refused unknown car has no exit visit.
const QList<GateVisitPlan> &GateDemoRound()
{
    using O = GateOutcome;
    static const QList<GateVisitPlan> round = {
        {u8(BackOfficeSim::kGateWaybillTruck), QStringLiteral("黄色"), QStringLiteral("A"), O::Entered,
         "truck on an open waybill: let in"},
        {u8(BackOfficeSim::kGateWhitelistCar), QStringLiteral("蓝色"), QStringLiteral("A"), O::Entered,
         "whitelisted car: let in"},
        {u8(BackOfficeSim::kGateUnknownCar), QStringLiteral("蓝色"), QStringLiteral("A"), O::Refused,
         "unknown car: refused, retried by the Station"},
        {u8(BackOfficeSim::kGateVisitorCar), QStringLiteral("蓝色"), QStringLiteral("A"), O::Entered,
         "visitor booked for today: let in"},
        {u8(BackOfficeSim::kGateBookedTruck), QStringLiteral("黄色"), QStringLiteral("A"), O::Entered,
         "truck with an approved booking: let in"},
        {u8(BackOfficeSim::kGateWaybillTruck), QStringLiteral("黄色"), QStringLiteral("B"), O::Left,
         "truck on its waybill: out through gate B"},
        {u8(BackOfficeSim::kGateWhitelistCar), QStringLiteral("蓝色"), QStringLiteral("B"), O::Left,
         "whitelisted car: out"},
        {u8(BackOfficeSim::kGateVisitorCar), QStringLiteral("蓝色"), QStringLiteral("B"), O::Left, "visitor: out"},
        {u8(BackOfficeSim::kGateBookedTruck), QStringLiteral("黄色"), QStringLiteral("B"), O::Left,
         "booked truck: out"},
    };
    return round;
}

// Members the request does not name keep their value from `base`. On the first bad member nothing
// is returned, so the caller's timing stays unchanged.
std::optional<GateTiming> GateTiming::fromJson(const QJsonObject &o, const GateTiming &base, QString *error)
{
    return TimingFromJson(kTimingFields, o, base, error);
}

QJsonObject GateTiming::toJson() const { return TimingToJson(kTimingFields, *this); }

QJsonObject GateVisitRecord::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("plate"), plate},
            {QStringLiteral("colour"), colour},
            {QStringLiteral("gate"), gate},
            {QStringLiteral("cameraAddress"), cameraAddress},
            {QStringLiteral("useCode"), useCode},
            {QStringLiteral("demo"), demo},
            {QStringLiteral("expected"), expected ? QJsonValue(GateOutcomeName(*expected)) : QJsonValue()},
            {QStringLiteral("reportedAt"), reportedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))},
            {QStringLiteral("delivered"), delivered},
            {QStringLiteral("barrierOpened"), barrierOpened},
            {QStringLiteral("barrierAfterMs"), barrierAfterMs},
            {QStringLiteral("outcome"), GateOutcomeName(outcome)},
            {QStringLiteral("decidedAfterMs"), decidedAfterMs},
            {QStringLiteral("accessId"), accessId},
            {QStringLiteral("accessFlag"), accessFlag},
            {QStringLiteral("events"), QJsonArray::fromStringList(events)}};
}

GateScenario::GateScenario(CameraSimulator *cameras, BackOffice backOffice, QList<GateCamera> gateCameras,
                           GateTiming timing)
    : m_cameras(cameras)
    , m_backOffice(std::move(backOffice))
    , m_gateCameras(std::move(gateCameras))
    , m_timing(timing)
{
    // `nowMs()` and every `reportedMs` count from this moment.
    m_clock.start();
    // Commands sent before the scenario began are no visit's.
    if (m_cameras)
        m_cameras->commandsAfter(m_commandsSeen);
}

GateScenario::~GateScenario() { stop(); }

// `known` stays true when there is no back office or `deviceId` is blank. The demo vehicles are
// seeded even when the station is unknown.
bool GateScenario::prepare(const QString &deviceId)
{
    bool known = true;
    if (m_backOffice) {
        m_backOffice([&](BackOfficeSim &bo) {
            if (!deviceId.trimmed().isEmpty())
                known = bo.makeGatePost(deviceId);
            bo.seedGateDemo();
        });
    }
    return known;
}

QStringList GateScenario::stationSettings() const
{
    QStringList lines{QStringLiteral("gateMode=1")};
    for (const GateCamera &c : m_gateCameras)
        lines << c.ipKey + QLatin1Char('=') + c.address << c.useKey + QLatin1Char('=') + QString::number(c.useCode);
    // Both gates open their barriers for every vehicle they let through.
    lines << QStringLiteral("inputAutoArrive=1") << QStringLiteral("inputOpenGate=1")
          << QStringLiteral("outputOpenGate=1") << QStringLiteral("outputOpenGateWeight=1");
    return lines;
}

// The gate name is trimmed and compared ignoring case, so " b" finds gate B. The first match wins.
const GateCamera *GateScenario::cameraOf(const QString &gate) const
{
    for (const GateCamera &c : m_gateCameras)
        if (c.gate.compare(gate.trimmed(), Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// Scans the whole access log for the plate. For example, records 5 (flag 2) and 9 (flag 1) give
// newestId 9 and openId 9. With no back office both stay 0.
GateScenario::AccessState GateScenario::accessOf(const QString &plate) const
{
    AccessState s;
    if (!m_backOffice)
        return s;
    m_backOffice([&](BackOfficeSim &bo) {
        for (const StoredRecord &r : bo.store().all(families::accessLog().name)) {
            if (Member(r.doc, "carNo") != plate)
                continue;
            s.newestId = std::max(s.newestId, r.id);
            if (Member(r.doc, "accessFlag") == QLatin1String("1"))
                s.openId = std::max(s.openId, r.id);
        }
    });
    return s;
}

// Searches from the newest visit. The pointer into `m_visits` is invalidated by any later append
// or removal.
GateVisitRecord *GateScenario::record(int id)
{
    for (auto it = m_visits.rbegin(); it != m_visits.rend(); ++it)
        if (it->id == id)
            return &*it;
    return nullptr;
}

// Returns a copy, so the caller keeps it even after the visit is trimmed from the list.
std::optional<GateVisitRecord> GateScenario::visit(int id) const
{
    for (const GateVisitRecord &v : m_visits)
        if (v.id == id)
            return v;
    return std::nullopt;
}

int GateScenario::report(const QString &gate, const QString &plate, const QString &colour, QString *error)
{
    return reportAt(gate, plate, colour, nowMs(), std::nullopt, error);
}

// Id 0 means failure. Ids start at 1 from `m_nextId`, so 0 is never a visit's id.
int GateScenario::reportAt(const QString &gate, const QString &plate, const QString &colour, qint64 now,
                           std::optional<GateOutcome> expected, QString *error)
{
    const GateCamera *camera = cameraOf(gate);
    QString why;
    if (plate.trimmed().isEmpty())
        why = QStringLiteral("a visit needs a plate");
    else if (!camera)
        why = QStringLiteral("no gate ") + gate;
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return 0;
    }
    GateVisitRecord v;
    v.id = m_nextId++;
    v.plate = plate.trimmed();
    v.colour = colour.trimmed().isEmpty() ? QStringLiteral("蓝色") : colour.trimmed();
    v.gate = camera->gate;
    v.cameraAddress = camera->address;
    v.useCode = camera->useCode;
    v.demo = expected.has_value();
    v.expected = expected;
    v.reportedAt = QDateTime::currentDateTime();
    // `reportedAt` is wall-clock time for display. `reportedMs` is on the scenario clock and is
    // used for every watch and delay calculation.
    v.reportedMs = now;
    // What the log held before the Station could answer this plate.
    m_before.insert(v.id, accessOf(v.plate));
    if (m_cameras) {
        // Commands before this plate belong to earlier visits.
        watchCommands(now);
        v.delivered = m_cameras->pushPlate(camera->address, v.plate, v.colour);
    }
    m_visits.append(v);
    // Only decided visits are dropped from the front. A pending first visit stops the trimming, so
    // the list can grow past `kKeptVisits` until that visit is decided.
    while (m_visits.size() > kKeptVisits && m_visits.first().outcome != GateOutcome::Pending)
        m_visits.removeFirst();
    return v.id;
}

// Commands newer than `m_commandsSeen` are handed out. A command nobody owns is dropped and is not
// offered again.
void GateScenario::watchCommands(qint64 now)
{
    if (!m_cameras)
        return;
    for (const CameraSimulator::Command &c : m_cameras->commandsAfter(m_commandsSeen)) {
        // The newest visit at that camera still within its watch takes the command.
        GateVisitRecord *owner = nullptr;
        // Only the newest visit at the command's camera is considered. If it is past its watch,
        // older visits there are too, so the loop stops at it either way.
        for (auto it = m_visits.rbegin(); it != m_visits.rend(); ++it) {
            if (it->cameraAddress == c.address) {
                if (now - it->reportedMs <= m_timing.watchMs)
                    owner = &*it;
                break;
            }
        }
        if (!owner)
            continue;
        // Each event is the command's kind, followed by its text when it has any.
        owner->events << (c.text.isEmpty() ? c.what : c.what + QLatin1Char(' ') + c.text);
        // Only the first "gate" command sets the barrier delay. Later ones are just added to
        // `events`.
        if (c.what == QLatin1String("gate") && !owner->barrierOpened) {
            owner->barrierOpened = true;
            owner->barrierAfterMs = now - owner->reportedMs;
        }
    }
}

// The outcome comes from comparing the plate's log now with `before`. If no record settles it, the
// watch time decides. The visit stays Pending until one of these applies.
void GateScenario::decide(GateVisitRecord &v, qint64 now)
{
    const AccessState before = m_before.value(v.id);
    const bool exitCamera = v.useCode == 3 || v.useCode == 4;
    qint64 found = 0;
    QString flag;
    if (m_backOffice) {
        m_backOffice([&](BackOfficeSim &bo) {
            for (const StoredRecord &r : bo.store().all(families::accessLog().name)) {
                if (Member(r.doc, "carNo") != v.plate)
                    continue;
                const QString f = Member(r.doc, "accessFlag");
                // An entrance writes a new open record; an exit closes the
                // open one, or writes a closed one when there was none.
                const bool entered = !exitCamera && r.id > before.newestId && f == QLatin1String("1");
                // For example, with `before` newestId 9 and openId 9, record 9 now carrying flag
                // "2" means the entry was closed. With openId 0, a new record 12 with flag "2" is
                // a fresh exit record. Either case counts as Left.
                const bool left = exitCamera && f == QLatin1String("2") &&
                                  ((before.openId != 0 && r.id == before.openId) || r.id > before.newestId);
                // When several records match, the last one in the log's order wins.
                if (entered || left) {
                    found = r.id;
                    flag = f;
                }
            }
        });
    }
    if (found != 0) {
        v.outcome = exitCamera ? GateOutcome::Left : GateOutcome::Entered;
        v.accessId = found;
        v.accessFlag = flag;
    } else if (now - v.reportedMs >= m_timing.watchMs) {
        v.outcome = v.barrierOpened ? GateOutcome::Passed : GateOutcome::Refused;
    } else {
        // Still watched: `m_before` is kept so the next look compares against the same snapshot.
        return;
    }
    v.decidedAfterMs = now - v.reportedMs;
    // A decided visit needs no snapshot. Removing it also stops `tick` from throttling this id.
    m_before.remove(v.id);
}

void GateScenario::dealDemo(qint64 now)
{
    if (!m_demo || now < m_demoDue)
        return;
    const QList<GateVisitPlan> &round = GateDemoRound();
    const GateVisitPlan &plan = round.at(m_demoNext % round.size());
    const GateCamera *camera = cameraOf(plan.gate);
    // Nobody watches the gate yet: the round waits for the Station.
    if (!camera || (m_cameras && m_cameras->links(camera->address) == 0)) {
        m_demoDue = now + 1000;
        return;
    }
    // A new round: today's waybill, booking and visitor may be missing.
    if (m_demoNext == 0 && m_backOffice)
        m_backOffice([](BackOfficeSim &bo) { bo.seedGateDemo(); });
    reportAt(plan.gate, plan.plate, plan.colour, now, plan.expected, nullptr);
    m_demoNext = (m_demoNext + 1) % int(round.size());
    // With the default timing, the plate after the ninth (last) plate of the round comes 15000 ms
    // later; every other plate comes 8000 ms after the one before.
    m_demoDue = now + (m_demoNext == 0 ? m_timing.roundGapMs : m_timing.gapMs);
}

// Switching on from off restarts at the first plate, due at once. Switching on while already on
// keeps the round's place.
void GateScenario::setDemo(bool on)
{
    if (on && !m_demo) {
        m_demoNext = 0;
        m_demoDue = 0;
    }
    m_demo = on;
}

void GateScenario::tick(qint64 now)
{
    // The demo runs first, so a plate it reports is already in the list for the command and
    // decision steps below.
    dealDemo(now);
    watchCommands(now);
    for (GateVisitRecord &v : m_visits) {
        if (v.outcome != GateOutcome::Pending)
            continue;
        // A look reads the whole access log: not on every tick, but always
        // once the watch is over.
        const auto before = m_before.find(v.id);
        if (before != m_before.end()) {
            // With 200 ms ticks and kDecideEveryMs at 400, a visit is looked at about every other
            // tick. A lastLookMs of -1 forces the first look. Once the watch is over, every tick
            // looks.
            if (before->lastLookMs >= 0 && now - before->lastLookMs < kDecideEveryMs &&
                now - v.reportedMs < m_timing.watchMs)
                continue;
            before->lastLookMs = now;
        }
        decide(v, now);
    }
}

bool GateScenario::start(const QString &address, quint16 port)
{
    // Restarting drops the old server, its sockets and their buffers before listening again.
    stop();
    m_error.clear();
    m_server = std::make_unique<QTcpServer>();
    if (!m_server->listen(QHostAddress(address), port)) {
        m_error = m_server->errorString();
        m_server.reset();
        return false;
    }
    // Port 0 lets the system choose, so the port actually bound is read back here.
    m_port = m_server->serverPort();
    ServeControlLines(*m_server, m_buffers, [this](const QByteArray &line) { return handleLine(line); });
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(m_timing.tickMs);
    // The interval is reset after each tick, so a tickMs changed through "timing" takes effect
    // from the next timeout.
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] {
        tick(nowMs());
        if (m_timer->interval() != m_timing.tickMs)
            m_timer->setInterval(m_timing.tickMs);
    });
    m_timer->start();
    return true;
}

void GateScenario::stop()
{
    m_timer.reset();
    // `m_buffers` is a member and outlives the server, as `ServeControlLines` requires.
    m_buffers.clear();
    m_server.reset(); // closes its sockets
}

QByteArray GateScenario::handleLine(const QByteArray &line)
{
    const std::optional<QJsonObject> request = ControlRequest(line);
    if (!request)
        return refusal(QString(), QStringLiteral("a request is one JSON object per line"));
    const QJsonObject &o = *request;
    const QString op = o.value(QStringLiteral("op")).toString();
    QString error;

    // A "visit" request with an "id" is a lookup; without one it reports a new plate. This check
    // must come first.
    if (op == QLatin1String("visit") && o.contains(QStringLiteral("id"))) {
        const auto v = visit(o.value(QStringLiteral("id")).toInt());
        if (!v)
            return refusal(op, QStringLiteral("no such visit"));
        return answerLine(op, {{QStringLiteral("visit"), v->toJson()}});
    }
    if (op == QLatin1String("visit")) {
        // A missing colour becomes 蓝色 here. A blank one is given the same default by `reportAt`.
        const int id = report(o.value(QStringLiteral("gate")).toString(), o.value(QStringLiteral("plate")).toString(),
                              o.value(QStringLiteral("colour")).toString(QStringLiteral("蓝色")), &error);
        if (id == 0)
            return refusal(op, error);
        return answerLine(op, {{QStringLiteral("id"), id}});
    }
    if (op == QLatin1String("visits")) {
        // Without "since" the request lists every visit still kept.
        const int since = o.value(QStringLiteral("since")).toInt(0);
        QJsonArray list;
        for (const GateVisitRecord &v : m_visits)
            if (v.id > since)
                list.append(v.toJson());
        return answerLine(op, {{QStringLiteral("visits"), list}});
    }
    if (op == QLatin1String("demo")) {
        const QJsonValue on = o.value(QStringLiteral("on"));
        if (!on.isBool())
            return refusal(op, QStringLiteral("\"on\" must be true or false"));
        setDemo(on.toBool());
        return answerLine(op, {{QStringLiteral("demo"), m_demo}});
    }
    if (op == QLatin1String("timing")) {
        // Members not given keep their current values. A refusal leaves `m_timing` untouched.
        const auto t = GateTiming::fromJson(o, m_timing, &error);
        if (!t)
            return refusal(op, error);
        m_timing = *t;
        return answerLine(op, {{QStringLiteral("timing"), t->toJson()}});
    }
    if (op == QLatin1String("status")) {
        QJsonArray cameras;
        for (const GateCamera &c : m_gateCameras)
            cameras.append(QJsonObject{{QStringLiteral("gate"), c.gate},
                                       {QStringLiteral("address"), c.address},
                                       {QStringLiteral("useCode"), c.useCode},
                                       {QStringLiteral("links"), m_cameras ? m_cameras->links(c.address) : 0}});
        return answerLine(op, {{QStringLiteral("demo"), m_demo},
                               {QStringLiteral("timing"), m_timing.toJson()},
                               {QStringLiteral("cameras"), cameras},
                               {QStringLiteral("settings"), QJsonArray::fromStringList(stationSettings())}});
    }
    // A request with no "op" ends here too, with an empty op in both the answer and the error.
    return refusal(op, QStringLiteral("unknown op: ") + op);
}

} // namespace sim
