// A cursor's coordinate shown in a number box. The box shows the cursor's
// position in its own digits; the position the window computes with is the
// one the cursor was placed at, exactly, until the user changes the box's
// text, and from then on the value of that text.
#pragma once

#include <QObject>

class TEditReal;

class TCursorCoordinate : public QObject {
  Q_OBJECT
 public:
  // Lives as long as its box (its child).
  explicit TCursorCoordinate(TEditReal* box);

  // The cursor placed at v. byClick: the user's own newer input (a click,
  // a key that moves the cursor), written even over the user's edit of the
  // box; otherwise the program's write, which leaves an edited box alone.
  // A position that Value() already gives is shown, not rewritten: a box
  // holding its number keeps its text; an empty box (which reads 0) gets the
  // number as a program write.
  void Place(double v, bool byClick);
  // The position: the one placed, or the box's value once its text changed
  // otherwise than by a placing (or before anything was placed).
  double Value() const;

 private:
  TEditReal* box_;
  bool placed_ = false;  // exact_ is the position
  bool placing_ = false;
  double exact_ = 0;
};
