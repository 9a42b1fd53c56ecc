// The image window's logic without a display: colour indices, bounds, the
// byte map, palettes, colour-bar labels, zoom rules, cursors and their cuts,
// "Extract selection" and the ticks.
#include "graphs/core/ImageMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "graphs/core/ImageCursors.h"
#include "spectra/Spectrum.h"
#include "tests/graphs/selection_check.h"

using namespace graph2d;

namespace {

// An nx x ny spectrum with X = x0 + i, Y = y0 + j and Value = f(i, j).
template <class F>
spectre Map(int nx, int ny, F f, double x0 = 0, double y0 = 0) {
  return selection_check::GridMap(
      "M", nx, ny, [x0](int i, int) { return x0 + i; }, [y0](int, int j) { return y0 + j; }, f);
}

int Index(const QImage& m, int i, int j) { return m.constScanLine(j)[i]; }

int Channel(QRgb c, char which) {
  return which == 'r' ? qRed(c) : which == 'g' ? qGreen(c) : qBlue(c);
}

}  // namespace

TEST(ImageMap, ColorIndexOfFractions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    int index;
  } cases[] = {{-1, 0},    {0, 0},   {1 / 510.0, 0}, {3 / 510.0, 2},
               {0.5, 128}, {1, 255}, {1.5, 255},     {inf, 255},
               {-inf, 0},  {nan, 0}, {0.2, 51},      {254.5 / 255, 254}};
  for (const Case& c : cases) EXPECT_EQ(ToColorIndex(c.x), c.index) << c.x;
}

TEST(ImageMap, LinearByteMapWithEqualBoundsUsesUnitDivisor) {
  // Zmax = Zmin: a point at Zmin is 0, one a unit above is 255, half a unit
  // 128 (127.5 rounds to even).
  const spectre s = Map(3, 2, [](int i, int j) { return 5 + i * 0.5 + j * 10; });
  QImage m;
  FillByteMap(s, 5, 5, false, m);
  ASSERT_EQ(m.width(), 3);
  ASSERT_EQ(m.height(), 2);
  ASSERT_EQ(m.format(), QImage::Format_Indexed8);
  EXPECT_EQ(Index(m, 0, 0), 0);
  EXPECT_EQ(Index(m, 1, 0), 128);
  EXPECT_EQ(Index(m, 2, 0), 255);
  EXPECT_EQ(Index(m, 0, 1), 255);
}

TEST(ImageMap, LinearByteMapRowsAreJAndColumnsI) {
  const spectre s = Map(4, 3, [](int i, int j) { return i + 4.0 * j; });
  QImage m;
  FillByteMap(s, 0, 11, false, m);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(Index(m, i, j), ToColorIndex((i + 4.0 * j) / 11)) << i << "," << j;
}

TEST(ImageMap, LogByteMap) {
  const spectre s = Map(5, 1, [](int i, int) {
    const double v[] = {-3, 0, 1, 10, 100};
    return v[i];
  });
  QImage m;
  FillByteMap(s, 1, 100, true, m);
  const int expected[] = {0, 0, 0, 128, 255};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Index(m, i, 0), expected[i]) << i;
  // Bounds <= 0 left in the boxes: every point gets 0.
  for (auto bounds :
       {std::pair{0.0, 100.0}, std::pair{-1.0, 100.0}, std::pair{1.0, 0.0}, std::pair{1.0, -5.0}}) {
    FillByteMap(s, bounds.first, bounds.second, true, m);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Index(m, i, 0), 0) << bounds.first << " " << i;
  }
}

TEST(ImageMap, LargeMapIsTheSameOnOneOrManyThreads) {
  // Above the threshold the rows are filled in parallel bands; compare with
  // the per-point rule.
  const spectre s = Map(301, 257, [](int i, int j) { return std::sin(i * 0.1) * 50 + j; });
  QImage m;
  FillByteMap(s, 1, 300, true, m);
  for (int i = 0; i < 301; i += 7)
    for (int j = 0; j < 257; j += 5) {
      const double v = s.Points(i, j, 0).Value;
      const int e = v > 0 ? ToColorIndex((std::log10(v) - 0) / (std::log10(300.0))) : 0;
      ASSERT_EQ(Index(m, i, j), e) << i << "," << j;
    }
}

