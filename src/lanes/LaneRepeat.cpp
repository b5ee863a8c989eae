/*
 * Runs a heavy re-weigh ("02重车复磅") of a loaded truck. With enableCarRepeat mode 1 or 2, it finds
 * the truck's warehouse-transfer record that left since the previous day. It refuses a transfer
 * weighed on this scale, one already re-weighed, one without detail, and a reading outside the
 * band around the transfer's gross. Mode 2 lets the operator password override the band. It then
 * takes photos and saves a new record linked to the transfer's id. Other modes skip the checks and
 * save with no link.
 */
#include "lanes/Documents.h"
#include "lanes/Lane.h"

#include "backend/DeviceArchive.h"
#include "backend/MeterConfig.h"
#include "backend/WeighingApi.h"
#include "core/Clock.h"
#include "core/DecimalFormat.h"
#include "lanes/LaneSignals.h"

#include <cmath>

namespace st {

namespace {

const QString kRepeat = QStringLiteral("02重车复磅");
const QString kRepeatLog = QStringLiteral("BaseWeight_carRepeat");
// Tolerance, so a reading equal to a band edge counts as inside.
constexpr double kResolution = 1e-9;

double NumberOr(const QString &text, double fallback)
{
    const auto v = ParseDecimal(text.trimmed());
    return v ? *v : fallback;
}

QString Weight(double value)
{
    return FormatDecimal(value, QStringLiteral("0.###"));
}

// Characters 3 to 13 of a "yyyy-MM-dd HH:mm:ss" time: two-digit year to the hour.
QString ShortTime(const QString &time)
{
    return time.mid(2, 11);
}

} // namespace

// Example: a band of 29.98 to 30.02 gives Above for 30.03, Below for 29.97, Inside for 30.02.
RepeatBand::Verdict RepeatBand::judge(double reading) const
{
    if (reading > high + kResolution)
        return Above;
    if (reading < low - kResolution)
        return Below;
    return Inside;
}

// Empty when the reading is inside the band; otherwise the text names the reading, the gross and
// both band edges.
QString RepeatBand::refusal(double reading, double gross) const
{
    const Verdict v = judge(reading);
    if (v == Inside)
        return {};
    return QStringLiteral("毛重") + Weight(reading) +
           (v == Above ? QStringLiteral("超过 复磅重量") : QStringLiteral("低于 复磅重量")) + Weight(gross) +
           QStringLiteral("的【") + Weight(low) + QLatin1Char('~') + Weight(high) + QStringLiteral("】 ");
}

// Kilogram offsets are divided by 1000; unreadable offsets default to -20 and +20, so a gross of
// 30 gives 29.98 to 30.02.
RepeatBand RepeatBandAround(double gross, const QString &lowOffsetKg, const QString &highOffsetKg)
{
    return {gross + NumberOr(lowOffsetKg, -20) / 1000.0, gross + NumberOr(highOffsetKg, 20) / 1000.0};
}

void Lane::RepeatWeigh()
{
    if (m_model.done() || !CheckReady(kRepeat))
        return;
    auto all = [this](const QString &text) { m_signals.Announce(text, 0); };
    // A truck still waiting for its second weighing cannot be re-weighed.
    if (m_model.status == LaneStatus::SecondWeighing) {
        all(QStringLiteral("该车牌存在未离场的,无法重复入场【重车复磅】！"));
        return;
    }
    const QString p = m_model.admittedPlate.trimmed();
    const ApiContext ctx = m_env.backOffice.context();
    const TPWBaseConfig &rule = ctx.configuration().item(QStringLiteral("enableCarRepeat"));
    const QString mode = rule.configName.trimmed();
    // An unreadable captured weight counts as 0, which falls below any positive band.
    const double reading = NumberOr(m_model.capturedWeight, 0);
    TPWBaseWeight transfer;

    if (mode == QLatin1String("1") || mode == QLatin1String("2")) {
        QDateTime reference;
        // The reference time comes from printTime when the back office is registered, otherwise
        // from the clock; the search starts the day before it.
        if (m_env.backOffice.registered() && m_env.printTime)
            reference = QDateTime::fromString(m_env.printTime().trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!reference.isValid())
            reference = clock().now();
        WeighingQuery q;
        q.carNo() = p;
        q.arriveType() = QStringLiteral("32仓库调拨");
        q.tFlag() = QStringLiteral("2");
        q.pageBeginDate() = reference.date().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
        q.sort() = QStringLiteral("1");
        // Only the first element of the first page (up to 50 records) is used.
        Answer a = ReadAnswer(QueryWeighingPage(ctx, q, 1, 50));
        LogStream(kRepeatLog, a.readable() ? a.text : QStringLiteral("查询离场数据报错") + a.error);
        if (!a.readable() || a.code() != 0) {
            all(QStringLiteral("查询离场数据报错！稍后再试"));
            return;
        }
        const auto &first = a.firstListElement();
        if (!first.is_object()) {
            all(p + QStringLiteral("查询不到仓库调拨的单据(24小时内)"));
            return;
        }
        transfer.readRecord(first);
        // A whole-record read leaves the key out; the re-weigh links to it.
        transfer.id() = ReadMember(first, QStringLiteral("id"), Read::Raw);
        const double in = NumberOr(transfer.arriveWeighAmount(), 0);
        const double out = NumberOr(transfer.leaveWeighAmount(), 0);
        // The gross is the larger of the arrival and leave weights.
        const double gross = std::max(in, out);
        const QString t = p + QStringLiteral("在") + ShortTime(transfer.leaveTime()) + QLatin1Char(' ') +
                          transfer.loadometerName2() + QStringLiteral("过磅的毛重") + Weight(gross);

        const TPWBaseLoadometer &station = ctx.station();
        const QString where = transfer.loadometerNo2().trimmed();
        // The transfer counts as weighed here if its scale number matches the station's
        // loadometerNoCopy or any non-empty readBytes entry.
        bool same = !where.isEmpty() && where == station.loadometerNoCopy().trimmed();
        for (const QString &n : station.readBytes)
            same = same || (!n.trimmed().isEmpty() && n.trimmed() == where);
        if (same) {
            all(t + QStringLiteral(" (同地磅 不能复磅)"));
            return;
        }

        // A re-weigh already saved against this transfer id blocks another.
        WeighingQuery earlier;
        earlier.arriveType() = kRepeat;
        earlier.tFlag() = QStringLiteral("2");
        earlier.carNo() = p;
        earlier.externalCode() = transfer.id();
        a = ReadAnswer(QueryWeighingPage(ctx, earlier, 1, 50));
        LogStream(kRepeatLog, a.readable() ? a.text : QStringLiteral("查询重车复磅数据报错") + a.error);
        if (!a.readable() || a.code() != 0) {
            all(QStringLiteral("查询重车复磅数据报错！稍后再试"));
            return;
        }
        if (const auto &done = a.firstListElement(); done.is_object()) {
            TPWBaseWeight before;
            before.readRecord(done);
            all(p + QStringLiteral("在") + ShortTime(before.leaveTime()) + QLatin1Char(' ') + before.loadometerName2() +
                QStringLiteral("已重车复磅的毛重") + FormatDecimal(before.arriveWeighAmount(), QStringLiteral("0.###")));
            return;
        }

        TPWBaseWeightDetail detail;
        detail.arriveNo() = transfer.arriveNo();
        detail.carNo() = p;
        if (!GetWeighingDetail(ctx, detail) || detail.resultCode != 0) {
            all(detail.resultMessage);
            return;
        }

        const RepeatBand band = RepeatBandAround(gross, rule.configValue2, rule.configValue3);
        const QString refusal = band.refusal(reading, gross);
        if (!refusal.isEmpty()) {
            all(refusal);
            // Mode 1 always stops on a band refusal; mode 2 goes on only when the password
            // callback exists and returns true.
            if (mode == QLatin1String("1") || !m_env.askOperationPassword || !m_env.askOperationPassword())
                return;
        }
    }

    // Photos are taken only after every check has passed; an upload failure stops the save.
    if (!CaptureWeighingImages())
        return;
    try {
        TPWBaseWeight record;
        record.carNo() = p;
        record.arriveType() = kRepeat;
        record.arriveWeighAmount() = m_model.capturedWeight;
        record.arriveLoadometerNo() = ctx.station().loadometerNo();
        record.arriveLoadometerName() = ctx.station().loadometerName();
        QStringList urls;
        // One URL per image slot in slot order, empty for slots without one, joined by commas.
        for (const ImageSlot &slot : m_model.images)
            urls << slot.url;
        record.arriveWeighImage() = urls.join(QLatin1Char(','));
        // Empty when the mode skipped the transfer lookup.
        record.externalCode() = transfer.id();
        if (!SaveBaseWeight(record))
            all(QStringLiteral("重车复磅失败,请稍等6秒后重试或请联系现场人员"));
    } catch (const std::exception &) {
        // The back office takes no re-weigh; nothing is left to undo.
    }
}

} // namespace st
