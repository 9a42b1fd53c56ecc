// The test program's entry (the window tests need one application object,
// created before any test runs, offscreen when no platform is chosen) and
// the helpers of app_support.h.
#include "app_support.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "app/TAboutBox.h"
#include "app/TVTGraph1Dform.h"
#include "app/TVeltraneWindow.h"
#include "app/TdataReflecWindow.h"
#include "app/principalform.h"
#include "graphs/TCopyForm.h"
#include "graphs/TGraph2D3DForm.h"
#include "graphs/TSmoothForm.h"
#include "graphs/TWaveFunctionPlotting.h"
#include "graphs/Tdialogaddform.h"
#include "graphs/Tdialogscaladdform.h"
#include "graphs/Tgraph1dform.h"
#include "graphs/Tgraph2DForm.h"
#include "model/ui/TConversionsNeutronsForm.h"
#include "model/ui/TConversionsXraysForm.h"
#include "model/ui/TdataBaseReadingForm.h"
#include "platform/CellTable.h"
#include "platform/Paths.h"
#include "platform/ThreadLimit.h"
#include "platform/qt/CellGridView.h"
#include "platform/qt/VeltraneApplication.h"
#include "script/TVariablesListeForm.h"
#include "script/Tfunctionslisteform.h"
#include "script/Tinterpreteurform.h"
#include "spectra/Spectrum.h"
#include "spectra/ui/TLectureNUVoptionsForm.h"
#include "spectra/ui/Tboitnoir.h"
#include "spectra/ui/Tdataeditform.h"
#include "spectra/ui/TenterDlg.h"
#include "tests/platform/address_limit.h"

int main(int argc, char** argv) {
  // The platform is chosen before the application object exists. An explicit QT_QPA_PLATFORM
  // setting is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Settings and window places go to a folder of this test process, never
  // into the user's own configuration.
  const std::filesystem::path config = std::filesystem::temp_directory_path() /
                                       ("veltrane_app_tests_config_" + std::to_string(::getpid()));
  std::filesystem::create_directories(config);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // The limit is the bytes mapped now plus the headroom, for example 300 MB mapped plus 100 MB
  // gives 400 MB. The soft and hard limits are equal, so the process cannot raise the limit later.
  // Exit code 2 means the limit could not be set.
  if (const char* headroom = std::getenv(kAddressHeadroomVariable);
      headroom != nullptr && std::string(headroom) != kNoAddressLimit) {
    const std::uint64_t limit = addresslimit::MappedBytes() + std::stoull(headroom);
    const struct rlimit r = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (setrlimit(RLIMIT_AS, &r) != 0) return 2;
  }
  // As the program does, before any thread starts.
  threadlimit::PrepareThreads();
  int result = 0;
  {
    VeltraneApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  // Removal errors are ignored so they cannot change the tests' result.
  std::error_code ec;
  std::filesystem::remove_all(config, ec);
  return result;
}

void ReleaseApplicationWindows() {
  // The frame owns its child windows and the hidden windows and dialogs.
  delete principalform;
  // Deletion can post deleteLater events, so they are flushed here. The global references are then
  // nulled because they would otherwise point at freed windows in later tests.
  FlushDeferredDeletes();
  principalform = nullptr;
  dataReflecWindow = nullptr;
  ConversionsXraysForm = nullptr;
  ConversionsNeutronsForm = nullptr;
  dataBaseReadingForm = nullptr;
  AboutBox = nullptr;
  VTGraph1Dform = nullptr;
  VeltraneWindow = nullptr;
  graph1dform = nullptr;
  graph2DForm = nullptr;
  dialogaddform = nullptr;
  dialogscaladdform = nullptr;
  LectureNUVoptionsForm = nullptr;
  dataeditform = nullptr;
  interpreteurform = nullptr;
  functionslisteform = nullptr;
  boitnoir = nullptr;
  VariablesListeForm = nullptr;
  enterDlg = nullptr;
  WaveFunctionPlotting = nullptr;
  Graph2D3DForm = nullptr;
  CopyForm = nullptr;
  SmoothForm = nullptr;
}

namespace {

// Removes a test folder whatever a test did to it (a test may have taken the
// owner's rights away from the folder or from something inside it).
void RemoveFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) return;
  const auto all = std::filesystem::perms::owner_all;
  const auto add = std::filesystem::perm_options::add;
  // The folder itself gets owner rights first so the iterator can open it. The walk stops at the
  // first error.
  std::filesystem::permissions(dir, all, add, ec);
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), all, add, ec);
  }
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

