/*
 * Fills Excel ticket templates from weighing records and hands the saved workbook to an output for
 * printing. Each public Print method sets the record's ticket result to "-1", clears its error,
 * checks the record state (tFlag) and the required fields, and makes sure the template exists. It
 * may then read the linked waybill and builds a Ticket whose callbacks write the sheet. produce
 * opens the template, keeps one sheet, applies the title, the company header, the reprint mark and
 * the cells, saves the workbook under a new name in a month folder, and delivers it. Errors
 * accumulate in the record's ticketError through Fields. The leave-waybill path can branch to the
 * Alder, Birch or empty-car layouts, depending on configuration and on the waybill.
 */
#include "tickets/Tickets.h"

#include "backend/DeviceArchive.h"
#include "backend/GateApi.h"
#include "backend/MeterConfig.h"
#include "backend/WeighingApi.h"
#include "core/Clock.h"
#include "core/DecimalFormat.h"
#include "core/HomePaths.h"
#include "core/Ids.h"
#include "core/Log.h"
#include "tickets/TicketQr.h"
#include "tickets/XlsxWorkbook.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace st {

using xlsx::Sheet;

// References into the record's ticket fields, so produce writes errors and reads mode, printer,
// time and mark directly on the record; the record must outlive the Fields built from it.
struct TicketPrinting::Fields {
    QString &mode;
    QString &printer;
    QString &time;
    QString &mark;
    QString &error;
    QString &result;
};

// The callbacks capture the caller's locals by reference. That works only because produce runs
// them synchronously, inside the same Print call that built them.
struct TicketPrinting::Ticket {
    QString templateName;
    QString caption;
    bool sheetByName = false; // the sheet named "sheet1" instead of the first
    int copies = 1;
    std::function<void(Sheet &)> title; // before the header rows
    std::function<void(Sheet &, const QString &printTime)> cells;
};

namespace {

const QString kReprint = QStringLiteral("补打");
const QString kTon = QStringLiteral(" 吨");

QString t(const QString &s)
{
    return s.trimmed();
}

// Unparsable, empty and infinite text all count as 0, so missing weights print as zero rather than
// failing.
double number(const QString &text)
{
    const auto v = ParseDecimal(text.trimmed());
    return v && std::isfinite(*v) ? *v : 0.0;
}

bool isNumberZero(const QString &text)
{
    return number(text) == 0.0;
}

QString dec4(const QString &text)
{
    return FormatDecimal(text.trimmed(), QStringLiteral("0.####"));
}

QString dec4(double v)
{
    return FormatDecimal(v, QStringLiteral("0.####"));
}

// Only the first argument is trimmed; the second is expected to be a clean kind code from this
// file.
bool sameKind(const QString &a, const QString &b)
{
    return a.trimmed().compare(b, Qt::CaseInsensitive) == 0;
}

struct KindTitle {
    const char16_t *kind;
    const char16_t *waybill;
    const char16_t *emptyCar;
};
// Maps each arrival kind code to its waybill title and its empty-car title; lookup returns the
// first entry whose code matches, case-insensitively.
constexpr KindTitle kKindTitles[] = {
    {u"11销售发货", u"销售发货单", u"销售空车出厂单"},     {u"12销售退货", u"销售退货单", u"销售退货重车出厂单"},
    {u"13采购收货", u"采购收货单", u"采购重车出厂单"},     {u"14采购退货", u"采购退货单", u"采购退货空车出厂单"},
    {u"15调拨出厂", u"调拨出厂单", u"调拨空车出厂单"},     {u"16调拨入厂", u"调拨入厂单", u"调拨重车出厂单"},
    {u"17厂内调拨", u"厂内调拨单", u"厂内调拨单"},
};

const KindTitle *kindTitle(const QString &arriveType)
{
    for (const KindTitle &k : kKindTitles)
        if (sameKind(arriveType, QString::fromUtf16(k.kind)))
            return &k;
    return nullptr;
}

// The weighing time of the exit-side waybill tickets.
QString exitWeighTime(const TPWBaseWeight &r)
{
    // For these two kinds the exit ticket shows the arrival weighing time; every other kind shows
    // the leave time.
    if (sameKind(r.arriveType(), QStringLiteral("12销售退货")) || sameKind(r.arriveType(), QStringLiteral("13采购收货")))
        return t(r.arriveWeighTime());
    return t(r.leaveWeighTime());
}

QString plateWithShip(const QString &plate, const TMeterWayCar &w)
{
    // When the waybill's ship flag is "1", the ship number goes in front of the plate, separated
    // by a space.
    if (t(w.shipFlag()) == QLatin1String("1"))
        return t(w.shipNo()) + QLatin1Char(' ') + t(plate);
    return t(plate);
}

void appendA2(Sheet &s, const QString &suffix)
{
    s.setCellText(QStringLiteral("A2"), s.cellText(QStringLiteral("A2")) + suffix);
}

// Two cabinet rows at `firstRow` and the title suffix; both rows vanish when
// the waybill carries no cabinet (or could not be read).
void cabinetRows(Sheet &s, const TMeterWayCar &w, bool found, int firstRow)
{
    // Hidden when the waybill was not read, or when its cabinet mode is "0" or empty. Otherwise,
    // for example, head 3 and take 5 print as "3-5吨" on the second row, and a cabinet flag of "1"
    // chooses the first title suffix.
    if (!found || t(w.cabinetMode()) == QLatin1String("0") || t(w.cabinetMode()).isEmpty()) {
        s.hideRow(firstRow);
        s.hideRow(firstRow + 1);
        return;
    }
    s.setCellText(QStringLiteral("B%1").arg(firstRow), t(w.cabinetNo()));
    s.setCellText(QStringLiteral("B%1").arg(firstRow + 1),
                  t(w.cabinetTakeHeadQuantity()) + QLatin1Char('-') + t(w.cabinetTakeQuantity()) + QStringLiteral("吨"));
    appendA2(s, t(w.cabinetFlag()) == QLatin1String("1") ? QStringLiteral("(取柜)") : QStringLiteral("(送柜)"));
}

void setIfNotEmpty(Sheet &s, const QString &cell, const QString &value)
{
    if (!value.isEmpty())
        s.setCellText(cell, value);
}

// Counts below 2 and unparsable text give "1"; for example "3" stays "3", while "0", "-2" and
// "abc" all become "1". Callers convert the result back with toInt.
QString copiesOf(const QString &text)
{
    const auto n = ParseWholeNumber(text.trimmed());
    return QString::number(n && *n >= 2 ? *n : 1);
}

} // namespace

