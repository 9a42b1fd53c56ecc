// The stability plot without the window: the sweeps' points and costs, the
// order of the stores in the 2D map, the model read again between the sweeps,
// missing layers, counts of 0 and below, and the potentials recomputed at
// every point.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fitting/FitCosts.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "platform/CellTable.h"
#include "platform/Services.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/Analyses.h"
#include "simulation/StabilityPlot.h"
#include "spectra/Spectrum.h"

namespace {

using V = std::vector<double>;
// kPi gives the field angle of pi/2 here and turns degrees into radians in the expected values
// below.
constexpr double kPi = 3.14159265358979323846;

// The same parameters build both the measured and the calculated curves, and both are scaled by
// Normalisation 0.9, so a model equal to the measured one costs zero.
TExperimentalParameters Settings(const char* mode) {
  TExperimentalParameters p;
  p.AbscissaUnits = "deg";
  p.Polarisation = mode;
  p.Particles = "neutrons";
  p.ConvolutionCalculation = "QzGaussian";
  p.DistributionMode = "gaussian";
  p.CentralLambda = 0.5e-9;
  p.NrPointsInDQz = 1;
  p.Weighting = "log";
  p.Normalisation = 0.9;
  p.FitStep = 10;
  p.NrOfMultilayers = 1;
  p.FieldMagnitude = 0.01;
  p.FieldTheta = kPi / 2;
  return p;
}

// Substrate in row 1, a blank row 2, the film (density `rho`) in row 3, the
// top in row 4.
TMultiLayer Model(const TExperimentalParameters& p, const std::string& rho) {
  // Columns 1, 3, 5, 7, 11, 13 and 17 of each row are filled; column 17 holds the roughness in nm,
  // so every layer here has 0.3 nm. Row 2 stays empty, so the film of row 3 becomes layer index 1
  // (Density[1], Sigma[1]) after ReadFromGrid.
  CellTable t(25, 1000);
  auto row = [&](int r, const char* nm, const std::string& density, const char* b, const char* m) {
    t.SetCell(1, r, "Y");
    t.SetCell(3, r, nm);
    t.SetCell(5, r, density);
    t.SetCell(7, r, b);
    t.SetCell(11, r, m);
    t.SetCell(13, r, "90");
    t.SetCell(17, r, "0.3");
  };
  row(1, "0", "5", "4.15", "0");
  row(3, "30", rho, "10.3", "1.5");
  row(4, "0", "0", "0", "0");
  TMultiLayer m;
  m.ReadFromGrid(t, p);
  return m;
}

// The model is taken by value so the caller's copy stays as it was. UpdateSpinSLDs must run first
// because callers change Density or Magnetisation directly and the potentials must follow. The
// curve is calculated on the measured abscissae so DataSetCost compares point for point.
double CostOf(const TExperimentalParameters& p, TMultiLayer m, const TDataReflectivity& meas) {
  simcmd::UpdateSpinSLDs(m, p);
  TDataReflectivity c;
  c.Abscissa = meas.Abscissa;
  c.PrepareOnDataAbscissae(p);
  CalculateReflectivity(p, m, c);
  c.ScaleCurves(p.Normalisation);
  return DataSetCost(meas, c, p);
}

// A pointer to member picks X, Y or Value from each point along x of a stored 1D spectrum. A
// missing spectrum gives an empty vector, so the size checks fail instead of dereferencing null.
V Points(const char* name, double TSpectrumPoint::*field) {
  const spectre* s = GetSpectrum(Spectres1D, name);
  V v;
  if (s != nullptr)
    for (int i = 0; i < s->Nx; ++i) v.push_back(s->Points(i, 0, 0).*field);
  return v;
}

class Stability : public ::testing::Test {
 protected:
  // The lambda runs in the member initialiser, before the body. It hands ownership of the recorder
  // to SetMessageService and keeps a reference that stays valid until the destructor resets the
  // service. The spectrum stores are global, so they are cleared here and again on teardown.
  explicit Stability(const char* mode = "polarised")
      : messages(*[] {
          auto s = std::make_unique<RecordingMessageService>();
          auto* raw = s.get();
          SetMessageService(std::move(s));
          return raw;
        }()) {
    Spectres1D.Clear();
    Spectres2D.Clear();
    P = Settings(mode);
    w.Controls = P;
    w.Grid1 = Model(P, "4");
    // Measured: the film at density 4, calculated on its own abscissae.
    for (int i = 0; i < 12; ++i) Meas.Abscissa.push_back(0.3 + 0.1 * i);
    Meas.PrepareOnDataAbscissae(P);
    TMultiLayer truth = Model(P, "4");
    CalculateReflectivity(P, truth, Meas);
    Meas.ScaleCurves(P.Normalisation);
  }
  ~Stability() override {
    SetMessageService(nullptr);
    Spectres1D.Clear();
    Spectres2D.Clear();
  }
  // The redraw callback only counts, so each test can check how many sweeps or maps redrew.
  void Run() {
    simcmd::StabilityPlotButtonClick(w, O, C, [this] { ++redraws; });
  }
  // A mesh of n gives n + 1 points from min to max. For example, 3 to 5 with mesh 10 gives 11
  // points 0.2 apart. The row is the table row, so row 3 is the film.
  simcmd::TStabilityParameter Param(const char* word, int row, double min, double max, int mesh) {
    simcmd::TStabilityParameter q;
    q.Ticked = true;
    q.Word = word;
    q.LayerNumber = row;
    q.Min = min;
    q.Max = max;
    q.Mesh = mesh;
    return q;
  }

