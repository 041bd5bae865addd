// Reads and bindings of names: the lexical lookup of a read (which symbol it refers to and which
// run-time lookup rule applies), the choice of the scope a bound name belongs to, and the
// records both produce. Every walk of the inventory reads and binds names through these.
#pragma once

#include <optional>
#include <utility>

#include "tarvex_core/semantic/binding.h"
#include "tarvex_core/semantic/reference.h"
#include "tarvex_python/inventory/syntax_ranges.h"
#include "tarvex_python/inventory/walk_state.h"

namespace tarvex {

// A name as read at one place: as written, as looked up (mangled), and where it stands.
struct NameRead {
  NameId spelling;
  NameId semantic_name;
  SourceRange span;
};

// The read of a `Name` of the module tree, mangled with the state's class.
NameRead name_read(InventoryContext &context, const ScopeWalkState &state,
                   const pysyntax::Name &name);

// The symbol of (scope, name), as the builder's intern_symbol gives it: the one kept in `entry`,
// the name's entry in the tables of `scope` (or null), when intern_bound_name_symbols made it,
// so that the lookups of a scope's own names skip the builder's index.
SymbolId scope_symbol(InventoryContext &context, ScopeId scope, NameId name,
                      const DeclaredName *entry);

// The symbol a read refers to lexically and how it is looked up at run time. Interns the
// symbols it names (a builtin read makes a module-scope symbol).
std::pair<Resolution, NameLookup> lookup_name(InventoryContext &context,
                                              const ScopeWalkState &state, NameId name);

// The symbol of the name in the nearest enclosing function, lambda or comprehension that binds
// it, or nothing.
std::optional<SymbolId> enclosing_function_symbol(InventoryContext &context,
                                                  const ScopeWalkState &state, NameId name);

// The symbol through which a name marks TYPE_CHECKING, typing, Literal or overload: the symbol
// it resolves to, except that a class body's symbol made for a name the class does not bind
// stands for the module symbol the lookup falls back to. Absent when the read is unresolved.
std::optional<SymbolId> resolve_marker_name(InventoryContext &context, const ScopeWalkState &state,
                                            NameId name);

// Whether the identifier `id` of `names`, read in the state, marks through resolve_marker_name
// a symbol of `markers` (one of the context's marker sets).
bool is_marked_name(InventoryContext &context, const ScopeWalkState &state,
                    const pysyntax::NameTable &names, pysyntax::NameId id,
                    const SymbolIdSet &markers);

// The phase of a plain load with this role in this state: the state's phase override when set,
// else by role and scope kind.
ReferencePhase load_phase(const ScopeWalkState &state, ReferenceRole role);

// Records one read: looks the name up and adds the reference (flow state not applicable).
ReferenceId record_reference(InventoryContext &context, const ScopeWalkState &state,
                             const NameRead &read, ReferenceRole role, ReferencePhase phase,
                             std::optional<AnnotationSemantics> semantics);

// Records one plain load, with the phase of load_phase and no annotation semantics.
ReferenceId record_load_reference(InventoryContext &context, const ScopeWalkState &state,
                                  const NameRead &read, ReferenceRole role);

// Binds a (mangled) name: in the module scope when the scope declares it `global`, in the
// enclosing function when it declares it `nonlocal`, else in the state's scope (also when the
// declaration is invalid). Every binding but an import removes its symbol from the context's
// marker sets.
BindingId bind_name(InventoryContext &context, const ScopeWalkState &state, BindingKind kind,
                    NameId name, BindingRanges ranges);

} // namespace tarvex
