/*
 * Smooths scattered points (x, y, z and the error of z) onto a regular grid with Gaussian weights
 * cut off at three sigma, writing one smoothed map per chosen channel. ProcessChannels checks the
 * settings, then per channel loads the points (four parallel HADAS files or one four-column file),
 * builds TSmoothingLists, snaps the grid limits and lets WriteSmoothedMap compute rows in blocks,
 * threaded for large maps. TSmoothingLists keeps points in columns of equal shifted x plus an
 * index by y; SmoothRow, SmoothAt and SmoothAtFullScan add points in the same list order through
 * one Sums type. Bad input and oversized grids throw ESmoothingError.
 */
#include "graphs/core/SmoothingTool.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>

#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/TextLines.h"
#include "spectra/FileHelpers.h"
#include "spectra/MapImporters.h"
#include "spectra/SmoothedMapFiles.h"

namespace smoothing {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string LineOf(std::size_t line, const std::string& file) {
  return "Line " + std::to_string(line) + " of the file " + Quoted(file);
}

// The negated test also rejects NaN, whose comparisons are all false, as well as infinities, zero
// and negatives.
void CheckPositive(double v, const char* box) {
  if (!(std::isfinite(v) && v > 0))
    throw ESmoothingError(std::string("The value of \"") + box +
                          "\" must be a number above 0, not " + numtext::FloatToStr(v));
}

std::vector<std::string> ReadFileLines(const std::string& file) {
  std::vector<std::string> lines;
  if (!textlines::ReadTextFile(paths::FromNativeName(file), lines))
    throw ESmoothingError("Cannot open the file " + Quoted(file));
  return lines;
}

// The first blank- or tab-separated word of a HADAS line as a finite number.
double FirstNumber(const std::string& line, std::size_t lineNo, const std::string& file) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) throw ESmoothingError(LineOf(lineNo, file) + " holds no number");
  const std::size_t end = line.find_first_of(" \t", start);
  // With no blank after the word, npos makes substr take the rest of the line: "  1.5" gives
  // "1.5".
  const std::string word = line.substr(start, end == std::string::npos ? end : end - start);
  double v = 0;
  if (!numtext::TryParseDouble(word, v))
    throw ESmoothingError(LineOf(lineNo, file) + " holds " + Quoted(word) +
                          ", which is not a number");
  if (!std::isfinite(v))
    throw ESmoothingError(LineOf(lineNo, file) + " holds " + Quoted(word) +
                          ", which is not a finite number");
  return v;
}

void Extend(TScatteredPoints& s, double x, double y) {
  if (x > s.xmax) s.xmax = x;
  if (x < s.xmin) s.xmin = x;
  if (y > s.ymax) s.ymax = y;
  if (y < s.ymin) s.ymin = y;
}

// One point's contribution to the sums; shared by both searches so that they
// compute exactly the same numbers.
struct Sums {
  // W sums the weights, Z the weighted z values, E the squared weighted errors.
  double W = 0, Z = 0, E = 0;
  unsigned quadrants = 0;

  // wy = exp(-(yp - y)^2 ay), which a whole row of grid points shares.
  void Add(double wx, double dx, double dy, double wy, double z, double error) {
    const double w = wx * wy;
    Z += w * z;
    // Errors add in quadrature: the reported error is the square root of the sum of (w * error)^2,
    // divided by the sum of weights.
    E += (w * error) * (w * error);
    W += w;
    // A point on an axis through the grid point (dx or dy zero) sets two bits; a point exactly on
    // the grid point sets all four.
    if (dx >= 0 && dy >= 0) quadrants |= 1u;
    if (dx >= 0 && dy <= 0) quadrants |= 2u;
    if (dx <= 0 && dy >= 0) quadrants |= 4u;
    if (dx <= 0 && dy <= 0) quadrants |= 8u;
  }

  double Result(double& smoothError) const {
    double w = W;
    // Points must lie in at least three of the four quadrants around the grid point; points only
    // to one side, as beyond the edge of the data, give value and error 0.
    if (__builtin_popcount(quadrants) < 3) w = 0;
    // The w > 0 test also gives 0 when every weight has underflowed to zero.
    if (w > 0) {
      smoothError = std::sqrt(E) / w;
      return Z / w;
    }
    smoothError = 0;
    return 0;
  }
};

}  // namespace

