// The diffuse calculations of the tab "ZELM": the stack partition, the input
// files of the outside programs byte for byte, the pnr fit result and ".ref"
// readers, the library calls (recorded, and once through the real library),
// and the time-of-flight and Zeeman maps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "platform/CellTable.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/ZeemanMaps.h"
#include "simulation/ZelmInputFiles.h"
#include "simulation/ZelmLibraryCalls.h"
#include "spectra/Spectrum.h"

namespace fs = std::filesystem;

namespace {

// One table row per layer, from the substrate up; `block` marks the repeated
// block.
struct Row {
  // Each cell is held as the text typed into the table, and a brace list fills the fields in this
  // order, so {"20", "9.1", "10.3"} sets thickness, density and b and leaves the rest "0".
  std::string thickness = "0", density = "0", b = "0", m = "0", phi = "0", sigma = "0";
  bool block = false;
  // Left empty, the layer's thickness or roughness is not marked; "Y" marks it, as the fit-file
  // test does for the top film's thickness and the substrate's roughness.
  std::string fitThickness = "", fitSigma = "";
};

// The repetition count becomes NrOfMultilayers, which the stack partition reports as NRep; the
// default of 1 gives a stack with no repeated block.
TExperimentalParameters Neutrons(int repetitions = 1) {
  TExperimentalParameters p;
  p.AbscissaUnits = "deg";
  p.Polarisation = "with spin-flip";
  p.Particles = "neutrons";
  // The wavelength is in metres: 0.43e-9 m is written as "4.30" Angstrom in "mult.ent" and packed
  // as 4.3.
  p.CentralLambda = 0.43e-9;
  p.NrOfMultilayers = repetitions;
  return p;
}

// Rows go into the table from row 1 on, so Row index i is table row i + 1; error messages that
// name a table row count this way.
TMultiLayer Model(const std::vector<Row>& rows, const TExperimentalParameters& p) {
  // The grid is large enough for the 163-row case further down.
  CellTable grid(25, 1000);
  grid.SetFloatFormat("%.2f");
  int r = 0;
  for (const Row& l : rows) {
    ++r;
    grid.SetCell(1, r, "Y");
    grid.SetCell(3, r, l.thickness);
    grid.SetCell(4, r, l.fitThickness);
    grid.SetCell(5, r, l.density);
    grid.SetCell(7, r, l.b);
    grid.SetCell(11, r, l.m);
    // Every row gets the same "90" in column 13, whatever the Row holds.
    grid.SetCell(13, r, "90");
    grid.SetCell(15, r, l.phi);
    grid.SetCell(17, r, l.sigma);
    grid.SetCell(18, r, l.fitSigma);
    // Only marked rows get "Y" in column 23, so the block is the run of rows whose `block` is
    // true.
    if (l.block) grid.SetCell(23, r, "Y");
  }
  TMultiLayer m;
  // The model is built only from what ReadFromGrid takes from the table and from the parameters,
  // so each test depends only on its rows.
  m.ReadFromGrid(grid, p);
  return m;
}

// Substrate, two magnetic films, vacuum.
TMultiLayer TwoFilms(const TExperimentalParameters& p) {
  // As the file tests show, Nb is density times b over 10: the top film gives 5 x 4 / 10 = 2.000
  // and the lower film 9.1 x 10.3 / 10 = 9.373. The substrate gives 9 x 4.15 / 10 = 3.735.
  return Model({{"0", "9", "4.15", "0", "0", "0.4"},
                {"20", "9.1", "10.3", "1.5", "30", "0.6"},
                {"30", "5", "4", "0", "0", "0.5"},
                {"0", "0", "0", "0", "0", "0"}},
               p);
}

// These values give a 100 x 100 map. The limit tests change one field at a time from here, so any
// refusal they see comes from that field alone.
TZelmControls Defaults() {
  TZelmControls c;
  TZelmSheetValues& b = c.Boxes;
  b.BaseNameBox = "Nr16_Py20Ti70Py50_4";
  b.NptsBox = 0;
  b.Slit1box = 1;
  b.Slit2box = 0.6;
  b.SampleLengthBox = 10;
  b.D1box = 1450;
  b.D2box = 470;
  b.ScalingFactorBox = 1;
  b.CalDiff = 15;
  b.PolarizerEffBox = 1;
  b.AnalyzerEffBox = 1;
  b.Flipper1EffBox = 1;
  b.Flipper2EffBox = 1;
  b.ainmaxbox = 40;
  b.aoutmaxbox = 40;
  // The point count per map side must lie between 2 and 200; the tests move it to 0, 1, 201 and
  // small values such as 4 or 5.
  b.ANrPtsBox = 100;
  b.AresoBox = 1;
  b.Roughness = 4;
  b.LateralCorrelation = 100;
  b.ReplicationFactor = 1000;
  b.DomainsSize = 0.1;
  b.delta_Phi = 30;
  b.ReplicationFactorMag = 0;
  return c;
}

// Reading in binary keeps every "\r\n" and the single 0xB0 degree byte, so comparisons are byte
// for byte.
std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Splits on "\r\n" only. A final "\r\n" adds no empty last line, while a blank line in the middle
// yields "".
std::vector<std::string> FileLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::string all = Bytes(file), line;
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = all.find("\r\n", at);
    // When no "\r\n" is left, end is npos, and the substr length wraps so that it takes the rest
    // of the text.
    lines.push_back(all.substr(at, end - at));
    // Jumps past the two-byte separator, or to the end when none was found, which ends the loop.
    at = end == std::string::npos ? all.size() : end + 2;
  }
  return lines;
}

class ZelmFiles : public ::testing::Test {
 protected:
  // Each process gets its own directory under the system temp folder, so runs in parallel
  // processes do not share "mult.ent" or the output files.
  ZelmFiles() : dir(fs::temp_directory_path() / ("zelm_test_" + std::to_string(::getpid()))) {
    // Files left from an earlier run in the same process id are removed first.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Spectres1D and Spectres2D are global stores. Clearing them here and in the destructor lets
    // every test count spectra from zero.
    Spectres1D.Clear();
    Spectres2D.Clear();
  }
  ~ZelmFiles() override {
    fs::remove_all(dir);
    Spectres1D.Clear();
    Spectres2D.Clear();
  }
  // Scratch folder for every file a test writes or reads back.
  fs::path dir;
};

// ---------------------------------------------------------------- the stack

TEST(ZelmStack, PartitionWithAndWithoutRepetition) {
  // With one repetition the whole film stack counts as the cell, repeated once, with nothing above
  // or below it.
  const TExperimentalParameters plain = Neutrons();
  const TZelmStack s = ZelmStackPartition(TwoFilms(plain), plain);
  EXPECT_EQ(s.NTop, 0);
  EXPECT_EQ(s.NCell, 2);
  EXPECT_EQ(s.NRep, 1);
  EXPECT_EQ(s.NBelow, 0);
  // Layers lists the films from the top down, 2 then 1; the substrate (0) and the vacuum (3) are
  // not in it.
  EXPECT_EQ(s.Layers, (std::vector<std::size_t>{2, 1}));

  // Eight layers: substrate, one unmarked, two marked, three unmarked, vacuum.
  const TExperimentalParameters rep = Neutrons(5);
  // Index 0 is the substrate and 7 the vacuum; the films 1 to 6 get thicknesses of 1 to 6 nm.
  std::vector<Row> rows(8);
  for (int i = 1; i < 7; ++i) rows[i].thickness = std::to_string(i);
  // Rows 2 and 3 form the block, leaving films 4, 5, 6 above it and film 1 below it.
  rows[2].block = rows[3].block = true;
  const TZelmStack r = ZelmStackPartition(Model(rows, rep), rep);
  // NTop 3 counts films 6, 5, 4, and NBelow 1 counts film 1.
  EXPECT_EQ(r.NTop, 3);
  EXPECT_EQ(r.NCell, 2);
  EXPECT_EQ(r.NRep, 5);
  EXPECT_EQ(r.NBelow, 1);
  EXPECT_EQ(r.Layers, (std::vector<std::size_t>{6, 5, 4, 3, 2, 1}));
  // Each repeated layer counts once per repetition: 3 + 5 x 2 + 1 = 14.
  EXPECT_EQ(r.ExpandedCount(), 3 + 5 * 2 + 1);
}

