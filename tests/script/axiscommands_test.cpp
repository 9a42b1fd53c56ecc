// Axis, resampling, cut, pattern, remap and axis-conversion commands, run as
// statements typed into the interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "platform/NumberText.h"
#include "script/core/ScriptInterpreter.h"
#include "spectra/Spectrum.h"
#include "tests/platform/address_limit.h"
#include "tests/script/script_fixture.h"

namespace {

constexpr double kPi = std::numbers::pi;

class AxisCommandTest : public ScriptCommandTest {
 protected:
  void Run(std::string statement) { interp.ExecuteTypedStatement(statement); }
  void RunOk(const std::string& statement) {
    Run(statement);
    ASSERT_TRUE(host.errors.empty()) << statement << ": " << host.errors.front();
  }
  // Runs a statement that must be refused with exactly this message.
  void RunRefused(const std::string& statement, const std::string& message) {
    host.errors.clear();
    Run(statement);
    ASSERT_EQ(host.errors.size(), 1u) << statement;
    EXPECT_EQ(host.errors[0], message) << statement;
    host.errors.clear();
  }

  static spectre& Make1D(const std::string& name, const std::vector<double>& x,
                         const std::vector<double>& v) {
    spectre& s = *Spectres1D.Slot(AllocateSpectrum(Spectres1D, name, int(x.size()), 1, 1));
    for (std::size_t i = 0; i < x.size(); ++i) {
      s.Points(int(i), 0, 0).X = x[i];
      s.Points(int(i), 0, 0).Value = v[i];
    }
    return s;
  }
  // nx x ny map with X = x0 + i dx, Y = y0 + j dy, Value = f(X, Y).
  static spectre& Make2D(const std::string& name, int nx, int ny, double x0, double dx, double y0,
                         double dy, const std::function<double(double, double)>& f) {
    spectre& s = *Spectres2D.Slot(AllocateSpectrum(Spectres2D, name, nx, ny, 1));
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        TSpectrumPoint& p = s.Points(i, j, 0);
        p.X = x0 + i * dx;
        p.Y = y0 + j * dy;
        p.Value = f(p.X, p.Y);
      }
    return s;
  }
  static spectre* S1(const std::string& name) { return GetSpectrum(Spectres1D, name); }
  static spectre* S2(const std::string& name) { return GetSpectrum(Spectres2D, name); }
  static std::vector<double> Xs(const spectre& s) {
    std::vector<double> x;
    for (int i = 0; i < s.Nx; ++i) x.push_back(s.Points(i, 0, 0).X);
    return x;
  }
  static std::vector<double> Values(const spectre& s) {
    std::vector<double> v;
    for (int i = 0; i < s.Nx; ++i) v.push_back(s.Points(i, 0, 0).Value);
    return v;
  }
  // The source 0 .. 10 step 1 with values 100 + X.
  static void MakeRamp(const std::string& name) {
    std::vector<double> x, v;
    for (int i = 0; i <= 10; ++i) {
      x.push_back(i);
      v.push_back(100 + i);
    }
    Make1D(name, x, v);
  }
};

