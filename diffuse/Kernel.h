// The routines of the diffuse-scattering kernel. Each takes the record it works
// on and at most an angle, a layer index or an output matrix; all other inputs
// and results pass through the record (KernelModel.h). Calling order:
//   fill the inputs; DEFINITIONS; CAL_RHO;
//   per exit angle REFTRANSF_SP, per incidence angle REFTRANSI_SP;
//   per angle pair kz_in2, kz_out2, CAL_G, qx, then DIFFMAG_XX, DIFFMAG_YY, DIFF_STRUCT;
//   per specular point and channel: signs of pol_in/pol_out, pol_proj, spin_axis, POL_REF.
// A singular matrix or an inconsistent interface throws KernelStop with the
// one-line message of the calculation.
#pragma once

#include "diffuse/KernelModel.h"

namespace zelm {

// Receives the field table that DEFINITIONS writes into the console program's
// echo file; the library passes none.
class DefinitionsEcho {
 public:
  virtual ~DefinitionsEcho() = default;
  virtual void Header() = 0;
  // Field of layer j before normalisation (x, y, z components).
  virtual void Field(int j, double bx, double by, double bz) = 0;
};

// Magnetisation directions, Pauli matrices and spin projectors of layers 1..nlay+1.
void DEFINITIONS(KernelModel& km, DefinitionsEcho* echo = nullptr);
// Density matrices of polariser and analyser; leaves both vectors holding the
// absolute values of their components.
void CAL_RHO(KernelModel& km);
// Inverse of a 2 x 2 complex matrix. det is always set; a_inv only when ok.
void INV_MAT(const Mat2& a, Mat2& a_inv, cplx& det, bool& ok);

// Amplitudes of the incident (exit) beam at the angle alpha (rad) in every layer.
void REFTRANSI_SP(KernelModel& km, double alpha);
void REFTRANSF_SP(KernelModel& km, double alpha);
// The per-layer steps of the two recursions (j = 0..nlay).
void CAL_XI(KernelModel& km, int j);
void CAL_XF(KernelModel& km, int j);
void CAL_RTI(KernelModel& km, int j);
void CAL_RTF(KernelModel& km, int j);

// Reflectivity of the channel selected by the signs of pol_in and pol_out at
// the angle alpha (rad), with Nevot-Croce roughness matrices.
void POL_REF(KernelModel& km, double alpha, double& refl);
void CAL_X(KernelModel& km, int j, PerLayer<Mat2>& xmat);
// refl = Re Tr(rho_o r rho_i r^H) with the density matrices of the current vectors.
void CAL_REFLECTIVITY(const KernelModel& km, const Mat2& r, double& refl);

// Depth integrals of the four wave pairings in every layer for the current
// kz_in2, kz_out2; leaves qz_work for DIFF_STRUCT.
void CAL_G(KernelModel& km);

// Diffuse terms of the current angle pair; write the entries (+-1, +-1) of out.
void DIFF_STRUCT(const KernelModel& km, SpinResult& out);
void DIFFMAG_XX(const KernelModel& km, SpinResult& out);
void DIFFMAG_YY(const KernelModel& km, SpinResult& out);

}  // namespace zelm