  // Declared first, so it is bound before O and the curves are built.
  RecordingMessageService& messages;
  TExperimentalParameters P;
  TMultiLayer ML, ML2;
  TProfiles Profiles;
  TDataReflectivity Meas, FitRange, Calc, Calc2, Work;
  // O holds references, so the values the constructor body later assigns to P and Meas are the
  // ones the command sees.
  TSimulationObjects O{P, ML, ML2, Profiles, Meas, FitRange, Calc, Calc2, Work};
  TRecordingWindow w;
  simcmd::TStabilityControls C;
  int redraws = 0;
};

// The mesh of 10 over 3..5 gives a step of 0.2. Each point's density is x * 1e28, and its cost is
// recomputed independently with CostOf. Index 5 is density 4, the measured one.
TEST_F(Stability, DensityOfRowThreeFrom3To5In10Steps) {
  C.Para1 = Param("rho", 3, 3, 5, 10);
  Run();
  const V x = Points("stabilityP1", &TSpectrumPoint::X);
  const V cost = Points("stabilityP1", &TSpectrumPoint::Value);
  ASSERT_EQ(x.size(), 11u);
  double expected = 3.0;
  for (std::size_t m = 0; m < x.size(); ++m) {
    // Exact equality shows the sweep adds the step repeatedly (3, 3.2, 3.4, ...) instead of
    // computing 3 + 0.2 * m.
    EXPECT_EQ(x[m], expected) << m;  // repeated addition of the step
    EXPECT_NEAR(x[m], 3.0 + 0.2 * m, 1e-12);
    TMultiLayer model = Model(P, "4");
    model.Density[1] = x[m] * 1e28;
    EXPECT_NEAR(cost[m], CostOf(P, model, Meas), 1e-12 * std::fabs(cost[m]) + 1e-15) << m;
    expected += 0.2;
  }
  EXPECT_NEAR(cost[5], 0.0, 1e-9);  // the measured density
  EXPECT_GT(cost[0], cost[4]);
  EXPECT_GT(cost[10], cost[6]);
  EXPECT_EQ(w.Costs, cost);  // every point shown in the cost box
  // One sweep gives one redraw. Without DeuxD no map is stored.
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(w.Sounds, std::vector<std::string>{"The_stability_plot_is_ready"});
  EXPECT_EQ(Spectres2D.Count(), 0);
}

// Each mesh of 2 gives 3 points, so 6 costs are shown and there are two redraws, one per sweep.
// Before the second sweep the model is read again from the table, which restores density 4. The b
// of the last point, 11 fm, stays in ML.
TEST_F(Stability, TheSecondSweepStartsFromTheTableAgain) {
  C.Para1 = Param("rho", 3, 3, 5, 2);
  C.Para2 = Param("b", 3, 9, 11, 2);
  Run();
  EXPECT_EQ(Points("stabilityP2", &TSpectrumPoint::X).size(), 3u);
  EXPECT_NEAR(ML.Density[1], 4e28, 1e16);  // the first sweep undone
  EXPECT_NEAR(ML.B[1], 11e-15, 1e-27);     // the second's last value kept
  EXPECT_EQ(redraws, 2);
  EXPECT_EQ(w.Costs.size(), 6u);
}

// Both sweeps are unticked, so only the map runs. Nx is mesh1 + 1 = 5 and Ny is mesh2 + 1 = 10,
// which gives 50 costs. X steps by 0.5 from 3 and Y steps by 0.2 from 0.
TEST_F(Stability, TheMapStoresParameterOneBeforeParameterTwo) {
  C.Para1 = Param("rho", 3, 3, 5, 4);
  C.Para2 = Param("M", 3, 0, 1.8, 9);
  C.Para1.Ticked = false;
  C.Para2.Ticked = false;
  C.DeuxD = true;
  Run();
  const spectre* s = GetSpectrum(Spectres2D, "Stability");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Nx, 5);
  EXPECT_EQ(s->Ny, 10);
  EXPECT_EQ(Spectres1D.Count(), 0);
  EXPECT_EQ(w.Costs.size(), 50u);
  for (int m = 0; m < 5; ++m) {
    for (int k = 0; k < 10; ++k) {
      const TSpectrumPoint& pt = s->Points(m, k, 0);
      EXPECT_NEAR(pt.X, 3 + 0.5 * m, 1e-12);
      EXPECT_NEAR(pt.Y, 0.2 * k, 1e-12);
    }
  }
  // "M" used the density just set for the point.
  const TSpectrumPoint& last = s->Points(4, 9, 0);
  TMultiLayer model = Model(P, "4");
  model.Density[1] = last.X * 1e28;
  // Parameter one is stored first. "M" then scales with the density just set: Magnetisation =
  // Density * kMu0MuB * value. At the last point that is 5e28 and 1.8.
  model.Magnetisation[1] = model.Density[1] * modelconst::kMu0MuB * last.Y;
  EXPECT_NEAR(last.Value, CostOf(P, model, Meas), 1e-12 * std::fabs(last.Value));
  // ML keeps the values of the last map point.
  EXPECT_NEAR(ML.Magnetisation[1], ML.Density[1] * modelconst::kMu0MuB * last.Y, 1e-15);
  EXPECT_EQ(redraws, 1);
}

