// The diffuse terms of thick layers against an independent calculation in
// extended precision. Every direction the spin algebra produces lies along
// +y or -y (or is zero), so in the eigenbasis of sigma_y every layer matrix
// is diagonal and each beam is two scalar Parratt recursions; the reference
// runs them in long double, whose exponent range holds the growth and decay
// of micrometre layers (exp(+-2200)) that doubles cannot, and forms the
// integrals by their closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "diffuse/DiffuseDrivers.h"
#include "diffuse/Kernel.h"
#include "diffuse_support.h"

using namespace zelm;

namespace {

using LD = long double;
using LC = std::complex<LD>;

// 2 x 2 matrices in the basis (|+y>, |-y>).
struct YMat {
  LC a[2][2] = {{0, 0}, {0, 0}};
};

YMat Prod(const YMat& x, const YMat& y) {
  YMat r;
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 2; ++k) r.a[i][k] = x.a[i][0] * y.a[0][k] + x.a[i][1] * y.a[1][k];
  return r;
}
YMat Adj(const YMat& x) {
  YMat r;
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 2; ++k) r.a[i][k] = std::conj(x.a[k][i]);
  return r;
}
LC Trace(const YMat& x) { return x.a[0][0] + x.a[1][1]; }

// The Pauli matrices in the sigma_y eigenbasis.
YMat SigmaX() {
  YMat r;
  r.a[0][1] = LC(0, -1);
  r.a[1][0] = LC(0, 1);
  return r;
}
YMat SigmaY() {
  YMat r;
  r.a[0][0] = 1;
  r.a[1][1] = -1;
  return r;
}
YMat SigmaZ() {
  YMat r;
  r.a[0][1] = 1;
  r.a[1][0] = 1;
  return r;
}

// Density matrix (1 + s |p| . sigma) / 2.
YMat Rho(const Vec3& p, int s) {
  const YMat x = SigmaX(), y = SigmaY(), z = SigmaZ();
  YMat r;
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 2; ++k) {
      r.a[i][k] = (i == k ? LD(1) : LD(0)) +
                  LD(s) * (std::fabs((LD)p[1]) * x.a[i][k] + std::fabs((LD)p[2]) * y.a[i][k] +
                           std::fabs((LD)p[3]) * z.a[i][k]);
      r.a[i][k] /= 2;
    }
  return r;
}

// The eigenvalue of sigma_y of basis state b.
int Y(int b) { return b == 0 ? 1 : -1; }

struct Reference {
  const KernelModel& km;
  int n;                 // nlay
  std::vector<int> dir;  // sign of the field along y of layers 1..n+1, 0 without one

  explicit Reference(const KernelModel& m) : km(m), n(m.nlay), dir(m.nlay + 2, 0) {
    for (int j = 1; j <= n + 1; ++j) {
      const LD by = (LD)m.np_mag[j] * std::sin((LD)m.delta_phi[j]);
      dir[j] = by > 0 ? 1 : by < 0 ? -1 : 0;
    }
  }

  LD Pi() const { return 3.141592653589793238462643383279502884L; }

  // Amplitudes T_j, R_j (top of layer j) per basis state, j = 0..n+1.
  struct Beam {
    std::vector<LC> t[2], r[2];
  };