namespace ticket {

// Puts the larger weight first; for example, arrive 30.5 and leave 12 give {30.5, 12, false}. When
// the weights are equal or leave is larger, leave comes first and the third member is true.
Weights SplitWeights(const QString &arrive, const QString &leave)
{
    const double a = number(arrive), l = number(leave);
    if (a > l)
        return {a, l, false};
    return {l, a, true};
}

QString NetWeight(const QString &realQuantity, const QString &arrive, const QString &leave)
{
    // A non-zero real quantity wins. Otherwise the absolute difference is used; for example, "",
    // "30.5" and "12.25" give "18.25".
    const double real = number(realQuantity);
    if (real != 0.0)
        return dec4(real);
    return dec4(std::abs(number(arrive) - number(leave)));
}

QString BillNumber(const TMeterWayCar &w, bool nullNullKeepsBill)
{
    // For external type "q5-v13" the external code is returned even when it is empty. With the
    // external flag "1" the code is used, unless nullNullKeepsBill is set and the code is empty or
    // "null-null", in which case the bill number is used. Any other flag also gives the bill
    // number.
    const QString code = t(w.externalCode());
    if (t(w.externalType()) == QLatin1String("q5-v13"))
        return code;
    if (t(w.externalFlag()) == QLatin1String("1")) {
        if (nullNullKeepsBill && (code.isEmpty() || code == QLatin1String("null-null")))
            return t(w.billNo());
        return code;
    }
    return t(w.billNo());
}

QString PackingRow(const TMeterWayCar &w)
{
    // A zero or unparsable packing quantity gives an empty string, so callers leave the template
    // cell untouched.
    return isNumberZero(w.packingQuantity()) ? QString() : t(w.packingQuantity()) + QStringLiteral("吨");
}

QString DeductionRow(const TMeterWayCar &w)
{
    // Both deductions present print as dreg then water, for example "0.2-0.1吨". A single one
    // prints alone, and neither gives an empty string.
    const bool dreg = !isNumberZero(w.deductDregQuantity()), water = !isNumberZero(w.deductWaterQuantity());
    if (dreg && water)
        return t(w.deductDregQuantity()) + QLatin1Char('-') + t(w.deductWaterQuantity()) + QStringLiteral("吨");
    if (dreg)
        return t(w.deductDregQuantity()) + QStringLiteral("吨");
    if (water)
        return t(w.deductWaterQuantity()) + QStringLiteral("吨");
    return {};
}

QString WaybillTitle(const QString &arriveType, bool arrival)
{
    if (const KindTitle *k = kindTitle(arriveType))
        return QString::fromUtf16(k->waybill);
    // Kinds not in kKindTitles fall back to a generic arrival or exit title.
    return arrival ? QStringLiteral("进厂过磅单") : QStringLiteral("出厂过磅单");
}

QString EmptyCarTitle(const QString &arriveType)
{
    if (const KindTitle *k = kindTitle(arriveType))
        return QString::fromUtf16(k->emptyCar);
    return QStringLiteral("出厂过磅单");
}

bool IsWaybillKind(const QString &arriveType)
{
    return kindTitle(arriveType) != nullptr;
}

} // namespace ticket

using namespace ticket;

TicketPrinting::TicketPrinting(TicketEnvironment env)
    : m_env(std::move(env))
{
}

bool TicketPrinting::EnsureTemplate(const QString &fileName)
{
    // Fetches by bare name only, from the configured download address.
    return FetchTemplate(fileName, m_env.api.configuration(), m_env.platformUrl);
}

int TicketPrinting::ArriveQrMode(const TPWBaseWeight &r) const
{
    // The general setting lives in configName, sales kinds read configValue2, and the other
    // waybill kinds read configValue3.
    const TPWBaseConfig &qr = m_env.api.configuration().item(QStringLiteral("qrcodeArrivePrint"));
    QString text = qr.configName;
    const QString kind = r.arriveType();
    if (sameKind(kind, QStringLiteral("11销售发货")) || sameKind(kind, QStringLiteral("12销售退货")))
        text = qr.configValue2;
    else if (IsWaybillKind(kind))
        text = qr.configValue3;
    const auto mode = ParseWholeNumber(text.trimmed());
    // Only "1" yields mode 1; "2", "0", negative or unparsable text all give 0.
    return mode && *mode > 0 && *mode <= 1 ? int(*mode) : 0;
}

QString TicketPrinting::printTimeFor(const QString &requested) const
{
    // Priority order: a non-empty requested time, then the environment's printTime callback, then
    // the clock formatted as yyyy-MM-dd HH:mm:ss.
    if (!requested.trimmed().isEmpty())
        return requested.trimmed();
    QString time = m_env.printTime ? m_env.printTime().trimmed() : QString();
    if (time.isEmpty())
        time = clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return time;
}

