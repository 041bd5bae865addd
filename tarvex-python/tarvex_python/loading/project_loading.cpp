// The project loading sequence: every discovered module read, decoded, parsed, inventoried and
// analysed on worker threads, then appended in module order to one semantic model.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <system_error>

#include "python_syntax/parser.h"
#include "python_syntax/per_thread.h"
#include "tarvex_core/worker_pool.h"
#include "tarvex_python/definition_effects/definition_effects.h"
#include "tarvex_python/flow/module_flow.h"
#include "tarvex_python/intake/decode.h"
#include "tarvex_python/inventory/module_inventory.h"
#include "tarvex_python/loading/loaded_project.h"

namespace tarvex {
namespace {

// The source a run takes per thread (see run_workers_for).
constexpr uintmax_t kSourceBytesPerThread = uintmax_t(256) << 10;

// The most entries (16 bytes each) a loading thread keeps of its name-reference list between
// modules: more than nearly any module needs.
constexpr size_t kKeptNameReferences = size_t(1) << 16;

Diagnostic file_error(const char *code, std::string message, const std::string &display_path) {
  Diagnostic diagnostic = new_error_diagnostic(code, message);
  diagnostic.path = display_path;
  return diagnostic;
}

// Makes this thread's per-thread pools exist before a module's work begins (see
// prepare_flow_thread). The C library registers the release of each with an allocation of its
// own and aborts when that fails; a thread's first allocation is also the one that sets up its
// heap, the likeliest to fail. So a throwing allocation of a few KiB goes first: without the
// memory it throws, which stops the run, and the registrations find the room it gave back.
void prepare_loading_thread(bool for_flow) {
  ::operator delete(::operator new(4096));
  pysyntax::prepare_parser_thread();
  if (for_flow)
    prepare_flow_thread();
}

// The name-reference list of the modules a loading thread analyses; see read_and_analyze_module.
thread_local pysyntax::PerThread<NameReferences> thread_name_references;

// Frees what loading keeps on the calling thread for its next module (parser tokens and stacks,
// flow pools, the name-reference list). The pool's threads live on through the later stages,
// which use none of it, so without this it would stand under every later peak.
void release_loading_thread() noexcept {
  pysyntax::release_parser_thread();
  release_flow_thread();
  NameReferences().swap(thread_name_references.get());
}

ModuleFailure parse_failure(std::vector<Diagnostic> diagnostics) {
  return ModuleFailure{"failed to parse source", "TRVX_P0201", std::move(diagnostics)};
}

ModuleFailure source_failure(Diagnostic diagnostic) {
  // A file too large to parse is refused before it is read, with the parser's own error.
  bool too_large = diagnostic.code == "TRVX_P0201";
  bool unread = diagnostic.code == "TRVX_P0100";
  std::vector<Diagnostic> diagnostics;
  diagnostics.push_back(std::move(diagnostic));
  if (too_large)
    return parse_failure(std::move(diagnostics));
  if (unread)
    return ModuleFailure{"failed to read source", "TRVX_P0100", std::move(diagnostics)};
  return ModuleFailure{"failed to decode source", "TRVX_P0101", std::move(diagnostics)};
}

// Reads and decodes the module, then hands its input to `parse`, which returns its result or
// the parse diagnostics. Running out of memory fails this module alone: the memory it held is
// free again once the exception has left, so the next module has every chance.
template <typename Parsed, typename Parse>
Result<Parsed, ModuleFailure> load_and_parse(const DiscoveredModule &module,
                                             PythonVersion target_python, Parse parse) {
  prepare_loading_thread(false);
  std::optional<SourceBuffer> text;
  try {
    auto source = read_module_source(module);
    if (!source)
      return make_error(source_failure(std::move(source).error()));
    text.emplace(std::move(source).value());
  } catch (const std::bad_alloc &) {
    return make_error(source_failure(file_error(
        "TRVX_P0100",
        "failed to read source: " + std::make_error_code(std::errc::not_enough_memory).message(),
        module.display_path)));
  }
  try {
    auto parsed = parse(*text, module_input(module, text->text(), target_python));
    if (!parsed)
      return make_error(parse_failure(std::move(parsed).error()));
    return std::move(parsed).value();
  } catch (const std::bad_alloc &) {
    text.reset();
    std::vector<Diagnostic> diagnostics;
    diagnostics.push_back(
        file_error("TRVX_P0200", "out of memory while parsing source", module.display_path));
    return make_error(parse_failure(std::move(diagnostics)));
  }
}

// The module parts placed in the project's builder whose records still wait to be moved into
// their slots. The thread that places the parts in module order is the one every worker waits
// for, so it leaves the copy (and the freeing of the part, about a third of its cost) to the
// workers, which fill every part waiting before each module they load; the parts left when the
// modules are all loaded are filled by every thread at once. Each part fills slots of its own.
// A part waits no longer than it must: after the placing thread was held up by a large module
// it places dozens at once, and a part that stays is a copy of its records, which would raise
// the high-water mark of the worker's heap (never given back) for the rest of the run.
class PlacedParts {
public:
  explicit PlacedParts(SemanticModelBuilder &builder) : builder_(builder) {}
  PlacedParts(const PlacedParts &) = delete;
  PlacedParts &operator=(const PlacedParts &) = delete;

