#include "python_syntax/arena.h"

#include "python_syntax/per_thread.h"

#include <algorithm>
#include <atomic>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace pysyntax {

// A large mapping carved into arena blocks. It is unmapped when the last arena using it and the
// thread carving it have both let it go; arenas may be destroyed on any thread.
struct Arena::Chunk {
  std::atomic<uint32_t> users{1};
  std::byte *base = nullptr;
  size_t size = 0;
  size_t used = 0;
};

namespace {

constexpr size_t kHuge = size_t(2) << 20;
constexpr size_t kLargestChunkBytes = size_t(32) << 20;

// Set before the threads that carve start, read by them afterwards.
std::atomic<size_t> chunk_bytes{kLargestChunkBytes};

Arena::Chunk *map_chunk() {
  const size_t bytes = chunk_bytes.load(std::memory_order_relaxed);
  // Map 2 MiB more and cut the ends so the chunk starts on a huge-page boundary.
  void *raw =
      mmap(nullptr, bytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED)
    return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  uintptr_t aligned = (start + kHuge - 1) & ~(kHuge - 1);
  if (aligned > start)
    munmap(raw, aligned - start);
  if (size_t tail = (start + bytes + kHuge) - (aligned + bytes))
    munmap(reinterpret_cast<void *>(aligned + bytes), tail);
  void *p = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(p, bytes, MADV_HUGEPAGE);
#endif
  // Without the memory for its record the chunk is given back, and the arena takes a block
  // from the heap instead.
  auto *c = new (std::nothrow) Arena::Chunk;
  if (!c) {
    munmap(p, bytes);
    return nullptr;
  }
  c->base = static_cast<std::byte *>(p);
  c->size = bytes;
  return c;
}

void let_go(Arena::Chunk *c) {
  if (c->users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    munmap(c->base, c->size);
    delete c;
  }
}

// The chunk the current thread carves from.
struct ThreadChunk {
  Arena::Chunk *chunk = nullptr;
  ~ThreadChunk() {
    if (chunk)
      let_go(chunk);
  }
};
thread_local PerThread<ThreadChunk> thread_chunk;

} // namespace

void Arena::prepare_thread() { (void)thread_chunk.get(); }

void Arena::set_chunk_bytes(size_t bytes) {
  bytes = std::clamp(bytes & ~(kHuge - 1), kHuge, kLargestChunkBytes);
  chunk_bytes.store(bytes, std::memory_order_relaxed);
}

size_t Arena::chunk_size() { return chunk_bytes.load(std::memory_order_relaxed); }

void Arena::release_thread_unused() {
  Chunk *c = thread_chunk.get().chunk;
  if (!c)
    return;
  // Once the trees carved from the chunk are all gone, wherever they were destroyed, nothing in
  // it is kept: it starts over, and every page of it goes back.
  if (c->users.load(std::memory_order_acquire) == 1)
    c->used = 0;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t from = (c->used + page - 1) & ~(page - 1);
  if (from < c->size)
    madvise(c->base + from, c->size - from, MADV_DONTNEED);
}

// Changes nothing of the arena, or of the thread's chunk, when it cannot get the memory.
void Arena::grow(size_t at_least) {
  size_t size = next_block_;
  while (size < at_least)
    size *= 2;
  if (kArenaSharesChunks && size <= chunk_size() / 4) {
    ThreadChunk &current_chunk = thread_chunk.get();
    Chunk *c = current_chunk.chunk;
    if (!c || c->size - c->used < size) {
      if (c) {
        current_chunk.chunk = nullptr;
        let_go(c);
      }
      c = current_chunk.chunk = map_chunk();
    }
    if (c) {
      std::byte *block = c->base + c->used;
      if (chunks_.empty() || chunks_.back() != c) {
        chunks_.push_back(c);
        c->users.fetch_add(1, std::memory_order_relaxed);
        run_begin_ = block;
      } else if (block != end_) {
        run_begin_ = block; // another arena carved since this one's last block
      }
      cur_ = block_begin_ = block;
      c->used += size;
      end_ = cur_ + size;
      grew(size);
      return;
    }
  }
  blocks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[size])); // not zeroed
  cur_ = block_begin_ = blocks_.back().get();
  end_ = cur_ + size;
  grew(size);
}

void Arena::grew(size_t size) {
  reserved_ += size;
  if (next_block_ < (size_t(8) << 20))
    next_block_ *= 2;
}

void Arena::trim() {
  Chunk *c = thread_chunk.get().chunk;
  if (!c || chunks_.empty() || chunks_.back() != c || !cur_)
    return;
  if (end_ == c->base + c->used) {
    size_t unused = size_t(end_ - cur_);
    c->used -= unused;
    reserved_ -= unused;
    end_ = cur_;
  }
}

void Arena::release() {
  Chunk *carving = chunks_.empty() ? nullptr : thread_chunk.get().chunk;
  for (Chunk *c : chunks_) {
    bool carving_here = c == carving;
    let_go(c);
    // When the last tree carved from this thread's chunk is gone, the chunk starts over: its
    // pages are touched already, so the next trees cost no page faults. Only the carving thread
    // hands out users, so once the count is back to its own the chunk is private to it.
    if (carving_here && c->users.load(std::memory_order_acquire) == 1)
      c->used = 0;
    // A short-lived arena (a walk's scratch, a string annotation's tree) made after the trees
    // that stay gives its memory back for the next one, so the same pages serve them all.
    else if (carving_here && c == chunks_.back() && end_ == c->base + c->used)
      c->used = static_cast<size_t>(run_begin_ - c->base);
  }
  chunks_.clear();
  blocks_.clear();
}

} // namespace pysyntax
