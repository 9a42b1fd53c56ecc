// The simulation window's diffuse maps reach the first contour window: the
// chooser refilled, its text set to the map and the map loaded.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <string>

#include "app/SimZelmPage.h"
#include "app/Startup.h"
#include "app/TVeltraneWindow.h"
#include "app/principalform.h"
#include "graphs/TGraph2D3DForm.h"
#include "graphs/TWaveFunctionPlotting.h"
#include "graphs/core/ContourView.h"
#include "spectra/Spectrum.h"
#include "spectra/ui/TDropDownComboBox.h"
#include "tests/app/app_support.h"

namespace {

// Each test runs between a CreateApplicationWindows call in SetUp and a ReleaseApplicationWindows
// call in TearDown. The tests reach the windows through globals such as VeltraneWindow,
// Graph2D3DForm and principalform.
class ContourLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateApplicationWindows(); }
  void TearDown() override { ReleaseApplicationWindows(); }
};

}  // namespace

TEST_F(ContourLinkTest, ZelmMapsShowInTheFirstContourWindow) {
  ASSERT_NE(VeltraneWindow, nullptr);
  ASSERT_NE(Graph2D3DForm, nullptr);
  // ShowInContourWindow is checked as a callable with a target before it is called, so an unbound
  // link fails here rather than at the call.
  ASSERT_TRUE(static_cast<bool>(VeltraneWindow->ZelmPage->ShowInContourWindow));
  // Allocates a 7 by 5 by 1 map named zelm_pp. A slot of 0 or less would mean the allocation
  // failed.
  const int slot = AllocateSpectrum(Spectres2D, "zelm_pp", 7, 5, 1);
  ASSERT_GT(slot, 0);
  // The single value 42 at (2, 3) makes the map recognisable: a DataZMax of 42 and an Nx of 7 show
  // that this grid, not another, was loaded.
  Spectres2D.Slot(slot)->Points(2, 3).Value = 42;
  VeltraneWindow->ZelmPage->ShowInContourWindow("zelm_pp");
  EXPECT_EQ(Graph2D3DForm->ChoixSpectre->currentText(), "zelm_pp");
  // findText checks that the chooser was refilled with the new name, not merely given it as text.
  EXPECT_GE(Graph2D3DForm->ChoixSpectre->findText("zelm_pp"), 0);
  EXPECT_EQ(ContourView.ValueGrid.Nx(), 7);
  EXPECT_EQ(ContourView.DataZMax, 42);
  // Removes the map from the global Spectres2D store so later tests do not see it.
  DeleteSpectrum(Spectres2D, "zelm_pp");
}

TEST_F(ContourLinkTest, ZelmMapsBringTheContourWindowForward) {
  ASSERT_NE(principalform, nullptr);
  ASSERT_NE(Graph2D3DForm, nullptr);
  // The contour window is minimised and the simulation window made active first, so the checks
  // below show that the call both restores and activates the contour window.
  Tprincipalform::SetFormState(Graph2D3DForm, Qt::WindowMinimized);
  principalform->BringToFront(VeltraneWindow);
  ASSERT_EQ(principalform->ActiveChildWindow(), VeltraneWindow);
  AllocateSpectrum(Spectres2D, "zelm_pp", 3, 3, 1);
  VeltraneWindow->ZelmPage->ShowInContourWindow("zelm_pp");
  EXPECT_EQ(principalform->ActiveChildWindow(), Graph2D3DForm);
  EXPECT_FALSE(Tprincipalform::ChildFrameOf(Graph2D3DForm)->isMinimized());
  DeleteSpectrum(Spectres2D, "zelm_pp");
}

TEST_F(ContourLinkTest, ActivationShowsTheSharedLightSource) {
  ASSERT_NE(Graph2D3DForm, nullptr);
  QMdiSubWindow* child = Tprincipalform::ChildFrameOf(Graph2D3DForm);
  ASSERT_NE(child, nullptr);
  // An orientation of 365 is shown as 5 in the box (365 − 360), next to the height of 10.
  ContourView.LightOrientation = 365;
  ContourView.LightHeight = 10;
  // Only activation through the MDI area refreshes Edit1; the form itself is not called.
  child->mdiArea()->setActiveSubWindow(child);
  EXPECT_EQ(Graph2D3DForm->Edit1->text(), "5 / 10");
}

