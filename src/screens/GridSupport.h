#pragma once

#include "core/GridLayouts.h"

#include <QMessageBox>
#include <functional>

class QTableView;
class QKeyEvent;

namespace st {

// A table view's columns as the layout file sees them (table widgets too).
class TableGridColumns : public GridColumns {
public:
    explicit TableGridColumns(QTableView *table)
        : m_table(table)
    {
    }
    int columnCount() const override;
    int columnWidth(int column) const override;
    void setColumnWidth(int column, int width) override;
    void setColumnResizing(bool allowed) override;

private:
    QTableView *m_table;
};

// Where the grid commands report to the operator (title "提示").
using GridNotifier = std::function<void(QMessageBox::Icon, const QString &text)>;
void setGridNotifier(GridNotifier notifier); // nullptr restores message boxes

// The keyboard commands of every list grid. Returns true when the key was
// consumed; the caller then stops the event.
bool GridKeyCommand(QTableView *grid, int key, Qt::KeyboardModifiers modifiers, const QString &layoutName);

// Moves the current cell back inside the grid after its contents changed.
void KeepCurrentCellInside(QTableView *grid);

// Installs GridKeyCommand on a grid for its layout name.
void InstallGridCommands(QTableView *grid, const QString &layoutName);

} // namespace st
