/*
 * Tests for the TxyGraph chart widget. TxyGraph owns numbered TDataSeries and two axes, and it
 * pushes their state into the underlying QCustomPlot. The tests change series or axes, then read
 * the result back from the plot's graphs, axes, tickers and items. A change reaches the plot on
 * Redraw, when a batch ends, or through the event loop. Several tests show the widget and wait
 * until it is exposed, so they need a QApplication that has a window system.
 */
#include "platform/qt/TxyGraph.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

// Collects the x values in stored order, so that a test can compare the whole ordering in one
// check.
std::vector<double> Xs(const TDataSeries& s) {
  std::vector<double> x;
  for (const TxyPoint& p : s.Points()) x.push_back(p.x);
  return x;
}

// LastSeries gives the highest series number, not the most recently created one: creating series 3
// after series 12 still gives 12. Each series gets its own plottable, so the plot ends up with two
// graphs.
TEST(TxyGraph, SeriesAreCreatedOnDemandByNumber) {
  TxyGraph g;
  EXPECT_FALSE(g.HasSeries(12));
  EXPECT_EQ(g.LastSeries(), 0);
  TDataSeries& s = g.Series(12);
  EXPECT_TRUE(g.HasSeries(12));
  EXPECT_EQ(s.Number(), 12);
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(&g.Series(12), &s);  // the same series, not a new one
  g.Series(3);
  EXPECT_EQ(g.LastSeries(), 12);
  EXPECT_EQ(g.Plot()->graphCount(), 2);
}

// Numbers count additions, and storage is ordered by x. Adding x = 3, 1, 2, 1 gives numbers 0..3,
// so the two x = 1 points come first, with numbers 1 and 3.
TEST(TxyGraph, PointsAreNumberedInTheOrderOfAddition) {
  TxyGraph g;
  TDataSeries& s = g.Series(1);
  for (double x : {3.0, 1.0, 2.0, 1.0}) s.Add(x, x * 10);
  // Without replacement a second x = 1 is a point of its own.
  ASSERT_EQ(s.Count(), 4);
  EXPECT_EQ(s.Point(0).number, 1);
  EXPECT_EQ(s.Point(1).number, 3);
  TxyPoint p;
  // PointByNumber looks a point up by its addition number rather than its index; number 4 was
  // never given out.
  ASSERT_TRUE(s.PointByNumber(2, p));
  EXPECT_EQ(p.x, 2.0);
  EXPECT_FALSE(s.PointByNumber(4, p));
  // With replacement the new point takes the old one's place and number.
  s.Clear();
  s.SetReplaceSameX(true);
  for (double x : {3.0, 1.0, 2.0}) s.Add(x, x * 10);
  // With replacement on, x = 1 overwrites the stored x = 1 point at index 0 and keeps its number
  // 1, so the next new point gets number 3.
  s.AddWithErrors(1.0, 7.0, 0, 2.5);
  ASSERT_EQ(s.Count(), 3);
  EXPECT_EQ(s.Point(0).y, 7.0);
  EXPECT_EQ(s.Point(0).yError, 2.5);
  EXPECT_EQ(s.Point(0).number, 1);
  s.Add(4.0, 0);
  EXPECT_EQ(s.Point(3).number, 3);
  // Numbers start again after a clear.
  s.Clear();
  s.Add(9.0, 0);
  EXPECT_EQ(s.Point(0).number, 0);
}

TEST(TxyGraph, NearestPointInXAndTheSeriesZero) {
  TxyGraph g;
  g.XAxis().SetMin(0);
  g.XAxis().SetMax(10);
  TDataSeries& s = g.Series(1);
  int number = -1;
  double x = 0, y = 0;
  // The nearest-point queries run only after a Redraw, here both for an empty series and after
  // points are added.
  g.Redraw();
  EXPECT_FALSE(g.NearestPointInX(1, 5, number, x, y));  // empty
  for (double v : {8.0, 2.0, 4.0}) s.Add(v, v + 1);
  g.Redraw();
  // 3.2 is 0.8 from x = 4 and 1.2 from x = 2, so the point (4, 5) is chosen; it has number 2
  // because it was the third one added.
  ASSERT_TRUE(g.NearestPointInX(1, 3.2, number, x, y));
  EXPECT_EQ(x, 4.0);
  EXPECT_EQ(y, 5.0);
  EXPECT_EQ(number, 2);
  // 10.5 lies beyond the axis maximum of 10, so no point is returned even though x = 8 exists.
  EXPECT_FALSE(g.NearestPointInX(1, 10.5, number, x, y));  // right of the axis
  EXPECT_TRUE(s.AutoZero());
  // Setting an explicit zero turns AutoZero off.
  s.SetZero(-1e-8);
  EXPECT_FALSE(s.AutoZero());
  EXPECT_EQ(s.Zero(), -1e-8);
}

