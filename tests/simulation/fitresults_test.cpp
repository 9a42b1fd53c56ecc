// Fit results in the tables: the fitted model written back into a layer
// table, the free-parameter table of the multiple-data-set fit, and the fit
// host that serves them to the fits.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fitting/FitCrawling.h"
#include "fitting/FitResultsGrid.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "platform/CellTable.h"
#include "platform/Services.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/CalculateCommands.h"
#include "simulation/TableFitHost.h"
#include "spectra/Spectrum.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMu0MuB = 1.1654152638721611e-29;

// The value columns of a layer table and their fit-mark columns.
const int kValueColumns[] = {3, 5, 7, 9, 11, 13, 15, 17};

TExperimentalParameters Settings(const std::string& particles, const std::string& mode) {
  TExperimentalParameters p;
  p.Particles = particles;
  p.Polarisation = mode;
  p.CentralLambda = 0.5e-9;
  p.FitStep = 10;
  p.NrOfMultilayers = 1;
  p.Normalisation = 0.87;
  return p;
}

// A table whose value cells all read "old" and whose rows 1 to `rows` are
// marked by `marks` (row r takes marks[r - 1]).
CellTable OldTable(const std::vector<std::string>& marks) {
  CellTable grid(25, 12);
  grid.SetFloatFormat("%.2f");
  for (int r = 1; r < grid.RowCount(); ++r) {
    if (r <= static_cast<int>(marks.size())) grid.SetCell(1, r, marks[r - 1]);
    for (int c : kValueColumns) grid.SetCell(c, r, "old");
  }
  return grid;
}

// One layer with every parameter set to a value that "%.2f" shows exactly
// (except bi, which it would round), and `free` choosing the free ones.
TMultiLayer OneLayerModel(bool free) {
  TMultiLayer m;
  m.LayerCount = 1;
  m.Resize(1);
  m.Thickness = {20e-9};
  m.Density = {9.1e28};
  m.B = {10.3e-15};
  m.Bi = {0.0123e-15};
  m.F = {14.0};
  m.Fi = {0.5};
  m.Magnetisation = {2 * 9.1e28 * kMu0MuB};
  m.Theta = {kPi / 2};
  m.Phi = {kPi / 6};
  m.Sigma = {0.5e-9};
  for (int k = 0; k < 11; ++k) m.FitLock[k][0] = free ? 0 : -1;
  return m;
}

TEST(WriteFitResultsToGrid, ColumnsByParticlesAndPolarisation) {
  struct Row {
    const char* particles;
    const char* mode;
    std::map<int, std::string> written;  // column -> text
  };
  const std::map<int, std::string> common = {{3, "20.00"}, {5, "9.10"}, {17, "0.50"}};
  auto with = [&](std::map<int, std::string> extra) {
    extra.insert(common.begin(), common.end());
    return extra;
  };
  const std::vector<Row> rows = {
      {"xrays", "polarised", with({{7, "14.00"}, {9, "0.50"}})},
      {"neutrons", "non polarised", with({{7, "10.30"}, {9, "bi"}})},
      {"neutrons", "polarised", with({{7, "10.30"}, {9, "bi"}, {11, "2.00"}})},
      {"neutrons", "with spin-flip",
       with({{7, "10.30"}, {9, "bi"}, {11, "2.00"}, {13, "90.00"}, {15, "30.00"}})},
      {"neutrons", "with SF high field",
       with({{7, "10.30"}, {9, "bi"}, {11, "2.00"}, {13, "90.00"}, {15, "30.00"}})},
      {"electrons", "polarised", common},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.particles) + ", " + r.mode);
    CellTable grid = OldTable({"Y"});
    const TFitResultBoxes boxes =
        WriteFitResultsToGrid(grid, OneLayerModel(true), Settings(r.particles, r.mode), 0.125);
    EXPECT_EQ(boxes.EcartBox, 0.125);
    EXPECT_EQ(boxes.NormBox, 0.87);
    for (int c : kValueColumns) {
      const auto it = r.written.find(c);
      if (it != r.written.end() && it->second == "bi") {
        // "%.2f" would give 0.01: the cell keeps the fitted value instead.
        EXPECT_EQ(std::stod(grid.Cell(c, 1)), 0.0123e-15 * 1e15);
        EXPECT_EQ(grid.Cell(c, 1).substr(0, 5), "0.012");
      } else {
        EXPECT_EQ(grid.Cell(c, 1), it == r.written.end() ? "old" : it->second) << "column " << c;
      }
    }
    // The text reads back as the fitted value.
    EXPECT_EQ(grid.Float(3, 1) * 1e-9, 20e-9);
  }
}

