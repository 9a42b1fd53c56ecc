/*
 * Runs scripts one statement per timer tick: ExecuteText splits and prepares the text (includes
 * expanded, labels such as "LA:" mapped to program lines), StartScript turns the host's timer on,
 * and each Timer1Timer call runs the statement at CurrentLine through ExecuteStatement, which
 * handles labels, if/then, goto, assignments and command calls. Commands read the arguments
 * ConvertArguments left in Args through a ScriptCall, whose accessors check numbers and find
 * spectra. generation_ tells a tick that the script restarted while its statement waited; running_
 * keeps ticks from overlapping a running statement. Errors turn the timer off and reach the host's
 * error box.
 */
#include "script/core/ScriptInterpreter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <new>

#include "platform/MemoryLimit.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/Rounding.h"
#include "platform/TextLines.h"
#include "script/core/ScriptIncludes.h"
#include "spectra/Spectrum.h"

namespace {

// Equal lengths and equal bytes after std::toupper, so command and variable names match in any
// case; the cast to unsigned char keeps bytes above 127 valid arguments for toupper.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// A letter or underscore, then letters, digits or underscores: "x1" and "_a" pass, "1x", "a.b" and
// "" do not.
bool IsIdentifier(const std::string& name) {
  if (name.empty()) return false;
  const auto first = static_cast<unsigned char>(name[0]);
  if (!(std::isalpha(first) || first == '_')) return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || u == '_')) return false;
  }
  return true;
}

bool IsWordCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || u == '_';
}

// A statement whose first or second character is ";" (or that is empty).
bool IsEmptyStatement(const std::string& s) {
  // A one-character statement before its ";" (say "x;") is therefore skipped like a blank line.
  return s.empty() || s[0] == ';' || (s.size() > 1 && s[1] == ';');
}

std::string NumberText(long double v) { return numtext::General(static_cast<double>(v)); }

// The first `count` characters of a UTF-8 text.
std::string FirstCharacters(const std::string& text, std::size_t count) {
  // Each byte that is no continuation byte (10xxxxxx) starts a character; the cut falls before the
  // start of character count + 1: "aéb" with 2 gives "aé", its first 3 bytes.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if ((u & 0xC0) != 0x80) {
      if (chars == count) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

}  // namespace

void NoScriptHook(const std::string&) {}

std::vector<std::string> SplitScriptText(const std::string& text) {
  return textlines::SplitLines(text);
}

// ---------------------------------------------------------------- ScriptCall

ScriptCall::ScriptCall(TScriptInterpreter& interpreter, std::string command, ScriptArguments args,
                       int line, std::string statement)
    : interpreter_(interpreter),
      command_(std::move(command)),
      args_(std::move(args)),
      line_(line),
      statement_(std::move(statement)) {}

IScriptHost& ScriptCall::Host() const { return interpreter_.Host(); }

// Positions count from 1; k outside 1..kCount gives 0 rather than reading past the argument table.
long double ScriptCall::Number(int k) const {
  return (k >= 1 && k <= ScriptArguments::kCount) ? args_.Numbers[k] : 0.0L;
}

const std::string& ScriptCall::Text(int k) const {
  static const std::string empty;
  return (k >= 1 && k <= ScriptArguments::kCount) ? args_.Strings[k] : empty;
}

std::string ScriptCall::JoinedTexts(int from, int to) const {
  std::string joined;
  for (int k = from; k <= to; ++k) joined += Text(k);
  return joined;
}

// The message starts with the command's name and " : ", e.g. "cmd : argument 2 (taille) refusé :
// -3", so CallCommand passes it on without adding the name again.
void ScriptCall::Refuse(int k, const std::string& what, const std::string& why) const {
  throw EScriptCommandError(command_ + " : argument " + std::to_string(k) + " (" + what +
                            ") refusé : " + why);
}

