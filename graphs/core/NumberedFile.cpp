/*
 * Lists the plain files of a folder, sorts their names with ASCII letters folded to lower case
 * (byte order breaking ties), and returns the full path of the first name that contains the
 * number's decimal text, or an empty string.
 */
#include "graphs/core/NumberedFile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace {

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::string FindNumberedFile(const std::string& folder, long long number) {
  if (folder.empty()) return std::string();
  const fs::path dir = paths::FromNativeName(folder);
  std::error_code ec;
  std::vector<std::string> names;
  // A failure to open the folder or to advance ends the loop; the names gathered before the
  // failure are still searched.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_regular_file(kind)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string la = LowerAscii(a), lb = LowerAscii(b);
    return la != lb ? la < lb : a < b;
  });
  const std::string digits = std::to_string(number);
  for (const std::string& n : names)
    if (n.find(digits) != std::string::npos) return (dir / n).string();
  return std::string();
}
