/*
 * Produces the built-in sample ticket templates as .xlsx bytes and installs any that are missing
 * into a folder. Each TicketLayout in the static table becomes a two-sheet workbook. The first
 * sheet is a fixed three-column ticket: company line in row 1, title in row 2, one label/value row
 * per Row, and optional blank QR rows. The second sheet is a note for the site's staff. The paper
 * file becomes one small sheet per SamplePaper. All workbooks go through buildWorkbook, which
 * numbers sheet parts, relationship ids and print areas together and shares one style sheet whose
 * indices the sheet builders hard-code. InstallSampleTemplates walks SampleTemplateNames and asks
 * SampleTemplate for each file's bytes.
 */
#include "tickets/SampleTemplates.h"

#include "tickets/XlsxPackage.h"
#include "tickets/XlsxWorkbook.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace st {

namespace {

// row is the one-based sheet row. label goes into column A and value into the merged B:C cell of
// that row.
struct Row {
    int row;
    const char16_t *label;
    const char16_t *value = u""; // template text of the value cell
};

// Row numbers within a layout must ascend, because they are emitted in list order into sheetData.
// They need not be contiguous: the first layout jumps from 9 to 14, and the missing rows are
// simply absent. A qrFirstRow of 0 means no QR block.
struct TicketLayout {
    const char16_t *fileName;
    const char16_t *title; // A2; empty where the ticket writes its own title
    std::vector<Row> rows;
    int qrFirstRow = 0; // QR range A{first}:C{first+5}
};

// Rows of the exit-side waybill tickets (exit, empty car).
std::vector<Row> exitWaybillRows()
{
    // Shared by the exit and empty-car waybill layouts. The deduction row is the only one that
    // starts with template text in its value cell, 无; all other value cells start empty.
    return {{3, u"单据号"}, {4, u"过磅时间"}, {5, u"车牌号"}, {6, u"物料名称"}, {7, u"客户/供应商"},
            {8, u"毛重"}, {9, u"皮重"}, {10, u"净重"}, {11, u"包装"}, {12, u"扣杂/扣水", u"无"},
            {13, u"承运单位"}, {14, u"柜号"}, {15, u"取送柜重量"}, {16, u"备注"}, {17, u"上传编号"},
            {18, u"地磅"}, {19, u"司机签字"}, {20, u"打印时间"}};
}

// Shared by the plain exit and transfer layouts, whose titles differ.
std::vector<Row> plainExitRows()
{
    return {{3, u"称重序号"}, {4, u"过磅时间"}, {5, u"车牌号"}, {6, u"物料名称"}, {7, u"司机签字"},
            {8, u"毛重"}, {9, u"皮重"}, {10, u"净重"}, {11, u"扣重"}, {12, u"备注"}, {13, u"地磅"},
            {14, u"过磅员"}, {15, u"打印时间"}};
}

// The table is built once, on first use; a function-local static is initialised only once even
// with concurrent callers. File names must be unique, because SampleTemplate takes the first
// match. Only the two entry layouts reserve a QR block, starting at rows 16 and 18.
const std::vector<TicketLayout> &layouts()
{
    static const std::vector<TicketLayout> all = [] {
        std::vector<TicketLayout> l;
        l.push_back({u"11进厂过磅单.xlsx", u"进厂过磅单",
                     {{3, u"称重序号"}, {4, u"过磅时间"}, {5, u"车牌号"}, {6, u"重量"}, {7, u"地磅"},
                      {8, u"司机签字"}, {9, u"过磅员"}, {14, u"打印时间"}},
                     16});
        l.push_back({u"11进厂过磅单-WayCar.xlsx", u"",
                     {{3, u"称重序号"}, {4, u"过磅时间"}, {5, u"车牌号"}, {6, u"重量"}, {7, u"地磅"},
                      {8, u"单据号"}, {9, u"客户/供应商"}, {10, u"物料名称"}, {11, u"规格型号"}, {12, u"数量"},
                      {13, u"承运单位"}, {14, u"柜号"}, {15, u"备注"}, {16, u"打印时间"}},
                     18});
        l.push_back({u"12出厂过磅单.xlsx", u"出厂过磅单", plainExitRows()});
        l.push_back({u"12出厂过磅单-WayCar.xlsx", u"", exitWaybillRows()});
        l.push_back({u"13空车过磅单-WayCar.xlsx", u"", exitWaybillRows()});
        l.push_back({u"112出厂过磅单-Alder.xlsx", u"",
                     {{3, u"客户"}, {4, u"收货地址"}, {5, u"备注"}, {6, u"单号"}, {7, u"日期"}, {8, u"时间"},
                      {9, u"车牌号"}, {10, u"物料名称"}, {11, u"毛重"}, {12, u"皮重"}, {13, u"扣重"},
                      {14, u"净重"}, {15, u"司机签字"}}});
        l.push_back({u"113出厂过磅单-Birch.xlsx", u"",
                     {{3, u"单据号"}, {4, u"进厂时间"}, {5, u"出厂时间"}, {6, u"车牌号"}, {7, u"物料名称"},
                      {8, u"客户/供应商"}, {9, u"毛重"}, {10, u"皮重"}, {11, u"净重"}, {12, u"包装"},
                      {13, u"扣杂/扣水", u"无"}, {14, u"承运单位"}, {15, u"柜号"}, {16, u"取送柜重量"},
                      {17, u"备注"}, {18, u"上传编号"}, {19, u"地磅"}, {20, u"地磅名称"}, {21, u"开单员"},
                      {22, u"操作员"}, {23, u"司机"}, {24, u"司机签字"}, {25, u"打印时间"}}});
        l.push_back({u"10班次皮重.xlsx", u"班次皮重",
                     {{3, u"过磅时间"}, {4, u"班次"}, {5, u"车牌号"}, {6, u"皮重"}, {7, u"地磅"},
                      {8, u"过磅员"}, {9, u"打印时间"}}});
        l.push_back({u"14中转过磅单.xlsx", u"中转过磅单", plainExitRows()});
        l.push_back({u"14中转过磅单-WayCar.xlsx", u"",
                     {{3, u"单据号"}, {4, u"过磅时间"}, {5, u"车牌号"}, {6, u"物料名称"}, {7, u"客户/供应商"},
                      {8, u"毛重"}, {9, u"皮重"}, {10, u"净重"}, {11, u"包装"}, {12, u"扣杂/扣水", u"无"},
                      {13, u"承运单位"}, {14, u"柜号"}, {15, u"取送柜重量"}, {16, u"备注"}, {17, u"司机签字"},
                      {18, u"地磅"}, {19, u"过磅员"}, {20, u"打印时间"}}});
        return l;
    }();
    return all;
}

// Listed after all layouts by SampleTemplateNames, and matched by SampleTemplate before the layout
// search.
const QString kPaperFile = QStringLiteral("00打印纸张.xlsx");

// Used for both cell text and attribute values such as sheet names. toHtmlEscaped covers &, <, >
// and the double quote.
QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// An empty text still yields a cell with its style, so borders and the number format show on blank
// cells. Non-empty text is stored inline, so no shared-strings part is needed. For example, ("A3",
// 3, "车牌号") gives <c r="A3" s="3" t="inlineStr"><is><t>车牌号</t></is></c>.
QString inlineCell(const QString &ref, int style, const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("<c r=\"%1\" s=\"%2\"/>").arg(ref).arg(style);
    return QStringLiteral("<c r=\"%1\" s=\"%2\" t=\"inlineStr\"><is><t>%3</t></is></c>").arg(ref).arg(style).arg(esc(text));
}

const char *kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char *kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The s= numbers used by ticketSheetXml, noteSheetXml and paperWorkbook index cellXfs here. Value
// cells (4) combine the text number format with left alignment and wrapping, so long entries stay
// inside the merged B:C box. Each count attribute must match its children.
QByteArray stylesXml()
{
    // Fonts: 0 body, 1 company line, 2 title. Borders: 0 none, 1 thin box.
    // Cell styles: 0 plain, 1 company, 2 title, 3 label, 4 value, 5 note.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
               "<styleSheet xmlns=\"%1\">"
               "<fonts count=\"3\">"
               "<font><sz val=\"10.5\"/><name val=\"宋体\"/><charset val=\"134\"/></font>"
               "<font><b/><sz val=\"15\"/><name val=\"宋体\"/><charset val=\"134\"/></font>"
               "<font><b/><sz val=\"13\"/><name val=\"宋体\"/><charset val=\"134\"/></font>"
               "</fonts>"
               "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
               "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
               "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>"
               "<border><left style=\"thin\"/><right style=\"thin\"/><top style=\"thin\"/><bottom style=\"thin\"/><diagonal/></border>"
               "</borders>"
               "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
               "<cellXfs count=\"6\">"
               "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
               "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" applyAlignment=\"1\"><alignment horizontal=\"center\" vertical=\"center\"/></xf>"
               "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" applyAlignment=\"1\"><alignment horizontal=\"center\" vertical=\"center\"/></xf>"
               "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyBorder=\"1\" applyAlignment=\"1\"><alignment horizontal=\"center\" vertical=\"center\"/></xf>"
               "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyNumberFormat=\"1\" applyBorder=\"1\" applyAlignment=\"1\"><alignment horizontal=\"left\" vertical=\"center\" wrapText=\"1\"/></xf>"
               "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\"><alignment wrapText=\"1\" vertical=\"top\"/></xf>"
               "</cellXfs>"
               "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
               "</styleSheet>")
        .arg(QLatin1String(kMainNs))
        .toUtf8();
}

