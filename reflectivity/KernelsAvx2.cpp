// The non-polarised kernel on four points at a time: AVX2 registers hold the
// real and the imaginary parts of four wave vectors, SLEEF gives the vector
// exponentials, sines and cosines. This file is compiled for AVX2 and only
// entered after a run-time check of the processor; the formulas and their
// order are those of the scalar kernel.
#include <immintrin.h>
#include <sleef.h>

#include <cmath>
#include <cstddef>

#include "model/ModelConstants.h"
#include "reflectivity/KernelBlocks.h"

namespace kernels {

namespace {

struct VC {
  __m256d re;
  __m256d im;
};

inline VC Add(VC a, VC b) { return {_mm256_add_pd(a.re, b.re), _mm256_add_pd(a.im, b.im)}; }
inline VC Sub(VC a, VC b) { return {_mm256_sub_pd(a.re, b.re), _mm256_sub_pd(a.im, b.im)}; }
inline VC Mul(VC a, VC b) {
  return {_mm256_sub_pd(_mm256_mul_pd(a.re, b.re), _mm256_mul_pd(a.im, b.im)),
          _mm256_add_pd(_mm256_mul_pd(a.re, b.im), _mm256_mul_pd(a.im, b.re))};
}
inline VC Scale(VC a, __m256d s) { return {_mm256_mul_pd(a.re, s), _mm256_mul_pd(a.im, s)}; }
inline __m256d Norm(VC a) {
  return _mm256_add_pd(_mm256_mul_pd(a.re, a.re), _mm256_mul_pd(a.im, a.im));
}
// 1 / b.
inline VC Recip(VC b) {
  const __m256d inv = _mm256_div_pd(_mm256_set1_pd(1.0), Norm(b));
  const __m256d zero = _mm256_setzero_pd();
  return {_mm256_mul_pd(b.re, inv), _mm256_mul_pd(_mm256_sub_pd(zero, b.im), inv)};
}
// exp(a) for complex a.
inline VC Exp(VC a) {
  const __m256d m = Sleef_expd4_u10avx2(a.re);
  const Sleef___m256d_2 sc = Sleef_sincosd4_u10avx2(a.im);
  return {_mm256_mul_pd(m, sc.y), _mm256_mul_pd(m, sc.x)};
}
// The principal square root of x + i y (see the scalar kernel): with
// t = sqrt((|w| + |x|) / 2), t + i y / 2t for x >= 0 and |y| / 2t + i sign(y) t
// for x < 0.
inline VC Sqrt(__m256d x, __m256d y) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d signMask = _mm256_set1_pd(-0.0);
  const __m256d r = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y)));
  const __m256d absX = _mm256_andnot_pd(signMask, x);
  const __m256d t = _mm256_sqrt_pd(_mm256_mul_pd(half, _mm256_add_pd(r, absX)));
  const __m256d other = _mm256_div_pd(y, _mm256_add_pd(t, t));  // y / 2t
  const __m256d positive = _mm256_cmp_pd(x, zero, _CMP_GE_OQ);
  const __m256d reNeg = _mm256_andnot_pd(signMask, other);
  const __m256d imNeg = _mm256_or_pd(t, _mm256_and_pd(signMask, y));
  __m256d re = _mm256_blendv_pd(reNeg, t, positive);
  __m256d im = _mm256_blendv_pd(imNeg, other, positive);
  // 0 + i y with y = +-0 gives itself.
  const __m256d bothZero =
      _mm256_and_pd(_mm256_cmp_pd(x, zero, _CMP_EQ_OQ), _mm256_cmp_pd(y, zero, _CMP_EQ_OQ));
  re = _mm256_blendv_pd(re, zero, bothZero);
  im = _mm256_blendv_pd(im, y, bothZero);
  return {re, im};
}

}  // namespace

