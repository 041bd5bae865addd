// The shared pool's loops: work spread over threads comes back in index order, holds at most
// its window of unconsumed results, carries exceptions to the caller at the index where they
// happened, and gives the same on the calling thread alone; the threads are started once.
#include "tarvex_core/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarvex {
namespace {

// Uneven work, so that workers finish out of order.
void busy_for(size_t index) {
  // The sleep runs from 0 to 600 microseconds in steps of 50. Index 6 gives 12 * 50 = 600 and
  // index 7 gives 1 * 50 = 50, so 7 can finish well before 6 although it was taken later.
  std::this_thread::sleep_for(std::chrono::microseconds((index * 7919) % 13 * 50));
}

TEST(WorkerPoolTest, ConsumesEveryIndexInOrderWithAndWithoutWorkers) {
  // With 0 workers the calling thread does everything, and 64 workers are many for 200 indexes;
  // order and results must not depend on the number.
  for (unsigned workers : {0u, 1u, 4u, 64u}) {
    SCOPED_TRACE(workers);
    std::vector<std::string> seen;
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
  // With no indexes the consumer must not be called at all.
  size_t calls = 0;
  for_each_in_module_order<int>(
      0, 4, [](size_t) { return 0; }, [&](size_t, int) { ++calls; });
  EXPECT_EQ(calls, 0u);
}

TEST(WorkerPoolTest, ASlowConsumerHoldsNoMoreThanTheWindow) {
  const unsigned workers = 4;
  for (size_t per_worker : {kResultsInFlightPerWorker, kModulesInFlightPerWorker}) {
    std::atomic<size_t> produced{0};
    size_t consumed = 0;
    size_t most_waiting = 0;
    // The comma counts the result first and then returns the index, so produced includes results
    // that still wait for the consumer.
    for_each_in_module_order<size_t>(
        100, workers, [&](size_t index) { return produced.fetch_add(1), index; },
        [&](size_t, size_t) {
          std::this_thread::sleep_for(std::chrono::microseconds(300));
          // Measured after the sleep, when the workers have had time to fill the window, and
          // before consumed goes up, so the result in hand still counts. That is where the + 1 in
          // the bound below comes from.
          most_waiting = std::max(most_waiting, produced.load() - consumed);
          ++consumed;
        },
        per_worker);
    // The one being consumed, plus the window of results claimed beyond it.
    EXPECT_LE(most_waiting, workers * per_worker + 1) << per_worker << " per worker";
    EXPECT_EQ(consumed, 100u);
  }
}

// Each index is taken at most window - 1 places before its own, an index of mean cost keeps
// its place among its neighbours, and costs that say nothing leave the order ascending.
TEST(WorkerPoolTest, TheClaimOrderMovesCostlyIndexesAheadWithinTheWindow) {
  struct Case {
    const char *name;
    std::vector<uint64_t> costs;
    size_t window;
  };
  std::vector<uint64_t> one_large(300, 10);
  // The mean is (299 * 10 + 100000) / 300, about 343, so index 250 is the one index above it.
  one_large[250] = 100000;
  std::vector<uint64_t> skewed(500);
  // The first condition holds at multiples of 97, which gives six costly indexes from 0 to 485
  // among costs of 0 to 6.
  for (size_t i = 0; i < skewed.size(); ++i)
    skewed[i] = (i * 7919) % 97 == 0 ? 5000 : (i * 31) % 7;
  const std::vector<Case> cases = {
      {"equal costs", std::vector<uint64_t>(100, 7), 16},
      {"no costs", std::vector<uint64_t>(100, 0), 16},
      {"one large index", one_large, 32},
      {"skewed", skewed, 64},
      {"window of one", skewed, 1},
      {"empty", {}, 8},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<size_t> order = claim_order_by_cost(test.costs, 4, test.window);
    ASSERT_EQ(order.size(), test.costs.size());
    // Sorting a copy and comparing it with 0, 1, 2 and so on proves that no index is lost or taken
    // twice.
    std::vector<size_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i)
      ASSERT_EQ(sorted[i], i) << "every index once";
    // No index is taken before one more than the window below it: the consumer's next index
    // always comes before any beyond the window.
    size_t lowest_after = SIZE_MAX;
    // Walking backwards keeps the lowest index that is still to be taken after each position. With
    // a window of 16 and index 3 still to come, nothing above 18 may be taken yet. A window of 1
    // therefore forces ascending order.
    for (size_t position = order.size(); position-- > 0;) {
      // The last position has nothing after it, and adding the window to SIZE_MAX would wrap
      // around.
      if (lowest_after != SIZE_MAX)
        EXPECT_LT(order[position], lowest_after + std::max<size_t>(test.window, 1))
            << "at " << position;
      lowest_after = std::min(lowest_after, order[position]);
    }
  }
  std::vector<size_t> equal = claim_order_by_cost(std::vector<uint64_t>(100, 7), 4, 16);
  EXPECT_TRUE(std::is_sorted(equal.begin(), equal.end()));
  // Index 250 lands at position 220: 250 - 31 is 219, index 219 keeps that place, and 250 comes
  // right after it.
  std::vector<size_t> large = claim_order_by_cost(one_large, 4, 32);
  // As far ahead as the window allows, 31 places, behind the index whose place that is.
  EXPECT_EQ(std::find(large.begin(), large.end(), 250) - large.begin(), 250 - 31 + 1);
}

TEST(WorkerPoolTest, ExpectedCostsChangeWhoWorksWhenButNotWhatIsConsumed) {
  std::vector<uint64_t> costs(400);
  // Eight of the 400 indexes cost 2000 and the rest 0 to 4. The producer sleeps cost / 20
  // microseconds, so the costly ones take 100 and the others return at once.
  for (size_t i = 0; i < costs.size(); ++i)
    costs[i] = i % 50 == 49 ? 2000 : i % 5;
  for (unsigned workers : {0u, 1u, 4u, 64u}) {
    SCOPED_TRACE(workers);
    // One result per worker is the tightest window and leaves the claim order little room to move
    // indexes ahead.
    for (size_t per_worker : {size_t(1), kModulesInFlightPerWorker}) {
      // Atomics can be neither copied nor moved, so the vector gets its full size here and never
      // grows.
      std::vector<std::atomic<int>> produced(costs.size());
      std::vector<size_t> seen;
      for_each_in_module_order<size_t>(
          costs.size(), workers,
          [&](size_t index) {
            ++produced[index];
            std::this_thread::sleep_for(std::chrono::microseconds(costs[index] / 20));
            return index * 3;
          },
          [&](size_t index, size_t result) {
            EXPECT_EQ(result, index * 3);
            seen.push_back(index);
          },
          per_worker, costs);
      ASSERT_EQ(seen.size(), costs.size());
      for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i], i);
        // Moving indexes ahead must neither skip one nor have it produced twice, by a worker and
        // by the consumer.
        ASSERT_EQ(produced[i].load(), 1);
      }
    }
  }
}

