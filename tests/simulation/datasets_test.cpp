// The polydomain and data-set commands: LoadMultiFitParameters and its unit
// conversions, "Get Data Set" with readable, unreadable and unknown files,
// the data-set index writing into the layer table, the second-domain switches
// and the polydomain fit command by mode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fitting/FitCrawling.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "platform/CellTable.h"
#include "platform/Random.h"
#include "platform/Services.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/DataSetCommands.h"

namespace fs = std::filesystem;

namespace {

// The constant is used for the degree-to-radian factors the tests compare against and for the
// Theta values of the film.
constexpr double kPi = 3.14159265358979323846;
// Metres per nanometre, so 20 * nm is 2e-8 m; thicknesses and roughnesses are passed to the model
// in SI metres.
constexpr double nm = 1e-9;

// Builds the experimental parameters every test starts from; only the polarisation mode and the
// particle kind vary between callers, so any difference in results comes from those two strings.
TExperimentalParameters Settings(const std::string& mode, const std::string& particles) {
  TExperimentalParameters p;
  p.AbscissaUnits = "deg";
  p.Polarisation = mode;
  p.Particles = particles;
  p.ConvolutionCalculation = "QzGaussian";
  p.DistributionMode = "gaussian";
  p.CentralLambda = 0.5e-9;
  p.NrPointsInDQz = 1;
  p.Weighting = "log";
  p.Normalisation = 1.0;
  p.AbscissaMin = 0.0;
  p.AbscissaMax = 10.0;
  return p;
}

// Builds three layers: row 0 with zero thickness, the film in row 1 with thickness z, and row 2
// with zero density, b and F. The potentials and each layer's total induction are computed before
// returning, so a copy already holds derived fields that a later test can compare against, as the
// PotentialUp check does.
TMultiLayer Film(const TExperimentalParameters& p, double z = 20 * nm) {
  TMultiLayer m;
  m.LayerCount = 3;
  m.Resize(3);
  m.Density = {5e28, 9.1e28, 0};
  m.B = {4.15e-15, 10.3e-15, 0};
  m.F = {14, 26, 0};
  m.Thickness = {0, z, 0};
  m.Magnetisation = {0, 1.2, 0};
  m.Theta = {kPi / 2, kPi / 2, kPi / 2};
  m.Phi = {0.3, 0.3, 0};
  m.Sigma = {0.5 * nm, 0.4 * nm, 0};
  // Each kind's lock row is filled with -1 over kMaxLayers, so no parameter takes part in a fit
  // until Local marks it.
  for (auto& v : m.FitLock) v.assign(TMultiLayer::kMaxLayers, -1);
  m.UpdatePotentials(p);
  for (int i = 0; i < 3; ++i) RecomputeTotalInduction(m, p, i);
  return m;
}

// Marks one parameter for fitting with a step of 1e-10. As the tests' own comments use them, 'L'
// with lock 0 is local (one table column per data set), 'Y' is free but shared, and lock -1 is
// fixed.
void Local(TMultiLayer& m, int kind, int layer, char letter = 'L', int lock = 0) {
  m.FitLock[kind][layer] = lock;
  m.FitStep[kind][layer] = 1e-10;
  m.FitLetter[kind][layer] = letter;
}

// Installs a recording message service and returns it. The static_cast holds only because the
// object just installed has that type. Callers reset the service to nullptr when done, so later
// tests do not write into a recorder that has been replaced.
RecordingMessageService& InstallMessages() {
  SetMessageService(std::make_unique<RecordingMessageService>());
  return static_cast<RecordingMessageService&>(Messages());
}

// ---- LoadMultiFitParameters ----------------------------------------------------

TEST(LoadMultiFitParameters, ConvertsEachLocalParameterFromTableUnits) {
  using modelconst::kMu0MuB;
  // One polarisation/particle combination with the ordered list of film kinds that the table's
  // value columns feed.
  struct Case {
    const char* mode;
    const char* particles;
    // The kinds of the film (layer 1) taken, in column order, and the SI
    // value each cell gives.
    std::vector<std::pair<int, double>> taken;
  };
  // Cells of row d: column c holds 10 d + c.
  const double rho = 9.1e28;
  // The taken list shrinks with the mode: spin-flip takes six kinds, polarised drops the two
  // angles, non-polarised also drops M, and x-rays take F in place of B. For example,
  // non-polarised neutrons map cells 11, 12 and 13 to 11e-9 m, 12e-15 m and 13e-9 m.
  const Case cases[] = {
      {"with spin-flip",
       "neutrons",
       {{kKindThickness, 11e-9},
        {kKindB, 12e-15},
        {kKindM, 13 * rho * kMu0MuB},
        {kKindTheta, 14 * kPi / 180},
        {kKindPhi, 15 * kPi / 180},
        {kKindSigma, 16e-9}}},
      {"polarised",
       "neutrons",
       {{kKindThickness, 11e-9},
        {kKindB, 12e-15},
        {kKindM, 13 * rho * kMu0MuB},
        {kKindSigma, 14e-9}}},
      {"non polarised",
       "neutrons",
       {{kKindThickness, 11e-9}, {kKindB, 12e-15}, {kKindSigma, 13e-9}}},
      {"polarised", "xrays", {{kKindThickness, 11e-9}, {kKindF, 12}, {kKindSigma, 13e-9}}},
  };
  // Every kind is marked local on layer 1, so which columns the loader reads is decided by the
  // mode alone; Bi, Fi and Density are marked in ways that must keep them out of the table.
  for (const Case& c : cases) {
    const TExperimentalParameters p = Settings(c.mode, c.particles);
    TMultiLayer model = Film(p);
    for (int kind : {kKindThickness, kKindB, kKindF, kKindM, kKindTheta, kKindPhi, kKindSigma})
      Local(model, kind, 1);
    Local(model, kKindBi, 1, 'Y');           // free but shared: not in the table
    Local(model, kKindFi, 1, 'L', -1);       // 'L' but fixed: not in the table
    Local(model, kKindDensity, 0, 'Y', -1);  // fixed
    // Two identical models, one per data set, filled from table rows 1 and 2.
    std::vector<TMultiLayer> models{model, model};
    // Ten columns: column 0 gets the set number, and columns 1 to 9 hold values; row 0 is left
    // untouched.
    CellTable grid(10, 3);
    // Row d, column c: 10 (d - 1) + c + 10.
    for (int d = 1; d <= 2; ++d)
      for (int col = 1; col < 10; ++col) grid.SetFloat(col, d, 10 * (d - 1) + col + 10);
    // A return of 0 means success. The loop then checks that the index column of each data row
    // reads its 1-based set number.
    ASSERT_EQ(simcmd::LoadMultiFitParameters(grid, models, p), 0) << c.mode;
    for (int d = 0; d < 2; ++d) {
      EXPECT_EQ(grid.Cell(0, d + 1), std::to_string(d + 1));
      const TMultiLayer& m = models[d];
      for (std::size_t col = 0; col < c.taken.size(); ++col) {
        const auto [kind, base] = c.taken[col];
        // The cells of row 2 are 10 larger; the expected values scale with
        // the cell (cell = 11 + col + 10 d).
        const double cell = 11.0 + static_cast<double>(col) + 10.0 * d;
        // The base is the SI value for cell 11 + col, so the expected value scales linearly with
        // the cell. For set 2, column 0 (thickness): cell = 21, so expected = 11e-9 / 11 * 21 =
        // 21e-9 m.
        const double expected = base / (11.0 + static_cast<double>(col)) * cell;
        // Points at the model vector for the kind; every kind that appears in a taken list has a
        // case in the switch.
        const std::vector<double>* v = nullptr;
        switch (kind) {
          case kKindThickness:
            v = &m.Thickness;
            break;
          case kKindB:
            v = &m.B;
            break;
          case kKindF:
            v = &m.F;
            break;
          case kKindM:
            v = &m.Magnetisation;
            break;
          case kKindTheta:
            v = &m.Theta;
            break;
          case kKindPhi:
            v = &m.Phi;
            break;
          case kKindSigma:
            v = &m.Sigma;
            break;
        }
        // A relative tolerance of 1e-14 absorbs the rounding of the divide-then-multiply in the
        // expected value.
        EXPECT_NEAR((*v)[1], expected, std::fabs(expected) * 1e-14)
            << c.mode << " " << c.particles << " column " << col + 1 << " set " << d + 1;
      }
      // Shared, fixed and non-local parameters keep their original values, and loading does not
      // recompute the potentials.
      EXPECT_EQ(m.Bi[1], model.Bi[1]);
      EXPECT_EQ(m.Fi[1], model.Fi[1]);
      EXPECT_EQ(m.Density[1], model.Density[1]);
      EXPECT_EQ(m.PotentialUp, model.PotentialUp) << "no potential recomputed";
    }
  }
}

// One data set with all eight spin-flip neutron kinds local. Exact equality proves the loader
// multiplies by the SI factor; each EXPECT_NE shows the chosen value would come out differently if
// the loader divided by the inverse factor.
TEST(LoadMultiFitParameters, ConvertsByMultiplyingWithTheSIFactorsToTheLastBit) {
  using modelconst::kMu0MuB;
  const TExperimentalParameters p = Settings("with spin-flip", "neutrons");
  TMultiLayer model = Film(p);
  for (int kind :
       {kKindThickness, kKindDensity, kKindB, kKindBi, kKindM, kKindTheta, kKindPhi, kKindSigma})
    Local(model, kind, 1);
  std::vector<TMultiLayer> models{model};
  // Row 1 is the only data row; the eight values run in the order of the cells array.
  CellTable grid(10, 2);
  // z, rho, b, bi, M, theta, phi, sig: values whose quotient by the inverse
  // factor differs from the product in the last bit.
  const double cells[] = {3.3, 5.0, 5.0, 7.1, 2.2, 29.5, 27.4, 1.7};
  // Columns 1 to 8 follow the order z, rho, b, bi, M, theta, phi, sig given above.
  for (int col = 1; col <= 8; ++col) grid.SetFloat(col, 1, cells[col - 1]);
  ASSERT_EQ(simcmd::LoadMultiFitParameters(grid, models, p), 0);
  const TMultiLayer& m = models[0];
  // Computed as pi / 180 and then multiplied, the same order the loader is expected to use, so the
  // angle comparisons can be exact.
  const double degToRad = kPi / 180.0;
  EXPECT_EQ(m.Thickness[1], 3.3 * 1e-9);
  EXPECT_NE(m.Thickness[1], 3.3 / 1e9);
  EXPECT_EQ(m.Density[1], 5.0 * 1e28);
  EXPECT_NE(m.Density[1], 5.0 / 1e-28);
  EXPECT_EQ(m.B[1], 5.0 * 1e-15);
  EXPECT_NE(m.B[1], 5.0 / 1e15);
  EXPECT_EQ(m.Bi[1], 7.1 * 1e-15);
  EXPECT_NE(m.Bi[1], 7.1 / 1e15);
  // M per atom times the density just read for the layer times mu0 mu_B.
  EXPECT_EQ(m.Magnetisation[1], 2.2 * (5.0 * 1e28) * kMu0MuB);
  EXPECT_EQ(m.Theta[1], 29.5 * degToRad);
  EXPECT_NE(m.Theta[1], 29.5 / (180.0 / kPi));
  EXPECT_EQ(m.Phi[1], 27.4 * degToRad);
  EXPECT_EQ(m.Sigma[1], 1.7 * 1e-9);
  EXPECT_NE(m.Sigma[1], 1.7 / 1e9);
}

// An empty string, "0" or "-" in the first value cell each count as an uninitialised table: the
// call returns -1, shows exactly one message, and leaves both the index column and the model
// unchanged.
TEST(LoadMultiFitParameters, AnUninitialisedTableShowsTheMessageAndChangesNothing) {
  const TExperimentalParameters p = Settings("non polarised", "neutrons");
  TMultiLayer model = Film(p);
  Local(model, kKindThickness, 1);
  for (const char* cell : {"", "0", "-"}) {
    // A fresh recorder for each spelling, so the message count starts from zero.
    RecordingMessageService& messages = InstallMessages();
    std::vector<TMultiLayer> models{model};
    CellTable grid(3, 3);
    grid.SetCell(1, 1, cell);
    EXPECT_EQ(simcmd::LoadMultiFitParameters(grid, models, p), -1);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "You have not initialized the free parameters of your multi-fit");
    EXPECT_EQ(grid.Cell(0, 1), "");
    EXPECT_EQ(models[0].Thickness, model.Thickness);
  }
  // Removes the recorder, because other tests install their own.
  SetMessageService(nullptr);
}

