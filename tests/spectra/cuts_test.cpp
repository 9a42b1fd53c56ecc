// Interpolation, cuts, projections, sums, circular sums and cuts, the
// small-angle sum, flips and masks, with the documented examples and edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "spectra/Spectrum.h"
#include "spectra/SpectrumCuts.h"

namespace {

// A free-standing nx × ny spectrum with X = x0 + dx·i, Y = y0 + dy·j and Value f(i, j).
template <typename F>
spectre Grid(int nx, int ny, double x0, double dx, double y0, double dy, F f) {
  spectre s;
  s.Name = std::string(1, 'S');
  // Allocate with a depth of 1, so Points(i, j) addresses the single layer; ResetSpectrumPoints
  // then gives every point the starting values the tests count on, such as a Monitor of 1 (the
  // projection test's 3 is 1 + 1 + 1).
  s.Allocate(nx, ny, 1);
  ResetSpectrumPoints(s);
  // X depends on i only and Y on j only, so expected coordinates follow from the index: Grid(3, 4,
  // 100, 10, 0, 1, …) gives X = 100, 110, 120 and Y = 0 .. 3.
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      TSpectrumPoint& p = s.Points(i, j);
      p.X = x0 + dx * i;
      p.Y = y0 + dy * j;
      p.Value = f(i, j);
    }
  return s;
}

// A one-row curve whose X and Value come pairwise from the two vectors; v is read at every index
// of x, so it must be at least as long, and empty vectors give a spectrum of no points.
spectre Curve(const std::vector<double>& x, const std::vector<double>& v) {
  spectre s;
  s.Name = std::string(1, 'C');
  s.Allocate(static_cast<int>(x.size()), 1, 1);
  ResetSpectrumPoints(s);
  for (std::size_t i = 0; i < x.size(); ++i) {
    s.Points(static_cast<int>(i), 0).X = x[i];
    s.Points(static_cast<int>(i), 0).Value = v[i];
  }
  return s;
}

// Spectres2D is cleared before and after each test because the small-angle tests allocate masks
// there and look them up by name, so a mask left by one test would change another's result.
class CutsTest : public ::testing::Test {
 protected:
  void SetUp() override { Spectres2D.Clear(); }
  void TearDown() override { Spectres2D.Clear(); }
};

// ---- Interpolation ----

TEST_F(CutsTest, Interpolate1DAscending) {
  // Outside the X range the end values are held, and between points the value is linear: 3 lies
  // halfway from X 2 to X 4, so 20 + (40 − 20) / 2 = 30.
  const spectre s = Curve({0, 1, 2, 4}, {0, 10, 20, 40});
  const struct {
    double x, v;
  } table[] = {{-1, 0}, {0, 0}, {0.5, 5}, {1, 10}, {3, 30}, {4, 40}, {5, 40}};
  for (const auto& row : table) EXPECT_DOUBLE_EQ(InterpolateSpectrum1D(s, row.x), row.v) << row.x;
}

TEST_F(CutsTest, Interpolate1DDescending) {
  // The same curve listed in decreasing X must give the same answers; 1.5 lies halfway between X 2
  // and X 1, so 15.
  const spectre s = Curve({4, 2, 1, 0}, {40, 20, 10, 0});
  const struct { double x, v; } table[] = {{5, 40}, {4, 40}, {3, 30}, {1.5, 15}, {0, 0}, {-1, 0}};
  for (const auto& row : table) EXPECT_DOUBLE_EQ(InterpolateSpectrum1D(s, row.x), row.v) << row.x;
}

TEST_F(CutsTest, Interpolate1DEqualEndsAndEmpty) {
  const spectre s = Curve({1, 3, 1}, {5, 6, 7});
  EXPECT_DOUBLE_EQ(InterpolateSpectrum1D(s, 0), 7);  // x ≤ X(n − 1)
  EXPECT_DOUBLE_EQ(InterpolateSpectrum1D(s, 2), 5);  // x ≥ X(0)
  // One point answers its own Value, and a curve of no points answers 0 rather than failing.
  EXPECT_DOUBLE_EQ(InterpolateSpectrum1D(Curve({2}, {9}), 2), 9);
  EXPECT_DOUBLE_EQ(InterpolateSpectrum1D(Curve({}, {}), 2), 0);
}

