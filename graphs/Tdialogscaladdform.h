// Tdialogscaladdform: the child window "2D spectra scalar operations" (spectrum op number
// into a result spectrum of the two-dimensional store). It stays minimised
// until a 2D window's Operation menu restores it.
#pragma once

#include <QWidget>

class Tdialogscaladdform : public QWidget {
  Q_OBJECT
 public:
  // The owner is the frame, which adopts the window as one of its children.
  explicit Tdialogscaladdform(QWidget* owner = nullptr);

  // The creation handler: minimised, at (0, 0), 230 x 228.
  void FormCreate();
};

extern Tdialogscaladdform* dialogscaladdform;
