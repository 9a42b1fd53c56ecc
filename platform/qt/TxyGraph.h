// The chart of the program's curve windows, drawn with QCustomPlot: numbered
// series created on first use, each keeping its points ordered by x, with
// optional error bars; linear or logarithmic axes that may size and step
// themselves; a legend; mouse positions converted to axis values; printing
// (a PDF file or a printer) and a copy of the picture to the clipboard.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

class QCustomPlot;
class QCPAxis;
class QCPGraph;
class QCPErrorBars;
class QCPItemText;
class QMouseEvent;
class QPrinter;
class TxyGraph;

struct TxyPoint {
  double x = 0;
  double y = 0;
  double xError = 0;
  double yError = 0;
  // The point's number: the order of addition since the series was last
  // cleared, from 0.
  int number = 0;
};

enum class TLineStyle { Solid, Dash, Dot, DashDot, None };

// One numbered series of a chart. Changes are drawn at the next redraw of the
// chart (queued), or at once when a batch ends.
class TDataSeries {
 public:
  int Number() const { return number_; }

  const QString& Name() const { return name_; }
  void SetName(const QString& name);

  // Adds a point; the series stays ordered by x. A point of an x already
  // present goes after the points of that x, or replaces the first of them
  // (keeping its number) when the series replaces points of the same x.
  void Add(double x, double y) { AddWithErrors(x, y, 0, 0); }
  void AddWithError(double x, double y, double yError) { AddWithErrors(x, y, 0, yError); }
  void AddWithErrors(double x, double y, double xError, double yError);
  void Clear();
  int Count() const { return static_cast<int>(points_.size()); }
  // Whether a point added at an x already present replaces the old point
  // (off by default).
  bool ReplaceSameX() const { return replaceSameX_; }
  void SetReplaceSameX(bool on) { replaceSameX_ = on; }
  // The point numbered `number`: false when there is none.
  bool PointByNumber(int number, TxyPoint& point) const;
  // The reference value of the series (its zero line). Automatic until set;
  // it is kept for the windows that fix it and draws nothing.
  double Zero() const { return zero_; }
  bool AutoZero() const { return autoZero_; }
  void SetZero(double zero) {
    zero_ = zero;
    autoZero_ = false;
  }
  // Point i in x order (0 <= i < Count()).
  const TxyPoint& Point(int i) const { return points_.at(static_cast<size_t>(i)); }
  const std::vector<TxyPoint>& Points() const { return points_; }

  // Batch mode: changes are not drawn until the batch ends, which draws the
  // chart once.
  void BeginBatch() { batch_ = true; }
  void EndBatch();
  bool InBatch() const { return batch_; }

  // An inactive series is neither drawn nor listed in the legend.
  bool Active() const { return active_; }
  void SetActive(bool active);

  bool ShowErrorBars() const { return showErrorBars_; }
  void SetShowErrorBars(bool show);
  bool DrawPoints() const { return drawPoints_; }
  void SetDrawPoints(bool draw);
  QColor LineColor() const { return lineColor_; }
  void SetLineColor(const QColor& c);
  QColor PointColor() const { return pointColor_; }
  void SetPointColor(const QColor& c);
  TLineStyle LineStyle() const { return lineStyle_; }
  void SetLineStyle(TLineStyle style);

 private:
  friend class TxyGraph;
  TDataSeries(TxyGraph* owner, int number);
  void Changed();
  void Sync();  // copies the points and the look into the plot objects

  TxyGraph* owner_;
  int number_;
  QString name_;
  std::vector<TxyPoint> points_;
  bool batch_ = false;
  bool replaceSameX_ = false;
  int nextNumber_ = 0;
  double zero_ = 0;
  bool autoZero_ = true;
  bool active_ = true;
  bool showErrorBars_ = false;
  bool drawPoints_ = false;
  QColor lineColor_;
  QColor pointColor_;
  TLineStyle lineStyle_ = TLineStyle::Solid;
  bool dirty_ = true;
  QCPGraph* graph_ = nullptr;
  QCPErrorBars* yBars_ = nullptr;
  QCPErrorBars* xBars_ = nullptr;
};

// One axis of a chart. The limits set by hand are used when automatic sizing
// is off; with it on, the next redraw sets them from the active series.
class TAxis {
 public:
  double Min() const { return min_; }
  double Max() const { return max_; }
  double Step() const { return step_; }
  bool Log() const { return log_; }
  bool AutoSize() const { return autoSize_; }
  bool AutoStep() const { return autoStep_; }
  const QString& Title() const { return title_; }
  void SetMin(double v);
  void SetMax(double v);
  void SetStep(double v);
  void SetLog(bool log);
  void SetAutoSize(bool on);
  void SetAutoStep(bool on);
  void SetTitle(const QString& title);
  // Usable limits: min < max, both finite, and min > 0 on a logarithmic axis.
  bool LimitsValid() const;
  // The largest magnitude of a limit the chart draws (its plot's widest range).
  static constexpr double kLargestLimit = 1e250;

