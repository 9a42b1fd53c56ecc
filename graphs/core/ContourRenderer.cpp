/*
 * Renders a value grid as a flat colour map or as a projected 3D surface with QPainter. It also
 * provides the axis helpers the mouse tool uses to turn data coordinates into fractional grid
 * indices and values. Grids are read through 1-based indices; each axis is copied into an
 * ascending TAxis so lookups can binary-search whatever the grid's direction, and TAxis::Index
 * maps back. DrawContour returns a TPlotMapping tying frame pixels to the shown data window, which
 * callers keep for mouse conversion. InvertCrossHair XORs a cursor into a finished image, so a
 * second identical call erases it.
 */
#include "graphs/core/ContourRenderer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "graphs/core/ContourPalette.h"
#include "platform/NumberText.h"

namespace {

// Margins below are given in character units: the left margin of 20 units is 26 pixels.
constexpr double kUnit = 1.3;  // pixels per character unit
const QRgb kWhite = qRgb(255, 255, 255);
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One axis of the grid, as ascending values; node k of the ascending order
// is grid index Index(k).
struct TAxis {
  std::vector<double> v;
  bool descending = false;
  bool monotonic = false;  // strictly, either way
  bool ok = false;
  // Grid indices are 1-based. With n = 5, ascending node 0 is grid index 1; on a descending axis
  // node 0 is index 5 and node 4 is index 1.
  int Index(int k) const {
    const int n = static_cast<int>(v.size());
    return descending ? n - k : k + 1;
  }
  double lo() const { return v.front(); }
  double hi() const { return v.back(); }
  // Cell k (0..n-2) and fraction of an ascending value; false outside.
  bool Locate(double x, int& k, double& f) const {
    // Ends met within rounding of the pixel arithmetic count as the ends.
    const double slack = 1e-9 * (v.back() - v.front());
    // The slack is a billionth of the axis span, so a pixel centre computed a hair outside the
    // first or last node still lands on it.
    if (x < v.front() && x >= v.front() - slack) x = v.front();
    if (x > v.back() && x <= v.back() + slack) x = v.back();
    // Written negated so that a NaN x fails as well.
    if (!(x >= v.front() && x <= v.back())) return false;
    auto it = std::upper_bound(v.begin(), v.end(), x);
    k = static_cast<int>(it - v.begin()) - 1;
    // The clamp keeps x equal to the last node inside the last cell: for v = {0, 1, 2} and x = 2,
    // upper_bound gives 3, which is clamped to cell 1 with f = 1.
    k = std::clamp(k, 0, static_cast<int>(v.size()) - 2);
    f = (x - v[k]) / (v[k + 1] - v[k]);
    return true;
  }
};

TAxis MakeAxis(const TFloatGrid& g, int axis) {
  TAxis a;
  const int n = axis == 0 ? g.Nx() : g.Ny();
  if (n < 2) return a;
  a.v.resize(n);
  for (int k = 1; k <= n; ++k) a.v[k - 1] = axis == 0 ? g.X(k) : g.Y(k);
  // A NaN neighbour makes both comparisons false, as equal neighbours do, so either one gives a
  // non-monotonic axis.
  bool up = true, down = true;
  for (int k = 1; k < n; ++k) {
    up = up && a.v[k] > a.v[k - 1];
    down = down && a.v[k] < a.v[k - 1];
  }
  a.monotonic = up || down;
  if (!a.monotonic) return a;
  if (down) {
    std::reverse(a.v.begin(), a.v.end());
    a.descending = true;
  }
  // On a strictly monotonic axis every interior value lies between the ends, so finite ends imply
  // a finite axis.
  a.ok = std::isfinite(a.v.front()) && std::isfinite(a.v.back());
  return a;
}

std::vector<double> NiceTicks(double lo, double hi, int target) {
  std::vector<double> ticks;
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
  const double raw = (hi - lo) / std::max(1, target);
  // The step is 1, 2, 2.5, 5 or 10 times a power of ten. For lo = 0, hi = 7.3 and target 4, raw is
  // 1.825, the step is 2 and the ticks are 0, 2, 4, 6.
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (m * mag >= raw) {
      step = m * mag;
      break;
    }
  // The tolerances keep ticks that rounding puts just past lo or hi. Results near zero become
  // exactly 0, so a label never reads like -1e-17. At most 50 ticks are made.
  const double first = std::ceil(lo / step - 1e-9) * step;
  for (double t = first; t <= hi + step * 1e-9 && ticks.size() < 50; t += step)
    ticks.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
  return ticks;
}

QString Label(double v) { return QString::number(v, 'g', 4); }

QFont TextFont(double factor) {
  QFont f;
  // Twelve pixels times factor, never below 6.
  f.setPixelSize(std::max(6, static_cast<int>(std::lround(12 * factor))));
  return f;
}

void Note(QPainter& p, const QRectF& area, const QString& text) {
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  p.drawRect(area);
  p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text);
}

// Why a grid cannot be drawn, naming the first reason that holds: a value
// that is not a number, or one beyond single precision (held as an infinity),
// breaks the order of its axis too, but is named as what it is.
std::string GridFault(const TAxis& ax, const TAxis& ay, const TFloatGrid& g) {
  // The checks run in a fixed order, so a grid with both a NaN and an unordered axis reports the
  // NaN.
  if (g.Nx() < 2 || g.Ny() < 2) return "fewer than 2 points on an axis";
  bool nan = false, infinite = false;
  for (int i = 1; i <= g.Nx(); ++i) {
    nan = nan || std::isnan(g.X(i));
    infinite = infinite || std::isinf(g.X(i));
  }
  for (int j = 1; j <= g.Ny(); ++j) {
    nan = nan || std::isnan(g.Y(j));
    infinite = infinite || std::isinf(g.Y(j));
  }
  if (nan) return "an axis value is not a number";
  // BeyondRange gives NaN when the axis holds no such value; any other result is quoted in the
  // message.
  for (int axis : {0, 1})
    if (const double v = g.BeyondRange(axis); !std::isnan(v))
      return "an axis value (" + numtext::FloatToStr(v) +
             ") lies beyond the range of the numbers the map is drawn with (single precision, "
             "at most " +
             numtext::General(std::numeric_limits<float>::max(), 2) + ")";
  if (infinite) return "an axis value is not finite";
  if (!ax.monotonic || !ay.monotonic) return "the axis values are not strictly monotonic";
  if (!ax.ok || !ay.ok) return "an axis value is not finite";
  return {};
}

