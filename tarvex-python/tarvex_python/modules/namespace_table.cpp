// The namespace table of module-level evaluation: open addressing over the keys, which stay
// where they were made.
#include "tarvex_python/modules/namespace_table.h"

#include <algorithm>
#include <cstring>

namespace tarvex {

// Eight bytes of the name at a time: a key is hashed at every namespace read, and a byte at a
// time made the hash a long chain of multiplications.
uint64_t NamespaceTable::hash(ModuleId module, std::string_view name) {
  constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
  uint64_t hash = (uint64_t(module.value) << 32 | name.size()) * kMultiplier;
  const char *bytes = name.data();
  size_t left = name.size();
  for (; left >= 8; bytes += 8, left -= 8) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  }
  if (left > 0) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, left);
    hash = (hash ^ word) * kMultiplier;
  }
  hash ^= hash >> 32;
  hash *= 0xbf58476d1ce4e5b9ull;
  return hash ^ (hash >> 29);
}

const NamespaceTable::Key *NamespaceTable::find(ModuleId module, std::string_view name) const {
  if (slots_.empty())
    return nullptr;
  size_t mask = slots_.size() - 1;
  for (size_t at = size_t(hash(module, name)) & mask; slots_[at] != kNone; at = (at + 1) & mask) {
    const Key &key = keys_[slots_[at]];
    if (key.module == module && key.name() == name)
      return &key;
  }
  return nullptr;
}

size_t NamespaceTable::probe(ModuleId module, std::string_view name) const {
  size_t mask = slots_.size() - 1;
  size_t at = size_t(hash(module, name)) & mask;
  while (slots_[at] != kNone) {
    const Key &key = keys_[slots_[at]];
    if (key.module == module && key.name() == name)
      break;
    at = (at + 1) & mask;
  }
  return at;
}

void NamespaceTable::reserve(size_t count) {
  // Up to three quarters full: a module of a million names takes 2^21 slots, not 2^22.
  size_t size = std::max<size_t>(slots_.size(), 4096);
  while (count * 4 > size * 3)
    size *= 2;
  if (size == slots_.size())
    return;
  slots_.assign(size, kNone);
  for (uint32_t k = 0; k < keys_.size(); ++k)
    slots_[probe(keys_[k].module, keys_[k].name())] = k;
}

uint32_t NamespaceTable::index(ModuleId module, std::string_view name) {
  if (slots_.empty())
    reserve(0);
  size_t at = probe(module, name);
  if (slots_[at] != kNone)
    return slots_[at];
  if ((keys_.size() + 1) * 4 > slots_.size() * 3) {
    reserve(keys_.size() + 1);
    at = probe(module, name);
  }
  slots_[at] = uint32_t(keys_.size());
  std::string_view kept = names_.keep(name);
  keys_.push_back({.module = module, .name_size = uint32_t(kept.size()), .name_data = kept.data()});
  return slots_[at];
}

} // namespace tarvex
