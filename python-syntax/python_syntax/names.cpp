#include "python_syntax/names.h"

#include <cstring>

namespace pysyntax {

uint32_t NameTable::hash(std::string_view s) {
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
  uint64_t tail = 0;
  for (size_t i = 0; i < n; ++i)
    tail |= uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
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

NameId NameTable::intern(std::string_view text) {
  if ((texts_.size() + 1) * 2 > slots_.size())
    rehash();
  size_t mask = slots_.size() - 1;
  size_t j = hash(text) & mask;
  while (slots_[j] != 0) {
    if (texts_[slots_[j] - 1] == text)
      return NameId{slots_[j] - 1};
    j = (j + 1) & mask;
  }
  texts_.push_back(text);
  slots_[j] = static_cast<uint32_t>(texts_.size());
  return NameId{static_cast<uint32_t>(texts_.size() - 1)};
}

} // namespace pysyntax
