/*
 * Assembles the ticket chain once bound: the office renderer, an office output over the
 * print-system spooler, ticket filling in TicketPrinting, and PrintDispatch on top. Before bind,
 * every print method returns false because the parts do not exist yet. Each print first calls
 * refresh, which copies the binding's current API context and platform URL into both environments,
 * so a changed address or login takes effect on the next ticket.
 */
#include "app/StationTicketPrinter.h"

#include "backend/BackendClient.h"
#include "core/HomePaths.h"
#include "core/MessageLog.h"
#include "core/StationSettings.h"
#include "tickets/OfficeRenderer.h"
#include "tickets/PrintDispatch.h"
#include "tickets/PrintSystem.h"
#include "tickets/Tickets.h"

namespace st {

// The members are destroyed in reverse order (dispatch, tickets, output, spooler, renderer), so
// each part goes before the parts it points into.
struct StationTicketPrinter::Parts {
    Binding binding;
    std::unique_ptr<OfficeRenderer> renderer;
    CupsSpooler spooler;
    std::unique_ptr<OfficeTicketOutput> output;
    std::unique_ptr<TicketPrinting> tickets;
    std::unique_ptr<PrintDispatch> dispatch;
};

StationTicketPrinter::StationTicketPrinter()
    : m(std::make_unique<Parts>())
{
}

StationTicketPrinter::~StationTicketPrinter() = default;

// Each call builds the whole chain anew. TicketPrinting and PrintDispatch start with empty
// environments, and refresh fills them at the end.
void StationTicketPrinter::bind(Binding binding)
{
    m->binding = std::move(binding);
    OfficeOptions office;
    // A private office profile of this station, never the user's own.
    office.profileRoot = home().bin() + QStringLiteral("/office");
    m->renderer = std::make_unique<OfficeRenderer>(office);
    m->output = std::make_unique<OfficeTicketOutput>(*m->renderer, m->spooler);
    m->tickets = std::make_unique<TicketPrinting>(TicketEnvironment{});
    DispatchEnvironment d;
    m->dispatch = std::make_unique<PrintDispatch>(d);
    refresh();
}

// The address and the configuration may have changed since the last ticket.
void StationTicketPrinter::refresh()
{
    // A missing API callback or missing settings give an empty context and an empty URL rather
    // than a failure; the message callback drops text when no MessageLog was bound.
    const Binding &b = m->binding;
    const ApiContext api = b.api ? b.api() : ApiContext{};
    const QString url = b.settings ? b.settings->value(keys::PlatformUrl) : QString();
    TicketEnvironment &t = m->tickets->environment();
    t.api = api;
    t.platformUrl = url;
    t.printTime = [] { return backend().GetPrintTime(); };
    t.output = m->output.get();
    DispatchEnvironment &d = m->dispatch->environment();
    d.api = api;
    d.platformUrl = url;
    d.settings = b.settings;
    d.tickets = m->tickets.get();
    d.spooler = &m->spooler;
    d.renderer = m->renderer.get();
    MessageLog *messages = b.messages;
    d.message = [messages](const QString &text) {
        if (messages)
            messages->ShowMessageLine(text);
    };
    d.speak = b.speak;
}

// Weighing prints and reprints share one dispatch path; the last argument, true for a reprint, is
// the only difference.
bool StationTicketPrinter::PrintAfterWeighing(TPWBaseWeight &record)
{
    if (!m->dispatch)
        return false;
    refresh();
    return m->dispatch->PrintAfterWeighing(&record, false);
}

// The copy count is accepted but not passed on; the dispatch receives only the entry and the
// printer.
bool StationTicketPrinter::PrintWeightLog(TMeterWeightRecord &entry, const QString &printer, int)
{
    if (!m->dispatch)
        return false;
    refresh();
    return m->dispatch->PrintWeightLog(entry, printer);
}

bool StationTicketPrinter::Reprint(TPWBaseWeight &record)
{
    if (!m->dispatch)
        return false;
    refresh();
    return m->dispatch->PrintAfterWeighing(&record, true);
}

// Shift-tare and transfer tickets go straight to TicketPrinting, not through PrintDispatch.
bool StationTicketPrinter::PrintShiftTare(TMeterWeightRecord &entry)
{
    if (!m->tickets)
        return false;
    refresh();
    return m->tickets->PrintShiftTareTicket(entry);
}

bool StationTicketPrinter::PrintTransfer(TMeterWeightRecord &entry)
{
    if (!m->tickets)
        return false;
    refresh();
    return m->tickets->PrintTransferTicket(entry);
}

} // namespace st
