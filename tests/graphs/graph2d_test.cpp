// The image window: creation, bounds and auto scale, the colour bar's labels,
// zoom and stretch, the cursors with their cuts, projections and lines,
// "Extract selection", ticks, and choosers that name no spectrum.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <cmath>
#include <memory>
#include <string>

#include "graphs/TImgView.h"
#include "graphs/Tgraph1dform.h"
#include "graphs/Tgraph2DForm.h"
#include "gui_app.h"
#include "parser/ui/TEditReal.h"
#include "platform/Services.h"
#include "platform/qt/TxyGraph.h"
#include "platform/qt/WindowMessages.h"
#include "spectra/Spectrum.h"
#include "spectra/StoredSpectra.h"
#include "spectra/ui/TDropDownComboBox.h"

namespace {

class Graph2DTest : public GuiTest {
 protected:
  void SetUp() override {
    Spectres1D.Clear();
    Spectres2D.Clear();
    auto messages = std::make_unique<RecordingMessageService>();
    messages_ = messages.get();
    SetMessageService(std::move(messages));
    // "ACUP": 128 x 128, X = Y = 0..127, Value = i + 1000 j.
    Put("ACUP", 128, 128, 0, [](int i, int j) { return i + 1000.0 * j; });
  }
  void TearDown() override {
    w_.reset();
    g1_.reset();
    SetMessageService(nullptr);
    Spectres1D.Clear();
    Spectres2D.Clear();
  }
  template <class F>
  static spectre& Put(const std::string& name, int nx, int ny, double x0, F value) {
    const int slot = AllocateSpectrum(Spectres2D, name, nx, ny, 1);
    spectre& s = *Spectres2D.Slot(slot);
    s.TypeX = "tx";
    s.TypeY = "ty";
    s.MonitorCount = 7;
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        s.Points(i, j, 0).X = x0 + i;
        s.Points(i, j, 0).Y = x0 + j;
        s.Points(i, j, 0).Value = value(i, j);
      }
    return s;
  }
  Tgraph2DForm& Window() {
    w_ = std::make_unique<Tgraph2DForm>();
    w_->FormCreate();
    w_->setWindowState(Qt::WindowNoState);
    w_->resize(700, 670);
    w_->show();
    QCoreApplication::processEvents();
    return *w_;
  }
  // A press at a pixel of the visible bitmap.
  static void Press(Tgraph2DForm& w, double bx, double by, Qt::MouseButton b) {
    w.ImgViewMouseDown(QPointF(w.ImgView->OffsetHorz() + bx * w.ZoomScale,
                               w.ImgView->OffsetVert() + by * w.ZoomScale),
                       b);
  }
  static void Choose(Tgraph2DForm& w, const std::string& name) {
    w.ChoixSpectre->setEditText(QString::fromStdString(name));
  }
  static int MapIndex(const Tgraph2DForm& w, int i, int j) { return w.DataMap.constScanLine(j)[i]; }

  std::unique_ptr<Tgraph2DForm> w_;
  std::unique_ptr<Tgraph1dform> g1_;
  RecordingMessageService* messages_ = nullptr;
};

TEST_F(Graph2DTest, CreationShowsACUPInRedWithAutoScale) {
  Tgraph2DForm& w = Window();
  EXPECT_EQ(w.windowTitle(), "Graph2D");
  EXPECT_EQ(w.ChoixSpectre->currentText(), "ACUP");
  EXPECT_EQ(w.ChoixSpectre->count(), 1);
  EXPECT_EQ(w.palettecombo->currentText(), "Red");
  EXPECT_TRUE(w.AutoScaleCheckBox->isChecked());
  EXPECT_FALSE(w.AutoScaleCheckBox->isEnabled());
  EXPECT_DOUBLE_EQ(w.ZminBox->GetValue(), 0);
  EXPECT_DOUBLE_EQ(w.ZmaxBox->GetValue(), 127127);
  EXPECT_DOUBLE_EQ(w.ZoomScale, 1);
  ASSERT_EQ(w.DataMap.size(), QSize(128, 128));
  EXPECT_EQ(MapIndex(w, 0, 0), 0);
  EXPECT_EQ(MapIndex(w, 127, 127), 255);
  EXPECT_EQ(w.ImgView->Bitmap().size(), QSize(128, 128));
  // Top of the image is row 0, in palette entry 0 of "Red".
  EXPECT_EQ(w.ImgView->Bitmap().pixel(1, 0) & 0xFFFFFF, w.Palettes[3][0] & 0xFFFFFF);
  EXPECT_EQ(w.scale5->text(), "1E+005");
  EXPECT_EQ(w.scale1->text(), "0");
  EXPECT_DOUBLE_EQ(w.moniteur->GetValue(), 7);
  EXPECT_EQ(w.TypeGraphCombo->currentText(), "Horizontales");
  EXPECT_EQ(w.ScaleCombo->currentText(), "100%");
  EXPECT_DOUBLE_EQ(w.XTickStepBox->GetValue(), 20);
  EXPECT_TRUE(w.CheckBoxMasks->isChecked());
  // WM_GRAPHCLOSE leaves the window alone.
  SendWindowMessage(&w, WM_GRAPHCLOSE);
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.isVisible());
}