TEST(ZelmStack, LimitsAreCheckedBeforeAnythingIsWritten) {
  // A two-layer block repeated 130 times makes 260 layers, more than the limit of 250.
  const TExperimentalParameters rep = Neutrons(130);
  std::vector<Row> rows(4);
  rows[1].block = rows[2].block = true;
  const TMultiLayer m = Model(rows, rep);  // 260 layers once repeated
  // The exception comes from building the lines, so nothing can reach a file before the limit is
  // checked.
  EXPECT_THROW(ZelmInputLines(Defaults(), m, rep, TZelmPolarisationLines::FirstLine), EModelError);
  TZelmControls many = Defaults();
  // 201 points on a side is one more than the maximum of 200.
  many.Boxes.ANrPtsBox = 201;
  const TExperimentalParameters plain = Neutrons();
  EXPECT_THROW(ZelmInputLines(many, TwoFilms(plain), plain, TZelmPolarisationLines::FirstLine),
               EModelError);
  // A default-built model has no layers, and the packing refuses it.
  TMultiLayer empty;
  TZelmParameters params{};
  EXPECT_THROW(PackZelmParameters(Defaults(), empty, plain, params), EModelError);
  TZelmControls one = Defaults();
  one.Boxes.ANrPtsBox = 1;
  // One point is below the minimum of 2; the same bounds hold for the packing and for "mult.ent".
  EXPECT_THROW(PackZelmParameters(one, TwoFilms(plain), plain, params), EModelError);
}

// Every value on which the library or the console program would stop (or
// give results for a length that cannot be) is refused by the packing and by
// the writers of "mult.ent", with a message that names the value and the
// range it must lie in.
TEST(ZelmStack, ValuesTheCalculationsCannotTakeAreRefusedNamingTheirRange) {
  // Each case starts from Defaults and the two films, then changes one value or swaps in its own
  // rows and parameters.
  const TExperimentalParameters plain = Neutrons();
  const TExperimentalParameters rep = Neutrons(130);
  std::vector<Row> repeated(4);
  repeated[1].block = repeated[2].block = true;
  // With substrate and vacuum not sent, 163 rows give 161 layers, one more than the 160 allowed.
  std::vector<Row> many(163);  // 161 layers sent: more than the 1000 values hold
  for (Row& r : many) r.thickness = "1";
  // Table rows count from 1, so the "-5" film at index 2 is named as row 3 in the message.
  std::vector<Row> negative = {{"0"}, {"20"}, {"-5"}, {"0"}};  // the upper film, in row 3
  struct Case {
    const char* name;
    std::function<void(TZelmControls&)> change;
    const std::vector<Row>* rows;  // the two films when null
    const TExperimentalParameters* params;
    std::vector<const char*> message;  // pieces of the message
    bool inMultEnt;                    // refused by the writers of "mult.ent" too
  };
  // Turns a pointer to a double field of the sheet into a change that sets only that field.
  const auto box = [](double TZelmSheetValues::*field, double v) {
    return [field, v](TZelmControls& c) { c.Boxes.*field = v; };
  };
  // Used by the cases whose bad value lies in the rows, not in the boxes.
  const auto keep = [](TZelmControls&) {};
  const std::vector<Case> cases = {
      {"260 layers once repeated", keep, &repeated, &rep, {"260", "at most 250"}, true},
      {"161 layers sent", keep, &many, &plain, {"at most 160", "161"}, false},
      {"201 points on a map side",
       [](TZelmControls& c) { c.Boxes.ANrPtsBox = 201; },
       nullptr,
       &plain,
       {"2 and 200"},
       true},
      {"one point",
       [](TZelmControls& c) { c.Boxes.ANrPtsBox = 1; },
       nullptr,
       &plain,
       {"2 and 200"},
       false},
      {"no points",
       [](TZelmControls& c) { c.Boxes.ANrPtsBox = 0; },
       nullptr,
       &plain,
       {"2 and 200"},
       false},
      {"roughness replication 2^31",
       box(&TZelmSheetValues::ReplicationFactor, 2147483648.0),
       nullptr,
       &plain,
       {"replication factor of the roughness is 2147483648", "between -2147483648 and 2147483647"},
       true},
      {"roughness replication 1e10",
       box(&TZelmSheetValues::ReplicationFactor, 1e10),
       nullptr,
       &plain,
       {"is 10000000000;", "between -2147483648 and 2147483647"},
       true},
      {"roughness replication below -2^31",
       box(&TZelmSheetValues::ReplicationFactor, -2147483649.0),
       nullptr,
       &plain,
       {"is -2147483649;", "between -2147483648 and 2147483647"},
       true},
      {"roughness replication not a number",
       box(&TZelmSheetValues::ReplicationFactor, NAN),
       nullptr,
       &plain,
       {"replication factor of the roughness", "between"},
       true},
      {"magnetic replication 2^31",
       box(&TZelmSheetValues::ReplicationFactorMag, 2147483648.0),
       nullptr,
       &plain,
       {"magnetic replication factor is 2147483648", "between -2147483648 and 2147483647"},
       true},
      {"magnetic replication infinite",
       box(&TZelmSheetValues::ReplicationFactorMag, INFINITY),
       nullptr,
       &plain,
       {"magnetic replication factor", "between"},
       true},
      {"negative sample length",
       box(&TZelmSheetValues::SampleLengthBox, -10),
       nullptr,
       &plain,
       {"sample length is -10;", "0 or more"},
       true},
      {"negative correlation length",
       box(&TZelmSheetValues::LateralCorrelation, -0.5),
       nullptr,
       &plain,
       {"lateral correlation length of the roughness is -0.5;", "0 or more"},
       true},
      {"negative domain size",
       box(&TZelmSheetValues::DomainsSize, -0.1),
       nullptr,
       &plain,
       {"average size of the magnetic domains is -0.1;", "0 or more"},
       true},
      // The efficiencies are the lengths of the polarisation vectors.
      {"polariser efficiency 7",
       box(&TZelmSheetValues::PolarizerEffBox, 7),
       nullptr,
       &plain,
       {"polariser efficiency is 7;", "between -1 and 1"},
       true},
      {"analyser efficiency just below -1",
       box(&TZelmSheetValues::AnalyzerEffBox, -1.001),
       nullptr,
       &plain,
       {"analyser efficiency is -1.001;", "between -1 and 1"},
       true},
      {"polariser efficiency not a number",
       box(&TZelmSheetValues::PolarizerEffBox, NAN),
       nullptr,
       &plain,
       {"polariser efficiency", "between -1 and 1"},
       true},
      {"negative layer thickness",
       keep,
       &negative,
       &plain,
       {"thickness of the layer in row 3 is -5 nm;", "0 or more"},
       true},
  };
  // For every case the packing must throw and leave its array untouched. Cases flagged for
  // "mult.ent" must also throw from both line layouts and from the non-collinear writer.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TZelmControls c = Defaults();
    k.change(c);
    // A null row pointer selects the two films under the case's parameters.
    const TMultiLayer m = k.rows ? Model(*k.rows, *k.params) : TwoFilms(*k.params);
    TZelmParameters params;
    // With every slot at -7, a packing that wrote something before throwing would change
    // params[0].
    params.fill(-7);
    try {
      PackZelmParameters(c, m, *k.params, params);
      ADD_FAILURE() << "packed";
    } catch (const EModelError& e) {
      for (const char* piece : k.message)
        EXPECT_NE(std::string(e.what()).find(piece), std::string::npos) << e.what();
    }
    EXPECT_EQ(params[0], -7);  // nothing packed
    // Cases flagged false are checked against the packing only.
    if (!k.inMultEnt) continue;
    for (const auto layout :
         {TZelmPolarisationLines::FirstLine, TZelmPolarisationLines::MiddleLine})
      EXPECT_THROW(ZelmInputLines(c, m, *k.params, layout), EModelError);
    EXPECT_THROW(ZelmNonCollInputLines(c, m, *k.params), EModelError);
  }
}

