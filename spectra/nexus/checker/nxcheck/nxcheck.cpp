// nxcheck: reads one NeXus file with the program's own reader, or saves a
// spectrum into a copy of an existing file with the program's own writer, in
// a process of its own, so that a fault of the HDF5 library on a damaged file
// ends this process and not the program.
//   nxcheck signal|lab FILE
//   nxcheck save-nexus|save-hdf FOLDER   (saves FOLDER/spectrum, the request
//                                         of Transfer.h, into FOLDER/file)
//   nxcheck dump FILE                    (describes FILE)
//   nxcheck dump FILE FOLDER verify-nexus|verify-hdf
//                                        (describes FILE and, at the same
//                                         time in a process of its own,
//                                         FOLDER/file saved with the request
//                                         FOLDER/spectrum, into FOLDER/after)
//   nxcheck verify-nexus|verify-hdf FOLDER
//                                        (whether FOLDER/file is the file
//                                         described in FOLDER/before with the
//                                         save of FOLDER/spectrum applied)
// It prints the report of Transfer.h on standard output ("end loaded" for a
// file read, saved or found as saved; what a reader read and a description
// as its data) and exits with 0 once the reader, writer or comparison has
// finished (whether it succeeded or refused); a crash, a limit or wrong
// arguments give any other end.
//
// It writes into no file but the copy of a save: an item the save would
// write that lives in another file is refused, and every other file the
// library opens through a link is opened for reading only. The program names
// the folder of the user's file in the environment (kNexusLinkFolderVariable):
// relative external links then resolve there, as for the file opened by its
// own name. A checker out of memory ends with the code kNexusCheckOutOfMemory.
#include <hdf5.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Services.h"
#include "spectra/nexus/Transfer.h"
#include "spectra/nexus/checker/Describe.h"
#include "spectra/nexus/checker/Layouts.h"
#include "spectra/nexus/checker/NexusApi.h"

namespace {

class ReportingMessages : public IMessageService {
 public:
  explicit ReportingMessages(TNexusCheckReport& report) : report_(report) {}
  MsgButton Show(MsgKind kind, const std::string& text, const std::string&) override {
    report_.messages.emplace_back(kind, text);
    return kind == MsgKind::Confirmation ? MsgButton::Yes : MsgButton::Ok;
  }

