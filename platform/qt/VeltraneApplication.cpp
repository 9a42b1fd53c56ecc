#include "platform/qt/VeltraneApplication.h"

#include <exception>

#include "platform/Services.h"

VeltraneApplication::VeltraneApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(kApplicationTitle);
}

bool VeltraneApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowStandardError(e.what());
  } catch (...) {
    ShowStandardError("Unknown error");
  }
  return false;
}

void ShowStandardError(const std::string& text) {
  // The box itself must not let a second error escape the event loop.
  try {
    Messages().Show(MsgKind::Error, text, kApplicationTitle);
  } catch (...) {
  }
}

bool RunGuarded(const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const std::exception& e) {
    ShowStandardError(e.what());
  } catch (...) {
    ShowStandardError("Unknown error");
  }
  return false;
}
