/*
 * Tests the xlsx layer end to end. Workbook opens bytes or a file, keepOnlySheet drops all but one
 * sheet, and Sheet edits cells, rows, columns, page setup and pictures. saveBytes or save then
 * writes a package again. Saved output is unpacked with QuaZip and parsed with ParseXml, so
 * results are checked in the raw parts rather than through Workbook itself. Package builds or
 * alters inputs part by part for the hand-made and bad-input cases. Cell address parsing and
 * installing the sample templates close the file.
 */
#include "tickets/SampleTemplates.h"
#include "tickets/XlsxPackage.h"
#include "tickets/XlsxWorkbook.h"
#include "tickets/XmlTree.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

using namespace st;
using namespace st::xlsx;

namespace {

// Reads a saved file back with QuaZip itself, not with the layer under test.
std::map<QString, QByteArray> unzip(const QByteArray &bytes)
{
    std::map<QString, QByteArray> parts;
    // QBuffer needs a non-const array, so the input is copied first.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    QuaZip zip(&buffer);
    EXPECT_TRUE(zip.open(QuaZip::mdUnzip));
    // Walks every entry in the archive. A repeated entry name would keep only the last content.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile f(&zip);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        parts[zip.getCurrentFileName()] = f.readAll();
    }
    return parts;
}

XmlNode parse(const QByteArray &xml)
{
    // A parse failure is recorded as a test failure, and the caller still gets whatever root
    // holds.
    XmlNode root;
    QString error;
    EXPECT_TRUE(ParseXml(xml, root, error)) << error.toStdString();
    return root;
}

const XmlNode *findCell(const XmlNode &sheet, const QString &ref)
{
    // Assumes a sheetData element exists. Returns the first c element whose r attribute matches
    // exactly, searching row by row.
    const XmlNode *data = sheet.child(QStringLiteral("sheetData"));
    for (const XmlNode &row : data->children)
        for (const XmlNode &c : row.children)
            if (c.is(QStringLiteral("c")) && c.attr(QStringLiteral("r")) == ref)
                return &c;
    return nullptr;
}

const QString kTicket = QStringLiteral("12出厂过磅单-WayCar.xlsx");

} // namespace

