/*
 * Sets up the program at start: it installs the desktop services and the settings store, checks
 * the OpenMP stack setting, and builds every window through the global references the rest of the
 * program uses. The frame is made first, and every other window is made either as its child or
 * with it as owner, so a missing frame leaves every other window uncreated. Once the windows
 * exist, two callbacks are wired so that the simulation window and the wave-function animation can
 * drive the contour window. Then the first window states are set.
 */
#include "app/Startup.h"

#include <memory>

#include "app/SimZelmPage.h"
#include "app/TAboutBox.h"
#include "app/TVTGraph1Dform.h"
#include "app/TVeltraneWindow.h"
#include "app/TdataReflecWindow.h"
#include "app/principalform.h"
#include "graphs/TCopyForm.h"
#include "graphs/TGraph2D3DForm.h"
#include "graphs/TSmoothForm.h"
#include "graphs/TWaveFunctionPlotting.h"
#include "graphs/Tdialogaddform.h"
#include "graphs/Tdialogscaladdform.h"
#include "graphs/Tgraph1dform.h"
#include "graphs/Tgraph2DForm.h"
#include "model/ui/TConversionsNeutronsForm.h"
#include "model/ui/TConversionsXraysForm.h"
#include "model/ui/TdataBaseReadingForm.h"
#include "platform/Settings.h"
#include "platform/ThreadLimit.h"
#include "platform/qt/QtServices.h"
#include "platform/qt/QtSettings.h"
#include "platform/qt/VeltraneApplication.h"
#include "script/TVariablesListeForm.h"
#include "script/Tfunctionslisteform.h"
#include "script/Tinterpreteurform.h"
#include "spectra/Spectrum.h"
#include "spectra/nexus/program/CheckProcess.h"
#include "spectra/ui/TDropDownComboBox.h"
#include "spectra/ui/TLectureNUVoptionsForm.h"
#include "spectra/ui/Tboitnoir.h"
#include "spectra/ui/Tdataeditform.h"
#include "spectra/ui/TenterDlg.h"

void InstallDesktopServices() {
  InstallQtServices();
  // The settings store is handed over as a unique_ptr, so SetAppSettings takes ownership of it.
  SetAppSettings(std::make_unique<QtSettings>());
  // NeXus files from outside are read by the checker process first.
  InstallNexusCheckProcess();
}

bool AcceptStackSetting() {
  const std::string problem = threadlimit::StackSettingProblem();
  // An empty description means the setting is usable or absent. Any other text is shown as it is
  // in the standard error box, and the caller gets false.
  if (problem.empty()) return true;
  ShowStandardError(problem);
  return false;
}

void CreateApplicationWindows() {
  principalform = CreateForm<Tprincipalform>();
  // Every other window lives inside the frame or belongs to it.
  if (principalform == nullptr) return;
  Tprincipalform& frame = *principalform;

  dataReflecWindow = frame.CreateChildForm<TdataReflecWindow>();
  ConversionsXraysForm = frame.CreateChildForm<TConversionsXraysForm>();
  ConversionsNeutronsForm = frame.CreateChildForm<TConversionsNeutronsForm>();
  dataBaseReadingForm = frame.CreateChildForm<TdataBaseReadingForm>();
  // The about box, the function list, the variable list, the entry dialog and the copy tool are
  // made with the frame as owner rather than as its child windows.
  AboutBox = CreateForm<TAboutBox>(&frame);
  // The reflectivity display comes before the simulation window, whose
  // creation plots measured data into it.
  VTGraph1Dform = frame.CreateChildForm<TVTGraph1Dform>();
  VeltraneWindow = frame.CreateChildForm<TVeltraneWindow>();
  graph1dform = frame.CreateChildForm<Tgraph1dform>();
  graph2DForm = frame.CreateChildForm<Tgraph2DForm>();
  dialogaddform = frame.CreateChildForm<Tdialogaddform>();
  dialogscaladdform = frame.CreateChildForm<Tdialogscaladdform>();
  LectureNUVoptionsForm = frame.CreateChildForm<TLectureNUVoptionsForm>();
  dataeditform = frame.CreateChildForm<Tdataeditform>();
  interpreteurform = frame.CreateChildForm<Tinterpreteurform>();
  functionslisteform = CreateForm<Tfunctionslisteform>(&frame);
  boitnoir = frame.CreateChildForm<Tboitnoir>();
  VariablesListeForm = CreateForm<TVariablesListeForm>(&frame);
  enterDlg = CreateForm<TenterDlg>(&frame);
  WaveFunctionPlotting = frame.CreateChildForm<TWaveFunctionPlotting>();
  Graph2D3DForm = frame.CreateChildForm<TGraph2D3DForm>();
  // The simulation window shows its diffuse maps in the first contour window.
  if (VeltraneWindow != nullptr && VeltraneWindow->ZelmPage != nullptr)
    VeltraneWindow->ZelmPage->ShowInContourWindow = [](const std::string& name) {
      // The lambda captures nothing and reads the globals when it is called, so if the contour
      // window is missing at that time the call does nothing. The choice list is refreshed from
      // the 2D store before the name is selected in it.
      if (Graph2D3DForm == nullptr) return;
      Graph2D3DForm->MiseAjourChoixSpectre(Spectres2D);
      Graph2D3DForm->ChoixSpectre->setCurrentText(QString::fromStdString(name));
      Graph2D3DForm->LoadSpectrum(name);
      if (principalform != nullptr) principalform->BringToFront(Graph2D3DForm);
    };
  // The wave-packet animation's frames are the first contour window's
  // drawings of the maps.
  TWaveFunctionPlotting::ContourFramePicture() = [](const std::string& name, QImage& picture) {
    // Returns false, leaving the picture untouched, when the contour window is missing or no 2D
    // spectrum has that name. repaint draws at once, unlike update, so the window shows the new
    // map before it is copied and its picture is taken. A null picture also gives false.
    if (Graph2D3DForm == nullptr || GetSpectrum(Spectres2D, name) == nullptr) return false;
    Graph2D3DForm->ChoixSpectre->setCurrentText(QString::fromStdString(name));
    Graph2D3DForm->LoadSpectrum(name);
    Graph2D3DForm->repaint();
    Graph2D3DForm->CopyGraphToClipboard();
    picture = Graph2D3DForm->CurrentPicture();
    return !picture.isNull();
  };
  CopyForm = CreateForm<TCopyForm>(&frame);
  SmoothForm = frame.CreateChildForm<TSmoothForm>();

  // First window states; the other child windows keep those of their
  // creation.
  Tprincipalform::SetFormState(Graph2D3DForm, Qt::WindowMinimized);
  Tprincipalform::SetFormState(graph2DForm, Qt::WindowMinimized);
  Tprincipalform::SetFormState(interpreteurform, Qt::WindowMinimized);
  // These two are given the normal state; the contour, image, script and smoothing windows start
  // minimised.
  Tprincipalform::SetFormState(VeltraneWindow, Qt::WindowNoState);
  Tprincipalform::SetFormState(VTGraph1Dform, Qt::WindowNoState);
  Tprincipalform::SetFormState(SmoothForm, Qt::WindowMinimized);
}
