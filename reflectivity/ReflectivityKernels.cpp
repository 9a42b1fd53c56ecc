// The specular reflectivity kernels: transfer matrices of the stack, one
// momentum transfer at a time. Complex arithmetic is written out on pairs of
// doubles: the wave vectors of a point are computed once, the 2 x 2 and 4 x 4
// products are unrolled, and nothing is allocated per point.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "reflectivity/CalculReflec.h"
#include "reflectivity/KernelBlocks.h"

namespace kernels {

namespace {

using modelconst::kC1;
using modelconst::kC2;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline Cplx Add(Cplx a, Cplx b) { return {a.re + b.re, a.im + b.im}; }
inline Cplx Sub(Cplx a, Cplx b) { return {a.re - b.re, a.im - b.im}; }
inline Cplx Mul(Cplx a, Cplx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cplx Scale(Cplx a, double s) { return {a.re * s, a.im * s}; }
inline Cplx Div(Cplx a, Cplx b) {
  // Smith's division keeps the quotient accurate when |b| is far from 1.
  if (std::fabs(b.re) >= std::fabs(b.im)) {
    const double r = b.im / b.re;
    const double den = b.re + b.im * r;
    return {(a.re + a.im * r) / den, (a.im - a.re * r) / den};
  }
  const double r = b.re / b.im;
  const double den = b.re * r + b.im;
  return {(a.re * r + a.im) / den, (a.im * r - a.re) / den};
}
inline Cplx Recip(Cplx b) {
  const double inv = 1.0 / (b.re * b.re + b.im * b.im);
  return {b.re * inv, -b.im * inv};
}
inline double Norm(Cplx a) { return a.re * a.re + a.im * a.im; }
inline Cplx Exp(Cplx a) {
  const double m = std::exp(a.re);
  return {m * std::cos(a.im), m * std::sin(a.im)};
}
// exp(i a) and its reciprocal exp(-i a) from one sine and cosine.
inline void ExpIPair(Cplx a, Cplx& e, Cplx& inv) {
  const double c = std::cos(a.re);
  const double s = std::sin(a.re);
  const double m = std::exp(-a.im);
  const double mi = 1.0 / m;
  e = {m * c, m * s};
  inv = {mi * c, -mi * s};
}
// The principal square root: real part >= 0, and an imaginary part of +0 on
// the negative real axis gives +i sqrt|x|.
inline Cplx Sqrt(double x, double y) {
  if (x == 0.0 && y == 0.0) return {0.0, y};
  const double r = std::sqrt(x * x + y * y);
  if (x >= 0.0) {
    const double t = std::sqrt(0.5 * (r + x));
    return {t, y / (2.0 * t)};
  }
  const double t = std::sqrt(0.5 * (r - x));
  return {std::fabs(y) / (2.0 * t), std::copysign(t, y)};
}
// sqrt(C2 ((C1 q^2 - V) - i W)); the imaginary part is formed as 0 - W so that
// W = 0 gives +0.
inline Cplx WaveVector(double q2, double V, double W) {
  const double re = kC1 * q2 - V;
  const double im = 0.0 - W;
  return Sqrt(kC2 * re, kC2 * im);
}

struct M4 {
  Cplx a[4][4];
};
// Gram-Schmidt on the two columns of w: w <- w R^-1 with w = Q R, R upper
// triangular with the real diagonal (1 / i11, 1 / i22) and r12 above it.
// Ratios of the 2 x 2 minors of w do not change; renormalising after every
// step keeps the plane the columns span through a thick stack, as long as no
// step grows one of them by more than about e^36 over the other (below that
// the second column's own part is still above the rounding of the
// projection; see LayerSteps).
inline void Orthonormalise(Cplx (*w)[2], double& i11, Cplx& r12, double& i22) {
  double nu = 0.0;
  for (int r = 0; r < 4; ++r) nu += Norm(w[r][0]);
  i11 = 1.0 / std::sqrt(nu);
  r12 = {0.0, 0.0};
  for (int r = 0; r < 4; ++r) {
    w[r][0] = Scale(w[r][0], i11);
    const Cplx a = w[r][0], b = w[r][1];  // conj(a) b
    r12 = Add(r12, {a.re * b.re + a.im * b.im, a.re * b.im - a.im * b.re});
  }
  double nv = 0.0;
  for (int r = 0; r < 4; ++r) {
    w[r][1] = Sub(w[r][1], Mul(r12, w[r][0]));
    nv += Norm(w[r][1]);
  }
  i22 = 1.0 / std::sqrt(nv);
  for (int r = 0; r < 4; ++r) w[r][1] = Scale(w[r][1], i22);
}

// G <- G R^-1 for G = (g00, g01; g10, g11), with R^-1 = (i11, -r12 i11 i22; 0, i22).
// G is upper triangular (g10 = 0) until a layer crossed in its eigenmodes;
// `full` says whether it may not be.
inline void AccumulateInverse(double i11, Cplx r12, double i22, Cplx& g00, Cplx& g01, Cplx& g10,
                              Cplx& g11, bool full) {
  g01 = Sub(Scale(g01, i22), Scale(Mul(g00, r12), i11 * i22));
  g00 = Scale(g00, i11);
  if (!full) {
    g11 = Scale(g11, i22);
    return;
  }
  g11 = Sub(Scale(g11, i22), Scale(Mul(g10, r12), i11 * i22));
  g10 = Scale(g10, i11);
}

// One interface of the non-polarised recursion: (v1, v2) <- A_j (v1, v2),
// with A_j = [[aE P, bE / P], [bE P, aE / P]], aE = a exp(c dm^2),
// bE = b exp(c dp^2), dm = k_j - k_j+1, dp = k_j + k_j+1, c = -sigma^2 / 2,
// P = exp(i k_j d) and the factor 1/2 folded into a and b. The column
// (M11, M21) of M = A_N-2 ... A_0 is built from the substrate up, so each
// interface costs a matrix-vector product. exp(c dm^2) is a factor of the
// whole matrix: its phase changes neither |M11| nor |M21| and is left out,
// its modulus changes only |M11| (not R) and is collected as the sum of
// c Re(dm^2) in `logScale`, so that T = exp(-2 logScale) / |v1|^2 (times
// the powers of two the caller takes out of the column, RescaleColumn). What is
// left of bE is b exp(c (dp^2 - dm^2)) = b exp(4 c k_j k_j+1). In the same
// way the modulus |P| = exp(-Im(k_j d)) goes into logScale: the step takes
// exp(i Re(k_j d)) and |P|^-2 exp(-i Re(k_j d)), from one exponential and one
// sine-cosine and without a division. Without roughness the factors
// exp(0) = 1 are left out.
inline void InterfaceStep(Cplx kj, Cplx kj1, double sigma, double d, bool substrate, Cplx& v1,
                          Cplx& v2, double& logScale) {
  const Cplx inv = Scale(Recip(kj1), 0.5);
  const Cplx a = Mul(Add(kj1, kj), inv);
  Cplx b = Mul(Sub(kj1, kj), inv);
  if (sigma != 0.0) {
    const double c = -sigma * sigma / 2.0;
    const Cplx dm = Sub(kj, kj1);
    logScale += c * (dm.re * dm.re - dm.im * dm.im);
    const double fr = std::exp(4.0 * c * (kj.re * kj1.re - kj.im * kj1.im));
    const double theta = 4.0 * c * (kj.re * kj1.im + kj.im * kj1.re);
    b = Mul(Scale(b, fr), {std::cos(theta), std::sin(theta)});
  }
  const double damp = kj.im * d;
  const double phase = kj.re * d;
  logScale -= damp;
  const double m2 = std::exp(2.0 * damp);  // |P|^-2
  const double cp = std::cos(phase), sp = std::sin(phase);
  const Cplx P{cp, sp};                // P / |P|
  const Cplx Pi{m2 * cp, -(m2 * sp)};  // (1 / P) / |P|
  if (substrate) {  // (v1, v2) = (1, 0): the column of A_0, without 1 / P times 0
    v1 = Mul(a, P);
    v2 = Mul(b, P);
    return;
  }
  const Cplx x = Mul(P, v1);
  const Cplx y = Mul(Pi, v2);
  v1 = Add(Mul(a, x), Mul(b, y));
  v2 = Add(Mul(b, x), Mul(a, y));
}

}  // namespace

namespace {

KernelPath DetectWidestPath() {
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("fma")) {
    return KernelPath::Avx512;
  }
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return KernelPath::Avx2;
  return KernelPath::Scalar;
}

// VELTRANE_SCALAR_KERNELS=1 in the environment starts with the scalar paths
// (for comparisons).
KernelPath PathAtStart() {
  const char* v = std::getenv("VELTRANE_SCALAR_KERNELS");
  const bool scalar = v != nullptr && v[0] != '\0' && std::string(v) != "0";
  return scalar ? KernelPath::Scalar : KernelPath::Avx512;
}

std::atomic<int> pathWanted{static_cast<int>(PathAtStart())};

}  // namespace

KernelPath WidestKernelPath() {
  static const KernelPath widest = DetectWidestPath();
  return widest;
}

KernelPath UseKernelPath(KernelPath path) {
  return static_cast<KernelPath>(pathWanted.exchange(static_cast<int>(path)));
}

KernelPath ActiveKernelPath() {
  return static_cast<KernelPath>(std::min(pathWanted.load(), static_cast<int>(WidestKernelPath())));
}

bool UseVectorKernels(bool on) {
  return UseKernelPath(on ? KernelPath::Avx512 : KernelPath::Scalar) != KernelPath::Scalar;
}

bool VectorKernelsActive() { return ActiveKernelPath() != KernelPath::Scalar; }

void NonPolarisedBlock(const NonPolStack& s, const double* q, std::size_t n, double* R, double* T,
                       Cplx* scratch) {
  const KernelPath path = s.N >= 1 ? ActiveKernelPath() : KernelPath::Scalar;
  if (path == KernelPath::Avx512) {
    NonPolarisedBlockAvx512(s, q, n, R, T, scratch);
  } else if (path == KernelPath::Avx2) {
    NonPolarisedBlockAvx2(s, q, n, R, T, scratch);
  } else {
    NonPolarisedBlockScalar(s, q, n, R, T, scratch);
  }
}

void NonPolarisedBlockScalar(const NonPolStack& s, const double* q, std::size_t n, double* R,
                             double* T, Cplx* k) {
  const int N = s.N;
  for (std::size_t i = 0; i < n; ++i) {
    if (N < 1) {
      R[i] = T[i] = kNaN;
      continue;
    }
    const double h = q[i] / 2.0;
    const double q2 = h * h;
    for (int j = 0; j < N; ++j) {
      const Cplx w = WaveVector(q2, s.V[j], s.W[j]);
      k[j] = {-w.re, -w.im};
    }
    Cplx v1{1.0, 0.0}, v2{0.0, 0.0};
    double logScale = 0.0, shift = 0.0;
    for (int j = 0; j <= N - 2; ++j) {
      InterfaceStep(k[j], k[j + 1], s.sigma[j], s.d[j], j == 0, v1, v2, logScale);
      if (!ColumnCheckAfter(j, N)) continue;
      const double size = std::max(std::max(std::fabs(v1.re), std::fabs(v1.im)),
                                   std::max(std::fabs(v2.re), std::fabs(v2.im)));
      if (size > kColumnLargest || size < kColumnSmallest) RescaleColumn(v1, v2, shift);
    }
    const double n11 = Norm(v1);
    R[i] = Norm(v2) / n11;
    T[i] = ColumnTransmission(logScale, shift, n11);
  }
}

void RescaleColumn(Cplx& v1, Cplx& v2, double& shift) {
  const double size = std::max(std::max(std::fabs(v1.re), std::fabs(v1.im)),
                               std::max(std::fabs(v2.re), std::fabs(v2.im)));
  if (!(size > 0.0) || !std::isfinite(size)) return;  // nothing to scale, or already lost
  int e = 0;
  std::frexp(size, &e);
  v1 = {std::ldexp(v1.re, -e), std::ldexp(v1.im, -e)};
  v2 = {std::ldexp(v2.re, -e), std::ldexp(v2.im, -e)};
  shift += e;
}

double ColumnTransmission(double logScale, double shift, double n11) {
  if (std::fabs(logScale) < 300.0) {
    const double plain = std::exp(-2.0 * logScale) / n11;
    if (shift == 0.0) return plain;
    if (plain >= std::numeric_limits<double>::min() && plain <= std::numeric_limits<double>::max())
      return std::ldexp(plain, static_cast<int>(std::clamp(-2.0 * shift, -1e5, 1e5)));
  }
  constexpr double kLn2 = 0.69314718055994530942;
  return std::exp(-2.0 * (logScale + shift * kLn2) - std::log(n11));
}

int LayerSteps(double decay) {
  constexpr double kDecayPerStep = 4.0;
  if (!(decay > kDecayPerStep)) return 1;
  if (decay <= kMostFineSteps * kDecayPerStep)
    return static_cast<int>(std::ceil(decay / kDecayPerStep));
  return 0;
}

namespace {

// log |z|, without forming |z|^2; -inf for 0.
inline double LogAbs(Cplx z) { return std::log(std::hypot(z.re, z.im)); }

}  // namespace

void CrossInModes(Cplx (*m)[2], const double* growth, const double* angle, Cplx (*t)[2]) {
  constexpr double kNone = -std::numeric_limits<double>::infinity();
  t[0][0] = {1.0, 0.0};
  t[0][1] = {0.0, 0.0};
  t[1][0] = {0.0, 0.0};
  t[1][1] = {1.0, 0.0};
  // The first pivot: the entry that is largest after the layer.
  int p = -1, c = 0;
  double top = kNone;
  for (int r = 0; r < 4; ++r) {
    for (int col = 0; col < 2; ++col) {
      const double size = LogAbs(m[r][col]) + growth[r];
      if (size > top) {
        top = size;
        p = r;
        c = col;
      }
    }
  }
  if (p < 0) return;  // no entry of any size: nothing to do
  // The other column less the multiple of the pivot's that has no part in
  // the pivot's mode (set to exactly 0, not left as a difference); its
  // largest entry after the layer is the second pivot.
  const int o = 1 - c;
  const Cplx mu = Div(m[p][o], m[p][c]);
  int q = -1;
  double second = kNone;
  for (int r = 0; r < 4; ++r) {
    m[r][o] = r == p ? Cplx{0.0, 0.0} : Sub(m[r][o], Mul(mu, m[r][c]));
    const double size = r == p ? kNone : LogAbs(m[r][o]) + growth[r];
    if (size > second) {
      second = size;
      q = r;
    }
  }
  // Each column after the layer over the size of its pivot: every entry gets
  // its mode's growth and phase relative to the pivot's and none exceeds 1.
  const auto scaleColumn = [&](int col, double pivotSize) {
    for (int r = 0; r < 4; ++r) {
      const double a = std::hypot(m[r][col].re, m[r][col].im);
      if (a == 0.0) continue;
      const Cplx unit = Scale(m[r][col], 1.0 / a);
      const Cplx phase{std::cos(angle[r]), std::sin(angle[r])};
      m[r][col] = Scale(Mul(unit, phase), std::exp(std::log(a) + growth[r] - pivotSize));
    }
  };
  scaleColumn(c, top);
  t[c][c] = {std::exp(-top), 0.0};
  if (q < 0) return;  // the columns were parallel
  scaleColumn(o, second);
  const double so = std::exp(-second);
  t[c][o] = Scale(mu, -so);
  t[o][o] = {so, 0.0};
}

namespace {

// G <- G t.
inline void ApplyColumnTransform(Cplx (*t)[2], Cplx& g00, Cplx& g01, Cplx& g10, Cplx& g11) {
  const Cplx n00 = Add(Mul(g00, t[0][0]), Mul(g01, t[1][0]));
  const Cplx n01 = Add(Mul(g00, t[0][1]), Mul(g01, t[1][1]));
  const Cplx n10 = Add(Mul(g10, t[0][0]), Mul(g11, t[1][0]));
  const Cplx n11 = Add(Mul(g10, t[0][1]), Mul(g11, t[1][1]));
  g00 = n00;
  g01 = n01;
  g10 = n10;
  g11 = n11;
}

// One layer of the spin-flip kernel (see SpinFlipColumns): w <- L w for the
// layer of wave vectors kp, km and thickness d with the rotation
// {0.5 cos, 0.5 sin} into its spin basis, the columns orthonormalised and
// G <- G R^-1.
inline void SpinFlipLayer(Cplx (*w)[2], Cplx& g00, Cplx& g01, Cplx& g10, Cplx& g11, bool& full,
                          Cplx kp, Cplx km, Cplx rotation, double thickness, bool nonMagnetic) {
  const double c = rotation.re;
  const double sn = rotation.im;
  // A layer thicker than a few decay lengths is crossed in equal steps,
  // renormalised after each: X(d) = 2 (X(d / n) / 2)^n; a thicker one in its
  // eigenmodes.
  const int steps = LayerSteps(std::max(std::fabs(kp.im), std::fabs(km.im)) * thickness);
  if (steps == 0) {
    // 2 X = D diag(2 E, 2 / E) D^-1 with D = [[1, 1], [k, -k]]: the modes of
    // the rotated column u are u0 + u1 / k (times E = exp(-i k d)) and
    // u0 - u1 / k (times 1 / E), and (psi, psi') = (a + b, k (a - b)).
    const Cplx ikp = Recip(kp), ikm = Recip(km);
    Cplx md[4][2];
    for (int col = 0; col < 2; ++col) {
      const Cplx a0 = Add(Scale(w[0][col], c), Scale(w[2][col], sn));
      const Cplx a1 = Mul(Add(Scale(w[1][col], c), Scale(w[3][col], sn)), ikp);
      const Cplx b0 = Sub(Scale(w[2][col], c), Scale(w[0][col], sn));
      const Cplx b1 = Mul(Sub(Scale(w[3][col], c), Scale(w[1][col], sn)), ikm);
      md[0][col] = Add(a0, a1);
      md[1][col] = Sub(a0, a1);
      md[2][col] = Add(b0, b1);
      md[3][col] = Sub(b0, b1);
    }
    const double growth[4] = {kp.im * thickness, -(kp.im * thickness), km.im * thickness,
                              -(km.im * thickness)};
    const double angle[4] = {-(kp.re * thickness), kp.re * thickness, -(km.re * thickness),
                             km.re * thickness};
    Cplx t[2][2];
    CrossInModes(md, growth, angle, t);
    for (int col = 0; col < 2; ++col) {
      w[0][col] = Add(md[0][col], md[1][col]);
      w[1][col] = Mul(kp, Sub(md[0][col], md[1][col]));
      w[2][col] = Add(md[2][col], md[3][col]);
      w[3][col] = Mul(km, Sub(md[2][col], md[3][col]));
    }
    ApplyColumnTransform(t, g00, g01, g10, g11);
    full = true;
    double i11, i22;
    Cplx r12;
    Orthonormalise(w, i11, r12, i22);
    AccumulateInverse(i11, r12, i22, g00, g01, g10, g11, full);
    return;
  }
  const double d = steps == 1 ? thickness : thickness / steps;
  Cplx Ep, Epi, Em, Emi;
  ExpIPair({-kp.re * d, -kp.im * d}, Ep, Epi);  // exp(-i k+ d) and its reciprocal
  if (nonMagnetic) {                            // k- = k+
    Em = Ep;
    Emi = Epi;
  } else {
    ExpIPair({-km.re * d, -km.im * d}, Em, Emi);
  }
  const Cplx Cp = Add(Ep, Epi), Sp = Sub(Ep, Epi);
  const Cplx Cm = Add(Em, Emi), Sm = Sub(Em, Emi);
  const Cplx Spk = Mul(Sp, Recip(kp)), Smk = Mul(Sm, Recip(km));
  const Cplx kSp = Mul(kp, Sp), kSm = Mul(km, Sm);
  for (int step = 0; step < steps; ++step) {
    for (int col = 0; col < 2; ++col) {
      Cplx a0, a1, b0, b1;
      if (step == 0) {  // the rotation into this layer's spin basis
        a0 = Add(Scale(w[0][col], c), Scale(w[2][col], sn));
        a1 = Add(Scale(w[1][col], c), Scale(w[3][col], sn));
        b0 = Sub(Scale(w[2][col], c), Scale(w[0][col], sn));
        b1 = Sub(Scale(w[3][col], c), Scale(w[1][col], sn));
      } else {  // X / 2 of the further steps
        a0 = Scale(w[0][col], 0.5);
        a1 = Scale(w[1][col], 0.5);
        b0 = Scale(w[2][col], 0.5);
        b1 = Scale(w[3][col], 0.5);
      }
      w[0][col] = Add(Mul(Cp, a0), Mul(Spk, a1));
      w[1][col] = Add(Mul(kSp, a0), Mul(Cp, a1));
      w[2][col] = Add(Mul(Cm, b0), Mul(Smk, b1));
      w[3][col] = Add(Mul(kSm, b0), Mul(Cm, b1));
    }
    double i11, i22;
    Cplx r12;
    Orthonormalise(w, i11, r12, i22);
    AccumulateInverse(i11, r12, i22, g00, g01, g10, g11, full);
  }
}

}  // namespace

void SpinFlipLayerOfLane(Cplx (*w)[2], Cplx (*g)[2], Cplx kp, Cplx km, Cplx rotation,
                         double thickness, bool nonMagnetic) {
  bool full = true;  // the lanes do not say whether g10 is 0
  SpinFlipLayer(w, g[0][0], g[0][1], g[1][0], g[1][1], full, kp, km, rotation, thickness,
                nonMagnetic);
}

void SpinFlipRotations(const double* phi, int N, Cplx* rotation) {
  for (int j = 1; j < N; ++j) {
    const double alpha = (phi[j - 1] - phi[j]) / 2.0;
    rotation[j] = {0.5 * std::cos(alpha), 0.5 * std::sin(alpha)};
  }
  if (N > 0) rotation[0] = {0.5, 0.0};
}

void SpinFlipBlock(const SpinFlipStack& s, const double* q, std::size_t n, double* const out[8],
                   Cplx* scratch) {
  const KernelPath path = s.N >= 2 ? ActiveKernelPath() : KernelPath::Scalar;
  if (path == KernelPath::Avx512) {
    SpinFlipBlockAvx512(s, q, n, out, scratch);
  } else if (path == KernelPath::Avx2) {
    SpinFlipBlockAvx2(s, q, n, out, scratch);
  } else {
    SpinFlipBlockScalar(s, q, n, out, scratch);
  }
}

void SpinFlipColumns(const SpinFlipStack& s, double qz, Cplx* scratch, Cplx (*m)[2], Cplx (*g)[2]) {
  const int N = s.N;
  Cplx* kp = scratch;
  Cplx* km = scratch + LayerSlots(N);
  const double h = qz / 2.0;
  const double q2 = h * h;
  for (int j = 0; j < N; ++j) {
    kp[j] = WaveVector(q2, s.Vup[j], s.W[j]);
    km[j] = WaveVector(q2, s.Vdown[j], s.W[j]);
  }
  // Substrate: the columns (1, k+, 0, 0) and (0, 0, 1, k-).
  Cplx w[4][2] = {
      {{1.0, 0.0}, {0.0, 0.0}}, {kp[0], {0.0, 0.0}}, {{0.0, 0.0}, {1.0, 0.0}}, {{0.0, 0.0}, km[0]}};
  Cplx g00{1.0, 0.0}, g01{0.0, 0.0}, g10{0.0, 0.0}, g11{1.0, 0.0};
  bool full = false;  // whether g10 may differ from 0
  // L_j = [[c X+, s X+], [-s X-, c X-]] in 2 x 2 blocks with
  // X = [[C, S / k], [k S, C]]: the rotation, then X+ on the upper and X- on
  // the lower half of each column.
  for (int j = 1; j <= N - 2; ++j) {
    SpinFlipLayer(w, g00, g01, g10, g11, full, kp[j], km[j], s.rotation[j], s.d[j],
                  s.Vup[j] == s.Vdown[j]);
  }
  // Ambient matrix with the rotation into the spin basis of the layer below.
  const int j = N - 1;
  const double c = s.rotation[j].re;
  const double sn = s.rotation[j].im;
  const Cplx ikp = Recip(kp[j]);
  const Cplx ikm = Recip(km[j]);
  const Cplx cp = Scale(ikp, c), sp = Scale(ikp, sn);
  const Cplx cm = Scale(ikm, c), sm = Scale(ikm, sn);
  for (int col = 0; col < 2; ++col) {
    const Cplx u = Add(Scale(w[0][col], c), Scale(w[2][col], sn));
    const Cplx up = Add(Mul(cp, w[1][col]), Mul(sp, w[3][col]));
    const Cplx v = Sub(Scale(w[2][col], c), Scale(w[0][col], sn));
    const Cplx vp = Sub(Mul(cm, w[3][col]), Mul(sm, w[1][col]));
    m[0][col] = Add(u, up);
    m[1][col] = Sub(u, up);
    m[2][col] = Add(v, vp);
    m[3][col] = Sub(v, vp);
  }
  g[0][0] = g00;
  g[0][1] = g01;
  g[1][0] = g10;
  g[1][1] = g11;
}

void SpinFlipBlockScalar(const SpinFlipStack& s, const double* q, std::size_t n,
                         double* const out[8], Cplx* scratch) {
  const int N = s.N;
  Cplx m[4][2], g[2][2];
  for (std::size_t i = 0; i < n; ++i) {
    if (N < 1) {
      for (int c = 0; c < 8; ++c) out[c][i] = kNaN;
      continue;
    }
    if (N == 1) {  // nothing but the ambient: no reflection, full transmission
      out[0][i] = out[1][i] = out[2][i] = out[3][i] = 0.0;
      out[4][i] = out[5][i] = 1.0;
      out[6][i] = out[7][i] = 0.0;
      continue;
    }
    SpinFlipColumns(s, q[i], scratch, m, g);
    const Cplx delta = Sub(Mul(m[0][0], m[2][1]), Mul(m[0][1], m[2][0]));
    out[0][i] = Norm(Div(Sub(Mul(m[1][0], m[2][1]), Mul(m[1][1], m[2][0])), delta));
    out[1][i] = Norm(Div(Sub(Mul(m[0][0], m[3][1]), Mul(m[0][1], m[3][0])), delta));
    out[2][i] = Norm(Div(Sub(Mul(m[3][0], m[2][1]), Mul(m[3][1], m[2][0])), delta));
    out[3][i] = Norm(Div(Sub(Mul(m[0][0], m[1][1]), Mul(m[0][1], m[1][0])), delta));
    // t = G (incoming block)^-1.
    const Cplx i00 = Div(m[2][1], delta), i01 = Div({-m[0][1].re, -m[0][1].im}, delta);
    const Cplx i10 = Div({-m[2][0].re, -m[2][0].im}, delta), i11 = Div(m[0][0], delta);
    out[4][i] = Norm(Add(Mul(g[0][0], i00), Mul(g[0][1], i10)));
    out[5][i] = Norm(Add(Mul(g[1][0], i01), Mul(g[1][1], i11)));
    out[6][i] = Norm(Add(Mul(g[1][0], i00), Mul(g[1][1], i10)));
    out[7][i] = Norm(Add(Mul(g[0][0], i01), Mul(g[0][1], i11)));
  }
}

void PrepareHighField(const double* theta, const double* phi, int N, Cplx* A, Cplx* B, Cplx* C,
                      Cplx* D) {
  for (int j = N - 2; j >= 0; --j) {
    const double tj = theta[j] / 2.0, tu = theta[j + 1] / 2.0;
    const double cj = std::cos(tj), sj = std::sin(tj), cu = std::cos(tu), su = std::sin(tu);
    const double pj = phi[j], pu = phi[j + 1];
    const Cplx e1 = {std::cos(pj - pu), std::sin(pj - pu)};  // exp(i (phi_j - phi_j+1))
    const Cplx e2 = {std::cos(pu - pj), std::sin(pu - pj)};
    A[j] = Add({cj * cu, 0.0}, Scale(e1, sj * su));
    B[j] = Add({cj * cu, 0.0}, Scale(e2, sj * su));
    C[j] = Sub(Scale({std::cos(-pu), std::sin(-pu)}, cj * su),
               Scale({std::cos(-pj), std::sin(-pj)}, cu * sj));
    D[j] = Sub(Scale({std::cos(pj), std::sin(pj)}, cu * sj),
               Scale({std::cos(pu), std::sin(pu)}, cj * su));
  }
}

namespace {

// The phase factors of one wave vector at depth z: exp(i K z) and exp(-i K z).
struct Phase {
  Cplx e, inv;
};

// The 2 x 2 interface block between an upper wave vector U and a lower one K
// at the interface of roughness sigma, without the phases of the depth,
// written into m at (r, c): the spinor overlap f / 2 times
// ((U + K) / U Em, (U - K) / U Ep; (U - K) / U Ep, (U + K) / U Em).
inline void InterfaceBlockInto(Cplx (*m)[4], int r, int c, Cplx f, Cplx U, Cplx iu, Cplx K,
                               double sigma) {
  const double e = -sigma * sigma / 2.0;
  const Cplx dm = Sub(K, U), dp = Add(K, U);
  const Cplx sum = Mul(dp, iu);
  const Cplx diff = Mul({-dm.re, -dm.im}, iu);
  const Cplx h = Scale(f, 0.5);
  Cplx a, b;
  if (sigma == 0.0) {  // exp(0) = 1
    a = Mul(h, sum);
    b = Mul(h, diff);
  } else {
    const Cplx Em = Exp(Scale(Mul(dm, dm), e));
    const Cplx Ep = Exp(Scale(Mul(dp, dp), e));
    a = Mul(h, Mul(sum, Em));
    b = Mul(h, Mul(diff, Ep));
  }
  m[r][c] = a;
  m[r][c + 1] = b;
  m[r + 1][c] = b;
  m[r + 1][c + 1] = a;
}

inline Phase PhaseAt(Cplx k, double z) {
  Phase p;
  ExpIPair(Scale(k, z), p.e, p.inv);
  return p;
}

// |(m[row][0] m[2][1] - m[row][1] m[2][0]) / (m[0][0] m[2][1] - m[0][1] m[2][0])|^2
// of the columns 0 and 2 of the transfer matrix.
inline double FlipRatio(const Cplx (*m)[2], int row) {
  const Cplx delta = Sub(Mul(m[0][0], m[2][1]), Mul(m[0][1], m[2][0]));
  return Norm(Div(Sub(Mul(m[row][0], m[2][1]), Mul(m[row][1], m[2][0])), delta));
}

// The rows of w times exp(-i K d), exp(i K d) of the two spin blocks' wave
// vectors (phases from PhaseAt(K, d)).
inline void PropagateRows(const Phase& a, const Phase& b, Cplx (*w)[2]) {
  for (int c = 0; c < 2; ++c) {
    w[0][c] = Mul(a.inv, w[0][c]);
    w[1][c] = Mul(a.e, w[1][c]);
    w[2][c] = Mul(b.inv, w[2][c]);
    w[3][c] = Mul(b.e, w[3][c]);
  }
}

// All but the last of `steps` steps through a thick layer of the high-field
// kernel: each step propagates both column pairs by one step's phases and
// orthonormalises them (the last step is taken by the caller).
inline void HighFieldSteps(Cplx (*WA)[2], Cplx (*WB)[2], const Phase& p1, const Phase& p2,
                           const Phase& p3, const Phase& p4, int steps) {
  for (int step = 1; step < steps; ++step) {
    PropagateRows(p1, p2, WA);
    PropagateRows(p3, p4, WB);
    double i11, i22;
    Cplx r12;
    Orthonormalise(WA, i11, r12, i22);
    Orthonormalise(WB, i11, r12, i22);
  }
}

// The rows of w (the amplitudes of exp(-i K z) and exp(i K z) of the two
// spin blocks' wave vectors ka and kb) across a layer of thickness d in one
// go (see CrossInModes); the columns come out well apart and of size 1.
inline void HighFieldInModes(Cplx (*w)[2], Cplx ka, Cplx kb, double d) {
  const double growth[4] = {ka.im * d, -(ka.im * d), kb.im * d, -(kb.im * d)};
  const double angle[4] = {-(ka.re * d), ka.re * d, -(kb.re * d), kb.re * d};
  Cplx t[2][2];
  CrossInModes(w, growth, angle, t);
}

// w <- X w for the two columns of w; `first` starts w as the columns 0 and 2
// of X.
inline void ApplyToColumns(const M4& X, bool first, Cplx (*w)[2]) {
  if (first) {
    for (int r = 0; r < 4; ++r) {
      w[r][0] = X.a[r][0];
      w[r][1] = X.a[r][2];
    }
    return;
  }
  Cplx v[4][2];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 2; ++c) {
      Cplx sum = Mul(X.a[r][0], w[0][c]);
      sum = Add(sum, Mul(X.a[r][1], w[1][c]));
      sum = Add(sum, Mul(X.a[r][2], w[2][c]));
      sum = Add(sum, Mul(X.a[r][3], w[3][c]));
      v[r][c] = sum;
    }
  }
  for (int r = 0; r < 4; ++r) {
    w[r][0] = v[r][0];
    w[r][1] = v[r][1];
  }
}

}  // namespace

