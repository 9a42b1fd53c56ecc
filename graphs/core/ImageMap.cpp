/*
 * Turns spectrum values into the window's indexed byte map and that map into colours, and computes
 * the zooms the window's controls set. In FillByteMap each value becomes a fraction between zmin
 * and zmax, linear or in log10, and ToColorIndex turns it into an index 0..255. WritePalette maps
 * each index through one of the 256-entry palettes that BuildPalettes makes with HslToColor. Large
 * maps are filled and painted with OpenMP, each thread writing its own rows, so the result is the
 * same with or without threads. The remaining functions are separate conversions for the
 * colour-bar labels and the zoom controls.
 */
#include "graphs/core/ImageMap.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

#include "platform/NumberText.h"
#include "spectra/Spectrum.h"

namespace graph2d {

namespace {

// Maps with fewer points than this are filled on one thread.
constexpr long long kParallelPoints = 65536;

// Under the default rounding mode halves go to even, e.g. 2.5 gives 2.
long long RoundToInt(double v) { return static_cast<long long>(std::nearbyint(v)); }

}  // namespace

int ToColorIndex(double x) {
  // NaN fails both comparisons and must not reach the rounding.
  if (!(x > 0)) return 0;
  if (x >= 1) return 255;
  // e.g. 0.5 gives 127.5, which rounds to the even 128.
  return static_cast<int>(std::nearbyint(255 * x));
}

void AutoScaleBounds(const spectre& s, bool logScale, double& zmin, double& zmax) {
  GetValueRange(s, zmin, zmax);
  // Example: values -4..96 on a log scale give zmin = (96 + 4) / 100 = 1.
  if (logScale && zmin <= 0) zmin = (zmax - zmin) / 100;
}

double ZminAfterLogToggle(double zmin, double zmax) {
  // e.g. zmin 0 and zmax 500 give 5.
  return (zmin > 0 && zmax > 0) ? zmin : zmax / 100;
}

void FillByteMap(const spectre& s, double zmin, double zmax, bool logScale, QImage& map) {
  const int nx = std::max(0, s.Nx), ny = std::max(0, s.Ny);
  // The image is reused when its size and format match, keeping its colour table; a new one gets
  // 256 table entries only when it is not empty.
  if (map.width() != nx || map.height() != ny || map.format() != QImage::Format_Indexed8) {
    map = QImage(nx, ny, QImage::Format_Indexed8);
    if (nx > 0 && ny > 0) map.setColorCount(256);
  }
  if (nx == 0 || ny == 0) return;
  double d = 0, base = 0;
  if (logScale) {
    base = std::log10(zmin);
    d = std::log10(zmax) - base;
  } else {
    base = zmin;
    d = zmax - zmin;
  }
  // A flat range divides by 1; e.g. zmin = zmax = 5 on a linear scale gives f = v - 5, so 5 maps
  // to 0 and 6 or more to 255.
  if (d == 0) d = 1;
  // Points the grid does not hold (a grid smaller than the declared sizes)
  // count as 0.
  const int gx = std::min(nx, s.Points.nx()), gy = std::min(ny, s.Points.ny());
  // Without a first plane every point counts as 0.
  const bool hasPlane = s.Points.nz() >= 1;
  // The grid keeps j fastest while the map's rows are j: the map is filled in
  // bands of rows, each band column by column, so both sides are read and
  // written in order.
  constexpr int kBand = 32;
  // e.g. ny = 100 gives 4 bands: rows 0-31, 32-63, 64-95 and 96-99.
  const int bands = (ny + kBand - 1) / kBand;
  // Row addresses are taken once: scanLine() may detach, which threads must
  // not do.
  uchar* const bits = map.bits();
  const qsizetype stride = map.bytesPerLine();
  const bool parallel = static_cast<long long>(nx) * ny >= kParallelPoints;
#pragma omp parallel for schedule(static) if (parallel)
  for (int b = 0; b < bands; ++b) {
    const int j0 = b * kBand, j1 = std::min(ny, j0 + kBand);
    uchar* rows[kBand];
    // The band's row pointers are taken once, so the inner j loop writes byte i of consecutive
    // rows.
    for (int j = j0; j < j1; ++j) rows[j - j0] = bits + j * stride;
    for (int i = 0; i < nx; ++i) {
      for (int j = j0; j < j1; ++j) {
        const double v = (hasPlane && i < gx && j < gy) ? s.Points(i, j, 0).Value : 0.0;
        double f;
        if (logScale)
          f = v > 0 ? (std::log10(v) - base) / d : 0.0;
        else
          f = (v - base) / d;
        rows[j - j0][i] = static_cast<uchar>(ToColorIndex(f));
      }
    }
  }
}

QRgb HslToColor(double h, double s, double l) {
  // Each channel rounds 255 v and keeps the low 8 bits, e.g. v = 1.2 gives 306 & 0xFF = 50.
  const auto channel = [](double v) { return static_cast<int>(RoundToInt(255 * v) & 0xFF); };
  if (s == 0) {
    const int c = channel(l);
    return qRgba(c, c, c, 255);
  }
  // m2 and m1 are the high and low channel levels; e.g. l = 0.5 and s = 1 give m2 = 1 and m1 = 0.
  const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
  const double m1 = 2 * l - m2;
  const auto f = [m1, m2](double hue) {
    // The hue wraps into [0, 1). The channel ramps up over the first sixth, holds m2 up to one
    // half, ramps down until two thirds, then stays at m1.
    hue -= std::floor(hue);
    if (6 * hue < 1) return m1 + (m2 - m1) * hue * 6;
    if (2 * hue < 1) return m2;
    if (3 * hue < 2) return m1 + (m2 - m1) * (2.0 / 3 - hue) * 6;
    return m1;
  };
  // Red reads the hue a third of a turn ahead, green at it and blue a third behind; e.g. h = 0, s
  // = 1, l = 0.5 gives opaque pure red.
  return qRgba(channel(f(h + 1.0 / 3)), channel(f(h)), channel(f(h - 1.0 / 3)), 255);
}

TPalettes BuildPalettes(bool inverted, const TCustomHsl& c) {
  TPalettes p{};
  for (int n = 0; n < 256; ++n) {
    // t runs from 0 at index 0 to 1 at index 255.
    const double t = n / 255.0;
    if (!inverted) {
      p[0][n] = HslToColor(0, 0, t);
      p[1][n] = HslToColor(0.9 * t, 1, 0.5);
      p[2][n] = HslToColor(1.2 * t, 0.6, 0.2 + 0.8 * t);
      p[3][n] = HslToColor(0.8 + 0.3 * t, 0.7 + 0.3 * t, 0.1 + 0.85 * t);
      p[4][n] = HslToColor(0.4 * t, 0.5, 0.2 + 0.4 * t);
      p[5][n] = HslToColor(0.7, t, t);
      p[6][n] = HslToColor(0.9, t, t);
      p[7][n] = HslToColor(c.h2 + c.h * t, c.s2 + c.s * t, c.l2 + c.l * t);
    } else {
      // Inverted entries replace terms by 1 minus them instead of reversing the table; which terms
      // change differs per palette, and the custom one keeps its hue.
      p[0][n] = HslToColor(0, 0, 1 - t);
      p[1][n] = HslToColor(1 - 0.9 * t, 1, 0.5);
      p[2][n] = HslToColor(1 - 1.2 * t, 0.6, 1 - (0.2 + 0.8 * t));
      p[3][n] = HslToColor(1 - (0.8 + 0.3 * t), 1 - (0.7 + 0.3 * t), 1 - (0.1 + 0.85 * t));
      p[4][n] = HslToColor(1 - 0.4 * t, 0.5, 1 - (0.2 + 0.4 * t));
      p[5][n] = HslToColor(0.7, 1 - t, 1 - t);
      p[6][n] = HslToColor(0.9, 1 - t, 1 - t);
      p[7][n] = HslToColor(c.h2 + c.h * t, 1 - (c.s2 + c.s * t), 1 - (c.l2 + c.l * t));
    }
  }
  return p;
}

// Indices 0..6 map to themselves; negative or larger ones fall back to palette 7.
int PaletteOfItem(int item) { return (item >= 0 && item <= 6) ? item : 7; }

QImage ColorBarMap() {
  QImage bar(1, 256, QImage::Format_Indexed8);
  bar.setColorCount(256);
  // Row 0, at the top, holds 255, so the bar shows the high end on top.
  for (int r = 0; r < 256; ++r) bar.scanLine(r)[0] = static_cast<uchar>(255 - r);
  return bar;
}

QImage WritePalette(const QImage& map, const TPalette& palette) {
  const int w = map.width(), h = map.height();
  QImage out(w, h, QImage::Format_ARGB32);
  // Only an 8-bit indexed map is painted; otherwise the 32-bit image of the same size is returned
  // without its pixels being written.
  if (w == 0 || h == 0 || map.format() != QImage::Format_Indexed8) return out;
  const uchar* const srcBits = map.constBits();
  uchar* const dstBits = out.bits();
  const qsizetype srcStride = map.bytesPerLine(), dstStride = out.bytesPerLine();
  const bool parallel = static_cast<long long>(w) * h >= kParallelPoints;
#pragma omp parallel for schedule(static) if (parallel)
  for (int j = 0; j < h; ++j) {
    const uchar* src = srcBits + j * srcStride;
    auto* dst = reinterpret_cast<QRgb*>(dstBits + j * dstStride);
    // Each byte indexes the given palette directly; the map's own colour table is not read.
    for (int i = 0; i < w; ++i) dst[i] = palette[src[i]];
  }
  return out;
}

TScaleLabels ScaleLabels(double zmin, double zmax, bool logScale, int top, int height) {
  TScaleLabels l;
  const auto text = [](double v) { return numtext::General(v, 1, 3); };
  std::array<double, 5> values{};
  values[0] = zmax;
  values[4] = zmin;
  if (!logScale) {
    const double r = zmax - zmin;
    values[1] = zmin + 3 * r / 4;
    values[2] = (zmax + zmin) / 2;
    values[3] = zmin + r / 4;
  } else {
    const double a = std::log10(zmin), b = std::log10(zmax);
    // The inner labels are evenly spaced in log10; e.g. zmin 1 and zmax 10000 give 1000, 100 and
    // 10.
    values[1] = std::pow(10.0, a + 0.75 * (b - a));
    values[2] = std::pow(10.0, a + 0.5 * (b - a));
    values[3] = std::pow(10.0, a + 0.25 * (b - a));
  }
  for (int k = 0; k < 5; ++k) l.Texts[k] = text(values[k]);
  // e.g. top 10 and height 200 give tops 10, 51, 104, 157 and 198.
  l.Tops = {top, static_cast<int>(RoundToInt(0.25 * height)) + top - 9,
            static_cast<int>(RoundToInt(0.5 * height)) + top - 6,
            static_cast<int>(RoundToInt(0.75 * height)) + top - 3, top + height - 12};
  return l;
}

// e.g. position 100 gives 10, -100 gives 0.1 and 0 gives 1.
double SliderZoom(int position) { return std::pow(10.0, position / 100.0); }

int SliderPositionOfPercent(int percent) {
  // e.g. 200% gives Round(30.1) = 30, 1000% gives 100, and 2000% is held at 100.
  const long long p = RoundToInt(100 * std::log10(percent / 100.0));
  return static_cast<int>(std::clamp<long long>(p, -100, 100));
}

TComboZoom ComboZoom(const std::string& text, double currentZoom) {
  TComboZoom z;
  std::string t;
  for (char c : text)
    if (c != '%' && c != ' ') t += c;
  if (t.empty()) return z;
  z.Act = true;
  long long n = -1;
  std::size_t k = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  // A leading sign and at most 9 digits are accepted, so the value always fits stoll; e.g. "150 %"
  // becomes 150 and "-5" is read but then rejected below.
  if (k < t.size() && t.size() - k <= 9 &&
      std::all_of(t.begin() + static_cast<long>(k), t.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    n = std::stoll(t);
  }
  // e.g. "150%" gives zoom 1.5 and text "150%"; "abc" with current zoom 0.75 gives text "75%" and
  // keeps the zoom.
  if (n >= 1 && n <= 2000) {
    z.ChangesZoom = true;
    z.Zoom = n / 100.0;
  } else {
    n = RoundToInt(currentZoom * 100);
    z.Zoom = currentZoom;
  }
  z.Percent = static_cast<int>(n);
  z.Text = std::to_string(n) + "%";
  return z;
}

double WheelZoom(int sliderPosition, int wheelDelta) {
  // Computed in float; e.g. slider 0 and one notch of 120 give 1.1.
  const float slider = std::pow(10.0f, static_cast<float>(sliderPosition) / 100.0f);
  const float notch = std::pow(1.1f, static_cast<float>(wheelDelta) / 120.0f);
  return static_cast<double>(slider * notch);
}

double FitZoom(int viewportWidth, int viewportHeight, int nx, int ny) {
  if (nx <= 0 || ny <= 0) return 1;
  // The smaller ratio makes the whole map fit; e.g. an 800 x 600 viewport and a 200 x 100 map give
  // min(4, 6) = 4.
  return std::min(static_cast<double>(viewportWidth) / nx,
                  static_cast<double>(viewportHeight) / ny);
}

// e.g. 128 points at factor 2.5 give 320.
int StretchedSize(int n, double factor) { return static_cast<int>(RoundToInt(n * factor)); }

}  // namespace graph2d
