// The compact newline table: a search within one 64 KiB block of low offset bits, and the
// block of a line end found from the block starts.
#include "tarvex_python/findings/newline_table.h"

#include <algorithm>

namespace tarvex {

NewlineTable::NewlineTable(std::span<const uint32_t> newlines, size_t text_size)
    : low_(newlines.size()), block_starts_((text_size >> kBlockBits) + 2, 0) {
  for (size_t at = 0; at < newlines.size(); ++at) {
    low_[at] = static_cast<uint16_t>(newlines[at]);
    ++block_starts_[(newlines[at] >> kBlockBits) + 1];
  }
  for (size_t block = 1; block < block_starts_.size(); ++block)
    block_starts_[block] += block_starts_[block - 1];
}

uint32_t NewlineTable::offset(size_t at) const {
  // The last block whose first line end is at or before `at`.
  size_t block = static_cast<size_t>(std::upper_bound(block_starts_.begin(), block_starts_.end(),
                                                      static_cast<uint32_t>(at)) -
                                     block_starts_.begin()) -
                 1;
  return static_cast<uint32_t>(block << kBlockBits) | low_[at];
}

SourcePosition NewlineTable::position(size_t text_size, uint32_t offset) const {
  uint32_t end = static_cast<uint32_t>(std::min<size_t>(offset, text_size));
  // The line ends among the first `end` bytes: those of the blocks before end's, and those of
  // its own block below its low bits.
  size_t block = end >> kBlockBits;
  auto first = low_.begin() + block_starts_[block];
  auto last = low_.begin() + block_starts_[block + 1];
  size_t before =
      static_cast<size_t>(std::lower_bound(first, last, static_cast<uint16_t>(end)) - low_.begin());
  uint32_t line_start = 0;
  if (before > 0)
    line_start = (before > block_starts_[block]
                      ? static_cast<uint32_t>(block << kBlockBits) | low_[before - 1]
                      : this->offset(before - 1)) +
                 1;
  return {static_cast<uint32_t>(1 + before), 1 + end - line_start};
}

} // namespace tarvex