void HighFieldBlock(const HighFieldStack& s, const double* angle, const double* q, std::size_t n,
                    double* const out[4], Cplx* scratch) {
  const KernelPath path = s.N >= 2 ? ActiveKernelPath() : KernelPath::Scalar;
  if (path == KernelPath::Avx512) {
    HighFieldBlockAvx512(s, angle, q, n, out, scratch);
  } else if (path == KernelPath::Avx2) {
    HighFieldBlockAvx2(s, angle, q, n, out, scratch);
  } else {
    HighFieldBlockScalar(s, angle, q, n, out, scratch);
  }
}

void HighFieldDepths(const HighFieldStack& s, double* z) {
  double depth = 0.0;
  for (int j = s.N - 2; j >= 0; --j) {
    depth += s.d[j + 1];
    z[j] = depth;
  }
}

void HighFieldBlockScalar(const HighFieldStack& s, const double* angle, const double* q,
                          std::size_t n, double* const out[4], Cplx* scratch) {
  const int N = s.N;
  const std::size_t stride = LayerSlots(N);
  Cplx* K1 = scratch;
  Cplx* K2 = scratch + stride;
  Cplx* K3 = scratch + 2 * stride;
  Cplx* K4 = scratch + 3 * stride;
  double* z = HighFieldDepthSlots(scratch, N);
  HighFieldDepths(s, z);
  for (std::size_t i = 0; i < n; ++i) {
    if (N < 1) {
      for (int c = 0; c < 4; ++c) out[c][i] = kNaN;
      continue;
    }
    if (N == 1) {  // nothing but the ambient: nothing is reflected
      for (int c = 0; c < 4; ++c) out[c][i] = 0.0;
      continue;
    }
    const double h = q[i] / 2.0;
    const double q2 = h * h;
    // The Zeeman energy of the ambient's induction, in extended precision.
    const long double ca = std::cos(angle[i]);
    const double Z = static_cast<double>(
        (-9.6470662e-27L * static_cast<long double>(s.ambientInduction) * ca) * ca);
    for (int j = 0; j < N; ++j) {
      const double base = kC1 * q2;
      const double im = 0.0 - s.W[j];
      K1[j] = Sqrt(kC2 * ((base - s.Vup[j]) - Z), kC2 * im);
      K2[j] = Sqrt(kC2 * ((base - s.Vdown[j]) - Z), kC2 * im);
      K3[j] = Sqrt(kC2 * ((base - s.Vdown[j]) + Z), kC2 * im);
      K4[j] = Sqrt(kC2 * ((base - s.Vup[j]) + Z), kC2 * im);
    }
    // The columns 0 and 2 of M = X_N-2 ... X_0 for both incident states,
    // from the substrate up and orthonormalised after every layer (the
    // reflectivities are ratios of their 2 x 2 minors). The phases of the
    // interface matrices at the interfaces' depths z_j telescope:
    // X_j = E_U(z_j)^-1 Y_j E_K(z_j) with E_K(z) = diag(exp(i K z), exp(-i K z))
    // per spin block, so M = E_ambient(z_N-2)^-1 Y_N-2 P_N-2 ... P_1 Y_0 E_0(z_0)
    // with P_j = E_j(-d_j) the propagation through layer j. The last factor
    // scales the two columns and drops out of every ratio; no exponential of
    // a depth larger than one layer is formed.
    Cplx WA[4][2] = {}, WB[4][2] = {};
    M4 Y;
    for (int j = 0; j <= N - 2; ++j) {
      const bool ambient = j == N - 2;  // the ambient's start vectors K1, K3, K3, K1
      const Cplx U1 = K1[j + 1], U2 = ambient ? K3[j + 1] : K2[j + 1], U3 = K3[j + 1],
                 U4 = ambient ? K1[j + 1] : K4[j + 1];
      const double sg = s.sigma[j];
      const Cplx i1 = Recip(U1), i2 = Recip(U2), i3 = Recip(U3), i4 = Recip(U4);
      // exp(-+i K d_j) of this layer's four wave vectors, over a thick layer
      // in steps renormalised after each (see LayerSteps).
      Phase p1, p2, p3, p4;
      int steps = 1;
      if (j > 0) {
        const double decay = std::max(std::max(std::fabs(K1[j].im), std::fabs(K2[j].im)),
                                      std::max(std::fabs(K3[j].im), std::fabs(K4[j].im)));
        steps = LayerSteps(decay * s.d[j]);
      }
      if (steps == 0) {  // the whole layer now, in its eigenmodes
        HighFieldInModes(WA, K1[j], K2[j], s.d[j]);
        HighFieldInModes(WB, K3[j], K4[j], s.d[j]);
      } else if (j > 0) {
        const double d = steps == 1 ? s.d[j] : s.d[j] / steps;
        p1 = PhaseAt(K1[j], d);
        p2 = PhaseAt(K2[j], d);
        p3 = PhaseAt(K3[j], d);
        p4 = PhaseAt(K4[j], d);
        HighFieldSteps(WA, WB, p1, p2, p3, p4, steps);
      }
      InterfaceBlockInto(Y.a, 0, 0, s.A[j], U1, i1, K1[j], sg);
      InterfaceBlockInto(Y.a, 0, 2, s.C[j], U1, i1, K2[j], sg);
      InterfaceBlockInto(Y.a, 2, 0, s.D[j], U2, i2, K1[j], sg);
      InterfaceBlockInto(Y.a, 2, 2, s.B[j], U2, i2, K2[j], sg);
      if (j > 0 && steps > 0) PropagateRows(p1, p2, WA);
      ApplyToColumns(Y, j == 0, WA);
      InterfaceBlockInto(Y.a, 0, 0, s.B[j], U3, i3, K3[j], sg);
      InterfaceBlockInto(Y.a, 0, 2, s.D[j], U3, i3, K4[j], sg);
      InterfaceBlockInto(Y.a, 2, 0, s.C[j], U4, i4, K3[j], sg);
      InterfaceBlockInto(Y.a, 2, 2, s.A[j], U4, i4, K4[j], sg);
      if (j > 0 && steps > 0) PropagateRows(p3, p4, WB);
      ApplyToColumns(Y, j == 0, WB);
      if (j > 0) {
        double i11, i22;
        Cplx r12;
        Orthonormalise(WA, i11, r12, i22);
        Orthonormalise(WB, i11, r12, i22);
      }
    }
    // E_ambient(z_N-2)^-1 on the rows: the ambient's own thickness.
    const double top = z[N - 2];
    if (top != 0.0) {
      const Cplx Ua = K1[N - 1], Ub = K3[N - 1];
      const Phase pa = PhaseAt(Ua, top), pb = PhaseAt(Ub, top);
      PropagateRows(pa, pb, WA);  // U1 = K1, U2 = K3
      PropagateRows(pb, pa, WB);  // U3 = K3, U4 = K1
    }
    out[0][i] = FlipRatio(WA, 1);  // Ruu
    out[1][i] = FlipRatio(WA, 3);  // Rdu: up -> down
    out[2][i] = FlipRatio(WB, 3);  // Rud: down -> up
    out[3][i] = FlipRatio(WB, 1);  // Rdd
  }
}

