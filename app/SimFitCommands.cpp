// The simulation window's fit menu, its spin-asymmetry and cos PHI analyses,
// the second-domain switches and the data sets of the multiple-data-set fit,
// and the window's side of ISimulationWindow. The steps of each command live
// in the model's fit, analysis and data-set commands; here the controls are
// read, the results shown, the errors reported, and the other commands held
// while a fit runs.
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <string>

#include "app/ModelObjects.h"
#include "app/SimCalcDisplay.h"
#include "app/SimRadioGroup.h"
#include "app/SimZelmPage.h"
#include "app/TVTGraph1Dform.h"
#include "app/TVeltraneWindow.h"
#include "fitting/FitResultsGrid.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "parser/ui/TEditReal.h"
#include "platform/CellTable.h"
#include "platform/qt/CellGridView.h"
#include "platform/qt/TxyGraph.h"
#include "platform/qt/VeltraneApplication.h"
#include "platform/qt/WaitCursor.h"
#include "simulation/Analyses.h"
#include "simulation/DataSetCommands.h"
#include "simulation/FitCommands.h"

namespace {

// Converts through QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The index of the tab "MultiLayer" (ML1) and "MultiLayer 2" (ML2) in the
// table page control.
constexpr int kML1 = 0;
constexpr int kML2 = 1;

}  // namespace

// ---------------------------------------------------------------- controls

TSimulationObjects TVeltraneWindow::SimObjects() const {
  // Built anew on each call from the window's current objects, so every pointer must be non-null
  // by the time a command runs.
  return TSimulationObjects{*CurrentParameters, *CurrentMultiLayer, *SecondMultiLayer,
                            *CurrentProfiles,   *MeasuredCurves,    *FitRangeCurves,
                            *CalculatedCurves,  *CalculatedCurves2, *WorkCurves};
}

// Snapshots the fit settings at the moment of the call; the commands call it inside their lambdas,
// so a fit sees the boxes as they are when it starts, not when the menu was built.
simcmd::TFitCommandControls TVeltraneWindow::FitControls() const {
  simcmd::TFitCommandControls c;
  c.Fit.SpinEditNbrIter = SpinEditNbrIter->value();
  c.Fit.DataFittingOptionsBox = DataFittingOptionsBox->ItemIndex();
  c.Fit.randomnessBox = randomnessBox->value();
  c.Fit.Fraction1Box = Fraction1Box->Value();
  c.Fit.Fraction2box = Fraction2box->Value();
  c.Fit.MDSIndexBox = MDSIndexBox->value();
  c.Polydomains = PolydomainsMenu->isChecked();
  return c;
}

// Together with ShowDataSetControls this round-trips the data-set boxes: GetDataButtonClick hands
// this snapshot to the command, which may change it, and then shows it back.
simcmd::TDataSetControls TVeltraneWindow::DataSetControls() const {
  simcmd::TDataSetControls c;
  c.MDSListBox.clear();
  for (int i = 0; i < MDSListBox->count(); ++i)
    c.MDSListBox.push_back(MDSListBox->item(i)->text().toStdString());
  c.MDSpathBox = MDSpathBox->text().toStdString();
  c.MDSSetBox = MDSSetBox->value();
  c.MDSIndexBoxMax = MDSIndexBox->maximum();
  return c;
}

void TVeltraneWindow::ShowDataSetControls(const simcmd::TDataSetControls& c) {
  MDSListBox->clear();
  for (const std::string& line : c.MDSListBox) MDSListBox->addItem(Q(line));
  MDSpathBox->setText(Q(c.MDSpathBox));
  MDSSetBox->setValue(c.MDSSetBox);
  // A new maximum selects no data set by itself.
  const QSignalBlocker blocker(MDSIndexBox);
  // Lowering the maximum below the current value would clamp the value and emit valueChanged; the
  // blocker keeps that clamp silent.
  MDSIndexBox->setMaximum(c.MDSIndexBoxMax);
}

// The red caption is kept as the dynamic property "captionRed" because a style sheet cannot be
// read back; ShowPolydomainSwitches sets both the property and the style.
simcmd::TPolydomainSwitches TVeltraneWindow::PolydomainSwitches() const {
  simcmd::TPolydomainSwitches s;
  s.PolydomainsMenu = PolydomainsMenu->isChecked();
  s.EnabledCheckBox = PolyDomainsEnabledCheckBox->isChecked();
  s.EnabledCaptionRed = PolyDomainsEnabledCheckBox->property("captionRed").toBool();
  s.SecondTableVisible = PageControl1->isTabVisible(kML2);
  s.SecondTableShown = PageControl1->currentIndex() == kML2;
  return s;
}

