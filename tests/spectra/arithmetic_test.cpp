// Spectrum arithmetic, scalar operations, FFTs, convolutions, the
// centring of FFT quadrants and the modulus, with the documented examples and edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "spectra/Spectrum.h"
#include "spectra/SpectrumArithmetic.h"

namespace {

// Empties the three shared stores Spectres1D, Spectres2D and Spectres3D before and after each
// test. The tests check absolute slot numbers and counts, such as slot 3 or Count() == 2, and
// these only hold when every test starts from empty stores.
class ArithmeticTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Spectres1D.Clear();
    Spectres2D.Clear();
    Spectres3D.Clear();
  }
  // Teardown reuses SetUp. A failing test therefore leaves no spectra behind to shift the slots or
  // counts seen by the next test.
  void TearDown() override { SetUp(); }

  // A stored spectrum whose point m (in grid order) has Value values[m] and
  // Monitor monitors[m] (1 when not given).
  spectre& Make(spectlist& store, const std::string& name, int nx, int ny, int nz,
                const std::vector<double>& values, const std::vector<double>& monitors = {}) {
    // Values and monitors are written through raw(), which is flat grid order with j fastest. For
    // a 2 × 2 grid, values[1] lands on Points(0, 1), values[2] on Points(1, 0), and so on. That is
    // the i·Ny + j layout that the reference sums below index into. Points past the end of either
    // vector keep what AllocateSpectrum gave them.
    spectre& s = *store.Slot(AllocateSpectrum(store, name, nx, ny, nz));
    for (std::size_t m = 0; m < values.size(); ++m) s.Points.raw()[m].Value = values[m];
    for (std::size_t m = 0; m < monitors.size(); ++m) s.Points.raw()[m].Monitor = monitors[m];
    return s;
  }
  static spectre& Get(spectlist& store, const std::string& name) {
    spectre* s = GetSpectrum(store, name);
    // EXPECT_NE is used rather than ASSERT_NE because gtest's fatal assertions only compile in
    // functions returning void. A missing name is reported, and the pointer is then dereferenced
    // as it is.
    EXPECT_NE(s, nullptr) << name;
    return *s;
  }
};

// ---- Two-spectrum arithmetic ----

TEST_F(ArithmeticTest, AddIntoSourceWithStoredScratchSpectrum) {
  spectre& a = Make(Spectres2D, "A", 2, 2, 1, {1, 2, 3, 4}, {1, 2, 3, 4});
  a.MonitorCount = 10;
  a.TypeX = "deg";
  a.TypeY = "raw";
  a.Comment = "old comment";
  SetSpectrumExpCond(a, "lambda", 5);
  a.Points(1, 1).X = 7.5;
  spectre& b = Make(Spectres2D, "B", 2, 2, 1, {10, 20, 30, 40}, {0.5, 0.5, 0.5, 0.5});
  b.MonitorCount = 5;
  // A spectrum already sits under the scratch name before the addition. Afterwards it is gone, so
  // the operation frees whatever holds that name.
  Make(Spectres2D, "kdbjg", 1, 1, 1, {99});

  // The result is named like the first source, so A is overwritten in its own slot.
  ASSERT_TRUE(AddSpectra(Spectres2D, "A", "B", "A"));
  EXPECT_EQ(FindSpectrumByName(Spectres2D, "kdbjg"), -1);
  spectre& c = Get(Spectres2D, "A");
  // For addition the monitor counts add, 10 + 5 = 15. Subtraction instead takes A's count alone.
  EXPECT_DOUBLE_EQ(c.MonitorCount, 15);
  EXPECT_EQ(c.TypeX, "deg");
  EXPECT_EQ(c.TypeY, "raw");
  // Writing into a source drops its comment and experimental conditions but keeps its axis types.
  // An existing result that is not a source keeps its comment (see
  // SubtractIntoNewAndExistingResult).
  EXPECT_EQ(c.Comment, "");
  EXPECT_EQ(c.NbExpCond, 0);
  // Values and point monitors are both added point by point, for example 1 + 10 = 11 and 1 + 0.5 =
  // 1.5.
  const double sums[4] = {11, 22, 33, 44}, monitors[4] = {1.5, 2.5, 3.5, 4.5};
  for (int m = 0; m < 4; ++m) {
    EXPECT_DOUBLE_EQ(c.Points.raw()[m].Value, sums[m]);
    EXPECT_DOUBLE_EQ(c.Points.raw()[m].Monitor, monitors[m]);
  }
  EXPECT_DOUBLE_EQ(c.Points(1, 1).X, 7.5);
  // An untouched point keeps the coordinate it was allocated with. These tests show that
  // coordinate to be its index, so X = i = 1 here.
  EXPECT_DOUBLE_EQ(c.Points(1, 0).X, 1.0);
  // Only A and B remain. Neither the pre-existing scratch spectrum nor the one used during the sum
  // is left in the store.
  EXPECT_EQ(Spectres2D.Count(), 2);
}

TEST_F(ArithmeticTest, AddReadsASourceNamedLikeTheScratchBeforeFreeingIt) {
  Make(Spectres1D, "kdbjg", 3, 1, 1, {1, 2, 3});
  Make(Spectres1D, "B", 3, 1, 1, {10, 20, 30});
  // One source carries the scratch name, so its points must be read before the scratch slot is
  // freed. The sums 1 + 10 and 3 + 30 prove this, as does the monitor 1 + 1 = 2 from the default
  // monitors.
  ASSERT_TRUE(AddSpectra(Spectres1D, "kdbjg", "B", "C"));
  EXPECT_EQ(FindSpectrumByName(Spectres1D, "kdbjg"), -1);
  spectre& c = Get(Spectres1D, "C");
  EXPECT_DOUBLE_EQ(c.Points(0, 0).Value, 11);
  EXPECT_DOUBLE_EQ(c.Points(2, 0).Value, 33);
  EXPECT_DOUBLE_EQ(c.Points(2, 0).Monitor, 2);
}

TEST_F(ArithmeticTest, AddIntoAResultNamedLikeTheScratchKeepsIt) {
  Make(Spectres1D, "A", 2, 1, 1, {1, 2});
  // The result name differs from the scratch only in case. Lookup by lower case finds it, it keeps
  // its own spelling, and it survives because it is the result. The value is 2 + 2 = 4.
  ASSERT_TRUE(AddSpectra(Spectres1D, "A", "A", "KDBJG"));
  spectre& c = Get(Spectres1D, "kdbjg");
  EXPECT_EQ(c.Name, "KDBJG");
  EXPECT_DOUBLE_EQ(c.Points(1, 0).Value, 4);
}

