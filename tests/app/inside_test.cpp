// The commands that look inside the stack, through the simulation window: the
// tab "Surface diffraction" with its defaults, "CalcGID" and its STOP, the key
// handlers that run before the box acts, the critical angles, the wave-function
// buttons and menu entries, "Calculate Angles", "R and T amplitudes", the
// resolution plots, the two distribution choices and leaving the profiles
// table.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <string>
#include <vector>

#include "app/ModelObjects.h"
#include "app/SimRadioGroup.h"
#include "app/SimZelmPage.h"
#include "app/TVTGraph1Dform.h"
#include "app/TVeltraneWindow.h"
#include "app/principalform.h"
#include "app_support.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "parser/ui/TEditReal.h"
#include "platform/CellTable.h"
#include "platform/Services.h"
#include "platform/qt/CellGridView.h"
#include "platform/qt/TxyGraph.h"
#include "spectra/Spectrum.h"

namespace {

// A magnetic film on a substrate under vacuum.
std::vector<Layer> Film() {
  // Each inner list is one grid row of cell texts for FillLayers: two layer rows, then a row with
  // no texts.
  return {{"0", "5", "4.15", "0.001", "0", "90", "0", "0.4"},
          {"30", "9.1", "10.3", "0", "1.5", "90", "30", "0.6"},
          {}};
}

class InsideWindowTest : public FrameWindowTest {
 protected:
  // The fixture's name is passed to FrameWindowTest.
  InsideWindowTest() : FrameWindowTest("inside_test") {}

  // Most tests call this first: it selects polarised mode, sets lambda to 0.5 and types the Film
  // rows into the layer grid, so the commands have a model to work on.
  void Polarised() {
    w->TypePolarisation->setCurrentText("polarised");
    w->LambdaBox->SetValue(0.5);
    FillLayers(w->MultiLayerGrid, Film());
  }

