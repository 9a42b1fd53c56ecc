// The frame window: default spectra, model objects, redraw relays, the New
// menu's slots, "Delete (Graph window)", child windows that only minimise,
// and the about box.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSettings>
#include <cmath>
#include <memory>

#include "app/ModelObjects.h"
#include "app/Startup.h"
#include "app/TAboutBox.h"
#include "app/TVeltraneWindow.h"
#include "app/principalform.h"
#include "app_support.h"
#include "graphs/TGraph2D3DForm.h"
#include "graphs/Tgraph1dform.h"
#include "graphs/Tgraph2DForm.h"
#include "model/ui/TConversionsXraysForm.h"
#include "model/ui/TdataBaseReadingForm.h"
#include "platform/Paths.h"
#include "platform/qt/VeltraneApplication.h"
#include "spectra/Spectrum.h"
#include "spectra/ui/TLectureNUVoptionsForm.h"
#include "spectra/ui/Tdataeditform.h"

namespace {

// Unit-height Gaussian of width set by the 10000 divisor: G(64, 64) = 1 and G(127, 128) =
// exp(-1/10000). The expected values of the default spectra are rebuilt from it below.
double G(double u, double c) { return std::exp(-(u - c) * (u - c) / 10000.0); }

// A frame alone, after its creation handler.
class FrameTest : public ::testing::Test {
 protected:
  // Every test starts from a new frame whose FormCreate has already run, so the global spectrum
  // stores and model objects hold their creation defaults before the test body.
  void SetUp() override {
    frame = std::make_unique<Tprincipalform>();
    frame->FormCreate();
  }
  // The frame is destroyed first, then deferred deletes are flushed, so windows released with
  // deleteLater are gone before the next test makes its frame.
  void TearDown() override {
    frame.reset();
    FlushDeferredDeletes();
  }
  std::unique_ptr<Tprincipalform> frame;
};

TEST_F(FrameTest, TwoDimensionalDefaultSpectra) {
  // The stores number their slots from 1. The asserts below stop the test before a null slot would
  // be dereferenced.
  ASSERT_EQ(Spectres2D.Count(), 2);
  const spectre* acup = Spectres2D.Slot(1);
  const spectre* acdown = Spectres2D.Slot(2);
  ASSERT_NE(acup, nullptr);
  ASSERT_NE(acdown, nullptr);
  EXPECT_EQ(acup->Name, "ACUP");
  EXPECT_EQ(acdown->Name, "ACDOWN");
  // Both maps share one shape, 128 x 128 x 1, and "raw" types on X and Y. TypeZ stays empty
  // because there is a single plane.
  for (const spectre* s : {acup, acdown}) {
    EXPECT_EQ(s->Nx, 128);
    EXPECT_EQ(s->Ny, 128);
    EXPECT_EQ(s->Nz, 1);
    EXPECT_EQ(s->TypeX, "raw");
    EXPECT_EQ(s->TypeY, "raw");
    EXPECT_EQ(s->TypeZ, "");
  }
  EXPECT_EQ(acup->Comment, "spectre upup");
  EXPECT_EQ(acdown->Comment, "spectre updown");

  // "ACUP" peaks at 100 at i = j = 64; "ACDOWN" is largest at the last
  // column, i = 127, near j = 32.
  struct Peak {
    double value = -1;
    int i = -1, j = -1;
  };
  // The first largest point of a 128 x 128 spectrum.
  const auto peakOf = [](const spectre* s) {
    // The peak starts at -1 so any point of value 0 or more replaces it. The strict > keeps the
    // first maximum in i-then-j order when values tie.
    Peak peak;
    for (int i = 0; i < 128; ++i)
      for (int j = 0; j < 128; ++j)
        if (s->Points(i, j, 0).Value > peak.value) peak = {s->Points(i, j, 0).Value, i, j};
    return peak;
  };
  const Peak up = peakOf(acup);
  // An exact comparison holds because at i = j = 64 both Gaussians are exactly 1, giving 100 * 1 *
  // 1.
  EXPECT_EQ(up.value, 100.0);
  EXPECT_EQ(up.i, 64);
  EXPECT_EQ(up.j, 64);
  const Peak down = peakOf(acdown);
  // The i centre of ACDOWN is 128, one past the last index 127, so the largest value lies on the
  // last column, where G(127, 128) = exp(-0.0001).
  EXPECT_EQ(down.i, 127);
  EXPECT_EQ(down.j, 32);
  // EXPECT_DOUBLE_EQ is used because the exp product is rounded.
  EXPECT_DOUBLE_EQ(down.value, 40.0 * G(127, 128));
  // An off-peak point checks the separable product: at (10, 100) the squared offsets are 2916 and
  // 1296, so the value is 100 * exp(-0.2916) * exp(-0.1296).
  EXPECT_DOUBLE_EQ(acup->Points(10, 100, 0).Value, 100.0 * G(10, 64) * G(100, 64));

  // Every other field keeps the values of a freshly allocated spectrum.
  const TSpectrumPoint& p = acdown->Points(5, 7, 0);
  // X and Y equal the indices, Z is 0 and Monitor is 1 at a point away from the peak, so filling
  // changed only Value.
  EXPECT_EQ(p.X, 5.0);
  EXPECT_EQ(p.Y, 7.0);
  EXPECT_EQ(p.Z, 0.0);
  EXPECT_EQ(p.Monitor, 1.0);
}

TEST_F(FrameTest, OneDimensionalDefaultSpectra) {
  struct Case {
    int slot;
    const char* name;
    const char* comment;
    const char* typeX;
    const char* typeY;
  };
  // Slots are 1-based and listed in store order. Three of the cursor spectra share one comment
  // text.
  const Case cases[] = {
      {1, "C1H", "curseur 1, coupe horizontale", "reflec", "single"},
      {2, "C1V", "réflectivité downdown", "reflec", "single"},
      {3, "C2H", "réflectivité downdown", "reflec", "single"},
      {4, "C2V", "réflectivité downdown", "reflec", "single"},
      {5, "PH", "projection horizontale", "raw", "raw"},
      {6, "PV", "projection verticale", "raw", "raw"},
  };
  // This is EXPECT rather than ASSERT because the loop still asserts that each slot is present
  // before reading it.
  EXPECT_EQ(Spectres1D.Count(), 6);
  for (const Case& c : cases) {
    // Each failure inside the loop is tagged with the spectrum's name.
    SCOPED_TRACE(c.name);
    const spectre* s = Spectres1D.Slot(c.slot);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Name, c.name);
    EXPECT_EQ(s->Comment, c.comment);
    EXPECT_EQ(s->TypeX, c.typeX);
    EXPECT_EQ(s->TypeY, c.typeY);
    EXPECT_EQ(s->TypeZ, "");
    EXPECT_EQ(s->Nx, 512);
    EXPECT_EQ(s->Ny, 1);
    EXPECT_EQ(s->Nz, 1);
    EXPECT_EQ(s->FillI, 0);
    // The sampled indices cover both ends (0, 1, 511) and the middle (255). Every 1D default holds
    // the same small value 1e-5, and X equals the index.
    for (int i : {0, 1, 255, 511}) {
      EXPECT_EQ(s->Points(i, 0, 0).Value, 1e-5);
      EXPECT_EQ(s->Points(i, 0, 0).X, i);
      EXPECT_EQ(s->Points(i, 0, 0).Monitor, 1.0);
    }
  }
}

