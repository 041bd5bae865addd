// The namespace table of module-level evaluation: the flat index over the keys, which stay
// where they were made.
#include "tarvex_python/modules/namespace_table.h"

#include <algorithm>
#include <optional>

#include "tarvex_core/hash.h"

namespace tarvex {

uint64_t NamespaceTable::hash(ModuleId module, std::string_view name) {
  return hash_text(name, module.value);
}

const NamespaceTable::Key *NamespaceTable::find(ModuleId module, std::string_view name) const {
  std::optional<uint32_t> found = find_index(module, name);
  return found ? &keys_[*found] : nullptr;
}

std::optional<uint32_t> NamespaceTable::find_index(ModuleId module, std::string_view name) const {
  return index_.find(hash(module, name), [&](uint32_t at) {
    return keys_[at].module == module && keys_[at].name() == name;
  });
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
