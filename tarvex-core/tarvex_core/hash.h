// The one hash of the program's tables: a 64-bit key, or a weak hash of one (a product, a sum
// of ids), mixed so that every bit of it reaches the low bits an open-addressing table indexes
// by.
#pragma once

#include <cstdint>

namespace tarvex {

// The finalizer of MurmurHash3: a bijection of 64-bit words, so distinct keys never collide
// before the table's mask is applied.
constexpr uint64_t hash_mix(uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ULL;
  key ^= key >> 33;
  return key;
}

} // namespace tarvex
