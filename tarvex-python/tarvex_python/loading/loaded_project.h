// The loaded project: every module that was read, decoded and parsed, the finished semantic
// model, the sorted diagnostics of the loading stage and how complete the load was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarvex_core/semantic/semantic_model.h"
#include "tarvex_core/semantic/semantic_model_builder.h"
#include "tarvex_python/intake/module_discovery.h"
#include "tarvex_python/intake/parser_frontend.h"
#include "tarvex_python/intake/source_buffer.h"
#include "tarvex_python/inventory/syntax_links.h"
#include "tarvex_python/loading/project_completeness.h"
#include "tarvex_python/loading/stage_observer.h"

namespace tarvex {

struct LoadedModule {
  // Views of the project's DiscoveredModule, which the LoadedProject holds: in a deep tree each
  // is a few KB, and a copy per module would double them.
  std::string_view name;
  std::string_view path; // native text
  std::string_view display_path;
  uint32_t file_id = 0;
  uint32_t module_id = 0;
  OriginDomain origin_domain = OriginDomain::Production;
  OriginEvidence origin_evidence = OriginEvidence::DefaultProduction;
  SourceBuffer source; // never moves its bytes, so the tree's ranges and views stay valid
  ParsedSource parsed;
  SyntaxLinks links; // from the tree's nodes to the module's records in the model
};

struct LoadedProject {
  Project project; // its diagnostics are the discovery diagnostics only
  std::vector<LoadedModule> modules;
  SemanticModel model;
  std::vector<Diagnostic> diagnostics; // every diagnostic of the loading stage, sorted
  ProjectCompleteness completeness;
  // The pool threads the analysis loops may use besides the calling thread (see RunWorkers).
  unsigned workers = 0;
};

// A module's decoded text, or its TRVX_P0100 / TRVX_P0101 diagnostic.
Result<SourceBuffer, Diagnostic> read_module_source(const DiscoveredModule &module);

// Why one module takes no further part: the reason and code of its skipped-file entry and its
// diagnostics, in the order they were raised.
struct ModuleFailure {
  std::string_view reason;
  std::string_view code;
  std::vector<Diagnostic> diagnostics;
};

// One module read, decoded and parsed, ready for the inventory.
struct ParsedFile {
  SourceBuffer source;
  ParsedSource parsed;
};

// Reads, decodes and parses one module. Safe to call from several threads at once. A module
// that cannot get the memory for this fails like an unreadable file (when reading or decoding)
// or with TRVX_P0200 (when parsing), so that the rest of the project still loads.
Result<ParsedFile, ModuleFailure> read_and_parse_module(const DiscoveredModule &module,
                                                        PythonVersion target_python);
// One module read, decoded, parsed, inventoried and analysed into a builder of its own, with
// the diagnostics of its inventory, ready to be appended to the project's model.
struct AnalyzedFile {
  ParsedFile file;
  SemanticModelBuilder records;
  SyntaxLinks links; // with the ids of `records`
  std::vector<Diagnostic> diagnostics;
};

// read_and_parse_module, then the module's inventory and flow analysis. Safe to call from
// several threads at once. A module whose inventory or flow analysis cannot get memory is
// skipped like one that cannot be parsed, with TRVX_P0200.
Result<AnalyzedFile, ModuleFailure> read_and_analyze_module(const DiscoveredModule &module,
                                                            PythonVersion target_python);
// The same for `debug definitions`: the tree is dropped once its definition sites are taken.
Result<ModuleDefinitions, ModuleFailure> read_and_parse_definitions(const DiscoveredModule &module,
                                                                    PythonVersion target_python);

// The pool threads a run's loops use besides the calling thread. Loading takes one per thread
// of the run, the consuming thread mostly waiting; the later stages one fewer, the calling thread
// working beside them. A run takes one thread per 256 KiB of source, up to the usable
// processors: a thread that starts costs a heap of its own, which the system backs with fresh
// memory as the thread first writes to it, and wakes for every loop, so a project of a few
// hundred kilobytes, whose loops are over before more threads would pay for that, runs on few
// threads, and one smaller than 512 KiB on the calling thread alone.
struct RunWorkers {
  unsigned loading = 0;
  unsigned analysis = 0;
};
RunWorkers run_workers(const std::vector<DiscoveredModule> &modules);
// The same for a project of `source_bytes` on `processors` usable processors.
RunWorkers run_workers_for(uintmax_t source_bytes, unsigned processors);

// What the parser and the inventory get for one module.
ModuleInput module_input(const DiscoveredModule &module, std::string_view source,
                         PythonVersion target_python);

// The project, or the TRVX_P0000 diagnostic of a project that cannot be loaded.
Result<Project, Diagnostic> load_project_or_error(ProjectRequest request);

// Loads, reads, decodes, parses, inventories and analyses every module into one semantic model.
// `observer`, when given, is told as each stage of the loading is done.
Result<LoadedProject, Diagnostic> load_project_sources(ProjectRequest request,
                                                       StageObserver *observer = nullptr);

} // namespace tarvex
