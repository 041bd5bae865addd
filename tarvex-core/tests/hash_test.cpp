// The tables' hash spreads keys that differ only in their high bits, or by a stride, over the
// low bits a table indexes by, and never maps two keys to one hash.
#include "tarvex_core/hash.h"

#include <algorithm>
#include <gtest/gtest.h>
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

} // namespace
} // namespace tarvex
