// Annotations: the names an annotation reads become references with the role annotation and
// the semantics of their site; string annotations are parsed and walked in turn, the strings of
// `Literal[...]`, of the metadata of `Annotated[...]` and of call arguments are values, and a
// string that does not parse gives a placeholder reference and TRVX_P1106. Iterative, like the
// expression walk.
#pragma once

#include "python_syntax/ast.h"
#include "tarvex_core/semantic/reference.h"
#include "tarvex_python/inventory/walk_state.h"

namespace tarvex {

// Walks an annotation expression in `state` with the semantics of its site; string literals
// are parsed as annotations (every site does so).
void visit_annotation(InventoryContext &context, const pysyntax::Expr *annotation,
                      const ScopeWalkState &state, AnnotationSemantics semantics);

// The semantics of the annotation sites (the evaluation, the phase and the scope evaluated in).
// A parameter or return annotation, evaluated in the function's annotation scope.
AnnotationSemantics function_annotation_semantics(const InventoryContext &context, ScopeId scope);
// An annotated assignment in a scope of that kind.
AnnotationSemantics assignment_annotation_semantics(const InventoryContext &context, ScopeKind kind,
                                                    ScopeId scope);
// A type alias value or a type variable's bound or constraints (deferred from 3.12), or a type
// parameter's default (deferred from 3.13); the `__future__` import plays no part.
AnnotationSemantics deferred_from_semantics(const InventoryContext &context, ScopeId scope,
                                            uint8_t minor);

} // namespace tarvex
