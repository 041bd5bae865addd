// Building the model index: dense tables by id and sorted position maps searched by bisection.
#include "tarvex_python/modules/model_index.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <tuple>
#include <utility>

#include "tarvex_core/nearly_sorted.h"
#include "tarvex_core/sorted_pairs.h"

namespace tarvex {
namespace {

template <typename T> void put(std::vector<T> &table, size_t index, T value) {
  if (table.size() <= index)
    table.resize(index + 1);
  table[index] = std::move(value);
}

// Records per unit of work when a model table is read on several threads: large enough that a
// unit's per-module counts cost little beside its records.
constexpr size_t kRecordsPerChunk = size_t{1} << 14;

// One entry per record of `table`, made by `make(record)`, grouped by `module_of(record)` in
// ascending module order and, within a module, in id order. Returns each module's first entry,
// indexed by module id, with one more at the end. The table is read in chunks on the workers.
// Loading fills the tables module after module, so the entries usually stand in id order
// already: the first pass makes them in place and notes where each module starts. Only when
// some record is out of module order are the chunks counted and filled again; every chunk then
// knows where each module's entries start, so no two chunks write the same place. Either way the
// result does not depend on the number of workers. `entries` holds room for one entry per record.
// The first pass also runs `beside(task)` for every task below `beside_count`, work of the caller
// that needs no record's entry: the tasks are taken before the chunks.
template <typename Entry, typename Table, typename Make, typename ModuleOf, typename Beside>
std::vector<uint32_t> group_by_module(const Table &table, unsigned workers, Entry *entries,
                                      Make make, ModuleOf module_of, size_t beside_count,
                                      Beside beside) {
  using RecordId = typename Table::id_type;
  size_t count = table.size();
  size_t chunks = (count + kRecordsPerChunk - 1) / kRecordsPerChunk;
  auto for_each_record = [&](size_t chunk, auto visit) {
    size_t last = std::min(count, (chunk + 1) * kRecordsPerChunk);
    for (size_t i = chunk * kRecordsPerChunk; i < last; ++i)
      visit(i, table[RecordId(static_cast<uint32_t>(i))]);
  };

  // Each chunk's module starts, (module, position), while its modules ascend; none past the
  // first record out of order.
  struct ChunkStarts {
    std::vector<std::pair<uint32_t, uint32_t>> starts;
    bool ascending = true;
  };
  std::vector<ChunkStarts> in_order(chunks);
  for_each_index_in_parallel(beside_count + chunks, workers, [&](size_t task) {
    if (task < beside_count)
      return beside(task);
    size_t chunk = task - beside_count;
    ChunkStarts &own = in_order[chunk];
    for_each_record(chunk, [&](size_t i, const auto &record) {
      entries[i] = make(record);
      uint32_t module = module_of(record).value;
      if (own.starts.empty() || own.starts.back().first < module)
        own.starts.emplace_back(module, uint32_t(i));
      else if (own.starts.back().first > module)
        own.ascending = false;
    });
  });
  bool ascending = true;
  for (size_t chunk = 0; chunk < chunks && ascending; ++chunk)
    ascending = in_order[chunk].ascending &&
                (chunk == 0 ||
                 in_order[chunk - 1].starts.back().first <= in_order[chunk].starts.front().first);
  if (ascending) {
    size_t modules = chunks == 0 ? 0 : size_t(in_order.back().starts.back().first) + 1;
    std::vector<uint32_t> offsets(modules + 1, uint32_t(count));
    size_t filled = 0; // modules below this have their offset
    for (const ChunkStarts &chunk : in_order)
      for (auto [module, position] : chunk.starts)
        for (; filled <= module; ++filled) // a module without records starts where the next does
          offsets[filled] = position;
    return offsets;
  }

  std::vector<std::vector<uint32_t>> positions(chunks); // chunk -> module -> count, then start
  for_each_index_in_parallel(chunks, workers, [&](size_t chunk) {
    std::vector<uint32_t> &counts = positions[chunk];
    for_each_record(chunk, [&](size_t, const auto &record) {
      size_t module = module_of(record).index();
      if (counts.size() <= module)
        counts.resize(module + 1);
      ++counts[module];
    });
  });
  size_t modules = 0;
  for (const std::vector<uint32_t> &counts : positions)
    modules = std::max(modules, counts.size());
  std::vector<uint32_t> offsets(modules + 1);
  uint32_t next = 0;
  for (size_t module = 0; module < modules; ++module) {
    offsets[module] = next;
    for (std::vector<uint32_t> &counts : positions) {
      if (module < counts.size())
        next += std::exchange(counts[module], next);
    }
  }
  offsets[modules] = next;

  for_each_index_in_parallel(chunks, workers, [&](size_t chunk) {
    std::vector<uint32_t> &fill = positions[chunk];
    for_each_record(chunk, [&](size_t, const auto &record) {
      entries[fill[module_of(record).index()]++] = make(record);
    });
  });
  return offsets;
}

} // namespace

ModelIndex::ModelIndex(const LoadedProject &loaded, unsigned workers) : model_(&loaded.model) {
  const SemanticModel &model = loaded.model;

  auto fill_binding_definitions = [&] {
    binding_definitions_.assign(model.bindings.size(), kNoDefinition);
    for (const Definition &definition : model.definitions) {
      if (binding_definitions_.size() <= definition.binding.index())
        binding_definitions_.resize(definition.binding.index() + 1, kNoDefinition);
      binding_definitions_[definition.binding.index()] = definition.id;
    }
  };

  // Bindings by symbol, counted first so the lists are one array. After the sum each offset is
  // its symbol's end; filling from the last binding down moves it to the symbol's start and
  // leaves every list ascending.
  auto fill_symbol_bindings = [&] {
    size_t symbols = model.symbols.size();
    symbol_binding_offsets_.assign(symbols + 1, 0);
    for (const Binding &binding : model.bindings)
      if (binding.symbol.index() < symbols)
        ++symbol_binding_offsets_[binding.symbol.index()];
    std::partial_sum(symbol_binding_offsets_.begin(), symbol_binding_offsets_.end(),
                     symbol_binding_offsets_.begin());
    symbol_binding_ids_.resize(symbol_binding_offsets_.back());
    for (size_t i = model.bindings.size(); i-- > 0;) {
      const Binding &binding = model.bindings[BindingId(static_cast<uint32_t>(i))];
      if (binding.symbol.index() < symbols)
        symbol_binding_ids_[--symbol_binding_offsets_[binding.symbol.index()]] = binding.id;
    }
  };

  // Reference sites: sorted by position then id, with the positions beside the ids while they
  // are sorted; only the ids are kept. The positions' room is left unwritten until the grouping
  // fills it, on the workers.
  struct Site {
    uint32_t start, end, reference; // no member initializer, so the room is left unwritten
  };
  size_t reference_count = model.references.size();
  std::unique_ptr<Site[]> sites(new Site[reference_count]);

  // The tables of bindings are one pass each over a model table, which no chunk splits: they
  // run as tasks of the grouping's first pass, beside its chunks, as do the modules' static
  // `__all__` lists and the sizing of the kept sites.
  std::vector<StaticAll> alls(loaded.modules.size());
  constexpr size_t kSerialTasks = 3;
  auto beside = [&](size_t task) {
    switch (task) {
    case 0:
      return fill_symbol_bindings();
    case 1:
      return fill_binding_definitions();
    case 2:
      return reference_sites_.resize(reference_count);
    default:
      alls[task - kSerialTasks] =
          read_module_static_all(loaded.modules[task - kSerialTasks].parsed);
    }
  };
  module_reference_site_offsets_ = group_by_module(
      model.references, workers, sites.get(),
      [](const Reference &r) {
        return Site{r.span.start, r.span.end, r.id.value};
      },
      [](const Reference &r) { return r.module; }, kSerialTasks + alls.size(), beside);

  for (size_t i = 0; i < loaded.modules.size(); ++i) {
    const LoadedModule &module = loaded.modules[i];
    put(loaded_modules_, module.module_id, &module);
    put(static_alls_, module.module_id, std::optional<StaticAll>(std::move(alls[i])));
    loaded_modules_by_name_.emplace_back(module.name, ModuleId(module.module_id));
  }
  auto by_name = [](const auto &a, const auto &b) { return a.first < b.first; };
  auto same_name = [](const auto &a, const auto &b) { return a.first == b.first; };
  std::stable_sort(loaded_modules_by_name_.begin(), loaded_modules_by_name_.end(), by_name);
  loaded_modules_by_name_.erase(
      std::unique(loaded_modules_by_name_.begin(), loaded_modules_by_name_.end(), same_name),
      loaded_modules_by_name_.end());

  size_t reference_modules = module_reference_site_offsets_.size() - 1;
  for_each_index_in_parallel(reference_modules, workers, [&](size_t module) {
    Site *first = sites.get() + module_reference_site_offsets_[module];
    Site *last = sites.get() + module_reference_site_offsets_[module + 1];
    auto before = [](const Site &a, const Site &b) {
      return std::tuple(a.start, a.end, a.reference) < std::tuple(b.start, b.end, b.reference);
    };
    // References are recorded in source order but for a few put a little late (a
    // comprehension's iterable before its element, a value before the target it is stored
    // in), so insertion puts them in place in about one pass. The keys are distinct (the id
    // ends them), so the order is that of any sort.
    sort_nearly_sorted(first, last, before);
    ReferenceId *kept = reference_sites_.data() + module_reference_site_offsets_[module];
    for (const Site *site = first; site != last; ++site)
      *kept++ = ReferenceId(site->reference);
  });
}

const LoadedModule *ModelIndex::loaded_module(ModuleId id) const {
  return id.index() < loaded_modules_.size() ? loaded_modules_[id.index()] : nullptr;
}

std::optional<ModuleId> ModelIndex::loaded_module_named(std::string_view name) const {
  return find_in_sorted_pairs(loaded_modules_by_name_, name);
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

std::span<const BindingId> ModelIndex::symbol_bindings(SymbolId id) const {
  if (id.index() + 1 >= symbol_binding_offsets_.size())
    return {};
  return std::span<const BindingId>(symbol_binding_ids_)
      .subspan(symbol_binding_offsets_[id.index()],
               symbol_binding_offsets_[id.index() + 1] - symbol_binding_offsets_[id.index()]);
}

std::span<const ReferenceId> ModelIndex::module_reference_sites(ModuleId module) const {
  if (module.index() + 1 >= module_reference_site_offsets_.size())
    return {};
  return std::span<const ReferenceId>(reference_sites_)
      .subspan(module_reference_site_offsets_[module.index()],
               module_reference_site_offsets_[module.index() + 1] -
                   module_reference_site_offsets_[module.index()]);
}

const Reference *ModelIndex::first_reference_within(ModuleId module, SourceRange range) const {
  std::span<const ReferenceId> sites = module_reference_sites(module);
  auto at = std::lower_bound(sites.begin(), sites.end(), range.start,
                             [&](ReferenceId site, uint32_t start) {
                               return model_->references[site].span.start < start;
                             });
  if (at == sites.end() || model_->references[*at].span.end > range.end)
    return nullptr;
  return model_->references.find(*at);
}

const Reference *ModelIndex::name_reference(ModuleId module, const pysyntax::Name &node) const {
  const LoadedModule *loaded = loaded_module(module);
  std::optional<ReferenceId> id =
      loaded != nullptr ? loaded->links.name_reference(node) : std::nullopt;
  return id ? model_->references.find(*id) : nullptr;
}

std::optional<DefinitionId>
ModelIndex::statement_definition(ModuleId module, const pysyntax::Stmt &statement) const {
  const LoadedModule *loaded = loaded_module(module);
  return loaded != nullptr ? loaded->links.statement_definition(statement) : std::nullopt;
}

const pysyntax::Stmt *ModelIndex::definition_statement(const Definition &definition) const {
  const LoadedModule *loaded = loaded_module(definition.module);
  return loaded != nullptr ? loaded->links.definition_statement(definition.id) : nullptr;
}

std::optional<BindingId> ModelIndex::alias_binding(ModuleId module,
                                                   const pysyntax::Alias &alias) const {
  const LoadedModule *loaded = loaded_module(module);
  return loaded != nullptr ? loaded->links.alias_binding(alias) : std::nullopt;
}

std::optional<BindingId> ModelIndex::name_binding(ModuleId module,
                                                  const pysyntax::Name &target) const {
  const LoadedModule *loaded = loaded_module(module);
  return loaded != nullptr ? loaded->links.name_binding(target) : std::nullopt;
}

std::vector<BindingId> ModelIndex::reference_binding_ids(const Reference &reference) const {
  std::span<const BindingId> ids = reference_binding_span(reference);
  return {ids.begin(), ids.end()};
}

std::span<const BindingId> ModelIndex::reference_binding_span(const Reference &reference) const {
  const ReferenceBindingState &state = reference.binding_state;
  if (state.kind() != ReferenceBindingStateKind::Analyzed ||
      state.analyzed_state().reachability != ReadReachability::MayExecute)
    return {};
  if (const BindingSet *set = model_->binding_sets.find(state.analyzed_state().bindings);
      set != nullptr && !set->bindings.empty())
    return set->bindings;
  // A symbol lists each of its bindings once, ascending (see the constructor).
  if (reference.lexical_target.kind() == ResolutionKind::Resolved)
    return symbol_bindings(reference.lexical_target.symbol());
  return {};
}

} // namespace tarvex
