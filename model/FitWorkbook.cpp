// The fit file: the seven tables of the simulation window in one workbook.
#include "model/FitWorkbook.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/ParameterSheetRows.h"
#include "platform/NumberText.h"
#include "platform/workbook/Workbook.h"

namespace {

using workbook::CellKind;
using workbook::EWorkbookError;

// The sheet names as they appear in the file; the reader and the writer find sheets by these
// names.
const char* const kMultiLayer = "MultiLayer";
const char* const kParameters = "Parameters";
const char* const kLambdaSpectrum = "Lambda spectrum";
const char* const kThetaSpectrum = "Theta spectrum";
const char* const kProfiles = "Profiles";
const char* const kMultiLayer2 = "MultiLayer 2";
const char* const kMDSparams = "MDSparams";
// The order of the sheets in the file.
const char* const kWritingOrder[] = {kMDSparams,  kProfiles,    kThetaSpectrum, kLambdaSpectrum,
                                     kParameters, kMultiLayer2, kMultiLayer};

// The path in double quotes, for the error messages.
std::string Quoted(const std::filesystem::path& file) {
  std::string text(1, '"');
  text.append(file.string()).push_back('"');
  return text;
}

// Largest table a fit file holds (rows times columns). A sheet's used range
// comes from the positions of its cells, so a small file could otherwise ask
// for the whole 256 x 65536 grid.
constexpr long long kMaxTableCells = 1LL << 20;

// Integers up to this size are stored in the short integer form and read back
// as integers.
constexpr long long kIntegerLimit = 1LL << 29;

// A plain decimal integer: optional "-", no leading zeros, not "-0".
bool IsPlainInteger(const std::string& text, long long& value) {
  // i skips a leading minus sign; empty text and a lone "-" then fail the digit count test.
  std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
  const std::size_t digits = text.size() - i;
  // At most 10 digits keeps std::stoll far from overflow; longer values that are still in range do
  // not exist, since the limit has 9 digits.
  if (digits == 0 || digits > 10) return false;
  // Leading zeros and "-0" are refused, so std::to_string of the value gives back exactly the text
  // read: "007" stays text.
  if (text[i] == '0' && (digits > 1 || i == 1)) return false;
  for (std::size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  value = std::stoll(text);
  // Range [-2^29, 2^29): "536870911" is stored as an integer, "536870912" goes on to the number
  // test.
  return value >= -kIntegerLimit && value < kIntegerLimit;
}

// The text a table of this float format shows for a number written by code.
std::string FloatTextIn(const std::string& floatFormat, double v) {
  // A table of no cells is used only to format the number as the fit tables do.
  CellTable formatter(0, 0);
  formatter.SetFloatFormat(floatFormat);
  return formatter.FloatText(v);
}

// The spreadsheet's own notation for "%.<n>f"; the general format otherwise.
std::string SheetNumberFormat(const std::string& floatFormat) {
  // "%.3f" becomes "0.000" and "%.0f" becomes "0"; a format such as "%.10f", whose count has two
  // digits, gets the empty string.
  if (floatFormat.size() == 4 && floatFormat.compare(0, 2, "%.") == 0 && floatFormat[3] == 'f' &&
      floatFormat[2] >= '0' && floatFormat[2] <= '9') {
    const int decimals = floatFormat[2] - '0';
    return decimals == 0 ? "0" : "0." + std::string(decimals, '0');
  }
  return std::string();
}

workbook::Cell CellForText(const std::string& text, const std::string& floatFormat) {
  long long integer = 0;
  if (IsPlainInteger(text, integer)) return workbook::Cell::MakeInteger(integer);
  double v = 0.0;
  // A value is stored as a number only when formatting it back in the sheet's float format gives
  // the same characters. Otherwise it stays text, so every cell CellForText makes reads back
  // through TextOfCell as the text it was written from.
  if (numtext::TryParseDouble(text, v) && std::isfinite(v) && FloatTextIn(floatFormat, v) == text)
    return workbook::Cell::MakeNumber(v);
  return workbook::Cell::MakeText(text);
}

// Turns a cell into the text the window's table holds; numbers take the sheet's float format, as
// on writing.
std::string TextOfCell(const workbook::Cell& cell, const std::string& floatFormat) {
  switch (cell.kind) {
    case CellKind::Blank:
      return std::string();
    case CellKind::Text:
      return cell.text;
    case CellKind::Number:
      return FloatTextIn(floatFormat, cell.number);
    case CellKind::Integer:
      return std::to_string(cell.integer);
    case CellKind::Boolean:
      return cell.integer != 0 ? "TRUE" : "FALSE";
    case CellKind::Error:
      // An error cell keeps its code in the integer field; a code outside the list reads as
      // "#N/A".
      switch (cell.integer) {
        case workbook::kErrorNull:
          return "#NULL!";
        case workbook::kErrorDiv0:
          return "#DIV/0!";
        case workbook::kErrorValue:
          return "#VALUE!";
        case workbook::kErrorRef:
          return "#REF!";
        case workbook::kErrorName:
          return "#NAME?";
        case workbook::kErrorNum:
          return "#NUM!";
        default:
          return "#N/A";
      }
  }
  return std::string();
}

// Each sheet in FitSheets needs its table. A missing pointer fails here, before any file is read
// or written.
void CheckTables(const TFitTables& tables) {
  for (const TFitSheet& s : FitSheets())
    if (tables.*s.table == nullptr)
      throw std::invalid_argument(std::string("fit file: no table given for the sheet \"") +
                                  s.name + "\"");
}

// Linear search by name; a name that is not in FitSheets raises std::logic_error.
const TFitSheet& SheetInfo(const char* name) {
  for (const TFitSheet& s : FitSheets())
    if (std::string(s.name) == name) return s;
  throw std::logic_error("unknown fit sheet");
}

void PutTable(workbook::Workbook& book, const TFitSheet& info, const CellTable& table,
              const std::filesystem::path& file) {
  const int cols = table.ColCount();
  const int rows = table.RowCount();
  // The workbook format's sheet limits come first, then the fit file's cell limit: 25 columns by
  // 50000 rows pass the first test, but 1,250,000 cells exceed 2^20 and are refused.
  if (cols > workbook::kMaxCols || rows > workbook::kMaxRows)
    throw EWorkbookError("Cannot write the fit file " + Quoted(file) + ": the table \"" +
                         info.name + "\" has " + std::to_string(cols) + " columns and " +
                         std::to_string(rows) + " rows; a sheet holds at most " +
                         std::to_string(workbook::kMaxCols) + " columns and " +
                         std::to_string(workbook::kMaxRows) + " rows");
  if (static_cast<long long>(cols) * rows > kMaxTableCells)
    throw EWorkbookError("Cannot write the fit file " + Quoted(file) + ": the table \"" +
                         info.name + "\" has " + std::to_string(cols) + " columns and " +
                         std::to_string(rows) + " rows; a fit file holds at most " +
                         std::to_string(kMaxTableCells) + " cells per table");
  workbook::Sheet& sheet = book.AddSheet(info.name);
  // The number format tells the spreadsheet how to show this sheet's numbers, matching the table's
  // float format.
  sheet.numberFormat = SheetNumberFormat(info.floatFormat);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const std::string text = table.Cell(c, r);
      // Empty cells are not written, so only filled cells take room in the file.
      if (!text.empty()) sheet.SetCell(c, r, CellForText(text, info.floatFormat));
    }
  }
  // The sheet's used range keeps the table's size, empty rows and columns at
  // its end included.
  if (cols > 0 && rows > 0 && sheet.Find(cols - 1, rows - 1) == nullptr)
    sheet.SetBlank(cols - 1, rows - 1);
}

