// The spectrum operations with sizes from the input: the two routes of the
// 2D and 1D convolution (kernels of any size, larger than the spectrum too)
// compared with the direct sum, then the Fourier transforms and the
// convolutions of stored spectra.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "spectra/SpectrumArithmetic.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

// The input's next byte (0 after its end).
struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  int Next() { return at < size ? data[at++] : 0; }
};

// The definition: out(i, j) = sum k(p, q) a(i + kx/2 - p, j + ky/2 - q).
double Definition(const std::vector<double>& a, int nx, int ny, const std::vector<double>& k,
                  int kx, int ky, int i, int j, double& magnitude) {
  double sum = 0;
  magnitude = 0;
  for (int p = 0; p < kx; ++p)
    for (int q = 0; q < ky; ++q) {
      const int ai = i + kx / 2 - p, aj = j + ky / 2 - q;
      if (ai < 0 || ai >= nx || aj < 0 || aj >= ny) continue;
      const double term = k[static_cast<size_t>(p) * ky + q] * a[static_cast<size_t>(ai) * ny + aj];
      sum += term;
      magnitude += std::fabs(term);
    }
  return sum;
}

void Compare(const char* route, double got, double expected, double magnitude, double norms) {
  if (std::fabs(got - expected) <= 1e-12 * norms + 1e-12 * magnitude) return;
  std::fprintf(stderr, "fuzz: %s convolution gives %.17g, the sum is %.17g\n", route, got,
               expected);
  std::abort();
}

}  // namespace

VELTRANE_FUZZ_TARGET(spectrum_ops) {
  fuzz::QuietServices();
  Bytes in{data, size};
  // Sizes: mostly small, one axis sometimes long (up to a few hundred).
  const auto length = [&] {
    const int b = in.Next();
    return b < 200 ? 1 + b % 40 : 1 + (b - 200) * 8;
  };
  int nx = length(), ny = length(), kx = length(), ky = length();
  // The direct sums cost nx ny kx ky: keep an input below a few hundred
  // thousand terms by halving the longest length (long kernels stay possible
  // on one axis), so that a short run still tries many inputs.
  while (static_cast<double>(nx) * ny * kx * ky > 3e5) {
    int* longest = &nx;
    for (int* n : {&ny, &kx, &ky})
      if (*n > *longest) longest = n;
    *longest = (*longest + 1) / 2;
  }
  std::mt19937 random(static_cast<unsigned>(in.Next() * 256 + in.Next()));
  std::uniform_real_distribution<double> uniform(-1, 1);
  std::vector<double> a(static_cast<size_t>(nx) * ny), k(static_cast<size_t>(kx) * ky);
  for (double& v : a) v = uniform(random);
  for (double& v : k) v = in.Next() % 5 == 0 ? 0.0 : uniform(random);
  double normA = 0, normK = 0;
  for (double v : a) normA += std::fabs(v);
  for (double v : k) normK += std::fabs(v);
  const double norms = normA * normK;

  std::vector<double> direct(a.size()), fourier(a.size());
  ConvolveSame2D(a.data(), nx, ny, k.data(), kx, ky, direct.data(), ConvolutionMethod::Direct);
  ConvolveSame2D(a.data(), nx, ny, k.data(), kx, ky, fourier.data(), ConvolutionMethod::Fourier);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      double magnitude = 0;
      const double expected = Definition(a, nx, ny, k, kx, ky, i, j, magnitude);
      Compare("direct 2D", direct[static_cast<size_t>(i) * ny + j], expected, magnitude, norms);
      Compare("Fourier 2D", fourier[static_cast<size_t>(i) * ny + j], expected, magnitude, norms);
    }
  // One row of each as a 1D convolution.
  const std::vector<double> d1 =
      ConvolveSame1D(a.data(), ny, k.data(), ky, ConvolutionMethod::Direct);
  const std::vector<double> f1 =
      ConvolveSame1D(a.data(), ny, k.data(), ky, ConvolutionMethod::Fourier);
  for (int j = 0; j < ny; ++j) {
    double magnitude = 0;
    const double expected = Definition(a, 1, ny, k, 1, ky, 0, j, magnitude);
    Compare("direct 1D", d1[static_cast<size_t>(j)], expected, magnitude, norms);
    Compare("Fourier 1D", f1[static_cast<size_t>(j)], expected, magnitude, norms);
  }

  // The stored spectra's operations, with ranges from the input.
  fuzz::ClearStores();
  spectre& s2 = *Spectres2D.Slot(AllocateSpectrum(Spectres2D, "A", nx, ny, 1));
  spectre& k2 = *Spectres2D.Slot(AllocateSpectrum(Spectres2D, "K", kx, ky, 1));
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) s2.Points(i, j, 0).Value = a[static_cast<size_t>(i) * ny + j];
  for (int p = 0; p < kx; ++p)
    for (int q = 0; q < ky; ++q) k2.Points(p, q, 0).Value = k[static_cast<size_t>(p) * ky + q];
  spectre& s1 = *Spectres1D.Slot(AllocateSpectrum(Spectres1D, "A", ny, 1, 1));
  spectre& k1 = *Spectres1D.Slot(AllocateSpectrum(Spectres1D, "K", ky, 1, 1));
  for (int j = 0; j < ny; ++j) s1.Points(j, 0, 0).Value = a[static_cast<size_t>(j)];
  for (int q = 0; q < ky; ++q) k1.Points(q, 0, 0).Value = k[static_cast<size_t>(q)];
  fuzz::Expect([] { ConvolveSpectra2D(Spectres2D, "A", "K"); });
  fuzz::Expect([] { ConvolveSpectra1D(Spectres1D, "A", "K"); });
  const int start = in.Next() - 8, n = 1 << (in.Next() % 10);
  const int i0 = in.Next() - 8, ni = 1 << (in.Next() % 8), j0 = in.Next() - 8,
            nj = 1 << (in.Next() % 8);
  fuzz::Expect([&] { FFTSpectrum1D(Spectres1D, "A", start, n, "F"); });
  fuzz::Expect([&] { FFTSpectrum2D(Spectres2D, "A", i0, ni, j0, nj, "F"); });
  fuzz::Expect([] {
    if (spectre* f = GetSpectrum(Spectres2D, "F")) CentreFFTQuadrants(*f);
  });
  fuzz::ClearStores();
  return 0;
}
