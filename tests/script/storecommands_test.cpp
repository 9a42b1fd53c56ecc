// The store operation commands of the script language (arithmetic on the
// two- and three-dimensional stores, transforms, flips, monitor
// normalisation) and the commands that reduce spectra (integrals,
// projections, circular and small-angle sums, sector masks, centre of gravity).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "script/core/ScriptInterpreter.h"
#include "spectra/Spectrum.h"
#include "tests/script/script_fixture.h"

namespace {

// Fixture helpers that build spectra straight into a chosen store and read their values back in
// storage order, so each test can set up sources without going through the script language.
class StoreCommandTest : public ScriptCommandTest {
 protected:
  // A curve: X = x0 + dx i, the given values.
  static spectre& Curve(spectlist& store, const std::string& name, const std::vector<double>& v,
                        double x0 = 0, double dx = 1) {
    // The store argument decides where the curve lives; the tests also place curves in the 2D and
    // 3D stores, where a curve is simply an n by 1 by 1 spectrum.
    const int n = static_cast<int>(v.size());
    spectre& s = *store.Slot(AllocateSpectrum(store, name, n, 1, 1));
    for (int i = 0; i < n; ++i) {
      s.Points(i, 0).X = x0 + dx * i;
      s.Points(i, 0).Value = v[i];
    }
    return s;
  }
  // A map of nx x ny x nz points: X = i, Y = j, Value = f(i, j, k).
  template <class F>
  static spectre& Map(spectlist& store, const std::string& name, int nx, int ny, F f, int nz = 1) {
    // Only Value is written here. k runs innermost, and the default nz of 1 gives a plain
    // two-dimensional map.
    spectre& s = *store.Slot(AllocateSpectrum(store, name, nx, ny, nz));
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j)
        for (int k = 0; k < nz; ++k) s.Points(i, j, k).Value = f(i, j, k);
    return s;
  }
  // Returns the values in raw storage order, which the flip test shows is i-major (j varies
  // fastest). A null spectrum gives an empty vector, so a missing result fails the comparison
  // instead of crashing.
  static std::vector<double> Values(const spectre* s) {
    std::vector<double> v;
    if (s == nullptr) return v;
    for (const TSpectrumPoint& p : s->Points.raw()) v.push_back(p.Value);
    return v;
  }
};

// ---- Monitor normalisation

TEST_F(StoreCommandTest, NormMoniSpectre2DScalesToTheWantedMonitorCount) {
  // With i-major storage the map reads (0,0)=1, (0,1)=3, (1,0)=2, (1,1)=4; scaling the monitor
  // count from 250 to 1000 multiplies by 4, giving {4, 12, 8, 16}.
  spectre& img = Map(Spectres2D, "img", 2, 2, [](int i, int j, int) { return 1.0 + i + 2 * j; });
  img.MonitorCount = 250;
  Type("NormMoniSpectre2D[1000,img,\"imgN\"]");
  ASSERT_TRUE(host.errors.empty()) << LastError();
  const spectre* r = GetSpectrum(Spectres2D, "imgN");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Values(r), (std::vector<double>{4, 12, 8, 16}));
  EXPECT_EQ(r->MonitorCount, 1000.0);
  // The source keeps its own values; only the named result is scaled.
  EXPECT_EQ(Values(&img), (std::vector<double>{1, 3, 2, 4}));
  EXPECT_TRUE(host.logLines.empty());
  // A successful normalisation writes no log line and leaves the script timer running.
  EXPECT_TRUE(host.timerActive);

  // The result may be the source: it is rescaled in place.
  Type("NormMoniSpectre2D[500,img,img]");
  // In place the factor is 500 / 250 = 2, applied to {1, 3, 2, 4}.
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "img")), (std::vector<double>{2, 6, 4, 8}));
  EXPECT_EQ(GetSpectrum(Spectres2D, "img")->MonitorCount, 500.0);
  // img and imgN only: rescaling in place takes no new slot.
  EXPECT_EQ(Spectres2D.Count(), 2);
}

