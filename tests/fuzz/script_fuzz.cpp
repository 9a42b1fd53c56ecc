// A script text run through the interpreter as the script window runs it:
// prepared, started, then one statement per tick, at most a few hundred
// statements an input. Every file the script reads or writes lies in a fresh
// scratch folder (the current folder during the run; texts holding a path
// separator are skipped, and includes are looked for in that folder), and
// the stores and the script's variables start empty for every input.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "script/core/ScriptHost.h"
#include "script/core/ScriptInterpreter.h"
#include "tests/fuzz/FuzzTarget.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxStatements = 300;

// The folder of one input, emptied before the run and made current.
class ScratchRun {
 public:
  ScratchRun() : folder_(fuzz::ScratchFolder() / "script") {
    std::error_code ec;
    fs::remove_all(folder_, ec);
    fs::create_directories(folder_);
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  ~ScratchRun() {
    std::error_code ec;
    fs::current_path(previous_, ec);
    fs::remove_all(folder_, ec);
  }
  const fs::path& Folder() const { return folder_; }

 private:
  fs::path folder_;
  fs::path previous_;
};

}  // namespace

VELTRANE_FUZZ_TARGET(script) {
  fuzz::QuietServices();
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A path separator could lead a file outside the scratch folder.
  if (text.find_first_of("/\\") != std::string::npos) return 0;
  ScratchRun run;
  fuzz::ClearStores();
  RecordingScriptHost host;
  host.sequencesFolder = run.Folder();
  fuzz::Expect([&] {
    TScriptInterpreter interpreter(host);
    if (!interpreter.ExecuteText(text)) return;
    for (int n = 0; n < kMaxStatements && host.timerActive; ++n) interpreter.Timer1Timer();
  });
  fuzz::ClearStores();
  return 0;
}
