// The materials database: strict number lines, the material file, the name
// lookup without regard to case (never a path), the form-factor
// interpolation, and the database the build generates from the element tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "model/MaterialsDatabase.h"
#include "model/OpticalConversions.h"

namespace fs = std::filesystem;

namespace {

class DatabaseTest : public ::testing::Test {
 protected:
  DatabaseTest() {
    dir = fs::temp_directory_path() /
          ("model_database_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "formFactors");
  }
  ~DatabaseTest() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path file = dir / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  fs::path dir;
};

TEST(MaterialsDatabase, StrictNumberLines) {
  struct Line {
    const char* text;
    bool number;
    double value;
  };
  const Line lines[] = {
      {"8.5", true, 8.5},   {" 8.5", true, 8.5}, {"8.5 ", false, 0},  {"-1.5e-3", true, -1.5e-3},
      {"+2E+2", true, 200}, {"5.", true, 5},     {".5", true, 0.5},   {"", false, 0},
      {"8,5", false, 0},    {"8.5x", false, 0},  {"\t8.5", false, 0}, {"e5", false, 0},
      {"1e", false, 0},     {"-", false, 0},
  };
  for (const Line& l : lines) {
    double v = -7;
    EXPECT_EQ(ParseStrictNumberLine(l.text, v), l.number) << '"' << l.text << '"';
    if (l.number) {
      EXPECT_DOUBLE_EQ(v, l.value) << l.text;
    }
  }
}

TEST(MaterialsDatabase, FormFactorLines) {
  TFormFactorLine l = ParseFormFactorLine("20 8051 rest of the line");
  EXPECT_TRUE(l.Readable);
  EXPECT_DOUBLE_EQ(l.Value, 20);
  EXPECT_DOUBLE_EQ(l.Energy, 8051);
  l = ParseFormFactorLine(" \t3.5\t8000");
  EXPECT_TRUE(l.Readable);
  EXPECT_DOUBLE_EQ(l.Value, 3.5);
  l = ParseFormFactorLine("");  // a missing line reads as zeros
  EXPECT_TRUE(l.Readable);
  EXPECT_DOUBLE_EQ(l.Value, 0);
  EXPECT_FALSE(ParseFormFactorLine("twenty 8051").Readable);
  EXPECT_FALSE(ParseFormFactorLine("20 8051eV").Readable);
}

TEST_F(DatabaseTest, ReadsTheSevenLines) {
  const fs::path file =
      Write("ni.txt", "Nickel\r\n 9.14\r\n10.3\r\nignored\r\n20 8051\r\n0.5 8000 x\r\n0.62\r\n");
  const TMaterialRecord r = ReadMaterialFile(file);
  EXPECT_EQ(r.Description, "Nickel");
  ASSERT_TRUE(r.Density);
  EXPECT_DOUBLE_EQ(*r.Density, 9.14);
  ASSERT_TRUE(r.Bn);
  EXPECT_DOUBLE_EQ(*r.Bn, 10.3);
  EXPECT_DOUBLE_EQ(r.F.Value, 20);
  EXPECT_DOUBLE_EQ(r.F.Energy, 8051);
  EXPECT_DOUBLE_EQ(r.Fi.Value, 0.5);
  EXPECT_DOUBLE_EQ(r.Fi.Energy, 8000);
  ASSERT_TRUE(r.Moment);
  EXPECT_DOUBLE_EQ(*r.Moment, 0.62);

  // A density with a trailing blank is not a number; a short file reads the
  // missing lines as empty.
  const TMaterialRecord s = ReadMaterialFile(Write("x.txt", "X\n8.5 \nabc\n"));
  EXPECT_FALSE(s.Density);
  EXPECT_FALSE(s.Bn);
  EXPECT_TRUE(s.F.Readable);
  EXPECT_DOUBLE_EQ(s.F.Value, 0);
  EXPECT_FALSE(s.Moment);

  EXPECT_THROW(ReadMaterialFile(dir / "absent.txt"), EMaterialsDatabaseError);
}

// The numbers of lines 5 and 6 are read as a text file's numbers: line ends
// before a number are skipped, so a missing energy is the next number of the
// file and the reading goes on after the line that held it.
TEST_F(DatabaseTest, FormFactorNumbersMayCrossLineEnds) {
  const TMaterialRecord r =
      ReadMaterialFile(Write("m.txt", "M\r\n9\r\n1\r\n\r\n20\r\n8051 rest\r\n2 8000\r\n0.6\r\n"));
  EXPECT_TRUE(r.F.Readable);
  EXPECT_DOUBLE_EQ(r.F.Value, 20);
  EXPECT_DOUBLE_EQ(r.F.Energy, 8051);
  EXPECT_TRUE(r.Fi.Readable);
  EXPECT_DOUBLE_EQ(r.Fi.Value, 2);
  EXPECT_DOUBLE_EQ(r.Fi.Energy, 8000);
  // The moment's line is the one after f' and its energy.
  ASSERT_TRUE(r.Moment);
  EXPECT_DOUBLE_EQ(*r.Moment, 0.6);

  // An empty line 5 takes both numbers from the next line.
  const TMaterialRecord e = ReadMaterialFile(Write("e.txt", "E\n9\n1\n\n\n20 8051\n2 8051\n1\n"));
  EXPECT_DOUBLE_EQ(e.F.Value, 20);
  EXPECT_DOUBLE_EQ(e.F.Energy, 8051);
  EXPECT_DOUBLE_EQ(e.Fi.Value, 2);
  ASSERT_TRUE(e.Moment);
  EXPECT_DOUBLE_EQ(*e.Moment, 1);

  // At the end of the file the missing numbers read 0.
  const TMaterialRecord t = ReadMaterialFile(Write("t.txt", "T\n9\n1\n\n20"));
  EXPECT_TRUE(t.F.Readable);
  EXPECT_DOUBLE_EQ(t.F.Value, 20);
  EXPECT_DOUBLE_EQ(t.F.Energy, 0);
  EXPECT_DOUBLE_EQ(t.Fi.Value, 0);
  EXPECT_FALSE(t.Moment);

  // An unreadable number hides its line; the reading goes on with the next.
  const TMaterialRecord u = ReadMaterialFile(Write("u.txt", "U\n9\n1\n\n20 x\n2 8000\n0.5\n"));
  EXPECT_FALSE(u.F.Readable);
  EXPECT_TRUE(u.Fi.Readable);
  EXPECT_DOUBLE_EQ(u.Fi.Value, 2);
  ASSERT_TRUE(u.Moment);
  EXPECT_DOUBLE_EQ(*u.Moment, 0.5);
}

TEST_F(DatabaseTest, NamesAreMatchedWithoutCaseAndNeverAsPaths) {
  Write("fe.txt", "Fe\n");
  Write("formFactors/fe.nff", "E f1 f2\n");
  fs::create_directories(dir / "sub");
  Write("sub/co.txt", "Co\n");
  Write("../outside_" + dir.filename().string() + ".txt", "x\n");

  ASSERT_TRUE(FindDatabaseFile(dir, "Fe", ".txt"));
  EXPECT_EQ(FindDatabaseFile(dir, "FE", ".txt")->filename(), "fe.txt");
  EXPECT_EQ(FindDatabaseFile(dir / "formFactors", "fE", ".nff")->filename(), "fe.nff");
  for (const char* name : {"", ".", "..", "sub/co", "sub\\co", "fe.txt", "Cu", "formFactors"})
    EXPECT_FALSE(FindDatabaseFile(dir, name, ".txt")) << name;
  EXPECT_FALSE(FindDatabaseFile(dir, "../outside_" + dir.filename().string(), ".txt"));
  EXPECT_FALSE(FindDatabaseFile(dir / "missing", "fe", ".txt"));
  fs::remove(dir.parent_path() / ("outside_" + dir.filename().string() + ".txt"));
}

TEST_F(DatabaseTest, FormFactorInterpolation) {
  const fs::path table =
      Write("formFactors/t.nff", "E(eV)\tf1\tf2\n8000\t10\t1\t\n8100\t11\t2\t\n");
  struct Point {
    double energy;
    bool found;
    double f1, f2;
  };
  const Point points[] = {
      {8050, true, 10.5, 1.5}, {8100, true, 11, 2}, {8025, true, 10.25, 1.25},
      {8000, false, 0, 0},     {7000, false, 0, 0}, {8100.5, false, 0, 0},
  };
  for (const Point& p : points) {
    const auto f = ReadFormFactors(table, p.energy);
    ASSERT_EQ(f.has_value(), p.found) << p.energy;
    if (!f) continue;
    EXPECT_DOUBLE_EQ(f->F1, p.f1) << p.energy;
    EXPECT_DOUBLE_EQ(f->F2, p.f2) << p.energy;
  }
  EXPECT_FALSE(ReadFormFactors(Write("formFactors/e.nff", "E f1 f2\n"), 8000));
  EXPECT_THROW(ReadFormFactors(dir / "formFactors/none.nff", 8000), EMaterialsDatabaseError);
  // An unreadable row before the result is an error; one after it is never read.
  const fs::path bad = Write("formFactors/b.nff", "E f1 f2\n8000 10 1\n8100 x 2\n9000 1 1\n");
  EXPECT_THROW(ReadFormFactors(bad, 8050), EMaterialsDatabaseError);
  const fs::path late = Write("formFactors/l.nff", "E f1 f2\n8000 10 1\n8100 11 2\nbad\n");
  EXPECT_TRUE(ReadFormFactors(late, 8050));
  // Rows are read as three numbers of a text file: a row broken over two lines
  // reads whole, blank lines are skipped, and numbers missing at the end of
  // the file read 0.
  const fs::path split = Write("formFactors/s.nff", "E f1 f2\n\n8000 10\n1 extra\n\n8100\t11\t2\n");
  auto f = ReadFormFactors(split, 8050);
  ASSERT_TRUE(f);
  EXPECT_DOUBLE_EQ(f->F1, 10.5);
  EXPECT_DOUBLE_EQ(f->F2, 1.5);
  const fs::path shortEnd = Write("formFactors/t.nff", "E f1 f2\n8000 10 1\n8100 12");
  f = ReadFormFactors(shortEnd, 8050);
  ASSERT_TRUE(f);
  EXPECT_DOUBLE_EQ(f->F1, 11);
  EXPECT_DOUBLE_EQ(f->F2, 0.5);
}

// The database the build generates: run the generator into a temporary folder.
TEST_F(DatabaseTest, GeneratedDatabase) {
  const std::string python = "/usr/bin/python3";
  if (std::system((python + " -c 'import periodictable' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "python3-periodictable is not installed";
  const fs::path script =
      fs::path(VELTRANE_SOURCE_DIR) / "resources" / "dataBase" / "generate_database.py";
  const fs::path out = dir / "generated";
  ASSERT_EQ(std::system(
                (python + " '" + script.string() + "' '" + out.string() + "' >/dev/null").c_str()),
            0);

  struct Element {
    const char* name;
    double density, bn, moment;
  };
  const Element elements[] = {
      {"Fe", 8.491, 9.45, 2.22}, {"co", 9.09, 2.49, 1.72}, {"NI", 9.14, 10.3, 0.62},
      {"Gd", 3.02, 9.5, 7.63},   {"Si", 4.99, 4.1491, 0},  {"Au", 5.90, 7.90, 0},
  };
  for (const Element& e : elements) {
    const auto file = FindDatabaseFile(out, e.name, ".txt");
    ASSERT_TRUE(file) << e.name;
    const TMaterialRecord r = ReadMaterialFile(*file);
    ASSERT_TRUE(r.Density && r.Bn && r.Moment) << e.name;
    EXPECT_NEAR(*r.Density, e.density, 0.01) << e.name;
    EXPECT_NEAR(*r.Bn, e.bn, 0.01) << e.name;
    EXPECT_DOUBLE_EQ(*r.Moment, e.moment) << e.name;
    // f and f' hold at the copper K-alpha line and agree with the table.
    EXPECT_NEAR(optics::PhotonWavelength(r.F.Energy), 0.15418, 1e-5) << e.name;
    EXPECT_DOUBLE_EQ(r.F.Energy, r.Fi.Energy);
    const auto table = FindDatabaseFile(out / "formFactors", e.name, ".nff");
    ASSERT_TRUE(table) << e.name;
    const auto f = ReadFormFactors(*table, r.F.Energy);
    ASSERT_TRUE(f) << e.name;
    EXPECT_NEAR(f->F1, r.F.Value, 1e-6 * std::abs(r.F.Value)) << e.name;
    EXPECT_NEAR(f->F2, r.Fi.Value, 1e-6 * std::abs(r.Fi.Value)) << e.name;
  }
  // Lower-case file names only, and no untabulated f1 rows.
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
    if (entry.path().extension() != ".nff") continue;
    std::ifstream in(entry.path());
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      double energy = 0, f1 = 0;
      fields >> energy >> f1;
      EXPECT_NE(f1, -9999) << name << ": " << line;
    }
  }
}

}  // namespace
