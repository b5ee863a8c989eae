#pragma once

#include <QString>

namespace st {

// The column side of a list grid, as the layout file needs it. The screens
// adapt their table widgets to it.
class GridColumns {
public:
    virtual ~GridColumns() = default;
    virtual int columnCount() const = 0;
    virtual int columnWidth(int column) const = 0;
    virtual void setColumnWidth(int column, int width) = 0;
    virtual void setColumnResizing(bool allowed) = 0;
};

// Column widths of list grids in bin/Gridswidth.ini. Modes:
//  0 apply "default", 1 apply "public", 2 save to "public",
//  3 apply the named layout, 4 save the named layout, 5 delete it,
//  10 allow resizing columns with the mouse, 11 forbid it.
enum GridLayoutMode {
    GridApplyDefault = 0,
    GridApplyPublic = 1,
    GridSavePublic = 2,
    GridApplyNamed = 3,
    GridSaveNamed = 4,
    GridDeleteNamed = 5,
    GridAllowResize = 10,
    GridForbidResize = 11,
};

bool GridWidthsAccess(GridColumns &grid, int mode, const QString &layoutName);

// Layout name of a grid: owning form's component name + "!@#" + grid name.
QString GridLayoutName(const QString &formName, const QString &gridName);

} // namespace st
