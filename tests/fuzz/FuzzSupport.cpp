#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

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
  bool SaveFile(const std::string&, const std::string&, std::string&, ReplaceQuestion) override {
    return false;
  }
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
    limits.keepErrors = true;
    TNexusCheckRun run = RunNexusCheckProcess(checker, task, limits);
    std::string summary;
    if (!run.completed && CheckerFaultReported(run.errors, summary)) {
      std::fprintf(stderr, "fuzz: the checker found a fault of its own:\n%s\n", run.errors.c_str());
      std::abort();
    }
    return run;
  });
}

namespace {

// Where a frame of a sanitizer's stack trace lies.
enum class FrameOwner { Neutral, Ours, Library };

// A frame is "#N 0xADDRESS", then " in FUNCTION" where the function is known,
// then where the code lies: a source position for code with line tables
//   "    #3 0x55f0c1 in Function(args) /path/spectra/file.cpp:320:10",
// or the module and offset for code without them
//   "    #1 0x7f10 in NX5getnextentry (/lib/libNeXus.so.1+0x1c0d4)",
//   "    #0 0x7f11  (/lib/libhdf5_serial.so.103+0x1c0d4)" (no function name);
// clang's sanitizers add " (BuildId: 3f2a...)" to a frame given by its module.
// Ours are the source positions in the folders of our sources; the
// sanitizer's own frames, those in system headers and those in the C and C++
// run-time libraries (which fault only on what their caller gave them) are
// neutral; the other libraries' frames (by module, or by a source position
// outside our folders where their line tables are installed) are theirs.
bool IsFrame(const std::string& line) {
  const std::size_t at = line.find_first_not_of(' ');
  if (at == std::string::npos || line[at] != '#') return false;
  const std::size_t digits = line.find_first_not_of("0123456789", at + 1);
  return digits != std::string::npos && digits > at + 1 && line.compare(digits, 3, " 0x") == 0;
}

// The frame without its trailing " (BuildId: ...)" and blanks.
std::string WithoutBuildId(const std::string& frame) {
  std::size_t end = frame.find_last_not_of(" \r");
  if (end == std::string::npos) return std::string();
  const std::size_t id = frame.rfind(" (BuildId: ");
  if (id != std::string::npos && frame[end] == ')' && frame.find(')', id) == end)
    end = frame.find_last_not_of(' ', id);
  return end == std::string::npos ? std::string() : frame.substr(0, end + 1);
}

// The sanitizers' run-time and the C and C++ run-time libraries.
bool RunTimeModule(const std::string& module) {
  const std::string name = module.substr(module.rfind('/') + 1);
  for (const char* runtime : {"libasan.", "libubsan.", "liblsan.", "libtsan.", "libclang_rt.",
                              "libc.so", "libm.so", "libstdc++.so", "libgcc_s.so", "ld-linux"})
    if (name.rfind(runtime, 0) == 0) return true;
  return false;
}

FrameOwner OwnerOf(const std::string& line) {
  const std::string frame = WithoutBuildId(line);
  const std::size_t blank = frame.rfind(' ');
  const std::string where = blank == std::string::npos ? std::string() : frame.substr(blank + 1);
  if (where.empty()) return FrameOwner::Neutral;
  if (where.front() == '(') {
    // "(module+0xoffset)": the program itself (its interceptors) is neutral.
    const std::size_t plus = where.rfind('+');
    const std::string module = where.substr(1, plus == std::string::npos ? 0 : plus - 1);
    return module.find(".so") != std::string::npos && !RunTimeModule(module) ? FrameOwner::Library
                                                                             : FrameOwner::Neutral;
  }
  // "file:line" or "file:line:column".
  const std::size_t colon = where.find(':');
  if (colon == 0 || colon == std::string::npos || colon + 1 == where.size() ||
      !std::isdigit(static_cast<unsigned char>(where[colon + 1])))
    return FrameOwner::Neutral;
  const std::string file = where.substr(0, colon);
  if (file.rfind("/usr/", 0) == 0) return FrameOwner::Neutral;
  for (const char* folder :
       {"app", "bench", "diffuse", "fitting", "graphs", "model", "parser", "platform",
        "reflectivity", "script", "simulation", "spectra", "tests", "zelm_FO", "zelmlib"}) {
    const std::string part = std::string(folder) + "/";
    if (file.rfind(part, 0) == 0 || file.find("/" + part) != std::string::npos)
      return FrameOwner::Ours;
  }
  // The sanitizers' sources, and the C library's, which it names from the
  // folder of each of its parts ("stdlib/msort.c", "csu/../csu/libc-start.c");
  // other libraries' are absolute or start with "." ("./src/H5A.c").
  if (file.find("compiler-rt/") != std::string::npos ||
      file.find("libsanitizer/") != std::string::npos ||
      file.find("sanitizer_common") != std::string::npos ||
      (file.front() != '/' && file.front() != '.'))
    return FrameOwner::Neutral;
  return FrameOwner::Library;
}

// The owner of the first frame, after `from`, that is not neutral.
FrameOwner StackOwner(const std::vector<std::string>& lines, std::size_t from) {
  for (std::size_t n = from; n < lines.size() && (IsFrame(lines[n]) || lines[n].empty()); ++n) {
    if (lines[n].empty()) {
      if (n > from) break;
      continue;
    }
    const FrameOwner owner = OwnerOf(lines[n]);
    if (owner != FrameOwner::Neutral) return owner;
  }
  return FrameOwner::Neutral;
}

}  // namespace

bool CheckerFaultReported(const std::string& errors, std::string& summary) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < errors.size();) {
    const std::size_t end = std::min(errors.find('\n', at), errors.size());
    lines.push_back(errors.substr(at, end - at));
    at = end + 1;
  }
  summary.clear();
  for (const std::string& line : lines)
    if (line.rfind("SUMMARY: ", 0) == 0) summary = line;
  // Undefined behaviour is reported only where the code was instrumented:
  // the checker's own code.
  for (const std::string& line : lines)
    if (line.find(": runtime error: ") != std::string::npos) {
      if (summary.empty()) summary = line;
      return true;
    }
  std::size_t error = lines.size();
  for (std::size_t n = 0; n < lines.size() && error == lines.size(); ++n)
    if (lines[n].find("ERROR: AddressSanitizer: ") != std::string::npos) error = n;
  if (error == lines.size()) return false;
  if (summary.empty()) summary = lines[error];
  std::size_t first = error + 1;
  while (first < lines.size() && !IsFrame(lines[first])) ++first;
  if (StackOwner(lines, first) == FrameOwner::Ours) return true;
  // A library's access: whose memory it was.
  for (std::size_t n = first; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (line.find("is located in stack of thread") != std::string::npos ||
        line.find("allocated by thread") != std::string::npos) {
      std::size_t frames = n + 1;
      while (frames < lines.size() && !IsFrame(lines[frames]) && !lines[frames].empty()) ++frames;
      return StackOwner(lines, frames) == FrameOwner::Ours;
    }
    const std::size_t global = line.find("of global variable");
    const std::size_t defined = line.find("defined in '");
    if (global != std::string::npos && defined != std::string::npos)
      return OwnerOf(" " + line.substr(defined + 12, line.find('\'', defined + 12) - defined -
                                                         12)) == FrameOwner::Ours;
  }
  return false;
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
