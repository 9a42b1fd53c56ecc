// Wave functions in the stack: the depth grid and its section ends, the
// profile against the reflectivity kernel, the maps as weighted sums of
// profiles, STOP, the spin-flip maps against the maps of one spin state, and
// the refusals that leave the stores as they were.
#include "reflectivity/WaveFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "reflectivity/CalculReflec.h"
#include "reflectivity/CalculationHost.h"
#include "spectra/Spectrum.h"

namespace {

using V = std::vector<double>;
// Angles are given in degrees in the tests and turned into radians with kPi / 180, both in Stack
// and in the Qz of the kernel comparisons.
constexpr double kPi = 3.14159265358979323846;

// One layer in test units: thickness and roughness in nm, spin axis in degrees; Stack converts
// them to metres and radians. vup and vdown are the potentials the two spin states see.
struct Layer {
  double dNm;
  double v;  // potential of unpolarised neutrons, J
  double w;  // absorptive potential, J
  double vup, vdown;
  double phiDeg;
  double sigmaNm;
};

// Substrate first, ambient last.
TMultiLayer Stack(const std::vector<Layer>& layers) {
  TMultiLayer m;
  // The count and every column vector are sized together; the shortVectors case further down
  // shrinks Sigma alone and expects EModelError for the mismatch.
  m.LayerCount = static_cast<uint32_t>(layers.size());
  m.Resize(layers.size());
  for (std::size_t j = 0; j < layers.size(); ++j) {
    const Layer& l = layers[j];
    // nm to m, so a 10 nm film is stored as 1e-8.
    m.Thickness[j] = l.dNm * 1e-9;
    m.PotentialRe[j] = l.v;
    m.PotentialIm[j] = l.w;
    m.PotentialUp[j] = l.vup;
    m.PotentialDown[j] = l.vdown;
    // Degrees to radians: a 90 degree film becomes kPi / 2.
    m.Phi[j] = l.phiDeg * kPi / 180;
    m.Sigma[j] = l.sigmaNm * 1e-9;
  }
  return m;
}

// A non-magnetic layer: both spin states get the potential v and the axis is 0, so the up and down
// profiles of such a stack coincide.
Layer Plain(double dNm, double v, double w, double sigmaNm) {
  return {dNm, v, w, v, v, 0, sigmaNm};
}

// A substrate, two absorbing rough films and vacuum.
TMultiLayer Films() {
  // Films 10 nm and 6 nm thick give a 16 nm stack. At a 0.5 nm step that is Nstack 32, Nout 16 and
  // 64 points. At the default step the tests read as 0.2 nm, it is Nstack 80, Nout 40 and 160
  // points. Most tests below rely on these sizes.
  return Stack({Plain(0, 1.3e-26, -1e-30, 0.5), Plain(10, 2.4e-26, -3e-29, 0.8),
                Plain(6, 0.6e-26, 0, 0.3), Plain(0, 0, 0, 0)});
}

// Magnetic films with collinear magnetisations and sharp interfaces.
TMultiLayer MagneticFilms(double phiFilm = 0) {
  // Film 1 splits the potential into 3.4e-26 up and 1.4e-26 down, with its axis at phiFilm
  // degrees. Every other layer is non-magnetic at axis 0. Sigma 0 keeps every interface sharp.
  return Stack({{0, 1.3e-26, -1e-30, 1.3e-26, 1.3e-26, 0, 0},
                {10, 2.4e-26, -3e-29, 3.4e-26, 1.4e-26, phiFilm, 0},
                {6, 0.6e-26, 0, 0.6e-26, 0.6e-26, 0, 0},
                {0, 0, 0, 0, 0, 0, 0}});
}

// Only the central wavelength is set, from nm to m. The profile takes its angle from WFthetaMin in
// degrees.
TExperimentalParameters Params(double lambdaNm) {
  TExperimentalParameters p;
  p.CentralLambda = lambdaNm * 1e-9;
  return p;
}

// Curves with the given distributions (angles in rad, wavelengths in m).
TDataReflectivity Curves(const V& theta, const V& thetaW, const V& lambda, const V& lambdaW) {
  // The four vectors are indexed in parallel, values against weights; a weight vector shorter than
  // its values is refused, as in the uneven case.
  TDataReflectivity c;
  c.ThetaValues = theta;
  c.ThetaWeights = thetaW;
  c.LambdaValues = lambda;
  c.LambdaWeights = lambdaW;
  return c;
}

// Throws instead of returning null, so a missing spectrum fails the test rather than crashing it.
const spectre& Get(const spectlist& store, const std::string& name) {
  const spectre* s = GetSpectrum(store, name);
  if (!s) throw std::runtime_error("no spectrum " + name);
  return *s;
}

// i is the depth point along X, j the column of a map (0 for a profile).
double Value(const spectlist& store, const std::string& name, int i, int j = 0) {
  return Get(store, name).Points(i, j).Value;
}

// The routines write into the global stores Spectres1D and Spectres2D by name, so each test starts
// and ends with both empty. host counts event pumps and carries the STOP flag.
class WaveFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    Spectres1D.Clear();
    Spectres2D.Clear();
  }
  void TearDown() override {
    Spectres1D.Clear();
    Spectres2D.Clear();
  }
  TRecordingCalculationHost host;
};