  // Gives nullptr when no 2D spectrum has that name, which the refusal tests rely on.
  const spectre* Map(const char* name) { return GetSpectrum(Spectres2D, name); }
  // The texts of the messages recorded so far. Tests require it to be empty after each command.
  std::vector<std::string> Messages() const { return folder->messages->texts; }
};

TEST_F(InsideWindowTest, DiffractionTabHoldsItsControlsWithTheirDefaults) {
  struct Box {
    TEditReal* box;
    double value;
  } boxes[] = {{w->ThetainGIDmin, 0.01},
               {w->thetaInGIDStep, 0.01},
               {w->ThetaInGIDMax, 0.5},
               {w->ThetafMin, 0.01},
               {w->ThetafStep, 0.01},
               {w->ThetafMax, 0.5},
               {w->LatticeParameterBox, 0.578},
               {w->angleBQ, 0},
               {w->FormFactorBox, 1},
               {w->polarisationBox, 0},
               {w->exceptlayers, 0}};
  // Exact comparisons of the diffraction tab's initial box values.
  for (const Box& b : boxes) EXPECT_EQ(b.box->Value(), b.value);
  // The layer index spinner ranges over 0..2 and starts at its maximum.
  EXPECT_EQ(w->LayerIdxBox->value(), 2);
  EXPECT_EQ(w->LayerIdxBox->minimum(), 0);
  EXPECT_EQ(w->LayerIdxBox->maximum(), 2);
  EXPECT_TRUE(w->ResolutionGID->isChecked());
  EXPECT_EQ(w->GIDTermsGroup->ItemIndex(), 2);
  EXPECT_EQ(w->GIDTermsGroup->ItemText(1), "TxT+TxR");
  EXPECT_EQ(w->CalculTresselButton->text(), "CalcGID");
  EXPECT_EQ(w->StopGIDCalc->text(), "Stop CalcGID");
  EXPECT_EQ(w->CalculGID->text(), "Calcul");
  EXPECT_EQ(w->CalcGIDPol->text(), "CalcGIDPol");
  EXPECT_EQ(w->ThetaC_LayerIndex->value(), 1);
  EXPECT_EQ(w->ThetaC_LayerIndex->maximum(), 20);
}

TEST_F(InsideWindowTest, CalcGIDStoresTheMapsAndHoldsTheCommandsWhileItRuns) {
  Polarised();
  // The flag is set from a zero-delay timer that fires while the map runs. It records that the
  // calculate commands and the grid are held and Stop is live.
  bool heldDuringMap = false;
  QTimer::singleShot(0, w, [&] {
    heldDuringMap = !w->CalculTresselButton->isEnabled() &&
                    !w->CalculateReflectivity1->isEnabled() && w->StopGIDCalc->isEnabled() &&
                    !w->MultiLayerGrid->isEnabled();
    // The list of a fit: the library and outside-program buttons, "StabilityPlot"
    // and the buttons on the whole model too.
    for (QPushButton* b : {w->ZelmPage->ZELM1Dnonpol_Button, w->ZelmPage->Button1,
                           w->StabilityPlotButton, w->JvMultilineButton3})
      heldDuringMap = heldDuringMap && !b->isEnabled();
  });
  w->CalculTresselButton->click();
  // Messages()[0] is streamed only when the assertion fails, so the list is non-empty at that
  // point.
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  EXPECT_TRUE(heldDuringMap);
  // Once the click returns, every held control is enabled again.
  EXPECT_TRUE(w->CalculTresselButton->isEnabled());
  EXPECT_TRUE(w->CalculateReflectivity1->isEnabled());
  EXPECT_TRUE(w->MultiLayerGrid->isEnabled());
  EXPECT_TRUE(w->StabilityPlotButton->isEnabled());
  // All eight maps are 50 x 50.
  for (const char* name : {"StUPUP", "StDODO", "StDOUP", "StUPDO", "SUPUP", "SDO", "SqUP", "Sq"}) {
    ASSERT_NE(Map(name), nullptr) << name;
    EXPECT_EQ(Map(name)->Nx, 50) << name;
    EXPECT_EQ(Map(name)->Ny, 50) << name;
  }
  // The progress bar goes back to 0 and keeps a maximum of 50, one step per row of the map.
  EXPECT_EQ(w->ProgressGID->value(), 0);
  EXPECT_EQ(w->ProgressGID->maximum(), 50);
}

// Ctrl+R pressed while a map runs calculates nothing, and the status line
// says why until the map has ended.
TEST_F(InsideWindowTest, CalculateKeyDuringAMapSaysOnTheStatusLineThatItWasNotRun) {
  Polarised();
  std::string shown;
  bool calculated = true;
  // Inside the running map, the timer clears the status line and Rup, then triggers the Ctrl+R
  // action. It records whether Rup was refilled and what the status line shows.
  QTimer::singleShot(0, w, [&] {
    frame->statusBar()->clearMessage();
    CalculatedCurves->Rup.clear();
    frame->CalculateReflectivityKey->trigger();
    calculated = !CalculatedCurves->Rup.empty();
    shown = frame->statusBar()->currentMessage().toStdString();
  });
  w->CalculTresselButton->click();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  EXPECT_EQ(shown, "A fit or a map is running: \"Calculate Reflectivity\" was not run.");
  EXPECT_FALSE(calculated);
  // After the map ends, the refusal text is gone from the status line.
  EXPECT_EQ(frame->statusBar()->currentMessage().toStdString().find("was not run"),
            std::string::npos)
      << frame->statusBar()->currentMessage().toStdString();
}

TEST_F(InsideWindowTest, StopFromATimerLeavesTheLaterRowsAtZero) {
  Polarised();
  // With resolution off, the map is computed without it.
  w->ResolutionGID->setChecked(false);
  // Stop is clicked at the first timer tick. Row 0 is finished and rows 1..49 stay 0, checked here
  // in column 10.
  QTimer::singleShot(0, w, [&] { w->StopGIDCalc->click(); });
  w->CalculTresselButton->click();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  const spectre* s = Map("StUPUP");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->Nx, 50);
  EXPECT_GT(s->Points(0, 10).Value, 0.0);
  for (int i = 1; i < 50; ++i) EXPECT_EQ(s->Points(i, 10).Value, 0.0) << i;
  EXPECT_EQ(w->ProgressGID->value(), 0);
  EXPECT_TRUE(w->CalculTresselButton->isEnabled());
}

TEST_F(InsideWindowTest, KeyInAngleBoxRecombinesWithTheValueBeforeTheKey) {
  Polarised();
  w->ResolutionGID->setChecked(false);
  w->CalculTresselButton->click();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  // At 0 degrees the spin-flip products are 0; the key that makes the text
  // "06" acts after the recombination.
  w->angleBQ->setText("0");
  w->angleBQ->setCursorPosition(1);
  w->angleBQ->SetValue(0);
  QTest::keyClick(w->angleBQ, Qt::Key_6);
  EXPECT_EQ(w->angleBQ->text(), "06");
  EXPECT_EQ(Map("SUPDO")->Points(7, 9).Value, 0.0);
  QTest::keyClick(w->angleBQ, Qt::Key_0);
  EXPECT_NE(Map("SUPDO")->Points(7, 9).Value, 0.0);
}

