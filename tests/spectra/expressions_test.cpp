// Spectrum expressions ("C=A+B", "C=A*Bmon/2", "A=A*2") and the editor's
// command and save operations.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "spectra/SpectrumError.h"
#include "spectra/SpectrumExpressions.h"

namespace {

namespace fs = std::filesystem;

class SpectrumExpressions : public ::testing::Test {
 protected:
  // Stores a 1D (ny = 1) or 2D spectrum with Value = values[i], X = 10 + i,
  // Y = 20 + j, Monitor = 100 + i.
  spectre& Make(const std::string& name, int nx, int ny, std::vector<double> values = {}) {
    const int slot = AllocateSpectrum(store, name, nx, ny, 1);
    spectre& s = *store.Slot(slot);
    s.TypeX = name + "x";
    s.TypeY = name + "y";
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        TSpectrumPoint& p = s.Points(i, j, 0);
        p.Value = i < static_cast<int>(values.size()) ? values[i] : i + j;
        p.X = 10 + i;
        p.Y = 20 + j;
        p.Z = 7;
        p.Monitor = 100 + i;
      }
    return s;
  }
  std::vector<double> Values(const std::string& name) {
    std::vector<double> v;
    const spectre* s = GetSpectrum(store, name);
    if (s)
      for (int i = 0; i < s->Nx; ++i) v.push_back(s->Points(i, 0, 0).Value);
    return v;
  }

  spectlist store;
  TParser parser;
};

TEST_F(SpectrumExpressions, SumTakesSizeFromHigherSlotAndAxesFromLower) {
  spectre& a = Make("A", 4, 1, {1, 2, 3, 4});
  a.Points(2, 0, 0).X = 99;
  Make("B", 3, 1, {10, 20, 30});
  EvaluateSpectrumExpression(store, "C=A+B", parser);
  const spectre* c = GetSpectrum(store, "C");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Nx, 3);  // B's size: B is in the higher slot
  EXPECT_EQ(c->TypeX, "Bx");
  EXPECT_EQ(c->TypeY, "By");
  EXPECT_EQ(Values("C"), (std::vector<double>{11, 22, 33}));
  EXPECT_EQ(c->Points(2, 0, 0).X, 99);  // X and Y from A, the lower slot
  EXPECT_EQ(c->Points(1, 0, 0).Y, 20);
  EXPECT_EQ(c->Points(1, 0, 0).Z, 0);
}

TEST_F(SpectrumExpressions, MonitorVariable) {
  Make("A", 3, 1, {2, 4, 6});
  Make("B", 3, 1);  // monitors 100, 101, 102
  EvaluateSpectrumExpression(store, "C=A*Bmon/2", parser);
  EXPECT_EQ(Values("C"), (std::vector<double>{100, 202, 306}));
}

TEST_F(SpectrumExpressions, InPlaceDoublingKeepsAxes) {
  spectre& a = Make("A", 3, 1, {1, -2, 5});
  a.Points(1, 0, 0).X = 42;
  EvaluateSpectrumExpression(store, "A=A*2", parser);
  EXPECT_EQ(Values("A"), (std::vector<double>{2, -4, 10}));
  EXPECT_EQ(a.Points(1, 0, 0).X, 42);
  EXPECT_EQ(a.Points(1, 0, 0).Z, 7);  // no other spectrum to copy axes from
  EXPECT_EQ(store.Count(), 1);
}

TEST_F(SpectrumExpressions, TargetTextComparedWithRegardToCase) {
  // "a" finds the stored A, but the collected name "A" differs from the text
  // "a": A's own X and Y are taken again and Z is reset.
  spectre& a = Make("A", 3, 1, {1, -2, 5});
  EvaluateSpectrumExpression(store, "a=A*2", parser);
  EXPECT_EQ(Values("A"), (std::vector<double>{2, -4, 10}));
  EXPECT_EQ(a.Points(1, 0, 0).X, 11);
  EXPECT_EQ(a.Points(1, 0, 0).Z, 0);
  EXPECT_EQ(store.Count(), 1);
}

TEST_F(SpectrumExpressions, TwoDimensionalIndices) {
  Make("A", 2, 3);
  EvaluateSpectrumExpression(store, "C=A*0+i*10+j", parser);
  const spectre* c = GetSpectrum(store, "C");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Ny, 3);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(c->Points(i, j, 0).Value, i * 10 + j);
      EXPECT_EQ(c->Points(i, j, 0).Y, 20 + j);
    }
}

TEST_F(SpectrumExpressions, SubstringNamesAreCollected) {
  Make("AB", 5, 1, {1, 2, 3, 4, 5});
  Make("A", 3, 1, {7, 7, 7});
  EvaluateSpectrumExpression(store, "C=AB*2", parser);
  // A occurs inside "AB" and, in the highest slot, sizes the result.
  EXPECT_EQ(Values("C"), (std::vector<double>{2, 4, 6}));
}

TEST_F(SpectrumExpressions, HugeAndUndefinedValuesKeepThePoint) {
  Make("A", 4, 1, {0.5, 1, 2, -4});
  spectre& c = Make("C", 4, 1, {-1, -2, -3, -5});
  EvaluateSpectrumExpression(store, "C=A*1E18", parser);
  EXPECT_EQ(Values("C"), (std::vector<double>{0.5e18, -2, -3, -5}));
  EvaluateSpectrumExpression(store, "C=SQRT(A)", parser);
  EXPECT_EQ(Values("C")[2], std::sqrt(2.0));
  EXPECT_EQ(Values("C")[3], -5);
  EXPECT_EQ(c.TypeX, "Cx");  // a stored target keeps its types
}

