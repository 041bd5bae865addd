// Line and column of a byte offset, as the findings, the flow tools and the fixtures that name
// reads by where they stand count them. Lines and columns count from 1; columns count bytes. A
// line ends as it does for Python's tokenizer: at "\n", at "\r\n" and at a lone "\r".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace tarvex {

// Whether the byte at `at` is the last byte of a line end: a "\n", or a "\r" that no "\n"
// follows (the "\r" of a "\r\n" is not, so that every line end is counted once).
inline bool ends_line_at(std::string_view text, size_t at) {
  return text[at] == '\n' || (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'));
}

inline std::pair<size_t, size_t> line_and_column(std::string_view text, uint32_t offset) {
  size_t line = 1, line_start = 0;
  size_t end = offset < text.size() ? offset : text.size();
  for (size_t at = 0; at < end; ++at)
    if (ends_line_at(text, at)) {
      ++line;
      line_start = at + 1;
    }
  return {line, 1 + end - line_start};
}

} // namespace tarvex