TEST_F(ArithmeticTest, AddPlacesTheResultPastTheScratchSlot) {
  Make(Spectres1D, "A", 2, 1, 1, {1, 2});
  // Slots are numbered from 1. A takes slot 1, the scratch takes slot 2 and C takes slot 3.
  ASSERT_TRUE(AddSpectra(Spectres1D, "A", "A", "C"));
  // The scratch spectrum took slot 2 while C was allocated, then was freed.
  EXPECT_EQ(FindSpectrumByName(Spectres1D, "C"), 3);
  // The freed scratch slot is left empty rather than being filled by moving C down.
  EXPECT_EQ(Spectres1D.Slot(2), nullptr);
}

TEST_F(ArithmeticTest, AddIn3DStore) {
  Make(Spectres3D, "A", 2, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  Make(Spectres3D, "B", 2, 2, 2, {1, 1, 1, 1, 1, 1, 1, 1});
  // A 3D store indexes points with (i, j, k). Point (1, 1, 1) is the last of the eight, so 8 + 1 =
  // 9, and its Z equals its index k.
  ASSERT_TRUE(AddSpectra(Spectres3D, "A", "B", "C"));
  EXPECT_DOUBLE_EQ(Get(Spectres3D, "C").Points(1, 1, 1).Value, 9);
  EXPECT_DOUBLE_EQ(Get(Spectres3D, "C").Points(1, 1, 1).Z, 1);
}

TEST_F(ArithmeticTest, MissingOrMismatchedOperandsChangeNothing) {
  Make(Spectres2D, "A", 2, 2, 1, {1, 2, 3, 4});
  Make(Spectres2D, "B", 2, 1, 1, {1, 2});
  Make(Spectres2D, "C", 1, 1, 1, {5});
  // All four operations share the signature (store, A, B, result), so they can be looped over as a
  // braced list of function pointers.
  for (auto op : {AddSpectra, SubtractSpectra, MultiplySpectra, DivideSpectra}) {
    // Shapes 2 × 2 and 2 × 1 differ. Every call returns false before anything is allocated or
    // replaced, so C keeps its 1 × 1 grid and its value 5, and no scratch spectrum is left (count
    // 3).
    EXPECT_FALSE(op(Spectres2D, "A", "B", "C"));
    EXPECT_FALSE(op(Spectres2D, "A", "missing", "C"));
    EXPECT_FALSE(op(Spectres2D, "missing", "A", "C"));
  }
  EXPECT_EQ(Spectres2D.Count(), 3);
  EXPECT_EQ(Get(Spectres2D, "C").Nx, 1);
  EXPECT_DOUBLE_EQ(Get(Spectres2D, "C").Points(0, 0).Value, 5);
}

TEST_F(ArithmeticTest, AddWithAFullStoreAndANewResultStoresNothing) {
  // Fills every slot with s1 to sN in order, so sN ends up in slot N.
  for (int n = 1; n <= spectlist::kSlots; ++n) {
    std::string name(1, 's');
    name += std::to_string(n);
    AllocateSpectrum(Spectres1D, name, 1, 1, 1);
  }
  // A new result name finds no free slot. The call returns false and the store is unchanged.
  EXPECT_FALSE(AddSpectra(Spectres1D, "s1", "s2", "new"));
  EXPECT_EQ(Spectres1D.Count(), spectlist::kSlots);
  EXPECT_TRUE(AddSpectra(Spectres1D, "s1", "s2", "s3"));  // replaces s3 in its slot
  EXPECT_EQ(FindSpectrumByName(Spectres1D, "s3"), 3);
}

TEST_F(ArithmeticTest, SubtractIntoNewAndExistingResult) {
  spectre& a = Make(Spectres1D, "A", 3, 1, 1, {5, 6, 7}, {2, 2, 2});
  a.MonitorCount = 8;
  a.TypeX = "q";
  Make(Spectres1D, "B", 3, 1, 1, {1, 2, 3});
  // Each difference is 4: 5 − 1, 6 − 2 and 7 − 3. A new result's monitor is A's minus B's default,
  // 2 − 1 = 1. Its monitor count and axis type come from A.
  ASSERT_TRUE(SubtractSpectra(Spectres1D, "A", "B", "New"));
  spectre& n = Get(Spectres1D, "New");
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(n.Points(i, 0).Value, 4);
    EXPECT_DOUBLE_EQ(n.Points(i, 0).Monitor, 1.0);
  }
  EXPECT_DOUBLE_EQ(n.MonitorCount, 8);
  EXPECT_EQ(n.TypeX, "q");

  spectre& old = Make(Spectres1D, "Old", 3, 1, 1, {0, 0, 0}, {7, 8, 9});
  old.Comment = "kept";
  SetSpectrumExpCond(old, "Complex", 1);
  old.FillI = 2;
  const int slot = FindSpectrumByName(Spectres1D, "Old");
  // Writing into an existing result keeps its slot, comment, experimental conditions and FillI,
  // and replaces its values. It takes A's monitor count, 8, but keeps its own point monitors 7, 8
  // and 9.
  ASSERT_TRUE(SubtractSpectra(Spectres1D, "A", "B", "Old"));
  EXPECT_EQ(FindSpectrumByName(Spectres1D, "Old"), slot);
  spectre& o = Get(Spectres1D, "Old");
  EXPECT_EQ(o.Comment, "kept");
  EXPECT_EQ(o.NbExpCond, 1);
  EXPECT_EQ(o.FillI, 2);
  EXPECT_DOUBLE_EQ(o.MonitorCount, 8);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(o.Points(i, 0).Value, 4);
    EXPECT_DOUBLE_EQ(o.Points(i, 0).Monitor, 7 + i);
  }
}

TEST_F(ArithmeticTest, ReusedResultOfAnotherSizeIsResizedKeepingItsPoints) {
  Make(Spectres2D, "A", 3, 2, 1, {1, 2, 3, 4, 5, 6});
  Make(Spectres2D, "B", 3, 2, 1, {0, 0, 0, 0, 0, 0});
  Make(Spectres2D, "C", 2, 1, 1, {0, 0}, {4, 5});
  // C is resized from 2 × 1 to 3 × 2. Old points stay at their (i, j) positions, not their flat
  // positions: old point (1, 0) was flat index 1 and is flat index 2 in the new grid, yet it still
  // has monitor 5. Positions the old grid lacked start as all-zero records, and then X, Y and Z
  // are taken from A.
  ASSERT_TRUE(DivideSpectra(Spectres2D, "A", "B", "C"));
  spectre& c = Get(Spectres2D, "C");
  EXPECT_EQ(c.Nx, 3);
  EXPECT_EQ(c.Ny, 2);
  EXPECT_EQ(c.Points.size(), 6u);
  EXPECT_DOUBLE_EQ(c.Points(0, 0).Monitor, 4);  // kept
  EXPECT_DOUBLE_EQ(c.Points(1, 0).Monitor, 5);  // kept
  EXPECT_DOUBLE_EQ(c.Points(2, 1).Monitor, 0);  // new point: all-zero record
  EXPECT_DOUBLE_EQ(c.Points(2, 1).X, 2);        // X, Y, Z from A
  EXPECT_DOUBLE_EQ(c.Points(2, 1).Y, 1);
  EXPECT_DOUBLE_EQ(c.Points(2, 1).Value, 0);  // division by 0 gives 0
}

