// What the simulation window's layer-table editing and spectrum-file commands
// do to their tables and settings, without the window: the contents of a new
// layer row, and the wavelength and angle distributions read from a text file
// into the experiment settings and the window's spectrum tables.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class CellTable;

namespace simcmd {

// A spectrum file holds at most this many points.
inline constexpr int kMaxDistributionPoints = 99;

// Fills table row `row` as a new layer: "Y", "MyNewLayer", 10 nm, density 10,
// b (or f) 10, bi 0, M 0, theta 90, phi 0, sigma 0.3 nm, xsi 0, h 0, "N"
// (outside the repeated block), profile 0, and "N" in every fit-mark column.
// Column 0 is left to the numbering.
void FillNewLayerRow(CellTable& table, int row);

// The columns of a new layer row that are left-aligned (0, 3, 5, ..., 21, 24).
std::vector<int> NewLayerLeftAlignedColumns();

// Rows of a layer table whose column 1 reads "Y" (upper-cased), below the
// headers.
int MarkedLayerRows(const CellTable& table);

// A distribution read from a spectrum file.
struct TDistributionFile {
  std::vector<double> Read;     // field 1 as read (nm or degrees)
  std::vector<double> Values;   // field 1 times the factor (SI units)
  std::vector<double> Weights;  // field 2, divided by their sum
};

// Reads a spectrum file: `headerLines` lines skipped, then per line the value
// (field 1) and its weight (field 2), fields separated by tabs or commas,
// further fields ignored, blank lines skipped. Refused with EModelError and a
// text naming the file (and the line): a file that cannot be read, a line
// without two numbers, more than 99 points, weights that add up to 0 (no
// points at all included).
TDistributionFile ReadDistributionFile(const std::filesystem::path& file, int headerLines,
                                       double factor);

// Writes the distribution into a spectrum table: row i + 1 holds the row
// number, the value as read and the normalised weight; the rows below, up to
// the last, are emptied (columns 0 to 2).
void WriteDistributionTable(CellTable& table, const TDistributionFile& d);

}  // namespace simcmd

class TDataReflectivity;
class TExperimentalParameters;

namespace simcmd {

// "Paste Data from Clipboard" once the window's controls are in `p`: the
// measured curves take the polarisation mode and abscissa unit of `p` and
// read the clipboard text. Text that cannot be read leaves the curves and `p`
// as they were.
void PasteMeasuredCurves(TDataReflectivity& measured, TExperimentalParameters& p,
                         const std::string& text);

}  // namespace simcmd
