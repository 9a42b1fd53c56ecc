// The vector kernels on four points at a time: AVX2 registers hold the real
// and the imaginary parts of four wave vectors, SLEEF gives the vector
// exponentials, sines and cosines. This file is compiled for AVX2 and only
// entered after a run-time check of the processor.
#include <immintrin.h>
#include <sleef.h>

#include "reflectivity/KernelBlocks.h"
#include "reflectivity/KernelsVector.h"

namespace kernels {

namespace {

struct Avx2Lanes {
  using reg = __m256d;
  using mask = __m256d;
  static constexpr int W = 4;
  static reg set1(double x) { return _mm256_set1_pd(x); }
  static reg zero() { return _mm256_setzero_pd(); }
  static reg load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, reg v) { _mm256_storeu_pd(p, v); }
  static reg add(reg a, reg b) { return _mm256_add_pd(a, b); }
  static reg sub(reg a, reg b) { return _mm256_sub_pd(a, b); }
  static reg mul(reg a, reg b) { return _mm256_mul_pd(a, b); }
  static reg max(reg a, reg b) { return _mm256_max_pd(a, b); }
  static reg div(reg a, reg b) { return _mm256_div_pd(a, b); }
  static reg sqrt(reg a) { return _mm256_sqrt_pd(a); }
  // sqrt(u) and y / (2 sqrt(u)).
  static void rootAndQuotient(reg u, reg y, reg& t, reg& q) {
    t = _mm256_sqrt_pd(u);
    q = _mm256_div_pd(y, _mm256_add_pd(t, t));
  }
  static reg recip(reg a) { return _mm256_div_pd(_mm256_set1_pd(1.0), a); }
  static reg abs(reg a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
  // |a| with the sign of b (a >= 0).
  static reg withSignOf(reg a, reg b) {
    return _mm256_or_pd(a, _mm256_and_pd(_mm256_set1_pd(-0.0), b));
  }
  static mask ge(reg a, reg b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
  static mask eq(reg a, reg b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
  static mask gt(reg a, reg b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
  static mask lt(reg a, reg b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
  static mask both(mask a, mask b) { return _mm256_and_pd(a, b); }
  static mask either(mask a, mask b) { return _mm256_or_pd(a, b); }
  static bool any(mask m) { return _mm256_movemask_pd(m) != 0; }
  // b where m is set, a elsewhere.
  static reg blend(reg a, reg b, mask m) { return _mm256_blendv_pd(a, b, m); }
  // About 1 / sqrt(a), for renormalising (here exact).
  static reg invSqrtScale(reg a) { return _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_sqrt_pd(a)); }
  static reg exp(reg a) { return Sleef_expd4_u10avx2(a); }
  static void sincos(reg a, reg& s, reg& c) {
    const Sleef___m256d_2 r = Sleef_sincosd4_u10avx2(a);
    s = r.x;
    c = r.y;
  }
  // To 3.5 ULP: where the results stay within 1e-12 of the 1-ULP ones.
  static void sincosFast(reg a, reg& s, reg& c) {
    const Sleef___m256d_2 r = Sleef_sincosd4_u35avx2(a);
    s = r.x;
    c = r.y;
  }
};

}  // namespace

void NonPolarisedBlockAvx2(const NonPolStack& s, const double* q, std::size_t n, double* R,
                           double* T, Cplx* scratch) {
  NonPolarisedBlockV<Avx2Lanes>(s, q, n, R, T, scratch);
}

void SpinFlipBlockAvx2(const SpinFlipStack& s, const double* q, std::size_t n, double* const out[8],
                       Cplx* scratch) {
  SpinFlipBlockV<Avx2Lanes>(s, q, n, out, scratch);
}

void HighFieldBlockAvx2(const HighFieldStack& s, const double* angle, const double* q,
                        std::size_t n, double* const out[4], Cplx* scratch) {
  HighFieldBlockV<Avx2Lanes>(s, angle, q, n, out, scratch);
}

}  // namespace kernels
