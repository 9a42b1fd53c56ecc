// Spectrum arithmetic, transform half: FFTs of complex spectra through FFTW 3 (forward,
// unscaled, FFTW_ESTIMATE plans made on the calling thread under one lock), the
// centring of FFT quadrants, the modulus of complex spectra, and 1-D and 2-D
// same-size convolution (a direct sum for small work, FFTW for large work, with the
// outputs that rounding could move across 0 summed directly).
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "spectra/FftwSupport.h"
#include "spectra/SpectrumArithmetic.h"
#include "spectra/SpectrumOpsSupport.h"

using fftw_support::FftwArray;
using fftw_support::FftwPlan;
using spectrum_ops::CheckGrid;
using spectrum_ops::HasRoomFor;
using spectrum_ops::RowLength;

#ifdef _OPENMP
#define SPECTRUM_PARALLEL_FOR _Pragma("omp parallel for schedule(static)")
#else
#define SPECTRUM_PARALLEL_FOR
#endif

namespace {

// The smallest even length ≥ n whose only prime factors are 2, 3 and 5 (FFTW's
// fastest real transforms), or 1 for n ≤ 1.
int GoodFftLength(int n) {
  if (n <= 1) return 1;
  for (int m = n + (n & 1);; m += 2) {
    int r = m;
    for (int f : {2, 3, 5})
      while (r % f == 0) r /= f;
    if (r == 1) return m;
  }
}

double Modulus(double re, double im) { return std::sqrt(re * re + im * im); }

// The padded length of the Fourier route along an axis of n values with a kernel
// of k: long enough that the circular convolution equals the linear one at the
// indices read (n + k div 2), and long enough to hold the whole kernel, which
// nothing limits to the spectrum's size.
int PaddedLength(int n, int k) { return GoodFftLength(std::max(n + k / 2, k)); }

}  // namespace

bool IsPowerOfTwo(long long n) { return n > 0 && (n & (n - 1)) == 0; }

// ---------------------------------------------------------------------------
// Fourier transforms

bool FFTSpectrum1D(spectlist& /*store*/, const std::string& name, int start, int n,
                   const std::string& resultName) {
  spectlist& store = Spectres1D;
  const spectre* s = GetSpectrum(store, name);
  if (!s) return false;
  if (!IsPowerOfTwo(n)) throw ESpectrumError(kNotPowerOfTwoText);
  CheckGrid(*s);
  if (start < 0 || static_cast<long long>(start) + n > RowLength(*s))
    throw ESpectrumError("The FFT range lies outside the spectrum " + s->Name);

  FftwArray<fftw_complex> data(n);
  for (int m = 0; m < n; ++m) {
    const TSpectrumPoint& p = s->Points(start + m, 0, 0);
    data[m][0] = p.Value;
    data[m][1] = p.Monitor;
  }
  const std::string typeX = s->TypeX;
  s = nullptr;  // the result may replace the source
  {
    FftwPlan plan(
        [&] { return fftw_plan_dft_1d(n, data.get(), data.get(), FFTW_FORWARD, FFTW_ESTIMATE); });
    fftw_execute(plan.get());
  }
  if (!HasRoomFor(store, {resultName})) return false;
  spectre& r = *store.Slot(AllocateSpectrum(store, resultName, n, 1, 1));
  r.TypeX = typeX;
  SetSpectrumExpCond(r, "Complex", 1.0);
  for (int u = 0; u < n; ++u) {
    TSpectrumPoint& p = r.Points(u, 0, 0);
    p.X = u;
    p.Value = data[u][0];
    p.Monitor = data[u][1];
  }
  return true;
}

