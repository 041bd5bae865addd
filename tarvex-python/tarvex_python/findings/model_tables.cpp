// The model-only tables of classification, as a few tasks that each fill their own fields: per
// task a loop over references or modules whose slots are merged in reference and module order,
// so the tables are the same on any number of threads.
#include "tarvex_python/findings/model_tables.h"

#include <algorithm>
#include <span>
#include <utility>

#include "tarvex_core/worker_pool.h"

namespace tarvex {
namespace {

// A definition and a reference that may read the binding introducing it.
using DefinitionReference = std::pair<DefinitionId, const Reference *>;

// References per slice of the parallel walk over the reference table.
constexpr size_t kReferencesPerSlice = 8192;

// The definitions each reference of [begin, end) may read, in reference order, each pair once.
std::vector<DefinitionReference> definition_references_of(const ModelIndex &index, size_t begin,
                                                          size_t end) {
  const auto &references = index.model().references;
  std::vector<DefinitionReference> out;
  for (size_t at = begin; at < end; ++at) {
    const Reference &reference = references.begin()[at];
    size_t first = out.size();
    for (BindingId binding : index.reference_binding_span(reference)) {
      std::optional<DefinitionId> definition = index.binding_definition(binding);
      // Two bindings of one reference may introduce the same definition.
      if (definition && std::none_of(out.begin() + first, out.end(),
                                     [&](const auto &pair) { return pair.first == *definition; }))
        out.emplace_back(*definition, &reference);
    }
  }
  return out;
}

} // namespace

InboundReferences model_inbound_references(const ModelIndex &index, unsigned workers) {
  size_t reference_count = index.model().references.size();
  std::vector<std::vector<DefinitionReference>> slices(
      slice_count(reference_count, kReferencesPerSlice));
  for_each_slice_in_parallel(reference_count, kReferencesPerSlice, workers,
                             [&](size_t slice, size_t begin, size_t end) {
                               slices[slice] = definition_references_of(index, begin, end);
                             });
  // Counted by definition first, so that the table is allocated once at its size; each
  // definition's run is then filled in reference order.
  std::vector<uint32_t> starts(index.model().definitions.size() + 1, 0);
  for (const std::vector<DefinitionReference> &slice : slices)
    for (const auto &[definition, reference] : slice) {
      if (definition.index() + 1 >= starts.size())
        starts.resize(definition.index() + 2, 0);
      ++starts[definition.index() + 1];
    }
  for (size_t at = 1; at < starts.size(); ++at)
    starts[at] += starts[at - 1];
  std::vector<const Reference *> by_definition(starts.back());
  // Each definition's next free place, from its start.
  std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
  for (const std::vector<DefinitionReference> &slice : slices)
    for (const auto &[definition, reference] : slice)
      by_definition[next[definition.index()]++] = reference;
  return InboundReferences(std::move(starts), std::move(by_definition));
}

namespace {

std::map<ModuleId, NewlineTable> module_newline_offsets(const std::vector<LoadedModule> &modules,
                                                        unsigned workers) {
  std::vector<NewlineTable> newlines(modules.size());
  for_each_index_in_parallel(modules.size(), workers, [&](size_t at) {
    std::string_view text = modules[at].source.text();
    newlines[at] = NewlineTable(newline_offsets_of(text), text.size());
  });
  std::map<ModuleId, NewlineTable> by_module;
  for (size_t at = 0; at < modules.size(); ++at)
    by_module.emplace(ModuleId{modules[at].module_id}, std::move(newlines[at]));
  return by_module;
}

std::vector<UnreachableRange> unreachable_ranges_of(const std::vector<LoadedModule> &modules,
                                                    const ModelIndex &index, unsigned workers) {
  std::vector<std::vector<UnreachableRange>> per_module(modules.size());
  for_each_index_in_parallel(modules.size(), workers, [&](size_t at) {
    per_module[at] = unreachable_statements_of(index, modules[at]);
  });
  std::vector<UnreachableRange> ranges;
  for (const std::vector<UnreachableRange> &module_ranges : per_module)
    ranges.insert(ranges.end(), module_ranges.begin(), module_ranges.end());
  return ranges;
}

} // namespace

std::vector<BackgroundTasks::Task>
model_table_tasks(ModelTables &tables, const LoadedProject &loaded, const ModelIndex &index,
                  std::vector<NamespaceIntrospectionFact> introspection) {
  const std::vector<LoadedModule> &modules = loaded.modules;
  std::vector<BackgroundTasks::Task> tasks;
  tasks.emplace_back([&tables, &modules, &index](unsigned workers) {
    tables.unreachable_ranges = unreachable_ranges_of(modules, index, workers);
    tables.unreachable_name_effects = range_name_effects(index, tables.unreachable_ranges, workers);
  });
  tasks.emplace_back([&tables, &index](unsigned workers) {
    tables.read_sets = model_binding_read_sets(index, workers);
  });
  tasks.emplace_back([&tables, &modules, &index](unsigned workers) {
    tables.import_binding_records = import_binding_records(modules, index, workers);
  });
  tasks.emplace_back([&tables, &modules, &index](unsigned workers) {
    tables.string_named = string_named_definitions(modules, index, workers);
  });
  tasks.emplace_back([&tables, &modules](unsigned workers) {
    tables.newline_offsets = module_newline_offsets(modules, workers);
  });
  tasks.emplace_back([&tables, &index](unsigned workers) {
    tables.inbound_references = model_inbound_references(index, workers);
  });
  tasks.emplace_back([&tables, &index, introspection = std::move(introspection)](unsigned) {
    tables.introspected_reads = introspected_scope_reads(index, introspection);
    tables.globals_read_bindings = globals_read_bindings(index, introspection);
  });
  return tasks;
}

ModelTables make_model_tables(const LoadedProject &loaded, const ModelIndex &index,
                              std::vector<NamespaceIntrospectionFact> introspection,
                              unsigned workers) {
  ModelTables tables;
  BackgroundTasks tasks(model_table_tasks(tables, loaded, index, std::move(introspection)), 0);
  tasks.join(workers);
  return tables;
}

} // namespace tarvex