TEST_F(CutsTest, Interpolate2DInsideAtEdgesAndOutside) {
  // X = 2i, Y = 10 + j, Value = i + 10 j: bilinear interpolation is exact.
  const spectre s = Grid(3, 4, 0, 2, 10, 1, [](int i, int j) { return i + 10.0 * j; });
  // The plane inverts the grid's construction, i = x / 2 and j = y − 10, so any point inside must
  // match it to rounding.
  auto plane = [](double x, double y) { return x / 2 + 10 * (y - 10); };
  const struct {
    double x, y;
  } inside[] = {{0, 10}, {4, 13}, {1, 10.5}, {3.5, 12.25}, {4, 10}, {0, 13}, {2, 11}};
  for (const auto& p : inside)
    EXPECT_NEAR(InterpolateSpectrum2D(s, p.x, p.y), plane(p.x, p.y), 1e-12) << p.x << "," << p.y;
  EXPECT_DOUBLE_EQ(InterpolateSpectrum2D(s, 4, 13), 32);  // last grid point
  // Unlike the 1D case nothing is clamped: a tenth past any edge already gives 0.
  EXPECT_EQ(InterpolateSpectrum2D(s, -0.1, 11), 0);
  EXPECT_EQ(InterpolateSpectrum2D(s, 4.1, 11), 0);
  EXPECT_EQ(InterpolateSpectrum2D(s, 1, 9.9), 0);
  EXPECT_EQ(InterpolateSpectrum2D(s, 1, 13.1), 0);
}

TEST_F(CutsTest, Interpolate2DOnAOneWideGrid) {
  const spectre s = Grid(1, 3, 5, 1, 0, 1, [](int, int j) { return j; });
  EXPECT_EQ(InterpolateSpectrum2D(s, 4, 1), 0);                  // outside: nothing read
  EXPECT_THROW(InterpolateSpectrum2D(s, 5, 1), ESpectrumError);  // would read column 1
  // A default-constructed spectre has no points and still answers 0.
  spectre empty;
  EXPECT_EQ(InterpolateSpectrum2D(empty, 0, 0), 0);
}

// ---- Cuts, projections, sums ----

TEST_F(CutsTest, RowAndColumnCutsRoundHalvesToEven) {
  spectre s = Grid(3, 4, 100, 10, 0, 1, [](int i, int j) { return 10.0 * i + j; });
  s.TypeX = "deg";
  s.TypeY = "lambda";
  // Only this point's Monitor differs, so finding 7 at X 110 shows the row cut copies monitors
  // from the chosen row.
  s.Points(1, 2).Monitor = 7;
  auto row = ExtractRowAtY(s, "C1H", 1.5);  // j = round(1.5) = 2
  ASSERT_EQ(row->Nx, 3);
  EXPECT_EQ(row->Name, "C1H");
  EXPECT_EQ(row->TypeX, "deg");
  EXPECT_DOUBLE_EQ(row->Points(1, 0).X, 110);
  EXPECT_DOUBLE_EQ(row->Points(1, 0).Value, 12);
  EXPECT_DOUBLE_EQ(row->Points(1, 0).Monitor, 7);
  // The cut is a curve, so its Y is the reset value, not the source row's Y.
  EXPECT_DOUBLE_EQ(row->Points(1, 0).Y, 0);
  EXPECT_DOUBLE_EQ(ExtractRowAtY(s, "r", 0.5)->Points(2, 0).Value, 20);  // j = 0
  EXPECT_DOUBLE_EQ(ExtractRowAtY(s, "r", 2.5)->Points(2, 0).Value, 22);  // j = 2

  // (115 − 100) / 10 = 1.5 is a half, rounded to the even column 2; Value at j = 3 is 10·2 + 3 =
  // 23.
  auto column = ExtractColumnAtX(s, "C1V", 115);  // i = round(1.5) = 2
  ASSERT_EQ(column->Nx, 4);
  EXPECT_EQ(column->TypeX, "deg");
  EXPECT_DOUBLE_EQ(column->Points(3, 0).X, 3);  // the source's Y
  EXPECT_DOUBLE_EQ(column->Points(3, 0).Value, 23);
  // (105 − 100) / 10 = 0.5 rounds down to the even column 0, whose Value at j = 0 is 0.
  EXPECT_DOUBLE_EQ(ExtractColumnAtX(s, "c", 105)->Points(0, 0).Value, 0);  // i = round(0.5) = 0
}

