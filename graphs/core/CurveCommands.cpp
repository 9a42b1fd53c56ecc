#include "graphs/core/CurveCommands.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/Paths.h"
#include "spectra/AsciiTables.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumExpressions.h"

namespace fs = std::filesystem;

namespace {

const char* const kDefaultNames[] = {"C1H", "C1V", "C2H", "C2V", "PH", "PV"};

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::string EvaluateCurveExpression(spectlist& store, const std::string& line) {
  const std::size_t eq = line.find('=');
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

std::string FindNumberedFile(const std::string& folder, long long number) {
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(paths::FromNativeName(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string la = LowerAscii(a), lb = LowerAscii(b);
    return la != lb ? la < lb : a < b;
  });
  const std::string digits = std::to_string(number);
  for (const std::string& n : names)
    if (n.find(digits) != std::string::npos) return (paths::FromNativeName(folder) / n).string();
  return std::string();
}