// The one-line note of a grid that cannot be drawn.
QString GridNote(const TAxis& ax, const TAxis& ay, const TFloatGrid& g) {
  QString note = QString::fromStdString(GridFault(ax, ay, g));
  // The first letter is raised so the note reads as a sentence, e.g. "Fewer than 2 points on an
  // axis: nothing to draw".
  if (!note.isEmpty()) note[0] = note[0].toUpper();
  return note + ": nothing to draw";
}

// Colour index of a value, or -1 for white.
struct TColourScale {
  bool log = false, inverted = false;
  double lo = 0, hi = 1, llo = 0, lhi = 1;
  const TColourRamp* ramp = nullptr;
  // Linear example: lo = 0, hi = 10 and v = 2.5 give t = 0.25 and index 64. Values beyond lo or hi
  // clamp to the end colours; only non-finite values are white.
  int Index(double v) const {
    if (!std::isfinite(v)) return -1;
    double t;
    if (log) {
      // In log mode a non-positive value gets t = 0, the bottom colour, not white.
      t = (v > 0 && lhi > llo) ? (std::log10(v) - llo) / (lhi - llo) : 0.0;
    } else {
      t = hi > lo ? (v - lo) / (hi - lo) : 0.0;
    }
    int k = static_cast<int>(t * 255.0 + 0.5);
    // A sum that is not positive, NaN included, is forced to 0 so the clamp starts from a defined
    // value.
    if (!(t * 255.0 + 0.5 > 0)) k = 0;
    k = std::clamp(k, 0, 255);
    return inverted ? 255 - k : k;
  }
  QRgb Colour(double v) const {
    const int k = Index(v);
    return k < 0 ? kWhite : (*ramp)[k];
  }
};

}  // namespace

QPointF TPlotMapping::ToData(QPointF pixel) const {
  // A frame with no area maps every pixel to the window's lower-left corner.
  if (Frame.width() <= 0 || Frame.height() <= 0) return {X0, Y0};
  // Clamping keeps a drag that leaves the frame at its edge. Y is flipped because the frame's top
  // row shows Y1. Example: a frame starting at x = 100 with width 200, over X 0..10, maps pixel
  // 150 to 2.5.
  const double px = std::clamp(pixel.x(), Frame.left(), Frame.right());
  const double py = std::clamp(pixel.y(), Frame.top(), Frame.bottom());
  return {X0 + (px - Frame.left()) / Frame.width() * (X1 - X0),
          Y1 - (py - Frame.top()) / Frame.height() * (Y1 - Y0)};
}

QPointF TPlotMapping::ToPixel(double x, double y) const {
  // The inverse of ToData without clamping, so data outside the window gives pixels outside the
  // frame.
  return {Frame.left() + (x - X0) / (X1 - X0) * Frame.width(),
          Frame.top() + (Y1 - y) / (Y1 - Y0) * Frame.height()};
}

std::string ContourGridFault(const TFloatGrid& grid) {
  // Empty when the grid can be drawn.
  return GridFault(MakeAxis(grid, 0), MakeAxis(grid, 1), grid);
}

double GridIndexOf(const TFloatGrid& grid, int axis, double value) {
  const TAxis a = MakeAxis(grid, axis);
  if (!a.ok) return kNaN;
  int k;
  double f;
  if (!a.Locate(value, k, f)) return kNaN;
  // Ascending position k + f back to the grid's own node numbering.
  const double pos = k + f;
  const int n = static_cast<int>(a.v.size());
  return a.descending ? n - pos : pos + 1;
}

double GridValueAt(const TFloatGrid& g, double fi, double fj) {
  // Also fails for NaN indices, which GridIndexOf returns outside the grid.
  if (!(fi >= 1 && fi <= g.Nx() && fj >= 1 && fj <= g.Ny())) return kNaN;
  // Capping i at Nx - 1 puts fi = Nx in the last cell with weight a = 1; a one-node axis gets i =
  // i2 = 1 and weight 0.
  const int i = std::min(static_cast<int>(fi), std::max(1, g.Nx() - 1));
  const int j = std::min(static_cast<int>(fj), std::max(1, g.Ny() - 1));
  const int i2 = std::min(i + 1, g.Nx()), j2 = std::min(j + 1, g.Ny());
  const double a = fi - i, b = fj - j;
  return (1 - a) * (1 - b) * g(i, j) + a * (1 - b) * g(i2, j) + (1 - a) * b * g(i, j2) +
         a * b * g(i2, j2);
}

// Non-finite values are ignored; pos tracks the smallest positive value, which becomes the floor
// of a log scale.
void ContourZRange(const TFloatGrid& g, const TContourSettings& s, double& lo, double& hi) {
  double mn = std::numeric_limits<double>::infinity(), mx = -mn, pos = mn;
  for (int i = 1; i <= g.Nx(); ++i)
    for (int j = 1; j <= g.Ny(); ++j) {
      const double v = g(i, j);
      if (!std::isfinite(v)) continue;
      mn = std::min(mn, v);
      mx = std::max(mx, v);
      if (v > 0) pos = std::min(pos, v);
    }
  if (s.AutoScale) {
    lo = mn;
    hi = mx;
  } else {
    lo = s.ZMin;
    hi = s.ZMax;
  }
  if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 1;
  // Log example: auto scale over values -3..50 whose smallest positive value is 0.2 gives 0.2..50.
  // With no positive value, lo becomes 1, and hi is raised to ten times lo when it does not exceed
  // it.
  if (s.LogScale && lo <= 0) lo = std::isfinite(pos) ? pos : 1.0;
  if (s.LogScale && hi <= lo) hi = lo * 10;
}

