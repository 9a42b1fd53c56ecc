// Small models shared by the kernel tests.
#pragma once

#include <memory>

#include "diffuse/Kernel.h"

namespace zelm_test {

// Bare substrate nb_re = 2.07e-6 A^-2 at lambda = 4 A, pol_in = pol_out = (0, 0, 1).
inline std::unique_ptr<zelm::KernelModel> BareSubstrate() {
  auto km = std::make_unique<zelm::KernelModel>();
  km->lambda = 4.0;
  km->nlay = 0;
  km->nb_re[1] = 2.07e-6;
  km->pol_in = {0, 0, 0, 1};
  km->pol_out = {0, 0, 0, 1};
  zelm::DEFINITIONS(*km);
  zelm::CAL_RHO(*km);
  return km;
}

// 200 A layer nb_re = 8e-6, np_mag = 4.6e-6 A^-2 magnetised along +y on the same
// substrate.
inline std::unique_ptr<zelm::KernelModel> MagneticLayer() {
  auto km = std::make_unique<zelm::KernelModel>();
  km->lambda = 4.0;
  km->nlay = 1;
  km->thickness[1] = 200.0;
  km->nb_re[1] = 8.0e-6;
  km->np_mag[1] = 4.6e-6;
  km->delta_phi[1] = km->pi / 2;
  km->nb_re[2] = 2.07e-6;
  km->delta_phi[2] = km->pi / 2;
  km->pol_in = {0, 0, 0, 1};
  km->pol_out = {0, 0, 0, 1};
  zelm::DEFINITIONS(*km);
  zelm::CAL_RHO(*km);
  return km;
}

// A stack of n magnetic and non-magnetic layers with roughness, domains and
// correlations, for comparing drivers.
inline std::unique_ptr<zelm::KernelModel> MagneticStack(int n) {
  auto km = std::make_unique<zelm::KernelModel>();
  const double pi = km->pi;
  km->lambda = 4.3;
  km->alphai_min = 0.0;
  km->alphai_max = 0.02;
  km->alphaf_min = 0.0;
  km->alphaf_max = 0.02;
  km->nlay = n;
  for (int j = 1; j <= n; ++j) {
    const bool magnetic = j % 2 == 1;
    km->thickness[j] = magnetic ? 60.0 : 25.0;
    km->nb_re[j] = magnetic ? 8.0e-6 : 3.5e-6;
    km->nb_im[j] = magnetic ? 1e-9 : 2e-9;
    km->np_mag[j] = magnetic ? 4.6e-6 : 0.0;
    km->delta_phi[j] = (magnetic ? (j % 4 == 1 ? 90.01 : -60.0) : 90.01) * pi / 180;
    km->sigma_phi[j] = 20.0 * pi / 180 / 2.35;
  }
  km->nb_re[n + 1] = 2.07e-6;
  km->delta_phi[n + 1] = 90.01 * pi / 180;
  km->pol_in = {0, 0, 0.95, 0};
  km->pol_out = {0, 0, 0.9, 0};
  km->domain_size = 1.0e4;
  km->mag_replication = 3;
  km->rms_roughness = 5.0;
  km->corr_length = 500.0;
  km->rough_replication = 2;
  km->cal_ref = km->cal_xx = km->cal_yy = km->cal_rough = 1.0;
  zelm::DEFINITIONS(*km);
  zelm::CAL_RHO(*km);
  return km;
}

}  // namespace zelm_test
