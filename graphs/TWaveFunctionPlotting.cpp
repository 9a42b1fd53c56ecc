/*
 * Turns the wave-packet form into runs of the models in graphs/core/WavePacket.h. Each menu entry
 * or button goes through RunAction, which reads every box into TWavePacketBoxes, derives the
 * parameters and samples, and then runs the chosen model. While the model runs, the other entries
 * are disabled and events are still processed, so STOP can set WaveStopRequested. The animation
 * entries take a series of stored maps, get a picture of each from the hook that the contour
 * window installs, and build an animated GIF in a temporary folder. "Save" copies that GIF to a
 * file the user picks.
 */
#include "graphs/TWaveFunctionPlotting.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMovie>
#include <QTemporaryDir>
#include <stdexcept>
#include <vector>

#include "graphs/core/AnimatedGif.h"
#include "parser/ui/NumberBoxRoom.h"
#include "parser/ui/TEditReal.h"
#include "platform/Services.h"
#include "platform/qt/Shortcuts.h"
#include "platform/qt/VeltraneApplication.h"
#include "platform/qt/WindowMessages.h"
#include "spectra/Spectrum.h"
#include "spectra/StoredSpectra.h"
#include "ui_TWaveFunctionPlotting.h"

using namespace wavepacket;

// Null until it is assigned.
TWaveFunctionPlotting* WaveFunctionPlotting = nullptr;

namespace {

// The save dialog's filter, written as "description|pattern".
constexpr const char* kGifFilter = "GIF Image (*.gif)|*.gif";

}  // namespace

TWaveFunctionPlotting::TWaveFunctionPlotting(QWidget* owner)
    : QWidget(owner), ui(new Ui::TWaveFunctionPlotting) {
  ui->setupUi(this);
  setObjectName("WaveFunctionPlotting");
  setWindowTitle("WaveFunctionPlotting");
  // Starting values of the real-valued boxes. With the time defaults, (8e8 - (-8e8)) / 4e8 = 4
  // steps, which gives 5 animation frames.
  const struct {
    TEditReal* box;
    double value;
  } defaults[] = {{ui->Theta0Box, 1},
                  {ui->dThetaBox, 0.1},
                  {ui->MultThetaBox, 5},
                  {ui->lambda0box, 1},
                  {ui->dlambdaBox, 0.02},
                  {ui->MultLambdaBox, 5},
                  {ui->tauNSEbox, 0},
                  {ui->PolarBox, 1},
                  {ui->deltaBox, 155},
                  {ui->deltaMbox, 100},
                  {ui->MangleBox, 0},
                  {ui->LengthBox, 1000},
                  {ui->XminBox, -30},
                  {ui->XstepBox, 0.3},
                  {ui->XmaxBox, 30},
                  {ui->X0box, 0},
                  {ui->YminBox, -100},
                  {ui->YstepBox, 2},
                  {ui->YmaxBox, 600},
                  {ui->Y0box, 0},
                  {ui->CutPositionXBox, 30},
                  {ui->CutPositionYbox, 600},
                  {ui->SizeDbox, 1000},
                  {ui->dSizeDBox, 1},
                  {ui->PhiBox, 0},
                  {ui->dPhiBox, 0},
                  {ui->T0box, 0},
                  {ui->TminBox, -8e8},
                  {ui->TstepBox, 4e8},
                  {ui->TmaxBox, 8e8}};
  for (const auto& d : defaults) d.box->SetValue(d.value);
  ui->UnitXbox->setCurrentIndex(1);  // "µm"
  ui->UnitYbox->setCurrentIndex(0);  // "nm"
  ui->PageControl1->setCurrentIndex(0);
  BuildMenus();
  // Return or Enter in lambda0box updates the neutron-speed label. In every other box listed here
  // it updates the critical-angle label from deltaBox (see eventFilter).
  for (TEditReal* box : {ui->deltaBox, ui->deltaMbox, ui->MangleBox, ui->LengthBox, ui->PhiBox,
                         ui->dPhiBox, ui->SizeDbox, ui->dSizeDBox, ui->lambda0box})
    box->installEventFilter(this);
  ui->NeutronSpeedLabel->installEventFilter(this);
  // These buttons do not go through the menu's entry helper, so each one keeps a
  // TStoredSpectraReport alive for the whole click itself.
  connect(ui->GenerateUPDOWNpatternButton, &QPushButton::clicked, this, [this] {
    TStoredSpectraReport report;
    GenerateUPDOWNpatternButtonClick();
  });
  connect(ui->GeneraterandomPatternButton, &QPushButton::clicked, this, [this] {
    TStoredSpectraReport report;
    GeneraterandomPatternButtonClick();
  });
  // Parented to the form, so Qt deletes it together with the form.
  movie_ = new QMovie(this);
  GiveNumberBoxesTheirRoom(this);
}

