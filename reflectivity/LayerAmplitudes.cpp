// Amplitudes of the two counter-propagating waves inside every layer at one
// momentum transfer: the transfer matrix of the reflectivity kernels fixes the
// values in the ambient and the substrate, and the amplitudes are carried from
// the substrate upward.
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "reflectivity/CalculReflec.h"
#include "reflectivity/KernelBlocks.h"

namespace {

using C = std::complex<double>;

struct M2 {
  C a11, a12, a21, a22;
};

M2 Mul(const M2& x, const M2& y) {
  return {x.a11 * y.a11 + x.a12 * y.a21, x.a11 * y.a12 + x.a12 * y.a22,
          x.a21 * y.a11 + x.a22 * y.a21, x.a21 * y.a12 + x.a22 * y.a22};
}

struct M4 {
  C a[4][4];
};

M4 Mul(const M4& x, const M4& y) {
  M4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.a[i][j] = ((x.a[i][0] * y.a[0][j] + x.a[i][1] * y.a[1][j]) + x.a[i][2] * y.a[2][j]) +
                  x.a[i][3] * y.a[3][j];
  return r;
}

M4 Zero4() {
  M4 m;
  for (auto& row : m.a)
    for (C& v : row) v = 0.0;
  return m;
}

M4 Identity4() {
  M4 m = Zero4();
  for (int i = 0; i < 4; ++i) m.a[i][i] = 1.0;
  return m;
}

// Each component summed left to right.
std::array<C, 4> Apply(const M4& m, const std::array<C, 4>& u) {
  std::array<C, 4> r;
  for (int i = 0; i < 4; ++i) {
    r[i] = ((m.a[i][0] * u[0] + m.a[i][1] * u[1]) + m.a[i][2] * u[2]) + m.a[i][3] * u[3];
  }
  return r;
}

void CheckSameLength(const TRealVector& Thickness, std::initializer_list<const TRealVector*> same) {
  for (const TRealVector* v : same) {
    if (v->size() != Thickness.size()) {
      throw EModelError("The layer vectors differ in length (" + std::to_string(v->size()) +
                        " values for " + std::to_string(Thickness.size()) + " layers)");
    }
  }
}

// The interface matrix between layer j (wave vector kj, roughness sigma,
// thickness d) and the layer above (kj1), with the factor 1/2 in a and b.
M2 Interface(C kj, C kj1, double sigma, double d) {
  const C a = (kj1 + kj) / (2.0 * kj1);
  const C b = (kj1 - kj) / (2.0 * kj1);
  const double c = -sigma * sigma / 2.0;
  const C Em = std::exp(c * ((kj - kj1) * (kj - kj1)));
  const C Ep = std::exp(c * ((kj + kj1) * (kj + kj1)));
  const C P = std::exp(C(0.0, 1.0) * kj * d);
  const C Pi = 1.0 / P;
  return {a * P * Em, b * Pi * Ep, b * P * Ep, a * Pi * Em};
}

}  // namespace

void LayerAmplitudes(const TRealVector& Thickness, const TRealVector& V,
                     const TRealVector& PotentialIm, double Qz, const TRealVector& Sigma,
                     TComplexVector& K, TComplexVector& Y, TComplexVector& X) {
  CheckSameLength(Thickness, {&V, &PotentialIm});
  const int N = static_cast<int>(Thickness.size());
  if (Sigma.size() < Thickness.size()) {
    throw EModelError("The roughness vector holds fewer values than there are layers");
  }
  K.assign(N, 0.0);
  X.assign(N, 0.0);
  Y.assign(N, 0.0);
  if (N == 0) return;
  const double h = Qz / 2.0;
  for (int j = 0; j < N; ++j) {
    K[j] = -std::sqrt(modelconst::kC2 * C(modelconst::kC1 * (h * h) - V[j], 0.0 - PotentialIm[j]));
  }
  std::vector<M2> A(N > 1 ? N - 1 : 0);
  M2 M{1.0, 0.0, 0.0, 1.0};
  for (int j = N - 2; j >= 0; --j) {
    A[j] = Interface(K[j], K[j + 1], Sigma[j], Thickness[j]);
    M = Mul(M, A[j]);
  }
  X[N - 1] = 1.0;
  Y[N - 1] = M.a21 / M.a11;
  X[0] = 1.0 / M.a11;
  Y[0] = 0.0;
  for (int j = 0; j + 1 < N; ++j) {
    const C x = X[j], y = Y[j];
    X[j + 1] = A[j].a11 * x + A[j].a12 * y;
    Y[j + 1] = A[j].a21 * x + A[j].a22 * y;
  }
}

