// The moving box average of one- and two-dimensional spectra.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spectra/SpectrumSmoothing.h"

namespace {

class SmoothingTest : public ::testing::Test {
 protected:
  spectlist store;

  spectre& Map(const std::string& name, int nx, int ny) {
    spectre& s = *store.Slot(AllocateSpectrum(store, name, nx, ny, 1));
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) s.Points(i, j).Value = 10 * i + j;
    return s;
  }
  static std::vector<double> Values(const spectre& s) {
    std::vector<double> v;
    for (const TSpectrumPoint& p : s.Points.raw()) v.push_back(p.Value);
    return v;
  }
};

TEST_F(SmoothingTest, AWidthThatIsNoPositiveOddNumberThrowsBeforeAnythingChanges) {
  Map("A", 5, 1);
  Map("B", 1, 1);
  for (int w : {0, 2, -1, -3, 4}) {
    EXPECT_THROW(SmoothSpectrum1D(store, "A", w, "B"), ESpectrumError) << w;
    EXPECT_THROW(SmoothSpectrum2D(store, "A", w, "B"), ESpectrumError) << w;
  }
  EXPECT_EQ(GetSpectrum(store, "B")->Nx, 1);
  EXPECT_EQ(store.Count(), 2);
}

TEST_F(SmoothingTest, TheBoxOnlyReplacesPointsAwayFromEveryEdge) {
  // A map narrower than the box along y is copied whatever its length in x.
  const std::vector<double> source = Values(Map("A", 9, 2));
  ASSERT_TRUE(SmoothSpectrum2D(store, "A", 3, "B"));
  EXPECT_EQ(Values(*GetSpectrum(store, "B")), source);
  // A linear map is its own box average.
  const std::vector<double> linear = Values(Map("L", 6, 5));
  ASSERT_TRUE(SmoothSpectrum2D(store, "L", 3, "L"));
  EXPECT_EQ(Values(*GetSpectrum(store, "L")), linear);
  ASSERT_TRUE(SmoothSpectrum2D(store, "L", 5, "L5"));
  EXPECT_EQ(Values(*GetSpectrum(store, "L5")), linear);
  EXPECT_FALSE(SmoothSpectrum1D(store, "missing", 3, "C"));
  EXPECT_EQ(GetSpectrum(store, "C"), nullptr);
}

}  // namespace
