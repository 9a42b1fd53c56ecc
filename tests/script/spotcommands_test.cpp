// Three-dimensional, spot-finding, detector correction and PSD data commands,
// and the spot-finding routines behind them.
#include <fftw3.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/NumberText.h"
#include "script/core/HklRemap.h"
#include "script/core/ScriptInterpreter.h"
#include "script/core/SpotFinding.h"
#include "spectra/Spectrum.h"
#include "tests/script/script_fixture.h"

namespace {

namespace fs = std::filesystem;

class SpotCommandTest : public ScriptCommandTest {
 protected:
  void SetUp() override {
    ScriptCommandTest::SetUp();
    UseScratchFolder("veltrane_spot_test");
  }
  void Run(std::string statement) { interp.ExecuteTypedStatement(statement); }
  void RunOk(const std::string& statement) {
    Run(statement);
    ASSERT_TRUE(host.errors.empty()) << statement << ": " << host.errors.front();
  }
  std::string File(const std::string& name) const { return (dir / name).string(); }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static spectre& Image(const std::string& name, int nx, int ny,
                        const std::function<double(int, int)>& f) {
    spectre& s = *Spectres2D.Slot(AllocateSpectrum(Spectres2D, name, nx, ny, 1));
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) s.Points(i, j, 0).Value = f(i, j);
    return s;
  }
  static spectre* S1(const std::string& name) { return GetSpectrum(Spectres1D, name); }
  static spectre* S2(const std::string& name) { return GetSpectrum(Spectres2D, name); }
  static spectre* S3(const std::string& name) { return GetSpectrum(Spectres3D, name); }
  static double V(const spectre* s, int i, int j, int k = 0) { return s->Points(i, j, k).Value; }
  // The (i, j) of every pixel holding 1.
  static std::vector<std::pair<int, int>> Ones(const spectre* s) {
    std::vector<std::pair<int, int>> at;
    for (int j = 0; j < s->Ny; ++j)
      for (int i = 0; i < s->Nx; ++i)
        if (s->Points(i, j, 0).Value == 1.0) at.emplace_back(i, j);
    return at;
  }
};

using Positions = std::vector<std::pair<int, int>>;

// ---- Three-dimensional commands

TEST_F(SpotCommandTest, Spectre3DTo2DPlanesAndMonitorModes) {
  spectre& s = *Spectres3D.Slot(AllocateSpectrum(Spectres3D, "v", 32, 64, 4));
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 64; ++j)
      for (int k = 0; k < 4; ++k) {
        TSpectrumPoint& p = s.Points(i, j, k);
        p.X = i * 0.5;
        p.Y = j * 2;
        p.Z = 10.0 * (k + 1);
        p.Value = 100 * k + i + 0.01 * j;
        p.Monitor = 9;
      }
  s.Comment = "run";
  s.TypeZ = "s";
  s.MonitorCount = 400;
  SetSpectrumExpCond(s, "T", 300);
  SetSpectrumExpCond(s, "H", 1.5);

  RunOk("Spectre3DTo2D[\"v\",\"p\",1,\"\"]");
  const spectre* p = S2("p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Nx, 32);
  EXPECT_EQ(p->Ny, 64);
  EXPECT_EQ(p->Points(3, 5, 0).Value, 3.05);
  EXPECT_EQ(p->Points(3, 5, 0).X, 1.5);
  EXPECT_EQ(p->Points(3, 5, 0).Y, 10.0);
  EXPECT_EQ(p->Points(3, 5, 0).Z, 10.0);
  EXPECT_EQ(p->Points(3, 5, 0).Monitor, 1.0);
  EXPECT_EQ(p->Comment, "run");
  EXPECT_EQ(p->TypeZ, "s");
  ASSERT_EQ(p->NbExpCond, 4);
  const char* names[] = {"T", "H", "lt", "NormMoniteur"};
  const double values[] = {300, 1.5, 10, 0};
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(p->ExpCond[n].Name, names[n]);
    EXPECT_EQ(p->ExpCond[n].Value, values[n]);
  }
  EXPECT_EQ(p->MonitorCount, 400.0);

  const struct {
    int plane;
    const char* mode;
    double monitorCount, normMonitor;
  } cases[] = {
      {1, "norm/nombre", 100, 1},
      {1, "norm/inter", 100, 2},  // 400 x 10 / 40
      {3, "norm/inter", 100, 2},  // 400 x (30 - 20) / 40
      {4, "Norm/Inter", 400, 0},  // modes are compared exactly
  };
  for (const auto& c : cases) {
    RunOk("Spectre3DTo2D[\"v\",\"p\"," + std::to_string(c.plane) + ",\"" + c.mode + "\"]");
    double norm = -1;
    ASSERT_TRUE(GetSpectrumExpCond(*S2("p"), "NormMoniteur", norm));
    EXPECT_EQ(S2("p")->MonitorCount, c.monitorCount) << c.mode << c.plane;
    EXPECT_EQ(norm, c.normMonitor);
    EXPECT_EQ(V(S2("p"), 0, 0), 100.0 * (c.plane - 1));
  }
  // 800 counts over 8 planes: 100 per plane.
  spectre& eight = *Spectres3D.Slot(AllocateSpectrum(Spectres3D, "e", 2, 2, 8));
  eight.MonitorCount = 800;
  RunOk("Spectre3DTo2D[\"e\",\"p\",8,\"norm/nombre\"]");
  EXPECT_EQ(S2("p")->MonitorCount, 100.0);
  RunOk("Spectre3DTo2D[\"e\",\"q\",9,\"norm/nombre\"]");
  EXPECT_EQ(S2("q"), nullptr);
  // Planes outside 1 .. Nz make nothing.
  RunOk("Spectre3DTo2D[\"v\",\"q\",5,\"\"]");
  RunOk("Spectre3DTo2D[\"v\",\"q\",0,\"\"]");
  EXPECT_EQ(S2("q"), nullptr);
  // "norm/inter" with a last Z of 0 is refused.
  for (int k = 0; k < 4; ++k) s.Points(0, 0, k).Z = 0;
  Run("Spectre3DTo2D[\"v\",\"q\",2,\"norm/inter\"]");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0],
            "Spectre3DTo2D : argument 4 (mode) refusé : norm/inter avec un dernier Z nul");
  EXPECT_EQ(S2("q"), nullptr);
}

