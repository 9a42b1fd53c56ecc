// The program's own spectrum files, detector images, text tables and the
// diffractometer scans: byte layouts, round trips and refused input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "spectra/AsciiTables.h"
#include "spectra/DetectorImages.h"
#include "spectra/LogbookFile.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumFiles.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes, '\0' included; a file that cannot be opened yields an empty
// string.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary binary stream replaces any earlier content and is closed at the end of the
// statement, so the file is complete before the next line reads it.
void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// memcpy avoids unaligned and type-punned reads; the double is taken in host byte order, and the
// caller must keep at + 8 within the string.
double F64At(const std::string& b, std::size_t at) {
  double v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

// Same as F64At for a 4-byte integer; no bounds check.
std::int32_t I32At(const std::string& b, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// A spectrum allocated like the store does, with distinct values.
spectre MakeSpectrum(const std::string& name, int nx, int ny, int nz) {
  // Every field is set from the indices, so a byte offset can be checked against the point it must
  // hold: Value 100 i + 10 j + k + 0.25 gives 110.25 at (1, 1, 0), and Monitor 2 + i gives 3 at i
  // = 1.
  spectre s;
  s.Name = name;
  s.Allocate(nx, ny, nz);
  ResetSpectrumPoints(s);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) {
        TSpectrumPoint& p = s.Points(i, j, k);
        p.X = 0.5 * i;
        p.Y = 10.0 + j;
        p.Z = -2.0 * k;
        p.Value = 100 * i + 10 * j + k + 0.25;
        p.Monitor = 2.0 + i;
      }
  return s;
}

// Each test works in its own folder named after the test, removed before and after, so file
// counters such as run1.raw start fresh.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("veltrane_files_" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The logbook is reset so a test counts only the lines its own saves add.
    Logbook() = TLogbook();
  }
  void TearDown() override {
    Logbook() = TLogbook();
    fs::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

TEST_F(FilesTest, SpeFileLayoutAndRoundTrip) {
  spectre s = MakeSpectrum("curve", 3, 2, 1);
  s.Comment = "a comment";
  s.TypeX = "deg";
  s.TypeY = "reflec";
  s.FillI = 2;
  s.FillJ = 1;
  const std::string name = SaveSpectrumSpe(s, Path("curve"));
  EXPECT_EQ(name, Path("curve.spe"));
  const std::string b = ReadBytes(name);
  // The point records start at 8000 and each takes 40 bytes.
  ASSERT_EQ(b.size(), 8240u);  // 8000 + 6 x 40
  EXPECT_EQ(I32At(b, 0), 3);
  EXPECT_EQ(I32At(b, 4), 2);
  // The name is a length byte followed by its characters, zero-padded to 21 bytes, so the
  // comment's length byte falls at 29.
  EXPECT_EQ(b.substr(8, 21), std::string("\x05"
                                         "curve",
                                         6) +
                                 std::string(15, '\0'));
  EXPECT_EQ(b[29], 9);
  EXPECT_EQ(b.substr(30, 9), "a comment");
  // TypeX and TypeY each take a length byte and six characters, zero-padded.
  EXPECT_EQ(b.substr(130, 7), std::string("\x03"
                                          "deg\0\0\0",
                                          7));
  EXPECT_EQ(b.substr(137, 7), std::string("\x06"
                                          "reflec",
                                          7));
  EXPECT_EQ(I32At(b, 144), 2);
  EXPECT_EQ(I32At(b, 148), 1);
  // Padding records are points with Monitor 1; the header covers the first 152 bytes.
  EXPECT_EQ(F64At(b, 152), 0.0);
  EXPECT_EQ(F64At(b, 160), 1.0);
  EXPECT_EQ(F64At(b, 7960), 1.0);
  // Point records, i outer and j inner: record 3 is (1, 1).
  const std::size_t r3 = 8000 + 3 * 40;
  EXPECT_EQ(F64At(b, r3), 3.0);        // Monitor
  EXPECT_EQ(F64At(b, r3 + 8), 0.5);    // X
  EXPECT_EQ(F64At(b, r3 + 16), 11.0);  // Y
  EXPECT_EQ(F64At(b, r3 + 32), 110.25);

  spectre back;
  LoadSpectrumSpe(back, name);
  // The name stored in the file is not copied into Name on load.
  EXPECT_EQ(back.Name, "");
  EXPECT_EQ(back.Nx, 3);
  EXPECT_EQ(back.Ny, 2);
  EXPECT_EQ(back.Nz, 1);
  EXPECT_EQ(back.Comment, "a comment");
  EXPECT_EQ(back.TypeX, "deg");
  EXPECT_EQ(back.TypeY, "reflec");
  EXPECT_EQ(back.FillI, 2);
  EXPECT_EQ(back.FillJ, 1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(back.Points(i, j).Value, s.Points(i, j).Value);
      EXPECT_EQ(back.Points(i, j).Monitor, s.Points(i, j).Monitor);
      EXPECT_EQ(back.Points(i, j).Y, s.Points(i, j).Y);
    }
}

TEST_F(FilesTest, SpeSaveWritesTheLogbookLineOnlyForSpe) {
  spectre s = MakeSpectrum("c", 2, 1, 1);
  const std::string name = SaveSpectrumSpe(s, Path("c"));
  ASSERT_FALSE(Logbook().Lines().empty());
  // The logbook line carries the full name that the save returned, extension included.
  EXPECT_EQ(Logbook().Lines().back(), "sauvegarde sous " + name);
  s.TypeX = "raw";
  const std::size_t before = Logbook().Lines().size();
  // With TypeX "raw" the save goes to a .raw file and adds no logbook line.
  SaveSpectrumSpe(s, Path("c"));
  EXPECT_EQ(Logbook().Lines().size(), before);
}

TEST_F(FilesTest, RawFileLayoutNamingAndMonitor) {
  spectre s = MakeSpectrum("run", 3, 2, 1);
  s.TypeX = "raw";
  s.FillI = 5000;  // the acquisition's monitor count
  // An existing name is never overwritten: each later save inserts the next counter before the
  // extension.
  EXPECT_EQ(SaveSpectrumSpe(s, Path("run")), Path("run.raw"));
  EXPECT_EQ(SaveSpectrumSpe(s, Path("run")), Path("run1.raw"));
  EXPECT_EQ(SaveSpectrumSpe(s, Path("run")), Path("run2.raw"));
  const std::string b = ReadBytes(Path("run.raw"));
  // Only one double per point follows the 1600-byte header: Value, at 1600 + 8 n.
  ASSERT_EQ(b.size(), 1648u);  // 1600 + 6 x 8
  EXPECT_EQ(b.substr(152, 1448), std::string(1448, '\0'));
  EXPECT_EQ(F64At(b, 1600 + 8 * 3), 110.25);  // (1, 1)
  EXPECT_EQ(ReadBytes(Path("run1.raw")), b);

  // Read into a spectrum allocated at the file's size: Monitor 1 but at (0, 0, 0).
  spectre target;
  target.Allocate(3, 2, 1);
  ResetSpectrumPoints(target);
  target.NbExpCond = 1;
  target.ExpCond = {{"Complex", 1.0}};
  // The target is already allocated at the file's size and reset, and holds one experiment
  // condition, so the test can see which of its fields the load replaces.
  LoadSpectrumSpe(target, Path("run.raw"));
  EXPECT_EQ(target.TypeX, "raw");
  // FillI, saved as the monitor count, comes back only as the Monitor of (0, 0, 0).
  EXPECT_EQ(target.Points(0, 0).Monitor, 5000.0);
  EXPECT_EQ(target.Points(1, 0).Monitor, 1.0);
  EXPECT_EQ(target.Points(2, 1).Monitor, 1.0);
  // The file holds no axes, so X keeps the reset grid's value for i = 2, not MakeSpectrum's 0.5 i.
  EXPECT_EQ(target.Points(2, 1).X, 2.0);  // kept from the reset grid
  EXPECT_EQ(target.Points(2, 1).Value, 210.25);
  // Loading a raw file empties the experiment conditions.
  EXPECT_EQ(target.NbExpCond, 0);
  EXPECT_TRUE(target.ExpCond.empty());
}

TEST_F(FilesTest, CommentsAreCutInBytesAfterConversion) {
  spectre s = MakeSpectrum("long", 1, 1, 1);
  std::string comment;
  // Plain ASCII letters, so character and byte counts agree before the cut.
  for (int n = 0; n < 300; ++n) comment += static_cast<char>('a' + n % 26);
  s.Comment = comment;
  SaveSpectrumSpe(s, Path("long"));
  SaveSpectrumBinary(s, Path("long.1D"));
  spectre a, b;
  LoadSpectrumSpe(a, Path("long.spe"));
  LoadSpectrumBinary(b, Path("long.1D"));
  // The .spe comment field keeps 100 bytes, the binary file 255.
  EXPECT_EQ(a.Comment, comment.substr(0, 100));
  EXPECT_EQ(b.Comment, comment.substr(0, 255));

  // Windows-1252 in the file: "µ" and "°" are one byte each, "€" too, and a
  // character the code page lacks becomes "?".
  s.Comment = "5 \u00b5m at 20\u00b0C \u20ac \u4e2d";
  s.Name = "n\u00e9";
  SaveSpectrumSpe(s, Path("cp"));
  const std::string bytes = ReadBytes(Path("cp.spe"));
  // "n" plus a one-byte e-acute: length 2.
  EXPECT_EQ(bytes.substr(8, 4), std::string("\x02n\xe9\0", 4));
  // Sixteen characters, each one byte after conversion, hence the length byte 0x10.
  EXPECT_EQ(bytes.substr(29, 17), std::string("\x10"
                                              "5 \xb5m at 20\xb0"
                                              "C \x80 ?",
                                              17));
  // The rest of the comment field, bytes 46 to 129, stays zero.
  EXPECT_EQ(bytes.substr(46, 84), std::string(84, '\0'));
  spectre c;
  LoadSpectrumSpe(c, Path("cp.spe"));
  // The character the code page lacks stays "?" after loading.
  EXPECT_EQ(c.Comment, "5 \u00b5m at 20\u00b0C \u20ac ?");
}

TEST(BinarySpectrumOffset, DataOffsetTable) {
  // Named-value records take 32 bytes each from offset 448 (see the cube test); every offset here
  // lies at or past 448 + 32 n, and at n = 21 the two meet exactly at 1120.
  const std::pair<int, int> table[] = {
      {0, 496}, {1, 528}, {2, 552}, {3, 584}, {4, 616}, {5, 640}, {15, 8 * (62 + 56)}, {21, 1120}};
  for (auto [n, d] : table) EXPECT_EQ(BinarySpectrumDataOffset(n), d) << "n = " << n;
}

TEST_F(FilesTest, BinaryFileLayoutAndRoundTrip) {
  spectre s = MakeSpectrum("cube", 3, 2, 2);
  s.Comment = "grid";
  s.TypeX = "q";
  s.TypeY = "deg";
  s.TypeZ = "lambda";
  s.MonitorCount = 12345.5;
  for (int e = 0; e < 5; ++e) SetSpectrumExpCond(s, "cond" + std::to_string(e), e + 0.5);
  SaveSpectrumBinary(s, Path("cube.2D"));
  const std::string b = ReadBytes(Path("cube.2D"));
  const std::size_t d = 640;
  // X, Y and Z axes are stored once each (3 + 2 + 2 doubles), then the 3 x 2 x 2 values.
  ASSERT_EQ(b.size(), d + 8 * (3 + 2 + 2 + 12));
  EXPECT_EQ(b.substr(0, 5), std::string("\x04"
                                        "cube",
                                        5));
  EXPECT_EQ(b.substr(21, 5), std::string("\x04"
                                         "grid",
                                         5));
  // MonitorCount at 280 is followed by Nx, Ny, Nz and the count of named values as 4-byte
  // integers.
  EXPECT_EQ(F64At(b, 280), 12345.5);
  EXPECT_EQ(I32At(b, 288), 3);
  EXPECT_EQ(I32At(b, 292), 2);
  EXPECT_EQ(I32At(b, 296), 2);
  EXPECT_EQ(I32At(b, 300), 5);
  EXPECT_EQ(b.substr(318, 7), std::string("\x06"
                                          "lambda",
                                          7));
  // The gap between TypeZ's field and the first named value stays zero.
  EXPECT_EQ(b.substr(328, 120), std::string(120, '\0'));
  // Record e starts at 448 + 32 e: a length-prefixed name, then the value at +24.
  EXPECT_EQ(b.substr(448 + 32 * 2, 6), std::string("\x05"
                                                   "cond2",
                                                   6));
  EXPECT_EQ(F64At(b, 448 + 32 * 2 + 24), 2.5);
  EXPECT_EQ(b.substr(448 + 32 * 5, d - 448 - 32 * 5), std::string(d - 448 - 32 * 5, '\0'));
  // The X axis comes first, then Y from d + 24 and Z from d + 40; values start at d + 56 with
  // index (i Ny + j) Nz + k, which is 7 for (1, 1, 1).
  EXPECT_EQ(F64At(b, d + 8), 0.5);               // X of (1, 0, 0)
  EXPECT_EQ(F64At(b, d + 8 * 4), 11.0);          // Y of (0, 1, 0)
  EXPECT_EQ(F64At(b, d + 8 * 6), -2.0);          // Z of (0, 0, 1)
  EXPECT_EQ(F64At(b, d + 8 * (7 + 7)), 111.25);  // value (1, 1, 1), k innermost

  spectre back;
  back.Name = "kept";
  back.FillI = 7;
  // Name and FillI are set beforehand to show the binary load leaves them alone.
  LoadSpectrumBinary(back, Path("cube.2D"));
  EXPECT_EQ(back.Name, "kept");
  EXPECT_EQ(back.FillI, 7);
  EXPECT_EQ(back.Comment, "grid");
  EXPECT_EQ(back.MonitorCount, 12345.5);
  EXPECT_EQ(back.TypeZ, "lambda");
  ASSERT_EQ(back.NbExpCond, 5);
  EXPECT_EQ(back.ExpCond[4].Name, "cond4");
  EXPECT_EQ(back.ExpCond[4].Value, 4.5);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        const TSpectrumPoint& p = back.Points(i, j, k);
        EXPECT_EQ(p.X, 0.5 * i);
        EXPECT_EQ(p.Y, 10.0 + j);
        EXPECT_EQ(p.Z, -2.0 * k);
        // Per-point monitors are not stored, so every Monitor reads 1 instead of 2 + i.
        EXPECT_EQ(p.Monitor, 1.0);
        EXPECT_EQ(p.Value, s.Points(i, j, k).Value);
      }
}

