// What the curve window draws and computes without a display: scale labels
// and factors, the points of a curve by axis type, the cursor sum, the zoom
// levels, the expression line with its automatic save, "Delete all" and the
// numbered-file lookup.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "graphs/core/CurveCommands.h"
#include "graphs/core/CurvePoints.h"
#include "graphs/core/CurveScale.h"
#include "graphs/core/ZoomStack.h"

namespace fs = std::filesystem;

namespace {

// Builds a one-dimensional spectrum with one point per x, sized x.size() by 1 by 1. The point
// reset runs before filling so that fields this helper doesn't set start from the reset state. v
// must hold at least as many values as x.
spectre Curve(const std::string& name, const std::string& typeX, std::vector<double> x,
              std::vector<double> v) {
  spectre s;
  s.Name = name;
  s.TypeX = typeX;
  s.Allocate(static_cast<int>(x.size()), 1, 1);
  ResetSpectrumPoints(s);
  for (std::size_t i = 0; i < x.size(); ++i) {
    s.Points(static_cast<int>(i), 0, 0).X = x[i];
    s.Points(static_cast<int>(i), 0, 0).Value = v[i];
    // Monitors are 100 + i, so each point's imaginary part can be told apart. With scale 4, the
    // points 0 and 1 give 400 and 404.
    s.Points(static_cast<int>(i), 0, 0).Monitor = 100 + static_cast<double>(i);
  }
  return s;
}

// Pulls out the x (or, in Ys, the y) of each plotted point in order, so that whole curves compare
// with one EXPECT_EQ.
std::vector<double> Xs(const std::vector<TCurvePoint>& p) {
  std::vector<double> x;
  for (const TCurvePoint& q : p) x.push_back(q.x);
  return x;
}

std::vector<double> Ys(const std::vector<TCurvePoint>& p) {
  std::vector<double> y;
  for (const TCurvePoint& q : p) y.push_back(q.y);
  return y;
}

// Scale 6 is factor 1, and each step doubles it, so the factor is 2^(v-6). For example, 1 gives
// 1/32, 16 gives 1k, and 31 gives 2^25 = 33554432, shown as 32M. Outside 1..31 the label is empty,
// and inside it every label is padded to four characters.
TEST(CurveScaleTest, LabelsAndFactors) {
  EXPECT_EQ(ScaleLabel(1), "1/32");
  EXPECT_EQ(ScaleLabel(5), " 1/2");
  EXPECT_EQ(ScaleLabel(6), "   1");
  EXPECT_EQ(ScaleLabel(16), "  1k");
  EXPECT_EQ(ScaleLabel(25), "512k");
  EXPECT_EQ(ScaleLabel(31), " 32M");
  EXPECT_EQ(ScaleLabel(0), "");
  EXPECT_EQ(ScaleLabel(32), "");
  for (int v = 1; v <= 31; ++v) EXPECT_EQ(ScaleLabel(v).size(), 4u) << v;
  EXPECT_EQ(CurveScaleFactor(1), 1.0 / 32);
  EXPECT_EQ(CurveScaleFactor(6), 1.0);
  EXPECT_EQ(CurveScaleFactor(8), 4.0);
  EXPECT_EQ(CurveScaleFactor(31), 33554432.0);
}

TEST(CurvePlotTest, AxisTypeDecidesWhichPointsAreDrawn) {
  struct Case {
    const char* typeX;
    bool logX;
    std::vector<double> x;  // expected
  };
  const Case cases[] = {
      {"raw", false, {-1, 0, 2, 3}}, {"raw", true, {2, 3}},    {"FFT", true, {2, 3}},
      {"RMN", true, {2, 3}},         {"RMNdir", true, {2, 3}}, {"q", true, {-1, 0, 2, 3}},
      {"deg", false, {-1, 0, 2, 3}},
  };
  for (const Case& c : cases) {
    const spectre s = Curve("s", c.typeX, {-1, 0, 2, 3}, {1, 2, 3, 4});
    // Scale 2 doubles each value, so the last point's value 4 is drawn at 8. The log axis drops x
    // of -1 and 0 for raw, FFT, RMN and RMNdir, but keeps them for q. Without the log axis every
    // point stays.
    const TCurvePlot p = BuildCurvePlot(s, 2.0, c.logX);
    EXPECT_EQ(Xs(p.Points), c.x) << c.typeX << " log " << c.logX;
    EXPECT_EQ(p.Points.back().y, 8.0) << c.typeX;
    EXPECT_EQ(p.Name, "s");
    EXPECT_FALSE(p.HasImaginary);
  }
}

// A reflec curve skips point 0 and shows points 1 through FillI, stopping at the last point. FillI
// 0 shows nothing, and FillI 2 shows x 1 and 2.
TEST(CurvePlotTest, ReflecShowsOnlyTheFilledPoints) {
  spectre s = Curve("r", "reflec", {0, 1, 2, 3}, {5, 6, 7, 8});
  s.FillI = 0;
  EXPECT_TRUE(BuildCurvePlot(s, 1, false).Points.empty());
  s.FillI = 2;
  EXPECT_EQ(Xs(BuildCurvePlot(s, 1, false).Points), (std::vector<double>{1, 2}));
  s.FillI = 9;  // past the end: only the points there are
  EXPECT_EQ(Xs(BuildCurvePlot(s, 1, false).Points), (std::vector<double>{1, 2, 3}));
}

// A single named value "Complex" makes the curve complex for FFT and reflec. Its real part is
// renamed with _re, and its monitors become a second series named with _im.
TEST(CurvePlotTest, ComplexSpectraShowTheirImaginaryPartForTheSupportedTypes) {
  spectre s = Curve("f", "FFT", {-1, 1}, {2, 3});
  SetSpectrumExpCond(s, "Complex", 1);
  TCurvePlot p = BuildCurvePlot(s, 4, true);
  EXPECT_EQ(p.Name, "f_re");
  ASSERT_TRUE(p.HasImaginary);
  EXPECT_EQ(p.ImaginaryName, "f_im");
  EXPECT_EQ(Xs(p.Points), (std::vector<double>{1}));
  // The imaginary part (the monitors) is not filtered by the log axis.
  EXPECT_EQ(Xs(p.Imaginary), (std::vector<double>{-1, 1}));
  EXPECT_EQ(Ys(p.Imaginary), (std::vector<double>{400, 404}));

  s.TypeX = "deg";
  p = BuildCurvePlot(s, 1, false);
  EXPECT_EQ(p.Name, "f");
  EXPECT_FALSE(p.HasImaginary);

  s.TypeX = "reflec";
  s.FillI = 1;
  p = BuildCurvePlot(s, 1, false);
  EXPECT_EQ(p.Name, "f");
  ASSERT_TRUE(p.HasImaginary);
  // With FillI 1 only point 1 is shown, so its monitor 101, at scale 1, is the only imaginary
  // value.
  EXPECT_EQ(Ys(p.Imaginary), (std::vector<double>{101}));

  // A second named value: not a complex spectrum.
  SetSpectrumExpCond(s, "T", 3);
  EXPECT_FALSE(BuildCurvePlot(s, 1, false).HasImaginary);
}

TEST(CursorIntegralTest, SumsBetweenTheCursors) {
  const std::vector<TCurvePoint> pts{{1, 1}, {2, 10}, {3, 100}, {5, 1000}, {6, 10000}};
  // Only points with red < x <= blue count. For 2 and 5 that is 100 + 1000. With red at or past
  // blue the sum is 0.
  EXPECT_EQ(CursorIntegral(pts, 2.0, 5.0), 1100);  // 2 < x <= 5
  EXPECT_EQ(CursorIntegral(pts, 5.0, 2.0), 0);
  EXPECT_EQ(CursorIntegral(pts, 2.0, 2.0), 0);
  // Only a single capital letter A to D names a curve, as 1 to 4. Any other text gives 0.
  EXPECT_EQ(CurveOfLetter("A"), 1);
  EXPECT_EQ(CurveOfLetter("D"), 4);
  EXPECT_EQ(CurveOfLetter("a"), 0);
  EXPECT_EQ(CurveOfLetter("E"), 0);
  EXPECT_EQ(CurveOfLetter("AB"), 0);
}

// Positions keep five significant digits and switch to exponent form for large values. Values keep
// four significant digits with eight decimals.
TEST(CursorTextTest, PositionAndValueFormats) {
  EXPECT_EQ(CursorPositionText(2.0), "2.0000000");
  EXPECT_EQ(CursorPositionText(1.23456789), "1.2346000");
  EXPECT_EQ(CursorPositionText(123456.0), "1.2346E5");
  EXPECT_EQ(CursorValueText(3.14159), "3.14200000");
}

TEST(ChooserHintTest, CommentThenNamedValues) {
  spectre s = Curve("h", "raw", {0}, {0});
  s.Comment = "run 12";
  SetSpectrumExpCond(s, "T", 300.5);
  SetSpectrumExpCond(s, "H", 0.1);
  EXPECT_EQ(SpectrumHintText(s), "run 12\nT : 300.5\nH : 0.1");
}

// ZoomIn keeps level 0, the view before the first zoom with its cursors. Each later level is the
// Red..Blue range of one zoom. Past 15 levels the oldest level above 0 is dropped: 16 zooms leave
// zooms 2 to 16, whose ranges start at 11 to 25.
TEST(ZoomStackTest, SixteenZoomsKeepLevelZeroAndTheLastFifteen) {
  TZoomStack z;
  const TZoomStack::Entry start{0, 100, 10, 90};
  // The view before the first zoom; each zoom narrows it by one.
  TZoomStack::Entry now = start;
  for (int n = 1; n <= 16; ++n) {
    EXPECT_TRUE(z.ZoomIn(now));
    // The next view is the range between the cursors, and the cursors move one step inward.
    now = {now.Red, now.Blue, now.Red + 1, now.Blue - 1};
  }
  EXPECT_EQ(z.Level(), 15);
  EXPECT_EQ(z.At(0).XMin, 0);
  EXPECT_EQ(z.At(0).XMax, 100);
  EXPECT_EQ(z.At(0).Red, 10);
  // The first zoom (10..90) was dropped: level 1 holds the second (11..89).
  EXPECT_EQ(z.At(1).XMin, 11);
  EXPECT_EQ(z.At(15).XMin, 25);
  TZoomStack::Entry view;
  for (int n = 1; n <= 15; ++n) EXPECT_TRUE(z.ZoomOut(view));
  EXPECT_EQ(view.XMin, 0);
  EXPECT_EQ(view.XMax, 100);
  EXPECT_EQ(view.Blue, 90);
  EXPECT_FALSE(z.ZoomOut(view));
}

// With red past blue the zoom is refused, but the view is still kept as level 0.
TEST(ZoomStackTest, CursorsInTheWrongOrderOnlyKeepLevelZero) {
  TZoomStack z;
  EXPECT_FALSE(z.ZoomIn({0, 10, 8, 2}));
  EXPECT_EQ(z.Level(), 0);
  EXPECT_EQ(z.At(0).XMax, 10);
  EXPECT_EQ(z.At(0).Red, 8);
}

class CurveCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named after the process id, so runs in separate processes don't share
    // files.
    dir_ = fs::temp_directory_path() / ("veltrane_curvecmd_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // The global store is cleared on both sides of each test, so no test sees another's spectra.
    Spectres1D.Clear();
  }
  void TearDown() override {
    Spectres1D.Clear();
    fs::remove_all(dir_);
  }
  void Store(const std::string& name, double v) {
    // Each stored spectrum has three points, valued v, v+1 and v+2.
    const int slot = AllocateSpectrum(Spectres1D, name, 3, 1, 1);
    for (int i = 0; i < 3; ++i) Spectres1D.Slot(slot)->Points(i, 0, 0).Value = v + i;
  }
  fs::path dir_;
};