int ScriptCall::Count(int k, const std::string& what) const {
  const long double v = Number(k);
  if (std::isnan(v)) Refuse(k, what, "NAN");
  const long double r = std::nearbyint(v);
  if (r <= 0 || r > std::numeric_limits<std::int32_t>::max()) Refuse(k, what, NumberText(v));
  return static_cast<int>(r);
}

int ScriptCall::Index(int k, const std::string& what) const {
  const long double v = Number(k);
  if (std::isnan(v)) Refuse(k, what, "NAN");
  const long double r = std::nearbyint(v);
  if (r < 0 || r > std::numeric_limits<std::int32_t>::max()) Refuse(k, what, NumberText(v));
  return static_cast<int>(r);
}

// size is an exclusive bound: with size 10, 9.4 gives 9 while 9.6 rounds to 10 and is refused;
// size 0 refuses every index.
int ScriptCall::IndexBelow(int k, const std::string& what, long long size) const {
  const int i = Index(k, what);
  if (i >= size) Refuse(k, what, NumberText(Number(k)));
  return i;
}

// Strictly positive and finite; NaN, infinities, 0 and negatives are refused.
double ScriptCall::Step(int k, const std::string& what) const {
  const long double v = Number(k);
  if (!std::isfinite(v) || v <= 0) Refuse(k, what, NumberText(v));
  return static_cast<double>(v);
}

double ScriptCall::Finite(int k, const std::string& what) const {
  const long double v = Number(k);
  if (!std::isfinite(v)) Refuse(k, what, NumberText(v));
  return static_cast<double>(v);
}

// Refuses `count` units above the smaller of `limit` and the number of `bytes`-sized units that
// fit in the memory of the largest grid the store allows, then checks the memory free now.
void ScriptCall::CheckSize(int k, const std::string& what, long double count,
                           const std::string& unit, long double limit, std::size_t bytes) const {
  const long double memory =
      static_cast<long double>(TPointGrid::MaxPoints()) * sizeof(TSpectrumPoint) / bytes;
  // Rounded down: with limit 1000 and room for 800.7 units, at most 800.
  const long double most = std::floor(std::min(limit, memory));
  if (count > most)
    Refuse(k, what,
           NumberText(Number(k)) + " (" + NumberText(count) + " " + unit + ", limite " +
               NumberText(most) + ")");
  // Within the limit, but more than the memory left now holds: the command
  // says that memory ran short, as when the allocation itself fails.
  if (!memlimit::FitsInFreeMemory(static_cast<std::uint64_t>(std::max(0.0L, count) * bytes)))
    throw std::bad_alloc();
}

namespace {
std::string SizesText(long long nx, long long ny, long long nz) {
  return std::to_string(nx) + " x " + std::to_string(ny) + " x " + std::to_string(nz) + " points";
}
}  // namespace

// Reads e.g. "100 x 200 x 1 points : trop de points (limite 5000 points)".
std::string TooManyPointsText(long long nx, long long ny, long long nz, std::size_t limit) {
  return SizesText(nx, ny, nz) + " : trop de points (limite " + std::to_string(limit) + " points)";
}

std::string TooManyPointsText(long long nx, long long ny, long long nz) {
  return TooManyPointsText(nx, ny, nz, TPointGrid::MaxPoints());
}

std::string OutOfMemoryText(long long nx, long long ny, long long nz) {
  return SizesText(nx, ny, nz) + " : mémoire insuffisante";
}

// Throws when the distinct names not yet in the store need more empty slots than remain once
// `slotsHeld` are set aside. With 2 empty slots, slotsHeld 1 and names {"a","b"} both absent, "a"
// fits and "b" is refused.
void ScriptCall::RequireRoom(const spectlist& store, const std::vector<std::string>& names,
                             int slotsHeld) const {
  int empty = 0;
  for (int n = 1; n <= spectlist::kSlots; ++n)
    if (store.Slot(n) == nullptr) ++empty;
  empty = std::max(0, empty - slotsHeld);  // a scratch spectrum takes only an empty slot
  int needed = 0;
  for (std::size_t a = 0; a < names.size(); ++a) {
    bool repeated = false;
    for (std::size_t b = 0; b < a && !repeated; ++b)
      repeated = SameSpectrumName(names[a], names[b]);
    if (!repeated && FindSpectrumByName(store, names[a]) < 1) ++needed;
    // Checked name by name, so the message names the first one that does not fit.
    if (needed > empty)
      throw EScriptCommandError(command_ + " : plus de place pour le spectre " + names[a]);
  }
}

