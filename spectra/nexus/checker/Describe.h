// The comparison of an HDF5 file before and after a spectrum save: the
// items the save writes hold what it wrote, everything else (every link,
// group, data item, named type and attribute) is as it was. It runs in
// checker processes only (both files may be damaged).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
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
// wrongly in one process does not read the same way in the other. Links are
// listed, not followed, and data stored in other files are described by
// where they are, never read; but when the description opens a virtual data
// item, the library opens that item's source files (for reading only) to
// learn its extent.
//
// The entries, sorted by key, are kept as lines of one text ("key", a tab,
// "value"): a file of a million objects is described in a few hundred bytes
// each, and a description read back costs little more than its text.
class TNexusDump {
 public:
  using TEntry = std::pair<std::string_view, std::string_view>;

  // While a description is made: entries in any order (keys and values
  // without tabs and line ends). Finish sorts them; of entries with the same
  // key the last one added stays.
  void Add(std::string_view key, std::string_view value);
  void Finish();
  void Clear();
  // The text of NexusDumpText ("key\tvalue" lines, then "end"); false when
  // it is malformed.
  bool Parse(std::string text);
  // The lines of the sorted entries and "end".
  std::string Text() const;

  bool Has(std::string_view key) const;
  // The value of `key`, empty when there is none.
  std::string_view Find(std::string_view key) const;
  std::size_t Size() const { return entries_.size(); }
  TEntry At(std::size_t n) const;

  class TIterator {
   public:
    TIterator(const TNexusDump* dump, std::size_t n) : dump_(dump), n_(n) {}
    TEntry operator*() const { return dump_->At(n_); }
    TIterator& operator++() {
      ++n_;
      return *this;
    }
    bool operator!=(const TIterator& other) const { return n_ != other.n_; }

   private:
    const TNexusDump* dump_;
    std::size_t n_;
  };
  TIterator begin() const { return TIterator(this, 0); }
  TIterator end() const { return TIterator(this, entries_.size()); }

 private:
  struct TSpan {
    uint64_t at;  // of the key in text_
    uint32_t key, value;
  };
  std::string_view KeyOf(const TSpan& span) const {
    return std::string_view(text_).substr(span.at, span.key);
  }
  void SortAndKeepLast();
  std::string text_;
  std::vector<TSpan> entries_;
};

// False with the reason when the file or one of its parts cannot be read.
// The data items `decode` leads to (soft links followed) are also decoded as
// 64-bit floats, for the comparison of what a save wrote.
// `announce` is told the number of links as they are listed (in steps of
// ten thousand, and the rest once all are), before the objects are
// described, and then the attributes of the objects as they are met (in
// steps of at least a thousand): the work grows with both.
bool DumpNexusFile(const std::string& file, TNexusDump& dump, std::string& why,
                   const std::vector<std::string>& decode = {},
                   const std::function<void(unsigned long long)>& announce = {});
std::string NexusDumpText(const TNexusDump& dump);
bool ParseNexusDump(std::string text, TNexusDump& dump);

// The names of a path ("/a/b" gives "a", "b"; "." and empty names are
// left out) and a name joined to a group's path.
std::vector<std::string> NexusPathParts(const std::string& path);
std::string NexusJoinPath(const std::string& group, const std::string& name);

// One link of a file, as a walk along a path meets it.
struct TNexusLink {
  enum Kind { Absent, Hard, Soft, External, Unreadable } kind = Absent;
  std::string value;  // a soft link's target; an external link's packed value
};
using TNexusLinkLookup = std::function<TNexusLink(const std::string& path)>;

// Where a path leads inside the file. Every part of it may be a soft link:
// each is followed as the library follows it when it opens an object by
// name (a relative target from the group that holds the link, at most 16
// links on one walk). The walk ends at the first part that is absent, an
// external link or unreadable (`stop` says which, `stoppedAt` is its path);
// `path` is then that part's path with the rest of the path after it.
struct TNexusWalk {
  std::string path;
  TNexusLink stop;  // kind Hard when every part was found
  std::string stoppedAt;
  // When the absent part lies inside the target of the last soft link
  // followed: that link leads nowhere, "L is a soft link to T, which does
  // not exist"; otherwise empty.
  std::string dangling;
  // When the walk met more soft links than the library follows (a cycle of
  // links, or a chain too long): "L is a soft link that loops or leads through
  // more than 16 soft links", L the soft link of the path asked for that the
  // walk was following; otherwise empty.
  std::string looping;
};
TNexusWalk NexusWalkPath(const std::string& path, const TNexusLinkLookup& lookup);
// The link `path` of an open HDF5 file (its groups on the way reached
// through the library, which follows their soft links itself).
TNexusLink NexusFileLink(int64_t fid, const std::string& path);

// True when `after` is `before` with the save applied (also under other
// names of the items it writes, and where soft links lead them); otherwise false with the first
// difference found, in words.
bool CompareSavedDumps(const TNexusDump& before, const TNexusDump& after, const TSavedFile& save,
                       std::string& difference);
