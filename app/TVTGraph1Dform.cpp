/*
 * Shows reflectivities in two charts. The upper chart holds measured curves in series 1–4,
 * calculated curves in 5–8 and stored copies in 9–12. The lower chart holds differences or phases
 * in series 1–4, with stored copies in 5–6. Each plotting method clears a series in batch mode,
 * fills it, then ends the batch and activates it; measured curves are also copied into the 1D
 * spectrum store. SetLowerGraphTitles opens batches on lower series 1–4, which the caller must
 * close afterwards. The handlers toggle the axes and apply the bound boxes, and they read the
 * simulation window and MDSDataSets through globals.
 */
#include "app/TVTGraph1Dform.h"

#include <qcustomplot.h>

#include <QAction>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "app/ModelObjects.h"
#include "app/TVeltraneWindow.h"
#include "graphs/TAxisSeriesDialog.h"
#include "model/DataReflectivity.h"
#include "model/ModelErrors.h"
#include "parser/ui/NumberBoxRoom.h"
#include "parser/ui/TEditReal.h"
#include "platform/NumberText.h"
#include "platform/qt/Shortcuts.h"
#include "platform/qt/TxyGraph.h"
#include "platform/qt/VeltraneApplication.h"
#include "spectra/Spectrum.h"
#include "spectra/StoredSpectra.h"
#include "ui_TVTGraph1Dform.h"

// The one instance, set at start-up; other windows plot through this pointer.
TVTGraph1Dform* VTGraph1Dform = nullptr;

namespace {

// The least splitter height in pixels for the lower panel. FormCreate raises it to the panel's own
// minimum size hint.
constexpr int kLowerPanelHeight = 120;
// Given to both charts as their error caption.
const char* const kAxisErrorCaption = "MAX/MIN VALUES INCONSISTENT";

// One channel of a set of curves: its reflectivity, its error vector and the
// suffix of its spectrum name.
struct Channel {
  // These pointers point into the TDataReflectivity they were taken from, so a Channel must not
  // outlive it.
  const std::vector<double>* values;
  const std::vector<double>* errors;
  const char* suffix;
};

// The channels of a polarisation mode taken from a set of curves, in the
// order of their upper series; none for a mode not known.
std::vector<Channel> ChannelsOf(const TDataReflectivity& c, const std::string& mode) {
  if (mode == "non polarised") return {{&c.R, &c.DR, ""}};
  if (mode == "polarised") return {{&c.Rup, &c.DRup, "up"}, {&c.Rdo, &c.DRdo, "do"}};
  std::vector<Channel> ch{
      {&c.Ruu, &c.DRuu, "uu"}, {&c.Rdd, &c.DRdd, "dd"}, {&c.Rud, &c.DRud, "ud"}};
  if (mode == "with spin-flip") return ch;
  if (mode == "with SF high field") {
    ch.push_back({&c.Rdu, &c.DRdu, "du"});
    return ch;
  }
  return {};
}

// The vector library's index check: every element up to `count` must exist.
void CheckLength(const std::vector<double>& v, size_t count) {
  if (v.size() < count) throw ERangeError(kIndexError);
}

// Zeros, which a logarithmic axis cannot place, and NaNs are left out, so a series may hold fewer
// points than its vectors.
bool Plottable(double v) { return v != 0 && !std::isnan(v); }

// Copies points with both errors and leaves the target in batch mode. The caller must close the
// batch with EndAndActivate.
void CopySeries(TxyGraph* chart, int from, int to) {
  TDataSeries& target = chart->Series(to);
  target.BeginBatch();
  target.Clear();
  for (const TxyPoint& p : chart->Series(from).Points()) {
    target.AddWithErrors(p.x, p.y, p.xError, p.yError);
  }
}

// Axis numbers with "." whatever the locale; the legend in a column right of
// the plotting area, in a small font, so that it hides no curve; the title in
// `titlePointSize` bold. The layout keeps a pixel or two free on the right and
// at the bottom, where the legend's frame would otherwise not be drawn.
void SetChartLook(TxyGraph* chart, int pointSize, int titlePointSize) {
  QCustomPlot* plot = chart->Plot();
  plot->setLocale(QLocale::c());
  QCPLayoutGrid* grid = plot->plotLayout();
  // A margin of 1 pixel on the right and 2 at the bottom.
  grid->setMargins(QMargins(0, 0, 1, 2));
  for (int e = 0; e < grid->elementCount(); ++e) {
    if (auto* title = qobject_cast<QCPTextElement*>(grid->elementAt(e))) {
      QFont font = title->font();
      font.setPointSize(titlePointSize);
      font.setBold(true);
      title->setFont(font);
    }
  }
  for (int r = 0; r < grid->rowCount(); ++r) {
    for (int c = 0; c < grid->columnCount(); ++c) {
      if (grid->element(r, c) != plot->axisRect()) continue;
      // When the legend is no longer in the inset layout, as after an earlier call, take fails and
      // the look is left as it is.
      if (!plot->axisRect()->insetLayout()->take(plot->legend)) return;
      grid->addElement(r, c + 1, plot->legend);
      // A near-zero stretch gives the legend column only the width it needs, and the plotting area
      // takes the rest.
      grid->setColumnStretchFactor(c + 1, 0.001);
      QFont font = plot->legend->font();
      font.setPointSize(pointSize);
      plot->legend->setFont(font);
      plot->legend->setRowSpacing(0);
      plot->legend->setMargins(QMargins(4, 2, 4, 2));
      plot->legend->setIconSize(20, 8);
      plot->legend->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      return;
    }
  }
}

// The least height of a chart that shows its title, its whole legend (in the
// row of the plotting area) and two more lines for the x axis.
int ChartMinimumHeight(TxyGraph* chart) {
  QCPLayoutGrid* grid = chart->Plot()->plotLayout();
  int height = grid->margins().top() + grid->margins().bottom() +
               grid->rowSpacing() * std::max(grid->rowCount() - 1, 0);
  for (int r = 0; r < grid->rowCount(); ++r) {
    int row = 0;
    for (int c = 0; c < grid->columnCount(); ++c)
      if (QCPLayoutElement* e = grid->element(r, c))
        row = std::max(row, e->minimumOuterSizeHint().height());
    height += row;
  }
  return height + 2 * chart->fontMetrics().height();
}

// Closes the series' batch and marks it active; every plotting path ends with this step.
void EndAndActivate(TxyGraph* chart, int k) {
  TDataSeries& s = chart->Series(k);
  s.EndBatch();
  s.SetActive(true);
}

}  // namespace

