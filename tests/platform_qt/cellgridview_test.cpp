#include "platform/qt/CellGridView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "platform/Services.h"

namespace {

// A 4 x 5 table: heading row, number column, body cells "c<col>r<row>".
class GridFixture : public ::testing::Test {
 protected:
  GridFixture() : table(4, 5), view(&table) {
    for (int c = 0; c < 4; ++c) table.SetCell(c, 0, QStringLiteral("H%1").arg(c).toStdString());
    for (int r = 1; r < 5; ++r) {
      table.SetCell(0, r, std::to_string(r));
      for (int c = 1; c < 4; ++c) {
        table.SetCell(c, r, QStringLiteral("c%1r%2").arg(c).arg(r).toStdString());
      }
    }
    view.Refresh();
  }
  QString Shown(int col, int row) const {
    return view.Model()->data(view.Model()->IndexOf(col, row), Qt::DisplayRole).toString();
  }
  CellTable table;
  CellGridView view;
};

TEST_F(GridFixture, FixedRowAndColumnAreTheHeaders) {
  CellTableModel* m = view.Model();
  EXPECT_EQ(m->rowCount(), 4);
  EXPECT_EQ(m->columnCount(), 3);
  EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("H1"));
  EXPECT_EQ(m->headerData(2, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("3"));
  EXPECT_EQ(Shown(2, 3), QStringLiteral("c2r3"));
  EXPECT_FALSE(m->IndexOf(0, 2).isValid());  // fixed cells are not in the body
  EXPECT_FALSE(m->IndexOf(1, 0).isValid());
  EXPECT_FALSE(view.horizontalHeader()->isHidden());

  table.SetFixedCols(0);
  view.Refresh();
  EXPECT_EQ(m->columnCount(), 4);
  EXPECT_EQ(Shown(0, 2), QStringLiteral("2"));
  EXPECT_TRUE(view.verticalHeader()->isHidden());
}

TEST_F(GridFixture, EditingWritesTheTableAndReportsTheCell) {
  QSignalSpy edited(&view, &CellGridView::CellEdited);
  ASSERT_TRUE(
      view.Model()->setData(view.Model()->IndexOf(2, 1), QStringLiteral("1.5E-3"), Qt::EditRole));
  EXPECT_EQ(table.Cell(2, 1), "1.5E-3");
  ASSERT_EQ(edited.count(), 1);
  EXPECT_EQ(edited.at(0).at(0).toInt(), 2);
  EXPECT_EQ(edited.at(0).at(1).toInt(), 1);

  view.SetEditable(false);
  EXPECT_FALSE(view.Model()->flags(view.Model()->IndexOf(2, 1)) & Qt::ItemIsEditable);
}

TEST_F(GridFixture, ColoursAlignmentAndWidths) {
  view.SetColor(3, 2, 0xFFFFE1);
  EXPECT_EQ(view.Model()->data(view.Model()->IndexOf(3, 2), Qt::BackgroundRole).value<QColor>(),
            QColor(0xFF, 0xFF, 0xE1));
  EXPECT_FALSE(view.Model()->data(view.Model()->IndexOf(3, 3), Qt::BackgroundRole).isValid());
  // A colour beyond the rows does not grow the table or the view.
  view.SetColor(3, 40, 0x00FF00);
  EXPECT_EQ(view.Model()->rowCount(), 4);

  view.SetAlignment(1, 1, Qt::AlignCenter);
  EXPECT_EQ(view.Model()->data(view.Model()->IndexOf(1, 1), Qt::TextAlignmentRole).toInt(),
            static_cast<int>(Qt::AlignCenter));

  view.SetColWidth(2, 123);
  EXPECT_EQ(view.columnWidth(1), 123);
  view.setColumnWidth(2, 77);  // the user drags a column border
  EXPECT_EQ(table.ColWidth(3), 77);
}

TEST_F(GridFixture, NumbersAreClippedNotElidedAndWidthsFollowTheFont) {
  // "4.15" must never show as "4...."; the tooltip holds the whole text.
  EXPECT_EQ(view.textElideMode(), Qt::ElideNone);
  view.SetCell(2, 1, "24.795");
  EXPECT_EQ(view.Model()->data(view.Model()->IndexOf(2, 1), Qt::ToolTipRole).toString(),
            QStringLiteral("24.795"));
  view.SetCell(3, 3, "");
  EXPECT_FALSE(view.Model()->data(view.Model()->IndexOf(3, 3), Qt::ToolTipRole).isValid());

  // Widths given for 6-pixel digits grow with this font's digits.
  view.SetColWidth(2, 48);
  EXPECT_EQ(view.columnWidth(1), 48);
  view.SetWidthsForDesignFont(true);
  const double ratio = std::max(1.0, view.fontMetrics().horizontalAdvance(QLatin1Char('0')) / 6.0);
  EXPECT_EQ(view.columnWidth(1), std::lround(48 * ratio));
  EXPECT_EQ(table.ColWidth(2), 48);                 // the table keeps the given width
  view.setColumnWidth(1, std::lround(60 * ratio));  // the user drags the border
  EXPECT_EQ(table.ColWidth(2), 60);
  view.SetWidthsForDesignFont(false);
  EXPECT_EQ(view.columnWidth(1), 60);

  // A width of 0 hides a column, a width again shows it.
  view.SetColWidth(2, 0);
  EXPECT_TRUE(view.isColumnHidden(1));
  EXPECT_EQ(table.ColWidth(2), 0);
  view.SetColWidth(2, 40);
  EXPECT_FALSE(view.isColumnHidden(1));
  EXPECT_EQ(view.columnWidth(1), 40);
}

TEST_F(GridFixture, RowsInsertedAndRemoved) {
  view.InsertRows(2, 1);
  EXPECT_EQ(table.RowCount(), 6);
  EXPECT_EQ(view.Model()->rowCount(), 5);
  EXPECT_EQ(Shown(1, 2), QString());
  EXPECT_EQ(Shown(1, 3), QStringLiteral("c1r2"));

  view.RemoveRows(1, 2);
  EXPECT_EQ(table.RowCount(), 4);
  EXPECT_EQ(view.Model()->rowCount(), 3);
  EXPECT_EQ(Shown(1, 1), QStringLiteral("c1r2"));
}

TEST_F(GridFixture, FocusAndSelection) {
  EXPECT_TRUE(view.FocusCell(3, 4));
  EXPECT_EQ(view.Col(), 3);
  EXPECT_EQ(view.Row(), 4);
  EXPECT_FALSE(view.FocusCell(0, 2));  // fixed
  EXPECT_FALSE(view.FocusCell(1, 9));  // outside

  view.SelectCells(1, 2, 2, 3);
  int l, t, r, b;
  ASSERT_TRUE(view.Selection(l, t, r, b));
  EXPECT_EQ(l, 1);
  EXPECT_EQ(t, 2);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(b, 3);
}

TEST_F(GridFixture, CopyAndPasteOfASelection) {
  view.SelectCells(1, 2, 2, 3);
  EXPECT_EQ(view.SelectionText(), QStringLiteral("c1r2\tc2r2\r\nc1r3\tc2r3\r\n"));
  view.CopySelectionToClipboard();
  EXPECT_EQ(QApplication::clipboard()->text(), view.SelectionText());

  // Pasted from the top-left selected cell; a field past the last column
  // changes nothing and is named once.
  SetMessageService(std::make_unique<RecordingMessageService>());
  auto& messages = static_cast<RecordingMessageService&>(Messages());
  view.SelectCells(2, 3, 2, 3);
  EXPECT_EQ(view.PasteText(QStringLiteral("a\tb\tc\r\nd\te\nf\n")), 0);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0],
            "The pasted text does not fit into the table: its rows hold up to 3 fields, which "
            "from column 2 reach column 4, but the table's last column is 3: it lacks columns 4 "
            "to 4. Nothing was pasted.");
  EXPECT_EQ(table.Cell(2, 3), "c2r3");
  EXPECT_EQ(table.Cell(2, 4), "c2r4");
  EXPECT_EQ(table.RowCount(), 5);
  EXPECT_EQ(table.ColCount(), 4);
  // Rows past the last one are added, each set up first by the new-row
  // routine; the cells the paste does not reach keep what it put there.
  view.SetNewRowSetup([this](int row) {
    table.SetCell(0, row, std::to_string(row));
    table.SetCell(1, row, "new");
  });
  messages.texts.clear();
  EXPECT_EQ(view.PasteText(QStringLiteral("a\tb\r\nd\te\nf\n")), 5);
  EXPECT_TRUE(messages.texts.empty());
  EXPECT_EQ(table.RowCount(), 6);
  EXPECT_EQ(table.Cell(2, 3), "a");
  EXPECT_EQ(table.Cell(3, 3), "b");
  EXPECT_EQ(table.Cell(2, 4), "d");
  EXPECT_EQ(table.Cell(3, 4), "e");
  EXPECT_EQ(table.Cell(1, 4), "c1r4");
  EXPECT_EQ(table.Cell(0, 5), "5");
  EXPECT_EQ(table.Cell(1, 5), "new");
  EXPECT_EQ(table.Cell(2, 5), "f");
  EXPECT_EQ(table.Cell(3, 5), "");
  EXPECT_EQ(Shown(3, 4), QStringLiteral("e"));
  EXPECT_EQ(Shown(2, 5), QStringLiteral("f"));
  // A tab at the end of a line in the last column adds no field.
  view.SelectCells(3, 1, 3, 1);
  EXPECT_EQ(view.PasteText(QStringLiteral("t\t\r\n")), 1);
  EXPECT_TRUE(messages.texts.empty());
  EXPECT_EQ(table.Cell(3, 1), "t");
  // A table that may hold no more rows refuses them the same way.
  view.SetMaxRowCount(6);
  view.SelectCells(1, 5, 1, 5);
  EXPECT_EQ(view.PasteText(QStringLiteral("x\ny\nz\n")), 0);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0],
            "The pasted text does not fit into the table: its 3 rows from row 5 reach row 7, but "
            "the table holds rows up to 5 only: it lacks rows 6 to 7. Nothing was pasted.");
  EXPECT_EQ(table.RowCount(), 6);
  EXPECT_EQ(table.Cell(1, 5), "new");
  SetMessageService(nullptr);
  table.SetRowCount(5);
  view.Refresh();

  QApplication::clipboard()->setText(QStringLiteral("p\tq\r\n"));
  view.SelectCells(1, 1, 1, 1);
  EXPECT_EQ(view.PasteFromClipboard(), 2);
  EXPECT_EQ(table.Cell(1, 1), "p");
  EXPECT_EQ(table.Cell(2, 1), "q");
}

