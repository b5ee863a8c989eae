// station-sim: the peers of a Station on this machine, speaking their real
// protocols on real sockets, so that the Station runs without hardware.

#include "SimOptions.h"

#include "backoffice/BackOfficeSim.h"
#include "backoffice/ScenarioSeeds.h"
#include "backoffice/SecondaryPeers.h"
#include "BoardSimulator.h"
#include "CameraSimulator.h"
#include "GateScenario.h"
#include "PlcSimulator.h"
#include "ScannerSimulator.h"
#include "SerialDeviceSimulator.h"
#include "TruckScenarioPeer.h"
#include "WeightServiceSim.h"

#include <QTimer>
#include <functional>
#include <list>
#include <memory>
#include "backoffice/HttpServer.h"
#include "core/HomePaths.h"

#include <QCoreApplication>
#include <QDate>
#include <QTextStream>

#include <memory>

namespace {

constexpr int kScanIntervalMs = 20000;
constexpr int kPlateIntervalMs = 30000;

void usage(QTextStream &err)
{
    err << "usage: station-sim [--home DIR] [--address ADDR] [--backoffice-port PORT]\n"
           "                   [--device-id ID | --station-home DIR] [--device-name NAME] [--demo | --no-demo]\n"
           "                   [--scenario trucks|gate] [PEER...]\n"
           "peers: backoffice transfer portel plc board weight serial scanner camera scenario (default: all)\n"
           "transfer and portel are the secondary back offices (ports 22520 and 22550, login \"Admin\").\n"
           "The scenario peer drives trucks through both lanes (control: JSON lines on port 7140);\n"
           "it plays the demo round with all peers (or --demo), not with named peers (or --no-demo).\n"
           "--scenario gate: the scenario peer drives a gate-post Station instead (control on port 7141):\n"
           "vehicles at the gate A entrance and gate B exit cameras; the station becomes a gate post\n"
           "in the back office and the settings the Station needs are printed at start.\n"
           "The back office seeds a demo site into an empty database (user \"default\", password\n"
           "\"123456\") and registers the station ID (or the machine code of the Station home).\n"
           "--seed adds records for a test to the site: "
        << sim::ScenarioSeedNames().join(QStringLiteral(", ")) << ".\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("station-sim"));
    QTextStream err(stderr);
    const sim::Options o = sim::ParseOptions(QCoreApplication::arguments());
    if (!o.error.isEmpty()) {
        err << o.error << "\n";
        usage(err);
        return 2;
    }
    const QStringList known = {QStringLiteral("backoffice"), QStringLiteral("transfer"), QStringLiteral("portel"),
                               QStringLiteral("plc"), QStringLiteral("board"),
                               QStringLiteral("weight"), QStringLiteral("serial"), QStringLiteral("scanner"),
                               QStringLiteral("camera"), QStringLiteral("scenario")};
    for (const QString &p : o.peers) {
        if (!known.contains(p)) {
            err << "unknown peer " << p << "\n";
            usage(err);
            return 2;
        }
    }
    const QString home = st::HomePaths::resolve(QCoreApplication::arguments(), QCoreApplication::applicationDirPath());
    st::setHome(st::HomePaths(home));
    st::home().ensureFolders();

    // No peer names means every peer, and the scenario peer comes with them.
    const bool all = o.peers.isEmpty();
    // With the scenario peer the trucks drive weights and plates; without it
    // the weight service and the cameras play their own simple loops.
    const bool scenario = all || o.peers.contains(QStringLiteral("scenario"));
    // Any other --scenario value leaves the truck scenario in place.
    const bool gateScenario = scenario && o.scenario == QLatin1String("gate");
    std::unique_ptr<sim::BackOfficeSim> backOffice;
    std::unique_ptr<sim::HttpServer> backOfficeServer;
    if (all || o.peers.contains(QStringLiteral("backoffice"))) {
        backOffice = std::make_unique<sim::BackOfficeSim>(home);
        QString error;
        if (!backOffice->open(&error)) {
            err << "back office: cannot open its database: " << error << "\n";
            return 1;
        }
        // The handler runs on this thread. backOfficeServer is declared after backOffice, so it is
        // destroyed first and the captured pointer never outlives its target.
        backOfficeServer = std::make_unique<sim::HttpServer>(
            [bo = backOffice.get()](const sim::HttpRequest &r, const QHostAddress &peer) { return bo->handle(r, peer); });
        if (!backOfficeServer->listen(o.address, o.backOfficePort)) {
            err << "back office: cannot listen on " << o.address.toString() << ":" << o.backOfficePort << ": "
                << backOfficeServer->errorString() << "\n";
            return 1;
        }
        // Built from the port actually bound, so the URL stays right whatever port was given.
        const QString base = QStringLiteral("http://%1:%2/").arg(o.address.toString()).arg(backOfficeServer->port());
        backOffice->setDefaultBaseUrl(base);
        const QString deviceId = sim::SeedDeviceId(o);
        // Sampled before seedDemo, so the message tells whether the demo site already existed or
        // was seeded just now.
        const bool wasSeeded = backOffice->isSeeded();
        const QString name = o.deviceName.isEmpty() ? QString::fromUtf8(sim::BackOfficeSim::kDefaultDeviceName) : o.deviceName;
        if (backOffice->seedDemo(deviceId, name))
            err << (wasSeeded ? "back office: registered station " : "back office: demo site seeded for station ")
                << deviceId << "\n";
        // Seeds apply in command-line order, and the first failure stops the program.
        for (const QString &seed : o.seeds) {
            QString error;
            if (!sim::ApplyScenarioSeed(*backOffice, seed, &error)) {
                err << "back office: " << error << "\n";
                return 2;
            }
        }
        err << "back office listening on " << base << " (database " << backOffice->databaseFile() << ")\n";
    }
    // The secondary back offices on their delivered ports.
    std::list<sim::SecondaryPeer> secondaryPeers;
    // std::list keeps each element at a fixed address as others are added, so the pointer captured
    // by each server's handler stays valid. The servers are declared after the peers and so are
    // destroyed first.
    std::list<sim::HttpServer> secondaryServers;
    for (const auto kind : {sim::SecondaryPeer::Kind::InternalTransfer, sim::SecondaryPeer::Kind::Portel}) {
        const QString name = sim::SecondaryPeer::peerName(kind);
        // A secondary peer's name doubles as its peer-name argument ("transfer", "portel").
        if (!all && !o.peers.contains(name))
            continue;
        sim::SecondaryPeer *peer = &secondaryPeers.emplace_back(kind);
        sim::HttpServer &server = secondaryServers.emplace_back(
            [peer](const sim::HttpRequest &r, const QHostAddress &from) { return peer->handle(r, from); });
        const quint16 port = sim::SecondaryPeer::defaultPort(kind);
        if (server.listen(o.address, port))
            err << name << " back office listening on http://" << o.address.toString() << ":" << port << "/\n";
        else
            err << name << " back office: cannot listen on " << o.address.toString() << ":" << port << ": "
                << server.errorString() << "\n";
    }
    // Field devices on their real ports. A port this user may not open (502
    // needs root) is reported and the other peers still run.
    std::unique_ptr<sim::PlcSimulator> plc;
    if (all || o.peers.contains(QStringLiteral("plc"))) {
        plc = std::make_unique<sim::PlcSimulator>();
        // The object is kept even when listening fails; the truck scenario checks running() before
        // using it.
        if (plc->start(o.address.toString(), 502))
            err << "plc listening on " << o.address.toString() << ":502 (Modbus TCP)\n";
        else
            err << "plc: cannot listen on " << o.address.toString() << ":502\n";
    }
    std::unique_ptr<sim::BoardSimulator> board;
    if (all || o.peers.contains(QStringLiteral("board"))) {
        board = std::make_unique<sim::BoardSimulator>();
        if (board->start(o.address.toString(), 5000))
            err << "controller board listening on " << o.address.toString() << ":5000\n";
        else
            err << "controller board: cannot listen on " << o.address.toString() << ":5000\n";
    }
    // The local weight service: trucks come and go on both lanes, one after the other.
    std::unique_ptr<sim::WeightServiceSim> weight;
    QTimer trucks;
    if (all || o.peers.contains(QStringLiteral("weight"))) {
        weight = std::make_unique<sim::WeightServiceSim>();
        if (weight->start(o.address.toString())) {
            err << "weight service listening on http://" << o.address.toString() << ":44444/getdata\n";
        } else {
            err << "weight service: cannot listen on " << o.address.toString() << ":44444\n";
            // Dropped on failure, so the truck loop and the scenario peer below see no weight
            // service.
            weight.reset();
        }
        if (weight && !scenario) {
            const QList<QPair<QString, QString>> lanes = {{QStringLiteral("comm"), QStringLiteral("35780")},
                                                          {QStringLiteral("comm2"), QStringLiteral("18460")},
                                                          {QStringLiteral("comm"), QStringLiteral("49120")},
                                                          {QStringLiteral("comm2"), QStringLiteral("31050")}};
            // The counter lives in a shared int because the lambda is copied into the connection.
            // With four entries it cycles: tick 1 gives comm 35780, tick 2 comm2 18460 and tick 5
            // comm 35780 again.
            auto next = std::make_shared<int>(0);
            QObject::connect(&trucks, &QTimer::timeout, [w = weight.get(), lanes, next] {
                // A new truck starts only once the previous scenario is done; the 500 ms timer
                // just polls.
                if (!w->scenarioDone())
                    return;
                const auto &[source, kg] = lanes.at(*next % lanes.size());
                ++*next;
                w->setScenario(sim::TruckScenario(source, kg, 8));
            });
            trucks.start(500);
        }
    }
    // Serial devices on pseudo-terminals: the scanners of both lanes (ports
    // 3 and 4); port 3 also plays Lane A's card reader for the trucks'
    // vouchers. The Station finds them through STATION_SERIAL_MAP.
    std::unique_ptr<sim::SerialDeviceSimulator> scannerA, scannerB;
    QTimer scans;
    if (all || o.peers.contains(QStringLiteral("serial"))) {
        scannerA = std::make_unique<sim::SerialDeviceSimulator>();
        scannerB = std::make_unique<sim::SerialDeviceSimulator>();
        // Both ends must open, or no scans run.
        if (scannerA->open() && scannerB->open()) {
            err << "serial scanners ready: STATION_SERIAL_MAP=3=" << scannerA->slavePath() << ",4="
                << scannerB->slavePath() << "\n";
            // Drivers scan their waybills now and then, one lane after the other.
            auto scanned = std::make_shared<int>(0);
            // Scan 1 goes to scanner A and scan 2 to B, alternating. The code is "YD", today's
            // yyyyMMdd, "-" and the count padded to six digits, so the first is YD<date>-000001.
            QObject::connect(&scans, &QTimer::timeout, [a = scannerA.get(), b = scannerB.get(), scanned] {
                ++*scanned;
                const QString code = QStringLiteral("YD%1-%2")
                                         .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")))
                                         .arg(*scanned, 6, 10, QLatin1Char('0'));
                (*scanned % 2 ? a : b)->sendScannerLine(code);
            });
            scans.start(kScanIntervalMs);
        } else {
            err << "serial: cannot open pseudo-terminals\n";
        }
    }
    // The Lane A network scanner (port 8849): a waybill code every 20 s while the Station listens.
    std::unique_ptr<sim::ScannerSimulator> scanner;
    QTimer networkScans;
    if (all || o.peers.contains(QStringLiteral("scanner"))) {
        scanner = std::make_unique<sim::ScannerSimulator>();
        if (scanner->start(o.address.toString(), 8849)) {
            err << "network scanner listening on " << o.address.toString() << ":8849\n";
            auto n = std::make_shared<int>(0);
            // With the truck scenario the trucks bring their own waybills.
            QObject::connect(&networkScans, &QTimer::timeout, [s = scanner.get(), n, scenario] {
                // The counter advances only when a code is sent, so the numbers have no gaps. The
                // timer still fires in scenario mode but sends nothing.
                if (s->clients() > 0 && !scenario)
                    s->sendCode(QStringLiteral("YD%1-N%2")
                                    .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")))
                                    .arg(++*n, 5, 10, QLatin1Char('0')));
            });
            networkScans.start(kScanIntervalMs);
        } else {
            err << "network scanner: cannot listen on " << o.address.toString() << ":8849\n";
        }
    }
    // Plate cameras: a Station started with STATION_CAMERA_SIM=<address>:7130 logs its cameras in here.
    std::unique_ptr<sim::CameraSimulator> cameras;
    if (all || o.peers.contains(QStringLiteral("camera"))) {
        cameras = std::make_unique<sim::CameraSimulator>();
        if (cameras->start(o.address.toString(), sim::CameraSimulator::kDefaultPort)) {
            err << "plate cameras listening on " << o.address.toString() << ":" << cameras->port()
                << " (STATION_CAMERA_SIM=" << o.address.toString() << ":" << cameras->port() << ")\n";
            // A truck at the Lane A left camera (the demo's aLeftIP) every 30 s.
            if (!scenario)
                cameras->setAutoPlates(QStringLiteral("127.0.0.21"),
                                       {QStringLiteral("闽Z99999"), QStringLiteral("闽A12345")}, kPlateIntervalMs);
        } else {
            err << "plate cameras: cannot listen on " << o.address.toString() << ":"
                << sim::CameraSimulator::kDefaultPort << "\n";
            // Dropped on failure, so the gate and truck scenarios get a null camera peer.
            cameras.reset();
        }
    }
    // Vehicles through the gates of a gate-post Station. The back office
    // lives on this thread, so the scenario reaches it directly.
    std::unique_ptr<sim::GateScenario> gatePeer;
    if (gateScenario) {
        sim::GateScenario::BackOffice reach;
        // Without a back office `reach` stays empty, and prepare is skipped.
        if (backOffice)
            reach = [bo = backOffice.get()](const std::function<void(sim::BackOfficeSim &)> &fn) { fn(*bo); };
        gatePeer = std::make_unique<sim::GateScenario>(cameras.get(), reach);
        if (backOffice && !gatePeer->prepare(sim::SeedDeviceId(o)))
            err << "gate scenario: the back office does not know station " << sim::SeedDeviceId(o) << "\n";
        if (gatePeer->start(o.address.toString(), sim::GateScenario::kDefaultPort)) {
            // With no --demo or --no-demo, the demo round plays only when every peer was started.
            const bool demo = o.demo.value_or(all);
            gatePeer->setDemo(demo);
            err << "gate scenario: control on " << o.address.toString() << ":" << gatePeer->port()
                << (demo ? " (demo round playing)\n" : "\n")
                << "gate scenario: the Station's settings [FrmMain_publicWeight]: "
                << gatePeer->stationSettings().join(QLatin1Char(' ')) << "\n";
        } else {
            err << "gate scenario: cannot listen on " << o.address.toString() << ":" << sim::GateScenario::kDefaultPort
                << ": " << gatePeer->error() << "\n";
            gatePeer.reset();
        }
    }
    // Whole trucks through both lanes, through the peers started above.
    std::unique_ptr<sim::TruckScenarioPeer> trucksPeer;
    if (scenario && !gateScenario) {
        sim::TruckScenarioPeer::Peers peers;
        peers.weight = weight.get();
        peers.cameras = cameras.get();
        // A PLC whose port could not be opened is passed as null rather than as a stopped server.
        peers.plc = plc && plc->running() ? plc.get() : nullptr;
        peers.backOfficeFaults = backOffice ? &backOffice->script() : nullptr;
        peers.backOfficeRequests = backOffice ? &backOffice->requests() : nullptr;
        peers.scanner = scanner.get();
        // The card reader is offered only when Lane A's pseudo-terminal opened.
        if (scannerA && scannerA->isOpen())
            peers.cardReaderA = [a = scannerA.get()](quint32 card) { return a->sendCard(card); };
        // Constructed after every peer it points to, so it is destroyed before them when main
        // returns.
        trucksPeer = std::make_unique<sim::TruckScenarioPeer>(peers);
        if (trucksPeer->start(o.address.toString(), sim::TruckScenarioPeer::kDefaultPort)) {
            const bool demo = o.demo.value_or(all);
            trucksPeer->setDemo(demo);
            err << "truck scenarios: control on " << o.address.toString() << ":" << trucksPeer->port()
                << (demo ? " (demo round playing)\n" : "\n");
        } else {
            err << "truck scenarios: cannot listen on " << o.address.toString() << ":"
                << sim::TruckScenarioPeer::kDefaultPort << ": " << trucksPeer->error() << "\n";
            trucksPeer.reset();
        }
    }
    err.flush();
    // All the servers run from here on. Locals are destroyed in reverse order of declaration, so
    // each timer goes before the peer its lambda points at.
    return QCoreApplication::exec();
}
