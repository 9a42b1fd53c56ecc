// NeXus files from outside, as the program reads them: through the checker
// process (nxcheck beside this program, or NXCHECK in the environment). The
// program must never fault, whatever the checker meets.
#include <cstdlib>
#include <filesystem>

#include "spectra/NexusFiles.h"
#include "spectra/ui/NexusCheckProcess.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

QString CheckerPath() {
  if (const char* env = std::getenv("NXCHECK")) return QString::fromLocal8Bit(env);
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return QString::fromStdString((self.parent_path() / "nxcheck").string());
}

}  // namespace

VELTRANE_FUZZ_TARGET(nexus_checked) {
  fuzz::QuietServices();
  static const QString checker = CheckerPath();
  SetNexusCheckRunner([](NexusLayout layout, const std::string& file) {
    TNexusCheckLimits limits;
    limits.milliseconds = 5000;  // below libFuzzer's own limit of 10 s
    return RunNexusCheckProcess(checker, layout, file, limits);
  });
  if (size < 1) return 0;
  const std::string file = fuzz::WriteInput("input.nxs", data + 1, size - 1);
  spectre s;
  if (data[0] % 2 == 0)
    fuzz::Expect([&] { LoadSpectrumNeXus(s, file); });
  else
    fuzz::Expect([&] { LoadSpectrumNeXusLab(s, file); });
  SetNexusCheckRunner(nullptr);
  return 0;
}
