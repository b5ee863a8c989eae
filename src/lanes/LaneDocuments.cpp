/*
 * Handles a lane's waybill scans and voucher readings. Each input is checked against the admitted
 * plate, the waybill on the lane's record and the back office. An accepted code is stored in the
 * lane model, `changed` is emitted, and most paths then call WeighTrigger, which starts a weighing
 * only when neither automatic nor ID-card weighing is set and the weigh button is shown. In
 * external-system mode (config meterWeightExternalType) the back-office checks are skipped and the
 * scanned text is taken as it stands. On the gate-post variant, vouchers go to the gate port
 * instead.
 */
#include "lanes/Documents.h"
#include "lanes/Lane.h"

#include "backend/GateApi.h"
#include "backend/MeterConfig.h"
#include "backend/DeviceArchive.h"
#include "backend/WeighingApi.h"
#include "backend/WeighingCommitApi.h"
#include "core/Log.h"
#include "core/MessageLog.h"
#include "core/StationSettings.h"
#include "devices/cameras/CameraTexts.h"
#include "lanes/LaneSignals.h"

namespace st {

// Trims both sides and compares case-insensitively, so " ab12 " equals "AB12".
bool SameText(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Keeps only ASCII letters and digits; any other character, including Chinese ones and separators,
// is dropped, so "B·12 345" gives "B12345".
QString ReducedPlate(const QString &plate)
{
    QString out;
    for (const QChar c : plate) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
            out += c;
    }
    return out;
}

// "WB:123" gives "123" and "a:b:c" gives "b:c"; text without a colon is returned whole, trimmed.
QString AfterFirstColon(const QString &text)
{
    const qsizetype at = text.indexOf(QLatin1Char(':'));
    return (at < 0 ? text : text.mid(at + 1)).trimmed();
}

// Removes only CR LF pairs; a lone "\n" or "\r" stays.
QString WithoutCrLf(const QString &text)
{
    QString out = text;
    out.remove(QStringLiteral("\r\n"));
    return out;
}

bool ExternalSystemMode(const ApiContext &ctx)
{
    return ctx.configOn(QStringLiteral("meterWeightExternalType"));
}

// The result starts refused with no refusal text, which is what an empty entry gets back.
WaybillCheck CheckWaybillInput(const ApiContext &ctx, const DocumentDialogInput &dialog, const QString &input)
{
    WaybillCheck out;
    const QString entry = input.trimmed();
    if (entry.isEmpty())
        return out;
    if (ExternalSystemMode(ctx)) {
        out.accepted = true;
        out.result = entry;
        return out;
    }
    // A "prefix:code" entry is looked up by the part after the first colon.
    const QString code = entry.contains(QLatin1Char(':')) ? AfterFirstColon(entry) : entry;
    TPWBaseWeight answer;
    answer.externalCode() = code;
    answer.externalType() = dialog.externalType;
    // CheckWaybillWeighing fills `answer`; on failure its resultMessage heads the refusal.
    if (!CheckWaybillWeighing(ctx, answer, 0)) {
        out.refusal = answer.resultMessage + QStringLiteral("请核对或重新刷卡");
        return out;
    }
    // A delFlag of "1" refuses the waybill.
    if (answer.delFlag().trimmed() == QLatin1String("1")) {
        out.refusal = answer.trackingNumber() + QStringLiteral(" 该运单 （已作废）不能入场 ") + answer.carNo();
        return out;
    }
    // The tracking number is set as the result before the plate and duplicate checks, so a refused
    // check can still carry it.
    out.result = answer.trackingNumber();
    const QString plateOfWaybill = NormalizePlateText(answer.carNo());
    // The waybill the lane's record already carries is accepted without the duplicate lookup.
    if (SameText(code, dialog.entryWaybill)) {
        out.accepted = true;
        return out;
    }
    if (SameText(plateOfWaybill, dialog.plate)) {
        TPWBaseWeight used;
        used.externalCode() = code;
        if (!FindWeighingByWaybill(ctx, used)) {
            out.refusal = code + QStringLiteral(" 该运单 查询失败！请重新刷码 ") + dialog.plate;
            return out;
        }
        // A nonzero result code from the lookup accepts the waybill; zero refuses it as already in
        // use.
        if (used.resultCode != 0) {
            out.accepted = true;
            return out;
        }
        out.refusal = code + QStringLiteral(" 该运单 已存在 （已入场或已完成） ") + dialog.plate;
        return out;
    }
    out.refusal = plateOfWaybill + QStringLiteral(" 该运单的车牌号 （运单错误）不等于识别车牌号 ") + dialog.plate;
    return out;
}

// Empty documents never start a weighing.
void Lane::WeighTrigger(const QString &document)
{
    if (document.trimmed().isEmpty())
        return;
    if (m_env.settings.flag(QStringLiteral("AutoWeight")) || m_env.settings.flag(m_traits.idcardKey))
        return; // the lane timer weighs
    // When no weighButtonShown callback is set, the button counts as shown.
    if (m_env.weighButtonShown && !m_env.weighButtonShown(m_traits.index))
        return;
    WeighButton();
}

void Lane::ScanWaybill(const QString &text)
{
    // `a` marks lane A (index 0). Lane B strips any prefix up to the first colon; lane A keeps the
    // text whole.
    const bool a = m_traits.index == 0;
    QString s = text.trimmed();
    if (!a && s.contains(QLatin1Char(':')))
        s = AfterFirstColon(s);
    const QString p = m_model.admittedPlate.trimmed();
    const QString e = m_model.record.externalCode.trimmed();
    const QString w = m_model.externalCode.trimmed();
    const ApiContext ctx = m_env.backOffice.context();
    // `all` speaks through the lane signals, while `memo` only writes a message line.
    auto all = [this](const QString &line) { m_signals.Announce(line, 0); };
    auto memo = [this](const QString &line) { m_env.messages.ShowMessageLine(line, 0); };
    // `accept` captures `s` by reference, so it stores the text as edited by that point, for
    // example after WithoutCrLf in external mode.
    auto accept = [&](const QString &line) {
        m_model.externalCode = s;
        memo(line);
        emit changed();
    };

    // A finished lane takes no scans. Lane A shows the line at level 1 when the scan repeats the
    // stored code.
    if (m_model.done()) {
        const QString head = QStringLiteral("车牌号为") + p + QStringLiteral("过磅已完成") + QStringLiteral("出厂过磅");
        if (a)
            m_env.messages.ShowMessageLine(head + QStringLiteral(" 无效扫码信息=") + s,
                                           !w.isEmpty() && SameText(w, s) ? 1 : 0);
        else
            memo(head + QStringLiteral(" 无效扫码 运单号=") + s);
        return;
    }
    // Scanning the stored code again only retries the weighing, without re-checking.
    if (!w.isEmpty() && SameText(w, s)) {
        WeighTrigger(m_model.externalCode);
        return;
    }
    // External-system mode applies to lane A only; lane B falls through to the ordinary checks.
    if (a && ExternalSystemMode(ctx)) {
        if (p.isEmpty()) {
            memo(QStringLiteral("车牌号为空！无效扫码信息=") + s);
            return;
        }
        s = WithoutCrLf(s);
        // Text that contains the stored code and a '{' is treated as several scans run together
        // and is refused.
        if (!w.isEmpty() && s.contains(w, Qt::CaseInsensitive) && s.contains(QLatin1Char('{'))) {
            m_env.messages.ShowMessageLine(QStringLiteral("车号为") + p + QStringLiteral(" 多条扫码的信息=") + s, 1);
            return;
        }
        if (m_model.weighBusy) {
            memo(QStringLiteral("车号为") + p + QStringLiteral(" 正在检验请等待,新扫码的信息=") + s);
            return;
        }
        accept(QStringLiteral("车号为") + p + QStringLiteral(" 扫码的信息=") + s);
        WeighTrigger(m_model.externalCode);
        return;
    }

    if (p.isEmpty()) {
        memo(QStringLiteral("车牌号为空！无效扫码 运单号=") + s);
        return;
    }
    // With no waybill on the record, the scan is stored unchecked and no weighing starts.
    if (e.isEmpty()) {
        accept(QStringLiteral("车号为") + p + QStringLiteral(" 扫码的运单号=") + s);
        return;
    }
    const QString notFound = QStringLiteral("找不到 提示:");
    // Past the first weighing, the scan must equal the entry waybill. A different waybill is
    // allowed only when the exceedWeight configValue2 is "1" and the back office names the entry
    // waybill as its scrapped code.
    if (m_model.status != LaneStatus::FirstWeighing) {
        const QString differs = s + QStringLiteral(" 该出厂运单 与 入厂运单不一样！") + e;
        if (SameText(s, e)) {
            accept(QStringLiteral("车号为") + p + QStringLiteral(" 出厂扫码的运单号=") + s);
            WeighTrigger(m_model.externalCode);
            return;
        }
        if (ctx.configuration().item(QStringLiteral("exceedWeight")).configValue2.trimmed() != QLatin1String("1")) {
            all(differs);
            return;
        }
        TPWBaseWeight answer;
        answer.externalCode() = s;
        answer.externalType() = m_model.record.externalType;
        answer.externalTable() = m_model.record.externalTable;
        if (!CheckWaybillWeighing(ctx, answer, 0)) {
            all(QStringLiteral("运单") + s + notFound + answer.resultMessage + QStringLiteral(" 请核对运单号"));
            return;
        }
        // When the back office returns no code, the scanned text stands in for it.
        const QString answered = answer.externalCode().trimmed().isEmpty() ? s : answer.externalCode().trimmed();
        // Example: entry "W1", scan "W2", back office reports scrap code "W1" and code "W2": the
        // scan is accepted.
        if (SameText(answer.externalScrapCode(), e) && !SameText(answered, e)) {
            accept(QStringLiteral("车号为") + p + QStringLiteral(" 出厂扫码的运单号=") + s +
                   QStringLiteral("【含作废运单=") + e + QStringLiteral("】"));
            WeighTrigger(m_model.externalCode);
            return;
        }
        all(differs);
        return;
    }

    // First weighing: the lookup type is "AFC" on lane A and "common" on lane B.
    TPWBaseWeight answer;
    answer.externalCode() = s;
    answer.externalType() = a ? QStringLiteral("AFC") : QStringLiteral("common");
    if (!CheckWaybillWeighing(ctx, answer, 0)) {
        all(QStringLiteral("运单") + s + notFound + answer.resultMessage + QStringLiteral(" 请核对运单号"));
        return;
    }
    const QString n = NormalizePlateText(answer.carNo());
    if (!SameText(n, p)) {
        all(n + QStringLiteral(" 该运单的车牌号 （运单错误）不等于识别车牌号 ") + p);
        return;
    }
    // The duplicate lookup runs only for a waybill other than the record's own.
    if (!SameText(s, e)) {
        TPWBaseWeight used;
        used.externalCode() = s;
        if (!FindWeighingByWaybill(ctx, used)) {
            all(s + QStringLiteral(" 该运单 查询失败！请重新刷码 ") + n);
            return;
        }
        if (used.resultCode == 0) {
            all(s + QStringLiteral(" 该运单 已存在 （已入场或已完成） ") + n);
            return;
        }
    }
    accept(QStringLiteral("车号为") + p + QStringLiteral(" 扫码的运单号=") + s);
    WeighTrigger(m_model.externalCode);
}

// Mirrors ScanWaybill for NFC vouchers, checked against a booking instead of a waybill.
void Lane::TakeVoucher(const QString &text)
{
    if (gate) {
        gate->takeVoucher(m_traits.index, text);
        return;
    }
    QString s = text.trimmed();
    const QString p = m_model.admittedPlate.trimmed();
    const QString e = m_model.record.externalCode.trimmed();
    const QString v = m_model.nfcNo.trimmed();
    const ApiContext ctx = m_env.backOffice.context();
    // Unlike ScanWaybill, announcements go to this lane's number.
    auto say = [this](const QString &line) { m_signals.Announce(line, m_traits.laneNo); };

    if (m_model.done()) {
        say(QStringLiteral("车牌号为") + p + QStringLiteral("过磅已完成") + QStringLiteral("出厂过磅") +
            QStringLiteral(" 无效扫码信息=") + s);
        return;
    }
    // Reading the stored voucher again only retries the weighing.
    if (!v.isEmpty() && SameText(v, s)) {
        WeighTrigger(m_model.nfcNo);
        return;
    }
    if (ExternalSystemMode(ctx)) {
        if (p.isEmpty()) {
            say(QStringLiteral("车牌号为空！无效凭证信息=") + s);
            return;
        }
        s = WithoutCrLf(s);
        m_model.nfcNo = s;
        say(QStringLiteral("车号为") + p + QStringLiteral(" 凭证信息=") + s);
        emit changed();
        WeighTrigger(m_model.nfcNo);
        return;
    }
    if (p.isEmpty()) {
        say(QStringLiteral("车牌号为空！无效凭证=") + s);
        return;
    }
    // With no waybill on the record, the voucher is stored without a booking check or a weighing.
    if (e.isEmpty()) {
        m_model.nfcNo = s;
        say(QStringLiteral("车号为") + p + QStringLiteral(" 凭证信息=") + s);
        emit changed();
        return;
    }
    TMeterBookingCar booking;
    booking.nfcNo() = s;
    booking.arriveLoadometerNo() = ctx.station().loadometerNo();
    booking.arriveLoadometerName() = ctx.station().loadometerName();
    const int camera = m_model.recognised.currentCamera;
    // The camera address is sent only when a recognition camera is recorded (nonzero).
    if (camera != 0)
        booking.deviceIp() = m_env.cameras.address(camera);
    if (!GetBookingByNfcNo(ctx, booking)) {
        say(QStringLiteral("车号为") + p + QStringLiteral(" 未登记的凭证信息=") + s);
        return;
    }
    const QString b = booking.carNo().trimmed();
    const QString mismatch =
        QStringLiteral("车号为") + p + QStringLiteral(" 已登记的凭证信息=") + s + QStringLiteral(" 请核对车号=") + b;
    QString plate = p;
    // With meterBookingCarNfcNo off, the booking plate must match exactly apart from case and
    // spaces. With it on, only the letters and digits of both plates are compared.
    if (!ctx.configOn(QStringLiteral("meterBookingCarNfcNo"))) {
        if (!SameText(b, p)) {
            say(mismatch);
            return;
        }
    } else {
        if (!SameText(ReducedPlate(b), ReducedPlate(p))) {
            say(mismatch);
            return;
        }
        // This compare is exact and case-sensitive, so plates differing only in case or separators
        // still replace the admitted plate.
        if (b != p) {
            // Configured loose comparison: the booking's plate wins; keep a trace of both.
            Log::LogCategory(QStringLiteral("凭证车牌替换 ") + p + QStringLiteral(" -> ") + b,
                             QStringLiteral("kavoCommLog"));
            m_model.admittedPlate = b;
            plate = b;
        }
    }
    m_model.nfcNo = s;
    say(QStringLiteral("车号为") + plate + QStringLiteral(" 凭证信息=") + s);
    emit changed();
    WeighTrigger(m_model.nfcNo);
}

// Asks for a voucher by dialog, or through the gate port on the gate post.
void Lane::AskVoucher()
{
    if (gate) {
        gate->askVoucher(m_traits.index);
        return;
    }
    const QString p = m_model.admittedPlate.trimmed();
    if (p.isEmpty()) {
        m_signals.Announce(QStringLiteral("当前车号为空！不能读取凭证！"), 0);
        return;
    }
    if (!m_env.documentDialogs)
        return;
    // The `gate` flag is false here, so the dialog shows its waybill lines.
    DocumentDialogInput in{p, m_model.record.externalCode.trimmed(), m_model.record.trackingNumber,
                           m_model.record.externalType, m_model.record.externalTable, false};
    QString result;
    // An accepted entry goes through TakeVoucher and all its checks, like a reader's voice.
    if (m_env.documentDialogs->askVoucher(in, result) && !result.trimmed().isEmpty())
        TakeVoucher(result.trimmed());
}

// Lane A may edit the waybill until the lane is done, while the weigh button is shown. Lane B may
// edit it only during the first weighing.
void Lane::ExternalCodeButton()
{
    const QString p = m_model.admittedPlate.trimmed();
    if (p.isEmpty())
        return;
    if (m_traits.index == 0) {
        if (m_model.done() || (m_env.weighButtonShown && !m_env.weighButtonShown(0)))
            return;
    } else if (m_model.status != LaneStatus::FirstWeighing) {
        return;
    }
    if (!m_env.documentDialogs)
        return;
    // Only lane A passes the tracking number.
    DocumentDialogInput in{p, m_model.record.externalCode.trimmed(),
                           m_traits.index == 0 ? m_model.record.trackingNumber : QString(),
                           m_model.record.externalType, m_model.record.externalTable, false};
    QString result, message;
    // The dialog's result is stored with no further check here.
    if (m_env.documentDialogs->askWaybill(in, result, message)) {
        m_model.externalCode = result;
        m_env.messages.ShowMessageLine(QStringLiteral("车号:") + p + QStringLiteral(" 成功扫运单号=") + result);
        emit changed();
        WeighTrigger(m_model.externalCode);
    } else {
        m_env.messages.ShowMessageLine(QStringLiteral("车号:") + p + QStringLiteral(" 扫运单号失败！") + message);
    }
}

} // namespace st