TMeterWayCar TicketPrinting::readWaybill(const TPWBaseWeight &r, bool &found) const
{
    TMeterWayCar w;
    w.id() = t(r.externalCode());
    // The lookup key is the record's externalCode; an empty code skips the lookup. On failure
    // every field is cleared, so callers may still read the waybill and get empty text.
    found = !w.id().isEmpty() && GetWayCarById(m_env.api, w);
    if (!found)
        w.clearAll();
    return w;
}

bool TicketPrinting::produce(Fields &f, const Ticket &ticket)
{
    const QString printTime = printTimeFor(f.time);
    xlsx::Workbook book;
    const QString path = home().excel() + QLatin1Char('/') + ticket.templateName;
    if (!book.open(path)) {
        f.error += book.error();
        return false;
    }
    // sheetIndex returns a negative value when no sheet is named "sheet1". After keepOnlySheet the
    // kept sheet is at index 0, which is why sheet(0) is used next.
    const int index = ticket.sheetByName ? book.sheetIndex(QStringLiteral("sheet1")) : 0;
    if (index < 0 || !book.keepOnlySheet(index)) {
        f.error += index < 0 ? QStringLiteral("模板中没有工作表sheet1 ") + ticket.templateName : book.error();
        return false;
    }
    Sheet &s = *book.sheet(0);
    // The title runs before the header logic, so a title written into A2 can still be moved up to
    // A1 when the subtitle is turned off.
    if (ticket.title)
        ticket.title(s);
    const MeterConfig &config = m_env.api.configuration();
    // Unless printSubTitle is "0", A1 gets the configured company when one is set. With "0", the
    // A2 title moves to A1 and A2 is emptied.
    if (config.mainValue(QStringLiteral("printSubTitle")) != QLatin1String("0")) {
        const QString company = config.mainValue(QStringLiteral("printCompany"));
        if (!company.isEmpty())
            s.setCellText(QStringLiteral("A1"), company);
    } else {
        s.setCellText(QStringLiteral("A1"), s.cellText(QStringLiteral("A2")));
        s.setCellText(QStringLiteral("A2"), QString());
    }
    // Appended after the header move, so the reprint suffix always lands in A2, even when A2 was
    // just emptied.
    if (t(f.mark) == kReprint)
        appendA2(s, QStringLiteral("（补打）"));
    ticket.cells(s, printTime);

    // The folder is the configured output directory, or the log folder's Ticket subfolder,
    // followed by a yyyy-MM subfolder. The GUID file name keeps repeated prints from overwriting
    // each other.
    const QString folder = (m_env.outputDir.isEmpty() ? home().log() + QStringLiteral("/Ticket") : m_env.outputDir) +
                           QLatin1Char('/') + clock().now().toString(QStringLiteral("yyyy-MM"));
    const QString out = folder + QLatin1Char('/') + NewGuid32() + QStringLiteral(".xlsx");
    if (!QDir().mkpath(folder) || !book.save(out)) {
        f.error += QStringLiteral("保存过磅单失败 ") + book.error();
        return false;
    }
    // Recorded before the output check, so the saved workbook is remembered even when nothing can
    // print it.
    m_lastWorkbook = out;
    if (!m_env.output) {
        f.error += QStringLiteral("没有打印输出");
        return false;
    }
    TicketJob job{out, ticket.caption, f.mode, t(f.printer), ticket.copies};
    QString error;
    if (!m_env.output->deliver(job, error)) {
        f.error += error;
        Log::LogError(ticket.caption + QStringLiteral(" 打印失败 ") + error);
        return false;
    }
    return true;
}

namespace {

// The arrival QR code fitted into its range: 5 points in from the top left;
// as wide as the range allows (6 points to spare), centred when the range
// is wider than high. No code, no picture: the ticket prints without it.
void PlaceArriveQr(Sheet &s, const QString &text, const QString &rangeText)
{
    // The sizes below are in points. A wide range of 120 by 90 gives side 84 and left trunc((120 -
    // 84) / 2) + 1 = 19. A tall range of 80 by 100 gives side 74 and left 5. A side of 0 or less
    // adds no picture.
    const QByteArray png = QrPng(ArriveQrPayload(text));
    const xlsx::CellRange range = xlsx::CellRange::parse(rangeText);
    if (png.isEmpty() || text.isEmpty()) {
        Log::LogError(QStringLiteral("二维码生成失败 ") + text);
        return;
    }
    const QSizeF area = s.rangeSizePoints(range);
    double side = 0, left = 5;
    if (area.height() > area.width()) {
        side = area.width() - 6;
    } else {
        side = area.height() - 6;
        left = std::trunc((area.width() - side) / 2) + 1;
    }
    if (side > 0)
        s.addPicture(png, range, {left, 5}, {side, side});
}

bool stateRefused(TPWBaseWeight &r, const QString &message)
{
    // Result "1" marks the refusal. The error is replaced, not appended, and ends with the current
    // tFlag.
    r.ticketResult() = QStringLiteral("1");
    r.ticketError() = message + r.tFlag();
    return false;
}

} // namespace

// Binds the record's ticket fields by reference into Fields, in the member order that Fields
// declares.
#define ST_FIELDS(r) Fields{r.ticketMode(), r.ticketPrinter(), r.ticketTime(), r.ticketMark(), r.ticketError(), r.ticketResult()}

// The plate, the weighing number and the template a weighing ticket needs;
// false with every missing one in ticketError.
bool TicketPrinting::validated(TPWBaseWeight &r, const QString &name)
{
    // Both field errors accumulate, and the template is fetched only when neither is missing.
    if (t(r.carNo()).isEmpty())
        r.ticketError() += QStringLiteral("没有车牌号,");
    if (t(r.arriveNo()).isEmpty())
        r.ticketError() += QStringLiteral("没有称重序号,");
    if (r.ticketError().isEmpty() && !EnsureTemplate(name))
        r.ticketError() += QStringLiteral("没有对应的Excel模板！") + name;
    return r.ticketError().isEmpty();
}

