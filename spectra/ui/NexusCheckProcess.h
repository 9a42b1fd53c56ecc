// The runner of the NeXus checker process (NexusCheck.h): starts `nxcheck`
// with QProcess (program path and argument list, never a shell), limits its
// address space and its time, and reports how it ended.
#pragma once

#include <QString>

#include "spectra/NexusCheck.h"

struct TNexusCheckLimits {
  int milliseconds = 30000;                      // time allowed for one file
  unsigned long long addressSpace = 1ULL << 30;  // bytes of address space
};

// Runs `checker` on one file.
TNexusCheckRun RunNexusCheckProcess(const QString& checker, NexusLayout layout,
                                    const std::string& file,
                                    const TNexusCheckLimits& limits = TNexusCheckLimits());

// Installs the runner for the checker beside the program (ProgramFolder/nxcheck).
void InstallNexusCheckProcess();