TEST_F(ArithmeticTest, MultiplyAndDividePointByPoint) {
  spectre& a = Make(Spectres1D, "A", 3, 1, 1, {2, 3, -4}, {2, 3, 4});
  a.MonitorCount = 3;
  spectre& b = Make(Spectres1D, "B", 3, 1, 1, {5, 0, 2}, {10, 10, 10});
  b.MonitorCount = 100;
  // Values and point monitors multiply: 2 × 5 = 10, −4 × 2 = −8 and 4 × 10 = 40. The monitor count
  // is A's 3, not the product 300.
  ASSERT_TRUE(MultiplySpectra(Spectres1D, "A", "B", "M"));
  spectre& m = Get(Spectres1D, "M");
  EXPECT_DOUBLE_EQ(m.Points(0, 0).Value, 10);
  EXPECT_DOUBLE_EQ(m.Points(2, 0).Value, -8);
  EXPECT_DOUBLE_EQ(m.Points(2, 0).Monitor, 40);
  EXPECT_DOUBLE_EQ(m.MonitorCount, 3);
  // The result is the second source. The quotients are 2 / 5 = 0.4, then 3 / 0, which gives 0
  // rather than infinity, then −4 / 2 = −2.
  ASSERT_TRUE(DivideSpectra(Spectres1D, "A", "B", "B"));  // result is a source
  spectre& d = Get(Spectres1D, "B");
  EXPECT_DOUBLE_EQ(d.Points(0, 0).Value, 0.4);
  EXPECT_DOUBLE_EQ(d.Points(1, 0).Value, 0);
  EXPECT_DOUBLE_EQ(d.Points(2, 0).Value, -2);
  EXPECT_DOUBLE_EQ(d.Points(2, 0).Monitor, 10);  // left as it was
  EXPECT_DOUBLE_EQ(d.MonitorCount, 3);
}

// ---- Scalar operations ----

TEST_F(ArithmeticTest, ScalarMultiplyAndDivideScaleMonitors) {
  spectre& a = Make(Spectres1D, "A", 2, 1, 1, {1, -2}, {4, 8});
  a.MonitorCount = 250;
  a.TypeX = "deg";
  // Values, point monitors and the monitor count are all scaled by 4, for example 250 × 4 = 1000.
  ASSERT_TRUE(MultiplySpectrumByScalar(Spectres1D, "A", "B", 4));
  spectre& b = Get(Spectres1D, "B");
  EXPECT_DOUBLE_EQ(b.Points(1, 0).Value, -8);
  EXPECT_DOUBLE_EQ(b.Points(1, 0).Monitor, 32);
  EXPECT_DOUBLE_EQ(b.MonitorCount, 1000);
  EXPECT_EQ(b.TypeX, "deg");
  // B is rewritten from A, not from its previous content: −2 / 2 = −1, 8 / 2 = 4 and 250 / 2 =
  // 125. The reference b taken before this call sees the new values, so the existing B is updated
  // where it stands.
  ASSERT_TRUE(DivideSpectrumByScalar(Spectres1D, "A", "B", 2));
  EXPECT_DOUBLE_EQ(b.Points(1, 0).Value, -1);
  EXPECT_DOUBLE_EQ(b.Points(1, 0).Monitor, 4);
  EXPECT_DOUBLE_EQ(b.MonitorCount, 125);
}

TEST_F(ArithmeticTest, DivisionByZeroScalarIsRefused) {
  Make(Spectres1D, "A", 2, 1, 1, {1, 2});
  Make(Spectres1D, "B", 1, 1, 1, {42});
  // A zero divisor is refused before B is touched, so B keeps its 1 × 1 grid and the value 42.
  EXPECT_FALSE(DivideSpectrumByScalar(Spectres1D, "A", "B", 0));
  EXPECT_EQ(Get(Spectres1D, "B").Nx, 1);
  EXPECT_DOUBLE_EQ(Get(Spectres1D, "B").Points(0, 0).Value, 42);
  EXPECT_FALSE(MultiplySpectrumByScalar(Spectres1D, "missing", "B", 2));
}

TEST_F(ArithmeticTest, ScalarAddAndSubtractMonitorCounts) {
  spectre& a = Make(Spectres1D, "A", 2, 1, 1, {1, 2}, {3, 3});
  a.MonitorCount = 9;
  spectre& b = Make(Spectres1D, "B", 2, 1, 1, {0, 0});
  b.MonitorCount = 77;
  // A scalar is subtracted from values only: 2 − 0.5 = 1.5, and the monitor stays 3. The existing
  // B's monitor count, 77, is not overwritten here, while the scalar addition that follows sets it
  // to A's count, 9.
  ASSERT_TRUE(SubtractScalarFromSpectrum(Spectres1D, "A", "B", 0.5));
  EXPECT_DOUBLE_EQ(b.Points(1, 0).Value, 1.5);
  EXPECT_DOUBLE_EQ(b.Points(1, 0).Monitor, 3);
  EXPECT_DOUBLE_EQ(b.MonitorCount, 77);  // left as it was
  ASSERT_TRUE(AddScalarToSpectrum(Spectres1D, "A", "B", 0.5));
  EXPECT_DOUBLE_EQ(b.Points(1, 0).Value, 2.5);
  EXPECT_DOUBLE_EQ(b.MonitorCount, 9);
  // In place: 1 + 1 = 2. Result and source are the same spectrum.
  ASSERT_TRUE(AddScalarToSpectrum(Spectres1D, "A", "A", 1));  // in place
  EXPECT_DOUBLE_EQ(a.Points(0, 0).Value, 2);
}

TEST_F(ArithmeticTest, SquareRootAndPositivePart) {
  Make(Spectres2D, "A", 2, 2, 1, {-3, 0, 5, 16}, {2, 2, 2, 2});
  // Negative values clamp to 0 and zero stays 0. Point (0, 1) is flat index 1, whose source value
  // is 0. Point monitors pass through unchanged.
  ASSERT_TRUE(PositivePartSpectrum(Spectres2D, "A", "P"));
  spectre& p = Get(Spectres2D, "P");
  EXPECT_DOUBLE_EQ(p.Points(0, 0).Value, 0);
  EXPECT_DOUBLE_EQ(p.Points(0, 1).Value, 0);
  EXPECT_DOUBLE_EQ(p.Points(1, 0).Value, 5);
  EXPECT_DOUBLE_EQ(p.Points(1, 0).Monitor, 2);
  // The square root does not clamp first, so sqrt(−3) is NaN. Point (1, 1) is flat index 3, and
  // sqrt(16) = 4.
  ASSERT_TRUE(SqrtSpectrum(Spectres2D, "A", "S"));
  spectre& s = Get(Spectres2D, "S");
  EXPECT_TRUE(std::isnan(s.Points(0, 0).Value));
  EXPECT_DOUBLE_EQ(s.Points(1, 1).Value, 4);
  EXPECT_DOUBLE_EQ(s.MonitorCount, 0);  // new B: never set
  EXPECT_FALSE(SqrtSpectrum(Spectres2D, "missing", "S"));
}

