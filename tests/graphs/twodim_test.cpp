// The commands both 2D windows share (through a host that answers for the
// window), the arithmetic dialogs' operations, and the image window's own
// logic: projections of 3D spectra, slices, the monitor, the mask labels,
// opening files by name and by number.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "graphs/core/Graph2DCommands.h"
#include "graphs/core/TwoDimCommands.h"
#include "platform/Services.h"
#include "spectra/DetectorImages.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumFiles.h"

namespace fs = std::filesystem;
using namespace graph2d;

namespace {

// A window as the commands see it.
class FakeHost : public ITwoDimHost {
 public:
  // Each command looks up the chooser text as a spectrum name in Spectres2D. "S" matches the 11 x
  // 11 spectrum SetUp stores, and tests set other text to reach the paths where no spectrum is
  // found.
  std::string chooser = "S";
  // Each counter counts calls to one host callback, so a test can check how often a command asked
  // for a chooser change, refresh, removal or redraw.
  int changed = 0, refreshed = 0, redrawn = 0, removed = 0;
  TCursorCorners corners;
  TMaskPanel mask;
  // These are what the host reports for centre, binning step, cut radius and rotation angle.
  // Centre (5, 5) is the middle of the 11 x 11 grid, and angle 0 makes the rotation reproduce its
  // input.
  double xcen = 5, ycen = 5, step = 1, cut = 3, angle = 0;
  std::string folder;
  TFileDialogState open, save;
  // Starts on a dialog and operation that no arithmetic entry asks for, so a test sees
  // RestoreDialog overwrite both.
  TTwoDimDialog restored = TTwoDimDialog::NuvOptions;
  std::string restoredOp = "none";

  std::string ChooserText() const override { return chooser; }
  void SetChooserText(const std::string& t) override { chooser = t; }
  void RemoveChooserSelection() override { ++removed; }
  void RefreshChooser() override { ++refreshed; }
  void ChooserChanged() override { ++changed; }
  TCursorCorners CursorCorners() const override { return corners; }
  TMaskPanel MaskPanel() const override { return mask; }
  void EnableMaskParams(bool) override {}
  double CentreX() const override { return xcen; }
  double CentreY() const override { return ycen; }
  double BinningStep() const override { return step; }
  double CircularCutRadius() const override { return cut; }
  double RotationAngle() const override { return angle; }
  std::string ExperimentFolder() const override { return folder; }
  // Returned by reference so the commands can change the dialog states in place and tests can read
  // back FileName, Filter and InitialDir afterwards.
  TFileDialogState& OpenDialogState() override { return open; }
  TFileDialogState& SaveDialogState() override { return save; }
  void RedrawAllGraphs() override { ++redrawn; }
  // Keeps only the last request, so each check reads what the most recent entry asked for.
  void RestoreDialog(TTwoDimDialog which, const std::string& op) override {
    restored = which;
    restoredOp = op;
  }
};

// Fills plane 0 with X = x0 + i, Y = x0 + j and Value = value * (1 + i + 10 j), with monitor 1.
// For the default "S", point (3, 2) holds 1 + 3 + 20 = 24, a value many checks below rely on. The
// returned reference lets a test change single points afterwards.
spectre& Put(spectlist& store, const std::string& name, int nx, int ny, double x0 = 0,
             double value = 1) {
  spectre& s = *store.Slot(AllocateSpectrum(store, name, nx, ny, 1));
  s.MonitorCount = 1;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      s.Points(i, j, 0).X = x0 + i;
      s.Points(i, j, 0).Y = x0 + j;
      s.Points(i, j, 0).Value = value * (1 + i + 10 * j);
    }
  return s;
}

// The name must be in Spectres2D, since the pointer is dereferenced without a check.
double V(const std::string& name, int i, int j) {
  return GetSpectrum(Spectres2D, name)->Points(i, j, 0).Value;
}