TEST_F(FilesTest, BinaryFileHoldsTwentyOneNamedValues) {
  spectre s = MakeSpectrum("many", 2, 1, 1);
  for (int e = 0; e < 21; ++e) SetSpectrumExpCond(s, "c" + std::to_string(e), e);
  SaveSpectrumBinary(s, Path("many.1D"));
  const std::string b = ReadBytes(Path("many.1D"));
  // With 21 named values the data begins at 1120 = 448 + 21 x 32.
  ASSERT_EQ(b.size(), 1120u + 8 * (2 + 1 + 1 + 2));
  EXPECT_EQ(F64At(b, 1120 + 8), 0.5);
  spectre back;
  LoadSpectrumBinary(back, Path("many.1D"));
  ASSERT_EQ(back.NbExpCond, 21);
  EXPECT_EQ(back.ExpCond[20].Name, "c20");
  EXPECT_EQ(back.ExpCond[20].Value, 20.0);
  EXPECT_EQ(back.Points(1, 0).Value, 100.25);

  SetSpectrumExpCond(s, "c21", 21);
  // A 22nd named value makes the save throw before any file is created.
  EXPECT_THROW(SaveSpectrumBinary(s, Path("more.1D")), ESpectrumError);
  EXPECT_FALSE(fs::exists(Path("more.1D")));
}