void HighFieldLayerOfLane(Cplx (*WA)[2], Cplx (*WB)[2], const Cplx* K, double thickness) {
  const double decay = std::max(std::max(std::fabs(K[0].im), std::fabs(K[1].im)),
                                std::max(std::fabs(K[2].im), std::fabs(K[3].im)));
  const int steps = LayerSteps(decay * thickness);
  if (steps == 0) {
    HighFieldInModes(WA, K[0], K[1], thickness);
    HighFieldInModes(WB, K[2], K[3], thickness);
    return;
  }
  const double d = steps == 1 ? thickness : thickness / steps;
  const Phase p1 = PhaseAt(K[0], d), p2 = PhaseAt(K[1], d), p3 = PhaseAt(K[2], d),
              p4 = PhaseAt(K[3], d);
  HighFieldSteps(WA, WB, p1, p2, p3, p4, steps);
  PropagateRows(p1, p2, WA);
  PropagateRows(p3, p4, WB);
}

void CheckLayerVectors(const std::vector<double>& Thickness,
                       std::initializer_list<const std::vector<double>*> same,
                       std::initializer_list<const std::vector<double>*> atLeast) {
  for (const std::vector<double>* v : same) {
    if (v->size() != Thickness.size()) {
      throw EModelError("The layer vectors differ in length (" + std::to_string(v->size()) +
                        " values for " + std::to_string(Thickness.size()) + " layers)");
    }
  }
  for (const std::vector<double>* v : atLeast) {
    if (v->size() < Thickness.size()) {
      throw EModelError("The roughness vector holds fewer values than there are layers");
    }
  }
}

