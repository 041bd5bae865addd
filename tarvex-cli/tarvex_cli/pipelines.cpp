/*
 * Turns a command's parsed options into the report its renderer prints. Four pipelines load a
 * project and fill a report struct, returning the load's diagnostic early if loading fails. The
 * candidates pipeline is the check pipeline with its result repacked, while the definitions
 * pipeline loads only the project description and parses the modules itself. Where a RunMemory is
 * passed, the loaded project goes to it last, once the report has taken what it needs.
 */
#include "tarvex_cli/pipelines.h"

#include <algorithm>

#include "tarvex_core/worker_pool.h"
#include "tarvex_python/check/analysis_driver.h"
#include "tarvex_python/findings/candidate_view.h"
#include "tarvex_python/intake/display_path.h"

namespace tarvex {

ProjectRequest project_request(const CommandOptions &options) {
  return ProjectRequest{options.path, options.source_roots, options.target_python};
}

namespace {

// Leaves schema_version at the struct's default. The project root is passed along with the source
// roots so that they can be described in relation to it.
DebugReportHeader debug_header(const Project &project) {
  DebugReportHeader header;
  header.target_python = project.target_python;
  header.project_root = display_path(project.root);
  header.source_roots = describe_source_roots(project.source_roots, project.root);
  return header;
}

} // namespace

Result<CheckReport, Diagnostic> run_check(const CommandOptions &options, RunMemory &memory,
                                          StageObserver *observer) {
  auto loaded = load_project_sources(project_request(options), observer);
  if (!loaded)
    return make_error(std::move(loaded).error());
  // Size in bytes of the longest module text; it stays 0 for a project with no modules. It is
  // worked out here because after_loading is called before the analysis starts.
  size_t largest_module = 0;
  for (const LoadedModule &module : loaded->modules)
    largest_module = std::max(largest_module, module.source.text().size());
  memory.after_loading(largest_module, loaded->workers > 0);
  CheckReport report =
      analyze_project(*loaded, options.mode, options.allow_partial, &memory, observer);
  // Must come after analyze_project, which reads the loaded project in place; the move leaves
  // nothing usable behind.
  memory.keep(std::move(loaded).value());
  return report;
}

Result<DebugCandidatesReport, Diagnostic> run_candidates(const CommandOptions &options,
                                                         RunMemory &memory) {
  auto check = run_check(options, memory);
  if (!check)
    return make_error(std::move(check).error());
  DebugCandidatesReport report;
  report.schema_version = check->schema_version;
  report.analysis = check->analysis;
  report.project_root = std::move(check->project_root);
  report.source_roots = std::move(check->source_roots);
  report.project_completeness = std::move(check->project_completeness);
  // The findings are still intact here, since the moves around this line take other fields of the
  // check report.
  report.candidates = build_candidates(check->findings);
  report.diagnostics = std::move(check->diagnostics);
  return report;
}

Result<DebugDefinitionsReport, Diagnostic> run_debug_definitions(const CommandOptions &options) {
  auto project = load_project_or_error(project_request(options));
  if (!project)
    return make_error(std::move(project).error());
  DebugDefinitionsReport report;
  report.header = debug_header(*project);
  // A copy, so that the project's own diagnostics and those of modules that fail below end up in
  // one list.
  std::vector<Diagnostic> diagnostics = project->diagnostics;
  const std::vector<DiscoveredModule> &modules = project->modules;
  const PythonVersion target = project->target_python;
  // Workers parse and drop each tree as soon as its definition sites are taken, so memory stays
  // flat; the results are taken back in module order.
  for_each_in_module_order<Result<ModuleDefinitions, ModuleFailure>>(
      modules.size(), run_workers(modules).loading,
      [&](size_t index) { return read_and_parse_definitions(modules[index], target); },
      [&](size_t, Result<ModuleDefinitions, ModuleFailure> definitions) {
        // A module that fails adds its diagnostics and no entry to the report; the run itself
        // still succeeds.
        if (!definitions) {
          for (Diagnostic &diagnostic : definitions.error().diagnostics)
            diagnostics.push_back(std::move(diagnostic));
          return;
        }
        report.modules.push_back(std::move(definitions).value());
      },
      kModulesInFlightPerWorker);
  // Two modules may share a name: "app" at a/app.py comes before "app" at b/app.py.
  std::stable_sort(report.modules.begin(), report.modules.end(),
                   [](const ModuleDefinitions &a, const ModuleDefinitions &b) {
                     if (a.name != b.name)
                       return a.name < b.name;
                     return a.path < b.path;
                   });
  sort_diagnostics(diagnostics);
  report.diagnostics = std::move(diagnostics);
  return report;
}

Result<DebugBindingsReport, Diagnostic> run_debug_bindings(const CommandOptions &options,
                                                           RunMemory &memory) {
  auto loaded = load_project_sources(project_request(options));
  if (!loaded)
    return make_error(std::move(loaded).error());
  DebugBindingsReport report;
  report.header = debug_header(loaded->project);
  report.model = std::move(loaded->model);
  report.diagnostics = std::move(loaded->diagnostics);
  // The header, model and diagnostics are taken first, because this gives away the rest of the
  // loaded project.
  memory.keep(std::move(loaded).value());
  return report;
}

Result<DebugReferencesReport, Diagnostic> run_debug_references(const CommandOptions &options,
                                                               RunMemory &memory) {
  auto loaded = load_project_sources(project_request(options));
  if (!loaded)
    return make_error(std::move(loaded).error());
  DebugReferencesReport report;
  report.header = debug_header(loaded->project);
  report.model = std::move(loaded->model);
  report.diagnostics = std::move(loaded->diagnostics);
  memory.keep(std::move(loaded).value());
  return report;
}

unsigned report_writing_workers() {
  // Reads the pool's current size, so call it after the analysis: 8 analysis workers with 3
  // started threads give 3, and with none give 0.
  return std::min(analysis_worker_count(), WorkerPool::shared().thread_count());
}

} // namespace tarvex
