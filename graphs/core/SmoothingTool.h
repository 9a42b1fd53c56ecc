// The smoothing and regridding tool without its window: reads the scattered
// points (x, y, z and the error of z) of one polarisation channel, from four
// HADAS column files or one ORVIK file, and writes each grid value of a
// regular grid as the Gaussian-weighted mean of the points within three
// widths of it (the files are those of spectra/SmoothedMapFiles.h).
//
// Coordinates are in the units of the files (mrad in practice); the widths,
// the step and the offsets are in the same units.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace smoothing {

// A refused input or a failed read: the text names the file and line or the
// box; the command stops there (channels already processed keep their files).
class ESmoothingError : public std::runtime_error {
 public:
  explicit ESmoothingError(const std::string& message) : std::runtime_error(message) {}
};

// The tool's boxes, read anew for each channel.
struct TSmoothingSettings {
  double sigmaX = 0.4;  // sx
  double sigmaY = 0.4;  // sy
  double step = 0.3;    // grid step of both axes
  double offsetX = 0;   // subtracted from every x
  double offsetY = 0;   // subtracted from every y
};

// Throws ESmoothingError naming the box when a width or the step is not a
// finite number above 0, or an offset is not finite (a step of 0 would make
// the grid endless).
void CheckSmoothingSettings(const TSmoothingSettings& settings);

// The channels in their order of processing: "xx", "uu", "dd", "ud", "du".
inline constexpr std::array<const char*, 5> kChannels = {"xx", "uu", "dd", "ud", "du"};

// Splits a line into at most 10 numbers: blanks before a number are skipped;
// one tab, blank or comma ends a number (two tabs in a row make an empty
// number, read as 0); a separator at the end of the line opens no further
// number. An empty line gives the single number -9999. False, with the
// offending text in `bad` and the numbers before it in `numbers`, when a
// number's text is not a number.
bool SplitColumns(const std::string& line, std::vector<double>& numbers,
                  std::string* bad = nullptr);

// One point as read from the files, before the offsets.
struct TRawPoint {
  double x, y, z, error;
};

// The points of one channel and their extents. The extents start at 0, so
// they always hold x = 0 and y = 0.
struct TScatteredPoints {
  std::vector<TRawPoint> points;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// InputBase + ".x", ".y", ".z", ".errz": one number a line (what follows the
// first number on a line is not read); line k of the four makes point k and
// the ".x" file, up to its last non-blank line, gives the number of points.
// Throws ESmoothingError for a missing file, a companion file shorter than
// ".x", or a line without a finite number.
TScatteredPoints LoadHadasPoints(const std::string& inputBase);

// The file InputBase: x, y, z and the error of z as the first four numbers of
// each line (numbers after the fourth are not used); blank lines are skipped.
// Throws ESmoothingError for a missing file or a line with one to three
// numbers or with a text that is not a finite number.
TScatteredPoints LoadOrvikPoints(const std::string& inputBase);

// One node of a column: a point's y (after the offset), z and error.
struct SmoothingPoint {
  double y, z, error;
};

// One distinct x value (after the offset) and the range of its points in the
// point array, ascending in y (equal y in reading order).
struct SmoothingColumn {
  double x;
  std::size_t first, last;  // [first, last) in TSmoothingLists::points
};

// The point lists of one channel: columns in ascending x. SmoothAt finds the
// columns and points within the cut-offs by binary search; SmoothAtFullScan
// visits every column and point (the plain reference). Both add up the same
// points in the same order and give identical results.
class TSmoothingLists {
 public:
  // Subtracts the offsets and sorts the points (stable: equal points keep
  // their reading order).
  TSmoothingLists(const std::vector<TRawPoint>& points, const TSmoothingSettings& settings);

