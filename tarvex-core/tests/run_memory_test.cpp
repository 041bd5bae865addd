// A run's memory frees what it kept when its owner goes, or leaves it to the end of the process.
#include "tarvex_core/run_memory.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

// Counts its destructions (a moved-from one does not count).
struct Counted {
  int *destroyed;
  explicit Counted(int *counter) : destroyed(counter) {}
  Counted(Counted &&other) noexcept : destroyed(std::exchange(other.destroyed, nullptr)) {}
  ~Counted() {
    if (destroyed)
      ++*destroyed;
  }
};

TEST(RunMemoryTest, KeptValuesLiveUntilTheOwnerEndsAndThenFollowItsChoice) {
  int freed = 0;
  {
    RunMemory memory;
    memory.keep(Counted(&freed));
    memory.keep(Counted(&freed));
    memory.after_loading(0, true);
    EXPECT_EQ(freed, 0);
  }
  EXPECT_EQ(freed, 2);

  int left = 0;
  {
    RunMemory memory(RunMemory::AtEnd::LeaveToProcessExit);
    memory.keep(Counted(&left));
  }
  // Still held by the process: never destroyed, still reachable.
  EXPECT_EQ(left, 0);
}

} // namespace
} // namespace tarvex