TEST(WriteFitResultsToGrid, OnlyFreeParametersAndProfileLayersAreWritten) {
  const TExperimentalParameters p = Settings("neutrons", "with spin-flip");
  CellTable grid = OldTable({"Y"});
  TMultiLayer fixed = OneLayerModel(false);
  fixed.FitLock[kKindSigma][0] = 0;  // the roughness alone is free
  WriteFitResultsToGrid(grid, fixed, p, 1.0);
  for (int c : kValueColumns) EXPECT_EQ(grid.Cell(c, 1), c == 17 ? "0.50" : "old") << c;

  // A layer of a profile gets every value, fixed or not.
  TMultiLayer profiled = OneLayerModel(false);
  profiled.ProfileNumber[0] = 2;
  WriteFitResultsToGrid(grid, profiled, p, 1.0);
  for (int c : kValueColumns) EXPECT_NE(grid.Cell(c, 1), "old") << c;
}

TEST(WriteFitResultsToGrid, LayersGoToTheRowsTheReaderTakesForLayers) {
  const TExperimentalParameters p = Settings("neutrons", "non polarised");
  TMultiLayer m = OneLayerModel(true);
  m.LayerCount = 3;
  m.Resize(3);
  m.Thickness = {1e-9, 2e-9, 3e-9};
  for (int k = 0; k < 11; ++k) m.FitLock[k].assign(999, 0);
  // Row 2 is marked in lower case: the table reader does not count it, so
  // neither does the writer.
  CellTable grid = OldTable({"Y", "y", "", "Y", "N", "Y"});
  WriteFitResultsToGrid(grid, m, p, 0.0);
  EXPECT_EQ(grid.Cell(3, 1), "1.00");
  EXPECT_EQ(grid.Cell(3, 2), "old");
  EXPECT_EQ(grid.Cell(3, 3), "old");
  EXPECT_EQ(grid.Cell(3, 4), "2.00");
  EXPECT_EQ(grid.Cell(3, 5), "old");
  EXPECT_EQ(grid.Cell(3, 6), "3.00");

  // The reader agrees: reading the table back gives the three thicknesses.
  CellTable readable = grid;
  for (int r = 1; r < readable.RowCount(); ++r) {
    for (int c : kValueColumns) {
      if (readable.Cell(c, r) == "old") readable.SetCell(c, r, "0");
    }
  }
  TMultiLayer back;
  back.ReadFromGrid(readable, p);
  ASSERT_EQ(back.LayerCount, 3u);
  EXPECT_DOUBLE_EQ(back.Thickness[1], 2e-9);

  // More layers than marked rows: the writer stops at the end of the table.
  CellTable small = OldTable({"Y"});
  small.SetRowCount(2);
  WriteFitResultsToGrid(small, m, p, 0.0);
  EXPECT_EQ(small.Cell(3, 1), "1.00");
}

TEST(WriteFitResultsToGrid, ValuesKeepTheirDigitsAndBadModelsWriteNothing) {
  const TExperimentalParameters p = Settings("neutrons", "polarised");
  TMultiLayer m = OneLayerModel(true);
  m.Thickness = {12.345678e-9};
  m.Density = {0.0};  // M per atom has no value: its cell stays
  m.Magnetisation = {0.0};
  CellTable grid = OldTable({"Y"});
  WriteFitResultsToGrid(grid, m, p, 0.0);
  EXPECT_EQ(grid.Cell(3, 1), "12.345678");
  EXPECT_EQ(grid.Cell(5, 1), "0.00");
  EXPECT_EQ(grid.Cell(11, 1), "old");

  TMultiLayer shortModel = OneLayerModel(true);
  shortModel.LayerCount = 2;  // the vectors hold one layer
  CellTable untouched = OldTable({"Y", "Y"});
  EXPECT_THROW(WriteFitResultsToGrid(untouched, shortModel, p, 0.0), ERangeError);
  for (int c : kValueColumns) EXPECT_EQ(untouched.Cell(c, 1), "old");
}

// ---------------------------------------------------------------- multiple data sets

