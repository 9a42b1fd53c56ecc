// The specular reflectivity of a stack of homogeneous layers: the kernels for
// one potential per layer (unpolarised neutrons, x-rays, one spin state), the
// spin-flip kernels for in-plane and arbitrary inductions, the amplitudes of
// the waves inside the layers, and the resolution folding behind
// CalculateReflectivity.
//
// Units are SI throughout: Qz in m-1, thicknesses and roughnesses in m,
// potentials in J, angles in rad, inductions in T. Layer 0 is the substrate,
// layer N - 1 the ambient medium; Sigma[j] is the roughness of the interface
// between layer j and layer j + 1. In layer j the normal wave vector is
// k_j = -sqrt(C2 ((C1 (Qz/2)^2 - V_j) - i W_j)) with the principal root (the
// spin-flip routines take +sqrt). PotentialIm holds W_j with the sign the
// layer tables store: negative for an absorbing layer (from a positive
// imaginary scattering length or absorption), 0 without absorption.
//
// No routine keeps state between calls; every result vector is sized to the
// length of Qz. A stack without layers gives NaN results; the layer vectors
// must be as long as Thickness (Sigma at least as long), otherwise EModelError.
#pragma once

#include <complex>
#include <vector>

class TExperimentalParameters;
class TMultiLayer;
class TDataReflectivity;

using TRealVector = std::vector<double>;
using TComplexVector = std::vector<std::complex<double>>;

// R = |r|^2 and T = |t|^2 with Nevot-Croce roughness on every interface and
// absorption; T includes the attenuation over the substrate's thickness.
void ReflectivityNonPolarised(const TRealVector& Qz, const TRealVector& Thickness,
                              const TRealVector& V, const TRealVector& PotentialIm,
                              const TRealVector& Sigma, TRealVector& R, TRealVector& T);

// Complex r and t of the loss-free stack with sharp interfaces (PotentialIm
// and Sigma are not used); the phase convention is exp(-i k d). A zero wave
// vector in the ambient gives NaN (no amplitudes are defined there).
void ReflectionAmplitudes(const TRealVector& Qz, const TRealVector& Thickness, const TRealVector& V,
                          const TRealVector& PotentialIm, const TRealVector& Sigma,
                          TComplexVector& AmplitudeR, TComplexVector& AmplitudeT);

// Four spin channels for in-plane magnetisations of azimuth Phi, without
// roughness. Rud is up -> down, Rdu down -> up. One layer gives R = 0, T = 1
// in the non-flip channels and 0 in the flip channels.
void ReflectivitySpinFlip(const TRealVector& Qz, const TRealVector& Thickness,
                          const TRealVector& Vup, const TRealVector& Vdown,
                          const TRealVector& PotentialIm, const TRealVector& Phi, TRealVector& Ruu,
                          TRealVector& Rdd, TRealVector& Rud, TRealVector& Rdu, TRealVector& Tuu,
                          TRealVector& Tdd, TRealVector& Tud, TRealVector& Tdu);

// Four spin reflectivities for inductions of any direction with the Zeeman
// shift of the ambient's induction and rough interfaces. Angles holds the
// incidence angle of every Qz. Note the channel assignment opposite to
// ReflectivitySpinFlip: Rdu receives up -> down, Rud down -> up.
void ReflectivitySpinFlipHighField(const TRealVector& Angles, const TRealVector& Qz,
                                   const TRealVector& Thickness, const TRealVector& Vup,
                                   const TRealVector& Vdown, const TRealVector& PotentialIm,
                                   const TRealVector& Sigma, const TRealVector& TotalInduction,
                                   const TRealVector& TotalInductionTheta,
                                   const TRealVector& TotalInductionPhi, TRealVector& Ruu,
                                   TRealVector& Rdu, TRealVector& Rud, TRealVector& Rdd);