HighFieldSetup::HighFieldSetup(const std::vector<double>& Thickness, const std::vector<double>& Vup,
                               const std::vector<double>& Vdown,
                               const std::vector<double>& PotentialIm,
                               const std::vector<double>& Sigma,
                               const std::vector<double>& TotalInduction,
                               const std::vector<double>& TotalInductionTheta,
                               const std::vector<double>& TotalInductionPhi) {
  CheckLayerVectors(
      Thickness,
      {&Vup, &Vdown, &PotentialIm, &TotalInduction, &TotalInductionTheta, &TotalInductionPhi},
      {&Sigma});
  const int N = static_cast<int>(Thickness.size());
  const std::size_t ni = N > 1 ? N - 1 : 1;
  A_.resize(ni);
  B_.resize(ni);
  C_.resize(ni);
  D_.resize(ni);
  PrepareHighField(TotalInductionTheta.data(), TotalInductionPhi.data(), N, A_.data(), B_.data(),
                   C_.data(), D_.data());
  stack_ = {Thickness.data(),
            Vup.data(),
            Vdown.data(),
            PotentialIm.data(),
            Sigma.data(),
            N > 0 ? TotalInduction[N - 1] : 0.0,
            A_.data(),
            B_.data(),
            C_.data(),
            D_.data(),
            N};
}

}  // namespace kernels

