// The interned names of a semantic model: every distinct name text is stored once and known by a
// NameId, so that records carry 4 bytes per name and names compare by id.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "tarvex_core/semantic/flat_id_index.h"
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
  std::string_view text(NameId id) const { return texts_[id.index()]; }

  size_t size() const { return texts_.size(); }

  // Room for `count` names without growing the index.
  void reserve(size_t count) {
    texts_.reserve(count);
    index_.reserve(count);
  }

private:
  std::string_view store(std::string_view text);

  // Texts live in chunks that never move, so the views in texts_ and index_ stay valid when the
  // table grows or is moved.
  std::vector<std::unique_ptr<char[]>> chunks_; // shared; the last one is being filled
  size_t chunk_used_ = 0;
  std::vector<std::unique_ptr<char[]>> large_; // one per long text
  std::vector<std::string_view> texts_;
  FlatIdIndex index_; // text -> id, the texts read from texts_
};

} // namespace tarvex