TEST(XlsxWorkbook, FilledTemplateKeepsOneSheetStylesAndRecalculates)
{
    Workbook book;
    ASSERT_TRUE(book.openBytes(SampleTemplate(kTicket))) << book.error().toStdString();
    // The sample template has two sheets; keeping index 0 drops the second.
    ASSERT_EQ(book.sheetNames(), (QStringList{QStringLiteral("sheet1"), QStringLiteral("说明")}));
    ASSERT_TRUE(book.keepOnlySheet(0));
    Sheet *s = book.sheet(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->cellText(QStringLiteral("A5")), QStringLiteral("车牌号"));
    // Characters special in XML must survive, so the saved text has to be escaped and is read back
    // through the parser.
    s->setCellText(QStringLiteral("B5"), QStringLiteral("粤A12345 <&>"));
    s->setCellNumber(QStringLiteral("C8"), 35.2);
    s->setCellText(QStringLiteral("E40"), QStringLiteral("new cell"));
    s->hideRow(14);

    const auto parts = unzip(book.saveBytes());
    EXPECT_FALSE(parts.count(QStringLiteral("xl/worksheets/sheet2.xml")));
    // No saved part may still refer to the dropped sheet, relationships and content types
    // included.
    for (const auto &[name, data] : parts)
        EXPECT_FALSE(data.contains("sheet2.xml")) << name.toStdString();

    const XmlNode wb = parse(parts.at(QStringLiteral("xl/workbook.xml")));
    const XmlNode *sheets = wb.child(QStringLiteral("sheets"));
    ASSERT_EQ(sheets->children.size(), 1u);
    EXPECT_EQ(sheets->children[0].attr(QStringLiteral("name")), QStringLiteral("sheet1"));
    const XmlNode *names = wb.child(QStringLiteral("definedNames"));
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->children.size(), 1u) << "the dropped sheet's print area must go";
    // The one remaining defined name belongs to the kept sheet, now index 0.
    EXPECT_EQ(names->children[0].attr(QStringLiteral("localSheetId")), QStringLiteral("0"));
    // fullCalcOnLoad makes the spreadsheet program recompute formulas on opening, so formulas
    // reading filled cells show current values.
    EXPECT_EQ(wb.child(QStringLiteral("calcPr"))->attr(QStringLiteral("fullCalcOnLoad")), QStringLiteral("1"));

    const XmlNode sheet = parse(parts.at(QStringLiteral("xl/worksheets/sheet1.xml")));
    const XmlNode *b5 = findCell(sheet, QStringLiteral("B5"));
    ASSERT_NE(b5, nullptr);
    EXPECT_EQ(b5->attr(QStringLiteral("s")), QStringLiteral("4")) << "the template's style stays";
    // Text is stored as an inline string. The number in C8 below carries no type attribute and
    // keeps its plain value.
    EXPECT_EQ(b5->attr(QStringLiteral("t")), QStringLiteral("inlineStr"));
    EXPECT_EQ(b5->innerText(), QStringLiteral("粤A12345 <&>"));
    const XmlNode *c8 = findCell(sheet, QStringLiteral("C8"));
    EXPECT_EQ(c8->attr(QStringLiteral("t")), QString());
    EXPECT_EQ(c8->innerText(), QStringLiteral("35.2"));
    EXPECT_NE(findCell(sheet, QStringLiteral("E40")), nullptr);

    // Rows stay in order after inserting row 40 and the hidden row has no height.
    int last = 0;
    // r values must strictly rise, so the inserted row 40 lands in sorted place. Row 14 is hidden
    // by a zero height together with the hidden flag.
    for (const XmlNode &row : sheet.child(QStringLiteral("sheetData"))->children) {
        const int r = row.attr(QStringLiteral("r")).toInt();
        EXPECT_GT(r, last);
        last = r;
        if (r == 14) {
            EXPECT_EQ(row.attr(QStringLiteral("ht")), QStringLiteral("0"));
            EXPECT_EQ(row.attr(QStringLiteral("hidden")), QStringLiteral("1"));
        }
    }

    const QByteArray types = parts.at(QStringLiteral("[Content_Types].xml"));
    EXPECT_FALSE(types.contains("sheet2")) << types.toStdString();
}

