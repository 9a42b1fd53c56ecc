// The parameter sheet: the keyword table in which the experiment settings
// travel with a fit file. Column 0 holds the keyword, column 1 the value in the
// sheet's units (nm, degrees, mT); column 2 is free text and never touched.
#include <cctype>
#include <string>
#include <variant>
#include <vector>

#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/ParameterSheetRows.h"
#include "platform/CellTable.h"
#include "platform/Rounding.h"

namespace {

using P = TExperimentalParameters;
using Z = TZelmSheetValues;

// Colour given to the keyword cell of section rows, by the writer and by the reader alike.
constexpr uint32_t kRed = 0xFF0000;
// Angle factors for FloatField: a field holding 0.01 rad is written as 0.01 * kDeg, about 0.573,
// and read back through kRad.
constexpr double kDeg = 180.0 / modelconst::kPi;  // radians to degrees
constexpr double kRad = modelconst::kPi / 180.0;  // degrees to radians

// Tags that carry no field: a Section row only colours its keyword cell, and a Version row only
// writes a fixed number.
struct Section {};
struct Version {};
// A double of the parameters reached through a member pointer. Every row of the table gives
// toSheet and toSi as a reciprocal pair (1e9 and 1e-9, kDeg and kRad, 1e3 and 1e-3, or 1 and 1),
// so a value written and read back returns to its SI value. For example, CentralLambda 5e-10 m is
// written as 0.5 nm.
struct FloatField {
  double P::*field;
  double toSheet = 1.0;  // factor SI -> sheet unit
  double toSi = 1.0;     // factor sheet unit -> SI
};
struct IntField {
  int32_t P::*field;
};
struct FlagField {
  bool P::*field;
};
struct TextField {
  std::string P::*field;
};
struct WeightingField {};
// The Zelm kinds address the separate TZelmSheetValues the caller passes in, and are stored
// without any unit factor.
struct ZelmFloat {
  double Z::*field;
};
struct ZelmCount {
  int Z::*field;
};
struct ZelmText {
  std::string Z::*field;
};

using RowKind = std::variant<Section, Version, FloatField, IntField, FlagField, TextField,
                             WeightingField, ZelmFloat, ZelmCount, ZelmText>;

// One keyword row: which field its value maps to, plus flags that let a row be written only
// (VERSION) or read and written without a row in a new sheet (NORMALISATIONSTEP).
struct SheetRow {
  const char* keyword;
  const char* comment;  // comment column of a new sheet
  RowKind kind;
  bool write = true;   // false: read only
  bool read = true;    // false: written only
  bool layout = true;  // false: an older spelling, without a row in a new sheet
};

// The one table that drives writing, reading and the layout of a new sheet; its order is the row
// order of a new sheet. It is built on the first call and shared by reference afterwards.
const std::vector<SheetRow>& SheetRows() {
  static const std::vector<SheetRow> rows = {
      {"VERSION", "fit file version", Version{}, true, false},
      {"COMMENT", "", TextField{&P::Comment}},
      {"ABSCISSE UNITS", "deg or nm-1", TextField{&P::AbscissaUnits}},
      {"EXPERIMENTAL PARAMETERS", "", Section{}},
      {"POLARISATION", "non polarised, polarised, with spin-flip, with SF high field",
       TextField{&P::Polarisation}},
      {"TOF", "TRUE or FALSE", FlagField{&P::TimeOfFlight}},
      {"CENTRAL LAMBDA", "nm", FloatField{&P::CentralLambda, 1e9, 1e-9}},
      {"DELTA LAMBDA", "nm (FWHM)", FloatField{&P::DeltaLambda, 1e9, 1e-9}},
      {"NR. LAMBDA POINTS", "odd", IntField{&P::NrLambdaPoints}},
      {"LAMBDA WIDTH MULTIPLIER", "", FloatField{&P::LambdaWidthMultiplier}},
      {"INCIDENCE ANGLE", "deg (time of flight)", FloatField{&P::IncidenceAngle, kDeg, kRad}},
      {"DELTA THETA", "deg (FWHM)", FloatField{&P::DeltaTheta, kDeg, kRad}},
      {"NR. THETA POINTS", "odd", IntField{&P::NrThetaPoints}},
      {"THETA WIDTH MULTIPLIER", "", FloatField{&P::ThetaWidthMultiplier}},
      {"CONVOLUTION", "gaussian, full theta, full lambda, full theta & lambda",
       TextField{&P::DistributionMode}},
      {"CONVOLUTION CALCULATION", "full, QzGaussian, QzFast",
       TextField{&P::ConvolutionCalculation}},
      {"NR. POINTS IN DQZ", "odd", IntField{&P::NrPointsInDQz}},
      {"QZ WIDTH MULTIPLIER", "", FloatField{&P::QzWidthMultiplier}},
      {"FWHM FRACTION", "", FloatField{&P::FwhmFraction}},
      {"PARTICLES", "neutrons or xrays", TextField{&P::Particles}},
      {"SCAN RANGE MIN", "abscissa units", FloatField{&P::ScanRangeMin}},
      {"SCAN RANGE STEP", "abscissa units", FloatField{&P::ScanRangeStep}},
      {"SCAN RANGE MAX", "abscissa units", FloatField{&P::ScanRangeMax}},
      {"BEAM WIDTH", "mm", FloatField{&P::BeamWidth}},
      {"FIELD", "", Section{}},
      {"FIELD MAGNITUDE", "mT", FloatField{&P::FieldMagnitude, 1e3, 1e-3}},
      {"FIELD THETA", "deg from the surface normal", FloatField{&P::FieldTheta, kDeg, kRad}},
      {"FIELD PHI", "deg in plane", FloatField{&P::FieldPhi, kDeg, kRad}},
      {"MULTILAYERS", "", Section{}},
      {"NR. OF MULTILAYERS", "repetitions of the ML block", IntField{&P::NrOfMultilayers}},
      {"THICKNESS FUNCTION", "f(z), z in nm", TextField{&P::ThicknessFunction}},
      {"USE THICKNESS FUNCTION", "TRUE or FALSE", FlagField{&P::UseThicknessFunction}},
      {"ROUGHNESS FUNCTION", "f(z), z in nm", TextField{&P::RoughnessFunction}},
      {"USE ROUGHNESS FUNCTION", "TRUE or FALSE", FlagField{&P::UseRoughnessFunction}},
      {"MAGNETIZATION FUNCTION", "f(z), z in nm", TextField{&P::MagnetizationFunction}},
      {"USE MAGNETIZATION FUNCTION", "TRUE or FALSE", FlagField{&P::UseMagnetizationFunction}},
      {"PHI FUNCTION", "f(z), z in nm", TextField{&P::PhiFunction}},
      {"USE PHI FUNCTION", "TRUE or FALSE", FlagField{&P::UsePhiFunction}},
      {"FITTING PARAMETERS", "", Section{}},
      {"NORMALISATION", "", FloatField{&P::Normalisation}},
      // The writer has always filled "NORMALISATION STEP" while older sheets
      // carry "NORMALISATIONSTEP"; both are written and read, and new sheets
      // have the first.
      {"NORMALISATION STEP", "", FloatField{&P::NormalisationStep}},
      {"NORMALISATIONSTEP", "", FloatField{&P::NormalisationStep}, true, true, false},
      {"FITTING NORMALISATION", "TRUE or FALSE", FlagField{&P::FitNormalisation}},
      {"NR. ITERATIONS", "", IntField{&P::NrIterations}},
      {"RANDOMNESS", "%", IntField{&P::Randomness}},
      {"WEIGHTING", "linear, log, log\xC2\xB2", WeightingField{}},
      {"FITSTEP", "%", FloatField{&P::FitStep}},
      {"ABSCISSE MIN", "abscissa units", FloatField{&P::AbscissaMin}},
      {"ABSCISSE MAX", "abscissa units", FloatField{&P::AbscissaMax}},
      {"DIFFUSE", "", Section{}},
      {"DIFFUSE SCAN TYPE", "fixed 2T, fixed T, fixed longit., 2D", TextField{&P::DiffuseScanType}},
      {"THETADIFF MIN", "deg", FloatField{&P::ThetaDiffMin}},
      {"THETADIFF MAX", "deg", FloatField{&P::ThetaDiffMax}},
      {"THETADIFF STEP", "deg", FloatField{&P::ThetaDiffStep}},
      {"2THETADIFF MIN", "deg", FloatField{&P::TwoThetaDiffMin}},
      {"2THETADIFF MAX", "deg", FloatField{&P::TwoThetaDiffMax}},
      {"2THETADIFF STEP", "deg", FloatField{&P::TwoThetaDiffStep}},
      {"AUTORANGEDIFF", "TRUE or FALSE", FlagField{&P::AutoRangeDiff}},
      {"ABSCISSEDIFF", "", TextField{&P::AbscissaDiff}},
      {"FORMALISMDIFF", "", TextField{&P::FormalismDiff}},
      {"ZELM", "", Section{}},
      {"BASENAME", "", ZelmText{&Z::BaseNameBox}},
      {"NR. POINTS", "", ZelmCount{&Z::NptsBox}},
      {"SLIT1", "mm", ZelmFloat{&Z::Slit1box}},
      {"SLIT2", "mm", ZelmFloat{&Z::Slit2box}},
      {"D1", "mm", ZelmFloat{&Z::D1box}},
      {"D2", "mm", ZelmFloat{&Z::D2box}},
      {"SAMPLE LENGTH", "mm", ZelmFloat{&Z::SampleLengthBox}},
      {"SCALING FACTOR SPECULAR", "", ZelmFloat{&Z::ScalingFactorBox}},
      {"SCALING FACTOR DIFFUSE", "", ZelmFloat{&Z::CalDiff}},
      {"BACKGROUND", "", ZelmFloat{&Z::BackgroundBox}},
      {"POLARIZER EFFICIENCY", "", ZelmFloat{&Z::PolarizerEffBox}},
      {"ANALYZER EFFICIENCY", "", ZelmFloat{&Z::AnalyzerEffBox}},
      {"FLIPPER1 EFFICIENCY", "", ZelmFloat{&Z::Flipper1EffBox}},
      {"FLIPPER2 EFFICIENCY", "", ZelmFloat{&Z::Flipper2EffBox}},
      {"ALPHA IN MIN", "mrad", ZelmFloat{&Z::ainminbox}},
      {"ALPHA IN MAX", "mrad", ZelmFloat{&Z::ainmaxbox}},
      {"ALPHA OUT MIN", "mrad", ZelmFloat{&Z::aoutminbox}},
      {"ALPHA OUT MAX", "mrad", ZelmFloat{&Z::aoutmaxbox}},
      {"NR. POINTS ALPHA", "", ZelmCount{&Z::ANrPtsBox}},
      {"ALPHA OUT RESOLUTION", "mrad", ZelmFloat{&Z::AresoBox}},
      {"ROUGHNESS", "nm", ZelmFloat{&Z::Roughness}},
      {"LATERAL CORRELATION", "nm", ZelmFloat{&Z::LateralCorrelation}},
      {"REPLICATION FACTOR", "", ZelmFloat{&Z::ReplicationFactor}},
      {"MAGNETIC DOMAINS SIZE", "", ZelmFloat{&Z::DomainsSize}},
      {"DELTA PHI", "deg", ZelmFloat{&Z::delta_Phi}},
      {"MAGNETIC REPLICATION FACTOR", "", ZelmFloat{&Z::ReplicationFactorMag}},
  };
  return rows;
}

std::string UpperAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Matches a column-0 cell against the table ignoring ASCII case, so "Tof" finds the TOF row. The
// linear scan returns the first match, or nullptr for a cell with no known keyword, which both
// callers skip.
const SheetRow* FindRow(const std::string& keyword) {
  const std::string key = UpperAscii(keyword);
  for (const SheetRow& row : SheetRows()) {
    if (key == row.keyword) return &row;
  }
  return nullptr;
}

// Narrows a 64-bit cell integer for an IntField; a cell of 3000000000, for example, raises
// ERangeError instead of wrapping.
int32_t ToInt32(long long v) {
  if (v < INT32_MIN || v > INT32_MAX) {
    throw ERangeError(std::string(kRangeCheckError) + ": integer " + std::to_string(v) +
                      " is out of range in the parameter sheet");
  }
  return static_cast<int32_t>(v);
}

// Nearest integer, halves to even, of a float cell.
int RoundCount(double v) {
  // Written as a negated range test so that a NaN, which fails both comparisons, is refused too.
  // Example: 2.5 gives 2 and 3.5 gives 4.
  if (!(v >= INT32_MIN && v <= INT32_MAX)) {
    throw ERangeError(std::string(kRangeCheckError) +
                      ": a point count of the parameter sheet is "
                      "out of range");
  }
  return static_cast<int>(rounding::RoundEven(v));
}

}  // namespace