// `table` starts as a copy of the window's table (float format, widths,
// colours) and takes the sheet's size and cells.
void TakeSheet(const workbook::Sheet& sheet, const TFitSheet& info, CellTable& table,
               const std::filesystem::path& file) {
  // The table never shrinks below its fixed rows and columns, even when the sheet holds fewer.
  const int cols = std::max(sheet.UsedCols(), table.FixedCols());
  const int rows = std::max(sheet.UsedRows(), table.FixedRows());
  // Checked before any resizing, so a sheet whose cells lie far out fails without touching
  // `table`.
  if (static_cast<long long>(cols) * rows > kMaxTableCells)
    throw EWorkbookError("Cannot read the fit file " + Quoted(file) + ": the sheet \"" +
                         sheet.Name() + "\" spans " + std::to_string(cols) + " columns and " +
                         std::to_string(rows) + " rows; a fit file holds at most " +
                         std::to_string(kMaxTableCells) + " cells per table");
  table.SetColCount(cols);
  table.SetRowCount(rows);
  // ClearAll drops the copied cells, so any cell the sheet lacks ends up empty; the sheet keys its
  // cells row first, hence pos.second is the column.
  table.ClearAll();
  for (const auto& [pos, cell] : sheet.Cells())
    table.SetCell(pos.second, pos.first, TextOfCell(cell, info.floatFormat));
}