class TwoDimTest : public ::testing::Test {
 protected:
  // Every test starts from empty 1D, 2D and 3D stores and fresh recording services. The services
  // are handed to the global setters, and messages and dialogs keep plain pointers for reading
  // what was recorded.
  void SetUp() override {
    Spectres1D.Clear();
    Spectres2D.Clear();
    Spectres3D.Clear();
    auto m = std::make_unique<RecordingMessageService>();
    messages = m.get();
    SetMessageService(std::move(m));
    auto d = std::make_unique<RecordingDialogService>();
    dialogs = d.get();
    SetDialogService(std::move(d));
    // The process id in the folder name keeps concurrent runs apart. Removing and re-creating it
    // gives an empty folder, which the is_empty check of the save-name test depends on.
    dir = fs::temp_directory_path() / ("veltrane_twodim_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    host.folder = dir.string();
    // The one spectrum every test can start from, named like the chooser's default text.
    Put(Spectres2D, "S", 11, 11);
  }
  // Unsets the global services and empties the stores and the folder, so the next SetUp meets the
  // same state.
  void TearDown() override {
    SetMessageService(nullptr);
    SetDialogService(nullptr);
    Spectres1D.Clear();
    Spectres2D.Clear();
    Spectres3D.Clear();
    fs::remove_all(dir);
  }
  // Fills the panel with typed parameters instead of cursor corners. What p means depends on the
  // type, as the label cases below list; for a rectangle it is Xmin, Ymin, Xmax, Ymax.
  void Panel(const std::string& type, std::array<double, 6> p, int symmetry = 0) {
    host.mask.Type = type;
    host.mask.UseCursors = false;
    host.mask.P = p;
    host.mask.Symmetry = symmetry;
  }
  FakeHost host;
  RecordingMessageService* messages = nullptr;
  RecordingDialogService* dialogs = nullptr;
  fs::path dir;
};

// --- Masks ---

TEST_F(TwoDimTest, RectangleSetTwiceGivesTheIntersectionAndKeepsTheFirstUnderZ) {
  // The first rectangle covers i and j in 1..5, bounds included.
  Panel("rectangle", {1, 1, 5, 5, 0, 0});
  SetMaskCommand(host);
  Panel("rectangle", {3, 3, 8, 8, 0, 0});
  // The second rectangle, 3..8, leaves Masque1 as the overlap 3..5 and keeps the first rectangle
  // under Masque1_Z.
  SetMaskCommand(host);
  for (int i = 0; i < 11; ++i)
    for (int j = 0; j < 11; ++j) {
      const bool first = i >= 1 && i <= 5 && j >= 1 && j <= 5;
      const bool second = i >= 3 && i <= 8 && j >= 3 && j <= 8;
      EXPECT_EQ(V("Masque1", i, j), first && second ? 1.0 : 0.0) << i << "," << j;
      EXPECT_EQ(V("Masque1_Z", i, j), first ? 1.0 : 0.0) << i << "," << j;
    }
  // A third mask: the intersection becomes the new "_Z", the older one goes.
  Panel("rectangle", {0, 0, 10, 4, 0, 0});
  // The third rectangle covers i in 0..10 and j in 0..4. Its overlap with 3..5 is i in 3..5 and j
  // in 3..4, so (4, 4) is 1 and (4, 5) is 0; Masque1_Z now holds the 3..5 square, where (1, 1) is
  // 0.
  SetMaskCommand(host);
  EXPECT_EQ(V("Masque1_Z", 4, 4), 1.0);
  EXPECT_EQ(V("Masque1_Z", 1, 1), 0.0);
  EXPECT_EQ(V("Masque1", 4, 4), 1.0);
  EXPECT_EQ(V("Masque1", 4, 5), 0.0);
}

TEST_F(TwoDimTest, CursorsFillTheShapesAndIgnoreTheOtherTypes) {
  host.mask.UseCursors = true;
  // With cursors, the first corner is the centre and the distance to the second, 7 - 5 = 2, is the
  // radius.
  host.corners = {5, 5, 7, 5};  // centre (5, 5), radius 2
  host.mask.Type = "circle (hole)";
  SetMaskCommand(host);
  // A hole zeroes the inside and the radius itself: (5, 7) lies at distance 2 and gets 0, while
  // (5, 8) lies at 3 and gets 1.
  EXPECT_EQ(V("Masque1", 5, 5), 0.0);
  EXPECT_EQ(V("Masque1", 5, 7), 0.0);
  EXPECT_EQ(V("Masque1", 5, 8), 1.0);
  DeleteSpectrum(Spectres2D, "Masque1");
  // With cursors these types make no mask at all, so only "S" stays in the store.
  for (const char* type : {"ring", "sector", "ringed-sector", "bogus"}) {
    host.mask.Type = type;
    SetMaskCommand(host);
    EXPECT_EQ(Spectres2D.Count(), 1) << type;
  }
}

TEST_F(TwoDimTest, RingLiesBetweenTheRadiiAndIsEmptyWhenTheyAreInverted) {
  // The ring is centred at (5, 5) with radii 2 and 4. The inner bound is excluded and the outer
  // one included, as (5, 7) and (9, 5) show.
  Panel("ring", {5, 5, 2, 4, 0, 0});
  SetMaskCommand(host);
  EXPECT_EQ(V("Masque1", 5, 5), 0.0);  // inside the inner radius
  EXPECT_EQ(V("Masque1", 5, 7), 0.0);  // on the inner radius
  EXPECT_EQ(V("Masque1", 5, 8), 1.0);
  EXPECT_EQ(V("Masque1", 9, 5), 1.0);  // on the outer radius
  EXPECT_EQ(V("Masque1", 10, 5), 0.0);
  EXPECT_EQ(GetSpectrum(Spectres2D, "Masque1_Z"), nullptr);
  // With equal radii no point qualifies, so the largest value is 0.
  Panel("ring", {5, 5, 4, 4, 0, 0});
  SetMaskCommand(host);
  double lo = 0, hi = 0;
  GetValueRange(*GetSpectrum(Spectres2D, "Masque1"), lo, hi);
  EXPECT_EQ(hi, 0.0);
}

TEST_F(TwoDimTest, SymmetricSectorsReplaceAnEarlierMask) {
  // Each round first leaves a rectangle mask in place, so the checks show that the sector does not
  // intersect with it.
  for (int symmetry : {1, 2}) {
    Panel("rectangle", {0, 0, 1, 1, 0, 0});
    SetMaskCommand(host);
    // Direction 0 with an opening of 20 degrees: towards decreasing j.
    Panel("sector", {5, 5, 0, 20, 0, 0}, symmetry);
    SetMaskCommand(host);
    const spectre* m = GetSpectrum(Spectres2D, "Masque1");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(V("Masque1", 5, 1), 1.0) << symmetry;                        // direction 0
    EXPECT_EQ(V("Masque1", 5, 9), 1.0) << symmetry;                        // direction 180
    EXPECT_EQ(V("Masque1", 9, 5), symmetry == 2 ? 1.0 : 0.0) << symmetry;  // 90
    EXPECT_EQ(V("Masque1", 0, 0), 0.0) << symmetry;                        // the rectangle is gone
    EXPECT_EQ(GetSpectrum(Spectres2D, "Masque1_Z"), nullptr);
    // None of the names Masque1a to Masque1f remain in the store either.
    for (const char* suffix : {"a", "b", "c", "d", "e", "f"})
      EXPECT_EQ(GetSpectrum(Spectres2D, std::string("Masque1") + suffix), nullptr);
  }
}

// The ring has radii 1..3 around (5, 5). (5, 7) lies at distance 2, inside the ring, and keeps S's
// value 1 + 5 + 70 = 76. (5, 5) at distance 0 and (5, 9) at distance 4 fall outside and become 0.
TEST_F(TwoDimTest, AMaskNamedLikeTheShownSpectrumIsMadeFromItsCopy) {
  // The shown spectrum counts as the earlier mask: it is renamed, multiplied
  // into the ring and then deleted, while the ring is still made from it.
  Panel("ring", {5, 5, 1, 3, 0, 0});
  host.mask.Name = "S";
  SetMaskCommand(host);
  EXPECT_EQ(V("S", 5, 7), 76.0);
  EXPECT_EQ(V("S", 5, 5), 0.0);
  EXPECT_EQ(V("S", 5, 9), 0.0);
  EXPECT_EQ(GetSpectrum(Spectres2D, "S_Z"), nullptr);
}

TEST_F(TwoDimTest, MaskLabelsFollowTheType) {
  // Each entry pairs a type with the six parameter captions expected for it; unused slots are
  // empty.
  const struct {
    const char* type;
    std::array<std::string, 6> labels;
  } cases[] = {
      {"rectangle", {"Xmin", "Ymin", "Xmax", "Ymax", "", ""}},
      {"rectangle (slit)", {"Xmin", "Ymin", "Xmax", "Ymax", "", ""}},
      {"circle", {"Xcenter", "Ycenter", "Radius", "", "", ""}},
      {"circle (hole)", {"Xcenter", "Ycenter", "Radius", "", "", ""}},
      {"ring", {"Xcenter", "Ycenter", "Rmin", "Rmax", "", ""}},
      {"sector", {"Xcenter", "Ycenter", "Ang. pos. (°)", "Opening (°)", "", ""}},
      {"ringed-sector", {"Xcenter", "Ycenter", "Amin", "Amax", "Rmin", "Rmax"}},
  };
  for (const auto& c : cases) {
    std::array<std::string, 6> labels;
    ASSERT_TRUE(MaskParamLabels(c.type, labels)) << c.type;
    EXPECT_EQ(labels, c.labels) << c.type;
  }
  // An unknown type returns false and leaves the array as it was.
  std::array<std::string, 6> labels{"keep"};
  EXPECT_FALSE(MaskParamLabels("square", labels));
  EXPECT_EQ(labels[0], "keep");
}

// --- Rotation, sums, deletion ---

TEST_F(TwoDimTest, RotationByZeroReproducesWholeNumberAxes) {
  // Replaces "S" with 6 x 4 points whose axes start at 2, so X runs 2..7 and Y runs 2..5.
  Put(Spectres2D, "S", 6, 4, 2);
  RotationCommand(host);
  const spectre* r = GetSpectrum(Spectres2D, "S_r");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->Nx, 6);
  ASSERT_EQ(r->Ny, 4);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 4; ++j) {
      EXPECT_DOUBLE_EQ(r->Points(i, j, 0).X, 2 + i);
      EXPECT_DOUBLE_EQ(r->Points(i, j, 0).Y, 2 + j);
      EXPECT_NEAR(r->Points(i, j, 0).Value, 1 + i + 10 * j, 1e-9);
    }
}