// A pasted row ends at LF, CR LF or a lone CR, with or without a line end
// after the last row, and empty lines that end the text are no rows: each
// text fills the same two rows, the cells beside and below them keep their
// texts, and a paste onto the last two rows adds none.
TEST_F(GridFixture, PastedRowsEndAtEveryLineEnd) {
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"LF", "A\t1.5\nB\t2.5\n"},
      {"CR LF", "A\t1.5\r\nB\t2.5\r\n"},
      {"lone CR", "A\t1.5\rB\t2.5\r"},
      {"mixed", "A\t1.5\rB\t2.5\r\n"},
      {"no end after the last row", "A\t1.5\rB\t2.5"},
      {"an empty line at the end, LF", "A\t1.5\nB\t2.5\n\n"},
      {"two empty lines at the end, LF", "A\t1.5\nB\t2.5\n\n\n"},
      {"an empty line at the end, CR LF", "A\t1.5\r\nB\t2.5\r\n\r\n"},
      {"two empty lines at the end, CR LF", "A\t1.5\r\nB\t2.5\r\n\r\n\r\n"},
      {"two empty lines at the end, lone CR", "A\t1.5\rB\t2.5\r\r\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int top : {1, 3}) {
      SCOPED_TRACE(top);
      for (int r = 1; r < 5; ++r)
        for (int col = 1; col < 4; ++col)
          table.SetCell(col, r, QStringLiteral("c%1r%2").arg(col).arg(r).toStdString());
      view.SelectCells(1, top, 1, top);
      EXPECT_EQ(view.PasteText(QString::fromLatin1(c.text)), 4);
      EXPECT_EQ(table.RowCount(), 5);
      EXPECT_EQ(table.Cell(1, top), "A");
      EXPECT_EQ(table.Cell(2, top), "1.5");
      EXPECT_EQ(table.Cell(3, top), QStringLiteral("c3r%1").arg(top).toStdString());
      EXPECT_EQ(table.Cell(1, top + 1), "B");
      EXPECT_EQ(table.Cell(2, top + 1), "2.5");
      EXPECT_EQ(table.Cell(3, top + 1), QStringLiteral("c3r%1").arg(top + 1).toStdString());
      if (top == 1) {
        EXPECT_EQ(table.Cell(1, 3), "c1r3");
      }
      EXPECT_EQ(Shown(2, top + 1), QStringLiteral("2.5"));
    }
  }

  // A text of empty lines only writes nothing; an empty line between rows
  // is a row whose first cell it empties.
  for (int r = 1; r < 5; ++r)
    for (int col = 1; col < 4; ++col)
      table.SetCell(col, r, QStringLiteral("c%1r%2").arg(col).arg(r).toStdString());
  view.SelectCells(2, 2, 2, 2);
  EXPECT_EQ(view.PasteText(QStringLiteral("\r\n\r\n")), 0);
  EXPECT_EQ(table.Cell(2, 2), "c2r2");
  EXPECT_EQ(table.RowCount(), 5);
  view.SelectCells(1, 2, 1, 2);
  EXPECT_EQ(view.PasteText(QStringLiteral("X\n\nY\n\n")), 3);
  EXPECT_EQ(table.Cell(1, 2), "X");
  EXPECT_EQ(table.Cell(1, 3), "");
  EXPECT_EQ(table.Cell(2, 3), "c2r3");
  EXPECT_EQ(table.Cell(1, 4), "Y");
  EXPECT_EQ(table.RowCount(), 5);
}

