/*
 * Builds a two-page settings dialog from a chart's current state and writes it back on OK. The
 * constructor reads the title, the legend, both axes (through MakeAxisBox, which fills one
 * AxisControls) and every existing series into the table, and records each row's series number in
 * numbers_. Apply walks the same controls: ApplyAxis for each axis, then for each table row the
 * series whose number numbers_ holds. Row order and numbers_ must therefore stay in step. The
 * chart is redrawn once, at the end of Apply.
 */
#include "graphs/TAxisSeriesDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "parser/ui/NumberBoxRoom.h"
#include "parser/ui/TEditReal.h"
#include "platform/qt/TxyGraph.h"

namespace {

// Table column indices. ColumnCount ends the list and sizes the table, so a new column goes before
// it and needs its own header label.
enum Column { NameColumn, ShownColumn, PointsColumn, LineColumn, ErrorColumn, ColumnCount };

// A checkable cell that is not editable: without Qt::ItemIsEditable the user can only toggle its
// check state, not change its text.
QTableWidgetItem* CheckItem(bool on) {
  auto* item = new QTableWidgetItem;
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
  item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  return item;
}

// Reads a check cell. The item must exist, which holds for every row and check column the
// constructor filled.
bool Checked(const QTableWidget* t, int row, int column) {
  return t->item(row, column)->checkState() == Qt::Checked;
}

}  // namespace

TAxisSeriesDialog::TAxisSeriesDialog(TxyGraph* chart, Page page, QWidget* parent)
    : QDialog(parent), chart_(chart) {
  setWindowTitle("Chart settings");
  auto* layout = new QVBoxLayout(this);
  Pages = new QTabWidget(this);
  layout->addWidget(Pages);

  auto* axes = new QWidget;
  auto* axesLayout = new QVBoxLayout(axes);
  auto* top = new QFormLayout;
  ChartTitle = new QLineEdit(chart->Title());
  top->addRow("Title", ChartTitle);
  LegendBox = new QCheckBox("Legend");
  LegendBox->setChecked(chart->LegendVisible());
  top->addRow(QString(), LegendBox);
  axesLayout->addLayout(top);
  auto* axisRow = new QHBoxLayout;
  axisRow->addWidget(MakeAxisBox("X axis", chart->XAxis(), XControls));
  axisRow->addWidget(MakeAxisBox("Y axis", chart->YAxis(), YControls));
  axesLayout->addLayout(axisRow);
  Pages->addTab(axes, "Axes");

  SeriesTable = new QTableWidget(0, ColumnCount);
  SeriesTable->setHorizontalHeaderLabels({"Name", "Shown", "Points", "Line", "Error bars"});
  SeriesTable->horizontalHeader()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
  // Series numbers run from 1 to LastSeries and may have gaps. A missing number gets no row, so
  // table row and series number differ, and numbers_ maps one to the other.
  for (int n = 1; n <= chart->LastSeries(); ++n) {
    if (!chart->HasSeries(n)) continue;
    const TDataSeries& s = chart->Series(n);
    const int row = SeriesTable->rowCount();
    SeriesTable->insertRow(row);
    SeriesTable->setVerticalHeaderItem(row, new QTableWidgetItem(QString::number(n)));
    SeriesTable->setItem(row, NameColumn, new QTableWidgetItem(s.Name()));
    SeriesTable->setItem(row, ShownColumn, CheckItem(s.Active()));
    SeriesTable->setItem(row, PointsColumn, CheckItem(s.DrawPoints()));
    // The table has only on or off for the line: any style but None shows as checked.
    SeriesTable->setItem(row, LineColumn, CheckItem(s.LineStyle() != TLineStyle::None));
    SeriesTable->setItem(row, ErrorColumn, CheckItem(s.ShowErrorBars()));
    numbers_.push_back(n);
  }
  Pages->addTab(SeriesTable, "Series");
  // The Page values equal the tab indices, because Axes was added first (0) and Series second (1).
  Pages->setCurrentIndex(page);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  // OK applies before closing. Cancel only rejects, which leaves the chart as it was.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    Apply();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Called after every number box exists, so that each one gets its room.
  GiveNumberBoxesTheirRoom(this);
  resize(520, 360);
}

QWidget* TAxisSeriesDialog::MakeAxisBox(const QString& caption, TAxis& axis, AxisControls& c) {
  auto* box = new QGroupBox(caption);
  auto* form = new QFormLayout(box);
  c.Title = new QLineEdit(axis.Title());
  form->addRow("Title", c.Title);
  // Each number box is added to the form and returned, so the caller stores it in the
  // AxisControls.
  const auto number = [form](const QString& label, double v) {
    auto* e = new TEditReal;
    e->SetValue(v);
    form->addRow(label, e);
    return e;
  };
  c.Min = number("Minimum", axis.Min());
  c.Max = number("Maximum", axis.Max());
  c.Step = number("Step", axis.Step());
  const auto tick = [form](const QString& label, bool on) {
    auto* b = new QCheckBox(label);
    b->setChecked(on);
    form->addRow(QString(), b);
    return b;
  };
  c.Log = tick("Logarithmic", axis.Log());
  c.AutoSize = tick("Automatic limits", axis.AutoSize());
  c.AutoStep = tick("Automatic step", axis.AutoStep());
  return box;
}

// Writes every control back, including the limits and the step even when the automatic boxes are
// checked; what those flags do is up to the axis.
void TAxisSeriesDialog::ApplyAxis(TAxis& axis, const AxisControls& c) {
  axis.SetTitle(c.Title->text());
  axis.SetMin(c.Min->GetValue());
  axis.SetMax(c.Max->GetValue());
  axis.SetStep(c.Step->GetValue());
  axis.SetLog(c.Log->isChecked());
  axis.SetAutoSize(c.AutoSize->isChecked());
  axis.SetAutoStep(c.AutoStep->isChecked());
}

void TAxisSeriesDialog::Apply() {
  chart_->SetTitle(ChartTitle->text());
  chart_->SetLegendVisible(LegendBox->isChecked());
  ApplyAxis(chart_->XAxis(), XControls);
  ApplyAxis(chart_->YAxis(), YControls);
  // The row index and the numbers_ index coincide, because the constructor pushed one number for
  // each row it inserted.
  for (int row = 0; row < static_cast<int>(numbers_.size()); ++row) {
    TDataSeries& s = chart_->Series(numbers_[static_cast<size_t>(row)]);
    s.SetName(SeriesTable->item(row, NameColumn)->text());
    s.SetActive(Checked(SeriesTable, row, ShownColumn));
    s.SetDrawPoints(Checked(SeriesTable, row, PointsColumn));
    // Unchecking removes the line. Checking sets Solid only when there was no line, so an existing
    // dashed or other style is kept.
    if (!Checked(SeriesTable, row, LineColumn)) {
      s.SetLineStyle(TLineStyle::None);
    } else if (s.LineStyle() == TLineStyle::None) {
      s.SetLineStyle(TLineStyle::Solid);
    }
    s.SetShowErrorBars(Checked(SeriesTable, row, ErrorColumn));
  }
  chart_->Redraw();
}
