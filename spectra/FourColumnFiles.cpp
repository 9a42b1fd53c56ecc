#include "spectra/FourColumnFiles.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "platform/TextCodec.h"
#include "spectra/FileHelpers.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumFiles.h"

namespace {

constexpr std::size_t kLineLength = 255;

// A size line: one whole number, blanks around it allowed.
long long SizeOfLine(const std::string& line, const char* what) {
  const char* p = line.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(p, &end, 10);
  const char* q = end;
  while (q != nullptr && (*q == ' ' || *q == '\t')) ++q;
  if (end == p || errno != 0 || q == nullptr || *q != '\0')
    throw ESpectrumError("'" + line + "' is not a valid integer value (" + what + ")");
  if (v < 1) throw ESpectrumError(std::string("The size ") + what + " must be at least 1");
  return v;
}

}  // namespace

void ReadFourColumnFile(const std::string& file) {
  std::vector<std::string> lines = spectrafile::ReadRawLines(file);
  for (std::string& l : lines)
    if (l.size() > kLineLength) l.resize(kLineLength);
  if (lines.size() < 4) throw ESpectrumError("The file " + file + " has no Nx, Ny and Nz lines");
  const long long nx = SizeOfLine(lines[1], "Nx");
  const long long ny = SizeOfLine(lines[2], "Ny");
  const long long nz = SizeOfLine(lines[3], "Nz");
  const std::size_t present = lines.size() - 4;
  if (nx > static_cast<long long>(present) || ny > static_cast<long long>(present) ||
      nz > static_cast<long long>(present) || nx * ny > static_cast<long long>(present) ||
      nx * ny * nz > static_cast<long long>(present))
    throw ESpectrumError("The file " + file +
                         " holds fewer than Nx x Ny x Nz = " + std::to_string(nx) + " x " +
                         std::to_string(ny) + " x " + std::to_string(nz) + " point lines");
  spectre s;
  s.Name = "data3D";
  s.Comment = textcodec::Cp1252ToUtf8(lines[0]);
  s.Allocate(static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(nz));
  ResetSpectrumPoints(s);
  s.MonitorCount = 1.0;
  std::size_t line = 4;
  TNumberLine v{};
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
