/*
 * Shows the script's run-time variables and their values in a read-only two-column grid that draws
 * straight from this form's Table: FormCreate writes the header in row 0, and RefreshVariablesList
 * puts one variable per row from row 1, calling Refresh afterwards so the grid shows the new
 * table.
 */
#include "script/TVariablesListeForm.h"

#include <QVBoxLayout>
#include <utility>

#include "platform/qt/CellGridView.h"
#include "script/Tinterpreteurform.h"
#include "script/core/ScriptLists.h"

TVariablesListeForm* VariablesListeForm = nullptr;

TVariablesListeForm::TVariablesListeForm(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("VariablesListeForm");
  setWindowTitle("liste des variables ");
  move(228, 162);
  resize(192, 480);
  Table.SetFixedRows(1);
  Table.SetFixedCols(0);
  Table.SetColWidth(0, 97);
  Table.SetColWidth(1, 64);
  // The grid is given Table's address, so each Refresh shows whatever Table holds at that moment.
  StringGrid1 = new CellGridView(&Table, this);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->Model()->SetEditable(false);
  StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(StringGrid1);
  StringGrid1->Refresh();
}

TVariablesListeForm::~TVariablesListeForm() {
  delete StringGrid1;
  StringGrid1 = nullptr;
}

void TVariablesListeForm::FormCreate() {
  Table.SetCell(0, 0, "variable");
  Table.SetCell(1, 0, "valeur");
  StringGrid1->Refresh();
}

void TVariablesListeForm::RefreshVariablesList(const TParser& parser) {
  // The new list is made aside: memory that runs out while it is made leaves
  // the list shown as it was.
  const auto rows = RunTimeVariables(parser);
  CellTable next = Table;
  // One row per variable plus the header: three variables make four rows, and no variables leave
  // only row 0.
  next.SetRowCount(static_cast<int>(rows.size()) + 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    next.SetCell(0, row, rows[i].first);
    next.SetCell(1, row, rows[i].second);
  }
  Table = std::move(next);
  StringGrid1->Refresh();
}

void TVariablesListeForm::RefreshVariablesList() {
  if (interpreteurform != nullptr) RefreshVariablesList(interpreteurform->Interpreter().Parser1);
}