// ui is a raw pointer owned by the form.
TWaveFunctionPlotting::~TWaveFunctionPlotting() { delete ui; }

void TWaveFunctionPlotting::FormCreate() {
  move(0, 0);
  resize(335, 287);
  setWindowState(Qt::WindowMinimized);
}

void TWaveFunctionPlotting::BuildMenus() {
  using W = TWaveFunctionPlotting;
  MainMenu = EmbedMenuBar(this);
  // Adds an action whose handler runs inside RunGuarded, with a TStoredSpectraReport alive for the
  // call, so each entry needs only the member function to call.
  const auto entry = [this](QMenu* menu, const QString& caption, void (W::*handler)()) {
    QAction* a = AddWindowAction(this, menu, caption, QKeySequence());
    connect(a, &QAction::triggered, this, [this, handler] {
      TStoredSpectraReport report;
      RunGuarded([&] { (this->*handler)(); });
    });
    return a;
  };
  // A disabled menu, used only as a title in the bar. RunAction holds only enabled entries, so it
  // leaves this one disabled.
  MainMenu->addMenu("WaveFunction :")->setEnabled(false);
  QMenu* plot2d = MainMenu->addMenu("Plot2D");
  QMenu* vacuum = plot2d->addMenu("Vacuum");
  entry(vacuum, "Plot at T0", &W::PlotinvacuuAtT0Click);
  entry(vacuum, "Plot Vs Time", &W::PlotInVacuumVsTClick);
  QMenu* reflection = plot2d->addMenu("Reflection");
  entry(reflection, "Transverse coherence only", &W::TransverseClick);
  entry(reflection, "Wave-packet at T0", &W::PacketreflectionondioptreatT01Click);
  entry(reflection, "WF vs Time", &W::ReflectionVsTimenonpolarised1Click);
  QMenu* magnetic = plot2d->addMenu("Magnetic reflection");
  entry(magnetic, "Transverse coherence only", &W::transvercoherenceonlymagneticClick);
  entry(magnetic, "Magnetic packet reflection (WF_UP and WF_DOWN)", &W::Plotinvacuummagnetic1Click)
      ->setToolTip("M parallel to neutron polarization");
  entry(magnetic, "Polarised neutrons with spin-flip", &W::PolarisedNeutronsWithSFbuttonClick);
  entry(magnetic, "On domains Up-Down", &W::OnDomainesUPDOWNClick);
  entry(magnetic, "On random domains", &W::OnRandomDomainsButtonClick);
  QMenu* finite = plot2d->addMenu("Finite size");
  entry(finite, "Plane wave", &W::Planewave1Click);
  entry(finite, "Transverse coherence only", &W::FiniteSizeTransversecoherenceOnlyClick);
  QMenu* plot1d = MainMenu->addMenu("Plot1D");
  entry(plot1d, "SF reflectivity (analytic)", &W::SFreflectivityanalytic1Click);
  entry(plot1d, "Cut in vacuum", &W::CutInVacuumClick);
  entry(plot1d, "Cut after reflection on dioptre", &W::CutAfterreflectionondioptre1Click);
  entry(plot1d, "Cut after reflection on magnetic domains UP-DO",
        &W::CutafterreflectiononmagneticdomainsUPDO1Click);
  // STOP is an entry of the bar itself.
  STOP1 = MainMenu->addAction("STOP");
  connect(STOP1, &QAction::triggered, this, [this] { STOP1Click(); });
  QMenu* animation = MainMenu->addMenu("Animation");
  entry(animation, "Animate", &W::Animate1Click);
  entry(animation, "Save", &W::Save1Click);
  entry(animation, "Anime", &W::Anime1Click);
  MainMenu->addMenu("Other");
  // The form watches the bar's resizes so that FitMenuTitles can run on each one.
  MainMenu->installEventFilter(this);
}