  Beam Amplitudes(LD alpha) const {
    const LD pi = Pi();
    const LD k0 = std::sin(alpha) * (2 * pi / (LD)km.lambda);
    std::vector<LC> k[2], kinv[2], p[2];
    for (int b = 0; b < 2; ++b) {
      k[b].assign(n + 2, 0);
      kinv[b].assign(n + 2, 0);
      p[b].assign(n + 2, 1);
      k[b][0] = k0;
      kinv[b][0] = 1 / k0;
    }
    for (int j = 1; j <= n + 1; ++j) {
      const LD v = 4 * pi * (LD)km.nb_re[j], w = 4 * pi * (LD)km.nb_im[j];
      const LD vm = std::fabs(4 * pi * (LD)km.np_mag[j]);
      const LC up = std::sqrt(LC(k0 * k0 - v - vm, w));
      const LC down = std::sqrt(LC(k0 * k0 - v + vm, w));
      const LD d = j <= n ? (LD)km.thickness[j] : 0;
      const LC eUp = std::exp(LC(0, 1) * up * d), eDown = std::exp(LC(0, 1) * down * d);
      for (int b = 0; b < 2; ++b) {
        if (dir[j] == 0) {
          k[b][j] = (up + down) / LD(2);
          kinv[b][j] = (LD(1) / up + LD(1) / down) / LD(2);
          p[b][j] = (eUp + eDown) / LD(2);
        } else {
          const bool isUp = Y(b) == dir[j];
          k[b][j] = isUp ? up : down;
          kinv[b][j] = LD(1) / k[b][j];
          p[b][j] = isUp ? eUp : eDown;
        }
      }
    }
    Beam beam;
    for (int b = 0; b < 2; ++b) {
      std::vector<LC> x(n + 2, 0), u(n + 2, 0);
      for (int j = n; j >= 0; --j) {
        const LC m = kinv[b][j] * k[b][j + 1];
        const LC num = (LD(1) + m) * x[j + 1] + (LD(1) - m);
        const LC den = (LD(1) - m) * x[j + 1] + (LD(1) + m);
        u[j] = num / den;
        x[j] = p[b][j] * u[j] * p[b][j];
      }
      beam.t[b].assign(n + 2, 0);
      beam.r[b].assign(n + 2, 0);
      beam.t[b][0] = 1;
      beam.r[b][0] = x[0];
      for (int j = 0; j <= n; ++j) {
        beam.t[b][j + 1] = (LD(1) + u[j]) * p[b][j] * beam.t[b][j] / (LD(1) + x[j + 1]);
        beam.r[b][j + 1] = x[j + 1] * beam.t[b][j + 1];
      }
    }
    return beam;
  }

  // Wave numbers of the integrals of layer j for the spin sign s.
  LC KzG(LD kz2, int j, int s) const {
    const LD pi = Pi();
    const LD v = 4 * pi * (LD)km.nb_re[j], w = 4 * pi * (LD)km.nb_im[j];
    const LD m = std::fabs(4 * pi * (LD)km.np_mag[j] * std::sin((LD)km.delta_phi[j]));
    return std::sqrt(LC(kz2 - v - s * m, w));
  }

  // (exp(i q d) - 1) / (i q), the difference written as 2 sinh(i q d / 2)
  // exp(i q d / 2) so that it keeps its digits where q d is tiny (the two
  // spin states of a layer whose field along y is almost 0).
  static LC Integral(LC q, LD d) {
    if (q == LC(0)) return d;
    const LC half = LC(0, 1) * q * d / LD(2);
    return LD(2) * std::sinh(half) * std::exp(half) / (LC(0, 1) * q);
  }

  // The projector of spin sign s of layer j.
  YMat Proj(int j, int s) const {
    YMat r;
    for (int b = 0; b < 2; ++b) r.a[b][b] = dir[j] == 0 ? LD(0.5) : Y(b) == s * dir[j] ? 1 : 0;
    return r;
  }

