/*
 * Reads a text file of a three-dimensional spectrum and hands the spectrum to the 3D store. The
 * sizes, the point count and the number columns are all checked before anything is allocated, so a
 * rejected file throws with nothing built or stored.
 */
#include "spectra/FourColumnFiles.h"

#include <limits>

#include "platform/TextCodec.h"
#include "spectra/FileHelpers.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumFiles.h"

namespace {

constexpr std::size_t kLineLength = 255;

// Size line `line` (counted from 1): one whole number of at least 1, blanks
// around it allowed.
long long SizeOfLine(const std::vector<std::string>& lines, std::size_t line, const char* what,
                     const std::string& file) {
  const long long v = spectrafile::FieldInteger(lines[line - 1], file, line);
  if (v < 1)
    spectrafile::FailAtLine(file, line, std::string("the size ") + what + " must be at least 1");
  return v;
}

}  // namespace

void ReadFourColumnFile(const std::string& file) {
  std::vector<std::string> lines = spectrafile::ReadRawLines(file);
  for (std::string& l : lines)
    if (l.size() > kLineLength) l.resize(kLineLength);
  if (lines.size() < 4) throw ESpectrumError("The file " + file + " has no Nx, Ny and Nz lines");
  const long long nx = SizeOfLine(lines, 2, "Nx", file);
  const long long ny = SizeOfLine(lines, 3, "Ny", file);
  const long long nz = SizeOfLine(lines, 4, "Nz", file);
  spectrafile::DropBlankLines(lines, 4);
  // The lines after the comment and the three size lines, i.e. the point lines.
  const std::size_t present = lines.size() - 4;
  // Each size is compared with the count before any product is formed. With nx and ny at most
  // `present`, nx*ny cannot overflow, and nx*ny*nz is only formed once nx*ny is at most `present`.
  // Example: 2 x 3 x 4 needs 24 point lines.
  if (nx > static_cast<long long>(present) || ny > static_cast<long long>(present) ||
      nz > static_cast<long long>(present) || nx * ny > static_cast<long long>(present) ||
      nx * ny * nz > static_cast<long long>(present))
    throw ESpectrumError("The file " + file +
                         " holds fewer than Nx x Ny x Nz = " + std::to_string(nx) + " x " +
                         std::to_string(ny) + " x " + std::to_string(nz) + " point lines");
  // Only elements 4 to 4 + Nx Ny Nz - 1 are checked and read; later lines are ignored.
  spectrafile::RequireNumbers(lines, 4, 4 + static_cast<std::size_t>(nx * ny * nz), {0, 1, 2, 3},
                              file, "X, Y, Z, Value");
  spectre s;
  s.Name = "data3D";
  s.Comment = textcodec::Cp1252ToUtf8(lines[0]);
  s.Allocate(static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(nz));
  ResetSpectrumPoints(s);
  s.MonitorCount = 1.0;
  std::size_t line = 4;
  TNumberLine v{};
  // Element 4 holds point (0,0,0) and k runs fastest. With Ny = 3 and Nz = 4, point (1,0,0) is on
  // element 4 + 12 = 16.
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) {
        v.fill(0.0);
        ParseNumberLine(lines[line++], v);
        TSpectrumPoint& p = s.Points(i, j, k);
        p.X = v[0];
        p.Y = v[1];
        p.Z = v[2];
        p.Value = v[3];
      }
  if (StoreNewSpectrum(Spectres3D, std::move(s)) < 0)
    throw ESpectrumError("The store of 3D spectra is full");
}
