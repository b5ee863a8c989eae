/*
 * Gives QTableView grids keyboard commands through an event filter. Alt combinations allow column
 * resizing, apply, save or delete the column widths stored under a layout name (through
 * GridWidthsAccess and the TableGridColumns adapter), or reveal the grid file. Ctrl+C copies the
 * selection as tab-separated text, Ctrl+F opens a search footer, and plain arrow keys move the
 * current cell past hidden or zero-size rows and columns. Results are reported through one
 * process-wide notifier set by setGridNotifier, or through a modal message box when none is set.
 */
#include "screens/GridSupport.h"

#include "core/Address.h"
#include "core/HomePaths.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QItemSelectionModel>
#include <QTableView>

namespace st {

int TableGridColumns::columnCount() const { return m_table->model() ? m_table->model()->columnCount() : 0; }

// A hidden column reports width 0 whatever its stored section width, so callers reading widths see
// it as zero-size.
int TableGridColumns::columnWidth(int column) const
{
    return m_table->isColumnHidden(column) ? 0 : m_table->columnWidth(column);
}

void TableGridColumns::setColumnWidth(int column, int width) { m_table->setColumnWidth(column, width); }

// Interactive lets the user drag section edges; Fixed locks every column of the header.
void TableGridColumns::setColumnResizing(bool allowed)
{
    m_table->horizontalHeader()->setSectionResizeMode(allowed ? QHeaderView::Interactive : QHeaderView::Fixed);
}

namespace {

GridNotifier &notifier()
{
    // A function-local static: created on first use and shared by every grid, so one
    // setGridNotifier call redirects all messages.
    static GridNotifier n;
    return n;
}

void notify(QMessageBox::Icon icon, const QString &text, QWidget *parent)
{
    // A set notifier takes precedence and gets only the icon and text; the parent widget is used
    // only for the fallback box.
    if (notifier()) {
        notifier()(icon, text);
        return;
    }
    QMessageBox box(icon, QStringLiteral("提示"), text, QMessageBox::Ok, parent);
    box.exec();
}

// Cell editors live on the viewport; one with the focus means edit mode.
bool editing(QTableView *grid)
{
    QWidget *f = QApplication::focusWidget();
    // The grid itself having focus is not edit mode; editing() lets plain arrow keys reach the
    // open editor instead of moving the cell.
    return f && f != grid && grid->viewport()->isAncestorOf(f);
}

// One step along rows or columns, skipping zero-size ones; at an edge the
// movement turns round.
int step(int current, int count, int dir, const std::function<bool(int)> &hidden)
{
    if (count <= 0)
        return current;
    int pos = current;
    for (int guard = 0; guard < 2 * count + 2; ++guard) {
        int next = pos + dir;
        if (next < 0 || next >= count) {
            dir = -dir;
            next = pos + dir;
            if (next < 0 || next >= count)
                return current;
        }
        pos = next;
        if (!hidden(pos))
            return pos;
    }
    return current;
}

int rowCount(const QTableView *grid)
{
    return grid->model() ? grid->model()->rowCount() : 0;
}

int columnCount(const QTableView *grid)
{
    return grid->model() ? grid->model()->columnCount() : 0;
}

QString cellText(const QTableView *grid, int row, int col)
{
    // Expects a model; every caller checks grid->model() first.
    return grid->model()->index(row, col).data(Qt::DisplayRole).toString();
}

void setCurrentCell(QTableView *grid, int row, int col)
{
    grid->setCurrentIndex(grid->model()->index(row, col));
}

void copySelection(QTableView *grid)
{
    if (!grid->model() || !grid->selectionModel())
        return;
    const QModelIndexList chosen = grid->selectionModel()->selectedIndexes();
    if (chosen.isEmpty())
        return;
    // The bounding rectangle of the selection, as the grids select ranges.
    int top = chosen.first().row(), bottom = top, left = chosen.first().column(), right = left;
    for (const QModelIndex &i : chosen) {
        top = qMin(top, i.row());
        bottom = qMax(bottom, i.row());
        left = qMin(left, i.column());
        right = qMax(right, i.column());
    }
    QStringList rows;
    for (int row = top; row <= bottom; ++row) {
        QStringList cells;
        for (int col = left; col <= right; ++col)
            cells << cellText(grid, row, col);
        rows << cells.join(QLatin1Char('\t'));
    }
    // Cells are joined by tabs and rows by newlines, so the text pastes back as a table.
    QApplication::clipboard()->setText(rows.join(QLatin1Char('\n')));
}

// The search footer: finds text in the current column.
class SearchFooter : public QWidget {
public:
    explicit SearchFooter(QTableView *grid)
        : QWidget(grid)
        , m_grid(grid)
    {
        setObjectName(QStringLiteral("gridSearchFooter"));
        auto *l = new QHBoxLayout(this);
        l->setContentsMargins(2, 2, 2, 2);
        auto *close = new QPushButton(QStringLiteral("关闭"), this);
        m_edit = new QLineEdit(this);
        auto *next = new QPushButton(QStringLiteral("查找下一个"), this);
        next->setToolTip(QStringLiteral("查找\"当前列\"下一个"));
        auto *prev = new QPushButton(QStringLiteral("查找上一个"), this);
        prev->setToolTip(QStringLiteral("查找\"当前列\"上一个"));
        auto *highlight = new QPushButton(QStringLiteral("匹配高亮"), this);
        highlight->setToolTip(QStringLiteral("匹配高亮"));
        highlight->setCheckable(true);
        for (QWidget *w : {static_cast<QWidget *>(close), static_cast<QWidget *>(m_edit), static_cast<QWidget *>(next),
                           static_cast<QWidget *>(prev), static_cast<QWidget *>(highlight)})
            l->addWidget(w);
        // Closing only hides the footer; the highlight brushes already written stay in the model.
        connect(close, &QPushButton::clicked, this, &QWidget::hide);
        connect(next, &QPushButton::clicked, this, [this] { find(1); });
        connect(prev, &QPushButton::clicked, this, [this] { find(-1); });
        // textEdited fires on user typing only, not on setText, and runs an automatic search from
        // the current row.
        connect(m_edit, &QLineEdit::textEdited, this, [this] { find(0); });
        connect(highlight, &QPushButton::toggled, this, [this](bool on) { m_highlight = on; find(0); });
    }
    void open()
    {
        const QRect r = m_grid->viewport()->geometry();
        // Viewport geometry is in the grid's coordinates, the footer's parent, so the footer
        // covers the bottom strip of the visible cells.
        setGeometry(r.left(), r.bottom() - sizeHint().height(), r.width(), sizeHint().height());
        show();
        raise();
        m_edit->setFocus();
    }
    // dir 0 searches from the current row itself (automatic search).
    void find(int dir)
    {
        if (!m_grid->model())
            return;
        QAbstractItemModel *model = m_grid->model();
        const QString text = m_edit->text();
        const int col = qMax(0, m_grid->currentIndex().column());
        const int rows = rowCount(m_grid);
        for (int r = 0; r < rows; ++r) {
            const QModelIndex i = model->index(r, col);
            // Every row of the current column gets either the yellow brush or an empty brush on
            // each search, so highlighting follows the text and column in use at that moment.
            model->setData(i,
                           m_highlight && !text.isEmpty() && i.data().toString().contains(text, Qt::CaseInsensitive)
                               ? QBrush(Qt::yellow)
                               : QBrush(),
                           Qt::BackgroundRole);
        }
        // Brushes are cleared even when the text is empty; only the movement is skipped.
        if (text.isEmpty() || rows == 0)
            return;
        // No current index gives row -1, taken as row 0.
        const int start = qMax(0, m_grid->currentIndex().row());
        const int d = dir < 0 ? -1 : 1;
        for (int i = dir == 0 ? 0 : 1; i <= rows; ++i) {
            // Wraps in both directions. Example: rows 5, start 3, d -1, i 4: (3-4)%5 is -1, then
            // (-1+5)%5 is 4. With dir 0 the loop starts at i 0, the current row itself. Otherwise
            // it ends at i == rows, which is the start row again.
            const int r = ((start + d * i) % rows + rows) % rows;
            if (!m_grid->isRowHidden(r) && cellText(m_grid, r, col).contains(text, Qt::CaseInsensitive)) {
                setCurrentCell(m_grid, r, col);
                m_grid->scrollTo(model->index(r, col));
                return;
            }
        }
    }

private:
    QTableView *m_grid;
    QLineEdit *m_edit;
    bool m_highlight = false;
};

class GridKeyFilter : public QObject {
public:
    // Owned by the grid through the QObject parent, so it is deleted with it.
    GridKeyFilter(QTableView *grid, QString layoutName)
        : QObject(grid)
        , m_grid(grid)
        , m_name(std::move(layoutName))
    {
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto *k = static_cast<QKeyEvent *>(e);
        // True consumes the key press; false lets the grid handle it normally.
        return GridKeyCommand(m_grid, k->key(), k->modifiers(), m_name);
    }

private:
    QTableView *m_grid;
    QString m_name;
};

} // namespace

void setGridNotifier(GridNotifier n) { notifier() = std::move(n); }

bool GridKeyCommand(QTableView *grid, int key, Qt::KeyboardModifiers modifiers, const QString &layoutName)
{
    if (!grid || !grid->model())
        return false;
    // Only Alt, Control and Shift are compared, so keypad or meta flags do not stop a command from
    // matching.
    const Qt::KeyboardModifiers mods = modifiers & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier);
    TableGridColumns columns(grid);
    // Every handled Alt key returns true even when the action fails, so the grid never sees it;
    // unknown Alt keys fall through.
    if (mods == Qt::AltModifier) {
        switch (key) {
        case Qt::Key_O:
            if (GridWidthsAccess(columns, GridAllowResize, layoutName))
                notify(QMessageBox::Warning, QStringLiteral("开启可变列宽！"), grid);
            else
                notify(QMessageBox::Critical, QStringLiteral("开启失败！"), grid);
            return true;
        case Qt::Key_R:
            if (GridWidthsAccess(columns, GridApplyNamed, layoutName))
                notify(QMessageBox::Information, QStringLiteral("读取配置成功！"), grid);
            else
                notify(QMessageBox::Information, QStringLiteral("ini文件不存在或当前配置不存在！"), grid);
            return true;
        case Qt::Key_S:
        case Qt::Key_W:
            if (GridWidthsAccess(columns, GridSaveNamed, layoutName))
                notify(QMessageBox::Information, QStringLiteral("设置配置成功！"), grid);
            else
                notify(QMessageBox::Information, QStringLiteral("设置当前配置失败！"), grid);
            return true;
        case Qt::Key_D:
        case Qt::Key_Period:
            if (GridWidthsAccess(columns, GridDeleteNamed, layoutName))
                notify(QMessageBox::Information, QStringLiteral("删除配置成功！"), grid);
            else
                notify(QMessageBox::Information, QStringLiteral("删除当前配置失败！"), grid);
            return true;
        case Qt::Key_P:
            RevealInFileManager(home().gridFile());
            return true;
        default:
            return false;
        }
    }
    if (mods == Qt::ControlModifier && key == Qt::Key_C) {
        copySelection(grid);
        return true;
    }
    if (mods == Qt::ControlModifier && key == Qt::Key_F) {
        // One footer per grid: created on the first Ctrl+F and reused afterwards.
        auto *footer = grid->findChild<SearchFooter *>();
        if (!footer)
            footer = new SearchFooter(grid);
        footer->open();
        return true;
    }
    // Other modifier combinations, and any key while a cell editor has focus, go to the default
    // handling.
    if (mods != Qt::NoModifier || editing(grid))
        return false;
    const int row = qMax(0, grid->currentIndex().row());
    const int col = qMax(0, grid->currentIndex().column());
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int c = step(col, columnCount(grid), key == Qt::Key_Right ? 1 : -1,
                           [grid](int c) { return grid->isColumnHidden(c) || grid->columnWidth(c) == 0; });
        setCurrentCell(grid, row, c);
        return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int r = step(row, rowCount(grid), key == Qt::Key_Down ? 1 : -1,
                           [grid](int r) { return grid->isRowHidden(r) || grid->rowHeight(r) == 0; });
        setCurrentCell(grid, r, col);
        return true;
    }
    default:
        return false;
    }
}

// Repairs row and column separately. A row out of range becomes 0 while a valid column is kept,
// and nothing is set when both are already valid.
void KeepCurrentCellInside(QTableView *grid)
{
    if (!grid || !grid->model() || rowCount(grid) == 0 || columnCount(grid) == 0)
        return;
    const int current = grid->currentIndex().row();
    const int currentCol = grid->currentIndex().column();
    int row = current, col = currentCol;
    if (row >= rowCount(grid) || row < 0)
        row = 0;
    if (col >= columnCount(grid) || col < 0)
        col = 0;
    if (row != current || col != currentCol)
        setCurrentCell(grid, row, col);
}

void InstallGridCommands(QTableView *grid, const QString &layoutName)
{
    // The filter is parented to the grid, and the grid keeps the layout name used by the Alt
    // commands.
    grid->installEventFilter(new GridKeyFilter(grid, layoutName));
}

} // namespace st
