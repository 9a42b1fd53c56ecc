// The two layouts of spectra in NeXus (HDF5) files, read and written through
// the HDF5 library: in the checker process for files from outside, and in the
// program only for files it has just written itself.
//
// Every item is checked before any is written: a save refused with a message
// ("Size of new data too large for existing item", ...) writes nothing. A
// read checks every dimension against the axes before it hands anything on.
#pragma once

#include <functional>
#include <string>

#include "spectra/Spectrum.h"
#include "spectra/nexus/Transfer.h"

// False (with "The spectrum has no points to save" or "Data item too large:
// at most 2097153 elements") when the spectrum cannot be saved at all.
bool NexusSpectrumSavable(const spectre& s);

// The saves themselves, on a file this process may write (creating it or
// updating the one there): SaveNexus into "entry"/"data", SaveHdf at the
// top level.
bool SaveNexusLayout(NexusLayout layout, const spectre& s, const std::string& file);

// The items a save of that layout would write that live in another file: an
// external link on the way to them (the groups included), or data stored
// outside the file (external storage, a virtual data item over other files).
// False with the reason, naming the item and the other file; soft links
// inside the file are followed. The file is only read.
bool SaveStaysInFile(NexusLayout layout, const spectre& s, const std::string& file,
                     std::string& why);

// Reads the layout Signal or Laboratory from `path`; messages name `file`.
// False (after the message) when refused.
bool ReadNexusLayout(NexusLayout layout, const std::string& path, const std::string& file,
                     TNexusRead& read);

// Whether the file `after` holds what a save of `s` (layout VerifyNexus or
// VerifyHdf for the NeXus or the top-level save) makes of the file described
// by `beforeDump` (NexusDumpText of Describe.h): the items the save writes as
// written, and everything else as it was. Otherwise false with the first
// difference in words.
// `announce` as for DumpNexusFile. `afterDescription`, when not empty, is
// the description of `after` that DescribeSavedFile made (in a checker
// process of its own, at the same time as the file's own description); the
// file `after` is then not read again.
bool VerifySpectrumSave(NexusLayout layout, const spectre& s, std::string beforeDump,
                        const std::string& after, std::string& difference,
                        const std::function<void(unsigned long long)>& announce = {},
                        std::string afterDescription = {});
// The description of the saved file `after` that VerifySpectrumSave compares
// (the values of the items the save of `s` wrote decoded), as a report of
// Transfer.h: refused, with the reason, when the file cannot be read.
std::string DescribeSavedFile(NexusLayout layout, const spectre& s, const std::string& after);