// The four base names each routine writes for one spin state, suffixed with the state (NP, UP or
// DO). Index 3, the phase, is summed without weights in the map test.
const char* const kOneState[] = {"WFmodule", "WFmoduleT_", "WFmoduleR_", "WFphase"};

// Each profile has 2 Nout + Nstack points, with X = (p - Nout - Nstack) x step, so X is 0 at the
// surface and negative into the stack. The last point of the substrate section and of each film
// section is written as exactly 0.
TEST_F(WaveFunctions, DepthGridSectionsAndTheirZeroedEnds) {
  struct Case {
    std::vector<double> films;  // nm
    double step;
    int nout, npts;
    std::vector<int> zeroed;  // last points of the substrate and the films
  };
  // For {10, 6} at 0.5 nm, the substrate covers points 0 to 15, film 1 points 16 to 35 and film 2
  // points 36 to 47, so the zeroed ends are 15, 35 and 47.
  const std::vector<Case> cases = {
      {{}, 0.2, 80, 160, {79}},                  // no film: Round(400 x 0.2) each side
      {{}, 1.0, 400, 800, {399}},                // 400 x 1 nm
      {{0.05}, 0.2, 80, 160, {79}},              // under half a step: Nstack 0, empty film section
      {{10.0, 6.0}, 0.5, 16, 64, {15, 35, 47}},  // Nstack 32
      {{10.5}, 0.5, 10, 41, {9, 30}},            // odd Nstack 21: Nout 10
  };
  for (const Case& c : cases) {
    // Substrate, films with potential 2e-26 and vacuum, all sharp and non-absorbing, so only the
    // grid varies from case to case.
    std::vector<Layer> layers = {Plain(0, 1.3e-26, 0, 0)};
    for (double d : c.films) layers.push_back(Plain(d, 2e-26, 0, 0));
    layers.push_back(Plain(0, 0, 0, 0));
    TWaveFunctionSettings st;
    st.DepthStep = c.step;
    st.WFthetaMin = 0.3;
    WaveFunctionProfile("NP", Stack(layers), Params(0.5), st);
    const std::string label =
        "films " + std::to_string(c.films.size()) + " step " + std::to_string(c.step);
    for (const char* base : kOneState) {
      const spectre& s = Get(Spectres1D, std::string(base) + "NP");
      ASSERT_EQ(s.Nx, c.npts) << label;
      ASSERT_EQ(s.Ny, 1);
      ASSERT_EQ(s.Nz, 1);
      // The film points follow from the total: 64 - 2 x 16 gives Nstack 32 for the {10, 6} case.
      const int nstack = c.npts - 2 * c.nout;
      for (int p = 0; p < c.npts; ++p) {
        // For {10.5} at 0.5 nm, point 0 lies at (0 - 10 - 21) x 0.5 = -15.5 nm.
        ASSERT_NEAR(s.Points(p, 0).X, (p - c.nout - nstack) * c.step, 1e-9) << label << " " << p;
        ASSERT_EQ(s.Points(p, 0).Y, 0.0);
      }
      // All four spectra, phase included, hold 0 at each section end.
      for (int p : c.zeroed) EXPECT_EQ(s.Points(p, 0).Value, 0.0) << label << " " << base << p;
      EXPECT_EQ(s.TypeX, "");
    }
    // The modulus is 0 nowhere else (an interference minimum of exactly 0
    // does not occur at this angle).
    const spectre& mod = Get(Spectres1D, "WFmoduleNP");
    int zeros = 0;
    // Only exact zeros are counted, so section ends are told apart from small values of the
    // modulus.
    for (int p = 0; p < c.npts; ++p) zeros += mod.Points(p, 0).Value == 0.0;
    EXPECT_EQ(zeros, static_cast<int>(c.zeroed.size())) << label;
  }
  // The example of a substrate under the ambient: 160 points from -16 to 15.8.
  WaveFunctionProfile("NP", Stack({Plain(0, 1.3e-26, 0, 0), Plain(0, 0, 0, 0)}), Params(0.5),
                      TWaveFunctionSettings{});
  const spectre& s = Get(Spectres1D, "WFmoduleNP");
  ASSERT_EQ(s.Nx, 160);
  // Nout is 80 at step 0.2, so point 0 is at -80 x 0.2 = -16 and point 159 at 79 x 0.2 = 15.8.
  EXPECT_DOUBLE_EQ(s.Points(0, 0).X, -16.0);
  EXPECT_DOUBLE_EQ(s.Points(159, 0).X, 15.8);
  // Point 79 closes the substrate section; point 80 is the surface, the first point of the
  // ambient.
  EXPECT_EQ(s.Points(79, 0).Value, 0.0);
  EXPECT_GT(s.Points(80, 0).Value, 0.0);
}

