// The contour and surface window and the print and copy dialog, offscreen:
// creation and loading, the shared view state, the settings handlers, the
// cursors and cuts of the mouse, the file menu and the Get button, the
// bitmap and clipboard exports and the dialog's buffer choice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "graphs/TCopyForm.h"
#include "graphs/TGraph2D3DForm.h"
#include "graphs/core/ContourView.h"
#include "graphs/core/PictureBuffers.h"
#include "parser/ui/TEditReal.h"
#include "platform/Services.h"
#include "platform/qt/WindowMessages.h"
#include "spectra/DetectorImages.h"
#include "spectra/SpectrumFiles.h"
#include "spectra/ui/TDropDownComboBox.h"
#include "tests/graphs/desktop_dialogs.h"
#include "tests/graphs/gui_app.h"
#include "tests/graphs/refused_files.h"

namespace fs = std::filesystem;

namespace {

void Put(const std::string& name, int nx, int ny, double scale) {
  const int slot = AllocateSpectrum(Spectres2D, name, nx, ny, 1);
  spectre& s = *Spectres2D.Slot(slot);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      s.Points(i, j).X = i;
      s.Points(i, j).Y = 10 + j;
      s.Points(i, j).Value = scale * (1 + i + 100 * j);
    }
  s.MonitorCount = 77;
  s.TypeX = "pixel x";
  s.TypeY = "pixel y";
}

class Graph2D3DTest : public GuiTest {
 protected:
  void SetUp() override {
    Spectres1D.Clear();
    Spectres2D.Clear();
    PictureBuffers().Clear();
    ContourView = TContourViewState{};
    Put("ACUP", 8, 6, 1);
    Put("other", 5, 4, 2);
    auto m = std::make_unique<RecordingMessageService>();
    messages = m.get();
    SetMessageService(std::move(m));
    auto d = std::make_unique<RecordingDialogService>();
    dialogs = d.get();
    SetDialogService(std::move(d));
    dir = fs::temp_directory_path() /
          ("veltrane_graph2d3d_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    before = QDir::currentPath();
    form = std::make_unique<TGraph2D3DForm>();
    form->FormCreate();
  }
  void TearDown() override {
    form.reset();
    QDir::setCurrent(before);
    SetMessageService(nullptr);
    SetDialogService(nullptr);
    Spectres1D.Clear();
    Spectres2D.Clear();
    PictureBuffers().Clear();
    fs::remove_all(dir);
  }
  // A click of the contour view at the data point (x, y).
  QPointF PixelOf(double x, double y) { return form->ContourMapping().ToPixel(x, y); }
  void Click(Qt::MouseButton b, QPointF p, bool shift = false) {
    form->PaintBoxContourMouseDown(b, p, false, shift);
    form->PaintBoxContourMouseUp(b, p, shift);
  }

  RecordingMessageService* messages = nullptr;
  RecordingDialogService* dialogs = nullptr;
  std::unique_ptr<TGraph2D3DForm> form;
  fs::path dir;
  QString before;
};

}  // namespace

TEST_F(Graph2D3DTest, CreationLoadsAcupAndDrawsTheVisibleView) {
  EXPECT_EQ(form->windowTitle(), "Graph2D3D");
  EXPECT_EQ(form->Edit1->text(), "105 / 0");
  EXPECT_EQ(form->ChoixSpectre->currentText(), "ACUP");
  ASSERT_EQ(form->ChoixSpectre->count(), 2);
  EXPECT_EQ(form->ChoixSpectre->itemText(1), "other");
  EXPECT_EQ(ContourView.ValueGrid.Nx(), 8);
  EXPECT_EQ(ContourView.DataZMax, 1 + 7 + 500);
  EXPECT_EQ(form->moniteur->GetValue(), 77);
  EXPECT_EQ(form->palettecombo->currentIndex(), 1);
  EXPECT_EQ(ContourView.PaletteIndex, 1);
  EXPECT_EQ(form->width(), 575);
  EXPECT_EQ(form->height(), 670);
  // The contour page is shown: its view is drawn as buffer 2; the surface
  // page is hidden and not drawn.
  const std::vector<TPictureBuffer> list = PictureBuffers().List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Number, 2);
  EXPECT_FALSE(form->PaintBoxContour->Picture.isNull());
  EXPECT_EQ(form->CurrentPicture(), form->PaintBoxContour->Picture);
  EXPECT_FALSE(form->SettingsPages->isTabVisible(2));
  EXPECT_TRUE(form->SettingsPages->isTabVisible(3));
  // The commands shared with the Graph2D window are bound.
  EXPECT_EQ(form->SharedCommandEntries.size(), 17u);
  for (QAction* a : form->SharedCommandEntries) EXPECT_TRUE(a->isEnabled());
}