void TWaveFunctionPlotting::FitMenuTitles() {
  // A resize that leaves the width unchanged, such as one caused by the font change below, does
  // not repeat the search.
  if (MainMenu->width() == menuFitWidth_) return;
  menuFitWidth_ = MainMenu->width();
  const auto allShown = [this] {
    for (QAction* a : MainMenu->actions()) {
      // Across only: the bar's height follows the font later.
      const QRect r = MainMenu->actionGeometry(a);
      // An action with no geometry in the bar, or one that reaches past either edge, counts as not
      // shown.
      if (r.isEmpty() || r.left() < 0 || r.right() >= MainMenu->width()) return false;
    }
    return true;
  };
  QFont f = font();
  const bool byPoints = f.pointSizeF() > 0;
  const double full = byPoints ? f.pointSizeF() : f.pixelSize();
  const double smallest = byPoints ? 6.0 : 8.0;
  // Shrinks the font in 0.5 steps until every title fits, stopping before it drops below 6 pt, or
  // 8 px for pixel-sized fonts. For example, a 9 pt font whose titles first fit at 7.5 pt is tried
  // at 9, 8.5, 8 and 7.5.
  for (double size = full;; size -= 0.5) {
    if (byPoints) {
      f.setPointSizeF(size);
    } else {
      f.setPixelSize(static_cast<int>(size));
    }
    // At full size the bar gets the window's own font rather than a copy with an explicit size.
    MainMenu->setFont(size == full ? font() : f);
    if (allShown() || size - 0.5 < smallest) break;
  }
}

// Spin boxes give counts, the unit combos give their index, and PhaseBox gives a flag. Every other
// field is a TEditReal value.
TWavePacketBoxes TWaveFunctionPlotting::Boxes() const {
  TWavePacketBoxes b;
  b.Theta0 = ui->Theta0Box->Value();
  b.dTheta = ui->dThetaBox->Value();
  b.NbPtsTheta = ui->NbPtsThetaBox->value();
  b.MultTheta = ui->MultThetaBox->Value();
  b.lambda0 = ui->lambda0box->Value();
  b.dlambda = ui->dlambdaBox->Value();
  b.NbPtsLambda = ui->NbPtsLambdaBox->value();
  b.MultLambda = ui->MultLambdaBox->Value();
  b.tauNSE = ui->tauNSEbox->Value();
  b.Polar = ui->PolarBox->Value();
  b.delta = ui->deltaBox->Value();
  b.deltaM = ui->deltaMbox->Value();
  b.Mangle = ui->MangleBox->Value();
  b.Length = ui->LengthBox->Value();
  b.Xmin = ui->XminBox->Value();
  b.Xstep = ui->XstepBox->Value();
  b.Xmax = ui->XmaxBox->Value();
  b.X0 = ui->X0box->Value();
  b.Ymin = ui->YminBox->Value();
  b.Ystep = ui->YstepBox->Value();
  b.Ymax = ui->YmaxBox->Value();
  b.Y0 = ui->Y0box->Value();
  b.UnitX = ui->UnitXbox->currentIndex();
  b.UnitY = ui->UnitYbox->currentIndex();
  b.CutX = ui->CutPositionXBox->Value();
  b.CutY = ui->CutPositionYbox->Value();
  b.SizeD = ui->SizeDbox->Value();
  b.dSizeD = ui->dSizeDBox->Value();
  b.Phi = ui->PhiBox->Value();
  b.dPhi = ui->dPhiBox->Value();
  b.T0 = ui->T0box->Value();
  b.Tmin = ui->TminBox->Value();
  b.Tstep = ui->TstepBox->Value();
  b.Tmax = ui->TmaxBox->Value();
  b.Phase = ui->PhaseBox->isChecked();
  return b;
}

