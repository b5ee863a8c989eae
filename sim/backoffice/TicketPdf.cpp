/*
 * Builds a one-page PDF by hand. The weighing's members become a single text stream of label and
 * value lines, and the five fixed objects are numbered in list order. Each object's byte offset is
 * recorded as it is appended, and the cross-reference table and trailer are written from those
 * offsets. Every text passes through pdfText, so only printable ASCII reaches the page in the
 * Helvetica font of object 5.
 */
#include "TicketPdf.h"

#include <QList>

namespace sim {

namespace {

// Escapes '(', ')' and '\' with a backslash so they cannot end the PDF string literal, and keeps
// the rest of printable ASCII. Every other UTF-16 unit becomes '?', except low surrogates, so a
// surrogate pair yields a single '?'. Example: "车A(1)" becomes "?A\(1\)".
QByteArray pdfText(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'(' || u == u')' || u == u'\\') {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x7f) {
            out += char(u);
        } else if (!c.isLowSurrogate()) {
            out += '?';
        }
    }
    return out;
}

} // namespace

QByteArray TicketPdf(const ojson &w)
{
    const QList<std::pair<const char *, const char *>> rows = {
        {"Ticket", "arriveNo"},        {"Plate", "carNo"},
        {"Type", "arriveType"},        {"Gross/first", "arriveWeighAmount"},
        {"First time", "arriveWeighTime"}, {"Second", "leaveWeighAmount"},
        {"Second time", "leaveWeighTime"}, {"Net", "realQuantity"},
        {"Goods", "allGoodsName"},     {"Waybill", "externalCode"},
    };
    // The title starts at x 40, y 380. Each row's "0 -26 Td" moves 26 units below the previous
    // line, so the tenth row sits at y 120.
    QByteArray content = "BT /F1 16 Tf 40 380 Td (Weighing ticket) Tj /F1 11 Tf";
    for (const auto &[label, key] : rows)
        content += " 0 -26 Td (" + pdfText(QString::fromLatin1(label) + QStringLiteral(": ") + Member(w, key)) + ") Tj";
    content += " ET\n";

    // List position is the object number minus one: "2 0 R", "3 0 R", "4 0 R" and "5 0 R" refer to
    // entries by that order, so reordering breaks the references. The stream's Length counts the
    // content bytes, including its final newline.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 420] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at its "n 0 obj" line.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The count includes the free entry for object 0, so five objects give 6. Each offset is
    // zero-padded to ten digits.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype off : offsets)
        pdf += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace sim
