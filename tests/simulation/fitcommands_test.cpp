// The Fit menu's commands on tiny models and seeded random numbers: STOP
// before and during a fit, the steps after the fit, "(up + do) only", the
// elapsed time across midnight, the modes without a fit, and the
// multiple-data-set fit with its refusal.
#include "simulation/FitCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fitting/FitCosts.h"
#include "fitting/FitCrawling.h"
#include "model/ModelErrors.h"
#include "platform/CellTable.h"
#include "platform/Random.h"
#include "platform/Services.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/DataSetCommands.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Thicknesses and roughnesses are in metres, so a count of nanometres is scaled by this constant:
// 23 * nm is 2.3e-8.
constexpr double nm = 1e-9;

// These settings are shared by every test, and only the polarisation mode changes between them.
// With NrPointsInDQz of 1, each abscissa is calculated at a single point, which keeps the fits
// small.
TExperimentalParameters Settings(const std::string& mode) {
  TExperimentalParameters p;
  p.AbscissaUnits = "deg";
  p.Polarisation = mode;
  p.Particles = "neutrons";
  p.ConvolutionCalculation = "QzGaussian";
  p.DistributionMode = "gaussian";
  p.CentralLambda = 0.5e-9;
  p.NrPointsInDQz = 1;
  p.Weighting = "log";
  p.Normalisation = 1.0;
  p.NormalisationStep = 0.1;
  p.AbscissaMin = 0.0;
  p.AbscissaMax = 10.0;
  return p;
}

// Substrate, a magnetic film of thickness z and the ambient; every parameter
// fixed but the film's thickness.
TMultiLayer Film(const TExperimentalParameters& p, double z, bool free = true) {
  TMultiLayer m;
  m.LayerCount = 3;
  m.Resize(3);
  m.Density = {5e28, 9.1e28, 0};
  m.B = {4.15e-15, 10.3e-15, 0};
  m.Thickness = {0, z, 0};
  m.Magnetisation = {0, 1.2, 0};
  m.Theta = {kPi / 2, kPi / 2, kPi / 2};
  m.Phi = {0.3, 0.3, 0};
  m.Sigma = {0.5 * nm, 0.4 * nm, 0};
  // Every lock starts at -1 across all kMaxLayers entries. A free film then gets lock 0, a step of
  // 0.5 nm, the letter 'Y' and a FreeParameterCount of 1, which makes the film thickness the only
  // parameter the engine may move.
  for (auto& v : m.FitLock) v.assign(TMultiLayer::kMaxLayers, -1);
  if (free) {
    m.FitLock[kKindThickness][1] = 0;
    m.FitStep[kKindThickness][1] = 0.5 * nm;
    m.FitLetter[kKindThickness][1] = 'Y';
    m.FreeParameterCount = 1;
  }
  // The potentials and the total induction are derived only once every field above is filled, so
  // that later reflectivity calculations see these values.
  m.UpdatePotentials(p);
  for (int i = 0; i < 3; ++i) RecomputeTotalInduction(m, p, i);
  return m;
}

// Builds measured curves from a known model. There are `points` abscissae, starting at 0.3 deg and
// spaced 0.12 apart, so 12 points end at 0.3 + 0.12 * 11 = 1.62. Because the curves are exact, a
// fit can recover the true thickness.
TDataReflectivity Measured(const TExperimentalParameters& p, TMultiLayer truth, int points = 12) {
  TDataReflectivity c;
  for (int i = 0; i < points; ++i) c.Abscissa.push_back(0.3 + 0.12 * i);
  c.PrepareOnDataAbscissae(p);
  CalculateReflectivity(p, truth, c);
  return c;
}

struct FitCommand {
  // Messages are recorded rather than shown, and the random generator is seeded with 7 so every
  // run repeats. The window starts from a 23 nm film, while the data come from a 20 nm film. The
  // fit runs three iterations with randomness 0.
  explicit FitCommand(const std::string& mode) : P(Settings(mode)) {
    SetMessageService(std::make_unique<RecordingMessageService>());
    SeedRandom(7);
    w.Controls = P;
    w.Grid1 = Film(P, 23 * nm);
    Meas = Measured(P, Film(P, 20 * nm));
    controls.Fit.SpinEditNbrIter = 3;
    controls.Fit.randomnessBox = 0;
  }
  ~FitCommand() {
    // Both global services are reset so that no test leaks its message recorder or clock into the
    // next one.
    SetMessageService(nullptr);
    SetClock(nullptr);
  }
  RecordingMessageService& Messages() {
    return static_cast<RecordingMessageService&>(::Messages());
  }
  // The calls recorded from the first one named `from`.
  std::vector<std::string> CallsFrom(const std::string& from) const {
    // If `from` was never called, find returns end and the result is empty.
    auto it = std::find(w.Calls.begin(), w.Calls.end(), from);
    return {it, w.Calls.end()};
  }

