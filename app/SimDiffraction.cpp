// The simulation window's commands that look inside the stack: the tab
// "Surface diffraction" (maps, their recombination, curves, critical angles),
// the wave-function commands of the tab "WaveFunction" and the menu "Plot",
// the amplitudes of one layer on the tab "Diffuse", the resolution plots of
// Plot > "Distributions", the two distribution choices and leaving the
// profiles table. The steps live in the simulation commands; here the controls
// are read, the results shown and the errors reported.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/ModelObjects.h"
#include "app/SimRadioGroup.h"
#include "app/TVTGraph1Dform.h"
#include "app/TVeltraneWindow.h"
#include "model/Profiles.h"
#include "parser/ui/TEditReal.h"
#include "platform/qt/CellGridView.h"
#include "platform/qt/Shortcuts.h"
#include "platform/qt/TxyGraph.h"
#include "platform/qt/VeltraneApplication.h"
#include "simulation/DiffractionCommands.h"
#include "simulation/ResolutionPlots.h"
#include "simulation/WaveFunctionCommands.h"
#include "spectra/StoredSpectra.h"

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Makes a real-number box that the parent owns, starts it at the given value and gives it a
// minimum width of 60 pixels.
TEditReal* Real(double value, QWidget* parent) {
  auto* box = new TEditReal(parent);
  box->SetValue(value);
  box->setMinimumWidth(60);
  return box;
}

// The range is set before the value, so a start value above QSpinBox's default maximum of 99 is
// kept and not clamped. For example, a box with range 1 to 1000 holds 1000 correctly.
QSpinBox* Count(int min, int max, int value, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  box->setRange(min, max);
  box->setValue(value);
  return box;
}

// With zero margins the strip lines up with the other form rows. addWidget moves each widget into
// the new row.
QWidget* Row(QWidget* parent, std::initializer_list<QWidget*> widgets) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : widgets) layout->addWidget(w);
  return row;
}

// Runs `action` when the watched widget is released by the mouse.
class ClickFilter : public QObject {
 public:
  // The filter has the watched object as its parent, so it is deleted together with that object.
  ClickFilter(QObject* parent, std::function<void()> action)
      : QObject(parent), action_(std::move(action)) {}

 protected:
  // Any mouse button's release triggers the action. The event is still passed to the base filter
  // and not consumed, so the watched widget gets it too.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) action_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> action_;
};

// The tab "Surface diffraction" as the diffraction commands write it.
class TWindowDiffractionTab : public simcmd::IDiffractionTab {
 public:
  explicit TWindowDiffractionTab(TVeltraneWindow& w) : w_(w) {}
  // A negative maximum leaves the current maximum as it is. Any other maximum is raised to at
  // least 1, so 0 gives a range of 0 to 1 and never an empty one.
  void SetProgress(int position, int maximum) override {
    if (maximum >= 0) w_.ProgressGID->setMaximum(std::max(maximum, 1));
    w_.ProgressGID->setValue(position);
  }
  void SetThetacValue(double degrees) override { w_.ThetacGIDbox->SetValue(degrees); }
  void SetThetacText(const std::string& text) override { w_.ThetacGIDbox->setText(Q(text)); }
  // The list's earlier lines are replaced, not added to.
  void SetCriticalAngleLines(const std::vector<std::string>& lines) override {
    w_.GIDthetaCbox->clear();
    for (const std::string& line : lines) w_.GIDthetaCbox->addItem(Q(line));
  }

 private:
  TVeltraneWindow& w_;
};

class TWindowWaveFunctionTab : public simcmd::IWaveFunctionTab {
 public:
  explicit TWindowWaveFunctionTab(TVeltraneWindow& w) : w_(w) {}
  // repaint draws at once, so the status shows during a long calculation that does not return to
  // the event loop.
  void SetStatus(const std::string& text) override {
    w_.WFcalcStatus->setText(Q(text));
    w_.WFcalcStatus->repaint();
  }

 private:
  TVeltraneWindow& w_;
};

