// Start-up: the windows in their order, reached through their global
// references, their first states, the guard around each creation, and the
// redraw relays over the real set of windows.
#include "app/Startup.h"

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "app/TAboutBox.h"
#include "app/TVTGraph1Dform.h"
#include "app/TVeltraneWindow.h"
#include "app/TdataReflecWindow.h"
#include "app/principalform.h"
#include "app_support.h"
#include "graphs/TCopyForm.h"
#include "graphs/TGraph2D3DForm.h"
#include "graphs/TSmoothForm.h"
#include "graphs/TWaveFunctionPlotting.h"
#include "graphs/Tdialogaddform.h"
#include "graphs/Tdialogscaladdform.h"
#include "graphs/Tgraph1dform.h"
#include "graphs/Tgraph2DForm.h"
#include "model/DataReflecForm.h"
#include "model/ui/TConversionsNeutronsForm.h"
#include "model/ui/TConversionsXraysForm.h"
#include "model/ui/TdataBaseReadingForm.h"
#include "platform/Services.h"
#include "script/TVariablesListeForm.h"
#include "script/Tfunctionslisteform.h"
#include "script/Tinterpreteurform.h"
#include "spectra/Spectrum.h"
#include "spectra/ui/TLectureNUVoptionsForm.h"
#include "spectra/ui/Tboitnoir.h"
#include "spectra/ui/Tdataeditform.h"
#include "spectra/ui/TenterDlg.h"

namespace {

// Each test gets its own set of windows: SetUp calls CreateApplicationWindows and TearDown calls
// ReleaseApplicationWindows, so windows a test adds through the frame's menu handlers, and
// captions it changes, exist only between that pair.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateApplicationWindows(); }
  void TearDown() override { ReleaseApplicationWindows(); }

  // True only when the form sits in an MDI sub-window frame and that frame is minimised; a form
  // with no frame counts as not minimised instead of being dereferenced as null.
  static bool Minimised(const QWidget* form) {
    const QMdiSubWindow* child = Tprincipalform::ChildFrameOf(form);
    return child != nullptr && child->isMinimized();
  }
};

TEST_F(StartupTest, ChildWindowsInTheirCreationOrder) {
  ASSERT_NE(principalform, nullptr);
  // QList equality compares element by element, so this list fixes the order ChildWindows must
  // return, not just the set of windows.
  const QList<QWidget*> expected = {dataReflecWindow,
                                    ConversionsXraysForm,
                                    ConversionsNeutronsForm,
                                    dataBaseReadingForm,
                                    VTGraph1Dform,
                                    VeltraneWindow,
                                    graph1dform,
                                    graph2DForm,
                                    dialogaddform,
                                    dialogscaladdform,
                                    LectureNUVoptionsForm,
                                    dataeditform,
                                    interpreteurform,
                                    boitnoir,
                                    WaveFunctionPlotting,
                                    Graph2D3DForm,
                                    SmoothForm};
  // Checks each global separately, so a window left unset is reported on its own before the
  // whole-list comparison fails.
  for (const QWidget* form : expected) EXPECT_NE(form, nullptr);
  EXPECT_EQ(principalform->ChildWindows(), expected);
  for (const QWidget* form : expected) {
    // ASSERT, not EXPECT, because the next line dereferences the frame and would crash on a form
    // that has none.
    ASSERT_NE(Tprincipalform::ChildFrameOf(form), nullptr);
    EXPECT_FALSE(Tprincipalform::ChildFrameOf(form)->isHidden())
        << form->windowTitle().toStdString();
  }
}

// These forms are top-level windows whose parent is the frame, but they are never wrapped in an
// MDI frame and are not shown at start-up.
TEST_F(StartupTest, HiddenWindowsAndDialogsBelongToTheFrame) {
  const QList<QWidget*> hidden = {AboutBox, functionslisteform, VariablesListeForm, enterDlg,
                                  CopyForm};
  for (QWidget* form : hidden) {
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isWindow());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Tprincipalform::ChildFrameOf(form), nullptr);
    EXPECT_EQ(form->parentWidget(), principalform);
  }
  EXPECT_EQ(functionslisteform->windowTitle(), "liste des fonctions");
  // The trailing space is part of the expected caption; the comparison is exact.
  EXPECT_EQ(VariablesListeForm->windowTitle(), "liste des variables ");
  EXPECT_EQ(CopyForm->windowTitle(), "PRINT & COPY");
  EXPECT_EQ(AboutBox->windowTitle(), "About Veltrane");
}

