// Runs one outside program at a time: the program's path and its argument
// list are passed as they are (never through a shell), and the working folder
// is given with each start. The end of the program, or a failed start, is
// reported on the caller's thread through Finished.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class ProcessRunner : public QObject {
  Q_OBJECT
 public:
  explicit ProcessRunner(QObject* parent = nullptr);
  ~ProcessRunner() override;

  // Starts `program` with `arguments` in `workingFolder` (the current folder
  // when empty). False, with Finished not emitted, when a program is still
  // running or the program name is empty; a program that cannot be started
  // emits Finished(-1, false). The program's output goes to the program's own
  // standard output and error; its input is empty.
  bool Start(const QString& program, const QStringList& arguments = QStringList(),
             const QString& workingFolder = QString());
  bool Running() const;
  // Ends the running program (and waits briefly for it).
  void Stop();
  // Waits up to `msecs` for the running program to end; true when it ended
  // (or failed to start).
  bool WaitForFinished(int msecs);
  // The text of the last failure, empty after a normal end.
  QString LastError() const { return lastError_; }
  // True once the program of the last start has started; false after a start
  // that failed.
  bool Started() const { return started_; }

  // Starts `program` detached: it runs on by itself and nothing learns of its
  // end. It runs in `workingFolder` with its standard input read from
  // `inputFile` (empty input when that is empty). False, with the reason in
  // `error`, when it cannot be started.
  static bool StartDetached(const QString& program, const QStringList& arguments,
                            const QString& workingFolder, const QString& inputFile,
                            QString* error = nullptr);

 signals:
  // exitCode is the program's exit code, or the number of the signal that
  // ended it (normalExit false); normalExit is false too when it could not
  // be started (exitCode -1).
  void Finished(int exitCode, bool normalExit);

 private:
  QProcess* process_;
  QString lastError_;
  bool started_ = false;
};
