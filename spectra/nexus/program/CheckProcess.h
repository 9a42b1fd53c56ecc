// The runner of the NeXus checker process (Gate.h): starts `nxcheck`
// with QProcess (program path and argument list, never a shell), hands it the
// open files of its task, limits its address space and its time, and reports
// how it ended.
#pragma once

#include <QString>
#include <functional>

#include "spectra/nexus/program/Gate.h"

struct TNexusCheckLimits {
  int milliseconds = 30000;                      // time allowed for one file
  unsigned long long addressSpace = 1ULL << 30;  // bytes of address space
  // Time allowed besides for each object or attribute the checker announces
  // it will describe (the lines "work N" of its report): the time grows with
  // the work the file asks for, not only with its bytes.
  double millisecondsPerObject = 1.0;
  // Keeps the checker's standard error in the run (a memory checker's
  // report, for the fuzz targets); otherwise it goes nowhere.
  bool keepErrors = false;
  // The milliseconds since the checker started; the system's steady clock
  // when empty. A test that must know when the time runs out gives its own.
  std::function<double()> elapsedMilliseconds;
};

// The limits for a file of that many bytes: the defaults and, from the first
// byte on, a minute more per gigabyte and twice the file's size more address
// space (a data item may be one chunk as large as the file, read whole).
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