bool FFTSpectrum2D(spectlist& /*store*/, const std::string& name, int i0, int ni, int j0, int nj,
                   const std::string& resultName) {
  spectlist& store = Spectres2D;
  const spectre* s = GetSpectrum(store, name);
  if (!s) return false;
  if (!IsPowerOfTwo(ni) || !IsPowerOfTwo(nj)) throw ESpectrumError(kNotPowerOfTwoText);
  CheckGrid(*s);
  const bool inside = s->Nz > 0 && i0 >= 0 && j0 >= 0 && static_cast<long long>(i0) + ni <= s->Nx &&
                      static_cast<long long>(j0) + nj <= s->Ny;
  if (!inside) throw ESpectrumError("The FFT block lies outside the spectrum " + s->Name);

  const std::size_t count = static_cast<std::size_t>(ni) * nj;
  FftwArray<fftw_complex> data(count);
  for (int u = 0; u < ni; ++u)
    for (int v = 0; v < nj; ++v) {
      const TSpectrumPoint& p = s->Points(i0 + u, j0 + v, 0);
      fftw_complex& e = data[static_cast<std::size_t>(u) * nj + v];
      e[0] = p.Value;
      e[1] = p.Monitor;
    }
  const std::string typeX = s->TypeX, typeY = s->TypeY;
  s = nullptr;  // a result may replace the source
  {
    FftwPlan plan([&] {
      return fftw_plan_dft_2d(ni, nj, data.get(), data.get(), FFTW_FORWARD, FFTW_ESTIMATE);
    });
    fftw_execute(plan.get());
  }
  const std::string modName = resultName + "mod";
  if (!HasRoomFor(store, {resultName, modName})) return false;
  spectre* r = store.Slot(AllocateSpectrum(store, resultName, ni, nj, 1));
  r->TypeX = typeX;
  r->TypeY = typeY;
  SetSpectrumExpCond(*r, "Complex", 1.0);
  spectre* mod = store.Slot(AllocateSpectrum(store, modName, ni, nj, 1));
  const int c = ni / 2, d = nj / 2;
  for (int u = 0; u < ni; ++u) {
    const int ur = u < c ? u + c : u - c;
    for (int v = 0; v < nj; ++v) {
      const int vr = v < d ? v + d : v - d;
      const fftw_complex& e = data[static_cast<std::size_t>(u) * nj + v];
      TSpectrumPoint& p = r->Points(ur, vr, 0);
      p.Value = e[0];
      p.Monitor = e[1];
      mod->Points(ur, vr, 0).Value = Modulus(e[0], e[1]);
    }
  }
  mod->Points(c, d, 0).Value = 0.0;
  return true;
}

void CentreFFTQuadrants(spectre& s) {
  CheckGrid(s);
  // The original copies s into the scratch spectrum "temp" of Spectres2D and frees
  // it afterwards. The copy is kept here instead, so that s may itself be the
  // stored "temp" (which then stays, transformed); any other "temp" is freed.
  const int tempSlot = FindSpectrumByName(Spectres2D, kCentreScratchName);
  if (tempSlot >= 1 && Spectres2D.Slot(tempSlot) != &s) FreeSpectrumSlot(Spectres2D, tempSlot);
  if (!spectrum_ops::HasFirstPlane(s)) return;

  const int nx = s.Nx, ny = s.Ny;
  std::vector<double> temp(static_cast<std::size_t>(nx) * ny);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      temp[static_cast<std::size_t>(i) * ny + j] = s.Points(i, j, 0).Value;
  const int c = nx / 2, d = ny / 2;
  // Block by block, in the documented order; for odd sizes a later block
  // overwrites the middle row or column and the last one keeps its old values.
  struct Block {
    int iFrom, iTo, jFrom, jTo;
  };
  const Block blocks[4] = {{0, c, 0, d}, {c, nx, d, ny}, {0, c, d, ny}, {c, nx, 0, d}};
  for (const Block& b : blocks)
    for (int i = b.iFrom; i < b.iTo; ++i) {
      const int it = i < c ? i + c : i - c;
      for (int j = b.jFrom; j < b.jTo; ++j) {
        const int jt = j < d ? j + d : j - d;
        s.Points(it, jt, 0).Value = temp[static_cast<std::size_t>(i) * ny + j];
      }
    }
  s.Points(c, d, 0).Value = 0.0;
}

