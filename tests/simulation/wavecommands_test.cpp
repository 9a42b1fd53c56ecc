// The wave-function command by mode and dimension, its STOP, the amplitude
// curves of one layer ("R and T vs depth", "R and T amplitudes"), the
// propagation angles and the resolution plots of Plot > "Distributions".
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "model/ModelErrors.h"
#include "platform/NumberText.h"
#include "platform/Services.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/Analyses.h"
#include "simulation/CalculateCommands.h"
#include "simulation/ResolutionPlots.h"
#include "simulation/WaveFunctionCommands.h"
#include "spectra/Spectrum.h"

namespace {

// kPi converts angles to radians; nm converts lengths to metres.
constexpr double kPi = 3.14159265358979323846;
constexpr double nm = 1e-9;

TExperimentalParameters Settings(const std::string& mode) {
  TExperimentalParameters p;
  p.AbscissaUnits = "deg";
  p.Polarisation = mode;
  p.Particles = "neutrons";
  p.ConvolutionCalculation = "QzGaussian";
  p.DistributionMode = "gaussian";
  p.CentralLambda = 0.5e-9;
  p.DeltaLambda = 0.025e-9;
  p.DeltaTheta = 0.001;
  p.NrPointsInDQz = 3;
  p.QzWidthMultiplier = 2;
  p.ScanRangeMin = 0.2;
  p.ScanRangeStep = 0.2;
  p.ScanRangeMax = 1.0;
  p.FieldMagnitude = 0.01;
  p.FieldTheta = kPi / 2;
  return p;
}

// Substrate, a magnetic film, a cap and the ambient.
TMultiLayer Stack(const TExperimentalParameters& p) {
  // Only the film is magnetic. Thicknesses and roughnesses are in metres, and the potentials are
  // derived from these fields by UpdatePotentials.
  TMultiLayer m;
  m.LayerCount = 4;
  m.Resize(4);
  for (auto& v : m.FitLock) v.assign(TMultiLayer::kMaxLayers, -1);
  m.Density = {5e28, 8.5e28, 6e28, 0};
  m.B = {4.15e-15, 9.45e-15, 6.6e-15, 0};
  m.Thickness = {0, 10 * nm, 4 * nm, 0};
  m.Sigma = {0.5 * nm, 0.3 * nm, 0.2 * nm, 0};
  m.Magnetisation = {0, 2.0, 0, 0};
  m.Theta = {kPi / 2, kPi / 2, kPi / 2, kPi / 2};
  m.UpdatePotentials(p);
  return m;
}

struct Fixture {
  explicit Fixture(const std::string& mode) : P(Settings(mode)) {
    SetMessageService(std::make_unique<RecordingMessageService>());
    messages = &static_cast<RecordingMessageService&>(Messages());
    w.Controls = P;
    w.Grid1 = Stack(P);
    Spectres1D.Clear();
    Spectres2D.Clear();
    // The hook records how many messages were shown at the moment of each redraw, so a test can
    // tell whether a box came before or after it. The destructor removes the hook before the
    // service it reads.
    SetRedrawAllGraphsHook([this] {
      ++redraws;
      messagesAtRedraw = messages->texts.size();
    });
  }
  ~Fixture() {
    SetRedrawAllGraphsHook(nullptr);
    SetMessageService(nullptr);
    Spectres1D.Clear();
    Spectres2D.Clear();
  }
  TExperimentalParameters P;
  TMultiLayer ML, ML2;
  TProfiles Profiles;
  TDataReflectivity Meas, FitRange, Calc, Calc2, Work;
  TSimulationObjects O{P, ML, ML2, Profiles, Meas, FitRange, Calc, Calc2, Work};
  TRecordingWindow w;
  simcmd::TRecordingWaveFunctionTab tab;
  RecordingMessageService* messages = nullptr;
  int redraws = 0;
  std::size_t messagesAtRedraw = 0;
};

// Throwing on a missing name turns a missing spectrum into a test failure instead of a null
// dereference.
const spectre& Curve(const std::string& name) {
  const spectre* s = GetSpectrum(Spectres1D, name);
  if (s == nullptr) throw std::runtime_error("no spectrum " + name);
  return *s;
}

// 0.2 to 0.5 by 0.1 gives 4 angle columns for the maps.
TWaveFunctionSettings SmallMaps() {
  TWaveFunctionSettings s;
  s.DepthStep = 1.0;
  s.WFthetaMin = 0.2;
  s.WFthetaStep = 0.1;
  s.WFthetaMax = 0.5;
  return s;
}

// One wavelength and one angle offset, as a calculation leaves them.
void Distributions(TDataReflectivity& c) {
  c.LambdaValues = {0.5e-9};
  c.LambdaWeights = {1};
  c.ThetaValues = {0};
  c.ThetaWeights = {1};
}

// Every command is expected to set the status to running and then back to idle, even when it
// stores nothing or throws.
const std::vector<std::string> kRunIdle = {"Calculation running", "Idle"};

// ---- the wave-function command --------------------------------------------------------

TEST(WaveFunctionCommand, ModesAndDimensionsChooseTheRoutines) {
  struct Case {
    std::string mode;
    int dimension;
    std::vector<std::string> in1D, in2D;
  } cases[] = {
      {"non polarised", 0, {"WFmoduleNP", "WFphaseNP"}, {}},
      {"polarised", 0, {"WFmoduleUP", "WFmoduleR_DO"}, {}},
      {"non polarised", 1, {}, {"WFmoduleNP", "WFmoduleT_NP"}},
      {"polarised", 1, {}, {"WFmoduleUP", "WFphaseDO"}},
      {"with spin-flip", 1, {}, {"WFmod_UU", "WFmod_SF"}},
      {"with spin-flip", 0, {}, {}},
      {"with SF high field", 1, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode + " " + std::to_string(k.dimension));
    Fixture f(k.mode);
    Distributions(f.O.CalculatedCurves);
    simcmd::WaveFunction1Click(f.w, f.O, SmallMaps(), k.dimension, f.tab);
    EXPECT_EQ(f.tab.Statuses, kRunIdle);
    EXPECT_EQ(f.redraws, 1);
    // Each spin state gives 4 curves or maps (module, T, R, phase), so polarised gives 8.
    // Spin-flip maps give 7. Only sample names are looked up.
    EXPECT_EQ(Spectres1D.Count(),
              static_cast<int>(k.in1D.empty() ? 0 : 4 * (k.mode == "polarised" ? 2 : 1)));
    EXPECT_EQ(Spectres2D.Count(),
              static_cast<int>(k.in2D.empty()               ? 0
                               : k.mode == "with spin-flip" ? 7
                                                            : 4 * (k.mode == "polarised" ? 2 : 1)));
    for (const std::string& n : k.in1D) EXPECT_NE(GetSpectrum(Spectres1D, n), nullptr) << n;
    for (const std::string& n : k.in2D) EXPECT_NE(GetSpectrum(Spectres2D, n), nullptr) << n;
    if (k.dimension == 1 && !k.in2D.empty()) {
      // The maps pumped events with the commands held, and released them.
      EXPECT_GT(f.w.EventPumps, 0);
      EXPECT_FALSE(f.w.FitRunning);
    }
  }
}

TEST(WaveFunctionCommand, HighFieldShowsItsBoxAfterTheRedraw) {
  Fixture f("with SF high field");
  simcmd::WaveFunction1Click(f.w, f.O, SmallMaps(), 0, f.tab);
  ASSERT_EQ(f.messages->texts.size(), 1u);
  EXPECT_EQ(f.messages->texts[0], "Not implemented yet for spin-flip");
  // No message had been shown when the redraw ran, so the box follows the redraw.
  EXPECT_EQ(f.messagesAtRedraw, 0u);
  EXPECT_EQ(f.tab.Statuses, kRunIdle);
}

TEST(WaveFunctionCommand, StopEndsTheMapAndTheStatusIsIdleAfterAnError) {
  Fixture f("non polarised");
  Distributions(f.O.CalculatedCurves);
  // Each event pump presses STOP while the commands are held, so every section ends after its
  // first point.
  f.w.OnProcessEvents = [](TRecordingWindow& w) {
    EXPECT_TRUE(w.FitRunning);
    simcmd::STOPWaveFunctionButtonClick(w);
  };
  simcmd::WaveFunction1Click(f.w, f.O, SmallMaps(), 1, f.tab);
  // The first section ends after its first point, every later one as well:
  // one pump per section and column.
  EXPECT_EQ(f.w.EventPumps, 4 * 4);
  EXPECT_NE(GetSpectrum(Spectres2D, "WFmoduleNP"), nullptr);

  Fixture g("non polarised");
  TWaveFunctionSettings bad = SmallMaps();
  bad.DepthStep = 0;
  // A zero depth step throws ERangeError. The status still returns to idle and nothing is stored.
  EXPECT_THROW(simcmd::WaveFunction1Click(g.w, g.O, bad, 0, g.tab), ERangeError);
  EXPECT_EQ(g.tab.Statuses, kRunIdle);
  EXPECT_EQ(Spectres1D.Count(), 0);
}

// ---- amplitude curves of one layer -----------------------------------------------------

TEST(AmplitudeCurves, SubstrateGivesNoReflectedWaveAndTheTransmission) {
  Fixture f("non polarised");
  // Index 0 is the substrate, the lowest layer. The empty settings make the command use its own
  // angle range.
  simcmd::RTvsdepth1Click(f.w, f.O, TWaveFunctionSettings{}, 0, f.tab);
  EXPECT_EQ(f.tab.Statuses, kRunIdle);
  EXPECT_EQ(f.redraws, 1);
  const spectre &R = Curve("R_NP"), &T = Curve("T_NP");
  ASSERT_EQ(R.Nx, 151);  // 0.1 to 0.4 degrees by 0.002
  ASSERT_EQ(T.Nx, 151);
  EXPECT_NEAR(T.Points(0, 0).X, 0.1, 1e-12);
  EXPECT_NEAR(T.Points(150, 0).X, 0.4, 1e-12);
  std::vector<double> Qz;
  for (int i = 0; i < 151; ++i)
    Qz.push_back(4 * kPi * std::sin(T.Points(i, 0).X * kPi / 180) / 0.5e-9);
  // |t|^2 is the transmission of the specular kernel.
  TRealVector Rs, Ts;
  const TMultiLayer& m = f.ML;
  ReflectivityNonPolarised(Qz, m.Thickness, m.PotentialRe, m.PotentialIm, m.Sigma, Rs, Ts);
  for (int i = 0; i < 151; ++i) {
    // The substrate carries no reflected wave, so R is exactly 0 there.
    EXPECT_EQ(R.Points(i, 0).Value, 0.0);
    const double t = T.Points(i, 0).Value;
    EXPECT_NEAR(t * t, Ts[i], 1e-9 * Ts[i]) << i;
  }
}

TEST(AmplitudeCurves, PolarisedModeGivesBothSpinStatesAndBadIndicesAreRefused) {
  Fixture f("polarised");
  // Index 3 is the ambient. At point 7 the two spin states reflect differently because the film is
  // magnetic.
  simcmd::RTvsdepth1Click(f.w, f.O, TWaveFunctionSettings{}, 3, f.tab);
  for (const char* n : {"R_UP", "T_UP", "R_DO", "T_DO"})
    EXPECT_NE(GetSpectrum(Spectres1D, n), nullptr);
  // Layer 3 is the ambient: the incident wave is 1.
  EXPECT_NEAR(Curve("T_UP").Points(7, 0).Value, 1.0, 1e-12);
  EXPECT_NE(Curve("R_UP").Points(7, 0).Value, Curve("R_DO").Points(7, 0).Value);

  Fixture g("non polarised");
  try {
    // Index 4 is past the 4 layers, so the command throws and stores nothing.
    simcmd::RTvsdepth1Click(g.w, g.O, TWaveFunctionSettings{}, 4, g.tab);
    ADD_FAILURE() << "not refused";
  } catch (const EModelError& e) {
    EXPECT_STREQ(e.what(), "Layer does not exist!");
  }
  EXPECT_EQ(Spectres1D.Count(), 0);
  EXPECT_EQ(g.tab.Statuses, kRunIdle);
}

TEST(IntermediateRT, HundredAnglesAndTheBoundaryValues) {
  Fixture f("non polarised");
  simcmd::TIntermediateRTControls c;
  // 0.01 to 1 by 0.01 gives 100 angles. LayerNr counts from 1, so 1 is the substrate (R = 0) and 4
  // is the ambient (incident amplitude 1). This command does not redraw.
  c.ThetadiffMin = 0.01;
  c.thetadiffmax = 1;
  c.thetadiffstep = 0.01;
  c.LayerNr = 1;
  simcmd::CalculateIntermediateRTClick(f.w, f.O, c);
  c.LayerNr = 4;
  simcmd::CalculateIntermediateRTClick(f.w, f.O, c);
  EXPECT_EQ(f.redraws, 0);
  ASSERT_EQ(Curve("R1").Nx, 100);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(Curve("R1").Points(i, 0).Value, 0.0);
    EXPECT_NEAR(Curve("T4").Points(i, 0).Value, 1.0, 1e-12);
    EXPECT_NEAR(Curve("T1").Points(i, 0).X, 0.01 + i * 0.01, 1e-12);
  }
  // Below the critical angle the reflection is total.
  EXPECT_NEAR(Curve("R4").Points(0, 0).Value, 1.0, 1e-3);
  EXPECT_LT(Curve("R4").Points(99, 0).Value, 0.1);
}

