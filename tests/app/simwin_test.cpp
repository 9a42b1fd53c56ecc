// The simulation window: its settings file, its creation from the default
// fit workbook, the controls and the experiment settings in both directions,
// the particle and polarisation handlers with the layer table's layout, the
// tabs, the two layer-table writers, the second model, the workbook commands,
// and the frame's menus and quitting.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/FormCreation.h"
#include "app/ModelObjects.h"
#include "app/SimLayerTable.h"
#include "app/SimRadioGroup.h"
#include "app/SimSettingsFile.h"
#include "app/Startup.h"
#include "app/TVTGraph1Dform.h"
#include "app/TVeltraneWindow.h"
#include "app/principalform.h"
#include "app_support.h"
#include "model/ExperimentalParameters.h"
#include "model/FitWorkbook.h"
#include "model/MultiLayer.h"
#include "parser/ui/TEditReal.h"
#include "platform/CellTable.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/qt/CellGridView.h"
#include "platform/qt/TxyGraph.h"
#include "script/Tinterpreteurform.h"
#include "script/tmultimemo.h"

namespace fs = std::filesystem;

namespace {

// Pi to double precision. The tests use it to turn degrees into the radians the parameters hold:
// 0.4 * kPi / 180 is about 0.006981 rad for the incidence angle of SampleParameters.
constexpr double kPi = 3.14159265358979323846;

// A program folder of its own with the recording services, and the model
// objects.
class SimFolder : public TestProgramFolder {
 public:
  // CreateModelObjects runs as soon as the folder is made, before any window is built, so
  // CurrentParameters, CurrentMultiLayer and the other model objects the tests read are there when
  // a test body runs.
  SimFolder() : TestProgramFolder("simwin_test") { CreateModelObjects(); }
};

// Reads the file in binary mode, so CR LF pairs are kept, and splits on "\r\n" alone. A last piece
// with no CR LF after it gets "<no CR LF>" appended, so a comparison with the expected lines fails
// where the terminator is missing. For example, "a\r\nb" gives {"a", "b<no CR LF>"}, while "a\r\n"
// gives {"a"}. An empty or unreadable file gives an empty list.
std::vector<std::string> RawLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string all = ss.str();
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < all.size()) {
    // Searches from the start of the current line. A lone "\n" is not a break, so it stays inside
    // the line's text.
    const std::size_t end = all.find("\r\n", start);
    if (end == std::string::npos) {
      // No terminator after this piece. It is tagged and the loop ends, since nothing follows it.
      lines.push_back(all.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(all.substr(start, end - start));
    // Skips both characters of the CR LF pair, so the next line starts with its first real
    // character.
    start = end + 2;
  }
  return lines;
}

// Writes each line followed by "\r\n", the last line included, in binary mode so no platform turns
// the pair into anything else. An existing file is truncated first. This matches the layout
// RawLines expects back from the window.
void WriteLines(const fs::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file, std::ios::binary);
  for (const std::string& l : lines) out << l << "\r\n";
}

// Creates the file, or truncates it, holding one character, so fs::exists is true and the file is
// not empty.
void Touch(const fs::path& file) { std::ofstream(file) << "x"; }

// A standalone simulation window after its creation handler.
class SimWindowTest : public ::testing::Test {
 protected:
  // The folder, with its recording services and model objects, is made before the window, so the
  // window is built while they exist.
  void SetUp() override {
    folder = std::make_unique<SimFolder>();
    window = std::make_unique<TVeltraneWindow>();
  }
  // The window goes first while the folder still exists. FlushDeferredDeletes then runs the
  // pending deletions before the folder and its services are dropped.
  void TearDown() override {
    window.reset();
    folder.reset();
    FlushDeferredDeletes();
  }
  // Widths of table columns 11 to 16: M, Theta and Phi, each followed by the column after it. The
  // polarisation and particle handlers show or hide these columns. The tests compare the result
  // with arrays such as {40, 32, 0, 0, 40, 32}, the layout expected for "with spin-flip".
  std::array<int, 6> MagneticWidths(CellGridView* grid) const {
    std::array<int, 6> w{};
    for (int k = 0; k < 6; ++k) w[k] = grid->Table().ColWidth(11 + k);
    return w;
  }
  std::unique_ptr<SimFolder> folder;
  std::unique_ptr<TVeltraneWindow> window;
};

// --- Settings file ---

TEST_F(SimWindowTest, SettingsFileFallsBackLineByLine) {
  const fs::path data = folder->dir / "data";
  const fs::path books = folder->dir / "books";
  fs::create_directories(data);
  fs::create_directories(books);
  // A data file that is read at creation.
  std::ofstream(data / "run1.txt") << "# Polarisation = polarised\n0.1\t0.9\t0.8\n";
  Touch(books / "fit.xls");
  // Five valid lines of nine: 1, 2, 4, 5 and 8.
  WriteLines(folder->dir / "Veltrane.par",
             {data.string(), (data / "run1.txt").string(), (folder->dir / "gone").string(),
              books.string(), (books / "fit.xls").string(), "", (books / "lost.xls").string(),
              data.string(), "/no/such/folder"});
  // With the default workbook in place, FormCreate runs past its workbook step. Without it, the
  // later creation steps are skipped, as the missing-workbook test below shows.
  CopyDefaultWorkbook(folder->dir);
  window->FormCreate();
  // StartupFolder is the program folder with a trailing "/".
  const std::string startup = folder->dir.string() + "/";
  EXPECT_EQ(StartupFolder, startup);
  // Folders that are gone fall back to the user's documents.
  const std::string documents = UserDocumentsFolder();
  const TSimDialogStates& d = window->Dialogs;
  EXPECT_EQ(d.DataFileOpen.InitialDir, data.string());
  EXPECT_EQ(d.DataFileOpen.FileName, (data / "run1.txt").string());
  EXPECT_EQ(d.CurveSave.InitialDir, documents);
  EXPECT_EQ(d.FitFileOpen.InitialDir, books.string());
  EXPECT_EQ(d.FitFileOpen.FileName, (books / "fit.xls").string());
  EXPECT_EQ(d.FitFileSave.InitialDir, documents);
  // The file name of a missing workbook falls back to "*.*", not to a folder.
  EXPECT_EQ(d.FitFileSave.FileName, "*.*");
  EXPECT_EQ(d.LambdaSpectrum.InitialDir, data.string());
  EXPECT_EQ(d.ThetaSpectrum.InitialDir, documents);
}

TEST_F(SimWindowTest, ShortOrMissingSettingsFileFallsBackWithoutAMessage) {
  WriteLines(folder->dir / "Veltrane.par", {folder->dir.string()});
  TSimDialogStates d;
  ReadSimSettingsFile(folder->dir / "Veltrane.par", "S/", d);
  EXPECT_EQ(d.DataFileOpen.InitialDir, folder->dir.string());
  EXPECT_EQ(d.DataFileOpen.FileName, "*.*");
  EXPECT_EQ(d.ThetaSpectrum.InitialDir, "S/");

  // Without any settings file, creation uses the user's documents as the fallback. The empty
  // message list shows that the missing file is not reported.
  fs::remove(folder->dir / "Veltrane.par");
  CopyDefaultWorkbook(folder->dir);
  window->FormCreate();
  EXPECT_EQ(window->Dialogs.FitFileSave.FileName, "*.*");
  EXPECT_EQ(window->Dialogs.LambdaSpectrum.InitialDir, UserDocumentsFolder());
  EXPECT_TRUE(folder->messages->texts.empty());
}

// The file dialogs start where that kind of file was last taken, else in the
// user's documents; never beside the program, and "Save Fit File" never offers
// the default workbook.
TEST_F(SimWindowTest, FileDialogsStartAwayFromTheProgramFolder) {
  // The dialogs must start in the documents folder, so the test first makes sure that folder
  // differs from the program folder. Otherwise the test could not tell the two apart.
  CopyDefaultWorkbook(folder->dir);
  const std::string program = folder->dir.string();
  const std::string documents = UserDocumentsFolder();
  ASSERT_NE(fs::path(documents), folder->dir);
  // Saved once over the default workbook, in an earlier version.
  const std::string book = (folder->dir / "DefaultFitFile.xls").string();
  WriteLines(folder->dir / "Veltrane.par", {"", "", "", program, book, program, book, "", ""});
  window->FormCreate();
  // Only the start folders of the three dialogs opened below are recorded.
  folder->dialogs->starts.clear();
  // With no file queued in the recording dialogs, each dialog here is cancelled. Its start folder
  // is still recorded.
  window->SaveFitFile1->trigger();  // cancelled
  window->OpenDataFile1->trigger();
  window->SaveReflectivityCurve1->trigger();
  ASSERT_EQ(folder->dialogs->starts.size(), 3u);
  EXPECT_EQ(folder->dialogs->starts[0], documents);
  EXPECT_EQ(folder->dialogs->starts[1], documents);
  EXPECT_EQ(folder->dialogs->starts[2], documents);

  // The folder of a file taken is where the next dialog of its kind starts.
  const fs::path data = folder->dir / "data";
  fs::create_directories(data);
  std::ofstream(data / "run.txt")
      << "# Polarisation = non polarised\n# Abscisses = deg\n0.1\t0.9\n";
  // A real open of a data file in a subfolder. This sets where the next data dialog and the next
  // curve-save dialog start.
  folder->dialogs->files = {(data / "run.txt").string()};
  window->OpenDataFile1->trigger();
  // The failure message prints the first recorded text. It is read only when the list is not
  // empty.
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  folder->dialogs->starts.clear();
  window->OpenDataFile1->trigger();
  window->SaveReflectivityCurve1->trigger();
  // The test expects the data dialog to start at the file last opened, and the curve-save dialog
  // at that file's folder.
  EXPECT_EQ(folder->dialogs->starts[0], (data / "run.txt").string());
  EXPECT_EQ(folder->dialogs->starts[1], data.string());
}

