/*
 * Drives camera families through plug-in libraries loaded at run time. startLibrary loads one file
 * per family from a single absolute folder, checks its entry table and starts it with the library
 * options. Every later operation is packed into a StationCameraCall and sent through that table's
 * login or call function. plugin() gates them all, so a family that failed to load, was never
 * started or was stopped answers Fail (or the no-handle value for login) without running any of
 * its code. Events come back through onPluginEvent to dispatch, which copies each into Qt types
 * under size limits and passes it to deliverPlate, deliverConnection or deliverSnapshot.
 */
#include "devices/cameras/PluginCameraBackend.h"

#include "devices/cameras/CameraPlugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <cstring>

namespace st {

namespace {

// Text fields of an event are small; pictures are bounded by the buffers.
constexpr size_t kMaxTextBytes = 256;
// One event buffer holds scene and close-up bytes side by side at their offsets, so it is allowed
// eight times the single-picture limit.
constexpr size_t kMaxEventBuffer = 8 * size_t(kMaxPictureBytes);

// Copies `length` bytes into an owned QByteArray so the data outlives the plug-in's buffer. A null
// pointer, zero length or a length over `limit` gives an empty array, so an oversized field is
// dropped whole rather than cut.
QByteArray take(const uint8_t *data, size_t length, size_t limit)
{
    if (!data || length == 0 || length > limit)
        return {};
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(length));
}

// Text is cut instead of dropped: the length is clamped to 256 first, so a 300-byte plate field
// yields its first 256 bytes and take's limit never rejects it.
QByteArray text(const uint8_t *data, size_t length) { return take(data, qMin(length, kMaxTextBytes), kMaxTextBytes); }

// Writes year, month, day, hour, minute and second in that order, the same layout getClock reads
// back from reply.time.
void putTime(int32_t out[6], const QDateTime &t)
{
    const QDate d = t.date();
    const QTime h = t.time();
    const int32_t v[6] = {d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second()};
    std::memcpy(out, v, sizeof v);
}

} // namespace

// State of one loaded family. owner and family reach onPluginEvent through the context pointer
// given to api->start, and started is cleared before the library is unloaded.
struct PluginCameraBackend::Plugin {
    QLibrary library;
    const StationCameraPluginApi *api = nullptr;
    bool started = false;
    PluginCameraBackend *owner = nullptr;
    CameraFamily family = CameraFamily::None;
};

namespace {

// Plain function handed to the plug-in as its event callback. It runs on whatever thread the
// plug-in calls from, recovers the Plugin from `context` and ignores calls that lack an owner or
// an event.
void onPluginEvent(void *context, const StationCameraEvent *event)
{
    auto *p = static_cast<PluginCameraBackend::Plugin *>(context);
    if (p && p->owner && event)
        p->owner->dispatch(p->family, event);
}

} // namespace

PluginCameraBackend::PluginCameraBackend(const QString &folder)
    : m_folder(folder)
{
}

// Stops each of the four families in turn; stopLibrary ignores families that were never loaded.
PluginCameraBackend::~PluginCameraBackend()
{
    for (CameraFamily f : {CameraFamily::Ice, CameraFamily::VisionZenith, CameraFamily::Dahua, CameraFamily::HikVision})
        stopLibrary(f);
}

// Gives the file base name for each family. None has no plug-in, and its empty name makes
// pluginPath empty, so nothing is loaded for it.
QString PluginCameraBackend::PluginName(CameraFamily family)
{
    switch (family) {
    case CameraFamily::Ice:
        return QStringLiteral("station-camera-ice");
    case CameraFamily::VisionZenith:
        return QStringLiteral("station-camera-vz");
    case CameraFamily::Dahua:
        return QStringLiteral("station-camera-dahua");
    case CameraFamily::HikVision:
        return QStringLiteral("station-camera-hik");
    case CameraFamily::None:
        break;
    }
    return {};
}

