// Recording the definitions named by every definition body, before propagation.
#include "tarvex_python/reachability/definition_references.h"

#include <functional>

#include "tarvex_python/reachability/parallel_compile.h"

namespace tarvex {

void compile_bodies_and_record_references(ReachabilityContext &context, unsigned workers) {
  // The walk that records a body's references also compiles what running it does, so that
  // propagation values no name again. The roots open classes, value their bases and look up
  // their members first thing: those tables, which no walk reads, are built on two of the
  // walks' threads meanwhile, each on one, so that the cores are not gathered twice more for
  // two short loops.
  const std::function<void()> tables[] = {[&] { context.body_scope_definitions(0); },
                                          [&] { context.class_relations(0); }};
  compile_definition_bodies(context, workers, tables);
}

} // namespace tarvex
