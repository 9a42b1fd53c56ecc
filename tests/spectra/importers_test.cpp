// The map and image importers: layouts, the worked numbers of each format, and
// refused input that leaves the stores as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Services.h"
#include "spectra/CurveTextFiles.h"
#include "spectra/FourColumnFiles.h"
#include "spectra/MapImporters.h"
#include "spectra/SpectrumError.h"

namespace fs = std::filesystem;

namespace {

const std::string kData = VELTRANE_TEST_DATA_DIR;

// Directory of the fixed input files, given at build time by the macro VELTRANE_TEST_DATA_DIR; the
// OVF tests read field.ovf from it and the Surfer test reads grid.grd.
void WriteBytes(const fs::path& p, const std::string& bytes) {
  // Binary mode keeps every byte as given, so "\r\n" pairs, NUL pixels and 0x1A marks reach the
  // file unchanged. The temporary stream is destroyed, and so flushed and closed, at the end of
  // the statement, before any reader opens the file.
  std::ofstream(p, std::ios::binary) << bytes;
}

// Stores the low 16 bits of v little-endian, low byte first: 60000 (0xEA60) becomes the bytes
// 0x60, 0xEA. The caller sizes b so that at + 1 lies inside it, since operator[] does not grow the
// string.
void PutU16(std::string& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Each test gets an empty directory of its own, empty 1D and 2D stores and a message recorder.
// Spectres3D is not cleared here, so the tests that fill it clear it themselves at their end.
class ImportersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name make the directory unique per run and per test. remove_all
    // first drops whatever an interrupted earlier run left there.
    dir = fs::temp_directory_path() /
          ("veltrane_import_" + std::to_string(::getpid()) + "_" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    Spectres1D.Clear();
    Spectres2D.Clear();
    // The recorder is handed to SetMessageService as a unique_ptr. messages keeps a plain pointer
    // to it so that tests can read the recorded texts and kinds afterwards.
    auto recorder = std::make_unique<RecordingMessageService>();
    messages = recorder.get();
    SetMessageService(std::move(recorder));
  }
  void TearDown() override {
    SetMessageService(nullptr);
    Spectres1D.Clear();
    Spectres2D.Clear();
    fs::remove_all(dir);
  }
  // Writes text under dir and returns the full path that the readers take. Writing the same name
  // again replaces the earlier file, which several tests use to feed a reader edited variants.
  std::string Write(const std::string& name, const std::string& text) {
    WriteBytes(dir / name, text);
    return (dir / name).string();
  }
  // Only for maps in Spectres2D, where the third index is always 0. The EXPECT_NE names the
  // missing spectrum in the failure output.
  static const TSpectrumPoint& At(const std::string& name, int i, int j) {
    const spectre* s = GetSpectrum(Spectres2D, name);
    EXPECT_NE(s, nullptr) << name;
    return s->Points(i, j, 0);
  }
  fs::path dir;
  RecordingMessageService* messages = nullptr;
};

// Four blocks of three points, each closed by a line that begins with "&". The reader makes one
// curve per block, named the base name plus _uu, _dd, _ud and _du in block order. Point i of block
// b has X 0.01 * (i + 1) and value 10 * b + i. The third and fourth columns (99, 98) appear in
// neither X nor value.
TEST_F(ImportersTest, PolarisedCalcOutputMakesFourChannels) {
  std::string text;
  for (int b = 0; b < 4; ++b) {
    for (int i = 0; i < 3; ++i)
      text += std::to_string(0.01 * (i + 1)) + " " + std::to_string(b * 10 + i) + " 99 98\r\n";
    // The first block ends with a bare "&" and the others with "& end", so both separator lines
    // are accepted.
    text += b == 0 ? "&\r\n" : "& end\r\n";
  }
  ReadPolarisedCalcOutput(Write("pol.out", text), "R");
  const char* names[4] = {"R_uu", "R_dd", "R_ud", "R_du"};
  for (int b = 0; b < 4; ++b) {
    const spectre* s = GetSpectrum(Spectres1D, names[b]);
    ASSERT_NE(s, nullptr) << names[b];
    EXPECT_EQ(s->Nx, 3);
    // to_string(0.03) writes "0.030000", which reads back as the double nearest 0.03, hence
    // EXPECT_DOUBLE_EQ.
    EXPECT_DOUBLE_EQ(s->Points(2, 0).X, 0.03);
    EXPECT_EQ(s->Points(2, 0).Value, b * 10 + 2);
    EXPECT_EQ(s->Points(2, 0).Monitor, 1.0);
  }
  // Curves go only to the 1D store; no map is made.
  EXPECT_EQ(Spectres2D.Count(), 0);

  // A file with no "&" lines is refused, and so is a cut one. Each point line is 18 bytes, so the
  // first 60 bytes hold block 0, its "&\r\n" (57 bytes in all) and 3 bytes of block 1. Neither
  // refusal stores a "Q" curve, so the count stays at the four "R" curves.
  EXPECT_THROW(ReadPolarisedCalcOutput(Write("none.out", "1 2\n3 4\n"), "Q"), ESpectrumError);
  EXPECT_THROW(ReadPolarisedCalcOutput(Write("cut.out", text.substr(0, 60)), "Q"), ESpectrumError);
  EXPECT_EQ(Spectres1D.Count(), 4);
}

TEST_F(ImportersTest, CalcOutputThreeColumnsIsASquareMapOfPowersOfTen) {
  std::ostringstream text;
  text << "10 20 -2\n";
  for (int n = 1; n < 40000; ++n) text << n % 200 << " " << n / 200 << " " << (n % 3) - 1 << "\n";
  ReadCalcOutput3Columns(Write("refdiff_reso_pp.out", text.str()), "zelm_pp");
  const spectre* s = GetSpectrum(Spectres2D, "zelm_pp");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Nx, 200);
  EXPECT_EQ(s->Ny, 200);
  EXPECT_EQ(s->Comment, "");
  EXPECT_EQ(At("zelm_pp", 0, 0).X, 10.0);
  EXPECT_EQ(At("zelm_pp", 0, 0).Y, 20.0);
  EXPECT_EQ(At("zelm_pp", 0, 0).Value, 0.01);
  // Line n goes to [n mod a][n div a].
  EXPECT_EQ(At("zelm_pp", 7, 3).X, 7.0);
  EXPECT_EQ(At("zelm_pp", 7, 3).Y, 3.0);
  EXPECT_EQ(At("zelm_pp", 7, 3).Value, std::pow(10.0, (607 % 3) - 1));
}

// Nine lines make a 3 by 3 map filled with the first index slowest: line n goes to [n div 3][n mod
// 3], the reverse of the order ReadCalcOutput3Columns uses above.
TEST_F(ImportersTest, MatlabMatrixRunsTheFirstIndexSlowest) {
  std::string text;
  for (int n = 0; n < 9; ++n) text += std::to_string(n) + " " + std::to_string(-n) + " 1e3\n";
  text.replace(text.find("5 -5 1e3"), 8, "5 -5 -2.5");
  ReadMatlabAsciiMatrix(Write("m.txt", text), "mat");
  EXPECT_EQ(At("mat", 1, 2).X, 5.0);  // line 5 goes to [5 div 3][5 mod 3]
  EXPECT_EQ(At("mat", 1, 2).Value, -2.5);
  EXPECT_EQ(At("mat", 2, 0).Value, 1000.0);
}