TEST_F(FrameTest, ThreeDimensionalDefaultSpectrum) {
  // Only one 3D spectrum exists after creation.
  ASSERT_EQ(Spectres3D.Count(), 1);
  const spectre* s = Spectres3D.Slot(1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Name, "data3D");
  EXPECT_EQ(s->Nx, 32);
  EXPECT_EQ(s->Ny, 64);
  EXPECT_EQ(s->Nz, 8);
  EXPECT_EQ(s->Comment, "spectre updown");
  EXPECT_EQ(s->TypeX, "raw");
  EXPECT_EQ(s->TypeY, "raw");
  // The 3D spectrum alone carries a third-axis type.
  EXPECT_EQ(s->TypeZ, "lambda");
  // Plane k holds k + 1 times the same Gaussian in i and j.
  for (int k = 0; k < 8; ++k) {
    for (int i : {0, 17, 31}) {
      for (int j : {0, 40, 63}) {
        EXPECT_DOUBLE_EQ(s->Points(i, j, k).Value, (k + 1) * G(i, 64) * G(j, 64));
        // Z holds the plane index.
        EXPECT_EQ(s->Points(i, j, k).Z, k);
      }
    }
  }
}

TEST_F(FrameTest, CreationReplacesWhateverTheStoresHeld) {
  // The stores are global, so extra spectra added here are seen by a second frame. Its FormCreate
  // rebuilds them to 2 and 6 entries, and the leftover name is no longer found (-1).
  AllocateSpectrum(Spectres2D, "left over", 2, 2, 1);
  AllocateSpectrum(Spectres1D, "left over", 3, 1, 1);
  Tprincipalform second;
  second.FormCreate();
  EXPECT_EQ(Spectres2D.Count(), 2);
  EXPECT_EQ(Spectres1D.Count(), 6);
  EXPECT_EQ(FindSpectrumByName(Spectres2D, "left over"), -1);
  EXPECT_EQ(Spectres3D.Count(), 1);
}