 private:
  TNexusCheckReport& report_;
};

// Ends at once: the memory the library may have lost on a damaged file goes
// with the process, and nothing that runs at exit touches the library again.
[[noreturn]] void End(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// The whole contents of a file in the save's folder (empty when it is not
// there), read in large blocks.
std::string Contents(const std::string& path) {
  std::string text;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return text;
  char block[1 << 16];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) text.append(block, n);
  std::fclose(in);
  return text;
}

// The request in `folder`.
spectre Request(const std::string& folder, int& code, int& threshold) {
  const std::string text = Contents(folder + "/spectrum");
  spectre s;
  if (!ParseNexusSaveRequest(text, s, code, threshold)) {
    std::fprintf(stderr, "nxcheck: the request in %s is incomplete\n", folder.c_str());
    End(2);
  }
  return s;
}

// Tells the program how many objects the description has ahead of it.
void Announce(unsigned long long objects) {
  const std::string line = NexusCheckWorkText(objects);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Files reached through external links are opened for reading only, whatever
// the file holding the link was opened for: nothing but the copy of a save is
// ever opened for writing.
void OtherFilesReadOnly() {
  H5open();
  H5Pset_elink_acc_flags(H5P_LINK_ACCESS_DEFAULT, H5F_ACC_RDONLY);
}

// The names under which this process opens the user's file (its descriptor
// or the save's copy), and the folder of the file as the user named it.
struct TLinkFolders {
  std::vector<std::string> fileNames;
  std::string folder;
};

TLinkFolders& LinkFolders() {
  static TLinkFolders folders;
  return folders;
}

// Before the library follows an external link: a relative target is looked
// for first in the folder of the file that holds the link, as the library
// does for a file opened by its own name. The library would take that folder
// from the name it opened the file under, which for the user's file is the
// name of a descriptor or of the copy in the temporary folder; so the
// folder is set as the link's prefix, which the library tries before
// anything else but the prefixes of the environment.
herr_t BesideTheFile(const char* parentFile, const char*, const char*, const char*, unsigned*,
                     hid_t, void*) {
  const TLinkFolders& folders = LinkFolders();
  std::string folder;
  for (const std::string& name : folders.fileNames)
    if (name == parentFile) folder = folders.folder;
  if (folder.empty()) {
    std::error_code ec;
    folder = std::filesystem::absolute(parentFile, ec).parent_path().string();
  }
  return H5Pset_elink_prefix(H5P_LINK_ACCESS_DEFAULT, folder.c_str()) < 0 ? -1 : 0;
}

// Relative external links resolve beside the user's file (`folder`, from the
// program), which this process opens under `fileNames`.
void LinksBesideTheFile(const std::vector<std::string>& fileNames) {
  const char* folder = std::getenv(kNexusLinkFolderVariable);
  if (!folder || !*folder) return;
  LinkFolders() = {fileNames, folder};
  H5Pset_elink_cb(H5P_LINK_ACCESS_DEFAULT, BesideTheFile, nullptr);
}

// Memory the process cannot have ends it with its own exit code, which the
// program names.
[[noreturn]] void OutOfMemory() {
  static const char text[] = "nxcheck: out of memory\n";
  if (::write(STDERR_FILENO, text, sizeof text - 1) < 0) {
    // Nothing more to tell.
  }
  std::_Exit(kNexusCheckOutOfMemory);
}

}  // namespace

// A sanitizer's build keeps the allocator of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NXCHECK_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define NXCHECK_OWN_ALLOCATOR 1
#endif
#endif

#if !defined(NXCHECK_OWN_ALLOCATOR)
// The allocations of the libraries too (HDF5 reports a failed one as an error
// in the data): a request the address space could hold, were it free, ends
// the process as out of memory. A larger one (a size taken from a damaged
// file) fails as the library expects, and it refuses the file.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace {

void* Allocated(void* block, std::size_t size) {
  if (block || size == 0) return block;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size < limit.rlim_cur)
    OutOfMemory();
  return block;
}

}  // namespace

extern "C" void* malloc(std::size_t size) { return Allocated(__libc_malloc(size), size); }
extern "C" void* calloc(std::size_t count, std::size_t size) {
  return Allocated(__libc_calloc(count, size),
                   size != 0 && count > ~std::size_t{0} / size ? ~std::size_t{0} : count * size);
}
extern "C" void* realloc(void* block, std::size_t size) {
  return Allocated(__libc_realloc(block, size), size);
}
#endif

namespace {

// The save of the request in `folder` into the file beside it.
bool Save(NexusLayout layout, const std::string& folder) {
  int code = 0, threshold = 0;
  const spectre s = Request(folder, code, threshold);
  if (code == 1 || code == 3 || code == 4)
    NexusUtilityAPI::NexusSetCompression(nullptr, code, threshold);
  const std::string file = folder + "/file";
  std::string why;
  if (!SaveStaysInFile(layout, s, file, why)) {
    Messages().Show(MsgKind::Error, "Cannot write file " + file + ": " + why);
    return false;
  }
  return SaveNexusLayout(layout, s, file);
}

// Describes the saved copy in FOLDER in a child process, while this process
// describes the file itself: each file is still read by a process of its own
// (the child starts before this process opens any file), and the two
// descriptions take the time of one. The child writes its report into
// FOLDER/after (nothing when there is no room for it: the comparison then
// describes the copy itself) and ends; it ends too when this process does.
pid_t DescribeCopyAside(const std::string& folder, NexusLayout layout) {
  const pid_t parent = ::getpid();
  std::fflush(stdout);  // nothing of this process's report goes out twice
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) std::_Exit(1);
  // Standard output is the parent's report.
  std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  int code = 0, threshold = 0;
  const spectre s = Request(folder, code, threshold);
  const std::string text = DescribeSavedFile(layout, s, folder + "/file");
  const std::string part = folder + "/after.part";
  std::FILE* out = std::fopen(part.c_str(), "wb");
  bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  written = out && std::fclose(out) == 0 && written;
  // Without room for it, the comparison describes the copy itself.
  if (!written || std::rename(part.c_str(), (folder + "/after").c_str()) != 0)
    std::remove(part.c_str());
  std::_Exit(0);
}

