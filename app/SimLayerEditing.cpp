// The simulation window's layer-table editing commands (insert, delete, copy
// and paste a layer), the curves through the clipboard, and the wavelength and
// angle spectrum files. The tables' own edits go through the grid view; what
// a new row holds and how a spectrum file is read live in the simulation
// commands.
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <algorithm>
#include <filesystem>
#include <string>

#include "app/ModelObjects.h"
#include "app/SimLayerTable.h"
#include "app/SimRadioGroup.h"
#include "app/TVTGraph1Dform.h"
#include "app/TVeltraneWindow.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "platform/CellTable.h"
#include "platform/Services.h"
#include "platform/qt/CellGridView.h"
#include "platform/qt/VeltraneApplication.h"
#include "simulation/LayerTableCommands.h"

namespace {

constexpr const char* kSpectrumFileFilter = "text file (*.txt)|*.txt";
constexpr double kPi = 3.14159265358979323846;

// The window's Ctrl+C and Ctrl+V copy and paste layers of the layer table.
// The other tables keep those keys for their own cells while they have the
// focus (a cell editor keeps them for its text in any case).
class OwnClipboardKeys : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste)) {
        event->accept();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

void Renumber(CellGridView* grid) {
  NumberLayerRows(grid->Table());
  grid->Refresh();
}

}  // namespace

void TVeltraneWindow::BuildTableEditingControls(QFormLayout* res) {
  QWidget* w = res->parentWidget();
  LambdaHeaderLength = new QSpinBox(w);
  LambdaHeaderLength->setRange(0, 9999);
  ThetaHeaderLength = new QSpinBox(w);
  ThetaHeaderLength->setRange(0, 9999);
  res->addRow("Lambda spectrum header lines", LambdaHeaderLength);
  res->addRow("Theta spectrum header lines", ThetaHeaderLength);
  auto* keys = new OwnClipboardKeys(this);
  for (CellGridView* grid : {MultiLayerGrid2, ParametersGrid, LambdaSpectrumGrid, ThetaSpectrumGrid,
                             ProfilesGrid, MDSParamsGrid}) {
    if (grid != nullptr) grid->installEventFilter(keys);
  }
  // A paste longer than a layer table adds the rows it needs, each first
  // filled as "Insert new layer" fills a row and numbered, up to the last row
  // that can hold a layer.
  for (CellGridView* grid : {MultiLayerGrid, MultiLayerGrid2}) {
    grid->SetMaxRowCount(kLayerTableLastRow + 1);
    grid->SetNewRowSetup([grid](int row) {
      grid->Table().SetCell(0, row, std::to_string(row));
      simcmd::FillNewLayerRow(grid->Table(), row);
    });
  }
  // The profiles are read from the first three rows of their table.
  ProfilesGrid->SetMaxRowCount(4);
  for (CellGridView* grid : {MultiLayerGrid, MultiLayerGrid2, ProfilesGrid, MDSParamsGrid}) {
    grid->SetAutoInsertCol(true);
    connect(grid, &CellGridView::AutoInsertCol, this, [this] { MultiLayerGridAutoInsertCol(); });
  }
}

// ---------------------------------------------------------------- layer table

void TVeltraneWindow::Insertnewlayer1Click() {
  if (FitRunning()) return;
  CellGridView* grid = MultiLayerGrid;
  const int r = grid->Row();
  grid->InsertRows(r, 1);
  // The focus stays on row r, which is now the new row.
  grid->FocusCell(1, r);
  Renumber(grid);
  grid->SetAlignment(0, r, Qt::AlignLeft | Qt::AlignVCenter);
  const int row = grid->Row();
  simcmd::FillNewLayerRow(grid->Table(), row);
  for (int col : simcmd::NewLayerLeftAlignedColumns())
    grid->SetAlignment(col, row, Qt::AlignLeft | Qt::AlignVCenter);
  grid->Refresh();
}

