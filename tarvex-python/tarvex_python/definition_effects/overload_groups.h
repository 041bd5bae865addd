// Overload groups: the `@overload` declarations of one name in one scope, gathered with the
// definition that implements them.
#pragma once

#include <vector>

#include "tarvex_core/semantic/semantic_model_builder.h"
#include "tarvex_python/intake/diagnostic.h"

namespace tarvex {

// Groups the overload declarations of the builder's definitions. A definition of the same name
// in the same scope that is not a declaration closes the declarations before it as their
// implementation; declarations left open at the end form groups without one, each with a
// TRVX_P1107 warning appended to `diagnostics`. Groups with an implementation are numbered in
// the order of their implementations; the open ones follow, by scope id and then name bytes.
void build_overload_groups(SemanticModelBuilder &builder, std::vector<Diagnostic> &diagnostics);

} // namespace tarvex
