// The loop that drains the worklists: every queued module run and body run of a domain, smallest
// item first, until nothing new is queued; the domains side by side.
#include <algorithm>
#include <functional>

#include "tarvex_core/worker_pool.h"
#include "tarvex_python/reachability/body_replay.h"
#include "tarvex_python/reachability/parallel_compile.h"
#include "tarvex_python/reachability/reachable_code.h"

namespace tarvex {
namespace {

void drain(ReachabilityContext &context, ReachabilityDomain domain) {
  Worklist &worklist = context.domain_work(domain).worklist;
  while (!worklist.empty()) {
    WorklistItem item = worklist.pop();
    if (item.tag == WorklistItem::Tag::ModuleRun) {
      ModuleId module(item.id);
      const LoadedModule *loaded = context.index->loaded_module(module);
      std::optional<ContextId> body = context.index->module_context(module);
      if (loaded == nullptr || !body)
        continue;
      enqueue_context_execution(context, item.domain, *body);
      run_module_body(context, item.domain, module, item.as_main);
      continue;
    }
    const Context *record = context.index->context(ContextId(item.id));
    if (record == nullptr || !record->owner_definition)
      continue; // a module body runs through its module run
    const Definition *owner = context.index->definition(*record->owner_definition);
    if (owner == nullptr)
      continue;
    // A class body that already ran in place, when its class statement ran, would add nothing.
    if (owner->kind == DefinitionKind::Class &&
        !context.first_class_body_run(item.domain, record->id))
      continue;
    run_definition_body(context, item.domain, *owner);
  }
}

} // namespace

void propagate_reachability(ReachabilityContext &context, unsigned workers) {
  // What the marks and the runs read and would otherwise build on first use.
  context.definition_statements();
  context.body_scope_definitions(workers);
  context.class_relations(workers);
  context.instantiation_names();
  // The roots' marks of the test and surface domains are made on two of the threads that
  // compile the module bodies, each on one: a mark queues no module run, so the bodies to
  // compile are the same.
  ReachabilityContext::RootMarks marks = std::move(context.root_marks);
  context.root_marks = {};
  const std::function<void()> mark_roots[] = {
      [&] {
        for (DefinitionId definition : marks.test_reached)
          mark_definition_reached(context, ReachabilityDomain::Test, definition);
      },
      [&] {
        for (DefinitionId definition : marks.surface_used)
          mark_definition_externally_used(context, ReachabilityDomain::ExternalSurface, definition);
      }};
  compile_module_bodies(context, workers, mark_roots);
  // Every body a run may reach is compiled before the domains part, so that no run adds to the
  // shared programs: the module bodies just now (a module runs as `__main__` only from a root),
  // the definitions' bodies by the reference map, or here when it was not made.
  size_definition_table(context);
  const std::vector<BodyRange> &definitions = context.programs.definitions;
  if (!std::all_of(definitions.begin(), definitions.end(),
                   [](const BodyRange &range) { return range.compiled(); }))
    compile_definition_bodies(context, workers);
  // A run writes only its own domain's tables (the shared lookup is held under its lock), and
  // what a domain reaches is the least set closed under its runs, whatever their order: each
  // domain is drained on a thread of its own, with the result of draining them one by one.
  for_each_index_in_parallel(context.work.size(), workers, [&](size_t domain) {
    drain(context, static_cast<ReachabilityDomain>(domain));
  });
  for (ReachabilityContext::DomainWork &work : context.work) {
    context.unresolved_metaclass_classes.merge(work.unresolved_metaclass_classes);
    work.unresolved_metaclass_classes.clear();
  }
}

} // namespace tarvex