void TVeltraneWindow::Deleteselectedlayer1Click() {
  if (FitRunning()) return;
  CellGridView* grid = nullptr;
  if (PageControl1->currentIndex() == 0) grid = MultiLayerGrid;
  if (PageControl1->currentIndex() == 1) grid = MultiLayerGrid2;
  if (grid == nullptr) return;
  const int r = grid->Row();
  if (r < grid->Table().FixedRows() || r >= grid->Table().RowCount()) return;
  grid->Table().ClearRow(r);
  grid->RemoveRows(r, 1);
  // The focus stays on row r, now the row that followed the removed one.
  grid->FocusCell(1, std::min(r, grid->Table().RowCount() - 1));
  Renumber(grid);
}

void TVeltraneWindow::Copyselectedlayer1Click() {
  MultiLayerGrid->CopySelectionToClipboard();
  Renumber(MultiLayerGrid);
  MultiLayerGrid->FocusCell(1, MultiLayerGrid->Row());
}

void TVeltraneWindow::Pasteselectedlayer1Click() {
  if (FitRunning()) return;
  MultiLayerGrid->PasteFromClipboard();
  Renumber(MultiLayerGrid);
  MultiLayerGrid->FocusCell(1, MultiLayerGrid->Row());
}

// ---------------------------------------------------------------- curves

void TVeltraneWindow::CopyDatatoClipboard1Click() {
  CopyToClipboard(CalculatedCurves->CopyCurvesToClipboard());
}

void TVeltraneWindow::PasteDatafromClipboard1Click() {
  if (FitRunning()) return;
  RunGuarded([this] {
    UpdateVarExperimentalParameters(*CurrentParameters);
    simcmd::PasteMeasuredCurves(*MeasuredCurves, *CurrentParameters,
                                QGuiApplication::clipboard()->text().toStdString());
    // A paste without error columns weights the fit "linear": the box shows
    // it, since the next command reads the settings back from the boxes.
    PonderationTypeBox->setCurrentText(QString::fromStdString(CurrentParameters->Weighting));
    if (VTGraph1Dform != nullptr) VTGraph1Dform->PlotExperimentalData(*MeasuredCurves);
  });
}

// ---------------------------------------------------------------- spectrum files

void TVeltraneWindow::OpenSpectrumFile(bool lambda) {
  TFileDialogState& state = lambda ? Dialogs.LambdaSpectrum : Dialogs.ThetaSpectrum;
  const std::string caption = lambda ? "Open Lambda Spectrum" : "Open Theta Spectrum";
  std::string file =
      (std::filesystem::path(state.InitialDir) / (lambda ? "lambda" : "theta")).string();
  if (::Dialogs().OpenFile(caption, kSpectrumFileFilter, file)) {
    const std::string folder = std::filesystem::path(file).parent_path().string();
    QDir::setCurrent(QString::fromStdString(folder));
    state.InitialDir = folder;
    RunGuarded([&] {
      const int header = (lambda ? LambdaHeaderLength : ThetaHeaderLength)->value();
      const simcmd::TDistributionFile d = simcmd::ReadDistributionFile(
          std::filesystem::path(file), header, lambda ? 1e-9 : kPi / 180.0);
      TExperimentalParameters& p = *CurrentParameters;
      (lambda ? p.LambdaValues : p.ThetaValues) = d.Values;
      (lambda ? p.LambdaWeights : p.ThetaWeights) = d.Weights;
      CellGridView* grid = lambda ? LambdaSpectrumGrid : ThetaSpectrumGrid;
      simcmd::WriteDistributionTable(grid->Table(), d);
      grid->Refresh();
      (lambda ? LambdaDistChoice : ThetaDistChoice)->SetItemIndex(1);
    });
  }
  if (lambda) {
    CurrentParameters->WriteToSheet(ParametersGrid->Table(), ZelmValues());
    ParametersGrid->Refresh();
  }
}

void TVeltraneWindow::OpenLambdaSpectrum2Click() {
  if (FitRunning()) return;
  OpenSpectrumFile(true);
}

void TVeltraneWindow::OpenThetaSpectrum2Click() {
  if (FitRunning()) return;
  OpenSpectrumFile(false);
}
