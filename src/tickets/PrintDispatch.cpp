/*
 * Decides what ticket output follows a weighing and provides the spreadsheet and PDF printing
 * steps those routes use. dispatch reads the record's flag, its business type and the meter
 * configuration. From these it prints a standard arrive or leave ticket, prints a local waybill
 * ticket, fetches a waybill from the external platform (afcPath), or downloads an exported
 * workbook (downloadPath). Workbooks are opened, reshaped sheet by sheet, saved as a -print.xlsx
 * copy, and passed to outputWorkbook, which opens them, previews them as PDF or spools them. PDFs
 * go to the spooler through RunPdfPrinter. Paper codes found on the printer are cached in papers
 * per paper group, so later tickets skip the lookup.
 */
#include "tickets/PrintDispatch.h"

#include "backend/MeterConfig.h"
#include "backend/WeighingApi.h"
#include "backend/WeighingCommitApi.h"
#include "core/Address.h"
#include "core/Clock.h"
#include "core/DecimalFormat.h"
#include "core/Download.h"
#include "core/HomePaths.h"
#include "core/Ids.h"
#include "core/Log.h"
#include "core/StationSettings.h"
#include "tickets/OfficeRenderer.h"
#include "tickets/XlsxWorkbook.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace st {

namespace {

// These three names are the log streams the printing steps write to.
const QString kPdfLog = QStringLiteral("kavoPdf");
const QString kExcelLog = QStringLiteral("kavoExcelUnit");
const QString kImageLog = QStringLiteral("kavoToolUnit_Image");

// All configuration and record values pass through this trim before they are compared, so stray
// spaces around a value do not change the outcome.
QString t(const QString &s)
{
    return s.trimmed();
}

// The kind is trimmed, but the comparison is exact and case-sensitive against each listed name.
bool oneOf(const QString &kind, std::initializer_list<const char16_t *> kinds)
{
    for (const char16_t *k : kinds)
        if (t(kind) == QString::fromUtf16(k))
            return true;
    return false;
}

// 0 sales, 1 purchase, 2 transfer.
int paperGroup(const QString &kind)
{
    // Kinds that are neither purchase nor transfer, including unknown or empty ones, fall into
    // group 0. The group indexes papers and picks the configuration column for the paper name.
    if (oneOf(kind, {u"13采购收货", u"14采购退货"}))
        return 1;
    if (oneOf(kind, {u"15调拨出厂", u"16调拨入厂", u"17厂内调拨"}))
        return 2;
    return 0;
}

// Text is trimmed before parsing: "  3 " gives 3, while empty or non-numeric text gives the
// fallback.
int toInt(const QString &text, int fallback = 0)
{
    const auto n = ParseWholeNumber(text.trimmed());
    return n ? int(*n) : fallback;
}

// Any style other than the two named ones gets the default set, which is also what 页边距6 maps to.
xlsx::Margins marginsFor(const QString &style)
{
    if (style == QStringLiteral("页边距0"))
        return {0, 0, 0, 0, 0, 0};
    if (style == QStringLiteral("页边距2"))
        return {15, 15, 2, 2, 6, 6};
    return {15, 15, 6, 6, 6, 6};
}

} // namespace

QString EncodeProxyValue(const QString &address)
{
    QString s = address;
    // "%" and "+" first: a literal one must survive the proxy's decoding.
    s.replace(QLatin1Char('%'), QStringLiteral("%25"));
    s.replace(QLatin1Char('+'), QStringLiteral("%2B"));
    static const std::pair<char, const char *> table[] = {{' ', "%20"}, {':', "%3A"}, {'/', "%2F"}, {'?', "%3F"},
                                                          {'=', "%3D"}, {'&', "%26"}, {'#', "%23"}};
    for (const auto &[from, to] : table)
        s.replace(QLatin1Char(from), QLatin1String(to));
    return s;
}

// Builds the command-line text of the chosen PDF program; RunPdfPrinter only logs it. Program 2
// uses the flag style. For example, no printer, pages 1–2, paper A4, orientation 1, scale 2, one
// copy and file t.pdf give -print-to-default -silent -print-settings
// "1-2,paper=A4,portrait,shrink" "t.pdf".
QString PdfProgramParameters(const TPdfMachine &r)
{
    const auto quoted = [](const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); };
    if (r.program == 2) {
        QString p;
        p += r.printerName.isEmpty() ? QStringLiteral(" -print-to-default") : QStringLiteral(" -print-to ") + quoted(r.printerName);
        p += QStringLiteral(" -silent");
        QStringList settings;
        if (r.firstPage > 0 && r.lastPage > 0)
            settings << QString::number(r.firstPage) + QLatin1Char('-') + QString::number(r.lastPage);
        if (!r.paperName.isEmpty())
            settings << QStringLiteral("paper=") + r.paperName;
        // Any orientation other than 1 is written as landscape.
        settings << (r.orientation == 1 ? QStringLiteral("portrait") : QStringLiteral("landscape"));
        // Index 0 of both tables is never read, because the range checks start at 1.
        static const char *const scales[] = {nullptr, "noscale", "shrink", "fit"};
        if (r.scale >= 1 && r.scale <= 3)
            settings << QLatin1String(scales[r.scale]);
        static const char *const sides[] = {nullptr, "simplex", "duplex", "duplexlong", "duplexshort"};
        if (r.duplex >= 1 && r.duplex <= 4)
            settings << QLatin1String(sides[r.duplex]);
        // One copy is the default, so the count is written only from 2 upward, for example 3x.
        if (r.copies > 1)
            settings << QString::number(r.copies) + QLatin1Char('x');
        p += QStringLiteral(" -print-settings ") + quoted(settings.join(QLatin1Char(',')));
        p += QLatin1Char(' ') + quoted(r.fileName);
        return p;
    }
    // Other programs use positional style; for example, t.pdf "P1" copies=2 pages=1-3.
    QString p = r.fileName;
    if (!r.printerName.isEmpty())
        p += QLatin1Char(' ') + quoted(r.printerName);
    if (r.copies > 1)
        p += QStringLiteral(" copies=") + QString::number(r.copies);
    if (r.firstPage > 0 && r.lastPage > 0)
        p += QStringLiteral(" pages=") + QString::number(r.firstPage) + QLatin1Char('-') + QString::number(r.lastPage);
    return p;
}