// A three-layer model read from a table: the thickness of layer 2 and the
// roughness of layer 3 are local ('L'), the density of layer 1 is free but
// shared ('A').
TMultiLayer MarkedModel(const TExperimentalParameters& p, const std::string& thickness2,
                        const std::string& sigma3) {
  CellTable t(25, 10);
  const std::string rows[3][4] = {
      {"0", "5", "0.3", ""}, {thickness2, "9", "0.4", "L"}, {"7", "6", sigma3, ""}};
  for (int r = 1; r <= 3; ++r) {
    t.SetCell(1, r, "Y");
    t.SetCell(3, r, rows[r - 1][0]);
    t.SetCell(5, r, rows[r - 1][1]);
    t.SetCell(17, r, rows[r - 1][2]);
    t.SetCell(4, r, rows[r - 1][3]);
  }
  t.SetCell(6, 1, "A");
  t.SetCell(18, 3, "L");
  TMultiLayer m;
  m.ReadFromGrid(t, p);
  return m;
}

class MultiFitTable : public ::testing::Test {
 protected:
  MultiFitTable() {
    auto service = std::make_unique<RecordingMessageService>();
    messages = service.get();
    SetMessageService(std::move(service));
    grid.SetFloatFormat("%.2f");
  }
  ~MultiFitTable() override { SetMessageService(nullptr); }
  RecordingMessageService* messages = nullptr;
  CellTable grid{2, 2};
};

TEST_F(MultiFitTable, TwoDataSetsWithALocalThicknessAndRoughness) {
  const TExperimentalParameters p = Settings("neutrons", "polarised");
  const std::vector<TMultiLayer> models = {MarkedModel(p, "30", "0.8"),
                                           MarkedModel(p, "31.25", "1.1")};
  EXPECT_TRUE(FillMultiFitGrid(grid, models, 1, p));
  EXPECT_EQ(grid.ColCount(), 3);
  EXPECT_GE(grid.RowCount(), 3);
  EXPECT_EQ(grid.Cell(1, 0), "z2");
  EXPECT_EQ(grid.Cell(2, 0), "sig3");
  EXPECT_EQ(grid.Cell(0, 1), "1");
  EXPECT_EQ(grid.Cell(0, 2), "2");
  EXPECT_EQ(grid.Cell(1, 1), "30.00");
  EXPECT_EQ(grid.Cell(2, 1), "0.80");
  EXPECT_EQ(grid.Cell(1, 2), "31.25");
  EXPECT_EQ(grid.Cell(2, 2), "1.10");
  EXPECT_TRUE(messages->texts.empty());

  // The pointer list of the window gives the same table.
  CellTable again(2, 2);
  again.SetFloatFormat("%.2f");
  std::vector<TMultiLayer*> pointers = {const_cast<TMultiLayer*>(&models[0]),
                                        const_cast<TMultiLayer*>(&models[1])};
  FillMultiFitGrid(again, pointers, 1, p);
  EXPECT_EQ(again.ToXml(), grid.ToXml());
}

TEST_F(MultiFitTable, FillingGivesTheTableExactlyTheColumnsOfTheLocalParameters) {
  // A table wider than the fit needs (the default fit file's sheet has ten
  // columns), holding headings and values of an earlier fit.
  grid.SetColCount(10);
  grid.SetRowCount(11);
  for (int c = 1; c < 10; ++c) {
    grid.SetCell(c, 0, "old" + std::to_string(c));
    grid.SetCell(c, 1, "7.00");
  }
  const TExperimentalParameters p = Settings("neutrons", "polarised");
  const std::vector<TMultiLayer> models = {MarkedModel(p, "30", "0.8"),
                                           MarkedModel(p, "31.25", "1.1")};
  EXPECT_TRUE(FillMultiFitGrid(grid, models, 1, p));
  // z2 and sig3 and nothing of the earlier fit beyond them.
  EXPECT_EQ(grid.ColCount(), 3);
  EXPECT_EQ(grid.RowCount(), 11);
  EXPECT_EQ(grid.Cell(1, 0), "z2");
  EXPECT_EQ(grid.Cell(2, 0), "sig3");
  EXPECT_EQ(grid.Cell(1, 1), "30.00");
  EXPECT_EQ(grid.Cell(2, 1), "0.80");
  EXPECT_EQ(grid.Cell(1, 2), "31.25");
  EXPECT_EQ(grid.Cell(2, 2), "1.10");
  EXPECT_EQ(grid.Cell(3, 0), "");  // outside the table now

  // The headings alone leave the column count as it is.
  CellTable wide(10, 11);
  wide.SetFloatFormat("%.2f");
  SetupMultiFitGridHeaders(wide, models, 1, p);
  EXPECT_EQ(wide.ColCount(), 10);
  EXPECT_EQ(wide.Cell(1, 0), "z2");
  EXPECT_EQ(wide.Cell(2, 0), "sig3");
  EXPECT_EQ(wide.Cell(1, 1), "");
}

