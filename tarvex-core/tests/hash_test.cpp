// The tables' hash spreads keys that differ only in their high bits, or by a stride, over the
// low bits a table indexes by, and never maps two keys to one hash.
#include "tarvex_core/hash.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarvex {
namespace {

TEST(HashTest, StridedAndHighBitKeysFillTheLowBitsEvenly) {
  constexpr size_t kKeys = 4096;
  constexpr size_t kBuckets = 8192;
  // Pointers (a 16-byte stride), ids shifted into the high word, plain counts.
  for (uint64_t stride : {uint64_t(1), uint64_t(16), uint64_t(4096), uint64_t(1) << 32}) {
    std::vector<int> load(kBuckets);
    std::unordered_set<uint64_t> hashes;
    for (uint64_t key = 0; key < kKeys; ++key) {
      uint64_t hash = hash_mix(key * stride);
      hashes.insert(hash);
      ++load[hash & (kBuckets - 1)];
    }
    EXPECT_EQ(hashes.size(), kKeys) << "stride " << stride;
    // Half-full random placement rarely puts more than a handful in one bucket; an unmixed
    // stride would put them all in a few.
    EXPECT_LE(*std::max_element(load.begin(), load.end()), 8) << "stride " << stride;
  }
}

// Texts that share a prefix, differ only past a word boundary or in a trailing zero byte, or
// are equal under another seed, each hash apart; equal texts read from different memory hash
// alike.
TEST(HashTest, TextHashTellsApartNearTextsAndSeeds) {
  using namespace std::string_literals;
  const std::vector<std::string> texts = {
      ""s,         "\0"s,       "a"s,         "a\0"s,        "ab"s,
      "abcdefg"s,  "abcdefgh"s, "abcdefghi"s, "abcdefgh\0"s, "abcdefghabcdefgh"s,
      "__init__"s, "__init_"s,  "_init__"s,   "os.path"s,    "os.pat"s,
  };
  std::unordered_set<uint64_t> hashes;
  for (uint64_t seed : {uint64_t(0), uint64_t(1), uint64_t(1) << 32})
    for (const std::string &text : texts) {
      EXPECT_TRUE(hashes.insert(hash_text(text, seed)).second)
          << '"' << text << "\" under seed " << seed;
      std::string copy = text;
      EXPECT_EQ(hash_text(copy, seed), hash_text(text, seed));
    }
}

// The tail of a text is read without a byte loop, yet as the word a copy into a zeroed word
// gives: every length and every byte position, at every offset from a word boundary.
TEST(HashTest, TailWordIsTheCopiedTail) {
  char bytes[24];
  for (size_t i = 0; i < sizeof bytes; ++i)
    bytes[i] = char(0x81 + 37 * i); // high bits set: a sign extension would show
  for (size_t offset = 0; offset < 8; ++offset)
    for (size_t left = 1; left < 8; ++left) {
      uint64_t copied = 0;
      std::memcpy(&copied, bytes + offset, left);
      EXPECT_EQ(tail_word(bytes + offset, left), copied) << left << " bytes at " << offset;
    }
}

TEST(HashTest, CombinedWordsKeepTheirOrder) {
  EXPECT_NE(hash_combine(hash_combine(0, 1), 2), hash_combine(hash_combine(0, 2), 1));
  EXPECT_NE(hash_combine(hash_combine(0, 1), 0), hash_combine(0, 1));
}

} // namespace
} // namespace tarvex