// ---- Fourier transforms ----

TEST_F(ArithmeticTest, FFT1DOfEightOnes) {
  spectre& a =
      Make(Spectres1D, "A", 10, 1, 1, {0, 1, 1, 1, 1, 1, 1, 1, 1, 0}, std::vector<double>(10, 0.0));
  a.TypeX = "lambda";
  ASSERT_TRUE(FFTSpectrum1D(Spectres2D, "A", 1, 8, "A_FFT"));  // store argument ignored
  spectre& f = Get(Spectres1D, "A_FFT");
  ASSERT_EQ(f.Nx, 8);
  EXPECT_EQ(f.TypeX, "lambda");
  double complexFlag = 0;
  // The result is marked with the experimental condition Complex = 1. Its X holds the frequency
  // index u, and it keeps the source's TypeX.
  ASSERT_TRUE(GetSpectrumExpCond(f, "Complex", complexFlag));
  EXPECT_EQ(complexFlag, 1.0);
  for (int u = 0; u < 8; ++u) {
    EXPECT_DOUBLE_EQ(f.Points(u, 0).X, u);
    EXPECT_NEAR(f.Points(u, 0).Value, u == 0 ? 8.0 : 0.0, 1e-12);
    EXPECT_NEAR(f.Points(u, 0).Monitor, 0.0, 1e-12);
  }
}

TEST_F(ArithmeticTest, FFT1DOfSixSamplesFailsAndStoresNothing) {
  Make(Spectres1D, "A", 8, 1, 1, std::vector<double>(8, 1.0), std::vector<double>(8, 0.0));
  try {
    // A length that is not a power of two throws ESpectrumError with this exact message, and no
    // result is stored.
    FFTSpectrum1D(Spectres1D, "A", 0, 6, "A_FFT");
    FAIL() << "no error";
  } catch (const ESpectrumError& e) {
    EXPECT_STREQ(e.what(), "Length is not power of two!");
  }
  EXPECT_EQ(FindSpectrumByName(Spectres1D, "A_FFT"), -1);
  // Length 0 fails the power-of-two check. A block from 4 of length 8 runs past Nx = 8, and a
  // start of −1 is before the first point. All three throw and none stores a result.
  EXPECT_THROW(FFTSpectrum1D(Spectres1D, "A", 0, 0, "A_FFT"), ESpectrumError);
  EXPECT_THROW(FFTSpectrum1D(Spectres1D, "A", 4, 8, "A_FFT"), ESpectrumError);   // beyond Nx
  EXPECT_THROW(FFTSpectrum1D(Spectres1D, "A", -1, 4, "A_FFT"), ESpectrumError);  // before 0
  EXPECT_EQ(FindSpectrumByName(Spectres1D, "A_FFT"), -1);
  // A missing source is reported by returning false, not by throwing.
  EXPECT_FALSE(FFTSpectrum1D(Spectres1D, "missing", 0, 4, "A_FFT"));
}

TEST_F(ArithmeticTest, FFT1DMatchesTheDefinitionAndMayReplaceItsSource) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> uniform(-1, 1);
  std::vector<double> re(16), im(16);
  for (int m = 0; m < 16; ++m) {
    re[m] = uniform(random);
    im[m] = uniform(random);
  }
  Make(Spectres1D, "A", 16, 1, 1, re, im);
  // The result name matches the source apart from case, so the transform replaces A and the store
  // still holds one spectrum.
  ASSERT_TRUE(FFTSpectrum1D(Spectres1D, "A", 0, 16, "a"));
  spectre& f = Get(Spectres1D, "A");
  EXPECT_EQ(Spectres1D.Count(), 1);
  for (int u = 0; u < 16; ++u) {
    std::complex<double> sum = 0;
    // Reference forward DFT, X[u] = Σ x[m]·e^(−2πi·um/16), with no normalisation. The fixed seed 7
    // makes the random input reproducible.
    for (int m = 0; m < 16; ++m)
      sum +=
          std::complex<double>(re[m], im[m]) * std::polar(1.0, -2 * std::numbers::pi * u * m / 16);
    EXPECT_NEAR(f.Points(u, 0).Value, sum.real(), 1e-12);
    EXPECT_NEAR(f.Points(u, 0).Monitor, sum.imag(), 1e-12);
  }
}

TEST_F(ArithmeticTest, FFT2DOfAConstantBlockPeaksAtTheCentre) {
  spectre& a =
      Make(Spectres2D, "A", 6, 5, 1, std::vector<double>(30, 1.0), std::vector<double>(30, 0.0));
  a.TypeX = "deg";
  a.TypeY = "lambda";
  // The block runs from 1 to 4 in both directions and lies inside the 6 × 5 grid. The DFT of 16
  // ones is 16 at frequency (0, 0), which quadrant centring moves to (2, 2). The result lands in
  // Spectres2D even though Spectres1D is passed.
  ASSERT_TRUE(FFTSpectrum2D(Spectres1D, "A", 1, 4, 1, 4, "A_FFT"));
  spectre& f = Get(Spectres2D, "A_FFT");
  // A second spectrum, named as the result plus "mod", is stored beside it. It carries neither
  // axis types nor the Complex flag, and its monitors are 1.
  spectre& mod = Get(Spectres2D, "A_FFTmod");
  ASSERT_EQ(f.Nx, 4);
  ASSERT_EQ(f.Ny, 4);
  EXPECT_EQ(f.TypeX, "deg");
  EXPECT_EQ(f.TypeY, "lambda");
  EXPECT_EQ(mod.TypeX, "");
  double flag = 0;
  EXPECT_TRUE(GetSpectrumExpCond(f, "Complex", flag));
  EXPECT_FALSE(GetSpectrumExpCond(mod, "Complex", flag));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const bool centre = i == 2 && j == 2;
      EXPECT_NEAR(f.Points(i, j).Value, centre ? 16.0 : 0.0, 1e-12);
      EXPECT_NEAR(f.Points(i, j).Monitor, 0.0, 1e-12);
      EXPECT_NEAR(mod.Points(i, j).Value, 0.0, 1e-12);
      EXPECT_DOUBLE_EQ(f.Points(i, j).X, i);
      EXPECT_DOUBLE_EQ(f.Points(i, j).Y, j);
      EXPECT_DOUBLE_EQ(mod.Points(i, j).Monitor, 1.0);
    }
}