TEST_F(TwoDimTest, RotationByNinetyTurnsASquareAndRefusesOneRowSpectra) {
  // A quarter turn about the host centre (5, 5).
  host.angle = 90;
  RotationCommand(host);
  const spectre* r = GetSpectrum(Spectres2D, "S_r");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->Nx, 11);
  ASSERT_EQ(r->Ny, 11);
  // The source point (xs, ys) of (x, y): x' = 5 + (y - 5), y' = 5 - (x - 5).
  EXPECT_NEAR(r->Points(2, 3, 0).Value, V("S", 3, 8), 1e-9);
  // A spectrum with one column of five rows makes the command throw.
  Put(Spectres2D, "S", 1, 5);
  EXPECT_THROW(RotationCommand(host), ESpectrumError);
  EXPECT_EQ(GetSpectrum(Spectres2D, "S_r")->Nx, 11);  // the earlier result stays
}

TEST_F(TwoDimTest, CircularSumTwiceLeavesOneSCAndRedraws) {
  CircularSumCommand(host);
  CircularSumCommand(host);
  int count = 0;
  // Scans every 1D slot, so a second sum that added a copy instead of replacing SC would count 2.
  for (int n = 1; n <= spectlist::kSlots; ++n)
    if (const spectre* s = Spectres1D.Slot(n)) count += s->Name == "SC";
  EXPECT_EQ(count, 1);
  EXPECT_EQ(host.redrawn, 2);
  // The circular cut yields 360 points.
  CircularCutCommand(host);
  EXPECT_EQ(GetSpectrum(Spectres1D, "CC")->Nx, 360);
  // The redraw count rising to 3 shows the sum redraws even when the chooser names nothing stored.
  host.chooser = "missing";
  CircularSumCommand(host);
  EXPECT_EQ(host.redrawn, 3);
}

