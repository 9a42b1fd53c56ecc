// The simulation window's calculate commands (menu "Calculation" and the data
// files of the menu "File") and its service to the fits as their host. The
// steps themselves live in the model's calculate commands; here the controls
// are read, the results shown and the errors reported.
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <filesystem>
#include <string>

#include "app/ModelObjects.h"
#include "app/SimCalcDisplay.h"
#include "app/TVTGraph1Dform.h"
#include "app/TVeltraneWindow.h"
#include "fitting/FitResultsGrid.h"
#include "model/DataReflectivity.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "parser/ui/TEditReal.h"
#include "platform/qt/CellGridView.h"
#include "platform/qt/VeltraneApplication.h"
#include "platform/qt/WaitCursor.h"
#include "simulation/CalculateCommands.h"

namespace {

constexpr const char* kCurveFileFilter = "text file (*.txt)|*.txt|data file (*.dat)|*.dat";

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string FolderOf(const std::string& file) {
  return std::filesystem::path(file).parent_path().string();
}

}  // namespace

// ---------------------------------------------------------------- commands

TCalcObjects TVeltraneWindow::CalcObjects() const {
  return TCalcObjects{*CurrentParameters, *CurrentMultiLayer, *SecondMultiLayer,  *MeasuredCurves,
                      *FitRangeCurves,    *CalculatedCurves,  *CalculatedCurves2, *CurrentProfiles};
}

TCalcTables TVeltraneWindow::CalcTables() {
  return TCalcTables{MultiLayerGrid->Table(), MultiLayerGrid2->Table(), ProfilesGrid->Table()};
}

TCalcControls TVeltraneWindow::CalcControls() const {
  TCalcControls c;
  c.PolydomainsMenu = PolydomainsMenu->isChecked();
  c.Fraction1Box = Fraction1Box->Value();
  c.Fraction2box = Fraction2box->Value();
  return c;
}

void TVeltraneWindow::ShowOnStatusLine(const std::string& text) {
  if (auto* frame = qobject_cast<QMainWindow*>(window())) frame->statusBar()->showMessage(Q(text));
}

void TVeltraneWindow::TakeOffFitRefusalNote() {
  if (fitRefusalNote_.isEmpty()) return;
  auto* frame = qobject_cast<QMainWindow*>(window());
  if (frame != nullptr && frame->statusBar()->currentMessage() == fitRefusalNote_)
    frame->statusBar()->clearMessage();
  fitRefusalNote_.clear();
}

void TVeltraneWindow::RunCalculateCommand(const char* caption,
                                          const std::function<TCalcResult()>& command) {
  // The frame's Ctrl+R and Ctrl+D reach the window while a fit or a map
  // handles its events; the model must not change under it, and the command
  // is not run later either.
  if (FitRunning()) {
    const std::string note =
        std::string("A fit or a map is running: \"") + caption + "\" was not run.";
    ShowOnStatusLine(note);
    fitRefusalNote_ = Q(note);
    return;
  }
  TCalcResult result;
  const bool done = RunGuarded([&] {
    const TWaitCursor busy;  // gone before an error is shown
    result = command();
  });
  for (CellGridView* grid : {MultiLayerGrid, MultiLayerGrid2, ProfilesGrid}) grid->Refresh();
  if (!done) return;
  if (result.EcartBoxSmooth) EcartBoxSmooth->SetValue(*result.EcartBoxSmooth);
  if (result.EcartBox) EcartBox->SetValue(*result.EcartBox);
  if (result.Clipboard) QGuiApplication::clipboard()->setText(Q(*result.Clipboard));
}

void TVeltraneWindow::CalculateReflectivity1Click() {
  RunCalculateCommand("Calculate Reflectivity", [this] {
    UpdateVarExperimentalParameters(*CurrentParameters);
    TSimCalcDisplay display(VTGraph1Dform);
    TCalcObjects objects = CalcObjects();
    return RunCalculateReflectivity(objects, CalcTables(), CalcControls(), display);
  });
}

void TVeltraneWindow::CalculateReflectivityPhase2Click() {
  RunCalculateCommand("Calculate Reflectivity + Phase", [this] {
    UpdateVarExperimentalParameters(*CurrentParameters);
    TSimCalcDisplay display(VTGraph1Dform);
    TCalcObjects objects = CalcObjects();
    return RunCalculateReflectivityPhase(objects, CalcTables(), display);
  });
}