TEST_F(FilesTest, DamagedFilesAreRefusedAndChangeNothing) {
  spectre s = MakeSpectrum("t", 4, 3, 1);
  SaveSpectrumSpe(s, Path("t"));
  SaveSpectrumBinary(s, Path("t.2D"));
  const std::string spe = ReadBytes(Path("t.spe"));
  const std::string bin = ReadBytes(Path("t.2D"));

  std::string tooBig = spe;
  // Byte 0 is Nx's low byte on a little-endian host; Nx 5 with Ny 3 needs 15 records where the
  // file holds 12.
  tooBig[0] = 5;  // Nx 5 needs more points than the file holds
  std::string negative = spe;
  // Setting the top byte of Ny's integer makes it negative.
  negative[7] = '\x80';
  std::string longName = spe;
  longName[29] = 101;  // a comment of at most 100 characters says 101
  std::string binCount = bin;
  binCount[300] = 22;  // 22 named values do not fit
  std::string binSize = bin;
  // Nz 9 no longer matches the number of doubles in the file.
  binSize[296] = 9;
  const std::pair<std::string, std::string> speCases[] = {
      {"short.spe", spe.substr(0, spe.size() - 1)},
      {"head.spe", spe.substr(0, 100)},
      {"big.spe", tooBig},
      {"neg.spe", negative},
      {"name.spe", longName}};
  const std::pair<std::string, std::string> binCases[] = {
      {"short.2D", bin.substr(0, bin.size() - 8)}, {"count.2D", binCount}, {"size.2D", binSize}};

  // Distinct values and a known comment let the test see that no refused load touched the target;
  // 110.25 is (1, 1).
  spectre target = MakeSpectrum("target", 2, 2, 1);
  target.Comment = "unchanged";
  for (const auto& [name, bytes] : speCases) {
    WriteBytes(Path(name), bytes);
    EXPECT_THROW(LoadSpectrumSpe(target, Path(name)), ESpectrumError) << name;
  }
  for (const auto& [name, bytes] : binCases) {
    WriteBytes(Path(name), bytes);
    EXPECT_THROW(LoadSpectrumBinary(target, Path(name)), ESpectrumError) << name;
  }
  EXPECT_THROW(LoadSpectrumSpe(target, Path("missing.spe")), ESpectrumError);
  // A folder given as a file name is refused too.
  EXPECT_THROW(LoadSpectrumBinary(target, dir.string()), ESpectrumError);
  EXPECT_EQ(target.Nx, 2);
  EXPECT_EQ(target.Comment, "unchanged");
  EXPECT_EQ(target.Points(1, 1).Value, 110.25);
  // A save into a folder that does not exist throws rather than failing silently.
  EXPECT_THROW(SaveSpectrumBinary(s, Path("no/such/folder.2D")), ESpectrumError);
}

