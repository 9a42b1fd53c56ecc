// Tgraph1dform: the curve window "Graph1D", a child window of the frame. The
// first one is made at start-up; the frame's New > "1D" adds up to four more.
// Its caption stays "Graph1D": the frame relays WM_REDRAWGRAPH1D to the
// windows of that caption. WM_GRAPHCLOSE releases the window.
#pragma once

#include <QWidget>

class Tgraph1dform : public QWidget {
  Q_OBJECT
 public:
  // The owner is the frame, which adopts the window as one of its children.
  explicit Tgraph1dform(QWidget* owner = nullptr);

  // The creation handler: minimised, at (0, 0), 520 x 400.
  void FormCreate();

 protected:
  bool event(QEvent* event) override;
};

extern Tgraph1dform* graph1dform;