PrintDispatch::PrintDispatch(DispatchEnvironment env)
    : m_env(std::move(env))
{
}

// Without a settings object every key reads as empty, which the "0" checks below treat as printing
// not switched off.
QString PrintDispatch::setting(const QString &key) const
{
    return m_env.settings ? t(m_env.settings->value(key)) : QString();
}

// The outside address is used only when the platform address is not private and an outside value
// is configured; otherwise the inside one is used, trimmed.
QString PrintDispatch::outsideOr(const QString &configNo, const QString &inside, const QString &outside) const
{
    if (!IsPrivateAddress(m_env.platformUrl) && !t(outside).isEmpty())
        return t(outside);
    Q_UNUSED(configNo);
    return t(inside);
}

// Without a message callback, lines are dropped silently.
void PrintDispatch::say(const QString &line) const
{
    if (m_env.message)
        m_env.message(line);
}

// A record without an arrival number is refused. The route works on a copy, so the caller's record
// keeps its ticketMode; only ticketError is copied back, and only on failure.
bool PrintDispatch::PrintAfterWeighing(TPWBaseWeight *record, bool fromList)
{
    if (!record || t(record->arriveNo()).isEmpty())
        return false;
    // An empty mode is defaulted from temporaryExcelOut on the copy only.
    TPWBaseWeight copy = *record;
    if (t(copy.ticketMode()).isEmpty())
        copy.ticketMode() = temporaryExcelOut ? QStringLiteral("ExcelOut") : QStringLiteral("PrintOut");
    const bool ok = dispatch(copy, fromList);
    if (!ok)
        record->ticketError() = copy.ticketError();
    return ok;
}

// Returns true when nothing needs to be printed or the print succeeded. Flag "2" is the first
// weighing, and any flag whose number is 4 or more is the second. Flag "3", an empty flag or a
// non-numeric flag is neither.
bool PrintDispatch::dispatch(TPWBaseWeight &r, bool fromList)
{
    const QString flag = t(r.tFlag());
    const bool first = flag == QLatin1String("2");
    const bool second = toInt(flag) >= 4;
    const QString kind = t(r.arriveType());
    const MeterConfig &config = m_env.api.configuration();
    TicketPrinting &tickets = *m_env.tickets;

    // A setting of exactly "0" switches printing off for that side, and the weighing counts as
    // handled.
    if (first && setting(QStringLiteral("inputPrintOut")) == QLatin1String("0"))
        return true;
    if (second && setting(QStringLiteral("outputPrintOut")) == QLatin1String("0"))
        return true;
    // The standard kind prints through TicketPrinting whatever the external settings are; a flag
    // that is neither side prints nothing and returns true.
    if (kind == QStringLiteral("01标准计量")) {
        // The standard tickets go to the default printer, one copy.
        r.ticketPrinter().clear();
        // The printer is cleared so the default one is used, and the copy count is forced to one
        // whatever the record asked for.
        r.ticketCopies() = QStringLiteral("1");
        if (first)
            return tickets.PrintArriveTicket(r);
        if (second)
            return tickets.PrintLeaveTicket(r);
        return true;
    }
    // Any value but "0", including an empty one, counts as external.
    const bool external = config.mainValue(QStringLiteral("meterWeightExternalType")) != QLatin1String("0");
    const bool afcKind = oneOf(kind, {u"11销售发货", u"12销售退货", u"13采购收货", u"14采购退货", u"15调拨出厂", u"97访客",
                                      u"98过磅访客", u"99其它过磅"});
    const bool localKind = afcKind || oneOf(kind, {u"16调拨入厂", u"17厂内调拨"});
    // With an external platform, the first weighing prints nothing, and every later weighing goes
    // to the platform waybill. The platform outcome never fails the dispatch.
    if (external && afcKind) {
        if (!first)
            afcPath(r, fromList);
        return true;
    }
    // The two transfer-in kinds appear only in the local set. With an external platform they reach
    // the final return and give false.
    if (!external && localKind) {
        if (config.mainValue(QStringLiteral("meterWeightPrintDownload")) == QLatin1String("0")) {
            // When print-download is "0", the waybill ticket is printed locally. The side's
            // printer overrides the record's printer only when set, and the copy count only when
            // it is above 1; for example, "2" replaces it and "1" does not.
            if (!first && !second)
                return true;
            const QString side = first ? QStringLiteral("input") : QStringLiteral("output");
            if (!setting(side + QStringLiteral("Printer")).isEmpty())
                r.ticketPrinter() = setting(side + QStringLiteral("Printer"));
            if (toInt(setting(side + QStringLiteral("PrintCopies")), 1) > 1)
                r.ticketCopies() = setting(side + QStringLiteral("PrintCopies"));
            return first ? tickets.PrintArriveWaybillTicket(r) : tickets.PrintLeaveWaybillTicket(r);
        }
        // On the download route, the first-weighing flags print nothing, and only flags 4 and 5
        // fetch the exported workbook. Any other flag falls through to the final return.
        if (flag == QLatin1String("2") || flag == QLatin1String("3"))
            return true;
        if (flag == QLatin1String("4") || flag == QLatin1String("5"))
            return downloadPath(r);
    }
    // Reached when no route above applies; only the two manual kinds count as handled here, and
    // every other kind returns false.
    return kind == QStringLiteral("08手工销售") || kind == QStringLiteral("09手工采购");
}

