/*
 * Reads and writes spectra in two binary layouts: a ".spe" file, with a ".raw" variant that holds
 * only values, and a binary file that carries named values. It also provides the byte, number and
 * text-line helpers these formats share. The Get/Put pairs encode little-endian fields and
 * length-prefixed Windows-1252 strings. Writers build the body in memory and create the file with
 * it. They then reopen the file and write the header, and the named values, over its leading
 * bytes. Readers compare the file length with the sizes the header gives, build the grid aside,
 * and assign the spectrum's fields only at the end. A refused file therefore leaves the spectrum
 * unchanged.
 */
#include "spectra/SpectrumFiles.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/TextCodec.h"
#include "platform/TextLines.h"
#include "spectra/FileHelpers.h"
#include "spectra/LogbookFile.h"
#include "spectra/SpectrumError.h"

namespace {

// A file never makes a grid larger than this (5 GB of points in memory).
constexpr std::uint64_t kMaxFilePoints = std::uint64_t(1) << 27;

// The ".spe" header is 152 bytes. A record is five doubles (Monitor, X, Y, Z, Value), or one
// double in ".raw". The first point follows 200 padding records: 8000 bytes in ".spe", 1600 in
// ".raw".
constexpr std::size_t kSpeHeader = 152;
constexpr std::size_t kSpeRecord = 40;
constexpr std::size_t kRawRecord = 8;
constexpr std::size_t kPaddingRecords = 200;
// The binary header is 328 bytes. Named-value records of 32 bytes start at byte 448, each a
// 21-byte name field with its double at offset 24. The data starts at BinarySpectrumDataOffset(n).
constexpr std::size_t kBinHeader = 328;
constexpr std::size_t kBinExpCondStart = 448;
constexpr std::size_t kExpCondRecord = 32;

[[noreturn]] void Fail(const std::string& text) { throw ESpectrumError(text); }

std::string Quoted(const std::string& file) { return "\"" + file + "\""; }

// Writes `bytes` at `offset` of an existing file (reopened for reading and
// writing), or creates the file when `create` is set.
void WriteFilePass(const std::string& file, const std::string& bytes, std::size_t offset,
                   bool create) {
  // Without trunc, the in|out mode keeps the existing bytes, so a later pass changes only the
  // range it writes.
  std::fstream f;
  if (create)
    f.open(file, std::ios::out | std::ios::binary | std::ios::trunc);
  else
    f.open(file, std::ios::in | std::ios::out | std::ios::binary);
  if (!f) Fail("Cannot " + std::string(create ? "create" : "open") + " file " + Quoted(file));
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  // Checked after close, because buffered bytes can fail only when they are flushed.
  if (!f) Fail("Cannot write file " + Quoted(file));
}

std::string Truncated(const std::string& file) {
  return "The file " + Quoted(file) +
         " is shorter than its header says: it is damaged or truncated";
}

// The point (i, j, k) of s, which must exist.
const TSpectrumPoint& PointOf(const spectre& s, int i, int j, int k, const char* what) {
  // The contains test turns an Nx, Ny or Nz that disagrees with the grid into an ESpectrumError
  // rather than a read outside the grid.
  if (!s.Points.contains(i, j, k))
    Fail("The spectrum " + Quoted(s.Name) + " has no point (" + std::to_string(i) + ", " +
         std::to_string(j) + ", " + std::to_string(k) + ") to write into the " + what);
  return s.Points(i, j, k);
}

// A short-string field of n is a length byte followed by n bytes, so it takes n + 1 bytes. Name
// fills 8..28, Comment 29..129, TypeX 130..136 and TypeY 137..143, then FillI and FillJ fill
// 144..151.
std::string SpeHeader(const spectre& s) {
  using namespace spectrafile;
  std::string h(kSpeHeader, '\0');
  PutI32(h, 0, s.Nx);
  PutI32(h, 4, s.Ny);
  PutShortString(h, 8, 20, s.Name);
  PutShortString(h, 29, 100, s.Comment);
  PutShortString(h, 130, 6, s.TypeX);
  PutShortString(h, 137, 6, s.TypeY);
  PutI32(h, 144, s.FillI);
  PutI32(h, 148, s.FillJ);
  return h;
}

}  // namespace

