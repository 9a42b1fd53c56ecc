// FitWorkbook: the fit file, a workbook in the Excel 97-2003 format that holds
// the seven tables of the simulation window (layer tables, parameter sheet,
// wavelength and angle spectra, depth profiles, per-data-set fit parameters),
// one table per sheet; the version rules that let older fit files load; the
// HTML pages of a single table; and the contents of the default fit file that
// ships beside the program.
//
// Table cell (column c, row r), header row and row-number column included, is
// sheet cell (c, r) (A1 is table cell (0, 0)). Cells are stored so that every
// text comes back as it was: a plain decimal integer as an integer, a number
// whose text is the one the table's float format gives for it as an exact
// double, anything else as text.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/CellTable.h"

class TExperimentalParameters;
struct TZelmSheetValues;

// The version the parameter sheet's VERSION row carries in the files this
// program writes, as the sheet shows it.
inline constexpr const char* kFitFileVersion = "1.700";

// The seven tables of a fit file, as the simulation window holds them. Every
// pointer must be set.
struct TFitTables {
  CellTable* MultiLayerGrid = nullptr;
  CellTable* ParametersGrid = nullptr;
  CellTable* LambdaSpectrumGrid = nullptr;
  CellTable* ThetaSpectrumGrid = nullptr;
  CellTable* ProfilesGrid = nullptr;
  CellTable* MultiLayerGrid2 = nullptr;
  CellTable* MDSParamsGrid = nullptr;
};

// One sheet of a fit file: its name, the float format of its table, and the
// table it holds.
struct TFitSheet {
  const char* name;
  const char* floatFormat;
  CellTable* TFitTables::*table;
};

// The seven sheets, in the order the tables are read: "MultiLayer" ("%.2f"),
// "Parameters" ("%.3f"), "Lambda spectrum" ("%.6f"), "Theta spectrum"
// ("%.4f"), "Profiles" ("%.3f"), "MultiLayer 2" ("%.2f"), "MDSparams" ("%.2f").
const std::vector<TFitSheet>& FitSheets();

// What the version of a fit file decides when it is read.
struct TFitVersionRules {
  bool readMultiLayer2;  // version >= 1.429
  bool readMDSparams;    // version >= 1.489
  bool addRows;          // version < 1.499: the row fix-up of old files
};
// Compared in extended precision, so a stored 1.429, 1.489 or 1.499 reaches
// its threshold.
TFitVersionRules FitVersionRules(double version);

// The version a parameter sheet holds: the number in cell (1, 1), the VERSION
// row; 0 for an empty cell or one that is not a number.
double FitFileVersion(const CellTable& parametersGrid);

// Reads a fit file into the tables and returns its version. The sheets
// "MultiLayer", "Parameters", "Lambda spectrum", "Theta spectrum" and
// "Profiles" are read always, "MultiLayer 2" and "MDSparams" as the version
// allows (a missing optional sheet leaves its table as it was); sheet names
// are matched without regard to case. A table read from a sheet takes exactly
// the sheet's used columns and rows (never fewer than its fixed ones) and
// keeps its float format, widths and colours. Files older than 1.499 then get
// their rows fixed up: one more row in MultiLayerGrid, and MultiLayerGrid2
// and MDSParamsGrid one row more than MultiLayerGrid has.
// Everything is read into new tables that replace the given ones only when the
// whole file has been read: on failure (workbook::EWorkbookError naming the
// file and the reason: a missing or damaged file, a missing sheet, a sheet
// spanning more than 2^20 cells) every table is left as it was.
double ReadFitWorkbook(const std::filesystem::path& file, const TFitTables& tables);

// Writes the seven tables as a fit file, every cell of every table, with the
// sheets in the order "MDSparams", "Profiles", "Theta spectrum",
// "Lambda spectrum", "Parameters", "MultiLayer 2", "MultiLayer" and each
// sheet's numbers shown in its table's float format. The file is written under
// a temporary name and renamed over `file` when complete, so it holds exactly
// these seven sheets and a failure leaves an existing file as it was. Raises
// workbook::EWorkbookError (a table wider than 256 columns, longer than 65536
// rows or of more than 2^20 cells, a text longer than 32767 characters, a file
// that cannot be written).
void WriteFitWorkbook(const std::filesystem::path& file, const TFitTables& tables);

// Writes a table as an XHTML 1.0 Strict page holding one table, every cell's
// text as shown, texts escaped, CR LF line ends. Written under a temporary name
// and renamed over `file`; raises EModelError when the file cannot be written,
// leaving an existing file as it was.
void SaveTableAsHtml(const CellTable& table, const std::filesystem::path& file,
                     const std::string& title);
// The parameter sheet's page: the sheet first takes the current settings
// (TExperimentalParameters::WriteToSheet), then it is written as above.
void SaveParametersAsHtml(const TExperimentalParameters& parameters, const TZelmSheetValues& zelm,
                          CellTable& parametersGrid, const std::filesystem::path& file);

// Seven tables held by value (for tools and tests), each with its sheet's
// float format.
struct TFitTableSet {
  CellTable MultiLayerGrid;
  CellTable ParametersGrid;
  CellTable LambdaSpectrumGrid;
  CellTable ThetaSpectrumGrid;
  CellTable ProfilesGrid;
  CellTable MultiLayerGrid2;
  CellTable MDSParamsGrid;

  TFitTableSet();
  TFitTables Tables();
};

// The default fit file: a 20 nm nickel film on silicon measured with polarised
// neutrons of 0.43 nm. These are the settings and ZELM box values its
// parameter sheet holds.
TExperimentalParameters DefaultFitParameters();
TZelmSheetValues DefaultFitZelmValues();
// Fills the seven tables with the default fit file's contents: the header row
// of every table, the keyword rows of the parameter sheet in their order with
// the default settings, and the layers of the default model.
void MakeDefaultFitTables(const TFitTables& tables);
// Writes the default fit file.
void WriteDefaultFitFile(const std::filesystem::path& file);