// The submenu of that caption in `menu`, made when it is not there yet.
QMenu* Submenu(QMenu* menu, const QString& caption) {
  for (QAction* a : menu->actions())
    if (a->menu() != nullptr && a->text() == caption) return a->menu();
  return menu->addMenu(caption);
}

// The entry has no shortcut. Each trigger runs the handler while a TStoredSpectraReport lives on
// the stack, so that object is built before the handler runs and destroyed after it.
QAction* Entry(TVeltraneWindow* window, QMenu* menu, const QString& caption,
               void (TVeltraneWindow::*handler)()) {
  QAction* entry = AddWindowAction(window, menu, caption, QKeySequence());
  QObject::connect(entry, &QAction::triggered, window, [window, handler] {
    TStoredSpectraReport report;
    (window->*handler)();
  });
  return entry;
}

}  // namespace

// ---------------------------------------------------------------- controls

void TVeltraneWindow::BuildInsideMenus() {
  using W = TVeltraneWindow;
  // Plotte1 must already exist. The five distribution entries go into the "Distributions" submenu,
  // which Submenu finds or makes.
  WaveFunction1 = Entry(this, Plotte1, "WaveFunction", &W::WaveFunction1Click);
  RTvsdepth1 = Entry(this, Plotte1, "R and T vs depth", &W::RTvsdepth1Click);
  Probability1 = Submenu(Plotte1, "Distributions");
  dQzInQzIn1 = Entry(this, Probability1, "dQzIn/QzIn", &W::dQzInQzIn1Click);
  dQzvstheta1 = Entry(this, Probability1, "dQz/Qz vs Qz", &W::dQzvstheta1Click);
  QzFast1 = Entry(this, Probability1, "QzFast", &W::QzFast1Click);
  dQzvsQz1 = Entry(this, Probability1, "dQzFast vs QzFast", &W::dQzvsQz1Click);
  dQzvsQzFast1 = Entry(this, Probability1, "dQz vs QzFast", &W::dQzvsQzFast1Click);
}

// Every control is owned by the widget behind `form`. Rows are added in the order they are shown
// from top to bottom.
void TVeltraneWindow::BuildDiffractionTab(QFormLayout* form) {
  QWidget* w = form->parentWidget();
  ThetainGIDmin = Real(0.01, w);
  thetaInGIDStep = Real(0.01, w);
  ThetaInGIDMax = Real(0.5, w);
  ThetafMin = Real(0.01, w);
  ThetafStep = Real(0.01, w);
  ThetafMax = Real(0.5, w);
  auto* thetaIn = new QGroupBox("Theta in", w);
  auto* inLayout = new QHBoxLayout(thetaIn);
  for (QWidget* b : {ThetainGIDmin, thetaInGIDStep, ThetaInGIDMax}) inLayout->addWidget(b);
  auto* thetaOut = new QGroupBox("Theta out", w);
  auto* outLayout = new QHBoxLayout(thetaOut);
  for (QWidget* b : {ThetafMin, ThetafStep, ThetafMax}) outLayout->addWidget(b);
  LatticeParameterBox = Real(0.578, w);
  // The diffractive layer index runs from 0 to 2 and starts at 2.
  LayerIdxBox = Count(0, 2, 2, w);
  ResolutionGID = new QCheckBox("Resolution convolution", w);
  ResolutionGID->setChecked(true);
  GIDTermsGroup = new TSimRadioGroup("GID Terms", {"TxT", "TxT+TxR", "All"}, 3, w);
  // Index 2 selects "All", the third of the three term choices.
  GIDTermsGroup->SetItemIndex(2);
  angleBQ = Real(0, w);
  FormFactorBox = Real(1, w);
  polarisationBox = Real(0, w);
  // The bar keeps this 0 to 100 range until a diffraction command's SetProgress passes a maximum
  // that is not negative.
  ProgressGID = new QProgressBar(w);
  ProgressGID->setRange(0, 100);
  ProgressGID->setValue(0);
  CalculTresselButton = new QPushButton("CalcGID", w);
  StopGIDCalc = new QPushButton("Stop CalcGID", w);
  CalculGID = new QPushButton("Calcul", w);
  CalcGIDPol = new QPushButton("CalcGIDPol", w);
  exceptlayers = Real(0, w);
  ThetacGIDbox = Real(0, w);
  // The underline and pointing-hand cursor mark the label as clickable. The click itself is caught
  // by the ClickFilter installed in ConnectInsideCommands.
  ThetaCLabel = new QLabel("<u>Thetac</u>", w);
  ThetaCLabel->setCursor(Qt::PointingHandCursor);
  // The critical-angle layer index runs from 1 to 20.
  ThetaC_LayerIndex = Count(1, 20, 1, w);
  ThetaC_LayerIndex->setToolTip("Click on label to obtain the critical angle of the layer #");
  GIDthetaCbox = new QListWidget(w);
  GIDthetaCbox->setMaximumHeight(90);
  form->addRow(thetaIn);
  form->addRow(thetaOut);
  form->addRow("Lattice param.", LatticeParameterBox);
  form->addRow("diffractive layer index", LayerIdxBox);
  form->addRow(ResolutionGID);
  form->addRow(GIDTermsGroup);
  form->addRow("Angle (B,Q)", angleBQ);
  form->addRow("Form factor", FormFactorBox);
  form->addRow("Polarisation", polarisationBox);
  form->addRow(Row(w, {CalculTresselButton, StopGIDCalc}));
  form->addRow(ProgressGID);
  form->addRow("Except Layers", exceptlayers);
  form->addRow(Row(w, {CalculGID, CalcGIDPol}));
  form->addRow(Row(w, {ThetaCLabel, ThetacGIDbox, ThetaC_LayerIndex}));
  form->addRow(GIDthetaCbox);
}