namespace spectrafile {

// The buffer is allocated to count before reading, so callers first check count against FileSize.
// A short read fails rather than returning part of the range.
std::string ReadFileRange(const std::string& file, std::uint64_t offset, std::uint64_t count) {
  std::ifstream f(file, std::ios::binary);
  if (!f) Fail("Cannot open file " + Quoted(file));
  std::string bytes(static_cast<std::size_t>(count), '\0');
  f.seekg(static_cast<std::streamoff>(offset));
  f.read(bytes.data(), static_cast<std::streamsize>(count));
  if (!f || static_cast<std::uint64_t>(f.gcount()) != count)
    Fail("Unexpected end of file in " + Quoted(file));
  return bytes;
}

std::uint64_t FileSize(const std::string& file) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  // Directories and other entries that are not regular files are refused before their size is
  // asked.
  if (ec || !std::filesystem::is_regular_file(status)) Fail("Cannot open file " + Quoted(file));
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) Fail("Cannot open file " + Quoted(file));
  return size;
}

std::string ReadFileBytes(const std::string& file, std::uint64_t maxBytes) {
  const std::uint64_t size = FileSize(file);
  // The limit is checked before anything is allocated.
  if (size > maxBytes) Fail("The file " + Quoted(file) + " is too large");
  return ReadFileRange(file, 0, size);
}

std::vector<std::string> ReadRawLines(const std::string& file, std::uint64_t maxBytes,
                                      TFirstLine first) {
  std::string bytes = ReadFileBytes(file, maxBytes);
  // Editors that save UTF-8 may begin the file with a byte-order mark; it is
  // no text of the first line.
  static constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
  if (bytes.starts_with(kUtf8Bom)) bytes.erase(0, 3);
  // DOS editors end a text file with the end-of-file mark 0x1A: there it is
  // the end of the file, not a byte of its text.
  if (!bytes.empty() && bytes.back() == '\x1A') bytes.pop_back();
  // With TFirstLine::Unread, the first line is skipped by the control-byte check and then cleared.
  // Its bytes can neither fail the read nor reach the caller, while later lines keep their
  // numbers.
  const std::size_t checked =
      first == TFirstLine::Unread && !bytes.empty() ? textlines::LineAt(bytes, 0).next : 0;
  const auto bad =
      std::find_if_not(bytes.begin() + static_cast<std::ptrdiff_t>(checked), bytes.end(),
                       [](char b) { return textcodec::IsTextByte(static_cast<unsigned char>(b)); });
  if (bad != bytes.end()) {
    static const char kHex[] = "0123456789ABCDEF";
    const unsigned char b = static_cast<unsigned char>(*bad);
    FailAtLine(file, textlines::LineNumberAt(bytes, static_cast<std::size_t>(bad - bytes.begin())),
               std::string("this is not a text file (it holds the control byte 0x") + kHex[b >> 4] +
                   kHex[b & 0xF] + ")");
  }
  std::vector<std::string> lines = textlines::SplitLines(bytes);
  if (first == TFirstLine::Unread && !lines.empty()) lines.front().clear();
  return lines;
}

// Lines before first are kept even when blank, so their indices hold. Blank lines from first on
// are removed, which shifts the indices of the lines after them.
void DropBlankLines(std::vector<std::string>& lines, std::size_t first) {
  if (first >= lines.size()) return;
  lines.erase(std::remove_if(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end(),
                             [](const std::string& line) { return textlines::IsBlankLine(line); }),
              lines.end());
}

void FailAtLine(const std::string& file, std::size_t line, const std::string& what) {
  Fail(Quoted(file) + ", line " + std::to_string(line) + ": " + what);
}

double FieldDouble(const std::string& text, const std::string& file, std::size_t line) {
  double v = 0.0;
  if (!numtext::TryParseDouble(text, v))
    FailAtLine(file, line,
               "'" + textcodec::ForMessage(text) + "' is not a valid floating point value");
  return v;
}

long long FieldInteger(const std::string& text, const std::string& file, std::size_t line) {
  long long v = 0;
  if (!numtext::TryParseInt(text, v))
    FailAtLine(file, line, "'" + textcodec::ForMessage(text) + "' is not a valid integer value");
  return v;
}

