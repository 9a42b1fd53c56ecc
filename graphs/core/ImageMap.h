// The image window's view without widgets: colour indices of a spectrum's
// values (linear or logarithmic between two bounds), the bounds that follow a
// spectrum, the eight palettes, the colour bar and its five labels, and the
// zoom rules of the slider, the percentage combo and the wheel.
//
// The byte map is an 8-bit indexed QImage: pixel column = point index i,
// pixel row = point index j (row 0 at the top); its colour table is the
// palette it is drawn with.
#pragma once

#include <QImage>
#include <QRgb>
#include <array>
#include <string>

class spectre;

namespace graph2d {

// Colour index of a fraction: 0 for x <= 0 (and for NaN), 255 for x >= 1,
// otherwise 255 x rounded half to even.
int ToColorIndex(double x);

// The bounds a spectrum gives when auto scale is on: the smallest and largest
// Value of its first plane; on a logarithmic scale a minimum <= 0 becomes
// (max - min) / 100.
void AutoScaleBounds(const spectre& s, bool logScale, double& zmin, double& zmax);

// Zmin after a click on the logarithmic check box: kept when both bounds are
// positive, otherwise Zmax / 100.
double ZminAfterLogToggle(double zmin, double zmax);

// Fills `map` (resized to Nx x Ny, 8-bit indexed) with the colour indices of
// the first plane of `s`. Linear: (Value - zmin) / d with d = zmax - zmin, or
// 1 when that is 0. Logarithmic: (log10 Value - log10 zmin) / d with
// d = log10 zmax - log10 zmin, or 1 when that is 0; Value <= 0 gives 0, and
// bounds <= 0 give 0 everywhere (the fractions are undefined). Rows are
// spread over threads for large maps; the result does not depend on them.
void FillByteMap(const spectre& s, double zmin, double zmax, bool logScale, QImage& map);

// One palette: 256 colours, alpha 255.
using TPalette = std::array<QRgb, 256>;
// The eight palettes in the order of the palette combo: "Gray", "Rainbow",
// "MultiColor", "Red", "Green", "Blue", "Purple", "Custom".
using TPalettes = std::array<TPalette, 8>;

// The parameters of the "Custom" palette: the six bars' positions / 100.
struct TCustomHsl {
  double h = 0.5, s = 0.5, l = 0.5;     // per unit of t
  double h2 = 0.5, s2 = 0.5, l2 = 0.5;  // offsets
};

// HSL (each in [0, 1], H in turns) to an opaque colour. Outside [0, 1] the
// hue wraps and each channel keeps the low eight bits of its rounded value.
QRgb HslToColor(double h, double s, double l);

// The eight palettes, normal or inverted.
TPalettes BuildPalettes(bool inverted, const TCustomHsl& custom);

// The palette of a combo item index: 0..6 as listed, anything else "Custom".
int PaletteOfItem(int item);

// The colour bar's map: 1 x 256, row r holds 255 - r.
QImage ColorBarMap();

// Writes an indexed map through a palette into an opaque 32-bit image of the
// map's size (rows in parallel for large maps).
QImage WritePalette(const QImage& map, const TPalette& palette);

// The five labels of the colour bar, top (scale5) to bottom (scale1).
struct TScaleLabels {
  std::array<std::string, 5> Texts;  // scale5, scale2, scale3, scale4, scale1
  std::array<int, 5> Tops;           // their tops in the same order
};
// Texts: linear Zmax, Zmin + 3r/4, (Zmax + Zmin)/2, Zmin + r/4, Zmin
// (r = Zmax - Zmin); logarithmic the inner three at 3/4, 1/2, 1/4 of the
// decades. General format, 1 digit, 3 exponent digits ("2E+003"). Tops for a
// bar at top T with height H: T, Round(H/4)+T-9, Round(H/2)+T-6,
// Round(3H/4)+T-3, T+H-12.
TScaleLabels ScaleLabels(double zmin, double zmax, bool logScale, int top, int height);

// --- Zoom ---
// The slider (-100..100) gives 10^(position / 100).
double SliderZoom(int position);
// The slider position for a zoom in percent: Round(100 log10(n / 100)),
// held in -100..100.
int SliderPositionOfPercent(int percent);
// The zoom combo's text after a change: every "%" and blank removed; empty
// gives Act = false. A whole number 1..2000 is the new zoom (Zoom = n / 100);
// anything else restores the current zoom (n = Round(current x 100),
// ChangesZoom = false). Text is n followed by "%".
struct TComboZoom {
  bool Act = false;
  bool ChangesZoom = false;
  int Percent = 0;
  double Zoom = 0;
  std::string Text;
};
TComboZoom ComboZoom(const std::string& text, double currentZoom);
// The wheel: 10^(slider / 100) x 1.1^(delta / 120) in single precision.
double WheelZoom(int sliderPosition, int wheelDelta);
// "Stretch": the smaller of viewport width / Nx and viewport height / Ny.
double FitZoom(int viewportWidth, int viewportHeight, int nx, int ny);
// The stretched bitmap's size: Round(n x factor).
int StretchedSize(int n, double factor);

}  // namespace graph2d
