// Tfunctionslisteform: the functions list "liste des fonctions": the names of the script
// parser's built-in functions by number of arguments. Hidden until the script
// window shows it; closing it hides it.
#pragma once

#include <QWidget>

class Tfunctionslisteform : public QWidget {
  Q_OBJECT
 public:
  // A window of its own (not a child of the frame), owned by `owner`.
  explicit Tfunctionslisteform(QWidget* owner = nullptr);
};

extern Tfunctionslisteform* functionslisteform;