// Values at the edge of what the calculations define are packed and written
// unchanged.
TEST(ZelmStack, EdgeValuesThatTheCalculationsDefinePass) {
  // Each value sits on the edge of its range. It must be packed at its slot exactly as given, with
  // no rounding or clamping, and "mult.ent" must be built from it without a throw.
  const TExperimentalParameters p = Neutrons();
  const TMultiLayer m = TwoFilms(p);
  const struct {
    const char* name;
    double TZelmSheetValues::*field;
    double value;
    int slot;  // where the packing puts it (0-based)
  } cases[] = {
      {"largest roughness replication", &TZelmSheetValues::ReplicationFactor, 2147483647.9, 43},
      {"smallest roughness replication", &TZelmSheetValues::ReplicationFactor, -2147483648.5, 43},
      {"roughness replication 0", &TZelmSheetValues::ReplicationFactor, 0, 43},
      {"negative roughness replication", &TZelmSheetValues::ReplicationFactor, -3, 43},
      {"largest magnetic replication", &TZelmSheetValues::ReplicationFactorMag, 2147483647, 40},
      {"negative magnetic replication", &TZelmSheetValues::ReplicationFactorMag, -1, 40},
      {"zero sample length", &TZelmSheetValues::SampleLengthBox, 0, 2},
      {"zero correlation length", &TZelmSheetValues::LateralCorrelation, 0, 42},
      {"zero domain size", &TZelmSheetValues::DomainsSize, 0, 39},
      {"zero roughness", &TZelmSheetValues::Roughness, 0, 41},
      {"zero second slit distance", &TZelmSheetValues::D2box, 0, 4},
      {"zero slit", &TZelmSheetValues::Slit1box, 0, 0},
      {"zero smallest angle", &TZelmSheetValues::ainminbox, 0, 12},
      {"zero polarisation", &TZelmSheetValues::PolarizerEffBox, 0, 6},
      {"full polarisation", &TZelmSheetValues::PolarizerEffBox, 1, 6},
      {"full polarisation reversed", &TZelmSheetValues::AnalyzerEffBox, -1, 9},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TZelmControls c = Defaults();
    c.Boxes.*k.field = k.value;
    TZelmParameters params{};
    ASSERT_NO_THROW(PackZelmParameters(c, m, p, params));
    // Exact equality: 2147483647.9 and -2147483648.5 reach their slot unrounded.
    EXPECT_EQ(params[static_cast<std::size_t>(k.slot)], k.value);
    EXPECT_NO_THROW(ZelmInputLines(c, m, p, TZelmPolarisationLines::MiddleLine));
  }
  // A negative rms roughness is sent as it is (in Angstrom).
  TZelmControls rough = Defaults();
  // The roughness is entered in nm, and -4 nm is packed as -40 Angstrom at slot 41.
  rough.Boxes.Roughness = -4;
  TZelmParameters packed{};
  ASSERT_NO_THROW(PackZelmParameters(rough, m, p, packed));
  EXPECT_EQ(packed[41], -40);
  EXPECT_NO_THROW(ZelmNonCollInputLines(rough, m, p));
  // A film of no thickness is sent as it is.
  const TMultiLayer thin = Model({{"0"}, {"0", "9", "4.15"}, {"-0"}, {"0"}}, p);
  TZelmParameters params{};
  EXPECT_NO_THROW(PackZelmParameters(Defaults(), thin, p, params));
  EXPECT_NO_THROW(ZelmInputLines(Defaults(), thin, p, TZelmPolarisationLines::FirstLine));
  EXPECT_NO_THROW(ZelmNonCollInputLines(Defaults(), thin, p));
}

// ---------------------------------------------------------------- files

