#include "app/SimZelmPage.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "app/ModelObjects.h"
#include "app/SimCalcDisplay.h"
#include "app/SimRadioGroup.h"
#include "app/TVTGraph1Dform.h"
#include "app/TVeltraneWindow.h"
#include "model/DataReflectivity.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "parser/ui/TEditReal.h"
#include "platform/Services.h"
#include "platform/TextLines.h"
#include "platform/qt/ProcessRunner.h"
#include "platform/qt/Shortcuts.h"
#include "platform/qt/VeltraneApplication.h"
#include "simulation/CalculateCommands.h"
#include "simulation/ZeemanMaps.h"
#include "simulation/ZelmInputFiles.h"
#include "simulation/ZelmLibraryCalls.h"
#include "spectra/MapImporters.h"
#include "spectra/StoredSpectra.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

TEditReal* Real(double value, QWidget* parent) {
  auto* box = new TEditReal(parent);
  box->SetValue(value);
  box->setMinimumWidth(60);
  return box;
}

QPushButton* Button(const char* caption, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setAutoDefault(false);
  return b;
}

// The form layout of a tab page made by the window (a scroll area holding a
// page with a form layout).
QFormLayout* PageForm(QTabWidget* tabs, const QString& caption) {
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->tabText(i) != caption) continue;
    auto* scroll = qobject_cast<QScrollArea*>(tabs->widget(i));
    QWidget* page = scroll != nullptr ? scroll->widget() : tabs->widget(i);
    return page != nullptr ? qobject_cast<QFormLayout*>(page->layout()) : nullptr;
  }
  return nullptr;
}

QMenu* MenuOf(QMenuBar* bar, const QString& title) {
  for (QAction* a : bar->actions())
    if (a->menu() != nullptr && a->text() == title) return a->menu();
  return nullptr;
}

// The first line of a handshake file; throws EModelError when it cannot be read.
std::string FirstLine(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  if (!textlines::ReadTextFile(file, lines))
    throw EModelError("Cannot read the file " + file.string());
  return lines.empty() ? std::string() : lines.front();
}

void WriteHandshake(const std::filesystem::path& file, const std::string& line) {
  WriteZelmFile(file, {line});
}

// The last line of a file that holds something, or "" when it cannot be read.
std::string LastLine(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  if (!textlines::ReadTextFile(file, lines)) return {};
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->find_first_not_of(" \t") != std::string::npos) return *it;
  return {};
}

constexpr const char* kZelmMaps[4][2] = {{"zelm/refdiff_reso_pp.out", "zelm_pp"},
                                         {"zelm/refdiff_reso_mm.out", "zelm_mm"},
                                         {"zelm/refdiff_reso_pm.out", "zelm_pm"},
                                         {"zelm/refdiff_reso_mp.out", "zelm_mp"}};
const std::vector<std::string> kZelmResults = {kZelmMaps[0][0], kZelmMaps[1][0], kZelmMaps[2][0],
                                               kZelmMaps[3][0]};
constexpr const char* kPnrCurves[2][2] = {{"pnr/simulation.dat", "PNR_sim"},
                                          {"pnr/pnr.dat", "PNR_dat"}};
constexpr const char* kPnrFitResult = "pnr/result_last.txt";

constexpr const char* kStillRunning = "An outside calculation is still running.";
// The status of a zelm_FO run that has ended while its poll is paused.
constexpr const char* kZelmFoEndedPaused = "zelm_FO has ended; its maps load on \"simul\"";

// The error that names the result files `program` did not write although it
// ended normally (the files there are an earlier run's, or none).
void RefuseUnwritten(const std::string& program, const std::vector<std::string>& unwritten) {
  if (unwritten.empty()) return;
  std::string names;
  for (const std::string& f : unwritten) names += (names.empty() ? "" : ", ") + f;
  throw EModelError("The program " + program + " ended without writing " + names +
                    "; no result older than the run is loaded.");
}

}  // namespace

TSimZelmPage::TSimZelmPage(TVeltraneWindow& window) : QObject(&window), w_(window) {
  Library = &ZelmLibrary();
  JvCreateProcess1 = new ProcessRunner(this);
  connect(JvCreateProcess1, &ProcessRunner::Finished, this, [this](int code, bool normal) {
    TStoredSpectraReport report;
    RunGuarded([&] { JvCreateProcess1Terminate(code, normal); });
  });
  PNRtimer = new QTimer(this);
  PNRtimer->setInterval(1000);
  ZELMTimer = new QTimer(this);
  ZELMTimer->setInterval(1000);
  connect(PNRtimer, &QTimer::timeout, this, [this] {
    TStoredSpectraReport report;
    RunGuarded([this] { PNRtimerTimer(); });
  });
  connect(ZELMTimer, &QTimer::timeout, this, [this] {
    TStoredSpectraReport report;
    RunGuarded([this] { ZELMTimerTimer(); });
  });
  connect(w_.SimulFitRadio, &TSimRadioGroup::Click, this, [this] { SimulFitRadioClick(); });
  BuildControls();
  BuildMenus();
}

