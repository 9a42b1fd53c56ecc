// Spectrum operations on 512 × 512 images, each beside a
// plain baseline measured in the same run:
// - FFTSpectrum2D (gather from the store, plan, transform, two result spectra)
//   against FFTW's transform alone on a ready buffer with a ready plan;
// - ConvolveSpectra2D against the plain four-loop direct sum (small kernels only:
//   the plain sum with a 512 × 512 kernel would take minutes), and the two
//   kernels of ConvolveSame2D (direct sum, FFTW) that the automatic choice picks
//   between; and a 200 × 200 map of positive intensities over ten decades with an
//   off-centre 200 × 200 Gaussian resolution kernel, where the FFTW route sums the
//   outputs near 0 directly, against the direct sum;
// - SansSum against the plain per-pixel formula over a bare array, without mask
//   or store.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "spectra/Spectrum.h"
#include "spectra/SpectrumArithmetic.h"
#include "spectra/SpectrumCuts.h"

namespace {

constexpr int kSide = 512;

// A stored nx × ny spectrum of Spectres2D with random values and monitors.
void StoreRandom(const std::string& name, int nx, int ny, unsigned seed) {
  spectre& s = *Spectres2D.Slot(AllocateSpectrum(Spectres2D, name, nx, ny, 1));
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(0, 1);
  for (TSpectrumPoint& p : s.Points.raw()) {
    p.Value = uniform(random);
    p.Monitor = uniform(random);
  }
}

std::vector<double> RandomMatrix(int n, unsigned seed) {
  std::vector<double> m(static_cast<std::size_t>(n));
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(0, 1);
  for (double& v : m) v = uniform(random);
  return m;
}

// ---- 2-D FFT ----

void BM_FFT2D_Ours(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Spectres2D.Clear();
  StoreRandom("img", n, n, 1);
  for (auto _ : state) {
    FFTSpectrum2D(Spectres2D, "img", 0, n, 0, n, "img_FFT");
    benchmark::ClobberMemory();
  }
  Spectres2D.Clear();
}
BENCHMARK(BM_FFT2D_Ours)->Arg(kSide)->Unit(benchmark::kMillisecond);

void BM_FFT2D_PlainFftwExecute(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::size_t count = static_cast<std::size_t>(n) * n;
  fftw_complex* data = fftw_alloc_complex(count);
  const std::vector<double> source = RandomMatrix(static_cast<int>(2 * count), 1);
  fftw_plan plan = fftw_plan_dft_2d(n, n, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t m = 0; m < count; ++m) {
      data[m][0] = source[2 * m];
      data[m][1] = source[2 * m + 1];
    }
    state.ResumeTiming();
    fftw_execute(plan);
    benchmark::DoNotOptimize(data[0][0]);
  }
  fftw_destroy_plan(plan);
  fftw_free(data);
}
BENCHMARK(BM_FFT2D_PlainFftwExecute)->Arg(kSide)->Unit(benchmark::kMillisecond);

// ---- 2-D convolution ----

void BM_Convolve2D_Ours(benchmark::State& state) {
  const int n = kSide, k = static_cast<int>(state.range(0));
  Spectres2D.Clear();
  StoreRandom("img", n, n, 2);
  StoreRandom("ker", k, k, 3);
  for (auto _ : state) {
    ConvolveSpectra2D(Spectres2D, "img", "ker");
    benchmark::ClobberMemory();
  }
  Spectres2D.Clear();
}
BENCHMARK(BM_Convolve2D_Ours)->Arg(5)->Arg(31)->Arg(127)->Arg(512)->Unit(benchmark::kMillisecond);

// The textbook same-size convolution: every output sums every kernel element,
// testing each source index.
void BM_Convolve2D_PlainDirect(benchmark::State& state) {
  const int n = kSide, k = static_cast<int>(state.range(0));
  const std::vector<double> a = RandomMatrix(n * n, 2), kernel = RandomMatrix(k * k, 3);
  std::vector<double> out(a.size());
  const int c = k / 2;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double sum = 0;
        for (int p = 0; p < k; ++p)
          for (int q = 0; q < k; ++q) {
            const int ai = i + c - p, aj = j + c - q;
            if (ai >= 0 && ai < n && aj >= 0 && aj < n) sum += kernel[p * k + q] * a[ai * n + aj];
          }
        out[i * n + j] = sum;
      }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Convolve2D_PlainDirect)->Arg(5)->Arg(31)->Unit(benchmark::kMillisecond);

