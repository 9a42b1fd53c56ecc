// The commands that assemble spectra out of files and other spectra
// (concat1D, concat2D, the conversions of a curve to a map, the append
// commands, Raboutage) and cut ranges out of them (extract1D, extract2D).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Services.h"
#include "script/core/ScriptInterpreter.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumFiles.h"
#include "tests/script/script_fixture.h"

namespace fs = std::filesystem;

namespace {

// Builds curves, maps and binary run files for the assemble commands. The spectrum helpers are
// static and write straight into the shared collections Spectres1D and Spectres2D, so a statement
// typed afterwards finds them by name.
class AssembleCommandTest : public ScriptCommandTest {
 protected:
  // The base setup runs first; the messages shown to the user are then recorded into messages, and
  // the scratch folder becomes dir, the folder that WriteRun writes to and that concat1D reads
  // from.
  void SetUp() override {
    ScriptCommandTest::SetUp();
    RecordMessages();
    UseScratchFolder("veltrane_script_assemble");
  }

  // The trailing slash matters: concat1D joins folder, prefix, run number and suffix directly, as
  // its log line shows with Folder() followed by "run12.1D".
  std::string Folder() const { return dir.string() + "/"; }

  // A curve: X = x0 + dx i, the given values.
  static spectre& Curve(const std::string& name, const std::vector<double>& v, double x0 = 0,
                        double dx = 1) {
    const int n = static_cast<int>(v.size());
    spectre& s = *Spectres1D.Slot(AllocateSpectrum(Spectres1D, name, n, 1, 1));
    for (int i = 0; i < n; ++i) {
      s.Points(i, 0).X = x0 + dx * i;
      s.Points(i, 0).Value = v[i];
    }
    return s;
  }
  // A curve of n points X = x0 .. x0 + n - 1, Value = 10 X.
  static spectre& Ramp(const std::string& name, double x0, int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(10 * (x0 + i));
    return Curve(name, v, x0, 1);
  }
  // A map: X = x0 + dx i, Y = y0 + dy j, Value = 100 i + j + offset.
  static spectre& Map(const std::string& name, int nx, int ny, double x0 = 0, double dx = 1,
                      double y0 = 0, double dy = 1, double offset = 0) {
    // A value identifies its cell: 201 is column 2, row 1, and an offset of 1000 marks the second
    // map of a pair.
    spectre& s = *Spectres2D.Slot(AllocateSpectrum(Spectres2D, name, nx, ny, 1));
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        TSpectrumPoint& p = s.Points(i, j);
        p.X = x0 + dx * i;
        p.Y = y0 + dy * j;
        p.Value = 100.0 * i + j + offset;
      }
    return s;
  }
  // Reads row 0 only, so for a map it lists the X of each column.
  static std::vector<double> Xs(const spectre& s) {
    std::vector<double> v;
    for (int i = 0; i < s.Nx; ++i) v.push_back(s.Points(i, 0).X);
    return v;
  }
  // The raw order runs down each column first: a 3 x 2 map gives 0, 1, 100, 101, 200, 201.
  static std::vector<double> Values(const spectre& s) {
    std::vector<double> v;
    for (const TSpectrumPoint& p : s.Points.raw()) v.push_back(p.Value);
    return v;
  }
  // A binary spectrum file of the given values.
  void WriteRun(const std::string& file, const std::vector<double>& v) {
    // The spectrum never enters a collection. Only the Values are set; every other field keeps
    // what ResetSpectrumPoints gave it.
    spectre s;
    s.Name = "run";
    s.Allocate(static_cast<int>(v.size()), 1, 1);
    ResetSpectrumPoints(s);
    for (std::size_t i = 0; i < v.size(); ++i) s.Points(static_cast<int>(i), 0).Value = v[i];
    SaveSpectrumBinary(s, (dir / file).string());
  }
};

// ---- concat1D

