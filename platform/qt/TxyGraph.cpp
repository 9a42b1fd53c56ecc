/*
 * Draws x-y series on a QCustomPlot inside a widget. TDataSeries keeps its own points sorted by x
 * and copies them into a QCPGraph and its error bars only when the chart is drawn; TAxis keeps the
 * wanted limits, step, scale and title and hands them to a QCPAxis; TxyGraph owns the plot, the
 * series by number, vertical marks and an error text. Setters mark state changed and call
 * RequestRedraw, which queues one Redraw, so a run of changes costs one drawing. Redraw syncs
 * changed series, sizes self-sizing axes from the data, applies both axes, shows the error text
 * for unusable limits and replots.
 */
#include "platform/qt/TxyGraph.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLocale>
#include <QPrintDialog>
#include <QPrinter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Default colours of series 1, 2, 3, ... (cycled).
QColor DefaultColor(int number) {
  static const QColor colors[] = {Qt::black,    Qt::red,         Qt::blue,       Qt::darkGreen,
                                  Qt::magenta,  Qt::darkCyan,    Qt::darkYellow, Qt::darkRed,
                                  Qt::darkBlue, Qt::darkMagenta, Qt::gray,       Qt::darkGray};
  const int n = static_cast<int>(std::size(colors));
  // The double modulo keeps the index in range for every number: 1 gives black, 13 black again,
  // and 0 the last colour.
  return colors[((number - 1) % n + n) % n];
}

Qt::PenStyle PenStyleOf(TLineStyle s) {
  switch (s) {
    case TLineStyle::Dash:
      return Qt::DashLine;
    case TLineStyle::Dot:
      return Qt::DotLine;
    case TLineStyle::DashDot:
      return Qt::DashDotLine;
    case TLineStyle::None:
      return Qt::NoPen;
    case TLineStyle::Solid:
      break;
  }
  // Solid, and any style the switch does not list, draw a solid line.
  return Qt::SolidLine;
}

