// Times reachability over one project: `reachability_bench PROJECT [SRC...]` loads the project
// as `check` does, runs module-level evaluation, then the definition reference map, the roots
// and propagation, twice, and prints the time of each step and whether the two runs agree.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tarvex_python/loading/loaded_project.h"
#include "tarvex_python/reachability/analysis_roots.h"
#include "tarvex_python/reachability/definition_references.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never goes backwards, so a step's time can't come out negative.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The three-element arrays are indexed by reach domain, in the order main prints them: production,
// test, external surface. The times stay out of the digest, since they differ from run to run.
struct Run {
  double references = 0, roots = 0, propagation = 0;
  size_t roots_found = 0, edges = 0, reached[3] = {}, contexts[3] = {};
  uint64_t digest = 0;
};

// Builds its indexes, evaluation and context afresh from the loaded project, so the second run
// reuses none of the first one's tables. Only the three reachability steps are timed; the
// evaluation before them is not.
Run run_reachability(const tarvex::LoadedProject &loaded, tarvex::Mode mode) {
  tarvex::ModuleProviderIndex providers(loaded.project);
  tarvex::ModelIndex index(loaded);
  // One lookup cache for the evaluation and reachability, as `check` has.
  tarvex::ModuleLookup lookup(providers);
  tarvex::ModuleEvaluationBuilder builder(loaded, index, lookup, mode,
                                          tarvex::collect_project_facts(index, loaded));
  builder.seed();
  builder.resolve_references();
  // Finishing consumes the builder, so seeding and resolving must both be done by now.
  tarvex::ModuleEvaluation evaluation = std::move(builder).finish();
  std::vector<tarvex::Diagnostic> diagnostics;
  tarvex::ReachabilityContext context;
  // The context holds plain pointers to the locals above, which must therefore outlive it and stay
  // in place.
  context.loaded = &loaded;
  context.index = &index;
  context.lookup = &lookup;
  context.evaluation = &evaluation;
  context.diagnostics = &diagnostics;
  context.mode = mode;
  Run run;
  Clock::time_point start = Clock::now();
  tarvex::compile_bodies_and_record_references(context);
  run.references = seconds_since(start);
  start = Clock::now();
  tarvex::collect_analysis_roots(context);
  run.roots = seconds_since(start);
  start = Clock::now();
  tarvex::propagate_reachability(context);
  run.propagation = seconds_since(start);
  uint64_t digest = 1469598103934665603ull;
  // Each value is xored in before the multiplication, so the digest depends on order: the same
  // definitions reached in another sequence give a different result.
  auto mix = [&](uint64_t v) { digest = (digest ^ v) * 1099511628211ull; };
  const tarvex::DefinitionReferenceTable &references = context.definition_references;
  run.edges += references.size();
  // The source goes in the high 32 bits and the target in the low ones, so an edge from 1 to 2
  // mixes differently from one from 2 to 1.
  for (size_t edge = 0; edge < references.size(); ++edge)
    mix(uint64_t(references.from(edge).value) << 32 | references.to(edge).value);
  for (size_t domain = 0; domain < 3; ++domain) {
    run.reached[domain] = context.reach[domain].reached_definitions.size();
    run.contexts[domain] = context.reach[domain].reached_contexts.size();
    // Multiplying by 3 leaves room for the domain: definition 5 mixes as 16 in domain 1 and as 17
    // in domain 2.
    for (tarvex::DefinitionId d : context.reach[domain].reached_definitions)
      mix(d.value * 3 + domain);
    // The high bit keeps a context apart from a definition with the same number; the metaclass
    // entries below use the next bit up.
    for (tarvex::ContextId c : context.reach[domain].reached_contexts)
      mix((uint64_t(1) << 40) + c.value * 3 + domain);
  }
  for (tarvex::DefinitionId d : context.unresolved_metaclass_classes)
    mix((uint64_t(1) << 41) + d.value);
  run.roots_found = context.roots.size();
  run.digest = digest;
  return run;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: reachability_bench PROJECT [SRC...]\n");
    return 2;
  }
  tarvex::ProjectRequest request{argv[1], {}, {}};
  for (int i = 2; i < argc; ++i)
    request.source_roots.emplace_back(argv[i]);
  auto loaded = tarvex::load_project_sources(request);
  if (!loaded.ok()) {
    std::fprintf(stderr, "cannot load the project\n");
    return 2;
  }
  Run runs[2];
  for (Run &run : runs)
    run = run_reachability(*loaded, loaded->project.mode);
  const Run &r = runs[0];
  std::printf("roots %zu, reference edges %zu\n", r.roots_found, r.edges);
  std::printf("reached definitions %zu / %zu / %zu, contexts %zu / %zu / %zu "
              "(production / test / external surface)\n",
              r.reached[0], r.reached[1], r.reached[2], r.contexts[0], r.contexts[1],
              r.contexts[2]);
  for (const Run &run : runs)
    std::printf("reference map %.3f s, roots %.3f s, propagation %.3f s, total %.3f s\n",
                run.references, run.roots, run.propagation,
                run.references + run.roots + run.propagation);
  // Agreement is judged by digest alone; the root count is printed from the first run but not
  // compared.
  bool same = runs[0].digest == runs[1].digest;
  std::printf("runs %s, digest %016llx\n", same ? "identical" : "DIFFER",
              static_cast<unsigned long long>(runs[0].digest));
  // Status 1 means the runs differ, while 2 is kept for bad usage or a failed load.
  return same ? 0 : 1;
}
