// The layer model: reading the layer table, potentials, fit marks, repeated
// blocks, linked parameters and the smoothness penalty.
#include "model/MultiLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/Profiles.h"
#include "parser/ParserErrors.h"
#include "platform/CellTable.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Factors the tests multiply by to predict the model's SI results, so each expected value is
// worked out apart from the model. kMu0MuB times Bohr magnetons per atom times atoms per cubic
// metre gives the magnetisation, as the M checks below use it.
constexpr double kKn = 4.171964372199373e-41;
constexpr double kKx = 1.17563452829955e-55;
constexpr double kMu0MuB = 1.1654152638721611e-29;
constexpr double kMuN = 9.6470662e-27;

// One table row as cell text in table units. Fields left out of the aggregate initialiser stay
// zero, with theta 90 and ml and profile empty, so {"4", "1"} sets only thickness and density.
struct Layer {
  std::string thickness = "0", density = "0", b = "0", bi = "0", m = "0", theta = "90", phi = "0",
              sigma = "0", ml = "", profile = "";
};

// Builds a CellTable in the layout ReadFromGrid reads. Column 1 holds the layer mark and column 2
// the description. Each value sits in an odd column from 3 to 17, with its fit mark in the even
// column after it. Column 23 marks the repeated block and column 24 holds the profile number. Row
// 0 is left free for headers.
class LayerTable {
 public:
  // 25 columns so that index 24, the profile column, exists.
  LayerTable() : grid(25, 1000) { grid.SetFloatFormat("%.3f"); }
  // Rows are numbered from 1, and each call returns the row it wrote. Fit-mark columns are left
  // empty, and FitMarks shows that an empty mark reads as locked.
  int Add(const Layer& l, const std::string& mark = "Y") {
    ++row;
    grid.SetCell(1, row, mark);
    grid.SetCell(2, row, "layer " + std::to_string(row));
    grid.SetCell(3, row, l.thickness);
    grid.SetCell(5, row, l.density);
    grid.SetCell(7, row, l.b);
    grid.SetCell(9, row, l.bi);
    grid.SetCell(11, row, l.m);
    grid.SetCell(13, row, l.theta);
    grid.SetCell(15, row, l.phi);
    grid.SetCell(17, row, l.sigma);
    grid.SetCell(23, row, l.ml);
    grid.SetCell(24, row, l.profile);
    return row;
  }
  CellTable grid;
  int row = 0;
};

// Polarised neutrons with one block repetition, which leaves RepetitionActive false. A FitStep of
// 10 makes a letter mark's step 10 percent of the value: a thickness of 4 nm gets a step of 0.4 nm
// in FitMarks.
TExperimentalParameters Neutrons() {
  TExperimentalParameters p;
  p.Particles = "neutrons";
  p.Polarisation = "polarised";
  p.CentralLambda = 0.5e-9;
  p.FitStep = 10;
  p.NrOfMultilayers = 1;
  return p;
}