TVTGraph1Dform::TVTGraph1Dform(QWidget* owner) : QWidget(owner), ui(new Ui::TVTGraph1Dform) {
  ui->setupUi(this);
  setObjectName("VTGraph1Dform");
  setWindowTitle("Reflectivities");

  // The generated widgets are exposed as public members so that the handlers and other windows can
  // reach them.
  xyGraph = ui->xyGraph;
  xyGraphPhi = ui->xyGraphPhi;
  EditGraph = ui->EditGraph;
  Data = ui->Data;
  YAuto = ui->YAuto;
  LinLog = ui->LinLog;
  XAuto = ui->XAuto;
  XminBox = ui->XminBox;
  XmaxBox = ui->XmaxBox;
  YminBox = ui->YminBox;
  YmaxBox = ui->YmaxBox;
  Xpos = ui->Xpos;
  Ypos = ui->Ypos;
  StoreCurvesButton = ui->StoreCurvesButton;
  MDSplotIdx = ui->MDSplotIdx;
  PrintPhi = ui->PrintPhi;
  RedessinerPhi = ui->RedessinerPhi;
  EditGraphPhi = ui->EditGraphPhi;
  DataPhi = ui->DataPhi;
  YPhiAuto = ui->YPhiAuto;
  XPhiAuto = ui->XPhiAuto;
  LinLogPhi = ui->LinLogPhi;
  UpdatePhi = ui->UpdatePhi;
  ClearPhi = ui->ClearPhi;
  XphiMinBox = ui->XphiMinBox;
  XPhiMaxBox = ui->XPhiMaxBox;
  YPhiMinBox = ui->YPhiMinBox;
  YPhiMaxBox = ui->YPhiMaxBox;
  XPhiPos = ui->XPhiPos;
  YPhiPos = ui->YPhiPos;
  StoreCurvesPhi = ui->StoreCurvesPhi;
  Splitter = ui->Splitter;

  // Icons of the tool buttons (their hints name them).
  EditGraph->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  Data->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
  EditGraphPhi->setIcon(EditGraph->icon());
  DataPhi->setIcon(Data->icon());
  PrintPhi->setIcon(
      QIcon::fromTheme("document-print", style()->standardIcon(QStyle::SP_DialogSaveButton)));
  RedessinerPhi->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  for (QToolButton* b : {EditGraph, Data, EditGraphPhi, DataPhi, PrintPhi, RedessinerPhi}) {
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  }

  // The upper chart: measured, calculated and stored reflectivities.
  xyGraph->SetTitle("SPECULAR REFLECTIVITY");
  xyGraph->SetLegendVisible(true);
  xyGraph->SetErrorCaption(kAxisErrorCaption);
  TAxis& x = xyGraph->XAxis();
  x.SetMin(0);
  x.SetMax(1);
  x.SetStep(0.2);
  x.SetLog(false);
  x.SetAutoSize(true);
  x.SetAutoStep(true);
  x.SetTitle("X axis");
  TAxis& y = xyGraph->YAxis();
  y.SetMin(1e-5);
  y.SetMax(1);
  y.SetStep(0.2);
  y.SetLog(true);
  y.SetAutoSize(true);
  y.SetAutoStep(true);
  y.SetTitle("Y axis");
  const char* const upperNames[] = {"Reflec Exp. UP",
                                    "Reflec  Exp. DO",
                                    "Reflec Exp. SF UD",
                                    "Reflec Exp. SF DU",
                                    "Reflec Calc. UP",
                                    "Reflec Calc. DO",
                                    "Reflec Calc. SF UD",
                                    "Reflec Calc. SF DU",
                                    "Store 1",
                                    "Store 2",
                                    "Store 3",
                                    "Store 4"};
  // Series are numbered from 1. In the upper chart, 1–4 are measured (points only), 5–8 are
  // calculated (default lines) and 9–12 are stored (dashed).
  for (int k = 1; k <= 12; ++k) {
    TDataSeries& s = xyGraph->Series(k);
    s.SetName(upperNames[k - 1]);
    if (k <= 4) {  // measured: points only
      s.SetDrawPoints(true);
      s.SetLineStyle(TLineStyle::None);
    } else if (k >= 9) {
      s.SetLineStyle(TLineStyle::Dash);
    }
  }

  // The lower chart: differences, spin asymmetries, phases.
  xyGraphPhi->SetTitle("PHASE");
  xyGraphPhi->SetLegendVisible(true);
  xyGraphPhi->SetErrorCaption(kAxisErrorCaption);
  TAxis& xPhi = xyGraphPhi->XAxis();
  xPhi.SetMin(0);
  xPhi.SetMax(1);
  xPhi.SetStep(0.2);
  xPhi.SetLog(false);
  xPhi.SetAutoSize(true);
  xPhi.SetAutoStep(true);
  TAxis& yPhi = xyGraphPhi->YAxis();
  yPhi.SetMin(1e-6);
  yPhi.SetMax(10);
  yPhi.SetStep(1);
  yPhi.SetLog(false);
  yPhi.SetAutoSize(true);
  yPhi.SetAutoStep(true);
  for (int k = 1; k <= 6; ++k) {
    TDataSeries& s = xyGraphPhi->Series(k);
    // Lower series 1–4 are named "Serie 1" to "Serie 4"; 5 and 6 are "Store 1" and "Store 2", both
    // dashed.
    s.SetName(k <= 4 ? QStringLiteral("Serie %1").arg(k) : QStringLiteral("Store %1").arg(k - 4));
    if (k >= 5) s.SetLineStyle(TLineStyle::Dash);
  }

  // The lower chart has little height: a smaller title leaves its plotting
  // area room for its numbers.
  SetChartLook(xyGraph, 7, 11);
  SetChartLook(xyGraphPhi, 7, 9);

  // The window's menu bar, inside the window (never a desktop's global menu).
  MenuBar = EmbedMenuBar(this);
  MenuBar->addMenu("Graph1D :");
  QMenu* file = MenuBar->addMenu("File");
  connect(file->addAction("Open data file"), &QAction::triggered, this,
          &TVTGraph1Dform::OpenDataFileClick);
  QMenu* edit = MenuBar->addMenu("Edit");
  connect(edit->addAction("Copy To Clipboard"), &QAction::triggered, this,
          &TVTGraph1Dform::CopyToClipboardClick);
  connect(edit->addAction("Update graph"), &QAction::triggered, this,
          &TVTGraph1Dform::UpdatePhiClick);
  connect(edit->addAction("Clear All Curves"), &QAction::triggered, this,
          &TVTGraph1Dform::ClearAllCurvesClick);
  connect(edit->addAction("Clear calculated curves"), &QAction::triggered, this,
          &TVTGraph1Dform::ClearCalculatedCurvesClick);
  DisplayErrorBars = edit->addAction("Display error bars (lin scale only!)");
  DisplayErrorBars->setCheckable(true);
  DisplayErrorBars->setChecked(false);
  // The menu has ticked the entry already; only the series follow.
  connect(DisplayErrorBars, &QAction::triggered, this, [this] { ApplyErrorBars(); });
  connect(edit->addAction("Copy Bottom graph to clipboard"), &QAction::triggered, this,
          &TVTGraph1Dform::CopyBottomGraphClick);
  connect(MenuBar->addAction("Print"), &QAction::triggered, this, &TVTGraph1Dform::PrintClick);

  // Tool bars and panels.
  connect(EditGraph, &QToolButton::clicked, this, &TVTGraph1Dform::EditGraphClick);
  connect(Data, &QToolButton::clicked, this, &TVTGraph1Dform::DataClick);
  connect(YAuto, &QPushButton::clicked, this, &TVTGraph1Dform::YAutoClick);
  connect(LinLog, &QPushButton::clicked, this, &TVTGraph1Dform::LinLogClick);
  connect(XAuto, &QPushButton::clicked, this, &TVTGraph1Dform::XAutoClick);
  connect(StoreCurvesButton, &QPushButton::clicked, this, [this] {
    TStoredSpectraReport report;
    StoreCurvesButtonClick();
  });
  connect(MDSplotIdx, &QSpinBox::valueChanged, this, &TVTGraph1Dform::MDSplotIdxChange);
  connect(PrintPhi, &QToolButton::clicked, this, &TVTGraph1Dform::PrintPhiClick);
  connect(RedessinerPhi, &QToolButton::clicked, this, &TVTGraph1Dform::RedessinerPhiClick);
  connect(EditGraphPhi, &QToolButton::clicked, this, &TVTGraph1Dform::EditGraphPhiClick);
  connect(DataPhi, &QToolButton::clicked, this, &TVTGraph1Dform::DataPhiClick);
  connect(YPhiAuto, &QPushButton::clicked, this, &TVTGraph1Dform::YPhiAutoClick);
  connect(XPhiAuto, &QPushButton::clicked, this, &TVTGraph1Dform::XPhiAutoClick);
  connect(LinLogPhi, &QPushButton::clicked, this, &TVTGraph1Dform::LinLogPhiClick);
  connect(UpdatePhi, &QPushButton::clicked, this, &TVTGraph1Dform::UpdatePhiClick);
  connect(ClearPhi, &QPushButton::clicked, this, &TVTGraph1Dform::ClearPhiClick);
  connect(StoreCurvesPhi, &QPushButton::clicked, this, [this] {
    TStoredSpectraReport report;
    StoreCurvesPhiClick();
  });

  // Bound boxes: Enter and leaving the box set the axis; the arrows of the y
  // boxes step by decades.
  for (TEditReal* box :
       {XminBox, XmaxBox, YminBox, YmaxBox, XphiMinBox, XPhiMaxBox, YPhiMinBox, YPhiMaxBox}) {
    // The filter turns focus loss and arrow keys into axis changes (see eventFilter).
    box->installEventFilter(this);
    connect(box, &QLineEdit::returnPressed, this, [this, box] { BoundBoxExit(box); });
  }

  // Mouse read-outs.
  const auto readOut = [](QLineEdit* xBox, QLineEdit* yBox, double xv, double yv) {
    xBox->setText(QString::fromStdString(numtext::General(xv, 3, 2)));
    yBox->setText(QString::fromStdString(numtext::General(yv, 3, 2)));
  };
  connect(xyGraph, &TxyGraph::MouseMoved, this,
          [this, readOut](double xv, double yv) { readOut(Xpos, Ypos, xv, yv); });
  connect(xyGraphPhi, &TxyGraph::MouseMoved, this,
          [this, readOut](double xv, double yv) { readOut(XPhiPos, YPhiPos, xv, yv); });

  // Only the upper chart grows with the window; the lower panel keeps its height.
  Splitter->setStretchFactor(0, 1);
  Splitter->setStretchFactor(1, 0);
  GiveNumberBoxesTheirRoom(this);
}