TEST_F(ArithmeticTest, FFT2DMatchesTheDefinitionWithCentredQuadrants) {
  // The 4 × 8 block from (1, 1) exactly fills the 5 × 9 grid, since 1 + 4 = 5 and 1 + 8 = 9. Both
  // lengths are powers of two.
  const int nx = 5, ny = 9, ni = 4, nj = 8, i0 = 1, j0 = 1;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> uniform(-1, 1);
  std::vector<double> re(nx * ny), im(nx * ny);
  for (auto& v : re) v = uniform(random);
  for (auto& v : im) v = uniform(random);
  Make(Spectres2D, "A", nx, ny, 1, re, im);
  ASSERT_TRUE(FFTSpectrum2D(Spectres2D, "A", i0, ni, j0, nj, "F"));
  spectre& f = Get(Spectres2D, "F");
  spectre& mod = Get(Spectres2D, "Fmod");
  for (int p = 0; p < ni; ++p)
    for (int q = 0; q < nj; ++q) {
      std::complex<double> sum = 0;
      for (int u = 0; u < ni; ++u)
        for (int v = 0; v < nj; ++v) {
          // Source samples are read at the block offset (i0 + u, j0 + v) in row-major order.
          const int m = (i0 + u) * ny + (j0 + v);
          sum += std::complex<double>(re[m], im[m]) *
                 std::polar(1.0, -2 * std::numbers::pi * (double(p * u) / ni + double(q * v) / nj));
        }
      // Frequency (p, q) is stored half a block away. With ni = 4, p = 0 goes to pc = 2 and p = 3
      // goes to pc = 1, and likewise modulo 8 for q.
      const int pc = (p + ni / 2) % ni, qc = (q + nj / 2) % nj;
      // The complex result holds the transform everywhere, including the DC term at the centre.
      EXPECT_NEAR(f.Points(pc, qc).Value, sum.real(), 1e-12);
      EXPECT_NEAR(f.Points(pc, qc).Monitor, sum.imag(), 1e-12);
      if (pc != ni / 2 || qc != nj / 2) {
        EXPECT_NEAR(mod.Points(pc, qc).Value, std::abs(sum), 1e-12);
      }
    }
  // The modulus equals |sum| everywhere except the centre (2, 4), which is exactly 0.
  EXPECT_EQ(mod.Points(ni / 2, nj / 2).Value, 0.0);
}

TEST_F(ArithmeticTest, FFT2DRefusesBadSizesAndBlocks) {
  Make(Spectres2D, "A", 4, 4, 1, std::vector<double>(16, 1.0));
  try {
    // A length of 3 along j is not a power of two, so the call throws with the same message as the
    // 1D case.
    FFTSpectrum2D(Spectres2D, "A", 0, 4, 0, 3, "F");
    FAIL() << "no error";
  } catch (const ESpectrumError& e) {
    EXPECT_STREQ(e.what(), "Length is not power of two!");
  }
  // A block from 1 of length 4 exceeds Nx = 4, and a block from 2 exceeds Ny = 4. Both throw, and
  // the count of 1 shows nothing was stored.
  EXPECT_THROW(FFTSpectrum2D(Spectres2D, "A", 1, 4, 0, 4, "F"), ESpectrumError);
  EXPECT_THROW(FFTSpectrum2D(Spectres2D, "A", 0, 4, 2, 4, "F"), ESpectrumError);
  EXPECT_EQ(Spectres2D.Count(), 1);
  EXPECT_FALSE(FFTSpectrum2D(Spectres2D, "missing", 0, 4, 0, 4, "F"));
}

// ---- Convolutions ----

TEST_F(ArithmeticTest, Convolve1DWithAOneSampleKernelReproducesTheValues) {
  spectre& a = Make(Spectres1D, "A", 5, 1, 1, {0, 0, 1, 0, 0});
  for (int i = 0; i < 5; ++i) a.Points(i, 0).X = 0.1 * i;
  a.TypeX = "deg";
  Make(Spectres1D, "K", 1, 1, 1, {1});
  // A one-sample kernel [1] reproduces A. The result is named as the source plus "C" and lands in
  // Spectres1D whatever store is passed. It copies A's X but not its TypeX, and its monitors are
  // 1.
  ASSERT_TRUE(ConvolveSpectra1D(Spectres2D, "A", "K"));
  spectre& c = Get(Spectres1D, "AC");
  ASSERT_EQ(c.Nx, 5);
  EXPECT_EQ(c.TypeX, "");
  for (int i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(c.Points(i, 0).Value, i == 2 ? 1.0 : 0.0);
    EXPECT_DOUBLE_EQ(c.Points(i, 0).X, 0.1 * i);
    EXPECT_DOUBLE_EQ(c.Points(i, 0).Monitor, 1.0);
  }
}

TEST_F(ArithmeticTest, Convolve1DWithThreeOnesSpreadsThePeak) {
  Make(Spectres1D, "A", 5, 1, 1, {0, 0, 1, 0, 0});
  Make(Spectres1D, "K", 3, 1, 1, {1, 1, 1});
  // The kernel centre is index b/2 = 1, so the peak at 2 spreads to indices 1, 2 and 3.
  ASSERT_TRUE(ConvolveSpectra1D(Spectres1D, "A", "K"));
  const double expected[5] = {0, 1, 1, 1, 0};
  for (int i = 0; i < 5; ++i)
    EXPECT_DOUBLE_EQ(Get(Spectres1D, "AC").Points(i, 0).Value, expected[i]);
}

TEST_F(ArithmeticTest, Convolve1DWithAnEvenKernelAndAKernelNamedLikeTheResult) {
  Make(Spectres1D, "A", 4, 1, 1, {1, 2, 3, 4});
  Make(Spectres1D, "AC", 2, 1, 1, {1, 10});  // the kernel is replaced by the result
  ASSERT_TRUE(ConvolveSpectra1D(Spectres1D, "A", "AC"));
  // w = [1, 12, 23, 34, 40]; the result is w(1 .. 4).
  const double expected[4] = {12, 23, 34, 40};
  spectre& c = Get(Spectres1D, "AC");
  ASSERT_EQ(c.Nx, 4);
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(c.Points(i, 0).Value, expected[i]);
}