// Opens the editor of a cell and types `text` over what it holds; the editor
// stays open.
QWidget* TypeIntoCell(CellGridView& view, int col, int row, const char* text) {
  const QModelIndex index = view.Model()->IndexOf(col, row);
  view.edit(index);
  QWidget* editor = view.indexWidget(index);
  if (editor == nullptr) return nullptr;
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, text);
  return editor;
}

TEST_F(GridFixture, CommitEditEndsAnOpenEditorAsEnterDoes) {
  view.show();
  EXPECT_FALSE(view.CommitEdit());  // none open
  QSignalSpy edited(&view, &CellGridView::CellEdited);
  ASSERT_NE(TypeIntoCell(view, 2, 3, "1.5"), nullptr);
  EXPECT_EQ(table.Cell(2, 3), "c2r3");
  EXPECT_TRUE(view.CommitEdit());
  EXPECT_EQ(table.Cell(2, 3), "1.5");
  EXPECT_EQ(Shown(2, 3), QStringLiteral("1.5"));
  EXPECT_EQ(edited.count(), 1);
  EXPECT_EQ(view.indexWidget(view.Model()->IndexOf(2, 3)), nullptr);
  EXPECT_FALSE(view.CommitEdit());
  // An editor that changed nothing reports no edit.
  view.edit(view.Model()->IndexOf(1, 1));
  EXPECT_TRUE(view.CommitEdit());
  EXPECT_EQ(edited.count(), 1);
}