// Table units are nm for thickness and sigma, 1e28 per cubic metre for density, fm for b and bi,
// and degrees for the angles. So 9.1 reads as 9.1e28, 9.45 as 9.45e-15 and 10 as 10e-9.
TEST(LayerTable, NeutronLayerInSiUnits) {
  LayerTable t;
  t.Add({"0", "9.1", "9.45", "0.01", "2", "90", "30", "0.5"});
  t.Add({"10", "5", "3", "0", "0", "90", "0", "0.3"});
  TMultiLayer m;
  m.ReadFromGrid(t.grid, Neutrons());
  ASSERT_EQ(m.LayerCount, 2u);
  ASSERT_EQ(m.Thickness.size(), 2u);
  EXPECT_EQ(m.Description[0], "layer 1");
  EXPECT_EQ(m.GridRow[1], 2);
  EXPECT_DOUBLE_EQ(m.Density[0], 9.1e28);
  EXPECT_DOUBLE_EQ(m.B[0], 9.45e-15);
  EXPECT_DOUBLE_EQ(m.Thickness[1], 10e-9);
  EXPECT_DOUBLE_EQ(m.Sigma[0], 0.5e-9);
  EXPECT_DOUBLE_EQ(m.Phi[0], 30 * kPi / 180);
  // 2 Bohr magnetons per atom at 9.1e28 per m3.
  EXPECT_DOUBLE_EQ(m.Magnetisation[0], 2 * 1.1654152638721611e-29 * 9.1e28);
  // Relative tolerances allow for the products being formed in another order. The imaginary part
  // is negative and built from bi instead of b.
  EXPECT_NEAR(m.PotentialRe[0], kKn * 9.1e28 * 9.45e-15, 1e-12 * m.PotentialRe[0]);
  EXPECT_NEAR(m.PotentialIm[0], -kKn * 9.1e28 * 0.01e-15, 1e-12 * std::fabs(m.PotentialIm[0]));
  // The spin-up and spin-down potentials differ from the real part by plus and minus kMuN times
  // the layer's magnetisation.
  EXPECT_DOUBLE_EQ(m.PotentialUp[0], m.PotentialRe[0] + kMuN * m.Magnetisation[0]);
  EXPECT_DOUBLE_EQ(m.PotentialDown[0], m.PotentialRe[0] - kMuN * m.Magnetisation[0]);
  // In-plane magnetisation without field: the induction is the magnetisation.
  EXPECT_DOUBLE_EQ(m.TotalInduction[0], m.Magnetisation[0]);
  EXPECT_NEAR(m.TotalInductionPhi[0], 30 * kPi / 180, 1e-12);
  EXPECT_NEAR(m.TotalInductionTheta[0], kPi / 2, 1e-12);
  EXPECT_FALSE(m.HasProfiles);
  EXPECT_FALSE(m.RepetitionActive);
  // Rows are coloured: a layer row's mark columns silver, others white.
  EXPECT_EQ(t.grid.Color(1, 1), 0xA6CAF0u);
  EXPECT_EQ(t.grid.Color(4, 1), 0xC0C0C0u);
  EXPECT_EQ(t.grid.Color(3, 1), 0xFFFFFFu);
  EXPECT_EQ(t.grid.Color(4, 5), 0xFFFFFFu);
}

// A field of 0.5 along the normal is added to an in-plane magnetisation M, giving a total of
// sqrt(M*M + 0.25) at polar angle acos(0.5 / total). The second layer has no density, so only the
// field remains there, at angle 0.
TEST(LayerTable, HighFieldModeSplitsWithTheTotalInduction) {
  LayerTable t;
  t.Add({"0", "8", "5", "0", "1", "90", "0"});
  t.Add({"0", "0", "0"});
  TExperimentalParameters p = Neutrons();
  p.Polarisation = "with SF high field";
  p.FieldMagnitude = 0.5;
  p.FieldTheta = 0;  // along the surface normal
  TMultiLayer m;
  m.ReadFromGrid(t.grid, p);
  const double M = 8e28 * kMu0MuB;
  const double total = std::sqrt(M * M + 0.25);
  EXPECT_DOUBLE_EQ(m.TotalInduction[0], total);
  EXPECT_DOUBLE_EQ(m.TotalInductionTheta[0], std::acos(0.5 / total));
  EXPECT_DOUBLE_EQ(m.PotentialUp[0], m.PotentialRe[0] + kMuN * total);
  // The ambient sees only the field.
  EXPECT_DOUBLE_EQ(m.TotalInduction[1], 0.5);
  EXPECT_EQ(m.TotalInductionTheta[1], 0.0);

  // UpdatePotentials uses Magnetisation whatever the mode, and leaves the last layer.
  const double up1 = m.PotentialUp[1];
  m.UpdatePotentials(p);
  // The split is kMuN times M, not the total induction that ReadFromGrid used.
  EXPECT_DOUBLE_EQ(m.PotentialUp[0], kKn * 8e28 * 5e-15 + kMuN * M);
  EXPECT_EQ(m.PotentialUp[1], up1);
}

// For x-rays the b and bi columns hold F and Fi, which are stored without a unit factor, so 14
// stays 14. The potentials are then kKx times density times F or Fi.
TEST(LayerTable, XrayPotentials) {
  LayerTable t;
  t.Add({"0", "6.02", "14", "0.4"});
  t.Add({"0", "0", "0"});
  TExperimentalParameters p;
  p.Particles = "xrays";
  p.CentralLambda = 0.154e-9;
  TMultiLayer m;
  m.ReadFromGrid(t.grid, p);
  EXPECT_EQ(m.F[0], 14);
  EXPECT_EQ(m.Fi[0], 0.4);
  EXPECT_NEAR(m.PotentialRe[0], kKx * 6.02e28 * 14, 1e-12 * m.PotentialRe[0]);
  EXPECT_NEAR(m.PotentialIm[0], -kKx * 6.02e28 * 0.4, 1e-12 * std::fabs(m.PotentialIm[0]));
}

