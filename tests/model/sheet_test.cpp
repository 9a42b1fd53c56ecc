// The parameter sheet: writing and reading the keyword rows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/ExperimentalParameters.h"
#include "model/ParameterSheetRows.h"
#include "parametersheet_support.h"
#include "platform/CellTable.h"

namespace {

// Angles are held in radians; kPi converts the sample's degree values.
constexpr double kPi = 3.14159265358979323846;

// The keyword order of a new sheet; MakeSheet puts keyword i on row i + 1.
const std::vector<std::string>& kKeywords = ParameterSheetKeywords();

// Column 0 holds the keyword, column 1 the value the writer fills and column 2 a note the writer
// must leave alone; row 0 is a header. The "%.3f" format gives written floats their three
// decimals.
CellTable MakeSheet(const std::vector<std::string>& keywords) {
  CellTable sheet(3, static_cast<int>(keywords.size()) + 1);
  sheet.SetFloatFormat("%.3f");
  sheet.SetCell(0, 0, "Keyword");
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    sheet.SetCell(0, static_cast<int>(i) + 1, keywords[i]);
    sheet.SetCell(2, static_cast<int>(i) + 1, "note " + std::to_string(i));
  }
  return sheet;
}

// Returns the first row from 1 on whose column 0 equals the keyword exactly, or -1 when none does.
int RowOf(const CellTable& sheet, const std::string& keyword) {
  for (int r = 1; r < sheet.RowCount(); ++r) {
    if (sheet.Cell(0, r) == keyword) return r;
  }
  return -1;
}

// Non-default values for most fields, lengths in metres and angles in radians, so a round trip
// shows any lost field or unit conversion that fails to invert. UseRoughnessFunction and
// UsePhiFunction keep their defaults and come back FALSE.
TExperimentalParameters Sample() {
  TExperimentalParameters p;
  p.Comment = "Fe/Cr multilayer";
  p.AbscissaUnits = "deg";
  p.Polarisation = "polarised";
  p.TimeOfFlight = true;
  p.CentralLambda = 0.43e-9;
  p.DeltaLambda = 0.01e-9;
  p.NrLambdaPoints = 5;
  p.LambdaWidthMultiplier = 2;
  p.IncidenceAngle = 0.4 * kPi / 180;
  p.DeltaTheta = 0.01 * kPi / 180;
  p.NrThetaPoints = 3;
  p.ThetaWidthMultiplier = 1.5;
  p.DistributionMode = "gaussian";
  p.ConvolutionCalculation = "QzFast";
  p.NrPointsInDQz = 11;
  p.QzWidthMultiplier = 2;
  p.FwhmFraction = 0.5;
  p.Particles = "neutrons";
  p.ScanRangeMin = 0.1;
  p.ScanRangeStep = 0.01;
  p.ScanRangeMax = 2;
  p.BeamWidth = 1;
  p.FieldMagnitude = 0.01;
  p.FieldTheta = 90 * kPi / 180;
  p.FieldPhi = 45 * kPi / 180;
  p.NrOfMultilayers = 10;
  p.ThicknessFunction = "0.1*z";
  p.UseThicknessFunction = true;
  p.RoughnessFunction = "0.5";
  p.MagnetizationFunction = "2";
  p.UseMagnetizationFunction = true;
  p.PhiFunction = "z";
  p.Normalisation = 1.25;
  p.NormalisationStep = 0.05;
  p.FitNormalisation = true;
  p.NrIterations = 200;
  p.Randomness = 30;
  p.Weighting = "log²";
  p.FitStep = 5;
  p.AbscissaMin = 0.2;
  p.AbscissaMax = 1.8;
  p.DiffuseScanType = "fixed 2T";
  p.ThetaDiffMin = 0.1;
  p.ThetaDiffMax = 1;
  p.ThetaDiffStep = 0.05;
  p.TwoThetaDiffMin = 0.2;
  p.TwoThetaDiffMax = 2;
  p.TwoThetaDiffStep = 0.1;
  p.AutoRangeDiff = true;
  p.AbscissaDiff = "deg";
  p.FormalismDiff = "DWBA";
  return p;
}

