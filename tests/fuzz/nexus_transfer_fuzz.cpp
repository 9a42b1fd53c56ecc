// The texts the program takes from the checker process, as the program
// parses them: the first byte chooses the checker's report (with what a read
// took inside it, put into a spectrum as a read does) or the announcement of
// its work; the rest is the text. Whatever the text, the program either takes
// a read whose parts fit together or refuses it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "spectra/Spectrum.h"
#include "spectra/nexus/Transfer.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

void Fails(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

// A read the program took must fit the spectrum it goes into.
void Apply(const TNexusRead& read) {
  if (read.nx < 1 || read.ny < 1 || read.x.size() != static_cast<std::size_t>(read.nx) ||
      read.values.size() != static_cast<std::size_t>(read.nx) * read.ny ||
      read.y.size() != (read.twoD ? static_cast<std::size_t>(read.ny) : 0u))
    Fails("a read was taken whose parts do not fit together");
  spectre s;
  s.Allocate(2, 3, 2);
  ApplyNexusRead(read, s);
  if (s.Nx != read.nx || s.Ny != (read.twoD ? read.ny : 1) || s.Nz != 1 ||
      !s.Points.contains(s.Nx - 1, s.Ny - 1, 0))
    Fails("the spectrum does not have the size of the read");
}

}  // namespace

VELTRANE_FUZZ_TARGET(nexus_transfer) {
  fuzz::QuietServices();
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 1) {
    unsigned long long objects = 0;
    NexusCheckWork(text, objects);
    return 0;
  }
  TNexusCheckReport report;
  if (!ParseNexusCheckReport(text, report)) return 0;
  // A report parsed again from its own text is the same report.
  TNexusCheckReport again;
  if (!ParseNexusCheckReport(NexusCheckReportText(report), again) ||
      again.messages != report.messages || again.data != report.data ||
      again.loaded != report.loaded)
    Fails("a report does not read back as written");
  TNexusRead read;
  if (report.loaded && ParseNexusRead(report.data, read)) Apply(read);
  return 0;
}
