/*
 * Lists the parser's built-in function names in a read-only grid that draws from this form's
 * Table, with one-argument names in column 0 and two-argument names in column 1, under the header
 * row that FormCreate writes.
 */
#include "script/Tfunctionslisteform.h"

#include <QVBoxLayout>
#include <algorithm>

#include "platform/qt/CellGridView.h"
#include "script/Tinterpreteurform.h"

Tfunctionslisteform* functionslisteform = nullptr;

Tfunctionslisteform::Tfunctionslisteform(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("functionslisteform");
  setWindowTitle("liste des fonctions");
  move(466, 181);
  resize(270, 480);
  Table.SetFixedRows(1);
  Table.SetFixedCols(0);
  Table.SetColWidth(0, 108);
  Table.SetColWidth(1, 101);
  StringGrid1 = new CellGridView(&Table, this);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->Model()->SetEditable(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(StringGrid1);
  StringGrid1->Refresh();
}

Tfunctionslisteform::~Tfunctionslisteform() {
  delete StringGrid1;
  StringGrid1 = nullptr;
}

void Tfunctionslisteform::FormCreate() {
  Table.SetCell(0, 0, "1 param");
  Table.SetCell(1, 0, "2 params");
  StringGrid1->Refresh();
}

void Tfunctionslisteform::FillFunctionsList(const TParser& parser) {
  const auto one = parser.OneArgFunctionNames();
  const auto two = parser.TwoArgFunctionNames();
  // The longer list sets the row count: 5 one-argument and 3 two-argument names give 6 rows, and
  // rows 4 and 5 of column 1 are not written here.
  Table.SetRowCount(static_cast<int>(std::max(one.size(), two.size())) + 1);
  for (std::size_t i = 0; i < one.size(); ++i) Table.SetCell(0, static_cast<int>(i) + 1, one[i]);
  for (std::size_t i = 0; i < two.size(); ++i) Table.SetCell(1, static_cast<int>(i) + 1, two[i]);
  StringGrid1->Refresh();
}

void Tfunctionslisteform::FillFunctionsList() {
  // Without a script window the list stays as it was.
  if (interpreteurform != nullptr) FillFunctionsList(interpreteurform->Interpreter().Parser1);
}
