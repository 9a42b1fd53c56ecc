// The vector kernels on eight points at a time: AVX-512 registers hold the
// real and the imaginary parts of eight wave vectors, SLEEF gives the vector
// exponentials, sines and cosines. This file is compiled for AVX-512 (F and
// DQ) and only entered after a run-time check of the processor.
#include <immintrin.h>
#include <sleef.h>

#include "reflectivity/KernelBlocks.h"
#include "reflectivity/KernelsVector.h"

namespace kernels {

namespace {

struct Avx512Lanes {
  using reg = __m512d;
  using mask = __mmask8;
  static constexpr int W = 8;
  static reg set1(double x) { return _mm512_set1_pd(x); }
  static reg zero() { return _mm512_setzero_pd(); }
  static reg load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, reg v) { _mm512_storeu_pd(p, v); }
  static reg add(reg a, reg b) { return _mm512_add_pd(a, b); }
  static reg sub(reg a, reg b) { return _mm512_sub_pd(a, b); }
  static reg mul(reg a, reg b) { return _mm512_mul_pd(a, b); }
  static reg max(reg a, reg b) { return _mm512_mask_max_pd(a, 0xFF, a, b); }
  static reg div(reg a, reg b) { return _mm512_div_pd(a, b); }
  // (The masked form: GCC's plain one reads an undefined register and warns.)
  static reg sqrt(reg a) { return _mm512_mask_sqrt_pd(a, 0xFF, a); }
  // Square roots and divisions of eight lanes take as long as of four on
  // these processors. The kernels' few per layer are therefore the estimates
  // of 1 / sqrt and 1 / x (to 2^-14), refined by two Newton steps and a last
  // correction from the exact residual (a fused multiply-add): that gives the
  // correctly rounded result but in rare last-place ties. Lanes outside the
  // range where the estimates hold (zero, subnormal, huge, infinite or NaN)
  // take the exact instructions for the whole register.
  static bool inRange(reg a) {
    const mask lo = _mm512_cmp_pd_mask(a, _mm512_set1_pd(1e-290), _CMP_GE_OQ);
    const mask hi = _mm512_cmp_pd_mask(a, _mm512_set1_pd(1e290), _CMP_LE_OQ);
    return static_cast<mask>(lo & hi) == 0xFF;
  }
  // sqrt(u) and y / (2 sqrt(u)).
  static void rootAndQuotient(reg u, reg y, reg& t, reg& q) {
    if (!inRange(u)) {
      t = sqrt(u);
      q = _mm512_div_pd(y, _mm512_add_pd(t, t));
      return;
    }
    const reg half = _mm512_set1_pd(0.5), threeHalves = _mm512_set1_pd(1.5);
    const reg h = _mm512_mul_pd(half, u);
    reg r = _mm512_mask_rsqrt14_pd(u, 0xFF, u);
    r = _mm512_mul_pd(r, _mm512_sub_pd(threeHalves, _mm512_mul_pd(h, _mm512_mul_pd(r, r))));
    r = _mm512_mul_pd(r, _mm512_sub_pd(threeHalves, _mm512_mul_pd(h, _mm512_mul_pd(r, r))));
    const reg hr = _mm512_mul_pd(half, r);  // about 1 / (2 sqrt(u))
    const reg t0 = _mm512_mul_pd(u, r);
    t = _mm512_fmadd_pd(_mm512_fnmadd_pd(t0, t0, u), hr, t0);
    const reg twoT = _mm512_add_pd(t, t);
    const reg q0 = _mm512_mul_pd(y, hr);
    q = _mm512_fmadd_pd(_mm512_fnmadd_pd(q0, twoT, y), hr, q0);
  }
  static reg recip(reg a) {
    if (!inRange(abs(a))) return _mm512_div_pd(_mm512_set1_pd(1.0), a);
    const reg one = _mm512_set1_pd(1.0), two = _mm512_set1_pd(2.0);
    reg x = _mm512_mask_rcp14_pd(a, 0xFF, a);
    x = _mm512_mul_pd(x, _mm512_sub_pd(two, _mm512_mul_pd(a, x)));
    x = _mm512_mul_pd(x, _mm512_sub_pd(two, _mm512_mul_pd(a, x)));
    return _mm512_fmadd_pd(x, _mm512_fnmadd_pd(a, x, one), x);
  }
  static reg abs(reg a) { return _mm512_andnot_pd(_mm512_set1_pd(-0.0), a); }
  // |a| with the sign of b (a >= 0).
  static reg withSignOf(reg a, reg b) {
    return _mm512_or_pd(a, _mm512_and_pd(_mm512_set1_pd(-0.0), b));
  }
  static mask ge(reg a, reg b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
  static mask eq(reg a, reg b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
  static mask gt(reg a, reg b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
  static mask lt(reg a, reg b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
  static mask both(mask a, mask b) { return static_cast<mask>(a & b); }
  static mask either(mask a, mask b) { return static_cast<mask>(a | b); }
  static bool any(mask m) { return m != 0; }
  // b where m is set, a elsewhere.
  static reg blend(reg a, reg b, mask m) { return _mm512_mask_blend_pd(m, a, b); }
  // About 1 / sqrt(a) (to 2^-14, then one Newton step), for renormalising.
  // (The masked form: GCC's plain one reads an undefined register and warns.)
  static reg invSqrtScale(reg a) {
    const reg y = _mm512_mask_rsqrt14_pd(a, 0xFF, a);
    const reg h = _mm512_mul_pd(_mm512_set1_pd(0.5), a);
    return _mm512_mul_pd(y,
                         _mm512_sub_pd(_mm512_set1_pd(1.5), _mm512_mul_pd(h, _mm512_mul_pd(y, y))));
  }
  static reg exp(reg a) { return Sleef_expd8_u10avx512f(a); }
  static void sincos(reg a, reg& s, reg& c) {
    const Sleef___m512d_2 r = Sleef_sincosd8_u10avx512f(a);
    s = r.x;
    c = r.y;
  }
  // To 3.5 ULP: where the results stay within 1e-12 of the 1-ULP ones.
  static void sincosFast(reg a, reg& s, reg& c) {
    const Sleef___m512d_2 r = Sleef_sincosd8_u35avx512f(a);
    s = r.x;
    c = r.y;
  }
};

}  // namespace

void NonPolarisedBlockAvx512(const NonPolStack& s, const double* q, std::size_t n, double* R,
                             double* T, Cplx* scratch) {
  NonPolarisedBlockV<Avx512Lanes>(s, q, n, R, T, scratch);
}

void SpinFlipBlockAvx512(const SpinFlipStack& s, const double* q, std::size_t n,
                         double* const out[8], Cplx* scratch) {
  SpinFlipBlockV<Avx512Lanes>(s, q, n, out, scratch);
}

void HighFieldBlockAvx512(const HighFieldStack& s, const double* angle, const double* q,
                          std::size_t n, double* const out[4], Cplx* scratch) {
  HighFieldBlockV<Avx512Lanes>(s, angle, q, n, out, scratch);
}

}  // namespace kernels
