// Times the modules stage over one project: `modules_bench PROJECT [SRC...]` loads the project
// as `check` does, then builds the provider index and model index, collects the module facts
// and marks import cycles, twice, and prints what each run found and how long the stage took.
// A third run evaluates every fact in every round; its digest must equal the others', and the
// program exits with 1 when any two runs differ.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tarvex_python/loading/loaded_project.h"
#include "tarvex_python/modules/import_cycles.h"
#include "tarvex_python/modules/module_evaluation.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct StageSummary {
  size_t imports = 0, stars = 0, assignments = 0, attributes = 0, calls = 0, dynamic = 0,
         introspection = 0, cyclic = 0, lookups = 0;
  // The evaluation: rounds, namespace entries, export entries, referenced definitions, and a
  // digest of every namespace and binding value, module doubt, export entry and referenced
  // definition (the two lists in their order).
  size_t rounds = 0, entries = 0, exports = 0, referenced = 0;
  uint64_t digest = 0;
  friend bool operator==(const StageSummary &, const StageSummary &) = default;
};

StageSummary run_stage(const tarvex::LoadedProject &loaded, bool every_fact) {
  tarvex::ModuleProviderIndex providers(loaded.project);
  tarvex::ModelIndex index(loaded);
  tarvex::ModuleFacts facts = tarvex::collect_project_facts(index, loaded);
  tarvex::ModuleLookup lookup(providers);
  tarvex::ModuleUncertaintySets sets;
  tarvex::mark_import_cycles(sets, facts, lookup);
  StageSummary summary{facts.import_facts.size(),
                       facts.star_import_facts.size(),
                       facts.assignment_facts.size(),
                       facts.attribute_facts.size(),
                       facts.call_facts.size(),
                       facts.dynamic_call_facts.size(),
                       facts.namespace_introspection_facts.size(),
                       sets.size(),
                       0};
  Clock::time_point evaluation_start = Clock::now();
  tarvex::ModuleLookup evaluation_lookup(providers);
  tarvex::ModuleEvaluationBuilder builder(loaded, index, evaluation_lookup, tarvex::Mode::Auto,
                                          std::move(facts));
  builder.rerun_every_fact(every_fact);
  builder.seed();
  summary.rounds = builder.resolve_references();
  tarvex::ModuleEvaluation evaluation = std::move(builder).finish();
  summary.lookups = evaluation_lookup.cached_names();
  std::fprintf(stderr, "evaluation alone%s %.3f s\n", every_fact ? " (every fact every round)" : "",
               seconds_since(evaluation_start));
  uint64_t digest = 1469598103934665603ull;
  auto mix = [&](uint64_t v) { digest = (digest ^ v) * 1099511628211ull; };
  auto mix_value = [&](const tarvex::ModuleValue &value) {
    for (tarvex::ModuleId m : value.modules)
      mix(m.value);
    for (tarvex::DefinitionId d : value.definitions)
      mix(d.value + (uint64_t(1) << 32));
    mix(value.uncertainty_bits | value.external << 16 | value.importlib_module << 17 |
        value.import_function << 18);
  };
  for (const auto &[module, members] : evaluation.namespaces()) {
    for (const auto &[name, value] : members) {
      ++summary.entries;
      mix(module.value);
      for (char c : name)
        mix(uint8_t(c));
      mix_value(value);
    }
  }
  for (const auto &[module, codes] : evaluation.uncertainty_sets())
    for (tarvex::ModuleUncertainty code : codes)
      mix(module.value * 16 + uint8_t(code));
  // Binding values, and the two lists in the order they were recorded.
  for (uint32_t b = 0; b < index.model().bindings.size(); ++b)
    if (const tarvex::ModuleValue *value = evaluation.binding_value(tarvex::BindingId(b))) {
      mix(b);
      mix_value(*value);
    }
  for (const tarvex::ExportSurfaceEntry &entry : evaluation.export_surface()) {
    for (char c : entry.public_name)
      mix(uint8_t(c));
    mix(entry.definition.value);
    mix(entry.module.value);
    mix(uint8_t(entry.kind));
  }
  for (tarvex::DefinitionId d : evaluation.referenced_definitions())
    mix(d.value);
  summary.exports = evaluation.export_surface().size();
  summary.referenced = evaluation.referenced_definitions().size();
  summary.digest = digest;
  return summary;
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
    runs[run] = run_stage(*loaded, false);
    stage[run] = seconds_since(start);
  }
  // The round-based reference: every fact in every round must give the same tables.
  StageSummary reference = run_stage(*loaded, true);
  const StageSummary &s = runs[0];
  std::printf("modules %zu, loaded %zu\n", loaded->project.modules.size(), loaded->modules.size());
  std::printf("facts: imports %zu, star imports %zu, assignments %zu, attributes %zu, calls %zu, "
              "dynamic calls %zu, introspection %zu\n",
              s.imports, s.stars, s.assignments, s.attributes, s.calls, s.dynamic, s.introspection);
  std::printf("modules in import cycles %zu, distinct names looked up %zu\n", s.cyclic, s.lookups);
  std::printf("evaluation: rounds %zu, namespace entries %zu, export entries %zu, referenced "
              "definitions %zu, digest %016llx\n",
              s.rounds, s.entries, s.exports, s.referenced, (unsigned long long)s.digest);
  bool same = runs[0] == runs[1] && runs[0] == reference;
  std::printf("load %.3f s, modules stage %.3f s and %.3f s, runs %s (reference digest %016llx)\n",
              load, stage[0], stage[1], same ? "identical" : "DIFFER",
              (unsigned long long)reference.digest);
  return same ? 0 : 1;
}