TEST_F(CutsTest, CutsOutsideTheGridAreRefused) {
  const spectre s = Grid(3, 4, 0, 1, 0, 1, [](int, int) { return 1.0; });
  // Rows are Y 0 .. 3: 3.6 rounds to row 4 and −0.6 to row −1, both off the grid, while 3.4 below
  // rounds to the last row 3 and is accepted; a column at 2.6 rounds to 3 with only columns 0 ..
  // 2.
  EXPECT_THROW(ExtractRowAtY(s, "r", 3.6), ESpectrumError);
  EXPECT_THROW(ExtractRowAtY(s, "r", -0.6), ESpectrumError);
  EXPECT_THROW(ExtractColumnAtX(s, "c", 2.6), ESpectrumError);
  EXPECT_THROW(ExtractRowAtY(s, "r", std::nan("")), ESpectrumError);
  const spectre oneRow = Grid(3, 1, 0, 1, 0, 1, [](int, int) { return 1.0; });
  // A row cut of a one-row spectrum is refused even at that row's own Y.
  EXPECT_THROW(ExtractRowAtY(oneRow, "r", 0), ESpectrumError);
  EXPECT_NO_THROW(ExtractRowAtY(s, "r", 3.4));
}

TEST_F(CutsTest, ProjectionsSumValuesAndMonitorsFromTheResetValues) {
  // Values 1 + i + 10 j make each point distinct: row 0 holds 1, 2, 3 and row 1 holds 11, 12, 13,
  // with Y 10 and 15.
  spectre s = Grid(3, 2, 0, 1, 10, 5, [](int i, int j) { return 1.0 + i + 10 * j; });
  s.TypeX = "raw";
  // Columns whose X lies in [0.5, 2] are X 1 and 2; the result has one point per row, its X being
  // that row's Y.
  auto pv = ProjectOntoY(s, "PV", 0.5, 2);  // columns i = 1, 2
  ASSERT_EQ(pv->Nx, 2);
  EXPECT_EQ(pv->TypeX, "raw");
  EXPECT_DOUBLE_EQ(pv->Points(0, 0).X, 10);
  EXPECT_DOUBLE_EQ(pv->Points(1, 0).X, 15);
  EXPECT_DOUBLE_EQ(pv->Points(0, 0).Value, 2 + 3);
  EXPECT_DOUBLE_EQ(pv->Points(1, 0).Value, 12 + 13);
  EXPECT_DOUBLE_EQ(pv->Points(1, 0).Monitor, 3);  // 1 + two points' monitors
  // Both bounds at 15 still take row j = 1, so the result has one point per column; column 2 gives
  // 1 + 2 + 10 = 13 with Monitor 1 + 1 = 2.
  auto ph = ProjectOntoX(s, "PH", 15, 15);        // row j = 1, bounds included
  ASSERT_EQ(ph->Nx, 3);
  EXPECT_DOUBLE_EQ(ph->Points(2, 0).X, 2);
  EXPECT_DOUBLE_EQ(ph->Points(2, 0).Value, 13);
  EXPECT_DOUBLE_EQ(ph->Points(2, 0).Monitor, 2);
  // No column lies in [5, 6], so each point keeps its reset Value 0 and Monitor 1.
  auto none = ProjectOntoY(s, "PV", 5, 6);
  for (int j = 0; j < 2; ++j) {
    EXPECT_DOUBLE_EQ(none->Points(j, 0).Value, 0);
    EXPECT_DOUBLE_EQ(none->Points(j, 0).Monitor, 1);
  }
}

TEST_F(CutsTest, SumsIncludeTheirBounds) {
  const spectre c = Curve({0, 1, 2, 3}, {1, 10, 100, 1000});
  // X 1 and 2 are both included: 10 + 100; bounds given high then low include nothing.
  EXPECT_DOUBLE_EQ(SumInXRange(c, 1, 2), 110);
  EXPECT_DOUBLE_EQ(SumInXRange(c, 2, 1), 0);
  // Values 10^(3i + j) put each point on its own power of ten, so the sum shows exactly which
  // points were taken: i 1 .. 2 and j 0 .. 1.
  const spectre s = Grid(3, 3, 0, 1, 0, 1, [](int i, int j) { return std::pow(10.0, 3 * i + j); });
  EXPECT_DOUBLE_EQ(SumInWindow(s, 1, 0, 2, 1), 1e3 + 1e4 + 1e6 + 1e7);
  EXPECT_DOUBLE_EQ(SumInWindow(s, 2, 2, 1, 1), 0);  // no swapping of bounds
}