void NonPolarisedBlockAvx2(const NonPolStack& s, const double* q, std::size_t n, double* R,
                           double* T, Cplx* scratch) {
  const int N = s.N;
  // Per layer the wave vectors of the four points: re[4], im[4].
  double* kbuf = reinterpret_cast<double*>(scratch);
  const __m256d c1 = _mm256_set1_pd(modelconst::kC1);
  const __m256d c2 = _mm256_set1_pd(modelconst::kC2);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d one = _mm256_set1_pd(1.0);
  for (std::size_t i0 = 0; i0 < n; i0 += 4) {
    // A short last group repeats its last point in the unused lanes.
    alignas(32) double qv[4];
    for (int l = 0; l < 4; ++l) qv[l] = q[i0 + l < n ? i0 + l : n - 1];
    const __m256d h = _mm256_mul_pd(_mm256_load_pd(qv), half);
    const __m256d base = _mm256_mul_pd(c1, _mm256_mul_pd(h, h));
    for (int j = 0; j < N; ++j) {
      const __m256d re = _mm256_sub_pd(base, _mm256_set1_pd(s.V[j]));
      const __m256d im = _mm256_sub_pd(zero, _mm256_set1_pd(s.W[j]));
      const VC w = Sqrt(_mm256_mul_pd(c2, re), _mm256_mul_pd(c2, im));
      _mm256_storeu_pd(kbuf + 8 * j, _mm256_sub_pd(zero, w.re));
      _mm256_storeu_pd(kbuf + 8 * j + 4, _mm256_sub_pd(zero, w.im));
    }
    // The column (M11, M21) built from the substrate up, as in the scalar
    // kernel (InterfaceStep there), with the common phase of exp(c dm^2) left
    // out.
    VC v1{one, zero}, v2{zero, zero};
    for (int j = 0; j <= N - 2; ++j) {
      const VC kj{_mm256_loadu_pd(kbuf + 8 * j), _mm256_loadu_pd(kbuf + 8 * j + 4)};
      const VC kj1{_mm256_loadu_pd(kbuf + 8 * (j + 1)), _mm256_loadu_pd(kbuf + 8 * (j + 1) + 4)};
      // The factor 1/2 of the interface matrix is folded into a and b.
      const VC inv = Scale(Recip(kj1), half);
      VC a = Mul(Add(kj1, kj), inv);
      VC b = Mul(Sub(kj1, kj), inv);
      if (s.sigma[j] != 0.0) {  // exp(0) = 1 exactly: nothing to do without roughness
        const double cs = -s.sigma[j] * s.sigma[j] / 2.0;
        const __m256d c = _mm256_set1_pd(cs);
        const VC dm = Sub(kj, kj1);
        const VC dp = Add(kj, kj1);
        const __m256d em = Sleef_expd4_u10avx2(_mm256_mul_pd(
            c, _mm256_sub_pd(_mm256_mul_pd(dm.re, dm.re), _mm256_mul_pd(dm.im, dm.im))));
        const __m256d ep = Sleef_expd4_u10avx2(_mm256_mul_pd(
            c, _mm256_sub_pd(_mm256_mul_pd(dp.re, dp.re), _mm256_mul_pd(dp.im, dp.im))));
        const __m256d theta = _mm256_mul_pd(
            _mm256_set1_pd(4.0 * cs),
            _mm256_add_pd(_mm256_mul_pd(kj.re, kj1.im), _mm256_mul_pd(kj.im, kj1.re)));
        const Sleef___m256d_2 rot = Sleef_sincosd4_u10avx2(theta);
        a = Scale(a, em);
        b = Mul(Scale(b, ep), VC{rot.y, rot.x});
      }
      // P = exp(i k d) and 1 / P from one sine and cosine.
      const __m256d d = _mm256_set1_pd(s.d[j]);
      const __m256d phase = _mm256_mul_pd(kj.re, d);
      const __m256d damp = _mm256_mul_pd(kj.im, d);
      const Sleef___m256d_2 sc = Sleef_sincosd4_u10avx2(phase);
      const __m256d mP = Sleef_expd4_u10avx2(_mm256_sub_pd(zero, damp));
      const __m256d mPi = _mm256_div_pd(one, mP);
      const VC P{_mm256_mul_pd(mP, sc.y), _mm256_mul_pd(mP, sc.x)};
      const VC Pi{_mm256_mul_pd(mPi, sc.y), _mm256_sub_pd(zero, _mm256_mul_pd(mPi, sc.x))};
      if (j == 0) {  // (v1, v2) = (1, 0): the column of A_0, without 1 / P times 0
        v1 = Mul(a, P);
        v2 = Mul(b, P);
      } else {
        const VC x = Mul(P, v1);
        const VC y = Mul(Pi, v2);
        v1 = Add(Mul(a, x), Mul(b, y));
        v2 = Add(Mul(b, x), Mul(a, y));
      }
    }
    const __m256d d11 = Norm(v1);
    alignas(32) double rv[4], tv[4];
    _mm256_store_pd(rv, _mm256_div_pd(Norm(v2), d11));
    _mm256_store_pd(tv, _mm256_div_pd(one, d11));
    for (int l = 0; l < 4 && i0 + l < n; ++l) {
      R[i0 + l] = rv[l];
      T[i0 + l] = tv[l];
    }
  }
}

