/*
 * Carries one run from the process arguments to its exit status. The entry point prepares the
 * console, parses the arguments and visits the parsed command, whose handler turns the shared
 * arguments into pipeline options, runs the pipeline and writes the report as text or JSON. A
 * handler hands back either a status or an error text, and the entry point prints that text and
 * maps it to 2. One RunMemory is created after a successful parse and lent to the handlers, which
 * move check and debug reports into it once they are written.
 */
#include "tarvex_cli/dispatch.h"

#include "tarvex_cli/check_text.h"
#include "tarvex_cli/command_line.h"
#include "tarvex_cli/console.h"
#include "tarvex_cli/explain_selector.h"
#include "tarvex_cli/explain_text.h"
#include "tarvex_cli/json/report_json.h"
#include "tarvex_cli/text_escape.h"
#include "tarvex_core/worker_pool.h"

namespace tarvex {
namespace {

// A mode or target version that was not given stays unset here, so the pipeline can tell "not
// given" from a chosen value. Source roots keep their command-line order.
CommandOptions command_options(const ProjectArguments &project, std::optional<Mode> mode,
                               bool allow_partial) {
  CommandOptions options;
  options.path = project.path;
  for (const std::string &root : project.source_roots)
    options.source_roots.emplace_back(root);
  options.target_python = project.target_python;
  options.allow_partial = allow_partial;
  options.mode = mode;
  return options;
}

// Streams one document to standard output, a line feed after it. `write(w)` writes it.
template <typename Write> void write_json_document(Write write) {
  // Declared before the writer so that it is destroyed after it: the writer sends its text through
  // this sink until it is finished.
  const JsonSink to_stdout = [](std::string_view text) { write_stdout(text); };
  JsonWriter w(to_stdout);
  write(w);
  w.finish();
}

AnalysisSettings error_analysis_settings() {
  return AnalysisSettings{Mode::Auto, kDefaultTargetPython, RootCoverage::Absent};
}

RunResult run_check_command(const CheckCommand &command, RunMemory &memory) {
  auto report =
      run_check(command_options(command.project, command.mode, command.allow_partial), memory);
  bool json = command.project.format == OutputFormat::Json;
  if (!report) {
    // In text mode the error travels back as a string and reaches standard error. In JSON mode a
    // report of the usual shape goes to standard output instead, and the status has to be given
    // here. Both end in 2.
    if (!json)
      return format_diagnostic_line(report.error());
    write_json_document(
        [&](JsonWriter &w) { write_check_report(w, project_error_check_report(report.error())); });
    return 2;
  }
  if (json)
    write_json_document(
        [&](JsonWriter &w) { write_check_report(w, *report, report_writing_workers()); });
  else
    write_check_text(*report, command.show_review);
  // Must be read before the report is moved into `memory` on the next line.
  int status = check_exit_status(*report);
  memory.keep(std::move(report).value());
  return status;
}

RunResult run_explain_command(const ExplainCommand &command, RunMemory &memory) {
  auto report =
      run_candidates(command_options(command.project, command.mode, command.allow_partial), memory);
  bool json = command.project.format == OutputFormat::Json;
  if (!report) {
    if (!json)
      return format_diagnostic_line(report.error());
    write_json_document([&](JsonWriter &w) {
      write_explain_result(w, project_error_explain_result(command.selector, report.error()));
    });
    return 2;
  }
  // The selector is copied first because the resolver reads it from `result`. The candidates are
  // left in the report, since the resolver only views them, while the other large members are
  // moved out.
  ExplainResult result;
  result.schema_version = report->schema_version;
  result.selector = command.selector;
  result.analysis = report->analysis;
  result.project_root = std::move(report->project_root);
  result.project_completeness = std::move(report->project_completeness);
  result.result = resolve_explain_selector(report->candidates, result.selector);
  result.diagnostics = std::move(report->diagnostics);
  if (json)
    write_json_document([&](JsonWriter &w) { write_explain_result(w, result); });
  else
    write_explain_text(result.result, result.selector);
  // An ambiguous selector counts as a failure just like an unmatched one, although its matches
  // have been written. Diagnostics have no say in this status, unlike in `check`.
  return result.result.status == ExplainStatus::Found ? 0 : 2;
}

// The common ending of the debug commands. `Report` is deduced from both the result and the
// writer, so pairing a pipeline with the wrong writer does not compile.
template <typename Report>
RunResult finish_debug(Result<Report, Diagnostic> report, const DebugCommand &command,
                       RunMemory &memory, void (*write)(JsonWriter &, const Report &, unsigned)) {
  // Indexed by the numeric value of DebugKind, so the order must follow the enum: References is 2
  // and gives "references".
  constexpr const char *names[] = {"definitions", "bindings", "references", "candidates"};
  // The pipeline has already run by now, so its error is reported ahead of an unsupported format.
  if (!report)
    return escaped_text(report.error().message);
  if (command.project.format == OutputFormat::Text)
    return std::string("debug ") + names[static_cast<size_t>(command.kind)] +
           " only supports --format json";
  write_json_document([&](JsonWriter &w) { write(w, *report, report_writing_workers()); });
  memory.keep(std::move(report).value());
  return 0;
}

RunResult run_debug_command(const DebugCommand &command, RunMemory &memory) {
  CommandOptions options = command_options(command.project, command.mode, command.allow_partial);
  switch (command.kind) {
  case DebugKind::Definitions:
    return finish_debug(run_debug_definitions(options), command, memory,
                        write_debug_definitions_report);
  case DebugKind::Bindings:
    return finish_debug(run_debug_bindings(options, memory), command, memory,
                        write_debug_bindings_report);
  case DebugKind::References:
    return finish_debug(run_debug_references(options, memory), command, memory,
                        write_debug_references_report);
  case DebugKind::Candidates:
    return finish_debug(run_candidates(options, memory), command, memory,
                        write_debug_candidates_report);
  }
  // Reached only if `kind` holds a value outside the enumerators above.
  return 2;
}

} // namespace

// One error outweighs any number of findings: an Error diagnostic with five high-confidence
// findings gives 2, the same findings without it give 1. Findings of lower confidence alone give
// 0.
int check_exit_status(const CheckReport &report) {
  for (const Diagnostic &diagnostic : report.diagnostics)
    if (diagnostic.severity == Severity::Error)
      return 2;
  return report.summary.high_confidence > 0 ? 1 : 0;
}

CheckReport project_error_check_report(Diagnostic error) {
  CheckReport report;
  report.schema_version = 3;
  report.analysis = error_analysis_settings();
  report.project_completeness = ProjectCompleteness{};
  // Target version, mode and root coverage repeat what error_analysis_settings() puts into
  // `analysis`; change them together or the document contradicts itself.
  report.target_python = kDefaultTargetPython;
  report.project_root = ".";
  report.mode = Mode::Auto;
  report.root_coverage = RootCoverage::Absent;
  report.diagnostics.push_back(std::move(error));
  return report;
}

ExplainResult project_error_explain_result(std::string selector, Diagnostic error) {
  ExplainResult result;
  result.schema_version = 3;
  result.selector = std::move(selector);
  result.analysis = error_analysis_settings();
  result.project_root = ".";
  result.project_completeness = ProjectCompleteness{};
  result.result.status = ExplainStatus::NotFound;
  result.diagnostics.push_back(std::move(error));
  return result;
}

RunResult run_command_line(int argc, const char *const *argv) {
  std::unique_ptr<CliDefinition> definition = build_cli_command();
  auto parsed = definition->parse(argc, argv);
  if (!parsed) {
    const ParserExit &exit = parsed.error();
    if (exit.to_stderr)
      write_stderr(exit.text);
    else
      write_stdout(exit.text);
    return exit.status;
  }
  // The command's memory: what its pipeline built and the report it wrote stay until the
  // process ends, which takes them back at once.
  RunMemory memory(RunMemory::AtEnd::LeaveToProcessExit);
  // The last branch takes whatever is neither check nor explain. A new command type added to
  // CliCommand would land there and fail to compile until it gets its own branch.
  return std::visit(
      [&](const auto &command) -> RunResult {
        using T = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<T, CheckCommand>)
          return run_check_command(command, memory);
        else if constexpr (std::is_same_v<T, ExplainCommand>)
          return run_explain_command(command, memory);
        else
          return run_debug_command(command, memory);
      },
      parsed.value());
}

int main_with_exit_code(int argc, const char *const *argv) {
  // Has to come before the first write, because even help and usage errors are written during the
  // parse step below.
  prepare_console();
  RunResult result = run_command_line(argc, argv);
  if (const std::string *error = std::get_if<std::string>(&result)) {
    // The line feed is added here, so handlers return their error text without one.
    write_stderr(*error + "\n");
    return 2;
  }
  return std::get<int>(result);
}

} // namespace tarvex
