// A dense set of ids of one table, one bit per id: reachability adds tens of thousands of ids one
// at a time and classification asks of each definition whether it was reached, so an insert or a
// test is a bit operation rather than a tree search, and the set walks in ascending id order as
// the sorted set it replaces did.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace tarvex {

template <typename IdT> class IdSet {
public:
  using value_type = IdT;

  // Ascending ids, found by scanning the words for set bits.
  class const_iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = IdT;
    using difference_type = std::ptrdiff_t;
    using pointer = const IdT *;
    using reference = IdT;

    const_iterator() = default;
    IdT operator*() const { return IdT(uint32_t(at_)); }
    const_iterator &operator++() {
      seek(at_ + 1);
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator &a, const const_iterator &b) {
      return a.at_ == b.at_;
    }

  private:
    friend class IdSet;
    const_iterator(const std::vector<uint64_t> *words, size_t from) : words_(words) { seek(from); }
    // The first set bit at or after `from`, or the end.
    void seek(size_t from) {
      size_t word = from / 64;
      if (word >= words_->size()) {
        at_ = words_->size() * 64;
        return;
      }
      uint64_t bits = (*words_)[word] & (~uint64_t(0) << (from % 64));
      while (bits == 0 && ++word < words_->size())
        bits = (*words_)[word];
      at_ = bits == 0 ? words_->size() * 64 : word * 64 + size_t(std::countr_zero(bits));
    }

    const std::vector<uint64_t> *words_ = nullptr;
    size_t at_ = 0;
  };
  using iterator = const_iterator;

  IdSet() = default;
  IdSet(std::initializer_list<IdT> ids) {
    for (IdT id : ids)
      insert(id);
  }

  // True when the id was not in the set before.
  bool insert(IdT id) {
    size_t word = id.index() / 64;
    if (word >= words_.size())
      words_.resize(std::max(word + 1, words_.size() * 2));
    uint64_t bit = uint64_t(1) << (id.index() % 64);
    if (words_[word] & bit)
      return false;
    words_[word] |= bit;
    ++size_;
    return true;
  }
  [[nodiscard]] bool contains(IdT id) const {
    size_t word = id.index() / 64;
    return word < words_.size() && (words_[word] >> (id.index() % 64) & 1) != 0;
  }
  [[nodiscard]] size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  const_iterator begin() const { return const_iterator(&words_, 0); }
  const_iterator end() const { return const_iterator(&words_, words_.size() * 64); }

  friend bool operator==(const IdSet &a, const IdSet &b) {
    if (a.size_ != b.size_)
      return false;
    const std::vector<uint64_t> &shorter = a.words_.size() < b.words_.size() ? a.words_ : b.words_;
    const std::vector<uint64_t> &longer = a.words_.size() < b.words_.size() ? b.words_ : a.words_;
    for (size_t i = 0; i < longer.size(); ++i)
      if (longer[i] != (i < shorter.size() ? shorter[i] : 0))
        return false;
    return true;
  }

private:
  std::vector<uint64_t> words_;
  size_t size_ = 0;
};

} // namespace tarvex
