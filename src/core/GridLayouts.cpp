/*
 * Applies, saves and deletes grid column widths in the INI file at home().gridFile(), one section
 * per layout. GridWidthsAccess maps the mode to a section and reads the whole file. applyLayout or
 * the save and delete branches then change the file in memory, and it is written back only when
 * something changed. The resize modes only switch column resizing and never touch the file.
 */
#include "core/GridLayouts.h"

#include "core/DecimalFormat.h"
#include "core/HomePaths.h"
#include "core/IniFile.h"
#include "core/SettingsStore.h"

#include <QStringList>

namespace st {

namespace {

QString sectionFor(int mode, const QString &layoutName)
{
    // The default and public layouts use fixed sections; named layouts use the upper-cased layout
    // name, as GridLayoutName builds it.
    switch (mode) {
    case GridApplyDefault:
        return QStringLiteral("default");
    case GridApplyPublic:
    case GridSavePublic:
        return QStringLiteral("public");
    default:
        return layoutName.toUpper();
    }
}

// True when the section exists, even if no width is applied; changed is set only when a deleted
// layout's section is removed.
bool applyLayout(GridColumns &grid, IniFile &file, const QString &section, bool &changed)
{
    if (!file.hasSection(section))
        return false;
    const int count = int(ParseWholeNumber(file.value(section, QStringLiteral("Colcount"))).value_or(0));
    const QString widths = file.value(section, QStringLiteral("Colwidths")).trimmed();
    // A DelFlag other than "0" marks a deleted layout: its section is dropped and the file
    // rewritten, and no widths are applied.
    if (file.value(section, QStringLiteral("DelFlag"), QStringLiteral("0")).trimmed() != QLatin1String("0")) {
        file.eraseSection(section);
        changed = true;
        return true;
    }
    if (grid.columnCount() != count)
        return true; // saved for another column set: keep the designed widths
    const QStringList parts = widths.split(QLatin1Char(','));
    for (int c = 0; c < grid.columnCount() && c < parts.size(); ++c) {
        // Parts that are not whole numbers read as 0 and are skipped: with "80,,120" and three
        // columns, the middle column keeps its width.
        const int w = int(ParseWholeNumber(parts.at(c)).value_or(0));
        // A hidden column stays hidden, and a stored 0 never hides one.
        if (grid.columnWidth(c) != 0 && w > 0)
            grid.setColumnWidth(c, w);
    }
    return true;
}

} // namespace

QString GridLayoutName(const QString &formName, const QString &gridName)
{
    return (formName + QStringLiteral("!@#") + gridName).toUpper();
}

bool GridWidthsAccess(GridColumns &grid, int mode, const QString &layoutName)
{
    if (mode == GridAllowResize || mode == GridForbidResize) {
        grid.setColumnResizing(mode == GridAllowResize);
        return true;
    }
    const QString path = home().gridFile();
    EnsureSettingsFolder(path);
    IniFile file;
    file.load(path);
    const QString section = sectionFor(mode, layoutName);
    bool changed = false;
    bool result = false;
    switch (mode) {
    case GridApplyDefault:
    case GridApplyPublic:
    case GridApplyNamed:
        result = applyLayout(grid, file, section, changed);
        break;
    case GridSavePublic:
    case GridSaveNamed: {
        // Three columns of width 80, 0 and 120 save as Colcount=3 and Colwidths=80,0,120; on apply
        // the stored 0 is ignored.
        QStringList widths;
        for (int c = 0; c < grid.columnCount(); ++c)
            widths << QString::number(grid.columnWidth(c));
        file.setValue(section, QStringLiteral("Colcount"), QString::number(grid.columnCount()));
        file.setValue(section, QStringLiteral("Colwidths"), widths.join(QLatin1Char(',')));
        changed = true;
        result = true;
        break;
    }
    case GridDeleteNamed:
        if (file.hasSection(section)) {
            file.eraseSection(section);
            // Leaves a section holding only DelFlag=1, so the next apply under that name removes
            // it and returns true.
            file.setValue(section, QStringLiteral("DelFlag"), QStringLiteral("1"));
            changed = true;
            result = true;
        }
        break;
    default:
        // An unknown mode returns before the file is written.
        return false;
    }
    // A failed save makes the call return false, even after widths were applied.
    if (changed && !file.save(path))
        return false;
    return result;
}

} // namespace st
