// The formula parser: compiles an arithmetic formula once into a flat list of
// operations over double cells and evaluates that list on demand. Variables
// are bound by reference, so a caller compiles once, then changes variables
// (the nineteen letter fields or SetParserVariable) and reads Value() as often
// as it likes. Names, functions and number texts are matched without regard
// to case; the grammar, its limits (depth 20, 50 operator terms per depth) and
// the error texts are those users know from the program's formula boxes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "parser/ParserErrors.h"

enum class OperationKind : std::uint8_t {
  Variable,
  Constant,
  Negation,
  Sum,
  Difference,
  Product,
  Quotient,
  IntegerPower,
  RealPower,
  Square,
  Cube,
  FourthPower,
  OneArgCall,
  TwoArgCall,
};

struct ParserOperation;

// A compiled step's computation: reads Arg1 (and Arg2), writes Dest; never
// writes an operand cell.
using TMathProcedure = void (*)(ParserOperation& op);

// One compiled step. Arg1/Arg2 point at constant cells, variable cells or the
// result cells of earlier steps; Dest is the step's own result cell.
struct ParserOperation {
  double* Arg1 = nullptr;
  double* Arg2 = nullptr;
  double* Dest = nullptr;
  TMathProcedure Routine = nullptr;
  OperationKind Kind = OperationKind::Constant;
};

class TParser;

// The error event: called with the parser and the compilation error instead of
// letting the error reach the caller of SetExpression.
using TParserExceptionEvent = std::function<void(TParser& sender, const EMathParserError& e)>;

class TParser {
 public:
  // Registers the nineteen letters as variables (bound to the fields below) and
  // the function table.
  TParser();
  ~TParser();
  TParser(const TParser&) = delete;
  TParser& operator=(const TParser&) = delete;

  // The nineteen letter variables. Assigning a field and SetParserVariable on
  // the letter change the same storage. F to L are functions, not variables.
  double A = 0, B = 0, C = 0, D = 0, E = 0;
  double M = 0, N = 0, O = 0, P = 0, Q = 0, R = 0, S = 0, T = 0, U = 0, V = 0, W = 0, X = 0, Y = 0,
         Z = 0;

  // True: numbers use "." whatever the locale; false: the locale's decimal separator.
  bool NumberFormatSwitch = true;
  // When set, compilation errors go here and SetExpression raises nothing.
  TParserExceptionEvent OnParserError;

  // The text last assigned, unchanged (not upper-cased).
  const std::string& Expression() const { return expression_; }
  // Compiles the text (CompileExpression). An empty text leaves no operation
  // list (Value() is 0). Errors: see OnParserError; otherwise EMathParserError
  // subclasses propagate. After a failure there is no operation list.
  void SetExpression(const std::string& text);
  void CompileExpression(const std::string& text);
  // Runs the operation list; 0 without one. Extended precision result.
  long double EvaluateExpression();
  long double Value() { return EvaluateExpression(); }

  // Sets a variable (name upper-cased), creating it when new. A name that is not
  // an identifier raises EBadName with the upper-cased name. Returns the cell.
  double* SetParserVariable(const std::string& name, long double value);
  // The variable's value (name upper-cased), 0 when there is none.
  long double GetParserVariable(const std::string& name) const;
  // Forgets every variable (the letters included, until set again) and sets the
  // expression to the empty text.
  void ClearParserVariables();
  // Frees the compiled list and the cells it owns; variables are untouched.
  void FreeOperationList();

  // Set by the last SetExpression when it failed (also when OnParserError took
  // the error); cleared when a compilation starts.
  bool ErrorFlag() const { return errorFlag_; }
  // True when a compiled operation list is held.
  bool HasOperationList() const { return !operations_.empty(); }
  // The compiled steps in evaluation order (the root's step last).
  const std::vector<ParserOperation>& Operations() const { return operations_; }

  // The three lists in their sorted order, as the list windows show them.
  std::vector<std::string> VariableNames() const;
  std::vector<std::string> OneArgFunctionNames() const;
  std::vector<std::string> TwoArgFunctionNames() const;

  // Adds a function; a name already present (without regard to case) raises
  // std::invalid_argument.
  void AddOneArgFunction(const std::string& name, TMathProcedure routine);
  void AddTwoArgFunction(const std::string& name, TMathProcedure routine);

  // Lookups used by the compiler (names already upper-cased).
  double* FindVariableCell(const std::string& upperName) const;
  TMathProcedure FindOneArgFunction(const std::string& upperName) const;
  TMathProcedure FindTwoArgFunction(const std::string& upperName) const;

 private:
  struct VariableEntry {
    double* cell = nullptr;
    std::unique_ptr<double> owned;  // empty for the letter fields
  };
  struct FunctionEntry {
    std::string displayName;
    TMathProcedure routine = nullptr;
  };

  double* LetterField(char letter);

  std::string expression_;
  bool errorFlag_ = false;
  std::map<std::string, VariableEntry> variables_;        // key: upper-cased name
  std::map<std::string, FunctionEntry> oneArgFunctions_;  // key: upper-cased name
  std::map<std::string, FunctionEntry> twoArgFunctions_;
  std::vector<ParserOperation> operations_;
  std::deque<double> cells_;  // constant and result cells owned by the list
};