// ---- Circular sum and cut ----

TEST_F(CutsTest, CircularSumAveragesRingsAndDropsTheLastBin) {
  // 5 × 5 grid, X = i, Y = j, every Value 1: around (2, 2) with step 1 the distances
  // 0, 1, √2, 2, √5, √8 fall into bins 0, 1, 1, 2, 2, 3; rmax = √8 keeps bins 0 .. 2.
  spectre s = Grid(5, 5, 0, 1, 0, 1, [](int, int) { return 1.0; });
  s.TypeX = "raw";
  // Centre (2, 2) and step 1; X of a reached bin is bin × step, and Value and Monitor are averaged
  // over the bin's points with the monitor sum starting at 1.
  auto r = CircularSum(s, "SC", 2, 2, 1);
  ASSERT_EQ(r->Nx, 3);
  EXPECT_EQ(r->TypeX, "raw");
  EXPECT_DOUBLE_EQ(r->Points(0, 0).Value, 1);
  EXPECT_DOUBLE_EQ(r->Points(0, 0).Monitor, 2);  // (1 + 1) / 1
  EXPECT_DOUBLE_EQ(r->Points(1, 0).X, 1);
  EXPECT_DOUBLE_EQ(r->Points(1, 0).Value, 1);        // 8 / 8
  EXPECT_DOUBLE_EQ(r->Points(1, 0).Monitor, 1.125);  // (1 + 8) / 8
  // Bin 2 holds the four points at distance 2 and the eight at √5: (1 + 12) / 12.
  EXPECT_DOUBLE_EQ(r->Points(2, 0).Monitor, 13.0 / 12);
}

TEST_F(CutsTest, CircularSumBinsWithoutPointsAndMaskedPoints) {
  // Step 0.5: bins 0, 2, 3, 4, 4, 6 for the distances above; rmax/step = 5.66 keeps 0 .. 5.
  spectre s = Grid(5, 5, 0, 1, 0, 1, [](int i, int j) { return 10.0 * i + j; });
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      const int d2 = (i - 2) * (i - 2) + (j - 2) * (j - 2);
      if (d2 == 2) s.Points(i, j).Monitor = 0;  // the √2 ring (bin 3) is masked
    }
  // Here X of a bin reached by points is bin × 0.5, which the checks at bins 2 and 3 show.
  auto r = CircularSum(s, "SC", 2, 2, 0.5);
  ASSERT_EQ(r->Nx, 6);
  EXPECT_DOUBLE_EQ(r->Points(1, 0).X, 1);  // no point: X stays the index
  EXPECT_DOUBLE_EQ(r->Points(5, 0).X, 5);
  EXPECT_DOUBLE_EQ(r->Points(3, 0).X, 1.5);  // reached by masked points only
  EXPECT_DOUBLE_EQ(r->Points(3, 0).Value, 0);
  EXPECT_DOUBLE_EQ(r->Points(3, 0).Monitor, 1);
  EXPECT_DOUBLE_EQ(r->Points(2, 0).X, 1);
  // Bin 2 is distance 1: the points (1, 2), (3, 2), (2, 1) and (2, 3), of Values 12, 32, 21 and
  // 23.
  EXPECT_DOUBLE_EQ(r->Points(2, 0).Value, (12 + 32 + 21 + 23) / 4.0);
  EXPECT_DOUBLE_EQ(r->Points(0, 0).Value, 22);
}

TEST_F(CutsTest, CircularSumAroundACentreOutsideTheBoxIsEmpty) {
  const spectre s = Grid(4, 4, 0, 1, 0, 1, [](int, int) { return 1.0; });
  // X and Y run 0 .. 3, so a centre at X 5 gives no bins, yet the result is still named.
  auto r = CircularSum(s, "SC", 5, 1, 1);
  EXPECT_EQ(r->Nx, 0);
  EXPECT_EQ(r->Points.size(), 0u);
  EXPECT_EQ(r->Name, "SC");
  // A step of zero or below is refused rather than dividing by it.
  EXPECT_THROW(CircularSum(s, "SC", 1, 1, 0), ESpectrumError);
  EXPECT_THROW(CircularSum(s, "SC", 1, 1, -1), ESpectrumError);
}