TEST_F(InsideWindowTest, BadLayerIndicesAreRefusedOnce) {
  Polarised();
  // Layer index 0 is refused with exactly one message. No map is stored, and the button stays
  // enabled.
  w->LayerIdxBox->setValue(0);
  w->CalculTresselButton->click();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Layer does not exist!"});
  EXPECT_EQ(Map("StUPUP"), nullptr);
  EXPECT_TRUE(w->CalculTresselButton->isEnabled());
  // The recorded messages are cleared so the next check counts only the second refusal.
  folder->messages->texts.clear();
  // Layer 9 is beyond the stack, so no Ru9 spectrum is made.
  w->LayerNr->setValue(9);
  w->CalculateIntermediateRT->click();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Layer does not exist!"});
  EXPECT_EQ(GetSpectrum(Spectres1D, "Ru9"), nullptr);
}

TEST_F(InsideWindowTest, ThetacLabelClickFillsTheBoxAndTheList) {
  Polarised();
  // A mouse click on the label fills the list with one entry per layer.
  QTest::mouseClick(w->ThetaCLabel, Qt::LeftButton);
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  ASSERT_EQ(w->GIDthetaCbox->count(), 2);  // substrate and film, no ambient
  // Each entry starts with its 1-based number and ends with a value in parentheses.
  EXPECT_EQ(w->GIDthetaCbox->item(0)->text().left(3), "1. ");
  EXPECT_TRUE(w->GIDthetaCbox->item(0)->text().endsWith("(0.00)"));
  EXPECT_TRUE(w->ThetacGIDbox->text().endsWith("(0)"));  // the substrate is not magnetic
  // Both diffraction commands then run without a message and store the 1D spectra listed.
  w->CalculGID->click();
  w->CalcGIDPol->click();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  for (const char* name : {"ScattDepth", "SpQ", "lSB", "SqBis", "Qr", "SqNP", "SqUP", "SqDO"})
    EXPECT_NE(GetSpectrum(Spectres1D, name), nullptr) << name;
}

TEST_F(InsideWindowTest, WaveFunctionButtonsAndMenuEntries) {
  Polarised();
  // Switching back to non polarised makes the wave-function commands produce the NP spectra.
  w->TypePolarisation->setCurrentText("non polarised");
  w->CalculateWaveFunctionButton->click();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  EXPECT_EQ(w->WFcalcStatus->text(), "Idle");
  EXPECT_NE(GetSpectrum(Spectres1D, "WFmoduleNP"), nullptr);
  w->InterfaceIdxBox->setValue(1);
  w->RTvsdepth1->trigger();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  // The R and T depth profile for interface 1 has 151 points.
  EXPECT_EQ(GetSpectrum(Spectres1D, "T_NP")->Nx, 151);

  QStringList plot;
  // The captions of the Plot menu's entries, checked by text.
  for (QAction* a : w->Plotte1->actions()) plot << a->text();
  EXPECT_TRUE(plot.contains("WaveFunction"));
  EXPECT_TRUE(plot.contains("R and T vs depth"));
  ASSERT_TRUE(plot.contains("Distributions"));
  QStringList distributions;
  for (QAction* a : w->Probability1->actions()) distributions << a->text();
  for (const char* item :
       {"dQzIn/QzIn", "dQz/Qz vs Qz", "QzFast", "dQzFast vs QzFast", "dQz vs QzFast"})
    EXPECT_TRUE(distributions.contains(item)) << item;
}

