// Compiling the bodies of a check before propagation runs them, on the workers: every
// definition's function or class body, and every module body, each once.
#pragma once

#include <functional>
#include <span>

#include "tarvex_python/reachability/reachability_state.h"

namespace tarvex {

// Records the references of every definition's body (every definition that its names and
// attribute chains may denote; nested function bodies are left to their own entries) and compiles
// the body's effects for later runs; a definition without a found body does nothing. The bodies are
// walked on `workers` threads besides this one and taken in id order, so every table comes out as
// on one thread. Each of `beside` is called once on one of those threads (or this one) while the
// bodies are walked; it must touch nothing the walks read or write.
void compile_definition_bodies(ReachabilityContext &context, unsigned workers,
                               std::span<const std::function<void()>> beside = {});

// Compiles the body of every loaded module, and of every module already queued to run as
// `__main__` that way too, on `workers` threads besides this one; the tables come out as when
// each is compiled on its first run, in module order. `beside` as for the definitions' bodies.
void compile_module_bodies(ReachabilityContext &context, unsigned workers,
                           std::span<const std::function<void()>> beside = {});

} // namespace tarvex
