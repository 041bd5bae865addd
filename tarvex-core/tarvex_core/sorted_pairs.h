// Lookup in a vector of (key, value) pairs sorted by key: the small read-only tables built once
// per run (directory listings, module names), where a binary search over one array beats a map.
#pragma once

#include <algorithm>
#include <optional>

namespace tarvex {

// The value paired with `key`, or nothing. `pairs` is sorted by `first`, and `Key` compares with
// its keys (a string_view against string keys, say).
template <typename Pairs, typename Key>
std::optional<typename Pairs::value_type::second_type> find_in_sorted_pairs(const Pairs &pairs,
                                                                            const Key &key) {
  auto it =
      std::lower_bound(pairs.begin(), pairs.end(), key,
                       [](const auto &entry, const Key &wanted) { return entry.first < wanted; });
  if (it == pairs.end() || it->first != key)
    return std::nullopt;
  return it->second;
}

} // namespace tarvex
