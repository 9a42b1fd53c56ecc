// The simulation window's files; the first byte chooses the reader: a
// wavelength or angle distribution (the second byte gives the header lines),
// the PNR fit result read into the default model, the four ".ref" curves (the
// input split at 0xFF bytes; the second byte gives the line count), the
// window's settings file, and the materials database's material file and
// form-factor table (at an energy from the second byte).
#include <string>

#include "app/SimSettingsFile.h"
#include "model/ExperimentalParameters.h"
#include "model/FitWorkbook.h"
#include "model/MaterialsDatabase.h"
#include "model/MultiLayer.h"
#include "simulation/LayerTableCommands.h"
#include "simulation/ZelmInputFiles.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

// The default workbook's experiment and model.
struct DefaultModel {
  DefaultModel() {
    TFitTableSet set;
    MakeDefaultFitTables(set.Tables());
    TZelmSheetValues zelm;
    p.ReadFromSheet(set.ParametersGrid, set.LambdaSpectrumGrid, set.ThetaSpectrumGrid, zelm);
    model.ReadFromGrid(set.MultiLayerGrid, p);
  }
  TExperimentalParameters p;
  TMultiLayer model;
};

}  // namespace

VELTRANE_FUZZ_TARGET(simulation_files) {
  fuzz::QuietServices();
  fuzz::ClearStores();
  if (size < 2) return 0;
  const uint8_t which = data[0] % 6, extra = data[1];
  data += 2;
  size -= 2;
  const auto& folder = fuzz::ScratchFolder();
  if (which == 2) {
    const std::vector<std::string> parts = fuzz::SplitInput(data, size, 4);
    const char* names[4] = {"c.uu.ref", "c.dd.ref", "c.ud.ref", "c.du.ref"};
    for (int p = 0; p < 4; ++p)
      fuzz::WriteInput(names[p], reinterpret_cast<const uint8_t*>(parts[p].data()),
                       parts[p].size());
    fuzz::Expect([&] { LoadRefCurves(folder, "c", extra % 40); });
    fuzz::ClearStores();
    return 0;
  }
  const std::string file = fuzz::WriteInput("input.txt", data, size);
  fuzz::Expect([&] {
    switch (which) {
      case 0:
        simcmd::ReadDistributionFile(file, extra % 8, 1e-9);
        break;
      case 1: {
        static const DefaultModel defaults;
        TMultiLayer model = defaults.model;
        ReadPnrFitResult(file, model, defaults.p);
        break;
      }
      case 3: {
        TSimDialogStates dialogs;
        ReadSimSettingsFile(file, folder.string(), dialogs);
        break;
      }
      case 4:
        ReadMaterialFile(file);
        break;
      default:
        ReadFormFactors(file, 10.0 * extra);
        break;
    }
  });
  fuzz::ClearStores();
  return 0;
}
