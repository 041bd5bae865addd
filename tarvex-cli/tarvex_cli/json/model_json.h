// The JSON form of the semantic model's tables, as the debug bindings and debug references
// documents print them. Every table is written as an array of its records in table order, each
// record straight from the model through the streaming writer: names are read from the model's
// name table and enumeration texts are static, so nothing is copied on the way.
#pragma once

#include "tarvex_cli/json/json_writer.h"
#include "tarvex_core/semantic/semantic_model.h"

namespace tarvex {

// Writes "modules", "scopes", "contexts", "symbols", "bindings" and "definitions", in that order,
// as members of the innermost open object. `workers` threads besides this one render the records
// (0: all here).
void write_bindings_tables(JsonWriter &w, const SemanticModel &model, unsigned workers = 0);

// Writes all thirteen tables as members of the innermost open object: the six of the bindings
// document with the two interned flow sets after "bindings", then "references", the context flow
// statuses, definition effect sets, overload groups and internal candidates.
void write_references_tables(JsonWriter &w, const SemanticModel &model, unsigned workers = 0);

// One object per table record. All take the model, which holds the texts of interned names.
void serialize_module_record(JsonWriter &w, const SemanticModel &model, const ModuleRecord &module);
void serialize_scope(JsonWriter &w, const SemanticModel &model, const Scope &scope);
void serialize_context(JsonWriter &w, const SemanticModel &model, const Context &context);
void serialize_symbol(JsonWriter &w, const SemanticModel &model, const Symbol &symbol);
void serialize_binding(JsonWriter &w, const SemanticModel &model, const Binding &binding);
void serialize_definition(JsonWriter &w, const SemanticModel &model, const Definition &definition);
void serialize_binding_set(JsonWriter &w, const SemanticModel &model, const BindingSet &set);
void serialize_flow_uncertainty_set(JsonWriter &w, const SemanticModel &model,
                                    const FlowUncertaintySet &set);
void serialize_reference(JsonWriter &w, const SemanticModel &model, const Reference &reference);
void serialize_context_flow_status_entry(JsonWriter &w, const SemanticModel &model,
                                         const ContextFlowStatusEntry &entry);
void serialize_definition_effect_set(JsonWriter &w, const SemanticModel &model,
                                     const DefinitionEffectSet &set);
void serialize_overload_group(JsonWriter &w, const SemanticModel &model,
                              const OverloadGroup &group);
void serialize_internal_candidate(JsonWriter &w, const SemanticModel &model,
                                  const InternalCandidate &candidate);

// The variant records and small records nested in the table records; they hold no names, so
// they need no model. Each writes one object.
void serialize_removal_risk(JsonWriter &w, const RemovalRisk &risk);
void serialize_resolution(JsonWriter &w, const Resolution &resolution);
void serialize_unresolved_reason(JsonWriter &w, UnresolvedReason reason);
void serialize_name_lookup(JsonWriter &w, const NameLookup &lookup);
void serialize_reference_binding_state(JsonWriter &w, const ReferenceBindingState &state);
void serialize_analyzed_binding_state(JsonWriter &w, const AnalyzedBindingState &state);
void serialize_flow_failure_reason(JsonWriter &w, const FlowFailureReason &reason);
void serialize_annotation_semantics(JsonWriter &w, const AnnotationSemantics &semantics);
void serialize_context_flow_status(JsonWriter &w, const ContextFlowStatus &status);

} // namespace tarvex