TEST(ImageMap, AutoScaleAndLogToggleRules) {
  const spectre s = Map(2, 2, [](int i, int j) { return -10.0 + 110 * (i + j) / 2; });
  double lo = 0, hi = 0;
  AutoScaleBounds(s, false, lo, hi);
  EXPECT_DOUBLE_EQ(lo, -10);
  EXPECT_DOUBLE_EQ(hi, 100);
  AutoScaleBounds(s, true, lo, hi);
  EXPECT_DOUBLE_EQ(lo, 1.1);  // (100 - (-10)) / 100
  EXPECT_DOUBLE_EQ(hi, 100);
  EXPECT_DOUBLE_EQ(ZminAfterLogToggle(0, 500), 5);
  EXPECT_DOUBLE_EQ(ZminAfterLogToggle(-2, 500), 5);
  EXPECT_DOUBLE_EQ(ZminAfterLogToggle(3, 500), 3);
  EXPECT_DOUBLE_EQ(ZminAfterLogToggle(3, -1), -0.01);
}

TEST(ImageMap, PaletteEntries) {
  const TPalettes normal = BuildPalettes(false, TCustomHsl{});
  const TPalettes inverted = BuildPalettes(true, TCustomHsl{});
  struct Case {
    const TPalettes* set;
    int palette, entry, r, g, b;
  } cases[] = {
      {&normal, 0, 128, 128, 128, 128},  // Gray
      {&normal, 0, 0, 0, 0, 0},         {&normal, 0, 255, 255, 255, 255},
      {&normal, 1, 0, 255, 0, 0},    // Rainbow
      {&normal, 3, 0, 36, 8, 43},    // Red
      {&inverted, 2, 255, 0, 0, 0},  // MultiColor inverted: lightness 0
      {&inverted, 0, 0, 255, 255, 255},
  };
  for (const Case& c : cases) {
    const QRgb col = (*c.set)[c.palette][c.entry];
    EXPECT_EQ(qRed(col), c.r) << c.palette << "/" << c.entry;
    EXPECT_EQ(qGreen(col), c.g) << c.palette << "/" << c.entry;
    EXPECT_EQ(qBlue(col), c.b) << c.palette << "/" << c.entry;
    EXPECT_EQ(qAlpha(col), 255);
  }
  // Inverted MultiColor at the low end: lightness 0.8, hue 1, saturation 0.6.
  EXPECT_EQ(inverted[2][0], HslToColor(1, 0.6, 0.8));
}

TEST(ImageMap, HslKeepsLowEightBitsOutsideTheRange) {
  // Lightness 2 with saturation 0: Round(510) = 510, low eight bits 254.
  EXPECT_EQ(qRed(HslToColor(0, 0, 2)), 254);
  // A hue of 1.25 wraps to 0.25.
  EXPECT_EQ(HslToColor(1.25, 1, 0.5), HslToColor(0.25, 1, 0.5));
  // Custom with offsets 1 and slopes 1: at t = 1 the components are 2.
  TCustomHsl c;
  c.h = c.s = c.l = 1;
  c.h2 = c.s2 = c.l2 = 1;
  const TPalettes p = BuildPalettes(false, c);
  // S = 2, L = 2: M2 = 2 + 2 - 4 = 0, M1 = 4; H = 2 wraps to 0. Red is
  // f(1/3) = M2 = 0, green f(0) = M1 = 4, i.e. Round(1020) = 1020, low
  // eight bits 252.
  const QRgb top = p[7][255];
  EXPECT_EQ(Channel(top, 'r'), 0);
  EXPECT_EQ(Channel(top, 'g'), 252);
  EXPECT_EQ(Channel(top, 'b'), 252);
  for (int item : {-1, 7, 8, 100}) EXPECT_EQ(PaletteOfItem(item), 7);
  EXPECT_EQ(PaletteOfItem(3), 3);
}

TEST(ImageMap, ColorBarAndPaletteWrite) {
  const QImage bar = ColorBarMap();
  ASSERT_EQ(bar.size(), QSize(1, 256));
  EXPECT_EQ(Index(bar, 0, 0), 255);
  EXPECT_EQ(Index(bar, 0, 255), 0);
  EXPECT_EQ(Index(bar, 0, 100), 155);
  const TPalettes p = BuildPalettes(false, TCustomHsl{});
  const QImage rgb = WritePalette(bar, p[3]);
  EXPECT_EQ(rgb.pixel(0, 255), p[3][0]);
  EXPECT_EQ(rgb.pixel(0, 0), p[3][255]);
}

