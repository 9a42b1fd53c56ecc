/*
 * Builds the program's frame window and runs the life of its child windows. The constructor lays
 * out the MDI area, the menus and a hidden menu of program-wide keys, and FormCreate fills the
 * three spectrum stores with Gaussian default spectra. A new form without a parent waits in a
 * hidden holder widget until AddChildWindow wraps it in a QMdiSubWindow; the event filter on each
 * such frame turns a close into a minimise. Redraw messages come in through event() and go out to
 * every child, newest first. closeEvent defers to QueryQuit, whose flags quitAfterFit_ and
 * quitConfirmed_ let a quit confirmed during a fit finish once FitEnded fires.
 */
#include "app/principalform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "app/ModelObjects.h"
#include "app/TAboutBox.h"
#include "app/TVTGraph1Dform.h"
#include "app/TVeltraneWindow.h"
#include "graphs/TGraph2D3DForm.h"
#include "graphs/TSmoothForm.h"
#include "graphs/TWaveFunctionPlotting.h"
#include "graphs/Tgraph1dform.h"
#include "graphs/Tgraph2DForm.h"
#include "model/ui/TConversionsNeutronsForm.h"
#include "model/ui/TConversionsXraysForm.h"
#include "model/ui/TdataBaseReadingForm.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/qt/ChildWindowSize.h"
#include "platform/qt/Shortcuts.h"
#include "platform/qt/WindowMessages.h"
#include "platform/qt/WindowPlacement.h"
#include "script/Tinterpreteurform.h"
#include "simulation/CalculateCommands.h"
#include "spectra/Spectrum.h"

Tprincipalform* principalform = nullptr;
std::string ProgramFolder;

namespace {

// The Gaussian of the default spectra: exp(-(u - c)^2 / 10000).
double G(double u, double c) { return std::exp(-(u - c) * (u - c) / 10000.0); }

// Asks AllocateSpectrum for a slot index, then fetches that slot. It throws when Slot gives
// nullptr, so callers never write through a null spectrum. The returned reference points into the
// store's own slot.
spectre& AllocateDefault(spectlist& store, const std::string& name, int nx, int ny, int nz,
                         const std::string& comment, const std::string& typeX,
                         const std::string& typeY, const std::string& typeZ) {
  const int slot = AllocateSpectrum(store, name, nx, ny, nz);
  spectre* s = store.Slot(slot);
  if (s == nullptr) throw std::runtime_error("No room for the spectrum " + name);
  s->Comment = comment;
  s->TypeX = typeX;
  s->TypeY = typeY;
  s->TypeZ = typeZ;
  return *s;
}

// The default spectra, in their order: the image window opens on "ACUP", its
// 3D chooser on "data3D"; the 1D names are those under which it stores its
// cursor cuts and projections.
void CreateDefaultSpectra() {
  // Peak of 100 at (64, 64). At the corner (0, 0) each factor is exp(-4096/10000) ≈ 0.664, which
  // gives about 44.1.
  spectre& acup =
      AllocateDefault(Spectres2D, "ACUP", 128, 128, 1, "spectre upup", "raw", "raw", "");
  for (int i = 0; i < 128; ++i)
    for (int j = 0; j < 128; ++j) acup.Points(i, j, 0).Value = 100.0 * G(i, 64) * G(j, 64);

  // The centre i = 128 lies just past the last index, 127. The maximum is therefore about 40 at
  // (127, 32), and the values drop to about 40·0.194 ≈ 7.8 along i = 0.
  spectre& acdown =
      AllocateDefault(Spectres2D, "ACDOWN", 128, 128, 1, "spectre updown", "raw", "raw", "");
  for (int i = 0; i < 128; ++i)
    for (int j = 0; j < 128; ++j) acdown.Points(i, j, 0).Value = 40.0 * G(i, 128) * G(j, 32);

  // One row for each default 1D spectrum: its name, its comment and its X and Y types. Each of
  // them gets 512 points.
  struct Cut {
    const char* name;
    const char* comment;
    const char* typeX;
    const char* typeY;
  };
  static const Cut cuts[] = {
      {"C1H", "curseur 1, coupe horizontale", "reflec", "single"},
      {"C1V", "réflectivité downdown", "reflec", "single"},
      {"C2H", "réflectivité downdown", "reflec", "single"},
      {"C2V", "réflectivité downdown", "reflec", "single"},
      {"PH", "projection horizontale", "raw", "raw"},
      {"PV", "projection verticale", "raw", "raw"},
  };
  // Every point of each cut starts at the same small positive value, 1e-5, not at zero.
  for (const Cut& c : cuts) {
    spectre& s = AllocateDefault(Spectres1D, c.name, 512, 1, 1, c.comment, c.typeX, c.typeY, "");
    for (int i = 0; i < 512; ++i) s.Points(i, 0, 0).Value = 1e-5;
  }

  // Plane k is scaled by k + 1. Because i stops at 31, G(i, 64) only runs from about 0.664 to
  // 0.897, so the top plane (k = 7) peaks at about 8·0.897 ≈ 7.2 near j = 63.
  spectre& data3D =
      AllocateDefault(Spectres3D, "data3D", 32, 64, 8, "spectre updown", "raw", "raw", "lambda");
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 64; ++j)
      for (int k = 0; k < 8; ++k) data3D.Points(i, j, k).Value = (k + 1) * G(i, 64) * G(j, 64);
}

}  // namespace

