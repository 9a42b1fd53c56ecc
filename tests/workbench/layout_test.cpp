// The windows at the smallest size the frame's Windows menu or a user can
// give them: every number a box shows after a conversion stays whole.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <string>

#include "model/ui/FormBoxes.h"
#include "model/ui/TConversionsNeutronsForm.h"
#include "model/ui/TConversionsXraysForm.h"
#include "model/ui/TdataBaseReadingForm.h"
#include "parser/ui/TEditReal.h"
#include "platform/qt/ChildWindowSize.h"
#include "spectra/Spectrum.h"
#include "spectra/ui/TLectureNUVoptionsForm.h"
#include "spectra/ui/Tdataeditform.h"
#include "workbench_fixture.h"

namespace {

// The numbers shown are compared with each box's text room in pixels, using the font metrics of
// the machine the test runs on.
class Layout : public WorkbenchTest {
 protected:
  // Shown at the given size, which the window's layout may enlarge.
  static void ShowAt(QWidget* w, const QSize& size) {
    // CreateWindow leaves windows minimized (see the other tests), so the state is cleared before
    // show. Otherwise the resize would not give a laid-out normal window.
    w->setWindowState(Qt::WindowNoState);
    w->show();
    w->resize(size);
    // The second resize lets the layout's minimum size hint win where the requested size is
    // smaller. processEvents then applies the layout before anything is measured.
    w->resize(w->size().expandedTo(w->minimumSizeHint()));
    QCoreApplication::processEvents();
  }
  // Every TEditReal under the window is checked, whether or not it is visible. The box's text
  // advance must fit within BoxTextWidth of that box.
  static void ExpectWhole(const QWidget* w) {
    for (const TEditReal* box : w->findChildren<TEditReal*>()) {
      const int needed = box->fontMetrics().horizontalAdvance(box->text());
      EXPECT_LE(needed, BoxTextWidth(box))
          << box->objectName().toStdString() << " \"" << box->text().toStdString() << "\"";
    }
  }
};

// lambdaBox is given a ten-digit value after the conversion, so the longest text the box can hold
// is measured as well. The ASSERT confirms that the conversion did run.
TEST_F(Layout, XrayConverterShowsWholeNumbers) {
  auto window = CreateWindow<TConversionsXraysForm>();
  TConversionsXraysForm& w = *window;
  w.SpeedButton1->click();
  w.lambdaBox->setText("0.1539997759");
  ShowAt(&w, QSize(297, 137));
  ASSERT_EQ(w.deltaBox->text(), "0.9572730326");
  ExpectWhole(&w);
}

TEST_F(Layout, NeutronConverterShowsWholeNumbers) {
  auto window = CreateWindow<TConversionsNeutronsForm>();
  TConversionsNeutronsForm& w = *window;
  // All three buttons are clicked, so every box holds a converted number rather than a placeholder
  // name.
  w.SpeedButton1->click();
  w.SpeedButton2->click();
  w.SpeedButton3->click();
  ShowAt(&w, QSize(303, 156));
  ASSERT_EQ(w.Mbox->text(), "0.3892134518");
  ExpectWhole(&w);
}

TEST_F(Layout, DatabaseWindowShowsWholeNumbers) {
  Write("prog/dataBase/mat.txt", "M\n9\n10.3\n\n20 8051\n2 8051\n1\n");
  auto window = CreateWindow<TdataBaseReadingForm>();
  TdataBaseReadingForm& w = *window;
  w.MaterialName->setText("mat");
  QTest::keyClick(w.MaterialName, Qt::Key_Return);
  w.lambdaBox2->setText("0.154");
  // A ten-digit energy is set directly, so the x-ray tab is measured at its widest number.
  w.EnergyBox2->SetValue(8050.988283);
  ShowAt(&w, QSize(261, 300));
  ASSERT_EQ(w.bmBox->text(), "2.694854797");
  ExpectWhole(&w);
  // After the switch to the x-ray tab, events are processed before measuring so that the tab's
  // layout is in place.
  w.PageControl1->setCurrentIndex(1);
  QCoreApplication::processEvents();
  ASSERT_EQ(w.lambdaBox2->text(), "0.154");
  ExpectWhole(&w);
}

// A window in a child frame of the size the frame's Windows menu gives it
// (enlarged where the form needs more, as the frame's child windows are):
// no two widgets overlap, every label shows its whole text and every box its
// whole number.
class MenuSize : public Layout {
 protected:
  // The QMdiArea lives on the stack of Check. The form is detached at the end, so destroying the
  // area does not delete the window that the test's unique_ptr owns.
  void Check(QWidget* form, const QSize& frame, const char* name) {
    QMdiArea area;
    area.resize(800, 600);
    QMdiSubWindow* child = area.addSubWindow(form);
    area.show();
    child->show();
    // As the program's frame does, the child window keeps its form whole: the
    // menu's size, or more where the form needs it.
    KeepChildWindowWhole(child);
    child->setGeometry(QRect(QPoint(200, 200), frame));
    QCoreApplication::processEvents();
    // The child window is never smaller than the requested frame, and it is enlarged wherever the
    // form's minimum is larger. This depends on KeepChildWindowWhole having raised the child's
    // minimum.
    ASSERT_EQ(child->size(), frame.expandedTo(child->minimumSize()));
    // isVisibleTo(form) leaves out the widgets of hidden tab pages, which would otherwise seem to
    // overlap the shown page.
    std::vector<QWidget*> shown;
    for (QWidget* c : form->findChildren<QWidget*>())
      if (c->isVisibleTo(form)) shown.push_back(c);
    // All rectangles are mapped into the form's coordinates, so widgets nested at different depths
    // are compared in one frame.
    const auto rect = [form](const QWidget* c) {
      return QRect(c->mapTo(form, QPoint(0, 0)), c->size());
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_TRUE(form->rect().contains(rect(shown[i])))
          << name << ": " << shown[i]->objectName().toStdString() << " leaves the window";
      for (std::size_t j = i + 1; j < shown.size(); ++j) {
        // A parent always contains its children, so ancestor and descendant pairs are skipped.
        if (shown[i]->isAncestorOf(shown[j]) || shown[j]->isAncestorOf(shown[i])) continue;
        EXPECT_FALSE(rect(shown[i]).intersects(rect(shown[j])))
            << name << ": " << shown[i]->objectName().toStdString() << " overlaps "
            << shown[j]->objectName().toStdString();
      }
    }
    // Labels are checked in both directions: their text width and their line height must fit
    // inside the contents rectangle.
    for (const QLabel* label : form->findChildren<QLabel*>()) {
      if (!label->isVisibleTo(form)) continue;
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                label->contentsRect().width())
          << name << ": label \"" << label->text().toStdString() << "\"";
      EXPECT_LE(label->fontMetrics().height(), label->contentsRect().height())
          << name << ": label \"" << label->text().toStdString() << "\"";
    }
    ExpectWhole(form);
    // When that environment variable names a folder, a picture of the child window is saved there
    // for inspection. Without it, nothing is written.
    if (const char* folder = std::getenv("VELTRANE_SCREENSHOT_DIR"))
      child->grab().save(QString::fromLocal8Bit(folder) + "/" + name + "_menu_size.png");
    area.removeSubWindow(form);
    // Clearing the parent lets the same form be passed to Check again, as the database test does
    // for its second tab.
    form->setParent(nullptr);
  }
};