// Set 1 parses but set 2 holds "1.2.3". The throw must leave both models and the index column as
// they were, so nothing from set 1 is written before every cell has been converted.
TEST(LoadMultiFitParameters, AMalformedCellRaisesAndLeavesEveryModel) {
  const TExperimentalParameters p = Settings("non polarised", "neutrons");
  TMultiLayer model = Film(p);
  Local(model, kKindThickness, 1);
  Local(model, kKindSigma, 1);
  std::vector<TMultiLayer> models{model, model};
  CellTable grid(4, 3);
  grid.SetCell(1, 1, "25");
  grid.SetCell(2, 1, "1");
  grid.SetCell(1, 2, "26");
  grid.SetCell(2, 2, "1.2.3");
  EXPECT_THROW(simcmd::LoadMultiFitParameters(grid, models, p), ECellConversion);
  EXPECT_EQ(models[0].Thickness, model.Thickness);
  EXPECT_EQ(models[1].Sigma, model.Sigma);
  EXPECT_EQ(grid.Cell(0, 1), "");
}

// ---- Get Data Set --------------------------------------------------------------

class GetDataSet : public ::testing::Test {
 protected:
  // Each test gets its own temporary directory, named by process id and test name. The window
  // holds a 30 nm film, so copies taken into the models differ from the 20 nm film that DataFile
  // writes.
  GetDataSet() : messages(InstallMessages()) {
    dir = fs::temp_directory_path() /
          ("datasets_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    w.Controls = P;
    w.Grid1 = Film(P, 30 * nm);
    // The lists as the frame makes them: one element each.
    dataSets.resize(1);
    parameters.resize(1);
    models.resize(1);
  }
  // The error_code overload of remove_all keeps a cleanup failure from throwing in the destructor.
  ~GetDataSet() override {
    SetMessageService(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Writes the reflectivity of the 20 nm film at the six abscissae 0.4, 0.6 … 1.4 in the fixture's
  // mode, and returns the file's path.
  std::string DataFile(const std::string& name) {
    TDataReflectivity c;
    for (int i = 0; i < 6; ++i) c.Abscissa.push_back(0.4 + 0.2 * i);
    c.PrepareOnDataAbscissae(P);
    TMultiLayer m = Film(P);
    CalculateReflectivity(P, m, c);
    const fs::path file = dir / name;
    c.SaveDataFile(file);
    return file.string();
  }
  // Everything the command may change, as text.
  std::string State() const {
    std::ostringstream s;
    // The three list sizes are streamed with no separator, for example "111" for one element each.
    s << c.MDSpathBox << '|' << c.MDSSetBox << '|' << c.MDSIndexBoxMax << '|' << dataSets.size()
      << parameters.size() << models.size();
    for (const std::string& line : c.MDSListBox) s << '|' << line;
    for (const TDataReflectivity& d : dataSets) s << '|' << d.Abscissa.size();
    return s.str();
  }

  RecordingMessageService& messages;
  fs::path dir;
  TExperimentalParameters P = Settings("non polarised", "neutrons");
  TMultiLayer ML, ML2;
  TProfiles Profiles;
  TDataReflectivity Meas, FitRange, Calc, Calc2, Work;
  // O holds references to the members declared above it, which are already constructed by the time
  // O is initialised.
  TSimulationObjects O{P, ML, ML2, Profiles, Meas, FitRange, Calc, Calc2, Work};
  TRecordingWindow w;
  std::vector<TDataReflectivity> dataSets, fitRange, calculated;
  std::vector<TExperimentalParameters> parameters;
  std::vector<TMultiLayer> models;
  // Binds the five per-set vectors that the commands grow or replace together.
  TMultiDataSetLists lists{dataSets, parameters, models, fitRange, calculated};
  simcmd::TDataSetControls c;
};

// The first load fills set 1: it writes the list line, sets the path box with a trailing slash,
// moves the set box to the next free set (2), sets the index maximum to 1 and plots set 1.
TEST_F(GetDataSet, LoadsTxtAndDatFilesAsSetsOneAndTwo) {
  const std::string first = DataFile("first.txt");
  ASSERT_TRUE(simcmd::GetDataButtonClick(w, O, lists, c, first));
  EXPECT_EQ(c.MDSListBox, (std::vector<std::string>{"first.txt"}));
  EXPECT_EQ(c.MDSpathBox, dir.string() + "/");
  EXPECT_EQ(c.MDSSetBox, 2);
  EXPECT_EQ(c.MDSIndexBoxMax, 1);
  ASSERT_EQ(dataSets.size(), 1u);
  EXPECT_EQ(dataSets[0].Abscissa.size(), 6u);
  EXPECT_EQ(models[0].Thickness[1], 30 * nm);  // a copy of the layer table's model
  EXPECT_EQ(w.MultiDataSetPlots, (std::vector<int>{1}));
  EXPECT_EQ(w.ControlsShown, 1);
  EXPECT_EQ(w.MultiFitGridFills, 1);

  // A .dat file loads the same way and is appended as set 2, and each of the three lists grows by
  // one.
  ASSERT_TRUE(simcmd::GetDataButtonClick(w, O, lists, c, DataFile("second.dat")));
  EXPECT_EQ(c.MDSListBox, (std::vector<std::string>{"first.txt", "second.dat"}));
  EXPECT_EQ(dataSets.size(), 2u);
  EXPECT_EQ(parameters.size(), 2u);
  EXPECT_EQ(models.size(), 2u);
  EXPECT_EQ(c.MDSSetBox, 3);
  EXPECT_EQ(c.MDSIndexBoxMax, 2);
  EXPECT_EQ(w.MultiDataSetPlots, (std::vector<int>{1, 2}));
  EXPECT_TRUE(messages.texts.empty());

  // Loading set 1 again replaces its line and objects.
  c.MDSSetBox = 1;
  ASSERT_TRUE(simcmd::GetDataButtonClick(w, O, lists, c, DataFile("third.txt")));
  EXPECT_EQ(c.MDSListBox, (std::vector<std::string>{"third.txt", "second.dat"}));
  EXPECT_EQ(dataSets.size(), 2u);
  EXPECT_EQ(c.MDSIndexBoxMax, 1);
}

// A name ending in "0" is read as a reflectometer file: a header line followed by rows with CRLF
// endings, so three rows give three abscissae.
TEST_F(GetDataSet, ReadsAReflectometerFileEndingInZero) {
  const fs::path file = dir / "run.00";
  std::ofstream(file) << "header\r\n0.01 0.5 0.01\r\n0.02 0.1 0.01\r\n0.03 0.01 0.001\r\n";
  ASSERT_TRUE(simcmd::GetDataButtonClick(w, O, lists, c, file.string()));
  EXPECT_EQ(dataSets[0].Abscissa.size(), 3u);
  EXPECT_EQ(c.MDSListBox[0], "run.00");
}

// After one good load, a .csv file, a missing .txt file and a missing .00 file are each refused.
// Each returns false, leaves State unchanged, adds no plot, and gives one message naming both the
// file and the reason.
TEST_F(GetDataSet, UnreadableOrUnknownFilesAreNotAddedAndTheMessageSaysWhy) {
  ASSERT_TRUE(simcmd::GetDataButtonClick(w, O, lists, c, DataFile("first.txt")));
  const std::string before = State();
  const int plots = static_cast<int>(w.MultiDataSetPlots.size());
  const std::string csv = DataFile("table.csv");
  struct Case {
    std::string file;
    std::string says;
  } cases[] = {{csv, "neither"},
               {(dir / "missing.txt").string(), "could not be read"},
               {(dir / "missing.00").string(), "could not be read"}};
  for (const Case& k : cases) {
    messages.texts.clear();
    EXPECT_FALSE(simcmd::GetDataButtonClick(w, O, lists, c, k.file));
    EXPECT_EQ(State(), before) << k.file;
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find(k.says), std::string::npos) << messages.texts[0];
    EXPECT_NE(messages.texts[0].find(k.file), std::string::npos);
  }
  EXPECT_EQ(static_cast<int>(w.MultiDataSetPlots.size()), plots);
}

TEST_F(GetDataSet, ASetBeyondTheNextFreeLineRaisesTheListError) {
  c.MDSSetBox = 3;  // the list has one line: set 2 is the next free one
  const std::string before = State();
  // The range error is raised before the list, the boxes or the vectors change.
  EXPECT_THROW(simcmd::GetDataButtonClick(w, O, lists, c, DataFile("first.txt")), ERangeError);
  EXPECT_EQ(State(), before);
}

// "Fit Crawling Multi Data Sets" over sets read from files of two modes: the
// window takes the mode of the set loaded last, and the first set lacks that
// mode's curves. One refusal names the set's file, the channel and the mode
// before anything is read or calculated (no "no fit" box, no index error);
// the lists, the models and the cost box stay as they were. Sets that hold
// the mode's curves go on as before: a spin-flip set in the high-field mode
// (its file holds Rdu as Rud) gets the one box that this mode runs no fit.
TEST_F(GetDataSet, AMultiFitOverSetsOfTwoModesNamesTheSetThatLacksTheModesCurves) {
  // Like DataFile, but in the given mode, so the file carries that mode's curves and lacks the
  // curves of other modes.
  const auto modeFile = [&](const std::string& name, const char* mode) {
    const TExperimentalParameters p = Settings(mode, "neutrons");
    TDataReflectivity curves;
    for (int i = 0; i < 6; ++i) curves.Abscissa.push_back(0.4 + 0.2 * i);
    curves.PrepareOnDataAbscissae(p);
    TMultiLayer m = Film(p);
    CalculateReflectivity(p, m, curves);
    const fs::path file = dir / name;
    curves.SaveDataFile(file);
    return file.string();
  };
  struct Case {
    const char* first;
    const char* second;
    const char* channel;  // the first channel of the second mode that the first set lacks
  } cases[] = {
      {"non polarised", "with spin-flip", "Ruu"},
      {"non polarised", "with SF high field", "Ruu"},
      {"polarised", "with spin-flip", "Ruu"},
      {"with spin-flip", "non polarised", "R"},
      {"with SF high field", "non polarised", "R"},
      {"with spin-flip", "polarised", "Rup"},
      {"with spin-flip", "with SF high field", nullptr},
  };
  // Table for the multi-fit free parameters, reached through the window.
  CellTable params(3, 4);
  w.ParamsTable = &params;
  simcmd::TFitCommandControls controls;
  controls.Fit.SpinEditNbrIter = 2;
  // Each case resets the lists to their one-element state and clears the window records, so
  // refusals in earlier cases cannot leak into later ones.
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.first) + " + " + k.second);
    c = simcmd::TDataSetControls();
    dataSets.assign(1, TDataReflectivity());
    parameters.assign(1, TExperimentalParameters());
    models.assign(1, TMultiLayer());
    fitRange.clear();
    calculated.clear();
    w.Costs.clear();
    w.Sounds.clear();
    w.FittingTabShown = 0;
    w.Controls = Settings(k.first, "neutrons");
    w.Grid1 = Film(w.Controls, 30 * nm);
    // The film thickness is marked local, so each set gets a table cell (21 and 23 below).
    Local(w.Grid1, kKindThickness, 1);
    ASSERT_TRUE(simcmd::GetDataButtonClick(w, O, lists, c, modeFile("first.txt", k.first)));
    ASSERT_TRUE(simcmd::GetDataButtonClick(w, O, lists, c, modeFile("second.dat", k.second)));
    ASSERT_EQ(w.Controls.Polarisation, k.second);  // the box turned to the last set's mode
    params.SetCell(1, 1, "21");
    params.SetCell(1, 2, "23");
    messages.texts.clear();
    // Copies taken before the fit, used to prove that a refusal changes neither model.
    const std::vector<double> thickness1 = models[0].Thickness, thickness2 = models[1].Thickness;
    // The spin-flip plus high-field pair passes the curve check: it gets the single no-fit
    // message, one finite cost, and a calculated curve for each of the two sets.
    if (k.channel == nullptr) {
      simcmd::FitCrawlingMDSmenuClick(w, O, lists, controls);
      EXPECT_EQ(messages.texts, std::vector<std::string>{
                                    simcmd::NoFitText("Fit Crawling Multi Data Sets", k.second)});
      ASSERT_EQ(w.Costs.size(), 1u);
      EXPECT_TRUE(std::isfinite(w.Costs[0]));
      EXPECT_EQ(calculated.size(), 2u);
      continue;
    }
    // Every other pair must throw EModelError with the exact text, and must leave messages, costs,
    // sounds, the fitting tab, the lists, the models and the parameter table untouched.
    try {
      simcmd::FitCrawlingMDSmenuClick(w, O, lists, controls);
      ADD_FAILURE() << "not refused";
    } catch (const EModelError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("No fit was run: data set 1 (\"first.txt\") holds no \"") + k.second +
                    "\" data (" + k.channel +
                    " holds 0 values for 6 abscissae); every data set must hold the curves of the "
                    "polarisation chosen");
    }
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_TRUE(w.Costs.empty());
    EXPECT_TRUE(w.Sounds.empty());
    EXPECT_EQ(w.FittingTabShown, 0);
    EXPECT_TRUE(fitRange.empty());
    EXPECT_TRUE(calculated.empty());
    EXPECT_EQ(models[0].Thickness, thickness1);
    EXPECT_EQ(models[1].Thickness, thickness2);
    EXPECT_EQ(params.Cell(0, 1), "");  // the parameter table was not loaded either
  }
}

