/*
 * Decides whether a plate reported at a weighbridge lane may drive on, and applies the outcome to
 * the lane. Arrive cleans the plate, drops a report while the lane's own query is in flight, works
 * out the camera use code, turns trucks away while the scale is taken, and calls Admission.
 * Admission asks the open-record query (CheckLeave) and, only when the decision table asks for it,
 * the arrival query (CheckArrival), running DecideAdmission once per answer. A refusal may start
 * the retry timer and tells the driver why; an admission copies the record into the lane model and
 * greets the truck on cameras, boards and voice. EnterPlate and EnterRecognised feed operator
 * input through the same path.
 */
#include "lanes/LaneAdmission.h"

#include "backend/DeviceArchive.h"
#include "backend/GateApi.h"
#include "backend/IotApi.h"
#include "backend/MeterConfig.h"
#include "backend/WeighingCommitApi.h"
#include "core/Clock.h"
#include "core/DecimalFormat.h"
#include "core/Log.h"
#include "core/MessageLog.h"
#include "core/StationSettings.h"
#include "lanes/Lane.h"
#include "lanes/LaneSignals.h"
#include "station/Prompter.h"

#include <QSet>

#include <exception>

namespace st {

namespace {

// Alarm directions handed to RaiseAlarm: entrance and exit.
const QString kIn = QStringLiteral("进");
const QString kOut = QStringLiteral("出");

// Texts in which the lanes differ.
struct LaneTexts {
    bool queueByNumber;       // Lane B names the weighbridge by number
    QString queue;            // the scale is taken by an admitted truck
    QString weightIndicator;  // weight below the on-scale threshold: check the indicator
    QString weightTruck;      // weight of a truck: check the scale
    bool transferWaybillText; // T = 3 has its own "no waybill" text
};

const LaneTexts &TextsOf(int index)
{
    static const LaneTexts texts[2] = {
        {false, QStringLiteral(" 地磅上有车,请稍等排队中 "),
         QStringLiteral(" 地磅重量不为0,无法抬杆,请检查地磅电子仪表 "),
         QStringLiteral(" 地磅重量不为0,无法抬杆,请检查地磅是否有车 "), true},
        {true, QStringLiteral("地磅上有车,请稍等排队中"),
         QStringLiteral(" 地磅2重量不为0,无法抬杆,请检查地磅电子仪表 "),
         QStringLiteral(" 地磅2重量不为0,无法抬杆,请检查地磅是否有车 "), false},
    };
    // Index 0 picks lane A's texts; every other index falls back to lane B's.
    return texts[index == 0 ? 0 : 1];
}

const QString kOpenRecordNetworkText = QStringLiteral("查询一次重信息失败，请等1分钟再试下（网络连接失败！）");
const QString kEntryNetworkText = QStringLiteral("网络连接失败！请等1分钟再试下（联系现场管理人员）");
const QString kFinishedText = QStringLiteral("过磅已完成,不能修改车牌.建议称重前改");
const QString kAdmissionLog = QStringLiteral("kavoPublicWeight_arrive");

// A plate report that arrives while the lane's own admission waits for the
// back office (the queue runs during a request) must not admit a second truck.
QSet<const Lane *> &Arriving()
{
    // Keyed by lane object, so lanes A and B may each have one admission running at the same time.
    static QSet<const Lane *> lanes;
    return lanes;
}

class ArrivalGuard {
public:
    // Held for the whole of Arrive; the destructor removes the lane on every exit path, early
    // returns and caught exceptions included, so a failed arrival never blocks the next report.
    explicit ArrivalGuard(const Lane *lane)
        : m_lane(lane)
    {
        Arriving().insert(lane);
    }
    ~ArrivalGuard() { Arriving().remove(m_lane); }
    ArrivalGuard(const ArrivalGuard &) = delete;
    ArrivalGuard &operator=(const ArrivalGuard &) = delete;

private:
    const Lane *m_lane;
};

QString DriverText(const TPWBaseWeight &r)
{
    // Example: a driver id of "123" gives the trimmed driver name followed by "证件号123"; without an
    // id only the name remains.
    QString text = r.driver().trimmed();
    if (!r.driverId().trimmed().isEmpty())
        text += QStringLiteral("证件号") + r.driverId().trimmed();
    return text;
}

bool IsTheoretical(const TPWBaseWeight &r)
{
    // Records with tFlag 4 show a theoretical second weight and net instead of a bare first
    // weight.
    return r.tFlag().trimmed() == QLatin1String("4");
}

// The waybill's details for the operator; empty when the waybill is not one
// of the back office's own car waybills or cannot be read.
QString WaybillSummary(const ApiContext &ctx, const TPWBaseWeight &r)
{
    const QString id = r.trackingNumber().trimmed();
    if (id.isEmpty() || r.externalType().trimmed() != QLatin1String("common") ||
        r.externalTable().trimmed() != QLatin1String("meter_way_car"))
        return {};
    TMeterWayCar way;
    way.id() = id;
    // A failed lookup yields no summary rather than an error.
    if (!GetWayCarById(ctx, way))
        return {};
    QStringList parts;
    for (const QString &p : {way.partnerName(), way.allGoodsName(), way.allGoodsGG(), way.allGoodsQty()})
        if (!p.trimmed().isEmpty())
            parts << p.trimmed();
    // Example: partner "P" and goods "G" with empty spec and quantity give " P G"; the leading
    // space lets the caller append it directly.
    return parts.isEmpty() ? QString() : QStringLiteral(" ") + parts.join(QLatin1Char(' '));
}

// The admission line after the plate part: waybill, driver, type, weights,
// remark and waybill summary.
QString AdmittedDetails(const TPWBaseWeight &r, LaneStatus status, const QString &driverText, const QString &unit,
                        const QString &summary)
{
    const bool second = status == LaneStatus::SecondWeighing;
    const QString waybill = r.trackingNumber().trimmed();
    QString text = StatusText(status);
    // With a tracking number the line carries waybill, driver and arrival type and ends with note
    // and summary; without one only the note and weights follow, and no summary is appended, which
    // WaybillSummary would leave empty anyway.
    if (!waybill.isEmpty()) {
        text += QStringLiteral(" 运单号") + waybill + QLatin1Char(' ') + driverText + QLatin1Char('(') +
                r.arriveType() + QLatin1Char(')');
        // Second weighings add the first weight with its unit; theoretical ones (tFlag 4) show the
        // calculated second weight and net instead.
        if (second && !IsTheoretical(r))
            text += QStringLiteral(") 一次重") + r.arriveWeighAmount() + unit;
        if (second && IsTheoretical(r))
            text += QStringLiteral(" 理计二次重") + r.leaveWeighAmount() + QStringLiteral(" 理计净重") + r.realQuantity();
        return text + QLatin1Char(' ') + r.note() + summary;
    }
    text += QLatin1Char(' ') + r.note();
    if (second) {
        text += QStringLiteral(" 一次重") + r.arriveWeighAmount() + unit;
        if (IsTheoretical(r))
            text += QStringLiteral(" 理计二次重") + r.leaveWeighAmount() + QStringLiteral(" 理计净重") + r.realQuantity();
    }
    return text;
}

// Lane A's boards show the plate (the right one only when it is another board).
void ShowOnBoards(LaneEnvironment &env, const LaneTraits &traits, const QString &plate)
{
    if (!traits.hasBoards || !env.settings.flag(QStringLiteral("control_aEnabled")))
        return;
    env.boards.showLine(Side::Left, 1, plate);
    // When both sides share one board address the right side is skipped, so the same board isn't
    // written twice.
    if (env.boards.address(Side::Right).trimmed() != env.boards.address(Side::Left).trimmed())
        env.boards.showLine(Side::Right, 1, plate);
}

} // namespace

// ---- decision table ---------------------------------------------------------------

int AdmissionType(int bridgeType)
{
    // Types 0 to 3 pass unchanged; 4 and above become 0, e.g. a type-4 station asks the arrival
    // query with type 0.
    return bridgeType < 4 ? bridgeType : 0;
}

QString BridgeTypeName(int admissionType)
{
    switch (admissionType) {
    case 1:
        return QStringLiteral("销售计量");
    case 2:
        return QStringLiteral("采购计量");
    case 3:
        return QStringLiteral("调拨计量");
    default:
        return {};
    }
}

bool ArrivalTypeAccepted(int admissionType, const QString &arriveType)
{
    static const QStringList accepted[3] = {
        {QStringLiteral("11销售发货"), QStringLiteral("12销售退货")},
        {QStringLiteral("13采购收货"), QStringLiteral("14采购退货")},
        {QStringLiteral("15调拨出厂"), QStringLiteral("16调拨入厂"), QStringLiteral("17厂内调拨")},
    };
    // Type 0, or any type outside 1 to 3, has no list and accepts every arrival type. Example:
    // type 2 with "11销售发货" is not in the purchase list and is refused.
    if (admissionType < 1 || admissionType > 3)
        return true;
    return accepted[admissionType - 1].contains(arriveType.trimmed());
}

AdmissionVerdict DecideAdmission(const AdmissionFacts &f, const TPWBaseWeight &r)
{
    // The table is read in order: open-record query without answer, open record found, arrival
    // query still to ask, then the arrival answer. Codes: 0 found, 100 none, negative no answer.
    const int typeNow = AdmissionType(f.bridgeType);
    auto refuse = [](int code, const QString &text, const QString &alarm = {}) {
        AdmissionVerdict v;
        v.kind = AdmissionVerdict::Refuse;
        v.code = code;
        v.text = text;
        v.alarmDirection = alarm;
        return v;
    };
    auto typeMismatch = [&]() {
        return typeNow > 0 && f.limit && !ArrivalTypeAccepted(typeNow, r.arriveType());
    };
    auto typeText = [&]() -> QString {
        return QStringLiteral("该地磅类型为") + BridgeTypeName(typeNow) + QStringLiteral(" 与当前不一致(") +
               r.arriveType() + QLatin1Char(')');
    };
    // A record whose tFlag names no weighing would hold the lane with nothing
    // to weigh until the time-out: such a truck is not let on.
    auto admit = [&](int code) {
        AdmissionVerdict v;
        v.kind = AdmissionVerdict::Admit;
        v.code = code;
        // The refusal keeps the code it would have admitted with, so a code-0 refusal here doesn't
        // start the retry timer in Arrive.
        if (StatusFromTFlag(r.tFlag()) == LaneStatus::None)
            return refuse(code, QStringLiteral("没有待称重的过磅记录(状态") + r.tFlag().trimmed() +
                                    QStringLiteral(")，不能过磅"));
        return v;
    };

    // No answer from the open-record query: the caller reports a network failure and the arrival
    // query is not asked.
    if (f.openCode < 0) {
        AdmissionVerdict v;
        v.kind = AdmissionVerdict::NetworkFailure;
        v.code = f.openCode;
        return v;
    }

    if (f.openCode == 0) {
        // With limits on, an entrance camera (use 2) refuses a truck whose open record holds a
        // first weight (tFlag 2) or a theoretical one (tFlag 4), raising an entrance alarm; other
        // flags fall through to the type check.
        if (f.useCode == 2 && f.limit) {
            const QString flag = r.tFlag().trimmed();
            const QString text = f.plate + QStringLiteral("已有进厂记录,不能再次进场！");
            if (flag == QLatin1String("2")) {
                QString full = text + QStringLiteral("一次重") + r.arriveWeighAmount() + QStringLiteral(" 过磅时间") +
                               r.arriveWeighTime();
                if (!r.trackingNumber().trimmed().isEmpty())
                    full += QStringLiteral(" 车运单号") + r.trackingNumber().trimmed();
                return refuse(0, full, kIn);
            }
            if (flag == QLatin1String("4")) {
                AdmissionVerdict v = refuse(0, text + QStringLiteral("(没有离场记录) 理论净重为") + r.realQuantity() +
                                                   QStringLiteral(" 过磅时间") + r.leaveWeighTime(),
                                            kIn);
                // Only lane B writes this refusal to the message log straight from Admission.
                v.logAtOnce = f.laneIndex == 1;
                return v;
            }
        }
        // A type mismatch refuses without an alarm.
        if (typeMismatch())
            return refuse(0, typeText());
        return admit(0);
    }

    if (!f.arrivalAsked) {
        // With limits on, a code of 100 from the open-record query is refused outright, so the
        // arrival query is never asked; at an entrance the second text is appended.
        if (f.openCode == 100 && f.limit) {
            QString text = QStringLiteral("无法出厂过磅！") + f.openMessage;
            if (f.useCode == 2)
                text += QStringLiteral("已有进厂记录且未出厂，无法再次进厂过磅！") + f.openMessage;
            return refuse(f.openCode, text);
        }
        // Reached with limits on only for codes other than 0 and 100: an exit camera (use 3, or 4
        // mapped to 3) refuses and raises an exit alarm.
        if (f.useCode == 3 && f.limit)
            return refuse(f.openCode, QStringLiteral("没有进场记录！无需出厂,不能过磅") + f.openMessage, kOut);
        // Every other case, and every case with limits off, returns to Admission to ask the
        // arrival query and decide again.
        AdmissionVerdict v;
        v.kind = AdmissionVerdict::AskArrival;
        v.code = f.openCode;
        return v;
    }

    // A failed arrival query (any code but 0 and 100) refuses only with limits on; with limits off
    // it falls through to admit with that code.
    if (f.arrivalCode != 0 && f.arrivalCode != 100 && f.limit)
        return refuse(f.arrivalCode, QStringLiteral("查询运单信息失败！") + f.arrivalMessage);
    if (f.arrivalCode == 0) {
        // A waybill from another system (externalFlag 1, type not "common") skips the
        // weighbridge-type check.
        const bool foreignWaybill = r.externalFlag().trimmed() == QLatin1String("1") &&
                                    r.externalType().trimmed() != QLatin1String("common");
        if (!foreignWaybill && typeMismatch())
            return refuse(0, typeText());
    }
    // Example: bridge type 1 with limits on and no waybill gives the sales text, code 100 and an
    // entrance alarm. The transfer text is lane A's only; lane B keeps the generic one for type 3.
    if (f.arrivalCode == 100 && f.bridgeType < 4 && f.limit) {
        QString text = QStringLiteral("没有运单无法，进厂过磅！");
        if (f.bridgeType == 1)
            text = QStringLiteral("没有【销售运单】，无法进厂过磅！");
        else if (f.bridgeType == 2)
            text = QStringLiteral("没有【采购运单】，无法进厂过磅！");
        else if (f.bridgeType == 3 && TextsOf(f.laneIndex).transferWaybillText)
            text = QStringLiteral("没有【调拨运单】，无法进厂过磅！");
        // An empty message would leave the driver without a reason.
        if (f.backOfficeText && !f.arrivalMessage.trimmed().isEmpty())
            text = f.arrivalMessage;
        return refuse(100, text, kIn);
    }
    // A type-4 bridge admits a truck without a waybill whatever the limits; it bypasses admit()'s
    // tFlag check because Admission then sets the standard defaults with tFlag 0.
    if (f.arrivalCode == 100 && f.bridgeType == 4) {
        AdmissionVerdict v;
        v.kind = AdmissionVerdict::Admit;
        v.code = 100;
        v.standardDefaults = true;
        return v;
    }
    return admit(f.arrivalCode);
}

QString SafePlate(const QString &plate)
{
    QString out;
    out.reserve(plate.size());
    for (const QChar c : plate) {
        const char16_t u = c.unicode();
        // Drops C0 and C1 control characters, DEL, the Unicode line and paragraph separators, '[',
        // ']' and '=', then trims. Example: " A[12]=3\n" becomes "A123".
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 || u == u'[' || u == u']' ||
            u == u'=')
            continue;
        out.append(c);
    }
    return out.trimmed();
}

