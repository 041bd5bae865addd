// The definitions each definition's body names, as one sorted list of (from, to) edges: tens of
// thousands of edges held in two arrays, where a tree per definition would hold a heap node for
// every edge and be slow to build, merge and walk.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "tarvex_core/semantic/semantic_ids.h"

namespace tarvex {

class DefinitionReferenceTable {
public:
  // Edges [first, end) of the table.
  struct EdgeRange {
    size_t first = 0, end = 0;
  };

  // The definitions the body of `from` names, ascending; none when it names none.
  [[nodiscard]] std::span<const DefinitionId> targets(DefinitionId from) const;
  // The edges whose `from` lies in [begin, end), by id.
  [[nodiscard]] EdgeRange edges_from(DefinitionId begin, DefinitionId end) const;
  [[nodiscard]] size_t size() const { return from_.size(); }
  [[nodiscard]] bool empty() const { return from_.empty(); }
  [[nodiscard]] DefinitionId from(size_t edge) const { return from_[edge]; }
  [[nodiscard]] DefinitionId to(size_t edge) const { return to_[edge]; }

  // Adds one edge; nothing when the table has it.
  void insert(DefinitionId from, DefinitionId to);
  // Adds the edges from `from` to each of `targets`, in any order and possibly repeated; the
  // targets are left sorted and distinct. Placed at the end when `from` is past every edge of
  // the table, as when bodies are added in id order.
  void add_body(DefinitionId from, std::vector<DefinitionId> &targets);
  // Moves the other table's edges in and empties it.
  void merge(DefinitionReferenceTable &&other);

  friend bool operator==(const DefinitionReferenceTable &,
                         const DefinitionReferenceTable &) = default;

private:
  // Sorted by (from, to), distinct.
  std::vector<DefinitionId> from_;
  std::vector<DefinitionId> to_;
};

} // namespace tarvex
