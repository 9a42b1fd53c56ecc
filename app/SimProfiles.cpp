// The simulation window's depth-profile commands: the profile and distribution
// plots of the menu "Plot", the buttons that generate a profiled model and
// bring back the unprofiled or the saved one, and the tab "Stability" with its
// cost sweeps. The steps live in the simulation commands; here the controls
// are read, the tables rewritten and the graph windows redrawn.
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <string>

#include "app/ModelObjects.h"
#include "app/SimLayerTable.h"
#include "app/TVeltraneWindow.h"
#include "app/principalform.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "parser/ui/TEditReal.h"
#include "platform/qt/CellGridView.h"
#include "platform/qt/Shortcuts.h"
#include "platform/qt/VeltraneApplication.h"
#include "platform/qt/WindowMessages.h"
#include "simulation/CalculateCommands.h"
#include "simulation/LayerTableCommands.h"
#include "simulation/ProfileCommands.h"
#include "simulation/StabilityPlot.h"
#include "spectra/StoredSpectra.h"

namespace {

// The parameter words offered in the two sweep boxes of the tab "Stability". The boxes are
// editable, so a word outside this list can still be typed and is passed on as typed.
const QStringList kStabilityWords = {"z",  "rho", "b",   "bi",    "f",
                                     "fi", "M",   "phi", "theta", "sigma"};

// Adds an entry to a window menu through AddWindowAction and runs the member handler each time the
// entry is triggered. The handler runs inside the scope of a TStoredSpectraReport, which is built
// just before the call and destroyed just after it.
QAction* MenuEntry(TVeltraneWindow* window, QMenu* menu, const QString& caption,
                   void (TVeltraneWindow::*handler)(), const QKeySequence& key = QKeySequence()) {
  QAction* entry = AddWindowAction(window, menu, caption, key);
  QObject::connect(entry, &QAction::triggered, window, [window, handler] {
    TStoredSpectraReport report;
    (window->*handler)();
  });
  return entry;
}

TEditReal* RealBox(double value, QWidget* parent) {
  auto* box = new TEditReal(parent);
  box->SetValue(value);
  box->setMinimumWidth(60);
  return box;
}

QSpinBox* CountBox(int min, int max, int value, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  // The range is set before the value because a spin box starts with the range 0 to 99. A value of
  // -5 set first would be clamped to 0 and would stay 0 when the range widens.
  box->setRange(min, max);
  box->setValue(value);
  return box;
}

QComboBox* WordBox(const QString& word, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setEditable(true);
  // Typed text is not added to the list, but currentText still returns it, and SweepOf reads
  // exactly that.
  box->setInsertPolicy(QComboBox::NoInsert);
  box->addItems(kStabilityWords);
  box->setCurrentText(word);
  return box;
}

QWidget* RowOf(QWidget* parent, std::initializer_list<QWidget*> widgets) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  // No margins, so a row of widgets lines up with the form's other fields.
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : widgets) layout->addWidget(w);
  return row;
}

// Copies one sweep's controls into the command's parameter as they stand when "StabilityPlot" is
// pressed. Nothing is checked here: a min above max or a zero step count goes on as read.
simcmd::TStabilityParameter SweepOf(const QCheckBox* tick, const QComboBox* word,
                                    const QSpinBox* layer, const TEditReal* min,
                                    const TEditReal* max, const QSpinBox* mesh) {
  simcmd::TStabilityParameter q;
  q.Ticked = tick->isChecked();
  q.Word = word->currentText().toStdString();
  q.LayerNumber = layer->value();
  q.Min = min->Value();
  q.Max = max->Value();
  q.Mesh = mesh->value();
  return q;
}

}  // namespace

// ---------------------------------------------------------------- building

