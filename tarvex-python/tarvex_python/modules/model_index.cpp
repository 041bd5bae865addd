// Building the model index: dense tables by id and sorted position maps searched by bisection.
#include "tarvex_python/modules/model_index.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace tarvex {
namespace {

template <typename T> void put(std::vector<T> &table, size_t index, T value) {
  if (table.size() <= index)
    table.resize(index + 1);
  table[index] = std::move(value);
}

} // namespace

ModelIndex::ModelIndex(const LoadedProject &loaded) : model_(&loaded.model) {
  const SemanticModel &model = loaded.model;
  for (const LoadedModule &module : loaded.modules) {
    put(loaded_modules_, module.module_id, &module);
    put(static_alls_, module.module_id,
        std::optional<StaticAll>(read_module_static_all(module.parsed)));
  }

  for (const Definition &definition : model.definitions)
    put(binding_definitions_, definition.binding.index(), std::optional(definition.id));

  // Bindings by symbol, counted first so the lists are one array.
  symbol_binding_offsets_.assign(model.symbols.size() + 1, 0);
  for (const Binding &binding : model.bindings)
    if (binding.symbol.index() < model.symbols.size())
      ++symbol_binding_offsets_[binding.symbol.index() + 1];
  std::partial_sum(symbol_binding_offsets_.begin(), symbol_binding_offsets_.end(),
                   symbol_binding_offsets_.begin());
  symbol_binding_ids_.resize(symbol_binding_offsets_.back());
  std::vector<uint32_t> fill(symbol_binding_offsets_.begin(), symbol_binding_offsets_.end() - 1);
  for (const Binding &binding : model.bindings)
    if (binding.symbol.index() < model.symbols.size())
      symbol_binding_ids_[fill[binding.symbol.index()]++] = binding.id;

  // Binding sites: keys with their ids, sorted by key then id, so a key lists ascending ids.
  struct KeyedBinding {
    BindingSite key;
    BindingId id;
  };
  auto ordered = [](const KeyedBinding &k) {
    return std::tuple(k.key.module, k.key.start, k.key.end, k.key.kind, k.id);
  };
  std::vector<KeyedBinding> keyed;
  keyed.reserve(model.bindings.size());
  for (const Binding &b : model.bindings)
    keyed.push_back({{b.module.value, b.name_range.start, b.name_range.end, b.kind}, b.id});
  std::sort(keyed.begin(), keyed.end(),
            [&](const KeyedBinding &a, const KeyedBinding &b) { return ordered(a) < ordered(b); });
  binding_site_keys_.reserve(keyed.size());
  binding_site_ids_.reserve(keyed.size());
  for (const KeyedBinding &k : keyed) {
    binding_site_keys_.push_back(k.key);
    binding_site_ids_.push_back(k.id);
  }

  // Reference sites: sorted by key then id, then the last (highest id) of each key.
  std::vector<ReferenceSite> sites;
  sites.reserve(model.references.size());
  for (const Reference &reference : model.references)
    sites.push_back({reference.module.value, reference.span.start, reference.span.end,
                     model.name(reference.source_spelling), reference.id});
  auto site_key = [](const ReferenceSite &s) {
    return std::tuple(s.module, s.start, s.end, s.spelling);
  };
  std::sort(sites.begin(), sites.end(), [&](const ReferenceSite &a, const ReferenceSite &b) {
    return std::tuple(site_key(a), a.reference) < std::tuple(site_key(b), b.reference);
  });
  for (const ReferenceSite &site : sites) {
    if (!reference_sites_.empty() && site_key(reference_sites_.back()) == site_key(site))
      reference_sites_.back() = site;
    else
      reference_sites_.push_back(site);
  }
  // Each module's sites, so that a lookup searches only its own module's.
  uint32_t module_count = reference_sites_.empty() ? 0 : reference_sites_.back().module + 1;
  module_site_offsets_.assign(module_count + 1, 0);
  for (const ReferenceSite &site : reference_sites_)
    ++module_site_offsets_[site.module + 1];
  for (uint32_t m = 0; m < module_count; ++m)
    module_site_offsets_[m + 1] += module_site_offsets_[m];
}

