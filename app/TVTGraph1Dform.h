// TVTGraph1Dform: the reflectivity display "Reflectivities", the child window
// in which every reflectivity calculation, fit and data file is shown. The
// upper chart holds measured (series 1 to 4), calculated (5 to 8) and stored
// (9 to 12) curves; the lower chart holds what a command puts there
// (differences, spin asymmetries, phases) in series 1 to 4 and two stored
// copies in 5 and 6. The measured curves shown are also written into the 1D
// spectrum store.
#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

class QAction;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QSpinBox;
class QSplitter;
class QToolButton;
class TDataReflectivity;
class TEditReal;
class TxyGraph;

namespace Ui {
class TVTGraph1Dform;
}

class TVTGraph1Dform : public QWidget {
  Q_OBJECT
 public:
  // The owner is the frame, which adopts the window as one of its children.
  explicit TVTGraph1Dform(QWidget* owner = nullptr);
  ~TVTGraph1Dform() override;

  // The creation handler: minimised, at (0, 0), 860 x 420, the lower panel 120
  // high; zero baselines fixed; the bound boxes filled from the axes.
  void FormCreate();

  // --- Plotting operations (they return when the chart is updated) ---

  // Clears upper series k and adds (x(i), y(i)) for every i < length(x) whose
  // y is neither 0 nor NaN; the series ends its batch and becomes active. A y
  // shorter than x raises ERangeError ("Indx > Length-1") and changes nothing.
  void PlotVectorsUpper(const std::vector<double>& x, const std::vector<double>& y, int k);
  // The same on the lower chart.
  void PlotVectorsLower(const std::vector<double>& x, const std::vector<double>& y, int k);
  // As PlotVectorsUpper, each point carrying e(i) as its error (e must be as
  // long as x too).
  void PlotVectorsWithErrorBars(const std::vector<double>& x, const std::vector<double>& y, int k,
                                const std::vector<double>& e);
  // Upper series k shows the 1D spectrum of that name (points j = k = 0 whose
  // Value is neither 0 nor NaN). A name not stored leaves the series cleared.
  void PlotSpectrumInSeries(const std::string& name, int k);
  // Writes x and y as the 1D spectrum `name` (length of y points); no redraw
  // message. A full store stores nothing. x shorter than y raises ERangeError.
  void CopyVectorsToSpectrum(const std::vector<double>& x, const std::vector<double>& y,
                             const std::string& name);
  // Clears lower series 1 to 4 and leaves them in batch mode, sets the lower
  // chart's title and the four series names.
  void SetLowerGraphTitles(const QString& title, const QString& name1, const QString& name2,
                           const QString& name3, const QString& name4);
  // Ends the batch of lower series k and makes it active.
  void ResetPhaseSeries(int k);
  // Clears upper series 4 to the last one (12): measured series 4, the
  // calculated and the stored curves.
  void ClearCalc();
  // After a change of polarisation mode or particle kind: the lower series
  // (spin asymmetry, differences, phases of the former mode) and the
  // calculated upper series beyond the `channels` the new mode computes are
  // cleared and leave the legend until a command plots them again.
  void ClearSeriesOfFormerMode(int channels);
  // Copies upper series 5..8 into 9..12 and lower series 1 into 2.
  void StoreCurves();
  // Plots the measured channels of the curves' polarisation mode into upper
  // series 1 to 4 (with error bars when the curves have them) and stores them
  // as "R", "Rup"/"Rdo" or "Ruu"/"Rdd"/"Rud"(/"Rdu").
  void PlotExperimentalData(const TDataReflectivity& curves);
  // The same for data set k of the multiple-data-set fit, stored as "MDS"k,
  // "MDS"k"up", ... .
  void PlotMultiDataSet(const TDataReflectivity& curves, int k);
  // Plots the calculated channels into upper series 5 to 8 and their
  // differences to the measured ones into the lower series, weighted by the
  // simulation window's choice "linear", "log" or "log²".
  void PlotDifferenceCurves(const TDataReflectivity& measured, const TDataReflectivity& calculated);
  // The same with the weighting given.
  void PlotDifferenceCurves(const TDataReflectivity& measured, const TDataReflectivity& calculated,
                            const QString& weighting);
  // The upper x-axis title ("Theta (degrees)", "Qz (nm-1)").
  void SetUpperXAxisTitle(const QString& title);