spectre* ScriptCall::Find1D(int k) const { return GetSpectrum(Spectres1D, Text(k)); }
spectre* ScriptCall::Find2D(int k) const { return GetSpectrum(Spectres2D, Text(k)); }
spectre* ScriptCall::Find3D(int k) const { return GetSpectrum(Spectres3D, Text(k)); }

std::filesystem::path ScriptCall::FilePath(int k) const { return paths::FromNativeName(Text(k)); }

// An unknown name turns the timer off and throws EvarError, which CallCommand rethrows unchanged,
// so the message carries the line and statement but not the command's name.
tvaripar& ScriptCall::VariableSlot(int k) const {
  tvaripar* slot = interpreter_.ScriptVariable(Text(k));
  if (slot == nullptr) {
    interpreter_.Host().SetTimerActive(false);
    throw EvarError(TScriptInterpreter::InvalidVariableMessage(line_, statement_));
  }
  return *slot;
}

// When work throws, the timer stays off; on return it is turned on whatever its state was before.
void ScriptCall::RunWithTimerOff(const std::function<void()>& work) const {
  IScriptHost& host = interpreter_.Host();
  host.SetTimerActive(false);
  work();
  host.SetTimerActive(true);
}

void ScriptCall::NotAvailable() const {
  throw EScriptCommandError(command_ + " : commande non disponible");
}

// ------------------------------------------------------ TScriptInterpreter

TScriptInterpreter::TScriptInterpreter(IScriptHost& host)
    : ScriptSlots(kSlotCount), ScriptCommands(ScriptCommandTable()), host_(host) {
  Parser1.X = 10;
  // Parser errors go to ParserError: timer off and the parser-error box.
  Parser1.OnParserError = [this](TParser&, const EMathParserError& e) { ParserError(e); };
  for (int i = 0; i < kLabelCount; ++i) {
    ScriptLabels.push_back(std::string("L") + static_cast<char>('A' + i));
    LabelLines[i] = 0;
  }
}

std::string TScriptInterpreter::InvalidVariableMessage(int index, const std::string& statement) {
  return "variable non valide à la ligne " + std::to_string(index) + ":" + statement;
}

std::string TScriptInterpreter::OutOfMemoryMessage(int index, const std::string& statement) {
  return "mémoire insuffisante à la ligne " + std::to_string(index) + ":" + statement;
}

// The label at `at`, in either case: "LC" or "lc" gives 2; fewer than two characters there or no
// letter after the L gives -1.
int TScriptInterpreter::LabelIndex(const std::string& text, std::size_t at) {
  if (text.size() < at + 2) return -1;
  if (std::toupper(static_cast<unsigned char>(text[at])) != 'L') return -1;
  const int c = std::toupper(static_cast<unsigned char>(text[at + 1]));
  if (c < 'A' || c > 'Z') return -1;
  return c - 'A';
}

int TScriptInterpreter::FindScriptVariable(const std::string& name) const {
  for (std::size_t i = 0; i < ScriptVariables.size(); ++i)
    if (SameText(ScriptVariables[i].Name, name)) return static_cast<int>(i);
  return -1;
}

tvaripar* TScriptInterpreter::ScriptVariable(const std::string& name) {
  const int i = FindScriptVariable(name);
  return i < 0 ? nullptr : &ScriptSlots[static_cast<std::size_t>(i)];
}

