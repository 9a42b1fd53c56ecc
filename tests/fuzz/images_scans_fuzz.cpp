// Detector images (128 x 128 and 64 x 64) and diffractometer scans (UXD, W62).
#include "spectra/AsciiTables.h"
#include "spectra/DetectorImages.h"
#include "tests/fuzz/FuzzTarget.h"

VELTRANE_FUZZ_TARGET(images_scans) {
  fuzz::QuietServices();
  // Without this check size - 1 would wrap for an empty input.
  if (size < 1) return 0;
  const std::string file = fuzz::WriteInput("input.img", data + 1, size - 1);
  spectre s;
  s.Name = "target";
  TDetectorImageHeader header;
  // The first byte modulo 4 picks the loader and the rest is the file: a first byte of 6 gives 2,
  // the UXD reader.
  switch (data[0] % 4) {
    case 0:
      fuzz::Expect([&] { LoadDetectorImage128(s, file, header); });
      break;
    case 1:
      fuzz::Expect([&] { LoadDetectorImage64(s, file, header); });
      break;
    case 2:
      fuzz::Expect([&] { LoadUxdFile(s, file); });
      break;
    default:
      fuzz::Expect([&] { LoadW62DatFile(s, file); });
      break;
  }
  return 0;
}
