// Texts that records point to without interning them (the qualified names of scopes and
// definitions): a record holds a 16-byte view and no allocation of its own, where a string
// took 32 bytes and, for a name past 15 characters, a heap block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvex {

// Texts are kept in chunks that never move, so a view stays valid while the pool, or a pool it
// was moved, copied or appended into, lives. Copies share the chunks: a copied model points
// into the same texts, which stay until the last pool holding them is gone.
class TextPool {
  static constexpr size_t kFirstChunk = 512; // a small module's names fit one small chunk
  static constexpr size_t kLargestChunk = 64 * 1024;

public:
  TextPool() = default;
  // A copy shares the chunks but not the free end of the last one, which stays its source's.
  TextPool(const TextPool &other) : chunks_(other.chunks_), last_size_(other.last_size_) {}
  TextPool(TextPool &&other) noexcept { swap(other); }
  TextPool &operator=(const TextPool &other) {
    if (this != &other) {
      TextPool copy(other);
      swap(copy);
    }
    return *this;
  }
  TextPool &operator=(TextPool &&other) noexcept {
    if (this != &other) {
      TextPool taken(std::move(other));
      swap(taken);
    }
    return *this;
  }

  void swap(TextPool &other) noexcept {
    std::swap(chunks_, other.chunks_);
    std::swap(next_, other.next_);
    std::swap(free_, other.free_);
    std::swap(last_size_, other.last_size_);
  }

  // A view of a copy of `text` that lives as long as the pool's chunks.
  std::string_view keep(std::string_view text) {
    if (text.empty())
      return {};
    if (free_ < text.size())
      start_chunk(text.size());
    char *at = next_;
    std::memcpy(at, text.data(), text.size());
    next_ += text.size();
    free_ -= text.size();
    return std::string_view(at, text.size());
  }

  // Takes over the chunks of `other`, so that every view into it stays valid here; `other` is
  // left empty. Texts kept afterwards go on filling this pool's own chunk.
  void append(TextPool &&other) {
    if (chunks_.empty()) {
      swap(other);
      return;
    }
    chunks_.insert(chunks_.end(), std::make_move_iterator(other.chunks_.begin()),
                   std::make_move_iterator(other.chunks_.end()));
    other = TextPool();
  }

private:
  void start_chunk(size_t at_least) {
    size_t size = last_size_ == 0 ? kFirstChunk : std::min(2 * last_size_, kLargestChunk);
    last_size_ = size;
    size = std::max(size, at_least);
    chunks_.push_back(std::make_shared_for_overwrite<char[]>(size));
    next_ = chunks_.back().get();
    free_ = size;
  }

  std::vector<std::shared_ptr<char[]>> chunks_;
  char *next_ = nullptr; // the free part of the chunk being filled
  size_t free_ = 0;
  size_t last_size_ = 0; // the growing size of the chunks
};

} // namespace tarvex
