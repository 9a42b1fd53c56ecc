#include "platform/qt/ChildWindowSize.h"

#include <QLayout>
#include <QMdiSubWindow>

void KeepChildWindowWhole(QMdiSubWindow* frame) {
  if (frame == nullptr || frame->layout() == nullptr) return;
  // The layout sets the frame's minimum size each time it is laid out: the
  // form's minimum size plus the title bar and the borders. A minimised or
  // shaded frame hides the form, and the layout then asks only for the
  // borders.
  frame->layout()->setSizeConstraint(QLayout::SetMinimumSize);
}
