#include "spectra/nexus/NexusFiles.h"

#include <filesystem>
#include <system_error>

#include "platform/Services.h"
#include "spectra/FileHelpers.h"
#include "spectra/nexus/checker/Layouts.h"
#include "spectra/nexus/checker/NexusApi.h"
#include "spectra/nexus/program/Gate.h"

namespace {

// A save onto an existing file from outside goes through the checker
// (Gate.h); otherwise the file is written here. The run's compression
// follows as if saved here.
bool Save(NexusLayout layout, const spectre& s, const std::string& file) {
  if (!NexusSpectrumSavable(s)) return false;
  if (!FileExists(file) || !HasNexusCheckRunner()) return SaveNexusLayout(layout, s, file);
  if (!nexus_check::SaveThroughChecker(layout, s, file, NexusUtilityAPI::NexusCompressionCode(),
                                       NexusUtilityAPI::NexusCompressionThreshold()))
    return false;
  if (s.Ny != 1) NexusUtilityAPI::NexusSetCompression(nullptr, 4, 100);
  return true;
}

// A file from outside is read by the checker, and the program takes what the
// checker read; a file the program wrote itself is read here.
bool Read(NexusLayout layout, spectre& s, const std::string& file, NexusSource source) {
  if (!FileExists(file)) {
    Messages().Show(MsgKind::Information, "File does not exist");
    return false;
  }
  TNexusRead read;
  if (source == NexusSource::Trusted || !HasNexusCheckRunner()) {
    if (!ReadNexusLayout(layout, file, file, read)) return false;
  } else if (!nexus_check::ReadThroughChecker(layout, file, read)) {
    return false;
  }
  ApplyNexusRead(read, s);
  return true;
}

}  // namespace

bool SaveSpectrumNeXus(const spectre& s, const std::string& file) {
  return Save(NexusLayout::SaveNexus, s, file);
}

bool SaveSpectrumHdf(const spectre& s, const std::string& file) {
  return Save(NexusLayout::SaveHdf, s, file);
}

bool LoadSpectrumNeXus(spectre& s, const std::string& file, NexusSource source) {
  return Read(NexusLayout::Signal, s, file, source);
}

bool LoadSpectrumNeXusLab(spectre& s, const std::string& file, NexusSource source) {
  return Read(NexusLayout::Laboratory, s, file, source);
}