TEST(TxyGraph, PointsStayOrderedByX) {
  TxyGraph g;
  TDataSeries& s = g.Series(1);
  for (double x : {0.3, 0.1, 0.2, 0.1, -1.0}) s.Add(x, x * 10);
  // The new point joins the two existing x = 0.1 points after them: sorted as -1, 0.1, 0.1, 0.1,
  // it sits at index 3.
  s.Add(0.1, 99);  // an x already present: after the others of that x
  EXPECT_EQ(Xs(s), (std::vector<double>{-1.0, 0.1, 0.1, 0.1, 0.2, 0.3}));
  EXPECT_EQ(s.Point(3).y, 99);
  g.Redraw();
  ASSERT_EQ(g.Plot()->graph(0)->dataCount(), 6);
  EXPECT_EQ(g.Plot()->graph(0)->data()->at(5)->key, 0.3);
  s.Clear();
  g.Redraw();
  EXPECT_EQ(g.Plot()->graph(0)->dataCount(), 0);
}

TEST(TxyGraph, BatchChangesAreDrawnWhenTheBatchEnds) {
  TxyGraph g;
  TDataSeries& s = g.Series(1);
  s.BeginBatch();
  s.Add(1, 2);
  s.Add(2, 3);
  // The series is inside a batch, so this Redraw leaves its plot graph empty; EndBatch then draws
  // both points.
  g.Redraw();  // another series' change draws the chart; this one waits
  EXPECT_EQ(g.Plot()->graph(0)->dataCount(), 0);
  s.EndBatch();
  EXPECT_FALSE(s.InBatch());
  EXPECT_EQ(g.Plot()->graph(0)->dataCount(), 2);
}

TEST(TxyGraph, ChangesOutsideABatchAreDrawnByTheEventLoop) {
  TxyGraph g;
  g.Series(1).Add(1, 1);
  // No Redraw is called here: processing pending events is enough to copy the point into the plot.
  QCoreApplication::processEvents();
  EXPECT_EQ(g.Plot()->graph(0)->dataCount(), 1);
}

TEST(TxyGraph, ActiveSeriesAndTheLegend) {
  TxyGraph g;
  g.SetLegendVisible(true);
  TDataSeries& s = g.Series(1);
  s.SetName(QStringLiteral("Reflec Exp. UP"));
  s.Add(1, 1);
  g.Redraw();
  EXPECT_TRUE(g.Plot()->legend->visible());
  EXPECT_TRUE(g.Plot()->legend->hasItemWithPlottable(g.Plot()->graph(0)));
  EXPECT_EQ(g.Plot()->graph(0)->name(), QStringLiteral("Reflec Exp. UP"));
  // An inactive series hides its graph and drops out of the legend.
  s.SetActive(false);
  g.Redraw();
  EXPECT_FALSE(g.Plot()->graph(0)->visible());
  EXPECT_FALSE(g.Plot()->legend->hasItemWithPlottable(g.Plot()->graph(0)));
}

TEST(TxyGraph, ErrorBarsFollowTheSeriesSwitch) {
  TxyGraph g;
  TDataSeries& s = g.Series(1);
  s.AddWithError(1, 10, 0.5);
  s.AddWithError(0, 20, 1.5);
  g.Redraw();
  // Returns the last QCPErrorBars plottable, or null if the graph has not created one yet.
  auto bars = [&g] {
    QCPErrorBars* found = nullptr;
    for (int i = 0; i < g.Plot()->plottableCount(); ++i) {
      if (auto* b = qobject_cast<QCPErrorBars*>(g.Plot()->plottable(i))) found = b;
    }
    return found;
  };
  EXPECT_TRUE(bars() == nullptr || !bars()->visible());
  s.SetShowErrorBars(true);
  g.Redraw();
  QCPErrorBars* b = bars();
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->visible());
  ASSERT_EQ(b->dataCount(), 2);
  // The point at x = 0 was added second but sorts first, so its error of 1.5 is at index 0.
  EXPECT_EQ(b->data()->at(0).errorPlus, 1.5);  // in x order, with its point
  s.SetShowErrorBars(false);
  g.Redraw();
  EXPECT_FALSE(b->visible());
}