void RequireNumbers(const std::vector<std::string>& lines, std::size_t first, std::size_t last,
                    std::initializer_list<int> fields, const std::string& file,
                    const std::string& columns) {
  // Succeeds as soon as one line of [first, last) passes HoldsNumberIn for the given fields; an
  // empty range succeeds. The error names line first + 1, the 1-based number of the first line
  // searched.
  last = std::min(last, lines.size());
  if (first >= last) return;
  for (std::size_t n = first; n < last; ++n)
    if (HoldsNumberIn(lines[n], fields)) return;
  FailAtLine(file, first + 1,
             "no line from here on holds a number where the format reads " + columns +
                 "; this is not a table of numbers");
}

// Bytes FF FF FF FF read as −1.
std::int32_t GetI32(const std::string& b, std::size_t at) {
  return static_cast<std::int32_t>(GetU32(b, at));
}

// Little-endian: the loop starts from the highest byte, so bytes 01 02 00 00 give 0x0201 = 513.
// b.at throws std::out_of_range when the field runs past the buffer.
std::uint32_t GetU32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int n = 3; n >= 0; --n) v = (v << 8) | static_cast<unsigned char>(b.at(at + n));
  return v;
}

std::uint16_t GetU16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b.at(at)) |
                                    (static_cast<unsigned char>(b.at(at + 1)) << 8));
}

// Assembled like GetU32 but over eight bytes, then the bit pattern is copied into the double
// unchanged.
double GetF64(const std::string& b, std::size_t at) {
  std::uint64_t bits = 0;
  for (int n = 7; n >= 0; --n) bits = (bits << 8) | static_cast<unsigned char>(b.at(at + n));
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Writes the lowest byte first, the inverse of GetI32.
void PutI32(std::string& b, std::size_t at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int n = 0; n < 4; ++n) b.at(at + n) = static_cast<char>((u >> (8 * n)) & 0xFF);
}

void PutF64(std::string& b, std::size_t at, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof v);
  for (int n = 0; n < 8; ++n) b.at(at + n) = static_cast<char>((bits >> (8 * n)) & 0xFF);
}

void AppendF64(std::string& b, double v) {
  const std::size_t at = b.size();
  b.resize(at + 8);
  PutF64(b, at, v);
}

std::string GetShortString(const std::string& b, std::size_t at, std::size_t n,
                           const std::string& file) {
  // The first byte is the length. A length above n is refused before any text is taken, so the
  // read stays inside the field.
  const std::size_t length = static_cast<unsigned char>(b.at(at));
  if (length > n)
    Fail("The file " + Quoted(file) + " is damaged: a text field of at most " + std::to_string(n) +
         " characters says it holds " + std::to_string(length));
  return textcodec::Cp1252ToUtf8(b.substr(at + 1, length));
}

void PutShortString(std::string& b, std::size_t at, std::size_t n, const std::string& text) {
  // The text is cut to n bytes after conversion to Windows-1252, a one-byte-per-character
  // encoding. The field's unused bytes are zeroed.
  std::string bytes = textcodec::Utf8ToCp1252(text);
  if (bytes.size() > n) bytes.resize(n);
  // The range test throws before any byte is written, so a field that does not fit leaves b
  // unchanged.
  b.at(at + n);  // the whole field must lie inside the buffer
  b[at] = static_cast<char>(bytes.size());
  for (std::size_t m = 0; m < n; ++m) b[at + 1 + m] = m < bytes.size() ? bytes[m] : '\0';
}

}  // namespace spectrafile

using namespace spectrafile;

// Example: n = 5 gives 185 tenths, so r = 18 with rest 5. Since 18 is even it stays, and the
// offset is 8·80 = 640. For n = 3, 111 tenths give r = 11 and 8·73 = 584.
std::int64_t BinarySpectrumDataOffset(int n) {
  // R = 3.7 n rounded halves to even, in exact integer arithmetic.
  const std::int64_t tenths = 37 * static_cast<std::int64_t>(n);
  std::int64_t r = tenths / 10;
  const std::int64_t rest = tenths % 10;
  if (rest > 5 || (rest == 5 && r % 2 != 0)) ++r;
  return 8 * (62 + r);
}