TVTGraph1Dform::~TVTGraph1Dform() {
  // No bound box acts on losing the focus while the window goes.
  for (TEditReal* box :
       {XminBox, XmaxBox, YminBox, YmaxBox, XphiMinBox, XPhiMaxBox, YPhiMinBox, YPhiMaxBox}) {
    box->removeEventFilter(this);
  }
  // ui was allocated in the constructor; the widgets it describes belong to this window's widget
  // tree.
  delete ui;
}

void TVTGraph1Dform::FormCreate() {
  setWindowState(Qt::WindowMinimized);
  move(0, 0);
  resize(860, 420);
  // No window size or border position cuts the lower chart's legend.
  xyGraphPhi->setMinimumHeight(ChartMinimumHeight(xyGraphPhi));
  // Activating the layout first makes the splitter's height reflect the new size. For example,
  // with a height of 380, a handle of 5 and a lower panel of 120, the sizes become {255, 120}. The
  // max with 1 keeps the upper part from getting zero or a negative size.
  layout()->activate();
  const int total = Splitter->height() - Splitter->handleWidth();
  const int lower = std::max(kLowerPanelHeight, ui->LowerPart->minimumSizeHint().height());
  Splitter->setSizes({std::max(total - lower, 1), lower});

  // The chart draws every series from its points alone: there is no zero
  // baseline to fix.
  XminBox->SetValue(xyGraph->XAxis().Min());
  XmaxBox->SetValue(xyGraph->XAxis().Max());
  YminBox->SetValue(xyGraph->YAxis().Min());
  YmaxBox->SetValue(xyGraph->YAxis().Max());
  XphiMinBox->SetValue(xyGraphPhi->XAxis().Min());
  XPhiMaxBox->SetValue(xyGraphPhi->XAxis().Max());
  YPhiMinBox->SetValue(xyGraphPhi->YAxis().Min());
  YPhiMaxBox->SetValue(xyGraphPhi->YAxis().Max());
}

