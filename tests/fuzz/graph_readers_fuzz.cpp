// The graph windows' readers; the first byte chooses the reader: the curve
// window's text tables (headered, ".00", the simulation listing), the contour
// window's detector list, the four-column 3D file, the image window's
// detector images and binary spectrum files, and the smoothing tool's HADAS
// column files (the input split at 0xFF bytes) and ORVIK point file.
#include <string>

#include "graphs/core/ContourCommands.h"
#include "graphs/core/Graph2DCommands.h"
#include "graphs/core/SmoothingTool.h"
#include "spectra/CurveTextFiles.h"
#include "spectra/FourColumnFiles.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

void StoreCurve(const TCurveTable& table) { StoreCurveTable(Spectres1D, "A", table); }

}  // namespace

VELTRANE_FUZZ_TARGET(graph_readers) {
  fuzz::QuietServices();
  fuzz::ClearStores();
  if (size < 1) return 0;
  const uint8_t which = data[0] % 11;
  ++data;
  --size;
  if (which == 9) {
    const std::vector<std::string> parts = fuzz::SplitInput(data, size, 4);
    const char* extensions[4] = {"hadas.x", "hadas.y", "hadas.z", "hadas.errz"};
    for (int p = 0; p < 4; ++p)
      fuzz::WriteInput(extensions[p], reinterpret_cast<const uint8_t*>(parts[p].data()),
                       parts[p].size());
    fuzz::Expect([] { smoothing::LoadHadasPoints((fuzz::ScratchFolder() / "hadas").string()); });
    return 0;
  }
  const char* name = which == 7 ? "input.2D" : which == 8 ? "input.3D" : "input.txt";
  const std::string file = fuzz::WriteInput(name, data, size);
  fuzz::Expect([&] {
    switch (which) {
      case 0:
        StoreCurve(ReadHeaderedCurveTable(file));
        break;
      case 1:
        StoreCurve(ReadDot00CurveTable(file));
        break;
      case 2:
        StoreCurve(ReadMcStasListing(file));
        break;
      case 3:
        ReadMcStasFile(file, "M");
        break;
      case 4:
        ReadFourColumnFile(file);
        break;
      case 5:
        graph2d::ReadDetectorImageNamed("I", file, 128);
        break;
      case 6:
        graph2d::ReadDetectorImageNamed("I", file, 64);
        break;
      case 7:
      case 8:
        graph2d::OpenSpectrumFile(file);
        break;
      default:
        smoothing::LoadOrvikPoints(file);
        break;
    }
  });
  fuzz::ClearStores();
  return 0;
}
