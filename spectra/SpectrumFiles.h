// The program's own files for one spectrum: the ".spe" file (points of the
// first plane) with its ".raw" variant (values only), and the binary spectrum
// file that also keeps the axes of a 3D grid, the monitor count and the named
// values. All numbers are little-endian; texts are Windows-1252 short strings
// (a length byte then the characters, unused bytes 0).
//
// Every reader checks the header against the bytes present before it changes
// anything: a failed read throws ESpectrumError and leaves the spectrum as it
// was. Writers throw ESpectrumError when the file cannot be written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "spectra/Spectrum.h"

// Byte offset of the data in a binary spectrum file holding n named values:
// 8 x (62 + R), R = 3.7 n rounded halves to even (n = 5 gives 640).
std::int64_t BinarySpectrumDataOffset(int n);

// At most this many named values fit a binary spectrum file.
inline constexpr int kMaxBinaryExpCond = 21;

// The name a ".spe"/".raw" save would use for `base` now: base + extension,
// or base1, base2, ... + extension when that file exists.
std::string FreeSpectrumFileName(const std::string& base, const std::string& extension);

// Writes a ".spe" file (a ".raw" file when TypeX is exactly "raw") under a
// name that overwrites nothing; returns the name used. A ".spe" save then
// writes "sauvegarde sous <name>" into the logbook.
std::string SaveSpectrumSpe(const spectre& s, const std::string& base);

// Reads a ".spe" or ".raw" file (decided by the header's TypeX) into s.
void LoadSpectrumSpe(spectre& s, const std::string& file);

// SaveSpectrumSpe of every stored spectrum, slots 1 to 999, each under its own
// Name in the current folder ("/" and "\" become "_", so the name never
// leaves it).
void SaveAllSpectra(const spectlist& store);

// Writes the binary spectrum file under exactly that name. A spectrum with
// more than 21 named values is refused before anything is written.
void SaveSpectrumBinary(const spectre& s, const std::string& file);

// Reads a binary spectrum file into s; Name and the fill position keep their
// content, every point gets its axis values and Monitor 1.
void LoadSpectrumBinary(spectre& s, const std::string& file);

// Small byte-level helpers shared by the binary readers and writers of the
// spectrum files, detector images and importers.
namespace spectrafile {

// The whole file; throws ESpectrumError when it cannot be opened or read or
// when it is larger than maxBytes.
std::string ReadFileBytes(const std::string& file, std::uint64_t maxBytes);
// Size of the file in bytes; throws when it cannot be opened.
std::uint64_t FileSize(const std::string& file);
// `count` bytes from `offset`; throws when the file ends before.
std::string ReadFileRange(const std::string& file, std::uint64_t offset, std::uint64_t count);
// Whether a text reader reads the first line of a file or passes over it as
// a title it never looks at.
enum class TFirstLine { Read, Unread };
// The lines of a text file as raw bytes (LF, CR LF or lone CR ends, no
// conversion); throws when the file cannot be read, is larger than maxBytes,
// or holds a control byte other than tab, CR and LF (the message names the
// line). A UTF-8 byte-order mark at the start is skipped; a DOS end-of-file
// mark 0x1A as the very last byte ends the file. An unread first line is
// given as an empty line, whatever bytes it holds.
std::vector<std::string> ReadRawLines(const std::string& file,
                                      std::uint64_t maxBytes = std::uint64_t(1) << 30,
                                      TFirstLine first = TFirstLine::Read);

// The lines of a table of one point per line: drops the lines from `first`
// on that are empty or hold only blanks and tabs, since a blank line is no
// point wherever it stands (gnuplot ends each block of a map with one). The
// header lines before `first` keep their places, blank ones included.
void DropBlankLines(std::vector<std::string>& lines, std::size_t first);

// Errors of the text readers, "\"<file>\", line <line>: <what>" (lines counted
// from 1).
[[noreturn]] void FailAtLine(const std::string& file, std::size_t line, const std::string& what);
// Strict conversions of a text read from line `line` of `file` ("." separator,
// blanks around allowed); anything else throws "'<text>' is not a valid
// floating point value" (or "integer value") at that line, the text shown
// printable and cut.
double FieldDouble(const std::string& text, const std::string& file, std::size_t line);
long long FieldInteger(const std::string& text, const std::string& file, std::size_t line);
// Refuses a table of prose: throws at line first + 1 unless one of the lines
// [first, last) begins a number in one of the `fields` the format reads
// (counted from 0, split as ParseNumberLine splits); `columns` names them for
// the message. An empty range passes.
void RequireNumbers(const std::vector<std::string>& lines, std::size_t first, std::size_t last,
                    std::initializer_list<int> fields, const std::string& file,
                    const std::string& columns);

std::int32_t GetI32(const std::string& bytes, std::size_t at);
std::uint32_t GetU32(const std::string& bytes, std::size_t at);
std::uint16_t GetU16(const std::string& bytes, std::size_t at);
double GetF64(const std::string& bytes, std::size_t at);
void PutI32(std::string& bytes, std::size_t at, std::int32_t v);
void PutF64(std::string& bytes, std::size_t at, double v);
void AppendF64(std::string& bytes, double v);

// A short string of at most n characters at `at` (n + 1 bytes), converted to
// UTF-8. A length byte above n means a damaged file: throws naming `file`.
std::string GetShortString(const std::string& bytes, std::size_t at, std::size_t n,
                           const std::string& file);
// Writes a short string field of n + 1 bytes: converted to Windows-1252, cut
// to n bytes, unused bytes 0.
void PutShortString(std::string& bytes, std::size_t at, std::size_t n, const std::string& text);

}  // namespace spectrafile
