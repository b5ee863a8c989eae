// Feeds recognitions built from arbitrary bytes to logged-in cameras of all
// four families: raw events as each family's library raises them, and the C
// events a camera plug-in hands over, through the plug-in adapter. Whatever
// arrives, a saved picture must lie below Log/carImage and hold the bytes
// reported, and no result may carry a picture above the buffer size.
#include "core/HomePaths.h"
#include "devices/cameras/CameraPlugin.h"
#include "devices/cameras/KVCamera.h"
#include "devices/cameras/PluginCameraBackend.h"
#include "devices/cameras/SimulatedCameraBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using st::CameraFamily;

// The order matters: Rig logs camera i in with types[i], and the int value of each family indexes
// Forwarder::cameras and Rig::handles.
constexpr CameraFamily kFamilies[] = {CameraFamily::Ice, CameraFamily::VisionZenith, CameraFamily::Dahua,
                                      CameraFamily::HikVision};

// Learns the handle each family's events carry for its logged-in camera.
class HandleRecorder : public st::CameraEventListener {
public:
    // Only the latest handle per family is kept. The map is written under the lock, and Rig reads
    // it only after waitIdle and removeListener.
    void onPlateEvent(const st::CameraPlateEvent &e) override
    {
        std::lock_guard lock(mutex);
        handles[int(e.family)] = e.handle;
    }
    void onConnectionEvent(const st::CameraConnectionEvent &) override {}
    void onSnapshotEvent(const st::CameraSnapshotEvent &) override {}
    std::mutex mutex;
    std::map<int, qint64> handles;
};

// Hands what the plug-in adapter converted to the camera of that family, on
// the fuzzing thread.
class Forwarder : public st::CameraEventListener {
public:
    void onPlateEvent(const st::CameraPlateEvent &e) override
    {
        if (auto *c = camera(e.family))
            c->onPlateEvent(e);
    }
    void onConnectionEvent(const st::CameraConnectionEvent &e) override
    {
        if (auto *c = camera(e.family))
            c->onConnectionEvent(e);
    }
    void onSnapshotEvent(const st::CameraSnapshotEvent &e) override
    {
        if (auto *c = camera(e.family))
            c->onSnapshotEvent(e);
    }
    // Family codes outside 1..4 give null, so the events family() makes up for -1, 0, 5 or 6 reach
    // no camera.
    st::TKVCamera *camera(CameraFamily f) const
    {
        const int i = int(f);
        return i >= 1 && i <= 4 ? cameras[i] : nullptr;
    }
    // Slot 0 stays null; Rig fills slots 1..4.
    st::TKVCamera *cameras[5] = {};
};

// Runs once per process. Setup stops with abort unless every family has logged in and shown its
// handle.
struct Rig {
    int argc = 1;
    char name[8] = "fuzz";
    char *argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QTemporaryDir dir;
    QString carImage;
    st::SimulatedCameraBackend backend;
    st::PluginCameraBackend plugins{QStringLiteral("/dev/null/no-plugins")};
    st::PlateSink sink;
    std::vector<std::unique_ptr<st::TKVCamera>> cameras;
    Forwarder forwarder;
    qint64 handles[5] = {};
    QList<st::PlateResult> results;

