// The contour window's logic without a window: the shared grids and light
// source, the palettes, the contour and surface renderer, the picture
// buffers and their exports, the mouse tools, the cursor commands and the
// file helpers of the Get button and the McStas reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "graphs/core/ContourCommands.h"
#include "graphs/core/ContourMouseTool.h"
#include "graphs/core/ContourPalette.h"
#include "graphs/core/ContourRenderer.h"
#include "graphs/core/ContourView.h"
#include "graphs/core/PictureBuffers.h"
#include "spectra/SpectrumError.h"
#include "tests/graphs/gui_app.h"
#include "tests/graphs/selection_check.h"

namespace fs = std::filesystem;

namespace {

// An nx x ny spectrum with X = x0 + dx i, Y = y0 + dy j and the given values.
spectre Map(const std::string& name, int nx, int ny, double x0, double dx, double y0, double dy,
            const std::function<double(int, int)>& value) {
  spectre s;
  s.Name = name;
  // Every point's X, Y and Value is overwritten in the loop below, whatever the reset leaves in
  // them; the third size of 1 gives a single layer.
  s.Allocate(nx, ny, 1);
  ResetSpectrumPoints(s);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      // X depends only on i and Y only on j, so the map is a regular rectangular grid; tests that
      // need a broken or uneven axis change single points after the call.
      s.Points(i, j).X = x0 + dx * i;
      s.Points(i, j).Y = y0 + dy * j;
      s.Points(i, j).Value = value(i, j);
    }
  return s;
}

// The map has X = i and Y = j, so the data coordinates the rendering tests use with the returned
// grid are the node numbers themselves.
TFloatGrid Grid(int nx, int ny, const std::function<double(int, int)>& value) {
  TContourViewState view;
  LoadContourGrids(Map("g", nx, ny, 0, 1, 0, 1, value), view);
  return view.ValueGrid;
}

// Clears both global spectrum stores around every test, because the cursor, selection,
// cross-section and McStas functions store their results there by name, and gives each test an
// empty folder of its own.
class ContourCoreTest : public GuiTest {
 protected:
  void SetUp() override {
    Spectres1D.Clear();
    Spectres2D.Clear();
    // The process id and the test name keep concurrent test processes and separate tests from
    // sharing a folder; remove_all first drops whatever an earlier aborted run left behind.
    dir = fs::temp_directory_path() /
          ("veltrane_contour_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    Spectres1D.Clear();
    Spectres2D.Clear();
    fs::remove_all(dir);
  }
  // Writes in binary mode so carriage-return line ends in the McStas test reach the reader
  // unchanged; returns the full path.
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  fs::path dir;
};

}  // namespace

TEST_F(ContourCoreTest, GridsOfAThreeByTwoSpectrum) {
  // Values are (i + 1) * 10 + j except a 0 at point (1, 0); the axes are X = 10, 15, 20 and Y =
  // -1, 1.
  const spectre s = Map("s", 3, 2, 10, 5, -1, 2,
                        [](int i, int j) { return i == 1 && j == 0 ? 0.0 : (i + 1) * 10.0 + j; });
  TContourViewState view;
  LoadContourGrids(s, view);
  // Nx and Ny count the points only: node (i + 1, j + 1) holds point (i, j), row 0 of the grid
  // carries the X axis and column 0 the Y axis, with node (0, 0) left at 0.
  ASSERT_EQ(view.ValueGrid.Nx(), 3);
  ASSERT_EQ(view.ValueGrid.Ny(), 2);
  EXPECT_EQ(view.ValueGrid(0, 0), 0.0f);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(view.ValueGrid(i, 0), 10.0f + 5 * (i - 1));
    // The logarithm grid keeps the axis values as they are; only the map values are logged.
    EXPECT_EQ(view.LogGrid(i, 0), 10.0f + 5 * (i - 1));
  }
  EXPECT_EQ(view.ValueGrid(0, 1), -1.0f);
  EXPECT_EQ(view.ValueGrid(0, 2), 1.0f);
  // Point (2, 1): 3 * 10 + 1 = 31, and its logarithm sits at the same node.
  EXPECT_EQ(view.ValueGrid(3, 2), 31.0f);
  EXPECT_FLOAT_EQ(view.LogGrid(3, 2), static_cast<float>(std::log10(31.0)));
  EXPECT_EQ(view.ValueGrid(2, 1), 0.0f);
  // The 0 at point (1, 0), node (2, 1), gives minus infinity in the logarithm grid.
  EXPECT_TRUE(std::isinf(view.LogGrid(2, 1)) && view.LogGrid(2, 1) < 0);
  // The range covers map values only; with the axes included the Y value -1 would be the minimum.
  EXPECT_EQ(view.DataZMin, 0.0);
  EXPECT_EQ(view.DataZMax, 31.0);

  // Allocation presets the axes with the node numbers; a negative value
  // gives NaN in the logarithm grid.
  TFloatGrid fresh;
  fresh.Allocate(2, 3);
  // A 2 x 3 grid: node (2, 0) holds 2 and node (0, 3) holds 3, while interior nodes start at 0.
  EXPECT_EQ(fresh(2, 0), 2.0f);
  EXPECT_EQ(fresh(0, 3), 3.0f);
  EXPECT_EQ(fresh(1, 1), 0.0f);
  LoadContourGrids(Map("n", 2, 2, 0, 1, 0, 1, [](int, int) { return -1.0; }), view);
  EXPECT_TRUE(std::isnan(view.LogGrid(1, 1)));
}