// ---- the lane's admission -----------------------------------------------------------

int Lane::UseCode(Side camera, bool typed, Side *reporting) const
{
    // Example: left use 2, right 0 and a typed plate without camera give use 2 with Left
    // reporting; both cameras in use and no camera give use 1 and no reporting side. A camera
    // whose own use is 0 or 1 also gives 1.
    const int left = cameraUse(Side::Left);
    const int right = cameraUse(Side::Right);
    Side who = camera;
    int use = 1;
    if (camera == Side::Left && left > 1) {
        use = left;
    } else if (camera == Side::Right && right > 1) {
        use = right;
    } else if (camera == Side::None && typed) {
        if (left >= 2 && right == 0) {
            use = left;
            who = Side::Left;
        } else if (right > 1 && left == 0) {
            use = right;
            who = Side::Right;
        }
    }
    if (reporting)
        *reporting = who;
    return use;
}

AdmissionResult Lane::Admission(TPWBaseWeight &record, int useCode, Side camera, int admissionType)
{
    const ApiContext ctx = m_env.backOffice.context();
    AdmissionFacts facts;
    facts.laneIndex = m_traits.index;
    // The table treats use code 4 as an exit (3).
    facts.useCode = useCode == 4 ? 3 : useCode;
    // A station mark that isn't a whole number counts as bridge type 0.
    facts.bridgeType = int(ParseWholeNumber(ctx.station().tMark().trimmed()).value_or(0));
    facts.limit = m_env.settings.flag(m_traits.limitKey);
    facts.backOfficeText = ctx.configOn(QStringLiteral("meterWeightExternalType"));
    record.carNo() = SafePlate(record.carNo());
    facts.plate = record.carNo();
    const QString cameraAddress = m_env.cameras.address(cameraNumber(camera));
    // The camera's address goes into the record and into any alarm raised below.
    record.deviceIp() = cameraAddress;

    AdmissionResult result;
    if (facts.plate.isEmpty()) {
        // Nothing to ask the back office about.
        result.kind = AdmissionResult::Refused;
        result.code = 0;
        result.text = QStringLiteral("车牌为空,不能过磅");
        return result;
    }

    CheckLeave(ctx, record, 0);
    // CheckLeave reports through the record's resultCode and resultMessage, which become the open
    // code and message.
    facts.openCode = record.resultCode;
    facts.openMessage = record.resultMessage;
    AdmissionVerdict verdict = DecideAdmission(facts, record);
    if (verdict.kind == AdmissionVerdict::AskArrival) {
        // EnterPlate passes 0 here; other callers leave -1 and the station's own type is used.
        const int type = admissionType >= 0 ? admissionType : AdmissionType(facts.bridgeType);
        CheckArrival(ctx, record, type, 1);
        facts.arrivalAsked = true;
        facts.arrivalCode = record.resultCode;
        facts.arrivalMessage = record.resultMessage;
        // The second decision has arrivalAsked set, so it never asks for the arrival query again.
        verdict = DecideAdmission(facts, record);
    }
    // The back office may spell the plate its own way; it is outside input too.
    const QString answered = SafePlate(record.carNo());
    // An answer whose plate sanitises to empty keeps the plate that was asked for.
    record.carNo() = answered.isEmpty() ? facts.plate : answered;
    if (verdict.standardDefaults) {
        record.arriveType() = QStringLiteral("01标准计量");
        record.arriveTypeName() = QStringLiteral("标准计量");
        record.tFlag() = QStringLiteral("0");
    }
    // Only refusals that name a direction raise an alarm, tagged with the current recognition's
    // visit id.
    if (!verdict.alarmDirection.isEmpty()) {
        TIotDeviceAlarmLog alarm;
        RaiseAlarm(ctx, alarm, cameraAddress, m_model.recognised.visitUuid, QStringLiteral("carWeight"), verdict.text,
                   verdict.alarmDirection, facts.plate);
    }
    if (verdict.logAtOnce)
        m_env.messages.ShowMessageLine(verdict.text);

    result.code = verdict.code;
    result.text = verdict.text;
    // openRecord follows the open-record query alone, even when the verdict was a refusal.
    result.openRecord = facts.openCode == 0;
    // The only other verdict left here is the open-record network failure, which maps to
    // NetworkFailure.
    result.kind = verdict.kind == AdmissionVerdict::Admit    ? AdmissionResult::Admitted
                  : verdict.kind == AdmissionVerdict::Refuse ? AdmissionResult::Refused
                                                             : AdmissionResult::NetworkFailure;
    return result;
}