// ---- the data-set index ----------------------------------------------------------

TEST(MDSIndexBox, WritesTheSetsFreeValuesAndMarksItsLocalCells) {
  // Loads set 2 into the layer table: local values are written and coloured, shared values are
  // written only, and fixed parameters are coloured only.
  const TExperimentalParameters p = Settings("polarised", "neutrons");
  TMultiLayer m = Film(p, 25 * nm);
  Local(m, kKindThickness, 1);       // local: written and coloured
  Local(m, kKindM, 1, 'Y');          // free, shared: written only
  Local(m, kKindSigma, 0, 'L', -1);  // fixed: coloured only
  // 19 columns by 6 rows, with floats printed to two decimals, so 25 nm reads "25.00".
  CellTable table(19, 6);
  table.SetFloatFormat("%.2f");
  // Rows 2 and 3 are no layers for the table reader ("y" is not "Y").
  for (int r : {1, 3, 4, 5}) table.SetCell(1, r, r == 3 ? "y" : "Y");
  table.SetCell(17, 1, "keep");
  std::vector<TMultiLayer> models{Film(p), m};
  // Set numbers are 1-based, so set 2 is models[1], the 25 nm film.
  simcmd::MDSIndexBoxChange(table, models, 2, p);
  EXPECT_EQ(table.Cell(3, 3), "");
  EXPECT_EQ(table.Cell(3, 4), "25.00");  // layer 1 is the second "Y" row
  EXPECT_EQ(table.Color(3, 4), simcmd::kInfoBackgroundColour);
  // M is shown per atom: 1.2 / (9.1e28 · mu0 mu_B), which undoes the scaling the loader applies.
  EXPECT_EQ(table.Cell(11, 4), table.FloatText(1.2 / (9.1e28 * modelconst::kMu0MuB)));
  EXPECT_FALSE(table.HasColor(11, 4));
  // Sigma of layer 0 is fixed, so its column-17 cell is coloured while its text "keep" stays.
  EXPECT_EQ(table.Cell(17, 1), "keep");
  EXPECT_EQ(table.Color(17, 1), simcmd::kInfoBackgroundColour);
  EXPECT_EQ(table.Cell(3, 2), "");
  // Only two models exist, so asking for set 3 raises the range error.
  EXPECT_THROW(simcmd::MDSIndexBoxChange(table, models, 3, p), ERangeError);
}