TEST_F(SpectrumExpressions, NothingChangesWithoutEqualsOrNames) {
  Make("A", 3, 1, {1, 2, 3});
  EvaluateSpectrumExpression(store, "A*2", parser);
  EXPECT_EQ(Values("A"), (std::vector<double>{1, 2, 3}));
  EvaluateSpectrumExpression(store, "D=1+2", parser);  // no stored name in the line
  EXPECT_EQ(GetSpectrum(store, "D"), nullptr);
  EXPECT_EQ(store.Count(), 1);
}

TEST_F(SpectrumExpressions, RefusesTooSmallSpectraAndChangesNothing) {
  // The target is collected too (its name is in the line); a stored target in
  // a lower slot than the spectrum that sizes the result must hold the result.
  spectre& small = Make("T", 2, 1, {5, 6});
  Make("L", 5, 1, {0, 0, 0, 0, 9});
  Make("A", 2, 1, {1, 2});
  Make("B", 3, 1, {1, 2, 3});
  EXPECT_THROW(EvaluateSpectrumExpression(store, "C=A+B", parser), ESpectrumError);
  EXPECT_EQ(GetSpectrum(store, "C"), nullptr);
  EXPECT_THROW(EvaluateSpectrumExpression(store, "T=B+1", parser), ESpectrumError);
  EXPECT_EQ(small.Nx, 2);
  EXPECT_EQ(Values("T"), (std::vector<double>{5, 6}));
  // A larger stored target is fine: only the result's points are written.
  EvaluateSpectrumExpression(store, "L=B*3", parser);
  EXPECT_EQ(Values("L"), (std::vector<double>{3, 6, 9, 0, 9}));
}

TEST_F(SpectrumExpressions, ParserErrorsComeBeforeAnyChange) {
  Make("A", 3, 1, {1, 2, 3});
  EXPECT_THROW(EvaluateSpectrumExpression(store, "C=A+", parser), ESyntaxError);
  EXPECT_EQ(GetSpectrum(store, "C"), nullptr);
  Make("x-1", 3, 1);
  EXPECT_THROW(EvaluateSpectrumExpression(store, "C=x-1*A", parser), EBadName);
  EXPECT_EQ(GetSpectrum(store, "C"), nullptr);
  // With an error handler the error is reported there and nothing changes.
  DeleteSpectrum(store, "x-1");
  int reported = 0;
  parser.OnParserError = [&](TParser&, const EMathParserError&) { ++reported; };
  EvaluateSpectrumExpression(store, "C=A*(", parser);
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(GetSpectrum(store, "C"), nullptr);
}

TEST_F(SpectrumExpressions, EmptyNamesAreNotCollected) {
  Make("A", 2, 1, {1, 2});
  Make("", 3, 1);
  EvaluateSpectrumExpression(store, "C=A+1", parser);
  EXPECT_EQ(Values("C"), (std::vector<double>{2, 3}));
}

TEST_F(SpectrumExpressions, AtMostTenSpectraTakePart) {
  std::string line = "T=0";
  for (int k = 1; k <= 11; ++k) {
    const std::string name = k < 10 ? "N0" + std::to_string(k) : "N" + std::to_string(k);
    Make(name, k == 11 ? 3 : 2, 1);
    line += "+" + name;
  }
  parser.SetParserVariable("N11", 0);  // known to the parser, but not collected
  EvaluateSpectrumExpression(store, line, parser);
  const spectre* t = GetSpectrum(store, "T");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Nx, 2);  // sized by N10, the tenth collected
  EXPECT_EQ(Values("T"), (std::vector<double>{0, 10}));
}

class EditorCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    Spectres1D.Clear();
    Spectres2D.Clear();
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("veltrane_expr_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
    Spectres1D.Clear();
    Spectres2D.Clear();
  }
  fs::path old_, dir_;
};

TEST_F(EditorCommands, RunEditCommandWorksOnTheModesStore) {
  AllocateSpectrum(Spectres1D, "A", 3, 1, 1);
  AllocateSpectrum(Spectres2D, "A", 2, 2, 1);
  const auto names = RunEditCommand(true, "B=A+1");
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(GetSpectrum(Spectres2D, "B"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres1D, "B")->Points(2, 0, 0).Value, 1);
  RunEditCommand(false, "B=A+2");
  EXPECT_EQ(GetSpectrum(Spectres2D, "B")->Points(1, 1, 0).Value, 2);
}

TEST_F(EditorCommands, SaveEditedSpectra) {
  AllocateSpectrum(Spectres1D, "A", 3, 1, 1);
  AllocateSpectrum(Spectres1D, "x/y", 3, 1, 1);
  AllocateSpectrum(Spectres2D, "M", 2, 2, 1);
  EXPECT_EQ(SaveEditedSpectra(1, "missing"), "");
  EXPECT_TRUE(fs::is_empty(dir_));
  SaveEditedSpectra(1, "A");
  EXPECT_TRUE(fs::exists(dir_ / "A.spe"));
  SaveEditedSpectra(1, "x/y");
  EXPECT_TRUE(fs::exists(dir_ / "x_y.spe"));  // never another folder
  SaveEditedSpectra(2, "tout");
  EXPECT_TRUE(fs::exists(dir_ / "M.spe"));
  EXPECT_FALSE(fs::exists(dir_ / "A1.spe"));
}

}  // namespace
