#pragma once

#include "tickets/PrintSystem.h"
#include "tickets/Tickets.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace st::xlsx {
class Workbook;
}

namespace st {

class PdfRenderer;
class StationSettings;

// A spreadsheet print request (downloaded back-office and AFC tickets).
struct TKavoPrinter {
    QString errorText;
    QString businessKind;
    QString jobMode;
    QString printerName;
    QString fileName;
    int paperCode = 0;
    QString paperName;
    QString pageStyle;
    QString titleRows;
    QString keepAllSheets;
    QString useWps;
    QString media; // the print system's paper found for paperName
};

// A PDF print request. The parameter strings are those of the two Windows
// PDF programs, kept for the log; the job itself goes to the print system.
struct TPdfMachine {
    QString errorText;
    bool waitForExit = false;
    QString programName;
    int program = 0; // 2 SumatraPDF, 0 or 1 PDFtoPrinter
    QString fileName;
    QString printerName;
    QString paperName;
    int orientation = 1;
    int scale = 0;
    int firstPage = 0, lastPage = 0;
    int copies = 1;
    int duplex = 0;
};

// The parameters of the PDF program for `request` (file name as given).
QString PdfProgramParameters(const TPdfMachine &request);
// A platform address as a query value of the proxy.
QString EncodeProxyValue(const QString &address);

// Everything the dispatch works with besides the records.
struct DispatchEnvironment {
    ApiContext api;
    QString platformUrl; // back-office base address, ends with "/"
    const StationSettings *settings = nullptr;
    TicketPrinting *tickets = nullptr;
    PrintSpooler *spooler = nullptr;
    PdfRenderer *renderer = nullptr;
    FileOpener openFile = OpenWithDesktop;
    std::function<bool(const QUrl &)> openLink; // empty: the desktop's browser
    std::function<void(const QString &)> message; // the operator message log
    std::function<void(const QString &)> speak;
    // Downloads `address` into `file`; empty: DownloadToFile.
    std::function<bool(const QString &address, const QString &file, bool encode)> download;
};

// Decides after a weighing (or a reprint) which ticket prints and how.
class PrintDispatch {
public:
    explicit PrintDispatch(DispatchEnvironment env);

    // True when nothing more is to be done; false when a ticket failed, with
    // the reason in the record's ticketError.
    bool PrintAfterWeighing(TPWBaseWeight *record, bool fromRecordList = false);
    // The weight-log tickets of the lanes, always one copy: the transfer
    // ticket for an entry noted "中转过磅单", else the shift-tare ticket.
    bool PrintWeightLog(TMeterWeightRecord &entry, const QString &printer);

    // The station may change its address or configuration while running.
    DispatchEnvironment &environment() { return m_env; }

    // "临时导出Excel": weighing tickets without a mode open on screen.
    bool temporaryExcelOut = false;

    void FindPaperCode(TKavoPrinter &request);
    bool OpenPrintJob(TKavoPrinter &request);
    bool PrintExcelFile(TKavoPrinter &request, int fitMode);
    bool PrintAfcExcelFile(TKavoPrinter &request, int fitMode);
    int PrintPdf(int program, const QString &file, const QString &paper, const QString &printer, int orientation,
                 int scale, int firstPage, int lastPage, int copies, int duplex);
    int PrintPdfNoWait(int program, const QString &file, const QString &paper, const QString &printer, int orientation,
                       int scale, int firstPage, int lastPage, int copies, int duplex);
    int RunPdfPrinter(TPdfMachine &request);
    QString DownloadPdf(const QString &address, bool encode);
    QString DownloadExcel(const QString &address, bool encode);

    // Paper caches by kind group: sales, purchase, transfer.
    struct PaperCache {
        QString name;
        int code = 0;
        QString media;
    };
    PaperCache papers[3];

private:
    bool openForPrint(TKavoPrinter &request, xlsx::Workbook &book, bool logRequest);
    bool dispatch(TPWBaseWeight &copy, bool fromList);
    void afcPath(TPWBaseWeight &copy, bool fromList);
    bool downloadPath(TPWBaseWeight &copy);
    QString setting(const QString &key) const;
    QString outsideOr(const QString &configNo, const QString &inside, const QString &outside) const;
    QString downloadTo(const QString &address, bool encode, const QString &folder, const QString &ext, const QString &what);
    bool outputWorkbook(TKavoPrinter &request, const QString &workbook);
    void say(const QString &line) const;

    DispatchEnvironment m_env;
};

} // namespace st