TEST_F(SpotCommandTest, RemapHklAveragesAndSmooths) {
  Write("pts.txt",
        "h k l I\r\n"  // a header adds nothing
        "0 0 0 2\r\n"
        "0.1 0 0 4\r\n"  // same cell as the line before
        "\r\n"
        "2.000000005 1 1 7\n"   // within the tolerance above h max
        "2.00000002 1 1 100\n"  // beyond it
        "1,1,1,5\n"
        "x 1 1 9\n"
        "1 2\n");  // missing numbers are 0: (1, 2, 0) with I = 0
  RunOk("Remap_HKL_7R4[\"" + File("pts.txt") + "\",0,2,0,2,0,2,1,0,\"g\"]");
  const spectre *a = S3("g"), *r = S3("gr");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(a->Nx, 3);
  EXPECT_EQ(a->Nz, 3);
  EXPECT_EQ(V(a, 0, 0, 0), 3.0);
  EXPECT_EQ(a->Points(0, 0, 0).Monitor, 2.0);
  EXPECT_EQ(V(a, 2, 1, 1), 7.0);
  EXPECT_EQ(a->Points(2, 1, 1).Monitor, 1.0);
  EXPECT_EQ(V(a, 1, 1, 1), 5.0);
  EXPECT_EQ(a->Points(1, 2, 0).Monitor, 1.0);
  EXPECT_EQ(V(a, 1, 2, 0), 0.0);
  EXPECT_TRUE(std::isnan(V(a, 2, 2, 2)));  // no point: 0 / 0
  EXPECT_EQ(a->Points(2, 2, 2).Monitor, 0.0);
  EXPECT_EQ(a->Points(2, 1, 0).X, 2.0);
  EXPECT_EQ(a->Points(2, 1, 0).Y, 1.0);
  EXPECT_EQ(a->Points(2, 1, 0).Z, 0.0);
  // Radius 0: R is A where A has points, 0 elsewhere.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        const double expected = a->Points(i, j, k).Monitor != 0 ? V(a, i, j, k) : 0.0;
        EXPECT_EQ(V(r, i, j, k), expected);
        EXPECT_EQ(r->Points(i, j, k).Monitor, 0.0);
      }

  // Radius 1 at the centre (1, 1, 1): the corner (0, 0, 0) weighs 1 / sqrt(3),
  // the edge (2, 1, 1) and the face (1, 2, 0) 1, the cell itself 1.
  RunOk("Remap_HKL_7R4[\"" + File("pts.txt") + "\",0,2,0,2,0,2,1,1,\"g\"]");
  EXPECT_DOUBLE_EQ(V(S3("gr"), 1, 1, 1), 3 / std::sqrt(3.0) + 7 + 5 + 0);
  // Corner (0, 0, 0): itself 3 and (1, 1, 1) at sqrt(3); (1, 2, 0) is out of reach.
  EXPECT_DOUBLE_EQ(V(S3("gr"), 0, 0, 0), 3 + 5 / std::sqrt(3.0));
}