// The smallest and largest coordinate of the active series (positive values
// only for a logarithmic axis); false when there is none.
template <typename Get>
bool DataRange(const std::map<int, std::unique_ptr<TDataSeries>>& series, bool positiveOnly,
               Get get, double& lo, double& hi) {
  // Starts from an empty range, lo at +infinity and hi at -infinity, so lo <= hi holds at the end
  // only when some point passed the filters.
  lo = std::numeric_limits<double>::infinity();
  hi = -std::numeric_limits<double>::infinity();
  for (const auto& [n, s] : series) {
    if (!s->Active()) continue;
    for (const TxyPoint& p : s->Points()) {
      const double v = get(p);
      // NaN and infinite values are skipped, and so are zero and negative ones when positiveOnly
      // is set.
      if (!std::isfinite(v) || (positiveOnly && v <= 0)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  return lo <= hi;
}

// The number of ticks a self-stepping axis aims at: five, fewer on a short
// vertical axis, so that its numbers never run into each other (each label
// keeps about two label heights of room for the step it aims at).
int TickCountFor(const QCPAxis* axis) {
  constexpr int kDefault = 5;
  if (axis->orientation() != Qt::Vertical || axis->axisRect() == nullptr) return kDefault;
  const int length = axis->axisRect()->height();
  if (length <= 0) return kDefault;
  const int label = QFontMetrics(axis->tickLabelFont()).height();
  // Two label heights per tick, between 2 and 5: a 100 px axis with 16 px labels gives 100 / 32 =
  // 3 ticks, 400 px gives 12 clamped to 5, and 40 px gives 1 raised to 2.
  return std::clamp(length / (2 * std::max(label, 1)), 2, kDefault);
}

}  // namespace

// ---------------------------------------------------------------- series

TDataSeries::TDataSeries(TxyGraph* owner, int number)
    : owner_(owner),
      number_(number),
      name_(QStringLiteral("Serie %1").arg(number)),
      lineColor_(DefaultColor(number)),
      pointColor_(DefaultColor(number)) {
  QCustomPlot* plot = owner_->plot_;
  // Each series owns one graph on the plot's main axes, made at once with the series.
  graph_ = plot->addGraph(plot->xAxis, plot->yAxis);
  graph_->setName(name_);
}

void TDataSeries::Changed() {
  // dirty_ makes the next Redraw sync this series; inside a batch no redraw is queued, and
  // EndBatch draws once.
  dirty_ = true;
  if (!batch_) owner_->RequestRedraw();
}

void TDataSeries::SetName(const QString& name) {
  name_ = name;
  Changed();
}

void TDataSeries::AddWithErrors(double x, double y, double xError, double yError) {
  // After the last point whose x is not greater: equal x keep their order.
  if (replaceSameX_) {
    // With replaceSameX_, the first point at an equal x is overwritten and keeps its number, so
    // the count does not grow.
    auto same = std::lower_bound(points_.begin(), points_.end(), x,
                                 [](const TxyPoint& p, double v) { return p.x < v; });
    if (same != points_.end() && same->x == x) {
      *same = TxyPoint{x, y, xError, yError, same->number};
      Changed();
      return;
    }
  }
  // upper_bound puts a new point after every point with an equal x, so points at the same x stay
  // in the order they were added.
  auto at = std::upper_bound(points_.begin(), points_.end(), x,
                             [](double v, const TxyPoint& p) { return v < p.x; });
  // Numbers grow with each insert and are not reused before Clear, so a number keeps naming its
  // point when others are inserted before it.
  points_.insert(at, TxyPoint{x, y, xError, yError, nextNumber_++});
  Changed();
}

void TDataSeries::Clear() {
  points_.clear();
  // Numbering starts again from 0 after a clear.
  nextNumber_ = 0;
  Changed();
}

bool TDataSeries::PointByNumber(int number, TxyPoint& point) const {
  // A linear search, since the points are sorted by x, not by number.
  for (const TxyPoint& p : points_) {
    if (p.number != number) continue;
    point = p;
    return true;
  }
  return false;
}

void TDataSeries::EndBatch() {
  batch_ = false;
  // Draws at once instead of queueing; with batch_ now false, Redraw syncs this series too.
  owner_->Redraw();
}

void TDataSeries::SetActive(bool active) {
  active_ = active;
  Changed();
}

void TDataSeries::SetShowErrorBars(bool show) {
  showErrorBars_ = show;
  Changed();
}

void TDataSeries::SetDrawPoints(bool draw) {
  drawPoints_ = draw;
  Changed();
}

void TDataSeries::SetLineColor(const QColor& c) {
  lineColor_ = c;
  Changed();
}

void TDataSeries::SetPointColor(const QColor& c) {
  pointColor_ = c;
  Changed();
}

void TDataSeries::SetLineStyle(TLineStyle style) {
  lineStyle_ = style;
  Changed();
}

void TDataSeries::Sync() {
  const int n = Count();
  // The error values go to the bars as magnitudes, since the bars take one symmetric error per
  // point.
  QVector<double> keys(n), values(n), xErrors(n), yErrors(n);
  bool anyX = false;
  for (int i = 0; i < n; ++i) {
    keys[i] = points_[i].x;
    values[i] = points_[i].y;
    xErrors[i] = std::fabs(points_[i].xError);
    yErrors[i] = std::fabs(points_[i].yError);
    anyX = anyX || xErrors[i] != 0;
  }
  // true tells the graph its keys are already sorted, which the insertion order of points_ keeps.
  graph_->setData(keys, values, true);
  graph_->setName(name_);
  QPen pen(lineColor_);
  pen.setStyle(PenStyleOf(lineStyle_));
  graph_->setPen(pen);
  // None drops the connecting line; points still show when drawPoints_ is set.
  graph_->setLineStyle(lineStyle_ == TLineStyle::None ? QCPGraph::lsNone : QCPGraph::lsLine);
  graph_->setScatterStyle(
      drawPoints_ ? QCPScatterStyle(QCPScatterStyle::ssCircle, pointColor_, pointColor_, 5)
                  : QCPScatterStyle(QCPScatterStyle::ssNone));
  graph_->setVisible(active_);
  // Hidden series leave the legend, and so do empty ones when legendSkipsEmpty_ is set.
  if (active_ && !(owner_->legendSkipsEmpty_ && points_.empty())) {
    graph_->addToLegend();
  } else {
    graph_->removeFromLegend();
  }
  QCustomPlot* plot = owner_->plot_;
  const bool bars = showErrorBars_ && active_;
  // Bar objects are made at first need and kept afterwards; when bars are switched off they are
  // only hidden.
  if (bars && yBars_ == nullptr) {
    yBars_ = new QCPErrorBars(plot->xAxis, plot->yAxis);
    yBars_->setErrorType(QCPErrorBars::etValueError);
    yBars_->setDataPlottable(graph_);
    yBars_->removeFromLegend();
  }
  // Bars along x are made only once some point has a nonzero x error.
  if (bars && anyX && xBars_ == nullptr) {
    xBars_ = new QCPErrorBars(plot->xAxis, plot->yAxis);
    xBars_->setErrorType(QCPErrorBars::etKeyError);
    xBars_->setDataPlottable(graph_);
    xBars_->removeFromLegend();
  }
  // Existing bars get fresh data even while hidden, so they fit the points when shown again.
  if (yBars_ != nullptr) {
    yBars_->setData(yErrors);
    yBars_->setPen(QPen(lineColor_));
    yBars_->setVisible(bars);
  }
  if (xBars_ != nullptr) {
    xBars_->setData(xErrors);
    xBars_->setPen(QPen(lineColor_));
    xBars_->setVisible(bars && anyX);
  }
  dirty_ = false;
}

// ---------------------------------------------------------------- axis

void TAxis::SetMin(double v) {
  // Like every axis setter, this only stores the value; the next Redraw hands it to the plot
  // through Apply.
  min_ = v;
  owner_->RequestRedraw();
}

void TAxis::SetMax(double v) {
  max_ = v;
  owner_->RequestRedraw();
}

void TAxis::SetStep(double v) {
  step_ = v;
  owner_->RequestRedraw();
}

void TAxis::SetLog(bool log) {
  log_ = log;
  owner_->RequestRedraw();
}

void TAxis::SetAutoSize(bool on) {
  autoSize_ = on;
  owner_->RequestRedraw();
}

void TAxis::SetAutoStep(bool on) {
  autoStep_ = on;
  owner_->RequestRedraw();
}

void TAxis::SetTitle(const QString& title) {
  title_ = title;
  owner_->RequestRedraw();
}

// A compile-time check that the largest limit stays within the range the plot can take.
static_assert(TAxis::kLargestLimit <= 1e250, "the plot takes no wider range");

bool TAxis::LimitsValid() const {
  // Usable limits are finite, with min below max and min above 0 on a log scale; 0..10 is unusable
  // on a log axis.
  return std::isfinite(min_) && std::isfinite(max_) && min_ < max_ && (!log_ || min_ > 0);
}

void TAxis::Apply() {
  axis_->setLabel(title_);
  if (log_) {
    axis_->setScaleType(QCPAxis::stLogarithmic);
    auto ticker = QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog);
    ticker->setTickCount(TickCountFor(axis_));
    axis_->setTicker(ticker);
    // The 'b' flag in QCustomPlot's number format writes powers of ten in raised form.
    axis_->setNumberFormat(QStringLiteral("gb"));
  } else {
    axis_->setScaleType(QCPAxis::stLinear);
    axis_->setNumberFormat(QStringLiteral("g"));
    // A fixed step only when it gives a sensible number of ticks.
    if (!autoStep_ && step_ > 0 && LimitsValid() && (max_ - min_) / step_ <= 200) {
      auto ticker = QSharedPointer<QCPAxisTickerFixed>(new QCPAxisTickerFixed);
      ticker->setTickStep(step_);
      // ssNone keeps the step exactly as given instead of letting the ticker widen it.
      ticker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
      axis_->setTicker(ticker);
    } else {
      auto ticker = QSharedPointer<QCPAxisTicker>(new QCPAxisTicker);
      ticker->setTickCount(TickCountFor(axis_));
      axis_->setTicker(ticker);
    }
  }
  // Unusable limits leave the plot's range as it was; Redraw then shows the error text.
  if (LimitsValid()) axis_->setRange(min_, max_);
}

// ---------------------------------------------------------------- chart

TxyGraph::TxyGraph(QWidget* parent) : QWidget(parent), plot_(new QCustomPlot(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(plot_);
  // Mouse tracking makes mouseMove arrive without a pressed button.
  plot_->setMouseTracking(true);
  // The chart uses no keys: a click on it (placing a cursor) leaves the
  // keyboard focus, and an edit in a number box, where they were.
  plot_->setFocusPolicy(Qt::NoFocus);
  // Axis numbers always use "." whatever the desktop's language.
  plot_->setLocale(QLocale::c());
  // The legend stays hidden until SetLegendVisible turns it on.
  plot_->legend->setVisible(false);
  xAxis_.reset(new TAxis(this, plot_->xAxis));
  yAxis_.reset(new TAxis(this, plot_->yAxis));
  errorText_ = new QCPItemText(plot_);
  // Ratio coordinates at 0.5, 0.5 keep the error text centred in the plotting area through any
  // resize or range change.
  errorText_->position->setType(QCPItemPosition::ptAxisRectRatio);
  errorText_->position->setCoords(0.5, 0.5);
  errorText_->setPositionAlignment(Qt::AlignCenter);
  errorText_->setColor(Qt::red);
  errorText_->setVisible(false);
  connect(plot_, &QCustomPlot::mouseMove, this, &TxyGraph::OnPlotMouseMove);
  connect(plot_, &QCustomPlot::mousePress, this, [this](QMouseEvent* event) {
    // The point is passed in this widget's coordinates, the frame MouseToValues expects.
    emit MousePressed(plot_->mapTo(this, event->position().toPoint()), event->button());
  });
  // Once the plotting area has its size (first drawing, a resized window),
  // the self-stepping axes aim at a number of ticks that fits it; the chart
  // is drawn again when that number changed.
  connect(plot_, &QCustomPlot::afterLayout, this, [this] {
    bool changed = false;
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis}) {
      const QSharedPointer<QCPAxisTicker> ticker = axis->ticker();
      const int wanted = TickCountFor(axis);
      if (ticker.isNull() || ticker->tickCount() == wanted) continue;
      ticker->setTickCount(wanted);
      changed = true;
    }
    // rpQueuedReplot defers the drawing to the event loop instead of replotting from inside the
    // current replot.
    if (changed) plot_->replot(QCustomPlot::rpQueuedReplot);
  });
  xAxis_->Apply();
  yAxis_->Apply();
}

