// The definitions each function or class body names, whether or not it is ever reached: the
// edges along which classification links unreached definitions into dead clusters.
#pragma once

#include "tarvex_core/worker_pool.h"
#include "tarvex_python/reachability/reachability_state.h"

namespace tarvex {

// Compiles the body of every definition of the model, in id order, for propagation to run, and
// fills `context.definition_references` from the same walk. A definition whose module was not
// loaded or whose statement is not found gets no program and no edges. The bodies are walked on
// `workers` threads besides this one; the tables are the same for any number. Builds the index
// of the definitions in each body scope, and the classes' bases and metaclasses, on those threads
// too.
void compile_bodies_and_record_references(ReachabilityContext &context,
                                          unsigned workers = analysis_worker_count());

} // namespace tarvex