// After the comment line, "0 1 3" and "0 1 2" set the X and Y axes, giving a grid of 4 by 3
// points. Each later line places its value at the nearest grid point. 3.1 and -0.2 fall outside
// the grid, while 3.000000005 lies within the margin of the last column and keeps its own X.
TEST_F(ImportersTest, FreeXYZPlacesPointsWithinTheMargin) {
  ReadFreeXYZ(Write("xyz.txt",
                    "scattered points\n0 1 3\n0 1 2\n1 2 5\n3.000000005 0 7\n3.1 0 8\n"
                    "-0.2 1.2 9\n1 2 6\n"),
              "xyz");
  const spectre* s = GetSpectrum(Spectres2D, "xyz");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Nx, 4);
  EXPECT_EQ(s->Ny, 3);
  EXPECT_EQ(s->Comment, "scattered points");
  EXPECT_EQ(At("xyz", 1, 2).Value, 6.0);  // a later line replaces an earlier one
  EXPECT_EQ(At("xyz", 3, 0).Value, 7.0);
  EXPECT_EQ(At("xyz", 3, 0).X, 3.000000005);
  // A grid point that no line names keeps X and Y from the grid and has the value 0.
  EXPECT_EQ(At("xyz", 2, 1).X, 2.0);
  EXPECT_EQ(At("xyz", 2, 1).Y, 1.0);
  EXPECT_EQ(At("xyz", 2, 1).Value, 0.0);
  EXPECT_EQ(At("xyz", 0, 1).Value, 0.0);  // -0.2 lies outside

  // xmax 2.5 gives 3 columns; x = 2.500000005 is inside the margin but rounds
  // to a fourth column: ignored.
  ReadFreeXYZ(Write("edge.txt", "edge\n0 1 2.5\n0 1 0\n2.500000005 0 4\n2 0 3\n"), "edge");
  // With an end of 2.5, the X axis has 3 columns: 0, 1 and 2. 2.500000005 rounds to column 3,
  // which does not exist, so only "2 0 3" sets [2][0].
  EXPECT_EQ(GetSpectrum(Spectres2D, "edge")->Nx, 3);
  EXPECT_EQ(At("edge", 2, 0).Value, 3.0);

  // A zero step is refused. So is a step of 1e-9 over 0 to 3, which would give three thousand
  // million columns. None of these refused files leaves a spectrum named "bad".
  EXPECT_THROW(ReadFreeXYZ(Write("zero.txt", "c\n0 0 3\n0 1 2\n"), "bad"), ESpectrumError);
  EXPECT_THROW(ReadFreeXYZ(Write("huge.txt", "c\n0 1e-9 3\n0 1e-9 2\n"), "bad"), ESpectrumError);
  // A header of 22 bytes may not claim a grid of 33 million points (1.3 GB).
  EXPECT_THROW(ReadFreeXYZ(Write("claim.txt", "c\n0 1 5791\n0 1 5791\n"), "bad"), ESpectrumError);
  EXPECT_EQ(GetSpectrum(Spectres2D, "bad"), nullptr);
  // A sparse grid of a million points from a few lines is still read.
  ReadFreeXYZ(Write("sparse.txt", "c\n0 1 999\n0 1 999\n5 7 2\n"), "sparse");
  // "0 1 999" on both axes gives 1000 by 1000 points and is read, while 5792 by 5792 is refused,
  // so the bound on the grid lies between these sizes.
  EXPECT_EQ(At("sparse", 5, 7).Value, 2.0);
}

// The default options, listed in the comment, sum 4 by 4 pixels over a 2300 by 2300 image. The
// block is 2 * 2300 * 2301 = 10584600 bytes: one 16-bit pixel per 2 bytes, with room for one row
// more than the image. 2300 / 4 gives 575 bins each way.
TEST_F(ImportersTest, ImagePlateWithTheInitialSettings) {
  const TImageImportOptions options;  // 1, 2300, 1, 2300, 4, 2300
  const int n = 2300;
  std::string block(10584600, '\0');
  // Rows r and columns c count from 1; pixel (r, c) lies at byte 2 * ((r - 1) * 2300 + c - 1).
  auto pixel = [&](int r, int c, unsigned v) { PutU16(block, 2 * ((r - 1) * n + (c - 1)), v); };
  pixel(1, 1, 1);
  pixel(4, 4, 2);
  pixel(5, 1, 4);
  pixel(1, 5, 60000);
  pixel(4, 8, 60000);
  // The reader returns true when it has stored the map. A false return with a message is tested in
  // the next test.
  ASSERT_TRUE(ReadImagePlateFile(Write("plate.img", block), "plate", options));
  const spectre* s = GetSpectrum(Spectres2D, "plate");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Nx, 575);
  EXPECT_EQ(s->Ny, 575);
  EXPECT_EQ(s->TypeX, "raw");
  // The second index runs against Y: w = 0 is point [t][574].
  EXPECT_EQ(At("plate", 0, 574).Value, 3.0);
  // Bin (0, 0) sums rows and columns 1 to 4: pixels (1,1) = 1 and (4,4) = 2 give 3. X and Y are
  // the first row and first column of the bin, both 1.
  EXPECT_EQ(At("plate", 0, 574).X, 1.0);
  EXPECT_EQ(At("plate", 0, 574).Y, 1.0);
  // Row 5 begins bin t = 1, so pixel (5,1) = 4 becomes point [1][574], with X 5.
  EXPECT_EQ(At("plate", 1, 574).Value, 4.0);
  EXPECT_EQ(At("plate", 1, 574).X, 5.0);
  // Columns 5 and 8 both fall in bin w = 1, stored at [0][573]. The sum 60000 + 60000 = 120000 is
  // larger than any 16-bit pixel and is kept as it is.
  EXPECT_EQ(At("plate", 0, 573).Value, 120000.0);
  EXPECT_EQ(At("plate", 0, 573).Y, 5.0);
  // A read with a standard size adds no message.
  EXPECT_TRUE(messages->texts.empty());
}