// Silicon under 7 um of nickel and 7 um of titanium: below the nickel edge
// the waves grow and decay across the nickel by exp(750). Every command that
// looks inside the stack stores finite values.
TEST_F(InsideWindowTest, ThickLayersThroughEveryCommandThatLooksInside) {
  w->TypePolarisation->setCurrentText("polarised");
  w->LambdaBox->SetValue(0.5);
  FillLayers(w->MultiLayerGrid, {{"0", "5", "4.15", "0", "0", "90", "0", "0.5"},
                                 {"7000", "9.14", "10.3", "0", "0.6", "90", "0", "0.5"},
                                 {"7000", "5.67", "-3.44", "0", "0", "90", "0", "0.5"},
                                 {}});
  // A missing spectrum counts as not finite. Every row and column of plane 0 is scanned.
  const auto finite = [](const spectre* s) {
    if (s == nullptr) return false;
    for (int j = 0; j < s->Ny; ++j)
      for (int i = 0; i < s->Nx; ++i)
        if (!std::isfinite(s->Points(i, j, 0).Value)) return false;
    return true;
  };
  // The phase calculation stores the phases and reflectivities of both spin states.
  w->CalculateReflectivityPhase2->trigger();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  for (const char* name : {"PhiUp", "PhiDo", "Rup", "Rdo"})
    EXPECT_TRUE(finite(GetSpectrum(Spectres1D, name))) << name;

  // With a 20 step, the wave function spans the 14000-thick stack.
  w->DepthStep->SetValue(20);
  w->CalculateWaveFunctionButton->click();
  w->InterfaceIdxBox->setValue(1);
  w->RTvsdepth1->trigger();
  w->LayerNr->setValue(3);
  w->ThetadiffMin->SetValue(0.01);  // from 0 the ambient's wave vector is 0 (NaN)
  w->CalculateIntermediateRT->click();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  for (const char* name : {"WFmoduleUP", "WFmoduleT_UP", "WFmoduleR_UP", "WFphaseUP", "WFmoduleDO",
                           "R_UP", "T_UP", "R_DO", "T_DO", "Ru3", "Tu3", "Rd3", "Td3"})
    EXPECT_TRUE(finite(GetSpectrum(Spectres1D, name))) << name;

  w->LayerIdxBox->setValue(2);  // the nickel layer
  w->ResolutionGID->setChecked(false);
  w->CalculTresselButton->click();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  for (const char* name : {"StUPUP", "StDODO", "StDOUP", "StUPDO"})
    EXPECT_TRUE(finite(Map(name))) << name;
}

TEST_F(InsideWindowTest, CalculateAnglesAndTheResolutionPlots) {
  Polarised();
  w->CalculateReflectivity1->trigger();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  // The angles are computed for an incoming angle of 0.2: one header line, then one line per layer
  // of the three-row stack.
  w->WFthetaIn->SetValue(0.2);
  w->CalculAlphaButton->click();
  const QStringList lines = w->WFmemo->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], "Propagation angles inside the layers for Theta in = 0.2");
  EXPECT_TRUE(lines[2].endsWith("evanescent wave.")) << lines[2].toStdString();
  // The last layer shows a Tc of 0 and keeps the incoming 0.2.
  EXPECT_EQ(lines[3], "Layer 3 : Tc = 0.000 : Angle = 0.200");
  w->dQzvstheta1->trigger();
  w->dQzInQzIn1->trigger();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  // dQz/Qz has one point for each Qz of the calculated curves.
  EXPECT_EQ(GetSpectrum(Spectres1D, "dQz/Qz")->Nx, static_cast<int>(CalculatedCurves->Qz.size()));
  EXPECT_NE(GetSpectrum(Spectres1D, "dQzIn/QzIn"), nullptr);
}

