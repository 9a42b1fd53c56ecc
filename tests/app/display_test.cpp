// The reflectivity display: its charts and series, the plotting routines, the
// spectra it stores, the axis buttons and bound boxes, the store buttons, the
// data-set index, and its settings dialog.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

#include "app/ModelObjects.h"
#include "app/TVTGraph1Dform.h"
#include "app/TVeltraneWindow.h"
#include "app_support.h"
#include "graphs/TAxisSeriesDialog.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "parser/ui/TEditReal.h"
#include "platform/NumberText.h"
#include "platform/qt/TxyGraph.h"
#include "spectra/Spectrum.h"

namespace {

// Each test gets an empty Spectres1D and a new TVTGraph1Dform. FormCreate runs before up (the
// upper chart, xyGraph) and low (the lower chart, xyGraphPhi) are read from it.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Spectres1D.Clear();
    form = std::make_unique<TVTGraph1Dform>();
    form->FormCreate();
    up = form->xyGraph;
    low = form->xyGraphPhi;
  }
  // The form is destroyed first, then the deferred deletions are flushed, so its objects are gone
  // before the next test. The spectra store is cleared again.
  void TearDown() override {
    form.reset();
    FlushDeferredDeletes();
    Spectres1D.Clear();
  }

  // Curves of a mode with n points, abscissa 0.1, 0.2, ... in nm-1, every
  // channel filled with `value` times (i + 1).
  static TDataReflectivity Curves(const std::string& mode, int n, double value) {
    // For example, Curves("polarised", 3, 0.1) gives abscissa 0.1, 0.2, 0.3 and the values 0.1,
    // 0.2, 0.1·3 in each channel.
    TDataReflectivity c;
    c.Polarisation = mode;
    c.AbscissaUnits = "nm-1";
    for (int i = 0; i < n; ++i) c.Abscissa.push_back(0.1 * (i + 1));
    // All seven channels are filled whatever the mode, each as long as the abscissa.
    for (auto* v : {&c.R, &c.Rup, &c.Rdo, &c.Ruu, &c.Rdd, &c.Rud, &c.Rdu}) {
      for (int i = 0; i < n; ++i) v->push_back(value * (i + 1));
    }
    return c;
  }

  // Returns the y values of series k in point order. Series are numbered from 1.
  std::vector<double> Ys(TxyGraph* chart, int k) {
    std::vector<double> ys;
    for (const TxyPoint& p : chart->Series(k).Points()) ys.push_back(p.y);
    return ys;
  }

  std::unique_ptr<TVTGraph1Dform> form;
  TxyGraph* up = nullptr;
  TxyGraph* low = nullptr;
};

TEST_F(DisplayTest, CreationGivesTheChartsSeriesAxesAndBoxes) {
  EXPECT_EQ(form->objectName(), "VTGraph1Dform");
  EXPECT_EQ(form->windowTitle(), "Reflectivities");
  EXPECT_EQ(form->size(), QSize(860, 420));
  EXPECT_EQ(form->pos(), QPoint(0, 0));
  // The second pane of the splitter holds the lower chart, which starts at least 120 pixels high.
  EXPECT_GE(form->Splitter->sizes().value(1), 120);

  // The upper chart has four measured series, four calculated ones (5 to 8) and four stores (9 to
  // 12). Later tests rely on this order. The double space in the second name is checked as it
  // stands.
  const char* const upperNames[] = {"Reflec Exp. UP",
                                    "Reflec  Exp. DO",
                                    "Reflec Exp. SF UD",
                                    "Reflec Exp. SF DU",
                                    "Reflec Calc. UP",
                                    "Reflec Calc. DO",
                                    "Reflec Calc. SF UD",
                                    "Reflec Calc. SF DU",
                                    "Store 1",
                                    "Store 2",
                                    "Store 3",
                                    "Store 4"};
  EXPECT_EQ(up->LastSeries(), 12);
  for (int k = 1; k <= 12; ++k) EXPECT_EQ(up->Series(k).Name(), upperNames[k - 1]) << k;
  // The lower chart has four series and two stores.
  const char* const lowerNames[] = {"Serie 1", "Serie 2", "Serie 3",
                                    "Serie 4", "Store 1", "Store 2"};
  EXPECT_EQ(low->LastSeries(), 6);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(low->Series(k).Name(), lowerNames[k - 1]) << k;

  EXPECT_EQ(up->Title(), "SPECULAR REFLECTIVITY");
  EXPECT_EQ(low->Title(), "PHASE");
  EXPECT_TRUE(up->LegendVisible());
  EXPECT_TRUE(low->LegendVisible());
  EXPECT_EQ(up->XAxis().Title(), "X axis");
  EXPECT_EQ(up->YAxis().Title(), "Y axis");

  // The axis is held by reference, so each check reads the chart's live axis. Only the upper Y
  // axis starts logarithmic.
  struct AxisCase {
    TAxis& axis;
    double min, max, step;
    bool log;
  } axes[] = {{up->XAxis(), 0, 1, 0.2, false},
              {up->YAxis(), 1e-5, 1, 0.2, true},
              {low->XAxis(), 0, 1, 0.2, false},
              {low->YAxis(), 1e-6, 10, 1, false}};
  for (const AxisCase& a : axes) {
    EXPECT_EQ(a.axis.Min(), a.min);
    EXPECT_EQ(a.axis.Max(), a.max);
    EXPECT_EQ(a.axis.Step(), a.step);
    EXPECT_EQ(a.axis.Log(), a.log);
    EXPECT_TRUE(a.axis.AutoSize());
    EXPECT_TRUE(a.axis.AutoStep());
  }

  // Each bound box starts at the bound of its axis.
  const std::pair<TEditReal*, double> boxes[] = {{form->XminBox, 0},       {form->XmaxBox, 1},
                                                 {form->YminBox, 1e-5},    {form->YmaxBox, 1},
                                                 {form->XphiMinBox, 0},    {form->XPhiMaxBox, 1},
                                                 {form->YPhiMinBox, 1e-6}, {form->YPhiMaxBox, 10}};
  for (const auto& [box, v] : boxes)
    EXPECT_EQ(box->GetValue(), v) << box->objectName().toStdString();

  EXPECT_EQ(form->LinLog->text(), "Lin");
  EXPECT_EQ(form->LinLog->toolTip(), "Toggle between Lin and Log scale");
  EXPECT_EQ(form->YAuto->text(), "Y Auto");
  EXPECT_EQ(form->StoreCurvesButton->toolTip(),
            "stores the calculated curves as references for comparisons");
  EXPECT_EQ(form->MDSplotIdx->minimum(), 1);
  EXPECT_EQ(form->MDSplotIdx->maximum(), 9);
  EXPECT_EQ(form->MDSplotIdx->value(), 1);
  EXPECT_EQ(form->UpdatePhi->text(), "Update");
  EXPECT_EQ(form->ClearPhi->text(), "CLEAR");

  QStringList menus;
  for (QAction* a : form->MenuBar->actions()) menus << a->text();
  // Edit is at index 2, which ClearCalcAndStoreButtons uses to find "Clear All Curves".
  EXPECT_EQ(menus, QStringList({"Graph1D :", "File", "Edit", "Print"}));
  EXPECT_FALSE(form->MenuBar->isNativeMenuBar());  // inside the window
  EXPECT_FALSE(form->DisplayErrorBars->isChecked());
}

