// Workbook: spreadsheet workbooks in the Excel 97-2003 format (BIFF8 records in
// the "Workbook" stream of an OLE2 compound file). A workbook is a list of named
// sheets, each a sparse grid of typed cells. The reader takes the cell records
// of BIFF8 files written by spreadsheet programs (cached formula results
// included) and skips every record it does not know; the writer produces files
// that spreadsheet programs open. Nothing else of a workbook (styles, column
// widths, formulas themselves) is kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace workbook {

// Raised for a file that cannot be read or written, a file that is not a BIFF8
// workbook or is damaged, and a workbook the format cannot hold. The text
// names the file (where there is one) and the reason.
class EWorkbookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The sheet size of the format: 256 columns, 65536 rows.
inline constexpr int kMaxCols = 256;
inline constexpr int kMaxRows = 65536;
// Longest text a cell can hold, in UTF-16 code units.
inline constexpr int kMaxTextLength = 32767;

enum class CellKind { Blank, Text, Number, Integer, Boolean, Error };

// Error values of cells (the codes the format stores).
enum ErrorCode : uint8_t {
  kErrorNull = 0x00,   // #NULL!
  kErrorDiv0 = 0x07,   // #DIV/0!
  kErrorValue = 0x0F,  // #VALUE!
  kErrorRef = 0x17,    // #REF!
  kErrorName = 0x1D,   // #NAME?
  kErrorNum = 0x24,    // #NUM!
  kErrorNA = 0x2A      // #N/A
};

// One cell. Text is UTF-8; Number a double; Integer, Boolean (0 or 1) and
// Error (an ErrorCode) keep their value in `integer`.
struct Cell {
  CellKind kind = CellKind::Blank;
  std::string text;
  double number = 0.0;
  long long integer = 0;

  static Cell MakeBlank() { return Cell{}; }
  static Cell MakeText(std::string t) { return Cell{CellKind::Text, std::move(t), 0.0, 0}; }
  static Cell MakeNumber(double v) { return Cell{CellKind::Number, {}, v, 0}; }
  static Cell MakeInteger(long long v) { return Cell{CellKind::Integer, {}, 0.0, v}; }
  static Cell MakeBoolean(bool b) { return Cell{CellKind::Boolean, {}, 0.0, b ? 1 : 0}; }
  static Cell MakeError(uint8_t code) { return Cell{CellKind::Error, {}, 0.0, code}; }

  bool operator==(const Cell& o) const;
};

class Sheet {
 public:
  explicit Sheet(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }

  // Cells are addressed column first, counted from 0 (A1 is (0, 0)), as the
  // tables of the program are. Setting a cell outside 256 x 65536 raises
  // std::out_of_range. A Blank cell is a cell that is present but empty: it
  // counts for the used range and is written (as an empty cell record).
  void SetCell(int col, int row, Cell cell);
  void SetText(int col, int row, std::string text) {
    SetCell(col, row, Cell::MakeText(std::move(text)));
  }
  void SetNumber(int col, int row, double v) { SetCell(col, row, Cell::MakeNumber(v)); }
  void SetInteger(int col, int row, long long v) { SetCell(col, row, Cell::MakeInteger(v)); }
  void SetBlank(int col, int row) { SetCell(col, row, Cell::MakeBlank()); }
  // The cell, or nullptr when none is present.
  const Cell* Find(int col, int row) const;
  // Number of columns / rows up to the last present cell (0 for an empty sheet).
  int UsedCols() const;
  int UsedRows() const;
  // All present cells keyed (row, col), in row order.
  const std::map<std::pair<int, int>, Cell>& Cells() const { return cells_; }

  // Number format of the sheet's Number cells, in the format's own notation
  // ("0.00", "0.000E+00"); empty for the general format. Written with the
  // workbook; the reader leaves it empty.
  std::string numberFormat;

 private:
  std::string name_;
  std::map<std::pair<int, int>, Cell> cells_;  // (row, col)
};

class Workbook {
 public:
  // Appends a sheet. Raises EWorkbookError when the name is empty, longer than
  // 31 characters, holds one of : \ / ? * [ ] or is already taken (names are
  // compared without regard to the case of A-Z).
  Sheet& AddSheet(const std::string& name);
  // The sheet of that name (case of A-Z ignored), or nullptr.
  Sheet* FindSheet(std::string_view name);
  const Sheet* FindSheet(std::string_view name) const;
  const std::vector<Sheet>& Sheets() const { return sheets_; }
  std::vector<Sheet>& Sheets() { return sheets_; }

 private:
  std::vector<Sheet> sheets_;
};

// Reads a workbook file: the "Workbook" stream (or "Book") of the compound
// file, worksheets only (chart and macro sheets are left out). Raises
// EWorkbookError naming the file and the reason; a workbook whose cells hold
// more than 64 MiB of text in all is refused as well.
Workbook ReadWorkbook(const std::filesystem::path& file);

// Writes a workbook file. The file is written under a temporary name in the
// same folder and renamed over `file` only when complete, so a failure leaves
// an existing file as it was. Raises EWorkbookError (nothing written) when the
// workbook has no sheet, a sheet name is invalid or taken twice, a number is
// not finite, an Integer is beyond +-2^53 (it would not be stored exactly), or
// a text is longer than kMaxTextLength; and when the file cannot be written.
// Numbers are stored exactly: as 8-byte doubles, or in the short form only
// where that keeps every bit. Integer cells within +-2^29 read back as Integer,
// larger ones as Number.
void WriteWorkbook(const Workbook& book, const std::filesystem::path& file);

// The BIFF8 stream alone, without the compound file around it.
std::string WorkbookStream(const Workbook& book);
Workbook ParseWorkbookStream(std::string_view stream);

}  // namespace workbook
