/*
 * Cells are stored column-first as vectors of strings sized by colCount_ and rowCount_, while
 * colours and alignments live in sparse maps keyed by (col, row) that ShiftRows renumbers whenever
 * rows are inserted or removed. Numeric reads take the leading number run of a cell with
 * LeadingRun and then parse it whole, so a text without a run reads 0 and a malformed run throws.
 * Both exports build the whole document as one string with every cell text passed through Escape,
 * and SaveLines splits it on '\n' and hands the lines to textlines::WriteTextFile.
 */
#include "platform/CellTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/NumberText.h"
#include "platform/TextLines.h"

namespace {

// Width given to each new column by SetColCount, and the width ColWidth reports for a column
// outside the table.
constexpr int kDefaultColWidth = 64;
const char* const kFloatError = "Cell does not contain a float value";
const char* const kIntError = "Cell does not contain integer value";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The leading number run of a cell text (see CellTable::Float); false when the
// text has none.
bool LeadingRun(const std::string& text, std::string& run) {
  // Only spaces and tabs are skipped; for "  12.5 mm" the run is "12.5", and for "1.2.3" it is the
  // whole "1.2.3", which the parse then refuses.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i == text.size()) return false;
  const char first = text[i];
  if (!IsDigit(first) && first != '+' && first != '-' && first != '.') return false;
  std::size_t j = i;
  bool digit = false;
  while (j < text.size()) {
    const char c = text[j];
    if (IsDigit(c)) {
      digit = true;
    } else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') {
      break;
    }
    ++j;
  }
  // A run of signs, points and exponent letters alone, such as "-" or "+.", holds no number and so
  // reads 0 rather than raising.
  if (!digit) return false;
  run = text.substr(i, j - i);
  return true;
}

// Moves the entries of rows >= from + removed by inserted - removed; the
// entries of the removed rows are dropped.
template <typename T>
void ShiftRows(std::map<std::pair<int, int>, T>& m, int from, int removed, int inserted) {
  // Keys change, so a new map is built and swapped in. With from=2, removed=1, inserted=0: row 1
  // stays, row 2 is dropped and row 5 becomes 4; with from=2, removed=0, inserted=3, row 2 becomes
  // 5.
  std::map<std::pair<int, int>, T> out;
  for (const auto& [key, value] : m) {
    const auto [col, row] = key;
    if (row < from) {
      out.emplace(key, value);
    } else if (row >= from + removed) {
      out.emplace(std::make_pair(col, row - removed + inserted), value);
    }
  }
  m.swap(out);
}

// Escapes a text for XML: the five special characters, control characters
// other than tab and line ends dropped, and every character beyond ASCII as a
// character reference (the UTF-8 text is decoded; invalid bytes, overlong
// forms and characters XML does not allow give U+FFFD).
std::string Escape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&#39;";
          break;
        default:
          if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // The lead byte gives the sequence length and its payload bits; a stray continuation byte or a
    // byte from 0xF8 up leaves len at 0. For "é" (C3 A9) the code point is 3*64 + 0x29 = 233,
    // written "&#233;".
    int len = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0)
      len = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
      len = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
      len = 4, cp = c & 0x07;
    // A sequence cut off by the end of the text is invalid too.
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms (which could smuggle in a control character), surrogates
    // and the non-characters U+FFFE and U+FFFF are not XML characters.
    const char32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    // Only the lead byte is consumed, so the following byte is examined again: C3 41 gives
    // "&#65533;" and then "A".
    if (!ok) {
      cp = 0xFFFD;
      len = 1;
    } else if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE ||
               cp == 0xFFFF) {
      cp = 0xFFFD;  // one replacement for the whole sequence
    }
    // The longest reference, "&#1114111;", takes 10 characters plus the terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "&#%u;", static_cast<unsigned>(cp));
    out += buf;
    i += len;
  }
  return out;
}

// A valid XML element name made from a text.
std::string ElementName(const std::string& name, const std::string& fallback) {
  // Each character outside letters, digits, '_', '-' and '.' becomes '_', and a name that would
  // start with a digit, '-' or '.' gets a '_' in front, so "2nd col" becomes "_2nd_col".
  std::string out;
  for (char c : name) {
    const bool ok = IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
                    c == '-' || c == '.';
    out += ok ? c : '_';
  }
  if (out.empty()) return fallback;
  if (IsDigit(out[0]) || out[0] == '-' || out[0] == '.') out.insert(out.begin(), '_');
  return out;
}

