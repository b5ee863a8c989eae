#pragma once

#include "ScenarioFault.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sim {

class CameraSimulator;
class FaultScript;
class PlcSimulator;
class RequestLog;
class ScannerSimulator;
class WeightServiceSim;

// One weighbridge as the trucks see it: its plate cameras, curtains and weight source.
struct ScenarioLane {
    QString name;         // "A"
    QString leftCamera;   // plate camera address at the left end
    QString rightCamera;
    QString leftCurtain;  // PLC input of the left curtain, "X0"
    QString rightCurtain;
    QString weightSource; // weight service source, "comm"
};

// Lane A: cameras 127.0.0.21 / .31, curtains X0 / X1, source "comm";
// Lane B: 127.0.0.22 / .32, X2 / X3, "comm2".
QList<ScenarioLane> DefaultScenarioLanes();

// How long each phase of a truck takes, in milliseconds.
struct ScenarioTiming {
    int tickMs = 100;           // how often the trucks move
    int arriveMs = 2500;        // plate read -> drives on (the Station admits meanwhile)
    int driveOnMs = 4000;       // rising, unsteady weight; the entry curtain broken most of it
    int standTimeoutMs = 60000; // standing still without a barrier -> drives off anyway
    int leaveDelayMs = 1500;    // barrier open -> drives off
    int driveOffMs = 3000;      // the far curtain broken, the weight falling to 0
    int gapMs = 4000;           // the lane stays empty before the next truck
    int jitterKg = 60;          // swing of an unsteady reading

    static std::optional<ScenarioTiming> fromJson(const QJsonObject &o, const ScenarioTiming &base, QString *error);
    QJsonObject toJson() const;
};

// A truck to send through a lane.
struct TruckOrder {
    QString plate;
    QString lane = QStringLiteral("A");
    qint64 grossKg = 0;
    QString camera = QStringLiteral("auto"); // "left", "right", or "auto": a camera the Station logged in to, else left
    QString colour = QStringLiteral("蓝色");
    std::optional<ScenarioFaultChoice> fault;  // none given: the next pending fault, if any
    bool demo = false;
    QString waybill; // scanned at Lane A's network scanner while the truck stands
    QString voucher; // card number (digits, up to 4294967295) held to Lane A's card reader while it stands
};

enum class TruckPhase { Queued, Arriving, DrivingOn, Standing, DrivingOff, Gone };
QString TruckPhaseName(TruckPhase phase);

// What became of one truck.
struct TruckRecord {
    struct Mark {
        TruckPhase phase;
        QDateTime at;
        qint64 ms = 0; // since the plate was read
    };
    int id = 0;
    TruckOrder order;
    ScenarioFaultChoice fault;       // the fault it played
    QString camera;                // "left" or "right": the end it came in by
    QString cameraAddress;         // entry camera
    QString farCameraAddress;      // the barrier it waits for
    TruckPhase phase = TruckPhase::Queued;
    QList<Mark> marks;
    int plateDelivered = -1;       // Station links the plate reached; -1 before arrival
    bool barrierOpened = false;    // a gate command at the far camera
    qint64 barrierAfterMs = -1;    // since the truck stood still (0 when it opened earlier)
    bool timedOut = false;         // drove off without a barrier
    std::optional<bool> weighed;   // a weighing commit for the plate reached the back office
    bool leftUnweighed = false;    // left without a commit (without a barrier when the back office is unknown)
    int scans = 0;                 // waybill scans sent
    qint64 lastScanAt = -1;
    int cards = 0;                 // voucher card readings sent
    qint64 lastCardAt = -1;
    QStringList events;            // gate commands of the lane's cameras, faults

    QJsonObject toJson() const;
};

// The truck scenario peer of station-sim: drives whole trucks through the
// lanes with the other peers in-process, and takes orders over a local
// control socket. A truck: its plate is read by the entry camera; it drives
// on (weight rising, unsteady; the entry curtain breaks and clears); it stands
// still (steady weight) until the far barrier opens or the stand time-out;
// it drives off over the far curtain (weight falls to 0); the lane rests
// `gapMs` and takes the next truck. Any peer may be absent (null). Runs on a
// thread of its own; every public member may be called from any thread.
//
// Control: UTF-8 JSON, one object per line, on TCP (default port 7140); each
// request gets one answer line {"op":OP,"ok":true,...} or {"op":OP,"ok":false,"error":E}.
//   {"op":"push","lane":"A","plate":P,"grossKg":N,"camera":"left|right|auto","colour":C,"fault":F,"waybill":W,
//    "voucher":V}
//        -> {"id":N}                          queues a truck on the lane; W is scanned at Lane A's
//                                             network scanner while it stands, every 3 s until the barrier opens;
//                                             V (a card number, digits) is read at Lane A's serial card reader
//                                             the same way
//   {"op":"fault","fault":F,"trucks":N}  -> {"pending":N}   F for the next N trucks (default 1); "none" N clears
//   {"op":"faults"}                      -> {"faults":[{"name","description"}...]}
//   {"op":"trucks","since":ID}           -> {"trucks":[truck...]}   trucks with id > ID (default all kept)
//   {"op":"truck","id":N}                -> {"truck":truck}
//   {"op":"demo","on":true|false}        -> {"demo":B}    the continuous demo round
//   {"op":"timing", timing members...}   -> {"timing":{...}}   changes and shows the phase times
//   {"op":"status"}                      -> {"demo":B,"lanes":[{"name","phase","truck","queued"}],"pendingFault","timing"}
// F is a fault name ("weightSilent") or {"name":..., "path":..., "status":..., "delayMs":...} (see ScenarioFault.h).
// A truck: {"id","plate","colour","lane","camera","cameraAddress","farCameraAddress","grossKg","demo",
//   "fault":{...},"phase","phases":[{"phase","at","ms"}],"plateDelivered","barrierOpened","barrierAfterMs",
//   "timedOut","weighed" (true|false|null),"leftUnweighed","waybill","scans","voucher","cards","events":[...]}
class TruckScenarioPeer {
public:
    static constexpr quint16 kDefaultPort = 7140;
    static constexpr int kKeptTrucks = 1000;

