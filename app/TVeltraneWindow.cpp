#include "app/TVeltraneWindow.h"

#include <QCoreApplication>
#include <QString>
#include <chrono>
#include <thread>

#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/qt/SoundPlayer.h"

TVeltraneWindow* VeltraneWindow = nullptr;
std::string StartupFolder;

TVeltraneWindow::TVeltraneWindow(QWidget* owner) : QWidget(owner) {
  setObjectName("VeltraneWindow");
  setWindowTitle("VeltraneForm");
  MediaPlayer = new SoundPlayer(this);
}

void TVeltraneWindow::FormCreate() {
  setWindowState(Qt::WindowMinimized);
  move(0, 420);
  resize(1000, 340);
  setWindowState(Qt::WindowMinimized);
  StartupFolder = paths::ProgramFolder().string() + "/";
}

void TVeltraneWindow::WaitSeconds(int n) {
  constexpr double kSecondsPerDay = 86400.0;
  const double start = SecondsOfDay(Now());
  double now = start;
  do {
    now = SecondsOfDay(Now());
    if (now < start) now += kSecondsPerDay;  // midnight has passed
    QCoreApplication::processEvents();
    // A short sleep so the wait does not keep a core busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (!(now - start > n));
}

std::string TVeltraneWindow::SoundNoticeFile(const std::string& name) {
  return StartupFolder + name + ".wav";
}

bool TVeltraneWindow::PlaySoundNotice(const std::string& name) {
  if (!VoiceMessages()) return false;
  return MediaPlayer->Play(QString::fromStdString(SoundNoticeFile(name)));
}
