/*
 * Streams the semantic model's records as JSON through a JsonWriter. The two table writers at the
 * end pass a table and its record serializer to write_table, which writes the key and hands the
 * records to write_array_in_slices. A record serializer opens one object, writes its members in a
 * fixed order through the small field helpers, calls nested serializers for ranges and variant
 * records, and closes the object. Records point at each other by numeric id instead of nesting, so
 * a reader joins the tables on those ids. A key has to be followed by exactly one value before the
 * next key is written.
 */
#include "tarvex_cli/json/model_json.h"

#include <optional>
#include <span>
#include <string_view>

#include "tarvex_cli/json/array_slices.h"
#include "tarvex_cli/json/report_json.h"

namespace tarvex {
namespace {

// The id is printed as a bare number, so its Tag is lost in the output and only the key tells a
// reader which kind of record it names.
template <typename Tag> void field_id(JsonWriter &w, JsonKey key, Id<Tag> id) {
  w.field_number(key, id.value);
}

// Omitted when absent: no key is left behind.
template <typename Tag>
void field_id_if_present(JsonWriter &w, JsonKey key, const std::optional<Id<Tag>> &id) {
  // The test asks whether an id is held, not whether it is nonzero, so a held id of 0 is still
  // written.
  if (id)
    w.field_number(key, id->value);
}

// Converts the OptionalId to a std::optional and forwards to the overload above, so both forms of
// optional id share one omission rule. The explicit std::optional type is what selects that
// overload instead of this one again.
template <typename Tag>
void field_id_if_present(JsonWriter &w, JsonKey key, OptionalId<Id<Tag>> id) {
  field_id_if_present(w, key, std::optional<Id<Tag>>(id));
}

// Enumerations appear as their enum_json text, so changing that text changes the document format,
// while renumbering the enumerators does not.
template <TextEnum E> void field_enum(JsonWriter &w, JsonKey key, E value) {
  w.field(key, enum_json(value));
}

// Writes the key and then a nested object. For example, a range with start 10 and end 25 under
// "range" gives "range":{"start":10,"end":25}.
void field_range(JsonWriter &w, JsonKey key, const SourceRange &range) {
  w.key(key);
  serialize_source_range(w, range);
}

// Writes only the array, so the caller must have written the key first. Ids keep the order of the
// span: 3 and 7 give [3,7], and an empty span gives [].
template <typename Tag> void id_list(JsonWriter &w, std::span<const Id<Tag>> ids) {
  w.begin_array();
  for (Id<Tag> id : ids)
    w.number(id.value);
  w.end_array();
}

// The counterpart of id_list for enumerations: an array of texts in span order, [] when empty,
// with the key again left to the caller.
template <TextEnum E> void enum_list(JsonWriter &w, std::span<const E> values) {
  w.begin_array();
  for (E value : values)
    w.string(enum_json(value));
  w.end_array();
}

// One table as a member: its key, then its records in table order, rendered by `workers`
// threads besides this one.
template <typename Table, typename Serialize>
void write_table(JsonWriter &w, const SemanticModel &model, unsigned workers, JsonKey key,
                 const Table &table, Serialize serialize) {
  // A record's text is a few hundred bytes.
  constexpr size_t kRecordsPerSlice = 1024;
  // The key goes to the document's own writer before any record is rendered, because the array
  // that follows is its value.
  w.key(key);
  // The lambda adds the model to each call, turning a three-argument record serializer into the
  // callback of writer and record used here. It must write to `out`, the writer it is handed, and
  // not to `w`. With workers above 0 it runs on several threads, so record serializers may only
  // read the model and must not share mutable state.
  write_array_in_slices(
      w, table, workers, kRecordsPerSlice,
      [&](JsonWriter &out, const auto &record) { serialize(out, model, record); });
}

} // namespace

// The model goes unused here, but the parameter has to stay: write_table calls every record
// serializer with writer, model and record. The same holds for the other serializers with an
// unnamed model.
void serialize_module_record(JsonWriter &w, const SemanticModel &, const ModuleRecord &module) {
  w.begin_object();
  field_id(w, "id", module.id);
  field_id(w, "file", module.file);
  w.field("name", module.name);
  w.field("path", module.path);
  w.field_bool("future_annotations", module.future_annotations);
  w.field("origin_domain", origin_domain_json(module.origin_domain));
  w.field("origin_evidence", origin_evidence_json(module.origin_evidence));
  field_id(w, "scope", module.scope);
  field_id(w, "context", module.context);
  w.end_object();
}

void serialize_scope(JsonWriter &w, const SemanticModel &, const Scope &scope) {
  w.begin_object();
  field_id(w, "id", scope.id);
  field_id(w, "module", scope.module);
  field_enum(w, "kind", scope.kind);
  // A scope without a parent or an owning definition has no such key at all, so readers must take
  // a missing key as none and not expect null.
  field_id_if_present(w, "parent", scope.parent);
  field_id(w, "context", scope.context());
  field_id_if_present(w, "owner_definition", scope.owner_definition);
  w.field("name", scope.name);
  field_range(w, "range", scope.range);
  w.end_object();
}

void serialize_context(JsonWriter &w, const SemanticModel &, const Context &context) {
  w.begin_object();
  field_id(w, "id", context.id);
  field_id(w, "module", context.module);
  field_enum(w, "kind", context.kind);
  field_id(w, "scope", context.scope());
  field_id_if_present(w, "parent", context.parent);
  field_id_if_present(w, "owner_definition", context.owner_definition);
  field_range(w, "range", context.range);
  w.end_object();
}

void serialize_symbol(JsonWriter &w, const SemanticModel &model, const Symbol &symbol) {
  w.begin_object();
  field_id(w, "id", symbol.id);
  field_id(w, "module", symbol.module);
  field_id(w, "scope", symbol.scope);
  // The symbol holds a handle to its name; the model turns it into the text that is printed.
  w.field("name", model.name(symbol.name));
  w.end_object();
}

void serialize_binding(JsonWriter &w, const SemanticModel &model, const Binding &binding) {
  w.begin_object();
  field_id(w, "id", binding.id);
  // Module, scope and name are taken from the binding's symbol, so they agree with the entry of
  // that symbol in the "symbols" table. This requires binding.symbol to refer to a symbol of this
  // same model.
  field_id(w, "module", model.symbol_of(binding).module);
  field_id(w, "scope", model.symbol_of(binding).scope);
  field_id(w, "symbol", binding.symbol);
  field_enum(w, "kind", binding.kind);
  w.field("name", model.name(model.symbol_of(binding).name));
  // The order is asked of the model by binding id; it is not a field read from the record.
  w.field_number("order", model.binding_order(binding.id));
  field_range(w, "range", binding.range);
  field_range(w, "name_range", binding.name_range);
  field_id_if_present(w, "definition", binding.definition);
  field_id_if_present(w, "replaces", binding.replaces);
  w.end_object();
}

// Writes a tagged object: "risk" names the kind, and "effects" follows for Review alone. Both
// definitions and internal candidates embed this shape, so a change here shows in both tables.
void serialize_removal_risk(JsonWriter &w, const RemovalRisk &risk) {
  w.begin_object();
  field_enum(w, "risk", risk.kind());
  // There is no default case, so compilers that check switches over enumerations can report a new
  // kind that has no branch. The other variant switches here are built the same way.
  switch (risk.kind()) {
  case RemovalRiskKind::Review:
    // effects() is read only once kind() has said Review. Its value is an id, printed as a number,
    // not the list of effects.
    field_id(w, "effects", risk.effects());
    break;
  case RemovalRiskKind::NoKnownDefinitionEffects:
  case RemovalRiskKind::Unknown:
    break;
  }
  w.end_object();
}

void serialize_definition(JsonWriter &w, const SemanticModel &model, const Definition &definition) {
  w.begin_object();
  field_id(w, "id", definition.id);
  field_id(w, "module", definition.module);
  field_id(w, "binding", definition.binding);
  field_id(w, "scope", definition.scope);
  field_id(w, "context", definition.context());
  field_enum(w, "kind", definition.kind);
  w.field("name", model.name(definition.name));
  // Unlike the name above, which is looked up in the model, the qualified name is stored in the
  // record as text.
  w.field("qualified_name", definition.qualified_name);
  field_range(w, "range", definition.range);
  field_range(w, "name_range", definition.name_range);
  w.field_bool("reportable", definition.reportable);
  w.field_bool("is_async", definition.is_async);
  field_enum(w, "role", definition.role);
  field_id_if_present(w, "overload_group", definition.overload_group);
  field_id(w, "definition_effects", definition.definition_effects);
  // Nested serializers write a bare object, so the key has to be written by hand just before the
  // call.
  w.key("removal_risk");
  serialize_removal_risk(w, definition.removal_risk);
  w.field("origin_domain", origin_domain_json(definition.origin_domain));
  w.end_object();
}

// An analyzed binding state cites such a set by id, so a set shared by many references has its
// members listed only here.
void serialize_binding_set(JsonWriter &w, const SemanticModel &, const BindingSet &set) {
  w.begin_object();
  field_id(w, "id", set.id);
  w.key("bindings");
  id_list(w, std::span<const BindingId>(set.bindings));
  w.end_object();
}

// Works like the binding sets, but the members are enumeration texts instead of ids.
void serialize_flow_uncertainty_set(JsonWriter &w, const SemanticModel &,
                                    const FlowUncertaintySet &set) {
  w.begin_object();
  field_id(w, "id", set.id);
  w.key("uncertainties");
  enum_list(w, std::span<const FlowUncertainty>(set.uncertainties));
  w.end_object();
}

void serialize_unresolved_reason(JsonWriter &w, UnresolvedReason reason) {
  // Adjacently tagged, but no reason carries data: the tag is the only member.
  w.begin_object();
  field_enum(w, "kind", reason);
  w.end_object();
}

// "state" decides both whether "value" exists and which JSON type it has. Resolved to symbol 12
// gives "value":12, Ambiguous between 12 and 15 gives "value":[12,15], Unresolved gives an object
// with the reason, and External gives no "value". Readers must therefore look at "state" first.
void serialize_resolution(JsonWriter &w, const Resolution &resolution) {
  w.begin_object();
  field_enum(w, "state", resolution.kind());
  switch (resolution.kind()) {
  case ResolutionKind::Resolved:
    field_id(w, "value", resolution.symbol());
    break;
  case ResolutionKind::Ambiguous:
    w.key("value");
    id_list(w, resolution.symbols());
    break;
  case ResolutionKind::External:
    break;
  case ResolutionKind::Unresolved:
    w.key("value");
    serialize_unresolved_reason(w, resolution.reason());
    break;
  }
  w.end_object();
}

// Symbols get keys of their own here instead of a shared "value", since one kind carries two of
// them. Direct leaves the tag as the only member.
void serialize_name_lookup(JsonWriter &w, const NameLookup &lookup) {
  w.begin_object();
  field_enum(w, "kind", lookup.kind());
  switch (lookup.kind()) {
  case NameLookupKind::Direct:
    break;
  case NameLookupKind::GlobalThenBuiltin:
    field_id(w, "global_symbol", lookup.global_symbol());
    break;
  case NameLookupKind::ClassLocalThenGlobalThenBuiltin:
    field_id(w, "class_symbol", lookup.class_symbol());
    field_id(w, "global_symbol", lookup.global_symbol());
    break;
  }
  w.end_object();
}

// Only an exceeded budget has a "detail", naming which budget it was; the other two kinds consist
// of the tag alone.
void serialize_flow_failure_reason(JsonWriter &w, const FlowFailureReason &reason) {
  w.begin_object();
  field_enum(w, "kind", reason.kind());
  switch (reason.kind()) {
  case FlowFailureReasonKind::ResourceBudgetExceeded:
    field_enum(w, "detail", reason.budget());
    break;
  case FlowFailureReasonKind::UnsupportedAnnotation:
  case FlowFailureReasonKind::UnsupportedFlow:
    break;
  }
  w.end_object();
}

// "bindings" and "uncertainty" are single set ids, to be looked up in the "binding_sets" and
// "flow_uncertainty_sets" tables.
void serialize_analyzed_binding_state(JsonWriter &w, const AnalyzedBindingState &state) {
  w.begin_object();
  field_enum(w, "reachability", state.reachability);
  field_id(w, "bindings", state.bindings);
  field_enum(w, "residual", state.residual);
  field_id(w, "uncertainty", state.uncertainty);
  w.end_object();
}

// "value" holds an analyzed state or a failure reason depending on "state", and is missing for
// NotApplicable. Each accessor is called only in the branch of its own kind.
void serialize_reference_binding_state(JsonWriter &w, const ReferenceBindingState &state) {
  w.begin_object();
  field_enum(w, "state", state.kind());
  switch (state.kind()) {
  case ReferenceBindingStateKind::NotApplicable:
    break;
  case ReferenceBindingStateKind::Analyzed:
    w.key("value");
    serialize_analyzed_binding_state(w, state.analyzed_state());
    break;
  case ReferenceBindingStateKind::NotAnalyzed:
    w.key("value");
    serialize_flow_failure_reason(w, state.failure_reason());
    break;
  }
  w.end_object();
}

void serialize_annotation_semantics(JsonWriter &w, const AnnotationSemantics &semantics) {
  w.begin_object();
  field_enum(w, "evaluation", semantics.evaluation);
  field_enum(w, "phase", semantics.phase);
  field_id(w, "scope", semantics.scope);
  w.end_object();
}

void serialize_reference(JsonWriter &w, const SemanticModel &model, const Reference &reference) {
  w.begin_object();
  field_id(w, "id", reference.id);
  field_id(w, "module", reference.module);
  field_id(w, "source_scope", reference.source_scope);
  field_id(w, "source_context", reference.source_context());
  // Both names are written even when they are equal, so a reader never has to fall back from one
  // to the other.
  w.field("source_spelling", model.name(reference.source_spelling));
  w.field("semantic_name", model.name(reference.semantic_name));
  w.key("lexical_target");
  serialize_resolution(w, reference.lexical_target);
  w.key("lookup");
  serialize_name_lookup(w, reference.lookup);
  w.key("binding_state");
  serialize_reference_binding_state(w, reference.binding_state);
  field_enum(w, "phase", reference.phase);
  field_enum(w, "role", reference.role);
  w.field("origin_domain", origin_domain_json(reference.origin_domain));
  // Annotation semantics are not read from the reference but looked up in the model by its id.
  // When the lookup yields none, the key is left out.
  if (OptionalAnnotationSemantics semantics = model.annotation_semantics(reference.id)) {
    w.key("annotation_semantics");
    serialize_annotation_semantics(w, *semantics);
  }
  // The key here is "span" where other records use "range", but the value has the same start and
  // end shape.
  field_range(w, "span", reference.span);
  w.end_object();
}

// Complete is the tag alone; Unsupported adds a "reason" in the same form as a reference that was
// not analyzed.
void serialize_context_flow_status(JsonWriter &w, const ContextFlowStatus &status) {
  w.begin_object();
  field_enum(w, "status", status.kind());
  switch (status.kind()) {
  case ContextFlowStatusKind::Complete:
    break;
  case ContextFlowStatusKind::Unsupported:
    w.key("reason");
    serialize_flow_failure_reason(w, status.reason());
    break;
  }
  w.end_object();
}

// An entry has no id of its own; the context id identifies it.
void serialize_context_flow_status_entry(JsonWriter &w, const SemanticModel &,
                                         const ContextFlowStatusEntry &entry) {
  w.begin_object();
  field_id(w, "context", entry.context);
  w.key("status");
  serialize_context_flow_status(w, entry.status);
  w.end_object();
}

void serialize_definition_effect_set(JsonWriter &w, const SemanticModel &,
                                     const DefinitionEffectSet &set) {
  w.begin_object();
  field_id(w, "id", set.id);
  w.key("effects");
  enum_list(w, std::span<const DefinitionEffect>(set.effects));
  w.end_object();
}

// Declarations are listed as definition ids in their stored order, and "implementation" is left
// out when the group has none. Definitions point back through their "overload_group" member.
void serialize_overload_group(JsonWriter &w, const SemanticModel &model,
                              const OverloadGroup &group) {
  w.begin_object();
  field_id(w, "id", group.id);
  field_id(w, "scope", group.scope);
  w.field("name", model.name(group.name));
  w.key("declarations");
  id_list(w, std::span<const DefinitionId>(group.declarations));
  field_id_if_present(w, "implementation", group.implementation);
  w.end_object();
}

void serialize_internal_candidate(JsonWriter &w, const SemanticModel &,
                                  const InternalCandidate &candidate) {
  w.begin_object();
  field_id(w, "id", candidate.id);
  field_id(w, "definition", candidate.definition);
  field_enum(w, "rule", candidate.rule);
  field_enum(w, "disposition", candidate.disposition);
  // Empty reasons or inbound references still print as [], unlike optional ids, whose keys
  // disappear.
  w.key("reasons");
  enum_list(w, std::span<const InternalCandidateReason>(candidate.reasons));
  w.key("inbound_references");
  id_list(w, std::span<const ReferenceId>(candidate.inbound_references));
  w.key("removal_risk");
  serialize_removal_risk(w, candidate.removal_risk);
  w.end_object();
}

namespace {

// The five name-binding tables that open both documents.
void write_name_binding_tables(JsonWriter &w, const SemanticModel &model, unsigned workers) {
  // The writer streams, so the order of these calls is the order of the members in both documents.
  write_table(w, model, workers, "modules", model.modules, serialize_module_record);
  write_table(w, model, workers, "scopes", model.scopes, serialize_scope);
  write_table(w, model, workers, "contexts", model.contexts, serialize_context);
  write_table(w, model, workers, "symbols", model.symbols, serialize_symbol);
  write_table(w, model, workers, "bindings", model.bindings, serialize_binding);
}

} // namespace

// Opens and closes no object itself, which lets the caller put a header before the tables and
// diagnostics after them.
void write_bindings_tables(JsonWriter &w, const SemanticModel &model, unsigned workers) {
  write_name_binding_tables(w, model, workers);
  write_table(w, model, workers, "definitions", model.definitions, serialize_definition);
}

void write_references_tables(JsonWriter &w, const SemanticModel &model, unsigned workers) {
  write_name_binding_tables(w, model, workers);
  write_table(w, model, workers, "binding_sets", model.binding_sets, serialize_binding_set);
  write_table(w, model, workers, "flow_uncertainty_sets", model.flow_uncertainty_sets,
              serialize_flow_uncertainty_set);
  write_table(w, model, workers, "definitions", model.definitions, serialize_definition);
  write_table(w, model, workers, "references", model.references, serialize_reference);
  write_table(w, model, workers, "context_flow_statuses", model.context_flow_statuses,
              serialize_context_flow_status_entry);
  // Definitions were already written above and cite these sets by id, so a reader going through
  // the document once cannot count on having seen each cited record.
  write_table(w, model, workers, "definition_effect_sets", model.definition_effect_sets,
              serialize_definition_effect_set);
  write_table(w, model, workers, "overload_groups", model.overload_groups,
              serialize_overload_group);
  write_table(w, model, workers, "internal_candidates", model.internal_candidates,
              serialize_internal_candidate);
}

} // namespace tarvex