// Both failures are reported as log lines, not script errors, so the timer keeps running and no
// result is made.
TEST_F(StoreCommandTest, NormMoniSpectre2DLogsAZeroMonitorAndAMissingSource) {
  Map(Spectres2D, "img", 2, 2, [](int, int, int) { return 1.0; }).MonitorCount = 0;
  Type("NormMoniSpectre2D[1000,img,\"imgN\"]");
  Type("NormMoniSpectre2D[1000,\"other\",\"imgN\"]");
  EXPECT_EQ(host.logLines, (std::vector<std::string>{"!! echec normalisation :img moniteur nul",
                                                     "!! echec normalisation :other non trouvé"}));
  EXPECT_EQ(GetSpectrum(Spectres2D, "imgN"), nullptr);
  EXPECT_TRUE(host.timerActive);
}

// ---- The arithmetic rows of the 2D and 3D stores, square root, positive part

TEST_F(StoreCommandTest, EachRowWorksOnItsOwnStoreOnly) {
  // The same names exist in every store, so each check proves that a command read and wrote only
  // its own store.
  for (spectlist* store : {&Spectres1D, &Spectres2D, &Spectres3D}) {
    Curve(*store, "A", {1, -4, 9});
    Curve(*store, "B", {10, 20, 30});
  }
  Curve(Spectres1D, "C", {7, 7, 7});
  Curve(Spectres2D, "P", {5, 5, 5});

  // The 2D sum of {1, -4, 9} and {10, 20, 30} is {11, 16, 39}; the C already in the 1D store must
  // stay {7, 7, 7}.
  Type("add2D[A,B,\"C\"]");
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "C")), (std::vector<double>{11, 16, 39}));
  EXPECT_EQ(Values(GetSpectrum(Spectres1D, "C")), (std::vector<double>{7, 7, 7}));
  EXPECT_EQ(GetSpectrum(Spectres3D, "C"), nullptr);

  Type("add3D[A,B,\"D\"]");
  EXPECT_EQ(Values(GetSpectrum(Spectres3D, "D")), (std::vector<double>{11, 16, 39}));
  EXPECT_EQ(GetSpectrum(Spectres2D, "D"), nullptr);

  // pos1D clips -4 to 0 and writes into the 1D store; the 2D spectrum also named P keeps its
  // values.
  Type("pos1D[A,\"P\"]");
  EXPECT_EQ(Values(GetSpectrum(Spectres1D, "P")), (std::vector<double>{1, 0, 9}));
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "P")), (std::vector<double>{5, 5, 5}));

  // The argument order matters: sub2D[B,A] is B - A, div2D[B,A] is B / A (20 / -4 = -5), and
  // scalSub2D[1,A] subtracts the scalar from A ({0, -5, 8}), as do the other scalar rows with
  // their operation.
  Type("sub2D[B,A,\"E\"]");
  Type("mult2D[A,B,\"F\"]");
  Type("div2D[B,A,\"G\"]");
  Type("scalMult2D[2,A,\"H\"]");
  Type("scalAdd2D[1,A,\"I\"]");
  Type("scalSub2D[1,A,\"J\"]");
  Type("scalDiv2D[4,B,\"K\"]");
  Type("pos2D[A,\"L\"]");
  Type("sqrt2D[B,\"S\"]");
  ASSERT_TRUE(host.errors.empty()) << LastError();
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "E")), (std::vector<double>{9, 24, 21}));
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "F")), (std::vector<double>{10, -80, 270}));
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "G")), (std::vector<double>{10, -5, 30.0 / 9}));
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "H")), (std::vector<double>{2, -8, 18}));
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "I")), (std::vector<double>{2, -3, 10}));
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "J")), (std::vector<double>{0, -5, 8}));
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "K")), (std::vector<double>{2.5, 5, 7.5}));
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "L")), (std::vector<double>{1, 0, 9}));
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "S")),
            (std::vector<double>{std::sqrt(10.0), std::sqrt(20.0), std::sqrt(30.0)}));
  for (const char* name : {"E", "F", "G", "H", "I", "J", "K", "L", "S"})
    EXPECT_EQ(GetSpectrum(Spectres1D, name), nullptr) << name;

  Type("sqrt1D[B,\"Q\"]");
  EXPECT_EQ(Values(GetSpectrum(Spectres1D, "Q")),
            (std::vector<double>{std::sqrt(10.0), std::sqrt(20.0), std::sqrt(30.0)}));

  // The division refuses 0: nothing changes.
  Type("scalDivSpectre2D[0,A,H]");
  // The long-named scalar division writes into the existing H; with a divisor of 0 it leaves H at
  // its earlier {2, -8, 18}.
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "H")), (std::vector<double>{2, -8, 18}));

  // Deletion is per store: the A spectra of the 1D and 3D stores survive.
  Type("del2D[A]");
  EXPECT_EQ(GetSpectrum(Spectres2D, "A"), nullptr);
  EXPECT_NE(GetSpectrum(Spectres1D, "A"), nullptr);
  EXPECT_NE(GetSpectrum(Spectres3D, "A"), nullptr);
  Type("del3D[D]");
  EXPECT_EQ(GetSpectrum(Spectres3D, "D"), nullptr);
  EXPECT_TRUE(host.errors.empty()) << LastError();
}

