// TVTGraph1Dform: the reflectivity display "Reflectivities", the child window
// in which every reflectivity calculation, fit and data file is shown.
#pragma once

#include <QWidget>

class TVTGraph1Dform : public QWidget {
  Q_OBJECT
 public:
  // The owner is the frame, which adopts the window as one of its children.
  explicit TVTGraph1Dform(QWidget* owner = nullptr);

  // The creation handler: minimised, at (0, 0), 700 x 420.
  void FormCreate();
};

extern TVTGraph1Dform* VTGraph1Dform;
