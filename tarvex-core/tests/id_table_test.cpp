#include "tarvex_core/semantic/id_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tarvex_core/semantic/semantic_ids.h"

namespace tarvex {
namespace {

struct Row {
  BindingId id;
  std::string text; // owns memory, so leaks and double frees show under the sanitizers
};

IdTable<BindingId, Row> table_of(uint32_t count) {
  IdTable<BindingId, Row> table;
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(table.push_back(Row{BindingId(i), "row " + std::to_string(i)}), BindingId(i));
  }
  return table;
}

TEST(IdTable, IdsAreDensePositionsAcrossBlockBoundaries) {
  // The blocks hold 16, 32, 64, ... records: check the edges of the first few.
  for (uint32_t count : {0u, 1u, 15u, 16u, 17u, 47u, 48u, 49u, 112u, 113u, 5000u}) {
    IdTable<BindingId, Row> table = table_of(count);
    ASSERT_EQ(table.size(), count);
    EXPECT_EQ(table.next_id(), BindingId(count));
    uint32_t expected = 0;
    for (const Row &row : table) {
      ASSERT_EQ(row.id, BindingId(expected));
      ASSERT_EQ(table[BindingId(expected)].text, "row " + std::to_string(expected));
      ++expected;
    }
    EXPECT_EQ(expected, count);
    EXPECT_EQ(table.find(BindingId(count)), nullptr);
    EXPECT_FALSE(table.contains(BindingId(count)));
    if (count > 0) {
      EXPECT_EQ(table.back().id, BindingId(count - 1));
      EXPECT_EQ(table.find(BindingId(count - 1)), &table[BindingId(count - 1)]);
    }
    EXPECT_EQ(static_cast<size_t>(table.end() - table.begin()), count);
  }
}

TEST(IdTable, RecordsStayInPlaceWhileTheTableGrows) {
  IdTable<BindingId, Row> table = table_of(3);
  Row *first = &table[BindingId(0)];
  Row *third = &table[BindingId(2)];
  for (uint32_t i = 3; i < 10'000; ++i) {
    table.push_back(Row{BindingId(i), "x"});
  }
  EXPECT_EQ(first, &table[BindingId(0)]);
  EXPECT_EQ(third, &table[BindingId(2)]);
  EXPECT_EQ(third->text, "row 2");
}

TEST(IdTable, CopiesAreIndependentAndMovesTakeTheRecords) {
  IdTable<BindingId, Row> original = table_of(40);
  IdTable<BindingId, Row> copy = original;
  copy[BindingId(39)].text = "changed";
  EXPECT_EQ(original[BindingId(39)].text, "row 39");

  IdTable<BindingId, Row> moved = std::move(original);
  EXPECT_EQ(moved.size(), 40u);
  EXPECT_EQ(moved[BindingId(20)].text, "row 20");
  EXPECT_TRUE(original.empty()); // NOLINT(bugprone-use-after-move): a moved table is empty

  copy = moved;
  EXPECT_EQ(copy[BindingId(39)].text, "row 39");
  moved = table_of(2);
  EXPECT_EQ(moved.size(), 2u);
  moved = std::move(copy);
  EXPECT_EQ(moved.size(), 40u);
}

TEST(IdTable, IteratorsWorkWithStandardAlgorithms) {
  IdTable<BindingId, Row> table = table_of(100);
  auto found =
      std::find_if(table.begin(), table.end(), [](const Row &row) { return row.text == "row 77"; });
  ASSERT_NE(found, table.end());
  EXPECT_EQ(found->id, BindingId(77));
  EXPECT_EQ(found - table.begin(), 77);
  auto lower = std::lower_bound(table.begin(), table.end(), BindingId(33),
                                [](const Row &row, BindingId id) { return row.id < id; });
  EXPECT_EQ(lower->id, BindingId(33));
  for (Row &row : table) {
    row.text.clear();
  }
  EXPECT_TRUE(table[BindingId(99)].text.empty());
}

TEST(IdTable, AppendMovedKeepsOrderAcrossBlocksAndEmptiesTheSource) {
  // (records already held, records appended): an empty target, block edges on both sides.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},    {0, 49}, {5, 0},     {16, 16},
                                                 {17, 112}, {48, 1}, {113, 5000}};
  for (auto [held, appended] : cases) {
    SCOPED_TRACE(std::to_string(held) + " + " + std::to_string(appended));
    IdTable<BindingId, Row> table = table_of(held);
    IdTable<BindingId, Row> part = table_of(appended);
    table.append_moved(std::move(part), [&](Row &row) { row.id = BindingId(row.id.value + held); });
    EXPECT_TRUE(part.empty());
    ASSERT_EQ(table.size(), held + appended);
    for (uint32_t i = 0; i < held + appended; ++i) {
      ASSERT_EQ(table[BindingId(i)].id, BindingId(i));
      uint32_t source = i < held ? i : i - held;
      ASSERT_EQ(table[BindingId(i)].text, "row " + std::to_string(source));
    }
    // The emptied source is a table like any other.
    EXPECT_EQ(part.push_back(Row{BindingId(0), "again"}), BindingId(0));
  }
}

} // namespace
} // namespace tarvex
