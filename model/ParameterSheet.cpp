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
#include "platform/CellTable.h"
#include "platform/Rounding.h"

namespace {

using P = TExperimentalParameters;
using Z = TZelmSheetValues;

constexpr uint32_t kRed = 0xFF0000;
constexpr double kDeg = 180.0 / modelconst::kPi;  // radians to degrees
constexpr double kRad = modelconst::kPi / 180.0;  // degrees to radians

struct Section {};
struct Version {};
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

struct SheetRow {
  const char* keyword;
  RowKind kind;
  bool write = true;  // false: read only
  bool read = true;   // false: written only
};

const std::vector<SheetRow>& SheetRows() {
  static const std::vector<SheetRow> rows = {
      {"VERSION", Version{}, true, false},
      {"COMMENT", TextField{&P::Comment}},
      {"ABSCISSE UNITS", TextField{&P::AbscissaUnits}},
      {"EXPERIMENTAL PARAMETERS", Section{}},
      {"POLARISATION", TextField{&P::Polarisation}},
      {"TOF", FlagField{&P::TimeOfFlight}},
      {"CENTRAL LAMBDA", FloatField{&P::CentralLambda, 1e9, 1e-9}},
      {"DELTA LAMBDA", FloatField{&P::DeltaLambda, 1e9, 1e-9}},
      {"NR. LAMBDA POINTS", IntField{&P::NrLambdaPoints}},
      {"LAMBDA WIDTH MULTIPLIER", FloatField{&P::LambdaWidthMultiplier}},
      {"INCIDENCE ANGLE", FloatField{&P::IncidenceAngle, kDeg, kRad}},
      {"DELTA THETA", FloatField{&P::DeltaTheta, kDeg, kRad}},
      {"NR. THETA POINTS", IntField{&P::NrThetaPoints}},
      {"THETA WIDTH MULTIPLIER", FloatField{&P::ThetaWidthMultiplier}},
      {"CONVOLUTION", TextField{&P::DistributionMode}},
      {"CONVOLUTION CALCULATION", TextField{&P::ConvolutionCalculation}},
      {"NR. POINTS IN DQZ", IntField{&P::NrPointsInDQz}},
      {"QZ WIDTH MULTIPLIER", FloatField{&P::QzWidthMultiplier}},
      {"FWHM FRACTION", FloatField{&P::FwhmFraction}},
      {"PARTICLES", TextField{&P::Particles}},
      {"SCAN RANGE MIN", FloatField{&P::ScanRangeMin}},
      {"SCAN RANGE STEP", FloatField{&P::ScanRangeStep}},
      {"SCAN RANGE MAX", FloatField{&P::ScanRangeMax}},
      {"BEAM WIDTH", FloatField{&P::BeamWidth}},
      {"FIELD", Section{}},
      {"FIELD MAGNITUDE", FloatField{&P::FieldMagnitude, 1e3, 1e-3}},
      {"FIELD THETA", FloatField{&P::FieldTheta, kDeg, kRad}},
      {"FIELD PHI", FloatField{&P::FieldPhi, kDeg, kRad}},
      {"MULTILAYERS", Section{}},
      {"NR. OF MULTILAYERS", IntField{&P::NrOfMultilayers}},
      {"THICKNESS FUNCTION", TextField{&P::ThicknessFunction}},
      {"USE THICKNESS FUNCTION", FlagField{&P::UseThicknessFunction}},
      {"ROUGHNESS FUNCTION", TextField{&P::RoughnessFunction}},
      {"USE ROUGHNESS FUNCTION", FlagField{&P::UseRoughnessFunction}},
      {"MAGNETIZATION FUNCTION", TextField{&P::MagnetizationFunction}},
      {"USE MAGNETIZATION FUNCTION", FlagField{&P::UseMagnetizationFunction}},
      {"PHI FUNCTION", TextField{&P::PhiFunction}},
      {"USE PHI FUNCTION", FlagField{&P::UsePhiFunction}},
      {"FITTING PARAMETERS", Section{}},
      {"NORMALISATION", FloatField{&P::Normalisation}},
      // The writer has always filled "NORMALISATION STEP" while older sheets
      // carry "NORMALISATIONSTEP"; both are written and read.
      {"NORMALISATION STEP", FloatField{&P::NormalisationStep}},
      {"NORMALISATIONSTEP", FloatField{&P::NormalisationStep}},
      {"FITTING NORMALISATION", FlagField{&P::FitNormalisation}},
      {"NR. ITERATIONS", IntField{&P::NrIterations}},
      {"RANDOMNESS", IntField{&P::Randomness}},
      {"WEIGHTING", WeightingField{}},
      {"FITSTEP", FloatField{&P::FitStep}},
      {"ABSCISSE MIN", FloatField{&P::AbscissaMin}},
      {"ABSCISSE MAX", FloatField{&P::AbscissaMax}},
      {"DIFFUSE", Section{}},
      {"DIFFUSE SCAN TYPE", TextField{&P::DiffuseScanType}},
      {"THETADIFF MIN", FloatField{&P::ThetaDiffMin}},
      {"THETADIFF MAX", FloatField{&P::ThetaDiffMax}},
      {"THETADIFF STEP", FloatField{&P::ThetaDiffStep}},
      {"2THETADIFF MIN", FloatField{&P::TwoThetaDiffMin}},
      {"2THETADIFF MAX", FloatField{&P::TwoThetaDiffMax}},
      {"2THETADIFF STEP", FloatField{&P::TwoThetaDiffStep}},
      {"AUTORANGEDIFF", FlagField{&P::AutoRangeDiff}},
      {"ABSCISSEDIFF", TextField{&P::AbscissaDiff}},
      {"FORMALISMDIFF", TextField{&P::FormalismDiff}},
      {"ZELM", Section{}},
      {"BASENAME", ZelmText{&Z::BaseNameBox}},
      {"NR. POINTS", ZelmCount{&Z::NptsBox}},
      {"SLIT1", ZelmFloat{&Z::Slit1box}},
      {"SLIT2", ZelmFloat{&Z::Slit2box}},
      {"D1", ZelmFloat{&Z::D1box}},
      {"D2", ZelmFloat{&Z::D2box}},
      {"SAMPLE LENGTH", ZelmFloat{&Z::SampleLengthBox}},
      {"SCALING FACTOR SPECULAR", ZelmFloat{&Z::ScalingFactorBox}},
      {"SCALING FACTOR DIFFUSE", ZelmFloat{&Z::CalDiff}},
      {"BACKGROUND", ZelmFloat{&Z::BackgroundBox}},
      {"POLARIZER EFFICIENCY", ZelmFloat{&Z::PolarizerEffBox}},
      {"ANALYZER EFFICIENCY", ZelmFloat{&Z::AnalyzerEffBox}},
      {"FLIPPER1 EFFICIENCY", ZelmFloat{&Z::Flipper1EffBox}},
      {"FLIPPER2 EFFICIENCY", ZelmFloat{&Z::Flipper2EffBox}},
      {"ALPHA IN MIN", ZelmFloat{&Z::ainminbox}},
      {"ALPHA IN MAX", ZelmFloat{&Z::ainmaxbox}},
      {"ALPHA OUT MIN", ZelmFloat{&Z::aoutminbox}},
      {"ALPHA OUT MAX", ZelmFloat{&Z::aoutmaxbox}},
      {"NR. POINTS ALPHA", ZelmCount{&Z::ANrPtsBox}},
      {"ALPHA OUT RESOLUTION", ZelmFloat{&Z::AresoBox}},
      {"ROUGHNESS", ZelmFloat{&Z::Roughness}},
      {"LATERAL CORRELATION", ZelmFloat{&Z::LateralCorrelation}},
      {"REPLICATION FACTOR", ZelmFloat{&Z::ReplicationFactor}},
      {"MAGNETIC DOMAINS SIZE", ZelmFloat{&Z::DomainsSize}},
      {"DELTA PHI", ZelmFloat{&Z::delta_Phi}},
      {"MAGNETIC REPLICATION FACTOR", ZelmFloat{&Z::ReplicationFactorMag}},
  };
  return rows;
}

std::string UpperAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const SheetRow* FindRow(const std::string& keyword) {
  const std::string key = UpperAscii(keyword);
  for (const SheetRow& row : SheetRows()) {
    if (key == row.keyword) return &row;
  }
  return nullptr;
}

int32_t ToInt32(long long v) {
  if (v < INT32_MIN || v > INT32_MAX) {
    throw ERangeError(std::string(kRangeCheckError) + ": integer " + std::to_string(v) +
                      " is out of range in the parameter sheet");
  }
  return static_cast<int32_t>(v);
}

// Nearest integer, halves to even, of a float cell.
int RoundCount(double v) {
  if (!(v >= INT32_MIN && v <= INT32_MAX)) {
    throw ERangeError(std::string(kRangeCheckError) +
                      ": a point count of the parameter sheet is "
                      "out of range");
  }
  return static_cast<int>(rounding::RoundEven(v));
}

}  // namespace