TEST_F(StartupTest, FirstWindowStates) {
  // windowState is a set of flags, so the maximised bit is tested on its own and other bits may
  // also be set.
  EXPECT_TRUE(principalform->windowState() & Qt::WindowMaximized);
  for (const QWidget* form :
       {static_cast<const QWidget*>(Graph2D3DForm), static_cast<const QWidget*>(graph2DForm),
        static_cast<const QWidget*>(interpreteurform), static_cast<const QWidget*>(SmoothForm),
        static_cast<const QWidget*>(graph1dform), static_cast<const QWidget*>(dataReflecWindow),
        static_cast<const QWidget*>(WaveFunctionPlotting),
        static_cast<const QWidget*>(dialogaddform),
        static_cast<const QWidget*>(dialogscaladdform)}) {
    EXPECT_TRUE(Minimised(form)) << form->windowTitle().toStdString();
  }
  // The simulation window and the reflectivity display are restored, at the
  // places their creation gave them.
  for (const QWidget* form :
       {static_cast<const QWidget*>(VeltraneWindow), static_cast<const QWidget*>(VTGraph1Dform)}) {
    const QMdiSubWindow* child = Tprincipalform::ChildFrameOf(form);
    ASSERT_NE(child, nullptr);
    EXPECT_FALSE(child->isMinimized());
    EXPECT_FALSE(child->isMaximized());
  }
  // Frame geometry in the MDI area: the reflectivity display occupies y 0 to 420 and the
  // simulation window starts at y 420 with height 340, so together they fill 0 to 760, the
  // simulation window being 300 wider (1160 against 860).
  EXPECT_EQ(Tprincipalform::ChildFrameOf(VeltraneWindow)->geometry(), QRect(0, 420, 1160, 340));
  EXPECT_EQ(Tprincipalform::ChildFrameOf(VTGraph1Dform)->geometry(), QRect(0, 0, 860, 420));
}

// The child windows whose own creation minimises them are still minimised
// after the start-up: only the windows of the first-state step change.
TEST_F(StartupTest, WindowsMinimisedByTheirOwnCreationStayMinimised) {
  // None of these six appears in the list of FirstWindowStates, so their minimised state comes
  // from their own creation.
  for (const QWidget* form :
       {static_cast<const QWidget*>(ConversionsXraysForm),
        static_cast<const QWidget*>(ConversionsNeutronsForm),
        static_cast<const QWidget*>(dataBaseReadingForm),
        static_cast<const QWidget*>(LectureNUVoptionsForm),
        static_cast<const QWidget*>(dataeditform), static_cast<const QWidget*>(boitnoir)}) {
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(Minimised(form)) << form->windowTitle().toStdString();
  }
}

TEST_F(StartupTest, CaptionsOfTheChildWindows) {
  EXPECT_EQ(dataReflecWindow->windowTitle(), "dataReflecForm");
  EXPECT_EQ(VTGraph1Dform->windowTitle(), "Reflectivities");
  EXPECT_EQ(VeltraneWindow->windowTitle(), "VeltraneForm");
  EXPECT_EQ(graph1dform->windowTitle(), "Graph1D");
  EXPECT_EQ(graph2DForm->windowTitle(), "Graph2D");
  EXPECT_EQ(dialogaddform->windowTitle(), "2D spectra operations");
  EXPECT_EQ(dialogscaladdform->windowTitle(), "2D spectra scalar operations");
  EXPECT_EQ(interpreteurform->windowTitle(), "Parser");
  EXPECT_EQ(WaveFunctionPlotting->windowTitle(), "WaveFunctionPlotting");
  EXPECT_EQ(Graph2D3DForm->windowTitle(), "Graph2D3D");
  EXPECT_EQ(SmoothForm->windowTitle(), "SmoothForm");
}

TEST_F(StartupTest, LayerModelUsesTheWindowsParsers) {
  // Compares addresses: the model pointer must be the window's own Parsers member, so both act on
  // one object.
  EXPECT_EQ(dataReflecForm, &dataReflecWindow->Parsers);
}

TEST_F(StartupTest, RedrawAllGraphsReachesEveryChildLastFirst) {
  // The 17 start-up windows plus the two windows these calls add give the 19 checked below.
  principalform->N1D1Click();
  principalform->nouvelleClick();
  // The recorder is created after the clicks, so only the messages sent by the relay are recorded.
  MessageRecorder recorder(WM_GRAPHREDRAW);
  // Sent by one of the children, as the graph windows do.
  SendWindowMessage(principalform, WM_REDRAWALLGRAPHS);
  QList<QWidget*> expected = principalform->ChildWindows();
  // The relay visits the children last to first, so the expected receivers are the creation order
  // reversed.
  std::reverse(expected.begin(), expected.end());
  // ASSERT on the size first so the indexed loop below never reads past the recorded list.
  ASSERT_EQ(recorder.receivers.size(), expected.size());
  EXPECT_EQ(expected.size(), 19);
  for (int n = 0; n < expected.size(); ++n) EXPECT_EQ(recorder.receivers[n], expected[n]);
}