TEST_F(FilesTest, SaveAllSpectraUsesEachNameInTheCurrentFolder) {
  spectlist store;
  AllocateSpectrum(store, "alpha", 2, 1, 1);
  AllocateSpectrum(store, "a/b", 2, 1, 1);
  const fs::path previous = fs::current_path();
  // SaveAllSpectra writes into the current folder, so it is switched here and restored before any
  // assertion.
  fs::current_path(dir);
  SaveAllSpectra(store);
  SaveAllSpectra(store);
  fs::current_path(previous);
  EXPECT_TRUE(fs::exists(dir / "alpha.spe"));
  // The second call finds alpha.spe and numbers the new file; "/" in a name becomes "_", so
  // nothing leaves the folder.
  EXPECT_TRUE(fs::exists(dir / "alpha1.spe"));
  EXPECT_TRUE(fs::exists(dir / "a_b.spe"));
}

TEST_F(FilesTest, DetectorImageBytesAndRowOrder) {
  spectre s = MakeSpectrum("img", 128, 128, 1);
  for (int i = 0; i < 128; ++i)
    for (int j = 0; j < 128; ++j) s.Points(i, j).Value = i + 128 * j;
  s.Points(5, 127 - 2).Value = 300.9;  // file row 2, column 5
  s.Points(0, 127).Value = -1;         // file row 0, column 0
  s.Comment = "plate 1";
  SaveDetectorImage128(s, Path("img.xy"));
  const std::string b = ReadBytes(Path("img.xy"));
  // 256 header bytes plus 128 x 128 two-byte values.
  ASSERT_EQ(b.size(), 33024u);
  EXPECT_EQ(b.substr(0, 67), kDetectorImageHeaderText);
  EXPECT_EQ(b.substr(67, 7), "plate 1");
  // The comment is padded with blanks to the end of the 256-byte header.
  EXPECT_EQ(b.substr(74, 182), std::string(182, ' '));
  // File offset 256 + 2 (128 row + column); file row r holds spectrum j = 127 - r.
  const std::size_t at = 256 + 2 * (128 * 2 + 5);
  // Values are written high byte first, with the fraction dropped: 300.9 becomes 300 = 0x012C.
  EXPECT_EQ(static_cast<unsigned char>(b[at]), 0x01);
  EXPECT_EQ(static_cast<unsigned char>(b[at + 1]), 0x2C);
  EXPECT_EQ(static_cast<unsigned char>(b[256]), 0x00);  // -1: (t div 256) and 255 = 0
  EXPECT_EQ(static_cast<unsigned char>(b[257]), 0xFF);

  spectre back = MakeSpectrum("back", 128, 128, 1);
  TDetectorImageHeader h;
  ASSERT_TRUE(LoadDetectorImage128(back, Path("img.xy"), h));
  EXPECT_EQ(h.Title, "titre ");
  EXPECT_EQ(h.Sample, "MySample    ");
  EXPECT_EQ(h.Text25, "099999");
  EXPECT_EQ(h.Date, "17/09/2004");
  EXPECT_EQ(h.Time, "19:41:46");
  EXPECT_EQ(back.MonitorCount, 11111111.0);
  // The blank padding comes back as part of the comment.
  EXPECT_EQ(back.Comment, "plate 1" + std::string(182, ' '));
  EXPECT_EQ(back.TypeX, "raw");
  EXPECT_EQ(back.TypeY, "raw");
  // Reading back gives the truncated 300; X and Y are set to the column and row indices.
  EXPECT_EQ(back.Points(5, 2).Value, 300.0);
  EXPECT_EQ(back.Points(5, 2).X, 5.0);
  EXPECT_EQ(back.Points(5, 2).Y, 2.0);
  // Monitor 2 + 5 from MakeSpectrum is left as it was.
  EXPECT_EQ(back.Points(5, 2).Monitor, 7.0);  // kept
  // Rows come back reversed: j becomes 127 - j.
  EXPECT_EQ(back.Points(17, 127 - 40).Value, 17 + 128 * 40);
}

