// Every input of tests/fuzz/regressions/<target>/ (one per fault the fuzzers
// found, minimised) goes through its target in the normal build, so each
// fault stays mended; the corpora's seeds made by fuzz_seeds go through as well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzTarget.h"

namespace fs = std::filesystem;

namespace {

// The NeXus target runs the checker built beside the program.
const bool kCheckerKnown = ::setenv("NXCHECK", NXCHECK_EXE, 1) == 0;

// Reads the whole file in binary mode, so the bytes reach the target unchanged; a file that cannot
// be opened gives an empty string.
std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs every input under folder, whose subfolders are named after targets, through that target,
// and adds one to replayed per input so that callers can require a minimum.
void Replay(const fs::path& folder, int& replayed) {
  // An ASSERT in this void helper returns only from Replay; the caller's count check then fails as
  // well.
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  // Directory order is unspecified, so no input may rely on another having run before it.
  for (const auto& dir : fs::directory_iterator(folder)) {
    if (!dir.is_directory()) continue;
    const std::string target = dir.path().filename().string();
    // Targets() maps each registered target's name to its entry function, which is called below
    // with the input bytes.
    const auto found = fuzz::Targets().find(target);
    // A folder with no target of its name stops the walk, so the inputs of a renamed target cannot
    // be skipped unnoticed.
    ASSERT_NE(found, fuzz::Targets().end()) << "no fuzz target named " << target;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      // rfind with position 0 is a starts-with test: README.md is skipped but notes-README is not;
      // only regular files are fed to the target.
      if (!entry.is_regular_file() || entry.path().filename().string().rfind("README", 0) == 0)
        continue;
      // Any failure then names the input file that caused it.
      SCOPED_TRACE(entry.path().string());
      const std::string input = Bytes(entry.path());
      // Every target shown returns 0 on each path it ends by; a fault that aborts ends the whole
      // test run instead of failing this check.
      EXPECT_EQ(found->second(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0);
      // Only inputs that ran are counted, not skipped files.
      ++replayed;
    }
  }
}

}  // namespace

// Fails on an input that aborts, on a nonzero return, on a folder with no target of its name, or
// on fewer than seven inputs.
TEST(FuzzRegressions, EveryFindingStaysMended) {
  // The setenv runs at static initialisation, before any test, so the NeXus targets find the
  // checker through NXCHECK; if it failed, nothing is replayed.
  ASSERT_TRUE(kCheckerKnown);
  int replayed = 0;
  Replay(fs::path(VELTRANE_SOURCE_DIR) / "tests/fuzz/regressions", replayed);
  // A floor on the count: a moved or emptied regressions folder would otherwise pass on zero
  // inputs.
  EXPECT_GE(replayed, 7);
}

// Builds the seed corpora afresh in the scratch folder and replays them the way the regressions
// are replayed.
TEST(FuzzRegressions, TheSeedCorporaReadCleanly) {
  // fuzz_seeds writes each target's seeds into a subfolder of this folder named after the target,
  // the layout Replay expects.
  const fs::path out = fuzz::ScratchFolder() / "seeds";
  // Both paths are single-quoted so that spaces survive the shell; the seed program's standard
  // output is discarded.
  const std::string command =
      std::string("'") + FUZZ_SEEDS_EXE + "' '" + out.string() + "' > /dev/null";
  // A zero status means the shell ran and the seed program exited with 0.
  ASSERT_EQ(std::system(command.c_str()), 0);
  int replayed = 0;
  Replay(out, replayed);
  // At least 30 seeds must run, and every registered target must have its own folder, so a new
  // target without seeds fails here.
  EXPECT_GE(replayed, 30);
  // Every target has seeds.
  for (const auto& [name, target] : fuzz::Targets())
    EXPECT_TRUE(fs::is_directory(out / name)) << name;
}

