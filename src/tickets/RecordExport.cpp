/*
 * Writes a list grid into a new single-sheet .xlsx file and can open it afterwards. skeleton
 * builds the whole package in memory: content types, relationships, the workbook, the shared style
 * sheet, and an empty worksheet whose column entries carry the widths and style 1.
 * WriteGridWorkbook then reopens those bytes with xlsx::Workbook, fills every cell through the
 * sheet API and saves to the target path. Column widths must be known before the skeleton is
 * built, because the cols element is fixed once the bytes exist. ExportGridToExcel chooses the
 * folder and a file name from the caption and the time, calls WriteGridWorkbook, and passes the
 * result to the opener.
 */
#include "tickets/RecordExport.h"

#include "core/Clock.h"
#include "core/HomePaths.h"
#include "tickets/XlsxPackage.h"
#include "tickets/XlsxWorkbook.h"

#include <QDir>

#include <algorithm>

namespace st {

namespace {

// kMainNs and kRelNs are the namespaces of the workbook and worksheet roots. Every XML part built
// here starts with kHead.
const char *kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char *kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const QString kHead = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");

// Style 1: text format ("@") in a thin box; the columns hand it to every new cell.
QByteArray stylesXml()
{
    // cellXfs index 0 is the default and index 1 points at border 1, the thin box. Each count
    // attribute must equal the number of its children. skeleton's column entries refer to
    // style="1", so reordering cellXfs changes how every exported cell looks.
    return (kHead +
            QStringLiteral(
                "<styleSheet xmlns=\"%1\">"
                "<fonts count=\"1\"><font><sz val=\"10.5\"/><name val=\"宋体\"/><charset val=\"134\"/></font></fonts>"
                "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
                "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
                "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>"
                "<border><left style=\"thin\"/><right style=\"thin\"/><top style=\"thin\"/><bottom style=\"thin\"/>"
                "<diagonal/></border></borders>"
                "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyNumberFormat=\"1\" "
                "applyBorder=\"1\"/></cellXfs>"
                "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
                "</styleSheet>")
                .arg(QLatin1String(kMainNs)))
        .toUtf8();
}

// Characters as a spreadsheet measures them: wide (CJK) ones count twice.
int textWidth(const QString &text)
{
    // Each UTF-16 unit at or above U+2E80 counts two. For example, "ABC" is 3 and "车牌号" is 6. A
    // character outside the BMP is stored as two surrogate units and so counts four.
    int w = 0;
    for (const QChar c : text)
        w += c.unicode() >= 0x2E80 ? 2 : 1;
    return w;
}

// Gives the sheet name and the first part of the export file name. For example, " 过磅/记录 " becomes
// "过磅_记录". The 31 limit counts UTF-16 units, and a caption that is blank after trimming falls back
// to "Sheet1".
QString sheetName(const QString &caption)
{
    QString n = caption.trimmed();
    for (QChar &c : n)
        if (QStringLiteral("[]:*?/\\'").contains(c))
            c = QLatin1Char('_');
    n = n.left(31);
    return n.isEmpty() ? QStringLiteral("Sheet1") : n;
}

// The caller treats an empty return as failure; the package's own error text is dropped here, so
// the reported reason comes from xlsx::Workbook only.
QByteArray skeleton(const QString &name, const QList<int> &widths)
{
    xlsx::Package p;
    QString cols;
    // One col element per one-based column. For example, widths {4, 12} give min/max 1 with width
    // 4 and min/max 2 with width 12. style="1" makes new cells in these columns inherit the text
    // format and the box.
    for (int c = 0; c < widths.size(); ++c)
        cols += QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"%2\" style=\"1\" customWidth=\"1\"/>")
                    .arg(c + 1)
                    .arg(widths[c]);
    // Each part set below except the .rels files needs an Override or Default entry here. A new
    // part added without one may be rejected by spreadsheet programs.
    p.setPart(QStringLiteral("[Content_Types].xml"),
              (kHead + QStringLiteral(
                           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                           "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                           "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                           "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                           "</Types>"))
                  .toUtf8());
    p.setPart(QStringLiteral("_rels/.rels"),
              (kHead + QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                                      "2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"))
                  .toUtf8());
    // The sheet name is escaped because it sits in an attribute. rId1 here is resolved through
    // xl/_rels/workbook.xml.rels, which is a different scope from the rId1 in _rels/.rels.
    p.setPart(QStringLiteral("xl/workbook.xml"),
              (kHead + QStringLiteral("<workbook xmlns=\"%1\" xmlns:r=\"%2\"><bookViews><workbookView/></bookViews>"
                                      "<sheets><sheet name=\"%3\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                                      "<calcPr calcId=\"191029\"/></workbook>")
                           .arg(QLatin1String(kMainNs), QLatin1String(kRelNs), name.toHtmlEscaped()))
                  .toUtf8());
    p.setPart(QStringLiteral("xl/_rels/workbook.xml.rels"),
              (kHead + QStringLiteral(
                           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                           "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships/styles\" Target=\"styles.xml\"/></Relationships>"))
                  .toUtf8());
    p.setPart(QStringLiteral("xl/styles.xml"), stylesXml());
    // cols must come before sheetData in the worksheet's element order. When the grid has no
    // columns, the whole cols element is left out, because a cols element needs at least one col.
    p.setPart(QStringLiteral("xl/worksheets/sheet1.xml"),
              (kHead + QStringLiteral("<worksheet xmlns=\"%1\" xmlns:r=\"%2\">"
                                      "<sheetViews><sheetView workbookViewId=\"0\" tabSelected=\"1\"/></sheetViews>"
                                      "<sheetFormatPr defaultRowHeight=\"15\"/>%3<sheetData/>"
                                      "<pageMargins left=\"0.4\" right=\"0.4\" top=\"0.4\" bottom=\"0.4\" "
                                      "header=\"0.2\" footer=\"0.2\"/></worksheet>")
                           .arg(QLatin1String(kMainNs), QLatin1String(kRelNs),
                                cols.isEmpty() ? QString() : QStringLiteral("<cols>") + cols + QStringLiteral("</cols>")))
                  .toUtf8());
    QString error;
    return p.save(error);
}

} // namespace

// Ragged rows are allowed: the column count is the longest row, and shorter rows just leave their
// trailing cells unwritten.
bool WriteGridWorkbook(const QString &path, const QString &caption, const QList<QStringList> &rows, QString &error)
{
    int columns = 0;
    for (const QStringList &r : rows)
        columns = std::max(columns, int(r.size()));
    // Widths start at 4 and grow to the widest text plus 2, capped at 60. For example, a column
    // holding "净重" (width 4) and "12345" (width 5) ends at max(4, 6, 7) = 7.
    QList<int> widths(columns, 4);
    for (const QStringList &r : rows)
        for (int c = 0; c < r.size(); ++c)
            widths[c] = std::max(widths[c], std::min(60, textWidth(r[c]) + 2));
    const QByteArray bytes = skeleton(sheetName(caption), widths);
    xlsx::Workbook book;
    // An empty skeleton and a failed reopen are reported the same way, with book.error() appended
    // to the message.
    if (bytes.isEmpty() || !book.openBytes(bytes)) {
        error = QStringLiteral("导出失败：") + book.error();
        return false;
    }
    // The skeleton declares exactly one worksheet, so index 0 is the only sheet there is.
    xlsx::Sheet *sheet = book.sheet(0);
    if (!sheet) {
        error = QStringLiteral("导出失败：") + book.error();
        return false;
    }
    // CellRef is built column first, then row, both one-based; grid cell [0][0] becomes CellRef{1,
    // 1}. Empty texts are passed on as well.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            sheet->setCellText(xlsx::CellRef{c + 1, r + 1}.text(), rows[r][c]);
    // Nothing is written to path before this call, so a failure here leaves no partial export from
    // this function.
    if (!book.save(path)) {
        error = QStringLiteral("导出失败：不能写入 ") + path + QStringLiteral(" ") + book.error();
        return false;
    }
    return true;
}

bool ExportGridToExcel(const QString &caption, const QList<QStringList> &rows, QString &error, const FileOpener &open,
                       const QString &folder, QString *writtenPath)
{
    // The directory is created with every missing parent. mkpath also succeeds when the directory
    // already exists.
    const QString dir = folder.isEmpty() ? home().log() + QStringLiteral("/Export") : folder;
    if (!QDir().mkpath(dir)) {
        error = QStringLiteral("导出失败：不能建立目录 ") + dir;
        return false;
    }
    // The caption is ours, but a file name takes no path characters anyway.
    const QString name = sheetName(caption) + QStringLiteral("_") +
                         clock().now().toString(QStringLiteral("yyyyMMddHHmmsszzz")) + QStringLiteral(".xlsx");
    // The file name is the sanitised caption, an underscore and a 17-digit stamp down to
    // milliseconds. Two exports of the same caption within one second still get different names.
    const QString path = dir + QLatin1Char('/') + name;
    if (!WriteGridWorkbook(path, caption, rows, error))
        return false;
    // The path is stored before the opener runs, so a caller still learns where the file is when
    // opening fails and false is returned.
    if (writtenPath)
        *writtenPath = path;
    // An empty opener skips opening. When the opener fails, the workbook already exists on disk,
    // and the error says it was exported but no spreadsheet program could open it.
    if (open && !open(path)) {
        error = QStringLiteral("已导出 ") + path + QStringLiteral("，但没有能打开它的表格程序");
        return false;
    }
    return true;
}

} // namespace st