TEST_F(Graph2D3DTest, LoadingAMissingNameKeepsTheView) {
  const long loads = ContourView.LoadCount;
  const QImage picture = form->PaintBoxContour->Picture;
  form->LoadSpectrum("no such map");
  EXPECT_EQ(ContourView.LoadCount, loads);
  EXPECT_EQ(ContourView.ValueGrid.Nx(), 8);
  EXPECT_EQ(form->PaintBoxContour->Picture, picture);
  // Typing a name that is not (yet) stored changes nothing either.
  form->ChoixSpectre->setCurrentText("oth");
  form->ChoixSpectreChange();
  EXPECT_EQ(ContourView.LoadCount, loads);
  form->ChoixSpectre->setCurrentText("other");
  form->ChoixSpectreChange();
  EXPECT_EQ(ContourView.ValueGrid.Nx(), 5);
  EXPECT_EQ(form->sommetotal->GetValue(), SumSpectrum(*GetSpectrum(Spectres2D, "other")));
}

TEST_F(Graph2D3DTest, SettingsHandlers) {
  // Aspect ratio gauge and "Ortho".
  form->ScaleSyContour->setValue(-51);
  EXPECT_EQ(form->ContourSettings().Aspect, 0.0);
  form->OrthoButtonClick();
  EXPECT_EQ(form->ScaleSyContour->value(), 0);
  EXPECT_EQ(form->ContourSettings().Aspect, 1.0);
  // "Figure Title" changes the contour title only.
  form->IOtextBox->setText("Map of ACUP");
  form->SetAsCombo->setCurrentIndex(3);
  form->LabelSetButtonClick();
  EXPECT_EQ(ContourView.FigureTitle, "Map of ACUP");
  EXPECT_EQ(form->ContourSettings().Title, "Map of ACUP");
  EXPECT_EQ(form->SurfaceSettings().Title, "My plot");
  EXPECT_EQ(ContourView.AxisTitleX, "X-axis");
  form->SetAsCombo->setCurrentIndex(0);
  form->IOtextBox->setText("q");
  form->LabelSetButtonClick();
  EXPECT_EQ(form->SurfaceSettings().TitleX, "q");
  // Light arrows.
  ContourView.LightOrientation = 355;
  form->UpDown2Click(true);
  EXPECT_EQ(form->Edit1->text(), "0 / 0");
  form->UpDown2Click(false);
  EXPECT_EQ(form->Edit1->text(), "355 / 0");
  // AutoScale enables the boxes; unchecked, the boxes scale both views.
  form->AutoScaleCheckBox->setChecked(false);
  form->AutoScaleCheckBoxClick();
  EXPECT_TRUE(form->ZminBox->isEnabled());
  form->ZminBox->SetValue(3);
  form->ZmaxBox->SetValue(4);
  EXPECT_EQ(form->SurfaceSettings().ZMin, 3);
  EXPECT_FALSE(form->ContourSettings().AutoScale);
  form->AutoScaleCheckBox->setChecked(true);
  form->AutoScaleCheckBoxClick();
  EXPECT_EQ(form->SurfaceSettings().ZMin, ContourView.DataZMin);
  EXPECT_EQ(form->ZmaxBox->GetValue(), ContourView.DataZMax);
  // The palette is shared.
  form->palettecombo->setCurrentIndex(4);
  EXPECT_EQ(ContourView.PaletteIndex, 4);
  // The status bar shows the hints of the whole program.
  QWidget elsewhere;
  QStatusTipEvent tip("a hint from another window");
  QApplication::sendEvent(&elsewhere, &tip);
  EXPECT_EQ(form->StatusBar1->currentMessage(), "a hint from another window");
}

TEST_F(Graph2D3DTest, AnotherWindowsLoadShowsAtTheNextRepaint) {
  TGraph2D3DForm second(nullptr, 128, 128);
  second.FormCreate();
  second.ChoixSpectre->setCurrentText("other");
  second.ChoixSpectreChange();
  form->RepaintContour();
  TPlotMapping m;
  const QImage expected = RenderContour(ContourView.ValueGrid, form->ContourSettings(),
                                        form->PaintBoxContour->Picture.size(), &m);
  EXPECT_EQ(form->PaintBoxContour->Picture, expected);
  EXPECT_EQ(form->ContourMapping().X1, 4.0);
}

