#include "script/core/ScriptIncludes.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <new>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "platform/MemoryLimit.h"
#include "platform/Paths.h"
#include "platform/TextLines.h"

namespace {

// Cuts a line after its first ";", adding one where there is none.
void CutAfterSemicolon(std::string& entry) {
  std::size_t semi = entry.find(';');
  if (semi == std::string::npos) {
    entry += ';';
    semi = entry.size() - 1;
  }
  entry.resize(semi + 1);
}

bool IsInclude(const std::string& entry) { return entry.compare(0, 4, "inc=") == 0; }

// The name an include line gives (the text between "inc=" and its ";").
void TakeIncludeName(const std::string& entry, std::string& name) {
  name.assign(entry, 4, entry.size() - 5);
}

// The file an include names, inside the folder; empty when it leads outside.
std::filesystem::path IncludedFile(const std::filesystem::path& folder, const std::string& name) {
  const std::filesystem::path relative = paths::FromNativeName(name + ".seq");
  const std::filesystem::path file = (folder / relative).lexically_normal();
  const std::filesystem::path inside = file.lexically_relative(folder);
  if (relative.is_absolute() || inside.empty() || *inside.begin() == "..") return {};
  return file;
}

// The file as the system finds it (links followed), so that two names of one
// file are recognised as one.
std::filesystem::path Resolved(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(file, ec);
  return ec ? file : resolved;
}

constexpr int kPlainLine = -1;   // a line that is no include
constexpr int kUnresolved = -2;  // an include whose file is not looked up yet
constexpr std::size_t kNotCounted = static_cast<std::size_t>(-1);

// One script text: the script itself (number 0) or a file its includes name.
// Each file is read and resolved once per expansion, however often it is
// included; what it brings in is counted once it has been walked through.
struct ScriptSource {
  std::vector<std::string> lines;      // cut after their first ";"
  std::vector<int> includes;           // per line: the source it includes, or kPlainLine
  std::size_t included = kNotCounted;  // lines its includes bring in, its own counted
  std::size_t statements = 0;          // program lines it expands to
  std::uint64_t textBytes = 0;         // memory the texts of those lines take beyond their strings
  std::uint64_t ownTextBytes = 0;      // the same for its own lines that are no include
  bool open = false;                   // being walked through (an include back to it is a cycle)
};

// A source being walked through: where it stands, the name its include gave,
// and the counts as they were when it was entered.
struct Frame {
  int source;
  std::size_t next = 0;
  std::string name;
  std::size_t includedBefore = 0;
  std::size_t statementsBefore = 0;
  std::uint64_t textBytesBefore = 0;
};

// The memory a copy of the line takes beyond its string: none for a short
// text held inside the string, else the text, its end mark and the
// allocator's bookkeeping.
std::uint64_t TextBytes(const std::string& line) {
  static const std::size_t inside = std::string().capacity();
  return line.size() <= inside ? 0 : line.size() + 1 + 2 * sizeof(void*);
}

class IncludeExpansion {
 public:
  IncludeExpansion(const std::filesystem::path& folder, std::size_t maxIncludedLines)
      : folder_(folder.lexically_normal()), maxIncluded_(maxIncludedLines) {}

  std::vector<std::string> Run(const std::vector<std::string>& text) {
    try {
      AddSource(text);
      Count();
      return Emit();
    } catch (const std::bad_alloc&) {
      // Give back what the expansion holds before the message is written.
      const std::string name = TakeShortOfMemoryName();
      sources_ = {};
      bySpelling_ = {};
      byFile_ = {};
      program_ = {};
      throw std::runtime_error(
          (name.empty() ? std::string("préparation du script") : "inc=" + name) +
          " : mémoire insuffisante");
    }
  }

