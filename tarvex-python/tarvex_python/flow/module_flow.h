// Flow analysis of one module: for every name read, whether it may execute and which bindings
// it may see, written into the builder's records of that module.
#pragma once

#include <string_view>

#include "python_syntax/ast.h"
#include "tarvex_core/semantic/semantic_model_builder.h"

namespace tarvex {

// Not built yet: leaves every reference not_applicable and every context complete.
void analyze_module_flow(SemanticModelBuilder &builder, ModuleId module,
                         const pysyntax::StmtList &statements, std::string_view source);

} // namespace tarvex