// Numbering starts at 1 after the bare name: with a.spe and a1.spe taken, the result is a2.spe.
std::string FreeSpectrumFileName(const std::string& base, const std::string& extension) {
  std::error_code ec;
  std::string name = base + extension;
  // Any directory entry, a dangling link included, makes a name taken.
  for (long long k = 1; std::filesystem::exists(std::filesystem::symlink_status(name, ec)); ++k)
    name = base + std::to_string(k) + extension;
  return name;
}

std::string SaveSpectrumSpe(const spectre& s, const std::string& base) {
  // Only a TypeX of exactly "raw" selects the one-double layout. Negative sizes write no points.
  const bool raw = s.TypeX == "raw";
  const std::string name = FreeSpectrumFileName(base, raw ? ".raw" : ".spe");
  const int nx = s.Nx > 0 ? s.Nx : 0;
  const int ny = s.Ny > 0 ? s.Ny : 0;

  // Pass 1: padding records and the points of the first plane, i outer, j inner.
  std::string data;
  if (raw) {
    data.assign(kPaddingRecords * kRawRecord, '\0');
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) AppendF64(data, PointOf(s, i, j, 0, "file").Value);
  } else {
    // In the file's field order (Monitor, X, Y, Z, Value), each padding record reads back as
    // Monitor 1 with every other field 0.
    for (std::size_t r = 0; r < kPaddingRecords; ++r) {
      AppendF64(data, 1.0);
      for (int f = 0; f < 4; ++f) AppendF64(data, 0.0);
    }
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        const TSpectrumPoint& p = PointOf(s, i, j, 0, "file");
        for (double v : {p.Monitor, p.X, p.Y, p.Z, p.Value}) AppendF64(data, v);
      }
  }
  // The header pass later overwrites the first 152 bytes of this padding, never the points.
  WriteFilePass(name, data, 0, true);
  // Pass 2: the header over the start of the file.
  WriteFilePass(name, SpeHeader(s), 0, false);
  // The logbook line comes last, so a logbook failure never leaves a file
  // without its header.
  if (!raw) AppendLogLine("sauvegarde sous " + name);
  return name;
}

// The size check, the header fields, the negative-size check, the point limit and the length check
// all come before s is touched. Example: Nx = 3 and Ny = 2 need 8000 + 6·40 = 8240 bytes, or 1600
// + 6·8 = 1648 in ".raw". The name at byte 8 is not read, so s keeps its Name.
void LoadSpectrumSpe(spectre& s, const std::string& file) {
  const std::uint64_t size = FileSize(file);
  if (size < kSpeHeader) Fail(Truncated(file));
  const std::string h = ReadFileRange(file, 0, kSpeHeader);
  const std::int32_t nx = GetI32(h, 0);
  const std::int32_t ny = GetI32(h, 4);
  const std::string comment = GetShortString(h, 29, 100, file);
  const std::string typeX = GetShortString(h, 130, 6, file);
  const std::string typeY = GetShortString(h, 137, 6, file);
  const std::int32_t fillI = GetI32(h, 144);
  const std::int32_t fillJ = GetI32(h, 148);
  if (nx < 0 || ny < 0) Fail("The file " + Quoted(file) + " is damaged: it gives a negative size");
  const bool raw = typeX == "raw";
  const std::uint64_t record = raw ? kRawRecord : kSpeRecord;
  // Both factors are below 2^31, so the product fits in 64 bits. It is checked against the limit
  // before being multiplied by the record size.
  const std::uint64_t points = static_cast<std::uint64_t>(nx) * static_cast<std::uint64_t>(ny);
  if (points > kMaxFilePoints) Fail("The file " + Quoted(file) + " holds too many points");
  const std::uint64_t start = kPaddingRecords * record;
  if (size < start + points * record) Fail(Truncated(file));
  const std::string data = ReadFileRange(file, start, points * record);

  TPointGrid grid;
  grid.resize(nx, ny, 1);
  std::size_t at = 0;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      TSpectrumPoint& p = grid(i, j, 0);
      if (raw) {
        // Values only: the rest keeps what the grid held; added points are 0.
        p = s.Points.contains(i, j, 0) ? s.Points(i, j, 0) : TSpectrumPoint{0, 0, 0, 0, 0};
        p.Value = GetF64(data, at);
        at += 8;
      } else {
        p.Monitor = GetF64(data, at);
        p.X = GetF64(data, at + 8);
        p.Y = GetF64(data, at + 16);
        p.Z = GetF64(data, at + 24);
        p.Value = GetF64(data, at + 32);
        at += kSpeRecord;
      }
    }
  // The header's FillI is the acquisition's monitor count in a ".raw" file.
  if (raw && nx > 0 && ny > 0) grid(0, 0, 0).Monitor = fillI;

  s.Nx = nx;
  s.Ny = ny;
  s.Nz = 1;
  s.Comment = comment;
  s.TypeX = typeX;
  s.TypeY = typeY;
  s.FillI = fillI;
  s.FillJ = fillJ;
  s.Points = std::move(grid);
  // Only a ".raw" file clears the named values. A ".spe" file leaves them, and MonitorCount, as
  // they were.
  if (raw) {
    s.NbExpCond = 0;
    s.ExpCond.clear();
  }
}

