// Tinterpreteurform: the script window "Parser", a child window of the frame
// that holds the script editor, the command box and the script interpreter.
// Made once at start-up and minimised.
#pragma once

#include <QWidget>

class Tinterpreteurform : public QWidget {
  Q_OBJECT
 public:
  // The owner is the frame, which adopts the window as one of its children.
  explicit Tinterpreteurform(QWidget* owner = nullptr);

  // The creation handler: minimised, at (0, 401), 520 x 270.
  void FormCreate();
};

extern Tinterpreteurform* interpreteurform;
