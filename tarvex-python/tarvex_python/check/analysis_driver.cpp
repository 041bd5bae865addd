// The analysis driver: partial analysis and the first stop, the indexes, the roots and their
// coverage and the second stop, then the findings and the report.
#include "tarvex_python/check/analysis_driver.h"

#include <algorithm>
#include <set>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "python_syntax/parser.h"
#include "tarvex_core/background_tasks.h"
#include "tarvex_core/worker_pool.h"
#include "tarvex_python/findings/classification.h"
#include "tarvex_python/findings/model_tables.h"
#include "tarvex_python/intake/display_path.h"
#include "tarvex_python/modules/model_index.h"
#include "tarvex_python/modules/module_facts.h"
#include "tarvex_python/modules/module_lookup.h"
#include "tarvex_python/modules/module_provider_index.h"
#include "tarvex_python/reachability/analysis_roots.h"
#include "tarvex_python/reachability/definition_references.h"
#include "tarvex_python/reachability/reachability_state.h"
#include "tarvex_python/reachability/root_coverage.h"

namespace tarvex {
namespace {

// Read, decode and parse failures: with partial analysis allowed, their files are simply left
// out, so the failures no longer stop the analysis.
bool is_file_failure_code(std::string_view code) {
  constexpr std::string_view codes[] = {"TRVX_P0100", "TRVX_P0101", "TRVX_P0200", "TRVX_P0201",
                                        "TRVX_P0202"};
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// "partial project analysis skipped ...": the files that failed to read, decode or parse, and
// the links discovery left unread (a link may stand for a whole package, so it is counted as
// what it is, not as a file).
Diagnostic partial_analysis_note(size_t files, size_t links) {
  std::string message = "partial project analysis skipped ";
  if (files > 0 || links == 0)
    message += std::to_string(files) + " included source file(s)";
  if (files > 0 && links > 0)
    message += " and ";
  if (links > 0)
    message += "the code behind " + std::to_string(links) + " symbolic link(s)";
  message += "; high-confidence findings are capped at Review";
  return new_warning_diagnostic("TRVX_P0400", message);
}

size_t left_out_link_count(const ProjectCompleteness &completeness) {
  return static_cast<size_t>(std::count_if(
      completeness.skipped_files.begin(), completeness.skipped_files.end(),
      [](const SkippedFile &file) { return is_left_out_link_code(file.diagnostic_code); }));
}

// Turns the errors of the skipped files into warnings and says, last, what was skipped.
void apply_partial_analysis(const ProjectCompleteness &completeness,
                            std::vector<Diagnostic> &diagnostics) {
  std::set<std::pair<std::string_view, std::string_view>> skipped;
  for (const SkippedFile &file : completeness.skipped_files)
    skipped.emplace(file.path, file.diagnostic_code);
  for (Diagnostic &diagnostic : diagnostics) {
    if (!diagnostic.path)
      continue;
    if (skipped.contains({*diagnostic.path, diagnostic.code}) ||
        is_file_failure_code(diagnostic.code))
      diagnostic.severity = Severity::Warning;
  }
  size_t links = left_out_link_count(completeness);
  diagnostics.push_back(partial_analysis_note(completeness.skipped_files.size() - links, links));
}

bool has_error(const std::vector<Diagnostic> &diagnostics) {
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [](const Diagnostic &d) { return d.severity == Severity::Error; });
}

ReportSummary summarize(const std::vector<Finding> &findings) {
  ReportSummary summary;
  for (const Finding &finding : findings) {
    if (finding.confidence == Confidence::High)
      ++summary.high_confidence;
    else
      ++summary.review;
    // Every rule that also holds but lost to the reported one is a suppressed candidate.
    summary.suppressed += finding.detail->secondary_conditions.size();
  }
  return summary;
}

// Everything the report holds but the roots, the coverage, the findings and the diagnostics.
CheckReport report_header(const LoadedProject &loaded, Mode mode) {
  CheckReport report;
  report.analysis.mode = mode;
  report.analysis.target_python = loaded.project.target_python;
  report.analysis.root_coverage = RootCoverage::Absent;
  report.project_completeness = loaded.completeness;
  report.target_python = loaded.project.target_python;
  report.project_root = display_path(loaded.project.root);
  report.source_roots = describe_source_roots(loaded.project.source_roots, loaded.project.root);
  report.mode = mode;
  report.root_coverage = RootCoverage::Absent;
  return report;
}

void set_root_coverage(CheckReport &report, RootCoverage coverage) {
  report.analysis.root_coverage = coverage;
  report.root_coverage = coverage;
}

// Hands the heap's whole free pages back to the system. Once the module facts are joined, the
// per-module lists they were collected in lie freed in every worker's heap, tens of MB that the
// stages after would mostly not reuse (their large tables are made on other threads or need
// room in one piece) and that would stay resident to the end.
void release_free_heap_pages() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// Frees the modules' syntax trees once the classification, their last reader, is done: the
// report holds its own copies of all it says, and the trees, a few times the size of the sources,
// would stand resident under the writing of the report. Their pages are the trees' own
// mappings, so they go back to the system at once, those of the chunk each thread still carves
// from included (the thread lets them go itself).
void release_syntax_trees(LoadedProject &loaded) {
  for (LoadedModule &module : loaded.modules)
    module.parsed = ParsedSource(nullptr);
  WorkerPool::shared().run_on_every_thread(
      [](void *) noexcept { pysyntax::release_parser_thread(); }, nullptr);
  pysyntax::release_parser_thread();
}

// The pool threads that may make the model tables at once beside the fixpoint: two finish the
// six tasks (the largest about a third of the whole) well before its end, where its loops want
// the pool, and keep fewer threads scanning the model beside its own (three measured no faster).
constexpr unsigned kModelTableThreads = 2;

// The module evaluation and the reachability state, moved out of the driver's frame whole.
struct StageLeftovers {
  ModuleEvaluation evaluation;
  ReachabilityContext context;
  ReachabilityResult reachability;
};

} // namespace

CheckReport analyze_project(LoadedProject &loaded, std::optional<Mode> mode, bool allow_partial,
                            RunMemory *memory, StageObserver *observer) {
  Mode effective_mode = mode.value_or(loaded.project.mode);
  bool partial_allowed = allow_partial || loaded.project.allow_partial;
  CheckReport report = report_header(loaded, effective_mode);
  std::vector<Diagnostic> diagnostics = std::move(loaded.diagnostics);

  // Every stage's loops use the threads the loading chose for this project's size.
  const unsigned workers = loaded.workers;
  ModuleProviderIndex providers(loaded.project);
  note_stage_done(observer, "provider index");
  if (loaded.completeness.status == CompletenessStatus::Partial) {
    if (partial_allowed) {
      apply_partial_analysis(loaded.completeness, diagnostics);
    } else if (size_t links = left_out_link_count(loaded.completeness); links > 0) {
      // Links left unread make the run partial without the mode (their warnings stop nothing);
      // the files that failed stay errors and are not skipped but stop the run.
      diagnostics.push_back(partial_analysis_note(0, links));
    }
  }

  // First stop: an error of loading that partial analysis did not excuse.
  if (has_error(diagnostics)) {
    report.diagnostics = std::move(diagnostics);
    return report;
  }

  const ModelIndex index(loaded, workers);
  note_stage_done(observer, "model index");
  // Module-level evaluation: namespaces seeded with each module's definitions, the facts,
  // import cycles, then the fixpoint. Read only from here on.
  ModuleLookup evaluation_lookup(providers);
  ModuleFacts facts = collect_project_facts(index, loaded, workers);
  // A copy for the model tables: the facts go to the evaluation, which is not read before it
  // is finished.
  std::vector<NamespaceIntrospectionFact> introspection = facts.namespace_introspection_facts;
  // The release visits every arena and hands back its free runs one call each: tens of ms with
  // many threads' heaps. With threads to spare a pool thread does it beside the seed's loops,
  // and it ends before the fixpoint, the run's high point, and before the model tables want the
  // pool's threads; on one core it stays ahead of the seed, whose peak would stand on the pages.
  std::vector<BackgroundTasks::Task> heap_release;
  if (workers > 0)
    heap_release.emplace_back([](unsigned) { release_free_heap_pages(); });
  else
    release_free_heap_pages();
  BackgroundTasks heap_release_work(std::move(heap_release), 1);
  note_stage_done(observer, "module facts");
  ModuleEvaluationBuilder builder(loaded, index, evaluation_lookup, effective_mode,
                                  std::move(facts), workers);
  builder.seed();
  heap_release_work.join(0);
  note_stage_done(observer, "evaluation seed");
  // The tables of classification that read only the model are made while the fixpoint runs,
  // which leaves most cores idle, by pool threads no loop is using; a loop of the fixpoint gets
  // them back after the task they are on. Their CPU time falls in the rows of the stages they
  // run beside.
  ModelTables model_tables;
  BackgroundTasks model_table_work(
      model_table_tasks(model_tables, loaded, index, std::move(introspection)),
      std::min(workers, kModelTableThreads));
  builder.resolve_references();
  ModuleEvaluation evaluation = std::move(builder).finish();
  note_stage_done(observer, "evaluation fixpoint");

  ReachabilityContext context;
  context.loaded = &loaded;
  context.index = &index;
  // Reachability looks up the names the evaluation already looked up, and more: one cache
  // serves both, so no name costs a provider search twice.
  context.lookup = &evaluation_lookup;
  context.evaluation = &evaluation;
  context.diagnostics = &diagnostics;
  context.mode = effective_mode;
  compile_bodies_and_record_references(context, workers);
  note_stage_done(observer, "bodies and references");
  collect_analysis_roots(context);
  note_stage_done(observer, "roots");
  propagate_reachability(context, workers);
  RootCoverage coverage =
      decide_root_coverage(context.roots, loaded.project, effective_mode, diagnostics);
  set_root_coverage(report, coverage);

  ReachabilityResult reachability{std::move(context.roots), std::move(context.reach),
                                  std::move(context.definition_references),
                                  std::move(context.unresolved_metaclass_classes), coverage,
                                  std::move(context.pytest_plugin_modules),
                                  std::move(context.pytest_hooks)};
  context.release_propagation_state(workers);
  note_stage_done(observer, "propagation");
  // Second stop: an unresolvable configured root or an unvalidated coverage claim.
  if (!has_error(diagnostics)) {
    // What the pool's threads have not made yet is made here, on every core.
    model_table_work.join(workers);
    note_stage_done(observer, "findings: model tables");
    report.findings =
        classify_findings({loaded, index, evaluation, reachability, effective_mode, &providers,
                           workers, &context.definition_statements(),
                           &context.body_scope_definitions(), observer, &model_tables});
    release_syntax_trees(loaded);
  }
  report.summary = summarize(report.findings);
  report.roots = std::move(reachability.roots);
  sort_diagnostics(diagnostics);
  report.diagnostics = std::move(diagnostics);
  note_stage_done(observer, "findings: order and summary");
  if (memory)
    memory->keep(
        StageLeftovers{std::move(evaluation), std::move(context), std::move(reachability)});
  return report;
}

} // namespace tarvex
