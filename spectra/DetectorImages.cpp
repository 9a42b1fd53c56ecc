/*
 * Reads and writes area-detector images stored as one binary record: a 256-byte text header
 * followed by N x N two-byte pixels, high byte first. The readers share LoadDetectorImage, which
 * checks the file and the monitor field before building a new point grid and only then moves it
 * and the header texts into the spectrum. The writer fills a fixed-size record in memory and
 * writes it in one call.
 */
#include "spectra/DetectorImages.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>

#include "platform/NumberText.h"
#include "platform/TextCodec.h"
#include "spectra/FileHelpers.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumFiles.h"

namespace {

constexpr std::size_t kHeaderBytes = 256;

// Header plus two bytes per pixel: for n = 128, 256 + 2 * 128 * 128 = 33024.
std::size_t RecordBytes(int n) { return kHeaderBytes + 2 * static_cast<std::size_t>(n) * n; }

// Columns `first` to `last` (counted from 1) of the header.
std::string Columns(const std::string& record, int first, int last) {
  // Columns are counted from 1 and both ends are included, so columns 68 to 256 take the 189 bytes
  // from offset 67.
  return textcodec::Cp1252ToUtf8(record.substr(first - 1, last - first + 1));
}

// Truncation towards zero as a 64-bit integer; NaN gives 0 and values beyond
// the range give its ends.
std::int64_t TruncatedCount(double v) {
  // The clamps keep the cast defined: converting NaN or an out-of-range double to int64 is
  // undefined behaviour.
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(v));
}

bool LoadDetectorImage(spectre& s, const std::string& file, int n, TDetectorImageHeader& header) {
  if (!IsFileReadable(file)) return false;
  const std::size_t bytes = RecordBytes(n);
  // Every byte of the record must exist before the pixels are indexed, so a short file is refused
  // here, not part-read.
  if (spectrafile::FileSize(file) < bytes)
    throw ESpectrumError("The file \"" + file + "\" is too short for a " + std::to_string(n) +
                         " x " + std::to_string(n) + " detector image");
  const std::string record = spectrafile::ReadFileRange(file, 0, bytes);
  const std::string monitorText = record.substr(30, 8);
  double monitor = 0.0;
  // Columns 31 to 38 (offsets 30 to 37) must parse as a whole number; this check runs before s is
  // touched.
  if (!numtext::TryParseDouble(monitorText, monitor))
    throw ESpectrumError("'" + textcodec::Cp1252ToUtf8(monitorText) +
                         "' is not a valid floating point value");

  TPointGrid grid;
  grid.resize(n, n, 1);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      TSpectrumPoint& p = grid(c, r, 0);
      // A point inside the old grid keeps its other fields, such as Monitor and Z; only X, Y and
      // Value are set below.
      if (s.Points.contains(c, r, 0)) p = s.Points(c, r, 0);
      const std::size_t at = kHeaderBytes + 2 * (static_cast<std::size_t>(n) * r + c);
      p.X = c;
      p.Y = r;
      // Big-endian 16-bit pixel: bytes 1 and 44 give 1 * 256 + 44 = 300.
      p.Value =
          static_cast<unsigned char>(record[at]) * 256 + static_cast<unsigned char>(record[at + 1]);
    }

  header.Title = Columns(record, 7, 12);
  header.Sample = Columns(record, 13, 24);
  header.Text25 = Columns(record, 25, 30);
  header.Date = Columns(record, 39, 48);
  header.Time = Columns(record, 49, 56);
  s.MonitorCount = monitor;
  s.Comment = Columns(record, 68, 256);
  s.TypeX = "raw";
  s.TypeY = "raw";
  s.Nx = n;
  s.Ny = n;
  s.Nz = 1;
  // The grid is moved in last so that every throw above leaves s unchanged.
  s.Points = std::move(grid);
  return true;
}

}  // namespace

void SaveDetectorImage128(const spectre& s, const std::string& file) {
  constexpr int n = 128;
  // Testing the corner (127, 127, 0) is taken as covering every point (c, 127 - r, 0) read below.
  if (!s.Points.contains(n - 1, n - 1, 0))
    throw ESpectrumError("The spectrum \"" + s.Name +
                         "\" does not have the 128 x 128 points of a detector image");
  std::string record(RecordBytes(n), '\0');
  std::memcpy(record.data(), kDetectorImageHeaderText, 67);
  std::string comment = textcodec::Utf8ToCp1252(s.Comment);
  // The comment is cut or blank-padded to exactly 189 bytes so that it fills columns 68 to 256.
  comment.resize(kHeaderBytes - 67, ' ');
  record.replace(67, comment.size(), comment);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      // Record row r comes from spectrum row 127 - r, while the readers put row r at j = r.
      const std::int64_t t = TruncatedCount(s.Points(c, n - 1 - r, 0).Value);
      const std::size_t at = kHeaderBytes + 2 * (static_cast<std::size_t>(n) * r + c);
      record[at] = static_cast<char>((t / 256) & 255);
      // For a count of 300: 300 / 256 = 1 and 300 % 256 = 44, the reverse of the reader's sum.
      record[at + 1] = static_cast<char>((t % 256) & 255);
    }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(record.data(), static_cast<std::streamsize>(record.size()));
  if (out) out.close();
  // Once the stream is in a failed state it stays so, so this one test covers open, write and
  // close failures.
  if (!out) throw ESpectrumError("Cannot write file \"" + file + "\"");
}

bool LoadDetectorImage128(spectre& s, const std::string& file, TDetectorImageHeader& header) {
  return LoadDetectorImage(s, file, 128, header);
}

bool LoadDetectorImage64(spectre& s, const std::string& file, TDetectorImageHeader& header) {
  return LoadDetectorImage(s, file, 64, header);
}
