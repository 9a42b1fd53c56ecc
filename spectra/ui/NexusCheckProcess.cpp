/*
 * Runs the checker program on one file in a process of its own and turns how it ended into a run
 * record. The checker gets the layout word and the file as its only two arguments, empty input and
 * discarded standard error, so only its standard output comes back. Between fork and exec it
 * receives an address-space limit (skipped under the address sanitizer) and no core file. Then a
 * time limit applies, and the end is read as not started, timed out, crashed, nonzero exit or
 * completed.
 */
#include "spectra/ui/NexusCheckProcess.h"

#include <sys/resource.h>

#include <QProcess>

#include "platform/Paths.h"

namespace {

// An address-sanitizer build reserves terabytes of shadow address space, so
// there the limit would stop every checker; the sanitizer watches memory itself.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif
#else
constexpr bool kLimitAddressSpace = true;
#endif

}  // namespace

TNexusCheckRun RunNexusCheckProcess(const QString& checker, NexusLayout layout,
                                    const std::string& file, const TNexusCheckLimits& limits) {
  TNexusCheckRun run;
  QProcess process;
  process.setProgram(checker);
  process.setArguments(
      {QString::fromLatin1(NexusLayoutWord(layout)), QString::fromStdString(file)});
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  // Converted here and captured by value, so the child only reads a plain number.
  const rlim_t space = static_cast<rlim_t>(limits.addressSpace);
  process.setChildProcessModifier([space] {
    // Runs in the child between fork and exec: only async-signal-safe calls.
    if (kLimitAddressSpace) {
      // Soft and hard limits are equal, so the checker cannot raise its own limit; the default
      // 1ULL << 30 allows 1 GiB.
      const struct rlimit limit = {space, space};
      setrlimit(RLIMIT_AS, &limit);
    }
    // A crash on a damaged file leaves no image of the checker's memory on disk.
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
  });
  process.start();
  if (!process.waitForStarted()) {
    run.problem = "the checker " + checker.toStdString() + " cannot be started";
    return run;
  }
  // A false result here means the time ran out; the default 30000 ms gives the message "it took
  // more than 30 s".
  if (!process.waitForFinished(limits.milliseconds)) {
    process.kill();
    // Waits without a limit, so the killed process is reaped before returning.
    process.waitForFinished(-1);
    run.problem =
        "it took more than " + QString::number(limits.milliseconds / 1000.0).toStdString() + " s";
    return run;
  }
  // Read before the exit is judged, so the output is kept even when the run failed.
  run.output = process.readAllStandardOutput().toStdString();
  if (process.exitStatus() != QProcess::NormalExit) {
    run.problem = "it crashed";
  } else if (process.exitCode() != 0) {
    run.problem = "it ended with code " + std::to_string(process.exitCode()) +
                  " (out of memory or damaged data)";
  } else {
    run.completed = true;
  }
  return run;
}

void InstallNexusCheckProcess() {
  const QString checker = QString::fromStdString((paths::ProgramFolder() / "nxcheck").string());
  // The path is captured by value, and each run uses the default limits.
  SetNexusCheckRunner([checker](NexusLayout layout, const std::string& file) {
    return RunNexusCheckProcess(checker, layout, file);
  });
}
