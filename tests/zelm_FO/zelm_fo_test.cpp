// End-to-end runs of the console program in a temporary folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "diffuse/DiffuseDrivers.h"
#include "diffuse/Kernel.h"
#include "platform/ThreadLimit.h"
#include "tests/platform/address_limit.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The two-layer "mult.ent" as the main program writes it (CR LF, Windows-1252
// comments), as lines.
std::vector<std::string> Fixture() {
  return Lines(ReadFile(fs::path(VELTRANE_TEST_DATA_DIR) / "mult_2layers.ent"));
}

// A file with the fixture's head and tail around a stack of the given counts.
std::vector<std::string> Stack(int nTop, int nCell, int nRep, int nBelow) {
  const std::vector<std::string> base = Fixture();
  std::vector<std::string> lines(base.begin(), base.begin() + 22);
  const std::vector<std::string> block(base.begin() + 25, base.begin() + 32);  // skip + 6 values
  const auto layers = [&](int n) {
    for (int i = 0; i < n; ++i) lines.insert(lines.end(), block.begin(), block.end());
  };
  lines.push_back(std::to_string(nTop));
  layers(nTop);
  lines.push_back("");
  lines.push_back(std::to_string(nCell));
  layers(nCell);
  lines.push_back("");
  lines.push_back(std::to_string(nRep));
  lines.push_back("");
  lines.push_back(std::to_string(nBelow));
  layers(nBelow);
  lines.insert(lines.end(), base.begin() + 43, base.end());
  return lines;
}

class ZelmRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zelm_fo_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteInput(const std::vector<std::string>& lines) {
    std::ofstream out(dir_ / "mult.ent", std::ios::binary | std::ios::trunc);
    for (const std::string& l : lines) out << l << "\r\n";
  }
  // Runs zelm_FO in the folder with "handshake.txt" holding "starting".
  int Run(const std::string& env = "") {
    std::ofstream(dir_ / "handshake.txt", std::ios::binary) << "starting\r\n";
    const std::string cmd = "cd '" + dir_.string() + "' && " + env + " '" + ZELM_FO_EXE +
                            "' > stdout.txt 2> stderr.txt";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string File(const std::string& name) const { return ReadFile(dir_ / name); }
  std::vector<std::string> FileLines(const std::string& name) const { return Lines(File(name)); }
  bool Exists(const std::string& name) const { return fs::exists(dir_ / name); }
  // Runs the input in a fresh folder and expects a stop with `message`: exit
  // code 1, the line on standard error and last in the echo, the flag left at
  // "starting" and no result written.
  void ExpectStop(const std::vector<std::string>& lines, const std::string& message) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteInput(lines);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(File("stderr.txt"), message + "\n");
    EXPECT_EQ(FileLines("zelm_mult.read").back(), message);
    EXPECT_EQ(File("handshake.txt"), "starting\r\n");
    EXPECT_FALSE(Exists("ref.out"));
  }

  fs::path dir_;
};

const char* const kChannels[4] = {"pp", "mm", "pm", "mp"};

}  // namespace

TEST_F(ZelmRun, CompleteRunWritesEveryFileAndTheFlagLast) {
  WriteInput(Fixture());
  ASSERT_EQ(Run(), 0) << File("stderr.txt");
  EXPECT_EQ(File("handshake.txt"), " finished\r\n");
  EXPECT_EQ(FileLines("ref.out").size(), 20u);
  std::vector<std::string> maps, reso;
  for (const char* c : kChannels) {
    for (const char* family : {"diff_", "diff_magxx_", "diff_magyy_", "diff_rough_"})
      maps.push_back(std::string(family) + c + ".out");
    for (const char* family : {"ref_reso_", "diff_reso_", "diff_reso_magxx_", "diff_reso_magyy_",
                               "diff_reso_rough_", "refdiff_reso_"})
      reso.push_back(std::string(family) + c + ".out");
  }
  for (const std::string& m : maps) EXPECT_EQ(FileLines(m).size(), 400u) << m;
  for (const std::string& r : reso) EXPECT_EQ(FileLines(r).size(), 100u) << r;

  // Map lines: two angles in 15 characters, the value in 20; CR LF ends; exit angle slowest.
  const std::string text = File("diff_pp.out");
  EXPECT_EQ(text.substr(0, 52).substr(0, 30), "   2.0000000000   2.0000000000");
  EXPECT_EQ(text.substr(50, 2), "\r\n");
  const auto lines = FileLines("diff_pp.out");
  EXPECT_EQ(lines[1].substr(0, 30), "   4.0000000000   2.0000000000");
  EXPECT_EQ(lines[20].substr(0, 30), "   2.0000000000   4.0000000000");
  EXPECT_EQ(lines[399].substr(0, 30), "  40.0000000000  40.0000000000");
  // The coarse grid takes high-resolution points 1, 3, 5, ...
  const auto sums = FileLines("refdiff_reso_pp.out");
  EXPECT_EQ(sums[1].substr(0, 30), "   6.0000000000   2.0000000000");
  EXPECT_EQ(sums[10].substr(0, 30), "   2.0000000000   6.0000000000");
  // ref.out: the angle, then four plain reflectivities in 25 characters.
  EXPECT_EQ(FileLines("ref.out")[0].size(), 115u);

  const auto echo = FileLines("zelm_mult.read");
  EXPECT_EQ(echo.front(), " first slit opening (mm)   1.0000000000000000     ");
  EXPECT_EQ(echo[6],
            "           incident polarization :         0.95000        0.00000        0.00000");
  EXPECT_EQ(echo[10], "                        wavelength=        4.30000");
  EXPECT_EQ(echo[15], " number of points in alphai =          20");
  EXPECT_NE(
      std::find(echo.begin(), echo.end(), "                         delta_phi=       90.01000"),
      echo.end());
  EXPECT_NE(
      std::find(echo.begin(), echo.end(), " magnetic fields in layers for the undisterbed state"),
      echo.end());
  EXPECT_EQ(echo[echo.size() - 2], " resolution-convoluted reflectivity+diffuse map calculated");
  EXPECT_EQ(echo.back().rfind(" total running time [s]=", 0), 0u);
}

