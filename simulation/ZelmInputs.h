// What the diffuse-scattering commands of the simulation window read: the
// boxes of the tab "ZELM" (and the experiment's wavelength), the partition of
// the layer stack into a top part, a repeated cell and a lower part, and the
// limits checked before an input file is written or the library is called.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/ExperimentalParameters.h"

class TMultiLayer;

// The boxes as the window holds them (angles in mrad, lengths in mm, the
// wavelengths in nm unless said, the roughness and correlation length in nm).
struct TZelmControls {
  TZelmSheetValues Boxes;      // slits, efficiencies, ranges, roughness, delta_Phi ...
  double PhiBox = 90.0;        // in-plane angle of the magnetisation, degrees
  double CalDiffMag = 15.0;    // scaling of the magnetic terms
  double lambdaMinBox = 0.0;   // Angstrom, time-of-flight map
  double lambdamaxBox = 40.0;  // Angstrom
  double LambdaBox = 0.43;     // nm, the experiment's wavelength
  double dlambdaBox = 0.0;     // nm, its spread
  bool Fit = false;            // SimulFitRadio on "fit"
};

// The layers sent to the outside calculations, top first: the top part, the
// repeated cell once, the lower part; the substrate (layer 0) is not among
// them. Without repetition every layer LayerCount - 2 .. 1 is one cell
// repeated once.
struct TZelmStack {
  int NTop = 0;
  int NCell = 0;
  int NRep = 1;
  int NBelow = 0;
  std::vector<std::size_t> Layers;  // NTop + NCell + NBelow layer indices
  // Layers of the stack once the cell is repeated.
  long long ExpandedCount() const { return NTop + static_cast<long long>(NRep) * NCell + NBelow; }
};

// The partition of the model's layers. With RepetitionActive the unmarked
// layers from the top form the top part, the following run of layers marked
// for the repeated block the cell (repeated NrOfMultilayers times), and the
// rest down to layer 1 the lower part.
TZelmStack ZelmStackPartition(const TMultiLayer& model, const TExperimentalParameters& p);

// The outside calculations read at most this many layers once the cell is
// repeated, this many angles per axis, and the library's parameter array this
// many layers.
inline constexpr long long kZelmMaxExpandedLayers = 250;
inline constexpr int kZelmMaxPoints = 200;
inline constexpr std::size_t kZelmMaxLayersSent = 160;

// Throws EModelError, naming the limit, when the model has fewer than two
// layers (the ambient medium and the substrate), when the expanded stack holds
// more layers than the outside calculations read, or when the point count is
// above 200 (or below `minPoints`).
void CheckZelmLimits(const TMultiLayer& model, const TZelmStack& stack, int points,
                     int minPoints = 0);

// The replication factors are read as 32-bit integers (fraction dropped).
inline constexpr double kZelmMinReplication = -2147483648.0;
inline constexpr double kZelmMaxReplication = 2147483647.0;

// Throws EModelError, naming the value and its allowed range, for a box value
// the diffuse calculations cannot take: a replication factor that is not a
// number or lies outside the 32-bit integers once its fraction is dropped, a
// negative sample length, a negative lateral correlation length of the
// roughness or a negative average size of the magnetic domains (their
// correlation length), or an efficiency of the polariser or the analyser
// outside -1..1 (the length of a polarisation vector; beyond 1 by rounding
// only, it passes). Zero and the other values pass.
void CheckZelmValues(const TZelmSheetValues& boxes);

// What a polarisation's length may exceed 1 by through rounding (zelm_FO
// allows the same, so that the window refuses what it refuses).
inline constexpr double kZelmPolarisationRounding = 1e-9;

// Throws EModelError, naming the table row, when a layer sent to the diffuse
// calculations has a negative thickness. Zero (and -0) passes.
void CheckZelmLayers(const TMultiLayer& model, const TZelmStack& stack);