// The MDI area must be the central widget before any child is adopted. Registering as the
// stored-spectra display sends store summaries to this status bar; the destructor undoes it.
Tprincipalform::Tprincipalform(QWidget* parent) : QMainWindow(parent) {
  setObjectName("principalform");
  setWindowTitle("Veltrane");
  mdiArea_ = new QMdiArea(this);
  mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdiArea_);
  statusBar()->setObjectName("StatusBar");
  SetStoredSpectraDisplay(this);

  mainMenu_ = menuBar()->addMenu("Main :");
  connect(mainMenu_->addAction("Exit"), &QAction::triggered, this, [this] { close(); });

  windowsMenu_ = menuBar()->addMenu("Windows");
  // Adds a caption to the Windows menu and connects its handler. The handler is generic, so each
  // lambda keeps its own type.
  const auto entry = [this](const char* caption, auto handler) {
    connect(windowsMenu_->addAction(caption), &QAction::triggered, this, handler);
  };
  entry("Veltrane", [this] { BringToFront(VeltraneWindow); });
  entry("Reflectivities", [this] { BringToFront(VTGraph1Dform); });
  entry("Graph1D", [this] { BringToFront(graph1dform); });
  entry("Graph2D", [this] { BringToFront(graph2DForm); });
  entry("Graph2D3D", [this] { BringToFront(Graph2D3DForm); });
  // Fixed frame geometries for the small dialogs. BringToFront applies a rectangle only when it is
  // valid; the other entries pass none.
  entry("Neutrons conversions",
        [this] { BringToFront(ConversionsNeutronsForm, QRect(200, 200, 303, 156)); });
  entry("X-rays conversions",
        [this] { BringToFront(ConversionsXraysForm, QRect(200, 200, 297, 137)); });
  entry("Consult SLD Database",
        [this] { BringToFront(dataBaseReadingForm, QRect(200, 200, 261, 300)); });
  entry("Wave function", [this] { BringToFront(WaveFunctionPlotting); });
  entry("Smooth", [this] { BringToFront(SmoothForm); });
  entry("Parser", [this] { BringToFront(interpreteurform); });
  QMenu* newMenu = windowsMenu_->addMenu("New");
  connect(newMenu->addAction("1D"), &QAction::triggered, this, [this] { N1D1Click(); });
  connect(newMenu->addAction("2D"), &QAction::triggered, this, [this] { nouvelleClick(); });
  connect(newMenu->addAction("2D3D"), &QAction::triggered, this, [this] { N2D3D1Click(); });
  connect(windowsMenu_->addAction("Delete (Graph window)"), &QAction::triggered, this,
          [this] { DeleteGraphWindowClick(); });
  // Added without a handler, so it acts only as a heading for the two layout entries below.
  windowsMenu_->addAction("WINDOWS CONFIGURATION :");
  entry("Specular reflectivity", [this] { SpecularReflectivity1Click(); });
  windowsMenu_->addAction("TilTOF");
  entry("Wave function", [this] { WaveFunctionLayout1Click(); });

  helpMenu_ = menuBar()->addMenu("Help");
  connect(helpMenu_->addAction("Veltrane"), &QAction::triggered, this,
          [this] { HelpVeltrane1Click(); });
  connect(helpMenu_->addAction("Parser"), &QAction::triggered, this,
          [this] { HelpParser1Click(); });
  connect(helpMenu_->addAction("About..."), &QAction::triggered, this, [this] { About1Click(); });

  // The fourth menu, without a caption and not shown: its entries give the
  // simulation window's main commands their keys in every child window. Each
  // key is one program-wide action; the simulation window's own entries only
  // show it.
  commandKeysMenu_ = menuBar()->addMenu(QString());
  commandKeysMenu_->menuAction()->setVisible(false);
  // The lambdas check VeltraneWindow because the key can fire while that pointer is still or again
  // nullptr.
  CalculateReflectivityKey = AddApplicationShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_R));
  CalculateReflectivityKey->setText("Calculate reflectivity");
  commandKeysMenu_->addAction(CalculateReflectivityKey);
  connect(CalculateReflectivityKey, &QAction::triggered, this, [] {
    if (VeltraneWindow != nullptr) VeltraneWindow->CalculateReflectivity1Click();
  });
  CalculateDifferenceKey = AddApplicationShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_D));
  CalculateDifferenceKey->setText("Calculate difference");
  commandKeysMenu_->addAction(CalculateDifferenceKey);
  connect(CalculateDifferenceKey, &QAction::triggered, this, [] {
    if (VeltraneWindow != nullptr) VeltraneWindow->CalculateDifference2Click();
  });
  // "Fit crawling" has no key and no action here: the simulation window's own
  // Ctrl+F runs the fit while that window is active.
  commandKeysMenu_->addAction("Fit crawling");

  // Every curve the calculations store makes every graph window redraw.
  SetRedrawAllGraphsHook([frame = QPointer<Tprincipalform>(this)] {
    // The hook can outlive the frame. QPointer becomes null once the frame is destroyed, and the
    // message is then dropped.
    if (frame != nullptr) SendWindowMessage(frame, WM_REDRAWALLGRAPHS);
  });
}

