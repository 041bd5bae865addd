// Byte ranges into a module's decoded source text.
#pragma once

#include <cstdint>

namespace pysyntax {

// A half-open range [start, end) of byte offsets into the decoded source text.
struct SourceRange {
  uint32_t start = 0;
  uint32_t end = 0;

  uint32_t size() const { return end - start; }
  bool empty() const { return start == end; }
  friend bool operator==(SourceRange a, SourceRange b) {
    return a.start == b.start && a.end == b.end;
  }
};

} // namespace pysyntax
