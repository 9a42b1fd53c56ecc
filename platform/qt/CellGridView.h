// The view that shows and edits a CellTable: the table's fixed rows and
// columns are the view's headers (they stay in place when the cells scroll
// and the user does not edit them), the other cells are the editable body.
// Every position in this interface is the table's own (column, row), fixed
// rows and columns included, as CellTable counts them.
#pragma once

#include <QAbstractTableModel>
#include <QPersistentModelIndex>
#include <QString>
#include <QTableView>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/CellTable.h"

// The Qt model over one CellTable (used by CellGridView).
class CellTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit CellTableModel(CellTable* table, QObject* parent = nullptr);

  CellTable* Table() const { return table_; }
  void SetTable(CellTable* table);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  // The views ask for texts while they paint, inside Qt: memory that runs
  // out there gives an empty cell instead of an error thrown through Qt.
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  void SetEditable(bool editable) { editable_ = editable; }
  bool Editable() const { return editable_; }
  void SetAlignment(int col, int row, Qt::Alignment alignment);

  // Table position of a model index and back (an invalid index when the
  // position is a fixed cell or outside the table).
  std::pair<int, int> CellOf(const QModelIndex& index) const;
  QModelIndex IndexOf(int col, int row) const;

  // Tells the views that the table changed in ways the model did not see.
  void Reload();
  void CellsChanged(int col0, int row0, int col1, int row1);
  void InsertTableRows(int row, int count);
  void RemoveTableRows(int row, int count);

  // The table's fixed rows and columns, held within its size.
  int FixedRows() const;
  int FixedCols() const;

 signals:
  void CellEdited(int col, int row);

 private:
  QVariant CellData(const QModelIndex& index, int role) const;
  QVariant HeaderText(int section, Qt::Orientation orientation, int role) const;

  CellTable* table_;
  bool editable_ = true;
  std::map<std::pair<int, int>, Qt::Alignment> alignments_;
};

class CellGridView : public QTableView {
  Q_OBJECT
 public:
  // A view with its own table (5 x 5, one fixed row and column).
  explicit CellGridView(QWidget* parent = nullptr);
  // A view of a table owned elsewhere; the table must outlive the view.
  explicit CellGridView(CellTable* table, QWidget* parent = nullptr);

  CellTable& Table() { return *model_->Table(); }
  const CellTable& Table() const { return *model_->Table(); }
  // Shows another table (owned elsewhere).
  void SetTable(CellTable* table);
  CellTableModel* Model() const { return model_; }

  // Shows the table again after it was changed directly (sizes, fixed rows
  // and columns, texts, colours, column widths). The focused cell is kept
  // when it still exists. A cell editor left open keeps what was typed: its
  // text goes into the table first, unless the program has written that
  // cell itself since the editor opened (the program's text stays then).
  void Refresh();

  // Ends an open cell editor as Enter does: its text goes into the table
  // (CellEdited follows when the text changed) and the editor closes. False
  // when no editor is open.
  bool CommitEdit();
  using QTableView::edit;

  // Cell text through the view (the view is updated at once).
  std::string Cell(int col, int row) const { return Table().Cell(col, row); }
  void SetCell(int col, int row, const std::string& text);
  void SetColor(int col, int row, uint32_t rgb);
  void SetAlignment(int col, int row, Qt::Alignment alignment);
  void SetColWidth(int col, int width);
  // Column widths given for the 8-point dialog font of the original
  // platform (digits 6 pixels wide) are shown widened by the ratio of this
  // view's digit width to it; the table keeps the given widths.
  void SetWidthsForDesignFont(bool on);
  static constexpr int kDesignDigitWidth = 6;
  void SetEditable(bool editable) { model_->SetEditable(editable); }

  // Rows of the table inserted or removed at `row` (table rows). An open
  // editor is ended first, as Enter ends it.
  void InsertRows(int row, int count);
  void RemoveRows(int row, int count);

  // The focused cell; (FixedCols, FixedRows) when nothing has the focus.
  int Col() const;
  int Row() const;
  // Moves the focus to a cell and scrolls it into view; false when the cell
  // is fixed or outside the table.
  bool FocusCell(int col, int row);

  // The selected rectangle (table positions, inclusive); the focused cell
  // when nothing is selected. False when the body is empty.
  bool Selection(int& left, int& top, int& right, int& bottom) const;
  void SelectCells(int left, int top, int right, int bottom);

  // The selected cells as text: tab between cells, CR LF after each row.
  QString SelectionText() const;
  void CopySelectionToClipboard() const;
  // Writes tab-separated lines (LF, CR LF or a lone CR) into the cells from
  // the top-left corner of the selection, and returns the number of cells
  // written. A paste never drops what it was given: rows the table lacks
  // below are added (each set up by the new-row routine first, when there is
  // one). Columns are not added: a paste that reaches past the last column,
  // or past the most rows the table may hold, changes nothing, shows one
  // message (the message service) naming the columns or rows the table
  // lacks, and returns 0. Empty fields past the last column (a tab at the end
  // of a line) count as nothing given, and so do empty lines that end the
  // text: they add no row and write nothing.
  int PasteText(const QString& text);
  int PasteFromClipboard();
  // What a row added by a paste holds before the pasted fields are written
  // (table row number); none by default.
  void SetNewRowSetup(std::function<void(int row)> setup) { newRow_ = std::move(setup); }
  // The most rows (fixed ones included) a paste may grow the table to; 0, the
  // default, sets no limit.
  void SetMaxRowCount(int rows) { maxRows_ = rows; }

  // Automatic column insertion: when on, Tab in the last column (not while a
  // cell is edited) appends a column to the table, moves the focus into it
  // and emits AutoInsertCol with its number. Off by default.
  void SetAutoInsertCol(bool on) { autoInsertCol_ = on; }

 signals:
  void CellEdited(int col, int row);
  void AutoInsertCol(int col);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Notes the cell and its text when an editor opens (see Refresh).
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

 private:
  void Init();
  // The open cell editor, or null.
  QWidget* OpenEditor() const;
  // Before the model changes its shape: see Refresh.
  void KeepOpenEdit();
  void ApplyColumnWidths();
  double WidthRatio() const;
  int ScaledWidth(int width) const;
  std::unique_ptr<CellTable> ownTable_;
  CellTableModel* model_ = nullptr;
  bool applyingWidths_ = false;
  bool autoInsertCol_ = false;
  bool scaleWidths_ = false;
  std::function<void(int)> newRow_;
  int maxRows_ = 0;
  // The cell whose editor opened last, its table position and its text then.
  QPersistentModelIndex editIndex_;
  std::pair<int, int> editCell_{-1, -1};
  std::string editStartText_;
};

// Ends every cell editor open in the program as Enter does, before a command
// reads or writes a table: a CellGridView's through CommitEdit, any other item
// view's through its delegate. Returns the number of editors ended.
int CommitOpenCellEditors();