  TExperimentalParameters P;
  TMultiLayer ML, ML2;
  TProfiles Profiles;
  TDataReflectivity Meas, FitRange, Calc, Calc2, Work;
  // O is built from the members declared above it. Members are constructed in declaration order,
  // so O must stay below them.
  TSimulationObjects O{P, ML, ML2, Profiles, Meas, FitRange, Calc, Calc2, Work};
  TRecordingWindow w;
  simcmd::TFitCommandControls controls;
};

// The steps after the fit, from the difference plot on.
const std::vector<std::string> kAfterFit = {
    "difference log",           "status Idle", "iteration ...", "cost", "elapsed", "clipboard",
    "sound The_Fit_Is_Finished"};

// ---- STOP ------------------------------------------------------------------------

TEST(FitCommands, StopBeforeTheFitIsForgottenAndThreeIterationsRun) {
  // A STOP pressed before the command is cleared when the command starts, so all three iterations
  // run. Events are pumped once per iteration, and the iteration texts end with "...".
  FitCommand f("non polarised");
  simcmd::StopFittingButtonClick(f.w);
  simcmd::FitCrawlingMenuClick(f.w, f.O, f.controls);
  EXPECT_EQ(f.w.IterationTexts, (std::vector<std::string>{"1", "2", "3", "..."}));
  EXPECT_EQ(f.w.EventPumps, 3);
  EXPECT_EQ(f.w.FittingTabShown, 1);
  // The window's other commands are disabled while the engine runs.
  const auto& calls = f.w.Calls;
  // The "fit running" and "fit ended" marks must bracket every iteration, which shows the other
  // commands are disabled for the whole fit.
  const auto running = std::find(calls.begin(), calls.end(), "fit running");
  const auto ended = std::find(calls.begin(), calls.end(), "fit ended");
  ASSERT_LT(running, ended);
  EXPECT_LT(running, std::find(calls.begin(), calls.end(), "iteration 1"));
  EXPECT_LT(std::find(calls.begin(), calls.end(), "iteration 3"), ended);
  EXPECT_FALSE(f.w.FitRunning);
  EXPECT_EQ(f.CallsFrom("difference log"), kAfterFit);
  // The fitted model is in the shared model and its final curves on the
  // clipboard.
  EXPECT_LT(std::fabs(f.ML.Thickness[1] - 20 * nm), std::fabs(23 * nm - 20 * nm));
  EXPECT_EQ(f.w.Clipboard.back(), f.Calc.CopyCurvesToClipboard());
  // The last cost shown is the cost of the fit range against the final calculated curves.
  EXPECT_DOUBLE_EQ(f.w.Costs.back(), DataSetCost(f.FitRange, f.Calc, f.P));
}

TEST(FitCommands, StopFromTheEventPumpEndsTheLoopAndTheLaterStepsStillRun) {
  using Command =
      void (*)(ISimulationWindow&, TSimulationObjects&, const simcmd::TFitCommandControls&);
  // Both engines must honour a STOP raised from inside their event pumps.
  for (Command command :
       {Command(simcmd::FitCrawlingMenuClick), Command(simcmd::Differentialevolution1Click)}) {
    FitCommand f("non polarised");
    f.controls.Fit.SpinEditNbrIter = 50;
    // STOP is pressed on the second pump, so the loop ends after two pumps. At most three
    // iteration texts appear, and the last one is "...". The steps after the fit still follow in
    // full.
    f.w.OnProcessEvents = [](TRecordingWindow& w) {
      if (w.EventPumps == 2) simcmd::StopFittingButtonClick(w);
    };
    command(f.w, f.O, f.controls);
    EXPECT_EQ(f.w.EventPumps, 2);
    EXPECT_LE(f.w.IterationTexts.size(), 3u);
    EXPECT_EQ(f.w.IterationTexts.back(), "...");
    EXPECT_EQ(f.CallsFrom("difference log"), kAfterFit);
  }
}

