// Saves into an existing file made from the input, as the curve and image
// windows save: the first byte chooses the NeXus or the top-level HDF save and
// a one- or two-dimensional spectrum; the rest is the file. The save runs
// through the checker process (nxcheck beside this program, or NXCHECK in the
// environment), which meets the file first. A refused save must leave the
// file exactly as it was.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "spectra/nexus/NexusFiles.h"
#include "spectra/nexus/program/Gate.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

spectre Sample(bool twoD) {
  spectre s;
  const int nx = 3, ny = twoD ? 2 : 1;
  s.TypeX = "deg";
  s.TypeY = "mm";
  s.Allocate(nx, ny, 1);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      s.Points(i, j, 0).X = 0.1 * i;
      s.Points(i, j, 0).Y = j;
      s.Points(i, j, 0).Value = 1.0 + i + 10 * j;
    }
  SetSpectrumExpCond(s, "T", 300);
  return s;
}

std::string Bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

VELTRANE_FUZZ_TARGET(nexus_write) {
  fuzz::QuietServices();
  fuzz::UseNexusCheckerProcess();
  if (size < 1) return 0;
  const bool hdf = data[0] & 1, twoD = data[0] & 2;
  const std::string file = fuzz::WriteInput("target.nxs", data + 1, size - 1);
  const spectre s = Sample(twoD);
  bool saved = false;
  fuzz::Expect([&] { saved = hdf ? SaveSpectrumHdf(s, file) : SaveSpectrumNeXus(s, file); });
  if (!saved && Bytes(file) != std::string(reinterpret_cast<const char*>(data + 1), size - 1)) {
    std::fprintf(stderr, "fuzz: a refused save changed the file\n");
    std::abort();
  }
  SetNexusCheckRunner(nullptr);
  return 0;
}