// ---- second domain -------------------------------------------------------------------

TEST(PolydomainSwitches, MenuAndCheckBoxKeepEachOtherAndTheSecondTableInStep) {
  // Each menu click toggles the menu, the check box, the red caption and the second table
  // together.
  simcmd::TPolydomainSwitches s;
  simcmd::PolydomainsMenuClick(s);
  EXPECT_TRUE(s.PolydomainsMenu && s.EnabledCheckBox && s.EnabledCaptionRed && s.SecondTableShown &&
              s.SecondTableVisible);
  simcmd::PolydomainsMenuClick(s);
  EXPECT_FALSE(s.PolydomainsMenu || s.EnabledCheckBox || s.EnabledCaptionRed ||
               s.SecondTableShown || s.SecondTableVisible);
  // Setting the check box directly and then clicking it brings the menu, the caption and the
  // second table into line with it.
  s.EnabledCheckBox = true;
  simcmd::PolyDomainsEnabledCheckBoxClick(s);
  EXPECT_TRUE(s.PolydomainsMenu && s.EnabledCaptionRed && s.SecondTableVisible);
}

// Domain 1 is a 22 nm film whose thickness is free and shared; domain 2 is a 40 nm film. The
// measurement is a 20 nm film at 10 abscissae from 0.3 to 1.65. The fixed seed makes runs repeat,
// and fractions 3 and 1 give weights 3/4 = 0.75 and 1/4 = 0.25.
struct Polydomain {
  explicit Polydomain(const std::string& mode)
      : P(Settings(mode, "neutrons")), messages(InstallMessages()) {
    SeedRandom(3);
    w.Controls = P;
    w.Grid1 = Film(P, 22 * nm);
    Local(w.Grid1, kKindThickness, 1, 'Y');
    w.Grid1.FreeParameterCount = 1;
    w.Grid2 = Film(P, 40 * nm);
    TDataReflectivity c;
    for (int i = 0; i < 10; ++i) c.Abscissa.push_back(0.3 + 0.15 * i);
    c.PrepareOnDataAbscissae(P);
    TMultiLayer truth = Film(P);
    CalculateReflectivity(P, truth, c);
    Meas = c;
    controls.Fit.SpinEditNbrIter = 2;
    controls.Fit.randomnessBox = 0;
    controls.Fit.Fraction1Box = 3;
    controls.Fit.Fraction2box = 1;
  }
  ~Polydomain() { SetMessageService(nullptr); }
  TExperimentalParameters P;
  TMultiLayer ML, ML2;
  TProfiles Profiles;
  TDataReflectivity Meas, FitRange, Calc, Calc2, Work;
  TSimulationObjects O{P, ML, ML2, Profiles, Meas, FitRange, Calc, Calc2, Work};
  TRecordingWindow w;
  RecordingMessageService& messages;
  simcmd::TFitCommandControls controls;
};

