// Appending one module's records, built into a builder of their own, to the project's builder:
// a renumbering pass over each table. Every record kind that holds an id is handled here, so a
// field added to a record that names another record needs its line below.
#include <cstdio>
#include <cstdlib>

#include "tarvex_core/semantic/semantic_model_builder.h"

namespace tarvex {
namespace {

// Where the part's ids land: the tables it fills grow by appending, so an id moves by the size
// the table had before; names and interned sets go through a table of their new ids.
struct PartIdMap {
  const ModulePartPlacement &placed;

  ScopeId operator()(ScopeId id) const { return ScopeId(id.value + placed.scopes); }
  ContextId operator()(ContextId id) const { return ContextId(id.value + placed.scopes); }
  SymbolId operator()(SymbolId id) const { return SymbolId(id.value + placed.symbols); }
  BindingId operator()(BindingId id) const { return BindingId(id.value + placed.bindings); }
  DefinitionId operator()(DefinitionId id) const {
    return DefinitionId(id.value + placed.definitions);
  }
  ReferenceId operator()(ReferenceId id) const { return ReferenceId(id.value + placed.references); }
  NameId operator()(NameId id) const { return placed.names[id.index()]; }
  BindingSetId operator()(BindingSetId id) const { return placed.binding_sets[id.index()]; }
  FlowUncertaintySetId operator()(FlowUncertaintySetId id) const {
    return placed.uncertainty_sets[id.index()];
  }
  DefinitionEffectSetId operator()(DefinitionEffectSetId id) const {
    return placed.effect_sets[id.index()];
  }
  template <typename T> std::optional<T> operator()(std::optional<T> id) const {
    return id ? std::optional<T>((*this)(*id)) : std::nullopt;
  }
  template <typename T> OptionalId<T> operator()(OptionalId<T> id) const {
    return id ? OptionalId<T>((*this)(*id)) : std::nullopt;
  }
};

RemovalRisk moved_removal_risk(const RemovalRisk &risk, const PartIdMap &map) {
  return risk.kind() == RemovalRiskKind::Review ? RemovalRisk::review(map(risk.effects())) : risk;
}

// Room for the slots take_whole_or_claim will give out, so that it cannot fail.
template <typename Table> void reserve_for_part(Table &table, const Table &part_table) {
  if (!table.empty())
    table.reserve_more(part_table.size());
}

// Takes `part_table` whole when `table` is still empty, which keeps the records where they are;
// otherwise gives out slots for them. Returns how many records were taken whole.
template <typename Table> uint32_t take_whole_or_claim(Table &table, Table &part_table) {
  if (table.empty()) {
    table.swap(part_table);
    return static_cast<uint32_t>(table.size());
  }
  table.append_unfilled(part_table.size());
  return 0;
}

// Renumbers the part's records of one table: in place when the table took them whole,
// otherwise moved into the slots from `first` on.
template <typename Table, typename Prepare>
void fill_table(Table &table, size_t first, uint32_t taken_whole, Table &&part_table,
                Prepare prepare) {
  if (taken_whole > 0)
    table.change_in_place(first, taken_whole, prepare);
  else
    table.fill_moved(first, std::move(part_table), prepare);
}

} // namespace

ModulePartPlacement SemanticModelBuilder::place_module_part(SemanticModelBuilder &part) {
  SemanticModel &from = part.model_;
  if (!from.overload_groups.empty() || !from.internal_candidates.empty()) {
    std::fputs("tarvex: internal error: a module part holds project-wide records\n", stderr);
    std::fflush(stderr);
    std::abort();
  }

  ModulePartPlacement placed;
  placed.scopes = static_cast<uint32_t>(model_.scopes.size());
  placed.symbols = static_cast<uint32_t>(model_.symbols.size());
  placed.bindings = static_cast<uint32_t>(model_.bindings.size());
  placed.definitions = static_cast<uint32_t>(model_.definitions.size());
  placed.references = static_cast<uint32_t>(model_.references.size());
  PartIdMap map{placed};

  // Slots handed out must all be filled before the builder may be destroyed, so every block
  // they need is allocated first, and they are handed out last: when memory runs out on the
  // way, the builder holds no empty slot.
  reserve_for_part(model_.binding_sets, from.binding_sets);
  reserve_for_part(model_.scopes, from.scopes);
  reserve_for_part(model_.contexts, from.contexts);
  reserve_for_part(model_.context_flow_statuses, from.context_flow_statuses);
  reserve_for_part(model_.symbols, from.symbols);
  reserve_for_part(model_.bindings, from.bindings);
  reserve_for_part(model_.definitions, from.definitions);
  reserve_for_part(model_.references, from.references);

  // Names and sets first, in the part's order of first use, which is the order in which a
  // direct build would have met them.
  // Into empty tables the part's names and sets would be interned in the order they stand, so
  // each keeps its id and the part's tables are taken as they are. A part without names leaves
  // the table alone: taking its empty table would drop the room reserved for the whole project,
  // to be reserved again by every such part.
  placed.names.reserve(from.names.size());
  if (model_.names.size() == 0 && from.names.size() > 0) {
    std::swap(model_.names, from.names);
    model_.names.reserve(reserved_names_);
    for (uint32_t i = 0; i < model_.names.size(); ++i)
      placed.names.push_back(NameId(i));
  } else {
    for (uint32_t i = 0; i < from.names.size(); ++i)
      placed.names.push_back(model_.names.intern(from.names.text(NameId(i))));
  }
  // A part's sets hold only its own bindings, all new here, so every set but the empty one is
  // new as well: it needs no search, and takes the next slot. The empty set is the project's
  // one once there is one, or the next slot too.
  placed.binding_sets.reserve(from.binding_sets.size());
  placed.new_binding_sets = static_cast<uint32_t>(model_.binding_sets.size());
  uint32_t next_set = placed.new_binding_sets;
  for (const BindingSet &set : from.binding_sets) {
    if (set.bindings.empty() && empty_binding_set_) {
      placed.binding_sets.push_back(*empty_binding_set_);
      continue;
    }
    if (set.bindings.empty())
      empty_binding_set_ = BindingSetId(next_set);
    placed.binding_sets.push_back(BindingSetId(next_set++));
  }
  placed.uncertainty_sets.reserve(from.flow_uncertainty_sets.size());
  for (FlowUncertaintySet &set : from.flow_uncertainty_sets)
    placed.uncertainty_sets.push_back(intern_flow_uncertainty_set(std::move(set.uncertainties)));
  placed.effect_sets.reserve(from.definition_effect_sets.size());
  for (DefinitionEffectSet &set : from.definition_effect_sets)
    placed.effect_sets.push_back(intern_definition_effect_set(std::move(set.effects)));

  // The records' qualified names point into the part's texts, which stay where they are.
  model_.texts.append(std::move(from.texts));

  // The part's runs continue the counts of their modules here (zero for a module new to the
  // project), all read before the part's counts are added to them.
  close_binding_run();
  part.close_binding_run();
  std::vector<std::pair<ModuleId, uint32_t>> counts;
  for (BindingRun run : from.binding_runs) {
    uint32_t before = binding_count_.find(run.module).value_or(0);
    model_.binding_runs.push_back(BindingRun{
        .first = map(run.first), .module = run.module, .first_order = run.first_order + before});
    counts.emplace_back(run.module, before + *part.binding_count_.find(run.module));
  }
  model_.reference_annotations.reserve(model_.reference_annotations.size() +
                                       from.reference_annotations.size());
  for (const ReferenceAnnotation &entry : from.reference_annotations) {
    AnnotationSemantics semantics = entry.semantics;
    semantics.scope = map(semantics.scope);
    model_.reference_annotations.push_back({map(entry.reference), semantics});
  }
  for (ModuleRecord record : from.modules) {
    record.scope = map(record.scope);
    record.context = map(record.context);
    model_.modules.push_back(std::move(record));
  }
  for (auto [module, count] : counts)
    binding_count_.set(module, count, model_.modules.size());
  for (ModuleTableRanges ranges : part.module_ranges_) {
    auto shift = [](ModuleTableRanges::Span &span, uint32_t by) {
      span.begin += by;
      span.end += by;
    };
    shift(ranges.scopes, placed.scopes);
    shift(ranges.symbols, placed.symbols);
    shift(ranges.bindings, placed.bindings);
    shift(ranges.definitions, placed.definitions);
    shift(ranges.references, placed.references);
    module_ranges_.push_back(ranges);
  }

  // Slots only for the new sets: the part's empty set may be the project's.
  if (model_.binding_sets.empty()) {
    model_.binding_sets.swap(from.binding_sets);
    placed.taken_whole.binding_sets = static_cast<uint32_t>(model_.binding_sets.size());
  } else {
    model_.binding_sets.append_unfilled(next_set - placed.new_binding_sets);
  }
  ModulePartPlacement::TakenWhole &taken = placed.taken_whole;
  taken.scopes = take_whole_or_claim(model_.scopes, from.scopes);
  taken.contexts = take_whole_or_claim(model_.contexts, from.contexts);
  taken.context_flow_statuses =
      take_whole_or_claim(model_.context_flow_statuses, from.context_flow_statuses);
  taken.symbols = take_whole_or_claim(model_.symbols, from.symbols);
  taken.bindings = take_whole_or_claim(model_.bindings, from.bindings);
  taken.definitions = take_whole_or_claim(model_.definitions, from.definitions);
  taken.references = take_whole_or_claim(model_.references, from.references);
  return placed;
}

void SemanticModelBuilder::fill_placed_part(const ModulePartPlacement &placed,
                                            SemanticModelBuilder &part) {
  SemanticModel &from = part.model_;
  PartIdMap map{placed};
  const ModulePartPlacement::TakenWhole &taken = placed.taken_whole;
  // Moving the binding ids keeps a set's order.
  model_.binding_sets.change_in_place(0, taken.binding_sets, [&](BindingSet &set) {
    for (BindingId &binding : set.bindings)
      binding = map(binding);
  });
  for (uint32_t i = 0; i < from.binding_sets.size(); ++i) {
    BindingSetId id = placed.binding_sets[i];
    if (id.value < placed.new_binding_sets)
      continue;
    BindingSet &set = from.binding_sets[BindingSetId(i)];
    for (BindingId &binding : set.bindings)
      binding = map(binding);
    model_.binding_sets.fill_slot(id.index(),
                                  BindingSet{.id = id, .bindings = std::move(set.bindings)});
  }
  from.binding_sets = {};
  fill_table(model_.scopes, placed.scopes, taken.scopes, std::move(from.scopes), [&](Scope &scope) {
    scope.id = map(scope.id);
    scope.parent = map(scope.parent);
    scope.owner_definition = map(scope.owner_definition);
  });
  fill_table(model_.contexts, placed.scopes, taken.contexts, std::move(from.contexts),
             [&](Context &context) {
               context.id = map(context.id);
               context.parent = map(context.parent);
               context.owner_definition = map(context.owner_definition);
             });
  fill_table(model_.context_flow_statuses, placed.scopes, taken.context_flow_statuses,
             std::move(from.context_flow_statuses),
             [&](ContextFlowStatusEntry &entry) { entry.context = map(entry.context); });
  fill_table(model_.symbols, placed.symbols, taken.symbols, std::move(from.symbols),
             [&](Symbol &symbol) {
               symbol.id = map(symbol.id);
               symbol.scope = map(symbol.scope);
               symbol.name = map(symbol.name);
             });
  fill_table(model_.bindings, placed.bindings, taken.bindings, std::move(from.bindings),
             [&](Binding &binding) {
               binding.id = map(binding.id);
               binding.symbol = map(binding.symbol);
               binding.definition = map(binding.definition);
               binding.replaces = map(binding.replaces);
             });
  fill_table(model_.definitions, placed.definitions, taken.definitions, std::move(from.definitions),
             [&](Definition &definition) {
               definition.id = map(definition.id);
               definition.binding = map(definition.binding);
               definition.scope = map(definition.scope);
               definition.name = map(definition.name);
               definition.definition_effects = map(definition.definition_effects);
               definition.removal_risk = moved_removal_risk(definition.removal_risk, map);
             });
  // Renumbered in place, which allocates nothing, so that every slot is sure to be filled.
  fill_table(model_.references, placed.references, taken.references, std::move(from.references),
             [&](Reference &reference) {
               reference.id = map(reference.id);
               reference.source_scope = map(reference.source_scope);
               reference.source_spelling = map(reference.source_spelling);
               reference.semantic_name = map(reference.semantic_name);
               reference.lexical_target.renumber_symbols(map);
               reference.lookup.renumber_symbols(map);
               reference.binding_state.renumber_sets(map);
             });
}

} // namespace tarvex