TEST(ImageMap, ScaleLabels) {
  TScaleLabels l = ScaleLabels(0, 2000, false, 10, 400);
  EXPECT_EQ(l.Texts[0], "2E+003");
  EXPECT_EQ(l.Texts[1], "2E+003");  // 1500, a quarter down, one digit
  EXPECT_EQ(l.Texts[2], "1E+003");
  EXPECT_EQ(l.Texts[3], "5E+002");
  EXPECT_EQ(l.Texts[4], "0");
  EXPECT_EQ(l.Tops, (std::array<int, 5>{10, 101, 204, 307, 398}));
  l = ScaleLabels(0, 400, false, 0, 100);
  EXPECT_EQ(l.Texts[1], "3E+002");  // three quarters up
  l = ScaleLabels(1, 10000, true, 0, 100);
  EXPECT_EQ(l.Texts[0], "1E+004");
  EXPECT_EQ(l.Texts[1], "1E+003");
  EXPECT_EQ(l.Texts[2], "1E+002");
  EXPECT_EQ(l.Texts[3], "1E+001");
  EXPECT_EQ(l.Texts[4], "1");
  // Rounding half to even of the places: H = 2 gives Round(0.5) = 0.
  l = ScaleLabels(0, 1, false, 0, 2);
  EXPECT_EQ(l.Tops[1], -9);
  // Log bounds <= 0: the formatter's texts for infinite and undefined values.
  l = ScaleLabels(0, 100, true, 0, 100);
  EXPECT_EQ(l.Texts[4], "0");
  EXPECT_EQ(l.Texts[2], "NAN");  // -inf + inf
  l = ScaleLabels(-1, 100, true, 0, 100);
  EXPECT_EQ(l.Texts[2], "NAN");
}

TEST(ImageMap, ZoomRules) {
  EXPECT_DOUBLE_EQ(SliderZoom(-100), 0.1);
  EXPECT_DOUBLE_EQ(SliderZoom(0), 1);
  EXPECT_DOUBLE_EQ(SliderZoom(100), 10);
  struct Case {
    const char* text;
    double current;
    bool act, changes;
    int percent;
    const char* shown;
    int slider;
  } cases[] = {
      {"1600", 1, true, true, 1600, "1600%", 100}, {"  200%", 1, true, true, 200, "200%", 30},
      {"0", 2.5, true, false, 250, "250%", 40},    {"abc", 1, true, false, 100, "100%", 0},
      {"2001", 0.5, true, false, 50, "50%", -30},  {"1", 1, true, true, 1, "1%", -100},
      {" % ", 1, false, false, 0, "", 0},
  };
  for (const Case& c : cases) {
    const TComboZoom z = ComboZoom(c.text, c.current);
    EXPECT_EQ(z.Act, c.act) << c.text;
    if (!c.act) continue;
    EXPECT_EQ(z.ChangesZoom, c.changes) << c.text;
    EXPECT_EQ(z.Percent, c.percent) << c.text;
    EXPECT_EQ(z.Text, c.shown) << c.text;
    EXPECT_EQ(SliderPositionOfPercent(z.Percent), c.slider) << c.text;
  }
  // "1600%" ends at the slider's zoom 10.
  EXPECT_DOUBLE_EQ(SliderZoom(SliderPositionOfPercent(1600)), 10);
  // A wheel notch: 1.1 x the slider's zoom, never accumulated.
  EXPECT_NEAR(WheelZoom(0, 120), 1.1, 1e-6);
  EXPECT_NEAR(WheelZoom(100, 120), 11, 1e-5);
  EXPECT_NEAR(WheelZoom(0, -120), 1 / 1.1, 1e-6);
  EXPECT_DOUBLE_EQ(WheelZoom(30, 120), WheelZoom(30, 120));
  EXPECT_DOUBLE_EQ(FitZoom(400, 300, 100, 200), 1.5);
  EXPECT_DOUBLE_EQ(FitZoom(400, 300, 0, 200), 1);
  EXPECT_EQ(StretchedSize(128, 2.0), 256);
  EXPECT_EQ(StretchedSize(5, 1.5), 8);  // 7.5 to even
}

