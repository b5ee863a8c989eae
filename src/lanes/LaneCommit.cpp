/*
 * Commits a truck's weighing on one lane. The button handlers check the busy marks and the back
 * office link, then call Weigh. Weigh checks the scale again through CheckReady and freezes the
 * weight it accepts. It asks the back office again whether the truck may weigh, settles the driver
 * from a swiped card, takes photos and saves a weight log entry. It then commits a first, second
 * or third weighing, or sends a transfer or difference request. Lane A and Lane B differ only
 * through CommitRules. TareWeigh saves a tare record on its own path, and every path shares
 * m_model's busy mark, captured weight and status.
 */
#include "lanes/Lane.h"

#include "backend/DeviceArchive.h"
#include "backend/IotApi.h"
#include "backend/MeterConfig.h"
#include "backend/WeighingCommitApi.h"
#include "backend/WeightLogApi.h"
#include "core/DecimalFormat.h"
#include "core/Ids.h"
#include "core/MessageLog.h"
#include "core/StationSettings.h"
#include "lanes/LaneSignals.h"
#include "station/Prompter.h"

#include <cmath>

namespace st {

namespace {

// The log channel for the lines written when Weigh and TareWeigh start.
const QString kCommLog = QStringLiteral("kavoCommLog");

// What Lane A and Lane B do differently when they weigh.
struct CommitRules {
    QString networkFailure;     // the admission query could not be asked
    QString noEntryRefusal;     // the admission's no-entry text as this lane words it
    bool accessLogNameSuffix;   // the station name may carry meterAccessLogName's second value
    // When set, Weigh also speaks a failed commit's message aloud, as well as showing it.
    bool speaksFailure;
    // When set, Weigh shows the record's externalBroadcastTip after success; it is read only in
    // the Lane A branch.
    bool broadcastTip;
    // Weigh compares the record's trimmed arriveType against this list. Any other type still gets
    // its weight log saved, but it ends in the "不能称重" failure and an alarm.
    QStringList committable;    // arrival types that may be committed
};

// Any index other than 0 gets Lane B's rules. The statics are built once, on the first call.
const CommitRules &rulesOf(int laneIndex)
{
    static const QStringList common = {
        QStringLiteral("11销售发货"), QStringLiteral("12销售退货"), QStringLiteral("13采购收货"),
        QStringLiteral("14采购退货"), QStringLiteral("15调拨出厂"), QStringLiteral("16调拨入厂"),
        QStringLiteral("17厂内调拨"), QStringLiteral("01标准计量"), QStringLiteral("09手工采购"),
        QStringLiteral("08手工销售")};
    // Lane A accepts the ten common types plus three visitor types; Lane B accepts only the common
    // ten.
    static const CommitRules a{QStringLiteral("网络连接失败！请等1分钟再试下（联系现场管理人员）"),
                               QStringLiteral("没有进场记录！无需出厂,不能过磅"),
                               true,
                               true,
                               true,
                               common + QStringList{QStringLiteral("97访客"), QStringLiteral("98过磅访客"),
                                                    QStringLiteral("99其它过磅")}};
    static const CommitRules b{QStringLiteral("地磅B 查询一次重信息失败，请等1分钟再试下（网络连接失败！）"),
                               QStringLiteral("没有进场记录！无需出厂,不能过磅B"),
                               false,
                               false,
                               false,
                               common};
    return laneIndex == 0 ? a : b;
}

// Trims before parsing, so padded back office text still parses; the result is empty when the text
// does not parse.
std::optional<double> number(const QString &text)
{
    return ParseDecimal(text.trimmed());
}

// Empty or unparsable text counts as 0. So in CommitLeave a missing minimum and maximum weight
// both read 0, and the range check is skipped.
double numberOr0(const QString &text)
{
    return number(text).value_or(0.0);
}

// Sets the busy mark for one weighing and puts the previous state back, so
// a timer's weighing also keeps the buttons out.
class BusyMark {
public:
    // Holds a reference, so the flag must outlive the mark. Inside pressed, which has already set
    // the flag, the destructor puts back true, and pressed then clears it.
    explicit BusyMark(bool &flag)
        : m_flag(flag)
        , m_was(flag)
    {
        m_flag = true;
    }
    ~BusyMark() { m_flag = m_was; }

private:
    bool &m_flag;
    bool m_was;
};

// The second and third weighings share everything but the call and texts.
// The save and the delete go through the journalled contexts.
struct LeaveCall {
    const ApiContext &save;
    const ApiContext &remove;
    bool third;
    bool automatic;
    QString unit;
    QString plate;
    MessageLog &messages;
};

// Returns false when a local rule refuses the commit, with resultMessage set, or when the save
// fails. Only the sales types 11 and 12 get the waybill lookup and the net weight range check. The
// save itself and the status update are the same for every type.
bool CommitLeave(const ApiContext &ctx, TPWBaseWeight &record, const LeaveCall &call)
{
    // A local refusal must not carry the code of an earlier call: the
    // difference button is shown from this code.
    record.resultCode = -1;
    const MeterConfig &config = ctx.configuration();
    const TPWBaseConfig &exceed = config.item(QStringLiteral("exceedWeight"));
    const TPWBaseConfig &emptyCar = config.item(QStringLiteral("emptyCarWeight"));
    const QString type = record.arriveType().trimmed();
    QString newWaybill;
    bool emptyExit = false;

    if (type == QStringLiteral("11销售发货") || type == QStringLiteral("12销售退货")) {
        // The waybill lookup runs only when the record has both an external type and an external
        // code, and exceedWeight's configValue2 is "1".
        if (!record.externalType().trimmed().isEmpty() && !record.externalCode().trimmed().isEmpty() &&
            exceed.configValue2.trimmed() == QLatin1String("1")) {
            // Asked on a copy: the answer describes the waybill's weighing and
            // must not overwrite this record's id, plate or flags.
            TPWBaseWeight query;
            query.externalCode() = record.externalCode();
            query.externalTable() = record.externalTable();
            query.externalType() = record.externalType();
            // A resultCode of -1 means the lookup call itself failed, and that always refuses. Any
            // other failure refuses only automatic weighings, so a password weighing goes on with
            // the record's own bounds.
            if (CheckWaybillWeighing(ctx, query, 0)) {
                const QString replacement = query.externalReplaceCode().trimmed();
                // A replacement is taken only when it differs from the current code. The driver is
                // copied only when the record has neither a name nor an id. The goods and the
                // min/max bounds are always replaced.
                if (!replacement.isEmpty() && replacement != record.externalCode().trimmed()) {
                    newWaybill = replacement;
                    record.externalReplaceCode() = replacement;
                    if (record.driver().trimmed().isEmpty() && record.driverId().trimmed().isEmpty()) {
                        record.driver() = query.driver();
                        record.driverId() = query.driverId();
                        record.driverMobile() = query.driverMobile();
                    }
                    record.allGoodsQty() = query.allGoodsQty();
                    record.allGoodsName() = query.allGoodsName();
                    record.allGoodsGG() = query.allGoodsGG();
                    record.minWeight() = query.minWeight();
                    record.maxWeight() = query.maxWeight();
                }
            } else if (query.resultCode == -1) {
                record.resultMessage = QStringLiteral(" 运单号查询运单商品接口报错") + query.resultMessage;
                return false;
            } else if (call.automatic) {
                record.resultMessage = QStringLiteral(" 运单号查询运单商品接口失败") + query.resultMessage;
                return false;
            }
        }

        const double min = numberOr0(record.minWeight());
        const double max = numberOr0(record.maxWeight());
        // The range needs a nonzero bound, exceedWeight's configName "1" and an automatic
        // weighing. Example: min 20, max 30, arrival 15, leave 52 gives a net of 37, which is
        // above 30, so the commit is refused.
        if ((min != 0 || max != 0) && exceed.configName.trimmed() == QLatin1String("1") && call.automatic) {
            const double signedDiff = numberOr0(record.leaveWeighAmount()) - numberOr0(record.arriveWeighAmount());
            const double net = std::fabs(signedDiff);
            const auto low = number(emptyCar.configValue2);
            const auto high = number(emptyCar.configValue3);
            // The empty-car window compares the signed difference, leave minus arrival, with both
            // bounds included. Example: bounds -0.5..0.5, arrival 15.2, leave 15.0 gives -0.2, so
            // this counts as an empty exit and the range check is skipped.
            if (emptyCar.configName.trimmed() == QLatin1String("1") && low && high && *low <= signedDiff &&
                signedDiff <= *high) {
                emptyExit = true;
                record.note() += QStringLiteral("(空车出厂)");
            } else if (net < min || net > max) {
                const QString f = QStringLiteral("0.#####");
                // The new waybill leads the refusal text only when a replacement was taken above.
                record.resultMessage = (newWaybill.isEmpty() ? QString() : QStringLiteral("新运单号") + newWaybill) +
                                       QStringLiteral(" 当前净重为") + FormatDecimal(net, f) + call.unit +
                                       QStringLiteral(" 正常区间【") + FormatDecimal(min, f) + QLatin1Char('~') +
                                       FormatDecimal(max, f) + QStringLiteral("】");
                return false;
            }
        }
    }

    // Only a second weighing sets passwordFlag: "0" when automatic, "1" when by hand. A third
    // weighing keeps the flag it has.
    if (!call.third)
        record.passwordFlag() = call.automatic ? QStringLiteral("0") : QStringLiteral("1");
    const bool saved = call.third ? SaveThirdWeight(call.save, record) : SaveSecondWeight(call.save, record);
    if (!saved)
        return false;

    // Appends to any text the save left in resultMessage; it does not replace it.
    record.resultMessage += (call.third ? QStringLiteral(" 三次称重成功！") : QStringLiteral(" 二次称重成功！")) +
                            record.leaveWeighAmount() +
                            (newWaybill.isEmpty() ? QString() : QStringLiteral(" 新运单号") + newWaybill) +
                            QStringLiteral(" 净重为") + record.realQuantity();
    // The delete runs only after a successful save. If the delete fails, the commit still counts
    // as done and the operator only sees a message.
    if (emptyExit) {
        // On a copy: the delete call resets the result this commit reports.
        TPWBaseWeight doomed;
        doomed.id() = record.id();
        if (DeleteFirstWeight(call.remove, doomed))
            call.messages.ShowMessageLine(QStringLiteral("空车出厂，自动删除过磅单成功") + call.plate +
                                          QStringLiteral(" 运单号") + record.externalCode());
        else
            call.messages.ShowMessageLine(QStringLiteral("空车出厂，自动删除过磅单失败（可由人工确认收再手工删除）"));
    }
    // Weigh chooses between the second and third weighing from tFlag "2"/"3". So after a commit
    // this marks which leave weighing was done.
    record.tFlag() = call.third ? QStringLiteral("5") : QStringLiteral("4");
    return true;
}

} // namespace

// Checks run in this order: plate, light curtains, minimum weight, stability. The first one that
// fails is announced. capturedWeight is written only when every check passes.
bool Lane::CheckReady(const QString &businessName)
{
    const QString word =
        businessName.trimmed() == QStringLiteral("02重车复磅") ? QStringLiteral("复磅") : QStringLiteral("过磅");
    if (!m_model.hasPlate()) {
        announce(QStringLiteral("无车牌,不能") + word);
        return false;
    }
    // The curtain check applies only when this lane's raster setting is on and curtains are
    // attached. Any non-empty prompt blocks the weighing.
    if (m_env.settings.flag(m_traits.rasterKey) && m_curtains) {
        const QString prompt = CurtainPromptText();
        if (!prompt.isEmpty()) {
            announce(prompt);
            return false;
        }
    }
    const WeighbridgeReading r = reading();
    const auto cur = number(r.current);
    // A current reading that does not parse is treated like one below the threshold.
    if (!cur || *cur < m_env.weights.onScaleThreshold) {
        announce(r.current + QStringLiteral("当前重量低于最小值") + PlainNumberText(m_env.weights.onScaleThreshold));
        return false;
    }
    const QString unsteady5 = r.current + QStringLiteral("地磅重量未稳定,请稍等5秒后重复操作");
    if (!r.stable) {
        announce(unsteady5);
        return false;
    }
    // With countWeight "2", the current and previous texts must match exactly. Otherwise both
    // earlier readings must parse and lie within the tolerance. Example: tolerance 0.02, current
    // 30.00, previous 30.01, older 29.97 gives a gap of 0.03, so the reading is unsteady.
    if (m_env.weights.countWeight.trimmed() == QLatin1String("2")) {
        if (r.current != r.previous) {
            announce(r.current + QStringLiteral("地磅重量未稳定,请稍等3秒后重复操作"));
            return false;
        }
    } else {
        const auto prev = number(r.previous);
        const auto older = number(r.older);
        const double tol = m_env.weights.stabilityTolerance;
        if (!prev || !older || std::fabs(*prev - *cur) > tol || std::fabs(*older - *cur) > tol) {
            announce(unsteady5);
            return false;
        }
    }
    m_model.capturedWeight = r.current;
    return true;
}

// Builds one log entry from the lane's model and the record. A first weighing takes its station
// name and weight from the arrival fields; any later one takes them from the leave fields. When
// the save fails, the entry's message is copied into the record.
bool Lane::SaveLaneWeightLog(TPWBaseWeight &record, LaneStatus status, bool difference, bool transfer)
{
    const ApiContext ctx = m_env.backOffice.context();
    const TPWBaseLoadometer &station = ctx.station();
    const bool first = status == LaneStatus::FirstWeighing;
    TMeterWeightRecord entry;
    entry.weightCarNo() = m_model.admittedPlate.trimmed();
    QString *images[] = {&entry.weightImage1(), &entry.weightImage2(), &entry.weightImage3(),
                         &entry.weightImage4(), &entry.weightImage5(), &entry.weightImage6(),
                         &entry.weightImage7(), &entry.weightImage8(), &entry.weightImage9()};
    // Only the first nine image slots are logged; any more are dropped.
    for (size_t i = 0; i < m_model.images.size() && i < std::size(images); ++i)
        *images[i] = m_model.images[i].url;
    entry.weightLoadometerNo() = station.loadometerNo();
    entry.weightLoadometerName() = first ? record.arriveLoadometerName() : record.leaveLoadometerName();
    entry.weightLoadometerAllName() = station.loadometerNo() + station.loadometerName();
    // The duty employee is sent only when the back office's dutyEmployee main value is "1".
    if (ctx.configuration().mainValue(QStringLiteral("dutyEmployee")) == QLatin1String("1")) {
        entry.weightEmployeeNo() = m_env.settings.value(QStringLiteral("weightEmployeeNo"));
        entry.weightEmployeeName() = m_env.settings.value(QStringLiteral("weightEmployeeName"));
    }
    const QString weight = first ? record.arriveWeighAmount() : record.leaveWeighAmount();
    entry.weightAmount() = weight;
    // Only leave weighings link to the record's id and carry a note; a transfer note takes
    // precedence over a difference note.
    if (!first) {
        entry.idBaseWeight() = record.id();
        if (transfer)
            entry.weightNote() = QStringLiteral("中转过磅单");
        else if (difference)
            entry.weightNote() = QStringLiteral("磅差申请 ") + weight;
    }

    // The transfer ticket's log is all that is saved of it: journalled as a commit.
    if (!SaveWeightLog(transfer ? CommitContext(QStringLiteral("中转")) : ctx, entry)) {
        record.resultMessage = entry.resultMessage;
        return false;
    }
    // The weighing keeps its own ids when the back office sent none back.
    QString &id = first ? record.arriveWeighId() : record.leaveWeighId();
    QString &serial = first ? record.arriveWeighSerial() : record.leaveWeighSerial();
    if (!entry.id().trimmed().isEmpty())
        id = entry.id().trimmed();
    if (!entry.weightSerial().trimmed().isEmpty())
        serial = entry.weightSerial().trimmed();

    if (transfer) {
        // A copy count below 2, or a missing one, prints a single copy.
        const int copies = m_env.settings.number(QStringLiteral("inputPrintCopies"), 1);
        const bool printed =
            m_env.printer.PrintWeightLog(entry, m_env.settings.value(QStringLiteral("inputPrinter")), copies > 1 ? copies : 1);
        announce(QStringLiteral("车号:") + entry.weightCarNo() +
                 (printed ? QStringLiteral(" 打印成功！抬杆下地磅 内部临时-中转重量为")
                          : QStringLiteral(" 打印失败！抬杆下地磅 内部临时-中转重量为")) +
                 weight + QStringLiteral(" 吨 "));
    }
    return true;
}

// For "01标准计量" the car's goods are copied in. A fixed tare sets tFlag "5" and the leave weight, so
// gross and tare go in one save. Returns false only when the save fails.
bool Lane::FirstWeigh(TPWBaseWeight &record, bool automatic)
{
    const ApiContext ctx = m_env.backOffice.context();
    if (record.arriveType().trimmed() == QStringLiteral("01标准计量")) {
        TBaseCar car;
        car.carNo() = record.carNo();
        if (GetCarByPlate(ctx, car)) {
            record.allGoodsName() = car.freeItem1();
            record.allGoodsGG() = car.freeItem2();
            if (car.tareFixed().trimmed() == QLatin1String("1")) {
                record.tFlag() = QStringLiteral("5");
                record.leaveWeighAmount() = car.tareWeight();
            }
        }
    }
    record.passwordFlag() = automatic ? QStringLiteral("0") : QStringLiteral("1");
    if (!SaveFirstWeight(CommitContext(QStringLiteral("一次")), record))
        return false;
    // After the save, an empty or "0" tFlag becomes "2", meaning a leave weighing is still due;
    // "4" and "5" report a net weight at once.
    const QString flag = record.tFlag().trimmed();
    if (flag.isEmpty() || flag == QLatin1String("0")) {
        record.tFlag() = QStringLiteral("2");
        record.resultMessage += QStringLiteral(" 一次称重成功！") + record.arriveWeighAmount();
    } else if (flag == QLatin1String("4") || flag == QLatin1String("5")) {
        record.resultMessage += QStringLiteral(" 毛重称重成功！") + record.arriveWeighAmount() +
                                QStringLiteral(" 固定皮重为") + record.leaveWeighAmount() + QStringLiteral(" 净重为") +
                                record.realQuantity();
    }
    return true;
}

bool Lane::SecondWeigh(TPWBaseWeight &record, bool automatic)
{
    // The LeaveCall holds references to these contexts, so they stay valid only while CommitLeave
    // runs.
    const ApiContext save = CommitContext(QStringLiteral("二次"));
    const ApiContext remove = CommitContext(QStringLiteral("删除"));
    return CommitLeave(m_env.backOffice.context(), record,
                       {save, remove, false, automatic, m_env.weights.unitText, m_model.admittedPlate.trimmed(),
                        m_env.messages});
}

bool Lane::ThirdWeigh(TPWBaseWeight &record, bool automatic)
{
    const ApiContext save = CommitContext(QStringLiteral("三次"));
    const ApiContext remove = CommitContext(QStringLiteral("删除"));
    return CommitLeave(m_env.backOffice.context(), record,
                       {save, remove, true, automatic, m_env.weights.unitText, m_model.admittedPlate.trimmed(),
                        m_env.messages});
}

// Returns true on a commit, on a saved transfer or on an accepted difference request. The busy
// mark holds for the whole call, and the weight frozen by CheckReady is the one committed and
// logged.
bool Lane::Weigh(const WeighFlags &flags)
{
    const QString plate = m_model.admittedPlate.trimmed();
    if (plate.isEmpty())
        return false;
    BusyMark busy(m_model.weighBusy);
    const CommitRules &rules = rulesOf(m_traits.index);
    const bool idcardOn = m_env.settings.flag(m_traits.idcardKey);

    // A missing ID card blocks only automatic weighings.
    if (idcardOn && m_model.idCard.trimmed().isEmpty() && flags.automatic) {
        announce(QStringLiteral("读身份证号失败, 请移走重新放卡【或直接放卡】"));
        return false;
    }
    if (m_model.done()) {
        announce(QStringLiteral("车号:") + plate + QStringLiteral("过磅已完成，请下地磅"));
        return false;
    }
    if (!CheckReady(m_model.record.tableCode))
        return false;
    // The weight that passed the checks is the one committed.
    const QString weight = m_model.capturedWeight;

    // The admission is asked again: the back office may have changed its mind.
    const ApiContext ctx = m_env.backOffice.context();
    TPWBaseWeight record;
    record.carNo() = plate;
    Side reporting = m_model.plateCamera;
    // UseCode may report a different camera side. When it reports none, the plate camera is used
    // instead.
    const int use = UseCode(m_model.plateCamera, m_model.plateCamera == Side::None, &reporting);
    if (reporting == Side::None)
        reporting = m_model.plateCamera;
    const AdmissionResult verdict = Admission(record, use, reporting);
    // A network failure clears the lane's record copy and stops the weighing, even when hand input
    // is on.
    if (verdict.kind == AdmissionResult::NetworkFailure) {
        // Without an answer there is nothing to weigh against, hand input or not.
        m_model.record = LaneRecordCopy{};
        announce(rules.networkFailure);
        return false;
    }
    if (verdict.kind == AdmissionResult::Refused) {
        QString text = verdict.text;
        const QString laneA = rulesOf(0).noEntryRefusal;
        // Lane B's refusal text begins with Lane A's, so the second test keeps it from being
        // reworded twice. Lane A's prefix is swapped for this lane's own and the rest of the text
        // is kept.
        if (text.startsWith(laneA) && !text.startsWith(rules.noEntryRefusal))
            text = rules.noEntryRefusal + text.mid(laneA.size());
        // With HandInput on, a refusal is only shown and the weighing goes on.
        if (!m_env.settings.flag(QStringLiteral("HandInput"))) {
            m_model.record = LaneRecordCopy{};
            announce(QStringLiteral("车号:") + plate + text);
            return false;
        }
        m_env.messages.ShowMessageLine(QStringLiteral("车号:") + plate + QLatin1Char(' ') + text);
    }
    TakeRecord(record);

    // The driver: the registered one, unless a swiped card says otherwise.
    const QString card = m_model.idCard.trimmed();
    const QString registered = record.driverId().trimmed();
    // An empty registered id simply takes the card. A different id is replaced only when ID cards
    // are on. It is refused instead when the equal-card setting is on and the weighing is
    // automatic. With ID cards off, the registered driver stays.
    if (!card.isEmpty() && card != registered) {
        if (registered.isEmpty()) {
            record.driverId() = card;
            record.driver() = m_model.idCardName;
        } else if (idcardOn) {
            if (m_env.settings.flag(m_traits.idcardEqualKey) && flags.automatic) {
                announce(QStringLiteral("刷卡身份证") + card + QStringLiteral(" 不一致! 登记身份证") + registered);
                return false;
            }
            announce(QStringLiteral("登记身份证") + registered + QStringLiteral(" 刷卡身份证") + card +
                     QLatin1Char('(') + m_model.idCardName + QLatin1Char(')'));
            record.driverId() = card;
            record.driver() = m_model.idCardName;
        }
    }

    const LaneStatus status = m_model.status;
    // The status is read only after admission has been asked again, so the back office's current
    // view decides.
    if (status != LaneStatus::FirstWeighing && status != LaneStatus::SecondWeighing) {
        // The back office holds this weighing as finished already.
        announce(QStringLiteral("车号:") + plate + QStringLiteral("过磅已完成，请下地磅"));
        return false;
    }
    const bool firstWeighing = status == LaneStatus::FirstWeighing;
    // The transfer and difference buttons refuse first weighings before they call Weigh; this
    // repeats that check on the fresh status.
    if (firstWeighing && (flags.transfer || flags.difference)) {
        // The back office now sees no first weighing: a request meant for the
        // second weighing must not commit a first one.
        announce(flags.transfer ? QStringLiteral("没有进厂记录，无法打印内部临时过磅单")
                                : QStringLiteral("没有进厂记录，无法申请磅差审批！"));
        return false;
    }
    // A voucher is required only when the setting is on, the weighing is automatic, the station's
    // tMark is not 5 (unparsable counts as 0), and neither an external code nor an NFC number was
    // scanned.
    if (m_env.settings.flag(m_traits.externalCodeKey) && flags.automatic &&
        ParseWholeNumber(ctx.station().tMark().trimmed()).value_or(0) != 5 && m_model.externalCode.trimmed().isEmpty() &&
        m_model.nfcNo.trimmed().isEmpty()) {
        announce(firstWeighing ? QStringLiteral("必须扫描凭证 才能入厂称重！")
                               : QStringLiteral("必须扫描凭证 才能出厂称重！"));
        return false;
    }

    if (!CaptureWeighingImages())
        return false;
    // The curtain and empty counters are cleared only after the photos succeed.
    m_model.curtainHits = 0;
    m_model.emptyTicks = 0;
    // The photos took time; the reading now is unchecked (it may be the
    // service's failure value), so the checked weight stays frozen.
    m_model.capturedWeight = weight;
    const TPWBaseLoadometer &station = ctx.station();
    log(kCommLog, QStringLiteral("称重当前重量: ") + weight + QStringLiteral(" 车牌号: ") + plate +
                      QStringLiteral(" 地磅编号: ") + station.loadometerNo() + station.loadometerName() +
                      QLatin1Char('(') + m_traits.direction + QLatin1Char(')'));
    const QString driverId = record.driverId().trimmed();
    m_env.messages.ShowMessageLine(QStringLiteral("车号:") + plate + QStringLiteral(" 开始过磅 当前重量: ") + weight +
                                   (driverId.isEmpty() ? QStringLiteral(" ") : QLatin1Char('(') + driverId + QLatin1Char(')')));

    QString stationName = station.loadometerName();
    // Only Lane A adds the suffix. It does so when Lane B shows on the station, through any of its
    // two settings or two camera addresses, and meterAccessLogName's configName is "1".
    if (rules.accessLogNameSuffix) {
        const TPWBaseConfig &accessName = ctx.configuration().item(QStringLiteral("meterAccessLogName"));
        const bool laneBShown = m_env.settings.flag(QStringLiteral("bEnabled")) ||
                                m_env.settings.flag(QStringLiteral("raster_benabled")) ||
                                !m_env.cameras.address(LaneTraits::B().leftCamera).trimmed().isEmpty() ||
                                !m_env.cameras.address(LaneTraits::B().rightCamera).trimmed().isEmpty();
        if (laneBShown && accessName.configName.trimmed() == QLatin1String("1"))
            stationName += accessName.configValue2;
    }
    QStringList urls;
    for (const ImageSlot &slot : m_model.images)
        urls << slot.url;
    const QString id = NewGuid32();
    const QString password = firstWeighing ? QStringLiteral("密码入厂") : QStringLiteral("密码出厂");
    // Manual weighings get the password text before any existing note, joined by '-'.
    if (!flags.automatic)
        record.note() = record.note().trimmed().isEmpty() ? password : password + QLatin1Char('-') + record.note();
    // A scanned voucher is sent along; without one the record keeps the
    // waybill the back office gave it.
    if (!m_model.externalCode.trimmed().isEmpty())
        record.externalCode() = m_model.externalCode.trimmed();
    if (!m_model.nfcNo.trimmed().isEmpty())
        record.nfcId() = m_model.nfcNo.trimmed();

    const bool committable = rules.committable.contains(record.arriveType().trimmed());
    bool committed = false;
    if (firstWeighing) {
        // The "in"/"ou" ids come from a new GUID and may be replaced by the back office's ids once
        // the log is saved.
        record.arriveWeighId() = QStringLiteral("in") + id;
        record.arriveLoadometerNo() = station.loadometerNo();
        record.arriveLoadometerName() = stationName;
        record.arriveWeighAmount() = weight;
        record.arriveWeighImage() = urls.join(QLatin1Char(','));
        // The log is saved before any commit; if it fails, nothing is committed.
        if (!SaveLaneWeightLog(record, status, false, false)) {
            announce(QStringLiteral(" 保存进厂过磅日志失败！请稍等后重新点击"));
            return false;
        }
        committed = committable && FirstWeigh(record, flags.automatic);
    } else {
        record.leaveWeighId() = QStringLiteral("ou") + id;
        record.leaveLoadometerNo() = station.loadometerNo();
        record.leaveLoadometerName() = stationName;
        record.leaveWeighAmount() = weight;
        record.leaveWeighImage() = urls.join(QLatin1Char(','));
        if (!SaveLaneWeightLog(record, status, flags.difference, flags.transfer)) {
            announce(QStringLiteral(" 保存出厂过磅日志失败！请稍等后重新点击"));
            return false;
        }
        // A transfer saves only the log and opens the barrier. The lane is not marked finished,
        // and no alarm is raised.
        if (flags.transfer) {
            m_model.leaving = true;
            OpenExitBarrier();
            return true;
        }
        // A difference request that succeeds opens the barrier without finishing the lane, because
        // the truck must weigh again after approval.
        if (flags.difference) {
            if (SubmitWeightDifference(CommitContext(QStringLiteral("磅差")), record)) {
                m_model.leaving = true;
                OpenExitBarrier();
                m_env.messages.ShowMessageLine(QStringLiteral("车号:") + plate +
                                               QStringLiteral(" 磅差申请成功！请先下地磅，等待审批通过后再重新过磅"));
                return true;
            }
            m_env.messages.ShowMessageLine(QStringLiteral("车号:") + plate + QLatin1Char(' ') + record.resultMessage);
            return false;
        }
        if (committable) {
            m_model.overWeightButton = false;
            const QString flag = record.tFlag().trimmed();
            // tFlag "2" or "3" means the second weighing is due; any other flag commits a third.
            committed = flag == QLatin1String("2") || flag == QLatin1String("3") ? SecondWeigh(record, flags.automatic)
                                                                                 : ThirdWeigh(record, flags.automatic);
            // Shown only for the back office's own refusal of this save.
            m_model.overWeightButton = !committed && record.resultCode == 100;
        }
    }

    // Every failed commit raises a carWeight alarm. Its direction is "出" only for a second
    // weighing.
    if (!committed) {
        const QString message = committable ? record.resultMessage
                                            : record.arriveType() + QStringLiteral(" 不能称重");
        m_env.messages.ShowMessageLine(QStringLiteral("车号:") + plate + QLatin1Char(' ') + message);
        if (rules.speaksFailure)
            speak(QStringLiteral("过磅失败! ") + message);
        TIotDeviceAlarmLog alarm;
        RaiseAlarm(ctx, alarm, record.deviceIp(), m_model.recognised.visitUuid, QStringLiteral("carWeight"), message,
                   status == LaneStatus::SecondWeighing ? QStringLiteral("出") : QStringLiteral("进"), plate);
        return false;
    }

    // The lane is marked done before the barrier and the print. Their failures only add text, and
    // the result stays true.
    m_model.finished = true;
    m_model.status = LaneStatus::Done;
    QString text = record.resultMessage;
    if (!OpenExitBarrier())
        text += QStringLiteral(",抬杆失败");
    if (!m_env.printer.PrintAfterWeighing(record))
        text += QStringLiteral(",打印失败");
    // Stored after printing, so the saved copy holds whatever the print step wrote to it.
    m_model.weighing = record; // with the print outcome
    const QString weightText = m_signals.FormatWeightText(weight);
    // Lane A shows the weight text and may show the broadcast tip; Lane B only shows the commit's
    // own text.
    if (m_traits.index == 0) {
        m_env.messages.ShowMessageLine(QStringLiteral("车号:") + plate + QStringLiteral(" 过磅成功!，本次过磅重量为") +
                                       weightText + QStringLiteral("，请下磅 ") + text);
        const QString tip = record.externalBroadcastTip().trimmed();
        if (rules.broadcastTip && !tip.isEmpty())
            m_env.messages.ShowMessageLine(QStringLiteral("车号:") + plate + QStringLiteral(" 过磅成功! 广播内容=") + tip);
        m_signals.Speak(plate + QStringLiteral("过磅成功，本次过磅重量为") + weightText + QStringLiteral("，请下磅"), 0);
    } else {
        m_signals.Speak(QStringLiteral("称重成功! 车号=") + plate, 0);
        m_env.messages.ShowMessageLine(QStringLiteral("车号:") + plate + QStringLiteral(" 称重成功!") + text);
    }
    if (m_env.settings.flag(QStringLiteral("finishWeightAutoClear")))
        ResetAfterLeave();
    return true;
}

// Runs apart from Weigh. Each refusal sets tare's message and announces it. The checks come before
// the busy mark, so early refusals leave the flag as it was. shift may be null, and its class name
// is shown only when its resultCode is 0.
bool Lane::TareWeigh(TMeterWeightRecord &tare, TMeterClass *shift)
{
    const QString plate = m_model.admittedPlate.trimmed();
    const QString &p = m_traits.direction; // "A" / "B"
    auto refuse = [&](const QString &text) {
        tare.resultMessage = text;
        announce(text);
        return false;
    };
    if (m_model.done())
        return refuse(p + QStringLiteral("过磅已完成,请下地磅（若皮重已打印）"));
    if (m_model.timerBusy)
        return refuse(QStringLiteral("启用定时自动过磅, 无法使用皮重"));
    if (plate.isEmpty())
        return refuse(QStringLiteral("没有车牌号,无法过皮重") + p);
    // CheckReady has already announced its own reason; this adds a general instability message on
    // top.
    if (!CheckReady(QString()))
        return refuse(QStringLiteral("地磅") + p + QStringLiteral("重量不稳定"));
    // While the tare is saved the lane's timer must not weigh the same truck.
    BusyMark busy(m_model.weighBusy);

    const ApiContext ctx = m_env.backOffice.context();
    const TPWBaseLoadometer &station = ctx.station();
    const QString weight = m_model.capturedWeight;
    // A plate already on the tare record is kept; the admitted plate fills in only a blank one.
    if (tare.weightCarNo().trimmed().isEmpty())
        tare.weightCarNo() = plate;
    tare.weightAmount() = weight;
    tare.weightLoadometerNo() = station.loadometerNo();
    tare.weightLoadometerName() = station.loadometerName();
    tare.weightLoadometerAllName() = station.loadometerAllName();
    tare.weightLoadometerPrefix() = station.loadometerPrefix();
    log(kCommLog, QStringLiteral("皮重当前重量: ") + weight + QStringLiteral(" 车牌号: ") + plate +
                      QStringLiteral(" 地磅编号: ") + station.loadometerNo() + station.loadometerName() +
                      QLatin1Char('(') + p + QLatin1Char(')'));
    const bool shiftOpen = shift && shift->resultCode == 0;
    m_env.messages.ShowMessageLine(QStringLiteral("车号:") + plate + QStringLiteral(" 开始过磅 当前皮重: ") + weight +
                                   (shiftOpen ? QStringLiteral(" (") + shift->className() + QLatin1Char(')') : QString()) +
                                   QLatin1Char(' '));
    if (!SaveTareRecord(CommitContext(QStringLiteral("皮重")), tare, shift)) {
        m_env.messages.ShowMessageLine(QStringLiteral("车号:") + plate + QLatin1Char(' ') + tare.resultMessage);
        return false;
    }

    // Success marks the lane done; a failed barrier or print only adds text to the line shown.
    m_model.finished = true;
    m_model.status = LaneStatus::Done;
    QString text;
    if (!OpenExitBarrier())
        text += QStringLiteral(",抬杆失败");
    const int copies = m_env.settings.number(QStringLiteral("inputPrintCopies"), 1);
    text += m_env.printer.PrintWeightLog(tare, m_env.settings.value(QStringLiteral("inputPrinter")), copies > 1 ? copies : 1)
                ? QStringLiteral(",打印成功")
                : QStringLiteral(",打印失败");
    m_signals.Speak(QStringLiteral("皮重保存成功! 车号=") + plate, 0);
    m_env.messages.ShowMessageLine(QStringLiteral("车号:") + plate + QStringLiteral(" 皮重保存成功!") + text);
    return true;
}

namespace {

// Runs a weighing button's action under the busy mark.
template <class F> void pressed(LaneModel &model, F action)
{
    // The flag is set and then cleared, not restored. Every caller has already returned when
    // weighBusy was set, so false is the earlier value.
    model.weighBusy = true;
    action();
    model.weighBusy = false;
}

} // namespace

// What both weighing buttons need before they weigh: a registered station
// (else it reconnects) and a plate.
bool Lane::mayWeighByHand()
{
    // When the reload callback exists it is called, but the press still returns false, so the
    // operator must press again.
    if (!m_env.backOffice.registered()) {
        m_env.prompter.showMessage(QStringLiteral("地磅后台未能连接！点击确定后重新连接"));
        if (m_env.reloadStation)
            m_env.reloadStation();
        return false;
    }
    if (!m_model.hasPlate()) {
        announce(QStringLiteral("没有车牌号,无法称重"));
        return false;
    }
    return true;
}

void Lane::WeighButton()
{
    // With a gate attached, the press goes only to the gate, and none of the checks below run.
    if (gate) {
        gate->laneButton(m_traits.index);
        return;
    }
    if (m_model.weighBusy || m_model.timerBusy || !mayWeighByHand())
        return;
    const TPWBaseConfig &pwd = m_env.backOffice.context().configuration().item(QStringLiteral("operatePWD"));
    // The weighing counts as manual only when operatePWD's configName and configValue2 are both
    // "0". For example, "0" and "1" still weigh automatically.
    const bool automatic =
        pwd.configName.trimmed() != QLatin1String("0") || pwd.configValue2.trimmed() != QLatin1String("0");
    pressed(m_model, [&] { Weigh({false, false, automatic}); });
}

void Lane::PasswordWeighButton()
{
    if (m_model.weighBusy || m_model.timerBusy)
        return;
    // The business password is asked only when its callback exists; a missing callback or a wrong
    // password ends the press. This button always weighs as manual.
    if (!m_env.askBusinessPassword || !m_env.askBusinessPassword() || !mayWeighByHand())
        return;
    pressed(m_model, [&] { Weigh({false, false, false}); });
}

void Lane::TransferButton()
{
    // Weigh runs with the transfer request set and as a manual weighing.
    leaveRequestButton({false, true, false}, QStringLiteral("没有车牌号,无法打印内部临时过磅单"),
                       QStringLiteral("没有进厂记录，无法打印内部临时过磅单"));
}

void Lane::DifferenceButton()
{
    // Weigh runs with the difference request set and as a manual weighing.
    leaveRequestButton({true, false, false}, QStringLiteral("没有车牌号,无法申请磅差审批！"),
                       QStringLiteral("没有进厂记录，无法申请磅差审批！"));
}

// The transfer and difference buttons: requests that stand for a second
// weighing, so a truck due for its first one is turned away.
void Lane::leaveRequestButton(const WeighFlags &flags, const QString &noPlate, const QString &noEntry)
{
    // These checks use the lane's stored status. Weigh asks the back office again and refuses
    // first weighings once more with the fresh answer.
    if (m_model.weighBusy || m_model.timerBusy)
        return;
    if (!m_env.backOffice.registered()) {
        announce(QStringLiteral("地磅后台连接断开！请点击刷下会重新连接"));
        return;
    }
    if (!m_model.hasPlate()) {
        announce(noPlate);
        return;
    }
    if (m_model.status == LaneStatus::FirstWeighing) {
        announce(noEntry);
        return;
    }
    pressed(m_model, [&] { Weigh(flags); });
}

} // namespace st