TEST_F(ContourCoreTest, LightSourceStepsAndText) {
  TContourViewState view;
  // The text is the orientation, then the height, in degrees.
  EXPECT_EQ(UpdateLightSourceText(view), "105 / 0");
  view.LightOrientation = 355;
  // One step up from 355 gives 0 and one step down from 0 gives 355, so the orientation wraps
  // around the full circle.
  StepLightOrientation(view, true);
  EXPECT_EQ(UpdateLightSourceText(view), "0 / 0");
  StepLightOrientation(view, false);
  EXPECT_EQ(UpdateLightSourceText(view), "355 / 0");
  // Thirty steps up end at the limit 90; a further step at either limit returns false and leaves
  // the height unchanged.
  for (int k = 0; k < 30; ++k) StepLightHeight(view, true);
  EXPECT_EQ(view.LightHeight, 90);
  EXPECT_FALSE(StepLightHeight(view, true));
  for (int k = 0; k < 40; ++k) StepLightHeight(view, false);
  EXPECT_EQ(view.LightHeight, -90);
  EXPECT_FALSE(StepLightHeight(view, false));
  EXPECT_EQ(UpdateLightSourceText(view), "355 / -90");
}

TEST_F(ContourCoreTest, AspectRatioOfTheGauge) {
  const struct {
    int p;
    double a;
  } cases[] = {{0, 1.0}, {-51, 0.0}, {11, 2.0}, {-100, 1 - 100 / 51.0}, {1000, 1000 / 11.0 + 1}};
  // Above 0 the ratio is 1 + p / 11, below it 1 + p / 51, so 11 gives 2 and -51 gives 0; the ends
  // are not clamped: -100 gives about -0.96 and 1000 about 91.9.
  for (const auto& c : cases) EXPECT_NEAR(ContourAspectRatio(c.p), c.a, 1e-12) << c.p;
}

TEST_F(ContourCoreTest, PaletteRampsRunBetweenTheirStops) {
  const struct {
    int index;
    QRgb first, last;
  } cases[] = {{0, qRgb(0, 0, 0), qRgb(255, 255, 255)}, {1, qRgb(0, 0, 0), qRgb(255, 255, 255)},
               {2, qRgb(0, 0, 0), qRgb(224, 0, 0)},     {3, qRgb(0, 0, 0), qRgb(255, 255, 255)},
               {4, qRgb(0, 0, 0), qRgb(255, 255, 255)}, {5, qRgb(0, 0, 128), qRgb(192, 32, 32)},
               {17, qRgb(0, 0, 0), qRgb(255, 255, 255)}};
  // Entries 0 and 255 of each ramp are its end stops.
  for (const auto& c : cases) {
    EXPECT_EQ(ContourPaletteRamp(c.index)[0], c.first) << c.index;
    EXPECT_EQ(ContourPaletteRamp(c.index)[255], c.last) << c.index;
  }
  // "Gray" is the identity ramp; "Blue-Red" passes through white at its
  // middle stop (position 4 of 8, colour 127.5).
  for (int k : {0, 1, 100, 128, 254}) EXPECT_EQ(ContourPaletteRamp(0)[k], qRgb(k, k, k));
  EXPECT_GE(qRed(ContourPaletteRamp(5)[128]), 250);
  EXPECT_GE(qBlue(ContourPaletteRamp(5)[127]), 250);
}

namespace {

// The colour at the centre of the data point (x, y) of a drawn map.
QRgb At(const QImage& image, const TPlotMapping& m, double x, double y) {
  // The pixel position is truncated to whole pixels; callers pick data points well inside the
  // frame so that the pixel lies in the image.
  const QPointF p = m.ToPixel(x, y);
  return image.pixel(static_cast<int>(p.x()), static_cast<int>(p.y()));
}

}  // namespace

TEST_F(ContourCoreTest, ContourColoursFollowScaleInversionAndNaN) {
  // 3 x 3 nodes 0..2: values 0 at (0, 0), 100 at (2, 2), NaN at (2, 0).
  const TFloatGrid g = Grid(3, 3, [](int i, int j) {
    if (i == 2 && j == 0) return std::numeric_limits<double>::quiet_NaN();
    // Values 25 * (i + j) span 0..100 over the finite nodes, so on the grey ramp a value v gives a
    // level near 2.55 v.
    return 25.0 * (i + j);
  });
  TContourSettings s;
  s.Palette = 0;  // gray: the colour index is the grey level
  s.Fast = false;
  s.Inverted = false;
  TPlotMapping m;
  QImage image = RenderContour(g, s, QSize(495, 670), &m);
  ASSERT_TRUE(m.Valid);
  // The points sit a little inside the corner nodes; the tolerance of 8 levels allows for the
  // colour changing across the cell.
  EXPECT_NEAR(qRed(At(image, m, 0.02, 0.02)), 0, 8);
  EXPECT_NEAR(qRed(At(image, m, 1.98, 1.98)), 255, 8);
  EXPECT_NEAR(qRed(At(image, m, 1.0, 1.0)), 128, 8);       // 50 of 0..100
  // The cell that has the NaN node as a corner is left white instead of being shaded.
  EXPECT_EQ(At(image, m, 1.9, 0.1), qRgb(255, 255, 255));  // next to the NaN node
  s.Inverted = true;
  image = RenderContour(g, s, QSize(495, 670), &m);
  // Inversion swaps the ends of the ramp, so the smallest value now gives white.
  EXPECT_NEAR(qRed(At(image, m, 0.02, 0.02)), 255, 8);
  // A fixed range clamps: everything above 20 takes the top colour.
  s.Inverted = false;
  s.AutoScale = false;
  s.ZMin = 0;
  s.ZMax = 20;
  image = RenderContour(g, s, QSize(495, 670), &m);
  // Near (1.5, 1.5) the values are about 75, far above ZMax 20.
  EXPECT_EQ(qRed(At(image, m, 1.5, 1.5)), 255);
  // Fast drawing gives one colour a cell.
  s.AutoScale = true;
  s.Fast = true;
  image = RenderContour(g, s, QSize(495, 670), &m);
  EXPECT_EQ(At(image, m, 0.1, 0.1), At(image, m, 0.9, 0.9));
  // The cell from (0, 0) to (1, 1) has corners 0, 25, 25 and 50; 25 of 0..100 is 25 * 255 / 100,
  // about 64.
  EXPECT_NEAR(qRed(At(image, m, 0.5, 0.5)), 64, 3);  // mean 25 of 0..100
}