void TScriptInterpreter::RegisterScriptVariable(const std::string& name, long double start,
                                                TScriptVariableHook hook) {
  // ScriptSlots has a fixed kSlotCount entries from the constructor, so no more names than that
  // can be registered.
  if (ScriptVariables.size() >= static_cast<std::size_t>(kSlotCount))
    throw std::runtime_error("too many script variables");
  Parser1.SetParserVariable(name, start);
  ScriptSlots[ScriptVariables.size()] = tvaripar{};
  ScriptVariables.push_back({name, std::move(hook)});
}

const ScriptCommandEntry* TScriptInterpreter::FindCommand(const std::string& name) const {
  for (const auto& entry : ScriptCommands)
    if (SameText(entry.Name, name)) return &entry;
  return nullptr;
}

// ----------------------------------------------------------- preparation

void TScriptInterpreter::PrepareScript() {
  LabelLines.fill(0);
  // The earlier program gives its memory back before the new one is expanded.
  ProgramLines.clear();
  ProgramLines.shrink_to_fit();
  ProgramLines = ExpandScriptIncludes(ScriptText, host_.SequencesFolder());
  for (std::size_t i = 0; i < ProgramLines.size(); ++i) {
    const std::string& line = ProgramLines[i];
    // A label line has ":" as its third character, as "LB:x=1;"; when two lines define one label
    // the later wins.
    if (line.size() >= 3 && line[2] == ':') {
      const int label = LabelIndex(line);
      if (label >= 0) LabelLines[label] = static_cast<int>(i);
    }
  }
}

void TScriptInterpreter::StartScript() {
  // A new generation, so a statement of the earlier run still waiting in delay does not move
  // CurrentLine when it returns.
  ++generation_;
  CurrentLine = 0;
  ScriptRunning = 1;
  host_.SetTimerActive(true);
  host_.SetStatus("Running...");
}

