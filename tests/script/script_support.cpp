// The test program's entry: the widget tests need one QApplication, created
// before any test runs (offscreen when no platform is chosen).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/qt/VeltraneApplication.h"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Settings and window places go to a folder of this test process, never
  // into the user's own configuration.
  const std::filesystem::path config =
      std::filesystem::temp_directory_path() /
      ("veltrane_script_tests_config_" + std::to_string(::getpid()));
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