// Each dialog state gets a distinct path, so the output shows which state each line comes from.
TEST_F(SimWindowTest, ClosingWritesNineLines) {
  CopyDefaultWorkbook(folder->dir);
  window->FormCreate();
  TSimDialogStates& d = window->Dialogs;
  d.DataFileOpen = {"/d1", "/d1/a.txt"};
  d.CurveSave = {"/c", ""};
  d.FitFileOpen = {"/open", "/open/o.xls"};
  d.FitFileSave = {"/save", "/save/s.xls"};
  d.LambdaSpectrum = {"/l", ""};
  d.ThetaSpectrum = {"/t", ""};
  // Closing the window writes the settings file.
  window->close();
  const std::vector<std::string> expected = {"/d1",   "/d1/a.txt",   "/c", "/save", "/save/s.xls",
                                             "/save", "/save/s.xls", "/l", "/t"};
  EXPECT_EQ(RawLines(folder->dir / "Veltrane.par"), expected);
  // The window stays.
  EXPECT_NO_THROW(window->FormClose());
}

// A folder sitting at the settings file's path makes the write fail. FormClose then throws
// std::runtime_error rather than reporting it; the frame-level quit asks again instead, as
// QuitTest shows.
TEST_F(SimWindowTest, SettingsFileThatCannotBeWrittenRaises) {
  CopyDefaultWorkbook(folder->dir);
  window->FormCreate();
  fs::create_directories(folder->dir / "Veltrane.par");  // a folder in the way
  EXPECT_THROW(window->FormClose(), std::runtime_error);
}

// --- Creation ---

TEST_F(SimWindowTest, CreationGeometryAndTabs) {
  // The geometry and tabs the window gets from FormCreate, checked against fixed values.
  CopyDefaultWorkbook(folder->dir);
  window->FormCreate();
  EXPECT_EQ(window->pos(), QPoint(0, 420));
  EXPECT_EQ(window->size(), QSize(1160, 340));
  EXPECT_EQ(window->TabCaptions(),
            (QStringList{"Input/Output", "Exp. param.", "Resolution", "Fitting", "Stability",
                         "MultiLayers", "Field", "Diffuse", "Profiles", "Correlations", "Gratings",
                         "Surface diffraction", "MultiFits", "WaveFunction", "Combined X-N", "ZELM",
                         "Zeeman"}));
  // After creation only three of the seventeen tabs are visible. Hidden tabs stay in the widget,
  // so the loop filters them out with isTabVisible.
  QStringList shown;
  for (int i = 0; i < window->PageControl->count(); ++i)
    if (window->PageControl->isTabVisible(i)) shown << window->PageControl->tabText(i);
  EXPECT_EQ(shown, (QStringList{"Exp. param.", "Resolution", "Fitting"}));
  QStringList tables;
  for (int i = 0; i < window->PageControl1->count(); ++i)
    tables << window->PageControl1->tabText(i);
  EXPECT_EQ(tables, (QStringList{"MultiLayer", "MultiLayer 2", "Parameters", "Lambda spectrum",
                                 "Theta spectrum"}));
  // Each table gets its own printf-style format. For example, "%.2f" shows 124.795 as 124.80 in
  // the layer table, and "%.6f" keeps six decimals for the lambda spectrum.
  EXPECT_EQ(window->MultiLayerGrid->Table().FloatFormat(), "%.2f");
  EXPECT_EQ(window->ParametersGrid->Table().FloatFormat(), "%.3f");
  EXPECT_EQ(window->LambdaSpectrumGrid->Table().FloatFormat(), "%.6f");
  EXPECT_EQ(window->ThetaSpectrumGrid->Table().FloatFormat(), "%.4f");
  EXPECT_EQ(window->ProfilesGrid->Table().FloatFormat(), "%.3f");
  EXPECT_EQ(window->MDSParamsGrid->Table().FloatFormat(), "%.2f");
  // The second layer table has 25 columns (column 0 for row numbers, then 1 to 24 for the layer
  // fields) and 20 rows.
  EXPECT_EQ(window->MultiLayerGrid2->Table().ColCount(), 25);
  EXPECT_EQ(window->MultiLayerGrid2->Table().RowCount(), 20);
}

// No FormCreate is called here, so these are the values the ZELM boxes have right after the window
// is constructed.
TEST_F(SimWindowTest, ZelmBoxesHaveTheirDefaults) {
  const TZelmSheetValues z = window->ZelmValues();
  EXPECT_EQ(z.Slit1box, 1);
  EXPECT_EQ(z.Slit2box, 0.6);
  EXPECT_EQ(z.SampleLengthBox, 10);
  EXPECT_EQ(z.D1box, 1450);
  EXPECT_EQ(z.D2box, 470);
  EXPECT_EQ(z.PolarizerEffBox, 1);
  EXPECT_EQ(z.AnalyzerEffBox, 1);
  EXPECT_EQ(z.ainminbox, 0);
  EXPECT_EQ(z.aoutminbox, 0);
  EXPECT_EQ(z.ainmaxbox, 40);
  EXPECT_EQ(z.aoutmaxbox, 40);
  EXPECT_EQ(z.ANrPtsBox, 100);
  // The box defaults to 100 but accepts values up to 200.
  EXPECT_EQ(window->ANrPtsBox->maximum(), 200);
  EXPECT_EQ(z.AresoBox, 1);
  EXPECT_EQ(window->lambdaMinBox->Value(), 0);
  EXPECT_EQ(window->lambdamaxBox->Value(), 40);
  EXPECT_EQ(z.Roughness, 4);
  EXPECT_EQ(z.LateralCorrelation, 100);
  EXPECT_EQ(z.ReplicationFactor, 1000);
  EXPECT_EQ(z.ReplicationFactorMag, 0);
  EXPECT_EQ(z.DomainsSize, 0.1);
  EXPECT_EQ(window->PhiBox->Value(), 90);
  EXPECT_EQ(z.delta_Phi, 30);
  EXPECT_EQ(z.ScalingFactorBox, 1);
  EXPECT_EQ(z.CalDiff, 15);
  EXPECT_EQ(window->CalDiffMag->Value(), 15);
  EXPECT_EQ(z.BaseNameBox, "Nr16_Py20Ti70Py50_4");
  EXPECT_EQ(window->PolarizerEffBox->toolTip(), "polarization along Oy");
  EXPECT_EQ(window->AnalyzerEffBox->toolTip(), "polarisation along Oy");
  // The sheet's values reach the boxes and come back.
  TZelmSheetValues other = z;
  // Three changed fields, one real, one integer and one text, show that SetZelmValues and
  // ZelmValues round-trip each kind of box.
  other.D1box = 1234.5;
  other.NptsBox = 77;
  other.BaseNameBox = "run";
  window->SetZelmValues(other);
  EXPECT_EQ(window->ZelmValues().D1box, 1234.5);
  EXPECT_EQ(window->ZelmValues().NptsBox, 77);
  EXPECT_EQ(window->ZelmValues().BaseNameBox, "run");
}

TEST_F(SimWindowTest, CreationLoadsTheDefaultWorkbook) {
  // WriteDefaultFitFile writes a workbook built from DefaultFitParameters, so the loaded values
  // can be compared with that function's result.
  WriteDefaultFitFile(folder->dir / "DefaultFitFile.xls");
  window->FormCreate();
  EXPECT_TRUE(folder->messages->texts.empty());
  const TExperimentalParameters expected = DefaultFitParameters();
  EXPECT_EQ(CurrentParameters->Particles, expected.Particles);
  EXPECT_EQ(CurrentParameters->Polarisation, expected.Polarisation);
  EXPECT_NEAR(CurrentParameters->CentralLambda, expected.CentralLambda, 1e-15);
  EXPECT_EQ(window->TypePolarisation->currentText().toStdString(), expected.Polarisation);
  EXPECT_GT(CurrentMultiLayer->LayerCount, 0u);
  EXPECT_EQ(window->MultiLayerGrid->Cell(3, 0), "Thickness");
  // The scattering-length header reads "f" for x-rays and "b" otherwise, so the expected text
  // follows the particles of the default parameters.
  EXPECT_EQ(window->MultiLayerGrid->Cell(7, 0), expected.Particles == "xrays" ? "f" : "b");
  // No workbook name is shown for the default workbook.
  EXPECT_TRUE(window->FitFIleName->text().isEmpty());
}

TEST_F(SimWindowTest, CreationLoadsTheLastSavedWorkbook) {
  WriteDefaultFitFile(folder->dir / "DefaultFitFile.xls");
  // A table set filled like the default workbook. Its comment cell is then changed, so the test
  // can show which workbook was loaded.
  TFitTableSet set;
  MakeDefaultFitTables(set.Tables());
  set.ParametersGrid.SetCell(1, 2, "saved model");  // COMMENT
  // Checks that (1, 2) is indeed the value cell beside the COMMENT label, so the set value is the
  // one creation shows.
  ASSERT_EQ(set.ParametersGrid.Cell(0, 2), "COMMENT");
  const fs::path saved = folder->dir / "mine.xls";
  WriteFitWorkbook(saved, set.Tables());
  WriteLines(folder->dir / "Veltrane.par",
             {"", "", "", "", "", folder->dir.string(), saved.string(), "", ""});
  window->FormCreate();
  EXPECT_EQ(window->FitFIleName->text().toStdString(), saved.string());
  EXPECT_EQ(window->calculatedDataComment->text(), "saved model");
}