  // The term of pairing p (0 tt, 1 tr, 2 rt, 3 rr) and spin pair (sf, si) in
  // layer j: integral times exit amplitude, spin matrix, incident amplitude.
  YMat PairingTerm(const Beam& bi, const Beam& bf, LD kzi2, LD kzf2, int j, const YMat& sp, int p,
                   int sf, int si) const {
    const LD d = (LD)km.thickness[j];
    const LC kf = KzG(kzf2, j, sf), ki = KzG(kzi2, j, si);
    const LC q[4] = {kf + ki, kf - ki, -kf + ki, -kf - ki};
    const LC g = Integral(q[p], d);
    const YMat w = Prod(Prod(Proj(j, sf), sp), Proj(j, si));
    YMat r;
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b) {
        const LC left = p < 2 ? bf.t[a][j] : bf.r[a][j];
        const LC right = p % 2 == 0 ? bi.t[b][j] : bi.r[b][j];
        r.a[a][b] = g * left * w.a[a][b] * right;
      }
    return r;
  }

  // Layer amplitude of the magnetic terms with the Pauli matrix sp.
  YMat MagAmp(const Beam& bi, const Beam& bf, LD kzi2, LD kzf2, int j, const YMat& sp) const {
    const LD d = (LD)km.thickness[j];
    YMat sum;
    for (int sf = -1; sf <= 1; sf += 2)
      for (int si = -1; si <= 1; si += 2) {
        const LC kf = KzG(kzf2, j, sf), ki = KzG(kzi2, j, si);
        const LC gtt = Integral(kf + ki, d), gtr = Integral(kf - ki, d);
        const LC grt = Integral(-kf + ki, d), grr = Integral(-kf - ki, d);
        const YMat w = Prod(Prod(Proj(j, sf), sp), Proj(j, si));
        for (int a = 0; a < 2; ++a)
          for (int b = 0; b < 2; ++b) {
            const LC tf = bf.t[a][j], rf = bf.r[a][j], ti = bi.t[b][j], ri = bi.r[b][j];
            sum.a[a][b] +=
                w.a[a][b] * (gtt * tf * ti + gtr * tf * ri + grt * rf * ti + grr * rf * ri);
          }
      }
    return sum;
  }

  LD Weight(bool xx, int j) const {
    const LD phi = (LD)km.delta_phi[j], sig = (LD)km.sigma_phi[j];
    if (xx) return (1 + std::exp(-2 * sig * sig) * std::cos(2 * phi)) / 2;
    return (1 - std::exp(-sig * sig)) * (1 + std::exp(-sig * sig) * std::cos(2 * phi)) / 2;
  }

  // out(si, so) of the magnetic term, indexed [si + 1][so + 1].
  void Magnetic(bool xx, const std::vector<YMat>& amp, LD qx, LC out[3][3]) const {
    const LD dom = (LD)km.domain_size;
    const LD lorentz = dom / (1 + (qx * dom) * (qx * dom));
    for (int j = 1; j <= n; ++j)
      for (int l = 1; l <= n; ++l) {
        LD w;
        const LD nj = (LD)km.np_mag[j], nl = (LD)km.np_mag[l];
        if (km.mag_replication == 0) {
          w = l == j ? nj * nj * Weight(xx, j) * lorentz : 0;
        } else {
          w = std::exp(-std::fabs(LD(j - l)) / km.mag_replication) *
              std::sqrt(Weight(xx, j) * Weight(xx, l)) * nj * nl * lorentz;
        }
        for (int si = -1; si <= 1; si += 2)
          for (int so = -1; so <= 1; so += 2)
            out[si + 1][so + 1] +=
                w * Trace(Prod(Prod(Prod(Rho(km.pol_in, si), Adj(amp[j])), Rho(km.pol_out, so)),
                               amp[l]));
      }
  }

  LC Contrast(int k, int s, LD p) const {
    const LD sinBelow = std::sin((LD)km.delta_phi[k]);
    LD re = (LD)km.nb_re[k] - (LD)km.nb_re[k - 1];
    if (sinBelow != 0) {
      const LD upper = k == 1 ? 0 : (LD)km.np_mag[k - 1] * std::sin((LD)km.delta_phi[k - 1]);
      re += s * p * ((LD)km.np_mag[k] * sinBelow - upper) / std::fabs(sinBelow);
    }
    return LC(re, (LD)km.nb_im[k] - (LD)km.nb_im[k - 1]);
  }

  void Rough(const Beam& bi, const Beam& bf, LD kzi2, LD kzf2, LD qx, LC out[3][3]) const {
    const LD r2 = (LD)km.rms_roughness * (LD)km.rms_roughness;
    std::vector<YMat> amp(n + 2);
    for (int m = 1; m <= n + 1; ++m) {
      YMat s;
      for (int sf = -1; sf <= 1; sf += 2)
        for (int si = -1; si <= 1; si += 2) {
          const LC q = -(KzG(kzf2, m, sf) + KzG(kzi2, m, si));
          const LC damping = std::exp(-r2 / 2 * q * q);
          const YMat w = Prod(Proj(m, sf), Proj(m, si));
          for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b) s.a[a][b] += damping * w.a[a][b];
        }
      for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
          amp[m].a[a][b] = (bf.t[a][m] + bf.r[a][m]) * s.a[a][b] * (bi.t[b][m] + bi.r[b][m]);
    }
    const LD corr = (LD)km.corr_length;
    for (int m = 1; m <= n + 1; ++m)
      for (int k = 1; k <= n + 1; ++k) {
        LD xi;
        if (km.rough_replication != 0)
          xi = corr * std::exp(-std::fabs(LD(m - k)) / km.rough_replication);
        else
          xi = m == k ? corr : 0;
        const LD c = r2 * xi / (1 + (xi * qx) * (xi * qx));
        for (int si = -1; si <= 1; si += 2)
          for (int so = -1; so <= 1; so += 2) {
            const LC d1 = Contrast(m, si, std::fabs((LD)km.pol_in[2]));
            const LC d2 = Contrast(k, so, std::fabs((LD)km.pol_out[2]));
            out[si + 1][so + 1] +=
                Trace(Prod(Prod(Prod(Rho(km.pol_in, si), Adj(amp[m])), Rho(km.pol_out, so)),
                           amp[k])) *
                (d1 * std::conj(d2) * c);
          }
      }
  }

  // The intensities of the four channels at one angle pair, as the drivers form them.
  DiffusePoint At(LD ai, LD af) const {
    const LD pi = Pi();
    const Beam bi = Amplitudes(ai), bf = Amplitudes(af);
    const LD ki = 2 * pi / (LD)km.lambda * std::sin(ai);
    const LD kf = 2 * pi / (LD)km.lambda * std::sin(af);
    std::vector<YMat> ampX(n + 1), ampY(n + 1);
    for (int j = 1; j <= n; ++j) {
      ampX[j] = MagAmp(bi, bf, ki * ki, kf * kf, j, SigmaX());
      ampY[j] = MagAmp(bi, bf, ki * ki, kf * kf, j, SigmaY());
    }
    const LD qx = 2 * pi / (LD)km.lambda * (std::cos(af) - std::cos(ai));
    LC xx[3][3] = {}, yy[3][3] = {}, rough[3][3] = {};
    Magnetic(true, ampX, qx, xx);
    Magnetic(false, ampY, qx, yy);
    Rough(bi, bf, ki * ki, kf * kf, qx, rough);
    DiffusePoint p;
    const LD twoLambda = 2 * (LD)km.lambda;
    for (int c = 0; c < 4; ++c) {
      const int si = kChannelIn[c] + 1, so = kChannelOut[c] + 1;
      const LD x = km.cal_xx * xx[si][so].real(), y = km.cal_yy * yy[si][so].real();
      const LD r = km.cal_rough * rough[si][so].real();
      p.magxx[c] = static_cast<double>(twoLambda * x);
      p.magyy[c] = static_cast<double>(twoLambda * y);
      p.rough[c] = static_cast<double>(twoLambda * r);
      p.total[c] = static_cast<double>(twoLambda * (y + x + r));
    }
    return p;
  }
};

