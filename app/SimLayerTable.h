// The layout of the simulation window's layer tables (headers, column widths
// by particle kind and polarisation, the silver fit-index columns) and the two
// routines that write a layer model back into such a table. The tables are
// CellTables; the window refreshes its views after these routines.
#pragma once

#include <array>
#include <optional>
#include <string>

class CellTable;
class TExperimentalParameters;
class TMultiLayer;

// Number of columns of a layer table.
inline constexpr int kLayerTableColumns = 25;
// Last table row that can hold a layer.
inline constexpr int kLayerTableLastRow = 999;

// Widths of columns 11 to 16 ("M", "Theta", "Phi" and their fit-index
// columns) for a polarisation word: all hidden for "non polarised"; M shown
// for "polarised"; M and Phi for "with spin-flip"; all three for "with SF
// high field". Any other word gives 40, 32, 40, 32, 32, 32 when
// `otherWordWidths` is true, and nothing otherwise.
std::optional<std::array<int, 6>> PolarisationColumnWidths(const std::string& polarisation,
                                                           bool otherWordWidths);
// Sets the widths of columns 11 to 16 of the table; false (nothing changed)
// when the word gives no widths.
bool ApplyPolarisationColumnWidths(CellTable& table, const std::string& polarisation,
                                   bool otherWordWidths);

// The 25 column headers with their widths, "b"/"bi" (neutrons) or "f"/"f'"
// (x-rays) over columns 7 and 9, the row numbers "1" to "999" in column 0,
// the widths of columns 11 to 16 by polarisation, and the fit-index columns
// (4, 6, ..., 22) of rows 1 to 999 coloured silver.
void SetupMultiLayerGridHeaders(const TExperimentalParameters& parameters, CellTable& table);

// Numbers column 0 of the table 1, 2, 3, ... from its first row below the
// headers down to its last row.
void NumberLayerRows(CellTable& table);

// Writes layer i of the model into the i-th table row whose column 1 reads
// "Y" (upper-cased, so "y" counts too), in order, until every layer is
// written or the table ends. Column 1 and the profile column are left alone.
void FillGridFromMultiLayer(const TMultiLayer& multilayer, CellTable& table,
                            const TExperimentalParameters& parameters);

// Rewrites the whole table from the model: every cell below the headers and
// right of the row numbers emptied, LayerCount + 2 rows, layer i in row i + 1
// with "Y" in column 1 and its profile number in column 24.
void WriteMultiLayerToGrid(const TMultiLayer& multilayer, CellTable& table,
                           const TExperimentalParameters& parameters);