TxyGraph::~TxyGraph() = default;

TDataSeries& TxyGraph::Series(int n) {
  auto it = series_.find(n);
  if (it == series_.end()) {
    // A new series gets its default name and colour; the map holds pointers, so references handed
    // out stay valid as other series are added.
    it = series_.emplace(n, std::unique_ptr<TDataSeries>(new TDataSeries(this, n))).first;
    RequestRedraw();
  }
  return *it->second;
}

void TxyGraph::ClearAll() {
  // Only the points go; the series keep their names, colours and settings.
  for (auto& [n, s] : series_) s->Clear();
}

void TxyGraph::SetMark(int n, double x, const QColor& color, const QString& caption) {
  Mark& m = marks_[n];
  // The line and caption of a mark are made on its first use and reused afterwards.
  if (m.line == nullptr) {
    m.line = new QCPItemLine(plot_);
    for (QCPItemPosition* p : {m.line->start, m.line->end}) {
      // x is in data coordinates and y a fraction of the plotting area, so the line spans its full
      // height whatever the y range.
      p->setTypeX(QCPItemPosition::ptPlotCoords);
      p->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    m.caption = new QCPItemText(plot_);
    m.caption->position->setTypeX(QCPItemPosition::ptPlotCoords);
    m.caption->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
    m.caption->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    // Unclipped, so the caption, anchored by its bottom at the top edge, can show above the
    // plotting area.
    m.caption->setClipToAxisRect(false);
  }
  m.line->setPen(QPen(color));
  m.caption->setColor(color);
  m.caption->setText(caption);
  MoveMark(n, x);
}

bool TxyGraph::MoveMark(int n, double x) {
  const auto it = marks_.find(n);
  // An unknown mark number changes nothing and returns false.
  if (it == marks_.end()) return false;
  Mark& m = it->second;
  m.x = x;
  m.line->start->setCoords(x, 1);  // bottom of the plotting area
  m.line->end->setCoords(x, 0);    // top
  m.caption->position->setCoords(x, 0);
  RequestRedraw();
  return true;
}

double TxyGraph::MarkX(int n) const {
  const auto it = marks_.find(n);
  // NaN for a mark that was never set.
  return it == marks_.end() ? std::numeric_limits<double>::quiet_NaN() : it->second.x;
}

void TxyGraph::SetTitle(const QString& title) {
  title_ = title;
  if (titleElement_ == nullptr) {
    // The first title inserts a row above the plotting area; later calls only change its text.
    plot_->plotLayout()->insertRow(0);
    titleElement_ = new QCPTextElement(plot_, title, QFont(font().family(), 11, QFont::Bold));
    plot_->plotLayout()->addElement(0, 0, titleElement_);
  } else {
    titleElement_->setText(title);
  }
  RequestRedraw();
}

bool TxyGraph::LegendVisible() const { return legendVisible_; }

void TxyGraph::SetLegendVisible(bool visible) {
  legendVisible_ = visible;
  plot_->legend->setVisible(visible);
  RequestRedraw();
}

void TxyGraph::SetErrorCaption(const QString& caption) {
  errorCaption_ = caption;
  // Only the text is set here; whether it shows is decided by the axis limits in Redraw.
  errorText_->setText(caption);
}

// Reflects the state of the last Redraw.
bool TxyGraph::ShowsError() const { return errorText_->visible(); }

void TxyGraph::RequestRedraw() {
  // Only the first request queues a call; Redraw clears the flag, so a direct Redraw before the
  // queued call runs makes that call do nothing.
  if (redrawQueued_) return;
  redrawQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (redrawQueued_) Redraw();
      },
      Qt::QueuedConnection);
}

