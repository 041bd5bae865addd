// A module's line ends held for finding the line and column of many offsets: each line end by
// the low 16 bits of its offset, with where each 64 KiB block of the text starts among them,
// two bytes a line where the offsets themselves take four.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tarvex {

struct SourcePosition {
  uint32_t line = 1;
  uint32_t column = 1;
};

class NewlineTable {
public:
  NewlineTable() = default;
  // The table of the text's line ends ("\n", "\r\n" or a lone "\r"), given ascending by the
  // offsets of their last bytes.
  NewlineTable(std::span<const uint32_t> newlines, size_t text_size);

  // The position of `offset` in a text of `text_size` bytes, the one this table was made from:
  // the same as position_from_newlines over the offsets it was made from.
  [[nodiscard]] SourcePosition position(size_t text_size, uint32_t offset) const;

  // How many line ends the text has, and the offset of the one at `at` (below size()).
  [[nodiscard]] size_t size() const { return low_.size(); }
  [[nodiscard]] uint32_t offset(size_t at) const;

private:
  static constexpr unsigned kBlockBits = 16;

  // Per line end, the low bits of its offset.
  std::vector<uint16_t> low_;
  // Per block of the text, and one past the last, the index of its first line end.
  std::vector<uint32_t> block_starts_;
};

} // namespace tarvex
