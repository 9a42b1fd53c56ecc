// The diffraction commands on small magnetic stacks: map sizes and axes, the
// fast maps against the point-by-point transcription (with and without
// resolution, every choice of terms), the spin channels, the recombination,
// STOP, the refusals of bad input, the curves over exit angle and the critical
// angles.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/ModelErrors.h"
#include "platform/CellTable.h"
#include "platform/NumberText.h"
#include "platform/Services.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/Analyses.h"
#include "simulation/CalculateCommands.h"
#include "simulation/DiffractionCommands.h"
#include "spectra/Spectrum.h"

namespace {

// Pi to double precision, used for every conversion between degrees and radians in these tests.
constexpr double kPi = 3.14159265358979323846;
// Multiplying by nm turns a length in nanometres into metres, the unit the layer fields hold.
constexpr double nm = 1e-9;

// Polarised neutrons with angles in degrees and a Gaussian Qz convolution. The scan from 0.1 to
// 1.0 in steps of 0.1 is the range the map command prepares its calculated curves on.
TExperimentalParameters Settings() {
  TExperimentalParameters p;
  p.AbscissaUnits = "deg";
  p.Polarisation = "polarised";
  p.Particles = "neutrons";
  p.ConvolutionCalculation = "QzGaussian";
  p.DistributionMode = "gaussian";
  p.CentralLambda = 0.43e-9;
  p.DeltaLambda = 0.02e-9;
  // DeltaTheta is held in radians: 0.01 degree times pi / 180.
  p.DeltaTheta = 0.01 * kPi / 180;
  p.QzWidthMultiplier = 2;
  p.NrPointsInDQz = 3;
  p.ScanRangeMin = 0.1;
  p.ScanRangeStep = 0.1;
  p.ScanRangeMax = 1.0;
  p.FieldMagnitude = 0.01;
  p.FieldTheta = kPi / 2;
  return p;
}

// Substrate, `films` films alternating magnetic and not, the ambient.
TMultiLayer Stack(const TExperimentalParameters& p, int films) {
  TMultiLayer m;
  // The substrate and the ambient are added to the films: 3 films give 5 layers, with the
  // substrate at 0, films at 1 to 3 and the ambient at 4 left at its defaults.
  const int n = films + 2;
  m.LayerCount = n;
  m.Resize(n);
  // Every FitLock row is filled with -1 over kMaxLayers entries, whatever the layer count.
  for (auto& v : m.FitLock) v.assign(TMultiLayer::kMaxLayers, -1);
  m.Density[0] = 5e28;
  m.B[0] = 4.15e-15;
  m.Theta.assign(n, kPi / 2);
  for (int j = 1; j <= films; ++j) {
    // Odd films are magnetic: with 3 films, layers 1 and 3 are 3 nm with magnetisation 2, and
    // layer 2 is 2 nm with none.
    const bool magnetic = j % 2 == 1;
    m.Density[j] = magnetic ? 8.5e28 : 8.4e28;
    m.B[j] = magnetic ? 9.45e-15 : 7.7e-15;
    m.Bi[j] = 1e-18;
    m.Magnetisation[j] = magnetic ? 2.0 : 0.0;
    m.Thickness[j] = (magnetic ? 3.0 : 2.0) * nm;
    m.Sigma[j] = 0.3 * nm;
  }
  // Called after every field above is set, so the potentials are derived from the final densities,
  // lengths and magnetisations.
  m.UpdatePotentials(p);
  return m;
}

// Each test builds one fixture. It installs a recording message service and a redraw counter,
// copies the settings into the window's controls and the stack into Grid1, and clears both global
// spectrum lists on entry and exit so no test sees another's maps.
struct Fixture {
  explicit Fixture(int films = 3) : P(Settings()) {
    SetMessageService(std::make_unique<RecordingMessageService>());
    w.Controls = P;
    w.Grid1 = Stack(P, films);
    Spectres1D.Clear();
    Spectres2D.Clear();
    // The hook captures this. The destructor removes it before the fixture dies, so a later redraw
    // never reaches a destroyed fixture.
    SetRedrawAllGraphsHook([this] { ++redraws; });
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
  // O holds references to the members above it. Members are constructed in declaration order, so
  // all of them exist before O is built.
  TSimulationObjects O{P, ML, ML2, Profiles, Meas, FitRange, Calc, Calc2, Work};
  TRecordingWindow w;
  // Records what the commands show: the progress maximum and positions, the critical-angle box
  // text, its list lines and the critical angles of the curves.
  simcmd::TRecordingDiffractionTab tab;
  int redraws = 0;
};

// Small axes for fast maps: (0.26 - 0.05) / 0.03 + 1 = 8 incident angles, and (0.295 - 0.045) /
// 0.05 + 1 = 6 exit angles ending in 5, so no exit angle meets an incident angle.
simcmd::TGIDControls SmallMaps() {
  simcmd::TGIDControls c;
  c.ThetainGIDmin = 0.05;
  c.thetaInGIDStep = 0.03;
  c.ThetaInGIDMax = 0.26;  // 8 angles
  c.ThetafMin = 0.045;
  c.ThetafStep = 0.05;
  c.ThetafMax = 0.295;  // 6 angles, none equal to an incident angle
  return c;
}

// Throws instead of returning null, so a missing map fails the test with its name rather than
// crashing on a null dereference.
const spectre& Map(const std::string& name) {
  const spectre* s = GetSpectrum(Spectres2D, name);
  if (s == nullptr) throw std::runtime_error("no spectrum " + name);
  return *s;
}

// The ASSERTs return from this helper at once when the axis counts differ, so the data is only
// compared for maps of the same shape.
void ExpectSameMaps(const simcmd::TGIDMaps& a, const simcmd::TGIDMaps& b) {
  ASSERT_EQ(a.nIn, b.nIn);
  ASSERT_EQ(a.nOut, b.nOut);
  // Bit for bit (equal angles in and out leave the difference sums without a
  // denominator: those points are not numbers in both).
  auto same = [](const std::vector<double>& x, const std::vector<double>& y) {
    // The sizes are checked first, so memcmp never reads past the shorter vector. A byte
    // comparison counts NaNs with the same bits as equal, which == would not, but it tells 0.0
    // from -0.0.
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
  };
  EXPECT_TRUE(same(a.UpUp, b.UpUp));
  EXPECT_TRUE(same(a.DownDown, b.DownDown));
  EXPECT_TRUE(same(a.UpDown, b.UpDown));
  EXPECT_TRUE(same(a.DownUp, b.DownUp));
}

// ---- the maps ----------------------------------------------------------------

TEST(GIDMaps, AxesGiveTheirCountsAndDegrees) {
  // Expected counts: {0, 0.3, 1} gives 0, 0.3, 0.6 and 0.9, so a last step that would pass the
  // maximum is dropped and the count is 4. The negative step counts down from 0.5 to 0.01, giving
  // 50. Equal min and max give one angle.
  struct Case {
    double min, step, max;
    int count;
  } cases[] = {{0.01, 0.01, 0.5, 50}, {0.2, 0.01, 0.2, 1}, {0.5, -0.01, 0.01, 50}, {0, 0.3, 1, 4}};
  for (const Case& c : cases) {
    const simcmd::TGIDAxis a = simcmd::MakeGIDAxis(c.min, c.step, c.max, "Theta in");
    // The streamed case is printed only when the check fails.
    EXPECT_EQ(a.Count, c.count) << c.min << " " << c.step << " " << c.max;
  }
}

TEST(GIDMaps, DefaultsGiveFiftyByFiftyMapsInDegrees) {
  Fixture f(1);
  simcmd::TGIDControls c;
  // Resolution is turned off explicitly, so the check below runs on bare maps.
  c.ResolutionGID = false;
  simcmd::CalculTresselButtonClick(f.w, f.O, c, f.tab);
  for (const char* name : {"StUPUP", "StDODO", "StDOUP", "StUPDO", "SUP", "SDO", "Sq"}) {
    const spectre& s = Map(name);
    EXPECT_EQ(s.Nx, 50) << name;
    EXPECT_EQ(s.Ny, 50) << name;
  }
  const spectre& s = Map("StUPUP");
  EXPECT_EQ(s.TypeX, "deg");
  EXPECT_EQ(s.TypeY, "deg");
  // The first index runs along X and the second along Y: index 3 reads 0.04 and index 7 reads
  // 0.08. That is min + index × step, with 0.01 for both on these default axes.
  EXPECT_NEAR(s.Points(49, 0).X, 0.5, 1e-12);
  EXPECT_NEAR(s.Points(0, 49).Y, 0.5, 1e-12);
  EXPECT_NEAR(s.Points(3, 7).X, 0.04, 1e-12);
  EXPECT_NEAR(s.Points(3, 7).Y, 0.08, 1e-12);
  EXPECT_GT(s.Points(10, 20).Value, 0.0);
  // ProgressGID: maximum 50, one step per incident angle, 0 at the end.
  EXPECT_EQ(f.tab.Maximum, 50);
  // Entry 50 holding 50 means one position is recorded before the first step. The last entry is
  // the reset to 0.
  ASSERT_GE(f.tab.Positions.size(), 51u);
  EXPECT_EQ(f.tab.Positions[50], 50);
  EXPECT_EQ(f.tab.Positions.back(), 0);
  // One redraw for the whole command, not one per incident angle.
  EXPECT_EQ(f.redraws, 1);
  // The commands were held while the map pumped events, and released.
  EXPECT_EQ(f.w.EventPumps, 50);
  EXPECT_FALSE(f.w.FitRunning);
  EXPECT_FALSE(f.O.CalculatedCurves.Qz.empty());  // prepared on the scan range
}

TEST(GIDMaps, EqualAxesWithResolutionGiveFiniteMaps) {
  // The same angles in and out: the diagonal's difference sums take their
  // limit, and no resolution window spreads an undefined value.
  Fixture f(1);
  // Default controls give the same 50 angles in and out (as the previous test shows), so every
  // point with i == o has equal angles.
  simcmd::CalculTresselButtonClick(f.w, f.O, simcmd::TGIDControls{}, f.tab);
  for (const char* name : {"StUPUP", "StDODO", "StDOUP", "StUPDO", "Sq"}) {
    const spectre& s = Map(name);
    for (int i = 0; i < 50; ++i)
      for (int o = 0; o < 50; ++o)
        ASSERT_TRUE(std::isfinite(s.Points(i, o).Value)) << name << i << " " << o;
  }
}

// Silicon under `pairs` pairs of nickel and titanium whose thickness grows
// from 6 to 100 nm (both layers of a pair alike), roughness 0.3 nm, and air;
// read from a layer table, so the rows are named.
TMultiLayer GradedSupermirror(const TExperimentalParameters& p, int pairs) {
  // 25 columns, and rows for a header, the substrate, 2 × pairs films and the air. With 10 pairs
  // that is 23 rows, with the air at row 22.
  CellTable t(25, 2 * pairs + 3);
  auto row = [&](int r, const char* name, double d, const char* rho, const char* b, const char* M) {
    // The eight value cells, thickness first. The thickness is written in its shortest text form
    // so the table reads back the same number.
    const std::vector<std::string> cells = {numtext::Shortest(d), rho, b, "0", M, "90", "0", "0.3"};
    t.SetCell(1, r, "Y");
    t.SetCell(2, r, name);
    // The values go into every other column, 3, 5, …, 17, after the "Y" in column 1 and the name
    // in column 2.
    for (int k = 0; k < 8; ++k) t.SetCell(3 + 2 * k, r, cells[k]);
  };
  row(1, "Si", 0, "5", "4.15", "0");
  for (int k = 0; k < pairs; ++k) {
    // k = 0 gives 6 nm and k = pairs - 1 gives 100 nm. With 10 pairs the step is 94 / 9, about
    // 10.44 nm.
    const double d = 6.0 + 94.0 * k / (pairs - 1);
    row(2 + 2 * k, "Ni", d, "9.14", "10.3", "0.6");
    row(3 + 2 * k, "Ti", d, "5.67", "-3.44", "0");
  }
  row(2 * pairs + 2, "air", 0, "0", "0", "0");
  TMultiLayer m;
  m.ReadFromGrid(t, p);
  return m;
}

// At equal incident and exit angles two nickel films of different thickness
// have equal wave vectors: the denominator of their lattice sum is 0 while
// its phase is not, so the intensity is infinite (a periodic stack takes the
// limit instead). "CalcGID" refuses it, naming the point and the two rows,
// and keeps the maps it had; with exit angles that meet no incident angle
// the same stack gives finite maps, all thirteen stored.
TEST(GIDMaps, AGradedSupermirrorAtEqualAnglesIsRefusedNamingThePairOfFilms) {
  Fixture f;
  f.w.Grid1 = GradedSupermirror(f.P, 10);
  // A 2×2 placeholder holding 7 at (1, 1). If it survives, the refused command stored nothing over
  // the maps it had.
  AllocateSpectrum(Spectres2D, "StUPUP", 2, 2, 1);
  GetSpectrum(Spectres2D, "StUPUP")->Points(1, 1).Value = 7;
  simcmd::TGIDControls c;
  // Both axes run from 0.05 to 0.5 in steps of 0.05: 10 angles each, the 100 points named in the
  // message.
  c.ThetainGIDmin = c.ThetafMin = 0.05;
  c.thetaInGIDStep = c.ThetafStep = 0.05;
  c.ThetaInGIDMax = c.ThetafMax = 0.5;
  try {
    simcmd::CalculTresselButtonClick(f.w, f.O, c, f.tab);
    ADD_FAILURE() << "not refused";
  } catch (const EModelError& e) {
    const std::string said = e.what();
    // rfind(text, 0) == 0 checks that the message starts with the text.
    EXPECT_EQ(said.rfind("No finite diffraction intensity at ", 0), 0u) << said;
    EXPECT_NE(said.find("of 100 points of \"StUPUP\" (the first at Theta in 0.05 deg, Theta "
                        "out 0.05 deg)"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("the lattice sum of table row "), std::string::npos) << said;
    EXPECT_NE(said.find("divides by 0: their wave vectors"), std::string::npos) << said;
    EXPECT_NE(said.find("Nothing was stored."), std::string::npos) << said;
  }
  EXPECT_EQ(Spectres2D.Count(), 1);
  EXPECT_EQ(Map("StUPUP").Points(1, 1).Value, 7);
  EXPECT_FALSE(f.w.FitRunning);
  EXPECT_EQ(f.redraws, 0);

  // Moving the exit axis by 0.005, to 0.055 through 0.505, keeps 10 angles but none equal to an
  // incident one, so no lattice sum hits its zero denominator.
  c.ThetafMin = 0.055;
  c.ThetafMax = 0.505;
  simcmd::CalculTresselButtonClick(f.w, f.O, c, f.tab);
  EXPECT_EQ(Spectres2D.Count(), 13);
  for (const char* name : {"StUPUP", "StDODO", "StDOUP", "StUPDO", "SUPUP", "SUPDO", "SUP", "SDODO",
                           "SDOUP", "SDO", "SqUP", "SqDO", "Sq"}) {
    const spectre& s = Map(name);
    ASSERT_EQ(s.Nx * s.Ny, 100) << name;
    for (int i = 0; i < 10; ++i)
      for (int o = 0; o < 10; ++o) ASSERT_TRUE(std::isfinite(s.Points(i, o).Value)) << name;
  }
}

TEST(GIDMaps, OneAngleOnEachAxisGivesOnePoint) {
  for (bool resolution : {false, true}) {
    Fixture f;
    simcmd::TGIDControls c;
    // Equal min and max give one angle on each axis. In 0.2 and out 0.3 differ, so the single
    // point is finite.
    c.ThetainGIDmin = c.ThetaInGIDMax = 0.2;
    c.ThetafMin = c.ThetafMax = 0.3;
    c.ResolutionGID = resolution;
    simcmd::CalculTresselButtonClick(f.w, f.O, c, f.tab);
    const spectre& s = Map("StUPUP");
    EXPECT_EQ(s.Nx, 1);
    EXPECT_EQ(s.Ny, 1);
    EXPECT_TRUE(std::isfinite(s.Points(0, 0).Value));
    EXPECT_GT(s.Points(0, 0).Value, 0.0);
  }
}

TEST(GIDMaps, FastMapsEqualTheTranscriptionBitForBit) {
  // 20 x 18 angles over 4 films: enough work for the thread team; the maps
  // are the same on one thread and on all.
  Fixture f(4);
  // The thread count is process-wide. It is saved here and restored after forcing one thread, so
  // later tests keep the full team.
  const int threads = omp_get_max_threads();
  for (int terms : {0, 1, 2}) {
    for (bool resolution : {false, true}) {
      simcmd::TGIDControls c = SmallMaps();
      // 0.05 + 19 × 0.03 = 0.62 gives 20 incident angles. Below, 0.045 + 17 × 0.02 = 0.385 gives
      // 18 exit angles.
      c.ThetaInGIDMax = 0.05 + 19 * 0.03;
      c.ThetafStep = 0.02;
      c.ThetafMax = 0.045 + 17 * 0.02;
      c.GIDTermsGroup = terms;
      c.ResolutionGID = resolution;
      c.LayerIdxBox = 3;
      // One prepared input feeds the fast maps and the transcription, so any difference comes from
      // the computation alone.
      const simcmd::TGIDMapInput in = simcmd::PrepareGIDMaps(c, f.w.Grid1, f.P);
      ASSERT_EQ(in.In.Count, 20);
      ASSERT_EQ(in.Out.Count, 18);
      SCOPED_TRACE("terms " + std::to_string(terms) + (resolution ? " with" : " without"));
      const simcmd::TGIDMaps reference = simcmd::GIDMapsTranscription(in);
      ExpectSameMaps(simcmd::ComputeGIDMaps(in, nullptr), reference);
      omp_set_num_threads(1);
      ExpectSameMaps(simcmd::ComputeGIDMaps(in, nullptr), reference);
      omp_set_num_threads(threads);
    }
  }
}

TEST(GIDMaps, ResolutionWidensTheWindowsAndChangesTheMaps) {
  Fixture f(2);
  simcmd::TGIDControls c = SmallMaps();
  // (0.064 - 0.05) / 0.002 + 1 = 8 incident angles, 0.002 apart.
  c.thetaInGIDStep = 0.002;  // fine steps: windows of several points
  c.ThetaInGIDMax = 0.064;
  c.ResolutionGID = true;
  const simcmd::TGIDMapInput with = simcmd::PrepareGIDMaps(c, f.w.Grid1, f.P);
  c.ResolutionGID = false;
  const simcmd::TGIDMapInput without = simcmd::PrepareGIDMaps(c, f.w.Grid1, f.P);
  const simcmd::TGIDMaps a = simcmd::ComputeGIDMaps(with, nullptr);
  const simcmd::TGIDMaps b = simcmd::ComputeGIDMaps(without, nullptr);
  // The resolution path must also match the transcription bit for bit.
  ExpectSameMaps(a, simcmd::GIDMapsTranscription(with));
  int differ = 0;
  for (std::size_t k = 0; k < a.UpUp.size(); ++k) differ += a.UpUp[k] != b.UpUp[k];
  // More than half of the points must change, not just a few at the edges.
  EXPECT_GT(differ, static_cast<int>(a.UpUp.size()) / 2);
}

TEST(GIDMaps, NoWidthOrNoSpreadEqualsNoResolution) {
  struct Case {
    const char* what;
    double multiplier, dTheta, dLambda;
  } cases[] = {{"QzWidthMultiplier 0", 0.0, 0.01 * kPi / 180, 0.02e-9},
               {"no spread", 2.0, 0.0, 0.0}};
  for (const Case& k : cases) {
    Fixture f(3);
    // Only f.P is changed. PrepareGIDMaps reads it directly, while w.Controls keeps the copy made
    // by the fixture.
    f.P.QzWidthMultiplier = k.multiplier;
    f.P.DeltaTheta = k.dTheta;
    f.P.DeltaLambda = k.dLambda;
    simcmd::TGIDControls c = SmallMaps();
    c.ResolutionGID = true;
    const simcmd::TGIDMaps a =
        simcmd::ComputeGIDMaps(simcmd::PrepareGIDMaps(c, f.w.Grid1, f.P), nullptr);
    c.ResolutionGID = false;
    const simcmd::TGIDMaps b =
        simcmd::ComputeGIDMaps(simcmd::PrepareGIDMaps(c, f.w.Grid1, f.P), nullptr);
    SCOPED_TRACE(k.what);
    ExpectSameMaps(a, b);
  }
}

TEST(GIDMaps, ChannelsAreNamedIncidentStateFirst) {
  Fixture f(3);
  simcmd::TGIDControls c = SmallMaps();
  c.ResolutionGID = false;
  simcmd::CalculTresselButtonClick(f.w, f.O, c, f.tab);
  // Prepared after the click to get the same per-angle inputs the command used.
  const simcmd::TGIDMapInput in = simcmd::PrepareGIDMaps(c, f.w.Grid1, f.P);
  const int i = 5, o = 2;
  double pp, mm, mp, pm;
  // The lattice parameter box is in nanometres and is passed in metres. The sums of layers 1 and 2
  // are expected to equal the stored map points exactly.
  GIDLayerPairSums(1, 2, c.LatticeParameterBox * 1e-9, in.InUp[i], in.InDown[i], in.OutUp[o],
                   in.OutDown[o], in.Model, f.P, pp, mm, mp, pm);
  EXPECT_EQ(Map("StUPUP").Points(i, o).Value, pp);
  EXPECT_EQ(Map("StDODO").Points(i, o).Value, mm);
  EXPECT_EQ(Map("StDOUP").Points(i, o).Value, pm);  // incident up, exit down
  EXPECT_EQ(Map("StUPDO").Points(i, o).Value, mp);  // incident down, exit up
  // The two spin-flip channels differ at this point, so swapping their names would be caught.
  EXPECT_NE(pm, mp);
}

TEST(GIDMaps, StopFromTheEventsLeavesTheLaterRowsAtZero) {
  Fixture f(2);
  simcmd::TGIDControls c = SmallMaps();
  c.ResolutionGID = true;
  // Called on each event pump, which the command runs once per incident angle. STOP on the third
  // pump ends the map after its third row.
  f.w.OnProcessEvents = [&](TRecordingWindow& w) {
    EXPECT_TRUE(w.FitRunning);  // the commands are held meanwhile
    if (w.EventPumps == 3) simcmd::StopGIDCalcClick(w, f.tab);
  };
  simcmd::CalculTresselButtonClick(f.w, f.O, c, f.tab);
  // No pump after STOP: the remaining incident angles are not visited.
  EXPECT_EQ(f.w.EventPumps, 3);
  EXPECT_FALSE(f.w.FitRunning);
  const spectre& s = Map("StUPUP");
  ASSERT_EQ(s.Nx, 8);
  for (int i = 0; i < 8; ++i) {
    for (int o = 0; o < 6; ++o) {
      const TSpectrumPoint& pt = s.Points(i, o);
      if (i < 3) {
        EXPECT_GT(pt.Value, 0.0);
      } else {
        EXPECT_EQ(pt.Value, 0.0);
        // Rows not reached keep zero values, with their indices as coordinates instead of degrees.
        EXPECT_EQ(pt.X, i);
        EXPECT_EQ(pt.Y, o);
      }
    }
  }
}

TEST(GIDMaps, BadInputIsRefusedAndChangesNothing) {
  struct Case {
    const char* what;
    int films;
    // Changes one control from the small maps. The film count -1 asks for a model with only the
    // substrate.
    void (*change)(simcmd::TGIDControls&);
    const char* text;
  } cases[] = {
      {"layer index 0", 2, [](simcmd::TGIDControls& c) { c.LayerIdxBox = 0; },
       "Layer does not exist!"},
      {"past the stack", 2, [](simcmd::TGIDControls& c) { c.LayerIdxBox = 5; },
       "Layer does not exist!"},
      {"no film", -1, [](simcmd::TGIDControls& c) { c.LayerIdxBox = 1; }, "Layer does not exist!"},
      {"step 0", 2, [](simcmd::TGIDControls& c) { c.thetaInGIDStep = 0; },
       "\"Theta in\": the step is 0."},
      {"count below 1", 2,
       [](simcmd::TGIDControls& c) {
         c.ThetafMin = 0.5;
         c.ThetafMax = 0.1;
       },
       "\"Theta out\" gives no angle"},
      {"not finite", 2, [](simcmd::TGIDControls& c) { c.ThetafMax = NAN; },
       "\"Theta out\" gives no angle"},
      {"1002 angles", 2,
       [](simcmd::TGIDControls& c) {
         c.ThetainGIDmin = 0.01;
         c.thetaInGIDStep = 0.01;
         // (10.02 - 0.01) / 0.01 + 1 = 1002 angles, one above the limit of 1001.
         c.ThetaInGIDMax = 10.02;
       },
       "\"Theta in\" gives 1002 angles; at most 1001"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A negative film count is built as 0 films and then cut down to a single layer below.
    Fixture f(std::max(k.films, 0));
    if (k.films < 0) {
      f.w.Grid1.LayerCount = 1;
      f.w.Grid1.Resize(1);
    }
    AllocateSpectrum(Spectres2D, "StUPUP", 2, 2, 1);
    GetSpectrum(Spectres2D, "StUPUP")->Points(1, 1).Value = 7;
    simcmd::TGIDControls c = SmallMaps();
    k.change(c);
    try {
      simcmd::CalculTresselButtonClick(f.w, f.O, c, f.tab);
      ADD_FAILURE() << "not refused";
    } catch (const EModelError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(k.text, 0), 0u) << e.what();
    }
    EXPECT_EQ(Spectres2D.Count(), 1);
    EXPECT_EQ(Map("StUPUP").Nx, 2);
    EXPECT_EQ(Map("StUPUP").Points(1, 1).Value, 7);
    // Refusal comes before the calculated curves are prepared, unlike the successful run, which
    // fills them.
    EXPECT_TRUE(f.O.CalculatedCurves.Qz.empty());
    EXPECT_FALSE(f.w.FitRunning);
    EXPECT_EQ(f.redraws, 0);
  }
}

// ---- recombination -----------------------------------------------------------------

struct Recombined : Fixture {
  // Runs the full map command with the chosen angle, polarisation and form factor on the small 8×6
  // axes, then reads back the values the recombination is expected to use.
  explicit Recombined(double angleBQ, double P, double F = 1.0) : Fixture(3) {
    c = SmallMaps();
    c.ResolutionGID = false;
    c.angleBQ = angleBQ;
    c.polarisationBox = P;
    c.FormFactorBox = F;
    simcmd::CalculTresselButtonClick(w, O, c, tab);
    // The layer box value minus one indexes the model the command filled into ML.
    const int L = c.LayerIdxBox - 1;
    // p is the spread between the up and real potentials of that layer over its density, scaled by
    // a fixed constant; b is its B. Both come from ML, not Grid1.
    p = (ML.PotentialUp[L] - ML.PotentialRe[L]) / (ML.Density[L] * 4.171909380261102e-41);
    b = ML.B[L];
  }
  simcmd::TGIDControls c;
  double p = 0, b = 0;
};

TEST(GIDRecombination, FullPolarisationLeavesOnlyTheUpChannel) {
  Recombined r(30, 1.0);
  const spectre &sq = Map("Sq"), &sup = Map("SUP"), &sqdo = Map("SqDO");
  for (int i = 0; i < 8; ++i) {
    for (int o = 0; o < 6; ++o) {
      EXPECT_EQ(sqdo.Points(i, o).Value, 0.0);
      // With full polarisation the down channel's map is zero, so Sq is (1 + 1) × SUP.
      EXPECT_EQ(sq.Points(i, o).Value, 2 * sup.Points(i, o).Value);
    }
  }
}

TEST(GIDRecombination, ProductsFollowTheMagneticScatteringLength) {
  // At 60 degrees c = 1/4, s = 3/4: v = F p / 4 and u v = 3 (F p)^2 / 16.
  Recombined r(60, 0.25, 0.8);
  // A nonzero p ensures the magnetic terms below actually contribute.
  ASSERT_GT(std::fabs(r.p), 1e-16);
  const double Fp = 0.8 * r.p;
  const int i = 4, o = 3;
  const double upup = Map("StUPUP").Points(i, o).Value;
  const double dodo = Map("StDODO").Points(i, o).Value;
  const double updo = Map("StUPDO").Points(i, o).Value;
  const double doup = Map("StDOUP").Points(i, o).Value;
  // Up channel: the non-flip map times (b - F p / 4)², plus the flip map times u v = 3 (F p)² /
  // 16. The down channel below uses b + F p / 4.
  const double sup = upup * (r.b - Fp / 4) * (r.b - Fp / 4) + updo * 3 * Fp * Fp / 16;
  const double sdo = dodo * (r.b + Fp / 4) * (r.b + Fp / 4) + doup * 3 * Fp * Fp / 16;
  EXPECT_NEAR(Map("SUP").Points(i, o).Value, sup, 1e-12 * sup);
  EXPECT_NEAR(Map("SDO").Points(i, o).Value, sdo, 1e-12 * sdo);
  // With polarisation 0.25, Sq = (1 + 0.25) SUP + (1 - 0.25) SDO.
  EXPECT_NEAR(Map("Sq").Points(i, o).Value, 1.25 * sup + 0.75 * sdo, 1e-12 * sup);
  // The recombined maps carry the same coordinates as the channel maps.
  EXPECT_EQ(Map("SqUP").Points(i, o).X, Map("StUPUP").Points(i, o).X);
}

TEST(GIDRecombination, NinetyDegreesLeavesTheNuclearTerms) {
  Recombined r(90, 0.0);
  const int i = 6, o = 1;
  const double upup = Map("StUPUP").Points(i, o).Value;
  // At 90 degrees the non-flip products reduce to the channel map times b².
  EXPECT_NEAR(Map("SUPUP").Points(i, o).Value, upup * r.b * r.b, 1e-14 * upup * r.b * r.b);
  EXPECT_NEAR(Map("SDODO").Points(i, o).Value, Map("StDODO").Points(i, o).Value * r.b * r.b,
              1e-14 * upup * r.b * r.b);
  // The spin-flip products must vanish, within a 1e-20 relative bound.
  EXPECT_LT(std::fabs(Map("SUPDO").Points(i, o).Value), 1e-20 * upup * r.b * r.b);
  EXPECT_LT(std::fabs(Map("SDOUP").Points(i, o).Value), 1e-20 * upup * r.b * r.b);
}

TEST(GIDRecombination, KeyBeforeAnyMapOnlyRedraws) {
  Fixture f(2);
  // If no maps exist, this changed wavelength must not reach the parameters.
  f.w.Controls.CentralLambda = 0.9e-9;  // read only when maps exist
  simcmd::UpdateGIDSetup(f.w, f.O, SmallMaps());
  EXPECT_EQ(Spectres2D.Count(), 0);
  EXPECT_EQ(f.redraws, 1);
  EXPECT_EQ(f.P.CentralLambda, 0.43e-9);
  EXPECT_EQ(f.ML.LayerCount, f.w.Grid1.LayerCount);  // the model is read in every case
}

TEST(GIDRecombination, KeyWithNoValidLayerOnlyRedraws) {
  // The first redraw comes from the map command in the constructor. The key with layer 0 adds the
  // second without recomputing; layer 2 then recomputes at 45 degrees.
  Recombined r(0, 0.0);
  const double before = Map("SUP").Points(2, 2).Value;
  r.c.angleBQ = 45;
  r.c.LayerIdxBox = 0;
  simcmd::UpdateGIDSetup(r.w, r.O, r.c);
  EXPECT_EQ(Map("SUP").Points(2, 2).Value, before);
  EXPECT_EQ(r.redraws, 2);
  r.c.LayerIdxBox = 2;
  simcmd::UpdateGIDSetup(r.w, r.O, r.c);
  EXPECT_NE(Map("SUP").Points(2, 2).Value, before);
}

// Films of 1e308 nm hold about 1e308 lattice planes: the intensity of a pair
// lies beyond the range of numbers, and the pair is named.
TEST(GIDMaps, FilmsOfMorePlanesThanNumbersHoldAreRefusedNamingThePair) {
  Fixture f;
  f.w.Grid1 = GradedSupermirror(f.P, 2);
  // Every film but not the substrate or the air: layer 1 up to LayerCount - 2. 1e299 m is 1e308
  // nm.
  for (std::size_t j = 1; j + 1 < f.w.Grid1.LayerCount; ++j) f.w.Grid1.Thickness[j] = 1e299;
  simcmd::TGIDControls c = SmallMaps();
  c.ResolutionGID = false;
  c.ThetafMin = c.ThetainGIDmin;  // equal angles: the lattice sums' limit d / a
  c.ThetafStep = c.thetaInGIDStep;
  c.ThetafMax = c.ThetaInGIDMax;
  try {
    simcmd::CalculTresselButtonClick(f.w, f.O, c, f.tab);
    ADD_FAILURE() << "not refused";
  } catch (const EModelError& e) {
    const std::string said = e.what();
    EXPECT_EQ(said.rfind("No finite diffraction intensity at ", 0), 0u) << said;
    EXPECT_NE(said.find("(thicknesses 1E308 and 1E308 nm, lattice parameter 0.578 nm) leaves the "
                        "range of numbers"),
              std::string::npos)
        << said;
  }
  // Nothing was stored, and the fixture had cleared the list, so it stays empty.
  EXPECT_EQ(Spectres2D.Count(), 0);
}

// The recombination is checked too: a form factor that takes the finite maps
// out of range is refused by "CalcGID" and by a key in the boxes, and the
// maps stay as they were.
TEST(GIDRecombination, ARecombinationOutOfRangeIsRefusedAndKeepsTheMaps) {
  // The maps are stored first. A form factor of 1e300 then pushes the products out of the range of
  // doubles.
  Recombined r(30, 0.5);
  const double sup = Map("SUP").Points(2, 2).Value;
  const int count = Spectres2D.Count();
  r.c.FormFactorBox = 1e300;
  // Command 0 is the key in the boxes, recombining the stored maps; command 1 recomputes the maps
  // and recombines them.
  for (int command = 0; command < 2; ++command) {
    SCOPED_TRACE(command);
    try {
      if (command == 0) simcmd::UpdateGIDSetup(r.w, r.O, r.c);
      if (command == 1) simcmd::CalculTresselButtonClick(r.w, r.O, r.c, r.tab);
      ADD_FAILURE() << "not refused";
    } catch (const EModelError& e) {
      const std::string said = e.what();
      EXPECT_EQ(said.rfind("No finite diffraction intensity at ", 0), 0u) << said;
      EXPECT_NE(said.find("Form factor 1E300"), std::string::npos) << said;
    }
    // After each refusal the same maps remain with the same values.
    EXPECT_EQ(Spectres2D.Count(), count);
    EXPECT_EQ(Map("SUP").Points(2, 2).Value, sup);
  }
}

// ---- curves over exit angle -------------------------------------------------------

// The critical angle of the top film in degrees.
double TopThetaC(const TMultiLayer& m, double lambda) {
  // The top film sits just below the ambient, at LayerCount - 2.
  const int top = static_cast<int>(m.LayerCount) - 2;
  const double delta = lambda * lambda * m.Density[top] * m.B[top] / (2 * kPi);
  // theta_c = sqrt(2 delta) in radians, turned into degrees.
  return std::sqrt(2 * delta) * 180 / kPi;
}

TEST(GIDCurves, FirstExitAngleAtThetaCGivesXOne) {
  Fixture f(3);
  simcmd::TGIDControls c;
  c.ThetafMin = TopThetaC(f.w.Grid1, f.P.CentralLambda);
  c.ThetafMax = c.ThetafMin + 0.2;
  simcmd::CalculGIDClick(f.w, f.O, c, f.tab);
  ASSERT_EQ(f.tab.ThetacValues.size(), 1u);
  // The command reports one critical angle, the top film's, equal to the first exit angle here.
  EXPECT_NEAR(f.tab.ThetacValues[0], c.ThetafMin, 1e-12);
  for (const char* name : {"ScattDepth", "SpQ", "lSB", "SqBis", "Qr"}) {
    const spectre* s = GetSpectrum(Spectres1D, name);
    ASSERT_NE(s, nullptr) << name;
    // 0.2 degree from theta_c in steps of 0.01 gives 21 points. The first X is 1 because the exit
    // angle equals the critical angle.
    EXPECT_EQ(s->Nx, 21) << name;
    EXPECT_NEAR(s->Points(0, 0).X, 1.0, 1e-12) << name;
  }
  EXPECT_EQ(f.redraws, 1);
}

TEST(GIDCurves, RodIntensitiesFollowTheScatteringDepth) {
  // With n_x = 0 the depth factor is 1: SpQ and SqBis are the bare rod shapes
  // of the depth and the momentum transfer; n_x planes multiply both by
  // exp(-2 n_x a / Lambda).
  Fixture f(3);
  simcmd::TGIDControls c;
  c.exceptlayers = 0;
  simcmd::CalculGIDClick(f.w, f.O, c, f.tab);
  // Copies, so the second command overwriting the spectra leaves these values as they were.
  const spectre depth = *GetSpectrum(Spectres1D, "ScattDepth");
  const spectre qr = *GetSpectrum(Spectres1D, "Qr");
  const spectre spq0 = *GetSpectrum(Spectres1D, "SpQ");
  const spectre bis0 = *GetSpectrum(Spectres1D, "SqBis");
  c.exceptlayers = 3;
  simcmd::CalculGIDClick(f.w, f.O, c, f.tab);
  // The lattice parameter the rods use, the same 0.578 nm named in the error message of the
  // thick-film test.
  const double a = 0.578e-9;
  for (int k : {0, 17, 49}) {
    const double L = depth.Points(k, 0).Value * 1e-9;
    // Depth is held in nm and Qr per nm. Both are turned into metres before s = 2 (L / a) sin(a Qr
    // / 2).
    const double s = 2 * L / a * std::sin(a * qr.Points(k, 0).Value * 1e9 / 2);
    EXPECT_NEAR(spq0.Points(k, 0).Value, (L / a) * (L / a) / (1 + s * s),
                1e-9 * spq0.Points(k, 0).Value);
    // With 3 excepted planes the factor is exp(-6 a / L).
    const double factor = std::exp(-2 * 3 * a / L);
    EXPECT_NEAR(GetSpectrum(Spectres1D, "SpQ")->Points(k, 0).Value,
                spq0.Points(k, 0).Value * factor, 1e-12 * spq0.Points(k, 0).Value);
    EXPECT_NEAR(GetSpectrum(Spectres1D, "SqBis")->Points(k, 0).Value,
                bis0.Points(k, 0).Value * factor, 1e-12 * bis0.Points(k, 0).Value);
  }
}

TEST(GIDCurves, PolarisedRodsUseTheChannelAmplitudes) {
  Fixture f(3);
  simcmd::TGIDControls c;
  c.exceptlayers = 0;
  simcmd::CalcGIDPolClick(f.w, f.O, c, f.tab);
  const double a = 0.578e-9, lambda = f.P.CentralLambda;
  const int k = 30;
  // Point 30 on an exit axis starting at 0.01 in steps of 0.01: 0.31 degree. The incident angle is
  // 0.01 degree.
  const double thetaF = (0.01 + k * 0.01) * kPi / 180;
  const double Qin = 4 * kPi * std::sin(0.01 * kPi / 180) / lambda;
  const double Qout = 4 * kPi * std::sin(thetaF) / lambda;
  const char* names[3] = {"SqNP", "SqUP", "SqDO"};
  const char* channels[3] = {"np", "up", "do"};
  for (int ch = 0; ch < 3; ++ch) {
    const std::complex<double> q = GIDAmplitude(channels[ch], f.ML, Qin, Qout);
    // m = |1 - exp(i q a)|, and each rod intensity is 1 / m².
    const double m = std::abs(1.0 - std::exp(std::complex<double>(0, 1) * q * a));
    EXPECT_NEAR(GetSpectrum(Spectres1D, names[ch])->Points(k, 0).Value, 1 / (m * m),
                1e-12 / (m * m))
        << names[ch];
  }
  EXPECT_NE(GetSpectrum(Spectres1D, "SqUP")->Points(k, 0).Value,
            GetSpectrum(Spectres1D, "SqDO")->Points(k, 0).Value);
}

// ---- critical angles ------------------------------------------------------------------

struct CriticalAngles : Fixture {
  // lambda = 2 pi 1e-10 m makes theta_c(V) = sqrt(V / 3.3199e-22) rad.
  CriticalAngles() : Fixture(2) {
    w.Controls.CentralLambda = 2 * kPi * 1e-10;
    TMultiLayer& m = w.Grid1;
    // Gives the potential whose critical angle is the given number of degrees at this wavelength,
    // dividing by degrees per radian first.
    auto V = [](double degrees) {
      const double t = degrees / 57.29577951308232;
      return 3.3199e-22 * t * t;
    };
    m.PotentialRe = {V(0.25), V(0.5), V(0.3), 0};
    // Only layer 1 differs from the real potentials: 0.62 against 0.5 degree, a magnetic part of
    // 0.12.
    m.PotentialUp = {V(0.25), V(0.62), V(0.3), 0};
  }
};

TEST(GIDCriticalAngles, BoxAndListShowTheAnglesAndTheirMagneticParts) {
  struct Case {
    int index;
    const char* box;
  } cases[] = {{1, "0.25 (0)"}, {2, "0.5 (0.12)"}, {4, "0 (0)"}};
  for (const Case& k : cases) {
    CriticalAngles f;
    simcmd::TGIDControls c;
    c.ThetaC_LayerIndex = k.index;
    simcmd::ThetaCLabelClick(f.w, f.O, c, f.tab);
    EXPECT_EQ(f.tab.ThetacText, k.box);
    // N - 1 lines: the ambient is not listed.
    EXPECT_EQ(f.tab.Lines,
              (std::vector<std::string>{"1. 0.25 (0.00)", "2. 0.50 (0.12)", "3. 0.30 (0.00)"}));
  }
}

TEST(GIDCriticalAngles, IndexZeroKeepsTheBoxAndIndexPastTheStackIsRefused) {
  CriticalAngles f;
  simcmd::TGIDControls c;
  c.ThetaC_LayerIndex = 0;
  f.tab.ThetacText = "kept";
  simcmd::ThetaCLabelClick(f.w, f.O, c, f.tab);
  EXPECT_EQ(f.tab.ThetacText, "kept");
  EXPECT_EQ(f.tab.Lines.size(), 3u);
  // Cleared so that the size check afterwards shows the list was rebuilt by the refused call.
  f.tab.Lines.clear();
  c.ThetaC_LayerIndex = 5;
  EXPECT_THROW(
      {
        try {
          simcmd::ThetaCLabelClick(f.w, f.O, c, f.tab);
        } catch (const EModelError& e) {
          // The message is checked, then the exception is rethrown for EXPECT_THROW to see.
          EXPECT_STREQ(e.what(), "Layer does not exist!");
          throw;
        }
      },
      EModelError);
  EXPECT_EQ(f.tab.ThetacText, "kept");
  EXPECT_EQ(f.tab.Lines.size(), 3u);  // the list is still rebuilt
}

}  // namespace