void TSimZelmPage::BuildControls() {
  QWidget* z = w_.SimulFitRadio->parentWidget();
  // Page "Old": the outside programs.
  if (QFormLayout* old = qobject_cast<QFormLayout*>(z->layout())) {
    StartPNRbutton = Button("PNR", z);
    StopPNRbutton = Button("STOP", z);
    StartZELMButton = Button("ZELM", z);
    ZELMnoncollButton = Button("Non coll.", z);
    Button1 = Button("ZELMmod", z);
    ChiBox = Real(0, z);
    auto* row = new QWidget(z);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    for (QWidget* b : {StartPNRbutton, StopPNRbutton, StartZELMButton, ZELMnoncollButton, Button1})
      h->addWidget(b);
    old->addRow(row);
    old->addRow("Chi", ChiBox);
  }
  // The library calls, beside the status on the tab itself.
  QWidget* zelmTab = w_.ZELMstatus->parentWidget();
  if (auto* v = qobject_cast<QBoxLayout*>(zelmTab->layout())) {
    auto* calls = new QWidget(zelmTab);
    auto* g = new QGridLayout(calls);
    g->setContentsMargins(0, 0, 0, 0);
    ZELM1Dnonpol_Button = Button("unpolarized", calls);
    ZELM1Dpol_Button = Button("polarized", calls);
    ZELMnonpolButton = Button("unpolarized", calls);
    ZELMpolButton = Button("polarized", calls);
    TOF2Dbutton = Button("TOF", calls);
    g->addWidget(new QLabel("1D", calls), 0, 0);
    g->addWidget(ZELM1Dnonpol_Button, 0, 1);
    g->addWidget(ZELM1Dpol_Button, 0, 2);
    g->addWidget(new QLabel("2D", calls), 1, 0);
    g->addWidget(ZELMnonpolButton, 1, 1);
    g->addWidget(ZELMpolButton, 1, 2);
    g->addWidget(TOF2Dbutton, 1, 3);
    v->insertWidget(1, calls);
  }
  // Tab "Zeeman".
  if (QFormLayout* form = PageForm(w_.PageControl, "Zeeman")) {
    QWidget* p = form->parentWidget();
    LminBox = Real(1, p);
    LstepBox = Real(0.1, p);
    LmaxBox = Real(25, p);
    TfMinBox = Real(-2, p);
    TfStepBox = Real(0.04, p);
    TfMaxBox = Real(4, p);
    TinBox = Real(1, p);
    auto* grid = new QWidget(p);
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    const char* heads[] = {"min", "step", "max"};
    for (int c = 0; c < 3; ++c) g->addWidget(new QLabel(heads[c], grid), 0, c + 1);
    g->addWidget(new QLabel(QString::fromUtf8("\u03bb (A°)/Tin (°)"), grid), 1, 0);
    g->addWidget(LminBox, 1, 1);
    g->addWidget(LstepBox, 1, 2);
    g->addWidget(LmaxBox, 1, 3);
    g->addWidget(new QLabel(QString::fromUtf8("Theta f (°)"), grid), 2, 0);
    g->addWidget(TfMinBox, 2, 1);
    g->addWidget(TfStepBox, 2, 2);
    g->addWidget(TfMaxBox, 2, 3);
    form->addRow(grid);
    form->addRow(QString::fromUtf8("Theta in (°)"), TinBox);
  }
  const auto on = [this](QPushButton* b, void (TSimZelmPage::*handler)()) {
    if (b != nullptr)
      connect(b, &QPushButton::clicked, this, [this, handler] {
        TStoredSpectraReport report;
        RunGuarded([&] { (this->*handler)(); });
      });
  };
  on(StartPNRbutton, &TSimZelmPage::StartPNRbuttonClick);
  on(StopPNRbutton, &TSimZelmPage::StopPNRbuttonClick);
  on(StartZELMButton, &TSimZelmPage::StartZELMButtonClick);
  on(ZELMnoncollButton, &TSimZelmPage::ZELMnoncollButtonClick);
  on(Button1, &TSimZelmPage::Button1Click);
  on(ZELM1Dnonpol_Button, &TSimZelmPage::ZELM1Dnonpol_ButtonClick);
  on(ZELM1Dpol_Button, &TSimZelmPage::ZELM1Dpol_ButtonClick);
  on(ZELMnonpolButton, &TSimZelmPage::ZELMnonpolButtonClick);
  on(ZELMpolButton, &TSimZelmPage::ZELMpolButtonClick);
  on(TOF2Dbutton, &TSimZelmPage::TOF2DbuttonClick);
  baseNameBox_ = w_.BaseNameBox;
  w_.BaseNameBox->installEventFilter(this);
}