// Each stored spectrum gets a free file name, so two names made equal by SafeFileName end up in
// numbered files. The first failure stops the loop, and files already written stay.
void SaveAllSpectra(const spectlist& store) {
  for (int n = 1; n <= spectlist::kSlots; ++n) {
    const spectre* s = store.Slot(n);
    if (!s) continue;
    SaveSpectrumSpe(*s, paths::SafeFileName(s->Name));
  }
}

// Writes three passes over one file: the body with zeros up to D, then the named values, then the
// header, each pass writing from offset 0. For every n from 0 to 21 the named-value records end at
// or before D; n = 21, for example, ends at 448 + 32·21 = 1120 = D. They therefore never reach the
// axes.
void SaveSpectrumBinary(const spectre& s, const std::string& file) {
  int n = s.NbExpCond;
  if (n < 0) n = 0;
  // Keeping n within ExpCond.size() stops the record loop from reading past ExpCond.
  if (n > static_cast<int>(s.ExpCond.size())) n = static_cast<int>(s.ExpCond.size());
  if (n > kMaxBinaryExpCond)
    Fail("The spectrum " + Quoted(s.Name) + " has " + std::to_string(n) +
         " named values; a binary spectrum file holds at most 21");
  const int nx = s.Nx > 0 ? s.Nx : 0;
  const int ny = s.Ny > 0 ? s.Ny : 0;
  const int nz = s.Nz > 0 ? s.Nz : 0;
  // An axis of a grid without points (another size is 0) reads as its indices.
  auto axis = [&](int i, int j, int k, double TSpectrumPoint::*field, int index) {
    return s.Points.contains(i, j, k) ? s.Points(i, j, k).*field : static_cast<double>(index);
  };

  // Pass 1: padding up to D, the three axes, then every value (k innermost).
  std::string data(static_cast<std::size_t>(BinarySpectrumDataOffset(n)), '\0');
  for (int i = 0; i < nx; ++i) AppendF64(data, axis(i, 0, 0, &TSpectrumPoint::X, i));
  for (int j = 0; j < ny; ++j) AppendF64(data, axis(0, j, 0, &TSpectrumPoint::Y, j));
  for (int k = 0; k < nz; ++k) AppendF64(data, axis(0, 0, k, &TSpectrumPoint::Z, k));
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) AppendF64(data, PointOf(s, i, j, k, "file").Value);
  WriteFilePass(file, data, 0, true);

  // Pass 2: 14 padding records of 32 bytes, then the named values.
  std::string conds(kBinExpCondStart + kExpCondRecord * n, '\0');
  // The conds buffer's first 448 bytes are zeros written over the body's padding; the header pass
  // then overwrites the first 328 of them.
  for (int e = 0; e < n; ++e) {
    const std::size_t at = kBinExpCondStart + kExpCondRecord * e;
    PutShortString(conds, at, 20, s.ExpCond[e].Name);
    PutF64(conds, at + 24, s.ExpCond[e].Value);
  }
  WriteFilePass(file, conds, 0, false);

  // Pass 3: the header.
  std::string h(kBinHeader, '\0');
  PutShortString(h, 0, 20, s.Name);
  PutShortString(h, 21, 255, s.Comment);
  PutF64(h, 280, s.MonitorCount);
  PutI32(h, 288, nx);
  PutI32(h, 292, ny);
  PutI32(h, 296, nz);
  PutI32(h, 300, n);
  PutShortString(h, 304, 6, s.TypeX);
  PutShortString(h, 311, 6, s.TypeY);
  PutShortString(h, 318, 6, s.TypeZ);
  WriteFilePass(file, h, 0, false);
}