TEST_F(Stability, NothingTickedOnlyPlaysTheSound) {
  // With nothing ticked there are no spectra, no costs and no redraw, but the sound still plays
  // once.
  Run();
  EXPECT_EQ(Spectres1D.Count() + Spectres2D.Count(), 0);
  EXPECT_TRUE(w.Costs.empty());
  EXPECT_EQ(redraws, 0);
  EXPECT_EQ(w.Sounds.size(), 1u);
  EXPECT_TRUE(messages.texts.empty());
}

// A sweep compares the model with measured data. Without any, the model is
// first checked as "Calculate Reflectivity" checks it on the scan range (a
// roughness of 1e150 nm gets that command's refusal), then the sweep is
// refused with one message; nothing is stored, shown or drawn, and the model
// and calculated curves stay. With no sweep ticked the command runs as ever.
TEST_F(Stability, ASweepWithoutMeasuredDataIsRefusedAfterTheModelIsChecked) {
  // A scan range is needed for the model check, which calculates on it. The empty Meas then makes
  // any ticked sweep be refused.
  P.ScanRangeMin = 0.1;
  P.ScanRangeStep = 0.01;
  P.ScanRangeMax = 2;
  w.Controls = P;
  Meas = TDataReflectivity();
  struct Case {
    const char* what;
    bool p1, p2, map;
    double sigma;  // nm, of the film in row 3
    std::vector<const char*> said;
  } cases[] = {
      {"parameter 1", true, false, false, 0.3, {simcmd::kNoMeasuredDataText}},
      {"parameter 2", false, true, false, 0.3, {simcmd::kNoMeasuredDataText}},
      {"the map", false, false, true, 0.3, {simcmd::kNoMeasuredDataText}},
      {"a model Ctrl+R refuses",
       true,
       true,
       true,
       1e150,
       {"No finite reflectivity at ", "table row 3", "Sigma 1E150 nm", "Nothing was stored."}},
  };
  // The fixture is shared by the cases, so each iteration resets the stores, the window records,
  // the model, the curves and the controls.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Spectres1D.Clear();
    Spectres2D.Clear();
    w.Costs.clear();
    w.Sounds.clear();
    redraws = 0;
    w.Grid1 = Model(P, "4");
    // Sigma is in metres; index 1 is the film of row 3.
    w.Grid1.Sigma[1] = k.sigma * 1e-9;
    ML = TMultiLayer();
    Calc = TDataReflectivity();
    C = simcmd::TStabilityControls();
    C.Para1 = Param("rho", 3, 3, 5, 10);
    C.Para2 = Param("b", 3, 9, 11, 2);
    C.Para1.Ticked = k.p1;
    C.Para2.Ticked = k.p2;
    C.DeuxD = k.map;
    // The refusal is thrown as EModelError, not shown through the message service. That is why
    // messages.texts must stay empty. A single expected text must match whole; several must each
    // be found inside the message.
    try {
      Run();
      ADD_FAILURE() << "not refused";
    } catch (const EModelError& e) {
      const std::string said = e.what();
      if (k.said.size() == 1) {
        EXPECT_EQ(said, k.said[0]);
      }
      for (const char* part : k.said) EXPECT_NE(said.find(part), std::string::npos) << said;
    }
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(Spectres1D.Count() + Spectres2D.Count(), 0);
    EXPECT_TRUE(w.Costs.empty());
    EXPECT_TRUE(w.Sounds.empty());
    EXPECT_EQ(redraws, 0);
    // An empty Calc shows the model check left no calculated curve behind.
    EXPECT_TRUE(Calc.Abscissa.empty());
  }
  // Nothing ticked: the sound alone, as the command does with data.
  C = simcmd::TStabilityControls();
  w.Grid1 = Model(P, "4");
  Run();
  EXPECT_EQ(Spectres1D.Count() + Spectres2D.Count(), 0);
  EXPECT_EQ(w.Sounds, std::vector<std::string>{"The_stability_plot_is_ready"});
  EXPECT_TRUE(messages.texts.empty());
}

