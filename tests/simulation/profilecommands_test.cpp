// The profile commands without the window: the profile and distribution
// spectra, the profiled model built from the profile definitions (shapes,
// parameters, locks, two profiled layers, refusals), generating again, and
// the reloads.
#include "simulation/ProfileCommands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "platform/CellTable.h"
#include "spectra/Spectrum.h"

namespace {

using V = std::vector<double>;
// The angles below are written as kPi / 180, kPi / 90 and so on, so the degree-converted axes come
// out as round numbers.
constexpr double kPi = 3.14159265358979323846;

// Returns an empty vector when no spectrum has that name. Otherwise it returns the X or the value
// of each of the Nx points at (i, 0, 0).
V Values(const std::string& name, bool x = false) {
  const spectre* s = GetSpectrum(Spectres1D, name);
  if (s == nullptr) return {};
  V v;
  for (int i = 0; i < s->Nx; ++i) v.push_back(x ? s->Points(i, 0, 0).X : s->Points(i, 0, 0).Value);
  return v;
}

TExperimentalParameters Neutrons(const char* mode) {
  TExperimentalParameters p;
  p.Particles = "neutrons";
  p.Polarisation = mode;
  p.FitStep = 10;
  p.NrOfMultilayers = 1;
  p.CentralLambda = 0.5e-9;
  return p;
}

// The layer table: thickness (nm), density, b, M (magnetons per atom), per row;
// column 24 the profile number.
struct Row {
  // A row has b "1", M "0", no profile number and "N" in column 23 unless the test sets them.
  std::string nm, rho, b = "1", m = "0", profile = "";
  std::string ml = "N";
};
// The table has 1000 rows. Each given row is marked "Y", described as "L" followed by its row
// number, and given theta "90" in column 13 and "N" in every even column from 4 to 22.
CellTable Table(const std::vector<Row>& rows) {
  CellTable t(25, 1000);
  t.SetFloatFormat("%.2f");
  int r = 0;
  for (const Row& row : rows) {
    ++r;
    t.SetCell(1, r, "Y");
    t.SetCell(2, r, "L" + std::to_string(r));
    t.SetCell(3, r, row.nm);
    t.SetCell(5, r, row.rho);
    t.SetCell(7, r, row.b);
    t.SetCell(11, r, row.m);
    t.SetCell(13, r, "90");
    t.SetCell(23, r, row.ml);
    t.SetCell(24, r, row.profile);
    for (int c = 4; c <= 22; c += 2) t.SetCell(c, r, "N");
  }
  return t;
}

TMultiLayer Read(const std::vector<Row>& rows, const TExperimentalParameters& p) {
  CellTable t = Table(rows);
  TMultiLayer m;
  m.ReadFromGrid(t, p);
  return m;
}

// A profile row: layer number, parameter, shape, values, sublayers.
struct Slot {
  int layer;
  std::string parameter, shape;
  double v1, v2;
  int n;
};
// Each slot becomes one profile-table row. The columns hold the mark, a name, the layer number,
// the parameter word, the shape, the two values, the sublayer count and "1" in column 9.
TProfiles Profiles(const std::vector<Slot>& slots) {
  CellTable t(10, 5);
  int r = 0;
  for (const Slot& s : slots) {
    ++r;
    t.SetCell(1, r, "Y");
    t.SetCell(2, r, "P" + std::to_string(r));
    t.SetCell(3, r, std::to_string(s.layer));
    t.SetCell(4, r, s.parameter);
    t.SetCell(5, r, s.shape);
    t.SetFloat(6, r, s.v1);
    t.SetFloat(7, r, s.v2);
    t.SetCell(8, r, std::to_string(s.n));
    t.SetCell(9, r, "1");
  }
  TProfiles p;
  p.ReadFromGrid(t);
  return p;
}

// Substrate, A (10 nm, density 4, 2 magnetons per atom), top.
const std::vector<Row> kThree = {{"0", "3"}, {"10", "4", "1", "2"}, {"0", "0"}};

// Densities are given in units of 1e28 per m3 so they can be compared with the table's numbers.
V Densities(const TMultiLayer& m) {
  V v;
  for (uint32_t i = 0; i < m.LayerCount; ++i) v.push_back(m.Density[i] / 1e28);
  return v;
}

void ExpectNear(const V& a, const V& b, double tol, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " " << i;
}

// The commands store their results in the global Spectres1D, so the fixture clears it before and
// after each test.
class ProfileCommands : public ::testing::Test {
 protected:
  ProfileCommands() { Spectres1D.Clear(); }
  ~ProfileCommands() override { Spectres1D.Clear(); }
};

// ---------------------------------------------------------------- plots

TEST_F(ProfileCommands, ProfileSpectraByModeAndParticles) {
  const TMultiLayer m = Read(kThree, Neutrons("polarised"));
  struct Case {
    const char* particles;
    const char* mode;
    int spectra;
  };
  // The number of stored spectra depends on the particles and the polarisation. ProfileNPerf has
  // 198 points in every case.
  const Case cases[] = {{"neutrons", "non polarised", 2},
                        {"neutrons", "polarised", 8},
                        {"neutrons", "with spin-flip", 8},
                        {"neutrons", "with SF high field", 2},
                        {"xrays", "polarised", 2}};
  for (const Case& c : cases) {
    Spectres1D.Clear();
    TExperimentalParameters p = Neutrons(c.mode);
    p.Particles = c.particles;
    simcmd::PlotProfile(m, p);
    EXPECT_EQ(Spectres1D.Count(), c.spectra) << c.particles << " " << c.mode;
    EXPECT_EQ(Values("ProfileNPerf").size(), 198u);
  }
  // x holds the depth axis from the last case (xrays). It runs from -5 to 14.7 for the one 10 nm
  // film.
  const V x = Values("ProfileNP", true);
  EXPECT_NEAR(x.front(), -5.0, 1e-12);
  EXPECT_NEAR(x.back(), 14.7, 1e-12);
}

TEST_F(ProfileCommands, ProfileOfFewerThanTwoLayersIsRefused) {
  const TMultiLayer m = Read({{"5", "1"}}, Neutrons("polarised"));
  // A stale 3-point ProfileNP is stored first, so the test can see that the refusal leaves it
  // unchanged.
  StoreSpectrumCopy(Spectres1D, [] {
    spectre s;
    s.Name = "ProfileNP";
    s.Allocate(3, 1, 1);
    return s;
  }());
  EXPECT_THROW(simcmd::PlotProfile(m, Neutrons("polarised")), EModelError);
  EXPECT_EQ(Values("ProfileNP").size(), 3u);  // the old spectrum stays
}

TEST_F(ProfileCommands, ARepeatedBlockAppearsThreeTimes) {
  TExperimentalParameters p = Neutrons("non polarised");
  p.NrOfMultilayers = 3;
  std::vector<Row> rows = {{"0", "1"}, {"2", "7"}, {"0", "0"}};
  rows[1].ml = "Y";
  const TMultiLayer m = Read(rows, p);
  // The "Y" in column 23 of the film's row makes the model repeat that block NrOfMultilayers = 3
  // times.
  ASSERT_TRUE(m.RepetitionActive);
  simcmd::PlotProfile(m, p);
  int film = 0;
  for (double v : Values("ProfileNP")) film += std::fabs(v - 7.0) < 1e-9 ? 1 : 0;
  // Sixty profile points in all carry the film's density of 7 across the three repetitions.
  EXPECT_EQ(film, 60);
}

TEST_F(ProfileCommands, DistributionSpectra) {
  TExperimentalParameters p;
  p.LambdaValues = {0.5e-9};
  p.LambdaWeights = {1.0};
  p.ThetaValues = {-kPi / 180, 0.0, kPi / 90};
  p.ThetaWeights = {0.25, 0.5, 0.25};
  simcmd::StoreLambdaDistribution(p);
  simcmd::StoreThetaDistribution(p);
  // The stored X axes are in display units: lambda 0.5e-9 m shows as 0.5, and the angles -pi/180,
  // 0 and pi/90 show as -1, 0 and 2 degrees.
  ExpectNear(Values("lambda", true), {0.5}, 1e-15, "lambda X");
  ExpectNear(Values("lambda"), {1.0}, 0, "lambda");
  ExpectNear(Values("thetaIn", true), {-1, 0, 2}, 1e-13, "theta X");
  ExpectNear(Values("thetaIn"), {0.25, 0.5, 0.25}, 0, "theta");
}

TEST_F(ProfileCommands, QzGridsOneSpectrumPerWeightCentralSecond) {
  TExperimentalParameters p = Neutrons("non polarised");
  p.AbscissaUnits = "deg";
  p.ConvolutionCalculation = "QzGaussian";
  p.DistributionMode = "gaussian";
  p.DeltaLambda = 0.02e-9;
  p.DeltaTheta = 0.01 * kPi / 180;
  // Three points per Qz convolution give three weights and so three grids, QzIn1 to QzIn3.
  p.NrPointsInDQz = 3;
  p.QzWidthMultiplier = 2;
  p.NrLambdaPoints = 1;
  p.NrThetaPoints = 1;
  p.ScanRangeMin = 0.2;
  p.ScanRangeStep = 0.1;
  p.ScanRangeMax = 1.0;
  TDataReflectivity c;
  c.PrepareOnScanRange(p);
  ASSERT_EQ(c.QzWeights.size(), 3u);
  simcmd::StoreQzGrids(c);
  EXPECT_EQ(Spectres1D.Count(), 3);
  V central;
  for (double q : c.Qz) central.push_back(q * 1e-9);
  // The second grid is the central one: it equals c.Qz times 1e-9. At point 4 the first grid lies
  // below it and the third above it.
  ExpectNear(Values("QzIn2"), central, 1e-15, "central grid");
  EXPECT_LT(Values("QzIn1")[4], central[4]);
  EXPECT_GT(Values("QzIn3")[4], central[4]);
  V index;
  for (std::size_t i = 0; i < central.size(); ++i) index.push_back(static_cast<double>(i));
  // The X of each point is simply its index.
  ExpectNear(Values("QzIn3", true), index, 0, "index");
  // A grid shorter than the first is refused before anything is stored.
  Spectres1D.Clear();
  // Cutting the third grid to two points makes it shorter than the first, so the store is refused.
  c.QzGrids[2].resize(2);
  EXPECT_THROW(simcmd::StoreQzGrids(c), ERangeError);
  EXPECT_EQ(Spectres1D.Count(), 0);
}

// ---------------------------------------------------------------- generation

TEST_F(ProfileCommands, DensityProfileLinearAndCos) {
  struct Case {
    const char* shape;
    V densities;
  };
  // A linear profile from 2 to 6 in 4 sublayers takes the midpoints 2.5, 3.5, 4.5 and 5.5. The 10
  // nm layer becomes four 2.5 nm sublayers, so 3 layers become 3 - 1 + 4 = 6. "smooth" gives the
  // same values as "linear"; "cos" gives 2, 3, 5 and 6.
  const Case cases[] = {{"linear", {3, 2.5, 3.5, 4.5, 5.5, 0}},
                        {"smooth", {3, 2.5, 3.5, 4.5, 5.5, 0}},
                        {"cos", {3, 2, 3, 5, 6, 0}}};
  for (const Case& c : cases) {
    const TExperimentalParameters p = Neutrons("polarised");
    TMultiLayer current = Read(kThree, p);
    TMultiLayer unprofiled;
    TProfiles profiles = Profiles({{2, "rho", c.shape, 2, 6, 4}});
    simcmd::GenerateProfile(current, unprofiled, profiles);
    ASSERT_EQ(current.LayerCount, 6u) << c.shape;
    EXPECT_TRUE(current.HasProfiles);
    ExpectNear(Densities(current), c.densities, 1e-12, c.shape);
    for (int i = 1; i <= 4; ++i) {
      EXPECT_NEAR(current.Thickness[i], 2.5e-9, 1e-24);
      EXPECT_EQ(current.ProfileNumber[i], 1);
      EXPECT_EQ(current.Description[i], "L2");
      // The moment per atom (2 magnetons) is kept.
      EXPECT_NEAR(current.Magnetisation[i] / current.Density[i], 2 * 1.1654152638721611e-29, 1e-40);
    }
    EXPECT_EQ(current.ProfileNumber[0], 0);
    EXPECT_EQ(current.ProfileNumber[5], 0);
    EXPECT_EQ(profiles.FirstSublayer[1], 1);
    EXPECT_EQ(profiles.LastSublayer[1], 4);
    // The density lock: the slot number inside the run, free at its ends.
    EXPECT_EQ(current.FitLock[kKindDensity][1], 0);
    EXPECT_EQ(current.FitLock[kKindDensity][2], 1);
    EXPECT_EQ(current.FitLock[kKindDensity][3], 1);
    EXPECT_EQ(current.FitLock[kKindDensity][4], 0);
    EXPECT_EQ(current.FitLock[kKindThickness][2], -1);
    // The unprofiled model keeps the original three layers.
    EXPECT_EQ(unprofiled.LayerCount, 3u);
  }
}

TEST_F(ProfileCommands, EveryParameterWordInItsUnits) {
  struct Case {
    const char* word;
    V TLayerVectors::*field;
    double factor;
    int kind;
  };
  // For M, the table's value in magnetons per atom is multiplied by mu0 times muB times the
  // density of 4e28. In each case, linear 0 to 20 in 2 sublayers gives the midpoints 5 and 15.
  const Case cases[] = {
      {"b", &TLayerVectors::B, 1e-15, kKindB},
      {"bi", &TLayerVectors::Bi, 1e-15, kKindBi},
      {"f", &TLayerVectors::F, 1, kKindF},
      {"fi", &TLayerVectors::Fi, 1, kKindFi},
      {"theta", &TLayerVectors::Theta, kPi / 180, kKindTheta},
      {"phi", &TLayerVectors::Phi, kPi / 180, kKindPhi},
      {"M", &TLayerVectors::Magnetisation, 1.2566370614359173e-6 * 9.27408e-24 * 4e28, kKindM}};
  for (const Case& c : cases) {
    TMultiLayer current = Read(kThree, Neutrons("polarised"));
    TMultiLayer unprofiled;
    TProfiles profiles = Profiles({{2, c.word, "linear", 0, 20, 2}});
    simcmd::GenerateProfile(current, unprofiled, profiles);
    ASSERT_EQ(current.LayerCount, 4u) << c.word;
    EXPECT_NEAR((current.*c.field)[1], 5 * c.factor, 1e-12 * std::fabs(5 * c.factor)) << c.word;
    EXPECT_NEAR((current.*c.field)[2], 15 * c.factor, 1e-12 * std::fabs(15 * c.factor)) << c.word;
    EXPECT_EQ(current.FitLock[c.kind][1], 0) << c.word;
    // The density is copied unchanged when another parameter is profiled.
    EXPECT_NEAR(current.Density[1], 4e28, 1e16);
  }
  // Another word: plain copies with the thickness divided.
  TMultiLayer current = Read(kThree, Neutrons("polarised"));
  TMultiLayer unprofiled;
  TProfiles profiles = Profiles({{2, "rhoN", "linear", 0, 20, 2}});
  simcmd::GenerateProfile(current, unprofiled, profiles);
  ExpectNear(Densities(current), {3, 4, 4, 0}, 1e-12, "plain copies");
  EXPECT_NEAR(current.Thickness[2], 5e-9, 1e-24);
}

// When the layer has density 0, the magnetisation 0.7 is copied as it is. The density runs
// linearly from 2 to 6 in 2 sublayers, giving 3 and 5.
TEST_F(ProfileCommands, ADensityProfileOfALayerWithoutAtomsKeepsItsMagnetisation) {
  const TExperimentalParameters p = Neutrons("polarised");
  TMultiLayer current = Read(kThree, p);
  current.Density[1] = 0;
  current.Magnetisation[1] = 0.7;
  TMultiLayer unprofiled;
  TProfiles profiles = Profiles({{2, "rho", "linear", 2, 6, 2}});
  simcmd::GenerateProfile(current, unprofiled, profiles);
  EXPECT_EQ(current.Magnetisation[1], 0.7);
  EXPECT_EQ(current.Magnetisation[2], 0.7);
  EXPECT_NEAR(current.Density[2], 5e28, 1e16);
}

TEST_F(ProfileCommands, TwoProfiledLayersAndOneCosSublayer) {
  const TExperimentalParameters p = Neutrons("polarised");
  TMultiLayer current = Read({{"0", "3"}, {"10", "4"}, {"6", "8"}, {"0", "0"}}, p);
  TMultiLayer unprofiled;
  // Layer 2 becomes 1.5 and 2.5. Layer 3, as a cos profile with one sublayer, takes 7, keeps its 6
  // nm and its description, and gets profile number 2. Its slot spans only sublayer 3.
  TProfiles profiles = Profiles({{2, "rho", "linear", 1, 3, 2}, {3, "rho", "cos", 7, 9, 1}});
  simcmd::GenerateProfile(current, unprofiled, profiles);
  ExpectNear(Densities(current), {3, 1.5, 2.5, 7, 0}, 1e-12, "two profiles");
  EXPECT_NEAR(current.Thickness[3], 6e-9, 1e-24);
  EXPECT_EQ(current.Description[3], "L3");
  EXPECT_EQ(current.ProfileNumber[3], 2);
  EXPECT_EQ(profiles.FirstSublayer[2], 3);
  EXPECT_EQ(profiles.LastSublayer[2], 3);
}

// Generating from a profiled model that has been read back starts again from the saved unprofiled
// model, so the result equals the first one.
TEST_F(ProfileCommands, GeneratingAgainStartsFromTheUnprofiledModel) {
  const TExperimentalParameters p = Neutrons("polarised");
  CellTable table = Table(kThree);
  TMultiLayer current, unprofiled;
  current.ReadFromGrid(table, p);
  TProfiles profiles = Profiles({{2, "rho", "linear", 2, 6, 4}});
  simcmd::GenerateProfile(current, unprofiled, profiles);
  const V once = Densities(current);
  // The window writes the model into its table; the next press reads it
  // back with its profile numbers.
  auto readBack = [&](const TMultiLayer& m) {
    // Table({}) gives a blank 1000-row table. Each layer's thickness in nm, density, b = 1 and
    // profile number are written into it.
    CellTable t = Table({});
    for (uint32_t i = 0; i < m.LayerCount; ++i) {
      const int r = static_cast<int>(i) + 1;
      t.SetCell(1, r, "Y");
      t.SetFloat(3, r, m.Thickness[i] * 1e9);
      t.SetFloat(5, r, m.Density[i] / 1e28);
      t.SetCell(7, r, "1");
      t.SetCell(24, r, std::to_string(m.ProfileNumber[i]));
    }
    TMultiLayer r;
    r.ReadFromGrid(t, p);
    return r;
  };
  current = readBack(current);
  ASSERT_TRUE(current.HasProfiles);
  simcmd::GenerateProfile(current, unprofiled, profiles);
  ExpectNear(Densities(current), once, 1e-12, "twice equals once");
  // A changed definition regenerates from the unprofiled model.
  current = readBack(current);
  profiles = Profiles({{2, "rho", "linear", 1, 2, 2}});
  simcmd::GenerateProfile(current, unprofiled, profiles);
  // The new definition, linear 1 to 2 in 2 sublayers, gives 1.25 and 1.75 on the original three
  // layers.
  ExpectNear(Densities(current), {3, 1.25, 1.75, 0}, 1e-12, "changed definition");
  EXPECT_EQ(unprofiled.LayerCount, 3u);
}

// Layer 2 already carries profile number 1, but no unprofiled model exists. Generation still works
// from the current model, expands it to 6 layers, and leaves the unprofiled model empty.
TEST_F(ProfileCommands, ATableWithProfileNumbersAndNoUnprofiledModelIsTakenAsIs) {
  const TExperimentalParameters p = Neutrons("polarised");
  std::vector<Row> rows = kThree;
  rows[1].profile = "1";
  TMultiLayer current = Read(rows, p);
  TMultiLayer unprofiled;
  TProfiles profiles = Profiles({{2, "rho", "linear", 2, 6, 4}});
  simcmd::GenerateProfile(current, unprofiled, profiles);
  EXPECT_EQ(current.LayerCount, 6u);
  EXPECT_EQ(unprofiled.LayerCount, 0u);
}

TEST_F(ProfileCommands, RefusalsChangeNothing) {
  const TExperimentalParameters p = Neutrons("polarised");
  struct Case {
    std::vector<Slot> slots;
    const char* says;
  };
  // Sublayer counts 0 and 22 fall outside 1 to 21, and "spline" is not a known shape.
  const Case cases[] = {{{{2, "rho", "linear", 1, 2, 0}}, "1 to 21"},
                        {{{2, "rho", "linear", 1, 2, 22}}, "1 to 21"},
                        {{{2, "rho", "spline", 1, 2, 4}}, "spline"}};
  for (const Case& c : cases) {
    TMultiLayer current = Read(kThree, p);
    TMultiLayer unprofiled;
    TProfiles profiles = Profiles(c.slots);
    // FirstSublayer is set to 77 beforehand, so the test can see that a refusal leaves the profile
    // data untouched.
    profiles.FirstSublayer[1] = 77;
    try {
      simcmd::GenerateProfile(current, unprofiled, profiles);
      ADD_FAILURE() << c.says;
    } catch (const EModelError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    EXPECT_EQ(current.LayerCount, 3u);
    EXPECT_FALSE(current.HasProfiles);
    EXPECT_EQ(unprofiled.LayerCount, 0u);
    EXPECT_EQ(profiles.FirstSublayer[1], 77);
  }
  // A slot that names no layer of the model is not checked.
  TMultiLayer current = Read(kThree, p);
  TMultiLayer unprofiled;
  // Layer 9 does not exist in a three-layer model, so its bad shape and zero count pass without a
  // refusal.
  TProfiles unused = Profiles({{9, "rho", "spline", 1, 2, 0}});
  EXPECT_NO_THROW(simcmd::GenerateProfile(current, unprofiled, unused));
  EXPECT_EQ(current.LayerCount, 3u);
}

TEST_F(ProfileCommands, AResultOfMoreThan999LayersChangesNothing) {
  const TExperimentalParameters p = Neutrons("polarised");
  std::vector<Row> rows(980, Row{"1", "2"});
  TMultiLayer current = Read(rows, p);
  ASSERT_EQ(current.LayerCount, 980u);
  TMultiLayer unprofiled;
  // Splitting layer 2 into 21 sublayers would give 980 - 1 + 21 = 1000 layers. That is refused,
  // and both models stay as they were. A count of 20 gives exactly 999 layers.
  TProfiles profiles = Profiles({{2, "rho", "linear", 1, 2, 21}});
  EXPECT_THROW(simcmd::GenerateProfile(current, unprofiled, profiles), EModelError);
  EXPECT_EQ(current.LayerCount, 980u);
  EXPECT_EQ(unprofiled.LayerCount, 0u);
  // 999 exactly is fine.
  profiles = Profiles({{2, "rho", "linear", 1, 2, 20}});
  simcmd::GenerateProfile(current, unprofiled, profiles);
  EXPECT_EQ(current.LayerCount, 999u);
}

TEST_F(ProfileCommands, Reloads) {
  const TExperimentalParameters p = Neutrons("polarised");
  TMultiLayer current = Read(kThree, p);
  TMultiLayer empty;
  // Before any generation the model stays.
  simcmd::ReloadUnprofiled(current, empty);
  EXPECT_EQ(current.LayerCount, 3u);
  TMultiLayer unprofiled;
  TProfiles profiles = Profiles({{2, "rho", "linear", 2, 6, 4}});
  simcmd::GenerateProfile(current, unprofiled, profiles);
  simcmd::ReloadUnprofiled(current, unprofiled);
  ExpectNear(Densities(current), {3, 4, 0}, 1e-12, "unprofiled");
  // The saved model needs as many rows marked "Y" as it has layers.
  TMultiLayer saved = Read({{"0", "1"}, {"5", "2"}, {"5", "3"}, {"0", "0"}}, p);
  // The saved model has four layers, so a count of 3 marked rows is refused. A count of 4 loads
  // it, and an empty saved model with 0 rows leaves no layers.
  EXPECT_THROW(simcmd::ReloadSaved(current, saved, 3), EModelError);
  EXPECT_EQ(current.LayerCount, 3u);
  simcmd::ReloadSaved(current, saved, 4);
  ExpectNear(Densities(current), {1, 2, 3, 0}, 1e-12, "saved");
  simcmd::ReloadSaved(current, empty, 0);
  EXPECT_EQ(current.LayerCount, 0u);
}

}  // namespace
