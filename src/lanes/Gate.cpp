/*
 * Decides whether a vehicle at a lane's gate may enter or leave the factory and records its
 * passage with the back office. Arrivals, the gate keeper's button and scanned vouchers each build
 * a GateRequest and call Process, which blocks re-entry for the same gate and runs one Run.
 * process picks the direction from the lane's camera uses, runs the entrance or exit checks, then
 * either announces that nothing was found and starts the lane's retry timer, or calls pass. pass
 * uploads photos, writes the entry or exit record, and ends in passActions, which opens the
 * barrier, drives the camera display and resets the lane. Gates owns one Gate for each lane and
 * registers itself on both lanes.
 */
#include "lanes/Gate.h"

#include "backend/DeviceArchive.h"
#include "backend/GateApi.h"
#include "backend/MeterConfig.h"
#include "backend/WeighingCommitApi.h"
#include "core/Clock.h"
#include "core/DecimalFormat.h"
#include "core/Log.h"
#include "core/MessageLog.h"
#include "core/StationSettings.h"
#include "lanes/Documents.h"
#include "lanes/LaneAdmission.h"
#include "lanes/LaneSignals.h"
#include "station/Prompter.h"

#include <QDateTime>
#include <QSet>

#include <exception>

namespace st {

namespace {

const QString kDoorLog = QStringLiteral("kavoDoorLog");
const QString kEntrance = QStringLiteral("入口");
const QString kExit = QStringLiteral("出口");
const QString kCar = QStringLiteral("小车");
const QString kTruck = QStringLiteral("货车");
const QString kNoVoucher = QStringLiteral("凭证为空，请使用凭证");
const QString kNetworkFailure = QStringLiteral("网络连接失败！请等10秒再试下（联系现场管理人员）");
const QString kVoucherConfig = QStringLiteral("meterBookingCarNfcNo");

// Picks the vehicle class word used in announcements: truck when true, car otherwise.
QString ClassName(bool truck) { return truck ? kTruck : kCar; }

// Surrounding spaces are ignored, so " 1" counts as set; "01" does not.
bool IsOne(const QString &text) { return text.trimmed() == QLatin1String("1"); }

// Index 0 builds lane A's traits; every other index builds lane B's. A asks for a confirm step and
// a voucher confirm; B clears the retry plate on passing.
GateTraits makeTraits(int index)
{
    GateTraits t;
    if (index == 0) {
        t.configError = QStringLiteral(" 门禁A进厂配置错误, 只能入口/出口（二选一）！");
        t.exitHint = QStringLiteral("【可手工补充进厂记录】");
        t.recordExistsEntry = QStringLiteral("(门禁记录已存在可直接进厂) 通过 ");
        t.confirmStep = true;
        t.clearsLikePlate = false;
        t.openBarrierKey = QStringLiteral("inputOpenGate");
        t.voucherConfirm = true;
    } else {
        t.configError = QStringLiteral(" 门禁B出厂配置错误, 只能入口/出口（二选一）！");
        t.recordExistsEntry = QStringLiteral("(门禁记录已存在-直接进厂) 通过 ");
        t.confirmStep = false;
        t.clearsLikePlate = true;
        t.openBarrierKey = QStringLiteral("outputOpenGate");
        t.voucherConfirm = false;
    }
    return t;
}

} // namespace

// The traits are built once on first use and shared; any index other than 0 returns B's traits.
const GateTraits &GateTraits::of(int index)
{
    static const GateTraits a = makeTraits(0);
    static const GateTraits b = makeTraits(1);
    return index == 0 ? a : b;
}

// Gives the direction code and which camera acts. With a reporting side, that side acts, and its
// use is taken only when above 1. Without one, left 2 and right 0 gives code 2 on the left camera;
// left 3 and right 3 gives code 3 with no acting camera and the left camera's address. Mixed uses
// such as 2 and 3 leave d as it was constructed.
GateDirection DecideGateDirection(int left, int right, Side reporting)
{
    GateDirection d;
    if (reporting != Side::None) {
        d.camera = reporting;
        d.addressOf = reporting;
        if (reporting == Side::Left && left > 1)
            d.code = left;
        else if (reporting == Side::Right && right > 1)
            d.code = right;
        return d;
    }
    if (left >= 2 && right == 0) {
        d = {left, Side::Left, Side::Left};
    } else if (right > 1 && left == 0) {
        d = {right, Side::Right, Side::Right};
    } else if (left == right && left > 1) {
        // Both cameras serve the same direction: neither acts, the left one is named.
        d = {left, Side::None, Side::Left};
    }
    return d;
}

// Keeps only ASCII digits, letters and '.', so "苏A12345" becomes "A12345"; this is the looser form
// tried when the exact plate has no in-factory record.
QString GatePlateCore(const QString &plate)
{
    QString out;
    for (const QChar c : plate) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '.')
            out += c;
    }
    return out;
}

