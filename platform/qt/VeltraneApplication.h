// The program's QApplication: an error that escapes an event handler is shown
// in the standard error box and the program goes on with the next event; a
// command started by a key or a menu finds every open cell editor's text in
// its table; the threads that painting shares work with are started with it
// and kept.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

// The caption of the standard error box and the title the program's settings
// are kept under.
inline constexpr const char* kApplicationTitle = "Veltrane";

class VeltraneApplication : public QApplication {
  Q_OBJECT
 public:
  // Starts every thread of the global thread pool and keeps them for the
  // whole run (see KeepPoolThreadsStarted).
  VeltraneApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Qt's raster painting splits a large fill among the threads of the global
// thread pool and waits until each part is done. A part handed to a thread the
// pool cannot start (its stack no longer fits under an address-space limit
// once memory runs short) never runs, and the wait never ends. This starts
// all of the pool's threads now and keeps them from expiring, so that no
// later part needs a new thread. Returns the number of threads started
// (waits at most `waitMs` for them).
int KeepPoolThreadsStarted(int waitMs = 2000);

// Shows `text` in the standard error box through the message service.
void ShowStandardError(const std::string& text);

// Runs `action` and shows an escaping error in the standard error box (the
// guard around window creation at start-up). Returns false when it failed.
bool RunGuarded(const std::function<void()>& action);