TEST_F(AssembleCommandTest, Concat1DPutsOneRunPerColumn) {
  WriteRun("run10.1D", {1, 2, 3});
  WriteRun("run12.1D", {4, 5, 6});
  WriteRun("run14.1D", {7, 8, 9});
  // With first run 10 and step 2 this file is never read; its -1 values would show up in the map
  // if it were.
  WriteRun("run11.1D", {-1, -1, -1});
  // A user curve named like a run file: the checks below expect its value 42 to survive and no
  // loaded run to be left in Spectres1D.
  Curve("run10.1D", {42});  // a user spectrum of a run's name survives

  // The arguments are folder, prefix, first run, step, last run, suffix and result name.
  Type("concat1D[\"" + Folder() + "\",\"run\",10,2,14,\".1D\",\"map\"]");
  ASSERT_TRUE(host.errors.empty()) << LastError();
  const spectre* m = GetSpectrum(Spectres2D, "map");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Nx, 3);
  EXPECT_EQ(m->Ny, 3);
  EXPECT_EQ(m->TypeX, "raw");
  EXPECT_EQ(m->TypeY, "raw");
  // Run 10 fills column 0, run 12 column 1, run 14 column 2.
  EXPECT_EQ(Values(*m), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 3; ++i) {
      // X is the run number minus the first run (12 gives 2), and Y is the point index.
      EXPECT_EQ(m->Points(c, i).X, 2.0 * c);
      EXPECT_EQ(m->Points(c, i).Y, i);
    }
  EXPECT_EQ(Spectres1D.Count(), 1);
  EXPECT_EQ(GetSpectrum(Spectres1D, "run10.1D")->Points(0, 0).Value, 42.0);
  // No run is missing, so nothing is logged, and the line timer is left on.
  EXPECT_TRUE(host.logLines.empty());
  EXPECT_TRUE(host.timerActive);
}

// Runs 10, 12, 14 and 16 give four columns. The column length of 3 comes from the first run, so
// the 2-point run leaves a cell unfilled and the 4-point run is cut.
TEST_F(AssembleCommandTest, Concat1DLogsUnreadableRunsAndFitsShorterAndLongerFiles) {
  WriteRun("run10.1D", {1, 2, 3});
  WriteRun("run14.1D", {7, 8});
  WriteRun("run16.1D", {9, 10, 11, 12});
  Type("concat1D[\"" + Folder() + "\",\"run\",10,2,16,\".1D\",\"map\"]");
  ASSERT_TRUE(host.errors.empty()) << LastError();
  EXPECT_EQ(host.logLines, (std::vector<std::string>{"!! echec ouverture : " + Folder() +
                                                     "run12.1D n'existe pas"}));
  const spectre* m = GetSpectrum(Spectres2D, "map");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->Nx, 4);
  ASSERT_EQ(m->Ny, 3);
  // Run 12's column keeps the reset values; run 14 fills two points; run 16 is cut.
  EXPECT_EQ(Values(*m), (std::vector<double>{1, 2, 3, 0, 0, 0, 7, 8, 0, 9, 10, 11}));
  // A cell that no run fills keeps the reset X, its column index. Run 14's point 1 gets X = 4, but
  // its unfilled point 2 keeps X = 2, and the missing run 12's column keeps X = 1.
  EXPECT_EQ(m->Points(1, 2).X, 1.0);
  EXPECT_EQ(m->Points(2, 2).X, 2.0);
  EXPECT_EQ(m->Points(2, 1).X, 4.0);
}

