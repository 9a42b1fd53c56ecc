// The diffuse-scattering commands of the tab "ZELM" that call the calculation
// library in the program's own process: the model and the boxes packed into
// the library's 1000-value parameter array, one call, and the returned
// base-10 logarithms turned back into intensities as spectra ("OS_rough" and
// its siblings), with the Gaussian resolution spectrum "Reso" and the
// convolutions that follow.
//
// The library is reached through IZelmLibrary so that tests can record the
// calls; ZelmLibrary() is the real one.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "simulation/ZelmInputs.h"

class TMultiLayer;

using TZelmParameters = std::array<double, 1000>;
// One result map of the library: 200 x 200 values, the value of first-axis
// index i and exit index j (from 0) at j * 200 + i.
using TZelmMap = std::array<double, 200 * 200>;
using TZelmList = std::array<double, 1000>;

class IZelmLibrary {
 public:
  virtual ~IZelmLibrary() = default;
  virtual void Zelm1dNonPol(const TZelmParameters& p, int n, const TZelmList& alphaI,
                            const TZelmList& alphaF, TZelmList& out) = 0;
  virtual void Zelm1dPol(const TZelmParameters& p, int n, const TZelmList& alphaI,
                         const TZelmList& alphaF, std::array<TZelmList, 13>& out) = 0;
  virtual void ZelmNonPol(const TZelmParameters& p, TZelmMap& map) = 0;
  virtual void ZelmNonPolTof(const TZelmParameters& p, double lambdaMin, double lambdaMax,
                             TZelmMap& map) = 0;
  virtual void ZelmPol(const TZelmParameters& p, std::array<TZelmMap, 13>& maps) = 0;
};

// The library the program is linked with. A stop of the library (a value it
// cannot take, a singular matrix in the kernel) ends only the call: the call
// throws EModelError with the library's message and writes no result.
IZelmLibrary& ZelmLibrary();

// Fills the parameter array from the boxes and the model (already read from
// the layer table): indices 0 to 17 the geometry, efficiencies, wavelength and
// ranges; from 18 the stack (counts, six values per layer in the partition's
// order, all with PhiBox + 0.01 and delta_Phi), the substrate's five values
// and the 13 values of the tail. Checks the limits first (at least 2 layers,
// at most 160 sent, 250 once repeated, 2 to 200 points, the box values of
// CheckZelmValues, every value sent from a layer finite) and throws
// EModelError, so that the library never meets a value it would stop on.
void PackZelmParameters(const TZelmControls& c, const TMultiLayer& model,
                        const TExperimentalParameters& p, TZelmParameters& out);

// The names of the 13 outputs of the polarised calls, in argument order.
extern const std::array<const char*, 13> kZelmPolarisedNames;

enum class TZelmLibraryCommand {
  OneDimUnpolarised,  // "1D" "unpolarized": zelm1d_nonpol
  OneDimPolarised,    // "1D" "polarized": zelm1d_pol
  TwoDimUnpolarised,  // "2D" "unpolarized": zelm_nonpol
  TwoDimPolarised,    // "2D" "polarized": zelm_pol
  TimeOfFlight,       // "2D" "TOF": zelm_nonpol_tof
};

// One command: pack, show "Calculating..", call, show "Idle", build the
// result spectra, "Reso" (not for the time-of-flight map, centred on the
// middle of each range) and the convolutions: the unpolarised results are
// convolved into name + "C" and freed, the 1-D polarised ones likewise, the
// 2-D polarised ones are left unconvolved. Errors of the checks end the
// command before the library is called and before the status changes; a
// library call that fails shows "Idle" and ends the command before any
// spectrum is stored. So do results the library could not hold (a value not
// finite): one EModelError gives their count, the first point and the layer
// value that takes them out of the range of numbers, where one can be named.
void RunZelmLibraryCommand(TZelmLibraryCommand command, const TZelmControls& c,
                           const TMultiLayer& model, const TExperimentalParameters& p,
                           IZelmLibrary& library,
                           const std::function<void(const std::string&)>& showStatus);
