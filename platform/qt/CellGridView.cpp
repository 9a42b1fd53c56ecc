/*
 * Maps a CellTable onto a Qt table model whose body leaves out the table's fixed rows and columns,
 * which are served as header text and colour instead. CellGridView owns or borrows the table and
 * wraps each change to it in a model notification (a reset, dataChanged, or row inserts and
 * removals), then applies the column widths again. Before any change of shape (Refresh, SetTable,
 * InsertRows, RemoveRows), KeepOpenEdit ends an open editor; it commits the typed text only if the
 * program has not rewritten that cell since edit() recorded it. Clipboard copy and paste,
 * automatic columns and the program-wide commit of open editors build on these calls.
 */
#include "platform/qt/CellGridView.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "platform/Services.h"
#include "platform/TextLines.h"

// ---------------------------------------------------------------- model

CellTableModel::CellTableModel(CellTable* table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {}

void CellTableModel::SetTable(CellTable* table) {
  // The reset brackets the pointer change so views drop every index into the old table; alignments
  // are keyed by position in the old table, so they go too.
  beginResetModel();
  table_ = table;
  alignments_.clear();
  endResetModel();
}

int CellTableModel::FixedRows() const {
  // Clamped to [0, RowCount], so the body count is never negative: 3 fixed rows on a 2-row table
  // give 2 and an empty body. The inner max keeps the upper bound at least 0 for clamp.
  return std::clamp(table_->FixedRows(), 0, std::max(table_->RowCount(), 0));
}

int CellTableModel::FixedCols() const {
  return std::clamp(table_->FixedCols(), 0, std::max(table_->ColCount(), 0));
}

int CellTableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || table_ == nullptr) return 0;
  // Body rows only; a null table or a child index gives 0, since the model is flat.
  return std::max(table_->RowCount() - FixedRows(), 0);
}

int CellTableModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid() || table_ == nullptr) return 0;
  return std::max(table_->ColCount() - FixedCols(), 0);
}

std::pair<int, int> CellTableModel::CellOf(const QModelIndex& index) const {
  // Returns (column, row) in table terms: model row 0, column 2 with one fixed row and column
  // gives (3, 1).
  return {index.column() + FixedCols(), index.row() + FixedRows()};
}

QModelIndex CellTableModel::IndexOf(int col, int row) const {
  const int c = col - FixedCols();
  const int r = row - FixedRows();
  // Fixed cells give a negative c or r and are rejected, as are positions past the body.
  if (c < 0 || r < 0 || c >= columnCount() || r >= rowCount()) return QModelIndex();
  return index(r, c);
}

QVariant CellTableModel::data(const QModelIndex& index, int role) const {
  try {
    // Copying a cell's text may throw bad_alloc; it becomes an empty value here instead of passing
    // through Qt's painting code.
    return CellData(index, role);
  } catch (const std::bad_alloc&) {
    return QVariant();
  }
}

QVariant CellTableModel::CellData(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  const auto [col, row] = CellOf(index);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return QString::fromStdString(table_->Cell(col, row));
    case Qt::ToolTipRole: {
      // The whole text, for a cell too narrow to show it.
      const std::string text = table_->Cell(col, row);
      // An empty cell gets no tooltip at all rather than an empty one.
      if (text.empty()) return QVariant();
      return QString::fromStdString(text);
    }
    case Qt::BackgroundRole:
      // Only cells with a colour set get a background; QColor built from a QRgb ignores the alpha
      // bits and is opaque.
      if (table_->HasColor(col, row)) return QColor(QRgb(table_->Color(col, row)));
      return QVariant();
    case Qt::TextAlignmentRole: {
      // Keyed by table position, so an alignment stays at its position when rows are inserted or
      // removed above it.
      const auto it = alignments_.find({col, row});
      if (it != alignments_.end()) return QVariant::fromValue(it->second);
      return QVariant();
    }
    default:
      return QVariant();
  }
}

bool CellTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  const auto [col, row] = CellOf(index);
  const std::string text = value.toString().toStdString();
  // Unchanged text writes nothing and emits nothing, so CellEdited marks only real changes; true
  // still tells the delegate the edit was accepted.
  if (table_->Cell(col, row) == text) return true;
  table_->SetCell(col, row, text);
  // Views repaint first, then listeners learn which table cell the user changed.
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  emit CellEdited(col, row);
  return true;
}