// ---- Transforms, convolution, modulus, flips

TEST_F(StoreCommandTest, FFTTransformsTheBlockIntoNameFFT) {
  // Only the first 256 points are 1; the trailing 5s lie outside the block, so a correct block
  // selection gives a constant input.
  std::vector<double> ones(300, 0.0);
  for (int i = 0; i < 300; ++i) ones[i] = i < 256 ? 1.0 : 5.0;
  Curve(Spectres1D, "S", ones);
  Type("FFT[S,0,256]");
  ASSERT_TRUE(host.errors.empty()) << LastError();
  const spectre* f = GetSpectrum(Spectres1D, "S_FFT");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Nx, 256);
  // The transform marks itself with the expression condition Complex = 1.
  double complex = 0;
  EXPECT_TRUE(GetSpectrumExpCond(*f, "Complex", complex));
  EXPECT_EQ(complex, 1.0);
  // A constant block of 256 ones transforms to 256 at index 0 and 0 elsewhere; Monitor holds the
  // second component, as Module1D below reads it.
  EXPECT_NEAR(f->Points(0, 0).Value, 256.0, 1e-9);
  EXPECT_NEAR(f->Points(3, 0).Value, 0.0, 1e-9);
  EXPECT_NEAR(f->Points(3, 0).Monitor, 0.0, 1e-9);
}