TEST_F(AxisCommandTest, SetAxesInPlace) {
  Make1D("a", {7, 8, 9}, {1, 2, 3});
  RunOk("setX1D[\"A\",0.5,0.1,\"mm\"]");
  const spectre& a = *S1("a");
  EXPECT_DOUBLE_EQ(a.Points(0, 0, 0).X, 0.5);
  EXPECT_DOUBLE_EQ(a.Points(1, 0, 0).X, 0.6);
  EXPECT_DOUBLE_EQ(a.Points(2, 0, 0).X, 0.7);
  EXPECT_EQ(Values(a), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(a.TypeX, "mm");
  RunOk("setX1D[\"nobody\",0.5,0.1,\"mm\"]");
  EXPECT_EQ(Spectres1D.Count(), 1);

  Make2D("m", 3, 2, 0, 1, 0, 1, [](double x, double y) { return x + 10 * y; });
  RunOk("setX2D[\"m\",-1,2,\"deg\"]");
  RunOk("setY2D[\"m\",5,-0.5,\"nm\"]");
  const spectre& m = *S2("m");
  EXPECT_EQ(m.Points(2, 1, 0).X, 3.0);
  EXPECT_EQ(m.Points(2, 1, 0).Y, 4.5);
  EXPECT_EQ(m.Points(2, 1, 0).Value, 12.0);
  EXPECT_EQ(m.TypeX, "deg");
  EXPECT_EQ(m.TypeY, "nm");
}

TEST_F(AxisCommandTest, Resize1DCases) {
  struct Case {
    double lo, hi;
    std::vector<double> x, v;
  };
  const Case cases[] = {
      // Widened: zeros below the source and from its last point on.
      {-2,
       12,
       {-2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {0, 0, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 0, 0, 0}},
      // Narrowed inside: each X keeps its own value.
      {2, 8, {2, 3, 4, 5, 6, 7, 8}, {102, 103, 104, 105, 106, 107, 108}},
      {-1, 3, {-1, 0, 1, 2, 3}, {0, 100, 101, 102, 103}},
      {7, 11, {7, 8, 9, 10, 11}, {107, 108, 109, 0, 0}},
      {20, 22, {20, 21, 22}, {0, 0, 0}},
  };
  MakeRamp("src");
  for (const Case& c : cases) {
    host.timerActive = false;
    RunOk("resize1D[\"src\"," + numtext::Shortest(c.lo) + "," + numtext::Shortest(c.hi) +
          ",\"r\"]");
    ASSERT_NE(S1("r"), nullptr);
    const spectre& r = *S1("r");
    EXPECT_EQ(Xs(r), c.x) << c.lo;
    EXPECT_EQ(Values(r), c.v) << c.lo;
    EXPECT_EQ(r.TypeY, "raw");
    EXPECT_TRUE(host.timerActive);  // turned on again at its end
  }
  // In place: the source is read before the result replaces it.
  RunOk("resize1D[\"src\",2,4,\"SRC\"]");
  EXPECT_EQ(Values(*S1("src")), (std::vector<double>{102, 103, 104}));
  EXPECT_EQ(Spectres1D.Count(), 2);
}

TEST_F(AxisCommandTest, Resample1DIntegratesOverBins) {
  Make1D("ones", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, std::vector<double>(11, 1.0));
  RunOk("resample1D[\"ones\",2,\"r\"]");
  EXPECT_EQ(Xs(*S1("r")), (std::vector<double>{0, 2, 4, 6, 8}));
  EXPECT_EQ(Values(*S1("r")), (std::vector<double>{2, 2, 2, 2, 2}));
  // One bin of width 7 around 0 sums 3.5 + 3.5 source steps.
  RunOk("resample1D[\"ones\",7,\"r\"]");
  EXPECT_EQ(Values(*S1("r")), (std::vector<double>{7}));
  // Uneven X: the sums stop at the last point (the bin around 9 reads only 0..1).
  Make1D("short", {0, 1, 20}, {1, 1, 1});
  RunOk("resample1D[\"short\",9,\"r\"]");
  const spectre& r = *S1("r");
  ASSERT_EQ(r.Nx, 2);
  EXPECT_TRUE(std::isfinite(r.Points(1, 0, 0).Value));
}

TEST_F(AxisCommandTest, ResampleInterpolatesLinearly) {
  Make1D("sq", {0, 2, 4, 6, 8, 10}, {0, 4, 16, 36, 64, 100});
  RunOk("Resample[\"sq\",0.5,\"r\"]");
  const spectre& r = *S1("r");
  ASSERT_EQ(r.Nx, 21);
  EXPECT_DOUBLE_EQ(r.Points(1, 0, 0).X, 0.5);
  EXPECT_DOUBLE_EQ(r.Points(1, 0, 0).Value, 1.0);
  EXPECT_DOUBLE_EQ(r.Points(5, 0, 0).Value, 7.0);  // X = 2.5 between 4 and 16
  EXPECT_DOUBLE_EQ(r.Points(20, 0, 0).Value, 100.0);
  EXPECT_EQ(r.TypeX, "");

  Make2D("m", 5, 3, 0, 1, 0, 1, [](double x, double y) { return x + 10 * y; });
  RunOk("Resample2D[\"m\",0.5,0.5,\"m2\"]");
  const spectre& m2 = *S2("m2");
  ASSERT_EQ(m2.Nx, 9);
  ASSERT_EQ(m2.Ny, 5);
  EXPECT_DOUBLE_EQ(m2.Points(3, 1, 0).Value, 6.5);
  EXPECT_DOUBLE_EQ(m2.Points(8, 4, 0).Value, 24.0);
}

TEST_F(AxisCommandTest, CutSpacesPointsLengthOverN) {
  Make2D("m", 11, 3, 0, 1, 0, 1, [](double x, double y) { return 2 * x + y; });
  RunOk("Cut[\"m\",0,0,10,0,1,\"c\"]");
  const spectre& c = *S1("c");
  ASSERT_EQ(c.Nx, 11);
  for (int i = 0; i < 11; ++i) {
    EXPECT_NEAR(c.Points(i, 0, 0).X, i * 10.0 / 11, 1e-12);
    EXPECT_NEAR(c.Points(i, 0, 0).Value, 2 * i * 10.0 / 11, 1e-12);
  }
  // A diagonal cut reports X, not the distance along the cut.
  RunOk("Cut[\"m\",0,0,3,2,0.5,\"c\"]");
  EXPECT_EQ(S1("c")->Nx, 8);  // sqrt(13) / 0.5 = 7.2 -> 7, + 1
  EXPECT_NEAR(S1("c")->Points(4, 0, 0).X, 4 * 3.0 / 8, 1e-12);
  EXPECT_NEAR(S1("c")->Points(4, 0, 0).Value, 2 * 1.5 + 1.0, 1e-12);
}

TEST_F(AxisCommandTest, LinesAndGrid) {
  Make2D("m", 5, 4, 10, 1, 20, 2, [](double, double) { return 7.0; });
  RunOk("lineX[\"m\",12.2,3,\"lx\"]");
  RunOk("lineY[\"m\",23.5,4,\"ly\"]");
  RunOk("line[\"m\",10,20,14,26,5,\"l\"]");
  const spectre &lx = *S2("lx"), &ly = *S2("ly"), &l = *S2("l");
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(lx.Points(i, j, 0).Value, i == 2 ? 3.0 : 0.0);
      EXPECT_EQ(ly.Points(i, j, 0).Value, j == 2 ? 4.0 : 0.0);
      // Y on the line: 20 + 1.5 (X - 10); within half a Y step (1).
      const double y = 20 + 1.5 * i;
      EXPECT_EQ(l.Points(i, j, 0).Value, std::fabs(20 + 2 * j - y) < 1 ? 5.0 : 0.0) << i << j;
      EXPECT_EQ(lx.Points(i, j, 0).X, 10.0 + i);
      EXPECT_EQ(ly.Points(i, j, 0).Y, 20.0 + 2 * j);
    }
  // A line drawn from right to left marks nothing; an X step of 0 marks nothing.
  RunOk("line[\"m\",14,26,10,20,5,\"l\"]");
  EXPECT_EQ(SumSpectrum(*S2("l")), 0.0);
  Make2D("flat", 3, 3, 1, 0, 0, 1, [](double, double) { return 0.0; });
  RunOk("lineX[\"flat\",1,3,\"lx\"]");
  EXPECT_EQ(SumSpectrum(*S2("lx")), 0.0);

  RunOk("Grid[\"g\",0,1,10,5,0,1,10,5]");
  const spectre& g = *S2("g");
  ASSERT_EQ(g.Nx, 10);
  ASSERT_EQ(g.Ny, 10);
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j)
      EXPECT_EQ(g.Points(i, j, 0).Value, (i % 5 == 0 || j % 5 == 0) ? 1.0 : 0.0);
  EXPECT_EQ(g.Points(9, 4, 0).X, 9.0);
}

