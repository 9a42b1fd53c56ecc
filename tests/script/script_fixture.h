// What every script-command test starts from: a recording host with its
// interpreter and empty spectrum stores (emptied again at the end); on
// request a scratch folder of the test's own and recorded message boxes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Services.h"
#include "script/core/ScriptHost.h"
#include "script/core/ScriptInterpreter.h"
#include "spectra/Spectrum.h"

class ScriptCommandTest : public ::testing::Test {
 protected:
  RecordingScriptHost host;
  TScriptInterpreter interp{host};
  std::filesystem::path dir;                    // set by UseScratchFolder
  RecordingMessageService* messages = nullptr;  // set by RecordMessages

  void SetUp() override { ClearStores(); }
  void TearDown() override {
    ClearStores();
    if (messages != nullptr) SetMessageService(nullptr);
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  static void ClearStores() {
    Spectres1D.Clear();
    Spectres2D.Clear();
    Spectres3D.Clear();
  }
  // A new folder under the temporary folder, named after the prefix, the
  // process and the test; removed at the end.
  void UseScratchFolder(const std::string& prefix) {
    dir = std::filesystem::temp_directory_path() /
          (prefix + "_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  // Message boxes are recorded instead of shown.
  void RecordMessages() {
    auto service = std::make_unique<RecordingMessageService>();
    messages = service.get();
    SetMessageService(std::move(service));
  }

  void Type(std::string text) { interp.ExecuteTypedStatement(text); }
  std::string LastError() const { return host.errors.empty() ? std::string() : host.errors.back(); }
  // Runs the lines as a script, one timer tick after another, until it ends
  // (at most maxTicks); returns the ticks taken.
  int Run(const std::vector<std::string>& lines, int maxTicks = 1000) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    if (!interp.ExecuteText(text)) return 0;
    int ticks = 0;
    while (host.timerActive && ticks < maxTicks) {
      interp.Timer1Timer();
      ++ticks;
    }
    return ticks;
  }
};
