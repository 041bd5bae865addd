// Deciding the root coverage from the collected roots.
#include "tarvex_python/reachability/root_coverage.h"

namespace tarvex {

// One pass over the roots gathers what both outcomes below need. Test and external-surface roots
// are skipped, so an unresolved test root cannot spoil a claim.
RootCoverage decide_root_coverage(const std::vector<AnalysisRoot> &roots, const Project &project,
                                  Mode mode, std::vector<Diagnostic> &diagnostics) {
  if (mode == Mode::Library)
    return RootCoverage::NotApplicable;
  bool unresolved = false;
  uint32_t resolved = 0;
  uint32_t production = 0;
  for (const AnalysisRoot &root : roots) {
    if (root.domain != ReachabilityDomain::Production)
      continue;
    ++production;
    if (root.resolved)
      ++resolved;
    else
      unresolved = true;
  }
  bool dynamic =
      project.scripts_dynamic || project.gui_scripts_dynamic || project.entry_points_dynamic;
  if (project.root_coverage == RootCoverage::Complete) {
    // With no production root `unresolved` stays false, so `resolved >= 1` is what rejects a claim
    // made over an empty set.
    if (!unresolved && !dynamic && resolved >= 1)
      return RootCoverage::Complete;
    diagnostics.push_back(new_error_diagnostic(
        "TRVX_P3002", "root_coverage = \"complete\" was asserted, but Tarvex could not validate "
                      "a complete production root set"));
    return RootCoverage::Partial;
  }
  // Unresolved roots count here too, and a configured Partial gets no special treatment: with
  // nothing found it ends as Absent.
  return production > 0 || dynamic ? RootCoverage::Partial : RootCoverage::Absent;
}

} // namespace tarvex