// A 1200 by 1200 image, again with a spare row. Pixel (r, c) for r and c up to 20 holds 100 r + c;
// every other pixel is 0.
TEST_F(ImportersTest, ImagePlateWindowSumAndRefusedSizes) {
  const int n = 1200;
  std::string block(2 * n * (n + 1), '\0');
  for (int r = 1; r <= 20; ++r)
    for (int c = 1; c <= 20; ++c) PutU16(block, 2 * ((r - 1) * n + (c - 1)), 100 * r + c);
  const std::string file = Write("plate.img", block);
  TImageImportOptions options;
  options.ImageSize = n;
  options.xminImageNUV = 3;
  options.XmaxImageNUV = 11;  // 9 rows by 2: 4 bins, the last row unused
  options.YminImageNUV = 5;
  options.YmaxImageNUV = 12;
  options.SamplingImageNUV = 2;
  // Rows 3 to 10 and columns 5 to 12, taken in steps of 2, give 4 by 4 bins.
  ASSERT_TRUE(ReadImagePlateFile(file, "win", options));
  const spectre* s = GetSpectrum(Spectres2D, "win");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->Nx, 4);
  ASSERT_EQ(s->Ny, 4);
  for (int t = 0; t < 4; ++t)
    for (int w = 0; w < 4; ++w) {
      double sum = 0;
      for (int r = 3 + 2 * t; r <= 4 + 2 * t; ++r)
        for (int c = 5 + 2 * w; c <= 6 + 2 * w; ++c) sum += 100 * r + c;
      // Bin (t, w) is stored at [t][3 - w]. For t = w = 0 it sums rows 3, 4 and columns 5, 6: 305
      // + 306 + 405 + 406 = 1422, with X 3 and Y 5.
      EXPECT_EQ(At("win", t, 3 - w).Value, sum) << t << " " << w;
      EXPECT_EQ(At("win", t, 3 - w).X, 3 + 2 * t);
      EXPECT_EQ(At("win", t, 3 - w).Y, 5 + 2 * w);
    }

  // A size outside the four standard ones does not throw. The reader returns false after one
  // Information message that lists the sizes it accepts.
  options.ImageSize = 2000;
  EXPECT_FALSE(ReadImagePlateFile(file, "other", options));
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_EQ(messages->texts[0],
            "The image file does not have a standard size (1200, 1600, 2300 or 2400)");
  EXPECT_EQ(messages->kinds[0], MsgKind::Information);
  // 1600 is a standard size, but its 2 * 1600 * 1600 bytes exceed the 2 * 1200 * 1201 of the file,
  // so the read throws.
  options.ImageSize = 1600;  // the file is too short for it
  EXPECT_THROW(ReadImagePlateFile(file, "other", options), ESpectrumError);
  options.ImageSize = 1200;
  options.YmaxImageNUV = 1201;  // a column beyond the image
  options.YminImageNUV = 1198;
  // Column 1201 lies beyond an image of 1200 columns, and a sampling of 0 is refused too. Only
  // "win" stays stored.
  EXPECT_THROW(ReadImagePlateFile(file, "other", options), ESpectrumError);
  options.YminImageNUV = 1;
  options.SamplingImageNUV = 0;
  EXPECT_THROW(ReadImagePlateFile(file, "other", options), ESpectrumError);
  EXPECT_EQ(Spectres2D.Count(), 1);
}

TEST_F(ImportersTest, HadasPsdImageIsNamedAfterTheFile) {
  std::string text;
  for (int n = 0; n < 65536; ++n) text += std::to_string(n % 1000) + ".5\r\n";
  ReadHadasPsdImage(Write("psd042.txt", text));
  const spectre* s = GetSpectrum(Spectres2D, "psd042");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Nx, 256);
  EXPECT_EQ(s->TypeY, "raw");
  EXPECT_EQ(At("psd042", 3, 2).Value, (2 * 256 + 3) % 1000 + 0.5);
  EXPECT_EQ(At("psd042", 3, 2).Y, 2.0);
  // The first 5000 bytes hold far fewer than 65536 values, so the file is refused.
  EXPECT_THROW(ReadHadasPsdImage(Write("short.txt", text.substr(0, 5000))), ESpectrumError);
  std::string comma = text;
  comma.replace(comma.find("7.5"), 3, "7,5");
  EXPECT_THROW(ReadHadasPsdImage(Write("comma.txt", comma)), ESpectrumError);
  EXPECT_EQ(Spectres2D.Count(), 1);
}

TEST_F(ImportersTest, HadasSmoothedReadsThreeFiles) {
  Write("map.x", "1.5\n2.5\n3.5\n");
  Write("map.y", "-1\n1\n");
  Write("map.logz", "0\n1\n2\n-1\n-2\n3\n");
  ReadHadasSmoothed((dir / "map.dat").string(), "smooth");
  const spectre* s = GetSpectrum(Spectres2D, "smooth");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Nx, 3);
  EXPECT_EQ(s->Ny, 2);
  EXPECT_EQ(At("smooth", 2, 0).Value, 100.0);
  EXPECT_EQ(At("smooth", 0, 1).Value, 0.1);
  EXPECT_EQ(At("smooth", 2, 1).X, 3.5);
  EXPECT_EQ(At("smooth", 2, 1).Y, 1.0);
  // Four logarithms for six points are refused, and so are files that do not exist. The earlier
  // "smooth" keeps its values.
  Write("map.logz", "0\n1\n2\n-1\n");
  EXPECT_THROW(ReadHadasSmoothed((dir / "map.dat").string(), "smooth"), ESpectrumError);
  EXPECT_THROW(ReadHadasSmoothed((dir / "nomap.dat").string(), "smooth"), ESpectrumError);
  EXPECT_EQ(At("smooth", 2, 0).Value, 100.0);
}

TEST_F(ImportersTest, ThreeColumnMapWithSizeHeader) {
  ReadThreeColumnMap(
      Write("tc.txt", "map comment\n3\n2\n0 0 1\n1 0 2\n2 0 3\n0 5 4\n1 5 5\n2 5 6\n"), "tc");
  const spectre* s = GetSpectrum(Spectres2D, "tc");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Comment, "map comment");
  EXPECT_EQ(At("tc", 1, 1).Value, 5.0);
  EXPECT_EQ(At("tc", 1, 1).Y, 5.0);
  // One point line where six are needed, a size "3x" that is not an integer, and a negative size
  // are each refused, and the earlier "tc" stays as it was.
  EXPECT_THROW(ReadThreeColumnMap(Write("few.txt", "c\n3\n2\n0 0 1\n"), "tc"), ESpectrumError);
  EXPECT_THROW(ReadThreeColumnMap(Write("nan.txt", "c\n3x\n2\n"), "tc"), ESpectrumError);
  EXPECT_THROW(ReadThreeColumnMap(Write("neg.txt", "c\n-3\n2\n"), "tc"), ESpectrumError);
  EXPECT_EQ(At("tc", 2, 1).Value, 6.0);
}

// Eleven header lines, then a line whose ninth and tenth fields give the sizes, then 61 more
// lines, then one line per point. Fields 4 and 5 of a point line give X and Y; fields 7, 8 and 9
// give the values of the three spectra _SAS, _IF and _SF.
TEST_F(ImportersTest, IsGisaxsOutMakesThreeSpectra) {
  std::string text;
  for (int n = 1; n <= 11; ++n) text += "# header " + std::to_string(n) + "\n";
  text += "0 0 0 0 0 0 0 0 2.4 3\n";  // Nx = Round(2.4), Ny = 3
  for (int n = 0; n < 61; ++n) text += "# more\n";
  // The point lines run over j fastest. Point (1, 2) has X 1, Y 20 and the values 3, 6 and 9.
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      text += "0 0 0 " + std::to_string(i) + " " + std::to_string(10 * j) + " 0 " +
              std::to_string(i + j) + " " + std::to_string(2 * (i + j)) + " " +
              std::to_string(3 * (i + j)) + "\n";
  ReadIsGisaxsOut(Write("gisaxs.out", text), "gi");
  for (const char* name : {"gi_SAS", "gi_IF", "gi_SF"}) {
    const spectre* s = GetSpectrum(Spectres2D, name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->Nx, 2);
    EXPECT_EQ(s->Ny, 3);
  }
  EXPECT_EQ(At("gi_SAS", 1, 2).Value, 3.0);
  EXPECT_EQ(At("gi_IF", 1, 2).Value, 6.0);
  EXPECT_EQ(At("gi_SF", 1, 2).Value, 9.0);
  EXPECT_EQ(At("gi_SF", 1, 2).Y, 20.0);
  // The cut ends after the second-to-last newline, which drops the last point line. With only 5 of
  // the 6 points left, the read is refused and no "g2" spectrum is made.
  EXPECT_THROW(ReadIsGisaxsOut(
                   Write("cut.out", text.substr(0, text.rfind('\n', text.size() - 2) + 1)), "g2"),
               ESpectrumError);
  EXPECT_EQ(Spectres2D.Count(), 3);
}