TEST_F(StartupTest, RedrawGraph1DReachesOnlyWindowsCaptionedGraph1D) {
  principalform->N1D1Click();
  principalform->nouvelleClick();
  // Two N1D1Click windows land in ExtraGraph1DWindows; the windows of nouvelleClick and
  // N2D3D1Click are not captioned Graph1D and must not be reached.
  principalform->N2D3D1Click();
  principalform->N1D1Click();
  MessageRecorder recorder(WM_GRAPHREDRAW);
  SendWindowMessage(principalform, WM_REDRAWGRAPH1D);
  // Receivers are recorded as QPointer<QObject>, so the expected list uses the same type; newest
  // first: extra window 1, extra window 0, then graph1dform from start-up.
  const QList<QPointer<QObject>> expected = {principalform->ExtraGraph1DWindows[1].Window.data(),
                                             principalform->ExtraGraph1DWindows[0].Window.data(),
                                             graph1dform};
  EXPECT_EQ(recorder.receivers, expected);

  // The caption decides, not the class.
  graph2DForm->setWindowTitle("Graph1D");
  // Cleared so the second send is compared on its own.
  recorder.receivers.clear();
  SendWindowMessage(principalform, WM_REDRAWGRAPH1D);
  // graph2DForm was created just after graph1dform, so in last-first order it comes between the
  // extra windows and graph1dform.
  const QList<QPointer<QObject>> renamed = {principalform->ExtraGraph1DWindows[1].Window.data(),
                                            principalform->ExtraGraph1DWindows[0].Window.data(),
                                            graph2DForm, graph1dform};
  EXPECT_EQ(recorder.receivers, renamed);
}

TEST_F(StartupTest, DeleteWhileTheSimulationWindowIsActiveDoesNothing) {
  principalform->N1D1Click();
  // Counted after N1D1Click, so only the delete command below can change the count.
  const int children = principalform->ChildWindows().size();
  principalform->MdiArea()->setActiveSubWindow(Tprincipalform::ChildFrameOf(VeltraneWindow));
  ASSERT_EQ(principalform->ActiveChildWindow(), VeltraneWindow);
  principalform->DeleteGraphWindowClick();
  // Deferred deletions are processed before counting, so a removal that was only postponed would
  // still show up as a smaller count.
  FlushDeferredDeletes();
  EXPECT_EQ(principalform->ChildWindows().size(), children);
}

// Creation guard: an error in a creation handler is shown once and the
// window exists; an error while the window is being built leaves no window.
class FailingCreation : public QWidget {
 public:
  // The caption is set before the throw, so the test can see that the object survived with the
  // work done before the error.
  void FormCreate() {
    setWindowTitle("half made");
    throw std::runtime_error("I/O error 2");
  }
};
class FailingConstruction : public QWidget {
 public:
  // Throwing from the constructor leaves no object, so CreateForm has nothing to return.
  FailingConstruction() { throw std::runtime_error("no room"); }
};

TEST(CreationGuard, ErrorsAreShownAndStartUpGoesOn) {
  auto messages = std::make_unique<RecordingMessageService>();
  // The raw pointer is kept before ownership moves into the global service, so the recorded texts
  // can still be read.
  RecordingMessageService* recorded = messages.get();
  SetMessageService(std::move(messages));

  // The form has no parent here; unique_ptr deletes it when the test ends.
  std::unique_ptr<FailingCreation> form(CreateForm<FailingCreation>());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "half made");
  FailingConstruction* none = CreateForm<FailingConstruction>();
  EXPECT_EQ(none, nullptr);

  // Two messages in call order: the creation handler's first, then the constructor's.
  ASSERT_EQ(recorded->texts.size(), 2u);
  EXPECT_EQ(recorded->texts[0], "I/O error 2");
  EXPECT_EQ(recorded->texts[1], "no room");
  EXPECT_EQ(recorded->kinds[0], MsgKind::Error);
  // Removes the global service so later tests in this process do not report into this recorder.
  SetMessageService(nullptr);
}

}  // namespace