bool TicketPrinting::PrintArriveTicket(TPWBaseWeight &r)
{
    r.ticketResult() = QStringLiteral("-1");
    r.ticketError().clear();
    // The arrival ticket is allowed only in state "2".
    if (t(r.tFlag()) != QLatin1String("2"))
        return stateRefused(r, QStringLiteral("一次重打印进厂过磅单，状态错误="));
    const QString name = QStringLiteral("11进厂过磅单.xlsx");
    if (!validated(r, name))
        return false;
    // Built before the Ticket is created, because the cells callback captures qr by reference.
    const QString qr = BuildArriveQrText(r, ArriveQrMode(r));
    Ticket ticket{name, QStringLiteral("进厂过磅单"), false, copiesOf(r.ticketCopies()).toInt(), {},
                  [&](Sheet &s, const QString &printTime) {
                      s.setCellText(QStringLiteral("B3"), t(r.arriveNo()));
                      s.setCellText(QStringLiteral("B4"), t(r.arriveWeighTime()));
                      s.setCellText(QStringLiteral("B5"), t(r.carNo()));
                      s.setCellText(QStringLiteral("B6"), dec4(r.arriveWeighAmount()) + QStringLiteral("吨"));
                      s.setCellText(QStringLiteral("B7"), t(r.arriveLoadometerNo()));
                      s.setCellText(QStringLiteral("B14"), printTime);
                      PlaceArriveQr(s, qr, QStringLiteral("A16:C21"));
                  }};
    Fields f = ST_FIELDS(r);
    return produce(f, ticket);
}

bool TicketPrinting::PrintArriveWaybillTicket(TPWBaseWeight &r)
{
    r.ticketResult() = QStringLiteral("-1");
    r.ticketError().clear();
    const MeterConfig &config = m_env.api.configuration();
    QString name = QStringLiteral("11进厂过磅单-WayCar.xlsx");
    const TPWBaseConfig &arrive = config.item(QStringLiteral("meterWeightPrintArrive"));
    // The configured template name replaces the default only when configName is "1" and
    // configValue2 is non-empty; the name is chosen before the state check.
    if (t(arrive.configName) == QLatin1String("1") && !t(arrive.configValue2).isEmpty())
        name = t(arrive.configValue2);
    if (t(r.tFlag()) != QLatin1String("2"))
        return stateRefused(r, QStringLiteral("一次重打印进厂过磅单，状态错误="));
    if (!validated(r, name))
        return false;
    bool found = false;
    const TMeterWayCar w = readWaybill(r, found);
    // A ship waybill is not printed when meterWayShipCar is "0". The result is set to "1" with a
    // message instead.
    if (found && t(w.shipFlag()) == QLatin1String("1") && config.mainValue(QStringLiteral("meterWayShipCar")) == QLatin1String("0")) {
        r.ticketResult() = QStringLiteral("1");
        r.ticketError() = QStringLiteral("进厂打印二维码，船类型的车运单无需打印");
        return false;
    }
    const QString title = WaybillTitle(r.arriveType(), true);
    const QString qr = BuildArriveQrText(r, ArriveQrMode(r));
    Ticket ticket{name, title, false, copiesOf(r.ticketCopies()).toInt(),
                  [&](Sheet &s) {
                      if (s.cellText(QStringLiteral("A2")).isEmpty())
                          s.setCellText(QStringLiteral("A2"), title);
                  },
                  [&](Sheet &s, const QString &printTime) {
                      // When the waybill's external flag is "1", its tracking number replaces the
                      // weighing number.
                      s.setCellText(QStringLiteral("B3"), t(w.externalFlag()) == QLatin1String("1") ? t(r.trackingNumber())
                                                                                                      : t(r.arriveNo()));
                      s.setCellText(QStringLiteral("B4"), t(r.arriveWeighTime()));
                      s.setCellText(QStringLiteral("B5"), plateWithShip(r.carNo(), w));
                      s.setCellText(QStringLiteral("B6"), dec4(r.arriveWeighAmount()) + QStringLiteral("吨"));
                      s.setCellText(QStringLiteral("B7"), t(r.arriveLoadometerNo()));
                      const QString bill = BillNumber(w, false);
                      s.setCellText(QStringLiteral("B8"), bill);
                      // Row 8 is hidden rather than left blank when the bill number is empty or
                      // "null-null".
                      if (bill.isEmpty() || bill == QLatin1String("null-null"))
                          s.hideRow(8);
                      s.setCellText(QStringLiteral("B9"), t(w.partnerName()));
                      // The goods columns fall back to the weighing record when the waybill could
                      // not be read.
                      s.setCellText(QStringLiteral("B10"), t(found ? w.allGoodsName() : r.allGoodsName()));
                      s.setCellText(QStringLiteral("B11"), t(found ? w.allGoodsGG() : r.allGoodsGG()));
                      s.setCellText(QStringLiteral("B12"), dec4(found ? w.allGoodsQty() : r.allGoodsQty()));
                      s.setCellText(QStringLiteral("B13"), t(w.carrier()));
                      // Unlike the exit tickets, this layout has a single cabinet row, row 14,
                      // with the same title suffix rule as cabinetRows.
                      if (found && !t(w.cabinetMode()).isEmpty() && t(w.cabinetMode()) != QLatin1String("0")) {
                          s.setCellText(QStringLiteral("B14"), t(w.cabinetNo()));
                          appendA2(s, t(w.cabinetFlag()) == QLatin1String("1") ? QStringLiteral("(取柜)") : QStringLiteral("(送柜)"));
                      } else {
                          s.hideRow(14);
                      }
                      s.setCellText(QStringLiteral("B15"), t(w.billNote()));
                      s.setCellText(QStringLiteral("B16"), printTime);
                      PlaceArriveQr(s, qr, QStringLiteral("A18:C23"));
                  }};
    Fields f = ST_FIELDS(r);
    return produce(f, ticket);
}

