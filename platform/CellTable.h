// CellTable: the model of one editable table of the program (the layer tables,
// the parameter sheet, the fit tables). Cells hold texts; numbers are read with
// the grid rules (leading number, empty or "-" reads 0) and written with the
// table's float format. A Qt view shows and edits it; the core never needs one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Raised by the numeric reads: "Cell does not contain a float value" or
// "Cell does not contain integer value".
class ECellConversion : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Horizontal alignment of a cell's text (Default: the view's own choice).
enum class CellAlign { Default, Left, Center, Right };

class CellTable {
 public:
  CellTable(int colCount = 5, int rowCount = 5);

  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }
  // New cells are empty; cells cut off are lost. Negative counts act as 0.
  void SetColCount(int n);
  void SetRowCount(int n);
  int FixedRows() const { return fixedRows_; }
  int FixedCols() const { return fixedCols_; }
  void SetFixedRows(int n) { fixedRows_ = n; }
  void SetFixedCols(int n) { fixedCols_ = n; }

  // Cells[col][row] as in the grid pack: column first. Reading outside the
  // table gives ""; writing outside the table is ignored.
  std::string Cell(int col, int row) const;
  void SetCell(int col, int row, const std::string& text);

  // Numeric reads. The leading number of the text is taken: after blanks, the
  // run of digits, signs, points and exponent letters that starts with a digit,
  // sign or point. A cell without such a run holding a digit (empty, "-",
  // "abc") reads 0; "12.5 mm" reads 12.5. A run that is not one whole number
  // ("1.2.3", "5e", "1-2") is malformed and raises ECellConversion
  // "Cell does not contain a float value"; the integer read raises
  // "Cell does not contain integer value" also for "5.000" or "1e3". A
  // number beyond the range of a double ("1e400", "-1e400") is refused as a
  // malformed one is, never taken as an infinity.
  double Float(int col, int row) const;
  long long Int(int col, int row) const;
  // The tables' read of one number text, for readers that take a cell's
  // whole text: one number, blanks around it allowed, that a double holds
  // (a text that reads as an infinity is no number). false, v = 0, for
  // anything else.
  static bool ReadNumber(const std::string& text, double& v);
  // Writes v with the table's float format (printf style, e.g. "%.3f"),
  // keeping the value: the format's text when it equals v to 15 significant
  // digits, otherwise the shortest text that reads back the same double.
  void SetFloat(int col, int row, double v);
  void SetInt(int col, int row, long long v);
  const std::string& FloatFormat() const { return floatFormat_; }
  void SetFloatFormat(const std::string& f) { floatFormat_ = f; }
  // The text SetFloat writes for v.
  std::string FloatText(double v) const;

  // Per-cell colours (0xRRGGBB); they may lie beyond the row count and do not
  // grow the table. They move with their rows when rows are inserted or removed.
  void SetColor(int col, int row, uint32_t rgb);
  bool HasColor(int col, int row) const;
  uint32_t Color(int col, int row) const;  // 0xFFFFFF (white) when none is set
  void ClearColors();

  // Per-cell horizontal alignment; moves with its row like the colours.
  void SetAlignment(int col, int row, CellAlign align);
  CellAlign Alignment(int col, int row) const;

  // Inserts `count` empty rows before `row` (0..RowCount; the old row moves
  // down) / removes `count` rows from `row` on (as many as exist).
  void InsertRows(int row, int count);
  void RemoveRows(int row, int count);
  void ClearRow(int row);  // every cell of the row empty
  void ClearAll();         // every cell empty, sizes, colours and alignments kept

  int ColWidth(int col) const;  // 64 by default
  void SetColWidth(int col, int width);

  // Exports, every cell's text as shown, texts escaped; characters beyond
  // ASCII are written as character references, so the documents are plain
  // ASCII. ToXhtml: an XHTML 1.0 Strict document with one table (fixed cells
  // as <th>, others as <td>). ToXml: <listName> holding one <recordName> per
  // row, each holding one element per column named by fieldNames (default
  // "col0", "col1", ...).
  std::string ToXhtml(const std::string& title = std::string()) const;
  std::string ToXml(const std::string& listName = "table", const std::string& recordName = "row",
                    const std::vector<std::string>& fieldNames = {}) const;
  // Write the exports with CR LF line ends; false when the file cannot be written.
  bool SaveXhtml(const std::filesystem::path& file, const std::string& title = std::string()) const;
  bool SaveXml(const std::filesystem::path& file, const std::string& listName = "table",
               const std::string& recordName = "row",
               const std::vector<std::string>& fieldNames = {}) const;

 private:
  int colCount_;
  int rowCount_;
  int fixedRows_ = 1;
  int fixedCols_ = 1;
  std::vector<std::vector<std::string>> cells_;  // [col][row]
  std::map<std::pair<int, int>, uint32_t> colors_;
  std::map<std::pair<int, int>, CellAlign> aligns_;
  std::vector<int> colWidths_;
  std::string floatFormat_ = "%g";
};
