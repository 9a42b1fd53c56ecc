// The contour and surface views of a 512 x 512 map drawn at 495 x 670 (the
// window's size), on one core, beside plain baselines measured in the same
// run:
// - ContourMap: RenderContour (bilinear, "Fast" off, colour bar, axes);
// - ContourPerPixelBaseline: the same map filled pixel by pixel, each pixel
//   locating its cell by binary search and written with QImage::setPixel;
// - SurfaceView: RenderSurface ("flat", full frame, perspective);
// - SurfaceAllQuadsBaseline: every one of the 511 x 511 quads projected,
//   sorted back to front and painted.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <vector>

#include "graphs/core/ContourPalette.h"
#include "graphs/core/ContourRenderer.h"
#include "graphs/core/ContourView.h"
#include "spectra/Spectrum.h"

namespace {

// Every render gets this size, but the per-pixel baseline fills only the plot frame that the
// contour renderer reports inside it.
const QSize kSize(495, 670);

// Built on the first call and shared by all four benchmarks, so its construction stays outside
// their timed loops.
const TFloatGrid& Map() {
  static const TFloatGrid grid = [] {
    spectre s;
    s.Allocate(512, 512, 1);
    for (int i = 0; i < 512; ++i)
      for (int j = 0; j < 512; ++j) {
        TSpectrumPoint& p = s.Points(i, j);
        p.X = i * 0.1;
        p.Y = j * 0.1;
        // r is the distance from sample (256, 200) in units of 40 samples; the sum is a peak of
        // 100 there on a base of 20 with a ripple of ±10, so every value lies between 10 and 130.
        const double r = std::hypot(i - 256.0, j - 200.0) / 40.0;
        p.Value = 100 * std::exp(-r * r / 4) + 10 * std::sin(i * 0.05) * std::cos(j * 0.07) + 20;
      }
    TContourViewState view;
    // The value grid comes from the view state that LoadContourGrids fills from the spectrum.
    LoadContourGrids(s, view);
    return view.ValueGrid;
  }();
  return grid;
}

void ContourMap(benchmark::State& state) {
  TContourSettings s;
  s.Fast = false;
  for (auto _ : state) benchmark::DoNotOptimize(RenderContour(Map(), s, kSize));
}

void ContourPerPixelBaseline(benchmark::State& state) {
  const TFloatGrid& g = Map();
  TContourSettings s;
  TPlotMapping m;
  // Rendered once, outside the loop, only to get the mapping, so the baseline fills the same frame
  // and axis range as the real view.
  RenderContour(g, s, kSize, &m);  // the same frame
  std::vector<double> xs(g.Nx()), ys(g.Ny());
  // The grid's accessors start at 1, so X(i + 1) is the i-th coordinate; the copies ascend here,
  // as std::upper_bound needs.
  for (int i = 0; i < g.Nx(); ++i) xs[i] = g.X(i + 1);
  for (int j = 0; j < g.Ny(); ++j) ys[j] = g.Y(j + 1);
  double lo, hi;
  // The same colour-scale limits the renderer uses, so both map a value to the same ramp entry.
  ContourZRange(g, s, lo, hi);
  const TColourRamp& ramp = ContourPaletteRamp(1);
  const int w = static_cast<int>(m.Frame.width()), h = static_cast<int>(m.Frame.height());
  for (auto _ : state) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        // Pixel centres: column c goes from X0 towards X1, and row 0 is the top, so y starts at
        // Y1; with w = 495, column 0 sits 0.5/495 of the range from X0.
        const double x = m.X0 + (c + 0.5) / w * (m.X1 - m.X0);
        const double y = m.Y1 - (r + 0.5) / h * (m.Y1 - m.Y0);
        // upper_bound finds the first coordinate above x, and minus one gives the cell's lower
        // edge; the clamp to 0..Nx-2 keeps i + 1 a valid corner at the borders.
        const int i =
            std::clamp(static_cast<int>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin()) - 1,
                       0, g.Nx() - 2);
        const int j =
            std::clamp(static_cast<int>(std::upper_bound(ys.begin(), ys.end(), y) - ys.begin()) - 1,
                       0, g.Ny() - 2);
        const double a = (x - xs[i]) / (xs[i + 1] - xs[i]), b = (y - ys[j]) / (ys[j + 1] - ys[j]);
        const double v = (1 - a) * (1 - b) * g(i + 1, j + 1) + a * (1 - b) * g(i + 2, j + 1) +
                         (1 - a) * b * g(i + 1, j + 2) + a * b * g(i + 2, j + 2);
        // The value is scaled linearly onto 0..255, rounded and clamped, and the ramp is read in
        // reverse: v = lo gives k = 0 and colour ramp[255].
        const int k = std::clamp(static_cast<int>((v - lo) / (hi - lo) * 255 + 0.5), 0, 255);
        image.setPixel(c, r, ramp[255 - k]);
      }
    benchmark::DoNotOptimize(image);
  }
}