// The consumer, waiting for a result, produces the next index to take when that one costs no
// more than the mean; a large one is left to the workers.
TEST(WorkerPoolTest, TheConsumerTakesOnOnlyIndexesOfAtMostTheMeanCost) {
  std::vector<uint64_t> costs(600);
  // Every seventh index costs 4000 and the others 1 to 3, which puts the mean at 575, far from
  // both groups.
  for (size_t i = 0; i < costs.size(); ++i)
    costs[i] = i % 7 == 3 ? 4000 : 1 + i % 3;
  long double total = 0;
  for (uint64_t cost : costs)
    total += cost;
  // Dropping the fraction does no harm, since a whole cost is at most the mean exactly when it is
  // at most the mean rounded down.
  const uint64_t mean = static_cast<uint64_t>(total / costs.size());
  const std::thread::id consumer = std::this_thread::get_id();
  for (unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    // Each slot is written once, by the thread that produces its index, and read after the loop
    // has returned.
    std::vector<std::thread::id> producer(costs.size());
    size_t consumed = 0;
    for_each_in_module_order<size_t>(
        costs.size(), workers,
        [&](size_t index) {
          producer[index] = std::this_thread::get_id();
          std::this_thread::sleep_for(std::chrono::microseconds(costs[index] / 40));
          return index;
        },
        [&](size_t index, size_t result) {
          ASSERT_EQ(index, consumed++);
          ASSERT_EQ(result, index);
        },
        kModulesInFlightPerWorker, costs);
    EXPECT_EQ(consumed, costs.size());
    // Which indexes the consumer takes depends on timing, so the test bounds their cost and not
    // their number.
    for (size_t i = 0; i < costs.size(); ++i)
      if (producer[i] == consumer)
        EXPECT_LE(costs[i], mean) << i;
  }
}

