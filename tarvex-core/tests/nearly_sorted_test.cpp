#include "tarvex_core/nearly_sorted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tarvex {
namespace {

// Ranges of distinct keys in the shapes the callers meet and the shapes that must fall back to
// std::sort; each must come out as std::sort leaves it.
std::vector<uint32_t> shaped(const std::string &shape, uint32_t count) {
  std::vector<uint32_t> items(count);
  for (uint32_t i = 0; i < count; ++i)
    items[i] = i * 3;
  std::mt19937 random(count);
  if (shape == "reversed") {
    std::reverse(items.begin(), items.end());
  } else if (shape == "shuffled") {
    std::shuffle(items.begin(), items.end(), random);
  } else if (shape == "late_items") {
    // An item now and then moved a few places on, as a value recorded before its target.
    for (uint32_t i = 0; i + 4 < count; i += 7)
      std::rotate(items.begin() + i, items.begin() + i + 1, items.begin() + i + 4);
  } else if (shape == "one_far") {
    if (count > 1)
      std::rotate(items.begin(), items.begin() + 1, items.end());
  }
  return items;
}

TEST(NearlySortedTest, SortsEveryShapeAsStdSort) {
  for (const std::string shape : {"sorted", "late_items", "one_far", "reversed", "shuffled"})
    for (uint32_t count : {0u, 1u, 2u, 5u, 64u, 1000u, 20000u}) {
      std::vector<uint32_t> items = shaped(shape, count);
      std::vector<uint32_t> expected = items;
      std::sort(expected.begin(), expected.end());
      sort_nearly_sorted(items.begin(), items.end(), std::less<>());
      EXPECT_EQ(items, expected) << shape << " " << count;
    }
}

TEST(NearlySortedTest, OrdersByTheGivenComparison) {
  std::vector<std::pair<uint32_t, uint32_t>> items = {{5, 1}, {3, 2}, {9, 0}, {3, 1}};
  sort_nearly_sorted(items.begin(), items.end(),
                     [](const auto &a, const auto &b) { return a > b; });
  EXPECT_EQ(items, (std::vector<std::pair<uint32_t, uint32_t>>{{9, 0}, {5, 1}, {3, 2}, {3, 1}}));
}

} // namespace
} // namespace tarvex