bool TicketPrinting::PrintLeaveTicket(TPWBaseWeight &r)
{
    r.ticketResult() = QStringLiteral("-1");
    r.ticketError().clear();
    // The reverse of the arrival check: any state except "2" may print a leave ticket.
    if (t(r.tFlag()) == QLatin1String("2"))
        return stateRefused(r, QStringLiteral("二次重打印出厂过磅单，状态错误="));
    const QString name = QStringLiteral("12出厂过磅单.xlsx");
    if (!validated(r, name))
        return false;
    Ticket ticket{name, QStringLiteral("出厂过磅单"), false, copiesOf(r.ticketCopies()).toInt(), {},
                  [&](Sheet &s, const QString &printTime) {
                      const Weights w = SplitWeights(r.arriveWeighAmount(), r.leaveWeighAmount());
                      s.setCellText(QStringLiteral("B3"), t(r.arriveNo()));
                      s.setCellText(QStringLiteral("B4"), t(r.leaveWeighTime()));
                      s.setCellText(QStringLiteral("B5"), t(r.carNo()));
                      s.setCellText(QStringLiteral("B6"), t(r.allGoodsName()));
                      s.setCellText(QStringLiteral("B8"), dec4(w.heavier) + kTon);
                      s.setCellText(QStringLiteral("B9"), dec4(w.lighter) + kTon);
                      s.setCellText(QStringLiteral("B10"), NetWeight(r.realQuantity(), r.arriveWeighAmount(), r.leaveWeighAmount()) + kTon);
                      s.setCellText(QStringLiteral("B11"), QString());
                      s.setCellText(QStringLiteral("B12"), t(r.note()));
                      s.setCellText(QStringLiteral("B13"), t(r.leaveLoadometerNo()) + QLatin1Char(' ') + t(r.arriveLoadometerNo()));
                      s.setCellText(QStringLiteral("B15"), printTime);
                  }};
    Fields f = ST_FIELDS(r);
    return produce(f, ticket);
}

bool TicketPrinting::PrintLeaveWaybillTicket(TPWBaseWeight &r)
{
    r.ticketResult() = QStringLiteral("-1");
    r.ticketError().clear();
    QString name = QStringLiteral("12出厂过磅单-WayCar.xlsx");
    const TPWBaseConfig &leave = m_env.api.configuration().item(QStringLiteral("meterWeightPrintLeave"));
    // Configuration can route to another layout. The exact Alder name goes to its own printer. Any
    // name containing the Birch prefix is stored in ticketTemplate first, because
    // PrintBirchLeaveTicket reads it from there. Other names simply replace the template.
    if (t(leave.configName) == QLatin1String("1") && !t(leave.configValue2).isEmpty()) {
        const QString chosen = t(leave.configValue2);
        if (chosen == QStringLiteral("112出厂过磅单-Alder.xlsx"))
            return PrintAlderLeaveTicket(r);
        if (chosen.contains(QStringLiteral("113出厂过磅单-"))) {
            r.ticketTemplate() = chosen;
            return PrintBirchLeaveTicket(r);
        }
        name = chosen;
    }
    // States "2" and "3" are refused. The routed layouts above apply the same check themselves.
    if (t(r.tFlag()) == QLatin1String("2") || t(r.tFlag()) == QLatin1String("3"))
        return stateRefused(r, QStringLiteral("二次重打印进厂过磅单，状态错误="));
    if (!validated(r, name))
        return false;
    bool found = false;
    const TMeterWayCar w = readWaybill(r, found);
    // An empty-car waybill switches to the empty-car ticket and reuses the waybill already read.
    if (t(w.emptyCarMode()) == QLatin1String("1"))
        return PrintEmptyCarWaybillTicket(r, w);
    return exitWaybillTicket(r, name, false, w, found, copiesOf(r.ticketCopies()).toInt());
}

bool TicketPrinting::PrintEmptyCarWaybillTicket(TPWBaseWeight &r, const TMeterWayCar &w)
{
    r.ticketResult() = QStringLiteral("-1");
    r.ticketError().clear();
    QString name = QStringLiteral("13空车过磅单-WayCar.xlsx");
    const TPWBaseConfig &leave = m_env.api.configuration().item(QStringLiteral("meterWeightPrintLeave"));
    // configValue3 of the same leave setting names the empty-car template.
    if (t(leave.configName) == QLatin1String("1") && !t(leave.configValue3).isEmpty())
        name = t(leave.configValue3);
    if (t(r.tFlag()) == QLatin1String("2") || t(r.tFlag()) == QLatin1String("3"))
        return stateRefused(r, QStringLiteral("二次重打印进厂过磅单，状态错误="));
    if (!validated(r, name))
        return false;
    // Found is derived from the id, because a failed readWaybill clears the id. Copies is fixed at
    // 1.
    return exitWaybillTicket(r, name, true, w, !t(w.id()).isEmpty(), 1);
}