const workbook::Sheet& RequiredSheet(const workbook::Workbook& book, const char* name,
                                     const std::filesystem::path& file) {
  const workbook::Sheet* sheet = book.FindSheet(name);
  if (sheet == nullptr)
    throw EWorkbookError("Cannot read the fit file " + Quoted(file) + ": it has no sheet \"" +
                         name + "\"");
  return *sheet;
}

// Writes `text` under a temporary name in the target folder and renames it
// over `file`.
void WriteFileByRename(const std::filesystem::path& file, const std::string& text) {
  // The process id and a counter shared by every call in the process give each write its own
  // temporary name. The leading dot and the same folder keep the rename within one directory.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = file;
  std::string tempName(1, '.');
  tempName.append(file.filename().string()).append(".tmp-").append(std::to_string(getpid()));
  tempName.append("-").append(std::to_string(counter++));
  temp.replace_filename(tempName);
  std::error_code ec;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (out) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      // Flushed before the test, so a failed write of buffered data is caught here and not when
      // the stream is destroyed.
      out.flush();
    }
    if (!out) {
      // The stream is closed before the partial temporary file is removed.
      out.close();
      std::filesystem::remove(temp, ec);
      throw EModelError("Cannot write the file " + Quoted(file));
    }
  }
  // rename replaces `file` in one step, so the old content stays until the new text is complete;
  // on failure the temporary file is removed and the target keeps its old content.
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw EModelError("Cannot write the file " + Quoted(file) + ": " + ec.message());
  }
}

}  // namespace

const std::vector<TFitSheet>& FitSheets() {
  // Built on the first call. Each entry gives a sheet name, the float format used on writing,
  // reading and in TFitTableSet, and the TFitTables member that holds the table.
  static const std::vector<TFitSheet> sheets = {
      {kMultiLayer, "%.2f", &TFitTables::MultiLayerGrid},
      {kParameters, "%.3f", &TFitTables::ParametersGrid},
      {kLambdaSpectrum, "%.6f", &TFitTables::LambdaSpectrumGrid},
      {kThetaSpectrum, "%.4f", &TFitTables::ThetaSpectrumGrid},
      {kProfiles, "%.3f", &TFitTables::ProfilesGrid},
      {kMultiLayer2, "%.2f", &TFitTables::MultiLayerGrid2},
      {kMDSparams, "%.2f", &TFitTables::MDSParamsGrid},
  };
  return sheets;
}

TFitVersionRules FitVersionRules(double version) {
  // The version is widened to long double and compared with long double constants; each of the
  // three rules flips at its own threshold.
  const long double v = version;
  return {v >= 1.429L, v >= 1.489L, v < 1.499L};
}

double FitFileVersion(const CellTable& parametersGrid) {
  try {
    // Column 1, row 1 of the parameter sheet: the value in the first keyword row. A cell that is
    // not a number gives 0, which makes the first two rules false and the third true.
    return parametersGrid.Float(1, 1);
  } catch (const ECellConversion&) {
    return 0.0;
  }
}

