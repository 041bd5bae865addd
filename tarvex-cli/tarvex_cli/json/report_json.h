// The JSON documents of every command. Each write_* function writes one whole document through
// `w`, its large arrays rendered by `workers` threads besides the calling one (0: all on it); the
// text is the same for any number of workers. The serialize_* forms return the document as one
// text, without a trailing newline.
#pragma once

#include <string>

#include "tarvex_cli/json/json_writer.h"
#include "tarvex_cli/reports.h"

namespace tarvex {

void write_check_report(JsonWriter &w, const CheckReport &report, unsigned workers = 0);
void write_explain_result(JsonWriter &w, const ExplainResult &result);
void write_debug_candidates_report(JsonWriter &w, const DebugCandidatesReport &report,
                                   unsigned workers = 0);
void write_debug_definitions_report(JsonWriter &w, const DebugDefinitionsReport &report,
                                    unsigned workers = 0);
void write_debug_bindings_report(JsonWriter &w, const DebugBindingsReport &report,
                                 unsigned workers = 0);
void write_debug_references_report(JsonWriter &w, const DebugReferencesReport &report,
                                   unsigned workers = 0);

std::string serialize_check_report(const CheckReport &report, unsigned workers = 0);
std::string serialize_explain_result(const ExplainResult &result);
std::string serialize_debug_candidates_report(const DebugCandidatesReport &report);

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
