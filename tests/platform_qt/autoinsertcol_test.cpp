// The grid view's automatic column insertion: Tab in the last column appends a
// column and reports it, only when switched on and not while a cell is edited.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "platform/qt/CellGridView.h"

namespace {

struct AutoInsertGrid : ::testing::Test {
  AutoInsertGrid() {
    grid.Table().SetColCount(4);
    grid.Table().SetRowCount(3);
    grid.Table().SetCell(2, 1, "a");
    grid.Refresh();
  }
  CellGridView grid;
};

TEST_F(AutoInsertGrid, TabInTheLastColumnAppendsOneColumn) {
  grid.SetAutoInsertCol(true);
  QSignalSpy spy(&grid, &CellGridView::AutoInsertCol);
  ASSERT_TRUE(grid.FocusCell(3, 2));
  QTest::keyClick(&grid, Qt::Key_Tab);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 4);
  EXPECT_EQ(grid.Table().ColCount(), 5);
  EXPECT_EQ(grid.Col(), 4);
  EXPECT_EQ(grid.Row(), 2);
  EXPECT_EQ(grid.Table().Cell(2, 1), "a");
  // Elsewhere Tab only moves on.
  ASSERT_TRUE(grid.FocusCell(1, 1));
  QTest::keyClick(&grid, Qt::Key_Tab);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(grid.Table().ColCount(), 5);
}

TEST_F(AutoInsertGrid, OffByDefault) {
  QSignalSpy spy(&grid, &CellGridView::AutoInsertCol);
  ASSERT_TRUE(grid.FocusCell(3, 1));
  QTest::keyClick(&grid, Qt::Key_Tab);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(grid.Table().ColCount(), 4);
}

}  // namespace
