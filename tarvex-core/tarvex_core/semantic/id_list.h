// A list of ids in twelve bytes that holds its first two ids itself, for the id lists that
// millions of records carry.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

namespace tarvex {

// A short list of ids held by millions of records (the bindings of a set, the references that
// may reach a definition), nearly all of them one or two ids long: up to two ids stay in the
// list itself, longer lists live on the heap, their pointer kept in the same two words, so that
// a list is 12 bytes and no allocation where a vector took 24 and one of its own.
template <typename IdT> class IdList {
  static constexpr uint32_t kInline = 2;

public:
  IdList() = default;
  IdList(std::span<const IdT> ids) : size_(static_cast<uint32_t>(ids.size())) {
    IdT *items = size_ > kInline ? allocate() : inline_items();
    std::copy(ids.begin(), ids.end(), items);
  }
  IdList(std::initializer_list<IdT> ids) : IdList(std::span<const IdT>(ids.begin(), ids.size())) {}
  IdList(const std::vector<IdT> &ids) : IdList(std::span<const IdT>(ids)) {}
  IdList(const IdList &other) : IdList(std::span<const IdT>(other)) {}
  IdList(IdList &&other) noexcept
      : size_(std::exchange(other.size_, 0)), items_{other.items_[0], other.items_[1]} {}
  IdList &operator=(const IdList &other) {
    if (this != &other)
      *this = IdList(other);
    return *this;
  }
  IdList &operator=(IdList &&other) noexcept {
    if (this != &other) {
      release();
      size_ = std::exchange(other.size_, 0);
      items_[0] = other.items_[0];
      items_[1] = other.items_[1];
    }
    return *this;
  }
  ~IdList() { release(); }

  operator std::vector<IdT>() const { return {begin(), end()}; }

  const IdT *data() const { return size_ > kInline ? heap_items() : inline_items(); }
  IdT *data() { return size_ > kInline ? heap_items() : inline_items(); }
  const IdT *begin() const { return data(); }
  const IdT *end() const { return data() + size_; }
  IdT *begin() { return data(); }
  IdT *end() { return data() + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  friend bool operator==(const IdList &a, const IdList &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

private:
  // A heap pointer is copied in and out of the two inline slots with memcpy, which keeps the
  // list 4-aligned and 12 bytes long.
  IdT *inline_items() { return items_; }
  const IdT *inline_items() const { return items_; }
  IdT *heap_items() const {
    IdT *items;
    std::memcpy(&items, static_cast<const void *>(items_), sizeof items);
    return items;
  }
  IdT *allocate() {
    IdT *items = new IdT[size_];
    std::memcpy(static_cast<void *>(items_), &items, sizeof items);
    return items;
  }
  void release() {
    if (size_ > kInline)
      delete[] heap_items();
    size_ = 0;
  }

  uint32_t size_ = 0;
  IdT items_[kInline] = {}; // the ids, or the pointer to them
  static_assert(sizeof(IdT *) == sizeof(items_));
};

} // namespace tarvex