Tprincipalform::~Tprincipalform() {
  // Clears the registration only when it still points here, so a display registered later is left
  // in place.
  if (StoredSpectraDisplay() == this) SetStoredSpectraDisplay(nullptr);
}

void Tprincipalform::ShowStoredSpectra(const std::string& summary) {
  statusBar()->showMessage(QString::fromStdString(summary));
}

void Tprincipalform::FormCreate() {
  setWindowState(windowState() | Qt::WindowMaximized);
  // The model objects come first and the program folder second. The three stores are emptied
  // before the defaults are added, so afterwards they hold exactly the nine default spectra.
  CreateModelObjects();
  // For example, a folder "/opt/veltrane" is stored as "/opt/veltrane/".
  ProgramFolder = paths::ProgramFolder().string() + "/";
  Spectres3D.Clear();
  Spectres2D.Clear();
  Spectres1D.Clear();
  CreateDefaultSpectra();
}

QMdiSubWindow* Tprincipalform::ChildFrameOf(const QWidget* form) {
  // qobject_cast yields nullptr when the parent is no QMdiSubWindow, for example while the form
  // still sits in formHolder_ or is top-level.
  return form != nullptr ? qobject_cast<QMdiSubWindow*>(form->parentWidget()) : nullptr;
}

void Tprincipalform::HoldUntilAdopted(QWidget* form) {
  // Only parentless forms are held. The holder is created once, hidden, as a child of the frame,
  // so it is deleted with the frame.
  if (form == nullptr || form->parentWidget() != nullptr) return;
  if (formHolder_ == nullptr) {
    formHolder_ = new QWidget(this);
    formHolder_->hide();
  }
  form->setParent(formHolder_);
}

