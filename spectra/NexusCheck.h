// NeXus files from outside are read first by a short-lived checker process
// (the program `nxcheck` beside the program), because the HDF5 library under
// the NeXus API crashes or leaks on some damaged files. The checker runs the
// very reader the program would run on a private copy of the file; only when
// it has read the copy to its end does the program read that same copy
// itself (a refusal the checker met is shown from its report, without opening
// the file again). A checker that crashes, runs out of time or memory becomes
// a clear error naming the file.
//
// A save into an existing file never opens that file in the program either:
// the checker writes the spectrum into a private copy, and only a copy that
// the checker has written completely replaces the original (by a rename in
// its folder). A file the checker refuses or dies on stays as it was.
//
// The program installs a runner that starts the checker (see
// spectra/ui/NexusCheckProcess.h); without one, files are read directly.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Services.h"

class spectre;

// What the checker runs: one of the two readers, or one of the two saves.
enum class NexusLayout { Signal, Laboratory, SaveNexus, SaveHdf };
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

// The checker's command-line word for a layout ("signal", "lab",
// "save-nexus", "save-hdf") and back.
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

// What a save hands to the checker beside the copy of the file: the parts of
// the spectrum that a save writes (sizes, axes, first plane, units, named
// values) and the run's compression setting, as text. Numbers travel in
// hexadecimal, so they arrive exactly.
std::string NexusSaveRequestText(const spectre& s, int compressionCode, int threshold);
bool ParseNexusSaveRequest(const std::string& text, spectre& s, int& compressionCode,
                           int& threshold);

namespace nexus_check {

// A private folder of this process holding a copy of a file; removed with
// everything in it when the object ends.
class TPrivateCopy {
 public:
  TPrivateCopy() = default;
  TPrivateCopy(const TPrivateCopy&) = delete;
  TPrivateCopy& operator=(const TPrivateCopy&) = delete;
  ~TPrivateCopy();
  // Copies the bytes of `file` (a regular file) into the folder as "file";
  // false when it cannot be read or copied.
  bool Make(const std::string& file);
  const std::string& Folder() const { return folder_; }
  const std::string& Path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

// Outcome of the check before a read: Read (go on and read the checked copy,
// copy.Path()), or Refused (the read is over: the messages were shown,
// nothing changed). Without a runner the file itself is read.
enum class Gate { Read, Refused };
Gate CheckBeforeReading(NexusLayout layout, const std::string& file, TPrivateCopy& copy);

// A save into the existing `file` done by the checker (layout SaveNexus or
// SaveHdf) on a private copy, which then replaces the file. True when the
// file holds the spectrum; otherwise the messages were shown and the file is
// as it was. Needs a runner (HasNexusCheckRunner).
bool SaveThroughChecker(NexusLayout layout, const spectre& s, const std::string& file);

}  // namespace nexus_check