// ---------------------------------------------------------------- plotting

void TVTGraph1Dform::PlotVectors(TxyGraph* chart, const std::vector<double>& x,
                                 const std::vector<double>& y, int k,
                                 const std::vector<double>* e) {
  // x sets the point count, and y (and e, when given) must be at least that long. For example, x =
  // {1,2,3} and y = {0.5,0,0.1} give the two points (1,0.5) and (3,0.1).
  CheckLength(y, x.size());
  if (e != nullptr) CheckLength(*e, x.size());
  TDataSeries& s = chart->Series(k);
  s.BeginBatch();
  s.Clear();
  for (size_t i = 0; i < x.size(); ++i) {
    if (!Plottable(y[i])) continue;
    if (e != nullptr) {
      s.AddWithError(x[i], y[i], (*e)[i]);
    } else {
      s.Add(x[i], y[i]);
    }
  }
  EndAndActivate(chart, k);
}

void TVTGraph1Dform::PlotVectorsUpper(const std::vector<double>& x, const std::vector<double>& y,
                                      int k) {
  PlotVectors(xyGraph, x, y, k, nullptr);
}

void TVTGraph1Dform::PlotVectorsLower(const std::vector<double>& x, const std::vector<double>& y,
                                      int k) {
  PlotVectors(xyGraphPhi, x, y, k, nullptr);
}

