// Tgraph2DForm: the image window "Graph2D", a child window of the frame. The
// first one is made at start-up; the frame's New > "2D" adds up to four more
// through the constructor with two integers (which it ignores).
#pragma once

#include <QWidget>

class Tgraph2DForm : public QWidget {
  Q_OBJECT
 public:
  explicit Tgraph2DForm(QWidget* owner = nullptr);
  // The constructor of the New menu; both integers are ignored.
  Tgraph2DForm(QWidget* owner, int, int);

  // The creation handler: minimised, at (521, 0), 495 x 670.
  void FormCreate();

 protected:
  bool event(QEvent* event) override;
};

extern Tgraph2DForm* graph2DForm;