void TVeltraneWindow::BuildWaveFunctionExtras(QFormLayout* form) {
  QWidget* w = form->parentWidget();
  // The incidence angle for "Calculate Angles" starts at 0.3 degrees.
  WFthetaIn = Real(0.3, w);
  CalculAlphaButton = new QPushButton("Calculate Angles", w);
  WFmemo = new QPlainTextEdit(w);
  WFmemo->setMaximumHeight(110);
  form->addRow("Theta in (deg)", Row(w, {WFthetaIn, CalculAlphaButton}));
  form->addRow(WFmemo);
}

void TVeltraneWindow::BuildIntermediateRTGroup(QFormLayout* form) {
  QWidget* w = form->parentWidget();
  auto* group = new QGroupBox("R and T amplitudes", w);
  auto* layout = new QFormLayout(group);
  // The layer number runs from 1 to 1000. The Count helper sets the range first, so the top value
  // is not clamped to 99.
  LayerNr = Count(1, 1000, 1, group);
  CalculateIntermediateRT = new QPushButton("Calculate", group);
  layout->addRow("Layer Nr", Row(group, {LayerNr, CalculateIntermediateRT}));
  form->addRow(group);
}

// This must run after the Build functions and after the wave-function, distribution and profiles
// widgets exist, because every sender is dereferenced here.
void TVeltraneWindow::ConnectInsideCommands() {
  connect(CalculTresselButton, &QPushButton::clicked, this, [this] {
    TStoredSpectraReport report;
    CalculTresselButtonClick();
  });
  // The stop handlers are connected without a report object, and they skip RunInsideCommand's
  // FitRunning check.
  connect(StopGIDCalc, &QPushButton::clicked, this, [this] { StopGIDCalcClick(); });
  connect(CalculGID, &QPushButton::clicked, this, [this] {
    TStoredSpectraReport report;
    CalculGIDClick();
  });
  connect(CalcGIDPol, &QPushButton::clicked, this, [this] {
    TStoredSpectraReport report;
    CalcGIDPolClick();
  });
  // The box's own handling of the key follows the form's handler.
  connect(angleBQ, &TEditReal::KeyDown, this, [this] { angleBQKeyDown(); });
  connect(FormFactorBox, &TEditReal::KeyDown, this, [this] { FormFactorBoxKeyDown(); });
  connect(polarisationBox, &TEditReal::KeyDown, this, [this] { polarisationBoxKeyDown(); });
  // The filter is parented to the label, so the label owns it and deletes it.
  ThetaCLabel->installEventFilter(new ClickFilter(ThetaCLabel, [this] { ThetaCLabelClick(); }));
  connect(CalculateWaveFunctionButton, &QPushButton::clicked, this, [this] {
    TStoredSpectraReport report;
    WaveFunction1Click();
  });
  connect(STOPWaveFunctionButton, &QPushButton::clicked, this,
          [this] { STOPWaveFunctionButtonClick(); });
  connect(CalculAlphaButton, &QPushButton::clicked, this, [this] {
    TStoredSpectraReport report;
    CalculAlphaButtonClick();
  });
  connect(CalculateIntermediateRT, &QPushButton::clicked, this, [this] {
    TStoredSpectraReport report;
    CalculateIntermediateRTClick();
  });
  connect(LambdaDistChoice, &TSimRadioGroup::Click, this, [this] { LambdaDistChoiceClick(); });
  connect(ThetaDistChoice, &TSimRadioGroup::Click, this, [this] { ThetaDistChoiceClick(); });
  // Leaving the profiles table for another control of the program.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* before, QWidget* now) {
    // A widget counts as inside when it is the grid itself or any descendant of it, such as a cell
    // editor.
    auto inside = [this](QWidget* x) {
      return x != nullptr && (x == ProfilesGrid || ProfilesGrid->isAncestorOf(x));
    };
    // A null new focus, as when the user switches to another application, does not count as
    // leaving the table. Only a move to another widget of this program does.
    if (now != nullptr && inside(before) && !inside(now)) ProfilesGridExit();
  });
}

