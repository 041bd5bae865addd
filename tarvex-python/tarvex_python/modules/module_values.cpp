// Module values and the state operations of module-level evaluation: every merge reports whether
// it added something, so the round loop knows when it has reached its fixpoint.
#include <algorithm>
#include <utility>

#include "tarvex_python/modules/module_evaluation.h"

namespace tarvex {
namespace {

// Merges the sorted source into the sorted target; true when the target grew.
template <typename Ids> bool merge_sorted(Ids &target, const Ids &source) {
  if (source.empty())
    return false;
  // Most lists hold one id, and most merges go into an empty list or bring one id: neither
  // needs a list built beside the target.
  if (target.empty()) {
    target = source;
    return true;
  }
  if (source.size() == 1) {
    auto at = std::lower_bound(target.begin(), target.end(), source.front());
    if (at != target.end() && *at == source.front())
      return false;
    target.insert(at, source.front());
    return true;
  }
  if (std::includes(target.begin(), target.end(), source.begin(), source.end()))
    return false;
  Ids merged;
  merged.reserve(target.size() + source.size());
  std::set_union(target.begin(), target.end(), source.begin(), source.end(),
                 std::back_inserter(merged));
  target = std::move(merged);
  return true;
}

bool turn_on(bool &flag, bool source) {
  if (!source || flag)
    return false;
  flag = true;
  return true;
}

} // namespace

std::vector<ModuleUncertainty> ModuleValue::uncertainties() const {
  std::vector<ModuleUncertainty> codes;
  for (uint8_t code = 0; code <= uint8_t(ModuleUncertainty::UnsupportedNamespace); ++code)
    if (uncertainty_bits & (1u << code))
      codes.push_back(ModuleUncertainty(code));
  return codes;
}

bool merge_nonempty_module_value(ModuleValue &target, const ModuleValue &source) {
  bool changed = merge_sorted(target.modules, source.modules);
  changed |= merge_sorted(target.definitions, source.definitions);
  uint16_t bits = target.uncertainty_bits | source.uncertainty_bits;
  changed |= bits != target.uncertainty_bits;
  target.uncertainty_bits = bits;
  changed |= turn_on(target.external, source.external);
  changed |= turn_on(target.importlib_module, source.importlib_module);
  changed |= turn_on(target.import_function, source.import_function);
  WatchedName watched = merge_watched(target.watched, source.watched);
  changed |= watched != target.watched;
  target.watched = watched;
  return changed;
}

ModuleValue new_module_value_of_module(ModuleId module) {
  ModuleValue value;
  value.modules.push_back(module);
  return value;
}

ModuleValue new_module_value_with_code(ModuleValue value, ModuleUncertainty code) {
  value.add(code);
  return value;
}

ModuleValue new_external_module_value(std::string_view name, bool standard) {
  ModuleValue value;
  value.external = true;
  if (!standard) {
    if (name != "typing_extensions")
      value.add(ModuleUncertainty::ExternalImport);
    return value;
  }
  StandardName found = standard_import(name);
  if (found.looks_up_project_code)
    value.add(ModuleUncertainty::ExternalImport);
  value.watched = found.watched;
  return value;
}

const ModuleValue *ModuleEvaluation::binding_value(BindingId binding) const {
  const WrittenBinding *written = written_binding(binding);
  return written != nullptr && written->merged ? &written->value : nullptr;
}

const ModuleValue *ModuleEvaluation::find_member(ModuleId module, std::string_view name) const {
  const NamespaceKey *key = namespace_.find(module, name);
  return key != nullptr && key->present ? &key->value : nullptr;
}

const ModuleValue *ModuleEvaluation::find_member(ModuleId module, std::string_view name) {
  // Outside a fact no reader waits for an absent entry to appear, so none is made.
  if (!rounds_->schedule.in_fact())
    return std::as_const(*this).find_member(module, name);
  uint32_t index = namespace_.index(module, name);
  rounds_->schedule.watch(namespace_readers(index));
  const NamespaceKey &key = namespace_[index];
  return key.present ? &key.value : nullptr;
}

ModuleValue ModuleEvaluation::lookup_module_member_value(ModuleId module,
                                                         std::string_view name) const {
  const ModuleValue *value = find_member(module, name);
  return value != nullptr ? *value : ModuleValue{};
}

ModuleValue ModuleEvaluation::lookup_module_member_value(ModuleId module, std::string_view name) {
  const ModuleValue *value = find_member(module, name);
  return value != nullptr ? *value : ModuleValue{};
}

bool ModuleEvaluation::merge_namespace(ModuleId module, std::string_view name,
                                       const ModuleValue &value, bool submodule) {
  uint32_t index = namespace_.index(module, name);
  NamespaceKey &key = namespace_[index];
  bool created = !key.present;
  std::vector<uint8_t> &writers = rounds_->entry_writers;
  if (writers.size() <= index)
    writers.resize(namespace_.keys().size(), 0);
  uint8_t was = writers[index];
  writers[index] |= submodule ? Rounds::kWrittenBySubmodule : Rounds::kWrittenOtherwise;
  // An attribute that held only submodules and now holds something else too is read with their
  // doubts from here on: that is a change for its readers, even where its value is the same.
  bool unsettled = was == Rounds::kWrittenBySubmodule && writers[index] != was;
  if (created) {
    key.present = true;
    if (rounds_->module_members.size() <= module.index()) {
      rounds_->module_members.resize(module.index() + 1);
      rounds_->members_sorted.resize(module.index() + 1, 1);
    }
    rounds_->module_members[module.index()].push_back(index);
    rounds_->members_sorted[module.index()] = 0;
  }
  bool changed = merge_module_value(key.value, value) || unsettled;
  rounds_->namespace_growth += changed;
  if (changed)
    rounds_->schedule.notify(namespace_readers(index));
  // A new entry, even an empty one, is a new pair for whoever lists the public names.
  if ((changed || created) && !name.starts_with('_') &&
      module.index() < rounds_->public_listing_readers.size())
    rounds_->schedule.notify(rounds_->public_listing_readers[module.index()]);
  // `import_module` is always taken to name one, so it needs no entry.
  if (changed && value.import_function && name != "import_module" &&
      !import_function_names_.contains(name)) {
    import_function_names_.emplace(name);
    // Which calls may import is read by every call fact.
    mark_every_fact_dirty();
  }
  return changed;
}

bool ModuleEvaluation::merge_binding_value(BindingId binding, const ModuleValue &value) {
  WrittenBinding *written = written_binding(binding);
  if (written == nullptr) {
    // A binding no fact writes gets its entry now.
    if (written_index_.size() <= binding.index())
      written_index_.resize(binding.index() + 1, kNone);
    written_index_[binding.index()] = uint32_t(written_bindings_.size());
    written = &written_bindings_.emplace_back();
  }
  written->merged = true;
  size_t slot = size_t(written - written_bindings_.data());
  bool changed = merge_module_value(written->value, value);
  if (changed)
    rounds_->schedule.notify(binding_readers(slot));
  NamespaceEntry entry = slot < rounds_->written_entries.size() ? rounds_->written_entries[slot]
                                                                : namespace_entry_of(binding);
  if (entry.present)
    changed |= merge_namespace(entry.module, entry.name, value);
  return changed;
}

ModuleEvaluation::NamespaceEntry ModuleEvaluation::namespace_entry_of(BindingId binding) const {
  if (const Binding *record = index_->binding(binding)) {
    const Symbol &bound = index_->model().symbol_of(*record);
    if (std::optional<ScopeId> scope = index_->module_scope(bound.module);
        scope && *scope == bound.scope)
      return {index_->model().name(bound.name), bound.module, true};
  }
  return {};
}

bool ModuleEvaluation::bind_submodule_attribute(std::string_view dotted_name, ModuleId module) {
  // Python sets every link of the chain: importing a.b.c makes b an attribute of a and c an
  // attribute of a.b, namespace packages included. A link whose parent or child is neither an
  // included module nor a namespace package is skipped.
  //
  // Above the last link, what a link merges follows from its names alone, and merging it again
  // adds nothing: a chain once bound stays bound. So each prefix whose links are all bound is
  // remembered, by the digest of its text, and a name's links are bound from its longest such
  // prefix on: in a tree of nested packages every import would otherwise walk the links of the
  // whole tree above it again, the square of the depth in all. Each prefix the search misses is
  // bound, and remembered, before the call returns. The last link is always merged, as it holds
  // `module`, which need not be what the name's lookup gives.
  size_t last_dot = dotted_name.rfind('.');
  if (last_dot == std::string_view::npos)
    return false;
  std::unordered_set<TextKey, TextKeyHash> &bound = rounds_->bound_chains;
  // The end of the longest bound prefix; a first segment has no link above it.
  size_t first_dot = dotted_name.find('.');
  size_t from = last_dot;
  while (from != first_dot && !bound.contains(text_key(dotted_name.substr(0, from))))
    from = dotted_name.rfind('.', from - 1);

  // The lookups of the prefixes from there on, in one walk down the name when that starts at
  // the top: looked up one by one, the prefixes of a deep name would cost the square of its
  // length. `links[k]` is that of the prefix ending at the k-th dot from `from`.
  std::vector<PrefixLookup> links;
  if (from == first_dot) {
    links = lookup_->prefix_lookups(dotted_name);
  } else {
    for (size_t dot = from; dot != std::string_view::npos; dot = dotted_name.find('.', dot + 1)) {
      ModuleProviderLookup found = lookup_->resolve(dotted_name.substr(0, dot));
      links.push_back({found.kind(), found.is_included() ? found.module() : ModuleId()});
    }
  }
  bool changed = false;
  for (size_t dot = from, link = 0; dot != std::string_view::npos; ++link) {
    size_t next = dotted_name.find('.', dot + 1);
    std::string_view parent = dotted_name.substr(0, dot);
    std::string_view child = dotted_name.substr(0, next);
    std::string_view segment = child.substr(dot + 1);
    std::optional<ModuleId> parent_id = package_or_module_id(links[link], parent);
    std::optional<ModuleId> child_id = next == std::string_view::npos
                                           ? std::optional(module)
                                           : package_or_module_id(links[link + 1], child);
    if (parent_id && child_id) {
      ModuleValue value = new_module_value_of_module(*child_id);
      value.add(ModuleUncertainty::NamespaceOrder);
      value.add(ModuleUncertainty::PartialInitialization);
      changed |= merge_namespace(*parent_id, segment, value, true);
    }
    if (next != std::string_view::npos)
      bound.insert(text_key(child));
    dot = next;
  }
  return changed;
}

bool ModuleEvaluation::reads_settled_submodule(ModuleId reader, const NameRead *read,
                                               ModuleId parent, std::string_view name,
                                               const ModuleValue &member) {
  // Only a submodule binding gives an attribute partial_initialization, and only an attribute
  // that has it is worth the search.
  if (!member.has(ModuleUncertainty::PartialInitialization) || member.modules.empty())
    return false;
  std::optional<uint32_t> key = namespace_.find_index(parent, name);
  if (!key || *key >= rounds_->entry_writers.size() ||
      rounds_->entry_writers[*key] != Rounds::kWrittenBySubmodule ||
      import_cycles_.on_one_cycle(reader, parent))
    return false;
  for (ModuleId submodule : member.modules)
    if (import_cycles_.on_one_cycle(reader, submodule) ||
        (read != nullptr && !read_imports_module(*read, submodule)))
      return false;
  return true;
}

bool ModuleEvaluation::read_imports_module(const NameRead &read, ModuleId module) {
  if (read.bindings.empty())
    return false;
  std::optional<std::string_view> name =
      is_namespace_package(module) ? namespace_package_name(module) : index_->module_name(module);
  if (!name)
    return false;
  std::vector<std::pair<BindingId, std::string_view>> &imports = rounds_->dotted_imports;
  if (!rounds_->dotted_imports_made) {
    rounds_->dotted_imports_made = true;
    for (const ImportFact &fact : facts_.import_facts)
      if (fact.kind == ImportFactKind::Import && !fact.has_alias &&
          fact.module_name.find('.') != std::string::npos)
        imports.emplace_back(fact.binding, fact.module_name);
    std::sort(imports.begin(), imports.end());
  }
  for (BindingId binding : read.bindings) {
    auto it = std::lower_bound(imports.begin(), imports.end(), binding,
                               [](const auto &entry, BindingId b) { return entry.first < b; });
    if (it == imports.end() || it->first != binding)
      return false;
    std::string_view imported = it->second;
    if (!imported.starts_with(*name) ||
        (imported.size() != name->size() && imported[name->size()] != '.'))
      return false;
  }
  return true;
}

void ModuleEvaluation::absorb_value_effects(const ModuleValue &value, ModuleId module) {
  for (DefinitionId definition : value.definitions) {
    if (rounds_->referenced_seen.size() <= definition.index())
      rounds_->referenced_seen.resize(definition.index() + 1, false);
    if (rounds_->referenced_seen[definition.index()])
      continue;
    rounds_->referenced_seen[definition.index()] = true;
    referenced_definitions_.push_back(definition);
  }
  // Most absorbed values bring only doubts the module already has.
  if (value.uncertainty_bits == 0 ||
      (module.index() < rounds_->module_doubt_bits.size() &&
       (value.uncertainty_bits & ~rounds_->module_doubt_bits[module.index()]) == 0))
    return;
  // The entry is looked up once, and the codes read from their bits without building a list.
  std::set<ModuleUncertainty> &codes = uncertainty_sets_[module];
  for (uint8_t code = 0; code <= uint8_t(ModuleUncertainty::UnsupportedNamespace); ++code)
    if (value.uncertainty_bits & (1u << code))
      note_module_uncertainty(module, ModuleUncertainty(code),
                              codes.insert(ModuleUncertainty(code)).second);
}

bool ModuleEvaluation::add_module_uncertainty(ModuleId module, ModuleUncertainty code) {
  if (module.index() < rounds_->module_doubt_bits.size() &&
      (rounds_->module_doubt_bits[module.index()] & ModuleValue::bit(code)) != 0)
    return false;
  bool added = tarvex::add_module_uncertainty(uncertainty_sets_, module, code);
  note_module_uncertainty(module, code, added);
  return added;
}

// A namespace package has no module whose findings a doubt could reach: a value that names
// only namespace packages leaves the doubt with the current module.
bool ModuleEvaluation::add_uncertainty_to_value_modules(ModuleId module, const ModuleValue &value,
                                                        ModuleUncertainty code) {
  bool changed = false, any = false;
  for (ModuleId target : value.modules)
    if (!is_namespace_package(target)) {
      changed |= add_module_uncertainty(target, code);
      any = true;
    }
  if (!any)
    return add_module_uncertainty(module, code);
  return changed;
}

bool ModuleEvaluation::record_export_entries(const ModuleValue &value, std::string_view public_name,
                                             ExportKind kind, ModuleId module) {
  bool changed = false;
  for (DefinitionId definition : value.definitions) {
    auto key = std::tuple(std::string(public_name), definition.value, module.value, kind);
    if (!rounds_->export_keys.insert(std::move(key)).second)
      continue;
    export_surface_.push_back({std::string(public_name), definition, module, kind});
    referenced_definitions_.push_back(definition);
    changed = true;
  }
  return changed;
}

std::vector<std::pair<std::string, ModuleValue>>
ModuleEvaluation::collect_public_member_values(ModuleId module) {
  std::vector<std::pair<std::string, ModuleValue>> pairs;
  if (rounds_->public_listing_readers.size() <= module.index())
    rounds_->public_listing_readers.resize(module.index() + 1);
  rounds_->schedule.watch(rounds_->public_listing_readers[module.index()]);
  if (module.index() >= rounds_->module_members.size())
    return pairs;
  std::vector<uint32_t> &members = rounds_->module_members[module.index()];
  if (!rounds_->members_sorted[module.index()]) {
    std::sort(members.begin(), members.end(),
              [&](uint32_t a, uint32_t b) { return namespace_[a].name() < namespace_[b].name(); });
    rounds_->members_sorted[module.index()] = 1;
  }
  for (uint32_t member : members)
    if (const NamespaceKey &key = namespace_[member]; !key.name().starts_with('_'))
      pairs.emplace_back(std::string(key.name()), key.value);
  return pairs;
}

std::map<ModuleId, std::map<std::string, ModuleValue, std::less<>>>
ModuleEvaluation::namespaces() const {
  std::map<ModuleId, std::map<std::string, ModuleValue, std::less<>>> entries;
  for (const NamespaceKey &key : namespace_.keys())
    if (key.present)
      entries[key.module].emplace(std::string(key.name()), key.value);
  return entries;
}

} // namespace tarvex
