// The test program's entry (the window tests need one application object,
// created before any test runs, offscreen when no platform is chosen) and
// the helpers of app_support.h.
#include "app_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
#include "platform/qt/VeltraneApplication.h"
#include "script/TVariablesListeForm.h"
#include "script/Tfunctionslisteform.h"
#include "script/Tinterpreteurform.h"
#include "spectra/ui/TLectureNUVoptionsForm.h"
#include "spectra/ui/Tboitnoir.h"
#include "spectra/ui/Tdataeditform.h"
#include "spectra/ui/TenterDlg.h"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Settings and window places go to a folder of this test process, never
  // into the user's own configuration.
  const std::filesystem::path config = std::filesystem::temp_directory_path() /
                                       ("veltrane_app_tests_config_" + std::to_string(::getpid()));
  std::filesystem::create_directories(config);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  int result = 0;
  {
    VeltraneApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  std::error_code ec;
  std::filesystem::remove_all(config, ec);
  return result;
}

void ReleaseApplicationWindows() {
  // The frame owns its child windows and the hidden windows and dialogs.
  delete principalform;
  FlushDeferredDeletes();
  principalform = nullptr;
  dataReflecWindow = nullptr;
  ConversionsXraysForm = nullptr;
  ConversionsNeutronsForm = nullptr;
  dataBaseReadingForm = nullptr;
  AboutBox = nullptr;
  VTGraph1Dform = nullptr;
  VeltraneWindow = nullptr;
  graph1dform = nullptr;
  graph2DForm = nullptr;
  dialogaddform = nullptr;
  dialogscaladdform = nullptr;
  LectureNUVoptionsForm = nullptr;
  dataeditform = nullptr;
  interpreteurform = nullptr;
  functionslisteform = nullptr;
  boitnoir = nullptr;
  VariablesListeForm = nullptr;
  enterDlg = nullptr;
  WaveFunctionPlotting = nullptr;
  Graph2D3DForm = nullptr;
  CopyForm = nullptr;
  SmoothForm = nullptr;
}
