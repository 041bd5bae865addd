// Annotations: the names an annotation reads become references with the role annotation and
// the semantics of their site; string annotations are parsed and walked in turn, the strings of
// `Literal[...]`, of the metadata of `Annotated[...]` and of call arguments are values (but the
// types that `cast`, `ForwardRef` and `TypeVar` take as strings are string annotations
// wherever they stand), and a string that does not parse gives a placeholder reference and
// TRVX_P1106. Iterative, like the expression walk.
#pragma once

#include "python_syntax/ast.h"
#include "tarvex_core/semantic/reference.h"
#include "tarvex_python/inventory/walk_state.h"

namespace tarvex {

// Walks an annotation expression in `state` with the semantics of its site; string literals
// are parsed as annotations (every site does so).
void visit_annotation(InventoryContext &context, const pysyntax::Expr *annotation,
                      const ScopeWalkState &state, AnnotationSemantics semantics);

// Walks a string literal of the module tree as a string annotation read in `state` and
// evaluated in `scope`: each part parsed on its own, its names read as stringified, type_only
// annotation references; a part that does not parse gives its placeholder and TRVX_P1106.
void visit_string_annotation(InventoryContext &context, const pysyntax::Constant &literal,
                             const ScopeWalkState &state, ScopeId scope);

// The typing callables given a type spelt as a string, which type checkers (and, through
// `ForwardRef` and `TypeVar`, typing.get_type_hints) read as a string annotation wherever the
// call stands: the first argument of `cast`, the argument of `ForwardRef`, the bound and the
// constraints of `TypeVar`.
enum class TypeStringCall : uint8_t { None, Cast, ForwardRef, TypeVar };

// Which of them `callee` denotes in `state`: a name bound to it by an import from typing or
// typing_extensions, or it as an attribute of such a module. `names` is the callee's tree's
// name table.
TypeStringCall type_string_call(InventoryContext &context, const ScopeWalkState &state,
                                const pysyntax::NameTable &names, const pysyntax::Expr &callee);

// Calls `take(argument, is_type_string)` on the positional arguments of `call`, then on the
// values of its keyword arguments, in order; `is_type_string` tells a plain string literal that
// `kind` reads as a type. The positions after a starred argument are unknown, so no string
// from there on is taken for a type.
template <class F>
void for_each_call_argument(const pysyntax::Call &call, TypeStringCall kind,
                            const pysyntax::NameTable &names, F &&take) {
  auto plain_string = [](const pysyntax::Expr *argument) {
    const auto *constant = argument->as<pysyntax::Constant>();
    return constant != nullptr && constant->value_kind == pysyntax::ConstantKind::Str;
  };
  bool positions_known = true;
  for (uint32_t i = 0; i < call.args.size(); ++i) {
    const pysyntax::Expr *argument = call.args[i];
    positions_known = positions_known && !argument->is<pysyntax::Starred>();
    bool typed = kind == TypeStringCall::TypeVar ? i >= 1 : kind != TypeStringCall::None && i == 0;
    take(argument, positions_known && typed && plain_string(argument));
  }
  for (const pysyntax::Keyword &keyword : call.keywords) {
    bool typed = kind == TypeStringCall::TypeVar && names.text(keyword.arg.id) == "bound";
    take(keyword.value, typed && plain_string(keyword.value));
  }
}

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