TEST_F(SpotCommandTest, RemapHklRefusalsAndMissingFile) {
  Write("pts.txt", "0 0 0 1\n");
  spectre& old = *Spectres3D.Slot(AllocateSpectrum(Spectres3D, "g", 1, 1, 1));
  old.Points(0, 0, 0).Value = 42;
  const std::string file = File("pts.txt");
  const struct {
    std::string statement, message;
  } cases[] = {
      {"Remap_HKL_7R4[\"" + file + "\",0,2,0,2,0,2,0,0,\"g\"]",
       "Remap_HKL_7R4 : argument 8 (pas) refusé : 0"},
      {"Remap_HKL_7R4[\"" + file + "\",2,0,0,2,0,2,1,0,\"g\"]",
       "Remap_HKL_7R4 : argument 3 (h fin) refusé : 0"},
      {"Remap_HKL_7R4[\"" + file + "\",0,2,0,2,0,2,1,-1,\"g\"]",
       "Remap_HKL_7R4 : argument 9 (rayon) refusé : -1"},
      // A mistyped small step: the grid is refused before it is allocated.
      {"Remap_HKL_7R4[\"" + file + "\",0,2,0,2,0,2,0.001,0,\"g\"]",
       "Remap_HKL_7R4 : argument 8 (pas) refusé : 0.001 (8012006001 cellules, limite 33554432)"},
      {"Remap_HKL_7R4[\"" + File("none.txt") + "\",0,2,0,2,0,2,1,0,\"g\"]",
       "Remap_HKL_7R4 : impossible d'ouvrir le fichier " + File("none.txt")},
  };
  for (const auto& c : cases) {
    host.errors.clear();
    Run(c.statement);
    ASSERT_EQ(host.errors.size(), 1u) << c.statement;
    EXPECT_EQ(host.errors[0], c.message);
  }
  EXPECT_EQ(V(S3("g"), 0, 0, 0), 42.0);
  EXPECT_EQ(S3("gr"), nullptr);
}

TEST(HklSmoothing, SameSumsOnEveryThreadCount) {
  THklBox box;
  box.h1 = box.k1 = box.l1 = 20;
  box.step = 1;
  THklGrid grid = MakeHklGrid(box);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> coord(0, 20), intensity(0, 100);
  for (int n = 0; n < 3000; ++n)
    AddHklLine(grid, box,
               numtext::Shortest(coord(random)) + " " + numtext::Shortest(coord(random)) + " " +
                   numtext::Shortest(coord(random)) + " " + numtext::Shortest(intensity(random)));
  AverageHklGrid(grid);
  const std::vector<double> one = SmoothHklGrid(grid, 2, 1);
  const std::vector<double> many = SmoothHklGrid(grid, 2, 4);
  EXPECT_EQ(one, many);
  // A cell on the plain definition.
  const int a = 10, b = 3, c = 0;
  double sum = 0;
  for (int x = a - 2; x <= a + 2; ++x)
    for (int y = b - 2; y <= b + 2; ++y)
      for (int z = c - 2; z <= c + 2; ++z) {
        if (x < 0 || y < 0 || z < 0 || x > 20 || y > 20 || z > 20) continue;
        if (grid.monitor[grid.Cell(x, y, z)] == 0) continue;
        const double v = grid.value[grid.Cell(x, y, z)];
        if (x != a && y != b && z != c)
          sum += v / std::sqrt(double((x - a) * (x - a) + (y - b) * (y - b) + (z - c) * (z - c)));
        else
          sum += v;
      }
  EXPECT_EQ(one[grid.Cell(a, b, c)], sum);
}

// ---- Spot finding

TEST_F(SpotCommandTest, ThresholdReachesTheLevel) {
  const double values[] = {4.99, 5, 6};
  Image("img", 3, 1, [&](int i, int) { return values[i]; });
  RunOk("threshold[\"img\",5,\"img\"]");
  EXPECT_EQ(V(S2("img"), 0, 0), 0.0);
  EXPECT_EQ(V(S2("img"), 1, 0), 1.0);
  EXPECT_EQ(V(S2("img"), 2, 0), 1.0);
}