TEST_F(DisplayTest, PolarisedDataFileFillsSeriesOneAndTwoAndTheSpectra) {
  // The directory and the file inside it are removed when dir goes out of scope.
  QTemporaryDir dir;
  const std::string file = dir.filePath("film.dat").toStdString();
  {
    std::ofstream out(file);
    // After the "# key = value" header, each row holds the abscissa, the up value, its error, the
    // down value and its error. The assertions below read the columns this way.
    out << "# Comment = nickel film\n# Particles = neutrons\n# Polarisation = polarised\n"
           "# Abscisses = nm-1\n"
           "0.1\t0.9\t0.01\t0.8\t0.02\n"
           "0.2\t0.5\t0.01\t0\t0.02\n"
           "0.3\t0.1\t0.005\t0.05\t0.003\n";
  }
  TExperimentalParameters p;
  p.CentralLambda = 0.43e-9;
  TDataReflectivity curves;
  curves.LoadDataFile(p, file);
  ASSERT_TRUE(curves.HasErrorBars);

  form->PlotExperimentalData(curves);
  EXPECT_EQ(up->XAxis().Title(), "Qz (nm-1)");
  EXPECT_EQ(Ys(up, 1), (std::vector<double>{0.9, 0.5, 0.1}));
  // Point 2 of series 1 carries the third row's up error, 0.005.
  EXPECT_EQ(up->Series(1).Point(2).yError, 0.005);
  // The measured 0 is not plotted.
  EXPECT_EQ(Ys(up, 2), (std::vector<double>{0.8, 0.05}));
  EXPECT_EQ(up->Series(3).Count(), 0);

  // Only Rup and Rdo are stored. Each is 3 by 1 by 1, and Rdo keeps the measured 0 at index 1 that
  // series 2 leaves out.
  const spectre* rup = GetSpectrum(Spectres1D, "Rup");
  const spectre* rdo = GetSpectrum(Spectres1D, "Rdo");
  ASSERT_NE(rup, nullptr);
  ASSERT_NE(rdo, nullptr);
  EXPECT_EQ(Spectres1D.Count(), 2);
  ASSERT_EQ(rup->Nx, 3);
  ASSERT_EQ(rdo->Nx, 3);
  EXPECT_EQ(rup->Ny, 1);
  EXPECT_EQ(rup->Nz, 1);
  const double xs[] = {0.1, 0.2, 0.3};
  const double vup[] = {0.9, 0.5, 0.1};
  const double vdo[] = {0.8, 0, 0.05};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rup->Points(i, 0).X, xs[i]);
    EXPECT_EQ(rup->Points(i, 0).Value, vup[i]);
    EXPECT_EQ(rdo->Points(i, 0).X, xs[i]);
    EXPECT_EQ(rdo->Points(i, 0).Value, vdo[i]);
    EXPECT_EQ(rup->Points(i, 0).Y, 0);  // the allocation's reset
    EXPECT_EQ(rup->Points(i, 0).Monitor, 1);
  }

  // Error bars show only while the Edit entry is ticked.
  EXPECT_FALSE(up->Series(1).ShowErrorBars());
  // The click ticks the entry and shows bars on measured series 1 to 4 only. Calculated series 5
  // stays without bars.
  form->DisplayErrorBarsClick();
  EXPECT_TRUE(form->DisplayErrorBars->isChecked());
  for (int k = 1; k <= 4; ++k) EXPECT_TRUE(up->Series(k).ShowErrorBars());
  EXPECT_FALSE(up->Series(5).ShowErrorBars());
  // Triggering the menu action toggles the entry back.
  form->DisplayErrorBars->trigger();  // through the menu
  EXPECT_FALSE(form->DisplayErrorBars->isChecked());
  EXPECT_FALSE(up->Series(1).ShowErrorBars());

  // A non-polarised file afterwards replaces series 1 only.
  TDataReflectivity plain = Curves("non polarised", 2, 0.3);
  // The unit "deg" gives the Theta title; "nm-1" gave Qz.
  plain.AbscissaUnits = "deg";
  form->PlotExperimentalData(plain);
  EXPECT_EQ(up->XAxis().Title(), "Theta (degrees)");
  EXPECT_EQ(Ys(up, 1), (std::vector<double>{0.3, 0.6}));
  // Series 2 keeps the polarised points. The spectra store is not cleared, so R is added beside
  // Rdo.
  EXPECT_EQ(Ys(up, 2), (std::vector<double>{0.8, 0.05}));
  EXPECT_NE(GetSpectrum(Spectres1D, "R"), nullptr);
  EXPECT_NE(GetSpectrum(Spectres1D, "Rdo"), nullptr);

  // Another unit leaves the title.
  plain.AbscissaUnits = "mrad";
  form->PlotExperimentalData(plain);
  EXPECT_EQ(up->XAxis().Title(), "Theta (degrees)");
}

