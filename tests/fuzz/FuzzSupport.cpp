#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>

#include "platform/MemoryLimit.h"
#include "platform/Services.h"
#include "platform/Settings.h"
#include "spectra/Spectrum.h"
#include "spectra/nexus/NexusFiles.h"
#include "spectra/nexus/program/CheckProcess.h"
#include "tests/fuzz/FuzzTarget.h"

namespace fuzz {

namespace {

class DroppedMessages : public IMessageService {
 public:
  MsgButton Show(MsgKind kind, const std::string&, const std::string&) override {
    return kind == MsgKind::Confirmation ? MsgButton::Yes : MsgButton::Ok;
  }
};

class CancelledDialogs : public IDialogService {
 public:
  bool OpenFile(const std::string&, const std::string&, std::string&) override { return false; }
  bool SaveFile(const std::string&, const std::string&, std::string&) override { return false; }
  bool InputText(const std::string&, const std::string&, std::string&) override { return false; }
};

QString CheckerPath() {
  if (const char* env = std::getenv("NXCHECK")) return QString::fromLocal8Bit(env);
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return QString::fromStdString((self.parent_path() / "nxcheck").string());
}

}  // namespace

void UseNexusCheckerProcess() {
  static const QString checker = CheckerPath();
  SetNexusCheckRunner([](const TNexusCheckTask& task) {
    TNexusCheckLimits limits;
    // A save runs three checkers: together below libFuzzer's own limit of 10 s.
    limits.milliseconds = 3000;
    return RunNexusCheckProcess(checker, task, limits);
  });
}

std::map<std::string, Target>& Targets() {
  static std::map<std::string, Target> targets;
  return targets;
}

bool Register(const char* name, Target target) {
  Targets()[name] = target;
  return true;
}

void QuietServices() {
  static bool done = false;
  if (done) return;
  done = true;
  SetMessageService(std::make_unique<DroppedMessages>());
  SetDialogService(std::make_unique<CancelledDialogs>());
  SetAppSettings(std::make_unique<MemorySettings>());
  // A fuzzing process may take 2 GB in all (libFuzzer's limit, the sanitizer's
  // shadow of every allocation included): a spectrum that the memory of a
  // real process could hold is refused here well below that, as it would be
  // under a tighter limit.
  memlimit::SetProcessMemoryCeiling(std::uint64_t{256} << 20);
}

void ClearStores() {
  Spectres1D.Clear();
  Spectres2D.Clear();
  Spectres3D.Clear();
}

const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    const auto f =
        std::filesystem::temp_directory_path() / ("veltrane_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(f);
    // The folder goes with the process.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(
          std::filesystem::temp_directory_path() / ("veltrane_fuzz_" + std::to_string(::getpid())),
          ec);
    });
    return f;
  }();
  return folder;
}

std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = (ScratchFolder() / name).string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

std::vector<std::string> SplitInput(const uint8_t* data, size_t size, int count) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts(static_cast<std::size_t>(count));
  std::size_t from = 0;
  for (int p = 0; p < count && from <= all.size(); ++p) {
    const std::size_t at = p + 1 < count ? all.find('\xff', from) : std::string::npos;
    parts[p] = all.substr(from, at == std::string::npos ? std::string::npos : at - from);
    from = at == std::string::npos ? all.size() + 1 : at + 1;
  }
  return parts;
}

void Expect(const std::function<void()>& read) {
  try {
    read();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "fuzz: allocation refused (a size taken from the input?)\n");
    std::abort();
  } catch (const std::exception&) {
    // the reader's own refusal
  }
}

}  // namespace fuzz
