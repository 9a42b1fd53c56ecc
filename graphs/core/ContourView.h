// The view state shared by every contour and surface window: the value and
// logarithm grids of the spectrum last loaded, its extremes, the titles, the
// palette and light source, the cursor pixels and the Get button's folder.
// A load in any window replaces what every other window draws from.
#pragma once

#include <limits>
#include <string>
#include <vector>

class spectre;

// The plotting grid of single-precision values: (Nx + 1) x (Ny + 1) entries;
// [i][0] (i = 1..Nx) holds the x axis, [0][j] (j = 1..Ny) the y axis,
// [i][j] the value of point (i - 1, j - 1); [0][0] is 0.
class TFloatGrid {
 public:
  // Zero-fills the grid and presets [i][0] = i and [0][j] = j.
  void Allocate(int nx, int ny);
  int Nx() const { return nx_; }
  int Ny() const { return ny_; }
  float& operator()(int i, int j) { return data_[static_cast<std::size_t>(i) * (ny_ + 1) + j]; }
  float operator()(int i, int j) const {
    return data_[static_cast<std::size_t>(i) * (ny_ + 1) + j];
  }
  // Axis values of node i (1..Nx) and j (1..Ny).
  float X(int i) const { return (*this)(i, 0); }
  float Y(int j) const { return (*this)(0, j); }
  // The first axis value of the spectrum (x: axis 0, y: axis 1) that is
  // finite but too large for single precision, so that the grid holds an
  // infinity in its place; NaN when there is none. Allocate clears both.
  double BeyondRange(int axis) const { return beyond_[axis == 0 ? 0 : 1]; }
  void NoteBeyondRange(int axis, double value);

 private:
  int nx_ = 0, ny_ = 0;
  std::vector<float> data_{0.0f};
  double beyond_[2] = {std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::quiet_NaN()};
};

// Pixel position of a cursor that is not drawn.
constexpr int NoCursor = 999;

struct TContourViewState {
  TFloatGrid ValueGrid;
  TFloatGrid LogGrid;
  double DataZMin = 1e32;
  double DataZMax = -1e32;
  std::string AxisTitleX = "X-axis";
  std::string AxisTitleY = "Y-axis";
  std::string AxisTitleZ = "Z-axis";
  std::string SurfaceTitle = "My plot";
  std::string FigureTitle;
  bool ColourScaleShown = true;
  int PaletteIndex = 1;
  int LightOrientation = 105;
  int LightHeight = 0;
  int Cursor1PixelX = NoCursor, Cursor1PixelY = NoCursor;
  int Cursor2PixelX = NoCursor, Cursor2PixelY = NoCursor;
  std::string WorkingFolder;
  // Counts the loads, so a window can tell that another one loaded.
  long LoadCount = 0;

  void ClearCursors() { Cursor1PixelX = Cursor1PixelY = Cursor2PixelX = Cursor2PixelY = NoCursor; }
};

extern TContourViewState ContourView;

// Fills both grids from the first plane of s and sets the extremes (held in
// double; the grids in single precision). A value of 0 gives -inf in the
// logarithm grid, a negative one NaN.
void LoadContourGrids(const spectre& s, TContourViewState& view);

// The contour map's aspect ratio (height / width of its frame) for the
// gauge position p: p / 11 + 1 for p >= 0, else p / 51 + 1.
double ContourAspectRatio(int p);

// The light source arrows: the orientation moves by 5 degrees (right arrow
// up, left arrow down); the height goes up by 5 while below 90 and down by 5
// while at least -89. The height step returns whether it changed.
void StepLightOrientation(TContourViewState& view, bool right);
bool StepLightHeight(TContourViewState& view, bool up);
// Brings the orientation back into 0..359 (one turn each way) and returns
// the text "orientation / height".
std::string UpdateLightSourceText(TContourViewState& view);
