// TVariablesListeForm: the variables list "liste des variables ": every variable the
// script created, with its value. Hidden until the script window shows it;
// closing it hides it.
#pragma once

#include <QWidget>

#include "platform/CellTable.h"

class CellGridView;
class TParser;

class TVariablesListeForm : public QWidget {
  Q_OBJECT
 public:
  // A window of its own (not a child of the frame), owned by `owner`.
  explicit TVariablesListeForm(QWidget* owner = nullptr);
  // The grid goes first: while the window closes it still reads the table.
  ~TVariablesListeForm() override;

  // The header row: "variable", "valeur".
  void FormCreate();
  // Rebuilds the grid from the parser's run-time variables.
  void RefreshVariablesList(const TParser& parser);
  // The same from the script window's parser (nothing without one).
  void RefreshVariablesList();

  CellTable Table{2, 1};
  CellGridView* StringGrid1 = nullptr;
};

extern TVariablesListeForm* VariablesListeForm;
