// From a plate event raised on a simulated camera library's own thread to
// Lane A's plate seam on the main thread: the camera's callback work (field
// decoding, colour translation, callback logs, close-up file), the queued
// hand-over and the routing (status query, full picture, LED line). One event
// in flight at a time; median and 99th percentile.
//
//   plate_event_bench [events=2000] [--pictures]

#include "core/HomePaths.h"
#include "core/StationSettings.h"
#include "devices/cameras/KVCamera.h"
#include "devices/cameras/SimulatedCameraBackend.h"
#include "station/PlateRouting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Times in microseconds for one camera family. The default value, all zeros, is what measure
// returns when login fails.
struct Figures {
    double medianUs = 0;
    double p99Us = 0;
    double maxUs = 0;
};

// Logs in a simulated camera of the given type at its own loopback address and routes its plate
// events through a PlateRouter. Each event is timed from raisePlate until the router's arrive
// callback has run on this thread.
Figures measure(st::SimulatedCameraBackend &backend, st::PlateSink &sink, int type, int events, bool pictures)
{
    const QString address = QStringLiteral("127.0.0.%1").arg(type);
    st::TKVCamera camera(backend, 21, &sink);
    // The pause callback does nothing, so any pause the camera asks for adds no time to the
    // figures.
    camera.setPause([](int) {});
    if (!camera.Login(&sink, type, true, 1, 0x100, {}, {}, address)) {
        std::fprintf(stderr, "login failed for type %d\n", type);
        return {};
    }
    st::StationSettings settings;
    settings.setValue(QStringLiteral("aLeftEnabled"), QStringLiteral("1"));
    // The lookup resolves only camera number 21, the number this camera was built with. Any other
    // number yields null.
    st::PlateRouter router(settings, [&camera](int n) { return n == 21 ? &camera : nullptr; });
    int received = 0;
    router.arrive = [&](const st::PlateArrival &) { ++received; };
    // The connection is made on each call and undone before return, so the sink shared by all
    // families drives only the current router.
    const auto connection = QObject::connect(&sink, &st::PlateSink::plateArrived,
                                             [&](const st::PlateResult &r) { router.HandlePlate(r); });

    st::SimulatedCameraBackend::Plate plate;
    plate.colour = QStringLiteral("蓝色");
    if (pictures) {
        plate.closeUp = st::SimulatedCameraBackend::SamplePicture(96, 32, 1);
        plate.scene = st::SimulatedCameraBackend::SamplePicture(640, 360, 2);
    }
    std::vector<double> us;
    us.reserve(size_t(events));
    for (int i = 0; i < events; ++i) {
        // Each event gets its own plate: the event index modulo 100000, zero-padded to five
        // digits. For example, event 42 gives the suffix 00042.
        plate.plate = QStringLiteral("闽Z%1").arg(i % 100000, 5, 10, QLatin1Char('0'));
        const int before = received;
        const auto start = std::chrono::steady_clock::now();
        backend.raisePlate(address, plate);
        // Waits in the event loop until the queued hand-over reaches the router, which keeps
        // exactly one event in flight.
        while (received == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    QObject::disconnect(connection);
    camera.Logout();
    std::sort(us.begin(), us.end());
    Figures f;
    f.medianUs = us[us.size() / 2];
    // With 2000 events this picks index 1980. The min keeps the index inside the vector when the
    // count is small.
    f.p99Us = us[std::min(us.size() - 1, size_t(double(us.size()) * 0.99))];
    f.maxUs = us.back();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int events = 2000;
    bool pictures = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        // Any other argument that parses as a positive integer sets the event count. Anything else
        // is ignored.
        if (a == QLatin1String("--pictures"))
            pictures = true;
        else if (a.toInt() > 0)
            events = a.toInt();
    }
    QTemporaryDir home;
    st::setHome(st::HomePaths(home.path()));
    st::SimulatedCameraBackend backend;
    backend.setRemotePeer({});
    st::PlateSink sink;

    std::printf("plate event -> Lane A plate seam on the main thread, %d events each%s\n", events,
                pictures ? ", with close-up and scene pictures" : "");
    std::printf("%-14s %12s %12s %12s\n", "family", "median us", "p99 us", "max us");
    const struct {
        const char *name;
        int type;
    } families[] = {{"华夏智信 (1)", 1}, {"VisionZenith (12)", 12}, {"Dahua (23)", 23}, {"HikVision (33)", 33}};
    for (const auto &fam : families) {
        const Figures f = measure(backend, sink, fam.type, events, pictures);
        std::printf("%-14s %12.1f %12.1f %12.1f\n", fam.name, f.medianUs, f.p99Us, f.maxUs);
    }
    return 0;
}
