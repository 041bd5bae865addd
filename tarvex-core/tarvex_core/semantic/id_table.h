// A dense table of records indexed by their own id type: a record's id is its position, so a
// lookup is one index operation and an id of another table does not compile.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tarvex {

template <typename IdT, typename Record> class IdTable {
public:
  using id_type = IdT;
  using value_type = Record;
  using const_iterator = typename std::vector<Record>::const_iterator;
  using iterator = typename std::vector<Record>::iterator;

  const Record &operator[](IdT id) const {
    assert(id.index() < records_.size());
    return records_[id.index()];
  }
  Record &operator[](IdT id) {
    assert(id.index() < records_.size());
    return records_[id.index()];
  }

  // The record with that id, or null when the table has none.
  const Record *find(IdT id) const {
    return id.index() < records_.size() ? &records_[id.index()] : nullptr;
  }
  Record *find(IdT id) { return id.index() < records_.size() ? &records_[id.index()] : nullptr; }

  bool contains(IdT id) const { return id.index() < records_.size(); }

  // The id the next appended record gets.
  IdT next_id() const { return IdT(static_cast<uint32_t>(records_.size())); }

  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }

  const_iterator begin() const { return records_.begin(); }
  const_iterator end() const { return records_.end(); }
  iterator begin() { return records_.begin(); }
  iterator end() { return records_.end(); }

  const Record &back() const { return records_.back(); }

  // Appends a record whose id must be next_id(); the builder is the one caller.
  IdT push_back(Record record) {
    IdT id = next_id();
    records_.push_back(std::move(record));
    return id;
  }

  void reserve(size_t count) { records_.reserve(count); }

  const std::vector<Record> &records() const { return records_; }
  std::vector<Record> &records() { return records_; }

private:
  std::vector<Record> records_;
};

} // namespace tarvex