QMdiSubWindow* Tprincipalform::AddChildWindow(QWidget* form) {
  if (form == nullptr) return nullptr;
  // A form already adopted keeps its frame; a second call does not wrap it again.
  if (QMdiSubWindow* existing = ChildFrameOf(form)) return existing;
  // Whether the form moved or resized itself, and its state, are read before addSubWindow. The
  // form's own state is then reset so that the minimised or maximised state applies to the frame
  // and not to the form inside it. A form that minimised itself in its creation handler therefore
  // shows as a minimised child window.
  const bool placed = form->testAttribute(Qt::WA_Moved);
  const bool sized = form->testAttribute(Qt::WA_Resized);
  const QPoint place = form->pos();
  const QSize size = form->size();
  const Qt::WindowStates state = form->windowState();
  form->setWindowState(Qt::WindowNoState);

  QMdiSubWindow* frame = mdiArea_->addSubWindow(form);
  frame->installEventFilter(this);
  KeepChildWindowWhole(frame);
  if (sized) frame->resize(size);
  if (placed) frame->move(place);
  if (state & Qt::WindowMinimized)
    frame->showMinimized();
  else if (state & Qt::WindowMaximized)
    frame->showMaximized();
  else
    frame->show();
  // A form that keeps its placement between runs gets it back now that it
  // has its child-window frame.
  WindowPlacement::AdoptedByFrame(form);
  return frame;
}

void Tprincipalform::SetFormState(QWidget* form, Qt::WindowState state) {
  if (form == nullptr) return;
  // Acts on the frame of a child window, otherwise on the form itself. Any state other than
  // minimised or maximised restores the normal state.
  QWidget* target = ChildFrameOf(form);
  if (target == nullptr) target = form;
  switch (state) {
    case Qt::WindowMinimized:
      target->showMinimized();
      break;
    case Qt::WindowMaximized:
      target->showMaximized();
      break;
    default:
      target->showNormal();
      break;
  }
}

QList<QWidget*> Tprincipalform::ChildWindows() const {
  QList<QWidget*> forms;
  for (QMdiSubWindow* frame : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
    // Frames without a widget are skipped, so the list holds forms only.
    if (frame->widget() != nullptr) forms.append(frame->widget());
  }
  return forms;
}

QWidget* Tprincipalform::ActiveChildWindow() const {
  // While the frame is not the active window, the child that was active last.
  QMdiSubWindow* frame = mdiArea_->activeSubWindow();
  // activeSubWindow() is null while the frame itself is not active. currentSubWindow() then gives
  // the child that was active last.
  if (frame == nullptr) frame = mdiArea_->currentSubWindow();
  return frame != nullptr ? frame->widget() : nullptr;
}

void Tprincipalform::RelayGraphRedraw(bool graph1DOnly) {
  // A child may release itself or create others while it redraws: walk a
  // guarded copy of the list as it was when the message came.
  QList<QPointer<QWidget>> forms;
  for (QWidget* form : ChildWindows()) forms.append(form);
  // Reverse creation order, so the newest window is redrawn first. A form destroyed meanwhile
  // reads as nullptr through its QPointer and is skipped.
  for (auto it = forms.crbegin(); it != forms.crend(); ++it) {
    QWidget* form = *it;
    if (form == nullptr) continue;
    // The title must match "Graph1D" exactly.
    if (graph1DOnly && form->windowTitle() != QStringLiteral("Graph1D")) continue;
    SendWindowMessage(form, WM_GRAPHREDRAW);
  }
}

void Tprincipalform::RedrawAllGraphs() { RelayGraphRedraw(false); }

void Tprincipalform::RedrawGraph1DWindows() { RelayGraphRedraw(true); }