void TVTGraph1Dform::PlotVectorsWithErrorBars(const std::vector<double>& x,
                                              const std::vector<double>& y, int k,
                                              const std::vector<double>& e) {
  PlotVectors(xyGraph, x, y, k, &e);
}

// Draws a spectrum from the 1D store by name. An unknown name still leaves the series cleared and
// active. The loop stops at Nx or at the first index the spectrum does not hold.
void TVTGraph1Dform::PlotSpectrumInSeries(const std::string& name, int k) {
  TDataSeries& s = xyGraph->Series(k);
  s.BeginBatch();
  s.Clear();
  if (const spectre* sp = GetSpectrum(Spectres1D, name)) {
    for (int i = 0; i < sp->Nx && sp->Points.contains(i, 0, 0); ++i) {
      const TSpectrumPoint& p = sp->Points(i, 0, 0);
      if (Plottable(p.Value)) s.Add(p.X, p.Value);
    }
  }
  EndAndActivate(xyGraph, k);
}

// x must be at least as long as y. The spectrum gets Nx = y.size(), with one row and one layer.
// When no slot can be had, nothing is copied and no error is raised.
void TVTGraph1Dform::CopyVectorsToSpectrum(const std::vector<double>& x,
                                           const std::vector<double>& y, const std::string& name) {
  CheckLength(x, y.size());
  const int slot = AllocateSpectrum(Spectres1D, name, static_cast<int>(y.size()), 1, 1);
  spectre* s = Spectres1D.Slot(slot);
  if (s == nullptr) return;  // the store is full
  for (size_t i = 0; i < y.size(); ++i) {
    TSpectrumPoint& p = s->Points(static_cast<int>(i), 0, 0);
    p.X = x[i];
    p.Value = y[i];
  }
}

// Leaves lower series 1–4 in batch mode. The caller must close each one, either through
// ResetPhaseSeries or as PlotDifferenceCurves does for the series it fills.
void TVTGraph1Dform::SetLowerGraphTitles(const QString& title, const QString& name1,
                                         const QString& name2, const QString& name3,
                                         const QString& name4) {
  xyGraphPhi->SetTitle(title);
  const QString names[] = {name1, name2, name3, name4};
  for (int k = 1; k <= 4; ++k) {
    TDataSeries& s = xyGraphPhi->Series(k);
    s.Clear();
    s.SetName(names[k - 1]);
  }
  // Drawn once empty, so that a series the caller leaves unfilled does not
  // keep showing its old curve while it waits in batch mode.
  xyGraphPhi->Redraw();
  for (int k = 1; k <= 4; ++k) xyGraphPhi->Series(k).BeginBatch();
}

// The closing call for a lower series filled after SetLowerGraphTitles.
void TVTGraph1Dform::ResetPhaseSeries(int k) { EndAndActivate(xyGraphPhi, k); }

// channels is the new mode's count, and calculated series from 5 + channels up to 8 are emptied.
// For example, 2 clears series 7 and 8 and keeps 5 and 6, while 4 clears no upper series. All four
// lower series are always cleared and deactivated.
void TVTGraph1Dform::ClearSeriesOfFormerMode(int channels) {
  for (int k = 1; k <= 4; ++k) {
    TDataSeries& s = xyGraphPhi->Series(k);
    s.Clear();
    s.SetActive(false);
  }
  for (int k = 5 + channels; k <= 8; ++k) {
    TDataSeries& s = xyGraph->Series(k);
    s.Clear();
    s.SetActive(false);
  }
  xyGraph->Redraw();
  xyGraphPhi->Redraw();
}

void TVTGraph1Dform::ClearCalc() {
  // Clears every existing series from index 4 up to the last, stored ones included.
  for (int k = 4; k <= xyGraph->LastSeries(); ++k) {
    if (xyGraph->HasSeries(k)) xyGraph->Series(k).Clear();
  }
  xyGraph->Redraw();
}