void TSimZelmPage::BuildMenus() {
  using P = TSimZelmPage;
  const auto entry = [this](QMenu* menu, const QString& caption, void (P::*handler)()) {
    QAction* a = AddWindowAction(&w_, menu, caption, QKeySequence());
    connect(a, &QAction::triggered, this, [this, handler] {
      TStoredSpectraReport report;
      RunGuarded([&] { (this->*handler)(); });
    });
    return a;
  };
  if (QMenu* file = MenuOf(w_.MainMenu, "File")) {
    Open00DataFileHALDU1 = entry(file, "Open .00 Data File (HALDU)", &P::Open00DataFileHALDU1Click);
    file->removeAction(Open00DataFileHALDU1);
    file->insertAction(w_.SaveReflectivityCurve1, Open00DataFileHALDU1);
  }
  if (QMenu* calc = MenuOf(w_.MainMenu, "Calculation")) {
    calc->addSeparator();
    CalculateTOF2D = entry(calc, "Calculate TOF 2D", &P::CalculateTOF2DClick);
    CalculateTOF2DZeeman1 =
        entry(calc, "Calculate TOF 2D + Zeeman", &P::CalculateTOF2DZeeman1Click);
    CalculateTiTf2DZeeman1 =
        entry(calc, "Calculate Ti/Tf 2D + Zeeman", &P::CalculateTiTf2DZeeman1Click);
  }
  if (QMenu* interest = MenuOf(w_.MainMenu, "My interest")) {
    Zeeman1 = entry(interest, "Zeeman", &P::Zeeman1Click);
    Profiles1 = entry(interest, "Profiles", &P::Profiles1Click);
    Multifits1 = entry(interest, "Multifits", &P::Multifits1Click);
  }
  QMenu* zelm = w_.MainMenu->addMenu("ZELM");
  zelm->addAction("------- PNR -------");
  entry(zelm, "Export parameters", &P::Exportparameters1Click);
  entry(zelm, "Load *.ref", &P::LoadRefMenuClick);
  entry(zelm, "Load experimental data", &P::Loadsimulateddata1Click);
  entry(zelm, "Load simulated data", &P::Loadsimulateddata2Click);
  entry(zelm, "Load fit", &P::Loadfit1Click);
  zelm->addAction("------- ZELM -------");
  entry(zelm, "Load Data", &P::LoadData1Click);
}

bool TSimZelmPage::eventFilter(QObject* watched, QEvent* event) {
  // Only the pointer is compared: events also arrive while the window is
  // being destroyed.
  if (event->type() == QEvent::KeyPress && watched == baseNameBox_) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    RunGuarded([&] { BaseNameBoxKeyDown(key); });
  }
  return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- helpers

std::filesystem::path TSimZelmPage::Beside(const std::string& relative) const {
  return std::filesystem::path(StartupFolder) / relative;
}

void TSimZelmPage::SetStatus(const QString& text) {
  w_.ZELMstatus->setText(text);
  w_.ZELMstatus->repaint();
}

void TSimZelmPage::ReadTable() { w_.ReadMultiLayerGrid(*CurrentMultiLayer, *CurrentParameters); }

TZelmControls TSimZelmPage::Controls() const {
  TZelmControls c;
  c.Boxes = w_.ZelmValues();
  c.Boxes.ANrPtsBox = w_.ANrPtsBox->value();
  c.PhiBox = w_.PhiBox->Value();
  c.CalDiffMag = w_.CalDiffMag->Value();
  c.lambdaMinBox = w_.lambdaMinBox->Value();
  c.lambdamaxBox = w_.lambdamaxBox->Value();
  c.LambdaBox = w_.LambdaBox->Value();
  c.dlambdaBox = w_.dlambdaBox->Value();
  c.Fit = w_.SimulFitRadio->ItemIndex() == 1;
  return c;
}

