// The JSON documents of every command, written through the streaming writer. Each returns the
// whole document without a trailing newline.
#pragma once

#include <string>

#include "tarvex_cli/json/json_writer.h"
#include "tarvex_cli/reports.h"

namespace tarvex {

std::string serialize_check_report(const CheckReport &report);
std::string serialize_explain_result(const ExplainResult &result);
std::string serialize_debug_candidates_report(const DebugCandidatesReport &report);
std::string serialize_debug_definitions_report(const DebugDefinitionsReport &report);
std::string serialize_debug_bindings_report(const DebugBindingsReport &report);
std::string serialize_debug_references_report(const DebugReferencesReport &report);

// Nested records, shared by the documents.
void serialize_source_range(JsonWriter &w, const SourceRange &range);
void serialize_python_version(JsonWriter &w, const PythonVersion &version);
void serialize_diagnostic(JsonWriter &w, const Diagnostic &diagnostic);
void serialize_diagnostics(JsonWriter &w, const std::vector<Diagnostic> &diagnostics);
void serialize_analysis_settings(JsonWriter &w, const AnalysisSettings &settings);
void serialize_project_completeness(JsonWriter &w, const ProjectCompleteness &completeness);
void serialize_source_roots(JsonWriter &w, const std::vector<SourceRootDescription> &roots);
void serialize_module_definitions(JsonWriter &w, const ModuleDefinitions &module);
void serialize_definition_site(JsonWriter &w, const DefinitionSite &site);

} // namespace tarvex
