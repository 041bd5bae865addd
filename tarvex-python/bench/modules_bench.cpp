// Times the modules stage over one project: `modules_bench PROJECT [SRC...]` loads the project
// as `check` does, then builds the provider index and model index, collects the module facts
// and marks import cycles, twice, and prints what each run found and how long the stage took.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tarvex_python/loading/loaded_project.h"
#include "tarvex_python/modules/import_cycles.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct StageSummary {
  size_t imports = 0, stars = 0, assignments = 0, attributes = 0, calls = 0, dynamic = 0,
         introspection = 0, cyclic = 0, lookups = 0;
  friend bool operator==(const StageSummary &, const StageSummary &) = default;
};

StageSummary run_stage(const tarvex::LoadedProject &loaded) {
  tarvex::ModuleProviderIndex providers(loaded.project);
  tarvex::ModelIndex index(loaded);
  tarvex::ModuleFacts facts = tarvex::collect_project_facts(index, loaded);
  tarvex::ModuleLookup lookup(providers);
  tarvex::ModuleUncertaintySets sets;
  tarvex::mark_import_cycles(sets, facts, lookup);
  return {facts.import_facts.size(),
          facts.star_import_facts.size(),
          facts.assignment_facts.size(),
          facts.attribute_facts.size(),
          facts.call_facts.size(),
          facts.dynamic_call_facts.size(),
          facts.namespace_introspection_facts.size(),
          sets.size(),
          lookup.cached_names()};
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: modules_bench PROJECT [SRC...]\n");
    return 2;
  }
  tarvex::ProjectRequest request{argv[1], {}, {}};
  for (int i = 2; i < argc; ++i)
    request.source_roots.emplace_back(argv[i]);
  Clock::time_point start = Clock::now();
  auto loaded = tarvex::load_project_sources(request);
  if (!loaded.ok()) {
    std::fprintf(stderr, "cannot load the project\n");
    return 2;
  }
  double load = seconds_since(start);
  StageSummary runs[2];
  double stage[2];
  for (int run = 0; run < 2; ++run) {
    start = Clock::now();
    runs[run] = run_stage(*loaded);
    stage[run] = seconds_since(start);
  }
  const StageSummary &s = runs[0];
  std::printf("modules %zu, loaded %zu\n", loaded->project.modules.size(), loaded->modules.size());
  std::printf("facts: imports %zu, star imports %zu, assignments %zu, attributes %zu, calls %zu, "
              "dynamic calls %zu, introspection %zu\n",
              s.imports, s.stars, s.assignments, s.attributes, s.calls, s.dynamic, s.introspection);
  std::printf("modules in import cycles %zu, distinct names looked up %zu\n", s.cyclic, s.lookups);
  std::printf("load %.3f s, modules stage %.3f s and %.3f s, runs %s\n", load, stage[0], stage[1],
              runs[0] == runs[1] ? "identical" : "DIFFER");
  return runs[0] == runs[1] ? 0 : 1;
}
