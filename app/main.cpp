// The desktop program Veltrane: prepares the process, creates every window
// and runs the message loop until the frame window has closed.
#include <QScreen>
#include <cstdio>
#include <cstdlib>

#include "app/ModelObjects.h"
#include "app/Startup.h"
#include "app/principalform.h"
#include "platform/ThreadLimit.h"
#include "platform/qt/VeltraneApplication.h"

namespace {

// Qt stops the process when it cannot reach a display; say so plainly first.
bool DisplayAvailable() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  if (!DisplayAvailable()) {
    std::fprintf(stderr,
                 "Veltrane needs a graphical display: neither DISPLAY nor WAYLAND_DISPLAY is "
                 "set.\n");
    return 1;
  }
  // Before any thread starts: under an address-space limit the threads
  // reserve little of it, and the parallel teams fit in it.
  threadlimit::PrepareThreads();
  // Floating-point exceptions stay masked (the default): a division by zero
  // or an overflow gives an infinity or a NaN that flows into the results.
  VeltraneApplication app(argc, argv);
  InstallDesktopServices();
  if (!AcceptStackSetting()) return 1;
  CreateApplicationWindows();
  if (principalform == nullptr) return 1;
  // Maximised; the normal size is the whole screen too, for desktops whose
  // window manager does not maximise.
  if (const QScreen* screen = principalform->screen())
    principalform->setGeometry(screen->availableGeometry());
  principalform->showMaximized();
  const int result = app.exec();
  // The application destroys its windows (the frame owns all of them), then
  // the modules' finalisations run.
  delete principalform;
  principalform = nullptr;
  EmptyMultipleDataSetLists();
  return result;
}