// Announces an upload failure, prints the platform's waybill when it can, and otherwise opens the
// waybill page in the browser.
void PrintDispatch::afcPath(TPWBaseWeight &r, bool fromList)
{
    const MeterConfig &config = m_env.api.configuration();
    const TPWBaseConfig &wayBill = config.item(QStringLiteral("AfcWayBill"));
    // Without all three of the afc type, an external code and the waybill switch set to "1", it
    // returns silently.
    if (t(r.externalType()) != QLatin1String("afc") || t(r.externalCode()).isEmpty() || t(wayBill.configValue3) != QLatin1String("1"))
        return;
    QString uploadFlag = t(r.uploadFlag()), uploadNote = r.uploadNote();
    // A record from the list is taken as it is; otherwise the upload state is read again by id. A
    // failed read counts as not uploaded, with the call's message as the note.
    if (!fromList) {
        TPWBaseWeight again;
        again.id() = r.id();
        if (GetWeighingById(m_env.api, again)) {
            uploadFlag = t(again.uploadFlag());
            uploadNote = again.uploadNote();
        } else {
            uploadFlag = QStringLiteral("0");
            uploadNote = again.resultMessage;
        }
    }
    // Any flag but "2" is announced as an upload failure. The method still continues, so the
    // waybill link can be opened below.
    if (uploadFlag != QLatin1String("2")) {
        // Only the part from the first "{" is shown; for example, "err: {...}" shows "{...}". A
        // note without a brace is shown whole.
        const qsizetype brace = uploadNote.indexOf(QLatin1Char('{'));
        say(QStringLiteral("净重上传afc失败无法自动打印，") + (brace >= 0 ? uploadNote.mid(brace) : uploadNote));
        if (m_env.speak)
            m_env.speak(QStringLiteral("净重上传afc失败无法自动打印!"));
    }
    TPWBaseWeight found = r;
    QString wayBillId, pdfUrl;
    // The lookup runs on a copy. When it fails, wayBillId stays empty and the method ends after
    // the print attempt.
    if (CheckWaybillWeighing(m_env.api, found, 0)) {
        wayBillId = t(found.externalWayBillId());
        pdfUrl = t(found.externalPdfUrl());
    }
    bool printed = false;
    const TPWBaseConfig &platform = config.item(QStringLiteral("AfcPlatform"));
    // Printing needs all three: flag "2", a PDF address from the waybill, and the platform's print
    // switch set to "1".
    if (uploadFlag == QLatin1String("2") && !pdfUrl.isEmpty() && t(platform.configValue3) == QLatin1String("1")) {
        const QString base = outsideOr(QStringLiteral("AfcPlatform"), platform.configName, platform.configValue2);
        const QString platformAddress = JoinAddress(base, pdfUrl);
        // platformUrl is joined without a separator, so it must end in "/" for the proxy address
        // to be well formed.
        const QString proxy = m_env.platformUrl + QStringLiteral("api/sys/proxy/proxyGetPdf?proxyUrl=") + EncodeProxyValue(platformAddress);
        const TPWBaseConfig &afcPaper = config.item(QStringLiteral("afcPaper"));
        const int group = paperGroup(r.arriveType());
        // The paper comes from afcPaper. Group 0 uses configName (default 二等分), purchase uses
        // configValue2 (default 三等分), and only 15调拨出厂 among the transfers uses configValue3; the
        // other transfer kinds keep configName.
        QString paper = t(afcPaper.configName).isEmpty() ? QStringLiteral("二等分") : t(afcPaper.configName);
        if (group == 1)
            paper = t(afcPaper.configValue2).isEmpty() ? QStringLiteral("三等分") : t(afcPaper.configValue2);
        else if (t(r.arriveType()) == QStringLiteral("15调拨出厂"))
            paper = t(afcPaper.configValue3).isEmpty() ? QStringLiteral("三等分") : t(afcPaper.configValue3);
        // A cached code is reused only when the cache entry's paper name matches; otherwise the
        // code is 0 and a lookup may follow.
        int code = papers[group].name == paper ? papers[group].code : 0;
        // The file type comes from a marker anywhere in the proxy address. Both branches can run,
        // and an address with neither marker prints nothing.
        if (proxy.contains(QStringLiteral("down_pdf"))) {
            const QString file = DownloadPdf(proxy, false);
            // The PDF goes to program 2, portrait, scale 1, with no page range, one copy and no
            // duplex; success is a return of 1.
            if (!file.isEmpty())
                printed = PrintPdf(2, file, paper, QString(), 1, 1, 0, 0, 1, 0) == 1;
        }
        if (proxy.contains(QStringLiteral("down_excel"))) {
            const QString file = DownloadExcel(proxy, false);
            if (!file.isEmpty()) {
                TKavoPrinter request;
                request.fileName = file;
                request.paperName = paper;
                request.paperCode = code;
                request.media = papers[group].name == paper ? papers[group].media : QString();
                request.businessKind = t(r.arriveType());
                request.printerName = m_env.spooler ? m_env.spooler->defaultPrinter() : QString();
                // A paper found by the lookup is cached for its group, so the next ticket of that
                // group skips the printer query.
                if (code == 0 && !paper.isEmpty()) {
                    FindPaperCode(request);
                    if (request.paperCode != 0)
                        papers[group] = {paper, request.paperCode, request.media};
                }
                // A configured printMode of ExcelOut overrides the record's own afc mode.
                request.jobMode = config.mainValue(QStringLiteral("printMode")) == QLatin1String("ExcelOut")
                                      ? QStringLiteral("ExcelOut")
                                      : t(r.ticketAfcMode());
                // The OR keeps an earlier successful PDF print when the spreadsheet print fails.
                printed = PrintAfcExcelFile(request, 1) || printed;
            }
        }
    }
    // Without a waybill id there is no link to show or open.
    if (wayBillId.isEmpty())
        return;
    const QString link = outsideOr(QStringLiteral("AfcWayBill"), wayBill.configName, wayBill.configValue2) + wayBillId;
    // After a print, the link is only reported in the message line. Without a print, the link is
    // opened instead, so the operator can still reach the waybill.
    if (printed) {
        say(QStringLiteral("运单号 ") + t(r.externalCode()) + QStringLiteral(" 详情地址 ") + link);
        return;
    }
    // Only an absolute web address is handed to the browser.
    const QUrl url(link, QUrl::StrictMode);
    // Only an absolute http or https address with a host passes; for example, a link lacking a
    // scheme is logged and not opened.
    const bool web = url.isValid() && !url.host().isEmpty() &&
                     (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    if (!web) {
        Log::LogError(QStringLiteral("运单详情地址不是网址 ") + link);
        return;
    }
    // The openLink callback, when set, replaces the desktop service.
    const bool opened = m_env.openLink ? m_env.openLink(url) : QDesktopServices::openUrl(url);
    if (opened)
        say(QStringLiteral("运单号 ") + t(r.externalCode()) + QStringLiteral(" 跳转成功 ") + link);
}

// Exports the record's ticket on the server, downloads the workbook and prints it. On failure,
// ticketError holds the reason and the method returns false.
bool PrintDispatch::downloadPath(TPWBaseWeight &r)
{
    const MeterConfig &config = m_env.api.configuration();
    const TPWBaseConfig &download = config.item(QStringLiteral("meterWeightPrintDownload"));
    const int group = paperGroup(r.arriveType());
    // The paper name comes from a column chosen by group: configValue2 for sales, configValue3 for
    // purchase, configValue4 for transfer.
    const QString paper = t(group == 0 ? download.configValue2 : group == 1 ? download.configValue3 : download.configValue4);
    int code = 0;
    QString media;
    // The sales cache entry is checked first for every group, so a paper already found for sales
    // is reused by purchase and transfer tickets with the same name.
    if (papers[0].name == paper) {
        code = papers[0].code;
        media = papers[0].media;
    } else if (papers[group].name == paper) {
        code = papers[group].code;
        media = papers[group].media;
    }
    const TPWBaseConfig &image = config.item(QStringLiteral("Image"));
    const QString base = outsideOr(QStringLiteral("Image"), image.configName, image.configValueMax);
    TPWBaseWeight exported = r;
    exported.weightTemplateFlag() = QStringLiteral("1");
    // The export runs on a copy with the template flag set to "1"; its result message becomes the
    // ticket error.
    if (!ExportWeighingTicket(m_env.api, exported)) {
        r.ticketError() = QStringLiteral("导出Excel失败！") + exported.resultMessage;
        return false;
    }
    const QString address = JoinAddress(base, t(exported.externalPdfUrl()));
    // The address is downloaded with encoding on, unlike the proxy downloads in afcPath.
    const QString file = DownloadExcel(address, true);
    if (file.isEmpty()) {
        r.ticketError() = QStringLiteral("下载Excel失败！") + address;
        return false;
    }
    TKavoPrinter request;
    request.fileName = file;
    request.paperName = paper;
    request.paperCode = code;
    request.media = media;
    // Both fields take configValueMin. A margin name such as 页边距2 sets the margins and gives 0
    // title rows through toInt, while a number such as 3 sets title rows and matches no margin
    // style.
    request.pageStyle = t(download.configValueMin);
    request.titleRows = t(download.configValueMin);
    request.businessKind = t(r.arriveType());
    request.printerName = m_env.spooler ? m_env.spooler->defaultPrinter() : QString();
    // Only a paper that is named but not cached is looked up. A miss is announced with the paper
    // name, and the print still goes ahead without a paper code.
    if (code == 0 && !paper.isEmpty()) {
        FindPaperCode(request);
        if (request.paperCode != 0)
            papers[group] = {paper, request.paperCode, request.media};
        else
            say(QStringLiteral("excel打印-缺少自定义纸张格式=") + paper);
    }
    request.jobMode = config.mainValue(QStringLiteral("printMode")) == QLatin1String("ExcelOut") ? QStringLiteral("ExcelOut")
                                                                                                 : t(r.ticketMode());
    // The printZoom setting becomes fitMode: 1 fits one page wide, 2 fits one page, and an empty
    // or other value leaves the scaling alone.
    if (!PrintExcelFile(request, toInt(setting(QStringLiteral("printZoom"))))) {
        r.ticketError() = QStringLiteral("调用Excel失败！") + request.errorText;
        return false;
    }
    return true;
}

// The printer is always replaced, even by an empty name. An empty ticketMode is defaulted from
// temporaryExcelOut.
bool PrintDispatch::PrintWeightLog(TMeterWeightRecord &entry, const QString &printer)
{
    entry.ticketPrinter() = printer;
    if (t(entry.ticketMode()).isEmpty())
        entry.ticketMode() = temporaryExcelOut ? QStringLiteral("ExcelOut") : QStringLiteral("PrintOut");
    // Entries noted as transfer weighings print the transfer ticket; every other entry prints the
    // shift-tare ticket.
    if (t(entry.weightNote()) == QStringLiteral("中转过磅单"))
        return m_env.tickets->PrintTransferTicket(entry);
    return m_env.tickets->PrintShiftTareTicket(entry);
}

// Fills paperCode and media from the printer's own paper list. The code is the 1-based position of
// the first name that matches without regard to case; for example, a third entry "a5" matching
// "A5" gives code 3 and media "a5".
void PrintDispatch::FindPaperCode(TKavoPrinter &r)
{
    if (r.printerName.isEmpty() && m_env.spooler)
        r.printerName = m_env.spooler->defaultPrinter();
    // The lookup runs only for a named paper whose code is 0 or 256 and when a spooler exists; any
    // other code is kept as it is.
    if ((r.paperCode != 0 && r.paperCode != 256) || r.paperName.isEmpty() || !m_env.spooler)
        return;
    QString error;
    const QList<PaperForm> forms = m_env.spooler->papers(r.printerName, &error);
    // An empty list without an error text is not logged as an error; it ends in the "not set
    // locally" line below.
    if (forms.isEmpty() && !error.isEmpty()) {
        Log::LogCategory(QStringLiteral("纸张规格列表=错误") + error, kExcelLog);
        return;
    }
    for (qsizetype i = 0; i < forms.size(); ++i) {
        const QString line = QString::number(i + 1) +
                             QStringLiteral(" Paper name: %1,   Paper size: %2mm x %3mm").arg(forms[i].name).arg(forms[i].widthMm).arg(forms[i].heightMm);
        if (forms[i].name.compare(r.paperName, Qt::CaseInsensitive) == 0) {
            r.paperCode = int(i + 1);
            r.media = forms[i].name;
            Log::LogCategory(QStringLiteral("选择纸张规格=") + line, kExcelLog);
            return;
        }
        // Non-matching papers are listed only when debug logging is on.
        Log::LogCategory(QStringLiteral("纸张规格列表=") + line, kExcelLog, Log::debugEnabled());
    }
    // On a miss, paperCode and media are left unchanged.
    Log::LogCategory(QStringLiteral("选择纸张规格=") + r.paperName + QStringLiteral(" 本地未设置"), kExcelLog);
}

// Checks that a job can run and fills media for a custom paper. On failure, errorText holds the
// reason.
bool PrintDispatch::OpenPrintJob(TKavoPrinter &r)
{
    if (t(r.jobMode).isEmpty())
        r.jobMode = QStringLiteral("PrintOut");
    // An empty file name passes this check; openForPrint rejects it before calling here.
    if (!r.fileName.isEmpty() && !QFileInfo::exists(r.fileName)) {
        r.errorText = QStringLiteral("文件不存在！请确认 ") + r.fileName;
        return false;
    }
    if (!m_env.renderer || !m_env.spooler) {
        r.errorText = QStringLiteral("没有可用的打印组件");
        return false;
    }
    // Only code 256 marks a custom paper; every other code, and an unnamed paper, needs no paper
    // sheet.
    if (r.paperName.isEmpty() || r.paperCode != 256)
        return true;
    // Custom papers: the sheet named like the paper says which paper of the printer it is.
    const QString papersFile = home().excel() + QStringLiteral("/00打印纸张.xlsx");
    if (!QFileInfo::exists(papersFile)) {
        r.errorText = QStringLiteral("打印纸张的文件不存在！请确认 ") + papersFile;
        return false;
    }
    // The sheet named after the paper must exist in the papers workbook, and its B2 gives the
    // printer's media name. A missing file, a missing sheet or an unopened workbook each fail with
    // their own message.
    xlsx::Workbook book;
    const int index = book.open(papersFile) ? book.sheetIndex(r.paperName) : -1;
    if (index < 0 || !book.sheet(index)) {
        r.errorText = QStringLiteral("当前电脑未配置-自定义纸张") + papersFile + QStringLiteral("！请确认 ");
        return false;
    }
    r.media = t(book.sheet(index)->cellText(QStringLiteral("B2")));
    return true;
}

// The job mode decides the output. excelout and out open the workbook itself; preview renders a
// PDF and opens it; any other mode renders and spools it. Errors are appended to errorText.
bool PrintDispatch::outputWorkbook(TKavoPrinter &r, const QString &workbook)
{
    const QString mode = t(r.jobMode).toLower();
    // The comma expression appends the reason and yields false only when the file cannot be
    // opened.
    if (mode == QLatin1String("excelout") || mode == QLatin1String("out"))
        return m_env.openFile(workbook) || (r.errorText += QStringLiteral("无法打开 ") + workbook, false);
    const QFileInfo info(workbook);
    // The PDF goes beside the workbook with its base name, so /t/a-print.xlsx gives
    // /t/a-print.pdf; an existing PDF of that name is replaced by the renderer.
    const QString pdf = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".pdf");
    QString error;
    if (!m_env.renderer->render(workbook, pdf, error)) {
        r.errorText += error;
        return false;
    }
    if (mode == QLatin1String("preview"))
        return m_env.openFile(pdf) || (r.errorText += QStringLiteral("无法打开 ") + pdf, false);
    // The spooler receives the media from a paper lookup or the custom-paper sheet, and the file
    // name as the job title.
    PrintOptions o;
    o.printer = r.printerName;
    o.media = r.media;
    o.title = info.fileName();
    if (!m_env.spooler->printFile(pdf, o, error)) {
        r.errorText += error;
        return false;
    }
    return true;
}

