// What each command runs between its parsed arguments and its rendering. Every pipeline
// returns its report, or the one diagnostic of a project that cannot be loaded.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "tarvex_cli/reports.h"
#include "tarvex_core/result.h"
#include "tarvex_core/run_memory.h"
#include "tarvex_python/loading/loaded_project.h"

namespace tarvex {

struct CommandOptions {
  std::filesystem::path path;
  std::vector<std::filesystem::path> source_roots;
  std::optional<PythonVersion> target_python;
  bool allow_partial = false;
  std::optional<Mode> mode;
};

ProjectRequest project_request(const CommandOptions &options);

// What a pipeline loads and builds on the way to its report is handed to `memory`, which the
// command line holds for the whole command. `observer`, when given, is told as each stage of the
// loading and the analysis is done.
Result<CheckReport, Diagnostic> run_check(const CommandOptions &options, RunMemory &memory,
                                          StageObserver *observer = nullptr);
Result<DebugCandidatesReport, Diagnostic> run_candidates(const CommandOptions &options,
                                                         RunMemory &memory);
Result<DebugDefinitionsReport, Diagnostic> run_debug_definitions(const CommandOptions &options);
Result<DebugBindingsReport, Diagnostic> run_debug_bindings(const CommandOptions &options,
                                                           RunMemory &memory);
Result<DebugReferencesReport, Diagnostic> run_debug_references(const CommandOptions &options,
                                                               RunMemory &memory);

// The threads a report is written on besides the calling one: as many as the analysis, at most
// the threads the run has started, so that a project analysed on the calling thread alone is
// written there too, whatever the number of its findings.
unsigned report_writing_workers();

} // namespace tarvex