 private:
  int AddSource(std::vector<std::string> lines) {
    ScriptSource source;
    source.lines = std::move(lines);
    source.includes.resize(source.lines.size(), kPlainLine);
    for (std::size_t i = 0; i < source.lines.size(); ++i) {
      CutAfterSemicolon(source.lines[i]);
      if (IsInclude(source.lines[i]))
        source.includes[i] = kUnresolved;
      else
        source.ownTextBytes += TextBytes(source.lines[i]);
    }
    sources_.push_back(std::move(source));
    return static_cast<int>(sources_.size() - 1);
  }

  // The source the include `name` gives, read on its first use. Two names of
  // one file (links, "sub\..\a") share it.
  int Source(const std::string& name) {
    if (const auto known = bySpelling_.find(name); known != bySpelling_.end()) return known->second;
    const std::filesystem::path file = IncludedFile(folder_, name);
    if (file.empty()) throw std::runtime_error("Cannot open file \"" + name + ".seq\"");
    const std::string resolved = Resolved(file).string();
    int source = 0;
    if (const auto known = byFile_.find(resolved); known != byFile_.end()) {
      source = known->second;
    } else {
      std::vector<std::string> lines;
      if (!textlines::ReadTextFile(file, lines))
        throw std::runtime_error("Cannot open file \"" + file.string() + "\"");
      source = AddSource(std::move(lines));
      byFile_.emplace(resolved, source);
    }
    bySpelling_.emplace(name, source);
    return source;
  }

  // Walks through the includes in program order, each file's lines once,
  // and counts the lines they bring in and the program lines they give.
  // Raises the errors in the order a line-by-line expansion meets them: a
  // file that cannot be read, a cycle, the bound reached (a file counted
  // before whose lines would pass the bound is walked again to name the
  // include that reaches it).
  void Count() {
    std::size_t included = 0;
    std::size_t statements = 0;
    std::uint64_t textBytes = 0;
    frames_.push_back({0, 0, {}, 0, 0, 0});
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      ScriptSource& source = sources_[static_cast<std::size_t>(frame.source)];
      if (frame.next == source.lines.size()) {
        source.open = false;
        source.included = included - frame.includedBefore;
        source.statements = statements - frame.statementsBefore;
        source.textBytes = textBytes - frame.textBytesBefore;
        frames_.pop_back();
        continue;
      }
      const std::size_t line = frame.next++;
      if (source.includes[line] == kPlainLine) {
        ++statements;
        textBytes += TextBytes(source.lines[line]);
        continue;
      }
      TakeIncludeName(source.lines[line], naming_);
      const int from = frame.source;
      int target = source.includes[line];
      if (target == kUnresolved) {
        target = Source(naming_);  // may add sources: `source` and `frame` are not used below
        sources_[static_cast<std::size_t>(from)].includes[line] = target;
      }
      ScriptSource& included_source = sources_[static_cast<std::size_t>(target)];
      if (included_source.open) ThrowCycle(target);
      if (included_source.included != kNotCounted &&
          included_source.included <= maxIncluded_ - std::min(included, maxIncluded_)) {
        included += included_source.included;
        statements += included_source.statements;
        textBytes += included_source.textBytes;
        naming_.clear();
        continue;
      }
      const std::size_t before = included;
      included += included_source.lines.size();
      if (included > maxIncluded_)
        throw std::runtime_error("Include bound reached: with \"" + naming_ +
                                 "\" the includes of this script bring in more than " +
                                 std::to_string(maxIncluded_) + " lines");
      included_source.open = true;
      frames_.push_back({target, 0, naming_, before, statements, textBytes});
      naming_.clear();
    }
    statements_ = statements;
  }

  [[noreturn]] void ThrowCycle(int target) const {
    std::size_t k = 1;
    while (frames_[k].source != target) ++k;
    std::string way;
    for (std::size_t j = k; j < frames_.size(); ++j) way += "\"" + frames_[j].name + "\" -> ";
    throw std::runtime_error("Include cycle: \"" + frames_[k].name + "\" includes itself (" + way +
                             "\"" + naming_ + "\")");
  }