void Lane::TakeRecord(const TPWBaseWeight &record)
{
    LaneRecordCopy &copy = m_model.record;
    copy.flag = record.tFlag();
    copy.tableCode = record.arriveType();
    copy.idcard = record.driverId();
    copy.idcardName = record.driver();
    copy.externalCode = record.externalCode();
    copy.externalType = record.externalType();
    copy.externalTable = record.externalTable();
    copy.trackingNumber = record.trackingNumber();
    m_model.status = StatusFromTFlag(record.tFlag());
    // A first weight left from another plate would show a wrong net.
    copy.firstWeight = m_model.status == LaneStatus::SecondWeighing ? record.arriveWeighAmount() : QString();
}

void Lane::Arrive(const Arrival &arrival)
{
    // In the gate-post variant the plate goes to the gate and none of the weighing checks run.
    if (gate) {
        gate->arrive(m_traits.index, arrival);
        return;
    }
    const QString plate = SafePlate(arrival.plate);
    // A plate with nothing left after sanitising is dropped without a message.
    if (plate.isEmpty())
        return;
    // A report arriving while this lane's own query waits is only logged and dropped, not queued.
    if (Arriving().contains(this)) {
        log(kAdmissionLog, QStringLiteral("车号:") + plate + QStringLiteral(" 上一车牌正在查询中,本次不处理"));
        return;
    }
    const ArrivalGuard guard(this);
    try {
        Side reporting = Side::None;
        const int use = UseCode(arrival.camera, arrival.typed, &reporting);
        // The far board is the side opposite the reporting camera, and only when that camera is in
        // use; a typed plate without a camera has none.
        const Side farBoard =
            reporting != Side::None && cameraUse(reporting) > 0 ? Opposite(reporting) : Side::None;
        const int cameraNo = cameraNumber(arrival.camera);
        const ApiContext ctx = m_env.backOffice.context();
        const TPWBaseLoadometer &station = ctx.station();

        // Typed plates skip the busy check, so the operator can admit a truck even while the scale
        // reads a load.
        if (!arrival.typed) {
            const double weight = current();
            // Use code 4 ignores the scale weight. Example: with tolerance 0.02 and threshold 0.6,
            // a reading of 0.3 counts as loaded and gets the indicator text; 1.5 gets the
            // check-the-scale text.
            const bool loaded = use != 4 && weight > m_env.weights.archiveTolerance;
            if (loaded || m_model.hasPlate()) {
                // The admitted truck reported again is ignored silently.
                if (m_model.hasPlate() && m_model.admittedPlate.trimmed() == plate)
                    return;
                const LaneTexts &t = TextsOf(m_traits.index);
                QString text;
                if (m_model.hasPlate())
                    text = (t.queueByNumber ? station.loadometerNo().trimmed() : station.loadometerName().trimmed()) +
                           t.queue + plate;
                else
                    text = station.loadometerName().trimmed() +
                           (weight < m_env.weights.onScaleThreshold ? t.weightIndicator : t.weightTruck) + plate;
                // Camera number 0 skips the camera screen and voice; the lane voice and message
                // log still carry the text.
                if (cameraNo) {
                    m_env.cameras.showText(cameraNo, text, 98, 2);
                    m_env.cameras.sayText(cameraNo, text);
                }
                speak(text);
                m_env.messages.ShowMessageLine(text);
                return;
            }
        }

        TPWBaseWeight record;
        record.carNo() = plate;
        const AdmissionResult result = Admission(record, use, reporting);
        if (result.kind == AdmissionResult::NetworkFailure) {
            m_env.messages.ShowMessageLine(kOpenRecordNetworkText);
            return;
        }

        if (result.kind == AdmissionResult::Refused) {
            const bool retrying = likeTimer.isActive() || m_model.likeTimerOn;
            // Retries start only for refusals with a positive code, when no retry runs yet and the
            // lane's retry maximum is set; code-0 refusals never retry. A zero or negative
            // interval setting falls back to 10000 ms.
            if (result.code > 0 && !retrying && m_env.settings.number(m_traits.maxLikeKey, 0) > 0) {
                m_model.likeRetries = 0;
                m_model.likePlate = plate;
                m_model.likeTimerOn = true;
                // A zero interval would ask the back office without pause.
                const int interval = m_env.settings.number(m_traits.intervalKey, 10000);
                likeTimer.start(interval > 0 ? interval : 10000);
            }
            if (cameraNo) {
                m_env.cameras.showText(cameraNo, result.text, 98, 2);
                m_env.cameras.sayText(cameraNo, result.text);
            }
            speak(result.text);
            QString line = QStringLiteral("车号:") + plate + QLatin1Char(' ') + result.text;
            // The retry count, when above zero, is appended so repeated refusals can be told
            // apart.
            if (m_model.likeRetries > 0)
                line += QLatin1Char('(') + QString::number(m_model.likeRetries) + QLatin1Char(')');
            m_env.messages.ShowMessageLine(line);
            emit changed();
            return;
        }

        // Admitted.
        likeTimer.stop();
        m_model.likeTimerOn = false;
        m_model.likeRetries = 0;
        m_model.likePlate.clear();

        // The admitted plate is the back office's spelling, which may differ from the reported
        // one.
        const QString admitted = record.carNo().trimmed();
        m_model.admittedPlate = admitted;
        m_model.plateImage = arrival.image;
        m_model.plateCamera = arrival.camera;
        m_model.farBoard = m_traits.hasBoards ? farBoard : Side::None;

        if (cameraNo) {
            // Only a camera-read plate opens the entry barrier; a typed plate never does.
            if (arrival.openEntryBarrier && !arrival.typed)
                m_env.cameras.openGate(cameraNo);
            // Screen lines: 3 today's date, 1 the plate, 2 cleared of any earlier refusal text.
            m_env.cameras.showText(cameraNo, clock().now().toString(QStringLiteral("yyyy-MM-dd")), 98, 3);
            m_env.cameras.showText(cameraNo, admitted, 98, 1);
            m_env.cameras.showText(cameraNo, QString(), 98, 2);
            m_env.cameras.sayText(cameraNo, admitted + QStringLiteral("请上磅"));
            // EnterPlate reads this handoff back to find the camera of a typed plate.
            m_env.cameras.writeHandoff(cameraNo, m_traits.laneNo);
        }

        m_model.emptyTicks = 0;
        // Keeps the recognised field in step when the back office respelled the plate.
        if (m_model.recognised.plate.trimmed() == plate && plate != admitted)
            m_model.recognised.plate = admitted;

        TakeRecord(record);
        m_model.driverText = DriverText(record);
        // The poll restarts and the scanners listen for this truck's waybill.
        if (m_traits.hasScanner && m_env.readers)
            m_env.readers->arm();
        ShowOnBoards(m_env, m_traits, admitted);

        const bool waybill = !record.trackingNumber().trimmed().isEmpty();
        // A summary is fetched only for a waybill, since WaybillSummary needs its tracking number.
        m_model.waybillSummary = waybill ? WaybillSummary(ctx, record) : QString();
        speak(admitted + (waybill ? QStringLiteral("运单下载成功，请上磅称重！") : QStringLiteral("请上磅称重！")));
        m_env.messages.ShowMessageLine(QStringLiteral("车号:") + admitted + QStringLiteral("请上") + m_traits.prefix +
                                       QStringLiteral("地磅 【触发成功】") +
                                       AdmittedDetails(record, m_model.status, m_model.driverText,
                                                       m_env.weights.unitText, m_model.waybillSummary));
        emit changed();
    } catch (const std::exception &e) {
        // Exceptions from the queries are only logged; the guard still releases the lane.
        log(kAdmissionLog, QStringLiteral("车号:") + plate + QStringLiteral(" 车牌触发报错！") +
                               QString::fromLocal8Bit(e.what()));
    }
}

