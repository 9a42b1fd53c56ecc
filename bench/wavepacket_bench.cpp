// The wave-packet simulator's default "Plot at T0" map (201 x 351 points, 19
// directions x 11 wave numbers) beside the plain transcription measured in
// the same run (a cosine and a sine per term, one thread). Before the timings
// the program checks that |A|^2 agrees with the transcription to 1e-9.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "graphs/core/WavePacket.h"
#include "spectra/Spectrum.h"

using namespace wavepacket;

namespace {

// Built once from the default boxes and kept in a static, so the check, the transcription and
// every timed run share one parameter set.
const WavePacketParameters& Parameters() {
  static const WavePacketParameters p = initParameters(TWavePacketBoxes());
  return p;
}

// Generated once, so the transcription and PlotInVacuumAtT0 sum over identical directions and wave
// numbers, and any difference comes only from how the terms are summed.
const TDistributions& Samples() {
  static const TDistributions d = GenerateDistributions(Parameters());
  return d;
}

// |A|^2 of every point, term by term.
std::vector<double> Transcription() {
  const WavePacketParameters& p = Parameters();
  const TDistributions& d = Samples();
  // The common phase is k0 squared times hbar times T0 over the neutron mass, with k0 scaled by
  // 1e9 and T0 by 1e-9 first.
  const double phi0 = std::pow(p.k0 * 1e9, 2) * kHbar * (p.T0 * 1e-9) / kNeutronMass;
  std::vector<double> out(static_cast<std::size_t>(p.NX * p.NY));
  for (long long i = 0; i < p.NX; ++i)
    for (long long j = 0; j < p.NY; ++j) {
      const double x = p.Xmin + i * p.Xstep, y = p.Ymin + j * p.Ystep;
      double re = 0, im = 0;
      for (std::size_t a = 0; a < d.Theta.size(); ++a)
        for (std::size_t k = 0; k < d.K.size(); ++k) {
          const double psi =
              d.K[k] * (std::cos(d.Theta[a]) * (x - p.X0) + std::sin(d.Theta[a]) * (y - p.Y0)) -
              phi0;
          re += d.ThetaWeights[a] * d.KWeights[k] * std::cos(psi);
          im -= d.ThetaWeights[a] * d.KWeights[k] * std::sin(psi);
        }
      // Row-major with NY per row, the same index the check reads back through Points(i, j).
      out[i * p.NY + j] = re * re + im * im;
    }
  return out;
}

// Both benchmarks call this, but the static flag makes it run once per process. It must run before
// any timing, and it ends the program with status 1 when the largest difference exceeds 1e-9.
void CheckAgreement() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::vector<double> plain = Transcription();
  PlotInVacuumAtT0(Parameters(), Samples(), nullptr);
  // The map is read back from Spectres2D under the name it was stored with.
  const spectre* s = GetSpectrum(Spectres2D, "Phi_mod");
  double worst = 0;
  for (long long i = 0; i < Parameters().NX; ++i)
    for (long long j = 0; j < Parameters().NY; ++j)
      worst = std::max(worst, std::fabs(s->Points(i, j).Value - plain[i * Parameters().NY + j]));
  std::printf("largest |A|^2 difference from the transcription: %.3g\n", worst);
  if (worst > 1e-9) {
    std::fprintf(stderr, "the map does not agree with the transcription\n");
    std::exit(1);
  }
}

void BM_Transcription(benchmark::State& state) {
  CheckAgreement();
  for (auto _ : state) benchmark::DoNotOptimize(Transcription());
}

void BM_PlotAtT0(benchmark::State& state) {
  CheckAgreement();
  const int threads = static_cast<int>(state.range(0));
  const int before = omp_get_max_threads();
  // Each run sets its own thread count and restores the previous count afterwards, so the next
  // benchmark is not affected.
  omp_set_num_threads(threads);
  for (auto _ : state) PlotInVacuumAtT0(Parameters(), Samples(), nullptr);
  omp_set_num_threads(before);
}

}  // namespace

BENCHMARK(BM_Transcription)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotAtT0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
