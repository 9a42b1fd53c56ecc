// TGraph2D3DForm: the contour and surface window "Graph2D3D", a child window
// of the frame. The first one is made at start-up; the frame's New > "2D3D"
// adds up to four more through the constructor with two integers (ignored).
#pragma once

#include <QWidget>

class TGraph2D3DForm : public QWidget {
  Q_OBJECT
 public:
  explicit TGraph2D3DForm(QWidget* owner = nullptr);
  // The constructor of the New menu; both integers are ignored.
  TGraph2D3DForm(QWidget* owner, int, int);

  // The creation handler: minimised, at (521, 0), 495 x 670.
  void FormCreate();

 protected:
  bool event(QEvent* event) override;
};

extern TGraph2D3DForm* Graph2D3DForm;
