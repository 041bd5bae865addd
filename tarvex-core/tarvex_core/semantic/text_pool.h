// Texts that records point to without interning them (the qualified names of scopes and
// definitions): a record holds an 8-byte PooledText and no allocation of its own, where a string
// took 32 bytes and, for a name past 15 characters, a heap block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvex {

// A text kept by TextPool::keep_pooled, as a record holds it: the address of the text's length,
// which the pool writes just before its characters. That is half a string_view, and the address
// sits in two 32-bit words so that the records holding one stay 4-aligned. Reads like the
// string_view it converts to; the default value is the empty text.
class PooledText {
public:
  constexpr PooledText() = default;

  std::string_view view() const {
    const char *at = address();
    if (at == nullptr)
      return {};
    uint32_t size;
    std::memcpy(&size, at, sizeof size);
    return std::string_view(at + sizeof size, size);
  }
  operator std::string_view() const { return view(); }

  const char *data() const { return view().data(); }
  size_t size() const { return view().size(); }
  bool empty() const { return address() == nullptr; }

  friend bool operator==(const PooledText &a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const PooledText &a, const PooledText &b) {
    return a.view() == b.view();
  }
  // Written as its text (in test messages, for one).
  template <typename Stream> friend auto &operator<<(Stream &out, const PooledText &text) {
    return out << text.view();
  }

private:
  friend class TextPool;

  const char *address() const {
    const char *at;
    std::memcpy(&at, words_, sizeof at);
    return at;
  }

  uint32_t words_[2] = {0, 0};
  static_assert(sizeof(const char *) == sizeof(words_));
};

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

  // The same with the text's length kept before it, so that a PooledText of one address is
  // enough to read it back. The empty text takes no room.
  PooledText keep_pooled(std::string_view text) {
    PooledText kept;
    if (text.empty())
      return kept;
    uint32_t size = static_cast<uint32_t>(text.size());
    size_t needed = sizeof size + text.size();
    if (free_ < needed)
      start_chunk(needed);
    char *at = next_;
    std::memcpy(at, &size, sizeof size);
    std::memcpy(at + sizeof size, text.data(), text.size());
    next_ += needed;
    free_ -= needed;
    std::memcpy(kept.words_, &at, sizeof at);
    return kept;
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