// Si under a Ni layer of thickness d (A) and 100 A of Ti, lambda 4.3 A.
std::unique_ptr<KernelModel> NiTi(double d, double npMag, double phiDeg) {
  auto km = zelm_test::MagneticStack(2);
  const double pi = km->pi;
  km->thickness[1] = d;
  km->nb_re[1] = 9.41e-6;
  km->nb_im[1] = 0.0;
  km->np_mag[1] = npMag;
  km->delta_phi[1] = phiDeg * pi / 180;
  km->thickness[2] = 100.0;
  km->nb_re[2] = -1.95e-6;
  km->nb_im[2] = 0.0;
  km->delta_phi[2] = 90.01 * pi / 180;
  km->mag_replication = 2;
  km->rough_replication = 1;
  DEFINITIONS(*km);
  CAL_RHO(*km);
  return km;
}

// |a - b| within tol of the largest value of the term over the four channels
// (channels that nearly cancel keep the absolute error of the larger ones).
void ExpectTermNear(const double* kernel, const double* ref, double tol, const std::string& what) {
  double scale = 0;
  for (int c = 0; c < 4; ++c) scale = std::max(scale, std::fabs(ref[c]));
  for (int c = 0; c < 4; ++c) {
    ASSERT_TRUE(std::isfinite(kernel[c])) << what << " channel " << kChannelName[c];
    EXPECT_NEAR(kernel[c], ref[c], tol * scale) << what << " channel " << kChannelName[c];
  }
}

struct ThickCase {
  const char* name;
  double d, npMag, phi;
  int points;  // per axis, up to 20 mrad
};

}  // namespace

