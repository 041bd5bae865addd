// The dense id map against an ordered map of the same entries: keys inside the table's records,
// keys beyond them that must move into the array when it grows over them, and values replaced.
#include "tarvex_core/id_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tarvex_core/semantic/semantic_ids.h"

namespace tarvex {
namespace {

TEST(IdMapTest, AgreesWithAnOrderedMapUnderRandomOperations) {
  // The table in use grows as the run goes on, and a fifth of the keys lie past it, so entries
  // start in the hash map and are taken into the array as it grows over them.
  std::mt19937 random(5);
  IdMap<SymbolId, BindingId> map;
  std::map<uint32_t, uint32_t> oracle;
  size_t in_use = 0;
  for (int step = 0; step < 30'000; ++step) {
    in_use += random() % 3;
    uint32_t key = random() % 5 == 0 ? uint32_t(in_use + random() % 50'000)
                                     : uint32_t(random() % (in_use + 1));
    if (random() % 2 == 0) {
      uint32_t value = random() % 1'000'000;
      map.set(SymbolId(key), BindingId(value), in_use);
      oracle[key] = value;
    } else {
      auto known = oracle.find(key);
      std::optional<BindingId> found = map.find(SymbolId(key));
      ASSERT_EQ(found.has_value(), known != oracle.end()) << key;
      if (found)
        ASSERT_EQ(found->value, known->second) << key;
    }
  }
  for (const auto &[key, value] : oracle)
    EXPECT_EQ(map.find(SymbolId(key)), BindingId(value));
  EXPECT_EQ(map.find(SymbolId(uint32_t(in_use + 100'000))), std::nullopt);
}

TEST(IdMapTest, CountsAsValuesAndKeysFarApart) {
  // Integral values, the first key far beyond any table, then keys at both ends of the array.
  IdMap<ModuleId, uint32_t> counts;
  EXPECT_EQ(counts.find(ModuleId(0)), std::nullopt);
  counts.set(ModuleId(1'000'000), 7, 0);
  counts.set(ModuleId(0), 0, 0);
  counts.set(ModuleId(1023), 3, 0);
  counts.set(ModuleId(1'000'000), 8, 2'000'000);
  EXPECT_EQ(counts.find(ModuleId(0)), 0u);
  EXPECT_EQ(counts.find(ModuleId(1023)), 3u);
  EXPECT_EQ(counts.find(ModuleId(1'000'000)), 8u);
  EXPECT_EQ(counts.find(ModuleId(999'999)), std::nullopt);
}

} // namespace
} // namespace tarvex