TEST_F(SimWindowTest, DamagedWorkbookAtCreationRaises) {
  // FormCreate is called directly here, not through the creation guard, so the error from the
  // damaged workbook reaches the test as an exception.
  std::ofstream(folder->dir / "DefaultFitFile.xls") << "not a workbook";
  EXPECT_ANY_THROW(window->FormCreate());
}

TEST_F(SimWindowTest, MissingDefaultWorkbookIsShownOnceAndTheWindowStaysUsable) {
  // Neither a saved workbook nor the default one; the settings file names a
  // data file that is there.
  const fs::path missing = folder->dir / "DefaultFitFile.xls";
  ASSERT_FALSE(fs::exists(missing));
  const fs::path data = folder->dir / "nickel.txt";
  WriteDataFile(data, {"# Comment = nickel film"}, {{0.1, 0.5}, {0.2, 0.25}});
  // Only two settings lines: the program folder and a data file that exists.
  WriteLines(folder->dir / "Veltrane.par", {folder->dir.string(), data.string()});

  // Created as start-up creates it, through the creation guard.
  window.reset(CreateForm<TVeltraneWindow>());
  // The creation guard catches the workbook failure. The window is still returned, and exactly one
  // error box names the missing file's full path.
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_EQ(folder->messages->kinds[0], MsgKind::Error);
  EXPECT_NE(folder->messages->texts[0].find(missing.string()), std::string::npos)
      << folder->messages->texts[0];

  // The steps before the workbook ran, the ones after it did not.
  EXPECT_EQ(window->pos(), QPoint(0, 420));
  EXPECT_FALSE(window->TabShown("Input/Output"));
  EXPECT_EQ(StartupFolder, folder->dir.string() + "/");
  EXPECT_EQ(window->Dialogs.DataFileOpen.FileName, data.string());
  EXPECT_TRUE(window->DataFileName->text().isEmpty());
  EXPECT_TRUE(window->DataFileComment->text().isEmpty());
  EXPECT_TRUE(window->FitFIleName->text().isEmpty());

  // The window works: its menus, opening a workbook and closing.
  window->PolarisedSpecularReflectivity1->trigger();
  EXPECT_TRUE(window->TabShown("Field"));
  const fs::path books = folder->dir / "books";
  fs::create_directories(books);
  // Opening a workbook through the command fills the tables. The version cell and a positive layer
  // count show the load happened.
  CopyDefaultWorkbook(books);
  folder->dialogs->files = {(books / "DefaultFitFile.xls").string()};
  window->OpenFitFile1->trigger();
  EXPECT_EQ(window->FitFIleName->text().toStdString(), (books / "DefaultFitFile.xls").string());
  EXPECT_EQ(window->ParametersGrid->Cell(1, 1), kFitFileVersion);
  EXPECT_GT(CurrentMultiLayer->LayerCount, 0u);
  window->close();
  // Closing still writes all nine lines, and no second message appears.
  EXPECT_EQ(RawLines(folder->dir / "Veltrane.par").size(), 9u);
  EXPECT_EQ(folder->messages->texts.size(), 1u);
}

// --- Controls and experiment settings ---

TExperimentalParameters SampleParameters() {
  // Each field gets a distinct value, so a field lost in either direction of the control round
  // trip shows up as a mismatch. Angles are in radians, wavelengths in metres and the field in
  // tesla; the controls show other units, such as mT for the field.
  TExperimentalParameters p;
  p.Comment = "Ni on Si";
  p.AbscissaUnits = "nm-1";
  p.Polarisation = "with spin-flip";
  p.TimeOfFlight = true;
  p.CentralLambda = 0.52e-9;
  p.DeltaLambda = 0.025e-9;
  p.IncidenceAngle = 0.4 * kPi / 180;
  p.DeltaTheta = 0.012 * kPi / 180;
  p.NrLambdaPoints = 7;
  p.NrThetaPoints = 3;
  p.LambdaWidthMultiplier = 2.5;
  p.ThetaWidthMultiplier = 1.5;
  p.QzWidthMultiplier = 3;
  p.NrPointsInDQz = 9;
  p.DistributionMode = "gaussian";
  p.ConvolutionCalculation = "QzFast";
  p.Particles = "neutrons";
  p.BeamWidth = 0.7;
  p.ScanRangeMin = 0.1;
  p.ScanRangeStep = 0.002;
  p.ScanRangeMax = 1.5;
  p.FieldMagnitude = 0.01;
  p.FieldTheta = 45 * kPi / 180;
  p.FieldPhi = 30 * kPi / 180;
  p.NrOfMultilayers = 4;
  p.ThicknessFunction = "z+1";
  p.RoughnessFunction = "0.5";
  p.MagnetizationFunction = "sin(z)";
  p.PhiFunction = "2*z";
  p.UseThicknessFunction = true;
  p.UseRoughnessFunction = false;
  p.UseMagnetizationFunction = true;
  p.UsePhiFunction = true;
  p.Normalisation = 0.95;
  p.NormalisationStep = 0.005;
  p.FitNormalisation = true;
  p.NrIterations = 321;
  p.Randomness = 17;
  p.Weighting = "log²";
  p.FitStep = 2.5;
  p.AbscissaMin = 0.2;
  p.AbscissaMax = 1.1;
  p.DiffuseScanType = "fixed T";
  p.ThetaDiffMin = 0.1;
  p.ThetaDiffMax = 1.9;
  p.ThetaDiffStep = 0.02;
  p.TwoThetaDiffMin = 0.3;
  p.TwoThetaDiffMax = 3.5;
  p.TwoThetaDiffStep = 0.04;
  p.AutoRangeDiff = true;
  return p;
}

TEST_F(SimWindowTest, FieldsComeBackThroughTheControls) {
  const TExperimentalParameters p = SampleParameters();
  // Writes the parameters to the controls, then reads them back into a fresh struct. The fields
  // whose units the controls convert are compared with EXPECT_DOUBLE_EQ; the others must come back
  // exactly.
  window->UpdateControlsFromParameters(p);
  EXPECT_EQ(window->AppliedFieldMag->text(), "10");  // 0.01 T shown in mT
  TExperimentalParameters q;
  window->UpdateVarExperimentalParameters(q);
  EXPECT_EQ(q.Comment, p.Comment);
  EXPECT_EQ(q.AbscissaUnits, p.AbscissaUnits);
  EXPECT_EQ(q.Polarisation, p.Polarisation);
  EXPECT_EQ(q.TimeOfFlight, p.TimeOfFlight);
  EXPECT_DOUBLE_EQ(q.CentralLambda, p.CentralLambda);
  EXPECT_DOUBLE_EQ(q.DeltaLambda, p.DeltaLambda);
  EXPECT_DOUBLE_EQ(q.IncidenceAngle, p.IncidenceAngle);
  EXPECT_DOUBLE_EQ(q.DeltaTheta, p.DeltaTheta);
  EXPECT_EQ(q.NrLambdaPoints, p.NrLambdaPoints);
  EXPECT_EQ(q.NrThetaPoints, p.NrThetaPoints);
  EXPECT_EQ(q.LambdaWidthMultiplier, p.LambdaWidthMultiplier);
  EXPECT_EQ(q.ThetaWidthMultiplier, p.ThetaWidthMultiplier);
  EXPECT_EQ(q.QzWidthMultiplier, p.QzWidthMultiplier);
  EXPECT_EQ(q.NrPointsInDQz, p.NrPointsInDQz);
  EXPECT_EQ(q.DistributionMode, p.DistributionMode);
  EXPECT_EQ(q.ConvolutionCalculation, p.ConvolutionCalculation);
  EXPECT_EQ(q.Particles, p.Particles);
  EXPECT_EQ(q.BeamWidth, p.BeamWidth);
  EXPECT_EQ(q.ScanRangeMin, p.ScanRangeMin);
  EXPECT_EQ(q.ScanRangeStep, p.ScanRangeStep);
  EXPECT_EQ(q.ScanRangeMax, p.ScanRangeMax);
  EXPECT_DOUBLE_EQ(q.FieldMagnitude, p.FieldMagnitude);
  EXPECT_DOUBLE_EQ(q.FieldTheta, p.FieldTheta);
  EXPECT_DOUBLE_EQ(q.FieldPhi, p.FieldPhi);
  EXPECT_EQ(q.NrOfMultilayers, p.NrOfMultilayers);
  EXPECT_EQ(q.ThicknessFunction, p.ThicknessFunction);
  EXPECT_EQ(q.RoughnessFunction, p.RoughnessFunction);
  EXPECT_EQ(q.MagnetizationFunction, p.MagnetizationFunction);
  EXPECT_EQ(q.PhiFunction, p.PhiFunction);
  EXPECT_EQ(q.UseThicknessFunction, p.UseThicknessFunction);
  EXPECT_EQ(q.UseRoughnessFunction, p.UseRoughnessFunction);
  EXPECT_EQ(q.UseMagnetizationFunction, p.UseMagnetizationFunction);
  EXPECT_EQ(q.UsePhiFunction, p.UsePhiFunction);
  EXPECT_EQ(q.Normalisation, p.Normalisation);
  EXPECT_EQ(q.NormalisationStep, p.NormalisationStep);
  EXPECT_EQ(q.FitNormalisation, p.FitNormalisation);
  EXPECT_EQ(q.NrIterations, p.NrIterations);
  EXPECT_EQ(q.Randomness, p.Randomness);
  EXPECT_EQ(q.Weighting, p.Weighting);
  EXPECT_EQ(q.FitStep, p.FitStep);
  EXPECT_EQ(q.AbscissaMin, p.AbscissaMin);
  EXPECT_EQ(q.AbscissaMax, p.AbscissaMax);
  EXPECT_EQ(q.DiffuseScanType, p.DiffuseScanType);
  EXPECT_EQ(q.ThetaDiffMin, p.ThetaDiffMin);
  EXPECT_EQ(q.ThetaDiffMax, p.ThetaDiffMax);
  EXPECT_EQ(q.ThetaDiffStep, p.ThetaDiffStep);
  EXPECT_EQ(q.TwoThetaDiffMin, p.TwoThetaDiffMin);
  EXPECT_EQ(q.TwoThetaDiffMax, p.TwoThetaDiffMax);
  EXPECT_EQ(q.TwoThetaDiffStep, p.TwoThetaDiffStep);
  EXPECT_EQ(q.AutoRangeDiff, p.AutoRangeDiff);
  // The distributions were built from the settings just read.
  EXPECT_EQ(q.LambdaValues.size(), 7u);
  EXPECT_EQ(q.ThetaValues.size(), 3u);
  // The data comment is shown, never read.
  TExperimentalParameters withComment = p;
  // DataComment goes one way only. Writing to the controls shows it, while reading the controls
  // leaves the struct's value as it was.
  withComment.DataComment = "measured";
  window->UpdateControlsFromParameters(withComment);
  EXPECT_EQ(window->DataFileComment->text(), "measured");
  q.DataComment = "kept";
  window->UpdateVarExperimentalParameters(q);
  EXPECT_EQ(q.DataComment, "kept");
}

