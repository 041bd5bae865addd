// The union of runs that each hold their items ascending and once, as one such run: merged two
// at a time, a few passes over items already in order, where a sort of the runs laid end to end
// would compare each item many times.
#pragma once

#include <algorithm>
#include <iterator>
#include <vector>

#include "tarvex_core/worker_pool.h"

namespace tarvex {

// Each round's merges run on up to `workers` pool threads (none for 0: a merge is cheap, and
// small runs are merged faster on one thread than handed out). A run is freed once merged.
template <typename Item>
std::vector<Item> union_of_sorted_runs(std::vector<std::vector<Item>> runs, unsigned workers = 0) {
  while (runs.size() > 1) {
    std::vector<std::vector<Item>> merged((runs.size() + 1) / 2);
    for_each_index_in_parallel(merged.size(), workers, [&](size_t pair) {
      std::vector<Item> &first = runs[2 * pair];
      if (2 * pair + 1 == runs.size()) {
        merged[pair] = std::move(first);
        return;
      }
      std::vector<Item> &second = runs[2 * pair + 1];
      merged[pair].reserve(first.size() + second.size());
      std::set_union(first.begin(), first.end(), second.begin(), second.end(),
                     std::back_inserter(merged[pair]));
      first = {};
      second = {};
    });
    runs = std::move(merged);
  }
  return runs.empty() ? std::vector<Item>{} : std::move(runs.front());
}

} // namespace tarvex
