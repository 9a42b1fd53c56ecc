// Spectra in NeXus (HDF5) files: written into "entry"/"data" or at the file's
// top level, read back from any file that marks its signal and axes by
// attributes, or from the laboratory's layout with a monitor group.
//
// Every item is checked before any is written: a save refused with a message
// ("Size of new data too large for existing item", ...) writes nothing. A
// read checks every dimension against the axes before it changes the
// spectrum; a refused read leaves the spectrum as it was.
#pragma once

#include <string>

#include "spectra/NexusCheck.h"
#include "spectra/Spectrum.h"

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
// A file from outside is read by the checker process first (NexusCheck.h).
bool LoadSpectrumNeXus(spectre& s, const std::string& file,
                       NexusSource source = NexusSource::Outside);
// Reads the laboratory layout: "monitor" in the NXmonitor group gives
// MonitorCount; the signal, "x_axis" and "y_axis" are 32-bit float items of
// rank 2. TypeX (and TypeY) become "raw".
bool LoadSpectrumNeXusLab(spectre& s, const std::string& file,
                          NexusSource source = NexusSource::Outside);

// Whether the file `after` holds what a save of `s` (layout VerifyNexus or
// VerifyHdf for the NeXus or the top-level save) makes of the file described
// by `beforeDump` (NexusDumpText of NexusCompare.h): the items the save
// writes as written, and everything else as it was. Otherwise false with the
// first difference in words. The checker runs it.
bool VerifySpectrumSave(NexusLayout layout, const spectre& s, const std::string& beforeDump,
                        const std::string& after, std::string& difference);
