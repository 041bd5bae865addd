/*
 * Builds tables of rows whose id and text both record the position they were appended at, then
 * checks where each row ends up. Since a renumbering callback rewrites the id but not the text,
 * the text still tells which source row a record came from after tables are joined. Joining is
 * tested two ways: append_moved does it in one call, while append_unfilled first reserves a run of
 * slots that fill_moved fills later, here from several threads. The other tests cover lookup,
 * stable addresses, copies and moves, iterators and block-wise walks, mostly at sizes around the
 * block edges.
 */
#include "tarvex_core/semantic/id_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tarvex_core/semantic/semantic_ids.h"

namespace tarvex {
namespace {

struct Row {
  BindingId id;
  std::string text; // owns memory, so leaks and double frees show under the sanitizers
};

// Row i gets id i and text "row i". The check is an EXPECT because gtest's fatal ASSERT macros
// return without a value and cannot be used in a function that returns one.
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
    // The first three blocks end at totals of 16, 48 and 112, so 48 rows fill two blocks exactly
    // and the 49th opens the third.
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
    // The id that next_id has just announced is not in the table yet, so looking it up gives null.
    EXPECT_EQ(table.find(BindingId(count)), nullptr);
    EXPECT_FALSE(table.contains(BindingId(count)));
    // An empty table has no last row, and count - 1 would wrap around in unsigned arithmetic.
    if (count > 0) {
      EXPECT_EQ(table.back().id, BindingId(count - 1));
      EXPECT_EQ(table.find(BindingId(count - 1)), &table[BindingId(count - 1)]);
    }
    EXPECT_EQ(static_cast<size_t>(table.end() - table.begin()), count);
  }
}

// Pointers taken at size 3 must still hold after thousands of appends, which a container that
// reallocates its storage, such as std::vector, would not allow.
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
  // Row 39 lies in the second block (positions 16 to 47), so this also shows that blocks after the
  // first are copied, not shared.
  copy[BindingId(39)].text = "changed";
  EXPECT_EQ(original[BindingId(39)].text, "row 39");

  IdTable<BindingId, Row> moved = std::move(original);
  EXPECT_EQ(moved.size(), 40u);
  EXPECT_EQ(moved[BindingId(20)].text, "row 20");
  EXPECT_TRUE(original.empty()); // NOLINT(bugprone-use-after-move): a moved table is empty

  // Assigning over a table that already holds rows must replace them: the "changed" text has to be
  // gone afterwards.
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
  // Binary search needs the rows in ascending id order, which holds because row i carries id i.
  auto lower = std::lower_bound(table.begin(), table.end(), BindingId(33),
                                [](const Row &row, BindingId id) { return row.id < id; });
  EXPECT_EQ(lower->id, BindingId(33));
  for (Row &row : table) {
    row.text.clear();
  }
  EXPECT_TRUE(table[BindingId(99)].text.empty());
}

// The walk a block at a time against the walk an id at a time, for runs that start and end on
// and beside block edges (blocks of 16, 32, 64, ...), and through the const table.
TEST(IdTable, ARangeWalkedBlockByBlockVisitsWhatIndexingVisits) {
  IdTable<BindingId, Row> table = table_of(5000);
  const IdTable<BindingId, Row> &read_only = table;
  // Pairs of first position and count. {15, 2} takes the last row of one block and the first of
  // the next, {16, 32} is exactly the second block, and {3, 200} starts and stops inside blocks.
  const std::pair<size_t, size_t> ranges[] = {{0, 0},   {0, 1},   {0, 16},  {15, 2},   {16, 32},
                                              {47, 3},  {48, 64}, {3, 200}, {100, 0}, {0, 5000},
                                              {4999, 1}, {1000, 3999}};
  for (auto [first, count] : ranges) {
    SCOPED_TRACE(std::to_string(first) + " + " + std::to_string(count));
    // Addresses are compared, not contents, so the walk has to hand out the table's own records in
    // order.
    std::vector<const Row *> expected;
    for (size_t i = first; i < first + count; ++i)
      expected.push_back(&table[BindingId(static_cast<uint32_t>(i))]);
    std::vector<const Row *> walked;
    table.for_each_in_range(first, count, [&](Row &row) { walked.push_back(&row); });
    EXPECT_EQ(walked, expected);
    walked.clear();
    read_only.for_each_in_range(first, count, [&](const Row &row) { walked.push_back(&row); });
    EXPECT_EQ(walked, expected);
  }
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
      // With 17 rows held, position 20 came from row 3 of the appended table.
      uint32_t source = i < held ? i : i - held;
      ASSERT_EQ(table[BindingId(i)].text, "row " + std::to_string(source));
    }
    // The emptied source is a table like any other.
    EXPECT_EQ(part.push_back(Row{BindingId(0), "again"}), BindingId(0));
  }
}

TEST(IdTable, SlotsAppendedUnfilledAndFilledOnThreadsGiveTheTableAppendedInOrder) {
  // Records already held, then parts of these sizes, across block edges; an empty part too.
  struct Case {
    uint32_t held;
    std::vector<uint32_t> parts;
  };
  // With 5 held and parts of 11, 0 and 1, the parts start at 5, 16 and 16: an empty part shares
  // its start with the one after it.
  const Case cases[] = {{0, {0}}, {0, {49}}, {5, {11, 0, 1}}, {16, {16, 32}}, {17, {95, 1, 3000}}};
  for (const Case &test : cases) {
    SCOPED_TRACE(test.held);
    IdTable<BindingId, Row> table = table_of(test.held);
    std::vector<IdTable<BindingId, Row>> parts;
    std::vector<size_t> firsts;
    for (uint32_t size : test.parts) {
      parts.push_back(table_of(size));
      // All slots are reserved before a thread starts, so the table does not grow while it is
      // being filled and each thread writes only to its own run.
      firsts.push_back(table.append_unfilled(size));
    }
    // Filled last part first, each on a thread of its own while the others run.
    {
      // The threads join when this vector is destroyed at the end of the block, so the checks
      // below run only after the last row is in place.
      std::vector<std::jthread> threads;
      for (size_t part = parts.size(); part-- > 0;) {
        // The index is captured by value because the loop goes on changing it; the vectors and the
        // table outlive the threads and can be captured by reference.
        threads.emplace_back([&, part] {
          uint32_t moved_by = static_cast<uint32_t>(firsts[part]);
          table.fill_moved(firsts[part], std::move(parts[part]),
                           [&](Row &row) { row.id = BindingId(row.id.value + moved_by); });
        });
      }
    }
    uint32_t expected = test.held;
    for (size_t part = 0; part < parts.size(); ++part) {
      EXPECT_TRUE(parts[part].empty());
      EXPECT_EQ(firsts[part], expected);
      expected += test.parts[part];
    }
    ASSERT_EQ(table.size(), expected);
    for (uint32_t i = 0; i < expected; ++i)
      ASSERT_EQ(table[BindingId(i)].id, BindingId(i));
    // A row keeps its text: the last row of each part is that part's last.
    for (size_t part = 0; part < parts.size(); ++part) {
      // An empty part has no last row to look up, and its size minus one would wrap.
      if (test.parts[part] > 0) {
        EXPECT_EQ(table[BindingId(static_cast<uint32_t>(firsts[part] + test.parts[part] - 1))].text,
                  "row " + std::to_string(test.parts[part] - 1));
      }
    }
  }
}

} // namespace
} // namespace tarvex
