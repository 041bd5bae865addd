#include "tarvex_python/definition_effects/definition_effects.h"

namespace tarvex {

void analyze_definition_effects(SemanticModelBuilder &builder,
                                std::vector<Diagnostic> &diagnostics) {
  (void)builder;
  (void)diagnostics;
}

} // namespace tarvex