TEST_F(AssembleCommandTest, Concat1DWithoutItsFirstRunMakesNoMap) {
  WriteRun("run12.1D", {4, 5, 6});
  // The existing map's comment tells whether concat1D replaced it. The first run is missing, so
  // only the log line appears and no map is made.
  Map("map", 1, 1).Comment = "kept";
  Type("concat1D[\"" + Folder() + "\",\"run\",10,2,14,\".1D\",\"map\"]");
  EXPECT_EQ(host.logLines, (std::vector<std::string>{"!! echec ouverture : " + Folder() +
                                                     "run10.1D n'existe pas"}));
  EXPECT_EQ(GetSpectrum(Spectres2D, "map")->Comment, "kept");
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(AssembleCommandTest, Concat1DRefusesAStepBelowOneAndAnEmptyRange) {
  WriteRun("run10.1D", {1, 2, 3});
  // Steps 0.4, 0 and -2 are below one, and 14 down to 10 is an empty range. Each gets one error
  // naming concat1D, and nothing is logged, so no file is opened.
  for (const std::string args : {"10,0.4,14", "10,0,14", "10,-2,14", "14,2,10"}) {
    host.errors.clear();
    Type("concat1D[\"" + Folder() + "\",\"run\"," + args + ",\".1D\",\"map\"]");
    ASSERT_EQ(host.errors.size(), 1u) << args;
    EXPECT_NE(host.errors[0].find("concat1D"), std::string::npos) << host.errors[0];
  }
  EXPECT_EQ(Spectres2D.Count(), 0);
  EXPECT_TRUE(host.logLines.empty());
}

TEST_F(AssembleCommandTest, Concat1DHaltsOnADamagedRunAndStoresNothing) {
  WriteRun("run10.1D", {1, 2, 3});
  WriteRun("run12.1D", {4, 5, 6});
  // Cutting 20 bytes off the second run makes its read fail partway through.
  fs::resize_file(dir / "run12.1D", fs::file_size(dir / "run12.1D") - 20);
  // The timer is set on first, so its being off afterwards shows that the failure turned it off.
  host.timerActive = true;
  Type("concat1D[\"" + Folder() + "\",\"run\",10,2,12,\".1D\",\"map\"]");
  EXPECT_EQ(host.errors.size(), 1u);
  EXPECT_FALSE(host.timerActive);
  EXPECT_EQ(Spectres2D.Count(), 0);
  EXPECT_EQ(Spectres1D.Count(), 0);
}

// ---- concat2D

TEST_F(AssembleCommandTest, Concat2DSpansBothMapsAndLeavesUncoveredCellsReset) {
  // A spans X 0 .. 1 and B spans X 5 .. 6, both in steps of 0.5. The union 0 .. 6 takes 13
  // columns, and B's first column lands at index 10.
  Map("A", 3, 2, 0, 0.5, 1, 2);
  Map("B", 3, 2, 5, 0.5, 1, 2, 1000);  // shifted by 10 steps in X
  Type("concat2D[A,B,\"C\"]");
  ASSERT_TRUE(host.errors.empty()) << LastError();
  EXPECT_TRUE(messages->texts.empty());
  const spectre* c = GetSpectrum(Spectres2D, "C");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Nx, 13);
  ASSERT_EQ(c->Ny, 2);
  EXPECT_EQ(c->Points(2, 1).Value, 201.0);
  EXPECT_EQ(c->Points(2, 1).X, 1.0);
  EXPECT_EQ(c->Points(2, 1).Y, 3.0);
  EXPECT_EQ(c->Points(10, 0).Value, 1000.0);
  EXPECT_EQ(c->Points(12, 1).Value, 1201.0);
  EXPECT_EQ(c->Points(12, 1).X, 6.0);
  // Columns 3 .. 9 lie between the maps. They keep value 0 and the reset grid X = i, Y = j, not
  // the spectral coordinates such as 1.5.
  for (int i = 3; i < 10; ++i)
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(c->Points(i, j).Value, 0.0);
      EXPECT_EQ(c->Points(i, j).X, i);
      EXPECT_EQ(c->Points(i, j).Y, j);
    }
  EXPECT_TRUE(host.timerActive);
}