// The plots over the fast grid show the grid of the last calculation's
// settings whatever its folding: with the default workbook's folding "in Qz"
// (and with "full") they give what they give after a calculation "in Qz fast".
TEST_F(InsideWindowTest, FastGridPlotsAreTheSameInEveryFolding) {
  struct Plots {
    std::vector<std::vector<double>> spectra;  // X and Value of each spectrum
    std::size_t seriesPoints = 0;              // added to series 4 by "QzFast"
  };
  // Sets the folding by index, calculates, clears series 4 of the display graph, then runs the
  // three fast-grid plots. It collects X and Value pairs of their spectra; a missing spectrum
  // gives an empty vector.
  auto plotsAfterCalculation = [&](int folding) {
    w->ConvolutionCalculationBox->SetItemIndex(folding);
    w->CalculateReflectivity1->trigger();
    TDataSeries& series = display->xyGraph->Series(4);
    series.Clear();
    w->QzFast1->trigger();
    w->dQzvsQz1->trigger();
    w->dQzvsQzFast1->trigger();
    Plots p;
    p.seriesPoints = series.Points().size();
    for (const char* name : {"QzFast", "dQzFast", "dQz"}) {
      const spectre* s = GetSpectrum(Spectres1D, name);
      std::vector<double> v;
      if (s != nullptr)
        for (int i = 0; i < s->Nx; ++i) {
          v.push_back(s->Points(i, 0, 0).X);
          v.push_back(s->Points(i, 0, 0).Value);
        }
      p.spectra.push_back(v);
    }
    return p;
  };
  // Index 1 is "in Qz", 0 is "full" and 2 is "in Qz fast". The fast run comes last so Qz matches
  // its calculation.
  const Plots inQz = plotsAfterCalculation(1);
  const Plots full = plotsAfterCalculation(0);
  const Plots fast = plotsAfterCalculation(2);
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  // One X/Value pair per Qz point, so the vector is twice the Qz size.
  ASSERT_EQ(fast.spectra[2].size(), 2 * CalculatedCurves->Qz.size());
  EXPECT_NEAR(fast.spectra[2][1], 0.006017, 5e-7);  // dQz at point 0
  ASSERT_GT(fast.spectra[0].size(), 2u);
  // "QzFast" adds one series point per point of its spectrum.
  EXPECT_EQ(fast.seriesPoints, fast.spectra[0].size() / 2);
  for (const Plots* other : {&inQz, &full}) {
    EXPECT_EQ(other->seriesPoints, fast.seriesPoints);
    // Spectra and series counts must match exactly in every folding.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(other->spectra[k], fast.spectra[k]) << k;
  }
}

TEST_F(InsideWindowTest, DistributionChoicesSwitchTheBoxesTheyMakeIrrelevant) {
  // A tab is found by caption. A caption that is not found counts as disabled.
  auto tabEnabled = [&](const QString& caption) {
    for (int i = 0; i < w->PageControl1->count(); ++i)
      if (w->PageControl1->tabText(i) == caption) return w->PageControl1->isTabEnabled(i);
    return false;
  };
  // Choice 1 of the lambda distribution disables the lambda boxes and the Lambda spectrum tab, and
  // leaves the theta box alone.
  w->LambdaDistChoice->SetItemIndex(1);
  EXPECT_FALSE(w->LambdaBox->isEnabled());
  EXPECT_FALSE(w->dlambdaBox->isEnabled());
  EXPECT_FALSE(tabEnabled("Lambda spectrum"));
  EXPECT_TRUE(w->dThetaBox->isEnabled());
  w->LambdaDistChoice->SetItemIndex(0);
  EXPECT_TRUE(w->LambdaBox->isEnabled());
  EXPECT_TRUE(tabEnabled("Lambda spectrum"));
  w->ThetaDistChoice->SetItemIndex(1);
  EXPECT_FALSE(w->dThetaBox->isEnabled());
  EXPECT_FALSE(tabEnabled("Theta spectrum"));

  // The settings shown again switch them as well.
  TExperimentalParameters p = *CurrentParameters;
  // "full lambda" disables only dlambda. "gaussian" below enables the boxes and the tabs again.
  p.DistributionMode = "full lambda";
  w->UpdateControlsFromParameters(p);
  EXPECT_FALSE(w->dlambdaBox->isEnabled());
  EXPECT_TRUE(w->dThetaBox->isEnabled());
  p.DistributionMode = "gaussian";
  w->UpdateControlsFromParameters(p);
  EXPECT_TRUE(w->dlambdaBox->isEnabled());
  EXPECT_TRUE(tabEnabled("Theta spectrum"));
}

TEST_F(InsideWindowTest, LeavingTheProfilesTableReadsIt) {
  CellTable& t = w->ProfilesGrid->Table();
  t.SetCell(1, 1, "Y");
  t.SetCell(3, 1, "1");
  t.SetCell(4, 1, "rho");
  t.SetCell(5, 1, "smooth");
  // Leaving the table reads it into CurrentProfiles: one profile with shape "smooth".
  w->ProfilesGridExit();
  EXPECT_EQ(CurrentProfiles->Count, 1);
  EXPECT_EQ(CurrentProfiles->Shape[1], "smooth");
  // A table that cannot be read is reported and changes nothing.
  t.SetCell(3, 1, "300");
  t.SetCell(5, 1, "linear");
  w->ProfilesGridExit();
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_EQ(CurrentProfiles->Shape[1], "smooth");
}

}  // namespace
