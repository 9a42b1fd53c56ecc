/*
 * Lays out the layer table's header row and column widths, and writes the layers of a TMultiLayer
 * into its rows, one layer per row, converting each value from SI units to the table's units.
 * SetupMultiLayerGridHeaders takes the captions of columns 7 and 9 from the particle kind and the
 * widths of columns 11 to 16 from the polarisation. WriteMultiLayerToGrid clears and resizes the
 * table and marks every layer row "Y"; FillGridFromMultiLayer keeps the table as it is and fills
 * only the rows already marked. Columns 4 to 22, in steps of two, hold fit marks and are tinted
 * silver.
 */
#include "app/SimLayerTable.h"

#include <cctype>

#include "model/ExperimentalParameters.h"
#include "model/MultiLayer.h"
#include "platform/CellTable.h"
#include "platform/NumberText.h"

namespace {

constexpr uint32_t kSilver = 0xC0C0C0;
// Bohr magnetons per atom to tesla, per atom per m3.
constexpr double kMagnetonTesla = 1.1654152638721611e-29;
constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

struct Column {
  const char* header;
  int width;
};

// Headers and widths of the 25 columns; 7 and 9 are set by the particle kind,
// 11 to 16 by the polarisation.
constexpr std::array<Column, kLayerTableColumns> kColumns = {{
    {"", 24},          {"Y/N", 32},  {"Description", 112},
    {"Thickness", 64}, {"", 32},     {"Density", 48},
    {"", 32},          {"b", 40},    {"", 32},
    {"bi", 40},        {"", 32},     {"M", 0},
    {"", 0},           {"Theta", 0}, {"", 0},
    {"Phi", 0},        {"", 0},      {"Sigma", 40},
    {"", 32},          {"Xsi", 0},   {"", 0},
    {"h", 0},          {"", 0},      {"ML", 32},
    {"Profile", 48},
}};

// All cells are written through this single formatter, so every column shares one number format.
std::string Number(double v) { return numtext::FloatToStr(v); }

// The fit mark of parameter `kind` of layer i: "N" when fixed, its letter
// when it is a capital, otherwise its step in the column's unit (`toTable`
// converts from SI units).
std::string FitMark(const TMultiLayer& m, int kind, std::size_t i, double toTable) {
  if (m.FitLock[kind].at(i) == -1) return "N";
  const char letter = m.FitLetter[kind].at(i);
  if (letter >= 'A' && letter <= 'Z') return std::string(1, letter);
  // For example, a thickness step of 2e-10 m with toTable 1e9 shows as 0.2. The at() calls throw
  // std::out_of_range if layer i is missing from a list.
  return Number(m.FitStep[kind].at(i) * toTable);
}

// Columns 2 to 21 of layer i into table row r.
void WriteLayerRow(const TMultiLayer& m, std::size_t i, CellTable& table, int r,
                   const std::string& particles) {
  // Matched exactly; for any other particle word, columns 7 to 10 are not written and keep what
  // they held.
  const bool neutrons = particles == "neutrons";
  const bool xrays = particles == "xrays";
  // A description list shorter than the layer list gives an empty cell instead of an error.
  table.SetCell(2, r, i < m.Description.size() ? m.Description[i] : std::string());
  table.SetCell(3, r, Number(m.Thickness.at(i) * 1e9));
  table.SetCell(4, r, FitMark(m, kKindThickness, i, 1e9));
  // For example, a density of 8.5e28 per m3 shows as 8.5.
  table.SetCell(5, r, Number(m.Density.at(i) * 1e-28));
  table.SetCell(6, r, FitMark(m, kKindDensity, i, 1e-28));
  if (neutrons) {
    table.SetCell(7, r, Number(m.B.at(i) * 1e15));
    table.SetCell(8, r, FitMark(m, kKindB, i, 1e15));
    table.SetCell(9, r, Number(m.Bi.at(i) * 1e15));
    table.SetCell(10, r, FitMark(m, kKindBi, i, 1e15));
  } else if (xrays) {
    table.SetCell(7, r, Number(m.F.at(i)));
    table.SetCell(8, r, FitMark(m, kKindF, i, 1.0));
    table.SetCell(9, r, Number(m.Fi.at(i)));
    table.SetCell(10, r, FitMark(m, kKindFi, i, 1.0));
  }
  const double perAtom = m.Density.at(i) * kMagnetonTesla;
  // With zero density, column 11 is left as it was rather than divided by zero.
  if (neutrons && m.Density[i] != 0.0)
    table.SetCell(11, r, Number(m.Magnetisation.at(i) / perAtom));
  if (neutrons) table.SetCell(12, r, FitMark(m, kKindM, i, 1.0 / perAtom));
  // Theta and Phi are written for every particle kind, but their fit marks only for neutrons.
  table.SetCell(13, r, Number(m.Theta.at(i) * kRadToDeg));
  if (neutrons) table.SetCell(14, r, FitMark(m, kKindTheta, i, kRadToDeg));
  table.SetCell(15, r, Number(m.Phi.at(i) * kRadToDeg));
  if (neutrons) table.SetCell(16, r, FitMark(m, kKindPhi, i, kRadToDeg));
  table.SetCell(17, r, Number(m.Sigma.at(i) * 1e9));
  if (neutrons) table.SetCell(18, r, FitMark(m, kKindSigma, i, 1e9));
  // Xsi has no fit mark written, and column 21, captioned "h", takes the Hurst value.
  table.SetCell(19, r, Number(m.Xsi.at(i) * 1e9));
  table.SetCell(21, r, Number(m.Hurst.at(i)));
}

}  // namespace