void TVeltraneWindow::CalculateDifference2Click() {
  RunCalculateCommand("Calculate Difference", [this] {
    UpdateVarExperimentalParameters(*CurrentParameters);
    TSimCalcDisplay display(VTGraph1Dform);
    TCalcObjects objects = CalcObjects();
    return RunCalculateDifference(objects, CalcTables(), CalcControls(), display);
  });
}

void TVeltraneWindow::OpenDataFile1Click() {
  if (FitRunning()) return;
  OpenDataFileWith(TDataFileReader::DataFile, [this](const std::filesystem::path& file) {
    TSimCalcDisplay display(VTGraph1Dform);
    TCalcObjects objects = CalcObjects();
    RunOpenDataFile(objects, file, display);
  });
}

void TVeltraneWindow::OpenDataFileWith(
    TDataFileReader reader, const std::function<void(const std::filesystem::path& file)>& read) {
  const TSimDialogStates before = Dialogs;
  std::string file;
  if (!RunOpenDialog(Dialogs.DataFileOpen, "Open Data File", kDataFileFilter, file)) return;
  const QString folderBefore = QDir::currentPath();
  const bool done = RunGuarded([&] {
    const TWaitCursor busy;
    UpdateVarExperimentalParameters(*CurrentParameters);
    // The dialog has made the file's folder the current one; the curve save
    // dialog starts there from now on.
    const std::string folder = FolderOf(file);
    QDir::setCurrent(Q(folder));
    Dialogs.CurveSave.InitialDir = folder;
    read(std::filesystem::path(file));
    UpdateControlsFromParameters(*CurrentParameters);
    DataFileName->setText(Q(file));
  });
  if (done) DataFileReader = reader;
  if (!done) {
    // A file that cannot be read is not remembered: the next start would try
    // it again.
    Dialogs = before;
    QDir::setCurrent(folderBefore);
  }
}

void TVeltraneWindow::SaveReflectivityCurve1Click() {
  if (FitRunning()) return;  // it reads the boxes into the fit's settings
  std::string file;
  if (!RunSaveDialog(Dialogs.CurveSave, "Save Reflectivity Curve", kCurveFileFilter, file)) return;
  RunGuarded([&] {
    UpdateVarExperimentalParameters(*CurrentParameters);
    QDir::setCurrent(Q(FolderOf(file)));
    RunSaveReflectivityCurve(CalcObjects(), std::filesystem::path(file));
  });
}

// ---------------------------------------------------------------- fit host

void TVeltraneWindow::ProcessPendingEvents() {
  // A fit that pumps events has finished its preparation and takes clicks
  // (STOP, Replot) from now on.
  if (waitCursor_ != nullptr) waitCursor_->Release();
  QCoreApplication::processEvents();
}

void TVeltraneWindow::ShowFittingStatus(const std::string& text) {
  FittingStatus->setText(Q(text));
  FittingStatus->repaint();
}

void TVeltraneWindow::ShowIteration(const std::string& text) {
  IterCrt->setText(Q(text));
  IterCrt->repaint();
}

void TVeltraneWindow::WriteFitResultsToGrid(TLayerTable table, const TMultiLayer& model,
                                            const TExperimentalParameters& parameters,
                                            double cost) {
  EcartBox->SetValue(cost);
  EcartBox->repaint();
  NormBox->SetValue(parameters.Normalisation);
  NormBox->repaint();
  CellGridView* grid = table == TLayerTable::First ? MultiLayerGrid : MultiLayerGrid2;
  // A result that arrives on its own (a pnr fit's, polled while the table can
  // be edited) finds what the user is typing already in the table; the cells
  // it writes take its values.
  grid->CommitEdit();
  ::WriteFitResultsToGrid(grid->Table(), model, parameters, cost);
  grid->Refresh();
}

void TVeltraneWindow::FillMultiFitGrid(const std::vector<TMultiLayer>& models, std::size_t highest,
                                       const TExperimentalParameters& parameters) {
  ::FillMultiFitGrid(MDSParamsGrid->Table(), models, highest, parameters);
  MDSParamsGrid->Refresh();
}

void TVeltraneWindow::ShowCalculatedCurves(const TExperimentalParameters& parameters,
                                           const TDataReflectivity& curves) {
  TSimCalcDisplay display(VTGraph1Dform);
  ::ShowCalculatedCurves(display, parameters, curves, *MeasuredCurves,
                         PolydomainsMenu->isChecked() ? CalculatedCurves2 : nullptr);
}