void CheckSmoothingSettings(const TSmoothingSettings& s) {
  CheckPositive(s.step, "step");
  CheckPositive(s.sigmaX, "sx");
  CheckPositive(s.sigmaY, "sy");
  if (!std::isfinite(s.offsetX)) throw ESmoothingError("The value of \"Xoff\" is not a number");
  if (!std::isfinite(s.offsetY)) throw ESmoothingError("The value of \"Yoff\" is not a number");
}

bool SplitColumns(const std::string& line, std::vector<double>& numbers, std::string* bad) {
  numbers.clear();
  // An empty line stands for one value of -9999.
  if (line.empty()) {
    numbers.push_back(-9999);
    return true;
  }
  constexpr std::size_t kMaxNumbers = 10;
  const auto separator = [](char c) { return c == '\t' || c == ' ' || c == ','; };
  std::size_t pos = 0;
  // At most ten numbers are read; any text after them is ignored.
  while (numbers.size() < kMaxNumbers) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !separator(line[pos])) ++pos;
    const std::string text = line.substr(start, pos - start);
    double v = 0;
    if (!text.empty() && !numtext::TryParseDouble(text, v)) {
      if (bad != nullptr) *bad = text;
      // On a bad word, numbers still holds the values read before it, which LoadOrvikPoints relies
      // on.
      return false;
    }
    numbers.push_back(v);
    if (pos >= line.size()) break;
    ++pos;  // the one separator
    if (pos >= line.size()) break;
  }
  return true;
}

TScatteredPoints LoadHadasPoints(const std::string& inputBase) {
  const std::string names[4] = {inputBase + ".x", inputBase + ".y", inputBase + ".z",
                                inputBase + ".errz"};
  std::vector<std::string> lines[4];
  for (int f = 0; f < 4; ++f) lines[f] = ReadFileLines(names[f]);
  std::size_t count = lines[0].size();
  while (count > 0 && textlines::IsBlankLine(lines[0][count - 1])) --count;
  for (int f = 1; f < 4; ++f)
    if (lines[f].size() < count)
      throw ESmoothingError("The file " + Quoted(names[f]) + " ends after line " +
                            std::to_string(lines[f].size()) + ", before the " +
                            std::to_string(count) + " points of " + Quoted(names[0]));
  TScatteredPoints s;
  s.points.reserve(count);
  // Line numbers in messages are 1-based, hence k + 1.
  for (std::size_t k = 0; k < count; ++k) {
    TRawPoint p;
    p.x = FirstNumber(lines[0][k], k + 1, names[0]);
    p.y = FirstNumber(lines[1][k], k + 1, names[1]);
    p.z = FirstNumber(lines[2][k], k + 1, names[2]);
    p.error = FirstNumber(lines[3][k], k + 1, names[3]);
    Extend(s, p.x, p.y);
    s.points.push_back(p);
  }
  return s;
}

TScatteredPoints LoadOrvikPoints(const std::string& inputBase) {
  const std::vector<std::string> lines = ReadFileLines(inputBase);
  TScatteredPoints s;
  s.points.reserve(lines.size());
  std::vector<double> numbers;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Skipped blank lines still count in the line numbers of later messages.
    if (textlines::IsBlankLine(lines[k])) continue;
    std::string bad;
    // Text after the fourth number is not used, number or not.
    if (!SplitColumns(lines[k], numbers, &bad) && numbers.size() < 4)
      throw ESmoothingError(LineOf(k + 1, inputBase) + " holds " + Quoted(bad) +
                            ", which is not a number");
    // For example "1 2 3" reports that the line holds 3 numbers.
    if (numbers.size() < 4)
      throw ESmoothingError(LineOf(k + 1, inputBase) + " holds " + std::to_string(numbers.size()) +
                            (numbers.size() == 1 ? " number" : " numbers") +
                            "; x, y, z and the error of z are needed");
    for (int i = 0; i < 4; ++i)
      if (!std::isfinite(numbers[i]))
        throw ESmoothingError(LineOf(k + 1, inputBase) + " holds a number that is not finite");
    const TRawPoint p{numbers[0], numbers[1], numbers[2], numbers[3]};
    Extend(s, p.x, p.y);
    s.points.push_back(p);
  }
  return s;
}

