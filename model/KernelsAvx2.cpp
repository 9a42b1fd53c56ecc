// The non-polarised kernel on four points at a time: AVX2 registers hold the
// real and the imaginary parts of four wave vectors, SLEEF gives the vector
// exponentials, sines and cosines. This file is compiled for AVX2 and only
// entered after a run-time check of the processor; the formulas and their
// order are those of the scalar kernel.
#include <immintrin.h>
#include <sleef.h>

#include <cstddef>

#include "model/KernelBlocks.h"
#include "model/ModelConstants.h"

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
    VC m11{one, zero}, m12{zero, zero}, m21{zero, zero}, m22{one, zero};
    for (int j = N - 2; j >= 0; --j) {
      const VC kj{_mm256_loadu_pd(kbuf + 8 * j), _mm256_loadu_pd(kbuf + 8 * j + 4)};
      const VC kj1{_mm256_loadu_pd(kbuf + 8 * (j + 1)), _mm256_loadu_pd(kbuf + 8 * (j + 1) + 4)};
      const VC inv = Recip(kj1);
      const VC a = Mul(Add(kj1, kj), inv);
      const VC b = Mul(Sub(kj1, kj), inv);
      const __m256d c = _mm256_set1_pd(-s.sigma[j] * s.sigma[j] / 2.0);
      const VC dm = Sub(kj, kj1);
      const VC dp = Add(kj, kj1);
      const VC Em = Exp(Scale(Mul(dm, dm), c));
      const VC Ep = Exp(Scale(Mul(dp, dp), c));
      // P = exp(i k d) and 1 / P from one sine and cosine.
      const __m256d d = _mm256_set1_pd(s.d[j]);
      const __m256d phase = _mm256_mul_pd(kj.re, d);
      const __m256d damp = _mm256_mul_pd(kj.im, d);
      const Sleef___m256d_2 sc = Sleef_sincosd4_u10avx2(phase);
      const __m256d mP = Sleef_expd4_u10avx2(_mm256_sub_pd(zero, damp));
      const __m256d mPi = _mm256_div_pd(one, mP);
      const VC P{_mm256_mul_pd(mP, sc.y), _mm256_mul_pd(mP, sc.x)};
      const VC Pi{_mm256_mul_pd(mPi, sc.y), _mm256_sub_pd(zero, _mm256_mul_pd(mPi, sc.x))};
      const VC aP = Mul(a, P), aPi = Mul(a, Pi), bP = Mul(b, P), bPi = Mul(b, Pi);
      const VC A11 = Scale(Mul(aP, Em), half);
      const VC A12 = Scale(Mul(bPi, Ep), half);
      const VC A21 = Scale(Mul(bP, Ep), half);
      const VC A22 = Scale(Mul(aPi, Em), half);
      const VC n11 = Add(Mul(m11, A11), Mul(m12, A21));
      const VC n12 = Add(Mul(m11, A12), Mul(m12, A22));
      const VC n21 = Add(Mul(m21, A11), Mul(m22, A21));
      const VC n22 = Add(Mul(m21, A12), Mul(m22, A22));
      m11 = n11;
      m12 = n12;
      m21 = n21;
      m22 = n22;
    }
    const __m256d d11 = Norm(m11);
    alignas(32) double rv[4], tv[4];
    _mm256_store_pd(rv, _mm256_div_pd(Norm(m21), d11));
    _mm256_store_pd(tv, _mm256_div_pd(one, d11));
    for (int l = 0; l < 4 && i0 + l < n; ++l) {
      R[i0 + l] = rv[l];
      T[i0 + l] = tv[l];
    }
  }
}

}  // namespace kernels