TEST(ParameterSheet, RoundTripKeepsEveryValue) {
  CellTable sheet = MakeSheet(kKeywords);
  CellTable lambdaGrid(3, 100), thetaGrid(3, 100);
  const TExperimentalParameters p = Sample();
  TZelmSheetValues zelm;
  zelm.BaseNameBox = "run";
  zelm.NptsBox = 200;
  zelm.Slit1box = 0.1;
  zelm.ANrPtsBox = 150;
  zelm.ReplicationFactorMag = 0.75;
  p.WriteToSheet(sheet, zelm);

  // The version row is written whatever the parameters hold.
  EXPECT_EQ(sheet.Cell(1, RowOf(sheet, "VERSION")), "1.700");
  // Lambda is written 1e9 times larger (0.43e-9 gives "0.430") and the field magnitude 1000 times
  // larger (0.01 gives "10.000"); integer fields are written without decimals and booleans as
  // "TRUE" or "FALSE".
  EXPECT_EQ(sheet.Cell(1, RowOf(sheet, "CENTRAL LAMBDA")), "0.430");
  EXPECT_EQ(sheet.Cell(1, RowOf(sheet, "SCAN RANGE MIN")), "0.100");
  EXPECT_EQ(sheet.Cell(1, RowOf(sheet, "FIELD MAGNITUDE")), "10.000");
  EXPECT_EQ(sheet.Cell(1, RowOf(sheet, "NR. LAMBDA POINTS")), "5");
  EXPECT_EQ(sheet.Cell(1, RowOf(sheet, "TOF")), "TRUE");
  EXPECT_EQ(sheet.Cell(1, RowOf(sheet, "USE ROUGHNESS FUNCTION")), "FALSE");
  // The Zelm point count goes through the float format and so reads "200.000".
  EXPECT_EQ(sheet.Cell(1, RowOf(sheet, "NR. POINTS")), "200.000");
  EXPECT_EQ(sheet.Cell(1, RowOf(sheet, "BASENAME")), "run");
  EXPECT_EQ(sheet.Cell(2, RowOf(sheet, "COMMENT")), "note 1");  // column 2 untouched
  for (const char* section : {"EXPERIMENTAL PARAMETERS", "FIELD", "MULTILAYERS",
                              "FITTING PARAMETERS", "DIFFUSE", "ZELM"}) {
    // Section heading rows take no value; the writer marks their keyword cell with the 0xFF0000
    // colour instead.
    EXPECT_TRUE(sheet.HasColor(0, RowOf(sheet, section))) << section;
    EXPECT_EQ(sheet.Color(0, RowOf(sheet, section)), 0xFF0000u) << section;
  }

  TExperimentalParameters q;
  TZelmSheetValues z;
  q.ReadFromSheet(sheet, lambdaGrid, thetaGrid, z);
  EXPECT_EQ(q.Comment, p.Comment);
  EXPECT_EQ(q.Polarisation, "polarised");
  EXPECT_TRUE(q.TimeOfFlight);
  EXPECT_DOUBLE_EQ(q.CentralLambda, 0.43e-9);
  EXPECT_DOUBLE_EQ(q.DeltaLambda, 0.01e-9);
  EXPECT_DOUBLE_EQ(q.IncidenceAngle, 0.4 * kPi / 180);
  EXPECT_DOUBLE_EQ(q.ScanRangeMin, 0.1);
  EXPECT_DOUBLE_EQ(q.FieldMagnitude, 0.01);
  EXPECT_DOUBLE_EQ(q.FieldPhi, 45 * kPi / 180);
  EXPECT_EQ(q.NrOfMultilayers, 10);
  EXPECT_EQ(q.ThicknessFunction, "0.1*z");
  EXPECT_TRUE(q.UseMagnetizationFunction);
  EXPECT_FALSE(q.UsePhiFunction);
  EXPECT_DOUBLE_EQ(q.NormalisationStep, 0.05);
  EXPECT_EQ(q.Weighting, "log²");
  EXPECT_EQ(q.NrIterations, 200);
  EXPECT_EQ(q.FormalismDiff, "DWBA");
  EXPECT_EQ(z.BaseNameBox, "run");
  EXPECT_EQ(z.NptsBox, 200);
  EXPECT_DOUBLE_EQ(z.Slit1box, 0.1);
  EXPECT_EQ(z.ANrPtsBox, 150);
  EXPECT_DOUBLE_EQ(z.ReplicationFactorMag, 0.75);
  // The read ends by building the distributions.
  EXPECT_EQ(q.LambdaValues.size(), 5u);
  // Each distribution gets one entry per point: 5 from NrLambdaPoints, 3 from NrThetaPoints.
  EXPECT_EQ(q.ThetaValues.size(), 3u);

  // A second round trip gives the same texts (0.100 stays 0.100).
  CellTable again = MakeSheet(kKeywords);
  q.WriteToSheet(again, z);
  // Compares column 1 row by row, so a value whose text changed after one read and write would
  // show here.
  for (int r = 1; r < sheet.RowCount(); ++r) EXPECT_EQ(again.Cell(1, r), sheet.Cell(1, r)) << r;
}

