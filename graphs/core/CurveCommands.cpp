/*
 * Runs the curve window's display-free commands over the spectrum store. EvaluateCurveExpression
 * refuses an empty target, evaluates the line, then looks up the target by the text before "=".
 * AutoSaveCurve writes that spectrum to a text file. One name table serves both the delete command
 * and the chooser reset.
 */
#include "graphs/core/CurveCommands.h"

#include <algorithm>
#include <filesystem>

#include "platform/Paths.h"
#include "spectra/AsciiTables.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumExpressions.h"

namespace fs = std::filesystem;

namespace {

const char* const kDefaultNames[] = {"C1H", "C1V", "C2H", "C2V", "PH", "PV"};

}  // namespace

std::string EvaluateCurveExpression(spectlist& store, const std::string& line) {
  const std::size_t eq = line.find('=');
  // When the first non-blank character is the "=", the target is empty. The check runs before
  // evaluation, so nothing is stored.
  if (eq != std::string::npos && line.find_first_not_of(" \t") == eq)
    throw ESpectrumError("The line names no spectrum before \"=\": nothing was stored.");
  EvaluateSpectrumExpression(store, line);
  if (eq == std::string::npos) return std::string();
  const spectre* s = GetSpectrum(store, line.substr(0, eq));
  return s != nullptr ? s->Name : std::string();
}

std::string AutoSaveCurve(const spectlist& store, const std::string& line,
                          const std::string& folder) {
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return std::string();
  const std::string name = line.substr(0, eq);
  const spectre* s = GetSpectrum(store, name);
  if (s == nullptr) return std::string();
  const std::string file = (fs::path(folder) / (paths::SafeFileName(name) + ".txt")).string();
  SaveSpectrumAscii1D(*s, file);
  return file;
}

bool IsDefaultCurveName(const std::string& name) {
  return std::find(std::begin(kDefaultNames), std::end(kDefaultNames), name) !=
         std::end(kDefaultNames);
}

std::string DefaultCurveName(int k) {
  // Only the first four names, the chooser cuts, belong to curves; for example, k = 3 gives "C2H"
  // and k = 5 gives "".
  return k >= 1 && k <= 4 ? kDefaultNames[k - 1] : std::string();
}

std::vector<std::string> DeleteAllButDefaultCurves(spectlist& store) {
  std::vector<std::string> freed;
  for (int slot = 1; slot <= spectlist::kSlots; ++slot) {
    const spectre* s = store.Slot(slot);
    if (s == nullptr || IsDefaultCurveName(s->Name)) continue;
    freed.push_back(s->Name);
    FreeSpectrumSlot(store, slot);
  }
  return freed;
}
