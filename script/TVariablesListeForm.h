// TVariablesListeForm: the variables list "liste des variables ": every variable the
// script created, with its value. Hidden until the script window shows it;
// closing it hides it.
#pragma once

#include <QWidget>

class TVariablesListeForm : public QWidget {
  Q_OBJECT
 public:
  // A window of its own (not a child of the frame), owned by `owner`.
  explicit TVariablesListeForm(QWidget* owner = nullptr);
};

extern TVariablesListeForm* VariablesListeForm;