TEST_F(TwoDimTest, Delete2DShowsTheNextLowerSlotThenNothing) {
  // B and C take slots after S, so deleting C falls back to B, the next lower slot.
  Put(Spectres2D, "B", 2, 2);
  Put(Spectres2D, "C", 2, 2);
  host.chooser = "C";
  Delete2DCommand(host);
  EXPECT_EQ(GetSpectrum(Spectres2D, "C"), nullptr);
  EXPECT_EQ(host.chooser, "B");
  EXPECT_EQ(host.changed, 1);
  EXPECT_EQ(host.removed, 1);
  // Deleting B and then S empties the store, and the chooser text becomes empty.
  for (const char* name : {"B", "S"}) {
    host.chooser = name;
    Delete2DCommand(host);
  }
  EXPECT_EQ(host.chooser, "");
  EXPECT_EQ(Spectres2D.Count(), 0);
}

TEST_F(TwoDimTest, CommandsWithoutSpectrumDoNothing) {
  // With an unknown name none of these commands adds a spectrum or opens a file dialog.
  host.chooser = "nothing";
  host.mask.UseCursors = false;
  SetMaskCommand(host);
  RotationCommand(host);
  Save2DCommand(host);
  SaveAsciiCommand(host);
  SaveKevoCommand(host);
  EXPECT_EQ(Spectres2D.Count(), 1);
  EXPECT_TRUE(dialogs->captions.empty());
}

// --- Arithmetic entries and dialogs ---

TEST_F(TwoDimTest, ArithmeticEntriesRestoreTheirDialog) {
  // The flag picks the scalar dialog when true and the two-spectra dialog when false; the operator
  // is passed through as given.
  ArithmeticEntry(host, true, "/");
  EXPECT_EQ(host.restored, TTwoDimDialog::ScalarArithmetic);
  EXPECT_EQ(host.restoredOp, "/");
  ArithmeticEntry(host, false, "-");
  EXPECT_EQ(host.restored, TTwoDimDialog::SpectraArithmetic);
  EXPECT_EQ(host.restoredOp, "-");
}

