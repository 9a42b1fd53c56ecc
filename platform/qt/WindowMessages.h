// The window messages the program's windows send each other, as custom
// QEvent types that carry the same numbers. They are delivered synchronously
// (QCoreApplication::sendEvent): the receiver has acted when the send returns.
#pragma once

#include <QEvent>
#include <cstdint>

class QObject;

constexpr int WM_GRAPHCLOSE = 0x0800;
constexpr int WM_GRAPHREDRAW = 0x0801;
constexpr int WM_REDRAWALLGRAPHS = 0x0803;
constexpr int WM_REDRAWGRAPH1D = 0x0804;
constexpr int WM_PERBOXNOTIFY = 0x2CA0;

// One window message with its two parameters.
class WindowMessageEvent : public QEvent {
 public:
  WindowMessageEvent(int message, intptr_t wParam = 0, intptr_t lParam = 0);
  int Message() const { return static_cast<int>(type()); }
  intptr_t WParam() const { return wParam_; }
  intptr_t LParam() const { return lParam_; }

 private:
  intptr_t wParam_;
  intptr_t lParam_;
};

// The event type of a message: the message number itself (all of them lie in
// the user range of QEvent types and are reserved at first use).
QEvent::Type WindowMessageType(int message);

// The message carried by an event, or 0 when it is not a window message.
int WindowMessageOf(const QEvent* event);

// Sends the message to `target` and returns what its event handler returned.
// A null target is ignored (false).
bool SendWindowMessage(QObject* target, int message, intptr_t wParam = 0, intptr_t lParam = 0);