// ---------------------------------------------------------------------------
// The public kernels over vectors.

namespace {

using kernels::Cplx;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using kernels::CheckLayerVectors;

}  // namespace

void ReflectivityNonPolarised(const TRealVector& Qz, const TRealVector& Thickness,
                              const TRealVector& V, const TRealVector& PotentialIm,
                              const TRealVector& Sigma, TRealVector& R, TRealVector& T) {
  CheckLayerVectors(Thickness, {&V, &PotentialIm}, {&Sigma});
  const int N = static_cast<int>(Thickness.size());
  const kernels::NonPolStack s{Thickness.data(), V.data(), PotentialIm.data(), Sigma.data(), N};
  std::vector<Cplx> scratch(kernels::NonPolScratch(N));
  R.resize(Qz.size());
  T.resize(Qz.size());
  kernels::NonPolarisedBlock(s, Qz.data(), Qz.size(), R.data(), T.data(), scratch.data());
}

namespace {

// The column M (1, 0) of the amplitude product for one point, carried from
// the substrate up as a vector (u1, u2) of psi and k-weighted derivative
// times exp(logScale): u := D_j F_j D_j^-1 u for j = 1 .. N - 2 from
// u = D_0 (1, 0) = (1, k_0). D_j F_j D_j^-1 = [[C, S / k], [k S, C]] with
// C = (E + 1/E) / 2, S = (E - 1/E) / 2 and E = exp(-i k d); the larger of
// |E| and |1/E| goes into logScale, and the vector is renormalised by a power
// of two after every layer, so that thick evanescent layers neither overflow
// nor lose the growing wave.
void AmplitudeColumn(const std::complex<double>* k, const double* d, int N,
                     std::complex<double>& u1, std::complex<double>& u2, double& logScale) {
  using C = std::complex<double>;
  constexpr double kLn2 = 0.69314718055994530942;
  u1 = 1.0;
  u2 = k[0];
  logScale = 0.0;
  for (int j = 1; j <= N - 2; ++j) {
    const double g = k[j].imag() * d[j];  // log |E|
    const double s = std::fabs(g);
    const C phase(std::cos(-k[j].real() * d[j]), std::sin(-k[j].real() * d[j]));
    const C e = phase * std::exp(g - s);               // E exp(-s)
    const C ei = std::conj(phase) * std::exp(-g - s);  // (1 / E) exp(-s)
    const C Ch = (e + ei) / 2.0, Sh = (e - ei) / 2.0;
    const C v1 = Ch * u1 + (Sh / k[j]) * u2;
    const C v2 = (k[j] * Sh) * u1 + Ch * u2;
    logScale += s;
    const double big = std::max(
        {std::fabs(v1.real()), std::fabs(v1.imag()), std::fabs(v2.real()), std::fabs(v2.imag())});
    int n = 0;
    if (big != 0.0 && std::isfinite(big)) std::frexp(big, &n);
    u1 = C(std::ldexp(v1.real(), -n), std::ldexp(v1.imag(), -n));
    u2 = C(std::ldexp(v2.real(), -n), std::ldexp(v2.imag(), -n));
    logScale += n * kLn2;
  }
}

}  // namespace