// Waits for the child of DescribeCopyAside; a child that did not end well
// ends this process the same way (a crash as a crash), as if this process
// had described the copy itself.
void AwaitCopy(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) End(2);
  if (WIFSIGNALED(status)) {
    std::fflush(stdout);
    ::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
    End(128 + WTERMSIG(status));
  }
  if (WEXITSTATUS(status) != 0) End(WEXITSTATUS(status));
}

// Stops the child of DescribeCopyAside when its description is not needed.
void StopCopy(pid_t child) {
  ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  NexusLayout layout;
  const bool known = argc >= 3 && NexusLayoutFromWord(argv[1], layout);
  NexusLayout copyLayout = NexusLayout::VerifyHdf;
  const bool withCopy =
      known && layout == NexusLayout::Dump && argc == 5 &&
      NexusLayoutFromWord(argv[4], copyLayout) &&
      (copyLayout == NexusLayout::VerifyNexus || copyLayout == NexusLayout::VerifyHdf);
  if (!known || (argc != 3 && !withCopy)) {
    std::fprintf(stderr,
                 "usage: nxcheck signal|lab FILE, nxcheck save-nexus|save-hdf FOLDER, "
                 "nxcheck dump FILE [FOLDER verify-nexus|verify-hdf], or nxcheck "
                 "verify-nexus|verify-hdf FOLDER\n");
    End(2);
  }
  std::set_new_handler(OutOfMemory);
  TNexusCheckReport report;
  SetMessageService(std::make_unique<ReportingMessages>(report));
  OtherFilesReadOnly();
  const std::string file = argv[2];
  std::vector<std::string> fileNames = {file, file + "/file"};
  if (withCopy) fileNames.push_back(std::string(argv[3]) + "/file");
  LinksBesideTheFile(fileNames);
  switch (layout) {
    case NexusLayout::Signal:
    case NexusLayout::Laboratory: {
      TNexusRead read;
      report.loaded = ReadNexusLayout(layout, file, file, read);
      if (report.loaded) report.data = NexusReadText(read);
      break;
    }
    case NexusLayout::SaveNexus:
    case NexusLayout::SaveHdf:
      report.loaded = Save(layout, file);
      break;
    case NexusLayout::Dump: {
      const pid_t copy = withCopy ? DescribeCopyAside(argv[3], copyLayout) : 0;
      if (copy < 0) End(2);
      TNexusDump dump;
      std::string why;
      report.loaded = DumpNexusFile(file, dump, why, {}, Announce);
      if (report.loaded) report.data = NexusDumpText(dump);
      dump = TNexusDump();  // its text is in the report now
      if (!report.loaded) report.messages.emplace_back(MsgKind::Error, why);
      if (copy > 0 && report.loaded) AwaitCopy(copy);
      if (copy > 0 && !report.loaded) StopCopy(copy);
      break;
    }
    default: {
      int code = 0, threshold = 0;
      const spectre s = Request(file, code, threshold);
      std::string before = Contents(file + "/before");
      // The description of the copy made beside the file's own, when there is one.
      std::string after = Contents(file + "/after");
      std::string difference;
      report.loaded = VerifySpectrumSave(layout, s, std::move(before), file + "/file", difference,
                                         Announce, std::move(after));
      if (!report.loaded) report.messages.emplace_back(MsgKind::Error, difference);
      break;
    }
  }
  const std::string text = NexusCheckReportText(report);
  std::fwrite(text.data(), 1, text.size(), stdout);
  End(0);
}
