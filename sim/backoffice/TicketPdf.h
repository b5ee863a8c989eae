#pragma once

#include "JsonText.h"

#include <QByteArray>

namespace sim {

// A one-page PDF weighing ticket with the main members of a weighing, as the
// back office renders it for printing. Only Latin text is drawn (the built-in
// PDF fonts have no Chinese); other characters show as "?".
QByteArray TicketPdf(const ojson &weighing);

} // namespace sim
