// The runner of the NeXus checker process (Gate.h): starts `nxcheck`
// with QProcess (program path and argument list, never a shell), hands it the
// open files of its task, limits its address space and its time, and reports
// how it ended.
#pragma once

#include <QString>

#include "spectra/nexus/program/Gate.h"

struct TNexusCheckLimits {
  int milliseconds = 30000;                      // time allowed for one file
  unsigned long long addressSpace = 1ULL << 30;  // bytes of address space
  // Time allowed besides for each object the checker announces it will
  // describe (a line "work N" of its report): the time grows with the work
  // the file asks for, not only with its bytes.
  double millisecondsPerObject = 1.0;
};

// The limits for a file of that many bytes: the defaults for files up to a
// few hundred megabytes, growing with the size beyond (a 2 GB file is read
// twice by the comparison of a save).
TNexusCheckLimits NexusCheckLimitsFor(unsigned long long bytes);

// Runs `checker` on one task.
TNexusCheckRun RunNexusCheckProcess(const QString& checker, const TNexusCheckTask& task,
                                    const TNexusCheckLimits& limits);
// Runs `checker` on one file (a task of one argument).
TNexusCheckRun RunNexusCheckProcess(const QString& checker, NexusLayout layout,
                                    const std::string& file,
                                    const TNexusCheckLimits& limits = TNexusCheckLimits());

// Installs the runner for the checker beside the program (ProgramFolder/nxcheck).
void InstallNexusCheckProcess();
