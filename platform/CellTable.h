// CellTable: the model of one editable table of the program (the layer tables,
// the parameter sheet, the fit tables). Cells hold texts; numbers are read with
// the grid rules (leading number, empty or "-" reads 0) and written with the
// table's float format. A Qt view shows and edits it; the core never needs one.
#pragma once

#include <cstdint>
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

class CellTable {
 public:
  CellTable(int colCount = 5, int rowCount = 5);

  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }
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

  // Numeric reads (see the class comment); throw ECellConversion on a
  // malformed number.
  double Float(int col, int row) const;
  long long Int(int col, int row) const;
  // Writes v with the table's float format (printf style, e.g. "%.3f"),
  // keeping the value: the format's text when it equals v to 15 significant
  // digits, otherwise the shortest text that reads back the same double.
  void SetFloat(int col, int row, double v);
  void SetInt(int col, int row, long long v);
  const std::string& FloatFormat() const { return floatFormat_; }
  void SetFloatFormat(const std::string& f) { floatFormat_ = f; }

  // Per-cell colours (0xRRGGBB); they may lie beyond the row count.
  void SetColor(int col, int row, uint32_t rgb);
  bool HasColor(int col, int row) const;
  uint32_t Color(int col, int row) const;
  void ClearColors();

  void InsertRows(int row, int count);
  void RemoveRows(int row, int count);
  void ClearAll();  // every cell empty, sizes kept

  int ColWidth(int col) const;
  void SetColWidth(int col, int width);

  // Exports (texts escaped).
  std::string ToXhtml(const std::string& title = std::string()) const;
  std::string ToXml() const;

 private:
  int colCount_;
  int rowCount_;
  int fixedRows_ = 1;
  int fixedCols_ = 1;
  std::vector<std::vector<std::string>> cells_;  // [col][row]
  std::map<std::pair<int, int>, uint32_t> colors_;
  std::vector<int> colWidths_;
  std::string floatFormat_ = "%g";
};
