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

namespace tarvex {

struct AnalysisSettings {
  Mode mode = Mode::Auto;
  PythonVersion target_python = kDefaultTargetPython;
  RootCoverage root_coverage = RootCoverage::Absent;
};

enum class RootKind : uint8_t {
  ConfiguredModule,
  ConfiguredObject,
  ConsoleScript,
  GuiScript,
  MainGuard,
  PackageMain,
  TestRoot,
  LibrarySurface,
};

enum class RootInvocation : uint8_t { ExecuteModule, ExternalUse, Call };

enum class ReachabilityDomain : uint8_t { Production, Test, ExternalSurface };

constexpr std::string_view root_kind_json(RootKind value) {
  constexpr std::string_view names[] = {"configured_module", "configured_object", "console_script",
                                        "gui_script",        "main_guard",        "package_main",
                                        "test_root",         "library_surface"};
  return names[static_cast<size_t>(value)];
}

constexpr std::string_view root_invocation_json(RootInvocation value) {
  constexpr std::string_view names[] = {"execute_module", "external_use", "call"};
  return names[static_cast<size_t>(value)];
}

constexpr std::string_view reachability_domain_json(ReachabilityDomain value) {
  constexpr std::string_view names[] = {"production", "test", "external_surface"};
  return names[static_cast<size_t>(value)];
}

struct AnalysisRoot {
  uint32_t id = 0;
  RootKind kind = RootKind::ConfiguredModule;
  RootInvocation invocation = RootInvocation::ExecuteModule;
  ReachabilityDomain domain = ReachabilityDomain::Production;
  std::string target;
  std::optional<std::string> module;
  bool resolved = false;
  std::string detail;
};

struct ReportSummary {
  uint64_t high_confidence = 0;
  uint64_t review = 0;
  uint64_t suppressed = 0;
};

struct CheckReport {
  uint32_t schema_version = 3;
  AnalysisSettings analysis;
  ProjectCompleteness project_completeness;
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