TEST_F(CutsTest, CircularCutReadsTheCircle) {
  // X and Y run −5 .. 5 and Value = x + 2y, a plane, so interpolation on the circle is exact up to
  // rounding.
  spectre s = Grid(11, 11, -5, 1, -5, 1, [](int i, int j) { return (i - 5) + 2.0 * (j - 5); });
  s.TypeX = "deg";
  // Centre (1, 0.5), radius 3: one point per whole degree, X the angle in degrees and Value read
  // at (1 + 3 cos θ, 0.5 + 3 sin θ).
  auto r = CircularCut(s, "CC", 1, 0.5, 3);
  ASSERT_EQ(r->Nx, 360);
  EXPECT_EQ(r->TypeX, "deg");
  for (int a : {0, 45, 90, 200, 359}) {
    const double t = a * std::numbers::pi / 180;
    EXPECT_DOUBLE_EQ(r->Points(a, 0).X, a);
    EXPECT_NEAR(r->Points(a, 0).Value, (1 + 3 * std::cos(t)) + 2 * (0.5 + 3 * std::sin(t)), 1e-9);
    EXPECT_DOUBLE_EQ(r->Points(a, 0).Monitor, 1);
  }
  // At angle 0 the circle reaches X 7, past the grid's last X 5, where interpolation gives 0.
  auto outside = CircularCut(s, "CC", 4, 0, 3);  // the right half leaves the grid
  EXPECT_EQ(outside->Points(0, 0).Value, 0);
}

// ---- Small-angle sum ----

double ReferenceQ(double i, double j, double c, double X0, double Y0, double p, double L,
                  double lambda) {
  // The formula, term by term.
  double cos2 = (p * p * (i - c) * (X0 - c) + L * L) /
                (std::sqrt(std::pow(p * (X0 - c), 2) + L * L) *
                 std::sqrt(std::pow(p * (i - c), 2) + std::pow(p * (j - Y0), 2) + L * L));
  // Rounding can push the ratio a little above 1, where acos would give NaN.
  if (cos2 > 1) cos2 = 1;
  return 4 * std::numbers::pi * std::sin(std::acos(cos2) / 2) / lambda;
}

TEST_F(CutsTest, SansSumWithAZeroMaskGivesTwoResetPoints) {
  const spectre image = Grid(16, 12, 0, 1, 0, 1, [](int, int) { return 5.0; });
  // The mask is stored as "M" and asked for as "m" below; the expectations hold only if that
  // lookup finds it, all pixels being masked by Value 0.
  spectre& mask = *Spectres2D.Slot(AllocateSpectrum(Spectres2D, "M", 16, 12, 1));
  for (auto& p : mask.Points.raw()) p.Value = 0;
  auto r = SansSum(image, "I", "m", 8, 6, 10, 6, 0.5, 1000);
  ASSERT_EQ(r->Nx, 2);
  for (int b = 0; b < 2; ++b) {
    EXPECT_DOUBLE_EQ(r->Points(b, 0).X, b);
    EXPECT_DOUBLE_EQ(r->Points(b, 0).Value, 0);
    EXPECT_DOUBLE_EQ(r->Points(b, 0).Monitor, 1);
  }
  double slot = 0;
  // The "Masque" condition is 1 here, and −1 in the next test, where no spectrum is named
  // "nomask".
  ASSERT_TRUE(GetSpectrumExpCond(*r, "Masque", slot));
  EXPECT_EQ(slot, 1);
}

TEST_F(CutsTest, SansSumWithTheBeamOutsideGivesOnePoint) {
  spectre image = Grid(16, 12, 0, 1, 0, 1, [](int, int) { return 5.0; });
  image.Name = "img";
  // Arguments are X0 16, Y0 6, N 10, lambda 6, delta 0.5 and distance 1000; X0 16 is one past the
  // last column, i 15.
  auto r = SansSum(image, "I", "nomask", 16, 6, 10, 6, 0.5, 1000);
  ASSERT_EQ(r->Nx, 1);
  EXPECT_DOUBLE_EQ(r->Points(0, 0).X, 0);
  EXPECT_DOUBLE_EQ(r->Points(0, 0).Value, 0);
  EXPECT_DOUBLE_EQ(r->Points(0, 0).Monitor, 1);
  EXPECT_EQ(r->TypeX, "q");
  EXPECT_EQ(r->Comment, "Somme PA de : img, masque : nomask");
  const char* names[6] = {"X0", "Y0", "dist Ech/detect", "Masque", "lambda", "delta"};
  const double values[6] = {16, 6, 1000, -1, 6, 0.5};
  ASSERT_EQ(r->NbExpCond, 6);
  for (int n = 0; n < 6; ++n) {
    EXPECT_EQ(r->ExpCond[n].Name, names[n]);
    EXPECT_DOUBLE_EQ(r->ExpCond[n].Value, values[n]);
  }
  // A beam below the first row, with no mask named, also gives one reset point.
  EXPECT_EQ(SansSum(image, "I", "", 3, -0.5, 10, 6, 0.5, 1000)->Nx, 1);
}

