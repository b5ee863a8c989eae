#pragma once

#include "tickets/PrintSystem.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace st {

// A list grid as the operator sees it (captions, records, footer; hidden
// rows and columns already left out) written into a new workbook: every
// cell as text in a thin box, columns as wide as their texts, the sheet
// named after the window caption. False with the reason in `error`.
bool WriteGridWorkbook(const QString &path, const QString &caption, const QList<QStringList> &rows, QString &error);

// The list export of the record windows: the workbook goes to `folder`
// (the home's Log/Export when empty) under the caption and the time, and
// is opened with the desktop's spreadsheet program.
bool ExportGridToExcel(const QString &caption, const QList<QStringList> &rows, QString &error,
                       const FileOpener &open = OpenWithDesktop, const QString &folder = {},
                       QString *writtenPath = nullptr);

} // namespace st
