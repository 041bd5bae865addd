// Internal candidates: for every definition, the module-local verdict on whether anything in its
// module may reach it, with the reasons.
#pragma once

#include "tarvex_core/semantic/semantic_model_builder.h"

namespace tarvex {

// Adds one internal candidate per definition, in definition order (the candidate of definition
// n has id n). A definition's inbound references are the reads the flow analysis says may see
// its binding, and the reads whose flow result does not exclude it (no result, a residual
// lookup or an uncertainty), counted for every binding of the symbols they may name. Reads
// that reach a binding are always of its module, so this judges use within the module only.
// The reads are gathered and the definitions judged on `workers` threads besides this one; the
// candidates are the same on any number.
void build_internal_candidates(SemanticModelBuilder &builder, unsigned workers);

} // namespace tarvex