void TVeltraneWindow::BuildProfileMenus(QMenu* file, QMenu* model) {
  using W = TVeltraneWindow;
  // The entries are appended after whatever the two menus already hold, each group behind a
  // separator.
  file->addSeparator();
  CopyDatatoClipboard1 =
      MenuEntry(this, file, "Copy Data to Clipboard", &W::CopyDatatoClipboard1Click);
  PasteDatafromClipboard1 =
      MenuEntry(this, file, "Paste Data from Clipboard", &W::PasteDatafromClipboard1Click);
  OpenLambdaSpectrum2 = MenuEntry(this, file, "Open Lambda Spectrum", &W::OpenLambdaSpectrum2Click);
  OpenThetaSpectrum2 = MenuEntry(this, file, "Open Theta Spectrum", &W::OpenThetaSpectrum2Click);
  model->addSeparator();
  // The layer commands get Ctrl+I, Ctrl+X, Ctrl+C and Ctrl+V as shortcuts.
  Insertnewlayer1 = MenuEntry(this, model, "Insert new layer", &W::Insertnewlayer1Click,
                              QKeySequence(Qt::CTRL | Qt::Key_I));
  Deleteselectedlayer1 =
      MenuEntry(this, model, "Delete selected layer", &W::Deleteselectedlayer1Click,
                QKeySequence(Qt::CTRL | Qt::Key_X));
  Copyselectedlayer1 = MenuEntry(this, model, "Copy selected layer", &W::Copyselectedlayer1Click,
                                 QKeySequence(Qt::CTRL | Qt::Key_C));
  Pasteselectedlayer1 = MenuEntry(this, model, "Paste selected layer", &W::Pasteselectedlayer1Click,
                                  QKeySequence(Qt::CTRL | Qt::Key_V));
  Plotte1->addSeparator();
  SLDProfiles1 = MenuEntry(this, Plotte1, "SLD Profiles", &W::SLDProfiles1Click);
  // The distribution plots sit in a submenu "Distributions" of the menu "Plot" (Plotte1), which
  // must already exist when this runs.
  Probability1 = Plotte1->addMenu("Distributions");
  Probability1->setObjectName("Probability1");
  lambda1 = MenuEntry(this, Probability1, "Lambda", &W::lambda1Click);
  theta1 = MenuEntry(this, Probability1, "Theta In", &W::theta1Click);
  QzIn1 = MenuEntry(this, Probability1, "Qz In", &W::QzIn1Click);
}

// Builds the two sweeps and the 2D option into the tab's form. Every control is a child of the
// form's page, and the member pointers filled here are the ones StabilityPlotButtonClick reads.
void TVeltraneWindow::BuildStabilityTab(QFormLayout* form) {
  QWidget* w = form->parentWidget();
  Para1CheckBox = new QCheckBox("Parameter 1", w);
  // Defaults: parameter 1 sweeps "rho" of layer 2 and parameter 2 sweeps "b" of layer 2, each from
  // 3 to 5 in 10 steps, with neither box ticked.
  para1combo = WordBox("rho", w);
  para1LayerNumber = CountBox(1, 999, 2, w);
  Para1min = RealBox(3, w);
  Para1Max = RealBox(5, w);
  // The step count accepts -999 to 999, negative values included, and is handed on unchanged.
  para1mesh = CountBox(-999, 999, 10, w);
  Para2CheckBox = new QCheckBox("Parameter 2", w);
  para2combo = WordBox("b", w);
  Para2LayerNumber = CountBox(1, 999, 2, w);
  Para2min = RealBox(3, w);
  Para2max = RealBox(5, w);
  Para2mesh = CountBox(-999, 999, 10, w);
  DeuxDCheckBox = new QCheckBox("2D map of parameters 1 and 2", w);
  StabilityPlotButton = new QPushButton("StabilityPlot", w);
  StabilityPlotStatus = new QLabel("Idle", w);
  StabilityPlotStatus->setStyleSheet("QLabel { color: red; font-weight: bold; }");
  // Each sweep takes three form rows: tick, word and layer; then min and max; then steps.
  auto addSweep = [&](QCheckBox* tick, QComboBox* word, QSpinBox* layer, TEditReal* min,
                      TEditReal* max, QSpinBox* mesh) {
    form->addRow(RowOf(w, {tick, word, new QLabel("layer", w), layer}));
    form->addRow("min / max", RowOf(w, {min, max}));
    form->addRow("steps", mesh);
  };
  addSweep(Para1CheckBox, para1combo, para1LayerNumber, Para1min, Para1Max, para1mesh);
  addSweep(Para2CheckBox, para2combo, Para2LayerNumber, Para2min, Para2max, Para2mesh);
  form->addRow(DeuxDCheckBox);
  form->addRow(RowOf(w, {StabilityPlotButton, StabilityPlotStatus}));
  // The press runs inside a TStoredSpectraReport scope, like the menu entries.
  connect(StabilityPlotButton, &QPushButton::clicked, this, [this] {
    TStoredSpectraReport report;
    StabilityPlotButtonClick();
  });
}