TEST_F(SpotCommandTest, FindCentresPeelsSpotsToTheirMiddle) {
  // An isolated pixel, squares of 3, 5, 9 and 11 pixels a side, a 2-valued
  // blob. The first peel and four passes reach the middle of squares up to 9
  // pixels a side; an 11 x 11 square still has a 3 x 3 core after them.
  auto square = [](int i, int j, int i0, int j0, int side) {
    return i >= i0 && i < i0 + side && j >= j0 && j < j0 + side;
  };
  Image("img", 80, 20, [&](int i, int j) {
    if (i == 3 && j == 3) return 1.0;
    if (square(i, j, 9, 9, 3) || square(i, j, 20, 5, 5) || square(i, j, 40, 5, 9) ||
        square(i, j, 55, 3, 11))
      return 1.0;
    if (square(i, j, 30, 10, 5)) return 2.0;
    return 0.0;
  });
  spectre& aux = Image("aux", 2, 2, [](int, int) { return 5.0; });
  (void)aux;
  RunOk("FindCentres[\"img\",\"c\"]");
  EXPECT_EQ(Ones(S2("c")), (Positions{{22, 7}, {44, 9}, {10, 10}}));
  // The user's "aux" survives; no scratch image is left.
  ASSERT_NE(S2("aux"), nullptr);
  EXPECT_EQ(V(S2("aux"), 1, 1), 5.0);
  EXPECT_EQ(S2("auxB"), nullptr);
  EXPECT_EQ(Spectres2D.Count(), 3);
}

TEST_F(SpotCommandTest, CloseCentresMerge) {
  const struct {
    Positions before, after;
  } cases[] = {
      {{{10, 20}, {17, 20}}, {{14, 20}}},            // 49 < 50: midpoint 13.5 -> 14
      {{{10, 20}, {18, 20}}, {{10, 20}, {18, 20}}},  // 64: apart
      {{{10, 20}, {13, 20}}, {{12, 20}}},            // 11.5 -> 12
      {{{10, 10}, {15, 15}}, {{10, 10}, {15, 15}}},  // 25 + 25 = 50 is not below 50
      {{{10, 10}, {14, 15}}, {{12, 12}}},            // 16 + 25 = 41
  };
  for (const auto& c : cases) {
    TSpotImage img(40, 40);
    for (auto [i, j] : c.before) img.at(i, j) = 1;
    MergeCloseCentres(img);
    Positions after;
    for (int j = 0; j < 40; ++j)
      for (int i = 0; i < 40; ++i)
        if (img.at(i, j) == 1) after.emplace_back(i, j);
    EXPECT_EQ(after, c.after);
  }
}

// The merging pass as plainly written: every ordered pair of the list.
void MergeEveryPair(TSpotImage& img) {
  std::vector<std::pair<int, int>> list;
  for (int j = 1; j < img.ny - 1; ++j)
    for (int i = 1; i < img.nx - 1; ++i)
      if (img.at(i, j) == 1) list.emplace_back(i, j);
  for (std::size_t p = 0; p < list.size(); ++p)
    for (std::size_t q = 0; q < list.size(); ++q) {
      if (p == q) continue;
      const auto [ip, jp] = list[p];
      const auto [iq, jq] = list[q];
      if ((ip - iq) * (ip - iq) + (jp - jq) * (jp - jq) < 50) {
        img.at(ip, jp) = 0;
        img.at(iq, jq) = 0;
        img.at(int(std::nearbyint((ip + iq) / 2.0)), int(std::nearbyint((jp + jq) / 2.0))) = 1;
      }
    }
}

TEST(SpotMerging, NearbySearchAgreesWithEveryPair) {
  std::mt19937 random(11);
  for (int density : {50, 400, 1500}) {
    TSpotImage a(120, 90);
    std::uniform_int_distribution<int> ci(1, 118), cj(1, 88);
    for (int n = 0; n < density; ++n) a.at(ci(random), cj(random)) = 1;
    TSpotImage b = a;
    for (int pass = 0; pass < 4; ++pass) {
      MergeCloseCentres(a);
      MergeEveryPair(b);
      ASSERT_EQ(a.v, b.v) << density << " pass " << pass;
    }
  }
}

TEST_F(SpotCommandTest, FindCentres2OpensWindowsAwayFromTheEdges) {
  Image("img", 40, 30, [](int i, int j) {
    if (i >= 10 && i <= 12 && j >= 5 && j <= 7) return 1.0;    // found
    if (i >= 2 && i <= 4 && j >= 5 && j <= 7) return 1.0;      // within 5 columns of the left
    if (i >= 20 && i <= 22 && j >= 22 && j <= 24) return 1.0;  // in the last 10 rows
    return 0.0;
  });
  RunOk("FindCentres2[\"img\",\"c\"]");
  EXPECT_EQ(Ones(S2("c")), (Positions{{11, 6}}));
  ASSERT_NE(S2("auxB"), nullptr);  // the peeled image stays
  EXPECT_EQ(V(S2("auxB"), 11, 6), 1.0);
  EXPECT_EQ(V(S2("auxB"), 10, 5), 0.0);
}