// ---------------------------------------------------------------------------
// Modulus of complex spectra

bool ModulusSpectrum1D(spectlist& /*store*/, const std::string& A, const std::string& B) {
  spectlist& store = Spectres1D;
  const spectre* a = GetSpectrum(store, A);
  if (!a) return false;
  CheckGrid(*a);
  const int n = a->Nx;
  const int rows = RowLength(*a);
  std::vector<TSpectrumPoint> source(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) source[i] = a->Points(i, 0, 0);
  const std::string typeX = a->TypeX;
  a = nullptr;  // B may be A
  if (!HasRoomFor(store, {B})) return false;
  spectre& b = *store.Slot(AllocateSpectrum(store, B, n, 1, 1));
  b.TypeX = typeX;
  for (int i = 0; i < rows; ++i) {
    TSpectrumPoint& p = b.Points(i, 0, 0);
    p.X = source[i].X;
    p.Value = Modulus(source[i].Value, source[i].Monitor);
  }
  return true;
}

bool ModulusSpectrum2D(spectlist& /*store*/, const std::string& A, const std::string& B) {
  spectlist& store = Spectres2D;
  const spectre* a = GetSpectrum(store, A);
  if (!a) return false;
  CheckGrid(*a);
  const int nx = a->Nx, ny = a->Ny;
  const bool plane = spectrum_ops::HasFirstPlane(*a);
  std::vector<TSpectrumPoint> source(plane ? static_cast<std::size_t>(nx) * ny : 0);
  for (int i = 0; i < nx && plane; ++i)
    for (int j = 0; j < ny; ++j) source[static_cast<std::size_t>(i) * ny + j] = a->Points(i, j, 0);
  const std::string typeX = a->TypeX;
  a = nullptr;  // B may be A
  if (!HasRoomFor(store, {B})) return false;
  spectre& b = *store.Slot(AllocateSpectrum(store, B, nx, ny, 1));
  b.TypeX = typeX;
  for (int i = 0; i < nx && plane; ++i)
    for (int j = 0; j < ny; ++j) {
      const TSpectrumPoint& s = source[static_cast<std::size_t>(i) * ny + j];
      TSpectrumPoint& p = b.Points(i, j, 0);
      p.X = s.X;
      p.Y = s.Y;
      p.Value = Modulus(s.Value, s.Monitor);
    }
  return true;
}

// ---------------------------------------------------------------------------
// Convolution kernels

