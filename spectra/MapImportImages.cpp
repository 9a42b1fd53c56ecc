// The importers of detector images: D17 LAMP exports, image plates, HADAS
// position-sensitive detector images and Reflex images.
#include <cstdint>

#include "platform/NumberText.h"
#include "platform/Services.h"
#include "spectra/FileHelpers.h"
#include "spectra/MapImportSupport.h"
#include "spectra/MapImporters.h"
#include "spectra/SpectrumFiles.h"

using namespace mapimport;

// Read by the overload of ReadImagePlateFile that takes no options.
TImageImportOptions ImageImportOptions;

void ReadD17LampFile(const std::string& file, const std::string& name) {
  constexpr long long kCount = 143500;
  constexpr int kNx = 286, kNy = 500;
  const std::vector<std::string> lines = spectrafile::ReadRawLines(file);
  std::size_t n = 0;
  // The counts start after the first line that parses as the integer 143500. Earlier lines are
  // skipped whatever they hold.
  for (long long v = 0; n < lines.size(); ++n)
    if (numtext::TryParseInt(lines[n], v) && v == kCount) break;
  if (n == lines.size())
    spectrafile::FailAtLine(file, lines.size() + 1,
                            "the file ends without the line \"143500\" that starts the counts");
  std::vector<spectre> out;
  out.push_back(NewMap(name, kNx, kNy));
  spectre& s = out[0];
  s.TypeX = "raw";
  s.TypeY = "raw";
  long long read = 0;
  // Integers are taken word by word across as many lines as needed. Words after the 143500th on
  // its line are ignored.
  for (++n; read < kCount; ++n) {
    if (n >= lines.size())
      EndOfFile(file, "it holds " + std::to_string(read) + " of its 143500 integers");
    for (const std::string& word : Words(lines[n])) {
      if (read == kCount) break;
      const long long v = ToInteger(word, file, n + 1);
      // The grid holds 286 x 500 = 143000 points, so the last 500 of the 143500 integers are
      // parsed but not stored.
      if (read < static_cast<long long>(kNx) * kNy) {
        // The counts fill rows of 286. Example: the integer with index 290 goes to x = 4, y = 1.
        TSpectrumPoint& p = s.Points(static_cast<int>(read % kNx), static_cast<int>(read / kNx), 0);
        p.X = static_cast<double>(read % kNx);
        p.Y = static_cast<double>(read / kNx);
        p.Value = static_cast<double>(v);
      }
      ++read;
    }
  }
  StoreImported(Spectres2D, out);
}

bool ReadImagePlateFile(const std::string& file, const std::string& name) {
  return ReadImagePlateFile(file, name, ImageImportOptions);
}