  // --- Handlers ---
  void LinLogClick();
  void LinLogPhiClick();
  void YAutoClick();
  void XAutoClick();
  void YPhiAutoClick();
  void XPhiAutoClick();
  void StoreCurvesButtonClick();
  void StoreCurvesPhiClick();
  void UpdatePhiClick();
  void ClearPhiClick();
  void PrintPhiClick();
  void RedessinerPhiClick();
  void EditGraphClick();
  void EditGraphPhiClick();
  void DataClick();
  void DataPhiClick();
  void MDSplotIdxChange(int value);
  void OpenDataFileClick();
  void CopyToClipboardClick();
  void CopyBottomGraphClick();
  void ClearAllCurvesClick();
  void ClearCalculatedCurvesClick();
  void DisplayErrorBarsClick();
  void PrintClick();
  // A bound box was left or took Enter: its value becomes the axis limit.
  void BoundBoxExit(TEditReal* box);

  // --- The window's controls (made from the form description) ---
  TxyGraph* xyGraph = nullptr;
  TxyGraph* xyGraphPhi = nullptr;
  QToolButton* EditGraph = nullptr;
  QToolButton* Data = nullptr;
  QPushButton* YAuto = nullptr;
  QPushButton* LinLog = nullptr;
  QPushButton* XAuto = nullptr;
  TEditReal* XminBox = nullptr;
  TEditReal* XmaxBox = nullptr;
  TEditReal* YminBox = nullptr;
  TEditReal* YmaxBox = nullptr;
  QLineEdit* Xpos = nullptr;
  QLineEdit* Ypos = nullptr;
  QPushButton* StoreCurvesButton = nullptr;
  QSpinBox* MDSplotIdx = nullptr;
  QToolButton* PrintPhi = nullptr;
  QToolButton* RedessinerPhi = nullptr;
  QToolButton* EditGraphPhi = nullptr;
  QToolButton* DataPhi = nullptr;
  QPushButton* YPhiAuto = nullptr;
  QPushButton* XPhiAuto = nullptr;
  QPushButton* LinLogPhi = nullptr;
  QPushButton* UpdatePhi = nullptr;
  QPushButton* ClearPhi = nullptr;
  TEditReal* XphiMinBox = nullptr;
  TEditReal* XPhiMaxBox = nullptr;
  TEditReal* YPhiMinBox = nullptr;
  TEditReal* YPhiMaxBox = nullptr;
  QLineEdit* XPhiPos = nullptr;
  QLineEdit* YPhiPos = nullptr;
  QPushButton* StoreCurvesPhi = nullptr;
  QSplitter* Splitter = nullptr;
  QMenuBar* MenuBar = nullptr;
  QAction* DisplayErrorBars = nullptr;  // Edit > "Display error bars (lin scale only!)"

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Series k of the chart shows (x(i), y(i)) where y(i) is neither 0 nor NaN,
  // with e(i) as error when e is given.
  void PlotVectors(TxyGraph* chart, const std::vector<double>& x, const std::vector<double>& y,
                   int k, const std::vector<double>* e);
  // PlotExperimentalData and PlotMultiDataSet: the spectrum names are the
  // prefix ("R", "MDS"k) followed by the channel's suffix ("", "up", "uu"...).
  void PlotMeasured(const TDataReflectivity& curves, const std::string& prefix);
  // The simulation window's weighting choice; empty when there is none.
  static QString WeightingText();
  // Up and Down in a y bound box: the value times or over 10.
  void StepBoundBox(TEditReal* box, bool up);
  // Upper series 1 to 4 show their error bars as the Edit entry is ticked.
  void ApplyErrorBars();

  Ui::TVTGraph1Dform* ui = nullptr;
};

extern TVTGraph1Dform* VTGraph1Dform;
