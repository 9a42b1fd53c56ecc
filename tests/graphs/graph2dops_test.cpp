// The image window's operations, masks, 3D projections and file menu as a
// user reaches them: menu entries, buttons, leaving the centre boxes, the
// arithmetic dialogs, printing and the bitmap writers.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "desktop_dialogs.h"
#include "graphs/TImgView.h"
#include "graphs/Tdialogaddform.h"
#include "graphs/Tdialogscaladdform.h"
#include "graphs/Tgraph2DForm.h"
#include "graphs/core/Graph2DCommands.h"
#include "gui_app.h"
#include "parser/ui/TEditReal.h"
#include "platform/Services.h"
#include "platform/Settings.h"
#include "platform/qt/WindowMessages.h"
#include "refused_files.h"
#include "spectra/LogbookFile.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumFiles.h"
#include "spectra/nexus/NexusFiles.h"
#include "spectra/nexus/program/CheckProcess.h"
#include "spectra/ui/TDropDownComboBox.h"
#include "tests/spectra/nexus_test_items.h"

namespace fs = std::filesystem;

namespace {

// Fixture that gives each test empty spectrum stores, recording message and dialog services,
// in-memory settings and a private temporary experiment folder. It also fills two known spectra
// and shows a Tgraph2DForm over them; the tests expect the window to start on "ACUP".
class Graph2DOpsTest : public GuiTest {
 protected:
  // The stores are cleared and the services installed before anything is allocated. The spectra
  // are filled before the window is created, so the window is built over "ACUP" and "data3D".
  void SetUp() override {
    Spectres1D.Clear();
    Spectres2D.Clear();
    Spectres3D.Clear();
    auto messages = std::make_unique<RecordingMessageService>();
    // The raw pointer is kept before ownership moves into SetMessageService, so tests can read
    // what was recorded. It stays valid until TearDown installs nullptr.
    messages_ = messages.get();
    SetMessageService(std::move(messages));
    auto dialogs = std::make_unique<RecordingDialogService>();
    // Same pattern as the message service. Tests that install another dialog service set dialogs_
    // to nullptr, because this recorder is then no longer the installed one.
    dialogs_ = dialogs.get();
    SetDialogService(std::move(dialogs));
    SetAppSettings(std::make_unique<MemorySettings>());
    // The process id keeps test processes running side by side in separate folders. remove_all
    // clears anything left by an earlier run that had the same id.
    dir_ = fs::temp_directory_path() / ("veltrane_graph2dops_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The experiment folder is the temporary folder, so the "Get" button searches it and the test
    // files land there.
    Logbook().SetExperimentFolder(dir_.string());
    // "ACUP": 128 x 128, X = Y = 0..127, Value = i + 1000 j, monitor 1000.
    spectre& s = *Spectres2D.Slot(AllocateSpectrum(Spectres2D, "ACUP", 128, 128, 1));
    // The window's monitor box starts from this count; DivideByTheMonitorBox asserts it reads
    // 1000.
    s.MonitorCount = 1000;
    for (int i = 0; i < 128; ++i)
      for (int j = 0; j < 128; ++j) {
        s.Points(i, j, 0).X = i;
        s.Points(i, j, 0).Y = j;
        // Each value encodes its indices. Point (5, 3) holds 5 + 3000 = 3005, and point (2, 1)
        // holds 1002.
        s.Points(i, j, 0).Value = i + 1000.0 * j;
      }
    // "data3D": 32 x 64 x 8, Z = 5 k, Value 1 + k.
    spectre& t = *Spectres3D.Slot(AllocateSpectrum(Spectres3D, "data3D", 32, 64, 8));
    t.MonitorCount = 77;
    for (int i = 0; i < 32; ++i)
      for (int j = 0; j < 64; ++j)
        for (int k = 0; k < 8; ++k) {
          TSpectrumPoint& p = t.Points(i, j, k);
          p.X = i;
          p.Y = j;
          // The planes sit at Z = 0, 5, ..., 35. A range of Z = 0..30 therefore takes the planes k
          // = 0..6.
          p.Z = 5.0 * k;
          // Summing planes k = 0..6 gives 1 + 2 + ... + 7 = 28, which is the value the projection
          // test expects at every (i, j).
          p.Value = 1 + k;
        }
    w_ = std::make_unique<Tgraph2DForm>();
    w_->FormCreate();
    // The window state is cleared so the resize below applies to a normal, non-maximized window.
    w_->setWindowState(Qt::WindowNoState);
    w_->resize(700, 670);
    w_->show();
    // Pending show and layout events run here, so every test starts on a window that is already
    // laid out.
    QCoreApplication::processEvents();
  }
  // The window is destroyed first, while the stores and services it was built over still exist.
  // The services and stores are reset after it.
  void TearDown() override {
    w_.reset();
    // The arithmetic test points these globals at dialogs it owns, and those dialogs die with that
    // test. Resetting them keeps later tests from seeing stale pointers.
    dialogaddform = nullptr;
    dialogscaladdform = nullptr;
    SetMessageService(nullptr);
    SetDialogService(nullptr);
    SetAppSettings(nullptr);
    Spectres1D.Clear();
    Spectres2D.Clear();
    Spectres3D.Clear();
    fs::remove_all(dir_);
  }
  // The entry of the menu bar reached through the path of captions.
  QAction* Entry(std::initializer_list<const char*> path) {
    QList<QAction*> actions = w_->MenuBar->actions();
    QAction* found = nullptr;
    for (const char* caption : path) {
      found = nullptr;
      for (QAction* a : actions)
        if (a->text() == caption) found = a;
      if (found == nullptr) return nullptr;
      if (found->menu() != nullptr) actions = found->menu()->actions();
    }
    return found;
  }
  // Requires the entry to exist and be enabled before triggering it. A failed ASSERT here only
  // leaves this helper, so the calling test goes on.
  void Trigger(std::initializer_list<const char*> path) {
    QAction* a = Entry(path);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->isEnabled());
    a->trigger();
  }
  // Value of point (i, j) on plane 0 of a 2D spectrum. Precondition: the spectrum exists, because
  // the result of GetSpectrum is dereferenced directly.
  static double V(const std::string& name, int i, int j) {
    return GetSpectrum(Spectres2D, name)->Points(i, j, 0).Value;
  }

