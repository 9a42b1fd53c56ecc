// The layer model: reading the layer table, potentials, linked parameters and
// the smoothness penalty of profiled layers.
#include "model/MultiLayer.h"

#include <cctype>
#include <cmath>
#include <string>

#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/Profiles.h"
#include "platform/CellTable.h"
#include "platform/NumberText.h"

using namespace modelconst;

namespace {

// The grid pack's colours, as 0xRRGGBB.
constexpr uint32_t kWhite = 0xFFFFFF;
// Sky blue marks the switch and description cells of a layer row and silver its fit-mark cells;
// rows that are not layers go back to white.
constexpr uint32_t kSkyBlue = 0xA6CAF0;
constexpr uint32_t kSilver = 0xC0C0C0;

// Only ASCII letters change; the unsigned char cast keeps toupper defined for bytes above 127, so
// fit marks and the repetition flag are read without regard to case.
std::string UpperAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The caption of a layer-table column, for messages: its header cell, for a
// fit column the step of the value to its left.
std::string ColumnCaption(const CellTable& grid, int col) {
  const std::string header = grid.Cell(col, 0);
  if (!header.empty()) return header;
  // Fit columns are the even ones from 4 to 22, each right of the value it marks, so an empty
  // header under a value headed "X" reads "fit step of X".
  if (col >= 4 && col <= 22 && col % 2 == 0 && !grid.Cell(col - 1, 0).empty()) {
    return "fit step of " + grid.Cell(col - 1, 0);
  }
  return "column " + std::to_string(col);
}

std::string Trimmed(const std::string& text) {
  // Only blanks and tabs are stripped; an all-blank cell gives the empty string, which the readers
  // below take as 0.
  const std::size_t a = text.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const std::size_t b = text.find_last_not_of(" \t");
  return text.substr(a, b - a + 1);
}

// The table's own conversion error, with the place and the text.
[[noreturn]] void NotANumber(const CellTable& grid, int col, int row, const std::string& text,
                             const char* error) {
  std::string message = std::string(error) + ": layer table row " + std::to_string(row) +
                        ", column \"" + ColumnCaption(grid, col) + "\", text \"" + text + "\"";
  // A comma hints at a decimal comma, so the message names the separator the reader expects.
  if (text.find(',') != std::string::npos) message += " (the decimal separator is \".\")";
  throw ECellConversion(message);
}

// A cell the model reads as a number, in the model's units (the table's
// number times `factor`): an empty cell is 0; any other text must be one
// number and nothing else ("29,5" and "12nm" are refused, not cut), and a
// number beyond the range of a double, in the table ("1e400") or in the
// model's units, is refused too: no layer value is ever infinite.
double CellNumber(const CellTable& grid, int col, int row, double factor = 1.0) {
  const std::string text = Trimmed(grid.Cell(col, row));
  if (text.empty()) return 0.0;
  double v = 0.0;
  // The finiteness test is on the scaled value, so a number that fits a double in table units but
  // overflows once multiplied by the factor is refused as well.
  if (!CellTable::ReadNumber(text, v) || !std::isfinite(v * factor)) {
    NotANumber(grid, col, row, text, "Cell does not contain a float value");
  }
  return v * factor;
}

long long CellInteger(const CellTable& grid, int col, int row) {
  const std::string text = Trimmed(grid.Cell(col, row));
  // An empty cell is profile 0 (no profile); any other text must be an integer or the read stops
  // with the table's conversion error.
  if (text.empty()) return 0;
  long long v = 0;
  if (!numtext::TryParseInt(text, v)) {
    NotANumber(grid, col, row, text, "Cell does not contain integer value");
  }
  return v;
}

// Reads the fit mark in column `col` of table row `row` for parameter `kind`
// of layer n; v is the value in SI units, `factor` converts an explicit step
// typed in table units to SI units.
void ReadFitMark(TMultiLayer& m, const CellTable& grid, int col, int row, int kind, std::size_t n,
                 double v, double factor, double relativeStep) {
  // Upper-cased first, so "y", "a" or "l" count as capitals; "Y" must be the whole text, while a
  // link letter A to F or L only has to start it ("Bx" links as B).
  const std::string text = UpperAscii(grid.Cell(col, row));
  const char letter = text.empty() ? '0' : text[0];
  if (text == "Y" || (letter >= 'A' && letter <= 'F') || letter == 'L') {
    m.FitLock[kind][n] = 0;
    // A marked parameter gets a relative step: with a fit step of 1 % (relativeStep 0.01) and a
    // thickness of 10 nm (1e-8 m) the step is 1e-10 m. The letter is kept so that linked layers
    // can be found later.
    m.FitStep[kind][n] = relativeStep * v;
    m.FitLetter[kind][n] = letter;
    ++m.FreeParameterCount;
    return;
  }
  // Any other word ("N") fixes the parameter; a text that starts like a
  // number must be one.
  const std::string trimmed = Trimmed(text);
  const char first = trimmed.empty() ? ' ' : trimmed[0];
  // Only a text that starts with a digit, sign or point and holds a digit goes to CellNumber,
  // which throws unless it is exactly one number; words such as "N" or "-" read as 0 and fix the
  // parameter.
  const bool numeric = (std::isdigit(static_cast<unsigned char>(first)) || first == '+' ||
                        first == '-' || first == '.') &&
                       trimmed.find_first_of("0123456789") != std::string::npos;
  const double number = numeric ? CellNumber(grid, col, row) : 0.0;
  if (std::fabs(number) != 0.0) {
    m.FitLock[kind][n] = 0;
    // A nonzero number is an explicit step in table units, read again with the factor from the
    // cell as typed: "0.5" in the thickness fit column gives 5e-10 m.
    m.FitStep[kind][n] = CellNumber(grid, col, row, factor);
    m.FitLetter[kind][n] = '0';
    ++m.FreeParameterCount;
  } else {
    m.FitLock[kind][n] = -1;
    m.FitStep[kind][n] = 0.0;
    m.FitLetter[kind][n] = '0';
  }
}

void NeutronPotentials(TLayerVectors& v, std::size_t i) {
  // The nuclear potential is K_n N b, the absorptive part has the opposite sign, and the two spin
  // states differ by plus or minus mu_n times Magnetisation, which is stored in tesla.
  v.PotentialRe.at(i) = kKn * v.Density.at(i) * v.B.at(i);
  v.PotentialIm.at(i) = -kKn * v.Density.at(i) * v.Bi.at(i);
  v.PotentialUp.at(i) = v.PotentialRe[i] + kMuN * v.Magnetisation.at(i);
  v.PotentialDown.at(i) = v.PotentialRe[i] - kMuN * v.Magnetisation[i];
}

}  // namespace