TEST_F(ZelmFiles, MultEntHeadStackAndTailByteForByte) {
  const TExperimentalParameters p = Neutrons();
  const TMultiLayer m = TwoFilms(p);
  const fs::path file = dir / "mult.ent";
  // WriteZelmFile ends every line, the last one included, with "\r\n", as the checks of the first
  // 29 bytes and the last two bytes show.
  WriteZelmFile(file, ZelmInputLines(Defaults(), m, p, TZelmPolarisationLines::FirstLine));
  const std::string bytes = Bytes(file);
  // 29 bytes: the three of "1.0", the tab, the 23 of the label and the two of "\r\n".
  EXPECT_EQ(bytes.substr(0, 29), "1.0\tFirst slit opening (mm)\r\n");
  const std::vector<std::string> l = FileLines(file);
  ASSERT_GE(l.size(), 22u);
  EXPECT_EQ(l[3], "1450.0\tDistance slit1-sample (mm)");
  EXPECT_EQ(l[6], "1.00\tPiy");
  EXPECT_EQ(l[7], "0.00\tPix incident polarization (polarizer)");
  // 0.43e-9 m written as 4.30 Angstrom, with the degree sign as the single byte 0xB0.
  EXPECT_EQ(l[14], "4.30\tlambda (A\xB0)");  // one byte 0xB0
  EXPECT_EQ(l[19], "100\tnumber of points in alpha i");
  EXPECT_EQ(l[21], "");
  const std::vector<std::string> stack(l.begin() + 22, l.begin() + 22 + 4 + 14 + 4);
  // Every film gets the box's angle plus 0.01 (90.01 with the defaults) and the box's delta phi of
  // 30, not the layer's own phi.
  const std::vector<std::string> expected = {
      "0\tno layer on top of the ML", "", "2\tnumber of layers in the unit cell", "",
      // the top film first, with the box's angle and width
      "300.0\tthickness (A\xB0)", "2.000\tNb (in A\xB0-\xB2) *1e-6",
      "0.000\tNbi (in A\xB0-\xB2) *1e-6", "0.000\tNmag (in A\xB0-\xB2) *1e-6",
      "90.01\tphi (deg) 0 along Ox, 90\xB0 along Oy", "30.0\tdelta phi (deg)", "",
      "200.0\tthickness (A\xB0)", "9.373\tNb (in A\xB0-\xB2) *1e-6",
      "0.000\tNbi (in A\xB0-\xB2) *1e-6", l[22 + 4 + 7 + 3],
      "90.01\tphi (deg) 0 along Ox, 90\xB0 along Oy", "30.0\tdelta phi (deg)", "",
      "1\tnumber of repetitions of the unit cell", "", "0\tno layer under the ML", ""};
  EXPECT_EQ(stack, expected);
  // The magnetic film's Nmag is taken from the file itself, so only its being nonzero is fixed
  // here.
  EXPECT_NE(l[22 + 4 + 7 + 3].substr(0, 5), "0.000");  // the magnetic film's Nmag
  // The substrate's Nb, 9 x 4.15 / 10 = 3.735, opens the last 22 lines.
  EXPECT_EQ(l[22 + 22], "3.735\tsubstrate Nb (in A\xB0-\xB2) *1e-6");
  // The lateral correlation length of 100 nm is written as 1000.0 Angstrom, ten lines after the
  // substrate's Nb.
  EXPECT_EQ(l[22 + 22 + 10], "1000.0\tletaral correlation length");
  EXPECT_EQ(l.back(), "100\tnumber of points in alpha f");
  // Head, stack and tail hold 22 lines each.
  EXPECT_EQ(l.size(), 22u + 22u + 22u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");

  // For the console program the efficiencies stand on the middle lines.
  const auto fo = ZelmInputLines(Defaults(), m, p, TZelmPolarisationLines::MiddleLine);
  const auto first = ZelmInputLines(Defaults(), m, p, TZelmPolarisationLines::FirstLine);
  EXPECT_EQ(fo[6], "0.00\tPix incident polarization (polarizer)");
  EXPECT_EQ(fo[7], "1.00\tPiy");
  EXPECT_EQ(fo[11], "1.00\tPfy");
  EXPECT_EQ(std::vector<std::string>(fo.begin() + 14, fo.end()),
            std::vector<std::string>(first.begin() + 14, first.end()));
}

TEST_F(ZelmFiles, NonCollinearFileSendsTheLayersOwnAngles) {
  const TExperimentalParameters p = Neutrons();
  // The non-collinear lines have the same head as the MiddleLine layout, then bare counts and
  // values with no labels.
  const auto l = ZelmNonCollInputLines(Defaults(), TwoFilms(p), p);
  EXPECT_EQ(l[6], "0.00\tPix incident polarization (polarizer)");
  EXPECT_EQ(l[7], "1.00\tPiy");
  // Bare counts, six-line blocks (no delta phi), the layer's phi + 0.01.
  EXPECT_EQ(l[22], "0");
  // The cell count is 2, after the top count "0" and a blank line.
  EXPECT_EQ(l[24], "2");
  EXPECT_EQ(l[26], "300");
  // The top film's phi of 0 plus 0.01.
  EXPECT_EQ(l[30], "0.01");
  EXPECT_EQ(l[32], "200");
  // The lower film's phi of 30 plus 0.01.
  EXPECT_EQ(l[36], "30.01");
  EXPECT_EQ(l[37], "");
  // Repetitions of the cell, after the blank that closes the lower film's block.
  EXPECT_EQ(l[38], "1");
  EXPECT_EQ(l.back(), "100");
}

TEST_F(ZelmFiles, PnrFileCountsAndListsTheFreeParameters) {
  const TExperimentalParameters p = Neutrons();
  // Substrate, two films and vacuum; the missing fields keep their defaults of "0".
  std::vector<Row> rows = {{"0", "9", "4.15"}, {"20", "9.1", "10.3"}, {"30", "5", "4"}, {}};
  rows[2].fitThickness = "Y";  // top layer's thickness
  rows[0].fitSigma = "Y";      // substrate's roughness
  const TMultiLayer m = Model(rows, p);
  const auto l = PnrInputLines(Defaults(), m, p);
  // The up-up reference file is named from the base-name box plus ".uu.ref".
  EXPECT_EQ(l[6], "Nr16_Py20Ti70Py50_4.uu.ref");
  // The wavelength is written here as "4.3", without the fixed two decimals of "mult.ent".
  EXPECT_EQ(l[15], "4.3");
  const std::size_t n = 2;  // layers sent
  // Only the presence of a line "2" is asserted; the checks below use the line's place counted
  // from the end.
  const auto count = std::find(l.begin(), l.end(), "2");
  ASSERT_NE(count, l.end());
  // The last 12 lines form the tail. The line just before it holds 2, the number of marked values.
  const std::size_t at = l.size() - 12;
  EXPECT_EQ(l[at - 1], "2");
  // With n = 2 films sent, the first tail line is "1 " followed by 7 x 2 + 6 = 20 and a trailing
  // space.
  EXPECT_EQ(l[at], "1 " + std::to_string(7 * n + 6) + " ");
  EXPECT_EQ(
      std::vector<std::string>(l.end() - 11, l.end()),
      (std::vector<std::string>{"", "0", "2", "2 16", "", "0.001", "1", "", "0", "1 15", ""}));
  TMultiLayer all = m;
  for (auto& lock : all.FitLock) std::fill(lock.begin(), lock.end(), 0);
  // Twenty rows give 18 layers sent; all-zero fit locks free every value.
  std::vector<Row> many(20);
  const TMultiLayer big = Model(many, p);
  TMultiLayer free = big;
  for (auto& lock : free.FitLock) std::fill(lock.begin(), lock.end(), 0);
  // 18 x 7 + 6 = 132 exceeds 100, so the lines are refused.
  EXPECT_THROW(PnrInputLines(Defaults(), free, p), EModelError);  // 18 x 7 + 6 > 100
}

TEST_F(ZelmFiles, PnrFitResultIsReadWholeBeforeTheModelChanges) {
  const TExperimentalParameters p = Neutrons();
  TMultiLayer m = TwoFilms(p);
  // The layout is the chi value, one skipped line, eight values per film, one skipped line, then
  // six values for the substrate.
  std::vector<std::string> lines = {"1.5", "ignored"};
  for (int layer = 0; layer < 2; ++layer)
    for (const char* v : {"250", "4.5", "0.01", "2.3123558447154874853", "90", "45", "7", "x"})
      lines.push_back(v);
  // The line between the film blocks and the substrate block is skipped.
  lines.push_back("ignored");
  for (const char* v : {"2", "0", "0", "90", "0", "3"}) lines.push_back(v);
  {
    std::ofstream out(dir / "result_last.txt", std::ios::binary);
    for (const auto& s : lines) out << s << "\r\n";
  }
  const TMultiLayer before = m;
  // Returns the chi value from the first line and writes the read values into m.
  const double chi = ReadPnrFitResult(dir / "result_last.txt", m, p);
  EXPECT_DOUBLE_EQ(chi, 1.5);
  // The first block goes to the top film, index 2; its 250 Angstrom become 250e-10 m.
  EXPECT_DOUBLE_EQ(m.Thickness[2], 250e-10);
  EXPECT_DOUBLE_EQ(m.Magnetisation[2], 1.0);
  // The substrate's last value, 3, becomes a roughness of 3e-10 m.
  EXPECT_DOUBLE_EQ(m.Sigma[0], 3e-10);
  // The second value of a block is the scattering density: B times Density times 1e-14 gives back
  // 4.5 for the lower film.
  EXPECT_DOUBLE_EQ(m.B[1] * m.Density[1] * 1e-14, 4.5);
  // The substrate block holds no thickness, so the substrate's thickness stays as it was.
  EXPECT_DOUBLE_EQ(m.Thickness[0], before.Thickness[0]);  // the substrate's is not read
  // The vacuum (density 0) would keep its b; a short file changes nothing.
  lines.resize(lines.size() - 1);
  {
    std::ofstream out(dir / "short.txt", std::ios::binary);
    for (const auto& s : lines) out << s << "\r\n";
  }
  const TMultiLayer read = m;
  // The last substrate value is missing, so the read throws. Thickness and roughness stay
  // unchanged, because the whole file is read before the model is touched.
  EXPECT_THROW(ReadPnrFitResult(dir / "short.txt", m, p), EModelError);
  EXPECT_EQ(m.Thickness, read.Thickness);
  EXPECT_EQ(m.Sigma, read.Sigma);
}

TEST_F(ZelmFiles, RefCurvesStoreAllFourOrNothing) {
  // The four spin channels, three lines each, in the "\r\n" form written elsewhere.
  for (const char* ch : {"uu", "dd", "ud", "du"}) {
    std::ofstream out(dir / (std::string("b.") + ch + ".ref"), std::ios::binary);
    out << "0.1 10\r\n0.2 20\r\n0.3 30\r\n";
  }
  // CountFileLines gives 3 for a file ending in "\r\n", with no extra empty line.
  EXPECT_EQ(CountFileLines(dir / "b.uu.ref"), 3);
  // Asks for 2 of the 3 points; the up-up curve is stored as "b_uu".
  LoadRefCurves(dir, "b", 2);
  const spectre* uu = GetSpectrum(Spectres1D, "b_uu");
  ASSERT_NE(uu, nullptr);
  EXPECT_EQ(uu->Nx, 2);
  // Point 1 comes from the second line, "0.2 20".
  EXPECT_EQ(uu->Points(1, 0).X, 0.2);
  EXPECT_EQ(uu->Points(1, 0).Value, 20);
  Spectres1D.Clear();
  // Asking for 4 points from a 3-line file fails, and none of the four curves is left in the
  // store.
  EXPECT_THROW(LoadRefCurves(dir, "b", 4), EModelError);  // more points than lines
  EXPECT_EQ(Spectres1D.Count(), 0);
}

// Our "mult.ent" read by the real console program: it runs to " finished",
// and with the efficiency where the program reads it the spin channels differ.
TEST_F(ZelmFiles, ConsoleProgramRunsOnOurFileAndSeesThePolarisation) {
  const TExperimentalParameters p = Neutrons();
  TZelmControls c = Defaults();
  // A small 8 x 8 map with efficiencies below 1, so that the spin channels can differ.
  c.Boxes.ANrPtsBox = 8;
  c.Boxes.PolarizerEffBox = 0.95;
  c.Boxes.AnalyzerEffBox = 0.9;
  c.Boxes.AresoBox = 6;  // the program needs a resolution wider than a grid step
  WriteZelmFile(dir / "mult.ent",
                ZelmInputLines(c, TwoFilms(p), p, TZelmPolarisationLines::MiddleLine));
  // The program runs inside the test's folder and reads "mult.ent" there; its console output goes
  // to out.txt.
  const std::string command =
      "cd '" + dir.string() + "' && '" VELTRANE_BIN_DIR "/zelm/zelm_FO' > out.txt 2>&1";
  // A nonzero exit prints the console output and the program's "zelm_mult.read" to help find the
  // cause.
  ASSERT_EQ(std::system(command.c_str()), 0)
      << Bytes(dir / "out.txt") << Bytes(dir / "zelm_mult.read");
  EXPECT_EQ(FileLines(dir / "handshake.txt").at(0), " finished");
  // Different outputs for pp and mm, and for pm and mp, show the program saw the efficiencies on
  // the middle lines.
  EXPECT_NE(Bytes(dir / "refdiff_reso_pp.out"), Bytes(dir / "refdiff_reso_mm.out"));
  EXPECT_NE(Bytes(dir / "refdiff_reso_pm.out"), Bytes(dir / "refdiff_reso_mp.out"));
}

// ---------------------------------------------------------------- library

// Records the calls and answers with known logarithms.
class TRecordingZelmLibrary : public IZelmLibrary {
 public:
  // The name of each call in order, as the command test compares it.
  std::vector<std::string> Calls;
  // The parameters of the latest call; a test passes them back into the recorder.
  TZelmParameters Last{};
  // The point count of the latest call; map calls set it to 0.
  int N = 0;
  // The wavelength range handed to the time-of-flight call.
  double LambdaMin = 0, LambdaMax = 0;
  void Zelm1dNonPol(const TZelmParameters& p, int n, const TZelmList&, const TZelmList&,
                    TZelmList& out) override {
    Record("zelm1d_nonpol", p, n);
    // Point 0 gets -10 and the others 0; as base-ten logarithms these are 1e-10 and 1.
    for (int k = 0; k < n; ++k) out[k] = k == 0 ? -10 : 0;
  }
  void Zelm1dPol(const TZelmParameters& p, int n, const TZelmList&, const TZelmList&,
                 std::array<TZelmList, 13>& out) override {
    Record("zelm1d_pol", p, n);
    // Channel q gets -q at every point, so the 13 channels differ.
    for (int q = 0; q < 13; ++q)
      for (int k = 0; k < n; ++k) out[q][k] = -q;
  }
  void ZelmNonPol(const TZelmParameters& p, TZelmMap& map) override {
    Record("zelm_nonpol", p, 0);
    Fill(map);
  }
  void ZelmNonPolTof(const TZelmParameters& p, double lo, double hi, TZelmMap& map) override {
    Record("zelm_nonpol_tof", p, 0);
    LambdaMin = lo;
    LambdaMax = hi;
    Fill(map);
  }
  void ZelmPol(const TZelmParameters& p, std::array<TZelmMap, 13>& maps) override {
    Record("zelm_pol", p, 0);
    for (auto& m : maps) Fill(m);
  }

 private:
  // Every override calls this before filling, so the fields always describe the latest call.
  void Record(const char* name, const TZelmParameters& p, int n) {
    Calls.push_back(name);
    Last = p;
    N = n;
  }
  // Element (i, j) holds -(i + 200 j) / 1e4, so each point is told apart.
  static void Fill(TZelmMap& m) {
    // Row-major 200 x 200 storage at j x 200 + i; every value lies in (-4, 0], so its power of ten
    // is at most 1.
    for (int j = 0; j < 200; ++j)
      for (int i = 0; i < 200; ++i) m[j * 200 + i] = -(i + 200.0 * j) / 1e4;
  }
};

TEST(ZelmLibraryCalls, PackingOrderCountsAndTheSharedAngle) {
  const TExperimentalParameters rep = Neutrons(4);
  std::vector<Row> rows(8);
  for (int i = 1; i < 7; ++i) {
    rows[i].thickness = std::to_string(i);
    // The packing takes the box's angle instead of these phi values.
    rows[i].phi = "77";  // never sent on this road
  }
  rows[2].block = rows[3].block = true;
  TZelmControls c = Defaults();
  // The packed angle becomes 45 + 0.01 for every film and for the substrate.
  c.PhiBox = 45;
  TZelmParameters a{};
  PackZelmParameters(c, Model(rows, rep), rep, a);
  // Slot 0 holds the first slit, slot 4 the second distance (470), and slots 5 and 6 the
  // polariser's x and y components.
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[4], 470);
  EXPECT_EQ(a[5], 0);  // the efficiencies on the y components
  EXPECT_EQ(a[6], 1);
  EXPECT_EQ(a[9], 1);
  // The wavelength in Angstrom, from 0.43e-9 m.
  EXPECT_DOUBLE_EQ(a[11], 4.3);
  // Slots 16 and 17 hold the point counts of the two angles.
  EXPECT_EQ(a[16], 100);
  EXPECT_EQ(a[17], 100);
  // The top count at 18 is followed by three 6-value blocks (19 to 36), top film first.
  EXPECT_EQ(a[18], 3);            // top part
  // Film 6 comes first: 6 nm is 60 Angstrom.
  EXPECT_DOUBLE_EQ(a[19], 60);    // top layer, thickness 6 nm in Angstrom
  EXPECT_EQ(a[19 + 18], 2);       // cell
  EXPECT_EQ(a[19 + 18 + 13], 4);  // repetitions
  EXPECT_EQ(a[19 + 18 + 14], 1);  // lower part
  for (int layer = 0; layer < 6; ++layer) {
    // The block of film `layer` starts at 19 + 6 x layer above the cell, at 38 or 44 in the cell
    // after its count at 37, and at 52 for film 1 after the counts at 50 and 51.
    const int at = layer < 3 ? 19 + 6 * layer : layer < 5 ? 38 + 6 * (layer - 3) : 52;
    // Offset 4 of each block holds the angle and offset 5 the delta phi of 30.
    EXPECT_DOUBLE_EQ(a[at + 4], 45.01) << layer;
    EXPECT_EQ(a[at + 5], 30) << layer;
  }
  // 18 head values, 4 counts and 6 blocks of 6 make 58.
  const int sub = 58;  // 18 + 4 counts + 6 layers x 6
  EXPECT_DOUBLE_EQ(a[sub + 3], 45.01);
  // Offset 5 holds the domain size of 0.1 unchanged, and offset 7 the roughness of 4 nm as 40
  // Angstrom.
  EXPECT_EQ(a[sub + 5], 0.1);   // domain size
  EXPECT_EQ(a[sub + 7], 40);    // roughness in Angstrom
  EXPECT_EQ(a[sub + 17], 100);  // last tail value
  // The slot after the last tail value holds 0.
  EXPECT_EQ(a[sub + 18], 0);

  // Without repetition: 0, N, layers, 1, 0, substrate.
  const TExperimentalParameters plain = Neutrons();
  // `a` is reused without clearing, so every checked slot here was rewritten by this packing.
  PackZelmParameters(Defaults(), TwoFilms(plain), plain, a);
  // No top part: the count 0, then the cell count 2 and the blocks from slot 20.
  EXPECT_EQ(a[18], 0);
  EXPECT_EQ(a[19], 2);
  EXPECT_DOUBLE_EQ(a[20], 300);
  // The repetition count 1 at 32 and the lower count 0 at 33 are followed by the substrate,
  // opening with its Nb of 3.735.
  EXPECT_EQ(a[32], 1);
  EXPECT_EQ(a[33], 0);
  EXPECT_DOUBLE_EQ(a[34], 3.735);
}