TEST_F(FilesTest, DetectorImage64AndRefusedImages) {
  std::string record(8448, '\0');
  // A hand-built 64 x 64 record: 256 header bytes plus 64 x 64 two-byte values; bytes 30 to 37
  // carry the monitor text that becomes MonitorCount.
  std::memcpy(record.data(), "XY0000titre Sample64    abcdef   250.5", 39);
  // Row 3, column 7, high byte first; this loader puts it at j = 3, without the row reversal of
  // the 128 image.
  record[256 + 2 * (64 * 3 + 7)] = 0x12;
  record[256 + 2 * (64 * 3 + 7) + 1] = 0x34;
  WriteBytes(Path("small.xy"), record);
  spectre s;
  TDetectorImageHeader h;
  // The 64 loader sizes an unallocated spectrum to 64 x 64 x 1.
  ASSERT_TRUE(LoadDetectorImage64(s, Path("small.xy"), h));
  EXPECT_EQ(s.Nx, 64);
  EXPECT_EQ(s.Ny, 64);
  EXPECT_EQ(s.Nz, 1);
  EXPECT_EQ(s.MonitorCount, 250.5);
  EXPECT_EQ(h.Sample, "Sample64    ");
  EXPECT_EQ(s.Points(7, 3).Value, 0x1234);

  spectre t = MakeSpectrum("t", 128, 128, 1);
  // A missing image gives false rather than an exception.
  EXPECT_FALSE(LoadDetectorImage128(t, Path("missing.xy"), h));
  // An 8448-byte file is too short for a 128 image.
  EXPECT_THROW(LoadDetectorImage128(t, Path("small.xy"), h), ESpectrumError);  // too short
  // A monitor field that is not a number makes the load throw.
  record.replace(30, 8, "12x45678");
  WriteBytes(Path("bad.xy"), record);
  EXPECT_THROW(LoadDetectorImage64(t, Path("bad.xy"), h), ESpectrumError);
  EXPECT_EQ(t.Nx, 128);
  // After both refused loads t keeps its size and values; 340.25 is (3, 4).
  EXPECT_EQ(t.Points(3, 4).Value, 340.25);
  spectre tooSmall = MakeSpectrum("s", 64, 64, 1);
  // Saving a 128 image needs a 128 x 128 spectrum.
  EXPECT_THROW(SaveDetectorImage128(tooSmall, Path("out.xy")), ESpectrumError);
}