TEST_F(CutsTest, SansSumBinsPixelsByScatteringVector) {
  const int nx = 20, ny = 14;
  const double X0 = 7, Y0 = 5, N = 12, lambda = 6, p = 0.5, L = 100;
  spectre image = Grid(nx, ny, 0, 1, 0, 1, [](int i, int j) { return 1.0 + i + 100.0 * j; });
  // c is the detector's horizontal middle used by the formula, 10 here, apart from the beam column
  // X0 7.
  const double c = nx / 2.0;
  double qmax = 0;
  // The largest q is taken from the four corners only, and scaled to N = 12 so that bins run from
  // 0 to about 12.
  for (int i : {0, nx - 1})
    for (int j : {0, ny - 1}) qmax = std::max(qmax, ReferenceQ(i, j, c, X0, Y0, p, L, lambda));
  const double scale = N / qmax;
  std::vector<double> sum(64, 0.0), monitor(64, 1.0);
  std::vector<int> count(64, 0);
  int highest = 1;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      // Default rounding sends halves to even, matching the cut tests; the arrays of 64 leave room
      // for any bin near N.
      const int b =
          static_cast<int>(std::nearbyint(ReferenceQ(i, j, c, X0, Y0, p, L, lambda) * scale));
      highest = std::max(highest, b);
      ++count[b];
      sum[b] += image.Points(i, j).Value;
      // Each pixel's Monitor is 1, so a bin's expected Monitor is (1 + count) / count.
      monitor[b] += 1;
    }
  auto r = SansSum(image, "I", "none", X0, Y0, N, lambda, p, L);
  ASSERT_EQ(r->Nx, highest + 1);
  EXPECT_GE(highest, 10);
  for (int b = 0; b <= highest; ++b) {
    if (count[b] == 0) {
      EXPECT_DOUBLE_EQ(r->Points(b, 0).X, b);
      continue;
    }
    // A reached bin's X is its q, the bin index divided by the scale.
    EXPECT_DOUBLE_EQ(r->Points(b, 0).X, b / scale);
    EXPECT_NEAR(r->Points(b, 0).Value, sum[b] / count[b], 1e-9);
    EXPECT_NEAR(r->Points(b, 0).Monitor, monitor[b] / count[b], 1e-12);
  }
  // The beam pixel has q = 0.
  EXPECT_DOUBLE_EQ(ReferenceQ(X0, Y0, c, X0, Y0, p, L, lambda), 0);
}

TEST_F(CutsTest, SansSumRefusesAMaskSmallerThanTheImage) {
  const spectre image = Grid(8, 8, 0, 1, 0, 1, [](int, int) { return 1.0; });
  // A mask one row short is refused; one column and row larger is read only over the image's 8 ×
  // 8.
  AllocateSpectrum(Spectres2D, "small", 8, 7, 1);
  EXPECT_THROW(SansSum(image, "I", "small", 4, 4, 10, 6, 0.5, 100), ESpectrumError);
  // A larger mask is read over the image's extent only.
  AllocateSpectrum(Spectres2D, "large", 9, 9, 1);
  EXPECT_NO_THROW(SansSum(image, "I", "large", 4, 4, 10, 6, 0.5, 100));
}

// ---- Flips ----

