#pragma once

#include "app/StationTicketPrinter.h"
#include "lanes/StationAssembly.h"

#include <memory>

namespace st {

class DialogPrompter;
class FactoryVehicleLists;
class GateDialogs;
class TFrmMain_publicWeight;

// The Station with its window, wired as the program runs it: the assembly,
// the tickets, the main form, the record lists, the video panels and, in the
// gate-post variant, the gates with their lists. main() and the window tests
// build it the same way.
class StationApp {
public:
    explicit StationApp(DialogPrompter &prompter, StationAssembly::Options options = {});
    ~StationApp();
    StationApp(const StationApp &) = delete;
    StationApp &operator=(const StationApp &) = delete;

    // Starts the station and builds the window; false (with the reason in
    // the error log) when the window could not be made.
    bool Start();

    StationAssembly &assembly() { return *m_assembly; }
    Station &station() { return m_assembly->station; }
    StationTicketPrinter &tickets() { return m_tickets; }
    // Null before Start.
    TFrmMain_publicWeight *window() { return m_window.get(); }

private:
    void wireWindow();
    void wireGatePost();

    DialogPrompter &m_prompter;
    StationTicketPrinter m_tickets;
    std::unique_ptr<StationAssembly> m_assembly;
    std::unique_ptr<GateDialogs> m_gateDialogs;
    std::unique_ptr<TFrmMain_publicWeight> m_window;
    FactoryVehicleLists *m_lists = nullptr; // owned by the window
};

} // namespace st