// Keyword and comment of every table row whose layout flag is set, in table order, so a new sheet
// holds one row for the normalisation step rather than two.
const std::vector<TParameterSheetRow>& ParameterSheetLayout() {
  // Built once by the immediately invoked lambda; the pointers refer to the string literals of
  // SheetRows, so they stay valid for the whole run.
  static const std::vector<TParameterSheetRow> layout = [] {
    std::vector<TParameterSheetRow> rows;
    for (const SheetRow& row : SheetRows())
      if (row.layout) rows.push_back({row.keyword, row.comment});
    return rows;
  }();
  return layout;
}

// Fills column 1 of the rows already present in the sheet; rows are neither added nor reordered,
// row 0 is taken as the header and skipped, and column 2 is left as it is. A sheet holding both
// spellings of the normalisation step gets the same value in each.
void TExperimentalParameters::WriteToSheet(CellTable& sheet, const TZelmSheetValues& zelm) const {
  for (int r = 1; r < sheet.RowCount(); ++r) {
    const SheetRow* row = FindRow(sheet.Cell(0, r));
    // Unknown keywords and read-only rows are left untouched.
    if (row == nullptr || !row->write) continue;
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, Section>) {
            // Section keywords are coloured whether the sheet was last written or read.
            sheet.SetColor(0, r, kRed);
          } else if constexpr (std::is_same_v<K, Version>) {
            // VERSION always receives this same number; its row is never read back.
            sheet.SetFloat(1, r, 1.7);
          } else if constexpr (std::is_same_v<K, FloatField>) {
            // Converts the SI value to the sheet's unit.
            sheet.SetFloat(1, r, this->*k.field * k.toSheet);
          } else if constexpr (std::is_same_v<K, IntField>) {
            sheet.SetInt(1, r, this->*k.field);
          } else if constexpr (std::is_same_v<K, FlagField>) {
            // Spelled in upper case because the reader accepts only the exact text "TRUE".
            sheet.SetCell(1, r, this->*k.field ? "TRUE" : "FALSE");
          } else if constexpr (std::is_same_v<K, TextField>) {
            sheet.SetCell(1, r, this->*k.field);
          } else if constexpr (std::is_same_v<K, WeightingField>) {
            sheet.SetCell(1, r, Weighting);
          } else if constexpr (std::is_same_v<K, ZelmFloat>) {
            sheet.SetFloat(1, r, zelm.*k.field);
          } else if constexpr (std::is_same_v<K, ZelmCount>) {
            // Counts are written as floats and come back through RoundCount.
            sheet.SetFloat(1, r, zelm.*k.field);
          } else if constexpr (std::is_same_v<K, ZelmText>) {
            sheet.SetCell(1, r, zelm.*k.field);
          }
        },
        row->kind);
  }
}