TEST_F(SpotCommandTest, FindCentres3TracesClusters) {
  Image("img", 30, 30, [](int i, int j) {
    if (i == 5 && j == 5) return 257.0;  // low 8 bits: 1
    const bool plus = (i == 15 && j >= 14 && j <= 16) || (j == 15 && i >= 14 && i <= 16);
    if (plus) return 1.0;                          // 5 pixels
    if (i == 0 && j >= 20 && j <= 22) return 1.0;  // on the border: dropped
    return 0.0;
  });
  RunOk("FindCentres3[\"img\",\"c\"]");
  EXPECT_EQ(Ones(S2("c")), (Positions{{5, 5}, {15, 15}}));
  const spectre* hist = S1("img_hist");
  ASSERT_NE(hist, nullptr);
  EXPECT_EQ(hist->Nx, 2048);
  EXPECT_EQ(V(hist, 1, 0), 1.0);
  EXPECT_EQ(V(hist, 5, 0), 1.0);
  EXPECT_EQ(V(hist, 3, 0), 0.0);
  EXPECT_EQ(SumSpectrum(*hist), 2.0);
  EXPECT_EQ(V(S2("auxB"), 5, 5), 257.0);
  // Results are made in order: a result named "P" is replaced by the power.
  RunOk("FindCentres3[\"img\",\"p\"]");
  EXPECT_EQ(S2("P")->Nx, 256);
  const spectre *h = S2("Histogramme"), *p = S2("P");
  ASSERT_NE(h, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(V(h, 128, 128), 2.0);
  EXPECT_EQ(V(h, 127, 128), 1.0);
  EXPECT_EQ(V(h, 128, 129), 1.0);
  EXPECT_EQ(V(h, 127, 127), 0.0);
  EXPECT_EQ(SumSpectrum(*h), 6.0);
  // The power of the two shapes: 0 at the centre, point-symmetric around it.
  EXPECT_EQ(V(p, 128, 128), 0.0);
  for (int a = 1; a < 256; a += 7)
    for (int b = 1; b < 256; b += 5)
      EXPECT_NEAR(V(p, a, b), V(p, 256 - a, 256 - b), 1e-9) << a << " " << b;
  // At frequency (u, v) the plus gives 1 + 2 cos(2 pi u / 256) + 2 cos(2 pi v / 256).
  for (int u : {1, 10, 64})
    for (int v : {0, 3, 100}) {
      const double plus = 1 + 2 * std::cos(2 * M_PI * u / 256) + 2 * std::cos(2 * M_PI * v / 256);
      EXPECT_NEAR(V(p, 128 + u, 128 + v), 1 + plus * plus, 1e-9) << u << " " << v;
    }
}

// A refused call changes nothing: with no room for its results the user's
// "temp" (which the quadrant swap would free) is still there.
TEST_F(SpotCommandTest, FindCentres3WithoutRoomKeepsEverything) {
  Image("img", 10, 10, [](int i, int j) { return i == 5 && j == 5 ? 1.0 : 0.0; });
  Image("temp", 2, 2, [](int, int) { return 7.0; });
  for (int n = 3; n <= spectlist::kSlots; ++n)
    Image("fill" + std::to_string(n), 1, 1, [](int, int) { return 0.0; });
  ASSERT_EQ(Spectres2D.Count(), spectlist::kSlots);
  // The refusal names the first result, in the order they are stored, that
  // finds no empty slot: none is free, so the result image itself.
  Run("FindCentres3[\"img\",\"c\"]");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "FindCentres3 : plus de place pour le spectre c");
  ASSERT_NE(S2("temp"), nullptr);
  EXPECT_EQ(V(S2("temp"), 1, 1), 7.0);
  EXPECT_EQ(S2("c"), nullptr);
  EXPECT_EQ(S1("img_hist"), nullptr);
  // Two free slots hold "c" and "auxB"; "Histogramme" lacks room.
  DeleteSpectrum(Spectres2D, "fill3");
  DeleteSpectrum(Spectres2D, "fill4");
  host.errors.clear();
  Run("FindCentres3[\"img\",\"c\"]");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "FindCentres3 : plus de place pour le spectre Histogramme");
  EXPECT_EQ(S2("c"), nullptr);
  EXPECT_EQ(S2("auxB"), nullptr);
  // With room in the two-dimensional store but none in the other, the same.
  for (int n = 1; n <= spectlist::kSlots; ++n)
    Spectres1D.Slot(AllocateSpectrum(Spectres1D, "one" + std::to_string(n), 1, 1, 1));
  DeleteSpectrum(Spectres2D, "fill5");
  DeleteSpectrum(Spectres2D, "fill6");
  host.errors.clear();
  Run("FindCentres3[\"img\",\"c\"]");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "FindCentres3 : plus de place pour le spectre img_hist");
  EXPECT_NE(S2("temp"), nullptr);
  EXPECT_EQ(S2("c"), nullptr);
  EXPECT_EQ(S2("P"), nullptr);
  // With room, the results keep their names and "temp" goes, as the swap frees it.
  DeleteSpectrum(Spectres1D, "one1");
  host.errors.clear();
  RunOk("FindCentres3[\"img\",\"c\"]");
  for (const char* name : {"c", "auxB", "Histogramme", "P"}) EXPECT_NE(S2(name), nullptr) << name;
  EXPECT_NE(S1("img_hist"), nullptr);
  EXPECT_EQ(S2("temp"), nullptr);
}