void TxyGraph::AutoSizeAxes() {
  const auto size = [this](TAxis& axis, bool isX) {
    // An axis that does not size itself keeps its limits.
    if (!axis.autoSize_) return;
    double lo, hi;
    const bool found = isX ? DataRange(
                                 series_, axis.log_, [](const TxyPoint& p) { return p.x; }, lo, hi)
                           : DataRange(
                                 series_, axis.log_, [](const TxyPoint& p) { return p.y; }, lo, hi);
    if (!found) return;
    // A single value gets a span around it: 5 on a log axis gives 0.5..50, 5 on a linear one
    // 4.5..5.5, and 0 gives -1..1.
    if (lo == hi) {
      if (axis.log_) {
        lo /= 10;
        hi *= 10;
      } else {
        const double d = lo == 0 ? 1 : std::fabs(lo) * 0.1;
        lo -= d;
        hi += d;
      }
    }
    // Written to the fields directly, so no further redraw is queued.
    axis.min_ = lo;
    axis.max_ = hi;
  };
  size(*xAxis_, true);
  size(*yAxis_, false);
}

void TxyGraph::Redraw() {
  // Cleared first, so a change made while drawing queues a new redraw.
  redrawQueued_ = false;
  for (auto& [n, s] : series_) {
    // Series inside a batch stay unsynced until EndBatch.
    if (s->dirty_ && !s->batch_) s->Sync();
  }
  // A legend that would list nothing is not drawn at all.
  plot_->legend->setVisible(legendVisible_ &&
                            (!legendSkipsEmpty_ || plot_->legend->itemCount() > 0));
  AutoSizeAxes();
  xAxis_->Apply();
  yAxis_->Apply();
  errorText_->setText(errorCaption_);
  // The error text shows whenever either axis has unusable limits.
  errorText_->setVisible(!xAxis_->LimitsValid() || !yAxis_->LimitsValid());
  plot_->replot();
  emit Redrawn();
}