bool ReadImagePlateFile(const std::string& file, const std::string& name,
                        const TImageImportOptions& options) {
  const long long size = options.ImageSize;
  // Returns false after an information message rather than throwing, and nothing is read.
  if (size != 1200 && size != 1600 && size != 2300 && size != 2400) {
    Messages().Show(MsgKind::Information,
                    "The image file does not have a standard size (1200, 1600, 2300 or 2400)");
    return false;
  }
  const long long xmin = options.xminImageNUV, xmax = options.XmaxImageNUV;
  const long long ymin = options.YminImageNUV, ymax = options.YmaxImageNUV;
  const long long a = options.SamplingImageNUV;
  if (a < 1) Fail("The sampling of the image must be at least 1");
  // nx counts whole a x a blocks; leftover rows are dropped. Example: rows 1 to 10 with a = 3 give
  // nx = 3, covering rows 1 to 9.
  const long long nx = (xmax - xmin + 1) / a;  // truncation: both are integers
  const long long ny = (ymax - ymin + 1) / a;
  // The block holds size + 1 rows of size pixels.
  if (xmin < 1 || ymin < 1 || nx < 1 || ny < 1 || xmin + a * nx - 1 > size + 1 ||
      ymin + a * ny - 1 > size)
    Fail("The window of rows " + std::to_string(xmin) + " to " + std::to_string(xmax) +
         " and columns " + std::to_string(ymin) + " to " + std::to_string(ymax) +
         " does not fit an image of " + std::to_string(size) + " x " + std::to_string(size) +
         " pixels");
  CheckGrid(nx, ny, file);
  // Pixels are 16 bits, and the block holds size + 1 rows of size pixels. Example: 1200 needs 2 x
  // 1200 x 1201 = 2882400 bytes.
  const std::uint64_t bytes = 2 * static_cast<std::uint64_t>(size) * (size + 1);
  if (spectrafile::FileSize(file) < bytes)
    EndOfFile(file, "an image of " + std::to_string(size) + " pixels needs " +
                        std::to_string(bytes) + " bytes");
  const std::string block = spectrafile::ReadFileRange(file, 0, bytes);

  const int cx = static_cast<int>(nx), cy = static_cast<int>(ny);
  std::vector<spectre> out;
  out.push_back(NewMap(name, cx, cy));
  spectre& s = out[0];
  s.TypeX = "raw";
  s.TypeY = "raw";
  for (long long t = 0; t < nx; ++t)
    for (long long w = 0; w < ny; ++w) {
      // Each point sums the a x a pixels of its block in 64 bits. Row r and column c count from 1,
      // and the pixel's offset is 2 ((r - 1) size + c - 1).
      std::uint64_t sum = 0;
      for (long long r = xmin + a * t; r < xmin + a * t + a; ++r)
        for (long long c = ymin + a * w; c < ymin + a * w + a; ++c)
          sum += spectrafile::GetU16(block, 2 * static_cast<std::size_t>((r - 1) * size + (c - 1)));
      // Column blocks are stored in reverse, so w = 0 lands at the top index cy - 1. Y keeps the
      // first column of the block, and X the first row.
      TSpectrumPoint& p = s.Points(static_cast<int>(t), cy - 1 - static_cast<int>(w), 0);
      p.X = static_cast<double>(xmin + a * t);
      p.Y = static_cast<double>(ymin + a * w);
      p.Value = static_cast<double>(sum);
    }
  StoreImported(Spectres2D, out);
  return true;
}

void ReadHadasPsdImage(const std::string& file) {
  constexpr int kSide = 256;
  const std::vector<std::string> lines = spectrafile::ReadRawLines(file);
  // Every line must be a number, including any beyond the 65536 that are used.
  spectrafile::RequireNumbers(lines, 0, lines.size(), {0}, file, "the counts");
  if (lines.size() < static_cast<std::size_t>(kSide) * kSide)
    EndOfFile(file, "it holds " + std::to_string(lines.size()) + " of the 65536 lines of an image");
  std::vector<spectre> out;
  out.push_back(NewMap(ExtractBaseName(file), kSide, kSide));
  spectre& s = out[0];
  s.TypeX = "raw";
  s.TypeY = "raw";
  for (int n = 0; n < kSide * kSide; ++n) {
    // Line n holds pixel x = n mod 256, y = n / 256. Example: line index 300 is x = 44, y = 1.
    TSpectrumPoint& p = s.Points(n % kSide, n / kSide, 0);
    p.X = n % kSide;
    p.Y = n / kSide;
    p.Z = 0;
    p.Value = ToDouble(lines[n], file, static_cast<std::size_t>(n) + 1);
  }
  StoreImported(Spectres2D, out);
}

void ReadReflexImage(const std::string& file, const std::string& name) {
  constexpr int kNx = 800, kNy = 600;
  // 800 x 600 pixels of 4 bytes each make 1920000 bytes. Bytes past them are not read.
  constexpr std::uint64_t kBytes = 4ULL * kNx * kNy;
  if (spectrafile::FileSize(file) < kBytes)
    EndOfFile(file, "an 800 x 600 image needs 1920000 bytes");
  const std::string block = spectrafile::ReadFileRange(file, 0, kBytes);
  std::vector<spectre> out;
  out.push_back(NewMap(name, kNx, kNy));
  spectre& s = out[0];
  // Rows are stored one after another with x fastest, so pixel (x, y) starts at byte 4 (800 y +
  // x).
  for (int y = 0; y < kNy; ++y)
    for (int x = 0; x < kNx; ++x) {
      TSpectrumPoint& p = s.Points(x, y, 0);
      p.X = x;
      p.Y = y;
      p.Value = spectrafile::GetU32(block, 4 * (static_cast<std::size_t>(kNx) * y + x));
    }
  StoreImported(Spectres2D, out);
}