TEST_F(ContourCoreTest, LogarithmicRangeStartsAtTheSmallestPositiveValue) {
  // Values 0, 10, 10 and 100; the 0 cannot be shown on a logarithmic scale.
  const TFloatGrid g =
      Grid(2, 2, [](int i, int j) { return i + j == 0 ? 0.0 : std::pow(10.0, i + j); });
  TContourSettings s;
  s.LogScale = true;
  double lo, hi;
  ContourZRange(g, s, lo, hi);
  EXPECT_EQ(lo, 10.0);
  EXPECT_EQ(hi, 100.0);
  s.AutoScale = false;
  s.ZMin = -5;
  s.ZMax = 1000;
  // A fixed lower limit of -5 is not positive either and is replaced by the smallest positive
  // value, while the fixed upper limit 1000 is kept.
  ContourZRange(g, s, lo, hi);
  EXPECT_EQ(lo, 10.0);
  EXPECT_EQ(hi, 1000.0);
}

TEST_F(ContourCoreTest, AspectRatioShapesTheFrame) {
  const TFloatGrid g = Grid(4, 4, [](int i, int j) { return i * j; });
  TContourSettings s;
  TPlotMapping m;
  s.Aspect = 1.0;
  RenderContour(g, s, QSize(495, 670), &m);
  // An aspect of 1 gives a square frame inside the plot area; an aspect of 0 lets the frame fill
  // the whole area.
  EXPECT_NEAR(m.Frame.height(), m.Frame.width(), 1e-9);
  s.Aspect = 0.0;
  RenderContour(g, s, QSize(495, 670), &m);
  EXPECT_EQ(m.Frame, m.Area);
  // Without the colour scale the plot area takes the whole box minus its
  // margins (20, 0, 20, 30 units of 1.3 pixels).
  s.ColourScale = false;
  RenderContour(g, s, QSize(400, 300), &m);
  // 20 * 1.3 = 26 at the left and top, 30 * 1.3 = 39 at the bottom, and nothing on the right.
  EXPECT_NEAR(m.Area.left(), 26, 1e-9);
  EXPECT_NEAR(m.Area.right(), 400, 1e-9);
  EXPECT_NEAR(m.Area.top(), 26, 1e-9);
  EXPECT_NEAR(m.Area.bottom(), 300 - 39, 1e-9);
  // Pixels and data coordinates map back and forth.
  const QPointF d = m.ToData(m.ToPixel(1.25, 2.5));
  EXPECT_NEAR(d.x(), 1.25, 1e-9);
  EXPECT_NEAR(d.y(), 2.5, 1e-9);
}

TEST_F(ContourCoreTest, UnusableGridsDrawFrameAndNote) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  // The note names the real reason: a value that is not a number or lies
  // beyond single precision is named so, not as a break in the order.
  const std::string beyond = "lies beyond the range of the numbers the map is drawn with";
  const struct {
    int nx, ny;
    std::function<void(spectre&)> change;
    std::string fault;
  } cases[] = {
      {1, 5, {}, "fewer than 2 points on an axis"},
      {5, 1, {}, "fewer than 2 points on an axis"},
      {0, 1, {}, "fewer than 2 points on an axis"},
      {3, 3, [](spectre& s) { s.Points(1, 0).X = 5; },  // x: 0, 5, 2
       "the axis values are not strictly monotonic"},
      {3, 3, [](spectre& s) { s.Points(1, 0).X = 0; },  // x: 0, 0, 2
       "the axis values are not strictly monotonic"},
      {2, 3, [](spectre& s) { s.Points(1, 0).X = 1e39; },  // finite, beyond a float
       "an axis value (1E39) " + beyond + " (single precision, at most 3.4E38)"},
      {5, 4,
       [](spectre& s) {
         for (int i = 0; i < 5; ++i) s.Points(i, 0).X = 1e300 * i;  // strictly increasing
       },
       "an axis value (1E300) " + beyond + " (single precision, at most 3.4E38)"},
      {4, 5,
       [](spectre& s) {
         for (int j = 0; j < 5; ++j) s.Points(0, j).Y = -1e300 * j;  // strictly decreasing
       },
       "an axis value (-1E300) " + beyond + " (single precision, at most 3.4E38)"},
      {5, 4, [&](spectre& s) { s.Points(2, 0).X = kNaN; }, "an axis value is not a number"},
      {5, 4, [&](spectre& s) { s.Points(0, 3).Y = kNaN; }, "an axis value is not a number"},
      {5, 4, [&](spectre& s) { s.Points(2, 0).X = kInf; }, "an axis value is not finite"},
      {2, 3, [&](spectre& s) { s.Points(1, 0).X = kInf; }, "an axis value is not finite"},
  };
  // Each case loads a unit map with values i + j, applies its change and expects the exact fault
  // text; both renderers must still return an image while the mapping stays invalid.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    TContourViewState view;
    spectre s = Map("s", c.nx, c.ny, 0, 1, 0, 1, [](int i, int j) { return i + j; });
    // Cases without a change test their sizes only, including a map with no points at all.
    if (c.change) c.change(s);
    LoadContourGrids(s, view);
    EXPECT_EQ(ContourGridFault(view.ValueGrid), c.fault);
    TPlotMapping m;
    const QImage contour = RenderContour(view.ValueGrid, TContourSettings{}, QSize(300, 300), &m);
    EXPECT_FALSE(m.Valid);
    EXPECT_FALSE(contour.isNull());
    const QImage surface = RenderSurface(view.ValueGrid, TSurfaceSettings{}, QSize(300, 300));
    EXPECT_FALSE(surface.isNull());
  }
  // A descending axis is drawn, ascending on the screen.
  TContourViewState view;
  // X = 2 - i falls while the value i rises, so the largest value lies at X = 0.
  LoadContourGrids(Map("d", 3, 3, 2, -1, 0, 1, [](int i, int) { return i; }), view);
  TContourSettings s;
  s.Palette = 0;
  s.Inverted = false;
  s.Fast = false;
  TPlotMapping m;
  // An empty fault text marks a grid that can be drawn.
  EXPECT_EQ(ContourGridFault(view.ValueGrid), "");
  const QImage image = RenderContour(view.ValueGrid, s, QSize(300, 300), &m);
  ASSERT_TRUE(m.Valid);
  EXPECT_EQ(m.X0, 0.0);
  EXPECT_GT(qRed(At(image, m, 0.05, 1)), 240);  // x = 0 is point i = 2
}