// ax = 1/(2 sigma^2) makes exp(-d^2 ax) a Gaussian, and points further than three sigma are cut
// off: sigmaX 2 gives ax 0.125 and cx 6.
TSmoothingLists::TSmoothingLists(const std::vector<TRawPoint>& raw,
                                 const TSmoothingSettings& settings)
    : ax_(0.5 / (settings.sigmaX * settings.sigmaX)),
      ay_(0.5 / (settings.sigmaY * settings.sigmaY)),
      cx_(3 * settings.sigmaX),
      cy_(3 * settings.sigmaY) {
  struct Shifted {
    double x, y;
    std::size_t index;
  };
  std::vector<Shifted> order(raw.size());
  // Points are shifted by the offsets so that the lists and the snapped grid limits share one
  // frame.
  for (std::size_t i = 0; i < raw.size(); ++i)
    order[i] = {raw[i].x - settings.offsetX, raw[i].y - settings.offsetY, i};
  // Sorted insertion puts a point after every point of equal x and y: a
  // stable sort gives the same order.
  std::stable_sort(order.begin(), order.end(), [](const Shifted& a, const Shifted& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  points_.reserve(order.size());
  for (const Shifted& s : order) {
    // A column is the run of points with exactly equal shifted x; first and last bound its
    // half-open range in points_, whose points ascend in y.
    if (columns_.empty() || !(columns_.back().x == s.x))
      columns_.push_back({s.x, points_.size(), points_.size()});
    points_.push_back({s.y, raw[s.index].z, raw[s.index].error});
    columns_.back().last = points_.size();
  }
  // columnOf_ maps each point index back to its column, for SmoothRow.
  columnOf_.resize(points_.size());
  for (std::size_t c = 0; c < columns_.size(); ++c)
    for (std::size_t i = columns_[c].first; i < columns_[c].last; ++i) columnOf_[i] = c;
  byY_.resize(points_.size());
  std::iota(byY_.begin(), byY_.end(), std::size_t{0});
  // byY_ lists the point indices by ascending y, ties in list order, for the band search of each
  // row.
  std::stable_sort(byY_.begin(), byY_.end(),
                   [&](std::size_t a, std::size_t b) { return points_[a].y < points_[b].y; });
}

void TSmoothingLists::SmoothRow(double y, const std::vector<double>& xs, double* values,
                                double* errors, std::vector<BandPoint>& band) const {
  // The points with |yp - y| <= cy: one run of the points ordered by y (yp - y
  // grows with yp), found with the full scan's own test.
  const auto lo = std::partition_point(byY_.begin(), byY_.end(),
                                       [&](std::size_t i) { return points_[i].y - y < -cy_; });
  const auto hi = std::partition_point(lo, byY_.end(),
                                       [&](std::size_t i) { return !(points_[i].y - y > cy_); });
  // The band is reused across rows so it keeps its capacity.
  band.clear();
  for (auto it = lo; it != hi; ++it) {
    const std::size_t i = *it;
    const SmoothingPoint& p = points_[i];
    const double dy = p.y - y;
    // The y weight is computed once per point per row and shared by every x of the row.
    band.push_back(
        {columns_[columnOf_[i]].x, dy, std::exp(-(dy * dy) * ay_), p.z, p.error, columnOf_[i], i});
  }
  // Back into list order (columns in ascending x, then ascending y), the
  // order in which the full scan adds them up.
  std::sort(band.begin(), band.end(),
            [](const BandPoint& a, const BandPoint& b) { return a.index < b.index; });
  for (std::size_t k = 0; k < xs.size(); ++k) {
    const double x = xs[k];
    // The band is in ascending column x, so this predicate is monotone and b is the first point
    // within the left cutoff.
    auto b = std::partition_point(band.begin(), band.end(),
                                  [&](const BandPoint& q) { return q.x - x < -cx_; });
    Sums sums;
    // The impossible column number forces the x weight to be computed at the first point.
    std::size_t column = static_cast<std::size_t>(-1);
    double dx = 0, wx = 0;
    for (; b != band.end(); ++b) {
      if (b->column != column) {
        column = b->column;
        dx = b->x - x;
        // Later columns lie still further right, so the scan ends here.
        if (dx > cx_) break;
        wx = std::exp(-(dx * dx) * ax_);
      }
      sums.Add(wx, dx, b->dy, b->wy, b->z, b->error);
    }
    values[k] = sums.Result(errors[k]);
  }
}

// Fills rows j0 up to j1 (exclusive); row j goes into values and errors at offset (j - j0) * nx.
void SmoothGridRows(const TSmoothingLists& lists, const std::vector<double>& xs,
                    const std::vector<double>& ys, std::size_t j0, std::size_t j1, double* values,
                    double* errors) {
  const long long first = static_cast<long long>(j0), last = static_cast<long long>(j1);
  const std::size_t nx = xs.size();
  // Each row depends only on its own y: rows go to threads, each with its
  // own band; small maps stay on one thread.
  const bool parallel = last - first > 1 && lists.Points().size() >= 1000 &&
                        static_cast<double>(last - first) * nx >= 4096;
#pragma omp parallel if (parallel)
  {
    // Each thread has its own band, since SmoothRow clears and refills it.
    std::vector<TSmoothingLists::BandPoint> band;
#pragma omp for schedule(dynamic, 1)
    for (long long j = first; j < last; ++j) {
      const std::size_t row = static_cast<std::size_t>(j - first);
      lists.SmoothRow(ys[static_cast<std::size_t>(j)], xs, values + row * nx, errors + row * nx,
                      band);
    }
  }
}

double TSmoothingLists::SmoothAt(double x, double y, double& smoothError) const {
  // xc - x grows with xc, so the columns with |xc - x| <= cx are one run;
  // its ends are found with the very test the full scan applies.
  const auto firstColumn = std::partition_point(
      columns_.begin(), columns_.end(), [&](const SmoothingColumn& c) { return c.x - x < -cx_; });
  Sums sums;
  for (auto c = firstColumn; c != columns_.end(); ++c) {
    const double dx = c->x - x;
    if (dx > cx_) break;
    // Points within a column ascend in y, so the first counting point is found by binary search.
    const SmoothingPoint* begin = points_.data() + c->first;
    const SmoothingPoint* end = points_.data() + c->last;
    const SmoothingPoint* p =
        std::partition_point(begin, end, [&](const SmoothingPoint& q) { return q.y - y < -cy_; });
    // Skipping here saves the exp call for a column with no point in range.
    if (p == end || p->y - y > cy_) continue;  // no point of the column counts
    const double wx = std::exp(-(dx * dx) * ax_);
    for (; p != end; ++p) {
      const double dy = p->y - y;
      if (dy > cy_) break;
      sums.Add(wx, dx, dy, std::exp(-(dy * dy) * ay_), p->z, p->error);
    }
  }
  return sums.Result(smoothError);
}

// Reference version that tests every column and every point directly against the cutoffs.
double TSmoothingLists::SmoothAtFullScan(double x, double y, double& smoothError) const {
  Sums sums;
  for (const SmoothingColumn& c : columns_) {
    const double dx = c.x - x;
    if (!(std::fabs(dx) <= cx_)) continue;
    const double wx = std::exp(-(dx * dx) * ax_);
    for (std::size_t i = c.first; i < c.last; ++i) {
      const double dy = points_[i].y - y;
      if (std::fabs(dy) <= cy_)
        sums.Add(wx, dx, dy, std::exp(-(dy * dy) * ay_), points_[i].z, points_[i].error);
    }
  }
  return sums.Result(smoothError);
}

TGridLimits SnapGridLimits(const TScatteredPoints& e, const TSmoothingSettings& s) {
  const long double step = s.step;
  const auto up = [&](double v) {
    return static_cast<double>(std::trunc(static_cast<long double>(v) / step + 0.5L) * step);
  };
  const auto down = [&](double v) {
    return static_cast<double>(-std::trunc(-static_cast<long double>(v) / step + 0.5L) * step);
  };
  TGridLimits g;
  // Limits are taken in the offset-shifted frame that the lists use.
  g.xmin = down(e.xmin - s.offsetX);
  g.xmax = up(e.xmax - s.offsetX);
  g.ymin = down(e.ymin - s.offsetY);
  g.ymax = up(e.ymax - s.offsetY);
  return g;
}

std::vector<double> GridAxis(double min, double max, double step) {
  // The 1% margin keeps the last point when the summed steps land just above max: 0 to 1 in steps
  // of 0.1 gives 11 points.
  const double limit = max + 0.01 * step;
  const auto tooLarge = [&] {
    return ESmoothingError("The grid from " + numtext::FloatToStr(min) + " to " +
                           numtext::FloatToStr(max) + " in steps of " + numtext::FloatToStr(step) +
                           " has more than " + std::to_string(kMaxGridPoints) +
                           " points on one axis; choose a larger step");
  };
  // Checked before building the axis, so that a tiny step fails at once instead of filling memory.
  if ((static_cast<long double>(limit) - min) / step >= kMaxGridPoints) throw tooLarge();
  std::vector<double> axis;
  double v = min;
  // The do-while always yields at least min, even when max is below it.
  do {
    if (axis.size() >= kMaxGridPoints) throw tooLarge();
    axis.push_back(v);
    const double next = v + step;
    // A step lost in the rounding of a large coordinate would never end.
    if (!(next > v)) throw tooLarge();
    v = next;
  } while (!(v > limit));
  return axis;
}

void WriteSmoothedMap(const TSmoothingLists& lists, const TGridLimits& limits,
                      const TSmoothingSettings& settings, const std::string& inputBase,
                      std::ostream& console) {
  const std::vector<double> xs = GridAxis(limits.xmin, limits.xmax, settings.step);
  const std::vector<double> ys = GridAxis(limits.ymin, limits.ymax, settings.step);
  // The whole grid is limited too, not only each axis.
  if (xs.size() * ys.size() > kMaxGridPoints)
    throw ESmoothingError("The grid of " + std::to_string(xs.size()) + " x " +
                          std::to_string(ys.size()) + " points has more than " +
                          std::to_string(kMaxGridPoints) + " points; choose a larger step");
  smoothedmap::TSmoothedMapWriter writer(inputBase, inputBase + "glatt");
  // Rows are computed a block at a time (about 64k grid values) and written
  // in order.
  const std::size_t nx = xs.size();
  // Rows per block are 65536 / nx, clamped to 1..64: nx 500 gives 64 rows, nx 100000 gives 1.
  const std::size_t block = std::clamp<std::size_t>(65536 / nx, 1, 64);
  std::vector<double> values(block * nx), errors(block * nx);
  for (std::size_t j0 = 0; j0 < ys.size(); j0 += block) {
    const std::size_t j1 = std::min(ys.size(), j0 + block);
    SmoothGridRows(lists, xs, ys, j0, j1, values.data(), errors.data());
    for (std::size_t j = j0; j < j1; ++j) {
      const double y = ys[j];
      writer.WriteY(y);
      const double* v = values.data() + (j - j0) * nx;
      const double* e = errors.data() + (j - j0) * nx;
      for (std::size_t i = 0; i < nx; ++i) {
        // Each X is written once, during the first row.
        if (j == 0) writer.WriteX(xs[i]);
        writer.WritePoint(xs[i], y, v[i], e[i]);
        // A negative smoothed value is only reported, one console line each, and is still written.
        if (v[i] < 0) console << "Negativer Wert!\n";
      }
    }
  }
  console.flush();
  writer.Close();
}

// A fileName "scan" and a channel "A" give scan.A inside the folder.
std::string InputBaseOf(const std::string& folder, const std::string& fileName,
                        const std::string& channel) {
  return paths::JoinPath(folder, fileName + "." + channel).string();
}

std::vector<std::string> ProcessChannels(TInputFormat format, const std::string& folder,
                                         const std::string& fileName,
                                         const std::array<bool, 5>& chosen,
                                         const TSmoothingSettings& settings,
                                         std::ostream& console) {
  // Settings are checked before any file is read, so bad settings write nothing.
  CheckSmoothingSettings(settings);
  std::vector<std::string> done;
  // A failure in one channel throws and stops the remaining ones; maps of earlier channels stay
  // written.
  for (std::size_t c = 0; c < kChannels.size(); ++c) {
    if (!chosen[c]) continue;
    const std::string inputBase = InputBaseOf(folder, fileName, kChannels[c]);
    const TScatteredPoints points =
        format == TInputFormat::Hadas ? LoadHadasPoints(inputBase) : LoadOrvikPoints(inputBase);
    const TSmoothingLists lists(points.points, settings);
    WriteSmoothedMap(lists, SnapGridLimits(points, settings), settings, inputBase, console);
    done.push_back(inputBase);
  }
  return done;
}

std::string StoreSmoothedMap(const std::string& inputBase) {
  const std::string file = inputBase + "glatt.dat";
  const std::string name = ExtractBaseName(file);
  // The written map is read back under its base name; a reader failure becomes an ESmoothingError
  // that names the file and carries the reader's message.
  try {
    ReadHadasSmoothed(file, name);
  } catch (const std::exception& e) {
    throw ESmoothingError("The map " + Quoted(file) +
                          " was written but could not be read back: " + e.what());
  }
  return name;
}

}  // namespace smoothing
