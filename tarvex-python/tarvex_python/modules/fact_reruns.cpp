// Which module facts must run again in the next round: what each fact read while it ran, and
// the changes that mark those readers dirty. Most facts read nothing that changes after the
// first round, so skipping the clean ones makes every later round cost only what changed.
#include <algorithm>
#include <cstring>

#include "tarvex_python/modules/module_evaluation.h"

namespace tarvex {

// The readers are dirty until they run again, and running records what they read then, so
// the list starts over.
void ModuleEvaluation::notify(WatchList &list) {
  for (uint32_t at = list.head; at != kNone; at = watches_[at].next)
    dirty_[watches_[at].slot] = 1;
  list = WatchList{};
}

void ModuleEvaluation::mark_every_fact_dirty() {
  std::fill(dirty_.begin(), dirty_.end(), 1);
  clear_inner_attribute_slots();
}

// An attribute run runs as one fact, in the slot of its first fact; the others never run.
void ModuleEvaluation::clear_inner_attribute_slots() {
  for (size_t i = 0; i < attribute_run_last_.size(); i = attribute_run_last_[i] + 1)
    std::fill(dirty_.begin() + pass_slots_[5] + i + 1,
              dirty_.begin() + pass_slots_[5] + attribute_run_last_[i] + 1, 0);
}

// Keeps the flat copy of the module's doubts, and wakes the readers of its getattr hook:
// reading an attribute of a module reads whether the module's doubts hold module_getattr.
void ModuleEvaluation::note_module_uncertainty(ModuleId module, ModuleUncertainty code,
                                               bool added) {
  if (module.index() < module_doubt_bits_.size())
    module_doubt_bits_[module.index()] |= ModuleValue::bit(code);
  if (added && code == ModuleUncertainty::ModuleGetattr &&
      module.index() < getattr_readers_.size()) {
    has_getattr_hook_[module.index()] = 1;
    notify(getattr_readers_[module.index()]);
  }
}

// Eight bytes of the name at a time: a key is hashed at every namespace read, and a byte at a
// time made the hash a long chain of multiplications.
uint64_t ModuleEvaluation::key_hash(ModuleId module, std::string_view name) {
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

const ModuleEvaluation::NamespaceKey *
ModuleEvaluation::existing_namespace_key(ModuleId module, std::string_view name) const {
  if (key_slots_.empty())
    return nullptr;
  size_t mask = key_slots_.size() - 1;
  for (size_t at = size_t(key_hash(module, name)) & mask; key_slots_[at] != kNone;
       at = (at + 1) & mask) {
    const NamespaceKey &key = keys_[key_slots_[at]];
    if (key.module == module && key.name() == name)
      return &key;
  }
  return nullptr;
}

uint32_t ModuleEvaluation::namespace_key_index(ModuleId module, std::string_view name) const {
  auto probe = [&](ModuleId m, std::string_view n) {
    size_t mask = key_slots_.size() - 1;
    size_t at = size_t(key_hash(m, n)) & mask;
    while (key_slots_[at] != kNone) {
      const NamespaceKey &key = keys_[key_slots_[at]];
      if (key.module == m && key.name() == n)
        break;
      at = (at + 1) & mask;
    }
    return at;
  };
  if (key_slots_.empty())
    key_slots_.assign(4096, kNone);
  size_t at = probe(module, name);
  if (key_slots_[at] != kNone)
    return key_slots_[at];
  // Up to three quarters full: a module of a million names takes 2^21 slots, not 2^22.
  if ((keys_.size() + 1) * 4 > key_slots_.size() * 3) {
    key_slots_.assign(key_slots_.size() * 2, kNone);
    for (uint32_t k = 0; k < keys_.size(); ++k)
      key_slots_[probe(keys_[k].module, keys_[k].name())] = k;
    at = probe(module, name);
  }
  key_slots_[at] = uint32_t(keys_.size());
  std::string_view kept = key_names_.keep(name);
  keys_.push_back({.module = module, .name_size = uint32_t(kept.size()), .name_data = kept.data()});
  return key_slots_[at];
}

} // namespace tarvex
