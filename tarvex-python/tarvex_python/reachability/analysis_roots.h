// Root collection: every place where code of the project is entered from outside it, in a
// fixed order (configured roots, scripts, GUI scripts, `__main__` guards, package `__main__`
// modules, test modules, the exported surface), with the module runs and definition marks
// each root seeds.
#pragma once

#include <optional>
#include <vector>

#include "tarvex_python/reachability/reachability_state.h"

namespace tarvex {

// Appends every root to `context.roots`, queues the modules they run, marks the definitions
// they reach, and appends TRVX_P3001 after each configured root that does not resolve. The
// marks of the test modules' definitions and of the exported surface are left in
// `context.root_marks`, for propagate_reachability to make.
void collect_analysis_roots(ReachabilityContext &context);

// The one definition a "module:object.attr" reference names, or nothing when the module is not
// a project module, the reference has no attribute or the names lead to none or several. The
// first name is read from the module's evaluated namespace, so a name the module imports leads
// to the definition it imports; each further name is a definition directly in the body of the
// one before.
[[nodiscard]] std::optional<DefinitionId>
resolve_configured_object_root(ReachabilityContext &context, const ObjectReference &reference);

// The ids of the modules whose top-level statements hold an `if` on a `__main__` guard, in
// loaded order (production modules only; nested blocks are not searched).
[[nodiscard]] std::vector<ModuleId>
collect_main_guard_module_ids(const std::vector<LoadedModule> &modules);

} // namespace tarvex
