// A soak of both lanes: many trucks, each visiting twice (first and second
// weighing), through the whole station against station-sim's back office,
// weight service and plate cameras over their sockets. The lane timers are
// driven by direct ticks and the clock is injected, so a thousand trucks take
// minutes. Random faults: a camera that reads nothing, a weight service that
// stops answering, a back office that fails (HTTP 500) or is slow.
//
// It checks that every truck the back office admitted is committed exactly
// once and none twice, that the journal and the back office agree, and that
// the resident memory does not grow, and prints the figures.
//
//   lane_soak [trucks=1000] [seed=7]

#include "BackOfficeThread.h"
#include "CameraSimulator.h"
#include "FaultScript.h"
#include "WeightServiceSim.h"
#include "core/Clock.h"
#include "core/HomePaths.h"
#include "devices/cameras/SimulatedCameraBackend.h"
#include "lanes/StationAssembly.h"
#include "lanes/WeighingJournal.h"
#include "SilentPrompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <cstdio>
#include <malloc.h>
#include <random>

namespace {

// A member as text: the back office writes amounts as numbers or strings.
QString text(const nlohmann::ordered_json &record, const char *key)
{
    // A missing or null member gives an empty string, and callers treat empty as absent; strings
    // are taken as they are, while numbers are written out with dump, so 35780 becomes "35780".
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return {};
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

// Resident memory in kB: "VmRSS", "RssAnon" or "RssFile".
long residentKb(const char *what = "VmRSS:")
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The key includes its colon; a line such as "VmRSS:  123456 kB" yields 123456 once the key is
    // cut off, the rest trimmed and the first word taken. -1 when the file or the key is missing.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(what))
            return line.mid(int(qstrlen(what))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Freed memory the allocator still holds is handed back first: what is left
// is what the station really keeps.
long rssKb()
{
#ifdef __GLIBC__
    // glibc's malloc_trim(0) hands free heap memory back to the system before the reading is
    // taken.
    malloc_trim(0);
#endif
    return residentKb();
}

// One fault is drawn for each visit, and the main loop acts on it as the truck arrives or drives
// on.
enum class Fault { None, CameraOffline, WeightSilent, BackOffice500, BackOfficeSlow };
const char *FaultName(Fault f)
{
    switch (f) {
    case Fault::None: return "none";
    case Fault::CameraOffline: return "cameraOffline";
    case Fault::WeightSilent: return "weightSilent";
    case Fault::BackOffice500: return "backOffice500";
    case Fault::BackOfficeSlow: return "backOfficeSlow";
    }
    // Reached only for a value outside the listed faults.
    return "?";
}

// One visit of a truck to a lane.
struct Visit {
    QString plate;
    // 0 is lane A and 1 is lane B, as in the printed reports.
    int lane = 0;
    // The weight the simulated service shows once the truck stands on the scale.
    qint64 kg = 0;
    Fault fault = Fault::None;
    // Set only when the lane holds this visit's plate as admitted.
    bool admitted = false;
    // Set only when the lane reports finished or Done while the truck stands.
    bool committed = false;
    bool stuck = false; // the lane did not empty by itself after the truck left
};

// Each lane moves Gap, Arriving, DrivingOn, Standing, DrivingOff and back to Gap; a truck that is
// not admitted goes from Arriving straight to DrivingOff.
enum class Phase { Gap, Arriving, DrivingOn, Standing, DrivingOff };

struct LaneRun {
    Phase phase = Phase::Gap;
    // Rounds since the current phase began, reset on every change of phase; each round moves the
    // clock on by one second, so the limits below are simulated seconds.
    int rounds = 0;
    // Index into the visits, -1 before the lane takes its first truck.
    int visit = -1;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A truck count that is not a positive integer gives 1000.
    const int trucks = argc > 1 && QString::fromLocal8Bit(argv[1]).toInt() > 0 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    // A seed that is not a number parses as 0.
    const unsigned seed = argc > 2 ? QString::fromLocal8Bit(argv[2]).toUInt() : 7;
    std::mt19937 rng(seed);

    st::ManualClock clock(QDateTime::currentDateTime());
    // The manual clock is installed for the whole station, so its time moves only when the loop
    // calls advanceMs; it is removed again before main returns.
    st::setClock(&clock);
    QTemporaryDir stationHome, simHome;
    st::setHome(st::HomePaths(stationHome.path()));
    st::home().ensureFolders();

    // The peers, each over its own socket and thread.
    const QString deviceId = QStringLiteral("SOAK0000000000000000000000000001");
    sim::BackOfficeThread::Options o;
    o.home = simHome.path();
    // The same id is written as the station's MACHINECODE in the settings below.
    o.deviceId = deviceId;
    sim::BackOfficeThread office(o);
    QString error;
    if (!office.start(&error)) {
        std::fprintf(stderr, "back office: %s\n", qPrintable(error));
        return 1;
    }
    const QString weightHost = QStringLiteral("127.0.0.61");
    sim::WeightServiceSim weight;
    if (!weight.start(weightHost)) {
        std::fprintf(stderr, "weight service: %s\n", qPrintable(weight.error()));
        return 1;
    }
    sim::CameraSimulator cameraPeer;
    // The simulator's port is read back with port() when the camera backend is pointed at it.
    if (!cameraPeer.start(QStringLiteral("127.0.0.1"), 0)) {
        std::fprintf(stderr, "camera peer: %s\n", qPrintable(cameraPeer.error()));
        return 1;
    }

    // A station registered with the back office, automatic weighing on both
    // lanes, one plate camera per lane.
    QDir().mkpath(stationHome.path() + QStringLiteral("/bin"));
    {
        QFile ini(stationHome.path() + QStringLiteral("/bin/FormLayout.ini"));
        if (!ini.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the settings\n");
            return 1;
        }
        // The captions comm and comm2 and the camera addresses .21 and .22 must match sourceOf and
        // cameraOf below, and the back office URL and weight host come from the peers just
        // started.
        ini.write(QStringLiteral("[KAVOMACHINE]\nMACHINECODE=%1\n"
                                 "[KAVOLOGINUSER]\nPW_PLATFORMURL=%2\nPW_LOGINUSER=default\n"
                                 "PW_LOGINPWD=e10adc3949ba59abbe56e057f20f883e\n"
                                 "[FRMMAIN_PUBLICWEIGHT]\nWEIGHTIP=%3\nAENABLED=1\nACAPTION=comm\n"
                                 "BENABLED=1\nBCAPTION=comm2\n"
                                 "ALEFTIP=127.0.0.21\nALEFTTYPE=12\nALEFTENABLED=1\n"
                                 "BLEFTIP=127.0.0.22\nBLEFTTYPE=12\nBLEFTENABLED=1\n"
                                 "AUTOWEIGHT=1\nAINTERVAL=2000\nBINTERVAL=2000\n")
                      .arg(deviceId, office.baseUrl(), weightHost)
                      .toUtf8());
    }
    SilentPrompter prompter;
    auto cameraBackend = std::make_unique<st::SimulatedCameraBackend>();
    cameraBackend->setRemotePeer(QStringLiteral("127.0.0.1:%1").arg(cameraPeer.port()));
    st::StationAssembly::Options options;
    options.cameraBackend = std::move(cameraBackend);
    st::StationAssembly assembly(prompter, std::move(options));
    // A no-op pause, so the station never waits in real time.
    assembly.environment().pause = [](int) {};
    assembly.station.Create();
    assembly.station.Show();
    // Registration is checked only after Create and Show; a station that is not registered cannot
    // run the soak.
    if (!assembly.station.registered()) {
        std::fprintf(stderr, "not registered: %s\n", qPrintable(assembly.station.lastBackOfficeError()));
        return 1;
    }
    // A standard weighbridge: a truck without a waybill is weighed as such.
    assembly.registration.archive.tMark() = QStringLiteral("4");
    st::Lanes &lanes = assembly.lanes();
    // Every station and lane timer is stopped so the station runs only when the loop ticks it;
    // this is repeated after each round, because ticks and events may start timers again.
    auto stopTimers = [&] {
        for (auto *t : assembly.station.timers())
            t->timer.stop();
        lanes.rasterTimer.stop();
        for (int i = 0; i < 2; ++i) {
            lanes.lane(i).inputTimer.stop();
            lanes.lane(i).likeTimer.stop();
        }
    };
    stopTimers();
    const QString cameraOf[2] = {QStringLiteral("127.0.0.21"), QStringLiteral("127.0.0.22")};
    const QString sourceOf[2] = {QStringLiteral("comm"), QStringLiteral("comm2")};
    // Both cameras must hold a link to the peer before any plate is pushed.
    for (const QString &c : cameraOf)
        if (cameraPeer.links(c) == 0) {
            std::fprintf(stderr, "camera %s not logged in\n", qPrintable(c));
            return 1;
        }

    // The visits: each plate comes twice, loaded then empty (or the reverse).
    std::vector<Visit> visits;
    std::uniform_int_distribution<int> faultDraw(0, 99), grossKg(30000, 48000), tareKg(12000, 16000);
    for (int i = 0; i < trucks; ++i) {
        Visit v;
        // Visits come in pairs that share one plate: visits 0 and 1 are plate 00000 on lane A,
        // visits 2 and 3 are plate 00001 on lane B, and so on.
        const int plateNo = i / 2;
        v.plate = QStringLiteral("粤S%1").arg(plateNo, 5, 10, QLatin1Char('0'));
        v.lane = (i / 2) % 2;
        // The even visit of a pair is loaded at 30000 to 48000 kg and the odd one is empty at
        // 12000 to 16000 kg.
        v.kg = i % 2 == 0 ? grossKg(rng) : tareKg(rng);
        const int f = faultDraw(rng);
        // A draw from 0 to 99 sets the fault: 0-4 camera offline, 5-11 weight silent, 12-18 back
        // office 500, 19-23 slow, and the remaining 76 draws none.
        v.fault = f < 5 ? Fault::CameraOffline : f < 12 ? Fault::WeightSilent : f < 19 ? Fault::BackOffice500
                  : f < 24 ? Fault::BackOfficeSlow : Fault::None;
        visits.push_back(v);
    }
    // Each lane takes its trucks in order; a plate's second visit follows
    // its first on the same lane.
    QList<int> queue[2];
    // Indexes are queued in order, so a plate's second visit reaches its lane after its first.
    for (int i = 0; i < int(visits.size()); ++i)
        queue[visits[size_t(i)].lane].append(i);

    // Index 0 is the first weighing and 1 the second, chosen by the lane's status once the truck
    // stands.
    const QString commitPaths[] = {QStringLiteral("api/sys/meter/weight/saveFirstWeight"),
                                   QStringLiteral("api/sys/meter/weight/saveSecondWeight")};
    auto setWeight = [&](int lane, qint64 kg, bool stable) {
        weight.setSource(sourceOf[lane], QString::number(kg), stable);
    };
    // Both scales start at zero and steady.
    setWeight(0, 0, true);
    setWeight(1, 0, true);

    LaneRun run[2];
    QElapsedTimer wall;
    wall.start();
    long rssAfterWarmUp = -1, rssPeak = 0;
    int done = 0, roundsTotal = 0, platesLost = 0;
    // Warm-up is at most 100 trucks or a fifth of them: 1000 trucks gives 100, 200 gives 40, and
    // fewer than 5 gives 0, which takes the baseline in the first round.
    const int warmUp = std::min(100, trucks / 5);
    // Each round steps both lanes' phases, ticks the station once, delivers peer events and moves
    // the clock one second.
    while (done < trucks) {
        ++roundsTotal;
        for (int l = 0; l < 2; ++l) {
            LaneRun &r = run[l];
            st::Lane &lane = lanes.lane(l);
            ++r.rounds;
            switch (r.phase) {
            case Phase::Gap:
                // A lane waits at least two rounds between trucks.
                if (queue[l].isEmpty() || r.rounds < 2)
                    break;
                r.visit = queue[l].takeFirst();
                r.phase = Phase::Arriving;
                r.rounds = 0;
                setWeight(l, 0, true);
                // A camera-offline visit pushes no plate, so the lane never sees it and the truck
                // turns away after 12 rounds.
                if (visits[size_t(r.visit)].fault != Fault::CameraOffline) {
                    const QString plate = visits[size_t(r.visit)].plate;
                    cameraPeer.pushPlate(cameraOf[l], plate);
                    // The plate crosses two sockets and a thread: wait for it
                    // in real time, not in rounds.
                    QElapsedTimer waited;
                    waited.start();
                    // The wait ends once the lane has recognised or admitted the plate, or after 3
                    // s of real time, which counts as a lost plate.
                    while (lane.model().recognised.plate != plate && lane.model().admittedPlate != plate &&
                           waited.elapsed() < 3000)
                        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
                    if (waited.elapsed() >= 3000)
                        ++platesLost;
                }
                break;
            case Phase::Arriving:
                // Another plate still held from an earlier truck does not count; the admitted
                // plate must be this visit's.
                if (lane.model().hasPlate() && lane.model().admittedPlate == visits[size_t(r.visit)].plate) {
                    visits[size_t(r.visit)].admitted = true;
                    r.phase = Phase::DrivingOn;
                    r.rounds = 0;
                } else if (r.rounds > 12) {
                    if (qEnvironmentVariableIsSet("SOAK_VERBOSE"))
                        std::fprintf(stderr, "not admitted %s (%s): lane holds '%s' status %d recognised '%s'; %s\n",
                                     qPrintable(visits[size_t(r.visit)].plate), FaultName(visits[size_t(r.visit)].fault), qPrintable(lane.model().admittedPlate),
                                     int(lane.model().status), qPrintable(lane.model().recognised.plate),
                                     qPrintable(assembly.station.messages().lines().mid(0, 3).join(QStringLiteral(" | "))));
                    r.phase = Phase::DrivingOff; // not admitted: it turns away
                    r.rounds = 0;
                }
                break;
            case Phase::DrivingOn: {
                const Visit &v = visits[size_t(r.visit)];
                // The rounds count 1 and 2 here: round 1 shows a third of the load, unsteady, and
                // is the only reading ticked before round 2 shows the full load as steady.
                setWeight(l, v.kg * r.rounds / 3, false);
                if (r.rounds >= 2) {
                    r.phase = Phase::Standing;
                    r.rounds = 0;
                    setWeight(l, v.kg, true);
                    // The fault is scripted on the commit path the lane is about to post, first or
                    // second weighing.
                    const QString path = commitPaths[lane.model().status == st::LaneStatus::SecondWeighing ? 1 : 0];
                    if (v.fault == Fault::WeightSilent)
                        weight.setFault(sim::WeightServiceSim::Fault::Close, 4);
                    else if (v.fault == Fault::BackOffice500)
                        office.script().add(path, sim::Fault::status(500).repeat(2));
                    else if (v.fault == Fault::BackOfficeSlow)
                        office.script().add(path, sim::Fault::delay(400));
                }
                break;
            }
            case Phase::Standing:
                // A commit is seen through the lane model only; 40 rounds without one leaves the
                // visit uncommitted, which counts against an admitted truck.
                if (lane.model().finished || lane.model().status == st::LaneStatus::Done) {
                    visits[size_t(r.visit)].committed = true;
                    r.phase = Phase::DrivingOff;
                    r.rounds = 0;
                } else if (r.rounds > 40) {
                    r.phase = Phase::DrivingOff;
                    r.rounds = 0;
                }
                break;
            case Phase::DrivingOff:
                setWeight(l, 0, true);
                // The lane must empty by itself after the scale returns to zero, taking at least
                // two rounds; after 30 rounds the visit is marked stuck and the lane is cleared by
                // hand, so a later round can finish it.
                if (!lane.model().hasPlate() && r.rounds > 1) {
                    r.phase = Phase::Gap;
                    r.rounds = 0;
                    ++done;
                    // The peers' own request logs are not the station's memory.
                    office.requests().clear();
                    weight.clearRequests();
                    cameraPeer.clearCommands();
                } else if (r.rounds > 30) {
                    visits[size_t(r.visit)].stuck = true;
                    if (qEnvironmentVariableIsSet("SOAK_VERBOSE"))
                        std::fprintf(stderr, "stuck %s: lane holds '%s' status %d finished %d weight %s\n",
                                     qPrintable(visits[size_t(r.visit)].plate), qPrintable(lane.model().admittedPlate),
                                     int(lane.model().status), lane.model().finished, qPrintable(lane.reading().current));
                    lane.ClearButton();
                }
                break;
            }
        }
        // One round of the station's timers, then the events of the peers.
        assembly.station.weights().Tick();
        // The like tick runs only while that timer is active, as the stopped timer would otherwise
        // have fired it.
        for (int l = 0; l < 2; ++l) {
            lanes.lane(l).InputTick();
            if (lanes.lane(l).likeTimer.isActive())
                lanes.lane(l).LikeTick();
        }
        lanes.RasterTick();
        // Up to 5 ms for socket and thread events from the peers.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        stopTimers();
        clock.advanceMs(1000);
        // The baseline is taken once, after the peers' logs are cleared and the allocator is
        // trimmed, so it compares with the trimmed reading at the end.
        if (done >= warmUp && rssAfterWarmUp < 0) {
            office.requests().clear();
            weight.clearRequests();
            rssAfterWarmUp = rssKb();
            std::fprintf(stderr, "soak: after warm-up anonymous %ld kB, file-backed %ld kB\n", residentKb("RssAnon:"), residentKb("RssFile:"));
        }
        // The peak is read each round without trimming, so it includes freed memory the allocator
        // still holds.
        rssPeak = std::max(rssPeak, residentKb());
        if (roundsTotal % 2000 == 0)
            std::fprintf(stderr, "soak: %d of %d trucks, %d rounds, %.0f s\n", done, trucks, roundsTotal,
                         double(wall.elapsed()) / 1000);
    }
    office.requests().clear();
    weight.clearRequests();
    const long rssEnd = rssKb();
    const double seconds = double(wall.elapsed()) / 1000;

    // What the back office holds, per plate: first and second weighings.
    QMap<QString, int> officeFirst, officeSecond;
    office.run([&](sim::BackOfficeSim &s) {
        // Each weight record counts as a first weighing when it has an arrival amount and as a
        // second when it has a leaving amount, so one record may count as both.
        for (const auto &r : s.records(QStringLiteral("weight"))) {
            const QString plate = text(r, "carNo");
            if (!text(r, "arriveWeighAmount").isEmpty())
                ++officeFirst[plate];
            if (!text(r, "leaveWeighAmount").isEmpty())
                ++officeSecond[plate];
        }
    });
    // What the journal holds: committed attempts per plate and kind.
    QMap<QString, int> journalFirst, journalSecond;
    int journalFailed = 0, journalUnanswered = 0;
    // Journal rows fall into unanswered, answered but not committed, or committed, and committed
    // rows are counted per plate by their kind text.
    for (const st::JournalRow &row : assembly.journal().Rows(100000)) {
        if (!row.answered)
            ++journalUnanswered;
        else if (!row.committed)
            ++journalFailed;
        else if (row.attempt.kind == QStringLiteral("一次"))
            ++journalFirst[row.attempt.plate];
        else if (row.attempt.kind == QStringLiteral("二次"))
            ++journalSecond[row.attempt.plate];
    }

    int admitted = 0, committed = 0, admittedNotCommitted = 0, stuck = 0;
    QMap<Fault, int> faults;
    for (const Visit &v : visits) {
        ++faults[v.fault];
        // The flags are summed as 0 or 1.
        admitted += v.admitted;
        committed += v.committed;
        stuck += v.stuck;
        if (v.admitted && !v.committed) {
            ++admittedNotCommitted;
            std::fprintf(stderr, "admitted, not committed: %s lane %c fault %s\n", qPrintable(v.plate),
                         v.lane ? 'B' : 'A', FaultName(v.fault));
        }
    }
    if (qEnvironmentVariableIsSet("SOAK_VERBOSE"))
        for (const Visit &v : visits)
            std::fprintf(stderr, "visit %s lane %c %lld kg fault %s admitted %d committed %d\n", qPrintable(v.plate),
                         v.lane ? 'B' : 'A', v.kg, FaultName(v.fault), v.admitted, v.committed);
    int twice = 0, disagree = 0;
    QStringList plates;
    for (const Visit &v : visits)
        if (!plates.contains(v.plate))
            plates << v.plate;
    for (const QString &p : plates) {
        if (qEnvironmentVariableIsSet("SOAK_VERBOSE"))
            std::fprintf(stderr, "plate %s: back office %d/%d, journal %d/%d\n", qPrintable(p), officeFirst.value(p),
                         officeSecond.value(p), journalFirst.value(p), journalSecond.value(p));
        // A plate counts as twice when any of its four counters is above one.
        if (officeFirst.value(p) > 1 || officeSecond.value(p) > 1 || journalFirst.value(p) > 1 ||
            journalSecond.value(p) > 1)
            ++twice;
        // The back office and the journal must agree on both counts for every plate, including
        // plates with no commits at all.
        if (officeFirst.value(p) != journalFirst.value(p) || officeSecond.value(p) != journalSecond.value(p)) {
            ++disagree;
            std::fprintf(stderr, "disagree %s: back office %d/%d, journal %d/%d\n", qPrintable(p),
                         officeFirst.value(p), officeSecond.value(p), journalFirst.value(p), journalSecond.value(p));
        }
    }
    int officeCommits = 0;
    // The back office's weighings in total, which must equal the visits seen committed.
    for (const QString &p : plates)
        officeCommits += officeFirst.value(p) + officeSecond.value(p);

    std::printf("lane soak: %d trucks (%d plates) through both lanes, seed %u\n", trucks, int(plates.size()), seed);
    std::printf("  faults: none %d, camera offline %d, weight service silent %d, back office 500 %d, slow %d\n",
                faults[Fault::None], faults[Fault::CameraOffline], faults[Fault::WeightSilent],
                faults[Fault::BackOffice500], faults[Fault::BackOfficeSlow]);
    std::printf("  plates read by a camera but not seen by the lane within 3 s: %d\n", platesLost);
    std::printf("  admitted %d, committed %d, admitted but not committed %d, lanes cleared by hand %d\n", admitted,
                committed, admittedNotCommitted, stuck);
    std::printf("  back office weighings %d; journal: failed attempts %d, unanswered %d\n", officeCommits,
                journalFailed, journalUnanswered);
    std::printf("  plates committed twice %d, plates where journal and back office disagree %d\n", twice, disagree);
    std::printf("  %d rounds in %.1f s (%.2f ms per round)\n", roundsTotal, seconds, seconds * 1000 / roundsTotal);
    std::printf("  of it anonymous %ld kB, file-backed %ld kB\n", residentKb("RssAnon:"), residentKb("RssFile:"));
    std::printf("  RSS after warm-up %ld kB, at the end %ld kB (growth %ld kB), peak %ld kB\n", rssAfterWarmUp,
                rssEnd, rssEnd - rssAfterWarmUp, rssPeak);
    // A pass needs no lost plates, every admitted truck committed, nothing committed twice, full
    // agreement, equal commit counts, and memory growth since warm-up under 5 × 1024 = 5120 kB.
    const bool ok = platesLost == 0 && admittedNotCommitted == 0 && twice == 0 && disagree == 0 && committed == officeCommits &&
                    rssEnd - rssAfterWarmUp < 5 * 1024;
    std::printf("  %s\n", ok ? "PASS" : "FAIL");
    // The clock is removed before the local ManualClock goes out of scope.
    st::setClock(nullptr);
    return ok ? 0 : 1;
}