TEST_F(CurveCommandsTest, ExpressionLineGivesTheNameItStored) {
  // The result goes into a lower slot than the last occupied one.
  Store("A1", 1);
  Store("gap", 0);
  Store("B1", 10);
  FreeSpectrumSlot(Spectres1D, 2);
  EXPECT_EQ(EvaluateCurveExpression(Spectres1D, "sum=A1+B1"), "sum");
  EXPECT_EQ(FindSpectrumByName(Spectres1D, "sum"), 2);
  // Point 2 is A1's 1+2 plus B1's 10+2, which gives 15.
  EXPECT_EQ(GetSpectrum(Spectres1D, "sum")->Points(2, 0, 0).Value, 3 + 12);
  EXPECT_EQ(EvaluateCurveExpression(Spectres1D, "no equals sign"), "");
}

TEST_F(CurveCommandsTest, AutoSaveWritesTheTargetInTheFolder) {
  Store("A1", 1);
  // The expression is evaluated first, because the save only writes a target that is already
  // stored.
  EvaluateCurveExpression(Spectres1D, "a/b=A1*2");
  const std::string file = AutoSaveCurve(Spectres1D, "a/b=A1*2", dir_.string());
  // The slash of the target name becomes an underscore in the file name, and .txt is added.
  EXPECT_EQ(file, (dir_ / "a_b.txt").string());
  std::ifstream in(file);
  std::string comment, count;
  std::getline(in, comment);
  std::getline(in, count);
  EXPECT_EQ(count, "3\r");
  // A line without a target, or one whose target isn't stored, writes nothing. So only a_b.txt is
  // left in the folder.
  EXPECT_EQ(AutoSaveCurve(Spectres1D, "A1*2", dir_.string()), "");
  EXPECT_EQ(AutoSaveCurve(Spectres1D, "nothere=A1", dir_.string()), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(CurveCommandsTest, DeleteAllKeepsTheCutsOfTheImageWindows) {
  // Names are compared exactly here: "c1h" is not a cut.
  for (const char* n : {"c1h", "x", "C1V", "C2H", "C2V", "PH", "PV", "y"}) Store(n, 0);
  const std::vector<std::string> freed = DeleteAllButDefaultCurves(Spectres1D);
  // Freed names come back in store order. The five exact names that are kept leave Count at 5.
  EXPECT_EQ(freed, (std::vector<std::string>{"c1h", "x", "y"}));
  EXPECT_EQ(Spectres1D.Count(), 5);
  EXPECT_EQ(DefaultCurveName(1), "C1H");
  EXPECT_EQ(DefaultCurveName(4), "C2V");
}

}  // namespace
