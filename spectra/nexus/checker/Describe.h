// The comparison of an HDF5 file before and after a spectrum save: the
// items the save writes hold what it wrote, everything else (every link,
// group, data item, named type and attribute) is as it was. It runs in
// checker processes only (both files may be damaged).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One data item of a save.
struct TSavedItem {
  std::string name;            // in the save's group
  std::vector<uint64_t> dims;  // library order
  std::vector<double> values;  // library order
  std::string units;           // written when the item has no "units" yet
  // Attributes the save writes, in the order it writes them.
  std::vector<std::pair<std::string, int32_t>> ints;
  std::vector<std::pair<std::string, double>> doubles;
};

struct TSavedFile {
  std::string group;  // "/" or "/entry/data"
  // Groups the save makes when they are missing, with their class.
  std::vector<std::pair<std::string, std::string>> groups;
  std::vector<TSavedItem> items;
  // Attributes of the root group that the writer's library sets on an
  // update (its version).
  std::vector<std::string> rootAttributes;
};

// A description of every link, group, data item, named type and attribute of
// an HDF5 file: keys with the path (and attribute name), values with the
// kind, type, shape and a hash of the values as stored (the bytes the file
// holds for them, compressed or not, so that the work grows with the file's
// bytes and objects, not with the sizes its items declare). Each file is
// described in a checker process of its own, so that a damaged file read
// wrongly in one process does not read the same way in the other. The
// description never opens another file: links are listed, not followed, and
// data stored in other files are described by where they are.
using TNexusDump = std::map<std::string, std::string>;

// False with the reason when the file or one of its parts cannot be read.
// The data items `decode` leads to (soft links followed) are also decoded as
// 64-bit floats, for the comparison of what a save wrote.
// `announce` is told the number of links once they are listed, before the
// objects are described.
bool DumpNexusFile(const std::string& file, TNexusDump& dump, std::string& why,
                   const std::vector<std::string>& decode = {},
                   const std::function<void(unsigned long long)>& announce = {});
std::string NexusDumpText(const TNexusDump& dump);
bool ParseNexusDump(const std::string& text, TNexusDump& dump);

// The names of a path ("/a/b" gives "a", "b"; "." and empty names are
// left out) and a name joined to a group's path.
std::vector<std::string> NexusPathParts(const std::string& path);
std::string NexusJoinPath(const std::string& group, const std::string& name);

// True when `after` is `before` with the save applied (also under other
// names of the items it writes, and where soft links lead them); otherwise false with the first
// difference found, in words.
bool CompareSavedDumps(const TNexusDump& before, const TNexusDump& after, const TSavedFile& save,
                       std::string& difference);