// "Animate" of the wave-packet simulator takes its frames from the first
// contour window's drawings.
TEST_F(ContourLinkTest, WavePacketAnimationDrawsItsFramesInTheContourWindow) {
  ASSERT_NE(WaveFunctionPlotting, nullptr);
  ASSERT_NE(Graph2D3DForm, nullptr);
  // ContourFramePicture yields a callable that takes a map name and an image and returns whether
  // it drew the frame.
  ASSERT_TRUE(static_cast<bool>(TWaveFunctionPlotting::ContourFramePicture()));
  for (int f = 1; f <= 2; ++f) {
    const std::string name = "Phi" + std::to_string(f) + "_mod";
    const int slot = AllocateSpectrum(Spectres2D, name, 6, 4, 1);
    ASSERT_GT(slot, 0);
    // Each frame gets a 10 in a different column (f = 1 or 2), so the two maps differ.
    Spectres2D.Slot(slot)->Points(f, 2).Value = 10;
  }
  QImage picture;
  ASSERT_TRUE(TWaveFunctionPlotting::ContourFramePicture()("Phi2_mod", picture));
  EXPECT_FALSE(picture.isNull());
  EXPECT_EQ(Graph2D3DForm->ChoixSpectre->currentText(), "Phi2_mod");
  EXPECT_EQ(ContourView.ValueGrid.Nx(), 6);
  // An unknown map name gives false.
  EXPECT_FALSE(TWaveFunctionPlotting::ContourFramePicture()("NoSuchMap", picture));
  DeleteSpectrum(Spectres2D, "Phi1_mod");
  DeleteSpectrum(Spectres2D, "Phi2_mod");
}

// The contour window runs the two-dimensional commands it shares with the
// image window on its own chooser and boxes.
TEST_F(ContourLinkTest, ContourWindowRunsTheSharedTwoDimensionalCommands) {
  ASSERT_NE(Graph2D3DForm, nullptr);
  // A disabled entry fails with its text printed.
  for (QAction* a : Graph2D3DForm->SharedCommandEntries)
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  const int slot = AllocateSpectrum(Spectres2D, "rot", 5, 5, 1);
  ASSERT_GT(slot, 0);
  // Fills a 5 by 5 map with X = i, Y = j and Value = i + 10·j, so point (3, 1) holds 3 + 10 = 13.
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      Spectres2D.Slot(slot)->Points(i, j).X = i;
      Spectres2D.Slot(slot)->Points(i, j).Y = j;
      Spectres2D.Slot(slot)->Points(i, j).Value = i + 10 * j;
    }
  // The chooser is refilled after the allocation so that rot is among its entries before it is
  // selected.
  Graph2D3DForm->MiseAjourChoixSpectre(Spectres2D);
  Graph2D3DForm->ChoixSpectre->setCurrentText("rot");
  QAction* rotation = nullptr;
  for (QAction* a : Graph2D3DForm->SharedCommandEntries)
    if (a->text() == "Rotation") rotation = a;
  ASSERT_NE(rotation, nullptr);
  // Rotation runs on the chooser's map and writes rot_r.
  rotation->trigger();
  const spectre* r = GetSpectrum(Spectres2D, "rot_r");
  ASSERT_NE(r, nullptr);  // a rotation by 0 degrees reproduces the map
  EXPECT_EQ(r->Points(3, 1).Value, 13);
  // The circular sum writes the one-dimensional spectrum SC.
  Graph2D3DForm->CalculateCircularSumButton->click();
  EXPECT_NE(GetSpectrum(Spectres1D, "SC"), nullptr);
  DeleteSpectrum(Spectres2D, "rot");
  DeleteSpectrum(Spectres2D, "rot_r");
  DeleteSpectrum(Spectres1D, "SC");
}
