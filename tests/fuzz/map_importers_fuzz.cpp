// The map and image importers; the first byte chooses the importer.
#include <string>

#include "spectra/MapImporters.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

// The smoothed-map files: the input split at the first two 0xFF bytes.
void ReadSmoothed(const uint8_t* data, size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  std::string parts[3];
  std::size_t from = 0;
  // Parts 0 and 1 end at the next 0xFF byte and part 2 takes the rest; missing 0xFF bytes leave
  // later parts empty, so 'ab', 0xFF, 'cd' gives 'ab', 'cd' and an empty third part; setting from
  // to all.size() keeps substr in range.
  for (int p = 0; p < 3; ++p) {
    const std::size_t at = p < 2 ? all.find('\xff', from) : std::string::npos;
    parts[p] = all.substr(from, at == std::string::npos ? std::string::npos : at - from);
    from = at == std::string::npos ? all.size() : at + 1;
  }
  const char* extensions[3] = {"map.x", "map.y", "map.logz"};
  for (int p = 0; p < 3; ++p)
    fuzz::WriteInput(extensions[p], reinterpret_cast<const uint8_t*>(parts[p].data()),
                     parts[p].size());
  fuzz::Expect([] { ReadHadasSmoothed((fuzz::ScratchFolder() / "map.dat").string(), "m"); });
}

}  // namespace

VELTRANE_FUZZ_TARGET(map_importers) {
  fuzz::QuietServices();
  // The stores are cleared before and after, so spectra one importer stores never reach the next
  // input.
  fuzz::ClearStores();
  if (size < 1) return 0;
  // Values 0 to 11 go to one importer each through the switch and 12 goes to the three-part
  // smoothed map; the first byte is then dropped from the input.
  const uint8_t which = data[0] % 13;
  ++data;
  --size;
  if (which == 12) {
    ReadSmoothed(data, size);
    fuzz::ClearStores();
    return 0;
  }
  // Every importer in the switch reads this same single file.
  const std::string file = fuzz::WriteInput("input.map", data, size);
  fuzz::Expect([&] {
    switch (which) {
      case 0:
        ReadPolarisedCalcOutput(file, "p");
        break;
      case 1:
        ReadD17LampFile(file, "d");
        break;
      case 2:
        ReadImagePlateFile(file, "i");
        break;
      case 3:
        ReadHadasPsdImage(file);
        break;
      case 4:
        ReadCalcOutput3Columns(file, "c");
        break;
      case 5:
        ReadMatlabAsciiMatrix(file, "m");
        break;
      case 6:
        ReadFreeXYZ(file, "x");
        break;
      case 7:
        ReadThreeColumnMap(file, "t");
        break;
      case 8:
        ReadIsGisaxsOut(file, "g");
        break;
      case 9:
        ReadOvfFile(file, "o");
        break;
      case 10:
        ReadReflexImage(file, "r");
        break;
      // Only 11 reaches here, since 12 returned earlier.
      default:
        ReadSurferGrid(file, "s");
        break;
    }
  });
  fuzz::ClearStores();
  return 0;
}
