// The program's own spectrum files: ".spe"/".raw" and the binary spectrum file.
#include "spectra/SpectrumFiles.h"
#include "tests/fuzz/FuzzTarget.h"

VELTRANE_FUZZ_TARGET(spectrum_files) {
  fuzz::QuietServices();
  if (size < 1) return 0;
  const std::string file = fuzz::WriteInput("input.spe", data + 1, size - 1);
  spectre s;
  s.Name = "target";
  if (data[0] % 2 == 0)
    fuzz::Expect([&] { LoadSpectrumSpe(s, file); });
  else
    fuzz::Expect([&] { LoadSpectrumBinary(s, file); });
  return 0;
}
