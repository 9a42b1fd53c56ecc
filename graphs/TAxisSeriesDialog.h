// TAxisSeriesDialog: the settings of one chart (the reflectivity display, the
// curve windows) on two pages: "Axes" (chart title, legend, and per axis its
// title, limits, step, scale and automatic sizing and stepping) and "Series"
// (per series its name, whether it is shown, and how it is drawn). OK applies
// the changes.
#pragma once

#include <QDialog>
#include <vector>

class QCheckBox;
class QLineEdit;
class QTabWidget;
class QTableWidget;
class TEditReal;
class TxyGraph;
class TAxis;

class TAxisSeriesDialog : public QDialog {
  Q_OBJECT
 public:
  enum Page { AxesPage = 0, SeriesPage = 1 };
  // Shows the chart's current settings, opened at the page given.
  TAxisSeriesDialog(TxyGraph* chart, Page page, QWidget* parent = nullptr);

  // Writes the dialog's settings into the chart and redraws it (what OK does).
  void Apply();

  QTabWidget* Pages = nullptr;
  QLineEdit* ChartTitle = nullptr;
  QCheckBox* LegendBox = nullptr;
  struct AxisControls {
    QLineEdit* Title = nullptr;
    TEditReal* Min = nullptr;
    TEditReal* Max = nullptr;
    TEditReal* Step = nullptr;
    QCheckBox* Log = nullptr;
    QCheckBox* AutoSize = nullptr;
    QCheckBox* AutoStep = nullptr;
  };
  AxisControls XControls, YControls;
  // One row per series of the chart: number, name, shown, points, line, error bars.
  QTableWidget* SeriesTable = nullptr;

 private:
  QWidget* MakeAxisBox(const QString& caption, TAxis& axis, AxisControls& c);
  static void ApplyAxis(TAxis& axis, const AxisControls& c);

  TxyGraph* chart_;
  std::vector<int> numbers_;  // the series number of each table row
};