// Writes back every field that PolydomainSwitches reads, so a command can change any subset of
// them and the window follows.
void TVeltraneWindow::ShowPolydomainSwitches(const simcmd::TPolydomainSwitches& s) {
  PolydomainsMenu->setChecked(s.PolydomainsMenu);
  {
    // Keeps this write from emitting the box's change signals, so setting it from code does not
    // look like a click.
    const QSignalBlocker blocker(PolyDomainsEnabledCheckBox);
    PolyDomainsEnabledCheckBox->setChecked(s.EnabledCheckBox);
  }
  PolyDomainsEnabledCheckBox->setProperty("captionRed", s.EnabledCaptionRed);
  PolyDomainsEnabledCheckBox->setStyleSheet(s.EnabledCaptionRed ? "QCheckBox { color: red; }"
                                                                : "QCheckBox { color: black; }");
  PageControl1->setTabVisible(kML2, s.SecondTableVisible);
  // When SecondTableShown is false, the page control returns to the first table whatever tab was
  // current, not only when the second one was.
  PageControl1->setCurrentIndex(s.SecondTableShown ? kML2 : kML1);
}

// ---------------------------------------------------------------- commands

void TVeltraneWindow::RunSimCommand(const std::function<void(TSimulationObjects&)>& command,
                                    bool fit) {
  // Its controls are disabled while a fit or a map runs; a command reached
  // then anyway is not run, now or later.
  if (FitRunning()) return;
  // done is RunGuarded's result; when it is false and the command was a fit, the status boxes are
  // reset below.
  const bool done = RunGuarded([&] {
    // The wait cursor shows while the command reads and prepares; a fit gives
    // it back when it starts processing events.
    TWaitCursor busy;
    // waitCursor_ lets the fit release the cursor once it starts processing events. Forget is
    // declared after busy, so it is destroyed first and clears the pointer before the cursor dies,
    // also when command throws; the pointer therefore never outlives the cursor.
    waitCursor_ = &busy;
    struct Forget {
      TWaitCursor*& cursor;
      ~Forget() { cursor = nullptr; }
    } forget{waitCursor_};
    // Gathered inside the guarded call, so a missing object fails there rather than in the caller.
    TSimulationObjects o = SimObjects();
    command(o);
  });
  if (FitRunning()) {
    // Never left disabled, whatever the command did.
    fitRunning_ = 1;
    SetFitRunning(false);
  }
  // Only fits reset the status boxes; an analysis that fails leaves them as they were.
  if (!done && fit) {
    ShowFittingStatus("Idle");
    ShowIteration("...");
  }
  // Refreshed after every command, successful or not, since a command may have written into any of
  // these tables before it stopped.
  for (CellGridView* grid : {MultiLayerGrid, MultiLayerGrid2, ProfilesGrid, MDSParamsGrid})
    grid->Refresh();
}

void TVeltraneWindow::FitCrawlingMenuClick() {
  RunSimCommand(
      [this](TSimulationObjects& o) { simcmd::FitCrawlingMenuClick(*this, o, FitControls()); },
      true);
}

void TVeltraneWindow::Differentialevolution1Click() {
  RunSimCommand(
      [this](TSimulationObjects& o) {
        simcmd::Differentialevolution1Click(*this, o, FitControls());
      },
      true);
}

void TVeltraneWindow::FitCrawlingMDSmenuClick() {
  RunSimCommand(
      [this](TSimulationObjects& o) {
        // The data-set lists are fetched inside the guarded call, so a failure there is reported
        // like a failure of the fit itself.
        TMultiDataSetLists l = ProgramMultiDataSetLists();
        simcmd::FitCrawlingMDSmenuClick(*this, o, l, FitControls());
      },
      true);
}

void TVeltraneWindow::FitCrawlingPolydomaines1Click() {
  RunSimCommand(
      [this](TSimulationObjects& o) {
        simcmd::FitCrawlingPolydomaines1Click(*this, o, FitControls());
      },
      true);
}

void TVeltraneWindow::ExperientalSpinAsymmetry1Click() {
  // The analyses pass false, so their failures never touch the fit status boxes.
  RunSimCommand([this](TSimulationObjects& o) { simcmd::ExperientalSpinAsymmetry1Click(*this, o); },
                false);
}

void TVeltraneWindow::SpinAsymmDifferenceSA1Click() {
  RunSimCommand([this](TSimulationObjects& o) { simcmd::SpinAsymmDifferenceSA1Click(*this, o); },
                false);
}

