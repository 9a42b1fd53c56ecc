// The contour and surface renderer: draws a plotting grid (see ContourView.h)
// with QPainter, as a pure function of the grid, the settings and the
// picture size. Lengths given in character units are 1.3 pixels each.
//
// Contour map: 256 colours of a palette (reversed when inverted) over a
// linear or base-10 logarithmic z range, interpolated bilinearly between the
// nodes (or one colour a cell in fast mode); NaN and infinities are white.
// An optional height line is traced by marching squares.
//
// Surface: the grid's quads turned by an azimuth and an elevation, seen in
// perspective from 5 box diagonals or in parallel, drawn back to front in one
// of seven styles inside one of five frames.
//
// A grid with fewer than 2 points on an axis, or whose axis values are not
// numbers, beyond single precision, not finite or not strictly monotonic,
// draws the frame and a one-line note naming the reason.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <string>

#include "graphs/core/ContourView.h"

class QPainter;

struct TContourSettings {
  int Palette = 1;
  bool Inverted = true;
  bool LogScale = false;
  bool Fast = true;
  double Aspect = 1.0;  // height / width of the map frame; <= 0 fills the plot area
  bool AutoScale = true;
  double ZMin = 0.0, ZMax = 100.0;  // used when AutoScale is off
  bool ColourScale = true;
  bool HeightLine = false;
  double HeightValue = 50.0;
  bool Grid = false;
  std::string TitleX = "X-axis", TitleY = "Y-axis", Title;
  // A zoomed data window (Ctrl drag of the mouse tools).
  bool Zoomed = false;
  double ZoomX0 = 0, ZoomX1 = 1, ZoomY0 = 0, ZoomY1 = 1;
};

struct TSurfaceSettings {
  bool Perspective = true;
  int Azimuth = 45;    // degrees, -180..180
  int Elevation = 20;  // degrees, -90..90
  double DepthFactor = 1.0;
  double HeightFactor = 1.0;  // data x units per z unit; non-finite counts as 0
  double Zoom = 1.0;
  int Frame = 4;  // 0 no frame, 1 axis, 2 box, 3 ticks, 4 full
  int Style = 5;  // 0 outline only, 1 points, 2 lineX, 3 lineY, 4 openwire, 5 flat, 6 lighting
  int Palette = 0;
  double ZMin = 0.0, ZMax = 100.0;
  // Light source: orientation in degrees in the viewer's horizontal frame (90
  // shines from the viewer), height in degrees above the horizon; the
  // "lighting" style shades by Lambert's law scaled by the contrast.
  int LightOrientation = 105, LightHeight = 0;
  double Contrast = 1.0;
  std::string TitleX = "X-axis", TitleY = "Y-axis", TitleZ = "Z-axis", Title = "My plot";
};

// Where a contour map lies on its picture: the plot area, the map's frame
// inside it (which the cursor cross-hairs span) and the data window shown.
struct TPlotMapping {
  bool Valid = false;
  QRectF Area;
  QRectF Frame;
  double X0 = 0, X1 = 1, Y0 = 0, Y1 = 1;
  // Data coordinates of a pixel (clamped into the frame) and the reverse.
  QPointF ToData(QPointF pixel) const;
  QPointF ToPixel(double x, double y) const;
};

// Why a contour map cannot be drawn ("fewer than 2 points on an axis", "an
// axis value is not a number", "an axis value (1E300) lies beyond the range
// of the numbers the map is drawn with (...)", "an axis value is not finite",
// "the axis values are not strictly monotonic"); empty when it can.
std::string ContourGridFault(const TFloatGrid& grid);

// The colour range a contour map uses: the boxes, or the finite values of
// the grid when auto-scaled; a logarithmic range whose lower bound is <= 0
// starts at the smallest positive value.
void ContourZRange(const TFloatGrid& grid, const TContourSettings& s, double& lo, double& hi);

TPlotMapping DrawContour(QPainter& painter, QSize size, const TFloatGrid& grid,
                         const TContourSettings& s);
QImage RenderContour(const TFloatGrid& grid, const TContourSettings& s, QSize size,
                     TPlotMapping* mapping = nullptr);

void DrawSurface(QPainter& painter, QSize size, const TFloatGrid& grid, const TSurfaceSettings& s);
QImage RenderSurface(const TFloatGrid& grid, const TSurfaceSettings& s, QSize size);

// Bilinear value of the grid at fractional node indices (fi along x from 1
// to Nx, fj along y from 1 to Ny); NaN outside.
double GridValueAt(const TFloatGrid& grid, double fi, double fj);
// Fractional node index of an axis value (x: axis 0, y: axis 1) on a
// monotonic axis; NaN when the axis is not usable.
double GridIndexOf(const TFloatGrid& grid, int axis, double value);

// Inverts the pixels of a cursor's cross-hair: a horizontal line at py
// across `area` (the window passes the map's frame) and a vertical line at
// px from its top to its bottom (drawing it twice restores the picture).
void InvertCrossHair(QImage& image, const QRectF& area, int px, int py);
