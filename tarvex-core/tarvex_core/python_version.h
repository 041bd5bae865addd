// The target Python version of an analysis, and the one parser that reads a user's version text
// (command line and configuration alike).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "tarvex_core/result.h"

namespace tarvex {

struct PythonVersion {
  uint8_t major = 3;
  uint8_t minor = 14;

  friend auto operator<=>(const PythonVersion &, const PythonVersion &) = default;
  bool at_least(uint8_t want_major, uint8_t want_minor) const {
    return *this >= PythonVersion{want_major, want_minor};
  }
};

inline constexpr PythonVersion kDefaultTargetPython{3, 14};

struct PythonVersionParseError {
  // The input with white space trimmed from both ends, letters as written.
  std::string text;

  std::string display() const;
};

Result<PythonVersion, PythonVersionParseError> parse_python_version(std::string_view text);

} // namespace tarvex