TEST_F(AssembleCommandTest, Concat2DShowsIncompatibilitiesAndStillMakesTheMap) {
  Map("A", 2, 2).TypeX = "2theta";
  // B is written over A where they overlap, so the result's values all come from B; the X type
  // still comes from A.
  Map("B", 3, 2, 0, 1, 0, 1, 50);  // overlapping A: B's values remain
  Type("concat2D[A,B,\"A\"]");     // the result may replace an input
  // The type mismatch is shown as an error message, yet no script error is raised and the map is
  // still made.
  EXPECT_EQ(messages->texts, (std::vector<std::string>{"X coordinate types not compatible"}));
  EXPECT_EQ(messages->kinds, (std::vector<MsgKind>{MsgKind::Error}));
  const spectre* c = GetSpectrum(Spectres2D, "A");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Nx, 3);
  EXPECT_EQ(c->TypeX, "2theta");
  EXPECT_EQ(Values(*c), (std::vector<double>{50, 51, 150, 151, 250, 251}));

  messages->texts.clear();
  Map("D", 2, 2, 0, 1, 0, 1).TypeY = "Qz";
  Map("E", 2, 2, 0, 2, 0, 3);
  Type("concat2D[D,E,\"F\"]");
  // The messages come in this order: Y type first, then the X step (1 against 2), then the Y step
  // (1 against 3).
  EXPECT_EQ(messages->texts, (std::vector<std::string>{"Y coordinate types not compatible",
                                                       "X step sizes not compatible",
                                                       "Y step sizes not compatible"}));
  EXPECT_NE(GetSpectrum(Spectres2D, "F"), nullptr);
  EXPECT_TRUE(host.errors.empty()) << LastError();
}

// ---- extract1D, extract2D

TEST_F(AssembleCommandTest, Extract1DOnGridBoundsKeepsBothEnds) {
  std::vector<double> v;
  for (int i = 0; i < 20; ++i) v.push_back(i);
  // Twenty points with X = 0 .. 9.5 in steps of 0.5, so each value is X / 0.5.
  Curve("S", v, 0, 0.5).TypeX = "Qz";
  Type("extract1D[S,2,4,\"E\"]");
  ASSERT_TRUE(host.errors.empty()) << LastError();
  const spectre* e = GetSpectrum(Spectres1D, "E");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Xs(*e), (std::vector<double>{2, 2.5, 3, 3.5, 4}));
  EXPECT_EQ(Values(*e), (std::vector<double>{4, 5, 6, 7, 8}));
  EXPECT_EQ(e->TypeX, "Qz");
  EXPECT_TRUE(host.timerActive);

  // Into its own source.
  Type("extract1D[S,9,20,S]");
  EXPECT_EQ(Xs(*GetSpectrum(Spectres1D, "S")).front(), 9.0);
  EXPECT_EQ(GetSpectrum(Spectres1D, "S")->Nx, 23);
}

TEST_F(AssembleCommandTest, ExtractRefusesSizesFromAnUndefinedStepOrAnEmptyRange) {
  Curve("one", {5});
  Curve("flat", {1, 2, 3}, 7, 0);
  Ramp("S", 0, 10);
  Map("row", 5, 1);
  // The cases are a single point (no step), a step of 0, a reversed range, and a one-row map with
  // no Y step.
  for (const char* statement : {"extract1D[one,0,1,\"E\"]", "extract1D[flat,0,1,\"E\"]",
                                "extract1D[S,5,2,\"E\"]", "extract2D[row,0,2,0,0,\"E\"]"}) {
    host.errors.clear();
    Type(statement);
    EXPECT_EQ(host.errors.size(), 1u) << statement;
  }
  EXPECT_EQ(GetSpectrum(Spectres1D, "E"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres2D, "E"), nullptr);
}

