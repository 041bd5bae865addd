// The walk over a body: what running its statements, and the expressions they evaluate, does.
// It records the definitions the body names and compiles its effects into the ops of a chunk
// (body_program.h), which every domain that runs the body replays.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "python_syntax/ast.h"
#include "tarvex_python/reachability/body_program.h"
#include "tarvex_python/reachability/definition_reference_table.h"
#include "tarvex_python/reachability/reachability_state.h"
#include "tarvex_python/reachability/reachable_code.h"

namespace tarvex {

// Bodies compiled apart from the check's tables, so that many can be compiled at once: a chunk
// of ops and the definitions each body names. `install` moves them in.
struct CompiledBodies {
  BodyChunk chunk;
  DefinitionReferenceTable references;
  // The definitions the body being compiled names so far, as its values came, repeats and all;
  // added to `references` once the body is done.
  std::vector<DefinitionId> body_targets;
};

// Walks bodies into `out`. It reads the check's tables and the finished evaluation but writes
// only `out`, so one walk per thread may run at once once the statements and valued names are
// indexed.
class BodyWalk {
public:
  BodyWalk(ReachabilityContext &context, CompiledBodies &out);
  ~BodyWalk();
  BodyWalk(const BodyWalk &) = delete;
  BodyWalk &operator=(const BodyWalk &) = delete;

  // Starts a walk of code of the module, which must be loaded. One walk serves many bodies, so
  // that its stacks are allocated once.
  void begin(ModuleId module);

  // The parameters a body's statements run with; nested blocks share them, except that blocks
  // of compound statements recognise no `__main__` guard. Definitions met are recorded as
  // referenced by `referencing`, when given; effects are compiled when `effects` holds.
  // `class_body` marks the statements of a class body itself, whose stored values escape.
  uint32_t add_run(std::optional<DefinitionId> referencing, bool effects, MainGuardMode guards,
                   bool class_body = false);

  // Walks the statements, or the one expression, with the parameters of `run`.
  void run(pysyntax::StmtList statements, uint32_t run);
  void walk(const pysyntax::Expr *expression, ExpressionUse use, uint32_t run);

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace tarvex