TEST_F(MultiFitTable, ColumnOrderByParticlesAndPolarisation) {
  struct Row {
    const char* particles;
    const char* mode;
    std::vector<std::string> headings;
  };
  const std::vector<Row> rows = {
      {"neutrons", "non polarised", {"z1", "rho1", "b1", "bi1", "sig1"}},
      {"neutrons", "polarised", {"z1", "rho1", "b1", "bi1", "M1", "sig1"}},
      {"neutrons", "with spin-flip", {"z1", "rho1", "b1", "bi1", "M1", "theta1", "phi1", "sig1"}},
      {"neutrons",
       "with SF high field",
       {"z1", "rho1", "b1", "bi1", "M1", "theta1", "phi1", "sig1"}},
      {"xrays", "polarised", {"z1", "rho1", "f1", "fi1", "sig1"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.particles) + ", " + r.mode);
    TMultiLayer m = OneLayerModel(true);
    for (int k = 0; k < 10; ++k) m.FitLetter[k][0] = 'L';
    const TExperimentalParameters p = Settings(r.particles, r.mode);
    std::vector<std::string> headings;
    for (const TMultiFitColumn& c : MultiFitColumns(m, p)) headings.push_back(c.Heading);
    EXPECT_EQ(headings, r.headings);

    CellTable t(1, 1);
    t.SetFloatFormat("%.2f");
    FillMultiFitGrid(t, std::vector<TMultiLayer>{m}, 0, p);
    ASSERT_EQ(t.ColCount(), static_cast<int>(r.headings.size()) + 1);
    // Table units: nm, 1e28 per m3, fm, Bohr magnetons per atom, degrees.
    std::map<std::string, std::string> value;
    for (int c = 1; c < t.ColCount(); ++c) value[t.Cell(c, 0)] = t.Cell(c, 1);
    EXPECT_EQ(value["z1"], "20.00");
    EXPECT_EQ(value["rho1"], "9.10");
    EXPECT_EQ(value["sig1"], "0.50");
    if (value.count("bi1")) {
      EXPECT_EQ(std::stod(value["bi1"]), 0.0123e-15 * 1e15);
    }
    if (value.count("M1")) {
      EXPECT_EQ(value["M1"], "2.00");
    }
    if (value.count("phi1")) {
      EXPECT_EQ(value["phi1"], "30.00");
    }
    if (value.count("fi1")) {
      EXPECT_EQ(value["fi1"], "0.50");
    }
  }
  // A fixed parameter marked 'L' is no column.
  TMultiLayer m = OneLayerModel(true);
  m.FitLetter[kKindThickness][0] = 'L';
  m.FitLock[kKindThickness][0] = -1;
  EXPECT_TRUE(MultiFitColumns(m, Settings("neutrons", "polarised")).empty());
}

TEST_F(MultiFitTable, NoLocalParameterInTheLastDataSetShowsTheMessage) {
  const TExperimentalParameters p = Settings("neutrons", "polarised");
  grid.SetColCount(4);
  grid.SetCell(3, 1, "kept");
  const std::vector<TMultiLayer> models = {OneLayerModel(true)};  // no 'L' marks
  EXPECT_FALSE(FillMultiFitGrid(grid, models, 0, p));
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_EQ(messages->texts[0], "You have not set any free parameter ('L' index)");
  EXPECT_EQ(messages->kinds[0], MsgKind::Information);
  EXPECT_EQ(grid.Cell(0, 1), "1");
  EXPECT_EQ(grid.Cell(3, 1), "kept");
  EXPECT_EQ(grid.ColCount(), 4);
}

TEST_F(MultiFitTable, HeadersOnlyAndBadCounts) {
  const TExperimentalParameters p = Settings("neutrons", "polarised");
  const std::vector<TMultiLayer> models = {MarkedModel(p, "30", "0.8")};
  grid.SetCell(1, 1, "5");
  SetupMultiFitGridHeaders(grid, models, 0, p);
  EXPECT_EQ(grid.ColCount(), 2);  // "sig3" has no column and is dropped
  EXPECT_EQ(grid.Cell(1, 0), "z2");
  EXPECT_EQ(grid.Cell(0, 1), "1");
  EXPECT_EQ(grid.Cell(1, 1), "5");  // no value written
  EXPECT_TRUE(messages->texts.empty());

  EXPECT_THROW(SetupMultiFitGridHeaders(grid, models, 1, p), ERangeError);
  EXPECT_THROW(FillMultiFitGrid(grid, std::vector<TMultiLayer*>{nullptr}, 0, p), ERangeError);
  EXPECT_EQ(grid.Cell(1, 1), "5");
}

// ---------------------------------------------------------------- the fit host