// Puts the generate and reload-unprofiled buttons with the profiling flag on the profiles page,
// and the save and reload-saved buttons on the input/output form.
void TVeltraneWindow::BuildProfileButtons(QBoxLayout* profiles, QFormLayout* io) {
  QWidget* page = profiles->parentWidget();
  JvMultilineButton1 = new QPushButton("Generate Profile", page);
  JvMultilineButton4 = new QPushButton("Reload unprofiled ML", page);
  // The flag starts as non profiled; the generate button sets it to profiled and the
  // reload-unprofiled button sets it back.
  FlagProfiling = new QLabel(simcmd::kNonProfiledText, page);
  FlagProfiling->setStyleSheet("QLabel { color: red; font-weight: bold; }");
  auto* note = new QLabel(
      "Profilable parameters: rho, f, fi, b, bi\nM, theta, phi\nShapes: linear, smooth, cos", page);
  profiles->addWidget(RowOf(page, {JvMultilineButton1, JvMultilineButton4, FlagProfiling, note}));
  QWidget* ioPage = io->parentWidget();
  JvMultilineButton2 = new QPushButton("Save     current ML", ioPage);
  JvMultilineButton3 = new QPushButton("Reload      saved ML", ioPage);
  io->addRow(RowOf(ioPage, {JvMultilineButton2, JvMultilineButton3}));
  connect(JvMultilineButton1, &QPushButton::clicked, this, [this] {
    TStoredSpectraReport report;
    JvMultilineButton1Click();
  });
  // These three presses run without a TStoredSpectraReport scope, unlike the generate button.
  connect(JvMultilineButton2, &QPushButton::clicked, this, [this] { JvMultilineButton2Click(); });
  connect(JvMultilineButton3, &QPushButton::clicked, this, [this] { JvMultilineButton3Click(); });
  connect(JvMultilineButton4, &QPushButton::clicked, this, [this] { JvMultilineButton4Click(); });
}

// The leading :: calls the free function of the same name; without it the member would call itself
// for ever.
void TVeltraneWindow::RedrawAllGraphs() {
  // The frame's hook sends it WM_REDRAWALLGRAPHS.
  ::RedrawAllGraphs();
}

// ---------------------------------------------------------------- plots

void TVeltraneWindow::PlotProfile(const TMultiLayer& multilayer,
                                  const TExperimentalParameters& parameters) {
  // Forwards the model and parameters it is given, which need not be the current ones.
  simcmd::PlotProfile(multilayer, parameters);
}

namespace {

// The two reads every plot of the menu starts with, then the command; the
// graph windows redraw in any case.
void RunPlot(TVeltraneWindow& w, const std::function<void()>& store) {
  RunGuarded([&] {
    // The parameters are taken from the controls before the layer table is read, because the read
    // is given them.
    w.UpdateVarExperimentalParameters(*CurrentParameters);
    CurrentMultiLayer->ReadFromGrid(w.MultiLayerGrid->Table(), *CurrentParameters);
    w.MultiLayerGrid->Refresh();
    // The plot command runs last, on the model just read.
    store();
  });
  // Repeated outside the guard, so the table is repainted even when a step inside fails.
  w.MultiLayerGrid->Refresh();
}

}  // namespace

void TVeltraneWindow::SLDProfiles1Click() {
  // No plot is made while a fit runs; the entry then does nothing, not even a redraw.
  if (FitRunning()) return;
  RunPlot(*this, [this] { PlotProfile(*CurrentMultiLayer, *CurrentParameters); });
  RedrawAllGraphs();
}

void TVeltraneWindow::lambda1Click() {
  if (FitRunning()) return;
  RunPlot(*this, [] { simcmd::StoreLambdaDistribution(*CurrentParameters); });
  RedrawAllGraphs();
}

void TVeltraneWindow::theta1Click() {
  if (FitRunning()) return;
  RunPlot(*this, [] { simcmd::StoreThetaDistribution(*CurrentParameters); });
  RedrawAllGraphs();
}

void TVeltraneWindow::QzIn1Click() {
  if (FitRunning()) return;
  // The Qz grids come from the calculated curves, yet the table is still read first, as for every
  // plot.
  RunPlot(*this, [] { simcmd::StoreQzGrids(*CalculatedCurves); });
  RedrawAllGraphs();
}

// ---------------------------------------------------------------- profiled models

