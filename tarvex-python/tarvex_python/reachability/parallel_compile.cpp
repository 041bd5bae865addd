// Compiling every body ahead of propagation, on the workers: bodies in slices, each slice walked
// into a buffer of its own, the buffers installed in order so that the tables come out as from
// one walk.
#include "tarvex_python/reachability/parallel_compile.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "tarvex_core/worker_pool.h"
#include "tarvex_python/reachability/body_compiler.h"
#include "tarvex_python/reachability/body_replay.h"
#include "tarvex_python/reachability/valued_names.h"

namespace tarvex {

void compile_definition_bodies(ReachabilityContext &context, unsigned workers,
                               std::span<const std::function<void()>> beside) {
  const auto &definitions = context.index->model().definitions;
  size_definition_table(context);
  // What every walk reads, built before any of them starts.
  context.definition_statements();
  index_valued_names(context, workers);
  // Slices of consecutive definitions, each compiled into a buffer of its own and installed in
  // slice order, so that the tables come out as from one walk in id order.
  constexpr size_t kSlice = 128;
  size_t count = (definitions.size() + kSlice - 1) / kSlice;
  std::vector<CompiledBodies> buffers(count);
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> ranges(count); // kNone: compiled before
  const BodyPrograms &programs = context.programs;
  // The tasks beside the walks come first, each on one thread, while the others take slices.
  for_each_index_in_parallel(beside.size() + count, workers, [&](size_t task) {
    if (task < beside.size()) {
      beside[task]();
      return;
    }
    size_t at = task - beside.size();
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

void compile_module_bodies(ReachabilityContext &context, unsigned workers,
                           std::span<const std::function<void()>> beside) {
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
  index_valued_names(context, workers);
  std::vector<CompiledBodies> buffers(bodies.size());
  std::vector<std::pair<uint32_t, uint32_t>> ranges(bodies.size());
  for_each_index_in_parallel(beside.size() + bodies.size(), workers, [&](size_t task) {
    if (task < beside.size()) {
      beside[task]();
      return;
    }
    size_t at = task - beside.size();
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

} // namespace tarvex
