// Speed of the fits: one crawling iteration and one differential-evolution
// generation on a 5-layer neutron model with 500 data points and 8 free
// parameters, beside CalculateReflectivity alone on the same model and curves
// (the baseline). The cost evaluations dominate a fit, so the number of
// evaluations a fit makes per second should come close to the number of
// calculations per second; the last lines print that ratio.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/NeutronScanSettings.h"
#include "fitting/FitCosts.h"
#include "fitting/FitCrawling.h"
#include "fitting/FitDifferentialEvolution.h"
#include "fitting/FitHost.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "platform/CellTable.h"
#include "platform/Random.h"
#include "reflectivity/CalculReflec.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Lengths of the stack are in metres.
constexpr double nm = 1e-9;

// A host that does nothing, as a window without pending events would.
class QuietHost : public TFitHost {
 public:
  // Every callback is empty, so the timings hold only the fit's own work and its cost evaluations.
  void ProcessPendingEvents() override {}
  void ShowFittingStatus(const std::string&) override {}
  void ShowIteration(const std::string&) override {}
  void WriteFitResultsToGrid(TLayerTable, const TMultiLayer&, const TExperimentalParameters&,
                             double) override {}
  void FillMultiFitGrid(const std::vector<TMultiLayer>&, std::size_t,
                        const TExperimentalParameters&) override {}
  void ShowCalculatedCurves(const TExperimentalParameters&, const TDataReflectivity&) override {}
};

// truth produces the measured curves, and the fits start from start.
struct Setup {
  TExperimentalParameters p;
  TMultiLayer truth, start;
  TDataReflectivity measured, calc;
  TProfiles profiles;
};

// shift is added to the magnetic film's thickness and a tenth of it to that film's roughness:
// shift 1 nm gives 26 nm and 0.7 nm against 25 nm and 0.6 nm.
TMultiLayer Stack(const TExperimentalParameters& p, double shift) {
  TMultiLayer m;
  m.LayerCount = 5;
  m.Resize(5);
  // Substrate, oxide, magnetic film, cap, ambient.
  m.Thickness = {0, 2 * nm, 25 * nm + shift, 5 * nm, 0};
  m.Density = {5e28, 2.3e28, 9.1e28, 6e28, 0};
  m.B = {4.15e-15, 8e-15, 10.3e-15, 6e-15, 0};
  m.Bi = {0, 0, 1e-18, 0, 0};
  m.Magnetisation = {0, 0, 0.6, 0, 0};
  m.Theta = {kPi / 2, kPi / 2, kPi / 2, kPi / 2, kPi / 2};
  m.Sigma = {0.4 * nm, 0.5 * nm, 0.6 * nm + shift / 10, 0.5 * nm, 0};
  // -1 locks every kind at every layer; freeParameter then unlocks eight (three thicknesses, one
  // density, one B, three roughnesses), setting lock 0, step and letter 'Y' and counting each in
  // FreeParameterCount.
  for (auto& v : m.FitLock) v.assign(TMultiLayer::kMaxLayers, -1);
  auto freeParameter = [&](int kind, int layer, double step) {
    m.FitLock[kind][layer] = 0;
    m.FitStep[kind][layer] = step;
    m.FitLetter[kind][layer] = 'Y';
    ++m.FreeParameterCount;
  };
  freeParameter(kKindThickness, 1, 0.1 * nm);
  freeParameter(kKindThickness, 2, 0.2 * nm);
  freeParameter(kKindThickness, 3, 0.1 * nm);
  freeParameter(kKindDensity, 2, 1e27);
  freeParameter(kKindB, 2, 1e-16);
  freeParameter(kKindSigma, 0, 0.05 * nm);
  freeParameter(kKindSigma, 1, 0.05 * nm);
  freeParameter(kKindSigma, 2, 0.05 * nm);
  // Potentials are derived once all layer values are set.
  m.UpdatePotentials(p);
  return m;
}

Setup& TheSetup() {
  // Built on the first call, before any timed loop, and shared by every benchmark.
  static Setup s = [] {
    Setup s;
    TExperimentalParameters& p = s.p;
    p = NeutronScanSettings();
    // 500 evenly spaced abscissae from 0.1 to 3.0: i = 499 gives 0.1 + 2.9.
    for (int i = 0; i < 500; ++i) s.calc.Abscissa.push_back(0.1 + 2.9 * i / 499);
    s.calc.PrepareOnDataAbscissae(p);
    // measured takes the prepared curves, and the truth's reflectivity is then calculated into it,
    // so the fit data are exact model curves.
    s.measured = s.calc;
    s.truth = Stack(p, 0);
    s.start = Stack(p, 1 * nm);
    CalculateReflectivity(p, s.truth, s.measured);
    return s;
  }();
  return s;
}

// Keyed by RunName, so main can pair each count with the reporter's time for the same run.
std::map<std::string, double> gEvaluations;  // cost evaluations per benchmark iteration

// The name the reporter gives a run.
std::string RunName(const char* fit, const benchmark::State& state) {
  // e.g. "CrawlingIteration/1/real_time", the name the library gives a run with one Arg and
  // UseRealTime.
  return std::string(fit) + "/" + std::to_string(state.range(0)) + "/real_time";
}

void SetThreads(const benchmark::State& state, int all) {
  // Argument 1 means one thread; any other value (0 here) uses all, the count taken before any
  // change.
  omp_set_num_threads(state.range(0) == 1 ? 1 : all);
}