TEST_F(AssembleCommandTest, Extract2DTakesItsBoundsInEitherOrderAndHoldsThemInTheGrid) {
  // X runs 0 .. 4.5 in steps of 0.5, and Y runs 100 .. 114 in steps of 2.
  spectre& src = Map("M", 10, 8, 0, 0.5, 100, 2);
  src.TypeX = "ti";
  src.TypeY = "tf";
  Type("extract2D[M,1,2.2,102,106,\"E1\"]");
  Type("extract2D[M,2.2,1,106,102,\"E2\"]");
  ASSERT_TRUE(host.errors.empty()) << LastError();
  const spectre* e1 = GetSpectrum(Spectres2D, "E1");
  const spectre* e2 = GetSpectrum(Spectres2D, "E2");
  ASSERT_NE(e1, nullptr);
  ASSERT_NE(e2, nullptr);
  // X snapped to 1 .. 2 (2.2 truncated onto the grid), Y 102 .. 106.
  EXPECT_EQ(e1->Nx, 3);
  EXPECT_EQ(e1->Ny, 3);
  EXPECT_EQ(e1->TypeX, "ti");
  EXPECT_EQ(e1->TypeY, "tf");
  // X 1 .. 2 is columns 2 .. 4 and Y 102 .. 106 is rows 1 .. 3, hence 100 i + j from 201 to 403.
  EXPECT_EQ(Values(*e1), (std::vector<double>{201, 202, 203, 301, 302, 303, 401, 402, 403}));
  EXPECT_EQ(Values(*e1), Values(*e2));
  EXPECT_EQ(e1->Points(0, 0).X, 1.0);
  EXPECT_EQ(e1->Points(2, 2).Y, 106.0);

  // Bounds beyond the map are held at its edges: the whole map.
  Type("extract2D[M,-50,50,1000,-1000,\"E3\"]");
  const spectre* e3 = GetSpectrum(Spectres2D, "E3");
  ASSERT_NE(e3, nullptr);
  EXPECT_EQ(e3->Nx, 10);
  EXPECT_EQ(e3->Ny, 8);
  EXPECT_EQ(Values(*e3), Values(src));
  EXPECT_TRUE(host.errors.empty()) << LastError();
}

// ---- Convert1Dto2D, append commands

TEST_F(AssembleCommandTest, ConvertACurveToARowOrAColumn) {
  Curve("c", {5, 6, 7}, 1, 1).TypeX = "Qz";
  Type("Convert1Dto2Drow[c,\"r\"]");
  // The Y variant also takes the Y value given to the single row and its Y type.
  Type("Convert1Dto2DrowY[c,\"ry\",2.5,\"T\"]");
  // The column form moves the curve's X into Y, together with its type. X becomes 0 and its type
  // becomes raw.
  Type("Convert1Dto2DcolX[c,\"k\"]");
  ASSERT_TRUE(host.errors.empty()) << LastError();
  struct Case {
    const char* name;
    int nx, ny;
    const char *typeX, *typeY;
    double x2, y2;  // X and Y of the third point
  };
  for (const Case& c : {Case{"r", 3, 1, "Qz", "raw", 3, 0}, Case{"ry", 3, 1, "Qz", "T", 3, 2.5},
                        Case{"k", 1, 3, "raw", "Qz", 0, 3}}) {
    const spectre* s = GetSpectrum(Spectres2D, c.name);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->Nx, c.nx) << c.name;
    EXPECT_EQ(s->Ny, c.ny) << c.name;
    EXPECT_EQ(s->TypeX, c.typeX) << c.name;
    EXPECT_EQ(s->TypeY, c.typeY) << c.name;
    EXPECT_EQ(Values(*s), (std::vector<double>{5, 6, 7})) << c.name;
    EXPECT_EQ(s->Points.raw()[2].X, c.x2) << c.name;
    EXPECT_EQ(s->Points.raw()[2].Y, c.y2) << c.name;
  }
  EXPECT_TRUE(host.timerActive);
}

