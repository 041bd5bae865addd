// Open-addressing indexes from a hashed key to a 32-bit id, for the builder's hottest look-ups
// (symbol by scope and name, name by text): one probe sequence in one array, where a node-based
// hash map costs a pointer chase and an allocation per entry.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tarvex::semantic_detail {

// Spreads the bits of a key over the whole word, so that the top bits index the slots.
constexpr uint64_t mix_key(uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdull;
  key ^= key >> 33;
  return key;
}

// Slots for `count` entries at a load factor of at most 3/4, a power of two. Linear probing
// stays short there with a well-mixed hash, and the index stays small next to the model.
inline size_t slot_count_for(size_t count) {
  return std::bit_ceil(std::max<size_t>(16, count + count / 3 + 2));
}
inline bool needs_growth(size_t size, size_t slots) { return (size + 1) * 4 > slots * 3; }

// 64-bit keys to 32-bit values (below 2^32 - 1).
class KeyIndex {
public:
  void reserve(size_t count) {
    if (slot_count_for(count) > slots_.size())
      rehash(slot_count_for(count));
  }

  // The value stored for `key` plus one, or nullptr.
  const uint32_t *find(uint64_t key) const {
    if (slots_.empty())
      return nullptr;
    for (size_t at = home(key);; at = (at + 1) & mask()) {
      const Slot &slot = slots_[at];
      if (slot.value_plus_one == 0)
        return nullptr;
      if (slot.key() == key)
        return &slot.value_plus_one;
    }
  }

  // The value stored for `key`, storing `value` first when the key is new; the flag tells
  // whether it was new.
  std::pair<uint32_t, bool> find_or_insert(uint64_t key, uint32_t value) {
    if (needs_growth(size_, slots_.size()))
      rehash(slot_count_for(size_ + 1));
    for (size_t at = home(key);; at = (at + 1) & mask()) {
      Slot &slot = slots_[at];
      if (slot.value_plus_one == 0) {
        slot = Slot{static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key), value + 1};
        ++size_;
        return {value, true};
      }
      if (slot.key() == key)
        return {slot.value_plus_one - 1, false};
    }
  }

private:
  // Three words, not a 64-bit key with padding: 12 bytes a slot.
  struct Slot {
    uint32_t key_high = 0;
    uint32_t key_low = 0;
    uint32_t value_plus_one = 0; // 0: empty
    uint64_t key() const { return (uint64_t(key_high) << 32) | key_low; }
  };

  size_t mask() const { return slots_.size() - 1; }
  size_t home(uint64_t key) const { return mix_key(key) & mask(); }

  void rehash(size_t slot_count) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slot_count, Slot{});
    for (const Slot &slot : old)
      if (slot.value_plus_one != 0)
        for (size_t at = home(slot.key());; at = (at + 1) & mask())
          if (slots_[at].value_plus_one == 0) {
            slots_[at] = slot;
            break;
          }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
};

// Hashes to ids whose keys live elsewhere: the caller compares the key of a candidate id.
class HashedIdIndex {
public:
  void reserve(size_t count) {
    if (slot_count_for(count) > slots_.size())
      rehash(slot_count_for(count));
  }

  // The first id with this hash for which `matches(id)` holds.
  template <typename Matches> std::optional<uint32_t> find(uint64_t hash, Matches matches) const {
    if (slots_.empty())
      return std::nullopt;
    for (size_t at = home(hash);; at = (at + 1) & mask()) {
      const Slot &slot = slots_[at];
      if (slot.id_plus_one == 0)
        return std::nullopt;
      if (slot.hash == hash && matches(slot.id_plus_one - 1))
        return slot.id_plus_one - 1;
    }
  }

  // Enters an id that `find` did not find.
  void insert(uint64_t hash, uint32_t id) {
    if (needs_growth(size_, slots_.size()))
      rehash(slot_count_for(size_ + 1));
    place(Slot{hash, id + 1});
    ++size_;
  }

private:
  struct Slot {
    uint64_t hash = 0;        // compared before the caller is asked, and growing needs no key
    uint32_t id_plus_one = 0; // 0: empty
  };

  size_t mask() const { return slots_.size() - 1; }
  size_t home(uint64_t hash) const { return mix_key(hash) & mask(); }

  void place(const Slot &slot) {
    for (size_t at = home(slot.hash);; at = (at + 1) & mask())
      if (slots_[at].id_plus_one == 0) {
        slots_[at] = slot;
        return;
      }
  }

  void rehash(size_t slot_count) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slot_count, Slot{});
    for (const Slot &slot : old)
      if (slot.id_plus_one != 0)
        place(slot);
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
};

} // namespace tarvex::semantic_detail
