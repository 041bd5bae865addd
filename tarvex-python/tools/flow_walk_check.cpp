// The check that the inventory and the flow walk agree: loads a project as `debug references`
// does and lists every reference that ends not analysed with unsupported_flow although it
// resolves to a symbol and is a read the walk evaluates (not an import-time, export or root
// use). Such a reference was recorded at a range, kind or spelling the flow walk never looked
// up, or stands in code the walk does not visit (the `else` clause of a `try` whose body never
// completes).
// Prints counts, then one line per disagreement (at most --limit): file:line:column, the name,
// its phase, role and context kind. Exits 1 when any was found.
//
//   tarvex_flow_walk_check [--limit N] [--src DIR]... PROJECT
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tarvex_python/flow/source_position.h"
#include "tarvex_python/loading/loaded_project.h"

using namespace tarvex;

namespace {

bool walk_evaluates(ReferencePhase phase) {
  switch (phase) {
  case ReferencePhase::DefinitionTime:
  case ReferencePhase::BodyRuntime:
  case ReferencePhase::TypeOnly:
  case ReferencePhase::LazyAnnotation:
    return true;
  case ReferencePhase::ImportTime:
  case ReferencePhase::ExportSurface:
  case ReferencePhase::Root:
    return false;
  }
  return false;
}

} // namespace

int main(int argc, char **argv) {
  ProjectRequest request;
  size_t limit = 50;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--limit" && i + 1 < argc)
      limit = std::stoul(argv[++i]);
    else if (arg == "--src" && i + 1 < argc)
      request.source_roots.push_back(argv[++i]);
    else
      request.path = arg;
  }
  auto loaded = load_project_sources(request);
  if (!loaded) {
    std::fprintf(stderr, "%s\n", loaded.error().message.c_str());
    return 2;
  }
  const SemanticModel &model = loaded->model;
  std::map<uint32_t, const LoadedModule *> modules;
  for (const LoadedModule &module : loaded->modules)
    modules[module.module_id] = &module;

  std::map<std::string, size_t> states;
  size_t disagreements = 0;
  for (const Reference &reference : model.references) {
    const ReferenceBindingState &state = reference.binding_state;
    std::string key(enum_json(state.kind()));
    if (state.kind() == ReferenceBindingStateKind::NotAnalyzed)
      key += std::string(" ") + std::string(enum_json(state.failure_reason().kind()));
    ++states[key];
    if (state.kind() != ReferenceBindingStateKind::NotAnalyzed ||
        state.failure_reason().kind() != FlowFailureReasonKind::UnsupportedFlow ||
        reference.lexical_target.kind() != ResolutionKind::Resolved ||
        !walk_evaluates(reference.phase))
      continue;
    if (disagreements++ >= limit)
      continue;
    const LoadedModule *module = modules[reference.module.value];
    auto [line, column] = line_and_column(module->source.text(), reference.span.start);
    std::printf("%s:%zu:%zu: %s phase %s role %s context %s\n", module->display_path.c_str(), line,
                column, std::string(model.name(reference.source_spelling)).c_str(),
                std::string(enum_json(reference.phase)).c_str(),
                std::string(enum_json(reference.role)).c_str(),
                std::string(enum_json(model.contexts[reference.source_context()].kind)).c_str());
  }
  std::printf("%zu references:", model.references.size());
  for (const auto &[key, count] : states)
    std::printf(" %s %zu;", key.c_str(), count);
  std::printf("\n%zu resolved reads the flow walk never reached\n", disagreements);
  return disagreements == 0 ? 0 : 1;
}