double ReadFitWorkbook(const std::filesystem::path& file, const TFitTables& tables) {
  CheckTables(tables);
  // The whole workbook is read first, so a file that cannot be read leaves every table as it was.
  const workbook::Workbook book = workbook::ReadWorkbook(file);

  // New tables first; the window's tables are replaced only at the end.
  CellTable multiLayer = *tables.MultiLayerGrid;
  CellTable parameters = *tables.ParametersGrid;
  CellTable lambda = *tables.LambdaSpectrumGrid;
  CellTable theta = *tables.ThetaSpectrumGrid;
  CellTable profiles = *tables.ProfilesGrid;
  CellTable multiLayer2 = *tables.MultiLayerGrid2;
  CellTable mdsParams = *tables.MDSParamsGrid;

  // These five sheets are required; a missing one raises EWorkbookError before any window table
  // changes.
  TakeSheet(RequiredSheet(book, kMultiLayer, file), SheetInfo(kMultiLayer), multiLayer, file);
  TakeSheet(RequiredSheet(book, kParameters, file), SheetInfo(kParameters), parameters, file);
  // The version comes from the parameter sheet just taken, so that sheet must be read before the
  // rules for the optional sheets are decided.
  const double version = FitFileVersion(parameters);
  const TFitVersionRules rules = FitVersionRules(version);
  TakeSheet(RequiredSheet(book, kLambdaSpectrum, file), SheetInfo(kLambdaSpectrum), lambda, file);
  TakeSheet(RequiredSheet(book, kThetaSpectrum, file), SheetInfo(kThetaSpectrum), theta, file);
  TakeSheet(RequiredSheet(book, kProfiles, file), SheetInfo(kProfiles), profiles, file);
  if (rules.readMultiLayer2) {
    // When a rule holds but the file lacks the sheet, that table keeps the window's contents.
    if (const workbook::Sheet* s = book.FindSheet(kMultiLayer2))
      TakeSheet(*s, SheetInfo(kMultiLayer2), multiLayer2, file);
  }
  if (rules.readMDSparams) {
    if (const workbook::Sheet* s = book.FindSheet(kMDSparams))
      TakeSheet(*s, SheetInfo(kMDSparams), mdsParams, file);
  }
  // MultiLayer gains one row; MultiLayer 2 and MDSparams are sized one row beyond its new count,
  // so with 20 rows they become 21, 22 and 22.
  if (rules.addRows) {
    multiLayer.SetRowCount(multiLayer.RowCount() + 1);
    multiLayer2.SetRowCount(multiLayer.RowCount() + 1);
    mdsParams.SetRowCount(multiLayer.RowCount() + 1);
  }

  *tables.MultiLayerGrid = std::move(multiLayer);
  *tables.ParametersGrid = std::move(parameters);
  *tables.LambdaSpectrumGrid = std::move(lambda);
  *tables.ThetaSpectrumGrid = std::move(theta);
  *tables.ProfilesGrid = std::move(profiles);
  *tables.MultiLayerGrid2 = std::move(multiLayer2);
  *tables.MDSParamsGrid = std::move(mdsParams);
  // Returns the version read, or 0 when its cell was not a number.
  return version;
}

void WriteFitWorkbook(const std::filesystem::path& file, const TFitTables& tables) {
  CheckTables(tables);
  workbook::Workbook book;
  // Sheets go into the book in kWritingOrder, MDSparams first and MultiLayer last.
  for (const char* name : kWritingOrder) {
    const TFitSheet& info = SheetInfo(name);
    try {
      PutTable(book, info, *(tables.*info.table), file);
    } catch (const std::out_of_range&) {
      throw EWorkbookError("Cannot write the fit file " + Quoted(file) + ": the table \"" +
                           info.name + "\" does not fit in a sheet");
    }
  }
  workbook::WriteWorkbook(book, file);
}

