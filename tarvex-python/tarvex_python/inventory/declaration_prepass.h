// The declaration pre-pass of a scope body, which fills its DeclarationTables before the body
// is walked, and the declaration checks that open the walk of every scope body (a name declared
// both global and nonlocal, a parameter declared either, a nonlocal name no enclosing function
// binds, a name used or assigned before its declaration).
#pragma once

#include <optional>
#include <string_view>

#include "python_syntax/ast.h"
#include "tarvex_core/semantic/reference.h"
#include "tarvex_python/inventory/declaration_tables.h"
#include "tarvex_python/inventory/walk_state.h"

namespace tarvex {

using MangleClass = std::optional<std::string_view>;

// Adds one statement, and the blocks nested in it but not the bodies of nested definitions, to
// the tables. Names are entered mangled with `mangling_class`.
void collect_block_declarations(InventoryContext &context, const pysyntax::Stmt &statement,
                                MangleClass mangling_class, DeclarationTables &tables);
// collect_block_declarations on every statement of the list, in order.
void collect_statement_declarations(InventoryContext &context, pysyntax::StmtList statements,
                                    MangleClass mangling_class, DeclarationTables &tables);

// The reads of an expression: every load of a name, except inside comprehensions and lambda
// bodies. Walks left-nested chains with an explicit stack, not by recursion.
void collect_expression_declarations(InventoryContext &context, const pysyntax::Expr &expression,
                                     MangleClass mangling_class, DeclarationTables &tables);
// The names bound by an assignment-like target, and the reads in the objects and indexes of its
// attribute and subscript parts (which bind nothing).
void collect_target_names(InventoryContext &context, const pysyntax::Expr &target,
                          MangleClass mangling_class, DeclarationTables &tables);
// A match pattern: what it evaluates (reads), then its capture names.
void collect_pattern_names(InventoryContext &context, const pysyntax::Pattern &pattern,
                           MangleClass mangling_class, DeclarationTables &tables);
// The reads of the interpolations of f-string or t-string elements, format specs included.
void collect_fstring_declarations(InventoryContext &context,
                                  pysyntax::Span<pysyntax::FStringElement> elements,
                                  MangleClass mangling_class, DeclarationTables &tables);

// Declares a parameter: a parameter, a bound name, and a first binding unless the body already
// bound the name first.
void declare_bound_name(DeclarationTables &tables, NameId name, SourceRange range);

// Makes every name declared `global` or `nonlocal` a bound name as well.
void merge_declaration_tables(DeclarationTables &tables);

// Interns the symbols of every bound name of the tables in `scope`, in byte order of the names,
// and keeps each in its entry. `scope` is the tables' own scope.
void intern_bound_name_symbols(InventoryContext &context, ScopeId scope, DeclarationTables &tables);

// The parameters of a def or lambda in source order: positional-only, regular, *args,
// keyword-only, **kwargs (the grammar fixes this order).
template <typename F> void for_each_parameter(const pysyntax::Arguments *arguments, F &&visit) {
  if (arguments == nullptr)
    return;
  for (const pysyntax::Arg &arg : arguments->posonlyargs())
    visit(arg);
  for (const pysyntax::Arg &arg : arguments->args())
    visit(arg);
  if (arguments->vararg() != nullptr)
    visit(*arguments->vararg());
  for (const pysyntax::Arg &arg : arguments->kwonlyargs())
    visit(arg);
  if (arguments->kwarg() != nullptr)
    visit(*arguments->kwarg());
}

// The checks that open the walk of a scope body, on the state's tables: TRVX_P1100 to
// TRVX_P1104 in that order, each group in name order. A nonlocal name that an enclosing function
// binds gets its symbol in that function's scope. Run once per scope body, never for the nested
// blocks of the same scope.
void run_declaration_checks(InventoryContext &context, const ScopeWalkState &state);

// The scope a `nonlocal` name of the state's scope refers to: the nearest enclosing function
// that binds it (search_enclosing_frames), or, for `__class__` in a function inside a class
// body, that class's scope. Absent when nothing encloses a binding (TRVX_P1102).
std::optional<ScopeId> nonlocal_target_scope(InventoryContext &context, const ScopeWalkState &state,
                                             NameId name);

// Why a name can be neither read nor bound through its declaration in the state's scope: the
// verdict every reference and binding of the name takes, mirroring the diagnostics above.
// Absent when the declaration (if any) holds.
std::optional<UnresolvedReason> classify_declared_name(const ScopeWalkState &state, NameId name);
// The same verdict from the name's entry in the scope's tables (null when none holds the name),
// for a caller that reads the entry's other flags too and so looks it up once.
std::optional<UnresolvedReason> classify_declared_entry(const DeclaredName *entry);

} // namespace tarvex
