#include "python_syntax/names.h"

#include <cstring>

namespace pysyntax {

inline uint32_t NameTable::hash(std::string_view s) {
  // Eight bytes per multiply: a byte-at-a-time hash would chain one multiply per byte of every
  // identifier the parser meets.
  const char *p = s.data();
  size_t n = s.size();
  uint64_t h = n * 0x9E3779B97F4A7C15ull;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  // The last bytes by two loads that may overlap (the length is in the hash already): the
  // eight ending the text, or for a short text its first and last four, or three single ones.
  uint64_t tail = 0;
  if (n != 0) {
    if (s.size() >= 8) {
      std::memcpy(&tail, s.data() + s.size() - 8, 8);
    } else if (n >= 4) {
      uint32_t first, last;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + n - 4, 4);
      tail = first | uint64_t(last) << 32;
    } else {
      tail = uint64_t(static_cast<unsigned char>(p[0])) |
             uint64_t(static_cast<unsigned char>(p[n / 2])) << 8 |
             uint64_t(static_cast<unsigned char>(p[n - 1])) << 16;
    }
  }
  h = (h ^ tail) * 0xc4ceb9fe1a85ec53ull;
  return static_cast<uint32_t>(h >> 32);
}

void NameTable::rehash() {
  size_t n = slots_.empty() ? 256 : slots_.size() * 2;
  slots_.assign(n, 0);
  for (uint32_t i = 0; i < texts_.size(); ++i) {
    size_t j = hash(texts_[i]) & (n - 1);
    while (slots_[j] != 0)
      j = (j + 1) & (n - 1);
    slots_[j] = i + 1;
  }
}

std::optional<NameId> NameTable::find(std::string_view text) const {
  if (slots_.empty())
    return std::nullopt;
  size_t mask = slots_.size() - 1;
  size_t j = hash(text) & mask;
  while (slots_[j] != 0) {
    if (texts_[slots_[j] - 1] == text)
      return NameId{slots_[j] - 1};
    j = (j + 1) & mask;
  }
  return std::nullopt;
}

// Whether two texts are the same, compared in words: nearly every call is a name the table holds,
// a few bytes long, where a call to memcmp costs more than the comparison.
[[gnu::always_inline]] inline bool same_text(std::string_view a, std::string_view b) {
  size_t n = a.size();
  if (n != b.size())
    return false;
  const char *p = a.data();
  const char *q = b.data();
  auto load8 = [](const char *at) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
  };
  auto load4 = [](const char *at) {
    uint32_t word;
    std::memcpy(&word, at, 4);
    return word;
  };
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8)
      if (load8(p + i) != load8(q + i))
        return false;
    return load8(p + n - 8) == load8(q + n - 8);
  }
  if (n >= 4)
    return load4(p) == load4(q) && load4(p + n - 4) == load4(q + n - 4);
  return n == 0 || (p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1]);
}

NameId NameTable::intern(std::string_view text) {
  if ((texts_.size() + 1) * 2 > slots_.size())
    rehash();
  size_t mask = slots_.size() - 1;
  size_t j = hash(text) & mask;
  while (uint32_t slot = slots_[j]) {
    if (same_text(texts_[slot - 1], text))
      return NameId{slot - 1};
    j = (j + 1) & mask;
  }
  return insert(text, j);
}

// Apart from the lookup, which nearly every call ends in, so that the lookup stays small.
NameId NameTable::insert(std::string_view text, size_t slot) {
  texts_.push_back(text);
  slots_[slot] = static_cast<uint32_t>(texts_.size());
  return NameId{static_cast<uint32_t>(texts_.size() - 1)};
}

} // namespace pysyntax
