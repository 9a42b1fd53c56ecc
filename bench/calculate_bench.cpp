// The cost of refusing results outside the range of numbers, measured against
// the command that pays it: "Calculate Reflectivity" of a 20-layer polarised
// model with 11 resolution grids (the checks, the copy of the curves, the
// calculation, the stored spectra and the recorded plots) beside the added
// part alone (the copy of the prepared curves, the layer values checked
// before and the four channels checked after). Sizes from the default scan
// (190 points) to 190 000 points; the last lines print the share.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/NeutronScanSettings.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "platform/CellTable.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/CalculateCommands.h"
#include "simulation/FiniteResults.h"
#include "spectra/Spectrum.h"

namespace {

constexpr int kSizes[] = {190, 1900, 19000, 190000};

// Silicon, nine nickel / titanium bilayers and vacuum.
CellTable ModelTable() {
  CellTable grid(25, 1000);
  auto row = [&](int r, const char* d, const char* rho, const char* b, const char* m,
                 const char* sigma) {
    grid.SetCell(1, r, "Y");
    grid.SetCell(3, r, d);
    grid.SetCell(5, r, rho);
    grid.SetCell(7, r, b);
    grid.SetCell(11, r, m);
    grid.SetCell(13, r, "90");
    grid.SetCell(17, r, sigma);
  };
  row(1, "0", "5", "4.15", "0", "0.4");
  for (int k = 0; k < 9; ++k) {
    row(2 + 2 * k, "7", "9.14", "10.3", "0.6", "0.5");
    row(3 + 2 * k, "5", "5.67", "-3.44", "0", "0.5");
  }
  row(20, "0", "0", "0", "0", "0");
  return grid;
}

TExperimentalParameters Settings(int points) {
  TExperimentalParameters p = NeutronScanSettings();
  p.Polarisation = "polarised";
  p.FieldMagnitude = 0.01;
  p.FieldTheta = 3.14159265358979323846 / 2;
  p.NrOfMultilayers = 1;
  p.FitStep = 10;
  p.ScanRangeMin = 0.1;
  p.ScanRangeMax = 2.0;
  p.ScanRangeStep = 1.9 / (points - 1);
  return p;
}

void BM_Command(benchmark::State& state) {
  TExperimentalParameters p = Settings(static_cast<int>(state.range(0)));
  TMultiLayer ml, ml2;
  TDataReflectivity measured, range, calc, calc2;
  TProfiles profiles;
  CellTable grid1 = ModelTable(), grid2 = ModelTable(), profilesGrid(12, 4);
  TCalcObjects o{p, ml, ml2, measured, range, calc, calc2, profiles};
  const TCalcTables t{grid1, grid2, profilesGrid};
  const TCalcControls controls;
  for (auto _ : state) {
    TRecordingCalcDisplay display;
    benchmark::DoNotOptimize(RunCalculateReflectivity(o, t, controls, display));
  }
  state.counters["points"] = static_cast<double>(calc.Abscissa.size());
  Spectres1D.Clear();
}

void BM_Checks(benchmark::State& state) {
  TExperimentalParameters p = Settings(static_cast<int>(state.range(0)));
  CellTable grid = ModelTable();
  TMultiLayer ml;
  ml.ReadFromGrid(grid, p);
  TDataReflectivity calc;
  calc.PrepareOnScanRange(p);
  CalculateReflectivity(p, ml, calc);
  for (auto _ : state) {
    TDataReflectivity work = calc;
    RequireFiniteLayerValues(p, ml);
    RequireFinitePoints(p, ml, work, {&work.Rup, &work.Rdo, &work.Tup, &work.Tdo}, "reflectivity",
                        false);
    benchmark::DoNotOptimize(work.Rup.data());
  }
}

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration) seconds[r.run_name.str()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  for (int n : kSizes) {
    benchmark::RegisterBenchmark("Command", BM_Command)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Checks", BM_Checks)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nShare of the checks and the copy in \"Calculate Reflectivity\":\n");
  for (int n : kSizes) {
    const std::string arg = "/" + std::to_string(n) + "/real_time";
    const double command = reporter.seconds["Command" + arg];
    const double checks = reporter.seconds["Checks" + arg];
    if (!(command > 0) || !(checks > 0)) continue;
    std::printf("  %6d points: command %.3f ms, checks and copy %.3f ms = %.2f %%\n", n, command,
                checks, 100.0 * checks / command);
  }
  return 0;
}
