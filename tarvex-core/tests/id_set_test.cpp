// The flat id set against the sorted set it stands in for: the same members, the same ascending
// walk, and equality that ignores how far each set's words have grown.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tarvex_core/id_set.h"
#include "tarvex_core/semantic/semantic_ids.h"

namespace tarvex {
namespace {

TEST(IdSetTest, HoldsAndWalksWhatASortedSetWould) {
  struct Case {
    const char *name;
    std::vector<uint32_t> inserted;
  };
  const Case cases[] = {
      {"empty", {}},
      {"word edges in any order", {64, 63, 0, 127, 128, 1}},
      {"repeats count once", {5, 5, 200, 5, 200}},
      {"far apart", {100000, 3, 4095, 4096}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IdSet<DefinitionId> flat;
    std::set<DefinitionId> sorted;
    for (uint32_t value : c.inserted)
      EXPECT_EQ(flat.insert(DefinitionId(value)), sorted.insert(DefinitionId(value)).second);
    EXPECT_EQ(std::vector<DefinitionId>(flat.begin(), flat.end()),
              std::vector<DefinitionId>(sorted.begin(), sorted.end()));
    EXPECT_EQ(flat.size(), sorted.size());
    EXPECT_EQ(flat.empty(), sorted.empty());
    for (uint32_t probe : {0u, 1u, 5u, 63u, 64u, 65u, 4096u, 100000u, 100001u, 1u << 30})
      EXPECT_EQ(flat.contains(DefinitionId(probe)), sorted.contains(DefinitionId(probe)));
  }
}

TEST(IdSetTest, EqualityComparesMembersOnly) {
  // Grown one word at a time, the words double past the last member; grown from the top, they
  // end at it.
  IdSet<ContextId> upward{ContextId(0), ContextId(64), ContextId(128)};
  IdSet<ContextId> downward{ContextId(128), ContextId(64), ContextId(0)};
  EXPECT_EQ(upward, downward);
  EXPECT_EQ(downward, upward);
  EXPECT_NE(upward, (IdSet<ContextId>{ContextId(0), ContextId(64)}));
  EXPECT_NE(upward, (IdSet<ContextId>{ContextId(0), ContextId(64), ContextId(129)}));
}

} // namespace
} // namespace tarvex
