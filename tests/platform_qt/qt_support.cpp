// The test program's entry: the widget tests need one QApplication, created
// before any test runs (offscreen when no platform is chosen).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/qt/VeltraneApplication.h"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  VeltraneApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
