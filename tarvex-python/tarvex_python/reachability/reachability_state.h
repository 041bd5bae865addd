// The working state of reachability: the roots found so far, the reached definitions and
// contexts of each domain, the modules already queued and the ordered worklist, with the
// operations that queue work and the syntactic test for a `__main__` guard.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarvex_core/id_set.h"
#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_core/worker_pool.h"
#include "tarvex_python/intake/analysis_options.h"
#include "tarvex_python/intake/diagnostic.h"
#include "tarvex_python/loading/loaded_project.h"
#include "tarvex_python/modules/model_index.h"
#include "tarvex_python/modules/module_evaluation.h"
#include "tarvex_python/modules/module_lookup.h"
#include "tarvex_python/reachability/analysis_root.h"
#include "tarvex_python/reachability/body_program.h"
#include "tarvex_python/reachability/class_relations.h"
#include "tarvex_python/reachability/definition_bodies.h"
#include "tarvex_python/reachability/definition_reference_table.h"

namespace tarvex {

// Which branch of an `if` holds the code that runs as `__main__`.
enum class MainGuardBranch : uint8_t { ElseBranch, IfBody, NotAGuard };

// `__name__ == "__main__"` (either side) gives IfBody, `!=` gives ElseBranch; every other
// test is no guard.
[[nodiscard]] MainGuardBranch main_guard_branch(const ParsedSource &module,
                                                const pysyntax::Expr *test);

struct DomainReach {
  IdSet<DefinitionId> reached_definitions;
  IdSet<ContextId> reached_contexts;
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

// The queued runs, taken smallest first as from a sorted set; an item queued twice is held once.
// One bitmap per (tag, domain), in the order items are taken, with a second level marking the
// words that hold a bit: a queue of a hundred thousand bodies finds its next item in a few
// words, where a tree or a heap misses the cache at every level.
class Worklist {
public:
  void push(WorklistItem item);
  WorklistItem pop(); // the smallest; the worklist must not be empty
  [[nodiscard]] bool empty() const { return count_ == 0; }
  // The queued items, smallest first.
  [[nodiscard]] std::vector<WorklistItem> in_order() const;

private:
  struct Queue {
    std::vector<uint64_t> words;   // bit s of word s / 64: slot s is queued
    std::vector<uint64_t> summary; // bit w of word w / 64: word w is not zero
    size_t count = 0;
    size_t low = 0; // no summary word before this one is set
  };
  // Module runs of each domain, then context runs; a module run's slot is 2 * module + as_main.
  static size_t queue_of(const WorklistItem &item) {
    return static_cast<size_t>(item.tag) * 3 + static_cast<size_t>(item.domain);
  }
  static WorklistItem item_at(size_t queue, size_t slot);

  std::array<Queue, 6> queues_;
  size_t count_ = 0;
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
  // Finished; value resolution only fills its caches.
  const ModuleEvaluation *evaluation = nullptr;
  std::vector<Diagnostic> *diagnostics = nullptr;
  std::array<DomainReach, 3> reach;
  // What each domain's runs write and no other domain's read, so that propagation drains the
  // domains on threads of their own: the runs queued and the module runs queued so far (by
  // module id: bit as_main), the classes recorded with an unresolved metaclass, and the scratch
  // of the replays and the class openings, kept so that each run does not allocate its own.
  struct DomainWork {
    Worklist worklist;
    std::vector<uint8_t> queued_module_runs;
    std::set<DefinitionId> unresolved_metaclass_classes;
    std::vector<BodyRange> replay_stack;
    std::vector<DefinitionId> pending_classes;
  };
  std::array<DomainWork, 3> work;
  Mode mode = Mode::Auto;
  // Filled by the reference map, and by propagation for a body the map did not compile;
  // handed to classification.
  DefinitionReferenceTable definition_references;
  // Every domain's, joined once propagation is done.
  std::set<DefinitionId> unresolved_metaclass_classes;
  // The roots' marks that propagation makes before its runs: the reportable definitions of the
  // test modules, reached in the test domain, and the exported surface, used from outside in the
  // surface domain. Each writes only its own domain's tables, and a mark, like a queued run, is
  // a set member whatever came before it, so they are made beside the compile of the module
  // bodies, which reads no domain's tables.
  struct RootMarks {
    std::vector<DefinitionId> test_reached, surface_used;
  };
  RootMarks root_marks;
  // The modules pytest loads as plugins (conftests included), and the hook implementations
  // their namespaces bind, each ascending; handed to classification.
  std::vector<ModuleId> pytest_plugin_modules;
  std::vector<DefinitionId> pytest_hooks;
  // Held while the shared module lookup is asked, and while a compiled import is looked up the
  // first time: the one state the domains' runs share.
  std::unique_ptr<std::mutex> lookup_mutex = std::make_unique<std::mutex>();
  // Class bodies already run in each domain, by context id. A class body run has no input but
  // its domain, so running it again adds nothing.
  std::array<std::vector<bool>, 3> ran_class_bodies;
  // Classes whose members, and whose project base classes' members, are queued in each domain,
  // by definition id.
  std::array<std::vector<bool>, 3> opened_classes;
  // The bodies compiled so far, replayed by every run of the body in any domain.
  BodyPrograms programs;
  // Flags by definition id in each domain: already marked called, already marked used from
  // outside. Every marking depends only on the finished model, so doing it again would add
  // nothing.
  struct DomainFlags {
    std::vector<bool> called, escaped;
  };
  std::array<DomainFlags, 3> flags;