TEST_F(FrameTest, ModelObjectsAndProgramFolder) {
  // Pointers of different types are cast to const void* so they fit one initializer list. Every
  // model object must exist after creation.
  for (const void* object :
       {static_cast<const void*>(MeasuredCurves), static_cast<const void*>(FitRangeCurves),
        static_cast<const void*>(CalculatedCurves), static_cast<const void*>(CalculatedCurves2),
        static_cast<const void*>(WorkCurves), static_cast<const void*>(CurrentMultiLayer),
        static_cast<const void*>(SecondMultiLayer), static_cast<const void*>(SavedMultiLayer),
        static_cast<const void*>(UnprofiledMultiLayer), static_cast<const void*>(CurrentParameters),
        static_cast<const void*>(CurrentProfiles)}) {
    EXPECT_NE(object, nullptr);
  }
  // The measured and fit-range curves are two separate objects, not one shared object.
  EXPECT_NE(static_cast<const void*>(MeasuredCurves), static_cast<const void*>(FitRangeCurves));
  ASSERT_EQ(MDSDataSets.size(), 1u);
  ASSERT_EQ(MDSParameters.size(), 1u);
  ASSERT_EQ(MDSMultiLayers.size(), 1u);
  // The first entry of each multiple-data-set list is a different object from the current one.
  EXPECT_NE(&MDSDataSets[0], MeasuredCurves);
  EXPECT_NE(&MDSMultiLayers[0], CurrentMultiLayer);

  // ProgramFolder is the platform program folder with a trailing "/" added.
  EXPECT_EQ(ProgramFolder, paths::ProgramFolder().string() + "/");

  // EmptyMultipleDataSetLists clears all five lists, including the fit-range and calculated-curve
  // lists that creation was not checked for.
  EmptyMultipleDataSetLists();
  EXPECT_TRUE(MDSDataSets.empty());
  EXPECT_TRUE(MDSParameters.empty());
  EXPECT_TRUE(MDSMultiLayers.empty());
  EXPECT_TRUE(MDSFitRangeCurves.empty());
  EXPECT_TRUE(MDSCalculatedCurves.empty());
}

TEST_F(FrameTest, CaptionAndMaximised) {
  EXPECT_EQ(frame->windowTitle(), "Veltrane");
  // The state is masked because other state flags may be set alongside maximised.
  EXPECT_TRUE(frame->windowState() & Qt::WindowMaximized);
}

TEST_F(FrameTest, NewFillsFourSlotsOfEachKindAndThenNothing) {
  // Each New entry is clicked six times, two more than there are slots. The extra clicks of each
  // kind must make no window.
  for (int n = 0; n < 6; ++n) {
    frame->N1D1Click();
    frame->nouvelleClick();
    frame->N2D3D1Click();
  }
  int graph1D = 0, graph2D = 0, graph2D3D = 0;
  // qobject_cast gives null for other form types, so each child counts toward at most one kind.
  for (QWidget* child : frame->ChildWindows()) {
    graph1D += qobject_cast<Tgraph1dform*>(child) != nullptr;
    graph2D += qobject_cast<Tgraph2DForm*>(child) != nullptr;
    graph2D3D += qobject_cast<TGraph2D3DForm*>(child) != nullptr;
  }
  EXPECT_EQ(graph1D, 4);
  EXPECT_EQ(graph2D, 4);
  EXPECT_EQ(graph2D3D, 4);
  // Every slot of the three tables ends filled and holding a live window.
  for (const auto* table :
       {&frame->ExtraGraph1DWindows, &frame->ExtraGraph2DWindows, &frame->ExtraGraph2D3DWindows}) {
    for (const TExtraGraphSlot& slot : *table) {
      EXPECT_TRUE(slot.Filled);
      EXPECT_NE(slot.Window, nullptr);
    }
  }
  // The new windows are the frame's children, with their captions.
  EXPECT_EQ(frame->ExtraGraph1DWindows[0].Window->windowTitle(), "Graph1D");
  EXPECT_EQ(frame->ExtraGraph2DWindows[3].Window->windowTitle(), "Graph2D");
  EXPECT_EQ(frame->ExtraGraph2D3DWindows[1].Window->windowTitle(), "Graph2D3D");
  // ChildFrameOf gives the QMdiSubWindow around a form. A non-null frame shows the graph sits in
  // the frame's MDI area.
  EXPECT_NE(Tprincipalform::ChildFrameOf(frame->ExtraGraph2D3DWindows[1].Window), nullptr);
}