void Lane::EnterRecognised()
{
    // Replays the last recognition as a camera report, so the busy and same-plate checks apply as
    // for a live report.
    Arrival a;
    a.plate = m_model.recognised.plate;
    a.colour = m_model.recognisedColour;
    a.openEntryBarrier = true;
    a.typed = false;
    // A camera number that belongs to neither side gives no camera, and the arrival then has no
    // camera output.
    a.camera = sideOfCamera(m_model.recognised.currentCamera);
    a.image = m_model.recognised.plateImage;
    Arrive(a);
}

void Lane::EnterPlate()
{
    try {
        // A finished weighing can't change its plate.
        if (m_model.done()) {
            announce(kFinishedText);
            return;
        }
        const ApiContext ctx = m_env.backOffice.context();
        // Stations whose commPort is anything but "0" ask for the operation password; a missing
        // prompt function counts as a refusal.
        if (ctx.station().commPort().trimmed() != QLatin1String("0") &&
            !(m_env.askOperationPassword && m_env.askOperationPassword()))
            return;

        // The keyboard starts from the admitted plate, or from the recognised one when none is
        // admitted.
        const QString start =
            m_model.hasPlate() ? m_model.admittedPlate.trimmed() : m_model.recognised.plate.trimmed();
        const bool guangdong = ctx.configuration().mainValue(QStringLiteral("carKeyboard")) == QStringLiteral("中国广东");
        QString text = start;
        if (!m_env.prompter.askText(guangdong ? QStringLiteral("车牌键盘 - 中国广东") : QStringLiteral("车牌键盘 - 中国"),
                                    QStringLiteral("当前车牌"), text))
            return;
        const QString plate = SafePlate(text);
        if (plate.isEmpty())
            return;
        // Timers and cameras run while the keyboard is open: look at the lane again.
        if (m_model.done()) {
            announce(kFinishedText);
            return;
        }

        // No truck admitted yet: the typed plate goes through Arrive as a typed report.
        if (!m_model.hasPlate()) {
            Side camera = sideOfCamera(m_model.recognised.currentCamera);
            // Without a known camera, the first side whose handoff register holds something for
            // this lane is taken, left before right.
            if (camera == Side::None) {
                for (Side side : {Side::Left, Side::Right}) {
                    if (!m_env.cameras.readHandoff(cameraNumber(side), m_traits.laneNo).trimmed().isEmpty()) {
                        camera = side;
                        break;
                    }
                }
            }
            const QString recognised = m_model.recognised.plate.trimmed();
            // The recognised field takes the typed plate only when it was empty or unchanged, so a
            // recognition that arrived while the keyboard was open is kept.
            if (recognised.isEmpty() || recognised == start)
                m_model.recognised.plate = plate;
            Arrival arrival;
            arrival.plate = plate;
            arrival.colour = m_model.recognisedColour;
            arrival.openEntryBarrier = true;
            arrival.typed = true;
            arrival.camera = camera;
            arrival.image = m_model.recognised.plateImage;
            Arrive(arrival);
            return;
        }

        // A truck is already admitted: its plate is replaced before the back office is asked, and
        // stays replaced even when the new plate is refused.
        const QString previous = m_model.admittedPlate;
        m_model.admittedPlate = plate;
        if (m_model.recognised.plate == previous)
            m_model.recognised.plate = plate;
        m_model.emptyTicks = 0;
        m_model.curtainHits = 0;
        ShowOnBoards(m_env, m_traits, plate);

        Side reporting = Side::None;
        // The use code comes from the camera that reported the original plate; a plate without one
        // counts as typed.
        const int use = UseCode(m_model.plateCamera, m_model.plateCamera == Side::None, &reporting);
        TPWBaseWeight record;
        record.carNo() = plate;
        // Admission type 0 asks the arrival query with type 0 rather than the station's own type.
        const AdmissionResult result = Admission(record, use, reporting, 0);
        if (result.kind == AdmissionResult::Admitted) {
            TakeRecord(record);
            m_model.driverText = DriverText(record);
            m_model.waybillSummary = WaybillSummary(ctx, record);
            m_env.messages.ShowMessageLine(QStringLiteral("新车号") + plate +
                                           AdmittedDetails(record, m_model.status, m_model.driverText,
                                                           m_env.weights.unitText, m_model.waybillSummary));
        } else {
            // A refused or unanswered plate keeps no record copy, driver or summary from the
            // previous plate.
            m_model.record = LaneRecordCopy{};
            m_model.driverText.clear();
            m_model.waybillSummary.clear();
            announce(result.kind == AdmissionResult::NetworkFailure ? kEntryNetworkText
                                                                    : QString(QStringLiteral("车号:") + plate + result.text));
        }
        emit changed();
    } catch (const std::exception &e) {
        log(kAdmissionLog, QStringLiteral("修改车牌报错！") + QString::fromLocal8Bit(e.what()));
    }
}

} // namespace st
