// The working state of reachability: the roots found so far, the reached definitions and
// contexts of each domain, the modules already queued and the ordered worklist, with the
// operations that queue work and the syntactic test for a `__main__` guard.
#pragma once

#include <array>
#include <compare>
#include <map>
#include <set>
#include <vector>

#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_python/intake/analysis_options.h"
#include "tarvex_python/intake/diagnostic.h"
#include "tarvex_python/reachability/analysis_root.h"
#include "tarvex_python/loading/loaded_project.h"
#include "tarvex_python/modules/model_index.h"
#include "tarvex_python/modules/module_evaluation.h"
#include "tarvex_python/modules/module_lookup.h"

namespace tarvex {

// Which branch of an `if` holds the code that runs as `__main__`.
enum class MainGuardBranch : uint8_t { ElseBranch, IfBody, NotAGuard };

// `__name__ == "__main__"` (either side) gives IfBody, `!=` gives ElseBranch; every other
// test is no guard.
[[nodiscard]] MainGuardBranch main_guard_branch(const ParsedSource &module,
                                                const pysyntax::Expr *test);

struct DomainReach {
  std::set<DefinitionId> reached_definitions;
  std::set<ContextId> reached_contexts;
};

// One run of a module body or of a function or class body. Module runs order before context
// runs, so every pending module finishes before any body runs; then by domain and id.
struct WorklistItem {
  enum class Tag : uint8_t { ModuleRun, ContextRun };
  Tag tag = Tag::ModuleRun;
  ReachabilityDomain domain = ReachabilityDomain::Production;
  uint32_t id = 0;      // the module id of a module run, the context id of a context run
  bool as_main = false; // module runs only

  friend auto operator<=>(const WorklistItem &, const WorklistItem &) = default;
};

struct VisitKey {
  ModuleId module;
  ReachabilityDomain domain = ReachabilityDomain::Production;
  bool as_main = false;

  friend auto operator<=>(const VisitKey &, const VisitKey &) = default;
};

struct ReachabilityContext {
  std::vector<AnalysisRoot> roots;
  const LoadedProject *loaded = nullptr;
  const ModelIndex *index = nullptr;
  ModuleLookup *lookup = nullptr;
  const ModuleEvaluation *evaluation = nullptr;
  std::vector<Diagnostic> *diagnostics = nullptr;
  std::array<DomainReach, 3> reach;
  std::set<VisitKey> visited_modules;
  std::set<WorklistItem> worklist;
  Mode mode = Mode::Auto;
  // Grown by the reference map and by propagation; handed to classification.
  std::map<DefinitionId, std::set<DefinitionId>> definition_references;
  std::set<DefinitionId> unresolved_metaclass_classes;

  DomainReach &domain_reach(ReachabilityDomain domain) {
    return reach[static_cast<size_t>(domain)];
  }
};

// What classification reads of reachability once propagation and root coverage are done.
struct ReachabilityResult {
  std::vector<AnalysisRoot> roots;
  std::array<DomainReach, 3> reach;
  std::map<DefinitionId, std::set<DefinitionId>> definition_references;
  std::set<DefinitionId> unresolved_metaclass_classes;
  RootCoverage root_coverage = RootCoverage::Absent;

  [[nodiscard]] const DomainReach &domain_reach(ReachabilityDomain domain) const {
    return reach[static_cast<size_t>(domain)];
  }
};

// Drains the worklist the roots seeded: runs every queued module and body and marks what they
// reach, in each domain.
void propagate_reachability(ReachabilityContext &context);

// Queues one run of the module body for (module, domain, as_main), the first time only.
void enqueue_module_execution(ReachabilityContext &context, ReachabilityDomain domain,
                              ModuleId module, bool as_main);
// Marks the context reached in the domain and queues its body, the first time only.
void enqueue_context_execution(ReachabilityContext &context, ReachabilityDomain domain,
                               ContextId body);

// A definition reached as if called (scripts, test modules) or used from outside the project
// (configured objects, the exported surface). Both put the definition in the domain's reached
// set and queue a function's body. What reaching a class runs (its `__new__` and `__init__`
// when called, every member when used from outside) belongs to propagation, which does not
// run yet; until it does, the two differ only in name.
void mark_definition_reached(ReachabilityContext &context, ReachabilityDomain domain,
                             DefinitionId definition);
void mark_definition_externally_used(ReachabilityContext &context, ReachabilityDomain domain,
                                     DefinitionId definition);

} // namespace tarvex