TEST_F(ArithmeticTest, Convolve1DDirectAndFourierAgree) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> uniform(-1, 1);
  for (int b : {1, 2, 7, 64, 301, 997}) {  // 997: a kernel longer than the padded length
    std::vector<double> u(257), h(b);
    for (auto& v : u) v = uniform(random);
    for (auto& v : h) v = uniform(random);
    // The 1D form returns the output as a container of length a, while the 2D form writes into a
    // buffer supplied by the caller.
    const auto direct = ConvolveSame1D(u.data(), 257, h.data(), b, ConvolutionMethod::Direct);
    const auto fourier = ConvolveSame1D(u.data(), 257, h.data(), b, ConvolutionMethod::Fourier);
    for (int k = 0; k < 257; ++k) {
      double w = 0;
      for (int l = 0; l < 257; ++l) {
        // Same-size definition: out[k] = Σ u[l]·h[b/2 + k − l], over the l whose kernel index
        // falls inside 0 to b − 1.
        const int m = b / 2 + k - l;
        if (m >= 0 && m < b) w += u[l] * h[m];
      }
      EXPECT_NEAR(direct[k], w, 1e-12) << b;
      // The Fourier route is held to 1e−11 here, ten times looser than the direct route.
      EXPECT_NEAR(fourier[k], w, 1e-11) << b;
    }
  }
}

TEST_F(ArithmeticTest, Convolve2DCentresTheKernelOnItsMiddleElement) {
  const int nx = 4, ny = 5;
  std::vector<double> values(nx * ny);
  for (int m = 0; m < nx * ny; ++m) values[m] = m + 1;
  spectre& a = Make(Spectres2D, "A", nx, ny, 1, values);
  a.Points(3, 4).X = 30;
  a.Points(3, 4).Y = 40;
  a.TypeX = "deg";
  // A 3 × 3 kernel with its centre at (1, 1): the identity.
  std::vector<double> identity(9, 0.0);
  // The kernel centre is element (kx/2, ky/2) = (1, 1). A lone one there leaves every value in
  // place.
  identity[1 * 3 + 1] = 1;
  Make(Spectres2D, "K", 3, 3, 1, identity);
  // The result lands in Spectres2D despite the Spectres1D argument. It copies A's X and Y,
  // including the ones changed at (3, 4), but not its TypeX.
  ASSERT_TRUE(ConvolveSpectra2D(Spectres1D, "A", "K"));
  spectre& c = Get(Spectres2D, "AC");
  ASSERT_EQ(c.Nx, nx);
  ASSERT_EQ(c.Ny, ny);
  EXPECT_EQ(c.TypeX, "");
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) EXPECT_DOUBLE_EQ(c.Points(i, j).Value, values[i * ny + j]);
  EXPECT_DOUBLE_EQ(c.Points(3, 4).X, 30);
  EXPECT_DOUBLE_EQ(c.Points(3, 4).Y, 40);

  // A one at kernel element (0, 0) shifts by (+1, +1): value (i, j) comes from
  // (i + 1 − 0, j + 1 − 0)... which is outside the grid at the last row/column (zero).
  std::vector<double> corner(9, 0.0);
  corner[0] = 1;
  // Making K again replaces the identity kernel under the same name. The second convolution then
  // replaces AC.
  Make(Spectres2D, "K", 3, 3, 1, corner);
  ASSERT_TRUE(ConvolveSpectra2D(Spectres2D, "A", "K"));
  spectre& s = Get(Spectres2D, "AC");
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const double expected = (i + 1 < nx && j + 1 < ny) ? values[(i + 1) * ny + (j + 1)] : 0.0;
      EXPECT_DOUBLE_EQ(s.Points(i, j).Value, expected) << i << "," << j;
    }
}

TEST_F(ArithmeticTest, Convolve2DWithAKernelNamedLikeTheResult) {
  Make(Spectres2D, "A", 3, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  Make(Spectres2D, "AC", 2, 2, 1, {1, 1, 1, 1});
  ASSERT_TRUE(ConvolveSpectra2D(Spectres2D, "A", "AC"));
  // Even 2 × 2 kernel, centre (1, 1): out(i, j) = Σ A(i + 1 − p, j + 1 − q).
  const double expected[9] = {12, 16, 9, 24, 28, 15, 15, 17, 9};
  spectre& c = Get(Spectres2D, "AC");
  for (int m = 0; m < 9; ++m) EXPECT_DOUBLE_EQ(c.Points(m / 3, m % 3).Value, expected[m]);
  // A missing kernel returns false.
  EXPECT_FALSE(ConvolveSpectra2D(Spectres2D, "A", "missing"));
}

TEST_F(ArithmeticTest, Convolve2DDirectAndFourierAgreeWithTheDefinition) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> uniform(-1, 1);
  struct Case {
    int nx, ny, kx, ky;
  };
  // The cases include one-row spectra and kernels larger than the spectrum. Both methods must
  // match the definition to 1e−12.
  for (const Case& t :
       {Case{9, 7, 3, 3}, Case{8, 11, 4, 6}, Case{6, 5, 9, 12}, Case{1, 13, 1, 4},
        // kernels longer than the spectrum plus half the kernel in one direction
        Case{18, 13, 37, 11}, Case{6, 1000, 13, 41}, Case{3, 4, 40, 2}, Case{2, 2, 9, 33}}) {
    std::vector<double> a(t.nx * t.ny), k(t.kx * t.ky), direct(a.size()), fourier(a.size());
    for (auto& v : a) v = uniform(random);
    for (auto& v : k) v = uniform(random);
    ConvolveSame2D(a.data(), t.nx, t.ny, k.data(), t.kx, t.ky, direct.data(),
                   ConvolutionMethod::Direct);
    ConvolveSame2D(a.data(), t.nx, t.ny, k.data(), t.kx, t.ky, fourier.data(),
                   ConvolutionMethod::Fourier);
    for (int i = 0; i < t.nx; ++i)
      for (int j = 0; j < t.ny; ++j) {
        double sum = 0;
        for (int p = 0; p < t.kx; ++p)
          for (int q = 0; q < t.ky; ++q) {
            // The reference uses the same centring as the 1D case, applied to both axes, with the
            // kernel stored row-major as k[p·ky + q].
            const int ai = i + t.kx / 2 - p, aj = j + t.ky / 2 - q;
            if (ai >= 0 && ai < t.nx && aj >= 0 && aj < t.ny)
              sum += k[p * t.ky + q] * a[ai * t.ny + aj];
          }
        EXPECT_NEAR(direct[i * t.ny + j], sum, 1e-12);
        EXPECT_NEAR(fourier[i * t.ny + j], sum, 1e-12);
      }
  }
}

TEST_F(ArithmeticTest, Convolve2DKeepsANaNToTheOutputsThatInvolveIt) {
  // 64 × 64 with a 31 × 31 kernel would take the Fourier route; a NaN keeps it direct.
  std::vector<double> a(64 * 64, 1.0), k(31 * 31, 1.0), out(a.size());
  a[0] = std::nan("");
  // No method is passed, so the function chooses one itself.
  ConvolveSame2D(a.data(), 64, 64, k.data(), 31, 31, out.data());
  // A NaN at (0, 0) reaches every output whose 31 × 31 window covers it, which is i, j ≤ 15. For
  // (15, 15), ai = 15 + 15 − p is 0 at p = 30.
  EXPECT_TRUE(std::isnan(out[0]));
  EXPECT_TRUE(std::isnan(out[15 * 64 + 15]));
  // The window at (16, 16) lies wholly inside the grid and misses (0, 0), so it sums 31 × 31 = 961
  // ones. At (63, 63) only p, q from 15 to 30 fall inside, giving 16 × 16 = 256.
  EXPECT_DOUBLE_EQ(out[16 * 64 + 16], 31.0 * 31.0);
  EXPECT_DOUBLE_EQ(out[63 * 64 + 63], 16.0 * 16.0);
}

