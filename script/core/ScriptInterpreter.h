// The script language and its executor: the prepared program, the 26 labels,
// the script variables and their slots, the command table, the conversion of
// command arguments and the executor's states (idle, running, halted). One
// statement runs per tick of the host's line timer. The interpreter talks to
// its window only through IScriptHost, so it runs without a display.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "parser/Parser.h"
#include "script/core/ScriptHost.h"

class spectre;
class spectlist;
class TScriptInterpreter;

// The slot of one script variable: the value last assigned to it, its text
// (setString, read as name$) and its table (setTab, read as name#index).
struct tvaripar {
  long double Value = 0;
  std::int32_t Reserved[5] = {0, 0, 0, 0, 0};
  std::string StringValue;
  std::vector<double> Tab;
};

// Called with the variable's name after each assignment to it.
using TScriptVariableHook = std::function<void(const std::string& name)>;
// The hook of the variables that "@name" registers: does nothing.
void NoScriptHook(const std::string& name);

// A script error; the message names the error, the line index and the statement.
class EvarError : public std::runtime_error {
 public:
  explicit EvarError(const std::string& message) : std::runtime_error(message) {}
};

// A command that refuses its arguments (a step, size or count that is not
// usable, a read or write outside a spectrum): nothing has changed; the
// message names the command and the argument.
class EScriptCommandError : public std::runtime_error {
 public:
  explicit EScriptCommandError(const std::string& message) : std::runtime_error(message) {}
};

// The converted arguments of one command call, positions 1..19 (0 unused):
// every argument as a number and as a text.
struct ScriptArguments {
  static constexpr int kCount = 19;
  std::array<long double, kCount + 1> Numbers{};
  std::array<std::string, kCount + 1> Strings{};
};

// One call of a command handler: its own copy of the arguments, the name the
// command was registered under, the statement and its line, and helpers that
// read the arguments or refuse them with a message naming command and argument.
class ScriptCall {
 public:
  ScriptCall(TScriptInterpreter& interpreter, std::string command, ScriptArguments args, int line,
             std::string statement);

  TScriptInterpreter& Interpreter() const { return interpreter_; }
  IScriptHost& Host() const;
  // The registered name of the command ("del1D", "delSpectre1D", ...).
  const std::string& Command() const { return command_; }
  // The line index and the statement, as error messages show them.
  int Line() const { return line_; }
  const std::string& Statement() const { return statement_; }

  // Number k and text k (0 and "" outside 1..19).
  long double Number(int k) const;
  const std::string& Text(int k) const;
  bool HasText(int k) const { return !Text(k).empty(); }
  // Texts from..to joined in order without separator.
  std::string JoinedTexts(int from, int to) const;

  // Refusals: throw EScriptCommandError
  // "<command> : argument <k> (<what>) refusé : <why>".
  [[noreturn]] void Refuse(int k, const std::string& what, const std::string& why) const;
  // A count or size: number k rounded half to even, 1..2147483647; 0, NaN,
  // negative and larger values are refused.
  int Count(int k, const std::string& what) const;
  // An index: number k rounded half to even, 0..2147483647.
  int Index(int k, const std::string& what) const;
  // An index inside a spectrum or table of `size` elements: 0..size - 1.
  int IndexBelow(int k, const std::string& what, long long size) const;
  // A step or width: finite and > 0.
  double Step(int k, const std::string& what) const;
  // Any finite number (NaN and infinities refused).
  double Finite(int k, const std::string& what) const;
  // A size that number k leads to: `count` elements of `bytes` each are
  // refused, before anything is allocated, above `limit` elements or above
  // what the memory this process may take holds: "argument <k> (<what>) refusé : <number
  // k> (<count> <unit>, limite <limit>)". A size within them that the memory
  // left now cannot hold throws std::bad_alloc (the command then says
  // "mémoire insuffisante").
  void CheckSize(int k, const std::string& what, long double count, const std::string& unit,
                 long double limit, std::size_t bytes) const;

  // Room in `store` for the spectra `names`, in the order the command stores
  // them (a name already stored, or named before, reuses its slot), while
  // scratch spectra hold up to `slotsHeld` of the empty slots: the store
  // itself says nothing when it is full, so the command is refused before it
  // stores or works, "<command> : plus de place pour le spectre <name>",
  // naming the first that would find no empty slot.
  void RequireRoom(const spectlist& store, const std::vector<std::string>& names,
                   int slotsHeld = 0) const;

  // The spectrum named by text k in its store; nullptr when there is none
  // (a missing input makes a command do nothing).
  spectre* Find1D(int k) const;
  spectre* Find2D(int k) const;
  spectre* Find3D(int k) const;
  // Text k as a file path ("\" or "/" separators), relative to the current folder.
  std::filesystem::path FilePath(int k) const;
  // The slot of the script variable named by text k; raises the script error
  // "variable non valide à la ligne " when text k names no script variable.
  tvaripar& VariableSlot(int k) const;

  // Runs `work` with the line timer off and turns the timer on after it
  // returned normally; an error leaves the timer off (the script halts).
  void RunWithTimerOff(const std::function<void()>& work) const;

  // The handler of a command whose work is not available in this build.
  [[noreturn]] void NotAvailable() const;

