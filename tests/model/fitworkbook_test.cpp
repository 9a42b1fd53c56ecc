// The fit file: the seven tables in one workbook, the version rules of older
// files, failures that leave the tables and files alone, the HTML pages and the
// default fit file.
#include "model/FitWorkbook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "parametersheet_support.h"
#include "platform/CellTable.h"
#include "platform/workbook/Workbook.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Gives each test its own empty folder under the system temporary directory, named from the
// process id and the test name, so tests and concurrent runs never see each other's files; the
// destructor deletes the folder and everything left in it.
class FitWorkbookTest : public ::testing::Test {
 protected:
  FitWorkbookTest() {
    // current_test_info() names the running test, and gtest constructs a TEST_F fixture while that
    // test is running, so the name is always available here.
    dir = fs::temp_directory_path() /
          ("fitbook_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  ~FitWorkbookTest() override {
    // The error_code overload of remove_all reports failure through ec instead of throwing, so a
    // folder that cannot be removed never throws from a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Returns the file's exact bytes; binary mode avoids line-end translation, which matters where
  // saves are compared byte for byte and where the HTML test looks for CR LF.
  static std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Files in the folder besides the ones expected (temporary files left over).
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Sorting makes the list independent of directory iteration order, so it can be compared with
    // a literal sorted vector; every entry counts, so any leftover temporary file makes such a
    // comparison fail.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Folder for this test's files, created in the constructor and removed in the destructor.
  fs::path dir;
};

// Every cell text and the sizes of two tables.
void ExpectSameTable(const CellTable& a, const CellTable& b, const std::string& what) {
  // Sizes are asserted first, so a mismatch returns before the loop reads cells outside the
  // smaller table; `what` names the sheet in every failure message.
  ASSERT_EQ(a.ColCount(), b.ColCount()) << what;
  ASSERT_EQ(a.RowCount(), b.RowCount()) << what;
  for (int c = 0; c < a.ColCount(); ++c)
    for (int r = 0; r < a.RowCount(); ++r)
      EXPECT_EQ(a.Cell(c, r), b.Cell(c, r)) << what << " cell (" << c << ", " << r << ")";
}

void ExpectSameTables(TFitTableSet& a, TFitTableSet& b) {
  // Tables() gives a struct of pointers to the set's tables. FitSheets() lists, for each sheet, a
  // pointer-to-member into that struct together with the sheet name, so the loop compares every
  // listed sheet without naming them.
  const TFitTables ta = a.Tables();
  const TFitTables tb = b.Tables();
  for (const TFitSheet& s : FitSheets()) ExpectSameTable(*(ta.*s.table), *(tb.*s.table), s.name);
}

// Fills a table with a recognisable text in every cell.
void Mark(CellTable& t, int cols, int rows, const std::string& tag) {
  // The size is set before filling so every SetCell lands inside the table. Each cell gets the
  // tag, its column and its row: Mark(t, 3, 4, "par") puts "par2_3" at column 2, row 3, so a cell
  // read back names its own position and source.
  t.SetColCount(cols);
  t.SetRowCount(rows);
  for (int c = 0; c < cols; ++c)
    for (int r = 0; r < rows; ++r)
      t.SetCell(c, r, tag + std::to_string(c) + "_" + std::to_string(r));
}

// A set whose seven tables differ in size and content; the VERSION row holds
// `version`.
void MakeSource(TFitTableSet& s, const std::string& version) {
  // Each table gets its own size and tag. The MultiLayer 2 tag "ml2_" keeps its cells (e.g.
  // "ml2_1_1") apart from those of the layer table ("ml1_1"), so the test can tell which sheet a
  // value came from.
  Mark(s.MultiLayerGrid, 25, 6, "ml");
  Mark(s.ParametersGrid, 3, 4, "par");
  // Row 1 is overwritten with the keyword in column 0 and the version text in column 1; the
  // version test reads Cell(1, 1) back to see the text unchanged.
  s.ParametersGrid.SetCell(0, 1, "VERSION");
  s.ParametersGrid.SetCell(1, 1, version);
  Mark(s.LambdaSpectrumGrid, 3, 5, "lam");
  Mark(s.ThetaSpectrumGrid, 3, 3, "th");
  Mark(s.ProfilesGrid, 10, 4, "pro");
  Mark(s.MultiLayerGrid2, 25, 7, "ml2_");
  Mark(s.MDSParamsGrid, 4, 4, "mds");
}

// Version rules of older fit files: which optional sheets are read and
// whether the row fix-up runs.
struct VersionCase {
  // Text written into the VERSION cell. `expected` is the number ReadFitWorkbook should return,
  // and the three flags say whether the MultiLayer 2 and MDSparams sheets are taken from the file
  // and whether the layer table gains a row.
  const char* version;
  double expected;
  bool readsMultiLayer2;
  bool readsMDSparams;
  bool addsRows;
};

TEST_F(FitWorkbookTest, VersionDecidesOptionalSheetsAndRowFixUp) {
  // Thresholds: MultiLayer 2 is read from 1.429 on, MDSparams from 1.489 on, and rows are added
  // only below 1.499. Texts that are not one number ("", "new", "1.2.3") give 0.0 and act like the
  // oldest files. "1.4989999" lies just under 1.499 and so still adds rows.
  const VersionCase cases[] = {
      {"1.2", 1.2, false, false, true},    {"1.429", 1.429, true, false, true},
      {"1.45", 1.45, true, false, true},   {"1.489", 1.489, true, true, true},
      {"1.499", 1.499, true, true, false}, {"1.700", 1.7, true, true, false},
      {"", 0.0, false, false, true},       {"new", 0.0, false, false, true},
      {"1.2.3", 0.0, false, false, true},  {"1.4989999", 1.4989999, true, true, true},
  };
  for (const VersionCase& vc : cases) {
    SCOPED_TRACE(std::string("version \"") + vc.version + "\"");
    // The same path serves every case; each write replaces the previous case's file.
    const fs::path file = dir / "version.xls";
    TFitTableSet source;
    MakeSource(source, vc.version);
    WriteFitWorkbook(file, source.Tables());

    TFitTableSet target;
    // The target's optional tables are pre-filled with "old" marks and with sizes unlike the
    // source's. A sheet that is not read then shows as "old1_1", and MDSparams keeps 10 columns
    // instead of the file's 4.
    Mark(target.MultiLayerGrid2, 25, 20, "old");
    Mark(target.MDSParamsGrid, 10, 11, "old");
    const double version = ReadFitWorkbook(file, target.Tables());
    EXPECT_DOUBLE_EQ(version, vc.expected);
    // The VERSION text comes back exactly as written, even when it is empty or not a number.
    EXPECT_EQ(target.ParametersGrid.Cell(1, 1), vc.version);
    EXPECT_EQ(target.LambdaSpectrumGrid.Cell(2, 4), "lam2_4");
    EXPECT_EQ(target.ProfilesGrid.Cell(9, 3), "pro9_3");

    EXPECT_EQ(target.MultiLayerGrid2.Cell(1, 1), vc.readsMultiLayer2 ? "ml2_1_1" : "old1_1");
    EXPECT_EQ(target.MDSParamsGrid.Cell(1, 1), vc.readsMDSparams ? "mds1_1" : "old1_1");
    EXPECT_EQ(target.MDSParamsGrid.ColCount(), vc.readsMDSparams ? 4 : 10);

    // When rows are added, the file's 6 layer rows become 7: the last read row keeps "ml24_5" and
    // the new row 6 is empty. Both optional tables then get one row more than the layer table, 8,
    // whether they came from the file (7 and 4 rows) or were kept (20 and 11 rows).
    const int layerRows = vc.addsRows ? 7 : 6;
    EXPECT_EQ(target.MultiLayerGrid.RowCount(), layerRows);
    EXPECT_EQ(target.MultiLayerGrid.Cell(24, 5), "ml24_5");
    EXPECT_EQ(target.MultiLayerGrid.Cell(24, 6), "");
    if (vc.addsRows) {
      // Both follow the layer table, whether they were read or kept.
      EXPECT_EQ(target.MultiLayerGrid2.RowCount(), layerRows + 1);
      EXPECT_EQ(target.MDSParamsGrid.RowCount(), layerRows + 1);
    } else {
      // No rows added: the tables keep the file's sizes, 7 rows for MultiLayer 2 and 4 for
      // MDSparams, since both sheets are read in these cases.
      EXPECT_EQ(target.MultiLayerGrid2.RowCount(), 7);
      EXPECT_EQ(target.MDSParamsGrid.RowCount(), 4);
    }
  }
}

TEST(FitVersionRules, ThresholdsInExtendedPrecision) {
  // Each threshold is checked at its exact value and at a double just below it, so a comparison
  // loosened by a tolerance or made strict would fail. addRows runs the other way: true below
  // 1.499, false from 1.499 on.
  EXPECT_TRUE(FitVersionRules(1.429).readMultiLayer2);
  EXPECT_FALSE(FitVersionRules(1.4289999999999998).readMultiLayer2);
  EXPECT_TRUE(FitVersionRules(1.489).readMDSparams);
  EXPECT_FALSE(FitVersionRules(1.4889999999999999).readMDSparams);
  EXPECT_FALSE(FitVersionRules(1.499).addRows);
  EXPECT_TRUE(FitVersionRules(1.4989999999999999).addRows);
}

// Awkward texts: integers, numbers in and out of the float format, texts
// that look like numbers, characters beyond ASCII, markup.
const std::vector<std::string> kAwkward = {"10",
                                           "-3",
                                           "0",
                                           "007",
                                           "-0",
                                           "0.30",
                                           "0.3",
                                           "1e5",
                                           "1E-6",
                                           "2.50",
                                           "0.1234567",
                                           "log²",
                                           "µ & <b>",
                                           "TRUE",
                                           " 5",
                                           "5.000",
                                           "NaN",
                                           "inf",
                                           "-0.00",
                                           "1,5",
                                           "Y",
                                           "536870912",
                                           "-536870912",
                                           "12345678901234567890",
                                           "Ni 20 nm \"top\""};

void SprinkleAwkward(CellTable& t) {
  // Skips row 0 and column 0 and fills each cell whose row plus column is a multiple of 3, cycling
  // through kAwkward. In row 1 that means columns 2, 5, 8 and so on; the first gets "10" and the
  // next "-3".
  int k = 0;
  for (int r = 1; r < t.RowCount(); ++r)
    for (int c = 1; c < t.ColCount(); ++c)
      if ((r + c) % 3 == 0) t.SetCell(c, r, kAwkward[k++ % kAwkward.size()]);
}

TEST_F(FitWorkbookTest, SaveThenOpenRestoresAllSevenTablesCellForCell) {
  TFitTableSet saved;
  // Starts from the default tables and parameters, then sets values that the sheet's text format
  // cannot show in full, so the file must keep more than the visible text.
  MakeDefaultFitTables(saved.Tables());
  TExperimentalParameters p = DefaultFitParameters();
  p.CentralLambda = 0.4321e-9;  // more digits than the sheet's format shows
  p.Comment = "Ni on Si & <more>";
  // WriteToSheet puts the parameters, together with the values from DefaultFitZelmValues, into the
  // Parameters table as keyword rows.
  p.WriteToSheet(saved.ParametersGrid, DefaultFitZelmValues());
  SprinkleAwkward(saved.MultiLayerGrid);
  // The cell's text shows 1/3 rounded to two places, yet the file is later checked to hold the
  // exact double 1.0 / 3.0.
  saved.MultiLayerGrid.SetFloat(3, 5, 1.0 / 3.0);  // more digits than "%.2f" shows
  SprinkleAwkward(saved.MultiLayerGrid2);
  SprinkleAwkward(saved.LambdaSpectrumGrid);
  saved.LambdaSpectrumGrid.SetFloat(1, 1, 0.4321);
  SprinkleAwkward(saved.ThetaSpectrumGrid);
  SprinkleAwkward(saved.ProfilesGrid);
  // MDSparams is resized to 12 by 3 and marked first, so the sprinkled texts land in a table of
  // known size.
  Mark(saved.MDSParamsGrid, 12, 3, "m");
  SprinkleAwkward(saved.MDSParamsGrid);
  // Empty rows and columns at the ends keep the tables' sizes.
  saved.ProfilesGrid.SetColCount(12);
  saved.ThetaSpectrumGrid.SetRowCount(120);

  const fs::path file = dir / "fit.xls";
  WriteFitWorkbook(file, saved.Tables());

  TFitTableSet opened;
  // The target's layer table starts as 3 by 3 cells of "x"; the comparison passes only if reading
  // replaces both its size and its cells.
  Mark(opened.MultiLayerGrid, 3, 3, "x");
  EXPECT_DOUBLE_EQ(ReadFitWorkbook(file, opened.Tables()), 1.7);
  // After the save, the VERSION cell holds kFitFileVersion, and 1.7 is the number read from it.
  EXPECT_EQ(opened.ParametersGrid.Cell(1, 1), kFitFileVersion);
  ExpectSameTables(saved, opened);
  // Only the target file remains in the folder; no temporary file from the save is left beside it.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"fit.xls"});

  // What the file holds: the sheets in writing order; integer rows as
  // integers, numbers as exact doubles, other texts as texts.
  const workbook::Workbook book = workbook::ReadWorkbook(file);
  std::vector<std::string> names;
  for (const workbook::Sheet& s : book.Sheets()) names.push_back(s.Name());
  EXPECT_EQ(names,
            (std::vector<std::string>{"MDSparams", "Profiles", "Theta spectrum", "Lambda spectrum",
                                      "Parameters", "MultiLayer 2", "MultiLayer"}));
  const workbook::Sheet& par = *book.FindSheet("Parameters");
  // Searches column 0 from row 1 down for the keyword and returns the cell beside it in column 1,
  // or nullptr when no row holds the keyword.
  auto valueOf = [&](const std::string& keyword) -> const workbook::Cell* {
    for (int r = 1; r < par.UsedRows(); ++r) {
      const workbook::Cell* k = par.Find(0, r);
      if (k != nullptr && k->text == keyword) return par.Find(1, r);
    }
    return nullptr;
  };
  // Only the first lookup is asserted; the later dereferences assume the other keyword rows exist
  // too.
  ASSERT_NE(valueOf("NR. LAMBDA POINTS"), nullptr);
  EXPECT_EQ(valueOf("NR. LAMBDA POINTS")->kind, workbook::CellKind::Integer);
  EXPECT_EQ(valueOf("NR. LAMBDA POINTS")->integer, 7);
  EXPECT_EQ(valueOf("VERSION")->kind, workbook::CellKind::Number);
  EXPECT_EQ(valueOf("VERSION")->number, 1.7);
  EXPECT_EQ(valueOf("CENTRAL LAMBDA")->kind, workbook::CellKind::Number);
  // The value is stored scaled by 1e9: 0.4321e-9 times 1e9 gives 0.4321, kept as an exact double
  // rather than as the formatted text.
  EXPECT_EQ(valueOf("CENTRAL LAMBDA")->number, 0.4321e-9 * 1e9);
  EXPECT_EQ(valueOf("COMMENT")->text, "Ni on Si & <more>");
  const workbook::Sheet& ml = *book.FindSheet("MultiLayer");
  ASSERT_NE(ml.Find(3, 5), nullptr);
  EXPECT_EQ(ml.Find(3, 5)->kind, workbook::CellKind::Number);
  // The file holds the exact double, although the table shows that cell with only two decimals.
  EXPECT_EQ(ml.Find(3, 5)->number, 1.0 / 3.0);
  EXPECT_EQ(book.FindSheet("Lambda spectrum")->Find(1, 1)->number, 0.4321);
}

TEST_F(FitWorkbookTest, OpensWorkbooksOfOtherProgramsByCaseInsensitiveNames) {
  // Builds a workbook as another program might: sheet names in other letter cases, an extra sheet,
  // and cells typed as numbers, integers, an error and a boolean instead of text.
  workbook::Workbook book;
  workbook::Sheet& ml = book.AddSheet("multilayer");
  ml.SetText(1, 0, "Y/N");
  ml.SetText(1, 1, "Y");
  ml.SetNumber(3, 1, 0.5);  // numbers take the table's float format
  ml.SetNumber(5, 1, 9.14);
  ml.SetInteger(24, 1, 2);
  // An error cell comes back as its display text "#DIV/0!".
  ml.SetCell(2, 1, workbook::Cell::MakeError(workbook::kErrorDiv0));
  workbook::Sheet& par = book.AddSheet("PARAMETERS");
  par.SetText(0, 1, "VERSION");
  par.SetNumber(1, 1, 1.7);
  par.SetText(0, 2, "TOF");
  par.SetCell(1, 2, workbook::Cell::MakeBoolean(true));
  book.AddSheet("Lambda Spectrum").SetNumber(1, 1, 0.43);
  book.AddSheet("theta spectrum");  // empty: the table keeps only its fixed row and column
  book.AddSheet("Profiles").SetText(1, 1, "N");
  // A sheet whose name matches no fit sheet is skipped.
  book.AddSheet("Other sheet").SetText(0, 0, "ignored");
  const fs::path file = dir / "other.xls";
  workbook::WriteWorkbook(book, file);

  TFitTableSet t;
  // This colour is set before reading and must survive it, so reading replaces cell texts but not
  // cell colours.
  t.MultiLayerGrid.SetColor(1, 1, 0x87CEEB);
  Mark(t.MultiLayerGrid2, 25, 20, "keep");
  EXPECT_DOUBLE_EQ(ReadFitWorkbook(file, t.Tables()), 1.7);
  EXPECT_EQ(t.MultiLayerGrid.ColCount(), 25);
  // The table takes the sheet's used range. Column index 24 is the highest used, giving 25
  // columns, and rows 0 and 1 give 2 rows.
  EXPECT_EQ(t.MultiLayerGrid.RowCount(), 2);
  // Numbers become text through the receiving table's float format: 0.5 becomes "0.50" under
  // "%.2f", 1.7 becomes "1.700" in Parameters, and 0.43 becomes "0.430000" in Lambda spectrum. The
  // integer 2 stays "2".
  EXPECT_EQ(t.MultiLayerGrid.Cell(3, 1), "0.50");
  EXPECT_EQ(t.MultiLayerGrid.Cell(5, 1), "9.14");
  EXPECT_EQ(t.MultiLayerGrid.Cell(24, 1), "2");
  EXPECT_EQ(t.MultiLayerGrid.Cell(2, 1), "#DIV/0!");
  EXPECT_EQ(t.MultiLayerGrid.Color(1, 1), 0x87CEEBu);
  EXPECT_EQ(t.MultiLayerGrid.FloatFormat(), "%.2f");
  EXPECT_EQ(t.ParametersGrid.Cell(1, 1), "1.700");
  // A boolean cell becomes the text "TRUE".
  EXPECT_EQ(t.ParametersGrid.Cell(1, 2), "TRUE");
  EXPECT_EQ(t.LambdaSpectrumGrid.Cell(1, 1), "0.430000");
  EXPECT_EQ(t.ThetaSpectrumGrid.ColCount(), 1);
  EXPECT_EQ(t.ThetaSpectrumGrid.RowCount(), 1);
  // Version 1.7 without the optional sheets: those tables stay as they were.
  EXPECT_EQ(t.MultiLayerGrid2.Cell(3, 3), "keep3_3");
  EXPECT_EQ(t.MultiLayerGrid2.RowCount(), 20);
}

TEST_F(FitWorkbookTest, FailedOpenLeavesEveryTableAsItWas) {
  // A workbook lacking "Profiles": the first four sheets are read before the
  // gap is found.
  workbook::Workbook noProfiles;
  // Each of the four sheets holds "new" at (1, 1), so any sheet copied in before the error would
  // differ from the saved copy.
  for (const char* name : {"MultiLayer", "Parameters", "Lambda spectrum", "Theta spectrum"})
    noProfiles.AddSheet(name).SetText(1, 1, "new");
  workbook::WriteWorkbook(noProfiles, dir / "noprofiles.xls");
  // One cell at the far corner of a sheet: a small file asking for a huge table.
  noProfiles.AddSheet("Profiles").SetText(255, 65535, "far");
  // The same workbook object now also has Profiles, so huge.xls holds all five sheets plus the far
  // cell. The expected reason, 256 columns and 65536 rows, is the far cell's indices plus one.
  workbook::WriteWorkbook(noProfiles, dir / "huge.xls");
  // 4096 bytes of 'x', which is not a workbook of any kind.
  std::ofstream(dir / "garbage.xls", std::ios::binary) << std::string(4096, 'x');
  {
    // A real compound file cut short.
    TFitTableSet s;
    MakeDefaultFitTables(s.Tables());
    WriteFitWorkbook(dir / "whole.xls", s.Tables());
    const std::string bytes = ReadBytes(dir / "whole.xls");
    // The first half of a valid file written by WriteFitWorkbook.
    std::ofstream(dir / "cut.xls", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  struct Case {
    const char* file;
    const char* reason;
  };
  // Each case pairs a file with a text its error message must contain; for the first three, that
  // text is just the file name.
  const Case cases[] = {{"missing.xls", "missing.xls"},
                        {"garbage.xls", "garbage.xls"},
                        {"cut.xls", "cut.xls"},
                        {"noprofiles.xls", "no sheet \"Profiles\""},
                        {"huge.xls", "256 columns and 65536 rows"}};
  // Every case must throw EWorkbookError naming the reason and the full path, and every table must
  // then equal the copy taken before the call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TFitTableSet tables;
    MakeDefaultFitTables(tables.Tables());
    tables.MultiLayerGrid.SetCell(2, 2, "my layer");
    // A full copy of the tables, including the user's "my layer" cell, to compare against after
    // the failed read.
    TFitTableSet before = tables;
    try {
      ReadFitWorkbook(dir / c.file, tables.Tables());
      // Reached only if ReadFitWorkbook returned normally.
      ADD_FAILURE() << "no error";
    } catch (const workbook::EWorkbookError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
      EXPECT_THAT(e.what(), HasSubstr((dir / c.file).string()));
    }
    ExpectSameTables(before, tables);
  }
}

TEST_F(FitWorkbookTest, SaveReplacesTheWholeFileOrLeavesItAlone) {
  // An existing workbook with other sheets: afterwards only the seven.
  const fs::path file = dir / "fit.xls";
  workbook::Workbook old;
  old.AddSheet("Notes").SetText(0, 0, "old notes");
  old.AddSheet("MultiLayer").SetText(0, 0, "old");
  workbook::WriteWorkbook(old, file);
  TFitTableSet s;
  MakeDefaultFitTables(s.Tables());
  // Saving over a workbook that holds other sheets leaves exactly the seven fit sheets; "Notes" is
  // gone, so the file is replaced, not merged.
  WriteFitWorkbook(file, s.Tables());
  const workbook::Workbook book = workbook::ReadWorkbook(file);
  EXPECT_EQ(book.Sheets().size(), 7u);
  EXPECT_EQ(book.FindSheet("Notes"), nullptr);

  // A table too wide for a sheet: an error, and the file is unchanged.
  const std::string bytes = ReadBytes(file);
  // 300 columns is more than the 256 a sheet can hold, so the save throws with the sheet name and
  // that limit in its message.
  s.MDSParamsGrid.SetColCount(300);
  try {
    WriteFitWorkbook(file, s.Tables());
    ADD_FAILURE() << "no error";
  } catch (const workbook::EWorkbookError& e) {
    EXPECT_THAT(e.what(), HasSubstr("MDSparams"));
    EXPECT_THAT(e.what(), HasSubstr("256"));
  }
  // The file's bytes are identical to those before the failed save.
  EXPECT_EQ(ReadBytes(file), bytes);

  // A folder that does not exist.
  s.MDSParamsGrid.SetColCount(10);
  EXPECT_THROW(WriteFitWorkbook(dir / "no such folder" / "fit.xls", s.Tables()),
               workbook::EWorkbookError);
  // Neither failed save left a file or temporary file in the folder.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"fit.xls"});
}

TEST_F(FitWorkbookTest, HtmlPagesHoldOneEscapedTable) {
  // A 3 by 2 table whose cell holds markup, quotes and an ampersand, all of which must be escaped.
  CellTable t(3, 2);
  t.SetCell(1, 0, "Thickness");
  t.SetCell(1, 1, "<b>Ni & \"Co\"</b>");
  t.SetCell(2, 1, "20.00");
  const fs::path page = dir / "ml.html";
  SaveTableAsHtml(t, page, "MultiLayer");
  const std::string text = ReadBytes(page);
  EXPECT_THAT(text, HasSubstr("-//W3C//DTD XHTML 1.0 Strict//EN"));
  EXPECT_THAT(text, HasSubstr("<title>MultiLayer</title>"));
  // Cells of a row are written side by side as td elements; the escaped cell shows entities for <,
  // >, & and ".
  EXPECT_THAT(text, HasSubstr("<td>&lt;b&gt;Ni &amp; &quot;Co&quot;&lt;/b&gt;</td><td>20.00</td>"));
  // Raw "<b>" never appears, so the cell text is not passed through as markup.
  EXPECT_EQ(text.find("<b>"), std::string::npos);
  // CR LF line ends only.
  for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
    ASSERT_TRUE(i > 0 && text[i - 1] == '\r');

  // The parameters page shows the current settings.
  CellTable sheet(3, 3);
  // The sheet holds only keyword rows and a "%.3f" format, no values. The page shows the version
  // as "1.700" and CentralLambda 0.43e-9 as "0.430" in that format.
  sheet.SetFloatFormat("%.3f");
  sheet.SetCell(0, 1, "VERSION");
  sheet.SetCell(0, 2, "CENTRAL LAMBDA");
  TExperimentalParameters p;
  p.CentralLambda = 0.43e-9;
  SaveParametersAsHtml(p, TZelmSheetValues{}, sheet, dir / "par.html");
  const std::string par = ReadBytes(dir / "par.html");
  EXPECT_THAT(par, HasSubstr("<td>1.700</td>"));
  EXPECT_THAT(par, HasSubstr("<td>0.430</td>"));

  // A page that cannot be written: an error; what was there stays.
  fs::create_directory(dir / "taken");
  EXPECT_THROW(SaveTableAsHtml(t, dir / "taken", "x"), EModelError);
  EXPECT_THROW(SaveTableAsHtml(t, dir / "no such folder" / "x.html", "x"), EModelError);
  EXPECT_TRUE(fs::is_directory(dir / "taken"));
  // No partial or temporary page is left: the folder holds only the two pages written and the
  // directory.
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"ml.html", "par.html", "taken"}));
}