// Four spectra share the same grid: _Mx, _My and _Mz come from the three columns of each cell, and
// _M is their magnitude. X and Y come out in nanometres, the file's lengths times 1e9.
TEST_F(ImportersTest, OvfFieldInNanometres) {
  ReadOvfFile(kData + "/field.ovf", "mag");
  for (const char* name : {"mag_M", "mag_Mx", "mag_My", "mag_Mz"}) {
    const spectre* s = GetSpectrum(Spectres2D, name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->Nx, 3);
    EXPECT_EQ(s->Ny, 2);
  }
  // X grows by one xstepsize per column.
  EXPECT_EQ(At("mag_M", 1, 0).X - At("mag_M", 0, 0).X, 5.0);
  EXPECT_EQ(At("mag_M", 2, 1).X, 10.0);
  EXPECT_EQ(At("mag_M", 2, 1).Y, 14.0);
  EXPECT_EQ(At("mag_M", 0, 1).Value, 5.0);  // cell (0, 1) is 3 4 0
  EXPECT_EQ(At("mag_Mx", 0, 1).Value, 3.0);
  // Cell (1, 1) holds 0 3 4.
  EXPECT_EQ(At("mag_My", 1, 1).Value, 3.0);
  EXPECT_EQ(At("mag_Mz", 1, 1).Value, 4.0);

  // The file is read whole so that edited copies can be written from it.
  std::ifstream in(kData + "/field.ovf", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::string noYmin = text;
  // Erases from "# ymin" up to "# zmin", which is the ymin line because it stands just before zmin
  // in field.ovf. Without ymin the file is refused.
  noYmin.erase(noYmin.find("# ymin"), noYmin.find("# zmin") - noYmin.find("# ymin"));
  EXPECT_THROW(ReadOvfFile(Write("noymin.ovf", noYmin), "m2"), ESpectrumError);
  // Cut before the first cell "0 1 0", the file has no cells and is refused. Neither refusal
  // stores an "m2" spectrum.
  EXPECT_THROW(ReadOvfFile(Write("cut.ovf", text.substr(0, text.find("0 1 0"))), "m2"),
               ESpectrumError);
  EXPECT_EQ(Spectres2D.Count(), 4);
}

// The cells of an OVF file end at "# End: Data Text" or at the file's end:
// a data block short of xnodes x ynodes cells is refused however many are
// missing, naming what it holds; extra cells are not read.
TEST_F(ImportersTest, OvfDataBlockHoldsEveryCell) {
  // Six header lines and the begin line; the grid needs 4 by 3 = 12 cells.
  const std::string header =
      "# xstepsize: 1e-9\n# ystepsize: 1e-9\n# xnodes: 4\n# ynodes: 3\n# xmin: 0\n# ymin: 0\n"
      "# Begin: Data Text\n";
  // Builds a file of `cells` cells whose first values run 1, 2, 3 and so on, followed by `end`.
  const auto file = [&](int cells, const std::string& end) {
    std::string text = header;
    for (int n = 0; n < cells; ++n) text += std::to_string(n + 1) + " 0 0\r\n";
    return text + end;
  };
  const std::string end = "# End: Data Text\r\n# End: Segment\r\n";
  for (int cells : {11, 10, 9, 1, 0}) {
    // Each count short of 12 is tried three ways: with the end lines, with an end line that has no
    // line break, and with no end at all. Each time the message must name the number of cells
    // held.
    for (const std::string& tail : {end, std::string("# End: Data Text"), std::string()}) {
      SCOPED_TRACE(std::to_string(cells) + " cells, end lines " + tail);
      try {
        ReadOvfFile(Write("short.ovf", file(cells, tail)), "s");
        ADD_FAILURE() << "accepted";
      } catch (const ESpectrumError& e) {
        EXPECT_NE(std::string(e.what()).find("holds " + std::to_string(cells) +
                                             " cells, where xnodes x ynodes = 4 x 3 = 12"),
                  std::string::npos)
            << e.what();
      }
      // A refused file stores none of the four spectra.
      EXPECT_EQ(Spectres2D.Count(), 0);
    }
  }
  // Every cell, or one more, then the end lines: the sum of the cells written.
  for (int cells : {12, 13}) {
    // Cleared because the loop reads under the same name twice.
    Spectres2D.Clear();
    // After the end lines come a second end line and a cell "1 1 1". These, and a 13th cell before
    // the end, are not read, so the values stay 1 to 12 with sum 78, and cell 12 lands at [3][2].
    ReadOvfFile(Write("full.ovf", file(cells, end + "# End: Data Text\r\n1 1 1\r\n")), "f");
    double sum = 0;
    const spectre* s = GetSpectrum(Spectres2D, "f_Mx");
    ASSERT_NE(s, nullptr);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 4; ++i) sum += s->Points(i, j, 0).Value;
    EXPECT_EQ(sum, 78.0);
    EXPECT_EQ(At("f_Mx", 3, 2).Value, 12.0);
  }
}