TEST_F(SimWindowTest, ModeWordsInBothDirections) {
  // Each distribution word sets the two choices together. Item 1 of the lambda choice means "full
  // lambda" and item 1 of the theta choice means "full theta", so both at 1 give "full theta &
  // lambda".
  struct Case {
    const char* distribution;
    int lambdaItem, thetaItem;
  };
  for (const Case& c : {Case{"gaussian", 0, 0}, Case{"full theta", 0, 1}, Case{"full lambda", 1, 0},
                        Case{"full theta & lambda", 1, 1}}) {
    TExperimentalParameters p = SampleParameters();
    p.DistributionMode = c.distribution;
    window->UpdateControlsFromParameters(p);
    EXPECT_EQ(window->LambdaDistChoice->ItemIndex(), c.lambdaItem) << c.distribution;
    EXPECT_EQ(window->ThetaDistChoice->ItemIndex(), c.thetaItem) << c.distribution;
    TExperimentalParameters q;
    // The field starts as "untouched", so a matching result proves the read wrote it.
    q.DistributionMode = "untouched";
    window->UpdateVarExperimentalParameters(q);
    EXPECT_EQ(q.DistributionMode, c.distribution);
  }
  // Each convolution word selects its own item: "full" 0, "QzGaussian" 1, "QzFast" 2.
  for (const auto& [word, item] :
       std::vector<std::pair<std::string, int>>{{"full", 0}, {"QzGaussian", 1}, {"QzFast", 2}}) {
    TExperimentalParameters p = SampleParameters();
    p.ConvolutionCalculation = word;
    window->UpdateControlsFromParameters(p);
    EXPECT_EQ(window->ConvolutionCalculationBox->ItemIndex(), item) << word;
  }
  // An unknown word leaves the choice; no item selected leaves the field.
  TExperimentalParameters p = SampleParameters();
  // The word match is case-sensitive. "Gaussian" matches nothing, so the choice keeps item 2 from
  // the loop's last case, "QzFast".
  p.ConvolutionCalculation = "Gaussian";
  p.DistributionMode = "Gaussian";
  window->UpdateControlsFromParameters(p);
  EXPECT_EQ(window->ConvolutionCalculationBox->ItemIndex(), 2);
  // With no item selected, reading the controls leaves the convolution field unchanged.
  window->ConvolutionCalculationBox->SetItemIndex(-1);
  TExperimentalParameters q;
  q.ConvolutionCalculation = "kept";
  window->UpdateVarExperimentalParameters(q);
  EXPECT_EQ(q.ConvolutionCalculation, "kept");
  // Abscissa and particles: any other word gives the second item.
  p.AbscissaUnits = "mrad";
  p.Particles = "electrons";
  window->UpdateControlsFromParameters(p);
  EXPECT_EQ(window->RadioGroupAbscisseType->ItemIndex(), 1);
  EXPECT_EQ(window->particlesChoice->ItemIndex(), 1);
}

TEST_F(SimWindowTest, DiffuseScanTypeKeepsItsOffsetMapping) {
  // The stored word maps to the item one past its position in the word list. "2D" shares item 3
  // with "fixed longit.", and item 3's own text is "2D", yet reading item 3 always gives "fixed
  // longit.".
  struct Case {
    const char* stored;
    int item;
    const char* readBack;
  };
  for (const Case& c :
       {Case{"fixed 2T", 1, "fixed 2T"}, Case{"fixed T", 2, "fixed T"},
        Case{"fixed longit.", 3, "fixed longit."}, Case{"2D", 3, "fixed longit."}}) {
    TExperimentalParameters p = SampleParameters();
    p.DiffuseScanType = c.stored;
    window->UpdateControlsFromParameters(p);
    EXPECT_EQ(window->ScanType->ItemIndex(), c.item) << c.stored;
    EXPECT_EQ(window->ScanType->ItemText(window->ScanType->ItemIndex()),
              c.item == 3 ? "2D" : window->ScanType->ItemText(c.item));
    TExperimentalParameters q;
    window->UpdateVarExperimentalParameters(q);
    EXPECT_EQ(q.DiffuseScanType, c.readBack) << c.stored;
  }
  // Item 0 writes nothing.
  window->ScanType->SetItemIndex(0);
  TExperimentalParameters q;
  q.DiffuseScanType = "kept";
  window->UpdateVarExperimentalParameters(q);
  EXPECT_EQ(q.DiffuseScanType, "kept");
}

TEST_F(SimWindowTest, XraysForceNonPolarisedAndTheirHeaders) {
  // Setting the text runs the polarisation change handler, which updates the parameters and the
  // magnetic column widths.
  window->TypePolarisation->setCurrentText("with spin-flip");
  EXPECT_EQ(CurrentParameters->Polarisation, "with spin-flip");
  EXPECT_EQ(MagneticWidths(window->MultiLayerGrid), (std::array<int, 6>{40, 32, 0, 0, 40, 32}));
  // SetItemIndex runs the click handler as a user's click would. Choosing x-rays forces "non
  // polarised", renames the headers to f and f', and hides the six magnetic columns.
  window->particlesChoice->SetItemIndex(1);  // runs the click handler
  EXPECT_EQ(window->TypePolarisation->currentText(), "non polarised");
  EXPECT_EQ(CurrentParameters->Particles, "xrays");
  EXPECT_EQ(CurrentParameters->Polarisation, "non polarised");
  EXPECT_EQ(window->MultiLayerGrid->Cell(7, 0), "f");
  EXPECT_EQ(window->MultiLayerGrid->Cell(9, 0), "f'");
  EXPECT_EQ(MagneticWidths(window->MultiLayerGrid), (std::array<int, 6>{0, 0, 0, 0, 0, 0}));
  // Back to neutrons: the headers return to b and bi.
  window->particlesChoice->SetItemIndex(0);
  EXPECT_EQ(CurrentParameters->Particles, "neutrons");
  EXPECT_EQ(window->MultiLayerGrid->Cell(7, 0), "b");
  EXPECT_EQ(window->MultiLayerGrid->Cell(9, 0), "bi");
}

TEST_F(SimWindowTest, LayerTableLayout) {
  TExperimentalParameters p = SampleParameters();
  struct Case {
    const char* polarisation;
    std::array<int, 6> widths;
  };
  for (const Case& c :
       {Case{"non polarised", {0, 0, 0, 0, 0, 0}}, Case{"polarised", {40, 32, 0, 0, 0, 0}},
        Case{"with spin-flip", {40, 32, 0, 0, 40, 32}},
        Case{"with SF high field", {40, 32, 40, 32, 40, 32}},
        Case{"magnetic", {40, 32, 40, 32, 32, 32}}}) {
    p.Polarisation = c.polarisation;
    // Lays out the second table only, one polarisation at a time. Each word shows more magnetic
    // columns: "magnetic" shows Phi at 32 rather than 40, and an unknown word gets that same
    // layout, as the typing test shows.
    window->SetupMultiLayerGridHeaders(p, window->MultiLayerGrid2);
    EXPECT_EQ(MagneticWidths(window->MultiLayerGrid2), c.widths) << c.polarisation;
  }
  const CellTable& t = window->MultiLayerGrid2->Table();
  // The header texts sit on every other column from 3 on: each value column is followed by its
  // fit-index column, which has no header.
  const std::vector<std::pair<int, std::string>> headers = {
      {1, "Y/N"},  {2, "Description"}, {3, "Thickness"}, {5, "Density"},
      {11, "M"},   {13, "Theta"},      {15, "Phi"},      {17, "Sigma"},
      {19, "Xsi"}, {21, "h"},          {23, "ML"},       {24, "Profile"}};
  for (const auto& [col, text] : headers) EXPECT_EQ(t.Cell(col, 0), text);
  // Xsi (19) and h (21) have width 0, so they stay hidden whatever the polarisation.
  const std::vector<std::pair<int, int>> widths = {{0, 24}, {1, 32},  {2, 112}, {3, 64},  {4, 32},
                                                   {5, 48}, {7, 40},  {9, 40},  {17, 40}, {19, 0},
                                                   {21, 0}, {23, 32}, {24, 48}};
  for (const auto& [col, width] : widths) EXPECT_EQ(t.ColWidth(col), width) << col;
  // Column 0 numbers the rows from 1, through to the last row, 19.
  EXPECT_EQ(t.Cell(0, 1), "1");
  EXPECT_EQ(t.Cell(0, 19), "19");
  // Fit-index columns silver, also beyond the rows the table has.
  EXPECT_EQ(t.Color(4, 1), 0xC0C0C0u);
  EXPECT_EQ(t.Color(22, 999), 0xC0C0C0u);
  EXPECT_FALSE(t.HasColor(3, 1));
  EXPECT_EQ(t.RowCount(), 20);
}

