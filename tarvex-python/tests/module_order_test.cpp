// Work spread over threads comes back in index order, holds at most its window of unconsumed
// results, and carries exceptions to the consumer at the index where they happened.
#include "tarvex_python/loading/module_order.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace tarvex {
namespace {

// Uneven work, so that workers finish out of order.
void busy_for(size_t index) {
  // Since 7919 leaves 2 when divided by 13, the pause is (2 * index) % 13 steps of 50
  // microseconds, from 0 to 600. Index 6 sleeps 600 and index 7 only 50, so a later index can
  // easily finish first.
  std::this_thread::sleep_for(std::chrono::microseconds((index * 7919) % 13 * 50));
}

TEST(ModuleOrderTest, ConsumesEveryIndexInOrderWithAndWithoutWorkers) {
  for (unsigned workers : {0u, 1u, 4u, 64u}) {
    SCOPED_TRACE(workers);
    std::vector<std::string> seen;
    // The consumer appends to a plain vector without a lock, so this also relies on its calls
    // never overlapping.
    for_each_in_module_order<std::string>(
        200, workers,
        [](size_t index) {
          busy_for(index);
          return std::to_string(index);
        },
        [&](size_t index, std::string result) {
          EXPECT_EQ(result, std::to_string(index));
          seen.push_back(std::move(result));
        });
    ASSERT_EQ(seen.size(), 200u);
    for (size_t i = 0; i < seen.size(); ++i)
      EXPECT_EQ(seen[i], std::to_string(i));
  }
  // With no indexes, the consumer must not be called even though workers are asked for.
  size_t calls = 0;
  for_each_in_module_order<int>(
      0, 4, [](size_t) { return 0; }, [&](size_t, int) { ++calls; });
  EXPECT_EQ(calls, 0u);
}

TEST(ModuleOrderTest, ASlowConsumerHoldsNoMoreThanTheWindow) {
  const unsigned workers = 4;
  for (size_t per_worker : {kResultsInFlightPerWorker, kModulesInFlightPerWorker}) {
    // Atomic because several workers count here, while the two plain counters below are touched by
    // the consumer alone.
    std::atomic<size_t> produced{0};
    size_t consumed = 0;
    size_t most_waiting = 0;
    for_each_in_module_order<size_t>(
        100, workers, [&](size_t index) { return produced.fetch_add(1), index; },
        [&](size_t, size_t) {
          // Makes the consumer slower than the producers, so that they run ahead until the window
          // stops them.
          std::this_thread::sleep_for(std::chrono::microseconds(300));
          // Measured before consumed goes up, so the result in hand still counts as waiting. That
          // is the extra one in the bound: 4 workers with 2 results each would allow 9.
          most_waiting = std::max(most_waiting, produced.load() - consumed);
          ++consumed;
        },
        per_worker);
    // The one being consumed, plus the window of results claimed beyond it.
    EXPECT_LE(most_waiting, workers * per_worker + 1) << per_worker << " per worker";
    EXPECT_EQ(consumed, 100u);
  }
}

TEST(ModuleOrderTest, AWorkersExceptionReachesTheConsumerAtItsIndex) {
  std::vector<size_t> seen;
  EXPECT_THROW(for_each_in_module_order<size_t>(
                   50, 4,
                   [](size_t index) {
                     // Fails without sleeping, so the exception may well be raised while earlier
                     // indexes are still at work; it must wait for its turn.
                     if (index == 17)
                       throw std::bad_alloc();
                     busy_for(index);
                     return index;
                   },
                   [&](size_t index, size_t) { seen.push_back(index); }),
               std::bad_alloc);
  // Exactly 0 to 16 were consumed; results of later indexes, even if finished, are not handed
  // over.
  ASSERT_EQ(seen.size(), 17u);
  EXPECT_EQ(seen.back(), 16u);
}

TEST(ModuleOrderTest, AConsumersExceptionStopsTheWorkers) {
  std::atomic<size_t> produced{0};
  EXPECT_THROW(for_each_in_module_order<size_t>(
                   10000, 4, [&](size_t index) { return produced.fetch_add(1), index; },
                   [](size_t index, size_t) {
                     if (index == 3)
                       throw std::runtime_error("stop");
                   }),
               std::runtime_error);
  // Far below the 10000 asked for, yet loose enough for the results that workers produce ahead of
  // the consumer.
  EXPECT_LT(produced.load(), 100u);
}

TEST(ModuleOrderTest, ParallelIndexesRunOnceEachAndTheLowestFailureIsThrown) {
  for (unsigned workers : {0u, 1u, 7u, 64u}) {
    std::vector<std::atomic<int>> calls(1000);
    for_each_index_in_parallel(calls.size(), workers, [&](size_t index) { ++calls[index]; });
    for (size_t index = 0; index < calls.size(); ++index)
      ASSERT_EQ(calls[index].load(), 1) << "index " << index << ", " << workers << " workers";

    std::atomic<size_t> ran{0};
    try {
      // Indexes 49, 99, 149 and 199 throw. With several workers a higher one may fail first, but
      // 49 must still be the one reported.
      for_each_index_in_parallel(200, workers, [&](size_t index) {
        ++ran;
        if (index % 50 == 49)
          throw std::runtime_error(std::to_string(index));
      });
      ADD_FAILURE() << "no exception with " << workers << " workers";
    } catch (const std::runtime_error &error) {
      EXPECT_STREQ(error.what(), "49");
    }
    // A failure does not stop the other indexes: every one ran.
    EXPECT_EQ(ran.load(), 200u);
  }
  for_each_index_in_parallel(0, 4, [](size_t) { ADD_FAILURE(); });
}

} // namespace
} // namespace tarvex