TEST_F(ContourCoreTest, HeightLineAndGridAreDrawnInBlack) {
  // Values 25 * i with X = i, so the height 50 is met along x = 2 on every row.
  const TFloatGrid g = Grid(5, 5, [](int i, int) { return 25.0 * i; });
  TContourSettings s;
  s.Palette = 0;
  s.Inverted = false;
  s.Fast = false;
  TPlotMapping m;
  QImage image = RenderContour(g, s, QSize(495, 670), &m);
  // Without the line this pixel is mid grey, about 128.
  const int before = qRed(At(image, m, 2.0, 2.3));
  s.HeightLine = true;
  s.HeightValue = 50;  // the line x = 2
  image = RenderContour(g, s, QSize(495, 670), &m);
  const QPointF p = m.ToPixel(2.0, 2.3);
  int darkest = 255;
  // Three neighbouring pixels are checked because a one-pixel line may fall beside the truncated
  // position.
  for (int dx = -1; dx <= 1; ++dx)
    darkest =
        std::min(darkest, qRed(image.pixel(static_cast<int>(p.x()) + dx, static_cast<int>(p.y()))));
  EXPECT_GT(before, 100);
  EXPECT_EQ(darkest, 0);
}

TEST_F(ContourCoreTest, SurfaceStylesAndFramesDraw) {
  const TFloatGrid g =
      Grid(20, 15, [](int i, int j) { return std::sin(i * 0.3) * std::cos(j * 0.4) + 2; });
  TSurfaceSettings s;
  // ZMin and ZMax bracket the values sin * cos + 2, which stay within 1..3.
  s.ZMin = 1;
  s.ZMax = 3;
  s.HeightFactor = 19.0 / 2.0;
  auto inked = [](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) != qRgb(255, 255, 255);
    return n;
  };
  QImage previous;
  // Each of the styles 0 to 6 must ink more than 200 pixels and differ from the style before it.
  for (int style = 0; style <= 6; ++style) {
    s.Style = style;
    s.Frame = 0;
    const QImage image = RenderSurface(g, s, QSize(300, 300));
    EXPECT_GT(inked(image), 200) << style;
    EXPECT_NE(image, previous) << style;
    previous = image;
  }
  s.Style = 0;
  // Every frame kind from 1 to 4 adds ink to the same surface drawn without a frame; the title is
  // emptied so that its text is not counted.
  for (int frame = 1; frame <= 4; ++frame) {
    s.Frame = frame;
    s.Title = "";
    EXPECT_GT(inked(RenderSurface(g, s, QSize(300, 300))), inked([&] {
                auto t = s;
                t.Frame = 0;
                return RenderSurface(g, t, QSize(300, 300));
              }()))
        << frame;
  }
  // Turning the view or the light changes the picture.
  s.Style = 6;
  s.Frame = 4;
  const QImage a = RenderSurface(g, s, QSize(300, 300));
  s.Azimuth = -30;
  EXPECT_NE(a, RenderSurface(g, s, QSize(300, 300)));
  s.Azimuth = 45;
  s.LightHeight = 60;
  EXPECT_NE(a, RenderSurface(g, s, QSize(300, 300)));
}

TEST_F(ContourCoreTest, SurfaceSkipsNonFiniteQuadsAndHeights) {
  TSurfaceSettings s;
  s.Frame = 0;
  s.Title = "";
  s.Style = 5;
  // Style 5, with no frame and no title, over an all-NaN map: every quad has a non-finite corner,
  // so not one pixel is inked.
  const QImage nan =
      RenderSurface(Grid(4, 4, [](int, int) { return std::nan(""); }), s, QSize(200, 200));
  for (int y = 0; y < nan.height(); ++y)
    for (int x = 0; x < nan.width(); ++x) ASSERT_EQ(nan.pixel(x, y), qRgb(255, 255, 255));
  // A constant map has an infinite height factor: drawn flat.
  s.HeightFactor = std::numeric_limits<double>::infinity();
  s.ZMin = s.ZMax = 5;
  const QImage flat = RenderSurface(Grid(4, 4, [](int, int) { return 5.0; }), s, QSize(200, 200));
  int inked = 0;
  for (int y = 0; y < flat.height(); ++y)
    for (int x = 0; x < flat.width(); ++x) inked += flat.pixel(x, y) != qRgb(255, 255, 255);
  EXPECT_GT(inked, 100);
}