TEST_F(Graph2D3DTest, PageSwitchDropsSavedBuffersAndDrawsTheShownView) {
  form->PageControl1->setCurrentIndex(1);
  EXPECT_TRUE(form->SettingsPages->isTabVisible(2));
  EXPECT_FALSE(form->SettingsPages->isTabVisible(3));
  std::vector<TPictureBuffer> list = PictureBuffers().List();
  ASSERT_EQ(list.size(), 2u);  // buffer 2 dropped, the surface drawn as 1
  EXPECT_EQ(list[1].Number, 1);
  EXPECT_FALSE(form->PaintBoxSurface->Picture.isNull());
  // Loading now draws the surface only.
  form->LoadSpectrum("other");
  EXPECT_EQ(PictureBuffers().List().size(), 2u);
  EXPECT_EQ(PictureBuffers().Current().Number, 1);
  // A press on the surface makes buffer 1 current.
  form->PageControl1->setCurrentIndex(0);
  ASSERT_EQ(PictureBuffers().Current().Number, 2);
  form->PageControl1->setCurrentIndex(1);
  form->PageControl1->setCurrentIndex(0);
  PictureBuffers().Register([] {
    TPictureBuffer b;
    b.Number = 1;
    b.Size = QSize(3, 3);
    return b;
  }());
  form->PaintBoxSurfaceMouseDown();
  EXPECT_EQ(PictureBuffers().Current().Size, QSize(3, 3));
}

TEST_F(Graph2D3DTest, CursorsCutTheSpectrumAndEraseTheirCrossHairs) {
  const QImage base = form->PaintBoxContour->Picture;
  const QRectF area = form->ContourMapping().Frame;
  const QPointF p1 = PixelOf(2.3, 12.2);
  Click(Qt::LeftButton, p1);
  EXPECT_EQ(ContourView.Cursor1PixelX, static_cast<int>(p1.x()));
  EXPECT_NEAR(form->Xpos1->GetValue(), 2.3, 1e-3);
  EXPECT_NEAR(form->Ypos1->GetValue(), 12.2, 1e-3);
  const int row = static_cast<int>(p1.y());
  const int probe = static_cast<int>(area.left()) + 3;
  EXPECT_NE(form->PaintBoxContour->Picture.pixel(probe, row), base.pixel(probe, row));
  const spectre* c1v = GetSpectrum(Spectres1D, "C1V");
  ASSERT_NE(c1v, nullptr);
  EXPECT_EQ(c1v->Nx, 6);
  EXPECT_EQ(c1v->TypeX, "pixel y");
  EXPECT_EQ(c1v->Points(2, 0).Value, 1 + 2 + 200);
  EXPECT_EQ(GetSpectrum(Spectres1D, "C1H")->TypeX, "pixel x");
  ASSERT_NE(GetSpectrum(Spectres1D, "PV"), nullptr);

  // The right cursor's cross-hair stays when the left one moves.
  const QPointF p2 = PixelOf(5.6, 14.4);
  Click(Qt::RightButton, p2);
  EXPECT_NE(GetSpectrum(Spectres1D, "C2H"), nullptr);
  // Points i = 3..5, j = 3..4 between the cursors.
  double box = 0;
  for (int i = 3; i <= 5; ++i)
    for (int j = 3; j <= 4; ++j) box += 1 + i + 100 * j;
  EXPECT_NEAR(form->somme->GetValue(), box, 1e-6);

  const QPointF p3 = PixelOf(4.4, 11.1);
  form->PaintBoxContourMouseDown(Qt::LeftButton, p3, false, false);
  // The first cross-hair is erased at the second press.
  EXPECT_EQ(form->PaintBoxContour->Picture.pixel(probe, row), base.pixel(probe, row));
  const int row2 = static_cast<int>(p2.y());
  EXPECT_NE(form->PaintBoxContour->Picture.pixel(probe, row2), base.pixel(probe, row2));
  form->PaintBoxContourMouseUp(Qt::LeftButton, p3, false);
  EXPECT_NEAR(form->Xpos1->GetValue(), 4.4, 1e-3);

  // A drawing clears the cursors: the next press erases nothing.
  form->RepaintContour();
  EXPECT_EQ(ContourView.Cursor1PixelX, NoCursor);
  EXPECT_EQ(ContourView.Cursor2PixelY, NoCursor);
  const QImage fresh = form->PaintBoxContour->Picture;
  form->PaintBoxContourMouseDown(Qt::RightButton, p2, false, false);
  EXPECT_EQ(form->PaintBoxContour->Picture, fresh);
}

TEST_F(Graph2D3DTest, ShiftDragStoresTheCrossSectionOrNothing) {
  // One sample: no "CS" and no cursor.
  Click(Qt::LeftButton, PixelOf(3.1, 12.1), true);
  EXPECT_EQ(GetSpectrum(Spectres1D, "CS"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres1D, "C1H"), nullptr);
  EXPECT_EQ(ContourView.Cursor1PixelX, NoCursor);
  form->PaintBoxContourMouseDown(Qt::LeftButton, PixelOf(0, 10), false, true);
  form->PaintBoxContourMouseMove(PixelOf(7, 10));
  form->PaintBoxContourMouseUp(Qt::LeftButton, PixelOf(7, 10), true);
  const spectre* cs = GetSpectrum(Spectres1D, "CS");
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->Nx, 8);
  EXPECT_NEAR(cs->Points(7, 0).X, 7, 1e-3);
  EXPECT_NEAR(cs->Points(7, 0).Value, 8, 1e-3);
  EXPECT_NE(GetSpectrum(Spectres1D, "C1H"), nullptr);
}

