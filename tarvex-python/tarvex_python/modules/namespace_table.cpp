// The namespace table of module-level evaluation: the flat index over the keys, which stay
// where they were made.
#include "tarvex_python/modules/namespace_table.h"

#include <algorithm>
#include <cstring>
#include <optional>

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
  std::optional<uint32_t> found = index_.find(hash(module, name), [&](uint32_t at) {
    return keys_[at].module == module && keys_[at].name() == name;
  });
  return found ? &keys_[*found] : nullptr;
}

// Up to three quarters full, and never below 4096 slots: evaluation asks for a few thousand keys
// even of a small project.
void NamespaceTable::reserve(size_t count) { index_.reserve(std::max<size_t>(count, 3072)); }

uint32_t NamespaceTable::index(ModuleId module, std::string_view name) {
  if (index_.size() == 0)
    reserve(0);
  return index_
      .find_or_insert(
          hash(module, name),
          [&](uint32_t at) { return keys_[at].module == module && keys_[at].name() == name; },
          [&] {
            std::string_view kept = names_.keep(name);
            keys_.push_back(
                {.module = module, .name_size = uint32_t(kept.size()), .name_data = kept.data()});
            return uint32_t(keys_.size() - 1);
          })
      .first;
}

} // namespace tarvex