QVariant CellTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  try {
    // Same guard as data(): header texts are also requested while painting.
    return HeaderText(section, orientation, role);
  } catch (const std::bad_alloc&) {
    return QVariant();
  }
}

QVariant CellTableModel::HeaderText(int section, Qt::Orientation orientation, int role) const {
  if (table_ == nullptr || section < 0) return QVariant();
  if (role == Qt::DisplayRole) {
    QStringList parts;
    if (orientation == Qt::Horizontal) {
      const int col = section + FixedCols();
      // A column header stacks that column's fixed-row cells, one per line: fixed cells "d" and
      // "mm" give "d\nmm"; a row header joins its fixed-column cells with spaces.
      for (int r = 0; r < FixedRows(); ++r) parts << QString::fromStdString(table_->Cell(col, r));
      return parts.join(QLatin1Char('\n'));
    }
    const int row = section + FixedRows();
    for (int c = 0; c < FixedCols(); ++c) parts << QString::fromStdString(table_->Cell(c, row));
    return parts.join(QLatin1Char(' '));
  }
  if (role == Qt::BackgroundRole) {
    // The colour of the last fixed cell of that column or row, if any.
    const int col = orientation == Qt::Horizontal ? section + FixedCols() : FixedCols() - 1;
    const int row = orientation == Qt::Horizontal ? FixedRows() - 1 : section + FixedRows();
    if (col >= 0 && row >= 0 && table_->HasColor(col, row)) {
      return QColor(QRgb(table_->Color(col, row)));
    }
  }
  return QVariant();
}

Qt::ItemFlags CellTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (editable_) f |= Qt::ItemIsEditable;
  return f;
}

void CellTableModel::SetAlignment(int col, int row, Qt::Alignment alignment) {
  // Stored even for fixed or out-of-range positions; only a body cell has an index to repaint.
  alignments_[{col, row}] = alignment;
  const QModelIndex i = IndexOf(col, row);
  if (i.isValid()) emit dataChanged(i, i, {Qt::TextAlignmentRole});
}

void CellTableModel::Reload() {
  // An empty reset makes every view ask again for counts, headers and data.
  beginResetModel();
  endResetModel();
}

void CellTableModel::CellsChanged(int col0, int row0, int col1, int row1) {
  // Fixed cells are headers.
  if (row0 < FixedRows() || col0 < FixedCols()) {
    emit headerDataChanged(Qt::Horizontal, 0, std::max(columnCount() - 1, 0));
    emit headerDataChanged(Qt::Vertical, 0, std::max(rowCount() - 1, 0));
  }
  // The range is clipped to the body: its start moves past the fixed cells and its end stops at
  // the table's last cell. If either corner falls outside the body, as for a range wholly in fixed
  // rows, no dataChanged is sent.
  const QModelIndex a = IndexOf(std::max(col0, FixedCols()), std::max(row0, FixedRows()));
  const QModelIndex b =
      IndexOf(std::min(col1, table_->ColCount() - 1), std::min(row1, table_->RowCount() - 1));
  if (a.isValid() && b.isValid()) emit dataChanged(a, b);
}

void CellTableModel::InsertTableRows(int row, int count) {
  if (count <= 0) return;
  const int before = table_->RowCount();
  // Announced to the views only when the rows land in the body, between the first body row and the
  // end. Rows inserted among the fixed rows change the headers and need a reload.
  const bool inBody = row >= FixedRows() && row <= before;
  if (inBody) {
    beginInsertRows(QModelIndex(), row - FixedRows(), row - FixedRows() + count - 1);
    table_->InsertRows(row, count);
    endInsertRows();
  } else {
    table_->InsertRows(row, count);
  }
  // The begin/end pair announced `count` rows; if the table grew by a different number, the views'
  // row count is wrong until a reload.
  if (!inBody || table_->RowCount() != before + count) Reload();
}