bool TScriptInterpreter::ExecuteText(const std::string& text) {
  std::string error;
  try {
    ScriptText = SplitScriptText(text);
    PrepareScript();
  } catch (const std::bad_alloc&) {
    error = "préparation du script : mémoire insuffisante";
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (error.empty()) {
    StartScript();
    return true;
  }
  // The program is only partly prepared: nothing of it may run, and a
  // script in progress is abandoned as by "STOP".
  ++generation_;
  // A running script is stopped with caption and status reset; otherwise only the timer goes off.
  if (ScriptRunning > 0)
    StopScript();
  else
    host_.SetTimerActive(false);
  host_.ShowError(error);
  return false;
}

void TScriptInterpreter::StopScript() {
  ScriptRunning = 0;
  host_.SetTimerActive(false);
  host_.SetCaption("pas de séquence en cours");
  host_.SetStatus("Paused");
}

void TScriptInterpreter::ContinueScript() {
  ScriptRunning = 1;
  host_.SetTimerActive(true);
}

// --------------------------------------------------------------- executor

void TScriptInterpreter::ReportStatementError(int index, const std::string& statement) {
  // Off before anything else, so that no tick runs while the box is open.
  host_.SetTimerActive(false);
  // The message needs memory too: where even that has run out, nothing is
  // shown rather than an error thrown from here.
  try {
    std::string message;
    try {
      // Rethrows the exception being handled, so this must only be called from inside a catch
      // block.
      throw;
    } catch (const std::bad_alloc&) {
      message = OutOfMemoryMessage(index, statement);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "erreur inconnue";
    }
    host_.ShowError(message);
  } catch (const std::bad_alloc&) {
  }
}

void TScriptInterpreter::Timer1Timer() {
  if (ScriptRunning <= 0) return;
  // A statement waiting in delay pumps events; no tick starts another one.
  if (running_ > 0) return;
  const int count = static_cast<int>(ProgramLines.size());
  // Past the end, or before the start, the script ends in the state StopScript leaves.
  if (CurrentLine >= count || CurrentLine < 0) {
    ScriptRunning = 0;
    host_.SetTimerActive(false);
    host_.SetCaption("pas de séquence en cours");
    host_.SetStatus("Paused");
    return;
  }
  while (CurrentLine < count - 1 && IsEmptyStatement(ProgramLines[CurrentLine])) ++CurrentLine;
  const int index = CurrentLine;
  const unsigned generation = generation_;
  std::string line;
  ++running_;
  try {
    // A copy: "Execute" pressed while the statement waits replaces ProgramLines.
    line = ProgramLines[static_cast<std::size_t>(index)];
    host_.SetCaption("séq : " + line);
    const int next = ExecuteScriptLine(line, index);
    --running_;
    // "Execute" pressed while the statement waited has restarted the script.
    if (generation == generation_) CurrentLine = next;
  } catch (...) {
    --running_;
    // CurrentLine is not advanced, so continuing runs the failing statement again.
    ReportStatementError(index, line);
    return;
  }
  RefreshVariablesList(index, line);
}

void TScriptInterpreter::ExecuteTypedStatement(std::string& text) {
  ++running_;
  try {
    if (text.find(';') == std::string::npos) text += ';';
    ExecuteScriptLine(text, 1);
    --running_;
  } catch (...) {
    --running_;
    ReportStatementError(1, text);
  }
  RefreshVariablesList(1, text);
}

void TScriptInterpreter::RefreshVariablesList(int index, const std::string& statement) {
  try {
    host_.RefreshVariablesList();
  } catch (...) {
    ReportStatementError(index, statement);
  }
}

int TScriptInterpreter::ExecuteScriptLine(const std::string& line, int index) {
  return ExecuteStatement(line, index);
}

int TScriptInterpreter::ExecuteStatement(const std::string& statement, int index) {
  const int next = index + 1;
  std::string s = statement;
  if (IsEmptyStatement(s)) return next;
  if (s.size() >= 3 && s[2] == ':' && LabelIndex(s) >= 0) s.erase(0, 3);

  // Tested before the "=" of assignments, since conditions may contain "=".
  if (s.compare(0, 2, "if") == 0) {
    const std::size_t then = s.find("then");
    if (then == std::string::npos) {
      host_.SetTimerActive(false);
      throw EvarError("if sans then" + std::to_string(index) + ":" + s);
    }
    // Between "if " and the space before "then": in "if x>1 then LB;" then is at 7 and the
    // condition is "x>1"; then below 5 leaves it empty, which is false.
    const std::string condition = then >= 5 ? s.substr(3, then - 4) : std::string();
    if (!EvaluateCondition(condition)) return next;
    const std::size_t after = then + 5;  // "then" and its separating character
    const int label = LabelIndex(s, after);
    // after points past "then ", here at 12, where "LB" gives label 1 and jumps; in "then LBx=1;"
    // a word character follows, so that runs as a statement.
    if (label >= 0 && (after + 2 >= s.size() || !IsWordCharacter(s[after + 2])))
      return LabelLines[label];
    return ExecuteStatement(after < s.size() ? s.substr(after) : std::string(), index);
  }

  if (s.compare(0, 4, "goto") == 0) {
    const int label = LabelIndex(s, 5);
    return label >= 0 ? LabelLines[label] : next;
  }

  if (s.find('=') != std::string::npos) {
    Assign(s, index);
    return next;
  }

  CallCommand(s, index);
  return next;
}

// The first operator of the list found anywhere splits the condition, two-character ones first so
// "a>=b" is not cut at "=". left-(right) is compared to 0: "x>=2" with x = 3 gives 1, true. NaN
// and no operator give false.
bool TScriptInterpreter::EvaluateCondition(const std::string& condition) {
  static const char* const kOperators[] = {">=", "<>", "<=", "=", "<", ">"};
  for (int op = 0; op < 6; ++op) {
    const std::size_t at = condition.find(kOperators[op]);
    if (at == std::string::npos) continue;
    const std::string left = condition.substr(0, at);
    const std::string right = condition.substr(at + std::char_traits<char>::length(kOperators[op]));
    Parser1.SetExpression(left + "-(" + right + ")");
    const long double d = Parser1.Value();
    if (std::isnan(d)) return false;
    switch (op) {
      case 0:
        return d >= 0;
      case 1:
        return d != 0;
      case 2:
        return d <= 0;
      case 3:
        return d == 0;
      case 4:
        return d < 0;
      default:
        return d > 0;
    }
  }
  return false;
}

// The name before the first "=", the expression up to the next ";"; a registered variable gets the
// value in its slot and its hook called, and the parser's variable is set either way.
void TScriptInterpreter::Assign(const std::string& s, int index) {
  const std::size_t eq = s.find('=');
  const std::string name = s.substr(0, eq);
  if (name.empty()) {
    host_.SetTimerActive(false);
    throw EvarError(InvalidVariableMessage(index, s));
  }
  const std::size_t semi = s.find(';', eq + 1);
  const std::string expression =
      s.substr(eq + 1, semi == std::string::npos ? std::string::npos : semi - eq - 1);
  Parser1.SetExpression(expression);
  if (!IsIdentifier(name)) {
    host_.SetTimerActive(false);
    throw EvarError(InvalidVariableMessage(index, s));
  }
  try {
    const long double v = Parser1.Value();
    const int slot = FindScriptVariable(name);
    if (slot >= 0) {
      ScriptSlots[static_cast<std::size_t>(slot)].Value = v;
      // A copy, so the hook stays valid should it register variables and reallocate
      // ScriptVariables.
      const TScriptVariableHook hook = ScriptVariables[static_cast<std::size_t>(slot)].Hook;
      if (hook) hook(name);
    }
    Parser1.SetParserVariable(name, v);
  } catch (const std::bad_alloc&) {
    throw;  // told as memory, not as a name the parser refused
  } catch (const std::exception&) {
    host_.SetTimerActive(false);
    throw EvarError(InvalidVariableMessage(index, s));
  }
}

// The name before "[" (or before ";"), the arguments between "[" and "]", or up to ";" when "]" is
// missing: "Smooth1D[sp,3];" gives "Smooth1D" and "sp,3".
void TScriptInterpreter::CallCommand(const std::string& s, int index) {
  const std::size_t open = s.find('[');
  std::string name;
  std::string arguments;
  if (open == std::string::npos) {
    name = s.substr(0, s.find(';'));
  } else {
    name = s.substr(0, open);
    std::size_t close = s.find(']', open + 1);
    if (close == std::string::npos) close = s.find(';', open + 1);
    arguments =
        s.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  }
  const ScriptCommandEntry* entry = FindCommand(name);
  if (entry == nullptr || name.empty()) {
    host_.SetTimerActive(false);
    throw EvarError("fonction non valide à la ligne " + std::to_string(index) + ":" + s);
  }
  // Every halt names its command: an error of a routine underneath that does
  // not say which command it stopped gets the command's name in front.
  const std::string prefix = entry->Name + " : ";
  try {
    // Inside the try, so errors of argument conversion get the command's name too.
    ConvertArguments(arguments, index, s);
    ScriptCall call(*this, entry->Name, Args, index, s);
    entry->Handler(call);
  } catch (const EvarError&) {
    throw;
  } catch (const ESpectrumTooLarge& e) {
    // A grid refused by the store underneath, told as the script tells it.
    throw EScriptCommandError(
        prefix + TooManyPointsText(static_cast<long long>(e.Nx()), static_cast<long long>(e.Ny()),
                                   static_cast<long long>(e.Nz()), e.Limit()));
  } catch (const std::bad_alloc&) {
    throw EScriptCommandError(prefix + "mémoire insuffisante");
  } catch (const std::exception& e) {
    const std::string message = e.what();
    // Already named (by ScriptCall::Refuse, say): passed on unchanged so the name is not doubled.
    if (message.compare(0, prefix.size(), prefix) == 0) throw;
    throw EScriptCommandError(prefix + message);
  }
}

// Splits the argument text into Args, at most kCount pieces numbered from 1. A quoted piece is
// kept as it stands, number 0, and only a "," right after its closing quote lets parsing go on;
// unquoted pieces run to the next comma, untrimmed, and are converted.
void TScriptInterpreter::ConvertArguments(const std::string& text, int index,
                                          const std::string& statement) {
  Args = ScriptArguments{};
  if (text.empty()) return;
  std::size_t pos = 0;
  for (int k = 1; k <= ScriptArguments::kCount; ++k) {
    if (pos < text.size() && text[pos] == '"') {
      const std::size_t close = text.find('"', pos + 1);
      if (close == std::string::npos) {  // unclosed: the rest of the text
        Args.Strings[k] = text.substr(pos + 1);
        return;
      }
      Args.Strings[k] = text.substr(pos + 1, close - pos - 1);
      if (close + 1 < text.size() && text[close + 1] == ',') {
        pos = close + 2;
        continue;
      }
      return;
    }
    const std::size_t comma = text.find(',', pos);
    Args.Strings[k] =
        text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    ConvertUnquoted(k, index, statement);
    if (comma == std::string::npos) return;
    pos = comma + 1;
  }
}

// Converts one unquoted argument in four steps, each working on the text the one before left;
// texts with "@", "$" or "#" skip step 1 and keep number 0 unless step 4 sets it.
void TScriptInterpreter::ConvertUnquoted(int k, int index, const std::string& statement) {
  std::string& text = Args.Strings[k];
  long double& number = Args.Numbers[k];
  // 1. A number, unless it is a variable form or names a stored spectrum.
  if (text.find_first_of("@$#") == std::string::npos && FindSpectrumByName(Spectres1D, text) < 0 &&
      FindSpectrumByName(Spectres2D, text) < 0 && FindSpectrumByName(Spectres3D, text) < 0) {
    Parser1.SetExpression(text);
    number = Parser1.Value();
    text = NumberText(number);
  }
  // 2. name$: the variable's text.
  const std::size_t dollar = text.find('$');
  if (dollar != std::string::npos && dollar >= 1) {
    if (const tvaripar* slot = ScriptVariable(text.substr(0, dollar))) text = slot->StringValue;
  }
  // 3. @name: the name, registered on first use.
  if (!text.empty() && text[0] == '@') {
    text.erase(0, 1);
    if (FindScriptVariable(text) < 0) {
      try {
        RegisterScriptVariable(text, 0, NoScriptHook);
      } catch (const std::exception&) {
        host_.SetTimerActive(false);
        throw EvarError(InvalidVariableMessage(index, statement));
      }
    }
  }
  // 4. name#expression: an element of the variable's table (0 outside it).
  const std::size_t hash = text.find('#');
  if (hash != std::string::npos && hash >= 1) {
    Parser1.SetExpression(text.substr(hash + 1));
    const long double position = Parser1.Value();
    if (const tvaripar* slot = ScriptVariable(text.substr(0, hash))) {
      number = 0;
      if (std::isfinite(position)) {
        const long double i = std::nearbyint(position);
        // Rounded position, 0 outside the table: with Tab {5,7,9}, "t#1.6" gives 9 and "t#3" gives
        // 0.
        if (i >= 0 && i < static_cast<long double>(slot->Tab.size()))
          number = slot->Tab[static_cast<std::size_t>(i)];
      }
      text = NumberText(number);
    }
  }
}

void TScriptInterpreter::ParserError(const EMathParserError& e) {
  // Timer off first, then the box, titled with the message cut to 31 characters, as the box
  // allows.
  host_.SetTimerActive(false);
  host_.ShowParserError(FirstCharacters(e.what(), 31));
}
