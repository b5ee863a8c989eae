// A ticket template from outside (a site's own, or one the back office
// sent): one of its XML parts replaced by the input, then the whole filling
// path: open, keep the first sheet, write cells, hide a row, save.
#include "tickets/SampleTemplates.h"
#include "tickets/XlsxPackage.h"
#include "tickets/XlsxWorkbook.h"

#include <QCoreApplication>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QStringList names = st::SampleTemplateNames();
    static const QByteArray sample = st::SampleTemplate(names.value(0));
    if (size < 2 || sample.isEmpty())
        return 0;
    st::xlsx::Package package;
    QString error;
    if (!package.load(sample, error))
        return 0;
    const QStringList parts = package.partNames();
    // The first byte picks the part the rest replaces.
    const QString part = parts.at(int(data[0]) % int(parts.size()));
    package.setPart(part, QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    const QByteArray zip = package.save(error);
    if (zip.isEmpty())
        return 0;

    st::xlsx::Workbook book;
    if (!book.openBytes(zip) || !book.keepOnlySheet(0))
        return 0;
    if (st::xlsx::Sheet *s = book.sheet(0)) {
        s->setCellText(QStringLiteral("B3"), QStringLiteral("粤A12345"));
        s->setCellNumber(QStringLiteral("B6"), 35.78);
        s->hideRow(8);
        s->setColumnWidth(2, 30);
        (void)s->cellText(QStringLiteral("A2"));
    }
    (void)book.saveBytes();
    return 0;
}