TEST_F(StoreCommandTest, FFTRefusesACountThatIsNoPowerOfTwoAndABlockLeavingTheSpectrum) {
  Curve(Spectres1D, "S", std::vector<double>(256, 1.0));
  struct Case {
    const char* statement;
    const char* inMessage;
  };
  // 100 is no power of two; 512 exceeds the 256 points; start 1 plus 256 points runs one past the
  // end; start 256 or -1 lies outside; a count of 0 is refused as argument 3.
  for (const Case& c :
       {Case{"FFT[S,0,100]", "Length is not power of two!"}, Case{"FFT[S,0,512]", "argument 3"},
        Case{"FFT[S,1,256]", "argument 3"}, Case{"FFT[S,256,1]", "argument 2"},
        Case{"FFT[S,-1,4]", "argument 2"}, Case{"FFT[S,0,0]", "argument 3"}}) {
    host.errors.clear();
    host.timerActive = true;
    Type(c.statement);
    ASSERT_EQ(host.errors.size(), 1u) << c.statement;
    EXPECT_NE(host.errors[0].find(c.inMessage), std::string::npos) << host.errors[0];
    EXPECT_NE(host.errors[0].find("FFT"), std::string::npos) << host.errors[0];
    // Every refusal halts the script by stopping the timer and stores no S_FFT.
    EXPECT_FALSE(host.timerActive) << c.statement;
    EXPECT_EQ(GetSpectrum(Spectres1D, "S_FFT"), nullptr) << c.statement;
  }
  // A missing source does nothing.
  host.errors.clear();
  // Though 100 would be refused as a length, no error appears: the source lookup comes first and a
  // missing source ends the command silently.
  Type("FFT[\"nothing\",0,100]");
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(StoreCommandTest, FFT2MakesTheTransformAndItsModulus) {
  // A 70 by 80 map of ones, transformed over a 64 by 64 block starting at 0, 0.
  Map(Spectres2D, "M", 70, 80, [](int, int, int) { return 1.0; });
  Type("FFT2[M,0,64,0,64]");
  ASSERT_TRUE(host.errors.empty()) << LastError();
  const spectre* f = GetSpectrum(Spectres2D, "M_FFT");
  const spectre* m = GetSpectrum(Spectres2D, "M_FFTmod");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(f->Nx, 64);
  EXPECT_EQ(f->Ny, 64);
  // The zero frequency sits at the centre (its modulus set to 0 there).
  EXPECT_NEAR(f->Points(32, 32).Value, 64.0 * 64.0, 1e-6);
  EXPECT_EQ(m->Points(32, 32).Value, 0.0);

  // Refused: x from 8 with 64 points passes 70, y count 128 passes 80, and 48 is no power of two.
  for (const char* refused : {"FFT2[M,8,64,0,64]", "FFT2[M,0,64,0,128]", "FFT2[M,0,64,0,48]"}) {
    host.errors.clear();
    Type(refused);
    EXPECT_EQ(host.errors.size(), 1u) << refused;
  }
  // M, M_FFT and M_FFTmod only: the refused calls stored nothing.
  EXPECT_EQ(Spectres2D.Count(), 3);
}

TEST_F(StoreCommandTest, ConvolveModuleAndFlips) {
  // A single 2 at the centre convolved with a 1 by 1 kernel of 3 gives 6 at the centre; the result
  // is named after the source with C appended.
  Map(Spectres2D, "A", 3, 3, [](int i, int j, int) { return i == 1 && j == 1 ? 2.0 : 0.0; });
  Map(Spectres2D, "K", 1, 1, [](int, int, int) { return 3.0; });
  Type("Convolve[A,K]");
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "AC")),
            (std::vector<double>{0, 0, 0, 0, 6, 0, 0, 0, 0}));

  // Module takes sqrt(Value² + Monitor²): sqrt(9 + 16) = 5 and sqrt(0 + 4) = 2.
  spectre& c = Curve(Spectres1D, "Z", {3, 0});
  c.Points(0, 0).Monitor = 4;
  c.Points(1, 0).Monitor = -2;
  Type("Module1D[Z,\"Zm\"]");
  EXPECT_EQ(Values(GetSpectrum(Spectres1D, "Zm")), (std::vector<double>{5, 2}));
  Map(Spectres2D, "W", 1, 1, [](int, int, int) { return 3.0; }).Points(0, 0).Monitor = 4;
  Type("Module2D[W,\"Wm\"]");
  EXPECT_EQ(Values(GetSpectrum(Spectres2D, "Wm")), (std::vector<double>{5}));

  // Values i + 10 j, stored i-major: (0,0) (0,1) (1,0) (1,1) (2,0) (2,1).
  spectre& f = Map(Spectres2D, "F", 3, 2, [](int i, int j, int) { return i + 10.0 * j; });
  // FlipUD reverses j within each i, in place: pairs (0,10), (1,11), (2,12) become (10,0), (11,1),
  // (12,2).
  Type("FlipUD[F]");
  EXPECT_EQ(Values(&f), (std::vector<double>{10, 0, 11, 1, 12, 2}));
  // FlipLR then reverses the order of the i columns, leaving {12, 2, 11, 1, 10, 0}.
  Type("FlipLR[F]");
  EXPECT_EQ(Values(&f), (std::vector<double>{12, 2, 11, 1, 10, 0}));
  // A missing spectrum is no error for a flip.
  Type("FlipLR[\"none\"]");
  EXPECT_TRUE(host.errors.empty()) << LastError();
}