TEST_F(ZelmRun, OutputIsTheSameOnOneThreadAndOnAllCores) {
  WriteInput(Fixture());
  ASSERT_EQ(Run("OMP_NUM_THREADS=1"), 0);
  std::vector<std::pair<std::string, std::string>> single;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".out") single.emplace_back(name, File(name));
  }
  ASSERT_EQ(single.size(), 41u);
  ASSERT_EQ(Run("OMP_NUM_THREADS=4"), 0);
  for (const auto& [name, content] : single) EXPECT_TRUE(File(name) == content) << name;
}

TEST_F(ZelmRun, ReplicatedCellIsEchoedWithItsOwnIndices) {
  WriteInput(Stack(0, 2, 3, 1));
  ASSERT_EQ(Run(), 0) << File("stderr.txt");
  const auto echo = FileLines("zelm_mult.read");
  for (int i = 1; i <= 7; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, " layer%12d", i);
    EXPECT_NE(std::find(echo.begin(), echo.end(), line), echo.end()) << i;
  }
  EXPECT_NE(std::find(echo.begin(), echo.end(), " total number of layers =           7"),
            echo.end());
  // Copies show the file's units; the field table runs to the substrate, index 8.
  EXPECT_EQ(
      std::count(echo.begin(), echo.end(), "                         delta_phi=       90.01000"),
      8);
  EXPECT_EQ(
      std::count(echo.begin(), echo.end(), " width of the fluctuations (FWHM) =       20.00000"),
      7);
  EXPECT_NE(std::find_if(echo.begin(), echo.end(),
                         [](const std::string& l) { return l.rfind("  8 ", 0) == 0; }),
            echo.end());
}

TEST_F(ZelmRun, SeparatorLinesAreSkippedWhateverTheyHold) {
  auto lines = Fixture();
  lines[5] = "12.5 some text";
  lines[21] = "\t";
  lines[0] = "  0.5,1.0 slit";  // a comma ends the item
  WriteInput(lines);
  ASSERT_EQ(Run(), 0) << File("stderr.txt");
  EXPECT_EQ(FileLines("zelm_mult.read").front(),
            " first slit opening (mm)  0.50000000000000000     ");
}

TEST_F(ZelmRun, StopsEndTheRunWithOneLineAndLeaveTheFlagAlone) {
  struct Case {
    const char* name;
    int line;  // 0-based line to replace, -1 for none
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"too many points", 19, "501", "nn_i or nn_f > max_alpha"},
      {"too many coarse points", 64, "251", "nrc_i or nrc_f > max_alpha_reso"},
      {"integer written as real", 19, "20.0\tpoints",
       "mult.ent line 20 (nn_i): \"20.0\" is not an integer"},
      {"integer too large", 20, "99999999999",
       "mult.ent line 21 (nn_f): \"99999999999\" is too large for an integer"},
      {"not a number", 14, "four", "mult.ent line 15 (lambda): \"four\" is not a number"},
      {"zero wavelength", 14, "0.0\tlambda", "lambda <= 0: the wavelength must be positive"},
      {"negative wavelength", 14, "-4.0", "lambda <= 0: the wavelength must be positive"},
      // Binary bytes are escaped, and a long item is cut to 40 characters.
      {"binary bytes", 14, "\x1b[2J\x7f\xe9\x01",
       "mult.ent line 15 (lambda): \"\\x1B[2J\\x7F\\xE9\\x01\" is not a number"},
      {"long item", 19, "12345678901234567890123456789012345678x0yz",
       "mult.ent line 20 (nn_i): \"12345678901234567890123456789012345678x0...\" is not an "
       "integer"},
      {"empty value line", 2, "", "mult.ent line 3 (sample_length): no value on the line"},
      {"negative layer count", 22, "-1",
       "n_top < 0: the number of layers on top must not be negative"},
      {"no points", 20, "0",
       "nn_i or nn_f < 1: the number of points in alphai and alphaf must be at least 1"},
      {"empty angle range", 16, "0.0",
       "alphai_min = alphai_max: the range of incidence angles must not be empty"},
      {"no coarse points", 64, "0",
       "nrc_i or nrc_f < 1: the resolution-convoluted map needs at least 1 point"},
      {"more coarse than fine points", 65, "21",
       "nrc_i > nn_i or nrc_f > nn_f: the resolution-convoluted map cannot have more points than "
       "the map"},
      {"resolution below the grid step", 62, "1.0",
       "resolution in alphai too small for the grid (nd_ii = 0): use a FWHM of at least 1.175 "
       "mrad"},
      {"equal slit distances", 4, "1450.0",
       "dist_slit1 = dist_slit2: the two slits must be at different distances from the sample"},
      {"negative sample length", 2, "-20.0\tSample length (mm)",
       "sample_length < 0: the sample length must not be negative"},
      {"negative domain size", 50, "-1.0",
       "domain_size < 0: the average size of the domains (their correlation length) must not be "
       "negative"},
      {"negative correlation length", 54, "-500.0",
       "corr_length < 0: the lateral roughness correlation length must not be negative"},
      // trunc(20 x 4 x (3 / 1000 / 2.35) / (0.040 - 0.050)) = -10: no kernel point.
      {"incidence range from 50 down to 40 mrad", 15, "50.0",
       "resolution in alphai gives a kernel without points (nd_ii = -10): the FWHM must be "
       "positive and alphai_min below alphai_max"},
      {"negative resolution width", 63, "-3.0",
       "resolution in alphaf gives a kernel without points (nd_if = -2): the FWHM must be "
       "positive and alphaf_min below alphaf_max"},
      // A half-width of about 1.5e9 points: 2 nd + 1 would not fit an int.
      {"resolution far wider than the angle range", 62, "1.8e9",
       "resolution in alphai too large for the angle range (nd_ii out of range)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = Fixture();
    if (c.line >= 0) lines[static_cast<std::size_t>(c.line)] = c.text;
    ExpectStop(lines, c.message);
  }
}