// Inside the data block a blank line or a line that begins with "#" (after
// blanks) is no cell, the block ends at "# End: Data Text" written in any case
// and with any blanks, and any other line must begin with the three numbers of
// a cell: a line that does not is named, and nothing is stored.
TEST_F(ImportersTest, OvfDataBlockLinesAreCellsCommentsOrRefused) {
  const std::string header =
      "# xstepsize: 1e-9\n# ystepsize: 1e-9\n# xnodes: 4\n# ynodes: 3\n# xmin: 0\n# ymin: 0\n"
      "# Begin: Data Text\n";  // 7 lines: the cells begin at line 8
  // Lines "n 0 0" for n from `from` to `to`, so cell n has first value n.
  const auto cells = [](int from, int to) {
    std::string text;
    for (int n = from; n <= to; ++n) text += std::to_string(n) + " 0 0\r\n";
    return text;
  };
  struct Case {
    const char* what;
    std::string block;  // everything after the header
    std::string error;  // "" when the file reads, with cells 1 .. 12
  };
  const Case cases[] = {
      {"a comment among the cells",
       cells(1, 6) + "## comment\r\n" + cells(7, 12) + "# End: Data Text\r\n", ""},
      {"indented comments", cells(1, 3) + "   # note\r\n\t## tab\r\n" + cells(4, 12), ""},
      {"a comment after a cell's numbers", cells(1, 11) + "12 0 0 ## last\r\n", ""},
      {"an end line in odd case and blanks, then a word",
       cells(1, 12) + "  #  END : DATA   text ## done\r\nabc\r\n", ""},
      {"a word among the cells", cells(1, 6) + "abc\r\n" + cells(7, 12), "line 14:"},
      {"a cell of two numbers", cells(1, 6) + "7 0\r\n" + cells(8, 12), "line 14:"},
      {"a cell whose second field is a word", cells(1, 11) + "12 x 0\r\n", "line 19:"},
      {"a word after every cell", cells(1, 12) + "abc\r\n# End: Data Text\r\n", "line 20:"},
      {"11 cells, a lower-case end line", cells(1, 11) + "# end: data text\r\n# End: Segment\r\n",
       "holds 11 cells, where xnodes x ynodes = 4 x 3 = 12"},
      {"11 cells, an indented end line", cells(1, 11) + "   # End: Data Text\r\n# End: Segment\r\n",
       "holds 11 cells, where xnodes x ynodes = 4 x 3 = 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Spectres2D.Clear();
    const std::string file = Write("block.ovf", header + c.block);
    // A case without an error must read and then hold exactly cells 1 to 12, each in its place.
    if (c.error.empty()) {
      try {
        ReadOvfFile(file, "f");
      } catch (const ESpectrumError& e) {
        ADD_FAILURE() << e.what();
        // On a thrown error the value checks are skipped; the failure has already been recorded.
        continue;
      }
      const spectre* s = GetSpectrum(Spectres2D, "f_Mx");
      ASSERT_NE(s, nullptr);
      // Cell n of the file (from 1) is point (n - 1) % 4, (n - 1) / 4, so the
      // values read row by row are 1 .. 12, whose sum is 78.
      std::vector<double> values;
      double sum = 0;
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) {
          values.push_back(s->Points(i, j, 0).Value);
          sum += values.back();
        }
      EXPECT_EQ(values, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
      EXPECT_EQ(sum, 78.0);
    } else {
      // A case with an error must throw with that text in its message and must store nothing.
      try {
        ReadOvfFile(file, "f");
        ADD_FAILURE() << "accepted";
      } catch (const ESpectrumError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
      EXPECT_EQ(Spectres2D.Count(), 0);
    }
  }
}

// The header lines of an OVF file may stand in any order before the data
// block: an OVF 2.0 file reads and places its map as the OVF 1.0 file
// field.ovf with the same values does. A label runs from "#" to ":" in any
// case and with any blanks; a value ends at a "##" comment.
TEST_F(ImportersTest, OvfHeaderLinesInAnyOrder) {
  // An OVF 2.0 file with its header lines in the usual order; every case below is expected to read
  // as field.ovf does, or to fail with the given text.
  const std::vector<std::string> ovf2 = {"# OOMMF OVF 2.0",
                                         "#",
                                         "# Segment count: 1",
                                         "#",
                                         "# Begin: Segment",
                                         "# Begin: Header",
                                         "#",
                                         "# Title: reader test",
                                         "# meshtype: rectangular",
                                         "# meshunit: m",
                                         "# xmin: 0",
                                         "# ymin: 1e-08",
                                         "# zmin: 0",
                                         "# xmax: 1.5e-08",
                                         "# ymax: 1.8e-08",
                                         "# zmax: 1e-09",
                                         "# valuedim: 3",
                                         "# valuelabels: m_x m_y m_z",
                                         "# valueunits: A/m A/m A/m",
                                         "# Desc: written in the order of OVF 2.0",
                                         "# xbase: 2.5e-09",
                                         "# ybase: 2e-09",
                                         "# zbase: 5e-10",
                                         "# xnodes: 3",
                                         "# ynodes: 2",
                                         "# znodes: 1",
                                         "# xstepsize: 5e-09",
                                         "# ystepsize: 4e-09",
                                         "# zstepsize: 1e-09",
                                         "# End: Header",
                                         "# Begin: Data Text",
                                         "  1 0 0",
                                         "  0 1 0",
                                         "  0 0 1",
                                         "  3 4 0",
                                         "  0 3 4",
                                         "  1 1 1",
                                         "# End: Data Text",
                                         "# End: Segment"};
  // Gives the index, from 0, of the first line that begins with `start` (rfind at position 0 is a
  // prefix test). A start that matches no line fails the test and returns 0.
  const auto lineOf = [&](const std::string& start) {
    for (std::size_t n = 0; n < ovf2.size(); ++n)
      if (ovf2[n].rfind(start, 0) == 0) return n;
    ADD_FAILURE() << start;
    return std::size_t(0);
  };
  // The OVF 2.0 lines with line `start` replaced by `by` (no line when empty).
  const auto edited = [&](const std::string& start, const std::string& by) {
    std::string text;
    // An empty start makes `at` equal to the line count, which no line index matches, so nothing
    // is replaced and edited("", "") is the file unchanged. An empty `by` drops the line.
    const std::size_t at = start.empty() ? ovf2.size() : lineOf(start);
    for (std::size_t n = 0; n < ovf2.size(); ++n)
      if (n != at)
        text += ovf2[n] + "\n";
      else if (!by.empty())
        text += by + "\n";
    return text;
  };
  std::string reversed;  // the header lines last first
  {
    // Walks n from begin - 1 down to 0; the test n-- > 0 stops after 0 without wrapping the
    // unsigned index. Then it copies the data block in order. Every line ends with "\r\n".
    const std::size_t begin = lineOf("# Begin: Data Text");
    for (std::size_t n = begin; n-- > 0;) reversed += ovf2[n] + "\r\n";
    for (std::size_t n = begin; n < ovf2.size(); ++n) reversed += ovf2[n] + "\r\n";
  }
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // "" when the file reads as field.ovf
  };
  const auto at = [&](const std::string& start) {
    return "line " + std::to_string(lineOf(start) + 1) + ": ";
  };
  // Replacing the title with "## xnodes: 7" still reads, so a line beginning with "##" is a
  // comment and the real xnodes 3 decides. In the same way, "## ymin" leaves ymin missing.
  const Case cases[] = {
      {"OVF 2.0 order", edited("", ""), ""},
      {"header lines last first", reversed, ""},
      {"a label in odd case and blanks", edited("# xnodes", "#  X Nodes : 3"), ""},
      {"no blanks at all", edited("# ystepsize", "#YSTEPSIZE:4e-09"), ""},
      {"a value followed by a comment", edited("# xmin", "# xmin: 0 ## the left edge"), ""},
      {"a commented-out header line before the real one", edited("# Title", "## xnodes: 7"), ""},
      {"the data block begun in lower case", edited("# Begin: Data Text", "#begin:data TEXT"), ""},
      {"no xstepsize", edited("# xstepsize", ""), "xstepsize is missing"},
      {"no ynodes", edited("# ynodes", ""), "ynodes is missing"},
      {"a header line given only in a comment", edited("# ymin", "## ymin: 1e-08"),
       "ymin is missing"},
      {"a scalar field", edited("# valuedim", "# valuedim: 1"), at("# valuedim") + "valuedim 1"},
      {"a binary data block", edited("# Begin: Data Text", "# Begin: Data Binary 4"),
       at("# Begin: Data Text") + "a data block \"Data Binary 4\""},
  };
  // The reference spectra "a" come from field.ovf. The count taken after them is what every case
  // must leave.
  ReadOvfFile(kData + "/field.ovf", "a");
  const int stored = Spectres2D.Count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Write("ovf2.ovf", c.text);
    if (c.error.empty()) {
      try {
        ReadOvfFile(file, "b");
      } catch (const ESpectrumError& e) {
        ADD_FAILURE() << e.what();
        continue;
      }
      // A case that reads must match "a" point by point in X, Y and value for all four parts.
      for (const char* part : {"_M", "_Mx", "_My", "_Mz"}) {
        const spectre* a = GetSpectrum(Spectres2D, std::string("a") + part);
        const spectre* b = GetSpectrum(Spectres2D, std::string("b") + part);
        ASSERT_NE(b, nullptr) << part;
        ASSERT_EQ(b->Nx, a->Nx);
        ASSERT_EQ(b->Ny, a->Ny);
        for (int i = 0; i < a->Nx; ++i)
          for (int j = 0; j < a->Ny; ++j) {
            const TSpectrumPoint &p = a->Points(i, j, 0), &q = b->Points(i, j, 0);
            EXPECT_EQ(q.X, p.X) << part << " " << i << ", " << j;
            EXPECT_EQ(q.Y, p.Y) << part << " " << i << ", " << j;
            EXPECT_EQ(q.Value, p.Value) << part << " " << i << ", " << j;
          }
      }
      // The four "b" spectra are freed so that the next case can store under the same names and
      // the count returns to `stored`.
      for (const char* part : {"b_M", "b_Mx", "b_My", "b_Mz"})
        FreeSpectrumSlot(Spectres2D, FindSpectrumByName(Spectres2D, part));
    } else {
      try {
        ReadOvfFile(file, "b");
        ADD_FAILURE() << "accepted";
      } catch (const ESpectrumError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(Spectres2D.Count(), stored);
  }
}

TEST_F(ImportersTest, OvfLengthsAndMagnitudeKeepExtendedPrecision) {
  // In double arithmetic 1.5e-08 x 1e9 is 14.999999999999998 and the magnitude
  // of (0.1, 0.2, 0.3) is one unit too large in the last place.
  std::string text =
      "# xstepsize: 1.5e-08\n# ystepsize: 3.3e-9\n# xnodes: 2\n# ynodes: 1\n"
      "# xmin: 1.5e-08\n# ymin: 0\n# Begin: Data Text\n0.1 0.2 0.3\n0 0 2\n";
  ReadOvfFile(Write("fine.ovf", text), "f");
  // X is (xmin + i * xstepsize) * 1e9, computed without that loss: (1.5e-08 + 1.5e-08) * 1e9 gives
  // exactly 30, and 1.5e-08 gives exactly 15.
  EXPECT_EQ(At("f_M", 1, 0).X, 30.0);
  EXPECT_EQ(At("f_M", 0, 0).X, 15.0);
  EXPECT_EQ(At("f_Mx", 1, 0).X - At("f_Mx", 0, 0).X, 15.0);
  // Cell (0, 0) holds 0.1 0.2 0.3, so _M is sqrt(0.14), expected to the last bit written here.
  EXPECT_EQ(At("f_M", 0, 0).Value, 0.37416573867739411);
  EXPECT_EQ(At("f_M", 1, 0).Value, 2.0);
}

// 1920000 bytes = 800 * 600 pixels of 4 bytes each, with no header: 800 columns by 600 rows.
TEST_F(ImportersTest, ReflexImage) {
  std::string block(1920000, '\0');
  const std::uint32_t v = 0xFEDCBA98u;
  // Pixel (x, y) lies at byte 4 * (800 * y + x); here it is the last pixel, x 799 and y 599.
  const std::size_t at = 4 * (800 * 599 + 799);
  // The bytes are written low first, so the reader must assemble them little-endian and unsigned.
  // 0xFEDCBA98 read back this way is 4275878552, beyond the range of a signed 32-bit integer.
  for (int b = 0; b < 4; ++b) block[at + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
  ReadReflexImage(Write("r.img", block), "reflex");
  EXPECT_EQ(GetSpectrum(Spectres2D, "reflex")->Nx, 800);
  EXPECT_EQ(At("reflex", 799, 599).Value, 4275878552.0);
  // Y is the raw row index.
  EXPECT_EQ(At("reflex", 799, 599).Y, 599.0);
  // A file one byte short of 1920000 is refused.
  EXPECT_THROW(ReadReflexImage(Write("s.img", block.substr(0, 1919999)), "r2"), ESpectrumError);
}

// grid.grd holds 12 by 2 values, 1 to 24, row by row, with each row spread over several lines. The
// first line, "DSAA", becomes the comment.
TEST_F(ImportersTest, SurferGridRowsRunOverSeveralLines) {
  ReadSurferGrid(kData + "/grid.grd", "surf");
  const spectre* s = GetSpectrum(Spectres2D, "surf");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Comment, "DSAA");
  ASSERT_EQ(s->Nx, 12);
  ASSERT_EQ(s->Ny, 2);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(At("surf", i, 0).Value, i + 1);
    EXPECT_EQ(At("surf", i, 1).Value, i + 13);
    // X of point [i][1] equals i, and Y of row 1 is 1.
    EXPECT_EQ(At("surf", i, 1).X, i);
  }
  EXPECT_EQ(At("surf", 0, 1).Y, 1.0);
  // A grid one value wide is refused even though both of its values are present. A 2 by 3 grid
  // with only two values is refused as well.
  EXPECT_THROW(ReadSurferGrid(Write("one.grd", "DSAA\n1 2\n0 1\n0 1\n0 1\n5\n\n6\n"), "s2"),
               ESpectrumError);
  EXPECT_THROW(ReadSurferGrid(Write("rows.grd", "DSAA\n2 3\n0 1\n0 1\n0 1\n5 6\n"), "s2"),
               ESpectrumError);
  // A grid of 33 million values declared by a file of a few bytes.
  EXPECT_THROW(
      ReadSurferGrid(Write("claim.grd", "DSAA\n16777216 2\n0 1\n0 1\n0 1\n5\n\n6\n"), "s2"),
      ESpectrumError);
  // None of the refused grids stores "s2", including the one that declares 16777216 by 2 values in
  // a few bytes.
  EXPECT_EQ(GetSpectrum(Spectres2D, "s2"), nullptr);
}

// A comment line, then the sizes 286 and 500, then the count 143500 = 286 * 500, then ten values
// per line; 14350 lines hold all of them.
TEST_F(ImportersTest, D17LampFile) {
  std::ostringstream text;
  text << "LAMP export\n  286 500\n 143500\n";
  for (int line = 0; line < 14350; ++line) {
    for (int m = 0; m < 10; ++m) text << " " << (line * 10 + m) % 7919;
    text << "\n";
  }
  const std::string full = text.str();
  ReadD17LampFile(Write("d17.txt", full), "d17");
  const spectre* s = GetSpectrum(Spectres2D, "d17");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Nx, 286);
  EXPECT_EQ(s->Ny, 500);
  EXPECT_EQ(s->TypeX, "raw");
  // Values fill X fastest, so point [i][j] takes value number 286 * j + i. Here that is number
  // 35223, whose value is 35223 mod 7919 = 3547.
  const int n = 286 * 123 + 45;
  EXPECT_EQ(At("d17", 45, 123).Value, n % 7919);
  EXPECT_EQ(At("d17", 45, 123).X, 45.0);
  // The last point takes value number 142999.
  EXPECT_EQ(At("d17", 285, 499).Value, 142999 % 7919);
  // Half the file is refused, and so is a file without the size lines. Neither stores "d2".
  EXPECT_THROW(ReadD17LampFile(Write("cut.txt", full.substr(0, full.size() / 2)), "d2"),
               ESpectrumError);
  EXPECT_THROW(ReadD17LampFile(Write("nomark.txt", "1 2 3\n"), "d2"), ESpectrumError);
}