void ReflectionAmplitudes(const TRealVector& Qz, const TRealVector& Thickness, const TRealVector& V,
                          const TRealVector& PotentialIm, const TRealVector& Sigma,
                          TComplexVector& AmplitudeR, TComplexVector& AmplitudeT) {
  // The loss-free stack with sharp interfaces: absorption and roughness are
  // received but not used.
  (void)Sigma;
  CheckLayerVectors(Thickness, {&V, &PotentialIm}, {});
  using C = std::complex<double>;
  const int N = static_cast<int>(Thickness.size());
  AmplitudeR.resize(Qz.size());
  AmplitudeT.resize(Qz.size());
  std::vector<C> k(N);
  for (std::size_t i = 0; i < Qz.size(); ++i) {
    if (N < 1) {
      AmplitudeR[i] = AmplitudeT[i] = C(kNaN, kNaN);
      continue;
    }
    const double h = Qz[i] / 2.0;
    for (int j = 0; j < N; ++j) {
      k[j] = -std::sqrt(modelconst::kC2 * C(modelconst::kC1 * (h * h) - V[j], 0.0));
    }
    const C kTop = k[N - 1];
    if (kTop == 0.0) {  // D of the ambient is singular: no amplitudes
      AmplitudeR[i] = AmplitudeT[i] = C(kNaN, kNaN);
      continue;
    }
    // M (1, 0) = D_N-1^-1 (u1, u2) exp(logScale); for one layer M = D_0^-1.
    C u1 = 1.0, u2 = 0.0;
    double logScale = 0.0;
    if (N >= 2) AmplitudeColumn(k.data(), Thickness.data(), N, u1, u2, logScale);
    const C m11 = (u1 + u2 / kTop) / 2.0;
    const C m21 = (u1 - u2 / kTop) / 2.0;
    AmplitudeR[i] = m21 / m11;
    // 1 / M11 = exp(-logScale) / m11, formed without overflow.
    const C t = 1.0 / m11;
    const double big = std::max(std::fabs(t.real()), std::fabs(t.imag()));
    int n = 0;
    if (big != 0.0 && std::isfinite(big)) std::frexp(big, &n);
    const double f = std::exp(n * 0.69314718055994530942 - logScale);
    AmplitudeT[i] = C(std::ldexp(t.real(), -n) * f, std::ldexp(t.imag(), -n) * f);
  }
}