TEST(ImageCursors, ViewToMap) {
  struct Case {
    double x, off, zoom, s, u;
    int i;
  } cases[] = {
      {0.3, 0, 1, 1, 0.3, 0},  // column 0 is a valid cursor 1 column
      {10, 0, 1, 2, 5, 5},     // ScaleSx 200
      {30, 10, 2, 1, 10, 10},  // offset and zoom
      {-0.5, 0, 1, 1, -0.5, -1},
  };
  for (const Case& c : cases) {
    const TMapPosition p = ViewToMap(c.x, c.x, c.off, c.off, c.zoom, c.s, c.s);
    EXPECT_DOUBLE_EQ(p.u, c.u);
    EXPECT_EQ(p.i, c.i);
    EXPECT_EQ(p.j, c.i);
  }
}

class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override { Spectres1D.Clear(); }
  void TearDown() override { Spectres1D.Clear(); }
  spectre s = Map(
      8, 6, [](int i, int j) { return 100.0 * i + j; }, 10, 20);
  TCursorState st;
  TCursorBoxes b;
};

TEST_F(CursorTest, LeftPressSetsBoxesCutsAndLines) {
  const TMapPosition p = ViewToMap(0.3, 2.6, 0, 0, 1, 1, 1);
  PlaceCursor(s, true, p, 1, 1, "Horizontales", st, b, Spectres1D);
  EXPECT_EQ(st.Cursor1I, 0);
  EXPECT_EQ(st.Cursor1J, 2);
  EXPECT_EQ(st.LastI, 0);
  EXPECT_DOUBLE_EQ(b.Xpos1, 10);
  EXPECT_DOUBLE_EQ(b.Ypos1, 22);
  EXPECT_DOUBLE_EQ(b.Zval1, 2);
  const spectre* h = GetSpectrum(Spectres1D, "C1H");
  const spectre* v = GetSpectrum(Spectres1D, "C1V");
  ASSERT_NE(h, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(h->Nx, 8);
  EXPECT_EQ(h->TypeX, "tx");
  EXPECT_DOUBLE_EQ(h->Points(3, 0, 0).Value, 302);
  EXPECT_EQ(v->Nx, 6);
  EXPECT_EQ(v->TypeX, "ty");
  EXPECT_DOUBLE_EQ(v->Points(4, 0, 0).Value, 4);
  // Half a pixel above / left of the pressed position.
  EXPECT_DOUBLE_EQ(st.Cursor1HLine[0].y(), 2.1);
  EXPECT_DOUBLE_EQ(st.Cursor1HLine[1].x(), 8);
  EXPECT_NEAR(st.Cursor1VLine[0].x(), -0.2, 1e-12);
  EXPECT_DOUBLE_EQ(st.Cursor1VLine[1].y(), 6);
  EXPECT_TRUE(st.DiagonalLine.isEmpty());
}

TEST_F(CursorTest, RightPressOnColumnZeroAndReplotSkipsIt) {
  // The press at u = 0.3 sets cursor 2's boxes (0 < u) ...
  PlaceCursor(s, false, ViewToMap(0.3, 3.5, 0, 0, 1, 1, 1), 1, 1, "", st, b, Spectres1D);
  EXPECT_EQ(st.Cursor2I, 0);
  EXPECT_DOUBLE_EQ(b.Xpos2, 10);
  EXPECT_DOUBLE_EQ(b.Ypos2, 23);
  EXPECT_DOUBLE_EQ(st.Cursor2HLine[0].y(), 3.5);  // at v, not v - 0.5
  EXPECT_DOUBLE_EQ(st.Cursor2VLine[0].x(), 0.3);
  // ... but the re-evaluation skips cursor 2 while its index is 0.
  b.Xpos2 = 99;
  ReplotCursors(s, 2, 3, "", st, b, Spectres1D);
  EXPECT_DOUBLE_EQ(b.Xpos2, 99);
  // Lines at the top-left corner of the pixel, stretched.
  EXPECT_DOUBLE_EQ(st.Cursor2HLine[0].y(), 3 * 3);
  EXPECT_DOUBLE_EQ(st.Cursor2HLine[1].x(), 16);
  EXPECT_DOUBLE_EQ(st.Cursor1VLine[1].y(), 18);
}

TEST_F(CursorTest, PressOutsideMovesOnlyIndicesAndLines) {
  b.Xpos1 = 12;
  PlaceCursor(s, true, ViewToMap(20, 1, 0, 0, 1, 1, 1), 1, 1, "", st, b, Spectres1D);
  EXPECT_EQ(st.Cursor1I, 20);
  EXPECT_DOUBLE_EQ(b.Xpos1, 12);
  EXPECT_EQ(GetSpectrum(Spectres1D, "C1H"), nullptr);
  EXPECT_DOUBLE_EQ(st.Cursor1VLine[0].x(), 19.5);
  // A smaller spectrum later: the replot skips the cursor outside it.
  ReplotCursors(s, 1, 1, "", st, b, Spectres1D);
  EXPECT_DOUBLE_EQ(b.Xpos1, 12);
}

TEST_F(CursorTest, ProjectionsNeedAllFourCoordinatesInside) {
  // Cursor 2 still at (0, 0) while X starts at 10: no projections.
  TCursorResult r =
      PlaceCursor(s, true, ViewToMap(2.5, 1.5, 0, 0, 1, 1, 1), 1, 1, "", st, b, Spectres1D);
  EXPECT_FALSE(r.Projected);
  EXPECT_EQ(GetSpectrum(Spectres1D, "PV"), nullptr);
  r = PlaceCursor(s, false, ViewToMap(4.5, 3.5, 0, 0, 1, 1, 1), 1, 1, "DiagonaleX", st, b,
                  Spectres1D);
  ASSERT_TRUE(r.Projected);
  // Columns 2..4, rows 1..3: sum of 100 i + j.
  EXPECT_DOUBLE_EQ(r.BoxSum, 3 * (200 + 300 + 400) + 3 * (1 + 2 + 3));
  const spectre* pv = GetSpectrum(Spectres1D, "PV");
  const spectre* ph = GetSpectrum(Spectres1D, "PH");
  ASSERT_NE(pv, nullptr);
  ASSERT_NE(ph, nullptr);
  EXPECT_EQ(pv->TypeX, "ty");
  EXPECT_EQ(ph->TypeX, "tx");
  EXPECT_EQ(pv->Nx, 6);
  EXPECT_DOUBLE_EQ(pv->Points(1, 0, 0).Value, 900 + 3);
  ASSERT_EQ(st.DiagonalLine.size(), 2);
  EXPECT_EQ(st.DiagonalLine[0], QPointF(2, 1));
  EXPECT_EQ(st.DiagonalLine[1], QPointF(4, 3));
}

TEST_F(CursorTest, OneRowSpectrumKeepsItsOldCuts) {
  // A single row has no column step; the row and column cuts that cannot be
  // made leave what was stored.
  const spectre row = Map(5, 1, [](int i, int) { return i; });
  PlaceCursor(row, true, ViewToMap(2.5, 0.5, 0, 0, 1, 1, 1), 1, 1, "", st, b, Spectres1D);
  EXPECT_DOUBLE_EQ(b.Zval1, 2);
}

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override { Spectres2D.Clear(); }
  void TearDown() override { Spectres2D.Clear(); }
};