TEST_F(FilesTest, AsciiTables) {
  spectre s = MakeSpectrum("tab", 2, 3, 1);
  s.Comment = "two d";
  s.Points(1, 2).Value = 1e-6;
  SaveSpectrumAscii2D(s, Path("t2.txt"));
  // CRLF lines: comment, Nx, Ny, then "X tab Y tab Value" with i outer; 1e-6 is written as "1E-6".
  EXPECT_EQ(ReadBytes(Path("t2.txt")),
            "two d\r\n2\r\n3\r\n0\t10\t0.25\r\n0\t11\t10.25\r\n0\t12\t20.25\r\n"
            "0.5\t10\t100.25\r\n0.5\t11\t110.25\r\n0.5\t12\t1E-6\r\n");
  SaveSpectrumAscii1D(s, Path("t1.txt"));
  // The 1D table drops the Ny line and Y, and writes only the j = 0 points.
  EXPECT_EQ(ReadBytes(Path("t1.txt")), "two d\r\n2\r\n0\t0.25\r\n0.5\t100.25\r\n");
  spectre c = MakeSpectrum("cube", 128, 1, 2);
  SaveSpectrumAscii3D(c, Path("t3.txt"));
  const std::string b = ReadBytes(Path("t3.txt"));
  // The cube has no comment, so the file begins with an empty line.
  EXPECT_EQ(b.substr(0, 16), "\r\n128\r\n1\r\n2\r\n0\t1");
  EXPECT_NE(b.find("\r\n0.5\t10\t-2\t101.25\r\n"), std::string::npos);
  // Four header lines plus 128 x 1 x 2 point lines.
  EXPECT_EQ(std::count(b.begin(), b.end(), '\n'), 4 + 256);
}

