// The program's side of the NeXus gate. NeXus/HDF5 files from outside are
// opened in the HDF5 library only by a short-lived checker process (the
// program `nxcheck` beside the program, checker/), because the library
// crashes or leaks on some damaged files and follows links into other files.
//
// A read: the program opens the file once and holds it, with the shared lock
// HDF5 programs take, while the checker reads that open file. The checker
// hands over what it read (sizes, axes, values, units, monitor) as plain text
// (Transfer.h), which the program checks and takes; the program never opens
// the file in HDF5, so nothing done to the file (or to a file it links to)
// after the check reaches the program. A refusal the checker met is shown
// from its report.
//
// A save into an existing file: the program opens the file for reading and
// writing in place (so the system's rights apply as to any update) and holds
// the exclusive lock HDF5 writers take until the update has ended: a file
// another program holds is refused. One checker run writes the spectrum into
// one private copy in the temporary folder (refusing items that live in
// another file, and opening no other file for writing); a second describes
// the file as it is while a process of its own describes the copy; a third
// compares the two descriptions (the items the save writes hold what it
// wrote, everything else is as it was). Only then
// are the bytes that differ written into the file itself, after the room for
// them has been reserved, and only while the file still holds what was
// copied: each block is looked at again right before it is written, and the
// size before each write; a part the save cuts off (the bytes after the
// HDF5 data, which the copy keeps in a file of their own) is cut from its
// end in short steps, each right after its last look, the size looked at
// right before each cut and again after it. A change another program made
// meanwhile refuses the save and is kept, and the save puts back what it
// had done byte by byte: every byte that still holds what it wrote gets its
// old byte, a part it cut off comes back whole, with what another program
// appended since after it, in order (a cut another program made is kept),
// and the room it reserved, the holes it filled and the growth (once nothing
// before it refers to it) are given back. Whatever else stops the save once
// it has begun to write (a write or sync that fails, a full disk, a lack of
// memory) puts back the same way before the reason is given. The room for a
// part put back is taken a step at a time and given back as holes at once,
// so that it needs free space for the part's data and one step only. A
// put-back that cannot finish (a write or read that fails, even that room
// lacking) stops at once, without retrying: the blocks the save rewrote get
// their old bytes all the same, another program's bytes stay where they
// are, and the one message naming the file (after a lack of memory, with
// the memory's reason) says how far the file is the original, the system's error, and which
// file in the temporary folder (kept then) holds the rest of the part, at
// the same offsets. A file another program made longer than the cut
// (holes past it, as the file system reports them) gets back the part up to
// its new end only; where the file system cannot tell holes from data, that
// is taken for appended zeros. Another
// program's append is lost only between the last look at the size and a
// cut (one system call), and its write into the part cut off only between
// the look at a step and its cut; a program that writes at an offset of its
// own choosing past the end of a cut file meanwhile is taken as appending.
// The file keeps its inode, owner, mode and links, and its copy keeps its
// holes. Each checker run is told the folder of the file, so that relative
// external links resolve beside it.
//
// The program installs a runner that starts the checker (CheckProcess.h);
// without one, files are read and written directly.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "spectra/nexus/Transfer.h"

class spectre;

// How a run of the checker ended: Crashed by a fault of its own (a signal
// such as SEGV or ABRT), Stopped by a signal sent to it from outside (KILL,
// TERM, ...; not the runner's stop at its time limit, which is TimedOut).
enum class NexusCheckEnd { Completed, NotStarted, TimedOut, Crashed, Stopped, OutOfMemory, Failed };

// What the checker process gave back.
struct TNexusCheckRun {
  bool completed = false;  // ended normally with exit code 0
  std::string problem;     // otherwise why, in words ("it crashed", ...)
  std::string output;      // its standard output
  NexusCheckEnd end = NexusCheckEnd::Failed;
  std::string errors = {};  // its standard error, when the runner keeps it
};

