#pragma once

#include "devices/cameras/CameraBackend.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace st {

// The four camera families without their libraries: logins are accepted or
// refused per family with the families' error codes, plate events are raised
// on each login's own thread in the family's raw form, snapshots write small
// JPEG pictures, and every command a camera would receive is recorded.
// Every public member may be called from any thread.
//
// With STATION_CAMERA_SIM=host:port in the environment (or setRemotePeer), every
// login also opens a TCP link to a station-sim camera peer, which decides the
// login and pushes plate events for the camera's address. The link speaks
// UTF-8 JSON, one object per line:
//   station -> peer  {"op":"login","family":"ice|vz|dahua|hik","address":A,"user":"admin","passwordMd5":M}
//   peer -> station  {"op":"login","ok":true,"channels":N}
//                    {"op":"login","ok":false,"error":E,"remaining":R}
//   peer -> station  {"op":"plate","plate":P,"colour":C,"closeUp":B64,"scene":B64}   colour as Chinese text
//   peer -> station  {"op":"connection","state":"lost|back"}                           Dahua connection callbacks
//   station -> peer  {"op":"command","what":"gate|serial|text|voice|clock|trigger","text":T,"hex":H}
// The password never travels: the peer compares MD5 digests.
class SimulatedCameraBackend : public CameraBackend {
public:
    enum class Op {
        Login, Logout, StartPreview, StopPreview, AlarmCallback, Subscribe, Unsubscribe, Snapshot, OpenGate,
        SetIoOutput, Control, Serial, Voice, Trigger, GetClock, SetClock, Status
    };

    // One simulated device, by address.
    struct Device {
        bool reachable = true;
        QString password;          // empty: any password is right
        int remainingAttempts = 5; // counts down with every wrong password
        int channelCount = 1;
        int firstChannel = 0;
        int loginLimit = 0;
        qint64 clockOffsetSecs = 0; // device clock = st::clock() + offset
        bool online = true;
        bool triggerSupported = true; // HikVision: error 23 otherwise
    };

    // What a camera received.
    struct Record {
        Op op = Op::Login;
        CameraFamily family = CameraFamily::None;
        QString address;
        int code = 0; // control code, IO output, channel...
        QByteArray bytes;
        QString text;
        QStringList parts; // Dahua screen lines ("line:text") or voice parts
        QDateTime time;
        int mode = 0;
        bool ok = false;
    };

    // A recognition in neutral terms, turned into the family's raw form.
    struct Plate {
        QString plate;
        QString colour; // Chinese colour text
        QByteArray closeUp;
        QByteArray scene;
        int kind = -1; // -1: the family's plate event (VisionZenith 1, Dahua 23, HikVision 10240)
    };

    SimulatedCameraBackend();
    ~SimulatedCameraBackend() override;

    // Scripting.
    void setLibraryMissing(CameraFamily family, bool missing);
    void setDevice(const QString &address, const Device &device);
    Device device(const QString &address) const;
    // The next `count` calls of `op` fail with `errorCode` (login: that code).
    void failNext(Op op, int count = 1, int errorCode = 0);
    // The next `count` calls of `op` throw std::runtime_error.
    void throwNext(Op op, int count = 1);
    // "host:port" of a camera peer; empty turns the link off. Read from
    // STATION_CAMERA_SIM at construction. Only a loopback peer is taken:
    // camera passwords' digests and plates travel on this link in the clear.
    // False (and the link off) for any other.
    bool setRemotePeer(const QString &hostPort);
    // "127.x.y.z:port", "localhost:port" or "[::1]:port".
    static bool IsLoopbackPeer(const QString &hostPort);

    // Raising events, each on the session's own thread. False when no logged-in
    // session at the address listens for plates (华夏智信 without the preview
    // callback, others without a subscription).
    bool raisePlate(const QString &address, const Plate &plate);
    // A raw event: family and handle are filled in from the session.
    bool raiseRawPlate(const QString &address, CameraPlateEvent event);
    bool raiseConnection(const QString &address, CameraConnectionEvent::Kind kind);
    // Waits until every queued event has been delivered.
    bool waitIdle(int timeoutMs = 5000);

    static constexpr qsizetype kKeptRecords = 2000;
    // The most recent kKeptRecords operations.
    QList<Record> records() const;
    QList<Record> records(Op op) const;
    void clearRecords();
    int sessionCount() const;
    // Library start parameters as last given.
    CameraLibraryOptions libraryOptions() const;
    bool libraryStarted(CameraFamily family) const;