TEST_F(Graph2DTest, EnteringABoundEndsAutoScaleForGood) {
  Tgraph2DForm& w = Window();
  QFocusEvent in(QEvent::FocusIn);
  QCoreApplication::sendEvent(w.ZmaxBox, &in);
  EXPECT_FALSE(w.AutoScaleCheckBox->isChecked());
  w.ZmaxBox->SetValue(2000);
  QFocusEvent out(QEvent::FocusOut);
  QCoreApplication::sendEvent(w.ZmaxBox, &out);
  EXPECT_EQ(w.scale5->text(), "2E+003");
  EXPECT_EQ(w.scale2->text(), "2E+003");  // 1500 a quarter down
  EXPECT_EQ(MapIndex(w, 0, 2), 255);
  EXPECT_EQ(MapIndex(w, 100, 1), graph2d::ToColorIndex(1100 / 2000.0));
  // Another spectrum keeps the bounds.
  Put("other", 4, 4, 0, [](int i, int) { return i * 1e6; });
  Choose(w, "other");
  EXPECT_DOUBLE_EQ(w.ZmaxBox->GetValue(), 2000);
  EXPECT_EQ(w.DataMap.size(), QSize(4, 4));
}

TEST_F(Graph2DTest, ArrowInABoundBoxRedrawsWithTheSteppedValue) {
  Tgraph2DForm& w = Window();
  QFocusEvent in(QEvent::FocusIn);
  QCoreApplication::sendEvent(w.ZmaxBox, &in);
  w.ZmaxBox->SetValue(2000);
  // Logarithmic steps: Up multiplies by 10, and the image follows at once.
  QTest::keyClick(w.ZmaxBox, Qt::Key_Up);
  EXPECT_DOUBLE_EQ(w.ZmaxBox->GetValue(), 20000);
  EXPECT_EQ(w.scale5->text(), "2E+004");
  EXPECT_EQ(MapIndex(w, 0, 10), graph2d::ToColorIndex(10000 / 20000.0));
  // Other keys do not redraw.
  QTest::keyClick(w.ZmaxBox, Qt::Key_5);
  EXPECT_EQ(w.scale5->text(), "2E+004");
}

TEST_F(Graph2DTest, PaletteChoiceInversionAndCustomBars) {
  Tgraph2DForm& w = Window();
  w.palettecombo->setCurrentIndex(0);  // "Gray"
  EXPECT_EQ(QColor(w.ImgView->Bitmap().pixel(0, 0)), QColor(0, 0, 0));
  w.InvertCheckBox->click();
  EXPECT_EQ(QColor(w.ImgView->Bitmap().pixel(0, 0)), QColor(255, 255, 255));
  w.palettecombo->setCurrentIndex(7);  // "Custom"
  const QRgb before = w.ImgView->Bitmap().pixel(0, 0);
  w.L2GaugeBar->setValue(10);
  EXPECT_NE(w.ImgView->Bitmap().pixel(0, 0), before);
  graph2d::TCustomHsl c;
  c.l2 = 0.1;
  EXPECT_EQ(w.ImgView->Bitmap().pixel(0, 0), graph2d::BuildPalettes(true, c)[7][0]);
}