bool SaveLines(const std::filesystem::path& file, const std::string& text) {
  // A final '\n' adds no empty line: "a\nb\n" gives the lines "a" and "b".
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return textlines::WriteTextFile(file, lines);  // pure ASCII: the code page changes nothing
}

}  // namespace

// The counts start at 0 so that SetColCount first makes the columns empty, and SetRowCount then
// sizes each one; this order leaves every column rowCount_ long.
CellTable::CellTable(int colCount, int rowCount) : colCount_(0), rowCount_(0) {
  SetColCount(colCount);
  SetRowCount(rowCount);
}

void CellTable::SetColCount(int n) {
  colCount_ = std::max(n, 0);
  // New columns come filled with rowCount_ empty cells and the default width; columns cut off lose
  // their cells and widths, but colours and alignments keyed to them stay.
  cells_.resize(colCount_, std::vector<std::string>(rowCount_));
  colWidths_.resize(colCount_, kDefaultColWidth);
}

void CellTable::SetRowCount(int n) {
  rowCount_ = std::max(n, 0);
  // Colours and alignments of rows cut off stay in their maps.
  for (auto& col : cells_) col.resize(rowCount_);
}

std::string CellTable::Cell(int col, int row) const {
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return std::string();
  return cells_[col][row];
}

void CellTable::SetCell(int col, int row, const std::string& text) {
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return;
  cells_[col][row] = text;
}

bool CellTable::ReadNumber(const std::string& text, double& v) {
  // A text that parses only to an infinity or a NaN (such as "1e400") is refused exactly as a
  // malformed text is.
  if (numtext::TryParseDouble(text, v) && std::isfinite(v)) return true;
  v = 0.0;
  return false;
}

double CellTable::Float(int col, int row) const {
  std::string run;
  // Cell gives "" outside the table, so any read outside it returns 0 without raising.
  if (!LeadingRun(Cell(col, row), run)) return 0.0;
  double v = 0.0;
  if (!ReadNumber(run, v)) throw ECellConversion(kFloatError);
  return v;
}

long long CellTable::Int(int col, int row) const {
  std::string run;
  if (!LeadingRun(Cell(col, row), run)) return 0;
  long long v = 0;
  if (!numtext::TryParseInt(run, v)) throw ECellConversion(kIntError);
  return v;
}

std::string CellTable::FloatText(double v) const {
  // The format's text is kept when it reads back equal to v at 15 significant digits: 2.5 with
  // "%.3f" gives "2.500", which is kept, while 0.1234567 gives "0.123", so Shortest is written
  // instead. Non-finite values keep the format's text.
  const std::string text = numtext::Printf(floatFormat_.c_str(), v);
  if (!std::isfinite(v)) return text;
  double back = 0.0;
  if (numtext::TryParseDouble(text, back) && numtext::General(back, 15) == numtext::General(v, 15))
    return text;
  return numtext::Shortest(v);
}

void CellTable::SetFloat(int col, int row, double v) { SetCell(col, row, FloatText(v)); }

void CellTable::SetInt(int col, int row, long long v) { SetCell(col, row, std::to_string(v)); }

void CellTable::SetColor(int col, int row, uint32_t rgb) {
  if (col < 0 || row < 0) return;
  // Only the low 24 bits are kept, and there is no upper bound on col or row.
  colors_[{col, row}] = rgb & 0xFFFFFFu;
}

bool CellTable::HasColor(int col, int row) const { return colors_.count({col, row}) != 0; }

uint32_t CellTable::Color(int col, int row) const {
  const auto it = colors_.find({col, row});
  return it == colors_.end() ? 0xFFFFFFu : it->second;
}

void CellTable::ClearColors() { colors_.clear(); }

void CellTable::SetAlignment(int col, int row, CellAlign align) {
  if (col < 0 || row < 0) return;
  // Default is stored as no entry, which Alignment reports as Default.
  if (align == CellAlign::Default) {
    aligns_.erase({col, row});
  } else {
    aligns_[{col, row}] = align;
  }
}

