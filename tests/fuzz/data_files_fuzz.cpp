// Reflectivity data files, the HALDU ".00" files and clipboard text, each
// followed by the preparation of the calculation grids a calculation makes.
#include <string>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/FitWorkbook.h"
#include "tests/fuzz/FuzzTarget.h"

VELTRANE_FUZZ_TARGET(data_files) {
  fuzz::QuietServices();
  if (size < 1) return 0;
  const uint8_t which = data[0] % 3;
  // The settings of the default fit file, as the program starts with them.
  static const TExperimentalParameters defaults = DefaultFitParameters();
  TExperimentalParameters p = defaults;
  TDataReflectivity curves;
  fuzz::Expect([&] {
    if (which == 0) {
      curves.LoadDataFile(p, fuzz::WriteInput("input.dat", data + 1, size - 1));
    } else if (which == 1) {
      curves.LoadHalduFile(p, fuzz::WriteInput("input.00", data + 1, size - 1));
    } else {
      curves.PasteFromClipboard(p, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    }
  });
  // The grids every calculation prepares, on what was read (or kept).
  fuzz::Expect([&] { curves.PrepareOnDataAbscissae(p); });
  return 0;
}
