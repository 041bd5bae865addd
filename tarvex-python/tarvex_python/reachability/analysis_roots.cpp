// Collecting the analysis roots and the work they seed.
#include "tarvex_python/reachability/analysis_roots.h"

#include "tarvex_python/reachability/pytest_plugins.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

namespace tarvex {
namespace {

using namespace pysyntax;

// Turns project metadata and the loaded modules into analysis roots, and seeds the work each root
// causes. collect_analysis_roots runs the collectors in a fixed order; each resolves its targets,
// records a root through append_root, queues the module that has to run and marks the definitions
// entered. All of them share the ReachabilityContext, so the order of calls decides the root ids.
// Marks for test definitions, pytest hooks under test and the exported surface are gathered in
// lists and handed over in `context.root_marks` at the end.
std::string module_text(const ModelIndex &index, ModuleId module) {
  if (std::optional<std::string_view> name = index.module_name(module))
    return std::string(*name);
  // A module the index has no name for still gets a printable text: id 7 becomes "<module:7>".
  return "<module:" + std::to_string(module.value) + ">";
}

// Reportable definitions grouped by module, each group ascending: one pass over the table.
std::vector<std::vector<DefinitionId>> reportable_definitions_by_module(const ModelIndex &index) {
  std::vector<std::vector<DefinitionId>> groups;
  for (const Definition &definition : index.model().definitions) {
    if (!definition.reportable)
      continue;
    // The table grows only as far as the highest module id that owns a reportable definition. If
    // the first one is in module 4, five groups are made and 0 to 3 stay empty. The result can
    // therefore be shorter than the module list, and callers must check its size before indexing.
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
  // Each step goes from the definition to its binding, to the scope of the bound symbol, to the
  // definition owning that scope. For `App.main` the first step finds `App`, which is marked; the
  // next looks at the scope holding `App` and stops if no definition owns it. An owner that is not
  // a class ends the walk too.
  for (const Definition *definition = index.definition(target); definition != nullptr;) {
    const Binding *binding = index.binding(definition->binding);
    const Scope *scope =
        binding != nullptr ? index.scope(index.model().symbol_of(*binding).scope) : nullptr;
    if (scope == nullptr || !scope->owner_definition)
      return;
    definition = index.definition(*scope->owner_definition);
    if (definition == nullptr || definition->kind != DefinitionKind::Class)
      return;
    // The class is only read on the way to its member, so it is added as reached without
    // mark_definition_reached, which the replay of compiled bodies uses for called definitions.
    context.add_reached(ReachabilityDomain::Production, definition->id);
  }
}

void append_root(ReachabilityContext &context, AnalysisRoot root) {
  // The id is the index the root is about to take, so roots must be added here and never reordered
  // or removed later, or ids and positions part.
  root.id = static_cast<uint32_t>(context.roots.size());
  context.roots.push_back(std::move(root));
}

void report_unresolved_configured_root(ReachabilityContext &context,
                                       const ObjectReference &reference) {
  // The failed root is recorded as well as diagnosed, with `module` left empty. The kind follows
  // the form of the reference: no attribute means a module was asked for, otherwise an object in
  // one.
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
      // A module that is found but not included in the project counts as unresolved, just like one
      // that is not found.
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
      // The last argument is true because this module is itself the program being run. It is false
      // wherever a module is merely imported to get at something in it.
      enqueue_module_execution(context, ReachabilityDomain::Production, found.module(), true);
      continue;
    }
    std::optional<DefinitionId> target = resolve_configured_object_root(context, reference);
    if (!target) {
      report_unresolved_configured_root(context, reference);
      continue;
    }
    ModuleId module = index.definition(*target)->module;
    // Getting at the object means importing its module first, so the module's top-level code is
    // queued even though only the object was configured.
    enqueue_module_execution(context, ReachabilityDomain::Production, module, false);
    append_root(context, {.kind = RootKind::ConfiguredObject,
                          .invocation = RootInvocation::ExternalUse,
                          .domain = ReachabilityDomain::Production,
                          .target = reference.text,
                          .module = module_text(index, module),
                          .resolved = true,
                          .detail = "configured object root is treated as externally used"});
    // Use from outside is a wider claim than a call: the configuration names the object but does
    // not say what is done with it.
    mark_definition_externally_used(context, ReachabilityDomain::Production, *target);
    reach_enclosing_classes(context, *target);
  }
}

// `[project]` scripts or GUI scripts: a wrapper imports the target and calls it. A target that
// does not resolve is still valid metadata, so it gives no diagnostic.
void add_script_roots(ReachabilityContext &context, const std::vector<ScriptEntry> &scripts,
                      RootKind kind) {
  for (const ScriptEntry &script : scripts) {
    // The target text joins name and reference, so script `tool` for `pkg.cli:main` is shown as
    // "tool=pkg.cli:main". `resolved` and `module` keep their defaults until the lookup succeeds.
    AnalysisRoot root{.kind = kind,
                      .invocation = RootInvocation::Call,
                      .domain = ReachabilityDomain::Production,
                      .target = script.name + "=" + script.target.text};
    std::optional<DefinitionId> target = resolve_configured_object_root(context, script.target);
    // This also covers a script target with no attribute, since the resolver returns nothing for a
    // bare module reference.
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
    // The wrapper is known to call the target, so it is marked as reached by a call and not as
    // externally used, unlike a configured object.
    mark_definition_reached(context, ReachabilityDomain::Production, *target);
    reach_enclosing_classes(context, *target);
  }
}

// `[project.entry-points]`: a host program (pytest, a linter, the application's own plugin
// loader) imports the target by name. A module target's top level runs; an object target is
// handed to the host, which uses it in ways the project does not show.
void add_entry_point_roots(ReachabilityContext &context) {
  const ModelIndex &index = *context.index;
  for (const EntryPoint &entry : context.loaded->project.entry_points) {
    bool whole_module = entry.target.attributes.empty();
    // The root starts with the wording for an unresolved target, so the early exit below can
    // append it as it stands; `detail` is replaced once a module is known. Entry `lint` of group
    // `plugins` for `pkg.rules` reads "[plugins] lint=pkg.rules".
    AnalysisRoot root{.kind = RootKind::EntryPoint,
                      .invocation = whole_module ? RootInvocation::ExecuteModule
                                                 : RootInvocation::ExternalUse,
                      .domain = ReachabilityDomain::Production,
                      .target = "[" + entry.group + "] " + entry.name + "=" + entry.target.text,
                      .detail = "entry point target is valid metadata but not locally resolved"};
    std::optional<ModuleId> module;
    std::optional<DefinitionId> target;
    if (whole_module) {
      ModuleProviderLookup found =
          resolve_module_provider_cached(*context.lookup, entry.target.module);
      if (found.is_included())
        module = found.module();
    } else if ((target = resolve_configured_object_root(context, entry.target))) {
      module = index.definition(*target)->module;
    }
    // Both forms of target meet here. `module` is empty if the named module is not included or if
    // the object did not resolve to one definition.
    if (!module) {
      append_root(context, std::move(root));
      continue;
    }
    enqueue_module_execution(context, ReachabilityDomain::Production, *module, false);
    root.module = module_text(index, *module);
    root.resolved = true;
    root.detail = whole_module ? "entry point loader imports this module by name"
                               : "entry point loader imports this object by name for its host";
    append_root(context, std::move(root));
    // Set only for an object target. A whole-module entry point seeds nothing beyond the module
    // run queued above.
    if (target) {
      mark_definition_externally_used(context, ReachabilityDomain::Production, *target);
      reach_enclosing_classes(context, *target);
    }
  }
}

// The modules pytest loads. One of production origin (a test module is a test root already)
// runs under the tests; pytest calls the hooks every plugin's namespace binds. A module that a
// `pytest11` entry point names is loaded by pytest wherever the package is installed, so its
// hooks are called in production.
void add_pytest_plugin_roots(ReachabilityContext &context,
                             std::vector<DefinitionId> &test_reached) {
  const ModelIndex &index = *context.index;
  std::vector<ModuleId> plugins = collect_pytest_plugin_modules(context);
  for (ModuleId module : plugins) {
    const LoadedModule *loaded = index.loaded_module(module);
    // Only the root and the module run are skipped for a test-origin plugin. It stays in
    // `plugins`, so its hooks are still collected below.
    if (loaded->origin_domain == OriginDomain::Test)
      continue;
    std::string text = module_text(index, module);
    append_root(context, {.kind = RootKind::PytestPlugin,
                          .invocation = RootInvocation::ExecuteModule,
                          .domain = ReachabilityDomain::Test,
                          .target = text,
                          .module = text,
                          .resolved = true,
                          .detail = "module that pytest loads as a plugin runs under the tests"});
    enqueue_module_execution(context, ReachabilityDomain::Test, module, false);
  }
  std::vector<DefinitionId> hooks = collect_pytest_hook_definitions(context, plugins);
  // Copied, not moved, because the same list is stored in `context.pytest_hooks` further down.
  // These marks are made later, with those of the test modules' definitions.
  test_reached.insert(test_reached.end(), hooks.begin(), hooks.end());

  std::vector<ModuleId> installed;
  for (const EntryPoint &entry : context.loaded->project.entry_points) {
    // Only entries that name a whole module count here; a `pytest11` entry that names an object is
    // handled by add_entry_point_roots alone.
    if (entry.group != "pytest11" || !entry.target.attributes.empty())
      continue;
    ModuleProviderLookup found =
        resolve_module_provider_cached(*context.lookup, entry.target.module);
    if (found.is_included())
      installed.push_back(found.module());
  }
  // Two entries may name the same module, so duplicates are dropped to collect its hooks once.
  // std::unique removes only neighbouring equals, which is why the sort comes first, and the
  // std::set_union below needs ascending input as well.
  std::sort(installed.begin(), installed.end());
  installed.erase(std::unique(installed.begin(), installed.end()), installed.end());
  // Unlike the test hooks, these are marked at once and in the production domain. A hook may end
  // up marked in both domains.
  for (DefinitionId hook : collect_pytest_hook_definitions(context, installed))
    mark_definition_reached(context, ReachabilityDomain::Production, hook);

  context.pytest_hooks = std::move(hooks);
  // The union of both lists, ascending: plugins {2, 5} and installed {5, 9} give {2, 5, 9}.
  // `plugins` has to arrive sorted from collect_pytest_plugin_modules for this to hold.
  std::vector<ModuleId> &all = context.pytest_plugin_modules;
  std::set_union(plugins.begin(), plugins.end(), installed.begin(), installed.end(),
                 std::back_inserter(all));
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
  // The last argument is true only in production, so a test module is queued as an imported
  // module, not as the program being run.
  enqueue_module_execution(context, domain, module, domain == ReachabilityDomain::Production);
}

bool is_package_main(const LoadedModule &module) {
  // The leading dot is part of the match: `pkg.__main__` qualifies, while a module named just
  // `__main__` does not.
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
  // An application has no outside users of its exports, so it gets no surface roots and the caller
  // receives an empty list.
  if (context.mode == Mode::Application)
    return used;
  const ModelIndex &index = *context.index;
  // The set merges a definition that is both exported and public into one root, and gives the
  // ascending order in which roots are appended and ids returned.
  std::set<DefinitionId> surface;
  for (const ExportSurfaceEntry &entry : context.evaluation->export_surface())
    surface.insert(entry.definition);
  // Only the definition's own name is tested for the underscore, so names such as `__init__` are
  // left out here. An underscored name can still be in the surface through the export entries
  // above.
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
    // Only the module run is queued here. The definition itself is marked later, from the returned
    // list.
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
  // This finds what the name holds after the module's top level is evaluated. It may hold several
  // definitions, for instance one from each branch of an `if`, and all of them are carried on as
  // candidates.
  ModuleValue first =
      context.evaluation->lookup_module_member_value(found.module(), reference.attributes.front());
  std::vector<DefinitionId> candidates(first.definitions.begin(), first.definitions.end());
  // Each further name is a definition directly in the body of the one before. References with
  // more than one name are few, so one scan of the table per name costs nothing that matters.
  for (size_t i = 1; i < reference.attributes.size() && !candidates.empty(); ++i) {
    // For `pkg.cli:App.main` the candidates start as the definitions of `App`; this pass replaces
    // them with the definitions named `main` that are bound in the scope `App` opens. If none
    // match, the list becomes empty and the loop ends.
    std::vector<DefinitionId> next;
    for (DefinitionId candidate : candidates) {
      const Definition *outer = index.definition(candidate);
      if (outer == nullptr)
        continue;
      for (const Definition &inner : index.model().definitions) {
        const Binding *binding = index.binding(inner.binding);
        // The scope compared is that of the symbol the inner definition is bound to, so a function
        // nested in one of the class's methods does not match.
        if (inner.module == outer->module && binding != nullptr &&
            index.model().symbol_of(*binding).scope == outer->scope &&
            index.model().name(inner.name) == reference.attributes[i])
          next.push_back(inner.id);
      }
    }
    candidates = std::move(next);
  }
  // An ambiguous reference is refused and no candidate is picked, so a root never depends on the
  // order of definitions.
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
        // One guard is enough: a module with several is listed once and gets a single MainGuard
        // root.
        break;
      }
    }
  }
  return result;
}