  // On a way out by exception too, no slot of the builder may stay empty.
  ~PlacedParts() {
    while (std::optional<Placed> placed = take())
      fill(*placed);
  }

  // A part that cannot be queued is filled here before the failure goes on: its slots are
  // taken already.
  void put(ModulePartPlacement placement, SemanticModelBuilder part) {
    Placed placed{std::move(placement), std::move(part)};
    try {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(placed));
    } catch (...) {
      fill(placed);
      throw;
    }
  }

  void fill_waiting() {
    while (std::optional<Placed> placed = take())
      fill(*placed);
  }

  // Fills every part still waiting, on `workers` threads besides this one, then throws the
  // first failure of any fill.
  void fill_all(unsigned workers) {
    std::deque<Placed> rest;
    {
      std::lock_guard lock(mutex_);
      rest.swap(waiting_);
    }
    for_each_index_in_parallel(rest.size(), workers, [&](size_t index) { fill(rest[index]); });
    if (failure_)
      std::rethrow_exception(failure_);
  }

private:
  struct Placed {
    ModulePartPlacement placement;
    SemanticModelBuilder part;
  };

  std::optional<Placed> take() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty())
      return std::nullopt;
    std::optional<Placed> placed(std::move(waiting_.front()));
    waiting_.pop_front();
    return placed;
  }

  // The part's records are in their slots even when this fails; the failure is kept for
  // fill_all.
  void fill(Placed &placed) {
    try {
      builder_.fill_placed_part(placed.placement, placed.part);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!failure_)
        failure_ = std::current_exception();
    }
    // The emptied part is freed here, on the filling thread.
    placed.part = SemanticModelBuilder();
  }

  SemanticModelBuilder &builder_;
  std::mutex mutex_;
  std::deque<Placed> waiting_;
  std::exception_ptr failure_;
};

// Calls `at(fd, name)` with a handle on the module's directory and the file's name in it, so the
// kernel need not walk every directory above the file again, or gives the error of opening the
// directory; without a handle (or for a path the system refuses as too long, which must fail
// as it always has) calls `by_path()`.
template <typename At, typename ByPath>
auto with_module_file(const DiscoveredModule &module, At at, ByPath by_path)
    -> decltype(by_path()) {
  if (!module.directories || module.directory == DirectoryHandles::kNone ||
      module.path.size() >= PATH_MAX || !module.link_target.empty())
    return by_path();
  std::error_code error;
  DirectoryHandles::Lease lease = module.directories->open(module.directory, error);
  if (error)
    return make_error(error);
  size_t slash = module.path.rfind('/');
  return at(lease.fd(), module.path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
}

// The file a module is read from: its own, or for a link the file it led to.
const std::string &module_file_path(const DiscoveredModule &module) {
  return module.link_target.empty() ? module.path : module.link_target;
}

// The size of the module's file, without reading it.
Result<uintmax_t, std::error_code> module_file_size(const DiscoveredModule &module) {
  return with_module_file(
      module,
      [](int directory, const char *name) -> Result<uintmax_t, std::error_code> {
        struct stat info;
        if (::fstatat(directory, name, &info, 0) != 0 || !S_ISREG(info.st_mode))
          return make_error(std::make_error_code(std::errc::no_such_file_or_directory));
        return static_cast<uintmax_t>(info.st_size);
      },
      [&]() -> Result<uintmax_t, std::error_code> {
        std::error_code error;
        uintmax_t found = std::filesystem::file_size(module_file_path(module), error);
        if (error)
          return make_error(error);
        return found;
      });
}

// The size of every module's file (0 for one that cannot be looked up, whose reading reports
// why), on `workers` pool threads besides this one: the loading's expected cost of each module,
// a few microseconds per module where its loading takes a millisecond. Neighbouring modules
// share a directory, so each thread looks up a run of them.
std::vector<uint64_t> module_file_sizes(const std::vector<DiscoveredModule> &modules,
                                        unsigned workers) {
  constexpr size_t kModulesPerSlice = 64;
  std::vector<uint64_t> sizes(modules.size(), 0);
  for_each_slice_in_parallel(modules.size(), kModulesPerSlice, workers,
                             [&](size_t, size_t begin, size_t end) {
                               for (size_t index = begin; index < end; ++index)
                                 if (auto size = module_file_size(modules[index]))
                                   sizes[index] = *size;
                             });
  return sizes;
}

} // namespace

