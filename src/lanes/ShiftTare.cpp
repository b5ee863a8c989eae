/*
 * Holds the rules and logic behind the shift tare and manual tare windows and the Lane A button
 * that opens them. Free functions parse and format weight text, counting text that is no number as
 * 0, read the "meterClass" configuration, and build the usage line of the tare on record.
 * TareWindowLogic keeps the window's inputs and view fields: Open loads the shift and the tare on
 * record, and the two confirmations check the shift and the car archive before saving a tare,
 * through the target lane or straight to the back office. BtnTareWeightAClick opens the window
 * and, once it is accepted, marks Lane A done.
 */
#include "lanes/ShiftTare.h"

#include "backend/DeviceArchive.h"
#include "backend/MeterConfig.h"
#include "backend/WeightLogApi.h"
#include "core/DecimalFormat.h"
#include "core/Log.h"
#include "lanes/Lanes.h"

namespace st {

namespace {

const QString kFormat = QStringLiteral("0.####");
// The status texts compared against `status`: the second weighing is refused by ConfirmWeighed,
// and the first is the default on opening.
const QString kSecondWeighing = QStringLiteral("出厂过磅");
const QString kFirstWeighing = QStringLiteral("进厂过磅");

double numberOrZero(const QString &text)
{
    // Empty or unparsable text gives 0, so callers cannot tell a typed 0 from no number.
    return ParseDecimal(text.trimmed()).value_or(0.0);
}

} // namespace

// --- rules ---

QString TareWeightText(const QString &reading)
{
    return FormatDecimal(numberOrZero(reading), kFormat);
}

bool IsWeightInput(const QString &text)
{
    int points = 0;
    int decimals = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('.')) {
            if (++points > 1)
                return false;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            // Only digits after the point are counted: "12.34567" fails at its fifth decimal,
            // "1234567" passes, and an empty text or a lone "." passes too.
            if (points && ++decimals > 4)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

QString ManualTareFromPad(const QString &padText, double unitFactor)
{
    double value = numberOrZero(padText);
    // For example, pad text "2500" with a factor of 1000 gives 2.5, while "999" stays 999; a
    // factor of 0 or less leaves the value as typed.
    if (value >= 1000 && unitFactor > 0)
        value /= unitFactor;
    return FormatDecimal(value, kFormat);
}

double DisplayUnitFactor(const LaneEnvironment &env)
{
    // A positive factor from the weight service wins; otherwise a unit text of exactly "Kg" gives
    // 1 and any other text gives 1000.
    if (env.weightService) {
        const double f = numberOrZero(env.weightService->unit().unitFactor);
        if (f > 0)
            return f;
    }
    return env.weights.unitText == QLatin1String("Kg") ? 1.0 : 1000.0;
}

PadConfirm ConfirmPadInput(const QString &text)
{
    PadConfirm r;
    // Only blank input is replaced; other text is kept untrimmed as it was typed.
    r.text = text.trimmed().isEmpty() ? QStringLiteral("0") : text;
    // Text that is no number parses to 0 and is accepted, so only a parsed negative value is
    // refused.
    if (numberOrZero(r.text) >= 0)
        r.accepted = true;
    else
        r.message = QStringLiteral("重量 不能为空！");
    return r;
}

ShiftTareConfig ShiftTareConfigFrom(const MeterConfig &config)
{
    const TPWBaseConfig &item = config.item(QStringLiteral("meterClass"));
    ShiftTareConfig c;
    c.shiftUsed = item.configName.trimmed() == QLatin1String("1");
    c.internalShown = item.configValue2.trimmed() == QLatin1String("1");
    // "内部车" can start ticked only when it is offered at all.
    c.internalTicked = c.internalShown && item.configValue3.trimmed() == QLatin1String("1");
    return c;
}

TareUsage UsageLine(bool found, const TMeterWeightRecord &onRecord, bool shiftUsed, const TMeterClass &shift)
{
    TareUsage u;
    // An entry that was not found, or whose amount is 0, negative or no number, gives an empty
    // line that is not red.
    if (!found || numberOrZero(onRecord.weightAmount()) <= 0)
        return u;
    const QString amount = onRecord.weightAmount().trimmed();
    const QString count = onRecord.weightUseCount().trimmed();
    // No count is the same as none used.
    if (count.isEmpty() || count == QLatin1String("0"))
        u.text = amount + QStringLiteral(" 未使用");
    else
        u.text = amount + QStringLiteral(" 已使用 ") + count + QStringLiteral("次");
    const QString taken = onRecord.weightClassStartTime().trimmed();
    // The times are compared as text, not parsed, and an empty taken time never marks the tare as
    // from an earlier shift.
    if (shiftUsed && !taken.isEmpty() && taken < shift.startDateTime().trimmed()) {
        u.text += QStringLiteral(" (上个班次)");
        u.earlierShift = true;
    }
    return u;
}

// --- one window ---

TareWindowLogic::TareWindowLogic(Lanes &lanes)
    : m_lanes(lanes)
    , m_env(lanes.env())
{
}

Lane &TareWindowLogic::targetLane()
{
    // 1 selects Lane A (index 0); every other value selects Lane B.
    return m_lanes.lane(lane == 1 ? 0 : 1);
}

bool TareWindowLogic::Open()
{
    // The view and result fields are reset on every opening so that a reopened window shows
    // nothing left over from the last one.
    accepted = false;
    if (status.trimmed().isEmpty())
        status = kFirstWeighing;
    shift.resultCode = -1;
    internalShown = false;
    internalTicked = false;
    usage.clear();
    usageRed = false;

    const ApiContext ctx = m_env.backOffice.context();
    const ShiftTareConfig config = ShiftTareConfigFrom(ctx.configuration());
    shiftUsed = config.shiftUsed;
    shiftShown = config.shiftUsed;
    if (shiftUsed) {
        bool loaded = false;
        // A thrown lookup is handled like a failed one, with the exception text as the message.
        try {
            loaded = GetCurrentShift(ctx, shift);
        } catch (const std::exception &e) {
            shift.resultCode = -1;
            shift.resultMessage = ExceptionText(e);
        }
        // Returning here leaves the "内部车" flags and the usage line as reset above, and shiftPeriod
        // unfilled, so both confirmations refuse afterwards.
        if (!loaded) {
            m_lanes.out().Announce(QStringLiteral("查询班次失败") + shift.resultMessage, 0);
            message = QStringLiteral("查询班次失败,关闭后重新点击") + shift.resultMessage;
            return false;
        }
        // A non-empty period is what shiftMissing checks before either confirmation.
        shiftPeriod = shift.startDateClass() + QStringLiteral(" - ") + shift.endDateClass();
        shiftName = shift.className();
    }
    internalShown = config.internalShown;
    internalTicked = config.internalTicked;
    RefreshUsage();
    return true;
}

void TareWindowLogic::RefreshUsage()
{
    // The tare on record is read into its own entry: the one this window
    // saves must not carry that tare's note, mark, photos or use count.
    TMeterWeightRecord onRecord;
    onRecord.weightCarNo() = plate.trimmed();
    tare.weightCarNo() = plate.trimmed();
    bool found = false;
    // A thrown lookup is only logged and counts as not found, so the usage line comes out empty.
    try {
        found = GetTareByCar(m_env.backOffice.context(), onRecord);
    } catch (const std::exception &e) {
        Log::LogError(QStringLiteral("皮重查询异常 ") + ExceptionText(e));
    }
    const TareUsage u = UsageLine(found, onRecord, shiftUsed, shift);
    usage = u.text;
    usageRed = u.earlierShift;
}

bool TareWindowLogic::checkCar(bool typeTest)
{
    TBaseCar car;
    car.carNo() = plate.trimmed();
    if (!GetCarByPlate(m_env.backOffice.context(), car)) {
        message = QStringLiteral("确定车牌号！该车的档案不存在！") + plate.trimmed();
        return false;
    }
    // The type test applies only to the weighed tare with the tick set: a car whose type is not
    // "2", or whose tare is fixed, is refused.
    if (typeTest && internalTicked &&
        (car.carType().trimmed() != QLatin1String("2") || car.tareFixed().trimmed() == QLatin1String("1"))) {
        message = QStringLiteral("确定车牌号！该车为非内部车辆或固定皮重");
        return false;
    }
    return true;
}

bool TareWindowLogic::ConfirmWeighed()
{
    if (shiftMissing())
        return false;
    if (status.trimmed() == kSecondWeighing) {
        message = QStringLiteral("确定车牌号！该车需要nfc刷卡 过磅自动写入班次皮重");
        return false;
    }
    try {
        // The weighed tare runs the check whenever "内部车" is offered; with the box unticked only
        // the car's existence in the archive is checked.
        if (internalShown && !checkCar(true))
            return false;
        tare.weightCarNo() = plate.trimmed();
        // The lane weighs and saves the tare against the loaded shift; on refusal its result
        // message becomes the window's message.
        if (targetLane().TareWeigh(tare, &shift)) {
            accepted = true;
            return true;
        }
        message = tare.resultMessage;
    } catch (const std::exception &e) {
        message = ExceptionText(e);
        Log::LogError(QStringLiteral("班次皮重异常 ") + message);
    }
    return false;
}

bool TareWindowLogic::ConfirmManual(const QString &weightText)
{
    if (shiftMissing())
        return false;
    const QString weight = weightText.trimmed();
    // The negated test also refuses text that is no number, since it parses to 0, as well as zero
    // and negative weights.
    if (!(numberOrZero(weight) > 0)) {
        message = QStringLiteral("皮重必须大于0！ 车牌号=") + plate.trimmed();
        return false;
    }
    try {
        // The manual entry checks only that the car exists, and only when "内部车" is offered and
        // ticked.
        if (internalShown && internalTicked && !checkCar(false))
            return false;
        const ApiContext ctx = m_env.backOffice.context();
        const TPWBaseLoadometer &station = ctx.station();
        TMeterWeightRecord entry;
        entry.weightCarNo() = plate.trimmed();
        entry.weightAmount() = weight;
        entry.weightLoadometerNo() = station.loadometerNo();
        entry.weightLoadometerName() = station.loadometerName();
        entry.weightLoadometerAllName() = station.loadometerAllName();
        entry.weightLoadometerPrefix() = station.loadometerPrefix();
        entry.weightMark() = QStringLiteral("1");
        entry.weightNote() = QStringLiteral("手工输入");
        const bool saved = SaveTareRecord(ctx, entry, &shift);
        // The entry is copied into `tare` whether or not the save succeeded.
        tare = entry;
        if (saved) {
            accepted = true;
            return true;
        }
        message = entry.resultMessage;
    } catch (const std::exception &e) {
        message = ExceptionText(e);
        Log::LogError(QStringLiteral("手输皮重异常 ") + message);
    }
    return false;
}

bool TareWindowLogic::MayEnterManually()
{
    // False when no password callback is set.
    return m_env.askOperationPassword && m_env.askOperationPassword();
}

// --- the button ---

TareClick BtnTareWeightAClick(Lanes &lanes, ShiftTareScreens &screens)
{
    Lane &a = lanes.a();
    LaneModel &m = a.model();
    // A lane already done is refused before any window opens.
    if (m.status == LaneStatus::Done) {
        lanes.out().Announce(QStringLiteral("已完成！无需重复写"), 0);
        return TareClick::AlreadyDone;
    }
    const QString plate = m.admittedPlate.trimmed();
    if (plate.isEmpty()) {
        lanes.out().Announce(QStringLiteral("未识别到车牌号,无法写班次皮重"), 0);
        return TareClick::NoPlate;
    }
    ShiftTareRequest request;
    // Lane 1 is Lane A for targetLane.
    request.lane = 1;
    request.plate = plate;
    request.status = StatusText(m.status);
    request.weight = TareWeightText(a.reading().current);

    // The button is hidden while the modal window is open and shown again afterwards; a thrown
    // exception is caught first, so it still returns.
    screens.setTareButtonVisible(false);
    bool ok = false;
    try {
        ok = screens.showShiftTare(request);
    } catch (const std::exception &e) {
        Log::LogError(QStringLiteral("班次皮重异常 ") + ExceptionText(e));
    }
    screens.setTareButtonVisible(true);
    if (!ok) {
        screens.focusPlate();
        return TareClick::NotAccepted;
    }
    // The lane is put into the same finished state as after a commit.
    m.finished = true;
    m.status = LaneStatus::Done;
    // The reprint button prints this record: after a tare it would be the
    // truck's earlier weighing.
    m.weighing.clearAll();
    m.weighing.resultCode = -1;
    m.weighing.resultMessage.clear();
    // StationAssembly connects this signal to publish, which copies the lane into the station
    // view.
    emit a.changed();
    return TareClick::Accepted;
}

} // namespace st