  // The weighted mean at (x, y) and, in `smoothError`, its error estimate.
  // Points with |xc - x| <= 3 sx and |yp - y| <= 3 sy count, with the weight
  // exp(-(xc - x)^2 / (2 sx^2)) exp(-(yp - y)^2 / (2 sy^2)); when they lie in
  // fewer than three of the four quadrants around (x, y) (borders count for
  // both sides) the value and the error are 0.
  double SmoothAt(double x, double y, double& smoothError) const;
  double SmoothAtFullScan(double x, double y, double& smoothError) const;

  // A point within the y cut-off of a row of grid points, with what the row
  // shares: its column's x, yp - y and its y weight.
  struct BandPoint {
    double x, dy, wy, z, error;
    std::size_t column, index;  // the point's column and place in the lists
  };
  // SmoothAt of each (xs[k], y) into values[k] and errors[k], with the same
  // results; the points of the row's y band are found once for all its grid
  // points. `band` is scratch space.
  void SmoothRow(double y, const std::vector<double>& xs, double* values, double* errors,
                 std::vector<BandPoint>& band) const;

  const std::vector<SmoothingColumn>& Columns() const { return columns_; }
  const std::vector<SmoothingPoint>& Points() const { return points_; }

 private:
  std::vector<SmoothingColumn> columns_;
  std::vector<SmoothingPoint> points_;
  std::vector<std::size_t> columnOf_;  // the column of each point
  std::vector<std::size_t> byY_;       // point indices in ascending y
  double ax_, ay_, cx_, cy_;
};

// The grid limits: the extents less the offsets, xmax and ymax rounded to
// whole steps (Trunc(v / step + 0.5) steps), xmin and ymin likewise away
// from 0 on the negative side.
struct TGridLimits {
  double xmin, xmax, ymin, ymax;
};
TGridLimits SnapGridLimits(const TScatteredPoints& extents, const TSmoothingSettings& settings);

// The coordinates of one grid axis: from `min` in steps (accumulated) while
// they do not exceed max + 0.01 step. Throws ESmoothingError when the axis
// would have more than kMaxGridPoints values.
inline constexpr std::size_t kMaxGridPoints = std::size_t{1} << 25;
std::vector<double> GridAxis(double min, double max, double step);

// The grid values of the rows j0 .. j1 - 1 of the grid (xs, ys) into
// values and errors, row after row with x fastest, each as SmoothAt gives it;
// the rows are spread over threads (the results do not depend on their
// number).
void SmoothGridRows(const TSmoothingLists& lists, const std::vector<double>& xs,
                    const std::vector<double>& ys, std::size_t j0, std::size_t j1, double* values,
                    double* errors);

// Writes the six files of the channel's map (OutputBase = InputBase +
// "glatt"); each grid value below 0 writes the line "Negativer Wert!" to
// `console`. Throws ESmoothingError before creating any file when the grid
// has more than kMaxGridPoints points, ESpectrumError when a file cannot be
// written.
void WriteSmoothedMap(const TSmoothingLists& lists, const TGridLimits& limits,
                      const TSmoothingSettings& settings, const std::string& inputBase,
                      std::ostream& console);

// PathBox + FilenameBox + "." + channel; the folder may be written with "\"
// or "/", with or without a separator at its end.
std::string InputBaseOf(const std::string& folder, const std::string& fileName,
                        const std::string& channel);

enum class TInputFormat { Hadas, Orvik };

// One command of the tool: for each chosen channel in the order of
// kChannels, read the points, snap the grid and write the map. The settings
// are checked before anything is read. Throws at the first failure; the
// channels done before keep their files. Returns the InputBase of each
// channel written.
std::vector<std::string> ProcessChannels(TInputFormat format, const std::string& folder,
                                         const std::string& fileName,
                                         const std::array<bool, 5>& chosen,
                                         const TSmoothingSettings& settings, std::ostream& console);

// Reads the map just written for `inputBase` into Spectres2D, as the readers
// of smoothed maps do: under the name of its ".dat" file without that
// extension ("....uuglatt"). Returns the name. Throws ESmoothingError naming
// the file when the map cannot be read back (its files stay as written).
std::string StoreSmoothedMap(const std::string& inputBase);

}  // namespace smoothing