TEST_F(FilesTest, UxdScan) {
  spectre s = MakeSpectrum("u", 3, 1, 1);
  s.Comment = "kept";
  LoadUxdFile(s, std::string(VELTRANE_TEST_DATA_DIR) + "/scan.uxd");
  // The scan resizes the spectrum from 3 to 100 points and keeps its comment.
  ASSERT_EQ(s.Nx, 100);
  EXPECT_EQ(s.Ny, 1);
  EXPECT_EQ(s.TypeX, "deg");
  EXPECT_EQ(s.Comment, "kept");
  EXPECT_EQ(s.Points(0, 0).X, 10.0);
  EXPECT_EQ(s.Points(0, 0).Value, 1000.0);
  // X runs from the start angle in steps of 0.02.
  EXPECT_DOUBLE_EQ(s.Points(99, 0).X, 10.0 + 99 * 0.02);
  EXPECT_EQ(s.Points(99, 0).Value, 1000.0 + 7 * 99);
  // Monitor 2 + 2 survives where the old grid reaches; new points get 0.
  EXPECT_EQ(s.Points(2, 0).Monitor, 4.0);   // kept where the grid overlaps
  EXPECT_EQ(s.Points(50, 0).Monitor, 0.0);  // added points are 0
}

TEST_F(FilesTest, W62Scan) {
  spectre s;
  LoadW62DatFile(s, std::string(VELTRANE_TEST_DATA_DIR) + "/scan.dat");
  ASSERT_EQ(s.Nx, 20);
  // The file's comment comes back with the micro and degree signs as UTF-8 text.
  EXPECT_EQ(s.Comment, "Sample \u00b5-film 20\u00b0C");
  EXPECT_EQ(s.TypeX, "deg");
  EXPECT_EQ(s.Points(19, 0).X, 19.5);
  EXPECT_EQ(s.Points(19, 0).Value, 9.75);
  EXPECT_EQ(s.Points(7, 0).Value, 3.75);
}

