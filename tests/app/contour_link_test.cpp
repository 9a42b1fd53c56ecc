// The simulation window's diffuse maps reach the first contour window: the
// chooser refilled, its text set to the map and the map loaded.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "app/SimZelmPage.h"
#include "app/Startup.h"
#include "app/TVeltraneWindow.h"
#include "app/principalform.h"
#include "graphs/TGraph2D3DForm.h"
#include "graphs/core/ContourView.h"
#include "spectra/Spectrum.h"
#include "spectra/ui/TDropDownComboBox.h"
#include "tests/app/app_support.h"

namespace {

class ContourLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateApplicationWindows(); }
  void TearDown() override { ReleaseApplicationWindows(); }
};

}  // namespace

TEST_F(ContourLinkTest, ZelmMapsShowInTheFirstContourWindow) {
  ASSERT_NE(VeltraneWindow, nullptr);
  ASSERT_NE(Graph2D3DForm, nullptr);
  ASSERT_TRUE(static_cast<bool>(VeltraneWindow->ZelmPage->ShowInContourWindow));
  const int slot = AllocateSpectrum(Spectres2D, "zelm_pp", 7, 5, 1);
  ASSERT_GT(slot, 0);
  Spectres2D.Slot(slot)->Points(2, 3).Value = 42;
  VeltraneWindow->ZelmPage->ShowInContourWindow("zelm_pp");
  EXPECT_EQ(Graph2D3DForm->ChoixSpectre->currentText(), "zelm_pp");
  EXPECT_GE(Graph2D3DForm->ChoixSpectre->findText("zelm_pp"), 0);
  EXPECT_EQ(ContourView.ValueGrid.Nx(), 7);
  EXPECT_EQ(ContourView.DataZMax, 42);
  DeleteSpectrum(Spectres2D, "zelm_pp");
}

TEST_F(ContourLinkTest, ActivationShowsTheSharedLightSource) {
  ASSERT_NE(Graph2D3DForm, nullptr);
  QMdiSubWindow* child = Tprincipalform::ChildFrameOf(Graph2D3DForm);
  ASSERT_NE(child, nullptr);
  ContourView.LightOrientation = 365;
  ContourView.LightHeight = 10;
  child->mdiArea()->setActiveSubWindow(child);
  EXPECT_EQ(Graph2D3DForm->Edit1->text(), "5 / 10");
}