void TVeltraneWindow::CosPHI1Click() {
  RunSimCommand(
      [this](TSimulationObjects& o) {
        // The polydomain menu is read when the command runs, not when the window was built.
        simcmd::CosPHI1Click(*this, o, PolydomainsMenu->isChecked());
      },
      false);
}

void TVeltraneWindow::PlotExperimentalCosPHIandSinPhi1Click() {
  RunSimCommand(
      [this](TSimulationObjects& o) {
        simcmd::PlotExperimentalCosPHIandSinPhi1Click(*this, o, PolydomainsMenu->isChecked());
      },
      false);
}

void TVeltraneWindow::CosPHIdifference1Click() {
  RunSimCommand([this](TSimulationObjects& o) { simcmd::CosPHIdifference(*this, o); }, false);
}

void TVeltraneWindow::SinPHIDifference1Click() {
  RunSimCommand([this](TSimulationObjects& o) { simcmd::SinPHIDifference(*this, o); }, false);
}

void TVeltraneWindow::TestButtonClick() {
  RunSimCommand(
      [this](TSimulationObjects& o) {
        simcmd::TestButtonClick(*this, o, PolydomainsMenu->isChecked());
      },
      false);
}

void TVeltraneWindow::RxQ41Click() {
  // Goes through RunCalculateCommand under the caption "R x Q4" instead of RunSimCommand, so the
  // fit-running guard and the grid refresh above do not apply here.
  RunCalculateCommand("R x Q4", [this] {
    // Called before CalcObjects so that the objects are built from the updated parameters.
    UpdateVarExperimentalParameters(*CurrentParameters);
    TSimCalcDisplay display(VTGraph1Dform);
    TCalcObjects objects = CalcObjects();
    return simcmd::RxQ41Click(objects, CalcTables(), CalcControls(), display);
  });
}

void TVeltraneWindow::PolydomainsMenuClick() {
  // The entry has already ticked or unticked itself; the command toggles the
  // state it had before the click.
  simcmd::TPolydomainSwitches s = PolydomainSwitches();
  // For example, an unticked entry ticks itself on the click, PolydomainSwitches reads true, the
  // flip restores false, and PolydomainsMenuClick then decides the final state that
  // ShowPolydomainSwitches writes back.
  s.PolydomainsMenu = !s.PolydomainsMenu;
  simcmd::PolydomainsMenuClick(s);
  ShowPolydomainSwitches(s);
}

void TVeltraneWindow::PolyDomainsEnabledCheckBoxClick() {
  // Unlike the menu entry, the box's state is passed as it reads after the click, without
  // flipping.
  simcmd::TPolydomainSwitches s = PolydomainSwitches();
  simcmd::PolyDomainsEnabledCheckBoxClick(s);
  ShowPolydomainSwitches(s);
}

void TVeltraneWindow::GetDataButtonClick() {
  if (FitRunning()) return;
  // Copied before the dialog so that a load that fails or throws leaves the dialog's remembered
  // state untouched.
  const TSimDialogStates before = Dialogs;
  std::string file;
  // A cancelled dialog returns before anything is read or refreshed.
  if (!RunOpenDialog(Dialogs.DataFileOpen, "Get Data Set", kDataFileFilter, file)) return;
  bool loaded = false;
  RunGuarded([&] {
    TSimulationObjects o = SimObjects();
    TMultiDataSetLists l = ProgramMultiDataSetLists();
    simcmd::TDataSetControls c = DataSetControls();
    loaded = simcmd::GetDataButtonClick(*this, o, l, c, file);
    // The boxes are updated only after a successful load, so a failed one leaves the list and the
    // path as they were.
    if (loaded) ShowDataSetControls(c);
  });
  MultiLayerGrid->Refresh();
  // A set that was not loaded is not remembered by the dialog; one that was
  // is reloaded at the next start by the reader that read it.
  if (!loaded) Dialogs = before;
  // The reader is chosen by the kind of file just loaded, so the next start reloads it the same
  // way.
  if (loaded)
    DataFileReader =
        simcmd::DataSetIsHalduFile(file) ? TDataFileReader::Haldu : TDataFileReader::DataFile;
}

void TVeltraneWindow::MDSIndexBoxChange() {
  if (FitRunning()) return;
  RunGuarded([this] {
    // Passes the layer table, the stored models of the data sets and the newly selected index; the
    // grid is refreshed afterwards, even when the call fails.
    simcmd::MDSIndexBoxChange(MultiLayerGrid->Table(), MDSMultiLayers, MDSIndexBox->value(),
                              *CurrentParameters);
  });
  MultiLayerGrid->Refresh();
}

