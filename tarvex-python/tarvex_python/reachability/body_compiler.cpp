// The compiler of bodies: the walk of body_walk.h, run with effects over the statements of one
// body, in the walk's buffer.
#include "tarvex_python/reachability/body_compiler.h"

namespace tarvex {

using pysyntax::StmtList;

// Compiles one body by running the walk over its statements and reporting which ops were added to
// the buffer. compile_definition finds a definition's statements and passes them to compile, which
// also records the body's outgoing references under its definition.
std::pair<uint32_t, uint32_t> compile(BodyWalk &walk, CompiledBodies &out,
                                      ReachabilityContext &context, ModuleId module,
                                      std::optional<DefinitionId> referencing, MainGuardMode guards,
                                      StmtList statements) {
  uint32_t first = uint32_t(out.chunk.ops.size());
  if (context.index->loaded_module(module) != nullptr) {
    const Definition *owner = referencing ? context.index->definition(*referencing) : nullptr;
    walk.begin(module);
    walk.run(statements, walk.add_run(referencing, true, guards,
                                      owner != nullptr && owner->kind == DefinitionKind::Class));
    if (referencing)
      out.references.add_body(*referencing, out.body_targets);
    // The target list is shared by all bodies of the buffer, so it is emptied even when no
    // definition owns the body; otherwise the next body would inherit these references.
    out.body_targets.clear();
  }
  return {first, uint32_t(out.chunk.ops.size())};
}

std::pair<uint32_t, uint32_t> compile_definition(BodyWalk &walk, CompiledBodies &out,
                                                 ReachabilityContext &context,
                                                 const Definition &definition) {
  if (std::optional<StmtList> body = context.definition_statements().body(definition))
    return compile(walk, out, context, definition.module, definition.id, MainGuardMode::NoGuards,
                   *body);
  // An empty range, first equal to end, which replays as nothing.
  return {0, 0};
}

} // namespace tarvex
