/*
 * Edits an .xlsx ticket template in memory and writes it back. Workbook::openBytes unpacks the
 * Package, reads the content types, and follows the package and workbook relationships to the
 * workbook part, its shared strings and each worksheet, giving every worksheet a Sheet that holds
 * its parsed XML. Sheet methods change cells, rows, columns, page setup, fonts and pictures
 * directly in that tree and mark it dirty, placing any missing element where kSheetOrder puts it.
 * Relationship, drawing and style trees are loaded lazily into the Workbook's maps and shared by
 * all sheets. flush writes the workbook, the dirty sheets and those trees back into the package
 * and drops parts that no relationship reaches; save then writes the zip to a temporary file that
 * is renamed over the target.
 */
#include "tickets/XlsxWorkbook.h"

#include "core/DecimalFormat.h"

#include <QFile>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QSet>

#include <cmath>
#include <cstdio>
#include <deque>

namespace st::xlsx {

namespace {

const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kPkgRelNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString kXdrNs = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing");
const QString kANs = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
// Relationship types are matched either against these full names or by their last path segment.
const QString kRelWorksheet = kRelNs + QStringLiteral("/worksheet");
const QString kRelDrawing = kRelNs + QStringLiteral("/drawing");
const QString kRelImage = kRelNs + QStringLiteral("/image");
const QString kContentTypes = QStringLiteral("[Content_Types].xml");
// One point is 12700 EMU, the unit DrawingML uses for anchor offsets and extents.
constexpr double kEmuPerPoint = 12700.0;

// The order of a worksheet's children; a new child goes where the schema wants it.
const QStringList kSheetOrder = {
    QStringLiteral("sheetPr"), QStringLiteral("dimension"), QStringLiteral("sheetViews"),
    QStringLiteral("sheetFormatPr"), QStringLiteral("cols"), QStringLiteral("sheetData"),
    QStringLiteral("sheetCalcPr"), QStringLiteral("sheetProtection"), QStringLiteral("protectedRanges"),
    QStringLiteral("scenarios"), QStringLiteral("autoFilter"), QStringLiteral("sortState"),
    QStringLiteral("dataConsolidate"), QStringLiteral("customSheetViews"), QStringLiteral("mergeCells"),
    QStringLiteral("phoneticPr"), QStringLiteral("conditionalFormatting"), QStringLiteral("dataValidations"),
    QStringLiteral("hyperlinks"), QStringLiteral("printOptions"), QStringLiteral("pageMargins"),
    QStringLiteral("pageSetup"), QStringLiteral("headerFooter"), QStringLiteral("rowBreaks"),
    QStringLiteral("colBreaks"), QStringLiteral("customProperties"), QStringLiteral("cellWatches"),
    QStringLiteral("ignoredErrors"), QStringLiteral("smartTags"), QStringLiteral("drawing"),
    QStringLiteral("legacyDrawing"), QStringLiteral("legacyDrawingHF"), QStringLiteral("picture"),
    QStringLiteral("oleObjects"), QStringLiteral("controls"), QStringLiteral("webPublishItems"),
    QStringLiteral("tableParts"), QStringLiteral("extLst")};

QString num(double v)
{
    return PlainNumberText(v);
}

// A missing or non-integer attribute gives the fallback, so a row without r reads as 0 when the
// fallback is 0.
int intAttr(const XmlNode &n, const QString &name, int fallback)
{
    bool ok = false;
    const int v = n.attr(name).toInt(&ok);
    return ok ? v : fallback;
}

// An absent, unparsable, infinite or NaN attribute gives nullopt, so callers never receive a
// non-finite size.
std::optional<double> doubleAttr(const XmlNode &n, const QString &name)
{
    if (!n.hasAttr(name))
        return std::nullopt;
    bool ok = false;
    const double v = n.attr(name).toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

bool truthy(const QString &v)
{
    // OOXML booleans may be written as "1" or "true"; "0", "false" and a missing attribute all
    // read as false.
    return v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The relationship id attribute of an element ("r:id" under any prefix).
QString relIdAttr(const XmlNode &n)
{
    // Any prefix is accepted because the relationships prefix varies between files, and xmlns
    // declarations ending in ":id" are excluded. The first match wins.
    for (const auto &[k, v] : n.attrs)
        if (k.endsWith(QLatin1String(":id")) && !k.startsWith(QLatin1String("xmlns")))
            return v;
    return {};
}

// Text of a shared or inline string item: its runs, without phonetic hints.
QString stringItemText(const XmlNode &si)
{
    QString out;
    // Only direct t children and the t inside each r run are read, so phonetic rPh hints add
    // nothing.
    for (const XmlNode &c : si.children) {
        if (c.is(QStringLiteral("t")))
            out += c.innerText();
        else if (c.is(QStringLiteral("r")))
            if (const XmlNode *t = c.child(QStringLiteral("t")))
                out += t->innerText();
    }
    return out;
}

// XML 1.0 cannot carry most control characters; outside text may.
QString xmlSafe(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const ushort u = ch.unicode();
        // Keeps tab, line feed, carriage return and every code unit from 0x20 up except U+FFFE and
        // U+FFFF. Other control characters are dropped, not escaped, and surrogate halves pass
        // through unchanged.
        if (u >= 0x20 || u == 0x09 || u == 0x0A || u == 0x0D)
            if (u != 0xFFFE && u != 0xFFFF)
                out += ch;
    }
    return out;
}

// The prefix (with ':') an element declares or inherits for `ns`, or nullopt.
std::optional<QString> prefixFor(const XmlNode &root, const QString &ns)
{
    // Only the element's own attributes are searched, not its ancestors'. A default namespace
    // gives an empty prefix, and "xmlns:r" gives "r:".
    for (const auto &[k, v] : root.attrs) {
        if (v != ns)
            continue;
        if (k == QLatin1String("xmlns"))
            return QString();
        if (k.startsWith(QLatin1String("xmlns:")))
            return k.mid(6) + QLatin1Char(':');
    }
    return std::nullopt;
}

QString sheetRefName(const QString &name)
{
    // Always quoted, with inner quotes doubled: It's becomes 'It''s'.
    QString quoted = name;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Does a defined name's formula point at the sheet `name`?
bool refersToSheet(const QString &formula, const QString &name)
{
    // The quoted form 'Name'! is tried first. The bare form Name! must start the formula or follow
    // a character that cannot be part of a sheet name, so a sheet named A does not match
    // DATA!$A$1.
    if (formula.contains(sheetRefName(name) + QLatin1Char('!'), Qt::CaseInsensitive))
        return true;
    const QRegularExpression bare(QStringLiteral("(^|[^A-Za-z0-9_.\\x{80}-\\x{FFFF}])") +
                                      QRegularExpression::escape(name) + QStringLiteral("!"),
                                  QRegularExpression::CaseInsensitiveOption);
    return bare.match(formula).hasMatch();
}

} // namespace

// Bijective base 26: 1 gives "A", 26 gives "Z", and 28 gives rem 1 ("B") and then col 1 ("A"), so
// "AB". Zero or negative gives "".
QString ColumnLetters(int col)
{
    QString s;
    while (col > 0) {
        const int rem = (col - 1) % 26;
        s.prepend(QChar(u'A' + rem));
        col = (col - 1) / 26;
    }
    return s;
}

QString CellRef::text() const
{
    return ColumnLetters(col) + QString::number(row);
}

CellRef CellRef::parse(const QString &ref)
{
    // Takes an optional $ before the letters and before the digits, with one to three letters and
    // up to seven digits: "$ab$12" gives col 28, row 12. Unparsable input, or input outside
    // columns 1 to 16384 and rows 1 to 1048576, gives a default-constructed CellRef.
    static const QRegularExpression re(QStringLiteral("^\\$?([A-Za-z]{1,3})\\$?([0-9]{1,7})$"));
    const auto m = re.match(ref.trimmed());
    if (!m.hasMatch())
        return {};
    int col = 0;
    for (QChar ch : m.captured(1).toUpper())
        col = col * 26 + (ch.unicode() - u'A' + 1);
    const int row = m.captured(2).toInt();
    if (col < 1 || col > 16384 || row < 1 || row > 1048576)
        return {};
    return {col, row};
}

CellRange CellRange::parse(const QString &range)
{
    const QStringList parts = range.split(QLatin1Char(':'));
    // A lone reference becomes a one-cell range, and more than one colon gives a default range.
    if (parts.size() == 1) {
        const CellRef one = CellRef::parse(parts[0]);
        return {one, one};
    }
    if (parts.size() != 2)
        return {};
    CellRange r{CellRef::parse(parts[0]), CellRef::parse(parts[1])};
    // Only a range that valid() accepts is checked for order; a reversed range such as C3:A1 gives
    // a default range.
    if (r.valid() && (r.last.col < r.first.col || r.last.row < r.first.row))
        return {};
    return r;
}

// Replaces `to` with `from` in one step where the system allows it.
static bool renameOver(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    // QFile::rename does not overwrite, so on Windows the target is removed first; elsewhere
    // std::rename replaces the target in one step.
    QFile::remove(to);
    return QFile::rename(from, to);
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

QString LegacyXlsMessage()
{
    return QStringLiteral("模板是旧版.xls格式，请另存为.xlsx格式");
}

// ---------------------------------------------------------------- Sheet

Sheet::Sheet(Workbook &book, QString name, QString part)
    : m_book(&book)
    , m_name(std::move(name))
    , m_part(std::move(part))
{
}

XmlNode *Sheet::sheetData()
{
    // Creates sheetData on first use, so every row and cell write has a container.
    return &ensureChild(QStringLiteral("sheetData"));
}

XmlNode &Sheet::ensureChild(const QString &local)
{
    if (XmlNode *c = m_root.child(local))
        return *c;
    // A new child goes before the first existing element that kSheetOrder ranks later. Adding cols
    // (rank 4) to sheetViews, sheetData and pageMargins puts it before sheetData. Elements missing
    // from the list have rank -1 and never stop the scan, and an unlisted new name lands before
    // the first listed element.
    const qsizetype rank = kSheetOrder.indexOf(local);
    auto pos = m_root.children.end();
    for (auto it = m_root.children.begin(); it != m_root.children.end(); ++it) {
        if (!it->isElement())
            continue;
        const qsizetype other = kSheetOrder.indexOf(it->localName());
        if (other > rank) {
            pos = it;
            break;
        }
    }
    m_dirty = true;
    // Uses the worksheet's own prefix, so the new element stays in the sheet's namespace.
    return *m_root.children.insert(pos, XmlNode::element(m_prefix + local));
}

const XmlNode *Sheet::findRow(int r) const
{
    // A linear scan by r. It relies on openBytes having written an explicit r on every row.
    const XmlNode *data = m_root.child(QStringLiteral("sheetData"));
    if (!data)
        return nullptr;
    for (const XmlNode &row : data->children)
        if (row.is(QStringLiteral("row")) && intAttr(row, QStringLiteral("r"), 0) == r)
            return &row;
    return nullptr;
}

XmlNode *Sheet::findRow(int r)
{
    // The const lookup is shared; only the returned pointer's constness changes.
    return const_cast<XmlNode *>(std::as_const(*this).findRow(r));
}

XmlNode &Sheet::row(int r)
{
    if (XmlNode *found = findRow(r))
        return *found;
    XmlNode *data = sheetData();
    // Rows stay sorted by r: adding row 5 to rows 2, 4 and 7 puts it between 4 and 7.
    auto pos = data->children.end();
    for (auto it = data->children.begin(); it != data->children.end(); ++it)
        if (it->is(QStringLiteral("row")) && intAttr(*it, QStringLiteral("r"), 0) > r) {
            pos = it;
            break;
        }
    XmlNode n = XmlNode::element(m_prefix + QStringLiteral("row"));
    n.setAttr(QStringLiteral("r"), QString::number(r));
    m_dirty = true;
    return *data->children.insert(pos, std::move(n));
}

const XmlNode *Sheet::findCell(const CellRef &ref) const
{
    const XmlNode *r = findRow(ref.row);
    if (!r)
        return nullptr;
    const QString name = ref.text();
    // Cell references are compared case-insensitively, so a stored "a1" matches A1.
    for (const XmlNode &c : r->children)
        if (c.is(QStringLiteral("c")) && c.attr(QStringLiteral("r")).compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

XmlNode *Sheet::findCell(const CellRef &ref)
{
    return const_cast<XmlNode *>(std::as_const(*this).findCell(ref));
}

XmlNode &Sheet::cell(const CellRef &ref)
{
    if (XmlNode *found = findCell(ref))
        return *found;
    XmlNode &r = row(ref.row);
    auto pos = r.children.end();
    // A new cell goes before the first cell with a higher column, which keeps the row's cells in
    // column order.
    for (auto it = r.children.begin(); it != r.children.end(); ++it)
        if (it->is(QStringLiteral("c")) && CellRef::parse(it->attr(QStringLiteral("r"))).col > ref.col) {
            pos = it;
            break;
        }
    XmlNode c = XmlNode::element(m_prefix + QStringLiteral("c"));
    c.setAttr(QStringLiteral("r"), ref.text());
    // A new cell takes the style its row or column gives empty cells.
    QString style;
    // A row marked customFormat gives its s. Otherwise the last col span covering the column gives
    // its style, since the loop does not stop at the first match. Style 0 or no style adds no s.
    if (truthy(r.attr(QStringLiteral("customFormat"))))
        style = r.attr(QStringLiteral("s"));
    else if (const XmlNode *cols = m_root.child(QStringLiteral("cols")))
        for (const XmlNode &col : cols->children)
            if (col.is(QStringLiteral("col")) && intAttr(col, QStringLiteral("min"), 0) <= ref.col &&
                ref.col <= intAttr(col, QStringLiteral("max"), 0))
                style = col.attr(QStringLiteral("style"));
    if (!style.isEmpty() && style != QLatin1String("0"))
        c.setAttr(QStringLiteral("s"), style);
    m_dirty = true;
    return *r.children.insert(pos, std::move(c));
}

QString Sheet::cellText(const QString &refText) const
{
    const CellRef ref = CellRef::parse(refText);
    const XmlNode *c = ref.valid() ? findCell(ref) : nullptr;
    if (!c)
        return {};
    const QString type = c->attr(QStringLiteral("t"));
    // Inline strings read their runs, and shared strings index m_shared, where a bad or
    // out-of-range index gives "". Any other type returns the raw v text, so numbers come back as
    // stored and formula cells as their cached value.
    if (type == QLatin1String("inlineStr")) {
        const XmlNode *is = c->child(QStringLiteral("is"));
        return is ? stringItemText(*is) : QString();
    }
    const XmlNode *v = c->child(QStringLiteral("v"));
    const QString value = v ? v->innerText() : QString();
    if (type == QLatin1String("s")) {
        bool ok = false;
        const int index = value.trimmed().toInt(&ok);
        return ok && index >= 0 && index < m_book->m_shared.size() ? m_book->m_shared[index] : QString();
    }
    return value;
}

QString Sheet::cellFormula(const QString &refText) const
{
    const CellRef ref = CellRef::parse(refText);
    const XmlNode *c = ref.valid() ? findCell(ref) : nullptr;
    const XmlNode *f = c ? c->child(QStringLiteral("f")) : nullptr;
    // Empty when the cell or its f element is missing.
    return f ? f->innerText() : QString();
}

void Sheet::setCellText(const QString &refText, const QString &text)
{
    const CellRef ref = CellRef::parse(refText);
    if (!ref.valid())
        return;
    XmlNode &c = cell(ref);
    // Formula, cached value and inline string are all removed first. flush sets fullCalcOnLoad, so
    // a leftover formula would be recalculated on open and replace the text.
    c.removeChildren(QStringLiteral("f"));
    c.removeChildren(QStringLiteral("v"));
    c.removeChildren(QStringLiteral("is"));
    m_dirty = true;
    const QString safe = xmlSafe(text);
    // Text that is empty after control characters are dropped leaves an empty cell that keeps its
    // style and has no t attribute.
    if (safe.isEmpty()) {
        c.removeAttr(QStringLiteral("t"));
        return;
    }
    c.setAttr(QStringLiteral("t"), QStringLiteral("inlineStr"));
    XmlNode t = XmlNode::element(m_prefix + QStringLiteral("t"));
    // xml:space="preserve" keeps leading or trailing spaces and line breaks that XML readers may
    // otherwise drop.
    if (safe.front().isSpace() || safe.back().isSpace() || safe.contains(QLatin1Char('\n')))
        t.setAttr(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    t.append(XmlNode::textNode(safe));
    XmlNode is = XmlNode::element(m_prefix + QStringLiteral("is"));
    is.append(std::move(t));
    c.append(std::move(is));
}

void Sheet::setCellNumber(const QString &refText, double value)
{
    const CellRef ref = CellRef::parse(refText);
    // NaN and infinities are ignored and leave the cell unchanged. Removing t below makes the
    // value read as a number.
    if (!ref.valid() || !std::isfinite(value))
        return;
    XmlNode &c = cell(ref);
    c.removeChildren(QStringLiteral("f"));
    c.removeChildren(QStringLiteral("v"));
    c.removeChildren(QStringLiteral("is"));
    c.removeAttr(QStringLiteral("t"));
    XmlNode v = XmlNode::element(m_prefix + QStringLiteral("v"));
    v.append(XmlNode::textNode(num(value)));
    c.append(std::move(v));
    m_dirty = true;
}

void Sheet::setRowHeight(int r, double points)
{
    // Rows below 1 and negative, NaN or infinite heights are ignored. Height 0 also hides the row,
    // and any other height unhides it.
    if (r <= 0 || !std::isfinite(points) || points < 0)
        return;
    XmlNode &n = row(r);
    n.setAttr(QStringLiteral("ht"), num(points));
    n.setAttr(QStringLiteral("customHeight"), QStringLiteral("1"));
    if (points == 0)
        n.setAttr(QStringLiteral("hidden"), QStringLiteral("1"));
    else
        n.removeAttr(QStringLiteral("hidden"));
    m_dirty = true;
}

bool Sheet::rowHidden(int r) const
{
    const XmlNode *n = findRow(r);
    if (!n)
        return false;
    // A row counts as hidden when its hidden flag is set or its stored height is exactly 0. A row
    // with no element, or with no ht (nullopt is not 0.0), is visible.
    return truthy(n->attr(QStringLiteral("hidden"))) || doubleAttr(*n, QStringLiteral("ht")) == 0.0;
}

std::optional<double> Sheet::rowHeight(int r) const
{
    const XmlNode *n = findRow(r);
    return n ? doubleAttr(*n, QStringLiteral("ht")) : std::nullopt;
}

void Sheet::setColumnWidth(int col, double chars)
{
    // Same rules as rows: width 0 hides the column, and other widths unhide it.
    if (col <= 0 || col > 16384 || !std::isfinite(chars) || chars < 0)
        return;
    XmlNode &cols = ensureChild(QStringLiteral("cols"));
    m_dirty = true;
    auto apply = [&](XmlNode &c) {
        c.setAttr(QStringLiteral("width"), num(chars));
        c.setAttr(QStringLiteral("customWidth"), QStringLiteral("1"));
        if (chars == 0)
            c.setAttr(QStringLiteral("hidden"), QStringLiteral("1"));
        else
            c.removeAttr(QStringLiteral("hidden"));
    };
    for (size_t i = 0; i < cols.children.size(); ++i) {
        XmlNode &c = cols.children[i];
        if (!c.is(QStringLiteral("col")))
            continue;
        const int lo = intAttr(c, QStringLiteral("min"), 0), hi = intAttr(c, QStringLiteral("max"), 0);
        if (col < lo || col > hi)
            continue;
        // Split a span so that only this column changes.
        std::vector<XmlNode> pieces;
        auto piece = [&](int a, int b) {
            XmlNode p = c;
            p.setAttr(QStringLiteral("min"), QString::number(a));
            p.setAttr(QStringLiteral("max"), QString::number(b));
            return p;
        };
        // Example: a span min=2 max=6 set at column 4 becomes (2,3), (4,4) with the new width, and
        // (5,6), all at the old span's index. Each piece copies the span, so style and other
        // attributes survive.
        if (lo < col)
            pieces.push_back(piece(lo, col - 1));
        XmlNode mine = piece(col, col);
        apply(mine);
        pieces.push_back(std::move(mine));
        if (col < hi)
            pieces.push_back(piece(col + 1, hi));
        cols.children.erase(cols.children.begin() + qsizetype(i));
        cols.children.insert(cols.children.begin() + qsizetype(i), pieces.begin(), pieces.end());
        return;
    }
    // No span covers the column, so a new single-column col goes before the first span that starts
    // higher, keeping spans in order.
    auto pos = cols.children.end();
    for (auto it = cols.children.begin(); it != cols.children.end(); ++it)
        if (it->is(QStringLiteral("col")) && intAttr(*it, QStringLiteral("min"), 0) > col) {
            pos = it;
            break;
        }
    XmlNode c = XmlNode::element(m_prefix + QStringLiteral("col"));
    c.setAttr(QStringLiteral("min"), QString::number(col));
    c.setAttr(QStringLiteral("max"), QString::number(col));
    apply(c);
    cols.children.insert(pos, std::move(c));
}

std::optional<double> Sheet::columnWidth(int col) const
{
    const XmlNode *cols = m_root.child(QStringLiteral("cols"));
    if (!cols)
        return std::nullopt;
    // The first span covering the column decides. A hidden column reads as 0 whatever its width,
    // and no cols or no covering span gives nullopt, which columnWidthPoints replaces with the
    // default width.
    for (const XmlNode &c : cols->children)
        if (c.is(QStringLiteral("col")) && intAttr(c, QStringLiteral("min"), 0) <= col &&
            col <= intAttr(c, QStringLiteral("max"), 0)) {
            if (truthy(c.attr(QStringLiteral("hidden"))))
                return 0.0;
            return doubleAttr(c, QStringLiteral("width"));
        }
    return std::nullopt;
}

int Sheet::cellStyle(const CellRef &ref) const
{
    const XmlNode *c = findCell(ref);
    // A missing cell or missing s gives style 0.
    return c ? intAttr(*c, QStringLiteral("s"), 0) : 0;
}

// A shared style is never edited. The cell's xf and its font are copied, the copy gets the new sz,
// both copies are appended, and only this cell points at the new xf, so other cells with the old
// style keep their size. With 10 fonts and 20 xfs, the new font gets id 10 and the new xf index
// 20, and the counts become 11 and 21; each call appends another pair.
void Sheet::setCellFontSize(const QString &refText, double points)
{
    const CellRef ref = CellRef::parse(refText);
    XmlNode *styles = m_book->styles();
    if (!ref.valid() || !styles || !(points > 0))
        return;
    XmlNode *fonts = styles->child(QStringLiteral("fonts"));
    XmlNode *xfs = styles->child(QStringLiteral("cellXfs"));
    if (!fonts || !xfs)
        return;
    std::vector<XmlNode *> xfList, fontList;
    for (XmlNode &x : xfs->children)
        if (x.is(QStringLiteral("xf")))
            xfList.push_back(&x);
    for (XmlNode &f : fonts->children)
        if (f.is(QStringLiteral("font")))
            fontList.push_back(&f);
    const int s = cellStyle(ref);
    // A style index beyond cellXfs leaves the cell unchanged.
    if (s < 0 || size_t(s) >= xfList.size())
        return;
    XmlNode xf = *xfList[size_t(s)];
    const int fontId = intAttr(xf, QStringLiteral("fontId"), 0);
    // An out-of-range fontId starts from an empty font, which gets only sz.
    XmlNode font = fontId >= 0 && size_t(fontId) < fontList.size() ? *fontList[size_t(fontId)]
                                                                    : XmlNode::element(fonts->prefix() + QStringLiteral("font"));
    XmlNode *sz = font.child(QStringLiteral("sz"));
    if (!sz) {
        font.children.insert(font.children.begin(), XmlNode::element(fonts->prefix() + QStringLiteral("sz")));
        sz = &font.children.front();
    }
    sz->setAttr(QStringLiteral("val"), num(points));
    fonts->append(std::move(font));
    fonts->setAttr(QStringLiteral("count"), QString::number(fontList.size() + 1));
    xf.setAttr(QStringLiteral("fontId"), QString::number(fontList.size()));
    xf.setAttr(QStringLiteral("applyFont"), QStringLiteral("1"));
    xfs->append(std::move(xf));
    xfs->setAttr(QStringLiteral("count"), QString::number(xfList.size() + 1));
    cell(ref).setAttr(QStringLiteral("s"), QString::number(xfList.size()));
    m_dirty = true;
}

std::optional<double> Sheet::cellFontSize(const QString &refText) const
{
    const CellRef ref = CellRef::parse(refText);
    const XmlNode *styles = m_book->styles();
    if (!ref.valid() || !styles)
        return std::nullopt;
    const XmlNode *fonts = styles->child(QStringLiteral("fonts"));
    const XmlNode *xfs = styles->child(QStringLiteral("cellXfs"));
    if (!fonts || !xfs)
        return std::nullopt;
    // xf and font elements are counted by position among their own kind, and other children are
    // skipped, mirroring how setCellFontSize indexes them.
    int i = 0, fontId = -1;
    for (const XmlNode &x : xfs->children)
        if (x.is(QStringLiteral("xf")) && i++ == cellStyle(ref))
            fontId = intAttr(x, QStringLiteral("fontId"), 0);
    i = 0;
    for (const XmlNode &f : fonts->children)
        if (f.is(QStringLiteral("font")) && i++ == fontId)
            if (const XmlNode *sz = f.child(QStringLiteral("sz")))
                return doubleAttr(*sz, QStringLiteral("val"));
    return std::nullopt;
}

void Sheet::setPaperSize(int code)
{
    // Zero or negative codes are ignored.
    if (code <= 0)
        return;
    ensureChild(QStringLiteral("pageSetup")).setAttr(QStringLiteral("paperSize"), QString::number(code));
    m_dirty = true;
}

int Sheet::paperSize() const
{
    const XmlNode *p = m_root.child(QStringLiteral("pageSetup"));
    // Reads 1 when there is no pageSetup or no paperSize.
    return p ? intAttr(*p, QStringLiteral("paperSize"), 1) : 1;
}

void Sheet::setOrientation(Orientation o)
{
    ensureChild(QStringLiteral("pageSetup"))
        .setAttr(QStringLiteral("orientation"),
                 o == Orientation::Portrait ? QStringLiteral("portrait") : QStringLiteral("landscape"));
    m_dirty = true;
}

void Sheet::setFitToPages(int wide, int tall)
{
    // fitToPage on sheetPr's pageSetUpPr switches on the fitToWidth and fitToHeight counts set in
    // pageSetup. Negative counts are stored as 0.
    XmlNode &pr = ensureChild(QStringLiteral("sheetPr"));
    XmlNode *setUp = pr.child(QStringLiteral("pageSetUpPr"));
    if (!setUp) {
        // pageSetUpPr follows tabColor and outlinePr.
        auto pos = pr.children.begin();
        while (pos != pr.children.end() && (pos->is(QStringLiteral("tabColor")) || pos->is(QStringLiteral("outlinePr")) ||
                                             !pos->isElement()))
            ++pos;
        setUp = &*pr.children.insert(pos, XmlNode::element(m_prefix + QStringLiteral("pageSetUpPr")));
    }
    setUp->setAttr(QStringLiteral("fitToPage"), QStringLiteral("1"));
    XmlNode &page = ensureChild(QStringLiteral("pageSetup"));
    page.setAttr(QStringLiteral("fitToWidth"), QString::number(std::max(0, wide)));
    page.setAttr(QStringLiteral("fitToHeight"), QString::number(std::max(0, tall)));
    m_dirty = true;
}

void Sheet::setMargins(const Margins &m)
{
    XmlNode &n = ensureChild(QStringLiteral("pageMargins"));
    // Margins come in points and are stored in inches rounded to four places: 54 pt gives 0.75,
    // and 50 pt gives 0.6944.
    auto inches = [](double pt) { return num(std::round(pt / 72.0 * 10000.0) / 10000.0); };
    n.setAttr(QStringLiteral("left"), inches(m.left));
    n.setAttr(QStringLiteral("right"), inches(m.right));
    n.setAttr(QStringLiteral("top"), inches(m.top));
    n.setAttr(QStringLiteral("bottom"), inches(m.bottom));
    n.setAttr(QStringLiteral("header"), inches(m.header));
    n.setAttr(QStringLiteral("footer"), inches(m.footer));
    m_dirty = true;
}

void Sheet::setPrintTitleRows(int rows)
{
    // The sheet's position in the workbook list becomes localSheetId; it stays 0 if the sheet is
    // not found.
    int index = 0;
    for (size_t i = 0; i < m_book->m_sheets.size(); ++i)
        if (m_book->m_sheets[i].sheet.get() == this)
            index = int(i);
    XmlNode *names = m_book->definedNames(rows > 0);
    if (!names)
        return;
    const QString key = QStringLiteral("_xlnm.Print_Titles");
    // Any earlier Print_Titles for this sheet is removed, so each call replaces rather than adds.
    // rows 3 gives 'Name'!$1:$3, and rows 0 only removes without creating definedNames.
    std::erase_if(names->children, [&](const XmlNode &n) {
        return n.is(QStringLiteral("definedName")) && n.attr(QStringLiteral("name")) == key &&
               intAttr(n, QStringLiteral("localSheetId"), -1) == index;
    });
    if (rows > 0) {
        XmlNode n = XmlNode::element(names->prefix() + QStringLiteral("definedName"));
        n.setAttr(QStringLiteral("name"), key);
        n.setAttr(QStringLiteral("localSheetId"), QString::number(index));
        n.append(XmlNode::textNode(sheetRefName(m_name) + QStringLiteral("!$1:$") + QString::number(rows)));
        names->append(std::move(n));
    }
}

double Sheet::columnWidthPoints(int col) const
{
    std::optional<double> chars = columnWidth(col);
    if (!chars) {
        const XmlNode *fmt = m_root.child(QStringLiteral("sheetFormatPr"));
        if (fmt)
            chars = doubleAttr(*fmt, QStringLiteral("defaultColWidth"));
        if (!chars)
            chars = 9.140625; // 8.43 characters with padding: 64 pixels
    }
    // The stored width counts digits of the default font (7 px at 96 dpi), padding included.
    const double px = std::trunc(*chars * 7.0 + 0.5);
    return px * 0.75;
}

double Sheet::rowHeightPoints(int r) const
{
    // Order: a hidden row is 0, then the row's own ht, then the sheet's defaultRowHeight, then 15
    // pt.
    if (rowHidden(r))
        return 0;
    if (auto h = rowHeight(r))
        return *h;
    if (const XmlNode *fmt = m_root.child(QStringLiteral("sheetFormatPr")))
        if (auto h = doubleAttr(*fmt, QStringLiteral("defaultRowHeight")))
            return *h;
    return 15.0;
}

QSizeF Sheet::rangeSizePoints(const CellRange &range) const
{
    if (!range.valid())
        return {};
    // Hidden rows and columns add 0; A1:B2 with default sizes gives 96 x 30 pt.
    double w = 0, h = 0;
    for (int c = range.first.col; c <= range.last.col; ++c)
        w += columnWidthPoints(c);
    for (int r = range.first.row; r <= range.last.row; ++r)
        h += rowHeightPoints(r);
    return {w, h};
}

QString Sheet::drawingPart()
{
    // An existing drawing element's id is looked up in the sheet's relationships, and the target
    // drawing is loaded into m_drawings once. A missing relationship or an unreadable part gives
    // an empty name, with loadPart's message in the book's error.
    if (const XmlNode *d = m_root.child(QStringLiteral("drawing"))) {
        const QString id = relIdAttr(*d);
        if (XmlNode *rels = m_book->relsOf(m_part, false))
            for (const XmlNode &rel : rels->children)
                if (rel.attr(QStringLiteral("Id")) == id) {
                    const QString part = Package::resolveTarget(m_part, rel.attr(QStringLiteral("Target")));
                    // m_drawings[part] creates the entry that loadPart fills. On failure the entry
                    // is erased so that freePartName and flush don't see an empty tree.
                    if (m_book->m_drawings.count(part) || m_book->loadPart(part, m_book->m_drawings[part]))
                        return part;
                    m_book->m_drawings.erase(part);
                    return {};
                }
        return {};
    }
    // With no drawing yet, a new empty wsDr is created under a free name, registered in the
    // content types and the sheet's relationships, and linked from a new drawing element. The r
    // prefix is declared on the sheet root if it is missing.
    const QString part = m_book->freePartName(QStringLiteral("xl/drawings/drawing%1.xml"));
    XmlNode root = XmlNode::element(QStringLiteral("xdr:wsDr"));
    root.setAttr(QStringLiteral("xmlns:xdr"), kXdrNs);
    root.setAttr(QStringLiteral("xmlns:a"), kANs);
    m_book->m_drawings[part] = std::move(root);
    m_book->addOverride(part, QStringLiteral("application/vnd.openxmlformats-officedocument.drawing+xml"));
    const QString id = m_book->addRelationship(m_part, kRelDrawing, part);
    QString r = prefixFor(m_root, kRelNs).value_or(QString());
    if (!prefixFor(m_root, kRelNs)) {
        m_root.setAttr(QStringLiteral("xmlns:r"), kRelNs);
        r = QStringLiteral("r:");
    }
    ensureChild(QStringLiteral("drawing")).setAttr(r + QStringLiteral("id"), id);
    m_dirty = true;
    return part;
}

bool Sheet::addPicture(const QByteArray &png, const CellRange &range, QPointF offset, QSizeF size)
{
    // Only range.first is used as the anchor cell; the picture's size comes from size in points,
    // not from the range.
    if (!range.valid() || png.isEmpty() || !(size.width() > 0) || !(size.height() > 0))
        return false;
    const QString drawing = drawingPart();
    if (drawing.isEmpty())
        return false;
    XmlNode &wsDr = m_book->m_drawings[drawing];
    // The PNG goes into the package at once, so the next freePartName call already sees it.
    const QString media = m_book->freePartName(QStringLiteral("xl/media/image%1.png"));
    m_book->m_package.setPart(media, png);
    m_book->addDefault(QStringLiteral("png"), QStringLiteral("image/png"));
    const QString embed = m_book->addRelationship(drawing, kRelImage, media);

    // shapeId is the count of existing anchors plus 1, and cNvPr's id is one above it: with two
    // anchors, shapeId is 3, the id is 4, and the name is "Picture 3".
    int shapeId = 1;
    for (const XmlNode &a : wsDr.children)
        if (a.isElement())
            ++shapeId;
    const QString x = wsDr.prefix();
    // Names given with "a:" stay as they are; others take the drawing root's own prefix.
    auto el = [&](const QString &name) { return XmlNode::element(name.startsWith(QLatin1String("a:")) ? name : x + name); };
    auto textEl = [&](const QString &name, const QString &value) {
        XmlNode n = el(name);
        n.append(XmlNode::textNode(value));
        return n;
    };
    auto emu = [](double pt) { return QString::number(qint64(std::llround(std::max(0.0, pt) * kEmuPerPoint))); };

    // The anchor's offset stays inside its cell: move across whole columns and rows first.
    int col = range.first.col, row = range.first.row;
    double dx = std::max(0.0, offset.x()), dy = std::max(0.0, offset.y());
    // Example: an x offset of 100 pt from column 2 with 48 pt columns gives 52 pt past column 2,
    // then 4 pt in column 4. A zero-width column stops the walk, and so does the sheet's last
    // column or row.
    while (col < 16384 && columnWidthPoints(col) > 0 && dx >= columnWidthPoints(col))
        dx -= columnWidthPoints(col++);
    while (row < 1048576 && rowHeightPoints(row) > 0 && dy >= rowHeightPoints(row))
        dy -= rowHeightPoints(row++);

    XmlNode anchor = el(QStringLiteral("oneCellAnchor"));
    // a and r are declared on each anchor, so these prefixes resolve even when an existing drawing
    // root declares other ones.
    anchor.setAttr(QStringLiteral("xmlns:a"), kANs);
    anchor.setAttr(QStringLiteral("xmlns:r"), kRelNs);
    XmlNode from = el(QStringLiteral("from"));
    // Anchor columns and rows are zero-based, hence the -1.
    from.append(textEl(QStringLiteral("col"), QString::number(col - 1)));
    from.append(textEl(QStringLiteral("colOff"), emu(dx)));
    from.append(textEl(QStringLiteral("row"), QString::number(row - 1)));
    from.append(textEl(QStringLiteral("rowOff"), emu(dy)));
    anchor.append(std::move(from));
    XmlNode ext = el(QStringLiteral("ext"));
    ext.setAttr(QStringLiteral("cx"), emu(size.width()));
    ext.setAttr(QStringLiteral("cy"), emu(size.height()));
    // ext is copied rather than moved because its cx and cy are reused for a:ext below.
    anchor.append(ext);

    XmlNode pic = el(QStringLiteral("pic"));
    XmlNode nv = el(QStringLiteral("nvPicPr"));
    XmlNode cNvPr = el(QStringLiteral("cNvPr"));
    cNvPr.setAttr(QStringLiteral("id"), QString::number(shapeId + 1));
    cNvPr.setAttr(QStringLiteral("name"), QStringLiteral("Picture %1").arg(shapeId));
    nv.append(std::move(cNvPr));
    nv.append(el(QStringLiteral("cNvPicPr")));
    pic.append(std::move(nv));
    XmlNode fill = el(QStringLiteral("blipFill"));
    XmlNode blip = el(QStringLiteral("a:blip"));
    blip.setAttr(QStringLiteral("r:embed"), embed);
    fill.append(std::move(blip));
    XmlNode stretch = el(QStringLiteral("a:stretch"));
    stretch.append(el(QStringLiteral("a:fillRect")));
    fill.append(std::move(stretch));
    pic.append(std::move(fill));
    XmlNode spPr = el(QStringLiteral("spPr"));
    XmlNode xfrm = el(QStringLiteral("a:xfrm"));
    XmlNode off = el(QStringLiteral("a:off"));
    off.setAttr(QStringLiteral("x"), QStringLiteral("0"));
    off.setAttr(QStringLiteral("y"), QStringLiteral("0"));
    xfrm.append(std::move(off));
    XmlNode aext = el(QStringLiteral("a:ext"));
    aext.setAttr(QStringLiteral("cx"), ext.attr(QStringLiteral("cx")));
    aext.setAttr(QStringLiteral("cy"), ext.attr(QStringLiteral("cy")));
    xfrm.append(std::move(aext));
    spPr.append(std::move(xfrm));
    XmlNode geom = el(QStringLiteral("a:prstGeom"));
    geom.setAttr(QStringLiteral("prst"), QStringLiteral("rect"));
    geom.append(el(QStringLiteral("a:avLst")));
    spPr.append(std::move(geom));
    pic.append(std::move(spPr));
    anchor.append(std::move(pic));
    anchor.append(el(QStringLiteral("clientData")));
    wsDr.append(std::move(anchor));
    return true;
}

// ---------------------------------------------------------------- Workbook

Workbook::Workbook() = default;
Workbook::~Workbook() = default;

bool Workbook::fail(const QString &text)
{
    // Stores the message for the caller and returns false, so failures read as return fail(...).
    m_error = text;
    return false;
}

bool Workbook::open(const QString &path)
{
    QFile f(path);
    if (!f.exists())
        return fail(QStringLiteral("文件不存在 ") + path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("文件无法读取 ") + path + QLatin1Char(' ') + f.errorString());
    // Files over the whole-package cap are refused before they are read.
    if (f.size() > Package::kMaxTotalBytes)
        return fail(QStringLiteral("文件过大 ") + path);
    return openBytes(f.readAll());
}

bool Workbook::loadPart(const QString &part, XmlNode &root)
{
    if (!m_package.has(part))
        return fail(QStringLiteral("模板缺少部件 ") + part);
    QString error;
    // On failure the message names the part, and m_error holds it for the caller.
    if (!ParseXml(m_package.part(part), root, error))
        return fail(QStringLiteral("模板部件无法读取 ") + part + QStringLiteral(": ") + error);
    return true;
}

XmlNode *Workbook::relsOf(const QString &part, bool create)
{
    // Trees are cached by rels name and parsed from the package on first use. A rels part that is
    // missing, unparsable or not rooted at Relationships gives null, unless create is set; then a
    // new empty tree is cached and replaces the package copy at flush.
    const QString relsName = Package::relsPathOf(part);
    auto it = m_rels.find(relsName);
    if (it != m_rels.end())
        return &it->second;
    XmlNode root;
    QString error;
    if (m_package.has(relsName) && ParseXml(m_package.part(relsName), root, error) && root.is(QStringLiteral("Relationships")))
        return &(m_rels[relsName] = std::move(root));
    if (!create)
        return nullptr;
    root = XmlNode::element(QStringLiteral("Relationships"));
    root.setAttr(QStringLiteral("xmlns"), kPkgRelNs);
    return &(m_rels[relsName] = std::move(root));
}

QString Workbook::addRelationship(const QString &sourcePart, const QString &type, const QString &targetPart)
{
    XmlNode *rels = relsOf(sourcePart, true);
    QSet<QString> used;
    for (const XmlNode &r : rels->children)
        used.insert(r.attr(QStringLiteral("Id")));
    // Takes the lowest free rIdN: with rId1 and rId3 present, the new one is rId2.
    int n = 1;
    while (used.contains(QStringLiteral("rId%1").arg(n)))
        ++n;
    const QString id = QStringLiteral("rId%1").arg(n);
    XmlNode rel = XmlNode::element(rels->prefix() + QStringLiteral("Relationship"));
    rel.setAttr(QStringLiteral("Id"), id);
    rel.setAttr(QStringLiteral("Type"), type);
    rel.setAttr(QStringLiteral("Target"), Package::relativeTarget(sourcePart, targetPart));
    rels->append(std::move(rel));
    return id;
}

void Workbook::addOverride(const QString &partName, const QString &contentType)
{
    XmlNode o = XmlNode::element(m_contentTypes.prefix() + QStringLiteral("Override"));
    // Content-type part names carry a leading '/', which collectGarbage strips with mid(1).
    o.setAttr(QStringLiteral("PartName"), QLatin1Char('/') + partName);
    o.setAttr(QStringLiteral("ContentType"), contentType);
    m_contentTypes.append(std::move(o));
}

void Workbook::addDefault(const QString &extension, const QString &contentType)
{
    // An existing Default for the extension, in any case, is kept; a new one goes first, ahead of
    // the Overrides.
    for (const XmlNode &d : m_contentTypes.children)
        if (d.is(QStringLiteral("Default")) &&
            d.attr(QStringLiteral("Extension")).compare(extension, Qt::CaseInsensitive) == 0)
            return;
    XmlNode d = XmlNode::element(m_contentTypes.prefix() + QStringLiteral("Default"));
    d.setAttr(QStringLiteral("Extension"), extension);
    d.setAttr(QStringLiteral("ContentType"), contentType);
    m_contentTypes.children.insert(m_contentTypes.children.begin(), std::move(d));
}

QString Workbook::freePartName(const QString &pattern) const
{
    // Fills n = 1, 2, ... into the pattern. A name is free only when neither the package nor the
    // unsaved drawings hold it, so with drawing1 taken the result is drawing2.
    for (int n = 1;; ++n) {
        const QString name = pattern.arg(n);
        if (!m_package.has(name) && !m_drawings.count(name))
            return name;
    }
}

XmlNode *Workbook::styles()
{
    // Loaded once from the workbook's styles relationship and written back by flush. Null when
    // there is no such relationship or the part can't be read.
    if (m_styles)
        return &*m_styles;
    XmlNode *rels = relsOf(m_workbookPart, false);
    if (!rels)
        return nullptr;
    for (const XmlNode &r : rels->children)
        if (r.attr(QStringLiteral("Type")).endsWith(QLatin1String("/styles"))) {
            XmlNode root;
            if (!loadPart(Package::resolveTarget(m_workbookPart, r.attr(QStringLiteral("Target"))), root))
                return nullptr;
            m_styles = std::move(root);
            return &*m_styles;
        }
    return nullptr;
}

XmlNode *Workbook::definedNames(bool create)
{
    if (XmlNode *n = m_workbook.child(QStringLiteral("definedNames")))
        return n;
    if (!create)
        return nullptr;
    // definedNames comes after sheets, functionGroups and externalReferences.
    auto pos = m_workbook.children.end();
    // definedNames goes right after the last of these elements, or at the end when none is
    // present.
    for (auto it = m_workbook.children.begin(); it != m_workbook.children.end(); ++it) {
        if (it->is(QStringLiteral("sheets")) || it->is(QStringLiteral("functionGroups")) ||
            it->is(QStringLiteral("externalReferences")))
            pos = it + 1;
    }
    return &*m_workbook.children.insert(pos, XmlNode::element(m_workbook.prefix() + QStringLiteral("definedNames")));
}

bool Workbook::openBytes(const QByteArray &bytes)
{
    // Cached trees and strings from any earlier open are cleared first.
    m_error.clear();
    m_rels.clear();
    m_sheets.clear();
    m_styles.reset();
    m_sharedStrings.reset();
    m_shared.clear();
    m_drawings.clear();
    // This 8-byte signature marks old binary workbooks and gets the legacy-format message.
    // Anything else that does not start with the zip "PK" signature is refused as not .xlsx.
    static const QByteArray ole2("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if (bytes.startsWith(ole2))
        return fail(LegacyXlsMessage());
    if (!bytes.startsWith("PK"))
        return fail(QStringLiteral("模板不是.xlsx文件"));
    QString error;
    if (!m_package.load(bytes, error))
        return fail(QStringLiteral("模板文件已损坏: ") + error);
    if (!loadPart(kContentTypes, m_contentTypes))
        return false;

    XmlNode *root = relsOf(QString(), false);
    if (!root)
        return fail(QStringLiteral("模板缺少部件 _rels/.rels"));
    // If several officeDocument relationships exist, the last one wins.
    for (const XmlNode &r : root->children)
        if (r.attr(QStringLiteral("Type")).endsWith(QLatin1String("/officeDocument")))
            m_workbookPart = Package::resolveTarget(QString(), r.attr(QStringLiteral("Target")));
    if (m_workbookPart.isEmpty())
        return fail(QStringLiteral("模板中没有工作簿"));
    if (!loadPart(m_workbookPart, m_workbook))
        return false;
    if (!m_workbook.is(QStringLiteral("workbook")))
        return fail(QStringLiteral("模板中没有工作簿"));

    XmlNode *rels = relsOf(m_workbookPart, false);
    if (!rels)
        return fail(QStringLiteral("模板缺少部件 ") + Package::relsPathOf(m_workbookPart));
    // An unknown id gives an empty type and part, which the sheet loop reports as an error.
    auto targetOf = [&](const QString &id) -> std::pair<QString, QString> {
        for (const XmlNode &r : rels->children)
            if (r.attr(QStringLiteral("Id")) == id)
                return {r.attr(QStringLiteral("Type")), Package::resolveTarget(m_workbookPart, r.attr(QStringLiteral("Target")))};
        return {};
    };
    for (const XmlNode &r : rels->children)
        if (r.attr(QStringLiteral("Type")).endsWith(QLatin1String("/sharedStrings"))) {
            XmlNode sst;
            if (!loadPart(Package::resolveTarget(m_workbookPart, r.attr(QStringLiteral("Target"))), sst))
                return false;
            // The nth si becomes m_shared[n], which cellText looks up for t="s" cells.
            for (const XmlNode &si : sst.children)
                if (si.is(QStringLiteral("si")))
                    m_shared << stringItemText(si);
            m_sharedStrings = std::move(sst);
        }

    const XmlNode *sheets = m_workbook.child(QStringLiteral("sheets"));
    if (sheets)
        for (const XmlNode &s : sheets->children) {
            if (!s.is(QStringLiteral("sheet")))
                continue;
            const auto [type, part] = targetOf(relIdAttr(s));
            // Chart sheets and dialog sheets are no tickets; they count as sheets to drop.
            SheetEntry e{s.attr(QStringLiteral("name")), relIdAttr(s), part, nullptr};
            if (part.isEmpty())
                return fail(QStringLiteral("模板工作表没有对应部件 ") + e.name);
            // Entries that are not worksheets keep a null sheet: sheet() returns null for them,
            // and keepOnlySheet refuses them.
            if (type == kRelWorksheet || type.endsWith(QLatin1String("/worksheet"))) {
                auto sheet = std::unique_ptr<Sheet>(new Sheet(*this, e.name, part));
                if (!loadPart(part, sheet->m_root))
                    return false;
                if (!sheet->m_root.is(QStringLiteral("worksheet")))
                    return fail(QStringLiteral("模板工作表无法读取 ") + e.name);
                // The prefix is kept so that elements created later share the worksheet's
                // namespace prefix.
                sheet->m_prefix = sheet->m_root.prefix();
                // Rows and cells may leave their number to their position; make it explicit.
                if (XmlNode *data = sheet->m_root.child(QStringLiteral("sheetData"))) {
                    int rowNo = 0;
                    for (XmlNode &row : data->children) {
                        if (!row.is(QStringLiteral("row")))
                            continue;
                        // A row without r takes the previous number plus 1, so r=3 followed by two
                        // unnumbered rows gives 3, 4 and 5. A cell without a valid r follows the
                        // previous column in its row in the same way.
                        rowNo = intAttr(row, QStringLiteral("r"), rowNo + 1);
                        if (rowNo <= 0 || rowNo > 1048576)
                            return fail(QStringLiteral("模板工作表行号错误 ") + e.name);
                        row.setAttr(QStringLiteral("r"), QString::number(rowNo));
                        int colNo = 0;
                        for (XmlNode &c : row.children) {
                            if (!c.is(QStringLiteral("c")))
                                continue;
                            const CellRef ref = CellRef::parse(c.attr(QStringLiteral("r")));
                            colNo = ref.valid() ? ref.col : colNo + 1;
                            c.setAttr(QStringLiteral("r"), CellRef{colNo, rowNo}.text());
                        }
                    }
                }
                e.sheet = std::move(sheet);
            }
            m_sheets.push_back(std::move(e));
        }
    if (m_sheets.empty())
        return fail(QStringLiteral("模板中没有工作表"));
    return true;
}

QStringList Workbook::sheetNames() const
{
    QStringList names;
    for (const SheetEntry &e : m_sheets)
        names << e.name;
    return names;
}

Sheet *Workbook::sheet(int index)
{
    if (index < 0 || size_t(index) >= m_sheets.size())
        return nullptr;
    // Null for chart or dialog sheets, which have no Sheet.
    return m_sheets[size_t(index)].sheet.get();
}

int Workbook::sheetIndex(const QString &name) const
{
    // Case-insensitive; the first match wins.
    for (size_t i = 0; i < m_sheets.size(); ++i)
        if (m_sheets[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

bool Workbook::keepOnlySheet(int index)
{
    if (index < 0 || size_t(index) >= m_sheets.size() || !m_sheets[size_t(index)].sheet)
        return fail(QStringLiteral("模板中没有第%1个工作表").arg(index + 1));
    // The other sheets are removed by relationship id from the sheets list and from the workbook
    // relationships, so collectGarbage later drops their parts. Their sheet-local names go, and so
    // do global names whose formulas refer to a dropped sheet.
    QStringList dropped;
    QSet<QString> droppedIds;
    for (size_t i = 0; i < m_sheets.size(); ++i)
        if (int(i) != index) {
            dropped << m_sheets[i].name;
            droppedIds.insert(m_sheets[i].relId);
        }
    if (XmlNode *sheets = m_workbook.child(QStringLiteral("sheets")))
        std::erase_if(sheets->children,
                      [&](const XmlNode &s) { return s.is(QStringLiteral("sheet")) && droppedIds.contains(relIdAttr(s)); });
    if (XmlNode *names = m_workbook.child(QStringLiteral("definedNames"))) {
        std::erase_if(names->children, [&](XmlNode &n) {
            if (!n.is(QStringLiteral("definedName")))
                return false;
            if (n.hasAttr(QStringLiteral("localSheetId"))) {
                if (intAttr(n, QStringLiteral("localSheetId"), -1) != index)
                    return true;
                // The kept sheet becomes the only sheet, so its local names move to index 0.
                n.setAttr(QStringLiteral("localSheetId"), QStringLiteral("0"));
            }
            const QString formula = n.innerText();
            for (const QString &name : dropped)
                if (refersToSheet(formula, name))
                    return true;
            return false;
        });
        // An emptied definedNames element is removed.
        if (!names->child(QStringLiteral("definedName")))
            m_workbook.removeChildren(QStringLiteral("definedNames"));
    }
    if (XmlNode *views = m_workbook.child(QStringLiteral("bookViews")))
        for (XmlNode &v : views->children) {
            // activeTab and firstSheet index the old sheet list; without them both point at the
            // first sheet.
            v.removeAttr(QStringLiteral("activeTab"));
            v.removeAttr(QStringLiteral("firstSheet"));
        }
    if (XmlNode *rels = relsOf(m_workbookPart, false))
        std::erase_if(rels->children, [&](const XmlNode &r) {
            // The calculation chain names cells of every sheet; it is rebuilt on load.
            return droppedIds.contains(r.attr(QStringLiteral("Id"))) ||
                   r.attr(QStringLiteral("Type")).endsWith(QLatin1String("/calcChain"));
        });
    // The document properties list the sheet names; stale names would
    // outlive the dropped sheets, and the list is optional.
    const QString appPart = QStringLiteral("docProps/app.xml");
    if (m_package.has(appPart)) {
        XmlNode app;
        QString error;
        if (ParseXml(m_package.part(appPart), app, error)) {
            app.removeChildren(QStringLiteral("HeadingPairs"));
            app.removeChildren(QStringLiteral("TitlesOfParts"));
            m_package.setPart(appPart, WriteXml(app));
        }
    }
    // The kept entry is moved out before clear, so its Sheet survives.
    SheetEntry kept = std::move(m_sheets[size_t(index)]);
    m_sheets.clear();
    m_sheets.push_back(std::move(kept));
    // The kept sheet is the selected tab.
    if (XmlNode *views = m_sheets.front().sheet->m_root.child(QStringLiteral("sheetViews")))
        for (XmlNode &v : views->children)
            if (v.is(QStringLiteral("sheetView")))
                v.setAttr(QStringLiteral("tabSelected"), QStringLiteral("1"));
    return true;
}

void Workbook::collectGarbage()
{
    // Breadth-first search from the package's own relationships (part "" maps to _rels/.rels).
    // Each reachable part's rels is parsed from the package, and each internal target present in
    // the package is queued once. A rels part that cannot be parsed contributes no targets, so
    // parts reached only through it are removed.
    QSet<QString> reachable;
    std::deque<QString> todo{QString()};
    while (!todo.empty()) {
        const QString part = todo.front();
        todo.pop_front();
        const QString relsName = Package::relsPathOf(part);
        XmlNode rels;
        QString error;
        if (!m_package.has(relsName) || !ParseXml(m_package.part(relsName), rels, error))
            continue;
        reachable.insert(relsName);
        for (const XmlNode &r : rels.children) {
            // External targets such as links are not parts of the package.
            if (r.attr(QStringLiteral("TargetMode")) == QLatin1String("External"))
                continue;
            const QString target = Package::resolveTarget(part, r.attr(QStringLiteral("Target")));
            if (!target.isEmpty() && !reachable.contains(target) && m_package.has(target)) {
                reachable.insert(target);
                todo.push_back(target);
            }
        }
    }
    // [Content_Types].xml has no relationship pointing at it, so it is kept explicitly.
    reachable.insert(kContentTypes);
    for (const QString &name : m_package.partNames())
        if (!reachable.contains(name))
            m_package.removePart(name);
    // Overrides for removed parts are dropped; Defaults stay.
    std::erase_if(m_contentTypes.children, [&](const XmlNode &o) {
        return o.is(QStringLiteral("Override")) && !m_package.has(o.attr(QStringLiteral("PartName")).mid(1));
    });
}

void Workbook::flush()
{
    XmlNode *calc = m_workbook.child(QStringLiteral("calcPr"));
    if (!calc) {
        auto pos = m_workbook.children.end();
        for (auto it = m_workbook.children.begin(); it != m_workbook.children.end(); ++it)
            if (it->is(QStringLiteral("sheets")) || it->is(QStringLiteral("functionGroups")) ||
                it->is(QStringLiteral("externalReferences")) || it->is(QStringLiteral("definedNames")))
                pos = it + 1;
        calc = &*m_workbook.children.insert(pos, XmlNode::element(m_workbook.prefix() + QStringLiteral("calcPr")));
    }
    // fullCalcOnLoad makes the spreadsheet recompute formulas on open, since edited cells may feed
    // formulas whose cached values are stale.
    calc->setAttr(QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"));
    // The workbook part is always written, sheets only when dirty, and every loaded drawing and
    // relationship tree every time.
    m_package.setPart(m_workbookPart, WriteXml(m_workbook));
    for (const SheetEntry &e : m_sheets)
        if (e.sheet && e.sheet->m_dirty)
            m_package.setPart(e.part, WriteXml(e.sheet->m_root));
    for (const auto &[name, root] : m_drawings)
        m_package.setPart(name, WriteXml(root));
    for (const auto &[name, root] : m_rels)
        m_package.setPart(name, WriteXml(root));
    // The styles part's path is found again from the relationships, because only its tree is
    // cached.
    if (m_styles)
        for (const XmlNode &r : relsOf(m_workbookPart, true)->children)
            if (r.attr(QStringLiteral("Type")).endsWith(QLatin1String("/styles")))
                m_package.setPart(Package::resolveTarget(m_workbookPart, r.attr(QStringLiteral("Target"))), WriteXml(*m_styles));
    // Garbage collection reads the package copies of the rels, so it must run after they are
    // written. The content types go in last, so that Overrides removed by it are not written.
    collectGarbage();
    m_package.setPart(kContentTypes, WriteXml(m_contentTypes));
}

QByteArray Workbook::saveBytes()
{
    // Each call flushes, so the bytes reflect every edit so far. On failure the result is empty
    // and m_error holds the reason.
    flush();
    QString error;
    QByteArray bytes = m_package.save(error);
    if (bytes.isEmpty())
        fail(QStringLiteral("保存工作簿失败: ") + error);
    return bytes;
}

bool Workbook::save(const QString &path)
{
    const QByteArray bytes = saveBytes();
    if (bytes.isEmpty())
        return false;
    // Written beside the target and renamed over it: readers see the old file
    // or the whole new one. No flush to disk: a ticket is made to be printed
    // now, and a sync per ticket costs more than the whole fill.
    const QString temp = path + QStringLiteral(".part-") + QString::number(QRandomGenerator::global()->generate64(), 16);
    QFile f(temp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(bytes) != bytes.size() || !f.flush()) {
        const QString reason = f.errorString();
        f.remove();
        return fail(QStringLiteral("保存工作簿失败: ") + path + QLatin1Char(' ') + reason);
    }
    f.close();
    // If the rename fails, the temporary is removed and the error names the target path.
    if (!renameOver(temp, path)) {
        QFile::remove(temp);
        return fail(QStringLiteral("保存工作簿失败: ") + path);
    }
    return true;
}

} // namespace st::xlsx
