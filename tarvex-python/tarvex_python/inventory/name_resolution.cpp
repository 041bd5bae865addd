// Lexical lookup of reads, the target scope of bindings, and the records they make.
#include "tarvex_python/inventory/name_resolution.h"

#include "tarvex_python/inventory/declaration_prepass.h"

namespace tarvex {
namespace {

// Resolves to the module's symbol even when the module never binds the name: a read of `len` gets
// one too, and the lookup kind keeps the builtins as the next place to try.
std::pair<Resolution, NameLookup> global_read(InventoryContext &context,
                                              const ScopeWalkState &state, NameId name) {
  SymbolId global = context.module_symbol(state.module_scope, name);
  return {Resolution::resolved(global), NameLookup::global_then_builtin(global)};
}

// An entry, when given, must come from the tables of `scope`, because its stored symbol is used as
// it stands.
std::pair<Resolution, NameLookup> direct_read(InventoryContext &context, ScopeId scope, NameId name,
                                              const DeclaredName *entry = nullptr) {
  return {Resolution::resolved(scope_symbol(context, scope, name, entry)), NameLookup::direct()};
}

// The frame search of a read in a function-like or annotation scope, after its own names.
std::pair<Resolution, NameLookup>
enclosing_or_global_read(InventoryContext &context, const ScopeWalkState &state, NameId name) {
  FrameSearch search = search_enclosing_frames(state, name, FrameSearchPurpose::Read);
  if (search.frame != nullptr)
    return direct_read(context, search.frame->scope, name, search.entry);
  return global_read(context, state, name);
}

// A frame that is absent holds nothing, so callers need no test of their own.
bool holds(const std::optional<ScopeTablesRef> &frame, NameId name) {
  return frame.has_value() && frame->declarations->in_bound_names(name);
}

} // namespace

// Takes the symbol already stored in the entry and interns one only when there is no entry or it
// has no symbol yet. The entry must therefore belong to `scope`; null is fine and costs just the
// interning.
SymbolId scope_symbol(InventoryContext &context, ScopeId scope, NameId name,
                      const DeclaredName *entry) {
  if (entry != nullptr && entry->symbol)
    return *entry->symbol;
  return context.builder.intern_symbol(context.module, scope, name);
}

// Keeps both spellings: in the body of class `Foo`, a read of `__x` is written `__x` but looked up
// as `_Foo__x`.
NameRead name_read(InventoryContext &context, const ScopeWalkState &state,
                   const pysyntax::Name &name) {
  return NameRead{context.written_spelling(name),
                  context.semantic_name(name.id, state.mangling_class), name_reference_span(name)};
}

// Decides in a fixed order: a rejected declaration, then `global`, then `nonlocal`, and only then
// the rules of the scope's kind. The result pairs the symbol the read resolves to with the chain
// of places it may be found in at run time.
std::pair<Resolution, NameLookup> lookup_name(InventoryContext &context,
                                              const ScopeWalkState &state, NameId name) {
  // Every question below is about the name's one entry in the scope's tables.
  const DeclaredName *entry = state.tables().find(name);
  if (std::optional<UnresolvedReason> verdict = classify_declared_entry(entry))
    return {Resolution::unresolved(*verdict), NameLookup::direct()};
  auto has = [entry](DeclaredName::Flag flag) { return entry != nullptr && entry->has(flag); };
  if (has(DeclaredName::kGlobal))
    return global_read(context, state, name);
  if (has(DeclaredName::kNonlocal)) {
    // The entry is not handed on, as it describes the declaration in this scope and not the name
    // in the target's tables.
    if (std::optional<ScopeId> target = nonlocal_target_scope(context, state, name))
      return direct_read(context, *target, name);
    // A failed nonlocal search ends unresolved instead of falling back to the module, since Python
    // never lets `nonlocal` reach a global.
    return {Resolution::unresolved(UnresolvedReason::MissingNonlocalBinding), NameLookup::direct()};
  }
  switch (state.scope_kind) {
  case ScopeKind::Module:
    return global_read(context, state, name);
  case ScopeKind::Class: {
    if (holds(state.type_parameter_frame, name))
      return direct_read(context, state.type_parameter_frame->scope, name);
    // Python skips enclosing functions for a name the class body binds. With `x` local to a
    // function, a class inside it that only reads `x` gets the function's symbol; once the class
    // also assigns `x`, its reads try the class, the module and the builtins.
    if (!has(DeclaredName::kBound))
      if (std::optional<SymbolId> enclosing = enclosing_function_symbol(context, state, name))
        return {Resolution::resolved(*enclosing), NameLookup::direct()};
    // A name the class does not bind gets a class-scope symbol made for the occasion.
    SymbolId class_symbol = scope_symbol(context, state.scope, name, entry);
    SymbolId global = context.module_symbol(state.module_scope, name);
    return {Resolution::resolved(class_symbol),
            NameLookup::class_local_then_global_then_builtin(class_symbol, global)};
  }
  case ScopeKind::Function:
  case ScopeKind::Lambda:
  case ScopeKind::Comprehension:
    // A bound name is local to the whole body, so a read placed before the assignment still
    // resolves here and has no global fallback.
    if (has(DeclaredName::kBound))
      return direct_read(context, state.scope, name, entry);
    return enclosing_or_global_read(context, state, name);
  case ScopeKind::Annotation:
    if (has(DeclaredName::kBound))
      return direct_read(context, state.scope, name, entry);
    if (holds(state.type_parameter_frame, name))
      return direct_read(context, state.type_parameter_frame->scope, name);
    // Class bodies push no frame, so the frame search below would miss the class's names; an
    // annotation reaches them through this separate frame.
    if (holds(state.class_frame, name))
      return direct_read(context, state.class_frame->scope, name);
    return enclosing_or_global_read(context, state, name);
  }
  return global_read(context, state, name);
}

// An empty result means no enclosing frame supplied the name, which leaves the choice of fallback
// to the caller.
std::optional<SymbolId> enclosing_function_symbol(InventoryContext &context,
                                                  const ScopeWalkState &state, NameId name) {
  FrameSearch search = search_enclosing_frames(state, name, FrameSearchPurpose::Read);
  if (search.frame == nullptr)
    return std::nullopt;
  return scope_symbol(context, search.frame->scope, name, search.entry);
}

// Looks the name up as a read would, without recording a reference, though the lookup may still
// intern symbols.
std::optional<SymbolId> resolve_marker_name(InventoryContext &context, const ScopeWalkState &state,
                                            NameId name) {
  auto [resolution, lookup] = lookup_name(context, state, name);
  if (resolution.kind() != ResolutionKind::Resolved)
    return std::nullopt;
  // In a class that does not bind the name, the lookup answers with a symbol made just for the
  // class, which no marker set would hold. The module's symbol is returned instead, so a marked
  // import is still recognised when used inside a class body.
  if (lookup.kind() == NameLookupKind::ClassLocalThenGlobalThenBuiltin &&
      !state.tables().in_bound_names(name))
    return lookup.global_symbol();
  return resolution.symbol();
}

// The id is read through `names`, the table it belongs to. A name that does not resolve counts as
// unmarked.
bool is_marked_name(InventoryContext &context, const ScopeWalkState &state,
                    const pysyntax::NameTable &names, pysyntax::NameId id,
                    const SymbolIdSet &markers) {
  std::optional<SymbolId> symbol =
      resolve_marker_name(context, state, context.semantic_name(names, id, state.mangling_class));
  return symbol.has_value() && markers.contains(*symbol);
}

ReferencePhase load_phase(const ScopeWalkState &state, ReferenceRole role) {
  // An override in the state wins over every role, annotations included.
  if (state.phase_override.has_value())
    return *state.phase_override;
  switch (role) {
  case ReferenceRole::Value:
  case ReferenceRole::Call:
  case ReferenceRole::ModuleAttribute:
  case ReferenceRole::ComprehensionIterable:
    // Only these roles depend on where the read stands. Without an override, `[y for y in xs]` at
    // module level reads `xs` at definition time, because the first iterable is walked in the
    // enclosing state, while `y` is read in the comprehension's scope and gets the body phase.
    switch (state.scope_kind) {
    case ScopeKind::Module:
    case ScopeKind::Class:
    case ScopeKind::Annotation:
      return ReferencePhase::DefinitionTime;
    case ScopeKind::Function:
    case ScopeKind::Lambda:
    case ScopeKind::Comprehension:
      return ReferencePhase::BodyRuntime;
    }
    return ReferencePhase::DefinitionTime;
  case ReferenceRole::Import:
    return ReferencePhase::ImportTime;
  case ReferenceRole::Export:
    return ReferencePhase::ExportSurface;
  case ReferenceRole::Annotation:
    return ReferencePhase::TypeOnly;
  // These are evaluated when the statement runs, so a default value is definition time even for a
  // def nested in a function.
  case ReferenceRole::Decorator:
  case ReferenceRole::DefaultValue:
  case ReferenceRole::BaseClass:
  case ReferenceRole::ClassKeyword:
  case ReferenceRole::Metaclass:
  case ReferenceRole::ConfiguredRoot:
    return ReferencePhase::DefinitionTime;
  }
  return ReferencePhase::DefinitionTime;
}

// Only the semantic name takes part in the lookup; the written spelling is just stored. The scope
// recorded is the one that reads, not the one that owns the symbol. The id is left default here,
// and callers use the one the builder returns.
ReferenceId record_reference(InventoryContext &context, const ScopeWalkState &state,
                             const NameRead &read, ReferenceRole role, ReferencePhase phase,
                             std::optional<AnnotationSemantics> semantics) {
  auto [resolution, lookup] = lookup_name(context, state, read.semantic_name);
  return context.builder.add_reference(
      Reference{
          .id = ReferenceId(),
          .module = context.module,
          .source_scope = state.scope,
          .source_spelling = read.spelling,
          .semantic_name = read.semantic_name,
          .lexical_target = std::move(resolution),
          .phase = phase,
          .role = role,
          .lookup = lookup,
          .origin_domain = state.origin_domain,
          .binding_state = ReferenceBindingState::not_applicable(),
          .span = read.span,
      },
      semantics);
}

ReferenceId record_load_reference(InventoryContext &context, const ScopeWalkState &state,
                                  const NameRead &read, ReferenceRole role) {
  return record_reference(context, state, read, role, load_phase(state, role), std::nullopt);
}

// Binds in the state's own scope unless a valid `global` or `nonlocal` redirects it. A rejected
// declaration, or a nonlocal without a target, falls back to the own scope, so a binding is
// recorded even where reads of the name stay unresolved.
BindingId bind_name(InventoryContext &context, const ScopeWalkState &state, BindingKind kind,
                    NameId name, BindingRanges ranges) {
  ScopeId target = state.scope;
  const DeclaredName *entry = state.tables().find(name);
  if (entry != nullptr && !classify_declared_entry(entry).has_value()) {
    if (entry->has(DeclaredName::kGlobal))
      target = state.module_scope;
    else if (entry->has(DeclaredName::kNonlocal))
      target = nonlocal_target_scope(context, state, name).value_or(state.scope);
  }
  // The entry may be used only when the target is this scope; for a redirected name its symbol
  // would be that of the wrong scope.
  SymbolId symbol = scope_symbol(context, target, name, target == state.scope ? entry : nullptr);
  // Rebinding by anything but an import drops the symbol's markers: after `cast = f`, the name
  // must no longer pass for the typing function.
  if (kind != BindingKind::Import && kind != BindingKind::ImportFrom)
    context.forget_markers(symbol);
  return context.builder.add_binding(ranges.range, ranges.name_range, context.module, symbol, kind);
}

} // namespace tarvex
