#include "parser/ui/NumberBoxRoom.h"

#include <QLayout>
#include <QWidget>

#include "parser/ui/TEditReal.h"

QString WidestNumberText(const TEditReal& box) { return box.FormatValue(-1.234567891e-10); }

void GiveNumberBoxesTheirRoom(QWidget* form) {
  if (form == nullptr) return;
  for (TEditReal* box : form->findChildren<TEditReal*>()) {
    const int need = LineEditWidthFor(*box, WidestNumberText(*box));
    if (box->maximumWidth() < need) box->setMaximumWidth(need);
    if (box->minimumWidth() < need) box->setMinimumWidth(need);
    // A layout lays out a box whose size policy ignores its widths by equal
    // shares, minimum or not: such a box gives up only what it can spare.
    if (QSizePolicy policy = box->sizePolicy(); policy.horizontalPolicy() == QSizePolicy::Ignored) {
      policy.setHorizontalPolicy(QSizePolicy::Preferred);
      box->setSizePolicy(policy);
    }
    // A box not shown yet does not tell its layout itself.
    if (QWidget* parent = box->parentWidget(); parent != nullptr && parent->layout() != nullptr)
      parent->layout()->invalidate();
  }
}
