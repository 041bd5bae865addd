// Identifiers of the semantic model's records. Each table has its own 32-bit id type, so that a
// binding id cannot index the scope table; the value is the record's position in its table (the
// modules table, whose ids come from discovery, is the one exception).
#pragma once

#include <cassert>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace tarvex {

template <typename Tag> struct Id {
  uint32_t value = 0;

  constexpr Id() = default;
  constexpr explicit Id(uint32_t v) : value(v) {}

  // The id as a position in its table.
  constexpr size_t index() const { return value; }

  friend constexpr bool operator==(Id, Id) = default;
  friend constexpr auto operator<=>(Id, Id) = default;
};

using ModuleId = Id<struct ModuleIdTag>;
using FileId = Id<struct FileIdTag>;
using ScopeId = Id<struct ScopeIdTag>;
using ContextId = Id<struct ContextIdTag>;
using SymbolId = Id<struct SymbolIdTag>;
using BindingId = Id<struct BindingIdTag>;
using BindingSetId = Id<struct BindingSetIdTag>;
using FlowUncertaintySetId = Id<struct FlowUncertaintySetIdTag>;
using DefinitionId = Id<struct DefinitionIdTag>;
using ReferenceId = Id<struct ReferenceIdTag>;
using DefinitionEffectSetId = Id<struct DefinitionEffectSetIdTag>;
using OverloadGroupId = Id<struct OverloadGroupIdTag>;
using InternalCandidateId = Id<struct InternalCandidateIdTag>;
// An interned name text of the model's name table.
using NameId = Id<struct NameIdTag>;

// An id or none, in the id's own four bytes: the records hold millions of these links (a
// binding's definition, a scope's parent), and std::optional would double each one with its
// flag and padding. No table reaches 2^32 - 1 records, so that value stands for none. Reads
// like the std::optional it converts to and from.
template <typename IdT> class OptionalId {
  static constexpr uint32_t kNone = UINT32_MAX;

public:
  constexpr OptionalId() = default;
  constexpr OptionalId(std::nullopt_t) {}
  constexpr OptionalId(IdT id) : id_(id) { assert(id.value != kNone); }
  constexpr OptionalId(const std::optional<IdT> &id) : id_(id ? *id : IdT(kNone)) {
    assert(!id || id->value != kNone);
  }
  constexpr operator std::optional<IdT>() const {
    return has_value() ? std::optional<IdT>(id_) : std::nullopt;
  }

  constexpr bool has_value() const { return id_.value != kNone; }
  constexpr explicit operator bool() const { return has_value(); }
  constexpr const IdT &operator*() const {
    assert(has_value());
    return id_;
  }
  constexpr const IdT *operator->() const {
    assert(has_value());
    return &id_;
  }
  constexpr const IdT &value() const { return **this; }
  constexpr IdT value_or(IdT other) const { return has_value() ? id_ : other; }
  constexpr void reset() { id_ = IdT(kNone); }

  friend constexpr bool operator==(OptionalId a, OptionalId b) { return a.id_ == b.id_; }
  friend constexpr bool operator==(OptionalId a, std::nullopt_t) { return !a.has_value(); }
  friend constexpr bool operator==(OptionalId a, IdT b) { return a.has_value() && a.id_ == b; }
  friend constexpr bool operator==(OptionalId a, const std::optional<IdT> &b) {
    return a == OptionalId(b);
  }
  // Ordered as std::optional is: none before every id.
  friend constexpr std::strong_ordering operator<=>(OptionalId a, OptionalId b) {
    if (a.has_value() && b.has_value())
      return a.id_ <=> b.id_;
    return a.has_value() <=> b.has_value();
  }

private:
  IdT id_{kNone};
};

} // namespace tarvex

template <typename Tag> struct std::hash<tarvex::Id<Tag>> {
  size_t operator()(tarvex::Id<Tag> id) const noexcept { return std::hash<uint32_t>{}(id.value); }
};