// Input whose results would be plainly wrong: a polarisation vector longer
// than 1 (the fixture's layout: pol(1), pol(2), pol(3) on lines 7 to 9 and 11
// to 13) and a negative layer thickness stop the run like the other stops.
TEST_F(ZelmRun, PolarisationsLongerThanOneAndNegativeThicknessesStop) {
  const char* const kIncident =
      "|pol_in| > 1: the incident polarisation vector must not be longer than 1";
  const char* const kOutgoing =
      "|pol_out| > 1: the outgoing polarisation vector must not be longer than 1";
  const struct {
    const char* name;
    std::vector<std::pair<int, const char*>> lines;
    const char* message;
  } cases[] = {
      {"incident 7 along y", {{7, "7.00"}}, kIncident},
      {"incident (0.8, 0.8, 0)", {{6, "0.80"}, {7, "0.80"}}, kIncident},
      {"incident just beyond 1", {{6, "-1.0001"}}, kIncident},
      {"outgoing (0.8, 0, -0.8)", {{10, "0.80"}, {12, "-0.80"}}, kOutgoing},
      {"outgoing 1.5", {{10, "1.50"}}, kOutgoing},
      {"negative thickness of the first layer",
       {{26, "-200.0"}},
       "thickness < 0 in layer 1: the thickness of a layer must not be negative"},
      {"negative thickness of the second layer",
       {{33, "-0.1"}},
       "thickness < 0 in layer 2: the thickness of a layer must not be negative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = Fixture();
    for (const auto& [line, text] : c.lines) lines[static_cast<std::size_t>(line)] = text;
    ExpectStop(lines, c.message);
  }
}

// A negative rms roughness enters only through its square: the maps are those
// of the positive value.
TEST_F(ZelmRun, ANegativeRoughnessGivesTheResultsOfThePositiveOne) {
  WriteInput(Fixture());
  ASSERT_EQ(Run(), 0);
  std::vector<std::pair<std::string, std::string>> positive;
  for (const char* name : {"ref.out", "diff_rough_pp.out", "diff_pp.out", "refdiff_reso_mm.out"})
    positive.emplace_back(name, File(name));
  auto lines = Fixture();
  lines[53] = "-5.0\trms structural roughness";
  WriteInput(lines);
  ASSERT_EQ(Run(), 0) << File("stderr.txt");
  EXPECT_EQ(File("handshake.txt"), " finished\r\n");
  for (const auto& [name, content] : positive) EXPECT_TRUE(File(name) == content) << name;
}

// Values that make the results overflow or become undefined stop the run at
// the first such value written, naming its file and point, without " finished".
TEST_F(ZelmRun, ResultsThatAreNotFiniteStopTheRun) {
  for (const std::string value : {"1e300", "1e200"}) {
    SCOPED_TRACE(value);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto lines = Fixture();
    lines[53] = value + "\trms roughness";
    WriteInput(lines);
    EXPECT_EQ(Run(), 1);
    const std::string err = File("stderr.txt");
    EXPECT_EQ(err.rfind("the result is not finite in ", 0), 0u) << err;
    EXPECT_NE(err.find(" at the angles "), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(File("handshake.txt"), "starting\r\n");
  }
}

namespace {

// The fixture with Si under Ni of thickness d (A) at the in-plane angle phi
// and 100 A of Ti, the efficiencies on the y components, where the magnetic
// terms project, and the grids nI points up to maxI mrad, nF up to maxF.
std::vector<std::string> ThickNiInput(const std::string& d, const std::string& phi,
                                      const std::string& maxI, const std::string& nI,
                                      const std::string& maxF, const std::string& nF) {
  auto lines = Fixture();
  lines[6] = "0.0";
  lines[7] = "0.95";
  lines[10] = "0.0";
  lines[11] = "0.90";
  lines[16] = maxI + "\talpha i max (mrad)";
  lines[18] = maxF + "\talpha f max (mrad)";
  lines[19] = nI + "\tnumber of points in alpha i";
  lines[20] = nF + "\tnumber of points in alpha f";
  lines[26] = d + "\tthickness";
  lines[27] = "9.41\tNb";
  lines[28] = "0.0\tNbi";
  lines[29] = "1.4\tNmag";
  lines[30] = phi + "\tphi";
  lines[33] = "100.0\tthickness";
  lines[34] = "-1.95\tNb";
  lines[35] = "0.0\tNbi";
  return lines;
}

// The base-10 logarithms at one pair: its line in the maps, (f - 1) nI + (i - 1).
struct ReferenceLine {
  std::size_t line;
  double rough, xxPP, yyMP, totalPP, totalPM;
};

}  // namespace

// Si under 3.5 um of magnetic Ni and 100 A of Ti, 10 x 10 angles up to 5 mrad:
// the up-going waves grow by exp(700) and more through the Ni layer. The run
// ends " finished" (it used to stop on NaN at 83 pairs of 40 x 40 up to 20
// mrad, all of them in this range), and the maps hold the base-10 logarithms
// of an independent calculation in long double. 20 um of Ni magnetised along
// x (0.01 degrees, as the window sends Phi 0), 40 incidence angles up to 20
// mrad and 10 exit angles up to 5: at 7 mrad, between the film's two critical
// angles, the integrals' up-going wave grows by exp(400) while the
// amplitudes' crosses the film undamped; every value lies far inside the
// range (the run used to stop on NaN there), and the maps hold the formulas
// evaluated with 60 digits.
TEST_F(ZelmRun, ThickLayerRunsToTheEndWithTheReferenceValues) {
  const struct {
    std::vector<std::string> input;
    std::vector<ReferenceLine> pairs;
  } films[] = {
      {ThickNiInput("35000.0", "90.01", "5.0", "10", "5.0", "10"),
       {
           {0, -8.542981357462, -9.726256116008, -10.0, -8.512982397004, -8.581498532690},
           {83, -5.431526165218, -6.505707741865, -8.346553929310, -5.393471472862,
            -5.364040814673},
           {19, -5.942207677630, -7.015916564299, -8.846307672930, -5.904089392840,
            -5.887405787731},
           {55, -5.431190249794, -6.537579163518, -8.381271012319, -5.395687297120,
            -5.398677333150},
       }},
      {ThickNiInput("200000.0", "0.01", "20.0", "40", "5.0", "10"),
       {
           {13, -6.254597278195, -5.382717115786, -6.866485546456, -5.268663534551,
            -4.375456193025},
           {213, -4.698525900472, -3.734871090702, -5.202193104989, -3.631963739907,
            -2.747400610413},
           {323, -5.432292097446, -4.856561181325, -6.452171332712, -4.687778817585,
            -3.748199876311},
           {63, -6.189015961432, -5.653013906041, -7.400399494859, -5.464388175246,
            -4.462548455299},
       }},
  };
  for (const auto& film : films) {
    SCOPED_TRACE(film.input[26]);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteInput(film.input);
    ASSERT_EQ(Run(), 0) << File("stderr.txt");
    EXPECT_EQ(File("handshake.txt"), " finished\r\n");
    const auto value = [&](const std::string& file, std::size_t line) {
      return std::stod(FileLines(file).at(line).substr(30, 20));
    };
    for (const auto& p : film.pairs) {
      SCOPED_TRACE(p.line);
      EXPECT_NEAR(value("diff_rough_pp.out", p.line), p.rough, 1e-9);
      EXPECT_NEAR(value("diff_magxx_pp.out", p.line), p.xxPP, 1e-9);
      EXPECT_NEAR(value("diff_magyy_mp.out", p.line), p.yyMP, 1e-9);
      EXPECT_NEAR(value("diff_pp.out", p.line), p.totalPP, 1e-9);
      EXPECT_NEAR(value("diff_pm.out", p.line), p.totalPM, 1e-9);
    }
  }
}

TEST_F(ZelmRun, MissingAndShortInput) {
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(File("stderr.txt"), "cannot open mult.ent in the current folder\n");
  EXPECT_FALSE(Exists("mult.ent"));
  EXPECT_EQ(File("handshake.txt"), "starting\r\n");

  auto lines = Fixture();
  lines.resize(47);
  WriteInput(lines);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(File("stderr.txt"), "mult.ent line 48 (substrate delta_phi): end of file\n");
}

TEST_F(ZelmRun, LayerLimitStopsRightAfterTheCountIsEchoed) {
  WriteInput(Stack(100, 10, 16, 0));
  EXPECT_EQ(Run(), 1);
  auto echo = FileLines("zelm_mult.read");
  ASSERT_GE(echo.size(), 2u);
  EXPECT_EQ(echo.back(), "nlay > maxlay");
  EXPECT_EQ(echo[echo.size() - 2], " number of such cells =          16");
  // No copy was echoed: the last layer shown is the cell's last one.
  EXPECT_EQ(std::count_if(echo.begin(), echo.end(),
                          [](const std::string& l) { return l.rfind(" layer ", 0) == 0; }),
            110);

  WriteInput(Stack(200, 10, 1, 45));
  EXPECT_EQ(Run(), 1);
  echo = FileLines("zelm_mult.read");
  EXPECT_EQ(echo.back(), "nlay > maxlay");
  EXPECT_EQ(echo[echo.size() - 2], " number of layers below the multilayer =          45");
  EXPECT_EQ(std::count(echo.begin(), echo.end(), " total number of layers =         255"), 0);
  EXPECT_EQ(File("handshake.txt"), "starting\r\n");
}

TEST_F(ZelmRun, LimitsOfThePointCounts) {
  // 500 points pass.
  auto lines = Fixture();
  lines[19] = "500";
  WriteInput(lines);
  ASSERT_EQ(Run(), 0) << File("stderr.txt");
  EXPECT_EQ(FileLines("ref.out").size(), 500u);
  EXPECT_EQ(FileLines("diff_rough_mp.out").size(), 10000u);
  EXPECT_EQ(File("handshake.txt"), " finished\r\n");

  // 300 points with 200 coarse points make a step of 1 and 300 coarse points:
  // the high-resolution stage is complete, the resolution stage stops.
  lines[19] = "300";
  lines[64] = "200";
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  WriteInput(lines);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(FileLines("zelm_mult.read").back(), "nii or nff > max_alpha_reso");
  EXPECT_EQ(FileLines("diff_pp.out").size(), 6000u);
  EXPECT_FALSE(Exists("ref_reso_pp.out"));
  EXPECT_EQ(File("handshake.txt"), "starting\r\n");
}

// Under an address-space limit (the shell's ulimit -v, in KB) with 64
// processors simulated and the stack size a user may set for OpenMP's
// threads, the run prepares its threads as the desktop program does and
// writes the results of a run on one thread.
TEST_F(ZelmRun, ManyThreadsUnderAnAddressSpaceLimitGiveTheResultsOfOneThread) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  WriteInput(Fixture());
  ASSERT_EQ(Run("OMP_NUM_THREADS=1"), 0);
  std::vector<std::pair<std::string, std::string>> single;
  for (const auto& entry : fs::directory_iterator(dir_))
    if (entry.path().extension() == ".out")
      single.emplace_back(entry.path().filename().string(), File(entry.path().filename()));
  ASSERT_EQ(single.size(), 41u);
  struct Case {
    int limitKB;
    const char* stack;
  };
  for (const Case& c : {Case{1200000, ""}, Case{2000000, ""}, Case{1200000, "OMP_STACKSIZE=1G"},
                        Case{2000000, "OMP_STACKSIZE=1G"}, Case{700000, "OMP_STACKSIZE=256M"},
                        Case{2000000, "GOMP_STACKSIZE=262144"}}) {
    const std::string where = std::to_string(c.limitKB) + " KB, " + c.stack;
    for (const auto& entry : single) fs::remove(dir_ / entry.first);
    ASSERT_EQ(Run("ulimit -v " + std::to_string(c.limitKB) + " && OMP_NUM_THREADS=64 " + c.stack),
              0)
        << where << ": " << File("stderr.txt") << FileLines("zelm_mult.read").back();
    EXPECT_EQ(File("handshake.txt"), " finished\r\n") << where;
    for (const auto& [name, content] : single) EXPECT_TRUE(File(name) == content) << where << name;
  }
}

// Any stack size a user sets for OpenMP's threads, with an address-space
// limit or none: the run gives the results of one thread, or it stops before
// any work with one sentence naming the setting and the size the run needs
// (last in the echo, which the window shows, and alone on standard error),
// never with a crash or OpenMP's own message. The least size the program
// asks for runs on 8 threads.
TEST_F(ZelmRun, AnyStackSizeRunsOrStopsWithOneSentence) {
  WriteInput(Fixture());
  ASSERT_EQ(Run("OMP_NUM_THREADS=1"), 0);
  std::vector<std::pair<std::string, std::string>> single;
  for (const auto& entry : fs::directory_iterator(dir_))
    if (entry.path().extension() == ".out")
      single.emplace_back(entry.path().filename().string(), File(entry.path().filename()));
  ASSERT_EQ(single.size(), 41u);
  const std::string need = std::to_string(threadlimit::kOpenMPStackNeedBytes >> 10) + "K";
  struct Case {
    std::string variable, value;
    bool runs;
    std::string says = "";  // a part of the sentence, if any is checked
  };
  // A minus sign: OpenMP's strtoul reads "-5B" as 2^64 - 5 bytes.
  const std::string wrapped =
      " has a minus sign, and the OpenMP runtime reads the sign as a wrapped size: it takes "
      "\"-5B\" for a stack of 18446744073709551611 bytes per thread, more than the address "
      "space of a process holds: the program's parallel loops need at least " +
      need + " per thread";
  const Case cases[] = {{"OMP_STACKSIZE", "16K", false},
                        {"OMP_STACKSIZE", "64K", false},
                        {"OMP_STACKSIZE", "-5B", false, "OMP_STACKSIZE=-5B" + wrapped},
                        {"GOMP_STACKSIZE", "-5B", false, "GOMP_STACKSIZE=-5B" + wrapped},
                        {"OMP_STACKSIZE", "-18446744073709551615B", false,
                         "it takes \"-18446744073709551615B\" for a stack of 1 byte per thread, "
                         "too small a stack"},
                        {"OMP_STACKSIZE", "garbage", false},
                        {"GOMP_STACKSIZE", "16", false},
                        {"OMP_STACKSIZE", "1B", false},
                        {"OMP_STACKSIZE", "17179869183G", false},  // 2^64 bytes less 1 GiB
                        {"OMP_STACKSIZE", need, true},
                        {"GOMP_STACKSIZE", need, true},
                        {"OMP_STACKSIZE", "256M", true},
                        {"OMP_STACKSIZE", "100000G", true}};  // no thread gets it: one thread runs
  for (const char* limit : {"", "ulimit -v 2000000 && "}) {
    if (*limit != '\0' && !addresslimit::kAvailable) continue;
    for (const Case& c : cases) {
      const std::string setting = c.variable + "=" + c.value;
      const std::string where = std::string(limit) + setting;
      for (const auto& entry : single) fs::remove(dir_ / entry.first);
      fs::remove(dir_ / "zelm_mult.read");
      const int code = Run(std::string(limit) + "OMP_NUM_THREADS=8 " + setting);
      if (c.runs) {
        ASSERT_EQ(code, 0) << where << ": " << File("stderr.txt");
        EXPECT_EQ(File("stderr.txt"), "") << where;
        EXPECT_EQ(File("handshake.txt"), " finished\r\n") << where;
        for (const auto& [name, content] : single)
          EXPECT_TRUE(File(name) == content) << where << " " << name;
        continue;
      }
      EXPECT_EQ(code, 1) << where;
      const std::vector<std::string> echo = FileLines("zelm_mult.read");
      ASSERT_EQ(echo.size(), 1u) << where;
      EXPECT_EQ(echo[0].rfind(setting + " ", 0), 0u) << echo[0];
      EXPECT_NE(echo[0].find("need at least " + need + " per thread"), std::string::npos)
          << echo[0];
      EXPECT_NE(echo[0].find(c.says), std::string::npos) << echo[0];
      EXPECT_EQ(File("stderr.txt"), echo[0] + "\n") << where;
      EXPECT_EQ(File("handshake.txt"), "starting\r\n") << where;
      EXPECT_FALSE(Exists("ref.out")) << where;
    }
  }
}

// Work that does not fit in the space left stops with a sentence naming
// memory, last in the echo (which the window shows), never an exception's
// bare name; the flag is left alone.
TEST_F(ZelmRun, WorkThatDoesNotFitStopsNamingMemory) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  auto lines = Fixture();
  lines[19] = lines[20] = "500";  // maps of 500 x 500 points: more than 20 MB
  WriteInput(lines);
  EXPECT_EQ(Run("ulimit -v 20000 && OMP_NUM_THREADS=64 OMP_STACKSIZE=1G"), 1);
  const std::string last = FileLines("zelm_mult.read").back();
  EXPECT_EQ(last, zelm::kOutOfMemoryText);
  EXPECT_EQ(last.rfind("Not enough memory", 0), 0u) << last;
  EXPECT_EQ(File("stderr.txt"), last + "\n");
  EXPECT_EQ(File("handshake.txt"), "starting\r\n");
}