bool TxyGraph::MouseToValues(const QPoint& pos, double& x, double& y) const {
  const QPoint p = plot_->mapFrom(this, pos);
  // The values are computed even outside the plotting area; the return tells whether pos lies
  // inside it.
  x = plot_->xAxis->pixelToCoord(p.x());
  y = plot_->yAxis->pixelToCoord(p.y());
  return plot_->axisRect()->rect().contains(p);
}

bool TxyGraph::NearestPoint(int n, const QPoint& pos, int& index, double& x, double& y) const {
  const auto it = series_.find(n);
  if (it == series_.end() || it->second->Count() == 0) return false;
  double mx, my;
  MouseToValues(pos, mx, my);
  const QCPRange range = plot_->xAxis->range();
  // Written as a negation so that a NaN position is refused as well.
  if (!(mx >= range.lower && mx <= range.upper)) return false;
  const std::vector<TxyPoint>& pts = it->second->Points();
  auto at = std::lower_bound(pts.begin(), pts.end(), mx,
                             [](const TxyPoint& p, double v) { return p.x < v; });
  size_t i = static_cast<size_t>(at - pts.begin());
  // lower_bound finds the first point at or right of mx; the left neighbour wins when it is at
  // least as close, and past the end the last point is taken. With x 1 and 4 and mx 2.5, 1.5 <=
  // 1.5 picks the point at 1.
  if (i == pts.size() || (i > 0 && mx - pts[i - 1].x <= pts[i].x - mx)) --i;
  index = static_cast<int>(i);
  x = pts[i].x;
  y = pts[i].y;
  return true;
}

