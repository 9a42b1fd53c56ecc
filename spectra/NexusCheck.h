// NeXus files from outside are read first by a short-lived checker process
// (the program `nxcheck` beside the program), because the HDF5 library under
// the NeXus API crashes or leaks on some damaged files. The checker runs the
// very reader the program would run; only when it has read the file to its end
// does the program read the file itself (a refusal the checker met is shown
// from its report, without opening the file again). A checker that crashes,
// runs out of time or memory becomes a clear error naming the file.
//
// The program installs a runner that starts the checker (see
// spectra/ui/NexusCheckProcess.h); without one, files are read directly.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Services.h"

// Which reader the checker runs.
enum class NexusLayout { Signal, Laboratory };
// Where a file comes from: Trusted files (those the program has just written
// itself, and the checker's own read) are read directly.
enum class NexusSource { Outside, Trusted };

// What the checker process gave back.
struct TNexusCheckRun {
  bool completed = false;  // ended normally with exit code 0
  std::string problem;     // otherwise why ("it crashed", "it ran out of time", ...)
  std::string output;      // its standard output
};

using TNexusCheckRunner = std::function<TNexusCheckRun(NexusLayout, const std::string& file)>;

// Installs the runner (an empty one restores direct reading).
void SetNexusCheckRunner(TNexusCheckRunner runner);
bool HasNexusCheckRunner();

// The checker's command-line word for a layout ("signal", "lab") and back.
const char* NexusLayoutWord(NexusLayout layout);
bool NexusLayoutFromWord(const std::string& word, NexusLayout& layout);

// The checker's report on standard output: one line per message the reader
// showed ("message <kind> <text>", the text with "\\" and line ends escaped),
// then "end loaded" or "end refused". ParseNexusCheckReport is false when the
// report is incomplete or malformed.
struct TNexusCheckReport {
  std::vector<std::pair<MsgKind, std::string>> messages;
  bool loaded = false;
};
std::string NexusCheckReportText(const TNexusCheckReport& report);
bool ParseNexusCheckReport(const std::string& text, TNexusCheckReport& report);

namespace nexus_check {

// Outcome of the check before a read: Read (go on and read the file), or
// Refused (the read is over: the messages were shown, nothing changed).
enum class Gate { Read, Refused };
Gate CheckBeforeReading(NexusLayout layout, const std::string& file);

}  // namespace nexus_check