TZeemanBoxes TSimZelmPage::ZeemanBoxes() const {
  TZeemanBoxes b;
  b.LminBox = LminBox->Value();
  b.LstepBox = LstepBox->Value();
  b.LmaxBox = LmaxBox->Value();
  b.TfMinBox = TfMinBox->Value();
  b.TfStepBox = TfStepBox->Value();
  b.TfMaxBox = TfMaxBox->Value();
  b.TinBox = TinBox->Value();
  b.AppliedFieldMag = w_.AppliedFieldMag->Value();
  b.LambdaBox = w_.LambdaBox->Value();
  return b;
}

TSimZelmPage::TResultStamp TSimZelmPage::StampOf(const std::filesystem::path& file,
                                                 const std::string& relative) {
  TResultStamp stamp;
  stamp.relative = relative;
  std::error_code ec;
  stamp.exists = std::filesystem::is_regular_file(file, ec);
  if (!stamp.exists) return stamp;
  stamp.time = std::filesystem::last_write_time(file, ec);
  stamp.size = std::filesystem::file_size(file, ec);
  return stamp;
}

void TSimZelmPage::StartProgram(const std::string& program, const std::string& folder,
                                const std::vector<std::string>& results) {
  const std::filesystem::path path = Beside(program);
  const QFileInfo info(Q(path.string()));
  if (!info.exists() || !info.isExecutable())
    throw EModelError("The program " + path.string() + " is not there.");
  if (JvCreateProcess1->Running()) throw EModelError(kStillRunning);
  run_ = TRun{program, {}, {}};
  for (const std::string& r : results) run_.atStart.push_back(StampOf(Beside(r), r));
  stopPressed_ = false;
  QDir::setCurrent(Q(Beside(folder).string()));
  if (!JvCreateProcess1->Start(Q(path.string()), {}, Q(Beside(folder).string())))
    throw EModelError("The program " + path.string() + " could not be started.");
}

bool TSimZelmPage::ProgramOrStartUnderWay() const {
  return startOrLoadUnderWay_ || JvCreateProcess1->Running();
}

bool TSimZelmPage::OutsideRunUnderWay() const {
  // An ended zelm_FO run lasts until its poll has loaded its maps: a start
  // before would take the place of the run whose maps are still due.
  return ProgramOrStartUnderWay() || ZelmFoMapsAwaitTheirPoll();
}

bool TSimZelmPage::WaitBeforeStart() {
  startCancelled_ = false;
  {
    const QScopedValueRollback<bool> waiting(startWaiting_, true);
    TVeltraneWindow::WaitSeconds(2);
  }
  return !startCancelled_;
}

void TSimZelmPage::StartingOutsideRun(const std::function<void()>& start) {
  // Before anything is written: the input file of the run under way stays,
  // and so do its status, its job and its end notice. The start's waits
  // handle events, so a second press may come during them.
  if (OutsideRunUnderWay()) throw EModelError(kStillRunning);
  const QScopedValueRollback<bool> underWay(startOrLoadUnderWay_, true);
  SetStatus("Calculating");
  try {
    start();
  } catch (...) {
    SetStatus("idle");
    throw;
  }
}

std::vector<TSimZelmPage::TResultStamp> TSimZelmPage::Stamps(
    const std::vector<TResultStamp>& of) const {
  std::vector<TResultStamp> now;
  for (const TResultStamp& stamp : of)
    now.push_back(StampOf(Beside(stamp.relative), stamp.relative));
  return now;
}

bool TSimZelmPage::SameStamp(const TResultStamp& a, const TResultStamp& b) {
  return a.exists == b.exists && (!a.exists || (a.time == b.time && a.size == b.size));
}

bool TSimZelmPage::WrittenByTheRun(const TRun& run, const std::string& relative) const {
  const TResultStamp now = StampOf(Beside(relative), relative);
  if (!now.exists) return false;
  const auto before = std::find_if(run.atStart.begin(), run.atStart.end(),
                                   [&](const TResultStamp& s) { return s.relative == relative; });
  // Unchanged since the start: an earlier run's file.
  if (before == run.atStart.end() || SameStamp(*before, now)) return false;
  // Changed since the run's end: a later run's file.
  for (const TResultStamp& after : run.atEnd)
    if (after.relative == relative) return SameStamp(after, now);
  return true;
}

