// NeXus files from outside, as the program reads them: through the checker
// process (nxcheck beside this program, or NXCHECK in the environment). The
// program must never fault, whatever the checker meets.
#include <string>

#include "spectra/nexus/NexusFiles.h"
#include "spectra/nexus/program/Gate.h"
#include "tests/fuzz/FuzzTarget.h"

VELTRANE_FUZZ_TARGET(nexus_checked) {
  fuzz::QuietServices();
  fuzz::UseNexusCheckerProcess();
  if (size < 1) return 0;
  const std::string file = fuzz::WriteInput("input.nxs", data + 1, size - 1);
  spectre s;
  if (data[0] % 2 == 0)
    fuzz::Expect([&] { LoadSpectrumNeXus(s, file); });
  else
    fuzz::Expect([&] { LoadSpectrumNeXusLab(s, file); });
  SetNexusCheckRunner(nullptr);
  return 0;
}