TEST_F(ExtractTest, SelectionOntoSmallerGrid) {
  const int slot = AllocateSpectrum(Spectres2D, "ACUP", 128, 128, 1);
  spectre& s = *Spectres2D.Slot(slot);
  s.TypeX = "qx";
  s.TypeY = "qz";
  for (int i = 0; i < 128; ++i)
    for (int j = 0; j < 128; ++j) s.Points(i, j, 0).Value = i * 1000 + j;
  TCursorBoxes b;
  b.Xpos1 = 30;
  b.Ypos1 = 25;
  b.Xpos2 = 10;
  b.Ypos2 = 20;
  TCursorState st;
  ASSERT_EQ(ExtractSelection(Spectres2D, "ACUP", b, st), "");
  const spectre* e = GetSpectrum(Spectres2D, "ACUP_e");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Nx, 21);
  EXPECT_EQ(e->Ny, 6);
  EXPECT_EQ(e->TypeX, "qx");
  EXPECT_EQ(e->TypeY, "qz");
  EXPECT_DOUBLE_EQ(e->Points(0, 0, 0).X, 10);
  EXPECT_DOUBLE_EQ(e->Points(20, 5, 0).Y, 25);
  EXPECT_DOUBLE_EQ(e->Points(20, 5, 0).Value, 30025);
  EXPECT_DOUBLE_EQ(e->Points(20, 5, 0).Monitor, 1);
  EXPECT_EQ(st.Cursor1I, 0);
  EXPECT_EQ(st.Cursor1J, 0);
  EXPECT_EQ(st.Cursor2I, 20);
  EXPECT_EQ(st.Cursor2J, 5);
}