void TSimZelmPage::LoadZelmMapsOfTheRun(const TRun& run, bool allDue) {
  std::vector<std::string> unwritten;
  std::vector<std::string> replaced;
  for (std::size_t k = 0; k < std::size(kZelmMaps); ++k) {
    const auto& map = kZelmMaps[k];
    if (WrittenByTheRun(run, map[0])) {
      ReadCalcOutput3Columns(Beside(map[0]).string(), map[1]);
    } else if (allDue) {
      // Written by the run, then by a later one before the maps were loaded.
      const bool writtenOver = k < run.atEnd.size() && k < run.atStart.size() &&
                               run.atEnd[k].exists && !SameStamp(run.atStart[k], run.atEnd[k]);
      (writtenOver ? replaced : unwritten).emplace_back(map[0]);
    }
  }
  if (!replaced.empty()) {
    std::string names;
    for (const std::string& f : replaced) names += (names.empty() ? "" : ", ") + f;
    throw EModelError("A later run wrote over " + names + " of " + run.program +
                      " before they were loaded; no result of another run is loaded.");
  }
  RefuseUnwritten(run.program, unwritten);
}

void TSimZelmPage::LoadZelmMaps() {
  for (const auto& map : kZelmMaps) ReadCalcOutput3Columns(Beside(map[0]).string(), map[1]);
}

void TSimZelmPage::ShowZelmMapsInContourWindow() {
  if (ShowInContourWindow) ShowInContourWindow("zelm_pp");
}

void TSimZelmPage::ReadPnrFitIntoTable() {
  const double chi =
      ReadPnrFitResult(Beside("pnr/result_last.txt"), *CurrentMultiLayer, *CurrentParameters);
  ChiBox->SetValue(chi);
  w_.WriteFitResultsToGrid(TLayerTable::First, *CurrentMultiLayer, *CurrentParameters,
                           ChiBox->Value());
}

void TSimZelmPage::LoadPnrCurvesAndPlot(bool allDue) {
  // Calculated curves in series 5..8, measured ones in 1..4; a curve the run
  // did not write leaves its series as it was.
  const int firstSeries[2] = {5, 1};
  std::vector<std::string> unwritten;
  std::vector<int> loaded;
  for (int c = 0; c < 2; ++c) {
    if (WrittenByTheRun(kPnrCurves[c][0])) {
      ReadPolarisedCalcOutput(Beside(kPnrCurves[c][0]).string(), kPnrCurves[c][1]);
      loaded.push_back(c);
    } else if (allDue) {
      unwritten.emplace_back(kPnrCurves[c][0]);
    }
  }
  RedrawAllGraphs();
  if (VTGraph1Dform != nullptr) {
    const char* channels[] = {"uu", "dd", "ud", "du"};
    for (int c : loaded)
      for (int k = 0; k < 4; ++k)
        VTGraph1Dform->PlotSpectrumInSeries(std::string(kPnrCurves[c][1]) + "_" + channels[k],
                                            firstSeries[c] + k);
  }
  RefuseUnwritten(run_.program, unwritten);
}

// ---------------------------------------------------------------- outside programs

void TSimZelmPage::StartPNRbuttonClick() {
  if (w_.FitRunning()) return;
  StartingOutsideRun([this] {
    ReadTable();
    WriteZelmFile(Beside("pnr/fit_pnr_mult.ent"),
                  PnrInputLines(Controls(), *CurrentMultiLayer, *CurrentParameters));
    // The job is named once its program runs: a refused start leaves the
    // name of the run going on, whose end notice reads it.
    if (w_.SimulFitRadio->ItemIndex() == 0) {
      StartProgram("pnr/pnr", "pnr", {kPnrCurves[0][0], kPnrCurves[1][0]});
      ExternalJobTag = "PNR_simul";
    } else {
      WriteHandshake(Beside("pnr/handshake.txt"), "starting");
      if (!WaitBeforeStart()) return;
      StartProgram("pnr/pnr", "pnr", {kPnrFitResult, kPnrCurves[0][0], kPnrCurves[1][0]});
      ExternalJobTag = "PNR_fit";
      PNRtimer->start();
    }
  });
}

void TSimZelmPage::StopPNRbuttonClick() {
  PNRtimer->stop();
  if (startWaiting_) {
    // The start waits before its program: the program never starts.
    startCancelled_ = true;
    SetStatus("stopped");
    return;
  }
  // The poll may find zelm_FO's completion line before the program exits.
  const bool zelmFoFinishing = JvCreateProcess1->Running() && ExternalJobTag == "ZELMmod_simul";
  if (loadWaiting_ && (!JvCreateProcess1->Running() || zelmFoFinishing)) {
    // zelm_FO has ended and its maps wait to be loaded: they are not taken.
    loadCancelled_ = true;
    SetStatus("stopped");
    if (zelmFoFinishing) {
      stopPressed_ = true;
      JvCreateProcess1->Stop();
    }
    return;
  }
  if (!JvCreateProcess1->Running() && ZelmFoMapsAwaitTheirPoll()) {
    // zelm_FO has ended and "simul" is chosen, but the poll's next tick has
    // not begun its wait yet: the load is cancelled as during the wait.
    ZELMTimer->stop();
    zelmFoEnded_ = false;
    SetStatus("stopped");
    return;
  }
  if (!JvCreateProcess1->Running()) throw EModelError("No outside calculation is running.");
  stopPressed_ = true;  // the end notice, which follows, tells the run was stopped
  JvCreateProcess1->Stop();
}