void SaveTableAsHtml(const CellTable& table, const std::filesystem::path& file,
                     const std::string& title) {
  // Each LF of the page becomes CR LF; the reserve leaves room for about one line end per 16
  // characters.
  const std::string page = table.ToXhtml(title);
  std::string crlf;
  crlf.reserve(page.size() + page.size() / 16);
  for (char ch : page) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  WriteFileByRename(file, crlf);
}

void SaveParametersAsHtml(const TExperimentalParameters& parameters, const TZelmSheetValues& zelm,
                          CellTable& parametersGrid, const std::filesystem::path& file) {
  // The values go into the window's parameter grid first, so the grid keeps them after the page is
  // saved.
  parameters.WriteToSheet(parametersGrid, zelm);
  SaveTableAsHtml(parametersGrid, file, kParameters);
}

// ---------------------------------------------------------------------------
// The default fit file.

namespace {

// Rows of the parameter sheet: the header row and one row per keyword.
int ParameterSheetRowCount() { return static_cast<int>(ParameterSheetLayout().size()) + 1; }

// Layer table: 25 columns, the header row and 19 rows of layers.
constexpr int kLayerCols = 25;
// A header row, then rows 1 to 19, numbered in column 0.
constexpr int kLayerRows = 20;
// Each value column from 3 to 21 is followed by its fit-mark column; columns 23 and 24 hold the
// repeated-block mark and the profile number.
const char* const kLayerHeaders[kLayerCols] = {
    "",  "Y/N", "Description", "Thickness", "",    "Density", "",      "b", "",    "bi", "",
    "M", "",    "Theta",       "",          "Phi", "",        "Sigma", "",  "Xsi", "",   "h",
    "",  "ML",  "Profile"};

// Spectrum tables: a "use" mark (a nonzero number takes the row), the value
// and its weight, rows 1 to 99.
constexpr int kSpectrumRows = 100;
// Profiles: rows 1 to 3.
constexpr int kProfileCols = 10;
// A header row and three profile rows.
constexpr int kProfileRows = 4;
const char* const kProfileHeaders[kProfileCols] = {
    "", "Y/N", "Name", "Layer", "Parameter", "Shape", "Value 1", "Value 2", "Sublayers", "Weight"};
// Per-data-set parameters: the data-set number, then one column per local
// parameter (the fit writes the headings).
constexpr int kMdsCols = 10;
// A header row and ten data-set rows.
constexpr int kMdsRows = 11;

void SetHeaders(CellTable& table, int count, const char* const* headers) {
  for (int c = 0; c < count; ++c) table.SetCell(c, 0, headers[c]);
}

// One layer row in table units (nm, 1e28 per m3, fm, Bohr magnetons per atom,
// degrees); every parameter fixed ("N"), outside the repeated block, no profile.
struct DefaultLayer {
  const char* description;
  double thickness, density, b, bi, m, theta, phi, sigma;
};

// The ten values go to columns 3, 5, ..., 21 with "N" beside each: thickness in 3, density in 5,
// on to zeros for Xsi in 19 and h in 21.
void PutLayer(CellTable& t, int row, const DefaultLayer& l) {
  t.SetCell(1, row, "Y");
  t.SetCell(2, row, l.description);
  const double values[] = {l.thickness, l.density, l.b,     l.bi, l.m,
                           l.theta,     l.phi,     l.sigma, 0.0,  0.0};
  for (int k = 0; k < 10; ++k) {
    t.SetFloat(3 + 2 * k, row, values[k]);
    t.SetCell(4 + 2 * k, row, "N");
  }
  t.SetCell(23, row, "N");
  t.SetInt(24, row, 0);
}

// Rows are numbered in both tables; only the table called with withModel gets the three default
// layers.
void MakeLayerTable(CellTable& t, bool withModel) {
  t.SetColCount(kLayerCols);
  t.SetRowCount(kLayerRows);
  t.ClearAll();
  SetHeaders(t, kLayerCols, kLayerHeaders);
  for (int r = 1; r < kLayerRows; ++r) t.SetInt(0, r, r);
  if (!withModel) return;
  // Substrate first, the medium the beam comes from last.
  PutLayer(t, 1, {"Si substrate", 0.0, 4.99, 4.149, 0.0, 0.0, 90.0, 0.0, 0.5});
  PutLayer(t, 2, {"Ni", 20.0, 9.14, 10.3, 0.0, 0.6, 90.0, 0.0, 0.5});
  PutLayer(t, 3, {"air", 0.0, 0.0, 0.0, 0.0, 0.0, 90.0, 0.0, 0.0});
}

// Only the header is set; the Use column of rows 1 to 99 stays blank.
void MakeSpectrumTable(CellTable& t, const char* valueHeader) {
  t.SetColCount(3);
  t.SetRowCount(kSpectrumRows);
  t.ClearAll();
  t.SetCell(0, 0, "Use");
  t.SetCell(1, 0, valueHeader);
  t.SetCell(2, 0, "Weight");
}

}  // namespace