// The print job and the workbook of a spreadsheet to print; false with the
// reason in errorText (and the failure log).
bool PrintDispatch::openForPrint(TKavoPrinter &r, xlsx::Workbook &book, bool logRequest)
{
    // An errorText set earlier, such as OpenPrintJob's reason, is kept instead of the generic one,
    // and every failure is logged with the paper and file.
    auto fail = [&](const QString &error) {
        if (r.errorText.isEmpty())
            r.errorText = error;
        Log::LogCategory(QStringLiteral("打印失败:") + r.errorText + QLatin1Char(' ') + r.paperName + QLatin1Char(' ') + r.fileName, kExcelLog);
        return false;
    };
    if (r.fileName.isEmpty())
        return fail(QStringLiteral("excel文件 不能为空！"));
    if (!OpenPrintJob(r))
        return fail(r.errorText);
    if (logRequest)
        Log::LogCategory(QStringLiteral("打印请求:") + r.paperName + QLatin1Char(' ') + r.fileName, kExcelLog);
    // Unless keepAllSheets is "1", only the first sheet is kept, so the later loops usually see
    // one sheet.
    if (!book.open(r.fileName) || (t(r.keepAllSheets) != QLatin1String("1") && !book.keepOnlySheet(0)))
        return fail(book.error());
    return true;
}

