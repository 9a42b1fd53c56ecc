// nxcheck: reads one NeXus file with the program's own reader, or saves a
// spectrum into a copy of an existing file with the program's own writer, in
// a process of its own, so that a fault of the HDF5 library on a damaged file
// ends this process and not the program.
//   nxcheck signal|lab FILE
//   nxcheck save-nexus|save-hdf FOLDER   (saves FOLDER/spectrum, the request
//                                         of Transfer.h, into FOLDER/file)
//   nxcheck dump FILE                    (describes FILE)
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
// library opens through a link is opened for reading only.
#include <hdf5.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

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

// The request in `folder`.
spectre Request(const std::string& folder, int& code, int& threshold) {
  std::ifstream in(folder + "/spectrum", std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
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

}  // namespace

int main(int argc, char** argv) {
  NexusLayout layout;
  const bool known = argc >= 3 && NexusLayoutFromWord(argv[1], layout);
  if (!known || argc != 3) {
    std::fprintf(stderr,
                 "usage: nxcheck signal|lab FILE, nxcheck save-nexus|save-hdf FOLDER, "
                 "nxcheck dump FILE, or nxcheck verify-nexus|verify-hdf FOLDER\n");
    End(2);
  }
  TNexusCheckReport report;
  SetMessageService(std::make_unique<ReportingMessages>(report));
  OtherFilesReadOnly();
  const std::string file = argv[2];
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
      TNexusDump dump;
      std::string why;
      report.loaded = DumpNexusFile(file, dump, why, {}, Announce);
      if (report.loaded) report.data = NexusDumpText(dump);
      if (!report.loaded) report.messages.emplace_back(MsgKind::Error, why);
      break;
    }
    default: {
      int code = 0, threshold = 0;
      const spectre s = Request(file, code, threshold);
      std::ifstream in(file + "/before", std::ios::binary);
      const std::string before(std::istreambuf_iterator<char>(in), {});
      std::string difference;
      report.loaded = VerifySpectrumSave(layout, s, before, file + "/file", difference, Announce);
      if (!report.loaded) report.messages.emplace_back(MsgKind::Error, difference);
      break;
    }
  }
  const std::string text = NexusCheckReportText(report);
  std::fwrite(text.data(), 1, text.size(), stdout);
  End(0);
}