// One run of the checker: `nxcheck <layout word> <arguments...>`. The open
// files in `descriptors` reach the checker under the same numbers (the
// arguments name them as "/proc/self/fd/N"); `bytes` is the size of the
// file, which the limits of time and memory grow with. `linkFolder` is the
// folder of the file as the user named it: the checker resolves relative
// external links against it (the arguments name no folder of the file).
struct TNexusCheckTask {
  NexusLayout layout = NexusLayout::Signal;
  std::vector<std::string> arguments;
  std::vector<int> descriptors;
  unsigned long long bytes = 0;
  std::string linkFolder;
};

using TNexusCheckRunner = std::function<TNexusCheckRun(const TNexusCheckTask&)>;

// Installs the runner (an empty one restores direct reading).
void SetNexusCheckRunner(TNexusCheckRunner runner);
bool HasNexusCheckRunner();

// The moments of a save into an existing file at which a hook is called, so
// that a test can change the file there as another program would.
enum class NexusSaveMoment {
  Copying,        // the file's size taken, before the copy reads its bytes
  WritingBack,    // the whole file compared with the saved copy, before the first write
  BetweenWrites,  // after each write of the update in place but the last
  Cutting,        // after the look at a step of the part the update cuts off, before the last
                  // look at the size and the step's cut
};

// Installs the hook (an empty one removes it).
void SetNexusSaveFileHook(std::function<void(NexusSaveMoment)> hook);

// The reads of the file by an update in place: the comparison with the saved
// copy, the look right before each write, the final check of what was
// written, the look before each cut, and the put-back of a refused update;
// the sync that ends the update (Syncing, at offset 0); and the appends that
// take room at the end of the file for a part put back (TakingRoom, at the
// file's size).
enum class NexusSaveRead {
  Comparing,
  Writing,
  FinalCheck,
  Cutting,
  PuttingBack,
  Syncing,
  TakingRoom
};

// Installs a hook through which those reads, the sync and the appends pass
// (an empty one removes it): it returns 0 for them to go on, or the error
// number (EIO, ENOSPC, ...) they fail with, as on a failing or full disk.
void SetNexusSaveReadHook(std::function<int(NexusSaveRead, unsigned long long offset)> hook);

namespace nexus_check {

// A file opened once and held with the lock HDF5 programs take on it: shared
// for a read (other readers may read, no HDF5 writer may change it), exclusive
// for an update (no other HDF5 program may open it). Released when the object
// ends.
class THeldFile {
 public:
  THeldFile() = default;
  THeldFile(const THeldFile&) = delete;
  THeldFile& operator=(const THeldFile&) = delete;
  ~THeldFile();
  // Opens a regular file (symbolic links followed) and locks it. False with
  // the reason: the system's ("Permission denied", ...) or "it is in use by
  // another program".
  bool Open(const std::string& file, bool write, std::string& why);
  // Opens without taking a lock (a second descriptor of a file this process
  // holds already).
  bool OpenUnlocked(const std::string& file, bool write, std::string& why);
  int Descriptor() const { return fd_; }
  // The name of the open file in this process ("/proc/self/fd/N"): opening
  // it opens the same file, whatever has become of its name.
  std::string Path() const;
  unsigned long long Size() const;
  // True when the file has no name left (removed, or replaced by another).
  bool Removed() const;

 private:
  int fd_ = -1;
};

// A read of the layout Signal or Laboratory through the checker: true with
// what the checker read, checked here; otherwise the messages (the reader's
// own, or one naming the file and the reason) were shown. Needs a runner.
bool ReadThroughChecker(NexusLayout layout, const std::string& file, TNexusRead& read);

// A save into the existing `file` done by the checker (layout SaveNexus or
// SaveHdf) as described above, with the run's compression setting. True when
// the file holds the spectrum; otherwise the messages (one naming the file and
// the reason, or the writer's own refusal) were shown and the file is as it
// was, unless a put-back could not finish: the message then says how far the
// file is the original and where the rest is kept. Needs a runner.
bool SaveThroughChecker(NexusLayout layout, const spectre& s, const std::string& file,
                        int compressionCode, int threshold);

}  // namespace nexus_check
