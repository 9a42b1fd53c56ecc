// The smoothed-map files and "tolvex4.ent": the text of each kind of line,
// the names of the six files and their CR LF line ends.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "spectra/SmoothedMapFiles.h"
#include "spectra/SpectrumError.h"

namespace fs = std::filesystem;
using namespace smoothedmap;

namespace {

// Reads the whole file in binary mode, so the CR LF line ends reach the comparison exactly as
// written and are not translated.
std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each case pairs a formatter's output with its exact expected text. For example, LogzLine(1e6)
// divides ln(1e6) = 13.8155106 by 2.302585 rather than by ln 10, giving 6.00000024 instead of 6.
// ErrzLine(2, 1) gives the error over the value, 1 / 2 = 0.5, written in the 14-digit exponent
// form.
TEST(SmoothedMapLines, EachFileHasItsFormat) {
  const struct {
    const char* what;
    std::string got;
    std::string expected;
  } cases[] = {
      {"axis 0", AxisLine(0), "0.00"},
      {"axis 2.1 as accumulated", AxisLine(0.3 * 7), "2.10"},
      {"axis negative", AxisLine(-0.3), "-0.30"},
      {"axis wider than 3", AxisLine(12.5), "12.50"},
      {"logz of 0", LogzLine(0), "-10.00000000"},
      {"logz of a negative value", LogzLine(-3), "-10.00000000"},
      {"logz of 1e6 uses 2.302585", LogzLine(1e6), "6.00000024"},
      {"logz of 10", LogzLine(10), "1.00000004"},
      {"logz of 1", LogzLine(1), "0.00000000"},
      {"logz of 0.01 grows past 10", LogzLine(0.01), "-2.00000008"},
      {"dat", DatLine(0.3, 0, 1e6),
       " 3.00000000000000E-0001   0.00000000000000E+0000   1.00000000000000E+0006"},
      {"dat negative", DatLine(-1.5, 2, -0.25),
       "-1.50000000000000E+0000   2.00000000000000E+0000  -2.50000000000000E-0001"},
      {"errz of a value of 0", ErrzLine(0, 5), "0"},
      {"errz relative", ErrzLine(2, 1), " 5.00000000000000E-0001"},
      {"ref", RefLine(0.3, 2, 0.6), "0.30     2.00000000000000E+0000     1.99999993333334E+0000"},
  };
  // The case's label is the failure message, so a mismatch names the format that broke.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// OnDiagonal compares both coordinates as hundredths, rounded half to even: 0.025 becomes 2.5 and
// rounds to 2, so it matches 0.02 but not 0.03. The product 0.3 * 3 = 0.8999999999999999 still
// rounds to 90 and matches 0.9.
TEST(SmoothedMapLines, DiagonalRoundsHundredthsHalfToEven) {
  EXPECT_TRUE(OnDiagonal(0.3, 0.3));
  EXPECT_FALSE(OnDiagonal(0.3, 0.6));
  EXPECT_TRUE(OnDiagonal(0.005, 0.0));    // 0.5 rounds to 0
  EXPECT_TRUE(OnDiagonal(0.025, 0.02));   // 2.5 rounds to 2
  EXPECT_FALSE(OnDiagonal(0.025, 0.03));  // not 3
  EXPECT_TRUE(OnDiagonal(0.3 * 3, 0.9));  // 0.8999999999999999
}

// A value of zero or below gives -10, the same floor that LogzLine prints as -10.00000000.
TEST(SmoothedMapLines, LogValueIsTheTenthPowerTheReaderUndoes) {
  EXPECT_DOUBLE_EQ(LogValue(1e6), std::log(1e6) / 2.302585);
  EXPECT_EQ(LogValue(0), -10);
  EXPECT_EQ(LogValue(-1e-3), -10);
}

// Five files take suffixes on the output base, while the .ref file goes under the input base. Each
// WriteX adds an axis line, and each WritePoint adds a dat, a logz and an errz line. The second
// point has value 0, so its logz is -10 and its errz is 0.
TEST(SmoothedMapWriterTest, SixFilesWithCrLfAndTheRefFileUnderTheInputBase) {
  const fs::path dir = fs::temp_directory_path() / "veltrane_smoothedmap_writer";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string in = (dir / "run.uu").string();
  {
    TSmoothedMapWriter w(in, in + "glatt");
    w.WriteY(0);
    w.WriteX(0);
    w.WritePoint(0, 0, 1e6, 2e5);
    w.WriteX(0.3);
    w.WritePoint(0.3, 0, 0, 0);
    // Close flushes the files before the test reads their bytes below.
    w.Close();
  }
  EXPECT_EQ(Bytes(in + "glatt.x"), "0.00\r\n0.30\r\n");
  EXPECT_EQ(Bytes(in + "glatt.y"), "0.00\r\n");
  EXPECT_EQ(Bytes(in + "glatt.logz"), "6.00000024\r\n-10.00000000\r\n");
  EXPECT_EQ(Bytes(in + "glatt.errz"), " 2.00000000000000E-0001\r\n0\r\n");
  EXPECT_EQ(Bytes(in + "glatt.dat"),
            " 0.00000000000000E+0000   0.00000000000000E+0000   1.00000000000000E+0006\r\n"
            " 3.00000000000000E-0001   0.00000000000000E+0000   0.00000000000000E+0000\r\n");
  // Only (0, 0) is on the diagonal.
  EXPECT_EQ(Bytes(in + ".ref"), "0.00     1.00000000000000E+0006     2.00000000000000E+0013\r\n");
  // The ref file must not also appear under the output base.
  EXPECT_FALSE(fs::exists(in + "glatt.ref"));
  fs::remove_all(dir);
}

// The constructor throws at the first file it cannot open, and the message has to carry that
// file's path, here the .x file.
TEST(SmoothedMapWriterTest, AFolderThatDoesNotExistIsAnErrorNamingTheFile) {
  const std::string in = "/nonexistent_veltrane_folder/run.uu";
  try {
    TSmoothedMapWriter w(in, in + "glatt");
    FAIL() << "no error";
  } catch (const ESpectrumError& e) {
    EXPECT_NE(std::string(e.what()).find("run.uuglatt.x"), std::string::npos) << e.what();
  }
}

// Tolvex4Lines turns the input into seven lines in a fixed order. Numbers are written short: 1e-7
// becomes "1E-7", and 0.1 + 0.2 becomes "0.3".
TEST(Tolvex4Input, DefaultsAndFile) {
  const TTolvex4Input defaults{"Nr16_Py20Ti70Py50_4"};
  const std::vector<std::string> expected = {
      "Nr16_Py20Ti70Py50_4", "0", "0", "50", "2", "0.3", "10"};
  EXPECT_EQ(Tolvex4Lines(defaults), expected);
  const TTolvex4Input other{"Probe µ", -1.25, 1e-7, -3, 0.1 + 0.2, 2.5, 0};
  const std::vector<std::string> otherLines = {"Probe µ", "-1.25", "1E-7", "-3", "0.3", "2.5", "0"};
  EXPECT_EQ(Tolvex4Lines(other), otherLines);

  const fs::path dir = fs::temp_directory_path() / "veltrane_tolvex4_input";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // WriteTolvex4Input returns the path of the file it wrote, which is always named tolvex4.ent
  // inside the given folder.
  EXPECT_EQ(WriteTolvex4Input(dir, other), dir / "tolvex4.ent");
  // Lines end in CR LF, and the name's µ lands in the file as a single byte.
  EXPECT_EQ(Bytes(dir / "tolvex4.ent"), "Probe \xB5\r\n-1.25\r\n1E-7\r\n-3\r\n0.3\r\n2.5\r\n0\r\n");
  // A folder that does not exist is reported as an ESpectrumError and not ignored.
  EXPECT_THROW(WriteTolvex4Input(dir / "missing", other), ESpectrumError);
  fs::remove_all(dir);
}

}  // namespace