bool TicketPrinting::exitWaybillTicket(TPWBaseWeight &r, const QString &name, bool emptyCar, const TMeterWayCar &w,
                                       bool found, int copies)
{
    const QString title = emptyCar ? EmptyCarTitle(r.arriveType()) : WaybillTitle(r.arriveType(), false);
    Ticket ticket{name, title, false, copies,
                  [&](Sheet &s) {
                      // The empty-car title always replaces the template's A2, since EmptyCarTitle
                      // never returns empty text. The waybill title only fills an empty A2.
                      if (emptyCar ? !title.isEmpty() : s.cellText(QStringLiteral("A2")).isEmpty())
                          s.setCellText(QStringLiteral("A2"), title);
                  },
                  [&](Sheet &s, const QString &printTime) {
                      const Weights weights = SplitWeights(r.arriveWeighAmount(), r.leaveWeighAmount());
                      // With nullNullKeepsBill set, a "null-null" external code falls back to the
                      // bill number. If that is also empty, the weighing number fills B3.
                      const QString bill = BillNumber(w, true);
                      s.setCellText(QStringLiteral("B3"), bill.isEmpty() ? t(r.arriveNo()) : bill);
                      s.setCellText(QStringLiteral("B4"), exitWeighTime(r));
                      s.setCellText(QStringLiteral("B5"), plateWithShip(r.carNo(), w));
                      s.setCellText(QStringLiteral("B6"), t(w.allGoodsName()));
                      s.setCellText(QStringLiteral("B7"), t(w.partnerName()));
                      s.setCellText(QStringLiteral("B8"), dec4(weights.heavier) + kTon);
                      s.setCellText(QStringLiteral("B9"), dec4(weights.lighter) + kTon);
                      s.setCellText(QStringLiteral("B10"), NetWeight(r.realQuantity(), r.arriveWeighAmount(), r.leaveWeighAmount()) + kTon);
                      // Set only when there is a value, so template text in B11 and B12 remains
                      // when nothing is packed or deducted.
                      setIfNotEmpty(s, QStringLiteral("B11"), PackingRow(w));
                      setIfNotEmpty(s, QStringLiteral("B12"), DeductionRow(w));
                      s.setCellText(QStringLiteral("B13"), t(w.carrier()));
                      cabinetRows(s, w, found, 14);
                      s.setCellText(QStringLiteral("B16"), t(w.billNote()));
                      s.setCellText(QStringLiteral("B17"), t(w.uploadCode()));
                      s.setCellText(QStringLiteral("B18"), t(r.leaveLoadometerNo()) + QLatin1Char(' ') + t(r.arriveLoadometerNo()));
                      s.setCellText(QStringLiteral("B20"), printTime);
                  }};
    Fields f = ST_FIELDS(r);
    return produce(f, ticket);
}

bool TicketPrinting::PrintBirchLeaveTicket(TPWBaseWeight &r)
{
    r.ticketResult() = QStringLiteral("-1");
    r.ticketError().clear();
    // An empty ticketTemplate means the default Birch file; PrintLeaveWaybillTicket fills this
    // field before routing here.
    const QString name = t(r.ticketTemplate()).isEmpty() ? QStringLiteral("113出厂过磅单-Birch.xlsx") : t(r.ticketTemplate());
    if (t(r.tFlag()) == QLatin1String("2") || t(r.tFlag()) == QLatin1String("3"))
        return stateRefused(r, QStringLiteral("二次重打印进厂过磅单，状态错误="));
    if (!validated(r, name))
        return false;
    bool found = false;
    const TMeterWayCar w = readWaybill(r, found);
    if (t(w.emptyCarMode()) == QLatin1String("1"))
        return PrintEmptyCarWaybillTicket(r, w);
    const QString title = WaybillTitle(r.arriveType(), false);
    Ticket ticket{name, title, false, copiesOf(r.ticketCopies()).toInt(),
                  [&](Sheet &s) {
                      if (s.cellText(QStringLiteral("A2")).isEmpty())
                          s.setCellText(QStringLiteral("A2"), title);
                  },
                  [&](Sheet &s, const QString &printTime) {
                      const Weights weights = SplitWeights(r.arriveWeighAmount(), r.leaveWeighAmount());
                      const QString bill = BillNumber(w, false);
                      s.setCellText(QStringLiteral("B3"), bill.isEmpty() ? t(r.arriveNo()) : bill);
                      s.setCellText(QStringLiteral("B4"), t(r.arriveWeighTime()));
                      s.setCellText(QStringLiteral("B5"), t(r.leaveWeighTime()));
                      s.setCellText(QStringLiteral("B6"), plateWithShip(r.carNo(), w));
                      s.setCellText(QStringLiteral("B7"), t(w.allGoodsName()));
                      s.setCellText(QStringLiteral("B8"), t(w.partnerName()));
                      s.setCellText(QStringLiteral("B9"), dec4(weights.heavier) + kTon);
                      s.setCellText(QStringLiteral("B10"), dec4(weights.lighter) + kTon);
                      s.setCellText(QStringLiteral("B11"), NetWeight(r.realQuantity(), r.arriveWeighAmount(), r.leaveWeighAmount()) + kTon);
                      setIfNotEmpty(s, QStringLiteral("B12"), PackingRow(w));
                      setIfNotEmpty(s, QStringLiteral("B13"), DeductionRow(w));
                      s.setCellText(QStringLiteral("B14"), t(w.carrier()));
                      // In this layout the cabinet rows sit one row lower (15 and 16) than on the
                      // common exit ticket.
                      cabinetRows(s, w, found, 15);
                      s.setCellText(QStringLiteral("B17"), t(w.billNote()));
                      s.setCellText(QStringLiteral("B18"), t(w.uploadCode()));
                      s.setCellText(QStringLiteral("B19"), t(r.arriveLoadometerNo()) + QStringLiteral("->") + t(r.leaveLoadometerNo()));
                      // The same scale number prints once; different ones print as arrival name ->
                      // leave name.
                      s.setCellText(QStringLiteral("B20"), t(r.arriveLoadometerNo()) == t(r.leaveLoadometerNo())
                                                               ? t(r.leaveLoadometerName())
                                                               : t(r.arriveLoadometerName()) + QStringLiteral("->") + t(r.leaveLoadometerName()));
                      s.setCellText(QStringLiteral("B21"), t(w.employeeBillingName()));
                      s.setCellText(QStringLiteral("B22"), t(w.employeeOperateName()));
                      s.setCellText(QStringLiteral("B23"), t(w.employeeName()));
                      s.setCellText(QStringLiteral("B25"), printTime);
                  }};
    Fields f = ST_FIELDS(r);
    return produce(f, ticket);
}

