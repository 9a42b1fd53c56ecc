// The number boxes of the graph windows at the windows' default sizes: a
// value is shown whole (with fewer digits or in an exponent form when the
// box is narrow, the full value then in the tooltip), never cut.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "graphs/TGraph2D3DForm.h"
#include "graphs/TWaveFunctionPlotting.h"
#include "graphs/Tgraph1dform.h"
#include "graphs/Tgraph2DForm.h"
#include "graphs/core/ContourView.h"
#include "graphs/core/PictureBuffers.h"
#include "parser/ui/TEditReal.h"
#include "platform/Services.h"
#include "spectra/Spectrum.h"
#include "spectra/ui/TDropDownComboBox.h"
#include "tests/graphs/gui_app.h"

namespace {

// The significant digits a number text shows.
int ShownDigits(const QString& text) {
  int digits = 0;
  bool leading = true;
  for (QChar c : text.section('E', 0, 0)) {
    if (!c.isDigit() || (leading && c == '0')) continue;
    leading = false;
    ++digits;
  }
  return std::max(digits, 1);
}

// The box shows v whole: its text, measured with the box's font, fits the
// room the box gives it, and reads back to v within the digits it shows.
void ExpectWhole(const TEditReal& box, double v, const std::string& where) {
  const QString t = box.text();
  SCOPED_TRACE(where + " shows \"" + t.toStdString() + "\" in " + std::to_string(box.width()) +
               " pixels");
  EXPECT_GT(box.width(), 0);
  EXPECT_LT(box.TextRoom(), box.width());
  EXPECT_LE(box.fontMetrics().horizontalAdvance(t), box.TextRoom());
  bool ok = false;
  const double back = t.toDouble(&ok);
  ASSERT_TRUE(ok);
  const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(v))) - ShownDigits(t) + 1);
  EXPECT_LE(std::fabs(back - v), unit / 2 * (1 + 1e-12));
  // The program keeps working with the value itself.
  EXPECT_DOUBLE_EQ(box.GetValue(), v);
  if (t != box.FormatValue(v)) {
    EXPECT_TRUE(box.toolTip().contains(QString::number(v, 'g', 15))) << box.toolTip().toStdString();
  }
}

class NumberBoxTest : public GuiTest {
 protected:
  void SetUp() override {
    Spectres1D.Clear();
    Spectres2D.Clear();
    Spectres3D.Clear();
    PictureBuffers().Clear();
    ContourView = TContourViewState{};
    SetMessageService(std::make_unique<RecordingMessageService>());
    SetDialogService(std::make_unique<RecordingDialogService>());
    // The sums of the two totals of the examples, on 2 x 2 maps.
    Put("ACUP", 985232.42);
    Put("big", 1265084.9);
  }
  void TearDown() override {
    SetMessageService(nullptr);
    SetDialogService(nullptr);
    Spectres1D.Clear();
    Spectres2D.Clear();
    Spectres3D.Clear();
    PictureBuffers().Clear();
  }
  static void Put(const std::string& name, double total) {
    spectre& s = *Spectres2D.Slot(AllocateSpectrum(Spectres2D, name, 2, 2, 1));
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        s.Points(i, j).X = i;
        s.Points(i, j).Y = j;
        s.Points(i, j).Value = i == 0 && j == 0 ? total : 0;
      }
    s.MonitorCount = 1;
  }
  // Shows a window at its default size, as its creation leaves it.
  static void ShowAtDefaultSize(QWidget& w, QSize size) {
    w.setWindowState(Qt::WindowNoState);
    w.resize(size);
    w.show();
    QCoreApplication::processEvents();
  }
};

}  // namespace

// "somme Tot" of the contour window, in the column of 147 pixels.
TEST_F(NumberBoxTest, ContourTotalsShowTheirWholeValue) {
  TGraph2D3DForm w;
  w.FormCreate();
  ShowAtDefaultSize(w, QSize(495, 670));
  QWidget* column = w.findChild<QWidget*>("RightColumn");
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->width(), 147);
  w.InfoPages->setCurrentIndex(0);  // "Sums"
  QCoreApplication::processEvents();
  ASSERT_TRUE(w.sommetotal->isVisible());
  for (const auto& [name, total] : {std::pair{"ACUP", 985232.42}, {"big", 1265084.9}}) {
    w.ChoixSpectre->setCurrentText(name);
    w.ChoixSpectreChange();
    ExpectWhole(*w.sommetotal, total, name);
  }
}

// Every number box shown by the four graph windows at their default sizes
// holds each example value whole.
TEST_F(NumberBoxTest, EveryShownBoxOfTheGraphWindowsHoldsLargeValues) {
  const struct {
    const char* window;
    std::function<std::unique_ptr<QWidget>()> make;
    QSize size;
  } windows[] = {
      {"Graph1D",
       [] {
         auto w = std::make_unique<Tgraph1dform>();
         w->FormCreate();
         return std::unique_ptr<QWidget>(std::move(w));
       },
       QSize(520, 400)},
      {"Graph2D",
       [] {
         auto w = std::make_unique<Tgraph2DForm>();
         w->FormCreate();
         return std::unique_ptr<QWidget>(std::move(w));
       },
       QSize(495, 670)},
      {"Graph2D3D",
       [] {
         auto w = std::make_unique<TGraph2D3DForm>();
         w->FormCreate();
         return std::unique_ptr<QWidget>(std::move(w));
       },
       QSize(495, 670)},
      {"WaveFunctionPlotting",
       [] {
         auto w = std::make_unique<TWaveFunctionPlotting>();
         w->FormCreate();
         return std::unique_ptr<QWidget>(std::move(w));
       },
       QSize(335, 287)},
  };
  for (const auto& win : windows) {
    std::unique_ptr<QWidget> w = win.make();
    ShowAtDefaultSize(*w, win.size);
    // Every page of the window's page controls in turn.
    const QList<QTabWidget*> pages = w->findChildren<QTabWidget*>();
    int shown = 0;
    const auto check = [&] {
      for (TEditReal* box : w->findChildren<TEditReal*>()) {
        if (!box->isVisible()) continue;
        ++shown;
        const std::string where = std::string(win.window) + "." + box->objectName().toStdString();
        for (double v : {985232.42, 1265084.9}) {
          box->SetValue(v);
          ExpectWhole(*box, v, where);
        }
      }
    };
    check();
    for (QTabWidget* tabs : pages)
      for (int k = 0; k < tabs->count(); ++k) {
        tabs->setCurrentIndex(k);
        QCoreApplication::processEvents();
        check();
      }
    EXPECT_GT(shown, 0) << win.window;
  }
}
