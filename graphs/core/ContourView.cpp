/*
 * Loads a spectrum's first plane into the shared contour view and keeps that view's aspect ratio
 * and light source. LoadContourGrids sizes both grids from what the point grid holds and copies
 * the axes through AxisValue, which notes values too large for single precision. It then fills the
 * values and extremes and bumps LoadCount so other windows notice.
 */
#include "graphs/core/ContourView.h"

#include <cmath>

#include "spectra/Spectrum.h"

TContourViewState ContourView;

void TFloatGrid::Allocate(int nx, int ny) {
  nx_ = nx > 0 ? nx : 0;
  ny_ = ny > 0 ? ny : 0;
  // The grid has one more row and column than there are nodes, so index 0 can hold the axes; for
  // example, nx = 3 and ny = 2 give 4 x 3 = 12 floats.
  data_.assign(static_cast<std::size_t>(nx_ + 1) * (ny_ + 1), 0.0f);
  for (int i = 1; i <= nx_; ++i) (*this)(i, 0) = static_cast<float>(i);
  for (int j = 1; j <= ny_; ++j) (*this)(0, j) = static_cast<float>(j);
  beyond_[0] = beyond_[1] = std::numeric_limits<double>::quiet_NaN();
}

void TFloatGrid::NoteBeyondRange(int axis, double value) {
  double& first = beyond_[axis == 0 ? 0 : 1];
  // Only the first offending value of each axis is kept. Later ones are ignored until Allocate
  // resets the note to NaN.
  if (std::isnan(first)) first = value;
}

namespace {

// An axis value in the grid's single precision; a finite value too large
// for it is noted, as the grid then holds an infinity.
float AxisValue(double v, int axis, TContourViewState& view) {
  const float f = static_cast<float>(v);
  if (std::isfinite(v) && !std::isfinite(f)) {
    view.ValueGrid.NoteBeyondRange(axis, v);
    view.LogGrid.NoteBeyondRange(axis, v);
  }
  return f;
}

}  // namespace

void LoadContourGrids(const spectre& s, TContourViewState& view) {
  // These sentinels let the first value read replace both extremes. With no points they stay
  // crossed, the minimum above the maximum.
  view.DataZMin = 1e32;
  view.DataZMax = -1e32;
  // Only what the point grid holds is read, whatever Nx and Ny claim.
  int nx = s.Points.nz() > 0 ? std::min(s.Nx, s.Points.nx()) : 0;
  int ny = s.Points.nz() > 0 ? std::min(s.Ny, s.Points.ny()) : 0;
  // A spectrum without points has no axes to read either.
  if (nx < 1 || ny < 1) nx = ny = 0;
  view.ValueGrid.Allocate(nx, ny);
  view.LogGrid.Allocate(nx, ny);
  for (int i = 1; i <= nx; ++i) {
    const float x = AxisValue(s.Points(i - 1, 0).X, 0, view);
    view.ValueGrid(i, 0) = x;
    view.LogGrid(i, 0) = x;
  }
  for (int j = 1; j <= ny; ++j) {
    const float y = AxisValue(s.Points(0, j - 1).Y, 1, view);
    view.ValueGrid(0, j) = y;
    view.LogGrid(0, j) = y;
  }
  for (int i = 1; i <= nx; ++i)
    for (int j = 1; j <= ny; ++j) {
      const double v = s.Points(i - 1, j - 1).Value;
      if (v > view.DataZMax) view.DataZMax = v;
      if (v < view.DataZMin) view.DataZMin = v;
      view.LogGrid(i, j) = static_cast<float>(std::log10(v));
      view.ValueGrid(i, j) = static_cast<float>(v);
    }
  ++view.LoadCount;
}

// For example, p = 11 gives 2, p = 0 gives 1, and p = -51 gives 0.
double ContourAspectRatio(int p) { return p >= 0 ? p / 11.0 + 1.0 : p / 51.0 + 1.0; }

void StepLightOrientation(TContourViewState& view, bool right) {
  view.LightOrientation += right ? 5 : -5;
}

bool StepLightHeight(TContourViewState& view, bool up) {
  if (up && view.LightHeight < 90) {
    view.LightHeight += 5;
    return true;
  }
  if (!up && view.LightHeight >= -89) {
    view.LightHeight -= 5;
    return true;
  }
  return false;
}

std::string UpdateLightSourceText(TContourViewState& view) {
  if (view.LightOrientation >= 360) view.LightOrientation -= 360;
  if (view.LightOrientation < 0) view.LightOrientation += 360;
  return std::to_string(view.LightOrientation) + " / " + std::to_string(view.LightHeight);
}