TEST_F(AxisCommandTest, UnusableStepsAndSizesAreRefused) {
  MakeRamp("src");
  Make1D("one", {3}, {1});
  Make2D("m", 4, 4, 0, 1, 0, 1, [](double, double) { return 1.0; });
  Make2D("col", 1, 4, 0, 1, 0, 1, [](double, double) { return 1.0; });
  Make2D("row", 4, 1, 0, 1, 0, 1, [](double, double) { return 1.0; });
  const struct {
    const char* statement;
    const char* message;
  } cases[] = {
      {"resize1D[\"one\",0,2,\"r\"]",
       "resize1D : argument 1 (spectre) refusé : un seul point, pas de pas"},
      {"resize1D[\"src\",5,2,\"r\"]", "resize1D : argument 3 (X fin) refusé : 2"},
      {"resample1D[\"src\",0,\"r\"]", "resample1D : argument 2 (pas) refusé : 0"},
      {"resample1D[\"src\",30,\"r\"]", "resample1D : argument 2 (pas) refusé : 30"},
      {"Resample[\"src\",0,\"r\"]", "Resample : argument 2 (pas) refusé : 0"},
      {"Resample2D[\"m\",1,0,\"r\"]", "Resample2D : argument 3 (pas Y) refusé : 0"},
      {"Cut[\"m\",0,0,1,1,0,\"r\"]", "Cut : argument 6 (pas) refusé : 0"},
      {"lineX[\"col\",0,1,\"r\"]",
       "lineX : argument 1 (carte) refusé : une seule colonne, pas de pas en X"},
      {"lineY[\"row\",0,1,\"r\"]",
       "lineY : argument 1 (carte) refusé : une seule ligne, pas de pas en Y"},
      {"line[\"row\",0,0,1,1,1,\"r\"]",
       "line : argument 1 (carte) refusé : une seule ligne, pas de pas en Y"},
      {"Grid[\"r\",0,1,10,0.4,0,1,10,5]", "Grid : argument 5 (période X) refusé : 0.4"},
      {"Grid[\"r\",0,0,10,5,0,1,10,5]", "Grid : argument 3 (pas X) refusé : 0"},
      {"RemapZELMtoPiPf[\"m\",0,\"r\"]", "RemapZELMtoPiPf : argument 2 (lambda) refusé : 0"},
      {"RemapTiTftoQxQz[\"m\",0.5,0,0,1,0,1,1,\"r\"]",
       "RemapTiTftoQxQz : argument 4 (pas) refusé : 0"},
      // A one-row map cannot be interpolated: the halt names the command.
      {"Cut[\"row\",0,0,3,0,1,\"r\"]",
       "Cut : Interpolation in row needs two points along each axis"},
      {"Resample2D[\"row\",1,1,\"r\"]",
       "Resample2D : Interpolation in row needs two points along each axis"},
  };
  for (const auto& c : cases) RunRefused(c.statement, c.message);
  // A grid beyond what the machine holds is refused before it is allocated.
  RunRefused("Resample2D[\"m\",0.00003,0.00003,\"r\"]",
             "Resample2D : 100001 x 100001 x 1 points : trop de points (limite " +
                 std::to_string(TPointGrid::MaxPoints()) + " points)");
  EXPECT_EQ(S1("r"), nullptr);
  EXPECT_EQ(S2("r"), nullptr);
  EXPECT_EQ(Spectres1D.Count(), 2);
}