TEST_F(Graph2D3DTest, WithoutASpectrumCursorsAndSelectionDoNothing) {
  form->ChoixSpectre->setCurrentText("gone");
  Click(Qt::LeftButton, PixelOf(2, 12));
  EXPECT_EQ(GetSpectrum(Spectres1D, "C1H"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres1D, "PV"), nullptr);
  form->Extractselection1Click();
  EXPECT_EQ(GetSpectrum(Spectres2D, "gone_e"), nullptr);
  EXPECT_TRUE(messages->texts.empty());
}

TEST_F(Graph2D3DTest, ExtractSelectionAndRedrawMessage) {
  form->Xpos1->SetValue(0);
  form->Ypos1->SetValue(10);
  form->Xpos2->SetValue(6.5);
  form->Ypos2->SetValue(14.5);
  form->Extractselection1Click();
  const spectre* e = GetSpectrum(Spectres2D, "ACUP_e");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Nx, 8);
  EXPECT_EQ(e->Ny, 6);
  EXPECT_EQ(e->TypeX, "pixel x");
  // WM_GRAPHREDRAW clears the cursors and reloads the chooser's spectrum.
  Click(Qt::LeftButton, PixelOf(2, 12));
  GetSpectrum(Spectres2D, "ACUP")->Points(0, 0).Value = -1000;
  SendWindowMessage(form.get(), WM_GRAPHREDRAW);
  EXPECT_EQ(ContourView.Cursor1PixelX, NoCursor);
  EXPECT_EQ(ContourView.DataZMin, -1000);
}

TEST_F(Graph2D3DTest, GetButtonFindsTheNumberedFile) {
  form->GetFileButtonClick();
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_EQ(messages->texts[0],
            "File not Found. Make sure you have defined the working directory in the menu [EDIT]");
  // "Working directory = ..." takes the chosen file's folder.
  const spectre saved = *GetSpectrum(Spectres2D, "other");
  SaveSpectrumBinary(saved, (dir / "run18888.2D").string());
  dialogs->files = {(dir / "run18888.2D").string()};
  form->WorkingDirectoryMenuClick();
  EXPECT_EQ(fs::path(ContourView.WorkingFolder), fs::canonical(dir));
  form->GetFileButtonClick();
  EXPECT_EQ(form->ChoixSpectre->currentText(), "run18888");
  EXPECT_EQ(ContourView.ValueGrid.Nx(), 5);
  // ".nxs" opens the matching name whatever its extension; a file that is
  // not NeXus stores nothing.
  const int count = Spectres2D.Count();
  fs::remove(dir / "run18888.2D");
  std::ofstream(dir / "b8888.dat") << "not a NeXus file";
  for (int k = 0; k < 3; ++k) form->FileTypeButtonClick();
  EXPECT_EQ(form->FileTypeButton->text(), ".2D");
  form->FileTypeButtonClick();
  EXPECT_EQ(form->FileTypeButton->text(), ".nxs");
  form->GetFileButtonClick();
  EXPECT_EQ(GetSpectrum(Spectres2D, "b8888"), nullptr);
  EXPECT_EQ(Spectres2D.Count(), count);
  EXPECT_EQ(form->ChoixSpectre->currentText(), "run18888");
}