TEST_F(SimWindowTest, TypedPolarisationWordAndLeavingTheBox) {
  // Sets a known word first, so the change to the unknown-word layout below is visible.
  window->TypePolarisation->setCurrentText("polarised");
  ASSERT_EQ(MagneticWidths(window->MultiLayerGrid), (std::array<int, 6>{40, 32, 0, 0, 0, 0}));
  // Typing runs the change handler at every key: an unknown word gets the
  // widths of any other word.
  window->TypePolarisation->lineEdit()->clear();
  // keyClicks types one letter at a time, and each key runs the change handler: "w", "we" and so
  // on up to "weird", each of them unknown.
  QTest::keyClicks(window->TypePolarisation->lineEdit(), "weird");
  EXPECT_EQ(CurrentParameters->Polarisation, "weird");
  EXPECT_EQ(MagneticWidths(window->MultiLayerGrid), (std::array<int, 6>{40, 32, 40, 32, 32, 32}));
  // Leaving the box changes nothing more for such a word...
  window->TypePolarisationExit();
  EXPECT_EQ(MagneticWidths(window->MultiLayerGrid), (std::array<int, 6>{40, 32, 40, 32, 32, 32}));
  // ...and sets the widths of a known one on the first table only.
  window->SetupMultiLayerGridHeaders(*CurrentParameters, window->MultiLayerGrid2);
  // setText on the line edit changes the word without going through the combo box's selection.
  // Narrowing column 15 to 5 shows that the exit handler really writes the widths.
  window->TypePolarisation->lineEdit()->setText("with SF high field");
  window->MultiLayerGrid->SetColWidth(15, 5);
  window->TypePolarisationExit();
  EXPECT_EQ(MagneticWidths(window->MultiLayerGrid), (std::array<int, 6>{40, 32, 40, 32, 40, 32}));
  EXPECT_EQ(MagneticWidths(window->MultiLayerGrid2), (std::array<int, 6>{40, 32, 40, 32, 32, 32}));
}

TEST_F(SimWindowTest, TimeOfFlightTick) {
  // Selects "full" first, so the test can show that only unticking changes it.
  window->ConvolutionCalculationBox->SetItemIndex(0);
  // Ticking time of flight disables the wavelength box and the theta-min wave-function box. It
  // enables the theta box and the lambda-max wave-function box, the reverse of the unticked state.
  window->ToFCheckBox->setChecked(true);
  EXPECT_FALSE(window->LambdaBox->isEnabled());
  EXPECT_TRUE(window->ThetaBox->isEnabled());
  EXPECT_FALSE(window->WFthetaMin->isEnabled());
  EXPECT_TRUE(window->WFlambdaMax->isEnabled());
  EXPECT_EQ(window->ConvolutionCalculationBox->ItemIndex(), 0);  // ticking leaves "full"
  window->ToFCheckBox->setChecked(false);
  EXPECT_TRUE(window->LambdaBox->isEnabled());
  EXPECT_FALSE(window->ThetaBox->isEnabled());
  EXPECT_TRUE(window->WFthetaStep->isEnabled());
  EXPECT_FALSE(window->WFlambdaMin->isEnabled());
  EXPECT_EQ(window->ConvolutionCalculationBox->ItemIndex(), 1);  // "full" became "in Qz"
  // The ZELM tick acts on the state of the resolution tick.
  window->ConvolutionCalculationBox->SetItemIndex(0);
  window->TOF_ZELM_CheckBox->setChecked(true);
  EXPECT_TRUE(window->LambdaBox->isEnabled());
  EXPECT_EQ(window->ConvolutionCalculationBox->ItemIndex(), 1);
}

TEST_F(SimWindowTest, SmallHandlers) {
  window->CheckBoxSmallAngles->setChecked(false);
  // Choosing item 1 of the correlation group ticks the small-angle box.
  window->RadioGroupCorr->SetItemIndex(1);
  EXPECT_TRUE(window->CheckBoxSmallAngles->isChecked());
  window->FitStopRequested = false;
  // The stop button only sets FitStopRequested. A running fit checks the flag, as the
  // quit-during-fit tests rely on.
  window->StopFittingButton->click();
  EXPECT_TRUE(window->FitStopRequested);
  window->SetVoiceMessages(true);
  EXPECT_TRUE(window->CheckBoxSound->isChecked());
  EXPECT_EQ(window->CheckBoxSound->text(), "voice messages ");
}

TEST_F(SimWindowTest, MyInterestMenus) {
  CopyDefaultWorkbook(folder->dir);
  window->FormCreate();
  // Lists the captions of the visible tabs in order. Each menu below replaces the previous set
  // rather than adding to it: the off-specular menu drops Input/Output and Fitting.
  const auto shown = [this] {
    QStringList s;
    for (int i = 0; i < window->PageControl->count(); ++i)
      if (window->PageControl->isTabVisible(i)) s << window->PageControl->tabText(i);
    return s;
  };
  window->NonPolarisedSpecularReflectivity1->trigger();
  EXPECT_EQ(shown(),
            (QStringList{"Input/Output", "Exp. param.", "Resolution", "Fitting", "MultiLayers"}));
  window->PolarisedSpecularReflectivity1->trigger();
  EXPECT_EQ(shown(), (QStringList{"Input/Output", "Exp. param.", "Resolution", "Fitting",
                                  "MultiLayers", "Field"}));
  window->OffSpecularScattering1->trigger();
  EXPECT_EQ(shown(), (QStringList{"Exp. param.", "Resolution", "MultiLayers", "ZELM"}));
  window->Everything1->trigger();
  // "Everything" shows 16 of the 17 tabs, Zeeman being the one left hidden.
  EXPECT_EQ(shown().size(), 16);
  EXPECT_FALSE(window->TabShown("Zeeman"));
}

TEST_F(SimWindowTest, MenuShortcutsBelongToTheWindow) {
  EXPECT_EQ(window->OpenFitFile1->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(window->SaveFitFile1->shortcut(), QKeySequence("Ctrl+S"));
  // With Qt::WidgetWithChildrenShortcut, Ctrl+O and Ctrl+S fire only when focus is inside this
  // window. The action must also be added to the window for the shortcut to work at all.
  EXPECT_EQ(window->OpenFitFile1->shortcutContext(), Qt::WidgetWithChildrenShortcut);
  EXPECT_TRUE(window->actions().contains(window->SaveFitFile1));
}

// --- Layer tables ---

// A table of three layers: substrate, nickel film, ambient.
void FillThreeLayers(CellTable& t) {
  // Rows 1 to 4 hold, from column 1: mark, description, then each value followed by its fit field
  // (step or link letter) up to Sigma, then Xsi, h, ML and Profile. Row 2 is marked with a
  // lowercase "y" and holds only a note, so the reader gives three layers.
  t.SetColCount(25);
  t.SetRowCount(8);
  const std::vector<std::vector<std::string>> rows = {
      {"Y", "Si", "0", "N", "4.99", "N",   "4.15", "N", "0", "N", "0", "N",
       "0", "N",  "0", "N", "0.5",  "0.1", "0",    "",  "0", "",  "",  "0"},
      {"y", "note", "1"},
      {"Y", "Ni", "20", "0.5", "9.14", "N", "10.3", "B", "0.01", "N", "0.6", "0.05",
       "0", "N",  "30", "N",   "0.7",  "N", "5",    "",  "0.3",  "",  "Y",   "2"},
      {"Y", "air", "0", "N", "0", "N", "0", "N", "0", "N", "0", "N",
       "0", "N",   "0", "N", "0", "N", "0", "",  "0", "",  "",  "0"},
  };
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      t.SetCell(static_cast<int>(c) + 1, static_cast<int>(r) + 1, rows[r][c]);
}

TEST_F(SimWindowTest, WriteMultiLayerToGridRewritesTheWholeTable) {
  TExperimentalParameters p = SampleParameters();
  // With zero repetitions, the layers read are exactly the table's "Y" rows.
  p.NrOfMultilayers = 0;
  *CurrentParameters = p;
  CellTable source;
  FillThreeLayers(source);
  TMultiLayer m;
  m.ReadFromGrid(source, p);
  ASSERT_EQ(m.LayerCount, 3u);

  // The target table starts larger than needed, with a stray cell at row 20. Three layers give a
  // table of five rows, so the stray cell is gone.
  CellTable out(25, 30);
  out.SetCell(5, 20, "old");
  WriteMultiLayerToGrid(m, out, p);
  EXPECT_EQ(out.RowCount(), 5);
  EXPECT_EQ(out.Cell(1, 2), "Y");
  EXPECT_EQ(out.Cell(2, 2), "Ni");
  EXPECT_EQ(out.Cell(3, 2), "20");
  EXPECT_EQ(out.Cell(4, 2), "0.5");  // a step, in nm
  EXPECT_EQ(out.Cell(5, 2), "9.14");
  // The substrate's density fit field comes back as "N".
  EXPECT_EQ(out.Cell(6, 1), "N");
  EXPECT_EQ(out.Cell(8, 2), "B");  // a link letter
  EXPECT_EQ(out.Cell(11, 2), "0.6");
  EXPECT_EQ(out.Cell(15, 2), "30");
  EXPECT_EQ(out.Cell(17, 2), "0.7");
  EXPECT_EQ(out.Cell(19, 2), "5");
  EXPECT_EQ(out.Cell(21, 2), "0.3");
  EXPECT_EQ(out.Cell(23, 2), "");  // "ML" is never written
  EXPECT_EQ(out.Cell(24, 2), "2");
  EXPECT_EQ(out.Cell(11, 3), "");  // no magnetisation per atom without density
  // What was written reads back as the same model.
  TMultiLayer again;
  again.ReadFromGrid(out, p);
  ASSERT_EQ(again.LayerCount, 3u);
  // The written table must read back as the same model, layer by layer: values, one fit lock and
  // one fit step.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(again.Thickness[i], m.Thickness[i]);
    EXPECT_DOUBLE_EQ(again.Density[i], m.Density[i]);
    EXPECT_DOUBLE_EQ(again.B[i], m.B[i]);
    EXPECT_DOUBLE_EQ(again.Magnetisation[i], m.Magnetisation[i]);
    EXPECT_DOUBLE_EQ(again.Phi[i], m.Phi[i]);
    EXPECT_DOUBLE_EQ(again.Sigma[i], m.Sigma[i]);
    EXPECT_EQ(again.FitLock[kKindB][i], m.FitLock[kKindB][i]);
    EXPECT_DOUBLE_EQ(again.FitStep[kKindThickness][i], m.FitStep[kKindThickness][i]);
  }
}