class ZelmCommands : public ZelmFiles {
 protected:
  // Each test gets the two films, the default boxes and a fresh recorder.
  TExperimentalParameters p = Neutrons();
  TMultiLayer m = TwoFilms(p);
  TZelmControls c = Defaults();
  TRecordingZelmLibrary lib;
  // Every text handed to the status callback, in order.
  std::vector<std::string> status;
  // Runs a command on the recorder with this fixture's state and collects the status texts.
  void Run(TZelmLibraryCommand command) {
    RunZelmLibraryCommand(command, c, m, p, lib,
                          [this](const std::string& s) { status.push_back(s); });
  }
};

TEST_F(ZelmCommands, EachCommandLeavesItsSpectra) {
  c.Boxes.ANrPtsBox = 5;
  Run(TZelmLibraryCommand::TwoDimUnpolarised);
  // A successful run reports "Calculating.." and then "Idle".
  EXPECT_EQ(status, (std::vector<std::string>{"Calculating..", "Idle"}));
  // Only the convolved map, ending in "C", and the resolution "Reso" are stored; the raw
  // "OS_rough" is not.
  EXPECT_NE(GetSpectrum(Spectres2D, "OS_roughC"), nullptr);
  EXPECT_NE(GetSpectrum(Spectres2D, "Reso"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres2D, "OS_rough"), nullptr);

  // Every name in kZelmPolarisedNames must be present afterwards.
  Run(TZelmLibraryCommand::TwoDimPolarised);
  for (const char* name : kZelmPolarisedNames)
    EXPECT_NE(GetSpectrum(Spectres2D, name), nullptr) << name;

  Run(TZelmLibraryCommand::OneDimUnpolarised);
  EXPECT_NE(GetSpectrum(Spectres1D, "OS_roughC"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres1D, "OS_rough"), nullptr);
  // The 1D call gets the side's point count, 5.
  EXPECT_EQ(lib.N, 5);

  // Cleared first, so the count below holds only this command's spectra.
  Spectres1D.Clear();
  Run(TZelmLibraryCommand::OneDimPolarised);
  EXPECT_EQ(Spectres1D.Count(), 14);  // 13 convolved and "Reso"
  EXPECT_NE(GetSpectrum(Spectres1D, "OS_mpC"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres1D, "OS_mp"), nullptr);

  Spectres2D.Clear();
  // The wavelength range in the boxes reaches the library unchanged.
  c.lambdaMinBox = 2;
  c.lambdamaxBox = 12;
  Run(TZelmLibraryCommand::TimeOfFlight);
  EXPECT_EQ(lib.LambdaMin, 2);
  EXPECT_EQ(lib.LambdaMax, 12);
  // The time-of-flight map is stored under the raw name "OS_rough" and alone; its last of 5 points
  // lies at the upper wavelength, 12.
  EXPECT_EQ(Spectres2D.Count(), 1);
  const spectre* s = GetSpectrum(Spectres2D, "OS_rough");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Points(4, 0).X, 12);
  // Five commands made five library calls, in this order.
  EXPECT_EQ(lib.Calls, (std::vector<std::string>{"zelm_nonpol", "zelm_pol", "zelm1d_nonpol",
                                                 "zelm1d_pol", "zelm_nonpol_tof"}));
}