TEST(FitCommands, ReplotDuringTheCrawlIsServedOnce) {
  FitCommand f("non polarised");
  f.w.OnProcessEvents = [](TRecordingWindow& w) {
    // Two replot clicks within one pump set a single request. That request is served once and then
    // cleared.
    if (w.EventPumps == 1) {
      simcmd::ReplotButtonClick(w);
      simcmd::ReplotButtonClick(w);
    }
  };
  simcmd::FitCrawlingMenuClick(f.w, f.O, f.controls);
  EXPECT_EQ(f.w.ReplotsShown, 1);
  EXPECT_FALSE(f.w.ReplotRequested);
}

// ---- after the fit -----------------------------------------------------------------

std::vector<std::vector<double>> ClipboardRows(const std::string& text) {
  // Each clipboard line becomes a row of numbers. A trailing '\r' is removed so that CRLF text
  // parses. Fields are split on tabs and read with stod, which throws on a non-numeric field. An
  // empty line gives an empty row.
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::vector<double> row;
    std::string field;
    while (std::getline(fields, field, '\t')) row.push_back(std::stod(field));
    rows.push_back(row);
  }
  return rows;
}

TEST(FitCommands, UpPlusDownOnlyPutsTheAverageInBothColumnsOfTheClipboard) {
  FitCommand f("polarised");
  // The polarised mode with the "(up + do) only" option, which should average the up and down
  // curves.
  f.controls.Fit.DataFittingOptionsBox = kFitUpPlusDown;
  simcmd::FitCrawlingMenuClick(f.w, f.O, f.controls);

  // The fitted model calculated afresh.
  TDataReflectivity expected;
  // The fitted model is recalculated on the fit range's abscissae and scaled by the normalisation,
  // giving the curves the command should have copied.
  expected.Abscissa = f.FitRange.Abscissa;
  expected.PrepareOnDataAbscissae(f.P);
  TMultiLayer fitted;
  fitted.CopyFrom(f.ML);
  CalculateReflectivity(f.P, fitted, expected);
  expected.ScaleCurves(f.P.Normalisation);
  // Without a difference between the up and down curves, the averaging could not be seen.
  ASSERT_NE(expected.Rup, expected.Rdo);

  ASSERT_EQ(f.w.Clipboard.size(), 1u);
  const auto rows = ClipboardRows(f.w.Clipboard[0]);
  ASSERT_EQ(rows.size(), expected.Abscissa.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // For example, Rup 0.4 and Rdo 0.2 give 0.3 in both columns, and in R, Rup and Rdo of the
    // calculated curves.
    const double average = (expected.Rup[i] + expected.Rdo[i]) / 2;
    ASSERT_EQ(rows[i].size(), 3u) << "abscissa, Rup, Rdo";
    EXPECT_NEAR(rows[i][0], expected.Abscissa[i], 1e-9);
    EXPECT_NEAR(rows[i][1], average, 1e-9);
    EXPECT_NEAR(rows[i][2], average, 1e-9);
    EXPECT_DOUBLE_EQ(f.Calc.R[i], average);
    EXPECT_EQ(f.Calc.Rup[i], f.Calc.R[i]);
    EXPECT_EQ(f.Calc.Rdo[i], f.Calc.R[i]);
  }
}

TEST(FitCommands, UpPlusDownOnlyAveragesNothingOutsideThePolarisedMode) {
  FitCommand f("non polarised");
  // The same option in the non-polarised mode must leave R exactly as a fresh calculation gives
  // it.
  f.controls.Fit.DataFittingOptionsBox = kFitUpPlusDown;
  simcmd::FitCrawlingMenuClick(f.w, f.O, f.controls);
  TMultiLayer fitted;
  fitted.CopyFrom(f.ML);
  TDataReflectivity expected;
  expected.Abscissa = f.FitRange.Abscissa;
  expected.PrepareOnDataAbscissae(f.P);
  CalculateReflectivity(f.P, fitted, expected);
  EXPECT_EQ(f.Calc.R, expected.R);
}

