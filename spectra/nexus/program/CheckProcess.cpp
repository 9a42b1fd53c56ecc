#include "spectra/nexus/program/CheckProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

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

// The signals by which a process ends on a fault of its own (a bad address,
// an abort, an illegal instruction, ...), as against those sent to it.
bool CrashSignal(int signal) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
      return true;
    default:
      return false;
  }
}

// The address space the checker gets when it asks for `wanted`: no more than
// the hard limit this process passes on to it (a limit set before the program
// started, such as ulimit -v, is kept, never raised).
unsigned long long AddressSpaceInForce(unsigned long long wanted) {
  struct rlimit inherited {};
  if (::getrlimit(RLIMIT_AS, &inherited) != 0 || inherited.rlim_max == RLIM_INFINITY) return wanted;
  return std::min<unsigned long long>(wanted, inherited.rlim_max);
}

// "KILL", "TERM", ... (or the number of a signal without a name).
std::string SignalName(int signal) {
  const char* name = ::sigabbrev_np(signal);
  return name ? name : std::to_string(signal);
}

}  // namespace

TNexusCheckLimits NexusCheckLimitsFor(unsigned long long bytes) {
  TNexusCheckLimits limits;
  constexpr unsigned long long kGiB = 1ULL << 30;
  // Reading 1 GB takes seconds even from a slow disk; a minute per GB keeps
  // a loaded machine well inside the limit.
  const unsigned long long extra = bytes / kGiB * 60000 + (bytes % kGiB) * 60000 / kGiB;
  limits.milliseconds = static_cast<int>(std::min<unsigned long long>(
      static_cast<unsigned long long>(limits.milliseconds) + extra, 24ULL * 3600 * 1000));
  // A data item may be one chunk as large as the file, read whole.
  limits.addressSpace += std::min<unsigned long long>(bytes, 1ULL << 40) * 2;
  return limits;
}

TNexusCheckRun RunNexusCheckProcess(const QString& checker, const TNexusCheckTask& task,
                                    const TNexusCheckLimits& limits) {
  TNexusCheckRun run;
  QProcess process;
  process.setProgram(checker);
  QStringList arguments{QString::fromLatin1(NexusLayoutWord(task.layout))};
  for (const std::string& argument : task.arguments) arguments << QString::fromStdString(argument);
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  if (!limits.keepErrors) process.setStandardErrorFile(QProcess::nullDevice());
  // The program holds the lock of the file it hands over (shared for a read,
  // exclusive for a save); HDF5 in the checker must not ask for it again.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HDF5_USE_FILE_LOCKING"), QStringLiteral("FALSE"));
  const QString linkFolder = QString::fromLatin1(kNexusLinkFolderVariable);
  if (task.linkFolder.empty())
    environment.remove(linkFolder);
  else
    environment.insert(linkFolder, QString::fromStdString(task.linkFolder));
  process.setProcessEnvironment(environment);
  const unsigned long long inForce = AddressSpaceInForce(limits.addressSpace);
  const rlim_t space = static_cast<rlim_t>(inForce);
  std::array<int, 4> inherit;
  inherit.fill(-1);
  std::copy_n(task.descriptors.begin(), std::min(task.descriptors.size(), inherit.size()),
              inherit.begin());
  process.setChildProcessModifier([space, inherit] {
    // Runs in the child between fork and exec: only async-signal-safe calls.
    for (const int fd : inherit)
      if (fd >= 0) fcntl(fd, F_SETFD, 0);  // kept open across exec
    if (kLimitAddressSpace) {
      const struct rlimit limit = {space, space};
      setrlimit(RLIMIT_AS, &limit);
    }
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
  });
  process.start();
  if (!process.waitForStarted()) {
    run.end = NexusCheckEnd::NotStarted;
    run.problem = "the checker program " + checker.toStdString() + " cannot be started (" +
                  process.errorString().toStdString() + ")";
    return run;
  }
  // The time allowed grows by the work the checker announces.
  QElapsedTimer clock;
  clock.start();
  const auto elapsed = [&] {
    return limits.elapsedMilliseconds ? limits.elapsedMilliseconds()
                                      : static_cast<double>(clock.elapsed());
  };
  double allowed = limits.milliseconds;
  while (!process.waitForFinished(static_cast<int>(std::clamp(allowed - elapsed(), 1.0, 250.0)))) {
    if (process.state() == QProcess::NotRunning) break;
    // The time is taken before the output is read: all the work announced
    // by then counts.
    const double now = elapsed();
    run.output += process.readAllStandardOutput().toStdString();
    if (limits.keepErrors) run.errors += process.readAllStandardError().toStdString();
    unsigned long long objects = 0;
    if (NexusCheckWork(run.output, objects))
      allowed = limits.milliseconds + static_cast<double>(objects) * limits.millisecondsPerObject;
    if (now >= allowed) {
      process.kill();
      process.waitForFinished(-1);
      run.end = NexusCheckEnd::TimedOut;
      run.problem = "it took more than " + QString::number(allowed / 1000.0).toStdString() +
                    " s, the time allowed";
      run.output.clear();
      return run;
    }
  }
  run.output += process.readAllStandardOutput().toStdString();
  if (limits.keepErrors) run.errors += process.readAllStandardError().toStdString();
  if (process.exitStatus() != QProcess::NormalExit) {
    // (The exit code of a process ended by a signal is the signal's number;
    // without one, the end counts as a crash.)
    const int signal = process.exitCode();
    if (signal <= 0 || CrashSignal(signal)) {
      run.end = NexusCheckEnd::Crashed;
      run.problem = "it crashed";
    } else {
      run.end = NexusCheckEnd::Stopped;
      run.problem =
          "it was ended by the signal " + SignalName(signal) + ", sent to it from outside";
    }
  } else if (process.exitCode() == kNexusCheckOutOfMemory) {
    run.end = NexusCheckEnd::OutOfMemory;
    run.problem = kLimitAddressSpace ? "it needed more than the " + std::to_string(inForce >> 20) +
                                           " MB of address space it is allowed"
                                     : "it needed more than the system gave it";
  } else if (process.exitCode() != 0) {
    run.end = NexusCheckEnd::Failed;
    run.problem = "it ended with code " + std::to_string(process.exitCode());
  } else {
    run.completed = true;
    run.end = NexusCheckEnd::Completed;
  }
  return run;
}

TNexusCheckRun RunNexusCheckProcess(const QString& checker, NexusLayout layout,
                                    const std::string& file, const TNexusCheckLimits& limits) {
  TNexusCheckTask task;
  task.layout = layout;
  task.arguments = {file};
  return RunNexusCheckProcess(checker, task, limits);
}

void InstallNexusCheckProcess() {
  const QString checker = QString::fromStdString((paths::ProgramFolder() / "nxcheck").string());
  SetNexusCheckRunner([checker](const TNexusCheckTask& task) {
    return RunNexusCheckProcess(checker, task, NexusCheckLimitsFor(task.bytes));
  });
}