TEST_F(CutsTest, FlipsReverseValuesAndMonitorsOnly) {
  spectre s = Grid(2, 3, 0, 1, 0, 1, [](int i, int j) { return 10.0 * i + j; });
  s.Points(0, 0).Monitor = 5;
  // The up-down flip swaps j = 0 and j = 2 in each column: (0, 0) gets 2, the Monitor 5 moves to
  // (0, 2), and the middle row j = 1 stays.
  FlipSpectrumUD(s);
  EXPECT_DOUBLE_EQ(s.Points(0, 0).Value, 2);
  EXPECT_DOUBLE_EQ(s.Points(0, 2).Value, 0);
  EXPECT_DOUBLE_EQ(s.Points(0, 2).Monitor, 5);
  EXPECT_DOUBLE_EQ(s.Points(0, 2).Y, 2);
  EXPECT_DOUBLE_EQ(s.Points(1, 1).Value, 11);
  // After the up-down flip, (1, 0) holds 12, which the left-right flip brings to (0, 0); the
  // Monitor 5 moves from (0, 2) to (1, 2).
  FlipSpectrumLR(s);
  EXPECT_DOUBLE_EQ(s.Points(0, 0).Value, 12);
  EXPECT_DOUBLE_EQ(s.Points(1, 2).Monitor, 5);
  EXPECT_DOUBLE_EQ(s.Points(1, 2).X, 1);
}

// ---- Masks ----

TEST_F(CutsTest, RectangleMasksAndTheirBorders) {
  spectre s = Grid(5, 5, 0, 1, 0, 1, [](int, int) { return 3.0; });
  s.TypeX = "deg";
  s.TypeY = "raw";
  // Corners (3, 1) and (1, 3), given high before low: the hole masks only points strictly inside,
  // here (2, 2), while the rectangle keeps its closed border.
  auto hole = MakeRectangleHoleMask(s, "H", 3, 1, 1, 3);  // corners in any order
  auto rect = MakeRectangleMask(s, "R", 3, 1, 1, 3);
  EXPECT_EQ(hole->Name, "H");
  EXPECT_EQ(hole->TypeX, "deg");
  EXPECT_EQ(rect->TypeY, "raw");
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      const bool strictly = i > 1 && i < 3 && j > 1 && j < 3;
      const bool closed = i >= 1 && i <= 3 && j >= 1 && j <= 3;
      EXPECT_DOUBLE_EQ(hole->Points(i, j).Value, strictly ? 0 : 1);
      EXPECT_DOUBLE_EQ(hole->Points(i, j).Monitor, strictly ? 0 : 1);
      EXPECT_DOUBLE_EQ(rect->Points(i, j).Value, closed ? 1 : 0);
      EXPECT_DOUBLE_EQ(rect->Points(i, j).Monitor, closed ? 1 : 0);
      EXPECT_DOUBLE_EQ(rect->Points(i, j).X, i);
      // The masks copy X from the source and leave Z at 0.
      EXPECT_DOUBLE_EQ(rect->Points(i, j).Z, 0);
    }
}

TEST_F(CutsTest, DiscMasks) {
  const spectre s = Grid(7, 7, 100, 10, 50, 5, [](int, int) { return 1.0; });
  // The radius is the distance from the centre (3, 3) to the point (3, 3), so zero: only the
  // centre is kept.
  auto single = MakeDiscMask(s, "D", 3, 3, 3, 3);
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j)
      EXPECT_DOUBLE_EQ(single->Points(i, j).Value, (i == 3 && j == 3) ? 1 : 0);
  auto disc = MakeDiscMask(s, "D", 3, 3, 5, 3);  // radius 2, in indices
  auto hole = MakeDiscHoleMask(s, "H", 3, 3, 5, 3);
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) {
      // Distance exactly 2 is inside: the disc's border is included.
      const bool within = (i - 3) * (i - 3) + (j - 3) * (j - 3) <= 4;
      EXPECT_DOUBLE_EQ(disc->Points(i, j).Value, within ? 1 : 0);
      EXPECT_DOUBLE_EQ(hole->Points(i, j).Monitor, within ? 0 : 1);
      EXPECT_DOUBLE_EQ(disc->Points(i, j).Y, 50 + 5 * j);
    }
  // A centre off the grid is well defined.
  auto off = MakeDiscMask(s, "D", -2, 3, 0, 3);
  EXPECT_DOUBLE_EQ(off->Points(0, 3).Value, 1);
  EXPECT_DOUBLE_EQ(off->Points(1, 3).Value, 0);
}

