// Line and column of a byte offset, for the flow tools and fixtures that name reads by where
// they stand. Lines and columns count from 1; columns count bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace tarvex {

inline std::pair<size_t, size_t> line_and_column(std::string_view text, uint32_t offset) {
  size_t line = 1, column = 1;
  for (uint32_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

} // namespace tarvex