TEST_F(ZelmRun, OnlyTheMagnitudesOfThePolarisationCount) {
  WriteInput(Fixture());
  ASSERT_EQ(Run(), 0);
  std::vector<std::pair<std::string, std::string>> plain;
  for (const char* name : {"ref.out", "diff_pp.out", "diff_magyy_pm.out", "refdiff_reso_mp.out"})
    plain.emplace_back(name, File(name));
  auto lines = Fixture();
  lines[6] = "-0.95";
  lines[10] = "-0.90";
  lines[12] = "-0.00";
  WriteInput(lines);
  ASSERT_EQ(Run(), 0);
  for (const auto& [name, content] : plain) EXPECT_TRUE(File(name) == content) << name;
}

TEST_F(ZelmRun, ZeroPolarisationAndZeroAngleAreOrdinaryRuns) {
  auto lines = Fixture();
  lines[6] = "0.00";  // polariser efficiency 0
  lines[15] = "-20.0";
  lines[16] = "20.0";  // incidence point 10 lies at angle 0
  WriteInput(lines);
  ASSERT_EQ(Run(), 0) << File("stderr.txt");
  EXPECT_EQ(File("handshake.txt"), " finished\r\n");
  const auto ref = FileLines("ref.out");
  ASSERT_EQ(ref[9].substr(0, 15), "   0.0000000000");
  EXPECT_EQ(ref[9].substr(15, 25), "   0.00000000000000000000");
  const auto diff = FileLines("diff_pp.out");
  EXPECT_EQ(diff[9].substr(0, 15), "   0.0000000000");
  EXPECT_EQ(diff[9].substr(30), " -10.000000000000000");
  for (const char* name : {"ref.out", "diff_pp.out", "refdiff_reso_pp.out", "diff_reso_mm.out"})
    EXPECT_EQ(File(name).find("NaN"), std::string::npos) << name;
}