bool TxyGraph::NearestPointInX(int n, double mx, int& number, double& x, double& y) const {
  const auto it = series_.find(n);
  if (it == series_.end() || it->second->Count() == 0) return false;
  const QCPRange range = plot_->xAxis->range();
  if (!(mx >= range.lower && mx <= range.upper)) return false;
  const std::vector<TxyPoint>& pts = it->second->Points();
  auto at = std::lower_bound(pts.begin(), pts.end(), mx,
                             [](const TxyPoint& p, double v) { return p.x < v; });
  size_t i = static_cast<size_t>(at - pts.begin());
  if (i == pts.size() || (i > 0 && mx - pts[i - 1].x <= pts[i].x - mx)) --i;
  // The point's number, unlike its index, still names it after later inserts.
  number = pts[i].number;
  x = pts[i].x;
  y = pts[i].y;
  return true;
}

// The range actually shown, which can differ from the axis limits when those are unusable.
double TxyGraph::ShownXMin() const { return plot_->xAxis->range().lower; }
double TxyGraph::ShownXMax() const { return plot_->xAxis->range().upper; }
double TxyGraph::ShownYMin() const { return plot_->yAxis->range().lower; }
double TxyGraph::ShownYMax() const { return plot_->yAxis->range().upper; }

void TxyGraph::OnPlotMouseMove(QMouseEvent* event) {
  const QPoint p = plot_->mapTo(this, event->position().toPoint());
  double x, y;
  MouseToValues(p, x, y);
  emit MouseMoved(x, y);
}

bool TxyGraph::PrintTo(QPrinter& printer) {
  // Redraw first, so changes still queued appear in the output.
  Redraw();
  QCPPainter painter;
  if (!painter.begin(&printer)) return false;
  // Drawn at the chart's size on screen (or a usual size when it is hidden),
  // scaled to fill the page.
  const int w = plot_->width() >= 100 ? plot_->width() : 800;
  const int h = plot_->height() >= 100 ? plot_->height() : 600;
  const QRectF page = printer.pageRect(QPrinter::DevicePixel);
  // One factor for both directions keeps the proportions: 800x600 on an 8000x5000 page gives
  // min(10, 8.33) = 8.33.
  const double scale = std::min(page.width() / w, page.height() / h);
  // Each setMode call adds its flag, so both vector output and no caching are on.
  painter.setMode(QCPPainter::pmVectorized);
  painter.setMode(QCPPainter::pmNoCaching);
  painter.scale(scale, scale);
  plot_->toPainter(&painter, w, h);
  return painter.end();
}

bool TxyGraph::PrintToPdf(const QString& file) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(file);
  // Landscape suits the chart's wider-than-high default size.
  printer.setPageOrientation(QPageLayout::Landscape);
  return PrintTo(printer);
}

bool TxyGraph::Print() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  QPrintDialog dialog(&printer, this);
  // A cancelled print dialog prints nothing and returns false.
  if (dialog.exec() != QDialog::Accepted) return false;
  return PrintTo(printer);
}

void TxyGraph::CopyToClipboard() {
  Redraw();
  const int w = plot_->width() >= 100 ? plot_->width() : 800;
  const int h = plot_->height() >= 100 ? plot_->height() : 600;
  // The pixmap uses the same size rule as printing.
  QApplication::clipboard()->setPixmap(plot_->toPixmap(w, h));
}
