// Annotation scopes and type parameters (see annotation_scope.h).
#include "tarvex_python/inventory/annotation_scope.h"

#include "tarvex_python/inventory/annotation_walk.h"
#include "tarvex_python/inventory/name_resolution.h"
#include "tarvex_python/inventory/syntax_ranges.h"

namespace tarvex {

ScopeWalkState enter_annotation_scope(InventoryContext &context, const ScopeWalkState &enclosing,
                                      SourceRange range, std::string_view label) {
  ScopeAndContext opened = context.builder.add_scope(
      {.name = annotation_scope_name(enclosing.qualified_prefix, range, label),
       .parent_scope = enclosing.scope,
       .parent_context = enclosing.context,
       .range = range,
       .module = context.module,
       .kind = ScopeKind::Annotation});
  // Starting from a copy of the enclosing state keeps everything not reset below, such as the
  // mangling class under which visit_type_parameters enters its names.
  ScopeWalkState state = enclosing;
  // A method of a class gets the class body's tables and scope as its class frame; under any other
  // kind of scope the class frame copied from the enclosing state stays.
  if (enclosing.scope_kind == ScopeKind::Class)
    state.class_frame = ScopeTablesRef{enclosing.declarations, enclosing.scope};
  state.scope = opened.scope;
  state.context = opened.context;
  state.scope_kind = ScopeKind::Annotation;
  state.lexical_parent_scope = opened.scope;
  state.declarations = &context.new_tables();
  return state;
}

void visit_type_parameters(InventoryContext &context, pysyntax::Span<pysyntax::TypeParam> params,
                           const ScopeWalkState &state) {
  DeclarationTables &tables = context.tables_to_extend(state);
  for (const pysyntax::TypeParam &param : params) {
    NameId name = context.semantic_name(param.name, state.mangling_class);
    BindingRanges ranges = identifier_binding_ranges(param.name);
    // The name enters the tables before its bound and default are walked, so in `T: Sequence[T]`
    // the inner T is already declared.
    tables.add_first_binding(name, ranges.name_range);
    tables.add_bound_name(name);
    context.link_identifier_binding(
        param.name, bind_name(context, state, BindingKind::TypeParameter, name, ranges));
    visit_annotation(context, param.bound, state,
                     deferred_from_semantics(context, state.scope, 12));
    // With a 3.12 target the bound above is deferred but this default is eager; from 3.13 both are
    // deferred. A missing bound or default is null, which visit_annotation ignores.
    visit_annotation(context, param.default_value, state,
                     deferred_from_semantics(context, state.scope, 13));
  }
}

} // namespace tarvex
