// The neutron wave function inside the layer stack, point by point across the
// stack, stored as spectra: a profile over height at one incidence angle, maps
// over height and incidence angle (or wavelength) with the instrument's
// distributions summed incoherently, and the spin-flip maps.
//
// The depth grid has three kinds of section, walked in order: Nout points in
// the substrate, Round(d_j / s) points in each film j, Nout points in the
// ambient. Nstack = Round(sum of the films' thicknesses / s); Nout = Nstack div
// 2, or Round(400 s) (s in nm) when Nstack is 0; every spectrum has
// Npts = 2 Nout + Nstack points along X, the height (p - Nout - Nstack) s in nm
// of point p. Sections whose rounded counts add up to more than Nstack stop at
// the end of the grid. The last point of the substrate and of every film
// section is set to 0, marking the interfaces. The substrate's and ambient's
// own thickness rows do not enter: the substrate's waves are taken at its
// surface.
#pragma once

#include <string>

class TDataReflectivity;
class TExperimentalParameters;
class TCalculationHost;
class TMultiLayer;

// The wave-function controls of the simulation window, read once when a
// routine starts.
struct TWaveFunctionSettings {
  double DepthStep = 0.2;      // nm, the step s of the depth grid
  double WFthetaMin = 0.1;     // degrees
  double WFthetaStep = 0.002;  // degrees
  double WFthetaMax = 0.4;     // degrees
  double WFlambdaMin = 0.1;    // nm
  double WFlambdaStep = 0.1;   // nm
  double WFlambdaMax = 10.0;   // nm
  bool ToFCheckBox = false;    // maps over wavelength at the angle ThetaBox
  double ThetaBox = 0.4;       // degrees
};

// The wave function psi = T exp(i k z) + R exp(-i k z) of one spin state
// (suffix "NP" PotentialRe, "UP" PotentialUp, "DO" PotentialDown) at the angle
// WFthetaMin and the wavelength CentralLambda, in Spectres1D, Npts x 1 x 1:
// "WFmodule" + suffix |psi|^2, "WFmoduleT_" + suffix |T exp(i k z)|^2,
// "WFmoduleR_" + suffix |R exp(-i k z)|^2 and "WFphase" + suffix arg(psi).
void WaveFunctionProfile(const std::string& suffix, const TMultiLayer& multilayer,
                         const TExperimentalParameters& parameters,
                         const TWaveFunctionSettings& settings);

// The four quantities of the profile as maps in Spectres2D, Npts x nScan x 1.
// Over angle: nScan = Round((WFthetaMax - WFthetaMin) / WFthetaStep + 1)
// columns at WFthetaMin + i WFthetaStep degrees (Y), each the incoherent sum
// over the wavelength and angle distributions of `curves` with their weights
// (the phase map sums the phases). Over wavelength (ToFCheckBox): nScan from
// the wavelength boxes, column i at WFlambdaMin + i WFlambdaStep nm (Y) and the
// angle ThetaBox, no distributions. `parameters` is not read.
//
// Clears the host's FitStopRequested, then pumps its events after every depth
// point. A STOP over angle ends the current section after its point (the flag
// stays set, so every later section writes one point); a STOP over wavelength
// ends the routine. The maps are stored when the routine ends, also after a
// STOP.
void WaveFunctionMap(const TDataReflectivity& curves, const std::string& suffix,
                     const TMultiLayer& multilayer, const TExperimentalParameters& parameters,
                     const TWaveFunctionSettings& settings, TCalculationHost& host);

// The spin-flip maps of in-plane magnetisations (SpinFlipLayerAmplitudes, no
// roughness) in Spectres2D, Npts x nScan x 1, on the columns of
// WaveFunctionMap: "WFmod_UU" and "WFmod_SF" the up and down components of the
// wave for up incidence, "WFmod_DD" the down component for down incidence,
// "WFmod_RUP" / "WFmod_TUP" the reflected / incident-direction parts of the up
// component for up incidence and "WFmod_RDO" / "WFmod_TDO" those of the down
// component for down incidence, each component in its layer's spin basis.
// "WFmod_SF" keeps its values at the section ends. Events and STOP as in
// WaveFunctionMap.
void WaveFunctionSpinFlip(const TDataReflectivity& curves, const TMultiLayer& multilayer,
                          const TExperimentalParameters& parameters,
                          const TWaveFunctionSettings& settings, TCalculationHost& host);

// Errors common to the three routines, raised before any spectrum changes: a
// suffix other than "NP", "UP", "DO" (EModelError); a stack of fewer than two
// layers, a depth step or scan that is not positive and finite, or a grid too
// large for a spectrum (ERangeError); distribution vectors of different lengths
// or layer vectors shorter than LayerCount (EModelError); a full store
// (EModelError).
