// Definition-time effects, removal risks, overload groups and internal candidates, computed
// once for the whole project after the last module was inventoried and its flow analysed, as the
// last step of loading.
#pragma once

#include <vector>

#include "tarvex_core/semantic/semantic_model_builder.h"
#include "tarvex_python/intake/diagnostic.h"

namespace tarvex {

// Completes every definition of the builder, in four stages: its effects (from the roles of the
// references in and just before it), its effect set and removal risk, the overload groups
// (TRVX_P1107 for declarations left without an implementation, appended to `diagnostics`), and
// one internal candidate per definition. Runs once per run, after the flow analysis of the last
// module and before the builder is finished: a second call would add a second candidate per
// definition. The effects and the candidates are worked out on `workers` threads besides this
// one, and everything the builder is given is given here in definition order, so the model is
// the same on any number.
void analyze_definition_effects(SemanticModelBuilder &builder, std::vector<Diagnostic> &diagnostics,
                                unsigned workers);

} // namespace tarvex