TEST_F(ExtractTest, RefusedWithoutTwoPointsPerAxis) {
  AllocateSpectrum(Spectres2D, "line", 5, 1, 1);
  AllocateSpectrum(Spectres2D, "flat", 3, 3, 1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) GetSpectrum(Spectres2D, "flat")->Points(i, j, 0).X = 1;
  TCursorBoxes b;
  TCursorState st;
  st.Cursor2I = 7;
  for (const char* name : {"line", "flat", "missing"}) {
    EXPECT_NE(ExtractSelection(Spectres2D, name, b, st), "") << name;
    EXPECT_EQ(GetSpectrum(Spectres2D, std::string(name) + "_e"), nullptr) << name;
    EXPECT_EQ(st.Cursor2I, 7);
  }
  EXPECT_EQ(Spectres2D.Count(), 2);
}

// The selection onto a new map, on grids of every spacing and direction:
// each point between the cursors once, at its own column and row.
TEST_F(ExtractTest, EveryGridKeepsEachSelectedPointOnce) {
  using selection_check::UnevenX;
  const auto column = [](int i, int) { return double(i); };
  const auto row = [](int, int j) { return double(j); };
  const auto valueI = [](int i, int) { return double(i); };
  struct Case {
    const char* grid;
    spectre map;
    double x1, y1, x2, y2;  // cursor 1, cursor 2
    int G, H;
    double sum;
    bool regular;
  };
  const Case cases[] = {
      // 128 x 128, cursors at (30, 25) and (10, 20): 21 x 6 points.
      {"even",
       selection_check::GridMap("M", 128, 128, column, row,
                                [](int i, int j) { return i * 1000.0 + j; }),
       30, 25, 10, 20, 21, 6, 6 * 1000 * 420 + 21 * 135, true},
      // Clicks on column 5, row 7 and column 9, row 9.
      {"uneven X",
       selection_check::GridMap(
           "M", 24, 16, [](int i, int) { return UnevenX(i); }, row, valueI),
       UnevenX(5), 7, UnevenX(9), 9, 5, 3, 105, true},
      {"downward Y",
       selection_check::GridMap(
           "M", 24, 16, [](int i, int) { return 10000.0 + i; }, [](int, int j) { return 15.0 - j; },
           valueI),
       10005, 7, 10010, 6, 6, 2, 90, true},
      // Downward uneven X (the uneven grid mirrored), Y growing by 25 % a row.
      {"downward X, uneven Y",
       selection_check::GridMap(
           "M", 24, 16, [](int i, int) { return UnevenX(23 - i); },
           [](int, int j) { return 0.01 * std::pow(1.25, j); },
           [](int i, int) { return 23.0 - i; }),
       UnevenX(9), 0.01 * std::pow(1.25, 9), UnevenX(5), 0.01 * std::pow(1.25, 7), 5, 3, 105, true},
      // X changes along a column: columns 2 to 6 hold selected points.
      {"skewed",
       selection_check::GridMap(
           "M", 10, 8, [](int i, int j) { return i + 0.3 * j; }, row,
           [](int i, int j) { return 1000.0 + 100 * i + j; }),
       3, 0, 6, 4, 5, 5, 22330, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid);
    Spectres2D.Clear();
    ASSERT_GE(StoreNewSpectrum(Spectres2D, spectre(c.map)), 1);
    TCursorBoxes b;
    b.Xpos1 = c.x1;
    b.Ypos1 = c.y1;
    b.Xpos2 = c.x2;
    b.Ypos2 = c.y2;
    TCursorState st;
    ASSERT_EQ(ExtractSelection(Spectres2D, "M", b, st), "");
    const spectre* e = GetSpectrum(Spectres2D, "M_e");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Nx, c.G);
    EXPECT_EQ(e->Ny, c.H);
    if (e->Nx != c.G || e->Ny != c.H) continue;
    EXPECT_EQ(e->TypeX, "tx");
    EXPECT_EQ(e->TypeY, "ty");
    const double x1 = std::min(c.x1, c.x2), x2 = std::max(c.x1, c.x2);
    const double y1 = std::min(c.y1, c.y2), y2 = std::max(c.y1, c.y2);
    EXPECT_EQ(selection_check::ExpectHoldsTheSelection(c.map, *e, x1, y1, x2, y2, c.regular),
              c.sum);
    double sum = 0;
    for (int i = 0; i < e->Nx; ++i)
      for (int j = 0; j < e->Ny; ++j) {
        sum += e->Points(i, j, 0).Value;
        EXPECT_EQ(e->Points(i, j, 0).Monitor, 1);
      }
    EXPECT_EQ(sum, c.sum);
    if (c.regular) {
      EXPECT_EQ(e->Points(0, 0, 0).X, x1);
      EXPECT_EQ(e->Points(0, 0, 0).Y, y1);
      EXPECT_EQ(e->Points(c.G - 1, c.H - 1, 0).X, x2);
      EXPECT_EQ(e->Points(c.G - 1, c.H - 1, 0).Y, y2);
    }
    // The cursors go to the new map's corners.
    EXPECT_EQ(st.Cursor1I, 0);
    EXPECT_EQ(st.Cursor1J, 0);
    EXPECT_EQ(st.Cursor2I, c.G - 1);
    EXPECT_EQ(st.Cursor2J, c.H - 1);
  }
  Spectres2D.Clear();
}