TEST_F(ArithmeticTest, Convolve1DThroughFftwKeepsTheExactZerosOfTheSum) {
  // [0, 0, 1, 0, 0] * [1, 1, 1] spread over long arrays, so that the Fourier route
  // is taken: the peak becomes three ones and everything else stays exactly 0.
  const int a = 2049, b = 1025;
  std::vector<double> u(a, 0.0), h(b, 0.0);
  u[a / 2] = 1;
  // The ones sit at 511 to 513 around the kernel centre b/2 = 512. The output at k is then h[k −
  // 512], which is non-zero only for k = 1023, 1024 and 1025, that is a/2 ± 1.
  h[b / 2 - 1] = h[b / 2] = h[b / 2 + 1] = 1;
  const auto fourier = ConvolveSame1D(u.data(), a, h.data(), b, ConvolutionMethod::Fourier);
  for (int k = 0; k < a; ++k) {
    if (std::abs(k - a / 2) <= 1)
      EXPECT_NEAR(fourier[k], 1.0, 1e-15) << k;
    else
      EXPECT_EQ(fourier[k], 0.0) << k;
  }
  Make(Spectres1D, "A", a, 1, 1, u);
  Make(Spectres1D, "K", b, 1, 1, h);
  // The same arrays go through the spectrum-level call and must give the same exact zeros.
  ASSERT_TRUE(ConvolveSpectra1D(Spectres1D, "A", "K"));
  spectre& c = Get(Spectres1D, "AC");
  for (int k = 0; k < a; ++k) {
    if (std::abs(k - a / 2) <= 1)
      EXPECT_NEAR(c.Points(k, 0).Value, 1.0, 1e-15) << k;
    else
      EXPECT_EQ(c.Points(k, 0).Value, 0.0) << k;
  }
}

TEST_F(ArithmeticTest, Convolve2DWithAnOffCentreGaussianKernelKeepsSignsAndZeros) {
  // Intensities 10^v over angles 5 .. 10 convolved with the resolution Gaussian
  // exp(−2.7726((X − 10/2)/A)² − 2.7726((Y − 10/2)/A)²), A = 0.1: its centre is the
  // kernel's element (0, 0), not the middle one, and its tail underflows to 0, so
  // the sum is exactly 0 near the last rows and columns and tiny but positive next
  // to them. The Fourier route must reproduce both.
  const int n = 64;
  const double amin = 5, amax = 10, width = 0.1;
  std::vector<double> values(n * n), kernel(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // Both axes map 0 to 63 onto angles 5 to 10 in steps of 5/63. The kernel's peak at angle 5
      // is therefore element (0, 0).
      const double x = amin + i * (amax - amin) / (n - 1), y = amin + j * (amax - amin) / (n - 1);
      values[i * n + j] = std::pow(10.0, std::max(-10.0, -3 - 9 * std::abs(x - y) / 5));
      kernel[i * n + j] = std::exp(-2.7726 * std::pow((x - amax / 2) / width, 2) -
                                   2.7726 * std::pow((y - amax / 2) / width, 2));
    }
  Make(Spectres2D, "OS_rough", n, n, 1, values);
  Make(Spectres2D, "Reso", n, n, 1, kernel);
  ASSERT_TRUE(ConvolveSpectra2D(Spectres2D, "OS_rough", "Reso"));
  spectre& c = Get(Spectres2D, "OS_roughC");
  int zeros = 0, tiny = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double sum = 0;
      for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) {
          // The reference centres the kernel on n/2 = 32, as the library does. With the peak at p
          // = q = 0, out(i, j) draws mainly on values(i + 32, j + 32). For i or j ≥ 32 that lies
          // off the grid, so only the underflowing tail contributes.
          const int ai = i + n / 2 - p, aj = j + n / 2 - q;
          if (ai >= 0 && ai < n && aj >= 0 && aj < n)
            sum += kernel[p * n + q] * values[ai * n + aj];
        }
      const double v = c.Points(i, j).Value;
      if (sum == 0) {
        ++zeros;
        EXPECT_EQ(v, 0.0) << i << "," << j;
      } else {
        if (sum < 1e-100) ++tiny;
        EXPECT_GT(v, 0.0) << i << "," << j;
        // The tolerance is absolute, 1e−15, so tiny positive sums must stay positive rather than
        // turn into rounding noise of either sign.
        EXPECT_NEAR(v, sum, 1e-15) << i << "," << j;
      }
    }
  EXPECT_GT(zeros, 100);
  EXPECT_GT(tiny, 100);
}

TEST_F(ArithmeticTest, Convolve2DThroughFftwWithZeroRegionsAndACompactKernel) {
  // A block of ones in a field of zeros, and a Gaussian that is non-zero only on
  // 41 × 41 entries of a 127 × 127 kernel: the sum is exactly 0 more than 20
  // pixels away from the block and positive near it.
  const int n = 128, kn = 127, half = 20;
  std::vector<double> a(n * n, 0.0), k(kn * kn, 0.0), out(a.size());
  for (int i = 60; i < 70; ++i)
    for (int j = 50; j < 60; ++j) a[i * n + j] = 1;
  // The Gaussian is non-zero only for p and q within 20 of the kernel centre 63, that is from 43
  // to 83.
  for (int p = kn / 2 - half; p <= kn / 2 + half; ++p)
    for (int q = kn / 2 - half; q <= kn / 2 + half; ++q)
      k[p * kn + q] = std::exp(-((p - kn / 2) * (p - kn / 2) + (q - kn / 2) * (q - kn / 2)) / 50.0);
  ConvolveSame2D(a.data(), n, n, k.data(), kn, kn, out.data(), ConvolutionMethod::Fourier);
  int zeros = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double sum = 0;
      for (int p = 0; p < kn; ++p)
        for (int q = 0; q < kn; ++q) {
          const int ai = i + kn / 2 - p, aj = j + kn / 2 - q;
          if (ai >= 0 && ai < n && aj >= 0 && aj < n) sum += k[p * kn + q] * a[ai * n + aj];
        }
      if (sum == 0) {
        ++zeros;
        EXPECT_EQ(out[i * n + j], 0.0) << i << "," << j;
      } else {
        EXPECT_GT(out[i * n + j], 0.0) << i << "," << j;
        EXPECT_NEAR(out[i * n + j], sum, 1e-12) << i << "," << j;
      }
    }
  // The block covers rows 60 to 69 and columns 50 to 59 of a 128 × 128 grid. More than 10000 of
  // the 16384 outputs must be exactly 0.
  EXPECT_GT(zeros, 10000);

  // Only zeros on one side: every output is 0.
  std::vector<double> none(k.size(), 0.0);
  ConvolveSame2D(a.data(), n, n, none.data(), kn, kn, out.data(), ConvolutionMethod::Fourier);
  // ASSERT_EQ stops at the first non-zero output rather than reporting all 16384.
  for (double v : out) ASSERT_EQ(v, 0.0);
}