TEST_F(ContourCoreTest, CrossHairInvertsAndDrawingTwiceRestores) {
  QImage image(100, 80, QImage::Format_RGB32);
  image.fill(qRgb(10, 200, 30));
  const QImage before = image;
  const QRectF area(10, 5, 70, 60);
  // Inversion takes each channel to 255 minus its value: (10, 200, 30) becomes (245, 55, 225)
  // along the row y = 30 and the column x = 40, inside the area only.
  InvertCrossHair(image, area, 40, 30);
  EXPECT_EQ(image.pixel(20, 30), qRgb(245, 55, 225));
  EXPECT_EQ(image.pixel(40, 10), qRgb(245, 55, 225));
  EXPECT_EQ(image.pixel(5, 30), qRgb(10, 200, 30));  // outside the plot area
  // Inverting again restores every pixel, so the hair is removed by drawing it a second time.
  InvertCrossHair(image, area, 40, 30);
  EXPECT_EQ(image, before);
}

TEST_F(ContourCoreTest, PictureBufferRegistry) {
  TPictureBuffers b;
  // A new registry already lists one entry, the current picture.
  ASSERT_EQ(b.List().size(), 1u);
  TPictureBuffer one;
  one.Number = 1;
  one.Size = QSize(30, 20);
  one.Owner = "Graph2D3DForm";
  one.Image = QImage(30, 20, QImage::Format_RGB32);
  // Storing puts the buffer in the list under its number and also makes it the current picture.
  b.Store(one);
  TPictureBuffer two = one;
  two.Number = 2;
  two.Size = QSize(40, 50);
  two.Image = QImage(40, 50, QImage::Format_RGB32);
  b.Store(two);
  std::vector<TPictureBuffer> list = b.List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Number, 2);  // the current picture: the last drawing
  EXPECT_EQ(list[1].Number, 1);
  EXPECT_EQ(list[2].Number, 2);
  EXPECT_EQ(list[2].Counter, 2);
  // MakeCurrent copies stored buffer 1 into the current picture; an unknown number returns false
  // and leaves the current picture as it was.
  EXPECT_TRUE(b.MakeCurrent(1));
  EXPECT_EQ(b.Current().Size, QSize(30, 20));
  EXPECT_FALSE(b.MakeCurrent(7));
  EXPECT_EQ(b.Current().Number, 1);
  // A buffer whose number is already listed replaces that entry.
  b.Store(one);  // replaced, not added
  EXPECT_EQ(b.List().size(), 3u);
  // Only the current picture survives DropSaved, and it is still buffer 1.
  b.DropSaved();
  ASSERT_EQ(b.List().size(), 1u);
  EXPECT_EQ(b.Current().Number, 1);

  // Index 0 shows as "--". An owner other than the buffer's gives leading spaces, and the matching
  // owner gives a marker instead. The counter follows in braces, then the size.
  EXPECT_EQ(BufferCaption(list[0], 0, "Other"), "   -- {2} 40x50");
  EXPECT_EQ(BufferCaption(list[1], 1, "Graph2D3DForm"), "\xE2\x80\xA2 1 {1} 30x20");
  TPictureBuffer flagged = one;
  flagged.CVM = flagged.STR = true;
  // With both flags set, only CVM is shown.
  EXPECT_EQ(BufferCaption(flagged, 1, ""), "   1 {0} 30x20 CVM");
  flagged.CVM = false;
  EXPECT_EQ(BufferCaption(flagged, 1, ""), "   1 {0} 30x20 STR");
}

TEST_F(ContourCoreTest, ExportsWriteBitmapsAndScaledSvg) {
  // Any extension is replaced by .bmp, and .bmp is added when there is none.
  EXPECT_EQ(BitmapFileName("/tmp/plot.png"), "/tmp/plot.bmp");
  EXPECT_EQ(BitmapFileName("plot"), "plot.bmp");
  EXPECT_EQ(MetafileFileName("fig.wmf"), "fig.svg");
  const TFloatGrid g = Grid(6, 6, [](int i, int j) { return i * j; });
  TPictureBuffer b;
  b.Number = 2;
  b.Size = QSize(200, 150);
  b.Image = RenderContour(g, TContourSettings{}, b.Size);
  // The replay captures the grid and size by value, so it can redraw the picture after this scope
  // ends.
  b.Replay = [g, size = b.Size](QPainter& p) { DrawContour(p, size, g, TContourSettings{}); };
  const std::string bmp = (dir / "plot.bmp").string();
  ASSERT_TRUE(SavePictureBitmap(b, bmp));
  QImage back(QString::fromStdString(bmp));
  EXPECT_EQ(back.size(), QSize(200, 150));
  for (int factor : {1, 2, 4}) {
    const std::string svg = (dir / ("plot" + std::to_string(factor) + ".svg")).string();
    ASSERT_TRUE(SavePictureMetafile(b, svg, factor)) << factor;
    QSvgRenderer renderer(QString::fromStdString(svg));
    EXPECT_TRUE(renderer.isValid());
    // The view box grows with the factor: 200 x 150 at 1, 400 x 300 at 2, 800 x 600 at 4.
    EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 200.0 * factor, 150.0 * factor));
  }
  // Nothing to write: a failure, not a silent success.
  EXPECT_FALSE(SavePictureBitmap(TPictureBuffer{}, (dir / "none.bmp").string()));
  // A folder that does not exist is not created, so the write fails.
  EXPECT_FALSE(SavePictureBitmap(b, (dir / "missing" / "x.bmp").string()));
}