// The NeXus targets count a fault of the checker's own code as a finding,
// and a fault the library makes in its own memory (on a damaged file) as the
// refusal the gate makes of it, whatever form the sanitizer gives the frames.
TEST(FuzzRegressions, CheckerFaultsAreFindingsAndLibraryFaultsRefusals) {
  // The opening shared by every sanitizer report below; each case appends its kind of error and
  // its frames.
  const std::string head =
      "=================================================================\n"
      "==4242==ERROR: AddressSanitizer: ";
  // A source position in the checker's own tree, appended after a function name to make a frame of
  // the checker's code.
  const std::string ours = " /src/spectra/nexus/checker/NexusApi.cpp:320:10\n";
  // An interceptor frame inside the checker binary, given by module and offset, with no source
  // line.
  const std::string strcpyFrame =
      "    #0 0x4a2b3c in __interceptor_strcpy.part.0 (/build/fuzz/nxcheck+0x4a2b3c)\n";
  // A NeXus library frame given by module and offset; the next string is the same frame with a
  // BuildId suffix.
  const std::string libraryFrame =
      "    #1 0x7f0001 in NX5getnextentry (/lib/x86_64-linux-gnu/libNeXus.so.1+0x1c0d4)\n";
  const std::string libraryWithId =
      "    #1 0x7f0001 in NX5getnextentry (/lib/x86_64-linux-gnu/libNeXus.so.1+0x1c0d4) "
      "(BuildId: 5c6d7e8f)\n";
  // Each case pairs the checker's error text with whether it must count as a finding in the
  // checker's code (true) or as the refusal of a damaged file (false).
  const struct {
    const char* what;
    // The error text handed to CheckerFaultReported, built from the frames above.
    std::string errors;
    // The expected value follows whose memory is hit rather than which frame faulted: in the first
    // case the library's strcpy writes, but the overflowed buffer lies in GroupEntries's frame, so
    // true; where H5FL_blk_malloc allocated the region, false.
    bool fault;
  } cases[] = {
      {"the library writes past a name buffer on the checker's stack",
       head +
           "stack-buffer-overflow on address 0x7ffd10 at pc 0x4a2b3c\n"
           "WRITE of size 201 at 0x7ffd10 thread T0\n" +
           strcpyFrame + libraryFrame +
           "    #2 0x55f0c1 in (anonymous namespace)::GroupEntries(void*)" + ours +
           "\nAddress 0x7ffd10 is located in stack of thread T0 at offset 160 in frame\n"
           "    #0 0x55f000 in (anonymous namespace)::GroupEntries(void*)" +
           ours +
           "\n  This frame has 2 object(s):\n"
           "    [32, 160) 'name' (line 318) <== Memory access at offset 160 overflows this\n"
           "SUMMARY: AddressSanitizer: stack-buffer-overflow in __interceptor_strcpy.part.0\n",
       true},
      {"the library reads past a buffer the checker allocated",
       head + "heap-buffer-overflow on address 0x6020 at pc 0x7f00\nREAD of size 8 at 0x6020\n"
              "    #0 0x7f0002 in H5T__conv_double_float (/lib/libhdf5_serial.so.103+0x2000)\n"
              "\n0x6020 is located 0 bytes to the right of 16-byte region\n"
              "allocated by thread T0 here:\n"
              "    #0 0x4c1d in operator new(unsigned long) (/build/fuzz/nxcheck+0x4c1d)\n"
              "    #1 0x55a in std::__new_allocator<char>::allocate(unsigned long) "
              "/usr/include/c++/12/bits/new_allocator.h:137:27\n"
              "    #2 0x55b in ValuesBytes /src/spectra/nexus/checker/Describe.cpp:150:21\n",
       true},
      {"the checker's own code reads out of bounds",
       head + "heap-buffer-overflow on address 0x6030\nREAD of size 1 at 0x6030\n" +
           "    #0 0x55c in AttributeRoom /src/spectra/nexus/checker/Describe.cpp:511:9\n" +
           libraryFrame,
       true},
      {"the library overflows one of the checker's globals",
       head + "global-buffer-overflow on address 0x5f0\nWRITE of size 4\n" + strcpyFrame +
           libraryFrame +
           "0x5f0 is located 0 bytes to the right of global variable 'gNames' defined in "
           "'/src/spectra/nexus/checker/NexusApi.cpp:12:6' (0x5e0) of size 16\n",
       true},
      {"undefined behaviour",
       "/src/spectra/nexus/checker/Describe.cpp:500:12: runtime error: "
       "shift exponent 64 is too large\n",
       true},
      {"the library in its own memory on a damaged file",
       head +
           "heap-buffer-overflow on address 0x6040\nREAD of size 8\n"
           "    #0 0x4a in __asan_memcpy (/build/fuzz/nxcheck+0x4a)\n"
           "    #1 0x7f03 in H5O__attr_decode (/lib/libhdf5_serial.so.103+0x3000)\n"
           "    #2 0x55d in AttributeNames" +
           ours +
           "\n0x6040 is located 0 bytes to the right of 100-byte region\n"
           "allocated by thread T0 here:\n"
           "    #0 0x4b in __interceptor_malloc (/build/fuzz/nxcheck+0x4b)\n"
           "    #1 0x7f04 in H5FL_blk_malloc (/lib/libhdf5_serial.so.103+0x4000)\n"
           "    #2 0x55e in AttributeNames" +
           ours,
       false},
      {"a null pointer in the library",
       head +
           "SEGV on unknown address 0x000000000000\n"
           "    #0 0x7f05 in H5O_msg_read (/lib/libhdf5_serial.so.103+0x5000)\n" +
           "    #1 0x55f in DumpNexusFile" + ours,
       false},
      {"no report at all", "nxcheck: the request in /tmp/x is incomplete\n", false},
      // The forms clang's sanitizers give frames of code without line tables:
      // " (BuildId: ...)" after the module, and no function name where the
      // library exports none.
      {"the library in its own code, frames with a BuildId and without a function name",
       head + "SEGV on unknown address 0x000000000018 (pc 0x7f06 bp 0x7ffc sp 0x7ffb T0)\n" +
           "==4242==The signal is caused by a READ memory access.\n"
           "    #0 0x7f06  (/lib/x86_64-linux-gnu/libhdf5_serial.so.103+0x10a2e1) "
           "(BuildId: 1b7a3c2d)\n"
           "    #1 0x7f07  (/lib/x86_64-linux-gnu/libhdf5_serial.so.103+0x10b3f2) "
           "(BuildId: 1b7a3c2d)\n"
           "    #2 0x7f08 in H5O__attr_open_by_name (/lib/x86_64-linux-gnu/"
           "libhdf5_serial.so.103+0x10a2e1) (BuildId: 1b7a3c2d)\n" +
           libraryWithId + "    #4 0x55f1 in NexusOpenData(void*, std::string const&)" + ours +
           "    #5 0x55f2 in main /src/spectra/nexus/checker/nxcheck/nxcheck.cpp:300:7\n"
           "\nAddressSanitizer can not provide additional info.\n"
           "SUMMARY: AddressSanitizer: SEGV (/lib/x86_64-linux-gnu/libhdf5_serial.so.103+0x10a2e1) "
           "(BuildId: 1b7a3c2d) in H5O__attr_open_by_name\n",
       false},
      {"the library in its own code, gcc's frames without a function name",
       head + "SEGV on unknown address 0x000000000018 (pc 0x7f06 bp 0x7ffc sp 0x7ffb T0)\n" +
           "    #0 0x7f06  (/lib/x86_64-linux-gnu/libhdf5_serial.so.103+0x10a2e1)\n"
           "    #1 0x7f07  (/lib/x86_64-linux-gnu/libc.so.6+0x2a1ca)\n"
           "    #2 0x55f1 in NexusOpenData(void*, std::string const&) "
           "/src/spectra/nexus/checker/NexusApi.cpp:270\n",
       false},
      {"the C library called by the checker's own code, frames with a BuildId",
       head + "SEGV on unknown address 0x000000000000 (pc 0x7f08 bp 0x7ffc sp 0x7ffb T0)\n" +
           "    #0 0x7f08  (/lib/x86_64-linux-gnu/libc.so.6+0x16a1ca) (BuildId: 4f5e6d7c)\n" +
           "    #1 0x55f3 in (anonymous namespace)::GroupEntries(void*)" + ours + libraryFrame,
       true},
      {"the checker's own code under libasan (gcc), the library's frames with a BuildId",
       head +
           "stack-buffer-overflow on address 0x7ffd10 at pc 0x7f09\n"
           "WRITE of size 201 at 0x7ffd10 thread T0\n"
           "    #0 0x7f09 in __interceptor_strcpy ../../../../src/libsanitizer/asan/"
           "asan_interceptors.cpp:440\n"
           "    #1 0x7f0a in strcpy (/lib/x86_64-linux-gnu/libasan.so.8+0x8c3f1) "
           "(BuildId: 9a8b7c6d)\n"
           "    #2 0x55f4 in (anonymous namespace)::GroupEntries(void*) "
           "/src/spectra/nexus/checker/NexusApi.cpp:320\n" +
           libraryWithId,
       true},
      // Code whose line tables are installed is given by its source position:
      // the C library's ("csu/../csu/libc-start.c") is neither ours nor the
      // library's; another library's ("./src/H5A.c") is that library's.
      {"the C library with line tables, called by HDF5",
       head + "SEGV on unknown address 0x000000000000 (pc 0x7f0b bp 0x7ffc sp 0x7ffb T0)\n" +
           "    #0 0x7f0b in __memmove_avx_unaligned_erms string/../sysdeps/x86_64/multiarch/"
           "memmove-vec-unaligned-erms.S:317\n"
           "    #1 0x7f0c in H5O__attr_open_by_name (/lib/x86_64-linux-gnu/"
           "libhdf5_serial.so.103+0x192c8a) (BuildId: 1b7a3c2d)\n"
           "    #2 0x55f1 in NexusCoreAPI::NexusOpenData(void*, std::string const&) "
           "/work/clone/build-fuzz/../spectra/nexus/checker/NexusApi.cpp:269:10\n"
           "    #3 0x7f0d in __libc_start_call_main "
           "csu/../sysdeps/nptl/libc_start_call_main.h:58:16\n",
       false},
      {"the C library with line tables, called by the checker's own code",
       head + "SEGV on unknown address 0x000000000000 (pc 0x7f0e bp 0x7ffc sp 0x7ffb T0)\n" +
           "    #0 0x7f0e in __GI___qsort_r stdlib/msort.c:254:7\n"
           "    #1 0x7f0f in msort_with_tmp stdlib/msort.c:45\n"
           "    #2 0x55f5 in (anonymous namespace)::SortEntries(void*) "
           "/work/clone/build-fuzz/../spectra/nexus/checker/Describe.cpp:700:3\n",
       true},
      {"HDF5 with line tables, in its own memory",
       head + "SEGV on unknown address 0x000000000018 (pc 0x7f10 bp 0x7ffc sp 0x7ffb T0)\n" +
           "    #0 0x7f10 in H5O__attr_open_by_name ./src/H5Oattribute.c:523:9\n"
           "    #1 0x7f11 in H5Aopen_by_name ./build/../src/H5A.c:610:5\n"
           "    #2 0x55f1 in NexusCoreAPI::NexusOpenData(void*, std::string const&) "
           "spectra/nexus/checker/NexusApi.cpp:269:10\n",
       false},
      {"the library writes past a name buffer on the checker's stack, frames with a BuildId",
       head +
           "stack-buffer-overflow on address 0x7ffd10 at pc 0x4a2b3c\n"
           "WRITE of size 201 at 0x7ffd10 thread T0\n"
           "    #0 0x4a2b3c in __interceptor_strcpy.part.0 (/build/fuzz/nxcheck+0x4a2b3c) "
           "(BuildId: 0a1b2c3d)\n" +
           libraryWithId +
           "\nAddress 0x7ffd10 is located in stack of thread T0 at offset 160 in frame\n"
           "    #0 0x55f000 in (anonymous namespace)::GroupEntries(void*)" +
           ours + "\nSUMMARY: AddressSanitizer: stack-buffer-overflow in __interceptor_strcpy\n",
       true},
  };
  // Each case is classified on its own, and CheckerFaultReported fills summary.
  for (const auto& [what, errors, fault] : cases) {
    std::string summary;
    // A wrong classification names the case by its description.
    EXPECT_EQ(fuzz::CheckerFaultReported(errors, summary), fault) << what;
    // A finding must come with a non-empty summary to report; for refusals the summary is not
    // checked.
    if (fault) {
      EXPECT_FALSE(summary.empty()) << what;
    }
  }
}