// ---------------------------------------------------------------- running

void TWaveFunctionPlotting::StartMap(long long total) {
  // Clears the STOP flag, so a STOP given before a map starts has no effect on it.
  WaveStopRequested = false;
  ui->status->setText("Calculating...");
  ui->status->repaint();
  // QProgressBar takes int, so totals are capped at 2^30. A total of 3e9 columns shows as
  // 1073741824.
  ui->ProgressBar1->setRange(0, static_cast<int>(std::min<long long>(total, 1 << 30)));
  ui->ProgressBar1->setValue(0);
}

TColumnCallback TWaveFunctionPlotting::ColumnHook() {
  // Called after each column with the count done. It updates the bar, processes pending events
  // (which is how STOP can be clicked at all), and returns the flag that the model reads.
  return [this](long long done, long long) {
    ui->ProgressBar1->setValue(static_cast<int>(std::min<long long>(done, 1 << 30)));
    QCoreApplication::processEvents();
    return WaveStopRequested;
  };
}

void TWaveFunctionPlotting::RedrawAllGraphs() {
  // The frame makes every graph window re-read its spectrum.
  QWidget* frame = window();
  // When the form has no frame above it, window() is the form itself and no message is sent.
  if (frame != this) SendWindowMessage(frame, WM_REDRAWALLGRAPHS);
}

void TWaveFunctionPlotting::RunAction(
    const std::function<void(const WavePacketParameters&, const TDistributions&)>& action,
    bool redraw, bool needTimes) {
  // Guards against re-entry: processing events during a run could otherwise start a second action
  // from the buttons.
  if (running_) return;
  running_ = true;
  // Every entry but STOP is held while the action pumps events.
  std::vector<QAction*> held;
  for (QAction* a : MainMenu->actions())
    if (a != STOP1 && a->isEnabled()) {
      a->setEnabled(false);
      held.push_back(a);
    }
  for (QWidget* b : {static_cast<QWidget*>(ui->GenerateUPDOWNpatternButton),
                     static_cast<QWidget*>(ui->GeneraterandomPatternButton)})
    b->setEnabled(false);
  // Its destructor runs on a normal return and also when an exception leaves RunAction, so the
  // held entries, the two buttons, the status text and running_ are always restored.
  struct TRelease {
    TWaveFunctionPlotting* w;
    std::vector<QAction*>& held;
    ~TRelease() {
      for (QAction* a : held) a->setEnabled(true);
      w->ui->GenerateUPDOWNpatternButton->setEnabled(true);
      w->ui->GeneraterandomPatternButton->setEnabled(true);
      w->ui->status->setText("Idle");
      w->running_ = false;
    }
  } release{this, held};
  // Parameters come from the boxes first, then the sampled distributions, and only then the
  // action. needTimes is passed on for the time-series models. An exception in any of these steps
  // skips the redraw.
  const WavePacketParameters p = initParameters(Boxes(), needTimes);
  const TDistributions d = GenerateDistributions(p);
  action(p, d);
  if (redraw) RedrawAllGraphs();
}

// ---------------------------------------------------------------- actions

void TWaveFunctionPlotting::PlotinvacuuAtT0Click() {
  RunAction(
      [this](const WavePacketParameters& p, const TDistributions& d) {
        StartMap(p.NX);
        PlotInVacuumAtT0(p, d, ColumnHook());
      },
      false);
}

void TWaveFunctionPlotting::PlotInVacuumVsTClick() {
  RunAction(
      [this](const WavePacketParameters& p, const TDistributions& d) {
        // Sized by frames, not columns. The per-column hook here only processes events, and the
        // frame callback moves the bar.
        StartMap(p.NT);  // cleared once, before the first frame
        PlotInVacuumVsTime(
            p, d,
            [this](long long, long long) {
              QCoreApplication::processEvents();
              return WaveStopRequested;
            },
            [this](long long f) { ui->ProgressBar1->setValue(static_cast<int>(f)); });
      },
      false, true);
}

