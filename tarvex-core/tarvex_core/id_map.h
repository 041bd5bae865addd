// The dense id map: ids of one table to 32-bit values, an array indexed by id where the ids are
// dense and a hash map only for ids beyond the table's records.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace tarvex {

// A map from ids to 32-bit values (ids or counts): a dense array of four-byte slots over the
// keys below the highest one given so far, so that a module of a million symbols costs four bytes
// a symbol and no hashing. The caller tells how many ids of the key's table are in use: a key
// below that count goes to the array however far it is from the keys seen so far (the keys of
// one module arrive in no particular order), and only a key beyond it, which names no record yet,
// goes to a hash map, so memory follows the number of ids in use.
template <typename Key, typename Value> class IdMap {
public:
  std::optional<Value> find(Key key) const {
    if (key.index() < dense_.size()) {
      uint32_t slot = dense_[key.index()];
      if (slot == kNone)
        return std::nullopt;
      return Value(slot);
    }
    if (sparse_.empty())
      return std::nullopt;
    auto found = sparse_.find(key);
    return found == sparse_.end() ? std::nullopt : std::optional<Value>(found->second);
  }

  // Gives `key` its value; `ids_in_use` is the size of the table the key indexes.
  void set(Key key, Value value, size_t ids_in_use) {
    assert(raw(value) != kNone);
    size_t index = key.index();
    if (index >= dense_.size() && index < std::max<size_t>({1024, 2 * dense_.size(), ids_in_use})) {
      // Grow at least geometrically, so that the far entries the array now covers are taken over
      // (every key has one home) in a few passes however the keys arrive.
      dense_.resize(std::max(index + 1, 2 * dense_.size()), kNone);
      for (auto it = sparse_.begin(); it != sparse_.end();) {
        if (it->first.index() < dense_.size()) {
          dense_[it->first.index()] = raw(it->second);
          it = sparse_.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (index < dense_.size())
      dense_[index] = raw(value);
    else
      sparse_.insert_or_assign(key, value);
  }

private:
  static constexpr uint32_t kNone = UINT32_MAX; // an empty slot; no value reaches it
  static uint32_t raw(Value value) {
    if constexpr (std::is_integral_v<Value>)
      return value;
    else
      return value.value;
  }

  std::vector<uint32_t> dense_;
  std::unordered_map<Key, Value> sparse_;
};

} // namespace tarvex