void SurfaceView(benchmark::State& state) {
  TSurfaceSettings s;
  s.ZMin = 20;
  s.ZMax = 130;
  s.HeightFactor = 51.1 / 110;
  for (auto _ : state) benchmark::DoNotOptimize(RenderSurface(Map(), s, kSize));
}

void SurfaceAllQuadsBaseline(benchmark::State& state) {
  const TFloatGrid& g = Map();
  const int n = g.Nx();
  // Fixed view angles in radians: azimuth 0.785, elevation 0.35.
  const double c = std::cos(0.785), sn = std::sin(0.785), ce = std::cos(0.35), se = std::sin(0.35);
  const TColourRamp& ramp = ContourPaletteRamp(1);
  for (auto _ : state) {
    QImage image(kSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    std::vector<QPointF> scr(static_cast<std::size_t>(n) * n);
    std::vector<double> depth(scr.size());
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        // u and v run from -1 to 1 across the grid; w maps heights 20..130 onto -1..1, e.g. (130 -
        // 75) / 55 = 1.
        const double u = 2.0 * i / (n - 1) - 1, v = 2.0 * j / (n - 1) - 1;
        const double w = (g(i + 1, j + 1) - 75) / 55.0;
        // Rotation about the vertical axis by the azimuth, then a tilt by the elevation that
        // yields both depth and screen height.
        const double x1 = u * c + v * sn, y1 = -u * sn + v * c;
        depth[i * n + j] = y1 * ce - w * se;
        // The centre (247, 335) is half of 495 x 670, at 150 pixels per unit.
        scr[i * n + j] = QPointF(247 + 150 * x1, 335 - 150 * (w * ce + y1 * se));
      }
    std::vector<std::pair<double, int>> order;
    order.reserve(static_cast<std::size_t>(n - 1) * (n - 1));
    // One quad per cell, keyed by its corner i * n + j; its other corners are k + n, k + n + 1 and
    // k + 1, so i and j stop at n - 2.
    for (int i = 0; i + 1 < n; ++i)
      for (int j = 0; j + 1 < n; ++j) order.emplace_back(depth[i * n + j], i * n + j);
    // Largest depth first, so nearer quads are painted over farther ones.
    std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first > b.first; });
    QPolygonF quad(4);
    p.setPen(Qt::NoPen);
    for (const auto& [d, k] : order) {
      quad[0] = scr[k], quad[1] = scr[k + n], quad[2] = scr[k + n + 1], quad[3] = scr[k + 1];
      // Shade from depth: 128 at depth 0, 60 per unit, clamped to 0..255.
      p.setBrush(QColor(ramp[static_cast<int>(std::clamp(d * 60 + 128, 0.0, 255.0))]));
      p.drawPolygon(quad);
    }
    // The painter has to end before the image is handed on.
    p.end();
    benchmark::DoNotOptimize(image);
  }
}

}  // namespace

BENCHMARK(ContourMap)->Unit(benchmark::kMillisecond);
BENCHMARK(ContourPerPixelBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(SurfaceView)->Unit(benchmark::kMillisecond);
BENCHMARK(SurfaceAllQuadsBaseline)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Text needs fonts: a GUI application without a display.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Created before any benchmark runs, since the renderers draw text.
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
