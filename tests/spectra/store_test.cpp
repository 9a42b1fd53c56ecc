#include "spectra/Spectrum.h"

#include <gtest/gtest.h>

class StoreTest : public ::testing::Test {
 protected:
  spectlist store;
};

TEST_F(StoreTest, AllocatingAnotherCaseReplacesTheSpectrum) {
  ASSERT_EQ(AllocateSpectrum(store, "ABC", 3, 1, 1), 1);
  ASSERT_EQ(AllocateSpectrum(store, "abc", 4, 1, 1), 1);
  EXPECT_EQ(store.Count(), 1);
  EXPECT_EQ(store.Slot(1)->Name, "abc");
  EXPECT_EQ(FindSpectrumByName(store, "aBc"), 1);
}

TEST_F(StoreTest, FullStoreGivesMinusOneButSameNameSucceeds) {
  for (int n = 1; n <= 999; ++n)
    ASSERT_EQ(AllocateSpectrum(store, "s" + std::to_string(n), 1, 1, 1), n);
  EXPECT_EQ(AllocateSpectrum(store, "new", 1, 1, 1), -1);
  EXPECT_EQ(FindSpectrumByName(store, "new"), -1);
  EXPECT_EQ(AllocateSpectrum(store, "S500", 2, 1, 1), 500);
  spectre copy;
  copy.Name = "other";
  copy.Allocate(1, 1, 1);
  EXPECT_FALSE(StoreSpectrumCopy(store, copy));
}

TEST_F(StoreTest, NewSpectrumMayLandInALowerSlot) {
  AllocateSpectrum(store, "a", 1, 1, 1);
  AllocateSpectrum(store, "b", 1, 1, 1);
  FreeSpectrumSlot(store, 1);
  EXPECT_EQ(AllocateSpectrum(store, "b", 1, 1, 1), 1);
  EXPECT_EQ(store.Slot(2), nullptr);
}

TEST_F(StoreTest, FillNumberingOfAddPoint) {
  AllocateSpectrum(store, "c", 5, 1, 1);
  ClearSpectrum(store, "c");
  for (int n = 1; n <= 3; ++n) AddPoint(store, "c", 10.0 * n, 0, 0, n, 2);
  spectre& s = *GetSpectrum(store, "c");
  EXPECT_EQ(s.FillI, 3);
  EXPECT_EQ(s.Points(0, 0).X, 0.0);
  EXPECT_EQ(s.Points(0, 0).Value, 0.0);
  EXPECT_EQ(s.Points(0, 0).Monitor, 1.0);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(s.Points(n, 0).X, 10.0 * n);
    EXPECT_EQ(s.Points(n, 0).Monitor, 2.0);
  }
  AddPoint(store, "c", 40, 0, 0, 4, 1);
  EXPECT_EQ(s.Points(4, 0).Value, 4.0);
  AddPoint(store, "c", 50, 0, 0, 5, 1);
  AddPoint(store, "c", 60, 0, 0, 6, 1);
  for (int i = 0; i < 5; ++i) EXPECT_NE(s.Points(i, 0).Value, 5.0);
  EXPECT_EQ(s.Points(4, 0).Value, 4.0);
}

TEST_F(StoreTest, TwoDimensionalFillSkipsFirstPointAndLastRow) {
  AllocateSpectrum(store, "m", 2, 3, 1);
  for (int n = 1; n <= 6; ++n) AddPoint(store, "m", 0, 0, 0, n, 1);
  spectre& s = *GetSpectrum(store, "m");
  EXPECT_EQ(s.Points(1, 0).Value, 1.0);  // first row from i = 1
  EXPECT_EQ(s.Points(0, 1).Value, 2.0);  // later rows from i = 0
  EXPECT_EQ(s.Points(1, 1).Value, 3.0);
  EXPECT_EQ(s.Points(0, 2).Value, 0.0);  // the last row is never written
  EXPECT_EQ(s.Points(1, 2).Value, 0.0);
}

TEST_F(StoreTest, StoreCopyIsDeepAndRefusesItsOwnObject) {
  spectre s;
  s.Name = "x";
  s.Allocate(2, 1, 1);
  ResetSpectrumPoints(s);
  s.Points(1, 0).Value = 7;
  SetSpectrumExpCond(s, "Complex", 1.0);
  ASSERT_TRUE(StoreSpectrumCopy(store, s));
  spectre* stored = GetSpectrum(store, "X");
  ASSERT_NE(stored, nullptr);
  s.Points(1, 0).Value = 8;
  EXPECT_EQ(stored->Points(1, 0).Value, 7.0);
  EXPECT_EQ(stored->NbExpCond, 1);
  EXPECT_FALSE(StoreSpectrumCopy(store, *stored));
  EXPECT_EQ(GetSpectrum(store, "x")->Points(1, 0).Value, 7.0);
}

TEST(SpectrumExpCond, MatchingIsCaseSensitiveAndNamesAreCut) {
  spectre s;
  SetSpectrumExpCond(s, "Complex", 1);
  SetSpectrumExpCond(s, "Complex", 2);
  EXPECT_EQ(s.NbExpCond, 1);
  SetSpectrumExpCond(s, "lambda", 1);
  SetSpectrumExpCond(s, "Lambda", 1);
  EXPECT_EQ(s.NbExpCond, 3);
  const std::string longName(25, 'n');
  SetSpectrumExpCond(s, longName, 1);
  SetSpectrumExpCond(s, longName, 2);
  EXPECT_EQ(s.NbExpCond, 5);
  EXPECT_EQ(s.ExpCond[4].Name.size(), 20u);
}

TEST(SpectrumRange, SinglePointAndEmptySpectrum) {
  spectre s;
  s.Allocate(1, 1, 1);
  s.Points(0, 0).Value = -3.5;
  double lo = 1, hi = 1;
  GetValueRange(s, lo, hi);
  EXPECT_EQ(lo, -3.5);
  EXPECT_EQ(hi, -3.5);
  spectre empty;
  GetValueRange(empty, lo, hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 0.0);
  EXPECT_EQ(SumSpectrum(empty), 0.0);
}
