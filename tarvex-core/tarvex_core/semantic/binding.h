// Symbols (a name within one scope) and bindings (one place where a symbol is bound).
#pragma once

#include <cstdint>
#include <optional>

#include "tarvex_core/semantic/enum_text.h"
#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_core/source_range.h"

namespace tarvex {

enum class BindingKind : uint8_t {
  Parameter,           // a function or lambda parameter
  FunctionDefinition,  // def, async def
  ClassDefinition,     // class
  Assignment,          // = targets
  AnnotatedAssignment, // an annotated assignment target
  AugmentedAssignment, // an augmented assignment target
  Import,              // import
  ImportFrom,          // from ... import
  TypeAlias,           // a type statement
  Delete,              // del
  ForTarget,           // for targets and comprehension targets
  WithTarget,          // with ... as targets
  ExceptTarget,        // except ... as names
  MatchCapture,        // names captured by match patterns
  NamedExpression,     // := targets
  TypeParameter,       // type parameters
};

TARVEX_ENUM_TEXTS(BindingKind, TypeParameter, {"parameter", "Parameter"},
                  {"function_definition", "FunctionDefinition"},
                  {"class_definition", "ClassDefinition"}, {"assignment", "Assignment"},
                  {"annotated_assignment", "AnnotatedAssignment"},
                  {"augmented_assignment", "AugmentedAssignment"}, {"import", "Import"},
                  {"import_from", "ImportFrom"}, {"type_alias", "TypeAlias"}, {"delete", "Delete"},
                  {"for_target", "ForTarget"}, {"with_target", "WithTarget"},
                  {"except_target", "ExceptTarget"}, {"match_capture", "MatchCapture"},
                  {"named_expression", "NamedExpression"}, {"type_parameter", "TypeParameter"});

// The kind of an import binding as the subjects of findings name it.
enum class ImportKind : uint8_t { Import, ImportFrom };

TARVEX_ENUM_TEXTS(ImportKind, ImportFrom, {"import", "Import"}, {"import_from", "ImportFrom"});

// A name within one scope; there is at most one symbol per (scope, name).
struct Symbol {
  SymbolId id;
  ModuleId module; // the module of the scope
  ScopeId scope;
  NameId name; // the name as looked up, after private-name mangling
};

// The scope where the name is bound, its module and the name are those of the binding's symbol
// (SemanticModel::symbol_of), which millions of bindings need not repeat.
struct Binding {
  BindingId id;
  SymbolId symbol;
  BindingKind kind = BindingKind::Assignment;
  // The binding construct (for a function or class, its keyword to the end of the statement).
  SourceRange range;
  SourceRange name_range; // the bound name itself
  // The definition this binding introduces (function and class bindings).
  OptionalId<DefinitionId> definition;
  // The binding of the same symbol created just before this one, whatever the control flow.
  OptionalId<BindingId> replaces;
};
static_assert(sizeof(Binding) == 36, "a project holds a binding per name bound");

// The first binding of a run of consecutive bindings of one module, and its position among the
// bindings of its module. A binding's own position is derived from the run that holds it (see
// SemanticModel::binding_order), so that millions of bindings need not carry it; a project
// built module by module has one run per module. The last run reaches to the table's end.
struct BindingRun {
  BindingId first;
  ModuleId module;
  uint32_t first_order = 0;
};

} // namespace tarvex
