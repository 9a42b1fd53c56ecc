// The Get button's look-up shared by the graph windows: which file of a
// folder a run number opens, whatever way the folder is written.
#include "graphs/core/NumberedFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class NumberedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("veltrane_numbered_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* name :
         {"b_run12345.1D", "A_run12345.nex", "run1234.1D", "other.txt", "run8888.2Du",
          "run18888.2D", "Zz8888", "B_early4242.dat", "a_late4242.dat", "c5151.dat", "C5151.dat"})
      std::ofstream(dir_ / name) << "x";
    fs::create_directories(dir_ / "a8888");  // folders are not listed
    fs::create_directories(dir_ / "777");
    std::ofstream(dir_ / "777" / "run777.2D") << "x";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(NumberedFileTest, FirstNameInAlphabeticalOrderThatHoldsTheNumber) {
  std::string backslashed = dir_.string();
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  struct Case {
    long long number;
    const char* file;  // "" when nothing is found
  };
  const Case cases[] = {
      {12345, "A_run12345.nex"},  // letter case does not order the names
      {1234, "A_run12345.nex"},   // the number anywhere in the name
      {8888, "run18888.2D"},      // "1" sorts before "8"; the folder a8888 is no file
      {4242, "a_late4242.dat"},   // not "B_early4242.dat", as byte order would give
      {5151, "C5151.dat"},        // names equal but for case: byte order
      {777, ""},                  // only inside a sub-folder
      {99999, ""},
  };
  for (const std::string& folder : {dir_.string(), backslashed, dir_.string() + "/"}) {
    for (const Case& c : cases) {
      const std::string expected = *c.file ? (dir_ / c.file).string() : std::string();
      EXPECT_EQ(fs::path(FindNumberedFile(folder, c.number)).lexically_normal(),
                fs::path(expected).lexically_normal())
          << folder << " " << c.number;
    }
  }
  EXPECT_EQ(FindNumberedFile("", 8888), "");
  EXPECT_EQ(FindNumberedFile((dir_ / "absent").string(), 8888), "");
}

}  // namespace
