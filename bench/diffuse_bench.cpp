// Diffuse maps of the kernel: a 100 x 100 map of a 20-layer magnetic stack on
// one thread (the baseline) and on all cores, and the time per map point for
// growing layer counts. Prints the speed-up of the parallel map at the end.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diffuse/DiffuseDrivers.h"
#include "diffuse/Kernel.h"

namespace {

// Odd layers are magnetic (60 thick), even ones not (25 thick), on a grid of points x points
// angles.
std::unique_ptr<zelm::KernelModel> Stack(int nlay, int points) {
  auto km = std::make_unique<zelm::KernelModel>();
  const double pi = km->pi;
  km->lambda = 4.3;
  km->alphai_max = km->alphaf_max = 0.04;
  km->nn_i = km->nn_f = points;
  km->nlay = nlay;
  // Layers count from 1; index nlay + 1, past the last layer, gets its own values below.
  for (int j = 1; j <= nlay; ++j) {
    const bool magnetic = j % 2 == 1;
    km->thickness[j] = magnetic ? 60.0 : 25.0;
    km->nb_re[j] = magnetic ? 8.0e-6 : 3.5e-6;
    km->nb_im[j] = 1e-9;
    km->np_mag[j] = magnetic ? 4.6e-6 : 0.0;
    // 90.01 degrees in radians; the spread is 20 degrees in radians divided by 2.35.
    km->delta_phi[j] = 90.01 * pi / 180;
    km->sigma_phi[j] = 20.0 * pi / 180 / 2.35;
  }
  km->nb_re[nlay + 1] = 2.07e-6;
  km->delta_phi[nlay + 1] = 90.01 * pi / 180;
  km->pol_in = {0, 0.95, 0, 0};
  km->pol_out = {0, 0.9, 0, 0};
  km->domain_size = 1e4;
  km->mag_replication = 2;
  km->rms_roughness = 5.0;
  km->corr_length = 500.0;
  km->rough_replication = 1;
  km->cal_xx = km->cal_yy = km->cal_rough = 1.0;
  // These two calls come after every field is set and before the model is returned for DiffuseMap.
  zelm::DEFINITIONS(*km);
  zelm::CAL_RHO(*km);
  return km;
}

void Map(benchmark::State& state, int threads, int nlay, int points) {
  const auto km = Stack(nlay, points);
  std::vector<zelm::DiffusePoint> out;
  // Set before the loop and put back to 0 after it, so one run's thread count does not carry into
  // the next registered benchmark.
  zelm::SetKernelThreads(threads);
  for (auto _ : state) {
    zelm::DiffuseMap(*km, zelm::DiffuseTerms::All, out);
    benchmark::DoNotOptimize(out.data());
  }
  zelm::SetKernelThreads(0);
  state.counters["threads"] = threads;
  // points² map points per iteration, as an inverted iteration-invariant rate, gives time per
  // point: 10 000 for the 100 x 100 map, 900 for the 30 x 30 sweep.
  state.counters["us_per_point"] = benchmark::Counter(
      static_cast<double>(points) * points,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Collects the real times so that main can print the speed-up.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Keyed by the full name with the "/real_time" suffix that UseRealTime adds, which main looks
    // up.
    for (const Run& r : runs) realTime[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> realTime;
};

}  // namespace

int main(int argc, char** argv) {
  // Read before any benchmark changes the thread count.
  const int cores = omp_get_max_threads();
  benchmark::RegisterBenchmark("map100x100_20layers/1thread", Map, 1, 20, 100)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("map100x100_20layers/allcores", Map, cores, 20, 100)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  // The layer sweep uses a 30 x 30 map on one thread, so only the layer count changes between
  // runs.
  for (int nlay : {5, 10, 20, 40, 80})
    benchmark::RegisterBenchmark(("map30x30_1thread/layers:" + std::to_string(nlay)).c_str(), Map,
                                 1, nlay, 30)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto one = reporter.realTime.find("map100x100_20layers/1thread/real_time");
  const auto all = reporter.realTime.find("map100x100_20layers/allcores/real_time");
  // Printed only when both runs were reported and the parallel time is positive; the target for 8
  // cores is 4.8.
  if (one != reporter.realTime.end() && all != reporter.realTime.end() && all->second > 0) {
    const double speedUp = one->second / all->second;
    std::printf("\nspeed-up of the 100 x 100 map on %d cores: %.2f (target %.2f = 0.6 x cores)\n",
                cores, speedUp, 0.6 * cores);
  }
  benchmark::Shutdown();
  return 0;
}