TEST_F(Graph2D3DTest, ReadersStoreOnlyWhatTheyRead) {
  // A damaged ".2D" file: an error, nothing stored, the chooser unchanged.
  std::ofstream(dir / "broken.2D") << "xx";
  dialogs->files = {(dir / "broken.2D").string()};
  form->ReadMenuClick("Open .2D");
  EXPECT_EQ(GetSpectrum(Spectres2D, "broken"), nullptr);
  EXPECT_EQ(messages->texts.size(), 1u);
  EXPECT_EQ(form->ChoixSpectre->currentText(), "ACUP");
  // A detector image is read into a 128 x 128 spectrum and shown.
  spectre image;
  image.Name = "img";
  image.Allocate(128, 128, 1);
  ResetSpectrumPoints(image);
  image.Points(3, 4).Value = 9;
  SaveDetectorImage128(image, (dir / "img.dat").string());
  dialogs->files = {(dir / "img.dat").string()};
  form->ReadMenuClick("Read .dat (KEVO)");
  ASSERT_NE(GetSpectrum(Spectres2D, "img"), nullptr);
  EXPECT_EQ(form->ChoixSpectre->currentText(), "img");
  EXPECT_EQ(ContourView.ValueGrid.Nx(), 128);
  // IsGISAXS shows base + "_SAS".
  std::string text;
  for (int n = 1; n <= 11; ++n) text += "# header\n";
  text += "0 0 0 0 0 0 0 0 2 3\n";
  for (int n = 0; n < 61; ++n) text += "# more\n";
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      text += "0 0 0 " + std::to_string(i) + " " + std::to_string(j) + " 0 " +
              std::to_string(i + j + 1) + " 1 1\n";
  std::ofstream(dir / "gi.out") << text;
  dialogs->files = {(dir / "gi.out").string()};
  form->ReadMenuClick("Read IsGISAXS out file");
  EXPECT_EQ(form->ChoixSpectre->currentText(), "gi_SAS");
  // A McStas list ending on line 1: an empty spectrum.
  std::ofstream(dir / "mc.txt") << "Output file: 'mcstas.sci'\n";
  dialogs->files = {(dir / "mc.txt").string()};
  form->ReadMenuClick("Read McStas file");
  ASSERT_NE(GetSpectrum(Spectres2D, "mc"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres2D, "mc")->Nx, 0);
  EXPECT_EQ(form->ChoixSpectre->currentText(), "mc");
  // A cancelled dialog changes nothing.
  const int count = Spectres2D.Count();
  dialogs->files.clear();
  form->ReadMenuClick("Read free (X,Y,Z)");
  EXPECT_EQ(Spectres2D.Count(), count);
}

// Every text reader of the "Open" menu refuses a binary file and a page of
// prose with a message naming the file it read and the line; the stores and
// the view stay as they were.
TEST_F(Graph2D3DTest, TextReadersRefuseBinaryFilesAndProse) {
  const struct {
    const char* caption;
    const char* chosen;
    const char* read;  // the file the reader opens
  } readers[] = {
      {"Read 3 columns files (X,Y,Z)", "m.txt", "m.txt"},
      {"Read free (X,Y,Z)", "m.txt", "m.txt"},
      {"Read from Matlab (ASCII)", "m.txt", "m.txt"},
      {"Read HADAS glatt (after smoothing)", "g.dat", "g.x"},
      {"Read ZELM calculation", "m.out", "m.out"},
      {"Read LAMP D17", "m.txt", "m.txt"},
      {"Read IsGISAXS out file", "m.out", "m.out"},
      {"Read McStas file", "m.txt", "m.txt"},
      {"Read OxF file (OOMMF ASCII)", "m.ovf", "m.ovf"},
      {"Read .GRD (surfer)", "m.grd", "m.grd"},
  };
  const std::pair<const char*, std::string> contents[] = {{"binary", refused::BinaryBytes()},
                                                          {"prose", refused::ProseText()}};
  const refused::Snapshot before = refused::Stores();
  for (const auto& r : readers)
    for (const auto& [kind, bytes] : contents) {
      const std::string what = std::string(r.caption) + ", " + kind;
      std::ofstream(dir / r.read, std::ios::binary) << bytes;
      dialogs->files = {(dir / r.chosen).string()};
      messages->texts.clear();
      form->ReadMenuClick(r.caption);
      ASSERT_EQ(messages->texts.size(), 1u) << what;
      refused::ExpectRefusalMessage(messages->texts[0], (dir / r.read).string(), what);
      EXPECT_EQ(refused::Stores(), before) << what;
      EXPECT_EQ(form->ChoixSpectre->currentText(), "ACUP") << what;
    }
}

TEST_F(Graph2D3DTest, SaveToBitmapAndClipboard) {
  const std::string bmp = (dir / "view.bmp").string();
  dialogs->files = {bmp};
  form->Savetobitmap1Click();
  ASSERT_TRUE(fs::exists(bmp));
  EXPECT_EQ(QImage(QString::fromStdString(bmp)).size(), form->CurrentPicture().size());
  dialogs->files.clear();
  fs::remove(bmp);
  form->Savetobitmap1Click();
  EXPECT_FALSE(fs::exists(bmp));

  QApplication::clipboard()->clear();
  form->CopyGraphToClipboard();
  EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
            form->CurrentPicture());
}

namespace {

class CopyFormTest : public Graph2D3DTest {
 protected:
  void SetUp() override {
    Graph2D3DTest::SetUp();
    copy = std::make_unique<TCopyForm>();
    CopyForm = copy.get();
  }
  void TearDown() override {
    CopyForm = nullptr;
    copy.reset();
    Graph2D3DTest::TearDown();
  }
  std::unique_ptr<TCopyForm> copy;
};

}  // namespace

