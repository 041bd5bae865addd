// Finding the modules pytest loads as plugins and the hooks it calls in them.
#include "tarvex_python/reachability/pytest_plugins.h"

#include <algorithm>
#include <string_view>

namespace tarvex {
namespace {

using namespace pysyntax;

// Gathers the loaded modules that act as pytest plugins by closing a seed set over top-level
// `pytest_plugins` assignments, then picks from their namespaces the definitions bound under a
// hook name. The seeds are the configured plugin names, the conftests, and the names that test
// modules assign; every module taken is then read for further names. The first step returns its
// modules ascending, and the second binary-searches that list, so it must be handed over sorted.
constexpr std::string_view kHookPrefix = "pytest_";

void add_string(const Expr *expression, std::vector<std::string_view> &out) {
  const auto *constant = expression != nullptr ? expression->as<Constant>() : nullptr;
  if (constant != nullptr && constant->value_kind == ConstantKind::Str)
    out.push_back(constant->value.view());
}

// The module names of a top-level `pytest_plugins = "a.b"` or `= ["a.b", ...]` (a list or a
// tuple); elements that are no string literal name nothing.
void read_pytest_plugins(const ParsedSource &module, std::vector<std::string_view> &out) {
  // Only the module's own statements are looked at, so an assignment nested in an `if` or `try`
  // names no plugin here.
  for (const Stmt *statement : module.statements()) {
    const Expr *value = nullptr;
    if (const auto *assign = statement->as<Assign>()) {
      for (const Expr *target : assign->targets)
        if (const auto *name = target->as<Name>();
            name != nullptr && module.name(name->id) == "pytest_plugins")
          value = assign->value;
    } else if (const auto *annotated = statement->as<AnnAssign>()) {
      if (const auto *name = annotated->target->as<Name>();
          name != nullptr && module.name(name->id) == "pytest_plugins")
        value = annotated->value;
    }
    // Also skips a bare annotation such as `pytest_plugins: list[str]`, whose value is null.
    if (value == nullptr)
      continue;
    ExprList elements;
    if (const auto *list = value->as<List>())
      elements = list->elts;
    else if (const auto *tuple = value->as<Tuple>())
      elements = tuple->elts;
    else
      add_string(value, out);
    for (const Expr *element : elements)
      add_string(element, out);
  }
}

} // namespace

bool is_conftest_module(const LoadedModule &module) {
  std::string_view path = module.display_path;
  return path == "conftest.py" || path.ends_with("/conftest.py");
}

std::vector<ModuleId> collect_pytest_plugin_modules(ReachabilityContext &context) {
  const std::vector<LoadedModule> &modules = context.loaded->modules;
  const ModelIndex &index = *context.index;
  std::vector<bool> taken;
  std::vector<ModuleId> pending;
  auto take = [&](ModuleId module) {
    // Unloaded modules are never queued, so the loop over `pending` may dereference
    // `loaded_module` without a check.
    if (index.loaded_module(module) == nullptr)
      return;
    if (taken.size() <= module.index())
      taken.resize(module.index() + 1, false);
    if (!taken[module.index()]) {
      // Flagged when queued rather than when read, so plugins that name each other do not loop.
      taken[module.index()] = true;
      pending.push_back(module);
    }
  };
  auto take_named = [&](std::string_view name) {
    ModuleProviderLookup found = resolve_module_provider_cached(*context.lookup, name);
    if (found.is_included())
      take(found.module());
  };
  for (const std::string &name : context.loaded->project.pytest_plugins)
    take_named(name);
  std::vector<std::string_view> named;
  for (const LoadedModule &module : modules) {
    // A conftest is itself a plugin and has its names read from `pending` below. A test module is
    // not taken for being one, so its names must be read here.
    if (is_conftest_module(module))
      take(ModuleId(module.module_id));
    else if (module.origin_domain == OriginDomain::Test)
      read_pytest_plugins(module.parsed, named);
  }
  for (std::string_view name : named)
    take_named(name);
  // What the plugins name in turn: each module is read once.
  while (!pending.empty()) {
    ModuleId module = pending.back();
    pending.pop_back();
    named.clear();
    read_pytest_plugins(index.loaded_module(module)->parsed, named);
    for (std::string_view name : named)
      take_named(name);
  }
  std::vector<ModuleId> out;
  // `taken` is indexed by module id, so this walk yields the ascending order without a sort.
  for (size_t i = 0; i < taken.size(); ++i)
    if (taken[i])
      out.emplace_back(static_cast<uint32_t>(i));
  return out;
}

std::vector<DefinitionId> collect_pytest_hook_definitions(const ReachabilityContext &context,
                                                          const std::vector<ModuleId> &modules) {
  std::vector<DefinitionId> out;
  if (modules.empty())
    return out;
  const ModelIndex &index = *context.index;
  const SemanticModel &model = index.model();
  // One pass over the symbols: the module-level names of the plugins that start as hooks do.
  for (const Symbol &symbol : model.symbols) {
    // The scope comparison drops names local to a function or class, such as a `pytest_` method.
    if (!std::binary_search(modules.begin(), modules.end(), symbol.module) ||
        index.module_scope(symbol.module) != symbol.scope)
      continue;
    std::string_view name = model.name(symbol.name);
    if (!name.starts_with(kHookPrefix))
      continue;
    // Looking the name up as a module member, instead of taking the symbol's own definition, also
    // finds a hook imported from another module.
    ModuleValue value = context.evaluation->lookup_module_member_value(symbol.module, name);
    out.insert(out.end(), value.definitions.begin(), value.definitions.end());
  }
  // Two plugins that import the same hook both contribute its definition; sorting brings the
  // duplicates together for `unique`.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

} // namespace tarvex