TEST(ParameterSheet, LayoutOfANewSheetListsEveryKeywordOnce) {
  const std::vector<TParameterSheetRow>& layout = ParameterSheetLayout();
  // The layout and the keyword list match entry for entry and every entry has a comment text; a
  // layout index is the sheet row minus one, hence the - 1 in the WEIGHTING lookup.
  ASSERT_EQ(layout.size(), kKeywords.size());
  for (std::size_t i = 0; i < layout.size(); ++i) {
    EXPECT_EQ(layout[i].keyword, kKeywords[i]) << i;
    ASSERT_NE(layout[i].comment, nullptr) << i;
  }
  EXPECT_STREQ(layout[0].comment, "fit file version");
  EXPECT_STREQ(layout[RowOf(MakeSheet(kKeywords), "WEIGHTING") - 1].comment,
               "linear, log, log\xC2\xB2");

  // Every laid-out row is one the sheet writes: a value, or the section colour.
  CellTable sheet(3, static_cast<int>(layout.size()) + 1);
  sheet.SetFloatFormat("%.3f");
  for (std::size_t i = 0; i < layout.size(); ++i)
    sheet.SetCell(0, static_cast<int>(i) + 1, layout[i].keyword);
  TZelmSheetValues zelm;
  zelm.BaseNameBox = "run";
  Sample().WriteToSheet(sheet, zelm);
  for (int r = 1; r < sheet.RowCount(); ++r)
    EXPECT_TRUE(!sheet.Cell(1, r).empty() || sheet.HasColor(0, r)) << sheet.Cell(0, r);
}

// Three decimals would lose the digits of 0.0005, so the writer falls back to a longer text and
// the read gives back the exact value.
TEST(ParameterSheet, ValuesBeyondThreeDecimalsKeepTheirValue) {
  CellTable sheet = MakeSheet({"VERSION", "SCAN RANGE STEP"});
  TExperimentalParameters p;
  p.ScanRangeStep = 0.0005;
  // The braces pass a default-constructed TZelmSheetValues.
  p.WriteToSheet(sheet, {});
  EXPECT_EQ(sheet.Cell(1, 2), "0.0005");
  CellTable grid(3, 100);
  TZelmSheetValues z;
  TExperimentalParameters q;
  q.ReadFromSheet(sheet, grid, grid, z);
  EXPECT_EQ(q.ScanRangeStep, 0.0005);
}

