/*
 * Drives st::GridKeyCommand and st::KeepCurrentCellInside against a 4-by-5 table whose cells read
 * r0c0 to r3c4 and whose column widths are 50 to 54. A notifier hook appends every message it is
 * given to notes, so a test can compare the whole message sequence, and TearDown removes the hook
 * again. Alt keys save, read, delete and show the named layout file. Arrow keys move the current
 * cell past hidden columns and rows, and Ctrl+C copies the selection.
 */
#include "TempHome.h"

#include "core/Address.h"
#include "screens/GridSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

class GridCommandTest : public ::testing::Test {
protected:
    TempHome home;
    QTableWidget grid{4, 5};
    QStringList notes;
    const QString layout = "FRMTEST!@#GRID1";

    void SetUp() override
    {
        st::setGridNotifier([this](QMessageBox::Icon, const QString &t) { notes << t; });
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c)
                grid.setItem(r, c, new QTableWidgetItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
        // Widths 50+c give 50, 51 … 54, so a width restored by a layout read can be told apart
        // from a manual change to 40.
        for (int c = 0; c < 5; ++c)
            grid.setColumnWidth(c, 50 + c);
    }
    void TearDown() override { st::setGridNotifier(nullptr); }
    bool press(int key, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        return st::GridKeyCommand(&grid, key, m, layout);
    }
};

TEST_F(GridCommandTest, AltCommandsSaveReadAndDeleteTheNamedLayout)
{
    // Reading before any save still counts as handled, and it produces the first expected note
    // rather than a read.
    EXPECT_TRUE(press(Qt::Key_R, Qt::AltModifier));
    EXPECT_TRUE(press(Qt::Key_S, Qt::AltModifier));
    grid.setColumnWidth(0, 40);
    EXPECT_TRUE(press(Qt::Key_R, Qt::AltModifier));
    // Column 0 was saved at 50 and then set to 40; the read brings back the saved 50.
    EXPECT_EQ(grid.columnWidth(0), 50);
    EXPECT_TRUE(press(Qt::Key_Period, Qt::AltModifier));
    grid.setColumnWidth(0, 40);
    EXPECT_TRUE(press(Qt::Key_R, Qt::AltModifier)); // erases the deleted layout, keeps the widths
    EXPECT_EQ(grid.columnWidth(0), 40);
    // Once the layout is deleted, Alt+D expects the failure note, and Alt+O adds the last note of
    // the list.
    EXPECT_TRUE(press(Qt::Key_D, Qt::AltModifier));
    EXPECT_TRUE(press(Qt::Key_O, Qt::AltModifier));
    EXPECT_EQ(notes, QStringList({"ini文件不存在或当前配置不存在！", "设置配置成功！", "读取配置成功！",
                                  "删除配置成功！", "读取配置成功！", "删除当前配置失败！", "开启可变列宽！"}));
    EXPECT_FALSE(press(Qt::Key_Z, Qt::AltModifier)) << "other keys fall through";
}

TEST_F(GridCommandTest, AltPShowsTheLayoutFileSelectedInTheFileManager)
{
    QStringList shown;
    QList<QUrl> opened;
    st::setItemShower([&](const QString &path) {
        shown << path;
        return true;
    });
    st::setUrlOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    EXPECT_TRUE(press(Qt::Key_S, Qt::AltModifier)); // the layout file now exists
    EXPECT_TRUE(press(Qt::Key_P, Qt::AltModifier));
    // Both hooks capture locals by reference, so they are cleared before this scope ends and
    // before the checks, and later tests never call them.
    st::setItemShower({});
    st::setUrlOpener({});
    EXPECT_EQ(shown, QStringList{home.paths().gridFile()});
    EXPECT_TRUE(opened.isEmpty()) << "the file is shown selected, not just its folder";
}

TEST_F(GridCommandTest, ArrowsSkipHiddenColumnsAndRowsAndTurnAtTheEdge)
{
    grid.setColumnHidden(1, true);
    grid.setColumnWidth(2, 0);
    grid.setRowHidden(1, true);
    grid.setCurrentCell(0, 0);
    // Column 1 is hidden and column 2 has width 0, so Right from column 0 lands on 3. At the right
    // edge the move turns back to 3, and Left from 3 skips 2 and 1 to reach 0. Rows do the same
    // around the hidden row 1.
    EXPECT_TRUE(press(Qt::Key_Right));
    EXPECT_EQ(grid.currentColumn(), 3);
    press(Qt::Key_Right);
    EXPECT_EQ(grid.currentColumn(), 4);
    press(Qt::Key_Right); // edge: turns round
    EXPECT_EQ(grid.currentColumn(), 3);
    press(Qt::Key_Left);
    EXPECT_EQ(grid.currentColumn(), 0);
    press(Qt::Key_Down);
    EXPECT_EQ(grid.currentRow(), 2);
    press(Qt::Key_Up);
    EXPECT_EQ(grid.currentRow(), 0);
    press(Qt::Key_Up); // top edge turns down, past the hidden row
    EXPECT_EQ(grid.currentRow(), 2);
}

TEST_F(GridCommandTest, CopyAndKeepCurrentCell)
{
    grid.setRangeSelected(QTableWidgetSelectionRange(1, 1, 2, 2), true);
    EXPECT_TRUE(press(Qt::Key_C, Qt::ControlModifier));
    // The 2-by-2 selection is joined with tabs between columns and a newline between rows, with no
    // trailing newline.
    EXPECT_EQ(QApplication::clipboard()->text(), "r1c1\tr1c2\nr2c1\tr2c2");

    grid.setCurrentCell(3, 4);
    // After shrinking to 2 by 2, the current cell (3,4) lies outside the table;
    // KeepCurrentCellInside is expected to bring it back within the new bounds.
    grid.setRowCount(2);
    grid.setColumnCount(2);
    st::KeepCurrentCellInside(&grid);
    EXPECT_GE(grid.currentRow(), 0);
    EXPECT_LT(grid.currentRow(), 2);
    EXPECT_LT(grid.currentColumn(), 2);
}

} // namespace
