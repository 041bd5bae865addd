// The reserves a run's threads may take under a limit on its address space: whatever the limit
// and the number of processors, they stay within their shares of what the limit leaves, and a
// limit far above them changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tarvex_cli/address_limit.h"

namespace {

using tarvex::thread_reserves_within;
using tarvex::ThreadReserves;

constexpr uint64_t kMiB = uint64_t(1) << 20;

TEST(ThreadReservesTest, StayWithinTheirSharesOfWhatTheLimitLeaves) {
  for (uint64_t limit :
       {64 * kMiB, 200 * kMiB, 686 * kMiB, 1024 * kMiB, 4096 * kMiB, 65536 * kMiB}) {
    for (uint64_t mapped : {0 * kMiB, 40 * kMiB, 100 * kMiB}) {
      for (unsigned processors : {1u, 2u, 8u, 64u, 256u}) {
        for (uint64_t stack : {2 * kMiB, 8 * kMiB, 32 * kMiB}) {
          ThreadReserves reserves = thread_reserves_within(limit, mapped, processors, stack);
          const uint64_t left = limit > mapped ? limit - mapped : 0;
          std::string where = std::to_string(limit / kMiB) + " MiB with " +
                              std::to_string(mapped / kMiB) + " mapped, " +
                              std::to_string(processors) + " processors, stacks of " +
                              std::to_string(stack / kMiB) + " MiB";
          EXPECT_GE(reserves.processors, 1u) << where;
          EXPECT_LE(reserves.processors, processors) << where;
          EXPECT_LE(reserves.chunk_bytes, 32 * kMiB) << where;
          EXPECT_LE(reserves.chunk_bytes, std::max(left / 64, 2 * kMiB)) << where;
          if (reserves.processors > 1)
            EXPECT_LE(reserves.processors * (stack + reserves.chunk_bytes) + reserves.chunk_bytes,
                      left / 6)
                << where;
          EXPECT_GE(reserves.heaps, 1u) << where;
          EXPECT_LE((reserves.heaps - 1) * 64 * kMiB, left / 8) << where;
          EXPECT_LE(reserves.heaps, reserves.processors + 1) << where;
        }
      }
    }
  }
}

TEST(ThreadReservesTest, AFarLargerLimitKeepsEveryProcessorAndFullChunks) {
  ThreadReserves reserves = thread_reserves_within(65536 * kMiB, 40 * kMiB, 64, 8 * kMiB);
  EXPECT_EQ(reserves.processors, 64u);
  EXPECT_EQ(reserves.heaps, 65u);
  EXPECT_EQ(reserves.chunk_bytes, 32 * kMiB);
}

} // namespace
