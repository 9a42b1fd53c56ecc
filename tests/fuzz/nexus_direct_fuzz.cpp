// NeXus files read directly in this process, as files the program wrote
// itself are read. The HDF5 library under the reader is known to fault on
// some damaged files: this target shows what the checker process keeps out of
// the program (its findings inside the library are expected, see nexus_checked).
#include "spectra/nexus/NexusFiles.h"
#include "tests/fuzz/FuzzTarget.h"

VELTRANE_FUZZ_TARGET(nexus_direct) {
  fuzz::QuietServices();
  if (size < 1) return 0;
  const std::string file = fuzz::WriteInput("input.nxs", data + 1, size - 1);
  spectre s;
  if (data[0] % 2 == 0)
    fuzz::Expect([&] { LoadSpectrumNeXus(s, file, NexusSource::Trusted); });
  else
    fuzz::Expect([&] { LoadSpectrumNeXusLab(s, file, NexusSource::Trusted); });
  return 0;
}
