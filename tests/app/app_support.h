// Helpers of the window tests: the whole start-up made and released again.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/qt/WindowMessages.h"

// Releases every window that CreateApplicationWindows made and clears their
// global references (the program itself never does this).
void ReleaseApplicationWindows();

// Deletes what was released with deleteLater.
inline void FlushDeferredDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Records, in order, the receivers of one window message anywhere in the
// program.
class MessageRecorder : public QObject {
 public:
  explicit MessageRecorder(int message) : message_(message) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~MessageRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }
  QList<QPointer<QObject>> receivers;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (WindowMessageOf(event) == message_) receivers.append(watched);
    return false;
  }

 private:
  int message_;
};