TEST_F(ImportersTest, AFullStoreRefusesNewNamesButReplacesStoredOnes) {
  // 999 allocations fill the store, so a new name is refused and nothing is added.
  for (int n = 1; n <= 999; ++n) AllocateSpectrum(Spectres2D, "s" + std::to_string(n), 1, 1, 1);
  const std::string file = Write("tc.txt", "c\n2\n1\n0 0 1\n1 0 2\n");
  EXPECT_THROW(ReadThreeColumnMap(file, "new"), ESpectrumError);
  EXPECT_EQ(GetSpectrum(Spectres2D, "new"), nullptr);
  EXPECT_EQ(Spectres2D.Count(), 999);
  // "S17" matches the stored "s17" without regard to case, so its slot 17 is reused: a full store
  // still replaces a spectrum it already holds.
  ReadThreeColumnMap(file, "S17");
  EXPECT_EQ(FindSpectrumByName(Spectres2D, "s17"), 17);
  EXPECT_EQ(GetSpectrum(Spectres2D, "s17")->Nx, 2);
  // Three new spectra need three free slots.
  FreeSpectrumSlot(Spectres2D, 5);
  FreeSpectrumSlot(Spectres2D, 6);
  std::string gi;
  for (int n = 1; n <= 11; ++n) gi += "#\n";
  gi += "0 0 0 0 0 0 0 0 1 1\n";
  for (int n = 0; n < 61; ++n) gi += "#\n";
  gi += "0 0 0 1 2 0 3 4 5\n";
  EXPECT_THROW(ReadIsGisaxsOut(Write("gi.out", gi), "gi"), ESpectrumError);
  EXPECT_EQ(Spectres2D.Count(), 997);
}

