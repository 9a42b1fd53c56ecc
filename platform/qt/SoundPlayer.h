// Plays the program's ".wav" notices. Without an audio device, or when the
// file is missing, it stays silent.
#pragma once

#include <QObject>
#include <QString>

class QSoundEffect;

class SoundPlayer : public QObject {
  Q_OBJECT
 public:
  explicit SoundPlayer(QObject* parent = nullptr);
  // Starts playing the file and returns at once; false when nothing is played
  // (no audio device, missing file).
  bool Play(const QString& wavFile);
  // Whether an audio output device exists.
  static bool HasAudioDevice();

 private:
  QSoundEffect* effect_ = nullptr;
};
