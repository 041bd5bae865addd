// The namespaces of module-level evaluation: one key per (module, name) asked for, present or
// not yet, holding the entry's value, found by one hash probe. Keys are numbered in the order
// they were made and never move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "tarvex_core/flat_id_index.h"
#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_core/semantic/text_pool.h"
#include "tarvex_python/modules/module_value.h"

namespace tarvex {

class NamespaceTable {
public:
  // One (module, name) of the namespace, present or not yet: readers of an absent entry must
  // hear when it appears (who read which key is kept by number, apart from the table).
  struct Key {
    ModuleId module;
    uint32_t name_size : 31 = 0;
    uint32_t present : 1 = 0;
    const char *name_data = nullptr; // kept in `names_`
    ModuleValue value;               // the entry, when present

    std::string_view name() const { return {name_data, name_size}; }
  };
  static_assert(sizeof(Key) == 56,
                "a key per module-level name: the name's size shares a word with the module id");

  // Room for `count` keys without growing: a table that grows by doubling hashes every key made
  // so far again at each step.
  void reserve(size_t count);
  // The number of the key, made when absent.
  uint32_t index(ModuleId module, std::string_view name);
  // The key without making one: null when it was never asked for.
  const Key *find(ModuleId module, std::string_view name) const;
  // Its number, the same way.
  std::optional<uint32_t> find_index(ModuleId module, std::string_view name) const;
  Key &operator[](uint32_t index) { return keys_[index]; }
  const Key &operator[](uint32_t index) const { return keys_[index]; }
  // Every key, in the order they were made.
  const std::deque<Key> &keys() const { return keys_; }

private:
  static uint64_t hash(ModuleId module, std::string_view name);

  std::deque<Key> keys_;
  // The names of the keys side by side in a few large blocks: a string per key would take 32
  // bytes, more than most module-level names and twice the key's view of it.
  TextPool names_;
  FlatIdIndex index_; // (module, name) -> key number, the keys read from keys_
};

} // namespace tarvex
