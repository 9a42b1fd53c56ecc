// Diffuse terms of one angle pair in the distorted-wave Born approximation with
// spin-dependent waves: roughness of the interfaces (DIFF_STRUCT) and the
// fluctuations of the x and y components of the magnetisation (DIFFMAG_XX,
// DIFFMAG_YY). Each returns the 3 x 3 matrix indexed (s_in, s_out).
//
// The pair sums need only Tr(rho_in Y rho_out Z): rho_out Z is formed once per
// layer and Y (rho_out Z) once per pair and analyser sign, and only the
// diagonal of the last product is formed. Every number is still produced by
// the same operations in the same order as the full products. The magnetic
// terms are formed in the eigenbasis of sigma_y (DiffuseMagnetic), the
// structural term in the basis of the amplitudes.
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

// The pair sums multiply two amplitudes before their weights (about 1e-8 for a
// magnetic term), so amplitudes beyond about 1e154 would overflow sums whose
// values lie in the range. Where such a sum is not finite and the largest
// entry of amp[1..n] exceeds 2^kScaledFromExponent, the sum is formed again
// from the amplitudes scaled by a power of two and scaled back after it: both
// are exact but for the smaller entries, which may underflow, so the scaled
// sum replaces only channels that are not finite.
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

// A matrix in the eigenbasis of sigma_y, |+y> = (1, i) / sqrt 2 first and
// |-y> = (1, -i) / sqrt 2 second: V^H a V.
Mat2 InYBasis(const Mat2& a) {
  const cplx i(0.0, 1.0);
  const cplx ia12 = Mul(i, a.m12), ia21 = Mul(i, a.m21);
  return {((a.m11 + ia12) - ia21 + a.m22) / 2.0, ((a.m11 - ia12) - ia21 - a.m22) / 2.0,
          ((a.m11 + ia12) + ia21 - a.m22) / 2.0, ((a.m11 - ia12) + ia21 + a.m22) / 2.0};
}

// The phase factor of spin state s of layer j that the amplitude at the
// bottom holds, the integrals holding the rest: eig_c exp(i (eig_k - rbot_k)
// d) (BeamSet::rbot_k).
cplx BottomFactor(const KernelModel& km, const BeamSet& b, int j, int s) {
  if (b.rbot_k[j] == 0.0) return b.eig_e[j][s];
  const double d = km.thickness[j];
  return Mul(b.eig_c[j][s], std::exp(Mul(km.imag_unit, b.eig_k[j][s] - b.rbot_k[j]) * d));
}

// A product in which a factor 0 gives 0 whatever the other: the careful
// sums below take an amplitude entry beyond the range times an exact 0 of a
// density matrix as the 0 it is.
inline cplx MulCareful(cplx a, cplx b) { return a == 0.0 || b == 0.0 ? cplx(0.0) : Mul(a, b); }
inline Mat2 MatMulCareful(const Mat2& a, const Mat2& b) {
  return {MulCareful(a.m11, b.m11) + MulCareful(a.m12, b.m21),
          MulCareful(a.m11, b.m12) + MulCareful(a.m12, b.m22),
          MulCareful(a.m21, b.m11) + MulCareful(a.m22, b.m21),
          MulCareful(a.m21, b.m12) + MulCareful(a.m22, b.m22)};
}

// The pair sum of the layer amplitudes amp[1..n] with the density matrices
// of the current vectors, all in one basis; `careful` forms every product
// with MulCareful.
void PairSum(const KernelModel& km, const PerLayer<Mat2>& amp, const BySpin<Mat2>& rhoIn,
             const BySpin<Mat2>& rhoOut, const PerLayer<double>& f, bool careful, SpinResult& out) {
  const int nlay = km.nlay;
  ClearChannels(out);
  const double t = km.qx * km.domain_size;
  const double lorentz = km.domain_size / (1.0 + t * t);
  const auto matMul = careful ? MatMulCareful : MatMul;
  PerLayer<BySpin<Mat2>> rhoZ;
  for (int l = 1; l <= nlay; ++l)
    for (int so = -1; so <= 1; so += 2) rhoZ[l][so] = matMul(rhoOut[so], amp[l]);
  for (int j = 1; j <= nlay; ++j) {
    const double fj = f[j];
    const Mat2 y = Adjoint(amp[j]);
    for (int l = 1; l <= nlay; ++l) {
      double w;
      if (km.mag_replication == 0) {
        w = l == j ? km.np_mag[j] * km.np_mag[j] * fj * lorentz : 0.0;
      } else {
        w = std::exp(-static_cast<double>(std::abs(j - l)) / km.mag_replication) *
            std::sqrt(fj * f[l]) * (km.np_mag[j] * km.np_mag[l]) * lorentz;
      }
      if (careful && w == 0.0) continue;
      for (int so = -1; so <= 1; so += 2) {
        const Mat2 x = matMul(y, rhoZ[l][so]);
        for (int si = -1; si <= 1; si += 2) {
          if (!careful) {
            out(si, so) += w * TraceOfProduct(rhoIn[si], x);
            continue;
          }
          const Mat2 d = MatMulCareful(rhoIn[si], x);
          out(si, so) += w * (d.m11 + d.m22);
        }
      }
    }
  }
}

