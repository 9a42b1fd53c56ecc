// The record the diffuse-scattering kernel works on: the experiment, the layer
// stack, the spin algebra and the per-angle matrices one routine leaves for the
// next. Inside the record lengths are in Angstrom, scattering length densities
// in A^-2, wave-vector components in A^-1, angles in radians, slits in mm.
//
// Layer index 0 is the ambient medium, 1..nlay the stack from the top down and
// nlay + 1 the substrate. Arrays indexed by a spin sign take -1 and +1 directly
// (see BySpin); 2 x 2 matrices are addressed (row, column) from 1 through the
// fields m11..m22.
#pragma once

#include <array>
#include <complex>
#include <stdexcept>
#include <string>

namespace zelm {

using cplx = std::complex<double>;

inline constexpr int maxlay = 250;              // layers of the stack
inline constexpr int max_alpha = 500;           // points of an angle grid
inline constexpr int max_alpha_reso = 250;      // points of a resolution-convoluted grid
inline constexpr int kLayerSlots = maxlay + 2;  // indices 0..251
// A layer whose larger phase factor lies below exp(-kRbotScaledFrom) has the
// factor carried apart from its amplitudes at the bottom (BeamSet::rbot_k).
inline constexpr double kRbotScaledFrom = 36.0;

// A stop of the calculation: one line that says what went wrong. `point` is the
// position (0-based, exit angle slowest) of the grid point at which a map
// calculation stopped, or -1 outside a map.
class KernelStop : public std::runtime_error {
 public:
  explicit KernelStop(const std::string& message, long point = -1)
      : std::runtime_error(message), point_(point) {}
  long point() const { return point_; }