// lock is 0 for a free parameter and -1 for a locked one, and letter is the mark after
// upper-casing.
struct MarkCase {
  const char* text;
  int lock;
  char letter;
  double step;  // m
};

// Every row has a thickness of 4 nm. Letter marks give 0.4 nm, and a number is an explicit step in
// nm whose sign is kept. "0", an empty cell, an unknown letter and "-" lock the value, with step
// 0.
TEST(LayerTable, FitMarks) {
  const std::vector<MarkCase> cases = {
      {"Y", 0, 'Y', 0.1 * 4e-9}, {"y", 0, 'Y', 0.1 * 4e-9}, {"b", 0, 'B', 0.1 * 4e-9},
      {"F", 0, 'F', 0.1 * 4e-9}, {"L", 0, 'L', 0.1 * 4e-9}, {"0.5", 0, '0', 0.5e-9},
      {"-0.2", 0, '0', -0.2e-9}, {"0", -1, '0', 0.0},       {"", -1, '0', 0.0},
      {"G", -1, '0', 0.0},       {"-", -1, '0', 0.0}};
  LayerTable t;
  for (const MarkCase& c : cases) {
    const int r = t.Add({"4", "1"});
    t.grid.SetCell(4, r, c.text);
  }
  TMultiLayer m;
  m.ReadFromGrid(t.grid, Neutrons());
  int free = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(m.FitLock[kKindThickness][i], cases[i].lock);
    EXPECT_EQ(m.FitLetter[kKindThickness][i], cases[i].letter);
    EXPECT_NEAR(m.FitStep[kKindThickness][i], cases[i].step, 1e-20);
    if (cases[i].lock == 0) ++free;
  }
  // Seven marks are free here, and every other fit column is empty and locked, so the count covers
  // thickness marks only.
  EXPECT_EQ(m.FreeParameterCount, free);
}

// Explicit steps get their value's unit factor. The M step is also scaled by the layer density,
// 2e28, as M itself is, giving 0.5 * kMu0MuB * 2e28.
TEST(LayerTable, ExplicitStepsAreConvertedLikeTheirValues) {
  LayerTable t;
  const int r = t.Add({"1", "2", "3", "0", "1.5", "90", "10"});
  t.grid.SetCell(6, r, "0.1");   // density step, 1e28 per m3
  t.grid.SetCell(8, r, "0.2");   // b step, fm
  t.grid.SetCell(12, r, "0.5");  // M step, Bohr magnetons per atom
  t.grid.SetCell(16, r, "5");    // phi step, degrees
  TMultiLayer m;
  m.ReadFromGrid(t.grid, Neutrons());
  EXPECT_DOUBLE_EQ(m.FitStep[kKindDensity][0], 0.1e28);
  EXPECT_DOUBLE_EQ(m.FitStep[kKindB][0], 0.2e-15);
  EXPECT_DOUBLE_EQ(m.FitStep[kKindM][0], 0.5 * kMu0MuB * 2e28);
  EXPECT_DOUBLE_EQ(m.FitStep[kKindPhi][0], 5 * kPi / 180);
  EXPECT_EQ(m.FreeParameterCount, 4);
}

// Without an exact "Y" in column 1 a row is skipped, so both rows are dropped and the layer arrays
// stay empty.
TEST(LayerTable, OnlyExactCapitalYMarksALayer) {
  LayerTable t;
  t.Add({"1"}, "y");
  t.Add({"2"}, "Yes");
  TMultiLayer m;
  m.ReadFromGrid(t.grid, Neutrons());
  EXPECT_EQ(m.LayerCount, 0u);
  EXPECT_TRUE(m.Thickness.empty());
  EXPECT_FALSE(m.HasProfiles);
}

// The second read takes column 7 as F, while B keeps what the neutron read stored.
TEST(LayerTable, ParametersOfTheOtherParticleKeepTheirValues) {
  LayerTable t;
  t.Add({"0", "1", "5"});
  TMultiLayer m;
  TExperimentalParameters p = Neutrons();
  m.ReadFromGrid(t.grid, p);
  EXPECT_DOUBLE_EQ(m.B[0], 5e-15);
  t.grid.SetCell(7, 1, "20");
  p.Particles = "xrays";
  m.ReadFromGrid(t.grid, p);
  EXPECT_EQ(m.F[0], 20);
  EXPECT_DOUBLE_EQ(m.B[0], 5e-15);  // not read for x-rays
}