TEST_F(MenuSize, XrayConverter) {
  auto window = CreateWindow<TConversionsXraysForm>();
  window->SpeedButton1->click();
  Check(window.get(), QSize(297, 137), "xrays");
}

TEST_F(MenuSize, NeutronConverter) {
  auto window = CreateWindow<TConversionsNeutronsForm>();
  window->SpeedButton1->click();
  window->SpeedButton2->click();
  window->SpeedButton3->click();
  Check(window.get(), QSize(303, 156), "neutrons");
}

TEST_F(MenuSize, MaterialsDatabaseBothTabs) {
  Write("prog/dataBase/Ni.txt", "Nickel\n9.13\n10.3\n\n25.4 8047.8\n0.5 8047.8\n0.6\n");
  auto window = CreateWindow<TdataBaseReadingForm>();
  window->MaterialName->setText("Ni");
  QTest::keyClick(window->MaterialName, Qt::Key_Return);
  ASSERT_TRUE(messages->texts.empty());
  Check(window.get(), QSize(261, 300), "database_neutrons");
  window->PageControl1->setCurrentIndex(1);
  Check(window.get(), QSize(261, 300), "database_xrays");
}

// A 2300 × 1 spectrum in the 2D store makes EditX show a four-digit size. The store is cleared
// afterwards, because it is shared with other tests.
TEST_F(Layout, EditorShowsFourDigitSizes) {
  Spectres2D.Clear();
  AllocateSpectrum(Spectres2D, "image", 2300, 1, 1);
  auto window = CreateWindow<Tdataeditform>();
  Tdataeditform& w = *window;
  w.CHoix1D2DItems->button(1)->click();
  ShowAt(&w, QSize(520, 270));
  ASSERT_EQ(w.EditX->text(), "2300");
  EXPECT_LE(w.EditX->fontMetrics().horizontalAdvance(w.EditX->text()), BoxTextWidth(w.EditX));
  Spectres2D.Clear();
}

// The geometry is set exactly, and the form must keep 147 × 182 instead of growing. Each spin
// box's text is measured against its inner line edit.
TEST_F(Layout, ImageOptionsKeepTheirSmallSize) {
  auto window = CreateWindow<TLectureNUVoptionsForm>();
  TLectureNUVoptionsForm& w = *window;
  w.setWindowState(Qt::WindowNoState);
  w.show();
  w.setGeometry(213, 245, 147, 182);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.size(), QSize(147, 182));
  for (const QSpinBox* spin : w.findChildren<QSpinBox*>()) {
    const QLineEdit* edit = spin->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_LE(edit->fontMetrics().horizontalAdvance(spin->text()), BoxTextWidth(edit))
        << spin->objectName().toStdString();
  }
}

}  // namespace
