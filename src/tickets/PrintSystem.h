#pragma once

#include "tickets/Tickets.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace st {

class PdfRenderer;

// One print job's settings; zero or empty values are left to the printer.
struct PrintOptions {
    QString printer; // empty: the default printer
    QString title;
    QString media; // a media name of the print system ("A4", "Custom.241x140mm")
    int copies = 1;
    int firstPage = 0, lastPage = 0; // used when both are above 0
    int orientation = 0; // 1 portrait, 2 landscape, 0 as the document says
    int scale = 0; // 1 none, 2 shrink to fit, 3 fit, 0 as the printer does
    int duplex = 0; // 1 one-sided, 2 and 3 long edge, 4 short edge, 0 as the printer does
};

// The IPP job attributes for `options`, in a fixed order.
std::vector<std::pair<QByteArray, QByteArray>> JobAttributes(const PrintOptions &options);

// A paper the printer offers: its print-system name and size in millimetres.
struct PaperForm {
    QString name;
    int widthMm = 0;
    int heightMm = 0;
};

// The print system: printers, their papers and jobs.
class PrintSpooler {
public:
    virtual ~PrintSpooler() = default;
    // The queue names; empty with `error` set when the print system is away.
    virtual QStringList printers(QString *error = nullptr) = 0;
    virtual QString defaultPrinter() = 0;
    virtual QList<PaperForm> papers(const QString &printer, QString *error = nullptr) = 0;
    virtual bool printFile(const QString &file, const PrintOptions &options, QString &error) = 0;
};

// CUPS through libcups.
class CupsSpooler : public PrintSpooler {
public:
    QStringList printers(QString *error = nullptr) override;
    QString defaultPrinter() override;
    QList<PaperForm> papers(const QString &printer, QString *error = nullptr) override;
    bool printFile(const QString &file, const PrintOptions &options, QString &error) override;
};

// Opens a file with the desktop's application for it.
using FileOpener = std::function<bool(const QString &path)>;
bool OpenWithDesktop(const QString &path);

// The station's ticket output: the workbook opened for the operator
// ("Excelout", "out"), its PDF previewed ("Preview"), or the PDF printed.
class OfficeTicketOutput : public TicketOutput {
public:
    OfficeTicketOutput(PdfRenderer &renderer, PrintSpooler &spooler, FileOpener opener = OpenWithDesktop);
    bool deliver(const TicketJob &job, QString &error) override;

private:
    PdfRenderer &m_renderer;
    PrintSpooler &m_spooler;
    FileOpener m_opener;
};

} // namespace st
