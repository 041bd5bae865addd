#include "tarvex_cli/address_limit.h"

#include <algorithm>
#include <fstream>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "python_syntax/arena.h"
#include "tarvex_core/worker_pool.h"

namespace tarvex {
namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
// The address space the allocator reserves for each heap past the first (on 64-bit systems).
constexpr uint64_t kHeapReserve = 64 * kMiB;
// Trees are carved from chunks of this size when no limit asks for less.
constexpr uint64_t kLargestChunk = 32 * kMiB;
constexpr uint64_t kSmallestChunk = 2 * kMiB;

// The address space the process has mapped so far: its image, its libraries, the heap of the
// start-up. 0 when the system does not say.
uint64_t mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  if (!(statm >> pages))
    return 0;
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

uint64_t default_thread_stack_bytes() {
  pthread_attr_t attr;
  size_t bytes = 8 * kMiB;
  if (pthread_getattr_default_np(&attr) == 0) {
    size_t size = 0;
    if (pthread_attr_getstacksize(&attr, &size) == 0 && size > 0)
      bytes = size;
    pthread_attr_destroy(&attr);
  }
  return bytes;
}

} // namespace

ThreadReserves thread_reserves_within(uint64_t limit, uint64_t mapped, unsigned processors,
                                      uint64_t stack_bytes) {
  ThreadReserves reserves;
  const uint64_t left = limit > mapped ? limit - mapped : 0;
  reserves.chunk_bytes = static_cast<size_t>(std::clamp(left / 64, kSmallestChunk, kLargestChunk));
  // Every pool thread has a stack and a chunk; the calling thread's stack is the process's own,
  // but it carves from a chunk too.
  const uint64_t for_threads = left / 6;
  const uint64_t per_thread = stack_bytes + reserves.chunk_bytes;
  const uint64_t threads =
      for_threads > reserves.chunk_bytes ? (for_threads - reserves.chunk_bytes) / per_thread : 0;
  reserves.processors =
      static_cast<unsigned>(std::clamp<uint64_t>(threads, 1, std::max(processors, 1u)));
  // A thread beyond the heaps shares one with another thread: slower to allocate, no more
  // memory.
  const uint64_t extra_heaps = std::min<uint64_t>(left / 8 / kHeapReserve, reserves.processors);
  reserves.heaps = 1 + static_cast<unsigned>(extra_heaps);
  return reserves;
}

uint64_t address_space_limit() {
  uint64_t least = 0;
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        (least == 0 || limit.rlim_cur < least))
      least = limit.rlim_cur;
  }
  return least;
}

void fit_threads_to_address_limit() {
  const uint64_t limit = address_space_limit();
  if (limit == 0)
    return;
  ThreadReserves reserves = thread_reserves_within(limit, mapped_bytes(), usable_processor_count(),
                                                   default_thread_stack_bytes());
  cap_usable_processors(reserves.processors);
  pysyntax::Arena::set_chunk_bytes(reserves.chunk_bytes);
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, static_cast<int>(reserves.heaps));
#endif
}

} // namespace tarvex
