// Tprincipalform: the frame window "Veltrane", which holds every other window
// of the program as a child window. Its creation makes the default spectra of
// the three spectrum stores and the shared objects of the reflectivity model;
// it relays the redraw messages to its children and adds and removes the
// extra graph windows of its New menu. Its menus bring the windows forward,
// lay out two working configurations and open the help pages; closing it
// asks before the program quits.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <array>
#include <string>

#include "app/FormCreation.h"
#include "spectra/StoredSpectra.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

// One slot of the New menu. It is filled once and never emptied, also after
// its window has been released; the window is watched, so a released window
// is never compared by a stale address.
struct TExtraGraphSlot {
  bool Filled = false;
  QPointer<QWidget> Window;
};

class Tprincipalform : public QMainWindow, public IStoredSpectraDisplay {
  Q_OBJECT
 public:
  static constexpr int kExtraGraphSlots = 4;
  using TExtraGraphSlots = std::array<TExtraGraphSlot, kExtraGraphSlots>;

  explicit Tprincipalform(QWidget* parent = nullptr);
  ~Tprincipalform() override;

  // The status line names the spectra a command stored ("1D: a, b; 2D: c").
  void ShowStoredSpectra(const std::string& summary) override;

  // The creation handler: maximises the window, makes the model objects,
  // sets ProgramFolder, empties the stores (3D, 2D, 1D) and puts the default
  // spectra into them ("ACUP", "ACDOWN", "C1H", "C1V", "C2H", "C2V", "PH",
  // "PV", "data3D").
  void FormCreate();

  QMdiArea* MdiArea() const { return mdiArea_; }

  // Makes `form` a child window of the frame, visible from now on. The place,
  // size and state (minimised, maximised) the form gave itself carry over to
  // its child-window frame. Closing a child window only minimises it (after
  // the form has seen the close event). Returns the child-window frame.
  QMdiSubWindow* AddChildWindow(QWidget* form);
  // Creates a form as CreateForm does and makes it a child window.
  template <class TForm, class... Args>
  TForm* CreateChildForm(Args&&... args) {
    TForm* form = CreatePreparedForm<TForm>([this](QWidget* created) { HoldUntilAdopted(created); },
                                            std::forward<Args>(args)...);
    if (form != nullptr) AddChildWindow(form);
    return form;
  }
  // The child-window frame around a form; nullptr when it is not a child.
  static QMdiSubWindow* ChildFrameOf(const QWidget* form);
  // Minimised, maximised or normal (restored) state of a child window or of
  // a top-level window.
  static void SetFormState(QWidget* form, Qt::WindowState state);
  // The forms of the child windows in creation order.
  QList<QWidget*> ChildWindows() const;
  // The form of the active child window (nullptr when there is none).
  QWidget* ActiveChildWindow() const;

  // WM_REDRAWALLGRAPHS: WM_GRAPHREDRAW to every child window, last first.
  void RedrawAllGraphs();
  // WM_REDRAWGRAPH1D: the same walk, only to children captioned "Graph1D".
  void RedrawGraph1DWindows();

  // New > "1D", "2D", "2D3D": a new window in the first empty slot of its
  // kind; nothing when the four slots are filled.
  void N1D1Click();
  void nouvelleClick();
  void N2D3D1Click();
  // "Delete (Graph window)": WM_GRAPHCLOSE to the active child window when it
  // is the window of a Graph1D slot, then when it is that of a Graph2D slot.
  void DeleteGraphWindowClick();

  TExtraGraphSlots ExtraGraph1DWindows;
  TExtraGraphSlots ExtraGraph2DWindows;
  TExtraGraphSlots ExtraGraph2D3DWindows;

  // The "Windows" menu (its "New" entries and "Delete (Graph window)").
  QMenu* WindowsMenu() const { return windowsMenu_; }
  QMenu* MainMenu() const { return mainMenu_; }
  QMenu* HelpMenu() const { return helpMenu_; }
  // The fourth menu (no caption, not shown) with the program-wide keys of the
  // simulation window's commands.
  QMenu* CommandKeysMenu() const { return commandKeysMenu_; }
  QAction* CalculateReflectivityKey = nullptr;  // Ctrl+R
  QAction* CalculateDifferenceKey = nullptr;    // Ctrl+D

  // A window in its normal state and in front of the others; a child window
  // is also made the active one. `geometry`, when valid, places its frame.
  void BringToFront(QWidget* form, const QRect& geometry = QRect());
  // "WINDOWS CONFIGURATION :" > "Specular reflectivity": the contour, image
  // and script windows minimised, the simulation window and the reflectivity
  // display restored.
  void SpecularReflectivity1Click();
  // > "Wave function": the image window minimised, the contour window
  // restored, the script window, the simulation window and the reflectivity
  // display minimised, the wave-packet window restored.
  void WaveFunctionLayout1Click();
  // Help > "Veltrane" / "Parser": the page opened by the desktop (a file URL).
  void HelpVeltrane1Click();
  void HelpParser1Click();
  // The help pages beside the program.
  static std::string HelpPage(const std::string& name);
  // "About...": the about box, not modal.
  void About1Click();

  // The quit question, then the simulation window's settings file; true when
  // the program may end. When the settings file cannot be written the user
  // is told and asked again. While a fit runs inside its event handling the
  // program cannot end at once: the question says so, and Yes stops the fit
  // (STOP) and closes the frame, without asking again, once the fit has
  // ended.
  bool QueryQuit();
  // A quit confirmed while a fit ran, waiting for the fit's end.
  bool QuitPending() const { return quitAfterFit_; }

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RelayGraphRedraw(bool graph1DOnly);
  // Until the frame adopts it, a new form without a parent is a hidden child
  // widget of the frame instead of a window of its own: the place and size
  // its creation handler gives it stay exactly as given (a top-level form
  // that sets its own state gets a native window, whose frame margins would
  // shift its place).
  void HoldUntilAdopted(QWidget* form);
  template <class TForm, class... Args>
  void NewExtraGraph(TExtraGraphSlots& table, Args&&... args);

  QMdiArea* mdiArea_ = nullptr;
  QWidget* formHolder_ = nullptr;  // hidden parent of forms not adopted yet
  QMenu* windowsMenu_ = nullptr;
  QMenu* mainMenu_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  QMenu* commandKeysMenu_ = nullptr;
  bool quitAfterFit_ = false;   // confirmed during a fit, closes at its end
  bool quitConfirmed_ = false;  // the question was answered Yes already
};

// The quit question while a fit runs.
inline constexpr const char* kQuitDuringFitQuestion =
    "A FIT IS RUNNING: IT WILL BE STOPPED, AND THE PROGRAM WILL QUIT WHEN IT HAS ENDED.\n"
    "DO YOU WANT TO QUIT THE PROGRAM ?";

extern Tprincipalform* principalform;

// The folder of the program, with a trailing "/": the frame's copy, set at
// its creation (the materials database finds its data through it).
extern std::string ProgramFolder;