// Under an address-space limit the limits follow the memory this process may
// take: Resample2D beyond it is refused naming it, within it but beyond what
// is left says that memory ran short; Remap_HKL_7R4 refuses a grid beyond it
// before reading its file.
TEST_F(AxisCommandTest, GridLimitsFollowAnAddressSpaceLimit) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  const addresslimit::Outcome run =
      addresslimit::RunUnderLimit(std::uint64_t{256} << 20, [this](std::uint64_t limit) {
        // The address-space limit, unless a container or the machine has less.
        const std::uint64_t most =
            std::min<std::uint64_t>(limit / sizeof(TSpectrumPoint), TPointGrid::MaxPoints());
        std::ostringstream out;
        out << most << "\n";
        // A source over X = 0 .. columns - 1 and Y = 0 .. 999: step 1 gives columns x 1000 points.
        for (const std::uint64_t columns : {most / 1000 + 1, most / 1000 - 1}) {
          Make2D("m", 2, 2, 0, double(columns - 1), 0, 999, [](double, double) { return 1.0; });
          host.errors.clear();
          Run("Resample2D[\"m\",1,1,\"r\"]");
          out << LastError() << "\n";
        }
        // The grid's cells take 104 bytes each: one more cell per axis than fits.
        const std::uint64_t cells = std::min<std::uint64_t>(1 << 25, most * 40 / 104);
        const long long side = std::llround(std::cbrt(double(cells))) + 1;
        out << side << "\n" << cells << "\n";
        host.errors.clear();
        Run("Remap_HKL_7R4[\"absent.hkl\",0," + std::to_string(side - 1) + ",0," +
            std::to_string(side - 1) + ",0," + std::to_string(side - 1) + ",1,1,\"h\"]");
        out << LastError() << "\n" << (S2("r") == nullptr) << "\n";
        return out.str();
      });
  ASSERT_TRUE(run.ended) << run.text;
  std::istringstream in(run.text);
  std::string most, beyond, within, side, cells, hkl, noResult;
  for (std::string* line : {&most, &beyond, &within, &side, &cells, &hkl, &noResult})
    std::getline(in, *line);
  const std::uint64_t points = std::stoull(most);
  EXPECT_EQ(beyond, "Resample2D : " + std::to_string(points / 1000 + 1) +
                        " x 1000 x 1 points : trop de points (limite " + most + " points)");
  EXPECT_EQ(within, "Resample2D : " + std::to_string(points / 1000 - 1) +
                        " x 1000 x 1 points : mémoire insuffisante");
  const long long n = std::stoll(side);
  EXPECT_EQ(hkl, "Remap_HKL_7R4 : argument 8 (pas) refusé : 1 (" + std::to_string(n * n * n) +
                     " cellules, limite " + cells + ")");
  EXPECT_EQ(noResult, "1");
}

