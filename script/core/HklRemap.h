// Points in reciprocal-space coordinates (h, k, l, intensity) averaged onto a
// regular three-dimensional grid, and the smoothed copy of that grid.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The box and the step of the grid: cells (a, b, c) at (h0 + a step, k0 + b step, l0 + c step).
struct THklBox {
  long double h0 = 0, h1 = 0, k0 = 0, k1 = 0, l0 = 0, l1 = 0, step = 1;
};

// The grid; cell (a, b, c) at (a * nk + b) * nl + c (the store's order).
struct THklGrid {
  int nh = 0, nk = 0, nl = 0;
  std::vector<double> value;    // sums of intensities, then their means
  std::vector<double> monitor;  // points per cell
  std::size_t Cell(int a, int b, int c) const {
    return (static_cast<std::size_t>(a) * nk + b) * nl + c;
  }
};

// The number of cells along one axis: ((to - from) / step) rounded + 1; -1 when
// that is not a count from 1 to 2^31 - 1.
long long HklAxisCount(long double from, long double to, long double step);

// An empty grid for the box (counts from HklAxisCount, each at least 1).
THklGrid MakeHklGrid(const THklBox& box);

// Reads h, k, l and the intensity from one text line (fields split at tabs,
// commas and blanks; missing fields are 0) and adds the intensity to its cell
// when the point lies in the box (1e-8 tolerance) and its rounded cell in the
// grid. False, adding nothing, for a blank line, a line whose first four
// fields are not all numbers, or a point outside.
bool AddHklLine(THklGrid& grid, const THklBox& box, const std::string& line);

// Every cell's value := value / monitor (0 / 0 for a cell without points).
void AverageHklGrid(THklGrid& grid);

// The smoothed grid: each cell sums the values of the cells within `radius`
// cells along each axis that received points, weighted 1 / distance when they
// differ in all three indices and 1 otherwise. Cells are spread over `threads`
// threads (0: as many as OpenMP offers); each cell's sum runs in one fixed
// order, so the result does not depend on the thread count.
std::vector<double> SmoothHklGrid(const THklGrid& grid, int radius, int threads = 0);