TPlotMapping DrawContour(QPainter& p, QSize size, const TFloatGrid& grid,
                         const TContourSettings& s) {
  TPlotMapping m;
  const double W = size.width(), H = size.height();
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(QRectF(0, 0, W, H), Qt::white);
  const QFont font = TextFont(0.9);
  p.setFont(font);
  const QFontMetricsF fm(font);

  // With the colour bar, the plot keeps a 5% margin all round and leaves 35 character units on the
  // right for the bar's labels; without it, the whole size is used.
  QRectF box = s.ColourScale ? QRectF(0.05 * W, 0.05 * H, 0.9 * W, 0.9 * H) : QRectF(0, 0, W, H);
  const double l = 20, r = s.ColourScale ? 35 : 0, t = s.ColourScale ? 5 : 20,
               b = s.ColourScale ? 20 : 30;
  m.Area = box.adjusted(l * kUnit, t * kUnit, -r * kUnit, -b * kUnit);
  // Too small to draw: the mapping is returned before Valid or the window are set.
  if (m.Area.width() < 2 || m.Area.height() < 2) {
    p.restore();
    return m;
  }
  if (!s.Title.empty()) {
    p.setPen(Qt::black);
    p.drawText(QRectF(0, m.Area.top() - fm.height() - 2, W, fm.height()), Qt::AlignCenter,
               QString::fromStdString(s.Title));
  }

  const TAxis ax = MakeAxis(grid, 0), ay = MakeAxis(grid, 1);
  // An undrawable grid still sets Frame but leaves Valid unset, which the mouse tool checks before
  // zooming or sampling.
  if (!ax.ok || !ay.ok) {
    m.Frame = m.Area;
    Note(p, m.Area, GridNote(ax, ay, grid));
    p.restore();
    return m;
  }
  m.Valid = true;
  m.X0 = ax.lo(), m.X1 = ax.hi(), m.Y0 = ay.lo(), m.Y1 = ay.hi();
  // A zoom window is used only if it has positive width and height; otherwise the whole grid is
  // shown.
  if (s.Zoomed && s.ZoomX1 > s.ZoomX0 && s.ZoomY1 > s.ZoomY0) {
    m.X0 = s.ZoomX0, m.X1 = s.ZoomX1, m.Y0 = s.ZoomY0, m.Y1 = s.ZoomY1;
  }
  m.Frame = m.Area;
  // Aspect is height over width. In a 400 x 300 area, Aspect 1 first asks for 400 pixels of
  // height, then shrinks to 300 x 300, centred horizontally at the top.
  if (s.Aspect > 0) {
    double w = m.Area.width(), h = w * s.Aspect;
    if (h > m.Area.height()) {
      h = m.Area.height();
      w = h / s.Aspect;
    }
    m.Frame = QRectF(m.Area.left() + (m.Area.width() - w) / 2, m.Area.top(), w, h);
  }

  TColourScale scale;
  scale.log = s.LogScale;
  scale.inverted = s.Inverted;
  scale.ramp = &ContourPaletteRamp(s.Palette);
  ContourZRange(grid, s, scale.lo, scale.hi);
  // ContourZRange has already made lo positive in log mode; in linear mode these logs go unused.
  scale.llo = scale.lo > 0 ? std::log10(scale.lo) : 0;
  scale.lhi = scale.hi > 0 ? std::log10(scale.hi) : 1;

  // The map, one image pixel per device pixel.
  const double dev = std::max(1.0, std::abs(p.worldTransform().m11()));
  // dev is the horizontal scale of the painter's world transform, at least 1, so a scaled painter
  // gets one map pixel per device pixel instead of a stretched coarse image.
  const int fw = std::max(1, static_cast<int>(std::lround(m.Frame.width() * dev)));
  const int fh = std::max(1, static_cast<int>(std::lround(m.Frame.height() * dev)));
  QImage map(fw, fh, QImage::Format_RGB32);
  std::vector<int> cx(fw), cy(fh);
  std::vector<double> fx(fw), fy(fh);
  // The cell and fraction of each column and row centre are found once, so the per-pixel loop only
  // reads tables. -1 marks a centre outside the grid, as when a zoom window reaches past its edge.
  for (int c = 0; c < fw; ++c) {
    const double x = m.X0 + (c + 0.5) / fw * (m.X1 - m.X0);
    if (!ax.Locate(x, cx[c], fx[c])) cx[c] = -1;
  }
  for (int rr = 0; rr < fh; ++rr) {
    // Image row 0 is the top, which shows Y1.
    const double y = m.Y1 - (rr + 0.5) / fh * (m.Y1 - m.Y0);
    if (!ay.Locate(y, cy[rr], fy[rr])) cy[rr] = -1;
  }
  for (int rr = 0; rr < fh; ++rr) {
    QRgb* line = reinterpret_cast<QRgb*>(map.scanLine(rr));
    if (cy[rr] < 0) {
      std::fill(line, line + fw, kWhite);
      continue;
    }
    // j0 and j1 are the grid rows of the cell's lower and upper ascending nodes, whatever the
    // grid's direction.
    const int j0 = ay.Index(cy[rr]), j1 = ay.Index(cy[rr] + 1);
    const double b1 = fy[rr];
    for (int c = 0; c < fw; ++c) {
      if (cx[c] < 0) {
        line[c] = kWhite;
        continue;
      }
      const int i0 = ax.Index(cx[c]), i1 = ax.Index(cx[c] + 1);
      const double v00 = grid(i0, j0), v10 = grid(i1, j0), v01 = grid(i0, j1), v11 = grid(i1, j1);
      double v;
      // Fast takes the mean of the four corners, one colour per cell; otherwise the value is
      // interpolated bilinearly at the pixel centre. Either way, a NaN corner gives NaN and so a
      // white pixel.
      if (s.Fast) {
        v = 0.25 * (v00 + v10 + v01 + v11);
      } else {
        const double a1 = fx[c];
        v = (1 - a1) * (1 - b1) * v00 + a1 * (1 - b1) * v10 + (1 - a1) * b1 * v01 + a1 * b1 * v11;
      }
      line[c] = scale.Colour(v);
    }
  }
  // The image goes into the frame's logical rectangle, so the painter scales it back by the same
  // factor dev.
  p.drawImage(m.Frame, map);

  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  // Height line by marching squares.
  if (s.HeightLine) {
    const double h = s.HeightValue;
    p.save();
    // Clipped to the frame because, when zoomed, many cells project outside it.
    p.setClipRect(m.Frame);
    QPen pen(Qt::black);
    pen.setWidthF(1.0);
    p.setPen(pen);
    std::vector<QLineF> lines;
    const int nx = static_cast<int>(ax.v.size()), ny = static_cast<int>(ay.v.size());
    for (int kx = 0; kx + 1 < nx; ++kx)
      for (int ky = 0; ky + 1 < ny; ++ky) {
        const int i0 = ax.Index(kx), i1 = ax.Index(kx + 1), j0 = ay.Index(ky),
                  j1 = ay.Index(ky + 1);
        // The corners go round the cell (lo, lo), (hi, lo), (hi, hi), (lo, hi), so each pair of
        // consecutive entries shares an edge.
        const double xs[4] = {ax.v[kx], ax.v[kx + 1], ax.v[kx + 1], ax.v[kx]};
        const double ys[4] = {ay.v[ky], ay.v[ky], ay.v[ky + 1], ay.v[ky + 1]};
        const double vs[4] = {grid(i0, j0), grid(i1, j0), grid(i1, j1), grid(i0, j1)};
        if (!std::isfinite(vs[0]) || !std::isfinite(vs[1]) || !std::isfinite(vs[2]) ||
            !std::isfinite(vs[3]))
          continue;
        QPointF cut[4];
        int n = 0;
        for (int e = 0; e < 4; ++e) {
          const int e2 = (e + 1) % 4;
          const double d1 = vs[e] - h, d2 = vs[e2] - h;
          // A corner equal to h counts as not below it. An edge is cut at f = d1 / (d1 - d2):
          // corners 2 and 6 with h = 3 give f = 0.25.
          if ((d1 < 0) != (d2 < 0)) {
            const double f = d1 / (d1 - d2);
            cut[n++] = m.ToPixel(xs[e] + f * (xs[e2] - xs[e]), ys[e] + f * (ys[e2] - ys[e]));
          }
        }
        // Going round a closed loop the sign changes an even number of times, so n is 0, 2 or 4;
        // with 4 (a saddle), the cuts are paired in edge order.
        if (n >= 2) lines.emplace_back(cut[0], cut[1]);
        if (n == 4) lines.emplace_back(cut[2], cut[3]);
      }
    // All segments go to the painter in a single call.
    p.drawLines(lines.data(), static_cast<int>(lines.size()));
    p.restore();
  }

  // Axes, ticks, grid lines.
  const std::vector<double> xt = NiceTicks(m.X0, m.X1, std::max(2, int(m.Frame.width() / 70)));
  // About one tick per 70 pixels across and per 50 pixels down, with at least 2 asked for. The
  // ticks cover the shown window, zoomed or not.
  const std::vector<double> yt = NiceTicks(m.Y0, m.Y1, std::max(2, int(m.Frame.height() / 50)));
  for (double x : xt) {
    const double px = m.ToPixel(x, m.Y0).x();
    if (s.Grid) p.drawLine(QPointF(px, m.Frame.top()), QPointF(px, m.Frame.bottom()));
    p.drawLine(QPointF(px, m.Frame.bottom()), QPointF(px, m.Frame.bottom() + 4));
    p.drawText(QRectF(px - 40, m.Frame.bottom() + 5, 80, fm.height()), Qt::AlignHCenter, Label(x));
  }
  for (double y : yt) {
    const double py = m.ToPixel(m.X0, y).y();
    if (s.Grid) p.drawLine(QPointF(m.Frame.left(), py), QPointF(m.Frame.right(), py));
    p.drawLine(QPointF(m.Frame.left() - 4, py), QPointF(m.Frame.left(), py));
    p.drawText(QRectF(0, py - fm.height() / 2, m.Frame.left() - 6, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, Label(y));
  }
  p.drawRect(m.Frame);
  p.drawText(
      QRectF(m.Frame.left(), m.Frame.bottom() + 6 + fm.height(), m.Frame.width(), fm.height()),
      Qt::AlignHCenter, QString::fromStdString(s.TitleX));
  p.save();
  // The Y title sits left of the tick labels, whose width is estimated with "-0.0000", but never
  // closer than 2 pixels to the edge. Turned by -90 degrees, it reads from bottom to top.
  p.translate(std::max(2.0, m.Frame.left() - 6 - fm.horizontalAdvance("-0.0000") - fm.height()),
              m.Frame.center().y());
  p.rotate(-90);
  p.drawText(QRectF(-m.Frame.height() / 2, 0, m.Frame.height(), fm.height()), Qt::AlignHCenter,
             QString::fromStdString(s.TitleY));
  p.restore();

  // Colour bar.
  if (s.ColourScale && H > 60 && W > 60) {
    // Drawn only when the drawing is more than 60 pixels each way, and placed against the right of
    // the whole drawing rather than the frame.
    const QRectF bar(W - 45, 20, 7, H - 50);
    const int bh = std::max(1, static_cast<int>(std::lround(bar.height() * dev)));
    QImage strip(1, bh, QImage::Format_RGB32);
    for (int rr = 0; rr < bh; ++rr) {
      // The top row gets entry 255. With bh = 101, row 0 takes 255, row 50 takes 128 and row 100
      // takes 0. Inverted flips the order as TColourScale::Index does.
      int k = static_cast<int>(std::lround(255.0 * (bh - 1 - rr) / std::max(1, bh - 1)));
      if (s.Inverted) k = 255 - k;
      strip.setPixel(0, rr, (*scale.ramp)[k]);
    }
    p.drawImage(bar, strip);
    p.drawRect(bar);
    p.drawText(QRectF(W - 80, 2, 78, 16), Qt::AlignRight | Qt::AlignVCenter, "Intensity");
    // In log mode, ticks are placed in log10 units and labelled with the power: a log range 0..3
    // carries labels such as 1, 10, 100, 1000.
    const double lo = scale.log ? scale.llo : scale.lo, hi = scale.log ? scale.lhi : scale.hi;
    for (double v : NiceTicks(lo, hi, std::max(2, int(bar.height() / 60)))) {
      const double py = bar.bottom() - (v - lo) / (hi - lo) * bar.height();
      p.drawLine(QPointF(bar.right(), py), QPointF(bar.right() + 3, py));
      p.drawText(QRectF(bar.right() + 4, py - fm.height() / 2, W - bar.right() - 4, fm.height()),
                 Qt::AlignLeft | Qt::AlignVCenter, Label(scale.log ? std::pow(10.0, v) : v));
    }
  }
  p.restore();
  return m;
}

QImage RenderContour(const TFloatGrid& grid, const TContourSettings& s, QSize size,
                     TPlotMapping* mapping) {
  // At least 1 x 1, so a zero size still gives an image to paint on; mapping is optional.
  QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  const TPlotMapping m = DrawContour(p, size, grid, s);
  if (mapping != nullptr) *mapping = m;
  return image;
}

// ------------------------------------------------------------------ surface

namespace {

// Maps box coordinates (u, v, w) to the screen: a turn by the azimuth about the vertical, then a
// tilt by the elevation. With phi = 0 and th = 0, (u, v, w) lands at (cx + k u, cy - k w), a side
// view; th = 90 degrees gives a top view. Depth dz grows away from the viewer; with perspective,
// points shrink by Dc / (Dc + dz).
struct TProjection {
  double cphi = 1, sphi = 0, cth = 1, sth = 0, Dc = 1, k = 1, cx = 0, cy = 0;
  bool persp = false;
  QPointF operator()(double u, double v, double w, double* depth = nullptr) const {
    const double x1 = u * cphi + v * sphi;
    const double y1 = -u * sphi + v * cphi;
    const double up = w * cth + y1 * sth;
    const double dz = y1 * cth - w * sth;  // larger is further away
    if (depth != nullptr) *depth = dz;
    const double f = persp ? Dc / (Dc + dz) : 1.0;
    return {cx + k * f * x1, cy - k * f * up};
  }
};

// Fills a convex quad (two triangles) into an RGB32 image: every pixel
// whose centre lies inside, so quads that share an edge leave no gap.
void FillTriangle(QImage& image, QPointF a, QPointF b, QPointF c, QRgb colour) {
  if (a.y() > b.y()) std::swap(a, b);
  if (b.y() > c.y()) std::swap(b, c);
  if (a.y() > b.y()) std::swap(a, b);
  const int h = image.height(), w = image.width();
  // Fills rows whose centres lie in [a.y, c.y): with a.y = 2.3 and c.y = 5.5, rows 2 to 4 are
  // filled and row 5, whose centre is at 5.5, is left out. The same half-open test is applied
  // across each row.
  const int y0 = std::max(0, static_cast<int>(std::ceil(a.y() - 0.5)));
  const int y1 = std::min(h - 1, static_cast<int>(std::ceil(c.y() - 0.5)) - 1);
  auto cut = [](QPointF p, QPointF q, double y) {
    return p.x() + (y - p.y()) * (q.x() - p.x()) / (q.y() - p.y());
  };
  for (int y = y0; y <= y1; ++y) {
    const double yc = y + 0.5;
    const double xl0 = cut(a, c, yc);
    // The long edge a-c bounds one side; the other side follows a-b above b and b-c below it.
    const double xl1 = yc < b.y() ? cut(a, b, yc) : cut(b, c, yc);
    double l = std::min(xl0, xl1), r = std::max(xl0, xl1);
    // A horizontal edge can give a non-finite crossing; such rows are skipped.
    if (!std::isfinite(l) || !std::isfinite(r)) continue;
    const int x0 = std::max(0, static_cast<int>(std::ceil(l - 0.5)));
    const int x1 = std::min(w - 1, static_cast<int>(std::ceil(r - 0.5)) - 1);
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = x0; x <= x1; ++x) line[x] = colour;
  }
}

void FillQuad(QImage& image, const QPolygonF& q, QRgb colour) {
  // Split along the diagonal from corner 0 to corner 2, which covers the quad when it is convex.
  FillTriangle(image, q[0], q[1], q[2], colour);
  FillTriangle(image, q[0], q[2], q[3], colour);
}

QRgb Scaled(QRgb c, double f) {
  // Each channel is multiplied by f and truncated; callers pass f in 0..1.
  return qRgb(static_cast<int>(qRed(c) * f), static_cast<int>(qGreen(c) * f),
              static_cast<int>(qBlue(c) * f));
}

}  // namespace

