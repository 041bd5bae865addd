// The program's one open-addressing hash table: it maps keys to 32-bit ids whose keys live
// elsewhere (in the table the ids index), asking the caller to hash a key and to tell whether an
// id holds it, so an index over records needs no copy of their keys. 8-byte slots: an entry
// costs a few bytes and no allocation of its own, where a node-based map spends a heap node and
// a bucket per entry. Hashes given to it are mixed by hash_mix (or as well spread).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tarvex_core/hash.h"

namespace tarvex {

class FlatIdIndex {
public:
  // The id whose key has this hash and for which `matches(id)` holds, if any.
  template <typename Matches> std::optional<uint32_t> find(uint64_t hash, Matches matches) const {
    if (slots_.empty())
      return std::nullopt;
    uint32_t short_hash = static_cast<uint32_t>(hash);
    size_t mask = slots_.size() - 1;
    for (size_t at = short_hash & mask;; at = (at + 1) & mask) {
      const Slot &slot = slots_[at];
      if (slot.id_plus_one == 0)
        return std::nullopt;
      if (slot.hash == short_hash && matches(slot.id_plus_one - 1))
        return slot.id_plus_one - 1;
    }
  }

  // find(), and when it finds nothing, adds the id `add()` returns (having appended the record
  // it names) in the same probe: the id found or added, and whether it was added. Should add()
  // throw, nothing is added.
  template <typename Matches, typename Add>
  std::pair<uint32_t, bool> find_or_insert(uint64_t hash, Matches matches, Add add) {
    if ((count_ + 1) * 4 > slots_.size() * 3)
      grow();
    uint32_t short_hash = static_cast<uint32_t>(hash);
    size_t mask = slots_.size() - 1;
    for (size_t at = short_hash & mask;; at = (at + 1) & mask) {
      Slot &slot = slots_[at];
      if (slot.id_plus_one == 0) {
        uint32_t id = add();
        slot = Slot{id + 1, short_hash};
        ++count_;
        return {id, true};
      }
      if (slot.hash == short_hash && matches(slot.id_plus_one - 1))
        return {slot.id_plus_one - 1, false};
    }
  }

  // Adds an id that find() does not give for its key.
  void insert(uint64_t hash, uint32_t id) {
    if ((count_ + 1) * 4 > slots_.size() * 3)
      grow();
    place(Slot{id + 1, static_cast<uint32_t>(hash)});
    ++count_;
  }

  size_t size() const { return count_; }

  // Room for `count` ids without growing.
  void reserve(size_t count) {
    size_t slots = slots_.empty() ? 16 : slots_.size();
    while (count * 4 > slots * 3)
      slots *= 2;
    if (slots > slots_.size()) {
      // The index is unchanged when the bigger array cannot be had.
      std::vector<Slot> old(slots, Slot{});
      old.swap(slots_);
      for (const Slot &slot : old)
        if (slot.id_plus_one != 0)
          place(slot);
    }
  }

private:
  struct Slot {
    uint32_t id_plus_one = 0; // 0: empty
    uint32_t hash = 0;        // the low 32 bits of the key's hash; places the slot
  };

  void place(Slot slot) {
    size_t mask = slots_.size() - 1;
    size_t at = slot.hash & mask;
    while (slots_[at].id_plus_one != 0)
      at = (at + 1) & mask;
    slots_[at] = slot;
  }

  void grow() { reserve(count_ + 1); }

  std::vector<Slot> slots_; // empty or a power of two, at most three quarters full
  size_t count_ = 0;
};

} // namespace tarvex
