/*
 * Maps the program's window-message numbers onto QEvent types of the same value, registering them
 * with Qt before the first use, and wraps synchronous delivery of a message with its two
 * parameters.
 */
#include "platform/qt/WindowMessages.h"

#include <QCoreApplication>
#include <QObject>

namespace {

constexpr int kMessages[] = {WM_GRAPHCLOSE, WM_GRAPHREDRAW, WM_REDRAWALLGRAPHS, WM_REDRAWGRAPH1D,
                             WM_PERBOXNOTIFY};

// Reserves the message numbers once so no other part of the program registers
// a custom event type that collides with them.
void ReserveMessageTypes() {
  // A function-local static runs the registration once, thread-safely, however many events are
  // made.
  static const bool reserved = [] {
    for (int m : kMessages) QEvent::registerEventType(m);
    return true;
  }();
  (void)reserved;
}

}  // namespace

WindowMessageEvent::WindowMessageEvent(int message, intptr_t wParam, intptr_t lParam)
    : QEvent(WindowMessageType(message)), wParam_(wParam), lParam_(lParam) {}

QEvent::Type WindowMessageType(int message) {
  ReserveMessageTypes();
  return static_cast<QEvent::Type>(message);
}

int WindowMessageOf(const QEvent* event) {
  if (event == nullptr) return 0;
  const int t = static_cast<int>(event->type());
  // Only the listed numbers count; any other event type, other user types included, gives 0.
  for (int m : kMessages) {
    if (t == m) return m;
  }
  return 0;
}

bool SendWindowMessage(QObject* target, int message, intptr_t wParam, intptr_t lParam) {
  if (target == nullptr) return false;
  WindowMessageEvent event(message, wParam, lParam);
  return QCoreApplication::sendEvent(target, &event);
}
