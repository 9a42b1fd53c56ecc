// Tfunctionslisteform: the functions list "liste des fonctions": the names of the script
// parser's built-in functions by number of arguments. Hidden until the script
// window shows it; closing it hides it.
#pragma once

#include <QWidget>

#include "parser/Parser.h"
#include "platform/CellTable.h"

class CellGridView;

class Tfunctionslisteform : public QWidget {
  Q_OBJECT
 public:
  // A window of its own (not a child of the frame), owned by `owner`.
  explicit Tfunctionslisteform(QWidget* owner = nullptr);
  // The grid goes first: while the window closes it still reads the table.
  ~Tfunctionslisteform() override;

  // The header row: "1 param", "2 params".
  void FormCreate();
  // The parser's one- and two-argument function names in two columns.
  void FillFunctionsList(const TParser& parser);
  // The same from the script window's parser.
  void FillFunctionsList();

  CellTable Table{2, 1};
  CellGridView* StringGrid1 = nullptr;
  // The form's own parser, which nothing reads.
  TParser Parser1;
};

extern Tfunctionslisteform* functionslisteform;