TEST(ParameterSheet, PartialSheetTouchesOnlyItsRows) {
  CellTable sheet = MakeSheet({"VERSION", "polarisation"});
  TExperimentalParameters p = Sample();
  p.WriteToSheet(sheet, {});
  EXPECT_EQ(sheet.Cell(1, 1), "1.700");
  EXPECT_EQ(sheet.Cell(1, 2), "polarised");  // the keyword matches in lower case

  sheet.SetCell(1, 2, "with spin-flip");
  TExperimentalParameters q = Sample();
  q.DistributionMode = "none";  // keep the distributions as they are
  CellTable grid(3, 100);
  TZelmSheetValues z;
  // Only the polarisation row changes q; every field without a row keeps the sample's value.
  q.ReadFromSheet(sheet, grid, grid, z);
  EXPECT_EQ(q.Polarisation, "with spin-flip");
  EXPECT_DOUBLE_EQ(q.CentralLambda, 0.43e-9);
  EXPECT_EQ(q.Comment, "Fe/Cr multilayer");
}

TEST(ParameterSheet, ReadRules) {
  CellTable sheet =
      MakeSheet({"TOF", "WEIGHTING", "FIELD MAGNITUDE", "INCIDENCE ANGLE", "NORMALISATIONSTEP",
                 "NR. POINTS", "NR. POINTS ALPHA", "USE PHI FUNCTION"});
  sheet.SetCell(1, 1, "true");  // lower case reads as false
  sheet.SetCell(1, 2, "LOG");   // capitals read as "linear"
  sheet.SetCell(1, 3, "10.000");
  sheet.SetCell(1, 4, "0.400");
  sheet.SetCell(1, 5, "0.020");
  sheet.SetCell(1, 6, "2.5");  // nearest integer, halves to even
  sheet.SetCell(1, 7, "3.5");
  sheet.SetCell(1, 8, "TRUE");
  // p starts with TimeOfFlight true and Weighting "log", so ending at false and "linear" shows the
  // read overwrote both.
  TExperimentalParameters p;
  p.TimeOfFlight = true;
  p.Weighting = "log";
  CellTable grid(3, 100);
  TZelmSheetValues z;
  p.ReadFromSheet(sheet, grid, grid, z);
  EXPECT_FALSE(p.TimeOfFlight);
  EXPECT_EQ(p.Weighting, "linear");
  // "10.000" is divided by 1000 and "0.400" is read as degrees, while the normalisation step
  // "0.020" is taken as is.
  EXPECT_DOUBLE_EQ(p.FieldMagnitude, 0.01);
  EXPECT_DOUBLE_EQ(p.IncidenceAngle, 0.4 * kPi / 180);
  EXPECT_DOUBLE_EQ(p.NormalisationStep, 0.02);
  // Half-to-even rounding: 2.5 gives 2 and 3.5 gives 4.
  EXPECT_EQ(z.NptsBox, 2);
  EXPECT_EQ(z.ANrPtsBox, 4);
  EXPECT_TRUE(p.UsePhiFunction);
}

// NR. LAMBDA POINTS needs integer text, unlike the Zelm point rows that round, so "5.000" fails
// the whole read.
TEST(ParameterSheet, UnreadableCellRaisesAndChangesNothing) {
  CellTable sheet = MakeSheet({"COMMENT", "CENTRAL LAMBDA", "NR. LAMBDA POINTS"});
  sheet.SetCell(1, 1, "new comment");
  sheet.SetCell(1, 2, "0.5");
  sheet.SetCell(1, 3, "5.000");  // an integer row holding a float
  TExperimentalParameters p = Sample();
  TZelmSheetValues z;
  CellTable grid(3, 100);
  // The comment and lambda rows come first yet neither is applied, so a read keeps its values only
  // once every cell has converted.
  EXPECT_THROW(p.ReadFromSheet(sheet, grid, grid, z), ECellConversion);
  EXPECT_EQ(p.Comment, "Fe/Cr multilayer");
  EXPECT_DOUBLE_EQ(p.CentralLambda, 0.43e-9);
}

}  // namespace