TEST_F(TwoDimTest, DialogOperations) {
  // S + S into S doubles (3, 2) from 24 to 48. Then S * S into New gives 48 * 48 in a new 11 x 11
  // spectrum.
  EXPECT_TRUE(SpectraOperation(Spectres2D, "S", "+", "S", "S"));
  EXPECT_EQ(V("S", 3, 2), 2.0 * 24);
  EXPECT_TRUE(SpectraOperation(Spectres2D, "S", "*", "S", "New"));
  EXPECT_EQ(GetSpectrum(Spectres2D, "New")->Nx, 11);
  EXPECT_EQ(V("New", 3, 2), 48.0 * 48);
  // An unknown operator returns false and leaves S at 48.
  EXPECT_FALSE(SpectraOperation(Spectres2D, "S", "x", "S", "S"));
  EXPECT_FALSE(ScalarOperation(Spectres2D, "S", "x", 2, "S"));
  EXPECT_EQ(V("S", 3, 2), 48.0);
  EXPECT_TRUE(ScalarOperation(Spectres2D, "S", "-", 8, "T"));
  EXPECT_EQ(V("T", 3, 2), 40.0);
  // Dividing by zero is refused, and T keeps 48 - 8 = 40.
  EXPECT_FALSE(ScalarOperation(Spectres2D, "S", "/", 0, "T"));
  EXPECT_EQ(V("T", 3, 2), 40.0);
}

// --- Writers ---

TEST_F(TwoDimTest, Signed32RecordsRoundHalvesToEvenAndWrap) {
  // Halves round to the even neighbour. Values beyond int32 wrap modulo 2^32: 2^31 becomes
  // INT32_MIN, and 4294967301 = 2^32 + 5 becomes 5. NaN, infinities and values outside the 64-bit
  // range give 0.
  const struct {
    double v;
    std::int32_t record;
  } cases[] = {
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-1.0, -1},
      {2147483648.0, std::numeric_limits<std::int32_t>::min()},
      {4294967301.0, 5},
      {std::nan(""), 0},
      {HUGE_VAL, 0},
      {-HUGE_VAL, 0},
      {1e19, 0},
      {-9223372036854775808.0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Signed32Record(c.v), c.record) << c.v;
}

TEST_F(TwoDimTest, BinaryFileOf128By128Has65536BytesInRowOrder) {
  // 128 x 128 records of 4 bytes make 65536 bytes. The record of point (i, j) sits at index i *
  // 128 + j: (0, 1) is at offset 4 and (1, 0) at 512.
  spectre& s = Put(Spectres2D, "S", 128, 128);
  s.Points(0, 0, 0).Value = 2.5;
  s.Points(0, 1, 0).Value = 3.5;
  s.Points(1, 0, 0).Value = -7;
  const std::string file = (dir / "s.bin").string();
  // The recording dialog service returns these paths from the next file dialog. With an empty list
  // the dialog counts as cancelled.
  dialogs->files = {file};
  SaveBinary32Command(host);
  ASSERT_EQ(fs::file_size(file), 65536u);
  const std::string bytes = spectrafile::ReadFileBytes(file, 1 << 20);
  EXPECT_EQ(spectrafile::GetI32(bytes, 0), 2);
  EXPECT_EQ(spectrafile::GetI32(bytes, 4), 4);
  EXPECT_EQ(spectrafile::GetI32(bytes, 128 * 4), -7);
  // Point (5, 9) holds 1 + 5 + 90 = 96.
  EXPECT_EQ(spectrafile::GetI32(bytes, (5 * 128 + 9) * 4), 1 + 5 + 90);
}

TEST_F(TwoDimTest, BinaryWriterLeavesAnExistingFileWithoutSpectrum) {
  const std::string file = (dir / "keep.bin").string();
  // A 4-byte file; with no spectrum chosen the command writes nothing, so its size stays 4.
  std::ofstream(file) << "keep";
  host.chooser = "none";
  dialogs->files = {file};
  SaveBinary32Command(host);
  EXPECT_EQ(fs::file_size(file), 4u);
}

TEST_F(TwoDimTest, Save2DNamesTheFileAfterTheChooserInTheExperimentFolder) {
  // The chosen path has no extension, and the command adds ".2D". The reload checks point (3, 2) =
  // 24.
  dialogs->files = {(dir / "out").string()};
  Save2DCommand(host);
  EXPECT_TRUE(fs::exists(dir / "out.2D"));
  EXPECT_EQ(host.save.FileName, "out.2D");
  EXPECT_EQ(host.save.Filter, "*.2D|*.2D");
  spectre back;
  LoadSpectrumBinary(back, (dir / "out.2D").string());
  EXPECT_EQ(back.Points(3, 2, 0).Value, 24.0);
}

