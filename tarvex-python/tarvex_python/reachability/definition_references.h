// The definitions each function or class body names, whether or not it is ever reached: the
// edges along which classification links unreached definitions into dead clusters.
#pragma once

#include "tarvex_python/reachability/reachability_state.h"

namespace tarvex {

// Fills `context.definition_references` from the body of every definition of the model, in id
// order. A definition whose module was not loaded or whose statement is not found gets no edges.
void build_definition_reference_map(ReachabilityContext &context);

} // namespace tarvex