// The routine ignores the thickness rows of the substrate (index 0) and the ambient (index 3): a 1
// mm substrate and a 5 nm ambient change neither the grid nor the values.
TEST_F(WaveFunctions, SubstrateAndAmbientThicknessRowsDoNotEnter) {
  TMultiLayer thin = Films(), thick = Films();
  thick.Thickness[0] = 1e-3;  // 1 mm of substrate
  thick.Thickness[3] = 5e-9;
  TWaveFunctionSettings st;
  st.WFthetaMin = 0.25;
  WaveFunctionProfile("NP", thin, Params(0.5), st);
  // Taken by value so that it keeps the first run's points after the second call replaces the
  // spectrum of that name.
  const spectre a = Get(Spectres1D, "WFmoduleNP");
  WaveFunctionProfile("NP", thick, Params(0.5), st);
  const spectre& b = Get(Spectres1D, "WFmoduleNP");
  ASSERT_EQ(a.Nx, 160);  // 16 nm of films at 0.2 nm: Nstack 80, Nout 40
  ASSERT_EQ(b.Nx, a.Nx);
  for (int p = 0; p < a.Nx; ++p) {
    EXPECT_EQ(b.Points(p, 0).X, a.Points(p, 0).X);
    EXPECT_NEAR(b.Points(p, 0).Value, a.Points(p, 0).Value, 1e-12 * (1 + a.Points(p, 0).Value));
  }
}

TEST_F(WaveFunctions, AmbientHoldsTheUnitIncidentWaveAndTheKernelReflectivity) {
  const TMultiLayer m = Films();
  for (double theta : {0.12, 0.3, 0.7}) {
    TWaveFunctionSettings st;
    st.WFthetaMin = theta;
    WaveFunctionProfile("NP", m, Params(0.5), st);
    // Qz = 4 pi sin(theta) / lambda. At 0.3 degrees and 0.5 nm that is about 12.566 x 0.005236 /
    // 0.5e-9 = 1.32e8 per m.
    const double Qz = 4 * kPi * std::sin(theta * kPi / 180) / 0.5e-9;
    V R, T;
    // The non-polarised kernel on the same stack gives the reflectivity that the R_ spectrum must
    // carry in the ambient.
    ReflectivityNonPolarised({Qz}, m.Thickness, m.PotentialRe, m.PotentialIm, m.Sigma, R, T);
    // Ambient section: points 120 to 159.
    for (int p = 120; p < 160; ++p) {
      EXPECT_NEAR(Value(Spectres1D, "WFmoduleT_NP", p), 1.0, 1e-13);
      EXPECT_NEAR(Value(Spectres1D, "WFmoduleR_NP", p), R[0], 1e-12 * R[0]) << theta;
    }
    // The surface point is the first of the ambient section.
    EXPECT_NEAR(Get(Spectres1D, "WFmoduleNP").Points(120, 0).X, 0.0, 1e-12);
  }
}

TEST_F(WaveFunctions, ProfileIsContinuousAndDecaysIntoATotallyReflectingSubstrate) {
  // Sharp interfaces and a fine step: across each interface the modulus
  // changes no more than over the two steps between the points compared.
  const TMultiLayer m =
      Stack({Plain(0, 1.3e-26, -1e-30, 0), Plain(10, 2.4e-26, -3e-29, 0), Plain(0, 0, 0, 0)});
  TWaveFunctionSettings st;
  // At 0.01 nm the film takes 1000 points and each side 500.
  st.DepthStep = 0.01;
  st.WFthetaMin = 0.18;  // below the substrate's critical angle at 0.5 nm
  WaveFunctionProfile("NP", m, Params(0.5), st);
  const spectre& s = Get(Spectres1D, "WFmoduleNP");
  const int nout = 500, nfilm = 1000;
  ASSERT_EQ(s.Nx, 2 * nout + nfilm);
  for (int last : {nout - 1, nout + nfilm - 1}) {
    // Points last - 1 and last + 1 are compared because point last itself is a zeroed section end.
    const double below = s.Points(last - 1, 0).Value, above = s.Points(last + 1, 0).Value;
    EXPECT_NEAR(below, above, 0.02 * above) << last;
  }
  // Into the substrate the wave decays.
  for (int p = 1; p < nout - 1; ++p) ASSERT_GT(s.Points(p, 0).Value, s.Points(p - 1, 0).Value);
  // As exp(-2 kappa depth), kappa = sqrt(2 m (V - E)) / hbar of the substrate.
  const double Qz = 4 * kPi * std::sin(0.18 * kPi / 180) / 0.5e-9;
  // At 0.18 degrees Qz is about 7.90e7 per m. The term 3.3199e-42 x Qz^2 / 4 is about 5.18e-27,
  // against 1.3e-26 for the substrate, so kappa = sqrt(3.0121e41 x 7.82e-27) is about 4.86e7 per
  // m.
  const double kappa = std::sqrt(3.0121389198469834e41 * (1.3e-26 - 3.3199e-42 * Qz * Qz / 4));
  // Over 498 steps of 0.01 nm the expected ratio is exp(-2 x 4.86e7 x 4.98e-9), which is about
  // 0.617.
  EXPECT_NEAR(s.Points(0, 0).Value / s.Points(nout - 2, 0).Value,
              std::exp(-2 * kappa * (nout - 2) * 0.01e-9), 1e-4);
}