  // The program lines, every include replaced by its file's lines in place.
  // Room is made include by include, so that memory running out names the
  // include whose lines did not fit. What is left under the memory limits is
  // read once, when the program is large enough to matter or a small one
  // does not fit beside what small requests took since the limits were last
  // read: an include whose lines would not fit in it is refused as when
  // memory runs out (inside a control group the kernel would stop the
  // process instead). A small program may take the reserve kept for texts
  // and lists: a short script (of deletions, say) still runs once the
  // user's maps have filled the memory up to the reserve.
  std::vector<std::string> Emit() {
    const ScriptSource& script = sources_[0];
    const std::uint64_t whole = std::uint64_t{statements_} * sizeof(std::string) + script.textBytes;
    if (whole >= memlimit::kSmallRequestBytes)
      room_ = memlimit::RoomLeft();
    else if (!memlimit::FitsInFreeMemory(whole))
      room_ = memlimit::RoomLeft(0);
    frames_.push_back({0, 0, {}, 0, 0, 0});
    std::size_t statements = script.statements;
    for (int target : script.includes)
      if (target != kPlainLine) statements -= sources_[static_cast<std::size_t>(target)].statements;
    MakeRoom(statements, script.ownTextBytes);
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      const ScriptSource& source = sources_[static_cast<std::size_t>(frame.source)];
      if (frame.next == source.lines.size()) {
        frames_.pop_back();
        continue;
      }
      const std::size_t line = frame.next++;
      const int target = source.includes[line];
      if (target == kPlainLine) {
        program_.push_back(source.lines[line]);
        continue;
      }
      TakeIncludeName(source.lines[line], naming_);
      const ScriptSource& included = sources_[static_cast<std::size_t>(target)];
      MakeRoom(included.statements, included.ownTextBytes);
      frames_.push_back({target, 0, naming_, 0, 0});
      naming_.clear();
    }
    return std::move(program_);
  }

  // Room for `more` program lines whose texts take `moreTextBytes`, growing
  // as a vector does but never beyond the program's known length. Throws
  // std::bad_alloc when the program would then hold more than the room left
  // (the old array of lines counts while the new one is filled).
  void MakeRoom(std::size_t more, std::uint64_t moreTextBytes) {
    const std::size_t needed = program_.size() + more;
    std::size_t capacity = program_.capacity();
    if (needed > capacity) capacity = std::min(std::max(needed, 2 * capacity), statements_);
    std::uint64_t peak = std::uint64_t{capacity} * sizeof(std::string) + textHeld_ + moreTextBytes;
    if (capacity > program_.capacity())
      peak += std::uint64_t{program_.capacity()} * sizeof(std::string);
    if (peak > room_) throw std::bad_alloc();
    textHeld_ += moreTextBytes;
    if (capacity > program_.capacity()) program_.reserve(capacity);
  }

  // The include being handled when memory ran out: the one whose line was
  // being taken, else the innermost one being walked through (none: the
  // script's own lines).
  // Moved out, so that taking it needs no memory.
  std::string TakeShortOfMemoryName() {
    if (!naming_.empty()) return std::move(naming_);
    return frames_.empty() ? std::string() : std::move(frames_.back().name);
  }

  std::filesystem::path folder_;
  std::size_t maxIncluded_;
  std::vector<ScriptSource> sources_;
  std::unordered_map<std::string, int> bySpelling_;
  std::map<std::string, int> byFile_;
  std::vector<Frame> frames_;
  std::string naming_;  // the include whose line is being taken
  std::size_t statements_ = 0;
  std::vector<std::string> program_;
  std::uint64_t room_ = std::numeric_limits<std::uint64_t>::max();  // memory left for the program
  std::uint64_t textHeld_ = 0;  // what the texts of the program's lines take so far
};

}  // namespace

std::vector<std::string> ExpandScriptIncludes(const std::vector<std::string>& text,
                                              const std::filesystem::path& folder,
                                              std::size_t maxIncludedLines) {
  return IncludeExpansion(folder, maxIncludedLines).Run(text);
}