void TSimZelmPage::StartZELMButtonClick() {
  if (w_.FitRunning()) return;
  StartingOutsideRun([this] {
    ReadTable();
    WriteZelmFile(Beside("zelm/mult.ent"),
                  ZelmInputLines(Controls(), *CurrentMultiLayer, *CurrentParameters,
                                 TZelmPolarisationLines::FirstLine));
    StartProgram("zelm/zelm", "zelm", kZelmResults);
    ExternalJobTag = "ZELM_simul";
  });
}

void TSimZelmPage::ZELMnoncollButtonClick() {
  if (w_.FitRunning()) return;
  StartingOutsideRun([this] {
    ReadTable();
    WriteZelmFile(Beside("zelm/mult.ent"),
                  ZelmNonCollInputLines(Controls(), *CurrentMultiLayer, *CurrentParameters));
    StartProgram("zelm/zelm_noncoll", "zelm", kZelmResults);
    ExternalJobTag = "ZELMnoncoll_simul";
  });
}

void TSimZelmPage::Button1Click() {
  if (w_.FitRunning()) return;
  StartingOutsideRun([this] {
    ReadTable();
    // The console program reads the efficiencies from the middle lines of the
    // polarisation triples, where its magnetic terms take them.
    WriteZelmFile(Beside("zelm/mult.ent"),
                  ZelmInputLines(Controls(), *CurrentMultiLayer, *CurrentParameters,
                                 TZelmPolarisationLines::MiddleLine));
    WriteHandshake(Beside("zelm/handshake.txt"), "starting");
    if (!WaitBeforeStart()) return;
    StartProgram("zelm/zelm_FO", "zelm", kZelmResults);
    zelmFoRun_ = run_;
    zelmFoEnded_ = false;
    zelmFoEnding_.clear();
    ExternalJobTag = "ZELMmod_simul";
    ZELMTimer->start();
  });
}

void TSimZelmPage::PNRtimerTimer() {
  // A new result waits in the handshake until no fit of the program's own runs.
  if (w_.SimulFitRadio->ItemIndex() != 1 || w_.FitRunning()) return;
  std::string line;
  try {
    line = FirstLine(Beside("pnr/handshake.txt"));
  } catch (...) {
    PNRtimer->stop();
    throw;
  }
  if (line != " new fit") return;
  ReadPnrFitIntoTable();
  WriteHandshake(Beside("pnr/handshake.txt"), "read");
}

void TSimZelmPage::ZELMTimerTimer() {
  if (w_.SimulFitRadio->ItemIndex() != 0) return;
  std::string line;
  try {
    line = FirstLine(Beside("zelm/handshake.txt"));
  } catch (...) {
    ZELMTimer->stop();
    throw;
  }
  if (line != " finished") return;
  ZELMTimer->stop();
  zelmFoEnded_ = false;
  // The status is the zelm_FO run's, unless a program runs by now: zelm_FO
  // itself, which may exit well after its line (its exit then sets the
  // status), or another one started while the poll was paused.
  const auto status = [this](const QString& text) {
    if (!JvCreateProcess1->Running()) SetStatus(text);
  };
  const auto ended = [this] { return zelmFoEnding_.isEmpty() ? QString("idle") : zelmFoEnding_; };
  {
    // The run lasts until its maps are in: a start during the wait is refused,
    // and "STOP" cancels the load.
    const QScopedValueRollback<bool> underWay(startOrLoadUnderWay_, true);
    status("Calculating");
    loadCancelled_ = false;
    try {
      {
        const QScopedValueRollback<bool> waiting(loadWaiting_, true);
        TVeltraneWindow::WaitSeconds(4);
      }
      if (loadCancelled_) return;  // "stopped" says so
      LoadZelmMapsOfTheRun(zelmFoRun_, true);
    } catch (...) {
      status(ended());
      throw;
    }
  }
  ShowZelmMapsInContourWindow();
  RedrawAllGraphs();
  status(ended());
}

bool TSimZelmPage::ZelmFoMapsAwaitTheirPoll() const {
  return zelmFoEnded_ && ZELMTimer->isActive() && !ProgramOrStartUnderWay() &&
         w_.SimulFitRadio->ItemIndex() == 0;
}