// Each state has its own four names. Running UP again at a finer step replaces its spectra, so the
// store holds 4 x 2 = 8, with 128 points for UP and 64 for DO.
TEST_F(WaveFunctions, ProfilesOfTheSpinStatesReplaceEarlierOnes) {
  const TMultiLayer m = MagneticFilms();
  TWaveFunctionSettings st;
  st.DepthStep = 0.5;
  WaveFunctionProfile("UP", m, Params(0.5), st);
  WaveFunctionProfile("DO", m, Params(0.5), st);
  st.DepthStep = 0.25;
  WaveFunctionProfile("UP", m, Params(0.5), st);
  EXPECT_EQ(Get(Spectres1D, "WFmoduleUP").Nx, 128);
  EXPECT_EQ(Get(Spectres1D, "WFmoduleDO").Nx, 64);
  EXPECT_EQ(Spectres1D.Count(), 8);
  // The up state sees the larger potential of film 1.
  EXPECT_NE(Value(Spectres1D, "WFmoduleUP", 2 * 40), Value(Spectres1D, "WFmoduleDO", 40));
}

TEST_F(WaveFunctions, MapColumnsAreWeightedSumsOfProfiles) {
  const TMultiLayer m = Films();
  TWaveFunctionSettings st;
  st.DepthStep = 0.5;
  st.WFthetaMin = 0.1;
  st.WFthetaStep = 0.05;
  st.WFthetaMax = 0.4;
  // An angle offset in radians, as the distributions hold angles. It is turned back into degrees
  // when added to the column angle.
  const double offset = 0.002 * kPi / 180;
  // One point of weight 1: each column is the profile at its angle.
  WaveFunctionMap(Curves({offset}, {1.0}, {0.6e-9}, {1.0}), "NP", m, TExperimentalParameters(), st,
                  host);
  for (const char* base : kOneState) {
    const spectre& map = Get(Spectres2D, std::string(base) + "NP");
    ASSERT_EQ(map.Nx, 64);
    ASSERT_EQ(map.Ny, 7);
  }
  // Columns run from 0.1 to 0.4 in 0.05 steps, so 7 columns. Each is compared with a single
  // profile at its angle plus the offset, at the 0.6 nm of the distribution rather than the
  // default parameters.
  for (int i = 0; i < 7; ++i) {
    TWaveFunctionSettings one = st;
    one.WFthetaMin = (st.WFthetaMin + i * st.WFthetaStep) + offset * 180 / kPi;
    WaveFunctionProfile("NP", m, Params(0.6), one);
    for (const char* base : kOneState) {
      const spectre& map = Get(Spectres2D, std::string(base) + "NP");
      const spectre& profile = Get(Spectres1D, std::string(base) + "NP");
      for (int p = 0; p < 64; ++p) {
        ASSERT_EQ(map.Points(p, i).X, profile.Points(p, 0).X);
        // Y holds the column's nominal angle, without the offset of the distribution.
        ASSERT_DOUBLE_EQ(map.Points(p, i).Y, 0.1 + i * 0.05);
        ASSERT_NEAR(map.Points(p, i).Value, profile.Points(p, 0).Value,
                    1e-12 * (1 + std::fabs(profile.Points(p, 0).Value)))
            << base << " column " << i << " point " << p;
      }
    }
  }
  // One event pump per depth point of each column.
  EXPECT_EQ(host.EventPumps, 7 * 64);

  // Two wavelengths and two angle offsets: the moduli are the weighted sums,
  // the phase map the plain sum of the phases.
  const V lambda = {0.5e-9, 0.7e-9}, lw = {0.3, 0.7}, theta = {0.0, -offset}, tw = {0.6, 0.4};
  // The scan is cut to 0.1, 0.15 and 0.2, so 3 columns. Each sums four profiles with weights 0.3 x
  // 0.6, 0.3 x 0.4, 0.7 x 0.6 and 0.7 x 0.4, that is 0.18, 0.12, 0.42 and 0.28, which add up to 1.
  st.WFthetaMax = 0.2;
  WaveFunctionMap(Curves(theta, tw, lambda, lw), "NP", m, TExperimentalParameters(), st, host);
  ASSERT_EQ(Get(Spectres2D, "WFmoduleNP").Ny, 3);
  for (int i = 0; i < 3; ++i) {
    V sum[4] = {V(64, 0.0), V(64, 0.0), V(64, 0.0), V(64, 0.0)};
    for (std::size_t k = 0; k < 2; ++k) {
      for (std::size_t l = 0; l < 2; ++l) {
        TWaveFunctionSettings one = st;
        one.WFthetaMin = (st.WFthetaMin + i * st.WFthetaStep) + theta[k] * 180 / kPi;
        WaveFunctionProfile("NP", m, Params(lambda[l] * 1e9), one);
        for (int q = 0; q < 4; ++q) {
          // The modulus spectra take the product of the wavelength and angle weights; the phase
          // takes weight 1.
          const double weight = q == 3 ? 1.0 : lw[l] * tw[k];
          const spectre& profile = Get(Spectres1D, std::string(kOneState[q]) + "NP");
          for (int p = 0; p < 64; ++p) sum[q][p] += weight * profile.Points(p, 0).Value;
        }
      }
    }
    for (int q = 0; q < 3; ++q) {
      const spectre& map = Get(Spectres2D, std::string(kOneState[q]) + "NP");
      for (int p = 0; p < 64; ++p) {
        ASSERT_NEAR(map.Points(p, i).Value, sum[q][p], 1e-9 * (1 + sum[q][p]))
            << kOneState[q] << " column " << i << " point " << p;
      }
    }
    // The phase of psi does not depend on a real weight: the phases add.
    const spectre& phase = Get(Spectres2D, "WFphaseNP");
    for (int p = 0; p < 64; ++p) ASSERT_NEAR(phase.Points(p, i).Value, sum[3][p], 1e-9);
  }
}

