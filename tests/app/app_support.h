// Helpers of the window tests: the whole start-up made and released again,
// a program folder of a test's own, and the frame with the simulation window.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Services.h"
#include "platform/qt/WindowMessages.h"

// The environment variable that asks the test program to limit its address
// space, as a shell's ulimit -v does, to what it maps at its start plus the
// variable's value in bytes, before any thread starts; kNoAddressLimit for
// no limit (a child that runs as the program without one).
inline constexpr const char* kAddressHeadroomVariable = "VELTRANE_TEST_ADDRESS_HEADROOM";
inline constexpr const char* kNoAddressLimit = "none";

class CellGridView;
class QAction;
class QMenu;
class QMenuBar;
class TVTGraph1Dform;
class TVeltraneWindow;
class Tprincipalform;

// Releases every window that CreateApplicationWindows made and clears their
// global references (the program itself never does this).
void ReleaseApplicationWindows();

// Deletes what was released with deleteLater.
inline void FlushDeferredDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Records, in order, the receivers of one window message anywhere in the
// program.
class MessageRecorder : public QObject {
 public:
  explicit MessageRecorder(int message) : message_(message) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~MessageRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }
  QList<QPointer<QObject>> receivers;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (WindowMessageOf(event) == message_) receivers.append(watched);
    return false;
  }

 private:
  int message_;
};

// A program folder of its own under the temporary folder, its name starting
// with `prefix`, with the recording message and dialog services; the current
// folder is given back and the folder removed at the end.
class TestProgramFolder {
 public:
  explicit TestProgramFolder(const std::string& prefix);
  ~TestProgramFolder();
  TestProgramFolder(const TestProgramFolder&) = delete;
  TestProgramFolder& operator=(const TestProgramFolder&) = delete;
  std::filesystem::path dir;
  QString current = QDir::currentPath();
  RecordingMessageService* messages = nullptr;
  RecordingDialogService* dialogs = nullptr;
};

// Copies the default workbook the build writes ("DefaultFitFile.xls") into
// the folder `dir`, as it lies beside the program; throws when the build has
// not written it.
void CopyDefaultWorkbook(const std::filesystem::path& dir);

// The frame with the reflectivity display and the simulation window as its
// child windows, in a program folder of the test's own that holds the default
// workbook.
class FrameWindowTest : public ::testing::Test {
 protected:
  explicit FrameWindowTest(std::string folderPrefix);
  ~FrameWindowTest() override;
  void SetUp() override;
  void TearDown() override;
  // The frame shown as the active window, the simulation window its active
  // child, on the settings page that holds `box` (a click then gives the
  // box the keyboard).
  void ShowSimulationPageOf(QWidget* box);
  // Closes the simulation window, which writes its settings, ends the frame
  // and starts a new frame with its windows in the same program folder, as
  // the program's next start does.
  void Restart();

  std::unique_ptr<TestProgramFolder> folder;
  std::unique_ptr<Tprincipalform> frame;
  TVeltraneWindow* w = nullptr;
  TVTGraph1Dform* display = nullptr;

 private:
  std::string folderPrefix_;
};

// One layer-table row, from the substrate up; `fit` is the thickness's fit
// mark, `profile` the layer's profile.
struct Layer {
  std::string thickness = "0", density = "0", b = "0", bi = "0", m = "0", theta = "90", phi = "0",
              sigma = "0", fit = "", profile = "";
};

// Empties the layer table and writes the layers into its first rows, each
// marked "Y".
void FillLayers(CellGridView* grid, const std::vector<Layer>& layers);

// Writes a data file: the header lines, then one tab-separated row per point.
void WriteDataFile(const std::filesystem::path& file, const std::vector<std::string>& header,
                   const std::vector<std::vector<double>>& rows);

// The values of the stored one-dimensional spectrum `name` (none when there
// is no such spectrum).
std::vector<double> StoredValues(const std::string& name);

// The text on the clipboard.
std::string ClipboardText();

// Opens the editor of a cell, as a double-click does, and types `text` over
// what it holds; the editor stays open. Null when no editor opened.
QWidget* TypeIntoCell(CellGridView& grid, int col, int row, const char* text);

// The menu of `bar` that holds `entry`, or null.
QMenu* MenuOf(QMenuBar* bar, QAction* entry);

// Opens `menu` with a click on its title in `bar`; false when it did not show.
bool OpenFromMenuBar(QMenuBar* bar, QMenu* menu);
