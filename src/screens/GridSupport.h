#pragma once

#include "core/GridLayouts.h"

#include <QMessageBox>
#include <functional>

class QTableWidget;
class QKeyEvent;

namespace st {

// A table widget's columns as the layout file sees them.
class TableGridColumns : public GridColumns {
public:
    explicit TableGridColumns(QTableWidget *table)
        : m_table(table)
    {
    }
    int columnCount() const override;
    int columnWidth(int column) const override;
    void setColumnWidth(int column, int width) override;
    void setColumnResizing(bool allowed) override;

private:
    QTableWidget *m_table;
};

// Where the grid commands report to the operator (title "提示").
using GridNotifier = std::function<void(QMessageBox::Icon, const QString &text)>;
void setGridNotifier(GridNotifier notifier); // nullptr restores message boxes

// The keyboard commands of every list grid. Returns true when the key was
// consumed; the caller then stops the event.
bool GridKeyCommand(QTableWidget *grid, int key, Qt::KeyboardModifiers modifiers, const QString &layoutName);

// Moves the current cell back inside the grid after its contents changed.
void KeepCurrentCellInside(QTableWidget *grid);

// Installs GridKeyCommand on a grid for its layout name.
void InstallGridCommands(QTableWidget *grid, const QString &layoutName);

} // namespace st
