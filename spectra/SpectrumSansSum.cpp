// SansSum: regroups a small-angle detector image into intensity
// against scattering vector q. Pixel (i, j) is seen at the angle 2θ between the
// direct beam, which hits pixel (X0, Y0), and the ray to the pixel, with the normal
// from the sample meeting the detector at (Nx/2, Y0); q = 4π·sin θ / λ. Lengths
// (pixel size, distance) share one unit; λ gives q its unit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "spectra/SpectrumCuts.h"
#include "spectra/SpectrumOpsSupport.h"

using spectrum_ops::CheckGrid;
using spectrum_ops::NewSpectrum;
using spectrum_ops::RoundToIndex;

#ifdef _OPENMP
#define SPECTRUM_PARALLEL_FOR _Pragma("omp parallel for schedule(static)")
#else
#define SPECTRUM_PARALLEL_FOR
#endif

namespace {

// Histograms beyond this many bins are refused (degenerate geometry).
constexpr long long kMaxBins = 1LL << 24;

// q of pixel (i, j), evaluated term by term as the formula reads:
// cos 2θ = (p²·(i − c)·(X0 − c) + L²) / (√((p·(X0 − c))² + L²) · √((p·(i − c))² + (p·(j − Y0))² +
// L²)).
struct SansGeometry {
  double c, p, L, X0, Y0, lambda;
  double beamNorm;  // √((p·(X0 − c))² + L²)

  SansGeometry(double c_, double p_, double L_, double X0_, double Y0_, double lambda_)
      : c(c_), p(p_), L(L_), X0(X0_), Y0(Y0_), lambda(lambda_) {
    const double b = p * (X0 - c);
    beamNorm = std::sqrt(b * b + L * L);
  }
  // The parts of the formula that depend on i only.
  double Dot(double i) const { return p * p * (i - c) * (X0 - c); }
  double SquareI(double i) const {
    const double a = p * (i - c);
    return a * a;
  }
  double SquareJ(double j) const {
    const double a = p * (j - Y0);
    return a * a;
  }
  double Q(double dot, double squareI, double squareJ) const {
    double cos2theta = (dot + L * L) / (beamNorm * std::sqrt(squareI + squareJ + L * L));
    if (cos2theta > 1) cos2theta = 1;
    return 4 * std::numbers::pi * std::sin(std::acos(cos2theta) / 2) / lambda;
  }
  double Q(double i, double j) const { return Q(Dot(i), SquareI(i), SquareJ(j)); }
};

}  // namespace

std::unique_ptr<spectre> SansSum(const spectre& image, const std::string& name,
                                 const std::string& maskName, double X0, double Y0, double N,
                                 double lambda, double delta, double dist) {
  CheckGrid(image);
  const int nx = image.Nx, ny = image.Ny;
  const SansGeometry g(nx / 2.0, delta, dist, X0, Y0, lambda);

  // 2. The largest q of the four corners sets the bin width.
  const double qmax =
      std::max(std::max(g.Q(0, 0), g.Q(0, ny - 1)), std::max(g.Q(nx - 1, 0), g.Q(nx - 1, ny - 1)));
  const double scale = N / qmax;
  // 3. The mask, by name, in Spectres2D.
  const int maskSlot = FindSpectrumByName(Spectres2D, maskName);
  const spectre* mask = Spectres2D.Slot(maskSlot);

  auto result = [&](int points) {
    auto r = NewSpectrum(name, points, 1, 1);
    static const std::string kTypeQ = "q";
    r->TypeX = kTypeQ;
    r->Comment = "Somme PA de : " + image.Name + ", masque : " + maskName;
    SetSpectrumExpCond(*r, "X0", X0);
    SetSpectrumExpCond(*r, "Y0", Y0);
    SetSpectrumExpCond(*r, "dist Ech/detect", dist);
    SetSpectrumExpCond(*r, "Masque", maskSlot >= 1 ? maskSlot : -1);
    SetSpectrumExpCond(*r, "lambda", lambda);
    SetSpectrumExpCond(*r, "delta", delta);
    return r;
  };

  const bool beamInside = 0 <= X0 && X0 < nx && 0 <= Y0 && Y0 < ny && image.Nz > 0;
  if (!beamInside) return result(1);  // one point with the reset values

  if (mask) {
    CheckGrid(*mask);
    if (mask->Nx < nx || mask->Ny < ny || mask->Nz < 1)
      throw ESpectrumError("The mask " + mask->Name + " is smaller than the image " + image.Name);
  }
  // 4. The histogram: rounded qmax·scale + 2 bins (grown if a pixel's q exceeds the
  // corners', which only degenerate geometry allows).
  long long top = 0;
  if (!RoundToIndex(static_cast<long double>(qmax) * scale, 0, kMaxBins, top))
    throw ESpectrumError("SansSum: no q range for this geometry (check N, lambda, delta, dist)");

  // 6. Bin of every counted pixel (−1: masked out, or a q that cannot be binned).
  // Computed in parallel; the sums below run in the fixed order i, then j.
  const std::size_t count = static_cast<std::size_t>(nx) * ny;
  std::vector<int32_t> bin(count, -1);
  SPECTRUM_PARALLEL_FOR
  for (int i = 0; i < nx; ++i) {
    const double dot = g.Dot(i), squareI = g.SquareI(i);
    for (int j = 0; j < ny; ++j) {
      if (mask && mask->Points(i, j, 0).Value != 1.0) continue;
      long long b;
      if (RoundToIndex(static_cast<long double>(g.Q(dot, squareI, g.SquareJ(j))) * scale, 0,
                       kMaxBins, b))
        bin[static_cast<std::size_t>(i) * ny + j] = static_cast<int32_t>(b);
    }
  }

  std::vector<double> hx, hv, hm;
  std::vector<long long> counter;
  auto grow = [&](std::size_t bins) {
    for (std::size_t b = hx.size(); b < bins; ++b) {
      hx.push_back(static_cast<double>(b));  // reset values: X = index, Value 0, Monitor 1
      hv.push_back(0.0);
      hm.push_back(1.0);
      counter.push_back(0);
    }
  };
  grow(static_cast<std::size_t>(top) + 2);
  long long highest = 1;
  for (std::size_t m = 0; m < count; ++m) {
    const long long b = bin[m];
    if (b < 0) continue;
    if (static_cast<std::size_t>(b) >= hx.size()) grow(static_cast<std::size_t>(b) + 1);
    const TSpectrumPoint& p = image.Points(static_cast<int>(m / ny), static_cast<int>(m % ny), 0);
    highest = std::max(highest, b);
    hx[b] = b / scale;
    ++counter[b];
    hv[b] += p.Value;
    hm[b] += p.Monitor;
  }
  // 7. Keep bins 0 .. highest, averaged over their pixels.
  const long long kept = highest + 1;
  auto r = result(static_cast<int>(kept));
  for (long long b = 0; b < kept; ++b) {
    TSpectrumPoint& q = r->Points(static_cast<int>(b), 0, 0);
    q.X = hx[b];
    q.Value = hv[b];
    q.Monitor = hm[b];
    if (counter[b] > 0) {
      q.Value /= static_cast<double>(counter[b]);
      q.Monitor /= static_cast<double>(counter[b]);
    }
  }
  return r;
}
