// The commands that look inside the stack, on silicon under one nickel and one
// titanium layer of 7 um: "Calculate Reflectivity + Phase", the wave
// functions, the amplitude curves of one layer, the intermediate R and T and
// the diffraction maps store finite values, and the amplitude curves are
// those of a reference in long double.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/MultiLayer.h"
#include "platform/CellTable.h"
#include "platform/Services.h"
#include "simulation/Analyses.h"
#include "simulation/CalculateCommands.h"
#include "simulation/DiffractionCommands.h"
#include "simulation/WaveFunctionCommands.h"
#include "spectra/Spectrum.h"
#include "tests/reflectivity/HighPrecisionAmplitudes.h"

namespace {

// kPi gives the field angle and converts degrees in the reference Qz.
constexpr double kPi = 3.14159265358979323846;

// Si, Ni and Ti of 7000 nm each (rows 2 and 3; Ni with 0.6 Bohr magnetons per
// atom), vacuum; roughness 0.5 nm.
CellTable ThickTable() {
  // Column 1 ticks the row and column 2 names it. The eight values go to columns 3, 5, ..., 17, so
  // roughness lands in column 17. Row 1 is the substrate and row 4 the top.
  CellTable grid(25, 1000);
  const std::vector<std::vector<std::string>> rows = {
      {"0", "5", "4.15", "0", "0", "90", "0", "0.5", "Si"},
      {"7000", "9.14", "10.3", "0", "0.6", "90", "0", "0.5", "Ni"},
      {"7000", "5.67", "-3.44", "0", "0", "90", "0", "0.5", "Ti"},
      {"0", "0", "0", "0", "0", "90", "0", "0", "vacuum"}};
  for (int r = 1; r <= 4; ++r) {
    const std::vector<std::string>& l = rows[r - 1];
    grid.SetCell(1, r, "Y");
    grid.SetCell(2, r, l[8]);
    for (int k = 0; k < 8; ++k) grid.SetCell(3 + 2 * k, r, l[k]);
  }
  return grid;
}

// Neutrons of 0.5 nm from 0.05 to 1.95 degrees by 0.01: the Ni edge lies at
// about 0.5 degrees.
TExperimentalParameters Settings(const std::string& mode) {
  // 0.05 to 1.95 by 0.01 gives 191 angles, which is why the phase test expects more than 180
  // points.
  TExperimentalParameters p;
  p.AbscissaUnits = "deg";
  p.Polarisation = mode;
  p.Particles = "neutrons";
  p.ConvolutionCalculation = "QzGaussian";
  p.DistributionMode = "gaussian";
  p.CentralLambda = 0.5e-9;
  p.NrPointsInDQz = 1;
  p.Normalisation = 1.0;
  p.NrOfMultilayers = 1;
  p.FieldMagnitude = 0.01;
  p.FieldTheta = kPi / 2;
  p.ScanRangeMin = 0.05;
  p.ScanRangeStep = 0.01;
  p.ScanRangeMax = 1.95;
  return p;
}

// Counts the values of a stored spectrum that are not finite (-1 when it is
// missing).
int NonFinite(const spectlist& store, const std::string& name) {
  const spectre* s = GetSpectrum(store, name);
  if (s == nullptr) return -1;
  int n = 0;
  for (int j = 0; j < s->Ny; ++j)
    for (int i = 0; i < s->Nx; ++i)
      if (!std::isfinite(s->Points(i, j, 0).Value)) ++n;
  return n;
}

struct Session {
  // The cast is valid because the service installed on the line above is a
  // RecordingMessageService. Grid1 is read with the same parameters the commands use.
  explicit Session(const std::string& mode) : P(Settings(mode)) {
    SetMessageService(std::make_unique<RecordingMessageService>());
    messages = &static_cast<RecordingMessageService&>(Messages());
    w.Controls = P;
    CellTable t = ThickTable();
    w.Grid1.ReadFromGrid(t, P);
    Spectres1D.Clear();
    Spectres2D.Clear();
  }
  // The service is removed so no later test writes into this recorder. The global stores are
  // emptied for the next case.
  ~Session() {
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
};

// Both modes run on fresh sessions. The grids are separate copies of the same table, and the
// profile table is 12 by 4.
TEST(ThickStackCommands, ReflectivityAndPhase) {
  for (const char* mode : {"non polarised", "polarised"}) {
    Session s(mode);
    CellTable grid1 = ThickTable(), grid2 = ThickTable(), profiles(12, 4);
    TRecordingCalcDisplay display;
    TCalcObjects o{s.P, s.ML, s.ML2, s.Meas, s.FitRange, s.Calc, s.Calc2, s.Profiles};
    RunCalculateReflectivityPhase(o, {grid1, grid2, profiles}, display);
    // gtest evaluates the streamed text only on failure, when texts is not empty, so front() is
    // then valid.
    EXPECT_TRUE(s.messages->texts.empty()) << mode << ": " << s.messages->texts.front();
    const std::vector<std::string> names =
        std::string(mode) == "polarised" ? std::vector<std::string>{"PhiUp", "PhiDo", "Rup", "Rdo"}
                                         : std::vector<std::string>{"Phi", "R", "T"};
    for (const std::string& name : names) EXPECT_EQ(NonFinite(Spectres1D, name), 0) << name;
    // |r| of the amplitudes is sqrt(R) of the loss-free stack above the edges.
    ASSERT_EQ(s.Calc.AmplitudeR.size(), s.Calc.Qz.size());
    ASSERT_GT(s.Calc.Qz.size(), 180u);
    // The reference takes the real potential, or the down potential when polarised. It is compared
    // with the complex AmplitudeR to 1e-6 at every Qz.
    for (std::size_t i = 0; i < s.Calc.Qz.size(); ++i) {
      const auto ref = hpamp::LossFreeReflection(
          s.ML.Thickness, std::string(mode) == "polarised" ? s.ML.PotentialDown : s.ML.PotentialRe,
          s.Calc.Qz[i]);
      EXPECT_NEAR(std::abs(s.Calc.AmplitudeR[i] - std::complex<double>(ref.first)), 0.0, 1e-6) << i;
    }
  }
}

// Depth step 20 and angles 0.1 to 0.6 by 0.1. The single wavelength and zero angle offset set
// below stand for what a calculation leaves.
TEST(ThickStackCommands, WaveFunctionsAndAmplitudeCurves) {
  TWaveFunctionSettings st;
  st.DepthStep = 20.0;
  st.WFthetaMin = 0.1;
  st.WFthetaStep = 0.1;
  st.WFthetaMax = 0.6;
  for (const char* mode : {"non polarised", "polarised", "with spin-flip"}) {
    Session s(mode);
    s.Calc.LambdaValues = {0.5e-9};
    s.Calc.LambdaWeights = {1};
    s.Calc.ThetaValues = {0};
    s.Calc.ThetaWeights = {1};
    // Dimension 0 stores 1D curves and dimension 1 stores 2D maps. Spin-flip has no 1D names, so
    // names1 stays empty for it.
    simcmd::WaveFunction1Click(s.w, s.O, st, 0, s.tab);
    simcmd::WaveFunction1Click(s.w, s.O, st, 1, s.tab);
    const std::string m = mode;
    std::vector<std::string> names1, names2;
    if (m == "non polarised") {
      names1 = names2 = {"WFmoduleNP", "WFmoduleT_NP", "WFmoduleR_NP", "WFphaseNP"};
    } else if (m == "polarised") {
      names1 = names2 = {"WFmoduleUP", "WFmoduleT_UP", "WFmoduleR_UP", "WFphaseUP",
                         "WFmoduleDO", "WFmoduleT_DO", "WFmoduleR_DO", "WFphaseDO"};
    } else {
      names2 = {"WFmod_UU",  "WFmod_DD",  "WFmod_SF", "WFmod_RUP",
                "WFmod_RDO", "WFmod_TUP", "WFmod_TDO"};
    }
    for (const std::string& n : names1) EXPECT_EQ(NonFinite(Spectres1D, n), 0) << mode << " " << n;
    for (const std::string& n : names2) EXPECT_EQ(NonFinite(Spectres2D, n), 0) << mode << " " << n;
    if (m == "with spin-flip") continue;

    // "R and T vs depth" for the Ni layer, "R and T amplitudes" for the Ti
    // layer (LayerNr counts from 1).
    simcmd::RTvsdepth1Click(s.w, s.O, st, 1, s.tab);
    simcmd::TIntermediateRTControls c;
    c.ThetadiffMin = 0.05;
    c.thetadiffstep = 0.05;
    c.thetadiffmax = 1.0;
    c.LayerNr = 3;
    simcmd::CalculateIntermediateRTClick(s.w, s.O, c);
    EXPECT_TRUE(s.messages->texts.empty()) << mode;
    const bool pol = m == "polarised";
    const std::vector<std::string> rt =
        pol ? std::vector<std::string>{"R_UP", "T_UP", "R_DO", "T_DO", "Ru3", "Tu3", "Rd3", "Td3"}
            : std::vector<std::string>{"R_NP", "T_NP", "R3", "T3"};
    for (const std::string& n : rt) EXPECT_EQ(NonFinite(Spectres1D, n), 0) << mode << " " << n;
    // The Ti layer's incident-direction amplitude against the reference.
    const spectre* t3 = GetSpectrum(Spectres1D, pol ? "Tu3" : "T3");
    ASSERT_NE(t3, nullptr);
    const TMultiLayer& ml = s.O.MultiLayer;
    for (int i = 0; i < t3->Nx; ++i) {
      const double theta = t3->Points(i, 0, 0).X;
      // Qz comes from each stored angle and the central wavelength. The reference is called with
      // -qz, and X[2] is its amplitude in the titanium layer. The 1e-300 keeps the tolerance
      // non-zero if the expected value is 0.
      const double qz = 4.0 * kPi / s.P.CentralLambda * std::sin(theta * kPi / 180.0);
      const hpamp::NonPolarisedResult ref = hpamp::NonPolarisedAmplitudes(
          ml.Thickness, pol ? ml.PotentialUp : ml.PotentialRe, ml.PotentialIm, -qz, ml.Sigma);
      const double expected = static_cast<double>(std::abs(ref.X[2]));
      EXPECT_NEAR(t3->Points(i, 0, 0).Value, expected, 1e-6 * expected + 1e-300) << theta;
    }
  }
}

// Both angle axes run 0.05 to 0.45 by 0.1. Without resolution, the four spin-channel maps of the
// nickel layer must be finite.
TEST(ThickStackCommands, DiffractionMapsOfTheNickelLayer) {
  Session s("polarised");
  simcmd::TGIDControls c;
  c.ThetainGIDmin = c.ThetafMin = 0.05;
  c.thetaInGIDStep = c.ThetafStep = 0.1;
  c.ThetaInGIDMax = c.ThetafMax = 0.45;
  c.LayerIdxBox = 2;  // nickel
  c.ResolutionGID = false;
  // The tab only receives progress and display updates, so this stub ignores them.
  struct Tab : simcmd::IDiffractionTab {
    void SetProgress(int, int) override {}
    void SetThetacValue(double) override {}
    void SetThetacText(const std::string&) override {}
    void SetCriticalAngleLines(const std::vector<std::string>&) override {}
  } tab;
  simcmd::GenerateGIDSpectres(s.w, s.O, c, tab);
  for (const char* n : {"StUPUP", "StDODO", "StDOUP", "StUPDO"}) {
    EXPECT_EQ(NonFinite(Spectres2D, n), 0) << n;
  }
}

}  // namespace