bool AllFinite(const SpinResult& out) {
  for (int si = -1; si <= 1; si += 2)
    for (int so = -1; so <= 1; so += 2)
      if (!std::isfinite(out(si, so).real()) || !std::isfinite(out(si, so).imag())) return false;
  return true;
}

// Where `out` is not finite, the channel of `other`.
void TakeWhereNotFinite(SpinResult& out, const SpinResult& other) {
  for (int si = -1; si <= 1; si += 2)
    for (int so = -1; so <= 1; so += 2)
      if (!std::isfinite(out(si, so).real()) || !std::isfinite(out(si, so).imag()))
        out(si, so) = other(si, so);
}

// Every direction the spin algebra gives lies along +y or -y or is 0, so in
// the eigenbasis of sigma_y every amplitude matrix and projector is diagonal
// and the two spin states never mix. The terms are formed there, each state
// with its own amplitudes: in a thick film magnetised along x the states'
// terms may differ by hundreds of orders of magnitude, and a channel of the
// smaller one would be lost in the rounding of the larger one in any basis
// that mixes them. The amplitudes at the bottom of the layer are formed per
// state, umat BottomFactor tmat.
void DiffuseMagnetic(const KernelModel& km, const Mat2& pauliMatrix,
                     double (*weight)(double, double), SpinResult& out) {
  const int nlay = km.nlay;
  const Mat2 pauliY = InYBasis(pauliMatrix);
  const cplx pauliAt[2][2] = {{pauliY.m11, pauliY.m12}, {pauliY.m21, pauliY.m22}};
  PerLayer<Mat2> magAmp;
  for (int j = 1; j <= nlay; ++j) {
    const int dir = km.mag_dir[j][2] > 0.0 ? 1 : km.mag_dir[j][2] < 0.0 ? -1 : 0;
    // The spin sign of basis state a (0: +y, 1: -y) and the projector's
    // weight of state a for the spin sign s.
    const auto spinOf = [dir](int a) { return (dir == 0 ? 1 : dir) * (a == 0 ? 1 : -1); };
    const auto proj = [&](int s, int a) { return dir == 0 ? 0.5 : spinOf(a) == s ? 1.0 : 0.0; };
    const Mat2 tfY = InYBasis(km.beam_f.tmat[j]), tiY = InYBasis(km.beam_i.tmat[j]);
    const Mat2 ufY = InYBasis(km.beam_f.umat[j]), uiY = InYBasis(km.beam_i.umat[j]);
    const cplx tf[2] = {tfY.m11, tfY.m22}, ti[2] = {tiY.m11, tiY.m22};
    cplx rf[2], ri[2];
    for (int a = 0; a < 2; ++a) {
      const cplx uf = a == 0 ? ufY.m11 : ufY.m22, ui = a == 0 ? uiY.m11 : uiY.m22;
      rf[a] = Mul(Mul(tf[a], BottomFactor(km, km.beam_f, j, spinOf(a))), uf);
      ri[a] = Mul(ui, Mul(BottomFactor(km, km.beam_i, j, spinOf(a)), ti[a]));
    }
    cplx amp[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
    for (int sf = -1; sf <= 1; sf += 2)
      for (int si = -1; si <= 1; si += 2)
        for (int a = 0; a < 2; ++a)
          for (int b = 0; b < 2; ++b) {
            // A spin matrix entry of 0 (sigma_x between projectors of one
            // direction) adds 0, also where the integrals lie beyond the range.
            const double wp = proj(sf, a) * proj(si, b);
            if (wp == 0.0 || pauliAt[a][b] == 0.0) continue;
            const cplx w = wp * pauliAt[a][b];
            const cplx term = ((Mul(Mul(tf[a], km.g_tt[j][sf][si]), ti[b]) +
                                Mul(Mul(tf[a], km.g_tr_bot[j][sf][si]), ri[b])) +
                               Mul(Mul(rf[a], km.g_rt_bot[j][sf][si]), ti[b])) +
                              Mul(Mul(rf[a], km.g_rr_bot[j][sf][si]), ri[b]);
            amp[a][b] += Mul(w, term);
          }
    magAmp[j] = {amp[0][0], amp[0][1], amp[1][0], amp[1][1]};
  }

  PerLayer<double> f;
  for (int l = 1; l <= nlay; ++l) f[l] = weight(km.delta_phi[l], km.sigma_phi[l]);
  BySpin<Mat2> rhoIn, rhoOut;
  for (int s = -1; s <= 1; s += 2) {
    rhoIn[s] = InYBasis(km.rho_in[s]);
    rhoOut[s] = InYBasis(km.rho_out[s]);
  }
  PairSum(km, magAmp, rhoIn, rhoOut, f, false, out);
  if (AllFinite(out)) return;
  // A channel that is not finite: first with products by an exact 0 taken
  // as 0 (an entry beyond the range that the channel's density matrices do
  // not reach), then, where still not finite, from amplitudes scaled by an
  // exact power of two (products that leave the range although the channel,
  // with its weights, lies in it; the smaller entries may underflow there).
  SpinResult careful;
  PairSum(km, magAmp, rhoIn, rhoOut, f, true, careful);
  TakeWhereNotFinite(out, careful);
  const int e = AllFinite(out) ? 0 : ScaleExponent(magAmp, nlay);
  if (e == 0) return;
  ScaleBy(magAmp, nlay, -e);
  SpinResult scaled;
  PairSum(km, magAmp, rhoIn, rhoOut, f, true, scaled);
  ScaleChannels(scaled, 2 * e);
  TakeWhereNotFinite(out, scaled);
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

  PerLayer<BySpin<cplx>> contrastIn, contrastOut;
  for (int k = 1; k <= ni; ++k) {
    for (int s = -1; s <= 1; s += 2) {
      contrastIn[k][s] = InterfaceContrast(km, k, s, km.pol_in[2]);
      contrastOut[k][s] = InterfaceContrast(km, k, s, km.pol_out[2]);
    }
  }
  const auto pairSum = [&](const PerLayer<Mat2>& amp, SpinResult& result) {
    ClearChannels(result);
    PerLayer<BySpin<Mat2>> rhoZ;
    for (int k = 1; k <= ni; ++k)
      for (int s = -1; s <= 1; s += 2) rhoZ[k][s] = MatMul(km.rho_out[s], amp[k]);
    for (int m = 1; m <= ni; ++m) {
      const Mat2 y = Adjoint(amp[m]);
      for (int n = 1; n <= ni; ++n) {
        double xi;
        if (km.rough_replication != 0) {
          xi = km.corr_length *
               std::exp(-static_cast<double>(std::abs(m - n)) / km.rough_replication);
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
            result(si, so) += Mul(TraceOfProduct(km.rho_in[si], x), k);
          }
        }
      }
    }
  };
  pairSum(roughAmp, out);
  // Amplitudes whose products leave the range although the channel lies in
  // it: the channel from amplitudes scaled by an exact power of two.
  const int e = AllFinite(out) ? 0 : ScaleExponent(roughAmp, ni);
  if (e == 0) return;
  ScaleBy(roughAmp, ni, -e);
  SpinResult scaled;
  pairSum(roughAmp, scaled);
  ScaleChannels(scaled, 2 * e);
  TakeWhereNotFinite(out, scaled);
}

void DIFFMAG_XX(const KernelModel& km, SpinResult& out) {
  DiffuseMagnetic(km, km.pauli[1], WeightXX, out);
}

void DIFFMAG_YY(const KernelModel& km, SpinResult& out) {
  DiffuseMagnetic(km, km.pauli[2], WeightYY, out);
}

}  // namespace zelm
