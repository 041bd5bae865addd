// The names each module hands to others while the modules run, found once from the settled
// values: what a module takes from another keeps the provider's binding of that name alive
// even where the provider itself never reads it.
#include <algorithm>

#include "tarvex_core/sorted_runs.h"
#include "tarvex_core/worker_pool.h"
#include "tarvex_python/modules/module_evaluation.h"

namespace tarvex {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// Attribute facts per slice of the parallel search: enough that a slice outweighs claiming it.
constexpr size_t kFactsPerSlice = 8192;

template <typename Item> void sort_unique(std::vector<Item> &items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

} // namespace

bool ModuleEvaluation::name_taken_from(ModuleId module, std::string_view name) const {
  if (!name.empty() && name.front() != '_' &&
      std::binary_search(star_taken_modules_.begin(), star_taken_modules_.end(), module))
    return true;
  return std::binary_search(taken_names_.begin(), taken_names_.end(), std::pair(module, name));
}

size_t ModuleEvaluation::taken_name_source_tasks() const {
  return 1 + slice_count(facts_.attribute_facts.size(), kFactsPerSlice);
}

void ModuleEvaluation::find_taken_name_sources(TakenNameSources &sources, size_t task) const {
  const SemanticModel &model = index_->model();
  if (task > 0) {
    // A load of `M.name` whose object is not opaque, by the model id of the name, but for one
    // no module binds by an import: the imports' task has told which those are, and they are
    // most loads, which would otherwise be held through the rounds.
    const std::vector<AttributeFact> &attributes = facts_.attribute_facts;
    std::vector<TakenNameSources::Load> &loads = sources.loads[task - 1];
    size_t begin = (task - 1) * kFactsPerSlice;
    size_t end = std::min(attributes.size(), begin + kFactsPerSlice);
    for (size_t at = begin; at < end; ++at) {
      const AttributeFact &fact = attributes[at];
      if (fact.access != AttributeAccess::Load || fact.object_opaque)
        continue;
      const LoadedModule *reader = index_->loaded_module(fact.module);
      if (reader == nullptr)
        continue;
      std::string_view member = reader->parsed.name(fact.attribute_name);
      if (!is_ascii(member))
        loads.push_back({uint32_t(at), kNone});
      else if (std::optional<NameId> id = model.names.find(member);
               id && sources.imported_anywhere[id->index()])
        loads.push_back({uint32_t(at), id->value});
    }
    return;
  }
  // Only a name the provider binds by an import in its own scope is ever asked about, so only
  // such names are kept, and only attributes so named are evaluated. An identifier that is all
  // ASCII is spelled as its binding is; any other may normalise to one, and is kept.
  std::vector<std::pair<uint32_t, uint32_t>> &imported = sources.imported; // (module, name id)
  sources.imported_anywhere.assign(model.names.size(), 0);
  for (const Binding &binding : model.bindings) {
    if (binding.kind != BindingKind::Import && binding.kind != BindingKind::ImportFrom)
      continue;
    const Symbol &bound = model.symbol_of(binding);
    if (std::optional<ScopeId> scope = index_->module_scope(bound.module);
        scope && *scope == bound.scope) {
      imported.emplace_back(bound.module.value, bound.name.value);
      if (bound.name.index() < sources.imported_anywhere.size())
        sources.imported_anywhere[bound.name.index()] = 1;
    }
  }
  std::sort(imported.begin(), imported.end());
  auto may_be_asked = [&](ModuleId module, std::string_view name) {
    if (!is_ascii(name))
      return true;
    std::optional<NameId> id = model.names.find(name);
    return id &&
           std::binary_search(imported.begin(), imported.end(), std::pair(module.value, id->value));
  };

  auto module_named = [&](std::string_view name) { return index_->loaded_module_named(name); };
  auto take = [&](ModuleId provider, std::string_view name) {
    if (may_be_asked(provider, name))
      sources.taken.emplace_back(provider, name);
  };
  // The module a from-import or star import in `importer` reads, when it is another loaded one.
  auto provider_of = [&](const ImportFact &fact) -> std::optional<ModuleId> {
    const LoadedModule *importer = index_->loaded_module(fact.importer);
    if (importer == nullptr)
      return std::nullopt;
    std::optional<std::string> source = from_import_source(*importer, fact.level, fact.module);
    std::optional<ModuleId> provider = source ? module_named(*source) : std::nullopt;
    if (!provider || *provider == fact.importer)
      return std::nullopt;
    return provider;
  };

  // A configured root or a script names its object as an attribute of its module, which the
  // module may hold through an import (`tool = "pkg:main"` with `from .cli import main`).
  auto named_by_root = [&](const ObjectReference &target) {
    if (!target.attributes.empty())
      if (std::optional<ModuleId> provider = module_named(target.module))
        take(*provider, target.attributes.front());
  };
  const Project &project = loaded_->project;
  for (const ObjectReference &root : project.roots)
    named_by_root(root);
  for (const auto *scripts : {&project.scripts, &project.gui_scripts})
    for (const ScriptEntry &script : *scripts)
      named_by_root(script.target);
  for (const ImportFact &fact : facts_.star_import_facts)
    if (std::optional<ModuleId> provider = provider_of(fact))
      sources.star_taken.push_back(*provider);
  for (const ImportFact &fact : facts_.import_facts)
    if (fact.kind == ImportFactKind::ImportFrom)
      if (std::optional<ModuleId> provider = provider_of(fact))
        take(*provider, fact.member);
  sort_unique(sources.taken);
  sort_unique(sources.star_taken);
}

void ModuleEvaluation::find_taken_names() {
  TakenNameSources &sources = rounds_->taken_name_sources;
  if (!sources.found) {
    sources.loads.resize(taken_name_source_tasks() - 1);
    for_each_index_in_parallel(taken_name_source_tasks() - 1, workers_,
                               [&](size_t slice) { find_taken_name_sources(sources, slice + 1); });
    sources.found = true;
  }
  const std::vector<std::pair<uint32_t, uint32_t>> &imported = sources.imported;
  auto may_be_asked = [&](ModuleId module, uint32_t name) {
    return name == kNone ||
           std::binary_search(imported.begin(), imported.end(), std::pair(module.value, name));
  };
  star_taken_modules_ = std::move(sources.star_taken);

  // A load of `M.name` takes the name from every module its object may be, but the reader's
  // own. Each slice's names are sorted where they are found, and the runs merged.
  using Taken = std::pair<ModuleId, std::string_view>;
  const std::vector<AttributeFact> &attributes = facts_.attribute_facts;
  std::vector<std::vector<Taken>> runs(sources.loads.size() + 1);
  for_each_index_in_parallel(sources.loads.size(), workers_, [&](size_t slice) {
    std::vector<Taken> &out = runs[slice];
    // The object of a load in a chain is the attribute of the fact after it (`a.b` is recorded
    // right after `a.b.c`), so a chain's objects are found once, from its base outwards: taken
    // one by one, a long chain would cost the square of its length. Only their modules are
    // read, and the modules of an attribute are the members of its object's modules, whatever
    // else the object holds: so each object is the attribute of the one after it.
    // `objects[k]` is the object of fact `first + k`.
    std::vector<ValueIds<ModuleId>> objects;
    size_t first = 0;
    for (const TakenNameSources::Load &load : sources.loads[slice]) {
      const AttributeFact &fact = attributes[load.fact];
      if (load.fact < first || load.fact - first >= objects.size()) {
        size_t last = load.fact;
        while (last + 1 < attributes.size() && attributes[last + 1].object_of_previous)
          ++last;
        first = load.fact;
        objects.assign(last - first + 1, {});
        ModuleValue object =
            resolve_reference_value(attributes[last].module, attributes[last].attribute->value);
        objects.back() = object.modules;
        for (size_t k = last; k > first; --k) {
          object = value_attribute(std::move(object),
                                   text(attributes[k].module, attributes[k].attribute_name));
          objects[k - 1 - first] = object.modules;
        }
      }
      std::string_view member = text(fact.module, fact.attribute_name);
      for (ModuleId provider : objects[load.fact - first])
        if (provider != fact.module && may_be_asked(provider, load.name))
          out.emplace_back(provider, member);
    }
    sort_unique(out);
  });
  runs.back() = std::move(sources.taken);
  taken_names_ = union_of_sorted_runs(std::move(runs));
  taken_names_.shrink_to_fit();
}

} // namespace tarvex