// The save dialog keeps the name an earlier entry left; only a name ending
// with the extension of another save entry is proposed with the entry's own
// (without any for the binary writer). The names the entries set themselves,
// the chooser's, stay as set.
TEST_F(TwoDimTest, ACarriedOverNameIsProposedWithTheEntrysOwnExtension) {
  // Each case gives a name an earlier save left in the dialog state, the command to run, and the
  // file name expected in the dialog's start path. Extensions match regardless of case, and only
  // the last one is replaced, as with a.b.nxs.
  const struct {
    const char* carried;
    void (*command)(ITwoDimHost&);
    const char* proposed;
  } cases[] = {
      {"k1.dat", &SaveAsciiCommand, "k1.txt"},
      {"cube2.3D", &SaveAsciiCommand, "cube2.txt"},
      {"old2.spe", &SaveBinary32Command, "old2"},
      {"pic.bmp", &SaveBinary32Command, "pic"},
      {"raw32", &SaveBinary32Command, "raw32"},
      {"t.txt", &SaveKevoCommand, "t.dat"},
      {"PIC.BMP", &SaveKevoCommand, "PIC.dat"},
      {"run.2d", &SaveKevoCommand, "run.dat"},
      {"t.txt", &SaveAsciiCommand, "t.txt"},
      {"raw32", &SaveKevoCommand, "raw32"},
      {"notes.v2", &SaveAsciiCommand, "notes.v2"},
      {"a.b.nxs", &SaveAsciiCommand, "a.b.txt"},
      {"k1.dat", &Save2DCommand, "S"},
      {"k1.dat", &SaveNexusCommand, "S"},
  };
  for (const auto& c : cases) {
    host.save.FileName = c.carried;
    // Records the start path of each opened dialog; every command here must open exactly one.
    dialogs->starts.clear();
    c.command(host);  // cancelled: nothing is written
    ASSERT_EQ(dialogs->starts.size(), 1u) << c.carried;
    EXPECT_EQ(fs::path(dialogs->starts[0]).filename().string(), c.proposed) << c.carried;
  }
  // Every dialog was cancelled, so the folder stays empty.
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(TwoDimTest, SaveAsciiSetsTheCommentEvenWhenCancelled) {
  host.chooser = "s";  // the store's names match without regard to case
  SaveAsciiCommand(host);
  // The comment is set from the chooser text before the dialog opens, so it stays even without a
  // file.
  EXPECT_EQ(GetSpectrum(Spectres2D, "S")->Comment, "s");
  // The save dialog starts in the experiment folder.
  EXPECT_EQ(host.save.InitialDir, dir.string());
}

TEST_F(TwoDimTest, ReadHadasRefreshesTheChooserAlsoWhenCancelled) {
  // A cancelled read refreshes once. A missing file throws, yet the refresh count still rises to
  // 2.
  ReadHadasCommand(host);
  EXPECT_EQ(host.refreshed, 1);
  dialogs->files = {(dir / "missing.dat").string()};
  EXPECT_THROW(ReadHadasCommand(host), ESpectrumError);
  EXPECT_EQ(host.refreshed, 2);
}

// --- The image window's own logic ---

// "data3D": 32 x 64 x 8, X = i, Y = j, Z = 5 k, Value = 1 + k.
spectre& Data3D(int nx = 32, int ny = 64, int nz = 8) {
  // Always stored as "data3D" in Spectres3D, with monitor 123 so projections can be checked for
  // copying it.
  spectre& t = *Spectres3D.Slot(AllocateSpectrum(Spectres3D, "data3D", nx, ny, nz));
  t.MonitorCount = 123;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) {
        TSpectrumPoint& p = t.Points(i, j, k);
        p.X = i;
        p.Y = j;
        p.Z = 5.0 * k;
        p.Value = 1 + k;
      }
  return t;
}

TEST_F(TwoDimTest, ProjectionXYSumsThePlanesInTheZRange) {
  const spectre& t = Data3D();
  // A default TProjection sums over the Z range the existing comment below gives, so plane 7 at Z
  // = 35 is left out.
  ASSERT_TRUE(Project3D(Spectres2D, "S", t, TProjection{}));
  const spectre& d = *GetSpectrum(Spectres2D, "S");
  ASSERT_EQ(d.Nx, 32);
  ASSERT_EQ(d.Ny, 64);
  EXPECT_EQ(d.MonitorCount, 123);
  // Z = 0, 5, .., 30: planes 0..6, values 1..7.
  EXPECT_EQ(d.Points(7, 40, 0).Value, 28.0);
  EXPECT_EQ(d.Points(7, 40, 0).X, 7.0);
  EXPECT_EQ(d.Points(7, 40, 0).Y, 40.0);
}