void CellTableModel::RemoveTableRows(int row, int count) {
  if (count <= 0) return;
  const int before = table_->RowCount();
  // Last row that really exists in the range: row 4, count 10 on a 6-row table gives 5.
  const int last = std::min(row + count, before) - 1;
  // False when the range starts in the fixed rows or past the end (last < row).
  const bool inBody = row >= FixedRows() && row <= last;
  if (inBody) {
    beginRemoveRows(QModelIndex(), row - FixedRows(), last - FixedRows());
    table_->RemoveRows(row, count);
    endRemoveRows();
  } else {
    table_->RemoveRows(row, count);
  }
  // Reloads if nothing was announced or if the table removed a different number of rows than
  // announced.
  if (!inBody || table_->RowCount() != before - (last - row + 1)) Reload();
}

// ---------------------------------------------------------------- view

CellGridView::CellGridView(QWidget* parent)
    : QTableView(parent), ownTable_(std::make_unique<CellTable>()) {
  // Parented to the view, so Qt deletes the model with it.
  model_ = new CellTableModel(ownTable_.get(), this);
  Init();
}

// A null table falls back to a table of the view's own.
CellGridView::CellGridView(CellTable* table, QWidget* parent) : QTableView(parent) {
  if (table == nullptr) {
    ownTable_ = std::make_unique<CellTable>();
    table = ownTable_.get();
  }
  model_ = new CellTableModel(table, this);
  Init();
}

void CellGridView::Init() {
  setModel(model_);
  // A number cut short must not look like another number ("4...." for 4.15):
  // texts wider than their cell are clipped, the tooltip shows them whole.
  setTextElideMode(Qt::ElideNone);
  // Contiguous selection makes the bounding rectangle in Selection() equal the selected cells.
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  horizontalHeader()->setSectionsClickable(false);
  verticalHeader()->setSectionsClickable(false);
  // Rows a little taller than the header's minimum section size.
  verticalHeader()->setDefaultSectionSize(verticalHeader()->minimumSectionSize() + 6);
  connect(model_, &CellTableModel::CellEdited, this, &CellGridView::CellEdited);
  connect(horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int section, int, int newSize) {
            // Set while ApplyColumnWidths sizes the columns, so those programmatic sizes are not
            // rounded back into the table.
            if (applyingWidths_) return;
            // The table keeps the width in the units it was given in.
            const int width = static_cast<int>(std::lround(newSize / WidthRatio()));
            Table().SetColWidth(section + model_->FixedCols(), width);
          });
  Refresh();
}

void CellGridView::SetTable(CellTable* table) {
  if (table == nullptr) return;
  KeepOpenEdit();
  model_->SetTable(table);
  // Dropped only after the model points at the new table, so the model never holds a freed table;
  // showing the own table again keeps it.
  if (table != ownTable_.get()) ownTable_.reset();
  Refresh();
}

void CellGridView::ApplyColumnWidths() {
  const CellTable& t = Table();
  const int fixedCols = model_->FixedCols();
  const int fixedRows = model_->FixedRows();
  applyingWidths_ = true;
  for (int c = 0; c < model_->columnCount(); ++c) {
    // A width of 0 hides the column (the layer table's unused magnetic columns).
    const int w = t.ColWidth(c + fixedCols);
    // A hidden column keeps whatever pixel width it had; only positive widths are applied.
    setColumnHidden(c, w == 0);
    if (w > 0) setColumnWidth(c, ScaledWidth(w));
  }
  applyingWidths_ = false;
  // Headers are shown only when the table has fixed rows or fixed columns to fill them.
  horizontalHeader()->setVisible(fixedRows > 0);
  verticalHeader()->setVisible(fixedCols > 0);
  int fixedWidth = 0;
  // The row header is as wide as the fixed columns together, with negative widths counted as 0.
  for (int c = 0; c < fixedCols; ++c) fixedWidth += std::max(t.ColWidth(c), 0);
  if (fixedCols > 0 && fixedWidth > 0) {
    verticalHeader()->setFixedWidth(ScaledWidth(fixedWidth));
  } else {
    // Lifts an earlier fixed width so the header sizes itself again.
    verticalHeader()->setMinimumWidth(0);
    verticalHeader()->setMaximumWidth(QWIDGETSIZE_MAX);
  }
}

void CellGridView::Refresh() {
  // The reset below would destroy an open editor, so its text is settled first; the focus is read
  // before the reset invalidates currentIndex.
  KeepOpenEdit();
  const int col = Col();
  const int row = Row();
  model_->Reload();
  ApplyColumnWidths();
  const QModelIndex i = model_->IndexOf(col, row);
  // Focus returns only if that table position is still in the body.
  if (i.isValid()) setCurrentIndex(i);
}