void TVeltraneWindow::JvMultilineButton1Click() {
  // Reads the controls, the layer table and the profiles table in that order. It then replaces the
  // current model with a profiled one, built with UnprofiledMultiLayer, the model that "Reload
  // unprofiled ML" restores.
  if (FitRunning()) return;
  RunGuarded([this] {
    UpdateVarExperimentalParameters(*CurrentParameters);
    CurrentMultiLayer->ReadFromGrid(MultiLayerGrid->Table(), *CurrentParameters);
    CurrentProfiles->ReadFromGrid(ProfilesGrid->Table());
    simcmd::GenerateProfile(*CurrentMultiLayer, *UnprofiledMultiLayer, *CurrentProfiles);
    WriteMultiLayerToGrid(*CurrentMultiLayer, MultiLayerGrid);
    // Set last, so the flag only says profiled when generating and rewriting the table both got
    // through.
    FlagProfiling->setText(simcmd::kProfiledText);
  });
  MultiLayerGrid->Refresh();
}

// Keeps a copy of the layer table's model in SavedMultiLayer. Unlike the generate button it does
// not read the controls first, so the table is read with the parameters of the last read.
void TVeltraneWindow::JvMultilineButton2Click() {
  if (FitRunning()) return;
  RunGuarded([this] {
    CurrentMultiLayer->ReadFromGrid(MultiLayerGrid->Table(), *CurrentParameters);
    SavedMultiLayer->CopyFrom(*CurrentMultiLayer);
  });
  MultiLayerGrid->Refresh();
}

void TVeltraneWindow::JvMultilineButton3Click() {
  if (FitRunning()) return;
  RunGuarded([this] {
    // The rows marked "Y" are collected before the fill. The fill writes the model into exactly
    // those rows, in order, and leaves column 1 and the profile column as they are.
    simcmd::ReloadSaved(*CurrentMultiLayer, *SavedMultiLayer,
                        simcmd::MarkedLayerRows(MultiLayerGrid->Table()));
    FillGridFromMultiLayer(*CurrentMultiLayer, MultiLayerGrid);
  });
}

void TVeltraneWindow::JvMultilineButton4Click() {
  if (FitRunning()) return;
  RunGuarded([this] {
    // Brings back the model kept by the last "Generate Profile" and rewrites every row of the
    // table from it.
    simcmd::ReloadUnprofiled(*CurrentMultiLayer, *UnprofiledMultiLayer);
    WriteMultiLayerToGrid(*CurrentMultiLayer, MultiLayerGrid);
    FlagProfiling->setText(simcmd::kNonProfiledText);
  });
}

// ---------------------------------------------------------------- stability

void TVeltraneWindow::UpdateSpinSLDs() {
  simcmd::UpdateSpinSLDs(*CurrentMultiLayer, *CurrentParameters);
}

void TVeltraneWindow::StabilityPlotButtonClick() {
  if (FitRunning()) return;
  // repaint paints at once. The sweep runs inside this call without returning to the event loop,
  // so a queued update would only show after the end.
  StabilityPlotStatus->setText("Calculating...");
  StabilityPlotStatus->repaint();
  // All controls are read before anything is calculated.
  simcmd::TStabilityControls c;
  c.Para1 = SweepOf(Para1CheckBox, para1combo, para1LayerNumber, Para1min, Para1Max, para1mesh);
  c.Para2 = SweepOf(Para2CheckBox, para2combo, Para2LayerNumber, Para2min, Para2max, Para2mesh);
  c.DeuxD = DeuxDCheckBox->isChecked();
  // The cost box takes every point's cost but is painted once at the end:
  // the sweeps pump no events, and a paint per point would cost about as
  // much as a short calculation.
  EcartBox->setUpdatesEnabled(false);
  RunGuarded([&] {
    // The objects the command works on are gathered once for the whole sweep; the callback lets
    // the command redraw the graph windows.
    TSimulationObjects o = SimObjects();
    simcmd::StabilityPlotButtonClick(*this, o, c, [this] { RedrawAllGraphs(); });
  });
  // Re-enabled after the guard returns, so the cost box paints again even when the sweep fails.
  EcartBox->setUpdatesEnabled(true);
  MultiLayerGrid->Refresh();  // the read colours the rows
  // Back to "Idle" whether the sweep finished or failed.
  StabilityPlotStatus->setText("Idle");
  StabilityPlotStatus->repaint();
}
