/*
 * Writes the complete JSON documents for the check, explain and debug reports. Each write_
 * function opens the root object, streams its members in a fixed order, writes the diagnostics
 * last and closes the object. Most nested serializers write a bare value, so the caller writes the
 * key first; serialize_debug_header instead adds members to an object that is already open. The
 * worker count is handed on only for findings, candidates, module definitions and the model
 * tables, while the rest is written on the calling thread. The string forms at the end run a
 * write_ function on a fresh JsonWriter and take its text.
 */
#include "tarvex_cli/json/report_json.h"

#include "tarvex_cli/json/array_slices.h"
#include "tarvex_cli/json/candidate_json.h"
#include "tarvex_cli/json/finding_json.h"
#include "tarvex_cli/json/model_json.h"

namespace tarvex {

// The model tables use this function too, so a change to these keys alters the ranges in every
// document that prints them.
void serialize_source_range(JsonWriter &w, const SourceRange &range) {
  w.begin_object();
  w.field_number("start", range.start);
  w.field_number("end", range.end);
  w.end_object();
}

// Two separate numbers keep versions distinct: 3.10 becomes {"major":3,"minor":10}, which a single
// decimal number would confuse with 3.1.
void serialize_python_version(JsonWriter &w, const PythonVersion &version) {
  w.begin_object();
  w.field_number("major", version.major);
  w.field_number("minor", version.minor);
  w.end_object();
}

void serialize_diagnostic(JsonWriter &w, const Diagnostic &diagnostic) {
  w.begin_object();
  w.field("code", diagnostic.code);
  w.field("severity", severity_json(diagnostic.severity));
  w.field("message", diagnostic.message);
  // Path and range are independent and each is left out when absent, so a diagnostic tied to no
  // file has neither key.
  w.field_if_present("path", diagnostic.path);
  if (diagnostic.range) {
    w.key("range");
    serialize_source_range(w, *diagnostic.range);
  }
  w.end_object();
}

// Writes a bare array in the order of the vector. With no diagnostics it is [], so the key written
// by the callers still has a value.
void serialize_diagnostics(JsonWriter &w, const std::vector<Diagnostic> &diagnostics) {
  w.begin_array();
  for (const Diagnostic &diagnostic : diagnostics)
    serialize_diagnostic(w, diagnostic);
  w.end_array();
}

void serialize_analysis_settings(JsonWriter &w, const AnalysisSettings &settings) {
  w.begin_object();
  w.field("mode", mode_json(settings.mode));
  w.key("target_python");
  serialize_python_version(w, settings.target_python);
  w.field("root_coverage", root_coverage_json(settings.root_coverage));
  w.end_object();
}

void serialize_project_completeness(JsonWriter &w, const ProjectCompleteness &completeness) {
  w.begin_object();
  w.field("status", completeness_status_json(completeness.status));
  w.key("skipped_files");
  w.begin_array();
  for (const SkippedFile &file : completeness.skipped_files) {
    w.begin_object();
    w.field("path", file.path);
    w.field("reason", file.reason);
    w.field("diagnostic_code", file.diagnostic_code);
    w.end_object();
  }
  w.end_array();
  // This is a list of its own, printed as plain strings from skipped_reasons; it is not derived
  // from the "reason" members of the files above.
  w.key("skipped_reasons");
  w.begin_array();
  for (const std::string &reason : completeness.skipped_reasons)
    w.string(reason);
  w.end_array();
  // The key is always written, with null when there is no ceiling, unlike the optional members of
  // a diagnostic. The first branch names std::optional explicitly because std::nullopt alone gives
  // the conditional no type to convert to.
  w.field_or_null("confidence_ceiling", completeness.confidence_ceiling
                                            ? std::optional<std::string_view>(
                                                  confidence_json(*completeness.confidence_ceiling))
                                            : std::nullopt);
  w.end_object();
}

void serialize_source_roots(JsonWriter &w, const std::vector<SourceRootDescription> &roots) {
  w.begin_array();
  for (const SourceRootDescription &root : roots) {
    w.begin_object();
    w.field("path", root.path);
    w.field("kind", root.kind);
    w.end_object();
  }
  w.end_array();
}

namespace {

void serialize_analysis_root(JsonWriter &w, const AnalysisRoot &root) {
  w.begin_object();
  w.field_number("id", root.id);
  w.field("kind", root_kind_json(root.kind));
  w.field("invocation", root_invocation_json(root.invocation));
  w.field("domain", reachability_domain_json(root.domain));
  w.field("target", root.target);
  // Written as null when the root has no module. The string_view borrows the text held by `root`,
  // which outlives the call, so the name is not copied.
  w.field_or_null("module",
                  root.module ? std::optional<std::string_view>(*root.module) : std::nullopt);
  w.field_bool("resolved", root.resolved);
  w.field("detail", root.detail);
  w.end_object();
}

// The counts are printed as stored in the summary and are not recounted from the findings.
void serialize_report_summary(JsonWriter &w, const ReportSummary &summary) {
  w.begin_object();
  w.field_number("high_confidence", summary.high_confidence);
  w.field_number("review", summary.review);
  w.field_number("suppressed", summary.suppressed);
  w.end_object();
}

// Writes bare members with no object around them, so the caller must have opened one. It serves
// the definitions, bindings and references documents; the candidates document writes its own
// opening members because it carries "analysis" instead of a top-level "target_python".
void serialize_debug_header(JsonWriter &w, const DebugReportHeader &header) {
  w.field_number("schema_version", header.schema_version);
  w.key("target_python");
  serialize_python_version(w, header.target_python);
  w.field("project_root", header.project_root);
  w.key("source_roots");
  serialize_source_roots(w, header.source_roots);
}

} // namespace

void write_check_report(JsonWriter &w, const CheckReport &report, unsigned workers) {
  w.begin_object();
  w.field_number("schema_version", report.schema_version);
  w.key("analysis");
  serialize_analysis_settings(w, report.analysis);
  w.key("project_completeness");
  serialize_project_completeness(w, report.project_completeness);
  // Target version, mode and root coverage also appear inside "analysis", but here they are read
  // from the report's own fields. Code that fills a report has to set both places, as nothing here
  // compares them.
  w.key("target_python");
  serialize_python_version(w, report.target_python);
  w.field("project_root", report.project_root);
  w.key("source_roots");
  serialize_source_roots(w, report.source_roots);
  w.field("mode", mode_json(report.mode));
  w.field("root_coverage", root_coverage_json(report.root_coverage));
  w.key("roots");
  w.begin_array();
  for (const AnalysisRoot &root : report.roots)
    serialize_analysis_root(w, root);
  w.end_array();
  w.key("findings");
  // The only part of this document that uses the workers; the roots above are written one by one
  // on the calling thread.
  serialize_findings(w, report.findings, workers);
  w.key("summary");
  serialize_report_summary(w, report.summary);
  w.key("diagnostics");
  serialize_diagnostics(w, report.diagnostics);
  w.end_object();
}

// Takes no worker count, since it describes the outcome for one selector and has no large array to
// divide.
void write_explain_result(JsonWriter &w, const ExplainResult &result) {
  w.begin_object();
  w.field_number("schema_version", result.schema_version);
  w.field("selector", result.selector);
  w.key("analysis");
  serialize_analysis_settings(w, result.analysis);
  w.field("project_root", result.project_root);
  w.key("project_completeness");
  serialize_project_completeness(w, result.project_completeness);
  w.key("result");
  serialize_explain_outcome(w, result.result);
  w.key("diagnostics");
  serialize_diagnostics(w, result.diagnostics);
  w.end_object();
}

void write_debug_candidates_report(JsonWriter &w, const DebugCandidatesReport &report,
                                   unsigned workers) {
  w.begin_object();
  w.field_number("schema_version", report.schema_version);
  w.key("analysis");
  serialize_analysis_settings(w, report.analysis);
  w.field("project_root", report.project_root);
  w.key("source_roots");
  serialize_source_roots(w, report.source_roots);
  w.key("project_completeness");
  serialize_project_completeness(w, report.project_completeness);
  w.key("candidates");
  // Candidates are rendered with the workers, after the key has gone to this writer.
  serialize_candidates(w, report.candidates, workers);
  w.key("diagnostics");
  serialize_diagnostics(w, report.diagnostics);
  w.end_object();
}

void serialize_definition_site(JsonWriter &w, const DefinitionSite &site) {
  w.begin_object();
  w.field("kind", enum_json(site.kind));
  w.field("name", site.name);
  w.key("range");
  serialize_source_range(w, site.range);
  w.key("name_range");
  serialize_source_range(w, site.name_range);
  w.field_bool("is_async", site.is_async);
  // Decorators and type parameters appear only as counts, so their text cannot be recovered from
  // this document.
  w.field_number("decorator_count", site.decorator_count);
  w.field_number("type_parameter_count", site.type_parameter_count);
  w.end_object();
}

// Definitions are nested inside their module here, whereas the model tables list them flat and
// link them to the module by id.
void serialize_module_definitions(JsonWriter &w, const ModuleDefinitions &module) {
  w.begin_object();
  w.field("name", module.name);
  w.field("path", module.path);
  w.field_bool("future_annotations", module.future_annotations);
  w.key("definitions");
  w.begin_array();
  for (const DefinitionSite &site : module.definitions)
    serialize_definition_site(w, site);
  w.end_array();
  w.end_object();
}

void write_debug_definitions_report(JsonWriter &w, const DebugDefinitionsReport &report,
                                    unsigned workers) {
  w.begin_object();
  serialize_debug_header(w, report.header);
  w.key("modules");
  // One entry holds all definitions of a module, so its size grows with the module; the slice is
  // 32 entries, against 1024 for the model's small records. The serializer needs no model and is
  // passed directly, without a wrapping lambda.
  write_array_in_slices(w, report.modules, workers, 32, serialize_module_definitions);
  w.key("diagnostics");
  serialize_diagnostics(w, report.diagnostics);
  w.end_object();
}

void write_debug_bindings_report(JsonWriter &w, const DebugBindingsReport &report,
                                 unsigned workers) {
  w.begin_object();
  serialize_debug_header(w, report.header);
  // The tables become members of the root object opened above, next to the header, so this call
  // has to stay between begin_object and end_object.
  write_bindings_tables(w, report.model, workers);
  w.key("diagnostics");
  serialize_diagnostics(w, report.diagnostics);
  w.end_object();
}

void write_debug_references_report(JsonWriter &w, const DebugReferencesReport &report,
                                   unsigned workers) {
  w.begin_object();
  serialize_debug_header(w, report.header);
  // Same frame as the bindings document; only the set of tables differs.
  write_references_tables(w, report.model, workers);
  w.key("diagnostics");
  serialize_diagnostics(w, report.diagnostics);
  w.end_object();
}

std::string serialize_check_report(const CheckReport &report, unsigned workers) {
  JsonWriter w;
  write_check_report(w, report, workers);
  // The text is taken after write_check_report has closed the root object, so it is a complete
  // document.
  return w.take();
}

std::string serialize_explain_result(const ExplainResult &result) {
  JsonWriter w;
  write_explain_result(w, result);
  return w.take();
}

std::string serialize_debug_candidates_report(const DebugCandidatesReport &report) {
  JsonWriter w;
  // Passes no worker count, so the default of 0 applies and the candidates are rendered on the
  // calling thread.
  write_debug_candidates_report(w, report);
  return w.take();
}

} // namespace tarvex
