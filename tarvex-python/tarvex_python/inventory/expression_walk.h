// The walk of expressions: every name read becomes a reference, lambdas and comprehensions open
// their scopes, assignment expressions bind. Iterative: a 100,000-term chain of operators,
// attributes or calls costs heap, not stack.
#pragma once

#include "python_syntax/ast.h"
#include "tarvex_core/semantic/binding.h"
#include "tarvex_core/semantic/reference.h"
#include "tarvex_python/inventory/walk_state.h"

namespace tarvex {

// Walks the expression in `state`; `role` is the role of every read found directly in it (the
// bodies of lambdas and comprehensions read with role value).
void visit_expression(InventoryContext &context, const pysyntax::Expr *expression,
                      const ScopeWalkState &state, ReferenceRole role);

// The interpolations of f-string or t-string elements, format specs included, in order.
void visit_fstring_elements(InventoryContext &context,
                            pysyntax::Span<pysyntax::FStringElement> elements,
                            const ScopeWalkState &state, ReferenceRole role);

// Binds the names of an assignment-like target: starred targets unwrapped, names in store or
// delete context bound, lists and tuples element by element. Attribute and subscript targets
// bind nothing, but Python evaluates their object (and a subscript's index) before the store or
// delete, so those are walked as reads where they stand; an augmented target's were read before
// its value already.
void bind_assignment_targets(InventoryContext &context, const pysyntax::Expr *target,
                             const ScopeWalkState &state, BindingKind kind);

// The reads of an augmented assignment's target before it is rebound: a name is read, an
// attribute's object and a subscript's object and index are walked.
void record_augmented_target_reads(InventoryContext &context, const pysyntax::Expr *target,
                                   const ScopeWalkState &state);

// The parameters of a def or lambda bound in the state's scope, kind parameter, in source order.
void bind_parameters(InventoryContext &context, const pysyntax::Arguments *arguments,
                     const ScopeWalkState &state);

} // namespace tarvex
