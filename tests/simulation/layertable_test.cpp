// The layer-table editing and spectrum-file commands without the window: a
// new layer row, the rows marked "Y", and the wavelength and angle spectrum
// files with their refusals and the spectrum table they fill.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "platform/CellTable.h"
#include "simulation/LayerTableCommands.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Each test gets its own temporary directory, named from the run's random seed and the test's
// name, and the destructor deletes it. Write always uses the same file name, so each call replaces
// the file the previous call wrote.
class SpectrumFiles : public ::testing::Test {
 protected:
  SpectrumFiles() {
    dir = fs::temp_directory_path() /
          ("layertable_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  ~SpectrumFiles() override { fs::remove_all(dir); }
  fs::path Write(const std::string& text) {
    const fs::path f = dir / "lambda.txt";
    // The stream is opened in binary mode so that "\r\n" endings reach the file exactly as given.
    std::ofstream(f, std::ios::binary) << text;
    return f;
  }
  fs::path dir;
};

TEST(LayerTable, NewLayerRow) {
  CellTable t(25, 4);
  simcmd::FillNewLayerRow(t, 2);
  // The new row carries "Y" in column 1, "MyNewLayer" in column 2, numbers in the value columns,
  // "N" in the mark columns, and nothing in column 0.
  const std::vector<std::string> expected = {
      "",   "Y", "MyNewLayer", "10", "N",   "10", "N", "10", "N", "0", "N", "0", "N",
      "90", "N", "0",          "N",  "0.3", "N",  "0", "N",  "0", "N", "N", "0"};
  for (int c = 0; c < 25; ++c) EXPECT_EQ(t.Cell(c, 2), expected[c]) << c;
  EXPECT_EQ(simcmd::NewLayerLeftAlignedColumns(),
            (std::vector<int>{0, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 24}));
  // Only the row that was asked for is filled; row 1 stays empty.
  EXPECT_EQ(t.Cell(1, 1), "");
}

// The fixed heading row is never counted. Rows 1, 2 and 5 are marked ("y" counts like "Y") and row
// 3 holds "N", so the count is 3.
TEST(LayerTable, MarkedRowsCountLowerCaseToo) {
  CellTable t(25, 6);
  t.SetFixedRows(1);
  t.SetCell(1, 0, "Y");  // the heading row does not count
  t.SetCell(1, 1, "Y");
  t.SetCell(1, 2, "y");
  t.SetCell(1, 3, "N");
  t.SetCell(1, 5, "Y");
  EXPECT_EQ(simcmd::MarkedLayerRows(t), 3);
}

TEST_F(SpectrumFiles, WeightsAreNormalisedAndTheTableFilled) {
  // The header count of 1 skips the first line. Blank and whitespace-only lines are dropped, and a
  // field after the second is ignored. The weights 1, 2 and 1 add up to 4, which gives 0.25, 0.5
  // and 0.25, and each value is multiplied by 1e-9.
  const fs::path f = Write("header line\r\n0.4\t1\r\n\r\n0.5,2,extra\r\n  \r\n0.6\t1\r\n");
  const simcmd::TDistributionFile d = simcmd::ReadDistributionFile(f, 1, 1e-9);
  EXPECT_EQ(d.Read, (std::vector<double>{0.4, 0.5, 0.6}));
  ASSERT_EQ(d.Values.size(), 3u);
  EXPECT_DOUBLE_EQ(d.Values[1], 0.5e-9);
  EXPECT_EQ(d.Weights, (std::vector<double>{0.25, 0.5, 0.25}));

  CellTable t(3, 100);
  t.SetFloatFormat("%.6f");
  // Rows 1 to 6 are filled with "9" first, which shows that the writer clears rows 4 to 6 past the
  // three entries.
  for (int r = 1; r <= 6; ++r) t.SetCell(0, r, "9");
  simcmd::WriteDistributionTable(t, d);
  EXPECT_EQ(t.Cell(0, 1), "1");
  EXPECT_EQ(t.Cell(0, 3), "3");
  EXPECT_DOUBLE_EQ(t.Float(1, 2), 0.5);
  EXPECT_DOUBLE_EQ(t.Float(2, 2), 0.5);
  EXPECT_EQ(t.Cell(0, 4), "");
  EXPECT_EQ(t.Cell(0, 6), "");
  // The table gives the same distribution back.
  TExperimentalParameters p;
  p.DistributionMode = "full lambda";
  p.NrThetaPoints = 1;
  p.ThetaWidthMultiplier = 2;
  p.BuildDistributions(t, t);
  EXPECT_EQ(p.LambdaWeights, d.Weights);
  ASSERT_EQ(p.LambdaValues.size(), 3u);
  EXPECT_DOUBLE_EQ(p.LambdaValues[2], 0.6e-9);
}

TEST_F(SpectrumFiles, AnglesInDegreesBecomeRadians) {
  const fs::path f = Write("-0.01\t1\n0.01\t3\n");
  // The factor pi/180 turns degrees into radians. The weights 1 and 3 add up to 4, which gives
  // 0.25 and 0.75.
  const simcmd::TDistributionFile d = simcmd::ReadDistributionFile(f, 0, kPi / 180);
  EXPECT_DOUBLE_EQ(d.Values[0], -0.01 * kPi / 180);
  EXPECT_EQ(d.Weights, (std::vector<double>{0.25, 0.75}));
}

TEST_F(SpectrumFiles, Refusals) {
  struct Case {
    std::string text;
    int header;
    const char* says;
  };
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += std::to_string(0.1 + i * 0.01) + "\t1\n";
  const Case cases[] = {{"0.4\t1\nabc\t2\n", 0, "Line 2"},       {"h\n0.4\n", 1, "Line 2"},
                        {"0.4\t1\n0.5\t-1\n", 0, "add up to 0"}, {"", 0, "add up to 0"},
                        {"only a header\n", 1, "add up to 0"},   {hundred, 0, "more than 99"}};
  for (const Case& c : cases) {
    const fs::path f = Write(c.text);
    try {
      simcmd::ReadDistributionFile(f, c.header, 1e-9);
      ADD_FAILURE() << c.says;
    } catch (const EModelError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(f.string()), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(simcmd::ReadDistributionFile(dir / "missing.txt", 0, 1e-9), EModelError);
}

}  // namespace