namespace {

// Work of the direct sum, in multiply-adds, and of the FFTW route, in units of
// P·log2(P) for the padded length P; the direct sum is taken while it is cheaper.
// The factor was measured with bench/spectra_ops_bench (direct multiply-adds vectorise
// well, and the Fourier route makes three transforms and two plans).
constexpr double kDirectPerFourierUnit = 6.0;

// Number of (output, kernel) pairs along one axis whose source index lies in the grid.
long long OverlapCount(int n, int k) {
  const int c = k / 2;
  long long total = 0;
  for (int p = 0; p < k; ++p) {
    // source index i + c − p in [0, n) for i in [0, n)
    const int lo = std::max(0, p - c), hi = std::min(n, n + p - c);
    if (hi > lo) total += hi - lo;
  }
  return total;
}

// True when every value is finite. A NaN or an infinity would spread over the
// whole result of the Fourier route; the direct sum keeps it to the outputs that
// really involve it.
bool AllFinite(const double* v, std::size_t n) {
  for (std::size_t m = 0; m < n; ++m)
    if (!std::isfinite(v[m])) return false;
  return true;
}

bool PreferDirect(long long directWork, double paddedPoints) {
  const double fourierWork = paddedPoints * std::max(1.0, std::log2(paddedPoints));
  return static_cast<double>(directWork) <= kDirectPerFourierUnit * fourierWork;
}

void ConvolveDirect2D(const double* a, int nx, int ny, const double* k, int kx, int ky,
                      double* out) {
  const int c = kx / 2, d = ky / 2;
  SPECTRUM_PARALLEL_FOR
  for (int i = 0; i < nx; ++i) {
    double* row = out + static_cast<std::size_t>(i) * ny;
    std::fill(row, row + ny, 0.0);
    for (int p = 0; p < kx; ++p) {
      const int ai = i + c - p;
      if (ai < 0 || ai >= nx) continue;
      const double* src = a + static_cast<std::size_t>(ai) * ny;
      const double* kernelRow = k + static_cast<std::size_t>(p) * ky;
      for (int q = 0; q < ky; ++q) {
        const double w = kernelRow[q];
        const int shift = d - q;  // source column j + shift
        const int jFrom = std::max(0, -shift), jTo = std::min(ny, ny - shift);
        for (int j = jFrom; j < jTo; ++j) row[j] += w * src[j + shift];
      }
    }
  }
}

// The rows pLo .. pHi − 1 and columns qLo .. qHi − 1 of a kernel outside which
// every entry is 0 (all four 0 for a kernel of zeros).
struct KernelBox {
  int pLo = 0, pHi = 0, qLo = 0, qHi = 0;
  long long Area() const { return static_cast<long long>(pHi - pLo) * (qHi - qLo); }
};
KernelBox NonZeroBox(const double* k, int kx, int ky) {
  KernelBox box{kx, 0, ky, 0};
  for (int p = 0; p < kx; ++p)
    for (int q = 0; q < ky; ++q)
      if (k[static_cast<std::size_t>(p) * ky + q] != 0.0) {
        box.pLo = std::min(box.pLo, p);
        box.pHi = std::max(box.pHi, p + 1);
        box.qLo = std::min(box.qLo, q);
        box.qHi = std::max(box.qHi, q + 1);
      }
  if (box.pHi == 0) box = KernelBox{};
  return box;
}

// One output of ConvolveDirect2D, summed in the same order (kernel rows outer,
// kernel columns inner) over the kernel entries inside box; with finite values,
// the entries left out are zeros, whose products change no sum, so the result
// equals the direct route's value.
double ConvolveDirectAt(const double* a, int nx, int ny, const double* k, int kx, int ky,
                        const KernelBox& box, int i, int j) {
  const int c = kx / 2, d = ky / 2;
  double sum = 0.0;
  for (int p = box.pLo; p < box.pHi; ++p) {
    const int ai = i + c - p;
    if (ai < 0 || ai >= nx) continue;
    const double* src = a + static_cast<std::size_t>(ai) * ny;
    const double* kernelRow = k + static_cast<std::size_t>(p) * ky;
    for (int q = box.qLo; q < box.qHi; ++q) {
      const int aj = j + d - q;
      if (aj < 0 || aj >= ny) continue;
      sum += kernelRow[q] * src[aj];
    }
  }
  return sum;
}

// Euclidean norm (scaled, so that neither squares overflow nor small values vanish)
// and sum of magnitudes of n finite values.
double Norm2(const double* v, std::size_t n) {
  double largest = 0.0;
  for (std::size_t m = 0; m < n; ++m) largest = std::max(largest, std::fabs(v[m]));
  if (!(largest > 0.0) || !std::isfinite(largest)) return largest;
  double sum = 0.0;
  for (std::size_t m = 0; m < n; ++m) {
    const double x = v[m] / largest;
    sum += x * x;
  }
  return largest * std::sqrt(sum);
}
double Norm1(const double* v, std::size_t n) {
  double sum = 0.0;
  for (std::size_t m = 0; m < n; ++m) sum += std::fabs(v[m]);
  return sum;
}

// The same-size convolution through FFTW alone: out differs from the direct sum
// by rounding, about 1e-16 of ‖a‖₂·‖k‖₁ at every output. Returns the padded size P.
double FourierOnly2D(const double* a, int nx, int ny, const double* k, int kx, int ky,
                     double* out) {
  const int c = kx / 2, d = ky / 2;
  // Circular convolution of length P equals the linear one at the indices read
  // (c .. c + n − 1) when P ≥ n + c (c ≥ k − 1 − c); P ≥ k holds the kernel.
  const int px = PaddedLength(nx, kx), py = PaddedLength(ny, ky);
  const int pyc = py / 2 + 1;
  const std::size_t realCount = static_cast<std::size_t>(px) * py;
  const std::size_t complexCount = static_cast<std::size_t>(px) * pyc;
  FftwArray<double> ra(realCount), rk(realCount);
  FftwArray<fftw_complex> ca(complexCount), ck(complexCount);
  std::fill(ra.get(), ra.get() + realCount, 0.0);
  std::fill(rk.get(), rk.get() + realCount, 0.0);
  for (int i = 0; i < nx; ++i)
    std::copy(a + static_cast<std::size_t>(i) * ny, a + static_cast<std::size_t>(i + 1) * ny,
              ra.get() + static_cast<std::size_t>(i) * py);
  for (int p = 0; p < kx; ++p)
    std::copy(k + static_cast<std::size_t>(p) * ky, k + static_cast<std::size_t>(p + 1) * ky,
              rk.get() + static_cast<std::size_t>(p) * py);
  {
    FftwPlan forward(
        [&] { return fftw_plan_dft_r2c_2d(px, py, ra.get(), ca.get(), FFTW_ESTIMATE); });
    fftw_execute(forward.get());
    fftw_execute_dft_r2c(forward.get(), rk.get(), ck.get());
  }
  const double scale = 1.0 / static_cast<double>(realCount);
  for (std::size_t m = 0; m < complexCount; ++m) {
    const std::complex<double> product =
        std::complex<double>(ca[m][0], ca[m][1]) * std::complex<double>(ck[m][0], ck[m][1]);
    ca[m][0] = product.real() * scale;
    ca[m][1] = product.imag() * scale;
  }
  {
    FftwPlan backward(
        [&] { return fftw_plan_dft_c2r_2d(px, py, ca.get(), ra.get(), FFTW_ESTIMATE); });
    fftw_execute(backward.get());
  }
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      out[static_cast<std::size_t>(i) * ny + j] =
          ra[static_cast<std::size_t>(i + c) * py + (j + d)];

  return static_cast<double>(realCount);
}

// FourierOnly2D, then every output that rounding could have moved across 0 summed
// directly. The rounding error at any output stays below ε·log2(P)·‖a‖₂·‖k‖₁ (P the
// padded size; measured at least 30 times smaller). An output within that bound of
// 0 may have the wrong sign, or stand for an exact 0 of the sum (zero data, a
// kernel whose tail underflows to 0); it is summed directly, except where no
// product of a non-zero value and a non-zero kernel entry reaches it (counted by a
// convolution of the two patterns of non-zero entries), which makes it exactly 0.
// Every other output keeps the sign of the sum. Values that are not finite (NaN,
// infinities) take the direct sum for every output.
void ConvolveFourier2D(const double* a, int nx, int ny, const double* k, int kx, int ky,
                       double* out) {
  const std::size_t count = static_cast<std::size_t>(nx) * ny;
  const std::size_t kernelCount = static_cast<std::size_t>(kx) * ky;
  if (!AllFinite(a, count) || !AllFinite(k, kernelCount)) {
    ConvolveDirect2D(a, nx, ny, k, kx, ky, out);
    return;
  }
  const double normA = Norm2(a, count), normK = Norm1(k, kernelCount);
  if (normA == 0.0 || normK == 0.0) {  // only zeros on one side: every sum is 0
    std::fill(out, out + count, 0.0);
    return;
  }
  const double padded = FourierOnly2D(a, nx, ny, k, kx, ky, out);
  const double bound =
      std::numeric_limits<double>::epsilon() * std::max(1.0, std::log2(padded)) * normA * normK;
  std::vector<std::size_t> uncertain;
  for (std::size_t m = 0; m < count; ++m)
    if (!(std::fabs(out[m]) > bound)) uncertain.push_back(m);
  if (uncertain.empty()) return;
  const KernelBox box = NonZeroBox(k, kx, ky);

  // Outputs that no non-zero product reaches are exactly 0. The count is worth
  // making when the direct sums would cost more than the transforms.
  if (static_cast<double>(uncertain.size()) * static_cast<double>(box.Area()) >
      padded * std::max(1.0, std::log2(padded))) {
    std::vector<double> patternA(count), patternK(kernelCount), reached(count);
    for (std::size_t m = 0; m < count; ++m) patternA[m] = a[m] != 0.0 ? 1.0 : 0.0;
    for (std::size_t m = 0; m < kernelCount; ++m) patternK[m] = k[m] != 0.0 ? 1.0 : 0.0;
    // Whole counts below 2^53, with an error far below 1/2.
    FourierOnly2D(patternA.data(), nx, ny, patternK.data(), kx, ky, reached.data());
    std::size_t kept = 0;
    for (std::size_t m : uncertain) {
      if (reached[m] < 0.5)
        out[m] = 0.0;
      else
        uncertain[kept++] = m;
    }
    uncertain.resize(kept);
  }
  const long long nUncertain = static_cast<long long>(uncertain.size());
  SPECTRUM_PARALLEL_FOR
  for (long long u = 0; u < nUncertain; ++u) {
    const std::size_t m = uncertain[static_cast<std::size_t>(u)];
    out[m] = ConvolveDirectAt(a, nx, ny, k, kx, ky, box, static_cast<int>(m / ny),
                              static_cast<int>(m % ny));
  }
}

}  // namespace