namespace {

inline VC Load(const double* p) { return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)}; }
inline void Store(double* p, VC v) {
  _mm256_storeu_pd(p, v.re);
  _mm256_storeu_pd(p + 4, v.im);
}
inline VC Broadcast(Cplx c) { return {_mm256_set1_pd(c.re), _mm256_set1_pd(c.im)}; }
inline VC Neg(VC a) {
  const __m256d zero = _mm256_setzero_pd();
  return {_mm256_sub_pd(zero, a.re), _mm256_sub_pd(zero, a.im)};
}
// exp(i a) and exp(-i a) from one sine and cosine and one exponential.
inline void ExpIPair(VC a, VC& e, VC& inv) {
  const Sleef___m256d_2 sc = Sleef_sincosd4_u10avx2(a.re);
  const __m256d m = Sleef_expd4_u10avx2(_mm256_sub_pd(_mm256_setzero_pd(), a.im));
  const __m256d mi = _mm256_div_pd(_mm256_set1_pd(1.0), m);
  e = {_mm256_mul_pd(m, sc.y), _mm256_mul_pd(m, sc.x)};
  inv = {_mm256_mul_pd(mi, sc.y), _mm256_sub_pd(_mm256_setzero_pd(), _mm256_mul_pd(mi, sc.x))};
}

struct VM4 {
  VC a[4][4];
};

inline void Mul4(const VM4& x, const VM4& y, VM4& out) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      VC s = Mul(x.a[i][0], y.a[0][j]);
      s = Add(s, Mul(x.a[i][1], y.a[1][j]));
      s = Add(s, Mul(x.a[i][2], y.a[2][j]));
      s = Add(s, Mul(x.a[i][3], y.a[3][j]));
      out.a[i][j] = s;
    }
  }
}

// |(m[row][0] m[2][2] - m[row][2] m[2][0]) / (m[0][0] m[2][2] - m[0][2] m[2][0])|^2
inline __m256d FlipRatio(const VC (*m)[4], int row) {
  const VC delta = Sub(Mul(m[0][0], m[2][2]), Mul(m[0][2], m[2][0]));
  const VC num = Sub(Mul(m[row][0], m[2][2]), Mul(m[row][2], m[2][0]));
  return _mm256_div_pd(Norm(num), Norm(delta));
}

inline void StoreLanes(double* dst, __m256d v, std::size_t i0, std::size_t n) {
  alignas(32) double tmp[4];
  _mm256_store_pd(tmp, v);
  for (std::size_t l = 0; l < 4 && i0 + l < n; ++l) dst[i0 + l] = tmp[l];
}

inline __m256d LoadPadded(const double* q, std::size_t i0, std::size_t n) {
  alignas(32) double v[4];
  for (std::size_t l = 0; l < 4; ++l) v[l] = q[i0 + l < n ? i0 + l : n - 1];
  return _mm256_load_pd(v);
}

}  // namespace

