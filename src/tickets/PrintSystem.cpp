/*
 * Sends ticket files to CUPS queues and opens files on the desktop. JobAttributes turns
 * PrintOptions into CUPS option pairs, and CupsSpooler uses them to submit a file; it also lists
 * queues, the default queue and a queue's paper sizes. OfficeTicketOutput::deliver takes a
 * workbook job. The "excelout" and "out" modes open the workbook itself. Otherwise it first checks
 * that some printer exists, renders a PDF next to the workbook, then opens that PDF ("preview") or
 * spools it.
 */
#include "tickets/PrintSystem.h"

#include "tickets/OfficeRenderer.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <cups/cups.h>

namespace st {

// Only options holding a meaningful value become attributes, so a default PrintOptions yields none
// and the queue's own defaults apply. Example: copies 2 with pages 3 to 5 gives "copies"="2" and
// "page-ranges"="3-5".
std::vector<std::pair<QByteArray, QByteArray>> JobAttributes(const PrintOptions &o)
{
    std::vector<std::pair<QByteArray, QByteArray>> a;
    if (o.copies > 1)
        a.emplace_back("copies", QByteArray::number(o.copies));
    // Both bounds must be positive; with only one set, every page prints.
    if (o.firstPage > 0 && o.lastPage > 0)
        a.emplace_back("page-ranges", QByteArray::number(o.firstPage) + '-' + QByteArray::number(o.lastPage));
    if (!o.media.trimmed().isEmpty())
        a.emplace_back("media", o.media.trimmed().toUtf8());
    // Orientation 1 sends IPP value 3 (portrait) and 2 sends 4 (landscape); any other value sends
    // nothing.
    if (o.orientation == 1)
        a.emplace_back("orientation-requested", "3");
    else if (o.orientation == 2)
        a.emplace_back("orientation-requested", "4");
    // Slot 0 is never read; scale 1 to 3 picks the keyword, e.g. scale 2 sends "auto-fit".
    static const char *const scaling[] = {nullptr, "none", "auto-fit", "fit"};
    if (o.scale >= 1 && o.scale <= 3)
        a.emplace_back("print-scaling", scaling[o.scale]);
    // Duplex 2 and 3 both give long-edge two-sided printing.
    static const char *const sides[] = {nullptr, "one-sided", "two-sided-long-edge", "two-sided-long-edge",
                                        "two-sided-short-edge"};
    if (o.duplex >= 1 && o.duplex <= 4)
        a.emplace_back("sides", sides[o.duplex]);
    return a;
}

namespace {

QString cupsError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

} // namespace

QStringList CupsSpooler::printers(QString *error)
{
    cups_dest_t *dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList names;
    // Destinations with an instance name are skipped, so each queue is listed once.
    for (int i = 0; i < n; ++i)
        if (!dests[i].instance)
            names << QString::fromUtf8(dests[i].name);
    // An error is reported only when no destination came back and the last CUPS status is past the
    // OK range.
    if (n == 0 && error && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        *error = cupsError();
    cupsFreeDests(n, dests);
    return names;
}

QString CupsSpooler::defaultPrinter()
{
    cups_dest_t *dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    // A null name makes cupsGetDest pick the default destination; the name is copied before the
    // list that `d` points into is freed.
    const cups_dest_t *d = cupsGetDest(nullptr, nullptr, n, dests);
    const QString name = d ? QString::fromUtf8(d->name) : QString();
    cupsFreeDests(n, dests);
    return name;
}

QList<PaperForm> CupsSpooler::papers(const QString &printer, QString *error)
{
    QList<PaperForm> forms;
    // An empty printer name asks CUPS for the default destination.
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.isEmpty() ? nullptr : printer.toUtf8().constData(), nullptr);
    if (!dest) {
        if (error)
            *error = cupsError();
        return forms;
    }
    cups_dinfo_t *info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (info) {
        const int count = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, dest, info, CUPS_MEDIA_FLAGS_DEFAULT);
        for (int i = 0; i < count; ++i) {
            cups_size_t size;
            // CUPS sizes are in hundredths of a millimetre, so 21000 becomes 210.
            if (cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, dest, info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
                forms.push_back({QString::fromUtf8(size.media), size.width / 100, size.length / 100});
        }
        cupsFreeDestInfo(info);
    } else if (error) {
        *error = cupsError();
    }
    cupsFreeDests(1, dest);
    return forms;
}

bool CupsSpooler::printFile(const QString &file, const PrintOptions &o, QString &error)
{
    // A blank printer falls back to the default queue; with neither, nothing is submitted.
    const QString printer = o.printer.trimmed().isEmpty() ? defaultPrinter() : o.printer.trimmed();
    if (printer.isEmpty()) {
        error = QStringLiteral("没有可用的打印机 ") + cupsError();
        return false;
    }
    cups_option_t *options = nullptr;
    int n = 0;
    for (const auto &[name, value] : JobAttributes(o))
        n = cupsAddOption(name.constData(), value.constData(), n, &options);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.toUtf8().constData(), QFile::encodeName(file).constData(),
                                   o.title.toUtf8().constData(), n, options);
    cupsFreeOptions(n, options);
    // Job id 0 means CUPS refused the file.
    if (job <= 0) {
        error = QStringLiteral("打印失败(") + printer + QStringLiteral("): ") + cupsError();
        return false;
    }
    return true;
}

bool OpenWithDesktop(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

OfficeTicketOutput::OfficeTicketOutput(PdfRenderer &renderer, PrintSpooler &spooler, FileOpener opener)
    : m_renderer(renderer)
    , m_spooler(spooler)
    , m_opener(std::move(opener))
{
}

bool OfficeTicketOutput::deliver(const TicketJob &job, QString &error)
{
    // Modes match after trimming and lower-casing, so " Preview" works.
    const QString mode = job.mode.trimmed().toLower();
    if (mode == QLatin1String("excelout") || mode == QLatin1String("out")) {
        if (m_opener(job.workbookPath))
            return true;
        error = QStringLiteral("无法打开 ") + job.workbookPath;
        return false;
    }
    // Nothing to print on: the office is not kept busy for a page nobody gets.
    if (mode != QLatin1String("preview") && job.printer.trimmed().isEmpty() &&
        m_spooler.defaultPrinter().isEmpty()) {
        QString why;
        if (m_spooler.printers(&why).isEmpty()) {
            error = QStringLiteral("没有可用的打印机") + (why.isEmpty() ? QString() : QStringLiteral(" ") + why);
            return false;
        }
    }
    const QFileInfo info(job.workbookPath);
    // Same folder and base name, e.g. "t.v1.xlsx" gives "t.v1.pdf".
    const QString pdf = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".pdf");
    if (!m_renderer.render(job.workbookPath, pdf, error))
        return false;
    if (mode == QLatin1String("preview")) {
        if (m_opener(pdf))
            return true;
        error = QStringLiteral("无法打开 ") + pdf;
        return false;
    }
    // Only printer, title and copies pass on, so at most "copies" becomes an attribute.
    PrintOptions options;
    options.printer = job.printer;
    options.title = job.title;
    options.copies = job.copies;
    return m_spooler.printFile(pdf, options, error);
}

} // namespace st