std::vector<double> ConvolveSame1D(const double* u, int a, const double* h, int b,
                                   ConvolutionMethod method) {
  std::vector<double> out(static_cast<std::size_t>(std::max(a, 0)), 0.0);
  if (a <= 0 || b <= 0) return out;
  // One row of the two-dimensional kernels: a 1 × a matrix with a 1 × b kernel.
  if (method == ConvolutionMethod::Automatic) {
    const double padded = PaddedLength(a, b);
    const bool direct =
        PreferDirect(OverlapCount(a, b), padded) || !AllFinite(u, a) || !AllFinite(h, b);
    method = direct ? ConvolutionMethod::Direct : ConvolutionMethod::Fourier;
  }
  if (method == ConvolutionMethod::Direct)
    ConvolveDirect2D(u, 1, a, h, 1, b, out.data());
  else
    ConvolveFourier2D(u, 1, a, h, 1, b, out.data());
  return out;
}

void ConvolveSame2D(const double* a, int nx, int ny, const double* k, int kx, int ky, double* out,
                    ConvolutionMethod method) {
  if (nx <= 0 || ny <= 0) return;
  if (kx <= 0 || ky <= 0) {
    std::fill(out, out + static_cast<std::size_t>(nx) * ny, 0.0);
    return;
  }
  if (method == ConvolutionMethod::Automatic) {
    const double padded = static_cast<double>(PaddedLength(nx, kx)) * PaddedLength(ny, ky);
    const long long work = OverlapCount(nx, kx) * OverlapCount(ny, ky);
    const bool direct = PreferDirect(work, padded) ||
                        !AllFinite(a, static_cast<std::size_t>(nx) * ny) ||
                        !AllFinite(k, static_cast<std::size_t>(kx) * ky);
    method = direct ? ConvolutionMethod::Direct : ConvolutionMethod::Fourier;
  }
  if (method == ConvolutionMethod::Direct)
    ConvolveDirect2D(a, nx, ny, k, kx, ky, out);
  else
    ConvolveFourier2D(a, nx, ny, k, kx, ky, out);
}