TEST_F(CutsTest, AngleInSectorAcrossZero) {
  // Converts a sector angle t in degrees to a radian angle, (90 − t)°, the form AngleInSector
  // takes.
  auto phi = [](double t) { return (90 - t) * std::numbers::pi / 180; };
  // The sector runs from its first angle to its second, here 350 through 0 to 10, so 355 and 5 are
  // in and 180 is out.
  EXPECT_TRUE(AngleInSector(350, phi(355), 10));
  EXPECT_TRUE(AngleInSector(350, phi(5), 10));
  EXPECT_FALSE(AngleInSector(350, phi(180), 10));
  EXPECT_TRUE(AngleInSector(-10, phi(5), 10));  // start brought to 350
  // From 80 to 100: 101 is out.
  EXPECT_TRUE(AngleInSector(80, phi(90), 100));
  EXPECT_FALSE(AngleInSector(80, phi(101), 100));
  EXPECT_TRUE(AngleInSector(80, phi(80), 100));  // bounds included
}

TEST_F(CutsTest, SectorMaskDirections) {
  const spectre s = Grid(9, 9, 0, 1, 0, 1, [](int, int) { return 1.0; });
  // Direction 90 (towards increasing i), opening 90.
  auto m = MakeSectorMask(s, "S", 4, 4, 90, 90);
  // Direction 90 with opening 90 covers 45 .. 135; points outside the sector get Value 0 and
  // Monitor 0, as (4, 0) shows.
  EXPECT_DOUBLE_EQ(m->Points(4, 4).Value, 0);  // the centre keeps Value 0, Monitor 1
  EXPECT_DOUBLE_EQ(m->Points(4, 4).Monitor, 1);
  EXPECT_DOUBLE_EQ(m->Points(8, 4).Value, 1);
  EXPECT_DOUBLE_EQ(m->Points(8, 4).Monitor, 1);
  // (7, 2) is 3 columns right and 2 rows up of the centre: atan(3 / 2) ≈ 56°.
  EXPECT_DOUBLE_EQ(m->Points(7, 2).Value, 1);  // 56° from decreasing j: inside 45..135
  // (6, 5) is 2 right and 1 down: 90 + atan(1 / 2) ≈ 117°.
  EXPECT_DOUBLE_EQ(m->Points(6, 5).Value, 1);  // 117°
  EXPECT_DOUBLE_EQ(m->Points(0, 4).Value, 0);
  EXPECT_DOUBLE_EQ(m->Points(4, 0).Value, 0);
  EXPECT_DOUBLE_EQ(m->Points(4, 0).Monitor, 0);
  // Direction 0 (towards decreasing j), opening 40, crossing 0.
  auto up = MakeSectorMask(s, "U", 4, 4, 0, 40);
  EXPECT_DOUBLE_EQ(up->Points(4, 0).Value, 1);
  EXPECT_DOUBLE_EQ(up->Points(4, 8).Value, 0);
  // Opening 40 about 0 covers 340 .. 20; (5, 0) is 1 right and 4 up, atan(1 / 4) ≈ 14°.
  EXPECT_DOUBLE_EQ(up->Points(5, 0).Value, 1);  // 14°
  EXPECT_DOUBLE_EQ(up->Points(3, 0).Value, 1);  // 346°
  // 180: towards increasing j; 270: towards decreasing i.
  EXPECT_DOUBLE_EQ(MakeSectorMask(s, "D", 4, 4, 180, 10)->Points(4, 8).Value, 1);
  EXPECT_DOUBLE_EQ(MakeSectorMask(s, "L", 4, 4, 270, 10)->Points(0, 4).Value, 1);
  // A centre off the grid: no pixel is the centre.
  auto off = MakeSectorMask(s, "O", 4.5, 4.5, 90, 90);
  // (8, 4) lies 3.5 right and 0.5 up of (4.5, 4.5), at about 82°, inside 45 .. 135.
  EXPECT_DOUBLE_EQ(off->Points(8, 4).Value, 1);
}

TEST_F(CutsTest, EmptySpectraReadNothing) {
  spectre empty;
  // An empty spectrum gives an empty result or 0; SansSum still gives one reset point as with the
  // beam outside, a row cut is refused as there is no row, and a flip returns without error.
  EXPECT_EQ(CircularSum(empty, "SC", 0, 0, 1)->Nx, 0);
  EXPECT_EQ(SumInWindow(empty, 0, 0, 1, 1), 0);
  EXPECT_EQ(MakeRectangleMask(empty, "R", 0, 0, 1, 1)->Points.size(), 0u);
  EXPECT_EQ(SansSum(empty, "I", "none", 0, 0, 10, 6, 0.5, 100)->Nx, 1);
  EXPECT_THROW(ExtractRowAtY(empty, "r", 0), ESpectrumError);
  FlipSpectrumUD(empty);
}

}  // namespace