// lastRow starts at 2 for the title row and rises to the highest Row.row. A QR block then sets it
// to qrFirstRow + 5. For the first layout, rows end at 14 and the QR block starts at 16, so
// lastRow is 21. That value feeds both the dimension here and the caller's print area.
QByteArray ticketSheetXml(const TicketLayout &t, int &lastRow)
{
    QString rows;
    QStringList merges{QStringLiteral("A1:C1"), QStringLiteral("A2:C2")};
    // Row 1 is three empty company-style cells merged as A1:C1. They are left blank for the
    // company name to be filled in later.
    rows += QStringLiteral("<row r=\"1\" ht=\"24\" customHeight=\"1\">") + inlineCell(QStringLiteral("A1"), 1, {}) +
            inlineCell(QStringLiteral("B1"), 1, {}) + inlineCell(QStringLiteral("C1"), 1, {}) + QStringLiteral("</row>");
    rows += QStringLiteral("<row r=\"2\" ht=\"22\" customHeight=\"1\">") +
            inlineCell(QStringLiteral("A2"), 2, QString::fromUtf16(t.title)) + inlineCell(QStringLiteral("B2"), 2, {}) +
            inlineCell(QStringLiteral("C2"), 2, {}) + QStringLiteral("</row>");
    lastRow = 2;
    for (const Row &r : t.rows) {
        const QString n = QString::number(r.row);
        rows += QStringLiteral("<row r=\"%1\" ht=\"20\" customHeight=\"1\">").arg(n) +
                inlineCell(QStringLiteral("A") + n, 3, QString::fromUtf16(r.label)) +
                inlineCell(QStringLiteral("B") + n, 4, QString::fromUtf16(r.value)) +
                inlineCell(QStringLiteral("C") + n, 4, {}) + QStringLiteral("</row>");
        // Each label row merges its value across B:C. Merges are collected here and written after
        // sheetData, as the worksheet element order requires.
        merges << QStringLiteral("B%1:C%1").arg(n);
        lastRow = std::max(lastRow, r.row);
    }
    // The six QR rows are empty rows that carry only a height; no cells or merges are added for
    // them.
    if (t.qrFirstRow > 0) {
        for (int r = t.qrFirstRow; r < t.qrFirstRow + 6; ++r)
            rows += QStringLiteral("<row r=\"%1\" ht=\"18\" customHeight=\"1\"/>").arg(r);
        lastRow = t.qrFirstRow + 5;
    }
    // The count attribute is taken from the list, so it always matches the number of mergeCell
    // entries written.
    QString mergeXml = QStringLiteral("<mergeCells count=\"%1\">").arg(merges.size());
    for (const QString &m : merges)
        mergeXml += QStringLiteral("<mergeCell ref=\"%1\"/>").arg(m);
    mergeXml += QStringLiteral("</mergeCells>");
    // fitToPage with fitToWidth 1 and fitToHeight 0 shrinks the ticket to one page wide while
    // leaving the page count in height open. The three columns are 14, 24 and 12 wide.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
               "<worksheet xmlns=\"%1\" xmlns:r=\"%2\">"
               "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>"
               "<dimension ref=\"A1:C%3\"/>"
               "<sheetViews><sheetView workbookViewId=\"0\" tabSelected=\"1\"/></sheetViews>"
               "<sheetFormatPr defaultRowHeight=\"15\"/>"
               "<cols><col min=\"1\" max=\"1\" width=\"14\" customWidth=\"1\"/>"
               "<col min=\"2\" max=\"2\" width=\"24\" customWidth=\"1\"/>"
               "<col min=\"3\" max=\"3\" width=\"12\" customWidth=\"1\"/></cols>"
               "<sheetData>%4</sheetData>%5"
               "<pageMargins left=\"0.4\" right=\"0.4\" top=\"0.4\" bottom=\"0.4\" header=\"0.2\" footer=\"0.2\"/>"
               "<pageSetup paperSize=\"11\" orientation=\"portrait\" fitToWidth=\"1\" fitToHeight=\"0\"/>"
               "</worksheet>")
        .arg(QLatin1String(kMainNs), QLatin1String(kRelNs))
        .arg(lastRow)
        .arg(rows, mergeXml)
        .toUtf8();
}