  DomainReach &domain_reach(ReachabilityDomain domain) {
    return reach[static_cast<size_t>(domain)];
  }
  DomainWork &domain_work(ReachabilityDomain domain) { return work[static_cast<size_t>(domain)]; }
  // The runs queued in every domain, smallest first: module runs before context runs, then by
  // domain and id.
  [[nodiscard]] std::vector<WorklistItem> queued_runs() const;
  // True the first time the class body context runs in the domain.
  bool first_class_body_run(ReachabilityDomain domain, ContextId body);
  DomainFlags &domain_flags(ReachabilityDomain domain) {
    return flags[static_cast<size_t>(domain)];
  }
  // Puts the definition in the domain's reached set.
  void add_reached(ReachabilityDomain domain, DefinitionId definition) {
    domain_reach(domain).reached_definitions.insert(definition);
  }
  // Every module run queued so far, ascending.
  [[nodiscard]] std::vector<VisitKey> visited_modules() const;
  // Frees what only propagation reads: the queued runs, the compiled bodies, the flags and the
  // class tables. The definition statements and body scopes stay, for classification; the
  // reached sets and the reference map stay where propagation left them. The compiled bodies,
  // thousands of blocks, are freed on `workers` threads besides this one.
  void release_propagation_state(unsigned workers = 0);
  // Built from `index` on first use, the body scopes on `workers` threads besides this one.
  const DefinitionStatements &definition_statements();
  const BodyScopeDefinitions &body_scope_definitions(unsigned workers = 0);
  // Built from `index` and `evaluation` on first use, on `workers` threads besides this one.
  const ClassRelations &class_relations(unsigned workers = 0);
  // The model's ids of the member names a class instantiation calls; none for a name the
  // project never spells.
  struct InstantiationNames {
    std::optional<NameId> call, new_, init;
  };
  const InstantiationNames &instantiation_names();

private:
  std::unique_ptr<const DefinitionStatements> definition_statements_;
  std::unique_ptr<const BodyScopeDefinitions> body_scope_definitions_;
  std::unique_ptr<const ClassRelations> class_relations_;
  std::optional<InstantiationNames> instantiation_names_;
};

// What classification reads of reachability once propagation and root coverage are done.
struct ReachabilityResult {
  std::vector<AnalysisRoot> roots;
  std::array<DomainReach, 3> reach;
  DefinitionReferenceTable definition_references;
  std::set<DefinitionId> unresolved_metaclass_classes;
  RootCoverage root_coverage = RootCoverage::Absent;
  std::vector<ModuleId> pytest_plugin_modules; // ascending
  std::vector<DefinitionId> pytest_hooks;      // ascending

  [[nodiscard]] const DomainReach &domain_reach(ReachabilityDomain domain) const {
    return reach[static_cast<size_t>(domain)];
  }
};

// Drains the worklists the roots seeded: runs every queued module and body and marks what they
// reach, in each domain.
// The module bodies are compiled first on `workers` threads besides this one, and the domains
// are then drained side by side; what is reached is the same for any number.
void propagate_reachability(ReachabilityContext &context,
                            unsigned workers = analysis_worker_count());

// Queues one run of the module body for (module, domain, as_main), the first time only, and
// before it, as Python imports them first, each parent package the project provides.
void enqueue_module_execution(ReachabilityContext &context, ReachabilityDomain domain,
                              ModuleId module, bool as_main);
// Marks the context reached in the domain and queues its body, the first time only.
void enqueue_context_execution(ReachabilityContext &context, ReachabilityDomain domain,
                               ContextId body);

// The ids, ascending, whose definition exists and is a class.
[[nodiscard]] std::set<DefinitionId> collect_class_definition_ids(std::span<const DefinitionId> ids,
                                                                  const ModelIndex &index);

// The definition is called. A function's body will run. A class is instantiated: the
// `__call__` of its metaclass (when the `metaclass` keyword names exactly one project class),
// and the body of every definition directly in the class and in each project class it derives
// from, will run; a `metaclass` keyword that names no single project class records the class
// in `unresolved_metaclass_classes`.
void mark_definition_reached(ReachabilityContext &context, ReachabilityDomain domain,
                             DefinitionId definition);
// The definition leaves the analysed code or is used from outside it: a function's body will
// run; for a class, the body of every definition directly in it and in each project class it
// derives from.
void mark_definition_externally_used(ReachabilityContext &context, ReachabilityDomain domain,
                                     DefinitionId definition);
// The bodies of the definitions directly in the class whose name is `member` will run.
void mark_class_member_reached(ReachabilityContext &context, ReachabilityDomain domain,
                               DefinitionId type, std::string_view member);
// The same for the member name's id in the model; nothing for no id.
void mark_class_member_reached(ReachabilityContext &context, ReachabilityDomain domain,
                               DefinitionId type, std::optional<NameId> member);

} // namespace tarvex