  Tgraph2DForm& W() { return *w_; }
  std::unique_ptr<Tgraph2DForm> w_;
  RecordingMessageService* messages_ = nullptr;
  RecordingDialogService* dialogs_ = nullptr;
  fs::path dir_;
};

// Every top-level entry except the "Graph2D :" caption must be enabled, along with each direct
// child of its menu. Deeper submenus are not walked. The shortcuts and tooltip are checked by
// path.
TEST_F(Graph2DOpsTest, EveryMenuEntryIsLive) {
  for (QAction* top : W().MenuBar->actions()) {
    if (top->text() == "Graph2D :") continue;
    EXPECT_TRUE(top->isEnabled()) << top->text().toStdString();
    if (QMenu* m = top->menu()) {
      for (QAction* a : m->actions()) {
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
      }
    }
  }
  ASSERT_NE(Entry({"&Operation", "Delete2D"}), nullptr);
  EXPECT_EQ(Entry({"&Operation", "Delete2D"})->shortcut(), QKeySequence("Ctrl+Del"));
  EXPECT_EQ(Entry({"&File", "Open"})->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(Entry({"&File", "Read from File", "Read from KEVO"})->toolTip(), ".dat format only");
}

// Dividing by the monitor box value of 1000 turns point (5, 3) from 3005 into 3.005 and sets the
// monitor count to 1. With the box at 0, the values stay unchanged and exactly one message is
// recorded.
TEST_F(Graph2DOpsTest, DivideByTheMonitorBox) {
  ASSERT_DOUBLE_EQ(W().moniteur->GetValue(), 1000);
  Trigger({"&Operation", "/ Moniteur"});
  EXPECT_DOUBLE_EQ(V("ACUP", 5, 3), 3.005);
  EXPECT_EQ(GetSpectrum(Spectres2D, "ACUP")->MonitorCount, 1.0);
  W().moniteur->SetValue(0);
  Trigger({"&Operation", "/ Moniteur"});
  EXPECT_DOUBLE_EQ(V("ACUP", 5, 3), 3.005);
  ASSERT_EQ(messages_->texts.size(), 1u);
}

// Losing focus on the X centre box computes the circular sum and stores it in the 1D store as
// "SC", with more than 60 points.
TEST_F(Graph2DOpsTest, LeavingXcenStoresTheCircularSum) {
  QFocusEvent out(QEvent::FocusOut);
  QCoreApplication::sendEvent(W().Xcen, &out);
  const spectre* sc = GetSpectrum(Spectres1D, "SC");
  ASSERT_NE(sc, nullptr);
  EXPECT_GT(sc->Nx, 60);
  // The button stores it once more, under the same name.
  W().CalculateCircularSumButton->click();
  // Counting across every slot from 1 to kSlots shows that a second store under the same name
  // replaces the first instead of adding a copy.
  int count = 0;
  for (int n = 1; n <= spectlist::kSlots; ++n)
    if (const spectre* s = Spectres1D.Slot(n)) count += s->Name == "SC";
  EXPECT_EQ(count, 1);
}

// Choosing a mask type relabels the parameter boxes, and the boxes stay disabled until the mask
// check box is clicked. A rectangle from (10, 20) to (30, 40) sets 1 at both corners and 0 just
// outside at (9, 20).
TEST_F(Graph2DOpsTest, MaskPageLabelsBoxesAndSetMask) {
  W().TypeMaskCombo->setCurrentText("ringed-sector");
  EXPECT_EQ(W().ParamLabel3->text(), "Amin");
  EXPECT_EQ(W().ParamLabel6->text(), "Rmax");
  W().TypeMaskCombo->setCurrentText("rectangle");
  EXPECT_EQ(W().ParamLabel1->text(), "Xmin");
  EXPECT_EQ(W().ParamLabel5->text(), "");
  EXPECT_FALSE(W().ParamBox1->isEnabled());
  W().CheckBoxMasks->click();
  EXPECT_TRUE(W().ParamBox1->isEnabled());
  EXPECT_TRUE(W().ParamBox6->isEnabled());
  W().ParamBox1->SetValue(10);
  W().ParamBox2->SetValue(20);
  W().paramBox3->SetValue(30);
  W().ParamBox4->SetValue(40);
  W().MaskButton->click();
  EXPECT_EQ(V("Masque1", 10, 20), 1.0);
  EXPECT_EQ(V("Masque1", 9, 20), 0.0);
  EXPECT_EQ(V("Masque1", 30, 40), 1.0);
}

// StoredSpectraRecorder collects each status line, prefixed with the store kind. The mask and the
// expression line each add one entry, in order.
TEST_F(Graph2DOpsTest, MaskAndExpressionLineNameTheirSpectraInTheStatusLine) {
  StoredSpectraRecorder status;
  W().TypeMaskCombo->setCurrentText("rectangle");
  W().CheckBoxMasks->click();
  W().ParamBox1->SetValue(10);
  W().ParamBox2->SetValue(20);
  W().paramBox3->SetValue(30);
  W().ParamBox4->SetValue(40);
  W().MaskButton->click();
  EXPECT_EQ(status.shown, std::vector<std::string>{"2D: Masque1"});
  W().MiniParserBox->setText("twice=2*ACUP");
  // A Return key press sent straight to the line edit is what runs the expression; setText alone
  // does not.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(W().MiniParserBox, &enter);
  EXPECT_EQ(status.shown, (std::vector<std::string>{"2D: Masque1", "2D: twice"}));
  ASSERT_NE(GetSpectrum(Spectres2D, "twice"), nullptr);
}

// A 3D spectrum is projected into "ACUP", then single slices are taken, then the projection axes
// are swapped. Sizes, values and range boxes are checked after each step.
TEST_F(Graph2DOpsTest, ReplotProjectsData3DAndSlicesSetTheRange) {
  // Choosing "data3D" from the list replots with X, Y: the sum of the planes Z = 0..30.
  W().UpdateChoixSpectre3D();
  // setCurrentIndex does not emit activated, so the signal is emitted directly, as a user's pick
  // would. The replot gives 32 x 64 points, each the sum 28 of planes k = 0..6, with data3D's
  // monitor count 77.
  emit W().ChoixSpectre3D->activated(0);
  spectre* d = GetSpectrum(Spectres2D, "ACUP");
  ASSERT_EQ(d->Nx, 32);
  ASSERT_EQ(d->Ny, 64);
  EXPECT_EQ(d->Points(3, 4, 0).Value, 28.0);
  EXPECT_EQ(d->MonitorCount, 77);
  EXPECT_EQ(W().DataMap.size(), QSize(32, 64));
  // The slice spin box tops out at Nz = 8.
  EXPECT_EQ(W().SliceNumber->maximum(), 8);
  // Slice 3 sets the range from 5.01 to 10. Only plane k = 2 (Z = 10) falls in it, so point (3, 4)
  // holds 3. Slice 1 sets 0..0, which selects plane k = 0 with value 1.
  W().SliceNumber->setValue(3);
  EXPECT_DOUBLE_EQ(W().ltMinProj->GetValue(), 5.01);
  EXPECT_DOUBLE_EQ(W().ltMaxProj->GetValue(), 10);
  EXPECT_EQ(V("ACUP", 3, 4), 3.0);
  W().SliceNumber->setValue(1);
  EXPECT_DOUBLE_EQ(W().ltMinProj->GetValue(), 0);
  EXPECT_DOUBLE_EQ(W().ltMaxProj->GetValue(), 0);
  EXPECT_EQ(V("ACUP", 3, 4), 1.0);
  W().Xprojection[2]->setChecked(true);
  W().Yprojection[0]->setChecked(true);
  W().ltMaxProj->SetValue(30);
  // With the other axis choice and the range up to 30, the replot gives 8 x 32 points. Point (2,
  // 5) has X = 10, which is 5 x 2 from the Z spacing, and Y = 5.
  W().ReplotButton->click();
  d = GetSpectrum(Spectres2D, "ACUP");
  EXPECT_EQ(d->Nx, 8);
  EXPECT_EQ(d->Ny, 32);
  EXPECT_EQ(d->Points(2, 5, 0).X, 10.0);
  EXPECT_EQ(d->Points(2, 5, 0).Y, 5.0);
}

// After "data3D" is deleted, the 3D chooser moves to the first spectrum that is left ("other") and
// lists only that one.
TEST_F(Graph2DOpsTest, Delete3DChoosesTheFirstRemaining) {
  AllocateSpectrum(Spectres3D, "other", 2, 2, 2);
  W().UpdateChoixSpectre3D();
  W().ChoixSpectre3D->setCurrentIndex(0);
  ASSERT_EQ(W().ChoixSpectre3D->currentText(), "data3D");
  Trigger({"&Operation", "Delete3D"});
  EXPECT_EQ(GetSpectrum(Spectres3D, "data3D"), nullptr);
  EXPECT_EQ(W().ChoixSpectre3D->currentText(), "other");
  EXPECT_EQ(W().ChoixSpectre3D->count(), 1);
}

// Deleting the only 2D spectrum empties the store and leaves the chooser text empty.
TEST_F(Graph2DOpsTest, Delete2DEmptiesTheChooserWhenNothingIsLeft) {
  Trigger({"&Operation", "Delete2D"});
  EXPECT_EQ(Spectres2D.Count(), 0);
  EXPECT_EQ(W().ChoixSpectre->currentText(), "");
}

// The arithmetic menu entries preset the operation of the dialogs that the globals point to and
// bring those dialogs back from minimized. The calculations then run through the dialogs' own
// buttons.
TEST_F(Graph2DOpsTest, ArithmeticMenusRestoreThePresetDialogs) {
  auto add = std::make_unique<Tdialogaddform>();
  auto scal = std::make_unique<Tdialogscaladdform>();
  dialogaddform = add.get();
  dialogscaladdform = scal.get();
  add->FormCreate();
  scal->FormCreate();
  Trigger({"&Operation", "Scalar", "Division"});
  EXPECT_EQ(scal->operation->currentText(), "/");
  EXPECT_FALSE(scal->isMinimized());
  Trigger({"&Operation", "Between spectra", "Soustraction"});
  EXPECT_EQ(add->operation->currentText(), "-");
  // A + A into A doubles A.
  add->spectre1DropDown();
  // Only "ACUP" is in the 2D store, so the drop-down offers one target.
  EXPECT_EQ(add->spectre3->count(), 1);
  add->spectre1->setEditText("ACUP");
  add->spectre2->setEditText("ACUP");
  add->spectre3->setEditText("ACUP");
  add->operation->setEditText("+");
  add->calculer->click();
  // ACUP + ACUP into ACUP: point (2, 1) goes from 1002 to 2004.
  EXPECT_EQ(V("ACUP", 2, 1), 2004.0);
  add->operation->setEditText("x");
  add->calculer->click();
  // With operation "x" the value stays at 2004.
  EXPECT_EQ(V("ACUP", 2, 1), 2004.0);
  scal->spectre1->setEditText("ACUP");
  scal->spectre3->setEditText("half");
  scal->operation->setEditText("/");
  scal->scalarBox->SetValue(4);
  scal->calculer->click();
  // ACUP / 4 into a new spectrum "half": 2004 / 4 = 501, and the result keeps the 128-point width.
  EXPECT_EQ(V("half", 2, 1), 501.0);
  EXPECT_EQ(GetSpectrum(Spectres2D, "half")->Nx, 128);
  scal->annuler->click();
  EXPECT_TRUE(scal->isMinimized());
}

// Printing to a PDF printer has to succeed and produce a file of more than 1000 bytes.
TEST_F(Graph2DOpsTest, PrintsTheWindowToAPdfPage) {
  const fs::path pdf = dir_ / "print.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf.string()));
  ASSERT_TRUE(W().PrintForm(printer));
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_GT(fs::file_size(pdf), 1000u);
}

// The typed bare name "picture" gets the .bmp extension. The file read back has the size of the
// view's bitmap and the same colour at (3, 3).
TEST_F(Graph2DOpsTest, BitmapFileHoldsTheVisibleImage) {
  dialogs_->files = {(dir_ / "picture").string()};
  Trigger({"&File", "Save to File", "Save to Bitmap"});
  QImage back;
  ASSERT_TRUE(back.load(QString::fromStdString((dir_ / "picture.bmp").string()), "BMP"));
  EXPECT_EQ(back.size(), W().ImgView->Bitmap().size());
  // Only the RGB bits are compared, so an alpha channel dropped by the BMP format does not count.
  EXPECT_EQ(back.pixel(3, 3) & 0xFFFFFF, W().ImgView->Bitmap().pixel(3, 3) & 0xFFFFFF);
}

// Each save entry sets its own file type: a bare name gets the extension
// of that entry, also after another entry, and none where the entry's writer
// names the file itself or writes it as typed. Every dialog has a caption.
TEST_F(Graph2DOpsTest, EverySaveEntryWritesTheExtensionOfItsOwn) {
  // The desktop-like service records captions and replace questions. The fixture's recorder is no
  // longer installed, hence the nulled pointer.
  auto desktop = std::make_unique<DesktopLikeDialogService>();
  DesktopLikeDialogService& d = *desktop;
  SetDialogService(std::move(desktop));
  dialogs_ = nullptr;
  {
    // The blocker keeps the chooser's signals from firing. "data3D" is named for Save3D without a
    // replot replacing "ACUP".
    const QSignalBlocker block(W().ChoixSpectre3D);
    W().ChoixSpectre3D->setEditText("data3D");
  }
  // `question`: an entry that replaces an existing file has its dialog ask
  // first; the NeXus and HDF saves never replace one (they refuse it or write
  // into it), so their dialogs do not offer to.
  constexpr ReplaceQuestion ask = ReplaceQuestion::Ask;
  // Each case gives the entry, the name typed in its dialog, the file that must appear and the
  // replace question its dialog must get. A second Save2D runs last to show that earlier entries'
  // extensions do not carry over.
  constexpr ReplaceQuestion dontAsk = ReplaceQuestion::DontAsk;
  const struct {
    std::initializer_list<const char*> entry;
    const char* typed;
    const char* written;
    ReplaceQuestion question;
  } cases[] = {
      {{"&File", "Save2D"}, "a", "a.2D", ask},
      {{"&File", "Save to File", "Save to Bitmap"}, "pic", "pic.bmp", ask},
      {{"&File", "Save3D"}, "cube", "cube.3D", ask},
      {{"&File", "Save to File", "Save to KEVO"}, "kevo", "kevo.dat", ask},
      {{"&File", "Save to File", "Save to ASCII"}, "table", "table.txt", ask},
      {{"&File", "Save to NeXus"}, "nx", "nx.nxs", dontAsk},
      {{"&File", "Save to HDF"}, "h", "h.hdf", dontAsk},
      {{"&File", "Save to File", "Save To Binary (signed 32 bits)"}, "raw32", "raw32", ask},
      {{"&File", "Old version", "Sauver le spectre (old version)"}, "old", "old.spe", ask},
      {{"&File", "Save2D"}, "b", "b.2D", ask},
  };
  std::set<std::string> typed, expected;
  std::vector<ReplaceQuestion> questions;
  // Each case feeds one typed name to the dialog, triggers the entry and checks the written file
  // right away.
  for (const auto& c : cases) {
    d.files = {(dir_ / c.typed).string()};
    Trigger(c.entry);
    EXPECT_TRUE(fs::exists(dir_ / c.written)) << c.written;
    questions.push_back(c.question);
    typed.insert(c.typed);
    expected.insert(c.written);
  }
  // No file under a typed name with another extension.
  std::set<std::string> written;
  // Files are collected by stem, so a typed name saved under a wrong extension would show up here
  // and break the set comparison.
  for (const auto& e : fs::directory_iterator(dir_))
    if (typed.count(e.path().stem().string()) != 0) written.insert(e.path().filename().string());
  EXPECT_EQ(written, expected);
  // The streamed message is only evaluated when the expectation fails, so front() is not reached
  // on an empty list.
  EXPECT_TRUE(messages_->texts.empty()) << messages_->texts.front();
  // Exactly one dialog per case, each with a non-empty caption, and the replace questions in the
  // same order as the cases.
  ASSERT_EQ(d.captions.size(), std::size(cases));
  EXPECT_EQ(d.replaceQuestions, questions);
  for (const std::string& caption : d.captions) EXPECT_FALSE(caption.empty());
  EXPECT_EQ(d.captions[1], "Save to Bitmap");
  // The 3D file holds the 3D spectrum: it opens into the 3D store.
  Spectres3D.Clear();
  d.files = {(dir_ / "cube.3D").string()};
  Trigger({"&File", "Open"});
  ASSERT_NE(GetSpectrum(Spectres3D, "cube"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres3D, "cube")->Nz, 8);
  EXPECT_EQ(d.captions.back(), "Open");
}

// A save dialog answered by Enter (the name it proposes) or by a typed name.
class EnterDialogService : public RecordingDialogService {
 public:
  // Records the caption, the replace question and the proposed file name without its folder. An
  // empty typed list cancels. Otherwise the front entry is taken: a non-empty one replaces the
  // name inside the proposed folder, and "" keeps the proposal as Enter would.
  bool SaveFile(const std::string& caption, const std::string& filter, std::string& file,
                ReplaceQuestion question) override {
    captions.push_back(caption);
    replaceQuestions.push_back(question);
    proposed.push_back(std::filesystem::path(file).filename().string());
    if (typed.empty()) return false;
    const std::string t = typed.front();
    typed.erase(typed.begin());
    if (!t.empty()) file = (std::filesystem::path(file).parent_path() / t).string();
    (void)filter;
    return true;
  }
  std::vector<std::string> typed;  // "" is Enter
  std::vector<std::string> proposed;
};

// Enter in a save dialog writes the data of the entry under the entry's own
// extension, also when the name comes from an entry of another kind; the
// name an entry sets itself (the chooser's) stays.
TEST_F(Graph2DOpsTest, EnterNeverWritesUnderAnotherEntrysExtension) {
  // Trace of the proposals: the old-version save proposes "ACUP" and gets "old2.spe" typed; Bitmap
  // then proposes "old2.bmp" and takes it. Save3D proposes "old2.3D" and gets "cube2" typed, ASCII
  // proposes "cube2.txt", Binary proposes bare "cube2", and Save2D proposes the chooser's "ACUP".
  auto service = std::make_unique<EnterDialogService>();
  EnterDialogService& d = *service;
  SetDialogService(std::move(service));
  dialogs_ = nullptr;
  {
    const QSignalBlocker block(W().ChoixSpectre3D);
    W().ChoixSpectre3D->setEditText("data3D");
  }
  d.typed = {"old2.spe", ""};
  Trigger({"&File", "Old version", "Sauver le spectre (old version)"});
  Trigger({"&File", "Save to File", "Save to Bitmap"});
  d.typed = {"cube2", "", ""};
  Trigger({"&File", "Save3D"});
  Trigger({"&File", "Save to File", "Save to ASCII"});
  Trigger({"&File", "Save to File", "Save To Binary (signed 32 bits)"});
  d.typed = {""};
  Trigger({"&File", "Save2D"});
  EXPECT_EQ(d.proposed, (std::vector<std::string>{"ACUP", "old2.bmp", "old2.3D", "cube2.txt",
                                                  "cube2", "ACUP"}));
  EXPECT_TRUE(messages_->texts.empty()) << messages_->texts.front();
  QImage picture;
  EXPECT_TRUE(picture.load(QString::fromStdString((dir_ / "old2.bmp").string()), "BMP"));
  spectre old;
  LoadSpectrumSpe(old, (dir_ / "old2.spe").string());
  EXPECT_EQ(old.Nx, 128);
  // The 3D file is still one, beside the text table and the bare binary map.
  Spectres3D.Clear();
  // With the typed list empty, any dialog opened from here on would cancel.
  d.typed.clear();
  dialogs_ = nullptr;
  // Opening the file through the 3D path returns 3 and stores "cube2" in the 3D store, so the 3D
  // save wrote 3D data.
  EXPECT_EQ(graph2d::OpenSpectrumFile((dir_ / "cube2.3D").string()), 3);
  ASSERT_NE(GetSpectrum(Spectres3D, "cube2"), nullptr);
  EXPECT_TRUE(fs::exists(dir_ / "cube2.txt"));
  // The bare binary map holds 4 bytes for each of the 128 x 128 points of "ACUP".
  EXPECT_EQ(fs::file_size(dir_ / "cube2"), 128u * 128 * 4);
  EXPECT_TRUE(fs::exists(dir_ / "ACUP.2D"));
}

// "Save to HDF" onto an existing file updates that file in place through the
// checker process; a refusal of the writer is the one message.
TEST_F(Graph2DOpsTest, SaveToHdfUpdatesAnExistingFile) {
  const fs::path file = dir_ / "map.hdf";
  spectre small;
  small.Allocate(4, 4, 1);
  ResetSpectrumPoints(small);
  ASSERT_TRUE(SaveSpectrumHdf(small, file.string()));
  // The runner starts the external checker, with limits derived from the task's byte count.
  SetNexusCheckRunner([](const TNexusCheckTask& task) {
    return RunNexusCheckProcess(NXCHECK_EXE, task, NexusCheckLimitsFor(task.bytes));
  });
  // The destructor clears the runner whichever way the test ends, including an early ASSERT
  // return.
  struct Restore {
    ~Restore() { SetNexusCheckRunner(nullptr); }
  } restore;
  dialogs_->files = {file.string()};
  Trigger({"&File", "Save to HDF"});  // "ACUP" is 128 x 128
  EXPECT_EQ(messages_->texts,
            std::vector<std::string>{"Cannot write file " + file.string() +
                                     ": Size of new data too large for existing item"});

  SetNexusCheckRunner(nullptr);
  fs::remove(file);
  spectre same;
  same.Allocate(128, 128, 1);
  ResetSpectrumPoints(same);
  ASSERT_TRUE(SaveSpectrumHdf(same, file.string()));
  // An unchanged inode before and after the save shows the file was updated in place, not removed
  // and recreated.
  const auto inode = [&] {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_ino;
  };
  const auto before = inode();
  // The window shows the wait cursor while the save runs.
  std::vector<bool> waiting;
  // Each checker call records whether the wait cursor is the override at that moment. Three calls
  // are expected, and no override cursor may remain afterwards.
  SetNexusCheckRunner([&](const TNexusCheckTask& task) {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    waiting.push_back(cursor != nullptr && cursor->shape() == Qt::WaitCursor);
    return RunNexusCheckProcess(NXCHECK_EXE, task, NexusCheckLimitsFor(task.bytes));
  });
  messages_->texts.clear();
  dialogs_->files = {file.string()};
  Trigger({"&File", "Save to HDF"});
  EXPECT_TRUE(messages_->texts.empty()) << messages_->texts.front();
  EXPECT_EQ(waiting, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(inode(), before);
  const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(fid, 0);
  std::vector<double> z(128 * 128);
  const hid_t ds = H5Dopen2(fid, "/z", H5P_DEFAULT);
  EXPECT_GE(H5Dread(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, z.data()), 0);
  H5Dclose(ds);
  H5Fclose(fid);
  // HDF stores the map row-major with Y outermost. Point (3, 5) is element 5 x 128 + 3 = 643 and
  // holds 3 + 5000.
  EXPECT_EQ(z[5 * 128 + 3], 3 + 1000.0 * 5);  // point (3, 5): element [5][3]
}

// Files whose axis, signal or monitor count holds texts, or whose top or
// entry group cannot be listed, read through the checker by "Read from
// NeXus" and "Read from Nex QNL": one message naming the file (and the
// item), and nothing is stored.
TEST_F(Graph2DOpsTest, ATextItemOrAnUnlistedGroupIsOneMessageNamingTheFile) {
  spectre curve;
  curve.Allocate(4, 1, 1);
  ResetSpectrumPoints(curve);
  const std::string sound = (dir_ / "sound.nxs").string();
  ASSERT_TRUE(SaveSpectrumNeXus(curve, sound));
  const auto files = nexus_test_items::RefusedFiles(dir_.string(), sound,
                                                    {nexus_test_items::TNotNumeric::FixedText});
  ASSERT_EQ(files.size(), 9u);
  SetNexusCheckRunner([](const TNexusCheckTask& task) {
    return RunNexusCheckProcess(NXCHECK_EXE, task, NexusCheckLimitsFor(task.bytes));
  });
  struct Restore {
    ~Restore() { SetNexusCheckRunner(nullptr); }
  } restore;
  // For each file: exactly the expected message, nothing stored under the file's stem, and the 2D
  // chooser still on "ACUP".
  for (const auto& [file, lab, message] : files) {
    SCOPED_TRACE(file);
    messages_->texts.clear();
    dialogs_->files = {file};
    if (lab)
      Trigger({"&File", "Read from Nex QNL"});
    else
      Trigger({"&File", "Read from NeXus"});
    EXPECT_EQ(messages_->texts, std::vector<std::string>{message});
    EXPECT_EQ(GetSpectrum(Spectres2D, fs::path(file).stem().string()), nullptr);
    EXPECT_EQ(W().ChoixSpectre->currentText(), "ACUP");
  }
}

// A 3D binary file opened through "Open" goes to the 3D store. The 2D chooser and the drawn bitmap
// stay as they were.
TEST_F(Graph2DOpsTest, OpenOfA3DFileLeavesTheImage) {
  spectre t;
  t.Allocate(2, 2, 3);
  ResetSpectrumPoints(t);
  SaveSpectrumBinary(t, (dir_ / "sample.3Dd").string());
  const QImage before = W().ImgView->Bitmap();
  dialogs_->files = {(dir_ / "sample.3Dd").string()};
  Trigger({"&File", "Open"});
  EXPECT_NE(GetSpectrum(Spectres3D, "sample"), nullptr);
  EXPECT_EQ(W().ChoixSpectre->currentText(), "ACUP");
  EXPECT_EQ(W().ImgView->Bitmap(), before);
}

// Two files share the digits 8888. With the spin box's starting number, "run18888.2D" is read and
// "run8888.2Du" is not. The chooser and the data map switch to the read file.
TEST_F(Graph2DOpsTest, GetOpensTheFirstMatchingFileOfTheExperimentFolder) {
  spectre a;
  a.Allocate(4, 5, 1);
  ResetSpectrumPoints(a);
  a.MonitorCount = 3;
  SaveSpectrumBinary(a, (dir_ / "run18888.2D").string());
  SaveSpectrumBinary(a, (dir_ / "run8888.2Du").string());
  // The folder as typed in the logbook window, with "\".
  std::string typed = dir_.string();
  // The folder is given with backslashes, and the lookup still finds the file.
  std::replace(typed.begin(), typed.end(), '/', '\\');
  Logbook().SetExperimentFolder(typed);
  W().GetFileButton->click();
  EXPECT_NE(GetSpectrum(Spectres2D, "run18888"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres2D, "run8888"), nullptr);
  EXPECT_EQ(W().ChoixSpectre->currentText(), "run18888");
  EXPECT_EQ(W().DataMap.size(), QSize(4, 5));
  // No file carries the number 4242, so the button gives exactly the one "File not Found" message.
  W().FileNrSpinEdit->setValue(4242);
  W().GetFileButton->click();
  ASSERT_EQ(messages_->texts.size(), 1u);
  EXPECT_EQ(messages_->texts[0],
            "File not Found. Make sure you have defined the path in the LogFile window.");
  // Each click moves the file type button to the next extension in this order.
  for (const char* next : {".nex", ".nxs", ".dat", ".2D"}) {
    W().FileTypeButton->click();
    EXPECT_EQ(W().FileTypeButton->text(), next);
  }
}

TEST_F(Graph2DOpsTest, ThreeColumnFileKeepsTheOldBounds) {
  {
    // The header is a comment line, then Nx = 2 and Ny = 3, then the rows with X varying fastest.
    // Values reach 3e6, yet the Z maximum box keeps its old value.
    std::ofstream out(dir_ / "map.txt");
    out << "comment\n2\n3\n";
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 2; ++i) out << i << " " << j << " " << 1e6 * (i + j) << "\n";
  }
  const double zmax = W().ZmaxBox->GetValue();
  dialogs_->files = {(dir_ / "map.txt").string()};
  Trigger({"&File", "Read from File", "Read 3 columns file (X,Y,Z)"});
  ASSERT_NE(GetSpectrum(Spectres2D, "map"), nullptr);
  EXPECT_EQ(W().ChoixSpectre->currentText(), "map");
  EXPECT_DOUBLE_EQ(W().ZmaxBox->GetValue(), zmax);
  EXPECT_EQ(W().DataMap.size(), QSize(2, 3));
}

// The old-version reader ignores the stored axes and uses the indices instead. Point (2, 1) reads
// back with X = 2, Y = 1 and value 2 + 10 x 1 = 12.
TEST_F(Graph2DOpsTest, OldVersionReaderSetsTheIndicesAsAxes) {
  spectre s;
  s.Name = "old";
  s.Allocate(3, 2, 1);
  ResetSpectrumPoints(s);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) {
      s.Points(i, j, 0).X = 0.5 + i;
      s.Points(i, j, 0).Y = 7.0 * j;
      s.Points(i, j, 0).Value = i + 10 * j;
    }
  const std::string file = SaveSpectrumSpe(s, (dir_ / "old").string());
  dialogs_->files = {file};
  Trigger({"&File", "Old version", "Lire un spectre (old version)"});
  const spectre* r = GetSpectrum(Spectres2D, "old");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Points(2, 1, 0).X, 2.0);
  EXPECT_EQ(r->Points(2, 1, 0).Y, 1.0);
  EXPECT_EQ(r->Points(2, 1, 0).Value, 12.0);
}