// A profile cell must be an integer in range: 256 raises ERangeError and 1.5 raises
// ECellConversion. The thickness edited to 7 beforehand still reads 0 afterwards, so a failed read
// leaves the whole model as it was.
TEST(LayerTable, BadProfileCellRaisesAndKeepsTheModel) {
  LayerTable t;
  t.Add({"0", "1"});
  t.Add({"5", "2"});
  TMultiLayer m;
  m.ReadFromGrid(t.grid, Neutrons());
  t.grid.SetCell(24, 2, "256");
  t.grid.SetCell(3, 1, "7");
  EXPECT_THROW(m.ReadFromGrid(t.grid, Neutrons()), ERangeError);
  EXPECT_EQ(m.LayerCount, 2u);
  EXPECT_EQ(m.Thickness[0], 0.0);
  t.grid.SetCell(24, 2, "1.5");
  EXPECT_THROW(m.ReadFromGrid(t.grid, Neutrons()), ECellConversion);
  t.grid.SetCell(24, 2, "2");
  m.ReadFromGrid(t.grid, Neutrons());
  EXPECT_EQ(m.ProfileNumber[1], 2);
  EXPECT_TRUE(m.HasProfiles);
}

// The row 0 headers supply the captions in the message. Column 8 has no header and is reported as
// "fit step of b", after the header of the value column before it.
TEST(LayerTable, CellsThatAreNoNumbersStopTheReadNamingRowColumnAndText) {
  struct Case {
    int col;
    const char* text;
    const char* caption;
  };
  // A number beyond the range of a double is none, also once in the model's
  // units (a density of 1e290 is 1e318 per cubic metre).
  const Case bad[] = {
      {3, "abc", "Thickness"}, {5, "29,5", "Density"},        {7, "10.3 fm", "b"},
      {17, "0.5.1", "Sigma"},  {8, "0,1", "fit step of b"},   {24, "2x", "Profile"},
      {11, "1e", "M"},         {3, "1e400", "Thickness"},     {5, "-1e400", "Density"},
      {5, "1e290", "Density"}, {8, "1e400", "fit step of b"},
  };
  for (const Case& k : bad) {
    SCOPED_TRACE(k.text);
    LayerTable t;
    const std::pair<int, const char*> headers[] = {
        {3, "Thickness"}, {5, "Density"}, {7, "b"}, {11, "M"}, {17, "Sigma"}, {24, "Profile"}};
    for (const auto& [col, header] : headers) t.grid.SetCell(col, 0, header);
    t.Add({"0", "1"});
    t.Add({"5", "2"});
    TMultiLayer m;
    m.ReadFromGrid(t.grid, Neutrons());
    // Row 1 is changed as well, so that a read which stopped half way would show up as a thickness
    // of 7 nm.
    t.grid.SetCell(3, 1, "7");
    t.grid.SetCell(k.col, 2, k.text);
    try {
      m.ReadFromGrid(t.grid, Neutrons());
      ADD_FAILURE() << "read without error";
    } catch (const ECellConversion& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("row 2"), std::string::npos) << text;
      EXPECT_NE(text.find("\"" + std::string(k.caption) + "\""), std::string::npos) << text;
      EXPECT_NE(text.find("\"" + std::string(k.text) + "\""), std::string::npos) << text;
    }
    EXPECT_EQ(m.Thickness[0], 0.0);  // the model is as it was
    EXPECT_EQ(m.LayerCount, 2u);
  }
  // Blanks around a number, an empty cell, an exponent and the fit words stay valid.
  LayerTable t;
  // Blanks are trimmed, an empty density reads as 0 and "1e1" reads as 10 fm. "N" and "-" both
  // lock the value.
  t.Add({" 7 ", "", "1e1"});
  t.grid.SetCell(4, 1, "N");
  t.grid.SetCell(6, 1, "-");
  t.grid.SetCell(8, 1, " 0.5 ");
  TMultiLayer m;
  m.ReadFromGrid(t.grid, Neutrons());
  EXPECT_DOUBLE_EQ(m.Thickness[0], 7e-9);
  EXPECT_EQ(m.Density[0], 0.0);
  EXPECT_DOUBLE_EQ(m.B[0], 10e-15);
  EXPECT_EQ(m.FitLock[kKindThickness][0], -1);
  EXPECT_EQ(m.FitLock[kKindDensity][0], -1);
  EXPECT_DOUBLE_EQ(m.FitStep[kKindB][0], 0.5e-15);
}

