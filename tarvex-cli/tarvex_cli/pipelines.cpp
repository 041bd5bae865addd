#include "tarvex_cli/pipelines.h"

#include <system_error>

namespace tarvex {
namespace {

// The part of a project that every pipeline needs before analysis exists: a usable root.
struct ProjectBase {
  std::string project_root;
  PythonVersion target_python = kDefaultTargetPython;
};

std::string display_text(const std::filesystem::path &path) {
  std::string text = path.generic_string();
  return text;
}

Diagnostic project_error(std::string message) {
  return new_error_diagnostic("TRVX_P0000", message);
}

Result<ProjectBase, Diagnostic> open_project(const CommandOptions &options) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(options.path, ec);
  if (!std::filesystem::exists(status))
    return make_error(project_error("project root does not exist: " + display_text(options.path)));
  if (!std::filesystem::is_directory(status))
    return make_error(
        project_error("project path is not a directory: " + display_text(options.path)));
  std::filesystem::path canonical = std::filesystem::canonical(options.path, ec);
  ProjectBase base;
  base.project_root = display_text(ec ? options.path : canonical);
  base.target_python = options.target_python.value_or(kDefaultTargetPython);
  return base;
}

DebugReportHeader debug_header(const ProjectBase &base) {
  DebugReportHeader header;
  header.target_python = base.target_python;
  header.project_root = base.project_root;
  return header;
}

} // namespace

Result<CheckReport, Diagnostic> run_check(const CommandOptions &options) {
  auto base = open_project(options);
  if (!base)
    return make_error(std::move(base).error());
  CheckReport report;
  report.analysis.mode = options.mode.value_or(Mode::Auto);
  report.analysis.target_python = base->target_python;
  report.target_python = base->target_python;
  report.mode = report.analysis.mode;
  report.project_root = base->project_root;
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
  auto base = open_project(options);
  if (!base)
    return make_error(std::move(base).error());
  return DebugDefinitionsReport{debug_header(*base), {}};
}

Result<DebugBindingsReport, Diagnostic> run_debug_bindings(const CommandOptions &options) {
  auto base = open_project(options);
  if (!base)
    return make_error(std::move(base).error());
  return DebugBindingsReport{debug_header(*base), {}};
}

Result<DebugReferencesReport, Diagnostic> run_debug_references(const CommandOptions &options) {
  auto base = open_project(options);
  if (!base)
    return make_error(std::move(base).error());
  return DebugReferencesReport{debug_header(*base), {}};
}

} // namespace tarvex