// The header announces 2 x 3 x 4 = 24 rows, but only 23 follow. The read gives one message and
// leaves "data3D" at its old size.
TEST_F(Graph2DOpsTest, FourColumnFileWithAMissingLineKeepsData3D) {
  {
    std::ofstream out(dir_ / "four.txt");
    out << "c\n2\n3\n4\n";
    for (int n = 0; n < 23; ++n) out << "1 2 3 4\n";
  }
  dialogs_->files = {(dir_ / "four.txt").string()};
  Trigger({"&File", "Read from File", "Read 4 columns file (X,Y,t,Z)"});
  EXPECT_EQ(GetSpectrum(Spectres3D, "data3D")->Nx, 32);
  ASSERT_EQ(messages_->texts.size(), 1u);
}

// Every text reader of the window refuses a binary file and a page of prose
// with a message naming the file it read and the line; the stores and the
// image stay as they were.
TEST_F(Graph2DOpsTest, TextReadersRefuseBinaryFilesAndProse) {
  const struct {
    std::initializer_list<const char*> menu;
    const char* chosen;
    const char* read;  // the file the reader opens
  } readers[] = {
      {{"&File", "Read from File", "Read 3 columns file (X,Y,Z)"}, "m.txt", "m.txt"},
      {{"&File", "Read from File", "Read free (X,Y,Z)"}, "m.txt", "m.txt"},
      {{"&File", "Read from File", "Read 4 columns file (X,Y,t,Z)"}, "m.txt", "m.txt"},
      {{"&File", "Read from File", "Read HADAS PSD image"}, "m.txt", "m.txt"},
      {{"&File", "Read from File", "Read HADAS glatt (after smoothing)"}, "g.dat", "g.x"},
      {{"&File", "Read from File", "Read ZELM calculation"}, "m.out", "m.out"},
      {{"&File", "Read from File", "Lecture LAMP D17"}, "m.txt", "m.txt"},
      {{"&File", "Read from File", "Read from Matlab"}, "m.txt", "m.txt"},
  };
  const std::pair<const char*, std::string> contents[] = {{"binary", refused::BinaryBytes()},
                                                          {"prose", refused::ProseText()}};
  const refused::Snapshot before = refused::Stores();
  for (const auto& r : readers)
    for (const auto& [kind, bytes] : contents) {
      // The label names the last menu caption and the content kind in each failure message.
      const std::string what = std::string(*(r.menu.end() - 1)) + ", " + kind;
      // The file the reader opens is rewritten with this content before each trigger, while the
      // dialog returns the chosen name.
      std::ofstream(dir_ / r.read, std::ios::binary) << bytes;
      dialogs_->files = {(dir_ / r.chosen).string()};
      messages_->texts.clear();
      Trigger(r.menu);
      ASSERT_EQ(messages_->texts.size(), 1u) << what;
      refused::ExpectRefusalMessage(messages_->texts[0], (dir_ / r.read).string(), what);
      // The snapshot taken before the loop must match after every refusal, so a refused read
      // leaves every store unchanged.
      EXPECT_EQ(refused::Stores(), before) << what;
      EXPECT_EQ(W().ChoixSpectre->currentText(), "ACUP") << what;
    }
}