TEST_F(ZelmCommands, MapPointsAreTheLibrarysValuesOnTheWindowsGrid) {
  // Four points from 10 to 40 give steps of 10, and from 0 to 6 steps of 2.
  c.Boxes.ANrPtsBox = 4;
  c.Boxes.ainminbox = 10;
  c.Boxes.ainmaxbox = 40;
  c.Boxes.aoutminbox = 0;
  c.Boxes.aoutmaxbox = 6;
  Run(TZelmLibraryCommand::TwoDimPolarised);
  const spectre* s = GetSpectrum(Spectres2D, "OS_pp");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->Nx, 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // Axis values come from the boxes. Each stored value is 10 raised to the library's value at
      // the same (i, j), so (1, 2) gives 10^(-401/1e4).
      EXPECT_DOUBLE_EQ(s->Points(i, j).X, 10 + 10 * i);
      EXPECT_DOUBLE_EQ(s->Points(i, j).Y, 2 * j);
      EXPECT_DOUBLE_EQ(s->Points(i, j).Value, std::pow(10.0, -(i + 200.0 * j) / 1e4));
    }
  // -10 is the floor: 1e-10.
  c.Boxes.ANrPtsBox = 3;
  // After a real command, the recorder is called directly with the last packed parameters and one
  // point.
  Run(TZelmLibraryCommand::OneDimPolarised);
  spectre one;
  lib.Calls.clear();
  TZelmList list{};
  lib.Zelm1dNonPol(lib.Last, 1, list, list, list);
  EXPECT_EQ(list[0], -10);
  // A stored value of -10 stands for 1e-10.
  EXPECT_DOUBLE_EQ(std::pow(10.0L, static_cast<long double>(list[0])), 1e-10);
}

TEST_F(ZelmCommands, ResolutionIsCentredOnTheMiddleOfTheRange) {
  // 41 points put point 20 in the middle of the range.
  c.Boxes.ANrPtsBox = 41;
  c.Boxes.AresoBox = 2;
  Run(TZelmLibraryCommand::OneDimUnpolarised);
  const spectre* reso = GetSpectrum(Spectres1D, "Reso");
  ASSERT_NE(reso, nullptr);
  // The resolution peaks at 1 on the centre point; with a width of 2 the next point holds 0.5.
  EXPECT_NEAR(reso->Points(20, 0).Value, 1.0, 1e-4);
  EXPECT_NEAR(reso->Points(21, 0).Value, 0.5, 1e-4);
  // A range from 10 to 30 centres the Gaussian at 20, not at 15.
  c.Boxes.ainminbox = 10;
  c.Boxes.ainmaxbox = 30;
  Run(TZelmLibraryCommand::OneDimUnpolarised);
  reso = GetSpectrum(Spectres1D, "Reso");
  // Centred on the middle point of 10 to 30, which is 20.
  EXPECT_NEAR(reso->Points(20, 0).Value, 1.0, 1e-12);
  // A width of 0 puts all the weight on the centre point.
  c.Boxes.AresoBox = 0;
  Run(TZelmLibraryCommand::OneDimUnpolarised);
  reso = GetSpectrum(Spectres1D, "Reso");
  double sum = 0;
  for (int k = 0; k < reso->Nx; ++k) sum += reso->Points(k, 0).Value;
  // A width of 0 sends everything to the centre: the sum is exactly 1.
  EXPECT_EQ(sum, 1.0);
  EXPECT_EQ(reso->Points(20, 0).Value, 1.0);
}

TEST_F(ZelmCommands, RefusalsLeaveStatusAndStoreAlone) {
  c.Boxes.ANrPtsBox = 1;
  // One point is refused before the status, the library and the stores are touched.
  EXPECT_THROW(Run(TZelmLibraryCommand::TwoDimPolarised), EModelError);
  EXPECT_TRUE(status.empty());
  EXPECT_TRUE(lib.Calls.empty());
  EXPECT_EQ(Spectres2D.Count(), 0);
}

TEST_F(ZelmCommands, OneCallThroughTheRealLibrary) {
  c.Boxes.ANrPtsBox = 4;
  // A null status callback is accepted.
  RunZelmLibraryCommand(TZelmLibraryCommand::OneDimPolarised, c, m, p, ZelmLibrary(), nullptr);
  const spectre* pp = GetSpectrum(Spectres1D, "OS_ppC");
  const spectre* mm = GetSpectrum(Spectres1D, "OS_mmC");
  ASSERT_NE(pp, nullptr);
  ASSERT_NE(mm, nullptr);
  bool differ = false;
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(std::isfinite(pp->Points(k, 0).Value));
    // One differing point between pp and mm is enough.
    differ = differ || pp->Points(k, 0).Value != mm->Points(k, 0).Value;
  }
  EXPECT_TRUE(differ);  // the polarisation reaches the magnetic terms
}