void TVTGraph1Dform::StoreCurves() {
  // Calculated series 5–8 are copied onto stored series 9–12, and lower series 1 is copied onto
  // lower series 2.
  for (int k = 5; k <= 8; ++k) CopySeries(xyGraph, k, k + 4);
  for (int k = 9; k <= 12; ++k) EndAndActivate(xyGraph, k);
  CopySeries(xyGraphPhi, 1, 2);
  EndAndActivate(xyGraphPhi, 2);
}

void TVTGraph1Dform::SetUpperXAxisTitle(const QString& title) {
  xyGraph->XAxis().SetTitle(title);
  xyGraph->Redraw();
}

void TVTGraph1Dform::PlotMeasured(const TDataReflectivity& curves, const std::string& prefix) {
  const std::vector<Channel> channels = ChannelsOf(curves, curves.Polarisation);
  const size_t n = curves.Abscissa.size();
  // Every vector is checked before anything changes.
  for (const Channel& c : channels) {
    CheckLength(*c.values, n);
    if (curves.HasErrorBars) CheckLength(*c.errors, n);
  }
  // Units other than "deg" and "nm-1" leave the axis title as it was.
  if (curves.AbscissaUnits == "deg") {
    SetUpperXAxisTitle("Theta (degrees)");
  } else if (curves.AbscissaUnits == "nm-1") {
    SetUpperXAxisTitle("Qz (nm-1)");
  }
  for (size_t j = 0; j < channels.size(); ++j) {
    const int k = static_cast<int>(j) + 1;
    if (curves.HasErrorBars) {
      PlotVectorsWithErrorBars(curves.Abscissa, *channels[j].values, k, *channels[j].errors);
    } else {
      PlotVectorsUpper(curves.Abscissa, *channels[j].values, k);
    }
  }
  // Names are the prefix plus the suffix: "R" in non-polarised mode; "Rup" and "Rdo" when
  // polarised; "MDS3up" and so on for data set 3.
  for (const Channel& c : channels) {
    const std::string name = prefix + c.suffix;
    // Only the first n values: the abscissa gives the points.
    const std::vector<double> values(c.values->begin(),
                                     c.values->begin() + static_cast<std::ptrdiff_t>(n));
    CopyVectorsToSpectrum(curves.Abscissa, values, name);
  }
}

void TVTGraph1Dform::PlotExperimentalData(const TDataReflectivity& curves) {
  PlotMeasured(curves, "R");
}

void TVTGraph1Dform::PlotMultiDataSet(const TDataReflectivity& curves, int k) {
  PlotMeasured(curves, "MDS" + std::to_string(k));
}

// Empty when the simulation window or its box is missing. No weighting then matches in
// PlotDifferenceCurves, and every difference point is skipped.
QString TVTGraph1Dform::WeightingText() {
  if (VeltraneWindow == nullptr || VeltraneWindow->PonderationTypeBox == nullptr) return QString();
  return VeltraneWindow->PonderationTypeBox->currentText();
}

void TVTGraph1Dform::PlotDifferenceCurves(const TDataReflectivity& measured,
                                          const TDataReflectivity& calculated) {
  PlotDifferenceCurves(measured, calculated, WeightingText());
}

// The series names follow the measured mode. An unknown mode returns before any chart changes.
void TVTGraph1Dform::PlotDifferenceCurves(const TDataReflectivity& measured,
                                          const TDataReflectivity& calculated,
                                          const QString& weighting) {
  const std::string& mode = measured.Polarisation;
  QString names[4] = {"-", "-", "-", "-"};
  if (mode == "non polarised") {
    names[0] = "diff. calc.-exp.";
  } else if (mode == "polarised") {
    names[0] = "diff. UP calc.-exp.";
    names[1] = "diff DO calc.-exp.";
  } else if (mode == "with spin-flip") {
    names[0] = "diff. UP calc.-exp.";
    names[1] = "diff DO calc.-exp.";
    names[2] = "diff SF calc.-exp.";
  } else if (mode == "with SF high field") {
    names[0] = "diff. UP calc.-exp.";
    names[1] = "diff DO calc.-exp.";
    names[2] = "diff UD calc.-exp.";
    names[3] = "diff DU calc.-exp.";
  } else {
    return;  // no mode, nothing to compare
  }
  // The channels of the measured mode, taken from both sets of curves.
  const std::vector<Channel> m = ChannelsOf(measured, mode);
  const std::vector<Channel> c = ChannelsOf(calculated, mode);
  const size_t nm = measured.Abscissa.size();
  const size_t nc = calculated.Abscissa.size();
  for (size_t j = 0; j < m.size(); ++j) {
    CheckLength(*m[j].values, nm);
    // The calculated vectors must also reach nm, because the difference loop indexes them by the
    // measured index i.
    CheckLength(*c[j].values, std::max(nc, nm));
  }

  for (size_t j = 0; j < c.size(); ++j) {
    PlotVectorsUpper(calculated.Abscissa, *c[j].values, static_cast<int>(j) + 5);
  }
  SetLowerGraphTitles("DIFFERENCE", names[0], names[1], names[2], names[3]);
  for (size_t j = 0; j < m.size(); ++j) {
    TDataSeries& s = xyGraphPhi->Series(static_cast<int>(j) + 1);
    for (size_t i = 0; i < nm; ++i) {
      const double mv = (*m[j].values)[i];
      if (!Plottable(mv)) continue;
      const double cv = (*c[j].values)[i];
      double d;
      // The linear weighting gives ((c−m)/(c+m))²; for example, c = 0.3 and m = 0.1 give 0.25. The
      // log weighting gives |log10 c − log10 m|, so c = 1e-3 and m = 1e-4 give 1, as does log².
      // Any other weighting skips the point. Each point is placed at the measured abscissa.
      if (weighting == "linear") {
        const double r = (cv - mv) / (cv + mv);
        d = r * r;
      } else if (weighting == "log") {
        d = std::fabs(std::log10(cv) - std::log10(mv));
      } else if (weighting == QString::fromUtf8("log²")) {
        const double r = std::log10(cv) - std::log10(mv);
        d = r * r;
      } else {
        continue;
      }
      s.Add(measured.Abscissa[i], d);
    }
    EndAndActivate(xyGraphPhi, static_cast<int>(j) + 1);
  }
}

