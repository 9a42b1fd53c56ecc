/*
 * Checks CellTable, a grid of text cells addressed column first and then row, through its public
 * calls. The tests cover resizing and out-of-range access, numeric reading and writing, colours,
 * alignment, row insertion and removal, column widths and the XHTML and XML exports. Each test
 * builds its own table. The process locale and a temporary folder are the only things outside the
 * table that a test touches. Reading errors come as ECellConversion; two helpers turn them into
 * their text, so the expectations compare strings.
 */
#include "platform/CellTable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/NumberText.h"

namespace {

// Reads in binary mode so that CR LF pairs come back unchanged; a file that cannot be opened gives
// an empty string.
std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns the text of the ECellConversion that Float raises, or "no error" when a value is read;
// any other exception type passes on to the test.
std::string FloatError(const CellTable& t, int c, int r) {
  try {
    t.Float(c, r);
  } catch (const ECellConversion& e) {
    return e.what();
  }
  return "no error";
}

// Same as FloatError, but for Int.
std::string IntError(const CellTable& t, int c, int r) {
  try {
    t.Int(c, r);
  } catch (const ECellConversion& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

// The table is 3 columns by 2 rows, so (3,0), (0,2) and (-1,0) lie just outside it: writes there
// are dropped and reads give empty text or 0. Shrinking to 2 columns discards column 2, so growing
// back shows it empty. A negative row count is clamped to 0.
TEST(CellTable, SizesAndCellsOutsideTheTable) {
  CellTable t(3, 2);
  EXPECT_EQ(t.ColCount(), 3);
  EXPECT_EQ(t.RowCount(), 2);
  t.SetCell(2, 1, "x");
  EXPECT_EQ(t.Cell(2, 1), "x");
  t.SetCell(3, 0, "outside");
  t.SetCell(0, 2, "outside");
  t.SetCell(-1, 0, "outside");
  EXPECT_EQ(t.Cell(3, 0), "");
  EXPECT_EQ(t.Cell(0, 2), "");
  EXPECT_EQ(t.Float(5, 5), 0.0);
  t.SetRowCount(4);
  EXPECT_EQ(t.Cell(2, 1), "x");
  EXPECT_EQ(t.Cell(2, 3), "");
  t.SetColCount(2);
  t.SetColCount(3);
  EXPECT_EQ(t.Cell(2, 1), "");  // cut off, then empty again
  t.SetRowCount(-3);
  EXPECT_EQ(t.RowCount(), 0);
}

// The tables' numeric read rules: leading number; empty, "-" or no leading number read 0;
// a malformed number raises the grid's error text, and so does a number beyond
// the range of a double (never an infinity); below that range it reads 0.
TEST(CellTable, NumericReadRules) {
  // "1,5" reads 1 and "17/09/2004" reads 17: reading stops at the first character that cannot
  // continue the number, and a comma is not a decimal separator.
  const struct {
    const char* text;
    double value;
  } good[] = {
      {"", 0},        {"-", 0},          {"abc", 0},      {"  ", 0},          {"N", 0},
      {"Y", 0},       {"12.5", 12.5},    {" 12.5", 12.5}, {"12.5 mm", 12.5},  {"1.7", 1.7},
      {"1.700", 1.7}, {"-0.25", -0.25},  {"+3", 3},       {"1E-6", 1e-6},     {".5", 0.5},
      {"5.", 5},      {"2E+003x", 2000}, {"1,5", 1},      {"17/09/2004", 17}, {"--", 0},
      {"-.", 0},      {"-abc", 0},       {"e5", 0},
  };
  CellTable t(2, 2);
  for (const auto& c : good) {
    t.SetCell(1, 1, c.text);
    EXPECT_EQ(t.Float(1, 1), c.value) << "[" << c.text << "]";
  }
  // Edge values of a double are read exactly: close to the largest finite value and the smallest
  // subnormal 4.9e-324. 1e-400 underflows to 0 without an error.
  const std::pair<const char*, double> ends[] = {{"1.797e308", 1.797e308},
                                                 {"-1.797e308 nm", -1.797e308},
                                                 {"4.9e-324", 4.9e-324},
                                                 {"1e-400", 0}};
  for (const auto& [text, value] : ends) {
    t.SetCell(1, 1, text);
    EXPECT_EQ(t.Float(1, 1), value) << "[" << text << "]";
  }
  // "12.5eV" fails although "12.5 mm" reads 12.5, because an e after a number starts an exponent,
  // and here no digits follow it. "100000e304" is 1e309, which is out of range even though its
  // exponent is small.
  for (const char* bad : {"1.2.3", "5e", "1-2", "--5", "1e5e", "12.5eV", "1..2", "1e400", "-1e400",
                          " 1E309 nm", "1.8e308", "-2e308", "100000e304"}) {
    t.SetCell(1, 1, bad);
    EXPECT_EQ(FloatError(t, 1, 1), "Cell does not contain a float value") << bad;
  }
}

TEST(CellTable, IntegerReadRules) {
  CellTable t(2, 2);
  const struct {
    const char* text;
    long long value;
  } good[] = {{"", 0}, {"-", 0}, {"abc", 0}, {"12", 12}, {" -7 layers", -7}, {"+3", 3}};
  for (const auto& c : good) {
    t.SetCell(1, 1, c.text);
    EXPECT_EQ(t.Int(1, 1), c.value) << "[" << c.text << "]";
  }
  // Parameter sheet: an integer row holding 5.000 fails.
  for (const char* bad : {"5.000", "1e3", "1.5", "3-4", "99999999999999999999"}) {
    // Int reads a leading integer the same way Float does, so " -7 layers" gives -7. A point or
    // exponent raises, even in "5.000". So does a value beyond long long, whose maximum is
    // 9223372036854775807.
    t.SetCell(1, 1, bad);
    EXPECT_EQ(IntError(t, 1, 1), "Cell does not contain integer value") << bad;
  }
}

// DESIGN.md: a number written with the float format keeps its value.
TEST(CellTable, SetFloatKeepsTheValue) {
  CellTable t(2, 2);
  t.SetFloatFormat("%.3f");
  // Under %.3f the formatted text is written only when it reads back to the same value. 1.7 gives
  // "1.700", but 0.0005 would print "0.001", so a shorter exact form is written, and 1/3 needs all
  // its digits. The check compares at 15 significant digits, so 0.1+0.2 keeps "0.300".
  const struct {
    double v;
    const char* text;
  } sheet[] = {
      {1.7, "1.700"},  // VERSION row
      {0.0005, "0.0005"},
      {1450, "1450.000"},
      {2.5, "2.500"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e-10, "1E-10"},
      {-0.125, "-0.125"},
      {0.1 + 0.2, "0.300"},  // equal to 15 significant digits: the format's text
      {123456.1234, "123456.1234"},
  };
  for (const auto& c : sheet) {
    t.SetFloat(1, 1, c.v);
    EXPECT_EQ(t.Cell(1, 1), c.text) << c.v;
    EXPECT_EQ(numtext::General(t.Float(1, 1), 15), numtext::General(c.v, 15)) << c.v;
  }
  // Under %.2f, 1.23456 would become "1.23", so the full value is written instead. SetInt writes
  // plain digits whatever the float format is.
  t.SetFloatFormat("%.2f");
  t.SetFloat(1, 1, 10.0);
  EXPECT_EQ(t.Cell(1, 1), "10.00");
  t.SetFloat(1, 1, 0.3);
  EXPECT_EQ(t.Cell(1, 1), "0.30");
  t.SetFloat(1, 1, 1.23456);
  EXPECT_EQ(t.Cell(1, 1), "1.23456");
  t.SetInt(1, 1, -42);
  EXPECT_EQ(t.Cell(1, 1), "-42");
  EXPECT_EQ(t.Int(1, 1), -42);
}

TEST(CellTable, SetFloatIgnoresTheLocale) {
  // The current locale's name is saved before switching to a German locale, whose decimal
  // separator is a comma. If that locale is not installed, setlocale fails and the test runs in
  // the current locale.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  CellTable t(2, 2);
  t.SetFloatFormat("%.2f");
  t.SetFloat(1, 1, 2.5);
  EXPECT_EQ(t.Cell(1, 1), "2.50");
  EXPECT_EQ(t.Float(1, 1), 2.5);
  std::setlocale(LC_ALL, saved.c_str());
}

// Simulation window: colours for rows beyond the row count, without growing.
TEST(CellTable, ColoursBeyondTheRowCount) {
  // Colours are set on rows up to 999 of a 5-row table. They are held apart from the cells, so
  // RowCount stays 5, and they still show once the rows grow to 600. A cell with no colour reads
  // white, 0xFFFFFF.
  CellTable t(25, 5);
  for (int r = 1; r <= 999; ++r)
    for (int c = 4; c <= 22; c += 2) t.SetColor(c, r, 0xC0C0C0);
  EXPECT_EQ(t.RowCount(), 5);
  EXPECT_TRUE(t.HasColor(4, 999));
  EXPECT_EQ(t.Color(22, 500), 0xC0C0C0u);
  EXPECT_FALSE(t.HasColor(5, 1));
  EXPECT_EQ(t.Color(5, 1), 0xFFFFFFu);
  t.SetRowCount(600);
  EXPECT_EQ(t.Color(4, 599), 0xC0C0C0u);
  t.ClearColors();
  EXPECT_FALSE(t.HasColor(4, 1));
}

// Layer-table editing: insert one row at r (the old row r moves down), remove one row.
TEST(CellTable, InsertAndRemoveRows) {
  CellTable t(2, 5);
  const char* const texts[] = {"r0", "r1", "r2", "r3", "r4"};
  for (int r = 0; r < 5; ++r) t.SetCell(1, r, texts[r]);
  t.SetColor(1, 3, 0xFF0000);
  t.SetAlignment(0, 3, CellAlign::Left);
  // Row 3's text, colour and alignment all move to row 4. The new row 3 is blank, has no colour
  // and has the default alignment.
  t.InsertRows(3, 1);
  EXPECT_EQ(t.RowCount(), 6);
  EXPECT_EQ(t.Cell(1, 2), "r2");
  EXPECT_EQ(t.Cell(1, 3), "");
  EXPECT_EQ(t.Cell(1, 4), "r3");
  EXPECT_EQ(t.Cell(1, 5), "r4");
  EXPECT_FALSE(t.HasColor(1, 3));
  EXPECT_EQ(t.Color(1, 4), 0xFF0000u);
  EXPECT_EQ(t.Alignment(0, 4), CellAlign::Left);
  EXPECT_EQ(t.Alignment(0, 3), CellAlign::Default);

  t.RemoveRows(3, 1);
  EXPECT_EQ(t.RowCount(), 5);
  EXPECT_EQ(t.Cell(1, 3), "r3");
  EXPECT_EQ(t.Color(1, 3), 0xFF0000u);
  t.RemoveRows(3, 1);
  EXPECT_FALSE(t.HasColor(1, 3));
  EXPECT_EQ(t.Cell(1, 3), "r4");
  // By this point two removals have left 4 rows, so rows 2 and 3 go and 2 remain. A start past the
  // end removes nothing, while an insertion past the end appends rows. ClearRow and ClearAll empty
  // the text but keep the row count.
  t.RemoveRows(2, 10);  // as many as exist
  EXPECT_EQ(t.RowCount(), 2);
  t.RemoveRows(7, 1);  // outside: nothing
  EXPECT_EQ(t.RowCount(), 2);
  t.InsertRows(99, 2);  // past the end: appended
  EXPECT_EQ(t.RowCount(), 4);
  EXPECT_EQ(t.Cell(1, 1), "r1");

  t.ClearRow(1);
  EXPECT_EQ(t.Cell(1, 1), "");
  t.SetCell(0, 0, "h");
  t.ClearAll();
  EXPECT_EQ(t.Cell(0, 0), "");
  EXPECT_EQ(t.RowCount(), 4);
}

TEST(CellTable, ColumnWidths) {
  CellTable t(3, 1);
  // A width defaults to 64. Setting a width outside the three columns is ignored, and reading one
  // gives the default.
  EXPECT_EQ(t.ColWidth(1), 64);
  t.SetColWidth(1, 40);
  EXPECT_EQ(t.ColWidth(1), 40);
  t.SetColWidth(7, 40);
  EXPECT_EQ(t.ColWidth(7), 64);
}

TEST(CellTable, XhtmlExport) {
  // Cells in row 0 or column 0 are written as th, all others as td. The characters < > & " '
  // become entities, and every non-ASCII character becomes a decimal reference (µ becomes &#181;),
  // which is why the final loop finds only ASCII bytes.
  CellTable t(3, 2);
  t.SetCell(0, 0, "");
  t.SetCell(1, 0, "Thickness <nm>");
  t.SetCell(2, 0, "\u00B5 & \"b\"");
  t.SetCell(0, 1, "1");
  t.SetCell(1, 1, "10.00");
  t.SetCell(2, 1, "it's");
  const std::string html = t.ToXhtml("Layers & more");
  EXPECT_EQ(html.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"), 0u);
  EXPECT_NE(html.find("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">"),
            std::string::npos);
  EXPECT_NE(html.find("<html xmlns=\"http://www.w3.org/1999/xhtml\""), std::string::npos);
  EXPECT_NE(html.find("<title>Layers &amp; more</title>"), std::string::npos);
  EXPECT_NE(html.find("<tr><th></th><th>Thickness &lt;nm&gt;</th><th>&#181; &amp; "
                      "&quot;b&quot;</th></tr>"),
            std::string::npos);
  EXPECT_NE(html.find("<tr><th>1</th><td>10.00</td><td>it&#39;s</td></tr>"), std::string::npos);
  for (unsigned char c : html) EXPECT_LT(c, 0x80);
}

TEST(CellTable, XmlExport) {
  CellTable t(2, 2);
  t.SetCell(0, 0, "VERSION");
  t.SetCell(1, 0, "1.700");
  t.SetCell(0, 1, "a<b");
  t.SetCell(1, 1, "\u00B0");
  EXPECT_EQ(t.ToXml(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<table>\n"
            "  <row>\n"
            "    <col0>VERSION</col0>\n"
            "    <col1>1.700</col1>\n"
            "  </row>\n"
            "  <row>\n"
            "    <col0>a&lt;b</col0>\n"
            "    <col1>&#176;</col1>\n"
            "  </row>\n"
            "</table>\n");
  // Custom names for the root, the rows and each column. A column name that is not a valid XML
  // name is adjusted: "1st value" becomes "_1st_value", with the space turned into an underscore
  // and the leading digit prefixed.
  const std::string named = t.ToXml("Parameters", "entry", {"key", "1st value"});
  EXPECT_NE(named.find("<Parameters>"), std::string::npos);
  EXPECT_NE(named.find("<entry>"), std::string::npos);
  EXPECT_NE(named.find("<key>VERSION</key>"), std::string::npos);
  EXPECT_NE(named.find("<_1st_value>1.700</_1st_value>"), std::string::npos);
}

TEST(CellTable, SavedExportsUseCrLf) {
  // The folder name carries the process id, so concurrent runs do not share files. The 40-byte
  // header check covers the 38-character declaration plus CR LF. A save into a folder that does
  // not exist returns false.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("veltrane_celltable_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  CellTable t(2, 2);
  t.SetCell(1, 1, "x");
  ASSERT_TRUE(t.SaveXhtml(dir / "t.html", "T"));
  const std::string bytes = ReadBytes(dir / "t.html");
  EXPECT_EQ(bytes.substr(0, 40), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
  EXPECT_EQ(bytes.substr(bytes.size() - 9), "</html>\r\n");
  ASSERT_TRUE(t.SaveXml(dir / "t.xml"));
  EXPECT_NE(ReadBytes(dir / "t.xml").find("<col1>x</col1>\r\n"), std::string::npos);
  EXPECT_FALSE(t.SaveXml(dir / "missing-folder" / "t.xml"));
}

// Whatever bytes a cell holds, the exports stay well-formed: an overlong form
// of a control character or the non-characters U+FFFE and U+FFFF would make
// character references that no XML reader accepts.
TEST(CellTable, ExportsReferOnlyToXmlCharacters) {
  // Each invalid or non-character UTF-8 sequence becomes one U+FFFD reference (&#65533;) in both
  // exports. The valid four-byte sequence becomes the reference for its code point, 128512.
  CellTable t(3, 2);
  t.SetCell(1, 1, std::string("a\xC0\x81z"));        // overlong U+0001
  t.SetCell(2, 1, std::string("b\xEF\xBF\xBEy"));    // U+FFFE
  t.SetCell(0, 1, std::string("c\xEF\xBF\xBFx"));    // U+FFFF
  t.SetCell(1, 0, std::string("d\xE0\x80\xAFw"));    // overlong "/"
  t.SetCell(2, 0, std::string("\xF0\x9F\x98\x80"));  // U+1F600 stays
  for (const std::string& doc : {t.ToXhtml(), t.ToXml()}) {
    EXPECT_EQ(doc.find("&#1;"), std::string::npos);
    EXPECT_EQ(doc.find("&#47;"), std::string::npos);
    EXPECT_EQ(doc.find("&#65534;"), std::string::npos);
    EXPECT_EQ(doc.find("&#65535;"), std::string::npos);
    EXPECT_NE(doc.find("a&#65533;z"), std::string::npos);
    EXPECT_NE(doc.find("b&#65533;y"), std::string::npos);
    EXPECT_NE(doc.find("c&#65533;x"), std::string::npos);
    EXPECT_NE(doc.find("d&#65533;w"), std::string::npos);
    EXPECT_NE(doc.find("&#128512;"), std::string::npos);
  }
}