// Extra columns and blank lines at the end of a table are read as before.
TEST_F(Graph2DOpsTest, TablesWithExtraColumnsAndATrailingBlankLineStillRead) {
  const struct {
    std::initializer_list<const char*> menu;
    const char* text;
    int store;  // 2 or 3
    const char* name;
    double value;  // of the point (1, 0, 0)
  } cases[] = {
      {{"&File", "Read from File", "Read 3 columns file (X,Y,Z)"},
       "c\n2\n1\n0 0 5 9 9\n1 0 6 9 9\n\n",
       2,
       "t",
       6},
      {{"&File", "Read from File", "Read free (X,Y,Z)"},
       "c\n0 1 1 9\n0 1 1 9\n0 0 5 9\n1 0 6 9\n\n",
       2,
       "t",
       6},
      {{"&File", "Read from File", "Read 4 columns file (X,Y,t,Z)"},
       "c\n2\n1\n1\n0 0 0 5 9\n1 0 0 6 9\n\n",
       3,
       "data3D",
       6},
      {{"&File", "Read from File", "Read ZELM calculation"},
       "0 0 0 9\n1 0 1 9\n0 1 2 9\n1 1 3 9\n\n",
       2,
       "t",
       10},
      {{"&File", "Read from File", "Read from Matlab"},
       "0 0 0 9\n0 1 1 9\n1 0 6 9\n1 1 3 9\n\n",
       2,
       "t",
       6},
  };
  for (const auto& c : cases) {
    const std::string what = *(c.menu.end() - 1);
    std::ofstream(dir_ / "t.txt", std::ios::binary) << c.text;
    dialogs_->files = {(dir_ / "t.txt").string()};
    messages_->texts.clear();
    Trigger(c.menu);
    EXPECT_TRUE(messages_->texts.empty()) << what << ": " << messages_->texts.front();
    // The four-column reader fills the 3D store under "data3D". The other readers store in 2D
    // under the file stem "t".
    const spectre* s = GetSpectrum(c.store == 2 ? Spectres2D : Spectres3D, c.name);
    ASSERT_NE(s, nullptr) << what;
    EXPECT_EQ(s->Points(1, 0, 0).Value, c.value) << what;
  }
}

