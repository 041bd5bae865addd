// The result of `check`: settings, completeness, roots, findings, summary and diagnostics,
// in the order its JSON document lists them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarvex_core/confidence.h"
#include "tarvex_core/python_version.h"
#include "tarvex_python/findings/finding.h"
#include "tarvex_python/intake/analysis_options.h"
#include "tarvex_python/intake/diagnostic.h"
#include "tarvex_python/intake/source_root.h"
#include "tarvex_python/loading/project_completeness.h"
#include "tarvex_python/reachability/analysis_root.h"

namespace tarvex {

// Plain value types that carry the outcome of a check: the report nests the settings and the
// summary and holds its lists by value, with no methods to keep the parts in step.
struct AnalysisSettings {
  Mode mode = Mode::Auto;
  PythonVersion target_python = kDefaultTargetPython;
  RootCoverage root_coverage = RootCoverage::Absent;
};

// Counts start at zero and are stored, not derived, so changing the report's findings afterwards
// leaves them as they were.
struct ReportSummary {
  uint64_t high_confidence = 0;
  uint64_t review = 0;
  uint64_t suppressed = 0;
};

struct CheckReport {
  uint32_t schema_version = 3;
  AnalysisSettings analysis;
  ProjectCompleteness project_completeness;
  // Target version, mode and root coverage are held both here and inside `analysis`; setting one
  // copy does not change the other.
  PythonVersion target_python = kDefaultTargetPython;
  std::string project_root;
  std::vector<SourceRootDescription> source_roots;
  Mode mode = Mode::Auto;
  RootCoverage root_coverage = RootCoverage::Absent;
  std::vector<AnalysisRoot> roots;
  std::vector<Finding> findings;
  ReportSummary summary;
  std::vector<Diagnostic> diagnostics;
};

} // namespace tarvex
