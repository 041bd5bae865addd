#include "tarvex_python/modules/fact_schedule.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "tarvex_python/modules/namespace_table.h"

namespace tarvex {
namespace {

// A change wakes exactly the facts that read the input since it last changed, whatever pass
// they belong to, and a woken fact is found by the search for the next dirty one.
TEST(FactScheduleTest, AChangeWakesTheFactsThatReadItAndNoOthers) {
  FactSchedule schedule;
  schedule.assign({3, 0, 2, 0, 0, 0, 0, 1});
  FactSchedule::WatchList input;
  // The first round runs every fact; facts 0.1 and 2.0 read the input, 0.1 twice.
  for (auto [pass, count] : {std::pair<size_t, size_t>{0, 3}, {2, 2}, {7, 1}})
    for (size_t i = 0; i < count; ++i) {
      ASSERT_TRUE(schedule.start(pass, i));
      if ((pass == 0 && i == 1) || (pass == 2 && i == 0)) {
        schedule.watch(input);
        schedule.watch(input);
      }
    }
  schedule.end_fact();
  EXPECT_EQ(schedule.next_dirty(0, 0), 3u);
  EXPECT_FALSE(schedule.start(0, 0));

  // A read between facts belongs to no fact.
  schedule.watch(input);
  schedule.notify(input);
  EXPECT_EQ(schedule.next_dirty(0, 0), 1u);
  EXPECT_EQ(schedule.next_dirty(0, 2), 3u);
  EXPECT_EQ(schedule.next_dirty(2, 0), 0u);
  EXPECT_EQ(schedule.next_dirty(7, 0), 1u);
  // The list starts over: a second change wakes nobody until someone reads again.
  ASSERT_TRUE(schedule.start(0, 1));
  ASSERT_TRUE(schedule.start(2, 0));
  schedule.end_fact();
  schedule.notify(input);
  EXPECT_EQ(schedule.next_dirty(0, 0), 3u);
  EXPECT_EQ(schedule.next_dirty(2, 0), 2u);

  // Inert facts are kept per pass; comparing runs every fact in every round.
  schedule.set_inert(2, 1, true);
  EXPECT_TRUE(schedule.inert(2, 1));
  EXPECT_FALSE(schedule.inert(0, 1));
  schedule.rerun_every_fact(true);
  EXPECT_EQ(schedule.next_dirty(0, 0), 0u);
  EXPECT_TRUE(schedule.start(0, 0));
}

// Against a map: every key keeps its number and its value through growth, whether the table
// was sized ahead or grew by itself, and an absent key is not made by a lookup.
TEST(NamespaceTableTest, KeysKeepTheirNumbersThroughGrowthAndReserve) {
  for (size_t reserved : {size_t{0}, size_t{20000}}) {
    NamespaceTable table;
    table.reserve(reserved);
    std::map<std::pair<uint32_t, std::string>, uint32_t> expected;
    for (uint32_t i = 0; i < 20000; ++i) {
      // 18,000 keys; the last 2,000 asked for again.
      ModuleId module((i / 6000) % 3);
      std::string name = "name_" + std::to_string(i % 6000);
      uint32_t index = table.index(module, name);
      auto [at, made] = expected.emplace(std::pair(module.value, name), index);
      EXPECT_EQ(at->second, index) << name;
      if (made) {
        EXPECT_EQ(index, table.keys().size() - 1);
        table[index].present = 1;
        table[index].value.modules.push_back(module);
      }
      if (i == 10000)
        table.reserve(40000);
    }
    EXPECT_EQ(table.keys().size(), expected.size());
    for (const auto &[key, index] : expected) {
      const NamespaceTable::Key *found = table.find(ModuleId(key.first), key.second);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found, &table[index]);
      EXPECT_EQ(found->name(), key.second);
      EXPECT_EQ(found->value.modules.front(), ModuleId(key.first));
    }
    EXPECT_EQ(table.find(ModuleId(8), "name_1"), nullptr);
    EXPECT_EQ(table.find(ModuleId(0), "name_9000"), nullptr);
    EXPECT_EQ(table.keys().size(), expected.size());
  }
}

} // namespace
} // namespace tarvex
