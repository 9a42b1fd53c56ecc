#include "platform/qt/ChildWindowSize.h"

#include <QLayout>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QStyle>

void KeepChildWindowWhole(QMdiSubWindow* frame) {
  if (frame == nullptr || frame->layout() == nullptr) return;
  // The layout sets the frame's minimum size each time it is laid out: the
  // form's minimum size plus the title bar and the borders. A minimised or
  // shaded frame hides the form, and the layout then asks only for the
  // borders.
  frame->layout()->setSizeConstraint(QLayout::SetMinimumSize);
}

int FitScrollAreaToContents(QScrollArea* area) {
  // Polished first: the style's frames and margins count.
  area->widget()->ensurePolished();
  const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
  const int width = area->widget()->minimumSizeHint().width() + bar + 2 * area->frameWidth() + 2;
  area->setMinimumWidth(width);
  return width;
}