// Recomputes both final domains on the fit-range abscissae and checks that the stored R is their
// 0.75/0.25 mix; the run also finishes with the sound and the "..." iteration text.
TEST(PolydomainFitCommand, NonPolarisedStoresTheWeightedSumOfBothDomains) {
  Polydomain f("non polarised");
  simcmd::FitCrawlingPolydomaines1Click(f.w, f.O, f.controls);
  TDataReflectivity r1, r2;
  for (TDataReflectivity* r : {&r1, &r2}) {
    r->Abscissa = f.FitRange.Abscissa;
    r->PrepareOnDataAbscissae(f.P);
  }
  TMultiLayer m1, m2;
  m1.CopyFrom(f.ML);
  m2.CopyFrom(f.ML2);
  CalculateReflectivity(f.P, m1, r1);
  CalculateReflectivity(f.P, m2, r2);
  const auto& stored = f.w.StoredValues.at("R");
  ASSERT_EQ(stored.size(), r1.R.size());
  for (std::size_t i = 0; i < stored.size(); ++i)
    EXPECT_NEAR(stored[i], 0.75 * r1.R[i] + 0.25 * r2.R[i], 1e-15 + 1e-12 * stored[i]);
  EXPECT_EQ(f.w.Stored, (std::vector<std::string>{"R", "T"}));
  EXPECT_EQ(f.w.Upper.count(5), 1u);
  EXPECT_EQ(f.w.Sounds, (std::vector<std::string>{"The_Fit_Is_Finished"}));
  EXPECT_EQ(f.w.IterationTexts.back(), "...");
  EXPECT_TRUE(f.messages.texts.empty());
}

