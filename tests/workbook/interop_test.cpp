// Workbooks exchanged with independent implementations of the format: Debian's
// Perl modules Spreadsheet::ParseExcel (reads what we write) and
// Spreadsheet::WriteExcel (writes what we read).
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <map>
#include <sstream>

#include "workbook_support.h"

namespace {

using namespace workbook;
using namespace wbtest;

struct PerlCell {
  std::string type, value, shown;
};

struct PerlBook {
  std::vector<std::string> sheetNames;
  // Keys are (row, column), the reverse of the Sheet API's (column, row) arguments.
  std::map<std::string, std::map<std::pair<int, int>, PerlCell>> cells;  // sheet -> (row, col)
};

// Reads a workbook with Spreadsheet::ParseExcel.
PerlBook ReadWithParseExcel(const fs::path& file) {
  int status = 0;
  // stderr is merged into the output, so a script failure shows up in the status message and any
  // stray line is reported as unexpected.
  const std::string out = RunCommand(
      "perl " + Quote(DataFile("read_with_parseexcel.pl")) + " " + Quote(file) + " 2>&1", status);
  EXPECT_EQ(status, 0) << out.substr(0, 2000);
  PerlBook book;
  std::istringstream lines(out);
  std::string line, sheet;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::size_t start = 0, tab;
    // Splits on every tab, keeping empty fields, so an empty cell value still gives five fields.
    while ((tab = line.find('\t', start)) != std::string::npos) {
      f.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    f.push_back(line.substr(start));
    // A "SHEET" line starts a sheet. The cell lines after it are row, column, type, raw value and
    // shown text.
    if (f.size() == 2 && f[0] == "SHEET") {
      sheet = f[1];
      book.sheetNames.push_back(sheet);
    } else if (f.size() == 5) {
      book.cells[sheet][{std::stoi(f[0]), std::stoi(f[1])}] = {f[2], f[3], f[4]};
    } else {
      ADD_FAILURE() << "unexpected line: " << line.substr(0, 200);
    }
  }
  return book;
}

TEST(WorkbookInterop, OurWorkbookOpensInParseExcelWithEveryValue) {
  Workbook book;
  Sheet& a = book.AddSheet("Données °");
  a.numberFormat = "0.00";
  // The texts include an empty string and a 9000-character one, which is longer than one record.
  const std::vector<std::string> texts = {"°", "µm", "log²", "α β", "", std::string(9000, 'x')};
  for (std::size_t i = 0; i < texts.size(); ++i) a.SetText(0, int(i), texts[i]);
  const std::vector<double> numbers = {1.2,     0.1,       1e-300, -0.0, 5e-324,
                                       DBL_MAX, 1.0 / 3.0, 3.0,    -2.25};
  for (std::size_t i = 0; i < numbers.size(); ++i) a.SetNumber(1, int(i), numbers[i]);
  a.SetInteger(2, 0, -7);
  // 536870911 is 2^29 − 1, the largest integer of the 30-bit short form. 1 << 40 needs the double
  // form.
  a.SetInteger(2, 1, 536870911);
  a.SetInteger(2, 2, 1LL << 40);
  a.SetCell(3, 0, Cell::MakeBoolean(true));
  a.SetCell(3, 1, Cell::MakeBoolean(false));
  a.SetCell(3, 2, Cell::MakeError(kErrorDiv0));
  a.SetCell(3, 3, Cell::MakeError(kErrorNum));
  a.SetBlank(4, 7);
  Sheet& b = book.AddSheet("Many");
  // 2000 distinct texts make a string table large enough to go on in CONTINUE records.
  for (int i = 0; i < 2000; ++i) b.SetText(i % 7, i / 7, "string µ " + std::to_string(i));
  book.AddSheet("Empty");

  ScratchDir dir;
  WriteWorkbook(book, dir / "ours.xls");
  PerlBook perl = ReadWithParseExcel(dir / "ours.xls");
  EXPECT_EQ(perl.sheetNames, (std::vector<std::string>{"Données °", "Many", "Empty"}));

  auto& pa = perl.cells["Données °"];
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(pa.at({int(i), 0}).type, "Text") << i;
    EXPECT_EQ(pa.at({int(i), 0}).value, texts[i]) << i;
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const PerlCell& c = pa.at({int(i), 1});
    EXPECT_EQ(c.type, "Numeric") << i;
    const double v = std::strtod(c.value.c_str(), nullptr);
    // Comparing bit patterns tells −0.0 from 0.0 and checks that 5e-324 and DBL_MAX arrive
    // exactly.
    EXPECT_EQ(std::memcmp(&v, &numbers[i], sizeof v), 0) << i << ": " << c.value;
  }
  EXPECT_EQ((pa.at({0, 1}).shown), "1.20");  // the sheet's number format
  EXPECT_EQ((pa.at({1, 1}).shown), "0.10");
  EXPECT_EQ((pa.at({0, 2}).value), "-7");
  EXPECT_EQ((pa.at({0, 2}).shown), "-7");  // integers keep the general format
  EXPECT_EQ((pa.at({1, 2}).value), "536870911");
  EXPECT_EQ((pa.at({2, 2}).value), "1099511627776");
  EXPECT_EQ((pa.at({0, 3}).value), "TRUE");
  EXPECT_EQ((pa.at({1, 3}).value), "FALSE");
  EXPECT_EQ((pa.at({2, 3}).value), "#DIV/0!");
  EXPECT_EQ((pa.at({3, 3}).value), "#NUM!");
  // The count is checked first, so a missing blank gives a clear failure rather than an exception
  // from at().
  ASSERT_EQ(pa.count({7, 4}), 1u);
  EXPECT_EQ((pa.at({7, 4}).value), "");