// A single wide column holding one wrapped, top-aligned cell (style 5) with the whole note text.
QByteArray noteSheetXml(const QString &text)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                          "<worksheet xmlns=\"%1\"><cols><col min=\"1\" max=\"1\" width=\"80\" customWidth=\"1\"/></cols>"
                          "<sheetData><row r=\"1\">%2</row></sheetData>"
                          "<pageSetup paperSize=\"9\" orientation=\"portrait\"/></worksheet>")
        .arg(QLatin1String(kMainNs), inlineCell(QStringLiteral("A1"), 5, text))
        .toUtf8();
}

// printArea is in absolute form without a sheet name; buildWorkbook adds the quoted sheet name in
// front.
struct SheetPart {
    QString name;
    QByteArray xml;
    QString printArea; // "$A$1:$C$20" or empty
};

// Sheet i (zero-based) becomes part sheet{i+1}.xml, with sheetId and rId both i+1. The styles
// relationship takes the next id, so it never collides. For two sheets that gives rId1, rId2 and
// styles rId3, while Print_Area entries use localSheetId 0 and 1. An empty result means the
// package failed to save; its error text is dropped.
QByteArray buildWorkbook(const std::vector<SheetPart> &sheets)
{
    xlsx::Package p;
    QString overrides, sheetList, rels, names;
    for (size_t i = 0; i < sheets.size(); ++i) {
        const int n = int(i) + 1;
        p.setPart(QStringLiteral("xl/worksheets/sheet%1.xml").arg(n), sheets[i].xml);
        overrides += QStringLiteral("<Override PartName=\"/xl/worksheets/sheet%1.xml\" ContentType=\"application/"
                                    "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>")
                         .arg(n);
        sheetList += QStringLiteral("<sheet name=\"%1\" sheetId=\"%2\" r:id=\"rId%2\"/>").arg(esc(sheets[i].name)).arg(n);
        rels += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                               "2006/relationships/worksheet\" Target=\"worksheets/sheet%1.xml\"/>")
                    .arg(n);
        if (!sheets[i].printArea.isEmpty())
            names += QStringLiteral("<definedName name=\"_xlnm.Print_Area\" localSheetId=\"%1\">'%2'!%3</definedName>")
                         .arg(i)
                         .arg(esc(sheets[i].name), sheets[i].printArea);
    }
    const int stylesId = int(sheets.size()) + 1;
    rels += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships/styles\" Target=\"styles.xml\"/>")
                .arg(stylesId);
    const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
    p.setPart(QStringLiteral("[Content_Types].xml"),
              (head + QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                     "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                                     "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                                     "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>") +
               overrides + QStringLiteral("</Types>"))
                  .toUtf8());
    p.setPart(QStringLiteral("_rels/.rels"),
              (head + QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                     "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                     "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"))
                  .toUtf8());
    // definedNames is placed between sheets and calcPr, as the workbook element order requires. It
    // is left out entirely when no sheet has a print area.
    p.setPart(QStringLiteral("xl/workbook.xml"),
              (head + QStringLiteral("<workbook xmlns=\"%1\" xmlns:r=\"%2\"><bookViews><workbookView/></bookViews><sheets>")
                          .arg(QLatin1String(kMainNs), QLatin1String(kRelNs)) +
               sheetList + QStringLiteral("</sheets>") +
               (names.isEmpty() ? QString() : QStringLiteral("<definedNames>") + names + QStringLiteral("</definedNames>")) +
               QStringLiteral("<calcPr calcId=\"191029\"/></workbook>"))
                  .toUtf8());
    p.setPart(QStringLiteral("xl/_rels/workbook.xml.rels"),
              (head + QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
               rels + QStringLiteral("</Relationships>"))
                  .toUtf8());
    p.setPart(QStringLiteral("xl/styles.xml"), stylesXml());
    QString error;
    return p.save(error);
}