void SpinFlipBlockAvx2(const SpinFlipStack& s, const double* q, std::size_t n, double* const out[8],
                       Cplx* scratch) {
  const int N = s.N;
  double* kbuf = reinterpret_cast<double*>(scratch);  // per layer: k+ (8 doubles), k- (8)
  const __m256d c1 = _mm256_set1_pd(modelconst::kC1);
  const __m256d c2 = _mm256_set1_pd(modelconst::kC2);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d half = _mm256_set1_pd(0.5);
  for (std::size_t i0 = 0; i0 < n; i0 += 4) {
    const __m256d h = _mm256_mul_pd(LoadPadded(q, i0, n), half);
    const __m256d base = _mm256_mul_pd(c1, _mm256_mul_pd(h, h));
    for (int j = 0; j < N; ++j) {
      const __m256d im = _mm256_mul_pd(c2, _mm256_sub_pd(zero, _mm256_set1_pd(s.W[j])));
      Store(kbuf + 16 * j,
            Sqrt(_mm256_mul_pd(c2, _mm256_sub_pd(base, _mm256_set1_pd(s.Vup[j]))), im));
      Store(kbuf + 16 * j + 8,
            Sqrt(_mm256_mul_pd(c2, _mm256_sub_pd(base, _mm256_set1_pd(s.Vdown[j]))), im));
    }
    VM4 M;
    {
      const int j = N - 1;
      const __m256d c = _mm256_set1_pd(s.rotation[j].re);
      const __m256d sn = _mm256_set1_pd(s.rotation[j].im);
      const VC ikp = Recip(Load(kbuf + 16 * j));
      const VC ikm = Recip(Load(kbuf + 16 * j + 8));
      const VC cp = Scale(ikp, c), sp = Scale(ikp, sn);
      const VC cm = Scale(ikm, c), sm = Scale(ikm, sn);
      const VC cr{c, zero}, sr{sn, zero};
      const VC msr = Neg(sr);
      M.a[0][0] = cr;
      M.a[0][1] = cp;
      M.a[0][2] = sr;
      M.a[0][3] = sp;
      M.a[1][0] = cr;
      M.a[1][1] = Neg(cp);
      M.a[1][2] = sr;
      M.a[1][3] = Neg(sp);
      M.a[2][0] = msr;
      M.a[2][1] = Neg(sm);
      M.a[2][2] = cr;
      M.a[2][3] = cm;
      M.a[3][0] = msr;
      M.a[3][1] = sm;
      M.a[3][2] = cr;
      M.a[3][3] = Neg(cm);
    }
    for (int j = N - 2; j >= 1; --j) {
      const __m256d c = _mm256_set1_pd(s.rotation[j].re);
      const __m256d sn = _mm256_set1_pd(s.rotation[j].im);
      const __m256d d = _mm256_set1_pd(-s.d[j]);
      const VC kp = Load(kbuf + 16 * j), km = Load(kbuf + 16 * j + 8);
      VC Ep, Epi, Em, Emi;
      ExpIPair(Scale(kp, d), Ep, Epi);  // exp(-i k+ d) and its reciprocal
      ExpIPair(Scale(km, d), Em, Emi);
      const VC Cp = Add(Ep, Epi), Sp = Sub(Ep, Epi);
      const VC Cm = Add(Em, Emi), Sm = Sub(Em, Emi);
      const VC Spk = Mul(Sp, Recip(kp)), Smk = Mul(Sm, Recip(km));
      const VC kSp = Mul(kp, Sp), kSm = Mul(km, Sm);
      for (int r = 0; r < 4; ++r) {
        VC* row = M.a[r];
        const VC y0 = Add(Mul(row[0], Cp), Mul(row[1], kSp));
        const VC y1 = Add(Mul(row[0], Spk), Mul(row[1], Cp));
        const VC z0 = Add(Mul(row[2], Cm), Mul(row[3], kSm));
        const VC z1 = Add(Mul(row[2], Smk), Mul(row[3], Cm));
        row[0] = Sub(Scale(y0, c), Scale(z0, sn));
        row[1] = Sub(Scale(y1, c), Scale(z1, sn));
        row[2] = Add(Scale(y0, sn), Scale(z0, c));
        row[3] = Add(Scale(y1, sn), Scale(z1, c));
      }
    }
    VC m[4][4];
    const VC k0p = Load(kbuf), k0m = Load(kbuf + 8);
    for (int r = 0; r < 4; ++r) {
      const VC m1k = Mul(M.a[r][1], k0p);
      const VC m3k = Mul(M.a[r][3], k0m);
      m[r][0] = Add(M.a[r][0], m1k);
      m[r][1] = Sub(M.a[r][0], m1k);
      m[r][2] = Add(M.a[r][2], m3k);
      m[r][3] = Sub(M.a[r][2], m3k);
    }
    const __m256d delta = Norm(Sub(Mul(m[0][0], m[2][2]), Mul(m[0][2], m[2][0])));
    StoreLanes(out[0], FlipRatio(m, 1), i0, n);
    StoreLanes(out[1],
               _mm256_div_pd(Norm(Sub(Mul(m[0][0], m[3][2]), Mul(m[0][2], m[3][0]))), delta), i0,
               n);
    StoreLanes(out[2], FlipRatio(m, 3), i0, n);
    StoreLanes(out[3],
               _mm256_div_pd(Norm(Sub(Mul(m[0][0], m[1][2]), Mul(m[0][2], m[1][0]))), delta), i0,
               n);
    StoreLanes(out[4], _mm256_div_pd(Norm(m[2][2]), delta), i0, n);
    StoreLanes(out[5], _mm256_div_pd(Norm(m[0][0]), delta), i0, n);
    StoreLanes(out[6], _mm256_div_pd(Norm(m[2][0]), delta), i0, n);
    StoreLanes(out[7], _mm256_div_pd(Norm(m[0][2]), delta), i0, n);
  }
}

