/*
 * Produces .xlsx bytes from rows of text. SheetWorkbook turns rows into inline-string cells and
 * wraps them in six fixed package parts. storedZip then packs those parts uncompressed, taking
 * checksums from crc32Of and little-endian fields from put16 and put32. TicketWorkbook only
 * arranges a weighing's members into label and value rows before handing them to SheetWorkbook.
 * xmlText and columnName keep the cell text and the cell references well formed.
 */
#include "TicketSheet.h"

#include <QtEndian>

#include <array>

namespace sim {

namespace {

// Table-driven reflected CRC-32. The 256-entry table is built once, on the first call, from
// polynomial 0xEDB88320. Each data byte, XORed with the low byte of the running value, picks a
// table entry. The value starts and ends inverted, so empty data gives 0.
quint32 crc32Of(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data)
        crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Appends v low byte first, as every ZIP field written here is little-endian.
void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// A ZIP archive whose entries are stored uncompressed.
QByteArray storedZip(const QList<std::pair<QByteArray, QByteArray>> &entries)
{
    constexpr quint16 kTime = 0, kDate = (45 << 9) | (1 << 5) | 1; // 2025-01-01 00:00
    QByteArray out, central;
    for (const auto &entry : entries) {
        const QByteArray &name = entry.first;
        const QByteArray &data = entry.second;
        // The local header's offset is taken before that header is written. The central record
        // repeats it so a reader can find the entry.
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32Of(data);
        // Writes the shared fields for both records. The central variant adds made-by, comment
        // length, disk, attributes and the offset, and both end with the name. Because entries are
        // stored uncompressed, both size fields are data.size().
        auto header = [&](QByteArray &h, bool centralEntry) {
            put32(h, centralEntry ? 0x02014b50u : 0x04034b50u);
            if (centralEntry)
                put16(h, 20); // made by
            put16(h, 20);     // needed to extract
            put16(h, 0);      // flags
            put16(h, 0);      // stored
            put16(h, kTime);
            put16(h, kDate);
            put32(h, crc);
            put32(h, quint32(data.size()));
            put32(h, quint32(data.size()));
            put16(h, quint16(name.size()));
            put16(h, 0); // extra
            if (centralEntry) {
                put16(h, 0); // comment
                put16(h, 0); // disk
                put16(h, 0); // internal attributes
                put32(h, 0); // external attributes
                put32(h, offset);
            }
            h += name;
        };
        // Local headers and data go to out in entry order, while central records collect
        // separately, so the central directory follows all the data.
        header(out, false);
        out += data;
        header(central, true);
    }
    // The end record holds two zero disk numbers, the entry count for this disk and in total, the
    // central directory's size and offset, and an empty comment.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    put32(out, 0x06054b50u);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

// Text for XML content and attributes; characters XML cannot carry are dropped.
QByteArray xmlText(const QString &text)
{
    // Escapes the four markup characters and drops control characters other than tab, newline and
    // carriage return. Everything from 0x20 up passes through, surrogates included, and the result
    // is encoded as UTF-8. Example: "A<B & \x01" becomes "A&lt;B &amp; ".
    QString s;
    s.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'&')
            s += QStringLiteral("&amp;");
        else if (u == u'<')
            s += QStringLiteral("&lt;");
        else if (u == u'>')
            s += QStringLiteral("&gt;");
        else if (u == u'"')
            s += QStringLiteral("&quot;");
        else if (u >= 0x20 || u == u'\t' || u == u'\n' || u == u'\r')
            s += c;
    }
    return s.toUtf8();
}

QByteArray columnName(int col)
{
    QByteArray name;
    // Bijective base 26 with no zero digit: 1 gives A, 26 gives Z, 27 gives AA. Trace for 28:
    // (28-1)%26 is 1, giving B; n becomes 1, giving A; the result is AB. A col of 0 yields an
    // empty name.
    for (int n = col; n > 0; n = (n - 1) / 26)
        name.prepend(char('A' + (n - 1) % 26));
    return name;
}

} // namespace

QByteArray SheetWorkbook(const QString &sheetName, const QList<QStringList> &rows)
{
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

    QByteArray data;
    // Row and column numbers follow list positions, so skipped empty cells and rows leave gaps
    // rather than shifting later ones. A row with no non-empty cell is left out altogether.
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QByteArray cells;
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            if (rows[r][c].isEmpty())
                continue;
            // Each cell carries its text inline, so no shared string part is needed, and xml:space
            // keeps leading and trailing spaces. Example: rows[2][1] becomes cell B3.
            cells += "<c r=\"" + columnName(int(c) + 1) + QByteArray::number(r + 1) + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                     + xmlText(rows[r][c]) + "</t></is></c>";
        }
        if (!cells.isEmpty())
            data += "<row r=\"" + QByteArray::number(r + 1) + "\">" + cells + "</row>";
    }

    // The content types name every part. The sheet's r:id rId1 in workbook.xml must match rId1 in
    // workbook.xml.rels, which points at sheet1.xml. The styles part declares one font, two fills,
    // one border and one cell format.
    const QList<std::pair<QByteArray, QByteArray>> parts = {
        {"[Content_Types].xml",
         decl + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                "</Types>"},
        {"_rels/.rels",
         decl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                "</Relationships>"},
        {"xl/workbook.xml",
         decl + "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel + "\"><sheets><sheet name=\"" + xmlText(sheetName)
             + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         decl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                "<Relationship Id=\"rId2\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/>"
                "</Relationships>"},
        {"xl/worksheets/sheet1.xml",
         decl + "<worksheet xmlns=\"" + main + "\" xmlns:r=\"" + rel + "\"><sheetData>" + data + "</sheetData></worksheet>"},
        {"xl/styles.xml",
         decl + "<styleSheet xmlns=\"" + main + "\">"
                "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
                "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
                "</styleSheet>"},
    };
    return storedZip(parts);
}

QByteArray TicketWorkbook(const ojson &w)
{
    const QList<std::pair<const char *, const char *>> lines = {
        {"称重序号", "arriveNo"},        {"车牌号", "carNo"},
        {"业务类型", "arriveType"},      {"一次重量", "arriveWeighAmount"},
        {"一次时间", "arriveWeighTime"}, {"二次重量", "leaveWeighAmount"},
        {"二次时间", "leaveWeighTime"},  {"净重", "realQuantity"},
        {"货物", "allGoodsName"},        {"运单号", "externalCode"},
    };
    // Row 1 holds tissueName, row 2 the title, and rows 3 to 12 hold a label in column A and its
    // value in column B, in the order of lines. So B3 is arriveNo. Labels go through fromUtf8
    // because the literals are UTF-8 bytes.
    QList<QStringList> rows = {{Member(w, "tissueName")}, {QStringLiteral("过磅单")}};
    for (const auto &[label, key] : lines)
        rows.append({QString::fromUtf8(label), Member(w, key)});
    return SheetWorkbook(QStringLiteral("sheet1"), rows);
}

} // namespace sim