// Cursors between the grid points with no point between them: nothing is
// made and the cursors stay.
TEST_F(ExtractTest, NoPointBetweenTheCursorsIsRefused) {
  ASSERT_GE(StoreNewSpectrum(Spectres2D, Map(8, 8, [](int i, int) { return i; })), 1);
  TCursorBoxes b;
  b.Xpos1 = 2.2;
  b.Ypos1 = 3.1;
  b.Xpos2 = 2.7;
  b.Ypos2 = 5.5;
  TCursorState st;
  st.Cursor2I = 7;
  EXPECT_NE(ExtractSelection(Spectres2D, "M", b, st), "");
  EXPECT_EQ(GetSpectrum(Spectres2D, "M_e"), nullptr);
  EXPECT_EQ(st.Cursor2I, 7);
}

TEST(ImageTicks, PositionsAndTexts) {
  const std::vector<TTick> t = TickPositions(0, 127, 20, 0, 256);
  ASSERT_EQ(t.size(), 7u);
  for (std::size_t n = 0; n < t.size(); ++n) {
    EXPECT_NEAR(t[n].Exact, n * 256 * 20 / 127.0, 1e-9);
    EXPECT_EQ(t[n].Text, std::to_string(20 * n));
  }
  EXPECT_EQ(t[1].Pixel, 40);
  EXPECT_EQ(t[2].Pixel, 81);
  // With an offset of the bitmap and fractional values.
  const std::vector<TTick> u = TickPositions(0.5, 1.0, 0.1, 10, 60);
  ASSERT_EQ(u.size(), 5u);
  EXPECT_EQ(u[1].Text, "0.6");
  EXPECT_EQ(u[1].Pixel, 20);
}

TEST(ImageTicks, DegenerateAxesGiveNoTicksAndDenseOnesAreThinned) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(TickPositions(0, 127, 0, 0, 256).empty());
  EXPECT_TRUE(TickPositions(0, 127, -5, 0, 256).empty());
  EXPECT_TRUE(TickPositions(0, 127, nan, 0, 256).empty());
  EXPECT_TRUE(TickPositions(5, 5, 1, 0, 256).empty());
  EXPECT_TRUE(TickPositions(10, 0, 1, 0, 256).empty());
  // A step of 1e-9 over 0..1 on 100 pixels: at most one tick per pixel.
  const std::vector<TTick> t = TickPositions(0, 1, 1e-9, 0, 100);
  EXPECT_LE(t.size(), 101u);
  EXPECT_GE(t.size(), 99u);
  for (std::size_t n = 1; n < t.size(); ++n) EXPECT_GT(t[n].Pixel, t[n - 1].Pixel);
}
