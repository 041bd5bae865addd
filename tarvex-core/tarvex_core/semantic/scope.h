// Lexical scopes and the execution contexts created with them. A scope and its context are made
// together and share their id, module, range and owning definition; each finds the other by that
// id, which neither stores.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "tarvex_core/semantic/enum_text.h"
#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_core/semantic/text_pool.h"
#include "tarvex_core/source_range.h"

namespace tarvex {

enum class ScopeKind : uint8_t { Module, Function, Class, Lambda, Comprehension, Annotation };

TARVEX_ENUM_TEXTS(ScopeKind, Annotation, {"module", "Module"}, {"function", "Function"},
                  {"class", "Class"}, {"lambda", "Lambda"}, {"comprehension", "Comprehension"},
                  {"annotation", "Annotation"});

// Corresponds to ScopeKind position by position.
enum class ContextKind : uint8_t {
  ModuleBody,
  FunctionBody,
  ClassBody,
  LambdaBody,
  ComprehensionBody,
  Annotation,
};

TARVEX_ENUM_TEXTS(ContextKind, Annotation, {"module_body", "ModuleBody"},
                  {"function_body", "FunctionBody"}, {"class_body", "ClassBody"},
                  {"lambda_body", "LambdaBody"}, {"comprehension_body", "ComprehensionBody"},
                  {"annotation", "Annotation"});

// The context kind that runs the body of a scope of that kind.
constexpr ContextKind context_kind_of(ScopeKind kind) { return static_cast<ContextKind>(kind); }

// The namespace in which names are bound and looked up.
struct Scope {
  ScopeId id;
  ModuleId module;
  ScopeKind kind = ScopeKind::Module;
  // The scope whose names this one sees next; absent for a module scope.
  OptionalId<ScopeId> parent;
  // The definition that opened it (functions and classes only).
  OptionalId<DefinitionId> owner_definition;
  // The qualified name: the dotted module name for a module scope. Kept in the model's texts.
  PooledText name;
  SourceRange range;

  // Its companion context.
  constexpr ContextId context() const { return ContextId(id.value); }
};
static_assert(sizeof(Scope) == 36, "a project holds a scope per function, class and lambda");

// A piece of code that runs as one unit.
struct Context {
  ContextId id;
  ModuleId module;
  ContextKind kind = ContextKind::ModuleBody;
  // The context in which the construct that opens it is evaluated; absent for a module body.
  OptionalId<ContextId> parent;
  OptionalId<DefinitionId> owner_definition;
  SourceRange range;

  // Its companion scope.
  constexpr ScopeId scope() const { return ScopeId(id.value); }
};
static_assert(sizeof(Context) == 28, "a project holds a context per scope");

} // namespace tarvex