bool CellGridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // The start text is recorded only when an editor newly opens; a later call on an open editor
  // must not overwrite it with text the program wrote since.
  const bool wasOpen = indexWidget(index) != nullptr;
  const bool editing = QTableView::edit(index, trigger, event);
  if (editing && !wasOpen && indexWidget(index) != nullptr) {
    // The persistent index follows rows that move; editCell_ keeps the position the editor opened
    // at, for comparison in KeepOpenEdit.
    editIndex_ = index;
    editCell_ = model_->CellOf(index);
    editStartText_ = Table().Cell(editCell_.first, editCell_.second);
  }
  return editing;
}

QWidget* CellGridView::OpenEditor() const {
  // (The program opens no persistent editors; Qt's isPersistentEditorOpen
  // cannot tell them from this one.)
  return editIndex_.isValid() ? indexWidget(editIndex_) : nullptr;
}

bool CellGridView::CommitEdit() {
  QWidget* editor = OpenEditor();
  if (editor == nullptr) return false;
  // What Enter does in the editor (the delegate's own commit and close).
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
  return true;
}

void CellGridView::KeepOpenEdit() {
  QWidget* editor = OpenEditor();
  if (editor == nullptr) return;
  // The table may have changed under the model: the editor's index must
  // still name the cell it was opened on, and that cell must still hold the
  // text it had then; otherwise the program wrote it, and its text stays.
  const auto [col, row] = editCell_;
  const CellTable& t = Table();
  // Unchanged only if no rows shifted the editor's index, the cell still exists, and its text is
  // still what it was when the editor opened.
  const bool untouched = model_->CellOf(editIndex_) == editCell_ && col < t.ColCount() &&
                         row < t.RowCount() && t.Cell(col, row) == editStartText_;
  if (untouched) commitData(editor);
  // Closed with no hint in both cases; when the program wrote the cell, the typed text is
  // discarded.
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

int CommitOpenCellEditors() {
  // Guarded pointers: what a commit runs may close a window.
  QList<QPointer<QAbstractItemView>> views;
  // All views are collected before any commit: a commit can destroy views, which the QPointer then
  // reports as null.
  for (QWidget* w : QApplication::allWidgets())
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) views.append(view);
  int ended = 0;
  for (const QPointer<QAbstractItemView>& view : views) {
    if (view == nullptr) continue;
    // Grids go through CommitEdit, which finds the editor at the index it recorded and not at the
    // current index.
    if (auto* grid = qobject_cast<CellGridView*>(view.data())) {
      ended += grid->CommitEdit() ? 1 : 0;
      continue;
    }
    // Other views edit at their current index.
    const QModelIndex index = view->currentIndex();
    QWidget* editor = index.isValid() ? view->indexWidget(index) : nullptr;
    if (editor == nullptr) continue;
    QAbstractItemDelegate* delegate = view->itemDelegateForIndex(index);
    if (delegate == nullptr) continue;
    // The view is connected to its delegate's signals, so emitting them makes the view write the
    // data and close the editor.
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
    ++ended;
  }
  return ended;
}

void CellGridView::SetCell(int col, int row, const std::string& text) {
  Table().SetCell(col, row, text);
  // CellsChanged also refreshes the headers when the cell is a fixed one.
  model_->CellsChanged(col, row, col, row);
}

void CellGridView::SetColor(int col, int row, uint32_t rgb) {
  Table().SetColor(col, row, rgb);
  model_->CellsChanged(col, row, col, row);
}

void CellGridView::SetAlignment(int col, int row, Qt::Alignment alignment) {
  model_->SetAlignment(col, row, alignment);
}

double CellGridView::WidthRatio() const {
  // Never below 1, so widths only widen: a 9-pixel digit gives 9 / 6 = 1.5, a 5-pixel digit gives
  // 1.0.
  if (!scaleWidths_) return 1.0;
  const double digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  return std::max(1.0, digit / kDesignDigitWidth);
}

int CellGridView::ScaledWidth(int width) const {
  // Rounded to the nearest pixel: width 40 at ratio 1.5 gives 60.
  return static_cast<int>(std::lround(width * WidthRatio()));
}