TEST_F(CopyFormTest, WithoutSavedBuffersTheChooserIsDisabled) {
  PictureBuffers().DropSaved();
  copy->ActiveFormName = "Graph2D3DForm";
  copy->FormShow();
  EXPECT_FALSE(copy->ComboBox1->isEnabled());
  ASSERT_EQ(copy->ComboBox1->count(), 1);
  const QSize size = PictureBuffers().Current().Size;
  EXPECT_EQ(copy->ComboBox1->itemText(0).toStdString(),
            "\xE2\x80\xA2 -- {" + std::to_string(PictureBuffers().Current().Counter) + "} " +
                std::to_string(size.width()) + "x" + std::to_string(size.height()));
  EXPECT_FALSE(copy->SeveralBuffers);
}

TEST_F(CopyFormTest, TheSecondBufferStaysChosenAndIsExported) {
  form->PageControl1->setCurrentIndex(1);  // buffer 1
  form->PageControl1->setCurrentIndex(0);  // drops it, draws buffer 2
  form->PageControl1->setCurrentIndex(1);
  // Both views drawn without a page switch in between.
  form->RepaintSurface();
  form->PageControl1->blockSignals(true);
  form->PageControl1->setCurrentIndex(0);
  form->PageControl1->blockSignals(false);
  form->RepaintContour();
  ASSERT_EQ(PictureBuffers().List().size(), 3u);
  copy->FormShow();
  EXPECT_TRUE(copy->ComboBox1->isEnabled());
  EXPECT_EQ(copy->ChosenBuffer, 1);
  copy->ComboBox1->setCurrentIndex(1);
  copy->ComboBox1Change();
  EXPECT_EQ(copy->ChosenBuffer, 2);
  copy->BitBtn3Click();
  copy->FormShow();
  EXPECT_EQ(copy->ComboBox1->currentIndex(), 1);
  EXPECT_EQ(copy->ChosenBuffer, 2);
  // GO with a bitmap: "plot.png" is written as "plot.bmp".
  PictureBuffers().MakeCurrent(1);
  copy->SetRadioIndex(3);
  dialogs->inputs = {(dir / "plot.png").string()};
  copy->BitBtn1Click();
  EXPECT_TRUE(copy->Timer1->isActive());
  copy->Timer1Timer();
  EXPECT_EQ(copy->LastBitmapFile, (dir / "plot.bmp").string());
  ASSERT_TRUE(fs::exists(dir / "plot.bmp"));
  EXPECT_EQ(QImage(QString::fromStdString((dir / "plot.bmp").string())).size(),
            form->PaintBoxContour->Picture.size());
  // A metafile at the medium resolution.
  copy->SetRadioIndex(5);
  dialogs->inputs = {(dir / "fig.wmf").string()};
  copy->BitBtn1Click();
  copy->Timer1Timer();
  EXPECT_TRUE(fs::exists(dir / "fig.svg"));
  // The clipboard copy takes the chosen buffer.
  form->PageControl1->blockSignals(true);
  form->PageControl1->setCurrentIndex(1);
  form->PageControl1->blockSignals(false);
  form->RepaintSurface();  // buffer 1 is now the current picture
  form->CopyGraphToClipboard();
  EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
            form->PaintBoxContour->Picture);
}

TEST_F(CopyFormTest, CanvasPicturesTurnMetafilesIntoBitmaps) {
  TPictureBuffer canvas;
  canvas.Number = 7;
  canvas.Size = QSize(20, 10);
  canvas.CVM = true;
  canvas.Image = QImage(20, 10, QImage::Format_RGB32);
  PictureBuffers().DropSaved();
  PictureBuffers().Register(canvas);
  copy->SetRadioIndex(5);
  copy->FormShow();
  EXPECT_EQ(copy->ChosenBuffer, 7);
  EXPECT_EQ(copy->ComboBox1->itemText(0), "   7 {0} 20x10 CVM");
  EXPECT_EQ(copy->RadioIndex(), 3);
  for (int i : {2, 4, 5, 6}) EXPECT_FALSE(copy->RadioItem(i)->isEnabled()) << i;
  EXPECT_TRUE(copy->RadioItem(1)->isEnabled());
  copy->SetRadioIndex(2);
  copy->FormShow();
  EXPECT_EQ(copy->RadioIndex(), 1);
}

TEST_F(CopyFormTest, CancelExportsNothing) {
  copy->SetRadioIndex(3);
  copy->BitBtn3Click();
  EXPECT_FALSE(copy->Timer1->isActive());
  EXPECT_TRUE(dialogs->captions.empty());
  EXPECT_EQ(copy->RadioIndex(), 3);
  // A cancelled or empty file name ends GO without an export.
  dialogs->inputs = {""};
  copy->BitBtn1Click();
  EXPECT_FALSE(copy->Timer1->isActive());
  copy->BitBtn1Click();  // no answer queued: cancelled
  EXPECT_FALSE(copy->Timer1->isActive());
  EXPECT_TRUE(copy->LastBitmapFile.empty());
}

