/*
 * Turns cursor positions and samples from the contour window into spectra kept in the shared
 * stores. Cuts, projections and cross-sections go to Spectres1D through Store1D, while an
 * extracted selection and a McStas listing become new entries of Spectres2D. A store with no free
 * place throws ESpectrumError, so callers see that failure as an exception; ExtractSelection also
 * returns the slot it filled. NextFileType is a plain caption cycle and shares no state.
 */
#include "graphs/core/ContourCommands.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "graphs/core/SelectionGrid.h"
#include "spectra/CurveTextFiles.h"
#include "spectra/SpectrumCuts.h"
#include "spectra/SpectrumError.h"

namespace {

// Stores a copy of s, so the caller keeps its own spectrum; a full store becomes an exception that
// names it.
void Store1D(const spectre& s) {
  if (!StoreSpectrumCopy(Spectres1D, s))
    throw ESpectrumError("No free place in the spectrum store for \"" + s.Name + "\"");
}

}  // namespace

void StoreCursorCuts(const spectre& S, int cursor, double x, double y) {
  // Any cursor number other than 1 takes the cursor-2 names.
  const std::string h = cursor == 1 ? "C1H" : "C2H", v = cursor == 1 ? "C1V" : "C2V";
  auto row = ExtractRowAtY(S, h, y);
  auto column = ExtractColumnAtX(S, v, x);
  // The column cut runs along Y, so its own X axis takes S's Y type.
  row->TypeX = S.TypeX;
  column->TypeX = S.TypeY;
  // The row is stored first, so if storing the column then throws, the row stays stored.
  Store1D(*row);
  Store1D(*column);
}

double StoreCursorProjections(const spectre& S, double x1, double y1, double x2, double y2) {
  // The min/max pairs make the corner order irrelevant: cursors at (5, 1) and (2, 4) give the
  // window x 2..5, y 1..4 for both projections and for the sum.
  auto pv = ProjectOntoY(S, "PV", std::min(x1, x2), std::max(x1, x2));
  auto ph = ProjectOntoX(S, "PH", std::min(y1, y2), std::max(y1, y2));
  const double sum =
      SumInWindow(S, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  ph->TypeX = S.TypeX;
  pv->TypeX = S.TypeY;
  Store1D(*pv);
  Store1D(*ph);
  return sum;
}

bool StoreCrossSection(const std::vector<std::pair<float, float>>& samples) {
  if (samples.size() < 2) return false;
  spectre cs;
  cs.Name = "CS";
  // One row of samples.size() points, X = distance and Value = sampled value, in the order given.
  cs.Allocate(static_cast<int>(samples.size()), 1, 1);
  ResetSpectrumPoints(cs);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    cs.Points(static_cast<int>(i), 0).X = samples[i].first;
    cs.Points(static_cast<int>(i), 0).Value = samples[i].second;
  }
  Store1D(cs);
  return true;
}

int ExtractSelection(const spectre& S, const std::string& name, double x1, double y1, double x2,
                     double y2) {
  // Takes the smaller of the declared size and the allocated point array, so only points that are
  // actually held are read.
  const int nx = std::min(S.Nx, S.Points.nx()), ny = std::min(S.Ny, S.Points.ny());
  if (nx < 1 || ny < 1 || S.Points.nz() < 1)
    throw ESpectrumError("The spectrum \"" + S.Name + "\" holds no points");
  // The grid lines are the map's own values: X along the first row, Y along
  // the first column, in ascending order whatever the grid's direction.
  std::vector<double> xs, ys;
  // NaN entries are left out rather than sorted, because NaN would break the ordering that
  // std::sort and upper_bound rely on.
  for (int i = 0; i < nx; ++i)
    if (!std::isnan(S.Points(i, 0).X)) xs.push_back(S.Points(i, 0).X);
  for (int j = 0; j < ny; ++j)
    if (!std::isnan(S.Points(0, j).Y)) ys.push_back(S.Points(0, j).Y);
  if (xs.empty() || ys.empty())
    throw ESpectrumError("The spectrum \"" + S.Name + "\" has no grid lines");
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  // Of the two grid values a <= v < b around v, cursor 1 takes a and cursor
  // 2 takes b; a cursor outside the grid takes the nearer end.
  const auto down = [](const std::vector<double>& g, double v) {
    const auto it = std::upper_bound(g.begin(), g.end(), v);
    return it == g.begin() ? g.front() : *(it - 1);
  };
  const auto up = [](const std::vector<double>& g, double v) {
    const auto it = std::upper_bound(g.begin(), g.end(), v);
    return it == g.end() ? g.back() : *it;
  };
  // Example with xs = {0, 1, 2, 3}: x1 = 1.4 snaps down to 1 and x2 = 1.4 up to 2. x2 = 2 exactly
  // goes up to 3, because upper_bound skips equal values. x1 = -5 takes 0 and x2 = 10 takes 3.
  const double xa = down(xs, x1), ya = down(ys, y1);
  const double xb = up(xs, x2), yb = up(ys, y2);
  // Cursor 1 may lie right of or above cursor 2; min and max give CopySelectedPoints an ordered
  // box either way.
  spectre E = CopySelectedPoints(S, name, std::min(xa, xb), std::min(ya, yb), std::max(xa, xb),
                                 std::max(ya, yb));
  if (E.Nx < 1 || E.Ny < 1)
    throw ESpectrumError("No point of \"" + S.Name + "\" lies between the cursors");
  // E is moved into the store, so after a negative slot the extracted spectrum is gone and only
  // the exception reports it.
  const int slot = StoreNewSpectrum(Spectres2D, std::move(E));
  if (slot < 0) throw ESpectrumError("No free place in the spectrum store for \"" + name + "\"");
  return slot;
}

// Three captions form a closed cycle; an unknown caption comes back unchanged, so repeated calls
// never leave it.
std::string NextFileType(const std::string& caption) {
  if (caption == ".2D") return ".nxs";
  if (caption == ".nxs") return ".dat";
  if (caption == ".dat") return ".2D";
  return caption;
}

void ReadMcStasFile(const std::string& file, const std::string& name) {
  // The same listing as the curve window reads, stored as a map of one row.
  const std::vector<double> values = ReadMcStasListing(file).Value;
  spectre s;
  s.Name = name;
  s.Allocate(static_cast<int>(values.size()), 1, 1);
  ResetSpectrumPoints(s);
  for (std::size_t j = 0; j < values.size(); ++j) {
    // X is the 0-based position of the value in the listing.
    s.Points(static_cast<int>(j), 0).X = static_cast<double>(j);
    s.Points(static_cast<int>(j), 0).Value = values[j];
  }
  if (StoreNewSpectrum(Spectres2D, std::move(s)) < 0)
    throw ESpectrumError("No free place in the spectrum store for \"" + name + "\"");
}
