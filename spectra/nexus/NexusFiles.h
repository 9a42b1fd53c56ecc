// Spectra in NeXus (HDF5) files: written into "entry"/"data" or at the file's
// top level, read back from any file that marks its signal and axes by
// attributes, or from the laboratory's layout with a monitor group.
//
// The NeXus code of the program lives in this folder, in two parts:
//   checker/  runs in the checker process `nxcheck` (the HDF5 library, the
//             two layouts, the description and comparison of a file before
//             and after a save); the program itself uses it only for files
//             it has just written.
//   program/  runs in the program: the gate that holds the file, starts the
//             checker, takes what the checker read and updates a file in
//             place. It never opens an outside file in the HDF5 library.
//   Transfer.h  the plain texts the two hand each other.
// The dependencies go one way: program/ and checker/ use Transfer.h, this
// file uses both; checker/ never uses program/, nor program/ checker/.
//
// Every item is checked before any is written: a save refused with a message
// ("Size of new data too large for existing item", ...) writes nothing. A
// read checks every dimension against the axes before it changes the
// spectrum; a refused read leaves the spectrum as it was.
#pragma once

#include <string>

#include "spectra/Spectrum.h"
#include "spectra/nexus/Transfer.h"

// Writes the spectrum (its first plane) into the groups "entry" (NXentry) and
// "data" (NXdata) of the file, creating the file or updating the one there:
// "xaxis", "yaxis" (two-dimensional spectra) and "z" with their attributes.
// Saving a two-dimensional spectrum compresses every later item of more than
// 100 elements. False when refused or when the file could not be written.
bool SaveSpectrumNeXus(const spectre& s, const std::string& file);
// The same items at the file's top level, without the two groups.
bool SaveSpectrumHdf(const spectre& s, const std::string& file);
// Reads a one- or two-dimensional spectrum whose signal carries "signal" = 1
// and whose axes carry "axis" and "primary" = 1. Name, Comment, Z, Monitor and
// the named values are kept. False (spectrum unchanged) when refused.
// A file from outside is read by the checker process (program/Gate.h).
bool LoadSpectrumNeXus(spectre& s, const std::string& file,
                       NexusSource source = NexusSource::Outside);
// Reads the laboratory layout: "monitor" in the NXmonitor group gives
// MonitorCount; the signal, "x_axis" and "y_axis" are 32-bit float items of
// rank 2. TypeX (and TypeY) become "raw".
bool LoadSpectrumNeXusLab(spectre& s, const std::string& file,
                          NexusSource source = NexusSource::Outside);