TEST_F(TwoDimTest, ProjectionsOfEveryAxisPair) {
  const spectre& t = Data3D(3, 4, 5);
  // a and b pick the abscissa and ordinate axes (0 X, 1 Y, 2 Z, as the case comments show). The
  // ranges bound the summed axis, and value, x and y are what point (1, 2) must hold.
  const struct {
    int a, b, nx, ny;
    double ya, yb, xa, xb;
    double value;  // of point (1, 2)
    double x, y;
  } cases[] = {
      {2, 0, 5, 3, 0, 1, 1, 128, 2 * 2, 5, 2},   // Z, X: summed over j in [0, 1]
      {0, 2, 3, 5, 0, 1, 1, 128, 3 * 2, 1, 10},  // X, Z
      {1, 0, 4, 3, 1, 128, 1, 128, 15, 1, 2},    // Y, X: summed over Z in [0, 30]
      {1, 2, 4, 5, 1, 128, 1, 2, 3 * 2, 1, 10},  // Y, Z: summed over i in [1, 2]
      {2, 1, 5, 4, 1, 128, 0, 0, 2, 5, 2},       // Z, Y: over i in [0, 0]
  };
  for (const auto& c : cases) {
    TProjection p;
    p.Abscissa = c.a;
    p.Ordinate = c.b;
    p.Ya = c.ya;
    p.Yb = c.yb;
    p.Xa = c.xa;
    p.Xb = c.xb;
    ASSERT_TRUE(Project3D(Spectres2D, "S", t, p));
    const spectre& d = *GetSpectrum(Spectres2D, "S");
    EXPECT_EQ(d.Nx, c.nx) << c.a << c.b;
    EXPECT_EQ(d.Ny, c.ny) << c.a << c.b;
    EXPECT_EQ(d.Points(1, 2, 0).Value, c.value) << c.a << c.b;
    EXPECT_EQ(d.Points(1, 2, 0).X, c.x) << c.a << c.b;
    EXPECT_EQ(d.Points(1, 2, 0).Y, c.y) << c.a << c.b;
  }
}

TEST_F(TwoDimTest, ProjectionZXOfTheDefaultSizes) {
  const spectre& t = Data3D();
  TProjection p;
  p.Abscissa = 2;
  p.Ordinate = 0;
  ASSERT_TRUE(Project3D(Spectres2D, "S", t, p));
  const spectre& d = *GetSpectrum(Spectres2D, "S");
  EXPECT_EQ(d.Nx, 8);
  EXPECT_EQ(d.Ny, 32);
  EXPECT_EQ(d.Points(3, 20, 0).X, 15.0);  // Z of plane 3
  EXPECT_EQ(d.Points(3, 20, 0).Y, 20.0);  // X of column 20
}

TEST_F(TwoDimTest, ProjectionOnOneAxisTwiceOnlyCopiesTheMonitor) {
  const spectre& t = Data3D(3, 4, 5);
  TProjection p;
  // With the same axis twice, "S" keeps its 11 x 11 size and only the monitor 123 is copied.
  p.Abscissa = p.Ordinate = 1;
  ASSERT_TRUE(Project3D(Spectres2D, "S", t, p));
  EXPECT_EQ(GetSpectrum(Spectres2D, "S")->Nx, 11);
  EXPECT_EQ(GetSpectrum(Spectres2D, "S")->MonitorCount, 123);
  // A target name not in the store returns false and creates nothing.
  EXPECT_FALSE(Project3D(Spectres2D, "absent", t, TProjection{}));
  EXPECT_EQ(GetSpectrum(Spectres2D, "absent"), nullptr);
}

TEST_F(TwoDimTest, SlicesSetTheZRangeOfOnePlane) {
  // The four planes sit at Z = 0, 5, 10, 15, and slices are numbered from 1. Slice 1 gives [0, 0].
  // Slice 3 gives 5.01 to 10, a lower bound just above the previous plane's Z.
  const spectre& t = Data3D(2, 2, 4);
  double lo = -1, hi = -1;
  ASSERT_TRUE(SliceRange(t, 1, lo, hi));
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 0.0);
  ASSERT_TRUE(SliceRange(t, 3, lo, hi));
  EXPECT_DOUBLE_EQ(lo, 5.01);
  EXPECT_EQ(hi, 10.0);
  // Slice numbers outside 1..4 are refused.
  EXPECT_FALSE(SliceRange(t, 0, lo, hi));
  EXPECT_FALSE(SliceRange(t, 5, lo, hi));
}

