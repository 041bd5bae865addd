// Annotation scopes (of functions with annotations or type parameters, of generic classes and
// of `type` aliases) and the type parameters bound in them.
#pragma once

#include <string_view>

#include "python_syntax/ast.h"
#include "tarvex_python/inventory/walk_state.h"

namespace tarvex {

// Opens an annotation scope over `range` below the state's scope (a class body included) and
// returns its walk state: empty tables, the enclosing class body as its class frame.
ScopeWalkState enter_annotation_scope(InventoryContext &context, const ScopeWalkState &enclosing,
                                      SourceRange range, std::string_view label);

// Declares and binds each type parameter in the annotation scope's state (its tables grow),
// then walks its bound or constraints and its default as annotations.
void visit_type_parameters(InventoryContext &context, pysyntax::Span<pysyntax::TypeParam> params,
                           const ScopeWalkState &state);

} // namespace tarvex