// The state of one run of the processing.
struct Gate::Run {
    // A private copy, so the caller's request object is never changed by the run.
    GateRequest request;
    // The trimmed plate; exit checks may replace it with the plate on the found entry record.
    QString plate;
    ApiContext ctx;
    GateDirection direction;
    bool entrance = false;
    int cameraNo = 0;      // acting camera, 0 none
    QString address;       // camera address sent to the back office
    bool found = false;
    bool truck = false;
    // Set when a lookup failed with a negative result code, and cleared again once a record is
    // found.
    bool networkFailure = false;
    bool weighingAnswer = false; // the truck was found by the weighing admission query
    TPWBaseWeight weighing;      // its answer
    TMeterAccessLog answer;      // the booking or whitelist answer, or the entry record at an exit
    QString refusal;             // the automatic exit's refusal text
};

Gate::Gate(Lane &lane, LaneSignals &laneSignals, LaneEnvironment &env)
    : m_lane(lane)
    , m_signals(laneSignals)
    , m_env(env)
    , m_traits(GateTraits::of(lane.traits().index))
{
}

void Gate::announce(const QString &text) { m_signals.Announce(text, 0); }

void Gate::announceGate(const QString &text) { m_signals.Announce(text, m_lane.traits().laneNo); }

// The list refresh callback is optional; without it, refreshes are skipped.
void Gate::refresh(int list)
{
    if (refreshList)
        refreshList(list);
}

void Gate::Arrive(const Arrival &arrival)
{
    GateRequest r;
    r.plate = arrival.plate;
    r.colour = arrival.colour;
    r.openEntryBarrier = arrival.openEntryBarrier;
    // Any value other than "0", including an unset one, means the entry is confirmed.
    r.confirm = m_env.settings.value(QStringLiteral("inputAutoArrive")) != QLatin1String("0");
    r.manual = false;
    r.camera = arrival.camera;
    r.image = arrival.image;
    Process(r);
}

void Gate::LaneButton()
{
    // Pressing the button again while a manual pass is running has no effect.
    if (m_busy)
        return;
    if (!m_env.backOffice.registered()) {
        m_env.prompter.showMessage(QStringLiteral("地磅后台未能连接！点击确定后重新连接"));
        // An unregistered station is reloaded after the message is shown, and this press does
        // nothing more.
        if (m_env.reloadStation)
            m_env.reloadStation();
        return;
    }
    // A site may want the gate keeper's buttons behind the operation password.
    if (m_env.settings.value(keys::GateButtonPassword).trimmed() == QLatin1String("1") &&
        !(m_env.askOperationPassword && m_env.askOperationPassword()))
        return;
    const LaneModel &m = m_lane.model();
    const QString plate = SafePlate(m.recognised.plate);
    if (plate.isEmpty()) {
        announce(QStringLiteral("没有车牌号,无法进厂"));
        return;
    }
    GateRequest r;
    r.plate = plate;
    r.colour = m.recognisedColour;
    r.openEntryBarrier = true;
    r.confirm = true;
    r.manual = true;
    r.camera = m_lane.sideOfCamera(m.recognised.currentCamera);
    r.image = m.recognised.plateImage;
    // The busy flag wraps the synchronous Process call and the lane is notified on both edges, so
    // views can disable the button meanwhile.
    m_busy = true;
    emit m_lane.changed();
    Process(r);
    m_busy = false;
    emit m_lane.changed();
}

void Gate::Process(const GateRequest &request)
{
    const QString plate = SafePlate(request.plate);
    if (plate.isEmpty())
        return;
    // The queue runs while the back office answers: a second plate at this
    // gate meanwhile must not write a second record for the same vehicle.
    static thread_local QSet<const Gate *> running;
    // The set is keyed per Gate, so lanes A and B can each have one run in progress on this
    // thread, but never two on the same gate.
    if (running.contains(this)) {
        Log::LogCategory(QStringLiteral("车号:") + plate + QStringLiteral(" 上一车牌正在处理中,本次不处理"), kDoorLog);
        return;
    }
    running.insert(this);
    // Exceptions from the run are logged under the plate; the gate is then released below either
    // way, so a failing run does not block later plates.
    try {
        Run run;
        run.request = request;
        run.plate = plate;
        run.ctx = m_env.backOffice.context();
        process(run);
    } catch (const std::exception &e) {
        Log::LogCategory(QStringLiteral("车号:") + plate + QStringLiteral(" 门禁处理报错！") +
                             QString::fromLocal8Bit(e.what()),
                         kDoorLog);
    } catch (...) {
        Log::LogCategory(QStringLiteral("车号:") + plate + QStringLiteral(" 门禁处理报错！"), kDoorLog);
    }
    running.remove(this);
}

