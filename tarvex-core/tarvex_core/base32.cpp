/*
 * Shifts bytes through a bit buffer and emits one letter per five bits, high bits first.
 */
#include "tarvex_core/base32.h"

namespace tarvex {

std::string base32_encode(std::span<const uint8_t> bytes) {
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  out.reserve((bytes.size() * 8 + 4) / 5);
  uint32_t buffer = 0;
  int bits = 0;
  for (uint8_t byte : bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(alphabet[(buffer >> bits) & 0x1F]);
    }
  }
  // One input byte leaves 3 bits here, padded with two low zeros.
  if (bits > 0)
    out.push_back(alphabet[(buffer << (5 - bits)) & 0x1F]);
  return out;
}

} // namespace tarvex