// Every command that makes a spectrum stops the script when its store is
// full, naming the command and the first result that finds no empty slot,
// before anything is stored; a result already stored reuses its slot, and a
// command that would make nothing (a missing source, sizes that differ, a
// division by 0) still does nothing. The sum holds a scratch slot while it
// makes its result.
TEST_F(StoreCommandTest, CommandsThatMakeASpectrumIntoAFullStoreStopTheScript) {
  struct Case {
    const char* statement;
    spectlist* store;
    int emptySlots;        // left once the sources are stored
    const char* refusal;   // the message, "" when the command has room
    const char* existing;  // a result stored beforehand (reused), or ""
  };
  // Among the cases: FFT2 with one empty slot finds room for M_FFT but not M_FFTmod, and still
  // stores neither; add1D needs two empty slots because of its scratch slot; sub1D of a 5-point
  // and a 2-point curve and scalDiv1D by 0 make nothing and so never reach the room check.
  const Case cases[] = {
      {"FFT[S,0,4];", &Spectres1D, 0, "FFT : plus de place pour le spectre S_FFT", ""},
      {"FFT[S,0,4];", &Spectres1D, 0, "", "S_FFT"},
      {"FFT2[M,0,2,0,2];", &Spectres2D, 0, "FFT2 : plus de place pour le spectre M_FFT", ""},
      {"FFT2[M,0,2,0,2];", &Spectres2D, 1, "FFT2 : plus de place pour le spectre M_FFTmod", ""},
      {"FFT2[M,0,2,0,2];", &Spectres2D, 1, "", "M_FFT"},
      {"Convolve[A,K];", &Spectres2D, 0, "Convolve : plus de place pour le spectre AC", ""},
      {"Convolve[A,K];", &Spectres2D, 0, "", "AC"},
      {"Module1D[Z,\"Zm\"];", &Spectres1D, 0, "Module1D : plus de place pour le spectre Zm", ""},
      {"Module1D[Z,Z];", &Spectres1D, 0, "", ""},
      {"Module2D[W,\"Wm\"];", &Spectres2D, 0, "Module2D : plus de place pour le spectre Wm", ""},
      {"Module2D[\"none\",\"Wm\"];", &Spectres2D, 0, "", ""},
      {"add1D[S,S,\"C\"];", &Spectres1D, 0, "add1D : plus de place pour le spectre C", ""},
      {"add1D[S,S,\"C\"];", &Spectres1D, 1, "add1D : plus de place pour le spectre C", ""},
      {"add1D[S,S,\"C\"];", &Spectres1D, 2, "", ""},
      {"add1D[S,S,\"C\"];", &Spectres1D, 0, "", "C"},
      {"sub1D[S,Z,\"C\"];", &Spectres1D, 0, "", ""},
      {"scalMult1D[2,S,\"C\"];", &Spectres1D, 0, "scalMult1D : plus de place pour le spectre C",
       ""},
      {"scalDiv1D[0,S,\"C\"];", &Spectres1D, 0, "", ""},
      {"sqrt1D[S,\"C\"];", &Spectres1D, 0, "sqrt1D : plus de place pour le spectre C", ""},
      {"pos2D[M,\"C\"];", &Spectres2D, 0, "pos2D : plus de place pour le spectre C", ""},
      {"div2D[M,M,\"C\"];", &Spectres2D, 0, "div2D : plus de place pour le spectre C", ""},
      {"add3D[T,T,\"C\"];", &Spectres3D, 0, "add3D : plus de place pour le spectre C", ""},
      {"NormMoniSpectre2D[10,M,\"C\"];", &Spectres2D, 0,
       "NormMoniSpectre2D : plus de place pour le spectre C", ""},
      {"readHADASglatt[\"map.x\",\"C\"];", &Spectres2D, 0,
       "readHADASglatt : plus de place pour le spectre C", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.statement) + " with " + std::to_string(c.emptySlots) +
                 " empty slots" + (*c.existing ? std::string(", ") + c.existing + " stored" : ""));
    // Each case starts from empty stores, so the counts below depend only on its own sources and
    // fillers.
    ClearStores();
    host.errors.clear();
    Curve(Spectres1D, "S", {1, 2, 3, 4, 5});
    Curve(Spectres1D, "Z", {3, 0}).Points(0, 0).Monitor = 4;
    Map(Spectres2D, "M", 2, 2, [](int, int, int) { return 1.0; }).MonitorCount = 5;
    Map(
        Spectres3D, "T", 2, 2, [](int, int, int) { return 1.0; }, 2);
    Map(Spectres2D, "A", 2, 2, [](int, int, int) { return 1.0; });
    Map(Spectres2D, "K", 1, 1, [](int, int, int) { return 2.0; });
    Map(Spectres2D, "W", 1, 1, [](int, int, int) { return 3.0; }).Points(0, 0).Monitor = 4;
    spectlist& store = *c.store;
    // The pre-stored result is 1 by 1, so finding Nx above 1 afterwards shows its slot was reused
    // for the full result.
    if (*c.existing) AllocateSpectrum(store, c.existing, 1, 1, 1);
    // Fills with 1 by 1 spectra until exactly emptySlots slots remain free.
    for (int n = 1; store.Count() < spectlist::kSlots - c.emptySlots; ++n)
      AllocateSpectrum(store, "fill" + std::to_string(n), 1, 1, 1);
    const int count = store.Count();

    // A statement after the command marks whether the script went on.
    const bool markIn1D = c.store != &Spectres1D;
    spectlist& marks = markIn1D ? Spectres1D : Spectres3D;
    // Both statements run as one script; "after" exists only if the first statement let the script
    // go on.
    Run({c.statement, std::string("addspectre[") + (markIn1D ? "1" : "3") + ",\"after\",1,1,1];"});
    if (*c.refusal) {
      ASSERT_EQ(host.errors.size(), 1u);
      EXPECT_EQ(host.errors[0], c.refusal);
      EXPECT_EQ(GetSpectrum(marks, "after"), nullptr);  // the script stopped
      // No partial result: the store count is the same as before the command ran.
      EXPECT_EQ(store.Count(), count);
      for (const char* result : {"S_FFT", "M_FFT", "M_FFTmod", "AC", "Zm", "Wm", "C"})
        EXPECT_EQ(GetSpectrum(store, result), nullptr) << result;
    } else {
      EXPECT_TRUE(host.errors.empty()) << LastError();
      EXPECT_NE(GetSpectrum(marks, "after"), nullptr);
      if (*c.existing) {
        EXPECT_GT(GetSpectrum(store, c.existing)->Nx, 1);
      }
    }
  }
}

