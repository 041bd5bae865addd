#include "tarvex_core/flat_id_index.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarvex_core/semantic/name_table.h"

namespace tarvex {
namespace {

TEST(FlatIdIndexTest, FindsEveryIdThroughGrowthAndEqualHashes) {
  // Keys live outside the index, as the records of a table do; every third key shares its hash
  // with the one before, so probing past an equal hash must ask the key.
  std::vector<uint64_t> keys;
  FlatIdIndex index;
  auto hash_of = [](uint64_t key) { return hash_mix(key - key % 3 / 2); };
  for (uint64_t key = 0; key < 5000; ++key) {
    auto matches = [&](uint32_t id) { return keys[id] == key; };
    ASSERT_EQ(index.find(hash_of(key), matches), std::nullopt);
    index.insert(hash_of(key), static_cast<uint32_t>(keys.size()));
    keys.push_back(key);
  }
  EXPECT_EQ(index.size(), 5000u);
  for (uint32_t id = 0; id < keys.size(); ++id)
    EXPECT_EQ(index.find(hash_of(keys[id]), [&](uint32_t at) { return keys[at] == keys[id]; }), id);
  EXPECT_EQ(FlatIdIndex().find(0, [](uint32_t) { return true; }), std::nullopt);
}

TEST(FlatIdIndexTest, FindOrInsertAddsOnceAndNothingWhenAddingFails) {
  // Keys that share hashes, as above; a failing add() leaves the key absent, so the next try
  // adds it.
  std::vector<uint64_t> keys;
  FlatIdIndex index;
  auto hash_of = [](uint64_t key) { return hash_mix(key / 2); };
  auto intern = [&](uint64_t key, bool fail) {
    return index.find_or_insert(
        hash_of(key), [&](uint32_t id) { return keys[id] == key; },
        [&] {
          if (fail)
            throw std::runtime_error("no room");
          keys.push_back(key);
          return static_cast<uint32_t>(keys.size() - 1);
        });
  };
  for (uint64_t key = 0; key < 3000; ++key) {
    if (key % 7 == 0) {
      EXPECT_THROW(intern(key, true), std::runtime_error);
    }
    EXPECT_EQ(intern(key, false), std::make_pair(static_cast<uint32_t>(key), true));
    EXPECT_EQ(intern(key, true), std::make_pair(static_cast<uint32_t>(key), false));
  }
  EXPECT_EQ(index.size(), 3000u);
}

TEST(FlatIdIndexTest, AgreesWithAnUnorderedMapUnderRandomOperations) {
  // Keys drawn from a small range so that most operations meet a key already there, and hashed
  // to a few hundred values so that probe runs are long; a reserve now and then rebuilds the
  // slots mid-stream. Every answer is checked against a node-based map of the same keys.
  std::mt19937_64 random(28);
  std::vector<uint64_t> keys;
  std::unordered_map<uint64_t, uint32_t> oracle;
  FlatIdIndex index;
  auto hash_of = [](uint64_t key) { return hash_mix(key % 397); };
  for (int step = 0; step < 40'000; ++step) {
    uint64_t key = random() % 6000;
    auto matches = [&](uint32_t id) { return keys[id] == key; };
    auto known = oracle.find(key);
    std::optional<uint32_t> expected =
        known == oracle.end() ? std::nullopt : std::optional<uint32_t>(known->second);
    switch (random() % 8) {
    case 0:
      index.reserve(index.size() + random() % 3000);
      break;
    case 1:
    case 2:
    case 3:
      ASSERT_EQ(index.find(hash_of(key), matches), expected);
      break;
    default: {
      auto [id, added] = index.find_or_insert(hash_of(key), matches, [&] {
        keys.push_back(key);
        return static_cast<uint32_t>(keys.size() - 1);
      });
      ASSERT_EQ(added, !expected.has_value());
      if (expected)
        ASSERT_EQ(id, *expected);
      else
        oracle.emplace(key, id);
    }
    }
    ASSERT_EQ(index.size(), oracle.size());
  }
  for (const auto &[key, id] : oracle)
    EXPECT_EQ(index.find(hash_of(key), [&](uint32_t at) { return keys[at] == key; }), id);
}

TEST(FlatIdIndexTest, ReserveKeepsEveryIdAndSparesLaterGrowth) {
  // Ids added by insert() after a reserve are found as well as those from before it, and a
  // reserve smaller than the contents changes nothing.
  std::vector<uint64_t> keys;
  FlatIdIndex index;
  auto add = [&](uint64_t key) {
    index.insert(hash_mix(key), static_cast<uint32_t>(keys.size()));
    keys.push_back(key);
  };
  for (uint64_t key = 0; key < 100; ++key)
    add(key * 7919);
  index.reserve(10'000);
  index.reserve(5);
  for (uint64_t key = 100; key < 10'000; ++key)
    add(key * 7919);
  EXPECT_EQ(index.size(), 10'000u);
  for (uint32_t id = 0; id < keys.size(); ++id)
    ASSERT_EQ(index.find(hash_mix(keys[id]), [&](uint32_t at) { return keys[at] == keys[id]; }),
              id);
  EXPECT_EQ(index.find(hash_mix(1), [&](uint32_t at) { return keys[at] == 1; }), std::nullopt);
}

TEST(FlatIdIndexTest, NameTableGivesOneIdPerTextAcrossCopies) {
  NameTable names;
  std::vector<NameId> ids;
  for (int i = 0; i < 3000; ++i)
    ids.push_back(names.intern("name_" + std::to_string(i)));
  EXPECT_EQ(names.intern("name_17"), ids[17]);
  EXPECT_EQ(names.intern(""), names.intern(""));
  NameTable copy(names);
  EXPECT_EQ(copy.find("name_2999"), ids[2999]);
  EXPECT_EQ(copy.find("name_3000"), std::nullopt);
  EXPECT_EQ(copy.text(ids[1234]), "name_1234");
}

TEST(FlatIdIndexTest, NameTableTextsSurviveFullChunksLongTextsAndMoves) {
  // Enough names to fill several shared chunks, a text too long to share one, and the empty
  // text: each reads back whole, from the table and from the one it was moved into.
  NameTable names;
  std::vector<std::string> texts = {"", std::string(20'000, 'x') + "end"};
  for (int i = 0; i < 20'000; ++i)
    texts.push_back("a_name_of_some_length_" + std::to_string(i));
  std::vector<NameId> ids;
  for (const std::string &text : texts)
    ids.push_back(names.intern(text));
  NameTable moved(std::move(names));
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(moved.text(ids[i]), texts[i]) << i;
    EXPECT_EQ(moved.find(texts[i]), ids[i]) << i;
  }
}

} // namespace
} // namespace tarvex
