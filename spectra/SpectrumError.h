// The error that spectrum operations raise to their caller when they refuse an
// input (an FFT length that is not a power of two, a block outside the grid,
// ...). The text is the message the windows show and that halts a script;
// when an operation throws it, nothing has been stored.
#pragma once

#include <stdexcept>
#include <string>

class ESpectrumError : public std::runtime_error {
 public:
  explicit ESpectrumError(const std::string& message) : std::runtime_error(message) {}
  explicit ESpectrumError(const char* message) : std::runtime_error(message) {}
};