TEST_F(SimWindowTest, FillGridFromMultiLayerWritesTheMarkedRows) {
  TExperimentalParameters p = SampleParameters();
  p.NrOfMultilayers = 0;
  CellTable source;
  FillThreeLayers(source);
  TMultiLayer m;
  m.ReadFromGrid(source, p);
  // Thickness is held in metres and written in nm, so 25e-9 shows as "25".
  m.Thickness[1] = 25e-9;

  // Only rows marked "Y" or "y" take a layer; row 2's "n" is skipped with its comment kept. Trace:
  // row 1 gets Si, row 3 gets Ni at 25 nm, row 4 gets air. Row 5 is marked but all three layers
  // are used, so it keeps "left alone".
  CellTable t(25, 6);
  t.SetCell(1, 1, "Y");
  t.SetCell(1, 2, "n");
  t.SetCell(2, 2, "comment");
  t.SetCell(1, 3, "y");  // a layer row for the writer, as for the reload's check
  t.SetCell(24, 3, "7");
  t.SetCell(1, 4, "Y");
  t.SetCell(1, 5, "Y");
  t.SetCell(2, 5, "left alone");
  FillGridFromMultiLayer(m, t, p);
  EXPECT_EQ(t.Cell(2, 1), "Si");
  EXPECT_EQ(t.Cell(2, 2), "comment");
  EXPECT_EQ(t.Cell(3, 3), "25");
  EXPECT_EQ(t.Cell(1, 3), "y");   // the marks are left as they are
  EXPECT_EQ(t.Cell(24, 3), "7");  // and so is the profile column
  EXPECT_EQ(t.Cell(2, 4), "air");
  EXPECT_EQ(t.Cell(2, 5), "left alone");  // every layer written: the walk ends
  // The table reader still takes the "Y" rows only: the "y" row is no layer.
  TMultiLayer back;
  // The reader counts only "Y" rows: 1, 4 and 5. So it sees Si, air and "left alone", not Ni.
  back.ReadFromGrid(t, p);
  ASSERT_EQ(back.LayerCount, 3u);
  EXPECT_EQ(back.Description[0], "Si");
  EXPECT_EQ(back.Description[1], "air");
  EXPECT_EQ(back.Description[2], "left alone");
  // Fewer marked rows than layers: the walk ends with the table.
  CellTable shortTable(25, 3);
  shortTable.SetCell(1, 1, "Y");
  FillGridFromMultiLayer(m, shortTable, p);
  EXPECT_EQ(shortTable.Cell(2, 1), "Si");

  // X-rays: f and f' as stored, no magnetic columns.
  p.Particles = "xrays";
  m.F[1] = 26.5;
  CellTable x(25, 5);
  for (int r = 1; r <= 3; ++r) x.SetCell(1, r, "Y");
  FillGridFromMultiLayer(m, x, p);
  EXPECT_EQ(x.Cell(7, 2), "26.5");
  EXPECT_EQ(x.Cell(11, 2), "");
  EXPECT_EQ(x.Cell(12, 2), "");
}

TEST_F(SimWindowTest, CopyML1IntoML2) {
  *CurrentParameters = SampleParameters();
  window->UpdateControlsFromParameters(*CurrentParameters);
  // Zero repetitions, so the copy holds just the three "Y" rows of the first table.
  window->NbrMLbox->setValue(0);
  FillThreeLayers(window->MultiLayerGrid->Table());
  window->MultiLayerGrid->Refresh();
  // Forty rows beforehand; the copy rewrites the table to five rows for three layers.
  window->MultiLayerGrid2->Table().SetRowCount(40);
  window->CopyML1intoML21->trigger();
  const CellTable& t = window->MultiLayerGrid2->Table();
  EXPECT_EQ(t.RowCount(), 5);
  EXPECT_EQ(t.Cell(2, 1), "Si");
  EXPECT_EQ(t.Cell(2, 2), "Ni");  // the unmarked row is not copied
  EXPECT_EQ(SecondMultiLayer->LayerCount, 3u);
  EXPECT_EQ(t.Cell(3, 0), "Thickness");
  // The copy also lays out the second table for the current polarisation. Column 15 (Phi) is 40
  // wide for "with spin-flip", and the fit-index columns are silver.
  EXPECT_EQ(t.ColWidth(15), 40);  // "with spin-flip"
  EXPECT_EQ(t.Color(4, 1), 0xC0C0C0u);
}

// --- Fit workbook commands ---

TEST_F(SimWindowTest, SaveAndOpenFitFile) {
  WriteDefaultFitFile(folder->dir / "DefaultFitFile.xls");
  window->FormCreate();
  window->calculatedDataComment->setText("to keep");
  const fs::path file = folder->dir / "work" / "saved.xls";
  fs::create_directories(file.parent_path());
  folder->dialogs->files = {file.string()};
  // Saving shows the path in FitFIleName. It also becomes the save dialog's file and the open
  // dialog's folder.
  window->SaveFitFile1->trigger();
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(window->FitFIleName->text().toStdString(), file.string());
  EXPECT_EQ(window->Dialogs.FitFileSave.FileName, file.string());
  EXPECT_EQ(window->Dialogs.FitFileOpen.InitialDir, file.parent_path().string());
  EXPECT_FALSE(window->SavingLabel->isVisible());

  // The thickness cell of the first layer is kept, so the test can tell whether a later open
  // restored it.
  const std::string thickness = window->MultiLayerGrid->Cell(3, 2);
  window->MultiLayerGrid->SetCell(3, 2, "999");
  window->calculatedDataComment->setText("changed");
  // Cancelled: the model is read again from the tables as they are.
  window->OpenFitFile1->trigger();
  EXPECT_EQ(window->calculatedDataComment->text(), "to keep");
  EXPECT_EQ(window->MultiLayerGrid->Cell(3, 2), "999");
  folder->dialogs->files = {file.string()};
  // Opening the saved file restores the thickness and the version cell.
  window->OpenFitFile1->trigger();
  EXPECT_EQ(window->MultiLayerGrid->Cell(3, 2), thickness);
  EXPECT_EQ(window->ParametersGrid->Cell(1, 1), kFitFileVersion);

  // A damaged workbook leaves the tables.
  std::ofstream(folder->dir / "bad.xls") << "junk";
  folder->dialogs->files = {(folder->dir / "bad.xls").string()};
  // The click handler is called directly, so its exception reaches EXPECT_ANY_THROW. The thickness
  // cell shows the tables were not changed.
  EXPECT_ANY_THROW(window->OpenFitFile1Click());
  EXPECT_EQ(window->MultiLayerGrid->Cell(3, 2), thickness);
}

TEST_F(SimWindowTest, HtmlExports) {
  CopyDefaultWorkbook(folder->dir);
  window->FormCreate();
  // Angle brackets in a description must come out escaped in the HTML, as &lt; and &gt;.
  window->MultiLayerGrid->SetCell(2, 1, "Ni <film>");
  const fs::path ml = folder->dir / "ml.html";
  folder->dialogs->files = {ml.string()};
  window->SaveMLasHTML1->trigger();
  std::stringstream page;
  page << std::ifstream(ml).rdbuf();
  EXPECT_NE(page.str().find("Ni &lt;film&gt;"), std::string::npos);

  // A three-row parameter table with a POLARISATION label at row 1. The export must show the
  // polarisation chosen in the box, so the test expects the page to contain the box's current
  // word.
  window->ParametersGrid->Table().SetRowCount(3);
  window->ParametersGrid->SetCell(0, 1, "POLARISATION");
  window->TypePolarisation->setCurrentText("with SF high field");
  const fs::path par = folder->dir / "par.html";
  folder->dialogs->files = {par.string()};
  window->SaveParametersasHTML1->trigger();
  std::stringstream parPage;
  parPage << std::ifstream(par).rdbuf();
  EXPECT_NE(parPage.str().find("with SF high field"), std::string::npos);
}

// --- Frame menus and quitting ---