TEST(FitCommands, CosPhiOptionAfterASpinFlipFitShowsTheCosPhiDifference) {
  // A single spin-flip iteration with the cos phi option. The lower plot shows the cos phi
  // difference, the clipboard gets two texts, and one sound plays.
  FitCommand f("with spin-flip");
  f.controls.Fit.SpinEditNbrIter = 1;
  f.controls.Fit.DataFittingOptionsBox = kFitCosPhi;
  simcmd::FitCrawlingMenuClick(f.w, f.O, f.controls);
  EXPECT_EQ(f.w.LowerTitle, "COS PHI difference");
  EXPECT_EQ(f.w.Clipboard.size(), 2u);  // the difference command's, then the fit's
  EXPECT_EQ(f.w.Sounds.size(), 1u);
}

TEST(FitCommands, ElapsedTimeAcrossMidnightAddsADay) {
  struct Case {
    double start, end, seconds;
  } cases[] = {{100.0, 130.5, 30.5}, {86399.0, 1.0, 2.0}, {50.0, 50.0, 0.0}};
  // When the end time is earlier than the start, a day is added. From 86399 to 1 this gives 1 +
  // 86400 - 86399 = 2 seconds. Equal times give 0.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(simcmd::ElapsedSeconds(c.start, c.end), c.seconds);

  // Through the command, with a clock that moves across midnight at the
  // first event pump.
  FitCommand f("non polarised");
  // The clock reads 23:59:58 when the fit starts and 00:00:03 the next day from the first pump on.
  // That is 2 seconds before midnight plus 3 after, so 5 seconds.
  auto clock = std::make_unique<FixedClock>(TDateTime{2026, 3, 1, 23, 59, 58, 0});
  FixedClock* c = clock.get();
  SetClock(std::move(clock));
  f.w.OnProcessEvents = [c](TRecordingWindow&) { c->now = TDateTime{2026, 3, 2, 0, 0, 3, 0}; };
  simcmd::FitCrawlingMenuClick(f.w, f.O, f.controls);
  ASSERT_EQ(f.w.ElapsedTimes.size(), 1u);
  EXPECT_DOUBLE_EQ(f.w.ElapsedTimes[0], 5.0);
}

TEST(FitCommands, AModeWithoutAFitSaysSoAndPlaysNoNotice) {
  // A polarisation text that is none of the mode words: no fit, the message;
  // the calculation of the later steps then refuses the word.
  FitCommand f("non polarised");
  // Only the window's controls get the unknown mode; P keeps "non polarised". The message is shown
  // first, and then the later calculation throws.
  f.w.Controls.Polarisation = "unpolarised";
  EXPECT_THROW(simcmd::FitCrawlingMenuClick(f.w, f.O, f.controls), EModelError);
  ASSERT_EQ(f.Messages().texts.size(), 1u);
  EXPECT_EQ(f.Messages().texts[0], simcmd::NoFitText("Fit Crawling", "unpolarised"));
  EXPECT_TRUE(f.w.IterationTexts.empty());
  EXPECT_TRUE(f.w.Sounds.empty());
}

// Curves as a ".00" file gives them: abscissae, R and its errors only.
void KeepOnlyR(TDataReflectivity& c) {
  // Each polarised channel is cleared through a pointer to member, which leaves the abscissae, R
  // and its errors as they were.
  for (auto v : {&TDataReflectivity::Rup, &TDataReflectivity::Rdo, &TDataReflectivity::Ruu,
                 &TDataReflectivity::Rdd, &TDataReflectivity::Rud, &TDataReflectivity::Rdu})
    (c.*v).clear();
}

