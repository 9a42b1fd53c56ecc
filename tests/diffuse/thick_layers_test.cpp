// The diffuse terms of thick layers against an independent calculation in
// extended precision. Every direction the spin algebra produces lies along
// +y or -y (or is zero), so in the eigenbasis of sigma_y every layer matrix
// is diagonal and each beam is two scalar Parratt recursions; the reference
// runs them in long double, whose exponent range holds the growth and decay
// of micrometre layers (exp(+-2200)) that doubles cannot, and forms the
// integrals by their plain formula.
#include <gtest/gtest.h>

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

  static LC Integral(LC q, LD d) {
    if (q == LC(0)) return d;
    const LC iq = LC(0, 1) * q;
    return (std::exp(iq * d) - LD(1)) / iq;
  }

  // The projector of spin sign s of layer j.
  YMat Proj(int j, int s) const {
    YMat r;
    for (int b = 0; b < 2; ++b) r.a[b][b] = dir[j] == 0 ? LD(0.5) : Y(b) == s * dir[j] ? 1 : 0;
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