// Old spectra are stored first: stabilityP1 with 3 points and 42 at index 1, and a 2x2 "Stability"
// map. Because row 2 is empty, sweep one and the map each give "Layer does not exist!" and leave
// the old spectra as they were. Sweep two still stores its 3 points and costs.
TEST_F(Stability, AMissingRowShowsTheMessageAndKeepsTheOldSpectra) {
  spectre old;
  old.Name = "stabilityP1";
  old.Allocate(3, 1, 1);
  old.Points(1, 0, 0).Value = 42;
  StoreSpectrumCopy(Spectres1D, old);
  old.Name = "Stability";
  old.Allocate(2, 2, 1);
  StoreSpectrumCopy(Spectres2D, old);
  C.Para1 = Param("rho", 2, 3, 5, 10);  // row 2 is not a layer
  C.Para2 = Param("b", 3, 9, 11, 2);
  C.DeuxD = true;
  Run();
  EXPECT_EQ(Points("stabilityP1", &TSpectrumPoint::Value), (V{0, 42, 0}));
  EXPECT_EQ(Points("stabilityP2", &TSpectrumPoint::Value).size(), 3u);
  EXPECT_EQ(GetSpectrum(Spectres2D, "Stability")->Nx, 2);
  EXPECT_EQ(messages.texts,
            (std::vector<std::string>{"Layer does not exist!", "Layer does not exist!"}));
  EXPECT_EQ(messages.kinds[0], MsgKind::Information);
  EXPECT_EQ(redraws, 2);  // the second sweep and the map
  EXPECT_EQ(w.Costs.size(), 3u);
}

// Mesh 0 gives the single point at min. A negative mesh still stores stabilityP2, but with Nx 0
// and no cost.
TEST_F(Stability, CountsOfZeroAndBelow) {
  C.Para1 = Param("rho", 3, 3, 5, 0);
  C.Para2 = Param("rho", 3, 3, 5, -4);
  Run();
  EXPECT_EQ(Points("stabilityP1", &TSpectrumPoint::X), V{3.0});
  const spectre* empty = GetSpectrum(Spectres1D, "stabilityP2");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Nx, 0);
  EXPECT_EQ(w.Costs.size(), 1u);
}