TEST_F(WaveFunctions, MapWithoutDistributionKeepsNewPoints) {
  TWaveFunctionSettings st;
  st.WFthetaMax = 0.104;  // 3 columns
  // With an empty distribution no profile is added. The map keeps its newly allocated points:
  // value 0, X the point index and Y the column index.
  WaveFunctionMap(TDataReflectivity(), "NP", Films(), TExperimentalParameters(), st, host);
  const spectre& map = Get(Spectres2D, "WFmoduleNP");
  ASSERT_EQ(map.Nx, 160);
  ASSERT_EQ(map.Ny, 3);
  for (int i = 0; i < 3; ++i) {
    for (int p = 0; p < 160; ++p) {
      ASSERT_EQ(map.Points(p, i).Value, 0.0);
      ASSERT_EQ(map.Points(p, i).X, p);
      ASSERT_EQ(map.Points(p, i).Y, i);
    }
  }
}

TEST_F(WaveFunctions, MapOverWavelengthAtTheFixedAngle) {
  const TMultiLayer m = Films();
  TWaveFunctionSettings st;
  st.DepthStep = 0.5;
  // With ToFCheckBox the columns step over wavelength: 0.3, 0.55, 0.8, 1.05 and 1.3 nm, so 5
  // columns. The angle is fixed at ThetaBox.
  st.ToFCheckBox = true;
  st.WFlambdaMin = 0.3;
  st.WFlambdaStep = 0.25;
  st.WFlambdaMax = 1.3;
  st.ThetaBox = 0.35;
  // The distributions are not used.
  WaveFunctionMap(Curves({0.01}, {5.0}, {2e-9}, {3.0}), "NP", m, TExperimentalParameters(), st,
                  host);
  ASSERT_EQ(Get(Spectres2D, "WFmoduleNP").Ny, 5);
  for (int i = 0; i < 5; ++i) {
    TWaveFunctionSettings one = st;
    one.WFthetaMin = 0.35;
    const double lambda = 0.3 + i * 0.25;
    WaveFunctionProfile("NP", m, Params(lambda), one);
    for (const char* base : kOneState) {
      const spectre& map = Get(Spectres2D, std::string(base) + "NP");
      const spectre& profile = Get(Spectres1D, std::string(base) + "NP");
      for (int p = 0; p < 64; ++p) {
        // Y holds the wavelength in nm instead of an angle.
        ASSERT_DOUBLE_EQ(map.Points(p, i).Y, lambda);
        ASSERT_NEAR(map.Points(p, i).Value, profile.Points(p, 0).Value,
                    1e-9 * (1 + std::fabs(profile.Points(p, 0).Value)))
            << base << " column " << i << " point " << p;
      }
    }
  }
}

