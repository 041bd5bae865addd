// Identifiers of the semantic model's records. Each table has its own 32-bit id type, so that a
// binding id cannot index the scope table; the value is the record's position in its table (the
// modules table, whose ids come from discovery, is the one exception).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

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

} // namespace tarvex

template <typename Tag> struct std::hash<tarvex::Id<Tag>> {
  size_t operator()(tarvex::Id<Tag> id) const noexcept { return std::hash<uint32_t>{}(id.value); }
};