std::array<std::vector<double>*, TLayerVectors::kCount> TLayerVectors::All() {
  // This order is the pairing CopyLayer relies on.
  return {&Thickness,
          &Density,
          &B,
          &Bi,
          &F,
          &Fi,
          &Magnetisation,
          &Theta,
          &Phi,
          &Sigma,
          &Xsi,
          &Hurst,
          &TotalInduction,
          &TotalInductionTheta,
          &TotalInductionPhi,
          &PotentialRe,
          &PotentialIm,
          &PotentialUp,
          &PotentialDown};
}

std::array<const std::vector<double>*, TLayerVectors::kCount> TLayerVectors::All() const {
  // Reuses the non-const list; the cast only takes addresses and writes nothing.
  auto all = const_cast<TLayerVectors*>(this)->All();
  std::array<const std::vector<double>*, kCount> out;
  for (int i = 0; i < kCount; ++i) out[i] = all[i];
  return out;
}

void TLayerVectors::Resize(std::size_t n) {
  for (std::vector<double>* v : All()) v->resize(n);
}

void TLayerVectors::CopyLayer(const TLayerVectors& src, std::size_t from, std::size_t to) {
  auto dst = All();
  auto s = src.All();
  // at() checks both indices, so a layer beyond either size throws std::out_of_range instead of
  // writing past the end.
  for (int q = 0; q < kCount; ++q) (*dst[q]).at(to) = (*s[q]).at(from);
}

TMultiLayer::TMultiLayer()
    : Description(kMaxLayers), GridRow(kMaxLayers, 0), ProfileNumber(kMaxLayers, 0) {
  for (auto& v : FitLock) v.assign(kMaxLayers, 0);
  for (auto& v : FitStep) v.assign(kMaxLayers, 0.0);
  for (auto& v : FitLetter) v.assign(kMaxLayers, '0');
}

void TMultiLayer::CopyFrom(const TMultiLayer& source) {
  if (&source != this) *this = source;
}