TEST_F(MultiFitTable, TableFitHostForwardsToTheTablesAndTheDisplay) {
  Spectres1D.Clear();
  const TExperimentalParameters p = Settings("neutrons", "non polarised");
  CellTable grid1 = OldTable({"Y"}), grid2 = OldTable({"Y"});
  TRecordingCalcDisplay display;
  TDataReflectivity measured, second;
  second.R = second.T = {10, 20};
  TTableFitHost host(grid1, grid2, grid, display, measured, second);

  std::vector<std::string> log;
  host.OnShowCostAndNormalisation = [&](double cost, double norm) {
    log.push_back("boxes " + std::to_string(cost) + " " + std::to_string(norm) + " " +
                  grid2.Cell(3, 1));
  };
  host.OnTableChanged = [&](const CellTable& t) {
    log.push_back(&t == &grid1 ? "grid1" : &t == &grid2 ? "grid2" : "mds");
  };
  host.WriteFitResultsToGrid(TLayerTable::Second, OneLayerModel(true), p, 0.5);
  EXPECT_EQ(grid2.Cell(3, 1), "20.00");
  EXPECT_EQ(grid1.Cell(3, 1), "old");
  // The boxes are shown before the table is written.
  EXPECT_EQ(log, (std::vector<std::string>{"boxes 0.500000 0.870000 old", "grid2"}));

  host.FillMultiFitGrid({MarkedModel(p, "30", "0.8")}, 0, p);
  EXPECT_EQ(grid.Cell(1, 0), "z2");
  EXPECT_EQ(log.back(), "mds");

  TDataReflectivity curves;
  curves.Abscissa = {1, 2};
  curves.R = curves.T = {1, 2};
  host.ShowCalculatedCurves(p, curves);  // no hook: one domain
  EXPECT_EQ(display.Upper[5].Y, (std::vector<double>{1, 2}));
  host.PolydomainsTicked = [] { return true; };
  host.ShowCalculatedCurves(p, curves);
  EXPECT_EQ(display.Upper[5].Y, (std::vector<double>{11, 22}));

  int pumps = 0;
  host.OnProcessPendingEvents = [&] { ++pumps; };
  host.ProcessPendingEvents();
  host.ShowFittingStatus("Fitting...");  // no hook: nothing happens
  EXPECT_EQ(pumps, 1);
  Spectres1D.Clear();
}

TEST_F(MultiFitTable, ACrawlingFitWritesItsModelThroughTheHost) {
  TExperimentalParameters p = Settings("neutrons", "non polarised");
  p.AbscissaUnits = "deg";
  p.ConvolutionCalculation = "QzGaussian";
  p.DistributionMode = "gaussian";
  p.NrPointsInDQz = 1;
  p.Weighting = "log";
  CellTable grid1(25, 10), grid2(25, 10);
  grid1.SetFloatFormat("%.2f");
  const char* rows[3][3] = {{"0", "5", "4.15"}, {"30", "9", "10.3"}, {"0", "0", "0"}};
  for (int r = 1; r <= 3; ++r) {
    grid1.SetCell(1, r, "Y");
    grid1.SetCell(3, r, rows[r - 1][0]);
    grid1.SetCell(5, r, rows[r - 1][1]);
    grid1.SetCell(7, r, rows[r - 1][2]);
  }
  grid1.SetCell(4, 2, "Y");  // the film's thickness is fitted
  TMultiLayer model;
  model.ReadFromGrid(grid1, p);
  TDataReflectivity measured, calc;
  for (int i = 0; i < 10; ++i) measured.Abscissa.push_back(0.3 + 0.1 * i);
  measured.PrepareOnDataAbscissae(p);
  calc = measured;
  {
    TMultiLayer truth = model;
    truth.Thickness[1] = 33e-9;
    CalculateReflectivity(p, truth, measured);
    measured.ScaleCurves(p.Normalisation);
  }
  TRecordingCalcDisplay display;
  TTableFitHost host(grid1, grid2, grid, display, measured, calc);
  int writes = 0;
  host.OnTableChanged = [&](const CellTable&) { ++writes; };
  TFitSettings settings;
  settings.SpinEditNbrIter = 5;
  TProfiles profiles;
  FitCrawling(host, settings, 0, p, model, profiles, measured, calc);
  EXPECT_GE(writes, 5);
  // The table shows the fitted thickness and reads back as the model's.
  EXPECT_DOUBLE_EQ(grid1.Float(3, 2) * 1e-9, model.Thickness[1]);
  EXPECT_NE(grid1.Cell(3, 2), "30");
}

}  // namespace