// A 3.5 um and a 10 um Ni layer under the critical angle: before the
// integrals were formed with their growth folded into the amplitudes, 83 and
// 825 of the 40 x 40 pairs were NaN. Ordinary layers keep their results.
TEST(ThickLayers, EveryPairAgreesWithTheExtendedPrecisionReference) {
  const ThickCase cases[] = {
      {"3.5 um magnetic", 35000.0, 1.4e-6, 90.01, 40},
      {"10 um magnetic", 100000.0, 1.4e-6, 90.01, 40},
      {"3.5 um at 45 deg", 35000.0, 1.4e-6, 45.0, 20},
      {"3.5 um non-magnetic", 35000.0, 0.0, 90.01, 20},
      {"3.5 um magnetised along x", 35000.0, 1.4e-6, 0.0, 20},
      {"800 nm magnetic", 8000.0, 1.4e-6, 90.01, 20},
      {"50 nm magnetic", 500.0, 1.4e-6, 90.01, 20},
      {"300 nm at 45 deg", 3000.0, 1.4e-6, 45.0, 20},
  };
  for (const ThickCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto km = NiTi(tc.d, tc.npMag, tc.phi);
    km->nn_i = km->nn_f = tc.points;
    std::vector<DiffusePoint> map;
    DiffuseMap(*km, DiffuseTerms::All, map);
    const Reference ref(*km);
    const bool failedBefore = ::testing::Test::HasFailure();
    int checked = 0;
    for (int f = 1; f <= tc.points && checked == (f - 1) * tc.points; ++f)
      for (int i = 1; i <= tc.points; ++i) {
        const double ai = GridAngle(km->alphai_min, km->alphai_max, tc.points, i);
        const double af = GridAngle(km->alphaf_min, km->alphaf_max, tc.points, f);
        const DiffusePoint r = ref.At(ai, af);
        const DiffusePoint& k = map[static_cast<std::size_t>((f - 1) * tc.points + (i - 1))];
        const std::string at = "at " + std::to_string(ai) + ", " + std::to_string(af);
        ExpectTermNear(k.magxx, r.magxx, 1e-10, "magxx " + at);
        ExpectTermNear(k.magyy, r.magyy, 1e-10, "magyy " + at);
        ExpectTermNear(k.rough, r.rough, 1e-10, "rough " + at);
        ExpectTermNear(k.total, r.total, 1e-10, "total " + at);
        if (::testing::Test::HasFailure() && !failedBefore) break;  // one pair tells
        ++checked;
      }
    EXPECT_EQ(checked, tc.points * tc.points);
  }
}

namespace {

// The kernel's matrix in the reference's basis: V^H a V, the columns of V
// being |+y> = (1, i) / sqrt 2 and |-y> = (1, -i) / sqrt 2.
YMat InYBasis(const Mat2& a) {
  const LD s = 1 / std::sqrt(LD(2));
  const LC v[2][2] = {{s, s}, {LC(0, s), LC(0, -s)}};
  const LC m[2][2] = {{LC(a.m11), LC(a.m12)}, {LC(a.m21), LC(a.m22)}};
  YMat r;
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 2; ++k)
      for (int p = 0; p < 2; ++p)
        for (int q = 0; q < 2; ++q) r.a[i][k] += std::conj(v[p][i]) * m[p][q] * v[q][k];
  return r;
}

// The amplitudes tmat and umat of layer 1 on basis state a (0: +y, 1: -y).
LC TopY(const BeamSet& b, int a) { return InYBasis(b.tmat[1]).a[a][a]; }
LC BottomY(const KernelModel& km, const BeamSet& b, int a) {
  const int dir = km.mag_dir[1][2] > 0 ? 1 : km.mag_dir[1][2] < 0 ? -1 : 0;
  const int s = (dir == 0 ? 1 : dir) * (a == 0 ? 1 : -1);
  const LD d = (LD)km.thickness[1];
  const LC factor =
      LC(b.eig_c[1][s]) * std::exp(LC(0, 1) * (LC(b.eig_k[1][s]) - LC(b.rbot_k[1])) * d);
  return InYBasis(b.umat[1]).a[a][a] * factor * TopY(b, a);
}

LD Largest(const YMat& x) {
  LD m = 0;
  for (const auto& row : x.a)
    for (const LC& z : row) m = std::max({m, std::fabs(z.real()), std::fabs(z.imag())});
  return m;
}

}  // namespace