void TMultiLayer::ReadFromGrid(CellTable& grid, const TExperimentalParameters& p) {
  // Read into a copy: what a read does not write keeps its old value, and an
  // error leaves this model as it was.
  TMultiLayer m = *this;
  const double lambda = p.CentralLambda;
  const double s = p.FitStep / 100.0;
  const double degToRad = kPi / 180.0;
  const bool neutrons = p.Particles == "neutrons";
  const bool xrays = p.Particles == "xrays";

  // Room for every table row during the read; Resize keeps the leading values, so quantities a
  // read leaves unwritten (those of the other particle) keep their old value at each layer index
  // until the vectors are cut to LayerCount.
  m.Resize(999);
  m.LayerCount = 0;
  m.FreeParameterCount = 0;
  for (int r = 1; r <= 999; ++r) {
    // The layer switch is compared exactly (a lower-case "y" is no layer), unlike the fit and
    // repetition marks.
    if (grid.Cell(1, r) != "Y") {
      // Only the switch, description and fit cells of such a row turn white; its value cells keep
      // their colour.
      grid.SetColor(1, r, kWhite);
      grid.SetColor(2, r, kWhite);
      for (int c = 4; c <= 22; c += 2) grid.SetColor(c, r, kWhite);
      continue;
    }
    // Layers are numbered by marked rows only, so gaps close up: rows 3 and 7 marked become layers
    // 0 and 1.
    const std::size_t n = m.LayerCount;
    for (int c = 3; c <= 23; c += 2) grid.SetColor(c, r, kWhite);
    grid.SetColor(24, r, kWhite);
    grid.SetColor(1, r, kSkyBlue);
    grid.SetColor(2, r, kSkyBlue);
    for (int c = 4; c <= 22; c += 2) grid.SetColor(c, r, kSilver);
    m.GridRow[n] = r;
    m.Description[n] = grid.Cell(2, r);

    m.Thickness[n] = CellNumber(grid, 3, r, 1e-9);
    ReadFitMark(m, grid, 4, r, kKindThickness, n, m.Thickness[n], 1e-9, s);
    m.Density[n] = CellNumber(grid, 5, r, 1e28);
    ReadFitMark(m, grid, 6, r, kKindDensity, n, m.Density[n], 1e28, s);

    // A particle word other than these two reads neither branch, so scattering values and
    // potentials stay as they were.
    if (neutrons) {
      m.B[n] = CellNumber(grid, 7, r, 1e-15);
      ReadFitMark(m, grid, 8, r, kKindB, n, m.B[n], 1e-15, s);
      m.Bi[n] = CellNumber(grid, 9, r, 1e-15);
      ReadFitMark(m, grid, 10, r, kKindBi, n, m.Bi[n], 1e-15, s);
      // Column 11 holds Bohr magnetons per atom; mu0 mu_B N turns this into tesla, so 2 at density
      // 9 (9e28 per m^3) gives about 2.10 T. The same factor converts an explicit fit step.
      const double toTesla = kMu0MuB * m.Density[n];
      m.Magnetisation[n] = CellNumber(grid, 11, r, toTesla);
      ReadFitMark(m, grid, 12, r, kKindM, n, m.Magnetisation[n], toTesla, s);
      m.Theta[n] = CellNumber(grid, 13, r, degToRad);
      ReadFitMark(m, grid, 14, r, kKindTheta, n, m.Theta[n], degToRad, s);
      m.Phi[n] = CellNumber(grid, 15, r, degToRad);
      ReadFitMark(m, grid, 16, r, kKindPhi, n, m.Phi[n], degToRad, s);

      // The normal component of the induction comes from the applied field
      // alone.
      const double h = p.FieldMagnitude;
      const double M = m.Magnetisation[n];
      const double bx = h * std::sin(p.FieldTheta) * std::cos(p.FieldPhi) +
                        M * std::sin(m.Theta[n]) * std::cos(m.Phi[n]);
      const double by = h * std::sin(p.FieldTheta) * std::sin(p.FieldPhi) +
                        M * std::sin(m.Theta[n]) * std::sin(m.Phi[n]);
      const double bz = h * std::cos(p.FieldTheta);
      const double total = std::sqrt(bx * bx + by * by + bz * bz);
      m.TotalInduction[n] = total;
      // A zero induction gets both angles 0 instead of a division by zero; the azimuth is taken
      // only when both in-plane components are nonzero and is 0 otherwise.
      m.TotalInductionTheta[n] = total != 0.0 ? std::acos(bz / total) : 0.0;
      m.TotalInductionPhi[n] = (bx != 0.0 && by != 0.0) ? std::atan2(by, bx) : 0.0;

      // 2 pi hbar^2 N b / m_n is the K_n N b of NeutronPotentials written out.
      m.PotentialRe[n] = 2.0 * kPi * kHbar2 * m.Density[n] * m.B[n] / kNeutronMass;
      m.PotentialIm[n] = -2.0 * kPi * kHbar2 * m.Density[n] * m.Bi[n] / kNeutronMass;
      // In the high-field spin-flip mode the spin states split by the total induction; in every
      // other mode by the layer's own magnetisation.
      const double split = p.Polarisation == "with SF high field" ? total : M;
      m.PotentialUp[n] = m.PotentialRe[n] + kMuN * split;
      m.PotentialDown[n] = m.PotentialRe[n] - kMuN * split;
    } else if (xrays) {
      m.F[n] = CellNumber(grid, 7, r);
      ReadFitMark(m, grid, 8, r, kKindF, n, m.F[n], 1.0, s);
      m.Fi[n] = CellNumber(grid, 9, r);
      ReadFitMark(m, grid, 10, r, kKindFi, n, m.Fi[n], 1.0, s);
      // lambda^2 cancels between delta and the potential, leaving K_n r_e N f, the form
      // UpdatePotentials uses; the spin potentials are not written for X-rays.
      const double delta = lambda * lambda * kElectronRadius * m.Density[n] * m.F[n] / (2.0 * kPi);
      const double beta = lambda * lambda * kElectronRadius * m.Density[n] * m.Fi[n] / (2.0 * kPi);
      m.PotentialRe[n] = kPi * kPi * k4Hbar2 * delta / (kNeutronMass * lambda * lambda);
      m.PotentialIm[n] = -kPi * kPi * k4Hbar2 * beta / (kNeutronMass * lambda * lambda);
    }

    m.Sigma[n] = CellNumber(grid, 17, r, 1e-9);
    ReadFitMark(m, grid, 18, r, kKindSigma, n, m.Sigma[n], 1e-9, s);
    m.Xsi[n] = CellNumber(grid, 19, r, 1e-9);
    // Xsi and Hurst take no fit mark, though their even columns 20 and 22 are still coloured as
    // fit cells.
    m.Hurst[n] = CellNumber(grid, 21, r);
    // This lock marks membership of the repeated block, not a free parameter, so it is not counted
    // in FreeParameterCount.
    m.FitLock[kKindRepetition][n] = UpperAscii(grid.Cell(23, r)) == "Y" ? 0 : -1;
    const long long profile = CellInteger(grid, 24, r);
    // The check comes before the narrowing cast, so 256 cannot wrap to 0; the throw leaves this
    // model untouched, since only the copy m was written.
    if (profile < 0 || profile > 255) {
      throw ERangeError(std::string(kRangeCheckError) + ": the profile number of table row " +
                        std::to_string(r) + " must be 0 to 255");
    }
    m.ProfileNumber[n] = static_cast<uint8_t>(profile);
    ++m.LayerCount;
  }
  m.Resize(m.LayerCount);
  // Expansion also runs on the copy, so its errors leave this model as it was.
  m.RepetitionActive = p.NrOfMultilayers >= 2;
  if (m.RepetitionActive) m.ExpandRepetitions(p);
  m.HasProfiles = false;
  for (uint32_t i = 0; i < m.LayerCount; ++i) {
    if (m.ProfileNumber[i] != 0) m.HasProfiles = true;
  }
  *this = std::move(m);
}

