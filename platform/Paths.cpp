/*
 * Finds the folder of the running program once, from the /proc/self/exe link, unless an override
 * set under a mutex takes its place. It also turns names written with "\" into filesystem paths.
 * The other helpers split or rewrite names as plain text and never touch the filesystem.
 */
#include "platform/Paths.h"

#include <algorithm>
#include <mutex>

namespace paths {
namespace {

std::mutex gMutex;
std::filesystem::path gOverride;

std::filesystem::path DetectProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the current working folder stands in; if that also fails, ec is
  // set and an empty path comes back.
  if (ec || exe.empty()) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

}  // namespace

std::filesystem::path ProgramFolder() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // The override is checked on every call, so SetProgramFolder takes effect at once; an empty
    // override falls through to the detected folder.
    if (!gOverride.empty()) return gOverride;
  }
  // Detected on the first call that finds no override; later changes of the working folder do not
  // move it.
  static const std::filesystem::path detected = DetectProgramFolder();
  return detected;
}

void SetProgramFolder(const std::filesystem::path& folder) {
  std::lock_guard<std::mutex> lock(gMutex);
  gOverride = folder;
}

std::filesystem::path FromNativeName(const std::string& name) {
  std::string s = name;
  std::replace(s.begin(), s.end(), '\\', '/');
  return std::filesystem::path(s);
}

std::filesystem::path BesideProgram(const std::string& relative) {
  return ProgramFolder() / FromNativeName(relative);
}

std::filesystem::path JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return FromNativeName(name);
  return FromNativeName(folder) / FromNativeName(name);
}

std::string FileNamePart(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  // "a\b/c.txt" gives "a\b/", keeping the separator, so FolderPart followed by FileNamePart
  // rebuilds the text.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string SafeFileName(const std::string& name) {
  std::string s = name;
  std::replace(s.begin(), s.end(), '\\', '_');
  std::replace(s.begin(), s.end(), '/', '_');
  if (s.empty() || s == ".") return "_";
  if (s == "..") return "__";
  return s;
}

}  // namespace paths
