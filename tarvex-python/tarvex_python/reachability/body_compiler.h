// Compiling a body: a module body, or the function or class body of a definition, walked with
// effects into a buffer of compiled bodies, as the ops of one range of its chunk.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "python_syntax/ast.h"
#include "tarvex_python/reachability/body_walk.h"

namespace tarvex {

// Compiles the statements as one body into the walk's buffer; returns its ops there. Nothing is
// compiled for a module that was not loaded.
std::pair<uint32_t, uint32_t> compile(BodyWalk &walk, CompiledBodies &out,
                                      ReachabilityContext &context, ModuleId module,
                                      std::optional<DefinitionId> referencing, MainGuardMode guards,
                                      pysyntax::StmtList statements);

// The definition's function or class body, compiled into the walk's buffer; nothing for a
// definition without a found body.
std::pair<uint32_t, uint32_t> compile_definition(BodyWalk &walk, CompiledBodies &out,
                                                 ReachabilityContext &context,
                                                 const Definition &definition);

} // namespace tarvex
