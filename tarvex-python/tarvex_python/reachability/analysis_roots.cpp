// Collecting the analysis roots and the work they seed.
#include "tarvex_python/reachability/analysis_roots.h"

#include <algorithm>
#include <set>
#include <string>

namespace tarvex {
namespace {

using namespace pysyntax;

std::string module_text(const ModelIndex &index, ModuleId module) {
  if (std::optional<std::string_view> name = index.module_name(module))
    return std::string(*name);
  return "<module:" + std::to_string(module.value) + ">";
}

// Reportable definitions grouped by module, each group ascending: one pass over the table.
std::vector<std::vector<DefinitionId>> reportable_definitions_by_module(const ModelIndex &index) {
  std::vector<std::vector<DefinitionId>> groups;
  for (const Definition &definition : index.model().definitions) {
    if (!definition.reportable)
      continue;
    if (groups.size() <= definition.module.index())
      groups.resize(definition.module.index() + 1);
    groups[definition.module.index()].push_back(definition.id);
  }
  return groups;
}

// A reference that names a definition inside a class reads the class to reach it: running
// `cli:App.main` evaluates `App`, then its attribute. Every class the definition lies in is
// reached, outermost included.
void reach_enclosing_classes(ReachabilityContext &context, DefinitionId target) {
  const ModelIndex &index = *context.index;
  for (const Definition *definition = index.definition(target); definition != nullptr;) {
    const Binding *binding = index.binding(definition->binding);
    const Scope *scope =
        binding != nullptr ? index.scope(index.model().symbol_of(*binding).scope) : nullptr;
    if (scope == nullptr || !scope->owner_definition)
      return;
    definition = index.definition(*scope->owner_definition);
    if (definition == nullptr || definition->kind != DefinitionKind::Class)
      return;
    context.add_reached(ReachabilityDomain::Production, definition->id);
  }
}

void append_root(ReachabilityContext &context, AnalysisRoot root) {
  root.id = static_cast<uint32_t>(context.roots.size());
  context.roots.push_back(std::move(root));
}

void report_unresolved_configured_root(ReachabilityContext &context,
                                       const ObjectReference &reference) {
  append_root(context, {.kind = reference.attributes.empty() ? RootKind::ConfiguredModule
                                                             : RootKind::ConfiguredObject,
                        .invocation = RootInvocation::ExternalUse,
                        .domain = ReachabilityDomain::Production,
                        .target = reference.text,
                        .resolved = false,
                        .detail = "configured root could not be resolved exactly"});
  context.diagnostics->push_back(new_error_diagnostic(
      "TRVX_P3001", "configured root `" + reference.text + "` could not be resolved exactly"));
}

void add_configured_roots(ReachabilityContext &context) {
  const ModelIndex &index = *context.index;
  for (const ObjectReference &reference : context.loaded->project.roots) {
    if (reference.attributes.empty()) {
      ModuleProviderLookup found =
          resolve_module_provider_cached(*context.lookup, reference.module);
      if (!found.is_included()) {
        report_unresolved_configured_root(context, reference);
        continue;
      }
      append_root(context, {.kind = RootKind::ConfiguredModule,
                            .invocation = RootInvocation::ExecuteModule,
                            .domain = ReachabilityDomain::Production,
                            .target = reference.text,
                            .module = module_text(index, found.module()),
                            .resolved = true,
                            .detail = "configured module root executes as top-level code"});
      enqueue_module_execution(context, ReachabilityDomain::Production, found.module(), true);
      continue;
    }
    std::optional<DefinitionId> target = resolve_configured_object_root(context, reference);
    if (!target) {
      report_unresolved_configured_root(context, reference);
      continue;
    }
    ModuleId module = index.definition(*target)->module;
    enqueue_module_execution(context, ReachabilityDomain::Production, module, false);
    append_root(context, {.kind = RootKind::ConfiguredObject,
                          .invocation = RootInvocation::ExternalUse,
                          .domain = ReachabilityDomain::Production,
                          .target = reference.text,
                          .module = module_text(index, module),
                          .resolved = true,
                          .detail = "configured object root is treated as externally used"});
    mark_definition_externally_used(context, ReachabilityDomain::Production, *target);
    reach_enclosing_classes(context, *target);
  }
}

// `[project]` scripts or GUI scripts: a wrapper imports the target and calls it. A target that
// does not resolve is still valid metadata, so it gives no diagnostic.
void add_script_roots(ReachabilityContext &context, const std::vector<ScriptEntry> &scripts,
                      RootKind kind) {
  for (const ScriptEntry &script : scripts) {
    AnalysisRoot root{.kind = kind,
                      .invocation = RootInvocation::Call,
                      .domain = ReachabilityDomain::Production,
                      .target = script.name + "=" + script.target.text};
    std::optional<DefinitionId> target = resolve_configured_object_root(context, script.target);
    if (!target) {
      root.detail = "script target is valid metadata but not locally resolved";
      append_root(context, std::move(root));
      continue;
    }
    ModuleId module = context.index->definition(*target)->module;
    enqueue_module_execution(context, ReachabilityDomain::Production, module, false);
    root.module = module_text(*context.index, module);
    root.resolved = true;
    root.detail = "project script wrapper imports and calls this target";
    append_root(context, std::move(root));
    mark_definition_reached(context, ReachabilityDomain::Production, *target);
    reach_enclosing_classes(context, *target);
  }
}

// A root that runs a whole module: main guards, package `__main__` modules, test modules.
void add_module_root(ReachabilityContext &context, ModuleId module, RootKind kind,
                     ReachabilityDomain domain, std::string_view detail) {
  std::string text = module_text(*context.index, module);
  append_root(context, {.kind = kind,
                        .invocation = RootInvocation::ExecuteModule,
                        .domain = domain,
                        .target = text,
                        .module = text,
                        .resolved = true,
                        .detail = std::string(detail)});
  enqueue_module_execution(context, domain, module, domain == ReachabilityDomain::Production);
}

bool is_package_main(const LoadedModule &module) {
  constexpr std::string_view suffix = ".__main__";
  return module.origin_domain == OriginDomain::Production && module.name.size() >= suffix.size() &&
         module.name.ends_with(suffix);
}

// The exported surface: every definition module-level evaluation found exported (listed in
// `__all__`, re-exported or public in a package's `__init__.py`) and, in library mode, every
// public reportable definition. Returns the definitions, ascending, for the caller to mark used
// from outside.
std::vector<DefinitionId> add_surface_roots(ReachabilityContext &context) {
  std::vector<DefinitionId> used;
  if (context.mode == Mode::Application)
    return used;
  const ModelIndex &index = *context.index;
  std::set<DefinitionId> surface;
  for (const ExportSurfaceEntry &entry : context.evaluation->export_surface())
    surface.insert(entry.definition);
  if (context.mode == Mode::Library)
    for (const Definition &definition : index.model().definitions)
      if (definition.reportable && !index.model().name(definition.name).starts_with("_"))
        surface.insert(definition.id);
  for (DefinitionId id : surface) {
    const Definition *definition = index.definition(id);
    if (definition == nullptr)
      continue;
    append_root(context, {.kind = RootKind::LibrarySurface,
                          .invocation = RootInvocation::ExternalUse,
                          .domain = ReachabilityDomain::ExternalSurface,
                          .target = std::string(definition->qualified_name),
                          .module = module_text(index, definition->module),
                          .resolved = true,
                          .detail = "public or exported surface is externally reachable in "
                                    "this mode"});
    enqueue_module_execution(context, ReachabilityDomain::ExternalSurface, definition->module,
                             false);
    used.push_back(id);
  }
  return used;
}

} // namespace

std::optional<DefinitionId> resolve_configured_object_root(ReachabilityContext &context,
                                                           const ObjectReference &reference) {
  if (reference.attributes.empty())
    return std::nullopt;
  ModuleProviderLookup found = resolve_module_provider_cached(*context.lookup, reference.module);
  if (!found.is_included())
    return std::nullopt;
  const ModelIndex &index = *context.index;
  ModuleValue first =
      context.evaluation->lookup_module_member_value(found.module(), reference.attributes.front());
  std::vector<DefinitionId> candidates(first.definitions.begin(), first.definitions.end());
  // Each further name is a definition directly in the body of the one before. References with
  // more than one name are few, so one scan of the table per name costs nothing that matters.
  for (size_t i = 1; i < reference.attributes.size() && !candidates.empty(); ++i) {
    std::vector<DefinitionId> next;
    for (DefinitionId candidate : candidates) {
      const Definition *outer = index.definition(candidate);
      if (outer == nullptr)
        continue;
      for (const Definition &inner : index.model().definitions) {
        const Binding *binding = index.binding(inner.binding);
        if (inner.module == outer->module && binding != nullptr &&
            index.model().symbol_of(*binding).scope == outer->scope &&
            index.model().name(inner.name) == reference.attributes[i])
          next.push_back(inner.id);
      }
    }
    candidates = std::move(next);
  }
  if (candidates.size() != 1)
    return std::nullopt;
  return candidates.front();
}

std::vector<ModuleId> collect_main_guard_module_ids(const std::vector<LoadedModule> &modules) {
  std::vector<ModuleId> result;
  for (const LoadedModule &module : modules) {
    if (module.origin_domain != OriginDomain::Production)
      continue;
    for (const Stmt *statement : module.parsed.statements()) {
      const auto *branch = statement->as<If>();
      if (branch != nullptr &&
          main_guard_branch(module.parsed, branch->test) != MainGuardBranch::NotAGuard) {
        result.emplace_back(module.module_id);
        break;
      }
    }
  }
  return result;
}

void collect_analysis_roots(ReachabilityContext &context) {
  const Project &project = context.loaded->project;
  const std::vector<LoadedModule> &modules = context.loaded->modules;
  add_configured_roots(context);
  add_script_roots(context, project.scripts, RootKind::ConsoleScript);
  add_script_roots(context, project.gui_scripts, RootKind::GuiScript);
  for (ModuleId module : collect_main_guard_module_ids(modules))
    add_module_root(context, module, RootKind::MainGuard, ReachabilityDomain::Production,
                    "module contains a recognized __main__ guard");
  for (const LoadedModule &module : modules)
    if (is_package_main(module))
      add_module_root(context, ModuleId(module.module_id), RootKind::PackageMain,
                      ReachabilityDomain::Production,
                      "local __main__.py can be executed with python -m");
  std::vector<std::vector<DefinitionId>> reportable =
      reportable_definitions_by_module(*context.index);
  std::vector<DefinitionId> test_reached;
  for (const LoadedModule &module : modules) {
    if (module.origin_domain != OriginDomain::Test)
      continue;
    add_module_root(context, ModuleId(module.module_id), RootKind::TestRoot,
                    ReachabilityDomain::Test,
                    "test-origin module is analyzed in the isolated test domain");
    if (module.module_id < reportable.size())
      test_reached.insert(test_reached.end(), reportable[module.module_id].begin(),
                          reportable[module.module_id].end());
  }
  std::vector<DefinitionId> surface_used = add_surface_roots(context);
  // Most of the work here, left for propagation to do beside its first loop.
  context.root_marks = {std::move(test_reached), std::move(surface_used)};
}

} // namespace tarvex