void CellGridView::SetWidthsForDesignFont(bool on) {
  scaleWidths_ = on;
  ApplyColumnWidths();
}

void CellGridView::SetColWidth(int col, int width) {
  Table().SetColWidth(col, width);
  ApplyColumnWidths();
}

void CellGridView::InsertRows(int row, int count) {
  // The editor is settled before the model changes shape; widths are applied again afterwards
  // because a reload resets the header's sections.
  KeepOpenEdit();
  model_->InsertTableRows(row, count);
  ApplyColumnWidths();
}

void CellGridView::RemoveRows(int row, int count) {
  KeepOpenEdit();
  model_->RemoveTableRows(row, count);
  ApplyColumnWidths();
}

int CellGridView::Col() const {
  const QModelIndex i = currentIndex();
  if (i.isValid()) return model_->CellOf(i).first;
  // With no focus, the first body position is returned.
  return model_->FixedCols();
}

int CellGridView::Row() const {
  const QModelIndex i = currentIndex();
  if (i.isValid()) return model_->CellOf(i).second;
  return model_->FixedRows();
}

bool CellGridView::FocusCell(int col, int row) {
  const QModelIndex i = model_->IndexOf(col, row);
  if (!i.isValid()) return false;
  setCurrentIndex(i);
  scrollTo(i);
  return true;
}

bool CellGridView::Selection(int& left, int& top, int& right, int& bottom) const {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  if (selected.isEmpty()) {
    // With nothing selected, the focused cell or the top-left body cell stands for the selection;
    // an empty body gives false.
    const QModelIndex i = currentIndex().isValid() ? currentIndex() : model_->index(0, 0);
    if (!i.isValid()) return false;
    const auto [c, r] = model_->CellOf(i);
    left = right = c;
    top = bottom = r;
    return true;
  }
  // Bounding rectangle of the selected indexes, in table positions.
  int l = INT32_MAX, t = INT32_MAX, rr = -1, b = -1;
  for (const QModelIndex& i : selected) {
    const auto [c, r] = model_->CellOf(i);
    l = std::min(l, c);
    t = std::min(t, r);
    rr = std::max(rr, c);
    b = std::max(b, r);
  }
  left = l;
  top = t;
  right = rr;
  bottom = b;
  return true;
}

void CellGridView::SelectCells(int left, int top, int right, int bottom) {
  const QModelIndex a = model_->IndexOf(left, top);
  const QModelIndex b = model_->IndexOf(right, bottom);
  if (!a.isValid() || !b.isValid()) return;
  // The corner becomes current without touching the selection, and the rectangle then replaces any
  // earlier selection.
  selectionModel()->setCurrentIndex(a, QItemSelectionModel::NoUpdate);
  selectionModel()->select(QItemSelection(a, b), QItemSelectionModel::ClearAndSelect);
}

QString CellGridView::SelectionText() const {
  int left, top, right, bottom;
  if (!Selection(left, top, right, bottom)) return QString();
  QString text;
  // Each row ends in CR LF, the last one included.
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      if (c > left) text += QLatin1Char('\t');
      text += QString::fromStdString(Table().Cell(c, r));
    }
    text += QStringLiteral("\r\n");
  }
  return text;
}

void CellGridView::CopySelectionToClipboard() const {
  QApplication::clipboard()->setText(SelectionText());
}