// A map file of one point per line reads the same with empty lines or lines
// of blanks between its blocks of points (gnuplot ends each block with one):
// a blank line is no point. The header lines keep their places, and a file
// one point line short is still refused where the header gives the count.
TEST_F(ImportersTest, BlankLinesBetweenBlocksOfPointsAreNoPoints) {
  // One entry per format. Each holds the header text, the point count, the points per block, a
  // maker of point lines, the trailer, the call, its store, the spectrum to sum and whether the
  // header counts the points.
  struct Reader {
    const char* what;
    std::string header;
    int points, perBlock;
    std::function<std::string(int n)> line;  // point line n (from 0)
    std::string trailer;
    std::function<void(const std::string&)> read;
    spectlist* store;
    const char* name;  // the spectrum whose values are summed
    double sum;        // the sum of its values, from the lines written
    bool counted;      // the header gives the number of point lines
  };
  // Point line n is "n mod nx, n div nx, n + 1", separated by tabs, so the values run from 1 to
  // the point count.
  const auto xyz = [](int nx) {
    return [nx](int n) {
      return std::to_string(n % nx) + "\t" + std::to_string(n / nx) + "\t" + std::to_string(n + 1);
    };
  };
  // The sums follow from the lines: 12 values 1 to 12 give 78, 16 give 136 and 6 cells give 21.
  // ZELM stores 10 to the power of its third column, which takes each of 0 to 3 four times, giving
  // 4 * 1111.
  const Reader readers[] = {
      {"Read 3 columns file", "comment\n4\n3\n", 12, 4, xyz(4), "",
       [](const std::string& f) { ReadThreeColumnMap(f, "m"); }, &Spectres2D, "m", 78, true},
      {"Read ZELM calculation", "", 16, 4,
       [](int n) {
         return std::to_string(n % 4) + " " + std::to_string(n / 4) + " " + std::to_string(n % 4);
       },
       "", [](const std::string& f) { ReadCalcOutput3Columns(f, "m"); }, &Spectres2D, "m",
       4 * (1 + 10 + 100 + 1000), false},
      {"Read from Matlab", "", 16, 4, xyz(4), "",
       [](const std::string& f) { ReadMatlabAsciiMatrix(f, "m"); }, &Spectres2D, "m", 136, false},
      {"IsGISAXS output",
       [] {
         std::string h;
         for (int n = 1; n <= 11; ++n) h += "# header " + std::to_string(n) + "\n";
         h += "0 0 0 0 0 0 0 0 3 4\n";
         for (int n = 0; n < 61; ++n) h += "# more\n";
         return h;
       }(),
       12, 4,
       [](int n) {
         const std::string v = std::to_string(n + 1);
         return "0 0 0 " + std::to_string(n / 4) + " " + std::to_string(n % 4) + " 0 " + v + " " +
                v + " " + v;
       },
       "", [](const std::string& f) { ReadIsGisaxsOut(f, "gi"); }, &Spectres2D, "gi_SAS", 78, true},
      {"OVF",
       "# xstepsize: 1e-9\n# ystepsize: 1e-9\n# xnodes: 3\n# ynodes: 2\n# xmin: 0\n# ymin: 0\n"
       "# Begin: Data Text\n",
       6, 3, [](int n) { return std::to_string(n + 1) + " 0 0"; },
       "# End: Data Text\n# End: Segment\n", [](const std::string& f) { ReadOvfFile(f, "mag"); },
       &Spectres2D, "mag_Mx", 21, true},
      {"OVF 2.0, comments among the cells",
       "# OOMMF OVF 2.0\n# Begin: Header\n# xmin: 0\n# ymin: 0\n# valuedim: 3\n# xnodes: 3\n"
       "# ynodes: 2\n# xstepsize: 1e-9\n# ystepsize: 1e-9\n# End: Header\n# begin: data text\n"
       "## the cells\n",
       6, 3, [](int n) { return std::to_string(n + 1) + " 0 0" + (n % 3 == 1 ? "\n  # row" : ""); },
       "   # end: data text\n# End: Segment\n", [](const std::string& f) { ReadOvfFile(f, "mag"); },
       &Spectres2D, "mag_Mx", 21, true},
      {"Read 4 columns file", "c\n2\n3\n2\n", 12, 2,
       [](int n) {
         // k runs fastest, then j, then i, over 2 by 3 by 2 points.
         return std::to_string(n / 6) + " " + std::to_string(n / 2 % 3) + " " +
                std::to_string(n % 2) + " " + std::to_string(n + 1);
       },
       "", [](const std::string& f) { ReadFourColumnFile(f); }, &Spectres3D, "data3D", 78, true},
      {"Read free (X,Y,Z)", "c\n0 1 3\n0 1 2\n", 12, 4, xyz(4), "",
       [](const std::string& f) { ReadFreeXYZ(f, "m"); }, &Spectres2D, "m", 78, false},
  };
  // Collects every X, Y, Z and value of every stored spectrum in slot order, so a blank line that
  // shifted or added a point changes the vector.
  const auto stored = [](const spectlist& store) {
    std::vector<double> values;
    for (int slot = 1; slot <= spectlist::kSlots; ++slot)
      if (const spectre* s = store.Slot(slot))
        for (int i = 0; i < s->Points.nx(); ++i)
          for (int j = 0; j < s->Points.ny(); ++j)
            for (int k = 0; k < s->Points.nz(); ++k) {
              const TSpectrumPoint& p = s->Points(i, j, k);
              values.insert(values.end(), {p.X, p.Y, p.Z, p.Value});
            }
    return values;
  };
  // Returns -1 when the spectrum is missing, so a missing spectrum fails the comparison with
  // r.sum.
  const auto sum = [](spectlist& store, const char* name) {
    double total = 0;
    const spectre* s = GetSpectrum(store, name);
    if (s == nullptr) return -1.0;
    for (int i = 0; i < s->Points.nx(); ++i)
      for (int j = 0; j < s->Points.ny(); ++j)
        for (int k = 0; k < s->Points.nz(); ++k) total += s->Points(i, j, k).Value;
    return total;
  };
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.what);
    // plain holds only the point lines. blank adds "\r\n" line ends and blank lines between
    // blocks. short_ drops the last point line but keeps the block breaks.
    std::string plain = r.header, blank = r.header, short_ = r.header;
    for (int n = 0; n < r.points; ++n) {
      plain += r.line(n) + "\n";
      blank += r.line(n) + "\r\n";
      if (n + 1 < r.points) short_ += r.line(n) + "\n";
      if ((n + 1) % r.perBlock == 0) {
        // An empty line after each block, a line of blanks and tabs after the
        // second, and two empty lines at the end of the points.
        blank += (n + 1) / r.perBlock == 2 ? " \t \r\n" : "\r\n";
        // short_ keeps the empty lines, so only the number of point lines differs.
        short_ += "\n";
      }
    }
    plain += r.trailer;
    // This adds the second empty line before the trailer.
    blank += "\r\n" + r.trailer;
    short_ += r.trailer;
    Spectres1D.Clear();
    Spectres2D.Clear();
    Spectres3D.Clear();
    r.read(Write("plain.txt", plain));
    // The plain file sets the values expected from the version with blank lines.
    const std::vector<double> expected = stored(*r.store);
    EXPECT_EQ(sum(*r.store, r.name), r.sum);
    r.store->Clear();
    try {
      r.read(Write("blank.txt", blank));
      EXPECT_EQ(stored(*r.store), expected);
      EXPECT_EQ(sum(*r.store, r.name), r.sum);
    } catch (const ESpectrumError& e) {
      ADD_FAILURE() << e.what();
    }
    // Only formats whose header gives the point count are expected to refuse the file that is one
    // line short.
    if (r.counted) {
      r.store->Clear();
      EXPECT_THROW(r.read(Write("short.txt", short_)), ESpectrumError);
      EXPECT_EQ(r.store->Count(), 0);
    }
  }
  // A file of blank lines only holds no map.
  EXPECT_THROW(ReadMatlabAsciiMatrix(Write("blanks.txt", "\n \n\t\n"), "m"), ESpectrumError);
  // The fixture does not clear Spectres3D, so it is cleared here.
  Spectres3D.Clear();
}