TEST_F(FrameTest, DeletedGraph1DWindowKeepsItsSlot) {
  for (int n = 0; n < 4; ++n) frame->N1D1Click();
  // The QPointer turns null when the window is destroyed, so the test can see the deletion without
  // holding a dangling pointer.
  QPointer<QWidget> second = frame->ExtraGraph1DWindows[1].Window;
  ASSERT_NE(second, nullptr);
  // Delete acts on the active child window, so the second window is activated and checked before
  // the click.
  frame->MdiArea()->setActiveSubWindow(Tprincipalform::ChildFrameOf(second));
  ASSERT_EQ(frame->ActiveChildWindow(), second.data());

  frame->DeleteGraphWindowClick();
  // The deletion is deferred, so it is flushed before the checks.
  FlushDeferredDeletes();
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(frame->ExtraGraph1DWindows[1].Window, nullptr);
  // The slot keeps Filled true with a null Window, so the table still counts four filled slots.
  EXPECT_TRUE(frame->ExtraGraph1DWindows[1].Filled);
  EXPECT_EQ(frame->ChildWindows().size(), 3);

  // No fifth window: the released window's slot stays filled.
  frame->N1D1Click();
  EXPECT_EQ(frame->ChildWindows().size(), 3);

  // A second Delete with another window active compares no stale address.
  frame->MdiArea()->setActiveSubWindow(
      Tprincipalform::ChildFrameOf(frame->ExtraGraph1DWindows[0].Window));
  frame->DeleteGraphWindowClick();
  FlushDeferredDeletes();
  EXPECT_EQ(frame->ChildWindows().size(), 2);
}

TEST_F(FrameTest, DeleteLeavesImageContourAndOtherWindows) {
  frame->nouvelleClick();
  frame->N2D3D1Click();
  QPointer<QWidget> image = frame->ExtraGraph2DWindows[0].Window;
  QPointer<QWidget> contour = frame->ExtraGraph2D3DWindows[0].Window;
  // A Graph1D window that is not one of the New menu's.
  QPointer<QWidget> first = frame->CreateChildForm<Tgraph1dform>();
  // Each window is activated in turn and Delete is clicked. Delete removes only Graph1D windows
  // held in the New menu's slots, so all three survive and the count stays 3.
  for (QWidget* window : {image.data(), contour.data(), first.data()}) {
    frame->MdiArea()->setActiveSubWindow(Tprincipalform::ChildFrameOf(window));
    ASSERT_EQ(frame->ActiveChildWindow(), window);
    frame->DeleteGraphWindowClick();
    FlushDeferredDeletes();
  }
  EXPECT_NE(image, nullptr);
  EXPECT_NE(contour, nullptr);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(frame->ChildWindows().size(), 3);
}

TEST_F(FrameTest, ClosingAChildWindowMinimisesIt) {
  QPointer<Tgraph2DForm> form = frame->CreateChildForm<Tgraph2DForm>();
  QMdiSubWindow* child = Tprincipalform::ChildFrameOf(form);
  ASSERT_NE(child, nullptr);
  // Child windows start minimised, so the window is restored first. The minimised state checked
  // below then comes from the close.
  child->showNormal();
  child->close();
  FlushDeferredDeletes();
  ASSERT_NE(form, nullptr);
  // Close is turned into a minimise: the form and its sub-window survive, and the form is still
  // among the frame's children.
  EXPECT_TRUE(child->isMinimized());
  EXPECT_TRUE(frame->ChildWindows().contains(form.data()));
}

