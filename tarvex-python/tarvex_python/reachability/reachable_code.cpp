// The walk over a body, which records the definitions it names and compiles its effects:
// statements in order over an explicit task stack, expressions over a stack of their own,
// attribute chains valued once from the innermost name outwards, so deep nesting and
// 100,000-term chains cost heap and linear time, not call stack. Running a body replays its
// compiled effects in the domain.
#include "tarvex_python/reachability/reachable_code.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "python_syntax/syntax_visitor.h"
#include "python_syntax/walk.h"
#include "tarvex_python/inventory/declaration_prepass.h"
#include "tarvex_python/inventory/type_checking_test.h"
#include "tarvex_python/loading/module_order.h"
#include "tarvex_python/modules/module_facts.h"
#include "tarvex_python/reachability/body_compiler.h"
#include "tarvex_python/reachability/body_replay.h"
#include "tarvex_python/reachability/valued_names.h"

namespace tarvex {
namespace {

using namespace pysyntax;

} // namespace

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

void compile_definition_bodies(ReachabilityContext &context, unsigned workers) {
  const auto &definitions = context.index->model().definitions;
  size_definition_table(context);
  // What every walk reads, built before any of them starts.
  context.definition_statements(workers);
  index_valued_names(context, workers);
  // Slices of consecutive definitions, each compiled into a buffer of its own and installed in
  // slice order, so that the tables come out as from one walk in id order.
  constexpr size_t kSlice = 128;
  size_t count = (definitions.size() + kSlice - 1) / kSlice;
  std::vector<CompiledBodies> buffers(count);
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> ranges(count); // kNone: compiled before
  const BodyPrograms &programs = context.programs;
  for_each_index_in_parallel(count, workers, [&](size_t at) {
    BodyWalk walk(context, buffers[at]);
    size_t end = std::min(definitions.size(), (at + 1) * kSlice);
    for (size_t i = at * kSlice; i < end; ++i) {
      const Definition &definition = definitions[DefinitionId(uint32_t(i))];
      bool done = definition.id.index() >= programs.definitions.size() ||
                  programs.definitions[definition.id.index()].compiled();
      ranges[at].push_back(done ? std::pair(BodyRange::kNone, BodyRange::kNone)
                                : compile_definition(walk, buffers[at], context, definition));
    }
  });
  std::vector<uint32_t> chunks = install(context, buffers);
  for (size_t at = 0; at < count; ++at)
    for (size_t k = 0; k < ranges[at].size(); ++k)
      if (auto [first, end] = ranges[at][k]; first != BodyRange::kNone)
        context.programs.definitions[at * kSlice + k] = {chunks[at], first, end};
}

void compile_module_bodies(ReachabilityContext &context, unsigned workers) {
  // Every loaded module may be imported; only one queued already runs as `__main__`.
  std::set<ModuleId> main_runs;
  for (const VisitKey &key : context.visited_modules())
    if (key.as_main)
      main_runs.insert(key.module);
  std::vector<std::pair<ModuleId, bool>> bodies;
  for (const ModuleRecord &record : context.index->model().modules)
    if (context.index->loaded_module(record.id) != nullptr)
      for (bool as_main : {false, true})
        if ((!as_main || main_runs.contains(record.id)) &&
            !context.programs.modules.contains({record.id.value, as_main}))
          bodies.emplace_back(record.id, as_main);
  context.definition_statements();
  index_valued_names(context);
  std::vector<CompiledBodies> buffers(bodies.size());
  std::vector<std::pair<uint32_t, uint32_t>> ranges(bodies.size());
  for_each_index_in_parallel(bodies.size(), workers, [&](size_t at) {
    auto [module, as_main] = bodies[at];
    BodyWalk walk(context, buffers[at]);
    ranges[at] = compile(walk, buffers[at], context, module, std::nullopt,
                         as_main ? MainGuardMode::AsMain : MainGuardMode::NotMain,
                         context.index->loaded_module(module)->parsed.statements());
  });
  std::vector<uint32_t> chunks = install(context, buffers);
  for (size_t at = 0; at < bodies.size(); ++at)
    context.programs.modules[{bodies[at].first.value, bodies[at].second}] = {
        chunks[at], ranges[at].first, ranges[at].second};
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
