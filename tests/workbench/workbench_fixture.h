// A temporary program folder, recording message and dialog services, and
// settings in an INI file of that folder, for the window tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Settings.h"

class WorkbenchTest : public ::testing::Test {
 protected:
  // The folder name carries the process id and the test name, so parallel test runs and the tests
  // of one run never share a folder. Anything left in it by an earlier crash is removed first.
  WorkbenchTest() {
    dir = std::filesystem::temp_directory_path() /
          ("workbench_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "prog");
    paths::SetProgramFolder(dir / "prog");
    auto m = std::make_unique<RecordingMessageService>();
    // The setters take ownership. These raw pointers stay valid only until the destructor installs
    // null services.
    messages = m.get();
    SetMessageService(std::move(m));
    auto d = std::make_unique<RecordingDialogService>();
    dialogs = d.get();
    SetDialogService(std::move(d));
    SetAppSettings(std::make_unique<IniSettings>(dir / "settings.ini"));
    // The working folder is switched to the test folder, so relative paths used by the code under
    // test land inside it.
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  ~WorkbenchTest() override {
    // The previous working folder is restored before the test folder is removed. The error_code
    // form of remove_all keeps the destructor from throwing.
    std::filesystem::current_path(previous);
    SetMessageService(nullptr);
    SetDialogService(nullptr);
    SetAppSettings(nullptr);
    paths::SetProgramFolder({});
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path Write(const std::filesystem::path& relative, const std::string& bytes) {
    const std::filesystem::path file = dir / relative;
    std::filesystem::create_directories(file.parent_path());
    // Binary mode writes the bytes unchanged; parent folders are made as needed. The returned full
    // path can be passed straight to the code under test.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  static std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file. A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir, previous;
  RecordingMessageService* messages = nullptr;
  RecordingDialogService* dialogs = nullptr;
};

// A window made as the start-up makes it: constructed, then FormCreate.
template <class TForm>
std::unique_ptr<TForm> CreateWindow() {
  auto form = std::make_unique<TForm>();
  // The requires-expression calls FormCreate only on form types that declare one. Other types are
  // just constructed.
  if constexpr (requires(TForm & f) { f.FormCreate(); }) form->FormCreate();
  return form;
}
