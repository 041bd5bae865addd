// Which bindings some read that may execute can see, and which (scope, name) pairs have reads
// the flow analysis could not pin down. The unused-import and unused-local rules ask these sets
// instead of walking the references again.
#include <span>

#include "tarvex_python/findings/classification_frame.h"

namespace tarvex {

namespace {

// The bindings a read with an empty flow set may still see: those of its resolved symbol that
// lie in another scope than the read. A closure, lambda or generator expression starts its own
// flow from nothing, so a read of an enclosing function's local comes here with an empty set
// whatever its lookup rule; only a read whose symbol is bound in its own scope alone marks
// nothing.
std::vector<BindingId> outer_scope_binding_ids(const ModelIndex &index, const Reference &reference,
                                               SymbolId symbol) {
  std::vector<BindingId> ids;
  for (BindingId id : index.symbol_bindings(symbol))
    if (const Binding *binding = index.binding(id);
        binding && binding->scope != reference.source_scope)
      ids.push_back(id);
  return ids;
}

void add_may_execute_read(BindingReadSets &sets, const ModelIndex &index,
                          const Reference &reference, AnalyzedBindingState state, ScopeName key) {
  const SemanticModel &model = index.model();
  const BindingSet *flow_set = model.binding_sets.find(state.bindings);
  if (flow_set && !flow_set->bindings.empty()) {
    sets.read_bindings.insert(flow_set->bindings.begin(), flow_set->bindings.end());
  } else {
    if (reference.lexical_target.kind() == ResolutionKind::Resolved &&
        !index.symbol_bindings(reference.lexical_target.symbol()).empty()) {
      std::vector<BindingId> outer =
          outer_scope_binding_ids(index, reference, reference.lexical_target.symbol());
      sets.read_bindings.insert(outer.begin(), outer.end());
      if (outer.empty())
        sets.unresolved_reads.insert(key);
    }
    // A class body falls back to the module namespace: a field annotation naming a class that
    // is imported under TYPE_CHECKING, or bound below the class, reads that module binding.
    if (reference.lookup.kind() == NameLookupKind::ClassLocalThenGlobalThenBuiltin) {
      std::span<const BindingId> global = index.symbol_bindings(reference.lookup.global_symbol());
      sets.read_bindings.insert(global.begin(), global.end());
    }
  }
  if (state.residual != ResidualLookup::None)
    sets.unresolved_reads.insert(key);
  const FlowUncertaintySet *uncertainty = model.flow_uncertainty_sets.find(state.uncertainty);
  if (uncertainty && !uncertainty->uncertainties.empty())
    sets.uncertain_reads.insert(key);
}

// `del name` needs the name bound when it runs, so removing any binding the symbol has may turn
// the `del` into a NameError: a deleted symbol's bindings all count as read.
void add_deleted_symbol_reads(BindingReadSets &sets, const ModelIndex &index) {
  for (const Binding &binding : index.model().bindings) {
    if (binding.kind != BindingKind::Delete)
      continue;
    for (BindingId id : index.symbol_bindings(binding.symbol))
      if (const Binding *bound = index.binding(id); bound && bound->kind != BindingKind::Delete)
        sets.read_bindings.insert(id);
  }
}

} // namespace

void collect_binding_read_sets(ClassificationFrame &frame) {
  const ModelIndex &index = frame.input.index;
  const SemanticModel &model = index.model();
  BindingReadSets &sets = frame.read_sets;
  for (const Reference &reference : model.references) {
    ScopeName key{reference.source_scope, model.name(reference.semantic_name)};
    switch (reference.binding_state.kind()) {
    case ReferenceBindingStateKind::NotApplicable:
      break;
    case ReferenceBindingStateKind::NotAnalyzed:
      sets.unresolved_reads.insert(key);
      break;
    case ReferenceBindingStateKind::Analyzed: {
      AnalyzedBindingState state = reference.binding_state.analyzed_state();
      if (state.reachability == ReadReachability::MayExecute)
        add_may_execute_read(sets, index, reference, state, key);
      break;
    }
    }
  }
  add_deleted_symbol_reads(sets, index);
}

bool reads_may_be_hidden(const BindingReadSets &sets, ScopeId scope, std::string_view name) {
  return sets.unresolved_reads.contains({scope, name}) ||
         sets.uncertain_reads.contains({scope, name});
}

} // namespace tarvex