void DrawSurface(QPainter& p, QSize size, const TFloatGrid& grid, const TSurfaceSettings& s) {
  const double W = size.width(), H = size.height();
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(QRectF(0, 0, W, H), Qt::white);
  const QFont font = TextFont(1.0);
  p.setFont(font);
  const QFontMetricsF fm(font);
  // 20 character units (26 pixels) of margin on each side.
  const QRectF area = QRectF(0, 0, W, H).adjusted(20 * kUnit, 20 * kUnit, -20 * kUnit, -20 * kUnit);
  p.setPen(Qt::black);
  // Drawn before the checks, so an undrawable grid still shows its title.
  p.drawText(QRectF(0, 4, W, fm.height()), Qt::AlignHCenter, QString::fromStdString(s.Title));
  if (area.width() < 4 || area.height() < 4) {
    p.restore();
    return;
  }
  const TAxis ax = MakeAxis(grid, 0), ay = MakeAxis(grid, 1);
  if (!ax.ok || !ay.ok) {
    Note(p, area, GridNote(ax, ay, grid));
    p.restore();
    return;
  }
  const double xr = ax.hi() - ax.lo(), yr = ay.hi() - ay.lo();
  const double xmid = 0.5 * (ax.hi() + ax.lo()), ymid = 0.5 * (ay.hi() + ay.lo());
  const double d = s.DepthFactor;
  double hf = std::isfinite(s.HeightFactor) ? std::abs(s.HeightFactor) : 0.0;
  double zlo = s.ZMin, zhi = s.ZMax;
  // A missing or empty z range collapses to a single height: the box and surface are flat and
  // coloured with the ramp's first entry.
  if (!std::isfinite(zlo) || !std::isfinite(zhi) || !(zhi > zlo)) {
    if (!std::isfinite(zlo)) zlo = 0;
    zhi = zlo;
  }
  // Box coordinates: x spans u = -1..1, y spans v = -d..d, and z spans a height boxH centred on 0,
  // scaled against the x range. Example: z 0..10, HeightFactor 0.5 and an x range of 20 give boxH
  // = 10 * 0.5 * 2 / 20 = 0.5.
  double boxH = (zhi - zlo) * hf * 2.0 / xr;
  if (!std::isfinite(boxH)) boxH = 0, hf = 0;
  auto U = [&](double x) { return 2.0 * (x - xmid) / xr; };
  auto V = [&](double y) { return d * 2.0 * (y - ymid) / yr; };
  auto Wz = [&](double z) {
    // Heights are clamped into the z range, so values beyond it flatten onto the top or bottom of
    // the box.
    const double c = std::clamp(z, zlo, zhi);
    return (c - zlo) * hf * 2.0 / xr - boxH / 2;
  };

  TProjection P;
  const double phi = s.Azimuth * M_PI / 180.0, th = s.Elevation * M_PI / 180.0;
  P.cphi = std::cos(phi), P.sphi = std::sin(phi), P.cth = std::cos(th), P.sth = std::sin(th);
  const double diag = std::sqrt(4.0 + 4.0 * d * d + boxH * boxH);
  const double R = diag / 2;
  P.persp = s.Perspective;
  // For perspective, the eye is five box diagonals away from the centre.
  P.Dc = 5.0 * diag;
  // The projected box fills the plot area at zoom 1.
  P.k = 1.0;
  // With k = 1 and the centre at 0, the eight projected corners give the half extents ex and ey.
  // These start at 1e-9 so the divisions below stay finite.
  double ex = 1e-9, ey = 1e-9;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int c = 0; c < 2; ++c) {
        const QPointF q = P(a ? 1.0 : -1.0, b ? d : -d, (c ? 0.5 : -0.5) * boxH);
        ex = std::max(ex, std::abs(q.x()));
        ey = std::max(ey, std::abs(q.y()));
      }
  (void)R;
  // k makes the box fit the tighter direction of the area, then scales by Zoom.
  P.k = std::min(0.5 * area.width() / ex, 0.5 * area.height() / ey) * s.Zoom;
  P.cx = area.center().x();
  P.cy = area.center().y();

  const TColourRamp& ramp = ContourPaletteRamp(s.Palette);
  // Height colours use the palette directly, with no log scale and no inversion.
  auto heightColour = [&](double z) {
    const double t = zhi > zlo ? (std::clamp(z, zlo, zhi) - zlo) / (zhi - zlo) : 0.0;
    return ramp[std::clamp(static_cast<int>(t * 255 + 0.5), 0, 255)];
  };

  // The nodes drawn: every node, or every n-th where cells would be smaller
  // than about 2.5 pixels (the last node always kept).
  const int maxCells = std::max(16, static_cast<int>(std::min(area.width(), area.height()) / 2.5));
  // Example: 1001 nodes in a 400-pixel area give maxCells 160 and stride ceil(1000 / 160) = 7,
  // keeping nodes 0, 7, ..., 994 and then 1000.
  auto pick = [&](int n) {
    const int stride = std::max(1, (n - 1 + maxCells - 1) / maxCells);
    std::vector<int> k;
    for (int q = 0; q < n; q += stride) k.push_back(q);
    if (k.back() != n - 1) k.push_back(n - 1);
    return k;
  };
  const std::vector<int> kx = pick(static_cast<int>(ax.v.size()));
  const std::vector<int> ky = pick(static_cast<int>(ay.v.size()));
  const int nx = static_cast<int>(kx.size()), ny = static_cast<int>(ky.size());
  std::vector<QPointF> scr(static_cast<std::size_t>(nx) * ny);
  std::vector<double> depth(scr.size()), zval(scr.size());
  std::vector<char> finite(scr.size());
  std::vector<double> uu(scr.size()), vv(scr.size()), ww(scr.size());
  for (int a = 0; a < nx; ++a)
    for (int c = 0; c < ny; ++c) {
      // Node (a, c) is stored at a * ny + c, as the at() helper computes.
      const std::size_t n = static_cast<std::size_t>(a) * ny + c;
      const double z = grid(ax.Index(kx[a]), ay.Index(ky[c]));
      zval[n] = z;
      finite[n] = std::isfinite(z);
      uu[n] = U(ax.v[kx[a]]);
      vv[n] = V(ay.v[ky[c]]);
      // A non-finite node is projected at height 0 only so that its slot holds a point; finite[]
      // keeps it out of every cell, line and point drawn.
      ww[n] = finite[n] ? Wz(z) : 0.0;
      scr[n] = P(uu[n], vv[n], ww[n], &depth[n]);
    }
  auto at = [&](int a, int c) { return static_cast<std::size_t>(a) * ny + c; };

  // Box corners and the frame behind the surface.
  const double bu[2] = {-1, 1}, bv[2] = {-d, d}, bw[2] = {-boxH / 2, boxH / 2};
  auto corner = [&](int a, int b, int c) { return P(bu[a], bv[b], bw[c]); };
  QPen framePen(QColor(96, 96, 96));
  // The box is drawn before the surface so the surface covers its hidden parts. Frame 2 and 4 give
  // all twelve edges, each pass drawing one edge along u, v and w; Frame 1 and 3 give the three
  // axes from the corner at (-1, -d, bottom).
  if (s.Frame == 2 || s.Frame == 4) {
    p.setPen(framePen);
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b) {
        p.drawLine(corner(0, a, b), corner(1, a, b));
        p.drawLine(corner(a, 0, b), corner(a, 1, b));
        p.drawLine(corner(a, b, 0), corner(a, b, 1));
      }
  }
  if (s.Frame == 1 || s.Frame == 3) {
    p.setPen(QPen(Qt::black));
    p.drawLine(corner(0, 0, 0), corner(1, 0, 0));
    p.drawLine(corner(0, 0, 0), corner(0, 1, 0));
    p.drawLine(corner(0, 0, 0), corner(0, 0, 1));
  }

  // The surface.
  const int style = std::clamp(s.Style, 0, 6);
  // Styles 5 and 6 fill cells; 0 to 4 draw lines or points.
  if (style >= 5) {
    struct TQuad {
      double depth;
      int a, c;
    };
    std::vector<TQuad> quads;
    quads.reserve(static_cast<std::size_t>(nx) * ny);
    for (int a = 0; a + 1 < nx; ++a)
      for (int c = 0; c + 1 < ny; ++c) {
        const std::size_t n0 = at(a, c), n1 = at(a + 1, c), n2 = at(a + 1, c + 1),
                          n3 = at(a, c + 1);
        if (!finite[n0] || !finite[n1] || !finite[n2] || !finite[n3]) continue;
        // Cells are sorted by the sum of their corner depths and the furthest is drawn first, so
        // nearer cells paint over them.
        quads.push_back({depth[n0] + depth[n1] + depth[n2] + depth[n3], a, c});
      }
    std::sort(quads.begin(), quads.end(),
              [](const TQuad& q1, const TQuad& q2) { return q1.depth > q2.depth; });
    const double lo = s.LightOrientation * M_PI / 180.0, lh = s.LightHeight * M_PI / 180.0;
    // The light's orientation is taken in the viewer's frame (90 degrees
    // shines from the viewer), so the lighting turns with the view.
    const double lx = std::cos(lh) * std::cos(lo), ly = -std::cos(lh) * std::sin(lo);
    // Example: orientation 90 and height 0 give (0, -1, 0) before the turn by the azimuth, which
    // points toward the viewer. Height 90 gives (0, 0, 1), a light straight overhead.
    const double L[3] = {lx * P.cphi - ly * P.sphi, lx * P.sphi + ly * P.cphi, std::sin(lh)};
    // Cell outlines are drawn only when at most 41 x 41 nodes are shown.
    const bool edges = nx <= 41 && ny <= 41;
    // Dense surfaces on a plain image are filled by our own span filler (the
    // quads are a few pixels each); other devices (pictures, SVG, printers)
    // get the polygons.
    QImage* raster = dynamic_cast<QImage*>(p.device());
    // The direct filler is used only on an RGB32 or ARGB32 image with an untransformed painter,
    // because it writes pixels at the projected coordinates as they stand.
    if (raster != nullptr &&
        (!p.worldTransform().isIdentity() ||
         (raster->format() != QImage::Format_RGB32 && raster->format() != QImage::Format_ARGB32)))
      raster = nullptr;
    p.setPen(edges ? QPen(QColor(40, 40, 40)) : QPen(Qt::NoPen));
    QPolygonF poly(4);
    for (const TQuad& q : quads) {
      const std::size_t n0 = at(q.a, q.c), n1 = at(q.a + 1, q.c), n2 = at(q.a + 1, q.c + 1),
                        n3 = at(q.a, q.c + 1);
      poly[0] = scr[n0], poly[1] = scr[n1], poly[2] = scr[n2], poly[3] = scr[n3];
      QRgb colour = heightColour(0.25 * (zval[n0] + zval[n1] + zval[n2] + zval[n3]));
      if (style == 6) {
        const double e1[3] = {uu[n2] - uu[n0], vv[n2] - vv[n0], ww[n2] - ww[n0]};
        const double e2[3] = {uu[n3] - uu[n1], vv[n3] - vv[n1], ww[n3] - ww[n1]};
        // The normal is the cross product of the two diagonals. Its sign is turned to point up, so
        // the shading does not depend on which way a cell winds.
        double nn[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                        e1[0] * e2[1] - e1[1] * e2[0]};
        const double len = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
        double lambert = 0;
        if (len > 0) {
          const double sign = nn[2] < 0 ? -1.0 : 1.0;
          lambert = std::max(0.0, sign * (nn[0] * L[0] + nn[1] * L[1] + nn[2] * L[2]) / len);
        }
        // Ambient 0.2 plus up to 0.8 diffuse: lambert 0.5 with Contrast 1 gives 0.6. The colour is
        // first moved halfway to white, then scaled.
        const double shade = std::clamp(0.2 + 0.8 * s.Contrast * lambert, 0.0, 1.0);
        const QRgb tint =
            qRgb((qRed(colour) + 255) / 2, (qGreen(colour) + 255) / 2, (qBlue(colour) + 255) / 2);
        colour = Scaled(tint, shade);
      }
      if (raster != nullptr && !edges) {
        FillQuad(*raster, poly, colour);
        continue;
      }
      p.setBrush(QColor(colour));
      // Without outlines, each polygon's edge is drawn in its own fill colour, so neighbouring
      // cells show no border line.
      if (!edges) p.setPen(QPen(QColor(colour)));
      p.drawPolygon(poly);
    }
  } else {
    p.setPen(QPen(Qt::black));
    p.setBrush(Qt::NoBrush);
    auto polyline = [&](bool alongX, int fixed) {
      QPolygonF line;
      const int n = alongX ? nx : ny;
      for (int q = 0; q < n; ++q) {
        const std::size_t idx = alongX ? at(q, fixed) : at(fixed, q);
        // A non-finite node ends the current piece; the line resumes at the next finite node.
        if (!finite[idx]) {
          if (line.size() > 1) p.drawPolyline(line);
          line.clear();
          continue;
        }
        line << scr[idx];
      }
      if (line.size() > 1) p.drawPolyline(line);
    };
    // Style 0 draws only the four border lines, 1 the nodes as points, 2 lines along x, 3 lines
    // along y and 4 both.
    if (style == 0) {
      polyline(true, 0);
      polyline(true, ny - 1);
      polyline(false, 0);
      polyline(false, nx - 1);
    } else if (style == 1) {
      std::vector<QPointF> pts;
      for (std::size_t n = 0; n < scr.size(); ++n)
        if (finite[n]) pts.push_back(scr[n]);
      p.drawPoints(pts.data(), static_cast<int>(pts.size()));
    } else {
      if (style == 2 || style == 4)
        for (int c = 0; c < ny; ++c) polyline(true, c);
      if (style == 3 || style == 4)
        for (int a = 0; a < nx; ++a) polyline(false, a);
    }
  }

  // Ticks and titles in front.
  p.setPen(QPen(Qt::black));
  // Ticks lie along the front bottom edges of the box. When the box has height, they also run up
  // the vertical edge at (-1, -d). Each tick points 4 pixels down on screen.
  if (s.Frame == 3 || s.Frame == 4) {
    auto tickAxis = [&](double lo, double hi, auto point) {
      for (double t : NiceTicks(std::min(lo, hi), std::max(lo, hi), 4)) {
        const QPointF q = point(t);
        p.drawLine(q, q + QPointF(0, 4));
        p.drawText(QRectF(q.x() - 40, q.y() + 4, 80, fm.height()), Qt::AlignHCenter, Label(t));
      }
    };
    tickAxis(ax.lo(), ax.hi(), [&](double x) { return P(U(x), -d, -boxH / 2); });
    tickAxis(ay.lo(), ay.hi(), [&](double y) { return P(-1, V(y), -boxH / 2); });
    if (hf > 0) tickAxis(zlo, zhi, [&](double z) { return P(-1, -d, Wz(z)); });
  }
  if (s.Frame == 1 || s.Frame == 3 || s.Frame == 4) {
    auto title = [&](QPointF q, const std::string& text) {
      p.drawText(QRectF(q.x() - 60, q.y() + 6 + fm.height(), 120, fm.height()), Qt::AlignHCenter,
                 QString::fromStdString(text));
    };
    // The x and y titles sit below the midpoints of the bottom edges; the z title goes above the
    // top of the vertical edge.
    title(P(0, -d, -boxH / 2), s.TitleX);
    title(P(-1, 0, -boxH / 2), s.TitleY);
    const QPointF zTop = P(-1, -d, boxH / 2);
    p.drawText(QRectF(zTop.x() - 60, zTop.y() - fm.height() - 4, 120, fm.height()),
               Qt::AlignHCenter, QString::fromStdString(s.TitleZ));
  }
  p.restore();
}

