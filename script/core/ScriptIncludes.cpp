#include "script/core/ScriptIncludes.h"

#include <stdexcept>
#include <system_error>

#include "platform/Paths.h"
#include "platform/TextLines.h"

namespace {

// One file being expanded: its lines, the next one to take, the name its
// include gave and the file it names (resolved, to recognise it again).
struct IncludeFrame {
  std::vector<std::string> lines;
  std::size_t next = 0;
  std::string name;
  std::filesystem::path file;
};

// Cuts a line after its first ";", adding one where there is none.
void CutAfterSemicolon(std::string& entry) {
  std::size_t semi = entry.find(';');
  if (semi == std::string::npos) {
    entry += ';';
    semi = entry.size() - 1;
  }
  entry.resize(semi + 1);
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

}  // namespace

std::vector<std::string> ExpandScriptIncludes(const std::vector<std::string>& text,
                                              const std::filesystem::path& folder,
                                              std::size_t maxIncludedLines) {
  const std::filesystem::path base = folder.lexically_normal();
  std::vector<std::string> program;
  std::size_t included = 0;  // lines brought in by includes, all together
  std::vector<IncludeFrame> open;
  open.push_back({text, 0, {}, {}});
  while (!open.empty()) {
    if (open.back().next == open.back().lines.size()) {
      open.pop_back();
      continue;
    }
    IncludeFrame& frame = open.back();
    std::string entry = std::move(frame.lines[frame.next++]);
    CutAfterSemicolon(entry);
    if (entry.compare(0, 4, "inc=") != 0) {
      program.push_back(std::move(entry));
      continue;
    }
    const std::string name = entry.substr(4, entry.size() - 5);
    const std::filesystem::path file = IncludedFile(base, name);
    if (file.empty()) throw std::runtime_error("Cannot open file \"" + name + ".seq\"");
    const std::filesystem::path resolved = Resolved(file);
    for (std::size_t k = 1; k < open.size(); ++k) {
      if (open[k].file != resolved) continue;
      std::string way;
      for (std::size_t j = k; j < open.size(); ++j) way += "\"" + open[j].name + "\" -> ";
      throw std::runtime_error("Include cycle: \"" + open[k].name + "\" includes itself (" + way +
                               "\"" + name + "\")");
    }
    std::vector<std::string> lines;
    if (!textlines::ReadTextFile(file, lines))
      throw std::runtime_error("Cannot open file \"" + file.string() + "\"");
    included += lines.size();
    if (included > maxIncludedLines)
      throw std::runtime_error("Include bound reached: with \"" + name +
                               "\" the includes of this script bring in more than " +
                               std::to_string(maxIncludedLines) + " lines");
    open.push_back({std::move(lines), 0, name, resolved});
  }
  return program;
}
