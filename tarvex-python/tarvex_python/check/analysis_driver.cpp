#include "tarvex_python/check/analysis_driver.h"

#include "tarvex_python/intake/display_path.h"

namespace tarvex {

CheckReport analyze_project(LoadedProject loaded, std::optional<Mode> mode, bool allow_partial) {
  // Reachability and findings are not built yet: the report carries the loaded project's
  // settings, completeness and diagnostics, with no roots and no findings.
  (void)allow_partial;
  CheckReport report;
  report.analysis.mode = mode.value_or(loaded.project.mode);
  report.analysis.target_python = loaded.project.target_python;
  report.analysis.root_coverage = RootCoverage::Absent;
  report.project_completeness = std::move(loaded.completeness);
  report.target_python = loaded.project.target_python;
  report.project_root = display_path(loaded.project.root);
  report.source_roots = describe_source_roots(loaded.project.source_roots, loaded.project.root);
  report.mode = report.analysis.mode;
  report.root_coverage = report.analysis.root_coverage;
  report.diagnostics = std::move(loaded.diagnostics);
  return report;
}

} // namespace tarvex