// Reads every known, readable row into working copies, rebuilds the distributions from the two
// grids, and only then commits both the parameters and zelm. A conversion failure, an out-of-range
// integer or count, or a throw from BuildDistributions commits nothing, though section cells
// already coloured stay coloured.
void TExperimentalParameters::ReadFromSheet(CellTable& sheet, const CellTable& lambdaGrid,
                                            const CellTable& thetaGrid, TZelmSheetValues& zelm) {
  // Read into copies: a cell that cannot be read leaves the settings and the
  // box values as they were.
  TExperimentalParameters p = *this;
  TZelmSheetValues z = zelm;
  for (int r = 1; r < sheet.RowCount(); ++r) {
    const SheetRow* row = FindRow(sheet.Cell(0, r));
    // When both NORMALISATION STEP and NORMALISATIONSTEP are present, the one lower in the sheet
    // wins, since both write the same field.
    if (row == nullptr || !row->read) continue;
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, Section>) {
            // The reader colours section keywords as well, so a loaded sheet shows the same
            // highlighting as one just written.
            sheet.SetColor(0, r, kRed);
          } else if constexpr (std::is_same_v<K, FloatField>) {
            // Example: a DELTA LAMBDA cell of 0.05 nm is stored as 5e-11.
            p.*k.field = sheet.Float(1, r) * k.toSi;
          } else if constexpr (std::is_same_v<K, IntField>) {
            p.*k.field = ToInt32(sheet.Int(1, r));
          } else if constexpr (std::is_same_v<K, FlagField>) {
            // Only the exact text "TRUE" sets a flag; "true", "Yes" or an empty cell read as
            // false.
            p.*k.field = sheet.Cell(1, r) == "TRUE";
          } else if constexpr (std::is_same_v<K, TextField>) {
            p.*k.field = sheet.Cell(1, r);
          } else if constexpr (std::is_same_v<K, WeightingField>) {
            const std::string w = sheet.Cell(1, r);
            // Any other text, an empty cell included, falls back to "linear".
            p.Weighting = (w == "log" || w == "log²") ? w : "linear";
          } else if constexpr (std::is_same_v<K, ZelmFloat>) {
            z.*k.field = sheet.Float(1, r);
          } else if constexpr (std::is_same_v<K, ZelmCount>) {
            // A float cell such as 100.0 becomes the count 100; a NaN or a value beyond the int32
            // range throws.
            z.*k.field = RoundCount(sheet.Float(1, r));
          } else if constexpr (std::is_same_v<K, ZelmText>) {
            z.*k.field = sheet.Cell(1, r);
          }
        },
        row->kind);
  }
  // Runs on the copy after all rows are read, so the distributions are built from the new
  // settings; if it throws, nothing is committed.
  p.BuildDistributions(lambdaGrid, thetaGrid);
  *this = std::move(p);
  zelm = std::move(z);
}