// Opens the workbook, applies paper, title rows, fit, margins and the Cedar column hiding to every
// sheet, saves a copy and sends it to output.
bool PrintDispatch::PrintExcelFile(TKavoPrinter &r, int fitMode)
{
    auto fail = [&](const QString &error) {
        if (r.errorText.isEmpty())
            r.errorText = error;
        Log::LogCategory(QStringLiteral("打印失败:") + r.errorText + QLatin1Char(' ') + r.paperName + QLatin1Char(' ') + r.fileName, kExcelLog);
        return false;
    };
    xlsx::Workbook book;
    if (!openForPrint(r, book, true))
        return false;
    // A non-numeric titleRows gives 0, which leaves the sheet's title rows unchanged.
    const int titleRows = toInt(r.titleRows);
    for (int i = 0; i < book.sheetCount(); ++i) {
        xlsx::Sheet *s = book.sheet(i);
        if (!s)
            continue;
        // Standard paper codes go into the sheet; the printer's own papers go with the job.
        if (!r.paperName.isEmpty() && r.paperCode > 0 && r.paperCode < 256 && r.media.isEmpty())
            s->setPaperSize(r.paperCode);
        // Positive counts only; for example, "3" repeats the first three rows on each printed
        // page.
        if (titleRows > 0)
            s->setPrintTitleRows(titleRows);
        // setFitToPages(1, 0) fits the width to one page with no height limit; (1, 1) fits the
        // whole sheet on one page.
        if (fitMode == 1) {
            s->setFitToPages(1, 0);
            Log::LogCategory(QStringLiteral("打印请求:") + r.paperName + QStringLiteral(" --所有列缩放成一页宽"), kExcelLog);
        } else if (fitMode == 2) {
            s->setFitToPages(1, 1);
            Log::LogCategory(QStringLiteral("打印设置:") + r.paperName + QStringLiteral(" --整个工作表成一页宽") + r.fileName, kExcelLog);
        }
        // Only the three 页边距 names change margins; an empty or other style keeps the workbook's
        // own margins.
        if (r.pageStyle == QStringLiteral("页边距0") || r.pageStyle == QStringLiteral("页边距2") || r.pageStyle == QStringLiteral("页边距6"))
            s->setMargins(marginsFor(r.pageStyle));
        // The Cedar style hides columns 8 to 26 by setting their width to 0, and only for the four
        // sales and purchase kinds.
        if (r.pageStyle == QStringLiteral("Cedar") &&
            oneOf(r.businessKind, {u"11销售发货", u"12销售退货", u"13采购收货", u"14采购退货"}))
            for (int col = 8; col <= 26; ++col)
                s->setColumnWidth(col, 0);
    }
    // The reshaped book is saved as a -print.xlsx copy beside the original, so the downloaded file
    // stays unchanged; for example, /x/ab.xlsx becomes /x/ab-print.xlsx.
    const QString filled = QFileInfo(r.fileName).absolutePath() + QLatin1Char('/') + QFileInfo(r.fileName).completeBaseName() +
                           QStringLiteral("-print.xlsx");
    if (!book.save(filled))
        return fail(book.error());
    // Output failures are logged here; the save failure above is logged by fail.
    if (!outputWorkbook(r, filled)) {
        Log::LogCategory(QStringLiteral("打印错误:") + r.paperName + QLatin1Char(' ') + r.errorText, kExcelLog);
        return false;
    }
    return true;
}