TEST_F(Graph2DTest, LogScale) {
  Tgraph2DForm& w = Window();
  // Zmin is 0: the click first sets Zmin := Zmax / 100.
  w.ZlogCheckBox->click();
  EXPECT_DOUBLE_EQ(w.ZminBox->GetValue(), 1271.27);
  EXPECT_EQ(MapIndex(w, 0, 0), 0);  // Value 0
  // Auto scale on a log scale with minimum <= 0: (max - min) / 100.
  SendWindowMessage(&w, WM_GRAPHREDRAW);
  EXPECT_DOUBLE_EQ(w.ZminBox->GetValue(), 1271.27);
  EXPECT_EQ(MapIndex(w, 127, 127), 255);
}

TEST_F(Graph2DTest, ZoomComboSliderAndWheel) {
  Tgraph2DForm& w = Window();
  w.ScaleCombo->setEditText("1600");
  EXPECT_EQ(w.ScaleCombo->currentText(), "1600%");
  EXPECT_EQ(w.ScaleBar->value(), 100);
  EXPECT_DOUBLE_EQ(w.ZoomScale, 10);
  EXPECT_DOUBLE_EQ(w.ImgView->Scale(), 10);
  for (const char* text : {"0", "abc"}) {
    w.ScaleCombo->setEditText(text);
    EXPECT_EQ(w.ScaleCombo->currentText(), "1000%") << text;
    EXPECT_DOUBLE_EQ(w.ZoomScale, 10) << text;
  }
  w.ScaleCombo->setEditText("200");
  EXPECT_EQ(w.ScaleBar->value(), 30);
  EXPECT_DOUBLE_EQ(w.ZoomScale, std::pow(10.0, 0.3));
  w.ImgViewMouseWheel(120);
  EXPECT_NEAR(w.ZoomScale, 1.1 * std::pow(10.0, 0.3), 1e-5);
  w.ImgViewMouseWheel(120);  // never more than one notch above the slider
  EXPECT_NEAR(w.ZoomScale, 1.1 * std::pow(10.0, 0.3), 1e-5);
  w.ImgViewMouseWheel(-120);
  EXPECT_DOUBLE_EQ(w.ZoomScale, std::pow(10.0, 0.3));
  w.StretchButtonClick();
  const QSize vp = w.ImgView->ViewportSize();
  EXPECT_DOUBLE_EQ(w.ZoomScale, std::min(vp.width() / 128.0, vp.height() / 128.0));
}