QImage RenderSurface(const TFloatGrid& grid, const TSurfaceSettings& s, QSize size) {
  // The same wrapper as RenderContour, without a mapping.
  QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  DrawSurface(p, size, grid, s);
  return image;
}

void InvertCrossHair(QImage& image, const QRectF& area, int px, int py) {
  if (image.isNull()) return;
  const int left = std::max(0, static_cast<int>(area.left()));
  // The area is cut to the image.
  const int right = std::min(image.width() - 1, static_cast<int>(area.right()));
  const int top = std::max(0, static_cast<int>(area.top()));
  const int bottom = std::min(image.height() - 1, static_cast<int>(area.bottom()));
  // Other formats are converted first, so after the call image may be a new RGB32 copy.
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
    image = image.convertToFormat(QImage::Format_RGB32);
  if (py >= 0 && py < image.height()) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(py));
    // XOR with 0x00FFFFFF inverts red, green and blue and keeps alpha, so the same call again
    // restores the pixels. The crossing pixel is inverted twice and keeps its colour. A px or py
    // outside the image skips that line.
    for (int x = left; x <= right; ++x) line[x] ^= 0x00FFFFFF;
  }
  if (px >= 0 && px < image.width())
    for (int y = top; y <= bottom; ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      line[px] ^= 0x00FFFFFF;
    }
}