TEST_F(WaveFunctions, StopOverAngleWritesOnePointPerSection) {
  const TMultiLayer m = Films();  // 4 layers
  TWaveFunctionSettings st;
  st.DepthStep = 0.5;
  st.WFthetaStep = 0.1;
  st.WFthetaMax = 0.3;           // 3 columns
  // Set beforehand to show that the routine clears the flag when it starts; otherwise the first
  // pump would already see a STOP.
  host.FitStopRequested = true;  // cleared at the start
  // The STOP arrives on the 30th pump, which is inside film 1's section of column 0.
  host.OnProcessEvents = [](TRecordingCalculationHost& h) {
    if (h.EventPumps == 30) h.FitStopRequested = true;
  };
  WaveFunctionMap(Curves({0.0}, {1.0}, {0.5e-9}, {1.0}), "NP", m, TExperimentalParameters(), st,
                  host);
  EXPECT_TRUE(host.FitStopRequested);
  // Column 0: the substrate's 16 points and 14 of film 1 before the STOP; then
  // one point in film 2 and one in the ambient.
  EXPECT_EQ(host.EventPumps, 30 + 2 + 4 + 4);
  const spectre& map = Get(Spectres2D, "WFmoduleNP");
  // Points 0 to 13 keep values; point 15 closes the substrate section.
  for (int p = 0; p < 14; ++p) EXPECT_GT(map.Points(p, 0).Value, 0.0) << p;
  EXPECT_EQ(map.Points(15, 0).Value, 0.0);  // the substrate's end
  EXPECT_GT(map.Points(16 + 12, 0).Value, 0.0);
  // Film 1 takes points 16 to 35 in a full column. Its 14th point, index 29, is written as its end
  // once the STOP arrives.
  EXPECT_EQ(map.Points(16 + 13, 0).Value, 0.0);  // film 1 ended by the STOP
  EXPECT_EQ(map.Points(30, 0).Value, 0.0);       // film 2's only point
  EXPECT_GT(map.Points(31, 0).Value, 0.0);       // the ambient's only point
  // The ambient's single point keeps the X of index 31 on the full grid, (31 - 48) x 0.5 = -8.5,
  // while points 32 to 63 keep the X of a new point, their index.
  EXPECT_EQ(map.Points(31, 0).X, (31 - 16 - 32) * 0.5);
  for (int p = 32; p < 64; ++p) EXPECT_EQ(map.Points(p, 0).X, p);
  // Later columns: points 0 to N - 1, one per section; only the ambient's
  // keeps a value.
  for (int i = 1; i < 3; ++i) {
    for (int p = 0; p < 64; ++p) {
      if (p == 3) {
        EXPECT_GT(map.Points(p, i).Value, 0.0);
        // In the later columns the ambient point sits at index 3, with X = (3 - 48) x 0.5 = -22.5.
        EXPECT_EQ(map.Points(p, i).X, (3 - 16 - 32) * 0.5);
        EXPECT_DOUBLE_EQ(map.Points(p, i).Y, 0.1 + 0.1 * i);
      } else {
        EXPECT_EQ(map.Points(p, i).Value, 0.0) << i << " " << p;
      }
    }
  }
}

TEST_F(WaveFunctions, StopOverWavelengthEndsTheRoutine) {
  TWaveFunctionSettings st;
  st.DepthStep = 0.5;
  st.ToFCheckBox = true;
  st.WFlambdaMin = 0.5;
  st.WFlambdaStep = 0.5;
  st.WFlambdaMax = 2.5;  // 5 columns of 64 points
  host.OnProcessEvents = [](TRecordingCalculationHost& h) {
    // Column 0 takes its 64 pumps, then 5 of column 1 before the STOP.
    if (h.EventPumps == 64 + 5) h.FitStopRequested = true;
  };
  WaveFunctionMap(TDataReflectivity(), "NP", Films(), TExperimentalParameters(), st, host);
  // Over wavelength the STOP ends the routine, with no pump after the 69th, unlike the angle scan
  // that still writes one point per section.
  EXPECT_EQ(host.EventPumps, 69);
  const spectre& map = Get(Spectres2D, "WFmoduleNP");
  ASSERT_EQ(map.Ny, 5);
  EXPECT_EQ(map.Points(15, 0).Value, 0.0);
  EXPECT_GT(map.Points(63, 0).Value, 0.0);
  for (int p = 0; p < 5; ++p) EXPECT_GT(map.Points(p, 1).Value, 0.0);
  // Column 1 keeps only its points 0 to 4; columns 2 to 4 stay 0.
  for (int p = 5; p < 64; ++p) EXPECT_EQ(map.Points(p, 1).Value, 0.0);
  for (int i = 2; i < 5; ++i) {
    for (int p = 0; p < 64; ++p) ASSERT_EQ(map.Points(p, i).Value, 0.0);
  }
}

TEST_F(WaveFunctions, SpinFlipMapsOfCollinearStacksAreTheMapsOfEachState) {
  // All angles equal: nothing flips, the up and down states are the waves of
  // PotentialUp and PotentialDown, as in the map of one spin state.
  const TMultiLayer m = MagneticFilms();
  TWaveFunctionSettings st;
  st.DepthStep = 0.5;
  st.WFthetaMin = 0.1;
  st.WFthetaStep = 0.1;
  st.WFthetaMax = 0.5;
  const TDataReflectivity c = Curves({0.0, 0.001}, {0.5, 0.5}, {0.5e-9}, {1.0});
  WaveFunctionSpinFlip(c, m, TExperimentalParameters(), st, host);
  // The spin-flip map pumps once per depth point for each angle of the distribution: 5 columns x 2
  // angles x 64.
  EXPECT_EQ(host.EventPumps, 5 * 2 * 64);
  WaveFunctionMap(c, "UP", m, TExperimentalParameters(), st, host);
  WaveFunctionMap(c, "DO", m, TExperimentalParameters(), st, host);
  struct Pair {
    const char* spinFlip;
    const char* oneState;
  };
  // Each spin-flip spectrum and the single-state spectrum it must equal when all axes are
  // parallel.
  const Pair pairs[] = {{"WFmod_UU", "WFmoduleUP"},    {"WFmod_DD", "WFmoduleDO"},
                        {"WFmod_RUP", "WFmoduleR_UP"}, {"WFmod_TUP", "WFmoduleT_UP"},
                        {"WFmod_RDO", "WFmoduleR_DO"}, {"WFmod_TDO", "WFmoduleT_DO"}};
  for (const Pair& pr : pairs) {
    const spectre& a = Get(Spectres2D, pr.spinFlip);
    const spectre& b = Get(Spectres2D, pr.oneState);
    ASSERT_EQ(a.Nx, 64);
    ASSERT_EQ(a.Ny, 5);
    for (int i = 0; i < 5; ++i) {
      for (int p = 0; p < 64; ++p) {
        ASSERT_EQ(a.Points(p, i).X, b.Points(p, i).X);
        ASSERT_EQ(a.Points(p, i).Y, b.Points(p, i).Y);
        ASSERT_NEAR(a.Points(p, i).Value, b.Points(p, i).Value, 1e-8 * (1 + b.Points(p, i).Value))
            << pr.spinFlip << " column " << i << " point " << p;
      }
    }
  }
  const spectre& sf = Get(Spectres2D, "WFmod_SF");
  // No flipped density anywhere when nothing flips.
  for (const TSpectrumPoint& pt : sf.Points.raw()) ASSERT_EQ(pt.Value, 0.0);
}

