/*
 * Brings child windows back into view or minimises them, working on the MDI sub-window frame
 * around a form when there is one, and reopens the two-dimensional dialogs with their operation
 * preset.
 */
#include "graphs/TwoDimDialogs.h"

#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "graphs/Tdialogaddform.h"
#include "graphs/Tdialogscaladdform.h"
#include "spectra/ui/TLectureNUVoptionsForm.h"

namespace {
// A form placed in an MDI area sits inside a QMdiSubWindow, so that frame is what must be shown,
// raised or minimised; otherwise the form itself is.
QWidget* FrameOf(QWidget* form) {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget())) return sub;
  return form;
}
}  // namespace

void RestoreChildWindow(QWidget* form) {
  if (form == nullptr) return;
  QWidget* target = FrameOf(form);
  target->showNormal();
  target->raise();
  // Raising alone does not make a sub-window the active one of its area.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(target))
    if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
}

void MinimiseChildWindow(QWidget* form) {
  if (form == nullptr) return;
  FrameOf(form)->showMinimized();
}

void RestoreTwoDimDialog(graph2d::TTwoDimDialog which, const std::string& op) {
  switch (which) {
    case graph2d::TTwoDimDialog::ScalarArithmetic:
      // An arithmetic dialog not yet created is skipped, and no operation text is set.
      if (dialogscaladdform == nullptr) return;
      RestoreChildWindow(dialogscaladdform);
      dialogscaladdform->operation->setEditText(QString::fromStdString(op));
      break;
    case graph2d::TTwoDimDialog::SpectraArithmetic:
      if (dialogaddform == nullptr) return;
      RestoreChildWindow(dialogaddform);
      dialogaddform->operation->setEditText(QString::fromStdString(op));
      break;
    case graph2d::TTwoDimDialog::NuvOptions:
      // No null check is needed here: RestoreChildWindow returns at once on a null form.
      RestoreChildWindow(LectureNUVoptionsForm);
      break;
  }
}