    Rig()
    {
        st::setHome(st::HomePaths(dir.path()));
        // The path is canonical because checkPicture compares it with canonicalFilePath, which
        // resolves links in the temporary directory's path.
        carImage = QDir(dir.path()).canonicalPath() + QStringLiteral("/Log/carImage/");
        backend.setRemotePeer({});
        // The lambda appends each result. drain and check deliver posted events first, so queued
        // results arrive before the list is read or cleared.
        QObject::connect(&sink, &st::PlateSink::plateArrived, [this](const st::PlateResult &r) { results << r; });
        // Login types paired by index with kFamilies.
        const int types[] = {1, 12, 23, 33};
        // The recorder lives on the stack, so it must be removed from the backend before the
        // constructor returns.
        HandleRecorder recorder;
        backend.addListener(&recorder);
        for (int i = 0; i < 4; ++i) {
            auto c = std::make_unique<st::TKVCamera>(backend, 21 + i, &sink);
            c->setPause([](int) {});
            const QString address = QStringLiteral("10.9.0.%1").arg(i + 1);
            if (!c->Login(&sink, types[i], true, 1, 0x100, {}, QStringLiteral("admin"), address))
                std::abort();
            st::SimulatedCameraBackend::Plate p;
            p.plate = QStringLiteral("京A12345");
            // One plate per camera makes each family raise an event that carries its handle.
            backend.raisePlate(address, p);
            forwarder.cameras[int(kFamilies[i])] = c.get();
            cameras.push_back(std::move(c));
        }
        // All raised events are delivered before recorder.handles is read, which is why that read
        // needs no lock.
        backend.waitIdle();
        backend.removeListener(&recorder);
        for (CameraFamily f : kFamilies) {
            if (!recorder.handles.count(int(f)))
                std::abort();
            handles[int(f)] = recorder.handles[int(f)];
        }
        // The forwarder is attached only after setup, so plug-in events reach cameras that are
        // already logged in.
        plugins.addListener(&forwarder);
        // Discards the results of the setup plates, so the first check sees only fuzzed events.
        drain();
    }

    void drain()
    {
        QCoreApplication::sendPostedEvents();
        results.clear();
    }
};

Rig &rig()
{
    static Rig r; // its temporary home goes when the run ends
    return r;
}

std::string bytes(FuzzedDataProvider &in, size_t max) { return in.ConsumeRandomLengthString(max); }

QByteArray qbytes(FuzzedDataProvider &in, size_t max)
{
    const std::string s = bytes(in, max);
    return QByteArray(s.data(), qsizetype(s.size()));
}

CameraFamily family(FuzzedDataProvider &in)
{
    // Picks 0..27 give each known family 7 chances in 32. Picks 28..31 give a raw code from -1 to
    // 6.
    const int pick = in.ConsumeIntegralInRange(0, 31);
    if (pick < 28)
        return kFamilies[pick % 4];
    return CameraFamily(in.ConsumeIntegralInRange(-1, 6)); // none and codes no library sends
}

qint64 handle(FuzzedDataProvider &in, CameraFamily f)
{
    const int i = int(f);
    // A known family gets its real handle 15 times in 16, and any 64-bit value otherwise. Other
    // families always get an arbitrary value.
    if (i >= 1 && i <= 4 && in.ConsumeIntegralInRange(0, 15) != 0)
        return rig().handles[i];
    return in.ConsumeIntegral<qint64>();
}

int kind(FuzzedDataProvider &in)
{
    // Half the time a value from a short fixed list, otherwise any int.
    if (in.ConsumeBool())
        return in.PickValueInArray({0, 1, 23, 24, 280, 10240, 12368});
    return in.ConsumeIntegral<int>();
}

// Offsets and lengths around the edges of the buffer, and wild ones.
qint64 span(FuzzedDataProvider &in, qsizetype bufferSize)
{
    // Cases 3 and 4 both fall to the default, so arbitrary values come 2 times in 5.
    switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
        return in.ConsumeIntegralInRange<qint64>(0, bufferSize + 1);
    case 1:
        return in.PickValueInArray<qint64>({-1, 0, std::numeric_limits<qint64>::max(),
                                            std::numeric_limits<qint64>::min(),
                                            std::numeric_limits<qint64>::max() - 1, qint64(bufferSize)});
    case 2:
        // Just below the end: a 10-byte buffer gives 6..10, and an empty buffer gives -4..0.
        return qint64(bufferSize) - in.ConsumeIntegralInRange<qint64>(0, 4);
    default:
        return in.ConsumeIntegral<qint64>();
    }
}

quint32 rgba(FuzzedDataProvider &in)
{
    // Half the time a fixed bit pattern, otherwise any 32-bit value.
    if (in.ConsumeBool())
        return in.PickValueInArray<quint32>({0x00000000u, 0xFFFFFF00u, 0xFF000000u, 0x00FF0000u, 0x0000FF00u,
                                             0xFFFF0000u});
    return in.ConsumeIntegral<quint32>();
}