bool TicketPrinting::PrintAlderLeaveTicket(TPWBaseWeight &r)
{
    r.ticketResult() = QStringLiteral("-1");
    r.ticketError().clear();
    const QString name = QStringLiteral("112出厂过磅单-Alder.xlsx");
    if (t(r.tFlag()) == QLatin1String("2") || t(r.tFlag()) == QLatin1String("3"))
        return stateRefused(r, QStringLiteral("二次重打印进厂过磅单，状态错误="));
    if (!validated(r, name))
        return false;
    bool found = false;
    const TMeterWayCar w = readWaybill(r, found);
    if (t(w.emptyCarMode()) == QLatin1String("1"))
        return PrintEmptyCarWaybillTicket(r, w);
    const QString title = WaybillTitle(r.arriveType(), false);
    Ticket ticket{name, title, false, copiesOf(r.ticketCopies()).toInt(),
                  [&](Sheet &s) {
                      if (s.cellText(QStringLiteral("A2")).isEmpty())
                          s.setCellText(QStringLiteral("A2"), title);
                  },
                  [&](Sheet &s, const QString &) {
                      // The " Kg" unit is added only when the template's A14 has text. The kg
                      // helper turns 30.5 tonnes into "30500" plus that unit.
                      const QString unit = s.cellText(QStringLiteral("A14")).isEmpty() ? QString() : QStringLiteral(" Kg");
                      auto kg = [&](double tonnes) { return FormatDecimal(tonnes * 1000.0, QStringLiteral("0.###")) + unit; };
                      const Weights weights = SplitWeights(r.arriveWeighAmount(), r.leaveWeighAmount());
                      const QString time = exitWeighTime(r);
                      s.setCellText(QStringLiteral("B3"), t(w.partnerName()));
                      s.setCellText(QStringLiteral("B5"), t(w.billNote()));
                      s.setCellText(QStringLiteral("B6"), t(r.trackingNumber()).isEmpty() ? t(r.arriveNo()) : t(r.trackingNumber()));
                      // For a time formatted as yyyy-MM-dd HH:mm:ss, the first 10 characters are
                      // the date and characters 11 to 19 are the time. This layout has no
                      // print-time cell.
                      s.setCellText(QStringLiteral("B7"), time.left(10).trimmed());
                      s.setCellText(QStringLiteral("B8"), time.mid(10, 9).trimmed());
                      s.setCellText(QStringLiteral("B9"), plateWithShip(r.carNo(), w));
                      s.setCellText(QStringLiteral("B10"), t(w.allGoodsName()));
                      s.setCellText(QStringLiteral("B11"), kg(weights.heavier));
                      s.setCellText(QStringLiteral("B12"), kg(weights.lighter));
                      s.setCellText(QStringLiteral("B13"), QString());
                      s.setCellText(QStringLiteral("B14"),
                                    kg(number(NetWeight(r.realQuantity(), r.arriveWeighAmount(), r.leaveWeighAmount()))));
                  }};
    Fields f = ST_FIELDS(r);
    return produce(f, ticket);
}

bool TicketPrinting::PrintShiftTareTicket(TMeterWeightRecord &e)
{
    e.ticketResult() = QStringLiteral("-1");
    e.ticketError().clear();
    const QString name = QStringLiteral("10班次皮重.xlsx");
    if (t(e.weightCarNo()).isEmpty())
        e.ticketError() += QStringLiteral("没有车牌号,");
    // Local only: a tare ticket never waits for a download.
    if (e.ticketError().isEmpty() && !QFileInfo::exists(home().excel() + QLatin1Char('/') + name))
        e.ticketError() += QStringLiteral("没有班次皮重的Excel模板！");
    if (!e.ticketError().isEmpty())
        return false;
    // The tare template's sheet is chosen by the name "sheet1" rather than by position, and one
    // copy is printed.
    Ticket ticket{name, QStringLiteral("班次皮重"), true, 1, {},
                  [&](Sheet &s, const QString &printTime) {
                      // left(16) keeps yyyy-MM-dd HH:mm and drops the seconds.
                      s.setCellText(QStringLiteral("B3"), t(e.weightTime()).left(16));
                      // mid(11, 5) takes HH:mm from each class time. Without the class flag "1",
                      // row 4 is hidden.
                      if (t(e.weightClassFlag()) == QLatin1String("1"))
                          s.setCellText(QStringLiteral("B4"), t(e.weightClassStartTime()).mid(11, 5) + QLatin1Char('-') +
                                                                  t(e.weightClassEndTime()).mid(11, 5));
                      else
                          s.hideRow(4);
                      s.setCellText(QStringLiteral("B5"), t(e.weightCarNo()));
                      s.setCellText(QStringLiteral("B6"), FormatDecimal(e.weightAmount().trimmed(), QStringLiteral("0.###")) + QStringLiteral("吨"));
                      s.setCellText(QStringLiteral("B7"), t(e.weightLoadometerNo()));
                      s.setCellText(QStringLiteral("B9"), printTime);
                  }};
    Fields f = ST_FIELDS(e);
    return produce(f, ticket);
}

