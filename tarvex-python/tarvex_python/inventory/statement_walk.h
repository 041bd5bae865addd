// The walk of a list of statements in one scope's walk state. Every statement gets its own copy
// of the state, and the body of a scope opens with the declaration checks of that scope.
#pragma once

#include "python_syntax/ast.h"
#include "tarvex_python/inventory/type_checking_test.h"
#include "tarvex_python/inventory/walk_state.h"

namespace tarvex {

enum class StatementListKind : uint8_t {
  ScopeBody,   // a module, function or class body: the declaration checks run first
  NestedBlock, // a loop, if, with, try or match block inside the same scope
};

// Walks the statements in order, each with its own copy of `state`; nested blocks are walked
// with copies too, so nothing a statement does to its state reaches the statements after it.
// Function and class statements open their scopes and walk their bodies.
void visit_statements(InventoryContext &context, pysyntax::StmtList statements,
                      const ScopeWalkState &state, StatementListKind kind);

// `bound_type_checking_test` with the markers of the moment the test is walked: the names and
// modules marked by the imports walked before it.
TypeCheckingTest evaluate_type_checking_test(InventoryContext &context, const pysyntax::Expr *test,
                                             const ScopeWalkState &state);

// Reads what a match pattern evaluates (classes, dotted values, keys, in Python's order), then
// binds its capture names, kind match_capture.
void bind_pattern_names(InventoryContext &context, const pysyntax::Pattern *pattern,
                        const ScopeWalkState &state);

} // namespace tarvex
