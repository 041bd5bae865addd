#include "tarvex_python/flow/module_flow.h"

namespace tarvex {

void analyze_module_flow(SemanticModelBuilder &builder, ModuleId module,
                         const pysyntax::StmtList &statements, std::string_view source) {
  (void)builder;
  (void)module;
  (void)statements;
  (void)source;
}

} // namespace tarvex
