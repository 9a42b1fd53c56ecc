// Speed of the stability plot: a 21 x 21 cost map over the density and the
// thickness of the film of a 5-layer neutron model with 500 measured points,
// beside one cost point computed directly (CalculateReflectivity, the
// normalisation and DataSetCost, the baseline). The map runs its points one
// after the other without pumping window events, so its time per point should
// stay within a few percent of the baseline; the last lines print that ratio.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/NeutronScanSettings.h"
#include "fitting/FitCosts.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "platform/CellTable.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/Analyses.h"
#include "simulation/StabilityPlot.h"
#include "spectra/Spectrum.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double nm = 1e-9;
constexpr int kMesh = 20;  // 21 x 21 points
constexpr int kPoints = (kMesh + 1) * (kMesh + 1);

// A window that shows nothing, as the real one does between repaints.
class QuietWindow : public TRecordingWindow {
 public:
  void ShowCost(double) override {}
  bool PlaySoundNotice(const std::string&) override { return false; }
};

TMultiLayer Stack(const TExperimentalParameters& p) {
  TMultiLayer m;
  m.LayerCount = 5;
  m.Resize(5);
  // Substrate, oxide, magnetic film, cap, ambient; table rows 1 to 5.
  m.Thickness = {0, 2 * nm, 25 * nm, 5 * nm, 0};
  m.Density = {5e28, 2.3e28, 9.1e28, 6e28, 0};
  m.B = {4.15e-15, 8e-15, 10.3e-15, 6e-15, 0};
  m.Bi = {0, 0, 1e-18, 0, 0};
  m.Magnetisation = {0, 0, 0.6, 0, 0};
  m.Theta = {kPi / 2, kPi / 2, kPi / 2, kPi / 2, kPi / 2};
  m.Sigma = {0.4 * nm, 0.5 * nm, 0.6 * nm, 0.5 * nm, 0};
  for (int i = 0; i < 5; ++i) m.GridRow[i] = i + 1;
  m.UpdatePotentials(p);
  return m;
}

struct Setup {
  TExperimentalParameters p;
  TMultiLayer model;
  TDataReflectivity measured, calc;
};

Setup& TheSetup() {
  static Setup s = [] {
    Setup s;
    TExperimentalParameters& p = s.p;
    p = NeutronScanSettings();
    p.NrOfMultilayers = 1;
    for (int i = 0; i < 500; ++i) s.measured.Abscissa.push_back(0.1 + 2.9 * i / 499);
    s.measured.PrepareOnDataAbscissae(p);
    s.model = Stack(p);
    TMultiLayer truth = s.model;
    truth.Thickness[2] = 26 * nm;
    CalculateReflectivity(p, truth, s.measured);
    s.calc.Abscissa = s.measured.Abscissa;
    s.calc.PrepareOnDataAbscissae(p);
    return s;
  }();
  return s;
}

void SetThreads(const benchmark::State& state, int all) {
  omp_set_num_threads(state.range(0) == 1 ? 1 : all);
}

// The baseline: one cost point without the command around it.
void BM_CostPoint(benchmark::State& state) {
  Setup& s = TheSetup();
  const int all = omp_get_max_threads();
  SetThreads(state, all);
  TMultiLayer m = s.model;
  TDataReflectivity c = s.calc;
  double x = 8.0;
  for (auto _ : state) {
    m.Density[2] = x * 1e28;  // as the map changes one value per point
    x += 1e-3;
    CalculateReflectivity(s.p, m, c);
    c.ScaleCurves(s.p.Normalisation);
    benchmark::DoNotOptimize(DataSetCost(s.measured, c, s.p));
  }
  omp_set_num_threads(all);
}

// The whole command with the 2D map ticked.
void BM_StabilityMap(benchmark::State& state) {
  Setup& s = TheSetup();
  const int all = omp_get_max_threads();
  SetThreads(state, all);
  QuietWindow w;
  w.Controls = s.p;
  w.Grid1 = s.model;
  TExperimentalParameters p = s.p;
  TMultiLayer ml, ml2;
  TProfiles profiles;
  TDataReflectivity measured = s.measured, range, calc, calc2, work;
  TSimulationObjects o{p, ml, ml2, profiles, measured, range, calc, calc2, work};
  simcmd::TStabilityControls c;
  c.Para1 = {false, "rho", 3, 8.0, 10.0, kMesh};
  c.Para2 = {false, "z", 3, 24.0, 28.0, kMesh};
  c.DeuxD = true;
  for (auto _ : state) {
    simcmd::StabilityPlotButtonClick(w, o, c, nullptr);
    benchmark::DoNotOptimize(GetSpectrum(Spectres2D, "Stability"));
  }
  state.counters["points"] = kPoints;
  omp_set_num_threads(all);
}

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the median stands for the run.
    for (const Run& r : runs) {
      const std::string name = r.run_name.str();
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (median || (r.run_type == Run::RT_Iteration && !fromMedian[name])) {
        seconds[name] = r.GetAdjustedRealTime() / 1e3;  // reported in ms
        fromMedian[name] = median;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
  std::map<std::string, bool> fromMedian;
};

}  // namespace

int main(int argc, char** argv) {
  for (int threads : {1, 0}) {
    benchmark::RegisterBenchmark("CostPoint", BM_CostPoint)
        ->Arg(threads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("StabilityMap21x21", BM_StabilityMap)
        ->Arg(threads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nTime per map point against one cost point alone (%d cores):\n",
              omp_get_max_threads());
  for (int threads : {1, 0}) {
    const std::string arg = threads == 1 ? "/1/real_time" : "/0/real_time";
    const double point = reporter.seconds["CostPoint" + arg];
    const double map = reporter.seconds["StabilityMap21x21" + arg];
    if (!(point > 0) || !(map > 0)) continue;
    std::printf("  %s: cost point %.3f ms, map %.1f ms = %.3f ms per point, ratio %.3f\n",
                threads == 1 ? "1 thread  " : "all cores", point * 1e3, map * 1e3,
                map / kPoints * 1e3, map / kPoints / point);
  }
  return 0;
}
