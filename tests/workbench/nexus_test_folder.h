// The common ground of the tests of NeXus files read and saved through the
// checker: a folder of the test's own, removed afterwards, the messages the
// program shows recorded, and the check runner put back after each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/Services.h"
#include "spectra/nexus/NexusFiles.h"

// The bytes of a file (empty when it cannot be read).
inline std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

class NexusFolderTest : public ::testing::Test {
 protected:
  // prefix: the start of the folder's name in the temporary folder.
  explicit NexusFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    auto service = std::make_unique<RecordingMessageService>();
    messages = service.get();
    SetMessageService(std::move(service));
    dir = std::filesystem::temp_directory_path() / (prefix_ + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    SetNexusCheckRunner(nullptr);
    std::filesystem::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // Every message shown, one a line.
  std::string Messages() const {
    std::string all;
    for (const std::string& text : messages->texts) all += text + "\n";
    return all;
  }

  RecordingMessageService* messages = nullptr;
  std::filesystem::path dir;

 private:
  std::string prefix_;
};