void TMultiLayer::UpdatePotentials(const TExperimentalParameters& p) {
  // Signed, so that 0 or 1 layers give a negative bound and the loop does not run, where an
  // unsigned LayerCount - 2 would wrap.
  const long last = static_cast<long>(LayerCount) - 2;
  for (long i = 0; i <= last; ++i) {
    if (p.Particles == "neutrons") {
      NeutronPotentials(*this, i);
    } else {
      PotentialRe.at(i) = kKx * Density.at(i) * F.at(i);
      PotentialIm.at(i) = -kKx * Density.at(i) * Fi.at(i);
    }
  }
}

double TMultiLayer::CalculateSmoothnessPenalty(const TProfiles& profiles) const {
  double sum = 0.0;
  const long last = static_cast<long>(LayerCount) - 2;
  for (long i = 0; i <= last; ++i) {
    const int slot = ProfileNumber.at(i);
    // Only neighbouring layers in the same profile slot form a pair: profiles 0, 2, 2, 2, 1 give
    // the pairs (1, 2) and (2, 3).
    if (slot == 0 || slot != ProfileNumber.at(i + 1)) continue;
    // Slot 0 is skipped above, so only numbers 4 to 255 reach this throw, and the sum built so far
    // is lost.
    if (slot > 3) {
      throw ERangeError(std::string(kRangeCheckError) + ": profile number " + std::to_string(slot) +
                        " is not a profile slot (1 to 3)");
    }
    if (profiles.Shape[slot] != "smooth") continue;
    const double w = profiles.Weight[slot];
    const std::string& word = profiles.Parameter[slot];
    if (word == "rho") {
      // Differences go back to table units (1e28 per m^3, fm), so weights act on the typed
      // numbers: densities 9e28 and 8.5e28 with weight 2 add 1.
      sum += w * std::fabs(Density.at(i) - Density.at(i + 1)) * 1e-28;
    } else if (word == "bn") {
      sum += w * std::fabs(B.at(i) - B.at(i + 1)) * 1e15;
    } else if (word == "bni") {
      sum += w * std::fabs(Bi.at(i) - Bi.at(i + 1)) * 1e15;
    } else if (word == "f") {
      sum += w * std::fabs(F.at(i) - F.at(i + 1));
    } else if (word == "fi") {
      sum += w * std::fabs(Fi.at(i) - Fi.at(i + 1));
    } else if (word == "M") {
      // The value itself (Bohr magnetons per atom), not its change.
      sum += w * Magnetisation.at(i) / (Density.at(i) * kMu0MuB);
    } else if (word == "theta") {
      // Angles, like M, are added as signed values in degrees, not as magnitudes.
      sum += w * Theta.at(i) * 180.0 / kPi;
    } else if (word == "phi") {
      sum += w * Phi.at(i) * 180.0 / kPi;
    }
  }
  return sum;
}

