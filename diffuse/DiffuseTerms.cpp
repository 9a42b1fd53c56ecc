// Diffuse terms of one angle pair in the distorted-wave Born approximation with
// spin-dependent waves: roughness of the interfaces (DIFF_STRUCT) and the
// fluctuations of the x and y components of the magnetisation (DIFFMAG_XX,
// DIFFMAG_YY). Each returns the 3 x 3 matrix indexed (s_in, s_out).
//
// The pair sums need only Tr(rho_in Y rho_out Z): rho_out Z is formed once per
// layer and Y (rho_out Z) once per pair and analyser sign, and only the
// diagonal of the last product is formed. Every number is still produced by
// the same operations in the same order as the full products.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "diffuse/Kernel.h"

namespace zelm {

namespace {

// Tr(a b), formed as the diagonal of the full product.
inline cplx TraceOfProduct(const Mat2& a, const Mat2& b) {
  return (Mul(a.m11, b.m11) + Mul(a.m12, b.m21)) + (Mul(a.m21, b.m12) + Mul(a.m22, b.m22));
}

inline void ClearChannels(SpinResult& out) {
  for (int si = -1; si <= 1; si += 2)
    for (int so = -1; so <= 1; so += 2) out(si, so) = 0.0;
}

// Step of nb_re + i nb_im across interface k (between layer k - 1 and k) for the
// spin sign s and the polarisation component p. The magnetic step is divided by
// |sin| of the lower layer's angle; where that sine is 0 the layer has no field
// along y and the magnetic step counts as 0.
cplx InterfaceContrast(const KernelModel& km, int k, int s, double p) {
  const double sinBelow = std::sin(km.delta_phi[k]);
  double re = km.nb_re[k] - km.nb_re[k - 1];
  if (sinBelow != 0.0) {
    const double upper = k == 1 ? 0.0 : km.np_mag[k - 1] * std::sin(km.delta_phi[k - 1]);
    re = re + s * p * (km.np_mag[k] * sinBelow - upper) / std::fabs(sinBelow);
  }
  return {re, km.nb_im[k] - km.nb_im[k - 1]};
}

bool IsZero(const Mat2& a) { return a.m11 == 0.0 && a.m12 == 0.0 && a.m21 == 0.0 && a.m22 == 0.0; }

// The pair sums multiply two amplitudes before their weights (about 1e-8 for a
// magnetic term), so amplitudes beyond about 1e154 would overflow sums whose
// values lie in the range. Where the largest entry of amp[1..n] exceeds
// 2^kScaledFromExponent the amplitudes are scaled by a power of two before the
// sum and the sum back after it; both are exact, so the sum is the one of the
// plain amplitudes wherever that one is finite.
constexpr int kScaledFromExponent = 256;

// The exponent e whose 2^-e brings the largest entry of amp[1..n] near 1, or 0
// where no entry exceeds 2^kScaledFromExponent.
int ScaleExponent(const PerLayer<Mat2>& amp, int n) {
  double largest = 0.0;
  for (int j = 1; j <= n; ++j)
    for (const cplx& z : {amp[j].m11, amp[j].m12, amp[j].m21, amp[j].m22})
      largest = std::max({largest, std::fabs(z.real()), std::fabs(z.imag())});
  int e = 0;
  std::frexp(largest, &e);
  return e > kScaledFromExponent && std::isfinite(largest) ? e : 0;
}

void ScaleBy(PerLayer<Mat2>& amp, int n, int e) {
  const auto scaled = [e](cplx z) {
    return cplx(std::ldexp(z.real(), e), std::ldexp(z.imag(), e));
  };
  for (int j = 1; j <= n; ++j)
    amp[j] = {scaled(amp[j].m11), scaled(amp[j].m12), scaled(amp[j].m21), scaled(amp[j].m22)};
}

void ScaleChannels(SpinResult& out, int e) {
  for (int si = -1; si <= 1; si += 2)
    for (int so = -1; so <= 1; so += 2)
      out(si, so) = cplx(std::ldexp(out(si, so).real(), e), std::ldexp(out(si, so).imag(), e));
}

double WeightXX(double phi, double sig) {
  return (1.0 + std::exp(-2.0 * sig * sig) * std::cos(2.0 * phi)) / 2.0;
}
double WeightYY(double phi, double sig) {
  return (1.0 - std::exp(-sig * sig)) * (1.0 + std::exp(-sig * sig) * std::cos(2.0 * phi)) / 2.0;
}

void DiffuseMagnetic(const KernelModel& km, const Mat2& pauliMatrix,
                     double (*weight)(double, double), SpinResult& out) {
  const int nlay = km.nlay;
  PerLayer<Mat2> magAmp;
  for (int j = 1; j <= nlay; ++j) {
    Mat2 att = Zero(), atr = Zero(), art = Zero(), arr = Zero();
    for (int sf = -1; sf <= 1; sf += 2) {
      for (int si = -1; si <= 1; si += 2) {
        const Mat2 w = MatMul(MatMul(km.spin_proj[j][sf], pauliMatrix), km.spin_proj[j][si]);
        // A pairing whose spin matrix is 0 (sigma_x between projectors of one
        // direction) adds 0, also where its integrals lie beyond the range.
        if (IsZero(w)) continue;
        att = att + Scale(km.g_tt[j][sf][si], w);
        atr = atr + Scale(km.g_tr_bot[j][sf][si], w);
        art = art + Scale(km.g_rt_bot[j][sf][si], w);
        arr = arr + Scale(km.g_rr_bot[j][sf][si], w);
      }
    }
    // The up-going amplitudes at the bottom of the layer with the integrals
    // that carry them there: the same terms as rmat with g_tr, g_rt, g_rr,
    // without their overflow in thick layers.
    const Mat2& tf = km.beam_f.tmat[j];
    const Mat2& rf = km.beam_f.rbot[j];
    const Mat2& ti = km.beam_i.tmat[j];
    const Mat2& ri = km.beam_i.rbot[j];
    att = MatMul(tf, MatMul(att, ti));
    atr = MatMul(tf, MatMul(atr, ri));
    art = MatMul(rf, MatMul(art, ti));
    arr = MatMul(rf, MatMul(arr, ri));
    magAmp[j] = ((att + atr) + art) + arr;
  }

  ClearChannels(out);
  const int e = ScaleExponent(magAmp, nlay);
  if (e != 0) ScaleBy(magAmp, nlay, -e);
  const double t = km.qx * km.domain_size;
  const double lorentz = km.domain_size / (1.0 + t * t);

  PerLayer<double> f;
  PerLayer<BySpin<Mat2>> rhoZ;
  for (int l = 1; l <= nlay; ++l) {
    f[l] = weight(km.delta_phi[l], km.sigma_phi[l]);
    for (int so = -1; so <= 1; so += 2) rhoZ[l][so] = MatMul(km.rho_out[so], magAmp[l]);
  }
  for (int j = 1; j <= nlay; ++j) {
    const double fj = f[j];
    const Mat2 y = Adjoint(magAmp[j]);
    for (int l = 1; l <= nlay; ++l) {
      double w;
      if (km.mag_replication == 0) {
        w = l == j ? km.np_mag[j] * km.np_mag[j] * fj * lorentz : 0.0;
      } else {
        w = std::exp(-static_cast<double>(std::abs(j - l)) / km.mag_replication) *
            std::sqrt(fj * f[l]) * (km.np_mag[j] * km.np_mag[l]) * lorentz;
      }
      for (int so = -1; so <= 1; so += 2) {
        const Mat2 x = MatMul(y, rhoZ[l][so]);
        for (int si = -1; si <= 1; si += 2) out(si, so) += w * TraceOfProduct(km.rho_in[si], x);
      }
    }
  }
  if (e != 0) ScaleChannels(out, 2 * e);
}

}  // namespace

void DIFF_STRUCT(const KernelModel& km, SpinResult& out) {
  const int ni = km.nlay + 1;  // interfaces 1..nlay+1
  const double r2 = km.rms_roughness * km.rms_roughness;
  PerLayer<Mat2> roughAmp;
  for (int m = 1; m <= ni; ++m) {
    Mat2 s = Zero();
    for (int sf = -1; sf <= 1; sf += 2) {
      for (int si = -1; si <= 1; si += 2) {
        const Mat2 w = MatMul(km.spin_proj[m][sf], km.spin_proj[m][si]);
        const cplx q = km.qz_work[m][sf][si];
        const double qr = q.real(), qi = q.imag();
        const cplx damping = std::exp(cplx(-(r2 / 2.0) * (qr * qr - qi * qi), -(r2 * qr * qi)));
        s = s + Scale(damping, w);
      }
    }
    const Mat2& tf = km.beam_f.tmat[m];
    const Mat2& rf = km.beam_f.rmat[m];
    const Mat2& ti = km.beam_i.tmat[m];
    const Mat2& ri = km.beam_i.rmat[m];
    const Mat2 tfs = MatMul(tf, s);
    const Mat2 rfs = MatMul(rf, s);
    roughAmp[m] = ((MatMul(tfs, ti) + MatMul(tfs, ri)) + MatMul(rfs, ti)) + MatMul(rfs, ri);
  }

  ClearChannels(out);
  const int e = ScaleExponent(roughAmp, ni);
  if (e != 0) ScaleBy(roughAmp, ni, -e);
  PerLayer<BySpin<cplx>> contrastIn, contrastOut;
  PerLayer<BySpin<Mat2>> rhoZ;
  for (int k = 1; k <= ni; ++k) {
    for (int s = -1; s <= 1; s += 2) {
      contrastIn[k][s] = InterfaceContrast(km, k, s, km.pol_in[2]);
      contrastOut[k][s] = InterfaceContrast(km, k, s, km.pol_out[2]);
      rhoZ[k][s] = MatMul(km.rho_out[s], roughAmp[k]);
    }
  }
  for (int m = 1; m <= ni; ++m) {
    const Mat2 y = Adjoint(roughAmp[m]);
    for (int n = 1; n <= ni; ++n) {
      double xi;
      if (km.rough_replication != 0) {
        xi =
            km.corr_length * std::exp(-static_cast<double>(std::abs(m - n)) / km.rough_replication);
      } else {
        xi = n == m ? km.corr_length : 0.0;
      }
      const double t = xi * km.qx;
      const double c = r2 * xi / (1.0 + t * t);
      for (int so = -1; so <= 1; so += 2) {
        const Mat2 x = MatMul(y, rhoZ[n][so]);
        const cplx d2 = std::conj(contrastOut[n][so]);
        for (int si = -1; si <= 1; si += 2) {
          const cplx k = Mul(contrastIn[m][si], d2) * c;
          out(si, so) += Mul(TraceOfProduct(km.rho_in[si], x), k);
        }
      }
    }
  }
  if (e != 0) ScaleChannels(out, 2 * e);
}

void DIFFMAG_XX(const KernelModel& km, SpinResult& out) {
  DiffuseMagnetic(km, km.pauli[1], WeightXX, out);
}

void DIFFMAG_YY(const KernelModel& km, SpinResult& out) {
  DiffuseMagnetic(km, km.pauli[2], WeightYY, out);
}

}  // namespace zelm