TEST_F(WaveFunctions, SpinFlipMapKeepsTheFlippedWaveAtSectionEnds) {
  // Film 1 magnetised at 90 degrees to the others.
  const TMultiLayer m = MagneticFilms(90);
  TWaveFunctionSettings st;
  // At 0.05 nm the 16 nm stack takes 320 points and each side 160, so 640. The substrate ends at
  // 159, film 1 at 359 and film 2 at 479.
  st.DepthStep = 0.05;
  st.WFthetaMin = 0.3;
  st.WFthetaMax = 0.3;
  WaveFunctionSpinFlip(Curves({0.0}, {1.0}, {0.5e-9}, {1.0}), m, TExperimentalParameters(), st,
                       host);
  const spectre& sf = Get(Spectres2D, "WFmod_SF");
  const spectre& uu = Get(Spectres2D, "WFmod_UU");
  ASSERT_EQ(sf.Ny, 1);
  ASSERT_EQ(sf.Nx, 640);
  for (int last : {159, 359, 479}) {
    // The non-flipped map is zeroed at the section ends, but the flipped one still holds a value
    // there.
    EXPECT_EQ(uu.Points(last, 0).Value, 0.0);
    EXPECT_GT(sf.Points(last, 0).Value, 0.0) << last;
  }
  // Across the sharp interfaces of film 1 (rotations of the spin basis) the
  // total density of up incidence, up plus down component, is continuous.
  for (int last : {159, 359}) {
    const double below = uu.Points(last - 1, 0).Value + sf.Points(last - 1, 0).Value;
    const double above = uu.Points(last + 1, 0).Value + sf.Points(last + 1, 0).Value;
    // The 3% tolerance allows for the change over the two steps between the compared points.
    EXPECT_NEAR(below, above, 0.03 * above) << last;
  }
}

TEST_F(WaveFunctions, SpinFlipMapOverWavelength) {
  const TMultiLayer m = MagneticFilms();
  TWaveFunctionSettings st;
  st.DepthStep = 0.5;
  st.ToFCheckBox = true;
  st.WFlambdaMin = 0.4;
  st.WFlambdaStep = 0.3;
  // Wavelengths 0.4, 0.7 and 1.0 nm, so 3 columns, each compared with the UP map over the same
  // scan.
  st.WFlambdaMax = 1.0;
  st.ThetaBox = 0.3;
  WaveFunctionSpinFlip(TDataReflectivity(), m, TExperimentalParameters(), st, host);
  WaveFunctionMap(TDataReflectivity(), "UP", m, TExperimentalParameters(), st, host);
  const spectre& a = Get(Spectres2D, "WFmod_UU");
  const spectre& b = Get(Spectres2D, "WFmoduleUP");
  ASSERT_EQ(a.Ny, 3);
  for (int i = 0; i < 3; ++i) {
    for (int p = 0; p < 64; ++p) {
      ASSERT_DOUBLE_EQ(a.Points(p, i).Y, 0.4 + 0.3 * i);
      ASSERT_NEAR(a.Points(p, i).Value, b.Points(p, i).Value, 1e-8 * (1 + b.Points(p, i).Value));
    }
  }
}