TEST_F(FrameTest, ChildWindowKeepsThePlaceItsCreationGave) {
  Tgraph2DForm* form = frame->CreateChildForm<Tgraph2DForm>();
  QMdiSubWindow* child = Tprincipalform::ChildFrameOf(form);
  ASSERT_NE(child, nullptr);
  // Creation leaves the child window minimised.
  EXPECT_TRUE(child->isMinimized());
  // Drawn inside the frame, not as a native window of its own.
  EXPECT_EQ(form->windowHandle(), nullptr);
  EXPECT_FALSE(form->testAttribute(Qt::WA_NativeWindow));
  child->showNormal();
  // Restoring gives the rectangle set at creation, 640 x 670 at x = 521.
  EXPECT_EQ(child->geometry(), QRect(521, 0, 640, 670));
}

// A child window cannot be made smaller than the size at which its form's
// controls fit, by the program or by a saved placement; minimised, it still
// takes the small size of a minimised window, and it comes back whole.
TEST_F(FrameTest, AChildWindowIsNeverSmallerThanItsForm) {
  Tgraph1dform* form = frame->CreateChildForm<Tgraph1dform>();
  QMdiSubWindow* child = Tprincipalform::ChildFrameOf(form);
  ASSERT_NE(child, nullptr);
  child->showNormal();
  const QSize normal = child->size();
  // 200 x 100 is below the form's minimum size hint, so the child ends larger in both dimensions
  // and the form keeps at least its hint.
  child->resize(200, 100);
  // Pending resize and layout events are processed before the sizes are read.
  QCoreApplication::processEvents();
  EXPECT_GT(child->width(), 200);
  EXPECT_GT(child->height(), 100);
  EXPECT_GE(form->width(), form->minimumSizeHint().width());
  EXPECT_GE(form->height(), form->minimumSizeHint().height());
  child->showMinimized();
  QCoreApplication::processEvents();
  // Minimised, the child's height drops below the form's hint, so the minimum applies only to a
  // window that is not minimised.
  EXPECT_LT(child->height(), form->minimumSizeHint().height());
  child->showNormal();
  child->resize(normal);
  QCoreApplication::processEvents();
  // Restoring and resizing to the earlier normal size gives that size exactly.
  EXPECT_EQ(child->size(), normal);
}

// Forgets the placement kept for a window (the settings of this test
// process).
void ForgetPlacement(const QString& key) {
  // These are the same INI settings, in user scope with the application title as both organisation
  // and application name, that the placement checks below read.
  QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                     QString::fromUtf8(kApplicationTitle), QString::fromUtf8(kApplicationTitle));
  // Removing the group removes Left, Top, Width and Height together. sync writes the change at
  // once, before the next frame reads the settings.
  settings.remove(QStringLiteral("Placement/") + key);
  settings.sync();
}

// Ends the frame as the program's end does (its windows save their
// placement) and makes a new one, as the next run would.
void NextRun(std::unique_ptr<Tprincipalform>& frame) {
  // Destroying the frame and flushing deferred deletes ends its windows, which saves their
  // placement before the new frame is built.
  frame.reset();
  FlushDeferredDeletes();
  // The new frame runs FormCreate, as SetUp does.
  frame = std::make_unique<Tprincipalform>();
  frame->FormCreate();
}