template <class TForm, class... Args>
void Tprincipalform::NewExtraGraph(TExtraGraphSlots& table, Args&&... args) {
  // Only the first empty slot is tried, so one click makes at most one window. If creation returns
  // nullptr the slot stays empty for the next click. Example: with slots 0 to 2 filled, a click
  // fills slot 3, and the next one does nothing.
  for (TExtraGraphSlot& slot : table) {
    if (slot.Filled) continue;
    // The frame adopts the new window as one of its children.
    TForm* form = CreateChildForm<TForm>(std::forward<Args>(args)...);
    if (form != nullptr) {
      slot.Filled = true;
      slot.Window = form;
    }
    return;
  }
}

void Tprincipalform::N1D1Click() { NewExtraGraph<Tgraph1dform>(ExtraGraph1DWindows, nullptr); }

void Tprincipalform::nouvelleClick() { NewExtraGraph<Tgraph2DForm>(ExtraGraph2DWindows, nullptr); }

void Tprincipalform::N2D3D1Click() {
  NewExtraGraph<TGraph2D3DForm>(ExtraGraph2D3DWindows, nullptr, 128, 128);
}

void Tprincipalform::DeleteGraphWindowClick() {
  QWidget* active = ActiveChildWindow();
  // Returning when there is no active window means a slot whose window is gone (a null QPointer)
  // is never matched against a null active window.
  if (active == nullptr) return;
  // Only a Graph1D window acts on WM_GRAPHCLOSE; an extra image window stays,
  // and the contour windows are not looked at. The slots keep their entries.
  for (int n = 0; n < kExtraGraphSlots; ++n) {
    if (ExtraGraph1DWindows[n].Window == active) SendWindowMessage(active, WM_GRAPHCLOSE);
    if (ExtraGraph2DWindows[n].Window == active) SendWindowMessage(active, WM_GRAPHCLOSE);
  }
}

bool Tprincipalform::event(QEvent* event) {
  // Window messages are handled here; every other event goes to QMainWindow.
  switch (WindowMessageOf(event)) {
    case WM_REDRAWALLGRAPHS:
      RedrawAllGraphs();
      return true;
    case WM_REDRAWGRAPH1D:
      RedrawGraph1DWindows();
      return true;
    default:
      return QMainWindow::event(event);
  }
}

bool Tprincipalform::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close) {
    auto* frame = qobject_cast<QMdiSubWindow*>(watched);
    // AddChildWindow installs this filter on each frame it creates, and the MDI-area check keeps
    // the handling to this frame's own children.
    if (frame != nullptr && frame->mdiArea() == mdiArea_) {
      // A child window is never destroyed by closing it: its form sees the
      // close event, then the window is minimised.
      if (QWidget* form = frame->widget()) {
        // A close event is sent straight to the form so it can react. Whatever the form does with
        // it, the frame ignores the close and only minimises.
        QCloseEvent close;
        QCoreApplication::sendEvent(form, &close);
      }
      event->ignore();
      frame->showMinimized();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void Tprincipalform::BringToFront(QWidget* form, const QRect& geometry) {
  if (form == nullptr) return;
  // Restoring comes first so that a minimised child can take the geometry. The geometry is applied
  // to the frame, title bar included, not to the form inside it.
  SetFormState(form, Qt::WindowNoState);
  QMdiSubWindow* child = ChildFrameOf(form);
  QWidget* target = child != nullptr ? static_cast<QWidget*>(child) : form;
  if (geometry.isValid()) target->setGeometry(geometry);
  target->raise();
  if (child != nullptr) mdiArea_->setActiveSubWindow(child);
}

void Tprincipalform::SpecularReflectivity1Click() {
  SetFormState(Graph2D3DForm, Qt::WindowMinimized);
  SetFormState(graph2DForm, Qt::WindowMinimized);
  SetFormState(interpreteurform, Qt::WindowMinimized);
  SetFormState(VeltraneWindow, Qt::WindowNoState);
  SetFormState(VTGraph1Dform, Qt::WindowNoState);
}

void Tprincipalform::WaveFunctionLayout1Click() {
  SetFormState(graph2DForm, Qt::WindowMinimized);
  SetFormState(Graph2D3DForm, Qt::WindowNoState);
  SetFormState(interpreteurform, Qt::WindowMinimized);
  SetFormState(VeltraneWindow, Qt::WindowMinimized);
  SetFormState(VTGraph1Dform, Qt::WindowMinimized);
  SetFormState(WaveFunctionPlotting, Qt::WindowNoState);
}

std::string Tprincipalform::HelpPage(const std::string& name) {
  // Builds <program folder>/help/<name> with std::filesystem separators.
  return (paths::ProgramFolder() / "help" / name).string();
}

namespace {

void OpenHelpPage(const std::string& page) {
  // A missing file is reported as an error. A page that exists but cannot be handed to the desktop
  // only gives a warning.
  if (!std::filesystem::is_regular_file(page)) {
    Messages().Show(MsgKind::Error, "The help page " + page + " was not found.");
    return;
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page)))) {
    Messages().Show(MsgKind::Warning, "The help page " + page +
                                          " could not be opened: no program to show web "
                                          "pages was found. Open the file in a browser.");
  }
}

}  // namespace