TEST_F(AxisCommandTest, RemapAnglesToQxQz) {
  // Source over incident and exit angles (degrees), linear in both.
  Make2D("ang", 51, 51, 0, 0.1, 0, 0.1, [](double x, double y) { return x + y; });
  RunOk("RemapTiTftoQxQz[\"ang\",0.5,-10,1,10,0,0.01,1,\"q\"]");
  const spectre& q = *S2("q");
  ASSERT_EQ(q.Nx, 21);
  ASSERT_EQ(q.Ny, 101);
  EXPECT_EQ(q.TypeX, "µm-1");
  EXPECT_EQ(q.TypeY, "nm-1");
  for (int i = 0; i < 21; ++i) EXPECT_TRUE(std::isfinite(q.Points(i, 0, 0).Value));
  // Qx = 0, Qz = 0.5: both angles S / 2, S = (Qz + 1e-6) lambda / (2 pi); the sum is S in degrees.
  const double s = (0.5 + 1e-6) * 0.5 / 2 / kPi;
  EXPECT_NEAR(q.Points(10, 50, 0).Value, s * 180 / kPi, 1e-9);
  // Qx = 10 at small Qz: angles far outside the source.
  EXPECT_EQ(q.Points(20, 1, 0).Value, 0.0);
  // The other names share the handler.
  RunOk("RemapPiPftoTiTf[\"ang\",0.5,-10,1,10,0,0.01,1,\"q2\"]");
  EXPECT_EQ(S2("q2")->Points(10, 50, 0).Value, q.Points(10, 50, 0).Value);
}

TEST_F(AxisCommandTest, RemapTimeOfFlightKeepsPositiveExitAnglesInAH) {
  // Unit values over wavelength 0 .. 5000 and angle -90 .. 90 degrees.
  Make2D("tof", 2, 2, 0, 5000, -90, 180, [](double, double) { return 1.0; });
  RunOk("RemapTOFtoQxQz[\"tof\",1,-0.1,0.01,0.1,0,0.01,0.1,\"r\"]");
  const spectre &r = *S2("r"), &ah = *S2("r_AH");
  ASSERT_EQ(r.Nx, 21);
  ASSERT_EQ(r.Ny, 11);
  EXPECT_EQ(r.TypeX, "nm-1");
  EXPECT_EQ(ah.TypeX, "");
  EXPECT_EQ(r.Points(10, 0, 0).Value, 0.0);  // Qx = Qz = 0: no angle (0 / 0)
  EXPECT_EQ(ah.Points(10, 0, 0).Value, 0.0);
  const double a = kPi / 180;
  int negative = 0, kept = 0;
  for (int i = 0; i < 21; ++i)
    for (int j = 0; j < 11; ++j) {
      const double qx = r.Points(i, j, 0).X, qz = r.Points(i, j, 0).Y;
      const double p = std::sin(a) * qz - std::cos(a) * qx, q2 = qx * qx + qz * qz;
      const double beta = std::asin(2 * qz * p / q2 - std::sin(a));
      const double v = r.Points(i, j, 0).Value;
      if (beta < 0 && v != 0) ++negative;
      if (beta >= 0 && v != 0) ++kept;
      EXPECT_EQ(ah.Points(i, j, 0).Value, beta >= 0 ? v : 0.0) << i << " " << j;
    }
  EXPECT_GT(negative, 0);
  EXPECT_GT(kept, 0);

  // Where arcsin is undefined the angle is not a number: 0 in both results,
  // though the wavelength lies inside the source.
  RunOk("RemapTOFtoPiPf[\"tof\",30,0.1,0.1,0.1,0.3,0.1,0.3,\"n\"]");
  EXPECT_EQ(S2("n")->Points(0, 0, 0).Value, 0.0);
  EXPECT_EQ(S2("n_AH")->Points(0, 0, 0).Value, 0.0);
  RunOk("RemapTOFtoPiPf[\"tof\",1,0.01,0.01,0.1,-0.05,0.01,0.05,\"p\"]");
  EXPECT_EQ(S2("p")->TypeY, "au");
  EXPECT_EQ(S2("p_AH")->Points(0, 0, 0).Value, 0.0);  // Pf < 0: beta < 0
  EXPECT_EQ(S2("p")->Points(0, 0, 0).Value, 1.0);
}

