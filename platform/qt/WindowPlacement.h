// Keeps the place, size and state (normal, minimised, maximised) of windows
// between runs, in the settings under the program's title.
//
// A form that becomes a child window of the frame (wrapped in a
// QMdiSubWindow) is placed by its child-window frame: for such a form the
// frame's normal rectangle inside the work area and its state are saved and
// restored, not the form's own rectangle inside the frame.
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
  // For a form kept with Keep, the normal rectangle of its child-window frame
  // is saved also while that frame is minimised or maximised, and also from
  // the form's destructor while the frame is being torn down.
  void Save(const QWidget* window, const QString& key = QString()) const;
  // Restores a placement saved before; false (window unchanged) when there is
  // none or it is unusable. A form inside a child-window frame gives the
  // saved rectangle and state to that frame.
  bool Restore(QWidget* window, const QString& key = QString()) const;

  // Keeps the placement of `form` from now on: the saved placement is
  // restored as soon as the frame has adopted the form as a child window
  // (AdoptedByFrame; at once when it is a child window already), and the
  // normal rectangle and state of its child-window frame are followed for
  // Save.
  void Keep(QWidget* form, const QString& key = QString()) const;
  // Called by the frame once it has wrapped `form` in its child-window frame
  // and given that frame the place, size and state the form gave itself: a
  // placement waiting from Keep is restored over them. Nothing for a form
  // that is not kept.
  static void AdoptedByFrame(QWidget* form);

 private:
  QString iniFile_;
};