TEST(FitCommands, AFitWhoseModeHasNoMeasuredValuesRefusesToStartNamingTheMode) {
  using Command =
      void (*)(ISimulationWindow&, TSimulationObjects&, const simcmd::TFitCommandControls&);
  const struct {
    const char* mode;
    const char* channel;
  } cases[] = {{"polarised", "Rup"}, {"with spin-flip", "Ruu"}, {"with SF high field", "Ruu"}};
  for (const auto& c : cases) {
    for (Command command :
         {Command(simcmd::FitCrawlingMenuClick), Command(simcmd::Differentialevolution1Click)}) {
      SCOPED_TRACE(c.mode);
      FitCommand f("non polarised");
      KeepOnlyR(f.Meas);
      f.w.Controls.Polarisation = c.mode;
      try {
        command(f.w, f.O, f.controls);
        ADD_FAILURE() << "the fit ran on empty channels";
      } catch (const EModelError& e) {
        const std::string text = e.what();
        // The refusal must quote the mode and name the empty channel against its 12 abscissae,
        // which is the default point count of Measured.
        EXPECT_NE(text.find(std::string("\"") + c.mode + "\""), std::string::npos) << text;
        EXPECT_NE(text.find(std::string(c.channel) + " holds 0 values for 12 abscissae"),
                  std::string::npos)
            << text;
      }
      // The refusal comes before any iteration, cost or sound.
      EXPECT_TRUE(f.w.IterationTexts.empty());
      EXPECT_TRUE(f.w.Costs.empty());
      EXPECT_TRUE(f.w.Sounds.empty());
    }
  }
  // The curves' own mode fits as before.
  FitCommand f("non polarised");
  KeepOnlyR(f.Meas);
  simcmd::FitCrawlingMenuClick(f.w, f.O, f.controls);
  ASSERT_FALSE(f.w.Costs.empty());
  EXPECT_GT(f.w.Costs.back(), 0.0);
}

// ---- multiple data sets ------------------------------------------------------------

struct MultiFit : FitCommand {
  explicit MultiFit(const std::string& mode, int sets = 2) : FitCommand(mode) {
    // The parameter table has 3 columns and 4 rows. Set d is measured on a (20 + 2d) nm film and
    // gets an empty model and a copy of P. Its starting thickness, 21 + 2d nm, goes in cell (1, d
    // + 1), so the 20 and 22 nm truths start from 21 and 23 nm.
    table.SetColCount(3);
    table.SetRowCount(4);
    w.ParamsTable = &table;
    // The letter 'L' replaces the 'Y' given by Film.
    w.Grid1.FitLetter[kKindThickness][1] = 'L';
    for (int d = 0; d < sets; ++d) {
      dataSets.push_back(Measured(P, Film(P, (20 + 2 * d) * nm)));
      models.emplace_back();
      parameters.push_back(P);
      table.SetCell(1, d + 1, std::to_string(21 + 2 * d));  // starting thickness, nm
    }
  }
  CellTable table;
  std::vector<TDataReflectivity> dataSets, fitRange, calculated;
  std::vector<TExperimentalParameters> parameters;
  std::vector<TMultiLayer> models;
  // The lists are built from the vectors above them, so they must stay declared after those
  // vectors.
  TMultiDataSetLists lists{dataSets, parameters, models, fitRange, calculated};
};

TEST(FitCommands, MultiDataSetFitFitsEachSetsLocalThickness) {
  MultiFit f("non polarised");
  f.controls.Fit.SpinEditNbrIter = 4;
  // An index of 5 is past the two loaded sets, so the last set is the one shown.
  f.controls.Fit.MDSIndexBox = 5;  // beyond the loaded sets: the last one is shown
  simcmd::FitCrawlingMDSmenuClick(f.w, f.O, f.lists, f.controls);
  ASSERT_EQ(f.fitRange.size(), 2u);
  ASSERT_EQ(f.calculated.size(), 2u);
  // The table's numbering is written, with "2" in cell (0, 2) for the second set.
  EXPECT_EQ(f.table.Cell(0, 2), "2");
  EXPECT_NEAR(f.models[0].Thickness[1], 20 * nm, 0.6 * nm);
  EXPECT_NEAR(f.models[1].Thickness[1], 22 * nm, 0.6 * nm);
  EXPECT_EQ(f.w.IterationTexts.back(), "...");
  EXPECT_EQ(f.w.HeaderSetups, 1);
  ASSERT_EQ(f.w.Costs.size(), 1u);
  // One cost is reported, and it is the sum of both sets' costs.
  const double expected = DataSetCost(f.fitRange[0], f.calculated[0], f.P) +
                          DataSetCost(f.fitRange[1], f.calculated[1], f.P);
  EXPECT_DOUBLE_EQ(f.w.Costs[0], expected);
  EXPECT_EQ(f.w.ElapsedTimes.size(), 2u);
  // After the cost, the multi-fit grid is filled before the difference plot. There is no clipboard
  // step, and elapsed time is recorded twice.
  EXPECT_EQ(f.CallsFrom("cost"), (std::vector<std::string>{
                                     "cost", "fill multi-fit grid", "difference log", "status Idle",
                                     "iteration ...", "elapsed", "sound The_Fit_Is_Finished"}));
}

