/*
 * Unpacks the flat parameter array into the kernel record in a fixed slot order: instrument
 * geometry, polarisations, wavelength, angle ranges and grid sizes, then the layer stack, then
 * roughness and calibration values. SlotReader hands out the slots one by one and stops past slot
 * 1000, so how many slots are used depends on the layer counts read along the way. Each count is
 * checked as a double against its limit before it becomes an int. The unit cell is read once and
 * copied n_rep - 1 times, and the stack ends with a last layer at index nlay + 1.
 */
#include "zelmlib/LectureParametres.h"

#include <cmath>
#include <string>

namespace zelm {

namespace {

constexpr int kSlots = 1000;

// Takes the slots one after the other from slot 1.
class SlotReader {
 public:
  explicit SlotReader(const double* params) : params_(params) {}

  double Take() {
    // slot_ counts from 1: reading slot 1000 uses params[999] and leaves slot_ at 1001, so the
    // next Take throws.
    if (slot_ > kSlots)
      throw KernelStop("slot > 1000: the model needs more than the 1000 parameter values");
    return params_[slot_++ - 1];
  }
  // A count or integer field, truncated toward zero and checked as a double
  // before it becomes an integer.
  double TakeTruncated(const char* field) {
    const double v = Take();
    if (!std::isfinite(v)) throw KernelStop(std::string(field) + " is not a finite number");
    return std::trunc(v);
  }

 private:
  const double* params_;
  int slot_ = 1;
};

int ToInt(double t, const char* field) {
  if (t > 2147483647.0 || t < -2147483648.0) throw KernelStop(std::string(field) + " out of range");
  return static_cast<int>(t);
}

// A layer count: truncated, not negative, within the stack limit (checked by the caller).
int LayerCount(double t, const char* field, const char* what) {
  if (t < 0)
    throw KernelStop(std::string(field) + " < 0: the number of " + what + " must not be negative");
  return ToInt(t, field);
}

// Fills layer i: its thickness if asked, then the three scattering values scaled by 1e-6, then two
// angles converted from degrees to radians, the second also divided by 2.35.
void TakeLayer(KernelModel& km, SlotReader& rd, int i, bool withThickness) {
  if (withThickness) km.thickness[i] = rd.Take();
  km.nb_re[i] = rd.Take() * 1e-6;
  km.nb_im[i] = rd.Take() * 1e-6;
  km.np_mag[i] = rd.Take() * 1e-6;
  km.delta_phi[i] = km.pi * rd.Take() / 180;
  km.sigma_phi[i] = km.pi * rd.Take() / 180 / 2.35;
}

}  // namespace

void LECTURE_PARAMETRES(KernelModel& km, const double* params) {
  SetKernelConstants(km);
  SlotReader rd(params);
  km.slit1 = rd.Take();
  km.slit2 = rd.Take();
  km.sample_length = rd.Take();
  km.dist_slit1 = rd.Take();
  km.dist_slit2 = rd.Take();
  for (int k = 1; k <= 3; ++k) km.pol_in[k] = rd.Take();
  for (int k = 1; k <= 3; ++k) km.pol_out[k] = rd.Take();
  km.lambda = rd.Take();
  km.alphai_min = rd.Take() / 1000;
  km.alphai_max = rd.Take() / 1000;
  km.alphaf_min = rd.Take() / 1000;
  km.alphaf_max = rd.Take() / 1000;
  const double nnI = rd.TakeTruncated("nn_i");
  const double nnF = rd.TakeTruncated("nn_f");
  if (nnI > max_alpha || nnF > max_alpha) throw KernelStop("nn_i or nn_f > max_alpha");
  km.nn_i = ToInt(nnI, "nn_i");
  km.nn_f = ToInt(nnF, "nn_f");

  // Index 0 takes no slots; its nb values are set to zero.
  km.nb_re[0] = 0.0;
  km.nb_im[0] = 0.0;

  const double nTop = rd.TakeTruncated("n_top");
  if (nTop > maxlay) throw KernelStop("nlay > maxlay");
  km.n_top = LayerCount(nTop, "n_top", "layers on top");
  for (int i = 1; i <= km.n_top; ++i) TakeLayer(km, rd, i, true);

  const double nCell = rd.TakeTruncated("n_cell");
  if (km.n_top + nCell > maxlay) throw KernelStop("nlay > maxlay");
  km.n_cell = LayerCount(nCell, "n_cell", "layers in the unit cell");
  for (int i = km.n_top + 1; i <= km.n_top + km.n_cell; ++i) TakeLayer(km, rd, i, true);

  const double nRep = rd.TakeTruncated("n_rep");
  if (km.n_top + nRep * km.n_cell > maxlay) throw KernelStop("nlay > maxlay");
  km.n_rep = LayerCount(nRep, "n_rep", "cells");
  // With n_top 2, n_cell 3 and n_rep 4, cell layers 3..5 are copied to 6..8, 9..11 and 12..14; an
  // n_rep of 0 or 1, or an empty cell, copies nothing.
  for (int k = 1; km.n_cell > 0 && k <= km.n_rep - 1; ++k) {
    for (int j = 1; j <= km.n_cell; ++j) {
      const int src = km.n_top + j;
      const int dst = km.n_top + k * km.n_cell + j;
      km.thickness[dst] = km.thickness[src];
      km.nb_re[dst] = km.nb_re[src];
      km.nb_im[dst] = km.nb_im[src];
      km.np_mag[dst] = km.np_mag[src];
      km.delta_phi[dst] = km.delta_phi[src];
      km.sigma_phi[dst] = km.sigma_phi[src];
    }
  }

  const double nBelow = rd.TakeTruncated("n_below");
  if (km.n_top + static_cast<double>(km.n_rep) * km.n_cell + nBelow > maxlay)
    throw KernelStop("nlay > maxlay");
  km.n_below = LayerCount(nBelow, "n_below", "layers below");
  // Continuing the example with n_below 1, nlay is 15, the layer below is read into 15 and the
  // last layer into 16.
  km.nlay = km.n_top + km.n_rep * km.n_cell + km.n_below;
  for (int i = km.n_top + km.n_rep * km.n_cell + 1; i <= km.nlay; ++i) TakeLayer(km, rd, i, true);

  // The last layer takes no thickness slot, and its thickness is forced to 0.
  TakeLayer(km, rd, km.nlay + 1, false);
  km.thickness[km.nlay + 1] = 0.0;

  km.domain_size = rd.Take() * 1e4;
  km.mag_replication = ToInt(rd.TakeTruncated("mag_replication"), "mag_replication");
  km.rms_roughness = rd.Take();
  km.corr_length = rd.Take();
  km.rough_replication = ToInt(rd.TakeTruncated("rough_replication"), "rough_replication");
  km.cal_ref = rd.Take();
  km.cal_xx = rd.Take();
  km.cal_yy = rd.Take();
  km.cal_rough = rd.Take();
}

}  // namespace zelm