// Each point of the appended curve carries its own Y, and those Y values are expected to reach the
// new column.
TEST_F(AssembleCommandTest, AppendColXAddsAColumnUnderTheMapsName) {
  Map("map", 3, 4, 0, 1, 0, 1).TypeX = "ti";
  Map("map.TMP", 1, 1).Comment = "user";
  spectre& col = Curve("col", {7, 8, 9, 10});
  for (int j = 0; j < 4; ++j) col.Points(j, 0).Y = 0.5 * j;
  Type("appendColX[map,col]");
  ASSERT_TRUE(host.errors.empty()) << LastError();
  EXPECT_TRUE(messages->texts.empty());
  const spectre* m = GetSpectrum(Spectres2D, "map");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Nx, 4);
  EXPECT_EQ(m->Ny, 4);
  // The map's "ti" type is not kept; both types come out as raw.
  EXPECT_EQ(m->TypeX, "raw");
  EXPECT_EQ(m->TypeY, "raw");
  EXPECT_EQ(m->Points(1, 2).Value, 102.0);
  for (int j = 0; j < 4; ++j) {
    // The new column's X is its index, 3, not a value taken from the curve.
    EXPECT_EQ(m->Points(3, j).X, 3.0);
    EXPECT_EQ(m->Points(3, j).Y, 0.5 * j);
    EXPECT_EQ(m->Points(3, j).Value, 7.0 + j);
  }
  // A user spectrum named map.TMP is left as it was, and the count of 2 shows that the command
  // leaves no spectrum of its own behind.
  EXPECT_EQ(GetSpectrum(Spectres2D, "map.TMP")->Comment, "user");
  EXPECT_EQ(Spectres2D.Count(), 2);
  EXPECT_TRUE(host.timerActive);
}

TEST_F(AssembleCommandTest, AppendRowsKeepOrResetTheUnitsAndFitShortRows) {
  spectre& map = Map("map", 3, 2, 0, 1, 0, 1);
  map.TypeX = "ti";
  map.TypeY = "tf";
  Curve("row", {7, 8, 9}, 10, 1);
  // appendRowY keeps both of the map's types. The new row takes the curve's X (10 .. 12) and the
  // given Y of 4.5.
  Type("appendRowY[map,row,4.5]");
  const spectre* m = GetSpectrum(Spectres2D, "map");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Nx, 3);
  EXPECT_EQ(m->Ny, 3);
  EXPECT_EQ(m->TypeX, "ti");
  EXPECT_EQ(m->TypeY, "tf");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m->Points(i, 2).X, 10.0 + i);
    EXPECT_EQ(m->Points(i, 2).Y, 4.5);
    EXPECT_EQ(m->Points(i, 2).Value, 7.0 + i);
  }
  EXPECT_TRUE(messages->texts.empty());

  // A shorter row fills what it has and is reported; the map is still made.
  Curve("short", {1, 2}, 20, 1);
  // The short row fills 2 of the 3 cells and the size mismatch is reported. Plain appendRow resets
  // the types to raw and gives the row Y = 3, its index. The unfilled cell keeps value 0 and the
  // reset X = 2.
  Type("appendRow[map,short]");
  EXPECT_EQ(messages->texts, (std::vector<std::string>{"Spectra sizes are not compatible!"}));
  m = GetSpectrum(Spectres2D, "map");
  EXPECT_EQ(m->Ny, 4);
  EXPECT_EQ(m->TypeX, "raw");
  EXPECT_EQ(m->Points(1, 3).Value, 2.0);
  EXPECT_EQ(m->Points(1, 3).Y, 3.0);
  EXPECT_EQ(m->Points(2, 3).Value, 0.0);
  EXPECT_EQ(m->Points(2, 3).X, 2.0);

  // A longer column is cut.
  Curve("long", {1, 2, 3, 4, 5, 6});
  // Six values meet a map of four rows, so the column is cut to values 1 .. 4. A second size
  // message is shown.
  Type("appendCol[map,long]");
  EXPECT_EQ(messages->texts.size(), 2u);
  EXPECT_EQ(GetSpectrum(Spectres2D, "map")->Nx, 4);
  EXPECT_EQ(GetSpectrum(Spectres2D, "map")->Points(3, 3).Value, 4.0);
  EXPECT_TRUE(host.errors.empty()) << LastError();
}