 private:
  TScriptInterpreter& interpreter_;
  std::string command_;
  ScriptArguments args_;
  int line_;
  std::string statement_;
};

// The refusal of a grid of more points than the memory of this process could
// hold: "<nx> x <ny> x <nz> points : trop de points (limite <n> points)", n
// being TPointGrid::MaxPoints() unless given.
std::string TooManyPointsText(long long nx, long long ny, long long nz);
std::string TooManyPointsText(long long nx, long long ny, long long nz, std::size_t limit);
// A grid within that limit whose allocation still failed: "<nx> x <ny> x <nz>
// points : mémoire insuffisante".
std::string OutOfMemoryText(long long nx, long long ny, long long nz);

// A command handler; its result is ignored by the executor.
using TScriptCommand = int (*)(ScriptCall& call);

struct ScriptCommandEntry {
  std::string Name;
  TScriptCommand Handler = nullptr;
};

// The 143 registrations of the language, in order (several names share a
// handler; delay and addcomment are registered twice).
const std::vector<ScriptCommandEntry>& ScriptCommandTable();

class TScriptInterpreter {
 public:
  static constexpr int kSlotCount = 201;
  static constexpr int kLabelCount = 26;

  // Builds the tables: the command table, the labels "LA".."LZ", the 201
  // slots; the parser's X starts at 10.
  explicit TScriptInterpreter(IScriptHost& host);
  TScriptInterpreter(const TScriptInterpreter&) = delete;
  TScriptInterpreter& operator=(const TScriptInterpreter&) = delete;

  IScriptHost& Host() const { return host_; }

  TParser Parser1;
  std::vector<std::string> ScriptText;
  std::vector<std::string> ProgramLines;
  std::vector<std::string> ScriptLabels;
  std::array<int, kLabelCount> LabelLines{};
  int ScriptRunning = 0;
  int CurrentLine = 0;
  struct VariableEntry {
    std::string Name;
    TScriptVariableHook Hook;
  };
  std::vector<VariableEntry> ScriptVariables;
  std::vector<tvaripar> ScriptSlots;
  std::vector<ScriptCommandEntry> ScriptCommands;
  // The shared argument arrays, refilled before each call.
  ScriptArguments Args;

  // Index of the label named by the two characters (without regard to case), or -1.
  static int LabelIndex(const std::string& text, std::size_t at = 0);
  // The script variable's position (= slot), -1 when not registered.
  int FindScriptVariable(const std::string& name) const;
  tvaripar* ScriptVariable(const std::string& name);
  // Declares the name in the parser with `start` and appends it with its
  // hook. Raises std::runtime_error when all 201 slots are taken and the
  // parser's EBadName when the name is no identifier.
  void RegisterScriptVariable(const std::string& name, long double start, TScriptVariableHook hook);
  // The first registration of the name (without regard to case), or nullptr.
  const ScriptCommandEntry* FindCommand(const std::string& name) const;

  // ScriptText -> ProgramLines and LabelLines, includes expanded
  // (ExpandScriptIncludes). Raises std::runtime_error naming the include when
  // one cannot be read, leads outside the sequences folder, includes itself,
  // or the includes bring in more lines than their bound.
  void PrepareScript();
  // From line 0: running, timer on, status "Running...".
  void StartScript();
  // Executes one statement; returns the index of the next line.
  int ExecuteScriptLine(const std::string& line, int index);
  // The executor step (each tick of the timer).
  void Timer1Timer();

  // "Execute"/"ExecuteSelection": the text's lines are prepared and started;
  // an include error is shown and starts nothing. False on error.
  bool ExecuteText(const std::string& text);
  // "STOP" and "Continue".
  void StopScript();
  void ContinueScript();
  // Enter in the command box: ";" is appended to `text` when it holds none,
  // then the statement runs at once with index 1; an error is shown once.
  void ExecuteTypedStatement(std::string& text);

  // Fills Args from the text between "[" and "]".
  void ConvertArguments(const std::string& argumentText, int index, const std::string& statement);
  // True while a statement (from a tick or the command box) is running.
  bool StatementRunning() const { return running_ > 0; }

  // The error messages.
  static std::string InvalidVariableMessage(int index, const std::string& statement);
  // Memory that ran out in a statement that is no command (a command says
  // "<command> : mémoire insuffisante").
  static std::string OutOfMemoryMessage(int index, const std::string& statement);

 private:
  int ExecuteStatement(const std::string& statement, int index);
  bool EvaluateCondition(const std::string& condition);
  void Assign(const std::string& statement, int index);
  void CallCommand(const std::string& statement, int index);
  void ConvertUnquoted(int k, int index, const std::string& statement);
  void ParserError(const EMathParserError& e);
  // Called from a catch block: turns the timer off and shows the error that
  // escaped statement `statement` (line `index`), memory running out in the
  // program's words.
  void ReportStatementError(int index, const std::string& statement);
  // The variables list after statement `statement`; an error halts as one of
  // the statement's would.
  void RefreshVariablesList(int index, const std::string& statement);

  IScriptHost& host_;
  int running_ = 0;
  unsigned generation_ = 0;
};

// Splits an editor text into lines as the text files' reader does: "\n",
// "\r\n" or a lone "\r" ends a line; a final line end adds no empty line.
std::vector<std::string> SplitScriptText(const std::string& text);