TEST(TxyGraph, AxesLogScaleLimitsStepAndAutomaticSizing) {
  TxyGraph g;
  g.YAxis().SetLog(true);
  g.YAxis().SetMin(1e-5);
  g.YAxis().SetMax(1);
  g.XAxis().SetMin(0);
  g.XAxis().SetMax(1);
  g.XAxis().SetStep(0.2);
  // With the automatic step off, the x axis uses a fixed ticker with the 0.2 step.
  g.XAxis().SetAutoStep(false);
  g.XAxis().SetTitle(QStringLiteral("Q (A-1)"));
  g.Redraw();
  EXPECT_EQ(g.Plot()->yAxis->scaleType(), QCPAxis::stLogarithmic);
  EXPECT_DOUBLE_EQ(g.Plot()->yAxis->range().lower, 1e-5);
  EXPECT_EQ(g.Plot()->xAxis->label(), QStringLiteral("Q (A-1)"));
  auto fixed = g.Plot()->xAxis->ticker().dynamicCast<QCPAxisTickerFixed>();
  ASSERT_TRUE(fixed);
  EXPECT_DOUBLE_EQ(fixed->tickStep(), 0.2);

  // Automatic sizing takes the active series' range (positive values only
  // on a logarithmic axis).
  TDataSeries& s = g.Series(1);
  // On the logarithmic y axis the value 0 is ignored when sizing, so the y minimum becomes 1e-3.
  s.Add(0.02, 0);
  s.Add(0.05, 1e-3);
  s.Add(0.30, 0.5);
  g.XAxis().SetAutoSize(true);
  g.YAxis().SetAutoSize(true);
  g.Redraw();
  EXPECT_DOUBLE_EQ(g.XAxis().Min(), 0.02);
  EXPECT_DOUBLE_EQ(g.XAxis().Max(), 0.30);
  EXPECT_DOUBLE_EQ(g.YAxis().Min(), 1e-3);
  EXPECT_DOUBLE_EQ(g.YAxis().Max(), 0.5);
  EXPECT_FALSE(g.ShowsError());
}

TEST(TxyGraph, UnusableLimitsShowTheErrorCaption) {
  TxyGraph g;
  g.SetErrorCaption(QStringLiteral("MAX/MIN VALUES INCONSISTENT"));
  const struct {
    double min, max;
    bool log;
  } bad[] = {{1, 1, false}, {2, 1, false}, {0, 1, true}, {-1, 1, true}};
  for (const auto& c : bad) {
    g.YAxis().SetLog(c.log);
    g.YAxis().SetMin(c.min);
    g.YAxis().SetMax(c.max);
    g.Redraw();
    EXPECT_TRUE(g.ShowsError()) << c.min << " " << c.max << " " << c.log;
  }
  // After the loop the axis is logarithmic with a maximum of 1, so a minimum of 1e-6 makes the
  // limits usable again.
  g.YAxis().SetMin(1e-6);
  g.Redraw();
  EXPECT_FALSE(g.ShowsError());
}

// A chart with little height (the reflectivity display's lower one): the
// numbers of its self-stepping y axis keep apart, also on a log scale; a
// taller chart keeps its usual ticks.
TEST(TxyGraph, ShortChartsNumbersDoNotRunIntoEachOther) {
  // 40 points for each scale on a 110-pixel-high chart.
  for (const bool log : {false, true}) {
    SCOPED_TRACE(log ? "log" : "linear");
    TxyGraph g;
    g.resize(500, 110);
    g.SetTitle(QStringLiteral("DIFFERENCE"));
    g.YAxis().SetLog(log);
    g.YAxis().SetAutoSize(true);
    g.XAxis().SetAutoSize(true);
    for (int i = 1; i <= 40; ++i)
      g.Series(1).Add(0.025 * i, log ? std::pow(10.0, -i / 8.0) : 0.0005 * i);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    g.Redraw();
    QTest::qWait(20);  // the drawing that follows the first layout
    QCPAxis* y = g.Plot()->yAxis;
    const QVector<double> ticks = y->tickVector();
    const QVector<QString> labels = y->tickVectorLabels();
    ASSERT_GE(ticks.size(), 2);
    const double height = QFontMetrics(y->tickLabelFont()).height();
    int shown = 0;
    double last = 0;
    for (int i = 0; i < ticks.size(); ++i) {
      // Ticks outside the visible range are skipped; each pair of neighbouring shown ticks must be
      // at least one label font height apart in pixels.
      if (!y->range().contains(ticks[i])) continue;
      const double pixel = y->coordToPixel(ticks[i]);
      if (shown++ > 0) {
        EXPECT_GE(std::fabs(pixel - last), height) << labels[i].toStdString();
      }
      last = pixel;
    }
    EXPECT_GE(shown, 2);
  }
  TxyGraph tall;
  tall.resize(500, 400);
  tall.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tall));
  tall.Redraw();
  QTest::qWait(20);
  // Without the crowding of a short chart, the y ticker keeps a tick count of 5.
  EXPECT_EQ(tall.Plot()->yAxis->ticker()->tickCount(), 5);
}