void Tprincipalform::HelpVeltrane1Click() { OpenHelpPage(HelpPage("Veltrane.html")); }

void Tprincipalform::HelpParser1Click() { OpenHelpPage(HelpPage("Parser.html")); }

void Tprincipalform::About1Click() {
  // Shown without a modal loop; nothing happens while AboutBox is nullptr.
  if (AboutBox != nullptr) AboutBox->show();
}

bool Tprincipalform::QueryQuit() {
  if (VeltraneWindow != nullptr && VeltraneWindow->FitRunning()) {
    // The fit runs in a command below this event: ending the program now
    // would only hide the windows while the fit went on unseen. It is
    // stopped, and the frame closes once it has returned.
    const bool yes =
        Messages().Show(MsgKind::Confirmation, kQuitDuringFitQuestion) == MsgButton::Yes;
    // The FitEnded connection is made only once, while no quit is pending.
    // Qt::SingleShotConnection removes it after the first emission, so answering Yes again does
    // not add a second close.
    if (yes && !quitAfterFit_) {
      connect(
          VeltraneWindow, &TVeltraneWindow::FitEnded, this,
          [this] {
            // Queued: the fit command finishes its last steps first.
            QTimer::singleShot(0, this, [this] {
              // An answer of No given later clears quitAfterFit_, so the deferred close is
              // dropped.
              if (!quitAfterFit_) return;
              quitAfterFit_ = false;
              // quitConfirmed_ is set only around this close(), so the nested QueryQuit skips the
              // general question; it is reset once close() returns.
              quitConfirmed_ = true;
              close();
              quitConfirmed_ = false;
            });
          },
          Qt::SingleShotConnection);
    }
    // An answer of No clears a pending quit, and Yes asks the fit to stop.
    quitAfterFit_ = yes;
    if (yes) VeltraneWindow->FitStopRequested = true;
    // While a fit runs this path always refuses the close; the close comes later from the FitEnded
    // handler.
    return false;
  }
  if (!quitConfirmed_ &&
      Messages().Show(MsgKind::Confirmation, "DO YOU WANT TO QUIT THE PROGRAM ?") != MsgButton::Yes)
    return false;
  // Without a simulation window there is no settings file to write, so the program may end.
  if (VeltraneWindow == nullptr) return true;
  try {
    // FormClose may throw. The error text is then shown and the user decides whether to quit
    // anyway.
    VeltraneWindow->FormClose();
  } catch (const std::exception& e) {
    return Messages().Show(MsgKind::Confirmation,
                           std::string(e.what()) + "\nDO YOU WANT TO QUIT THE PROGRAM ANYWAY ?") ==
           MsgButton::Yes;
  }
  return true;
}

void Tprincipalform::closeEvent(QCloseEvent* event) {
  if (QueryQuit())
    event->accept();
  else
    event->ignore();
}