TEST_F(FilesTest, MalformedScansChangeNothing) {
  const std::string uxd = ReadBytes(std::string(VELTRANE_TEST_DATA_DIR) + "/scan.uxd");
  // Each copy changes one thing in a valid scan: dropping the last 20 bytes leaves fewer values
  // than the header announces.
  std::string fewer = uxd.substr(0, uxd.size() - 20);
  std::string badCount = uxd;
  badCount.replace(badCount.find("1014."), 5, "10x4.");
  std::string noEquals = uxd;
  noEquals.replace(noEquals.find("_STEPS = 100"), 12, "_STEPS : 100");
  std::string unclosed = uxd;
  // The last '.' of the scan is replaced by a blank.
  unclosed.replace(unclosed.rfind('.'), 1, " ");
  const std::string dat = ReadBytes(std::string(VELTRANE_TEST_DATA_DIR) + "/scan.dat");
  std::string zeroStep = dat;
  // A step of 0 in the W62 header is refused.
  zeroStep.replace(zeroStep.find("10 0.5 20"), 9, "10 0.0 20");
  std::string badValue = dat;
  // A decimal comma is not read as a number.
  badValue.replace(badValue.find("3.75"), 4, "3,75");
  const std::pair<std::string, std::string> cases[] = {{"fewer.uxd", fewer},
                                                       {"badcount.uxd", badCount},
                                                       {"noequals.uxd", noEquals},
                                                       {"unclosed.uxd", unclosed},
                                                       {"zero.dat", zeroStep},
                                                       {"badvalue.dat", badValue},
                                                       {"short.dat", dat.substr(0, 60)}};
  // A successful load would set TypeX to "deg" and change the size, so the checks below show no
  // refused load wrote anything.
  spectre s = MakeSpectrum("s", 3, 1, 1);
  for (const auto& [name, bytes] : cases) {
    WriteBytes(Path(name), bytes);
    if (name.ends_with(".uxd"))
      EXPECT_THROW(LoadUxdFile(s, Path(name)), ESpectrumError) << name;
    else
      EXPECT_THROW(LoadW62DatFile(s, Path(name)), ESpectrumError) << name;
  }
  EXPECT_EQ(s.Nx, 3);
  EXPECT_EQ(s.TypeX, "");
  EXPECT_EQ(s.Points(2, 0).Value, 200.25);
}

}  // namespace
