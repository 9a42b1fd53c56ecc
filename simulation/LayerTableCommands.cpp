/*
 * Builds and reads what the layer and spectrum tables hold. It fills a new layer row and lists its
 * left-aligned columns, and counts the rows marked "Y". It reads a two-field spectrum file into
 * raw values, factor-scaled values and weights that add up to 1. WriteDistributionTable then shows
 * the raw values and the normalised weights, while the scaled values go to the settings.
 * PasteMeasuredCurves works on copies and assigns them back only once preparing and pasting have
 * returned, so a throw from either leaves `measured` and `p` unchanged.
 */
#include "simulation/LayerTableCommands.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "platform/CellTable.h"
#include "platform/NumberText.h"
#include "platform/TextLines.h"

namespace simcmd {

namespace {

// Only the bytes a to z change, so "y" counts as "Y" in MarkedLayerRows.
std::string UpperAscii(std::string s) {
  for (char& ch : s) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return s;
}

bool Blank(const std::string& line) {
  return line.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The first two fields of a line (tabs or commas between them).
bool TwoNumbers(const std::string& line, double& a, double& b) {
  // Every tab or comma ends a field, so "1.5,,2" gives "1.5", "" and "2", and the empty second
  // field fails the parse. A line with no separator gives one field and is refused.
  std::vector<std::string> fields;
  std::string field;
  for (char ch : line) {
    if (ch == '\t' || ch == ',') {
      fields.push_back(field);
      field.clear();
    } else {
      field += ch;
    }
  }
  fields.push_back(field);
  return fields.size() >= 2 && numtext::TryParseDouble(fields[0], a) &&
         numtext::TryParseDouble(fields[1], b);
}

}  // namespace

// Columns 3 to 21 (odd) take the values, and the even columns 4 to 22 take "N" from the loop
// below.
void FillNewLayerRow(CellTable& t, int row) {
  static const std::pair<int, const char*> kCells[] = {
      {1, "Y"},   {2, "MyNewLayer"}, {3, "10"},   {5, "10"}, {7, "10"}, {9, "0"},  {11, "0"},
      {13, "90"}, {15, "0"},         {17, "0.3"}, {19, "0"}, {21, "0"}, {23, "N"}, {24, "0"}};
  for (const auto& [col, text] : kCells) t.SetCell(col, row, text);
  for (int col = 4; col <= 22; col += 2) t.SetCell(col, row, "N");
}

std::vector<int> NewLayerLeftAlignedColumns() {
  // Gives twelve columns: 0, the ten odd columns 3 to 21, and 24.
  std::vector<int> cols = {0};
  for (int c = 3; c <= 21; c += 2) cols.push_back(c);
  cols.push_back(24);
  return cols;
}

int MarkedLayerRows(const CellTable& t) {
  int n = 0;
  // Starts below the fixed header rows, so headers are never counted.
  for (int r = t.FixedRows(); r < t.RowCount(); ++r) {
    if (UpperAscii(t.Cell(1, r)) == "Y") ++n;
  }
  return n;
}

TDistributionFile ReadDistributionFile(const std::filesystem::path& file, int headerLines,
                                       double factor) {
  const std::string name = file.string();
  std::vector<std::string> lines;
  if (!textlines::ReadTextFile(file, lines)) {
    throw EModelError("The spectrum file \"" + name + "\" cannot be read.");
  }
  TDistributionFile d;
  double sum = 0.0;
  for (std::size_t i = headerLines > 0 ? static_cast<std::size_t>(headerLines) : 0;
       i < lines.size(); ++i) {
    if (Blank(lines[i])) continue;
    double value = 0.0;
    double weight = 0.0;
    if (!TwoNumbers(lines[i], value, weight)) {
      throw EModelError("Line " + std::to_string(i + 1) + " of the spectrum file \"" + name +
                        "\" does not hold a value and a weight: \"" + lines[i] + "\".");
    }
    // The test comes before the push, so 99 points are accepted and the 100th is refused.
    if (d.Read.size() >= static_cast<std::size_t>(kMaxDistributionPoints)) {
      throw EModelError("The spectrum file \"" + name + "\" holds more than " +
                        std::to_string(kMaxDistributionPoints) + " points.");
    }
    d.Read.push_back(value);
    d.Values.push_back(value * factor);
    d.Weights.push_back(weight);
    sum += weight;
  }
  // A sum of 0 means no data lines at all, or weights that cancel, such as 1 and -1. A NaN weight
  // or an overflowing sum is refused as well.
  if (sum == 0.0 || !std::isfinite(sum)) {
    throw EModelError("The weights of the spectrum file \"" + name + "\" add up to " +
                      (sum == 0.0 ? std::string("0") : numtext::Shortest(sum)) +
                      "; they cannot be normalised.");
  }
  // For example, weights 1 and 3 become 0.25 and 0.75.
  for (double& w : d.Weights) w /= sum;
  return d;
}

void WriteDistributionTable(CellTable& t, const TDistributionFile& d) {
  const int n = static_cast<int>(d.Read.size());
  // The table only grows, never shrinks. Row 0 is left to the headers.
  if (t.RowCount() < n + 1) t.SetRowCount(n + 1);
  for (int i = 0; i < n; ++i) {
    t.SetCell(0, i + 1, std::to_string(i + 1));
    t.SetFloat(1, i + 1, d.Read[static_cast<std::size_t>(i)]);
    t.SetFloat(2, i + 1, d.Weights[static_cast<std::size_t>(i)]);
  }
  // Only columns 0 to 2 of the left-over rows are emptied.
  for (int r = n + 1; r < t.RowCount(); ++r) {
    for (int c = 0; c <= 2; ++c) t.SetCell(c, r, "");
  }
}

}  // namespace simcmd

namespace simcmd {

void PasteMeasuredCurves(TDataReflectivity& measured, TExperimentalParameters& p,
                         const std::string& text) {
  TDataReflectivity curves;
  curves.CopyFrom(measured);
  TExperimentalParameters settings = p;
  curves.PrepareOnDataAbscissae(settings);
  curves.PasteFromClipboard(settings, text);
  measured = std::move(curves);
  p = std::move(settings);
}

}  // namespace simcmd