// The depth integrals of one thick Ni film with its amplitudes, term by term
// (pairing, spin pair), from what the kernel leaves in its record (g_tt with
// tmat, the _bot integrals with the amplitudes at the bottom, umat
// eig_c exp(i (eig_k - rbot_k) d) tmat) against the closed form of each
// integral times rmat and tmat in long double. The integrals' wave numbers
// are split by the field along y, the amplitudes' by the whole field: between
// the two critical angles of a film magnetised along x an up-going wave
// decays in the integral and crosses the film in the amplitudes. The angle
// pairs lie in that range and around it. Each term is held to the largest
// term of its layer amplitude (their sum); a layer amplitude beyond the range
// of doubles is left to the next test, and a term whose spin matrix is 0 is 0
// whatever its integral.
TEST(ThickLayers, DepthIntegralsOfAThickFilmAgreeWithTheirClosedFormInLongDouble) {
  const double films[] = {5000.0, 35000.0, 100000.0, 200000.0};
  const double angles[] = {0.0, 30.0, 45.0, 90.01, 180.0};
  const double pairs[][2] = {{7.0, 0.5}, {0.5, 7.0},  {7.0, 7.0},  {7.2, 3.0},
                             {6.9, 7.4}, {3.0, 12.0}, {15.0, 18.0}};  // mrad
  int compared = 0;
  for (double d : films)
    for (double phi : angles) {
      auto km = NiTi(d, 1.4e-6, phi);
      const Reference ref(*km);
      for (const auto& pair : pairs) {
        const double ai = pair[0] / 1000, af = pair[1] / 1000;
        DiffusePoint unused;
        DiffuseAtPair(*km, DiffuseTerms::All, ai, af, unused);
        const Reference::Beam bi = ref.Amplitudes(ai), bf = ref.Amplitudes(af);
        const LD k = 2 * ref.Pi() / (LD)km->lambda;
        const LD kzi2 = (k * std::sin((LD)ai)) * (k * std::sin((LD)ai));
        const LD kzf2 = (k * std::sin((LD)af)) * (k * std::sin((LD)af));
        for (int pauli = 1; pauli <= 2; ++pauli) {
          struct Term {
            YMat kernel, expected;
            int p, sf, si;
          };
          std::vector<Term> terms;
          LD scale = 0;
          for (int p = 0; p < 4; ++p)
            for (int sf = -1; sf <= 1; sf += 2)
              for (int si = -1; si <= 1; si += 2) {
                const Mat2 w =
                    MatMul(MatMul(km->spin_proj[1][sf], km->pauli[pauli]), km->spin_proj[1][si]);
                if (w.m11 == 0.0 && w.m12 == 0.0 && w.m21 == 0.0 && w.m22 == 0.0) continue;
                const cplx g[4] = {km->g_tt[1][sf][si], km->g_tr_bot[1][sf][si],
                                   km->g_rt_bot[1][sf][si], km->g_rr_bot[1][sf][si]};
                Term t{InYBasis(Scale(g[p], w)),
                       ref.PairingTerm(bi, bf, kzi2, kzf2, 1, pauli == 1 ? SigmaX() : SigmaY(), p,
                                       sf, si),
                       p, sf, si};
                // Times the kernel's amplitudes of each state: tmat, or at the
                // bottom umat eig_c exp(i (eig_k - rbot_k) d) tmat.
                for (int a = 0; a < 2; ++a)
                  for (int b = 0; b < 2; ++b)
                    t.kernel.a[a][b] *=
                        (p < 2 ? TopY(km->beam_f, a) : BottomY(*km, km->beam_f, a)) *
                        (p % 2 == 0 ? TopY(km->beam_i, b) : BottomY(*km, km->beam_i, b));
                scale = std::max(scale, Largest(t.expected));
                terms.push_back(t);
              }
          if (scale > LD(DBL_MAX)) continue;
          for (const Term& t : terms)
            for (int a = 0; a < 2; ++a)
              for (int b = 0; b < 2; ++b) {
                ASSERT_LE(std::abs(t.kernel.a[a][b] - t.expected.a[a][b]), 1e-9L * scale)
                    << d / 1e4 << " um, " << phi << " deg, " << pair[0] << " / " << pair[1]
                    << " mrad, pairing " << t.p << ", spins " << t.sf << " " << t.si << ", pauli "
                    << pauli << ": kernel " << static_cast<double>(t.kernel.a[a][b].real())
                    << ", reference " << static_cast<double>(t.expected.a[a][b].real());
                ++compared;
              }
        }
      }
    }
  EXPECT_GT(compared, 0);
}