TEST_F(ContourCoreTest, CrossSectionSampleCounts) {
  const TFloatGrid g = Grid(11, 11, [](int i, int j) { return 10.0 * i + j; });
  const struct {
    double xa, ya, xb, yb;
    std::size_t n;
  } cases[] = {{0, 0, 10, 0, 11}, {0, 0, 3.5, 7.2, 8}, {2, 2, 2.4, 2.3, 1}, {10, 10, 0, 0, 11}};
  // On this grid the value is 10 X + Y. The sample counts follow the larger of the two spans
  // rather than the length: (10, 10) spans 10 on each axis and gives 11 samples, as (10, 0) does,
  // and a span of 0.4 gives 1.
  for (const auto& c : cases) {
    const auto samples = SampleCrossSection(g, c.xa, c.ya, c.xb, c.yb);
    ASSERT_EQ(samples.size(), c.n) << c.xb << " " << c.yb;
    EXPECT_FLOAT_EQ(samples.front().first, 0.0f);
    // Each sample pairs the distance from cursor 1 with the interpolated value; the first lies at
    // distance 0.
    EXPECT_FLOAT_EQ(samples.front().second, static_cast<float>(10 * c.xa + c.ya));
    if (c.n > 1) {
      EXPECT_FLOAT_EQ(samples.back().first,
                      static_cast<float>(std::hypot(c.xb - c.xa, c.yb - c.ya)));
      // The map is linear in X and Y, so the value at the end point is 10 xb + yb up to float
      // rounding.
      EXPECT_NEAR(samples.back().second, 10 * c.xb + c.yb, 1e-4);
    }
  }
  // One sample leaves "CS" as it was.
  EXPECT_TRUE(StoreCrossSection(SampleCrossSection(g, 0, 0, 10, 0)));
  // A single sample returns false and stores nothing, so CS keeps the 11 points from the call
  // before.
  EXPECT_FALSE(StoreCrossSection(SampleCrossSection(g, 2, 2, 2.4, 2.3)));
  EXPECT_EQ(GetSpectrum(Spectres1D, "CS")->Nx, 11);
}

TEST_F(ContourCoreTest, MouseToolZoomsAndUnzooms) {
  const TFloatGrid g = Grid(11, 11, [](int i, int j) { return i + j; });
  TContourSettings s;
  TPlotMapping m;
  RenderContour(g, s, QSize(495, 670), &m);
  TContourMouseTool tool;
  // A press with the first flag set and a drag from (2, 3) to (6, 8) zooms to that rectangle in
  // data coordinates.
  tool.Press(m.ToPixel(2, 3), true, false, m);
  tool.Release(m.ToPixel(6, 8), m, g, s);
  ASSERT_TRUE(s.Zoomed);
  EXPECT_NEAR(s.ZoomX0, 2, 0.05);
  EXPECT_NEAR(s.ZoomX1, 6, 0.05);
  EXPECT_NEAR(s.ZoomY0, 3, 0.05);
  EXPECT_NEAR(s.ZoomY1, 8, 0.05);
  RenderContour(g, s, QSize(495, 670), &m);
  EXPECT_NEAR(m.X0, 2, 0.05);
  // A press and a release at the same point undo the zoom.
  tool.Press(m.ToPixel(4, 4), true, false, m);
  tool.Release(m.ToPixel(4, 4), m, g, s);
  EXPECT_FALSE(s.Zoomed);
  // The ruler reports the data under the mouse.
  tool.Press(m.ToPixel(4, 5), false, false, m);
  EXPECT_NEAR(tool.X(), 4, 0.05);
  EXPECT_NEAR(tool.Y(), 5, 0.05);
  // With the first flag clear, the press reads the data under the mouse; z = 4 + 5 on this map.
  EXPECT_NE(tool.RulerText(g).find("z = 9"), std::string::npos);
}

