// The one hash of the program's tables: a 64-bit key, or a weak hash of one (a product, a sum
// of ids), mixed so that every bit of it reaches the low bits an open-addressing table indexes
// by; a sequence of words folded into one; and a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// Folds one more word into a running hash, so that the order of the words counts: the hash of
// a sequence of ids, or of a text's words. A table mixes the result with hash_mix.
constexpr uint64_t hash_combine(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * 0x9e3779b97f4a7c15ULL;
  return hash ^ (hash >> 29);
}

// The last 1 to 7 bytes of a text as the low bytes of a word, the rest zero: the word a copy of
// those bytes into a zeroed word gives (on this little-endian machine). A copy of a variable
// length is compiled to a loop of single-byte stores; two overlapping loads are no loop, and the
// overlapped bytes are the same on both sides of the `|`.
inline uint64_t tail_word(const char *bytes, size_t left) {
  if (left >= 4) {
    uint32_t low, high;
    std::memcpy(&low, bytes, 4);
    std::memcpy(&high, bytes + left - 4, 4);
    return uint64_t(low) | uint64_t(high) << ((left - 4) * 8);
  }
  auto byte = [&](size_t at) { return uint64_t(static_cast<unsigned char>(bytes[at])) << (at * 8); };
  return byte(0) | byte(left / 2) | byte(left - 1);
}

// The hash of a text under `seed` (the module of a module-level name, say), mixed. Eight bytes
// at a time: names are hashed at every namespace read, and a byte at a time made the hash a long
// chain of multiplications.
inline uint64_t hash_text(std::string_view text, uint64_t seed = 0) {
  // A start of zero would swallow leading zero words: seed 1 with no text would hash as seed 0
  // with one zero byte.
  uint64_t hash = hash_combine(hash_combine(0x243f6a8885a308d3ULL, seed), text.size());
  const char *bytes = text.data();
  size_t left = text.size();
  for (; left >= 8; bytes += 8, left -= 8) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    hash = hash_combine(hash, word);
  }
  if (left > 0)
    hash = hash_combine(hash, tail_word(bytes, left));
  return hash_mix(hash);
}

} // namespace tarvex
