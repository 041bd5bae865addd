// The modules pytest loads as plugins, and the hook implementations it calls in them by name.
// pytest imports every `conftest.py` it collects, each module `-p NAME` names on its command
// line (as `addopts` in the configuration gives it) and each module a conftest, a test module or
// a plugin names in a top-level `pytest_plugins`; it reads their namespaces for fixtures and
// calls the functions bound there under a `pytest_` name as hooks.
#pragma once

#include <vector>

#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_python/reachability/reachability_state.h"

namespace tarvex {

// A module whose file is `conftest.py`.
[[nodiscard]] bool is_conftest_module(const LoadedModule &module);

// The loaded modules pytest loads as plugins, ascending: the conftests, the modules `-p` names,
// and, transitively, those a top-level `pytest_plugins` of a test module or of a plugin names.
[[nodiscard]] std::vector<ModuleId> collect_pytest_plugin_modules(ReachabilityContext &context);

// The definitions the namespaces of `modules` bind under a `pytest_` name, ascending: the hook
// implementations pytest calls there, whether defined in the module or imported into it.
[[nodiscard]] std::vector<DefinitionId>
collect_pytest_hook_definitions(const ReachabilityContext &context,
                                const std::vector<ModuleId> &modules);

} // namespace tarvex