TEST(FitCommands, UninitialisedMultiFitTableRefusesAfterRebuildingTheLists) {
  // An empty cell, "0" and "0.00" all count as an uninitialised starting value.
  for (const char* cell : {"", "0", "0.00"}) {
    MultiFit f("non polarised");
    f.table.SetCell(1, 1, cell);
    const double before = f.models.size();
    simcmd::FitCrawlingMDSmenuClick(f.w, f.O, f.lists, f.controls);
    ASSERT_EQ(f.Messages().texts.size(), 1u);
    EXPECT_EQ(f.Messages().texts[0],
              "You have not initialized the free parameters of your multi-fit");
    // The fit range and calculated lists are rebuilt, two entries each, before the refusal. The
    // models are left as they were.
    EXPECT_EQ(f.fitRange.size(), 2u);
    EXPECT_EQ(f.calculated.size(), 2u);
    EXPECT_EQ(f.models.size(), before);
    EXPECT_EQ(f.w.FittingTabShown, 0);
    EXPECT_TRUE(f.w.IterationTexts.empty());
    EXPECT_TRUE(f.w.Sounds.empty());
    EXPECT_TRUE(f.w.Costs.empty());
    EXPECT_EQ(f.table.Cell(0, 1), "");  // the numbering is not written either
  }
}

TEST(FitCommands, MultiDataSetFitInASpinFlipModeSaysSoAndPlaysNoNotice) {
  MultiFit f("with spin-flip");
  // A spin-flip mode has no multi-data-set fit. The message is shown, but the status, cost and
  // difference plot steps still run, once each, with no sound.
  simcmd::FitCrawlingMDSmenuClick(f.w, f.O, f.lists, f.controls);
  ASSERT_EQ(f.Messages().texts.size(), 1u);
  EXPECT_EQ(f.Messages().texts[0],
            simcmd::NoFitText("Fit Crawling Multi Data Sets", "with spin-flip"));
  EXPECT_TRUE(f.w.Sounds.empty());
  EXPECT_EQ(f.w.StatusTexts.back(), "Idle");
  EXPECT_EQ(f.w.Costs.size(), 1u);
  EXPECT_EQ(f.w.DifferencePlots, 1);
}

TEST(FitCommands, MultiDataSetFitOnSetsWithoutTheModesValuesRefusesAndKeepsTheLists) {
  MultiFit f("polarised");
  // The sets hold only R, so the polarised mode finds its channels empty. The throw comes while
  // the fit range list is still empty.
  for (TDataReflectivity& d : f.dataSets) KeepOnlyR(d);
  EXPECT_THROW(simcmd::FitCrawlingMDSmenuClick(f.w, f.O, f.lists, f.controls), EModelError);
  EXPECT_TRUE(f.fitRange.empty());
  EXPECT_TRUE(f.w.Costs.empty());
  EXPECT_TRUE(f.w.Sounds.empty());
}

TEST(FitCommands, MultiDataSetFitWithoutDataSetsChangesNothing) {
  MultiFit f("non polarised", 0);
  // With zero sets and an initialised table, the fit throws ERangeError before touching the
  // window.
  f.table.SetCell(1, 1, "21");  // an initialised table: the refusal comes later
  EXPECT_THROW(simcmd::FitCrawlingMDSmenuClick(f.w, f.O, f.lists, f.controls), ERangeError);
  EXPECT_TRUE(f.w.Calls.empty());
}

TEST(FitCommands, MultiDataSetFitWithoutDataSetsAndAnUninitialisedTableShowsTheMessage) {
  MultiFit f("non polarised", 0);
  // With zero sets and an uninitialised table, the message comes first. Nothing is thrown, and
  // both lists stay empty.
  simcmd::FitCrawlingMDSmenuClick(f.w, f.O, f.lists, f.controls);
  ASSERT_EQ(f.Messages().texts.size(), 1u);
  EXPECT_EQ(f.Messages().texts[0],
            "You have not initialized the free parameters of your multi-fit");
  EXPECT_TRUE(f.w.Calls.empty());
  EXPECT_TRUE(f.fitRange.empty());
  EXPECT_TRUE(f.calculated.empty());
}

}  // namespace