// Prints a workbook fetched through the platform proxy, reshaping sheets only for the sales,
// purchase and transfer kinds listed below. Other kinds are printed as they arrive.
bool PrintDispatch::PrintAfcExcelFile(TKavoPrinter &r, int fitMode)
{
    auto fail = [&](const QString &error) {
        if (r.errorText.isEmpty())
            r.errorText = error;
        Log::LogCategory(QStringLiteral("打印失败:") + r.errorText + QLatin1Char(' ') + r.paperName + QLatin1Char(' ') + r.fileName, kExcelLog);
        return false;
    };
    xlsx::Workbook book;
    if (!openForPrint(r, book, false))
        return false;
    // An error answer arrives as a workbook whose A1 holds the message.
    const QString a1 = book.sheet(0) ? book.sheet(0)->cellText(QStringLiteral("A1")) : QString();
    // Any A1 containing msg makes its whole text the error, and nothing is printed.
    if (a1.contains(QStringLiteral("msg"))) {
        r.errorText = a1;
        return false;
    }
    const QString kind = t(r.businessKind);
    for (int i = 0; i < book.sheetCount(); ++i) {
        xlsx::Sheet *s = book.sheet(i);
        if (!s)
            continue;
        // The kind checks match these exact names, such as 04销售发货, and not the 11–15 kinds used in
        // dispatch. A sheet whose kind matches none of them is left unchanged.
        const bool sales = kind == QStringLiteral("04销售发货") || kind == QStringLiteral("10销售退货");
        const bool purchase = kind == QStringLiteral("05采购收货");
        const bool transfer = kind == QStringLiteral("07仓库调拨");
        if (!sales && !purchase && !transfer)
            continue;
        // As in PrintExcelFile, only standard codes from 1 to 255 without a printer media go into
        // the sheet.
        if (!r.paperName.isEmpty() && r.paperCode > 0 && r.paperCode < 256 && r.media.isEmpty())
            s->setPaperSize(r.paperCode);
        s->setOrientation(xlsx::Orientation::Portrait);
        // Sales get the narrow side margins; purchase and transfer get the default set.
        s->setMargins(sales ? xlsx::Margins{15, 15, 2, 2, 6, 6} : xlsx::Margins{15, 15, 6, 6, 6, 6});
        if (transfer)
            continue;
        // Sales repeat ten title rows, and only purchase and sales reach the fit step, since
        // transfers stop at the margins.
        if (sales)
            s->setPrintTitleRows(10);
        if (fitMode == 1)
            s->setFitToPages(1, 0);
        else if (fitMode == 2)
            s->setFitToPages(1, 1);
        if (!sales)
            continue;
        // The layout depends on whether A10 holds text. When it does, columns 9 and 10 are widened
        // to 10, J10's font drops to 9 when it holds more than four characters, and columns 11 to
        // 26 are hidden. When it does not, column 1 is hidden, columns 10 and 11 are widened, and
        // 12 to 26 are hidden.
        if (!s->cellText(QStringLiteral("A10")).isEmpty()) {
            s->setColumnWidth(10, 10);
            s->setColumnWidth(9, 10);
            if (s->cellText(QStringLiteral("J10")).size() > 4)
                s->setCellFontSize(QStringLiteral("J10"), 9);
            for (int col = 11; col <= 26; ++col)
                s->setColumnWidth(col, 0);
        } else {
            s->setColumnWidth(1, 0);
            s->setColumnWidth(11, 10);
            s->setColumnWidth(10, 10);
            for (int col = 12; col <= 26; ++col)
                s->setColumnWidth(col, 0);
        }
    }
    // As in PrintExcelFile, the reshaped book is saved as a -print.xlsx copy beside the downloaded
    // file.
    const QString filled = QFileInfo(r.fileName).absolutePath() + QLatin1Char('/') + QFileInfo(r.fileName).completeBaseName() +
                           QStringLiteral("-print.xlsx");
    if (!book.save(filled))
        return fail(book.error());
    if (!outputWorkbook(r, filled)) {
        Log::LogCategory(QStringLiteral("打印错误:") + r.paperName + QLatin1Char(' ') + r.errorText, kExcelLog);
        return false;
    }
    return true;
}