TEST(WorkerPoolTest, AWorkersExceptionReachesTheConsumerAtItsIndex) {
  // With equal costs the consumer may produce the failing index itself.
  const std::vector<uint64_t> equal(50, 1);
  for (std::span<const uint64_t> costs : {std::span<const uint64_t>(), std::span(equal)}) {
    SCOPED_TRACE(costs.size());
    std::vector<size_t> seen;
    // Index 17 throws without sleeping while earlier ones may still be busy, index 16 for 300
    // microseconds. The exception must wait until 0 to 16 have been consumed.
    EXPECT_THROW(for_each_in_module_order<size_t>(
                     50, 4,
                     [](size_t index) {
                       if (index == 17)
                         throw std::bad_alloc();
                       busy_for(index);
                       return index;
                     },
                     [&](size_t index, size_t) { seen.push_back(index); },
                     kResultsInFlightPerWorker, costs),
                 std::bad_alloc);
    // Results 0 to 16 make 17 calls, and nothing from index 17 on reaches the consumer.
    ASSERT_EQ(seen.size(), 17u);
    EXPECT_EQ(seen.back(), 16u);
  }
}

TEST(WorkerPoolTest, AConsumersExceptionStopsTheWorkers) {
  std::atomic<size_t> produced{0};
  EXPECT_THROW(for_each_in_module_order<size_t>(
                   10000, 4, [&](size_t index) { return produced.fetch_add(1), index; },
                   [](size_t index, size_t) {
                     if (index == 3)
                       throw std::runtime_error("stop");
                   }),
               std::runtime_error);
  // The bound is loose because workers run ahead by their window, yet far below the 10000 they
  // would reach if the exception did not stop them.
  EXPECT_LT(produced.load(), 100u);
}

