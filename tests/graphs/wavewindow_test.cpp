// The wave-packet simulator window offscreen: defaults and labels, the menu
// actions with STOP and the held commands, and the animation written as a
// GIF that giflib reads back.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graphs/TWaveFunctionPlotting.h"
#include "graphs/core/AnimatedGif.h"
#include "gui_app.h"
#include "parser/ui/TEditReal.h"
#include "platform/Services.h"
#include "spectra/Spectrum.h"

namespace fs = std::filesystem;

namespace {

// Searches the bar's own titles first, then every submenu depth-first, and returns the first
// action whose text matches exactly, or nullptr when none does; with duplicate texts, a top-level
// title wins over any entry inside a menu.
QAction* FindEntry(QMenuBar* bar, const QString& text) {
  std::vector<QMenu*> menus;
  for (QAction* a : bar->actions()) {
    if (a->text() == text) return a;
    if (a->menu() != nullptr) menus.push_back(a->menu());
  }
  // The vector works as a stack: the menu pushed last is searched first, and its submenus are
  // searched before the earlier menus still waiting.
  while (!menus.empty()) {
    QMenu* m = menus.back();
    menus.pop_back();
    for (QAction* a : m->actions()) {
      if (a->text() == text) return a;
      if (a->menu() != nullptr) menus.push_back(a->menu());
    }
  }
  return nullptr;
}

// The GIF's frames with their delays and the loop extension of frame 0.
struct TGifInfo {
  // Set from ImageCount; stays 0 when the file cannot be opened or read.
  int frames = 0;
  // Only frames that carry a graphics control block add a delay, so this can be shorter than
  // frames; giflib gives the delay in hundredths of a second, so 30 is 0.3 s.
  std::vector<int> delays;
  bool loopOnFirst = false;
  // Stays -1 unless a NETSCAPE2.0 block on frame 0 is followed by a 3-byte data block.
  int loopCount = -1;
};

// Reads the whole file with DGifSlurp, then takes the count, each frame's delay and the loop
// setting of frame 0; on a failed open or read it returns the default info.
TGifInfo ReadGif(const fs::path& file) {
  TGifInfo info;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) return info;
  info.frames = gif->ImageCount;
  for (int k = 0; k < gif->ImageCount; ++k) {
    GraphicsControlBlock gcb;
    if (DGifSavedExtensionToGCB(gif, k, &gcb) == GIF_OK) info.delays.push_back(gcb.DelayTime);
  }
  const SavedImage& first = gif->SavedImages[0];
  // The bound e + 1 < count ensures the data block at e + 1 exists when the application block
  // matches.
  for (int e = 0; e + 1 < first.ExtensionBlockCount; ++e) {
    const ExtensionBlock& b = first.ExtensionBlocks[e];
    if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
        std::string(reinterpret_cast<char*>(b.Bytes), 11) == "NETSCAPE2.0") {
      info.loopOnFirst = true;
      const ExtensionBlock& data = first.ExtensionBlocks[e + 1];
      // Bytes[0] is the sub-block id, and the count is little-endian in Bytes[1..2]: {1, 0x10,
      // 0x01} gives 0x0110 = 272, and {1, 0, 0} gives 0, the value that means loop forever.
      if (data.ByteCount == 3) info.loopCount = data.Bytes[1] | (data.Bytes[2] << 8);
    }
  }
  DGifCloseFile(gif, &error);
  return info;
}

// The contour window's part of an animation: a grey picture of the map; the
// names of the maps drawn are kept.
std::vector<std::string> framesDrawn;
// Replaces the window's static frame hook with a grey renderer and empties framesDrawn; the hook
// returns false for a name that is not in Spectres2D, so that name is not recorded.
void UseGreyFrames() {
  framesDrawn.clear();
  TWaveFunctionPlotting::ContourFramePicture() = [](const std::string& name, QImage& picture) {
    const spectre* s = GetSpectrum(Spectres2D, name);
    if (s == nullptr) return false;
    framesDrawn.push_back(name);
    picture = QImage(s->Nx, s->Ny, QImage::Format_RGB32);
    for (int i = 0; i < s->Nx; ++i)
      for (int j = 0; j < s->Ny; ++j) {
        // Scales by 60 and caps at 255: a Value of 2.0 gives 120, and 5.0 gives 300, capped to
        // 255.
        const int v = static_cast<int>(std::min(255.0, 60 * s->Points(i, j).Value));
        // Flips the rows so that j = 0 is at the bottom of the image: with Ny = 3, j = 0 is
        // written to row 2.
        picture.setPixel(i, s->Ny - 1 - j, qRgb(v, v, v));
      }
    return true;
  };
}

