// The interned names of a semantic model: every distinct name text is stored once and known by a
// NameId, so that records carry 4 bytes per name and names compare by id.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "tarvex_core/flat_id_index.h"
#include "tarvex_core/semantic/semantic_ids.h"

namespace tarvex {

class NameTable {
public:
  NameTable() = default;
  NameTable(NameTable &&) noexcept = default;
  NameTable &operator=(NameTable &&) noexcept = default;
  // A copy interns the same texts in the same order, so every id keeps its meaning.
  NameTable(const NameTable &other);
  NameTable &operator=(const NameTable &other);

  // The id of the text, given in first-seen order from 0.
  NameId intern(std::string_view text);
  std::optional<NameId> find(std::string_view text) const;

  // The text of an id this table gave out. The view stays valid while the table (or the table it
  // was moved into) lives.
  std::string_view text(NameId id) const {
    const char *stored = texts_[id.index()];
    uint32_t size;
    std::memcpy(&size, stored, sizeof size);
    return std::string_view(stored + sizeof size, size);
  }

  size_t size() const { return texts_.size(); }

  // Room for `count` names without growing the index.
  void reserve(size_t count) {
    texts_.reserve(count);
    index_.reserve(count);
  }

private:
  // Copies the text into a chunk behind its length and returns where the length stands.
  const char *store(std::string_view text);

  // Texts live in chunks that never move, so the views given out stay valid when the table grows
  // or is moved. Each is stored behind its length, so that texts_ holds one pointer a name where
  // a view took two words: a huge module has a million names.
  std::vector<std::unique_ptr<char[]>> chunks_; // shared; the last one is being filled
  size_t chunk_used_ = 0;
  std::vector<std::unique_ptr<char[]>> large_; // one per long text
  std::vector<const char *> texts_;            // by id: the stored length, then the text
  FlatIdIndex index_;                          // text -> id, the texts read from texts_
};

} // namespace tarvex