QString PluginCameraBackend::ProgramPluginFolder()
{
    // applicationDirPath needs a QCoreApplication, so before one exists this answers empty and no
    // plug-in can be found.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

QString PluginCameraBackend::pluginPath(CameraFamily family) const
{
    // A relative folder is refused rather than resolved against the working directory. Example:
    // folder /opt/st/ with Dahua gives /opt/st/station-camera-dahua, to which QLibrary adds the
    // platform's prefix and suffix.
    const QString folder = m_folder.isEmpty() ? ProgramPluginFolder() : m_folder;
    const QString name = PluginName(family);
    // An absolute path: QLibrary then looks nowhere else.
    if (folder.isEmpty() || name.isEmpty() || !QDir::isAbsolutePath(folder))
        return {};
    return QDir::cleanPath(folder) + QLatin1Char('/') + name;
}

// Only slots 1 to 4 hold plug-ins. A slot counts only once its api is set and start has succeeded,
// so every caller below can use p->api without further checks.
PluginCameraBackend::Plugin *PluginCameraBackend::plugin(CameraFamily family) const
{
    const int i = int(family);
    if (i <= 0 || i > 4 || !m_plugins[i] || !m_plugins[i]->api || !m_plugins[i]->started)
        return nullptr;
    return m_plugins[i].get();
}

// Calling this again for a family that is already running returns true and keeps the options from
// its first start.
bool PluginCameraBackend::startLibrary(CameraFamily family, const CameraLibraryOptions &o)
{
    const int i = int(family);
    if (i <= 0 || i > 4)
        return false;
    if (plugin(family))
        return true;
    // owner and family are set before api->start, because the plug-in may call back through this
    // Plugin as soon as it starts, before it is stored in m_plugins.
    auto p = std::make_unique<Plugin>();
    p->owner = this;
    p->family = family;
    const QString path = pluginPath(family);
    if (path.isEmpty())
        return false;
    p->library.setFileName(path);
    if (!p->library.load())
        return false;
    // The plug-in must export the entry symbol, report the same ABI, supply a table at least as
    // large as this build expects and provide all four functions. Any miss unloads the file and
    // leaves the slot empty.
    auto entry = reinterpret_cast<StationCameraPluginEntry>(p->library.resolve(STATION_CAMERA_PLUGIN_ENTRY));
    const StationCameraPluginApi *api = entry ? entry() : nullptr;
    if (!api || api->abi != STATION_CAMERA_PLUGIN_ABI || api->size < sizeof(StationCameraPluginApi) || !api->start ||
        !api->stop || !api->login || !api->call) {
        p->library.unload();
        return false;
    }
    // Copies the options field by field into the C struct the plug-in reads, in the declaration
    // order of StationCameraOptions.
    const StationCameraOptions options{o.connectionBufferBytes, o.connectionInfoTimeMs, o.networkType,
                                       o.playbackBuffer,        o.pictureBufferBytes,   o.connectTimeMs,
                                       o.connectAttempts,       o.reconnectIntervalMs,  o.reconnectEnabled};
    p->api = api;
    // A start result of 0 means failure: the library is unloaded and the slot stays empty, so a
    // later startLibrary tries again from scratch.
    if (api->start(&options, &onPluginEvent, p.get()) == 0) {
        p->library.unload();
        return false;
    }
    p->started = true;
    m_plugins[i] = std::move(p);
    return true;
}

// stop runs before unload, because the plug-in's threads and callbacks live in the code that
// unload releases. The slot is then emptied so plugin() answers null.
void PluginCameraBackend::stopLibrary(CameraFamily family)
{
    const int i = int(family);
    if (i <= 0 || i > 4 || !m_plugins[i])
        return;
    if (m_plugins[i]->started && m_plugins[i]->api)
        m_plugins[i]->api->stop();
    m_plugins[i]->started = false;
    m_plugins[i]->library.unload();
    m_plugins[i].reset();
}

bool PluginCameraBackend::libraryReady(CameraFamily family) const { return plugin(family) != nullptr; }

qint64 PluginCameraBackend::login(const CameraLoginRequest &r, CameraLoginReply &reply)
{
    // Failure is signalled by the handle: -1 for CameraFamily::HikVision and 0 for every other
    // family. reply is left untouched when the plug-in is not running.
    const qint64 none = r.family == CameraFamily::HikVision ? -1 : 0;
    Plugin *p = plugin(r.family);
    if (!p)
        return none;
    // The UTF-8 arrays stay alive until login returns, since StationCameraLogin holds only raw
    // pointers into them.
    const QByteArray address = r.address.toUtf8(), user = r.user.toUtf8(), password = r.password.toUtf8();
    const StationCameraLogin in{address.constData(), r.port,           user.constData(),
                                password.constData(), r.videoWindow, r.streamMode,
                                r.plateEvents ? 1 : 0, r.userValue};
    // The reply starts zeroed, so fields the plug-in does not fill come back as 0.
    StationCameraLoginReply out{};
    const qint64 handle = p->api->login(&in, &out);
    reply.errorCode = out.error;
    reply.remainingAttempts = out.remaining;
    reply.channelCount = out.channels;
    reply.firstChannel = out.firstChannel;
    reply.loginLimit = out.loginLimit;
    return handle;
}

// Shared path of all operations. When the caller passes no reply, a zeroed local one is used, and
// a reply the plug-in leaves untouched reads as a failure with error 0; on success reply->value is
// returned.
CameraResult PluginCameraBackend::call(CameraFamily family, int op, const void *in, void *replyOut)
{
    Plugin *p = plugin(family);
    if (!p)
        return CameraResult::Fail();
    StationCameraReply local{};
    auto *reply = replyOut ? static_cast<StationCameraReply *>(replyOut) : &local;
    p->api->call(op, static_cast<const StationCameraCall *>(in), reply);
    return reply->ok ? CameraResult::Ok(reply->value) : CameraResult::Fail(reply->error);
}

CameraResult PluginCameraBackend::logout(CameraFamily family, qint64 handle)
{
    StationCameraCall c{};
    c.handle = handle;
    return call(family, STATION_CAMERA_LOGOUT, &c);
}

CameraResult PluginCameraBackend::startPreview(CameraFamily family, qint64 handle, int channel, quintptr window,
                                               int streamType)
{
    StationCameraCall c{};
    c.handle = handle;
    c.channel = channel;
    c.window = window;
    c.args[0] = streamType;
    return call(family, STATION_CAMERA_START_PREVIEW, &c);
}

CameraResult PluginCameraBackend::stopPreview(CameraFamily family, qint64 playHandle)
{
    StationCameraCall c{};
    c.handle = playHandle;
    return call(family, STATION_CAMERA_STOP_PREVIEW, &c);
}

CameraResult PluginCameraBackend::setAlarmCallback(CameraFamily family, quintptr userValue)
{
    StationCameraCall c{};
    c.userValue = userValue;
    return call(family, STATION_CAMERA_ALARM_CALLBACK, &c);
}

CameraResult PluginCameraBackend::subscribe(CameraFamily family, qint64 handle, int channel, int eventType,
                                            quintptr userValue)
{
    StationCameraCall c{};
    c.handle = handle;
    c.channel = channel;
    c.code = eventType;
    c.userValue = userValue;
    return call(family, STATION_CAMERA_SUBSCRIBE, &c);
}

CameraResult PluginCameraBackend::unsubscribe(CameraFamily family, qint64 handle, qint64 subscription)
{
    StationCameraCall c{};
    c.handle = handle;
    c.handle2 = subscription;
    return call(family, STATION_CAMERA_UNSUBSCRIBE, &c);
}

// With no path and a non-null `bytes`, the plug-in writes into a buffer of kMaxPictureBytes owned
// here. With a path, the plug-in saves the file itself and `bytes` comes back empty.
CameraResult PluginCameraBackend::snapshot(CameraFamily family, const CameraSnapshotRequest &r, QByteArray *bytes)
{
    if (!plugin(family))
        return CameraResult::Fail();
    const QByteArray path = r.path.toUtf8();
    StationCameraCall c{};
    c.handle = r.handle;
    c.handle2 = r.playHandle;
    c.channel = r.channel;
    c.args[0] = r.remote ? 1 : 0;
    c.args[1] = r.kind;
    c.args[2] = r.mode;
    c.args[3] = r.size;
    c.quality = r.quality;
    c.text = r.path.isEmpty() ? nullptr : path.constData();
    QByteArray buffer;
    StationCameraReply reply{};
    if (r.path.isEmpty() && bytes) {
        buffer.resize(kMaxPictureBytes);
        reply.buffer = reinterpret_cast<uint8_t *>(buffer.data());
        reply.capacity = size_t(buffer.size());
    }
    const CameraResult result = call(family, STATION_CAMERA_SNAPSHOT, &c, &reply);
    // The reported length is clamped to the capacity, so a plug-in claiming more bytes than the
    // buffer holds yields only the buffer's size. A failed call leaves `bytes` empty.
    if (bytes)
        *bytes = result.ok ? buffer.left(qsizetype(qMin(reply.length, reply.capacity))) : QByteArray();
    return result;
}

CameraResult PluginCameraBackend::openGate(CameraFamily family, qint64 handle)
{
    StationCameraCall c{};
    c.handle = handle;
    return call(family, STATION_CAMERA_OPEN_GATE, &c);
}

CameraResult PluginCameraBackend::setIoOutput(CameraFamily family, qint64 handle, int output, int value)
{
    StationCameraCall c{};
    c.handle = handle;
    c.code = output;
    c.args[0] = value;
    return call(family, STATION_CAMERA_SET_IO, &c);
}

CameraResult PluginCameraBackend::controlDevice(CameraFamily family, qint64 handle, int code,
                                                const CameraControlRequest &r)
{
    StationCameraCall c{};
    c.handle = handle;
    c.code = code;
    c.channel = r.channel;
    c.mode = r.mode;
    c.gateCommand = r.gateCommand;
    // All converted strings are locals of this function, so the pointers stored in c remain valid
    // for the whole call.
    const QByteArray plate = r.plate.toUtf8();
    c.text = plate.constData();
    QByteArray lines[4], parts[4];
    // Lines are indexed by their own number. Numbers outside 0 to 3 are skipped, and a repeated
    // number overwrites the earlier entry.
    for (const auto &l : r.lines) {
        if (l.line < 0 || l.line > 3)
            continue;
        lines[l.line] = l.text.toUtf8();
        c.lines[l.line] = lines[l.line].constData();
        std::memcpy(c.lineSettings[l.line], l.settings, sizeof l.settings);
    }
    // At most four voice parts are passed, and partCount ends as the number copied; for example,
    // six parts give 4.
    for (int i = 0; i < r.voiceParts.size() && i < 4; ++i) {
        parts[i] = r.voiceParts.at(i).toUtf8();
        c.parts[i] = parts[i].constData();
        c.partCount = i + 1;
    }
    return call(family, STATION_CAMERA_CONTROL, &c);
}

// bytes is borrowed for the duration of the call; an empty array passes length 0.
CameraResult PluginCameraBackend::sendSerial(CameraFamily family, qint64 handle, const QByteArray &bytes)
{
    StationCameraCall c{};
    c.handle = handle;
    c.bytes = reinterpret_cast<const uint8_t *>(bytes.constData());
    c.length = size_t(bytes.size());
    return call(family, STATION_CAMERA_SERIAL, &c);
}

CameraResult PluginCameraBackend::playVoice(CameraFamily family, qint64 handle, const QString &text)
{
    const QByteArray t = text.toUtf8();
    StationCameraCall c{};
    c.handle = handle;
    c.text = t.constData();
    return call(family, STATION_CAMERA_VOICE, &c);
}

CameraResult PluginCameraBackend::trigger(CameraFamily family, qint64 handle, int channel)
{
    StationCameraCall c{};
    c.handle = handle;
    c.channel = channel;
    return call(family, STATION_CAMERA_TRIGGER, &c);
}

CameraResult PluginCameraBackend::getClock(CameraFamily family, qint64 handle, int channel, QDateTime &time)
{
    StationCameraCall c{};
    c.handle = handle;
    c.channel = channel;
    StationCameraReply reply{};
    const CameraResult r = call(family, STATION_CAMERA_GET_CLOCK, &c, &reply);
    // reply.time uses putTime's layout. An out-of-range field gives an invalid QDate or QTime, and
    // so an invalid QDateTime.
    if (r.ok)
        time = QDateTime(QDate(reply.time[0], reply.time[1], reply.time[2]),
                         QTime(reply.time[3], reply.time[4], reply.time[5]));
    return r;
}

CameraResult PluginCameraBackend::setClock(CameraFamily family, qint64 handle, int channel, const QDateTime &time)
{
    StationCameraCall c{};
    c.handle = handle;
    c.channel = channel;
    putTime(c.time, time);
    return call(family, STATION_CAMERA_SET_CLOCK, &c);
}

CameraResult PluginCameraBackend::queryStatus(CameraFamily family, qint64 handle)
{
    StationCameraCall c{};
    c.handle = handle;
    return call(family, STATION_CAMERA_STATUS, &c);
}

// Runs on the plug-in's callback thread. Every pointer in the event is copied out under the limits
// above before delivery, so no plug-in memory is referenced after return.
void PluginCameraBackend::dispatch(CameraFamily family, const void *raw)
{
    const auto *e = static_cast<const StationCameraEvent *>(raw);
    switch (e->what) {
    case STATION_CAMERA_EVENT_PLATE: {
        CameraPlateEvent p;
        p.family = family;
        p.handle = e->handle;
        p.userValue = e->userValue;
        p.kind = e->kind;
        p.address = text(e->address, e->addressLength);
        p.plate = text(e->plate, e->plateLength);
        p.colour = text(e->colour, e->colourLength);
        p.objectType = text(e->objectType, e->objectTypeLength);
        p.objectText = text(e->objectText, e->objectTextLength);
        p.rgba = e->rgba;
        p.hasRgba = e->hasRgba != 0;
        p.colourCode = e->colourCode;
        p.closeUp = take(e->closeUp, e->closeUpLength, size_t(kMaxPictureBytes));
        p.scene = take(e->scene, e->sceneLength, size_t(kMaxPictureBytes));
        p.extra = take(e->extra, e->extraLength, 540);
        p.buffer = take(e->buffer, e->bufferLength, kMaxEventBuffer);
        p.sceneOffset = e->sceneOffset;
        p.sceneLength = e->sceneBytes;
        p.closeUpOffset = e->closeUpOffset;
        p.closeUpLength = e->closeUpBytes;
        // At most eight pictures are copied, and only when the array pointer is set. Each keeps
        // its type even when its data was too large and came back empty.
        for (int32_t i = 0; e->pictures && i < e->pictureCount && i < 8; ++i)
            p.pictures.append({e->pictures[i].type,
                               take(e->pictures[i].data, e->pictures[i].length, size_t(kMaxPictureBytes))});
        deliverPlate(p);
        break;
    }
    case STATION_CAMERA_EVENT_CONNECTION: {
        // Connection code 1 becomes Reconnected, 2 becomes SubConnection, and any other value
        // becomes Disconnected.
        const auto kind = e->connection == 1   ? CameraConnectionEvent::Reconnected
                          : e->connection == 2 ? CameraConnectionEvent::SubConnection
                                               : CameraConnectionEvent::Disconnected;
        deliverConnection({family, kind, e->handle});
        break;
    }
    case STATION_CAMERA_EVENT_SNAPSHOT:
        deliverSnapshot({family, e->handle, take(e->scene, e->sceneLength, size_t(kMaxPictureBytes))});
        break;
    // Unknown event kinds are ignored.
    default:
        break;
    }
}

} // namespace st
