#include "spectra/SpectrumExpressions.h"

#include <cmath>

#include "spectra/SpectrumError.h"
#include "spectra/SpectrumFiles.h"

namespace {

constexpr int kMaxCollected = 10;

struct Collected {
  std::string name;
  const spectre* s;
};

std::string SizeText(int nx, int ny) { return std::to_string(nx) + " x " + std::to_string(ny); }

void SetPointVariables(TParser& parser, const std::vector<Collected>& collected, int i, int j) {
  parser.SetParserVariable("i", i);
  parser.SetParserVariable("j", j);
  for (const Collected& c : collected) {
    const TSpectrumPoint& p = c.s->Points(i, j, 0);
    parser.SetParserVariable(c.name, p.Value);
    parser.SetParserVariable(c.name + "mon", p.Monitor);
  }
}

}  // namespace

TParser& SpectrumExpressionParser() {
  static TParser parser;
  return parser;
}

void EvaluateSpectrumExpression(spectlist& store, const std::string& line) {
  EvaluateSpectrumExpression(store, line, SpectrumExpressionParser());
}

void EvaluateSpectrumExpression(spectlist& store, const std::string& line, TParser& parser) {
  // The spectra named in the line. An empty name occurs in every line but can
  // never be written in a formula, so it takes no part.
  std::vector<Collected> collected;
  for (int slot = 1; slot <= spectlist::kSlots && collected.size() < kMaxCollected; ++slot) {
    const spectre* s = store.Slot(slot);
    if (s && !s->Name.empty() && line.find(s->Name) != std::string::npos)
      collected.push_back({s->Name, s});
  }
  if (collected.empty()) return;
  const spectre& last = *collected.back().s;
  const int nx = last.Nx, ny = last.Ny, nz = last.Nz;
  const std::string typeX = last.TypeX, typeY = last.TypeY;
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos || nx <= 0 || ny <= 0) return;
  const std::string targetName = line.substr(0, eq);
  const std::string expression = line.substr(eq + 1);

  // Every spectrum read or written must hold the nx x ny points of the result.
  for (const Collected& c : collected) {
    if (c.s->Nx < nx || c.s->Ny < ny || c.s->Nz < 1)
      throw ESpectrumError("Spectrum " + c.name + " (" + SizeText(c.s->Nx, c.s->Ny) +
                           ") is smaller than the result (" + SizeText(nx, ny) + ")");
  }
  spectre* target = GetSpectrum(store, targetName);
  if (target && (target->Nx < nx || target->Ny < ny || target->Nz < 1))
    throw ESpectrumError("Spectrum " + target->Name + " (" + SizeText(target->Nx, target->Ny) +
                         ") is smaller than the result (" + SizeText(nx, ny) + ")");

  // The formula is compiled once, after the first point's variables exist;
  // names and formulas the parser refuses stop here, before any change.
  SetPointVariables(parser, collected, 0, 0);
  parser.SetExpression(expression);
  if (parser.ErrorFlag()) return;  // reported through the parser's error event

  if (!target) {
    const int slot = AllocateSpectrum(store, targetName, nx, ny, nz);
    if (slot < 0) throw ESpectrumError("No free slot for spectrum " + targetName);
    target = store.Slot(slot);
    target->TypeX = typeX;
    target->TypeY = typeY;
  }

  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      SetPointVariables(parser, collected, i, j);
      const long double v = parser.Value();
      if (v > -1e18L && v < 1e18L) target->Points(i, j, 0).Value = static_cast<double>(v);
    }
  }

  // The target's name is the text before "=", compared with regard to case.
  for (const Collected& c : collected) {
    if (c.name == targetName) continue;
    for (int i = 0; i < nx; ++i) {
      for (int j = 0; j < ny; ++j) {
        TSpectrumPoint& p = target->Points(i, j, 0);
        const TSpectrumPoint& q = c.s->Points(i, j, 0);
        p.X = q.X;
        p.Y = q.Y;
        p.Z = 0;
      }
    }
    break;
  }
}

std::vector<std::string> RunEditCommand(bool mode1D, const std::string& line) {
  spectlist& store = mode1D ? Spectres1D : Spectres2D;
  EvaluateSpectrumExpression(store, line, SpectrumExpressionParser());
  std::vector<std::string> names;
  for (int slot = 1; slot <= spectlist::kSlots; ++slot)
    if (const spectre* s = store.Slot(slot)) names.push_back(s->Name);
  return names;
}

std::string SaveEditedSpectra(int storeChoice, const std::string& name) {
  if (storeChoice != 1 && storeChoice != 2) return std::string();
  const spectlist& store = storeChoice == 1 ? Spectres1D : Spectres2D;
  if (name == "tout") {
    SaveAllSpectra(store);
    return std::string();
  }
  const spectre* s = GetSpectrum(store, name);
  if (!s) return std::string();
  // The name is the base name in the current folder; it never names another folder.
  std::string base = name;
  for (char& c : base)
    if (c == '/' || c == '\\') c = '_';
  return SaveSpectrumSpe(*s, base);
}