// Zero lengths, replications of 0 or below, a second slit at the sample,
// zero angle minima, a closed slit and no polarisation are ordinary inputs:
// each run ends " finished" (a zero correlation length or roughness gives the
// floor in the roughness maps).
TEST_F(ZelmRun, EdgeValuesThatTheInputDefinesRun) {
  const struct {
    const char* name;
    std::vector<std::pair<int, const char*>> lines;
    const char* floorMap;  // a map that holds only the floor, or null
  } cases[] = {
      {"zero correlation length", {{54, "0.0"}}, "diff_rough_pp.out"},
      {"zero roughness", {{53, "0.0"}}, "diff_rough_mm.out"},
      {"zero domain size", {{50, "0.0"}}, nullptr},
      {"zero sample length", {{2, "0.0"}}, nullptr},
      {"roughness replication 0", {{55, "0"}}, nullptr},
      {"negative roughness replication", {{55, "-3"}}, nullptr},
      {"negative magnetic replication", {{51, "-2"}}, nullptr},
      {"magnetic replication 0", {{51, "0"}}, nullptr},
      {"second slit at the sample", {{4, "0.0"}}, nullptr},
      {"zero angle minima", {{15, "0.0"}, {17, "0.0"}}, nullptr},
      {"closed first slit", {{0, "0.0"}}, nullptr},
      {"no polarisation", {{6, "0.0"}, {10, "0.0"}}, nullptr},
      {"full polarisation", {{6, "1.00"}, {10, "-1.00"}}, nullptr},
      {"polarisations of length 1 off the axes",
       {{6, "0.60"}, {7, "0.80"}, {10, "0.00"}, {11, "0.80"}, {12, "0.60"}},
       nullptr},
      // Each square rounds up: the length is 1 only within rounding.
      {"length 1 within rounding",
       {{6, "0.7071067811865476"},
        {7, "0.7071067811865476"},
        {10, "0.5773502691896258"},
        {11, "0.5773502691896258"},
        {12, "0.5773502691896258"}},
       nullptr},
      {"layer of zero thickness", {{26, "0.0"}}, nullptr},
      {"layer of thickness -0", {{33, "-0.0"}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto lines = Fixture();
    for (const auto& [line, text] : c.lines) lines[static_cast<std::size_t>(line)] = text;
    WriteInput(lines);
    ASSERT_EQ(Run(), 0) << File("stderr.txt");
    EXPECT_EQ(File("handshake.txt"), " finished\r\n");
    if (c.floorMap == nullptr) continue;
    for (const std::string& l : FileLines(c.floorMap))
      EXPECT_EQ(l.substr(30), " -10.000000000000000") << l;
  }
}

namespace {

// Numbers of each line of a result file.
std::vector<std::vector<double>> Columns(const std::vector<std::string>& lines) {
  std::vector<std::vector<double>> rows;
  for (const std::string& l : lines) {
    std::istringstream in(l);
    std::vector<double> row;
    double v = 0.0;
    while (in >> v) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// The model of the fixture in the record's units.
std::unique_ptr<zelm::KernelModel> FixtureModel() {
  auto km = std::make_unique<zelm::KernelModel>();
  const double pi = km->pi;
  km->lambda = 4.30;
  km->nlay = 2;
  const double layers[3][6] = {{200.0, 8.000, 0.002, 4.600, 90.01, 20.0},
                               {50.0, 3.500, 0.001, 0.000, 90.01, 20.0},
                               {0.0, 2.070, 0.000, 0.000, 90.01, 20.0}};
  for (int j = 1; j <= 3; ++j) {
    const double* v = layers[j - 1];
    km->thickness[j] = v[0];
    km->nb_re[j] = v[1] * 1e-6;
    km->nb_im[j] = v[2] * 1e-6;
    km->np_mag[j] = v[3] * 1e-6;
    km->delta_phi[j] = pi * v[4] / 180;
    km->sigma_phi[j] = pi * v[5] / 180 / 2.35;
  }
  km->pol_in = {0, 0.95, 0.0, 0.0};
  km->pol_out = {0, 0.90, 0.0, 0.0};
  km->rms_roughness = 5.0;
  zelm::DEFINITIONS(*km);
  zelm::CAL_RHO(*km);
  return km;
}

// Fraction of the beam between slits of 1.0 and 0.5 mm at 1450 and 200 mm that
// falls on a 20 mm sample: a trapezoid of half-widths a (top) and b (foot).
double Footprint(double alpha) {
  const double s1 = 1.0, s2 = 0.5, d1 = 1450.0, d2 = 200.0, length = 20.0;
  const double a = std::fabs(s2 / 2 + d2 * (s2 - s1) / (2 * (d1 - d2)));  // 0.21
  const double b = ((s1 + s2) * d2 / (d1 - d2) + s2) / 2;                 // 0.37
  const double f = length * std::sin(alpha);
  if (2 * a >= f) return f / (a + b);
  if (2 * b >= f)
    return 2 * (a + (f * f - 4 * b * f - 4 * a * a + 8 * a * b) / (8 * (a - b))) / (a + b);
  return 1.0;
}

}  // namespace

TEST_F(ZelmRun, SpecularCurveIsTheFootprintTimesTheChannelReflectivity) {
  WriteInput(Fixture());
  ASSERT_EQ(Run(), 0) << File("stderr.txt");
  const auto ref = Columns(FileLines("ref.out"));
  ASSERT_EQ(ref.size(), 20u);
  auto km = FixtureModel();
  // The polarisation lies along x and every magnetisation along y: no projection.
  EXPECT_NEAR(Footprint(0.030), 0.947131, 1e-6);  // the sloping flank of the trapezoid
  EXPECT_EQ(Footprint(0.038), 1.0);
  for (int i = 1; i <= 20; ++i) {
    const double alpha = i * 0.040 / 20;
    const auto& row = ref[static_cast<std::size_t>(i - 1)];
    ASSERT_EQ(row.size(), 5u);
    EXPECT_NEAR(row[0], alpha * 1000, 1e-10);
    for (int c = 0; c < 4; ++c) {
      const int sIn = c == 0 || c == 2 ? +1 : -1;
      const int sOut = c <= 1 ? sIn : -sIn;
      for (int k = 1; k <= 3; ++k) {
        km->pol_in[k] = sIn * std::fabs(km->pol_in[k]);
        km->pol_out[k] = sOut * std::fabs(km->pol_out[k]);
      }
      double r = 0.0;
      zelm::POL_REF(*km, alpha, r);
      EXPECT_NEAR(row[static_cast<std::size_t>(1 + c)], Footprint(alpha) * r, 1e-19)
          << "point " << i << " channel " << kChannels[c];
    }
  }
}

TEST_F(ZelmRun, ResolutionMapsFollowTheFoldingFormulas) {
  WriteInput(Fixture());
  ASSERT_EQ(Run(), 0) << File("stderr.txt");
  const int nn = 20, nd = 2, step = 2;  // 20 points, kernel half-width 2, every 2nd point
  const double pi = 3.141592653589793;
  const double sigma = 3.0 / 1000 / static_cast<double>(2.35f);
  const double resoStep = 4 * sigma / nd;
  const auto angle = [](int k) { return k * 0.040 / 20; };
  const auto clamp = [&](int k) { return std::min(std::max(k, 1), nn); };
  const auto g = [&](double x) { return std::exp(-x * x / (2 * sigma * sigma)); };
  const auto expectValue = [](double line, double intensity, const std::string& what) {
    if (intensity < 1e-10)
      EXPECT_EQ(line, -10.0) << what;
    else
      EXPECT_NEAR(line, std::log10(intensity), 1e-9) << what;
  };
  const auto ref = Columns(FileLines("ref.out"));
  for (int c = 0; c < 4; ++c) {
    const std::string ch = kChannels[c];
    // High-resolution intensities H[f][i] back from their logarithms (none is -10).
    std::array<std::vector<std::vector<double>>, 3> hires;
    const char* const families[3] = {"diff_", "diff_magxx_", "diff_rough_"};
    for (int m = 0; m < 3; ++m) {
      const auto rows = Columns(FileLines(families[m] + ch + ".out"));
      ASSERT_EQ(rows.size(), 400u);
      hires[m].assign(nn + 1, std::vector<double>(nn + 1, 0.0));
      for (int f = 1; f <= nn; ++f)
        for (int i = 1; i <= nn; ++i) {
          const double v = rows[static_cast<std::size_t>((f - 1) * nn + i - 1)][2];
          ASSERT_GT(v, -10.0);
          hires[m][f][i] = std::pow(10.0, v);
        }
    }
    const auto refReso = Columns(FileLines("ref_reso_" + ch + ".out"));
    const auto total = Columns(FileLines("diff_reso_" + ch + ".out"));
    const auto magxx = Columns(FileLines("diff_reso_magxx_" + ch + ".out"));
    const auto rough = Columns(FileLines("diff_reso_rough_" + ch + ".out"));
    const auto sums = Columns(FileLines("refdiff_reso_" + ch + ".out"));
    const std::vector<std::vector<double>>* reso[3] = {&total, &magxx, &rough};
    for (int cf = 1; cf <= 10; ++cf)
      for (int ci = 1; ci <= 10; ++ci) {
        const int f = 1 + (cf - 1) * step, i = 1 + (ci - 1) * step;
        const double af = angle(f), ai = angle(i);
        const std::size_t line = static_cast<std::size_t>((cf - 1) * 10 + ci - 1);
        const std::string where =
            ch + " coarse point (" + std::to_string(ci) + ", " + std::to_string(cf) + ")";
        EXPECT_NEAR(refReso[line][0], ai * 1000, 1e-10);
        EXPECT_NEAR(refReso[line][1], af * 1000, 1e-10);
        // Specular: along the line of equal angles, divided by 2 pi sigma_i sigma_f alpha_i.
        double sum = 0.0;
        for (int j = f - nd; j <= f + nd; ++j) {
          const double a = angle(j);
          sum +=
              g(a - ai) * g(a - af) * ref[static_cast<std::size_t>(clamp(j) - 1)][1 + c] * resoStep;
        }
        const double specular = sum / 2 / pi / sigma / sigma / ai;
        expectValue(refReso[line][2], specular, "ref_reso " + where);
        // Diffuse: both Gaussians, each normalised by sqrt(2 pi) sigma.
        double diffuse[3];
        for (int m = 0; m < 3; ++m) {
          double s = 0.0;
          for (int j = f - nd; j <= f + nd; ++j) {
            double p = 0.0;
            for (int k = i - nd; k <= i + nd; ++k)
              p += g(angle(k) - ai) * hires[m][clamp(j)][clamp(k)] * resoStep;
            s += g(angle(j) - af) * (p / std::sqrt(2 * pi) / sigma) * resoStep;
          }
          diffuse[m] = s / std::sqrt(2 * pi) / sigma;
          expectValue((*reso[m])[line][2], diffuse[m], families[m] + std::string("reso ") + where);
        }
        expectValue(sums[line][2], specular + diffuse[0], "refdiff_reso " + where);
      }
  }
}