// A stop of the library in the program's own process ends only the call: the
// linked library reports it as EModelError with the library's message and
// writes nothing, and the next call works.
TEST_F(ZelmCommands, AStopInTheLibraryEndsOnlyTheCall) {
  c.Boxes.ANrPtsBox = 20;
  TZelmParameters params{};
  // Packs valid parameters, then the lines below overwrite six of them.
  PackZelmParameters(c, m, p, params);
  // The lower film (values 26 to 31) with absorption -0 on a substrate (34 to
  // 36) of the same density with +0: below the edge the step between them is
  // a singular matrix, and the kernel stops.
  params[27] = 20;
  params[28] = -0.0;
  params[29] = 0;
  params[34] = 20;
  params[35] = 0;
  params[36] = 0;
  // The incidence list is passed as both angle lists, with 2.0 at every point.
  auto ai = std::make_unique<TZelmList>();
  auto out = std::make_unique<TZelmList>();
  ai->fill(2.0);
  // 777 everywhere, so any write by the stopped call would show.
  out->fill(777);
  try {
    ZelmLibrary().Zelm1dNonPol(params, 20, *ai, *ai, *out);
    ADD_FAILURE() << "no stop";
  } catch (const EModelError& e) {
    // The library's own text follows the fixed prefix.
    EXPECT_STREQ(e.what(), "The diffuse calculation stopped: temp_d not inversible in cal_x");
  }
  // The output list is byte for byte what it was before the call.
  EXPECT_EQ(*out, [] {
    TZelmList l;
    l.fill(777);
    return l;
  }());
  // A new call through the same library succeeds after the stop.
  c.Boxes.ANrPtsBox = 4;
  RunZelmLibraryCommand(TZelmLibraryCommand::OneDimUnpolarised, c, m, p, ZelmLibrary(), nullptr);
  EXPECT_NE(GetSpectrum(Spectres1D, "OS_roughC"), nullptr);
}

// A density of 1e150 gives the structural term a roughness factor far beyond
// the range of numbers: every command refuses the library's results with one
// message naming the layer, and the spectra of the last calculation stay.
TEST_F(ZelmCommands, ResultsBeyondTheRangeOfNumbersAreRefusedAndNothingIsStored) {
  c.Boxes.ANrPtsBox = 5;
  // Fills both stores from the real library; these are the spectra that must survive the refusals.
  RunZelmLibraryCommand(TZelmLibraryCommand::OneDimPolarised, c, m, p, ZelmLibrary(), nullptr);
  RunZelmLibraryCommand(TZelmLibraryCommand::TwoDimPolarised, c, m, p, ZelmLibrary(), nullptr);
  // Lists every occupied slot's stamp followed by all its values; equal lists mean nothing was
  // stored or replaced.
  const auto values = [](const spectlist& store) {
    std::vector<double> v;
    for (int slot = 1; slot <= spectlist::kSlots; ++slot) {
      const spectre* s = store.Slot(slot);
      if (s == nullptr) continue;
      v.push_back(static_cast<double>(store.Stamp(slot)));
      for (int i = 0; i < s->Nx; ++i)
        for (int j = 0; j < s->Ny; ++j) v.push_back(s->Points(i, j).Value);
    }
    return v;
  };
  const std::vector<double> before1D = values(Spectres1D), before2D = values(Spectres2D);
  // The polarised 1D run left 13 convolved spectra and "Reso".
  ASSERT_EQ(Spectres1D.Count(), 14);

  // Only row 2's density differs from the two films.
  const TMultiLayer dense = Model({{"0", "9", "4.15", "0", "0", "0.4"},
                                   {"20", "1e150", "10.3", "1.5", "30", "0.6"},
                                   {"30", "5", "4", "0", "0", "0.5"},
                                   {"0", "0", "0", "0", "0", "0"}},
                                  p);
  c.lambdaMinBox = 2;
  c.lambdamaxBox = 12;
  c.Boxes.ainminbox = 1;  // the wavelength map's incidence angle (0 gives intensity 0)
  // All five commands must refuse the same model with a message of the same form.
  for (const auto command :
       {TZelmLibraryCommand::OneDimUnpolarised, TZelmLibraryCommand::OneDimPolarised,
        TZelmLibraryCommand::TwoDimUnpolarised, TZelmLibraryCommand::TwoDimPolarised,
        TZelmLibraryCommand::TimeOfFlight}) {
    SCOPED_TRACE(static_cast<int>(command));
    // Cleared for each command, so its own status texts can be checked.
    status.clear();
    try {
      RunZelmLibraryCommand(command, c, dense, p, ZelmLibrary(),
                            [this](const std::string& s) { status.push_back(s); });
      ADD_FAILURE() << "not refused";
    } catch (const EModelError& e) {
      const std::string text = e.what();
      // The message must begin with this prefix.
      EXPECT_EQ(text.rfind("No finite diffuse intensity at ", 0), 0u) << text;
      // The layer is named by table row and by the density typed into it.
      EXPECT_NE(text.find("table row 2 (\""), std::string::npos) << text;
      EXPECT_NE(text.find("Density 1E150"), std::string::npos) << text;
      EXPECT_NE(text.find("with the roughness 4 nm"), std::string::npos) << text;
      // "Nothing was stored." is 19 characters and must end the message.
      EXPECT_EQ(text.find("Nothing was stored."), text.size() - 19) << text;
    }
    // "Idle" still follows "Calculating..", even though the results were refused.
    EXPECT_EQ(status, (std::vector<std::string>{"Calculating..", "Idle"}));
    EXPECT_EQ(values(Spectres1D), before1D);
    EXPECT_EQ(values(Spectres2D), before2D);
  }

  // A thickness that has no value in Angstrom is refused before the call.
  const TMultiLayer thick = Model({{"0", "9", "4.15", "0", "0", "0.4"},
                                   {"1e308", "9.1", "10.3", "1.5", "30", "0.6"},
                                   {"30", "5", "4", "0", "0", "0.5"},
                                   {"0", "0", "0", "0", "0", "0"}},
                                  p);
  status.clear();
  try {
    // Row 2's 1e308 nm is 1e309 Angstrom, beyond the range of a double, so the refusal comes
    // before any call.
    RunZelmLibraryCommand(TZelmLibraryCommand::OneDimUnpolarised, c, thick, p, ZelmLibrary(),
                          [this](const std::string& s) { status.push_back(s); });
    ADD_FAILURE() << "not refused";
  } catch (const EModelError& e) {
    // Row 2's name cell is empty, hence ("").
    EXPECT_STREQ(e.what(),
                 "A layer value is outside the range of numbers: table row 2 (\"\"): the "
                 "thickness 1E308 nm is outside the range in Angstrom. Nothing was calculated.");
  }
  // Refused before the status callback is called.
  EXPECT_TRUE(status.empty());
  EXPECT_EQ(values(Spectres1D), before1D);

  // A result the library could not hold for a reason no layer value explains
  // is refused as well.
  class TNaNLibrary : public TRecordingZelmLibrary {
   public:
    // Point 2 alone is NaN; the others give -3, that is 1e-3.
    void Zelm1dNonPol(const TZelmParameters&, int n, const TZelmList&, const TZelmList&,
                      TZelmList& out) override {
      for (int k = 0; k < n; ++k) out[k] = k == 2 ? NAN : -3;
    }
  } nanLibrary;
  try {
    RunZelmLibraryCommand(TZelmLibraryCommand::OneDimUnpolarised, c, m, p, nanLibrary, nullptr);
    ADD_FAILURE() << "not refused";
  } catch (const EModelError& e) {
    // The first non-finite point is counted and named with its angles in mrad. No layer value is
    // blamed.
    EXPECT_STREQ(
        e.what(),
        "No finite diffuse intensity at 1 of 5 points (the first in OS_rough at alpha i "
        "16.6 mrad, alpha f 16 mrad): the model gives no finite result there, and no layer "
        "value can be named as the cause. Nothing was stored.");
  }
  // The stores keep the spectra from the start of the test.
  EXPECT_EQ(values(Spectres1D), before1D);
}