Result<SourceBuffer, Diagnostic> read_module_source(const DiscoveredModule &module) {
  auto bytes = with_module_file(
      module,
      [](int directory, const char *name) {
        return read_file_bytes_at(directory, name, kLargestParsableFile);
      },
      [&] {
        // A link's target is read only while it is the file the walk saw.
        return read_file_bytes(module_file_path(module), kLargestParsableFile,
                               module.link_target.empty() ? nullptr
                                                          : &module.link_target_identity);
      });
  if (!bytes && bytes.error() == std::errc::file_too_large)
    return make_error(source_too_large(module.display_path));
  if (!bytes)
    return make_error(file_error("TRVX_P0100", "failed to read source: " + bytes.error().message(),
                                 module.display_path));
  auto text = decode_source(std::move(bytes).value());
  if (!text)
    return make_error(file_error("TRVX_P0101", text.error().message(), module.display_path));
  return std::move(text).value();
}

Result<ParsedFile, ModuleFailure> read_and_parse_module(const DiscoveredModule &module,
                                                        PythonVersion target_python) {
  return load_and_parse<ParsedFile>(module, target_python,
                                    [](SourceBuffer &text, const ModuleInput &input)
                                        -> Result<ParsedFile, std::vector<Diagnostic>> {
                                      auto parsed = parse_source(input);
                                      if (!parsed)
                                        return make_error(std::move(parsed).error());
                                      return ParsedFile{std::move(text), std::move(parsed).value()};
                                    });
}

Result<AnalyzedFile, ModuleFailure> read_and_analyze_module(const DiscoveredModule &module,
                                                            PythonVersion target_python) {
  // Reused by the modules a thread loads, which spares touching fresh memory per module; a
  // huge module's list is not kept for the rest of the run. It and the flow pools are made
  // before the module takes any memory (see prepare_flow_thread).
  prepare_loading_thread(true);
  NameReferences &name_references = thread_name_references.get();
  auto parsed = read_and_parse_module(module, target_python);
  if (!parsed)
    return make_error(std::move(parsed).error());
  try {
    AnalyzedFile analyzed{std::move(parsed).value(), {}, {}, {}};
    ModuleInput input = module_input(module, analyzed.file.source.text(), target_python);
    ModuleId id{module.module_id};
    analyzed.records.begin_module_records(id);
    name_references.clear();
    build_module_inventory(analyzed.records, analyzed.diagnostics, input, analyzed.file.parsed,
                           module.origin_domain, module.origin_evidence, &name_references,
                           &analyzed.links);
    analyzed.records.release_symbol_lookups();
    analyze_module_flow(analyzed.records, id, analyzed.file.parsed.statements(), input.source,
                        name_references, analyzed.links);
    if (name_references.capacity() > kKeptNameReferences)
      NameReferences().swap(name_references);
    analyzed.records.end_module_records(id);
    return analyzed;
  } catch (const std::bad_alloc &) {
    NameReferences().swap(name_references);
    // The module's records, tree and text are gone with the exception; nothing of it reached
    // the project's model.
    std::vector<Diagnostic> diagnostics;
    diagnostics.push_back(
        file_error("TRVX_P0200", "out of memory while analysing source", module.display_path));
    return make_error(parse_failure(std::move(diagnostics)));
  }
}

Result<ModuleDefinitions, ModuleFailure> read_and_parse_definitions(const DiscoveredModule &module,
                                                                    PythonVersion target_python) {
  return load_and_parse<ModuleDefinitions>(
      module, target_python,
      [](SourceBuffer &, const ModuleInput &input) { return parse_module_definitions(input); });
}

RunWorkers run_workers_for(uintmax_t source_bytes, unsigned processors) {
  uintmax_t threads = std::min<uintmax_t>(processors, source_bytes / kSourceBytesPerThread);
  if (threads < 2)
    return {};
  return RunWorkers{static_cast<unsigned>(threads), static_cast<unsigned>(threads) - 1};
}