void collect_analysis_roots(ReachabilityContext &context) {
  const Project &project = context.loaded->project;
  const std::vector<LoadedModule> &modules = context.loaded->modules;
  // Root ids are positions, so moving any of these calls renumbers the roots.
  add_configured_roots(context);
  add_script_roots(context, project.scripts, RootKind::ConsoleScript);
  add_script_roots(context, project.gui_scripts, RootKind::GuiScript);
  add_entry_point_roots(context);
  for (ModuleId module : collect_main_guard_module_ids(modules))
    add_module_root(context, module, RootKind::MainGuard, ReachabilityDomain::Production,
                    "module contains a recognized __main__ guard");
  // Independent of the guard search above: a package's `__main__.py` that also holds a guard gets
  // two roots, one of each kind.
  for (const LoadedModule &module : modules)
    if (is_package_main(module))
      add_module_root(context, ModuleId(module.module_id), RootKind::PackageMain,
                      ReachabilityDomain::Production,
                      "local __main__.py can be executed with python -m");
  // Grouped once up front so that each test module can take its definitions without scanning the
  // whole table again.
  std::vector<std::vector<DefinitionId>> reportable =
      reportable_definitions_by_module(*context.index);
  std::vector<DefinitionId> test_reached;
  for (const LoadedModule &module : modules) {
    if (module.origin_domain != OriginDomain::Test)
      continue;
    add_module_root(context, ModuleId(module.module_id), RootKind::TestRoot,
                    ReachabilityDomain::Test,
                    "test-origin module is analyzed in the isolated test domain");
    // A module id past the end of the groups simply has no reportable definitions.
    if (module.module_id < reportable.size())
      test_reached.insert(test_reached.end(), reportable[module.module_id].begin(),
                          reportable[module.module_id].end());
  }
  // Runs after the test loop because it appends its hooks to the same list, which is moved away
  // below.
  add_pytest_plugin_roots(context, test_reached);
  std::vector<DefinitionId> surface_used = add_surface_roots(context);
  // Most of the work here, left for propagation to do beside its first loop.
  context.root_marks = {std::move(test_reached), std::move(surface_used)};
}

} // namespace tarvex