// The two kernels the automatic choice picks between, over kernel sizes around
// the crossing point.
void ConvolveKernel(benchmark::State& state, ConvolutionMethod method) {
  const int n = kSide, k = static_cast<int>(state.range(0));
  const std::vector<double> a = RandomMatrix(n * n, 2), kernel = RandomMatrix(k * k, 3);
  std::vector<double> out(a.size());
  for (auto _ : state) {
    ConvolveSame2D(a.data(), n, n, kernel.data(), k, k, out.data(), method);
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_ConvolveSame2D_Direct(benchmark::State& state) {
  ConvolveKernel(state, ConvolutionMethod::Direct);
}
void BM_ConvolveSame2D_Fourier(benchmark::State& state) {
  ConvolveKernel(state, ConvolutionMethod::Fourier);
}
BENCHMARK(BM_ConvolveSame2D_Direct)
    ->DenseRange(3, 15, 2)
    ->Arg(21)
    ->Arg(31)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvolveSame2D_Fourier)
    ->DenseRange(3, 15, 2)
    ->Arg(21)
    ->Arg(31)
    ->Unit(benchmark::kMillisecond);

// A 200 × 200 intensity map 10^v (v from −3 down to −10 away from the diagonal)
// and the resolution Gaussian centred at half the largest angle, over angles 2 .. 10
// with a full width of 0.1: the kernel's tail underflows to 0 and many outputs lie
// within the FFTW route's rounding bound of 0.
void ResolutionCase(std::vector<double>& map, std::vector<double>& kernel, int n) {
  const double amin = 2, amax = 10, width = 0.1;
  map.resize(static_cast<std::size_t>(n) * n);
  kernel.resize(map.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double x = amin + i * (amax - amin) / (n - 1), y = amin + j * (amax - amin) / (n - 1);
      const std::size_t m = static_cast<std::size_t>(i) * n + j;
      map[m] = std::pow(10.0, std::max(-10.0, -3 - 9 * std::abs(x - y) / (amax - amin)));
      kernel[m] = std::exp(-2.7726 * std::pow((x - amax / 2) / width, 2) -
                           2.7726 * std::pow((y - amax / 2) / width, 2));
    }
}
void ResolutionKernel(benchmark::State& state, ConvolutionMethod method) {
  const int n = 200;
  std::vector<double> map, kernel;
  ResolutionCase(map, kernel, n);
  std::vector<double> out(map.size());
  for (auto _ : state) {
    ConvolveSame2D(map.data(), n, n, kernel.data(), n, n, out.data(), method);
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_ConvolveResolution_Ours(benchmark::State& state) {
  ResolutionKernel(state, ConvolutionMethod::Automatic);
}
void BM_ConvolveResolution_Direct(benchmark::State& state) {
  ResolutionKernel(state, ConvolutionMethod::Direct);
}
BENCHMARK(BM_ConvolveResolution_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvolveResolution_Direct)->Unit(benchmark::kMillisecond);

// ---- Small-angle sum ----

constexpr double kX0 = 250.5, kY0 = 260, kBins = 200, kLambda = 6, kDelta = 0.5, kDist = 2000;

void BM_SansSum_Ours(benchmark::State& state) {
  const int n = kSide;
  Spectres2D.Clear();
  StoreRandom("img", n, n, 4);
  const spectre& image = *GetSpectrum(Spectres2D, "img");
  const bool masked = state.range(0) != 0;
  if (masked) {
    spectre& mask = *Spectres2D.Slot(AllocateSpectrum(Spectres2D, "mask", n, n, 1));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) mask.Points(i, j).Value = (i + j) % 7 == 0 ? 0 : 1;
  }
  for (auto _ : state) {
    auto r = SansSum(image, "I", masked ? "mask" : "none", kX0, kY0, kBins, kLambda, kDelta, kDist);
    benchmark::DoNotOptimize(r->Points.data());
  }
  Spectres2D.Clear();
}
BENCHMARK(BM_SansSum_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The formula pixel by pixel into plain arrays (no mask, no result spectrum).
void BM_SansSum_PlainFormula(benchmark::State& state) {
  const int n = kSide;
  const std::vector<double> values = RandomMatrix(n * n, 4);
  const double c = n / 2.0, p = kDelta, L = kDist;
  auto q = [&](double i, double j) {
    double cos2 = (p * p * (i - c) * (kX0 - c) + L * L) /
                  (std::sqrt(std::pow(p * (kX0 - c), 2) + L * L) *
                   std::sqrt(std::pow(p * (i - c), 2) + std::pow(p * (j - kY0), 2) + L * L));
    if (cos2 > 1) cos2 = 1;
    return 4 * std::numbers::pi * std::sin(std::acos(cos2) / 2) / kLambda;
  };
  for (auto _ : state) {
    const double qmax =
        std::max(std::max(q(0, 0), q(0, n - 1)), std::max(q(n - 1, 0), q(n - 1, n - 1)));
    const double scale = kBins / qmax;
    std::vector<double> sum(static_cast<std::size_t>(kBins) + 2, 0.0);
    std::vector<int> count(sum.size(), 0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const auto b = static_cast<std::size_t>(std::nearbyint(q(i, j) * scale));
        sum[b] += values[static_cast<std::size_t>(i) * n + j];
        ++count[b];
      }
    for (std::size_t b = 0; b < sum.size(); ++b)
      if (count[b]) sum[b] /= count[b];
    benchmark::DoNotOptimize(sum.data());
  }
}
BENCHMARK(BM_SansSum_PlainFormula)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
