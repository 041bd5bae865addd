// Recording the definitions named by every definition body, before propagation.
#include "tarvex_python/reachability/definition_references.h"

#include "tarvex_python/reachability/reachable_code.h"

namespace tarvex {

void build_definition_reference_map(ReachabilityContext &context) {
  const DefinitionStatements &statements = context.definition_statements();
  for (const Definition &definition : context.index->model().definitions)
    if (std::optional<pysyntax::StmtList> body = statements.body(definition))
      record_body_references(context, definition.module, definition.id, *body);
}

} // namespace tarvex