// ---------------------------------------------------------------------------
// Convolution of spectra

bool ConvolveSpectra1D(spectlist& /*store*/, const std::string& A, const std::string& K) {
  spectlist& store = Spectres1D;
  const spectre* a = GetSpectrum(store, A);
  const spectre* k = GetSpectrum(store, K);
  if (!a || !k) return false;
  CheckGrid(*a);
  CheckGrid(*k);
  const int na = RowLength(*a), nk = RowLength(*k);
  std::vector<double> u(na), h(nk), x(na);
  for (int i = 0; i < na; ++i) {
    u[i] = a->Points(i, 0, 0).Value;
    x[i] = a->Points(i, 0, 0).X;
  }
  for (int i = 0; i < nk; ++i) h[i] = k->Points(i, 0, 0).Value;
  const int n = a->Nx;
  a = k = nullptr;  // the result may replace the kernel or the source
  const std::vector<double> w = ConvolveSame1D(u.data(), na, h.data(), nk);
  const std::string resultName = A + "C";
  if (!HasRoomFor(store, {resultName})) return false;
  spectre& r = *store.Slot(AllocateSpectrum(store, resultName, n, 1, 1));
  for (int i = 0; i < na; ++i) {
    TSpectrumPoint& p = r.Points(i, 0, 0);
    p.X = x[i];
    p.Value = w[i];
  }
  return true;
}