// ---- Integrals

TEST_F(StoreCommandTest, IntegralsSetTheParserVariableOrLogTheNumber) {
  Curve(Spectres1D, "A", {0, 1, 4, 9, 16, 25, 36});
  // The X values are 0..6, so the window 2..5 sums 4 + 9 + 16 + 25 = 54; the variable is read back
  // as S, and corner below in lower case, so the name lookup ignores case.
  Type("IntegraleSpectre1D[A,2,5,\"s\"]");
  EXPECT_EQ(interp.Parser1.GetParserVariable("S"), 54.0L);
  // With an empty name, or no name at all, the number is logged; the window 1.5..2.5 holds only X
  // = 2, giving 4.
  Type("IntegraleSpectre1D[A,2,5,\"\"]");
  Type("IntegraleSpectre1D[A,1.5,2.5]");
  EXPECT_EQ(host.logLines, (std::vector<std::string>{"54", "4"}));

  // The window integral over the whole first plane; the 3D one over every plane.
  Map(Spectres2D, "M", 3, 2, [](int i, int j, int) { return 1.0 + i + 10 * j; });
  // Arguments are i1, j1, i2, j2, both ends counted: row 0 sums 1 + 2 + 3 = 6, row 1 sums 11 + 12
  // + 13 = 36.
  Type("IntegraleSpectre2D[M,0,0,2,1,\"total\"]");
  EXPECT_EQ(interp.Parser1.GetParserVariable("TOTAL"), 6.0L + 36);
  // The window from (1,1) to (2,1) holds only 12 and 13.
  Type("IntegraleSpectre2D[M,1,1,2,1,\"corner\"]");
  EXPECT_EQ(interp.Parser1.GetParserVariable("corner"), 12.0L + 13);
  Map(
      Spectres3D, "V", 2, 2, [](int, int, int k) { return k + 1.0; }, 3);
  // Each plane k has 4 points of value k + 1, so the sum is 4 * (1 + 2 + 3) = 24.
  Type("IntegraleSpectre3D[V,\"v3\"]");
  EXPECT_EQ(interp.Parser1.GetParserVariable("V3"), 4.0L * (1 + 2 + 3));

  // The variable is usable by later statements.
  Type("w=s+1");
  EXPECT_EQ(interp.Parser1.GetParserVariable("W"), 55.0L);
  EXPECT_TRUE(host.errors.empty()) << LastError();

  // A missing spectrum does nothing.
  Type("IntegraleSpectre1D[\"none\",2,5,\"s\"]");
  // The missing spectrum leaves S at 54 and adds no log line.
  EXPECT_EQ(interp.Parser1.GetParserVariable("S"), 54.0L);
  EXPECT_EQ(host.logLines.size(), 2u);
}