// Substrate, two layers of the repeated block, top.
class RepetitionTest : public ::testing::Test {
 protected:
  // Rows 2 and 3 carry "Y" and "y" in column 23, so a lower-case mark also joins the block, which
  // is repeated three times.
  RepetitionTest() {
    t.Add({"0", "1", "1", "0", "0", "90", "0", "0.1"});
    t.Add({"2", "2", "1", "0", "1", "90", "0", "0.2", "Y"});
    t.Add({"3", "3", "1", "0", "1", "90", "0", "0.3", "y"});
    t.Add({"0", "4", "1"});
    p = Neutrons();
    p.NrOfMultilayers = 3;
  }
  // Densities in units of 1e28, so the expansion order can be compared as small numbers.
  std::vector<double> ExpandedDensities() const {
    std::vector<double> d;
    for (double v : m.Expanded.Density) d.push_back(v / 1e28);
    return d;
  }
  LayerTable t;
  TExperimentalParameters p;
  TMultiLayer m;
};

TEST_F(RepetitionTest, BlockIsRepeatedBetweenSubstrateAndTop) {
  m.ReadFromGrid(t.grid, p);
  EXPECT_TRUE(m.RepetitionActive);
  // In the expanded list, index 3 is the second copy of row 2, index 4 a copy of row 3, and index
  // 5 the third copy of row 2.
  EXPECT_EQ(ExpandedDensities(), (std::vector<double>{1, 2, 3, 2, 3, 2, 3, 4}));
  EXPECT_EQ(m.Expanded.Thickness[3], 2e-9);
  EXPECT_EQ(m.Expanded.Sigma[4], 0.3e-9);
  EXPECT_EQ(m.Expanded.PotentialUp[5], m.PotentialUp[1]);
  EXPECT_EQ(m.LayerCount, 4u);  // the layers themselves are unchanged
}

TEST_F(RepetitionTest, NoRepetitionBelowTwoAndNothingEmittedBelowOne) {
  p.NrOfMultilayers = 1;
  m.ReadFromGrid(t.grid, p);
  EXPECT_FALSE(m.RepetitionActive);
  p.NrOfMultilayers = 0;
  // Called directly: with 0 repetitions the block is emitted no times, leaving substrate and top.
  m.ExpandRepetitions(p);
  EXPECT_EQ(ExpandedDensities(), (std::vector<double>{1, 4}));
}

TEST_F(RepetitionTest, OnlyTheFirstBlockIsRepeated) {
  Layer second{"1", "5", "1"};
  second.ml = "Y";  // a second block, separated from the first by layer 3
  t.Add(second);
  t.Add({"0", "6", "1"});
  m.ReadFromGrid(t.grid, p);
  // Density 5 is absent: the second marked layer is left out of the expansion, not kept once.
  EXPECT_EQ(ExpandedDensities(), (std::vector<double>{1, 2, 3, 2, 3, 2, 3, 4, 6}));
}

TEST_F(RepetitionTest, DepthFunctionsSeeTheDepthOverAllRepetitions) {
  p.RoughnessFunction = "z";
  p.UseRoughnessFunction = true;
  p.ThicknessFunction = "1";
  p.UseThicknessFunction = true;
  p.MagnetizationFunction = "z/10";
  p.UseMagnetizationFunction = true;
  m.ReadFromGrid(t.grid, p);
  // Thicknesses 2 + 1 and 3 + 1 nm: the depth after each block layer grows
  // over all six of them.
  const std::vector<double> depth = {3, 7, 10, 14, 17, 21};
  // Indices 1 to 6 are the six expanded block layers. For example k = 2 is the second copy of row
  // 2 at 10 nm depth, so sigma is 10 nm and M is 1 Bohr magneton per atom at density 2e28.
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(m.Expanded.Sigma[1 + k], depth[k] * 1e-9, 1e-18);
    const double M = m.Expanded.Density[1 + k] * kMu0MuB * depth[k] / 10;
    EXPECT_NEAR(m.Expanded.Magnetisation[1 + k], M, 1e-12 * M);
    // The spin-up potential follows the depth-dependent magnetisation, not the table value.
    EXPECT_NEAR(m.Expanded.PotentialUp[1 + k], m.Expanded.PotentialRe[1 + k] + kMuN * M, 1e-40);
  }
  EXPECT_NEAR(m.Expanded.Thickness[1], 3e-9, 1e-18);
  EXPECT_NEAR(m.Expanded.Thickness[2], 4e-9, 1e-18);
  // Layers outside the block keep their values.
  EXPECT_DOUBLE_EQ(m.Expanded.Sigma[0], 0.1e-9);
}