    // A small JPEG picture (about 1-3 KiB) whose look depends on `seed`.
    static QByteArray SamplePicture(int width, int height, quint32 seed);
    static CameraPlateEvent RawEvent(CameraFamily family, const Plate &plate);

    // One line the camera peer pushed. Anything that is not a plate or a
    // connection change is ignored.
    struct PeerMessage {
        enum Kind { Ignored, PlateEvent, Connection };
        Kind kind = Ignored;
        Plate plate;       // PlateEvent
        bool back = false; // Connection: true "back", false "lost"
    };
    static PeerMessage ParsePeerLine(const QByteArray &line);
    // The peer's answer to a login; anything but an object with "ok":true refuses it.
    struct PeerLoginAnswer {
        bool ok = false;
        int error = 3; // connection failed
        int remaining = 0;
        int channels = 1;
    };
    static PeerLoginAnswer ParsePeerLoginAnswer(const QByteArray &line);

    // CameraBackend
    bool startLibrary(CameraFamily family, const CameraLibraryOptions &options) override;
    void stopLibrary(CameraFamily family) override;
    bool libraryReady(CameraFamily family) const override;
    qint64 login(const CameraLoginRequest &request, CameraLoginReply &reply) override;
    CameraResult logout(CameraFamily family, qint64 handle) override;
    CameraResult startPreview(CameraFamily family, qint64 handle, int channel, quintptr window, int streamType) override;
    CameraResult stopPreview(CameraFamily family, qint64 playHandle) override;
    CameraResult setAlarmCallback(CameraFamily family, quintptr userValue) override;
    CameraResult subscribe(CameraFamily family, qint64 handle, int channel, int eventType, quintptr userValue) override;
    CameraResult unsubscribe(CameraFamily family, qint64 handle, qint64 subscription) override;
    CameraResult snapshot(CameraFamily family, const CameraSnapshotRequest &request, QByteArray *bytes) override;
    CameraResult openGate(CameraFamily family, qint64 handle) override;
    CameraResult setIoOutput(CameraFamily family, qint64 handle, int output, int value) override;
    CameraResult controlDevice(CameraFamily family, qint64 handle, int code,
                               const CameraControlRequest &request) override;
    CameraResult sendSerial(CameraFamily family, qint64 handle, const QByteArray &bytes) override;
    CameraResult playVoice(CameraFamily family, qint64 handle, const QString &text) override;
    CameraResult trigger(CameraFamily family, qint64 handle, int channel) override;
    CameraResult getClock(CameraFamily family, qint64 handle, int channel, QDateTime &time) override;
    CameraResult setClock(CameraFamily family, qint64 handle, int channel, const QDateTime &time) override;
    CameraResult queryStatus(CameraFamily family, qint64 handle) override;

private:
    class Session;
    struct Fault {
        int failCount = 0;
        int errorCode = 0;
        int throwCount = 0;
    };
    // Applies a scripted fault: throws, or returns true with the error code when the call must fail.
    bool fault(Op op, int *errorCode);
    std::shared_ptr<Session> session(CameraFamily family, qint64 handle) const;
    std::shared_ptr<Session> listeningSession(const QString &address) const;
    void record(Record r);
    CameraResult recorded(Op op, CameraFamily family, qint64 handle, Record r);
    // A command to a logged-in camera: recorded, and passed on to the peer when it went through.
    CameraResult command(Op op, CameraFamily family, qint64 handle, Record r, const QString &peerWhat);
    void deliverFromLink(Session &s, const QByteArray &line);
    void tellPeer(const std::shared_ptr<Session> &s, const QString &what, const Record &r);

    mutable std::mutex m_mutex;
    QHash<QString, Device> m_devices;
    std::map<int, bool> m_missing;  // by family
    std::map<int, bool> m_started;  // by family
    std::map<int, Fault> m_faults;  // by op
    std::map<int, qint64> m_nextHandle; // by family
    qint64 m_nextSubscription = 1000;
    qint64 m_nextPlay = 5000;
    std::vector<std::shared_ptr<Session>> m_sessions;
    QList<Record> m_records;
    CameraLibraryOptions m_options;
    QString m_remotePeer;
};

} // namespace st
