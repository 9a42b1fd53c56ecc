// Tdialogaddform: the child window "2D spectra operations" (spectrum1 op spectrum2 into
// spectrum3 over the two-dimensional store). It stays minimised until a 2D
// window's Operation menu restores it.
#pragma once

#include <QWidget>

class Tdialogaddform : public QWidget {
  Q_OBJECT
 public:
  // The owner is the frame, which adopts the window as one of its children.
  explicit Tdialogaddform(QWidget* owner = nullptr);

  // The creation handler: minimised, at (0, 0), 230 x 228.
  void FormCreate();
};

extern Tdialogaddform* dialogaddform;