class QuitTest : public ::testing::Test {
 protected:
  // The default workbook lets the child window's creation finish. The child is also stored in the
  // VeltraneWindow global.
  void SetUp() override {
    folder = std::make_unique<SimFolder>();
    CopyDefaultWorkbook(folder->dir);
    frame = std::make_unique<Tprincipalform>();
    frame->FormCreate();
    VeltraneWindow = frame->CreateChildForm<TVeltraneWindow>();
    ASSERT_NE(VeltraneWindow, nullptr);
  }
  // The frame goes first, taking its child windows with it, and only then is the global cleared.
  // FlushDeferredDeletes runs pending deletions before the folder goes.
  void TearDown() override {
    frame.reset();
    VeltraneWindow = nullptr;
    FlushDeferredDeletes();
    folder.reset();
  }
  // Sends a close event to the frame synchronously. A QCloseEvent starts accepted, so false means
  // the frame's handler ignored it.
  bool CloseFrame() {
    QCloseEvent close;
    QCoreApplication::sendEvent(frame.get(), &close);
    return close.isAccepted();
  }
  std::unique_ptr<SimFolder> folder;
  std::unique_ptr<Tprincipalform> frame;
};

TEST_F(QuitTest, QuittingAsksAndWritesTheSettingsFile) {
  // "No" keeps the program running: the close is refused, exactly one confirmation is asked, and
  // no settings file is written.
  folder->messages->answers = {MsgButton::No};
  EXPECT_FALSE(CloseFrame());
  EXPECT_EQ(folder->messages->texts, std::vector<std::string>{"DO YOU WANT TO QUIT THE PROGRAM ?"});
  EXPECT_EQ(folder->messages->kinds.front(), MsgKind::Confirmation);
  EXPECT_FALSE(fs::exists(folder->dir / "Veltrane.par"));

  // "Yes" accepts the close and writes all nine settings lines.
  folder->messages->answers = {MsgButton::Yes};
  EXPECT_TRUE(CloseFrame());
  EXPECT_EQ(RawLines(folder->dir / "Veltrane.par").size(), 9u);
}

TEST_F(QuitTest, ExitClosesTheWindowIntoAMinimisedOne) {
  // The child's MDI frame is shown normal first, so the test can show that Exit minimises it.
  QMdiSubWindow* child = Tprincipalform::ChildFrameOf(VeltraneWindow);
  child->showNormal();
  // Exit writes the settings file and minimises the window rather than deleting it. The window
  // stays among the frame's children and can be shown again.
  VeltraneWindow->Exit1->trigger();
  EXPECT_EQ(RawLines(folder->dir / "Veltrane.par").size(), 9u);
  EXPECT_TRUE(child->isMinimized());
  child->showNormal();
  EXPECT_TRUE(VeltraneWindow->isVisibleTo(child));
  EXPECT_TRUE(frame->ChildWindows().contains(VeltraneWindow));
}

TEST_F(QuitTest, UnwritableSettingsFileAsksAgain) {
  // A folder at the settings path makes the write at quit time fail.
  fs::create_directories(folder->dir / "Veltrane.par");  // cannot be written as a file
  // The answers are used in order. The first "Yes" confirms the quit; the second question names
  // Veltrane.par, and "No" to it refuses the close. With Yes twice, the frame closes even though
  // the file is still not written.
  folder->messages->answers = {MsgButton::Yes, MsgButton::No};
  EXPECT_FALSE(CloseFrame());
  ASSERT_EQ(folder->messages->texts.size(), 2u);
  EXPECT_NE(folder->messages->texts[1].find("Veltrane.par"), std::string::npos);
  folder->messages->answers = {MsgButton::Yes, MsgButton::Yes};
  EXPECT_TRUE(CloseFrame());
}

TEST_F(QuitTest, MenusOfTheFrame) {
  // Menu captions without separators, in menu order.
  const auto captions = [](const QMenu* menu) {
    QStringList s;
    for (const QAction* a : menu->actions())
      if (!a->isSeparator()) s << a->text();
    return s;
  };
  // The Windows menu holds the window entries, then its items below the "WINDOWS CONFIGURATION :"
  // caption. "Wave function" appears twice, once in each part.
  EXPECT_EQ(captions(frame->MainMenu()), QStringList{"Exit"});
  EXPECT_EQ(
      captions(frame->WindowsMenu()),
      (QStringList{"Veltrane", "Reflectivities", "Graph1D", "Graph2D", "Graph2D3D",
                   "Neutrons conversions", "X-rays conversions", "Consult SLD Database",
                   "Wave function", "Smooth", "Parser", "New", "Delete (Graph window)",
                   "WINDOWS CONFIGURATION :", "Specular reflectivity", "TilTOF", "Wave function"}));
  EXPECT_EQ(captions(frame->HelpMenu()), (QStringList{"Veltrane", "Parser", "About..."}));
  // A help page that is not there is reported.
  frame->HelpVeltrane1Click();
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_NE(folder->messages->texts[0].find("help"), std::string::npos);
  // So is one that is there when nothing can show it (no desktop launcher,
  // as here): the message names the page.
  fs::create_directories(folder->dir / "help");
  const fs::path page = folder->dir / "help" / "Parser.html";
  std::ofstream(page) << "<html></html>";
  // The page now exists, but with no desktop launcher in the test run it cannot be opened. A
  // warning names the page's full path.
  frame->HelpParser1Click();
  ASSERT_EQ(folder->messages->texts.size(), 2u);
  EXPECT_EQ(folder->messages->kinds[1], MsgKind::Warning);
  EXPECT_NE(folder->messages->texts[1].find(page.string()), std::string::npos)
      << folder->messages->texts[1];
}

// Closing the script window minimises it; "Parser" of the Windows menu
// brings it back with its editor's text.
TEST_F(QuitTest, WindowsMenuRestoresTheScriptWindow) {
  // The script window is made a child of the frame. Its editor text shows that restoring keeps the
  // same window.
  interpreteurform = frame->CreateChildForm<Tinterpreteurform>();
  ASSERT_NE(interpreteurform, nullptr);
  interpreteurform->mem1->RichEdit->setPlainText("x=1;");
  // Minimising is checked on the child's MDI frame, since the form's own state is set through it.
  Tprincipalform::SetFormState(interpreteurform, Qt::WindowMinimized);
  QMdiSubWindow* child = Tprincipalform::ChildFrameOf(interpreteurform);
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(child->isMinimized());
  QAction* parser = nullptr;
  for (QAction* a : frame->WindowsMenu()->actions())
    if (a->text() == "Parser") parser = a;
  ASSERT_NE(parser, nullptr);
  // The Parser entry is found by caption. Triggering it restores the minimised window, makes it
  // the active child and keeps the editor's text.
  parser->trigger();
  EXPECT_FALSE(child->isMinimized());
  EXPECT_EQ(frame->ActiveChildWindow(), interpreteurform);
  EXPECT_EQ(interpreteurform->mem1->RichEdit->toPlainText(), "x=1;");
  // Clears the global before teardown destroys the frame, so no pointer outlives the window.
  interpreteurform = nullptr;
}

TEST_F(QuitTest, BringToFrontRestoresAndPlaces) {
  Tprincipalform::SetFormState(VeltraneWindow, Qt::WindowMinimized);
  // BringToFront restores a minimised window, gives its MDI frame the requested geometry and makes
  // it the active child.
  frame->BringToFront(VeltraneWindow, QRect(200, 200, 703, 156));
  QMdiSubWindow* child = Tprincipalform::ChildFrameOf(VeltraneWindow);
  EXPECT_FALSE(child->isMinimized());
  EXPECT_EQ(child->geometry(), QRect(200, 200, 703, 156));
  EXPECT_EQ(frame->ActiveChildWindow(), VeltraneWindow);
}

// --- The whole program ---

// The build makes the default folder of included scripts beside the program,
// so "inc=name" and the script editor's dialogs work on a fresh machine.
TEST(SimStartup, TheBuildMakesTheSequencesFolder) {
  // VELTRANE_BIN_DIR is the build's binary folder, passed in as a macro.
  EXPECT_TRUE(fs::is_directory(fs::path(VELTRANE_BIN_DIR) / "sequences"));
}

// The start-up of every window in a program folder holding the default
// workbook and a settings file that names a measured data file. With
// SIMWIN_SCREENSHOT set to a file name, the frame is saved there as a picture.
TEST(SimStartup, ProgramStartsWithTheDefaultWorkbookAndTheLastDataFile) {
  const fs::path workbook = fs::path(VELTRANE_BIN_DIR) / "DefaultFitFile.xls";
  // The test needs the workbook the build produces, and is skipped when that file is missing.
  if (!fs::exists(workbook)) GTEST_SKIP() << "the default fit file was not built";
  SimFolder folder;
  fs::copy_file(workbook, folder.dir / "DefaultFitFile.xls");
  const fs::path data = folder.dir / "nickel.txt";
  {
    // The headers and lines end in CR LF. Forty points run from theta 0.05 to 2.0 with R = exp(-4
    // theta) and an error of half of R: at theta 0.05, R is about 0.8187 and its error about
    // 0.4094.
    std::ofstream out(data, std::ios::binary);
    out << "# Comment = nickel film\r\n# Polarisation = polarised\r\n# Abscisses = deg\r\n";
    for (int i = 1; i <= 40; ++i) {
      const double theta = 0.05 * i;
      out << theta << "\t" << std::exp(-4 * theta) << "\t" << 0.5 * std::exp(-4 * theta) << "\r\n";
    }
  }
  // Only the program folder and the data file are given. The other seven lines fall back.
  WriteLines(folder.dir / "Veltrane.par", {folder.dir.string(), data.string()});
  // Builds the frame and every window as the program's start-up does; ReleaseApplicationWindows at
  // the end tears them down.
  CreateApplicationWindows();
  ASSERT_NE(VeltraneWindow, nullptr);
  ASSERT_NE(VTGraph1Dform, nullptr);
  if (principalform != nullptr) principalform->resize(1280, 800);
  EXPECT_EQ(VeltraneWindow->DataFileName->text().toStdString(), data.string());
  EXPECT_EQ(VeltraneWindow->DataFileComment->text(), "nickel film");
  // The test expects the data file's "polarised" header to set the mode, and the measured curve to
  // appear in the graph's series 1 and 2, 40 points each.
  EXPECT_EQ(CurrentParameters->Polarisation, "polarised");
  EXPECT_GT(CurrentMultiLayer->LayerCount, 1u);
  EXPECT_EQ(VeltraneWindow->MultiLayerGrid->Cell(7, 0), "b");
  EXPECT_EQ(VTGraph1Dform->xyGraph->Series(1).Count(), 40);
  EXPECT_EQ(VTGraph1Dform->xyGraph->Series(2).Count(), 40);
  // Optional: with SIMWIN_SCREENSHOT set, the frame is shown, both windows are set to normal
  // state, and after a short wait the frame is saved as a picture to that file.
  if (const char* shot = std::getenv("SIMWIN_SCREENSHOT")) {
    principalform->show();
    Tprincipalform::SetFormState(VeltraneWindow, Qt::WindowNoState);
    Tprincipalform::SetFormState(VTGraph1Dform, Qt::WindowNoState);
    QTest::qWait(300);
    EXPECT_TRUE(principalform->grab().save(QString::fromLocal8Bit(shot)));
  }
  ReleaseApplicationWindows();
}