void ReflectivitySpinFlip(const TRealVector& Qz, const TRealVector& Thickness,
                          const TRealVector& Vup, const TRealVector& Vdown,
                          const TRealVector& PotentialIm, const TRealVector& Phi, TRealVector& Ruu,
                          TRealVector& Rdd, TRealVector& Rud, TRealVector& Rdu, TRealVector& Tuu,
                          TRealVector& Tdd, TRealVector& Tud, TRealVector& Tdu) {
  CheckLayerVectors(Thickness, {&Vup, &Vdown, &PotentialIm, &Phi}, {});
  const int N = static_cast<int>(Thickness.size());
  std::vector<Cplx> rotation(kernels::LayerSlots(N));
  kernels::SpinFlipRotations(Phi.data(), N, rotation.data());
  const kernels::SpinFlipStack s{Thickness.data(), Vup.data(), Vdown.data(),   PotentialIm.data(),
                                 Phi.data(),       N,          rotation.data()};
  TRealVector* outs[8] = {&Ruu, &Rdd, &Rud, &Rdu, &Tuu, &Tdd, &Tud, &Tdu};
  double* out[8];
  for (int c = 0; c < 8; ++c) {
    outs[c]->resize(Qz.size());
    out[c] = outs[c]->data();
  }
  std::vector<Cplx> scratch(kernels::SpinFlipScratch(N));
  kernels::SpinFlipBlock(s, Qz.data(), Qz.size(), out, scratch.data());
}

