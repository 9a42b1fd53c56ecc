// The image window's redraw of a 2300 x 2300 spectrum on a logarithmic scale:
// auto scale (smallest and largest value), the byte map of colour indices and
// the write through the palette into a 32-bit image, beside a per-pixel
// transcription measured in the same run:
// - Baseline: one thread, std::log10 and QImage::setPixel for every point,
//   the indexed image read back with pixelIndex for the palette write;
// - Ours: the window's routines (rows of the byte map in bands over threads,
//   one byte per point written in place, the palette write row by row), on
//   1, 2 and 4 threads.
// Before the timings the program checks that both give the same indices and
// the same colours, and stops with an error otherwise.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <QImage>
#include <cmath>
#include <cstdio>
#include <random>

#include "graphs/core/ImageMap.h"
#include "spectra/Spectrum.h"

using namespace graph2d;

namespace {

constexpr int kN = 2300;

struct Fixture {
  spectre s;
  TPalette palette{};
  Fixture() {
    s.Name = "bench";
    s.Allocate(kN, kN, 1);
    ResetSpectrumPoints(s);
    std::mt19937 random(20261212);
    std::uniform_real_distribution<double> noise(0, 1);
    // A detector-like image: a peak over a background, some zero counts.
    for (int i = 0; i < kN; ++i)
      for (int j = 0; j < kN; ++j) {
        const double r2 = (i - 1100.0) * (i - 1100.0) + (j - 1200.0) * (j - 1200.0);
        const double v = 1e5 * std::exp(-r2 / 2e5) + 10 * noise(random);
        s.Points(i, j, 0).Value = noise(random) < 0.05 ? 0.0 : v;
      }
    palette = BuildPalettes(false, TCustomHsl{})[3];
  }
};

Fixture& Data() {
  static Fixture f;
  return f;
}

QImage Baseline(const spectre& s, const TPalette& palette) {
  double lo = 0, hi = 0;
  GetValueRange(s, lo, hi);
  if (lo <= 0) lo = (hi - lo) / 100;
  const double a = std::log10(lo);
  double d = std::log10(hi) - a;
  if (d == 0) d = 1;
  QImage map(s.Nx, s.Ny, QImage::Format_Indexed8);
  map.setColorCount(256);
  for (int j = 0; j < s.Ny; ++j)
    for (int i = 0; i < s.Nx; ++i) {
      const double v = s.Points(i, j, 0).Value;
      const int index = v > 0 ? ToColorIndex((std::log10(v) - a) / d) : 0;
      map.setPixel(i, j, static_cast<uint>(index));
    }
  QImage out(s.Nx, s.Ny, QImage::Format_ARGB32);
  for (int j = 0; j < s.Ny; ++j)
    for (int i = 0; i < s.Nx; ++i) out.setPixel(i, j, palette[map.pixelIndex(i, j)]);
  return out;
}

QImage Ours(const spectre& s, const TPalette& palette, QImage& map) {
  double lo = 0, hi = 0;
  AutoScaleBounds(s, true, lo, hi);
  FillByteMap(s, lo, hi, true, map);
  return WritePalette(map, palette);
}

void BM_Redraw_Baseline(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    QImage out = Baseline(f.s, f.palette);
    benchmark::DoNotOptimize(out.constBits());
  }
}

void BM_Redraw_Ours(benchmark::State& state) {
  Fixture& f = Data();
  const int before = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  QImage map;
  for (auto _ : state) {
    QImage out = Ours(f.s, f.palette, map);
    benchmark::DoNotOptimize(out.constBits());
  }
  omp_set_num_threads(before);
}

}  // namespace

BENCHMARK(BM_Redraw_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Redraw_Ours)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  Fixture& f = Data();
  QImage map;
  const QImage a = Baseline(f.s, f.palette);
  const QImage b = Ours(f.s, f.palette, map);
  if (a != b) {
    std::fprintf(stderr, "the redraw differs from the per-pixel transcription\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