  auto& pb = perl.cells["Many"];
  ASSERT_EQ(pb.size(), 2000u);
  for (int i = 0; i < 2000; ++i)
    EXPECT_EQ((pb.at({i / 7, i % 7}).value), "string µ " + std::to_string(i));
  EXPECT_TRUE(perl.cells["Empty"].empty());
}

TEST(WorkbookInterop, WorkbookOfWriteExcelOpensWithItsSheetsNumbersAndTexts) {
  // The script's string table holds 3000 texts and two longer than a record,
  // so it goes on in CONTINUE records, with strings split across them.
  ScratchDir dir;
  int status = 0;
  const std::string out = RunCommand("perl " + Quote(DataFile("write_with_writeexcel.pl")) + " " +
                                         Quote(dir / "theirs.xls") + " 2>&1",
                                     status);
  ASSERT_EQ(status, 0) << out;
  const Workbook book = ReadWorkbook(dir / "theirs.xls");
  ASSERT_EQ(book.Sheets().size(), 2u);
  EXPECT_EQ(book.Sheets()[0].Name(), "Numbers");
  EXPECT_EQ(book.Sheets()[1].Name(), "Many texts");

  const Sheet& n = book.Sheets()[0];
  const std::vector<double> values = {0.1, 1e-300, -2.5, 42, 123456789012.0, DBL_MAX, 3.0e-5};
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Cell* c = n.Find(0, int(i));
    ASSERT_NE(c, nullptr) << i;
    EXPECT_EQ(c->kind, CellKind::Number) << i;
    // Exact equality: the numbers must come back bit for bit.
    EXPECT_EQ(c->number, values[i]) << i;
    EXPECT_EQ(n.Find(1, int(i))->text, "value " + std::to_string(i));
  }
  EXPECT_TRUE(*n.Find(2, 0) == Cell::MakeText("µm² at 20°"));
  EXPECT_TRUE(*n.Find(2, 1) == Cell::MakeText("α β"));
  EXPECT_TRUE(*n.Find(2, 2) == Cell::MakeBlank());
  // Formulas: their stored results.
  EXPECT_TRUE(*n.Find(2, 3) == Cell::MakeNumber(2.6));
  EXPECT_TRUE(*n.Find(2, 4) == Cell::MakeText("abcd"));
  EXPECT_TRUE(*n.Find(2, 5) == Cell::MakeBoolean(true));
  EXPECT_TRUE(*n.Find(2, 6) == Cell::MakeError(kErrorDiv0));

  const Sheet& t = book.Sheets()[1];
  // 3000 texts in column 0, plus the two long texts in column 1.
  EXPECT_EQ(t.Cells().size(), 3002u);
  char expected[32];
  for (int i = 0; i < 3000; ++i) {
    std::snprintf(expected, sizeof expected, "text number %05d", i);
    const Cell* c = t.Find(0, i);
    ASSERT_NE(c, nullptr) << i;
    EXPECT_EQ(c->text, expected);
  }
  EXPECT_EQ(t.Find(1, 0)->text, std::string(9000, 'x'));
  std::string mixed;
  // 8000 two-byte characters take 16000 bytes, more than one record, so the string is split across
  // CONTINUE records.
  for (int i = 0; i < 5000; ++i) mixed += "°";
  for (int i = 0; i < 3000; ++i) mixed += "☺";
  EXPECT_TRUE(t.Find(1, 1)->text == mixed);
}

}  // namespace