TEST_F(Graph2D3DTest, LogScaleMiniParserAndFirstPlane) {
  // "Z Log " reloads and draws the contour with a logarithmic scale; the
  // surface then draws the logarithm grid against the logarithmic range.
  form->ZlogCheckBox->setChecked(true);
  form->ZlogCheckBoxClick();
  EXPECT_TRUE(form->ContourSettings().LogScale);
  form->PageControl1->setCurrentIndex(1);
  const TSurfaceSettings s = form->SurfaceSettings();
  EXPECT_NEAR(s.ZMax, std::log10(ContourView.DataZMax), 1e-12);
  EXPECT_NEAR(s.ZMin, std::log10(ContourView.DataZMin), 1e-12);
  // Enter in the mini parser evaluates over Spectres2D; nothing is reloaded.
  const long loads = ContourView.LoadCount;
  form->MiniParserBox->setText("MyData=2*ACUP+50");
  form->MiniParserEnter();
  const spectre* made = GetSpectrum(Spectres2D, "MyData");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Points(1, 1).Value, 2 * (1 + 1 + 100) + 50);
  EXPECT_EQ(ContourView.LoadCount, loads);
  // A spectrum of several Z planes shows its first.
  const int slot = AllocateSpectrum(Spectres2D, "cube", 3, 3, 2);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      Spectres2D.Slot(slot)->Points(i, j, 0).Value = 5;
      Spectres2D.Slot(slot)->Points(i, j, 1).Value = 9;
    }
  form->LoadSpectrum("cube");
  EXPECT_EQ(ContourView.DataZMax, 5);
  EXPECT_EQ(ContourView.ValueGrid(2, 2), 5.0f);
}

TEST_F(Graph2D3DTest, ExtractSelectionErasesTheCrossHairs) {
  const QImage base = form->PaintBoxContour->Picture;
  Click(Qt::LeftButton, PixelOf(1.5, 11.5));
  Click(Qt::RightButton, PixelOf(5.5, 14.5));
  EXPECT_NE(form->PaintBoxContour->Picture, base);
  form->Extractselection1Click();
  EXPECT_EQ(form->PaintBoxContour->Picture, base);
  EXPECT_EQ(ContourView.Cursor1PixelX, NoCursor);
  const spectre* e = GetSpectrum(Spectres2D, "ACUP_e");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Nx, 6);  // x 1 .. 6: the line after cursor 2's cell
  EXPECT_EQ(e->Ny, 5);  // y 11 .. 15
}

TEST_F(CopyFormTest, PrintsAtLowAndHighResolution) {
  for (int radio : {1, 2}) {
    const fs::path pdf = dir / ("print" + std::to_string(radio) + ".pdf");
    copy->PrintToFile = pdf.string();
    copy->SetRadioIndex(radio);
    copy->BitBtn1Click();
    copy->Timer1Timer();
    ASSERT_TRUE(fs::exists(pdf)) << radio;
    EXPECT_GT(fs::file_size(pdf), 500u);
  }
  EXPECT_TRUE(messages->texts.empty());
}

// Unchecking "use graphical cursors" opens the parameter boxes; a "ring"
// 2..4 about (6, 6) then holds the 36 points 2 < d <= 4 of the grid.
TEST_F(Graph2D3DTest, MaskParametersMakeRingsAndSectors) {
  Put("rings", 13, 13, 1);
  form->ChoixSpectre->setCurrentText("rings");
  TEditReal* boxes[] = {form->ParamBox1, form->ParamBox2, form->paramBox3,
                        form->ParamBox4, form->ParamBox5, form->ParamBox6};
  for (TEditReal* box : boxes) EXPECT_FALSE(box->isEnabled());
  form->CheckBoxMasks->click();
  EXPECT_FALSE(form->CheckBoxMasks->isChecked());
  for (TEditReal* box : boxes) EXPECT_TRUE(box->isEnabled());
  form->TypeMaskCombo->setCurrentText("ring");
  const double p[] = {6, 6, 2, 4};
  for (int k = 0; k < 4; ++k) boxes[k]->SetValue(p[k]);
  form->MaskButton->click();
  const spectre* ring = GetSpectrum(Spectres2D, "Masque1");
  ASSERT_NE(ring, nullptr);
  int inside = 0;
  for (int i = 0; i < 13; ++i)
    for (int j = 0; j < 13; ++j) {
      const int d2 = (i - 6) * (i - 6) + (j - 6) * (j - 6);
      EXPECT_EQ(ring->Points(i, j).Value, d2 > 4 && d2 <= 16 ? 1.0 : 0.0) << i << "," << j;
      inside += ring->Points(i, j).Value == 1.0;
    }
  EXPECT_EQ(inside, 36);
  EXPECT_EQ(GetSpectrum(Spectres2D, "Masque1_Z"), nullptr);
  // A sector of symmetry "4", opening 90: every point but the centre.
  form->TypeMaskCombo->setCurrentText("sector");
  form->SymmetryBox->setCurrentIndex(2);
  form->paramBox3->SetValue(0);
  form->ParamBox4->SetValue(90);
  form->NomMaskEdit->setText("quad");
  form->MaskButton->click();
  const spectre* quad = GetSpectrum(Spectres2D, "quad");
  ASSERT_NE(quad, nullptr);
  EXPECT_EQ(quad->Points(6, 6).Value, 0.0);
  for (auto [i, j] : {std::pair{6, 0}, {12, 6}, {6, 12}, {0, 6}, {10, 3}})
    EXPECT_GE(quad->Points(i, j).Value, 1.0) << i << "," << j;
  // Checked again, the boxes close.
  form->CheckBoxMasks->click();
  for (TEditReal* box : boxes) EXPECT_FALSE(box->isEnabled());
}

