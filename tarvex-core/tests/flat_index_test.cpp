// The builder's open-addressing indexes keep every entry across growth and tell keys apart
// that share a hash.
#include "tarvex_core/semantic/flat_index.h"

#include <gtest/gtest.h>

namespace tarvex::semantic_detail {
namespace {

TEST(FlatIndexTest, KeyIndexKeepsEveryKeyThroughGrowth) {
  KeyIndex index;
  // Keys of the builder's shape, (scope << 32) | name, many sharing their low or high half.
  for (uint32_t i = 0; i < 20000; ++i) {
    uint64_t key = (uint64_t(i % 97) << 32) | (i / 97);
    EXPECT_EQ(index.find_or_insert(key, i), std::make_pair(i, true));
  }
  for (uint32_t i = 0; i < 20000; ++i) {
    uint64_t key = (uint64_t(i % 97) << 32) | (i / 97);
    ASSERT_NE(index.find(key), nullptr);
    EXPECT_EQ(*index.find(key), i + 1);
    EXPECT_EQ(index.find_or_insert(key, 7), std::make_pair(i, false));
  }
  EXPECT_EQ(index.find(uint64_t(98) << 32), nullptr);
  EXPECT_EQ(KeyIndex().find(0), nullptr);
}

TEST(FlatIndexTest, HashedIdIndexAsksTheCallerBetweenIdsOfOneHash) {
  HashedIdIndex index;
  index.reserve(4);
  for (uint32_t id = 0; id < 3000; ++id)
    index.insert(id % 3, id); // a thousand ids per hash
  for (uint32_t id = 0; id < 3000; id += 37)
    EXPECT_EQ(index.find(id % 3, [&](uint32_t candidate) { return candidate == id; }), id);
  EXPECT_EQ(index.find(1, [](uint32_t) { return false; }), std::nullopt);
  EXPECT_EQ(index.find(5, [](uint32_t) { return true; }), std::nullopt);
}

} // namespace
} // namespace tarvex::semantic_detail