namespace {

// The 2 x 2 interface block of the high-field kernel (see the scalar kernel).
inline void HighFieldBlockInto(VC (*m)[4], int r, int c, VC h, VC U, VC iu, VC ue, VC uinv, VC K,
                               VC ke, VC kinv, __m256d e) {
  const VC dm = Sub(K, U), dp = Add(K, U);
  const VC Em = Exp(Scale(Mul(dm, dm), e));
  const VC Ep = Exp(Scale(Mul(dp, dp), e));
  const VC Pm = Mul(ke, uinv);
  const VC Pmi = Mul(kinv, ue);
  const VC Pp = Mul(ke, ue);
  const VC Ppi = Mul(kinv, uinv);
  const VC sum = Mul(dp, iu);
  const VC diff = Mul(Neg(dm), iu);
  m[r][c] = Mul(h, Mul(Mul(sum, Pm), Em));
  m[r][c + 1] = Mul(h, Mul(Mul(diff, Ppi), Ep));
  m[r + 1][c] = Mul(h, Mul(Mul(diff, Pp), Ep));
  m[r + 1][c + 1] = Mul(h, Mul(Mul(sum, Pmi), Em));
}

}  // namespace

void HighFieldBlockAvx2(const HighFieldStack& s, const double* angle, const double* q,
                        std::size_t n, double* const out[4], Cplx* scratch) {
  const int N = s.N;
  double* kbuf = reinterpret_cast<double*>(scratch);  // per layer: K1..K4, 8 doubles each
  const __m256d c1 = _mm256_set1_pd(modelconst::kC1);
  const __m256d c2 = _mm256_set1_pd(modelconst::kC2);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d half = _mm256_set1_pd(0.5);
  for (std::size_t i0 = 0; i0 < n; i0 += 4) {
    const __m256d hq = _mm256_mul_pd(LoadPadded(q, i0, n), half);
    const __m256d base = _mm256_mul_pd(c1, _mm256_mul_pd(hq, hq));
    // The Zeeman energy of the ambient's induction, in extended precision.
    alignas(32) double zv[4];
    for (std::size_t l = 0; l < 4; ++l) {
      const long double ca = std::cos(angle[i0 + l < n ? i0 + l : n - 1]);
      zv[l] = static_cast<double>(
          (-9.6470662e-27L * static_cast<long double>(s.ambientInduction) * ca) * ca);
    }
    const __m256d Z = _mm256_load_pd(zv);
    for (int j = 0; j < N; ++j) {
      const __m256d im = _mm256_mul_pd(c2, _mm256_sub_pd(zero, _mm256_set1_pd(s.W[j])));
      const __m256d up = _mm256_sub_pd(base, _mm256_set1_pd(s.Vup[j]));
      const __m256d down = _mm256_sub_pd(base, _mm256_set1_pd(s.Vdown[j]));
      double* k = kbuf + 32 * j;
      Store(k, Sqrt(_mm256_mul_pd(c2, _mm256_sub_pd(up, Z)), im));
      Store(k + 8, Sqrt(_mm256_mul_pd(c2, _mm256_sub_pd(down, Z)), im));
      Store(k + 16, Sqrt(_mm256_mul_pd(c2, _mm256_add_pd(down, Z)), im));
      Store(k + 24, Sqrt(_mm256_mul_pd(c2, _mm256_add_pd(up, Z)), im));
    }
    const double* top = kbuf + 32 * (N - 1);
    VC U1 = Load(top), U2 = Load(top + 16), U3 = Load(top + 16), U4 = Load(top);
    double z = 0.0;
    VM4 MA, MB, X, tmp;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        MA.a[r][c] = {_mm256_set1_pd(r == c ? 1.0 : 0.0), zero};
        MB.a[r][c] = MA.a[r][c];
      }
    for (int j = N - 2; j >= 0; --j) {
      z += s.d[j + 1];
      const __m256d zz = _mm256_set1_pd(z);
      const __m256d e = _mm256_set1_pd(-s.sigma[j] * s.sigma[j] / 2.0);
      const double* k = kbuf + 32 * j;
      const VC K1 = Load(k), K2 = Load(k + 8), K3 = Load(k + 16), K4 = Load(k + 24);
      VC u1e, u1i, u2e, u2i, u3e, u3i, u4e, u4i, k1e, k1i, k2e, k2i, k3e, k3i, k4e, k4i;
      ExpIPair(Scale(U1, zz), u1e, u1i);
      ExpIPair(Scale(U2, zz), u2e, u2i);
      ExpIPair(Scale(U3, zz), u3e, u3i);
      ExpIPair(Scale(U4, zz), u4e, u4i);
      ExpIPair(Scale(K1, zz), k1e, k1i);
      ExpIPair(Scale(K2, zz), k2e, k2i);
      ExpIPair(Scale(K3, zz), k3e, k3i);
      ExpIPair(Scale(K4, zz), k4e, k4i);
      const VC i1 = Recip(U1), i2 = Recip(U2), i3 = Recip(U3), i4 = Recip(U4);
      const VC hA = Scale(Broadcast(s.A[j]), half), hB = Scale(Broadcast(s.B[j]), half);
      const VC hC = Scale(Broadcast(s.C[j]), half), hD = Scale(Broadcast(s.D[j]), half);
      HighFieldBlockInto(X.a, 0, 0, hA, U1, i1, u1e, u1i, K1, k1e, k1i, e);
      HighFieldBlockInto(X.a, 0, 2, hC, U1, i1, u1e, u1i, K2, k2e, k2i, e);
      HighFieldBlockInto(X.a, 2, 0, hD, U2, i2, u2e, u2i, K1, k1e, k1i, e);
      HighFieldBlockInto(X.a, 2, 2, hB, U2, i2, u2e, u2i, K2, k2e, k2i, e);
      Mul4(MA, X, tmp);
      MA = tmp;
      HighFieldBlockInto(X.a, 0, 0, hB, U3, i3, u3e, u3i, K3, k3e, k3i, e);
      HighFieldBlockInto(X.a, 0, 2, hD, U3, i3, u3e, u3i, K4, k4e, k4i, e);
      HighFieldBlockInto(X.a, 2, 0, hC, U4, i4, u4e, u4i, K3, k3e, k3i, e);
      HighFieldBlockInto(X.a, 2, 2, hA, U4, i4, u4e, u4i, K4, k4e, k4i, e);
      Mul4(MB, X, tmp);
      MB = tmp;
      U1 = K1;
      U2 = K2;
      U4 = K4;
      U3 = K3;
    }
    StoreLanes(out[0], FlipRatio(MA.a, 1), i0, n);
    StoreLanes(out[1], FlipRatio(MA.a, 3), i0, n);
    StoreLanes(out[2], FlipRatio(MB.a, 3), i0, n);
    StoreLanes(out[3], FlipRatio(MB.a, 1), i0, n);
  }
}

}  // namespace kernels