TEST_F(AxisCommandTest, AxisConversions) {
  Make2D("z", 3, 2, 0, 10, 0, 5, [](double x, double y) { return x - y; });
  RunOk("RemapZELMtoPiPf[\"z\",0.5,\"z\"]");  // in place
  const spectre& z = *S2("z");
  EXPECT_NEAR(z.Points(1, 0, 0).X, 0.12566370614359174, 1e-15);
  EXPECT_NEAR(z.Points(1, 1, 0).Y, 2 * kPi / 0.5 * 5 / 1000, 1e-15);
  EXPECT_EQ(z.Points(2, 1, 0).Value, 15.0);
  EXPECT_EQ(z.TypeX, "nm-1");

  Make1D("l", {0.2, 0.4, 0.6}, {1, 2, 3});
  RunOk("ConvertL2Q[\"l\",30,\"q\"]");
  const spectre& q = *S1("q");
  EXPECT_NEAR(q.Points(0, 0, 0).X, 2 * kPi / 0.6, 1e-12);
  EXPECT_NEAR(q.Points(2, 0, 0).X, 2 * kPi / 0.2, 1e-12);
  EXPECT_EQ(Values(q), (std::vector<double>{3, 2, 1}));

  Make1D("t", {0, 0, 0}, {4, 5, 6});
  RunOk("SetTOFaxisQz[\"t\",10,100,30,\"Q\"]");
  RunOk("SetTOFaxisLambda[\"t\",10,100,\"A\"]");
  const spectre& t = *S1("t");
  EXPECT_NEAR(t.Points(0, 0, 0).X, 0.059, 1e-15);
  EXPECT_NEAR(t.Points(1, 0, 0).X, 0.0649, 1e-15);
  EXPECT_NEAR(t.Points(2, 0, 0).X, 0.0708, 1e-15);
  EXPECT_EQ(t.TypeX, "A");
  const spectre& tq = *S1("t_Q");
  EXPECT_NEAR(tq.Points(2, 0, 0).X, 2 * kPi / 0.0059, 1e-9);
  EXPECT_NEAR(tq.Points(0, 0, 0).X, 2 * kPi / 0.00708, 1e-9);
  EXPECT_EQ(Values(tq), (std::vector<double>{6, 5, 4}));
  EXPECT_EQ(tq.TypeX, "Q");
  // A channel time of 0 gives an infinite Q.
  RunOk("SetTOFaxisQz[\"t\",10,0,30,\"Q\"]");
  EXPECT_TRUE(std::isinf(S1("t_Q")->Points(2, 0, 0).X));

  Make1D("c", {2}, {3});
  RunOk("Kratky[\"c\"]");
  EXPECT_EQ(S1("ck")->Points(0, 0, 0).X, 2.0);
  EXPECT_EQ(S1("ck")->Points(0, 0, 0).Value, 12.0);
  // Missing curves: nothing made.
  RunOk("Kratky[\"none\"]");
  RunOk("ConvertL2Q[\"none\",30,\"q9\"]");
  EXPECT_EQ(S1("nonek"), nullptr);
  EXPECT_EQ(S1("q9"), nullptr);
}

}  // namespace
