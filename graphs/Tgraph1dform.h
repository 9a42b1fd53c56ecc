// Tgraph1dform: the curve window "Graph1D", a child window of the frame. It
// shows up to four spectra of Spectres1D as curves A to D, each chosen by name
// and scaled or hidden by its curve control; two cursors give the sum of a
// curve between them; a one-line box evaluates "name=expression" over the
// store; its menus read, write and delete spectra. The first window is made
// at start-up; the frame's New > "1D" adds up to four more. Its caption stays
// "Graph1D": the frame relays WM_REDRAWGRAPH1D to the windows of that
// caption. WM_GRAPHREDRAW replots the curves, WM_GRAPHCLOSE releases the
// window, WM_PERBOXNOTIFY comes from its curve controls.
#pragma once

#include <QColor>
#include <QWidget>
#include <array>
#include <functional>
#include <string>

#include "graphs/core/ZoomStack.h"
#include "platform/Services.h"

class QAction;
class QComboBox;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QSpinBox;
class QToolButton;
class TDropDownComboBox;
class TEditReal;
class Tperbox;
class TxyGraph;
class spectre;

namespace Ui {
class Tgraph1dform;
}

// Shared by every curve window: the colours of curves A..D and of their
// imaginary parts, and the scale exponents (1..31) the curves are drawn with.
// A scale set in one window is used by every window at its next plotting of
// that curve.
extern std::array<QColor, 4> CurveColors;
extern std::array<QColor, 4> ImaginaryColors;
extern std::array<int, 4> CurveScales;

// Settings of one of the window's file dialogs, kept from one use to the next.
struct TCurveFileDialog {
  std::string Title;
  std::string DefaultExt;
  std::string Filter;
  std::string InitialDir;  // "" starts in the experiment folder
  std::string FileName;
};

class Tgraph1dform : public QWidget {
  Q_OBJECT
 public:
  // The owner is the frame, which adopts the window as one of its children.
  explicit Tgraph1dform(QWidget* owner = nullptr);
  ~Tgraph1dform() override;

  // The creation handler: minimised at (0, 0), 520 x 400; the curves of slots
  // 1..4 of Spectres1D in curves A..D at scale 1; cursors at the ends of the X
  // axis.
  void FormCreate();

  // --- Curves ---
  // Rebuilds curve k (1..4) from the spectrum in that slot of Spectres1D; a
  // slot without a spectrum empties curve k and its imaginary series.
  void PlotCurve(int slot, int k);
  // A chooser's text changed: plot its spectrum, the X axis title from curve
  // A's TypeX, the chooser's hint.
  void cocourbe1Change(QComboBox* chooser);
  // Fills the four choosers' lists with the names of the stored spectra.
  void cocourbedropdown();
  // Replots the four curves and recomputes the integral.
  void RefreshCurves();
  // Sum of the chosen curve between the cursors (as plotted, so scaled).
  double CursorIntegral();
  // Monitor count of the chosen curve's spectrum.
  double CurveMonitor();
  // Runs an expression line over Spectres1D and adds its result's name to
  // the choosers' lists.
  void EvaluateParserLine(const std::string& text);
  // The expression line's Enter: evaluate, save when AutoSave is checked,
  // replot.
  void Edit5KeyDown();

  // --- Cursors and zoom ---
  // A press at axis values (mx, my): the left button places the red cursor
  // on curve A's point nearest in x, the right button the blue one, other
  // buttons none; a press left of or below the axes opens the axis dialog
  // instead. Every press then sums between the cursors again.
  void CursorPlacement(double mx, double my, Qt::MouseButton button);
  // The spin buttons: the cursor steps to the next or previous point number.
  void StepCursor(bool red, int step);
  void ZoomInClick();
  void ZoomOutClick();
  const TZoomStack& ZoomStack() const { return zoom_; }
  int ZoomLevel() const { return zoom_.Level(); }
  int RedCursorPoint = 0;
  int BlueCursorPoint = 0;