void ReflectivitySpinFlipHighField(const TRealVector& Angles, const TRealVector& Qz,
                                   const TRealVector& Thickness, const TRealVector& Vup,
                                   const TRealVector& Vdown, const TRealVector& PotentialIm,
                                   const TRealVector& Sigma, const TRealVector& TotalInduction,
                                   const TRealVector& TotalInductionTheta,
                                   const TRealVector& TotalInductionPhi, TRealVector& Ruu,
                                   TRealVector& Rdu, TRealVector& Rud, TRealVector& Rdd) {
  const kernels::HighFieldSetup setup(Thickness, Vup, Vdown, PotentialIm, Sigma, TotalInduction,
                                      TotalInductionTheta, TotalInductionPhi);
  if (Angles.size() < Qz.size()) {
    throw EModelError("The high-field reflectivity needs an incidence angle for every Qz");
  }
  const int N = setup.Stack().N;
  TRealVector* outs[4] = {&Ruu, &Rdu, &Rud, &Rdd};
  double* out[4];
  for (int c = 0; c < 4; ++c) {
    outs[c]->resize(Qz.size());
    out[c] = outs[c]->data();
  }
  std::vector<Cplx> scratch(kernels::HighFieldScratch(N));
  kernels::HighFieldBlock(setup.Stack(), Angles.data(), Qz.data(), Qz.size(), out, scratch.data());
}