// Follows the same order as LoadSpectrumSpe: header, sizes, named-value count, point limit, file
// length, then reads into buffers, and s changes only at the end. Example: Nx = 2, Ny = 3, Nz = 1
// and n = 0 give 2 + 3 + 1 + 6 = 12 values, so the file needs 496 + 96 = 592 bytes. The name at
// byte 0 is not read.
void LoadSpectrumBinary(spectre& s, const std::string& file) {
  const std::uint64_t size = FileSize(file);
  if (size < kBinHeader) Fail(Truncated(file));
  const std::string h = ReadFileRange(file, 0, kBinHeader);
  const std::string comment = GetShortString(h, 21, 255, file);
  const double monitorCount = GetF64(h, 280);
  const std::int32_t nx = GetI32(h, 288);
  const std::int32_t ny = GetI32(h, 292);
  const std::int32_t nz = GetI32(h, 296);
  const std::int32_t n = GetI32(h, 300);
  const std::string typeX = GetShortString(h, 304, 6, file);
  const std::string typeY = GetShortString(h, 311, 6, file);
  const std::string typeZ = GetShortString(h, 318, 6, file);
  if (nx < 0 || ny < 0 || nz < 0)
    Fail("The file " + Quoted(file) + " is damaged: it gives a negative size");
  if (n < 0 || n > kMaxBinaryExpCond)
    Fail("The file " + Quoted(file) + " is damaged: it gives " + std::to_string(n) +
         " named values (at most 21)");
  const std::uint64_t plane = static_cast<std::uint64_t>(nx) * static_cast<std::uint64_t>(ny);
  // The plane is tested first, so plane·nz is only formed from a plane of at most 2^27, which
  // keeps the product within 64 bits.
  if (plane > kMaxFilePoints || plane * static_cast<std::uint64_t>(nz) > kMaxFilePoints)
    Fail("The file " + Quoted(file) + " holds too many points");
  const std::uint64_t points = plane * static_cast<std::uint64_t>(nz);
  const std::uint64_t d = static_cast<std::uint64_t>(BinarySpectrumDataOffset(n));
  const std::uint64_t values = static_cast<std::uint64_t>(nx) + ny + nz + points;
  if (size < d + 8 * values) Fail(Truncated(file));

  const std::string conds = ReadFileRange(file, kBinExpCondStart, kExpCondRecord * n);
  std::vector<TExpCond> expCond(n);
  for (int e = 0; e < n; ++e) {
    expCond[e].Name = GetShortString(conds, kExpCondRecord * e, 20, file);
    expCond[e].Value = GetF64(conds, kExpCondRecord * e + 24);
  }
  const std::string data = ReadFileRange(file, d, 8 * values);
  // Offsets into data: nx X values, then ny Y, then nz Z, then the values with k innermost,
  // matching the order they were written.
  const std::size_t yAt = 8 * static_cast<std::size_t>(nx);
  const std::size_t zAt = yAt + 8 * static_cast<std::size_t>(ny);
  std::size_t at = zAt + 8 * static_cast<std::size_t>(nz);
  TPointGrid grid;
  grid.resize(nx, ny, nz);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) {
        TSpectrumPoint& p = grid(i, j, k);
        p.X = GetF64(data, 8 * static_cast<std::size_t>(i));
        p.Y = GetF64(data, yAt + 8 * static_cast<std::size_t>(j));
        p.Z = GetF64(data, zAt + 8 * static_cast<std::size_t>(k));
        // The file holds no monitors, so every point gets 1.
        p.Monitor = 1.0;
        p.Value = GetF64(data, at);
        at += 8;
      }

  s.Comment = comment;
  s.MonitorCount = monitorCount;
  s.Nx = nx;
  s.Ny = ny;
  s.Nz = nz;
  s.TypeX = typeX;
  s.TypeY = typeY;
  s.TypeZ = typeZ;
  s.NbExpCond = n;
  s.ExpCond = std::move(expCond);
  s.Points = std::move(grid);
}