TEST_F(DisplayTest, SpectrumNamesByModeForDataAndDataSets) {
  // Each mode fixes how many measured series are filled and the names of its data spectra and of
  // data set 2. Set spectra carry the MDS prefix and the set number.
  struct Case {
    std::string mode;
    int series;
    std::vector<std::string> data;
    std::vector<std::string> set2;
  } cases[] = {
      {"non polarised", 1, {"R"}, {"MDS2"}},
      {"polarised", 2, {"Rup", "Rdo"}, {"MDS2up", "MDS2do"}},
      {"with spin-flip", 3, {"Ruu", "Rdd", "Rud"}, {"MDS2uu", "MDS2dd", "MDS2ud"}},
      {"with SF high field",
       4,
       {"Ruu", "Rdd", "Rud", "Rdu"},
       {"MDS2uu", "MDS2dd", "MDS2ud", "MDS2du"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The store and the upper chart are emptied for each case so that counts do not carry over.
    Spectres1D.Clear();
    up->ClearAll();
    const TDataReflectivity curves = Curves(c.mode, 3, 0.01);
    form->PlotExperimentalData(curves);
    // Series 1 up to the mode's count get all 3 points; the others stay empty.
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(up->Series(k).Count(), k <= c.series ? 3 : 0) << k;
    form->PlotMultiDataSet(curves, 2);
    // For example, with spin-flip gives 3 data names + 3 set names = 6 spectra.
    EXPECT_EQ(Spectres1D.Count(), static_cast<int>(c.data.size() + c.set2.size()));
    for (const auto& names : {c.data, c.set2}) {
      for (size_t j = 0; j < names.size(); ++j) {
        const spectre* s = GetSpectrum(Spectres1D, names[j]);
        ASSERT_NE(s, nullptr) << names[j];
        EXPECT_EQ(s->Nx, 3);
        // Index 2 holds x = 0.1·3 and value 0.01·3 = 0.03.
        EXPECT_EQ(s->Points(2, 0).X, 0.1 * 3);
        EXPECT_DOUBLE_EQ(s->Points(2, 0).Value, 0.03);
      }
    }
    // The calculated series are not touched.
    EXPECT_EQ(up->Series(5).Count(), 0);
  }
}

TEST_F(DisplayTest, ShortChannelStopsWithTheIndexErrorAndChangesNothing) {
  form->PlotExperimentalData(Curves("polarised", 3, 0.1));
  TDataReflectivity bad = Curves("polarised", 3, 0.2);
  // Rdo is one short of the abscissa. The call must throw before any change, so series 1, the Qz
  // title and Rup keep the first call's values although bad carries "deg" and doubled values.
  bad.Rdo.resize(2);
  bad.AbscissaUnits = "deg";
  try {
    form->PlotExperimentalData(bad);
    FAIL() << "no error";
  } catch (const ERangeError& e) {
    EXPECT_EQ(std::string(e.what()), "Indx > Length-1");
  }
  // 0.30000000000000004 is 0.1·3 in double arithmetic.
  EXPECT_EQ(Ys(up, 1), (std::vector<double>{0.1, 0.2, 0.30000000000000004}));
  EXPECT_EQ(up->XAxis().Title(), "Qz (nm-1)");
  EXPECT_EQ(GetSpectrum(Spectres1D, "Rup")->Points(0, 0).Value, 0.1);

  // Error vectors too, when the curves carry them.
  TDataReflectivity noErrors = Curves("non polarised", 3, 0.2);
  // Error bars are claimed but no error vectors are given. The throw comes before R is stored.
  noErrors.HasErrorBars = true;
  EXPECT_THROW(form->PlotExperimentalData(noErrors), ERangeError);
  EXPECT_EQ(GetSpectrum(Spectres1D, "R"), nullptr);

  // These lengths do not match, and each call throws. The spectrum "short" is not created.
  EXPECT_THROW(form->PlotVectorsUpper({1, 2, 3}, {1, 2}, 5), ERangeError);
  EXPECT_THROW(form->PlotVectorsLower({1, 2}, {1}, 1), ERangeError);
  EXPECT_THROW(form->CopyVectorsToSpectrum({1}, {1, 2}, "short"), ERangeError);
  EXPECT_EQ(GetSpectrum(Spectres1D, "short"), nullptr);
}

TEST_F(DisplayTest, PlotVectorsSkipZeroAndNotANumber) {
  const double nan = std::nan("");
  // The pairs are (3, 0.3), (1, 0), (2, NaN) and (4, 0.4). Zero and NaN are dropped, the extra 99
  // has no abscissa and is ignored, and the order is kept, not sorted.
  form->PlotVectorsUpper({3, 1, 2, 4}, {0.3, 0, nan, 0.4, 99}, 6);
  EXPECT_EQ(Ys(up, 6), (std::vector<double>{0.3, 0.4}));
  EXPECT_EQ(up->Series(6).Point(0).x, 3);
  EXPECT_TRUE(up->Series(6).Active());
  EXPECT_FALSE(up->Series(6).InBatch());
  // Only zero is dropped; the negative value stays.
  form->PlotVectorsLower({1, 2}, {-1, 0}, 3);
  EXPECT_EQ(Ys(low, 3), (std::vector<double>{-1}));
  // The fourth argument supplies the y errors of the points.
  form->PlotVectorsWithErrorBars({1, 2}, {0.5, 0.25}, 2, {0.1, 0.2});
  EXPECT_EQ(up->Series(2).Point(1).yError, 0.2);

  // Index 1 keeps its allocated 0 and is skipped. The second plotted point has x 2 although no X
  // was written.
  spectre* s = Spectres1D.Slot(AllocateSpectrum(Spectres1D, "Rsf", 3, 1, 1));
  s->Points(0, 0).Value = 0.5;
  s->Points(2, 0).Value = 0.25;
  form->PlotSpectrumInSeries("Rsf", 7);
  EXPECT_EQ(Ys(up, 7), (std::vector<double>{0.5, 0.25}));
  EXPECT_EQ(up->Series(7).Point(1).x, 2);
  // An unknown name leaves series 7 empty.
  form->PlotSpectrumInSeries("not stored", 7);
  EXPECT_EQ(up->Series(7).Count(), 0);
}

TEST_F(DisplayTest, ClearCalcAndStoreButtons) {
  // Series k of the upper chart gets y = 0.1·k and 0.2·k.
  for (int k = 1; k <= 8; ++k) form->PlotVectorsUpper({1, 2}, {0.1 * k, 0.2 * k}, k);
  form->PlotVectorsLower({1, 2, 3}, {1, 2, 3}, 1);
  form->PlotVectorsLower({1}, {7}, 2);

  // StoreCurves copies calculated series 5 to 8 into stores 9 to 12 (k − 4).
  form->StoreCurves();
  for (int k = 9; k <= 12; ++k) {
    EXPECT_EQ(Ys(up, k), Ys(up, k - 4)) << k;
    EXPECT_TRUE(up->Series(k).Active());
    EXPECT_FALSE(up->Series(k).InBatch());
  }
  // The upper store button also copies lower series 1 into series 2.
  EXPECT_EQ(Ys(low, 2), (std::vector<double>{1, 2, 3}));

  // The lower store button copies lower series 1 into 5 and series 2 into 6.
  form->PlotVectorsLower({1}, {5}, 2);
  form->StoreCurvesPhi->click();
  EXPECT_EQ(Ys(low, 5), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(Ys(low, 6), (std::vector<double>{5}));

  form->ClearCalc();
  // Series 1 to 3 keep their 2 points, and series 4 to 12 are emptied.
  for (int k = 1; k <= 12; ++k) EXPECT_EQ(up->Series(k).Count(), k <= 3 ? 2 : 0) << k;

  form->ClearPhi->click();
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(low->Series(k).Count(), 0) << k;
  EXPECT_EQ(low->LastSeries(), 6);  // no series made by the clearing

  // actions()[2] is the Edit menu, by the menu order checked at creation.
  for (QAction* a : form->MenuBar->actions()[2]->menu()->actions()) {
    if (a->text() == "Clear All Curves") a->trigger();
  }
  for (int k = 1; k <= 12; ++k) EXPECT_EQ(up->Series(k).Count(), 0) << k;
}

TEST_F(DisplayTest, LinLogAndAutoButtons) {
  // The first click leaves the logarithmic axis logarithmic, only the caption
  // follows; the second makes it linear.
  form->LinLog->click();
  EXPECT_EQ(form->LinLog->text(), "Log");
  EXPECT_TRUE(up->YAxis().Log());
  form->LinLog->click();
  EXPECT_EQ(form->LinLog->text(), "Lin");
  EXPECT_FALSE(up->YAxis().Log());

  form->LinLogPhi->click();
  EXPECT_EQ(form->LinLogPhi->text(), "Log");
  EXPECT_TRUE(low->YAxis().Log());
  form->LinLogPhi->click();
  EXPECT_FALSE(low->YAxis().Log());

  // Each button switches its axis to manual bounds. Switching back restores AutoSize, but only the
  // upper buttons also restore AutoStep, as step records.
  struct Case {
    QPushButton* button;
    TAxis& axis;
    QString manual, automatic;
    bool step;
  } cases[] = {{form->YAuto, up->YAxis(), "Y Man", "Y Auto", true},
               {form->XAuto, up->XAxis(), "X Man", "X Auto", true},
               {form->YPhiAuto, low->YAxis(), "YPhi Man", "YPhi Auto", false},
               {form->XPhiAuto, low->XAxis(), "XPhi Man", "XPhi Auto", false}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.automatic.toStdString());
    c.button->click();
    EXPECT_EQ(c.button->text(), c.manual);
    EXPECT_FALSE(c.axis.AutoSize());
    // AutoStep is turned off between the clicks so the second click shows whether the button
    // restores it.
    c.axis.SetAutoStep(false);
    c.button->click();
    EXPECT_EQ(c.button->text(), c.automatic);
    EXPECT_TRUE(c.axis.AutoSize());
    EXPECT_EQ(c.axis.AutoStep(), c.step);
  }
}

TEST_F(DisplayTest, BoundBoxesSetTheAxes) {
  // Up in YminBox holding 1e-5: 0.0001, and the axis starts there.
  form->YminBox->setFocus();
  // Up steps by a decade, from 1e-5 to 1e-4, and the axis minimum follows. Two Down presses reach
  // 1e-6, shown through numtext::General with 4 and 2.
  QTest::keyClick(form->YminBox, Qt::Key_Up);
  EXPECT_EQ(form->YminBox->text(), "0.0001");
  EXPECT_EQ(up->YAxis().Min(), 1e-4);
  QTest::keyClick(form->YminBox, Qt::Key_Down);
  QTest::keyClick(form->YminBox, Qt::Key_Down);
  EXPECT_EQ(form->YminBox->text().toStdString(), numtext::General(1e-6, 4, 2));
  EXPECT_DOUBLE_EQ(up->YAxis().Min(), 1e-6);
  // Down on the maximum goes from 1 to 0.1.
  QTest::keyClick(form->YmaxBox, Qt::Key_Down);
  EXPECT_EQ(form->YmaxBox->text(), "0.1");
  EXPECT_EQ(up->YAxis().Max(), 0.1);

  // The lower y boxes step the same way on the lower chart.
  QTest::keyClick(form->YPhiMaxBox, Qt::Key_Up);
  // From 10 to 100 on the lower chart only. The upper maximum stays 0.1.
  EXPECT_EQ(form->YPhiMaxBox->text(), "100");
  EXPECT_EQ(low->YAxis().Max(), 100);
  EXPECT_EQ(up->YAxis().Max(), 0.1);

  // Enter and leaving a box.
  form->XmaxBox->setText("0.5");
  // Return applies the typed text. BoundBoxExit below does the same when a box is left.
  QTest::keyClick(form->XmaxBox, Qt::Key_Return);
  EXPECT_EQ(up->XAxis().Max(), 0.5);
  form->XphiMinBox->setText("0.25");
  form->BoundBoxExit(form->XphiMinBox);
  EXPECT_EQ(low->XAxis().Min(), 0.25);

  // Bounds the chart cannot use: it shows its error caption.
  form->YAuto->click();
  form->YminBox->setText("-1");
  form->BoundBoxExit(form->YminBox);
  EXPECT_TRUE(up->ShowsError());
  form->YminBox->setText("1e-3");
  form->BoundBoxExit(form->YminBox);
  EXPECT_FALSE(up->ShowsError());
}

TEST_F(DisplayTest, UnusableBoundsShowTheChartsErrorCaption) {
  EXPECT_EQ(up->ErrorCaption(), "MAX/MIN VALUES INCONSISTENT");
  EXPECT_EQ(low->ErrorCaption(), "MAX/MIN VALUES INCONSISTENT");
  // A minimum of 20 above the maximum of 10 flags only the lower chart.
  form->YPhiAuto->click();
  form->YPhiMinBox->setText("20");
  form->BoundBoxExit(form->YPhiMinBox);
  EXPECT_TRUE(low->ShowsError());
  EXPECT_FALSE(up->ShowsError());
  // An X maximum of −1 lies below the minimum of 0.
  form->XAuto->click();
  form->XmaxBox->setText("-1");
  form->BoundBoxExit(form->XmaxBox);
  EXPECT_TRUE(up->ShowsError());
}

// The legends beside the plotting areas are drawn with their whole frame at
// the window's size.
TEST_F(DisplayTest, LegendFramesAreWhole) {
  // The form is shown unmaximised and the test waits for exposure, so grab returns painted pixels.
  form->setWindowState(Qt::WindowNoState);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  for (TxyGraph* chart : {up, low}) {
    chart->Redraw();
    QApplication::processEvents();
    QCustomPlot* plot = chart->Plot();
    const QImage image = static_cast<QWidget*>(plot)->grab().toImage();
    const QRect legend = plot->legend->outerRect();
    // A pixel counts as frame when it lies inside the image and its grey level is below 100.
    const auto dark = [&image](int x, int y) {
      return image.valid(x, y) && qGray(image.pixel(x, y)) < 100;
    };
    const int midX = legend.center().x();
    const int midY = legend.center().y();
    EXPECT_TRUE(dark(legend.left(), midY));
    // left() + width() is one pixel past QRect::right(), so the check also covers the last column
    // of the frame.
    EXPECT_TRUE(dark(legend.left() + legend.width(), midY)) << "right side";
    EXPECT_TRUE(dark(midX, legend.top()));
    EXPECT_TRUE(dark(midX, legend.top() + legend.height())) << "bottom side";
  }
}

TEST_F(DisplayTest, LowerChartKeepsRoomForItsTitleAndWholeLegend) {
  form->setWindowState(Qt::WindowNoState);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QCustomPlot* plot = low->Plot();
  // Title and legend heights are their minimum sizes. The lower chart must fit both plus two lines
  // of its font.
  const int title = plot->plotLayout()->element(0, 0)->minimumOuterSizeHint().height();
  const int legend = plot->legend->minimumOuterSizeHint().height();
  // At the size of its creation, with the border dragged down, and in a
  // smaller window.
  const struct {
    const char* what;
    QSize size;
    // A lower of −1 leaves the splitter alone. A lower of 1 asks for a one-pixel lower pane.
    int lower;
  } views[] = {{"created", QSize(860, 420), -1},
               {"border dragged down", QSize(860, 420), 1},
               {"smaller window", QSize(600, 300), -1}};
  for (const auto& v : views) {
    form->resize(v.size);
    // Nearly all height is requested for the upper pane, and the checks show the lower chart still
    // keeps its minimum.
    if (v.lower > 0) form->Splitter->setSizes({1000, v.lower});
    low->Redraw();
    QApplication::processEvents();
    EXPECT_GE(low->height(), title + legend + 2 * low->fontMetrics().height()) << v.what;
    EXPECT_GE(plot->legend->outerRect().height(), legend) << v.what;
    EXPECT_LE(plot->legend->outerRect().bottom(), plot->height()) << v.what;
  }
}

TEST_F(DisplayTest, UpdateCopiesTheUpperXAxisToTheLowerOne) {
  // The upper X axis is set manually; Update copies its minimum, maximum and step to the lower X
  // axis.
  up->XAxis().SetAutoSize(false);
  up->XAxis().SetMin(0.02);
  up->XAxis().SetMax(0.7);
  up->XAxis().SetStep(0.1);
  form->UpdatePhi->click();
  EXPECT_EQ(low->XAxis().Min(), 0.02);
  EXPECT_EQ(low->XAxis().Max(), 0.7);
  EXPECT_EQ(low->XAxis().Step(), 0.1);
}

TEST_F(DisplayTest, LowerTitlesAndPhaseSeries) {
  form->PlotVectorsLower({1, 2}, {1, 2}, 2);
  // The title comes first, then the names of series 1 to 4. All four are emptied and put in batch,
  // including series 2, which held points.
  form->SetLowerGraphTitles("SPIN ASYMMETRY", "SA calc", "-", "SA exp", "-");
  EXPECT_EQ(low->Title(), "SPIN ASYMMETRY");
  EXPECT_EQ(low->Series(1).Name(), "SA calc");
  EXPECT_EQ(low->Series(3).Name(), "SA exp");
  for (int k = 1; k <= 4; ++k) {
    EXPECT_TRUE(low->Series(k).InBatch()) << k;
    EXPECT_EQ(low->Series(k).Count(), 0) << k;
  }
  low->Series(1).Add(1, 0.5);
  // ResetPhaseSeries ends the batch of series 1 and makes it active.
  form->ResetPhaseSeries(1);
  EXPECT_FALSE(low->Series(1).InBatch());
  EXPECT_TRUE(low->Series(1).Active());
}

TEST_F(DisplayTest, DifferenceCurvesByWeighting) {
  // m = 0.1, 0, 0.01; c = 0.3, 0.5, 0.001.
  TDataReflectivity m = Curves("non polarised", 3, 0);
  m.R = {0.1, 0, 0.01};
  TDataReflectivity c = Curves("non polarised", 3, 0);
  c.R = {0.3, 0.5, 0.001};
  // Linear gives ((c − m)/(c + m))², e.g. (0.2/0.4)² = 0.25. Log gives |log10 c − log10 m|, which
  // is 1 for the third point, and log² squares it. The point with m = 0 is skipped, and an unknown
  // weighting draws nothing.
  struct Case {
    QString weighting;
    std::vector<double> d;
  } cases[] = {
      {"linear", {0.25, std::pow(-0.009 / 0.011, 2)}},
      {"log", {std::fabs(std::log10(0.3) - std::log10(0.1)), 1}},
      {QString::fromUtf8("log²"), {std::pow(std::log10(0.3) - std::log10(0.1), 2), 1}},
      {"cubic", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.weighting.toStdString());
    form->PlotDifferenceCurves(m, c, k.weighting);
    EXPECT_EQ(low->Title(), "DIFFERENCE");
    EXPECT_EQ(low->Series(1).Name(), "diff. calc.-exp.");
    EXPECT_EQ(low->Series(2).Name(), "-");
    const std::vector<double> d = Ys(low, 1);
    ASSERT_EQ(d.size(), k.d.size());
    for (size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i], k.d[i], 1e-12) << i;
    if (!d.empty()) {
      // The second plotted x is the third abscissa (0.1·3), confirming that the middle point was
      // skipped.
      EXPECT_EQ(low->Series(1).Point(1).x, 0.30000000000000004);
    }
    // The calculated R goes to upper series 5 whatever the weighting.
    EXPECT_EQ(Ys(up, 5), (std::vector<double>{0.3, 0.5, 0.001}));
  }
}

TEST_F(DisplayTest, DifferenceCurvesByMode) {
  struct Case {
    std::string mode;
    int channels;
    std::vector<QString> names;
  } cases[] = {
      {"polarised", 2, {"diff. UP calc.-exp.", "diff DO calc.-exp.", "-", "-"}},
      {"with spin-flip",
       3,
       {"diff. UP calc.-exp.", "diff DO calc.-exp.", "diff SF calc.-exp.", "-"}},
      {"with SF high field",
       4,
       {"diff. UP calc.-exp.", "diff DO calc.-exp.", "diff UD calc.-exp.", "diff DU calc.-exp."}},
      {"non polarised", 1, {"diff. calc.-exp.", "-", "-", "-"}},
  };
  // The weighting of the simulation window, here without one: no points.
  form->PlotDifferenceCurves(Curves("polarised", 2, 0.1), Curves("polarised", 2, 0.2));
  EXPECT_EQ(low->Series(1).Count(), 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    up->ClearAll();
    form->PlotDifferenceCurves(Curves(k.mode, 2, 0.1), Curves(k.mode, 2, 0.3), "log");
    for (int j = 1; j <= 4; ++j) {
      EXPECT_EQ(low->Series(j).Name(), k.names[static_cast<size_t>(j - 1)]);
      EXPECT_EQ(low->Series(j).Count(), j <= k.channels ? 2 : 0) << j;
      EXPECT_EQ(up->Series(j + 4).Count(), j <= k.channels ? 2 : 0) << j;
      if (j <= k.channels) {
        // With "log", point 0 gives |log10 0.3 − log10 0.1| = log10 3.
        EXPECT_NEAR(low->Series(j).Point(0).y, std::log10(3.0), 1e-12);
      }
    }
  }
  // The weighting chosen in the simulation window.
  {
    TVeltraneWindow window;
    // The global points at the local window only inside this block and is reset before the window
    // is destroyed.
    VeltraneWindow = &window;
    window.PonderationTypeBox->setCurrentText("linear");
    form->PlotDifferenceCurves(Curves("non polarised", 1, 0.1), Curves("non polarised", 1, 0.3));
    VeltraneWindow = nullptr;
    ASSERT_EQ(low->Series(1).Count(), 1);
    // The window's "linear" weighting gives (0.2/0.4)² = 0.25.
    EXPECT_DOUBLE_EQ(low->Series(1).Point(0).y, 0.25);
  }
  // Fewer calculated than measured points: the index error, nothing drawn.
  up->ClearAll();
  TDataReflectivity shortCalc = Curves("polarised", 1, 0.3);
  // One calculated point against two measured ones throws, and upper series 5 stays empty.
  EXPECT_THROW(form->PlotDifferenceCurves(Curves("polarised", 2, 0.1), shortCalc, "log"),
               ERangeError);
  EXPECT_EQ(up->Series(5).Count(), 0);
}

TEST_F(DisplayTest, DataSetIndexSnapsBackAndPlotsTheSet) {
  // MDSDataSets is global, so it is saved here and restored at the end.
  const std::vector<TDataReflectivity> saved = MDSDataSets;
  MDSDataSets.clear();
  // Set i holds 0.1·i times (k + 1) in each channel.
  for (int i = 1; i <= 3; ++i) MDSDataSets.push_back(Curves("polarised", 2, 0.1 * i));

  // The index snaps back to 3, the number of sets. Set 3 is then stored as MDS3up and MDS3do and
  // drawn into upper series 1.
  form->MDSplotIdx->setValue(5);
  EXPECT_EQ(form->MDSplotIdx->value(), 3);
  const spectre* s = GetSpectrum(Spectres1D, "MDS3up");
  ASSERT_NE(s, nullptr);
  EXPECT_NE(GetSpectrum(Spectres1D, "MDS3do"), nullptr);
  EXPECT_NEAR(s->Points(0, 0).Value, 0.3, 1e-15);
  EXPECT_EQ(GetSpectrum(Spectres1D, "MDS5up"), nullptr);
  EXPECT_NEAR(Ys(up, 1)[0], 0.3, 1e-15);

  form->MDSplotIdx->setValue(2);
  EXPECT_NE(GetSpectrum(Spectres1D, "MDS2up"), nullptr);

  // No data set at all: the index stays at its minimum, nothing is plotted.
  MDSDataSets.clear();
  Spectres1D.Clear();
  // With no sets the index falls to its minimum of 1 and nothing is stored.
  form->MDSplotIdx->setValue(4);
  EXPECT_EQ(form->MDSplotIdx->value(), 1);
  EXPECT_EQ(Spectres1D.Count(), 0);
  MDSDataSets = saved;
}

TEST_F(DisplayTest, MouseReadOutsShowTheAxisValues) {
  form->setWindowState(Qt::WindowNoState);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // Fixed axes keep the mapping used by MouseToValues the same as the one the move handler used.
  up->XAxis().SetAutoSize(false);
  up->YAxis().SetAutoSize(false);
  up->Redraw();
  QWidget* plot = static_cast<QWidget*>(up->Plot());
  // The event position is in plot coordinates. mapTo converts it for MouseToValues, which works in
  // chart coordinates.
  const QPoint at = up->Plot()->axisRect()->rect().center();
  QMouseEvent move(QEvent::MouseMove, QPointF(at), plot->mapToGlobal(QPointF(at)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(plot, &move);
  double x, y;
  up->MouseToValues(plot->mapTo(up, at), x, y);
  // The read-outs use numtext::General with 3 and 2.
  EXPECT_EQ(form->Xpos->text().toStdString(), numtext::General(x, 3, 2));
  EXPECT_EQ(form->Ypos->text().toStdString(), numtext::General(y, 3, 2));
  EXPECT_GT(x, 0);
  EXPECT_LT(x, 1);

  QWidget* lowerPlot = static_cast<QWidget*>(low->Plot());
  // The same event sent to the lower plot fills the lower read-outs.
  QApplication::sendEvent(lowerPlot, &move);
  EXPECT_FALSE(form->XPhiPos->text().isEmpty());
  EXPECT_FALSE(form->YPhiPos->text().isEmpty());
}

TEST_F(DisplayTest, SettingsDialogAppliesAxesAndSeries) {
  // The dialog opens on the series page, where row r of the table is series r + 1.
  TAxisSeriesDialog dialog(up, TAxisSeriesDialog::SeriesPage);
  EXPECT_EQ(dialog.Pages->currentIndex(), 1);
  ASSERT_EQ(dialog.SeriesTable->rowCount(), 12);
  EXPECT_EQ(dialog.SeriesTable->item(1, 0)->text(), "Reflec  Exp. DO");
  dialog.ChartTitle->setText("NICKEL");
  dialog.YControls.Log->setChecked(false);
  dialog.YControls.AutoSize->setChecked(false);
  dialog.YControls.Min->SetValue(0);
  dialog.YControls.Max->SetValue(2);
  // Row 4 is series 5. Column 1 is its active check box, which becomes Active() after Apply.
  dialog.SeriesTable->item(4, 0)->setText("fit");
  dialog.SeriesTable->item(4, 1)->setCheckState(Qt::Unchecked);
  // Apply writes the title, the Y controls and the table to the chart together.
  dialog.Apply();
  EXPECT_EQ(up->Title(), "NICKEL");
  EXPECT_FALSE(up->YAxis().Log());
  EXPECT_FALSE(up->YAxis().AutoSize());
  EXPECT_EQ(up->YAxis().Max(), 2);
  EXPECT_EQ(up->Series(5).Name(), "fit");
  EXPECT_FALSE(up->Series(5).Active());
  EXPECT_TRUE(up->Series(6).Active());
  EXPECT_EQ(up->Series(9).LineStyle(), TLineStyle::Dash);  // kept
}

// The window drawn with curves in both charts; saved as a picture when
// VELTRANE_SCREENSHOT names a file.
TEST_F(DisplayTest, DrawsCurves) {
  form->setWindowState(Qt::WindowNoState);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  TDataReflectivity m = Curves("polarised", 40, 0);
  TDataReflectivity c = Curves("polarised", 40, 0);
  for (int i = 0; i < 40; ++i) {
    // q runs from 0.025 to 1.0. The calculated curve falls as (0.2/q)⁴·1e-3, capped at 1 (0.016 at
    // q = 0.1), with a cosine ripple. The measured curve varies it by up to 5%, and both abscissas
    // are set to q.
    const double q = m.Abscissa[i] / 4;
    c.Rup[i] = std::min(1.0, std::pow(0.2 / q, 4) * 1e-3) * (1 + 0.3 * std::cos(40 * q));
    c.Rdo[i] = std::min(1.0, std::pow(0.15 / q, 4) * 1e-3) * (1 + 0.2 * std::cos(40 * q));
    m.Rup[i] = c.Rup[i] * (1 + 0.05 * std::sin(7.0 * i));
    m.Rdo[i] = c.Rdo[i] * (1 + 0.05 * std::cos(5.0 * i));
    m.Abscissa[i] = c.Abscissa[i] = q;
  }
  form->PlotExperimentalData(m);
  form->PlotDifferenceCurves(m, c, "log");
  QApplication::processEvents();
  const QImage image = form->grab().toImage();
  const QByteArray target = qgetenv("VELTRANE_SCREENSHOT");
  // The picture is saved only when the variable is set and non-empty.
  if (!target.isEmpty()) image.save(QString::fromLocal8Bit(target));
  // Lines of several colours were drawn inside the upper chart.
  const QRect chart(up->mapTo(form.get(), QPoint(0, 0)), up->size());
  QSet<QRgb> colours;
  for (int yy = chart.top(); yy < chart.bottom(); yy += 2) {
    for (int xx = chart.left(); xx < chart.right(); xx += 2) colours.insert(image.pixel(xx, yy));
  }
  EXPECT_GT(colours.size(), 4);
  // Axis numbers with "." under any locale.
  const QVector<QString> labels = up->Plot()->xAxis->tickVectorLabels();
  ASSERT_FALSE(labels.isEmpty());
  // At least one tick label has a "." decimal point, and none has a ",".
  EXPECT_TRUE(
      std::any_of(labels.begin(), labels.end(), [](const QString& t) { return t.contains('.'); }));
  for (const QString& t : labels) EXPECT_FALSE(t.contains(',')) << t.toStdString();
}

}  // namespace