void TExperimentalParameters::WriteToSheet(CellTable& sheet, const TZelmSheetValues& zelm) const {
  for (int r = 1; r < sheet.RowCount(); ++r) {
    const SheetRow* row = FindRow(sheet.Cell(0, r));
    if (row == nullptr || !row->write) continue;
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, Section>) {
            sheet.SetColor(0, r, kRed);
          } else if constexpr (std::is_same_v<K, Version>) {
            sheet.SetFloat(1, r, 1.7);
          } else if constexpr (std::is_same_v<K, FloatField>) {
            sheet.SetFloat(1, r, this->*k.field * k.toSheet);
          } else if constexpr (std::is_same_v<K, IntField>) {
            sheet.SetInt(1, r, this->*k.field);
          } else if constexpr (std::is_same_v<K, FlagField>) {
            sheet.SetCell(1, r, this->*k.field ? "TRUE" : "FALSE");
          } else if constexpr (std::is_same_v<K, TextField>) {
            sheet.SetCell(1, r, this->*k.field);
          } else if constexpr (std::is_same_v<K, WeightingField>) {
            sheet.SetCell(1, r, Weighting);
          } else if constexpr (std::is_same_v<K, ZelmFloat>) {
            sheet.SetFloat(1, r, zelm.*k.field);
          } else if constexpr (std::is_same_v<K, ZelmCount>) {
            sheet.SetFloat(1, r, zelm.*k.field);
          } else if constexpr (std::is_same_v<K, ZelmText>) {
            sheet.SetCell(1, r, zelm.*k.field);
          }
        },
        row->kind);
  }
}