TEST_F(WaveFunctions, BadSettingsAreRefusedAndTheStoresKept) {
  // Spectra of the names that would be replaced.
  AllocateSpectrum(Spectres1D, "WFmoduleNP", 3, 1, 1);
  AllocateSpectrum(Spectres2D, "WFmoduleNP", 2, 2, 1);
  AllocateSpectrum(Spectres2D, "WFmod_UU", 2, 2, 1);
  const TMultiLayer good = Films();
  const TDataReflectivity c = Curves({0.0}, {1.0}, {0.5e-9}, {1.0});
  TWaveFunctionSettings st;
  TWaveFunctionSettings zeroStep = st, negativeStep = st, emptyScan = st, nanStep = st,
                        tofZero = st;
  zeroStep.DepthStep = 0;
  negativeStep.DepthStep = -0.2;
  nanStep.DepthStep = std::nan("");
  // A maximum below the minimum gives a negative column count.
  emptyScan.WFthetaMax = 0.05;  // below WFthetaMin: Round(-24) columns
  tofZero.ToFCheckBox = true;
  tofZero.WFlambdaStep = 0;
  TMultiLayer one = Stack({Plain(0, 0, 0, 0)});
  TMultiLayer shortVectors = Films();
  shortVectors.Sigma.resize(2);
  TMultiLayer negative = Films();
  negative.Thickness[1] = -5e-9;

  EXPECT_THROW(WaveFunctionProfile("XX", good, Params(0.5), st), EModelError);
  // Lower-case state names are refused like unknown ones.
  EXPECT_THROW(WaveFunctionProfile("np", good, Params(0.5), st), EModelError);
  // A single layer has no substrate under an ambient, so there is no stack to profile.
  EXPECT_THROW(WaveFunctionProfile("NP", one, Params(0.5), st), ERangeError);
  EXPECT_THROW(WaveFunctionProfile("NP", TMultiLayer(), Params(0.5), st), ERangeError);
  EXPECT_THROW(WaveFunctionProfile("NP", shortVectors, Params(0.5), st), EModelError);
  EXPECT_THROW(WaveFunctionProfile("NP", negative, Params(0.5), st), ERangeError);
  for (const TWaveFunctionSettings* bad : {&zeroStep, &negativeStep, &nanStep}) {
    EXPECT_THROW(WaveFunctionProfile("NP", good, Params(0.5), *bad), ERangeError);
    EXPECT_THROW(WaveFunctionMap(c, "NP", good, TExperimentalParameters(), *bad, host),
                 ERangeError);
    EXPECT_THROW(WaveFunctionSpinFlip(c, good, TExperimentalParameters(), *bad, host), ERangeError);
  }
  for (const TWaveFunctionSettings* bad : {&emptyScan, &tofZero}) {
    EXPECT_THROW(WaveFunctionMap(c, "NP", good, TExperimentalParameters(), *bad, host),
                 ERangeError);
    EXPECT_THROW(WaveFunctionSpinFlip(c, good, TExperimentalParameters(), *bad, host), ERangeError);
  }
  // Two angle values against one weight.
  const TDataReflectivity uneven = Curves({0.0, 0.001}, {1.0}, {0.5e-9}, {1.0});
  EXPECT_THROW(WaveFunctionMap(uneven, "NP", good, TExperimentalParameters(), st, host),
               EModelError);
  EXPECT_THROW(WaveFunctionSpinFlip(uneven, good, TExperimentalParameters(), st, host),
               EModelError);
  EXPECT_THROW(WaveFunctionSpinFlip(c, one, TExperimentalParameters(), st, host), ERangeError);

  // The stores are as before the refusals: the same counts and sizes, and no pump.
  EXPECT_EQ(Spectres1D.Count(), 1);
  EXPECT_EQ(Spectres2D.Count(), 2);
  EXPECT_EQ(Get(Spectres1D, "WFmoduleNP").Nx, 3);
  EXPECT_EQ(Get(Spectres2D, "WFmoduleNP").Nx, 2);
  EXPECT_EQ(Get(Spectres2D, "WFmod_UU").Nx, 2);
  EXPECT_EQ(host.EventPumps, 0);
}

TEST_F(WaveFunctions, FullStoreIsRefusedBeforeAnythingChanges) {
  // 998 other spectra plus WFmoduleNP fill the store to 999.
  for (int n = 1; n <= 998; ++n) AllocateSpectrum(Spectres1D, "s" + std::to_string(n), 1, 1, 1);
  AllocateSpectrum(Spectres1D, "WFmoduleNP", 3, 1, 1);
  // No free slot for three new names.
  EXPECT_THROW(WaveFunctionProfile("NP", Films(), Params(0.5), TWaveFunctionSettings{}),
               EModelError);
  // The refusal comes before any of the four is written: the old WFmoduleNP keeps 3 points and
  // WFphaseNP stays absent.
  EXPECT_EQ(Get(Spectres1D, "WFmoduleNP").Nx, 3);
  EXPECT_EQ(GetSpectrum(Spectres1D, "WFphaseNP"), nullptr);
  // With the three names already there, all four are replaced.
  DeleteSpectrum(Spectres1D, "s1");
  AllocateSpectrum(Spectres1D, "WFmoduleT_NP", 1, 1, 1);
  DeleteSpectrum(Spectres1D, "s2");
  AllocateSpectrum(Spectres1D, "WFmoduleR_NP", 1, 1, 1);
  DeleteSpectrum(Spectres1D, "s3");
  AllocateSpectrum(Spectres1D, "WFphaseNP", 1, 1, 1);
  ASSERT_EQ(Spectres1D.Count(), 999);
  WaveFunctionProfile("NP", Films(), Params(0.5), TWaveFunctionSettings{});
  EXPECT_EQ(Get(Spectres1D, "WFphaseNP").Nx, 160);
  EXPECT_EQ(Spectres1D.Count(), 999);
}

}  // namespace
