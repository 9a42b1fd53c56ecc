/*
 * Runs one child program at a time through an owned QProcess whose output goes to this program's
 * own streams and whose input is empty. It reports the end through one Finished signal, whether
 * the child exited, crashed or never started. Start clears the error text and the started flag
 * before launching; Stop and the destructor end a running child, waiting up to two seconds at each
 * step. StartDetached launches an independent program, with an optional input file.
 */
#include "platform/qt/ProcessRunner.h"

#include <QDir>

ProcessRunner::ProcessRunner(QObject* parent) : QObject(parent), process_(new QProcess(this)) {
  process_->setProcessChannelMode(QProcess::ForwardedChannels);
  process_->setStandardInputFile(QProcess::nullDevice());
  connect(process_, &QProcess::started, this, [this] { started_ = true; });
  connect(process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
    // A crash keeps the error text for the caller; Finished then reports false.
    if (status == QProcess::CrashExit) lastError_ = process_->errorString();
    emit Finished(exitCode, status == QProcess::NormalExit);
  });
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // A program that never started produces no finished signal of its own.
    if (error == QProcess::FailedToStart) {
      lastError_ = process_->errorString();
      emit Finished(-1, false);
    }
  });
}

ProcessRunner::~ProcessRunner() {
  if (Running()) {
    // Disconnected first, so the kill sends no Finished to an object being destroyed.
    process_->disconnect(this);
    process_->kill();
    process_->waitForFinished(2000);
  }
}

bool ProcessRunner::Start(const QString& program, const QStringList& arguments,
                          const QString& workingFolder) {
  if (program.isEmpty() || Running()) return false;
  lastError_.clear();
  started_ = false;
  process_->setProgram(program);
  process_->setArguments(arguments);
  process_->setWorkingDirectory(workingFolder.isEmpty() ? QDir::currentPath() : workingFolder);
  // True means only that the launch was requested; a failure to start arrives later as
  // Finished(-1, false).
  process_->start(QIODevice::ReadOnly);
  return true;
}

bool ProcessRunner::Running() const { return process_->state() != QProcess::NotRunning; }

void ProcessRunner::Stop() {
  if (!Running()) return;
  process_->terminate();
  if (!process_->waitForFinished(2000)) {
    process_->kill();
    process_->waitForFinished(2000);
  }
}

bool ProcessRunner::WaitForFinished(int msecs) {
  if (!Running()) return true;
  // A program that fails to start is over too.
  return process_->waitForFinished(msecs) || !Running();
}

bool ProcessRunner::StartDetached(const QString& program, const QStringList& arguments,
                                  const QString& workingFolder, const QString& inputFile,
                                  QString* error) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setWorkingDirectory(workingFolder.isEmpty() ? QDir::currentPath() : workingFolder);
  process.setStandardInputFile(inputFile.isEmpty() ? QProcess::nullDevice() : inputFile);
  // An empty program is reported as an error instead of being passed on.
  if (program.isEmpty() || !process.startDetached()) {
    if (error != nullptr)
      *error = program.isEmpty() ? QStringLiteral("No program given") : process.errorString();
    return false;
  }
  return true;
}