void TWaveFunctionPlotting::TransverseClick() {
  RunAction(
      [this](const WavePacketParameters& p, const TDistributions& d) {
        StartMap(p.NX);
        WaveReflection(p, d, "Phi", p.n, ColumnHook());
      },
      true);
}

void TWaveFunctionPlotting::PacketreflectionondioptreatT01Click() {
  RunAction(
      [this](const WavePacketParameters& p, const TDistributions& d) {
        StartMap(p.NX);
        WavePacketReflection(p, d, "Phi", p.n, p.T0, ColumnHook());
      },
      true);
}

void TWaveFunctionPlotting::ReflectionVsTimenonpolarised1Click() {
  RunAction(
      [this](const WavePacketParameters& p, const TDistributions& d) {
        ReflectionVsTime(
            p, d, [this, &p](long long) { StartMap(p.NX); }, ColumnHook());
      },
      false, true);
}

void TWaveFunctionPlotting::transvercoherenceonlymagneticClick() {
  RunAction(
      [this](const WavePacketParameters& p, const TDistributions& d) {
        // The two spin states are mapped one after the other. StartMap restarts the bar before
        // each map.
        StartMap(p.NX);
        WaveReflection(p, d, "PhiUP", p.nUp, ColumnHook());
        StartMap(p.NX);
        WaveReflection(p, d, "PhiDO", p.nDown, ColumnHook());
      },
      false);
}

void TWaveFunctionPlotting::Plotinvacuummagnetic1Click() {
  RunAction(
      [this](const WavePacketParameters& p, const TDistributions& d) {
        StartMap(p.NX);
        // The up and down packets are shifted in time by tauNSE in opposite directions. With T0 =
        // 0 and tauNSE = 5, they are taken at 5 and -5.
        WavePacketReflection(p, d, "PhiUP", p.nUp, p.T0 + p.tauNSE, ColumnHook());
        StartMap(p.NX);
        WavePacketReflection(p, d, "PhiDO", p.nDown, p.T0 - p.tauNSE, ColumnHook());
      },
      false);
}

void TWaveFunctionPlotting::PolarisedNeutronsWithSFbuttonClick() {
  RunAction(
      [this](const WavePacketParameters& p, const TDistributions& d) {
        StartMap(p.NX);
        PolarisedNeutronsWithSF(p, d, "Phi", ColumnHook());
      },
      true);
}

void TWaveFunctionPlotting::OnDomainesUPDOWNClick() {
  RunAction(
      [this](const WavePacketParameters& p, const TDistributions& d) {
        // Written as a negation so that a NaN bound is also rejected.
        if (!(p.Xmax > p.Xmin))
          throw std::invalid_argument("XmaxBox: the domains need Xmax above Xmin.");
        // Regenerates the pattern from the current grid before the map reads it under the same
        // name.
        GenerateUPDOWNpattern(p, "DomainsUD");
        StartMap(p.NX);
        OnDomainsUPDOWN(p, d, "DomainsUD", "Phi", ColumnHook());
      },
      true);
}

void TWaveFunctionPlotting::OnRandomDomainsButtonClick() {
  RunAction([](const WavePacketParameters&, const TDistributions&) {}, false);
}

void TWaveFunctionPlotting::Planewave1Click() {
  RunAction(
      [this](const WavePacketParameters& p, const TDistributions&) {
        StartMap(p.NX);
        FiniteSizePlaneWave(p, ColumnHook());
      },
      false);
}

void TWaveFunctionPlotting::FiniteSizeTransversecoherenceOnlyClick() {
  RunAction(
      [this](const WavePacketParameters& p, const TDistributions& d) {
        StartMap(p.NX);
        FiniteSizeTransverse(p, d, ColumnHook());
      },
      false);
}

