// The curve window's own text files: the two-line-header table, the ".00"
// table, the simulation listing and the ".XY" table; what they give, what they
// refuse, and that a refused file changes no stored spectrum.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "spectra/CurveTextFiles.h"
#include "spectra/SpectrumError.h"

namespace fs = std::filesystem;

namespace {

class CurveFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("veltrane_curvefiles_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    Spectres1D.Clear();
  }
  void TearDown() override {
    Spectres1D.Clear();
    fs::remove_all(dir_);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string ReadBack(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(CurveFilesTest, HeaderedTableReadsTheCountItsSecondLineGives) {
  // Line 2 says 3; the two lines after the third point are ignored. CR LF,
  // LF and a lone CR each end a line.
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(end == "\r" ? "CR" : end == "\n" ? "LF" : "CR LF");
    std::string text;
    for (const char* line : {"my comment", "3", "1 10", "2\t20", "3,30", "4 40", "5 50"})
      text += line + end;
    const TCurveTable t = ReadHeaderedCurveTable(Write("t.txt", text));
    EXPECT_EQ(t.Comment, "my comment");
    EXPECT_EQ(t.X, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(t.Value, (std::vector<double>{10, 20, 30}));
  }
}

TEST_F(CurveFilesTest, Dot00TableTakesEveryLineAfterTheComment) {
  std::string text = "header\n";
  for (int i = 0; i < 100; ++i) text += std::to_string(i) + " " + std::to_string(2 * i) + "\n";
  text += "\n\n";  // empty lines ending the file are not points
  const TCurveTable t = ReadDot00CurveTable(Write("run.00", text));
  ASSERT_EQ(t.X.size(), 100u);
  EXPECT_EQ(t.Comment, "header");
  EXPECT_EQ(t.X[99], 99);
  EXPECT_EQ(t.Value[99], 198);

  // Empty lines, or lines of blanks and tabs, between points are no points
  // either, as in the simulation window's reader.
  for (const char* between :
       {"c\n1 2\n\n3 4\n", "c\r\n1 2\r\n \t\r\n3 4\r\n", "c\n\n1 2\n\n\n\t\n3 4\n \n"}) {
    SCOPED_TRACE(between);
    TCurveTable u;
    try {
      u = ReadDot00CurveTable(Write("between.00", between));
    } catch (const ESpectrumError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(u.Comment, "c");
    EXPECT_EQ(u.X, (std::vector<double>{1, 3}));
    EXPECT_EQ(u.Value, (std::vector<double>{2, 4}));
  }
}

// The ".00" point lines are split as the simulation window's ".00" reader
// splits them, so both readers take the same X and R from a line: blanks and
// tabs before the first field are skipped, and a run of blanks and tabs with
// at most one comma separates two fields. A line whose X or Value is no
// number (words, an empty field) is refused, naming the file and the line, as
// is a number written with a decimal comma among numbers separated by blanks
// or tabs; numbers separated by commas alone are read as written, whole ones
// included. What follows dR is not read.
TEST_F(CurveFilesTest, Dot00PointLinesAreReadAsTheSimulationWindowReadsThem) {
  const struct {
    const char* what;
    const char* line;
    double x, value;
  } read[] = {
      {"a blank and a tab", "0.01 \t0.9 \t0.05", 0.01, 0.9},
      {"a leading tab", "\t0.01 0.9 0.05", 0.01, 0.9},
      {"a blank before each comma", "0.01 ,0.9 ,0.05", 0.01, 0.9},
      {"a comma among tabs and blanks", "0.01\t, 0.9 \t,\t0.05", 0.01, 0.9},
      {"a tab and a blank before the first field", " \t 0.01\t\t0.9   0.05 ", 0.01, 0.9},
      {"commas", "0.01,0.9,0.05,7", 0.01, 0.9},
      {"a note after dR", "0.01 0.9 0.05 first point", 0.01, 0.9},
      {"a word for dR", "0.01 0.9 n/a", 0.01, 0.9},
      {"two numbers", "0.01 0.9", 0.01, 0.9},
      {"commas, R and dR whole", "0.3,0,0", 0.3, 0},
      {"commas, every number whole", "2,1,0", 2, 1},
      {"commas, 1 2 3", "1,2,3", 1, 2},
      {"commas, R 1 and dR with an exponent", "0.001,1,1e-05", 0.001, 1},
      {"commas, R 1 and dR with a capital exponent", "0.02,1,3E-2", 0.02, 1},
      {"a comma and a blank after each number", "0.3, 0, 0", 0.3, 0},
      {"a note with a decimal comma after dR", "0.01 0.9 0.05 slit 1,5 mm", 0.01, 0.9},
  };
  for (const auto& k : read) {
    SCOPED_TRACE(k.what);
    TCurveTable t;
    try {
      t = ReadDot00CurveTable(Write("run.00", std::string("HALDU run 17\r\n") + k.line + "\r\n"));
    } catch (const ESpectrumError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(t.X, (std::vector<double>{k.x}));
    EXPECT_EQ(t.Value, (std::vector<double>{k.value}));
  }

  const struct {
    const char* what;
    const char* data;  // after the comment line
    const char* reason;
  } refused[] = {
      {"words", "0.01 0.9 0.05\r\nend of data\r\n0.02 0.5 0.03\r\n", "two numbers X, Value"},
      {"header", "x R dR\r\n0.01 0.9 0.05\r\n", "two numbers X, Value"},
      {"one number", "0.01\r\n", "two numbers X, Value"},
      {"a word after x", "0.01s 0.9 0.05\r\n", "two numbers X, Value"},
      {"an empty field", "0.01,,0.9,0.05\r\n", "two numbers X, Value"},
      {"two commas among blanks", "0.01 , , 0.9 0.05\r\n", "two numbers X, Value"},
      {"a leading comma", ",0.01 0.9 0.05\r\n", "two numbers X, Value"},
      {"decimal commas", "0,01 0,9 0,05\r\n", "0,01 is written with a decimal comma"},
      {"a decimal comma in the Value", "0.01\t0,9\t0.05\r\n",
       "0,9 is written with a decimal comma"},
      {"a decimal comma in dR", "0.01 0.9 0,05\r\n", "0,05 is written with a decimal comma"},
      {"a sign and commas between", "-0,01, 0,9, 0,05\r\n",
       "-0,01 is written with a decimal comma"},
      {"x with an exponent", "5,1E-3 0.9 0.05\r\n", "5,1E-3 is written with a decimal comma"},
      {"dR followed by its unit", "0.01 0.9 1,5cps\r\n", "1,5cps is written with a decimal comma"},
  };
  for (const auto& k : refused) {
    SCOPED_TRACE(k.what);
    const std::string file = Write("bad.00", std::string("HALDU run 17\r\n") + k.data);
    try {
      ReadDot00CurveTable(file);
      ADD_FAILURE() << "read without error";
    } catch (const ESpectrumError& e) {
      const std::string m = e.what();
      // The first line that fails is line 2, or line 3 after a good line.
      const std::string line = std::string(k.what) == "words" ? "line 3" : "line 2";
      EXPECT_NE(m.find("\"" + file + "\", " + line + ":"), std::string::npos) << m;
      EXPECT_NE(m.find(k.reason), std::string::npos) << m;
    }
  }
}

TEST_F(CurveFilesTest, McStasListingStopsAtItsOutputLine) {
  const std::string file = Write("mc.txt",
                                 "a PSD_counter_N=12.5\" x\r\n"
                                 "b PSD_counter_N 7e2\"\r\n"
                                 "Output file: 'mcstas.sci'\r\n"
                                 "c PSD_counter_N=99\"\r\n");
  const TCurveTable t = ReadMcStasListing(file);
  EXPECT_EQ(t.X, (std::vector<double>{0, 1}));
  EXPECT_EQ(t.Value, (std::vector<double>{12.5, 700}));
  EXPECT_EQ(t.Comment, "");
}

// Refused files: each message names the file and the line.
TEST_F(CurveFilesTest, BadFilesAreRefusedWithTheirLine) {
  struct Case {
    const char* what;
    TCurveTable (*reader)(const std::string&);
    std::string text;
    const char* line;  // expected in the message
  };
  const Case cases[] = {
      {"count not an integer", &ReadHeaderedCurveTable, "c\n3.5\n1 2\n", "line 2"},
      {"negative count", &ReadHeaderedCurveTable, "c\n-1\n", "line 2"},
      {"fewer lines than the count", &ReadHeaderedCurveTable, "c\n4\n1 2\n3 4\n", "line 5"},
      {"huge count, no lines", &ReadHeaderedCurveTable, "c\n2000000000\n", "line 3"},
      {"empty point line", &ReadHeaderedCurveTable, "c\n2\n\n1 2\n", "line 3"},
      {"no count line", &ReadHeaderedCurveTable, "c\n", "line 2"},
      {"empty file", &ReadDot00CurveTable, "", "line 1"},
      {"no output line", &ReadMcStasListing, "PSD_counter_N=1\"\n", "mcstas.sci"},
      {"value not a number", &ReadMcStasListing, "PSD_counter_N=abc\"\nOutput file: 'mcstas.sci'\n",
       "line 1"},
      {"no field", &ReadMcStasListing, "x\nOutput file: 'mcstas.sci'\n", "line 1"},
      {"prose", &ReadDot00CurveTable, "Notes\nnothing measured today\n\nsee you, tomorrow\n",
       "line 2"},
      {"numbers only past the fields read", &ReadDot00CurveTable, "c\na b 3\nc d 4\n", "line 2"},
      {"prose points", &ReadHeaderedCurveTable, "c\n2\nfirst point\nsecond point\n", "line 3"},
      {"NUL byte", &ReadDot00CurveTable, std::string("c\n1 2\n3\0 4\n", 11), "line 3"},
      {"escape byte", &ReadHeaderedCurveTable, "c\n1\n1 \x1B 2\n", "line 3"},
      {"control byte", &ReadMcStasListing, "PSD_counter_N=1\"\x02\n", "line 1"},
  };
  for (const Case& c : cases) {
    const std::string file = Write("bad.txt", c.text);
    try {
      c.reader(file);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const ESpectrumError& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(file), std::string::npos) << c.what << ": " << m;
      EXPECT_NE(m.find(c.line), std::string::npos) << c.what << ": " << m;
    }
  }
}

TEST_F(CurveFilesTest, StoringATableReplacesTheSpectrumOfThatName) {
  const int old = AllocateSpectrum(Spectres1D, "run", 5, 1, 1);
  SetSpectrumExpCond(*Spectres1D.Slot(old), "T", 300);
  TCurveTable t;
  t.Comment = "c";
  t.X = {0.5, 1.5};
  t.Value = {3, 4};
  const int slot = StoreCurveTable(Spectres1D, "run", t);
  const spectre* s = Spectres1D.Slot(slot);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Nx, 2);
  EXPECT_EQ(s->NbExpCond, 0);
  EXPECT_EQ(s->Comment, "c");
  EXPECT_EQ(s->Points(1, 0, 0).X, 1.5);
  EXPECT_EQ(s->Points(1, 0, 0).Value, 4);
  EXPECT_EQ(s->Points(1, 0, 0).Monitor, 1);
  EXPECT_EQ(Spectres1D.Count(), 1);
}

TEST_F(CurveFilesTest, XYTableWritesTheRootAndNaNForANegativeValue) {
  spectre s;
  s.Name = "a";
  s.Allocate(3, 1, 1);
  ResetSpectrumPoints(s);
  s.Points(0, 0, 0).X = 0.1;
  s.Points(0, 0, 0).Value = 4;
  s.Points(1, 0, 0).X = 2;
  s.Points(1, 0, 0).Value = 2.25;
  s.Points(2, 0, 0).X = 3;
  s.Points(2, 0, 0).Value = -1;
  const std::string file = (dir_ / "a.XY").string();
  SaveXYTable(s, file);
  EXPECT_EQ(ReadBack(file), "0.1 4 2\r\n2 2.25 1.5\r\n3 -1 NAN\r\n");
}

}  // namespace
