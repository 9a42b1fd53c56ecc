#include "platform/qt/VeltraneApplication.h"

#include <exception>
#include <new>

#include "platform/Services.h"

VeltraneApplication::VeltraneApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(kApplicationTitle);
}

namespace {

// Memory that ran out where no size check came first: a sentence, never the
// exception's bare name.
constexpr const char* kOutOfMemoryText =
    "Not enough memory for this command: the sizes asked for are more than the memory left to "
    "the program can hold.";

}  // namespace

bool VeltraneApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::bad_alloc&) {
    ShowStandardError(kOutOfMemoryText);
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
  } catch (const std::bad_alloc&) {
    ShowStandardError(kOutOfMemoryText);
  } catch (const std::exception& e) {
    ShowStandardError(e.what());
  } catch (...) {
    ShowStandardError("Unknown error");
  }
  return false;
}
