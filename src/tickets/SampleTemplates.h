#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace st {

// Our own sample ticket templates: one workbook per file name the tickets
// use, laid out as a weighing ticket with a label beside every cell the
// ticket fills, plus the custom-paper workbook. Sites replace them with
// their own; a site file is never overwritten.
QStringList SampleTemplateNames();

// The sample workbook for `fileName` as .xlsx bytes; empty for other names.
QByteArray SampleTemplate(const QString &fileName);

// Writes every sample template missing from `dir` (created when needed).
// Never overwrites. Returns the names written.
QStringList InstallSampleTemplates(const QString &dir);

// The custom-paper workbook's papers: sheet name and CUPS media name.
struct SamplePaper {
    QString name;
    QString media;
};
QList<SamplePaper> SamplePapers();

} // namespace st