 private:
  long point_;
};

// Plain complex product: the textbook formula, without the NaN recovery of the
// C run time, so that every thread and every build forms it the same way.
inline cplx Mul(cplx a, cplx b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

struct Mat2 {
  cplx m11, m12, m21, m22;
};

inline Mat2 Unit() { return {1.0, 0.0, 0.0, 1.0}; }
inline Mat2 Zero() { return {0.0, 0.0, 0.0, 0.0}; }

inline Mat2 MatMul(const Mat2& a, const Mat2& b) {
  return {Mul(a.m11, b.m11) + Mul(a.m12, b.m21), Mul(a.m11, b.m12) + Mul(a.m12, b.m22),
          Mul(a.m21, b.m11) + Mul(a.m22, b.m21), Mul(a.m21, b.m12) + Mul(a.m22, b.m22)};
}
inline Mat2 operator+(const Mat2& a, const Mat2& b) {
  return {a.m11 + b.m11, a.m12 + b.m12, a.m21 + b.m21, a.m22 + b.m22};
}
inline Mat2 operator-(const Mat2& a, const Mat2& b) {
  return {a.m11 - b.m11, a.m12 - b.m12, a.m21 - b.m21, a.m22 - b.m22};
}
// Complex scalar times matrix.
inline Mat2 Scale(cplx s, const Mat2& a) {
  return {Mul(s, a.m11), Mul(s, a.m12), Mul(s, a.m21), Mul(s, a.m22)};
}
// Conjugate transpose.
inline Mat2 Adjoint(const Mat2& a) {
  return {std::conj(a.m11), std::conj(a.m21), std::conj(a.m12), std::conj(a.m22)};
}

// Values indexed by a spin sign -1 or +1 (index 0 exists and carries nothing).
template <typename T>
struct BySpin {
  std::array<T, 3> v{};
  T& operator[](int s) { return v[static_cast<std::size_t>(s + 1)]; }
  const T& operator[](int s) const { return v[static_cast<std::size_t>(s + 1)]; }
};

// Result of a diffuse routine: 3 x 3 complex indexed (s_in, s_out), polariser
// sign first; the routines write only the four entries with both signs +-1.
struct SpinResult {
  std::array<std::array<cplx, 3>, 3> v{};
  cplx& operator()(int sIn, int sOut) {
    return v[static_cast<std::size_t>(sIn + 1)][static_cast<std::size_t>(sOut + 1)];
  }
  const cplx& operator()(int sIn, int sOut) const {
    return v[static_cast<std::size_t>(sIn + 1)][static_cast<std::size_t>(sOut + 1)];
  }
};

// Components 1..3 of a vector (index 0 unused).
using Vec3 = std::array<double, 4>;
template <typename T>
using PerLayer = std::array<T, kLayerSlots>;

// The matrices of one beam (incident: suffix _i, exit: suffix _f).
struct BeamSet {
  PerLayer<Mat2> kmat{}, kinv{}, pmat{}, xmat{}, umat{}, rmat{}, tmat{};
  // In the eigenbasis of sigma_y every matrix of a layer is diagonal (the
  // directions lie along +y or -y or vanish), and the reflected amplitude of
  // spin state s at the top of layer j (1..nlay) is rmat = e_s^2 umat tmat
  // (pmat umat pmat tmat), e_s = eig_c exp(i eig_k d) the state's phase
  // factor. rbot_k takes one factor apart, e_s = exp(i rbot_k d) e'_s: it is 0
  // where the layer's larger factor is of moderate size, and the wave number
  // of that factor where it falls below exp(-kRbotScaledFrom). The integrals
  // (g_tr_bot, g_rt_bot, g_rr_bot) carry e_s exp(i rbot_k d); the amplitude
  // at the bottom, umat e'_s tmat, stays of the size of umat tmat however
  // small rmat becomes.
  PerLayer<cplx> rbot_k{};
  // The propagation matrix of layer j on each spin projector:
  // pmat(j) spin_proj(j, s) = eig_c(j, s) exp(i eig_k(j, s) d) spin_proj(j, s),
  // with |eig_c| <= 1. For a layer with a direction eig_k is the wave number
  // of the spin state and eig_c 1; without one (pmat the mean of the two
  // phase factors) eig_k is the wave number of the larger factor.
  PerLayer<BySpin<cplx>> eig_k{}, eig_c{};
  // The factor itself, eig_c exp(i eig_k d) (0 where it underflows).
  PerLayer<BySpin<cplx>> eig_e{};
};

struct KernelModel {
  // Constants.
  double pi = 3.141592653589793;
  cplx imag_unit{0.0, 1.0};

  // Experiment.
  double slit1 = 0, slit2 = 0, sample_length = 0, dist_slit1 = 0, dist_slit2 = 0;
  Vec3 pol_in{}, pol_out{};
  double lambda = 0;
  double alphai_min = 0, alphai_max = 0, alphaf_min = 0, alphaf_max = 0;
  int nn_i = 0, nn_f = 0;

  // Layer stack.
  int n_top = 0, n_cell = 0, n_rep = 0, n_below = 0, nlay = 0;
  PerLayer<double> thickness{}, nb_re{}, nb_im{}, np_mag{}, delta_phi{}, sigma_phi{};

  // Domains, roughness, calibration, resolution.
  double domain_size = 0;
  int mag_replication = 0;
  double rms_roughness = 0, corr_length = 0;
  int rough_replication = 0;
  double cal_ref = 0, cal_xx = 0, cal_yy = 0, cal_rough = 0;
  double reso_sigma_i = 0, reso_sigma_f = 0;
  int nrc_i = 0, nrc_f = 0;

  // Per-angle inputs set by the drivers.
  double kz_in2 = 0, kz_out2 = 0, qx = 0;
  PerLayer<double> pol_proj{};
  PerLayer<Vec3> spin_axis{};

  // Spin algebra.
  PerLayer<Vec3> mag_dir{};
  std::array<Mat2, 4> pauli{};  // 1..3: sigma_x, sigma_y, sigma_z
  PerLayer<BySpin<Mat2>> spin_proj{};
  BySpin<Mat2> rho_in{}, rho_out{};

  // Wave amplitudes of the two beams.
  BeamSet beam_i, beam_f;

  // Distorted-wave integrals of the current angle pair, indexed [layer][s_f][s_i].
  PerLayer<BySpin<BySpin<cplx>>> g_tt{}, g_tr{}, g_rt{}, g_rr{}, qz_work{};
  // The same integrals times the phase factors that rmat holds beyond the
  // amplitude at the bottom (BeamSet::rbot_k): eig_c exp(i (eig_k + rbot_k)
  // d) of the incident beam for g_tr, of the exit beam for g_rt, of both for
  // g_rr. The integrals' wave numbers are split by the field along y (CAL_G),
  // the amplitudes' by the whole field, so a factor does not always cancel the
  // growth of its integral: an up-going wave that the integral sees
  // evanescent may cross the layer undamped in the amplitudes. Each product
  // is therefore formed with one exponent for all its factors, so that it is
  // of the size of its term wherever umat and tmat are of moderate size.
  PerLayer<BySpin<BySpin<cplx>>> g_tr_bot{}, g_rt_bot{}, g_rr_bot{};

  // Specular problem.
  PerLayer<Mat2> kmat_spec{}, kinv_spec{}, pmat_spec{}, xmat_spec{}, rough_spec{};
  PerLayer<cplx> kpol_up{}, kpol_down{};
};

// Sets the two constants (pi, imag_unit).
void SetKernelConstants(KernelModel& km);

}  // namespace zelm