std::optional<std::array<int, 6>> PolarisationColumnWidths(const std::string& polarisation,
                                                           bool otherWordWidths) {
  // The six widths are for columns 11 to 16 in order; for example, "polarised" shows M and its
  // mark at 40 and 32 and hides the Theta and Phi pairs at 0.
  if (polarisation == "non polarised") return std::array<int, 6>{0, 0, 0, 0, 0, 0};
  if (polarisation == "polarised") return std::array<int, 6>{40, 32, 0, 0, 0, 0};
  if (polarisation == "with spin-flip") return std::array<int, 6>{40, 32, 0, 0, 40, 32};
  if (polarisation == "with SF high field") return std::array<int, 6>{40, 32, 40, 32, 40, 32};
  // With otherWordWidths false, an unknown word gives nullopt and the table is left unchanged.
  if (otherWordWidths) return std::array<int, 6>{40, 32, 40, 32, 32, 32};
  return std::nullopt;
}

bool ApplyPolarisationColumnWidths(CellTable& table, const std::string& polarisation,
                                   bool otherWordWidths) {
  const auto widths = PolarisationColumnWidths(polarisation, otherWordWidths);
  if (!widths) return false;
  for (int k = 0; k < 6; ++k) table.SetColWidth(11 + k, (*widths)[k]);
  return true;
}

void SetupMultiLayerGridHeaders(const TExperimentalParameters& parameters, CellTable& table) {
  const bool xrays = parameters.Particles == "xrays";
  for (int c = 0; c < kLayerTableColumns; ++c) {
    std::string header = kColumns[c].header;
    // For x-rays, the caption of column 9 set here is overwritten below, so it ends up "f'".
    if (xrays && c == 7) header = "f";
    if (xrays && c == 9) header = "fi";
    table.SetCell(c, 0, header);
    table.SetColWidth(c, kColumns[c].width);
  }
  if (parameters.Particles == "neutrons") {
    table.SetCell(7, 0, "b");
    table.SetCell(9, 0, "bi");
  } else if (xrays) {
    table.SetCell(7, 0, "f");
    table.SetCell(9, 0, "f'");
  }
  table.SetCell(0, 0, "");
  // Numbers only the rows the table has, up to kLayerTableLastRow.
  for (int r = 1; r <= kLayerTableLastRow && r < table.RowCount(); ++r)
    table.SetCell(0, r, std::to_string(r));
  // Passing true means some widths are always applied, even for an unknown polarisation word.
  ApplyPolarisationColumnWidths(table, parameters.Polarisation, true);
  for (int c = 4; c <= 22; c += 2)
    for (int r = 1; r <= kLayerTableLastRow; ++r) table.SetColor(c, r, kSilver);
}

void NumberLayerRows(CellTable& table) {
  // Numbering starts at the first non-fixed row and at 1, and continues through every row,
  // including those past kLayerTableLastRow.
  int n = 1;
  for (int r = table.FixedRows(); r < table.RowCount(); ++r)
    table.SetCell(0, r, std::to_string(n++));
}

void FillGridFromMultiLayer(const TMultiLayer& multilayer, CellTable& table,
                            const TExperimentalParameters& parameters) {
  // Every row marked "Y" or "y" takes the next layer: the same rows that the
  // reload's check counts, so a model saved from this table comes back into
  // the rows it came from, the ambient into the last one.
  std::size_t i = 0;
  // For example, with rows 1 "Y", 2 "N" and 3 "y" and two layers, layer 0 goes into row 1 and
  // layer 1 into row 3. The loop ends when the layers or the rows run out, so any surplus layers
  // are not written.
  for (int r = 1; i < multilayer.LayerCount && r < table.RowCount(); ++r) {
    const std::string mark = table.Cell(1, r);
    if (mark != "Y" && mark != "y") continue;
    WriteLayerRow(multilayer, i, table, r, parameters.Particles);
    ++i;
  }
}

void WriteMultiLayerToGrid(const TMultiLayer& multilayer, CellTable& table,
                           const TExperimentalParameters& parameters) {
  // Every non-fixed cell is cleared first, so nothing of the previous model survives in rows that
  // are kept.
  for (int c = table.FixedCols(); c < table.ColCount(); ++c)
    for (int r = table.FixedRows(); r < table.RowCount(); ++r) table.SetCell(c, r, "");
  // Leaves one header row, one row per layer and one empty row after them; for example, 3 layers
  // give 5 rows.
  table.SetRowCount(static_cast<int>(multilayer.LayerCount) + 2);
  for (std::size_t i = 0; i < multilayer.LayerCount; ++i) {
    const int r = static_cast<int>(i) + 1;
    table.SetCell(1, r, "Y");
    WriteLayerRow(multilayer, i, table, r, parameters.Particles);
    // A layer with no profile number gets 0.
    table.SetInt(24, r, i < multilayer.ProfileNumber.size() ? multilayer.ProfileNumber[i] : 0);
  }
}
