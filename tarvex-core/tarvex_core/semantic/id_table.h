// A dense table of records indexed by their own id type: a record's id is its position, so a
// lookup is one index operation and an id of another table does not compile.
//
// Records live in blocks that double in size (16, 32, 64, ... records) and never move once
// appended: growing the table copies nothing, a reference to a record stays valid while other
// records are added, and the memory in use is never twice the table as during a vector's
// reallocation.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

namespace tarvex {

template <typename IdT, typename Record> class IdTable {
  static constexpr unsigned kFirstBlockShift = 4; // the first block holds 16 records
  static constexpr size_t kBlockCount = 29;       // enough blocks for every 32-bit id

public:
  using id_type = IdT;
  using value_type = Record;

  template <bool Const> class Iterator {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Record;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const Record *, Record *>;
    using reference = std::conditional_t<Const, const Record &, Record &>;
    using table_type = std::conditional_t<Const, const IdTable, IdTable>;

    Iterator() = default;
    Iterator(table_type *table, size_t index) : table_(table), index_(index) {}
    operator Iterator<true>() const { return Iterator<true>(table_, index_); }

    reference operator*() const { return table_->at_index(index_); }
    pointer operator->() const { return &table_->at_index(index_); }
    reference operator[](difference_type n) const { return table_->at_index(index_ + n); }
    Iterator &operator++() { return ++index_, *this; }
    Iterator operator++(int) { return Iterator(table_, index_++); }
    Iterator &operator--() { return --index_, *this; }
    Iterator operator--(int) { return Iterator(table_, index_--); }
    Iterator &operator+=(difference_type n) { return index_ += n, *this; }
    Iterator &operator-=(difference_type n) { return index_ -= n, *this; }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(Iterator a, Iterator b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(Iterator a, Iterator b) { return a.index_ == b.index_; }
    friend auto operator<=>(Iterator a, Iterator b) { return a.index_ <=> b.index_; }

  private:
    table_type *table_ = nullptr;
    size_t index_ = 0;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  IdTable() = default;
  IdTable(const IdTable &other) {
    for (const Record &record : other) {
      push_back(record);
    }
  }
  IdTable(IdTable &&other) noexcept
      : blocks_(std::exchange(other.blocks_, {})), size_(std::exchange(other.size_, 0)) {}
  IdTable &operator=(const IdTable &other) {
    if (this != &other) {
      IdTable copy(other);
      swap(copy);
    }
    return *this;
  }
  IdTable &operator=(IdTable &&other) noexcept {
    if (this != &other) {
      IdTable taken(std::move(other));
      swap(taken);
    }
    return *this;
  }
  ~IdTable() { clear(); }

  const Record &operator[](IdT id) const {
    assert(id.index() < size_);
    return at_index(id.index());
  }
  Record &operator[](IdT id) {
    assert(id.index() < size_);
    return at_index(id.index());
  }

  // The record with that id, or null when the table has none.
  const Record *find(IdT id) const { return contains(id) ? &at_index(id.index()) : nullptr; }
  Record *find(IdT id) { return contains(id) ? &at_index(id.index()) : nullptr; }

  bool contains(IdT id) const { return id.index() < size_; }

  // The id the next appended record gets.
  IdT next_id() const { return IdT(static_cast<uint32_t>(size_)); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }
  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, size_); }

  const Record &back() const { return at_index(size_ - 1); }

  // Appends a record and returns its id (the former next_id()). The builder is the one caller
  // for the model's tables. A record given as an rvalue is moved once, straight into its slot.
  IdT push_back(Record &&record) { return emplace_back(std::move(record)); }
  IdT push_back(const Record &record) { return emplace_back(record); }

  template <typename... Args> IdT emplace_back(Args &&...args) {
    IdT id = next_id();
    auto [block, offset] = locate(size_);
    if (blocks_[block] == nullptr) {
      blocks_[block] = std::allocator<Record>().allocate(block_capacity(block));
    }
    std::construct_at(blocks_[block] + offset, std::forward<Args>(args)...);
    ++size_;
    return id;
  }

  // Moves every record of `other` to the end of this table, in order, after `prepare(record)`
  // has changed it in place, and leaves `other` empty. Each of other's blocks is freed once its
  // records are moved, so that the two tables never hold twice the records at once; an empty
  // table takes other's blocks whole. `prepare` must not throw (as for fill_moved).
  template <typename Prepare> void append_moved(IdTable &&other, Prepare prepare) {
    if (empty()) {
      for (Record &record : other)
        prepare(record);
      swap(other);
      return;
    }
    size_t first = append_unfilled(other.size());
    fill_moved(first, std::move(other), prepare);
  }

  // Appends `count` slots for records still to come and returns the position of the first; the
  // blocks they need are allocated here, their records are constructed later by fill_moved. Until
  // every such slot is filled the table must not be read, copied, moved or destroyed: only more
  // slots may be appended. Ranges handed out this way may then be filled on other threads, each
  // range by one thread, while this one goes on appending slots.
  size_t append_unfilled(size_t count) {
    size_t first = size_;
    reserve_more(count);
    size_ = first + count;
    return first;
  }

  // Allocates the blocks that `count` more records need, so that appending them (by push_back
  // or append_unfilled) cannot fail. Should it fail, the table is as it was, with a block more
  // perhaps.
  void reserve_more(size_t count) {
    if (count == 0)
      return;
    size_t last_block = locate(size_ + count - 1).first;
    for (size_t block = locate(size_).first; block <= last_block; ++block) {
      if (blocks_[block] == nullptr) {
        blocks_[block] = std::allocator<Record>().allocate(block_capacity(block));
      }
    }
  }

  // Constructs the record of one slot that append_unfilled gave out (as fill_moved does).
  void fill_slot(size_t index, Record &&record) noexcept {
    static_assert(std::is_nothrow_move_constructible_v<Record>);
    std::construct_at(&at_index(index), std::move(record));
  }

  // Moves every record of `other`, after `prepare(record)` has changed it in place, into the
  // slots from `first` on that append_unfilled gave out, and leaves `other` empty, each of its
  // blocks freed once its records are moved. Reads nothing of this table but the blocks of those
  // slots, so that ranges can be filled at once on different threads; `prepare` must not throw,
  // or the slots after it would stay unfilled.
  template <typename Prepare> void fill_moved(size_t first, IdTable &&other, Prepare prepare) {
    static_assert(std::is_nothrow_move_constructible_v<Record>,
                  "every slot given out must be filled, so a move must not fail");
    // The slots are walked a block at a time too: `to` runs through the slots of one block of
    // this table, `room` of them left there.
    auto [to_block, to_offset] = locate(first);
    Record *to = other.size_ > 0 ? blocks_[to_block] + to_offset : nullptr;
    size_t room = block_capacity(to_block) - to_offset;
    size_t index = 0;
    for (size_t block = 0; block < kBlockCount && index < other.size_; ++block) {
      size_t in_block = std::min(block_capacity(block), other.size_ - index);
      for (size_t offset = 0; offset < in_block; ++offset) {
        Record &record = other.blocks_[block][offset];
        prepare(record);
        if (room == 0) {
          to = blocks_[++to_block];
          room = block_capacity(to_block);
        }
        std::construct_at(to++, std::move(record));
        --room;
        std::destroy_at(&record);
      }
      index += in_block;
      std::allocator<Record>().deallocate(other.blocks_[block], block_capacity(block));
      other.blocks_[block] = nullptr;
    }
    other.size_ = 0;
  }

  // Applies `change(record)` to the `count` records from position `first` on, in place. Like
  // fill_moved it reads nothing of this table but the blocks of those records, so that ranges can
  // be changed at once on different threads while this one goes on appending slots.
  template <typename Change> void change_in_place(size_t first, size_t count, Change change) {
    for_each_in_range(first, count, change);
  }

  // Calls `visit(record)` on the `count` records from position `first` on, in order, finding
  // each block once rather than each record's place: the walk over a run of records (one
  // module's, one slice's) that stages make by the million.
  template <typename Visit> void for_each_in_range(size_t first, size_t count, Visit &&visit) {
    walk_range(*this, first, count, visit);
  }
  template <typename Visit>
  void for_each_in_range(size_t first, size_t count, Visit &&visit) const {
    walk_range(*this, first, count, visit);
  }

  void swap(IdTable &other) noexcept {
    std::swap(blocks_, other.blocks_);
    std::swap(size_, other.size_);
  }

private:
  static constexpr size_t block_capacity(size_t block) {
    return size_t{1} << (block + kFirstBlockShift);
  }

  // Block k holds the indexes from 16 * (2^k - 1) on, 16 * 2^k of them.
  static constexpr std::pair<size_t, size_t> locate(size_t index) {
    size_t scaled = (index >> kFirstBlockShift) + 1;
    size_t block = std::bit_width(scaled) - 1;
    size_t first = (block_capacity(block)) - (size_t{1} << kFirstBlockShift);
    return {block, index - first};
  }

  template <typename Table, typename Visit>
  static void walk_range(Table &table, size_t first, size_t count, Visit &visit) {
    if (count == 0)
      return;
    auto [block, offset] = locate(first);
    for (size_t left = count; left > 0; ++block, offset = 0) {
      size_t run = std::min(block_capacity(block) - offset, left);
      std::conditional_t<std::is_const_v<Table>, const Record *, Record *> records =
          table.blocks_[block] + offset;
      for (size_t i = 0; i < run; ++i)
        visit(records[i]);
      left -= run;
    }
  }

  const Record &at_index(size_t index) const {
    auto [block, offset] = locate(index);
    return blocks_[block][offset];
  }
  Record &at_index(size_t index) {
    auto [block, offset] = locate(index);
    return blocks_[block][offset];
  }

  void clear() {
    for (size_t index = 0; index < size_; ++index) {
      std::destroy_at(&at_index(index));
    }
    // The blocks in use are always the first ones (a block is taken only for the records
    // beyond those before it), so the first empty one ends them: a table that was emptied or
    // moved from, as many are while modules are placed, is freed at once.
    for (size_t block = 0; block < kBlockCount && blocks_[block] != nullptr; ++block) {
      std::allocator<Record>().deallocate(blocks_[block], block_capacity(block));
      blocks_[block] = nullptr;
    }
    size_ = 0;
  }

  std::array<Record *, kBlockCount> blocks_{};
  size_t size_ = 0;
};

} // namespace tarvex