class WaveWindowTest : public GuiTest {
 protected:
  // The recording services are set before the window is built, so every message and dialog from
  // then on is captured; the raw pointers stay usable while the services own the objects, and the
  // spectra are cleared so that spectra from an earlier test cannot satisfy a lookup.
  WaveWindowTest() {
    auto messages = std::make_unique<RecordingMessageService>();
    this->messages = messages.get();
    SetMessageService(std::move(messages));
    auto dialogs = std::make_unique<RecordingDialogService>();
    this->dialogs = dialogs.get();
    SetDialogService(std::move(dialogs));
    Spectres1D.Clear();
    Spectres2D.Clear();
    window = std::make_unique<TWaveFunctionPlotting>();
    // The process id keeps each test process in its own directory.
    dir = fs::temp_directory_path() / ("wavewindow_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~WaveWindowTest() override {
    // The hook is static and outlives the fixture, so it is cleared first; otherwise a later test
    // would draw with a lambda from this one.
    TWaveFunctionPlotting::ContourFramePicture() = nullptr;
    // The window is destroyed while the services are still set, so anything it reports during
    // teardown still has somewhere to go.
    window.reset();
    SetMessageService(nullptr);
    SetDialogService(nullptr);
    Spectres1D.Clear();
    Spectres2D.Clear();
    fs::remove_all(dir);
  }
  // A small grid in nm, so each action takes milliseconds.
  void SmallGrid() {
    // X from -20 to 20 in steps of 2 gives 21 columns (indices 0 to 20), and Y from -10 to 40 in
    // steps of 5 gives 11 rows.
    C<QComboBox>("UnitXbox")->setCurrentIndex(0);
    C("XminBox")->SetValue(-20);
    C("XstepBox")->SetValue(2);
    C("XmaxBox")->SetValue(20);
    C("YminBox")->SetValue(-10);
    C("YstepBox")->SetValue(5);
    C("YmaxBox")->SetValue(40);
    C<QSpinBox>("NbPtsThetaBox")->setValue(3);
    C<QSpinBox>("NbPtsLambdaBox")->setValue(3);
  }
  void Trigger(const QString& text) {
    QAction* a = FindEntry(window->MainMenu, text);
    // ASSERT_NE here leaves only this helper, so the calling test keeps running after the failure
    // is reported.
    ASSERT_NE(a, nullptr) << text.toStdString();
    a->trigger();
  }
  void PressEnter(QWidget* w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the press synchronously to the widget, and no release is sent, so the box
    // acts on the press alone.
    QCoreApplication::sendEvent(w, &press);
  }
  RecordingMessageService* messages = nullptr;
  RecordingDialogService* dialogs = nullptr;
  std::unique_ptr<TWaveFunctionPlotting> window;
  template <class T = TEditReal>
  T* C(const char* name) const {
    T* w = window->findChild<T*>(name);
    // Throws instead of returning null, so a control that cannot be found fails the test with its
    // name instead of crashing.
    if (w == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return w;
  }
  fs::path dir;
};

TEST_F(WaveWindowTest, DefaultsLabelsAndMenus) {
  EXPECT_EQ(window->windowTitle(), "WaveFunctionPlotting");
  const wavepacket::TWavePacketBoxes b = window->Boxes();
  EXPECT_EQ(b.NbPtsTheta, 19);
  EXPECT_EQ(b.NbPtsLambda, 11);
  EXPECT_EQ(b.UnitX, 1);
  EXPECT_EQ(b.UnitY, 0);
  EXPECT_EQ(b.Tmin, -8e8);
  EXPECT_EQ(C<QLabel>("status")->text(), "Idle");
  // Enter in the box makes the window recompute the label that depends on it.
  PressEnter(C("lambda0box"));
  EXPECT_EQ(C<QLabel>("NeutronSpeedLabel")->text(), "396");
  PressEnter(C("deltaBox"));
  EXPECT_EQ(C<QLabel>("ThetaClabel")->text(), "1.009000");
  QStringList bar;
  for (QAction* a : window->MainMenu->actions()) bar << a->text();
  // Only the titles in the bar itself are compared, in order; the entries inside the menus are
  // not.
  EXPECT_EQ(bar, (QStringList{"WaveFunction :", "Plot2D", "Plot1D", "STOP", "Animation", "Other"}));
}

TEST_F(WaveWindowTest, EveryMenuTitleShowsAtTheDefaultSize) {
  // The window as the frame shows it: in a child-window frame of its size.
  QMdiArea area;
  area.resize(1024, 768);
  // addSubWindow reparents the form to the area, so ownership passes from the fixture to the
  // stack-held area, which deletes the form at the end of the test.
  TWaveFunctionPlotting* form = window.release();
  form->FormCreate();
  QMdiSubWindow* frame = area.addSubWindow(form);
  frame->resize(335, 287);
  area.show();
  frame->showNormal();
  QCoreApplication::processEvents();
  ASSERT_EQ(frame->size(), QSize(335, 287));
  QMenuBar* bar = form->MainMenu;
  // A title counts as shown when its geometry is non-empty and lies inside the bar, and every
  // overflow tool button the bar creates when titles do not fit must be hidden.
  const auto allShown = [bar] {
    bool shown = true;
    for (QAction* a : bar->actions()) {
      const QRect r = bar->actionGeometry(a);
      shown = shown && !r.isEmpty() && bar->rect().contains(r);
    }
    for (QToolButton* b : bar->findChildren<QToolButton*>()) shown = shown && !b->isVisible();
    return shown;
  };
  EXPECT_TRUE(allShown());
  // At the narrow size the bar may use a smaller font, but never below 6 points.
  EXPECT_GE(bar->font().pointSizeF(), 6);
  // Made wider, the titles show in the window's own font.
  frame->resize(700, 287);
  QCoreApplication::processEvents();
  EXPECT_TRUE(allShown());
  EXPECT_EQ(bar->font().pointSizeF(), form->font().pointSizeF());
}

TEST_F(WaveWindowTest, StopAfterTheFirstColumnHoldsTheOtherCommands) {
  SmallGrid();
  bool heldDuringRun = false, stopActive = false;
  // A zero-delay timer fires only once the event loop runs, which here happens inside the
  // calculation that Trigger starts, so it sees the run while it is in progress and stops it.
  QTimer::singleShot(0, [&] {
    heldDuringRun = !FindEntry(window->MainMenu, "Plot2D")->isEnabled() &&
                    !FindEntry(window->MainMenu, "Animation")->isEnabled() &&
                    !C<QPushButton>("GenerateUPDOWNpatternButton")->isEnabled();
    stopActive = window->STOP1->isEnabled();
    EXPECT_EQ(C<QLabel>("status")->text(), "Calculating...");
    window->STOP1->trigger();
  });
  Trigger("Plot at T0");
  EXPECT_TRUE(heldDuringRun);
  EXPECT_TRUE(stopActive);
  EXPECT_EQ(C<QLabel>("status")->text(), "Idle");
  EXPECT_TRUE(FindEntry(window->MainMenu, "Plot2D")->isEnabled());
  const spectre* m = GetSpectrum(Spectres2D, "Phi_mod");
  ASSERT_NE(m, nullptr);
  // Row 4 is y = -10 + 4 × 5 = 10; only column 0 (x = -20) was computed before STOP, so columns 1
  // and 20 keep 0.
  EXPECT_GT(m->Points(0, 4).Value, 0.0);
  EXPECT_EQ(m->Points(1, 4).Value, 0.0);
  EXPECT_EQ(m->Points(20, 4).Value, 0.0);
}

TEST_F(WaveWindowTest, EachRunNamesItsSpectraInTheStatusLine) {
  SmallGrid();
  // Records the status lines that name stored spectra; each entry below must produce exactly one
  // such line.
  StoredSpectraRecorder status;
  const struct {
    const char* entry;
    const char* shown;
  } runs[] = {
      {"Plot at T0", "2D: Phi_mod, Phi_arg"},
      {"Wave-packet at T0", "2D: Phi_mod"},
      {"Cut in vacuum", "1D: Phi_mod, Phi_arg"},
      {"SF reflectivity (analytic)", "1D: Ruu, Rdd, Rsf"},
  };
  for (const auto& run : runs) {
    status.shown.clear();
    Trigger(run.entry);
    EXPECT_EQ(status.shown, std::vector<std::string>{run.shown}) << run.entry;
    // The window's own status keeps its text.
    EXPECT_EQ(C<QLabel>("status")->text(), "Idle") << run.entry;
  }
  status.shown.clear();
  C<QPushButton>("GenerateUPDOWNpatternButton")->click();
  EXPECT_EQ(status.shown, std::vector<std::string>{"2D: DomainsUD"});
  // No run may produce a message box.
  EXPECT_TRUE(messages->texts.empty());
}

TEST_F(WaveWindowTest, BadBoxesAreShownOnceAndTheWindowStaysUsable) {
  SmallGrid();
  C("XstepBox")->SetValue(0);
  Trigger("Plot at T0");
  // A zero step must produce exactly one message, and that message names the offending box.
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_NE(messages->texts[0].find("XstepBox"), std::string::npos);
  EXPECT_EQ(C<QLabel>("status")->text(), "Idle");
  EXPECT_TRUE(FindEntry(window->MainMenu, "Plot at T0")->isEnabled());
  C("PolarBox")->SetValue(2);
  C("XstepBox")->SetValue(2);
  // With the step valid again, the only bad value left is PolarBox, so the second message must
  // name that box.
  Trigger("Polarised neutrons with spin-flip");
  ASSERT_EQ(messages->texts.size(), 2u);
  EXPECT_NE(messages->texts[1].find("PolarBox"), std::string::npos);
}

TEST_F(WaveWindowTest, AnimateMakesAFiveFrameLoopingGifAndSaveWritesIt) {
  SmallGrid();
  // Without the frames the animation names the first missing one.
  Trigger("Animate");
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_NE(messages->texts[0].find("Phi1_mod"), std::string::npos);

  // From -8E8 to 8E8 in steps of 4E8 gives -8, -4, 0, 4, 8 (×1E8), which makes five frames,
  // Phi1_mod to Phi5_mod.
  Trigger("WF vs Time");  // -8E8, 4E8, 8E8: five frames
  for (int f = 1; f <= 5; ++f)
    EXPECT_NE(GetSpectrum(Spectres2D, "Phi" + std::to_string(f) + "_mod"), nullptr) << f;
  UseGreyFrames();
  C<QCheckBox>("CheckBoxMerge")->setChecked(true);
  C<QCheckBox>("CheckBoxCrop")->setChecked(true);
  C<QCheckBox>("CheckBoxPalette")->setChecked(true);
  Trigger("Animate");
  // No message is added to the first one, so the animation ran without an error.
  ASSERT_EQ(messages->texts.size(), 1u) << messages->texts.back();
  const TGifInfo gif = ReadGif(window->AnimationFile());
  EXPECT_EQ(gif.frames, 5);
  EXPECT_EQ(gif.delays, (std::vector<int>{30, 30, 30, 30, 30}));
  EXPECT_TRUE(gif.loopOnFirst);
  EXPECT_EQ(gif.loopCount, 0);
  EXPECT_NE(C<QLabel>("ImageAnimate")->movie(), nullptr);

  // The queued name answers the save dialog that Save opens.
  dialogs->files.push_back((dir / "packet.gif").string());
  Trigger("Save");
  EXPECT_EQ(ReadGif(dir / "packet.gif").frames, 5);
}

TEST(AnimatedGif, MergeAndCropKeepTheCompositedFrames) {
  EnsureGuiApplication();
  const fs::path file =
      fs::temp_directory_path() / ("animatedgif_test_" + std::to_string(::getpid()) + ".gif");
  std::vector<QImage> frames;
  for (int f = 0; f < 3; ++f) {
    // Three blue 16×8 frames whose red dot moves 4 pixels each time: to (2,3), then (6,3), then
    // (10,3).
    QImage img(16, 8, QImage::Format_RGB32);
    img.fill(qRgb(0, 0, 255));
    img.setPixel(2 + 4 * f, 3, qRgb(255, 0, 0));  // a red dot that moves
    frames.push_back(img);
  }
  TGifOptions o;
  o.Merge = o.Crop = true;
  ASSERT_TRUE(WriteAnimatedGif(file, frames, o));
  int error = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  ASSERT_EQ(gif->ImageCount, 3);
  // Compose the frames as a viewer does and compare with the originals.
  std::vector<QRgb> canvas(16 * 8, 0);
  for (int k = 0; k < 3; ++k) {
    const SavedImage& im = gif->SavedImages[k];
    GraphicsControlBlock gcb;
    DGifSavedExtensionToGCB(gif, k, &gcb);
    // A frame without a local colour map uses the global one.
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    for (int y = 0; y < im.ImageDesc.Height; ++y)
      for (int x = 0; x < im.ImageDesc.Width; ++x) {
        const int index = im.RasterBits[y * im.ImageDesc.Width + x];
        // Transparent pixels keep what the canvas already shows; when the frame has no transparent
        // colour, giflib sets TransparentColor to -1, which no index matches.
        if (index == gcb.TransparentColor) continue;
        const GifColorType c = map->Colors[index];
        canvas[(im.ImageDesc.Top + y) * 16 + im.ImageDesc.Left + x] = qRgb(c.Red, c.Green, c.Blue);
      }
    if (k > 0) {
      // Frame 1 differs from frame 0 only at (2,3) and (6,3), so a cropped frame must cover fewer
      // than the 128 pixels of the whole image.
      EXPECT_LT(im.ImageDesc.Width * im.ImageDesc.Height, 16 * 8);  // cropped
    }
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x)
        EXPECT_EQ(canvas[y * 16 + x] & 0xFFFFFF, frames[k].pixel(x, y) & 0xFFFFFF) << k;
  }
  DGifCloseFile(gif, &error);
  fs::remove(file);
  // An empty frame list must make the writer report failure.
  EXPECT_FALSE(WriteAnimatedGif(file, {}, o));
}

TEST_F(WaveWindowTest, AnimateTakesTheFramesOfEitherTimeSeries) {
  SmallGrid();
  UseGreyFrames();
  // Neither series: both names are given.
  Trigger("Animate");
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_NE(messages->texts[0].find("Phi1_mod"), std::string::npos) << messages->texts[0];
  // With neither series present, the message names the first frame of both series.
  EXPECT_NE(messages->texts[0].find("Phi_mod1"), std::string::npos) << messages->texts[0];
  // The vacuum series, beside one frame left from an unfinished other one.
  Trigger("Plot Vs Time");
  for (int f = 1; f <= 5; ++f)
    EXPECT_NE(GetSpectrum(Spectres2D, "Phi_mod" + std::to_string(f)), nullptr) << f;
  // A single 3×3 Phi1_mod stands beside the complete vacuum series, so the WF series is incomplete
  // and the vacuum frames must be used.
  AllocateSpectrum(Spectres2D, "Phi1_mod", 3, 3, 1);
  Trigger("Animate");
  ASSERT_EQ(messages->texts.size(), 1u) << messages->texts.back();
  EXPECT_EQ(ReadGif(window->AnimationFile()).frames, 5);
  EXPECT_EQ(framesDrawn,
            (std::vector<std::string>{"Phi_mod1", "Phi_mod2", "Phi_mod3", "Phi_mod4", "Phi_mod5"}));
  // With both series complete the frames of "WF vs Time" are taken.
  Trigger("WF vs Time");
  framesDrawn.clear();
  Trigger("Animate");
  ASSERT_EQ(messages->texts.size(), 1u) << messages->texts.back();
  EXPECT_EQ(framesDrawn,
            (std::vector<std::string>{"Phi1_mod", "Phi2_mod", "Phi3_mod", "Phi4_mod", "Phi5_mod"}));
}

// "Anime" takes its frames as "Animate" does: after "Plot Vs Time" the frames
// of that series, one message box with the position of each; without frames
// the first missing one is named and no box is shown.
TEST_F(WaveWindowTest, AnimeTakesTheFramesAsAnimateDoes) {
  SmallGrid();
  UseGreyFrames();
  Trigger("Anime");
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_NE(messages->texts[0].find("Phi1_mod"), std::string::npos) << messages->texts[0];
  EXPECT_NE(messages->texts[0].find("Phi_mod1"), std::string::npos) << messages->texts[0];
  EXPECT_TRUE(framesDrawn.empty());
  Trigger("Plot Vs Time");
  // The failure message is cleared, so only the boxes showing each frame's position are counted
  // below.
  messages->texts.clear();
  Trigger("Anime");
  EXPECT_EQ(framesDrawn,
            (std::vector<std::string>{"Phi_mod1", "Phi_mod2", "Phi_mod3", "Phi_mod4", "Phi_mod5"}));
  EXPECT_EQ(messages->texts, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  EXPECT_FALSE(C<QLabel>("ImageAnimate")->pixmap().isNull());
}

}  // namespace