// Files written by DOS editors end with the end-of-file mark 0x1A, and files
// saved as UTF-8 may begin with a byte-order mark: every text reader of the
// graph windows reads them as the same file without the mark. A 0x1A anywhere
// else, or a second one, is still a control byte.
TEST_F(ImportersTest, TheDosEndOfFileMarkAndAByteOrderMarkAreNoText) {
  // Collects X, Y and value of the named spectrum. The result is empty when the spectrum is
  // missing, so the ASSERT_FALSE below catches a failed plain read.
  const auto stored = [](spectlist& store, const std::string& name) {
    std::vector<double> values;
    if (const spectre* s = GetSpectrum(store, name))
      for (int i = 0; i < s->Points.nx(); ++i)
        for (int j = 0; j < s->Points.ny(); ++j)
          for (int k = 0; k < s->Points.nz(); ++k) {
            const TSpectrumPoint& p = s->Points(i, j, k);
            values.insert(values.end(), {p.X, p.Y, p.Value});
          }
    return values;
  };
  const struct {
    const char* what;
    std::string text;
    std::function<void(const std::string&)> read;
    spectlist* store;
    const char* name;
  } readers[] = {
      {"three columns", "c\r\n2\r\n1\r\n0 0 1\r\n1 0 2\r\n",
       [](const std::string& f) { ReadThreeColumnMap(f, "m"); }, &Spectres2D, "m"},
      {"Matlab matrix", "1 2\r\n3 4\r\n",
       [](const std::string& f) { ReadMatlabAsciiMatrix(f, "m"); }, &Spectres2D, "m"},
      {"free X Y Z", "c\r\n0 1 1\r\n0 1 1\r\n0 0 5\r\n1 1 6\r\n",
       [](const std::string& f) { ReadFreeXYZ(f, "m"); }, &Spectres2D, "m"},
      {"four columns", "c\r\n2\r\n1\r\n1\r\n0 0 0 1\r\n1 0 0 2\r\n",
       [](const std::string& f) { ReadFourColumnFile(f); }, &Spectres3D, "data3D"},
      {"headered curve", "c\r\n2\r\n0.5 3\r\n1.5 4\r\n",
       [](const std::string& f) { StoreCurveTable(Spectres1D, "m", ReadHeaderedCurveTable(f)); },
       &Spectres1D, "m"},
      {".00 curve", "c\r\n0.5 3\r\n1.5 4\r\n",
       [](const std::string& f) { StoreCurveTable(Spectres1D, "m", ReadDot00CurveTable(f)); },
       &Spectres1D, "m"},
  };
  // Each reader reads its "\r\n" text three times: plain, with a 0x1A appended, and behind the
  // three bytes "\xEF\xBB\xBF". It must give the same values each time.
  for (const auto& r : readers) {
    Spectres1D.Clear();
    Spectres2D.Clear();
    Spectres3D.Clear();
    r.read(Write("m.txt", r.text));
    const std::vector<double> plain = stored(*r.store, r.name);
    ASSERT_FALSE(plain.empty()) << r.what;
    r.store->Clear();
    try {
      r.read(Write("m.txt", r.text + "\x1A"));
      EXPECT_EQ(stored(*r.store, r.name), plain) << r.what;
    } catch (const ESpectrumError& e) {
      ADD_FAILURE() << r.what << ": " << e.what();
    }
    r.store->Clear();
    try {
      r.read(Write("m.txt", "\xEF\xBB\xBF" + r.text));
      EXPECT_EQ(stored(*r.store, r.name), plain) << r.what;
    } catch (const ESpectrumError& e) {
      ADD_FAILURE() << r.what << " after a byte-order mark: " << e.what();
    }
    // A mark that is not the last byte, and two marks, are refused.
    const std::string inner = r.text.substr(0, r.text.size() - 2) + "\x1A\r\n";
    for (const std::string& text : {inner, r.text + "\x1A\x1A"}) {
      try {
        r.read(Write("m.txt", text));
        ADD_FAILURE() << r.what << ": accepted";
      } catch (const ESpectrumError& e) {
        // Both refusals must name the byte as "0x1A" in the message.
        EXPECT_NE(std::string(e.what()).find("0x1A"), std::string::npos)
            << r.what << ": " << e.what();
      }
    }
  }
  // The fixture does not clear Spectres3D, which the four-column reader fills.
  Spectres3D.Clear();
}

}  // namespace