CellAlign CellTable::Alignment(int col, int row) const {
  const auto it = aligns_.find({col, row});
  return it == aligns_.end() ? CellAlign::Default : it->second;
}

void CellTable::InsertRows(int row, int count) {
  if (count <= 0) return;
  // A row past the end appends: with 5 rows, InsertRows(9, 2) inserts at 5, and the maps are
  // shifted from that same clamped row.
  row = std::clamp(row, 0, rowCount_);
  for (auto& col : cells_) col.insert(col.begin() + row, count, std::string());
  rowCount_ += count;
  ShiftRows(colors_, row, 0, count);
  ShiftRows(aligns_, row, 0, count);
}

void CellTable::RemoveRows(int row, int count) {
  if (count <= 0 || row < 0 || row >= rowCount_) return;
  // The count is clipped to the rows that exist: with 5 rows, RemoveRows(3, 10) removes rows 3 and
  // 4.
  count = std::min(count, rowCount_ - row);
  for (auto& col : cells_) col.erase(col.begin() + row, col.begin() + row + count);
  rowCount_ -= count;
  ShiftRows(colors_, row, count, 0);
  ShiftRows(aligns_, row, count, 0);
}

void CellTable::ClearRow(int row) {
  if (row < 0 || row >= rowCount_) return;
  for (auto& col : cells_) col[row].clear();
}

void CellTable::ClearAll() {
  for (auto& col : cells_)
    for (auto& cell : col) cell.clear();
}

int CellTable::ColWidth(int col) const {
  return (col >= 0 && col < colCount_) ? colWidths_[col] : kDefaultColWidth;
}

void CellTable::SetColWidth(int col, int width) {
  if (col >= 0 && col < colCount_) colWidths_[col] = std::max(width, 0);
}

std::string CellTable::ToXhtml(const std::string& title) const {
  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n";
  s += "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n";
  s += "<head>\n";
  s += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />\n";
  s += "<title>" + Escape(title) + "</title>\n";
  s += "</head>\n";
  s += "<body>\n";
  if (rowCount_ > 0 && colCount_ > 0) {
    s += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n";
    for (int r = 0; r < rowCount_; ++r) {
      s += "<tr>";
      for (int c = 0; c < colCount_; ++c) {
        // A cell is a header when it lies in any of the first fixedRows_ rows or the first
        // fixedCols_ columns.
        const bool fixed = r < fixedRows_ || c < fixedCols_;
        const char* tag = fixed ? "th" : "td";
        s += std::string("<") + tag + ">" + Escape(cells_[c][r]) + "</" + tag + ">";
      }
      s += "</tr>\n";
    }
    s += "</table>\n";
  } else {
    s += "<p></p>\n";  // a body needs a block; an empty table would not be valid
  }
  s += "</body>\n";
  s += "</html>\n";
  return s;
}

std::string CellTable::ToXml(const std::string& listName, const std::string& recordName,
                             const std::vector<std::string>& fieldNames) const {
  const std::string list = ElementName(listName, "table");
  const std::string record = ElementName(recordName, "row");
  // Names are made once per column; names beyond the column count are ignored, and a missing or
  // empty name falls back to "col" plus the column index.
  std::vector<std::string> fields(colCount_);
  for (int c = 0; c < colCount_; ++c) {
    const std::string fallback = "col" + std::to_string(c);
    fields[c] =
        c < static_cast<int>(fieldNames.size()) ? ElementName(fieldNames[c], fallback) : fallback;
  }
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<" + list + ">\n";
  for (int r = 0; r < rowCount_; ++r) {
    s += "  <" + record + ">\n";
    for (int c = 0; c < colCount_; ++c)
      s += "    <" + fields[c] + ">" + Escape(cells_[c][r]) + "</" + fields[c] + ">\n";
    s += "  </" + record + ">\n";
  }
  s += "</" + list + ">\n";
  return s;
}

bool CellTable::SaveXhtml(const std::filesystem::path& file, const std::string& title) const {
  return SaveLines(file, ToXhtml(title));
}

bool CellTable::SaveXml(const std::filesystem::path& file, const std::string& listName,
                        const std::string& recordName,
                        const std::vector<std::string>& fieldNames) const {
  return SaveLines(file, ToXml(listName, recordName, fieldNames));
}