void TWaveFunctionPlotting::SFreflectivityanalytic1Click() {
  // Reads only the three boxes of the interface.
  SFReflectivityAnalytic(ui->deltaBox->Value(), ui->deltaMbox->Value(), ui->MangleBox->Value());
}

void TWaveFunctionPlotting::CutInVacuumClick() {
  RunAction([](const WavePacketParameters& p, const TDistributions& d) { CutInVacuum(p, d); },
            false);
}

void TWaveFunctionPlotting::CutAfterreflectionondioptre1Click() {
  RunAction([](const WavePacketParameters& p,
               const TDistributions& d) { WaveReflection1D(p, d, "Phi", p.n); },
            true);
}

void TWaveFunctionPlotting::CutafterreflectiononmagneticdomainsUPDO1Click() {
  // Read before the run and captured by value into the action.
  const long long averages = ui->NrDomainsAveragesBox->value();
  RunAction([averages](const WavePacketParameters& p,
                       const TDistributions& d) { CutAfterReflectionOnDomains(p, d, averages); },
            true);
}

void TWaveFunctionPlotting::GenerateUPDOWNpatternButtonClick() {
  // Unlike the menu entries, these clicks are not wrapped by the entry helper, so RunGuarded is
  // called here.
  RunGuarded([this] {
    RunAction([](const WavePacketParameters& p,
                 const TDistributions&) { GenerateUPDOWNpattern(p, "DomainsUD"); },
              true);
  });
}

void TWaveFunctionPlotting::GeneraterandomPatternButtonClick() {
  RunGuarded([this] {
    RunAction(
        [](const WavePacketParameters& p, const TDistributions&) { GeneraterandomPattern(p); },
        true);
  });
}

// Only sets the flag. The running model sees it when the column hook returns.
void TWaveFunctionPlotting::STOP1Click() { WaveStopRequested = true; }

// ---------------------------------------------------------------- labels

void TWaveFunctionPlotting::deltaBoxKeyDown() {
  ui->ThetaClabel->setText(QString::fromStdString(CriticalAngleText(ui->deltaBox->Value())));
}

void TWaveFunctionPlotting::NeutronSpeedLabelClick() {
  ui->NeutronSpeedLabel->setText(QString::fromStdString(NeutronSpeedText(ui->lambda0box->Value())));
}