RunWorkers run_workers(const std::vector<DiscoveredModule> &modules) {
  unsigned processors = usable_processor_count();
  if (processors < 2)
    return {};
  // The sizes are taken only until every processor has its share, so a large project pays for
  // a few dozen file lookups at most.
  const uintmax_t enough = uintmax_t(processors) * kSourceBytesPerThread;
  uintmax_t bytes = 0;
  for (const DiscoveredModule &module : modules) {
    Result<uintmax_t, std::error_code> size = module_file_size(module);
    if (size)
      bytes += *size;
    if (bytes >= enough)
      break;
  }
  return run_workers_for(bytes, processors);
}

ModuleInput module_input(const DiscoveredModule &module, std::string_view source,
                         PythonVersion target_python) {
  return ModuleInput{module.name,      module.display_path, source,
                     module.module_id, module.file_id,      target_python};
}

Result<Project, Diagnostic> load_project_or_error(ProjectRequest request) {
  auto project = load_project(std::move(request));
  if (!project)
    return make_error(new_error_diagnostic("TRVX_P0000", project.error().message()));
  return std::move(project).value();
}

Result<LoadedProject, Diagnostic> load_project_sources(ProjectRequest request,
                                                       StageObserver *observer) {
  auto project = load_project_or_error(std::move(request));
  if (!project)
    return make_error(std::move(project).error());
  note_stage_done(observer, "discovery");

  LoadedProject loaded{std::move(project).value(), {}, {}, {}, {}};
  std::vector<Diagnostic> &diagnostics = loaded.diagnostics;
  diagnostics = loaded.project.diagnostics;
  const std::vector<DiscoveredModule> &modules = loaded.project.modules;
  const RunWorkers workers = run_workers(modules);
  loaded.workers = workers.analysis;
  SemanticModelBuilder builder;
  builder.reserve_for_modules(modules.size());
  loaded.modules.reserve(modules.size());
  std::vector<SkippedFile> skipped = loaded.project.skipped_files;
  const PythonVersion target = loaded.project.target_python;

  // Each module is read, parsed, inventoried and analysed into records of its own, touching
  // nothing shared; placing them in the project's builder gives out the ids and adds the
  // diagnostics, on this thread, in module order, and the workers move the records in. A
  // module's loading takes time in proportion to its size, so the workers take the large ones
  // early (see for_each_in_module_order).
  std::vector<uint64_t> expected_costs;
  if (workers.loading > 0)
    expected_costs = module_file_sizes(modules, workers.analysis);
  PlacedParts placed(builder);
  for_each_in_module_order<Result<AnalyzedFile, ModuleFailure>>(
      modules.size(), workers.loading,
      [&](size_t index) {
        placed.fill_waiting();
        return read_and_analyze_module(modules[index], target);
      },
      [&](size_t index, Result<AnalyzedFile, ModuleFailure> outcome) {
        const DiscoveredModule &module = modules[index];
        if (!outcome) {
          ModuleFailure &failure = outcome.error();
          skipped.push_back(SkippedFile{module.display_path, std::string(failure.reason),
                                        std::string(failure.code)});
          for (Diagnostic &diagnostic : failure.diagnostics)
            diagnostics.push_back(std::move(diagnostic));
          return;
        }
        AnalyzedFile &analyzed = *outcome;
        ModulePartPlacement placement = builder.place_module_part(analyzed.records);
        analyzed.links.place(
            {placement.scopes, placement.bindings, placement.definitions, placement.references});
        placed.put(std::move(placement), std::move(analyzed.records));
        for (Diagnostic &diagnostic : analyzed.diagnostics)
          diagnostics.push_back(std::move(diagnostic));
        ParsedFile &source = analyzed.file;
        loaded.modules.push_back(LoadedModule{
            module.name, module.path, module.display_path, module.file_id, module.module_id,
            module.origin_domain, module.origin_evidence, std::move(source.source),
            std::move(source.parsed), std::move(analyzed.links)});
      },
      kModulesInFlightPerWorker, expected_costs);
  WorkerPool::shared().run_on_every_thread([](void *) noexcept { release_loading_thread(); },
                                           nullptr);
  release_loading_thread();
  note_stage_done(observer, "read, parse, inventory, flow");

  placed.fill_all(workers.analysis);
  note_stage_done(observer, "records placed");
  analyze_definition_effects(builder, diagnostics, workers.analysis);
  note_stage_done(observer, "definition effects");
  sort_diagnostics(diagnostics);
  loaded.model = finish_semantic_model(std::move(builder));
  if (!skipped.empty())
    loaded.completeness = project_completeness_from_skipped(std::move(skipped));
  note_stage_done(observer, "model finished");
  return loaded;
}

} // namespace tarvex
