// The Station's own time on the two roads that decide how fast a truck is
// served, with the back office's answers taken out:
//  - a plate raised on a simulated camera library's thread until the
//    admission query (getMeterWeightByCarNo) is handed to the wire;
//  - a stable weight on an admitted lane until the commit request
//    (saveFirstWeight) is handed to the wire.
// The back office is the development back office over HTTP on this machine;
// the time spent inside each earlier request is subtracted. No photos.
//
//   lane_bench [rounds=300]

#include "BackOfficeThread.h"
#include "backend/BackendClient.h"
#include "core/HomePaths.h"
#include "core/Ids.h"
#include "core/StationSettings.h"
#include "devices/cameras/KVCamera.h"
#include "devices/cameras/KVCameras.h"
#include "devices/cameras/SimulatedCameraBackend.h"
#include "lanes/StationAssembly.h"
#include "SilentPrompter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The session's back office, timing every request it hands to the wire.
class TimedBackOffice : public st::LaneBackOffice {
public:
    struct Call {
        QString path;
        Clock::time_point enter, exit;
    };
    std::vector<Call> calls;
    st::StationAssembly *assembly = nullptr;

    st::ApiContext context() override
    {
        st::ApiContext ctx;
        ctx.archive = &assembly->registration.archive;
        ctx.config = &assembly->station.config();
        ctx.post = [this](const QString &path, const QString &body) {
            Call c{path, Clock::now(), {}};
            const QString text = st::backend().PostJson(path, body, true);
            c.exit = Clock::now();
            calls.push_back(c);
            return text;
        };
        return ctx;
    }
    bool registered() override { return true; }
    QString uploadImage64(const QString &, const QString &) override { return {}; }

    // From `start` to the request on `pathEnd` entering the wire, less the
    // time inside the requests before it.
    double ownMicros(Clock::time_point start, const QString &pathEnd) const
    {
        double inside = 0;
        for (const Call &c : calls) {
            if (c.path.endsWith(pathEnd))
                return std::chrono::duration<double, std::micro>(c.enter - start).count() - inside;
            inside += std::chrono::duration<double, std::micro>(c.exit - c.enter).count();
        }
        return -1;
    }
};

struct Figures {
    double median = 0, p99 = 0;
};

Figures figures(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {};
    return {v[v.size() / 2], v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))]};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 && QString::fromLocal8Bit(argv[1]).toInt() > 0 ? QString::fromLocal8Bit(argv[1]).toInt() : 300;
    QTemporaryDir stationHome, simHome;
    st::setHome(st::HomePaths(stationHome.path()));
    st::home().ensureFolders();

    sim::BackOfficeThread::Options o;
    o.home = simHome.path();
    sim::BackOfficeThread server(o);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "back office: %s\n", qPrintable(error));
        return 1;
    }

    SilentPrompter prompter;
    TimedBackOffice office;
    auto cameraBackend = std::make_unique<st::SimulatedCameraBackend>();
    cameraBackend->setRemotePeer({});
    st::SimulatedCameraBackend *cameras = cameraBackend.get();
    st::StationAssembly::Options options;
    options.cameraBackend = std::move(cameraBackend);
    options.backOffice = &office;
    st::StationAssembly assembly(prompter, std::move(options));
    office.assembly = &assembly;
    assembly.station.Create();
    st::backend().platformUrl = server.baseUrl();
    st::backend().loginUser = QStringLiteral("default");
    st::backend().loginPwd = st::Md5Hex(QStringLiteral("123456"));
    st::StationSettings &s = assembly.station.settings();
    s.setValue(QStringLiteral("aLeftEnabled"), QStringLiteral("1"));
    s.setValue(QStringLiteral("aLeftIP"), QStringLiteral("127.0.0.21"));
    st::TKVCamera *left = assembly.cameras.cameras().find(21);
    left->setPause([](int) {});
    if (!left->Login(&assembly.cameras.sink(), 23, true, 1, 0, {}, {}, QStringLiteral("127.0.0.21"))) {
        std::fprintf(stderr, "camera login failed\n");
        return 1;
    }
    st::Lane &lane = assembly.lanes().a();

    // Plate to admission query.
    std::vector<double> plateUs;
    st::SimulatedCameraBackend::Plate plate;
    plate.colour = QStringLiteral("蓝色");
    for (int i = 0; i < rounds; ++i) {
        lane.ResetLane();
        lane.model().recognised.plate.clear();
        office.calls.clear();
        plate.plate = QStringLiteral("闽Z%1").arg(i, 5, 10, QLatin1Char('0'));
        const auto start = Clock::now();
        cameras->raisePlate(QStringLiteral("127.0.0.21"), plate);
        while (office.ownMicros(start, QStringLiteral("getMeterWeightByCarNo")) < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        plateUs.push_back(office.ownMicros(start, QStringLiteral("getMeterWeightByCarNo")));
        QCoreApplication::processEvents();
    }

    // Stable weight to commit request: the demo site's truck with a waybill,
    // weighed by the automatic weighing tick on a manual (steady) weight.
    std::vector<double> commitUs;
    // A standard weighbridge: a truck without a waybill weighs as "01标准计量".
    assembly.registration.archive.tMark() = QStringLiteral("4");
    s.setValue(QStringLiteral("AutoWeight"), QStringLiteral("1"));
    s.setValue(QStringLiteral("aEnabled"), QStringLiteral("1"));
    for (int i = 0; i < rounds; ++i) {
        lane.ResetLane();
        lane.model().admittedPlate = QStringLiteral("粤A%1").arg(i, 5, 10, QLatin1Char('0'));
        lane.model().status = st::LaneStatus::FirstWeighing;
        assembly.station.weights().SetManualWeight(0, QStringLiteral("35780"));
        // Three readings of the same weight: steady.
        for (int k = 0; k < 3; ++k)
            assembly.station.weights().Tick();
        office.calls.clear();
        const auto start = Clock::now();
        lane.InputTick();
        const double own = office.ownMicros(start, QStringLiteral("saveFirstWeight"));
        if (own >= 0)
            commitUs.push_back(own);
        else if (i == 0 && !assembly.station.messages().lines().isEmpty())
            std::fprintf(stderr, "no commit: %s\n", qPrintable(assembly.station.messages().lines().first()));
    }

    const Figures p = figures(plateUs), c = figures(commitUs);
    std::printf("the Station's own time, back-office answers excluded, %d rounds\n", rounds);
    std::printf("%-44s %10s %10s %8s\n", "road", "median us", "p99 us", "samples");
    std::printf("%-44s %10.1f %10.1f %8zu\n", "plate event -> getMeterWeightByCarNo on wire", p.median, p.p99,
                plateUs.size());
    std::printf("%-44s %10.1f %10.1f %8zu\n", "stable weight -> saveFirstWeight on wire", c.median, c.p99,
                commitUs.size());
    return commitUs.empty() ? 1 : 0;
}