void TSimZelmPage::SimulFitRadioClick() {
  // A zelm_FO run that has ended waits for "simul" to load its maps; while
  // "fit" pauses its poll, nothing calculates for it.
  if (!zelmFoEnded_ || !ZELMTimer->isActive() || ProgramOrStartUnderWay()) return;
  SetStatus(ZelmFoMapsAwaitTheirPoll() ? QString("Calculating") : QString(kZelmFoEndedPaused));
}

void TSimZelmPage::JvCreateProcess1Terminate(int exitCode, bool normalExit) {
  const std::string tag = ExternalJobTag;
  const bool stopped = stopPressed_;
  stopPressed_ = false;
  if (!JvCreateProcess1->Started()) {
    // Nothing ran, so nothing of the job is to be loaded; the poll of an
    // earlier zelm_FO run whose maps wait goes on.
    if (run_.program == zelmFoRun_.program) ZELMTimer->stop();
    PNRtimer->stop();
    SetStatus("idle");
    throw EModelError("The outside program could not be started: " +
                      JvCreateProcess1->LastError().toStdString());
  }
  // How the program ended, as the status tells it; only a normal end (code 0)
  // is "idle", and only then must every result file be there. A pnr fit ends
  // normally by "STOP": its last result is taken.
  const bool fitStopped = tag == "PNR_fit" && stopped;
  const bool normal = fitStopped || (normalExit && exitCode == 0 && !stopped);
  const QString ending = normal       ? QString("idle")
                         : stopped    ? QString("stopped")
                         : normalExit ? QString("ended with code %1").arg(exitCode)
                                      : QString("ended by signal %1").arg(exitCode);
  const bool allDue = normal && !fitStopped;
  if (tag == "ZELM_simul" || tag == "ZELMnoncoll_simul") {
    SetStatus(ending);
    try {
      LoadZelmMapsOfTheRun(run_, allDue);
    } catch (...) {
      RedrawAllGraphs();
      throw;
    }
    RedrawAllGraphs();
  } else if (tag == "PNR_simul" || tag == "PNR_fit") {
    SetStatus(ending);
    if (tag == "PNR_fit") {
      PNRtimer->stop();
      if (WrittenByTheRun(kPnrFitResult)) {
        ReadPnrFitIntoTable();
      } else if (allDue) {
        RefuseUnwritten(run_.program, {kPnrFitResult});
      }
    }
    LoadPnrCurvesAndPlot(allDue);
  } else if (tag == "ZELMmod_simul") {
    if (stopped) {
      // "STOP" ended the run, perhaps after its completion line: its maps are
      // not taken, neither by the poll's next tick nor by a load waiting now.
      ZELMTimer->stop();
      zelmFoEnded_ = false;
      loadCancelled_ = true;
      SetStatus(ending);
      return;
    }
    // The console program ended: without its completion line the run failed,
    // and the poll would wait for ever.
    std::string line;
    try {
      line = FirstLine(Beside("zelm/handshake.txt"));
    } catch (...) {
    }
    if (line == " finished") {
      zelmFoEnding_ = ending;
      if (!ZELMTimer->isActive()) {
        // The poll found the line while the program still ran: the maps are
        // loaded (the status waited for this exit), or they load in the
        // poll's wait, whose end shows this ending.
        if (!loadWaiting_) SetStatus(ending);
        return;
      }
      // The poll loads the maps, perhaps only once "simul" is chosen again
      // and after other runs: what the run left is noted now.
      zelmFoRun_.atEnd = Stamps(zelmFoRun_.atStart);
      zelmFoEnded_ = true;
      SimulFitRadioClick();
      return;
    }
    ZELMTimer->stop();
    SetStatus(ending);
    const std::string last = LastLine(Beside("zelm/zelm_mult.read"));
    throw EModelError("The calculation of zelm_FO failed" +
                      (last.empty() ? std::string(".") : ": " + last));
  }
}

// ---------------------------------------------------------------- menu "ZELM"

void TSimZelmPage::Exportparameters1Click() {
  if (w_.FitRunning()) return;
  ReadTable();
  WriteZelmFile(Beside("pnr/fit_pnr_mult.ent"),
                PnrInputLines(Controls(), *CurrentMultiLayer, *CurrentParameters));
}

void TSimZelmPage::LoadRefMenuClick() {
  LoadRefCurves(Beside("pnr"), w_.BaseNameBox->text().toStdString(), w_.NptsBox->value());
  RedrawAllGraphs();
}

void TSimZelmPage::Loadsimulateddata1Click() {
  ReadPolarisedCalcOutput(Beside("pnr/pnr.dat").string(), "PNR_dat");
  RedrawAllGraphs();
}

