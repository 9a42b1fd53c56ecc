// Whether a control of a graph window can be seen whole: its rectangle is
// not cut by any of its ancestors (a scroll area's viewport, a page, a group
// box), and a box shows its whole text.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>
#include <string>

#include "parser/ui/TEditReal.h"

// The part of w that its ancestors leave in sight, in the window's
// coordinates, against w's own rectangle there.
inline bool ShownWhole(const QWidget* w) {
  QRect r = w->rect();
  const QRect own = QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
  for (const QWidget* p = w; !p->isWindow() && p->parentWidget() != nullptr;
       p = p->parentWidget()) {
    r.translate(p->pos());
    r &= p->parentWidget()->rect();
  }
  return r == own;
}

// The box is whole in its window and shows its whole text.
inline void ExpectBoxWhole(const QLineEdit& box, const std::string& where) {
  SCOPED_TRACE(where + " \"" + box.text().toStdString() + "\" in " + std::to_string(box.width()) +
               " pixels");
  EXPECT_TRUE(box.isVisible());
  EXPECT_TRUE(ShownWhole(&box));
  EXPECT_LE(box.fontMetrics().horizontalAdvance(box.text()),
            LineEditTextRoom(box, box.fontMetrics()));
}
