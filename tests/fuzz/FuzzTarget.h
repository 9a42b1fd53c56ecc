// One fuzz target per reader family. The same source is built two ways:
// with VELTRANE_LIBFUZZER (clang, -fsanitize=fuzzer) the target is the
// libFuzzer entry point of its own program; otherwise it registers itself by
// name, and the regression test replays tests/fuzz/regressions/<name>/*
// through it in the normal build.
//
// A target returns normally for every input: the reader either reads it or
// refuses it with its own error. Anything else (a crash, a sanitizer report,
// an unexpected exception type, an allocation beyond the limit) is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fuzz {

using Target = int (*)(const uint8_t* data, size_t size);

// The registered targets by name (normal build only).
std::map<std::string, Target>& Targets();
bool Register(const char* name, Target target);

// Quiet services for a run: messages are dropped, settings kept in memory, so
// that millions of inputs neither accumulate state nor touch the user's files.
void QuietServices();
// Empties the three spectrum stores (importers store what they read).
void ClearStores();
// A scratch folder of this process, and the input written into a file of it.
const std::filesystem::path& ScratchFolder();
std::string WriteInput(const std::string& name, const uint8_t* data, size_t size);
// The input cut at its first `count` - 1 bytes 0xFF into `count` parts (the
// last ones empty when there are fewer).
std::vector<std::string> SplitInput(const uint8_t* data, size_t size, int count);

// Installs the checker process (nxcheck beside this program, or NXCHECK in
// the environment) as the program does, with a time limit below libFuzzer's.
// A checker run that ends with a memory checker's report of a fault of the
// checker's own (CheckerFaultReported) ends this run as a finding: the
// report is printed and the process aborts.
void UseNexusCheckerProcess();

// Whether a checker's standard error holds a sanitizer's report of a fault of
// the checker's own code: undefined behaviour, a bad access made by its code,
// or one made by a library in memory its code owns (a buffer on its stack,
// allocated by it, or one of its globals). A bad access that a library makes
// in the library's own memory is not (on a damaged file the gate takes that
// as a refusal). `summary` is the report's summary line.
bool CheckerFaultReported(const std::string& errors, std::string& summary);

// Runs `read`; the readers' own refusals (exceptions derived from
// std::exception other than std::bad_alloc) are expected, anything else ends
// the run as a finding.
void Expect(const std::function<void()>& read);

}  // namespace fuzz

#ifdef VELTRANE_LIBFUZZER
#define VELTRANE_FUZZ_TARGET(name) \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define VELTRANE_FUZZ_TARGET(name)                                \
  static int FuzzTarget_##name(const uint8_t* data, size_t size); \
  [[maybe_unused]] static const bool kRegistered_##name =         \
      fuzz::Register(#name, FuzzTarget_##name);                   \
  static int FuzzTarget_##name(const uint8_t* data, size_t size)
#endif
