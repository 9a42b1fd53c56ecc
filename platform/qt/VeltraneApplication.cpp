#include "platform/qt/VeltraneApplication.h"

#include <QKeyEvent>
#include <QSemaphore>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <new>

#include "platform/Services.h"
#include "platform/ThreadLimit.h"
#include "platform/qt/CellGridView.h"
#include "platform/qt/Shortcuts.h"

VeltraneApplication::VeltraneApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(kApplicationTitle);
  KeepPoolThreadsStarted();
}

int KeepPoolThreadsStarted(int waitMs) {
  QThreadPool* pool = QThreadPool::globalInstance();
  pool->setExpiryTimeout(-1);
  // Under an address-space limit the pool has no more threads than the limit
  // leaves room for (one per processor otherwise).
  pool->setMaxThreadCount(threadlimit::TeamSize(pool->maxThreadCount()));
  const int count = pool->maxThreadCount();
  // Each task holds its thread until all have started, so that each one
  // starts a thread of its own. The semaphores outlive this call for a task
  // that starts late.
  struct Gate {
    QSemaphore started, go;
  };
  const auto gate = std::make_shared<Gate>();
  for (int i = 0; i < count; ++i)
    pool->start([gate] {
      gate->started.release();
      gate->go.acquire();
    });
  const int started = gate->started.tryAcquire(count, waitMs) ? count : gate->started.available();
  gate->go.release(count);
  return started;
}

namespace {

// Memory that ran out where no size check came first: a sentence, never the
// exception's bare name.
constexpr const char* kOutOfMemoryText =
    "Not enough memory for this command: the sizes asked for are more than the memory left to "
    "the program can hold.";

}  // namespace

bool VeltraneApplication::notify(QObject* receiver, QEvent* event) {
  // A window's Ctrl keys act from its boxes too; in a box only the editing
  // keys edit (see BoxKeyOf). A box that claims the key accepts the override
  // event; one that leaves it to the shortcuts leaves the event ignored.
  if (event->type() == QEvent::ShortcutOverride) {
    switch (BoxKeyOf(receiver, *static_cast<QKeyEvent*>(event))) {
      case TBoxKey::EditsTheBox:
        event->accept();
        return true;
      case TBoxKey::WindowKey:
        event->ignore();
        return false;
      case TBoxKey::NotABoxKey:
        break;
    }
  }
  try {
    // What was typed into a cell whose editor is still open counts for the
    // command about to start, as if Enter had ended the edit: every grid,
    // every key and every entry of the program's menus, in this one place.
    // A box's own edit menu starts no command: it edits the open editor.
    if (StartsACommand(receiver, *event)) CommitOpenCellEditors();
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