TEST(SpotClusters, LargeClustersStayWithinTheTables) {
  // A 300-pixel line: its shape keeps the offsets -127 .. 127 from the centre.
  TSpotImage line(310, 5);
  for (int i = 1; i <= 300; ++i) line.at(i, 2) = 1;
  TClusterCentres found = FindCentresByClusters(line);
  EXPECT_EQ(found.clusters, 1);
  EXPECT_EQ(found.centres.at(150, 2), 1.0);  // mean 150.5, rounded to even
  EXPECT_EQ(found.histogram[300], 1.0);
  double shapePixels = 0;
  for (double v : found.shapes) shapePixels += v;
  EXPECT_EQ(shapePixels, 255.0);
  EXPECT_EQ(found.shapes[128 * 256 + 128], 1.0);
  EXPECT_EQ(found.shapes[1 * 256 + 128], 1.0);  // offset -127
  // A cluster of 2048 pixels is found but stays out of the size histogram.
  TSpotImage block(70, 40);
  for (int i = 2; i < 66; ++i)
    for (int j = 2; j < 34; ++j) block.at(i, j) = 1;
  found = FindCentresByClusters(block);
  EXPECT_EQ(found.clusters, 1);
  for (double v : found.histogram) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(found.centres.at(34, 18), 1.0);  // means 33.5 and 17.5
}

// The power of compact clusters is summed through their pairs of pixel runs,
// that of clusters broken into many runs by a transform each; all give
// |sum of e^(-i phase)|^2.
TEST(SpotClusters, PowerOfSmallAndLargeClustersTogether) {
  TSpotImage img(80, 80);
  for (int i = 10; i < 40; ++i)
    for (int j = 10; j < 40; ++j) img.at(i, j) = 1;  // 900 pixels in 30 runs
  img.at(60, 60) = 1;                                // 1 pixel
  for (int i = 50; i < 53; ++i) img.at(i, 20) = 1;   // 3 in a row, 3 runs of 1
  const TClusterCentres found = FindCentresByClusters(img);
  ASSERT_EQ(found.clusters, 3);
  // |sum over n consecutive pixels|^2 at frequency u of 256.
  const auto row = [](int n, int u) {
    if (u % 256 == 0) return double(n) * n;
    const double d = std::sin(M_PI * n * u / 256) / std::sin(M_PI * u / 256);
    return d * d;
  };
  for (int u : {0, 1, 7, 100, 200})
    for (int v : {0, 3, 128, 255}) {
      const double expected = row(30, u) * row(30, v) + 1 + row(3, u);
      EXPECT_NEAR(found.power[static_cast<std::size_t>(u) * 256 + v], expected, 1e-9 * 810000)
          << u << " " << v;
    }
}