TEST(TxyGraph, MousePositionToAxisValues) {
  TxyGraph g;
  g.resize(600, 400);
  g.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
  g.XAxis().SetMin(0);
  g.XAxis().SetMax(2);
  g.YAxis().SetLog(true);
  g.YAxis().SetMin(1e-4);
  g.YAxis().SetMax(1);
  g.Redraw();
  // This pixel corresponds to x = 0.5 and y = 1e-2; the log value is checked as log10 so that the
  // tolerance holds on the log scale.
  const QPoint p(static_cast<int>(g.Plot()->xAxis->coordToPixel(0.5)),
                 static_cast<int>(g.Plot()->yAxis->coordToPixel(1e-2)));
  double x, y;
  ASSERT_TRUE(g.MouseToValues(p, x, y));
  EXPECT_NEAR(x, 0.5, 0.01);
  EXPECT_NEAR(std::log10(y), -2, 0.03);
  // A point outside the plot area yields no values.
  EXPECT_FALSE(g.MouseToValues(QPoint(-50, -50), x, y));

  QSignalSpy moved(&g, &TxyGraph::MouseMoved);
  QTest::mouseMove(g.Plot(), p);
  ASSERT_GE(moved.count(), 1);
  EXPECT_NEAR(moved.last().at(0).toDouble(), 0.5, 0.01);

  TDataSeries& s = g.Series(1);
  int index;
  double px, py;
  EXPECT_FALSE(g.NearestPoint(1, p, index, px, py));  // empty
  s.Add(0.1, 1);
  s.Add(0.6, 2);
  s.Add(1.5, 3);
  g.Redraw();
  // The mouse is at x = 0.5, and 0.6 is the nearest x value, so NearestPoint returns index 1 with
  // the point (0.6, 2).
  ASSERT_TRUE(g.NearestPoint(1, p, index, px, py));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(px, 0.6);
  EXPECT_EQ(py, 2);
}

TEST(TxyGraph, PrintsToPdfAndCopiesToTheClipboard) {
  TxyGraph g;
  g.SetTitle(QStringLiteral("SPECULAR REFLECTIVITY"));
  g.Series(1).Add(0.1, 0.5);
  g.Series(1).Add(0.2, 0.25);
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("chart.pdf"));
  ASSERT_TRUE(g.PrintToPdf(file));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // A PDF file begins with the "%PDF" header.
  EXPECT_TRUE(f.read(5).startsWith("%PDF"));
  EXPECT_GT(f.size(), 500);

  QApplication::clipboard()->clear();
  g.CopyToClipboard();
  EXPECT_FALSE(QApplication::clipboard()->pixmap().isNull());
}

}  // namespace

namespace {

TEST(TxyGraph, MarksAreVerticalLinesThatMove) {
  TxyGraph g;
  g.YAxis().SetLog(true);
  g.YAxis().SetMin(1e-4);
  g.YAxis().SetMax(1);
  // Moving a mark that does not exist fails, and its position reads as NaN.
  EXPECT_FALSE(g.MoveMark(1, 0.5));
  EXPECT_TRUE(std::isnan(g.MarkX(1)));
  g.SetMark(1, 0.25, QColor(0xFF, 0, 0), QStringLiteral("1"));
  g.SetMark(2, 0.75, QColor(0, 0, 0xFF), QStringLiteral("2"));
  EXPECT_TRUE(g.HasMark(2));
  EXPECT_TRUE(g.MoveMark(1, 0.4));
  EXPECT_EQ(g.MarkX(1), 0.4);
  EXPECT_EQ(g.MarkX(2), 0.75);
  g.Redraw();
  // The test expects plot item 1 to be the red line of mark 1, whose start is at the moved x of
  // 0.4.
  auto* line = qobject_cast<QCPItemLine*>(g.Plot()->item(1));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->start->coords().x(), 0.4);
  EXPECT_EQ(line->pen().color(), QColor(0xFF, 0, 0));
}

}  // namespace
