// The graph windows' tests need one application object; it is made at the
// first use (offscreen, settings in a folder of this test process) and kept
// to the end of the run.
#pragma once

#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/qt/VeltraneApplication.h"
#include "spectra/StoredSpectra.h"

inline void EnsureGuiApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::filesystem::path config =
      std::filesystem::temp_directory_path() /
      ("veltrane_graphs_tests_config_" + std::to_string(::getpid()));
  // Settings left by an earlier process of the same number are not ours.
  std::error_code ec;
  std::filesystem::remove_all(config, ec);
  std::filesystem::create_directories(config);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  static int argc = 1;
  static char name[] = "graphs_tests";
  static char* argv[] = {name, nullptr};
  static VeltraneApplication* app = new VeltraneApplication(argc, argv);
  (void)app;
}

#include <gtest/gtest.h>

// A test whose members may be widgets: the application exists before them.
class GuiTest : public ::testing::Test {
 protected:
  GuiTest() { EnsureGuiApplication(); }
};

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

// A right press on `w` as the platform delivers it: the press, then the
// context menu event, whose menu takes the button's release. The entry
// `entry` of the menu that opens is chosen; returns false when no menu opened
// or it has no such entry.
inline bool PickFromContextMenu(QWidget* w, const QPoint& at, const QString& entry) {
  bool picked = false;
  QTimer chooser;
  chooser.setSingleShot(true);
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (QAction* a : menu->actions())
      if (a->text() == entry) {
        menu->setActiveAction(a);
        picked = true;
      }
    if (picked) {
      QTest::keyClick(menu, Qt::Key_Return);
    } else {
      menu->close();
    }
  });
  chooser.start(0);
  const QPoint global = w->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, global);
  QApplication::sendEvent(w, &menu);
  return picked;
}

// One notch of the mouse wheel over `w` (delta 120 or -120).
inline void TurnWheel(QWidget* w, int delta) {
  const QPoint at(w->width() / 2, w->height() / 2);
  QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &wheel);
}

// Stands in for the frame's status line while it lives: records the names of
// the spectra each command stored.
class StoredSpectraRecorder : public IStoredSpectraDisplay {
 public:
  StoredSpectraRecorder() { SetStoredSpectraDisplay(this); }
  ~StoredSpectraRecorder() override { SetStoredSpectraDisplay(nullptr); }
  StoredSpectraRecorder(const StoredSpectraRecorder&) = delete;
  StoredSpectraRecorder& operator=(const StoredSpectraRecorder&) = delete;
  void ShowStoredSpectra(const std::string& summary) override { shown.push_back(summary); }
  std::vector<std::string> shown;
};