// The last data file, opened in "non polarised", has three columns and no
// header line: the default workbook's mode "polarised" refuses it at the next
// start. Start-up goes on without an error box; the data stay empty, the
// frame's status line names the file and the reason, and the file stays the
// remembered one.
TEST(SimStartup, ALastDataFileTheModeRefusesIsNamedOnTheStatusLine) {
  const fs::path workbook = fs::path(VELTRANE_BIN_DIR) / "DefaultFitFile.xls";
  if (!fs::exists(workbook)) GTEST_SKIP() << "the default fit file was not built";
  SimFolder folder;
  fs::copy_file(workbook, folder.dir / "DefaultFitFile.xls");
  const fs::path data = folder.dir / "plain.txt";
  // Three columns and no header lines. The workbook's "polarised" mode then refuses the file at
  // start-up.
  WriteDataFile(data, {}, {{0.2, 0.9, 0.05}, {0.4, 0.5, 0.03}, {0.6, 0.1, 0.01}});
  WriteLines(folder.dir / "Veltrane.par", {folder.dir.string(), data.string()});
  CreateApplicationWindows();
  ASSERT_NE(principalform, nullptr);
  ASSERT_NE(VeltraneWindow, nullptr);
  // No box about the file (the logbook of an earlier start in this process
  // may have one of its own).
  for (const std::string& text : folder.messages->texts)
    EXPECT_EQ(text.find("plain.txt"), std::string::npos) << text;
  // The workbook's mode stands. The measured data and series 1 stay empty, and the file name field
  // shows nothing.
  EXPECT_EQ(CurrentParameters->Polarisation, "polarised");
  EXPECT_TRUE(MeasuredCurves->Abscissa.empty());
  EXPECT_EQ(VTGraph1Dform->xyGraph->Series(1).Count(), 0);
  EXPECT_TRUE(VeltraneWindow->DataFileName->text().isEmpty());
  const std::string status = principalform->statusBar()->currentMessage().toStdString();
  // rfind with position 0 matches only at the start, so the status line must begin with this text.
  // It must also name the file and the mode.
  EXPECT_EQ(status.rfind("The last data file was not reloaded. ", 0), 0u) << status;
  EXPECT_NE(status.find(data.string()), std::string::npos) << status;
  EXPECT_NE(status.find("polarised"), std::string::npos) << status;
  // The creation went on after the reload (the steps after it ran).
  EXPECT_GT(CurrentMultiLayer->LayerCount, 1u);
  // Kept: closing writes it again, and the next start tries it again.
  EXPECT_EQ(VeltraneWindow->Dialogs.DataFileOpen.FileName, data.string());
  VeltraneWindow->FormClose();
  const std::vector<std::string> settings = RawLines(folder.dir / "Veltrane.par");
  ASSERT_GE(settings.size(), 2u);
  EXPECT_EQ(settings[1], data.string());
  ReleaseApplicationWindows();
}

}  // namespace
// With every tab shown, the right arrow brings each tab into view, so that a
// click makes it current, and the left arrow goes back; a wide window draws
// its tabs from the left edge.
TEST_F(SimWindowTest, EveryShownTabIsReachedByTheScrollArrows) {
  // "Everything" shows sixteen tabs. Those fit in a window 1590 pixels wide, but not in one 1000
  // pixels wide, where the scroll arrows appear.
  CopyDefaultWorkbook(folder->dir);
  window->FormCreate();
  window->Everything1->trigger();
  window->showNormal();
  QTabBar* bar = window->PageControl->tabBar();
  window->resize(1590, 700);  // as wide as a maximised window
  QCoreApplication::processEvents();
  // While all tabs fit, the first one starts at the bar's left edge.
  EXPECT_EQ(bar->tabRect(0).left(), 0);
  window->resize(1000, 340);
  QCoreApplication::processEvents();
  QToolButton* left = nullptr;
  QToolButton* right = nullptr;
  // QTabBar's scroll buttons are QToolButton children told apart by their arrow type.
  for (QToolButton* b : bar->findChildren<QToolButton*>()) {
    if (b->arrowType() == Qt::LeftArrow) left = b;
    if (b->arrowType() == Qt::RightArrow) right = b;
  }
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  ASSERT_TRUE(right->isVisible()) << "the tabs should not fit " << bar->width() << " pixels";
  // The visible captions in tab order; Zeeman stays hidden.
  const QStringList everything = {
      "Input/Output", "Exp. param.",  "Resolution",   "Fitting",
      "Stability",    "MultiLayers",  "Field",        "Diffuse",
      "Profiles",     "Correlations", "Gratings",     "Surface diffraction",
      "MultiFits",    "WaveFunction", "Combined X-N", "ZELM"};
  // Index of a visible tab with this caption, or -1. Hidden tabs are skipped, so the index always
  // refers to a tab that can be clicked.
  const auto indexOf = [&](const QString& caption) {
    for (int i = 0; i < bar->count(); ++i)
      if (bar->isTabVisible(i) && bar->tabText(i) == caption) return i;
    return -1;
  };
  // A tab is in view when it starts at or after the left edge and ends before whichever arrow lies
  // further left, so no part of it sits under the arrows.
  const auto inView = [&](int i) {
    const QRect r = bar->tabRect(i);
    return r.left() >= 0 && r.right() < std::min(left->x(), right->x());
  };
  // The right arrow walks the tabs forwards, then the left arrow walks them back in reverse order,
  // starting from where the first walk ended.
  for (QToolButton* arrow : {right, left}) {
    QStringList reached;
    const QStringList order =
        arrow == right ? everything : QStringList(everything.rbegin(), everything.rend());
    for (const QString& caption : order) {
      const int i = indexOf(caption);
      ASSERT_GE(i, 0) << caption.toStdString();
      // At most 40 clicks per tab. A tab that never comes into view is skipped, so it is missing
      // from the reached list and the comparison below fails, naming the order.
      for (int clicks = 0; clicks < 40 && !inView(i); ++clicks) {
        arrow->click();
        QCoreApplication::processEvents();
      }
      if (!inView(i)) continue;
      // A click at the tab's centre counts only if it makes that tab current.
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
      if (window->PageControl->currentIndex() == i) reached << caption;
    }
    // Comparing the joined captions prints both full lists when they differ.
    EXPECT_EQ(reached.join(", ").toStdString(), order.join(", ").toStdString())
        << (arrow == right ? "right arrow" : "left arrow");
  }

  // After the non-polarised menu, the test expects five tabs on the bar, with Input/Output drawn
  // from the left edge.
  window->NonPolarisedSpecularReflectivity1->trigger();
  window->resize(1000, 340);
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->tabRect(indexOf("Input/Output")).left(), 0);
  EXPECT_EQ(bar->count(), 5);
}

// The layer table's numbers show whole in the given column widths, drawn in
// this platform's font.
TEST_F(SimWindowTest, LayerTableNumbersFitTheirColumns) {
  CopyDefaultWorkbook(folder->dir);
  window->FormCreate();
  CellGridView* grid = window->MultiLayerGrid;
  // Without eliding, a number too wide for its column is cut off rather than shown with "...", so
  // the widths must be large enough on their own.
  EXPECT_EQ(grid->textElideMode(), Qt::ElideNone);
  const QFontMetrics fm = grid->fontMetrics();
  const struct {
    int col;
    const char* text;
  } cells[] = {{3, "124.795"}, {5, "24.795"}, {7, "-3.739"}, {9, "0.0123"}, {17, "10.25"}};
  for (const auto& c : cells) {
    const int width = grid->columnWidth(c.col - 1);  // view columns start after the row numbers
    // Eight pixels beyond the text's advance leave room for the cell's padding in the platform's
    // font.
    EXPECT_GE(width, fm.horizontalAdvance(QString::fromLatin1(c.text)) + 8)
        << "column " << c.col << " \"" << c.text << "\"";
    // The table's own widths are 64 for thickness, 48 for density and 40 for the other three, as
    // in the layout test.
    EXPECT_EQ(grid->Table().ColWidth(c.col), c.col == 3 ? 64 : c.col == 5 ? 48 : 40);
  }
}