void SpinFlipLayerAmplitudes(const TRealVector& Thickness, const TRealVector& Vup,
                             const TRealVector& Vdown, double Qz, const TRealVector& PotentialIm,
                             const TRealVector& Phi, TComplexVector& Kup, TComplexVector& Kdown,
                             TComplexVector& bUpForUp, TComplexVector& bDownForDown,
                             TComplexVector& bDownForUp, TComplexVector& bUpForDown,
                             TComplexVector& aUpForUp, TComplexVector& aDownForDown,
                             TComplexVector& aDownForUp, TComplexVector& aUpForDown) {
  CheckSameLength(Thickness, {&Vup, &Vdown, &PotentialIm, &Phi});
  const int N = static_cast<int>(Thickness.size());
  for (TComplexVector* v : {&Kup, &Kdown, &bUpForUp, &bDownForDown, &bDownForUp, &bUpForDown,
                            &aUpForUp, &aDownForDown, &aDownForUp, &aUpForDown}) {
    v->assign(N, 0.0);
  }
  if (N == 0) return;
  const double h = Qz / 2.0;
  for (int j = 0; j < N; ++j) {
    const C im(0.0, 0.0 - PotentialIm[j]);
    Kup[j] = std::sqrt(modelconst::kC2 * (C(modelconst::kC1 * (h * h) - Vup[j], 0.0) + im));
    Kdown[j] = std::sqrt(modelconst::kC2 * (C(modelconst::kC1 * (h * h) - Vdown[j], 0.0) + im));
  }
  std::array<C, 4> up, down;
  if (N == 1) {
    // Nothing but the ambient: a unit incident wave, nothing reflected.
    up = {1.0, 0.0, 0.0, 0.0};
    down = {0.0, 0.0, 1.0, 0.0};
  } else {
    std::vector<kernels::Cplx> rotation(kernels::LayerSlots(N));
    kernels::SpinFlipRotations(Phi.data(), N, rotation.data());
    const kernels::SpinFlipStack s{Thickness.data(), Vup.data(), Vdown.data(),   PotentialIm.data(),
                                   Phi.data(),       N,          rotation.data()};
    std::vector<kernels::Cplx> scratch(kernels::SpinFlipScratch(N));
    // The transmission matrix from the stable form of the transfer matrix's
    // columns 0 and 2: t = G (rows 0 and 2)^-1.
    kernels::Cplx raw[4][2], rawG[2][2];
    kernels::SpinFlipColumns(s, Qz, scratch.data(), raw, rawG);
    const auto c = [](kernels::Cplx x) { return C(x.re, x.im); };
    const C m00 = c(raw[0][0]), m02 = c(raw[0][1]), m20 = c(raw[2][0]), m22 = c(raw[2][1]);
    const C g00 = c(rawG[0][0]), g01 = c(rawG[0][1]), g11 = c(rawG[1][1]);
    const C delta = m00 * m22 - m02 * m20;
    const C i00 = m22 / delta, i11 = m00 / delta, i10 = -m20 / delta, i01 = -m02 / delta;
    const C tuu = g00 * i00 + g01 * i10, tdd = g11 * i11;
    const C tud = g11 * i10, tdu = g00 * i01 + g01 * i11;
    up = {tuu, 0.0, tud, 0.0};
    down = {tdu, 0.0, tdd, 0.0};
  }
  const auto store = [&](int j, const std::array<C, 4>& u, const std::array<C, 4>& d) {
    aUpForUp[j] = u[0];
    bUpForUp[j] = u[1];
    aDownForUp[j] = u[2];
    bDownForUp[j] = u[3];
    aUpForDown[j] = d[0];
    bUpForDown[j] = d[1];
    aDownForDown[j] = d[2];
    bDownForDown[j] = d[3];
  };
  store(0, up, down);
  if (N == 1) return;
  // Q_j+1 = D_j+1^-1 R_j D_j P_j Q_j, with P_0 left out.
  M4 Q = Identity4();
  for (int j = 0; j + 1 < N; ++j) {
    M4 D = Zero4(), Dinv = Zero4(), P = Identity4(), R = Zero4();
    D.a[0][0] = D.a[0][1] = 1.0;
    D.a[1][0] = Kup[j];
    D.a[1][1] = -Kup[j];
    D.a[2][2] = D.a[2][3] = 1.0;
    D.a[3][2] = Kdown[j];
    D.a[3][3] = -Kdown[j];
    const C ku = Kup[j + 1], kd = Kdown[j + 1];
    Dinv.a[0][0] = 0.5;
    Dinv.a[0][1] = 0.5 / ku;
    Dinv.a[1][0] = 0.5;
    Dinv.a[1][1] = -0.5 / ku;
    Dinv.a[2][2] = 0.5;
    Dinv.a[2][3] = 0.5 / kd;
    Dinv.a[3][2] = 0.5;
    Dinv.a[3][3] = -0.5 / kd;
    if (j > 0) {
      const C ep = std::exp(C(0.0, -1.0) * Kup[j] * Thickness[j]);
      const C em = std::exp(C(0.0, -1.0) * Kdown[j] * Thickness[j]);
      P.a[0][0] = ep;
      P.a[1][1] = 1.0 / ep;
      P.a[2][2] = em;
      P.a[3][3] = 1.0 / em;
    }
    const double beta = (Phi[j] - Phi[j + 1]) / 2.0;
    const double c = std::cos(beta), sn = std::sin(beta);
    R.a[0][0] = R.a[1][1] = R.a[2][2] = R.a[3][3] = c;
    R.a[0][2] = R.a[1][3] = sn;
    R.a[2][0] = R.a[3][1] = -sn;
    Q = Mul(Mul(Mul(Mul(Dinv, R), D), P), Q);
    store(j + 1, Apply(Q, up), Apply(Q, down));
  }
}
