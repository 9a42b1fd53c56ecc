#include "spectra/FileHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

std::filesystem::path TempDir() {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("veltrane_filehelpers_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

// The documented cases and the consequences of the splitting rule.
TEST(ParseNumberLine, PartTable) {
  const struct {
    std::string line;
    std::vector<double> values;
    int found;
  } cases[] = {
      {"12.5e-3\t7", {0.0125, 7}, 2},
      {"  4  ", {4, 0}, 2},
      {"1 2 3", {1, 2, 3}, 3},
      {"1,2,3", {1, 2, 3}, 3},
      {"1, 2, 3", {1, 2, 3}, 3},
      {"1 ,2", {1, 0, 2}, 3},    // the blank ends 1, the comma an empty field
      {"1\t\t2", {1, 0, 2}, 3},  // two tabs make an empty field
      {"1,2,", {1, 2, 0}, 3},    // a separator at the end gives one more 0
      {"\t5", {0, 5}, 2},        // a leading tab begins with 0
      {",5", {0, 5}, 2},         // so does a leading comma
      {"   -3.5", {-3.5}, 1},    // blanks before a field are skipped
      {"1   2", {1, 2}, 2},      // blanks after a separator are skipped
      {"\t  6", {0, 6}, 2},
      {"2E+003 .5 -1e-2", {2000, 0.5, -0.01}, 3},
      {"12.5x 3", {12.5, 3}, 2},  // not a number: its leading number
      {"abc 3", {0, 3}, 2},
      {" ", {0}, 1},
  };
  for (const auto& c : cases) {
    TNumberLine values;
    values.fill(123.0);
    EXPECT_EQ(ParseNumberLine(c.line, values), c.found) << "[" << c.line << "]";
    for (std::size_t n = 0; n < values.size(); ++n) {
      const double expected = n < c.values.size() ? c.values[n] : 0.0;
      EXPECT_DOUBLE_EQ(values[n], expected) << "[" << c.line << "] value " << n;
    }
  }
}

TEST(ParseNumberLine, EmptyLineGivesMinus9999) {
  double values[256];
  for (double& v : values) v = 5;
  EXPECT_EQ(ParseNumberLine("", values), 0);
  EXPECT_EQ(values[0], -9999.0);
  for (int n = 1; n < 256; ++n) EXPECT_EQ(values[n], 0.0) << n;
}

TEST(ParseNumberLine, FieldsPast256AreIgnored) {
  std::string line;
  for (int n = 1; n <= 300; ++n) line += std::to_string(n) + "\t";
  TNumberLine values;
  EXPECT_EQ(ParseNumberLine(line, values), 301);
  EXPECT_EQ(values[0], 1.0);
  EXPECT_EQ(values[255], 256.0);
}

TEST(FileNames, BaseNameAndExtension) {
  const struct {
    const char* path;
    const char* base;
    const char* ext;
  } cases[] = {
      {"C:\\data\\run.12.spe", "run.12", ".spe"},  // the documented example
      {"/home/u/data/run.12.spe", "run.12", ".spe"},
      {"C:\\data/mixed\\a.b.txt", "a.b", ".txt"},
      {"D:\\x.y\\file.dat", "file", ".dat"},
      {"run.raw", "run", ".raw"},
      {"/tmp/noext", "noext", ""},
      {"dir.v2/noext", "noext", ""},
      {"C:\\data\\trailing.", "trailing", "."},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractBaseName(c.path), c.base) << c.path;
    EXPECT_EQ(ExtractExtension(c.path), c.ext) << c.path;
  }
}

TEST(FileNames, IsFileReadable) {
  const auto dir = TempDir();
  const auto file = dir / "data.spe";
  { std::ofstream(file) << "x"; }
  EXPECT_TRUE(IsFileReadable(file.string()));
  EXPECT_FALSE(IsFileReadable(""));
  EXPECT_FALSE(IsFileReadable(dir.string()));
  EXPECT_FALSE(IsFileReadable((dir / "missing.spe").string()));

  // A read-only data file is still readable (the decision).
  const auto readOnly = dir / "readonly.spe";
  { std::ofstream(readOnly) << "x"; }
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read,
                               std::filesystem::perm_options::replace);
  EXPECT_TRUE(IsFileReadable(readOnly.string()));
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);

  if (geteuid() != 0) {  // root reads every file
    const auto locked = dir / "locked.spe";
    { std::ofstream(locked) << "x"; }
    std::filesystem::permissions(locked, std::filesystem::perms::none,
                                 std::filesystem::perm_options::replace);
    EXPECT_FALSE(IsFileReadable(locked.string()));
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }
}

TEST(FileNames, MaxAndMinDouble) {
  EXPECT_EQ(MaxDouble(1, 2), 2);
  EXPECT_EQ(MaxDouble(2, 1), 2);
  EXPECT_EQ(MinDouble(1, 2), 1);
  EXPECT_EQ(MinDouble(2, 1), 1);
  // Exactly as written: MaxDouble returns b only when b > a, MinDouble a when b >= a.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(MaxDouble(1, nan), 1);
  EXPECT_TRUE(std::isnan(MaxDouble(nan, 1)));
  EXPECT_TRUE(std::isnan(MinDouble(1, nan)));
  EXPECT_EQ(MinDouble(nan, 1), 1);
  EXPECT_TRUE(std::signbit(MinDouble(-0.0, 0.0)));
  EXPECT_FALSE(std::signbit(MinDouble(0.0, -0.0)));
}

TEST(ParseNumberLine, HoldsNumberInLooksOnlyAtTheFieldsNamed) {
  const struct {
    const char* line;
    std::initializer_list<int> fields;
    bool holds;
  } cases[] = {
      {"1 2", {0, 1}, true},
      {"abc 2", {0, 1}, true},
      {"abc def 3", {0, 1}, false},
      {"abc def 3", {2}, true},
      {"12abc", {0}, true},      // a leading number, as the split reads it
      {",,", {0, 1, 2}, false},  // empty fields read 0 but hold no number
      {"", {0}, false},
      {"-.5e3 x", {0}, true},
      {"The sample was cooled", {0, 1, 2, 3}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(HoldsNumberIn(c.line, c.fields), c.holds) << c.line;
}
