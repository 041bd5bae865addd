// The project-wide semantic model: thirteen tables of plain records, each indexed by its own id
// type, plus the table of interned names and the pool of qualified names the records refer to.
// It is filled through the SemanticModelBuilder and read only once finished.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

#include "tarvex_core/semantic/binding.h"
#include "tarvex_core/semantic/definition.h"
#include "tarvex_core/semantic/flow_result.h"
#include "tarvex_core/semantic/id_table.h"
#include "tarvex_core/semantic/module_record.h"
#include "tarvex_core/semantic/name_table.h"
#include "tarvex_core/semantic/reference.h"
#include "tarvex_core/semantic/scope.h"
#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_core/semantic/text_pool.h"

namespace tarvex {

// The tables in document order. Every record's id is its position in its table, except that
// module records keep their discovery id (find them with modules.find) and the flow-status
// entries carry their context id (the entry of context c is at position c).
struct SemanticModel {
  ModuleTable modules;
  IdTable<ScopeId, Scope> scopes;
  IdTable<ContextId, Context> contexts;
  IdTable<SymbolId, Symbol> symbols;
  IdTable<BindingId, Binding> bindings;
  IdTable<BindingSetId, BindingSet> binding_sets;
  IdTable<FlowUncertaintySetId, FlowUncertaintySet> flow_uncertainty_sets;
  IdTable<DefinitionId, Definition> definitions;
  IdTable<ReferenceId, Reference> references;
  IdTable<ContextId, ContextFlowStatusEntry> context_flow_statuses;
  IdTable<DefinitionEffectSetId, DefinitionEffectSet> definition_effect_sets;
  IdTable<OverloadGroupId, OverloadGroup> overload_groups;
  IdTable<InternalCandidateId, InternalCandidate> internal_candidates;

  // The texts of the names of symbols, bindings, definitions, references and overload groups.
  NameTable names;
  // The qualified names of scopes and definitions (a definition and the scope it opens share
  // one text).
  TextPool texts;

  // The runs of the bindings table, ascending by first binding.
  std::vector<BindingRun> binding_runs;

  // The annotation semantics of the references the annotation walk records, ascending by
  // reference: a few in a thousand references have them, so they are not a field of each.
  std::vector<ReferenceAnnotation> reference_annotations;

  std::string_view name(NameId id) const { return names.text(id); }

  // The annotation semantics of a reference, or none.
  OptionalAnnotationSemantics annotation_semantics(ReferenceId id) const {
    auto at = std::lower_bound(reference_annotations.begin(), reference_annotations.end(), id,
                               [](const ReferenceAnnotation &entry, ReferenceId wanted) {
                                 return entry.reference < wanted;
                               });
    if (at == reference_annotations.end() || at->reference != id)
      return std::nullopt;
    return at->semantics;
  }

  // The symbol a binding binds: its scope, module and name are the binding's.
  const Symbol &symbol_of(const Binding &binding) const { return symbols[binding.symbol]; }

  // The position of a binding among all bindings of its module, in creation (id) order, from 0.
  // Bindings before the first run count as one run from order 0.
  uint32_t binding_order(BindingId id) const {
    auto after = std::upper_bound(
        binding_runs.begin(), binding_runs.end(), id,
        [](BindingId binding, const BindingRun &run) { return binding < run.first; });
    if (after == binding_runs.begin())
      return id.value;
    const BindingRun &run = *(after - 1);
    return run.first_order + (id.value - run.first.value);
  }
};

} // namespace tarvex
