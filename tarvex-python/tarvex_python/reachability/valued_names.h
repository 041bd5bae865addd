// Which names of each module can hold a value at all: the index that lets a body walk skip the
// lookup of a name no binding of its module gives a definition or a module.
#pragma once

#include "tarvex_python/reachability/reachability_state.h"

namespace tarvex {

// Which names of each module may hold a value at all (see `BodyPrograms::name_states`), the
// modules and the bindings taken on `workers` threads besides this one. Builds the index once;
// later calls find it built.
void index_valued_names(ReachabilityContext &context, unsigned workers = 0);

} // namespace tarvex