int colourCode(FuzzedDataProvider &in)
{
    return in.ConsumeBool() ? in.ConsumeIntegralInRange(-2, 6) : in.ConsumeIntegral<int>();
}

// Now and then a picture just above the buffer size, which must be dropped.
QByteArray picture(FuzzedDataProvider &in, size_t max)
{
    static const QByteArray tooLarge(st::kMaxPictureBytes + 1, '\xFF'); // shared, never copied
    // One picture in 64 is the oversized one.
    if (in.ConsumeIntegralInRange(0, 63) == 0)
        return tooLarge;
    return qbytes(in, max);
}

void feedRaw(FuzzedDataProvider &in)
{
    // The order of the consume calls fixes which input bytes become which field, so reordering
    // them changes what a saved corpus exercises.
    st::CameraPlateEvent e;
    e.family = family(in);
    e.handle = handle(in, e.family);
    e.userValue = in.ConsumeIntegral<quintptr>();
    e.kind = kind(in);
    e.address = qbytes(in, 32);
    e.plate = qbytes(in, 48);
    e.colour = qbytes(in, 48);
    // Half the time the literal "Plate", otherwise random bytes.
    e.objectType = in.ConsumeBool() ? QByteArray("Plate") : qbytes(in, 40);
    e.objectText = qbytes(in, 48);
    e.rgba = rgba(in);
    e.hasRgba = in.ConsumeBool();
    e.colourCode = colourCode(in);
    e.closeUp = picture(in, 256);
    e.scene = picture(in, 256);
    e.extra = qbytes(in, 64);
    e.buffer = qbytes(in, 512);
    // Offsets and lengths are drawn against the buffer just chosen.
    e.sceneOffset = span(in, e.buffer.size());
    e.sceneLength = span(in, e.buffer.size());
    e.closeUpOffset = span(in, e.buffer.size());
    e.closeUpLength = span(in, e.buffer.size());
    const int pictures = in.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < pictures; ++i)
        e.pictures.append({in.ConsumeIntegralInRange(-1, 3), picture(in, 128)});
    // A known family's event goes to its own camera. Any other event goes to all four.
    if (auto *c = rig().forwarder.camera(e.family))
        c->onPlateEvent(e);
    else
        for (auto &cam : rig().cameras)
            cam->onPlateEvent(e); // nobody's event: every camera must ignore it
}

