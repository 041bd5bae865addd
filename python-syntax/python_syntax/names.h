// The identifier table of one parse: each distinct (normalised) name once, by id.
#pragma once

#include "python_syntax/arena.h"
#include "python_syntax/ast.h"

#include <optional>
#include <string_view>
#include <vector>

namespace pysyntax {

class NameTable {
public:
  // The id of `text`, adding it when new. The view must stay valid as long as the table (a view
  // into the source or into the module's arena).
  NameId intern(std::string_view text);
  // The id of `text` if it was interned; nothing otherwise (as the model's name table says it).
  std::optional<NameId> find(std::string_view text) const;
  std::string_view text(NameId id) const {
    return id.valid() ? texts_[id.value] : std::string_view();
  }
  size_t size() const { return texts_.size(); }
  // Gives back the room the list of names grew into; for a table that is done growing, as a
  // module's is once it is parsed and then kept for the whole run.
  void shrink_to_fit() { texts_.shrink_to_fit(); }
  size_t memory_bytes() const {
    return texts_.capacity() * sizeof(std::string_view) + slots_.capacity() * sizeof(uint32_t);
  }

private:
  [[gnu::always_inline]] static uint32_t hash(std::string_view s);
  void rehash();
  [[gnu::noinline]] NameId insert(std::string_view text, size_t slot);

  std::vector<std::string_view> texts_;
  std::vector<uint32_t> slots_; // open addressing; id + 1, 0 for empty
};

} // namespace pysyntax