TEST_F(Graph2DTest, StretchAndCursorPlacement) {
  Tgraph2DForm& w = Window();
  w.ScaleSx->setValue(200);
  EXPECT_EQ(w.ImgView->Bitmap().size(), QSize(256, 128));
  // A click at bitmap x = 10 with ScaleSx 200: map column 5.
  Press(w, 10, 20.5, Qt::LeftButton);
  EXPECT_EQ(w.Cursors.Cursor1I, 5);
  EXPECT_EQ(w.Cursors.Cursor1J, 20);
  EXPECT_DOUBLE_EQ(w.Xpos1->GetValue(), 5);
  EXPECT_DOUBLE_EQ(w.Ypos1->GetValue(), 20);
  // 4 digits: the text is the value.
  EXPECT_EQ(w.Zval1->text().toStdString(), "2.001E4");
  EXPECT_DOUBLE_EQ(w.Zval1->GetValue(), 20010);
  const spectre* h = GetSpectrum(Spectres1D, "C1H");
  const spectre* v = GetSpectrum(Spectres1D, "C1V");
  ASSERT_NE(h, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(h->TypeX, "tx");
  EXPECT_EQ(v->TypeX, "ty");
  // Cursor 2 still at (0, 0) inside the data (X from 0): projections follow.
  const spectre* pv = GetSpectrum(Spectres1D, "PV");
  ASSERT_NE(pv, nullptr);
  EXPECT_EQ(pv->TypeX, "ty");
  EXPECT_EQ(GetSpectrum(Spectres1D, "PH")->TypeX, "tx");
  // Columns 0..5, rows 0..20.
  double sum = 0;
  for (int i = 0; i <= 5; ++i)
    for (int j = 0; j <= 20; ++j) sum += i + 1000.0 * j;
  EXPECT_DOUBLE_EQ(w.somme->GetValue(), sum);
  // The masks' boxes follow the cursors.
  EXPECT_DOUBLE_EQ(w.ParamBox2->GetValue(), 20);
  // The redraw drew cursor 1's lines: the vertical one in red at
  // (u - 0.5) sx = 9, the horizontal one in maroon at (v - 0.5) sy = 20.
  const QImage& bmp = w.ImgView->Bitmap();
  EXPECT_EQ(QColor(bmp.pixel(9, 60)), QColor(255, 0, 0));
  EXPECT_EQ(QColor(bmp.pixel(100, 20)), QColor(127, 0, 0));
  // "Erase cursors" draws the image without them.
  w.EraseCursorsButtonClick();
  EXPECT_NE(QColor(w.ImgView->Bitmap().pixel(9, 60)), QColor(255, 0, 0));
  EXPECT_EQ(w.Cursors.Cursor1VLine.size(), 2);
}

// The window in a frame of its own, its stretched bitmaps limited to 300000
// pixels (so that the 128 x 128 map stands for a 2400 x 2400 one under the
// default limit).
Tgraph2DForm& ShowWithLowPixelLimit(QMainWindow& frame) {
  Tgraph2DForm& w = *new Tgraph2DForm(&frame);
  w.MaxStretchedPixels = 300000;
  w.FormCreate();
  w.setWindowState(Qt::WindowNoState);
  frame.setCentralWidget(&w);
  frame.resize(700, 670);
  frame.show();
  QCoreApplication::processEvents();
  return w;
}

// A stretch whose bitmap would pass the pixel limit is refused: the sliders
// return to the stretch on screen, the frame's status line says why, and a
// click lands on the map column the picture shows there. A spectrum chosen
// later is drawn at the largest stretch that fits. (The limit is lowered to
// 300000 pixels, so the 128 x 128 map stands for a 2400 x 2400 one under
// the default limit: 400% fits, 500% does not.)
TEST_F(Graph2DTest, RefusedStretchKeepsTheShownStretchForSlidersAndCursors) {
  QMainWindow frame;
  Tgraph2DForm& w = ShowWithLowPixelLimit(frame);
  w.ScaleSx->setValue(400);
  w.ScaleSy->setValue(400);
  ASSERT_EQ(w.ImgView->Bitmap().size(), QSize(512, 512));
  EXPECT_TRUE(frame.statusBar()->currentMessage().isEmpty());
  w.ScaleSx->setValue(500);
  w.ScaleSy->setValue(500);
  EXPECT_EQ(w.ScaleSx->value(), 400);
  EXPECT_EQ(w.ScaleSy->value(), 400);
  EXPECT_DOUBLE_EQ(w.Sx(), 4);
  EXPECT_EQ(w.ImgView->Bitmap().size(), QSize(512, 512));
  const QString why = frame.statusBar()->currentMessage();
  EXPECT_TRUE(why.contains("500%")) << why.toStdString();
  EXPECT_TRUE(why.contains("300000")) << why.toStdString();
  EXPECT_TRUE(why.contains("400% x 400%")) << why.toStdString();
  // Bitmap pixel 402 shows map column 100 (at 400%).
  Press(w, 402, 202, Qt::LeftButton);
  EXPECT_EQ(w.Cursors.Cursor1I, 100);
  EXPECT_EQ(w.Cursors.Cursor1J, 50);
  EXPECT_DOUBLE_EQ(w.Xpos1->GetValue(), 100);
  EXPECT_DOUBLE_EQ(w.Ypos1->GetValue(), 50);
  // A larger spectrum chosen now is drawn, at the largest stretch that fits.
  Put("large", 256, 200, 0, [](int i, int j) { return i * j; });
  Choose(w, "large");
  EXPECT_EQ(w.DataMap.size(), QSize(256, 200));
  const QSize shown = w.ImgView->Bitmap().size();
  EXPECT_EQ(shown.width(), std::lround(256 * w.Sx()));
  EXPECT_EQ(shown.height(), std::lround(200 * w.Sy()));
  EXPECT_LE(static_cast<double>(shown.width()) * shown.height(), 300000);
  // One percent more on both bars would not fit.
  EXPECT_GT(std::lround(256 * (w.Sx() + 0.01)) * std::lround(200 * (w.Sy() + 0.01)), 300000);
  EXPECT_LT(w.Sx(), 4);
  EXPECT_TRUE(frame.statusBar()->currentMessage().contains("1024 x 800"))
      << frame.statusBar()->currentMessage().toStdString();
  // A click still finds the column under it.
  Press(w, 10.5 * w.Sx(), 3.5 * w.Sy(), Qt::LeftButton);
  EXPECT_EQ(w.Cursors.Cursor1I, 10);
  EXPECT_EQ(w.Cursors.Cursor1J, 3);
}

// The frame as the program's own: its status line also names the spectra
// that each command stored.
class NamingFrame : public QMainWindow, public IStoredSpectraDisplay {
 public:
  NamingFrame() { SetStoredSpectraDisplay(this); }
  ~NamingFrame() override { SetStoredSpectraDisplay(nullptr); }
  void ShowStoredSpectra(const std::string& summary) override {
    statusBar()->showMessage(QString::fromStdString(summary));
  }
};

// The refused stretch stays on the status line, also when the redraw that
// follows stores the cursor cuts again: their names follow it.
TEST_F(Graph2DTest, ARefusedStretchStaysOnTheStatusLineBeforeTheStoredNames) {
  NamingFrame frame;
  Tgraph2DForm& w = ShowWithLowPixelLimit(frame);
  Press(w, 40.5, 30.5, Qt::LeftButton);
  w.ScaleSx->setValue(400);
  EXPECT_EQ(frame.statusBar()->currentMessage().toStdString().rfind("1D: C1H", 0), 0u)
      << frame.statusBar()->currentMessage().toStdString();
  w.ScaleSy->setValue(500);
  const std::string line = frame.statusBar()->currentMessage().toStdString();
  EXPECT_EQ(line.rfind("A stretch of 400% x 500% would make a bitmap of 512 x 640 pixels", 0), 0u)
      << line;
  EXPECT_NE(line.find("the image is drawn at 400% x 100%"), std::string::npos) << line;
  EXPECT_NE(line.find("1D: C1H, C1V"), std::string::npos) << line;
  // The next command that stores only names what it stored.
  w.ScaleSy->setValue(200);
  EXPECT_EQ(frame.statusBar()->currentMessage().toStdString().rfind("1D: C1H", 0), 0u)
      << frame.statusBar()->currentMessage().toStdString();
}

TEST_F(Graph2DTest, RightPressOnColumnZeroAndKeys) {
  Tgraph2DForm& w = Window();
  Press(w, 0.3, 5.5, Qt::RightButton);
  EXPECT_EQ(w.Cursors.Cursor2I, 0);
  EXPECT_DOUBLE_EQ(w.Ypos2->GetValue(), 5);
  Press(w, 40.5, 30.5, Qt::LeftButton);
  // "k" moves cursor 1 one column right on its row, "j" back; the image
  // view passes the keys on to the window.
  QTest::keyClick(w.ImgView, 'k');
  EXPECT_EQ(w.Cursors.Cursor1I, 41);
  EXPECT_EQ(w.Cursors.Cursor1J, 30);
  EXPECT_DOUBLE_EQ(w.Xpos1->GetValue(), 41);
  w.FormKeyPress('j');
  w.FormKeyPress('j');
  EXPECT_EQ(w.Cursors.Cursor1I, 39);
  EXPECT_EQ(w.Zval1->text().toStdString(), "3.004E4");
  EXPECT_DOUBLE_EQ(w.Zval1->GetValue(), 30040);
}

TEST_F(Graph2DTest, CursorAtOriginBlocksProjectionsOnDataFromTen) {
  Put("shifted", 20, 20, 10, [](int i, int j) { return i + j; });
  Tgraph2DForm& w = Window();
  Choose(w, "shifted");
  // Shown at creation, ACUP gave projections; those of "shifted" are awaited.
  DeleteSpectrum(Spectres1D, "PV");
  Press(w, 5.5, 5.5, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(w.Xpos1->GetValue(), 15);
  EXPECT_EQ(GetSpectrum(Spectres1D, "PV"), nullptr);
  EXPECT_DOUBLE_EQ(w.somme->GetValue(), 0);
  Press(w, 8.5, 9.5, Qt::RightButton);
  ASSERT_NE(GetSpectrum(Spectres1D, "PV"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres1D, "PV")->Nx, 20);
  EXPECT_NE(w.somme->GetValue(), 0);
}

TEST_F(Graph2DTest, CutsAppearInACurveWindow) {
  Tgraph2DForm& w = Window();
  Press(w, 3.5, 7.5, Qt::LeftButton);
  g1_ = std::make_unique<Tgraph1dform>();
  g1_->FormCreate();
  g1_->cocourbe1->setEditText("C1H");
  SendWindowMessage(g1_.get(), WM_GRAPHREDRAW);
  ASSERT_TRUE(g1_->xyGraph1->HasSeries(1));
  EXPECT_EQ(g1_->xyGraph1->Series(1).Count(), 128);
}

TEST_F(Graph2DTest, ExtractSelection) {
  Tgraph2DForm& w = Window();
  Press(w, 10.5, 20.5, Qt::LeftButton);
  Press(w, 30.5, 25.5, Qt::RightButton);
  w.Extractselection1->trigger();
  const spectre* e = GetSpectrum(Spectres2D, "ACUP_e");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Nx, 21);
  EXPECT_EQ(e->Ny, 6);
  EXPECT_EQ(w.Cursors.Cursor2I, 20);
  EXPECT_EQ(w.Cursors.Cursor2J, 5);
  // The window keeps showing ACUP.
  EXPECT_EQ(w.ChoixSpectre->currentText(), "ACUP");
  EXPECT_TRUE(messages_->texts.empty());
  // A single row: nothing is made, and the window says why.
  Put("row", 30, 1, 0, [](int i, int) { return i; });
  Choose(w, "row");
  w.Extractselection1->trigger();
  EXPECT_EQ(GetSpectrum(Spectres2D, "row_e"), nullptr);
  ASSERT_EQ(messages_->texts.size(), 1u);
  EXPECT_NE(messages_->texts[0].find("two points"), std::string::npos);
}

TEST_F(Graph2DTest, TicksUnderAndLeftOfTheImage) {
  Tgraph2DForm& w = Window();
  w.ScaleSx->setValue(200);
  w.PlotTicksButtonClick();
  const auto& x = w.ImgView->XTicks();
  ASSERT_EQ(x.size(), 7u);
  const int left = w.ImgView->BitmapRect().left();
  EXPECT_EQ(x[1].Pixel, left + 40);
  EXPECT_EQ(x[2].Pixel, left + 81);
  EXPECT_EQ(x[6].Text, "120");
  EXPECT_EQ(w.ImgView->YTicks().size(), 7u);
  // A step of 0 draws nothing (and ends).
  w.XTickStepBox->SetValue(0);
  w.PlotTicksButtonClick();
  EXPECT_TRUE(w.ImgView->XTicks().empty());
  EXPECT_EQ(w.ImgView->YTicks().size(), 7u);
}

TEST_F(Graph2DTest, ChooserNamingNoSpectrumChangesNothing) {
  Tgraph2DForm& w = Window();
  Press(w, 4.5, 4.5, Qt::LeftButton);
  const QImage before = w.ImgView->Bitmap();
  const double zmax = w.ZmaxBox->GetValue();
  Choose(w, "nothing");
  SendWindowMessage(&w, WM_GRAPHREDRAW);
  Press(w, 50.5, 50.5, Qt::LeftButton);
  w.ImgViewMouseMove(QPointF(10, 10));
  w.StretchButtonClick();
  w.Extractselection1->trigger();
  w.PlotTicksButtonClick();
  EXPECT_EQ(w.ImgView->Bitmap(), before);
  EXPECT_DOUBLE_EQ(w.ZmaxBox->GetValue(), zmax);
  EXPECT_EQ(w.Cursors.Cursor1I, 4);
  EXPECT_DOUBLE_EQ(w.ZoomScale, 1);
  EXPECT_TRUE(messages_->texts.empty());
  EXPECT_EQ(Spectres2D.Count(), 1);
}

TEST_F(Graph2DTest, PointerReadout) {
  Tgraph2DForm& w = Window();
  const double ox = w.ImgView->OffsetHorz(), oy = w.ImgView->OffsetVert();
  w.ImgViewMouseMove(QPointF(ox + 12.5, oy + 3.5));
  EXPECT_DOUBLE_EQ(w.XcrtBox->GetValue(), 12);
  EXPECT_DOUBLE_EQ(w.YCrtBox->GetValue(), 3);
  EXPECT_DOUBLE_EQ(w.ZCrtBox->GetValue(), 3012);
  w.ImgViewMouseMove(QPointF(ox - 5, oy + 3.5));
  EXPECT_DOUBLE_EQ(w.XcrtBox->GetValue(), 0);
  EXPECT_DOUBLE_EQ(w.YCrtBox->GetValue(), 0);
  EXPECT_DOUBLE_EQ(w.ZCrtBox->GetValue(), 3012);
}

}  // namespace
