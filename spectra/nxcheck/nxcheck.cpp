// nxcheck: reads one NeXus file with the program's own reader, in a process
// of its own, so that a fault of the HDF5 library on a damaged file ends this
// process and not the program. Usage: nxcheck signal|lab FILE. It prints the
// report of NexusCheck.h on standard output and exits with 0 once the reader
// has finished (whether it loaded the file or refused it); a crash, a limit
// or wrong arguments give any other end.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/Services.h"
#include "spectra/NexusCheck.h"
#include "spectra/NexusFiles.h"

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

}  // namespace

int main(int argc, char** argv) {
  NexusLayout layout;
  if (argc != 3 || !NexusLayoutFromWord(argv[1], layout)) {
    std::fprintf(stderr, "usage: nxcheck signal|lab FILE\n");
    End(2);
  }
  TNexusCheckReport report;
  SetMessageService(std::make_unique<ReportingMessages>(report));
  spectre scratch;
  const std::string file = argv[2];
  report.loaded = layout == NexusLayout::Signal
                      ? LoadSpectrumNeXus(scratch, file, NexusSource::Trusted)
                      : LoadSpectrumNeXusLab(scratch, file, NexusSource::Trusted);
  const std::string text = NexusCheckReportText(report);
  std::fwrite(text.data(), 1, text.size(), stdout);
  End(0);
}