// ---------------------------------------------------------------- commands

void TVeltraneWindow::RunInsideCommand(const std::function<void(TSimulationObjects&)>& command) {
  // Not while a fit or a map handles its events: the model must not change
  // under them.
  if (FitRunning()) return;
  // SimObjects() is built again for each command, so it reflects the globals as they are now. An
  // error is caught by RunGuarded and shown in the standard error box.
  RunGuarded([&] {
    TSimulationObjects o = SimObjects();
    command(o);
  });
}

namespace {

// This is a snapshot of the tab's boxes, read when the command starts. Later edits do not reach a
// command that is already running.
simcmd::TGIDControls GIDControls(const TVeltraneWindow& w) {
  simcmd::TGIDControls c;
  c.ThetainGIDmin = w.ThetainGIDmin->Value();
  c.thetaInGIDStep = w.thetaInGIDStep->Value();
  c.ThetaInGIDMax = w.ThetaInGIDMax->Value();
  c.ThetafMin = w.ThetafMin->Value();
  c.ThetafStep = w.ThetafStep->Value();
  c.ThetafMax = w.ThetafMax->Value();
  c.LatticeParameterBox = w.LatticeParameterBox->Value();
  // Spin boxes are read with value(), and the TEditReal boxes with Value().
  c.LayerIdxBox = w.LayerIdxBox->value();
  c.ResolutionGID = w.ResolutionGID->isChecked();
  c.GIDTermsGroup = w.GIDTermsGroup->ItemIndex();
  c.angleBQ = w.angleBQ->Value();
  c.FormFactorBox = w.FormFactorBox->Value();
  c.polarisationBox = w.polarisationBox->Value();
  c.exceptlayers = w.exceptlayers->Value();
  c.ThetaC_LayerIndex = w.ThetaC_LayerIndex->value();
  return c;
}

// This reads the wave-function boxes once, when the command starts.
TWaveFunctionSettings WaveFunctionSettings(const TVeltraneWindow& w) {
  TWaveFunctionSettings s;
  s.DepthStep = w.DepthStep->Value();
  s.WFthetaMin = w.WFthetaMin->Value();
  s.WFthetaStep = w.WFthetaStep->Value();
  s.WFthetaMax = w.WFthetaMax->Value();
  s.WFlambdaMin = w.WFlambdaMin->Value();
  s.WFlambdaStep = w.WFlambdaStep->Value();
  s.WFlambdaMax = w.WFlambdaMax->Value();
  s.ToFCheckBox = w.ToFCheckBox->isChecked();
  s.ThetaBox = w.ThetaBox->Value();
  return s;
}

}  // namespace