// The value 2.5 is given in the units the table uses. z and sigma are in nm, rho in units of 1e28,
// b and bi in fm, f and fi are unchanged, M is per-atom moments times density, and theta and phi
// are in degrees.
TEST(StabilityValues, EveryWordInItsUnitsAndOtherTextChangesNothing) {
  struct Case {
    const char* word;
    V TLayerVectors::*field;
    double expected;
  };
  const Case cases[] = {{"z", &TLayerVectors::Thickness, 2.5e-9},
                        {"rho", &TLayerVectors::Density, 2.5e28},
                        {"b", &TLayerVectors::B, 2.5e-15},
                        {"bi", &TLayerVectors::Bi, 2.5e-15},
                        {"f", &TLayerVectors::F, 2.5},
                        {"fi", &TLayerVectors::Fi, 2.5},
                        {"M", &TLayerVectors::Magnetisation, 3e28 * 1.1654152638721611e-29 * 2.5},
                        {"theta", &TLayerVectors::Theta, 2.5 * kPi / 180},
                        {"phi", &TLayerVectors::Phi, 2.5 * kPi / 180},
                        {"sigma", &TLayerVectors::Sigma, 2.5e-9}};
  for (const Case& c : cases) {
    TMultiLayer m;
    // LayerCount and Resize make index 1 exist. Density 3e28 is what "M" multiplies.
    m.LayerCount = 2;
    m.Resize(2);
    m.Density[1] = 3e28;
    EXPECT_TRUE(simcmd::StoreStabilityValue(m, 1, c.word, 2.5));
    EXPECT_DOUBLE_EQ((m.*c.field)[1], c.expected) << c.word;
  }
  TMultiLayer m;
  m.LayerCount = 2;
  m.Resize(2);
  const TMultiLayer before = m;
  // Word matching is case-sensitive: "Rho" returns false and leaves the model untouched.
  EXPECT_FALSE(simcmd::StoreStabilityValue(m, 1, "Rho", 2.5));
  EXPECT_EQ(m.Density, before.Density);
}

// For neutrons in both modes: re = kKn * rho * b, im = -kKn * rho * bi, and up and down = re +/-
// kMuN * M. Every layer is checked, and TotalInduction is left alone.
TEST(StabilityValues, SpinPotentialsOfEveryLayerFromTheMagnetisation) {
  for (const char* mode : {"polarised", "with SF high field"}) {
    TExperimentalParameters p;
    p.Particles = "neutrons";
    p.Polarisation = mode;
    TMultiLayer m;
    m.LayerCount = 2;
    m.Resize(2);
    m.Density = {5e28, 2e28};
    m.B = {4e-15, 3e-15};
    m.Bi = {1e-17, 0};
    m.Magnetisation = {0.5, 1.5};
    m.TotalInduction = {7, 7};
    simcmd::UpdateSpinSLDs(m, p);
    for (std::size_t i = 0; i < 2; ++i) {  // the last layer included
      const double re = modelconst::kKn * m.Density[i] * m.B[i];
      EXPECT_DOUBLE_EQ(m.PotentialRe[i], re);
      EXPECT_DOUBLE_EQ(m.PotentialIm[i], -modelconst::kKn * m.Density[i] * m.Bi[i]);
      EXPECT_DOUBLE_EQ(m.PotentialUp[i], re + modelconst::kMuN * m.Magnetisation[i]) << mode;
      EXPECT_DOUBLE_EQ(m.PotentialDown[i], re - modelconst::kMuN * m.Magnetisation[i]) << mode;
    }
    EXPECT_EQ(m.TotalInduction[1], 7);
  }
  // For X-rays the potentials come from f and fi with kKx, and PotentialUp is not touched (it
  // stays 3).
  TExperimentalParameters x;
  x.Particles = "xrays";
  TMultiLayer m;
  m.LayerCount = 1;
  m.Resize(1);
  m.Density = {5e28};
  m.F = {14};
  m.Fi = {0.5};
  m.PotentialUp = {3};
  simcmd::UpdateSpinSLDs(m, x);
  EXPECT_DOUBLE_EQ(m.PotentialRe[0], modelconst::kKx * 5e28 * 14);
  EXPECT_DOUBLE_EQ(m.PotentialIm[0], -modelconst::kKx * 5e28 * 0.5);
  EXPECT_EQ(m.PotentialUp[0], 3);
}

}  // namespace