TEST_F(StoreCommandTest, AnIntegralIntoANameThatIsNoIdentifierHalts) {
  Curve(Spectres1D, "A", {1, 2, 3});
  host.timerActive = true;
  // The resulting name "0" is no identifier, so the command raises an error naming itself, stops
  // the timer and logs nothing.
  Type("IntegraleSpectre1D[A,0,5,]");  // the trailing empty argument becomes "0"
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_NE(host.errors[0].find("IntegraleSpectre1D"), std::string::npos) << host.errors[0];
  EXPECT_FALSE(host.timerActive);
  EXPECT_TRUE(host.logLines.empty());
}

// ---- Projections and sums

TEST_F(StoreCommandTest, ProjectionsMakeCurvesReplacedOnRepeat) {
  // Value = i + 100 j on a 128 by 4 map; projections go into the 1D store.
  Map(Spectres2D, "img", 128, 4, [](int i, int j, int) { return i + 100.0 * j; });
  Type("ProjH[img,1,2,\"h\"]");
  const spectre* h = GetSpectrum(Spectres1D, "h");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Nx, 128);
  // Rows 1 and 2 (both bounds counted).
  EXPECT_EQ(h->Points(5, 0).Value, 2 * 5.0 + 300);
  EXPECT_EQ(h->Points(5, 0).X, 5.0);
  // The long name is the same projection; it replaces h in its slot, so the 1D store still holds
  // one spectrum.
  Type("ProjectionHSpectre2D[img,0,0,\"h\"]");
  EXPECT_EQ(GetSpectrum(Spectres1D, "h")->Points(5, 0).Value, 5.0);
  EXPECT_EQ(Spectres1D.Count(), 1);

  // The vertical projection has one point per row (4); at row 2 columns 0 and 1 give 200 + 201 =
  // 401.
  Type("ProjV[img,0,1,\"v\"]");
  const spectre* v = GetSpectrum(Spectres1D, "v");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Nx, 4);
  EXPECT_EQ(v->Points(2, 0).Value, 0 + 1 + 200.0 * 2);
  EXPECT_EQ(GetSpectrum(Spectres2D, "v"), nullptr);
}

TEST_F(StoreCommandTest, CircularSumRefusesAWidthThatIsNotPositive) {
  Map(Spectres2D, "img", 9, 9, [](int, int, int) { return 1.0; });
  Type("CircularSum[img,\"c\",4,4,1]");
  ASSERT_TRUE(host.errors.empty()) << LastError();
  const spectre* c = GetSpectrum(Spectres1D, "c");
  ASSERT_NE(c, nullptr);
  EXPECT_GT(c->Nx, 0);
  // Both other names of the command refuse a width of 0 or -1 as argument 5, and make no d.
  for (const char* refused :
       {"SommeCirculaire[img,\"d\",4,4,0]", "SommeCirculaireSpectre2D[img,\"d\",4,4,-1]"}) {
    host.errors.clear();
    Type(refused);
    ASSERT_EQ(host.errors.size(), 1u) << refused;
    EXPECT_NE(host.errors[0].find("argument 5"), std::string::npos) << host.errors[0];
  }
  EXPECT_EQ(GetSpectrum(Spectres1D, "d"), nullptr);
}