    struct Peers {
        WeightServiceSim *weight = nullptr;
        CameraSimulator *cameras = nullptr;
        PlcSimulator *plc = nullptr;
        FaultScript *backOfficeFaults = nullptr;
        RequestLog *backOfficeRequests = nullptr;
        ScannerSimulator *scanner = nullptr; // Lane A's network scanner
        // Lane A's card reader: sends one reading of the card; false when it could not.
        std::function<bool(quint32 card)> cardReaderA;
    };

    explicit TruckScenarioPeer(Peers peers, QList<ScenarioLane> lanes = DefaultScenarioLanes(),
                               ScenarioTiming timing = {});
    ~TruckScenarioPeer();
    TruckScenarioPeer(const TruckScenarioPeer &) = delete;
    TruckScenarioPeer &operator=(const TruckScenarioPeer &) = delete;

    // Listens for control on address:port (0 picks a free one) and starts the trucks moving.
    bool start(const QString &address, quint16 port = kDefaultPort);
    void stop();
    QString address() const { return m_address; }
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

    // Queues a truck; its id, or 0 with `error`.
    int push(const TruckOrder &order, QString *error = nullptr);
    // The next `trucks` trucks that bring no fault of their own play this one.
    void setPendingFault(const ScenarioFaultChoice &fault, int trucks);
    void setDemo(bool on);
    bool demo() const;
    void setTiming(const ScenarioTiming &timing);
    ScenarioTiming timing() const;
    QList<TruckRecord> trucks() const;
    std::optional<TruckRecord> truck(int id) const;

    // One control request and its answer line (the socket's handler).
    QByteArray handleLine(const QByteArray &line);
    // Moves every lane on to now; the worker's timer calls it.
    void tick();

private:
    class Worker;
    struct Lane {
        ScenarioLane config;
        QList<int> queue;     // truck ids waiting
        int current = 0;      // truck on the lane; 0 none
        qint64 phaseStart = 0;
        qint64 arrivedAt = 0;
        qint64 standingSince = 0;
        qint64 barrierAt = -1;
        qint64 freeAt = 0;    // no truck before this
        qint64 lastWeightKg = -1;
        quint64 commandsSeen = 0;
        qint64 requestSeq = 0;
    };

    qint64 nowMs() const;
    TruckRecord *record(int id);
    void enterPhase(Lane &lane, TruckRecord &truck, TruckPhase phase, qint64 now);
    void startTruck(Lane &lane, TruckRecord &truck, qint64 now);
    void moveTruck(Lane &lane, TruckRecord &truck, qint64 now);
    void finishTruck(Lane &lane, TruckRecord &truck, qint64 now);
    void watchGates(Lane &lane, TruckRecord &truck, qint64 now);
    void dealDemo(qint64 now);
    void applyFault(const TruckRecord &truck, bool on);
    void setWeight(Lane &lane, qint64 kg, bool stable);
    void setCurtain(const QString &input, bool broken);
    bool committed(const TruckRecord &truck, qint64 sinceSeq) const;
    int pushLocked(const TruckOrder &order, QString *error);
    QJsonObject statusLocked() const;

    Peers m_peers;
    mutable std::mutex m_mutex;
    QList<Lane> m_lanes;
    ScenarioTiming m_timing;
    QList<TruckRecord> m_trucks;
    int m_nextId = 1;
    std::optional<ScenarioFaultChoice> m_pendingFault;
    int m_pendingCount = 0;
    bool m_demo = false;
    int m_demoNext = 0;
    QHash<QString, int> m_faultUsers; // shared fault -> trucks playing it
    QElapsedTimer m_clock;

    std::unique_ptr<Worker> m_worker;
    QString m_address;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace sim