void TVeltraneWindow::GroupBox28Click() {
  RunGuarded([this] { simcmd::GroupBox28Click(*this, MDSMultiLayers, *CurrentParameters); });
}

// ---------------------------------------------------------------- while a fit runs

std::vector<QWidget*> TVeltraneWindow::ControlsHeldWhileRunning() const {
  // STOP, "Stop CalcGID", the wave functions' STOP and Replot stay.
  std::vector<QWidget*> held = {MultiLayerGrid,
                                MultiLayerGrid2,
                                ParametersGrid,
                                LambdaSpectrumGrid,
                                ThetaSpectrumGrid,
                                ProfilesGrid,
                                MDSParamsGrid,
                                TypePolarisation,
                                particlesChoice,
                                RadioGroupAbscisseType,
                                TestButton,
                                GetDataButton,
                                MDSIndexBox,
                                PolyDomainsEnabledCheckBox,
                                CalculateWaveFunctionButton,
                                CalculTresselButton,
                                CalculGID,
                                CalcGIDPol,
                                CalculAlphaButton,
                                CalculateIntermediateRT,
                                angleBQ,
                                FormFactorBox,
                                polarisationBox,
                                ThetaCLabel,
                                StabilityPlotButton,
                                JvMultilineButton1,
                                JvMultilineButton2,
                                JvMultilineButton3,
                                JvMultilineButton4};
  // The Zelm page may not exist; its buttons are held only when it does.
  if (ZelmPage != nullptr) {
    const TSimZelmPage& z = *ZelmPage;
    held.insert(held.end(), {z.StartPNRbutton, z.StartZELMButton, z.ZELMnoncollButton, z.Button1,
                             z.ZELM1Dnonpol_Button, z.ZELM1Dpol_Button, z.ZELMnonpolButton,
                             z.ZELMpolButton, z.TOF2Dbutton});
  }
  return held;
}

void TVeltraneWindow::SetFitRunning(bool running) {
  if (running) {
    // Calls nest: the post-increment lets only the first call (0 to 1) disable anything, so a
    // second start (1 to 2) returns at once.
    if (fitRunning_++ > 0) return;
    fitDisabledActions_.clear();
    fitDisabledWidgets_.clear();
    // Every menu entry (the menus stay open to look at) ...
    for (QAction* a : findChildren<QAction*>()) {
      // Submenu actions and entries that are already disabled are skipped, so the end of the fit
      // does not enable an entry that was disabled for another reason.
      if (a->menu() != nullptr || !a->isEnabled()) continue;
      a->setEnabled(false);
      fitDisabledActions_.emplace_back(a);
    }
    // ... and every control whose handler changes the model, the settings or
    // the measured curves, reads the layer table or starts a calculation.
    const std::vector<QWidget*> held = ControlsHeldWhileRunning();
    for (QWidget* w : held) {
      // Null entries, such as controls not yet built, and disabled ones are skipped for the same
      // reason.
      if (w == nullptr || !w->isEnabled()) continue;
      w->setEnabled(false);
      fitDisabledWidgets_.emplace_back(w);
    }
    return;
  }
  // A stop with no run counted is ignored; of nested runs, only the last stop (1 to 0) restores
  // the controls.
  if (fitRunning_ == 0 || --fitRunning_ > 0) return;
  // The QPointers turn null if an action or a widget is deleted during the fit, and those are
  // skipped.
  for (const QPointer<QAction>& a : fitDisabledActions_)
    if (a) a->setEnabled(true);
  for (const QPointer<QWidget>& w : fitDisabledWidgets_)
    if (w) w->setEnabled(true);
  fitDisabledActions_.clear();
  fitDisabledWidgets_.clear();
  // The note is removed and FitEnded is emitted once per outermost run, after everything is
  // enabled again.
  TakeOffFitRefusalNote();
  emit FitEnded();
}

// ---------------------------------------------------------------- boxes and tables

void TVeltraneWindow::ShowFittingTab() {
  // ShowTab makes the tab visible; it is then found by its text and made current.
  ShowTab("Fitting", true);
  for (int i = 0; i < PageControl->count(); ++i)
    if (PageControl->tabText(i) == "Fitting") PageControl->setCurrentIndex(i);
  // repaint paints at once rather than waiting for the event loop, so the tab and the boxes below
  // update while a long command is still running.
  PageControl->repaint();
}

void TVeltraneWindow::ShowCost(double cost) {
  EcartBox->SetValue(cost);
  EcartBox->repaint();
}