// ---- Raboutage

TEST_F(AssembleCommandTest, RaboutageJoinsTwoCurvesAtTheAbscissa) {
  // A's values are 10 X, so each value shows which point was copied.
  Ramp("A", 1, 10);  // X = 1 .. 10
  Ramp("B", 5, 16);  // X = 5 .. 20
  // A's points up to the join X of 6 come first, then B's from X 6 on. X 6 therefore appears
  // twice, and B's last point, X 20, is absent.
  Type("Raboutage[A,B,6,\"R\"]");
  ASSERT_TRUE(host.errors.empty()) << LastError();
  const spectre* r = GetSpectrum(Spectres1D, "R");
  ASSERT_NE(r, nullptr);
  std::vector<double> x = {1, 2, 3, 4, 5, 6};
  for (int v = 6; v <= 19; ++v) x.push_back(v);
  EXPECT_EQ(Xs(*r), x);
  EXPECT_EQ(r->Points.size(), x.size());
  EXPECT_EQ(r->Points(6, 0).Value, 60.0);

  struct Case {
    const char* statement;
    const char* result;
    std::vector<double> x;
  };
  // All of A below the join; B of two points (nothing of it copied); into A itself.
  for (const Case& c :
       {Case{"Raboutage[A,B,100,\"R\"]", "R", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        Case{"Raboutage[A,\"B2\",3,\"R\"]", "R", {1, 2, 3}},
        Case{"Raboutage[A,B,0,A]", "A", {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}}}) {
    // B2 has X 1 and 2 and is rebuilt on every pass; only the second case reads it.
    Ramp("B2", 1, 2);
    Type(c.statement);
    const spectre* s = GetSpectrum(Spectres1D, c.result);
    ASSERT_NE(s, nullptr) << c.statement;
    EXPECT_EQ(Xs(*s), c.x) << c.statement;
  }
  EXPECT_TRUE(host.errors.empty()) << LastError();
}

// ---- Missing inputs and the line timer

TEST_F(AssembleCommandTest, MissingInputsDoNothingAndTheTimerIsHandledAsEachCommandDoes) {
  // Every name is quoted and no spectrum exists, so each command finds nothing and makes nothing.
  struct Case {
    const char* statement;
    bool timerOnAfter;  // from a timer that was off
  };
  for (const Case& c :
       {Case{"concat2D[\"A\",\"B\",\"C\"]", true}, Case{"extract1D[\"A\",0,1,\"C\"]", true},
        Case{"extract2D[\"A\",0,1,0,1,\"C\"]", false}, Case{"Convert1Dto2Drow[\"A\",\"C\"]", true},
        Case{"Convert1Dto2DrowY[\"A\",\"C\",1,\"u\"]", true},
        Case{"Convert1Dto2Dcol[\"A\",\"C\"]", true}, Case{"appendCol[\"A\",\"B\"]", true},
        Case{"appendRow[\"A\",\"B\"]", true}, Case{"appendRowY[\"A\",\"B\",1]", true},
        Case{"Raboutage[\"A\",\"B\",1,\"C\"]", false}}) {
    // The timer starts off each time, so a command that turns it on shows up. extract2D and
    // Raboutage are expected to leave it off.
    host.timerActive = false;
    Type(c.statement);
    EXPECT_EQ(host.timerActive, c.timerOnAfter) << c.statement;
  }
  EXPECT_TRUE(host.errors.empty()) << LastError();
  EXPECT_TRUE(host.logLines.empty());
  EXPECT_TRUE(messages->texts.empty());
  // Neither collection gains a spectrum from any of the missing-input statements.
  EXPECT_EQ(Spectres1D.Count() + Spectres2D.Count(), 0);
}

}  // namespace