TEST_F(FrameTest, MinimisedConverterKeepsItsChildWindowPlaceBetweenRuns) {
  // Any placement left from earlier runs is cleared so the first creation uses the form's own
  // defaults.
  ForgetPlacement(QStringLiteral("ConversionsXraysForm"));
  TConversionsXraysForm* form = frame->CreateChildForm<TConversionsXraysForm>();
  QMdiSubWindow* child = Tprincipalform::ChildFrameOf(form);
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->isMinimized());
  child->showNormal();
  // The rectangle is set while restored. It is still the one saved after the window is minimised
  // again.
  child->setGeometry(30, 40, 470, 190);
  child->showMinimized();
  NextRun(frame);
  {
    // The child-window frame's rectangle, not the form's inside it.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromUtf8(kApplicationTitle), QString::fromUtf8(kApplicationTitle));
    settings.beginGroup(QStringLiteral("Placement/ConversionsXraysForm"));
    EXPECT_EQ(settings.value(QStringLiteral("Left")).toInt(), 30);
    EXPECT_EQ(settings.value(QStringLiteral("Top")).toInt(), 40);
    EXPECT_EQ(settings.value(QStringLiteral("Width")).toInt(), 470);
    EXPECT_EQ(settings.value(QStringLiteral("Height")).toInt(), 190);
  }

  form = frame->CreateChildForm<TConversionsXraysForm>();
  child = Tprincipalform::ChildFrameOf(form);
  ASSERT_NE(child, nullptr);
  // The converter comes back minimised, and restoring it gives the saved rectangle.
  EXPECT_TRUE(child->isMinimized());
  child->showNormal();
  EXPECT_EQ(child->geometry(), QRect(30, 40, 470, 190));
  // Nothing kept for the tests that follow.
  frame.reset();
  FlushDeferredDeletes();
  ForgetPlacement(QStringLiteral("ConversionsXraysForm"));
}

TEST_F(FrameTest, DatabaseWindowLeftRestoredComesBackRestoredAtItsPlace) {
  ForgetPlacement(QStringLiteral("dataBaseReadingForm"));
  TdataBaseReadingForm* form = frame->CreateChildForm<TdataBaseReadingForm>();
  QMdiSubWindow* child = Tprincipalform::ChildFrameOf(form);
  ASSERT_NE(child, nullptr);
  child->showNormal();
  child->setGeometry(120, 90, 520, 400);
  // This window is left restored, not minimised, when the run ends.
  NextRun(frame);

  form = frame->CreateChildForm<TdataBaseReadingForm>();
  child = Tprincipalform::ChildFrameOf(form);
  ASSERT_NE(child, nullptr);
  // Unlike the converter, it comes back restored (neither minimised nor maximised) at the saved
  // place.
  EXPECT_FALSE(child->isMinimized());
  EXPECT_FALSE(child->isMaximized());
  EXPECT_EQ(child->geometry(), QRect(120, 90, 520, 400));
  // Nothing kept for the tests that follow.
  frame.reset();
  FlushDeferredDeletes();
  ForgetPlacement(QStringLiteral("dataBaseReadingForm"));
}

TEST_F(FrameTest, ChildWindowsPlacedByTheirCreationComeBackThereFromMinimised) {
  Tdataeditform* editor = frame->CreateChildForm<Tdataeditform>();
  QMdiSubWindow* child = Tprincipalform::ChildFrameOf(editor);
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->isMinimized());
  child->showNormal();
  // The editor is created minimised, and restoring gives its creation rectangle at the origin.
  EXPECT_EQ(child->geometry(), QRect(0, 0, 520, 270));

  TLectureNUVoptionsForm* options = frame->CreateChildForm<TLectureNUVoptionsForm>();
  child = Tprincipalform::ChildFrameOf(options);
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->isMinimized());
  child->showNormal();
  // Only the options form's position is compared, not its size.
  EXPECT_EQ(child->pos(), QPoint(213, 245));
}

TEST(AboutBox, TextsAndOkHidesIt) {
  // A plain TEST: the about box needs no frame.
  TAboutBox box;
  EXPECT_EQ(box.windowTitle(), "About Veltrane");
  // The box is built hidden and becomes visible only through show.
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(box.ProductName->text(), "Veltrane");
  EXPECT_TRUE(box.ProductName->font().bold());
  EXPECT_TRUE(box.ProductName->font().italic());
  EXPECT_EQ(box.Version->text(), "Version 1.72");
  EXPECT_EQ(box.Copyright->text(), "(May 2007)");
  EXPECT_EQ(box.Comments->text(), "Report the bugs at :");
  EXPECT_FALSE(box.ContactAddress->text().isEmpty());
  // OK is the default button, so Enter activates it.
  EXPECT_TRUE(box.OKButton->isDefault());
  box.show();
  EXPECT_TRUE(box.isVisible());
  const QSize size = box.size();
  // Equal minimum and maximum sizes, matching the shown size, make the box fixed-size.
  EXPECT_EQ(box.minimumSize(), box.maximumSize());
  EXPECT_EQ(box.minimumSize(), size);
  // Clicking OK hides the box. The stack object itself stays until the scope ends.
  box.OKButton->click();
  EXPECT_FALSE(box.isVisible());
}

}  // namespace