bool TicketPrinting::PrintTransferTicket(TMeterWeightRecord &e)
{
    e.ticketResult() = QStringLiteral("-1");
    e.ticketError().clear();
    // A missing plate returns at once, before the linked weighing is looked up.
    if (t(e.weightCarNo()).isEmpty()) {
        e.ticketError() += QStringLiteral("没有车牌号,");
        return false;
    }
    TPWBaseWeight linked;
    bool found = false;
    if (!t(e.idBaseWeight()).isEmpty()) {
        linked.id() = t(e.idBaseWeight());
        found = GetWeighingById(m_env.api, linked);
        // A linked weighing that is external and carries a code is printed on the waybill layout
        // instead.
        if (found && t(linked.externalFlag()) == QLatin1String("1") && !t(linked.externalCode()).isEmpty())
            return PrintTransferWaybillTicket(e, linked);
    }
    // A weighing that was not found is cleared, so its weights parse as 0 and its text cells print
    // empty.
    if (!found)
        linked.clearAll();
    const QString name = QStringLiteral("14中转过磅单.xlsx");
    if (!EnsureTemplate(name)) {
        e.ticketError() += QStringLiteral("没有中转过磅单的Excel模板！") + name;
        return false;
    }
    Ticket ticket{name, QStringLiteral("中转过磅单"), true, 1, {},
                  [&](Sheet &s, const QString &printTime) {
                      const double a = number(linked.arriveWeighAmount()), wgt = number(e.weightAmount());
                      const QString aText = dec4(linked.arriveWeighAmount());
                      const QString wText = FormatDecimal(e.weightAmount().trimmed(), QStringLiteral("0.###"));
                      s.setCellText(QStringLiteral("B3"), t(linked.arriveNo()));
                      s.setCellText(QStringLiteral("B4"), t(e.weightTime()).left(16));
                      s.setCellText(QStringLiteral("B5"), t(e.weightCarNo()));
                      s.setCellText(QStringLiteral("B6"), t(linked.allGoodsName()));
                      // The numbers decide the order, but the original texts are printed: the
                      // arrival with four decimals, this weighing with three. Equal values put
                      // this weighing first.
                      s.setCellText(QStringLiteral("B8"), (a > wgt ? aText : wText) + kTon);
                      s.setCellText(QStringLiteral("B9"), (a > wgt ? wText : aText) + kTon);
                      s.setCellText(QStringLiteral("B10"), dec4(std::abs(a - wgt)) + kTon);
                      s.setCellText(QStringLiteral("B11"), QString());
                      s.setCellText(QStringLiteral("B12"), t(linked.note()));
                      s.setCellText(QStringLiteral("B13"), t(e.weightLoadometerNo()) + QLatin1Char(' ') + t(linked.arriveLoadometerNo()));
                      s.setCellText(QStringLiteral("B15"), printTime);
                  }};
    Fields f = ST_FIELDS(e);
    return produce(f, ticket);
}

bool TicketPrinting::PrintTransferWaybillTicket(TMeterWeightRecord &e, const TPWBaseWeight &r)
{
    e.ticketResult() = QStringLiteral("-1");
    e.ticketError().clear();
    const QString name = QStringLiteral("14中转过磅单-WayCar.xlsx");
    if (t(e.weightCarNo()).isEmpty())
        e.ticketError() += QStringLiteral("没有车牌号,");
    if (e.ticketError().isEmpty() && !EnsureTemplate(name))
        e.ticketError() += QStringLiteral("没有中转过磅单的Excel模板！") + name;
    if (!e.ticketError().isEmpty())
        return false;
    bool found = false;
    const TMeterWayCar w = readWaybill(r, found);
    Ticket ticket{name, QStringLiteral("中转过磅单"), true, 1, {},
                  [&](Sheet &s, const QString &printTime) {
                      // Pairs the linked arrival weight with this weighing's amount, not the
                      // linked leave weight.
                      const Weights weights = SplitWeights(r.arriveWeighAmount(), e.weightAmount());
                      s.setCellText(QStringLiteral("B3"), t(r.trackingNumber()).isEmpty() ? t(r.arriveNo()) : t(r.trackingNumber()));
                      s.setCellText(QStringLiteral("B4"), t(e.weightTime()).left(16));
                      s.setCellText(QStringLiteral("B5"), plateWithShip(e.weightCarNo(), w));
                      s.setCellText(QStringLiteral("B6"), t(found ? w.allGoodsName() : r.allGoodsName()));
                      s.setCellText(QStringLiteral("B7"), t(w.partnerName()));
                      s.setCellText(QStringLiteral("B8"), dec4(weights.heavier) + kTon);
                      s.setCellText(QStringLiteral("B9"), dec4(weights.lighter) + kTon);
                      s.setCellText(QStringLiteral("B10"), dec4(std::abs(number(r.arriveWeighAmount()) - number(e.weightAmount()))) + kTon);
                      setIfNotEmpty(s, QStringLiteral("B11"), PackingRow(w));
                      setIfNotEmpty(s, QStringLiteral("B12"), DeductionRow(w));
                      s.setCellText(QStringLiteral("B13"), t(w.carrier()));
                      cabinetRows(s, w, found, 14);
                      // An empty waybill note falls back to the weighing record's note.
                      s.setCellText(QStringLiteral("B16"), t(w.billNote()).isEmpty() ? t(r.note()) : t(w.billNote()));
                      s.setCellText(QStringLiteral("B18"), t(e.weightLoadometerNo()) + QLatin1Char(' ') + t(r.arriveLoadometerNo()));
                      s.setCellText(QStringLiteral("B20"), printTime);
                  }};
    Fields f = ST_FIELDS(e);
    return produce(f, ticket);
}

#undef ST_FIELDS

} // namespace st