 private:
  friend class TxyGraph;
  TAxis(TxyGraph* owner, QCPAxis* axis) : owner_(owner), axis_(axis) {}
  void Apply();  // limits, scale type, ticker and title into the plot axis

  TxyGraph* owner_;
  QCPAxis* axis_;
  double min_ = 0;
  double max_ = 1;
  double step_ = 0.2;
  bool log_ = false;
  bool autoSize_ = false;
  bool autoStep_ = true;
  QString title_;
};

class TxyGraph : public QWidget {
  Q_OBJECT
 public:
  explicit TxyGraph(QWidget* parent = nullptr);
  ~TxyGraph() override;

  // Series n (n >= 1), created empty when the chart does not have it yet.
  TDataSeries& Series(int n);
  bool HasSeries(int n) const { return series_.count(n) != 0; }
  // The highest series number, 0 when there is none.
  int LastSeries() const { return series_.empty() ? 0 : series_.rbegin()->first; }
  // Clears every series.
  void ClearAll();

  // Numbered marks: vertical lines at an x value from the bottom to the top
  // of the plotting area, with a caption. SetMark creates or changes mark n.
  void SetMark(int n, double x, const QColor& color, const QString& caption);
  // Moves mark n (false when there is no such mark).
  bool MoveMark(int n, double x);
  bool HasMark(int n) const { return marks_.count(n) != 0; }
  // The x of mark n, NaN when there is none.
  double MarkX(int n) const;

  TAxis& XAxis() { return *xAxis_; }
  TAxis& YAxis() { return *yAxis_; }

  QString Title() const { return title_; }
  void SetTitle(const QString& title);
  bool LegendVisible() const;
  void SetLegendVisible(bool visible);
  // Whether the legend leaves out series without points, and is not drawn
  // when it would list none (off by default).
  bool LegendSkipsEmpty() const { return legendSkipsEmpty_; }
  void SetLegendSkipsEmpty(bool on) { legendSkipsEmpty_ = on; }
  // The text shown in place of the curves when an axis' limits are unusable.
  QString ErrorCaption() const { return errorCaption_; }
  void SetErrorCaption(const QString& caption);
  // Whether the last redraw showed the error caption.
  bool ShowsError() const;

  // Draws every pending change now.
  void Redraw();
  // Queues a redraw for when the event loop runs (several requests, one draw).
  void RequestRedraw();

  // Axis values under a position of this widget; false when the position lies
  // outside the plotting area (the values are computed anyway).
  bool MouseToValues(const QPoint& pos, double& x, double& y) const;
  // The point of series n nearest in x to the position: false when the series
  // is empty or the position lies outside the x axis' range.
  bool NearestPoint(int n, const QPoint& pos, int& index, double& x, double& y) const;
  // The point of series n nearest in x to the axis value mx: its number and
  // values; false when the series is empty or mx lies outside the x axis'
  // range as last drawn.
  bool NearestPointInX(int n, double mx, int& number, double& x, double& y) const;
  // The x axis' range as last drawn.
  double ShownXMin() const;
  double ShownXMax() const;
  double ShownYMin() const;
  double ShownYMax() const;

  // Prints the chart on the printer's page (the printer is set up by the
  // caller); false when the printer cannot be used.
  bool PrintTo(QPrinter& printer);
  // Writes the chart into a PDF file through the printer interface.
  bool PrintToPdf(const QString& file);
  // Asks for a printer and prints; false when cancelled.
  bool Print();
  // Puts a picture of the chart on the clipboard.
  void CopyToClipboard();

  QCustomPlot* Plot() const { return plot_; }

 signals:
  // The axis values under the mouse pointer, on every move over the chart.
  void MouseMoved(double x, double y);
  // A mouse button was pressed over the chart, at `pos` of this widget.
  void MousePressed(const QPoint& pos, Qt::MouseButton button);
  // The chart was drawn (at the end of every Redraw), with the axes' limits
  // as drawn.
  void Redrawn();

 private:
  friend class TDataSeries;
  friend class TAxis;
  void AutoSizeAxes();
  void OnPlotMouseMove(QMouseEvent* event);

  QCustomPlot* plot_;
  std::unique_ptr<TAxis> xAxis_;
  std::unique_ptr<TAxis> yAxis_;
  std::map<int, std::unique_ptr<TDataSeries>> series_;
  struct Mark {
    double x = 0;
    class QCPItemLine* line = nullptr;
    QCPItemText* caption = nullptr;
  };
  std::map<int, Mark> marks_;
  QString title_;
  QString errorCaption_;
  QCPItemText* errorText_ = nullptr;
  class QCPTextElement* titleElement_ = nullptr;
  bool redrawQueued_ = false;
  bool legendSkipsEmpty_ = false;
  bool legendVisible_ = false;
};