void BM_Calculate(benchmark::State& state) {
  Setup& s = TheSetup();
  const int all = omp_get_max_threads();
  SetThreads(state, all);
  // Working copies, so the shared setup is never changed.
  TMultiLayer m = s.start;
  TDataReflectivity c = s.calc;
  for (auto _ : state) {
    CalculateReflectivity(s.p, m, c);
    benchmark::DoNotOptimize(c.R.data());
  }
  // Restores the full thread count for the benchmarks that follow.
  omp_set_num_threads(all);
}

// The preparation of the working curves at the start of every crawling call:
// part of a crawling iteration's time that the calculations do not have.
void BM_PrepareCurves(benchmark::State& state) {
  Setup& s = TheSetup();
  TDataReflectivity c;
  for (auto _ : state) {
    // The abscissae are copied first, since PrepareOnDataAbscissae builds the curves from them.
    c.Abscissa = s.calc.Abscissa;
    c.PrepareOnDataAbscissae(s.p);
    benchmark::DoNotOptimize(c.Qz.data());
  }
}

void BM_CrawlingIteration(benchmark::State& state) {
  Setup& s = TheSetup();
  const int all = omp_get_max_threads();
  SetThreads(state, all);
  // A fixed seed, so every run starts from the same random state.
  SeedRandom(1);
  QuietHost host;
  TFitSettings settings;
  settings.SpinEditNbrIter = 1;
  TMultiLayer m;
  TDataReflectivity meas = s.measured, calc = s.calc;
  TExperimentalParameters p = s.p;
  uint64_t evaluations = 0;
  for (auto _ : state) {
    // The start model is restored untimed, because each fit changes m; the counter read here lets
    // the difference after the fit give this call's evaluations.
    state.PauseTiming();
    m.CopyFrom(s.start);
    const uint64_t before = FitCalculationCount();
    state.ResumeTiming();
    FitCrawling(host, settings, 0, p, m, s.profiles, meas, calc);
    evaluations += FitCalculationCount() - before;
  }
  // The mean evaluations per iteration go both to main and to the reported counters.
  const double perIteration = static_cast<double>(evaluations) / state.iterations();
  gEvaluations[RunName("CrawlingIteration", state)] = perIteration;
  state.counters["evaluations"] = perIteration;
  omp_set_num_threads(all);
}

void BM_EvolutionGeneration(benchmark::State& state) {
  Setup& s = TheSetup();
  const int all = omp_get_max_threads();
  SetThreads(state, all);
  // A separate fixed seed for the evolution runs.
  SeedRandom(2);
  QuietHost host;
  TFitSettings settings;
  settings.SpinEditNbrIter = 1;
  TMultiLayer m;
  TDataReflectivity calc = s.calc;
  uint64_t evaluations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    m.CopyFrom(s.start);
    const uint64_t before = FitCalculationCount();
    state.ResumeTiming();
    DifferentialEvolutionFit(host, settings, s.p, m, s.measured, calc);
    evaluations += FitCalculationCount() - before;
  }
  const double perIteration = static_cast<double>(evaluations) / state.iterations();
  gEvaluations[RunName("EvolutionGeneration", state)] = perIteration;
  state.counters["evaluations"] = perIteration;
  omp_set_num_threads(all);
}

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the ratios use the medians.
    for (const Run& r : runs) {
      // Repetition suffixes are dropped, so iteration runs and the median aggregate share the
      // plain run name that main looks up.
      benchmark::BenchmarkName name = r.run_name;
      name.repetitions.clear();
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
        // The run's time is in milliseconds here; dividing by 1e3 gives seconds.
        seconds[name.str()] = r.GetAdjustedRealTime() / 1e3;  // reported in ms
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  // Arg 1 runs on one thread and Arg 0 on all cores, for each of the three benchmarks.
  for (int threads : {1, 0}) {
    benchmark::RegisterBenchmark("Calculate", BM_Calculate)
        ->Arg(threads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("CrawlingIteration", BM_CrawlingIteration)
        ->Arg(threads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("EvolutionGeneration", BM_EvolutionGeneration)
        ->Arg(threads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("PrepareCurves", BM_PrepareCurves)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nCost evaluations per second against CalculateReflectivity alone (%d cores):\n",
              omp_get_max_threads());
  for (int threads : {1, 0}) {
    const std::string arg = threads == 1 ? "/1/real_time" : "/0/real_time";
    const double calc = reporter.seconds["Calculate" + arg];
    // operator[] yields 0 for a run that was filtered out, so those lines are skipped.
    if (!(calc > 0)) continue;
    std::printf("  %s: CalculateReflectivity %.0f per second\n",
                threads == 1 ? "1 thread  " : "all cores", 1.0 / calc);
    for (const char* fit : {"CrawlingIteration", "EvolutionGeneration"}) {
      const std::string name = fit + arg;
      const double t = reporter.seconds[name];
      const double n = gEvaluations[name];
      if (!(t > 0)) continue;
      // The ratio multiplies evaluations per second by seconds per calculation: 100 evaluations in
      // 50 ms is 2000 per second, and with 0.4 ms per calculation the ratio is 0.8, where 1 would
      // mean a fit runs as fast as bare calculations.
      std::printf("    %-20s %4.0f evaluations in %.2f ms: %.0f per second, ratio %.3f\n", fit, n,
                  t * 1e3, n / t, (n / t) * calc);
    }
  }
  // The crawling speed-up is printed only when both thread settings were run.
  const double one = reporter.seconds["CrawlingIteration/1/real_time"];
  const double all = reporter.seconds["CrawlingIteration/0/real_time"];
  if (one > 0 && all > 0) {
    std::printf("  Crawling iteration on all cores against one thread: %.2fx\n", one / all);
  }
  return 0;
}