// The power and shapes of three kinds of images against one complex transform
// of each kept cluster, made from the clusters as placed: one-pixel clusters;
// middle-sized ones (solid 26 x 26 squares, combs whose rows have random
// lengths, a diagonal checkerboard of 200 runs and one of 800, which is
// transformed on its own); large ones (a 120 x 90 block, a ring, a line whose
// ends lie beyond the 127 pixels kept, and a block touching the border).
TEST(SpotClusters, PowerAndShapesEqualATransformPerCluster) {
  using Cluster = std::vector<std::pair<int, int>>;
  const auto check = [](const char* kind, int nx, int ny, const std::vector<Cluster>& kept,
                        const Cluster& dropped) {
    TSpotImage img(nx, ny);
    for (const Cluster& c : kept)
      for (auto [i, j] : c) img.at(i, j) = 1;
    for (auto [i, j] : dropped) img.at(i, j) = 1;
    std::vector<double> power(256 * 256, 0.0), shapes(256 * 256, 0.0);
    auto* f = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * 256 * 256));
    fftw_plan plan = fftw_plan_dft_2d(256, 256, f, f, FFTW_FORWARD, FFTW_ESTIMATE);
    for (const Cluster& c : kept) {
      long long si = 0, sj = 0;
      for (auto [i, j] : c) si += i, sj += j;
      const int ci = static_cast<int>(std::nearbyint(double(si) / c.size()));
      const int cj = static_cast<int>(std::nearbyint(double(sj) / c.size()));
      std::fill(&f[0][0], &f[0][0] + 2 * 256 * 256, 0.0);
      for (auto [i, j] : c) {
        if (std::abs(i - ci) > 127 || std::abs(j - cj) > 127) continue;
        const int at = (i - ci + 128) * 256 + (j - cj + 128);
        f[at][0] = 1;
        shapes[at] += 1;
      }
      fftw_execute(plan);
      for (int n = 0; n < 256 * 256; ++n) power[n] += f[n][0] * f[n][0] + f[n][1] * f[n][1];
    }
    fftw_destroy_plan(plan);
    fftw_free(f);

    const TClusterCentres found = FindCentresByClusters(img);
    EXPECT_EQ(found.clusters, static_cast<int>(kept.size())) << kind;
    EXPECT_EQ(found.shapes, shapes) << kind;
    const double largest = *std::max_element(power.begin(), power.end());
    double worst = 0;
    for (std::size_t n = 0; n < power.size(); ++n)
      worst = std::max(worst, std::fabs(found.power[n] - power[n]));
    EXPECT_LE(worst, 1e-12 * largest) << kind << ": largest " << largest;
  };
  const auto block = [](int i0, int j0, int w, int h) {
    Cluster c;
    for (int i = i0; i < i0 + w; ++i)
      for (int j = j0; j < j0 + h; ++j) c.emplace_back(i, j);
    return c;
  };
  const auto checkerboard = [](int i0, int j0, int side) {
    Cluster c;
    for (int i = 0; i < side; ++i)
      for (int j = 0; j < side; ++j)
        if ((i + j) % 2 == 0) c.emplace_back(i0 + i, j0 + j);
    return c;
  };

  std::vector<Cluster> onePixel;
  for (int a = 0; a < 10; ++a)
    for (int b = 0; b < 10; ++b) onePixel.push_back({{2 + 3 * a, 2 + 3 * b}});
  check("one pixel", 40, 40, onePixel, {{0, 5}});

  std::vector<Cluster> middle;
  std::mt19937 random(11);
  std::uniform_int_distribution<int> length(1, 26);
  for (int a = 0; a < 4; ++a) {
    middle.push_back(block(2 + 30 * a, 2, 26, 26));
    Cluster comb;  // column i0 full, row j from i0 over a random length
    for (int j = 0; j < 26; ++j)
      for (int i = 0, n = length(random); i < n; ++i) comb.emplace_back(2 + 30 * a + i, 32 + j);
    middle.push_back(comb);
  }
  middle.push_back(checkerboard(2, 62, 20));
  middle.push_back(checkerboard(30, 62, 40));
  check("middle-sized", 130, 110, middle, block(100, 80, 26, 30));

  std::vector<Cluster> large;
  large.push_back(block(5, 5, 120, 90));
  Cluster ring;
  for (int i = -60; i <= 60; ++i)
    for (int j = -60; j <= 60; ++j)
      if (i * i + j * j <= 3600 && i * i + j * j >= 2500) ring.emplace_back(200 + i, 70 + j);
  large.push_back(ring);
  large.push_back(block(5, 140, 300, 1));
  check("large", 320, 160, large, block(0, 100, 3, 3));
}

// ---- Detector corrections

TEST_F(SpotCommandTest, DetectorCorrections) {
  Image("d", 128, 128, [](int, int j) { return j == 0 ? 1.0 : 0.0; });
  RunOk("CorrectionDetecteur[\"d\"]");
  const spectre* c = S2("dc");
  ASSERT_NE(c, nullptr);
  for (int i : {0, 63, 64, 127})
    for (int j : {0, 1, 2, 127})
      EXPECT_EQ(V(c, i, j), (i < 64 ? j == 1 : j == 0) ? 1.0 : 0.0) << i << " " << j;

  Image("e", 130, 128, [](int, int) { return 33554432.0; });
  RunOk("Correct2[\"e\"]");
  EXPECT_EQ(V(S2("ecc"), 0, 0), 2.0);
  EXPECT_EQ(V(S2("ecc"), 127, 127), 2.0);
  EXPECT_EQ(V(S2("ecc"), 128, 5), 0.0);  // beyond 128 x 128: as allocated
  EXPECT_EQ(S2("ecc")->Points(128, 5, 0).X, 128.0);

  // Correct3: column i holds (i + 1) 2^24, so each result column tells its source.
  Image("f", 128, 128, [](int i, int) { return (i + 1) * 16777216.0; });
  const struct {
    int shift;
    std::function<double(int)> expected;  // source column + 1 of result column i, 0 for none
  } cases[] = {
      {0, [](int i) { return i + 1.0; }},
      {1, [](int i) { return i <= 126 ? i + 2.0 : 0.0; }},
      {10, [](int i) { return i <= 117   ? i + 11.0
                              : i <= 125 ? i - 116 + 1.0
                                         : 0.0; }},
  };
  for (const auto& cs : cases) {
    RunOk("Correct3[\"f\"," + std::to_string(cs.shift) + "]");
    for (int i = 0; i < 128; ++i) {
      EXPECT_EQ(V(S2("fcc"), i, 7), cs.expected(i)) << cs.shift << " column " << i;
      EXPECT_EQ(S2("fcc")->Points(i, 7, 0).X, double(i));
    }
  }
  Run("Correct3[\"f\",128]");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "Correct3 : argument 2 (décalage) refusé : 128");
  host.errors.clear();
  // Images smaller than 128 x 128 are clipped.
  Image("small", 20, 10, [](int i, int) { return i * 16777216.0; });
  RunOk("Correct3[\"small\",127]");
  RunOk("Correct3[\"small\",5]");
  EXPECT_EQ(V(S2("smallcc"), 0, 3), 5.0);
  RunOk("Correct[\"small\"]");
  RunOk("Correct2[\"small\"]");
  EXPECT_EQ(V(S2("smallcc"), 19, 9), 19.0);
}