void TVeltraneWindow::CalculTresselButtonClick() {
  RunInsideCommand([this](TSimulationObjects& o) {
    // The tab adapter lives on the stack only for this call, and it writes straight into the
    // window's controls.
    TWindowDiffractionTab tab(*this);
    simcmd::CalculTresselButtonClick(*this, o, GIDControls(*this), tab);
  });
}

void TVeltraneWindow::UpdateGIDSetup() {
  // This runs after each key press in the angle, form-factor and polarisation boxes. While a fit
  // or map runs, RunInsideCommand drops it.
  RunInsideCommand(
      [this](TSimulationObjects& o) { simcmd::UpdateGIDSetup(*this, o, GIDControls(*this)); });
}

void TVeltraneWindow::angleBQKeyDown() { UpdateGIDSetup(); }
void TVeltraneWindow::FormFactorBoxKeyDown() { UpdateGIDSetup(); }
void TVeltraneWindow::polarisationBoxKeyDown() { UpdateGIDSetup(); }

// This is called directly and not through RunInsideCommand, so a running fit or map does not block
// it.
void TVeltraneWindow::StopGIDCalcClick() {
  TWindowDiffractionTab tab(*this);
  simcmd::StopGIDCalcClick(*this, tab);
}

void TVeltraneWindow::CalculGIDClick() {
  RunInsideCommand([this](TSimulationObjects& o) {
    TWindowDiffractionTab tab(*this);
    simcmd::CalculGIDClick(*this, o, GIDControls(*this), tab);
  });
}

void TVeltraneWindow::CalcGIDPolClick() {
  RunInsideCommand([this](TSimulationObjects& o) {
    TWindowDiffractionTab tab(*this);
    simcmd::CalcGIDPolClick(*this, o, GIDControls(*this), tab);
  });
}

void TVeltraneWindow::ThetaCLabelClick() {
  RunInsideCommand([this](TSimulationObjects& o) {
    TWindowDiffractionTab tab(*this);
    simcmd::ThetaCLabelClick(*this, o, GIDControls(*this), tab);
  });
}

void TVeltraneWindow::WaveFunction1Click() {
  RunInsideCommand([this](TSimulationObjects& o) {
    TWindowWaveFunctionTab tab(*this);
    // The dimension choice is read from WFdimension and passed separately from the other settings.
    simcmd::WaveFunction1Click(*this, o, WaveFunctionSettings(*this), WFdimension->ItemIndex(),
                               tab);
  });
}

// This runs directly and not through RunInsideCommand, so it is not refused while a fit or map
// runs.
void TVeltraneWindow::STOPWaveFunctionButtonClick() { simcmd::STOPWaveFunctionButtonClick(*this); }

void TVeltraneWindow::RTvsdepth1Click() {
  RunInsideCommand([this](TSimulationObjects& o) {
    TWindowWaveFunctionTab tab(*this);
    // The interface index comes from InterfaceIdxBox and is passed with the wave-function
    // settings.
    simcmd::RTvsdepth1Click(*this, o, WaveFunctionSettings(*this), InterfaceIdxBox->value(), tab);
  });
}

void TVeltraneWindow::CalculAlphaButtonClick() {
  RunInsideCommand([this](TSimulationObjects& o) {
    const std::vector<std::string> lines =
        simcmd::CalculAlphaButtonClick(o.Parameters, o.MultiLayer, WFthetaIn->Value());
    // The memo is cleared only after the calculation has returned. If the calculation fails, it
    // keeps its earlier text.
    WFmemo->clear();
    for (const std::string& line : lines) WFmemo->appendPlainText(Q(line));
  });
}