// With only R in the measurement, switching the window to spin-flip must throw before any
// iteration text or sound is recorded.
TEST(PolydomainFitCommand, SpinFlipFitOnCurvesWithOnlyRRefusesToStart) {
  Polydomain f("non polarised");
  for (auto v : {&TDataReflectivity::Ruu, &TDataReflectivity::Rdd, &TDataReflectivity::Rud,
                 &TDataReflectivity::Rdu})
    (f.Meas.*v).clear();
  f.w.Controls.Polarisation = "with spin-flip";
  EXPECT_THROW(simcmd::FitCrawlingPolydomaines1Click(f.w, f.O, f.controls), EModelError);
  EXPECT_TRUE(f.w.IterationTexts.empty());
  EXPECT_TRUE(f.w.Sounds.empty());
}

// Fractions of 0 and 0 give no weights. The throw must still leave the window marked as ended and
// not running.
TEST(PolydomainFitCommand, FractionsSummingToZeroRaiseAndTheCommandsAreEnabledAgain) {
  Polydomain f("non polarised");
  f.controls.Fit.Fraction1Box = 0;
  f.controls.Fit.Fraction2box = 0;
  EXPECT_THROW(simcmd::FitCrawlingPolydomaines1Click(f.w, f.O, f.controls), EModelError);
  EXPECT_EQ(f.w.Calls.back(), "fit ended");
  EXPECT_FALSE(f.w.FitRunning);
  EXPECT_TRUE(f.w.Sounds.empty());
}

// Polarised mode runs no fit, yet the status, the iteration text and one elapsed time are still
// recorded; no sound plays and nothing is stored.
TEST(PolydomainFitCommand, PolarisedRunsNoFitButStatusAndElapsedTimeFollowWithoutTheNotice) {
  Polydomain f("polarised");
  simcmd::FitCrawlingPolydomaines1Click(f.w, f.O, f.controls);
  ASSERT_EQ(f.messages.texts.size(), 1u);
  EXPECT_EQ(f.messages.texts[0], simcmd::NoFitText("Fit Crawling Polydomaines", "polarised"));
  EXPECT_EQ(f.w.StatusTexts, (std::vector<std::string>{"Idle"}));
  EXPECT_EQ(f.w.IterationTexts, (std::vector<std::string>{"..."}));
  EXPECT_EQ(f.w.ElapsedTimes.size(), 1u);
  EXPECT_TRUE(f.w.Sounds.empty());
  EXPECT_TRUE(f.w.Stored.empty());
}

}  // namespace