TEST(IntermediateRT, PolarisedNamesAndOtherModes) {
  Fixture f("polarised");
  simcmd::TIntermediateRTControls c;
  // With default controls the command stores 201 angles per curve. A spin-flip session stores
  // nothing.
  c.LayerNr = 2;
  simcmd::CalculateIntermediateRTClick(f.w, f.O, c);
  for (const char* n : {"Ru2", "Tu2", "Rd2", "Td2"}) EXPECT_EQ(Curve(n).Nx, 201) << n;
  EXPECT_NE(Curve("Tu2").Points(10, 0).Value, Curve("Td2").Points(10, 0).Value);

  Fixture g("with spin-flip");
  simcmd::CalculateIntermediateRTClick(g.w, g.O, c);
  EXPECT_EQ(Spectres1D.Count(), 0);
}

TEST(IntermediateRT, BadInputIsRefusedBeforeAnythingIsStored) {
  struct Case {
    const char* what;
    simcmd::TIntermediateRTControls c;
    const char* text;
  } cases[] = {
      {"layer past the stack", {0, 2, 0.01, 5}, "Layer does not exist!"},
      {"negative count", {1, 0.5, 0.01, 1}, "\"Theta (R and T amplitudes)\" gives no angle"},
      {"step 0", {0, 2, 0, 1}, "\"Theta (R and T amplitudes)\": the step is 0."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Fixture f("non polarised");
    try {
      simcmd::CalculateIntermediateRTClick(f.w, f.O, k.c);
      ADD_FAILURE() << "not refused";
    } catch (const EModelError& e) {
      // rfind(text, 0) == 0 checks the message starts with the expected text, whatever detail
      // follows.
      EXPECT_EQ(std::string(e.what()).rfind(k.text, 0), 0u) << e.what();
    }
    EXPECT_EQ(Spectres1D.Count(), 0);
  }
}

// ---- propagation angles ----------------------------------------------------------------

TEST(PropagationAngles, CriticalAnglesRefractionAndEvanescence) {
  // A layer whose critical angle is 0.5 degrees: V = E sin^2(0.5 deg).
  TExperimentalParameters p = Settings("non polarised");
  // Setting PotentialRe to E sin^2(0.5 deg) places the layer's critical angle at 0.5 degrees. At
  // 0.3 degrees the wave in layer 1 is evanescent, while layer 2, with no potential, keeps the
  // incoming angle.
  const double k0 = 2 * kPi / p.CentralLambda;
  const double E = k0 * (k0 * 1.1121811600000002e-68) / 2 / 1.675e-27;
  const double s = std::sin(0.5 * kPi / 180);
  TMultiLayer m;
  m.LayerCount = 2;
  m.PotentialRe = {E * s * s, 0};
  const std::vector<std::string> low = simcmd::CalculAlphaButtonClick(p, m, 0.3);
  EXPECT_EQ(low,
            (std::vector<std::string>{"Propagation angles inside the layers for Theta in = 0.3",
                                      "Layer 1 : Tc = 0.500 : evanescent wave.",
                                      "Layer 2 : Tc = 0.000 : Angle = 0.300"}));
  // Above it the beam is refracted: cos(angle) = cos(1 deg) / cos(0.5 deg).
  const std::vector<std::string> high = simcmd::CalculAlphaButtonClick(p, m, 1);
  // acos(cos 1 deg / cos 0.5 deg) gives 0.866 degrees, formatted with width 5 and 3 decimals.
  const double angle = std::acos(std::cos(kPi / 180) / std::cos(0.5 * kPi / 180)) * 180 / kPi;
  ASSERT_EQ(high.size(), 3u);
  EXPECT_EQ(high[1], "Layer 1 : Tc = 0.500 : Angle = " + numtext::Fixed(angle, 5, 3));
  EXPECT_EQ(high[1], "Layer 1 : Tc = 0.500 : Angle = 0.866");
}

// ---- resolution plots -------------------------------------------------------------------

TEST(ResolutionPlots, RelativeResolutionIsTheLinearSumOverTwo) {
  Fixture f("non polarised");
  f.w.Controls.DeltaTheta = 0.001;
  f.w.Controls.DeltaLambda = 0.025e-9;  // 5 % of 0.5 nm
  // X is Qz * 1e-9, so 1e8 gives 0.1. The value is (DeltaTheta / theta + DeltaLambda / lambda) /
  // 2. At theta 0.01 that is (0.1 + 0.05) / 2 = 0.075; at 0.02 it is (0.05 + 0.05) / 2.
  f.O.CalculatedCurves.Theta = {0.01, 0.02};
  f.O.CalculatedCurves.Qz = {1e8, 2e8};
  simcmd::dQzvstheta1Click(f.w, f.O);
  const spectre& s = Curve("dQz/Qz");
  ASSERT_EQ(s.Nx, 2);
  EXPECT_NEAR(s.Points(0, 0).X, 0.1, 1e-15);
  EXPECT_NEAR(s.Points(0, 0).Value, (0.1 + 0.05) / 2, 1e-15);
  EXPECT_NEAR(s.Points(1, 0).Value, (0.05 + 0.05) / 2, 1e-15);
  EXPECT_EQ(f.redraws, 1);
}

TEST(ResolutionPlots, SpreadOfTheQzGrids) {
  Fixture f("non polarised");
  TDataReflectivity& c = f.O.CalculatedCurves;
  // The outer grids lie 10 % below and above the central one. (1.1 - 0.9) / 1.0 gives 0.2 at both
  // points, and X is the central Qz in nm^-1.
  c.QzWeights = {0.2, 0.6, 0.2};
  c.QzGrids[0] = {0.9e9, 1.8e9};
  c.QzGrids[1] = {1.0e9, 2.0e9};
  c.QzGrids[2] = {1.1e9, 2.2e9};
  simcmd::dQzInQzIn1Click(f.w, f.O);
  const spectre& s = Curve("dQzIn/QzIn");
  ASSERT_EQ(s.Nx, 2);
  EXPECT_NEAR(s.Points(1, 0).X, 2.0, 1e-15);
  EXPECT_NEAR(s.Points(0, 0).Value, 0.2, 1e-15);
  EXPECT_NEAR(s.Points(1, 0).Value, 0.2, 1e-15);

  Fixture g("non polarised");
  // Without Qz grids one message is shown, and nothing is stored or redrawn.
  simcmd::dQzInQzIn1Click(g.w, g.O);
  EXPECT_EQ(Spectres1D.Count(), 0);
  ASSERT_EQ(g.messages->texts.size(), 1u);
  EXPECT_EQ(g.messages->texts[0], simcmd::kNoQzGridsText);
  EXPECT_EQ(g.redraws, 0);
}

TEST(ResolutionPlots, FastGridItsStepsAndTheResolutionOverIt) {
  Fixture f("non polarised");
  // With QzFast and 5 theta and 5 lambda points, the fast grid becomes denser than the curve.
  f.P.ConvolutionCalculation = "QzFast";
  f.P.NrThetaPoints = f.P.NrLambdaPoints = 5;
  f.P.ThetaWidthMultiplier = f.P.LambdaWidthMultiplier = 2;
  f.w.Controls = f.P;
  TDataReflectivity& c = f.O.CalculatedCurves;
  c.PrepareOnScanRange(f.P);
  std::vector<int> series;
  std::vector<double> ys;
  simcmd::QzFast1Click(f.w, f.O,
                       [&](int k, const std::vector<double>& x, const std::vector<double>& y) {
                         series.push_back(k);
                         ys = y;
                         EXPECT_EQ(x.size(), c.FastQz.size());
                       });
  const std::size_t n = c.FastQz.size();
  ASSERT_GT(n, c.Qz.size());  // more fast-grid points than curve points
  // The callback receives one series, numbered 4, with y all 1 over the fast grid. The QzFast
  // spectrum stores the index as X and FastQz in nm^-1 as its value.
  EXPECT_EQ(series, std::vector<int>{4});
  EXPECT_EQ(ys, std::vector<double>(n, 1.0));
  const spectre& q = Curve("QzFast");
  ASSERT_EQ(q.Nx, static_cast<int>(n));
  EXPECT_EQ(q.Points(3, 0).X, 3);
  EXPECT_EQ(q.Points(3, 0).Value, c.FastQz[3] * 1e-9);

  simcmd::dQzvsQz1Click(f.w, f.O);
  const spectre& d = Curve("dQzFast");
  // dQzFast holds the difference from the previous fast point, which is 0 at the first point.
  EXPECT_EQ(d.Points(0, 0).X, 0.0);
  EXPECT_EQ(d.Points(0, 0).Value, 0.0);
  EXPECT_EQ(d.Points(2, 0).X, c.FastQz[2] * 1e-9);
  EXPECT_EQ(d.Points(2, 0).Value, (c.FastQz[2] - c.FastQz[1]) * 1e-9);

  simcmd::dQzvsQzFast1Click(f.w, f.O);
  const spectre& r = Curve("dQz");
  ASSERT_EQ(r.Nx, static_cast<int>(c.Qz.size()));
  const std::size_t last = c.Qz.size() - 1;
  EXPECT_EQ(r.Points(last, 0).X, c.FastQz[last] * 1e-9);
  // The resolution is taken over the curve points: FastQz * (DeltaTheta / Theta + DeltaLambda /
  // lambda), where 0.05 is 0.025 / 0.5 nm. There is one redraw per plot, three in all.
  EXPECT_NEAR(r.Points(last, 0).Value, c.FastQz[last] * (0.001 / c.Theta[last] + 0.05) * 1e-9,
              1e-12 * r.Points(last, 0).Value);
  EXPECT_EQ(f.redraws, 3);
}

// Before any calculation, and with a resolution without spread, there is no
// fast grid: each of the three plots over it says why and stores nothing.
TEST(ResolutionPlots, WithoutAFastGridThePlotsSayWhyAndStoreNothing) {
  // Each of the three plots must show its message and neither call the add callback, store a
  // spectrum nor redraw.
  const auto plots = [](Fixture& f) {
    bool added = false;
    simcmd::QzFast1Click(
        f.w, f.O,
        [&](int, const std::vector<double>&, const std::vector<double>&) { added = true; });
    simcmd::dQzvsQz1Click(f.w, f.O);
    simcmd::dQzvsQzFast1Click(f.w, f.O);
    EXPECT_FALSE(added);
    EXPECT_EQ(Spectres1D.Count(), 0);
    EXPECT_EQ(f.redraws, 0);
  };
  {
    SCOPED_TRACE("no calculation yet");
    Fixture f("non polarised");
    f.P.ConvolutionCalculation = "QzFast";
    f.P.NrThetaPoints = f.P.NrLambdaPoints = 5;
    f.w.Controls = f.P;
    plots(f);
    EXPECT_EQ(f.messages->texts, std::vector<std::string>(3, simcmd::kNoCurvesForFastGridText));
  }
  for (const char* folding : {"QzFast", "QzGaussian"}) {
    SCOPED_TRACE(std::string("perfect resolution, ") + folding);
    Fixture f("non polarised");
    f.P.ConvolutionCalculation = folding;
    f.P.NrThetaPoints = f.P.NrLambdaPoints = 5;
    // With zero spread the fast grid has no width, for QzFast and QzGaussian alike, so each plot
    // reports kNoFastGridSpreadText.
    f.P.DeltaTheta = 0;
    f.P.DeltaLambda = 0;
    f.w.Controls = f.P;
    f.O.CalculatedCurves.PrepareOnScanRange(f.P);
    ASSERT_FALSE(f.O.CalculatedCurves.Qz.empty());
    plots(f);
    EXPECT_EQ(f.messages->texts, std::vector<std::string>(3, simcmd::kNoFastGridSpreadText));
  }
}

}  // namespace