// ---- PSD data and SPN files

TEST_F(SpotCommandTest, AppendPsdDataWritesTabSeparatedLines) {
  spectre& s = *Spectres1D.Slot(AllocateSpectrum(Spectres1D, "psd", 3, 1, 1));
  s.Points(0, 0, 0).Value = 4;
  s.Points(1, 0, 0).Value = 9;
  s.Points(2, 0, 0).Value = 16;
  const std::string file = File("psd.txt");
  RunOk("appendPSDdata[\"psd\",\"" + file + "\",2,100,0.01]");
  EXPECT_EQ(Read(file), "2\t3\t4\t2\r\n2\t2.99\t9\t3\r\n2\t2.98\t16\t4\r\n");
  s.Points(1, 0, 0).Value = -1;
  RunOk("appendPSDdata[\"psd\",\"" + file + "\",1,1,1]");
  EXPECT_EQ(Read(file),
            "2\t3\t4\t2\r\n2\t2.99\t9\t3\r\n2\t2.98\t16\t4\r\n"
            "1\t2\t4\t2\r\n1\t1\t-1\tNAN\r\n1\t0\t16\t4\r\n");
  RunOk("appendPSDdata[\"nobody\",\"" + File("other.txt") + "\",1,1,1]");
  EXPECT_FALSE(fs::exists(File("other.txt")));
}

TEST_F(SpotCommandTest, ReadSpnReversesTheRows) {
  std::string text = "header\r\nsecond\r\n";
  for (int i = 0; i < 2048; ++i) {
    for (int k = 0; k < 256; ++k) text += (k ? " " : "") + std::to_string(i * 1000 + k);
    text += "\r\n";
  }
  Write("full.spn", text);
  RunOk("Read_SPN[\"" + File("full.spn") + "\",\"spn\"]");
  const spectre* s = S2("spn");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Nx, 2048);
  EXPECT_EQ(s->Ny, 256);
  EXPECT_EQ(V(s, 0, 255), 0.0);
  EXPECT_EQ(V(s, 0, 254), 1.0);
  EXPECT_EQ(V(s, 2047, 0), 2047 * 1000 + 255.0);
  EXPECT_EQ(s->Points(2047, 0, 0).X, 2047.0);

  // A file one line short halts and keeps the spectrum as it was.
  Write("short.spn", text.substr(0, text.rfind("\r\n", text.size() - 3) + 2));
  Run("Read_SPN[\"" + File("short.spn") + "\",\"spn\"]");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0],
            "Read_SPN : le fichier " + File("short.spn") + " s'arrête après 2049 lignes sur 2050");
  EXPECT_EQ(V(S2("spn"), 2047, 0), 2047 * 1000 + 255.0);
  host.errors.clear();
  // Short lines: the missing numbers are 0.
  std::string shortLines = "a\nb\n1 2\n\n";
  for (int i = 2; i < 2048; ++i) shortLines += "7\n";
  Write("lines.spn", shortLines);
  RunOk("Read_SPN[\"" + File("lines.spn") + "\",\"spn\"]");
  EXPECT_EQ(V(S2("spn"), 0, 255), 1.0);
  EXPECT_EQ(V(S2("spn"), 0, 254), 2.0);
  EXPECT_EQ(V(S2("spn"), 0, 253), 0.0);
  EXPECT_EQ(V(S2("spn"), 1, 255), 0.0);
  EXPECT_EQ(V(S2("spn"), 2, 255), 7.0);
}

}  // namespace
