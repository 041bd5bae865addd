// Recording the definitions named by every definition body, before propagation.
#include "tarvex_python/reachability/definition_references.h"

#include "tarvex_python/reachability/parallel_compile.h"

namespace tarvex {

void compile_bodies_and_record_references(ReachabilityContext &context, unsigned workers) {
  // The walk that records a body's references also compiles what running it does, so that
  // propagation values no name again.
  compile_definition_bodies(context, workers);
  // The roots open classes, value their bases and look up their members first thing; build
  // those tables here, where the workers are at hand.
  context.body_scope_definitions(workers);
  context.class_relations(workers);
}

} // namespace tarvex
