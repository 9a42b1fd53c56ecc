#include "graphs/CursorCoordinate.h"

#include "parser/ui/TEditReal.h"

TCursorCoordinate::TCursorCoordinate(TEditReal* box) : QObject(box), box_(box) {
  connect(box, &QLineEdit::textChanged, this, [this] {
    if (!placing_) placed_ = false;
  });
}

void TCursorCoordinate::Place(double v, bool byClick) {
  if (placed_ && v == exact_) return;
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