// Parameter keywords in row order; the test expects keyword i at row i + 1 of the Parameters
// sheet, below header row 0.
const std::vector<std::string>& kKeywords = ParameterSheetKeywords();

TEST_F(FitWorkbookTest, DefaultFitFileHoldsEveryKeywordRowAndTheDefaultModel) {
  const fs::path file = dir / "DefaultFitFile.xls";
  // Writes the default fit file; the rest of the test reads it once raw and once through
  // ReadFitWorkbook.
  WriteDefaultFitFile(file);

  // The file itself: keyword rows in order, integer rows as integers,
  // headers on every sheet.
  const workbook::Workbook book = workbook::ReadWorkbook(file);
  const workbook::Sheet& par = *book.FindSheet("Parameters");
  // One used row per keyword plus header row 0, so no keyword row is left out or added.
  ASSERT_EQ(par.UsedRows(), static_cast<int>(kKeywords.size()) + 1);
  for (std::size_t i = 0; i < kKeywords.size(); ++i) {
    const workbook::Cell* k = par.Find(0, static_cast<int>(i) + 1);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->text, kKeywords[i]);
  }
  // Row 1 is VERSION, stored as the number 1.7.
  EXPECT_EQ(par.Find(1, 1)->kind, workbook::CellKind::Number);
  EXPECT_EQ(par.Find(1, 1)->number, 1.7);
  for (const char* keyword : {"NR. LAMBDA POINTS", "NR. THETA POINTS", "NR. POINTS IN DQZ",
                              "NR. OF MULTILAYERS", "NR. ITERATIONS", "RANDOMNESS"}) {
    SCOPED_TRACE(keyword);
    // Each integer row is found by its keyword's position in the list, at row position + 1.
    const auto at = std::find(kKeywords.begin(), kKeywords.end(), keyword) - kKeywords.begin();
    const workbook::Cell* v = par.Find(1, static_cast<int>(at) + 1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, workbook::CellKind::Integer);
  }
  // Headers are checked at fixed columns, e.g. column 24 of MultiLayer is "Profile"; the other
  // three sheets must have some cell at (0, 0).
  EXPECT_EQ(book.FindSheet("MultiLayer")->Find(1, 0)->text, "Y/N");
  EXPECT_EQ(book.FindSheet("MultiLayer")->Find(24, 0)->text, "Profile");
  EXPECT_EQ(book.FindSheet("MultiLayer 2")->Find(17, 0)->text, "Sigma");
  EXPECT_EQ(book.FindSheet("Profiles")->Find(5, 0)->text, "Shape");
  for (const char* name : {"Lambda spectrum", "Theta spectrum", "MDSparams"})
    EXPECT_NE(book.FindSheet(name)->Find(0, 0), nullptr) << name;

  // Read back as the window does at its first start.
  TFitTableSet t;
  EXPECT_DOUBLE_EQ(ReadFitWorkbook(file, t.Tables()), 1.7);
  // MultiLayer 2 comes back with 20 rows.
  EXPECT_EQ(t.MultiLayerGrid2.RowCount(), 20);
  TExperimentalParameters p;
  TZelmSheetValues z;
  // ReadFromSheet fills both p and z from the Parameters table and the two spectrum tables.
  p.ReadFromSheet(t.ParametersGrid, t.LambdaSpectrumGrid, t.ThetaSpectrumGrid, z);
  const TExperimentalParameters d = DefaultFitParameters();
  // Each setting read back must equal DefaultFitParameters(); the polarisation, particles and
  // central wavelength are checked against literal values instead.
  EXPECT_EQ(p.Comment, d.Comment);
  EXPECT_EQ(p.AbscissaUnits, d.AbscissaUnits);
  EXPECT_EQ(p.Polarisation, "polarised");
  EXPECT_EQ(p.TimeOfFlight, d.TimeOfFlight);
  EXPECT_DOUBLE_EQ(p.CentralLambda, 0.43e-9);
  EXPECT_DOUBLE_EQ(p.DeltaLambda, d.DeltaLambda);
  EXPECT_EQ(p.NrLambdaPoints, d.NrLambdaPoints);
  EXPECT_DOUBLE_EQ(p.LambdaWidthMultiplier, d.LambdaWidthMultiplier);
  EXPECT_DOUBLE_EQ(p.IncidenceAngle, d.IncidenceAngle);
  EXPECT_DOUBLE_EQ(p.DeltaTheta, d.DeltaTheta);
  EXPECT_EQ(p.NrThetaPoints, d.NrThetaPoints);
  EXPECT_DOUBLE_EQ(p.ThetaWidthMultiplier, d.ThetaWidthMultiplier);
  EXPECT_EQ(p.DistributionMode, d.DistributionMode);
  EXPECT_EQ(p.ConvolutionCalculation, d.ConvolutionCalculation);
  EXPECT_EQ(p.NrPointsInDQz, d.NrPointsInDQz);
  EXPECT_DOUBLE_EQ(p.QzWidthMultiplier, d.QzWidthMultiplier);
  EXPECT_DOUBLE_EQ(p.FwhmFraction, d.FwhmFraction);
  EXPECT_EQ(p.Particles, "neutrons");
  EXPECT_DOUBLE_EQ(p.ScanRangeMin, d.ScanRangeMin);
  EXPECT_DOUBLE_EQ(p.ScanRangeStep, d.ScanRangeStep);
  EXPECT_DOUBLE_EQ(p.ScanRangeMax, d.ScanRangeMax);
  EXPECT_DOUBLE_EQ(p.BeamWidth, d.BeamWidth);
  EXPECT_DOUBLE_EQ(p.FieldMagnitude, d.FieldMagnitude);
  EXPECT_DOUBLE_EQ(p.FieldTheta, d.FieldTheta);
  EXPECT_DOUBLE_EQ(p.FieldPhi, d.FieldPhi);
  EXPECT_EQ(p.NrOfMultilayers, d.NrOfMultilayers);
  EXPECT_EQ(p.ThicknessFunction, d.ThicknessFunction);
  EXPECT_EQ(p.RoughnessFunction, d.RoughnessFunction);
  EXPECT_EQ(p.MagnetizationFunction, d.MagnetizationFunction);
  EXPECT_EQ(p.PhiFunction, d.PhiFunction);
  EXPECT_EQ(p.UseThicknessFunction, d.UseThicknessFunction);
  EXPECT_EQ(p.UseRoughnessFunction, d.UseRoughnessFunction);
  EXPECT_EQ(p.UseMagnetizationFunction, d.UseMagnetizationFunction);
  EXPECT_EQ(p.UsePhiFunction, d.UsePhiFunction);
  EXPECT_DOUBLE_EQ(p.Normalisation, d.Normalisation);
  EXPECT_DOUBLE_EQ(p.NormalisationStep, d.NormalisationStep);
  EXPECT_EQ(p.FitNormalisation, d.FitNormalisation);
  EXPECT_EQ(p.NrIterations, d.NrIterations);
  EXPECT_EQ(p.Randomness, d.Randomness);
  EXPECT_EQ(p.Weighting, d.Weighting);
  EXPECT_DOUBLE_EQ(p.FitStep, d.FitStep);
  EXPECT_DOUBLE_EQ(p.AbscissaMin, d.AbscissaMin);
  EXPECT_DOUBLE_EQ(p.AbscissaMax, d.AbscissaMax);
  EXPECT_EQ(p.DiffuseScanType, d.DiffuseScanType);
  EXPECT_DOUBLE_EQ(p.ThetaDiffMin, d.ThetaDiffMin);
  EXPECT_DOUBLE_EQ(p.ThetaDiffMax, d.ThetaDiffMax);
  EXPECT_DOUBLE_EQ(p.ThetaDiffStep, d.ThetaDiffStep);
  EXPECT_DOUBLE_EQ(p.TwoThetaDiffMin, d.TwoThetaDiffMin);
  EXPECT_DOUBLE_EQ(p.TwoThetaDiffMax, d.TwoThetaDiffMax);
  EXPECT_DOUBLE_EQ(p.TwoThetaDiffStep, d.TwoThetaDiffStep);
  EXPECT_EQ(p.AutoRangeDiff, d.AutoRangeDiff);
  EXPECT_EQ(p.AbscissaDiff, d.AbscissaDiff);
  EXPECT_EQ(p.FormalismDiff, d.FormalismDiff);
  // The Gaussian distributions were built from the settings read.
  EXPECT_EQ(p.LambdaValues.size(), 7u);
  EXPECT_EQ(p.ThetaValues.size(), 7u);

  const TZelmSheetValues dz = DefaultFitZelmValues();
  // The sheet values in z must equal DefaultFitZelmValues(); ANrPtsBox, D1box and Slit2box are
  // also pinned to literal numbers.
  EXPECT_EQ(z.BaseNameBox, dz.BaseNameBox);
  EXPECT_EQ(z.NptsBox, dz.NptsBox);
  EXPECT_EQ(z.ANrPtsBox, 100);
  // Pointers to each double member, so one loop compares them all.
  const double TZelmSheetValues::*boxes[] = {&TZelmSheetValues::Slit1box,
                                             &TZelmSheetValues::Slit2box,
                                             &TZelmSheetValues::D1box,
                                             &TZelmSheetValues::D2box,
                                             &TZelmSheetValues::SampleLengthBox,
                                             &TZelmSheetValues::ScalingFactorBox,
                                             &TZelmSheetValues::CalDiff,
                                             &TZelmSheetValues::BackgroundBox,
                                             &TZelmSheetValues::PolarizerEffBox,
                                             &TZelmSheetValues::AnalyzerEffBox,
                                             &TZelmSheetValues::Flipper1EffBox,
                                             &TZelmSheetValues::Flipper2EffBox,
                                             &TZelmSheetValues::ainminbox,
                                             &TZelmSheetValues::ainmaxbox,
                                             &TZelmSheetValues::aoutminbox,
                                             &TZelmSheetValues::aoutmaxbox,
                                             &TZelmSheetValues::AresoBox,
                                             &TZelmSheetValues::Roughness,
                                             &TZelmSheetValues::LateralCorrelation,
                                             &TZelmSheetValues::ReplicationFactor,
                                             &TZelmSheetValues::DomainsSize,
                                             &TZelmSheetValues::delta_Phi,
                                             &TZelmSheetValues::ReplicationFactorMag};
  for (const auto box : boxes) EXPECT_DOUBLE_EQ(z.*box, dz.*box);
  EXPECT_DOUBLE_EQ(z.D1box, 1450.0);
  EXPECT_DOUBLE_EQ(z.Slit2box, 0.6);

  // The layer model: silicon substrate, 20 nm of nickel, air on top.
  TMultiLayer m;
  // ReadFromGrid builds the model from the layer table and the parameters just read.
  m.ReadFromGrid(t.MultiLayerGrid, p);
  ASSERT_EQ(m.LayerCount, 3u);
  EXPECT_EQ(m.Description[1], "Ni");
  EXPECT_DOUBLE_EQ(m.Thickness[1], 20e-9);
  EXPECT_DOUBLE_EQ(m.Density[1], 9.14e28);
  EXPECT_DOUBLE_EQ(m.B[1], 10.3e-15);
  // The magnetisation is the product of 0.6, kMu0MuB and the nickel density 9.14e28.
  EXPECT_DOUBLE_EQ(m.Magnetisation[1], 0.6 * modelconst::kMu0MuB * 9.14e28);
  EXPECT_DOUBLE_EQ(m.Density[0], 4.99e28);
  EXPECT_DOUBLE_EQ(m.Density[2], 0.0);
  // The default model marks no free parameter and uses no profile.
  EXPECT_EQ(m.FreeParameterCount, 0);
  EXPECT_FALSE(m.HasProfiles);
}

}  // namespace