void Gate::process(Run &run)
{
    run.direction =
        DecideGateDirection(m_lane.cameraUse(Side::Left), m_lane.cameraUse(Side::Right), run.request.camera);
    // Code 4 is handled like code 3; only 2, which is the entrance, and 3, which is the exit, go
    // on.
    int code = run.direction.code == 4 ? 3 : run.direction.code;
    if (code != 2 && code != 3) {
        announce(m_traits.configError);
        return;
    }
    run.entrance = code == 2;
    // A camera number of 0 means no camera acts, and passActions then skips all camera output.
    run.cameraNo = run.direction.camera == Side::None ? 0 : m_lane.cameraNumber(run.direction.camera);
    if (run.direction.addressOf != Side::None)
        run.address = m_env.cameras.address(m_lane.cameraNumber(run.direction.addressOf));

    // A false result means the check has already announced or handled the case; true means carry
    // on, found or not.
    const bool checked = run.entrance ? entranceChecks(run) : exitChecks(run);
    if (!checked)
        return; // refused and announced
    // Manual requests pass even when nothing was found, and the record is then written without
    // back office data.
    if (!run.found && !(run.request.manual)) {
        nothingFound(run);
        return;
    }
    pass(run);
}

bool Gate::inFactory(Run &run, const QString &plate, TMeterAccessLog &record)
{
    // The record is reset first, so fields left over from an earlier lookup are never sent.
    record = TMeterAccessLog{};
    record.carNo() = plate;
    if (run.ctx.configOn(kVoucherConfig))
        record.nfcNo() = m_lane.model().nfcNo.trimmed();
    if (IsOne(run.ctx.station().enabledCarLogDoor()))
        record.accessArriveLoadometerNo() = run.ctx.station().loadometerNo().trimmed();
    const bool found = GetInFactoryAccessLog(run.ctx, record);
    // Only a failed lookup with a negative result code counts as a network failure; a clean "not
    // found" does not.
    if (!found && record.resultCode < 0)
        run.networkFailure = true;
    return found;
}

bool Gate::exitChecks(Run &run)
{
    const TPWBaseLoadometer &station = run.ctx.station();
    TMeterAccessLog entry;
    // The exact plate is tried first; the core plate is tried only when it is non-empty and
    // different, which avoids asking the same question twice.
    bool found = inFactory(run, run.plate, entry);
    if (!found) {
        const QString core = GatePlateCore(run.plate);
        if (!core.isEmpty() && core != run.plate)
            found = inFactory(run, core, entry);
    }
    QString leaveMessage;
    // An automatic exit with no in-factory record can still be accepted by the leave check when
    // meterAccessLogLeave is on; manual exits skip it.
    if (!found && !run.request.manual && run.ctx.configOn(QStringLiteral("meterAccessLogLeave"))) {
        entry = TMeterAccessLog{};
        entry.carType() = QStringLiteral("1");
        entry.carNo() = run.plate;
        entry.accessLeaveLoadometerNo() = station.loadometerNo().trimmed();
        entry.accessLeaveLoadometerName() = station.loadometerName().trimmed();
        entry.accessLeaveDeviceIp() = run.address;
        found = CheckAccessLeave(run.ctx, entry);
        if (!found) {
            leaveMessage = entry.resultMessage;
            if (entry.resultCode < 0)
                run.networkFailure = true;
        }
    }
    if (!found) {
        // A not-found exit still returns true: an automatic one reaches nothingFound with this
        // refusal text, and a manual one passes without an entry record.
        if (!run.request.manual)
            run.refusal = run.plate + QStringLiteral(" 未查询到在厂记录，不能自动出厂！") + m_traits.exitHint + leaveMessage;
        return true;
    }

    run.found = true;
    // A record found is no network failure, whatever the queries before it met.
    run.networkFailure = false;
    run.answer = entry;
    const QString recorded = SafePlate(entry.carNo());
    if (!recorded.isEmpty())
        run.plate = recorded;
    run.truck = entry.carType().trimmed() == QLatin1String("0");
    // Any doorInside value other than "0" skips the truck and car leave checks below.
    if (station.doorInside().trimmed() != QLatin1String("0"))
        return true;
    if (run.truck) {
        TMeterWayCar way;
        way.carNo() = run.plate;
        way.id() = entry.idMeterWayCar().trimmed();
        way.leaveLoadometerNo() = station.loadometerNo().trimmed();
        way.leaveLoadometerName() = station.loadometerName().trimmed();
        way.deviceIp() = run.address;
        if (!GetWayCarCanLeave(run.ctx, way)) {
            // Not one of the refusals kept to the gate's own cameras.
            announce(QStringLiteral("车号: ") + run.plate + way.resultMessage);
            return false;
        }
        return voucherCheck(run, false, way.nfcId().trimmed());
    }
    // Cars are checked against a time limit; a refusal only stops automatic exits, so a manual
    // exit goes on despite it.
    TMeterAccessLog limit;
    limit.carNo() = run.plate;
    limit.timeLimitType() = QStringLiteral("2");
    limit.accessLeaveLoadometerNo() = station.loadometerNo().trimmed();
    limit.accessLeaveLoadometerName() = station.loadometerName().trimmed();
    limit.accessLeaveDeviceIp() = run.address;
    if (!GetCarTimeLimit(run.ctx, limit) && !run.request.manual) {
        announceGate(QStringLiteral("车号: ") + run.plate + QStringLiteral(" 有在厂记录，不能自动出厂！") +
                     limit.resultMessage);
        return false;
    }
    return true;
}

