// Keeps the place, size and state (normal, minimised, maximised) of windows
// between runs, in the settings under the program's title.
#pragma once

#include <QString>

class QWidget;

class WindowPlacement {
 public:
  // The program's own settings file.
  WindowPlacement();
  // A given INI file (tests).
  explicit WindowPlacement(const QString& iniFile);

  // Saves the window's placement under `key` (its object name when empty).
  void Save(const QWidget* window, const QString& key = QString()) const;
  // Restores a placement saved before; false (window unchanged) when there is
  // none or it is unusable.
  bool Restore(QWidget* window, const QString& key = QString()) const;

 private:
  QString iniFile_;
};