void TSimZelmPage::Loadsimulateddata2Click() {
  ReadPolarisedCalcOutput(Beside("pnr/simulation.dat").string(), "PNR_sim");
  RedrawAllGraphs();
}

void TSimZelmPage::Loadfit1Click() {
  if (w_.FitRunning()) return;
  ReadPnrFitIntoTable();
}

void TSimZelmPage::LoadData1Click() {
  LoadZelmMaps();
  ShowZelmMapsInContourWindow();
  RedrawAllGraphs();
}

void TSimZelmPage::BaseNameBoxKeyDown(int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return;
  w_.NptsBox->setValue(
      CountFileLines(Beside("pnr/" + w_.BaseNameBox->text().toStdString() + ".uu.ref")));
}

// ---------------------------------------------------------------- library calls

void TSimZelmPage::RunLibrary(int command) {
  ReadTable();
  // The status belongs to an outside run under way until it ends.
  const bool ownStatus = !OutsideRunUnderWay();
  RunZelmLibraryCommand(static_cast<TZelmLibraryCommand>(command), Controls(), *CurrentMultiLayer,
                        *CurrentParameters, *Library, [this, ownStatus](const std::string& s) {
                          if (ownStatus) SetStatus(Q(s));
                        });
}

void TSimZelmPage::ZELMpolButtonClick() {
  if (w_.FitRunning()) return;
  RunLibrary(static_cast<int>(TZelmLibraryCommand::TwoDimPolarised));
}
void TSimZelmPage::ZELMnonpolButtonClick() {
  if (w_.FitRunning()) return;
  RunLibrary(static_cast<int>(TZelmLibraryCommand::TwoDimUnpolarised));
}
void TSimZelmPage::ZELM1Dnonpol_ButtonClick() {
  if (w_.FitRunning()) return;
  RunLibrary(static_cast<int>(TZelmLibraryCommand::OneDimUnpolarised));
}
void TSimZelmPage::ZELM1Dpol_ButtonClick() {
  if (w_.FitRunning()) return;
  RunLibrary(static_cast<int>(TZelmLibraryCommand::OneDimPolarised));
}
void TSimZelmPage::TOF2DbuttonClick() {
  if (w_.FitRunning()) return;
  RunLibrary(static_cast<int>(TZelmLibraryCommand::TimeOfFlight));
}

// ---------------------------------------------------------------- maps and tabs

void TSimZelmPage::RunZeeman(void (*map)(const TZeemanBoxes&, const TMultiLayer&)) {
  if (w_.FitRunning()) return;
  const TZeemanBoxes boxes = ZeemanBoxes();
  w_.UpdateVarExperimentalParameters(*CurrentParameters);
  ReadTable();
  CalculatedCurves->PrepareOnScanRange(*CurrentParameters);
  map(boxes, *CurrentMultiLayer);
}

void TSimZelmPage::CalculateTOF2DClick() { RunZeeman(&::CalculateTOF2D); }
void TSimZelmPage::CalculateTOF2DZeeman1Click() { RunZeeman(&::CalculateTOF2DZeeman); }
void TSimZelmPage::CalculateTiTf2DZeeman1Click() { RunZeeman(&::CalculateTiTf2DZeeman); }

void TSimZelmPage::Zeeman1Click() {
  w_.ShowTab("Zeeman", true);
  w_.ShowTab("Field", true);
}
void TSimZelmPage::Profiles1Click() { w_.ShowTab("Profiles", true); }
void TSimZelmPage::Multifits1Click() { w_.ShowTab("MultiFits", true); }

void TSimZelmPage::Open00DataFileHALDU1Click() {
  if (w_.FitRunning()) return;
  w_.OpenDataFileWith(TDataFileReader::Haldu, [this](const std::filesystem::path& file) {
    ReadHalduDataFile(file);
    w_.PlotExperimentalData(*MeasuredCurves);
  });
}

void TSimZelmPage::ReadHalduDataFile(const std::filesystem::path& file) {
  TDataReflectivity read;
  read.LoadHalduFile(*CurrentParameters, file);
  read.StoreMeasuredAsSpectrum();
  *MeasuredCurves = std::move(read);
  // The file's curve is non-polarised with abscissae in nm-1, and so is the
  // window from now on (the callers write the parameters back into the
  // controls), as a data file's header sets them: a fit or a difference
  // compares that curve, never the empty channels of another mode, and
  // calculates at its abscissae in their own unit.
  CurrentParameters->Polarisation = MeasuredCurves->Polarisation;
  CurrentParameters->AbscissaUnits = MeasuredCurves->AbscissaUnits;
}