void PropagateLinkedParameter(TMultiLayer& m, const std::string& letter, const std::string& name,
                              double value) {
  // Only the first character counts; 'L' and '0' marks are never propagated.
  if (letter.empty() || letter[0] < 'A' || letter[0] > 'F') return;
  const char l = letter[0];
  struct Target {
    const char* name;
    int kind;
  };
  static const Target targets[] = {
      {"z", kKindThickness}, {"rho_n", kKindDensity}, {"rho_x", kKindDensity}, {"b", kKindB},
      {"bi", kKindBi},       {"M", kKindM},           {"theta", kKindTheta},   {"phi", kKindPhi},
      {"f", kKindF},         {"fi", kKindFi},         {"sigma", kKindSigma}};
  int kind = -1;
  // rho_n and rho_x both select the density kind; they differ only in which potentials are rebuilt
  // below.
  for (const Target& t : targets) {
    if (name == t.name) kind = t.kind;
  }
  if (kind < 0) return;
  for (uint32_t i = 0; i < m.LayerCount; ++i) {
    if (m.FitLetter[kind][i] != l) continue;
    if (name == "z") {
      m.Thickness.at(i) = value;
    } else if (name == "rho_n") {
      m.Density.at(i) = value;
      NeutronPotentials(m, i);
    } else if (name == "rho_x") {
      m.Density.at(i) = value;
      m.PotentialRe.at(i) = kKx * m.Density[i] * m.F.at(i);
      m.PotentialIm.at(i) = -kKx * m.Density[i] * m.Fi.at(i);
    } else if (name == "b") {
      m.B.at(i) = value;
      NeutronPotentials(m, i);
    } else if (name == "bi") {
      m.Bi.at(i) = value;
      NeutronPotentials(m, i);
    } else if (name == "M") {
      m.Magnetisation.at(i) = value;
      // Only the spin potentials are rebuilt, from the PotentialRe already stored.
      m.PotentialUp.at(i) = m.PotentialRe.at(i) + kMuN * value;
      m.PotentialDown.at(i) = m.PotentialRe.at(i) - kMuN * value;
    } else if (name == "theta") {
      m.Theta.at(i) = value;
    } else if (name == "phi") {
      m.Phi.at(i) = value;
    } else if (name == "f") {
      m.F.at(i) = value;
      // For f only the real potential and for fi only the imaginary one is rebuilt; z, theta, phi
      // and sigma change no potential here.
      m.PotentialRe.at(i) = kKx * m.Density.at(i) * value;
    } else if (name == "fi") {
      m.Fi.at(i) = value;
      m.PotentialIm.at(i) = -kKx * m.Density.at(i) * value;
    } else if (name == "sigma") {
      m.Sigma.at(i) = value;
    }
  }
}
