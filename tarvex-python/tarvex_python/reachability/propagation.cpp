// The loop that drains the worklist: every queued module run and body run, smallest item
// first, until nothing new is queued.
#include "tarvex_python/reachability/parallel_compile.h"
#include "tarvex_python/reachability/reachable_code.h"

namespace tarvex {

void propagate_reachability(ReachabilityContext &context, unsigned workers) {
  compile_module_bodies(context, workers);
  while (!context.worklist.empty()) {
    WorklistItem item = context.worklist.pop();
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

} // namespace tarvex
