/*
 * Plays one wav file at a time through a QSoundEffect made on first use, after checking that the
 * file is readable and an audio output exists; a new Play stops the sound still playing.
 */
#include "platform/qt/SoundPlayer.h"

#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {}

bool SoundPlayer::HasAudioDevice() { return !QMediaDevices::audioOutputs().isEmpty(); }

bool SoundPlayer::Play(const QString& wavFile) {
  const QFileInfo info(wavFile);
  if (!info.isFile() || !info.isReadable()) return false;
  if (!HasAudioDevice()) return false;
  if (effect_ == nullptr) effect_ = new QSoundEffect(this);
  effect_->stop();
  effect_->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
  effect_->setLoopCount(1);
  effect_->play();
  return true;
}