// Returns 1 on success and 0 otherwise, including for an empty file name. Apart from the flag in
// TPdfMachine's second initializer, it matches PrintPdfNoWait, and both run through RunPdfPrinter.
int PrintDispatch::PrintPdf(int program, const QString &file, const QString &paper, const QString &printer, int orientation,
                            int scale, int firstPage, int lastPage, int copies, int duplex)
{
    if (file.isEmpty())
        return 0;
    // The initializer is positional, so its order must follow TPdfMachine's members.
    TPdfMachine r{{}, true, {}, program, file, printer, paper, orientation, scale, firstPage, lastPage, copies, duplex};
    return RunPdfPrinter(r);
}

int PrintDispatch::PrintPdfNoWait(int program, const QString &file, const QString &paper, const QString &printer,
                                  int orientation, int scale, int firstPage, int lastPage, int copies, int duplex)
{
    if (file.isEmpty())
        return 0;
    TPdfMachine r{{}, false, {}, program, file, printer, paper, orientation, scale, firstPage, lastPage, copies, duplex};
    return RunPdfPrinter(r);
}

// Sends a PDF to the print system and returns 1, or returns 0 with the reason appended to
// errorText. The Windows program names only label the log line.
int PrintDispatch::RunPdfPrinter(TPdfMachine &r)
{
    if (r.fileName.isEmpty()) {
        r.errorText += QStringLiteral(" pdf文件为空 无需打印");
        Log::LogCategory(r.errorText, kPdfLog);
        return 0;
    }
    // A relative name is resolved against the station's home folder; for example, t.pdf becomes
    // <home>/t.pdf.
    const QString path = QFileInfo(r.fileName).isRelative() ? home().home() + QLatin1Char('/') + r.fileName : r.fileName;
    if (!QFileInfo::exists(path)) {
        r.errorText += QStringLiteral(" pdf文件不存在");
        Log::LogCategory(r.errorText + QLatin1Char(' ') + path, kPdfLog);
        return 0;
    }
    r.programName = r.program == 2 ? QStringLiteral("SumatraPDF.exe") : QStringLiteral("PDFtoPrinter.exe");
    Log::LogCategory(QStringLiteral("打印请求:") + r.programName + PdfProgramParameters(r), kPdfLog);
    // Without a spooler the failure is recorded in errorText but not logged beyond the request
    // line above.
    if (!m_env.spooler) {
        r.errorText += QStringLiteral(" 没有打印系统");
        return 0;
    }
    // The job runs in the print system; the Windows programs' options map onto it.
    PrintOptions o;
    o.printer = r.printerName;
    o.title = QFileInfo(path).fileName();
    o.copies = r.copies;
    o.firstPage = r.firstPage;
    o.lastPage = r.lastPage;
    // Only program 2 passes paper, orientation, scale and duplex; the other program sends just the
    // printer, copies and page range.
    if (r.program == 2) {
        o.media = r.paperName;
        // A cached paper with the same name replaces the name by the printer's media name;
        // otherwise the paper name itself is sent.
        for (const PaperCache &c : papers)
            if (c.name == r.paperName && !c.media.isEmpty())
                o.media = c.media;
        // Orientation 1 is passed as 1, and every other value becomes 2.
        o.orientation = r.orientation == 1 ? 1 : 2;
        o.scale = r.scale;
        o.duplex = r.duplex;
    }
    QString error;
    // The spooler's error is both appended and logged, and the result is 0.
    if (!m_env.spooler->printFile(path, o, error)) {
        r.errorText += error;
        Log::LogCategory(QStringLiteral("打印失败:") + error, kPdfLog);
        return 0;
    }
    return 1;
}

