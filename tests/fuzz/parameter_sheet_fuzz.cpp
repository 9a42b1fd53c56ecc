// The fit tables as a fit file fills them: the input is tab-separated text,
// its cells placed into the layer table up to a line "##", then into the
// parameter sheet, the profile table and the wavelength and angle spectrum
// tables. Then everything is read as a calculation reads it: the experiment
// with its distributions, the layers, the profiles; the repeated block is
// expanded and the potentials computed; and the diffuse-scattering library's
// parameter array is packed. A packing that is accepted must hold nothing the
// library stops on.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "diffuse/KernelModel.h"
#include "model/ExperimentalParameters.h"
#include "model/FitWorkbook.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "simulation/ZelmLibraryCalls.h"
#include "tests/fuzz/FuzzTarget.h"
#include "zelmlib/LectureParametres.h"

namespace {

// Columns a section may fill: beyond the tables' own widths. The rows are
// limited per table a little beyond its own length, so that an input costs
// little (every cell of the layer table is coloured as it is read).
constexpr int kMaxCols = 32;

// Fills the table from tab-separated lines starting at `at`; stops after a
// line "##". Rows and columns are kept within the limits.
std::size_t FillTable(CellTable& table, const std::string& text, std::size_t at, int maxRows) {
  int row = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line == "##") break;
    if (row >= maxRows) continue;
    int col = 0;
    std::size_t from = 0;
    while (col < kMaxCols) {
      const std::size_t tab = line.find('\t', from);
      const std::string cell = line.substr(from, tab == std::string::npos ? tab : tab - from);
      if (row >= table.RowCount()) table.SetRowCount(row + 1);
      if (col >= table.ColCount()) table.SetColCount(col + 1);
      table.SetCell(col, row, cell);
      ++col;
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    ++row;
  }
  return at;
}

// The tables, empty and at their first sizes. One set serves every input:
// the layer table's reader colours 999 rows at each read, and the colours
// kept from input to input (they are never read back) spare those
// allocations.
TFitTableSet& EmptyTables() {
  static TFitTableSet set;
  static const TFitTableSet first;
  CellTable* tables[] = {&set.MultiLayerGrid, &set.ParametersGrid, &set.ProfilesGrid,
                         &set.LambdaSpectrumGrid, &set.ThetaSpectrumGrid};
  const CellTable* sizes[] = {&first.MultiLayerGrid, &first.ParametersGrid, &first.ProfilesGrid,
                              &first.LambdaSpectrumGrid, &first.ThetaSpectrumGrid};
  for (int t = 0; t < 5; ++t) {
    tables[t]->SetColCount(sizes[t]->ColCount());
    tables[t]->SetRowCount(sizes[t]->RowCount());
    tables[t]->ClearAll();
  }
  return set;
}

// The library's own reading of a packed array: a stop there is a finding.
void ExpectLibraryAccepts(const TZelmParameters& packed) {
  static const auto model = std::make_unique<zelm::KernelModel>();
  try {
    zelm::LECTURE_PARAMETRES(*model, packed.data());
    if (model->nn_i > 200 || model->nn_f > 200) throw zelm::KernelStop("nn_i or nn_f > 200");
  } catch (const zelm::KernelStop& stop) {
    std::fprintf(stderr, "fuzz: the packing accepted what the library stops on: %s\n", stop.what());
    std::abort();
  }
}

}  // namespace

VELTRANE_FUZZ_TARGET(parameter_sheet) {
  fuzz::QuietServices();
  const std::string text(reinterpret_cast<const char*>(data), size);
  TFitTableSet& set = EmptyTables();
  std::size_t at = FillTable(set.MultiLayerGrid, text, 0, 40);
  at = FillTable(set.ParametersGrid, text, at, 120);
  at = FillTable(set.ProfilesGrid, text, at, 20);
  at = FillTable(set.LambdaSpectrumGrid, text, at, 120);
  FillTable(set.ThetaSpectrumGrid, text, at, 120);
  TExperimentalParameters p;
  TZelmSheetValues zelm;
  bool read = false;
  fuzz::Expect([&] {
    p.ReadFromSheet(set.ParametersGrid, set.LambdaSpectrumGrid, set.ThetaSpectrumGrid, zelm);
    read = true;
  });
  TMultiLayer layers;
  fuzz::Expect([&] { layers.ReadFromGrid(set.MultiLayerGrid, p); });
  TProfiles profiles;
  fuzz::Expect([&] { profiles.ReadFromGrid(set.ProfilesGrid); });
  if (!read) return 0;
  fuzz::Expect([&] { layers.ExpandRepetitions(p); });
  fuzz::Expect([&] { layers.UpdatePotentials(p); });
  TZelmControls controls;
  controls.Boxes = zelm;
  bool packed = false;
  TZelmParameters array{};
  fuzz::Expect([&] {
    PackZelmParameters(controls, layers, p, array);
    packed = true;
  });
  if (packed) ExpectLibraryAccepts(array);
  return 0;
}