// A library call that fails leaves the status at "Idle" and stores nothing.
TEST_F(ZelmCommands, AFailedCallStoresNoSpectrum) {
  // Only the two overridden calls throw; the command loop below uses exactly these two.
  class TStoppingLibrary : public TRecordingZelmLibrary {
   public:
    void ZelmNonPol(const TZelmParameters&, TZelmMap&) override {
      throw EModelError("The diffuse calculation stopped: temp not inversible in cal_rt");
    }
    void Zelm1dPol(const TZelmParameters&, int, const TZelmList&, const TZelmList&,
                   std::array<TZelmList, 13>&) override {
      throw EModelError("The diffuse calculation stopped: temp not inversible in cal_rt");
    }
  } stopping;
  c.Boxes.ANrPtsBox = 5;
  for (const auto command :
       {TZelmLibraryCommand::TwoDimUnpolarised, TZelmLibraryCommand::OneDimPolarised}) {
    status.clear();
    EXPECT_THROW(RunZelmLibraryCommand(command, c, m, p, stopping,
                                       [this](const std::string& s) { status.push_back(s); }),
                 EModelError);
    // The status still ends at "Idle" after a throw from the library.
    EXPECT_EQ(status, (std::vector<std::string>{"Calculating..", "Idle"}));
  }
  // Neither store got a spectrum from either failing command.
  EXPECT_EQ(Spectres1D.Count(), 0);
  EXPECT_EQ(Spectres2D.Count(), 0);
}

// ---------------------------------------------------------------- Zeeman maps

TEST_F(ZelmFiles, TimeOfFlightMapWithTheDefaults) {
  const TExperimentalParameters p = Neutrons();
  const TMultiLayer m = TwoFilms(p);
  // Default Zeeman boxes: 241 wavelengths and 151 rows.
  CalculateTOF2D(TZeemanBoxes(), m);
  const spectre* s = GetSpectrum(Spectres2D, "ToF");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->Nx, 241);
  ASSERT_EQ(s->Ny, 151);
  // The wavelength of column k is 1 + 0.1 k Angstrom, from 1 to 25, at an incidence of 1 degree: q
  // = 4 pi sin(1 deg) / lambda.
  std::vector<double> q;
  for (int k = 0; k < 241; ++k)
    q.push_back(4 * M_PI * std::sin(M_PI / 180) / ((1 + 0.1 * k) * 1e-10));
  std::vector<double> r, t;
  // The reference R and T come from the non-polarised reflectivity of the same model.
  ReflectivityNonPolarised(q, m.Thickness, m.PotentialRe, m.PotentialIm, m.Sigma, r, t);
  // The substrate's real potential, index 0.
  const double v0 = m.PotentialRe[0];
  for (int k = 0; k < 241; ++k) {
    // Where the beam is totally reflected, T goes to 0 degrees after the 1.
    const bool refracted = std::isfinite(ZeemanExitAngle(1.0, (1 + 0.1 * k) * 1e-10, v0));
    // Row 50 holds 1 where the exit angle is finite, and T elsewhere.
    EXPECT_NEAR(s->Points(k, 50).Value, refracted ? 1.0 : t[k], 1e-12) << k;
    // Row 25 is 1 in every column.
    EXPECT_EQ(s->Points(k, 25).Value, 1.0) << k;
    // Row 75 must match R within a relative 1e-12; the 1e-300 keeps the tolerance above zero where
    // R is 0.
    EXPECT_NEAR(s->Points(k, 75).Value, r[k], 1e-12 * r[k] + 1e-300) << k;
  }
  // Column 0 starts at 1 Angstrom, and row 75 sits at a Y of 1.
  EXPECT_NEAR(s->Points(0, 0).X, 1.0, 1e-12);
  EXPECT_NEAR(s->Points(0, 75).Y, 1.0, 1e-12);
  // The exit angle is finite at 1 Angstrom and NaN at 25 Angstrom.
  EXPECT_TRUE(std::isfinite(ZeemanExitAngle(1.0, 1e-10, v0)));
  EXPECT_TRUE(std::isnan(ZeemanExitAngle(1.0, 25e-10, v0)));
}

TEST_F(ZelmFiles, ZeemanMapsMarkRowsShiftSpinFlipBeamsAndSumTheChannels) {
  const TExperimentalParameters p = Neutrons();
  const TMultiLayer m = TwoFilms(p);
  TZeemanBoxes b;
  // Stores the four channel maps and their sum "ToF".
  CalculateTOF2DZeeman(b, m);
  const spectre* uu = GetSpectrum(Spectres2D, "ToF_UU");
  const spectre* sum = GetSpectrum(Spectres2D, "ToF");
  ASSERT_NE(uu, nullptr);
  ASSERT_NE(sum, nullptr);
  // Every 24th row carries the reference lines at 0 and -1 degree.
  int marked = 0;
  // A row counts as marked when its point 25 equals 1.
  for (int k = 0; k < 241; ++k)
    if (uu->Points(k, 25).Value == 1.0) ++marked;
  // Rows 0 to 240 in steps of 24: 240 / 24 + 1 = 11.
  EXPECT_EQ(marked, 11);  // rows 0, 24, ..., 240
  EXPECT_EQ(uu->Points(24, 25).Value, 1.0);
  EXPECT_NE(uu->Points(23, 25).Value, 1.0);
  for (const char* ch : {"ToF_DD", "ToF_UD", "ToF_DU"})
    ASSERT_NE(GetSpectrum(Spectres2D, ch), nullptr);
  // A sample of columns and rows; the sum must equal the four channels exactly, not only within a
  // tolerance.
  for (int k = 0; k < 241; k += 17)
    for (int j = 0; j < 151; j += 13) {
      double total = 0;
      for (const char* ch : {"ToF_UU", "ToF_DD", "ToF_UD", "ToF_DU"})
        total += GetSpectrum(Spectres2D, ch)->Points(k, j).Value;
      EXPECT_EQ(sum->Points(k, j).Value, total);
    }
  // Without field the spin-flip reflections leave at the specular angle.
  b.AppliedFieldMag = 0;
  // With no applied field, the spin-flip map is compared against the non-Zeeman spin-flip
  // reflectivity.
  CalculateTOF2DZeeman(b, m);
  const spectre* ud = GetSpectrum(Spectres2D, "ToF_UD");
  // Column 40 is 1 + 0.1 x 40 = 5 Angstrom, at the 1 degree incidence of row 75.
  std::vector<double> q(1, 4 * M_PI * std::sin(M_PI / 180) / (5e-10));
  std::vector<double> ruu, rdd, rud, rdu, tuu, tdd, tud, tdu;
  ReflectivitySpinFlip(q, m.Thickness, m.PotentialUp, m.PotentialDown, m.PotentialIm, m.Phi, ruu,
                       rdd, rud, rdu, tuu, tdd, tud, tdu);
  EXPECT_NEAR(ud->Points(40, 75).Value, rud[0], 1e-12 * rud[0] + 1e-300);
}

TEST_F(ZelmFiles, TiTfMapStartsAtTheStepAndBadStepsAreRefused) {
  const TExperimentalParameters p = Neutrons();
  const TMultiLayer m = TwoFilms(p);
  TZeemanBoxes b;
  // From 0 to 2 in steps of 0.5.
  b.LminBox = 0;
  b.LstepBox = 0.5;
  b.LmaxBox = 2;
  CalculateTiTf2DZeeman(b, m);
  const spectre* s = GetSpectrum(Spectres2D, "TiTf");
  ASSERT_NE(s, nullptr);
  // The first column is one step above the minimum: 0.5, 1, 1.5, 2.
  EXPECT_EQ(s->Nx, 4);  // 0.5, 1, 1.5, 2
  EXPECT_EQ(s->Points(0, 0).X, 0.5);
  Spectres2D.Clear();
  // A step of 0 in the exit direction is refused.
  b.TfStepBox = 0;
  EXPECT_THROW(CalculateTiTf2DZeeman(b, m), EModelError);
  // Back to the defaults, so that the wavelength step alone is wrong.
  b = TZeemanBoxes();
  // A step this small over the default range would need far more than the 4,000,000 points
  // allowed.
  b.LstepBox = 1e-9;  // far more than 4,000,000 points
  EXPECT_THROW(CalculateTOF2D(b, m), EModelError);
  // Cleared after the TiTf map, so 0 shows that neither refused call stored anything.
  EXPECT_EQ(Spectres2D.Count(), 0);
}

}  // namespace
