// The sorted edge list of the definitions' references.
#include "tarvex_python/reachability/definition_reference_table.h"

#include <algorithm>
#include <utility>

namespace tarvex {

std::span<const DefinitionId> DefinitionReferenceTable::targets(DefinitionId from) const {
  // The two arrays run in parallel, so a position found among the sources is also the position of
  // its target.
  auto [first, last] = std::equal_range(from_.begin(), from_.end(), from);
  return std::span<const DefinitionId>(to_).subspan(size_t(first - from_.begin()),
                                                    size_t(last - first));
}

DefinitionReferenceTable::EdgeRange DefinitionReferenceTable::edges_from(DefinitionId begin,
                                                                         DefinitionId end) const {
  auto first = std::lower_bound(from_.begin(), from_.end(), begin);
  // Starting from `first` means the range never runs backwards: an `end` at or below `begin` gives
  // an empty one.
  auto last = std::lower_bound(first, from_.end(), end);
  return {size_t(first - from_.begin()), size_t(last - from_.begin())};
}

void DefinitionReferenceTable::insert(DefinitionId from, DefinitionId to) {
  std::vector<DefinitionId> one{to};
  add_body(from, one);
}

void DefinitionReferenceTable::add_body(DefinitionId from, std::vector<DefinitionId> &targets) {
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  if (targets.empty())
    return;
  // The test is strict because a source already at the end may have later or equal targets. With
  // (4, 9) last, adding 4 to 2 has to go through `merge`.
  if (from_.empty() || from_.back() < from) {
    from_.insert(from_.end(), targets.size(), from);
    to_.insert(to_.end(), targets.begin(), targets.end());
    return;
  }
  DefinitionReferenceTable other;
  other.from_.assign(targets.size(), from);
  other.to_ = targets;
  merge(std::move(other));
}

void DefinitionReferenceTable::merge(DefinitionReferenceTable &&other) {
  if (other.empty())
    return;
  // Whole edges are compared, so a table ending in (3, 8) can take one starting at (3, 9) by
  // appending. An equal edge fails the test and is dropped as a repeat below.
  if (empty() || std::pair(from_.back(), to_.back()) < std::pair(other.from_[0], other.to_[0])) {
    from_.insert(from_.end(), other.from_.begin(), other.from_.end());
    to_.insert(to_.end(), other.to_.begin(), other.to_.end());
  } else {
    // Out of order (a body compiled on its first run): merged as pairs, once.
    std::vector<std::pair<DefinitionId, DefinitionId>> edges;
    edges.reserve(size() + other.size());
    for (size_t at = 0; at < size(); ++at)
      edges.emplace_back(from_[at], to_[at]);
    for (size_t at = 0; at < other.size(); ++at)
      edges.emplace_back(other.from_[at], other.to_[at]);
    // This path sorts every edge of both tables, so its cost grows with the whole table and not
    // just with the edges added.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    from_.resize(edges.size());
    to_.resize(edges.size());
    for (size_t at = 0; at < edges.size(); ++at)
      std::tie(from_[at], to_[at]) = edges[at];
  }
  // Both paths copy the edges, so the source is emptied explicitly.
  other = DefinitionReferenceTable();
}

} // namespace tarvex
