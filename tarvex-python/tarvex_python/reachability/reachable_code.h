// Running a reached module, function or class body in one domain: the statements and the
// expressions they evaluate turn into queued modules and bodies and into reached definitions.
// The same walk, without effects, records which definitions a definition's body names.
#pragma once

#include <cstdint>
#include <optional>

#include "python_syntax/ast.h"
#include "tarvex_python/reachability/reachability_state.h"

namespace tarvex {

// A module run, or the body of a function or class; in a body every definition reached through
// a value is also recorded as referenced by the running definition.
enum class ExecutionMode : uint8_t { ModuleBody, DefinitionBody };

// Whether `__main__` guards choose a branch: module code run as `__main__` or not; elsewhere
// they are ordinary `if` statements.
enum class MainGuardMode : uint8_t { NotMain, AsMain, NoGuards };

// Runs the statements. The walk is not flow-sensitive: every statement is visited once, in
// order; only `__main__` guards and `TYPE_CHECKING` tests choose a branch. Class statements run
// their bodies in place; function bodies run when a marking operation queues them.
void execute_reachable_code(ReachabilityContext &context, ReachabilityDomain domain,
                            ModuleId module, ExecutionMode mode,
                            std::optional<DefinitionId> definition, MainGuardMode guards,
                            pysyntax::StmtList statements);

// Runs a compiled body in the domain: the compiled function or class body of the definition
// (compiled now if it was not yet), or the module body as `__main__` or not.
void run_definition_body(ReachabilityContext &context, ReachabilityDomain domain,
                         const Definition &definition);
void run_module_body(ReachabilityContext &context, ReachabilityDomain domain, ModuleId module,
                     bool as_main);

// Adds to `context.definition_references`, under `referencing`, every definition that the
// names and attribute chains of the statements (and of the expressions alone) may denote.
// Nested function bodies are left to their own entries; nested class bodies count here too.
void record_body_references(ReachabilityContext &context, ModuleId module, DefinitionId referencing,
                            pysyntax::StmtList statements);
void record_expression_references(ReachabilityContext &context, ModuleId module,
                                  DefinitionId referencing, const pysyntax::Expr *expression);

// True for an attribute or a subscript, and for a list, tuple or starred target holding one at
// any depth.
[[nodiscard]] bool is_subscript_or_attribute_target(const pysyntax::Expr *target);

} // namespace tarvex
