// Definition-time effects, removal risks, overload groups and internal candidates, computed
// once for the whole project after the last module was inventoried.
#pragma once

#include <vector>

#include "tarvex_core/semantic/semantic_model_builder.h"
#include "tarvex_python/intake/diagnostic.h"

namespace tarvex {

// Not built yet: adds nothing.
void analyze_definition_effects(SemanticModelBuilder &builder,
                                std::vector<Diagnostic> &diagnostics);

} // namespace tarvex
