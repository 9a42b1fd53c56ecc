// The errors the reflectivity model raises to its callers. The windows show
// their text in the standard error box; when one is raised while reading a
// file, a table or the clipboard, the model objects keep what they held.
#pragma once

#include <stdexcept>
#include <string>

// An index or a count outside its allowed range (a range check of the model's
// arrays, or the vector library's "Indx > Length-1").
class ERangeError : public std::out_of_range {
 public:
  explicit ERangeError(const std::string& message) : std::out_of_range(message) {}
};

// Any other failure of a model operation (a file that cannot be read or
// written, a mode word the calculation does not know).
class EModelError : public std::runtime_error {
 public:
  explicit EModelError(const std::string& message) : std::runtime_error(message) {}
};

// The two texts the range errors start with.
inline constexpr const char* kRangeCheckError = "Range check error";
inline constexpr const char* kIndexError = "Indx > Length-1";