// A plug-in's event: every (pointer, length) pair covers bytes that exist,
// or is a null pointer with any length.
void feedPlugin(FuzzedDataProvider &in)
{
    // These strings outlive dispatch, so every pointer stored in the event stays valid while the
    // adapter reads it.
    std::string address = bytes(in, 32), plate = bytes(in, 300), colour = bytes(in, 48), objectType = bytes(in, 16),
                objectText = bytes(in, 48), closeUp = bytes(in, 256), scene = bytes(in, 256), extra = bytes(in, 600),
                buffer = bytes(in, 512);
    std::vector<std::string> pictureBytes;
    std::vector<StationCameraPicture> pictures;
    const int count = in.ConsumeIntegralInRange(0, 10);
    pictureBytes.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        pictureBytes.push_back(bytes(in, 128));
    // Pointers are taken in a separate loop once every string is in place, so no later push_back
    // can move the bytes they point to.
    for (int i = 0; i < count; ++i)
        pictures.push_back({in.ConsumeIntegralInRange(-1, 3),
                            reinterpret_cast<const uint8_t *>(pictureBytes[size_t(i)].data()),
                            pictureBytes[size_t(i)].size()});

    // One field in 16 gets a null pointer with an arbitrary length. Otherwise the pointer and
    // length cover exactly the string.
    const auto field = [&in](const std::string &s, const uint8_t *&data, size_t &length) {
        if (in.ConsumeIntegralInRange(0, 15) == 0) {
            data = nullptr;
            length = in.ConsumeIntegral<size_t>();
        } else {
            data = reinterpret_cast<const uint8_t *>(s.data());
            length = s.size();
        }
    };
    // Value-initialised, so any member not set below is zero.
    StationCameraEvent e{};
    const CameraFamily f = family(in);
    // Half the time the plate event code, otherwise 0..4.
    e.what = in.ConsumeBool() ? STATION_CAMERA_EVENT_PLATE : in.ConsumeIntegralInRange(0, 4);
    e.handle = handle(in, f);
    e.userValue = in.ConsumeIntegral<uintptr_t>();
    e.kind = kind(in);
    e.connection = in.ConsumeIntegralInRange(-1, 3);
    field(address, e.address, e.addressLength);
    field(plate, e.plate, e.plateLength);
    field(colour, e.colour, e.colourLength);
    field(objectType, e.objectType, e.objectTypeLength);
    field(objectText, e.objectText, e.objectTextLength);
    e.rgba = rgba(in);
    // Any 32-bit value, not just 0 or 1.
    e.hasRgba = in.ConsumeIntegral<int32_t>();
    e.colourCode = colourCode(in);
    field(closeUp, e.closeUp, e.closeUpLength);
    field(scene, e.scene, e.sceneLength);
    field(extra, e.extra, e.extraLength);
    field(buffer, e.buffer, e.bufferLength);
    // Spans use the real string size even when the buffer field was set to null.
    e.sceneOffset = span(in, qsizetype(buffer.size()));
    e.sceneBytes = span(in, qsizetype(buffer.size()));
    e.closeUpOffset = span(in, qsizetype(buffer.size()));
    e.closeUpBytes = span(in, qsizetype(buffer.size()));
    // A non-null array is never paired with a count above its size. With count 4, pictureCount
    // ranges over -3..4.
    e.pictures = in.ConsumeBool() ? pictures.data() : nullptr;
    e.pictureCount = in.ConsumeBool() ? count : in.ConsumeIntegralInRange(-3, count);
    // The event is dispatched under the fuzzed family. The adapter's listener, the forwarder,
    // passes what it converted to that family's camera.
    rig().plugins.dispatch(f, &e);
}

// A saved picture lies below Log/carImage of the home and holds `size` bytes.
void checkPicture(const QString &rel, qsizetype size)
{
    // An empty path means no picture was saved.
    if (rel.isEmpty())
        return;
    // Textual test first: the path must be relative and under Log/carImage/, with no "..".
    if (rel.contains(QLatin1String("..")) || !rel.startsWith(QLatin1String("Log/carImage/")))
        std::abort();
    const QFileInfo file(QDir(rig().dir.path()).filePath(rel));
    // A missing file has an empty canonical path, which fails startsWith and aborts. A link that
    // leads out of carImage fails the same way.
    if (!file.canonicalFilePath().startsWith(rig().carImage) || file.size() != size)
        std::abort();
}

void check()
{
    // Delivers queued results from this run before they are checked.
    QCoreApplication::sendPostedEvents();
    for (const st::PlateResult &r : rig().results) {
        // Pictures over kMaxPictureBytes and NUL characters in the plate or colour text are
        // failures.
        if (r.fullPicture.size() > st::kMaxPictureBytes || r.closeUpSize > st::kMaxPictureBytes ||
            r.plate.contains(QChar(0)) || r.colour.contains(QChar(0)))
            std::abort();
        checkPicture(r.closeUpPath, r.closeUpSize);
        // The close-up path is checked unconditionally because checkPicture returns at once when
        // the path is empty.
        if (!r.fullPicturePath.isEmpty())
            checkPicture(r.fullPicturePath, r.fullPicture.size());
    }
    // Results are cleared so the next run checks only its own events.
    rig().results.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static unsigned runs = 0;
    Rig &r = rig();
    FuzzedDataProvider in(data, size);
    // One to three events; the loop stops early once the input runs out.
    const int events = in.ConsumeIntegralInRange(1, 3);
    for (int i = 0; i < events && in.remaining_bytes() > 0; ++i) {
        if (in.ConsumeBool())
            feedRaw(in);
        else
            feedPlugin(in);
    }
    // Checked once after all of the run's events, so results from several events are judged
    // together.
    check();
    // Pictures and logs of earlier runs go, so the home stays small.
    if (++runs % 256 == 0)
        QDir(r.dir.path() + QStringLiteral("/Log")).removeRecursively();
    return 0;
}
