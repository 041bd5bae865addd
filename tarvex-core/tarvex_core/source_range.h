// A half-open byte range into one decoded source file.
#pragma once

#include <cstdint>

namespace tarvex {

struct SourceRange {
  uint32_t start = 0;
  uint32_t end = 0;

  friend bool operator==(const SourceRange &, const SourceRange &) = default;
};

} // namespace tarvex
