// The image window's own commands without widgets: the labels of the mask
// parameters, dividing by the monitor, the projections of a 3D spectrum onto
// a 2D one and their slices, opening spectrum files by name, and the
// file-type cycle of the top bar.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "spectra/Spectrum.h"

namespace graph2d {

// ParamLabel1 .. ParamLabel6 for a mask type; false (labels untouched) for a
// text that is no item.
bool MaskParamLabels(const std::string& type, std::array<std::string, 6>& labels);

// "/ Moniteur": every Value divided by m, then MonitorCount := 1. A monitor of
// 0 or one that is no finite number changes nothing; the returned text says
// why (empty on success).
std::string DivideByMonitor(spectre& s, double m);

// The axes of a projection: 0 X, 1 Y, 2 Z.
struct TProjection {
  int Abscissa = 0, Ordinate = 1;
  double Xa = 1, Xb = 128, Ya = 1, Yb = 128, Za = 0, Zb = 30;  // ranges, bounds included
};

// Projects T onto the spectrum D of store2D: D is made anew with the sizes
// of the two chosen axes and each point's Value is the sum over the third
// axis of the points whose coordinate on that axis lies in its range. With
// the same axis chosen twice D keeps its points. Either way D (when it
// exists) gets T's MonitorCount. Returns false when D is not in the store.
bool Project3D(spectlist& store2D, const std::string& D, const spectre& T, const TProjection& p);

// The Z range of slice `slice` (the spin box's value, from 1): the plane
// slice - 1 alone; false for a slice outside the spectrum.
bool SliceRange(const spectre& T, int slice, double& lo, double& hi);

// The next caption of the file-type button: ".2D" -> ".nex" -> ".nxs" ->
// ".dat" -> ".2D"; any other caption stays.
std::string NextFileType(const std::string& caption);

// Reads a file into the spectrum `name` of the store by `load`: into the
// spectrum of that name when there is one (the readers change nothing when
// they fail), otherwise into a new nx x ny x nz spectrum that is stored only
// when the read succeeds. A full store is refused before anything is read.
// Returns what `load` returned. Throws ESpectrumError when the store is full.
bool ReadIntoNamed(spectlist& store, const std::string& name, int nx, int ny, int nz,
                   const std::function<bool(spectre&)>& load);

// A detector image of n x n points: the spectrum of that name when it has
// that size, otherwise a new n x n x 1 one (replacing one of another size),
// stored when the read succeeds.
bool ReadDetectorImageNamed(const std::string& name, const std::string& file, int n);

// OpenSpectrumFile: a binary spectrum file read into Spectres2D (an
// extension starting ".2") or Spectres3D (".3"). Returns 2 or 3 for the store
// read into, 0 when the extension names neither.
int OpenSpectrumFile(const std::string& path);

}  // namespace graph2d
