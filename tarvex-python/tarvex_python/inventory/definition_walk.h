// Function and class statements: the scope each opens, its declaration tables and symbols, the
// walk state of its body, and the walk of the body.
#pragma once

#include "python_syntax/ast.h"
#include "tarvex_python/inventory/walk_state.h"

namespace tarvex {

// Opens the function's scope and context, pre-passes its body (parameters declared after it),
// interns the symbols of its bound names in byte order and walks the body in a new state that
// pushes the function's frame. `state` is the statement's own copy of the enclosing state.
void visit_function_def(InventoryContext &context, const pysyntax::FunctionDef &function,
                        ScopeWalkState state);

// The same for a class: its body is pre-passed and walked with the class's mangling name, and
// pushes no frame (class bodies are not seen by the functions inside them).
void visit_class_def(InventoryContext &context, const pysyntax::ClassDef &class_def,
                     ScopeWalkState state);

// The class name as written with its leading underscores removed: the mangling name of its
// body (empty, and so mangling nothing, for a name of underscores only).
std::string_view class_mangling_name(std::string_view class_name);

} // namespace tarvex
