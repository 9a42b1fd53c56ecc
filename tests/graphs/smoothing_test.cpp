// The smoothing tool's core: splitting ORVIK lines, reading the two input
// formats, the grid limits, the weighted means with their cut-offs and
// quadrant test, the files of a channel and reading them back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "graphs/core/SmoothingTool.h"
#include "spectra/MapImporters.h"
#include "spectra/Spectrum.h"

namespace fs = std::filesystem;
using namespace smoothing;

namespace {

// Reads the file as raw bytes, so the tests can check CRLF endings and exact number layouts.
std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Expects `f` to throw ESmoothingError whose text holds each of `parts`.
template <class F>
void ExpectError(F f, const std::vector<std::string>& parts) {
  try {
    f();
    ADD_FAILURE() << "no error";
  } catch (const ESmoothingError& e) {
    for (const std::string& p : parts)
      EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << e.what() << " / " << p;
  }
}

// Gives each test a fresh temporary folder named by process id and test name, and removes it
// afterwards.
class SmoothingFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("veltrane_smoothing_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  // The four HADAS files of base `name` from lines "x y z e".
  void WriteHadas(const std::string& name, const std::vector<TRawPoint>& points) {
    // Each value is printed with 17 significant digits, so the double read back is the same one.
    // Each of the four files gets one value per CRLF-ended line, in point order.
    std::string x, y, z, e;
    for (const TRawPoint& p : points) {
      std::ostringstream sx, sy, sz, se;
      sx.precision(17), sy.precision(17), sz.precision(17), se.precision(17);
      sx << p.x;
      sy << p.y;
      sz << p.z;
      se << p.error;
      x += sx.str() + "\r\n";
      y += sy.str() + "\r\n";
      z += sz.str() + "\r\n";
      e += se.str() + "\r\n";
    }
    Write(name + ".x", x);
    Write(name + ".y", y);
    Write(name + ".z", z);
    Write(name + ".errz", e);
  }
  // Splits a written file into lines. Each line is expected to end in '\r', which is then removed,
  // so the comparisons see the text alone.
  std::vector<std::string> Lines(const std::string& name) {
    std::vector<std::string> lines;
    std::istringstream in(Bytes(dir / name));
    std::string line;
    while (std::getline(in, line)) {
      EXPECT_TRUE(!line.empty() && line.back() == '\r') << name << ": " << line;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  fs::path dir;
};

TEST(SplitColumnsTest, SeparatorsAndEmptyNumbers) {
  // Each case pairs a line with the numbers SplitColumns must give. -9999 marks an empty line, and
  // only the first ten numbers of a longer line are kept.
  const struct {
    const char* line;
    std::vector<double> numbers;
  } cases[] = {
      {"1 2 3 4", {1, 2, 3, 4}},
      {"  1.5,2\t3 -4e-1", {1.5, 2, 3, -0.4}},
      {"1  2", {1, 2}},             // blanks before a number are skipped
      {"1\t\t3\t4", {1, 0, 3, 4}},  // two tabs make an empty number
      {"1,,3", {1, 0, 3}},          // so do two commas
      {"1 2 3 ", {1, 2, 3}},        // a separator at the end opens none
      {"", {-9999}},                // an empty line
      {"1,2,3,4,5,6,7,8,9,10,11,12", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const auto& c : cases) {
    std::vector<double> got;
    EXPECT_TRUE(SplitColumns(c.line, got)) << c.line;
    EXPECT_EQ(got, c.numbers) << c.line;
  }
  std::vector<double> got;
  std::string bad;
  // Stops at the first bad token, returns it in `bad` and keeps the numbers read before it.
  EXPECT_FALSE(SplitColumns("1 2,5x 3 4", got, &bad));
  EXPECT_EQ(bad, "5x");
  EXPECT_EQ(got, (std::vector<double>{1, 2}));
}

TEST(GridLimitsTest, ExtentsStartAtZeroAndSnapToWholeSteps) {
  TSmoothingSettings s;
  s.step = 1;
  TScatteredPoints pts;
  // The x minimum is set to 0 while the points read start at 2, so the grid runs from 0 to 5 in
  // six steps of 1.
  pts.xmin = 0, pts.xmax = 5, pts.ymin = 0, pts.ymax = 3;  // x from 2 to 5 read
  TGridLimits g = SnapGridLimits(pts, s);
  EXPECT_EQ(GridAxis(g.xmin, g.xmax, s.step), (std::vector<double>{0, 1, 2, 3, 4, 5}));

  s.step = 0.3;
  // 2.0 / 0.3 is about 6.67 steps; the nearest whole step is 7, giving 2.1 and the eight points 0,
  // 0.3, ..., 2.1.
  pts.xmax = 2.0;
  g = SnapGridLimits(pts, s);
  EXPECT_DOUBLE_EQ(g.xmax, 2.1);
  EXPECT_EQ(GridAxis(g.xmin, g.xmax, s.step).size(), 8u);

  // Negative extents round to the nearest whole step away from 0, after the
  // offsets.
  s.step = 0.5;
  s.offsetX = 1;
  s.offsetY = -0.2;
  pts.xmin = -0.2, pts.xmax = 3.3, pts.ymin = -1.2, pts.ymax = 0;
  // The offsets are subtracted before snapping: x max 3.3 - 1 = 2.3 becomes 2.5, and y max 0 -
  // (-0.2) = 0.2 becomes 0.0.
  g = SnapGridLimits(pts, s);
  EXPECT_DOUBLE_EQ(g.xmin, -1.0);  // -1.2
  EXPECT_DOUBLE_EQ(g.xmax, 2.5);   // 2.3
  EXPECT_DOUBLE_EQ(g.ymin, -1.0);  // -1.0
  EXPECT_DOUBLE_EQ(g.ymax, 0.0);   // 0.2
}

TEST(GridLimitsTest, AGridThatWouldNotEndIsRefused) {
  // The first grid would need 1e18 points. In the second, doubles near 1e17 are 16 apart, so
  // adding 1 never moves x.
  EXPECT_THROW(GridAxis(0, 1e12, 1e-6), ESmoothingError);
  EXPECT_THROW(GridAxis(1e17, 1e17 + 1000, 1), ESmoothingError);  // x + step == x
}

TEST(SmoothAtTest, CutOffIsInclusiveAndWeightsAreGaussian) {
  TSmoothingSettings s;
  s.sigmaX = s.sigmaY = 0.5;  // cut-offs 1.5
  // All four points lie exactly 1.5 from the origin, so they carry equal weights w, and the mean
  // is (1 + 2 + 3 + 4) / 4.
  std::vector<TRawPoint> pts = {{-1.5, 0, 1, 1}, {1.5, 0, 2, 1}, {0, -1.5, 3, 1}, {0, 1.5, 4, 1}};
  double err = -1;
  TSmoothingLists lists(pts, s);
  EXPECT_DOUBLE_EQ(lists.SmoothAt(0, 0, err), 2.5);
  EXPECT_DOUBLE_EQ(err, 0.5);  // sqrt(4 w^2) / 4w

  pts[1].x = 1.5000001;  // just beyond 3 sigma
  TSmoothingLists beyond(pts, s);
  // The point with z 2 now lies past the cut-off, which leaves (1 + 3 + 4) / 3.
  EXPECT_DOUBLE_EQ(beyond.SmoothAt(0, 0, err), 8.0 / 3);

  // Unequal distances: the weights exp(-d^2 / (2 sigma^2)).
  TSmoothingSettings wide;
  wide.sigmaX = wide.sigmaY = 1;
  const std::vector<TRawPoint> two = {{0, 0, 10, 0}, {1, 1, 20, 0}, {-0.5, 0.5, 0, 0}};
  TSmoothingLists twoLists(two, wide);
  // With sigma 1, the first two points are at d^2 = 0.5 from (0.5, 0.5), giving exp(-0.25). The
  // third is at d^2 = 1, giving exp(-0.5), and adds weight but no value, since its z is 0.
  const double near = std::exp(-0.25), far = std::exp(-0.5);
  EXPECT_NEAR(twoLists.SmoothAt(0.5, 0.5, err), (10 * near + 20 * near) / (2 * near + far), 1e-13);
}

TEST(SmoothAtTest, FewerThanThreeQuadrantsGiveZero) {
  TSmoothingSettings s;
  // Neighbours only to the right, above and below: two quadrants.
  TSmoothingLists lists({{0.2, 0.1, 5, 1}, {0.3, -0.1, 7, 1}}, s);
  double err = -1;
  EXPECT_EQ(lists.SmoothAt(0, 0, err), 0);
  EXPECT_EQ(err, 0);
  // A point on the grid point lies in all four.
  TSmoothingLists on({{0, 0, 5, 1}}, s);
  EXPECT_EQ(on.SmoothAt(0, 0, err), 5);
  EXPECT_EQ(err, 1);
}

TEST(SmoothAtTest, EqualPointsBothCountInTheirReadingOrder) {
  TSmoothingSettings s;
  // Points are ordered by x, then by y, and equal points keep their reading order. This gives
  // columns 0 and 0.3, with z 9 (y 0.2) ahead of the two y 0.6 points, 1 then 3.
  TSmoothingLists lists({{0.3, 0.6, 1, 1}, {0, 0, 1, 1}, {0.3, 0.6, 3, 1}, {0.3, 0.2, 9, 1}}, s);
  ASSERT_EQ(lists.Columns().size(), 2u);
  EXPECT_EQ(lists.Columns()[0].x, 0);
  EXPECT_EQ(lists.Columns()[1].x, 0.3);
  std::vector<double> zs;
  for (const SmoothingPoint& p : lists.Points()) zs.push_back(p.z);
  EXPECT_EQ(zs, (std::vector<double>{1, 9, 1, 3}));
  double err = 0;
  TSmoothingLists same({{0, 0, 1, 1}, {0, 0, 3, 1}}, s);
  // Both equal points count: the mean of 1 and 3 is 2, and the error is sqrt(1 + 1) / 2.
  EXPECT_DOUBLE_EQ(same.SmoothAt(0, 0, err), 2);
  EXPECT_DOUBLE_EQ(err, std::sqrt(2.0) / 2);
}

TEST(SmoothAtTest, SearchesGiveExactlyTheFullScan) {
  // Points on a 0.1 lattice hit the cut-offs exactly; repeated x values make
  // columns of many points; some points repeat.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> cell(-40, 40);
  std::uniform_real_distribution<double> value(-1, 100);
  std::vector<TRawPoint> pts;
  for (int i = 0; i < 3000; ++i) {
    const double x = cell(rng) * 0.1, y = cell(rng) * 0.1;
    pts.push_back({x, y, value(rng), value(rng) * 0.1});
    if (i % 7 == 0) pts.push_back(pts.back());
  }
  // 1/3 has no exact binary form, and sigmaY of twice sigmaX with offsetX 0.05 checks that both
  // axes and the offset are handled apart.
  for (const double sigma : {0.1, 0.4, 1.0 / 3}) {
    TSmoothingSettings s;
    s.sigmaX = sigma;
    s.sigmaY = sigma * 2;
    s.offsetX = 0.05;
    TSmoothingLists lists(pts, s);
    std::vector<double> xs;
    // The grid x values are built by adding 0.1 repeatedly, so they drift slightly off the
    // lattice, as a real grid would.
    for (double x = -4.35; x <= 4.3; x += 0.1) xs.push_back(x);
    std::vector<double> rowValues(xs.size()), rowErrors(xs.size());
    std::vector<TSmoothingLists::BandPoint> band;
    std::vector<double> ys;
    for (double y = -4.3; y <= 4.3; y += 0.3) ys.push_back(y);
    // The whole grid, rows spread over threads.
    std::vector<double> gridValues(xs.size() * ys.size()), gridErrors(gridValues.size());
    // Fills every row from 0 to ys.size() into row-major buffers; row j starts at j * xs.size().
    SmoothGridRows(lists, xs, ys, 0, ys.size(), gridValues.data(), gridErrors.data());
    int compared = 0;
    for (std::size_t j = 0; j < ys.size(); ++j) {
      const double y = ys[j];
      lists.SmoothRow(y, xs, rowValues.data(), rowErrors.data(), band);
      // Equality is exact, not within a tolerance: the row search, the whole-grid fill, the single
      // search and the full scan must give the same bits.
      EXPECT_TRUE(std::equal(rowValues.begin(), rowValues.end(), &gridValues[j * xs.size()]));
      EXPECT_TRUE(std::equal(rowErrors.begin(), rowErrors.end(), &gridErrors[j * xs.size()]));
      for (std::size_t k = 0; k < xs.size(); ++k) {
        const double x = xs[k];
        double e1 = 0, e2 = 0;
        const double v1 = lists.SmoothAt(x, y, e1), v2 = lists.SmoothAtFullScan(x, y, e2);
        ASSERT_EQ(v1, v2) << x << " " << y << " sigma " << sigma;
        ASSERT_EQ(e1, e2) << x << " " << y;
        ASSERT_EQ(rowValues[k], v2) << x << " " << y << " sigma " << sigma;
        ASSERT_EQ(rowErrors[k], e2) << x << " " << y;
        // Counts the non-zero results, so that the comparison is not made only of empty cells.
        compared += v2 != 0;
      }
    }
    EXPECT_GT(compared, 1000);
  }
}

TEST_F(SmoothingFiles, HadasFilesReadOneNumberPerLine) {
  // Only the first number of a line is read, and a leading tab is skipped. The two empty lines
  // that follow add no points, and the fourth line of the .errz file is never reached.
  Write("a.uu.x", "2\r\n3.5 extra\n\t5\r\n\r\n\r\n");
  Write("a.uu.y", "1\n-2\n4\n");
  Write("a.uu.z", "10\n20\n30\n");
  Write("a.uu.errz", "1\n2\n3\nmore lines are not read\n");
  const TScatteredPoints p = LoadHadasPoints((dir / "a.uu").string());
  ASSERT_EQ(p.points.size(), 3u);
  EXPECT_EQ(p.points[1].x, 3.5);
  EXPECT_EQ(p.points[2].z, 30);
  EXPECT_EQ(p.points[2].error, 3);
  // The x extent starts at 0 while the smallest x read is 2; y keeps its negative minimum of -2.
  EXPECT_EQ(p.xmin, 0);  // the extents start at 0
  EXPECT_EQ(p.xmax, 5);
  EXPECT_EQ(p.ymin, -2);
  EXPECT_EQ(p.ymax, 4);
}

TEST_F(SmoothingFiles, BadHadasFilesNameFileAndLine) {
  const std::string base = (dir / "b.uu").string();
  ExpectError([&] { LoadHadasPoints(base); }, {"b.uu.x"});  // missing: no endless retry
  Write("b.uu.x", "1\n2\n3\n");
  Write("b.uu.y", "1\n2\n3\n");
  Write("b.uu.z", "1\n2\n");
  Write("b.uu.errz", "1\n2\n3\n");
  // A .z file shorter than .x is refused, and the message names the file, the last line read and
  // the number of points expected.
  ExpectError([&] { LoadHadasPoints(base); }, {"b.uu.z", "after line 2", "3 points"});
  Write("b.uu.z", "1\n2,5\n3\n");
  ExpectError([&] { LoadHadasPoints(base); }, {"Line 2", "b.uu.z", "2,5"});
  Write("b.uu.z", "1\n\n3\n");
  ExpectError([&] { LoadHadasPoints(base); }, {"Line 2", "b.uu.z"});
  Write("b.uu.z", "1\n2\n1e999\n");
  // 1e999 overflows a double and is refused as not finite.
  ExpectError([&] { LoadHadasPoints(base); }, {"Line 3", "b.uu.z", "finite"});
  fs::remove(dir / "b.uu.errz");
  ExpectError([&] { LoadHadasPoints(base); }, {"b.uu.errz"});
}

TEST_F(SmoothingFiles, OrvikLinesNeedFourNumbers) {
  const std::string base =
      Write("o.dd", "1 2 3 4 99 98\r\n\r\n  \r\n-1,0.5,7,0.1\r\n3 0 1 1 note\r\n");
  const TScatteredPoints p = LoadOrvikPoints(base);
  ASSERT_EQ(p.points.size(), 3u);  // the empty lines are skipped
  EXPECT_EQ(p.points[0].error, 4);
  EXPECT_EQ(p.points[1].x, -1);
  EXPECT_EQ(p.points[2].x, 3);  // text after the fourth number is not read
  EXPECT_EQ(p.xmin, -1);
  EXPECT_EQ(p.xmax, 3);
  EXPECT_EQ(p.ymax, 2);

  Write("o.dd", "1 2 3 4\n5 6 7\n");
  // A line with fewer than four numbers is refused, and the message names the line, the file and
  // the count found.
  ExpectError([&] { LoadOrvikPoints(base); }, {"Line 2", "o.dd", "3 numbers"});
  Write("o.dd", "1 2 3 4\n5 6 x 8\n");
  ExpectError([&] { LoadOrvikPoints(base); }, {"Line 2", "\"x\""});
  ExpectError([&] { LoadOrvikPoints(base + "missing"); }, {"o.ddmissing"});
}

TEST_F(SmoothingFiles, ChannelFilesOfTheWorkedExamples) {
  // Points from 0.5 to 2.0 in x and 0.5 in y, step 0.3: eight columns
  // 0.00 .. 2.10 and three rows 0.00 .. 0.60.
  WriteHadas("m.uu", {{0.6, 0.3, 1e6, 2e5},
                      {0.5, 0.5, 1e6, 1e5},
                      {2.0, 0.5, 1e6, 1e5},
                      {0.9, 0.3, 1e6, 1e5},
                      {0.6, 0.0, 1e6, 1e5}});
  TSmoothingSettings s;
  s.sigmaX = s.sigmaY = 0.1;
  std::ostringstream console;
  const auto done = ProcessChannels(TInputFormat::Hadas, dir.string() + "/", "m",
                                    {false, true, false, false, false}, s, console);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], (dir / "m.uu").string());
  EXPECT_EQ(Lines("m.uuglatt.x"), (std::vector<std::string>{"0.00", "0.30", "0.60", "0.90", "1.20",
                                                            "1.50", "1.80", "2.10"}));
  EXPECT_EQ(Lines("m.uuglatt.y"), (std::vector<std::string>{"0.00", "0.30", "0.60"}));
  const auto logz = Lines("m.uuglatt.logz");
  const auto errz = Lines("m.uuglatt.errz");
  const auto dat = Lines("m.uuglatt.dat");
  ASSERT_EQ(logz.size(), 24u);
  ASSERT_EQ(errz.size(), 24u);
  ASSERT_EQ(dat.size(), 24u);
  // (0.6, 0.3): its own point (all four quadrants) and its neighbours of
  // equal value: v = 1e6.
  EXPECT_EQ(logz[8 + 2], "6.00000024");
  // (0.3, 0.3): neighbours within 0.3 only on its right: no value.
  EXPECT_EQ(logz[8 + 1], "-10.00000000");
  EXPECT_EQ(errz[8 + 1], "0");
  for (const std::string& line : dat) {
    // Three 23-character fields with two-space gaps between them: 23 + 2 + 23 + 2 + 23 = 73.
    ASSERT_EQ(line.size(), 3 * 23 + 4u) << line;
    EXPECT_EQ(line.substr(23, 2), "  ");
    EXPECT_EQ(line.substr(48, 2), "  ");
  }
  EXPECT_EQ(dat[8 + 2],
            " 6.00000000000000E-0001   3.00000000000000E-0001   1.00000000000000E+0006");
  // The diagonal (0, 0), (0.3, 0.3), (0.6, 0.6) under the input base.
  const auto ref = Lines("m.uu.ref");
  ASSERT_EQ(ref.size(), 3u);
  EXPECT_EQ(ref[1].substr(0, 8), "0.30    ");
  EXPECT_FALSE(fs::exists(dir / "m.uuglatt.ref"));
  EXPECT_EQ(console.str(), "");

  // Read back: the grid's axes and 10 to the power of ".logz".
  Spectres2D.Clear();
  ReadHadasSmoothed((dir / "m.uuglatt.dat").string(), "smooth");
  const spectre* map = GetSpectrum(Spectres2D, "smooth");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->Nx, 8);
  EXPECT_EQ(map->Ny, 3);
  EXPECT_DOUBLE_EQ(map->Points(7, 0, 0).X, 2.1);
  EXPECT_DOUBLE_EQ(map->Points(0, 2, 0).Y, 0.6);
  EXPECT_DOUBLE_EQ(map->Points(2, 1, 0).Value, std::pow(10.0, 6.00000024));
  // A cell written as -10 in .logz reads back as 10^-10.
  EXPECT_DOUBLE_EQ(map->Points(1, 1, 0).Value, 1e-10);
  Spectres2D.Clear();
}

TEST_F(SmoothingFiles, NegativeValuesKeepTheirSignExceptInLogz) {
  // A single ORVIK point with the value -4, on a step of 1, gives a single grid cell.
  Write("n.xx", "0 0 -4 1\n");
  TSmoothingSettings s;
  s.step = 1;
  std::ostringstream console;
  ProcessChannels(TInputFormat::Orvik, dir.string(), "n", {true, false, false, false, false}, s,
                  console);
  EXPECT_EQ(Lines("n.xxglatt.logz"), (std::vector<std::string>{"-10.00000000"}));
  // The value keeps its sign here: -0.25 equals the error 1 over the value -4.
  EXPECT_EQ(Lines("n.xxglatt.errz"), (std::vector<std::string>{"-2.50000000000000E-0001"}));
  EXPECT_EQ(Lines("n.xxglatt.dat")[0].substr(50), "-4.00000000000000E+0000");
  EXPECT_EQ(console.str(), "Negativer Wert!\n");
}

TEST_F(SmoothingFiles, ChannelsInOrderAndAFailureKeepsEarlierMaps) {
  Write("c.xx", "0 0 1 1\n");
  Write("c.du", "0 0 1 1\n");
  TSmoothingSettings s;
  std::ostringstream console;
  // "uu" is missing: "xx" is written, the command stops, "du" is not reached.
  ExpectError(
      [&] {
        // A folder ending in a backslash is accepted. The flags follow the order xx, uu, dd, ud,
        // du, as on the form.
        ProcessChannels(TInputFormat::Orvik, dir.string() + "\\", "c",
                        {true, true, false, false, true}, s, console);
      },
      {"c.uu"});
  EXPECT_TRUE(fs::exists(dir / "c.xxglatt.logz"));
  EXPECT_FALSE(fs::exists(dir / "c.duglatt.logz"));
}

TEST_F(SmoothingFiles, BadBoxesAreRefusedBeforeAnythingIsRead) {
  Write("d.xx", "0 0 1 1\n");
  const struct {
    // A pointer to a member lets each case set one field of fresh default settings to a value that
    // must be refused.
    double TSmoothingSettings::*field;
    double value;
    const char* box;
  } cases[] = {
      {&TSmoothingSettings::step, 0, "step"},        {&TSmoothingSettings::step, -0.3, "step"},
      {&TSmoothingSettings::step, NAN, "step"},      {&TSmoothingSettings::sigmaX, 0, "sx"},
      {&TSmoothingSettings::sigmaY, INFINITY, "sy"}, {&TSmoothingSettings::offsetX, NAN, "Xoff"},
  };
  for (const auto& c : cases) {
    TSmoothingSettings s;
    s.*c.field = c.value;
    std::ostringstream console;
    ExpectError(
        [&] {
          ProcessChannels(TInputFormat::Orvik, dir.string(), "d", {true, true, true, true, true}, s,
                          console);
        },
        {c.box});
  }
  // Every refusal came before any input was read, so no grid file exists.
  EXPECT_FALSE(fs::exists(dir / "d.xxglatt.x"));
}

TEST(InputBaseTest, FolderWithEitherSeparator) {
  // Joins folder, name and channel with a "." before the channel, whether or not the folder ends
  // in a separator. Backslashes become "/", and an empty folder leaves the bare name.
  EXPECT_EQ(InputBaseOf("/data/", "Nr16", "uu"), "/data/Nr16.uu");
  EXPECT_EQ(InputBaseOf("/data", "Nr16", "uu"), "/data/Nr16.uu");
  EXPECT_EQ(InputBaseOf("\\data\\run\\", "Nr16", "du"), "/data/run/Nr16.du");
  EXPECT_EQ(InputBaseOf("", "Nr16", "xx"), "Nr16.xx");
}

}  // namespace