TestProgramFolder::TestProgramFolder(const std::string& prefix) {
  // The counter gives each folder in one process its own name, for example "logs_4711_0" and then
  // "logs_4711_1".
  static int n = 0;
  dir = std::filesystem::temp_directory_path() /
        (prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
  // A folder of this name left by an earlier process that had the same
  // number (one that was killed before it cleaned up) is not ours: start empty.
  RemoveFolder(dir);
  std::filesystem::create_directories(dir);
  paths::SetProgramFolder(dir);
  // The services are owned by the service registry. Only raw pointers are kept, so tests can read
  // what was recorded.
  auto m = std::make_unique<RecordingMessageService>();
  messages = m.get();
  SetMessageService(std::move(m));
  auto d = std::make_unique<RecordingDialogService>();
  dialogs = d.get();
  SetDialogService(std::move(d));
}

TestProgramFolder::~TestProgramFolder() {
  // The current folder is restored before the folder is removed, because a test may have entered
  // it.
  QDir::setCurrent(current);
  SetMessageService(nullptr);
  SetDialogService(nullptr);
  paths::SetProgramFolder({});
  RemoveFolder(dir);
}

void CopyDefaultWorkbook(const std::filesystem::path& dir) {
  // The path comes from the build definition VELTRANE_DEFAULT_FIT_FILE.
  const std::filesystem::path workbook = VELTRANE_DEFAULT_FIT_FILE;
  if (!std::filesystem::is_regular_file(workbook))
    throw std::runtime_error("The build has not written the default workbook " + workbook.string());
  std::filesystem::copy_file(workbook, dir / "DefaultFitFile.xls",
                             std::filesystem::copy_options::overwrite_existing);
}

FrameWindowTest::FrameWindowTest(std::string folderPrefix)
    : folderPrefix_(std::move(folderPrefix)) {}

FrameWindowTest::~FrameWindowTest() = default;

void FrameWindowTest::SetUp() {
  // The folder and its recording services exist before the frame is made, so any message shown
  // during creation is recorded and checked below.
  folder = std::make_unique<TestProgramFolder>(folderPrefix_);
  CopyDefaultWorkbook(folder->dir);
  frame = std::make_unique<Tprincipalform>();
  frame->FormCreate();
  VTGraph1Dform = frame->CreateChildForm<TVTGraph1Dform>();
  VeltraneWindow = frame->CreateChildForm<TVeltraneWindow>();
  ASSERT_NE(VTGraph1Dform, nullptr);
  ASSERT_NE(VeltraneWindow, nullptr);
  w = VeltraneWindow;
  display = VTGraph1Dform;
  EXPECT_TRUE(folder->messages->texts.empty());  // created without an error box
}

void FrameWindowTest::Restart() {
  // The window is closed while it still exists, so its settings reach the folder before the frame
  // ends.
  w->FormClose();
  frame.reset();
  VeltraneWindow = nullptr;
  VTGraph1Dform = nullptr;
  FlushDeferredDeletes();
  frame = std::make_unique<Tprincipalform>();
  frame->FormCreate();
  VTGraph1Dform = frame->CreateChildForm<TVTGraph1Dform>();
  VeltraneWindow = frame->CreateChildForm<TVeltraneWindow>();
  w = VeltraneWindow;
  display = VTGraph1Dform;
}

void FrameWindowTest::TearDown() {
  // The frame ends before the folder, so windows are destroyed while the recording services and
  // the program folder still exist.
  frame.reset();
  VeltraneWindow = nullptr;
  VTGraph1Dform = nullptr;
  FlushDeferredDeletes();
  folder.reset();
}

void FrameWindowTest::ShowSimulationPageOf(QWidget* box) {
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  frame->activateWindow();
  QApplication::setActiveWindow(frame.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
  QMdiSubWindow* sim = Tprincipalform::ChildFrameOf(w);
  sim->showNormal();
  frame->MdiArea()->setActiveSubWindow(sim);
  // Walks up from the box and selects each ancestor that is a page of PageControl, so nested pages
  // become visible.
  for (QWidget* p = box; p != nullptr; p = p->parentWidget())
    if (w->PageControl->indexOf(p) >= 0) w->PageControl->setCurrentWidget(p);
  // Pending events are processed so the page switch takes effect before visibility is checked.
  QCoreApplication::processEvents();
  ASSERT_TRUE(box->isVisible());
}

void FillLayers(CellGridView* grid, const std::vector<Layer>& layers) {
  CellTable& t = grid->Table();
  // Row 0 and column 0 are headers and are kept. Every other cell is emptied.
  for (int r = 1; r < t.RowCount(); ++r)
    for (int c = 1; c < t.ColCount(); ++c) t.SetCell(c, r, "");
  int row = 0;
  for (const Layer& l : layers) {
    ++row;
    t.SetCell(1, row, "Y");
    // Columns 3 to 26 have fixed meanings. Two layers fill rows 1 and 2.
    t.SetCell(3, row, l.thickness);
    t.SetCell(4, row, l.fit);
    t.SetCell(5, row, l.density);
    t.SetCell(7, row, l.b);
    t.SetCell(9, row, l.bi);
    t.SetCell(11, row, l.m);
    t.SetCell(13, row, l.theta);
    t.SetCell(15, row, l.phi);
    t.SetCell(17, row, l.sigma);
    t.SetCell(24, row, l.profile);
  }
  grid->Refresh();
}

void WriteDataFile(const std::filesystem::path& file, const std::vector<std::string>& header,
                   const std::vector<std::vector<double>>& rows) {
  // The file is binary so "\r\n" is written as is. Numbers use the stream's default six
  // significant digits: {1, 2.5} is written "1\t2.5\r\n", and 1.23456789 becomes "1.23457".
  std::ofstream out(file, std::ios::binary);
  for (const std::string& h : header) out << h << "\r\n";
  for (const std::vector<double>& row : rows) {
    for (std::size_t k = 0; k < row.size(); ++k) out << (k ? "\t" : "") << row[k];
    out << "\r\n";
  }
}

std::vector<double> StoredValues(const std::string& name) {
  const spectre* s = GetSpectrum(Spectres1D, name);
  if (s == nullptr) return {};
  std::vector<double> v;
  // Reads Nx values from row 0 of plane 0. An existing spectrum with Nx 0 also gives an empty
  // vector.
  for (int i = 0; i < s->Nx; ++i) v.push_back(s->Points(i, 0, 0).Value);
  return v;
}

std::string ClipboardText() { return QGuiApplication::clipboard()->text().toStdString(); }

QWidget* TypeIntoCell(CellGridView& grid, int col, int row, const char* text) {
  const QModelIndex index = grid.Model()->IndexOf(col, row);
  grid.setFocus();
  grid.setCurrentIndex(index);
  grid.edit(index);
  QWidget* editor = grid.indexWidget(index);
  if (editor == nullptr) return nullptr;
  // Ctrl+A selects the editor's text so the typed keys replace it.
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, text);
  return editor;
}

QMenu* MenuOf(QMenuBar* bar, QAction* entry) {
  // Only each title's own menu entries are searched, not submenus.
  for (QAction* title : bar->actions())
    if (QMenu* menu = title->menu(); menu != nullptr && menu->actions().contains(entry))
      return menu;
  return nullptr;
}

bool OpenFromMenuBar(QMenuBar* bar, QMenu* menu) {
  // Clicks the centre of the menu's title, then polls until the menu shows or qWaitFor's default
  // timeout ends.
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
  return QTest::qWaitFor([menu] { return menu->isVisible(); });
}
