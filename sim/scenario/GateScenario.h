#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace sim {

class BackOfficeSim;
class CameraSimulator;

// The plate camera of one gate of a gate-post Station, and the use code the
// Station must give it: 2 an entrance camera, 3 an exit camera.
struct GateCamera {
    QString gate;       // "A" or "B"
    QString address;    // the camera's address
    QString ipKey;      // the Station setting holding the address, "aLeftIP"
    QString useKey;     // the Station setting holding the use code, "aLeftEnabled"
    int useCode = 2;
};

// Gate A: its entrance camera 127.0.0.21 (aLeftIP, use code 2); gate B: its
// exit camera 127.0.0.22 (bLeftIP, use code 3).
QList<GateCamera> DefaultGateCameras();

// What a visit came to, as the back office and the camera saw it.
enum class GateOutcome {
    Pending,  // still watched
    Entered,  // a new entry record of the plate
    Left,     // the plate's entry record closed (or an exit record written)
    Passed,   // the barrier opened without a record
    Refused,  // nothing within the watch time
};
QString GateOutcomeName(GateOutcome outcome);

// One vehicle of the demo round at one gate.
struct GateVisitPlan {
    QString plate;
    QString colour;
    QString gate;                 // "A" or "B"
    GateOutcome expected;         // what the demo back office lets the Station make of it
    const char *why;
};

// The demo round, played again and again: a truck on a waybill, a car of the
// whitelist, an unknown car, a visitor and a booked truck come in at gate A;
// then those let in leave at gate B.
const QList<GateVisitPlan> &GateDemoRound();

struct GateTiming {
    int tickMs = 200;        // how often the visits are watched
    int gapMs = 8000;        // between two plates of the round
    int watchMs = 20000;     // a visit without record or barrier by then was refused
    int roundGapMs = 15000;  // after the last plate of a round

    static std::optional<GateTiming> fromJson(const QJsonObject &o, const GateTiming &base, QString *error);
    QJsonObject toJson() const;
};

// One plate reported at a gate and what became of it.
struct GateVisitRecord {
    int id = 0;
    QString plate;
    QString colour;
    QString gate;
    QString cameraAddress;
    int useCode = 0;
    bool demo = false;
    std::optional<GateOutcome> expected; // demo visits only
    QDateTime reportedAt;
    qint64 reportedMs = 0;       // on the scenario's clock
    int delivered = 0;           // Station links the plate reached
    bool barrierOpened = false;  // a gate command at the visit's camera
    qint64 barrierAfterMs = -1;  // since the report
    GateOutcome outcome = GateOutcome::Pending;
    qint64 decidedAfterMs = -1;  // since the report
    qint64 accessId = 0;         // the back office's access record
    QString accessFlag;          // its "accessFlag" when decided
    QStringList events;          // the camera's commands during the visit

    QJsonObject toJson() const;
};

// The gate-post scenario of station-sim: vehicles come to the gate cameras
// of a Station that runs as a gate post (setting gateMode "1"), and each
// visit is followed through the camera's commands and the back office's
// access log. Lives on the thread of the back office it is given (the
// back-office function runs its argument there); the control socket and the
// timer run on the thread that calls start().
//
// Control: UTF-8 JSON, one object per line, on TCP (default port 7141);
// answers {"op":OP,"ok":true,...} or {"op":OP,"ok":false,"error":E}.
//   {"op":"visit","gate":"A|B","plate":P,"colour":C} -> {"id":N}  a plate at that gate's camera now
//   {"op":"visits","since":N}        -> {"visits":[visit...]}        visits with id > N
//   {"op":"visit","id":N}            -> {"visit":visit}
//   {"op":"demo","on":true|false}    -> {"demo":B}
//   {"op":"timing", timing members}  -> {"timing":{...}}
//   {"op":"status"}                  -> {"demo","timing","cameras":[...],"settings":[...]}
// A visit: {"id","plate","colour","gate","cameraAddress","useCode","demo","expected","reportedAt",
//   "delivered","barrierOpened","barrierAfterMs","outcome","decidedAfterMs","accessId","accessFlag","events"}.
class GateScenario {
public:
    static constexpr quint16 kDefaultPort = 7141;
    static constexpr int kKeptVisits = 1000;
    // Runs its argument with the back office, on the back office's thread.
    using BackOffice = std::function<void(const std::function<void(BackOfficeSim &)> &)>;

    GateScenario(CameraSimulator *cameras, BackOffice backOffice, QList<GateCamera> gateCameras = DefaultGateCameras(),
                 GateTiming timing = {});
    ~GateScenario();
    GateScenario(const GateScenario &) = delete;
    GateScenario &operator=(const GateScenario &) = delete;

    // The station `deviceId` becomes a gate post (when given) and the demo
    // vehicles get what they need today. False when the station is unknown.
    bool prepare(const QString &deviceId);
    // The lines a gate-post Station's settings need for these cameras
    // ("gateMode=1", "aLeftIP=...", ...), section [FrmMain_publicWeight].
    QStringList stationSettings() const;

    // Listens for control (port 0 picks a free one) and starts the timer.
    bool start(const QString &address, quint16 port = kDefaultPort);
    void stop();
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

    // A plate at a gate's camera now; the visit's id, or 0 with `error`.
    int report(const QString &gate, const QString &plate, const QString &colour = QStringLiteral("蓝色"),
               QString *error = nullptr);
    void setDemo(bool on);
    bool demo() const { return m_demo; }
    void setTiming(const GateTiming &timing) { m_timing = timing; }
    GateTiming timing() const { return m_timing; }
    QList<GateVisitRecord> visits() const { return m_visits; }
    std::optional<GateVisitRecord> visit(int id) const;

    // Moves the demo on and watches the open visits up to `nowMs` on the
    // scenario's clock (the timer passes the time since construction).
    void tick(qint64 nowMs);
    qint64 nowMs() const { return m_clock.elapsed(); }
    QByteArray handleLine(const QByteArray &line);

private:
    struct AccessState {
        qint64 newestId = 0;   // newest access record of the plate
        qint64 openId = 0;     // its open entry record, 0 none
        qint64 lastLookMs = -1;
    };
    AccessState accessOf(const QString &plate) const;
    const GateCamera *cameraOf(const QString &gate) const;
    int reportAt(const QString &gate, const QString &plate, const QString &colour, qint64 now,
                 std::optional<GateOutcome> expected, QString *error);
    void watchCommands(qint64 now);
    void decide(GateVisitRecord &visit, qint64 now);
    void dealDemo(qint64 now);
    GateVisitRecord *record(int id);

    CameraSimulator *m_cameras;
    BackOffice m_backOffice;
    QList<GateCamera> m_gateCameras;
    GateTiming m_timing;
    QList<GateVisitRecord> m_visits;
    QHash<int, AccessState> m_before; // open visits: the plate's access log at the report
    int m_nextId = 1;
    bool m_demo = false;
    int m_demoNext = 0;
    qint64 m_demoDue = 0;
    quint64 m_commandsSeen = 0;
    QElapsedTimer m_clock;

    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QTimer> m_timer;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace sim
