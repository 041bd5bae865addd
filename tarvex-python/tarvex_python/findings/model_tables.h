// The tables of classification that read only the finished model, its index and the loaded
// modules, not the module evaluation nor reachability: so the driver can have them made while
// those run, and classification takes them instead of making its own.
#pragma once

#include <map>
#include <vector>

#include "tarvex_core/background_tasks.h"
#include "tarvex_python/findings/classification_frame.h"
#include "tarvex_python/findings/string_paths.h"
#include "tarvex_python/modules/module_facts.h"

namespace tarvex {

struct ModelTables {
  // Per definition, the references that may read the binding introducing it (model order);
  // classification adds the decorators, which the evaluation reads.
  InboundReferences inbound_references;
  // Per loaded module, its line ends.
  std::map<ModuleId, NewlineTable> newline_offsets;
  // Every module's unreachable ranges, in module and source order, and what their names do.
  std::vector<UnreachableRange> unreachable_ranges;
  std::vector<RangeNameEffects> unreachable_name_effects;
  // All but the reads of the scopes that `locals()` hands out, and the keys of those, which
  // classification adds.
  BindingReadSets read_sets;
  std::vector<uint64_t> introspected_reads;
  // The bindings that `globals()` reads, which classification adds to the read ones.
  std::vector<BindingId> globals_read_bindings;
  std::vector<ImportBindingRecord> import_binding_records;
  // The definitions strings name by a dotted path or as a frame-globals key.
  StringNamedDefinitions string_named;
};

// The tasks that fill `tables`, each its own fields, the longest first, given the module facts
// of the calls that hand out a namespace. They keep references to the other arguments, which
// must outlive them.
[[nodiscard]] std::vector<BackgroundTasks::Task>
model_table_tasks(ModelTables &tables, const LoadedProject &loaded, const ModelIndex &index,
                  std::vector<NamespaceIntrospectionFact> introspection);

// Per definition, the references that may read the binding introducing it, in model order.
[[nodiscard]] InboundReferences model_inbound_references(const ModelIndex &index, unsigned workers);

// Makes the tables here, each step on `workers` pool threads besides this one.
[[nodiscard]] ModelTables make_model_tables(const LoadedProject &loaded, const ModelIndex &index,
                                            std::vector<NamespaceIntrospectionFact> introspection,
                                            unsigned workers);

} // namespace tarvex