// Wave vectors K and the amplitudes X (into the stack) and Y (out of it) of
// every layer at one Qz: X[N-1] = 1, Y[N-1] = r, X[0] = t, Y[0] = 0. Any
// number of layers of any thickness: an amplitude whose value lies below the
// range of doubles (deep under thick layers) is 0; ScaledAmplitudes.h gives
// the amplitudes with their scales.
void LayerAmplitudes(const TRealVector& Thickness, const TRealVector& V,
                     const TRealVector& PotentialIm, double Qz, const TRealVector& Sigma,
                     TComplexVector& K, TComplexVector& Y, TComplexVector& X);

// Wave vectors of both spin states and the amplitudes a (incident direction)
// and b (reflected direction) of both states in every layer, for up and for
// down incidence, in each layer's own spin basis. Needs two layers or more;
// one layer gives the bare ambient (unit incident wave, nothing reflected).
// Amplitudes below the range of doubles are 0, as in LayerAmplitudes.
void SpinFlipLayerAmplitudes(const TRealVector& Thickness, const TRealVector& Vup,
                             const TRealVector& Vdown, double Qz, const TRealVector& PotentialIm,
                             const TRealVector& Phi, TComplexVector& Kup, TComplexVector& Kdown,
                             TComplexVector& bUpForUp, TComplexVector& bDownForDown,
                             TComplexVector& bDownForUp, TComplexVector& bUpForDown,
                             TComplexVector& aUpForUp, TComplexVector& aDownForDown,
                             TComplexVector& aDownForUp, TComplexVector& aUpForDown);

// The resolution folding of the curves' ConvolutionCalculation ("QzGaussian",
// "full", anything else "QzFast") around each kernel; results have as many
// points as the curve. The points are spread over a persistent thread team
// (up to threadlimit::WantedThreads() threads) where the times of earlier calls of
// the same size show that this pays, and computed on the calling thread
// otherwise; the results do not depend on the number of threads.
void ReflectivityNonPolarisedResolved(const TDataReflectivity& Curves, const TRealVector& Thickness,
                                      const TRealVector& V, const TRealVector& PotentialIm,
                                      const TRealVector& Sigma, TRealVector& R, TRealVector& T);
void ReflectivityPolarisedResolved(const TDataReflectivity& Curves, const TRealVector& Thickness,
                                   const TRealVector& Vup, const TRealVector& Vdown,
                                   const TRealVector& PotentialIm, const TRealVector& Sigma,
                                   TRealVector& Rup, TRealVector& Rdo, TRealVector& Tup,
                                   TRealVector& Tdo);
void ReflectivitySpinFlipResolved(const TDataReflectivity& Curves, const TRealVector& Thickness,
                                  const TRealVector& Vup, const TRealVector& Vdown,
                                  const TRealVector& PotentialIm, const TRealVector& Phi,
                                  TRealVector& Ruu, TRealVector& Rdd, TRealVector& Rud,
                                  TRealVector& Rdu, TRealVector& Tuu, TRealVector& Tdd,
                                  TRealVector& Tud, TRealVector& Tdu);
// The fast grid's angles come from CentralLambda (angle scans) or
// IncidenceAngle (time of flight) of `p`.
void ReflectivitySpinFlipHighFieldResolved(
    const TExperimentalParameters& p, const TDataReflectivity& Curves, const TRealVector& Thickness,
    const TRealVector& Vup, const TRealVector& Vdown, const TRealVector& PotentialIm,
    const TRealVector& TotalInduction, const TRealVector& TotalInductionTheta,
    const TRealVector& TotalInductionPhi, const TRealVector& Sigma, TRealVector& Ruu,
    TRealVector& Rdd, TRealVector& Rud, TRealVector& Rdu, TRealVector& Tuu, TRealVector& Tdd,
    TRealVector& Tud, TRealVector& Tdu);

// Fills the reflectivity and transmission vectors of every channel of
// p.Polarisation, folded with the resolution prepared in Curves; with the
// repetition active the expanded stack is used (and rebuilt first). An unknown
// polarisation mode, a fast grid that could not be built or inconsistent
// grids raise EModelError and leave the curves unchanged. In "with SF high
// field" the transmissions are NaN (that kernel computes none).
void CalculateReflectivity(const TExperimentalParameters& Parameters, TMultiLayer& MultiLayer,
                           TDataReflectivity& Curves);