// Each table's size matches what MakeDefaultFitTables gives it, and each takes its float format
// from FitSheets.
TFitTableSet::TFitTableSet()
    : MultiLayerGrid(kLayerCols, kLayerRows),
      ParametersGrid(3, ParameterSheetRowCount()),
      LambdaSpectrumGrid(3, kSpectrumRows),
      ThetaSpectrumGrid(3, kSpectrumRows),
      ProfilesGrid(kProfileCols, kProfileRows),
      MultiLayerGrid2(kLayerCols, kLayerRows),
      MDSParamsGrid(kMdsCols, kMdsRows) {
  const TFitTables t = Tables();
  for (const TFitSheet& s : FitSheets()) (t.*s.table)->SetFloatFormat(s.floatFormat);
}

// Pointers into this set's own members; they are valid only while the set exists.
TFitTables TFitTableSet::Tables() {
  return {&MultiLayerGrid, &ParametersGrid,  &LambdaSpectrumGrid, &ThetaSpectrumGrid,
          &ProfilesGrid,   &MultiLayerGrid2, &MDSParamsGrid};
}

// The values are in the units TExperimentalParameters holds (m, rad, T); angles are written in
// degrees and multiplied by kRad.
TExperimentalParameters DefaultFitParameters() {
  constexpr double kRad = modelconst::kPi / 180.0;
  TExperimentalParameters p;
  p.Comment = "Ni 20 nm on Si, neutrons 0.43 nm";
  p.AbscissaUnits = "deg";
  p.Polarisation = "polarised";
  p.TimeOfFlight = false;
  p.CentralLambda = 0.43e-9;
  p.DeltaLambda = 0.02e-9;
  // Seven points, odd, as BuildGaussianDistribution requires of a Gaussian.
  p.NrLambdaPoints = 7;
  p.LambdaWidthMultiplier = 2.0;
  p.IncidenceAngle = 0.5 * kRad;
  p.DeltaTheta = 0.01 * kRad;
  p.NrThetaPoints = 7;
  p.ThetaWidthMultiplier = 2.0;
  p.DistributionMode = "gaussian";
  p.ConvolutionCalculation = "QzGaussian";
  p.NrPointsInDQz = 7;
  p.QzWidthMultiplier = 2.0;
  p.FwhmFraction = 1.0;
  p.Particles = "neutrons";
  // The scan range is in the abscissa unit set above, degrees here.
  p.ScanRangeMin = 0.1;
  p.ScanRangeStep = 0.01;
  p.ScanRangeMax = 2.0;
  p.BeamWidth = 1.0;
  p.FieldMagnitude = 0.01;
  p.FieldTheta = 90.0 * kRad;
  p.FieldPhi = 0.0;
  p.NrOfMultilayers = 1;
  p.ThicknessFunction = std::string("0");
  p.RoughnessFunction = "0.5";
  p.MagnetizationFunction = "0.6";
  p.PhiFunction = std::string("0");
  p.UseThicknessFunction = false;
  p.UseRoughnessFunction = false;
  p.UseMagnetizationFunction = false;
  p.UsePhiFunction = false;
  p.Normalisation = 1.0;
  p.NormalisationStep = 0.01;
  p.FitNormalisation = false;
  p.NrIterations = 100;
  p.Randomness = 10;
  p.Weighting = "log";
  p.FitStep = 1.0;
  p.AbscissaMin = 0.1;
  p.AbscissaMax = 2.0;
  p.DiffuseScanType = "fixed 2T";
  p.ThetaDiffMin = 0.0;
  p.ThetaDiffMax = 2.0;
  p.ThetaDiffStep = 0.01;
  p.TwoThetaDiffMin = 0.0;
  p.TwoThetaDiffMax = 4.0;
  p.TwoThetaDiffStep = 0.01;
  p.AutoRangeDiff = true;
  p.AbscissaDiff = "deg";
  p.FormalismDiff = "DWBA";
  return p;
}

