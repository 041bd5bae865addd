// The records the command pipelines hand to the renderers, beside the check report of the
// analysis driver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarvex_core/semantic/semantic_model.h"
#include "tarvex_python/check/check_report.h"
#include "tarvex_python/intake/parser_frontend.h"

namespace tarvex {

struct DebugCandidatesReport {
  uint32_t schema_version = 3;
  AnalysisSettings analysis;
  std::string project_root;
  std::vector<SourceRootDescription> source_roots;
  ProjectCompleteness project_completeness;
  std::vector<Candidate> candidates;
  std::vector<Diagnostic> diagnostics;
};

enum class ExplainStatus : uint8_t { Found, Ambiguous, NotFound };

// One candidate an ambiguous selector matched, as the listing of matches shows it.
struct CandidateMatch {
  std::string candidate_id;
  Rule rule_id = Rule::UnreferencedFunction;
  FindingStatus status = FindingStatus::Reported;
  std::optional<Confidence> confidence;
  std::string qualified_name; // the subject's display name
  std::string file;
  uint32_t line = 1;
  uint32_t column = 1;
};

// What a selector named: `candidate` is set exactly when found, `matches` holds two or more
// entries exactly when ambiguous.
struct ExplainOutcome {
  ExplainStatus status = ExplainStatus::NotFound;
  std::optional<Candidate> candidate;
  std::vector<CandidateMatch> matches;
};

struct ExplainResult {
  uint32_t schema_version = 3;
  std::string selector;
  AnalysisSettings analysis;
  std::string project_root;
  ProjectCompleteness project_completeness;
  ExplainOutcome result;
  std::vector<Diagnostic> diagnostics;
};

// What every debug document starts with.
struct DebugReportHeader {
  uint32_t schema_version = 1;
  PythonVersion target_python = kDefaultTargetPython;
  std::string project_root;
  std::vector<SourceRootDescription> source_roots;
};

struct DebugDefinitionsReport {
  DebugReportHeader header;
  std::vector<ModuleDefinitions> modules; // by name, then path
  std::vector<Diagnostic> diagnostics;
};

// The debug dumps take the model's tables over as they are: no table is copied or renumbered.
// The bindings document writes six of them.
struct DebugBindingsReport {
  DebugReportHeader header;
  SemanticModel model;
  std::vector<Diagnostic> diagnostics;
};

struct DebugReferencesReport {
  DebugReportHeader header;
  SemanticModel model;
  std::vector<Diagnostic> diagnostics;
};

} // namespace tarvex