  // --- Buttons and menus ---
  void SpeedButton8Click();  // X axis automatic / by hand
  void SpeedButton7Click();  // Y axis automatic / by hand
  void ToggleLinLogClick();
  void AxisBoxEnter(TEditReal* box);
  void CalculationComboChange();
  void DeleteCurveClick(int k);
  void Delete4CurvesClick();
  void DeleteAllClick();
  void DisplayErrorBarsClick();
  void CalculateErrorBarsClick();
  // The axis-and-series dialog at its axes page ("Graph Designer") or at its
  // series page ("Series Wizard").
  void GraphDesignerClick();
  void SeriesWizardClick();

  // --- File menu ---
  void ReadCurveClick(int k);  // Read > A..D: binary spectrum file
  void ReadFromASCII1Click();
  void Read00AClick();
  void ReadNeXusClick(int k);
  void ReadformNexQNL1Click();
  void Save1Click();  // "Read from old version"
  void ReadUXD1Click();
  void ReadW62dat1Click();
  void ReadMcStas1Click();
  void SaveCurveClick(int k);       // Save > A..D: binary spectrum file
  void SaveCurveASCIIClick(int k);  // Save To ASCII > A..D
  void SaveNeXusClick(int k);
  void SavetoXY1Click();
  void FileTypeButtonClick();
  void GetFileButtonClick();
  void OpenNumbered1DFile(const std::string& path);
  void OpenNumberedNexFile(const std::string& path);

  // --- Controls ---
  TxyGraph* xyGraph1 = nullptr;
  std::array<TDropDownComboBox*, 4> Choosers{};
  std::array<Tperbox*, 4> Perboxes{};
  TDropDownComboBox *cocourbe1 = nullptr, *cocourbe2 = nullptr, *cocourbe3 = nullptr,
                    *cocourbe4 = nullptr;
  Tperbox *perbox1 = nullptr, *perbox2 = nullptr, *perbox3 = nullptr, *perbox4 = nullptr;
  QLineEdit* Edit5 = nullptr;
  TEditReal *XminBox = nullptr, *XmaxBox = nullptr, *YminBox = nullptr, *YmaxBox = nullptr;
  TEditReal *Xpos = nullptr, *Ypos = nullptr;
  QLineEdit *PosCurseurRouge = nullptr, *Edit2 = nullptr;
  QLineEdit *PosCurseurBleu = nullptr, *Edit4 = nullptr;
  QComboBox* CalculationCombo = nullptr;
  QComboBox* CourbeAintegrerBox = nullptr;
  TEditReal* IntegralBox = nullptr;
  QPushButton *SpeedButton7 = nullptr, *SpeedButton8 = nullptr, *ToggleLinLog = nullptr;
  QPushButton *FileTypeButton = nullptr, *GetFileButton = nullptr;
  QSpinBox* FileNrSpinEdit = nullptr;
  QMenuBar* MenuBar = nullptr;
  QAction* AutoSave = nullptr;
  QAction* DisplayErrorBars = nullptr;
  TCurveFileDialog OpenDialog1;
  TCurveFileDialog SaveDialog1;

 protected:
  bool event(QEvent* event) override;

 private:
  void BuildMenus();
  void OnPerboxNotify(int wParam, int lParam);
  int CurveOf(const QComboBox* chooser) const;
  // Sets a chooser's text (without it counting as the user's change).
  void SetChooserText(QComboBox* chooser, const QString& text);
  void AddChooserItem(QComboBox* chooser, const QString& name);
  void ApplyErrorBars();
  void ShowCursor(bool red, double x, double y);
  void UseXRange(double min, double max);
  // Runs a handler; an error it raises is shown once in the error box.
  void Guarded(const std::function<void()>& handler);
  // The logbook window's experiment folder.
  std::string ExperimentFolder() const;
  bool RunOpenDialog(TCurveFileDialog& d, std::string& file);
  bool RunSaveDialog(TCurveFileDialog& d, std::string& file,
                     ReplaceQuestion question = ReplaceQuestion::Ask);
  // Reads a file into the spectrum named after it (a copy first, so a failed
  // read changes nothing), then shows it in curve k.
  void ReadInto(const std::string& file, int k,
                const std::function<void(spectre&, const std::string&)>& reader);
  // The spectrum named by curve k's chooser; throws when none is stored.
  spectre& ChosenSpectrum(int k);
  void ShowInCurve(int k, const std::string& name);

  Ui::Tgraph1dform* ui;
  TZoomStack zoom_;
  bool settingText_ = false;
};

extern Tgraph1dform* graph1dform;
