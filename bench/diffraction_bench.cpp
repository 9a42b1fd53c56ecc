// Speed of the diffraction maps ("CalcGID": the default 50 x 50 angles of a
// 10-layer magnetic stack, every term, the diffracting layer the first film),
// with and without the resolution average, beside the baseline measured in the
// same run: the point-by-point transcription, which calls the pair sums for
// every point of every resolution window on one thread. Our maps compute each
// pair of angles once, share the pair sums between the windows and spread the
// exit angles over the cores; they run here on all cores and on one. The
// setup checks that both give the same maps bit for bit; the last lines print
// the ratios.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "model/ExperimentalParameters.h"
#include "model/MultiLayer.h"
#include "simulation/DiffractionCommands.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TExperimentalParameters Settings() {
  // The simulation window's defaults: 0.43 nm, dLambda 0.02 nm, dTheta 0.01
  // degrees, width multiplier 2.
  TExperimentalParameters p;
  p.Polarisation = "polarised";
  p.Particles = "neutrons";
  p.CentralLambda = 0.43e-9;
  p.DeltaLambda = 0.02e-9;
  p.DeltaTheta = 0.01 * kPi / 180;
  p.QzWidthMultiplier = 2;
  p.FieldMagnitude = 0.01;
  p.FieldTheta = kPi / 2;
  return p;
}

// Substrate, four Fe / Cu bilayers, ambient: 10 layers.
TMultiLayer Stack(const TExperimentalParameters& p) {
  TMultiLayer m;
  const int n = 10;
  m.LayerCount = n;
  m.Resize(n);
  for (auto& v : m.FitLock) v.assign(TMultiLayer::kMaxLayers, -1);
  m.Density[0] = 5e28;
  m.B[0] = 4.15e-15;
  m.Theta.assign(n, kPi / 2);
  for (int j = 1; j <= 8; ++j) {
    const bool iron = j % 2 == 1;
    m.Density[j] = iron ? 8.5e28 : 8.45e28;
    m.B[j] = iron ? 9.45e-15 : 7.72e-15;
    m.Bi[j] = 1e-19;
    m.Magnetisation[j] = iron ? 2.1 : 0.0;
    m.Thickness[j] = (iron ? 3.0 : 1.8) * 1e-9;
    m.Sigma[j] = 0.4e-9;
  }
  m.UpdatePotentials(p);
  return m;
}

simcmd::TGIDMapInput Input(bool resolution) {
  const TExperimentalParameters p = Settings();
  simcmd::TGIDControls c;  // the tab's defaults
  c.ResolutionGID = resolution;
  return simcmd::PrepareGIDMaps(c, Stack(p), p);
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

bool SameMaps(const simcmd::TGIDMaps& a, const simcmd::TGIDMaps& b) {
  return SameBits(a.UpUp, b.UpUp) && SameBits(a.DownDown, b.DownDown) &&
         SameBits(a.UpDown, b.UpDown) && SameBits(a.DownUp, b.DownUp);
}

std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> s;
  return s;
}

void Record(benchmark::State& state, const std::string& name, double seconds) {
  Seconds()[name] = seconds / static_cast<double>(state.iterations());
}

void BM_Transcription(benchmark::State& state) {
  const simcmd::TGIDMapInput in = Input(state.range(0) != 0);
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(simcmd::GIDMapsTranscription(in));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  Record(state, std::string("transcription") + (state.range(0) ? " res" : ""), total);
}

void BM_Maps(benchmark::State& state) {
  const bool resolution = state.range(0) != 0;
  const int threads = static_cast<int>(state.range(1));
  const simcmd::TGIDMapInput in = Input(resolution);
  const int before = omp_get_max_threads();
  if (threads > 0) omp_set_num_threads(threads);
  if (!SameMaps(simcmd::ComputeGIDMaps(in, nullptr), simcmd::GIDMapsTranscription(in))) {
    state.SkipWithError("the maps differ from the transcription");
    omp_set_num_threads(before);
    return;
  }
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(simcmd::ComputeGIDMaps(in, nullptr));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  omp_set_num_threads(before);
  Record(state,
         std::string("maps") + (resolution ? " res" : "") + (threads == 1 ? " 1 thread" : ""),
         total);
}

BENCHMARK(BM_Transcription)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Transcription)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Maps)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& s = Seconds();
  auto at = [&](const char* k) {
    const auto it = s.find(k);
    return it == s.end() ? NAN : it->second;
  };
  std::printf("threads available: %d\n", omp_get_max_threads());
  std::printf("maps with / without resolution:            %.2f\n", at("maps res") / at("maps"));
  std::printf("speed-up over the transcription, no res.:  %.2f\n",
              at("transcription") / at("maps"));
  std::printf("speed-up over the transcription, with res.: %.2f\n",
              at("transcription res") / at("maps res"));
  std::printf("speed-up of all threads over one, no res.: %.2f\n",
              at("maps 1 thread") / at("maps"));
  std::printf("speed-up of all threads over one, res.:    %.2f\n",
              at("maps res 1 thread") / at("maps res"));
  return 0;
}