int CellGridView::PasteText(const QString& text) {
  int left, top, right, bottom;
  if (!Selection(left, top, right, bottom)) return 0;
  // Rows end at LF, CR LF or a lone CR, as in every text the program reads;
  // the line end after the last row is not a row of its own, and neither are
  // empty lines that end the text (an editor's copy often ends so). An empty
  // line between rows is a row.
  std::vector<std::string> lines = textlines::SplitLines(text.toStdString());
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // A text of only empty lines pastes nothing and shows no message.
  if (lines.empty()) return 0;
  std::vector<QStringList> rows;
  rows.reserve(lines.size());
  qsizetype widest = 0;
  CellTable& t = Table();
  for (const std::string& line : lines) {
    rows.push_back(QString::fromStdString(line).split(QLatin1Char('\t')));
    // Empty fields past the last column (a tab at the end of a line) hold
    // nothing to drop.
    QStringList& fields = rows.back();
    // Trailing empty fields are dropped only while the row would pass the last column: with 4
    // columns, left 2 and "a\tb\t", three fields reach column 4, so the empty one goes and a and b
    // fit.
    while (!fields.isEmpty() && left + fields.size() > t.ColCount() && fields.back().isEmpty())
      fields.removeLast();
    widest = std::max(widest, fields.size());
  }
  // Columns cannot be added: a paste wider than the table changes nothing.
  const long long lastCol = left + static_cast<long long>(widest) - 1;
  const long long lastRow = top + static_cast<long long>(rows.size()) - 1;
  std::string lacking;
  // Columns are checked first, so one message names only one shortfall.
  if (lastCol >= t.ColCount()) {
    lacking = "its rows hold up to " + std::to_string(widest) + " fields, which from column " +
              std::to_string(left) + " reach column " + std::to_string(lastCol) +
              ", but the table's last column is " + std::to_string(t.ColCount() - 1) +
              ": it lacks columns " + std::to_string(t.ColCount()) + " to " +
              std::to_string(lastCol);
  } else if (maxRows_ > 0 && lastRow >= maxRows_) {
    lacking = "its " + std::to_string(rows.size()) + " rows from row " + std::to_string(top) +
              " reach row " + std::to_string(lastRow) + ", but the table holds rows up to " +
              std::to_string(maxRows_ - 1) + " only: it lacks rows " + std::to_string(maxRows_) +
              " to " + std::to_string(lastRow);
  }
  // Checked before any write, so a rejected paste leaves the table untouched.
  if (!lacking.empty()) {
    Messages().Show(MsgKind::Error, "The pasted text does not fit into the table: " + lacking +
                                        ". Nothing was pasted.");
    return 0;
  }
  // Rows the table lacks below are added, each set up as the table's owner
  // sets up a new row, before the pasted fields are written.
  const int before = t.RowCount();
  if (lastRow >= before) {
    // Grown at the end, so that per-cell colours set beyond the row count
    // stay on their rows.
    t.SetRowCount(static_cast<int>(lastRow) + 1);
    // Each new row is set up by the owner's routine before any pasted field is written into it.
    if (newRow_)
      for (int r = before; r <= lastRow; ++r) newRow_(r);
  }
  int written = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = top + static_cast<int>(i);
    for (qsizetype j = 0; j < rows[i].size(); ++j) {
      // Every field is written, empty ones included, so an empty field between tabs clears its
      // cell.
      t.SetCell(left + static_cast<int>(j), row, rows[i][j].toStdString());
      ++written;
    }
  }
  if (lastRow >= before) {
    // Added rows change the body's shape, so it needs a full refresh, which also keeps the focus;
    // otherwise only the written rectangle is repainted.
    Refresh();
  } else {
    model_->CellsChanged(left, top, static_cast<int>(lastCol), static_cast<int>(lastRow));
  }
  return written;
}

int CellGridView::PasteFromClipboard() { return PasteText(QApplication::clipboard()->text()); }

void CellGridView::keyPressEvent(QKeyEvent* event) {
  // Applies only to a plain Tab, outside editing, with the focus in the table's last column.
  if (autoInsertCol_ && state() != QAbstractItemView::EditingState && event->key() == Qt::Key_Tab &&
      event->modifiers() == Qt::NoModifier && currentIndex().isValid() &&
      Col() == Table().ColCount() - 1) {
    const int row = Row();
    const int col = Table().ColCount();
    Table().SetColCount(col + 1);
    Refresh();
    // Focus is set after Refresh, which would otherwise put it back on the previous cell; the
    // signal follows once the new column has the focus.
    FocusCell(col, row);
    event->accept();
    emit AutoInsertCol(col);
    return;
  }
  if (state() != QAbstractItemView::EditingState) {
    // Copy and paste apply to cells only when no editor is open, so an editor keeps its own
    // clipboard keys; paste also needs the model to be editable.
    if (event == QKeySequence::Copy) {
      CopySelectionToClipboard();
      event->accept();
      return;
    }
    if (event == QKeySequence::Paste && model_->Editable()) {
      PasteFromClipboard();
      event->accept();
      return;
    }
  }
  QTableView::keyPressEvent(event);
}