// ---------------------------------------------------------------- handlers

namespace {

// Lin/Log: the caption says what the axis becomes on the click, whatever it
// shows now.
void ToggleLinLog(QPushButton* button, TxyGraph* chart) {
  if (button->text() == "Lin") {
    chart->YAxis().SetLog(true);
    button->setText("Log");
  } else {
    chart->YAxis().SetLog(false);
    button->setText("Lin");
  }
  chart->Redraw();
}

// Switches between manual and automatic bounds without redrawing. Only the upper chart passes step
// = true, which turns automatic steps back on with automatic bounds.
void ToggleAuto(QPushButton* button, TAxis& axis, bool step, const QString& manual,
                const QString& automatic) {
  if (axis.AutoSize()) {
    axis.SetAutoSize(false);
    button->setText(manual);
  } else {
    axis.SetAutoSize(true);
    if (step) axis.SetAutoStep(true);
    button->setText(automatic);
  }
}

}  // namespace

void TVTGraph1Dform::LinLogClick() { ToggleLinLog(LinLog, xyGraph); }

void TVTGraph1Dform::LinLogPhiClick() { ToggleLinLog(LinLogPhi, xyGraphPhi); }

void TVTGraph1Dform::YAutoClick() { ToggleAuto(YAuto, xyGraph->YAxis(), true, "Y Man", "Y Auto"); }

void TVTGraph1Dform::XAutoClick() { ToggleAuto(XAuto, xyGraph->XAxis(), true, "X Man", "X Auto"); }

void TVTGraph1Dform::YPhiAutoClick() {
  ToggleAuto(YPhiAuto, xyGraphPhi->YAxis(), false, "YPhi Man", "YPhi Auto");
}

void TVTGraph1Dform::XPhiAutoClick() {
  ToggleAuto(XPhiAuto, xyGraphPhi->XAxis(), false, "XPhi Man", "XPhi Auto");
}

// Maps the box to its chart, its axis and the bound it sets, then applies the box's value and
// redraws. A box not listed here changes nothing.
void TVTGraph1Dform::BoundBoxExit(TEditReal* box) {
  TxyGraph* chart = nullptr;
  TAxis* axis = nullptr;
  bool minimum = false;
  if (box == XminBox || box == XmaxBox) {
    chart = xyGraph;
    axis = &xyGraph->XAxis();
    minimum = box == XminBox;
  } else if (box == YminBox || box == YmaxBox) {
    chart = xyGraph;
    axis = &xyGraph->YAxis();
    minimum = box == YminBox;
  } else if (box == XphiMinBox || box == XPhiMaxBox) {
    chart = xyGraphPhi;
    axis = &xyGraphPhi->XAxis();
    minimum = box == XphiMinBox;
  } else if (box == YPhiMinBox || box == YPhiMaxBox) {
    chart = xyGraphPhi;
    axis = &xyGraphPhi->YAxis();
    minimum = box == YPhiMinBox;
  } else {
    return;
  }
  if (minimum) {
    axis->SetMin(box->GetValue());
  } else {
    axis->SetMax(box->GetValue());
  }
  chart->Redraw();
}

void TVTGraph1Dform::StepBoundBox(TEditReal* box, bool up) {
  // Up multiplies by 10 and Down divides by 10; for example, 1e-5 becomes 1e-4 on Up. The new text
  // is then applied through BoundBoxExit.
  const double v = up ? box->GetValue() * 10 : box->GetValue() / 10;
  box->setText(QString::fromStdString(numtext::General(v, 4, 2)));
  BoundBoxExit(box);
}