void TExperimentalParameters::ReadFromSheet(CellTable& sheet, const CellTable& lambdaGrid,
                                            const CellTable& thetaGrid, TZelmSheetValues& zelm) {
  // Read into copies: a cell that cannot be read leaves the settings and the
  // box values as they were.
  TExperimentalParameters p = *this;
  TZelmSheetValues z = zelm;
  for (int r = 1; r < sheet.RowCount(); ++r) {
    const SheetRow* row = FindRow(sheet.Cell(0, r));
    if (row == nullptr || !row->read) continue;
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, Section>) {
            sheet.SetColor(0, r, kRed);
          } else if constexpr (std::is_same_v<K, FloatField>) {
            p.*k.field = sheet.Float(1, r) * k.toSi;
          } else if constexpr (std::is_same_v<K, IntField>) {
            p.*k.field = ToInt32(sheet.Int(1, r));
          } else if constexpr (std::is_same_v<K, FlagField>) {
            p.*k.field = sheet.Cell(1, r) == "TRUE";
          } else if constexpr (std::is_same_v<K, TextField>) {
            p.*k.field = sheet.Cell(1, r);
          } else if constexpr (std::is_same_v<K, WeightingField>) {
            const std::string w = sheet.Cell(1, r);
            p.Weighting = (w == "log" || w == "log²") ? w : "linear";
          } else if constexpr (std::is_same_v<K, ZelmFloat>) {
            z.*k.field = sheet.Float(1, r);
          } else if constexpr (std::is_same_v<K, ZelmCount>) {
            z.*k.field = RoundCount(sheet.Float(1, r));
          } else if constexpr (std::is_same_v<K, ZelmText>) {
            z.*k.field = sheet.Cell(1, r);
          }
        },
        row->kind);
  }
  p.BuildDistributions(lambdaGrid, thetaGrid);
  *this = std::move(p);
  zelm = std::move(z);
}
