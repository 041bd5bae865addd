// The abstract value of module-level evaluation: what an expression or a name may denote at
// import time (modules, definitions, outside things) and the doubts that come with it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_python/modules/module_uncertainty.h"
#include "tarvex_python/modules/standard_library.h"

namespace tarvex {

// The ids of a module value, ascending. Almost every list holds one or two, kept in place: the
// evaluation copies and merges values by the million, and a heap block per list cost more than
// the rest of the copy.
template <typename Id> class ValueIds {
  static_assert(std::is_trivially_copyable_v<Id> && sizeof(Id) == sizeof(uint32_t));

public:
  using value_type = Id;
  using iterator = Id *;
  using const_iterator = const Id *;
  using size_type = size_t;

  ValueIds() = default;
  ValueIds(std::initializer_list<Id> ids) { assign(ids.begin(), ids.end()); }
  ValueIds(const ValueIds &other) { assign(other.begin(), other.end()); }
  ValueIds(ValueIds &&other) noexcept { take(other); }
  ValueIds &operator=(const ValueIds &other) {
    if (this != &other)
      assign(other.begin(), other.end());
    return *this;
  }
  ValueIds &operator=(ValueIds &&other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~ValueIds() { release(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Id *data() { return on_heap() ? storage_.heap : reinterpret_cast<Id *>(storage_.local); }
  const Id *data() const {
    return on_heap() ? storage_.heap : reinterpret_cast<const Id *>(storage_.local);
  }
  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }
  Id &operator[](size_t i) { return data()[i]; }
  const Id &operator[](size_t i) const { return data()[i]; }
  const Id &front() const { return data()[0]; }
  const Id &back() const { return data()[size_ - 1]; }

  void clear() { size_ = 0; }
  void reserve(size_t count) {
    if (count > capacity_)
      grow(count);
  }
  void push_back(Id id) {
    if (size_ == capacity_)
      grow(size_t{capacity_} * 2);
    data()[size_++] = id;
  }
  iterator insert(const_iterator at, Id id) {
    size_t position = size_t(at - data());
    if (size_ == capacity_)
      grow(size_t{capacity_} * 2);
    Id *ids = data();
    std::memmove(ids + position + 1, ids + position, (size_ - position) * sizeof(Id));
    ids[position] = id;
    ++size_;
    return ids + position;
  }

  friend bool operator==(const ValueIds &a, const ValueIds &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

private:
  static constexpr uint32_t kInPlace = 2;

  bool on_heap() const { return capacity_ > kInPlace; }
  void grow(size_t count) {
    Id *ids = static_cast<Id *>(::operator new(count * sizeof(Id)));
    std::memcpy(ids, data(), size_ * sizeof(Id));
    release();
    storage_.heap = ids;
    capacity_ = uint32_t(count);
  }
  void release() {
    if (on_heap())
      ::operator delete(storage_.heap);
    capacity_ = kInPlace;
  }
  // Leaves `other` empty and in place.
  void take(ValueIds &other) {
    size_ = other.size_;
    capacity_ = other.capacity_;
    storage_ = other.storage_;
    other.size_ = 0;
    other.capacity_ = kInPlace;
  }
  void assign(const Id *first, const Id *last) {
    size_t count = size_t(last - first);
    reserve(count);
    Id *ids = data();
    if (count > kInPlace) {
      std::memcpy(ids, first, count * sizeof(Id));
    } else {
      // In place, without a call for the one or two ids most lists hold.
      for (size_t i = 0; i < count && i < kInPlace; ++i)
        ids[i] = first[i];
    }
    size_ = uint32_t(count);
  }

  union Storage {
    alignas(Id) unsigned char local[kInPlace * sizeof(Id)];
    Id *heap;
  } storage_{};
  uint32_t size_ = 0;
  uint32_t capacity_ = kInPlace;
};

// What an expression or a name may denote at import time. The id lists are ascending without
// repeats; the doubts are one bit per code.
struct ModuleValue {
  ValueIds<ModuleId> modules;
  ValueIds<DefinitionId> definitions;
  uint16_t uncertainty_bits = 0;
  bool external = false;         // something no project module provides
  bool importlib_module = false; // the standard module importlib itself
  bool import_function = false;  // `__import__` or importlib's import_module
  // For a value of the standard library: the watched module or name it is, whose attributes
  // may look project code up by name (`sys` for `sys.modules`).
  WatchedName watched = 0;

  bool has(ModuleUncertainty code) const { return uncertainty_bits & bit(code); }
  void add(ModuleUncertainty code) { uncertainty_bits |= bit(code); }
  // The codes, ascending.
  std::vector<ModuleUncertainty> uncertainties() const;
  // Some module, definition or flag; doubts alone do not make a value known.
  bool known() const {
    return !modules.empty() || !definitions.empty() || external || importlib_module ||
           import_function;
  }

  static uint16_t bit(ModuleUncertainty code) { return uint16_t(1u << uint8_t(code)); }
  friend bool operator==(const ModuleValue &, const ModuleValue &) = default;
};

// Merges the source into the target; true when any list grew or any flag turned true. Most
// values the rounds merge are empty (a binding written with nothing known): those are
// answered here, without the call.
bool merge_nonempty_module_value(ModuleValue &target, const ModuleValue &source);
inline bool merge_module_value(ModuleValue &target, const ModuleValue &source) {
  if (source.modules.empty() && source.definitions.empty() && source.uncertainty_bits == 0 &&
      !source.external && !source.importlib_module && !source.import_function &&
      source.watched == 0)
    return false;
  return merge_nonempty_module_value(target, source);
}
ModuleValue new_module_value_of_module(ModuleId module);
ModuleValue new_module_value_with_code(ModuleValue value, ModuleUncertainty code);
// A module no project module provides. Its value carries external_import, except for the
// modules that never look project code up by name: those of the standard library
// (`standard`: the name's top package is a standard module and the project provides none of
// that name) outside the few that take names as data, and the annotation helpers of
// `typing_extensions`.
ModuleValue new_external_module_value(std::string_view name, bool standard);

} // namespace tarvex