TEST(WorkerPoolTest, ParallelIndexesRunOnceEachAndTheLowestFailureIsThrown) {
  for (unsigned workers : {0u, 1u, 7u, 64u}) {
    std::vector<std::atomic<int>> calls(1000);
    for_each_index_in_parallel(calls.size(), workers, [&](size_t index) { ++calls[index]; });
    for (size_t index = 0; index < calls.size(); ++index)
      ASSERT_EQ(calls[index].load(), 1) << "index " << index << ", " << workers << " workers";

    // Indexes 49, 99, 149 and 199 throw. Whichever fails first in time, the caller must get the
    // one from 49.
    std::atomic<size_t> ran{0};
    try {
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

TEST(WorkerPoolTest, RepeatedLoopsReuseTheSameThreads) {
  // The first loop makes the shared pool start its threads. Earlier tests may have started some
  // too, so the count is read afterwards and compared with itself, not with a fixed number.
  for_each_index_in_parallel(100, 3, [](size_t index) { busy_for(index); });
  unsigned started = WorkerPool::shared().thread_count();
  EXPECT_GE(started, 1u);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::atomic<int>> calls(64);
    for_each_index_in_parallel(calls.size(), 3, [&](size_t index) { ++calls[index]; });
    for_each_in_module_order<size_t>(
        16, 3, [](size_t index) { return index; }, [](size_t, size_t) {});
    for (const std::atomic<int> &call : calls)
      ASSERT_EQ(call.load(), 1);
  }
  EXPECT_EQ(WorkerPool::shared().thread_count(), started);
}

TEST(WorkerPoolTest, ALoopInsideALoopRunsInlineAndCarriesItsFailureOut) {
  std::vector<std::vector<int>> calls(20, std::vector<int>(30));
  for_each_index_in_parallel(calls.size(), 7, [&](size_t outer) {
    // This must hold on whichever thread runs the index, the calling thread included.
    EXPECT_TRUE(WorkerPool::inside_job());
    // The inner loop runs inline on the thread that owns this row, so plain ints are enough for
    // the counts.
    for_each_index_in_parallel(calls[outer].size(), 7,
                               [&](size_t inner) { ++calls[outer][inner]; });
    std::vector<size_t> order;
    for_each_in_module_order<size_t>(
        10, 7, [](size_t index) { return index * 2; },
        [&](size_t index, size_t result) {
          EXPECT_EQ(result, index * 2);
          order.push_back(index);
        });
    EXPECT_EQ(order.size(), 10u);
  });
  // The mark must be gone from the calling thread once the outer loop returns, or its later loops
  // would run inline.
  EXPECT_FALSE(WorkerPool::inside_job());
  for (const std::vector<int> &row : calls)
    for (int count : row)
      ASSERT_EQ(count, 1);

  EXPECT_THROW(for_each_index_in_parallel(8, 7,
                                          [](size_t outer) {
                                            // The inner loop throws out of outer index 5, so the
                                            // exception has to pass through both loops to the
                                            // caller.
                                            for_each_index_in_parallel(8, 7, [&](size_t inner) {
                                              if (outer == 5 && inner == 3)
                                                throw std::bad_alloc();
                                            });
                                          }),
               std::bad_alloc);
  // The pool is free again after the failure.
  std::atomic<size_t> ran{0};
  for_each_index_in_parallel(100, 7, [&](size_t) { ++ran; });
  EXPECT_EQ(ran.load(), 100u);
}

TEST(WorkerPoolTest, LoopsPostedFromTwoThreadsAtOnceBothFinish) {
  // One of them may find the pool busy and run inline; both see every index once.
  auto loop = [](std::vector<std::atomic<int>> &calls) {
    for (int round = 0; round < 20; ++round)
      for_each_index_in_parallel(calls.size(), 4, [&](size_t index) {
        busy_for(index % 3);
        ++calls[index];
      });
  };
  // Each thread has its own counters, so an index lost or repeated in one loop cannot be hidden by
  // the other.
  std::vector<std::atomic<int>> first(200), second(200);
  std::thread other([&] { loop(second); });
  loop(first);
  // Joining first means both loops have ended before the counts are read; 20 rounds must give 20
  // calls per index.
  other.join();
  for (size_t index = 0; index < first.size(); ++index) {
    ASSERT_EQ(first[index].load(), 20);
    ASSERT_EQ(second[index].load(), 20);
  }
}

TEST(WorkerPoolTest, SlicesCollectTheSameItemsInlineAndInParallel) {
  // An index adds itself at % 4 times: 4 adds nothing, 5 one item, 7 three. Slices differ in
  // length and some are empty, so the results have to be joined in slice order to match.
  auto collect = [](size_t begin, size_t end, std::vector<size_t> &items) {
    for (size_t at = begin; at < end; ++at)
      for (size_t copies = at % 4; copies > 0; --copies)
        items.push_back(at);
  };
  std::vector<size_t> expected;
  collect(0, 1001, expected);
  // Slices of 1000 leave a last one with index 1000 alone, and 5000 puts all the work into a
  // single slice.
  for (unsigned workers : {0u, 1u, 7u})
    for (size_t per_slice : {1u, 10u, 1000u, 5000u})
      EXPECT_EQ(collect_in_slices<size_t>(1001, per_slice, workers, collect), expected)
          << workers << " workers, " << per_slice << " per slice";
}

TEST(WorkerPoolTest, EveryThreadOfAPoolRunsTheCallOnce) {
  WorkerPool pool;
  // A new pool has no thread yet, so the call must not run, and a null context is enough.
  pool.run_on_every_thread([](void *) noexcept { ADD_FAILURE() << "the pool has no thread"; },
                           nullptr);
  std::atomic<int> helped{0};
  auto count = [&]() noexcept { ++helped; };
  {
    // Posting a job makes the pool start threads. The job gets the address of count, which is
    // therefore declared outside the block and outlives it.
    WorkerPool::Job job = pool.post(5, &pool_detail::call<decltype(count)>, &count);
    EXPECT_LE(job.helpers(), 5u);
  }
  unsigned threads = pool.thread_count();
  ASSERT_GE(threads, 1u);
  struct Seen {
    std::mutex mutex;
    std::vector<std::thread::id> ids;
  } seen;
  // The call takes a function and a pointer to its data, so the lambda captures nothing and
  // reaches seen through the context.
  auto record = [](void *context) noexcept {
    Seen &seen = *static_cast<Seen *>(context);
    std::lock_guard lock(seen.mutex);
    seen.ids.push_back(std::this_thread::get_id());
  };
  for (int round = 0; round < 3; ++round) {
    seen.ids.clear();
    pool.run_on_every_thread(record, &seen);
    // As many ids as threads, with no two equal, means each thread ran the call exactly once. The
    // ids are read without the lock because the pool returns after the last call.
    ASSERT_EQ(seen.ids.size(), threads);
    std::sort(seen.ids.begin(), seen.ids.end());
    EXPECT_EQ(std::adjacent_find(seen.ids.begin(), seen.ids.end()), seen.ids.end());
  }
}

// Background work runs on the threads no loop uses: a loop posted meanwhile still gets every
// helper it asks for, the work goes on after it, and once ended no thread runs it again.
TEST(WorkerPoolTest, ALoopPostedBesideBackgroundWorkGetsItsHelpers) {
  constexpr size_t kItems = 4000;
  WorkerPool pool;
  struct Background {
    WorkerPool *pool;
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
  } background{&pool};
  auto work = [](void *context) noexcept {
    Background &b = *static_cast<Background *>(context);
    // The flag is looked at between items, so an item that has been claimed is finished before the
    // thread leaves for a loop. Returning true says the items have run out, false that a loop
    // wants the thread.
    while (!b.pool->loop_waiting()) {
      if (b.next.fetch_add(1) >= kItems)
        return true;
      std::this_thread::sleep_for(std::chrono::microseconds(20));
      ++b.done;
    }
    return false;
  };
  ASSERT_TRUE(pool.post_background(3, work, &background));
  EXPECT_FALSE(pool.post_background(1, work, &background)) << "one background work at a time";
  // Wait until background work is really running, so that the loop below has to draw threads away
  // from it.
  while (background.done.load() == 0)
    std::this_thread::yield();
  // The job is held until every helper asked for has come, which each can only once it has
  // left the background work.
  std::atomic<unsigned> joined{0};
  auto join = [&]() noexcept { ++joined; };
  {
    WorkerPool::Job job = pool.post(3, &pool_detail::call<decltype(join)>, &join);
    ASSERT_EQ(job.helpers(), 3u);
    // The wait ends after about five seconds at worst, so a helper that never comes fails the test
    // instead of hanging it.
    for (int wait = 0; wait < 5000 && joined.load() < 3; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(joined.load(), 3u);
  // This waits until every item has been claimed, not done. The last ones may still be running,
  // and end_background must wait for them, since done is compared with kItems right after.
  while (background.next.load() < kItems)
    std::this_thread::yield();
  pool.end_background();
  size_t after_end = background.done.load();
  EXPECT_EQ(after_end, kItems);
  // The pause gives a thread that wrongly still runs the work time to show itself in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(background.done.load(), after_end);
  EXPECT_TRUE(pool.post_background(1, work, &background)) << "the next one may come";
  // The work is ended before the test returns, because background is declared after the pool and
  // is destroyed first.
  pool.end_background();
}

} // namespace
} // namespace tarvex