// No UsePhiFunction is set, yet the malformed expression still raises EMathParserError. The
// fixture's fresh model then has no layers stored.
TEST_F(RepetitionTest, UnusedExpressionIsStillCompiled) {
  p.PhiFunction = "z+";
  EXPECT_THROW(m.ReadFromGrid(t.grid, p), EMathParserError);
  EXPECT_EQ(m.LayerCount, 0u);
}

// Rows 1 and 3 share letter A in the density fit column, and row 2 has B. Propagating under
// "rho_n" sets only A-linked densities and recomputes their potentials.
TEST(LinkedParameters, LetterLinksLayersOfOneParameterKind) {
  LayerTable t;
  for (int i = 0; i < 3; ++i) t.Add({"1", "2", "3", "0", "1"});
  t.grid.SetCell(6, 1, "A");
  t.grid.SetCell(6, 3, "A");
  t.grid.SetCell(6, 2, "B");
  TMultiLayer m;
  m.ReadFromGrid(t.grid, Neutrons());
  PropagateLinkedParameter(m, "A", "rho_n", 4e28);
  EXPECT_EQ(m.Density[0], 4e28);
  EXPECT_EQ(m.Density[1], 2e28);
  EXPECT_EQ(m.Density[2], 4e28);
  EXPECT_DOUBLE_EQ(m.PotentialRe[2], kKn * 4e28 * 3e-15);
  EXPECT_DOUBLE_EQ(m.PotentialUp[2], m.PotentialRe[2] + kMuN * m.Magnetisation[2]);
  // 'L' and unknown names change nothing.
  const TMultiLayer before = m;
  PropagateLinkedParameter(m, "L", "rho_n", 9e28);
  PropagateLinkedParameter(m, "A", "density", 9e28);
  PropagateLinkedParameter(m, "A", "z", 9e-9);  // thickness marks carry no letter
  EXPECT_EQ(m.Density, before.Density);
  EXPECT_EQ(m.Thickness, before.Thickness);
}

TEST(SmoothnessPenalty, SumsOverNeighboursOfOneSmoothProfile) {
  TMultiLayer m;
  m.LayerCount = 4;
  // Layers 0 to 2 belong to profile 1.
  m.Resize(4);
  m.Density = {1e28, 3e28, 2e28, 2e28};
  m.Magnetisation = {2 * kMu0MuB * 1e28, 0, 0, 0};
  m.ProfileNumber[0] = m.ProfileNumber[1] = m.ProfileNumber[2] = 1;
  TProfiles profiles;
  profiles.Shape[1] = "smooth";
  profiles.Weight[1] = 0.5;
  profiles.Parameter[1] = "rho";
  // A smooth profile with weight 0.5 on rho sums the absolute density steps between neighbours in
  // units of 1e28: |3 - 1| + |2 - 3| = 3, times 0.5.
  EXPECT_DOUBLE_EQ(m.CalculateSmoothnessPenalty(profiles), 0.5 * (2 + 1));
  profiles.Parameter[1] = "M";  // the value of the first layer, not a change
  // M is counted in Bohr magnetons per atom: layer 0 has 2 and the others 0, giving 0.5 * 2.
  EXPECT_DOUBLE_EQ(m.CalculateSmoothnessPenalty(profiles), 0.5 * 2);
  profiles.Shape[1] = "cos";
  // A shape other than smooth adds nothing.
  EXPECT_EQ(m.CalculateSmoothnessPenalty(profiles), 0.0);
  m.ProfileNumber[0] = m.ProfileNumber[1] = 4;
  // Profile number 4 is rejected with ERangeError by the penalty calculation.
  EXPECT_THROW(m.CalculateSmoothnessPenalty(profiles), ERangeError);
}

}  // namespace
