// Bump allocation for syntax trees: one arena per parsed module. Blocks never move once
// allocated, so pointers into the arena stay valid for the arena's lifetime, and nothing is
// freed node by node (every node type is trivially destructible). Blocks are carved from large
// chunks shared by the arenas of one thread (huge pages where the system allows), because
// first-touch page faults are most of what building many trees costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

namespace pysyntax {

// Whether blocks are carved from shared chunks. Under AddressSanitizer every block is a heap
// allocation of its own, so that overruns between the trees of different modules are caught.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kArenaSharesChunks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kArenaSharesChunks = false;
#else
inline constexpr bool kArenaSharesChunks = true;
#endif
#else
inline constexpr bool kArenaSharesChunks = true;
#endif

class Arena {
public:
  explicit Arena(size_t first_block_bytes = 16 * 1024) : next_block_(first_block_bytes) {}
  ~Arena() { release(); }
  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;
  Arena(Arena &&other) noexcept { steal(other); }
  Arena &operator=(Arena &&other) noexcept {
    if (this != &other) {
      release();
      steal(other);
    }
    return *this;
  }

  void *allocate(size_t size, size_t align) {
    auto p = reinterpret_cast<uintptr_t>(cur_);
    uintptr_t aligned = (p + align - 1) & ~(uintptr_t(align) - 1);
    if (cur_ == nullptr || aligned + size > reinterpret_cast<uintptr_t>(end_)) {
      grow(size + align);
      p = reinterpret_cast<uintptr_t>(cur_);
      aligned = (p + align - 1) & ~(uintptr_t(align) - 1);
    }
    cur_ = reinterpret_cast<std::byte *>(aligned + size);
    used_ += size;
    return reinterpret_cast<void *>(aligned);
  }

  // A value-initialised T; the caller fills the fields.
  template <class T> T *make() {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    return new (allocate(sizeof(T), alignof(T))) T();
  }

  template <class T> T *copy_array(const T *src, size_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (n == 0)
      return nullptr;
    T *dst = static_cast<T *>(allocate(sizeof(T) * n, alignof(T)));
    std::memcpy(static_cast<void *>(dst), src, sizeof(T) * n);
    return dst;
  }

  std::string_view copy_string(std::string_view s) {
    if (s.empty())
      return {};
    char *dst = static_cast<char *>(allocate(s.size(), 1));
    std::memcpy(dst, s.data(), s.size());
    return {dst, s.size()};
  }

  // Where the arena stands, to go back to with `rewind`.
  struct Mark {
    std::byte *cur = nullptr;
    size_t used = 0;
  };
  Mark mark() const { return {cur_, used_}; }
  // Drops everything carved since `mark` when it all lies in the current block, so that the next
  // objects reuse that memory (nothing made since may be in use any more); otherwise changes
  // nothing. Returns whether it dropped.
  bool rewind(Mark m) {
    if (m.cur == nullptr || m.cur < block_begin_ || m.cur > cur_)
      return false;
    cur_ = m.cur;
    used_ = m.used;
    return true;
  }

  // Bytes handed out (without alignment padding and unused block tails).
  size_t bytes_used() const { return used_; }
  // Bytes reserved from the system.
  size_t bytes_reserved() const { return reserved_; }

  // Hands the unused tail of the current block back to the shared chunk when nothing was
  // carved after it; call when the arena will not grow much more.
  void trim();

  // Makes the calling thread's shared chunk slot exist, so that its first use does not have to
  // register its release at thread exit while memory is short (see prepare_parser_thread).
  static void prepare_thread();

  // The size of the chunks the threads carve blocks from: 32 MiB unless set, and set before any
  // thread carves. Each thread's current chunk is mapped whole, so where a limit on the address
  // space makes every thread's unused tail count, smaller chunks leave the room to the trees.
  // Rounded down to a multiple of 2 MiB, and kept between 2 and 32 MiB.
  static void set_chunk_bytes(size_t bytes);
  static size_t chunk_size();

  // Gives back to the system the pages of the calling thread's chunk past everything carved
  // from it, which short-lived arenas (and the huge page the last tree ends in) left resident.
  // For a thread that has built its trees; a later arena takes fresh pages there.
  static void release_thread_unused();

  struct Chunk;

private:
  void grow(size_t at_least);
  void grew(size_t size); // counts a block taken
  void release();
  void steal(Arena &other) {
    chunks_ = std::move(other.chunks_);
    blocks_ = std::move(other.blocks_);
    cur_ = other.cur_;
    block_begin_ = other.block_begin_;
    end_ = other.end_;
    run_begin_ = other.run_begin_;
    next_block_ = other.next_block_;
    used_ = other.used_;
    reserved_ = other.reserved_;
    other.chunks_.clear();
    other.blocks_.clear();
    other.cur_ = other.block_begin_ = other.end_ = other.run_begin_ = nullptr;
    other.used_ = other.reserved_ = 0;
  }

  std::vector<Chunk *> chunks_;                      // shared chunks this arena uses
  std::vector<std::unique_ptr<std::byte[]>> blocks_; // blocks of its own (very large ones)
  std::byte *cur_ = nullptr;
  std::byte *block_begin_ = nullptr; // the start of the current block
  std::byte *end_ = nullptr;
  // Where the run of blocks this arena carved one after another from its last chunk begins: when
  // nothing was carved after the run, releasing the arena hands the run back to the chunk.
  std::byte *run_begin_ = nullptr;
  size_t next_block_ = 16 * 1024;
  size_t used_ = 0;
  size_t reserved_ = 0;
};

// A read-only array in an arena. Twelve bytes on a four-byte boundary, so that a node's list
// packs with the four-byte fields around it instead of padding to the next pointer.
template <class T> struct __attribute__((packed, aligned(4))) Span {
  T *data_ = nullptr;
  uint32_t size_ = 0;

  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T *begin() const { return data_; }
  T *end() const { return data_ + size_; }
  T &operator[](uint32_t i) const { return data_[i]; }
  T &front() const { return data_[0]; }
  T &back() const { return data_[size_ - 1]; }
};

} // namespace pysyntax