// "Read HADAS PSD image" offers its own file type; each file dialog of the
// window carries the caption of its entry.
TEST_F(Graph2D3DTest, FileDialogsHaveTheirCaptionsAndTypes) {
  auto desktop = std::make_unique<DesktopLikeDialogService>();
  DesktopLikeDialogService& d = *desktop;
  SetDialogService(std::move(desktop));
  dialogs = nullptr;
  const auto trigger = [this](const char* caption) {
    for (QAction* a : form->actions())
      if (a->text() == caption) return a->trigger();
    ADD_FAILURE() << caption;
  };
  trigger("Save .2D");
  trigger("Read HADAS PSD image");
  form->ReadMenuClick("Read free (X,Y,Z)");
  form->ReadMcStasfile1Click();
  trigger("Save to binary (signed 32 bits)");
  ASSERT_EQ(d.captions.size(), 5u);
  EXPECT_EQ(d.captions[0], "Save .2D");
  EXPECT_EQ(d.captions[1], "Read HADAS PSD image");
  EXPECT_EQ(d.filters[1].find("*.2D"), std::string::npos) << d.filters[1];
  EXPECT_EQ(DefaultSuffixOf(d.filters[1]), "");
  EXPECT_EQ(d.captions[2], "Read free (X,Y,Z)");
  EXPECT_EQ(d.captions[3], "Read McStas file");
  EXPECT_EQ(d.captions[4], "Save to binary (signed 32 bits)");
  // The 32-bit file is written under the name as typed.
  d.files = {(dir / "counts").string()};
  trigger("Save to binary (signed 32 bits)");
  EXPECT_TRUE(fs::exists(dir / "counts"));
  EXPECT_EQ(fs::file_size(dir / "counts"), 8u * 6u * 4u);
}

// "Save .nxs (NeXuS)" never replaces a file: its dialog does not offer to,
// and the command's own message refuses an existing one, which stays as it
// was. A save that does replace its file ("Save .2D") keeps the question.
TEST_F(Graph2D3DTest, TheNeXusSaveDialogDoesNotOfferToReplaceAFile) {
  const auto trigger = [this](const char* caption) {
    for (QAction* a : form->actions())
      if (a->text() == caption) return a->trigger();
    ADD_FAILURE() << caption;
  };
  const fs::path existing = dir / "ACUP.nxs";
  std::ofstream(existing) << "keep me";
  dialogs->files = {existing.string()};
  trigger("Save .nxs (NeXuS)");
  EXPECT_EQ(dialogs->replaceQuestions, std::vector<ReplaceQuestion>{ReplaceQuestion::DontAsk});
  EXPECT_EQ(messages->texts, std::vector<std::string>{"The file already exists"});
  std::ifstream in(existing);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "keep me");

  dialogs->files = {(dir / "ACUP.2D").string()};
  trigger("Save .2D");
  EXPECT_EQ(dialogs->replaceQuestions.back(), ReplaceQuestion::Ask);
  EXPECT_TRUE(fs::exists(dir / "ACUP.2D"));
}

// A print that fails (no printer set up) says why and leaves the dialog
// able to print: the next print, into a PDF file, writes it.
TEST_F(CopyFormTest, AFailedPrintDoesNotBlockTheNextOne) {
  copy->SetRadioIndex(1);
  copy->PrintToFile.clear();
  copy->BitBtn1Click();
  copy->Timer1Timer();
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_NE(messages->texts[0].find("The graph could not be printed: "), std::string::npos);
  EXPECT_GT(messages->texts[0].size(), std::string("The graph could not be printed: ").size());
  const fs::path pdf = dir / "after.pdf";
  copy->PrintToFile = pdf.string();
  copy->BitBtn1Click();
  copy->Timer1Timer();
  EXPECT_EQ(messages->texts.size(), 1u);
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_GT(fs::file_size(pdf), 500u);
}