// Refresh and SetTable reset the model, which closes an open editor: what was
// typed goes into the table first, unless the program wrote that very cell
// meanwhile (its text stays) or the table no longer holds the cell.
TEST_F(GridFixture, AResetKeepsWhatAnOpenEditorHolds) {
  view.show();
  struct Case {
    const char* what;
    std::function<void()> programWrites;
    const char* after;  // cell (2, 3) after the refresh
  };
  const Case cases[] = {
      {"another cell written", [this] { table.SetCell(1, 1, "program"); }, "typed"},
      {"the cell written", [this] { table.SetCell(2, 3, "program"); }, "program"},
      {"rows cut below the cell", [this] { table.SetRowCount(3); }, ""},
      {"a fixed row added above", [this] { table.SetFixedRows(2); }, "c2r3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table.SetRowCount(5);
    table.SetFixedRows(1);
    table.SetCell(2, 3, "c2r3");
    view.Refresh();
    ASSERT_NE(TypeIntoCell(view, 2, 3, "typed"), nullptr);
    c.programWrites();
    view.Refresh();
    EXPECT_EQ(table.Cell(2, 3), c.after);
    EXPECT_FALSE(view.CommitEdit());
  }

  // SetTable: the table shown until then takes the text.
  table.SetFixedRows(1);
  view.Refresh();
  ASSERT_NE(TypeIntoCell(view, 2, 3, "typed"), nullptr);
  CellTable other(4, 5);
  view.SetTable(&other);
  EXPECT_EQ(table.Cell(2, 3), "typed");
  EXPECT_EQ(other.Cell(2, 3), "");
}

TEST(CellGridView, OwnsATableWhenGivenNone) {
  CellGridView view;
  EXPECT_EQ(view.Table().ColCount(), 5);
  view.SetCell(2, 2, "x");
  EXPECT_EQ(view.Cell(2, 2), "x");
  EXPECT_EQ(view.Model()->data(view.Model()->IndexOf(2, 2), Qt::DisplayRole).toString(),
            QStringLiteral("x"));
}

}  // namespace
