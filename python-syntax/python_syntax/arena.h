// Bump allocation for syntax trees: one arena per parsed module. Blocks never move once
// allocated, so pointers into the arena stay valid for the arena's lifetime, and nothing is
// freed node by node (every node type is trivially destructible).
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

class Arena {
public:
  explicit Arena(size_t first_block_bytes = 16 * 1024) : next_block_(first_block_bytes) {}
  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;
  Arena(Arena &&) = default;
  Arena &operator=(Arena &&) = default;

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

  // Bytes handed out (without alignment padding and unused block tails).
  size_t bytes_used() const { return used_; }
  // Bytes reserved from the system.
  size_t bytes_reserved() const { return reserved_; }

private:
  void grow(size_t at_least) {
    size_t size = next_block_;
    while (size < at_least)
      size *= 2;
    blocks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[size])); // not zeroed
    cur_ = blocks_.back().get();
    end_ = cur_ + size;
    reserved_ += size;
    if (next_block_ < (size_t(8) << 20))
      next_block_ *= 2;
  }

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte *cur_ = nullptr;
  std::byte *end_ = nullptr;
  size_t next_block_;
  size_t used_ = 0;
  size_t reserved_ = 0;
};

// A read-only array in an arena.
template <class T> struct Span {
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
