/*
 * Implements the formula parser: the constructor binds the nineteen letters from kLetters to their
 * member fields through LetterField, then registers the function table. SetExpression hands the
 * upper-cased text to BuildOperationList, which fills operations_ and the owned cells in cells_.
 * EvaluateExpression runs those steps in order. Steps point straight at variable cells, so any
 * call that forgets variables must drop the compiled list first. Variable and function maps are
 * keyed by the upper-cased name, which makes lookups case-blind.
 */
#include "parser/Parser.h"

#include <stdexcept>

#include "parser/ParserCompiler.h"
#include "parser/ParserFunctions.h"

namespace {

// Only ASCII a to z change; other bytes pass through, so "ab_1" becomes "AB_1".
std::string UpperAscii(const std::string& text) {
  std::string up = text;
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return up;
}

// A letter or underscore first, then letters, digits or underscores: "_X1" passes, "1X" fails.
bool IsIdentifier(const std::string& name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

// Each character here needs a case in LetterField, or its variable entry would get a null cell.
constexpr char kLetters[] = "ABCDEMNOPQRSTUVWXYZ";

}  // namespace

TParser::TParser() {
  for (const char* l = kLetters; *l; ++l) variables_[std::string(1, *l)].cell = LetterField(*l);
  RegisterParserFunctions(*this);
}

// The steps point into variable cells, so the list goes before the variables that own those cells.
TParser::~TParser() {
  FreeOperationList();
  variables_.clear();
}

// The null result for other characters is how SetParserVariable tells a letter name from an
// ordinary one.
double* TParser::LetterField(char letter) {
  switch (letter) {
    case 'A':
      return &A;
    case 'B':
      return &B;
    case 'C':
      return &C;
    case 'D':
      return &D;
    case 'E':
      return &E;
    case 'M':
      return &M;
    case 'N':
      return &N;
    case 'O':
      return &O;
    case 'P':
      return &P;
    case 'Q':
      return &Q;
    case 'R':
      return &R;
    case 'S':
      return &S;
    case 'T':
      return &T;
    case 'U':
      return &U;
    case 'V':
      return &V;
    case 'W':
      return &W;
    case 'X':
      return &X;
    case 'Y':
      return &Y;
    case 'Z':
      return &Z;
    default:
      return nullptr;
  }
}

void TParser::SetExpression(const std::string& text) { CompileExpression(text); }

void TParser::CompileExpression(const std::string& text) {
  // The old list is freed first, so an empty text or a failed compilation leaves no list at all.
  FreeOperationList();
  expression_ = text;
  errorFlag_ = false;
  if (text.empty()) return;
  try {
    BuildOperationList(text, *this, NumberFormatSwitch, operations_, cells_);
  } catch (const EMathParserError& e) {
    FreeOperationList();
    errorFlag_ = true;
    // With a handler set, the error stops here; without one it is rethrown to the caller.
    if (OnParserError) {
      OnParserError(*this, e);
      return;
    }
    throw;
  }
}

long double TParser::EvaluateExpression() {
  if (operations_.empty()) return 0;
  // Steps are ordered deepest first, so every operand cell is written before it is read; a lone
  // constant or variable step has no routine and its Dest already holds the value.
  for (ParserOperation& op : operations_)
    if (op.Routine) op.Routine(op);
  return *operations_.back().Dest;
}

double* TParser::SetParserVariable(const std::string& name, long double value) {
  const std::string up = UpperAscii(name);
  auto found = variables_.find(up);
  if (found != variables_.end()) {
    *found->second.cell = static_cast<double>(value);
    return found->second.cell;
  }
  VariableEntry entry;
  // After ClearParserVariables, setting "x" binds back to field X rather than to new storage.
  if (up.size() == 1 && LetterField(up[0]) != nullptr) {
    entry.cell = LetterField(up[0]);
  } else {
    if (!IsIdentifier(up)) throw EBadName(up);
    // The heap cell's address survives the entry's move into the map, so the returned pointer
    // stays valid.
    entry.owned = std::make_unique<double>(0.0);
    entry.cell = entry.owned.get();
  }
  *entry.cell = static_cast<double>(value);
  double* cell = entry.cell;
  variables_.emplace(up, std::move(entry));
  return cell;
}

long double TParser::GetParserVariable(const std::string& name) const {
  const double* cell = FindVariableCell(UpperAscii(name));
  return cell ? *cell : 0.0L;
}

void TParser::ClearParserVariables() {
  // The compiled list refers to variable cells: drop it first.
  FreeOperationList();
  // This removes the letter entries too, so FindVariableCell no longer finds them.
  variables_.clear();
  expression_.clear();
  errorFlag_ = false;
}

void TParser::FreeOperationList() {
  operations_.clear();
  cells_.clear();
}

std::vector<std::string> TParser::VariableNames() const {
  std::vector<std::string> names;
  names.reserve(variables_.size());
  for (const auto& [name, entry] : variables_) names.push_back(name);
  return names;
}

std::vector<std::string> TParser::OneArgFunctionNames() const {
  std::vector<std::string> names;
  // Names come out in the order of their upper-cased keys but keep the spelling given at
  // registration.
  for (const auto& [key, entry] : oneArgFunctions_) names.push_back(entry.displayName);
  return names;
}

std::vector<std::string> TParser::TwoArgFunctionNames() const {
  std::vector<std::string> names;
  for (const auto& [key, entry] : twoArgFunctions_) names.push_back(entry.displayName);
  return names;
}

void TParser::AddOneArgFunction(const std::string& name, TMathProcedure routine) {
  // Keys are upper-cased, so "sin" after "SIN" fails emplace and throws.
  if (!oneArgFunctions_.emplace(UpperAscii(name), FunctionEntry{name, routine}).second)
    throw std::invalid_argument("Duplicate function name " + name);
}

void TParser::AddTwoArgFunction(const std::string& name, TMathProcedure routine) {
  if (!twoArgFunctions_.emplace(UpperAscii(name), FunctionEntry{name, routine}).second)
    throw std::invalid_argument("Duplicate function name " + name);
}

double* TParser::FindVariableCell(const std::string& upperName) const {
  auto found = variables_.find(upperName);
  return found != variables_.end() ? found->second.cell : nullptr;
}

TMathProcedure TParser::FindOneArgFunction(const std::string& upperName) const {
  auto found = oneArgFunctions_.find(upperName);
  return found != oneArgFunctions_.end() ? found->second.routine : nullptr;
}

TMathProcedure TParser::FindTwoArgFunction(const std::string& upperName) const {
  auto found = twoArgFunctions_.find(upperName);
  return found != twoArgFunctions_.end() ? found->second.routine : nullptr;
}
