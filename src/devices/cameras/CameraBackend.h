#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <mutex>
#include <vector>

namespace st {

// The four camera families the station drives, each through its maker's
// library. A camera's type code selects its family.
enum class CameraFamily { None = 0, Ice = 1, VisionZenith = 2, Dahua = 3, HikVision = 4 };

// 1 华夏智信; 11, 12 VisionZenith; 21-23 Dahua; 31-33 HikVision; None otherwise.
CameraFamily FamilyOfType(int typeCode);
// The family's name as the logs write it ("华夏智信", "臻识科技", "大华股份", "海康威视").
QString FamilyName(CameraFamily family);

// Every picture buffer of a camera holds at most this many bytes.
constexpr qsizetype kMaxPictureBytes = 1024 * 1024;

// Start-up parameters of the Dahua and HikVision libraries.
struct CameraLibraryOptions {
    int connectionBufferBytes = 3145728; // Dahua network parameters
    int connectionInfoTimeMs = 3000;
    int networkType = 0;
    int playbackBuffer = 7;
    int pictureBufferBytes = 7340032;
    int connectTimeMs = 2000; // HikVision connect time and attempts
    int connectAttempts = 1;
    int reconnectIntervalMs = 10000; // HikVision reconnect
    int reconnectEnabled = -1;
};

struct CameraLoginRequest {
    CameraFamily family = CameraFamily::None;
    QString address;
    quint16 port = 0;
    QString user;
    QString password;
    quintptr videoWindow = 0; // 华夏智信: a window opens the preview login
    int streamMode = 1;       // 华夏智信 preview: 1 main stream, 0 sub stream
    bool plateEvents = false; // 华夏智信 preview: register the plate callback
    quintptr userValue = 0;   // handed back with the events of this login
};

// What a login answers besides the handle.
struct CameraLoginReply {
    int errorCode = 0;         // the library's last error on failure
    int remainingAttempts = 0; // with error code 1 (wrong password)
    int channelCount = 0;
    int firstChannel = 0; // HikVision: first channel number of the device
    int loginLimit = 0;   // the device's login time limit
};

// Result of one library call after the family's own success rule
// (0, 1, nonzero or non-negative, as that library defines it).
struct CameraResult {
    bool ok = false;
    qint64 value = 0; // handle, play handle or subscription where the call makes one
    int error = 0;    // the library's error code on failure
    static CameraResult Ok(qint64 v = 0) { return {true, v, 0}; }
    static CameraResult Fail(int e = 0) { return {false, 0, e}; }
};

// A snapshot on the device (remote) or from the running preview (local).
struct CameraSnapshotRequest {
    bool remote = true;
    qint64 handle = 0;     // login handle
    qint64 playHandle = 0; // preview handle for local snapshots
    int channel = 0;
    int kind = 0;    // 0-3 as the caller asked
    int mode = 0;    // Dahua snapshot mode, HikVision capture mode
    int size = 0;    // HikVision picture size code
    int quality = 0; // VisionZenith quality, HikVision quality code
    QString path;    // full path of the file the library writes; empty: bytes wanted
};

// Dahua and HikVision device control (barrier, screen text, voice, user status).
struct CameraControlRequest {
    int channel = 0;
    QString plate;       // Dahua barrier: the current plate (64 bytes on the wire)
    int gateCommand = 0; // HikVision barrier: 1 open
    struct Line {
        int line = 0;
        QString text;
        int settings[4] = {0, 0, 0, 0};
    };
    QList<Line> lines;         // Dahua screen lines
    int mode = 0;              // Dahua screen request: 4 text, 0 voice
    QList<QString> voiceParts; // Dahua voice slots
};

// A recognition in the sending family's raw form. Which members are filled
// depends on the family:
//  - 华夏智信: address, plate, colour (texts), scene, closeUp, extra; kind 0.
//  - VisionZenith: plate (16 bytes) and colour (8 bytes) texts, closeUp and scene
//    as JPEG bytes; kind is the result type (0 real-time, not yet stable).
//  - Dahua: kind is the event type (23 junction, 24 gate, 280 manual snapshot);
//    objectType/objectText/rgba for an object of type "Plate", plate/colour
//    the traffic-car texts (English colour words); all pictures live in
//    `buffer` at the offsets and lengths given.
//  - HikVision: kind is the alarm command (10240 plate, 12368 ITS plate); plate
//    from the licence field, colourCode; 10240 closeUp and scene bytes, 12368
//    a list of typed pictures (0 plate, 1 and 2 scene).
// `handle` names the sender: 华夏智信 device handle, VisionZenith login
// handle, Dahua subscription handle, HikVision user identifier of the alarmer.
struct CameraPlateEvent {
    CameraFamily family = CameraFamily::None;
    qint64 handle = 0;
    quintptr userValue = 0;
    int kind = 0;
    QByteArray address;
    QByteArray plate;  // text bytes in the device's code page (GBK)
    QByteArray colour; // text bytes (华夏智信, VisionZenith, Dahua traffic car)
    QByteArray objectType;
    QByteArray objectText;
    quint32 rgba = 0;
    bool hasRgba = false;
    int colourCode = -1;
    QByteArray closeUp;
    QByteArray scene;
    QByteArray extra;
    QByteArray buffer;
    qint64 sceneOffset = 0, sceneLength = 0;
    qint64 closeUpOffset = 0, closeUpLength = 0;
    struct Picture {
        int type = 0;
        QByteArray bytes;
    };
    QList<Picture> pictures;
};

// Dahua connection callbacks; `handle` is the login identifier.
struct CameraConnectionEvent {
    enum Kind { Disconnected, Reconnected, SubConnection };
    CameraFamily family = CameraFamily::None;
    Kind kind = Disconnected;
    qint64 handle = 0;
};

// A Dahua remote snapshot that completes later; `handle` is the login identifier.
struct CameraSnapshotEvent {
    CameraFamily family = CameraFamily::None;
    qint64 handle = 0;
    QByteArray bytes;
};

// Receives the events of a backend. Called on the backend's own threads.
class CameraEventListener {
public:
    virtual ~CameraEventListener() = default;
    virtual void onPlateEvent(const CameraPlateEvent &event) = 0;
    virtual void onConnectionEvent(const CameraConnectionEvent &event) = 0;
    virtual void onSnapshotEvent(const CameraSnapshotEvent &event) = 0;
};

// The primitives of the camera libraries, without any maker's types. Every
// call may throw std::exception for a library fault; the camera glue catches it.
// Handles follow the family: HikVision uses -1 for "none", the others 0.
class CameraBackend {
public:
    virtual ~CameraBackend() = default;