void TVeltraneWindow::CalculateIntermediateRTClick() {
  RunInsideCommand([this](TSimulationObjects& o) {
    simcmd::TIntermediateRTControls c;
    // The angle range and the layer number are read from the boxes at the moment of the click.
    c.ThetadiffMin = ThetadiffMin->Value();
    c.thetadiffmax = thetadiffmax->Value();
    c.thetadiffstep = thetadiffstep->Value();
    c.LayerNr = LayerNr->value();
    simcmd::CalculateIntermediateRTClick(*this, o, c);
  });
}

void TVeltraneWindow::dQzInQzIn1Click() {
  RunInsideCommand([this](TSimulationObjects& o) { simcmd::dQzInQzIn1Click(*this, o); });
}

void TVeltraneWindow::dQzvstheta1Click() {
  RunInsideCommand([this](TSimulationObjects& o) { simcmd::dQzvstheta1Click(*this, o); });
}

void TVeltraneWindow::QzFast1Click() {
  RunInsideCommand([this](TSimulationObjects& o) {
    simcmd::QzFast1Click(*this, o,
                         [](int k, const std::vector<double>& x, const std::vector<double>& y) {
                           // Both the display window and its graph are checked again on each
                           // callback. When either is missing, the points are dropped.
                           if (VTGraph1Dform == nullptr || VTGraph1Dform->xyGraph == nullptr)
                             return;
                           TDataSeries& s = VTGraph1Dform->xyGraph->Series(k);
                           s.BeginBatch();
                           // The points are added to series k without clearing it first. y must
                           // hold at least x.size() values.
                           for (std::size_t i = 0; i < x.size(); ++i) s.Add(x[i], y[i]);
                           s.EndBatch();
                         });
  });
}

void TVeltraneWindow::dQzvsQz1Click() {
  RunInsideCommand([this](TSimulationObjects& o) { simcmd::dQzvsQz1Click(*this, o); });
}

void TVeltraneWindow::dQzvsQzFast1Click() {
  RunInsideCommand([this](TSimulationObjects& o) { simcmd::dQzvsQzFast1Click(*this, o); });
}

// ---------------------------------------------------------------- choices and tables

void TVeltraneWindow::LambdaDistChoiceClick() {
  // Item index 1 disables the wavelength spread box and the "Lambda spectrum" tab. Any other index
  // enables both.
  const bool calculated = LambdaDistChoice->ItemIndex() != 1;
  // In time of flight the central wavelength has no box of its own either.
  LambdaBox->setEnabled(calculated && !ToFCheckBox->isChecked());
  dlambdaBox->setEnabled(calculated);
  // The tab is found by its exact caption, so a tab with a different caption is left as it is.
  for (int i = 0; i < PageControl1->count(); ++i)
    if (PageControl1->tabText(i) == "Lambda spectrum") PageControl1->setTabEnabled(i, calculated);
}

void TVeltraneWindow::ThetaDistChoiceClick() {
  // Item index 1 disables the angular spread box and the "Theta spectrum" tab. Any other index
  // enables both.
  const bool calculated = ThetaDistChoice->ItemIndex() != 1;
  dThetaBox->setEnabled(calculated);
  for (int i = 0; i < PageControl1->count(); ++i)
    if (PageControl1->tabText(i) == "Theta spectrum") PageControl1->setTabEnabled(i, calculated);
}

void TVeltraneWindow::ProfilesGridExit() {
  if (FitRunning()) return;  // a crawling fit re-interpolates the profiles
  RunGuarded([this] {
    // A table that cannot be read leaves the profiles as they were.
    TProfiles profiles = *CurrentProfiles;
    // ReadFromGrid works on a copy. If it fails, RunGuarded leaves the lambda before the
    // assignment below, so CurrentProfiles keeps its earlier content.
    profiles.ReadFromGrid(ProfilesGrid->Table());
    *CurrentProfiles = profiles;
  });
}