TEST_F(ContourCoreTest, CursorCutsAndProjections) {
  // X = i, Y = 10 + 2 j and value 1 + i + 10 j.
  spectre S = Map("S", 4, 3, 0, 1, 10, 2, [](int i, int j) { return 1 + i + 10 * j; });
  S.TypeX = "tx";
  S.TypeY = "ty";
  // Cursor 1 at (2.2, 12.1) cuts at column i = 2 and row j = 1: C1V runs along Y with values 1 + 2
  // + 10 j, and C1H runs along X with values 1 + i + 10.
  StoreCursorCuts(S, 1, 2.2, 12.1);
  const spectre* v = GetSpectrum(Spectres1D, "C1V");
  const spectre* h = GetSpectrum(Spectres1D, "C1H");
  ASSERT_NE(v, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(v->Nx, 3);  // Ny points
  EXPECT_EQ(v->Points(1, 0).X, 12.0);
  EXPECT_EQ(v->Points(1, 0).Value, 13.0);
  // The vertical cut takes the Y axis type as its own X type, and the horizontal cut keeps the X
  // type.
  EXPECT_EQ(v->TypeX, "ty");
  EXPECT_EQ(h->Nx, 4);
  EXPECT_EQ(h->TypeX, "tx");
  EXPECT_EQ(h->Points(3, 0).Value, 14.0);
  // The cursor number goes into the names of the stored cuts.
  StoreCursorCuts(S, 2, 0, 10);
  EXPECT_NE(GetSpectrum(Spectres1D, "C2H"), nullptr);

  // Equal cursors off the grid lines: everything 0.
  EXPECT_EQ(StoreCursorProjections(S, 1.5, 11.3, 1.5, 11.3), 0.0);
  const spectre* pv = GetSpectrum(Spectres1D, "PV");
  const spectre* ph = GetSpectrum(Spectres1D, "PH");
  // PV and PH are stored even when the box holds no point, with every value 0. Below, the cursors
  // come in either order: x 0.5..2.5 and y 9..12.5 enclose X = 1, 2 and Y = 10, 12.
  for (int j = 0; j < pv->Nx; ++j) EXPECT_EQ(pv->Points(j, 0).Value, 0.0);
  for (int i = 0; i < ph->Nx; ++i) EXPECT_EQ(ph->Points(i, 0).Value, 0.0);
  EXPECT_EQ(ph->TypeX, "tx");
  EXPECT_EQ(pv->TypeX, "ty");
  // A box over points i = 1..2, j = 0..1: 2 + 3 + 12 + 13.
  EXPECT_EQ(StoreCursorProjections(S, 2.5, 12.5, 0.5, 9), 30.0);
}

TEST_F(ContourCoreTest, ExtractSelectionSnapsAndClamps) {
  // X = 0.5 i (0..2), Y = 1 + j (1..4), value 10 i + j.
  const spectre S = Map("S", 5, 4, 0, 0.5, 1, 1, [](int i, int j) { return i * 10 + j; });
  // Cursor 1 on the first point, cursor 2 inside the cell before the last.
  ExtractSelection(S, "S_e", 0, 1, 1.7, 3.4);
  const spectre* e = GetSpectrum(Spectres2D, "S_e");
  ASSERT_NE(e, nullptr);
  // 1.7 lies between the last two X lines, 1.5 and 2.0, and snaps to 2.0; 3.4 snaps to 4, so the
  // whole map is copied.
  ASSERT_EQ(e->Nx, 5);
  ASSERT_EQ(e->Ny, 4);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(e->Points(i, j).Value, S.Points(i, j).Value);
      EXPECT_EQ(e->Points(i, j).X, S.Points(i, j).X);
    }
  // A middle part, cursors swapped.
  ExtractSelection(S, "S_e", 0.9, 2.2, 0.6, 2.5);
  // X 0.6..0.9 snaps to 0.5..1.0 (i = 1, 2) and Y 2.2..2.5 to 2..3 (j = 1, 2), so the first copied
  // value is 10 * 1 + 1 = 11.
  e = GetSpectrum(Spectres2D, "S_e");
  EXPECT_EQ(e->Nx, 2);  // x 0.5 .. 1.0
  EXPECT_EQ(e->Ny, 2);  // y 2 .. 3
  EXPECT_EQ(e->Points(0, 0).Value, 11.0);
  // Cursors beyond the grid, or in its last cell, stay inside it.
  ExtractSelection(S, "S_e", -7, -3, 99, 1e9);
  e = GetSpectrum(Spectres2D, "S_e");
  EXPECT_EQ(e->Nx, 5);
  EXPECT_EQ(e->Ny, 4);
  ExtractSelection(S, "S_e", 0, 1, 1.9, 3.9);
  EXPECT_EQ(GetSpectrum(Spectres2D, "S_e")->Nx, 5);
  // A single column.
  ExtractSelection(Map("L", 1, 3, 0, 1, 0, 1, [](int, int j) { return j; }), "L_e", 0, 0, 5, 5);
  // A map with a single column still yields a one-column copy.
  EXPECT_EQ(GetSpectrum(Spectres2D, "L_e")->Nx, 1);
}

