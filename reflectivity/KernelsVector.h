// The vector paths of the reflectivity kernels, written once over a lane
// type: L::W points share one register, L provides the arithmetic, the
// comparisons, the square root and reciprocal the kernels use (where the lane
// type has fast approximations refined to full precision, those), and SLEEF's
// exponential and sine-cosine for its registers (the
// sine-cosine to 1 ULP, and to 3.5 ULP in the non-polarised kernel, where the
// tests show no difference at 1e-12; the spin-flip kernels keep 1 ULP).
// Included by one source file per instruction set (KernelsAvx2.cpp,
// KernelsAvx512.cpp), each compiled for its own processor and entered only
// after a run-time check; everything here lives in an unnamed namespace so
// that the two compilations never share a symbol. The formulas and their
// order are those of the scalar kernels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "model/ModelConstants.h"
#include "reflectivity/KernelBlocks.h"

namespace kernels {
namespace {

template <class L>
struct VC {
  typename L::reg re;
  typename L::reg im;
};

template <class L>
struct Ops {
  using R = typename L::reg;
  using C = VC<L>;
  static constexpr int W = L::W;

  static C Add(C a, C b) { return {L::add(a.re, b.re), L::add(a.im, b.im)}; }
  static C Sub(C a, C b) { return {L::sub(a.re, b.re), L::sub(a.im, b.im)}; }
  static C Mul(C a, C b) {
    return {L::sub(L::mul(a.re, b.re), L::mul(a.im, b.im)),
            L::add(L::mul(a.re, b.im), L::mul(a.im, b.re))};
  }
  // conj(a) b
  static C MulConj(C a, C b) {
    return {L::add(L::mul(a.re, b.re), L::mul(a.im, b.im)),
            L::sub(L::mul(a.re, b.im), L::mul(a.im, b.re))};
  }
  static C Scale(C a, R s) { return {L::mul(a.re, s), L::mul(a.im, s)}; }
  static R Norm(C a) { return L::add(L::mul(a.re, a.re), L::mul(a.im, a.im)); }
  static C Neg(C a) { return {L::sub(L::zero(), a.re), L::sub(L::zero(), a.im)}; }
  static C Recip(C b) {
    const R inv = L::recip(Norm(b));
    return {L::mul(b.re, inv), L::mul(L::sub(L::zero(), b.im), inv)};
  }
  static C Exp(C a) {
    const R m = L::exp(a.re);
    R s, c;
    L::sincos(a.im, s, c);
    return {L::mul(m, c), L::mul(m, s)};
  }
  // exp(i a) and exp(-i a) from one sine and cosine and one exponential.
  static void ExpIPair(C a, C& e, C& inv) {
    R s, c;
    L::sincos(a.re, s, c);
    const R m = L::exp(L::sub(L::zero(), a.im));
    const R mi = L::recip(m);
    e = {L::mul(m, c), L::mul(m, s)};
    inv = {L::mul(mi, c), L::sub(L::zero(), L::mul(mi, s))};
  }
  // 1 / a and 1 / b from one division: 1 / (|a|^2 |b|^2).
  static void Recip2(C a, C b, C& ia, C& ib) {
    const R na = Norm(a), nb = Norm(b);
    const R inv = L::recip(L::mul(na, nb));
    const R fa = L::mul(nb, inv), fb = L::mul(na, inv);
    ia = {L::mul(a.re, fa), L::mul(L::sub(L::zero(), a.im), fa)};
    ib = {L::mul(b.re, fb), L::mul(L::sub(L::zero(), b.im), fb)};
  }
  // ExpIPair of a and of b with one division for both reciprocal moduli.
  static void ExpIPair2(C a, C b, C& ea, C& ia, C& eb, C& ib) {
    R sa, ca, sb, cb;
    L::sincos(a.re, sa, ca);
    L::sincos(b.re, sb, cb);
    const R ma = L::exp(L::sub(L::zero(), a.im));
    const R mb = L::exp(L::sub(L::zero(), b.im));
    const R inv = L::recip(L::mul(ma, mb));
    const R mia = L::mul(mb, inv), mib = L::mul(ma, inv);
    ea = {L::mul(ma, ca), L::mul(ma, sa)};
    ia = {L::mul(mia, ca), L::sub(L::zero(), L::mul(mia, sa))};
    eb = {L::mul(mb, cb), L::mul(mb, sb)};
    ib = {L::mul(mib, cb), L::sub(L::zero(), L::mul(mib, sb))};
  }
  // The principal square root of x + i y (see the scalar kernel): with
  // t = sqrt((|w| + |x|) / 2), t + i y / 2t for x >= 0 and |y| / 2t + i sign(y) t
  // for x < 0; 0 + i y with y = +-0 gives itself.
  static C Sqrt(R x, R y) {
    const R zero = L::zero();
    const R r = L::sqrt(L::add(L::mul(x, x), L::mul(y, y)));
    R t, other;
    L::rootAndQuotient(L::mul(L::set1(0.5), L::add(r, L::abs(x))), y, t, other);
    const auto positive = L::ge(x, zero);
    const R reNeg = L::abs(other);
    const R imNeg = L::withSignOf(t, y);
    R re = L::blend(reNeg, t, positive);
    R im = L::blend(imNeg, other, positive);
    const auto bothZero = L::both(L::eq(x, zero), L::eq(y, zero));
    re = L::blend(re, zero, bothZero);
    im = L::blend(im, y, bothZero);
    return {re, im};
  }
  static C Load(const double* p) { return {L::load(p), L::load(p + L::W)}; }
  static double MaxLane(R v) {
    alignas(64) double tmp[L::W];
    L::store(tmp, v);
    double m = tmp[0];
    for (int l = 1; l < L::W; ++l) m = tmp[l] > m || m != m ? tmp[l] : m;
    return m;
  }
  static void Store(double* p, C v) {
    L::store(p, v.re);
    L::store(p + L::W, v.im);
  }
  static C Broadcast(Cplx c) { return {L::set1(c.re), L::set1(c.im)}; }
  // The points i0 .. i0 + W - 1, a short last group repeating its last point.
  static R LoadPadded(const double* q, std::size_t i0, std::size_t n) {
    alignas(64) double v[L::W];
    for (int l = 0; l < L::W; ++l) v[l] = q[i0 + l < n ? i0 + l : n - 1];
    return L::load(v);
  }
  static void StoreLanes(double* dst, R v, std::size_t i0, std::size_t n) {
    alignas(64) double tmp[L::W];
    L::store(tmp, v);
    for (std::size_t l = 0; l < static_cast<std::size_t>(L::W) && i0 + l < n; ++l)
      dst[i0 + l] = tmp[l];
  }