TEST_F(TwoDimTest, DivideByMonitor) {
  // Values are 1000 * (1 + i + 10 j) with monitor 1000, so dividing by 1000 gives 1 + i + 10 j and
  // monitor 1.
  spectre& s = Put(Spectres2D, "M", 64, 64, 0, 1000);
  s.MonitorCount = 1000;
  EXPECT_EQ(DivideByMonitor(s, 1000), "");
  EXPECT_EQ(s.MonitorCount, 1.0);
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j) ASSERT_DOUBLE_EQ(s.Points(i, j, 0).Value, 1 + i + 10 * j);
  // A zero, NaN or infinite monitor returns a non-empty message and changes nothing: (2, 3) stays
  // 1 + 2 + 30 = 33.
  for (double bad : {0.0, std::nan(""), HUGE_VAL}) {
    s.MonitorCount = 5;
    EXPECT_NE(DivideByMonitor(s, bad), "");
    EXPECT_EQ(s.MonitorCount, 5.0);
    EXPECT_EQ(s.Points(2, 3, 0).Value, 33.0);
  }
}

TEST_F(TwoDimTest, FileTypeCycle) {
  // The cycle runs .2D, .nex, .nxs, .dat and back to .2D; any other type maps to itself.
  const std::pair<const char*, const char*> cases[] = {
      {".2D", ".nex"}, {".nex", ".nxs"}, {".nxs", ".dat"}, {".dat", ".2D"}, {".txt", ".txt"}};
  for (const auto& [from, to] : cases) EXPECT_EQ(NextFileType(from), to);
}

TEST_F(TwoDimTest, OpenSpectrumFileChoosesTheStoreByTheExtension) {
  spectre t;
  t.Name = "x";
  t.Allocate(2, 3, 4);
  ResetSpectrumPoints(t);
  t.Points(1, 2, 3).Value = 9;
  const std::string three = (dir / "sample.3Dd").string();
  // A ".3Dd" file goes to the 3D store under the file's stem, and the call returns 3. A name
  // without an extension returns 0.
  SaveSpectrumBinary(t, three);
  EXPECT_EQ(OpenSpectrumFile(three), 3);
  ASSERT_NE(GetSpectrum(Spectres3D, "sample"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres3D, "sample")->Points(1, 2, 3).Value, 9.0);
  EXPECT_EQ(GetSpectrum(Spectres2D, "sample"), nullptr);
  EXPECT_EQ(OpenSpectrumFile((dir / "noext").string()), 0);
  // A damaged file stores nothing, and leaves an existing spectrum alone.
  const std::string bad = (dir / "bad.2Du").string();
  std::ofstream(bad) << "short";
  // A damaged file throws and stores nothing, and the existing "S" keeps its 24 at (3, 2).
  EXPECT_THROW(OpenSpectrumFile(bad), ESpectrumError);
  EXPECT_EQ(GetSpectrum(Spectres2D, "bad"), nullptr);
  const std::string s = (dir / "S.2Du").string();
  std::ofstream(s) << "short";
  EXPECT_THROW(OpenSpectrumFile(s), ESpectrumError);
  EXPECT_EQ(V("S", 3, 2), 24.0);
}

TEST_F(TwoDimTest, DetectorImageUnderTheNameOfAnotherSizeGetsTheImageSize) {
  spectre& img = Put(Spectres2D, "img", 128, 128);
  img.Comment = "c";
  const std::string file = (dir / "S.dat").string();
  // Writes a 128 x 128 image to S.dat while "S" in the store is still 11 x 11.
  SaveDetectorImage128(img, file);
  ASSERT_EQ(GetSpectrum(Spectres2D, "S")->Nx, 11);
  ASSERT_TRUE(ReadDetectorImageNamed("S", file, 128));
  EXPECT_EQ(GetSpectrum(Spectres2D, "S")->Nx, 128);
  EXPECT_EQ(GetSpectrum(Spectres2D, "S")->Ny, 128);
  // A missing file returns false and creates no "T".
  EXPECT_FALSE(ReadDetectorImageNamed("T", (dir / "absent.dat").string(), 128));
  EXPECT_EQ(GetSpectrum(Spectres2D, "T"), nullptr);
}

TEST_F(TwoDimTest, AFullStoreReadsNothing) {
  // Fills every remaining slot of the 2D store with 1 x 1 spectra.
  for (int n = Spectres2D.Count(); n < spectlist::kSlots; ++n)
    AllocateSpectrum(Spectres2D, "f" + std::to_string(n), 1, 1, 1);
  bool called = false;
  // With no free slot the call throws before running the reader, so called stays false.
  EXPECT_THROW(ReadIntoNamed(Spectres2D, "new", 1, 1, 1,
                             [&](spectre&) {
                               called = true;
                               return true;
                             }),
               ESpectrumError);
  EXPECT_FALSE(called);
}

}  // namespace
