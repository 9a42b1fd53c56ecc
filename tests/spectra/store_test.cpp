/*
 * Checks the numbered spectrum store and the helpers on a single spectrum. Slots are counted from
 * 1, there are 999 of them, and names are found without regard to case. Allocating or storing
 * under a name that is already present replaces that slot. A new name goes to the lowest free
 * slot, and a full store answers -1. Point filling, value ranges, sums and experimental conditions
 * are checked on grids whose declared sizes may differ from what they hold.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "spectra/Spectrum.h"

namespace {
// Gives distinct names "s1", "s2" and so on, used to fill the store slot by slot.
std::string SlotName(int n) {
  std::string s = "s";
  s += std::to_string(n);
  return s;
}
}  // namespace

class StoreTest : public ::testing::Test {
 protected:
  spectlist store;
};

// The second allocation differs only in case, so it lands in slot 1 again and the stored name
// takes the newer spelling.
TEST_F(StoreTest, AllocatingAnotherCaseReplacesTheSpectrum) {
  ASSERT_EQ(AllocateSpectrum(store, "ABC", 3, 1, 1), 1);
  ASSERT_EQ(AllocateSpectrum(store, "abc", 4, 1, 1), 1);
  EXPECT_EQ(store.Count(), 1);
  EXPECT_EQ(store.Slot(1)->Name, "abc");
  EXPECT_EQ(FindSpectrumByName(store, "aBc"), 1);
}

TEST_F(StoreTest, FullStoreGivesMinusOneButSameNameSucceeds) {
  // 999 names fill every slot. A new name is then refused, but "S500" matches "s500" without
  // regard to case and replaces slot 500.
  for (int n = 1; n <= 999; ++n) ASSERT_EQ(AllocateSpectrum(store, SlotName(n), 1, 1, 1), n);
  EXPECT_EQ(AllocateSpectrum(store, "new", 1, 1, 1), -1);
  EXPECT_EQ(FindSpectrumByName(store, "new"), -1);
  EXPECT_EQ(AllocateSpectrum(store, "S500", 2, 1, 1), 500);
  spectre copy;
  copy.Name = "other";
  copy.Allocate(1, 1, 1);
  EXPECT_FALSE(StoreSpectrumCopy(store, copy));
}

TEST_F(StoreTest, AGridTooLargeLeavesTheStoredSpectrum) {
  ASSERT_EQ(AllocateSpectrum(store, "a", 2, 1, 1), 1);
  GetSpectrum(store, "a")->Points(1, 0).Value = 7;
  // 2147483647 cubed points cannot be held, so the call throws before the stored "a" is touched;
  // its size and its value 7 remain.
  EXPECT_THROW(AllocateSpectrum(store, "A", 2147483647, 2147483647, 2147483647), std::length_error);
  const spectre* a = GetSpectrum(store, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Nx, 2);
  EXPECT_EQ(a->Points(1, 0).Value, 7.0);
  // The refusal carries the sizes asked for and the limit, and says both.
  try {
    // Only Nz differs from the call above, so the test can check that the exception reports each
    // size separately.
    AllocateSpectrum(store, "A", 2147483647, 2147483647, 3);
    ADD_FAILURE() << "not refused";
  } catch (const ESpectrumTooLarge& e) {
    EXPECT_EQ(e.Nx(), 2147483647u);
    EXPECT_EQ(e.Nz(), 3u);
    EXPECT_EQ(e.Limit(), TPointGrid::MaxPoints());
    EXPECT_EQ(std::string(e.what()),
              "A spectrum of 2147483647 x 2147483647 x 3 points is more than the memory of this "
              "process can hold (at most " +
                  std::to_string(TPointGrid::MaxPoints()) + " points).");
  }
}

// The moved spectrum replaces "r" in slot 2 and brings its own name, size and comment. Once the
// store is full, the refused spectrum is not moved from.
TEST_F(StoreTest, StoreNewSpectrumReplacesByNameAndRefusesAFullStore) {
  AllocateSpectrum(store, "x", 1, 1, 1);
  AllocateSpectrum(store, "r", 1, 1, 1);
  spectre s;
  s.Name = "R";
  s.Allocate(3, 2, 1);
  s.Comment = "read";
  EXPECT_EQ(StoreNewSpectrum(store, std::move(s)), 2);
  const spectre* r = GetSpectrum(store, "r");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Name, "R");
  EXPECT_EQ(r->Nx, 3);
  EXPECT_EQ(r->Comment, "read");
  EXPECT_EQ(store.Count(), 2);

  for (int n = 3; n <= 999; ++n) AllocateSpectrum(store, SlotName(n), 1, 1, 1);
  spectre extra;
  extra.Name = "extra";
  extra.Comment = "kept";
  EXPECT_EQ(StoreNewSpectrum(store, std::move(extra)), -1);
  EXPECT_EQ(extra.Comment, "kept");  // NOLINT(bugprone-use-after-move): left alone when refused
}

// After slot 1 is freed, reallocating "b" takes slot 1 and empties slot 2, so a name never holds
// two slots.
TEST_F(StoreTest, NewSpectrumMayLandInALowerSlot) {
  AllocateSpectrum(store, "a", 1, 1, 1);
  AllocateSpectrum(store, "b", 1, 1, 1);
  FreeSpectrumSlot(store, 1);
  EXPECT_EQ(AllocateSpectrum(store, "b", 1, 1, 1), 1);
  EXPECT_EQ(store.Slot(2), nullptr);
}

// In a one-dimensional fill, point n goes to index n and index 0 keeps its cleared values, with
// monitor 1. With Nx = 5, points 5 and 6 have no index and are dropped without overwriting any
// point.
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

// A 2 x 3 map takes points 1 to 3 at (1,0), (0,1) and (1,1), and drops points 4 to 6.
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

// Changing the source after the copy leaves the stored points alone. Copying the very object the
// store holds under that name is refused.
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

// Condition names match with case, so "lambda" and "Lambda" are two entries. A 25-character name
// is cut to 20 first, so the second set finds it again.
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

// One point is both the low and the high value. An empty spectrum gives 0 for both and sums to 0.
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

// The issue's decision: only the object the store holds under that name is
// refused; a stored object that a lower slot of the same name shadows is
// copied as usual (the lower slot is replaced).
TEST_F(StoreTest, StoreCopyOfAShadowedStoredObjectReplacesTheLowerSlot) {
  // Renaming slot 2 to "A" leaves slot 1 first under that name. The copy of slot 2 therefore
  // replaces slot 1 with three points and the value 9.
  AllocateSpectrum(store, "a", 2, 1, 1);
  AllocateSpectrum(store, "b", 3, 1, 1);
  spectre* b = store.Slot(2);
  b->Name = "A";  // a rename (the spectra editor) gives two slots one name
  b->Points(2, 0).Value = 9;
  ASSERT_EQ(FindSpectrumByName(store, "a"), 1);
  EXPECT_TRUE(StoreSpectrumCopy(store, *b));
  EXPECT_EQ(FindSpectrumByName(store, "a"), 1);
  EXPECT_EQ(store.Slot(1)->Nx, 3);
  EXPECT_EQ(store.Slot(1)->Points(2, 0).Value, 9.0);
  EXPECT_EQ(store.Slot(2), b);  // the shadowed object itself is untouched
}

TEST_F(StoreTest, AllocatingUnderTheNameOfTheFreedSpectrum) {
  AllocateSpectrum(store, "Reso", 2, 1, 1);
  // The name passed is the very string the allocation frees first.
  EXPECT_EQ(AllocateSpectrum(store, GetSpectrum(store, "reso")->Name, 4, 1, 1), 1);
  EXPECT_EQ(store.Slot(1)->Name, "Reso");
  EXPECT_EQ(store.Slot(1)->Nx, 4);
}

TEST_F(StoreTest, TooLargeGridThrowsAndStoresNothing) {
  AllocateSpectrum(store, "keep", 1, 1, 1);
  EXPECT_THROW(AllocateSpectrum(store, "huge", 2000000000, 2000000000, 2000000000),
               std::length_error);
  EXPECT_EQ(FindSpectrumByName(store, "huge"), -1);
  EXPECT_EQ(store.Count(), 1);
}

TEST_F(StoreTest, FullStoreFromStoreSpectrumCopyStoresNothing) {
  // n * 7 gives 999 distinct names, so "new" finds no slot and the count stays 999.
  for (int n = 1; n <= 999; ++n) AllocateSpectrum(store, SlotName(n * 7), 1, 1, 1);
  spectre s;
  s.Name = "new";
  s.Allocate(2, 1, 1);
  EXPECT_FALSE(StoreSpectrumCopy(store, s));
  EXPECT_EQ(store.Count(), 999);
}

// Sizes that the grid does not hold (a detector reader sets Nx = Ny = 128 on
// the caller's grid) are never read or written beyond the grid.
TEST(SpectrumGrid, DeclaredSizesBeyondTheGridAreNotFollowed) {
  // Nx and Ny are set to 128 on a 2 x 2 grid. The reset, the range, the sum and the copy must stay
  // within the four points held, and the copy keeps the declared 128.
  spectre s;
  s.Allocate(2, 2, 1);
  ResetSpectrumPoints(s);
  s.Points(1, 1).Value = 5;
  s.Nx = s.Ny = 128;
  ResetSpectrumPoints(s);
  EXPECT_EQ(s.Points(1, 1).Value, 0.0);
  s.Points(1, 1).Value = 5;
  double lo = 0, hi = 0;
  GetValueRange(s, lo, hi);
  EXPECT_EQ(hi, 5.0);
  EXPECT_EQ(SumSpectrum(s), 5.0);
  spectlist store;
  s.Name = "img";
  EXPECT_TRUE(StoreSpectrumCopy(store, s));
  EXPECT_EQ(GetSpectrum(store, "img")->Points(1, 1).Value, 5.0);
  EXPECT_EQ(GetSpectrum(store, "img")->Nx, 128);
}

// Cutting counts characters: 19 letters and one µ are kept, and the second µ is dropped whole.
TEST(SpectrumExpCond, NamesAreCutInCharactersNotBytes) {
  spectre s;
  const std::string name = std::string(19, 'a') + "\u00B5\u00B5";  // 21 characters, 23 bytes
  SetSpectrumExpCond(s, name, 1);
  EXPECT_EQ(s.ExpCond[0].Name, std::string(19, 'a') + "\u00B5");
}

// The 2 x 2 x 3 grid holds twelve points. Eleven ones plus the 10 give 21, while the range covers
// only plane 0, where every value is 1.
TEST(SpectrumSums, SumVisitsEveryPlane) {
  spectre s;
  s.Allocate(2, 2, 3);
  ResetSpectrumPoints(s);
  for (auto& p : s.Points.raw()) p.Value = 1;
  s.Points(0, 0, 2).Value = 10;
  EXPECT_EQ(SumSpectrum(s), 21.0);
  double lo = 0, hi = 0;
  GetValueRange(s, lo, hi);  // first plane only
  EXPECT_EQ(lo, 1.0);
  EXPECT_EQ(hi, 1.0);
}