bool Gate::entranceChecks(Run &run)
{
    const TPWBaseLoadometer &station = run.ctx.station();
    // Asks whether this plate may arrive as the given car type, filling the answer in place and
    // flagging a network failure on negative codes.
    auto canEnter = [&](const QString &carType, TMeterAccessLog &answer) {
        answer = TMeterAccessLog{};
        answer.carType() = carType;
        answer.carNo() = run.plate;
        answer.accessArriveLoadometerNo() = station.loadometerNo().trimmed();
        answer.accessArriveLoadometerName() = station.loadometerName().trimmed();
        answer.accessArriveDeviceIp() = run.address;
        const bool ok = CheckAccessArrival(run.ctx, answer);
        if (!ok && answer.resultCode < 0)
            run.networkFailure = true;
        return ok;
    };

    if (IsOne(station.enabledCarWay())) {
        TPWBaseWeight &w = run.weighing;
        w.carNo() = run.plate;
        w.deviceIp() = run.address;
        // An unparsable tMark becomes 0 before AdmissionType maps it.
        const int type = AdmissionType(int(ParseWholeNumber(station.tMark().trimmed()).value_or(0)));
        CheckArrival(run.ctx, w, type, 0);
        if (w.resultCode == 0) {
            // The bridge type is enforced only on automatic passes and only for admission types 1
            // to 3.
            if (!run.request.manual && type >= 1 && type <= 3 && !ArrivalTypeAccepted(type, w.arriveType())) {
                announce(QStringLiteral("该地磅类型为") + BridgeTypeName(type) + QStringLiteral(" 与当前不一致(") +
                         w.arriveType() + QLatin1Char(')'));
                return false;
            }
            run.found = run.truck = run.weighingAnswer = true;
            if (!voucherCheck(run, true, w.nfcId().trimmed()))
                return false;
        } else if (w.resultCode == 1000) {
            run.truck = true;
            const QString text = QStringLiteral("车号:") + run.plate + QLatin1Char(' ') + kTruck +
                                 m_traits.recordExistsEntry + kEntrance + QStringLiteral(" 成功！");
            passActions(run, text, station.loadometerName().trimmed());
            return false; // passed without a record
        } else if (w.resultCode == 100) {
            if (canEnter(QStringLiteral("0"), run.answer)) {
                run.found = run.truck = true;
                if (!voucherCheck(run, true, run.answer.nfcNo().trimmed()))
                    return false;
            }
        } else {
            announce(QStringLiteral("查询运单信息失败！") + w.resultMessage);
            return false;
        }
    }
    // Reached when weighing is off or found nothing: the car log may admit the plate as a car.
    if (!run.found && IsOne(station.enabledCarLog())) {
        if (canEnter(QStringLiteral("1"), run.answer)) {
            run.found = true;
            run.truck = false;
        }
    }
    if (!run.found)
        return true;
    // A found vehicle overrides any earlier lookup that flagged a network failure.
    run.networkFailure = false;

    TMeterAccessLog inside;
    // A truck already inside is always refused. A car is refused only within 180 s of its last
    // arrival: arrived at 10:00:00, it is refused at 10:02:00 but allowed at 10:03:01. An arrival
    // time that cannot be parsed does not refuse.
    if (inFactory(run, run.plate, inside)) {
        const QString since = inside.accessArriveTime().trimmed();
        if (run.truck) {
            announceGate(run.plate + QStringLiteral(" 已有进厂记录") + since + QStringLiteral(", 未出厂不能再次进厂"));
            return false;
        }
        const QDateTime at = QDateTime::fromString(since, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (at.isValid() && at.addSecs(180) > clock().now()) {
            announceGate(run.plate + QStringLiteral(" 已有进厂记录") + since + QStringLiteral("，无需重复进厂"));
            return false;
        }
    }
    return true;
}

bool Gate::voucherCheck(Run &run, bool entrance, const QString &expected)
{
    // Voucher checks apply only while meterBookingCarNfcNo is switched on.
    if (!run.ctx.configOn(kVoucherConfig))
        return true;
    const TPWBaseConfig &item = run.ctx.configuration().item(
        entrance ? QStringLiteral("meterBookingCarNfcNoArrive") : QStringLiteral("meterBookingCarNfcNoLeave"));
    LaneModel &m = m_lane.model();
    const QString v = m.nfcNo.trimmed();
    // Strict mode: a voucher must be present and equal to the expected one, ignoring case and
    // surrounding spaces; an empty expected value always refuses.
    if (IsOne(item.configName)) {
        if (v.isEmpty()) {
            announceGate(kNoVoucher);
            return false;
        }
        if (expected.isEmpty() || !SameText(v, expected)) {
            announceGate(run.plate + QStringLiteral("对应凭证不一样,请核对-") + v);
            return false;
        }
        return true;
    }
    // Otherwise an empty voucher is refused only when the lane's external code flag is set and
    // configValueMin is "1".
    if (v.isEmpty() && m_env.settings.flag(m_lane.traits().externalCodeKey) && IsOne(item.configValueMin)) {
        announceGate(kNoVoucher);
        return false;
    }
    // An empty lane voucher is filled from the expected one, so pass records it.
    if (v.isEmpty() && !expected.isEmpty()) {
        m.nfcNo = expected;
        emit m_lane.changed();
    }
    return true;
}

void Gate::nothingFound(Run &run)
{
    // A network failure replaces every other refusal, because the lookups could not be trusted.
    if (run.networkFailure) {
        announce(kNetworkFailure);
        return;
    }
    const TPWBaseLoadometer &station = run.ctx.station();
    LaneModel &m = m_lane.model();
    QString text = run.refusal;
    if (text.isEmpty()) {
        if (!IsOne(station.enabledCarWay()))
            text = run.plate + QStringLiteral(" 找不到对应的车辆白名单，请人工核对车牌号！");
        else if (station.enabledCarLog().trimmed() != QLatin1String("0"))
            text = run.plate + QStringLiteral(" 找不到对应的货车运单（含车辆白名单），请人工核对车牌号！");
        else
            text = run.plate + QStringLiteral(" 找不到对应的货车运单，请人工核对车牌号！");
    }
    // The retry count is shown in brackets after the first retry, so repeated announcements can be
    // told apart.
    if (m.likeRetries > 0)
        text += QStringLiteral("（") + QString::number(m.likeRetries) + QStringLiteral("）");
    announce(text);
    const LaneTraits &t = m_lane.traits();
    // Starts retrying only if no retry is already running and the maximum retry setting is above
    // 0; the plate is remembered for the timer.
    if (!m_lane.likeTimer.isActive() && !m.likeTimerOn && m_env.settings.number(t.maxLikeKey, 0) > 0) {
        m.likeRetries = 0;
        m.likePlate = run.plate;
        m.likeTimerOn = true;
        // A zero interval would ask the back office without pause.
        const int interval = m_env.settings.number(t.intervalKey, 10000);
        m_lane.likeTimer.start(interval > 0 ? interval : 10000);
    }
    emit m_lane.changed();
}

bool Gate::uploadImages(Run &run, QString &images)
{
    LaneModel &m = m_lane.model();
    // The photos are named after the vehicle at the gate; the lane admits no truck here.
    const QString admitted = m.admittedPlate;
    m.admittedPlate = run.plate;
    const bool ok = m_lane.CaptureWeighingImages();
    m.admittedPlate = admitted;
    if (!ok)
        return false;
    const QString side = m_lane.traits().index == 0 ? QStringLiteral("a") : QStringLiteral("b");
    QStringList urls;
    // URLs are collected in the order Left, Client, Right; lane B, for example, matches slot
    // fields such as "Edt_bImageClient". Slots with blank URLs are skipped and the rest are joined
    // with commas.
    for (const char *name : {"Left", "Client", "Right"}) {
        const QString field = QStringLiteral("Edt_") + side + QStringLiteral("Image") + QLatin1String(name);
        const auto &slotTraits = m_lane.traits().images;
        for (size_t i = 0; i < slotTraits.size() && i < m.images.size(); ++i)
            if (slotTraits[i].field == field && !m.images[i].url.trimmed().isEmpty())
                urls << m.images[i].url.trimmed();
    }
    images = urls.join(QLatin1Char(','));
    return true;
}

bool Gate::askDriver(Run &run, TMeterAccessLog &record)
{
    // Without a dialog, manual registration cannot happen; the run is logged and the pass stops.
    if (!dialogs) {
        Log::LogCategory(QStringLiteral("车号:") + run.plate + QStringLiteral(" 没有登记窗口,不能手工登记"), kDoorLog);
        return false;
    }
    AccessDriverEntry entry;
    entry.plate = run.plate;
    entry.driver = record.carDriver();
    entry.phone = record.carDriverPhone();
    // The dialog edits the arrival note at an entrance and the leave note at an exit, and writes
    // back the trimmed texts only when confirmed.
    entry.note = run.entrance ? record.accessArriveNote() : record.accessLeaveNote();
    if (!dialogs->askDriver(entry))
        return false;
    record.carDriver() = entry.driver.trimmed();
    record.carDriverPhone() = entry.phone.trimmed();
    (run.entrance ? record.accessArriveNote() : record.accessLeaveNote()) = entry.note.trimmed();
    return true;
}

void Gate::pass(Run &run)
{
    LaneModel &m = m_lane.model();
    // A pass ends any pending retry for this lane, before the confirm step and the upload can stop
    // it.
    if (m_lane.likeTimer.isActive())
        m_lane.likeTimer.stop();
    m.likeTimerOn = false;
    m.likeRetries = 0;
    if (m_traits.clearsLikePlate)
        m.likePlate.clear();

    // On lane A, an unconfirmed entry only announces that the vehicle may enter; the record waits
    // for a confirmed request such as the button.
    if (run.entrance && m_traits.confirmStep && !run.request.confirm) {
        announce(run.plate + QStringLiteral(" 可以进厂！需安保检查后点击进厂"));
        return;
    }
    QString images;
    // Photos are uploaded before any record is written, so a failed upload leaves no record.
    if (!uploadImages(run, images))
        return; // the upload announced its failure

    const TPWBaseLoadometer &station = run.ctx.station();
    const QString manualFlag = run.request.manual ? QStringLiteral("1") : QStringLiteral("0");
    const QString voucher = m.nfcNo.trimmed();
    TMeterAccessLog record;
    if (run.entrance) {
        // Booking or whitelist answers seed the record; a weighing answer starts from an empty
        // record and copies driver and voucher fields below.
        if (run.found && !run.weighingAnswer)
            record = run.answer; // booking or whitelist: driver, voucher, traffic type and links
        // The result fields are reset so EnterFactory's outcome is not confused with the answer's.
        record.resultCode = -1;
        record.resultMessage.clear();
        if (run.weighingAnswer) {
            const TPWBaseWeight &w = run.weighing;
            record.carDriver() = w.driver().trimmed();
            record.carDriverId() = w.driverId().trimmed();
            record.carDriverPhone() = w.driverMobile().trimmed();
            record.nfcNo() = w.nfcId().trimmed();
        }
        // A voucher from the answer wins; the lane's voucher is used only when the answer has
        // none.
        if (record.nfcNo().trimmed().isEmpty())
            record.nfcNo() = voucher;
        if (run.truck && record.trafficType().trimmed().isEmpty())
            record.trafficType() = QStringLiteral("7");
        record.carType() = run.truck ? QStringLiteral("0") : QStringLiteral("1");
        record.carNo() = run.plate;
        record.accessFlag() = QStringLiteral("1");
        record.accessArriveFlag() = manualFlag;
        record.accessArriveNote() = run.request.manual ? QStringLiteral("手动进厂") : QStringLiteral("自动进厂");
        record.accessArriveImage() = images;
        record.accessArriveLoadometerNo() = station.loadometerNo().trimmed();
        record.accessArriveLoadometerName() = station.loadometerName().trimmed();
        record.accessArriveDeviceIp() = run.address;
        // Manual car entries are refused when the station admits only trucks, that is when the way
        // is on and the car log is "0"; otherwise the driver is asked for.
        if (run.request.manual && !run.truck) {
            if (IsOne(station.enabledCarWay()) && station.enabledCarLog().trimmed() == QLatin1String("0")) {
                m_env.messages.ShowMessageLine(QStringLiteral("车号:") + run.plate +
                                               QStringLiteral(" 不能进厂！该入口只过货车，不能手工进厂！ "));
                return;
            }
            if (!askDriver(run, record))
                return;
        }
        if (!EnterFactory(run.ctx, record)) {
            announce(QStringLiteral("车号:") + run.plate + QStringLiteral(" 进厂失败！") + record.resultMessage);
            return;
        }
        const QString text = QStringLiteral("车号:") + run.plate + QLatin1Char(' ') + ClassName(run.truck) +
                             QLatin1Char('(') + record.carDriver() + QLatin1Char(' ') + record.carDriverPhone() +
                             QStringLiteral(") 通过 ") + kEntrance + QStringLiteral(" 成功！");
        passActions(run, text, record.nfcNo());
        refresh(0);
        refresh(1);
        return;
    }

    const TMeterAccessLog &entry = run.answer;
    record.carType() = run.truck ? QStringLiteral("0") : QStringLiteral("1");
    record.carNo() = run.plate;
    record.accessFlag() = QStringLiteral("2");
    record.accessLeaveFlag() = manualFlag;
    record.accessLeaveNote() = run.request.manual ? QStringLiteral("手动出厂") : QStringLiteral("自动出厂");
    record.accessLeaveImage() = images;
    record.accessLeaveLoadometerNo() = station.loadometerNo().trimmed();
    record.accessLeaveLoadometerName() = station.loadometerName().trimmed();
    record.accessLeaveDeviceIp() = run.address;
    record.nfcNo() = voucher;
    // Exits with a found entry carry its id, driver and arrival note; the link fields are copied
    // only when non-empty, so blank entry fields never clear anything.
    if (run.found) {
        record.id() = entry.id();
        record.carDriver() = entry.carDriver();
        record.carDriverId() = entry.carDriverId();
        record.carDriverPhone() = entry.carDriverPhone();
        record.accessArriveNote() = entry.accessArriveNote();
        for (const auto member :
             {TMeterAccessLog::M::trafficType, TMeterAccessLog::M::idMeterVisitorBooking,
              TMeterAccessLog::M::billNoMeterVisitorBooking, TMeterAccessLog::M::idMeterPlan,
              TMeterAccessLog::M::billNoMeterPlan, TMeterAccessLog::M::idMeterSchedulingPlan,
              TMeterAccessLog::M::billNoMeterSchedulingPlan})
            if (!entry[member].trimmed().isEmpty())
                record[member] = entry[member];
    }
    if (run.request.manual && !run.truck && !askDriver(run, record))
        return;
    const QString head = QStringLiteral("车号:") + run.plate + QLatin1Char(' ') + ClassName(run.truck);
    const QString tail = kExit + QStringLiteral(" 成功！");
    if (LeaveFactory(run.ctx, record)) {
        passActions(run,
                    head + QLatin1Char('(') + record.carDriver() + QLatin1Char(' ') + record.carDriverPhone() +
                        QStringLiteral(") 通过 ") + tail,
                    record.nfcNo());
        refresh(1);
        return;
    }
    // Result 1000 from the leave call is treated as already passed and takes the pass actions with
    // a different text.
    if (record.resultCode == 1000) {
        passActions(run, head + QStringLiteral("(门禁记录已存在可直接出厂) 通过 ") + tail,
                    station.loadometerName().trimmed());
        refresh(1);
        return;
    }
    announce(QStringLiteral("车号:") + run.plate + QStringLiteral(" 出厂失败！") + record.resultMessage);
}

void Gate::passActions(Run &run, const QString &doorText, const QString &logTail)
{
    // The log line adds the voucher, or the loadometer name, to the announced text.
    Log::LogCategory(doorText + logTail, kDoorLog);
    if (run.cameraNo != 0) {
        // The barrier setting depends on direction and class, and it must be exactly "1" for the
        // barrier to open.
        const QString barrierKey = run.entrance ? QStringLiteral("inputOpenGate")
                                   : run.truck  ? QStringLiteral("outputOpenGateWeight")
                                                : QStringLiteral("outputOpenGate");
        if (m_env.settings.value(barrierKey) == QLatin1String("1"))
            m_env.cameras.openGate(run.cameraNo);
        m_env.cameras.showText(run.cameraNo, clock().now().toString(QStringLiteral("yyyy-MM-dd")), 98, 3);
        m_env.cameras.showText(run.cameraNo, run.plate, 98, 1);
        m_env.cameras.showText(run.cameraNo, QString(), 98, 2);
        m_env.cameras.sayText(run.cameraNo, run.plate + QStringLiteral("请通过"));
    }
    announce(doorText + run.ctx.station().loadometerName().trimmed());
    LaneModel &m = m_lane.model();
    // The recognised plate is cleared only if it is the passed plate or the plate originally
    // requested.
    if (m.recognised.plate.trimmed() == run.plate || m.recognised.plate.trimmed() == run.request.plate.trimmed())
        m.recognised.plate.clear();
    m_lane.ResetLane();
    emit m_lane.changed();
}

void Gate::TakeVoucher(const QString &text)
{
    try {
        LaneModel &m = m_lane.model();
        const ApiContext ctx = m_env.backOffice.context();
        QString s = text.trimmed();
        QString r = m.recognised.plate.trimmed();
        const QString v = m.nfcNo.trimmed();
        const TPWBaseConfig &item = ctx.configuration().item(kVoucherConfig);
        const bool loose = IsOne(item.configName);
        // A scan equal to the lane's current voucher, with a plate present, needs no booking
        // lookup.
        bool run = !v.isEmpty() && SameText(v, s) && !r.isEmpty();
        // In external system mode the scanned text is taken as the voucher without lookup, but a
        // plate is still required.
        if (!run && ExternalSystemMode(ctx)) {
            if (r.isEmpty()) {
                announceGate(QStringLiteral("车牌号为空！无效的凭证信息=") + s);
                return;
            }
            s = WithoutCrLf(s);
            m.nfcNo = s;
            announceGate(QStringLiteral("车号为") + r + QStringLiteral(" 凭证信息=") + s);
            run = true;
        }
        if (!run) {
            // Without a plate, the lookup still goes ahead in loose mode when configValueMin is
            // "0".
            if (r.isEmpty() && !(loose && item.configValueMin.trimmed() == QLatin1String("0"))) {
                announceGate(QStringLiteral("车牌号为空！无效的凭证信息=") + s);
                return;
            }
            s = WithoutCrLf(s);
            TMeterBookingCar booking;
            booking.nfcNo() = s;
            booking.arriveLoadometerNo() = ctx.station().loadometerNo();
            booking.arriveLoadometerName() = ctx.station().loadometerName();
            if (m.recognised.currentCamera != 0)
                booking.deviceIp() = m_env.cameras.address(m.recognised.currentCamera);
            if (!GetBookingByNfcNo(ctx, booking)) {
                announceGate(QStringLiteral("车号为") + r + QStringLiteral(" 未登记的凭证信息=") + s);
                return;
            }
            const QString b = SafePlate(booking.carNo());
            const QString mismatch = QStringLiteral("车号为") + r + QStringLiteral(" 已登记的凭证信息=") + s +
                                     QStringLiteral(" 请核对车号=") + b;
            // Strict mode needs the booking plate to match the recognised one, ignoring case and
            // spaces.
            if (!loose) {
                if (!SameText(b, r)) {
                    announceGate(mismatch);
                    return;
                }
            } else {
                static const QStringList anyPlate = {QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("0"),
                                                     QStringLiteral("1"),  QStringLiteral("2"),  QStringLiteral("3"),
                                                     QStringLiteral("4"),  QStringLiteral("5")};
                // Loose mode compares plates as ASCII letters and digits only; listed business
                // types skip the plate match altogether.
                if (ReducedPlate(b) != ReducedPlate(r) && !anyPlate.contains(booking.businessType().trimmed())) {
                    announceGate(mismatch);
                    return;
                }
                // In loose mode the booking's plate replaces the recognised one, and the run uses
                // it.
                if (!b.isEmpty() && b != r) {
                    r = b;
                    m.recognised.plate = b; // the booking's plate is the one at the gate
                }
            }
            m.nfcNo = s;
            announceGate(QStringLiteral("车号为") + r + QStringLiteral(" 凭证信息=") + s);
            emit m_lane.changed();
        }
        // Nothing is processed without a voucher, for example when an earlier step cleared it.
        if (m.nfcNo.trimmed().isEmpty())
            return;
        GateRequest g;
        g.plate = r;
        g.colour = m.recognisedColour;
        g.openEntryBarrier = m_env.settings.value(m_traits.openBarrierKey) != QLatin1String("0");
        // On lane B the voucher request is always confirmed; lane A follows inputAutoArrive.
        g.confirm = !m_traits.voucherConfirm ||
                    m_env.settings.value(QStringLiteral("inputAutoArrive")) != QLatin1String("0");
        g.manual = false;
        g.camera = m_lane.sideOfCamera(m.recognised.currentCamera);
        g.image = m.recognised.plateImage;
        Process(g);
    } catch (const std::exception &e) {
        Log::LogCategory(QStringLiteral("凭证门禁处理报错！") + QString::fromLocal8Bit(e.what()), kDoorLog);
    } catch (...) {
    }
}

void Gate::AskVoucher()
{
    const LaneModel &m = m_lane.model();
    const ApiContext ctx = m_env.backOffice.context();
    const TPWBaseConfig &item = ctx.configuration().item(kVoucherConfig);
    const QString r = m.recognised.plate.trimmed();
    // The plate is required unless loose mode is on with configValueMin "0".
    if (r.isEmpty() && !(IsOne(item.configName) && item.configValueMin.trimmed() == QLatin1String("0"))) {
        announce(QStringLiteral("进厂车号为空！不能读取凭证！"));
        return;
    }
    if (!m_env.documentDialogs)
        return;
    DocumentDialogInput in{r, QString(), QString(), QString(), QString(), true};
    QString result;
    // Only a non-empty dialog result is processed, and it is trimmed.
    if (m_env.documentDialogs->askVoucher(in, result) && !result.trimmed().isEmpty())
        TakeVoucher(result.trimmed());
}

Gates::Gates(Lane &a, Lane &b, LaneSignals &laneSignals, LaneEnvironment &env)
    : m_laneA(a)
    , m_laneB(b)
    , m_a(a, laneSignals, env)
    , m_b(b, laneSignals, env)
{
    // Both lanes point back at this object, which is why the destructor unregisters it.
    a.gate = this;
    b.gate = this;
}

Gates::~Gates()
{
    // A lane is cleared only while it still points here, so a newer registration is left alone.
    for (Lane *lane : {&m_laneA, &m_laneB})
        if (lane->gate == this)
            lane->gate = nullptr;
}

void Gates::wire(GateDialogs *dialogs, std::function<void(int list)> refreshList)
{
    m_a.dialogs = m_b.dialogs = dialogs;
    // Assignment runs right to left: m_b receives the moved callback and m_a copies it, so both
    // gates share it.
    m_a.refreshList = m_b.refreshList = std::move(refreshList);
}

} // namespace st