// The expression stores a new 2D spectrum; point (2, 1) becomes 2 x 1002 + 50 = 2054.
TEST_F(Graph2DOpsTest, MiniParserEvaluatesOnEnter) {
  W().MiniParserBox->setText("MyData=2*ACUP+50");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(W().MiniParserBox, &enter);
  ASSERT_NE(GetSpectrum(Spectres2D, "MyData"), nullptr);
  EXPECT_EQ(V("MyData", 2, 1), 2 * 1002.0 + 50);
}

}  // namespace

namespace {

// The window after a mask, a 3D projection and a file read, grabbed (and,
// when VELTRANE_SCREENSHOT_DIR names a folder, saved) to be looked at.
TEST_F(Graph2DOpsTest, PicturesAfterAMaskAProjectionAndARead) {
  // Events are processed first so the grab shows the finished paint. The image is saved only when
  // the environment variable names a folder.
  const auto save = [this](const char* name) {
    QCoreApplication::processEvents();
    const QImage image = W().grab().toImage();
    EXPECT_FALSE(image.isNull()) << name;
    if (const char* folder = std::getenv("VELTRANE_SCREENSHOT_DIR"))
      image.save(QString::fromLocal8Bit(folder) + "/graph2d_" + name + ".png");
  };
  // Finds the tab page by object name, walks up its parents to the first QTabWidget and selects
  // the page there. A failed ASSERT only leaves the lambda.
  const auto page = [this](const char* name) {
    QWidget* tab = W().findChild<QWidget*>(name);
    ASSERT_NE(tab, nullptr);
    for (QWidget* p = tab->parentWidget(); p != nullptr; p = p->parentWidget())
      if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
        tabs->setCurrentWidget(tab);
        return;
      }
  };
  page("TabMasks");
  W().CheckBoxMasks->click();
  W().TypeMaskCombo->setCurrentText("ring");
  W().ParamBox1->SetValue(64);
  W().ParamBox2->SetValue(64);
  W().paramBox3->SetValue(20);
  W().ParamBox4->SetValue(50);
  W().MaskButton->click();
  // The mask is shown for the picture, and the chooser then goes back to "ACUP".
  W().ChoixSpectre->setEditText("Masque1");
  save("mask");
  W().ChoixSpectre->setEditText("ACUP");
  page("TabProj3D");
  W().UpdateChoixSpectre3D();
  emit W().ChoixSpectre3D->activated(0);
  save("projection");
  {
    std::ofstream out(dir_ / "map.txt");
    out << "comment\n40\n30\n";
    for (int j = 0; j < 30; ++j)
      for (int i = 0; i < 40; ++i) out << i << " " << j << " " << (i - 20) * (j - 15) << "\n";
  }
  dialogs_->files = {(dir_ / "map.txt").string()};
  Trigger({"&File", "Read from File", "Read 3 columns file (X,Y,Z)"});
  W().AutoScaleCheckBox->setChecked(true);
  // The redraw message makes the window repaint with autoscale on before the last picture.
  SendWindowMessage(&W(), WM_GRAPHREDRAW);
  save("read");
}

}  // namespace
