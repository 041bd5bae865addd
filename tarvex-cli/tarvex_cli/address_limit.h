// Under a limit on the address space (`ulimit -v`) or on the data segment, a run reserves more
// beside its work with every thread: the thread's stack, the chunk its syntax trees are carved
// from, and a heap of the allocator's own (each a 64 MiB reservation). Sized to the limit, those
// reserves leave the work the room it needs, so that a run the limit has room for does not fail
// for the threads it started. The output never depends on how many threads ran.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvex {

struct ThreadReserves {
  unsigned processors = 1; // the most processors the run uses (its pool threads)
  unsigned heaps = 1;      // the allocator's heaps, its first (the process's own) included
  size_t chunk_bytes = 0;  // the chunk each thread carves its syntax trees from
};

// The reserves for a limit of `limit` bytes of which `mapped` are taken already (the program's
// image and libraries), with `processors` usable and thread stacks of `stack_bytes`. Of what the
// limit leaves, the heaps past the first take an eighth at most, the threads' stacks and chunks
// a sixth, and a chunk a sixty-fourth; the rest is the work's.
ThreadReserves thread_reserves_within(uint64_t limit, uint64_t mapped, unsigned processors,
                                      uint64_t stack_bytes);

// The smaller of the soft limits on the address space and the data segment, in bytes; 0 when
// neither is set.
uint64_t address_space_limit();

// Under a limit, sets the run's processors, heaps and chunks to thread_reserves_within; without
// one, changes nothing. Called before any thread starts or allocates.
void fit_threads_to_address_limit();

} // namespace tarvex
