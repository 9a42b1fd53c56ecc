// What the program and the checker process hand each other, in plain text:
// the task words, the checker's report, the spectrum a save writes and the
// spectrum a read took from a file. Both sides parse what they receive and
// check it themselves; nothing here touches the HDF5 library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Services.h"

class spectre;

// What the checker runs: one of the two readers, one of the two saves, the
// description of a file before a save, or the comparison of the saved copy
// with that description.
enum class NexusLayout { Signal, Laboratory, SaveNexus, SaveHdf, Dump, VerifyNexus, VerifyHdf };
// Where a file comes from: Trusted files (those the program has just written
// itself, and the checker's own read) are read directly.
enum class NexusSource { Outside, Trusted };

// No data item read or written may hold more elements than this.
constexpr std::size_t kNexusTransferElements = 2097153;

// The environment variable that names, for the checker, the folder of the
// file the user chose (an absolute name): relative external links in that
// file, or in the save's copy of it, resolve against this folder, as they
// would for the file opened by its own name.
constexpr const char* kNexusLinkFolderVariable = "NXCHECK_LINK_FOLDER";
// The exit code of a checker that ran out of memory.
constexpr int kNexusCheckOutOfMemory = 12;

// The checker's command-line word for a layout ("signal", "lab",
// "save-nexus", "save-hdf", "dump", "verify-nexus", "verify-hdf") and back.
const char* NexusLayoutWord(NexusLayout layout);
bool NexusLayoutFromWord(const std::string& word, NexusLayout& layout);

// The checker's report on standard output: one line per message the reader
// showed ("message <kind> <text>", the text with "\\" and line ends escaped),
// then the data it hands over ("data <bytes>", that many bytes and a line
// end), then "end loaded" or "end refused". Before it, lines "work N" may
// announce the work the checker has ahead of it, as it learns of it (the
// objects and attributes it is going to describe; its time allowed grows
// with their sum). ParseNexusCheckReport is false when the report is
// incomplete or malformed.
struct TNexusCheckReport {
  std::vector<std::pair<MsgKind, std::string>> messages;
  std::string data;
  bool loaded = false;
};
std::string NexusCheckReportText(const TNexusCheckReport& report);
std::string NexusCheckWorkText(unsigned long long objects);
// The work announced at the start of `output` (possibly a part of it): the
// sum of its complete "work" lines; false when there is none.
bool NexusCheckWork(const std::string& output, unsigned long long& objects);
bool ParseNexusCheckReport(const std::string& text, TNexusCheckReport& report);

// A number exactly, in hexadecimal without the "0x" ("1.8p+1" for 3),
// whatever the locale.
std::string NexusHexNumber(double v);

// What a save hands to the checker beside the copy of the file: the parts of
// the spectrum that a save writes (sizes, axes, first plane, units, named
// values) and the run's compression setting, as text. Numbers travel in
// hexadecimal, so they arrive exactly.
std::string NexusSaveRequestText(const spectre& s, int compressionCode, int threshold);
bool ParseNexusSaveRequest(const std::string& text, spectre& s, int& compressionCode,
                           int& threshold);

// What a reader took from a file: the axes and the values (library order:
// element j * nx + i is point (i, j)), their units and, for the laboratory
// layout, the monitor count.
struct TNexusRead {
  bool twoD = false;
  int nx = 0, ny = 1;
  std::vector<double> x, y, values;
  std::string typeX, typeY;  // UTF-8
  bool hasMonitor = false;
  int32_t monitor = 0;
};
std::string NexusReadText(const TNexusRead& read);
// False when the text is malformed or its parts do not fit one another
// (sizes, counts, the transfer limit): then `read` is unchanged.
bool ParseNexusRead(const std::string& text, TNexusRead& read);
// Puts what was read into the spectrum: its grid resized to nx x ny x 1
// (keeping the points both grids share, new points 0), X, Y (two-dimensional
// data), Value, TypeX, TypeY (two-dimensional data) and MonitorCount (when
// read); every other field is kept.
void ApplyNexusRead(const TNexusRead& read, spectre& s);
