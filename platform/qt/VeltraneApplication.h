// The program's QApplication: an error that escapes an event handler is shown
// in the standard error box and the program goes on with the next event.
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
  VeltraneApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows `text` in the standard error box through the message service.
void ShowStandardError(const std::string& text);

// Runs `action` and shows an escaping error in the standard error box (the
// guard around window creation at start-up). Returns false when it failed.
bool RunGuarded(const std::function<void()>& action);
