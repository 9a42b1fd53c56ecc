// The frame's status line names the spectra that the simulation window's
// commands stored, while the window's own status labels keep their texts.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <functional>
#include <string>
#include <vector>

#include "app/SimRadioGroup.h"
#include "app/TVeltraneWindow.h"
#include "app/principalform.h"
#include "app_support.h"
#include "parser/ui/TEditReal.h"
#include "platform/qt/CellGridView.h"
#include "simulation/StabilityPlot.h"
#include "spectra/Spectrum.h"

namespace {

// The frame, the simulation window w and the test folder with its recorded messages come from
// FrameWindowTest.
class StoredNamesTest : public FrameWindowTest {
 protected:
  StoredNamesTest() : FrameWindowTest("storednames_test") {}
  void SetUp() override {
    FrameWindowTest::SetUp();
    // Both spectrum lists start empty, so a lookup such as GetSpectrum finds only what the test's
    // own commands stored.
    Spectres1D.Clear();
    Spectres2D.Clear();
    // Fixes the window's choices and a two-layer table (third row empty), so every command here
    // calculates the same model.
    w->NbrMLbox->setValue(1);
    w->particlesChoice->SetItemIndex(0);
    w->TypePolarisation->setCurrentText("non polarised");
    FillLayers(w->MultiLayerGrid, {{"0", "5", "4.15", "0", "0", "90", "0", "0.4"},
                                   {"30", "9.1", "10.3", "0", "1.5", "90", "30", "0.6"},
                                   {}});
  }
  void TearDown() override {
    Spectres1D.Clear();
    Spectres2D.Clear();
    FrameWindowTest::TearDown();
  }
  // The text the frame's status bar currently shows, as std::string for comparison.
  std::string Status() const { return frame->statusBar()->currentMessage().toStdString(); }
  // Measured curves (angle, R, dR) pasted as a user pastes them.
  void PasteData() {
    // Three rows of angle, R and dR, separated by tabs and ended by CRLF.
    QGuiApplication::clipboard()->setText(
        "0.3\t0.5\t0.01\r\n0.5\t0.05\t0.001\r\n0.7\t0.005\t0.0001\r\n");
    w->PasteDatafromClipboard1->trigger();
    // gtest evaluates the streamed text only on failure, so texts[0] is read only when at least
    // one message exists.
    ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  }
};

TEST_F(StoredNamesTest, SimulationCommandsNameTheirSpectraInTheFrameStatusLine) {
  // Each entry pairs a label for failure output, the action that runs the command and the status
  // line it must leave.
  const struct {
    const char* what;
    std::function<void()> run;
    const char* shown;
  } commands[] = {
      {"SLD Profiles", [this] { w->SLDProfiles1->trigger(); }, "1D: ProfileNP, ProfileNPerf"},
      {"Calculate WF", [this] { w->CalculateWaveFunctionButton->click(); },
       "1D: WFmoduleNP, WFmoduleT_NP, WFmoduleR_NP, WFphaseNP"},
      {"R and T vs depth", [this] { w->RTvsdepth1->trigger(); }, "1D: R_NP, T_NP"},
      {"Calcul (GID)", [this] { w->CalculGID->click(); }, "1D: ScattDepth, SpQ, lSB, SqBis, Qr"},
  };
  for (const auto& c : commands) {
    // Cleared before each command, so a command that stored nothing would leave an empty line
    // rather than the previous command's names.
    frame->statusBar()->clearMessage();
    c.run();
    EXPECT_TRUE(folder->messages->texts.empty()) << c.what;
    EXPECT_EQ(Status(), c.shown) << c.what;
  }
  // After all four commands the wave-function tab's own label is back at "Idle", not the stored
  // names.
  EXPECT_EQ(w->WFcalcStatus->text(), "Idle");
}

TEST_F(StoredNamesTest, StabilityCurvesAreNamedAndTheTabKeepsItsStatus) {
  PasteData();
  // A sweep over two parameters, both on layer 2, with meshes 3 and 2.
  w->Para1CheckBox->setChecked(true);
  w->para1LayerNumber->setValue(2);
  w->para1mesh->setValue(3);
  w->Para2CheckBox->setChecked(true);
  w->Para2LayerNumber->setValue(2);
  w->Para2mesh->setValue(2);
  w->StabilityPlotButton->click();
  EXPECT_TRUE(folder->messages->texts.empty());
  EXPECT_EQ(Status(), "1D: stabilityP1, stabilityP2");
  EXPECT_EQ(w->StabilityPlotStatus->text(), "Idle");
  // A command that stores nothing leaves the line as it was.
  w->Para1CheckBox->setChecked(false);
  w->Para2CheckBox->setChecked(false);
  w->StabilityPlotButton->click();
  // With both parameters off nothing is stored, and the line still names the previous sweep's
  // curves.
  EXPECT_EQ(Status(), "1D: stabilityP1, stabilityP2");
}

// Without measured data a sweep is refused with one message; nothing is
// stored, the status line keeps what it showed and the tab shows "Idle".
TEST_F(StoredNamesTest, AStabilitySweepWithoutDataIsRefusedWithOneMessage) {
  frame->statusBar()->showMessage("before");
  w->Para1CheckBox->setChecked(true);
  w->para1LayerNumber->setValue(2);
  w->para1mesh->setValue(3);
  // No data was pasted in this test, so the sweep has no measured curve to use.
  w->StabilityPlotButton->click();
  // Exactly one message, equal to the shared no-data text.
  EXPECT_EQ(folder->messages->texts, std::vector<std::string>{simcmd::kNoMeasuredDataText});
  EXPECT_EQ(GetSpectrum(Spectres1D, "stabilityP1"), nullptr);
  EXPECT_EQ(Status(), "before");
  EXPECT_EQ(w->StabilityPlotStatus->text(), "Idle");
}

}  // namespace
