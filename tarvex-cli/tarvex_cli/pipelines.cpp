#include "tarvex_cli/pipelines.h"

#include <algorithm>

#include "tarvex_python/intake/decode.h"
#include "tarvex_python/intake/display_path.h"
#include "tarvex_python/intake/source_buffer.h"

namespace tarvex {

ProjectRequest project_request(const CommandOptions &options) {
  return ProjectRequest{options.path, options.source_roots, options.target_python};
}

Result<Project, Diagnostic> load_project_or_error(const CommandOptions &options) {
  auto project = load_project(project_request(options));
  if (!project)
    return make_error(new_error_diagnostic("TRVX_P0000", project.error().message()));
  return std::move(project).value();
}

Result<SourceBuffer, Diagnostic> read_module_source(const DiscoveredModule &module) {
  auto bytes = read_file_bytes(module.path);
  if (!bytes) {
    Diagnostic diagnostic =
        new_error_diagnostic("TRVX_P0100", "failed to read source: " + bytes.error().message());
    diagnostic.path = module.display_path;
    return make_error(std::move(diagnostic));
  }
  auto text = decode_source(std::move(bytes).value());
  if (!text) {
    Diagnostic diagnostic = new_error_diagnostic("TRVX_P0101", text.error().message());
    diagnostic.path = module.display_path;
    return make_error(std::move(diagnostic));
  }
  return std::move(text).value();
}

ModuleInput module_input(const DiscoveredModule &module, std::string_view source,
                         PythonVersion target_python) {
  return ModuleInput{module.name,      module.display_path, source,
                     module.module_id, module.file_id,      target_python};
}

namespace {

DebugReportHeader debug_header(const Project &project) {
  DebugReportHeader header;
  header.target_python = project.target_python;
  header.project_root = display_path(project.root);
  header.source_roots = describe_source_roots(project.source_roots, project.root);
  return header;
}

} // namespace

Result<CheckReport, Diagnostic> run_check(const CommandOptions &options) {
  auto project = load_project_or_error(options);
  if (!project)
    return make_error(std::move(project).error());
  CheckReport report;
  report.analysis.mode = options.mode.value_or(project->mode);
  report.analysis.target_python = project->target_python;
  report.target_python = project->target_python;
  report.mode = report.analysis.mode;
  report.project_root = display_path(project->root);
  report.source_roots = describe_source_roots(project->source_roots, project->root);
  report.diagnostics = std::move(project->diagnostics);
  sort_diagnostics(report.diagnostics);
  return report;
}

Result<DebugCandidatesReport, Diagnostic> run_candidates(const CommandOptions &options) {
  auto check = run_check(options);
  if (!check)
    return make_error(std::move(check).error());
  DebugCandidatesReport report;
  report.schema_version = check->schema_version;
  report.analysis = check->analysis;
  report.project_root = std::move(check->project_root);
  report.source_roots = std::move(check->source_roots);
  report.project_completeness = std::move(check->project_completeness);
  report.diagnostics = std::move(check->diagnostics);
  return report;
}

Result<DebugDefinitionsReport, Diagnostic> run_debug_definitions(const CommandOptions &options) {
  auto project = load_project_or_error(options);
  if (!project)
    return make_error(std::move(project).error());
  DebugDefinitionsReport report;
  report.header = debug_header(*project);
  std::vector<Diagnostic> diagnostics = project->diagnostics;
  for (const DiscoveredModule &module : project->modules) {
    auto source = read_module_source(module);
    if (!source) {
      diagnostics.push_back(std::move(source).error());
      continue;
    }
    // The tree is dropped as soon as its definition sites are taken, so memory stays flat.
    auto definitions =
        parse_module_definitions(module_input(module, source->text(), project->target_python));
    if (!definitions) {
      for (Diagnostic &diagnostic : definitions.error())
        diagnostics.push_back(std::move(diagnostic));
      continue;
    }
    report.modules.push_back(std::move(definitions).value());
  }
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

Result<DebugBindingsReport, Diagnostic> run_debug_bindings(const CommandOptions &options) {
  auto project = load_project_or_error(options);
  if (!project)
    return make_error(std::move(project).error());
  DebugBindingsReport report{debug_header(*project), std::move(project->diagnostics)};
  sort_diagnostics(report.diagnostics);
  return report;
}

Result<DebugReferencesReport, Diagnostic> run_debug_references(const CommandOptions &options) {
  auto project = load_project_or_error(options);
  if (!project)
    return make_error(std::move(project).error());
  DebugReferencesReport report{debug_header(*project), std::move(project->diagnostics)};
  sort_diagnostics(report.diagnostics);
  return report;
}

} // namespace tarvex
