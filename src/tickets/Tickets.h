#pragma once

#include "backend/GateRecords.h"
#include "backend/RecordCall.h"
#include "backend/WeighingRecords.h"
#include "backend/WeightLogRecords.h"

#include <QString>

#include <functional>

namespace st {

namespace xlsx {
class Sheet;
}

// One filled ticket on its way out.
struct TicketJob {
    QString workbookPath; // the filled workbook (a new file, never the template)
    QString title;
    QString mode; // "Excelout", "out", "Preview" (any case) or anything else: print
    QString printer; // empty: the default printer
    int copies = 1;
};

// Where filled tickets go: printed, previewed, or opened for the operator.
class TicketOutput {
public:
    virtual ~TicketOutput() = default;
    // False with the reason in `error`.
    virtual bool deliver(const TicketJob &job, QString &error) = 0;
};

// What the ticket routines need from the station.
struct TicketEnvironment {
    ApiContext api; // waybill and weighing reads; the remote configuration
    QString platformUrl; // the back-office address: private network or outside
    // The back office's print time; empty when it cannot tell.
    std::function<QString()> printTime;
    TicketOutput *output = nullptr;
    // Filled workbooks go below this folder; home's Log/Ticket when empty.
    QString outputDir;
};

// The weighing tickets: each fills its template from the records and hands
// it to the output. True when the ticket was printed, previewed or opened;
// on false the reason is in the record's ticketError and ticketResult is 1
// when the record is in the wrong state for the ticket, else -1.
class TicketPrinting {
public:
    explicit TicketPrinting(TicketEnvironment env);

    bool PrintArriveTicket(TPWBaseWeight &record);
    bool PrintArriveWaybillTicket(TPWBaseWeight &record);
    bool PrintLeaveTicket(TPWBaseWeight &record);
    bool PrintLeaveWaybillTicket(TPWBaseWeight &record);
    bool PrintEmptyCarWaybillTicket(TPWBaseWeight &record, const TMeterWayCar &waybill);
    bool PrintAlderLeaveTicket(TPWBaseWeight &record);
    bool PrintBirchLeaveTicket(TPWBaseWeight &record);
    bool PrintShiftTareTicket(TMeterWeightRecord &entry);
    bool PrintTransferTicket(TMeterWeightRecord &entry);
    bool PrintTransferWaybillTicket(TMeterWeightRecord &entry, const TPWBaseWeight &weighing);

    // The template is in the Excel folder, or was fetched into it. Only bare
    // file names are taken.
    bool EnsureTemplate(const QString &fileName);
    // The QR mode of an arrival ticket for the record's business kind.
    int ArriveQrMode(const TPWBaseWeight &record) const;

    // The station may change its address or configuration while running.
    TicketEnvironment &environment() { return m_env; }

    // The last filled workbook (tests and the record list read it).
    QString lastWorkbook() const { return m_lastWorkbook; }

    struct Fields; // the ticket request members of either record type
    struct Ticket; // one ticket's template, caption and cell writers

private:
    bool produce(Fields &fields, const Ticket &ticket);
    bool validated(TPWBaseWeight &record, const QString &templateName);
    QString printTimeFor(const QString &requested) const;
    TMeterWayCar readWaybill(const TPWBaseWeight &record, bool &found) const;
    bool exitWaybillTicket(TPWBaseWeight &record, const QString &templateName, bool emptyCar, const TMeterWayCar &waybill,
                           bool found, int copies);

    TicketEnvironment m_env;
    QString m_lastWorkbook;
};

// Weights and texts the tickets share, for the tickets and their tests.
namespace ticket {
// Heavier and lighter of the two weighings (equal: the leave weight is heavier).
struct Weights {
    double heavier = 0;
    double lighter = 0;
    bool leaveIsHeavier = true;
};
Weights SplitWeights(const QString &arrive, const QString &leave);
// realQuantity "0.####"; when zero or no number, |arrive - leave|.
QString NetWeight(const QString &realQuantity, const QString &arrive, const QString &leave);
// The waybill's bill number; `nullNullKeepsBill` applies the exception for
// an empty or "null-null" external code.
QString BillNumber(const TMeterWayCar &waybill, bool nullNullKeepsBill);
QString PackingRow(const TMeterWayCar &waybill); // empty: keep the template's text
QString DeductionRow(const TMeterWayCar &waybill); // empty: keep the template's text
QString WaybillTitle(const QString &arriveType, bool arrival);
QString EmptyCarTitle(const QString &arriveType);
bool IsWaybillKind(const QString &arriveType);
} // namespace ticket

} // namespace st
