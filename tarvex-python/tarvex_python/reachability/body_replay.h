// The compiled programs of a check: buffers of compiled bodies installed into its tables, the
// program of a body found (or compiled on first use), and a program replayed in a domain.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarvex_python/reachability/body_program.h"
#include "tarvex_python/reachability/body_walk.h"
#include "tarvex_python/reachability/reachability_state.h"

namespace tarvex {

// Moves the buffers' chunks into the check's, in buffer order, and their references into the
// map, and empties them; returns the chunk of each buffer.
std::vector<uint32_t> install(ReachabilityContext &context, std::span<CompiledBodies> buffers);
uint32_t install(ReachabilityContext &context, CompiledBodies &buffer);

// Room for every definition's entry in the table of compiled bodies.
void size_definition_table(ReachabilityContext &context);

// The ops of the definition's body, compiled now if they were not yet; none for a definition
// beyond the table.
BodyRange definition_program(ReachabilityContext &context, const Definition &definition);

// Applies the body's ops in the domain; a class body run in place is the class's own ops, on a
// stack of op ranges. Compiling a body adds a chunk, so a chunk is found again after each op.
void replay(ReachabilityContext &context, ReachabilityDomain domain, BodyRange body);

} // namespace tarvex