bool TVTGraph1Dform::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<TEditReal*>(watched);
  // Losing the focus applies any bound box.
  if (box != nullptr && event->type() == QEvent::FocusOut) {
    BoundBoxExit(box);
  } else if (box != nullptr && event->type() == QEvent::KeyPress &&
             (box == YminBox || box == YmaxBox || box == YPhiMinBox || box == YPhiMaxBox)) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is masked off, so the number pad's arrows also step the box.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
      StepBoundBox(box, key->key() == Qt::Key_Up);
      // Consumed, so the box itself does not also handle the arrow.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TVTGraph1Dform::StoreCurvesButtonClick() { StoreCurves(); }

void TVTGraph1Dform::StoreCurvesPhiClick() {
  // Lower series 1 and 2 are copied onto the stored series 5 and 6.
  CopySeries(xyGraphPhi, 1, 5);
  CopySeries(xyGraphPhi, 2, 6);
  EndAndActivate(xyGraphPhi, 5);
  EndAndActivate(xyGraphPhi, 6);
}

// Gives the lower chart the upper chart's x bounds and step.
void TVTGraph1Dform::UpdatePhiClick() {
  const TAxis& from = xyGraph->XAxis();
  TAxis& to = xyGraphPhi->XAxis();
  to.SetMin(from.Min());
  to.SetMax(from.Max());
  to.SetStep(from.Step());
  xyGraphPhi->Redraw();
}

void TVTGraph1Dform::ClearPhiClick() {
  for (int k = 1; k <= 10; ++k) {
    if (!xyGraphPhi->HasSeries(k)) continue;
    TDataSeries& s = xyGraphPhi->Series(k);
    s.Clear();
    // Also closes batches left open by SetLowerGraphTitles.
    if (s.InBatch()) s.EndBatch();
  }
  xyGraphPhi->Redraw();
}

void TVTGraph1Dform::PrintPhiClick() { xyGraphPhi->Print(); }

void TVTGraph1Dform::RedessinerPhiClick() { xyGraphPhi->Redraw(); }

void TVTGraph1Dform::EditGraphClick() {
  // Each dialog is modal and lives only for the call.
  TAxisSeriesDialog(xyGraph, TAxisSeriesDialog::AxesPage, this).exec();
}

void TVTGraph1Dform::EditGraphPhiClick() {
  TAxisSeriesDialog(xyGraphPhi, TAxisSeriesDialog::AxesPage, this).exec();
}

void TVTGraph1Dform::DataClick() {
  TAxisSeriesDialog(xyGraph, TAxisSeriesDialog::SeriesPage, this).exec();
}

void TVTGraph1Dform::DataPhiClick() {
  TAxisSeriesDialog(xyGraphPhi, TAxisSeriesDialog::SeriesPage, this).exec();
}

// A value above the number of data sets is brought back to that number. For example, with 3 sets,
// 5 becomes 3, which plots set 3 with the prefix "MDS3". Values below 1 plot nothing.
void TVTGraph1Dform::MDSplotIdxChange(int value) {
  const int n = static_cast<int>(MDSDataSets.size());
  if (value > n) {
    MDSplotIdx->setValue(n);  // runs this handler again with n
    return;
  }
  if (value < 1) return;
  PlotMultiDataSet(MDSDataSets[static_cast<size_t>(value - 1)], value);
}

void TVTGraph1Dform::OpenDataFileClick() {
  // The simulation window's own entry, with its dialogs and boxes.
  if (VeltraneWindow == nullptr || VeltraneWindow->OpenDataFile1 == nullptr) return;
  // Runs the simulation window's own action when that window and the action exist.
  VeltraneWindow->OpenDataFile1->trigger();
}

void TVTGraph1Dform::CopyToClipboardClick() { xyGraph->CopyToClipboard(); }

void TVTGraph1Dform::CopyBottomGraphClick() { xyGraphPhi->CopyToClipboard(); }

void TVTGraph1Dform::ClearAllCurvesClick() {
  xyGraph->ClearAll();
  xyGraph->Redraw();
}

void TVTGraph1Dform::ClearCalculatedCurvesClick() { ClearCalc(); }

// Toggles the check itself, so it suits callers that do not go through the checkable menu entry.
void TVTGraph1Dform::DisplayErrorBarsClick() {
  DisplayErrorBars->setChecked(!DisplayErrorBars->isChecked());
  ApplyErrorBars();
}

void TVTGraph1Dform::ApplyErrorBars() {
  const bool on = DisplayErrorBars->isChecked();
  // Only the measured series 1–4 show error bars.
  for (int k = 1; k <= 4; ++k) xyGraph->Series(k).SetShowErrorBars(on);
  xyGraph->Redraw();
}

void TVTGraph1Dform::PrintClick() { xyGraph->Print(); }
