#pragma once

#include "JsonText.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace sim {

// A one-sheet .xlsx workbook of text cells: rows[i][j] is the cell of row
// i + 1, column j + 1; empty texts leave the cell out. Written by the back
// office itself (stored ZIP entries), so it shares no code with the clients
// that read it.
QByteArray SheetWorkbook(const QString &sheetName, const QList<QStringList> &rows);

// The weighing ticket as the back office exports it for printing: a title,
// then one label and value per row (B3 is the weighing number).
QByteArray TicketWorkbook(const ojson &weighing);

} // namespace sim