TEST_F(StoreCommandTest, SectorMaskMarksTheDirectionAndServesTheSmallAngleSum) {
  Map(Spectres2D, "img", 128, 128, [](int, int, int) { return 1.0; });
  // Centre (64, 64), direction 90 and opening 20 on a map of ones; the mask is 1 inside the sector
  // and 0 outside.
  Type("MasqueSecteur[img,64,64,90,20,\"m\"]");
  const spectre* m = GetSpectrum(Spectres2D, "m");
  ASSERT_NE(m, nullptr);
  struct Pixel {
    int i, j;
    double value;
  };
  // 90 degrees is the direction of increasing i; the opening is 10 degrees each side.
  for (const Pixel& p : {Pixel{80, 64, 1}, Pixel{120, 64, 1}, Pixel{80, 66, 1}, Pixel{80, 62, 1},
                         Pixel{80, 68, 0}, Pixel{48, 64, 0}, Pixel{64, 80, 0}, Pixel{64, 48, 0}})
    EXPECT_EQ(m->Points(p.i, p.j).Value, p.value) << p.i << "," << p.j;

  // The sum reads the mask m just made and logs one line naming source and result.
  Type("SommeDNPA[img,\"q\",m,64,64,50,6,0.5,2000]");
  ASSERT_TRUE(host.errors.empty()) << LastError();
  EXPECT_NE(GetSpectrum(Spectres1D, "q"), nullptr);
  EXPECT_EQ(host.logLines, (std::vector<std::string>{"Somme DNPA :img dans q"}));
}

TEST_F(StoreCommandTest, SmallAngleSumWithoutItsMaskSumsAndWarns) {
  Map(Spectres2D, "img", 32, 32, [](int, int, int) { return 1.0; });
  // The mask is missing, yet the sum is made and the warning is logged after the sum line; the
  // result's X type is q.
  Type("SANSsum[img,\"res\",\"nomask\",16,16,20,6,0.5,2000]");
  ASSERT_TRUE(host.errors.empty()) << LastError();
  const spectre* r = GetSpectrum(Spectres1D, "res");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->TypeX, "q");
  EXPECT_EQ(host.logLines, (std::vector<std::string>{"Somme DNPA :img dans res",
                                                     "!!ATTENTION : masque nomask non trouvé "}));
  EXPECT_TRUE(host.timerActive);

  host.logLines.clear();
  // A missing source is logged as a failure and makes no result, without an error.
  Type("SommeDNPA[\"none\",\"res2\",\"nomask\",16,16,20,6,0.5,2000]");
  EXPECT_EQ(host.logLines, (std::vector<std::string>{"!! echec Somme DNPA : none non trouvé"}));
  EXPECT_EQ(GetSpectrum(Spectres1D, "res2"), nullptr);

  // Fewer than one bin is refused; nothing is stored or logged.
  host.logLines.clear();
  // Argument 6 of 0.5 is refused as a script error, which also stops the timer.
  Type("SANSsum[img,\"res3\",\"nomask\",16,16,0.5,6,0.5,2000]");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_NE(host.errors[0].find("argument 6"), std::string::npos) << host.errors[0];
  EXPECT_EQ(GetSpectrum(Spectres1D, "res3"), nullptr);
  EXPECT_TRUE(host.logLines.empty());
  EXPECT_FALSE(host.timerActive);
}

TEST_F(StoreCommandTest, BarycentreLogsColumnAndRowIndices) {
  // A single value at (3, 7) puts the centre of gravity there; the logs show X0 is the column
  // index and Y0 the row index.
  Map(Spectres2D, "img", 10, 10, [](int i, int j, int) { return i == 3 && j == 7 ? 5.0 : 0.0; });
  Map(Spectres2D, "two", 4, 1, [](int i, int, int) { return i == 0 || i == 3 ? 1.0 : 0.0; });
  // A zero sum gives the raw sums.
  Map(Spectres2D, "flat", 3, 1, [](int i, int, int) { return i == 1 ? 1.0 : i == 2 ? -1.0 : 0; });
  // IMG finds img and the log uses the stored name; the two ones at i = 0 and 3 average to 1.5;
  // the missing spectrum logs nothing.
  Type("Barycentre2D[IMG]");
  Type("Barycentre2D[two]");
  Type("Barycentre2D[flat]");
  Type("Barycentre2D[\"none\"]");
  EXPECT_EQ(host.logLines,
            (std::vector<std::string>{"barycentre img : X0=3 Y0=7", "barycentre two : X0=1.5 Y0=0",
                                      "barycentre flat : X0=-1 Y0=0"}));
}

}  // namespace
