/*
 * Builds the whole station: the device units, the adapters that expose them to the lanes as ports,
 * the LaneEnvironment, the two lanes and the operator actions, then wires device callbacks,
 * station hooks, timers and weight updates to the lanes. Construction order matters because the
 * environment holds references to the adapters, back office and printer, and the lanes and actions
 * are built on that environment. CheckDevices runs the device check, reconnects the curtain PLC
 * and the control boards where needed, and rebuilds the lane layout; CameraTimerTick reruns it
 * from the camera timer while both lanes are empty.
 */
#include "lanes/StationAssembly.h"

#include "backend/BackendClient.h"

#include "core/Log.h"
#include "lanes/Gate.h"
#include "lanes/WeighingJournal.h"
#include "core/MessageLog.h"
#include "core/StationSettings.h"
#include "devices/board/KavoBoards.h"
#include "devices/cameras/CameraBackend.h"
#include "devices/cameras/KVCamera.h"
#include "devices/idcard/IdCardLibrary.h"
#include "devices/plc/PlcXinJe.h"
#include "station/CameraSupervision.h"
#include "station/StationSpeech.h"

namespace st {

namespace {

// No ticket printing on this station: every ticket counts as not printed.
class NoPrinter : public TicketPrinter {
public:
    // Both overrides print nothing and answer false, so callers treat every ticket as not printed.
    bool PrintAfterWeighing(TPWBaseWeight &) override { return false; }
    bool PrintWeightLog(TMeterWeightRecord &, const QString &, int) override { return false; }
};

} // namespace

// Delegates with default options: no printer, back office, camera backend or ID-card library
// supplied.
StationAssembly::StationAssembly(Prompter &prompter)
    : StationAssembly(prompter, Options{})
{
}

// The camera backend and ID-card library are moved out of the options into their units, which
// devices then receives along with the station, scanners and serial ports.
StationAssembly::StationAssembly(Prompter &prompter, Options options)
    : cameras(std::move(options.cameraBackend))
    , idCards(std::move(options.idCardLibrary))
    , station(prompter)
    , devices(station, cameras, scanners, serialPorts, idCards)
{
    station.setRegistration(&registration);
    // Registers the six device units with the station in this order.
    for (DeviceUnit *unit :
         std::initializer_list<DeviceUnit *>{&plc, &boards, &serialPorts, &cameras, &scanners, &idCards})
        station.addDeviceUnit(unit);

    // Each adapter wraps one device unit or the speech as the port the lanes use; they must exist
    // before the environment, which keeps references to them.
    m_cameraPort = std::make_unique<CameraPortAdapter>(cameras.cameras());
    m_boardPort = std::make_unique<BoardPortAdapter>(boards.boards());
    m_plcPort = std::make_unique<PlcPortAdapter>(plc);
    m_voicePort = std::make_unique<VoicePortAdapter>(station.speech());
    m_readerPort = std::make_unique<ReaderPortAdapter>(devices);
    m_idCardPort = std::make_unique<IdCardPortAdapter>(idCards);
    m_backOffice = std::make_unique<SessionBackOffice>(station, &registration.archive);
    TicketPrinter *printer = options.printer;
    // Without a supplied printer, a NoPrinter owned here stands in so the environment always has
    // one to refer to.
    if (!printer) {
        m_ownPrinter = std::make_unique<NoPrinter>();
        printer = m_ownPrinter.get();
    }
    // The back office from the options is used when given, otherwise the session back office; each
    // lane reads its weight through the station's weight service by lane index.
    m_env = std::make_unique<LaneEnvironment>(LaneEnvironment{
        station.settings(), station.messages(), prompter, *m_cameraPort, *m_boardPort, *m_plcPort, *m_voicePort,
        options.backOffice ? *options.backOffice : *m_backOffice, *printer, [this](int lane) { return station.weights().reading(lane); }, LaneWeights{},
        [this] { return station.AskOperationPassword(station.operatePasswordDigest); },
        [this] { return station.AskBusinessPassword(station.operatePasswordDigest); },
        [this] { station.ReloadStation(); }, nullptr, nullptr, nullptr, nullptr, {}, nullptr, {}, {}});
    // The remaining environment fields are set after the aggregate, before the lanes that read
    // them are built.
    m_env->printTime = [] { return backend().GetPrintTime(); };
    m_env->readers = m_readerPort.get();
    m_env->idCards = m_idCardPort.get();
    m_env->weightService = &station.weights();
    m_journal = std::make_unique<WeighingJournal>(WeighingJournal::DefaultFile());
    m_env->journal = m_journal.get();
    // Lanes come after the environment is complete, the actions after the lanes, and wire last
    // because it uses both.
    m_lanes = std::make_unique<Lanes>(*m_env);
    m_actions = std::make_unique<OperatorActions>(station, *m_lanes, registration.archive);
    wire();
}

StationAssembly::~StationAssembly()
{
    // The station is destroyed and the gates released first; the other members then go in reverse
    // order of declaration.
    station.Destroy();
    m_gates.reset();
}

void StationAssembly::StartGatePost()
{
    // Runs only in gate mode and only once; a second call keeps the existing gates.
    if (!station.gateMode || m_gates)
        return;
    m_gates = std::make_unique<Gates>(m_lanes->a(), m_lanes->b(), m_lanes->out(), *m_env);
    devices.router().gateMode = true;
    Log::LogDebug(QStringLiteral("门岗模式: 车牌进出厂记录代替称重"));
}

void StationAssembly::wire()
{
    Lanes &l = *m_lanes;
    for (int i = 0; i < 2; ++i) {
        // Each lane's recognised-plate record is bound to the router under its index, 0 for A and
        // 1 for B.
        devices.router().bindLane(i, l.lane(i).model().recognised);
        // The station is the context object, so the connection ends with the station; every change
        // republishes that lane's view.
        QObject::connect(&l.lane(i), &Lane::changed, &station, [this, i] { publish(i); });
    }
    devices.plateArrived = [this](const PlateArrival &a) { arrive(a); };
    devices.announce = [this](const QString &text, int lane) { m_lanes->out().Announce(text, lane); };
    // Scanned waybills and read vouchers go to their lane.
    devices.scanWaybillA = [this](const QString &code) { m_lanes->a().ScanWaybill(code); };
    devices.scanWaybillB = [this](const QString &code) { m_lanes->b().ScanWaybill(code); };
    devices.takeVoucherA = [this](const QString &card) { m_lanes->a().TakeVoucher(card); };
    devices.takeVoucherB = [this](const QString &card) { m_lanes->b().TakeVoucher(card); };

    station.attachLaneTimers({&l.rasterTimer, {&l.a().inputTimer, &l.b().inputTimer}, {&l.a().likeTimer, &l.b().likeTimer}});
    // Builds the same four view fields that publish copies, but on demand and without emitting.
    station.hooks.laneState = [this](int lane) {
        const LaneModel &m = m_lanes->lane(lane).model();
        LaneView v;
        v.plate = m.admittedPlate;
        v.recognisedPlate = m.recognised.plate;
        v.status = StatusText(m.status);
        v.idCard = m.idCard;
        return v;
    };
    station.hooks.laneBusy = [this](int lane) {
        const LaneModel &m = m_lanes->lane(lane).model();
        // A lane counts as busy with a plate, with any status other than None, or while weighing
        // or its timer is at work.
        return m.hasPlate() || m.status != LaneStatus::None || m.weighBusy || m.timerBusy;
    };
    station.hooks.resetLane = [this](int lane) { m_lanes->lane(lane).ResetLane(); };
    station.hooks.refreshSignalLights = [this] { m_lanes->out().RefreshSignalLights(); };
    // Start mode maps to check mode 0 and any other call to 1; the camera timer uses 2.
    station.hooks.checkDevices = [this](bool startMode) { CheckDevices(startMode ? 0 : 1); };
    station.hooks.applyLayout = [this] { m_actions->ApplyLayout(); };
    station.timer(QStringLiteral("cameraTimer")).handler = [this] { CameraTimerTick(); };

    // Every reading: the lane's weight texts and LED, then the window.
    auto shown = station.weights().displayChanged;
    station.weights().displayChanged = [this, shown](int lane) {
        if (shown)
            shown(lane);
        LaneWeights &w = m_env->weights;
        w.unitText = station.unitText;
        w.displayUnit = station.settings().value(QStringLiteral("displayUnit"));
        // The tolerance is scaled by the unit factor over 1000; for example a tolerance of 20 with
        // a factor of 1000 gives 20.
        w.archiveTolerance = station.weightTolerance.toDouble() * station.unitFactor.toDouble() / 1000.0;
        // 600 in kilograms or 0.6 in any other unit.
        w.onScaleThreshold = station.unitText == QLatin1String("Kg") ? 600 : 0.6;
        w.countWeight = station.config().mainValue(QStringLiteral("countWeight"));
        m_lanes->lane(lane).ShowWeight();
    };
}

void StationAssembly::publish(int lane)
{
    const LaneModel &m = m_lanes->lane(lane).model();
    LaneView &v = station.lane(lane);
    v.plate = m.admittedPlate;
    v.recognisedPlate = m.recognised.plate;
    v.status = StatusText(m.status);
    v.idCard = m.idCard;
    emit station.lanesChanged();
}

void StationAssembly::arrive(const PlateArrival &p)
{
    Lane &lane = m_lanes->lane(p.lane);
    lane.model().recognisedColour = p.colour;
    Arrival a;
    a.plate = p.plate;
    a.colour = p.colour;
    a.openEntryBarrier = p.openGate;
    a.typed = false;
    a.camera = p.camera ? lane.sideOfCamera(p.camera->msgHint()) : Side::None;
    a.image = p.picturePath;
    try {
        lane.Arrive(a);
    } catch (const std::exception &e) {
        Log::LogError(QStringLiteral("车辆到达处理失败 ") + QString::fromLocal8Bit(e.what()));
    }
}

void StationAssembly::CheckDevices(int mode)
{
    // A check already under way makes any nested call a no-op; CameraTimerTick tests the same
    // flag.
    if (m_checking)
        return;
    m_checking = true;
    // The last clock correction is read before and after the check, so a change shows that a
    // correction happened during this run.
    const QDateTime correctedBefore = devices.cameraSupervision().lastCorrection();
    try {
        // A failed device check is only logged; the PLC, boards and layout below are still
        // handled.
        devices.CheckDevices(mode);
    } catch (const std::exception &e) {
        Log::LogError(QStringLiteral("设备检查失败 ") + QString::fromLocal8Bit(e.what()));
    }
    const bool clockTick = devices.cameraSupervision().lastCorrection() != correctedBefore;
    const StationSettings &s = station.settings();

    // The PLC of the curtains and lights.
    const QString rasterIP = s.value(QStringLiteral("rasterIP")).trimmed();
    const bool curtains = s.flag(QStringLiteral("raster_aenabled")) || s.flag(QStringLiteral("raster_benabled"));
    if (TPLC_XinJe *p = plc.plc()) {
        // The PLC is opened only for a non-empty IP that contains a point and no "http", with at
        // least one curtain enabled, and only in mode 0 or when it reports no connection.
        if (!rasterIP.isEmpty() && !rasterIP.contains(QLatin1String("http")) && rasterIP.contains(QLatin1Char('.')) &&
            curtains && (mode == 0 || !p->Status())) {
            p->ResumeExchanges();
            p->Open(rasterIP, 0);
        }
    }
    // Boards are handled only when the Lane A control board is enabled.
    if (s.flag(QStringLiteral("control_aEnabled")))
        connectBoards(mode, clockTick);
    station.weights().DeviceCheckService();

    // Lane B is in use when anything of it is configured.
    const bool laneB = s.flag(QStringLiteral("bEnabled")) || s.flag(QStringLiteral("raster_benabled")) ||
                       !s.value(QStringLiteral("bLeftIP")).trimmed().isEmpty() ||
                       !s.value(QStringLiteral("bRightIP")).trimmed().isEmpty();
    // An unconfigured Lane B has both of its timers stopped.
    if (!laneB) {
        m_lanes->b().inputTimer.stop();
        m_lanes->b().likeTimer.stop();
    }
    Lanes::Layout layout = m_lanes->layout();
    layout.laneBVisible = laneB;
    // The ID-card readers are off for the whole run (the reload switches them
    // off in memory), so their fields show only when the station says so.
    layout.idCardA = station.idcardAEnabled;
    layout.idCardB = station.idcardBEnabled;
    layout.waybillA = s.flag(QStringLiteral("ExternalCode_aEnabled"));
    layout.waybillB = s.flag(QStringLiteral("ExternalCode_bEnabled"));
    layout.boardSpeech = s.flag(QStringLiteral("control_aEnabled"));
    // Reprint is recomputed only in mode 0; other modes keep the current value, which ApplyLayout
    // may have turned off.
    if (mode == 0)
        layout.reprint = s.value(QStringLiteral("inputPrintOut")) == QLatin1String("1") ||
                         s.value(QStringLiteral("outputPrintOut")) == QLatin1String("1");
    m_lanes->setLayout(layout);
    m_checking = false;
}

void StationAssembly::connectBoards(int mode, bool clockTick)
{
    const StationSettings &s = station.settings();
    const QString leftIp = s.value(QStringLiteral("control_aLeftIp")).trimmed();
    const QString rightIp = s.value(QStringLiteral("control_aRightIp")).trimmed();
    const struct {
        TKavoController *board;
        QString address;
        QString caption;
    } ends[] = {{boards.boards().laneALeft(), leftIp, QStringLiteral("主控板A 左设备IP=")},
                {boards.boards().laneARight(), rightIp, QStringLiteral("主控板A 右设备IP=")}};
    for (const auto &e : ends) {
        // A board that is missing, or whose address has no point, is skipped.
        if (!e.board || !e.address.contains(QLatin1Char('.')))
            continue;
        // Each board connects in mode 0 or when it reports no connection, and the result goes to
        // the message line with its address.
        if (mode == 0 || !e.board->Status()) {
            const bool ok = e.board->Connect(e.address, TKavoModbusTcp::kTypeBoard, 0);
            station.messages().ShowMessageLine(e.caption + e.address +
                                               (ok ? QStringLiteral("连接成功！") : QStringLiteral("连接失败！")));
        }
    }
    // The clocks are set only when this check corrected the time and LocalDeviceTime is on; the
    // right board is skipped when it shares the left board's IP, so one board is set only once.
    if (clockTick && s.flag(QStringLiteral("LocalDeviceTime"))) {
        if (TKavoController *b = boards.boards().laneALeft(); b && b->Status())
            b->SetClock();
        if (TKavoController *b = boards.boards().laneARight(); b && b->Status() && rightIp != leftIp)
            b->SetClock();
    }
}

void StationAssembly::CameraTimerTick()
{
    // Skipped while a check runs or either lane holds a plate; otherwise runs the check in mode 2.
    if (m_checking || m_lanes->anyPlate())
        return;
    CheckDevices(2);
}

} // namespace st
