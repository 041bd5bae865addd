/*
 * Turns name texts into ids and back. intern() looks the text's hash up in the index, and on a
 * miss store() copies the text into a chunk and its pointer joins texts_. The index callbacks get
 * ids, so candidates are compared by reading their texts through texts_.
 */
#include "tarvex_core/semantic/name_table.h"

#include <cstring>
#include <functional>

#include "tarvex_core/hash.h"

namespace tarvex {

namespace {
constexpr size_t kChunkSize = 64 * 1024;
// Longer texts get a chunk of their own rather than wasting the rest of a shared one.
constexpr size_t kOwnChunkAbove = kChunkSize / 8;
} // namespace

NameTable::NameTable(const NameTable &other) {
  texts_.reserve(other.texts_.size());
  for (uint32_t id = 0; id < other.size(); ++id) {
    intern(other.text(NameId(id)));
  }
}

NameTable &NameTable::operator=(const NameTable &other) {
  if (this != &other) {
    // The copy is finished before the old contents go, so a failed allocation leaves this table as
    // it was.
    NameTable copy(other);
    *this = std::move(copy);
  }
  return *this;
}

const char *NameTable::store(std::string_view text) {
  // These zero bytes read back as length 0, so an empty text takes no chunk space.
  static constexpr char kEmpty[sizeof(uint32_t)] = {};
  if (text.empty()) {
    return kEmpty;
  }
  uint32_t size = static_cast<uint32_t>(text.size());
  size_t needed = sizeof size + text.size();
  char *destination = nullptr;
  if (text.size() > kOwnChunkAbove) {
    large_.push_back(std::make_unique_for_overwrite<char[]>(needed));
    destination = large_.back().get();
  } else {
    // A text here needs at most 4 + 8192 bytes, so a fresh chunk has room for it.
    if (chunks_.empty() || kChunkSize - chunk_used_ < needed) {
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkSize)); // not zeroed
      chunk_used_ = 0;
    }
    destination = chunks_.back().get() + chunk_used_;
    chunk_used_ += needed;
  }
  // Texts are packed without padding, so a length may be unaligned: after a three-byte text at
  // offset 0, the next starts at 7.
  std::memcpy(destination, &size, sizeof size);
  std::memcpy(destination + sizeof size, text.data(), text.size());
  return destination;
}

namespace {
uint64_t text_hash(std::string_view text) { return hash_text(text); }
} // namespace

NameId NameTable::intern(std::string_view text) {
  auto found = index_.find_or_insert(
      text_hash(text), [&](uint32_t id) { return this->text(NameId(id)) == text; },
      [&] {
        const char *stored = store(text);
        texts_.push_back(stored);
        return static_cast<uint32_t>(texts_.size() - 1);
      });
  return NameId(found.first);
}

std::optional<NameId> NameTable::find(std::string_view text) const {
  if (auto found = index_.find(text_hash(text),
                               [&](uint32_t id) { return this->text(NameId(id)) == text; })) {
    return NameId(*found);
  }
  return std::nullopt;
}

} // namespace tarvex
