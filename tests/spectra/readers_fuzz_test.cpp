// Every file reader is fed random, truncated and mutated inputs (seeded, so a
// failure repeats): it must either read the input or refuse it with
// ESpectrumError, never crash, read out of bounds or throw anything else, and
// a refused input leaves the spectrum and the stores as they were. Run it in a
// sanitizer build to catch out-of-bounds reads that do not crash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Services.h"
#include "platform/Settings.h"
#include "spectra/AsciiTables.h"
#include "spectra/DetectorImages.h"
#include "spectra/LogbookFile.h"
#include "spectra/MapImporters.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumFiles.h"

namespace fs = std::filesystem;

namespace {

// Folder named at build time; the seed files scan.uxd, scan.dat, field.ovf and grid.grd are read
// from it.
const std::string kData = VELTRANE_TEST_DATA_DIR;

// VELTRANE_FUZZ_SCALE=n runs n times as many inputs (for a long sanitizer run).
int Scaled(int iterations) {
  // An unset variable gives factor 1, and so does text that std::atoi reads as 0 or a negative
  // number; for example VELTRANE_FUZZ_SCALE=3 turns 400 iterations into 1200.
  const char* scale = std::getenv("VELTRANE_FUZZ_SCALE");
  const int factor = scale ? std::atoi(scale) : 1;
  return iterations * (factor > 0 ? factor : 1);
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& p, const std::string& bytes) {
  // Truncating matters because a shorter input must not keep the tail of the previous, longer one.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Byte-exact comparison of two spectra (points compared as bytes, so NaN
// values compare equal to themselves).
bool SameSpectrum(const spectre& a, const spectre& b) {
  // The sizes are checked first so that the memcmp of the points below covers the same number of
  // bytes on both sides; MonitorCount goes through memcmp so that a NaN count counts as unchanged,
  // and ExpCond is compared by size only.
  if (a.Nx != b.Nx || a.Ny != b.Ny || a.Nz != b.Nz || a.Name != b.Name || a.Comment != b.Comment ||
      a.TypeX != b.TypeX || a.TypeY != b.TypeY || a.TypeZ != b.TypeZ || a.FillI != b.FillI ||
      a.FillJ != b.FillJ || a.NbExpCond != b.NbExpCond || a.ExpCond.size() != b.ExpCond.size() ||
      std::memcmp(&a.MonitorCount, &b.MonitorCount, sizeof(double)) != 0 ||
      a.Points.size() != b.Points.size())
    return false;
  return std::memcmp(a.Points.data(), b.Points.data(), a.Points.size() * sizeof(TSpectrumPoint)) ==
         0;
}

// A store's content as text, to see that a refused import changed nothing.
std::string StoreDigest(const spectlist& store) {
  // Empty slots are skipped; a store holding only the setup's 3x1 sentinel in slot 1 yields
  // "1:sentinel:3x1:<sum>;".
  std::ostringstream out;
  for (int n = 1; n <= spectlist::kSlots; ++n)
    if (const spectre* s = store.Slot(n))
      out << n << ':' << s->Name << ':' << s->Nx << 'x' << s->Ny << ':' << SumSpectrum(*s) << ';';
  return out.str();
}

// Draws every choice from one mt19937, so the same seed gives the same sequence of inputs.
class Mutator {
 public:
  explicit Mutator(unsigned seed) : rng_(seed) {}
  // Gives 0 for n == 0, so callers may pass the size of an empty string; otherwise the result lies
  // in 0..n-1.
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : rng_() % n; }

  // One input derived from the seed file.
  std::string Next(const std::string& seed, std::string& how) {
    std::string s = seed;
    // Below(7) picks one of seven cases, and the default branch is case 6.
    switch (Below(7)) {
      case 0: {  // random bytes
        how = "random";
        // Ignores the seed and gives 0 to 2047 random bytes.
        s.resize(Below(2048));
        for (char& c : s) c = static_cast<char>(rng_());
        return s;
      }
      case 1:  // truncated
        how = "truncated";
        // The length is taken from 0 to the full size, so a whole, unchanged seed can also come
        // out.
        s.resize(Below(seed.size() + 1));
        return s;
      case 2: {  // bytes changed anywhere
        how = "bytes";
        // Makes 1 to 8 changes, which may hit the same byte; an empty seed stays empty.
        for (std::size_t n = 1 + Below(8); n > 0 && !s.empty(); --n)
          s[Below(s.size())] = static_cast<char>(rng_());
        return s;
      }
      case 3: {  // bytes changed near the start, where the headers are
        how = "header";
        for (std::size_t n = 1 + Below(4); n > 0 && !s.empty(); --n)
          s[Below(std::min<std::size_t>(s.size(), 512))] = static_cast<char>(rng_());
        return s;
      }
      case 4: {  // a 32-bit size field replaced by an extreme value
        how = "int32";
        const std::int32_t values[] = {0,
                                       -1,
                                       1,
                                       0x7fffffff,
                                       static_cast<std::int32_t>(0x80000000),
                                       65536,
                                       1000000,
                                       static_cast<std::int32_t>(rng_())};
        // Below(8) picks one of the eight values; the last one is random each call.
        const std::int32_t v = values[Below(8)];
        // The offset is a multiple of 4, and the 4 bytes always fit: a 10-byte input gives 10/4 =
        // 2 slots, so bytes 0-3 or 4-7 are overwritten, while inputs of 512 bytes or more reach at
        // most offset 508.
        if (s.size() >= 4)
          std::memcpy(&s[4 * Below(std::min<std::size_t>(s.size(), 512) / 4)], &v, 4);
        return s;
      }
      case 5: {  // text-like damage: numbers, signs, separators, line ends
        how = "text";
        // sizeof kChars - 1 leaves out the terminating zero byte.
        static const char kChars[] = "0123456789-+.eE ,\t\n\r&#=x";
        for (std::size_t n = 1 + Below(12); n > 0 && !s.empty(); --n)
          s[Below(s.size())] = kChars[Below(sizeof kChars - 1)];
        return s;
      }
      default: {  // a run of lines removed or repeated
        how = "lines";
        // Picks a byte range [a, b) with a <= b <= size; it is either removed or repeated in
        // place, with the repeat capped at 4096 bytes.
        const std::size_t a = Below(s.size() + 1), b = a + Below(s.size() - a + 1);
        if (Below(2) == 0)
          s.erase(a, b - a);
        else
          s.insert(a, s.substr(a, std::min<std::size_t>(b - a, 4096)));
        return s;
      }
    }
  }

 private:
  std::mt19937 rng_;
};

class ReadersFuzzTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps concurrent test processes from sharing files.
    dir = fs::temp_directory_path() / ("veltrane_readers_fuzz_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    Spectres1D.Clear();
    Spectres2D.Clear();
    // The sentinels keep both digests non-empty, so an import that clears or replaces a store
    // shows up as a changed digest.
    AllocateSpectrum(Spectres1D, "sentinel", 3, 1, 1);
    AllocateSpectrum(Spectres2D, "sentinel", 2, 2, 1);
    SetMessageService(std::make_unique<RecordingMessageService>());
  }
  void TearDown() override {
    SetMessageService(nullptr);
    Spectres1D.Clear();
    Spectres2D.Clear();
    fs::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // Feeds `iterations` inputs derived from `seed` to a reader of one spectrum.
  void FuzzSpectrumReader(const char* what, const std::string& seed, int iterations,
                          const std::function<void(spectre&, const std::string&)>& read) {
    // Each reader's name gives it its own repeatable seed, cut to 32 bits for mt19937.
    Mutator m(std::hash<std::string>{}(what)&0xffffffffu);
    const std::string file = Path(std::string("input_") + what);
    int refused = 0;
    for (int it = 0; it < Scaled(iterations); ++it) {
      std::string how;
      WriteBytes(file, m.Next(seed, how));
      SCOPED_TRACE(std::string(what) + " iteration " + std::to_string(it) + " (" + how + ")");
      spectre s;
      s.Name = "target";
      s.Comment = "before";
      // The target is filled before each read so that a refusal can be checked against a non-empty
      // spectrum.
      s.Allocate(3, 2, 1);
      ResetSpectrumPoints(s);
      const spectre before = s;
      try {
        read(s, file);
        // An accepted input must leave the point count equal to Nx*Ny*Nz.
        EXPECT_EQ(s.Points.size(), static_cast<std::size_t>(s.Nx) * s.Ny * s.Nz);
      } catch (const ESpectrumError&) {
        ++refused;
        // A refusal must leave the target byte-identical to its state before the read.
        EXPECT_TRUE(SameSpectrum(s, before));
      } catch (const std::exception& e) {
        // Exceptions not derived from std::exception are not caught here; they leave the test body
        // and fail it.
        ADD_FAILURE() << "unexpected exception: " << e.what();
      }
    }
    // Without at least one refusal the refusal path was never exercised for this reader.
    EXPECT_GT(refused, 0) << what;
  }

  // Feeds inputs to an importer; a refused input must leave both stores as they were.
  // Readers that take any line as numbers refuse only an empty file:
  // `mayRefuseNothing` skips the check that some input was refused.
  void FuzzImporter(const char* what, const std::string& seed, int iterations,
                    const std::function<void(const std::string&)>& read,
                    bool mayRefuseNothing = false) {
    Mutator m(std::hash<std::string>{}(what)&0xffffffffu);
    const std::string file = Path(std::string("input_") + what);
    int refused = 0;
    for (int it = 0; it < Scaled(iterations); ++it) {
      std::string how;
      WriteBytes(file, m.Next(seed, how));
      SCOPED_TRACE(std::string(what) + " iteration " + std::to_string(it) + " (" + how + ")");
      const std::string before1 = StoreDigest(Spectres1D), before2 = StoreDigest(Spectres2D);
      try {
        read(file);
      } catch (const ESpectrumError&) {
        ++refused;
        EXPECT_EQ(StoreDigest(Spectres1D), before1);
        EXPECT_EQ(StoreDigest(Spectres2D), before2);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
      }
      // Runs after every input, accepted or refused; ASSERT stops the test at the first
      // inconsistent slot.
      for (const spectlist* store : {&Spectres1D, &Spectres2D})
        for (int n = 1; n <= spectlist::kSlots; ++n)
          if (const spectre* s = store->Slot(n)) {
            ASSERT_EQ(s->Points.size(), static_cast<std::size_t>(s->Nx) * s->Ny * s->Nz);
          }
    }
    if (!mayRefuseNothing) {
      EXPECT_GT(refused, 0) << what;
    }
  }

  fs::path dir;
};

// Adds three experimental conditions c0..c2 with values 0..2, so the seeds carry a condition list.
spectre SampleSpectrum(int nx, int ny, int nz) {
  spectre s;
  s.Name = "sample";
  s.Comment = "fuzz seed";
  s.TypeX = "deg";
  s.Allocate(nx, ny, nz);
  ResetSpectrumPoints(s);
  for (int e = 0; e < 3; ++e) SetSpectrumExpCond(s, "c" + std::to_string(e), e);
  return s;
}

TEST_F(ReadersFuzzTest, OwnSpectrumFiles) {
  spectre s = SampleSpectrum(3, 2, 1);
  // The same path is saved twice; only TypeX differs, which gives the spe and raw seeds.
  const std::string spe = ReadBytes(SaveSpectrumSpe(s, Path("seed")));
  s.TypeX = "raw";
  const std::string raw = ReadBytes(SaveSpectrumSpe(s, Path("seed")));
  spectre cube = SampleSpectrum(3, 2, 2);
  SaveSpectrumBinary(cube, Path("seed.2D"));
  const std::string bin = ReadBytes(Path("seed.2D"));
  FuzzSpectrumReader("spe", spe, 400, LoadSpectrumSpe);
  FuzzSpectrumReader("raw", raw, 400, LoadSpectrumSpe);
  FuzzSpectrumReader("binary", bin, 400, LoadSpectrumBinary);
}

TEST_F(ReadersFuzzTest, DetectorImages) {
  spectre s = SampleSpectrum(128, 128, 1);
  SaveDetectorImage128(s, Path("seed.xy"));
  const std::string image = ReadBytes(Path("seed.xy"));
  // A single header object is passed by reference to every read of both image readers.
  TDetectorImageHeader h;
  FuzzSpectrumReader("image128", image, 200,
                     [&](spectre& t, const std::string& f) { LoadDetectorImage128(t, f, h); });
  // The 64-pixel reader gets the first 8548 bytes of the 128-pixel image as its seed.
  FuzzSpectrumReader("image64", image.substr(0, 8448 + 100), 200,
                     [&](spectre& t, const std::string& f) { LoadDetectorImage64(t, f, h); });
}

TEST_F(ReadersFuzzTest, DiffractometerScans) {
  FuzzSpectrumReader("uxd", ReadBytes(kData + "/scan.uxd"), 400, LoadUxdFile);
  FuzzSpectrumReader("w62", ReadBytes(kData + "/scan.dat"), 400, LoadW62DatFile);
}

TEST_F(ReadersFuzzTest, TextMapImporters) {
  std::string pol;
  // Four blocks, each of three value pairs closed by a line holding "&".
  for (int b = 0; b < 4; ++b) pol += "0.1 1\n0.2 2\n0.3 3\n&\n";
  FuzzImporter("polarised", pol, 300,
               [](const std::string& f) { ReadPolarisedCalcOutput(f, "p"); });
  const std::string three = "1 2 -1\n2 2 0\n3 2 1\n1 3 -1\n2 3 0\n3 3 1\n1 4 0\n2 4 0\n3 4 0\n";
  // The final true skips the refusal check for readers that take any line as numbers.
  FuzzImporter(
      "calc3", three, 300, [](const std::string& f) { ReadCalcOutput3Columns(f, "c"); }, true);
  FuzzImporter(
      "matlab", three, 300, [](const std::string& f) { ReadMatlabAsciiMatrix(f, "m"); }, true);
  FuzzImporter("freexyz", "c\n0 1 3\n0 1 2\n1 2 5\n3.000000005 0 7\n2.5 1 3\n", 300,
               [](const std::string& f) { ReadFreeXYZ(f, "x"); });
  FuzzImporter("threecol", "c\n3\n2\n0 0 1\n1 0 2\n2 0 3\n0 5 4\n1 5 5\n2 5 6\n", 300,
               [](const std::string& f) { ReadThreeColumnMap(f, "t"); });
  std::string gi;
  // Eleven header lines, one line of ten numbers, 61 "#" lines and then four data rows.
  for (int n = 1; n <= 11; ++n) gi += "# header\n";
  gi += "0 0 0 0 0 0 0 0 2 2\n";
  for (int n = 0; n < 61; ++n) gi += "#\n";
  gi += "0 0 0 0 0 0 1 2 3\n0 0 0 0 1 0 1 2 3\n0 0 0 1 0 0 1 2 3\n0 0 0 1 1 0 1 2 3\n";
  FuzzImporter("gisaxs", gi, 300, [](const std::string& f) { ReadIsGisaxsOut(f, "g"); });
  FuzzImporter("ovf", ReadBytes(kData + "/field.ovf"), 300,
               [](const std::string& f) { ReadOvfFile(f, "o"); });
  FuzzImporter("surfer", ReadBytes(kData + "/grid.grd"), 300,
               [](const std::string& f) { ReadSurferGrid(f, "s"); });
}

TEST_F(ReadersFuzzTest, SmoothedMapFiles) {
  // The three files share a base; each is damaged in turn.
  const std::string seeds[3] = {"1\n2\n3\n", "-1\n1\n", "0\n1\n2\n-1\n-2\n3\n"};
  const char* exts[3] = {".x", ".y", ".logz"};
  for (int f = 0; f < 3; ++f) {
    // All three files are rewritten sound before each round, so only the file damaged in that
    // round differs from its seed.
    for (int g = 0; g < 3; ++g) WriteBytes(Path("smooth") + exts[g], seeds[g]);
    Mutator m(100 + f);
    for (int it = 0; it < 200; ++it) {
      std::string how;
      WriteBytes(Path("smooth") + exts[f], m.Next(seeds[f], how));
      SCOPED_TRACE(std::string(exts[f]) + " iteration " + std::to_string(it) + " (" + how + ")");
      const std::string before = StoreDigest(Spectres2D);
      try {
        // Refusal is not required here, and other exceptions are not caught.
        ReadHadasSmoothed(Path("smooth.dat"), "sm");
      } catch (const ESpectrumError&) {
        EXPECT_EQ(StoreDigest(Spectres2D), before);
      }
    }
  }
}

TEST_F(ReadersFuzzTest, LargeImageImporters) {
  // Few iterations: each input is a few megabytes.
  std::string psd;
  // 65536 lines with values 0 to 96.
  for (int n = 0; n < 65536; ++n) psd += std::to_string(n % 97) + "\n";
  FuzzImporter("psd", psd, 25, [](const std::string& f) { ReadHadasPsdImage(f); });
  std::ostringstream d17;
  // The count 143500 matches the 14350 lines of ten numbers that follow.
  d17 << "LAMP\n143500\n";
  for (int line = 0; line < 14350; ++line) d17 << " 1 2 3 4 5 6 7 8 9 10\n";
  FuzzImporter("d17", d17.str(), 25, [](const std::string& f) { ReadD17LampFile(f, "d"); });
  FuzzImporter("reflex", std::string(1920000, '\x01'), 12,
               [](const std::string& f) { ReadReflexImage(f, "r"); });
  TImageImportOptions options;
  options.ImageSize = 1200;
  options.XmaxImageNUV = 1201;
  options.YmaxImageNUV = 1200;
  // 2*1200*1201 = 2882400 bytes.
  FuzzImporter("plate", std::string(2 * 1200 * 1201, '\x02'), 12,
               [&](const std::string& f) { ReadImagePlateFile(f, "i", options); });

  // Random windows over a valid image.
  const std::string plate = Path("plate.img");
  WriteBytes(plate, std::string(2 * 1200 * 1201, '\x03'));
  std::mt19937 rng(7);
  for (int it = 0; it < 200; ++it) {
    TImageImportOptions o;
    // Every fifth window (iterations 0, 5, 10, ...) uses an ImageSize of 1199 against the same
    // file.
    o.ImageSize = (it % 5 == 0) ? 1199 : 1200;
    // Bounds fall in -100..1299, so some lie outside the image and some are reversed.
    auto pick = [&] { return static_cast<int>(rng() % 1400) - 100; };
    o.xminImageNUV = pick();
    o.XmaxImageNUV = pick();
    o.YminImageNUV = pick();
    o.YmaxImageNUV = pick();
    // Sampling falls in -5..294, so it includes zero and negative steps.
    o.SamplingImageNUV = static_cast<int>(rng() % 300) - 5;
    SCOPED_TRACE("window " + std::to_string(it));
    const std::string before = StoreDigest(Spectres2D);
    try {
      // A false return must leave the store unchanged, just as a thrown ESpectrumError must.
      if (!ReadImagePlateFile(plate, "w", o)) {
        EXPECT_EQ(StoreDigest(Spectres2D), before);
      }
    } catch (const ESpectrumError&) {
      EXPECT_EQ(StoreDigest(Spectres2D), before);
    }
  }
}

TEST_F(ReadersFuzzTest, LogbookFileOfAnyContent) {
  IniSettings settings(dir / "settings.ini");
  // Points the logbook folder into the test directory, so the log is created there.
  settings.WriteString("QNL_programs", "RepertoireManip", (dir / "book").string());
  TLogbook book(&settings);
  book.OpenLogFile("log");
  // The log file as first created by OpenLogFile is the seed for every mutation.
  const std::string seed = ReadBytes(book.LogFilePath());
  Mutator m(11);
  for (int it = 0; it < 100; ++it) {
    std::string how;
    WriteBytes(book.LogFilePath(), m.Next(seed, how));
    book.OpenLogFile("log");
    // rfind with position 0 is a prefix test: whatever the damaged content, reopening must end the
    // lines with an "ouverture de " entry.
    EXPECT_EQ(book.Lines().back().rfind("ouverture de ", 0), 0u);
  }
}

}  // namespace
