#include "script/core/HklRemap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/NumberText.h"

#ifdef _OPENMP
#include <omp.h>
#endif

long long HklAxisCount(long double from, long double to, long double step) {
  const long double q = (to - from) / step;
  if (!(q >= -0.5L && q <= static_cast<long double>(std::numeric_limits<int>::max()) - 1.5L))
    return -1;
  return std::llrint(q) + 1;
}

THklGrid MakeHklGrid(const THklBox& box) {
  THklGrid g;
  g.nh = static_cast<int>(HklAxisCount(box.h0, box.h1, box.step));
  g.nk = static_cast<int>(HklAxisCount(box.k0, box.k1, box.step));
  g.nl = static_cast<int>(HklAxisCount(box.l0, box.l1, box.step));
  const std::size_t n = static_cast<std::size_t>(g.nh) * g.nk * g.nl;
  g.value.assign(n, 0.0);
  g.monitor.assign(n, 0.0);
  return g;
}

namespace {

constexpr long double kTolerance = 1e-8L;

// The first four fields of the line, split as the number-line reader splits
// (blanks before a field skipped; a tab, comma or blank ends it). False for a
// blank line or a field that is not a number; empty and missing fields are 0.
bool FirstFourNumbers(const std::string& line, double (&v)[4]) {
  std::size_t pos = 0;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  if (pos == line.size()) return false;
  std::string field;
  for (int n = 0; n < 4; ++n) {
    v[n] = 0.0;
    if (pos > line.size()) continue;
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const std::size_t end = line.find_first_of("\t, ", pos);
    field.assign(line, pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? line.size() + 1 : end + 1;
    if (!field.empty() && !numtext::TryParseDouble(field, v[n])) return false;
  }
  return true;
}

// The rounded cell index of x along an axis from `from`, or -1 outside 0 .. n - 1.
int CellIndex(double x, long double from, long double step, int n) {
  const long double q = (static_cast<long double>(x) - from) / step;
  if (!(q >= -0.5L && q <= n - 0.5L)) return -1;
  const long long r = std::llrint(q);
  return r >= 0 && r < n ? static_cast<int>(r) : -1;
}

bool InRange(double x, long double from, long double to) {
  const long double v = x;
  return v >= from - kTolerance && v <= to + kTolerance;
}

}  // namespace

bool AddHklLine(THklGrid& grid, const THklBox& box, const std::string& line) {
  double v[4];
  if (!FirstFourNumbers(line, v)) return false;
  if (!InRange(v[0], box.h0, box.h1) || !InRange(v[1], box.k0, box.k1) ||
      !InRange(v[2], box.l0, box.l1))
    return false;
  const int a = CellIndex(v[0], box.h0, box.step, grid.nh);
  const int b = CellIndex(v[1], box.k0, box.step, grid.nk);
  const int c = CellIndex(v[2], box.l0, box.step, grid.nl);
  if (a < 0 || b < 0 || c < 0) return false;
  const std::size_t at = grid.Cell(a, b, c);
  grid.value[at] += v[3];
  grid.monitor[at] += 1.0;
  return true;
}

void AverageHklGrid(THklGrid& grid) {
  for (std::size_t n = 0; n < grid.value.size(); ++n) grid.value[n] /= grid.monitor[n];
}

std::vector<double> SmoothHklGrid(const THklGrid& grid, int radius, int threads) {
  std::vector<double> out(grid.value.size(), 0.0);
  if (radius < 0 || out.empty()) return out;
  const int r = std::min({radius, std::max({grid.nh, grid.nk, grid.nl})});
  // sqrt of every squared distance the window can hold (computed as the plain
  // sum would compute it, so the sums are the same to the bit).
  std::vector<double> root(3 * static_cast<std::size_t>(r) * r + 1);
  for (std::size_t d = 0; d < root.size(); ++d) root[d] = std::sqrt(static_cast<double>(d));
  const int nh = grid.nh, nk = grid.nk, nl = grid.nl;
#ifdef _OPENMP
  const int team = threads > 0 ? threads : omp_get_max_threads();
#pragma omp parallel for collapse(2) schedule(dynamic, 8) num_threads(team)
#else
  (void)threads;
#endif
  for (int a = 0; a < nh; ++a)
    for (int b = 0; b < nk; ++b)
      for (int c = 0; c < nl; ++c) {
        double sum = 0.0;
        for (int a2 = std::max(a - r, 0); a2 <= std::min(a + r, nh - 1); ++a2)
          for (int b2 = std::max(b - r, 0); b2 <= std::min(b + r, nk - 1); ++b2) {
            const std::size_t row = grid.Cell(a2, b2, 0);
            const bool apart = a2 != a && b2 != b;  // weighted unless c2 = c
            const int dab = (a2 - a) * (a2 - a) + (b2 - b) * (b2 - b);
            for (int c2 = std::max(c - r, 0); c2 <= std::min(c + r, nl - 1); ++c2) {
              if (grid.monitor[row + c2] == 0.0) continue;
              const double v = grid.value[row + c2];
              if (apart && c2 != c)
                sum += v / root[dab + (c2 - c) * (c2 - c)];
              else
                sum += v;
            }
          }
        out[grid.Cell(a, b, c)] = sum;
      }
  return out;
}
