// Running a body in a domain: the body's program replayed, compiled on its first run when it
// was not compiled ahead.
#include "tarvex_python/reachability/reachable_code.h"

#include "python_syntax/walk.h"
#include "tarvex_python/reachability/body_compiler.h"
#include "tarvex_python/reachability/body_replay.h"

namespace tarvex {

using namespace pysyntax;

void run_definition_body(ReachabilityContext &context, ReachabilityDomain domain,
                         const Definition &definition) {
  replay(context, domain, definition_program(context, definition));
}

void run_module_body(ReachabilityContext &context, ReachabilityDomain domain, ModuleId module,
                     bool as_main) {
  const LoadedModule *loaded = context.index->loaded_module(module);
  if (loaded == nullptr)
    return;
  // Found, not inserted, when the module bodies were compiled ahead: the domains' runs may look
  // the table up side by side.
  auto it = context.programs.modules.find({module.value, as_main});
  if (it == context.programs.modules.end()) {
    it = context.programs.modules.try_emplace({module.value, as_main}).first;
    CompiledBodies compiled;
    BodyWalk walk(context, compiled);
    auto [first, end] = compile(walk, compiled, context, module, std::nullopt,
                                as_main ? MainGuardMode::AsMain : MainGuardMode::NotMain,
                                loaded->parsed.statements());
    it->second = {install(context, compiled), first, end};
  }
  replay(context, domain, it->second);
}

} // namespace tarvex
