#pragma once

#include "lanes/LanePorts.h"

#include <functional>
#include <memory>

namespace st {

class MessageLog;
class StationSettings;
struct ApiContext;

// The station's tickets: templates filled and rendered by the office suite,
// printed through the print system. Created before the station and bound to
// it once the station exists; the office stays warm between tickets.
class StationTicketPrinter : public TicketPrinter {
public:
    StationTicketPrinter();
    ~StationTicketPrinter() override;

    struct Binding {
        StationSettings *settings = nullptr;
        MessageLog *messages = nullptr;
        std::function<ApiContext()> api;
        std::function<void(const QString &)> speak;
    };
    void bind(Binding binding);

    bool PrintAfterWeighing(TPWBaseWeight &record) override;
    bool PrintWeightLog(TMeterWeightRecord &entry, const QString &printer, int copies) override;
    // The record lists' reprints: a weighing, a shift tare and a transfer.
    bool Reprint(TPWBaseWeight &record);
    bool PrintShiftTare(TMeterWeightRecord &entry);
    bool PrintTransfer(TMeterWeightRecord &entry);

private:
    void refresh();
    struct Parts;
    std::unique_ptr<Parts> m;
};

} // namespace st