void TVeltraneWindow::ShowSmoothnessPenalty(double penalty) {
  EcartBoxSmooth->SetValue(penalty);
  EcartBoxSmooth->repaint();
}

void TVeltraneWindow::ShowElapsedTime(double seconds) {
  ElapsedTimeBox->SetValue(seconds);
  ElapsedTimeBox->repaint();
}

void TVeltraneWindow::CopyToClipboard(const std::string& text) {
  QGuiApplication::clipboard()->setText(Q(text));
}

void TVeltraneWindow::StoreCurve(const std::vector<double>& x, const std::vector<double>& y,
                                 const std::string& name) {
  StoreCurveAsSpectrum(x, y, name);
}

void TVeltraneWindow::ReadMultiLayerGrid(TMultiLayer& m, const TExperimentalParameters& p) {
  m.ReadFromGrid(MultiLayerGrid->Table(), p);
  MultiLayerGrid->Refresh();  // the read colours the rows
}

void TVeltraneWindow::ReadMultiLayerGrid2(TMultiLayer& m, const TExperimentalParameters& p) {
  m.ReadFromGrid(MultiLayerGrid2->Table(), p);
  MultiLayerGrid2->Refresh();
}

void TVeltraneWindow::ReadProfilesGrid(TProfiles& profiles) {
  profiles.ReadFromGrid(ProfilesGrid->Table());
}

CellTable& TVeltraneWindow::MultiLayerTable() { return MultiLayerGrid->Table(); }

CellTable& TVeltraneWindow::MDSParamsTable() { return MDSParamsGrid->Table(); }

// The global-scope prefix calls the free function of the same name rather than this member, which
// would recurse.
void TVeltraneWindow::SetupMultiFitGridHeaders(const std::vector<TMultiLayer>& models,
                                               std::size_t highest,
                                               const TExperimentalParameters& parameters) {
  ::SetupMultiFitGridHeaders(MDSParamsGrid->Table(), models, highest, parameters);
  MDSParamsGrid->Refresh();
}

// ---------------------------------------------------------------- the display

void TVeltraneWindow::PlotVectorsUpper(const std::vector<double>& x, const std::vector<double>& y,
                                       int k) {
  // Each call wraps the graph form in a temporary display object.
  TSimCalcDisplay(VTGraph1Dform).PlotVectorsUpper(x, y, k);
}

void TVeltraneWindow::PlotVectorsLower(const std::vector<double>& x, const std::vector<double>& y,
                                       int k) {
  TSimCalcDisplay(VTGraph1Dform).PlotVectorsLower(x, y, k);
}

void TVeltraneWindow::SetLowerGraphTitles(const std::string& title, const std::string& name1,
                                          const std::string& name2, const std::string& name3,
                                          const std::string& name4) {
  TSimCalcDisplay(VTGraph1Dform).SetLowerGraphTitles(title, name1, name2, name3, name4);
}

void TVeltraneWindow::PlotExperimentalData(const TDataReflectivity& curves) {
  TSimCalcDisplay(VTGraph1Dform).PlotExperimentalData(curves);
}

void TVeltraneWindow::PlotDifferenceCurves(const TDataReflectivity& measured,
                                           const TDataReflectivity& calculated,
                                           const std::string& weighting) {
  TSimCalcDisplay(VTGraph1Dform).PlotDifferenceCurves(measured, calculated, weighting);
}

void TVeltraneWindow::SetLowerGraphTitle(const std::string& title) {
  // With no graph form, the title is dropped without error.
  if (VTGraph1Dform != nullptr) VTGraph1Dform->xyGraphPhi->SetTitle(Q(title));
}

void TVeltraneWindow::AddLowerPoints(int k, const std::vector<double>& x,
                                     const std::vector<double>& y) {
  // The lengths are checked before the graph form is, so x with 3 points and y with 2 throw
  // ERangeError even when no graph exists.
  if (y.size() != x.size()) throw ERangeError(kIndexError);
  if (VTGraph1Dform == nullptr) return;
  TDataSeries& s = VTGraph1Dform->xyGraphPhi->Series(k);
  // Points are appended to series k; the points it already holds are kept.
  for (std::size_t i = 0; i < x.size(); ++i) s.Add(x[i], y[i]);
}

void TVeltraneWindow::ResetPhaseSeries(int k) {
  if (VTGraph1Dform != nullptr) VTGraph1Dform->ResetPhaseSeries(k);
}

void TVeltraneWindow::PlotMultiDataSet(const TDataReflectivity& curves, int k) {
  if (VTGraph1Dform != nullptr) VTGraph1Dform->PlotMultiDataSet(curves, k);
}