// The values are in the units the window's boxes show.
TZelmSheetValues DefaultFitZelmValues() {
  TZelmSheetValues z;
  z.BaseNameBox = "Nr16_Py20Ti70Py50_4";
  z.NptsBox = 100;
  z.Slit1box = 1.0;
  z.Slit2box = 0.6;
  z.D1box = 1450.0;
  z.D2box = 470.0;
  z.SampleLengthBox = 10.0;
  z.ScalingFactorBox = 1.0;
  z.CalDiff = 15.0;
  z.BackgroundBox = 0.0;
  z.PolarizerEffBox = 1.0;
  z.AnalyzerEffBox = 1.0;
  z.Flipper1EffBox = 1.0;
  z.Flipper2EffBox = 1.0;
  z.ainminbox = 0.0;
  z.ainmaxbox = 40.0;
  z.aoutminbox = 0.0;
  z.aoutmaxbox = 40.0;
  z.ANrPtsBox = 100;
  z.AresoBox = 1.0;
  z.Roughness = 4.0;
  z.LateralCorrelation = 100.0;
  z.ReplicationFactor = 1000.0;
  z.DomainsSize = 0.1;
  z.delta_Phi = 30.0;
  z.ReplicationFactorMag = 0.0;
  return z;
}

void MakeDefaultFitTables(const TFitTables& tables) {
  CheckTables(tables);
  MakeLayerTable(*tables.MultiLayerGrid, true);
  MakeLayerTable(*tables.MultiLayerGrid2, false);

  CellTable& sheet = *tables.ParametersGrid;
  sheet.SetColCount(3);
  sheet.SetRowCount(ParameterSheetRowCount());
  sheet.ClearAll();
  sheet.SetCell(0, 0, "KEYWORD");
  sheet.SetCell(1, 0, "VALUE");
  sheet.SetCell(2, 0, "COMMENT");
  // The keywords and comments come first, because WriteToSheet only writes into rows whose keyword
  // it knows.
  int r = 1;
  for (const TParameterSheetRow& row : ParameterSheetLayout()) {
    sheet.SetCell(0, r, row.keyword);
    sheet.SetCell(2, r, row.comment);
    ++r;
  }
  DefaultFitParameters().WriteToSheet(sheet, DefaultFitZelmValues());

  MakeSpectrumTable(*tables.LambdaSpectrumGrid, "Lambda (nm)");
  MakeSpectrumTable(*tables.ThetaSpectrumGrid, "Theta offset (deg)");

  CellTable& profiles = *tables.ProfilesGrid;
  profiles.SetColCount(kProfileCols);
  profiles.SetRowCount(kProfileRows);
  profiles.ClearAll();
  SetHeaders(profiles, kProfileCols, kProfileHeaders);
  for (int r = 1; r < kProfileRows; ++r) {
    profiles.SetInt(0, r, r);
    profiles.SetCell(1, r, "N");
  }

  CellTable& mds = *tables.MDSParamsGrid;
  mds.SetColCount(kMdsCols);
  mds.SetRowCount(kMdsRows);
  mds.ClearAll();
  mds.SetCell(0, 0, "Data set");
}

// The tables are built in a set of their own, so the window's tables play no part.
void WriteDefaultFitFile(const std::filesystem::path& file) {
  TFitTableSet set;
  MakeDefaultFitTables(set.Tables());
  WriteFitWorkbook(file, set.Tables());
}