// One sheet per SamplePaper, named after the paper. Row 1 holds a label and the paper name; row 2
// holds a label and the print-system media name. No print areas are set.
QByteArray paperWorkbook()
{
    std::vector<SheetPart> sheets;
    for (const SamplePaper &paper : SamplePapers()) {
        const QByteArray xml =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                           "<worksheet xmlns=\"%1\"><sheetData>"
                           "<row r=\"1\">%2%3</row><row r=\"2\">%4%5</row></sheetData>"
                           "<pageSetup paperSize=\"256\" orientation=\"portrait\"/></worksheet>")
                .arg(QLatin1String(kMainNs), inlineCell(QStringLiteral("A1"), 0, QStringLiteral("纸张")),
                     inlineCell(QStringLiteral("B1"), 0, paper.name),
                     inlineCell(QStringLiteral("A2"), 0, QStringLiteral("打印机纸张")),
                     inlineCell(QStringLiteral("B2"), 0, paper.media))
                .toUtf8();
        sheets.push_back({paper.name, xml, {}});
    }
    return buildWorkbook(sheets);
}

} // namespace

// The second value is the print-system media name, in the same form as PrintOptions::media.
// Several papers share the 140 mm size.
QList<SamplePaper> SamplePapers()
{
    // Continuous forms 241 mm wide, torn in halves or thirds.
    return {{QStringLiteral("二等分"), QStringLiteral("Custom.241x140mm")},
            {QStringLiteral("三等分"), QStringLiteral("Custom.241x93mm")},
            {QStringLiteral("销售过磅单"), QStringLiteral("Custom.241x140mm")},
            {QStringLiteral("采购过磅单"), QStringLiteral("Custom.241x140mm")},
            {QStringLiteral("调拨过磅单"), QStringLiteral("Custom.241x140mm")}};
}