// The cursors snap to the map's own grid lines around them (cursor 1 to the
// line at or below its coordinate, cursor 2 to the line above), whatever the
// spacing or direction of the grid, and the points between those lines are
// copied once each, at their own column and row.
TEST_F(ContourCoreTest, ExtractSelectionOnEveryGrid) {
  using selection_check::UnevenX;
  // Each value is the column number, so a selection's sum is the sum of its column numbers times
  // its row count.
  const auto column = [](int i, int) { return double(i); };
  const auto row = [](int, int j) { return double(j); };
  const auto valueI = [](int i, int) { return double(i); };
  const spectre even = selection_check::GridMap("S", 24, 16, column, row, valueI);
  const spectre uneven = selection_check::GridMap(
      "S", 24, 16, [](int i, int) { return UnevenX(i); }, row, valueI);
  struct Case {
    const char* grid;
    const spectre& map;
    double x1, y1, x2, y2;  // cursor 1, cursor 2
    double I, J, K, L;      // the grid lines they snap to
    int G, H;
    double sum;
  };
  const spectre downY = selection_check::GridMap(
      "S", 24, 16, [](int i, int) { return 10000.0 + i; }, [](int, int j) { return 15.0 - j; },
      valueI);
  const spectre downX = selection_check::GridMap(
      "S", 24, 16, [](int i, int) { return 10023.0 - i; }, row,
      [](int i, int) { return 23.0 - i; });
  // Columns 5..9 sum to 35, times 3 rows gives 105. Columns 5..10 sum to 45, giving 180 over 4
  // rows and 90 over 2. The whole map gives 276 per row. On the downward X map the value 23 - i
  // equals X - 10000, so the same X lines give the same sums.
  const Case cases[] = {
      // Cursor 1 on the first point, cursor 2 inside the cell before the last.
      {"even, whole map", even, 0, 0, 22.5, 14.5, 0, 23, 0, 15, 24, 16, 276 * 16},
      {"even", even, 5.4, 7.3, 8.6, 8.2, 5, 9, 7, 9, 5, 3, 105},
      // Cursor 1 between columns 5 and 6, rows 7 and 8; cursor 2 between
      // columns 8 and 9, rows 8 and 9.
      {"uneven X", uneven, (UnevenX(5) + UnevenX(6)) / 2, 7.5, (UnevenX(8) + UnevenX(9)) / 2, 8.5,
       UnevenX(5), UnevenX(9), 7, 9, 5, 3, 105},
      {"uneven X, wider", uneven, 10016.4, 7.28, 10046.7, 9.31, UnevenX(5), UnevenX(10), 7, 10, 6,
       4, 180},
      {"downward Y", downY, 10005.35, 7.72, 10009.34, 5.69, 10005, 10010, 6, 7, 6, 2, 90},
      {"downward X", downX, 10005.35, 7.72, 10009.34, 9.5, 10005, 10010, 7, 10, 6, 4, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid);
    Spectres2D.Clear();
    // ExtractSelection returns the slot where it stored the copy; the store is emptied first, so
    // only this case's copy is there.
    const int slot = ExtractSelection(c.map, "S_e", c.x1, c.y1, c.x2, c.y2);
    const spectre* e = Spectres2D.Slot(slot);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Name, "S_e");
    EXPECT_EQ(e->Nx, c.G);
    EXPECT_EQ(e->Ny, c.H);
    // With a wrong size the corner checks below would index outside the copy, so the case stops
    // here.
    if (e->Nx != c.G || e->Ny != c.H) continue;
    EXPECT_EQ(selection_check::ExpectHoldsTheSelection(c.map, *e, c.I, c.K, c.J, c.L), c.sum);
    EXPECT_EQ(e->Points(0, 0).X, c.I);
    EXPECT_EQ(e->Points(0, 0).Y, c.K);
    EXPECT_EQ(e->Points(c.G - 1, c.H - 1).X, c.J);
    EXPECT_EQ(e->Points(c.G - 1, c.H - 1).Y, c.L);
  }
}

// A map whose X moves with the row so far that no point lies between the
// snapped lines: refused, nothing stored.
TEST_F(ContourCoreTest, ExtractSelectionWithoutPointsIsRefused) {
  // X = i + 10 j shifts each row by 10, so the rows around y = 5.5 hold X values from 50 upward,
  // none near 3.5.
  const spectre S = selection_check::GridMap(
      "S", 10, 10, [](int i, int j) { return i + 10.0 * j; }, [](int, int j) { return double(j); },
      [](int i, int) { return double(i); });
  // The refusal is an ESpectrumError, and the store is left without S_e.
  EXPECT_THROW(ExtractSelection(S, "S_e", 3.5, 5.5, 3.6, 5.6), ESpectrumError);
  EXPECT_EQ(GetSpectrum(Spectres2D, "S_e"), nullptr);
}

TEST_F(ContourCoreTest, FileTypeCycle) {
  std::string t = ".2D";
  // Three steps lead .2D through .nxs and .dat back to .2D.
  for (int k = 0; k < 3; ++k) t = NextFileType(t);
  EXPECT_EQ(t, ".2D");
  EXPECT_EQ(NextFileType(".2D"), ".nxs");
  EXPECT_EQ(NextFileType(".nxs"), ".dat");
  // A type outside the cycle is returned unchanged.
  EXPECT_EQ(NextFileType("other"), "other");
}

TEST_F(ContourCoreTest, McStasDetectorLists) {
  // Each line with PSD_counter_N gives one point, the number after the = or the space, up to the
  // quote. A carriage return before the newline is accepted, and reading ends at the Output file
  // line.
  const std::string ok = Write("det.txt",
                               "a PSD_counter_N=12.5\" rest\r\n"
                               "b PSD_counter_N 3e2\"\n"
                               "Output file: 'mcstas.sci'\n"
                               "ignored\n");
  ReadMcStasFile(ok, "det");
  const spectre* s = GetSpectrum(Spectres2D, "det");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Nx, 2);
  EXPECT_EQ(s->Ny, 1);
  EXPECT_EQ(s->Points(0, 0).Value, 12.5);
  EXPECT_EQ(s->Points(1, 0).Value, 300.0);
  // Point i gets X = i, and 3e2 is read as 300.
  EXPECT_EQ(s->Points(1, 0).X, 1.0);

  // The terminator comes first here, and a map with no points is still stored.
  ReadMcStasFile(Write("empty.txt", "Output file: 'mcstas.sci'\nPSD_counter_N=1\"\n"), "empty");
  ASSERT_NE(GetSpectrum(Spectres2D, "empty"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres2D, "empty")->Nx, 0);

  // Refused without a change: no terminator, a line without a number.
  EXPECT_THROW(ReadMcStasFile(Write("open.txt", "PSD_counter_N=1\"\n"), "det"), ESpectrumError);
  // A value that is not a number is refused, as are a file with no terminator and a missing file;
  // each time det keeps its 2 points.
  EXPECT_THROW(
      ReadMcStasFile(Write("bad.txt", "PSD_counter_N=x\"\nOutput file: 'mcstas.sci'\n"), "det"),
      ESpectrumError);
  EXPECT_THROW(ReadMcStasFile((dir / "missing.txt").string(), "det"), ESpectrumError);
  EXPECT_EQ(GetSpectrum(Spectres2D, "det")->Nx, 2);
}