    // Library start and end, once per family.
    virtual bool startLibrary(CameraFamily family, const CameraLibraryOptions &options) = 0;
    virtual void stopLibrary(CameraFamily family) = 0;
    // False when the family's library is missing: its operations must not be called.
    virtual bool libraryReady(CameraFamily family) const = 0;

    // The handle (0, or -1 for HikVision, on failure); `reply` carries the rest.
    virtual qint64 login(const CameraLoginRequest &request, CameraLoginReply &reply) = 0;
    virtual CameraResult logout(CameraFamily family, qint64 handle) = 0;
    // value = play handle.
    virtual CameraResult startPreview(CameraFamily family, qint64 handle, int channel, quintptr window,
                                      int streamType) = 0;
    virtual CameraResult stopPreview(CameraFamily family, qint64 playHandle) = 0;
    // HikVision: the alarm message callback (registered without a device).
    virtual CameraResult setAlarmCallback(CameraFamily family, quintptr userValue) = 0;
    // value = subscription handle (VisionZenith: the login handle).
    virtual CameraResult subscribe(CameraFamily family, qint64 handle, int channel, int eventType,
                                   quintptr userValue) = 0;
    virtual CameraResult unsubscribe(CameraFamily family, qint64 handle, qint64 subscription) = 0;
    // Into `bytes` (at most kMaxPictureBytes) when request.path is empty, else into the file.
    virtual CameraResult snapshot(CameraFamily family, const CameraSnapshotRequest &request, QByteArray *bytes) = 0;
    virtual CameraResult openGate(CameraFamily family, qint64 handle) = 0;
    virtual CameraResult setIoOutput(CameraFamily family, qint64 handle, int output, int value) = 0;
    virtual CameraResult controlDevice(CameraFamily family, qint64 handle, int code,
                                       const CameraControlRequest &request) = 0;
    virtual CameraResult sendSerial(CameraFamily family, qint64 handle, const QByteArray &bytes) = 0;
    virtual CameraResult playVoice(CameraFamily family, qint64 handle, const QString &text) = 0;
    virtual CameraResult trigger(CameraFamily family, qint64 handle, int channel) = 0;
    virtual CameraResult getClock(CameraFamily family, qint64 handle, int channel, QDateTime &time) = 0;
    virtual CameraResult setClock(CameraFamily family, qint64 handle, int channel, const QDateTime &time) = 0;
    virtual CameraResult queryStatus(CameraFamily family, qint64 handle) = 0;

    // Listeners are called on the backend's threads. removeListener waits
    // until a delivery to that listener in progress has ended, so a listener
    // may be destroyed right after.
    void addListener(CameraEventListener *listener);
    void removeListener(CameraEventListener *listener);

protected:
    void deliverPlate(const CameraPlateEvent &event);
    void deliverConnection(const CameraConnectionEvent &event);
    void deliverSnapshot(const CameraSnapshotEvent &event);

private:
    std::mutex m_listenersMutex;
    std::vector<CameraEventListener *> m_listeners;
};

} // namespace st