const LoadedModule *ModelIndex::loaded_module(ModuleId id) const {
  return id.index() < loaded_modules_.size() ? loaded_modules_[id.index()] : nullptr;
}

std::optional<std::string_view> ModelIndex::module_name(ModuleId id) const {
  if (const ModuleRecord *record = module_record(id))
    return std::string_view(record->name);
  return std::nullopt;
}

std::optional<ScopeId> ModelIndex::module_scope(ModuleId id) const {
  if (const ModuleRecord *record = module_record(id))
    return record->scope;
  return std::nullopt;
}

std::optional<ContextId> ModelIndex::module_context(ModuleId id) const {
  if (const ModuleRecord *record = module_record(id))
    return record->context;
  return std::nullopt;
}

const StaticAll *ModelIndex::static_all(ModuleId id) const {
  if (id.index() >= static_alls_.size() || !static_alls_[id.index()])
    return nullptr;
  return &*static_alls_[id.index()];
}

std::optional<DefinitionId> ModelIndex::binding_definition(BindingId id) const {
  return id.index() < binding_definitions_.size() ? binding_definitions_[id.index()] : std::nullopt;
}

std::span<const BindingId> ModelIndex::symbol_bindings(SymbolId id) const {
  if (id.index() + 1 >= symbol_binding_offsets_.size())
    return {};
  return std::span<const BindingId>(symbol_binding_ids_)
      .subspan(symbol_binding_offsets_[id.index()],
               symbol_binding_offsets_[id.index() + 1] - symbol_binding_offsets_[id.index()]);
}

std::span<const BindingId> ModelIndex::binding_sites(ModuleId module, SourceRange name_range,
                                                     BindingKind kind) const {
  auto key = std::tuple(module.value, name_range.start, name_range.end, kind);
  auto of = [](const BindingSite &s) { return std::tuple(s.module, s.start, s.end, s.kind); };
  auto first = std::lower_bound(binding_site_keys_.begin(), binding_site_keys_.end(), key,
                                [&](const BindingSite &s, const auto &k) { return of(s) < k; });
  auto last = std::upper_bound(first, binding_site_keys_.end(), key,
                               [&](const auto &k, const BindingSite &s) { return k < of(s); });
  size_t offset = static_cast<size_t>(first - binding_site_keys_.begin());
  return std::span<const BindingId>(binding_site_ids_)
      .subspan(offset, static_cast<size_t>(last - first));
}

const Reference *ModelIndex::reference_site(ModuleId module, SourceRange span,
                                            std::string_view spelling) const {
  if (module.value + 1 >= module_site_offsets_.size())
    return nullptr;
  auto first = reference_sites_.begin() + module_site_offsets_[module.value];
  auto last = reference_sites_.begin() + module_site_offsets_[module.value + 1];
  auto key = std::tuple(span.start, span.end, spelling);
  auto it = std::lower_bound(first, last, key, [](const ReferenceSite &s, const auto &k) {
    return std::tuple(s.start, s.end, s.spelling) < k;
  });
  if (it == last || std::tuple(it->start, it->end, it->spelling) != key)
    return nullptr;
  return model_->references.find(it->reference);
}

std::vector<BindingId> ModelIndex::reference_binding_ids(const Reference &reference) const {
  const ReferenceBindingState &state = reference.binding_state;
  if (state.kind() != ReferenceBindingStateKind::Analyzed ||
      state.analyzed_state().reachability != ReadReachability::MayExecute)
    return {};
  if (const BindingSet *set = model_->binding_sets.find(state.analyzed_state().bindings);
      set != nullptr && !set->bindings.empty())
    return set->bindings;
  if (reference.lexical_target.kind() == ResolutionKind::Resolved) {
    std::span<const BindingId> ids = symbol_bindings(reference.lexical_target.symbol());
    std::vector<BindingId> result(ids.begin(), ids.end());
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
  }
  return {};
}

} // namespace tarvex