// The order is the layout table's order, followed by the paper file.
QStringList SampleTemplateNames()
{
    QStringList names;
    for (const TicketLayout &t : layouts())
        names << QString::fromUtf16(t.fileName);
    names << kPaperFile;
    return names;
}

// File names must match exactly. An unknown name returns empty bytes, which InstallSampleTemplates
// skips.
QByteArray SampleTemplate(const QString &fileName)
{
    if (fileName == kPaperFile)
        return paperWorkbook();
    for (const TicketLayout &t : layouts()) {
        if (QString::fromUtf16(t.fileName) != fileName)
            continue;
        int lastRow = 0;
        const QByteArray ticket = ticketSheetXml(t, lastRow);
        // A second sheet for the site's staff; the ticket routines drop it.
        const QByteArray note = noteSheetXml(
            QStringLiteral("本模板由称重站生成，可按现场需要修改格式。程序只填写第一张工作表B列中与标签对应的单元格，"
                           "第1行为公司名称，第2行为单据标题。请勿移动这些单元格。"));
        // The ticket sheet's print area runs to lastRow, so a QR block is included. The note
        // sheet's print area is its single cell.
        return buildWorkbook({{QStringLiteral("sheet1"), ticket, QStringLiteral("$A$1:$C$%1").arg(lastRow)},
                              {QStringLiteral("说明"), note, QStringLiteral("$A$1")}});
    }
    return {};
}

// Returns only the names actually written. Files that already exist are skipped and never
// overwritten. If the directory cannot be created, the result is empty.
QStringList InstallSampleTemplates(const QString &dir)
{
    QStringList written;
    if (!QDir().mkpath(dir))
        return written;
    for (const QString &name : SampleTemplateNames()) {
        const QString path = dir + QLatin1Char('/') + name;
        if (QFile::exists(path))
            continue;
        const QByteArray bytes = SampleTemplate(name);
        QSaveFile f(path);
        // QSaveFile writes to a temporary file and replaces the target only on commit. A short
        // write or a failed commit therefore leaves no partial template, and that name is silently
        // left out of the result.
        if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            continue;
        written << name;
    }
    return written;
}

} // namespace st
