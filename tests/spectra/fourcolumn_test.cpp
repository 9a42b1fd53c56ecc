// The four-column text file of a 3D spectrum: sizes, point order, comment,
// and the files that are refused with "data3D" left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "spectra/FourColumnFiles.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumError.h"

namespace fs = std::filesystem;

namespace {

class FourColumnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Spectres3D.Clear();
    file = (fs::temp_directory_path() / ("veltrane_4col_" + std::to_string(::getpid()) + ".txt"))
               .string();
    // The earlier "data3D" that a refused file must leave alone.
    AllocateSpectrum(Spectres3D, "data3D", 1, 1, 1);
    Spectres3D.Slot(FindSpectrumByName(Spectres3D, "data3D"))->Points(0, 0, 0).Value = 42;
  }
  void TearDown() override {
    Spectres3D.Clear();
    fs::remove(file);
  }
  // Header lines, then `points` lines "i j k value" in file order.
  void Write(const std::string& nx, const std::string& ny, const std::string& nz, int points,
             const char* separator = " ") {
    std::ofstream out(file, std::ios::binary);
    out << "my comment\r\n" << nx << "\r\n" << ny << "\n" << nz << "\n";
    int n = 0;
    for (int i = 0; i < 2 && n < points; ++i)
      for (int j = 0; j < 3 && n < points; ++j)
        for (int k = 0; k < 4 && n < points; ++k, ++n)
          out << i << separator << j << separator << 0.5 * k << separator << 100 * i + 10 * j + k
              << "\n";
  }
  static double Kept() { return GetSpectrum(Spectres3D, "data3D")->Points(0, 0, 0).Value; }
  std::string file;
};

TEST_F(FourColumnTest, ReadsTwoByThreeByFourPointsInOrder) {
  for (const char* separator : {" ", "\t", ","}) {
    Write("2", "3", "4", 24, separator);
    ReadFourColumnFile(file);
    const spectre& s = *GetSpectrum(Spectres3D, "data3D");
    ASSERT_EQ(s.Nx, 2);
    ASSERT_EQ(s.Ny, 3);
    ASSERT_EQ(s.Nz, 4);
    EXPECT_EQ(s.Comment, "my comment");
    EXPECT_EQ(s.MonitorCount, 1.0);
    EXPECT_EQ(s.NbExpCond, 0);
    const TSpectrumPoint& p = s.Points(1, 2, 3);
    EXPECT_EQ(p.X, 1.0);
    EXPECT_EQ(p.Y, 2.0);
    EXPECT_EQ(p.Z, 1.5);
    EXPECT_EQ(p.Value, 123.0);
    EXPECT_EQ(p.Monitor, 1.0);
    EXPECT_EQ(Spectres3D.Count(), 1);
  }
}

TEST_F(FourColumnTest, RefusedFilesKeepData3D) {
  const struct {
    const char *nx, *ny, *nz;
    int points;
  } cases[] = {
      {"2", "3", "4", 23},    // one point line missing
      {"2", "x", "4", 24},    // a size that is not an integer
      {"2", "3.5", "4", 24},  // nor this
      {"0", "3", "4", 24},    // sizes must be positive
      {"-2", "3", "4", 24},  {"2000000", "2000000", "2000000", 24},  // far beyond the lines present
  };
  for (const auto& c : cases) {
    Write(c.nx, c.ny, c.nz, c.points);
    EXPECT_THROW(ReadFourColumnFile(file), ESpectrumError)
        << c.nx << " " << c.ny << " " << c.points;
    EXPECT_EQ(Kept(), 42.0);
  }
  fs::remove(file);
  EXPECT_THROW(ReadFourColumnFile(file), ESpectrumError);
  EXPECT_EQ(Kept(), 42.0);
}

}  // namespace
