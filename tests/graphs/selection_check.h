// Maps for "Extract selection" and the check that a new map holds exactly
// the grid points of a selection, used by the image and contour window tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>

#include "spectra/Spectrum.h"

namespace selection_check {

// An nx x ny map with X = x(i, j), Y = y(i, j) and Value = value(i, j).
inline spectre GridMap(const std::string& name, int nx, int ny,
                       const std::function<double(int, int)>& x,
                       const std::function<double(int, int)>& y,
                       const std::function<double(int, int)>& value) {
  spectre s;
  s.Name = name;
  s.TypeX = "tx";
  s.TypeY = "ty";
  s.Allocate(nx, ny, 1);
  ResetSpectrumPoints(s);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      TSpectrumPoint& p = s.Points(i, j, 0);
      p.X = x(i, j);
      p.Y = y(i, j);
      p.Value = value(i, j);
    }
  return s;
}

// The uneven X of the maps read from three-column files: 10000 + 0.5 i² + 0.37 i.
inline double UnevenX(int i) { return 10000 + 0.5 * i * i + 0.37 * i; }

// E holds each point of S with x1 <= X <= x2 and y1 <= Y <= y2 (X, Y and
// Value) exactly once; returns the sum of their values. When `regular` (X
// depends on the column only and Y on the row only), E is also exactly those
// points: one column per selected X, one row per selected Y, X ascending
// along each row and Y along each column.
inline double ExpectHoldsTheSelection(const spectre& S, const spectre& E, double x1, double y1,
                                      double x2, double y2, bool regular = true) {
  int selected = 0;
  double sum = 0;
  std::set<double> xs, ys;
  for (int i = 0; i < S.Nx; ++i)
    for (int j = 0; j < S.Ny; ++j) {
      const TSpectrumPoint& p = S.Points(i, j, 0);
      if (!(p.X >= x1 && p.X <= x2 && p.Y >= y1 && p.Y <= y2)) continue;
      ++selected;
      sum += p.Value;
      xs.insert(p.X);
      ys.insert(p.Y);
      int copies = 0;
      for (int a = 0; a < E.Nx; ++a)
        for (int b = 0; b < E.Ny; ++b) {
          const TSpectrumPoint& q = E.Points(a, b, 0);
          copies += q.X == p.X && q.Y == p.Y && q.Value == p.Value;
        }
      EXPECT_EQ(copies, 1) << "point (" << i << ", " << j << ") at X " << p.X << ", Y " << p.Y;
    }
  EXPECT_GT(selected, 0);
  if (regular) {
    EXPECT_EQ(E.Nx, static_cast<int>(xs.size()));
    EXPECT_EQ(E.Ny, static_cast<int>(ys.size()));
    EXPECT_EQ(E.Nx * E.Ny, selected);
    for (int a = 0; a < E.Nx; ++a)
      for (int b = 0; b < E.Ny; ++b) {
        if (a > 0) {
          EXPECT_LT(E.Points(a - 1, b, 0).X, E.Points(a, b, 0).X) << a << ", " << b;
        }
        if (b > 0) {
          EXPECT_LT(E.Points(a, b - 1, 0).Y, E.Points(a, b, 0).Y) << a << ", " << b;
        }
      }
  }
  return sum;
}

}  // namespace selection_check
