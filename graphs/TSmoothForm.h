// TSmoothForm: the smoothing and regridding tool, a child window of the frame
// that turns scattered points into maps on a regular grid.
#pragma once

#include <QWidget>

class TSmoothForm : public QWidget {
  Q_OBJECT
 public:
  // The owner is the frame, which adopts the window as one of its children.
  explicit TSmoothForm(QWidget* owner = nullptr);

  // The creation handler: minimised, at (0, 0), 392 x 235.
  void FormCreate();
};

extern TSmoothForm* SmoothForm;
