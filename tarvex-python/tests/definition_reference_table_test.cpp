// The sorted edge list of the definitions' references against the map of sets it replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "tarvex_python/reachability/definition_reference_table.h"

namespace tarvex {
namespace {

using Oracle = std::map<DefinitionId, std::set<DefinitionId>>;

void expect_same(const DefinitionReferenceTable &table, const Oracle &oracle, uint32_t ids) {
  size_t edges = 0;
  for (const auto &[from, to] : oracle)
    edges += to.size();
  ASSERT_EQ(table.size(), edges);
  for (uint32_t id = 0; id <= ids; ++id) {
    std::span<const DefinitionId> targets = table.targets(DefinitionId(id));
    auto it = oracle.find(DefinitionId(id));
    std::vector<DefinitionId> expected;
    if (it != oracle.end())
      expected.assign(it->second.begin(), it->second.end());
    EXPECT_EQ(std::vector<DefinitionId>(targets.begin(), targets.end()), expected) << id;
  }
  // Every range of sources gives the oracle's edges from it, in order.
  for (uint32_t begin = 0; begin <= ids; begin += 7)
    for (uint32_t end : {begin, begin + 1, begin + 13, ids + 1}) {
      DefinitionReferenceTable::EdgeRange range =
          table.edges_from(DefinitionId(begin), DefinitionId(end));
      std::vector<std::pair<DefinitionId, DefinitionId>> got, expected;
      for (size_t edge = range.first; edge < range.end; ++edge)
        got.emplace_back(table.from(edge), table.to(edge));
      for (auto it = oracle.lower_bound(DefinitionId(begin));
           it != oracle.end() && it->first < DefinitionId(end); ++it)
        for (DefinitionId to : it->second)
          expected.emplace_back(it->first, to);
      EXPECT_EQ(got, expected) << begin << " " << end;
    }
}

// Bodies added in id order (the compile's slices), out of order (a body compiled on its first
// run), tables merged in and out of order, single edges inserted, repeats everywhere: the table
// holds what the map of sets would.
TEST(DefinitionReferenceTableTest, HoldsWhatAMapOfSetsHolds) {
  std::mt19937 random(7);
  constexpr uint32_t kIds = 300;
  auto targets = [&] {
    std::vector<DefinitionId> out(random() % 6);
    for (DefinitionId &id : out)
      id = DefinitionId(uint32_t(random() % 40));
    return out;
  };
  for (int round = 0; round < 20; ++round) {
    DefinitionReferenceTable table;
    Oracle oracle;
    auto add = [&](DefinitionReferenceTable &into, DefinitionId from) {
      std::vector<DefinitionId> body = targets();
      for (DefinitionId to : body)
        oracle[from].insert(to);
      into.add_body(from, body);
      EXPECT_TRUE(std::is_sorted(body.begin(), body.end()));
      EXPECT_EQ(std::adjacent_find(body.begin(), body.end()), body.end());
    };
    for (uint32_t from = 0; from < kIds; from += 1 + random() % 4)
      add(table, DefinitionId(from));
    for (int late = 0; late < 10; ++late)
      add(table, DefinitionId(uint32_t(random() % kIds)));
    for (int buffer = 0; buffer < 3; ++buffer) {
      DefinitionReferenceTable other;
      uint32_t from = round % 2 == 0 ? kIds + uint32_t(buffer) * 10 : uint32_t(random() % kIds);
      for (int body = 0; body < 5; ++body)
        add(other, DefinitionId(from + uint32_t(body)));
      table.merge(std::move(other));
      EXPECT_TRUE(other.empty());
    }
    for (int single = 0; single < 10; ++single) {
      DefinitionId from(uint32_t(random() % kIds)), to(uint32_t(random() % 40));
      table.insert(from, to);
      oracle[from].insert(to);
    }
    std::erase_if(oracle, [](const auto &entry) { return entry.second.empty(); });
    expect_same(table, oracle, kIds + 40);
  }
}

} // namespace
} // namespace tarvex