TEST(XlsxWorkbook, DroppingSheetsRemovesEverythingThatPointsAtThem)
{
    // A workbook whose second sheet is kept: names of the others, a global
    // name into a dropped sheet, the calculation chain and a drawing only the
    // dropped sheet uses must all go.
    Package p;
    // A minimal package in which the workbook and sheets use an x: prefix for the spreadsheet
    // namespace, so prefixed element names are covered.
    p.setPart(QStringLiteral("[Content_Types].xml"),
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Override PartName=\"/xl/workbook.xml\" ContentType=\"wb\"/>"
              "<Override PartName=\"/xl/worksheets/a.xml\" ContentType=\"ws\"/>"
              "<Override PartName=\"/xl/worksheets/b.xml\" ContentType=\"ws\"/>"
              "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"cc\"/>"
              "<Override PartName=\"/xl/drawings/d1.xml\" ContentType=\"dr\"/></Types>");
    p.setPart(QStringLiteral("_rels/.rels"),
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"/xl/workbook.xml\"/>"
              "<Relationship Id=\"r2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" Target=\"docProps/app.xml\"/></Relationships>");
    // The document properties name both sheets.
    p.setPart(QStringLiteral("docProps/app.xml"),
              "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
              "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
              "<Application>Calc</Application><HeadingPairs><vt:vector size=\"2\" baseType=\"variant\">"
              "<vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant><vt:i4>2</vt:i4></vt:variant>"
              "</vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"2\" baseType=\"lpstr\">"
              "<vt:lpstr>Data A</vt:lpstr><vt:lpstr>Ticket</vt:lpstr></vt:vector></TitlesOfParts></Properties>");
    p.setPart(QStringLiteral("xl/workbook.xml"),
              "<x:workbook xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
              "xmlns:rel=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
              "<x:bookViews><x:workbookView activeTab=\"1\"/></x:bookViews>"
              "<x:sheets><x:sheet name=\"Data A\" sheetId=\"1\" rel:id=\"s1\"/><x:sheet name=\"Ticket\" sheetId=\"2\" rel:id=\"s2\"/></x:sheets>"
              "<x:definedNames>"
              "<x:definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">'Data A'!$A$1:$B$2</x:definedName>"
              "<x:definedName name=\"_xlnm.Print_Titles\" localSheetId=\"1\">Ticket!$1:$2</x:definedName>"
              "<x:definedName name=\"Prices\">'Data A'!$A$1:$A$9</x:definedName>"
              "<x:definedName name=\"Rate\">Ticket!$C$1</x:definedName>"
              "</x:definedNames></x:workbook>");
    p.setPart(QStringLiteral("xl/_rels/workbook.xml.rels"),
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"s1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/a.xml\"/>"
              "<Relationship Id=\"s2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/b.xml\"/>"
              "<Relationship Id=\"c\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain\" Target=\"calcChain.xml\"/>"
              "</Relationships>");
    // Only sheet a uses drawing d1, through its own relationship d.
    p.setPart(QStringLiteral("xl/worksheets/a.xml"),
              "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData/><x:drawing xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:id=\"d\"/></x:worksheet>");
    p.setPart(QStringLiteral("xl/worksheets/_rels/a.xml.rels"),
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"d\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing\" Target=\"../drawings/d1.xml\"/></Relationships>");
    p.setPart(QStringLiteral("xl/drawings/d1.xml"), "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"/>");
    // The rows and cells here carry no r attribute.
    p.setPart(QStringLiteral("xl/worksheets/b.xml"),
              "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>"
              "<x:row><x:c t=\"inlineStr\"><x:is><x:t>first</x:t></x:is></x:c><x:c><x:f>A1</x:f><x:v>1</x:v></x:c></x:row>"
              "</x:sheetData></x:worksheet>");
    p.setPart(QStringLiteral("xl/calcChain.xml"), "<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>");
    QString error;
    const QByteArray bytes = p.save(error);
    ASSERT_FALSE(bytes.isEmpty()) << error.toStdString();

    Workbook book;
    ASSERT_TRUE(book.openBytes(bytes)) << book.error().toStdString();
    // Sheet lookup ignores case: "ticket" finds "Ticket" at index 1.
    ASSERT_EQ(book.sheetIndex(QStringLiteral("ticket")), 1);
    ASSERT_TRUE(book.keepOnlySheet(1));
    // Rows and cells without numbers are read by position.
    EXPECT_EQ(book.sheet(0)->cellText(QStringLiteral("A1")), QStringLiteral("first"));
    EXPECT_EQ(book.sheet(0)->cellFormula(QStringLiteral("B1")), QStringLiteral("A1"));
    book.sheet(0)->setCellText(QStringLiteral("B1"), QStringLiteral("typed"));
    EXPECT_TRUE(book.sheet(0)->cellFormula(QStringLiteral("B1")).isEmpty()) << "a written cell loses its formula";

    const auto parts = unzip(book.saveBytes());
    // The dropped sheet, its relationships, its drawing and the calculation chain all leave the
    // package.
    for (const char *gone : {"xl/worksheets/a.xml", "xl/worksheets/_rels/a.xml.rels", "xl/drawings/d1.xml", "xl/calcChain.xml"})
        EXPECT_FALSE(parts.count(QString::fromLatin1(gone))) << gone;
    const QByteArray types = parts.at(QStringLiteral("[Content_Types].xml"));
    EXPECT_FALSE(types.contains("a.xml") || types.contains("calcChain") || types.contains("d1.xml")) << types.toStdString();
    EXPECT_TRUE(types.contains("/xl/worksheets/b.xml"));
    const QByteArray rels = parts.at(QStringLiteral("xl/_rels/workbook.xml.rels"));
    EXPECT_FALSE(rels.contains("calcChain") || rels.contains("a.xml"));

    const XmlNode wb = parse(parts.at(QStringLiteral("xl/workbook.xml")));
    QStringList kept;
    for (const XmlNode &n : wb.child(QStringLiteral("definedNames"))->children)
        kept << n.attr(QStringLiteral("name")) + QLatin1Char('@') + n.attr(QStringLiteral("localSheetId"));
    // Print_Area of the dropped sheet 0 is gone, and so is Prices, a global name pointing into
    // that sheet. Print_Titles of the kept sheet moves from localSheetId 1 to 0, and Rate keeps
    // having no localSheetId.
    EXPECT_EQ(kept, (QStringList{QStringLiteral("_xlnm.Print_Titles@0"), QStringLiteral("Rate@")}));
    // activeTab pointed at index 1, which no longer exists after only one sheet is kept.
    EXPECT_FALSE(wb.child(QStringLiteral("bookViews"))->children[0].hasAttr(QStringLiteral("activeTab")));
    // This workbook had no calcPr, so one is added with the part's own prefix.
    EXPECT_EQ(wb.child(QStringLiteral("calcPr"))->name, QStringLiteral("x:calcPr")) << "the part's prefix is kept";
    const QByteArray app = parts.at(QStringLiteral("docProps/app.xml"));
    EXPECT_FALSE(app.contains("Data A")) << "no dropped sheet is named any more: " << app.toStdString();
    EXPECT_TRUE(app.contains("<Application>Calc</Application>"));
}

TEST(XlsxWorkbook, ColumnsFontsPageSetupAndPicture)
{
    Workbook book;
    ASSERT_TRUE(book.openBytes(SampleTemplate(kTicket)));
    ASSERT_TRUE(book.keepOnlySheet(0));
    Sheet &s = *book.sheet(0);
    // Column 5 is new; 2 sits inside the template's own columns.
    s.setColumnWidth(5, 10);
    s.setColumnWidth(2, 0);
    // Widths come back as set, while columns 1 and 3 keep the template's 14 and 12.
    EXPECT_EQ(s.columnWidth(5), 10.0);
    EXPECT_EQ(s.columnWidth(2), 0.0);
    EXPECT_EQ(s.columnWidth(1), 14.0);
    EXPECT_EQ(s.columnWidth(3), 12.0);
    EXPECT_EQ(s.cellFontSize(QStringLiteral("B10")), 10.5);
    // Setting a size on B10 gives that cell its own style. B9, which shared the old style, stays
    // at 10.5.
    s.setCellFontSize(QStringLiteral("B10"), 9);
    EXPECT_EQ(s.cellFontSize(QStringLiteral("B10")), 9.0);
    EXPECT_EQ(s.cellFontSize(QStringLiteral("B9")), 10.5) << "other cells keep the shared style";
    s.setPaperSize(9);
    s.setOrientation(Orientation::Landscape);
    s.setFitToPages(1, 0);
    // Margins are given in points and saved in inches with four decimals: a top of 15 / 72 =
    // 0.2083, a left of 2 / 72 = 0.0278.
    s.setMargins({15, 15, 2, 2, 6, 6});
    // Rows 1 to 10 are saved as a _xlnm.Print_Titles name, with the sheet name in quotes.
    s.setPrintTitleRows(10);
    QByteArray png = SampleTemplate(kTicket).left(64); // any bytes: the layer does not decode pictures
    // The picture is anchored to A16:C21 and sized 100 by 100 points.
    ASSERT_TRUE(s.addPicture(png, CellRange::parse(QStringLiteral("A16:C21")), {5, 5}, {100, 100}));

    const auto parts = unzip(book.saveBytes());
    const XmlNode sheet = parse(parts.at(QStringLiteral("xl/worksheets/sheet1.xml")));
    QStringList order;
    // Collects the order of the worksheet's child elements. Spreadsheet programs expect these
    // children in schema order.
    for (const XmlNode &c : sheet.children)
        if (c.isElement())
            order << c.localName();
    EXPECT_LT(order.indexOf(QStringLiteral("pageSetup")), order.indexOf(QStringLiteral("drawing")));
    EXPECT_LT(order.indexOf(QStringLiteral("mergeCells")), order.indexOf(QStringLiteral("pageMargins")));
    const XmlNode *page = sheet.child(QStringLiteral("pageSetup"));
    EXPECT_EQ(page->attr(QStringLiteral("paperSize")), QStringLiteral("9"));
    EXPECT_EQ(page->attr(QStringLiteral("orientation")), QStringLiteral("landscape"));
    EXPECT_EQ(page->attr(QStringLiteral("fitToWidth")), QStringLiteral("1"));
    EXPECT_EQ(page->attr(QStringLiteral("fitToHeight")), QStringLiteral("0"));
    const XmlNode *margins = sheet.child(QStringLiteral("pageMargins"));
    EXPECT_EQ(margins->attr(QStringLiteral("top")), QStringLiteral("0.2083")); // 15 pt in inches
    EXPECT_EQ(margins->attr(QStringLiteral("left")), QStringLiteral("0.0278"));

    const XmlNode *cols = sheet.child(QStringLiteral("cols"));
    QStringList spans;
    for (const XmlNode &c : cols->children)
        spans << c.attr(QStringLiteral("min")) + QLatin1Char('-') + c.attr(QStringLiteral("max"));
    // There is one col element per column, and no element appears for column 4 between 3 and 5.
    EXPECT_EQ(spans, (QStringList{QStringLiteral("1-1"), QStringLiteral("2-2"), QStringLiteral("3-3"), QStringLiteral("5-5")}));

    const QByteArray drawing = parts.at(QStringLiteral("xl/drawings/drawing1.xml"));
    // The anchor is zero-based, so A16 becomes column 0, row 15. At 12700 EMU per point, 100 pt
    // gives 1270000.
    EXPECT_TRUE(drawing.contains("<xdr:col>0</xdr:col>") && drawing.contains("<xdr:row>15</xdr:row>")) << drawing.toStdString();
    EXPECT_TRUE(drawing.contains("cx=\"1270000\"")) << "100 pt in EMU";
    // The picture bytes are stored unchanged as the first media part, with relationships chaining
    // sheet to drawing to image.
    EXPECT_EQ(parts.at(QStringLiteral("xl/media/image1.png")), png);
    EXPECT_TRUE(parts.at(QStringLiteral("xl/drawings/_rels/drawing1.xml.rels")).contains("../media/image1.png"));
    EXPECT_TRUE(parts.at(QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels")).contains("../drawings/drawing1.xml"));
    const QByteArray types = parts.at(QStringLiteral("[Content_Types].xml"));
    EXPECT_TRUE(types.contains("Extension=\"png\"") && types.contains("/xl/drawings/drawing1.xml"));
    const QByteArray wb = parts.at(QStringLiteral("xl/workbook.xml"));
    EXPECT_TRUE(wb.contains("_xlnm.Print_Titles") && wb.contains("'sheet1'!$1:$10")) << wb.toStdString();
}

TEST(XlsxWorkbook, RangeGeometryFollowsWidthsAndHeights)
{
    Workbook book;
    ASSERT_TRUE(book.openBytes(SampleTemplate(QStringLiteral("11进厂过磅单.xlsx"))));
    Sheet &s = *book.sheet(0);
    // Sample: columns 14/24/12 characters, QR rows 18 pt each.
    const QSizeF size = s.rangeSizePoints(CellRange::parse(QStringLiteral("A16:C21")));
    // Six rows of 18 points make 108.
    EXPECT_NEAR(size.height(), 6 * 18.0, 0.01);
    // The 14, 24 and 12 character columns are 98, 168 and 84 pixels. At 0.75 points per pixel that
    // is 262.5 points.
    EXPECT_NEAR(size.width(), (98 + 168 + 84) * 0.75, 0.01);
    s.hideRow(16);
    // A hidden row adds no height, so five visible rows give 90.
    EXPECT_NEAR(s.rangeSizePoints(CellRange::parse(QStringLiteral("A16:C21"))).height(), 5 * 18.0, 0.01);
}

TEST(XlsxWorkbook, SavesToANewFileAtomically)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xlsx"));
    Workbook book;
    ASSERT_TRUE(book.openBytes(SampleTemplate(kTicket)));
    book.sheet(0)->setCellText(QStringLiteral("B3"), QStringLiteral("JL001"));
    // After save, the listing below shows nothing but the target file in the folder.
    ASSERT_TRUE(book.save(path)) << book.error().toStdString();
    Workbook again;
    ASSERT_TRUE(again.open(path)) << again.error().toStdString();
    EXPECT_EQ(again.sheet(0)->cellText(QStringLiteral("B3")), QStringLiteral("JL001"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.xlsx")}) << "no temporary left";
    // A missing folder is not created: the save fails and sets an error.
    EXPECT_FALSE(book.save(dir.filePath(QStringLiteral("no/such/folder/out.xlsx"))));
    EXPECT_FALSE(book.error().isEmpty());
}

namespace {

// One bad-input case. name becomes the test name, bytes builds the input when the test runs, and
// errorPart must appear in the error.
struct BadInput {
    const char *name;
    std::function<QByteArray()> bytes;
    const char *errorPart;
};

// Returns the sample template zipped again with one part replaced, or removed when remove is true.
QByteArray withPart(const QString &name, const QByteArray &data, bool remove = false)
{
    Package p;
    QString error;
    EXPECT_TRUE(p.load(SampleTemplate(kTicket), error));
    if (remove)
        p.removePart(name);
    else
        p.setPart(name, data);
    return p.save(error);
}

} // namespace

class XlsxBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(XlsxBadInput, GivesAClearErrorAndNoCrash)
{
    Workbook book;
    // Each input must be refused, with an error containing the case's expected fragment.
    EXPECT_FALSE(book.openBytes(GetParam().bytes()));
    EXPECT_TRUE(book.error().contains(QString::fromUtf8(GetParam().errorPart))) << book.error().toStdString();
}

// Each missing part or broken XML names the part in the error, and a truncated zip is reported as
// damaged. A DTD is refused even though its entities would expand to only 4 × 10 = 40 characters.
// An empty sheet list and a negative row number have messages of their own. The naming lambda
// gives each case a readable test name, which gtest requires to hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, XlsxBadInput,
    ::testing::Values(
        BadInput{"empty", [] { return QByteArray(); }, "不是.xlsx"},
        BadInput{"text", [] { return QByteArray("hello, not a workbook"); }, "不是.xlsx"},
        BadInput{"legacy_xls", [] { return QByteArray::fromHex("D0CF11E0A1B11AE1") + " rest of an OLE2 file"; }, ".xls"},
        BadInput{"truncated_zip", [] { return SampleTemplate(kTicket).left(300); }, "损坏"},
        BadInput{"no_content_types", [] { return withPart(QStringLiteral("[Content_Types].xml"), {}, true); }, "[Content_Types].xml"},
        BadInput{"no_root_rels", [] { return withPart(QStringLiteral("_rels/.rels"), {}, true); }, "_rels/.rels"},
        BadInput{"no_workbook", [] { return withPart(QStringLiteral("xl/workbook.xml"), {}, true); }, "xl/workbook.xml"},
        BadInput{"no_workbook_rels", [] { return withPart(QStringLiteral("xl/_rels/workbook.xml.rels"), {}, true); }, "workbook.xml.rels"},
        BadInput{"no_sheet_part", [] { return withPart(QStringLiteral("xl/worksheets/sheet1.xml"), {}, true); }, "sheet1.xml"},
        BadInput{"bad_sheet_xml", [] { return withPart(QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet><sheetData></worksheet>"); }, "sheet1.xml"},
        BadInput{"dtd_entities",
                 [] {
                     return withPart(QStringLiteral("xl/workbook.xml"),
                                     "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><workbook>&b;</workbook>");
                 },
                 "DTD"},
        BadInput{"no_sheets",
                 [] {
                     return withPart(QStringLiteral("xl/workbook.xml"),
                                     "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets/></workbook>");
                 },
                 "没有工作表"},
        BadInput{"bad_row_number",
                 [] {
                     return withPart(QStringLiteral("xl/worksheets/sheet1.xml"),
                                     "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"-4\"/></sheetData></worksheet>");
                 },
                 "行号"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(XlsxWorkbook, CellAddresses)
{
    struct Case {
        const char *text;
        int col, row;
    };
    // Column letters count in base 26 from 1, so AA is 27 and XFD, 16384, is the last accepted.
    // XFE, row 0, a leading digit and empty text all give 0,0. Lowercase letters and $ signs are
    // accepted.
    for (const Case &c : {Case{"B3", 2, 3}, Case{"$AA$10", 27, 10}, Case{"xfd1", 16384, 1}, Case{"XFE1", 0, 0},
                          Case{"A0", 0, 0}, Case{"3B", 0, 0}, Case{"", 0, 0}}) {
        const CellRef r = CellRef::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(r.col, c.col) << c.text;
        EXPECT_EQ(r.row, c.row) << c.text;
        if (r.valid()) {
            // text() drops the $ signs. Case is ignored in the comparison because the input may be
            // lowercase.
            EXPECT_EQ(r.text().compare(QString::fromLatin1(c.text).remove(QLatin1Char('$')), Qt::CaseInsensitive), 0);
        }
    }
    // Corners given in reverse order make the range invalid rather than being swapped.
    EXPECT_FALSE(CellRange::parse(QStringLiteral("C3:A1")).valid());
    EXPECT_TRUE(CellRange::parse(QStringLiteral("A16:C21")).valid());
}

TEST(SampleTemplates, InstallWritesMissingOnesAndNeverOverwrites)
{
    QTemporaryDir dir;
    const QString site = dir.filePath(QStringLiteral("Excel/12出厂过磅单.xlsx"));
    QDir().mkpath(dir.filePath(QStringLiteral("Excel")));
    QFile f(site);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("site's own");
    f.close();
    // The file already on site is skipped, so one fewer name is written than there are samples.
    const QStringList written = InstallSampleTemplates(dir.filePath(QStringLiteral("Excel")));
    EXPECT_EQ(written.size(), SampleTemplateNames().size() - 1);
    EXPECT_FALSE(written.contains(QStringLiteral("12出厂过磅单.xlsx")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("site's own"));
    // A second run finds every file present and writes none.
    EXPECT_TRUE(InstallSampleTemplates(dir.filePath(QStringLiteral("Excel"))).isEmpty());
    for (const QString &name : SampleTemplateNames()) {
        Workbook book;
        // The site's own file holds plain text, so it is not opened as a workbook.
        if (name != QStringLiteral("12出厂过磅单.xlsx")) {
            EXPECT_TRUE(book.open(dir.filePath(QStringLiteral("Excel/") + name))) << name.toStdString();
        }
    }
}