  // RescaleColumn on every lane whose column lies outside its range.
  static void RescaleLanes(C& v1, C& v2, R& shift) {
    alignas(64) double a[W], b[W], c[W], d[W], e[W];
    L::store(a, v1.re);
    L::store(b, v1.im);
    L::store(c, v2.re);
    L::store(d, v2.im);
    L::store(e, shift);
    for (int l = 0; l < W; ++l) {
      Cplx x{a[l], b[l]}, y{c[l], d[l]};
      const double size = std::max(std::max(std::fabs(x.re), std::fabs(x.im)),
                                   std::max(std::fabs(y.re), std::fabs(y.im)));
      if (!(size > kColumnLargest || size < kColumnSmallest)) continue;
      RescaleColumn(x, y, e[l]);
      a[l] = x.re;
      b[l] = x.im;
      c[l] = y.re;
      d[l] = y.im;
    }
    v1 = {L::load(a), L::load(b)};
    v2 = {L::load(c), L::load(d)};
    shift = L::load(e);
  }

  // Gram-Schmidt on the two columns of w (see the scalar kernel): w <- w R^-1
  // with R = (1 / i11, r12; 0, 1 / i22). The scales are the lane type's
  // invSqrtScale: exact on AVX2, an estimate good to about 2^-28 on AVX-512.
  // The ratios of the minors do not depend on them and the transmissions use
  // the scales applied, but the second column keeps only what the projection
  // on the first leaves: the inexact scale leaves that much of the first in
  // it (rounding alone 2^-53). So a step between two renormalisations may
  // grow one column's part over the other's by at most about e^19 here (e^36
  // with exact scales) before the slower spin state is lost: the fine steps
  // (LayerSteps) grow at most e^4, and a thicker layer is crossed in its
  // eigenmodes, without steps.
  static void Orthonormalise(C (*w)[2], R& i11, C& r12, R& i22) {
    R nu = Norm(w[0][0]);
    for (int r = 1; r < 4; ++r) nu = L::add(nu, Norm(w[r][0]));
    i11 = L::invSqrtScale(nu);
    r12 = {L::zero(), L::zero()};
    for (int r = 0; r < 4; ++r) {
      w[r][0] = Scale(w[r][0], i11);
      r12 = Add(r12, MulConj(w[r][0], w[r][1]));
    }
    R nv = L::zero();
    for (int r = 0; r < 4; ++r) {
      w[r][1] = Sub(w[r][1], Mul(r12, w[r][0]));
      nv = L::add(nv, Norm(w[r][1]));
    }
    i22 = L::invSqrtScale(nv);
    for (int r = 0; r < 4; ++r) w[r][1] = Scale(w[r][1], i22);
  }
  // w <- diag(X+, X-) [[c, s], [-s, c]] w in 2 x 2 blocks, X = [[C, S / k], [k S, C]].
  static void RotateAndCross(C (*w)[2], R c, R sn, C Cp, C Spk, C kSp, C Cm, C Smk, C kSm) {
    for (int col = 0; col < 2; ++col) {
      const C a0 = Add(Scale(w[0][col], c), Scale(w[2][col], sn));
      const C a1 = Add(Scale(w[1][col], c), Scale(w[3][col], sn));
      const C b0 = Sub(Scale(w[2][col], c), Scale(w[0][col], sn));
      const C b1 = Sub(Scale(w[3][col], c), Scale(w[1][col], sn));
      w[0][col] = Add(Mul(Cp, a0), Mul(Spk, a1));
      w[1][col] = Add(Mul(kSp, a0), Mul(Cp, a1));
      w[2][col] = Add(Mul(Cm, b0), Mul(Smk, b1));
      w[3][col] = Add(Mul(kSm, b0), Mul(Cm, b1));
    }
  }
  // Orthonormalise w and G <- G R^-1 (`full`: g10 may differ from 0, after a
  // layer crossed in its eigenmodes).
  static void Renormalise(C (*w)[2], C& g00, C& g01, C& g10, C& g11, bool full) {
    R i11, i22;
    C r12;
    Orthonormalise(w, i11, r12, i22);
    const R i12 = L::mul(i11, i22);
    g01 = Sub(Scale(g01, i22), Scale(Mul(g00, r12), i12));
    g00 = Scale(g00, i11);
    if (full) {
      g11 = Sub(Scale(g11, i22), Scale(Mul(g10, r12), i12));
      g10 = Scale(g10, i11);
    } else {
      g11 = Scale(g11, i22);
    }
  }
  // The lanes of a group of complex registers as W rows of Cplx, and back.
  template <int K>
  static void ToLanes(C* const (&v)[K], Cplx (*lanes)[K]) {
    alignas(64) double re[L::W], im[L::W];
    for (int i = 0; i < K; ++i) {
      L::store(re, v[i]->re);
      L::store(im, v[i]->im);
      for (int l = 0; l < L::W; ++l) lanes[l][i] = {re[l], im[l]};
    }
  }
  template <int K>
  static void FromLanes(const Cplx (*lanes)[K], C* const (&v)[K]) {
    alignas(64) double re[L::W], im[L::W];
    for (int i = 0; i < K; ++i) {
      for (int l = 0; l < L::W; ++l) {
        re[l] = lanes[l][i].re;
        im[l] = lanes[l][i].im;
      }
      v[i]->re = L::load(re);
      v[i]->im = L::load(im);
    }
  }
  // A layer of the spin-flip kernel lane by lane, as the scalar kernel
  // crosses it (a layer some lane crosses in its eigenmodes).
  static void SpinFlipLayerByLane(C (*w)[2], C& g00, C& g01, C& g10, C& g11, C kp, C km,
                                  Cplx rotation, double d, bool nonMagnetic) {
    C* const v[14] = {&w[0][0], &w[0][1], &w[1][0], &w[1][1], &w[2][0], &w[2][1], &w[3][0],
                      &w[3][1], &g00,     &g01,     &g10,     &g11,     &kp,      &km};
    Cplx lanes[L::W][14];
    ToLanes<14>(v, lanes);
    for (int l = 0; l < L::W; ++l) {
      Cplx* x = lanes[l];
      Cplx wl[4][2] = {{x[0], x[1]}, {x[2], x[3]}, {x[4], x[5]}, {x[6], x[7]}};
      Cplx gl[2][2] = {{x[8], x[9]}, {x[10], x[11]}};
      SpinFlipLayerOfLane(wl, gl, x[12], x[13], rotation, d, nonMagnetic);
      for (int r = 0; r < 4; ++r) {
        x[2 * r] = wl[r][0];
        x[2 * r + 1] = wl[r][1];
      }
      x[8] = gl[0][0];
      x[9] = gl[0][1];
      x[10] = gl[1][0];
      x[11] = gl[1][1];
    }
    FromLanes<14>(lanes, v);
  }
  // The propagation of the high-field kernel's columns through a layer, lane
  // by lane as the scalar kernel does it.
  static void HighFieldLayerByLane(C (*WA)[2], C (*WB)[2], C K1, C K2, C K3, C K4, double d) {
    C* const v[20] = {&WA[0][0], &WA[0][1], &WA[1][0], &WA[1][1], &WA[2][0], &WA[2][1], &WA[3][0],
                      &WA[3][1], &WB[0][0], &WB[0][1], &WB[1][0], &WB[1][1], &WB[2][0], &WB[2][1],
                      &WB[3][0], &WB[3][1], &K1,       &K2,       &K3,       &K4};
    Cplx lanes[L::W][20];
    ToLanes<20>(v, lanes);
    for (int l = 0; l < L::W; ++l) {
      Cplx* x = lanes[l];
      Cplx a[4][2] = {{x[0], x[1]}, {x[2], x[3]}, {x[4], x[5]}, {x[6], x[7]}};
      Cplx b[4][2] = {{x[8], x[9]}, {x[10], x[11]}, {x[12], x[13]}, {x[14], x[15]}};
      HighFieldLayerOfLane(a, b, x + 16, d);
      for (int r = 0; r < 4; ++r) {
        x[2 * r] = a[r][0];
        x[2 * r + 1] = a[r][1];
        x[8 + 2 * r] = b[r][0];
        x[8 + 2 * r + 1] = b[r][1];
      }
    }
    FromLanes<20>(lanes, v);
  }
  // |(m[row][0] m[2][1] - m[row][1] m[2][0]) / (m[0][0] m[2][1] - m[0][1] m[2][0])|^2
  static R FlipRatio(const C (*m)[2], int row) {
    const C delta = Sub(Mul(m[0][0], m[2][1]), Mul(m[0][1], m[2][0]));
    const C num = Sub(Mul(m[row][0], m[2][1]), Mul(m[row][1], m[2][0]));
    return L::div(Norm(num), Norm(delta));
  }
};

template <class L>
void NonPolarisedBlockV(const NonPolStack& s, const double* q, std::size_t n, double* R, double* T,
                        Cplx* scratch) {
  using O = Ops<L>;
  using C = VC<L>;
  using Reg = typename L::reg;
  constexpr int W = L::W;
  const int N = s.N;
  // Per layer the wave vectors of the W points: re[W], im[W].
  double* kbuf = reinterpret_cast<double*>(scratch);
  const Reg c1 = L::set1(modelconst::kC1);
  const Reg c2 = L::set1(modelconst::kC2);
  const Reg zero = L::zero();
  const Reg half = L::set1(0.5);
  const Reg one = L::set1(1.0);
  for (std::size_t i0 = 0; i0 < n; i0 += W) {
    const Reg h = L::mul(O::LoadPadded(q, i0, n), half);
    const Reg base = L::mul(c1, L::mul(h, h));
    for (int j = 0; j < N; ++j) {
      const Reg re = L::sub(base, L::set1(s.V[j]));
      const Reg im = L::sub(zero, L::set1(s.W[j]));
      const C w = O::Sqrt(L::mul(c2, re), L::mul(c2, im));
      O::Store(kbuf + 2 * W * j, O::Neg(w));
    }
    // The column (M11, M21) built from the substrate up, as in the scalar
    // kernel (InterfaceStep there): the modulus of exp(c dm^2) collected in
    // logScale, what is left of exp(c dp^2) as exp(4 c k_j k_j+1).
    C v1{one, zero}, v2{zero, zero};
    Reg logScale = zero, shift = zero;
    const Reg largest = L::set1(kColumnLargest), smallest = L::set1(kColumnSmallest);
    for (int j = 0; j <= N - 2; ++j) {
      const C kj = O::Load(kbuf + 2 * W * j);
      const C kj1 = O::Load(kbuf + 2 * W * (j + 1));
      // The factor 1/2 of the interface matrix is folded into a and b.
      const C inv = O::Scale(O::Recip(kj1), half);
      const C a = O::Mul(O::Add(kj1, kj), inv);
      C b = O::Mul(O::Sub(kj1, kj), inv);
      if (s.sigma[j] != 0.0) {  // exp(0) = 1 exactly: nothing to do without roughness
        const double cs = -s.sigma[j] * s.sigma[j] / 2.0;
        const Reg c = L::set1(cs);
        const Reg c4 = L::set1(4.0 * cs);
        const C dm = O::Sub(kj, kj1);
        logScale = L::add(logScale, L::mul(c, L::sub(L::mul(dm.re, dm.re), L::mul(dm.im, dm.im))));
        const Reg fr = L::exp(L::mul(c4, L::sub(L::mul(kj.re, kj1.re), L::mul(kj.im, kj1.im))));
        const Reg theta = L::mul(c4, L::add(L::mul(kj.re, kj1.im), L::mul(kj.im, kj1.re)));
        Reg sn, cn;
        L::sincosFast(theta, sn, cn);
        b = O::Mul(O::Scale(b, fr), C{cn, sn});
      }
      // P / |P| and (1 / P) / |P|, the modulus collected in logScale.
      const Reg d = L::set1(s.d[j]);
      const Reg damp = L::mul(kj.im, d);
      logScale = L::sub(logScale, damp);
      const Reg m2 = L::exp(L::add(damp, damp));
      Reg sp, cp;
      L::sincosFast(L::mul(kj.re, d), sp, cp);
      const C P{cp, sp};
      const C Pi{L::mul(m2, cp), L::sub(zero, L::mul(m2, sp))};
      if (j == 0) {  // (v1, v2) = (1, 0): the column of A_0, without 1 / P times 0
        v1 = O::Mul(a, P);
        v2 = O::Mul(b, P);
      } else {
        const C x = O::Mul(P, v1);
        const C y = O::Mul(Pi, v2);
        v1 = O::Add(O::Mul(a, x), O::Mul(b, y));
        v2 = O::Add(O::Mul(b, x), O::Mul(a, y));
      }
      // Lanes whose column left its range are rescaled one by one (rarely:
      // every few hundred layers of a thick stack).
      if (!ColumnCheckAfter(j, N)) continue;
      const Reg size =
          L::max(L::max(L::abs(v1.re), L::abs(v1.im)), L::max(L::abs(v2.re), L::abs(v2.im)));
      if (L::any(L::either(L::gt(size, largest), L::lt(size, smallest)))) {
        O::RescaleLanes(v1, v2, shift);
      }
    }
    const Reg d11 = O::Norm(v1);
    O::StoreLanes(R, L::div(O::Norm(v2), d11), i0, n);
    O::StoreLanes(T, L::div(L::exp(L::mul(L::set1(-2.0), logScale)), d11), i0, n);
    // Where the plain quotient may leave the range, lane by lane the scalar
    // kernel's form.
    if (L::any(L::either(L::gt(L::abs(logScale), L::set1(250.0)), L::gt(L::abs(shift), zero)))) {
      alignas(64) double ls[W], sh[W], nn[W];
      L::store(ls, logScale);
      L::store(sh, shift);
      L::store(nn, d11);
      for (std::size_t l = 0; l < static_cast<std::size_t>(W) && i0 + l < n; ++l) {
        if (!PlainTransmission(ls[l], sh[l])) T[i0 + l] = ColumnTransmission(ls[l], sh[l], nn[l]);
      }
    }
  }
}

template <class L>
void SpinFlipBlockV(const SpinFlipStack& s, const double* q, std::size_t n, double* const out[8],
                    Cplx* scratch) {
  using O = Ops<L>;
  using C = VC<L>;
  using Reg = typename L::reg;
  constexpr int W = L::W;
  const int N = s.N;
  double* kbuf = reinterpret_cast<double*>(scratch);  // per layer: k+ (2W doubles), k- (2W)
  const Reg c1 = L::set1(modelconst::kC1);
  const Reg c2 = L::set1(modelconst::kC2);
  const Reg zero = L::zero();
  const Reg half = L::set1(0.5);
  const Reg one = L::set1(1.0);
  for (std::size_t i0 = 0; i0 < n; i0 += W) {
    const Reg h = L::mul(O::LoadPadded(q, i0, n), half);
    const Reg base = L::mul(c1, L::mul(h, h));
    for (int j = 0; j < N; ++j) {
      const Reg im = L::mul(c2, L::sub(zero, L::set1(s.W[j])));
      O::Store(kbuf + 4 * W * j, O::Sqrt(L::mul(c2, L::sub(base, L::set1(s.Vup[j]))), im));
      O::Store(kbuf + 4 * W * j + 2 * W,
               O::Sqrt(L::mul(c2, L::sub(base, L::set1(s.Vdown[j]))), im));
    }
    // The columns (1, k+, 0, 0) and (0, 0, 1, k-) of the substrate, carried up
    // through the layers and orthonormalised after each (SpinFlipColumns in
    // the scalar kernel).
    C w[4][2];
    w[0][0] = {one, zero};
    w[1][0] = O::Load(kbuf);
    w[2][0] = {zero, zero};
    w[3][0] = {zero, zero};
    w[0][1] = {zero, zero};
    w[1][1] = {zero, zero};
    w[2][1] = {one, zero};
    w[3][1] = O::Load(kbuf + 2 * W);
    C g00{one, zero}, g01{zero, zero}, g10{zero, zero}, g11{one, zero};
    bool full = false;  // whether g10 may differ from 0
    for (int j = 1; j <= N - 2; ++j) {
      const Reg c = L::set1(s.rotation[j].re);
      const Reg sn = L::set1(s.rotation[j].im);
      const C kp = O::Load(kbuf + 4 * W * j), km = O::Load(kbuf + 4 * W * j + 2 * W);
      // A thick layer in steps, as in the scalar kernel (the most decaying
      // lane sets their number); where some lane crosses it in its
      // eigenmodes, every lane as the scalar kernel does.
      const int steps = LayerSteps(O::MaxLane(L::max(L::abs(kp.im), L::abs(km.im))) * s.d[j]);
      if (steps == 0) {
        O::SpinFlipLayerByLane(w, g00, g01, g10, g11, kp, km, s.rotation[j], s.d[j],
                               s.Vup[j] == s.Vdown[j]);
        full = true;
        continue;
      }
      const Reg d = L::set1(-(steps == 1 ? s.d[j] : s.d[j] / steps));
      C Ep, Epi, Em, Emi, ikp, ikm;
      if (s.Vup[j] == s.Vdown[j]) {             // a non-magnetic layer: k- = k+
        O::ExpIPair(O::Scale(kp, d), Ep, Epi);  // exp(-i k+ d) and its reciprocal
        Em = Ep;
        Emi = Epi;
        ikp = ikm = O::Recip(kp);
      } else {
        // Both spin states' reciprocals from one division each.
        O::ExpIPair2(O::Scale(kp, d), O::Scale(km, d), Ep, Epi, Em, Emi);
        O::Recip2(kp, km, ikp, ikm);
      }
      const C Cp = O::Add(Ep, Epi), Sp = O::Sub(Ep, Epi);
      const C Cm = O::Add(Em, Emi), Sm = O::Sub(Em, Emi);
      const C Spk = O::Mul(Sp, ikp), Smk = O::Mul(Sm, ikm);
      const C kSp = O::Mul(kp, Sp), kSm = O::Mul(km, Sm);
      // The rotation into this layer's spin basis, then X; further steps
      // take X / 2.
      O::RotateAndCross(w, c, sn, Cp, Spk, kSp, Cm, Smk, kSm);
      O::Renormalise(w, g00, g01, g10, g11, full);
      for (int step = 1; step < steps; ++step) {
        O::RotateAndCross(w, half, zero, Cp, Spk, kSp, Cm, Smk, kSm);
        O::Renormalise(w, g00, g01, g10, g11, full);
      }
    }
    // The ambient matrix with the rotation into the spin basis of the layer below.
    C m[4][2];
    {
      const int j = N - 1;
      const Reg c = L::set1(s.rotation[j].re);
      const Reg sn = L::set1(s.rotation[j].im);
      const C ikp = O::Recip(O::Load(kbuf + 4 * W * j));
      const C ikm = O::Recip(O::Load(kbuf + 4 * W * j + 2 * W));
      const C cp = O::Scale(ikp, c), sp = O::Scale(ikp, sn);
      const C cm = O::Scale(ikm, c), sm = O::Scale(ikm, sn);
      for (int col = 0; col < 2; ++col) {
        const C u = O::Add(O::Scale(w[0][col], c), O::Scale(w[2][col], sn));
        const C up = O::Add(O::Mul(cp, w[1][col]), O::Mul(sp, w[3][col]));
        const C v = O::Sub(O::Scale(w[2][col], c), O::Scale(w[0][col], sn));
        const C vp = O::Sub(O::Mul(cm, w[3][col]), O::Mul(sm, w[1][col]));
        m[0][col] = O::Add(u, up);
        m[1][col] = O::Sub(u, up);
        m[2][col] = O::Add(v, vp);
        m[3][col] = O::Sub(v, vp);
      }
    }
    const C delta = O::Sub(O::Mul(m[0][0], m[2][1]), O::Mul(m[0][1], m[2][0]));
    const Reg dn = O::Norm(delta);
    O::StoreLanes(out[0], O::FlipRatio(m, 1), i0, n);
    O::StoreLanes(out[1],
                  L::div(O::Norm(O::Sub(O::Mul(m[0][0], m[3][1]), O::Mul(m[0][1], m[3][0]))), dn),
                  i0, n);
    O::StoreLanes(out[2], O::FlipRatio(m, 3), i0, n);
    O::StoreLanes(out[3],
                  L::div(O::Norm(O::Sub(O::Mul(m[0][0], m[1][1]), O::Mul(m[0][1], m[1][0]))), dn),
                  i0, n);
    // t = G (incoming block)^-1.
    const C id = O::Recip(delta);
    const C i00 = O::Mul(m[2][1], id), i01 = O::Mul(O::Neg(m[0][1]), id);
    const C i10 = O::Mul(O::Neg(m[2][0]), id), i11 = O::Mul(m[0][0], id);
    O::StoreLanes(out[4], O::Norm(O::Add(O::Mul(g00, i00), O::Mul(g01, i10))), i0, n);
    if (full) {
      O::StoreLanes(out[5], O::Norm(O::Add(O::Mul(g10, i01), O::Mul(g11, i11))), i0, n);
      O::StoreLanes(out[6], O::Norm(O::Add(O::Mul(g10, i00), O::Mul(g11, i10))), i0, n);
    } else {
      O::StoreLanes(out[5], O::Norm(O::Mul(g11, i11)), i0, n);
      O::StoreLanes(out[6], O::Norm(O::Mul(g11, i10)), i0, n);
    }
    O::StoreLanes(out[7], O::Norm(O::Add(O::Mul(g00, i01), O::Mul(g01, i11))), i0, n);
  }
}

// The phase-free 2 x 2 interface block of the high-field kernel (see the
// scalar kernel): h ((U + K) / U Em, (U - K) / U Ep; (U - K) / U Ep, (U + K) / U Em).
template <class L>
void InterfaceBlockInto(VC<L> (*m)[4], int r, int c, VC<L> h, VC<L> U, VC<L> iu, VC<L> K,
                        typename L::reg e, bool rough) {
  using O = Ops<L>;
  const VC<L> dm = O::Sub(K, U), dp = O::Add(K, U);
  const VC<L> sum = O::Mul(dp, iu);
  const VC<L> diff = O::Mul(O::Neg(dm), iu);
  VC<L> a, b;
  if (!rough) {  // exp(0) = 1
    a = O::Mul(h, sum);
    b = O::Mul(h, diff);
  } else {
    const VC<L> Em = O::Exp(O::Scale(O::Mul(dm, dm), e));
    const VC<L> Ep = O::Exp(O::Scale(O::Mul(dp, dp), e));
    a = O::Mul(h, O::Mul(sum, Em));
    b = O::Mul(h, O::Mul(diff, Ep));
  }
  m[r][c] = a;
  m[r][c + 1] = b;
  m[r + 1][c] = b;
  m[r + 1][c + 1] = a;
}

// Rows of w times exp(-i K d), exp(i K d) of the two spin blocks.
template <class L>
void PropagateRows(VC<L> ae, VC<L> ainv, VC<L> be, VC<L> binv, VC<L> (*w)[2]) {
  using O = Ops<L>;
  for (int c = 0; c < 2; ++c) {
    w[0][c] = O::Mul(ainv, w[0][c]);
    w[1][c] = O::Mul(ae, w[1][c]);
    w[2][c] = O::Mul(binv, w[2][c]);
    w[3][c] = O::Mul(be, w[3][c]);
  }
}

// w <- X w; `first` starts w as the columns 0 and 2 of X.
template <class L>
void ApplyToColumns(const VC<L> (*X)[4], bool first, VC<L> (*w)[2]) {
  using O = Ops<L>;
  if (first) {
    for (int r = 0; r < 4; ++r) {
      w[r][0] = X[r][0];
      w[r][1] = X[r][2];
    }
    return;
  }
  VC<L> v[4][2];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 2; ++c) {
      VC<L> sum = O::Mul(X[r][0], w[0][c]);
      sum = O::Add(sum, O::Mul(X[r][1], w[1][c]));
      sum = O::Add(sum, O::Mul(X[r][2], w[2][c]));
      sum = O::Add(sum, O::Mul(X[r][3], w[3][c]));
      v[r][c] = sum;
    }
  }
  for (int r = 0; r < 4; ++r) {
    w[r][0] = v[r][0];
    w[r][1] = v[r][1];
  }
}