bool ConvolveSpectra2D(spectlist& /*store*/, const std::string& A, const std::string& K) {
  spectlist& store = Spectres2D;
  const spectre* a = GetSpectrum(store, A);
  const spectre* k = GetSpectrum(store, K);
  if (!a || !k) return false;
  CheckGrid(*a);
  CheckGrid(*k);
  const bool planeA = spectrum_ops::HasFirstPlane(*a), planeK = spectrum_ops::HasFirstPlane(*k);
  const int nx = a->Nx, ny = a->Ny;
  const int kx = planeK ? k->Nx : 0, ky = planeK ? k->Ny : 0;
  const std::size_t count = planeA ? static_cast<std::size_t>(nx) * ny : 0;
  std::vector<double> values(count), xs(count), ys(count),
      kernel(static_cast<std::size_t>(kx) * ky);
  for (int i = 0; i < nx && planeA; ++i)
    for (int j = 0; j < ny; ++j) {
      const TSpectrumPoint& p = a->Points(i, j, 0);
      const std::size_t m = static_cast<std::size_t>(i) * ny + j;
      values[m] = p.Value;
      xs[m] = p.X;
      ys[m] = p.Y;
    }
  for (int p = 0; p < kx; ++p)
    for (int q = 0; q < ky; ++q)
      kernel[static_cast<std::size_t>(p) * ky + q] = k->Points(p, q, 0).Value;
  a = k = nullptr;  // the result may replace the kernel (named A + "C") or the source
  std::vector<double> filtered(count, 0.0);
  if (planeA) ConvolveSame2D(values.data(), nx, ny, kernel.data(), kx, ky, filtered.data());
  const std::string resultName = A + "C";
  if (!HasRoomFor(store, {resultName})) return false;
  spectre& r = *store.Slot(AllocateSpectrum(store, resultName, nx, ny, 1));
  for (int i = 0; i < nx && planeA; ++i)
    for (int j = 0; j < ny; ++j) {
      const std::size_t m = static_cast<std::size_t>(i) * ny + j;
      TSpectrumPoint& p = r.Points(i, j, 0);
      p.X = xs[m];
      p.Y = ys[m];
      p.Value = filtered[m];
    }
  return true;
}
