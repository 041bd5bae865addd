// Entering references into the table: the runs of the definitions that get one are made apart
// and the table is laid out again once.
#include "tarvex_python/findings/inbound_references.h"

#include <algorithm>
#include <map>

namespace tarvex {

// Merges new pairs into the packed table in two stages. Each touched definition's run is first
// copied into a map and extended there; then one pass over the definition ids writes new starts
// and references, taking a run from the map if it changed and from the old table otherwise. The
// old table stays readable through of until both vectors are replaced at the end.
void InboundReferences::add(std::span<const std::pair<DefinitionId, const Reference *>> pairs) {
  if (pairs.empty())
    return;
  std::map<DefinitionId, std::vector<const Reference *>> changed;
  for (const auto &[definition, reference] : pairs) {
    auto [entry, inserted] = changed.try_emplace(definition);
    std::vector<const Reference *> &list = entry->second;
    if (inserted) {
      std::span<const Reference *const> run = of(definition);
      list.assign(run.begin(), run.end());
    }
    // The binary search relies on the existing run being ascending by id.
    auto at = std::lower_bound(
        list.begin(), list.end(), reference,
        [](const Reference *a, const Reference *b) { return a->id.value < b->id.value; });
    if (at == list.end() || *at != reference)
      list.insert(at, reference);
  }
  // The map is ordered and not empty here, so its last key is the highest id. With 3 definitions
  // and a pair for id 5, the table grows to 6 runs, and 3 and 4 stay empty unless they have pairs
  // too.
  size_t definitions = std::max(definition_count(), changed.rbegin()->first.index() + 1);
  std::vector<uint32_t> starts(definitions + 1, 0);
  std::vector<const Reference *> references;
  size_t added = 0;
  for (const auto &[definition, list] : changed)
    added += list.size() - of(definition).size();
  references.reserve(references_.size() + added);
  // One cursor is enough, as the map and the loop both ascend by id.
  auto next_changed = changed.begin();
  for (size_t at = 0; at < definitions; ++at) {
    starts[at] = static_cast<uint32_t>(references.size());
    DefinitionId definition(static_cast<uint32_t>(at));
    if (next_changed != changed.end() && next_changed->first == definition) {
      references.insert(references.end(), next_changed->second.begin(), next_changed->second.end());
      ++next_changed;
    } else {
      std::span<const Reference *const> run = of(definition);
      references.insert(references.end(), run.begin(), run.end());
    }
  }
  // The closing entry gives the last run its end.
  starts[definitions] = static_cast<uint32_t>(references.size());
  starts_ = std::move(starts);
  references_ = std::move(references);
}

} // namespace tarvex