template <class L>
void HighFieldBlockV(const HighFieldStack& s, const double* angle, const double* q, std::size_t n,
                     double* const out[4], Cplx* scratch) {
  using O = Ops<L>;
  using C = VC<L>;
  using Reg = typename L::reg;
  constexpr int W = L::W;
  const int N = s.N;
  double* kbuf = reinterpret_cast<double*>(scratch);  // per layer: K1..K4, 2W doubles each
  double* z = HighFieldDepthSlots(scratch, N);
  HighFieldDepths(s, z);
  const Reg c1 = L::set1(modelconst::kC1);
  const Reg c2 = L::set1(modelconst::kC2);
  const Reg zero = L::zero();
  const Reg half = L::set1(0.5);
  for (std::size_t i0 = 0; i0 < n; i0 += W) {
    const Reg hq = L::mul(O::LoadPadded(q, i0, n), half);
    const Reg base = L::mul(c1, L::mul(hq, hq));
    // The Zeeman energy of the ambient's induction, in extended precision.
    alignas(64) double zv[W];
    for (int l = 0; l < W; ++l) {
      const long double ca = std::cos(angle[i0 + l < n ? i0 + l : n - 1]);
      zv[l] = static_cast<double>(
          (-9.6470662e-27L * static_cast<long double>(s.ambientInduction) * ca) * ca);
    }
    const Reg Z = L::load(zv);
    for (int j = 0; j < N; ++j) {
      const Reg im = L::mul(c2, L::sub(zero, L::set1(s.W[j])));
      const Reg up = L::sub(base, L::set1(s.Vup[j]));
      const Reg down = L::sub(base, L::set1(s.Vdown[j]));
      double* k = kbuf + 8 * W * j;
      O::Store(k, O::Sqrt(L::mul(c2, L::sub(up, Z)), im));
      O::Store(k + 2 * W, O::Sqrt(L::mul(c2, L::sub(down, Z)), im));
      O::Store(k + 4 * W, O::Sqrt(L::mul(c2, L::add(down, Z)), im));
      O::Store(k + 6 * W, O::Sqrt(L::mul(c2, L::add(up, Z)), im));
    }
    // Columns 0 and 2 of both transfer matrices from the substrate up, with
    // the phases telescoped into the propagation through each layer (see the
    // scalar kernel).
    C WA[4][2], WB[4][2];
    C Y[4][4];
    for (int j = 0; j <= N - 2; ++j) {
      const bool ambient = j == N - 2;  // the ambient's start vectors K1, K3, K3, K1
      const double* k = kbuf + 8 * W * j;
      const double* u = kbuf + 8 * W * (j + 1);
      const C K1 = O::Load(k), K2 = O::Load(k + 2 * W), K3 = O::Load(k + 4 * W),
              K4 = O::Load(k + 6 * W);
      const C U1 = O::Load(u), U2 = O::Load(u + (ambient ? 4 : 2) * W), U3 = O::Load(u + 4 * W),
              U4 = O::Load(u + (ambient ? 0 : 6) * W);
      const Reg e = L::set1(-s.sigma[j] * s.sigma[j] / 2.0);
      const bool rough = s.sigma[j] != 0.0;
      const C i1 = O::Recip(U1), i2 = O::Recip(U2), i3 = O::Recip(U3), i4 = O::Recip(U4);
      const C hA = O::Scale(O::Broadcast(s.A[j]), half), hB = O::Scale(O::Broadcast(s.B[j]), half);
      const C hC = O::Scale(O::Broadcast(s.C[j]), half), hD = O::Scale(O::Broadcast(s.D[j]), half);
      C p1e, p1i, p2e, p2i, p3e, p3i, p4e, p4i;
      int steps = 1;
      if (j > 0) {
        // A thick layer in steps, as in the scalar kernel; where some lane
        // crosses it in its eigenmodes, the whole layer now, every lane as
        // the scalar kernel does.
        const Reg decay =
            L::max(L::max(L::abs(K1.im), L::abs(K2.im)), L::max(L::abs(K3.im), L::abs(K4.im)));
        steps = LayerSteps(O::MaxLane(decay) * s.d[j]);
      }
      if (steps == 0) {
        O::HighFieldLayerByLane(WA, WB, K1, K2, K3, K4, s.d[j]);
      } else if (j > 0) {
        const Reg d = L::set1(steps == 1 ? s.d[j] : s.d[j] / steps);
        O::ExpIPair(O::Scale(K1, d), p1e, p1i);
        O::ExpIPair(O::Scale(K2, d), p2e, p2i);
        O::ExpIPair(O::Scale(K3, d), p3e, p3i);
        O::ExpIPair(O::Scale(K4, d), p4e, p4i);
        for (int step = 1; step < steps; ++step) {
          PropagateRows<L>(p1e, p1i, p2e, p2i, WA);
          PropagateRows<L>(p3e, p3i, p4e, p4i, WB);
          Reg i11, i22;
          C r12;
          O::Orthonormalise(WA, i11, r12, i22);
          O::Orthonormalise(WB, i11, r12, i22);
        }
      }
      InterfaceBlockInto<L>(Y, 0, 0, hA, U1, i1, K1, e, rough);
      InterfaceBlockInto<L>(Y, 0, 2, hC, U1, i1, K2, e, rough);
      InterfaceBlockInto<L>(Y, 2, 0, hD, U2, i2, K1, e, rough);
      InterfaceBlockInto<L>(Y, 2, 2, hB, U2, i2, K2, e, rough);
      if (j > 0 && steps > 0) PropagateRows<L>(p1e, p1i, p2e, p2i, WA);
      ApplyToColumns<L>(Y, j == 0, WA);
      InterfaceBlockInto<L>(Y, 0, 0, hB, U3, i3, K3, e, rough);
      InterfaceBlockInto<L>(Y, 0, 2, hD, U3, i3, K4, e, rough);
      InterfaceBlockInto<L>(Y, 2, 0, hC, U4, i4, K3, e, rough);
      InterfaceBlockInto<L>(Y, 2, 2, hA, U4, i4, K4, e, rough);
      if (j > 0 && steps > 0) PropagateRows<L>(p3e, p3i, p4e, p4i, WB);
      ApplyToColumns<L>(Y, j == 0, WB);
      if (j > 0) {
        Reg i11, i22;
        C r12;
        O::Orthonormalise(WA, i11, r12, i22);
        O::Orthonormalise(WB, i11, r12, i22);
      }
    }
    const double top = z[N - 2];
    if (top != 0.0) {  // the ambient's own thickness
      const double* u = kbuf + 8 * W * (N - 1);
      const Reg zt = L::set1(top);
      C ae, ai, be, bi;
      O::ExpIPair(O::Scale(O::Load(u), zt), ae, ai);
      O::ExpIPair(O::Scale(O::Load(u + 4 * W), zt), be, bi);
      PropagateRows<L>(ae, ai, be, bi, WA);
      PropagateRows<L>(be, bi, ae, ai, WB);
    }
    O::StoreLanes(out[0], O::FlipRatio(WA, 1), i0, n);
    O::StoreLanes(out[1], O::FlipRatio(WA, 3), i0, n);
    O::StoreLanes(out[2], O::FlipRatio(WB, 3), i0, n);
    O::StoreLanes(out[3], O::FlipRatio(WB, 1), i0, n);
  }
}

}  // namespace
}  // namespace kernels
