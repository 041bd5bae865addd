#include "tarvex_core/sorted_runs.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace tarvex {
namespace {

// The union must be what sorting every run's items together and dropping repeats gives, for
// any number of runs (odd counts leave one run unpaired in a round) and on any number of threads.
TEST(SortedRunsTest, UnionIsTheSortedDistinctItemsOfAllRunsOnAnyThreads) {
  const std::vector<std::vector<std::vector<uint64_t>>> cases = {
      {},
      {{}},
      {{1, 2, 3}},
      {{1, 3, 5}, {2, 3, 4}},
      {{5}, {}, {1, 5, 9}},
      {{1, 2}, {2, 3}, {3, 4}, {0, 4}, {7}},
      {{}, {}, {}},
  };
  for (const auto &runs : cases) {
    std::vector<uint64_t> expected;
    for (const auto &run : runs)
      expected.insert(expected.end(), run.begin(), run.end());
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    for (unsigned workers : {0u, 4u})
      EXPECT_EQ(union_of_sorted_runs(runs, workers), expected)
          << runs.size() << " runs, " << workers << " workers";
  }
}

} // namespace
} // namespace tarvex