// Films of 0.5 to 20 um at in-plane angles from 0 to 180 degrees, 20 x 20
// pairs up to 20 mrad, with the efficiencies of the model (0.95, 0.9) and
// fully polarised beams along y, whose channels each hold one spin state.
// Each channel is held to its own value: with full polarisation a channel of
// 1e-3 sits beside one of 1e40, and it used to be 0 or noise (50 % of the
// values of 0.5 um at 0.01 degrees, up to 29 % off). Where both beams lie
// between the two critical angles of the film the terms grow as
// exp(2 |Im k| d) through it, beyond the range of doubles in a film of some
// micrometres (1e635 at 7 mrad in 10 um at 0 degrees, checked with 60-digit
// arithmetic): there the kernel's value is not finite, so that the callers
// refuse it. Everywhere else each value agrees with the reference.
// Before the integrals carried the phase factors of rmat, 27 pairs of the 20 um
// film at 0 and 180 degrees whose terms lie far inside the range (1e-6 to
// 1e-3) were NaN, and a term of the film at 45 degrees was NaN wherever a
// spin pairing with a zero spin matrix had an integral beyond the range.
TEST(ThickLayers, FilmsAtEveryAngleAgreeWhereverTheirTermsLieInTheRange) {
  const double films[] = {5000.0, 50000.0, 100000.0, 200000.0};
  const double angles[] = {0.0, 30.0, 45.0, 60.0, 90.01, 180.0};
  constexpr int kPoints = 20;  // 1 mrad apart, 7 mrad between the edges
  // On one thread: the maps are small, and a team's waiting would cost more
  // than it saves.
  struct OneThread {
    OneThread() { SetKernelThreads(1); }
    ~OneThread() { SetKernelThreads(0); }
  } oneThread;
  long compared = 0, beyond = 0;
  for (bool full : {false, true})
    for (double d : films)
      for (double phi : angles) {
        auto km = NiTi(d, 1.4e-6, phi);
        km->nn_i = km->nn_f = kPoints;
        if (full) {  // fully polarised along y: the channels part
          km->pol_in = km->pol_out = {0, 0, 1.0, 0};
          CAL_RHO(*km);
        }
        std::vector<DiffusePoint> map;
        DiffuseMap(*km, DiffuseTerms::All, map);
        const Reference ref(*km);
        for (int f = 1; f <= kPoints; ++f)
          for (int i = 1; i <= kPoints; ++i) {
            const double ai = GridAngle(km->alphai_min, km->alphai_max, kPoints, i);
            const double af = GridAngle(km->alphaf_min, km->alphaf_max, kPoints, f);
            const DiffusePoint r = ref.At(ai, af);
            const DiffusePoint& k = map[static_cast<std::size_t>((f - 1) * kPoints + (i - 1))];
            const double* kernel[4] = {k.magxx, k.magyy, k.rough, k.total};
            const double* expected[4] = {r.magxx, r.magyy, r.rough, r.total};
            for (int t = 0; t < 4; ++t) {
              double scale = 0;
              for (int c = 0; c < 4; ++c)
                if (std::isfinite(expected[t][c]))
                  scale = std::max(scale, std::fabs(expected[t][c]));
              for (int c = 0; c < 4; ++c) {
                const auto at = [&] {
                  return std::string(full ? "full polarisation, " : "") + "term " +
                         std::to_string(t) + " channel " + kChannelName[c] + ", " +
                         std::to_string(d / 1e4) + " um, " + std::to_string(phi) + " deg, at " +
                         std::to_string(ai) + ", " + std::to_string(af);
                };
                if (std::isfinite(expected[t][c])) {
                  ASSERT_TRUE(std::isfinite(kernel[t][c])) << at();
                  ASSERT_NEAR(kernel[t][c], expected[t][c],
                              1e-9 * std::max(std::fabs(expected[t][c]), 1e-12 * scale))
                      << at();
                  ++compared;
                } else {
                  ASSERT_FALSE(std::isfinite(kernel[t][c])) << at();
                  ++beyond;
                }
              }
            }
          }
      }
  // Both kinds occur: the comparison covers the films beyond the onset.
  EXPECT_GT(beyond, 0);
  EXPECT_GT(compared, 20 * beyond);
}
