// Installing compiled bodies and replaying them: a replay walks no syntax and values no name; it
// applies the ops a body compiled to, in the domain that runs it.
#include "tarvex_python/reachability/body_replay.h"

#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "tarvex_python/reachability/body_compiler.h"

namespace tarvex {
namespace {

// The included module an import op of the chunk names, looked up the first time any body runs
// it.
std::optional<ModuleId> imported_module(ReachabilityContext &context, uint32_t chunk, uint32_t at) {
  // Every domain that runs the body reads and fills the same entry.
  std::lock_guard lock(*context.lookup_mutex);
  ImportLookup &import = context.programs.chunks[chunk].imports[at];
  // The flag is set before the lookup, so a failed search is remembered too and the file system is
  // not searched again for the same import.
  if (!import.resolved) {
    import.resolved = true;
    ModuleProviderLookup found = context.lookup->resolve(import.name);
    // The fallback is tried only if the first name gives no included module. If both fail,
    // `module` keeps kNotIncluded and the op has no effect.
    if (!found.is_included() && !import.fallback.empty())
      found = context.lookup->resolve(import.fallback);
    if (found.is_included())
      import.module = found.module().value;
  }
  if (import.module == ImportLookup::kNotIncluded)
    return std::nullopt;
  return ModuleId(import.module);
}

} // namespace

std::vector<uint32_t> install(ReachabilityContext &context, std::span<CompiledBodies> buffers) {
  std::vector<BodyChunk> &chunks = context.programs.chunks;
  std::vector<uint32_t> placed;
  placed.reserve(buffers.size());
  chunks.reserve(chunks.size() + buffers.size());
  for (CompiledBodies &buffer : buffers) {
    // The chunk's number is the table size before it is added: with three chunks present, two
    // buffers are placed at 3 and 4. Callers store these numbers in a BodyRange, so chunks must
    // not be moved or removed afterwards.
    placed.push_back(uint32_t(chunks.size()));
    chunks.push_back(std::move(buffer.chunk));
    // Leaves the buffer with an empty chunk, so that its next body starts at op 0.
    buffer.chunk = BodyChunk{};
  }
  // Buffers come in definition order, so their edges usually go after the table's last.
  for (CompiledBodies &buffer : buffers)
    context.definition_references.merge(std::move(buffer.references));
  return placed;
}

uint32_t install(ReachabilityContext &context, CompiledBodies &buffer) {
  return install(context, std::span<CompiledBodies>(&buffer, 1)).front();
}

void size_definition_table(ReachabilityContext &context) {
  BodyPrograms &programs = context.programs;
  // The table only grows, so ranges already stored are kept and the call can be repeated at no
  // cost.
  if (programs.definitions.size() < context.index->model().definitions.size())
    programs.definitions.resize(context.index->model().definitions.size());
}

BodyRange definition_program(ReachabilityContext &context, const Definition &definition) {
  size_definition_table(context);
  BodyPrograms &programs = context.programs;
  if (definition.id.index() >= programs.definitions.size())
    return {};
  // Compiled on first request and stored, so later requests, from whichever domain, get the same
  // range. A definition without a body is stored as an empty range and is not compiled again
  // either.
  if (!programs.definitions[definition.id.index()].compiled()) {
    CompiledBodies compiled;
    BodyWalk walk(context, compiled);
    auto [first, end] = compile_definition(walk, compiled, context, definition);
    programs.definitions[definition.id.index()] = {install(context, compiled), first, end};
  }
  return programs.definitions[definition.id.index()];
}

void replay(ReachabilityContext &context, ReachabilityDomain domain, BodyRange body) {
  const BodyPrograms &programs = context.programs;
  // An explicit stack of unfinished bodies, kept per domain and reused between replays. The body
  // on top runs until its range is used up, then the one below goes on where it stopped.
  std::vector<BodyRange> &ranges = context.domain_work(domain).replay_stack;
  ranges.clear();
  if (body.compiled())
    ranges.push_back(body);
  while (!ranges.empty()) {
    BodyRange &top = ranges.back();
    if (top.first == top.end) {
      ranges.pop_back();
      continue;
    }
    uint32_t chunk_at = top.chunk;
    const BodyChunk &chunk = programs.chunks[chunk_at];
    // The op is copied and the position advanced before anything runs. The class-body case may
    // install a chunk and push a range, which can move both tables in memory, so `top` and `chunk`
    // must not be used after that.
    BodyOp op = chunk.ops[top.first++];
    switch (op.kind) {
    case BodyOp::Kind::Value: {
      // With a = 10, b = 2 and c = 1, values 10 and 11 are definitions and value 12 is a module.
      // Each definition is added as reached whatever the use; a call or an escape then adds its
      // own mark.
      for (uint32_t i = op.a; i < op.a + op.b; ++i) {
        DefinitionId definition(chunk.values[i]);
        context.add_reached(domain, definition);
        if (op.use == ExpressionUse::Called)
          mark_definition_reached(context, domain, definition);
        else if (op.use == ExpressionUse::Escaped)
          mark_definition_externally_used(context, domain, definition);
      }
      for (uint32_t i = op.a + op.b; i < op.a + op.b + op.c; ++i)
        enqueue_module_execution(context, domain, ModuleId(chunk.values[i]), false);
      break;
    }
    case BodyOp::Kind::MemberCall:
      mark_class_member_reached(context, domain, DefinitionId(op.a), chunk.member_names[op.b]);
      break;
    case BodyOp::Kind::MarkReached:
      mark_definition_reached(context, domain, DefinitionId(op.a));
      break;
    case BodyOp::Kind::MarkExternal:
      mark_definition_externally_used(context, domain, DefinitionId(op.a));
      break;
    case BodyOp::Kind::RunModule:
      enqueue_module_execution(context, domain, ModuleId(op.a), false);
      break;
    case BodyOp::Kind::Import:
      // The chunk number goes along because `op.a` indexes that chunk's own import table.
      if (std::optional<ModuleId> module = imported_module(context, chunk_at, op.a))
        enqueue_module_execution(context, domain, *module, false);
      break;
    case BodyOp::Kind::ClassBody:
      enqueue_context_execution(context, domain, ContextId(op.a));
      // The check lets a class body's ops run once per domain, which also stops a body from being
      // pushed again without end. The pushed range is on top, so the class body finishes before
      // the enclosing body continues, as Python runs it.
      if (context.first_class_body_run(domain, ContextId(op.a)))
        if (const Definition *type = context.index->definition(DefinitionId(op.b)))
          if (BodyRange inner = definition_program(context, *type); inner.compiled())
            ranges.push_back(inner);
      break;
    }
  }
}

} // namespace tarvex