// ---- Quadrants and modulus ----

TEST_F(ArithmeticTest, CentreQuadrantsOfAnEvenSpectrum) {
  std::vector<double> values(16);
  for (int m = 0; m < 16; ++m) values[m] = m + 1;
  spectre& s = Make(Spectres2D, "S", 4, 4, 1, values, std::vector<double>(16, 3.0));
  Make(Spectres2D, "temp", 1, 1, 1, {5});
  // The spectrum under the scratch name temp is removed by the call.
  CentreFFTQuadrants(s);
  EXPECT_EQ(FindSpectrumByName(Spectres2D, "temp"), -1);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // Even sizes swap quadrants by half the grid in each direction. (0, 0) receives values[2·4 +
      // 2] = 11, and the centre (2, 2), which would receive the old (0, 0), is set to 0. Monitors
      // and X coordinates do not move.
      const double expected = (i == 2 && j == 2) ? 0.0 : values[((i + 2) % 4) * 4 + (j + 2) % 4];
      EXPECT_DOUBLE_EQ(s.Points(i, j).Value, expected);
      EXPECT_DOUBLE_EQ(s.Points(i, j).Monitor, 3.0);
      EXPECT_DOUBLE_EQ(s.Points(i, j).X, i);
    }
}

TEST_F(ArithmeticTest, CentreQuadrantsOfAnOddSpectrumFollowsTheBlockOrder) {
  spectre& s = Make(Spectres2D, "S", 3, 1, 1, {10, 20, 30});
  CentreFFTQuadrants(s);
  // c = 1: block i ≥ 1 moves 20 → 0 and 30 → 1; block i < 1 then moves 10 → 1;
  // index 2 keeps 30; the centre (1, 0) becomes 0.
  EXPECT_DOUBLE_EQ(s.Points(0, 0).Value, 20);
  EXPECT_DOUBLE_EQ(s.Points(1, 0).Value, 0);
  EXPECT_DOUBLE_EQ(s.Points(2, 0).Value, 30);

  spectre& t = Make(Spectres2D, "T", 3, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  CentreFFTQuadrants(t);
  // c = d = 1. Blocks in order (i<1, j<1), (i>=1, j>=1), (i<1, j>=1), (i>=1, j<1);
  // later writes win: (1,1) gets 1, 9, 3, 7 in turn and then the centre's 0;
  // (0,2), (1,2) and the last row keep their old values.
  const double expected[9] = {5, 4, 3, 2, 0, 6, 7, 8, 9};
  for (int m = 0; m < 9; ++m) EXPECT_DOUBLE_EQ(t.Points(m / 3, m % 3).Value, expected[m]) << m;
}

TEST_F(ArithmeticTest, CentreQuadrantsOfTheStoredScratchSpectrumKeepsIt) {
  spectre& s = Make(Spectres2D, "TEMP", 2, 2, 1, {1, 2, 3, 4});
  CentreFFTQuadrants(s);
  // A spectrum being centred under the scratch name, in any case, is neither freed nor moved: the
  // lookup still returns the same object.
  ASSERT_EQ(GetSpectrum(Spectres2D, "temp"), &s);
  // With c = 1 the points swap diagonally, (0, 0) ← (1, 1) = 4 and (0, 1) ← (1, 0) = 3, and then
  // the centre (1, 1) is set to 0.
  EXPECT_DOUBLE_EQ(s.Points(0, 0).Value, 4);
  EXPECT_DOUBLE_EQ(s.Points(0, 1).Value, 3);
  EXPECT_DOUBLE_EQ(s.Points(1, 0).Value, 2);
  EXPECT_DOUBLE_EQ(s.Points(1, 1).Value, 0);
}

TEST_F(ArithmeticTest, ModulusOfComplexSpectra) {
  spectre& a = Make(Spectres1D, "A", 2, 1, 1, {3, -5}, {4, 12});
  a.Points(1, 0).X = 0.5;
  a.TypeX = "q";
  a.TypeY = "other";
  // Modulus of Value + i·Monitor: |3 + 4i| = 5 and |−5 + 12i| = 13. X is kept, the monitor becomes
  // 1, and TypeX is kept while TypeY is cleared.
  ASSERT_TRUE(ModulusSpectrum1D(Spectres2D, "A", "A"));  // B = A, store argument ignored
  spectre& m = Get(Spectres1D, "A");
  EXPECT_DOUBLE_EQ(m.Points(0, 0).Value, 5);
  EXPECT_DOUBLE_EQ(m.Points(1, 0).Value, 13);
  EXPECT_DOUBLE_EQ(m.Points(1, 0).X, 0.5);
  EXPECT_DOUBLE_EQ(m.Points(1, 0).Monitor, 1);
  EXPECT_EQ(m.TypeX, "q");
  EXPECT_EQ(m.TypeY, "");

  spectre& b = Make(Spectres2D, "B", 2, 2, 1, {0, 6, 8, 1}, {1, 8, 6, 0});
  b.Points(1, 1).Y = 9;
  // |0 + 1i| = 1 and |6 + 8i| = 10, and Y is copied from B. The result lands in Spectres2D despite
  // the Spectres1D argument.
  ASSERT_TRUE(ModulusSpectrum2D(Spectres1D, "B", "BM"));
  spectre& m2 = Get(Spectres2D, "BM");
  EXPECT_DOUBLE_EQ(m2.Points(0, 0).Value, 1);
  EXPECT_DOUBLE_EQ(m2.Points(0, 1).Value, 10);
  EXPECT_DOUBLE_EQ(m2.Points(1, 1).Y, 9);
  EXPECT_FALSE(ModulusSpectrum2D(Spectres2D, "missing", "BM"));
}

TEST_F(ArithmeticTest, PowerOfTwoTest) {
  // 1 = 2^0 counts as a power of two. Zero and negative numbers do not, which is why an FFT of
  // length 0 throws.
  EXPECT_TRUE(IsPowerOfTwo(1));
  EXPECT_TRUE(IsPowerOfTwo(512));
  EXPECT_FALSE(IsPowerOfTwo(0));
  EXPECT_FALSE(IsPowerOfTwo(-4));
  EXPECT_FALSE(IsPowerOfTwo(6));
}

}  // namespace