// The MainMenu branch is handled only for resizes. Key and mouse events are watched but never
// consumed, because the base filter's result is returned.
bool TWaveFunctionPlotting::eventFilter(QObject* watched, QEvent* event) {
  if (watched == MainMenu) {
    if (event->type() == QEvent::Resize) FitMenuTitles();
    return QWidget::eventFilter(watched, event);
  }
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Covers both the main Return key and the keypad Enter key.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (watched == ui->lambda0box)
        RunGuarded([this] { NeutronSpeedLabelClick(); });
      else
        RunGuarded([this] { deltaBoxKeyDown(); });
    }
  } else if (watched == ui->NeutronSpeedLabel && event->type() == QEvent::MouseButtonRelease) {
    RunGuarded([this] { NeutronSpeedLabelClick(); });
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- animation

std::function<bool(const std::string&, QImage&)>& TWaveFunctionPlotting::ContourFramePicture() {
  // A function-local static, shared by every instance. It stays empty until the contour window
  // sets it.
  static std::function<bool(const std::string&, QImage&)> hook;
  return hook;
}

std::filesystem::path TWaveFunctionPlotting::AnimationFile() const { return animation_; }

long long TWaveFunctionPlotting::AnimationFrames() const {
  // Worked in long double. A zero step gives infinity or NaN, and a step of the wrong sign gives a
  // negative count; both are rejected, as are counts over 10000. The count is rounded and then 1
  // is added for the first time: (8e8 + 8e8) / 4e8 = 4 gives 5 frames.
  const long double n = (static_cast<long double>(ui->TmaxBox->Value()) - ui->TminBox->Value()) /
                        ui->TstepBox->Value();
  if (!std::isfinite(n) || n < 0 || n > 10000)
    throw std::invalid_argument("TstepBox: the times give no usable number of frames.");
  return static_cast<long long>(std::nearbyint(n)) + 1;
}

void TWaveFunctionPlotting::Animate1Click() {
  // Every frame must be there: a missing one would repeat the picture before.
  const std::vector<std::string> names = AnimationFrameNames(AnimationFrames());
  if (!ContourFramePicture())
    throw std::runtime_error("The animation is drawn by the contour window, which is not open.");
  // Every picture is drawn before the GIF is written, so a frame that fails throws before the
  // current animation is touched.
  std::vector<QImage> frames;
  for (const std::string& name : names) {
    QImage picture;
    if (!ContourFramePicture()(name, picture) || picture.isNull())
      throw std::runtime_error("The contour window could not draw " + name + ".");
    ui->Image1->setPixmap(QPixmap::fromImage(picture));
    ui->ImageAnimate->setPixmap(QPixmap::fromImage(picture));
    ui->ImageAnimate->repaint();
    frames.push_back(picture);
  }
  TGifOptions options;
  options.Palette = ui->CheckBoxPalette->isChecked();
  options.Merge = ui->CheckBoxMerge->isChecked();
  options.Crop = ui->CheckBoxCrop->isChecked();
  // Created on first use and kept for the form's lifetime, so each "Animate" writes to the same
  // path.
  if (!movieDir_) movieDir_ = std::make_unique<QTemporaryDir>();
  const std::filesystem::path file =
      std::filesystem::path(movieDir_->path().toStdString()) / "animation.gif";
  // The movie is stopped and released from the file before that file is rewritten.
  movie_->stop();
  movie_->setFileName(QString());
  std::string error;
  if (!WriteAnimatedGif(file, frames, options, &error)) throw std::runtime_error(error);
  // Recorded only after a successful write, which lets Save1Click rely on it.
  animation_ = file;
  movie_->setFileName(QString::fromStdString(file.string()));
  ui->ImageAnimate->setMovie(movie_);
  movie_->start();
}

void TWaveFunctionPlotting::Save1Click() {
  if (animation_.empty())
    throw std::runtime_error("There is no animation to save: use \"Animate\" first.");
  std::string file;
  // Cancelling the dialog returns without error.
  if (!Dialogs().SaveFile("Save animated GIF", kGifFilter, file)) return;
  std::filesystem::path target(file);
  // The ".gif" extension is added only when the name has no extension at all, so "out.png" keeps
  // its own.
  if (target.extension().empty()) target += ".gif";
  std::error_code ec;
  std::filesystem::copy_file(animation_, target, std::filesystem::copy_options::overwrite_existing,
                             ec);
  if (ec)
    throw std::runtime_error("Cannot write the file " + target.string() + ": " + ec.message());
}

void TWaveFunctionPlotting::Anime1Click() {
  // The frames of either time series, as "Animate" takes them; a missing
  // frame is named before anything is shown.
  const std::vector<std::string> names = AnimationFrameNames(AnimationFrames());
  if (!ContourFramePicture())
    throw std::runtime_error("The animation is drawn by the contour window, which is not open.");
  // Shows the frames in order. A frame that cannot be drawn throws at its position, after the
  // frames before it have been shown. The message gives each frame's position counted from 0.
  for (std::size_t position = 0; position < names.size(); ++position) {
    QImage picture;
    if (!ContourFramePicture()(names[position], picture) || picture.isNull())
      throw std::runtime_error("The contour window could not draw " + names[position] + ".");
    ui->Image1->setPixmap(QPixmap::fromImage(picture));
    ui->ImageAnimate->setPixmap(QPixmap::fromImage(picture));
    Messages().Show(MsgKind::Information, std::to_string(position));
  }
}

bool TWaveFunctionPlotting::event(QEvent* event) {
  switch (WindowMessageOf(event)) {
    case WM_GRAPHREDRAW:
      // Graph-redraw messages are consumed and ignored, so the base class never sees them.
      return true;
    default:
      return QWidget::event(event);
  }
}