// Downloads to <log>/<folder>/<yyyy-MM>/<guid><ext> and returns that path. A download that reports
// success but leaves no file counts as failed, and an empty string is returned.
QString PrintDispatch::downloadTo(const QString &address, bool encode, const QString &folder, const QString &ext,
                                  const QString &what)
{
    const QString dir = home().log() + QLatin1Char('/') + folder + QLatin1Char('/') + clock().now().toString(QStringLiteral("yyyy-MM"));
    const QString file = dir + QLatin1Char('/') + NewGuid32() + ext;
    QDir().mkpath(dir);
    // A download callback, when set, replaces DownloadToFile, and receives the same address,
    // target path and encode flag.
    const bool ok = m_env.download ? m_env.download(address, file, encode) : DownloadToFile(address, file, encode);
    if (ok && QFileInfo::exists(file))
        return file;
    Log::LogCategory(what + address + QStringLiteral("\n") + QStringLiteral("下载失败"), kImageLog);
    return {};
}

// PDFs land in the Pdf folder, and spreadsheets in Excel through DownloadExcel below.
QString PrintDispatch::DownloadPdf(const QString &address, bool encode)
{
    return downloadTo(address, encode, QStringLiteral("Pdf"), QStringLiteral(".pdf"), QStringLiteral("下载pdf文件错误！"));
}

QString PrintDispatch::DownloadExcel(const QString &address, bool encode)
{
    return downloadTo(address, encode, QStringLiteral("Excel"), QStringLiteral(".xlsx"), QStringLiteral("下载Excel文件错误！"));
}

} // namespace st
