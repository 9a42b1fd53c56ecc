// The parameter sheet and the layer table as a fit file fills them: the
// input is tab-separated text, its cells placed into the layer table up to a
// line "##", then into the parameter sheet; then both are read as a
// calculation reads them, and the profile table as well.
#include <string>

#include "model/ExperimentalParameters.h"
#include "model/FitWorkbook.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

// Fills the table from tab-separated lines starting at `at`; stops after a
// line "##". Rows and columns are kept within the table's limits.
std::size_t FillTable(CellTable& table, const std::string& text, std::size_t at) {
  int row = 0;
  while (at < text.size() && row < 1000) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line == "##") break;
    int col = 0;
    std::size_t from = 0;
    while (col < 64) {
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

}  // namespace

VELTRANE_FUZZ_TARGET(parameter_sheet) {
  fuzz::QuietServices();
  const std::string text(reinterpret_cast<const char*>(data), size);
  TFitTableSet set;
  std::size_t at = FillTable(set.MultiLayerGrid, text, 0);
  at = FillTable(set.ParametersGrid, text, at);
  FillTable(set.ProfilesGrid, text, at);
  TExperimentalParameters p;
  TZelmSheetValues zelm;
  fuzz::Expect([&] {
    p.ReadFromSheet(set.ParametersGrid, set.LambdaSpectrumGrid, set.ThetaSpectrumGrid, zelm);
  });
  TMultiLayer layers;
  fuzz::Expect([&] { layers.ReadFromGrid(set.MultiLayerGrid, p); });
  TProfiles profiles;
  fuzz::Expect([&] { profiles.ReadFromGrid(set.ProfilesGrid); });
  return 0;
}
