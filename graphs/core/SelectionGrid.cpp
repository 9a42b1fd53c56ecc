#include "graphs/core/SelectionGrid.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Place of each index among the used ones, in ascending key (ties in index
// order, a NaN key after every number); -1 for an unused index. Returns the
// number of places.
int Ranks(const std::vector<double>& key, const std::vector<char>& used, std::vector<int>& rank) {
  std::vector<int> order;
  for (int k = 0; k < static_cast<int>(used.size()); ++k)
    if (used[k]) order.push_back(k);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (std::isnan(key[a])) return false;
    return std::isnan(key[b]) || key[a] < key[b];
  });
  rank.assign(used.size(), -1);
  for (int r = 0; r < static_cast<int>(order.size()); ++r) rank[order[r]] = r;
  return static_cast<int>(order.size());
}

}  // namespace

spectre CopySelectedPoints(const spectre& S, const std::string& name, double x1, double y1,
                           double x2, double y2) {
  const int nx = std::max(0, std::min(S.Nx, S.Points.nx()));
  const int ny = std::max(0, std::min(S.Ny, S.Points.ny()));
  const bool hasPlane = S.Points.nz() >= 1;
  std::vector<char> selected(hasPlane ? static_cast<std::size_t>(nx) * ny : 0, 0);
  std::vector<char> columnUsed(nx, 0), rowUsed(ny, 0);
  // A column is ordered by its X on the first row, a row by its Y on the
  // first column: the map's grid lines.
  std::vector<double> columnX(nx, 0.0), rowY(ny, 0.0);
  for (int i = 0; hasPlane && i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const TSpectrumPoint& p = S.Points(i, j, 0);
      if (i == 0) rowY[j] = p.Y;
      if (j == 0) columnX[i] = p.X;
      if (!(p.X >= x1 && p.X <= x2 && p.Y >= y1 && p.Y <= y2)) continue;
      selected[static_cast<std::size_t>(i) * ny + j] = 1;
      columnUsed[i] = rowUsed[j] = 1;
    }
  std::vector<int> column, row;
  const int G = Ranks(columnX, columnUsed, column);
  const int H = Ranks(rowY, rowUsed, row);

  spectre E;
  E.Name = name;
  E.Allocate(G, H, 1);
  ResetSpectrumPoints(E);
  E.TypeX = S.TypeX;
  E.TypeY = S.TypeY;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      if (!selected[static_cast<std::size_t>(i) * ny + j]) continue;
      const TSpectrumPoint& p = S.Points(i, j, 0);
      TSpectrumPoint& q = E.Points(column[i], row[j], 0);
      q.X = p.X;
      q.Y = p.Y;
      q.Value = p.Value;
    }
  return E;
}
