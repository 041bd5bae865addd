// Running a reached module, function or class body in one domain: the statements and the
// expressions they evaluate turn into queued modules and bodies and into reached definitions.
#pragma once

#include <cstdint>
#include <optional>

#include "python_syntax/ast.h"
#include "tarvex_python/reachability/reachability_state.h"

namespace tarvex {

// Whether `__main__` guards choose a branch: module code run as `__main__` or not; elsewhere
// they are ordinary `if` statements.
enum class MainGuardMode : uint8_t { NotMain, AsMain, NoGuards };

// Runs a compiled body in the domain: the compiled function or class body of the definition
// (compiled now if it was not yet), or the module body as `__main__` or not.
void run_definition_body(ReachabilityContext &context, ReachabilityDomain domain,
                         const Definition &definition);
void run_module_body(ReachabilityContext &context, ReachabilityDomain domain, ModuleId module,
                     bool as_main);

} // namespace tarvex
