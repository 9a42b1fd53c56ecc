#include "graphs/CursorCoordinate.h"

#include "parser/ui/TEditReal.h"

TCursorCoordinate::TCursorCoordinate(TEditReal* box) : QObject(box), box_(box) {
  connect(box, &QLineEdit::textChanged, this, [this] {
    if (!placing_) placed_ = false;
  });
}

void TCursorCoordinate::Place(double v, bool byClick) {
  if (placed_ && v == exact_) return;
  if (!placed_ && box_->GetValue() == v) {
    // The position did not change, so this is no newer input of the user
    // for this box: a number there (what the user typed) stays; a box that
    // shows no number (empty, a word), which reads 0, gets it as any
    // program write.
    if (box_->HoldsNumber()) return;
    byClick = false;
  }
  placing_ = true;
  if (byClick) {
    box_->ReplaceValue(v);
  } else {
    box_->SetValue(v);
  }
  placing_ = false;
  // A write the box left alone (the user is editing it) leaves the typed
  // text the position.
  if (box_->Editing()) return;
  placed_ = true;
  exact_ = v;
}

double TCursorCoordinate::Value() const { return placed_ ? exact_ : box_->GetValue(); }
