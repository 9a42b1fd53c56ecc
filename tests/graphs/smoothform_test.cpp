// The smoothing tool's window, offscreen: its controls and defaults, the two
// process buttons on files in a temporary folder, and the Tolvex4 button with
// a stub program in place of tolvex4.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graphs/TSmoothForm.h"
#include "gui_app.h"
#include "parser/ui/TEditReal.h"
#include "platform/Services.h"
#include "platform/Settings.h"
#include "spectra/Spectrum.h"

namespace fs = std::filesystem;

namespace {

// Reads the file in binary mode so that "\r\n" line ends are compared exactly as written. A file
// that cannot be opened reads as an empty string, because the stream buffer then inserts no
// characters.
std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test its own temporary folder, a message service that records what it is told,
// in-memory settings and a fresh form whose path box points at that folder. TearDown undoes these
// steps in the reverse order, so every test starts from the same state.
class SmoothFormTest : public ::testing::Test {
 protected:
  // Runs once, before any form of the suite is built, because Qt widgets need an application
  // object to exist. If another suite in the process has already made one, that one is reused.
  static void SetUpTestSuite() {
    if (QApplication::instance() == nullptr) {
      // Window places go to a folder of this test process.
      static const fs::path config = fs::temp_directory_path() /
                                     ("veltrane_graphs_tests_config_" + std::to_string(::getpid()));
      std::error_code ec;
      fs::remove_all(config, ec);  // settings of an earlier process of this number
      fs::create_directories(config);
      // Set before the application is constructed, so that window places stored by the forms go to
      // the folder of this process.
      setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      // Offscreen is chosen only when no platform is set already, so a run can still ask for a
      // real display.
      if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
      // These are static because QApplication keeps referring to argc and argv for its whole life.
      // Locals would go out of scope when this function returns.
      static int argc = 1;
      static char name[] = "graphs_tests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);  // lives until the process ends
    }
  }
  void SetUp() override {
    // The folder name joins the process id and the test name, so parallel processes and different
    // tests never share files. remove_all clears what a crashed earlier run with the same id may
    // have left.
    dir = fs::temp_directory_path() /
          ("veltrane_smoothform_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Saved because the Tolvex4 button changes the current directory to the data folder. TearDown
    // puts it back.
    before = QDir::currentPath();
    auto recorder = std::make_unique<RecordingMessageService>();
    // The raw pointer is taken before ownership moves into the service. It stays valid until
    // TearDown replaces the service with nullptr.
    messages = recorder.get();
    SetMessageService(std::move(recorder));
    SetAppSettings(std::make_unique<MemorySettings>());
    // The form is built after the message service and the settings are in place. The trailing "/"
    // makes the path a folder prefix for the file names.
    form = std::make_unique<TSmoothForm>();
    form->PathBox->setText(QString::fromStdString(dir.string() + "/"));
  }
  void TearDown() override {
    // The form goes first, before the services it may use are removed.
    form.reset();
    SetMessageService(nullptr);
    SetAppSettings(nullptr);
    QDir::setCurrent(before);
    fs::remove_all(dir);
  }
  void Write(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the form reads it.
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  fs::path dir;
  QString before;
  RecordingMessageService* messages = nullptr;
  std::unique_ptr<TSmoothForm> form;
};

TEST_F(SmoothFormTest, ControlsAndDefaults) {
  // A form of its own, not the fixture's, so its path box still shows the default temporary
  // folder.
  TSmoothForm fresh;
  EXPECT_EQ(fresh.windowTitle(), "SmoothForm");
  EXPECT_EQ(fresh.FilenameBox->text(), "Nr16_Py20Ti70Py50_4");
  EXPECT_EQ(fresh.PathBox->text(), QDir::tempPath() + "/");
  const QCheckBox* boxes[] = {fresh.CheckBox1, fresh.CheckBox2, fresh.CheckBox3, fresh.CheckBox4,
                              fresh.CheckBox5};
  const char* channels[] = {"xx", "uu", "dd", "ud", "du"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(boxes[i]->text(), channels[i]);
    EXPECT_FALSE(boxes[i]->isChecked());
  }
  EXPECT_EQ(fresh.xsigmabox->GetValue(), 0.4);
  EXPECT_EQ(fresh.ysigmabox->GetValue(), 0.4);
  EXPECT_EQ(fresh.stepbox->GetValue(), 0.3);
  EXPECT_EQ(fresh.XoffsetBox->GetValue(), 0);
  EXPECT_EQ(fresh.YoffsetBox->GetValue(), 0);
  EXPECT_EQ(fresh.NrPtsBox->value(), 50);
  EXPECT_EQ(fresh.WidthBox->GetValue(), 2);
  EXPECT_EQ(fresh.NrPtsAvBox->value(), 10);
  EXPECT_EQ(fresh.ProcessButton->text(), "Process HADAS");
  EXPECT_EQ(fresh.ProcessORVIKbutton->text(), "Process ORVIK");
  EXPECT_EQ(fresh.Tolvex4button->text(), "Tolvex4");
  EXPECT_EQ(fresh.xsigmabox->toolTip(),
            "'Die Sigma-Werte geben anteilig an, wieviele benachbarte Werte in die Berechnung "
            "einbezogen werden.");
  EXPECT_EQ(fresh.stepbox->toolTip(),
            "Geben Sie die Schrittweite des neuen Gitters ein (empfohlen 0.3)");
  // With empty in-memory settings, FormCreate places the window at the origin at 392 x 235,
  // minimized.
  fresh.FormCreate();
  EXPECT_EQ(fresh.pos(), QPoint(0, 0));
  EXPECT_EQ(fresh.size(), QSize(392, 235));
  EXPECT_TRUE(fresh.windowState() & Qt::WindowMinimized);
}

// Only CheckBox2 ("uu") is checked, so the HADAS run reads only the four run.uu files. run.dd is
// read later, by the ORVIK run with CheckBox3 ("dd").
TEST_F(SmoothFormTest, ProcessButtonsWriteTheCheckedChannels) {
  Spectres2D.Clear();
  StoredSpectraRecorder status;
  // With the default step of 0.3, x values 0 and 0.3 lie on two grid columns, giving Nx of 2.
  Write("run.uu.x", "0\n0.3\n");
  Write("run.uu.y", "0\n0.3\n");
  Write("run.uu.z", "5\n5\n");
  Write("run.uu.errz", "1\n1\n");
  Write("run.dd", "0 0 7 1\n");
  form->FilenameBox->setText("run");
  form->CheckBox2->setChecked(true);
  form->ProcessButton->click();
  EXPECT_TRUE(messages->texts.empty());
  EXPECT_TRUE(fs::exists(dir / "run.uuglatt.logz"));
  EXPECT_TRUE(fs::exists(dir / "run.uu.ref"));
  // The map is also in the store, under the name its reader gives it, and
  // the status line names it.
  EXPECT_EQ(status.shown, std::vector<std::string>{"2D: run.uuglatt"});
  const spectre* map = GetSpectrum(Spectres2D, "run.uuglatt");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->Nx, 2);  // x from 0 to 0.3
  EXPECT_NEAR(map->Points(1, 1).X, 0.3, 1e-12);
  EXPECT_NEAR(map->Points(1, 1).Value, 5.0, 1e-5);

  form->CheckBox2->setChecked(false);
  form->CheckBox3->setChecked(true);
  // ORVIK reads one file of "x y z error" lines instead of the four HADAS files.
  form->ProcessORVIKbutton->click();
  EXPECT_TRUE(messages->texts.empty());
  // A single input point gives one grid line of x, y and value in fixed exponent form, ended by
  // CRLF.
  EXPECT_EQ(Bytes(dir / "run.ddglatt.dat"),
            " 0.00000000000000E+0000   0.00000000000000E+0000   7.00000000000000E+0000\r\n");
  EXPECT_EQ(status.shown.back(), "2D: run.ddglatt");
  ASSERT_NE(GetSpectrum(Spectres2D, "run.ddglatt"), nullptr);
  // Spectres2D is shared by the whole process, so it is cleared at both ends of the test.
  Spectres2D.Clear();
}

TEST_F(SmoothFormTest, FailuresAreShownOnceAndWriteNothing) {
  Spectres2D.Clear();
  StoredSpectraRecorder status;
  form->FilenameBox->setText("none");
  form->CheckBox1->setChecked(true);
  // A failure is reported as a single message, and nothing else is written.
  form->ProcessButton->click();  // a missing ".x" ends at once
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_EQ(messages->kinds[0], MsgKind::Error);
  EXPECT_NE(messages->texts[0].find("none.xx.x"), std::string::npos) << messages->texts[0];

  Write("none.xx", "0 0 1 1\n");
  // A step of 0 is refused and named in the message. No grid file, status line or stored map
  // follows.
  form->stepbox->setText("0");
  form->ProcessORVIKbutton->click();
  ASSERT_EQ(messages->texts.size(), 2u);
  EXPECT_NE(messages->texts[1].find("step"), std::string::npos) << messages->texts[1];
  EXPECT_FALSE(fs::exists(dir / "none.xxglatt.x"));
  EXPECT_TRUE(status.shown.empty());
  EXPECT_EQ(Spectres2D.Count(), 0);
}

TEST_F(SmoothFormTest, Tolvex4GetsTheInputFileInTheFolder) {
  // A stub in place of tolvex4 records its folder and its standard input.
  const fs::path stub = dir / "bin" / "tolvex4_stub";
  // The stub writes its record to a temporary name and then renames it, so the polling loop never
  // reads a half-written file.
  fs::create_directories(stub.parent_path());
  std::ofstream(stub)
      << "#!/bin/sh\n{ pwd; cat; } > received.tmp && mv received.tmp received.txt\n";
  // owner_all includes the execute bit the shell script needs.
  fs::permissions(stub, fs::perms::owner_all);
  // The button takes the program path from the settings, here the in-memory store of this test.
  AppSettings().WriteString(TSmoothForm::kSettingsSection, TSmoothForm::kProgramValue,
                            stub.string());
  const fs::path data = dir / "data";
  fs::create_directories(data);
  form->PathBox->setText(QString::fromStdString(data.string() + "/"));
  form->Tolvex4button->click();
  EXPECT_TRUE(messages->texts.empty()) << messages->texts.front();
  // The file name, then the default box values 0, 0, 50, 2, 0.3 and 10, each ending in CRLF.
  const std::string expected = "Nr16_Py20Ti70Py50_4\r\n0\r\n0\r\n50\r\n2\r\n0.3\r\n10\r\n";
  EXPECT_EQ(Bytes(data / "tolvex4.ent"), expected);
  EXPECT_EQ(fs::path(QDir::currentPath().toStdString()), data);
  // The program runs by itself; wait for its record (not a speed test).
  for (int i = 0; i < 400 && !fs::exists(data / "received.txt"); ++i) QThread::msleep(50);
  ASSERT_TRUE(fs::exists(data / "received.txt"));
  // The record shows that the program started in the data folder and received tolvex4.ent as its
  // standard input.
  EXPECT_EQ(Bytes(data / "received.txt"), data.string() + "\n" + expected);
}

TEST_F(SmoothFormTest, Tolvex4NotFoundIsShown) {
  // A program that cannot be started is named in one message, and the input file is still written
  // first.
  AppSettings().WriteString(TSmoothForm::kSettingsSection, TSmoothForm::kProgramValue,
                            "no_such_tolvex4_program");
  form->Tolvex4button->click();
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_NE(messages->texts[0].find("no_such_tolvex4_program"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "tolvex4.ent"));

  // A folder that does not exist: the file cannot be written, nothing starts.
  form->PathBox->setText(QString::fromStdString((dir / "missing").string()));
  form->Tolvex4button->click();
  ASSERT_EQ(messages->texts.size(), 2u);
  EXPECT_NE(messages->texts[1].find("tolvex4.ent"), std::string::npos);
}

}  // namespace
