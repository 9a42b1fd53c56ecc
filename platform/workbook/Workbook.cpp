/*
 * Cell equality, the sparse cell grid of a sheet and the workbook's sheet list with its name
 * rules. Cells sit in a map keyed (row, col), so they iterate row by row and by column within a
 * row; AddSheet appends only when SheetNameProblem finds nothing and FindSheet finds no sheet of
 * that name, case of A-Z ignored.
 */
#include "platform/workbook/Workbook.h"

#include <algorithm>
#include <cstring>

#include "platform/workbook/BiffRecords.h"
#include "platform/workbook/WorkbookInternal.h"

namespace workbook {

bool Cell::operator==(const Cell& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case CellKind::Blank:
      return true;
    case CellKind::Text:
      return text == o.text;
    case CellKind::Number:
      // Bit for bit, so 0 and -0 differ and the comparison says "stored exactly".
      return std::memcmp(&number, &o.number, sizeof number) == 0;
    // Integer, Boolean and Error all keep their value in integer.
    default:
      return integer == o.integer;
  }
}

void Sheet::SetCell(int col, int row, Cell cell) {
  if (col < 0 || col >= kMaxCols || row < 0 || row >= kMaxRows)
    throw std::out_of_range("workbook cell (" + std::to_string(col) + ", " + std::to_string(row) +
                            ") lies outside 256 columns x 65536 rows");
  cells_[{row, col}] = std::move(cell);
}

const Cell* Sheet::Find(int col, int row) const {
  auto it = cells_.find({row, col});
  return it == cells_.end() ? nullptr : &it->second;
}

int Sheet::UsedCols() const {
  // The map is ordered by row first, so the widest column can sit anywhere and every cell is
  // visited: cells at (row 0, col 5) and (row 3, col 1) give 6.
  int n = 0;
  for (const auto& [pos, cell] : cells_) n = std::max(n, pos.second + 1);
  return n;
}

// The last key holds the highest row: the same two cells give 4.
int Sheet::UsedRows() const { return cells_.empty() ? 0 : cells_.rbegin()->first.first + 1; }

namespace internal {

bool SameSheetName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only ASCII letters are folded; other bytes, such as UTF-8 accented letters, must match
    // exactly.
    if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string SheetNameProblem(std::string_view name) {
  // The limit counts UTF-16 units, so a character outside the BMP counts as two.
  const std::size_t units = biff::Utf8ToUtf16(name).size();
  if (units == 0) return "a sheet name cannot be empty";
  if (units > 31)
    return "the sheet name \"" + std::string(name) + "\" is longer than 31 characters";
  if (name.find_first_of(":\\/?*[]") != std::string_view::npos)
    return "the sheet name \"" + std::string(name) + "\" holds one of : \\ / ? * [ ]";
  return {};
}

}  // namespace internal

Sheet& Workbook::AddSheet(const std::string& name) {
  if (std::string problem = internal::SheetNameProblem(name); !problem.empty())
    throw EWorkbookError("Cannot add the sheet: " + problem);
  if (FindSheet(name)) throw EWorkbookError("The workbook already has a sheet \"" + name + "\"");
  // The vector may reallocate, so Sheet references and pointers taken before this call may no
  // longer be valid.
  sheets_.emplace_back(name);
  return sheets_.back();
}

Sheet* Workbook::FindSheet(std::string_view name) {
  for (Sheet& s : sheets_)
    if (internal::SameSheetName(s.Name(), name)) return &s;
  return nullptr;
}

const Sheet* Workbook::FindSheet(std::string_view name) const {
  return const_cast<Workbook*>(this)->FindSheet(name);
}

}  // namespace workbook
