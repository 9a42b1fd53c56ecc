// The expansion of a script's includes: each line "inc=name;" is replaced by
// the lines of the file name + ".seq" in the sequences folder, whose own
// includes are expanded in turn.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// The most lines the includes of one script may bring in together. Only a
// fan of includes of great width and depth reaches it; an include that
// includes itself is refused before.
inline constexpr std::size_t kMaxIncludedLines = 10'000'000;

// The program lines of a script's text. Every line is cut after its first
// ";" (a line without one gains one); a line whose first four characters
// are "inc=" is replaced by the lines of folder / (name + ".seq"), expanded
// the same way, in place. Raises std::runtime_error, naming the include,
// when its file cannot be read or lies outside the folder, when it includes
// itself (directly or through other files: the message gives the way back to
// it), when the includes bring in more than `maxIncludedLines` lines, and
// when memory runs out ("inc=<name> : mémoire insuffisante", naming the
// include being expanded). Each file is read and resolved once per call,
// however often it is included.
std::vector<std::string> ExpandScriptIncludes(const std::vector<std::string>& text,
                                              const std::filesystem::path& folder,
                                              std::size_t maxIncludedLines = kMaxIncludedLines);
