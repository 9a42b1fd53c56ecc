// TVeltraneWindow: the simulation window "VeltraneForm", the program's working
// window for the layer model, the experiment, the calculations and the fits.
// It also holds two services its long commands share: a busy wait that keeps
// the program responsive, and the sound notice at the end of a fit or a plot.
#pragma once

#include <QWidget>
#include <string>

class SoundPlayer;

class TVeltraneWindow : public QWidget {
  Q_OBJECT
 public:
  // The owner is the frame, which adopts the window as one of its children.
  explicit TVeltraneWindow(QWidget* owner = nullptr);

  // The creation handler: minimised, at (0, 420), 1000 x 340; StartupFolder.
  void FormCreate();

  // Waits more than n seconds of the time of day while pending window
  // messages are processed (other commands, timers and STOP buttons run
  // meanwhile). Midnight adds a day. It cannot be cancelled.
  static void WaitSeconds(int n);

  // Plays StartupFolder + name + ".wav" without waiting when the voice
  // messages are on; otherwise nothing. True when a sound was started
  // (never without an audio device or when the file is missing).
  bool PlaySoundNotice(const std::string& name);
  // The file PlaySoundNotice plays for a notice.
  static std::string SoundNoticeFile(const std::string& name);

  // The state of the "voice messages " box; off until the box exists.
  bool VoiceMessages() const { return voiceMessages_; }
  void SetVoiceMessages(bool on) { voiceMessages_ = on; }

 private:
  SoundPlayer* MediaPlayer = nullptr;  // the hidden media player
  bool voiceMessages_ = false;
};

extern TVeltraneWindow* VeltraneWindow;

// The folder of the program, with a trailing "/": the simulation window's
// copy, set at its creation; every file it names beside the program is found
// there.
extern std::string StartupFolder;
