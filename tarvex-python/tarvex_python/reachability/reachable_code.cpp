// Running a body in a domain: the body's program replayed, compiled on its first run when it
// was not compiled ahead; and the references a body's statements record, without effects.
#include "tarvex_python/reachability/reachable_code.h"

#include "python_syntax/walk.h"
#include "tarvex_python/reachability/body_compiler.h"
#include "tarvex_python/reachability/body_replay.h"

namespace tarvex {

using namespace pysyntax;

void execute_reachable_code(ReachabilityContext &context, ReachabilityDomain domain,
                            ModuleId module, ExecutionMode mode,
                            std::optional<DefinitionId> definition, MainGuardMode guards,
                            StmtList statements) {
  CompiledBodies compiled;
  BodyWalk walk(context, compiled);
  auto [first, end] = compile(walk, compiled, context, module,
                              mode == ExecutionMode::DefinitionBody ? definition : std::nullopt,
                              guards, statements);
  replay(context, domain, {install(context, compiled), first, end});
}

void run_definition_body(ReachabilityContext &context, ReachabilityDomain domain,
                         const Definition &definition) {
  replay(context, domain, definition_program(context, definition));
}

void run_module_body(ReachabilityContext &context, ReachabilityDomain domain, ModuleId module,
                     bool as_main) {
  const LoadedModule *loaded = context.index->loaded_module(module);
  if (loaded == nullptr)
    return;
  auto [it, added] = context.programs.modules.try_emplace({module.value, as_main});
  if (added) {
    CompiledBodies compiled;
    BodyWalk walk(context, compiled);
    auto [first, end] = compile(walk, compiled, context, module, std::nullopt,
                                as_main ? MainGuardMode::AsMain : MainGuardMode::NotMain,
                                loaded->parsed.statements());
    it->second = {install(context, compiled), first, end};
  }
  replay(context, domain, it->second);
}

void record_body_references(ReachabilityContext &context, ModuleId module, DefinitionId referencing,
                            StmtList statements) {
  if (context.index->loaded_module(module) == nullptr)
    return;
  CompiledBodies compiled;
  BodyWalk walk(context, compiled);
  walk.begin(module);
  walk.run(statements, walk.add_run(referencing, false, MainGuardMode::NoGuards));
  install(context, compiled);
}

void record_expression_references(ReachabilityContext &context, ModuleId module,
                                  DefinitionId referencing, const Expr *expression) {
  if (context.index->loaded_module(module) == nullptr || expression == nullptr)
    return;
  CompiledBodies compiled;
  BodyWalk walk(context, compiled);
  walk.begin(module);
  walk.walk(expression, ExpressionUse::Evaluated,
            walk.add_run(referencing, false, MainGuardMode::NoGuards));
  install(context, compiled);
}

bool is_subscript_or_attribute_target(const Expr *target) {
  bool found = false;
  for_each_target_object_part(target, [&](const Expr *) { found = true; });
  return found;
}

} // namespace tarvex
