/*
 * Fuzzes the xlsx layer with damaged copies of a sample template. It first flips raw bytes of the
 * zipped package, then damages one XML part of an otherwise intact package. Every damaged input
 * goes through exercise, which opens, edits and saves it. The fixed seed makes each run damage the
 * same bytes.
 */
#include "tickets/SampleTemplates.h"
#include "tickets/XlsxPackage.h"
#include "tickets/XlsxWorkbook.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace st::xlsx;

namespace {

// Opens, fills and saves whatever it is given; only a crash or a hang fails.
void exercise(const QByteArray &bytes)
{
    // A rejected input must still explain itself with an error. Anything that opens must survive
    // every edit below, including a cell far from the text, a zero column width and picture bytes
    // that are not an image.
    Workbook book;
    if (!book.openBytes(bytes)) {
        EXPECT_FALSE(book.error().isEmpty());
        return;
    }
    if (!book.keepOnlySheet(0))
        return;
    Sheet *s = book.sheet(0);
    s->setCellText(QStringLiteral("B3"), QStringLiteral("粤A12345"));
    s->setCellText(QStringLiteral("A2"), s->cellText(QStringLiteral("A2")) + QStringLiteral("（补打）"));
    s->hideRow(8);
    s->setColumnWidth(3, 0);
    s->setCellFontSize(QStringLiteral("J10"), 9);
    s->setPrintTitleRows(2);
    s->addPicture(QByteArray("png"), CellRange::parse(QStringLiteral("A16:C21")), {5, 5}, {50, 50});
    book.saveBytes();
}

} // namespace

// Random damage to the package bytes and to each XML part of a real template.
TEST(XlsxFuzz, DamagedTemplatesNeverCrash)
{
    QRandomGenerator rng(20250305);
    const QByteArray good = st::SampleTemplate(QStringLiteral("12出厂过磅单-WayCar.xlsx"));
    for (int i = 0; i < 300; ++i) {
        QByteArray bytes = good;
        // One to eight bytes per round, each set to a random value.
        const int flips = 1 + int(rng.bounded(8));
        for (int f = 0; f < flips; ++f)
            bytes[int(rng.bounded(quint32(bytes.size())))] = char(rng.bounded(256));
        exercise(bytes);
    }
    Package package;
    QString error;
    ASSERT_TRUE(package.load(good, error));
    const QStringList parts = package.partNames();
    // Each round reloads the good package, so damage never accumulates across rounds.
    for (int i = 0; i < 600; ++i) {
        Package damaged;
        ASSERT_TRUE(damaged.load(good, error));
        const QString name = parts[int(rng.bounded(quint32(parts.size())))];
        QByteArray xml = damaged.part(name);
        switch (rng.bounded(4)) {
        case 0: // truncate
            xml.truncate(int(rng.bounded(quint32(xml.size() + 1))));
            break;
        case 1: // flip a few characters
            for (int f = 0; f < 4; ++f)
                xml[int(rng.bounded(quint32(xml.size())))] = "<>/\"=x0 -:"[rng.bounded(10)];
            break;
        case 2: // drop a span
        {
            const int at = int(rng.bounded(quint32(xml.size())));
            // Removes up to 199 bytes, clipped at the end of the data.
            xml.remove(at, int(rng.bounded(200)));
            break;
        }
        default: // odd numbers where numbers belong
            // Cell and row references become huge or negative, and count attributes stop being
            // numbers.
            xml.replace("r=\"", rng.bounded(2) ? "r=\"99999999" : "r=\"-");
            xml.replace("count=\"", "count=\"x");
            break;
        }
        damaged.setPart(name, xml);
        // The package is zipped again, so exercise sees a readable archive with one broken part.
        exercise(damaged.save(error));
    }
}
